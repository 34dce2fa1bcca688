// DkimVerdict: the record choice, the record checks, key sizes and the report of checkdk.
#include "tool/DkimVerdict.h"

#include <algorithm>

#include "crypto/PrivateKey.h"
#include "crypto/PublicKey.h"
#include "lang/Exception.h"
#include "tool/DkimPublishing.h"
#include "tool/ExitStatus.h"
#include "tool/KeyFile.h"
#include "tool/Names.h"

namespace {

// Being [[noreturn]], it can end the catch blocks of publishedKey and readUsableRecord without a
// return value. In judgeRecords its exception becomes that server's verdict.
[[noreturn]] void invalidRecord(StringDsc const& name, StringDsc const& reason) {
    throw CommandException(concat("Invalid DKIM record at ", name, ": ", reason));
}

// Why none of `records` at an existing or missing name is a key record.
String noKeyRecordReason(bool exists, std::vector<String> const& records) {
    // A missing name is tested first, as it has no records either and would otherwise be reported
    // as "no TXT record".
    if (!exists) return "no such name";
    if (records.empty()) return "no TXT record";
    if (records.size() == 1) return "the TXT record there is not a DKIM key record";
    return concat("none of the ", records.size(), " TXT records there is a DKIM key record");
}

// The RSA key of the record's p=; otherwise CommandException.
Ptr<PublicKey> publishedKey(StringDsc const& name, DkimRecord const& record) {
    Ptr<PublicKey> published;
    try {
        published = PublicKey::readDer(record.getPublicKey());
    } catch (SSLException const&) {
        invalidRecord(name, "\"p=\" holds no public key");
    }
    if (!published->isRsa()) invalidRecord(name, "the key in \"p=\" is not an RSA key");
    return published;
}

// "a 512-bit key", "an 8192-bit key": the article as the number is spoken.
String bitsWords(int bits) {
    String number;
    number.append(bits);
    // 11 and 18 call for "an" only where they are spoken as such, in numbers of two or five
    // digits: 18432 gives "an", but 1100, of four digits, gives "a". A leading 8 takes "an" at any
    // length.
    bool const vowel = number.pointer[0] == '8' || ((number.length == 2 || number.length == 5) &&
                                                    (number.startsWith("11") || number.startsWith("18")));
    String words(vowel ? "an " : "a ");
    words.append(number);
    words.append("-bit key");
    return words;
}

// `offer` says whether publishing the key's record would mend the problem; judgeCheck prints that
// record when at least one verdict asks for it.
ServerVerdict failed(int status, String const& problem, bool offer) {
    ServerVerdict verdict;
    verdict.status = status;
    verdict.problem = problem;
    verdict.offerRecord = offer;
    return verdict;
}

// The verdict on the TXT records at `recordName`, the last name of the
// chain from `name`.
ServerVerdict judgeRecords(StringDsc const& name, StringDsc const& recordName, ServerAnswer const& answer,
                           PrivateKey const& key, StringDsc const& pemPath) {
    // Problems name recordName, where the record stands, and judgeAnswer puts the alias chain
    // before them. The match line below uses `name`, the one that was asked for.
    KeyRecordChoice const choice = findKeyRecord(recordName, answer.exists, answer.records);
    if (!choice.found) return failed(ExitFailure, choice.problem, true);
    bool matches = false;
    try {
        DkimRecord const record = readUsableRecord(recordName, choice.record);
        Ptr<PublicKey> const published = publishedKey(recordName, record);
        matches = published->matches(key);
        int const bits = published->bits();
        // Size is judged before the match. A weak key that matches gets no offer, since the record
        // to publish would hold the same weak key; a weak key that is another one does.
        if (isTooWeak(bits)) return failed(ExitFailure, keySizeLine(recordName, bits), !matches);
        if (!matches)
            return failed(ExitFailure, concat("DKIM record ", recordName, " holds another key than ", pemPath), true);
        ServerVerdict verdict;
        verdict.matchWords = matchReport(name, pemPath, record);
        // Weak keys have returned above, so a line here is only advice on size and leaves the
        // verdict a match.
        String const warning = keySizeLine(recordName, bits);
        if (warning.length > 0) verdict.warnings.push_back(warning);
        return verdict;
    } catch (CommandException const& e) {
        // What readUsableRecord and publishedKey throw ends here as a failed verdict, so one
        // server's bad record does not keep the others from being judged.
        return failed(ExitFailure, e.getMessage(), true);
    }
}

String serversAgree(int agreeing, int total) {
    // The noun follows the total and not the count: "1 of 1 server agrees", "1 of 2 servers
    // agree". The closing "; " leads to the DNSSEC words.
    return concat("; ", agreeing, " of ", total, total == 1 ? " server agrees; " : " servers agree; ");
}

void addOnce(std::vector<String>& lines, String const& line) {
    // Servers with the same record give the same warning; it is kept once, at the place where it
    // first came up.
    for (String const& present : lines)
        if (present.equals(line)) return;
    lines.push_back(line);
}

// The record to publish for `key`, or for a key the signer cannot use the
// line that says so.
void offerRecord(CheckReport& report, StringDsc const& name, StringDsc const& pemPath, PrivateKey const& key) {
    if (key.isRsa()) {
        report.out = recordToPublish(name, key.getPublicKeyPem());
        report.publishValue = webFormValue(key.getPublicKeyPem());
    } else
        report.errors.push_back(notRsaKeyLine(pemPath, key));
}

ServerResult resultOf(ServerAnswer const& answer, ServerVerdict const& verdict) {
    ServerResult result;
    result.nsName = answer.nsName;
    result.address = answer.address;
    result.port = answer.port;
    result.status = verdict.status;
    result.problem = verdict.problem;
    result.chain = answer.chain;
    result.passedOn = answer.passedOn;
    return result;
}

} // namespace

