// Tests of what a process holding a key does to keep it.
#include "tool/Secrets.h"

#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

// The process is dumpable before and not after (checked in a child, since
// the flag lasts until exit).
TEST(SecretsTest, ProcessBecomesNonDumpable) {
    pid_t pid = fork();
    if (pid == 0) {
        int const before = prctl(PR_GET_DUMPABLE, 0, 0, 0, 0);
        keepSecretsOutOfDumps();
        int const after = prctl(PR_GET_DUMPABLE, 0, 0, 0, 0);
        _exit(before == 1 && after == 0 ? 0 : 10 + before * 2 + after);
    }
    int status = -1;
    ASSERT_EQ(pid, waitpid(pid, &status, 0));
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(0, WEXITSTATUS(status));
}
