// Tests of BufferedFile on the real file system, in a fresh directory per test.
#include "io/BufferedFile.h"

#include <cerrno>
#include <climits>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <fcntl.h>
#include <functional>
#include <string>
#include <sys/resource.h>
#include <unistd.h>
#include <vector>

#include <gtest/gtest.h>

#include "TestSupport.h"
#include "lang/Exception.h"
#include "lib/IOException.h"

namespace {

constexpr unsigned ModeRead = 0;
constexpr unsigned ModeUpdate = FileModeWrite | FileModeExisting;
constexpr unsigned ModeCreate = FileModeWrite | FileModeExisting | FileModeCreate;

// Records the sizes of the reads and writes the buffers make.
class CountingFile : public BufferedFile {
public:
    int bufferRead(char* into, int room) override {
        rooms.push_back(room);
        return BufferedFile::bufferRead(into, room);
    }
    void bufferWrite(char const* data, int length) override {
        writes.push_back(length);
        BufferedFile::bufferWrite(data, length);
    }

    std::vector<int> rooms;
    std::vector<int> writes;
};

class BufferedFileTest : public ::testing::Test {
protected:
    void SetUp() override {
        char pattern[] = "/tmp/tvlo-bufferedfile-XXXXXX";
        ASSERT_NE(nullptr, mkdtemp(pattern));
        _dir = pattern;
    }

    void TearDown() override {
        // Tests remove what they make; a leftover file fails the test.
        for (auto const& name : _made)
            unlink(name.c_str());
        EXPECT_EQ(0, rmdir(_dir.c_str())) << "directory " << _dir << " is not empty";
    }

    // A file of the test directory with `content`; removed at the end.
    std::string makeFile(std::string const& name, std::string const& content) {
        std::string path = _dir + "/" + name;
        FILE* f = fopen(path.c_str(), "wb");
        EXPECT_NE(nullptr, f);
        if (f) {
            fwrite(content.data(), 1, content.size(), f);
            fclose(f);
        }
        _made.push_back(path);
        return path;
    }

    // A path in the test directory that does not exist.
    std::string pathOf(std::string const& name) const { return _dir + "/" + name; }

    static std::string contentOf(std::string const& path) {
        std::string content;
        FILE* f = fopen(path.c_str(), "rb");
        if (!f) return "<missing>";
        char buffer[4096];
        size_t n;
        while ((n = fread(buffer, 1, sizeof buffer, f)) > 0)
            content.append(buffer, n);
        fclose(f);
        return content;
    }

    static std::string digits(int n) {
        std::string s;
        for (int i = 0; i < n; i++)
            s += static_cast<char>('0' + i % 10);
        return s;
    }

private:
    std::string _dir;
    std::vector<std::string> _made;
};

StringDsc dsc(std::string const& s) { return StringDsc(s.data(), static_cast<int>(s.size())); }

} // namespace

// The key command's road: an existing empty file opened for update, one write,
// close. Exactly the bytes written are in the file.
TEST_F(BufferedFileTest, WriteAndCloseStoresExactlyTheBytes) {
    std::string path = makeFile("key.pem", "");
    BufferedFile file;
    file.open(CString(path.c_str()), ModeUpdate, nullptr);
    EXPECT_TRUE(file.isOpen());
    file.write("0123456789");
    EXPECT_EQ(10, file.getPosition());
    EXPECT_EQ("", contentOf(path));
    file.close();
    EXPECT_FALSE(file.isOpen());
    EXPECT_EQ("0123456789", contentOf(path));

    // The block stays for the next file; update mode keeps later bytes.
    file.open(CString(path.c_str()), ModeUpdate, nullptr);
    file.write("ab");
    file.close();
    EXPECT_EQ("ab23456789", contentOf(path));
}

