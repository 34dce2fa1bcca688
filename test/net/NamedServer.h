// NamedServer: BIND's named serving one zone on a free loopback port, for tests.
#ifndef TVLO_TEST_NET_NAMEDSERVER_H
#define TVLO_TEST_NET_NAMEDSERVER_H

#include <arpa/inet.h>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <netinet/in.h>
#include <string>
#include <sys/socket.h>
#include <unistd.h>
#include <utility>
#include <vector>

#include "LoggedProcess.h"

// A zone file: its SOA record, then `records`.
inline std::string zoneOf(std::string const& records) {
    return "$TTL 60\n@ IN SOA ns1 hostmaster 1 3600 600 86400 60\n" + records;
}

// `text` as the quoted strings of a TXT record in a zone file, each after a
// space and of at most `chunk` bytes: ("abc", 2) -> ` "ab" "c"`.
inline std::string quotedStrings(std::string const& text, size_t chunk = 255) {
    std::string quoted;
    for (size_t at = 0; at < text.size(); at += chunk)
        quoted += " \"" + text.substr(at, chunk) + "\"";
    return quoted;
}

// Runs `named -g` in the foreground as the current user, on 127.0.0.1 and ::1
// at a port that was free for UDP and TCP, authoritative for one zone whose
// records the test gives. Its log (standard error, with every query) is read
// by a LoggedProcess, so a test can wait for a line instead of sleeping.
// stop(), or the destructor, ends it and removes its directory.
class NamedServer {
public:
    // The options of a server that only answers for its own zones.
    static constexpr char const* Authoritative = "  recursion no;\n  dnssec-validation no;\n";
    // What named logs once it serves.
    static constexpr char const* Running = " running\n";

    NamedServer() = default;
    ~NamedServer() { stop(); }
    NamedServer(NamedServer const&) = delete;
    NamedServer& operator=(NamedServer const&) = delete;

    // Starts named for the zone `origin` with `records` (zone-file lines,
    // relative to the origin) after its SOA and NS records, and `options`
    // added to the options block. False, with the reason in log(), when it
    // does not come up within 30 seconds.
    bool start(std::string const& origin, std::string const& records, std::string const& options = "") {
        if (!prepare(freePort())) return false;
        writeConfig(_dir, _port, origin, records, options);
        return launch();
    }

    // Starts named on the IPv4 loopback address `address` ("127.0.0.2":
    // all of 127/8 is local) at `port` only, primary for each zone of
    // `zones`: its origin and its whole zone file. Several servers share a
    // port this way, each on an address of its own, as NS records need.
    bool startZones(std::string const& address, int port,
                    std::vector<std::pair<std::string, std::string>> const& zones) {
        if (!prepare(port)) return false;
        std::ofstream conf(_dir + "/named.conf");
        conf << configHead(_dir, port, address, "none", std::string(Authoritative) + "  querylog yes;\n");
        for (size_t i = 0; i < zones.size(); ++i) {
            std::string const file = "zone" + std::to_string(i);
            std::ofstream(_dir + "/" + file) << zones[i].second << "\n";
            conf << "zone \"" << zones[i].first << "\" { type primary; file \"" << file << "\"; };\n";
        }
        conf.close();
        return launch();
    }

    // The start of a named.conf for a server that keeps its files in `dir`,
    // has no control channel and listens at `port` on `ipv4` and `ipv6`
    // (address lists: "127.0.0.1", "none"); `options` (lines that end in
    // ";\n") go into its options block.
    static std::string configHead(std::string const& dir, int port, std::string const& ipv4, std::string const& ipv6,
                                  std::string const& options) {
        std::string const at = " port " + std::to_string(port) + " { ";
        return "options {\n  directory \"" + dir + "\";\n  pid-file none;\n  session-keyfile none;\n  listen-on" + at +
               ipv4 + "; };\n  listen-on-v6" + at + ipv6 + "; };\n" + options + "};\ncontrols { };\n";
    }

    // The command that runs named in the foreground on the configuration `conf`.
    static std::vector<std::string> command(std::string const& conf) {
        return {"/usr/sbin/named", "-g", "-n", "1", "-c", conf};
    }

    // Writes `dir`/named.conf and the zone it names, for named on 127.0.0.1
    // and ::1 at `port`; start() runs named with them.
    static void writeConfig(std::string const& dir, int port, std::string const& origin, std::string const& records,
                            std::string const& options = "") {
        std::ofstream(dir + "/zone") << "$TTL 60\n"
                                     << "@ IN SOA ns hostmaster 1 3600 600 86400 60\n"
                                     << "@ IN NS ns\n"
                                     << "ns IN A 127.0.0.1\n"
                                     << records << "\n";
        std::ofstream(dir + "/named.conf")
            << configHead(dir, port, "127.0.0.1", "::1",
                          std::string(Authoritative) + "  querylog yes;\n" + options + "\n")
            << "zone \"" << origin << "\" { type primary; file \"zone\"; };\n";
    }

    // Ends named (SIGTERM) and waits for it. Its log stays readable.
    void stop() {
        _process.stop();
        if (!_dir.empty()) {
            std::error_code ignored;
            std::filesystem::remove_all(_dir, ignored);
            _dir.clear();
        }
    }

    int port() const { return _port; }
    // "127.0.0.1:PORT", for --server.
    std::string address() const { return "127.0.0.1:" + std::to_string(_port); }

    // Waits until the log holds `text` (true), named has closed its log, or
    // `seconds` have passed (false).
    bool waitForLog(std::string const& text, int seconds) { return _process.waitForLog(text, seconds); }

    // Why the server did not start, then named's output.
    std::string log() const { return _failure + _process.log(); }

    // A port on which nothing listens: one that was free when asked.
    static int freePort() {
        for (int attempt = 0; attempt < 20; ++attempt) {
            int tcp = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
            sockaddr_in address = {};
            address.sin_family = AF_INET;
            address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
            socklen_t length = sizeof address;
            int port = 0;
            if (tcp >= 0 && bind(tcp, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0 &&
                getsockname(tcp, reinterpret_cast<sockaddr*>(&address), &length) == 0) {
                port = ntohs(address.sin_port);
                int udp = socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
                if (udp < 0 || bind(udp, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0) port = 0;
                if (udp >= 0) close(udp);
            }
            if (tcp >= 0) close(tcp);
            if (port != 0) return port;
        }
        return 0;
    }

private:
    // A fresh directory and log for a server at `port`.
    bool prepare(int port) {
        stop();
        _failure.clear();
        char pattern[] = "/tmp/tvlo-named-XXXXXX";
        if (!mkdtemp(pattern)) return fail("mkdtemp failed");
        _dir = pattern;
        _port = port;
        if (_port == 0) return fail("no free port");
        return true;
    }

    // Runs named on the configuration written and waits until it serves.
    bool launch() {
        if (!_process.start(command(_dir + "/named.conf"))) return fail("cannot start named");
        if (!waitForLog(Running, 30)) {
            stop();
            return false;
        }
        return true;
    }

    bool fail(std::string const& why) {
        _failure += why + "\n";
        return false;
    }

    std::string _dir;
    int _port = 0;
    LoggedProcess _process;
    std::string _failure;
};

#endif
