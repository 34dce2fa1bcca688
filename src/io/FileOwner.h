// FileOwner: the user and group that USER[:GROUP] names, to be given to new files.
#ifndef TVLO_IO_FILEOWNER_H
#define TVLO_IO_FILEOWNER_H

#include <cstdint>

#include "lang/String.h"

// A user id and a group id (-1: the group the system gives the file) as
// SecurityAttr takes them, found in the system's user and group databases
// (getpwnam_r, getgrnam_r, so /etc/passwd, NSS and the like). A value type.
struct FileOwner {
    int64_t uid = -1;
    int64_t gid = -1;

    bool hasGroup() const { return gid != -1; }

    // The user and, after the first colon, the group: each a name, or a
    // decimal id where no user or group has that name (as chown takes them).
    //   "opendkim" -> opendkim's uid, gid -1;  "opendkim:mail";  "110:118"
    // Throws IllegalArgumentException "Unknown user \"x\"" or "Unknown group
    // \"x\"" (an empty name is unknown too), and IOException "Error looking up
    // user \"x\"" or "... group ..." with the errno when a database fails.
    static FileOwner parse(StringDsc const& text);
};

#endif
