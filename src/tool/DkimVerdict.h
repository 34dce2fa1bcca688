// DkimVerdict: checkdk's rules: what each server's answer means for the key, and what the check reports.
#ifndef TVLO_TOOL_DKIMVERDICT_H
#define TVLO_TOOL_DKIMVERDICT_H

#include <vector>

#include "lang/Ptr.h"
#include "lang/String.h"
#include "net/DkimRecord.h"
#include "net/DnssecResolver.h"

class PrivateKey;

// What one server said about the record name. Filled by the command from
// its lookups; the rules below only read it.
struct ServerAnswer {
    // Put before each of its lines: "ns1.a.b (192.0.2.1)"; empty when one
    // server was asked (--server), whose lines read as they always have.
    String server;
    // The same for a reader of --json: the name server's name (empty with
    // --server), its address and port.
    String nsName;
    String address;
    int port = 53;
    // Set when the lookup failed: the whole line to report, of status
    // `failureStatus` (ExitFailure for an alias loop, which is the record's
    // fault, not the lookup's).
    String failure;
    int failureStatus = 2;
    // False when the name (or the last name of its alias chain) does not exist.
    bool exists = true;
    // The names the aliases led to: a -> b -> c gives {b, c}.
    std::vector<String> chain;
    // The TXT records at the chain's last name, each one's strings joined.
    std::vector<String> records;
    // The server answered with an alias out of its zone, whose own servers
    // are asked and answer for it: it agrees unless they fail.
    bool passedOn = false;
};

// What checkdk found among the TXT records at a name: the one DKIM key
// record, or the message of why there is none to check.
struct KeyRecordChoice {
    String record;
    bool found = false;
    String problem;
};

// The one DKIM key record among `records`, the TXT texts at `name` (other
// TXT records may share the name); `exists` is false when the name does not
// exist at all.
//   no name -> "No DKIM record at <name>: no such name"
//   two key records -> "2 DKIM records at <name>: there must be only one"
KeyRecordChoice findKeyRecord(StringDsc const& name, bool exists, std::vector<String> const& records);

// The record in `text` when a verifier can check mail signed with an RSA
// key and SHA-256 against it; otherwise CommandException with the reason.
DkimRecord readUsableRecord(StringDsc const& name, StringDsc const& text);

// The first words of the line that reports a match, with the flags of the
// record that change how verifiers use it (no line feed):
//   "DKIM record <name> matches the key in <pem>[, in testing mode (t=y)]
//   [, for the domain itself only (t=s)]"
String matchReport(StringDsc const& name, StringDsc const& pemPath, DkimRecord const& record);

// The alias chain of `name` in words:
//   "a", {b} -> "a is an alias of b"
//   "a", {b, c} -> "a is an alias of b, which is an alias of c"
String aliasText(StringDsc const& name, std::vector<String> const& chain);

// RFC 8301 on the size of an RSA key published as `name`: a failure for
// fewer than 1024 bits, a warning for 1024 to 2047 and for more than 4096,
// nothing otherwise.
//   512 -> "DKIM record <name> holds a 512-bit key: verifiers ignore keys under 1024 bits (RFC 8301)"
//   1024 -> "DKIM record <name> holds a 1024-bit key: RFC 8301 recommends at least 2048 bits"
//   8192 -> "DKIM record <name> holds an 8192-bit key: verifiers need not take keys over 4096 bits (RFC 8301)"
bool isTooWeak(int bits);
String keySizeLine(StringDsc const& name, int bits);

// What one server's answer means for the key: a match (status 0, maybe with
// warnings) or the one line of what is wrong, with its exit status, and
// whether the record to publish helps.
struct ServerVerdict {
    int status = 0;
    String problem;
    bool offerRecord = false;
    std::vector<String> warnings;
    // A match: the first words of the success line (matchReport's).
    String matchWords;
};

// The answer judged for the key `key` of the file `pemPath`; `name` is the
// record name asked.
ServerVerdict judgeAnswer(StringDsc const& name, ServerAnswer const& answer, PrivateKey const& key,
                          StringDsc const& pemPath);

// The DNSSEC status of the record name, as the success line shows it.
struct DnssecStatus {
    DnssecResolver::Security state = DnssecResolver::NotChecked;
    // NotChecked: why ("with --server"); Bogus: the validator's reason.
    String reason;

    // "DNSSEC: secure", "DNSSEC: not signed", "DNSSEC: not checked (why)".
    String words() const;
};

// One server's part of the report, for a reader of --json.
struct ServerResult {
    String nsName;
    String address;
    int port = 53;
    // 0 when it agrees; else the status of its problem.
    int status = 0;
    String problem;
    std::vector<String> chain;
    bool passedOn = false;
};

// What the whole check reports: the text for standard output, the lines for
// standard error (warnings of a match included) and the exit status; and
// the same in parts for --json.
struct CheckReport {
    int status = 0;
    String out;
    std::vector<String> errors;

    String name;
    String keyPath;
    std::vector<ServerResult> servers;
    std::vector<String> warnings;
    DnssecStatus dnssec;
    // The value of the record to publish, offered at `name`; empty when none.
    String publishValue;
};

// A failure of the check that belongs to no one server: a CNAME loop, a zone
// whose servers could not be found.
struct CheckFailure {
    String line;
    int status;
};

// The check of `name` judged from every server's answer, the failures of no
// one server and the DNSSEC status (Bogus is a failure of status 2). A match needs at least
// one answer and every answer to match; its line ends in
//   "; 3 of 3 servers agree; DNSSEC: secure" and a line feed.
// On any failure standard output gets the record to publish for the key
// (an RSA key only: for another, one more error line says the signer takes
// RSA keys) unless every failing server holds the key itself.
CheckReport judgeCheck(StringDsc const& name, StringDsc const& pemPath, PrivateKey const& key,
                       std::vector<ServerAnswer> const& answers, std::vector<CheckFailure> const& failures,
                       DnssecStatus const& dnssec);

#endif
