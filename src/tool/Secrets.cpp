// Secrets: the process made non-dumpable.
#include "tool/Secrets.h"

#include <sys/prctl.h>

void keepSecretsOutOfDumps() {
    // Cannot fail with these arguments.
    (void)::prctl(PR_SET_DUMPABLE, 0, 0, 0, 0);
}
