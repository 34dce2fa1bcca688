// Tests of Format's directives and its refusals.
#include "lang/Format.h"

#include <cstdio>
#include <cstring>

#include <gtest/gtest.h>

#include "TestSupport.h"
#include "lang/AssertionError.h"
#include "lang/String.h"

namespace {

std::string format(char const* f, ...) {
    String out;
    va_list arguments;
    va_start(arguments, f);
    Format(out, f, &arguments);
    va_end(arguments);
    EXPECT_EQ('\0', out.pointer[out.length]);
    return str(out);
}

} // namespace

TEST(FormatTest, Directives) {
    StringDsc xyz("xyz", 2);
    StringDsc qp("a=b\t");
    EXPECT_EQ("a%b", format("a%%b"));
    EXPECT_EQ("   ab", format("%5s", "ab"));
    EXPECT_EQ("ab   |", format("%-5s|", "ab"));
    EXPECT_EQ("abc", format("%1s", "abc"));
    EXPECT_EQ("000000FF", format("%08X", 255));
    EXPECT_EQ("+5", format("%+d", 5));
    EXPECT_EQ("-1", format("%lld", -1LL));
    EXPECT_EQ("-1", format("%ld", -1L));
    EXPECT_EQ("xy", format("%z", &xyz));
    EXPECT_EQ("  xy", format("%4z", &xyz));
    EXPECT_EQ("a=3Db=09", format("%q", &qp));
    EXPECT_EQ("1F", format("%P", reinterpret_cast<void*>(31)));
    EXPECT_EQ("_lockCount=0", format("_lockCount=%d", 0));
    EXPECT_EQ("x=A", format("x=%c", 'A'));
    EXPECT_EQ("17 ff 4294967295", format("%o %x %u", 15u, 255u, 4294967295u));
    EXPECT_EQ("3.14 1.5e+00", format("%.2f %.1e", 3.14159, 1.5));
    EXPECT_EQ("    -42", format("%7d", -42));
}

// A length modifier on a floating conversion is ignored; the argument is a
// double.
TEST(FormatTest, FloatingConversionIgnoresLengthModifier) {
    EXPECT_EQ("1.500000 2.500000e+00 3.25", format("%llf %lle %lg", 1.5, 2.5, 3.25));
    EXPECT_EQ(" 1.50|x", format("%5.2lf|%c", 1.5, 'x'));
}

// Each directive reads its own argument size: a 64-bit one does not make a
// later 32-bit argument be read as 64 bits.
TEST(FormatTest, MixedArgumentSizes) { EXPECT_EQ("1 -1 -2", format("%lld %d %d", 1LL, -1, -2)); }

// Results longer than the room reserved up front are still complete.
TEST(FormatTest, LongConversions) {
    EXPECT_EQ(std::string(27, '0') + "123", format("%.30d", 123));
    std::string big = format("%f", 1e300);
    EXPECT_EQ(308u, big.size());
    EXPECT_EQ(std::string(40, ' ') + "7", format("%41d", 7));
}

// Integer and %P conversions reserve the larger of the width and 22 bytes
// before they print, floating ones the larger of the width and the precision
// plus 65; the capacity shows it.
TEST(FormatTest, RoomReservedBeforeConversions) {
    struct Case {
        char const* before;
        char const* format;
        std::size_t allocSize;
    } const cases[] = {
        {"", "%d", 32},           {"", "%x", 32},     {"", "%u", 32},   {"", "%P", 32},
        {"0123456789", "%d", 64}, {"", "%30d", 32},   {"", "%40X", 64}, {"", "%-3d", 32},
        {"", "%f", 128},          {"", "%.70f", 256}, {"", "%.3d", 32},
    };
    for (Case const& c : cases) {
        SCOPED_TRACE(std::string(c.before) + c.format);
        String out(c.before);
        if (strchr(c.format, 'f'))
            Format(out, c.format, 1.0);
        else if (strchr(c.format, 'P'))
            Format(out, c.format, reinterpret_cast<void*>(1));
        else
            Format(out, c.format, 1);
        EXPECT_EQ(c.allocSize, out.allocSize);
    }
}

TEST(FormatTest, Refusals) {
    struct Case {
        char const* format;
        char const* message;
    } const cases[] = {
        {"%i", "Format %i not supported"},
        {"%p", "Format %p not supported"},
        {"% d", "Format %  not supported"},
        {"%Z", "Format %Z no longer supported"},
    };
    for (Case const& c : cases) {
        SCOPED_TRACE(c.format);
        EXPECT_THROW_MSG(format(c.format, 1), IllegalArgumentException, c.message);
    }
    EXPECT_ASSERT_MSG(format("%#x", 1), "`c != '#'' false", "src/lang/Format.cpp");
    EXPECT_ASSERT_MSG(format(("%" + std::string(70, '1') + "d").c_str(), 1),
                      "`(int)sizeof(sprintfFormat) >= (f - p) + 1' false", "src/lang/Format.cpp");
}

// A literal 0 is an argument of the variadic form, not a null argument list.
TEST(FormatTest, LiteralZeroArgument) {
    String out;
    Format(out, "_lockCount=%d", 0);
    EXPECT_EQ("_lockCount=0", str(out));
}

TEST(FormatTest, TextBeforeBadDirectiveStays) {
    String out("pre ");
    EXPECT_THROW(Format(out, "kept %i", 1), IllegalArgumentException);
    EXPECT_EQ("pre kept ", str(out));
}

// Integer directives lay out exactly as the C library's printf does.
TEST(FormatTest, IntegersMatchPrintf) {
    char const* const directives[] = {"%d",   "%5d",   "%-5d|", "%05d", "%+d",  "%+05d", "%-08d|", "%1d",
                                      "%.3d", "%8.3d", "%u",    "%07u", "%x",   "%X",    "%08X",   "%-4x|",
                                      "%+x",  "%o",    "%6o",   "%.0d", "%00d", "%ld",   "%-20ld|"};
    long long const values[] = {0, 1, -1, 42, -42, 65535, 2147483647LL, -2147483647LL - 1};
    for (char const* directive : directives) {
        for (long long value : values) {
            SCOPED_TRACE(std::string(directive) + " " + std::to_string(value));
            char expected[64];
            bool isLong = strchr(directive, 'l') != nullptr;
            bool isSigned = strchr(directive, 'd') != nullptr;
            String out;
            if (isLong) {
                snprintf(expected, sizeof expected, directive, static_cast<long>(value));
                Format(out, directive, static_cast<long>(value));
            } else if (isSigned) {
                snprintf(expected, sizeof expected, directive, static_cast<int>(value));
                Format(out, directive, static_cast<int>(value));
            } else {
                snprintf(expected, sizeof expected, directive, static_cast<unsigned>(value));
                Format(out, directive, static_cast<unsigned>(value));
            }
            EXPECT_EQ(expected, str(out));
        }
    }
}
