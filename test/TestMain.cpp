// Shared main of the test binaries.
#include <sys/resource.h>

#include <gtest/gtest.h>

int main(int argc, char** argv) {
    // Death tests abort on purpose: leave no core files in the tree.
    struct rlimit noCore = {0, 0};
    setrlimit(RLIMIT_CORE, &noCore);
    testing::InitGoogleTest(&argc, argv);
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    return RUN_ALL_TESTS();
}
