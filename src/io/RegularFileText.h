// RegularFileText: the text of a small regular file, read without blocking, and its lines and words.
#ifndef TVLO_IO_REGULARFILETEXT_H
#define TVLO_IO_REGULARFILETEXT_H

#include <climits>

#include "lang/String.h"

// The first bytes of a file that must be a regular one, read in one go
// through a descriptor of its own: the open does not block (on a FIFO it
// would wait for a writer), fstat refuses anything but a regular file before
// the first read, and at most a given number of bytes is read. The
// descriptor is closed on every path. A plain value.
struct RegularFileText {
    // What read() does when the file does not exist.
    enum Missing {
        // FileNotFoundException "Error opening " + what + ": file not found".
        MissingNotFound,
        // IOException "Error opening " + what with the status ENOENT.
        MissingFails,
        // No exception: `missing` set, the text empty.
        MissingEmpty,
    };
    // How read() words its faults, so that each caller keeps its own texts.
    struct Texts {
        // Names the file in every message: "/etc/resolv.conf", "trust anchor
        // file /x".
        String what;
        Missing missing = MissingNotFound;
        // Begins the refusal of a file that is not a regular one (what +
        // ": not a regular file" follows) and the text of a failed fstat.
        char const* refusal = "Error opening ";
        // A failed read says "Error reading " + what; without it, as
        // FileHandle::read, only the status.
        bool readNamesFile = true;
    };

    // The largest limit: what a String holds.
    static constexpr int WholeFile = INT_MAX - 1;

    String text;
    // The file does not exist (MissingEmpty only).
    bool missing = false;
    // The file holds more than the limit: `text` has its first `limit` bytes.
    bool truncated = false;

    // What readInto() found.
    enum Outcome {
        // The whole file is in the text.
        Whole,
        // The file holds more than the limit: the text has `limit` + 1 bytes.
        TooLarge,
        // The file does not exist (MissingEmpty only): the text is empty.
        Absent,
    };

    // At most `limit` bytes of `path`. Throws IOException as `texts` words
    // it, with the errno status of the failed call; the refusal has none.
    static RegularFileText read(CString const& path, int limit, Texts const& texts);
    // As read(), but straight into `text` (emptied first), at most `limit` +
    // 1 bytes. Its buffer is sized from fstat before the first read; should
    // the file outgrow that, the bytes move to a larger buffer and the old
    // one is wiped, so no copy of them is left in memory the heap frees and
    // a caller that wipes `text` (a key) leaves none at all.
    static Outcome readInto(CString const& path, int limit, Texts const& texts, String& text);
    // readInto() with the default texts for `path`: true when the whole file,
    // at most `limit` bytes, is in `text`, false for a larger one. Throws
    // FileNotFoundException "Error opening <path>: file not found",
    // IOException "Error opening <path>" or "Error reading <path>" with the
    // errno, or "Error opening <path>: not a regular file" (a FIFO, a device,
    // a link to one: refused before any read).
    //   "/etc/hostname", 4096 -> true;  "/dev/zero" -> IOException
    static bool readWhole(CString const& path, int limit, String& text);

    // The line of `text` that starts at `pos`, without its "\n" and without
    // one "\r" before it or at the end; `pos` moves past it. Callers stop
    // when `pos` reaches the length: "a\r\nb" -> "a", "b".
    static StringDsc nextLine(StringDsc const& text, int& pos);
    // The next run of bytes that are neither space nor tab, after skipping
    // those; empty at the end of the line: "  nameserver\t1.2.3.4" from 0 ->
    // "nameserver", `pos` after it.
    static StringDsc nextWord(StringDsc const& line, int& pos);
};

#endif
