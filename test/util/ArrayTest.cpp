// Tests of Array<T> and ArrayIndexOutOfBoundsException.
#include "util/Array.h"

#include <climits>

#include <gtest/gtest.h>

#include "TestSupport.h"

namespace {

// A negative length makes no array.
TEST(ArrayTest, NegativeLengthFails) {
    EXPECT_THROW_MSG(Array<Ptr<Object>>(-1), IllegalArgumentException, "Negative size array");
    // INT_MIN is the far end of the negative range, and the int elements show that the check does
    // not depend on the element type.
    EXPECT_THROW_MSG(Array<int>(INT_MIN), IllegalArgumentException, "Negative size array");
}

// Elements start null, hold their references and release them with the array.
TEST(ArrayTest, ElementsAreCountedReferences) {
    Ptr<Object> e(new Object());
    {
        Ptr<Array<Ptr<Object>>> array(new Array<Ptr<Object>>(3));
        EXPECT_EQ(3, array->length());
        for (int i = 0; i < 3; ++i)
            EXPECT_FALSE(array->get(i));
        array->set(0, e);
        (*array)[2] = e;
        EXPECT_EQ(e.get(), array->get(0).get());
        EXPECT_EQ(e.get(), (*array)[2].get());
        // One reference is e itself, the other two are slots 0 and 2. Clearing slot 0 brings the
        // count to 2, and the end of the array brings it to 1.
        EXPECT_EQ(3, e->getRefCount());
        array->set(0, nullptr);
        EXPECT_EQ(2, e->getRefCount());
    }
    EXPECT_EQ(1, e->getRefCount());
}

// Every access outside 0..length-1 throws with the length and the index.
TEST(ArrayTest, IndexOutOfBounds) {
    struct Case {
        int length;
        // Index 3 is the first one past the end of three elements. An empty array has no valid
        // index, so even 0 must throw.
        int index;
    } const cases[] = {{3, -1}, {3, 3}, {3, INT_MAX}, {3, INT_MIN}, {0, 0}};
    for (Case const& c : cases) {
        SCOPED_TRACE(testing::Message() << "length " << c.length << ", index " << c.index);
        Ptr<Array<Ptr<Object>>> array(new Array<Ptr<Object>>(c.length));
        Array<Ptr<Object>> const& constArray = *array;
        // Runs one kind of access and checks its exception. An exception of another type is not
        // caught here and fails the test.
        auto check = [&](auto&& access) {
            try {
                access();
                ADD_FAILURE() << "no exception";
            } catch (ArrayIndexOutOfBoundsException const& e) {
                EXPECT_STREQ("Array index out of bounds", e.what());
                EXPECT_EQ(c.length, e.getLength());
                EXPECT_EQ(c.index, e.getIndex());
            }
        };
        check([&] { array->get(c.index); });
        check([&] { array->set(c.index, nullptr); });
        check([&] { (*array)[c.index]; });
        check([&] { constArray[c.index]; });
        // The handler above catches the same exception by its own type, so this shows that callers
        // can also catch it as the more general one.
        EXPECT_THROW(array->get(c.index), IndexOutOfBoundsException);
    }
}

} // namespace
