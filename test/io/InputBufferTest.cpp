// Tests of InputBuffer: blocks, lines, text lines and seeks inside the window.
#include "io/InputBuffer.h"

#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "TestSupport.h"
#include "lang/Exception.h"

namespace {

// Serves `data` in reads of at most `chunk` bytes. A '|' in the data is not
// served: it makes bufferTryRead report "no data now" once (bufferRead skips
// it). `zeroOnWait` and `overRead` make bufferRead break its contract.
class StringSource : public InputBuffer {
public:
    StringSource(std::string data, unsigned memorySize, int chunk = 1 << 30)
        : memory(memorySize), _data(std::move(data)), _chunk(chunk) {
        setup(memory.data(), memorySize);
    }

    int bufferRead(char* into, int room) override {
        rooms.push_back(room);
        if (zeroOnWait) return 0;
        if (overRead) return room + 1;
        if (_next < _data.size() && _data[_next] == '|') _next++;
        return serve(into, room);
    }

    int bufferTryRead(char* into, int room) override {
        rooms.push_back(room);
        if (_next < _data.size() && _data[_next] == '|') {
            _next++;
            return 0;
        }
        return serve(into, room);
    }

    std::vector<char> memory;
    std::vector<int> rooms;
    bool zeroOnWait = false;
    bool overRead = false;

private:
    int serve(char* into, int room) {
        if (_next >= _data.size()) return -1;
        size_t n = std::min({static_cast<size_t>(room), static_cast<size_t>(_chunk), _data.size() - _next});
        size_t bar = _data.find('|', _next);
        if (bar != std::string::npos && bar - _next < n) n = bar - _next;
        memcpy(into, _data.data() + _next, n);
        _next += n;
        return static_cast<int>(n);
    }

    std::string _data;
    int _chunk;
    size_t _next = 0;
};

// A source that keeps the default bufferTryRead.
class WaitingSource : public InputBuffer {
public:
    WaitingSource() { setup(_memory, sizeof _memory); }
    int bufferRead(char*, int) override { return -1; }

private:
    char _memory[8];
};

// The pieces getLine hands out until end of input, "<EOF>" for -1.
std::vector<std::string> allLines(InputBuffer& buffer, int maxLength) {
    std::vector<std::string> pieces;
    for (int guard = 0; guard < 1000; guard++) {
        char* line = nullptr;
        int n = buffer.getLine(line, maxLength);
        if (n == -1) {
            pieces.push_back("<EOF>");
            break;
        }
        pieces.emplace_back(line, static_cast<size_t>(n));
    }
    return pieces;
}

std::string pointers(InputBuffer const* buffer, char const* read, char const* write, char const* begin,
                     char const* end) {
    return "this=0x" + hexPointer(buffer) + ", _read=0x" + hexPointer(read) + ", _write=0x" + hexPointer(write) +
           ", _begin=0x" + hexPointer(begin) + ", _end=0x" + hexPointer(end);
}

} // namespace

// Lines are pieces up to and including the line feed, cut to maxLength and to
// the memory size, also when they arrive over several refills.
TEST(InputBufferTest, GetLineCutsPieces) {
    struct Case {
        char const* data;
        unsigned memory;
        int chunk;
        int maxLength;
        std::vector<std::string> expected;
    };
    Case const cases[] = {
        {"ab\ncd", 16, 100, 100, {"ab\n", "cd", "<EOF>"}},
        {"abcd\n", 16, 100, 2, {"ab", "cd", "\n", "<EOF>"}},
        {"abcdefghij\nk", 4, 100, 100, {"abcd", "efgh", "ij\n", "k", "<EOF>"}},
        {"abc\ndefg\nh\n", 8, 3, 100, {"abc\n", "defg\n", "h\n", "<EOF>"}},
        {"a\nbcdefg\n", 8, 1, 100, {"a\n", "bcdefg\n", "<EOF>"}},
        {"\n\n", 4, 1, 100, {"\n", "\n", "<EOF>"}},
        {"", 4, 1, 100, {"<EOF>"}},
    };
    for (auto const& c : cases) {
        SCOPED_TRACE(c.data);
        StringSource source(c.data, c.memory, c.chunk);
        EXPECT_EQ(c.expected, allLines(source, c.maxLength));
    }
}

// Position and pointers: a line is handed out in place, and the partial line
// moves to the start of the memory only when it does not fit behind it.
TEST(InputBufferTest, GetLineHandsOutPointersIntoTheWindow) {
    StringSource source("abc\ndefgh\nij", 8);
    char* line;
    ASSERT_EQ(4, source.getLine(line, 100));
    EXPECT_EQ(source.memory.data(), line);
    EXPECT_EQ(4, source.getPosition());
    // "defg" stays in the window, is moved to the start, and the rest is read behind it.
    ASSERT_EQ(6, source.getLine(line, 100));
    EXPECT_EQ(source.memory.data(), line);
    EXPECT_EQ("defgh\n", std::string(line, 6));
    EXPECT_EQ(10, source.getPosition());
    std::vector<int> const rooms = {8, 4};
    EXPECT_EQ(rooms, source.rooms);
}

