// Tests of IOException and its subclasses.
#include "lib/IOException.h"

#include <gtest/gtest.h>

#include "TestSupport.h"

// The text of what() is the message followed by ", status = " and the status name. Without a
// status the suffix is left out: IOException("x") holds StatusNoStatusCode and reads just "x".
TEST(IOExceptionTest, Messages) {
    EXPECT_STREQ("IOException, status = EACCES", IOException(Status(13)).what());
    // The qualified call bypasses any override, so it yields the bare message without the status
    // suffix.
    EXPECT_EQ("IOException", str(IOException(Status(13)).Exception::getMessage()));
    EXPECT_STREQ("x", IOException("x").what());
    EXPECT_EQ(StatusNoStatusCode, IOException("x").getStatus().getCode());
    EXPECT_STREQ("open a, status = ENOENT", IOException(String("open a"), ENOENT).what());
    EXPECT_STREQ("m, status = ENOENT", FileNotFoundException("m").what());
    EXPECT_EQ(ENOENT, FileNotFoundException("m").getStatus().getCode());
    EXPECT_STREQ("I/O interrupted", InterruptedIOException("I/O interrupted").what());
}

// Catching by const reference avoids slicing, so the status and text set by the subclass survive.
TEST(IOExceptionTest, CaughtAsIOException) {
    try {
        throw FileNotFoundException("gone");
    } catch (IOException const& e) {
        EXPECT_EQ(ENOENT, e.getStatus().getCode());
        EXPECT_STREQ("gone, status = ENOENT", e.what());
    }
}
