// CheckDkBatch: the batch of checkdk, its one line per record, its summary and its status.
#include "tool/CheckDkBatch.h"

#include <unistd.h>

#include "io/OutputStream.h"
#include "lang/Exception.h"
#include "net/DnsServer.h"
#include "tool/CheckDk.h"
#include "tool/CheckDkJson.h"
#include "tool/ErrorLines.h"
#include "tool/ExitStatus.h"
#include "tool/Names.h"
#include "util/ArgList.h"
#include "util/StringParser.h"

namespace {

// Appends `text` with bytes below 0x20 and 0x7F as \xNN.
void appendEscaped(String& line, StringDsc const& text) {
    for (int i = 0; i < text.length; ++i) {
        unsigned char const c = static_cast<unsigned char>(text.pointer[i]);
        if (c >= 0x20 && c != 0x7F) {
            line.append(static_cast<char>(c));
            continue;
        }
        line.append("\\x").appendHexByte(c);
    }
}

// The first line of `text`, without its line feed.
StringDsc firstLine(String const& text) {
    int end = 0;
    while (end < text.length && text.pointer[end] != '\n')
        ++end;
    return StringDsc(text.pointer, end);
}

// The options every line of a batch shares, those that name a server checked
// once before any line is read, as the single check words their faults.
CheckDkRequest sharedRequest(ArgList const& args) {
    CheckDkRequest request;
    request.server = args.findValue("server");
    request.resolver = args.findValue("resolver");
    request.trustAnchor = args.findValue("trust-anchor");
    DnsServer server;
    DnsServer resolver;
    readServerOptions(request, server, resolver);
    return request;
}

// One line checked as checkdk checks one record.
BatchResult checkLine(BatchLine const& line, CheckDkRequest request, bool json) {
    request.selector = StringObject::New(line.selector);
    request.domain = StringObject::New(line.domain);
    if (line.keyFile.length > 0) request.key = StringObject::New(line.keyFile);
    CheckReport const report = checkDk(request);
    BatchResult result;
    result.status = report.status;
    result.text = json ? checkReportJson(report) : batchLine(report);
    return result;
}

// A bad line in JSON: the object of a report of status 3 with the problem
// as its one error, in the same form as the other lines'.
String refusalJson(long long, StringDsc const& problem) {
    CheckReport report;
    report.status = ExitUsage;
    report.errors.push_back(problem);
    return checkReportJson(report);
}

void cmdCheckDkBatch(OutputStream& out, ArgList& args) {
    if (args.find("selector") != nullptr)
        throw ExitStatusException("checkdk takes either --batch=FILE or a selector and a domain, not both", ExitUsage);
    if (args.find("key") != nullptr)
        throw ExitStatusException("--key names the key file of one record: in a batch each line names its own",
                                  ExitUsage);
    Ptr<StringObject> jobsText = args.findValue("jobs");
    int const jobs = jobsText == nullptr ? BatchRunner::DefaultJobs : batchJobs(*jobsText);
    CheckDkRequest const shared = sharedRequest(args);
    bool const json = args.find("json") != nullptr;
    BatchRunner runner([shared, json](BatchLine const& line) { return checkLine(line, shared, json); }, jobs);
    if (json) runner.setRefusal(refusalJson);
    BatchSummary summary;
    try {
        summary = runner.runFile(*args.findValue("batch"), out);
    } catch (BatchInputException const& e) {
        throw ExitStatusException(e.getMessage(), ExitUsage);
    }
    String const line = batchSummaryLine(summary);
    StringDsc const text(line.pointer, line.length - 1);
    // The summary is the error line of a batch that did not pass.
    if (summary.worst != 0) throw ExitStatusException(String(text), summary.worst);
    writeEscapedLine(STDERR_FILENO, text.pointer, static_cast<size_t>(text.length));
}

} // namespace

int batchJobs(StringDsc const& text) {
    uint32_t jobs;
    try {
        jobs = StringParser::string2Unsigned(text);
    } catch (ParseException const& e) {
        throw ExitStatusException(concat("Invalid --jobs: ", e.getMessage()), ExitUsage);
    }
    if (jobs < 1 || jobs > static_cast<uint32_t>(BatchRunner::MaxJobs))
        throw ExitStatusException(concat("Invalid --jobs: ", jobs, " is not from 1 to ", BatchRunner::MaxJobs),
                                  ExitUsage);
    return static_cast<int>(jobs);
}

String batchSummaryLine(BatchSummary const& summary) {
    String line("checked ");
    line.appendPl(summary.results, "line", "", "s");
    line.append(": ");
    line.append(summary.byStatus[ExitSuccess]);
    line.append(" match, ");
    line.append(summary.byStatus[ExitFailure]);
    line.append(" missing or wrong, ");
    line.appendPl(summary.byStatus[ExitLookupFailed], "lookup", "", "s");
    line.append(" failed, ");
    long long const bad = summary.byStatus[ExitUsage];
    line.append(bad);
    line.append(bad == 1 ? " bad line or key file\n" : " bad lines or key files\n");
    return line;
}

String batchLine(CheckReport const& report) {
    String line;
    if (report.status == ExitSuccess) appendEscaped(line, firstLine(report.out));
    for (String const& error : report.errors) {
        if (line.length > 0) line.append("; ");
        appendEscaped(line, error);
    }
    line.append('\n');
    return line;
}

void cmdCheckDkOrBatch(void* context, ArgList& args) {
    if (args.find("batch") != nullptr) {
        cmdCheckDkBatch(*static_cast<OutputStream*>(context), args);
        return;
    }
    if (args.find("jobs") != nullptr) throw ExitStatusException("--jobs is an option of checkdk --batch", ExitUsage);
    cmdCheckDk(context, args);
}
