// Tests of String::stringWithContentOfFile on real files, also ones that change while read.
#include "lang/String.h"

#include <fcntl.h>
#include <string>
#include <unistd.h>
#include <utility>

#include <gtest/gtest.h>

#include "TempDir.h"
#include "TestSupport.h"
#include "io/File.h"
#include "lib/IOException.h"

namespace {

class StringFileTest : public TempDirTest {};

// A file that changes its content to `after` just after its length is
// measured, between the measuring and the reading.
class ChangingFile : public File {
public:
    ChangingFile(std::string const& path, std::string after) : File(path.c_str()), _after(std::move(after)) {}
    long long length() const override {
        long long measured = File::length();
        int fd = ::open(getPath().pointer, O_WRONLY | O_TRUNC);
        if (fd != -1) {
            if (::write(fd, _after.data(), _after.size()) != static_cast<ssize_t>(_after.size())) measured = -1;
            ::close(fd);
        }
        return measured;
    }

private:
    std::string _after;
};

} // namespace

TEST_F(StringFileTest, WholeContent) {
    std::string binary("line one\nline\0two\r\n\xff", 21);
    struct Case {
        char const* name;
        std::string content;
    } const cases[] = {
        {"empty", ""},
        {"text", "hello"},
        {"binary", binary},
        {"large", std::string(300000, 'q')},
    };
    for (Case const& c : cases) {
        SCOPED_TRACE(c.name);
        writeFile(path(c.name), c.content);
        String s = String::stringWithContentOfFile(File::New(path(c.name).c_str()));
        EXPECT_EQ(c.content, str(s));
        EXPECT_EQ('\0', s.pointer[s.length]);
    }
}

// Measured first: a file that shrinks gives what is left, one that grows is cut.
TEST_F(StringFileTest, FileChangingWhileRead) {
    std::string p = path("f");
    writeFile(p, "0123456789");
    EXPECT_EQ("abcd", str(String::stringWithContentOfFile(new ChangingFile(p, "abcd"))));
    EXPECT_EQ("ABCD", str(String::stringWithContentOfFile(new ChangingFile(p, "ABCDEFGHIJKLMNOP"))));
}

TEST_F(StringFileTest, Failures) {
    std::string missing = path("missing");
    EXPECT_THROW_MSG(String::stringWithContentOfFile(File::New(missing.c_str())), FileNotFoundException,
                     "Error opening " + missing + ": file not found, status = ENOENT");
    // Sparse files beyond the largest String are refused before any read:
    // one of 2147483647 bytes would need one more for the NUL.
    Ptr<File> huge = File::New(path("huge").c_str());
    ASSERT_TRUE(huge->createNewFile(nullptr));
    for (long long size : {2147483648LL, 2147483647LL}) {
        SCOPED_TRACE(size);
        huge->setLength(size);
        EXPECT_THROW_MSG(String::stringWithContentOfFile(huge), IOException,
                         "File too large for String::stringWithContentOfFile");
    }
    huge->setLength(0);
    EXPECT_EQ("", str(String::stringWithContentOfFile(huge)));
}
