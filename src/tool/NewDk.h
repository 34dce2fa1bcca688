// NewDk: the command that makes a DKIM key pair and its zone-file entry.
#ifndef TVLO_TOOL_NEWDK_H
#define TVLO_TOOL_NEWDK_H

class ArgList;

// newdk selector domain bits: writes selector.domain.pem and .dns, never
// replacing a file, and reports both names on the context's OutputStream.
void cmdNewDk(void* context, ArgList& args);

#endif
