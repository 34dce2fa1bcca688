// CheckDk: checkdk's arguments, key file and lookups wired to its rules and output.
#include "tool/CheckDk.h"

#include "crypto/PrivateKey.h"
#include "io/OutputStream.h"
#include "io/RegularFile.h"
#include "lang/Exception.h"
#include "lang/StringObject.h"
#include "lib/IOException.h"
#include "net/DnsTxtLookup.h"
#include "tool/DkimVerdict.h"
#include "tool/ErrorLines.h"
#include "tool/ExitStatus.h"
#include "tool/KeyFile.h"
#include "tool/Names.h"
#include "util/ArgList.h"
#include "util/LinkedList.h"

namespace {

// A trust-anchor file holds a few keys.
constexpr int MaxTrustAnchorSize = 64 * 1024;

// What the command line asks; the optional texts are null when absent.
struct CheckDkOptions {
    Ptr<StringObject> selector;
    Ptr<StringObject> domain;
    Ptr<StringObject> server;
    Ptr<StringObject> resolver;
    Ptr<StringObject> trustAnchor;
    String keyPath;
    String name;
};

[[noreturn]] void usageError(String const& message) { throw ExitStatusException(message, ExitUsage); }

DnsTxtLookup lookupOf(Ptr<StringObject> const& server, char const* what) {
    try {
        return DnsTxtLookup::forServer(*server);
    } catch (ParseException const& e) {
        usageError(concat("Invalid ", what, ": ", e.getMessage()));
    }
}

// The options, each checked before any query: the names, the servers, the
// trust-anchor file (a FIFO there would stall the validator).
CheckDkOptions readOptions(ArgList& args) {
    CheckDkOptions options;
    options.selector = args.findValue("selector");
    options.domain = args.findValue("domain");
    try {
        checkNames(*options.selector, *options.domain);
    } catch (CommandException const& e) {
        usageError(e.getMessage());
    }
    options.server = args.findValue("server");
    if (options.server != nullptr) lookupOf(options.server, "server");
    options.resolver = args.findValue("resolver");
    if (options.resolver != nullptr) lookupOf(options.resolver, "resolver");
    options.trustAnchor = args.findValue("trust-anchor");
    if (options.trustAnchor != nullptr) {
        String text;
        try {
            if (!readRegularFile(*options.trustAnchor, MaxTrustAnchorSize, text))
                throw IOException(concat(*options.trustAnchor, " is too large for a trust-anchor file"));
        } catch (IOException const& e) {
            usageError(concat("Error reading trust anchor: ", e.getMessage()));
        }
    }
    Ptr<StringObject> key = args.findValue("key");
    options.keyPath = key != nullptr ? String(*key) : concat(*options.selector, ".", *options.domain, ".pem");
    options.name = concat(*options.selector, "._domainkey.", *options.domain);
    return options;
}

// The answer of one recursive lookup; its failure is the lookup's message.
ServerAnswer askResolver(DnsTxtLookup const& lookup, StringDsc const& name) {
    ServerAnswer answer;
    try {
        Ptr<LinkedList> records;
        answer.exists = lookup.lookup(name, records);
        for (int i = 0; i < records->size(); ++i)
            answer.records.push_back(String(*Ptr<StringObject>(records->get(i))));
    } catch (IOException const& e) {
        answer.failure = e.getMessage();
    }
    return answer;
}

// Writes the report: standard output first, then the error lines; a
// failure ends with its last line thrown with the report's status.
void emit(CheckReport const& report, OutputStream& out) {
    if (report.out.length > 0) out.write(report.out);
    if (report.status == 0) {
        out.flush();
        for (String const& line : report.errors)
            writeErrorLine(line.pointer);
        return;
    }
    out.flush();
    for (size_t i = 0; i + 1 < report.errors.size(); ++i)
        writeErrorLine(report.errors[i].pointer);
    throw ExitStatusException(report.errors.empty() ? String("checkdk failed") : report.errors.back(), report.status);
}

} // namespace

void cmdCheckDk(void* context, ArgList& args) {
    OutputStream& out = *static_cast<OutputStream*>(context);
    CheckDkOptions const options = readOptions(args);
    Ptr<PrivateKey> key = readKeyFile(options.keyPath);

    std::vector<ServerAnswer> answers;
    DnssecStatus dnssec;
    if (options.server != nullptr) {
        answers.push_back(askResolver(lookupOf(options.server, "server"), options.name));
        dnssec.reason = "one server asked";
    } else {
        DnsTxtLookup const lookup =
            options.resolver != nullptr ? lookupOf(options.resolver, "resolver") : DnsTxtLookup();
        answers.push_back(askResolver(lookup, options.name));
        dnssec.reason = "no validator";
    }
    emit(judgeCheck(options.name, options.keyPath, *key, answers, std::vector<CheckFailure>(), dnssec), out);
}
