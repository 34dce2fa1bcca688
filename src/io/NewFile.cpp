// NewFile: creation, naming, commit and discard of a new file.
#include "io/NewFile.h"

#include <cerrno>
#include <ctime>
#include <exception>
#include <sys/random.h>
#include <sys/stat.h>
#include <unistd.h>

#include "io/File.h"
#include "io/SignalCleanup.h"
#include "io/SystemError.h"
#include "lang/Exception.h"
#include "lib/IOException.h"

namespace {

// Attempts at a free temporary name before the last failure is reported.
constexpr int TemporaryNameAttempts = 64;

// The directory part of `path`, empty for the working directory:
// "a/b.pem" -> "a/";  "b.pem" -> "".
StringDsc directoryOf(String const& path) {
    int slash = path.length - 1;
    while (slash >= 0 && path.pointer[slash] != '/')
        --slash;
    return StringDsc(path.pointer, slash + 1);
}

// A hidden name beside `path` with six random characters:
// "a/s1.a.b.pem" -> "a/.s1.a.b.pem.x3Fq9Z".
String temporaryNameFor(String const& path) {
    static char const letters[] = "abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789";
    unsigned char bytes[6] = {};
    if (getrandom(bytes, sizeof bytes, 0) != static_cast<ssize_t>(sizeof bytes)) {
        // No entropy yet: the exclusive creation keeps a guessed name safe.
        unsigned long seed =
            static_cast<unsigned long>(getpid()) * 2654435761u + static_cast<unsigned long>(time(nullptr));
        for (unsigned char& b : bytes) {
            seed = seed * 6364136223846793005u + 1442695040888963407u;
            b = static_cast<unsigned char>(seed >> 56);
        }
    }
    StringDsc const directory = directoryOf(path);
    String name(directory);
    name.append('.');
    name.append(StringDsc(path.pointer + directory.length, path.length - directory.length));
    name.append('.');
    for (unsigned char b : bytes)
        name.append(letters[b % (sizeof letters - 1)]);
    return name;
}

} // namespace

NewFile::~NewFile() {
    try {
        discard();
    } catch (std::exception const&) {
        // Nothing can be reported from here; the caller that wants to know
        // discards first.
    }
}

bool NewFile::nameTaken() const {
    struct stat st;
    return retryInterrupted([&] { return ::lstat(_path.pointer, &st); }) == 0;
}

void NewFile::create(Ptr<SecurityAttr const> const& attr) {
    if (_created) throw IllegalStateException("File already open");
    if (_making == UnderTemporaryName || !_handle.openUnnamed(_path, attr)) return createUnderTemporaryName(attr);
    _created = true;
    _made = _handle.getFileInfo();
}

void NewFile::createUnderTemporaryName(Ptr<SecurityAttr const> const& attr) {
    for (int attempt = 1;; ++attempt) {
        String name = temporaryNameFor(_path);
        // The file and its registration are one step for the signal handler.
        SignalCleanup::Block block;
        bool made;
        try {
            made = File::New(name)->createNewFile(_handle, attr);
        } catch (IOException const& e) {
            // The same words as for the target itself.
            throwIOError(ioText({"Error opening ", _path}), e.getStatus().getCode(), ": file not found");
        }
        if (made) {
            _made = _handle.getFileInfo();
            _temporary = name;
            _created = true;
            _temporarySlot = SignalCleanup::add(_temporary.pointer, _made);
            return;
        }
        if (attempt == TemporaryNameAttempts) throwIOError(ioText({"Error opening ", _path}), EEXIST);
    }
}

void NewFile::removeTemporaryName() {
    if (_temporary.length == 0) return;
    File::New(_temporary)->deleteIfRefersTo(_made);
    SignalCleanup::forget(_temporarySlot);
    _temporarySlot = -1;
    _temporary = String();
}

void NewFile::write(StringDsc const& text) { _handle.write(text); }

void NewFile::sync() { _handle.sync(); }

bool NewFile::link() {
    {
        // The name and its registration are one step for the signal handler.
        SignalCleanup::Block block;
        if (!_handle.link(_path)) return false;
        _linked = true;
        _slot = SignalCleanup::add(_path.pointer, _made);
    }
    removeTemporaryName();
    return true;
}

void NewFile::commitAll(std::initializer_list<NewFile*> files) {
    NewFile const* previous = nullptr;
    for (NewFile* file : files) {
        if (!file->_linked) throw IllegalStateException(ioText({file->_path, " is committed before it has its name"}));
        if (previous == nullptr || !directoryOf(previous->_path).equals(directoryOf(file->_path)))
            FileHandle::syncParentDirectory(file->_path);
        previous = file;
    }
    for (NewFile* file : files) {
        if (!File::New(file->_path)->refersTo(file->_made))
            throw IOException(ioText({file->_path, " is no longer the file that was created"}));
        file->_handle.close();
    }
}

void NewFile::keep() {
    if (!_linked) throw IllegalStateException(ioText({_path, " is kept before it has its name"}));
    SignalCleanup::forget(_slot);
    _slot = -1;
    _kept = true;
}

void NewFile::discard() {
    if (_kept || !_created) return;
    if (_linked) File::New(_path)->deleteIfRefersTo(_made);
    SignalCleanup::forget(_slot);
    _slot = -1;
    _linked = false;
    removeTemporaryName();
    _created = false;
    // A file closed before is closed; the error of a close now tells nothing
    // about a file that is gone.
    if (_handle.isOpen()) {
        try {
            _handle.close();
        } catch (IOException const&) {
        }
    }
}
