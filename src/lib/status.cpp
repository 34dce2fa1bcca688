// Status names and messages, and FormatStatus.
#include "lib/status.h"

#include <cstring>

#include "lang/AssertionError.h"
#include "lang/String.h"

namespace {

// Names of the Linux errno values 1 to 124; 41 and 58 are unused.
char const* const gErrnoNames[] = {
    "StatusOk",   "EPERM",         "ENOENT",          "ESRCH",           "EINTR",        "EIO",          "ENXIO",
    "E2BIG",      "ENOEXEC",       "EBADF",           "ECHILD",          "EAGAIN",       "ENOMEM",       "EACCES",
    "EFAULT",     "ENOTBLK",       "EBUSY",           "EEXIST",          "EXDEV",        "ENODEV",       "ENOTDIR",
    "EISDIR",     "EINVAL",        "ENFILE",          "EMFILE",          "ENOTTY",       "ETXTBSY",      "EFBIG",
    "ENOSPC",     "ESPIPE",        "EROFS",           "EMLINK",          "EPIPE",        "EDOM",         "ERANGE",
    "EDEADLK",    "ENAMETOOLONG",  "ENOLCK",          "ENOSYS",          "ENOTEMPTY",    "ELOOP",        nullptr,
    "ENOMSG",     "EIDRM",         "ECHRNG",          "EL2NSYNC",        "EL3HLT",       "EL3RST",       "ELNRNG",
    "EUNATCH",    "ENOCSI",        "EL2HLT",          "EBADE",           "EBADR",        "EXFULL",       "ENOANO",
    "EBADRQC",    "EBADSLT",       nullptr,           "EBFONT",          "ENOSTR",       "ENODATA",      "ETIME",
    "ENOSR",      "ENONET",        "ENOPKG",          "EREMOTE",         "ENOLINK",      "EADV",         "ESRMNT",
    "ECOMM",      "EPROTO",        "EMULTIHOP",       "EDOTDOT",         "EBADMSG",      "EOVERFLOW",    "ENOTUNIQ",
    "EBADFD",     "EREMCHG",       "ELIBACC",         "ELIBBAD",         "ELIBSCN",      "ELIBMAX",      "ELIBEXEC",
    "EILSEQ",     "ERESTART",      "ESTRPIPE",        "EUSERS",          "ENOTSOCK",     "EDESTADDRREQ", "EMSGSIZE",
    "EPROTOTYPE", "ENOPROTOOPT",   "EPROTONOSUPPORT", "ESOCKTNOSUPPORT", "EOPNOTSUPP",   "EPFNOSUPPORT", "EAFNOSUPPORT",
    "EADDRINUSE", "EADDRNOTAVAIL", "ENETDOWN",        "ENETUNREACH",     "ENETRESET",    "ECONNABORTED", "ECONNRESET",
    "ENOBUFS",    "EISCONN",       "ENOTCONN",        "ESHUTDOWN",       "ETOOMANYREFS", "ETIMEDOUT",    "ECONNREFUSED",
    "EHOSTDOWN",  "EHOSTUNREACH",  "EALREADY",        "EINPROGRESS",     "ESTALE",       "EUCLEAN",      "ENOTNAM",
    "ENAVAIL",    "EISNAM",        "EREMOTEIO",       "EDQUOT",          "ENOMEDIUM",    "EMEDIUMTYPE",
};
// nameOf uses the code as the index, so each name must stand at its own errno value. A dropped or
// doubled entry would shift the names after it, and this check stops the build when the count is
// off. The nullptr entries count too: they keep "ENOMSG" at 42 and "EBFONT" at 59.
static_assert(sizeof gErrnoNames / sizeof gErrnoNames[0] == 125, "errno names 0 to 124");

// One row for a code that strerror does not know. Both texts are string literals, so pointers to
// them stay valid for the whole process.
struct OwnCode {
    int32_t code;
    char const* name;
    char const* message;
};

// Searched by code instead of indexed, since the codes have gaps: 1010014 is followed by 1020000.
// A constant added to status.h needs a row here, or it prints as a hex number with whatever
// strerror says.
OwnCode const gOwnCodes[] = {
    {StatusNoStatusCode, "StatusNoStatusCode", "No status code"},
    {StatusLineTooLong, "StatusLineTooLong", "Line too long"},
    {StatusBinRecordsSkipped, "StatusBinRecordsSkipped", "Record(s) skipped due to unknown field"},
    {StatusFileAlreadyOpen, "StatusFileAlreadyOpen", "File already opened"},
    {StatusEndOfFile, "StatusEndOfFile", "End of file reached"},
    {StatusDnsPacketTooShort, "StatusDnsPacketTooShort", "Truncated DNS packet"},
    {StatusDnsPacketMalformed, "StatusDnsPacketMalformed", "Malformed DNS packet"},
    {StatusDnsLabelTooLong, "StatusDnsLabelTooLong", "DNS label too long"},
    {StatusDnsNameTooManyJumps, "StatusDnsNameTooManyJumps", "Too many jumps in domain name"},
    {StatusDnsNameError, "StatusDnsNameError", "No such domain name"},
    {StatusDnsNoInformation, "StatusDnsNoInformation", "No such records exist"},
    {StatusDnsLoopDetected, "StatusDnsLoopDetected", "Mail routing loop detected"},
    {StatusDnsNoNameServers, "StatusDnsNoNameServers", "No name servers configured"},
    {StatusDnsQueryFailed, "StatusDnsQueryFailed", "Name resolution failed"},
    {StatusDnsQueryPending, "StatusDnsQueryPending", "Query pending"},
    {StatusAcctUnknownFormat, "StatusAcctUnknownFormat", "Unrecognized accounting format"},
};

// The result points into the static table, so the caller never frees it. Null for 0 and the errno
// values, which have no row.
OwnCode const* findOwnCode(int32_t code) {
    for (OwnCode const& own : gOwnCodes)
        if (own.code == code) return &own;
    return nullptr;
}

// Null makes FormatStatus print the number instead. That happens for 41, 58, negative codes and
// numbers in neither table.
char const* nameOf(int32_t code) {
    // The lower bound keeps a negative code from indexing before the table; 125 has to change
    // together with the table's size.
    if (code >= 0 && code < 125) return gErrnoNames[code];
    OwnCode const* own = findOwnCode(code);
    return own ? own->name : nullptr;
}

} // namespace

String Status::toString() const {
    String text;
    FormatStatus(text, *this, FormatStatusName);
    return text;
}

// Only appends, so text already in `s` stays in front, and flags with neither bit set add nothing.
void FormatStatus(String& s, Status const& status, unsigned int flags) {
    int32_t code = status.getCode();
    if (flags & FormatStatusName) {
        char const* name = nameOf(code);
        if (name) {
            s.append(name);
        } else {
            // The cast shows a negative code as its 32-bit pattern: 41 gives "0x00000029", -1
            // gives "0xFFFFFFFF".
            s.append("0x");
            s.appendZeroPaddedHex32(static_cast<unsigned>(code));
        }
        if (flags & FormatStatusMessage) s.append(", ");
    }
    if (flags & FormatStatusMessage) {
        OwnCode const* own = findOwnCode(code);
        // The own table is asked before strerror, which knows only the C library's numbers. Zero
        // gets its own wording, so it does not depend on the C library's text for success.
        char const* message = code == 0 ? "no error" : own ? own->message : strerror(code);
        s.append(message ? message : "?");
    }
    // Checks that a NUL still follows the last character, so the text can be handed on as a C
    // string.
    TVLO_ASSERT(s[s.length] == '\0');
}
