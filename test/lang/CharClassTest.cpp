// Tests of CharClass: ASCII classes at their edges and the hex digit tables.
#include "lang/CharClass.h"

#include <string>

#include <gtest/gtest.h>

static_assert(CharClass::hexValue('f') == 15, "usable in constant expressions");

// Each class at its edges; bytes above 0x7F, which a signed char makes
// negative, belong to none.
TEST(CharClassTest, ClassesAtTheirEdges) {
    struct Case {
        char c;
        bool digit, alpha, white;
        int hex;
    } const cases[] = {
        {'/', false, false, false, -1},
        {'0', true, false, false, 0},
        {'9', true, false, false, 9},
        {':', false, false, false, -1},
        {'@', false, false, false, -1},
        {'A', false, true, false, 10},
        {'F', false, true, false, 15},
        {'G', false, true, false, -1},
        {'Z', false, true, false, -1},
        {'[', false, false, false, -1},
        {'`', false, false, false, -1},
        {'a', false, true, false, 10},
        {'f', false, true, false, 15},
        {'g', false, true, false, -1},
        {'z', false, true, false, -1},
        {'{', false, false, false, -1},
        {' ', false, false, true, -1},
        {'\t', false, false, true, -1},
        {'\r', false, false, true, -1},
        {'\n', false, false, true, -1},
        {'\v', false, false, false, -1},
        {'\f', false, false, false, -1},
        {'\0', false, false, false, -1},
        {static_cast<char>(0xB0), false, false, false, -1}, // '0' with the top bit set
        {static_cast<char>(0xC1), false, false, false, -1}, // 'A' with the top bit set
        {static_cast<char>(0xA0), false, false, false, -1}, // a no-break space in Latin-1
    };
    for (Case const& c : cases) {
        SCOPED_TRACE(static_cast<int>(static_cast<unsigned char>(c.c)));
        EXPECT_EQ(c.digit, CharClass::isDigit(c.c));
        EXPECT_EQ(c.alpha, CharClass::isAlpha(c.c));
        EXPECT_EQ(c.white, CharClass::isWhite(c.c));
        EXPECT_EQ(c.hex, CharClass::hexValue(c.c));
    }
}

// Digit i of either table reads back as i.
TEST(CharClassTest, HexDigitTables) {
    EXPECT_EQ(16u, std::string(CharClass::HexDigitsUpper).size());
    EXPECT_EQ(16u, std::string(CharClass::HexDigitsLower).size());
    for (int i = 0; i < 16; ++i) {
        SCOPED_TRACE(i);
        EXPECT_EQ(i, CharClass::hexValue(CharClass::HexDigitsUpper[i]));
        EXPECT_EQ(i, CharClass::hexValue(CharClass::HexDigitsLower[i]));
        EXPECT_FALSE(CharClass::HexDigitsUpper[i] >= 'a');
        EXPECT_FALSE(CharClass::HexDigitsLower[i] >= 'A' && CharClass::HexDigitsLower[i] <= 'Z');
    }
}
