// Tests of the iteration interfaces' defaults.
#include "util/Iterator.h"

#include <gtest/gtest.h>

#include "TestSupport.h"

namespace {

// Counts down from a start value; overrides nothing but the pure operations.
class CountDown : public MapIterator<int> {
public:
    explicit CountDown(int from) : _left(from) {}
    bool hasNext() const override { return _left > 0; }
    int next() override {
        if (_left <= 0) throw NoSuchElementException("No such element");
        return _left--;
    }
    Ptr<Object> getValue() const override { return nullptr; }

private:
    int _left;
};

// An iterator that does not override remove refuses it and keeps iterating.
TEST(IteratorTest, RemoveIsUnsupportedByDefault) {
    Ptr<Iterator<int>> it(new CountDown(2));
    EXPECT_THROW_MSG(it->remove(), UnsupportedOperationException, "remove unsupported");
    EXPECT_EQ(2, it->next());
    EXPECT_THROW_MSG(it->remove(), UnsupportedOperationException, "remove unsupported");
    EXPECT_EQ(1, it->next());
    EXPECT_FALSE(it->hasNext());
}

} // namespace
