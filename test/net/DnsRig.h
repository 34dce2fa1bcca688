// DnsRig: BIND's named as authoritative servers and unbound as resolver, on port 53 of a namespace of the test's own.
#ifndef TVLO_TEST_NET_DNSRIG_H
#define TVLO_TEST_NET_DNSRIG_H

#include <algorithm>
#include <arpa/inet.h>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <map>
#include <memory>
#include <net/if.h>
#include <netinet/in.h>
#include <sched.h>
#include <sstream>
#include <string>
#include <sys/ioctl.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>
#include <utility>
#include <vector>

#include "LoggedProcess.h"
#include "NamedServer.h"
#include "TestSupport.h"

// The DNS of a small Internet inside the test process's own network namespace
// (enterNamespace()): up to three named instances as authoritative servers on
// port 53 at 127.0.0.2, 127.0.0.3 and ::1, each serving the zones the test
// gives, optionally signed with dnssec-keygen and dnssec-signzone (their DS
// records then make trustAnchorFile()); unbound at 127.0.0.1:53 (and
// [::1]:5353) as the recursive resolver, with a stub zone for each zone;
// optionally a second resolver at 127.0.0.4 that strips every signature
// (named forwarding to unbound without EDNS, so without the DO bit). start()
// returns once every program has said it serves; stop(), or the destructor,
// ends them all and removes the rig's directory. One rig at a time per
// process (the addresses are fixed); used from one thread. Zones are named
// under example.com and the like: unbound and libunbound answer names under
// test., invalid., localhost. and home.arpa. themselves; the root is no zone
// of the rig.
class DnsRig {
public:
    static constexpr int ServerCount = 3;
    static constexpr char const* ResolverAddress = "127.0.0.1";
    // The recursive resolver on IPv6, at a port of its own (named holds ::1:53).
    static constexpr char const* ResolverAddress6 = "[::1]:5353";
    static constexpr char const* StrippingResolverAddress = "127.0.0.4";
    // Loopback addresses that nothing of the rig uses, for the test's own
    // servers (a silent one, say): 127.0.0.5 to 127.0.0.9.
    static constexpr char const* SpareAddress = "127.0.0.5";

    // 127.0.0.2, 127.0.0.3, ::1 for 0, 1, 2.
    static char const* serverAddress(int index) {
        static char const* const addresses[ServerCount] = {"127.0.0.2", "127.0.0.3", "::1"};
        return addresses[index];
    }

    struct Zone {
        Zone(std::string const& zoneOrigin, std::string const& zoneRecords)
            : origin(zoneOrigin), records(zoneRecords) {}

        // Without final dot: "example.com".
        std::string origin;
        // Zone-file lines relative to the origin. The rig writes $TTL 60, the
        // SOA record, and an NS record and its address for each of `servers`
        // and `lame` (ns1 A 127.0.0.2, ns2 A 127.0.0.3, ns3 AAAA ::1, by
        // index) before them.
        std::string records;
        // The servers (indexes) that load the zone.
        std::vector<int> servers = {0};
        // Servers named in the NS records that do not load the zone (they
        // answer REFUSED), started all the same.
        std::vector<int> lame;
        bool sign = false;
        // Records served by one server instead of `records`, by index.
        std::map<int, std::string> recordsOnServer;
        // After signing, in every signed file of the zone: the first
        // occurrence of each `first` replaced by `second` (say one TXT
        // string), so that its signature no longer holds.
        std::vector<std::pair<std::string, std::string>> tamper;
    };

    struct Options {
        // Also run the resolver at StrippingResolverAddress.
        bool strippingResolver = false;
    };

    DnsRig() = default;
    ~DnsRig() { stop(); }
    DnsRig(DnsRig const&) = delete;
    DnsRig& operator=(DnsRig const&) = delete;

    // Moves the calling thread, and so every thread and process it starts
    // later, into a new network namespace whose loopback is up with
    // 127.0.0.2 to 127.0.0.9 and ::1. Once per process; call it from the
    // test's main thread before any rig starts, in a test binary of its own
    // (the other tests of the binary run in the namespace too). Empty when
    // the namespace is there; otherwise the reason for GTEST_SKIP.
    static std::string enterNamespace() {
        static std::string const reason = [] {
            if (geteuid() != 0) return std::string("a network namespace of its own needs root");
            if (unshare(CLONE_NEWNET) != 0) return std::string("unshare(CLONE_NEWNET) failed: ") + strerror(errno);
            return setUpLoopback();
        }();
        return reason;
    }

