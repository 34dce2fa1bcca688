// Tests of LineWriterToOutputStream.
#include "util/LineWriter.h"

#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "TestSupport.h"
#include "io/OutputStream.h"

namespace {

// Records each write as a separate piece and counts flushes.
class RecordingStream : public OutputStream {
public:
    void write(StringDsc const& text) override { pieces.push_back(str(text)); }
    void flush() override { flushes++; }

    std::vector<std::string> pieces;
    int flushes = 0;
};

} // namespace

// The beginning-of-line flag follows each operation; writeln always makes two
// writes on the stream, the second one the line end.
TEST(LineWriterToOutputStreamTest, TracksBeginningOfLine) {
    RecordingStream stream;
    LineWriterToOutputStream writer(stream, "\r\n");
    EXPECT_TRUE(writer.isAtBol());
    writer.write("");
    EXPECT_TRUE(writer.isAtBol());
    writer.write("a");
    EXPECT_FALSE(writer.isAtBol());
    writer.write("");
    EXPECT_FALSE(writer.isAtBol());
    writer.writeln("bc");
    EXPECT_TRUE(writer.isAtBol());
    writer.writeln("");
    EXPECT_TRUE(writer.isAtBol());
    std::vector<std::string> const expected = {"", "a", "", "bc", "\r\n", "", "\r\n"};
    EXPECT_EQ(expected, stream.pieces);
}

// The line end is copied at construction, and the writer never flushes the
// stream, not even when it is destroyed.
TEST(LineWriterToOutputStreamTest, CopiesLineEndAndNeverFlushes) {
    RecordingStream stream;
    {
        String lineEnd("\n");
        LineWriterToOutputStream writer(stream, lineEnd);
        lineEnd = "XX";
        writer.writeln("x");
    }
    std::vector<std::string> const expected = {"x", "\n"};
    EXPECT_EQ(expected, stream.pieces);
    EXPECT_EQ(0, stream.flushes);
}
