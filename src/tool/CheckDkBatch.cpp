// CheckDkBatch: the batch of checkdk, its one line per record, its summary and its status.
#include "tool/CheckDkBatch.h"

#include <unistd.h>

#include "io/OutputStream.h"
#include "lang/Exception.h"
#include "lib/IOException.h"
#include "lib/RawWrite.h"
#include "tool/CheckDk.h"
#include "tool/ExitStatus.h"
#include "tool/Names.h"
#include "util/ArgList.h"
#include "util/StringParser.h"

namespace {

// Keeps what a check writes, for the one line of its result.
class CapturedOutput : public OutputStream {
public:
    void write(StringDsc const& text) override { _text.append(text); }
    void flush() override {}
    String const& text() const { return _text; }

private:
    String _text;
};

// One line checked as `checkdk [--server=S] selector domain` would check it:
// its line of standard output on a match, its error line otherwise (the
// record to publish is left out: one line per input line).
BatchResult checkOneLine(BatchLine const& line, Ptr<StringObject> const& server) {
    BatchResult result;
    if (line.keyFile.length > 0 && !line.keyFile.equals(concat(line.selector, ".", line.domain, ".pem"))) {
        result.text = concat("line ", line.number, ": a key file other than selector.domain.pem is not taken yet\n");
        result.status = ExitUsage;
        return result;
    }
    ArgList args;
    args.append("selector", line.selector);
    args.append("domain", line.domain);
    if (server != nullptr) args.append("server", *server);
    CapturedOutput out;
    try {
        cmdCheckDk(&out, args);
        result.text = out.text();
    } catch (CommandException const& e) {
        result.text = concat(e.getMessage(), "\n");
        result.status = checkDkMessageStatus(e.getMessage());
    }
    return result;
}

void writeToStandardError(StringDsc const& text) {
    (void)writeAllBytes(STDERR_FILENO, text.pointer, static_cast<size_t>(text.length));
}

void cmdCheckDkBatch(OutputStream& out, ArgList& args) {
    if (args.find("selector") != nullptr)
        throw ExitStatusException("checkdk takes either --batch=FILE or a selector and a domain, not both", ExitUsage);
    Ptr<StringObject> jobsText = args.findValue("jobs");
    int const jobs = jobsText == nullptr ? BatchRunner::DefaultJobs : batchJobs(*jobsText);
    Ptr<StringObject> server = args.findValue("server");
    BatchRunner runner([server](BatchLine const& line) { return checkOneLine(line, server); }, jobs);
    BatchSummary summary;
    try {
        summary = runner.runFile(*args.findValue("batch"), out);
    } catch (BatchInputException const& e) {
        throw ExitStatusException(e.getMessage(), ExitUsage);
    }
    String const line = batchSummaryLine(summary);
    // The summary is the error line of a batch that did not pass.
    if (summary.worst != 0) throw ExitStatusException(String(StringDsc(line.pointer, line.length - 1)), summary.worst);
    writeToStandardError(line);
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
    line.append(summary.byStatus[0]);
    line.append(" match, ");
    line.append(summary.byStatus[1]);
    line.append(" missing or wrong, ");
    line.appendPl(summary.byStatus[2], "lookup", "", "s");
    line.append(" failed, ");
    long long const bad = summary.byStatus[3];
    line.append(bad);
    line.append(bad == 1 ? " bad line or key file\n" : " bad lines or key files\n");
    return line;
}

int checkDkMessageStatus(StringDsc const& message) {
    for (char const* prefix : {"Invalid selector: ", "Invalid domain: ", "Invalid server: ", "Error reading key: "})
        if (message.startsWith(prefix)) return ExitUsage;
    if (message.startsWith("DNS lookup of ")) return ExitLookupFailed;
    return ExitFailure;
}

void cmdCheckDkOrBatch(void* context, ArgList& args) {
    if (args.find("batch") != nullptr) {
        cmdCheckDkBatch(*static_cast<OutputStream*>(context), args);
        return;
    }
    if (args.find("jobs") != nullptr) throw ExitStatusException("--jobs is an option of checkdk --batch", ExitUsage);
    cmdCheckDk(context, args);
}