    // False, with the reason in log(), when a tool fails or a program does
    // not come up within 20 seconds; the rig is stopped then.
    bool start(std::vector<Zone> const& zones) { return start(zones, Options()); }
    bool start(std::vector<Zone> const& zones, Options const& options) {
        stop();
        _log.clear();
        char pattern[] = "/tmp/tvlo-dnsrig-XXXXXX";
        if (!mkdtemp(pattern)) return fail("mkdtemp failed");
        _dir = pattern;
        std::ofstream(_dir + "/anchors");
        for (Zone const& zone : zones) {
            if (!writeZone(zone)) {
                stop();
                return false;
            }
        }
        bool ok = startServers(zones) && startResolver(zones) &&
                  (!options.strippingResolver || startStrippingResolver()) && waitUntilReady();
        if (!ok) stop();
        return ok;
    }

    void stop() {
        for (auto const& process : _processes)
            process.second->terminate();
        for (auto const& process : _processes) {
            process.second->stop();
            _log += "--- " + process.first + "\n" + process.second->log();
        }
        _processes.clear();
        _ready.clear();
        _loads.clear();
        if (!_dir.empty()) {
            std::error_code ignored;
            std::filesystem::remove_all(_dir, ignored);
            _dir.clear();
        }
    }

    // The DS records of every signed zone, as dnssec-signzone's dsset- files
    // hold them.
    std::string trustAnchorFile() const { return _dir + "/anchors"; }
    // The key-signing DNSKEY record of one signed zone, as in its .key file.
    std::string keysetFile(std::string const& origin) const { return _dir + "/keyset-" + origin; }
    std::string dir() const { return _dir; }
    // What the rig did and each program's output, kept after stop().
    std::string log() const {
        std::string text = _log;
        for (auto const& process : _processes)
            text += "--- " + process.first + "\n" + process.second->log();
        return text;
    }

private:
    static std::string setUpLoopback() {
        int fd = socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
        if (fd < 0) return std::string("socket failed: ") + strerror(errno);
        ifreq request = {};
        strcpy(request.ifr_name, "lo");
        bool up = ioctl(fd, SIOCGIFFLAGS, &request) == 0;
        request.ifr_flags = static_cast<short>(request.ifr_flags | IFF_UP);
        up = up && ioctl(fd, SIOCSIFFLAGS, &request) == 0;
        // named listens only on the addresses of an interface.
        for (int last = 2; up && last <= 9; ++last) {
            ifreq alias = {};
            snprintf(alias.ifr_name, sizeof alias.ifr_name, "lo:%d", last);
            sockaddr_in address = {};
            address.sin_family = AF_INET;
            address.sin_addr.s_addr = htonl(INADDR_LOOPBACK - 1 + static_cast<unsigned>(last));
            memcpy(&alias.ifr_addr, &address, sizeof address);
            up = ioctl(fd, SIOCSIFADDR, &alias) == 0;
        }
        std::string reason = up ? "" : std::string("setting up loopback failed: ") + strerror(errno);
        close(fd);
        if (reason.empty()) {
            int six = socket(AF_INET6, SOCK_DGRAM | SOCK_CLOEXEC, 0);
            sockaddr_in6 address = {};
            address.sin6_family = AF_INET6;
            address.sin6_addr = in6addr_loopback;
            if (six < 0 || bind(six, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0)
                reason = std::string("no ::1 in the namespace: ") + strerror(errno);
            if (six >= 0) close(six);
        }
        return reason;
    }

    bool fail(std::string const& why) {
        _log += why + "\n";
        return false;
    }

    // Runs a tool to its end, its output into the log; true when it exits
    // with 0 within 30 seconds.
    bool run(std::vector<std::string> const& argv) {
        LoggedProcess tool;
        if (!tool.start(argv)) return fail("cannot start " + argv[0]);
        int status = tool.finish(30);
        _log += argv[0] + ": " + tool.log();
        return status == 0 || fail(argv[0] + " failed (" + std::to_string(status) + ")");
    }

    static std::string nsRecords(Zone const& zone) {
        std::string text;
        std::vector<int> all = zone.servers;
        all.insert(all.end(), zone.lame.begin(), zone.lame.end());
        for (int index : all) {
            std::string name = "ns" + std::to_string(index + 1);
            text +=
                "@ IN NS " + name + "\n" + name + (index == 2 ? " IN AAAA " : " IN A ") + serverAddress(index) + "\n";
        }
        return text;
    }

    std::string zoneFile(Zone const& zone, int server) const {
        return _dir + "/" + zone.origin + "." + std::to_string(server) + (zone.sign ? ".signed" : ".zone");
    }

    // Files of one zone for every server that loads it; signed (and
    // tampered) when it asks for that, its DS records added to the anchors.
    bool writeZone(Zone const& zone) {
        std::string const head = "$TTL 60\n@ IN SOA ns1." + zone.origin + ". hostmaster." + zone.origin +
                                 ". 1 3600 600 86400 60\n" + nsRecords(zone);
        for (int server : zone.servers) {
            auto own = zone.recordsOnServer.find(server);
            std::string const& records = own == zone.recordsOnServer.end() ? zone.records : own->second;
            std::string const path = _dir + "/" + zone.origin + "." + std::to_string(server) + ".zone";
            if (!writeFile(path, head + records + "\n")) return fail("cannot write " + path);
        }
        if (!zone.sign) return true;
        std::string const keys = _dir + "/keys-" + zone.origin;
        std::string const keygen = "/usr/bin/dnssec-keygen";
        if (mkdir(keys.c_str(), 0700) != 0 ||
            !run({keygen, "-q", "-K", keys, "-a", "ECDSAP256SHA256", "-f", "KSK", zone.origin}) ||
            !run({keygen, "-q", "-K", keys, "-a", "ECDSAP256SHA256", zone.origin}))
            return fail("cannot make the keys of " + zone.origin);
        for (int server : zone.servers) {
            std::string const signedPath = zoneFile(zone, server);
            if (!run({"/usr/bin/dnssec-signzone", "-q", "-K", keys, "-S", "-d", _dir, "-o", zone.origin, "-f",
                      signedPath, _dir + "/" + zone.origin + "." + std::to_string(server) + ".zone"}))
                return false;
            std::string text = readFile(signedPath);
            for (auto const& change : zone.tamper) {
                size_t at = text.find(change.first);
                if (at == std::string::npos) return fail("no " + change.first + " in " + signedPath);
                text.replace(at, change.first.size(), change.second);
            }
            if (!writeFile(signedPath, text)) return fail("cannot write " + signedPath);
        }
        std::ofstream(trustAnchorFile(), std::ios::app) << readFile(_dir + "/dsset-" + zone.origin + ".");
        return writeKeyset(zone.origin, keys);
    }

    // The key-signing keys' DNSKEY lines of the .key files in `keys`.
    bool writeKeyset(std::string const& origin, std::string const& keys) {
        std::string keyset;
        for (auto const& entry : std::filesystem::directory_iterator(keys)) {
            if (entry.path().extension() != ".key") continue;
            std::istringstream lines(readFile(entry.path()));
            for (std::string line; std::getline(lines, line);)
                if (!line.empty() && line[0] != ';' && line.find(" DNSKEY 257 ") != std::string::npos)
                    keyset += line + "\n";
        }
        return (!keyset.empty() && writeFile(keysetFile(origin), keyset)) || fail("no key-signing key for " + origin);
    }

    // named for every server that any zone names, each in a directory of
    // its own (named keeps files there).
    bool startServers(std::vector<Zone> const& zones) {
        for (int server = 0; server < ServerCount; ++server) {
            std::string zonesText, loaded;
            bool used = false;
            for (Zone const& zone : zones) {
                bool loads = std::find(zone.servers.begin(), zone.servers.end(), server) != zone.servers.end();
                used = used || loads || std::find(zone.lame.begin(), zone.lame.end(), server) != zone.lame.end();
                if (loads)
                    zonesText +=
                        "zone \"" + zone.origin + "\" { type primary; file \"" + zoneFile(zone, server) + "\"; };\n";
            }
            if (!used) continue;
            std::string const dir = _dir + "/named" + std::to_string(server);
            std::string const address = serverAddress(server);
            bool const six = address.find(':') != std::string::npos;
            std::string const conf = dir + "/named.conf";
            if (mkdir(dir.c_str(), 0700) != 0 ||
                !writeFile(conf, NamedServer::configHead(dir, 53, six ? "none" : address, six ? address : "none",
                                                         std::string(NamedServer::Authoritative) + "  notify no;\n") +
                                     zonesText))
                return fail("cannot write " + conf);
            if (!startProcess("named " + address, NamedServer::command(conf), NamedServer::Running)) return false;
            for (Zone const& zone : zones)
                if (std::find(zone.servers.begin(), zone.servers.end(), server) != zone.servers.end())
                    _loads.emplace_back(_processes.size() - 1, zone.origin);
        }
        return true;
    }

    bool startResolver(std::vector<Zone> const& zones) {
        std::string conf = "server:\n  interface: 127.0.0.1@53\n  interface: ::1@5353\n  username: \"\"\n"
                           "  chroot: \"\"\n  directory: \"" +
                           _dir +
                           "\"\n  pidfile: \"\"\n  use-syslog: no\n  logfile: \"\"\n  verbosity: 1\n"
                           "  num-threads: 1\n  do-not-query-localhost: no\n  module-config: \"iterator\"\n"
                           "  qname-minimisation: no\n  access-control: 127.0.0.0/8 allow\n"
                           "  access-control: ::1 allow\nremote-control:\n  control-enable: no\n";
        for (Zone const& zone : zones) {
            conf += "stub-zone:\n  name: \"" + zone.origin + "\"\n";
            for (int server : zone.servers)
                conf += std::string("  stub-addr: ") + serverAddress(server) + "\n";
        }
        std::string const path = _dir + "/unbound.conf";
        if (!writeFile(path, conf)) return fail("cannot write " + path);
        return startProcess("unbound", {"/usr/sbin/unbound", "-d", "-c", path}, "start of service");
    }

    // named as a forwarding resolver that asks unbound without EDNS: the
    // answers it gives carry no signature.
    bool startStrippingResolver() {
        std::string const dir = _dir + "/stripping";
        std::string const conf = dir + "/named.conf";
        if (mkdir(dir.c_str(), 0700) != 0 ||
            !writeFile(conf, NamedServer::configHead(dir, 53, StrippingResolverAddress, "none",
                                                     "  recursion yes;\n  allow-recursion { any; };\n"
                                                     "  dnssec-validation no;\n  forward only;\n  forwarders { " +
                                                         std::string(ResolverAddress) + "; };\n") +
                                 "server " + ResolverAddress + " { edns no; };\n"))
            return fail("cannot write " + conf);
        return startProcess("stripping named", NamedServer::command(conf), NamedServer::Running);
    }

    // Starts a program that waitUntilReady() then waits for, until its log
    // holds `ready`.
    bool startProcess(std::string const& name, std::vector<std::string> const& argv, std::string const& ready) {
        _processes.emplace_back(name, std::make_unique<LoggedProcess>());
        _ready.push_back(ready);
        return _processes.back().second->start(argv) || fail("cannot start " + name);
    }

    // Every program up (they start at the same time), every zone loaded.
    bool waitUntilReady() {
        for (size_t i = 0; i < _processes.size(); ++i)
            if (!_processes[i].second->waitForLog(_ready[i], 20)) return fail(_processes[i].first + " did not come up");
        for (auto const& load : _loads)
            if (_processes[load.first].second->log().find("zone " + load.second + "/IN: loaded serial") ==
                std::string::npos)
                return fail(_processes[load.first].first + " did not load " + load.second);
        return true;
    }

    std::string _dir;
    std::string _log;
    std::vector<std::pair<std::string, std::unique_ptr<LoggedProcess>>> _processes;
    // The log text that says each of _processes is ready.
    std::vector<std::string> _ready;
    // Which of _processes must have loaded which zone.
    std::vector<std::pair<size_t, std::string>> _loads;
};

#endif