// Text lines drop "\n", "\r\n" and a "\r" that ends a piece; a "\r" inside a
// line stays; pieces of an overlong line are joined.
TEST(InputBufferTest, GetTextLine) {
    struct Case {
        char const* data;
        unsigned memory;
        std::vector<std::string> expected;
    };
    Case const cases[] = {
        {"a\r\nb\rc\n", 64, {"a", "b\rc"}},
        {"x", 64, {"x"}},
        {"", 64, {}},
        {"\n\r\n", 64, {"", ""}},
        {"abcdefghij\nk", 4, {"abcdefghij", "k"}},
        // The window fills with "abc\r": the "\r" ends the line and its "\n"
        // gives one further, empty line.
        {"abc\r\nd", 4, {"abc", "", "d"}},
    };
    for (auto const& c : cases) {
        SCOPED_TRACE(c.data);
        StringSource source(c.data, c.memory, 3);
        std::vector<std::string> lines;
        String line("stale");
        while (source.getTextLine(line))
            lines.push_back(str(line));
        EXPECT_EQ(c.expected, lines);
        EXPECT_EQ(0, line.length);
        EXPECT_FALSE(source.getTextLine(line));
    }
}

// Without waiting, a partial line stays in the window until its line feed
// arrives; at end of input it comes out as the last line.
TEST(InputBufferTest, TryGetLineKeepsPartialLine) {
    StringSource source("|ab|c\nde|", 16);
    char* line;
    EXPECT_EQ(0, source.tryGetLine(line, 100));
    EXPECT_EQ(0, source.tryGetLine(line, 100));
    EXPECT_EQ(0, source.getPosition());
    ASSERT_EQ(4, source.tryGetLine(line, 100));
    EXPECT_EQ("abc\n", std::string(line, 4));
    EXPECT_EQ(0, source.tryGetLine(line, 100));
    ASSERT_EQ(2, source.tryGetLine(line, 100));
    EXPECT_EQ("de", std::string(line, 2));
    EXPECT_EQ(-1, source.tryGetLine(line, 100));
    EXPECT_EQ(6, source.getPosition());

    WaitingSource waiting;
    EXPECT_THROW_MSG(waiting.tryGetLine(line, 10), UnsupportedOperationException, "bufferTryRead not implemented");
}

// Blocks come from the window without copying; read copies them.
TEST(InputBufferTest, GetBlockAndRead) {
    StringSource source("abcdefghij", 4);
    char* block;
    char into[8] = {};
    EXPECT_EQ(0, source.getBlock(block, 0));
    EXPECT_TRUE(source.rooms.empty());
    ASSERT_EQ(3, source.getBlock(block, 3));
    EXPECT_EQ(source.memory.data(), block);
    EXPECT_EQ(1, source.read(into, 8));
    EXPECT_EQ('d', into[0]);
    EXPECT_EQ(4, source.read(into, 8));
    EXPECT_EQ("efgh", std::string(into, 4));
    EXPECT_EQ(0, source.read(into, 0));
    EXPECT_EQ(2, source.read(into, 8));
    EXPECT_EQ(-1, source.read(into, 8));
    EXPECT_EQ(-1, source.getBlock(block, 1));
    EXPECT_EQ(10, source.getPosition());
    EXPECT_THROW_MSG(source.getBlock(block, -1), IllegalArgumentException, "negative maxLength");
    EXPECT_THROW_MSG(source.getLine(block, -1), IllegalArgumentException, "negative maxLength");
}

// trySeek reaches from the first byte still in memory to the end of the
// window, both included, and nothing beyond.
TEST(InputBufferTest, TrySeekStaysInsideTheWindow) {
    StringSource source("0123456789", 8);
    source.reset(100);
    char* block;
    ASSERT_EQ(3, source.getBlock(block, 3)); // window 100..108, at 103
    struct Case {
        long long offset;
        bool moved;
        long long position;
    };
    Case const cases[] = {{103, true, 103}, {100, true, 100},  {99, false, 100},
                          {108, true, 108}, {109, false, 108}, {105, true, 105}};
    for (auto const& c : cases) {
        SCOPED_TRACE(c.offset);
        EXPECT_EQ(c.moved, source.trySeek(c.offset));
        EXPECT_EQ(c.position, source.getPosition());
    }
    ASSERT_EQ(1, source.getBlock(block, 1));
    EXPECT_EQ('5', *block);
    EXPECT_THROW_MSG(source.trySeek(-1), IllegalArgumentException, "negative newOffset");
    source.reset(7);
    EXPECT_TRUE(source.trySeek(7));
    EXPECT_FALSE(source.trySeek(8));
}

// A source that breaks its contract fails the checks with the window's pointers.
TEST(InputBufferTest, BrokenSourceFailsAssertions) {
    char* p;
    {
        StringSource source("abc", 4);
        source.zeroOnWait = true;
        char* m = source.memory.data();
        EXPECT_ASSERT_MSG(source.getLine(p, 10),
                          "`count == -1' false; " + pointers(&source, m, m, m, m + 4) + "count=0",
                          "src/io/InputBuffer.cpp");
        EXPECT_ASSERT_MSG(source.getBlock(p, 10), "`_write > _read' false; " + pointers(&source, m, m, m, m + 4),
                          "src/io/InputBuffer.cpp");
    }
    {
        StringSource source("abc", 4);
        source.overRead = true;
        char* m = source.memory.data();
        EXPECT_ASSERT_MSG(source.getBlock(p, 10),
                          "`count <= (_end - _write)' false; " + pointers(&source, m, m, m, m + 4) + ", count=5",
                          "src/io/InputBuffer.cpp");
    }
}