// Waiting data is dropped by the destructor: callers close first.
TEST_F(BufferedFileTest, DestructionWithoutCloseDropsWaitingData) {
    std::string path = makeFile("f", "");
    {
        BufferedFile file;
        file.open(CString(path.c_str()), ModeUpdate, nullptr);
        file.write("0123456789");
    }
    EXPECT_EQ("", contentOf(path));
}

// A missing file: the open fails, nothing is created and the file stays
// closed for every operation that needs it open.
TEST_F(BufferedFileTest, OpenOfMissingFileFails) {
    std::string path = pathOf("missing");
    BufferedFile file;
    EXPECT_THROW_MSG(file.open(CString(path.c_str()), ModeUpdate, nullptr), FileNotFoundException,
                     "Error opening " + path + ": file not found, status = ENOENT");
    EXPECT_FALSE(file.isOpen());
    EXPECT_EQ("<missing>", contentOf(path));
    EXPECT_THROW_MSG(file.write("x"), IllegalStateException, "File not opened");
}

// Every operation that reads, writes, seeks or truncates needs an open file.
TEST_F(BufferedFileTest, OperationsOnClosedFileThrow) {
    BufferedFile file;
    file.mark(0);
    String line;
    char* block;
    unsigned length;
    char into[4];
    std::vector<std::pair<char const*, std::function<void()>>> const operations = {
        {"read", [&] { file.read(into, 4); }},
        {"getBlock", [&] { file.getBlock(block, length, 4); }},
        {"getTextLine", [&] { file.getTextLine(line); }},
        {"write", [&] { file.write("x"); }},
        {"writeln", [&] { file.writeln("x"); }},
        {"seek", [&] { file.seek(0); }},
        {"seekEof", [&] { file.seekEof(); }},
        {"skip", [&] { file.skip(1); }},
        {"reset", [&] { file.reset(); }},
        {"truncate", [&] { file.truncate(); }},
        {"seekBackAndTruncate", [&] { file.seekBackAndTruncate(0); }},
        {"debugCloseFlushFails", [&] { file.debugCloseFlushFails(); }},
    };
    for (auto const& operation : operations) {
        SCOPED_TRACE(operation.first);
        EXPECT_THROW_MSG(operation.second(), IllegalStateException, "File not opened");
    }
    // Closing or flushing a closed file with nothing waiting does nothing.
    file.flush();
    file.close();
}

// A block that does not fit an empty window goes to the descriptor in one
// write; after 100 waiting bytes the window is topped up first.
TEST_F(BufferedFileTest, LargeWritesBypassTheBlock) {
    std::string path = makeFile("f", "");
    std::string big = digits(20000);
    CountingFile file;
    file.open(CString(path.c_str()), ModeUpdate, nullptr);
    file.write(dsc(big));
    EXPECT_EQ(std::vector<int>{20000}, file.writes);
    file.writes.clear();
    file.write(dsc(big.substr(0, 100)));
    file.write(dsc(big));
    std::vector<int> const writes = {8192, 11908};
    EXPECT_EQ(writes, file.writes);
    file.close();
    EXPECT_EQ(big + big.substr(0, 100) + big, contentOf(path));
}

// Lines of every ending, an empty line, a line longer than the block and a
// last line without ending.
TEST_F(BufferedFileTest, GetTextLineReadsEveryLine) {
    std::string longLine = digits(20000);
    std::string path = makeFile("resolv.conf", "domain a.b\r\n\nnameserver 192.0.2.1\n" + longLine + "\nlast");
    BufferedFile file;
    file.open(CString(path.c_str()), ModeRead, nullptr);
    std::vector<std::string> lines;
    String line;
    while (file.getTextLine(line))
        lines.push_back(str(line));
    std::vector<std::string> const expected = {"domain a.b", "", "nameserver 192.0.2.1", longLine, "last"};
    EXPECT_EQ(expected, lines);
    EXPECT_EQ(static_cast<long long>(contentOf(path).size()), file.getPosition());
    EXPECT_FALSE(file.getTextLine(line));
    file.close();
}

