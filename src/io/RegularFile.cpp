// RegularFile: the non-blocking, bounded read of a regular file's text.
#include "io/RegularFile.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "io/SystemError.h"
#include "lib/IOException.h"

namespace {

// Owns one descriptor; closes it on every way out.
class Descriptor {
public:
    explicit Descriptor(int fd) : _fd(fd) {}
    ~Descriptor() {
        if (_fd >= 0) ::close(_fd);
    }
    Descriptor(Descriptor const&) = delete;
    Descriptor& operator=(Descriptor const&) = delete;
    int get() const { return _fd; }

private:
    int _fd;
};

} // namespace

bool readRegularFile(CString const& path, int maxBytes, String& text) {
    Descriptor fd(retryInterrupted([&] { return ::open(path.pointer, O_RDONLY | O_NONBLOCK | O_CLOEXEC | O_NOCTTY); }));
    if (fd.get() < 0) throwIOError(ioText({"Error opening ", path}), errno, ": file not found");
    struct stat st;
    if (::fstat(fd.get(), &st) != 0) throwIOError(ioText({"Error opening ", path}), errno);
    if (!S_ISREG(st.st_mode)) throw IOException(ioText({"Error opening ", path, ": not a regular file"}));
    text.SetLength(0);
    text.NeedMore(static_cast<unsigned>(maxBytes) + 1);
    while (text.length <= maxBytes) {
        ssize_t const n = retryInterrupted([&] {
            return ::read(fd.get(), text.wpointer() + text.length, static_cast<size_t>(maxBytes + 1 - text.length));
        });
        if (n < 0) throwIOError(ioText({"Error reading ", path}), errno);
        if (n == 0) return true;
        text.SetLength(text.length + static_cast<int>(n));
    }
    return false;
}
