// CheckTlsa: checktlsa's command line, lookups and TLS probes wired to its rules and output.
#include "tool/CheckTlsa.h"

#include <memory>
#include <unistd.h>

#include "io/OutputStream.h"
#include "lang/Exception.h"
#include "lang/StringObject.h"
#include "lib/IOException.h"
#include "net/DnsServer.h"
#include "net/DnssecResolver.h"
#include "tool/CertificateFile.h"
#include "tool/ErrorLines.h"
#include "tool/Names.h"
#include "tool/NewCert.h"
#include "tool/Tlsa.h"
#include "tool/TlsaPublishing.h"
#include "util/ArgList.h"
#include "util/LinkedList.h"

namespace {

// Makes one probe and adds its outcome to the report. A SmtpTlsProbeException becomes an entry
// through judgeProbeFailure, so one address that fails does not stop runTlsaCheck from probing the
// next.
void probeAddress(TlsaReport& report, TlsaCheckRequest const& request, IpAddress const& address,
                  std::vector<TlsaRecord> const& records) {
    SmtpTlsProbe probe(address, request.connectPort);
    probe.setStart(request.port == 465 ? SmtpTlsProbe::Start::Immediate : SmtpTlsProbe::Start::StartTls);
    // The host of the command line is named even when --connect gave the address.
    probe.setServerName(request.host);
    probe.setHeloName(request.heloName);
    probe.setDeadlines(request.stepMillis, request.totalMillis);
    for (TlsaRecord const& record : records)
        probe.addRecord(record);
    try {
        SmtpTlsProbe::Result const result = probe.run();
        judgeServedCertificate(report, probe.describe(), request.owner, result, records, *request.certificate,
                               request.source);
    } catch (SmtpTlsProbeException const& e) {
        judgeProbeFailure(report, e);
    }
}

// The name this host gives in EHLO: its qualified name when that is a
// domain name with a dot, else "localhost".
String heloName() {
    String const hostName = hostNameOrLocalhost();
    // The dot must not come first: "mail" gives -1 and ".org" gives 0, so both end as "localhost",
    // while "mail.example.org" gives 4 and goes on to usableCommonName.
    bool const qualified = hostName.indexOf(".") > 0 && usableCommonName(hostName);
    return qualified ? hostName : String("localhost");
}

// The validating resolver's answers as the rules take them.
class DnssecTlsaResolver : public TlsaResolver {
public:
    explicit DnssecTlsaResolver(TlsaResolverSettings const& settings)
        : _resolver(settings.forwarder, settings.trustAnchorFile) {}

    TlsaLookupResult lookupTlsa(CString const& owner) override {
        TlsaLookupResult result;
        DnssecResolver::Answer answer;
        // On failure `ask` has already put its line in result.reason, so only the flag is left to
        // set.
        if (!ask(owner, DnssecResolver::TypeTlsa, answer, result.reason)) {
            result.failed = true;
            return result;
        }
        // A name that does not exist is no failure here, as `ask` lets NXDOMAIN through; the rules
        // learn of it from `exists`.
        result.exists = answer.exists;
        // The list may be null, which leaves rdata empty; the test stands in the loop's condition
        // so that size() is not called on a null pointer.
        for (int i = 0; answer.records != nullptr && i < answer.records->size(); ++i) {
            Ptr<StringObject> rdata(answer.records->get(i));
            result.rdata.push_back(String(*rdata));
        }
        result.verdict = answer.security;
        result.reason = answer.reason;
        return result;
    }

