// BuildInfo: the revision, branch and time of the build.
#ifndef TVLO_LIB_BUILDINFO_H
#define TVLO_LIB_BUILDINFO_H

#include "lang/String.h"

// Three constant texts set by a static initialiser before main runs; they
// view static storage and stay valid for the whole process. Read-only after
// start-up, so any thread may read them.
class BuildInfo {
public:
    BuildInfo() = delete;

    // Decimal revision number of the sources: "1234"; "0" when it was unknown.
    static StringDsc _svnRevision;
    // Branch or tag of the sources: "main"; "unknown" when it was unknown.
    static StringDsc _svnBranch;
    // When this library was compiled: "2024-01-05 07:08:09".
    static StringDsc _buildDate;

    // Turns the compiler's date and time texts into "YYYY-MM-DD hh:mm:ss" and
    // a NUL in `out`: ("Jan  5 2024", "07:08:09") -> "2024-01-05 07:08:09".
    // An unknown month name gives the month "00".
    static void formatBuildDate(char const* date, char const* time, char (&out)[20]);
};

#endif
