// DnsExchange: the UDP and TCP state machine and the poll loop over many.
#include "net/DnsExchange.h"

#include <cerrno>
#include <cstring>
#include <ctime>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/random.h>
#include <sys/socket.h>
#include <unistd.h>

#include "lang/Exception.h"

namespace {

// Room for any datagram, so that none is cut short unnoticed.
constexpr int MaxDatagram = 65535;
constexpr int HeaderSize = 12;

uint16_t randomId() {
    uint16_t id = 0;
    if (getrandom(&id, sizeof id, GRND_NONBLOCK) != static_cast<ssize_t>(sizeof id)) {
        timespec t;
        clock_gettime(CLOCK_MONOTONIC, &t);
        id = static_cast<uint16_t>(t.tv_nsec ^ getpid());
    }
    return id;
}

} // namespace

DnsExchange::DnsExchange(IpAddress const& server, int port, StringDsc const& name, int type, bool recursion)
    : _server(server), _port(port), _name(name), _type(type), _recursion(recursion) {}

DnsExchange::~DnsExchange() { closeSocket(); }

int64_t DnsExchange::nowMillis() {
    timespec t;
    clock_gettime(CLOCK_MONOTONIC, &t);
    return static_cast<int64_t>(t.tv_sec) * 1000 + t.tv_nsec / 1000000;
}

// Resetting _fd to -1 makes a second call harmless, such as the destructor's after fail() or a
// finished answer.
void DnsExchange::closeSocket() {
    if (_fd >= 0) close(_fd);
    _fd = -1;
}

// Ends the exchange from whatever state it is in. Done keeps runAll from polling it again, and the
// text in _failure makes succeeded() false.
void DnsExchange::fail(StringDsc const& reason) {
    closeSocket();
    _failure = reason;
    _state = Done;
}

void DnsExchange::failErrno(int err) {
    if (err == ECONNREFUSED) return fail("connection refused");
    fail(String("network error: ").append(strerror(err)));
}

