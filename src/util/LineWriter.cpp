// LineWriterToOutputStream: lines forwarded to an OutputStream.
#include "util/LineWriter.h"

#include "io/OutputStream.h" // Upward: the lines go to the tool's io OutputStream interface

// Assumes the stream stands at a line start, whatever it received earlier.
LineWriterToOutputStream::LineWriterToOutputStream(OutputStream& stream, CString const& lineEnd)
    : _stream(stream), _lineEnd(lineEnd), _atBol(true) {}

LineWriterToOutputStream::~LineWriterToOutputStream() = default;

void LineWriterToOutputStream::write(StringDsc const& text) {
    _stream.write(text);
    // Only the length counts, not the content: after "a\n" the flag is false until writeln() sets
    // it again.
    if (text.length > 0) _atBol = false;
}

void LineWriterToOutputStream::writeln(StringDsc const& text) {
    _stream.write(text);
    _stream.write(_lineEnd);
    _atBol = true;
}

bool LineWriterToOutputStream::isAtBol() const { return _atBol; }
