// Tests of RegularFileText: the bounded read, the refusals and each way of wording them, and its lines.
#include "io/RegularFileText.h"

#include <string>
#include <sys/stat.h>

#include <gtest/gtest.h>

#include "TempDir.h"
#include "TestSupport.h"
#include "lib/IOException.h"

namespace {

class RegularFileTextTest : public TempDirTest {
protected:
    static RegularFileText::Texts textsFor(std::string const& what) {
        RegularFileText::Texts texts;
        texts.what = StringDsc(what.data(), static_cast<int>(what.size()));
        return texts;
    }
};

} // namespace

// The text up to the limit, `truncated` only when bytes were left over, also
// past the size of one read.
TEST_F(RegularFileTextTest, ReadsUpToTheLimit) {
    struct {
        std::string content;
        int limit;
        size_t kept;
        bool truncated;
    } const cases[] = {
        {"", 4, 0, false},
        {"abcd", 4, 4, false},
        {"abcde", 4, 4, true},
        {"abc", 0, 0, true},
        {std::string(10000, 'x') + "end", 9000, 9000, true},
        {std::string(10000, 'x') + "end", RegularFileText::WholeFile, 10003, false},
    };
    std::string const file = path("file");
    for (auto const& c : cases) {
        SCOPED_TRACE(c.content.size());
        writeFile(file, c.content);
        RegularFileText const read = RegularFileText::read(file.c_str(), c.limit, textsFor(file));
        EXPECT_EQ(c.content.substr(0, c.kept), str(read.text));
        EXPECT_EQ(c.truncated, read.truncated);
        EXPECT_FALSE(read.missing);
        String into("left over");
        RegularFileText::Outcome const outcome = RegularFileText::readInto(file.c_str(), c.limit, textsFor(file), into);
        EXPECT_EQ(c.truncated ? RegularFileText::TooLarge : RegularFileText::Whole, outcome);
        EXPECT_EQ(c.content.substr(0, c.truncated ? c.kept + 1 : c.kept), str(into));
        String whole;
        EXPECT_EQ(!c.truncated, RegularFileText::readWhole(file.c_str(), c.limit, whole));
        EXPECT_EQ(str(into), str(whole));
    }
}

// A file whose size fstat does not tell (in /proc it reports 0) is read
// whole all the same, the buffer growing as the bytes come, and still cut at
// the limit.
TEST_F(RegularFileTextTest, ReadsAFileLargerThanItsStatedSize) {
    std::string const expected = readFile("/proc/self/auxv");
    ASSERT_GT(expected.size(), 101u);
    RegularFileText::Texts const texts = textsFor("/proc/self/auxv");
    String text;
    EXPECT_EQ(RegularFileText::Whole, RegularFileText::readInto("/proc/self/auxv", 1 << 20, texts, text));
    EXPECT_EQ(expected, str(text));
    EXPECT_EQ(RegularFileText::TooLarge, RegularFileText::readInto("/proc/self/auxv", 100, texts, text));
    EXPECT_EQ(expected.substr(0, 101), str(text));
}

// A missing file as FileHandle reports it, as a plain IOException, or as an
// empty text; `what` names the file.
TEST_F(RegularFileTextTest, MissingFile) {
    std::string const missing = path("missing");
    RegularFileText::Texts texts = textsFor("trust anchor file " + missing);
    EXPECT_THROW_MSG(RegularFileText::read(missing.c_str(), 10, texts), FileNotFoundException,
                     "Error opening trust anchor file " + missing + ": file not found, status = ENOENT");
    texts.missing = RegularFileText::MissingFails;
    EXPECT_THROW_MSG(RegularFileText::read(missing.c_str(), 10, texts), IOException,
                     "Error opening trust anchor file " + missing + ", status = ENOENT");
    texts.missing = RegularFileText::MissingEmpty;
    RegularFileText const read = RegularFileText::read(missing.c_str(), 10, texts);
    EXPECT_TRUE(read.missing);
    EXPECT_EQ("", str(read.text));
}

// A FIFO (whose open would wait for a writer), a device and a directory are
// refused before any read, in either wording.
TEST_F(RegularFileTextTest, RefusesAllButRegularFiles) {
    std::string const fifo = path("fifo");
    ASSERT_EQ(0, mkfifo(fifo.c_str(), 0600));
    for (std::string const& file : {fifo, std::string("/dev/zero"), path("")}) {
        SCOPED_TRACE(file);
        RegularFileText::Texts texts = textsFor(file);
        EXPECT_THROW_MSG(RegularFileText::read(file.c_str(), 10, texts), IOException,
                         "Error opening " + file + ": not a regular file");
        texts.refusal = "Error reading ";
        EXPECT_THROW_MSG(RegularFileText::read(file.c_str(), 10, texts), IOException,
                         "Error reading " + file + ": not a regular file");
        String whole;
        EXPECT_THROW_MSG(RegularFileText::readWhole(file.c_str(), 10, whole), IOException,
                         "Error opening " + file + ": not a regular file");
    }
}

// A regular file whose read fails (this process's memory at offset 0): named,
// or the status alone as FileHandle::read reports it.
TEST_F(RegularFileTextTest, FailedRead) {
    RegularFileText::Texts texts = textsFor("/proc/self/mem");
    EXPECT_THROW_MSG(RegularFileText::read("/proc/self/mem", 10, texts), IOException,
                     "Error reading /proc/self/mem, status = EIO");
    texts.readNamesFile = false;
    EXPECT_THROW_MSG(RegularFileText::read("/proc/self/mem", 10, texts), IOException, "IOException, status = EIO");
}

TEST(RegularFileTextLinesTest, NextLine) {
    struct {
        char const* text;
        char const* lines;
    } const cases[] = {
        {"", ""}, {"a\nb\n", "a|b|"}, {"a\r\nb", "a|b|"}, {"a\rb\r\r\n\r", "a\rb\r||"}, {"\n\n", "||"},
    };
    for (auto const& c : cases) {
        SCOPED_TRACE(c.text);
        StringDsc const text(c.text);
        std::string lines;
        int pos = 0;
        while (pos < text.length)
            lines += str(RegularFileText::nextLine(text, pos)) + "|";
        EXPECT_EQ(c.lines, lines);
    }
}

// Words are runs of anything but space and tab; "\r" is part of a word.
TEST(RegularFileTextLinesTest, NextWord) {
    struct {
        char const* line;
        char const* words;
    } const cases[] = {
        {"", ""},
        {" \t ", ""},
        {"  nameserver\t1.2.3.4 ", "nameserver|1.2.3.4|"},
        {"a\rb\tc", "a\rb|c|"},
    };
    for (auto const& c : cases) {
        SCOPED_TRACE(c.line);
        StringDsc const line(c.line);
        std::string words;
        int pos = 0;
        for (StringDsc word = RegularFileText::nextWord(line, pos); word.length > 0;
             word = RegularFileText::nextWord(line, pos))
            words += str(word) + "|";
        EXPECT_EQ(c.words, words);
        EXPECT_EQ(line.length, pos);
    }
}
