// Tlsa: the command that prints the TLSA record of a certificate.
#ifndef TVLO_TOOL_TLSA_H
#define TVLO_TOOL_TLSA_H

#include "lang/String.h"

class ArgList;

// tlsa [--port=25] [--format=zone|value|nsupdate|json] [--cert=FILE] host:
// the "3 1 1" record of the certificate in FILE (default standard input) at
// _PORT._tcp.host., on the context's OutputStream. Failures are
// ExitStatusExceptions with ExitUsage.
void cmdTlsa(void* context, ArgList& args);

// The TLSA owner for the --port text (25 when null) and the host, with the
// command's messages: "Invalid host: " + the domain check's message, or the
// port's "Error in port \"x\": ..."; both ExitStatusExceptions (ExitUsage).
//   (null, "mail.example.com") -> "_25._tcp.mail.example.com."
String tlsaOwner(StringDsc const* portText, StringDsc const& host, int& port);

#endif
