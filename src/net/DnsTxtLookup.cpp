// DnsTxtLookup: TXT queries over DnsExchange, aliases followed.
#include "net/DnsTxtLookup.h"

#include "io/RegularFileText.h"
#include "lang/Exception.h"
#include "lang/StringObject.h"
#include "lib/IOException.h"
#include "net/DnsExchange.h"

namespace {

// Looks up the TXT records of a name through DnsExchange, at one given server or at those of the
// resolver file. A lookup gets its server list, sets one deadline for all its work and repeats ask
// until there are records, no further alias, or a name that does not exist. The chain gathered
// over these rounds is what stops loops and overlong chains. Failures leave through lookupFailed
// or as AliasChainException.
constexpr int MaxResolverFile = 64 * 1024;

// "nameserver ADDRESS": the address, or nothing; "options ... use-vc ...".
void readLine(StringDsc const& line, DnsTxtLookup::ResolverConfig& config) {
    int pos = 0;
    StringDsc const keyword = RegularFileText::nextWord(line, pos);
    if (keyword.equalsIgnoreCase("options")) {
        for (StringDsc word = RegularFileText::nextWord(line, pos); word.length > 0;
             word = RegularFileText::nextWord(line, pos))
            if (word.equals("use-vc")) config.useTcp = true;
        return;
    }
    std::vector<DnsServer>& servers = config.servers;
    // Other keywords, and name servers beyond MaxServers, are passed over without an error.
    if (!keyword.equalsIgnoreCase("nameserver") || static_cast<int>(servers.size()) == DnsTxtLookup::MaxServers) return;
    StringDsc const address = RegularFileText::nextWord(line, pos);
    try {
        servers.push_back(DnsServer(IpAddress::parse(address), DnsServer::DefaultPort));
    } catch (ParseException const&) {
        // A scoped or misspelt address: the C library skips it too.
    }
}

} // namespace

// The file is not read here but in each lookup, so a later change to it is picked up.
DnsTxtLookup::DnsTxtLookup() : _system(true), _resolverPath("/etc/resolv.conf") {}

DnsTxtLookup::DnsTxtLookup(IpAddress const& server, int port) : _system(false), _server(server, port) {}

DnsTxtLookup DnsTxtLookup::forServer(StringDsc const& text) {
    DnsServer const server = DnsServer::parse(text);
    return DnsTxtLookup(server.address, server.port);
}

DnsTxtLookup DnsTxtLookup::forResolverFile(StringDsc const& path) {
    DnsTxtLookup lookup;
    lookup._resolverPath = path;
    return lookup;
}

DnsTxtLookup::ResolverConfig DnsTxtLookup::readResolverFile(CString const& path) {
    RegularFileText::Texts texts;
    texts.what = path;
    texts.missing = RegularFileText::MissingFails;
    String const text = RegularFileText::read(path, MaxResolverFile, texts).text;
    ResolverConfig config;
    int pos = 0;
    // nextLine has to move pos on for this loop to end. An empty file skips it and gets the local
    // server below.
    while (pos < text.length)
        readLine(RegularFileText::nextLine(text, pos), config);
    // Guarantees at least one server, so that ask has something to try.
    if (config.servers.empty()) config.servers.push_back(DnsServer(IpAddress::localhost(), DnsServer::DefaultPort));
    return config;
}

String DnsTxtLookup::describe() const {
    if (_system) return String("the system's name servers");
    return _server.describe();
}

String DnsTxtLookup::failureText(StringDsc const& name, StringDsc const& reason) const {
    String message("DNS lookup of ");
    message.append(name);
    if (!_system) message.append(" at ").append(describe());
    message.append(" failed: ");
    message.append(reason);
    return message;
}

void DnsTxtLookup::lookupFailed(StringDsc const& name, StringDsc const& reason) const {
    throw IOException(failureText(name, reason));
}

DnsTxtLookup::ResolverConfig DnsTxtLookup::config(StringDsc const& name) const {
    if (!_system) {
        ResolverConfig one;
        one.servers.push_back(_server);
        return one;
    }
    try {
        return readResolverFile(_resolverPath);
    } catch (IOException const&) {
        // lookupFailed always throws, so no return is needed after it, here or at the end of ask
        // and lookup.
        lookupFailed(name, "the resolver cannot be set up");
    }
}

// One TXT question about `asked` (`name`, or a name its chain led to), to
// each server in turn until one answers with a code that is no failure.
DnsTxtAnswer DnsTxtLookup::ask(StringDsc const& name, StringDsc const& asked, ResolverConfig const& config,
                               int64_t deadline) const {
    String reason;
    for (DnsServer const& server : config.servers) {
        DnsExchange exchange(server.address, server.port, asked, DnsMessage::TypeTxt, true);
        exchange.setTcpOnly(config.useTcp);
        DnsExchange::runAll(std::vector<DnsExchange*>(1, &exchange), deadline);
        // Overwritten for each server, so the error reports the last one tried.
        reason = exchange.failure();
        if (exchange.succeeded()) {
            reason = DnsMessage::rcodeText(exchange.message().rcode);
            // NxDomain gives no failure text either, so it is returned as an answer and the next
            // server is not asked.
            if (reason.length == 0) return readTxtAnswer(exchange.message(), asked);
        }
        // The servers share the deadline. Going on without time left could only replace the reason
        // just found.
        if (DnsExchange::nowMillis() >= deadline) break;
    }
    lookupFailed(name, reason);
}

bool DnsTxtLookup::lookup(StringDsc const& name, Ptr<LinkedList>& records, std::vector<String>& chain) const {
    // Both results are reset first, so nothing from an earlier call remains, even when this one
    // throws.
    records = new LinkedList();
    chain.clear();
    if (name.length > DnsMessage::MaxName) lookupFailed(name, "name too long");
    ResolverConfig const servers = config(name);
    // One limit for the whole lookup, not a new one for each alias or server.
    int64_t const deadline = DnsExchange::nowMillis() + LookupMillis;
    try {
        for (;;) {
            String const asked(chain.empty() ? name : StringDsc(chain.back()));
            DnsTxtAnswer const answer = ask(name, asked, servers, deadline);
            // The answer's own chain was checked only from `asked`. Adding its names one by one
            // checks them against the whole chain from `name`: a -> b in one answer and b -> a in
            // the next is caught here as a loop.
            for (String const& next : answer.chain)
                DnsMessage::extendAliasChain(name, chain, next);
            // Comes after the chain was extended, so the caller can see which alias led to the
            // missing name.
            if (answer.rcode == DnsMessage::NxDomain) return false;
            // A chain that ends without records may end at the edge of what
            // the server knows: its last name is asked again.
            if (!answer.records.empty() || answer.chain.empty()) {
                // There may be no records: the name then exists without TXT data, and the result
                // is true with an empty list.
                for (String const& text : answer.records)
                    records->addLast(StringObject::New(text));
                return true;
            }
        }
    } catch (CnameChainException const& e) {
        // CnameChainException is a ParseException, so its handler must stay before the general
        // one, or chain errors would become plain lookup failures.
        throw AliasChainException(failureText(name, e.getMessage()));
    } catch (ParseException const& e) {
        lookupFailed(name, e.getMessage());
    }
}

bool DnsTxtLookup::lookup(StringDsc const& name, Ptr<LinkedList>& records) const {
    std::vector<String> chain;
    return lookup(name, records, chain);
}
