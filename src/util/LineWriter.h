// LineWriter, BolLineWriter and LineWriterToOutputStream: line-oriented text sinks.
#ifndef TVLO_UTIL_LINEWRITER_H
#define TVLO_UTIL_LINEWRITER_H

#include "lang/String.h"

// The tool's io interface, only named: the includes point down.
class OutputStream;

// Takes text line by line and hides where the lines go. Keeps no reference to
// the texts it is given; one writer is used by one thread at a time.
class LineWriter {
public:
    virtual ~LineWriter() = default;

    // Appends `text` to the current line.
    virtual void write(StringDsc const& text) = 0;
    // Appends `text` and ends the line.
    virtual void writeln(StringDsc const& text) = 0;
};

// A LineWriter that also knows whether it stands at the beginning of a line.
class BolLineWriter : public LineWriter {
public:
    // True when nothing has been written since the last line end.
    virtual bool isAtBol() const = 0;
};

// Forwards every text to an OutputStream, which it does not own and which
// must outlive the writer, and ends each line with a copy of the line end
// given at construction. Never flushes or closes the stream.
class LineWriterToOutputStream : public BolLineWriter {
public:
    LineWriterToOutputStream(OutputStream& stream, CString const& lineEnd);
    ~LineWriterToOutputStream() override;
    LineWriterToOutputStream(LineWriterToOutputStream const&) = delete;
    LineWriterToOutputStream& operator=(LineWriterToOutputStream const&) = delete;

    // An empty text leaves the beginning-of-line state as it was.
    void write(StringDsc const& text) override;
    // Two writes on the stream, the text and the line end, also for an empty
    // text.
    void writeln(StringDsc const& text) override;
    bool isAtBol() const override;

private:
    OutputStream& _stream;
    String _lineEnd;
    bool _atBol;
};

#endif
