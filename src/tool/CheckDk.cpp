// CheckDk: checkdk's arguments, key file and lookups wired to its rules and output.
#include "tool/CheckDk.h"

#include "crypto/PrivateKey.h"
#include "io/OutputStream.h"
#include "io/RegularFileText.h"
#include "lang/Exception.h"
#include "lang/StringObject.h"
#include "lib/IOException.h"
#include "net/DnsAuthorities.h"
#include "net/DnsServer.h"
#include "net/DnsTxtLookup.h"
#include "tool/CheckDkJson.h"
#include "tool/DkimPublishing.h"
#include "tool/DkimVerdict.h"
#include "tool/DnssecCheck.h"
#include "tool/ErrorLines.h"
#include "tool/ExitStatus.h"
#include "tool/KeyFile.h"
#include "tool/Names.h"
#include "tool/Secrets.h"
#include "util/ArgList.h"
#include "util/LinkedList.h"

namespace {

// A trust-anchor file holds a few keys.
constexpr int MaxTrustAnchorSize = 64 * 1024;

// The request with its names made and checked.
struct CheckDkOptions : CheckDkRequest {
    String keyPath;
    String name;
    // The addresses of --server and --resolver, when given.
    DnsServer serverAddress;
    DnsServer resolverAddress;
};

String keyPathOf(CheckDkRequest const& request) {
    if (request.key != nullptr) return *request.key;
    return defaultKeyPath(*request.selector, *request.domain);
}

[[noreturn]] void usageError(String const& message) { throw ExitStatusException(message, ExitUsage); }

DnsServer serverOf(Ptr<StringObject> const& server, char const* what) {
    try {
        return DnsServer::parse(*server);
    } catch (ParseException const& e) {
        usageError(concat("Invalid ", what, ": ", e.getMessage()));
    }
}

// The options, each checked before any query: the names, the servers, the
// trust-anchor file (a FIFO there would stall the validator).
CheckDkOptions readOptions(CheckDkRequest const& request) {
    CheckDkOptions options;
    static_cast<CheckDkRequest&>(options) = request;
    try {
        checkNames(*options.selector, *options.domain);
    } catch (CommandException const& e) {
        usageError(e.getMessage());
    }
    readServerOptions(options, options.serverAddress, options.resolverAddress);
    if (options.trustAnchor != nullptr) {
        String text;
        try {
            if (!RegularFileText::readWhole(*options.trustAnchor, MaxTrustAnchorSize, text))
                throw IOException(concat(*options.trustAnchor, " is too large for a trust-anchor file"));
        } catch (IOException const& e) {
            usageError(concat("Error reading trust anchor: ", e.getMessage()));
        }
    }
    options.keyPath = keyPathOf(request);
    options.name = dkimRecordName(*options.selector, *options.domain);
    return options;
}

// The answer of one server asked with recursion (--server), aliases
// followed; its failure is the lookup's message.
ServerAnswer askResolver(DnsTxtLookup const& lookup, StringDsc const& name) {
    ServerAnswer answer;
    try {
        Ptr<LinkedList> records;
        answer.exists = lookup.lookup(name, records, answer.chain);
        for (int i = 0; i < records->size(); ++i)
            answer.records.push_back(String(*Ptr<StringObject>(records->get(i))));
    } catch (AliasChainException const& e) {
        answer.failure = e.getMessage();
        answer.chain.clear();
        answer.failureStatus = ExitFailure;
    } catch (IOException const& e) {
        answer.failure = e.getMessage();
        answer.chain.clear();
    }
    return answer;
}

// One server's answer in the report's terms; `path` is the chain that led
// to its zone's link ({a} for the name itself).
ServerAnswer answerOf(DnsAuthorityAnswer const& given, std::vector<String> const& path) {
    ServerAnswer answer;
    answer.server = given.describe();
    answer.nsName = given.nsName;
    if (!given.address.isNone()) answer.address = given.address.toString();
    answer.chain.assign(path.begin() + 1, path.end());
    answer.chain.insert(answer.chain.end(), given.chain.begin(), given.chain.end());
    switch (given.outcome) {
    case DnsAuthorityAnswer::Alias:
        answer.passedOn = true;
        break;
    case DnsAuthorityAnswer::NoName:
        answer.exists = false;
        break;
    case DnsAuthorityAnswer::Failed:
        answer.failure = given.reason;
        break;
    case DnsAuthorityAnswer::Records:
    case DnsAuthorityAnswer::NoData:
        answer.records = given.records;
        break;
    }
    return answer;
}

// Every authoritative server of the name's zone, and of the zones its
// aliases lead to, through the resolver given or the system's.
void askAuthorities(CheckDkOptions const& options, std::vector<ServerAnswer>& answers,
                    std::vector<CheckFailure>& failures) {
    DnsAuthorityReport report;
    try {
        DnsAuthorities const authorities =
            options.resolver != nullptr ? DnsAuthorities(options.resolverAddress) : DnsAuthorities::forResolverFile();
        report = authorities.check(options.name);
    } catch (IOException const& e) {
        failures.push_back({concat("Error reading the resolver file: ", e.getMessage()), ExitLookupFailed});
        return;
    } catch (ParseException const& e) {
        usageError(concat("Invalid record name ", options.name, ": ", e.getMessage()));
    }
    for (DnsZoneCheck const& link : report.links) {
        if (link.failure.length > 0)
            failures.push_back(
                {link.path.size() > 1
                     ? concat(aliasText(options.name, std::vector<String>(link.path.begin() + 1, link.path.end())),
                              ": ", link.failure)
                     : link.failure,
                 ExitLookupFailed});
        for (DnsAuthorityAnswer const& given : link.answers)
            answers.push_back(answerOf(given, link.path));
    }
    if (report.failure.length > 0) failures.push_back({report.failure, ExitFailure});
}

// The validation of the name on a thread of its own, started as soon as the
// options are read (the library's set-up is most of the default mode's
// time) and stopped on every way out of the check: joined after its verdict,
// interrupted before it, so that a bad key file does not wait for a silent
// resolver. None with --server.
class Validation {
public:
    explicit Validation(CheckDkOptions const& options) {
        if (options.server != nullptr) return;
        _check = new DnssecCheck(options.resolver != nullptr ? StringDsc(*options.resolver) : "",
                                 options.trustAnchor != nullptr ? StringDsc(*options.trustAnchor) : "", options.name);
        _check->start();
    }
    ~Validation() {
        if (_check) _check->stop();
    }
    Validation(Validation const&) = delete;
    Validation& operator=(Validation const&) = delete;

