// CheckDkBatch: checkdk --batch, many DKIM records checked at once from a file of lines, and its rules.
#ifndef TVLO_TOOL_CHECKDKBATCH_H
#define TVLO_TOOL_CHECKDKBATCH_H

#include "lang/String.h"
#include "tool/BatchRunner.h"

class ArgList;

// The --jobs value, 1 to BatchRunner::MaxJobs.
//   "16" -> 16;  "0" -> ExitStatusException "Invalid --jobs: 0 is not from 1 to 128"
//   "x" -> ExitStatusException "Invalid --jobs: " + the scanner's message
// (status ExitUsage).
int batchJobs(StringDsc const& text);

// The summary line of a batch, with its line feed:
//   "checked 1000 lines: 990 match, 8 missing or wrong, 1 lookup failed,
//   1 bad line or key file"
String batchSummaryLine(BatchSummary const& summary);

// The exit status of a single check's message, from its first words: 3 for
// a bad name, server or key file ("Invalid selector: ...", "Error reading
// key: ..."), 2 for a failed lookup ("DNS lookup of ..."), 1 otherwise.
int checkDkMessageStatus(StringDsc const& message);

// The checkdk row's handler: the batch with --batch=FILE, otherwise the
// single check of cmdCheckDk.
//
// checkdk --batch=FILE [--jobs=N] [--server=address[:port]]: checks each
// line "selector domain [keyfile]" of FILE ("-": standard input), N at a
// time (default 16), and writes one line per input line to the context's
// OutputStream in input order: the match line, or the message of what is
// wrong. The summary goes to standard error; when some line did not match,
// it is thrown instead as the ExitStatusException that ends the run with the
// worst status of the lines. A missing batch file, a bad --jobs or --batch
// beside a selector are ExitStatusExceptions of status ExitUsage.
void cmdCheckDkOrBatch(void* context, ArgList& args);

#endif