// Reads and blocks; seeks back into the read-ahead data read nothing again.
TEST_F(BufferedFileTest, ReadBlocksAndSeekInsideTheWindow) {
    std::string content = digits(100);
    std::string path = makeFile("f", content);
    CountingFile file;
    file.open(CString(path.c_str()), ModeRead, nullptr);
    char into[10];
    ASSERT_EQ(10, file.read(into, 10));
    EXPECT_EQ(content.substr(0, 10), std::string(into, 10));
    file.seek(2);
    char* block;
    unsigned length = 0;
    ASSERT_TRUE(file.getBlock(block, length, 5));
    EXPECT_EQ(content.substr(2, 5), std::string(block, length));
    EXPECT_EQ(std::vector<int>{8192}, file.rooms);
    file.seek(95);
    ASSERT_TRUE(file.getBlock(block, length, 100));
    EXPECT_EQ(content.substr(95), std::string(block, length));
    EXPECT_EQ(std::vector<int>{8192}, file.rooms);
    EXPECT_FALSE(file.getBlock(block, length, 100));
    EXPECT_EQ(-1, file.read(into, 10));
    // Outside the window the descriptor moves.
    file.seek(200);
    EXPECT_EQ(200, file.getPosition());
    EXPECT_EQ(-1, file.read(into, 1));
    file.seekEof();
    EXPECT_EQ(100, file.getPosition());
    file.close();
}

// Switching direction keeps the position exact: waiting data is written
// before reading, read-ahead is dropped before writing.
TEST_F(BufferedFileTest, DirectionSwitchesKeepThePosition) {
    std::string content = digits(100);
    std::string path = makeFile("f", content);
    BufferedFile file;
    file.open(CString(path.c_str()), ModeUpdate, nullptr);
    file.write("abc");
    file.seek(0);
    char into[10];
    ASSERT_EQ(3, file.read(into, 3));
    EXPECT_EQ("abc", std::string(into, 3));
    ASSERT_EQ(7, file.read(into, 7));
    EXPECT_EQ(10, file.getPosition());
    file.write("X");
    EXPECT_EQ(11, file.getPosition());
    ASSERT_EQ(2, file.read(into, 2));
    EXPECT_EQ(content.substr(11, 2), std::string(into, 2));
    file.writeln("Y");
    EXPECT_EQ(15, file.getPosition());
    file.close();
    std::string expected = content;
    expected.replace(0, 3, "abc");
    expected.replace(10, 1, "X");
    expected.replace(13, 2, "Y\n");
    EXPECT_EQ(expected, contentOf(path));
}

// Skipping stops at the end of the file, and does not move back from beyond it.
TEST_F(BufferedFileTest, Skip) {
    std::string path = makeFile("f", digits(100));
    BufferedFile file;
    file.open(CString(path.c_str()), ModeUpdate, nullptr);
    EXPECT_EQ(90, file.skip(90));
    EXPECT_EQ(10, file.skip(1000));
    EXPECT_EQ(100, file.getPosition());
    EXPECT_EQ(0, file.skip(5));
    file.seek(150);
    EXPECT_EQ(0, file.skip(5));
    EXPECT_EQ(150, file.getPosition());
    EXPECT_THROW_MSG(file.skip(-1), IllegalArgumentException, "Negative skip.");
    // Waiting data counts: it is written before the length is taken.
    file.seek(100);
    file.write("abcdefghij");
    file.seek(100);
    EXPECT_EQ(4, file.skip(4));
    char into[4];
    ASSERT_EQ(4, file.read(into, 4));
    EXPECT_EQ("efgh", std::string(into, 4));
    EXPECT_EQ(2, file.skip(LLONG_MAX));
    file.close();
}