KeyRecordChoice findKeyRecord(StringDsc const& name, bool exists, std::vector<String> const& records) {
    KeyRecordChoice choice;
    int count = 0;
    // The loop does not stop at the first key record, because a second one makes the choice
    // invalid and the message needs the full count.
    for (String const& candidate : records) {
        if (!DkimRecord::isKeyRecord(candidate)) continue;
        ++count;
        choice.record = candidate;
    }
    if (count == 0) {
        choice.problem = concat("No DKIM record at ", name, ": ", noKeyRecordReason(exists, records));
    } else if (count > 1) {
        // The loop left the last candidate here; it is cleared so that no caller takes one of
        // several records for the chosen one.
        choice.record = String();
        choice.problem = concat(count, " DKIM records at ", name, ": there must be only one");
    } else {
        choice.found = true;
    }
    return choice;
}

DkimRecord readUsableRecord(StringDsc const& name, StringDsc const& text) {
    // Tested before parsing, so that a pasted zone-file escape gets this hint and not a general
    // parse error. The checks run in order and the first that fails gives the message.
    if (DkimRecord::hasEscapedSeparator(text))
        invalidRecord(name, "a backslash before \";\" (\"\\;\" is a zone-file escape: in a web form, write \";\" "
                            "alone)");
    // The lambda lets the record be initialised in one step although parsing may throw. Its catch
    // block needs no return, as invalidRecord does not come back.
    DkimRecord record = [&] {
        try {
            return DkimRecord(text);
        } catch (ParseException const& e) {
            invalidRecord(name, e.getMessage());
        }
    }();
    // Revocation comes before the checks of type, service and hash, so a revoked record is
    // reported as such whatever its other tags say.
    if (record.isRevoked()) throw CommandException(concat("DKIM record ", name, " is revoked (empty \"p=\")"));
    if (!record.getKeyType().equals("rsa"))
        invalidRecord(name, concat("key type \"k=", DkimRecord::printable(record.getKeyType()), "\" is not RSA"));
    if (!record.allowsEmail())
        invalidRecord(name,
                      concat("service type \"s=", DkimRecord::printable(record.getServices()), "\" excludes e-mail"));
    if (!record.allowsHash("sha256"))
        invalidRecord(name,
                      concat("hash algorithms \"h=", DkimRecord::printable(record.getHashes()), "\" exclude sha256"));
    return record;
}

String matchReport(StringDsc const& name, StringDsc const& pemPath, DkimRecord const& record) {
    String line = concat("DKIM record ", name, " matches the key in ", pemPath);
    if (record.isTesting()) line.append(", in testing mode (t=y)");
    if (record.isStrict()) line.append(", for the domain itself only (t=s)");
    return line;
}

String aliasText(StringDsc const& name, std::vector<String> const& chain) {
    String text(name);
    // For "a" with the chain b, c the text is "a is an alias of b, which is an alias of c"; an
    // empty chain gives the name alone.
    for (size_t i = 0; i < chain.size(); ++i)
        text.append(i == 0 ? " is an alias of " : ", which is an alias of ").append(chain[i]);
    return text;
}

bool isTooWeak(int bits) { return bits < MinVerifiedKeyBits; }

String keySizeLine(StringDsc const& name, int bits) {
    String const start = concat("DKIM record ", name, " holds ", bitsWords(bits));
    if (isTooWeak(bits)) return concat(start, ": verifiers ignore keys under 1024 bits (RFC 8301)");
    // The limits themselves draw no line: 2047 is advised against and 2048 is not, 4096 passes and
    // 4097 does not.
    if (bits < 2048) return concat(start, ": RFC 8301 recommends at least 2048 bits");
    if (bits > 4096) return concat(start, ": verifiers need not take keys over 4096 bits (RFC 8301)");
    return String();
}

