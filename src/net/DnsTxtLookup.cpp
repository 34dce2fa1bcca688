// DnsTxtLookup: TXT queries over DnsExchange, aliases followed.
#include "net/DnsTxtLookup.h"

#include <cerrno>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "lang/Exception.h"
#include "lang/StringObject.h"
#include "lib/IOException.h"
#include "net/DnsExchange.h"

namespace {

constexpr int MaxResolverFile = 64 * 1024;

// A descriptor closed on every path.
class Descriptor {
public:
    explicit Descriptor(int fd) : _fd(fd) {}
    ~Descriptor() {
        if (_fd >= 0) close(_fd);
    }
    Descriptor(Descriptor const&) = delete;
    Descriptor& operator=(Descriptor const&) = delete;
    int get() const { return _fd; }

private:
    int _fd;
};

[[noreturn]] void fileFailed(char const* what, CString const& path, int err) {
    String message(what);
    message.append(path);
    throw IOException(message, err);
}

// The text of a regular file, at most MaxResolverFile bytes of it.
String readBounded(CString const& path) {
    Descriptor fd(open(path.pointer, O_RDONLY | O_NONBLOCK | O_CLOEXEC | O_NOCTTY));
    if (fd.get() < 0) fileFailed("Error opening ", path, errno);
    struct stat st;
    if (fstat(fd.get(), &st) != 0) fileFailed("Error opening ", path, errno);
    if (!S_ISREG(st.st_mode)) {
        String message("Error opening ");
        message.append(path);
        throw IOException(message.append(": not a regular file"));
    }
    String text;
    text.NeedMore(MaxResolverFile);
    char buffer[4096];
    while (text.length < MaxResolverFile) {
        ssize_t n = read(fd.get(), buffer, sizeof buffer);
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) fileFailed("Error reading ", path, errno);
        if (n == 0) break;
        int const room = MaxResolverFile - text.length;
        text.append(StringDsc(buffer, n < room ? static_cast<int>(n) : room));
    }
    return text;
}

bool isBlank(char c) { return c == ' ' || c == '\t' || c == '\r'; }

// The next word of `line` from `pos` on, pos moved past it.
StringDsc nextWord(StringDsc const& line, int& pos) {
    while (pos < line.length && isBlank(line.pointer[pos]))
        ++pos;
    int const start = pos;
    while (pos < line.length && !isBlank(line.pointer[pos]))
        ++pos;
    return line.substring(start, pos);
}

// "nameserver ADDRESS": the address, or nothing; "options ... use-vc ...".
void readLine(StringDsc const& line, DnsTxtLookup::ResolverConfig& config) {
    int pos = 0;
    StringDsc const keyword = nextWord(line, pos);
    if (keyword.equalsIgnoreCase("options")) {
        for (StringDsc word = nextWord(line, pos); word.length > 0; word = nextWord(line, pos))
            if (word.equals("use-vc")) config.useTcp = true;
        return;
    }
    std::vector<DnsServer>& servers = config.servers;
    if (!keyword.equalsIgnoreCase("nameserver") || static_cast<int>(servers.size()) == DnsTxtLookup::MaxServers) return;
    StringDsc const address = nextWord(line, pos);
    try {
        servers.push_back(DnsServer(IpAddress::parse(address), DnsServer::DefaultPort));
    } catch (ParseException const&) {
        // A scoped or misspelt address: the C library skips it too.
    }
}

// The names of `more` appended to `chain`, checked against `name` and the
// names already there. Throws ParseException as DnsMessage::aliasChain.
void extendChain(StringDsc const& name, std::vector<String>& chain, std::vector<String> const& more) {
    for (String const& next : more) {
        bool loop = sameDnsName(next, name);
        for (String const& seen : chain)
            loop = loop || sameDnsName(next, seen);
        if (!loop && static_cast<int>(chain.size()) < DnsMessage::MaxAliases) {
            chain.push_back(next);
            continue;
        }
        String message(loop ? "CNAME loop: " : "CNAME chain of ");
        message.append(name);
        if (!loop) throw ParseException(message.append(" longer than 8 links"));
        for (String const& seen : chain)
            message.append(" -> ").append(seen);
        throw ParseException(message.append(" -> ").append(next));
    }
}

} // namespace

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
    String const text = readBounded(path);
    ResolverConfig config;
    int start = 0;
    while (start < text.length) {
        int end = text.indexOf("\n", start);
        if (end < 0) end = text.length;
        readLine(text.substring(start, end), config);
        start = end + 1;
    }
    if (config.servers.empty()) config.servers.push_back(DnsServer(IpAddress::localhost(), DnsServer::DefaultPort));
    return config;
}

String DnsTxtLookup::describe() const {
    if (_system) return String("the system's name servers");
    return _server.describe();
}

void DnsTxtLookup::lookupFailed(StringDsc const& name, StringDsc const& reason) const {
    String message("DNS lookup of ");
    message.append(name);
    if (!_system) message.append(" at ").append(describe());
    message.append(" failed: ");
    message.append(reason);
    throw IOException(message);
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
        reason = exchange.failure();
        if (exchange.succeeded()) {
            reason = DnsMessage::rcodeText(exchange.message().rcode);
            if (reason.length == 0) return readTxtAnswer(exchange.message(), asked);
        }
        if (DnsExchange::nowMillis() >= deadline) break;
    }
    lookupFailed(name, reason);
}

bool DnsTxtLookup::lookup(StringDsc const& name, Ptr<LinkedList>& records, std::vector<String>& chain) const {
    records = new LinkedList();
    chain.clear();
    if (name.length > DnsMessage::MaxName) lookupFailed(name, "name too long");
    ResolverConfig const servers = config(name);
    int64_t const deadline = DnsExchange::nowMillis() + LookupMillis;
    try {
        for (;;) {
            String const asked(chain.empty() ? name : StringDsc(chain.back()));
            DnsTxtAnswer const answer = ask(name, asked, servers, deadline);
            extendChain(name, chain, answer.chain);
            if (answer.rcode == DnsMessage::NxDomain) return false;
            // A chain that ends without records may end at the edge of what
            // the server knows: its last name is asked again.
            if (!answer.records.empty() || answer.chain.empty()) {
                for (String const& text : answer.records)
                    records->addLast(StringObject::New(text));
                return true;
            }
        }
    } catch (ParseException const& e) {
        lookupFailed(name, e.getMessage());
    }
}

bool DnsTxtLookup::lookup(StringDsc const& name, Ptr<LinkedList>& records) const {
    std::vector<String> chain;
    return lookup(name, records, chain);
}
