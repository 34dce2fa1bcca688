// BuildInfo: the build identification, filled in before main.
#include "lib/BuildInfo.h"

#include <cstring>

#ifndef TVLO_BUILD_REVISION
#define TVLO_BUILD_REVISION "0"
#endif
#ifndef TVLO_BUILD_BRANCH
#define TVLO_BUILD_BRANCH "unknown"
#endif

namespace {

char gBuildDateText[20];

} // namespace

StringDsc BuildInfo::_svnRevision;
StringDsc BuildInfo::_svnBranch;
StringDsc BuildInfo::_buildDate;

namespace {

// Defined after the three texts so that it runs after their constructors.
struct BuildInfoInitializer {
    BuildInfoInitializer() {
        BuildInfo::_svnRevision = StringDsc(TVLO_BUILD_REVISION);
        BuildInfo::_svnBranch = StringDsc(TVLO_BUILD_BRANCH);
        BuildInfo::formatBuildDate(__DATE__, __TIME__, gBuildDateText);
        BuildInfo::_buildDate = StringDsc(gBuildDateText);
    }
} gBuildInfoInitializer;

} // namespace

void BuildInfo::formatBuildDate(char const* date, char const* time, char (&out)[20]) {
    // date is "Mmm dd yyyy" with the day padded by a space, time "hh:mm:ss".
    static char const months[] = "JanFebMarAprMayJunJulAugSepOctNovDec";
    int month = 0;
    for (int m = 0; m < 12; m++) {
        if (strncmp(months + 3 * m, date, 3) == 0) {
            month = m + 1;
            break;
        }
    }
    memcpy(out, date + 7, 4);
    out[4] = '-';
    out[5] = static_cast<char>('0' + month / 10);
    out[6] = static_cast<char>('0' + month % 10);
    out[7] = '-';
    out[8] = date[4] == ' ' ? '0' : date[4];
    out[9] = date[5];
    out[10] = ' ';
    memcpy(out + 11, time, 8);
    out[19] = '\0';
}
