// Tests of writeAllBytes: everything through partial writes, and its failures.
#include "lib/RawWrite.h"

#include <csignal>
#include <fcntl.h>
#include <string>
#include <thread>
#include <unistd.h>

#include <gtest/gtest.h>

// A text four times a pipe's capacity arrives whole through the partial
// writes a blocking pipe makes; nothing at all is a success.
TEST(RawWriteTest, WritesEverything) {
    int fds[2];
    ASSERT_EQ(0, pipe(fds));
    std::string text(4 * static_cast<size_t>(fcntl(fds[1], F_GETPIPE_SZ)), 'x');
    for (size_t i = 0; i < text.size(); ++i)
        text[i] = static_cast<char>('a' + i % 26);
    std::string received;
    std::thread reader([&] {
        char block[1000];
        ssize_t n;
        while ((n = read(fds[0], block, sizeof block)) > 0)
            received.append(block, static_cast<size_t>(n));
    });
    EXPECT_TRUE(writeAllBytes(fds[1], text.data(), text.size()));
    EXPECT_TRUE(writeAllBytes(fds[1], nullptr, 0));
    close(fds[1]);
    reader.join();
    close(fds[0]);
    EXPECT_EQ(text, received);
}

// A descriptor that is closed, or a pipe without a reader, fails.
TEST(RawWriteTest, FailedWriteIsFalse) {
    int fds[2];
    ASSERT_EQ(0, pipe(fds));
    close(fds[0]);
    signal(SIGPIPE, SIG_IGN);
    EXPECT_FALSE(writeAllBytes(fds[1], "x", 1));
    close(fds[1]);
    EXPECT_FALSE(writeAllBytes(fds[1], "x", 1));
    signal(SIGPIPE, SIG_DFL);
}