// mark and reset; the mark survives re-opening.
TEST_F(BufferedFileTest, MarkAndReset) {
    std::string path = makeFile("f", digits(20));
    BufferedFile file;
    EXPECT_THROW_MSG(file.mark(-1), IllegalArgumentException, "Negative readLimit passed");
    file.open(CString(path.c_str()), ModeRead, nullptr);
    EXPECT_THROW_MSG(file.reset(), IllegalStateException, "no position marked");
    char into[5];
    ASSERT_EQ(5, file.read(into, 5));
    file.mark(100);
    ASSERT_EQ(5, file.read(into, 5));
    file.reset();
    EXPECT_EQ(5, file.getPosition());
    ASSERT_EQ(5, file.read(into, 5));
    EXPECT_EQ("56789", std::string(into, 5));
    file.close();
    file.open(CString(path.c_str()), ModeRead, nullptr);
    file.reset();
    ASSERT_EQ(2, file.read(into, 2));
    EXPECT_EQ("56", std::string(into, 2));
    file.close();
}

// Cutting back waiting data, drained data, and cutting after reading.
TEST_F(BufferedFileTest, TruncateAndSeekBackAndTruncate) {
    std::string path = makeFile("f", "");
    BufferedFile file;
    file.open(CString(path.c_str()), ModeUpdate, nullptr);
    file.write("0123456789");
    file.seekBackAndTruncate(5);
    EXPECT_EQ(5, file.getPosition());
    file.flush();
    EXPECT_EQ("01234", contentOf(path));

    std::string big = digits(10000);
    file.write(dsc(big));
    file.seekBackAndTruncate(100);
    EXPECT_EQ(100, file.getPosition());
    EXPECT_EQ(100u, contentOf(path).size());
    file.write("end");
    EXPECT_THROW_MSG(file.seekBackAndTruncate(104), IllegalArgumentException,
                     "attempted to seek \"back\" to 104 from 103");
    EXPECT_THROW_MSG(file.seekBackAndTruncate(-1), IllegalArgumentException, "negative newOffset");
    file.close();
    EXPECT_EQ("01234" + big.substr(0, 95) + "end", contentOf(path));

    file.open(CString(path.c_str()), ModeUpdate, nullptr);
    char into[3];
    ASSERT_EQ(3, file.read(into, 3));
    file.truncate();
    EXPECT_EQ(3, file.getPosition());
    EXPECT_EQ(3, file.getFileInfo().getEof());
    file.close();
    EXPECT_EQ("012", contentOf(path));
}

// Dropped waiting data never reaches the file and no longer counts.
TEST_F(BufferedFileTest, DiscardUnflushedData) {
    std::string path = makeFile("f", "");
    BufferedFile file;
    file.open(CString(path.c_str()), ModeUpdate, nullptr);
    file.write("abc");
    file.flush();
    file.write("def");
    file.discardUnflushedData();
    EXPECT_EQ(3, file.getPosition());
    file.write("g");
    file.close();
    EXPECT_EQ("abcg", contentOf(path));
}

// A close whose flush fails: the exception carries EBADF, the file is
// closed all the same, and the waiting bytes never reach it.
TEST_F(BufferedFileTest, CloseWhoseFlushFails) {
    std::string path = makeFile("f", "");
    BufferedFile file;
    file.open(CString(path.c_str()), ModeUpdate, nullptr);
    file.write("saved ");
    file.flush();
    file.debugCloseFlushFails();
    EXPECT_THROW_MSG(file.flush(), IOException, "IOException, status = EBADF");
    try {
        file.close();
        ADD_FAILURE() << "close did not throw";
    } catch (IOException const& e) {
        EXPECT_EQ(EBADF, e.getStatus().getCode());
    }
    EXPECT_FALSE(file.isOpen());
    EXPECT_EQ("saved ", contentOf(path));
    // A new open starts empty.
    file.open(CString(path.c_str()), ModeUpdate, nullptr);
    file.close();
    EXPECT_EQ("saved ", contentOf(path));
}