    // The DNSSEC status, once the thread has it; a trust-anchor file the
    // library cannot use is a bad command line.
    DnssecStatus verdict() const {
        _check->awaitVerdict();
        if (_check->anchorProblem().length > 0) usageError(_check->anchorProblem());
        return _check->status();
    }

private:
    Ptr<DnssecCheck> _check;
};

// Writes the report: standard output first, then the error lines; a
// failure ends with its last line thrown with the report's status.
void emit(CheckReport const& report, OutputStream& out) {
    if (report.out.length > 0) out.write(report.out);
    out.flush();
    if (report.status == 0) {
        for (String const& line : report.errors)
            writeErrorLine(line.pointer);
        return;
    }
    for (size_t i = 0; i + 1 < report.errors.size(); ++i)
        writeErrorLine(report.errors[i].pointer);
    throw ExitStatusException(report.errors.empty() ? String("checkdk failed") : report.errors.back(), report.status);
}

} // namespace

void readServerOptions(CheckDkRequest const& request, DnsServer& server, DnsServer& resolver) {
    if (request.server != nullptr) server = serverOf(request.server, "server");
    if (request.resolver != nullptr) resolver = serverOf(request.resolver, "resolver");
}

CheckReport checkDk(CheckDkRequest const& request) {
    try {
        CheckDkOptions const options = readOptions(request);
        Validation const validation(options);
        keepSecretsOutOfDumps();
        Ptr<PrivateKey> key = readKeyFile(options.keyPath);
        std::vector<ServerAnswer> answers;
        std::vector<CheckFailure> failures;
        DnssecStatus dnssec;
        if (options.server != nullptr) {
            DnsServer const& server = options.serverAddress;
            answers.push_back(askResolver(DnsTxtLookup(server.address, server.port), options.name));
            answers.back().address = server.addressText();
            answers.back().port = server.port;
            dnssec.reason = "one server asked";
        } else {
            askAuthorities(options, answers, failures);
            dnssec = validation.verdict();
        }
        return judgeCheck(options.name, options.keyPath, *key, answers, failures, dnssec);
    } catch (ExitStatusException const& e) {
        CheckReport report;
        report.name = dkimRecordName(*request.selector, *request.domain);
        report.keyPath = keyPathOf(request);
        report.status = e.exitStatus();
        report.errors.push_back(e.getMessage());
        return report;
    }
}

void cmdCheckDk(void* context, ArgList& args) {
    CheckDkRequest request;
    request.selector = args.findValue("selector");
    request.domain = args.findValue("domain");
    request.server = args.findValue("server");
    request.resolver = args.findValue("resolver");
    request.trustAnchor = args.findValue("trust-anchor");
    request.key = args.findValue("key");
    OutputStream& out = *static_cast<OutputStream*>(context);
    CheckReport const report = checkDk(request);
    if (args.find("json") == nullptr) {
        emit(report, out);
        return;
    }
    out.write(checkReportJson(report));
    out.flush();
    if (report.status != 0) throw ExitStatusException("checkdk failed", report.status, true);
}
