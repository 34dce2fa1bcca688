// RegularFileText: open without blocking, fstat, a bounded read.
#include "io/RegularFileText.h"

#include <cerrno>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "io/SystemError.h"
#include "lib/IOException.h"
#include "util/CharSet.h"

namespace {

// A descriptor closed on every path.
class Descriptor {
public:
    explicit Descriptor(int fd) : _fd(fd) {}
    ~Descriptor() {
        if (_fd >= 0) ::close(_fd);
    }
    Descriptor(Descriptor const&) = delete;
    Descriptor& operator=(Descriptor const&) = delete;
    int fd() const { return _fd; }

private:
    int _fd;
};

[[noreturn]] void openFailed(RegularFileText::Texts const& texts, int err) {
    String message = ioText({"Error opening ", texts.what});
    if (texts.missing == RegularFileText::MissingNotFound) throwIOError(message, err, ": file not found");
    throw IOException(message, err);
}

[[noreturn]] void readFailed(RegularFileText::Texts const& texts, int err) {
    if (!texts.readNamesFile) throw IOException(Status(err));
    throw IOException(ioText({"Error reading ", texts.what}), err);
}

} // namespace

RegularFileText RegularFileText::read(CString const& path, int limit, Texts const& texts) {
    RegularFileText file;
    Descriptor fd(retryInterrupted([&] { return ::open(path.pointer, O_RDONLY | O_NONBLOCK | O_CLOEXEC | O_NOCTTY); }));
    if (fd.fd() < 0) {
        int const err = errno;
        if (err == ENOENT && texts.missing == MissingEmpty) {
            file.missing = true;
            return file;
        }
        openFailed(texts, err);
    }
    struct stat st;
    if (::fstat(fd.fd(), &st) != 0) {
        int const err = errno;
        throw IOException(ioText({texts.refusal, texts.what}), err);
    }
    if (!S_ISREG(st.st_mode)) throw IOException(ioText({texts.refusal, texts.what, ": not a regular file"}));
    file.text.NeedMore(static_cast<unsigned>(st.st_size < limit ? st.st_size + 1 : limit + 1));
    char buffer[4096];
    for (;;) {
        ssize_t const n = retryInterrupted([&] { return ::read(fd.fd(), buffer, sizeof buffer); });
        if (n < 0) readFailed(texts, errno);
        if (n == 0) break;
        int const room = limit - file.text.length;
        if (n > room) {
            file.text.append(StringDsc(buffer, room));
            file.truncated = true;
            break;
        }
        file.text.append(StringDsc(buffer, static_cast<int>(n)));
    }
    return file;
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
