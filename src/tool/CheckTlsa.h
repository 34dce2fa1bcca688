// CheckTlsa: the command that checks the published TLSA records against a certificate and the served one, and its
// rules.
#ifndef TVLO_TOOL_CHECKTLSA_H
#define TVLO_TOOL_CHECKTLSA_H

#include <vector>

#include "crypto/X509Certificate.h"
#include "lang/String.h"
#include "net/IpAddress.h"
#include "net/SmtpTlsProbe.h"
#include "net/TlsaRecord.h"
#include "tool/ExitStatus.h"

class ArgList;
class OutputStream;

// checktlsa [--port=25] [--cert=FILE] [--connect[=address[:port]]]
// [--resolver=address[:port]] [--trust-anchor=FILE] host: the findings on
// the context's OutputStream, one line per problem on standard error, and
// an ExitStatusException with the worst status when there is a problem.
void cmdCheckTlsa(void* context, ArgList& args);

// The DNSSEC verdict on an answer.
enum class DnssecVerdict { Secure, Insecure, Bogus, NotChecked };

// What the validating lookup of the TLSA records at an owner found.
struct TlsaLookupResult {
    // The lookup itself failed; `reason` is the line that says so: "DNS
    // lookup of <owner> through <resolver> failed: <why>".
    bool failed = false;
    // False: no such name.
    bool exists = true;
    // Each TLSA record's wire form, in the order of the answer.
    std::vector<String> rdata;
    DnssecVerdict verdict = DnssecVerdict::NotChecked;
    // Why the lookup failed, or why the answer is bogus.
    String reason;
};

// What checktlsa reports: findings for standard output, problems for
// standard error, each one line without its line feed, and the worst exit
// status of the problems.
class TlsaReport {
public:
    void finding(String const& line) { _findings.push_back(line); }
    // A problem; the report's status becomes `status` when that is worse.
    void problem(String const& line, ExitStatus status);

    std::vector<String> const& findings() const { return _findings; }
    std::vector<String> const& problems() const { return _problems; }
    ExitStatus status() const { return _status; }

    // Set when the record of the certificate should be shown to publish.
    bool showRecordToPublish = false;

private:
    std::vector<String> _findings;
    std::vector<String> _problems;
    ExitStatus _status = ExitSuccess;
};

// The rules on the published records: the lookup's failures and DNSSEC
// verdict, the records no mail server can use, and whether one names the
// certificate (from `source`). Returns the usable records, for the TLS
// check. Lines, for the owner O and the source S:
//   the failed lookup's reason (status 2)
//   "TLSA records at O fail DNSSEC validation: <reason>" (2, bogus)
//   "The resolver gives no DNSSEC data: the TLSA records at O cannot be
//    validated" (2)
//   "No TLSA record at O: no such name" / ": the name has no TLSA record" (1)
//   "TLSA records at O are not signed: DANE needs a DNSSEC-signed zone" (1)
//   "TLSA record at O is unusable: <record>: <reason>" (1 when none is
//    usable; otherwise the finding "Unusable TLSA record at O ignored: ...")
//   "The TLSA record at O does not match the certificate in S: <record>",
//   "None of the N TLSA records at O matches the certificate in S" (1)
//   finding "TLSA record at O matches the certificate in S: <record>"
std::vector<TlsaRecord> judgeTlsaRecords(TlsaReport& report, CString const& owner, TlsaLookupResult const& lookup,
                                         X509Certificate const& certificate, CString const& source);

// The rules on one TLS probe of the mail server at `server` (its
// describe()). Lines:
//   finding "<server> passes DANE verification with TLSA record <record>
//    (<protocol>)", with " for an issuer at depth N" for a DANE-TA match
//   "<server> fails DANE verification against the TLSA records at O:
//    <reason>" (1)
//   finding "<server> serves the certificate in S"
//   "<server> serves another certificate than the one in S: <subject>" (1)
void judgeServedCertificate(TlsaReport& report, CString const& server, CString const& owner,
                            SmtpTlsProbe::Result const& result, std::vector<TlsaRecord> const& records,
                            X509Certificate const& certificate, CString const& source);

// A probe that ended before TLS: its message, status 2 when the server
// could not be reached, 1 when it answered without TLS.
void judgeProbeFailure(TlsaReport& report, SmtpTlsProbeException const& failure);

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
