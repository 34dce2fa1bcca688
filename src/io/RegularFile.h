// RegularFile: the whole text of a small regular file, read without waiting on anything else.
#ifndef TVLO_IO_REGULARFILE_H
#define TVLO_IO_REGULARFILE_H

#include "lang/String.h"

// Reads the file at `path` into `text` when it is a regular file of at most
// `maxBytes` bytes. It is opened without blocking and without becoming the
// controlling terminal, and looked at (fstat) before any read, so that a
// FIFO, a device or a link to one is refused at once instead of waiting for a
// writer or the terminal. The bytes go straight into `text`'s buffer, which
// the caller may wipe. Returns false (with `text` holding the first
// `maxBytes` + 1 bytes) for a larger file. Throws FileNotFoundException
// "Error opening <path>: file not found", IOException "Error opening <path>"
// or "Error reading <path>" with the errno, or IOException "Error opening
// <path>: not a regular file".
//   "/etc/hostname", 4096 -> true;  "/dev/zero" -> IOException;  a FIFO -> IOException
bool readRegularFile(CString const& path, int maxBytes, String& text);

#endif
