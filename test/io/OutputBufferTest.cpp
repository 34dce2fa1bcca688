// Tests of OutputBuffer: blocks, lines, draining and taking back bytes.
#include "io/OutputBuffer.h"

#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "TestSupport.h"
#include "lang/Exception.h"
#include "lib/IOException.h"

namespace {

// Records every drain: its bytes and where they came from.
class RecordingSink : public OutputBuffer {
public:
    explicit RecordingSink(int size) : memory(static_cast<size_t>(size)) {
        _begin = _write = memory.data();
        _end = _begin + size;
    }

    void bufferWrite(char const* data, int length) override {
        if (fail) throw IOException("sink failed");
        drains.emplace_back(data, static_cast<size_t>(length));
        sources.push_back(data);
    }

    std::string waiting() const { return std::string(_begin, static_cast<size_t>(_write - _begin)); }
    long long position() const { return _position; }
    char* window() { return _begin; }

    std::vector<char> memory;
    std::vector<std::string> drains;
    std::vector<char const*> sources;
    bool fail = false;
};

} // namespace

// A block that fits is copied, and drained at once when it fills the window
// exactly; a larger one tops the window up, and what does not fit into the
// whole memory goes straight to the sink from the caller's bytes.
TEST(OutputBufferTest, WriteBuffersOrBypasses) {
    struct Case {
        char const* before;
        char const* block;
        std::vector<std::string> drains;
        char const* waiting;
    };
    Case const cases[] = {
        {"", "abc", {}, "abc"},
        {"ab", "cdef", {}, "abcdef"},
        {"ab", "cdefgh", {"abcdefgh"}, ""},
        {"ab", "cdefghijk", {"abcdefgh"}, "ijk"},
        {"ab", "cdefghijklmnop", {"abcdefgh", "ijklmnop"}, ""},
        {"ab", "cdefghijklmnopq", {"abcdefgh", "ijklmnopq"}, ""},
        {"", "abcdefgh", {"abcdefgh"}, ""},
        {"", "abcdefghi", {"abcdefghi"}, ""},
        {"a", "", {}, "a"},
    };
    for (auto const& c : cases) {
        SCOPED_TRACE(std::string(c.before) + "+" + c.block);
        RecordingSink sink(8);
        sink.write(c.before);
        StringDsc block(c.block);
        sink.write(block);
        EXPECT_EQ(c.drains, sink.drains);
        EXPECT_EQ(c.waiting, sink.waiting());
        EXPECT_EQ(static_cast<long long>(strlen(c.before)) + block.length, sink.position());
    }
}

// A block too large for an empty window, or the part of it left after
// topping up the window, reaches the sink uncopied.
TEST(OutputBufferTest, LargeBlocksGoStraightToTheSink) {
    RecordingSink sink(8);
    std::string big(20, 'x');
    sink.write(StringDsc(big.data(), 20));
    sink.write("ab");
    sink.write(StringDsc(big.data(), 20));
    ASSERT_EQ(3u, sink.sources.size());
    EXPECT_EQ(big.data(), sink.sources[0]);
    EXPECT_EQ(sink.window(), sink.sources[1]);
    EXPECT_EQ(big.data() + 6, sink.sources[2]);
}

// Lines are cut at the window's end and their endings follow the same rule:
// a window that becomes full is drained at once, never left full.
TEST(OutputBufferTest, PutLines) {
    struct Case {
        char const* before;
        char const* line;
        bool crlf;
        std::vector<std::string> drains;
        char const* waiting;
    };
    Case const cases[] = {
        {"", "abc", false, {}, "abc\n"},
        {"abcd", "efg", false, {"abcdefg\n"}, ""},
        {"abcde", "fg", true, {"abcdefg\r"}, "\n"},
        {"abcd", "ef", true, {"abcdef\r\n"}, ""},
        {"abcd", "efgh", true, {"abcdefgh"}, "\r\n"},
        {"abcd", "efgh", false, {"abcdefgh"}, "\n"},
        {"a", "bcdefghijklmnopqrs", false, {"abcdefgh", "ijklmnop"}, "qrs\n"},
        {"", "", true, {}, "\r\n"},
    };
    for (auto const& c : cases) {
        SCOPED_TRACE(std::string(c.before) + "+" + c.line);
        RecordingSink sink(8);
        sink.write(c.before);
        StringDsc line(c.line);
        if (c.crlf)
            sink.putCrlfLine(line);
        else
            sink.putLfLine(line);
        EXPECT_EQ(c.drains, sink.drains);
        EXPECT_EQ(c.waiting, sink.waiting());
        EXPECT_EQ(static_cast<long long>(strlen(c.before)) + line.length + (c.crlf ? 2 : 1), sink.position());
        for (auto* source : sink.sources)
            EXPECT_EQ(sink.window(), source);
    }
}

