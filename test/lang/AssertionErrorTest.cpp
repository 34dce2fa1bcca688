// Tests of AssertionError and the assertion macros.
#include "lang/AssertionError.h"

#include <gtest/gtest.h>

#include "TestSupport.h"

// The text names the check, the source path relative to the repository root
// and the line.
TEST(AssertionErrorTest, MessageFormWithRelativePath) {
    AssertionError e("`t->_nextWaiting == 0' false", "src/lang/Monitor.cpp", 46);
    EXPECT_STREQ("`t->_nextWaiting == 0' false at src/lang/Monitor.cpp:46", e.what());
    EXPECT_EQ(str(e.getMessage()), e.what());
    EXPECT_EQ(str(e.toString()), e.what());
    AssertionError copy(e);
    EXPECT_STREQ(e.what(), copy.what());
}

// A check inside the library reports its file the way the build spells it.
TEST(AssertionErrorTest, LibraryCheckNamesSourceRelativeToRoot) {
    String s("abc");
    try {
        s.SetLength(static_cast<int>(s.allocSize));
        FAIL() << "no assertion";
    } catch (AssertionError const& e) {
        EXPECT_STREQ("src/lang/String.cpp", e.getFile());
        std::string text = e.what();
        std::string expected = "`static_cast<unsigned>(newLength) < allocSize' false at src/lang/String.cpp:" +
                               std::to_string(e.getLine());
        EXPECT_EQ(expected, text);
        EXPECT_GT(e.getLine(), 0);
    }
}

TEST(AssertionErrorTest, MacrosWithAndWithoutContext) {
    int lockCount = 0;
    int line = __LINE__ + 1;
    EXPECT_THROW_MSG(TVLO_ASSERT(lockCount > 0), AssertionError,
                     "`lockCount > 0' false at test/lang/AssertionErrorTest.cpp:" + std::to_string(line));
    line = __LINE__ + 1;
    EXPECT_THROW_MSG(TVLO_ASSERT_INFO(lockCount > 0, "_lockCount=%d", lockCount), AssertionError,
                     "`lockCount > 0' false; _lockCount=0 at test/lang/AssertionErrorTest.cpp:" + std::to_string(line));
    EXPECT_NO_THROW(TVLO_ASSERT(lockCount == 0));
}
