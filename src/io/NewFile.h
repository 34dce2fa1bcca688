// NewFile: a file that appears under its name only complete, and never in place of another.
#ifndef TVLO_IO_NEWFILE_H
#define TVLO_IO_NEWFILE_H

#include <initializer_list>

#include "io/FileHandle.h"
#include "io/FileInfo.h"
#include "lang/String.h"

// One new file with a lifecycle: create(), write() and sync() through its
// own descriptor, then link() and commit() to give it its name, or discard().
// It is made unnamed in the target's directory, or where the file system
// cannot, exclusively under a hidden temporary name beside the target, 0600
// either way; its name is given by linking the open file, never replacing
// anything, so a name never shows a partial file nor one of another user.
// From creation to keep(), a termination signal removes what it named (see
// SignalCleanup), as do discard() and the destructor. Not copyable; one
// thread at a time.
class NewFile {
public:
    // How create() makes the file: UnderTemporaryName skips the unnamed file,
    // for a file system known to refuse it (and for tests of that path).
    enum Making { UnnamedWherePossible, UnderTemporaryName };

    explicit NewFile(String const& path, Making making = UnnamedWherePossible) : _path(path), _making(making) {}
    // discard() unless kept; a failure to remove is ignored here.
    ~NewFile();
    NewFile(NewFile const&) = delete;
    NewFile& operator=(NewFile const&) = delete;

    String const& getPath() const { return _path; }
    // Whether anything, a dangling link included, has the file's name.
    bool nameTaken() const;
    // Makes the file; with `attr`, with its mode bits (the umask applies)
    // and given its owner through the descriptor, before the file has its
    // name. Throws what creating it under its own name throws
    // (FileNotFoundException "Error opening <path>: file not found",
    // IOException "Error opening <path>" with the errno), IOException "Error
    // setting ownership of ..." as FileHandle::openUnnamed does (under a
    // temporary name, "Error opening <path>" with the errno), and
    // IllegalStateException "File already open" when it was made before.
    void create(Ptr<SecurityAttr const> const& attr = nullptr);
    // All of `text` at the current position. Throws IOException with the
    // errno (IOException "IOException, status = EFBIG" for the size limit).
    void write(StringDsc const& text);
    // The file's data on the device. Throws IOException with the errno.
    void sync();
    // Gives the file its name: false, with nothing changed, when the name is
    // taken. Throws IOException as FileHandle::link does.
    bool link();
    // After link(): syncs the directory, checks that the name still refers
    // to the file and closes it. Throws IOException "<path> is no longer the
    // file that was created", or the directory sync's or close's error.
    void commit() { commitAll({this}); }
    // commit() of several files that become one result, each directory
    // synced once for the files beside each other in the list that share it.
    static void commitAll(std::initializer_list<NewFile*> files);
    // The committed file is the result: discard(), the destructor and the
    // signal handler leave it alone from now on.
    void keep();
    // Removes each name of the file that still refers to it (the final name
    // first), closes it and forgets it; nothing for a kept file or one never
    // made. Throws IOException "Error deleting file <path>".
    void discard();

private:
    // Makes the file under a new hidden name beside the target.
    void createUnderTemporaryName(Ptr<SecurityAttr const> const& attr);
    // Removes the hidden name, once the file has its own or is discarded.
    void removeTemporaryName();

    String _path;
    Making _making;
    // The hidden name while the file has one, else empty.
    String _temporary;
    FileHandle _handle;
    FileInfo _made;
    bool _created = false;
    bool _linked = false;
    bool _kept = false;
    int _temporarySlot = -1;
    int _slot = -1;
};

#endif
