// Tests of HugePageArray: the alignment a block gets and that all of it is usable.
#include "lang/HugePageArray.h"

#include <cstdint>
#include <cstring>

#include <gtest/gtest.h>

// Below HugeBytes the alignment asked for, from HugeBytes on HugeBytes
// itself; every byte of the block can be written and read back.
TEST(HugePageArrayTest, AlignsBySize) {
    struct Case {
        std::size_t bytes;
        std::size_t alignment;
        std::size_t expected;
    };
    Case const cases[] = {
        {1, 8, 8},
        {640, 64, 64},
        {HugePageArray::HugeBytes - 64, 64, 64},
        {HugePageArray::HugeBytes, 8, HugePageArray::HugeBytes},
        {3 * HugePageArray::HugeBytes + 8, 64, HugePageArray::HugeBytes},
    };
    for (Case const& c : cases) {
        SCOPED_TRACE(c.bytes);
        auto* block = static_cast<unsigned char*>(HugePageArray::allocate(c.bytes, c.alignment));
        ASSERT_NE(nullptr, block);
        EXPECT_EQ(0u, reinterpret_cast<uintptr_t>(block) % c.expected);
        memset(block, 0xA5, c.bytes);
        EXPECT_EQ(0xA5, block[0]);
        EXPECT_EQ(0xA5, block[c.bytes - 1]);
        HugePageArray::free(block, c.bytes, c.alignment);
    }
    HugePageArray::free(nullptr, 64, 64);
}
