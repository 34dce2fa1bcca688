// TlsaVerdict: the rules on the published TLSA records and on what the mail server serves.
#include "tool/TlsaVerdict.h"

#include "lang/Exception.h"
#include "tool/Names.h"

namespace {

// The rules' verdict on a lookup that gives no records to judge; false when
// the records are there to look at.
bool lookupProblem(TlsaReport& report, CString const& owner, TlsaLookupResult const& lookup) {
    // Tested first because a failed lookup leaves the other fields without meaning.
    if (lookup.failed) {
        report.problem(lookup.reason, ExitLookupFailed);
        return true;
    }
    if (lookup.verdict == DnssecResolver::Bogus) {
        report.problem(concat("TLSA records at ", owner, " fail DNSSEC validation: ", lookup.reason), ExitLookupFailed);
        return true;
    }
    // No return here: the records are still judged, but status 2 stands even if one of them
    // matches the certificate.
    if (lookup.verdict == DnssecResolver::NotChecked)
        report.problem(concat("The resolver gives no DNSSEC data: the TLSA records at ", owner, " cannot be validated"),
                       ExitLookupFailed);
    // An existing name without TLSA records and a missing name both end here; only the wording
    // differs.
    if (!lookup.exists || lookup.rdata.empty()) {
        report.problem(
            concat("No TLSA record at ", owner, lookup.exists ? ": the name has no TLSA record" : ": no such name"),
            ExitFailure);
        report.showRecordToPublish = true;
        return true;
    }
    // Unsigned records are a problem, yet they are still compared, so one run can also report a
    // mismatch.
    if (lookup.verdict == DnssecResolver::Insecure)
        report.problem(concat("TLSA records at ", owner, " are not signed: DANE needs a DNSSEC-signed zone"),
                       ExitFailure);
    return false;
}

// A record of the answer, and why it is unusable (empty when it is usable).
struct Judged {
    // Stays default-constructed when the bytes cannot be parsed, so read it only while `unusable`
    // is empty.
    TlsaRecord record;
    String text;
    String unusable;
};

std::vector<Judged> readRecords(std::vector<String> const& rdata) {
    std::vector<Judged> judged;
    for (String const& bytes : rdata) {
        Judged one;
        try {
            one.record = TlsaRecord::fromRdata(bytes);
            one.text = one.record.toText();
            one.unusable = one.record.unusableReason();
        } catch (ParseException const& e) {
            // A malformed record is kept as an unusable entry, so one bad record does not stop the
            // others from being judged.
            one.text = "(malformed)";
            one.unusable = e.getMessage();
        }
        judged.push_back(one);
    }
    return judged;
}

} // namespace

void TlsaReport::problem(String const& line, ExitStatus status) {
    _problems.push_back(line);
    // Relies on ExitStatus values growing with severity: after a 2, a later 1 adds its line but
    // leaves the status at 2.
    if (status > _status) _status = status;
}

std::vector<TlsaRecord> judgeTlsaRecords(TlsaReport& report, CString const& owner, TlsaLookupResult const& lookup,
                                         X509Certificate const& certificate, CString const& source) {
    std::vector<TlsaRecord> usable;
    // An empty result here means there was nothing to judge; the report already holds the reason.
    if (lookupProblem(report, owner, lookup)) return usable;
    std::vector<Judged> const judged = readRecords(lookup.rdata);
    // Points into `judged`, which is const and so cannot reallocate while the pointer is in use.
    Judged const* match = nullptr;
    for (Judged const& one : judged) {
        if (one.unusable.length > 0) continue;
        usable.push_back(one.record);
        // The first matching record is the one named in the report, but the loop goes on, since
        // every usable record has to be returned.
        if (match == nullptr && one.record.matchesEndEntity(certificate)) match = &one;
    }
    // A second pass, because the severity depends on the whole set: one bad record beside a good
    // one is a finding, while bad records alone are problems.
    for (Judged const& one : judged) {
        if (one.unusable.length == 0) continue;
        if (usable.empty())
            report.problem(concat("TLSA record at ", owner, " is unusable: ", one.text, ": ", one.unusable),
                           ExitFailure);
        else
            report.finding(concat("Unusable TLSA record at ", owner, " ignored: ", one.text, ": ", one.unusable));
    }
    if (match != nullptr) {
        report.finding(concat("TLSA record at ", owner, " matches the certificate in ", source, ": ", match->text));
    } else if (usable.size() == 1) {
        report.problem(concat("The TLSA record at ", owner, " does not match the certificate in ", source, ": ",
                              usable[0].toText()),
                       ExitFailure);
        report.showRecordToPublish = true;
    } else if (usable.size() > 1) {
        report.problem(
            concat("None of the ", usable.size(), " TLSA records at ", owner, " matches the certificate in ", source),
            ExitFailure);
        report.showRecordToPublish = true;
    } else {
        // All records were unusable and already reported above, so only the replacement record is
        // asked for.
        report.showRecordToPublish = true;
    }
    return usable;
}

void judgeServedCertificate(TlsaReport& report, CString const& server, CString const& owner,
                            SmtpTlsProbe::Result const& result, std::vector<TlsaRecord> const& records,
                            X509Certificate const& certificate, CString const& source) {
    if (result.verified) {
        String line = concat(server, " passes DANE verification with TLSA record ");
        // `matched` indexes `records`, so the caller must pass the same list, in the same order,
        // that the probe was given. An index outside it leaves the record's text out of the line.
        if (result.matched >= 0 && static_cast<size_t>(result.matched) < records.size())
            line.append(records[static_cast<size_t>(result.matched)].toText());
        // Depth 0 is the server's own certificate; a match at depth 1, for example, adds " for an
        // issuer at depth 1".
        if (result.matchDepth > 0) {
            line.append(" for an issuer at depth ");
            line.append(result.matchDepth);
        }
        report.finding(concat(line, " (", result.protocol, ")"));
    } else {
        report.problem(
            concat(server, " fails DANE verification against the TLSA records at ", owner, ": ", result.failure),
            ExitFailure);
    }
    // Judged apart from the verification: a server can pass through an issuer's record and still
    // serve another certificate than the one in the file, which is a problem of its own.
    if (result.certificate != nullptr && result.certificate->sameAs(certificate))
        report.finding(concat(server, " serves the certificate in ", source));
    else if (result.certificate != nullptr)
        report.problem(concat(server, " serves another certificate than the one in ", source, ": ",
                              result.certificate->getSubject()),
                       ExitFailure);
    else
        report.problem(concat(server, " serves no certificate"), ExitFailure);
}

void judgeProbeFailure(TlsaReport& report, SmtpTlsProbeException const& failure) {
    // An unreachable server says nothing about its setup, so it counts as a failed lookup (2); one
    // that answered without TLS is a real failure (1).
    report.problem(failure.getMessage(), failure.isUnreachable() ? ExitLookupFailed : ExitFailure);
}
