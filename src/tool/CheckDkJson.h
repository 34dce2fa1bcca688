// CheckDkJson: checkdk's report as one JSON object, the stable form for scripts.
#ifndef TVLO_TOOL_CHECKDKJSON_H
#define TVLO_TOOL_CHECKDKJSON_H

#include "lang/String.h"
#include "tool/DkimVerdict.h"

// The report as one line of JSON (RFC 8259) and a line feed. The members,
// in this order (a member that does not apply is null):
//   "record": the record name; "key_file": the key file;
//   "verdict": "match", "record_wrong", "lookup_failed" or "bad_input";
//   "exit_status": 0 to 3, as the process exits;
//   "servers": one object per server asked: "name" (null with --server),
//     "address", "port", "result" ("agrees", "alias", "record_wrong",
//     "lookup_failed"), "message" (what is wrong), "aliases" (the names the
//     aliases led to);
//   "dnssec": {"status": "secure", "not signed", "not checked" or "bogus",
//     "reason"};
//   "warnings": the warning lines; "errors": the failure lines, as the
//     sentences say them;
//   "record_to_publish": {"name", "value"}.
// Written by jsonLine: bytes that are not UTF-8 come out as U+FFFD.
String checkReportJson(CheckReport const& report);

#endif