    std::vector<IpAddress> lookupAddresses(CString const& host, String& failure) override {
        std::vector<IpAddress> addresses;
        // A is asked before AAAA, so the IPv4 addresses are probed and reported first.
        for (int type : {DnssecResolver::TypeA, DnssecResolver::TypeAaaa}) {
            DnssecResolver::Answer answer;
            // One type that fails does not discard the other's addresses, so `failure` can be set
            // although addresses are returned; runTlsaCheck reads it only when there are none.
            // When both fail, the AAAA line replaces the A line.
            if (!ask(host, type, answer, failure)) continue;
            for (int i = 0; answer.records != nullptr && i < answer.records->size(); ++i) {
                Ptr<StringObject> rdata(answer.records->get(i));
                try {
                    addresses.push_back(IpAddress::fromNetwork(*rdata));
                } catch (IOException const&) {
                    // Not an address of the length its type has: skipped.
                }
            }
        }
        // A line from `ask` says more than "no address" and is kept; this text is for questions
        // that were answered without a usable address.
        if (addresses.empty() && failure.length == 0) failure = "no address";
        return addresses;
    }

private:
    // The answer to one question; false, with the line that says why in
    // `failure`, when the lookup failed or the response code is neither
    // NOERROR nor NXDOMAIN.
    bool ask(CString const& name, int type, DnssecResolver::Answer& answer, String& failure) {
        try {
            answer = _resolver.query(name, type);
        } catch (IOException const& e) {
            failure = e.getMessage();
            return false;
        }
        // NXDOMAIN counts as an answer, since a missing name is something for the rules to judge
        // and not a fault of the lookup.
        if (answer.rcode == DnssecResolver::RcodeNoError || answer.rcode == DnssecResolver::RcodeNxDomain) return true;
        String code;
        if (answer.rcode == DnssecResolver::RcodeServFail) {
            code = "server failure";
        } else if (answer.rcode == 5) {
            code = "query refused";
        } else {
            // Codes without words of their own are shown as a number: 9 gives "response code 9".
            code = "response code ";
            code.append(answer.rcode);
        }
        failure = concat("DNS lookup of ", name, " through ", _resolver.describe(), " failed: ", code);
        return false;
    }

    // One resolver, with its forwarder and trust anchor, serves the TLSA question and the address
    // questions alike.
    DnssecResolver _resolver;
};

// `text` as address[:port] into `address` and `port`; a bad one is a bad
// command line, with `what` before the parser's message.
void readAddress(StringDsc const& text, char const* what, IpAddress& address, int& port) {
    try {
        // The result can be left unread: it is false only for an empty text, and
        // readTlsaCheckRequest calls this only for a value that is not empty.
        parseConnectTarget(text, address, port);
    } catch (ParseException const& e) {
        throw ExitStatusException(concat(what, e.getMessage()), ExitUsage);
    }
}

} // namespace

void cmdCheckTlsa(void* context, ArgList& args) {
    OutputStream& out = *static_cast<OutputStream*>(context);
    TlsaCheckRequest request;
    TlsaResolverSettings settings;
    // The command line is read in full before the resolver is made, so a bad option or certificate
    // ends the command before any lookup.
    readTlsaCheckRequest(args, request, settings);
    // Held by pointer so that it can be made inside the try and used after it: the handlers below
    // turn only set-up errors into exit statuses, not those thrown by the check itself.
    std::unique_ptr<DnssecTlsaResolver> resolver;
    try {
        resolver.reset(new DnssecTlsaResolver(settings));
    } catch (ParseException const& e) {
        throw ExitStatusException(concat("Invalid resolver: ", e.getMessage()), ExitUsage);
    } catch (ResolverSetupException const& e) {
        // Only the library's own set-up is not about a file or address given.
        throw ExitStatusException(e.getMessage(), ExitLookupFailed);
    } catch (IOException const& e) {
        throw ExitStatusException(e.getMessage(), ExitUsage);
    }
    printTlsaReport(out, STDERR_FILENO, runTlsaCheck(request, *resolver), request);
}