ServerVerdict judgeAnswer(StringDsc const& name, ServerAnswer const& answer, PrivateKey const& key,
                          StringDsc const& pemPath) {
    // An answer that was passed on is not judged; its untouched verdict counts as agreeing in
    // judgeCheck but supplies no match words there.
    if (answer.passedOn) return ServerVerdict();
    // With aliases the records belong to the last name of the chain, so that is the name they are
    // judged under.
    StringDsc const recordName = answer.chain.empty() ? name : StringDsc(answer.chain.back());
    // A failed lookup keeps its own status and text, and its records are not looked at.
    ServerVerdict verdict = answer.failure.length > 0 ? failed(answer.failureStatus, answer.failure, true)
                                                      : judgeRecords(name, recordName, answer, key, pemPath);
    // Only problems get the chain in front, as in "a is an alias of b: No DKIM record at b: no
    // such name". For a match judgeCheck adds the chain itself.
    if (verdict.status != 0 && !answer.chain.empty())
        verdict.problem = concat(aliasText(name, answer.chain), ": ", verdict.problem);
    return verdict;
}

String DnssecStatus::words() const {
    String const words = concat("DNSSEC: ", DnssecResolver::securityText(state));
    // The reason is added only for states other than these two, which need no explanation.
    if (state == DnssecResolver::Secure || state == DnssecResolver::Insecure) return words;
    return concat(words, " (", reason, ")");
}

CheckReport judgeCheck(StringDsc const& name, StringDsc const& pemPath, PrivateKey const& key,
                       std::vector<ServerAnswer> const& answers, std::vector<CheckFailure> const& failures,
                       DnssecStatus const& dnssec) {
    CheckReport report;
    report.name = name;
    report.keyPath = pemPath;
    report.dnssec = dnssec;
    // A failure from outside the answers is enough to offer the record.
    bool offer = !failures.empty();
    int agreeing = 0;
    String matchWords;
    // Also serves as the flag that a server's own answer matched: it stays null until then. It
    // points into `answers`, which outlives this call.
    std::vector<String> const* chain = nullptr;
    for (CheckFailure const& failure : failures) {
        // The highest status wins, whatever the order of the failures and answers.
        report.status = std::max(report.status, failure.status);
        report.errors.push_back(failure.line);
    }
    for (ServerAnswer const& answer : answers) {
        ServerVerdict const verdict = judgeAnswer(name, answer, key, pemPath);
        report.servers.push_back(resultOf(answer, verdict));
        for (String const& warning : verdict.warnings) {
            addOnce(report.errors, warning);
            addOnce(report.warnings, warning);
        }
        if (verdict.status == 0) {
            ++agreeing;
            // The first match that was not passed on supplies the words and the chain; later ones
            // only add to the count.
            if (chain == nullptr && !answer.passedOn) {
                chain = &answer.chain;
                matchWords = verdict.matchWords;
            }
            continue;
        }
        report.status = std::max(report.status, verdict.status);
        report.errors.push_back(answer.server.length > 0 ? concat(answer.server, ": ", verdict.problem)
                                                         : verdict.problem);
        offer = offer || verdict.offerRecord;
    }
    // A bogus state fails the check even if each server's record matches. It does not set `offer`,
    // as publishing the same record would not mend the validation.
    if (dnssec.state == DnssecResolver::Bogus) {
        // The cast gives std::max two arguments of the same type, which its template needs.
        report.status = std::max(report.status, static_cast<int>(ExitLookupFailed));
        report.errors.push_back(concat("DNSSEC validation of ", name, " failed: ", dnssec.reason));
    }
    // Reached with status 0 when there were no answers or all were passed on. Raising the status
    // here also guarantees that `chain` is not null where it is dereferenced below.
    if (chain == nullptr && report.status == 0) {
        report.status = ExitLookupFailed;
        report.errors.push_back(concat("No name server answered for ", name));
    }
    if (report.status != 0) {
        // On failure report.out holds the record to publish or stays empty; the match words are
        // dropped even if some servers agreed.
        if (offer) offerRecord(report, name, pemPath, key);
        return report;
    }
    report.out = matchWords;
    // The alias text goes between the match words and the server count, each part set off by "; ",
    // so the result is one line.
    if (!chain->empty()) report.out.append("; ").append(aliasText(name, *chain));
    report.out.append(serversAgree(agreeing, static_cast<int>(answers.size())));
    report.out.append(dnssec.words()).append('\n');
    return report;
}
