// RegularFileText: open without blocking, fstat, a bounded read straight into the caller's text.
#include "io/RegularFileText.h"

#include <algorithm>
#include <cerrno>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#include <utility>

#include "io/ScopedDescriptor.h"
#include "io/SystemError.h"
#include "lib/IOException.h"
#include "util/CharSet.h"

namespace {

[[noreturn]] void openFailed(RegularFileText::Texts const& texts, int err) {
    String message = ioText({"Error opening ", texts.what});
    if (texts.missing == RegularFileText::MissingNotFound) throwIOError(message, err, ": file not found");
    throw IOException(message, err);
}

[[noreturn]] void readFailed(RegularFileText::Texts const& texts, int err) {
    if (!texts.readNamesFile) throw IOException(Status(err));
    throw IOException(ioText({"Error reading ", texts.what}), err);
}

// Moves `text` into a buffer with room for its length again (4 KiB at
// least), but no more than `most` bytes, and wipes the one it leaves.
void growWiping(String& text, int most) {
    int const more = std::min(most, std::max(text.length, 4096));
    String larger;
    larger.NeedMore(static_cast<unsigned>(text.length + more));
    larger.append(text);
    text.wipe();
    text = std::move(larger);
}

} // namespace

RegularFileText RegularFileText::read(CString const& path, int limit, Texts const& texts) {
    RegularFileText file;
    Outcome const outcome = readInto(path, limit, texts, file.text);
    file.missing = outcome == Absent;
    if (outcome == TooLarge) {
        file.truncated = true;
        file.text.SetLength(limit);
    }
    return file;
}

bool RegularFileText::readWhole(CString const& path, int limit, String& text) {
    Texts texts;
    texts.what = path;
    return readInto(path, limit, texts, text) == Whole;
}

RegularFileText::Outcome RegularFileText::readInto(CString const& path, int limit, Texts const& texts, String& text) {
    text.SetLength(0);
    ScopedDescriptor fd(
        retryInterrupted([&] { return ::open(path.pointer, O_RDONLY | O_NONBLOCK | O_CLOEXEC | O_NOCTTY); }));
    if (fd.fd() < 0) {
        int const err = errno;
        if (err == ENOENT && texts.missing == MissingEmpty) return Absent;
        openFailed(texts, err);
    }
    struct stat st;
    if (::fstat(fd.fd(), &st) != 0) {
        int const err = errno;
        throw IOException(ioText({texts.refusal, texts.what}), err);
    }
    if (!S_ISREG(st.st_mode)) throw IOException(ioText({texts.refusal, texts.what, ": not a regular file"}));
    // Room for the whole file and one byte more, which tells a file that
    // grew since fstat (or, as in /proc, reports no size).
    text.NeedMore(static_cast<unsigned>(st.st_size < limit ? st.st_size + 1 : limit + 1));
    while (text.length <= limit) {
        if (text.allocSize <= static_cast<std::size_t>(text.length) + 1) growWiping(text, limit + 1 - text.length);
        int const room = std::min(static_cast<int>(text.allocSize) - 1, limit + 1) - text.length;
        ssize_t const n =
            retryInterrupted([&] { return ::read(fd.fd(), text.wpointer() + text.length, static_cast<size_t>(room)); });
        if (n < 0) readFailed(texts, errno);
        if (n == 0) return Whole;
        text.SetLength(text.length + static_cast<int>(n));
    }
    return TooLarge;
}

StringDsc RegularFileText::nextLine(StringDsc const& text, int& pos) {
    int const start = pos;
    int end = text.indexOf("\n", pos);
    if (end < 0) end = text.length;
    pos = end + 1;
    StringDsc line(text.pointer + start, end - start);
    if (line.length > 0 && line.pointer[line.length - 1] == '\r') line.length--;
    return line;
}

StringDsc RegularFileText::nextWord(StringDsc const& line, int& pos) {
    while (pos < line.length && spaceAndTab.contains(line.pointer[pos]))
        ++pos;
    int const start = pos;
    while (pos < line.length && !spaceAndTab.contains(line.pointer[pos]))
        ++pos;
    return StringDsc(line.pointer + start, pos - start);
}
