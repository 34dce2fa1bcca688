// Tests of StringKeyHash: the fold, both hashes beside their plain definitions
// and the byte comparison.
#include "util/StringKeyHash.h"

#include <cstring>
#include <random>
#include <string>
#include <vector>

#include "TestSupport.h"

namespace {

// The table hash byte by byte, as its definition reads.
int32_t referenceTableHash(std::string const& key) {
    uint32_t hash = 0;
    for (char c : key) {
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
        hash = 5 * hash + static_cast<uint32_t>(static_cast<int>(static_cast<signed char>(c)));
    }
    return static_cast<int32_t>(hash);
}

// The index hash as it was taken eight bytes a step, one letter at a time
// lowered: the values the faster form must keep.
uint64_t referenceIndexHash(std::string const& key) {
    auto word = [&key](std::size_t at, std::size_t count) {
        uint64_t w = 0;
        for (std::size_t i = 0; i < count; ++i) {
            char c = key[at + i];
            if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
            w |= uint64_t{static_cast<unsigned char>(c)} << (8 * i);
        }
        return w;
    };
    auto mix = [](uint64_t h, uint64_t w) {
        h = (h ^ w) * 0x9E3779B97F4A7C15ull;
        return h ^ (h >> 32);
    };
    std::size_t const n = key.size();
    uint64_t h = uint64_t{0xC2B2AE3D27D4EB4F} ^ static_cast<uint32_t>(n);
    if (n >= 8) {
        std::size_t at = 0;
        for (; n - at > 8; at += 8)
            h = mix(h, word(at, 8));
        h = mix(h, word(n - 8, 8));
    } else if (n >= 4) {
        h = mix(h, word(0, 4) | word(n - 4, 4) << 32);
    } else if (n > 0) {
        h = mix(h, word(0, 1) | word(n / 2, 1) << 8 | word(n - 1, 1) << 16);
    }
    h ^= h >> 29;
    h *= 0xBF58476D1CE4E5B9ull;
    return h ^ (h >> 32);
}

// Both hashes of `key`, placed `offset` bytes into a buffer of its own so
// that the wide loads meet every alignment, against the references.
void expectReferenceHashes(std::string const& key, std::size_t offset) {
    std::vector<char> buffer(offset + key.size() + 1);
    memcpy(buffer.data() + offset, key.data(), key.size());
    StringDsc const view(buffer.data() + offset, static_cast<int>(key.size()));
    ASSERT_EQ(referenceTableHash(key), StringKeyHash::tableHash(view)) << "length " << key.size();
    ASSERT_EQ(referenceIndexHash(key), StringKeyHash::indexHash(view)) << "length " << key.size();
}

} // namespace

// Every byte value in every position of an eight-byte word: only 'A' to 'Z'
// are lowered, bytes next to them ('@', '[', and their high-bit twins) stay.
TEST(StringKeyHashTest, LowersAsciiLettersOnly) {
    for (int b = 0; b < 256; ++b) {
        for (int position = 0; position < 8; ++position) {
            uint64_t const word = uint64_t{0x2E2E2E2E2E2E2E2E} & ~(uint64_t{0xFF} << (8 * position));
            uint64_t const in = word | uint64_t(b) << (8 * position);
            int const expected = b >= 'A' && b <= 'Z' ? b + 32 : b;
            uint64_t const out = StringKeyHash::lowerAscii(in);
            ASSERT_EQ(word | uint64_t(expected) << (8 * position), out) << "byte " << b << " at " << position;
        }
    }
}

// Random keys of every length from 0 to 300, of bytes next to the letters'
// edges ('@' and '`' stay apart, '[' and '{' too), high bytes, NUL, and of
// any byte, at every alignment.
TEST(StringKeyHashTest, HashesEqualDefinitionsAtEveryLength) {
    std::mt19937 random(11);
    char const edges[] = {'A', 'Z', 'a', 'z', '@', '[', '`', '{', '\0', '\x7F', '\x80', '\xC1', '\xDA', '\xE1', '\xFF'};
    for (std::size_t length = 0; length <= 300; ++length) {
        for (int round = 0; round < 12; ++round) {
            std::string key(length, '\0');
            for (char& c : key)
                c = round % 3 == 2 ? static_cast<char>(random()) : edges[random() % sizeof edges];
            expectReferenceHashes(key, static_cast<std::size_t>(round) + length % 5);
        }
    }
}

// Each byte value at each position of keys up to 40 bytes, the rest upper-case
// letters: a fold that missed one lane or one byte value would show here.
TEST(StringKeyHashTest, HashesEqualDefinitionsForEveryByteEverywhere) {
    for (std::size_t length = 1; length <= 40; ++length) {
        for (std::size_t position = 0; position < length; ++position) {
            for (int b = 0; b < 256; ++b) {
                std::string key(length, 'Q');
                key[position] = static_cast<char>(b);
                expectReferenceHashes(key, position % 16);
            }
        }
    }
}

// The comparison agrees with memcmp at every length up to 70 when the keys
// differ in one byte anywhere, and when they are equal.
TEST(StringKeyHashTest, SameBytesFindsAnyDifference) {
    for (int n = 0; n <= 70; ++n) {
        std::string const a(static_cast<std::size_t>(n), 'k');
        EXPECT_TRUE(StringKeyHash::sameBytes(a.data(), std::string(a).data(), n)) << n;
        for (int i = 0; i < n; ++i) {
            std::string b = a;
            b[static_cast<std::size_t>(i)] = '\x8B';
            ASSERT_FALSE(StringKeyHash::sameBytes(a.data(), b.data(), n)) << n << " at " << i;
        }
    }
}