// Writes that fail for real: a full device, on close and at once for a
// block that bypasses the window.
TEST_F(BufferedFileTest, WriteToFullDeviceFails) {
    BufferedFile file;
    file.open("/dev/full", ModeUpdate, nullptr);
    file.write("0123456789");
    EXPECT_THROW_MSG(file.close(), IOException, "IOException, status = ENOSPC");
    EXPECT_FALSE(file.isOpen());

    file.open("/dev/full", ModeUpdate, nullptr);
    std::string big = digits(20000);
    EXPECT_THROW_MSG(file.write(dsc(big)), IOException, "IOException, status = ENOSPC");
    file.close();
}

// A write beyond the file-size limit (SIGXFSZ ignored) fails with EFBIG
// after the bytes below the limit are written.
TEST_F(BufferedFileTest, WriteBeyondFileSizeLimitFails) {
    std::string path = makeFile("f", "");
    struct rlimit saved;
    ASSERT_EQ(0, getrlimit(RLIMIT_FSIZE, &saved));
    struct sigaction ignore = {}, savedAction;
    ignore.sa_handler = SIG_IGN;
    ASSERT_EQ(0, sigaction(SIGXFSZ, &ignore, &savedAction));
    struct rlimit limit = saved;
    limit.rlim_cur = 1000;
    ASSERT_EQ(0, setrlimit(RLIMIT_FSIZE, &limit));

    BufferedFile file;
    file.open(CString(path.c_str()), ModeUpdate, nullptr);
    std::string big = digits(20000);
    bool thrown = false;
    try {
        file.write(dsc(big));
    } catch (IOException const& e) {
        thrown = true;
        EXPECT_EQ(EFBIG, e.getStatus().getCode());
    }
    file.close();
    setrlimit(RLIMIT_FSIZE, &saved);
    sigaction(SIGXFSZ, &savedAction, nullptr);
    EXPECT_TRUE(thrown);
    EXPECT_EQ(big.substr(0, 1000), contentOf(path));
}

// Append mode starts at the end; seekEof and the file information agree.
TEST_F(BufferedFileTest, AppendModeStartsAtTheEnd) {
    std::string path = makeFile("f", "12345");
    BufferedFile file;
    file.open(CString(path.c_str()), ModeUpdate | FileModeAppend, nullptr);
    EXPECT_EQ(5, file.getPosition());
    file.write("6");
    file.sync();
    EXPECT_EQ("123456", contentOf(path));
    EXPECT_EQ(6, file.getFileInfo().getEof());
    file.seek(0);
    file.seekEof();
    EXPECT_EQ(6, file.getPosition());
    file.close();
}

// A new file through the creating mode, removed again.
TEST_F(BufferedFileTest, CreatingModeMakesTheFile) {
    std::string path = makeFile("new", "");
    unlink(path.c_str());
    BufferedFile file;
    file.open(CString(path.c_str()), ModeCreate, nullptr);
    file.writeln("line");
    file.close();
    EXPECT_EQ("line\n", contentOf(path));
}

// The block is replaced only while closed; reads fetch up to the whole block.
TEST_F(BufferedFileTest, InitializeBuffer) {
    std::string path = makeFile("f", digits(10000));
    CountingFile file;
    file.initializeBuffer(4096);
    file.open(CString(path.c_str()), ModeRead, nullptr);
    file.initializeBuffer(4096);
    EXPECT_THROW_MSG(file.initializeBuffer(8192), IllegalStateException, "initializeBuffer called for open file");
    char into[1];
    ASSERT_EQ(1, file.read(into, 1));
    EXPECT_EQ(std::vector<int>{4096}, file.rooms);
    file.close();
    EXPECT_THROW_MSG(file.initializeBuffer(0), IllegalArgumentException, "buffer size must be positive");
    file.initializeBuffer(100);
    file.rooms.clear();
    file.open(CString(path.c_str()), ModeRead, nullptr);
    ASSERT_EQ(1, file.read(into, 1));
    EXPECT_EQ(std::vector<int>{100}, file.rooms);
    file.close();
}

