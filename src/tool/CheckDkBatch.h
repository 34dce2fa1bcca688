// CheckDkBatch: checkdk --batch, many DKIM records checked at once from a file of lines, and its rules.
#ifndef TVLO_TOOL_CHECKDKBATCH_H
#define TVLO_TOOL_CHECKDKBATCH_H

#include "lang/String.h"
#include "tool/BatchRunner.h"

class ArgList;
struct CheckReport;

// The --jobs value, 1 to BatchRunner::MaxJobs.
//   "16" -> 16;  "0" -> ExitStatusException "Invalid --jobs: 0 is not from 1 to 128"
//   "x" -> ExitStatusException "Invalid --jobs: " + the scanner's message
// (status ExitUsage).
int batchJobs(StringDsc const& text);

// The summary line of a batch, with its line feed:
//   "checked 1000 lines: 990 match, 8 missing or wrong, 1 lookup failed,
//   1 bad line or key file"
String batchSummaryLine(BatchSummary const& summary);

// A check's report as the one line a batch writes for it, with its line
// feed: on a match the success line and each warning after "; ", otherwise
// the failure lines joined by "; " (the record to publish is left out).
// Bytes below 0x20 and 0x7F are written \xNN, so the line stays one line.
//   match -> "DKIM record s1._domainkey.a.b matches the key in s1.a.b.pem; 1 of 1 servers agree; DNSSEC: ..."
//   two failing servers -> "ns1.a.b (192.0.2.1): ...; ns2.a.b (192.0.2.2): ..."
String batchLine(CheckReport const& report);

// The checkdk row's handler: the batch with --batch=FILE, otherwise the
// single check of cmdCheckDk.
//
// checkdk --batch=FILE [--jobs=N] [--json] [--server=address[:port]]
// [--resolver=address[:port]] [--trust-anchor=FILE]: checks each line
// "selector domain [keyfile]" of FILE ("-": standard input) as checkDk
// checks one record, N at a time (default 16), and writes one line per input
// line to the context's OutputStream in input order: batchLine of its
// report, or with --json the report's JSON object. The summary goes to
// standard error; when some line did not match, it is thrown instead as the
// ExitStatusException that ends the run with the worst status of the lines.
// A list that cannot be opened or read, a bad --jobs or --server or
// --resolver, --key, and --batch beside a selector are
// ExitStatusExceptions of status ExitUsage.
void cmdCheckDkOrBatch(void* context, ArgList& args);

#endif