// A non-blocking socket connected (or connecting, for TCP) to the server;
// -1 after fail().
int DnsExchange::openSocket(int type) {
    sockaddr_storage address;
    socklen_t const length = _server.toSockaddr(_port, address);
    int fd = socket(address.ss_family, type | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
    if (fd < 0) {
        failErrno(errno);
        return -1;
    }
    // EINPROGRESS is the normal result of a non-blocking TCP connect; onEvents finds out later how
    // it ended. errno is saved first because close() may change it.
    if (connect(fd, reinterpret_cast<sockaddr*>(&address), length) != 0 && errno != EINPROGRESS) {
        int err = errno;
        close(fd);
        failErrno(err);
        return -1;
    }
    return fd;
}

// Builds the query from _edns as it stands, so takeDatagram clears that flag before it restarts.
// The exception for a name that cannot be asked leaves from here, through start() and runAll.
void DnsExchange::newQuery() {
    _id = randomId();
    _query = DnsMessage::query(_id, _name, _type, _recursion, _edns);
}

void DnsExchange::sendDatagram() {
    if (send(_fd, _query.pointer, static_cast<size_t>(_query.length), 0) < 0 && errno != EAGAIN) failErrno(errno);
}

void DnsExchange::start(int64_t now) {
    if (_state != Idle) return;
    if (!_tcpOnly) return startUdp(now);
    // startTcp sends whatever _query holds. After a truncated answer that is the UDP query, but
    // here none has been built yet.
    newQuery();
    startTcp(now);
}

void DnsExchange::startUdp(int64_t now) {
    closeSocket();
    newQuery();
    _fd = openSocket(SOCK_DGRAM);
    if (_fd < 0) return;
    // Set before sending, because sendDatagram may fail the exchange and its Done must not be
    // overwritten. With a try of 2000 ms the query is resent at 1000 ms and given up at 2000 ms.
    _state = Udp;
    _resent = false;
    _resendAt = now + _udpTryMillis / 2;
    _until = now + _udpTryMillis;
    sendDatagram();
}

void DnsExchange::startTcp(int64_t now) {
    closeSocket();
    _tcp = true;
    _fd = openSocket(SOCK_STREAM);
    if (_fd < 0) return;
    _state = TcpConnecting;
    _until = now + _tcpMillis;
    // Over TCP a message follows its length in two bytes, high byte first: a query of 300 bytes
    // starts with 0x01 0x2C.
    _tcpBuffer.assign(2 + static_cast<size_t>(_query.length), 0);
    _tcpBuffer[0] = static_cast<unsigned char>(_query.length >> 8);
    _tcpBuffer[1] = static_cast<unsigned char>(_query.length & 0xFF);
    memcpy(_tcpBuffer.data() + 2, _query.pointer, static_cast<size_t>(_query.length));
    _tcpDone = 0;
}

int DnsExchange::events() const { return _state == Udp || _state == TcpReading ? POLLIN : POLLOUT; }

int64_t DnsExchange::wakeAt() const { return _state == Udp && !_resent ? _resendAt : _until; }

// Called for each exchange at the start of a poll round. The resend uses the same bytes and id, so
// an answer to either copy counts. If both times have already passed, the query is still resent
// and the next round ends the exchange.
void DnsExchange::onTime(int64_t now) {
    if (_state == Done || now < wakeAt()) return;
    if (_state == Udp && !_resent) {
        _resent = true;
        sendDatagram();
        return;
    }
    fail("no answer (timed out)");
}

void DnsExchange::onEvents(int revents, int64_t now, std::vector<unsigned char>& buffer) {
    if (_state == Udp) return readDatagrams(now, buffer);
    if (_state == TcpConnecting) {
        int err = 0;
        socklen_t length = sizeof err;
        // Poll wakes for a failed connect as well as a completed one, and SO_ERROR tells which. On
        // success control falls through and writes at once, without another round.
        if (getsockopt(_fd, SOL_SOCKET, SO_ERROR, &err, &length) != 0) err = errno;
        if (err != 0) return failErrno(err);
        if (!(revents & POLLOUT)) return;
        _state = TcpWriting;
    }
    if (_state == TcpWriting) return writeTcp();
    if (_state == TcpReading) readTcp();
}

void DnsExchange::readDatagrams(int64_t now, std::vector<unsigned char>& buffer) {
    // Reads until the socket is empty. takeDatagram can finish the exchange or move it to TCP,
    // which the condition notices. After a restart without EDNS0 the state is still Udp, and the
    // next recv uses the new socket.
    while (_state == Udp) {
        ssize_t n = recv(_fd, buffer.data(), buffer.size(), 0);
        if (n < 0) {
            if (errno == EINTR) continue;
            // On a connected UDP socket this is also where a closed port shows, as ECONNREFUSED.
            if (errno != EAGAIN && errno != EWOULDBLOCK) failErrno(errno);
            return;
        }
        takeDatagram(buffer.data(), static_cast<int>(n), now);
    }
}

// One datagram from the server: another query's answer is dropped, an
// unreadable one ends the exchange.
void DnsExchange::takeDatagram(unsigned char const* bytes, int length, int64_t now) {
    if (length < HeaderSize) return fail("malformed answer");
    // Checked before parsing, so that an unreadable datagram with another id is dropped instead of
    // ending the exchange.
    if ((bytes[0] << 8 | bytes[1]) != _id) return;
    DnsMessage message;
    try {
        message = DnsMessage::parse(bytes, length);
    } catch (ParseException const&) {
        return fail("malformed answer");
    }
    if (!message.answersQuery(_id, _name, _type)) return;
    // Since _edns is cleared here, the restart happens at most once. FORMERR to the plain query is
    // kept as an answer, for the caller to judge by its rcode.
    if (message.rcode == DnsMessage::FormErr && _edns) {
        _edns = false;
        return startUdp(now);
    }
    // The partial answer is discarded, and the same query with the same id goes out over TCP.
    if (message.truncated) return startTcp(now);
    _message = message;
    closeSocket();
    _state = Done;
}

void DnsExchange::writeTcp() {
    while (_tcpDone < static_cast<int>(_tcpBuffer.size())) {
        // A send may take only part of the bytes; _tcpDone remembers how far it got until the next
        // POLLOUT. MSG_NOSIGNAL turns a connection closed by the server into an error instead of a
        // SIGPIPE that would end the process.
        ssize_t n =
            send(_fd, _tcpBuffer.data() + _tcpDone, _tcpBuffer.size() - static_cast<size_t>(_tcpDone), MSG_NOSIGNAL);
        if (n < 0) {
            if (errno == EINTR) continue;
            if (errno != EAGAIN && errno != EWOULDBLOCK) failErrno(errno);
            return;
        }
        _tcpDone += static_cast<int>(n);
    }
    _state = TcpReading;
    // The buffer now serves for reading, first for the two-byte length prefix.
    _tcpBuffer.assign(2, 0);
    _tcpDone = 0;
}

// The length prefix, then the message it announces; a message shorter than
// a header is malformed before a byte of it is read.
void DnsExchange::readTcp() {
    for (;;) {
        // At least 1 at each turn, because a full buffer is either handed to finishTcp or replaced
        // by a larger empty one. A recv of 0 therefore means that the server closed the
        // connection.
        size_t const want = _tcpBuffer.size() - static_cast<size_t>(_tcpDone);
        ssize_t n = recv(_fd, _tcpBuffer.data() + _tcpDone, want, 0);
        if (n < 0) {
            if (errno == EINTR) continue;
            if (errno != EAGAIN && errno != EWOULDBLOCK) failErrno(errno);
            return;
        }
        if (n == 0) {
            bool const nothing = _tcpBuffer.size() == 2 && _tcpDone == 0;
            return fail(nothing ? "connection closed without an answer" : "malformed answer");
        }
        _tcpDone += static_cast<int>(n);
        if (static_cast<size_t>(_tcpDone) < _tcpBuffer.size()) continue;
        // A message is at least a header long, so only the prefix has 2 bytes.
        if (_tcpBuffer.size() > 2) return finishTcp();
        size_t const length = static_cast<size_t>(_tcpBuffer[0] << 8 | _tcpBuffer[1]);
        if (length < HeaderSize) return fail("malformed answer");
        _tcpBuffer.assign(length, 0);
        _tcpDone = 0;
    }
}

void DnsExchange::finishTcp() {
    DnsMessage message;
    try {
        message = DnsMessage::parse(_tcpBuffer.data(), static_cast<int>(_tcpBuffer.size()));
    } catch (ParseException const&) {
        return fail("malformed answer");
    }
    // The connection carried one query only, so there is no other answer to wait for as there is
    // over UDP.
    if (!message.answersQuery(_id, _name, _type)) return fail("answer to another query");
    _message = message;
    closeSocket();
    _state = Done;
}

void DnsExchange::runAll(std::vector<DnsExchange*> const& exchanges, int64_t deadline) {
    std::vector<unsigned char> buffer(MaxDatagram);
    std::vector<pollfd> fds;
    std::vector<DnsExchange*> active;
    // An exchange that fails while starting is already Done and drops out in the first round
    // below.
    for (DnsExchange* exchange : exchanges)
        exchange->start(nowMillis());
    for (;;) {
        int64_t const now = nowMillis();
        fds.clear();
        active.clear();
        int64_t wake = deadline;
        for (DnsExchange* exchange : exchanges) {
            exchange->onTime(now);
            if (exchange->_state == Done) continue;
            if (now >= deadline) {
                exchange->fail("no answer (timed out)");
                continue;
            }
            // fds and active grow together, so index i means the same exchange in both. They are
            // rebuilt each round because a restart or the move to TCP changes the socket and the
            // events wanted.
            fds.push_back(pollfd{exchange->_fd, static_cast<short>(exchange->events()), 0});
            active.push_back(exchange);
            if (exchange->wakeAt() < wake) wake = exchange->wakeAt();
        }
        if (active.empty()) return;
        // Sleeps until the earliest resend, timeout or overall deadline. After a timeout or an
        // interrupted poll the loop starts over, and onTime does what has come due.
        int64_t const wait = wake > now ? wake - now : 0;
        int ready = poll(fds.data(), fds.size(), static_cast<int>(wait));
        if (ready <= 0) continue;
        for (size_t i = 0; i < fds.size(); ++i)
            if (fds[i].revents) active[i]->onEvents(fds[i].revents, nowMillis(), buffer);
    }
}