// swapHandle takes over a descriptor at its position.
TEST_F(BufferedFileTest, SwapHandle) {
    std::string path = makeFile("f", "0123456789");
    FileHandle handle;
    handle.open(CString(path.c_str()), static_cast<int>(ModeUpdate), nullptr);
    handle.seek(4);
    BufferedFile file;
    file.swapHandle(handle);
    EXPECT_FALSE(handle.isOpen());
    EXPECT_TRUE(file.isOpen());
    EXPECT_EQ(4, file.getPosition());
    file.write("x");
    // Waiting data is written out before the handle goes back.
    file.swapHandle(handle);
    EXPECT_FALSE(file.isOpen());
    EXPECT_EQ(0, file.getPosition());
    EXPECT_EQ(5, handle.getPosition());
    handle.close();
    EXPECT_EQ("0123x56789", contentOf(path));
}

namespace {

// Puts `fd` in the place of standard stream `which` for the length of a scope.
class StdRedirect {
public:
    StdRedirect(int which, int fd) : _which(which), _saved(dup(which)) {
        fflush(stdout);
        EXPECT_NE(-1, _saved);
        EXPECT_NE(-1, dup2(fd, which));
    }
    ~StdRedirect() {
        dup2(_saved, _which);
        ::close(_saved);
    }
    StdRedirect(StdRedirect const&) = delete;
    StdRedirect& operator=(StdRedirect const&) = delete;

private:
    int _which;
    int _saved;
};

} // namespace

// A standard stream opened after another file starts with an empty window:
// neither the bytes read ahead from that file nor the ones a failed close
// left unsaved reach it.
TEST_F(BufferedFileTest, OpenStdStartsWithAnEmptyWindow) {
    int fds[2];
    ASSERT_EQ(0, pipe(fds));
    ASSERT_EQ(3, ::write(fds[1], "xyz", 3));
    ::close(fds[1]);
    BufferedFile file;
    file.open(makeFile("a", "ABCDEF").c_str(), 0, nullptr);
    char bytes[4] = {};
    ASSERT_EQ(1, file.read(bytes, 1));
    file.close();
    {
        StdRedirect in(0, fds[0]);
        file.openStd(FileStdIn);
    }
    ::close(fds[0]);
    EXPECT_EQ(3, file.read(bytes, 3));
    EXPECT_STREQ("xyz", bytes);
    file.close();

    std::string out = makeFile("out", "");
    BufferedFile writer;
    writer.open(makeFile("b", "").c_str(), FileModeWrite | FileModeExisting, nullptr);
    writer.debugCloseFlushFails();
    EXPECT_THROW(writer.close(), IOException);
    int outFd = ::open(out.c_str(), O_WRONLY);
    ASSERT_NE(-1, outFd);
    {
        StdRedirect redirected(1, outFd);
        writer.openStd(FileStdOut);
    }
    ::close(outFd);
    writer.write("ok");
    writer.close();
    EXPECT_EQ("ok", contentOf(out));
}

// The standard streams are taken over as duplicates.
TEST_F(BufferedFileTest, OpenStd) {
    BufferedFile file;
    EXPECT_THROW_MSG(file.openStd(static_cast<FileStdFile>(3)), IllegalArgumentException,
                     "invalid FileStdFile for BufferedFile::openStd");
    EXPECT_FALSE(file.isOpen());

    std::string path = makeFile("out", "");
    fflush(stdout);
    int savedOut = dup(1);
    ASSERT_NE(-1, savedOut);
    int fd = ::open(path.c_str(), O_WRONLY);
    ASSERT_NE(-1, fd);
    dup2(fd, 1);
    ::close(fd);
    file.openStd(FileStdOut);
    dup2(savedOut, 1);
    ::close(savedOut);
    EXPECT_TRUE(file.isOpen());
    file.write("to stdout");
    file.close();
    EXPECT_EQ("to stdout", contentOf(path));
}
