// CheckTlsa: the command that checks the published TLSA records against a certificate and the served one.
#ifndef TVLO_TOOL_CHECKTLSA_H
#define TVLO_TOOL_CHECKTLSA_H

#include <vector>

#include "lang/String.h"
#include "net/IpAddress.h"
#include "net/SmtpTlsProbe.h"
#include "tool/TlsaVerdict.h"

class ArgList;
class OutputStream;

// checktlsa [--port=25] [--cert=FILE] [--connect[=address[:port]]]
// [--resolver=address[:port]] [--trust-anchor=FILE] host: the findings on
// the context's OutputStream, one line per problem on standard error, and
// an ExitStatusException with the worst status when there is a problem.
void cmdCheckTlsa(void* context, ArgList& args);

// What checktlsa asks the DNS, its answers validated; the command's own is
// a validating resolver, tests give theirs.
class TlsaResolver {
public:
    virtual ~TlsaResolver() = default;
    // The TLSA records at `owner` with the DNSSEC verdict; failures are
    // reported in the result, not thrown.
    virtual TlsaLookupResult lookupTlsa(CString const& owner) = 0;
    // The IPv4 and IPv6 addresses of `host`; none, with `failure` set, when
    // the lookup fails or finds none.
    virtual std::vector<IpAddress> lookupAddresses(CString const& host, String& failure) = 0;
};

// One run of checktlsa, its command line read.
struct TlsaCheckRequest {
    String host;
    String owner;
    // The port of the records; 465 means TLS at once, others STARTTLS.
    int port = 25;
    Ptr<X509Certificate> certificate;
    // Where the certificate came from: its path or "standard input".
    String source;
    bool connect = false;
    // With `connect`: the address given, or none for the host's addresses.
    bool connectAddressGiven = false;
    IpAddress connectAddress;
    int connectPort = 25;
    // The name this host gives in EHLO.
    String heloName = "localhost";
    int stepMillis = SmtpTlsProbe::DefaultStepMillis;
    int totalMillis = SmtpTlsProbe::DefaultTotalMillis;
};

// The resolver settings of checktlsa's command line, as typed.
struct TlsaResolverSettings {
    // --resolver's address[:port]; empty for the system's resolvers.
    String forwarder;
    // --trust-anchor: the file of DS or DNSKEY records; empty for the root's.
    String trustAnchorFile;
};

// checktlsa's command line read into `request` and `settings`, the
// certificate read last. Throws ExitStatusException (ExitUsage): the
// messages of tlsaOwner and readCertificateFile, "Invalid address for
// --connect: " + the address's or port's message, "Invalid resolver: no
// address", "Invalid trust anchor: no file".
void readTlsaCheckRequest(ArgList& args, TlsaCheckRequest& request, TlsaResolverSettings& settings);

// The whole check: the records through `resolver`, then with `connect` one
// TLS probe of each address. Addresses that cannot be looked up give
// "Lookup of the addresses of <host> failed: <reason>" (2).
TlsaReport runTlsaCheck(TlsaCheckRequest const& request, TlsaResolver& resolver);

// Writes the report: its findings and, when asked for, "Record to publish:
// " + the zone line on `out`; every problem but the last on the descriptor
// `errFd`, control bytes as \xNN. Then throws ExitStatusException with the
// last problem and the report's status, when there is a problem.
void printTlsaReport(OutputStream& out, int errFd, TlsaReport const& report, TlsaCheckRequest const& request);

// --connect's value: "" -> no address (the host's own), "192.0.2.1",
// "192.0.2.1:2525", "2001:db8::1", "[2001:db8::1]:2525". `port` keeps its
// value unless the text gives one. Throws ParseException: the address's
// "Error parsing IP address \"...\": ..." or "Error in port \"x\": ...".
bool parseConnectTarget(StringDsc const& text, IpAddress& address, int& port);

#endif
