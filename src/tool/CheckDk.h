// CheckDk: the command that checks a published DKIM record against a key file.
#ifndef TVLO_TOOL_CHECKDK_H
#define TVLO_TOOL_CHECKDK_H

#include "lang/Ptr.h"
#include "lang/StringObject.h"
#include "net/DnsServer.h"
#include "tool/DkimVerdict.h"

class ArgList;

// What one check asks: the selector and the domain, and the options, each
// null when not given.
struct CheckDkRequest {
    Ptr<StringObject> selector;
    Ptr<StringObject> domain;
    Ptr<StringObject> server;
    Ptr<StringObject> resolver;
    Ptr<StringObject> trustAnchor;
    // The key file; null: selector.domain.pem.
    Ptr<StringObject> key;
};

// The addresses of `request`'s --server and --resolver, checked in that
// order; one not given leaves its argument as it is. A bad one throws
// ExitStatusException (ExitUsage) "Invalid server: " or "Invalid resolver: "
// and the parser's message.
void readServerOptions(CheckDkRequest const& request, DnsServer& server, DnsServer& resolver);

// The whole check of `request`, as its report. What the user, the files or
// the servers do never throws: a bad name, server or key file is a report of
// status ExitUsage with its one line. Writes nothing, so that many checks
// may run at once, each on a thread of its own.
CheckReport checkDk(CheckDkRequest const& request);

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
