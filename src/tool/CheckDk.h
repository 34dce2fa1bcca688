// CheckDk: the command that checks a published DKIM record against a key file, and its rules.
#ifndef TVLO_TOOL_CHECKDK_H
#define TVLO_TOOL_CHECKDK_H

#include "lang/Ptr.h"
#include "lang/String.h"
#include "lang/StringObject.h"
#include "net/DkimRecord.h"

class ArgList;
class LinkedList;

// checkdk [--server=address[:port]] selector domain: one line on the
// context's OutputStream when exactly one DKIM record is published at
// selector._domainkey.domain and holds the key of selector.domain.pem;
// otherwise CommandException, and when no DKIM record or another key is
// published, the record to publish on the stream first.
void cmdCheckDk(void* context, ArgList& args);

// What checkdk found among the TXT records at a name: the one DKIM key
// record, or the message of why there is none to check and whether the
// record to publish is shown before it.
struct KeyRecordChoice {
    Ptr<StringObject> record;
    String problem;
    bool showRecordToPublish = false;
};

// The one DKIM key record among `records`, the TXT texts at `name` (other
// TXT records may share the name); `exists` is false when the name does not
// exist at all.
//   no name -> "No DKIM record at <name>: no such name", shown
//   two key records -> "2 DKIM records at <name>: there must be only one"
KeyRecordChoice findKeyRecord(StringDsc const& name, bool exists, LinkedList const& records);

// The record in `text` when a verifier can check mail signed with an RSA
// key and SHA-256 against it; otherwise CommandException with the reason.
DkimRecord readUsableRecord(StringDsc const& name, StringDsc const& text);

// The line that reports a match, with the flags of the record that change
// how verifiers use it:
//   "DKIM record <name> matches the key in <pem>[, in testing mode (t=y)]
//   [, for the domain itself only (t=s)]" and a line feed
String matchReport(StringDsc const& name, StringDsc const& pemPath, DkimRecord const& record);

#endif
