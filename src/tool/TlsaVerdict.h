// TlsaVerdict: checktlsa's rules: what the published records and the served certificate mean.
#ifndef TVLO_TOOL_TLSAVERDICT_H
#define TVLO_TOOL_TLSAVERDICT_H

#include <vector>

#include "crypto/X509Certificate.h"
#include "lang/String.h"
#include "net/DnssecResolver.h"
#include "net/SmtpTlsProbe.h"
#include "net/TlsaRecord.h"
#include "tool/ExitStatus.h"

// What the validating lookup of the TLSA records at an owner found.
struct TlsaLookupResult {
    // The lookup itself failed; `reason` is the line that says so: "DNS
    // lookup of <owner> through <resolver> failed: <why>".
    bool failed = false;
    // False: no such name.
    bool exists = true;
    // Each TLSA record's wire form, in the order of the answer.
    std::vector<String> rdata;
    // The DNSSEC verdict on the answer.
    DnssecResolver::Security verdict = DnssecResolver::NotChecked;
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

#endif
