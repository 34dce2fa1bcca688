// FileOwner: user and group names looked up in the system's databases.
#include "io/FileOwner.h"

#include <cerrno>
#include <grp.h>
#include <pwd.h>
#include <sys/types.h>
#include <vector>

#include "io/SystemError.h"
#include "lang/CharClass.h"
#include "lang/Exception.h"

namespace {

// The decimal id in `text`, or -1 when it is none: digits only, below the
// (uid_t)-1 that chown reads as "unchanged".
int64_t decimalId(StringDsc const& text) {
    if (text.length == 0 || text.length > 10) return -1;
    int64_t id = 0;
    for (int i = 0; i < text.length; ++i) {
        if (!CharClass::isDigit(text.pointer[i])) return -1;
        id = id * 10 + (text.pointer[i] - '0');
    }
    return id < static_cast<int64_t>(static_cast<uid_t>(-1)) ? id : -1;
}

// Calls `lookUp(name, buffer, size)` (a getpwnam_r or getgrnam_r) with a
// buffer that grows while it is too small: the id it found, or -1 for none.
template <class LookUp> int64_t lookUpId(String const& name, char const* kind, LookUp lookUp) {
    std::vector<char> buffer(1024);
    for (;;) {
        int64_t id = -1;
        int const rc = lookUp(name.pointer, buffer.data(), buffer.size(), id);
        if (rc == ERANGE && buffer.size() < (1u << 20)) {
            buffer.resize(buffer.size() * 2);
            continue;
        }
        // ENOENT, ESRCH, EBADF and EPERM are how some sources say "no such name".
        if (rc == 0 || rc == ENOENT || rc == ESRCH || rc == EBADF || rc == EPERM) return id;
        throwIOError(ioText({"Error looking up ", kind, " \"", name, "\""}), rc);
    }
}

int64_t userId(String const& name) {
    return lookUpId(name, "user", [](char const* text, char* buffer, size_t size, int64_t& id) {
        struct passwd entry;
        struct passwd* found = nullptr;
        int const rc = getpwnam_r(text, &entry, buffer, size, &found);
        if (found != nullptr) id = found->pw_uid;
        return rc;
    });
}

int64_t groupId(String const& name) {
    return lookUpId(name, "group", [](char const* text, char* buffer, size_t size, int64_t& id) {
        struct group entry;
        struct group* found = nullptr;
        int const rc = getgrnam_r(text, &entry, buffer, size, &found);
        if (found != nullptr) id = found->gr_gid;
        return rc;
    });
}

// The id of the name, else of the number it is; IllegalArgumentException
// "Unknown <kind> \"name\"" for neither.
template <class ById> int64_t idOf(StringDsc const& text, char const* kind, ById byName) {
    String const name(text);
    int64_t id = name.length > 0 ? byName(name) : -1;
    if (id == -1) id = decimalId(text);
    if (id == -1) throw IllegalArgumentException(ioText({"Unknown ", kind, " \"", text, "\""}));
    return id;
}

} // namespace

FileOwner FileOwner::parse(StringDsc const& text) {
    int colon = 0;
    while (colon < text.length && text.pointer[colon] != ':')
        ++colon;
    FileOwner owner;
    owner.uid = idOf(StringDsc(text.pointer, colon), "user", userId);
    if (colon < text.length)
        owner.gid = idOf(StringDsc(text.pointer + colon + 1, text.length - colon - 1), "group", groupId);
    return owner;
}
