// SilentDnsServer: a DNS server address that takes queries and never answers.
#ifndef TVLO_TEST_NET_SILENTDNSSERVER_H
#define TVLO_TEST_NET_SILENTDNSSERVER_H

#include <arpa/inet.h>
#include <cstring>
#include <netinet/in.h>
#include <string>
#include <sys/socket.h>
#include <unistd.h>
#include <vector>

// A UDP socket that is never read and a TCP socket that listens, so that
// connections are made by the kernel but never served: a resolver or server
// that has gone silent, for time-out tests. Closed by the destructor.
class SilentDnsServer {
public:
    // On `address` (IPv4 or IPv6) and `port`; ok() tells whether both
    // sockets are bound.
    SilentDnsServer(std::string const& address, int port) {
        sockaddr_storage storage = {};
        socklen_t length = 0;
        int family = AF_INET;
        if (address.find(':') != std::string::npos) {
            auto* six = reinterpret_cast<sockaddr_in6*>(&storage);
            six->sin6_family = AF_INET6;
            six->sin6_port = htons(static_cast<uint16_t>(port));
            _ok = inet_pton(AF_INET6, address.c_str(), &six->sin6_addr) == 1;
            family = AF_INET6;
            length = sizeof *six;
        } else {
            auto* four = reinterpret_cast<sockaddr_in*>(&storage);
            four->sin_family = AF_INET;
            four->sin_port = htons(static_cast<uint16_t>(port));
            _ok = inet_pton(AF_INET, address.c_str(), &four->sin_addr) == 1;
            length = sizeof *four;
        }
        _udp = socket(family, SOCK_DGRAM | SOCK_CLOEXEC, 0);
        _tcp = socket(family, SOCK_STREAM | SOCK_CLOEXEC, 0);
        int on = 1;
        _ok = _ok && _udp >= 0 && _tcp >= 0 && setsockopt(_tcp, SOL_SOCKET, SO_REUSEADDR, &on, sizeof on) == 0 &&
              bind(_udp, reinterpret_cast<sockaddr*>(&storage), length) == 0 &&
              bind(_tcp, reinterpret_cast<sockaddr*>(&storage), length) == 0 && listen(_tcp, 16) == 0;
    }
    ~SilentDnsServer() {
        if (_udp >= 0) close(_udp);
        if (_tcp >= 0) close(_tcp);
    }
    SilentDnsServer(SilentDnsServer const&) = delete;
    SilentDnsServer& operator=(SilentDnsServer const&) = delete;

    bool ok() const { return _ok; }

private:
    int _udp = -1;
    int _tcp = -1;
    bool _ok = false;
};

// A UDP socket on [::1] (or 127.0.0.1 for AF_INET) at a free port, never
// read: a silent server for a test outside a network namespace. Closed by
// the destructor.
class UnreadUdpSocket {
public:
    explicit UnreadUdpSocket(int family = AF_INET6) : _fd(socket(family, SOCK_DGRAM | SOCK_CLOEXEC, 0)) {
        sockaddr_storage bound = {};
        socklen_t length = sizeof(sockaddr_in6);
        if (family == AF_INET) {
            auto* four = reinterpret_cast<sockaddr_in*>(&bound);
            four->sin_family = AF_INET;
            four->sin_addr.s_addr = htonl(INADDR_LOOPBACK);
            length = sizeof *four;
        } else {
            auto* six = reinterpret_cast<sockaddr_in6*>(&bound);
            six->sin6_family = AF_INET6;
            six->sin6_addr = in6addr_loopback;
        }
        if (_fd >= 0 && bind(_fd, reinterpret_cast<sockaddr*>(&bound), length) == 0 &&
            getsockname(_fd, reinterpret_cast<sockaddr*>(&bound), &length) == 0)
            _port = std::to_string(portOf(bound));
    }
    ~UnreadUdpSocket() {
        if (_fd >= 0) close(_fd);
    }
    UnreadUdpSocket(UnreadUdpSocket const&) = delete;
    UnreadUdpSocket& operator=(UnreadUdpSocket const&) = delete;
    // Empty when the socket could not be bound.
    std::string const& port() const { return _port; }
    // The source ports of the datagrams waiting in the socket, which it
    // takes.
    std::vector<int> senderPorts() const {
        std::vector<int> ports;
        char datagram[512];
        sockaddr_storage sender = {};
        socklen_t length = sizeof sender;
        while (recvfrom(_fd, datagram, sizeof datagram, MSG_DONTWAIT, reinterpret_cast<sockaddr*>(&sender), &length) >=
               0) {
            ports.push_back(portOf(sender));
            length = sizeof sender;
        }
        return ports;
    }

private:
    static int portOf(sockaddr_storage const& address) {
        return ntohs(address.ss_family == AF_INET ? reinterpret_cast<sockaddr_in const*>(&address)->sin_port
                                                  : reinterpret_cast<sockaddr_in6 const*>(&address)->sin6_port);
    }

    int _fd;
    std::string _port;
};

#endif