void readTlsaCheckRequest(ArgList& args, TlsaCheckRequest& request, TlsaResolverSettings& settings) {
    Ptr<StringObject> host = args.findValue("host");
    Ptr<StringObject> portText = args.findValue("port");
    request.host = *host;
    // The pointer for --port may be null and is passed on as it is, whereas host is a required
    // positional in gCheckTlsaArgs and is dereferenced directly.
    request.owner = tlsaOwner(portText.get(), *host, request.port);
    // Copied after tlsaOwner has been given request.port to fill in, and before --connect is read,
    // so that the records' port is the default for the connection and a port in --connect replaces
    // it.
    request.connectPort = request.port;
    Ptr<StringObject> connect = args.findValue("connect");
    if (connect != nullptr) {
        request.connect = true;
        request.connectAddressGiven = connect->length > 0;
        if (request.connectAddressGiven)
            readAddress(*connect, "Invalid address for --connect: ", request.connectAddress, request.connectPort);
        request.heloName = heloName();
    }
    Ptr<StringObject> resolver = args.findValue("resolver");
    if (resolver != nullptr) {
        // An empty forwarder in the settings stands for the system's resolvers, so an accepted
        // "--resolver=" would silently use those instead of reporting the mistake.
        if (resolver->length == 0) throw ExitStatusException("Invalid resolver: no address", ExitUsage);
        settings.forwarder = *resolver;
    }
    Ptr<StringObject> anchor = args.findValue("trust-anchor");
    if (anchor != nullptr) {
        // Refused for the same reason: an empty file name in the settings selects the root's trust
        // anchor.
        if (anchor->length == 0) throw ExitStatusException("Invalid trust anchor: no file", ExitUsage);
        settings.trustAnchorFile = *anchor;
    }
    Ptr<StringObject> path = args.findValue("cert");
    request.source = certificateSource(path.get());
    request.certificate = readCertificateFile(path.get());
}

TlsaReport runTlsaCheck(TlsaCheckRequest const& request, TlsaResolver& resolver) {
    TlsaReport report;
    TlsaLookupResult const lookup = resolver.lookupTlsa(request.owner);
    // The records are judged once, and the list that comes back is given to each probe.
    std::vector<TlsaRecord> const records =
        judgeTlsaRecords(report, request.owner, lookup, *request.certificate, request.source);
    // Only `connect` decides whether to go on: problems already found in the records do not keep
    // the probes from running.
    if (!request.connect) return report;
    std::vector<IpAddress> addresses;
    if (request.connectAddressGiven) {
        // A given address takes the place of the lookup, so the host's own addresses are neither
        // asked for nor probed.
        addresses.push_back(request.connectAddress);
    } else {
        String failure;
        addresses = resolver.lookupAddresses(request.host, failure);
        if (addresses.empty())
            report.problem(concat("Lookup of the addresses of ", request.host, " failed: ", failure), ExitLookupFailed);
    }
    for (IpAddress const& address : addresses)
        probeAddress(report, request, address, records);
    return report;
}

void printTlsaReport(OutputStream& out, int errFd, TlsaReport const& report, TlsaCheckRequest const& request) {
    for (String const& line : report.findings())
        out.write(concat(line, "\n"));
    if (report.showRecordToPublish)
        out.write(concat("Record to publish: ", publishTlsa(TlsaFormat::Zone, request.owner,
                                                            TlsaRecord::forCertificate(*request.certificate))));
    std::vector<String> const& problems = report.problems();
    if (problems.empty()) return;
    // The findings are flushed before anything goes to errFd, which is written directly; otherwise
    // the problems could appear ahead of them when both end in the same place.
    out.flush();
    // The last problem is left for the exception, so that it is not printed twice: of three
    // problems, two are written here and the third is thrown.
    for (size_t i = 0; i + 1 < problems.size(); ++i)
        writeEscapedLine(errFd, problems[i].pointer, static_cast<size_t>(problems[i].length));
    throw ExitStatusException(problems.back(), report.status());
}

bool parseConnectTarget(StringDsc const& text, IpAddress& address, int& port) {
    if (text.length == 0) return false;
    DnsServer const target = DnsServer::parse(text, port);
    address = target.address;
    port = target.port;
    return true;
}
