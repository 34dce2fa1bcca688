// A fresh temporary directory per test, removed with everything in it afterwards.
#ifndef TVLO_TEST_IO_TEMPDIR_H
#define TVLO_TEST_IO_TEMPDIR_H

#include <cstdio>
#include <cstdlib>
#include <ftw.h>
#include <string>
#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include "TestSupport.h"

// Makes the directory in SetUp and removes the tree in TearDown (links are
// removed, never followed), also after a failed test.
class TempDirTest : public ::testing::Test {
protected:
    void SetUp() override {
        char const* base = getenv("TMPDIR");
        std::string pattern = std::string(base && *base ? base : "/tmp") + "/tvlo-io-XXXXXX";
        char* made = mkdtemp(&pattern[0]);
        ASSERT_NE(nullptr, made);
        _dir = made;
    }

    void TearDown() override {
        if (!_dir.empty()) {
            // Owner rights back first, so that a test that took them cannot
            // leave a tree behind.
            nftw(_dir.c_str(), restoreRights, 16, FTW_PHYS);
            EXPECT_EQ(0, nftw(_dir.c_str(), removeEntry, 16, FTW_DEPTH | FTW_PHYS));
        }
    }

    // The path of `name` inside the directory.
    std::string path(std::string const& name) const { return _dir + "/" + name; }

    static bool present(std::string const& p) {
        struct stat st;
        return lstat(p.c_str(), &st) == 0;
    }

    std::string _dir;

private:
    static int restoreRights(char const* p, struct stat const* st, int type, FTW*) {
        if (type == FTW_D || type == FTW_DNR) chmod(p, (st->st_mode & 07777) | S_IRWXU);
        return 0;
    }
    static int removeEntry(char const* p, struct stat const*, int, FTW*) { return remove(p); }
};

#endif
