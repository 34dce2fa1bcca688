// NewCert: the command that prints a self-signed certificate and its key.
#ifndef TVLO_TOOL_NEWCERT_H
#define TVLO_TOOL_NEWCERT_H

#include "lang/String.h"

class ArgList;

// newcert [--subject=...] [--bits=N]: the certificate and key PEM on the
// context's OutputStream.
void cmdNewCert(void* context, ArgList& args);

// Whether a resolver-derived host name can stand as the common name: a
// domain name (a bare label too) of at most the 64 bytes the field holds.
//   "mail.a.b" -> true;  "mail" -> true;  "a..b" -> false
bool usableCommonName(StringDsc const& name);

// "/CN=" and `hostName` as one value: the subject syntax's special
// characters are escaped, so no text of the host's configuration can add
// fields; a name that cannot be a common name gives "/CN=localhost".
//   "mail.a.b" -> /CN=mail.a.b;  "a/O=x" -> /CN=localhost
String subjectOfHost(StringDsc const& hostName);

#endif
