// NewDk: the key pair, its two files and their clean-up on a signal.
#include "tool/NewDk.h"

#include <atomic>
#include <csignal>
#include <sys/stat.h>
#include <unistd.h>

#include "crypto/OpenSSL.h"
#include "crypto/PrivateKey.h"
#include "io/BufferedFile.h"
#include "io/File.h"
#include "io/FileHandle.h"
#include "io/FileInfo.h"
#include "io/OutputStream.h"
#include "lang/Exception.h"
#include "lang/MemoryHeap.h"
#include "lang/StringObject.h"
#include "lib/IOException.h"
#include "tool/DkimPublishing.h"
#include "tool/ErrorLines.h"
#include "tool/Names.h"
#include "util/ArgList.h"

namespace {

// Files this run has made, for the signal handler: it removes each one that
// still names the file recorded beside it. Filled before a file can get its
// name and emptied before the names are freed.
struct MadeFile {
    char const* path;
    dev_t device;
    ino_t inode;
};
MadeFile gMadeFiles[2];
volatile sig_atomic_t gMadeFileCount = 0;

void rememberMadeFile(CString const& path, FileInfo const& info) {
    int const index = gMadeFileCount;
    gMadeFiles[index] = {path.pointer, info.st_dev, info.st_ino};
    std::atomic_signal_fence(std::memory_order_seq_cst);
    gMadeFileCount = index + 1;
}

} // namespace

extern "C" void removeMadeFilesAndDie(int signal) {
    for (int i = 0; i < gMadeFileCount; ++i) {
        struct stat st;
        if (::lstat(gMadeFiles[i].path, &st) == 0 && st.st_dev == gMadeFiles[i].device &&
            st.st_ino == gMadeFiles[i].inode)
            ::unlink(gMadeFiles[i].path);
    }
    ::raise(signal);
}

namespace {

// One output file of newdk. It is made unnamed in its directory (or, where
// the file system has no unnamed files, exclusively under its name), written
// and synced through its own descriptor, and named only when complete, so
// that its name never shows a partial file nor one that another user put
// there.
class OutputFile {
public:
    explicit OutputFile(String const& path) : _file(File::New(path)), _path(path), _named(false) {}

    String const& path() const { return _path; }
    // lstat: a name taken by anything, a dangling link included.
    bool nameTaken() const {
        struct stat st;
        return ::lstat(_path.pointer, &st) == 0;
    }
    // False when the file can only be made under its name and that exists.
    bool create() {
        if (!_handle.openUnnamed(_path, nullptr)) {
            if (!_file->createNewFile(_handle, nullptr)) return false;
            _named = true;
        }
        _made = _handle.getFileInfo();
        rememberMadeFile(_path, _made);
        return true;
    }
    void write(StringDsc const& text) {
        BufferedFile out;
        out.swapHandle(_handle);
        try {
            out.write(text);
            out.sync();
        } catch (...) {
            out.discardUnflushedData();
            out.swapHandle(_handle);
            throw;
        }
        out.swapHandle(_handle);
    }
    // False when the name was taken meanwhile.
    bool name() {
        if (!_named) _named = _handle.link(_path);
        return _named;
    }
    // After naming: the name must still refer to this file.
    void finish() {
        if (!_file->refersTo(_made)) throw IOException(concat(_path, " is no longer the file that was created"));
        _handle.close();
    }
    // Removes the name while it refers to this file.
    void remove() const {
        if (_named) _file->deleteIfRefersTo(_made);
    }

private:
    Ptr<File> _file;
    String _path;
    FileHandle _handle;
    FileInfo _made;
    bool _named;
};

// The two files of newdk; forgets them for the signal handler when done.
struct KeyFiles {
    OutputFile pem;
    OutputFile dns;
    explicit KeyFiles(String const& base) : pem(concat(base, ".pem")), dns(concat(base, ".dns")) {}
    ~KeyFiles() { keep(); }
    // The files are the run's result now: a signal no longer removes them.
    void keep() { gMadeFileCount = 0; }
    void removeBoth() const {
        pem.remove();
        dns.remove();
    }
};

[[noreturn]] void throwExists(OutputFile const& file) {
    throw CommandException(concat("Error saving keys: file ", file.path(), " already exists"));
}

// Runs `step`; if it throws, removes both files first.
template <class Step> void removingOnFailure(KeyFiles const& files, Step step) {
    try {
        step();
    } catch (...) {
        files.removeBoth();
        throw;
    }
}

Ptr<PrivateKey> makeKey(StringDsc const& bitsText) {
    int const bits = keyBits(bitsText, "Error creating key: ");
    Ptr<PrivateKey> key;
    try {
        key = PrivateKey::newRsa(bits);
    } catch (SSLException const& e) {
        throw CommandException(concat("Error creating key: ", e.getMessage()));
    }
    String const warning = weakKeyWarning(bits);
    if (warning.length > 0) writeErrorLine(warning.pointer);
    return key;
}

// Makes both files unnamed; the existence checks and their texts come first,
// in the order .pem, .dns.
void createFiles(KeyFiles& files) {
    if (files.pem.nameTaken()) throwExists(files.pem);
    if (files.dns.nameTaken()) throwExists(files.dns);
    if (!files.pem.create()) throwExists(files.pem);
    bool created = false;
    removingOnFailure(files, [&] { created = files.dns.create(); });
    if (!created) {
        files.removeBoth();
        throwExists(files.dns);
    }
}

// Names both files; a name taken meanwhile reads as one that existed before.
void nameFiles(KeyFiles& files) {
    bool named = false;
    removingOnFailure(files, [&] { named = files.pem.name(); });
    if (!named) {
        files.removeBoth();
        throwExists(files.pem);
    }
    removingOnFailure(files, [&] { named = files.dns.name(); });
    if (!named) {
        files.removeBoth();
        throwExists(files.dns);
    }
}

// Runs `step`; if it throws, removes both files, and an IOException becomes
// "Error saving files: " + its message. A failed removal is reported instead.
template <class Step> void savingStep(KeyFiles const& files, Step step) {
    try {
        step();
    } catch (IOException const& e) {
        files.removeBoth();
        throw CommandException(concat("Error saving files: ", e.getMessage()));
    } catch (...) {
        files.removeBoth();
        throw;
    }
}

} // namespace

void cmdNewDk(void* context, ArgList& args) {
    OutputStream& out = *static_cast<OutputStream*>(context);
    Ptr<StringObject> selector = args.findValue("selector");
    Ptr<StringObject> domain = args.findValue("domain");
    checkNames(*selector, *domain);
    // The key comes first: no file is touched when it cannot be made.
    Ptr<PrivateKey> key = makeKey(*args.findValue("bits"));

    String const base = concat(*selector, ".", *domain);
    KeyFiles files(base);
    createFiles(files);
    savingStep(files, [&] {
        String pem = key->writePem("");
        WipeOnExit wipe(pem);
        files.pem.write(pem);
        files.dns.write(dnsRecord(*selector, key->getPublicKeyPem()));
    });
    nameFiles(files);
    savingStep(files, [&] {
        FileHandle::syncDirectory(files.pem.path());
        files.pem.finish();
        files.dns.finish();
    });

    // The report belongs to the run: when it cannot be written, the run has
    // failed and leaves nothing behind either.
    removingOnFailure(files, [&] {
        out.write(concat("Private key saved to      ", files.pem.path(), "\n"));
        out.write(concat("DNS (BIND) entry saved to ", files.dns.path(), "\n"));
        out.flush();
    });
    files.keep();
}
