// ErrorLines: the tool's lines on standard error, escaped so each stays one line.
#ifndef TVLO_TOOL_ERRORLINES_H
#define TVLO_TOOL_ERRORLINES_H

#include <cstddef>

// Writes `message` to standard error with bytes below 0x20 and 0x7F as \xNN
// (so outside text in a message cannot break the line or reach a terminal as
// control sequences), then a line feed. Allocates nothing, so that it can
// report running out of memory; a failed write is dropped.
//   "a\nb" -> a\x0Ab and a line feed
void writeErrorLine(char const* message);

// The same for the `length` bytes at `text`, a NUL among them as \x00, to the
// descriptor `fd`.
void writeEscapedLine(int fd, char const* text, std::size_t length);

#endif
