// NamedServer: BIND's named serving one zone on a free loopback port, for tests.
#ifndef TVLO_TEST_NET_NAMEDSERVER_H
#define TVLO_TEST_NET_NAMEDSERVER_H

#include <arpa/inet.h>
#include <chrono>
#include <condition_variable>
#include <csignal>
#include <cstdlib>
#include <fcntl.h>
#include <filesystem>
#include <fstream>
#include <mutex>
#include <netinet/in.h>
#include <string>
#include <sys/socket.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>
#include <utility>
#include <vector>

// Runs `named -g` in the foreground as the current user, on 127.0.0.1 and ::1
// at a port that was free for UDP and TCP, authoritative for one zone whose
// records the test gives. Its log (standard error, with every query) is read
// through a pipe by a thread of its own, so a test can wait for a line
// instead of sleeping. stop(), or the destructor, ends it and removes its
// directory.
class NamedServer {
public:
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
        conf << "options {\n"
             << "  directory \"" << _dir << "\";\n"
             << "  pid-file none;\n"
             << "  session-keyfile none;\n"
             << "  listen-on port " << port << " { " << address << "; };\n"
             << "  listen-on-v6 { none; };\n"
             << "  recursion no;\n"
             << "  dnssec-validation no;\n"
             << "  querylog yes;\n"
             << "};\n"
             << "controls { };\n";
        for (size_t i = 0; i < zones.size(); ++i) {
            std::string const file = "zone" + std::to_string(i);
            std::ofstream(_dir + "/" + file) << zones[i].second << "\n";
            conf << "zone \"" << zones[i].first << "\" { type primary; file \"" << file << "\"; };\n";
        }
        conf.close();
        return launch();
    }

private:
    // A fresh directory and log for a server at `port`.
    bool prepare(int port) {
        stop();
        {
            std::lock_guard<std::mutex> lock(_mutex);
            _log.clear();
            _logClosed = false;
        }
        char pattern[] = "/tmp/tvlo-named-XXXXXX";
        if (!mkdtemp(pattern)) return fail("mkdtemp failed");
        _dir = pattern;
        _port = port;
        if (_port == 0) return fail("no free port");
        return true;
    }

    // Runs named on the configuration written and waits until it serves.
    bool launch() {
        int log[2];
        if (pipe2(log, O_CLOEXEC) != 0) return fail("pipe2 failed");
        std::string const conf = _dir + "/named.conf";
        _pid = fork();
        if (_pid < 0) {
            close(log[0]);
            close(log[1]);
            return fail("fork failed");
        }
        if (_pid == 0) {
            int in = open("/dev/null", O_RDONLY);
            if (in < 0 || dup2(in, 0) < 0 || dup2(log[1], 1) < 0 || dup2(log[1], 2) < 0) _exit(126);
            execl("/usr/sbin/named", "named", "-g", "-n", "1", "-c", conf.c_str(), static_cast<char*>(nullptr));
            _exit(127);
        }
        close(log[1]);
        _reader = std::thread([this, fd = log[0]] { readLog(fd); });
        if (!waitForLog(" running\n", 30)) {
            stop();
            return false;
        }
        return true;
    }

public:
    // Writes `dir`/named.conf and the zone it names, for named on 127.0.0.1
    // and ::1 at `port`; start() runs named with them.
    static void writeConfig(std::string const& dir, int port, std::string const& origin, std::string const& records,
                            std::string const& options = "") {
        std::ofstream(dir + "/zone") << "$TTL 60\n"
                                     << "@ IN SOA ns hostmaster 1 3600 600 86400 60\n"
                                     << "@ IN NS ns\n"
                                     << "ns IN A 127.0.0.1\n"
                                     << records << "\n";
        std::ofstream(dir + "/named.conf") << "options {\n"
                                           << "  directory \"" << dir << "\";\n"
                                           << "  pid-file none;\n"
                                           << "  session-keyfile none;\n"
                                           << "  listen-on port " << port << " { 127.0.0.1; };\n"
                                           << "  listen-on-v6 port " << port << " { ::1; };\n"
                                           << "  recursion no;\n"
                                           << "  dnssec-validation no;\n"
                                           << "  querylog yes;\n"
                                           << options << "\n"
                                           << "};\n"
                                           << "controls { };\n"
                                           << "zone \"" << origin << "\" { type primary; file \"zone\"; };\n";
    }

    // Ends named (SIGTERM) and waits for it. Its log stays readable.
    void stop() {
        if (_pid > 0) {
            kill(_pid, SIGTERM);
            int status;
            while (waitpid(_pid, &status, 0) < 0 && errno == EINTR) {
            }
            _pid = -1;
        }
        if (_reader.joinable()) _reader.join();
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
    bool waitForLog(std::string const& text, int seconds) {
        std::unique_lock<std::mutex> lock(_mutex);
        return _changed.wait_for(lock, std::chrono::seconds(seconds), [&] {
            return _log.find(text) != std::string::npos || _logClosed;
        }) && _log.find(text) != std::string::npos;
    }

    std::string log() const {
        std::lock_guard<std::mutex> lock(_mutex);
        return _log;
    }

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
    bool fail(std::string const& why) {
        std::lock_guard<std::mutex> lock(_mutex);
        _log += why + "\n";
        return false;
    }

    void readLog(int fd) {
        char buffer[4096];
        for (;;) {
            ssize_t n = read(fd, buffer, sizeof buffer);
            if (n < 0 && errno == EINTR) continue;
            std::lock_guard<std::mutex> lock(_mutex);
            if (n <= 0) {
                _logClosed = true;
                _changed.notify_all();
                break;
            }
            _log.append(buffer, static_cast<size_t>(n));
            _changed.notify_all();
        }
        close(fd);
    }

    std::string _dir;
    int _port = 0;
    pid_t _pid = -1;
    std::thread _reader;
    mutable std::mutex _mutex;
    std::condition_variable _changed;
    std::string _log;
    bool _logClosed = false;
};

#endif
