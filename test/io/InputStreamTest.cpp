// Tests of InputStream's default skip.
#include "io/InputStream.h"

#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "TestSupport.h"
#include "lang/Exception.h"

namespace {

// Reads `size` bytes and records the length asked for by each read.
class CountingStream : public InputStream {
public:
    explicit CountingStream(long long size) : _left(size) {}

    int read(char*, int length) override {
        asked.push_back(length);
        if (_left == 0) return -1;
        int n = _left < length ? static_cast<int>(_left) : length;
        _left -= n;
        return n;
    }

    std::vector<int> asked;

private:
    long long _left;
};

} // namespace

// Skipping reads at most 256 bytes at a time and stops at end of input.
TEST(InputStreamTest, SkipReadsInSmallPieces) {
    CountingStream stream(1000);
    EXPECT_EQ(0, stream.skip(0));
    EXPECT_TRUE(stream.asked.empty());
    EXPECT_EQ(600, stream.skip(600));
    std::vector<int> const asked = {256, 256, 88};
    EXPECT_EQ(asked, stream.asked);
    EXPECT_EQ(400, stream.skip(1LL << 40));
    EXPECT_EQ(0, stream.skip(1));
    EXPECT_THROW_MSG(stream.skip(-1), IllegalArgumentException, "Negative skip.");
}
