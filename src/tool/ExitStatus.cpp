// ExitStatus: which commands report script statuses for a refused command line.
#include "tool/ExitStatus.h"

#include "tool/Commands.h"
#include "tool/Tlsa.h"

int commandLineErrorStatus(int argc, char** argv) {
    if (argc < 2) return 1;
    CmdlineParser::CmdEntry const* chosen = nullptr;
    for (CmdlineParser::CmdEntry const* row = gCmdTable; row->name != nullptr; ++row) {
        if (!row->matches(argv[1])) continue;
        // An ambiguous word selects no command.
        if (chosen != nullptr) return 1;
        chosen = row;
    }
    if (chosen != nullptr && chosen->handler == cmdTlsa) return ExitBadInput;
    return 1;
}
