// TLS and SMTP peers for tests: openssl s_server, aiosmtpd and a scripted SMTP server on loopback.
#ifndef TVLO_TEST_NET_TLSTESTSERVERS_H
#define TVLO_TEST_NET_TLSTESTSERVERS_H

#include <arpa/inet.h>
#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstdlib>
#include <fcntl.h>
#include <fstream>
#include <netinet/in.h>
#include <string>
#include <sys/socket.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>
#include <vector>

// A TCP port on 127.0.0.1 that was free a moment ago, or 0.
inline int freeTcpPort() {
    int fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in address = {};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t length = sizeof address;
    int port = 0;
    if (fd >= 0 && bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0 &&
        getsockname(fd, reinterpret_cast<sockaddr*>(&address), &length) == 0)
        port = ntohs(address.sin_port);
    if (fd >= 0) close(fd);
    return port;
}

// Whether something accepts TCP connections at the IPv4 `host`:`port`.
inline bool acceptsConnections(int port, std::string const& host = "127.0.0.1") {
    int fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in address = {};
    address.sin_family = AF_INET;
    address.sin_port = htons(static_cast<uint16_t>(port));
    inet_pton(AF_INET, host.c_str(), &address.sin_addr);
    bool const ok = fd >= 0 && connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0;
    if (fd >= 0) close(fd);
    return ok;
}

// A server program run by the test on a port of 127.0.0.1 (or another IPv4
// loopback address), its output
// thrown away. start() returns once the port accepts connections (polled,
// for at most ten seconds); stop(), or the destructor, ends it with SIGTERM.
class ServerProcess {
public:
    ServerProcess() = default;
    ~ServerProcess() { stop(); }
    ServerProcess(ServerProcess const&) = delete;
    ServerProcess& operator=(ServerProcess const&) = delete;

    // Runs `path` with `args` and waits for `host`:`port`; false when it
    // does not come up or exits first.
    bool start(std::string const& path, std::vector<std::string> const& args, int port,
               std::string const& host = "127.0.0.1") {
        stop();
        std::vector<char*> argv;
        argv.push_back(const_cast<char*>(path.c_str()));
        for (std::string const& arg : args)
            argv.push_back(const_cast<char*>(arg.c_str()));
        argv.push_back(nullptr);
        _pid = fork();
        if (_pid < 0) return false;
        if (_pid == 0) {
            int null = open("/dev/null", O_RDWR);
            if (null < 0 || dup2(null, 0) < 0 || dup2(null, 1) < 0 || dup2(null, 2) < 0) _exit(126);
            execv(path.c_str(), argv.data());
            _exit(127);
        }
        auto const end = std::chrono::steady_clock::now() + std::chrono::seconds(10);
        while (std::chrono::steady_clock::now() < end) {
            if (acceptsConnections(port, host)) return true;
            int status;
            if (waitpid(_pid, &status, WNOHANG) == _pid) {
                _pid = -1;
                return false;
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
        }
        stop();
        return false;
    }

    void stop() {
        if (_pid <= 0) return;
        kill(_pid, SIGTERM);
        int status;
        while (waitpid(_pid, &status, 0) < 0 && errno == EINTR) {
        }
        _pid = -1;
    }

private:
    pid_t _pid = -1;
};

// A socket that listens and never accepts: the kernel takes connections,
// nobody speaks. At `host`:`port`, or a free port of 127.0.0.1.
class SilentListener {
public:
    explicit SilentListener(std::string const& host = "127.0.0.1", int port = 0) {
        _fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        sockaddr_in address = {};
        address.sin_family = AF_INET;
        address.sin_port = htons(static_cast<uint16_t>(port));
        inet_pton(AF_INET, host.c_str(), &address.sin_addr);
        socklen_t length = sizeof address;
        if (_fd >= 0 && bind(_fd, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0 &&
            getsockname(_fd, reinterpret_cast<sockaddr*>(&address), &length) == 0 && listen(_fd, 4) == 0)
            _port = ntohs(address.sin_port);
    }
    ~SilentListener() {
        if (_fd >= 0) close(_fd);
    }
    SilentListener(SilentListener const&) = delete;
    SilentListener& operator=(SilentListener const&) = delete;
    // 0 when it could not listen.
    int port() const { return _port; }

private:
    int _fd;
    int _port = 0;
};

// Debian's Python, which has the aiosmtpd package; not whatever python3
// comes first in PATH.
inline char const* debianPython() { return "/usr/bin/python3"; }

// An SMTP server that answers every connection with the same script: the
// greeting, then for each line the client sends the next reply, and after
// the last reply it closes. Replies are given with their line ends.
inline bool startScriptedSmtp(ServerProcess& server, std::string const& dir, int port,
                              std::vector<std::string> const& replies) {
    std::string const script = dir + "/scripted-smtp.py";
    std::ofstream(script) << R"(import socket, sys
port, replies = int(sys.argv[1]), [r.encode() for r in sys.argv[2:]]
listener = socket.socket()
listener.setsockopt(socket.SOL_SOCKET, socket.SO_REUSEADDR, 1)
listener.bind(("127.0.0.1", port))
listener.listen(8)
while True:
    connection, _ = listener.accept()
    with connection:
        stream = connection.makefile("rb")
        for i, reply in enumerate(replies):
            if i > 0 and not stream.readline():
                break
            connection.sendall(reply)
        stream.close()
)";
    std::vector<std::string> args = {script, std::to_string(port)};
    args.insert(args.end(), replies.begin(), replies.end());
    return server.start(debianPython(), args, port);
}

// aiosmtpd on `host`:`port`, offering STARTTLS with the certificate and
// key in `pemFile` when it is not empty.
inline bool startAiosmtpd(ServerProcess& server, int port, std::string const& pemFile,
                          std::string const& host = "127.0.0.1") {
    std::vector<std::string> args = {"-m", "aiosmtpd", "-n", "-l", host + ":" + std::to_string(port)};
    if (!pemFile.empty()) args.insert(args.end(), {"--tlscert", pemFile, "--tlskey", pemFile});
    return server.start(debianPython(), args, port, host);
}

// openssl s_server speaking TLS at once on 127.0.0.1:`port` with the
// certificate and key in `pemFile`. The security level is lowered so that
// a 1024-bit key, newcert's default, is served too.
inline bool startTlsServer(ServerProcess& server, int port, std::string const& pemFile) {
    return server.start("/usr/bin/openssl",
                        {"s_server", "-quiet", "-accept", "127.0.0.1:" + std::to_string(port), "-cert", pemFile, "-key",
                         pemFile, "-cipher", "DEFAULT@SECLEVEL=0"},
                        port);
}

#endif
