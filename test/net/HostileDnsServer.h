// HostileDnsServer: a scripted DNS server on a loopback port, for tests that
// need answers no real server gives.
#ifndef TVLO_TEST_NET_HOSTILEDNSSERVER_H
#define TVLO_TEST_NET_HOSTILEDNSSERVER_H

#include <arpa/inet.h>
#include <fcntl.h>
#include <functional>
#include <mutex>
#include <netinet/in.h>
#include <poll.h>
#include <string>
#include <sys/socket.h>
#include <thread>
#include <unistd.h>
#include <vector>

#include "net/DnsBytes.h"

// Listens on 127.0.0.1 (or another loopback address) at one port for UDP and, unless told
// otherwise, TCP. Each UDP query goes to `udp`, which returns the datagrams
// to send back (none: silence); each TCP query to `tcp`, whose bytes are
// written as they are (length prefix included), `dripMillis` apart one byte
// at a time when set. A TCP connection is held open until the server stops.
// One thread of its own serves everything; the queries it saw can be read
// from the test's thread.
class HostileDnsServer {
public:
    using Reply = std::function<std::vector<std::string>(std::string const& query)>;

    struct Options {
        bool listenTcp = true;
        // Between the bytes of a TCP answer; 0 sends it whole.
        int dripMillis = 0;
        // An IPv4 or IPv6 loopback address; port 0 takes a free one.
        std::string address = "127.0.0.1";
        int port = 0;
        // Close a TCP connection once its answer is written.
        bool closeTcp = false;
    };

    HostileDnsServer(Reply udp, Reply tcp) : HostileDnsServer(std::move(udp), std::move(tcp), Options()) {}
    HostileDnsServer(Reply udp, Reply tcp, Options const& options)
        : _udpReply(std::move(udp)), _tcpReply(std::move(tcp)), _drip(options.dripMillis), _closeTcp(options.closeTcp) {
        int const family = options.address.find(':') == std::string::npos ? AF_INET : AF_INET6;
        for (int attempt = 0; attempt < 20 && _port == 0; ++attempt) {
            _port = options.port;
            _udp = socket(family, SOCK_DGRAM | SOCK_CLOEXEC, 0);
            if (!bindAny(_udp, family, options.address) || (options.listenTcp && !bindTcp(family, options.address)))
                closeAll();
        }
        if (pipe2(_stop, O_CLOEXEC) == 0) _thread = std::thread([this] { serve(); });
    }
    ~HostileDnsServer() {
        if (_thread.joinable()) {
            char c = 0;
            if (write(_stop[1], &c, 1) == 1) _thread.join();
        }
        closeAll();
        for (int fd : _stop)
            close(fd);
    }
    HostileDnsServer(HostileDnsServer const&) = delete;
    HostileDnsServer& operator=(HostileDnsServer const&) = delete;

    int port() const { return _port; }
    std::vector<std::string> udpQueries() const {
        std::lock_guard<std::mutex> lock(_mutex);
        return _udpQueries;
    }

