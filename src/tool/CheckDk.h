// CheckDk: the command that checks a published DKIM record against a key file.
#ifndef TVLO_TOOL_CHECKDK_H
#define TVLO_TOOL_CHECKDK_H

class ArgList;

// checkdk [--server=address[:port]] [--resolver=address[:port]]
// [--trust-anchor=FILE] [--key=FILE] selector domain: checks that every
// server asked publishes exactly one DKIM record at
// selector._domainkey.domain holding the key of the key file (default
// selector.domain.pem). A match is one line on the context's OutputStream
// (warnings on standard error); otherwise one line per failure on standard
// error, the last one thrown as ExitStatusException with the status of the
// worst (ExitStatus.h), and the record to publish on the stream first.
void cmdCheckDk(void* context, ArgList& args);

#endif
