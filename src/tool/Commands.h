// Commands: the tool's command and parameter tables and its help.
#ifndef TVLO_TOOL_COMMANDS_H
#define TVLO_TOOL_COMMANDS_H

#include "util/CmdlineParser.h"

class OutputStream;

// The commands in alphabetical order, each with its handler and parameters.
extern CmdlineParser::CmdEntry const gCmdTable[];

// The status of a command line that does not parse, by its command word:
// ExitUsage for checkdk (its scripts tell a bad command line from a missing
// record), ExitFailure for the other commands and for a word that selects
// none or several.
//   "check" -> ExitUsage;  "newdk", "new", "" -> ExitFailure
int usageErrorStatus(char const* commandWord);

// The banner, the usage line and the table of commands, hidden rows left out.
void printHelp(OutputStream& out);

#endif
