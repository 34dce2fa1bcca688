// Commands: the tool's command and parameter tables and its help.
#ifndef TVLO_TOOL_COMMANDS_H
#define TVLO_TOOL_COMMANDS_H

#include "util/CmdlineParser.h"

class OutputStream;

// The commands with their handlers and parameters: alphabetical, but for
// newcert and newdk last, whose two lines end the help.
extern CmdlineParser::CmdEntry const gCmdTable[];

// The status of a command line that does not parse, by its command word:
// ExitUsage for checkdk, record, tlsa and checktlsa (their scripts tell a
// bad command line from a missing record or a failed write), ExitFailure for
// the other commands and for a word that selects none or several.
//   "checkd", "rec", "tl" -> ExitUsage;  "newdk", "new", "" -> ExitFailure
int usageErrorStatus(char const* commandWord);

// The banner, the usage line and the table of commands, hidden rows left out.
void printHelp(OutputStream& out);

#endif
