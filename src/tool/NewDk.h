// NewDk: the command that makes a DKIM key pair and its zone-file entry.
#ifndef TVLO_TOOL_NEWDK_H
#define TVLO_TOOL_NEWDK_H

class ArgList;

// newdk selector domain bits: writes selector.domain.pem and .dns, never
// replacing a file, and reports both names on the context's OutputStream.
void cmdNewDk(void* context, ArgList& args);

// A termination signal: removes the files the run has made and not yet
// kept, then ends the process by the same signal (its action must have been
// reset to the default on entry).
extern "C" void removeMadeFilesAndDie(int signal);

#endif
