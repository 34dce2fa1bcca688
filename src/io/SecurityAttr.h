// SecurityAttr: owner and permission bits for files and directories that get created.
#ifndef TVLO_IO_SECURITYATTR_H
#define TVLO_IO_SECURITYATTR_H

#include <cstdint>

#include "lang/Object.h"

// What a new file or directory is given: an owner user and group (-1 for
// either leaves it as the system sets it) and the permission bits passed to
// mkdir or open (the process umask applies). Immutable; operations take it as
// Ptr<SecurityAttr const>, where null means directories 0700, files 0600 and
// ownership left alone.
class SecurityAttr : public Object {
public:
    SecurityAttr(int64_t uid, int64_t gid, uint32_t mode) : _uid(uid), _gid(gid), _mode(mode) {}

    int64_t getUid() const { return _uid; }
    int64_t getGid() const { return _gid; }
    uint32_t getMode() const { return _mode; }

    // Whether the owner asked for differs from what a file created now by this
    // process gets: an id other than -1 and other than the effective one.
    bool asksForOtherOwner() const;

private:
    int64_t _uid;
    int64_t _gid;
    uint32_t _mode;
};

#endif
