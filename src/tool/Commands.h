// Commands: the tool's command and parameter tables and its help.
#ifndef TVLO_TOOL_COMMANDS_H
#define TVLO_TOOL_COMMANDS_H

#include "util/CmdlineParser.h"

class OutputStream;

// The commands in alphabetical order, each with its handler and parameters.
extern CmdlineParser::CmdEntry const gCmdTable[];

// The banner, the usage line and the table of commands, hidden rows left out.
void printHelp(OutputStream& out);

#endif