// Flush drains only a window that holds bytes.
TEST(OutputBufferTest, Flush) {
    RecordingSink sink(8);
    sink.flush();
    EXPECT_TRUE(sink.drains.empty());
    sink.write("ab");
    sink.flush();
    sink.flush();
    std::vector<std::string> const drains = {"ab"};
    EXPECT_EQ(drains, sink.drains);
    EXPECT_EQ(2, sink.position());
}

// Bytes can be taken back while they wait, not once they are drained.
TEST(OutputBufferTest, TrySeekBackDiscarding) {
    RecordingSink sink(8);
    sink.write("abcdefghij"); // drained
    sink.write("klm");
    EXPECT_TRUE(sink.trySeekBackDiscarding(13));
    EXPECT_EQ("klm", sink.waiting());
    EXPECT_FALSE(sink.trySeekBackDiscarding(9));
    EXPECT_EQ(13, sink.position());
    EXPECT_TRUE(sink.trySeekBackDiscarding(11));
    EXPECT_EQ("k", sink.waiting());
    EXPECT_EQ(11, sink.position());
    EXPECT_TRUE(sink.trySeekBackDiscarding(10));
    EXPECT_EQ("", sink.waiting());
    EXPECT_THROW_MSG(sink.trySeekBackDiscarding(-1), IllegalArgumentException, "negative newOffset");
    EXPECT_THROW_MSG(sink.trySeekBackDiscarding(11), IllegalArgumentException,
                     "attempted to seek \"back\" to 11 from 10");
    EXPECT_EQ(10, sink.position());
}

// A failing sink: the exception passes through, the position has advanced.
TEST(OutputBufferTest, SinkFailurePassesThrough) {
    RecordingSink sink(8);
    sink.write("abc");
    sink.fail = true;
    EXPECT_THROW_MSG(sink.write("defgh"), IOException, "sink failed");
    EXPECT_EQ(8, sink.position());
    EXPECT_THROW_MSG(sink.putLfLine("0123456789"), IOException, "sink failed");
    EXPECT_EQ(19, sink.position());
}

// Copying from the window into itself is caught before it corrupts the data.
TEST(OutputBufferTest, OverlapFailsAssertions) {
    char const* const file = "src/io/OutputBuffer.cpp";
    {
        RecordingSink sink(8);
        sink.write("abcd");
        EXPECT_ASSERT_MSG(sink.write(StringDsc(sink.window() + 2, 3)),
                          "`noOverlap((_write),(length),(block),(length))' false", file);
        EXPECT_ASSERT_MSG(sink.write(StringDsc(sink.window() + 2, 6)),
                          "`noOverlap((_write),(remaining),(block),(remaining))' false", file);
    }
    {
        RecordingSink sink(8);
        sink.write("abcd");
        EXPECT_ASSERT_MSG(sink.putLfLine(StringDsc(sink.window() + 2, 3)),
                          "`noOverlap((_write),(length),(line),(length))' false", file);
        EXPECT_ASSERT_MSG(sink.putCrlfLine(StringDsc(sink.window() + 2, 6)),
                          "`noOverlap((_write),(remaining),(line),(remaining))' false", file);
    }
}

// Without memory, blocks go straight to the sink; a line, which must pass
// through the window, fails the check instead of looping.
TEST(OutputBufferTest, NoMemory) {
    RecordingSink sink(0);
    sink.write("abc");
    std::vector<std::string> const drains = {"abc"};
    EXPECT_EQ(drains, sink.drains);
    EXPECT_ASSERT_MSG(sink.putLfLine("x"), "`_end > _begin' false", "src/io/OutputBuffer.cpp");
}