    // The answer to `query`: its id and question, `flags`, `count` answer
    // records.
    static std::string answer(std::string const& query, unsigned flags, unsigned count, std::string const& records,
                              int idChange = 0) {
        size_t end = 12;
        while (end < query.size() && query[end] != 0)
            end += 1u + static_cast<unsigned char>(query[end]);
        std::string const question = query.substr(12, end + 5 - 12);
        unsigned const asked =
            static_cast<unsigned>(static_cast<unsigned char>(query[0])) << 8 | static_cast<unsigned char>(query[1]);
        unsigned const id = asked + static_cast<unsigned>(idChange);
        return dnsbytes::header(id & 0xFFFF, flags, 1, count) + question + records;
    }
    // `message` with its TCP length prefix.
    static std::string framed(std::string const& message) {
        return dnsbytes::u16(static_cast<unsigned>(message.size())) + message;
    }

private:
    bool bindAny(int fd, int family, std::string const& address) {
        sockaddr_storage storage = {};
        socklen_t length;
        if (family == AF_INET) {
            auto* sin = reinterpret_cast<sockaddr_in*>(&storage);
            sin->sin_family = AF_INET;
            inet_pton(AF_INET, address.c_str(), &sin->sin_addr);
            sin->sin_port = htons(static_cast<uint16_t>(_port));
            length = sizeof *sin;
        } else {
            auto* sin6 = reinterpret_cast<sockaddr_in6*>(&storage);
            sin6->sin6_family = AF_INET6;
            inet_pton(AF_INET6, address.c_str(), &sin6->sin6_addr);
            sin6->sin6_port = htons(static_cast<uint16_t>(_port));
            length = sizeof *sin6;
        }
        if (fd < 0 || bind(fd, reinterpret_cast<sockaddr*>(&storage), length) != 0) return false;
        if (getsockname(fd, reinterpret_cast<sockaddr*>(&storage), &length) != 0) return false;
        _port = ntohs(family == AF_INET ? reinterpret_cast<sockaddr_in*>(&storage)->sin_port
                                        : reinterpret_cast<sockaddr_in6*>(&storage)->sin6_port);
        return true;
    }
    bool bindTcp(int family, std::string const& address) {
        _tcp = socket(family, SOCK_STREAM | SOCK_CLOEXEC, 0);
        int on = 1;
        setsockopt(_tcp, SOL_SOCKET, SO_REUSEADDR, &on, sizeof on);
        return bindAny(_tcp, family, address) && listen(_tcp, 8) == 0;
    }
    void closeAll() {
        for (int* fd : {&_udp, &_tcp}) {
            if (*fd >= 0) close(*fd);
            *fd = -1;
        }
        for (int fd : _clients)
            close(fd);
        _clients.clear();
        _port = 0;
    }

    void serve() {
        for (;;) {
            std::vector<pollfd> fds = {{_stop[0], POLLIN, 0}, {_udp, POLLIN, 0}, {_tcp, POLLIN, 0}};
            for (int fd : _clients)
                fds.push_back({fd, POLLIN, 0});
            if (poll(fds.data(), fds.size(), -1) < 0) continue;
            if (fds[0].revents) return;
            if (fds[1].revents) serveUdp();
            if (_tcp >= 0 && fds[2].revents) {
                int client = accept4(_tcp, nullptr, nullptr, SOCK_CLOEXEC);
                if (client >= 0) _clients.push_back(client);
            }
            for (size_t i = 3; i < fds.size(); ++i)
                if (fds[i].revents) serveTcp(fds[i].fd);
        }
    }
    void serveUdp() {
        char buffer[65536];
        sockaddr_storage from;
        socklen_t length = sizeof from;
        ssize_t n = recvfrom(_udp, buffer, sizeof buffer, 0, reinterpret_cast<sockaddr*>(&from), &length);
        if (n <= 0) return;
        std::string const query(buffer, static_cast<size_t>(n));
        {
            std::lock_guard<std::mutex> lock(_mutex);
            _udpQueries.push_back(query);
        }
        for (std::string const& reply : _udpReply(query))
            sendto(_udp, reply.data(), reply.size(), 0, reinterpret_cast<sockaddr*>(&from), length);
    }
    // Reads one framed query (short reads are not expected on loopback).
    void serveTcp(int fd) {
        char buffer[65538];
        ssize_t n = read(fd, buffer, sizeof buffer);
        if (n <= 2) {
            shutdown(fd, SHUT_RDWR);
            return;
        }
        for (std::string const& reply : _tcpReply(std::string(buffer + 2, static_cast<size_t>(n - 2)))) {
            if (_drip == 0) {
                if (send(fd, reply.data(), reply.size(), MSG_NOSIGNAL) < 0) return;
                continue;
            }
            for (char c : reply) {
                if (send(fd, &c, 1, MSG_NOSIGNAL) < 0) return;
                pollfd stop = {_stop[0], POLLIN, 0};
                if (poll(&stop, 1, _drip) > 0) return;
            }
        }
        if (_closeTcp) shutdown(fd, SHUT_RDWR);
    }

    Reply _udpReply;
    Reply _tcpReply;
    int _drip;
    bool _closeTcp;
    int _udp = -1;
    int _tcp = -1;
    int _port = 0;
    int _stop[2] = {-1, -1};
    std::vector<int> _clients;
    std::thread _thread;
    mutable std::mutex _mutex;
    std::vector<std::string> _udpQueries;
};

#endif
