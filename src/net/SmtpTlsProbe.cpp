// SmtpTlsProbe: the connection, the SMTP dialogue up to STARTTLS and the TLS handshake with DANE.
#include "net/SmtpTlsProbe.h"

#include <cerrno>
#include <chrono>
#include <csignal>
#include <ctime>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <openssl/err.h>
#include <openssl/ssl.h>
#include <openssl/x509.h>
#include <openssl/x509_vfy.h>

#include "crypto/OpenSSL.h"
#include "crypto/SslOwner.h"
#include "lang/AssertionError.h"
#include "lang/Exception.h"
#include "lib/IOException.h"

namespace {

using Clock = std::chrono::steady_clock;
using ContextOwner = SslOwner<SSL_CTX, SSL_CTX_free>;
using SslConnectionOwner = SslOwner<SSL, SSL_free>;

// A reply may run to this many bytes; RFC 5321 allows 512 a line, servers
// list a few dozen lines at most.
constexpr int MaxReply = 64 * 1024;

// Blocks SIGPIPE in the calling thread for its lifetime; a SIGPIPE raised
// meanwhile by a write to a closed connection is taken off the thread again,
// unless one was pending before.
class SigpipeBlock {
public:
    SigpipeBlock() {
        sigset_t pipe;
        sigemptyset(&pipe);
        sigaddset(&pipe, SIGPIPE);
        sigset_t pending;
        sigpending(&pending);
        _wasPending = sigismember(&pending, SIGPIPE) == 1;
        pthread_sigmask(SIG_BLOCK, &pipe, &_old);
    }
    ~SigpipeBlock() {
        sigset_t pipe;
        sigemptyset(&pipe);
        sigaddset(&pipe, SIGPIPE);
        sigset_t pending;
        sigpending(&pending);
        if (!_wasPending && sigismember(&pending, SIGPIPE) == 1) {
            timespec const now = {0, 0};
            while (sigtimedwait(&pipe, nullptr, &now) == -1 && errno == EINTR) {
            }
        }
        pthread_sigmask(SIG_SETMASK, &_old, nullptr);
    }
    SigpipeBlock(SigpipeBlock const&) = delete;
    SigpipeBlock& operator=(SigpipeBlock const&) = delete;

private:
    sigset_t _old;
    bool _wasPending;
};

// The texts one after another: concat("timed out waiting for ", what).
template <class... Texts> String concat(CString const& first, Texts const&... rest) {
    String result(first);
    (result.append(StringDsc(rest)), ...);
    return result;
}

// A descriptor, closed when the scope ends; -1 for none.
class Socket {
public:
    Socket() : _fd(-1) {}
    ~Socket() {
        if (_fd >= 0) ::close(_fd);
    }
    Socket(Socket const&) = delete;
    Socket& operator=(Socket const&) = delete;
    int fd() const { return _fd; }
    // Takes `fd`, which no Socket holds yet.
    void take(int fd) {
        TVLO_ASSERT(_fd < 0);
        _fd = fd;
    }

private:
    int _fd;
};

// "\"250 text\"", cut to 200 bytes, bytes below 0x20 and 0x7F as \xNN: a
// server's line as a message shows it, safe on a terminal.
String quoted(StringDsc const& line) {
    String text("\"");
    StringDsc const shown = line.length > 200 ? line.substring(0, 200) : line;
    for (int i = 0; i < shown.length; ++i) {
        auto const c = static_cast<unsigned char>(shown.pointer[i]);
        if (c < 0x20 || c == 0x7F) {
            text.append("\\x");
            text.appendHexByte(c);
        } else {
            text.append(static_cast<char>(c));
        }
    }
    text.append('"');
    return text;
}

// "code text" of the first line of a reply.
String firstLine(SmtpReply const& reply) {
    String line;
    line.append(reply.code);
    if (reply.lines.size() > 0 && reply.lines[0].length > 0) {
        line.append(' ');
        line.append(reply.lines[0]);
    }
    return quoted(line);
}

// One connection of one probe, with the probe's deadlines.
class Session {
public:
    Session(SmtpTlsProbe const& probe, int stepMillis, int totalMillis)
        : _probe(probe), _stepMillis(stepMillis), _end(Clock::now() + std::chrono::milliseconds(totalMillis)) {}

    // The server could not be reached or stopped answering.
    [[noreturn]] void fail(StringDsc const& reason, Status status = StatusNoStatusCode) const {
        throw SmtpTlsProbeException(message(reason), status, true);
    }
    // The server answered, not as a mail server with TLS must.
    [[noreturn]] void refuse(StringDsc const& reason) const {
        throw SmtpTlsProbeException(message(reason), StatusNoStatusCode, false);
    }

    // Waits for `events` on the socket, at most the step time and never past
    // the end of the probe; false when that time is up.
    bool wait(short events) const {
        for (;;) {
            auto const left = std::chrono::duration_cast<std::chrono::milliseconds>(_end - Clock::now()).count();
            long long const millis = left < _stepMillis ? left : _stepMillis;
            if (millis <= 0) return false;
            pollfd p = {_socket.fd(), events, 0};
            int const n = ::poll(&p, 1, static_cast<int>(millis));
            if (n > 0) return true;
            if (n == 0) return false;
            if (errno != EINTR) fail("poll failed", errno);
        }
    }

    void connect(IpAddress const& address, int port);
    SmtpReply readReply(char const* waitingFor);
    void send(StringDsc const& line, char const* waitingFor);
    int fd() const { return _socket.fd(); }
    bool hasUnreadBytes() const { return _buffer.length > 0; }

private:
    String message(StringDsc const& reason) const {
        String text("TLS probe of ");
        text.append(_probe.describe());
        text.append(" failed: ");
        text.append(reason);
        return text;
    }

    SmtpTlsProbe const& _probe;
    int _stepMillis;
    Clock::time_point _end;
    Socket _socket;
    String _buffer;
};

void Session::connect(IpAddress const& address, int port) {
    sockaddr_storage storage;
    socklen_t const length = address.toSockaddr(port, storage);
    int const fd = ::socket(storage.ss_family, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
    if (fd < 0) fail("cannot make a socket", errno);
    _socket.take(fd);
    int err = 0;
    if (::connect(fd, reinterpret_cast<sockaddr*>(&storage), length) != 0) {
        err = errno;
        if (err == EINPROGRESS) {
            if (!wait(POLLOUT)) fail("timed out connecting");
            socklen_t size = sizeof err;
            if (::getsockopt(fd, SOL_SOCKET, SO_ERROR, &err, &size) != 0) err = errno;
        }
    }
    if (err == ECONNREFUSED) fail("connection refused");
    if (err == ENETUNREACH) fail("network unreachable");
    if (err == EHOSTUNREACH) fail("host unreachable");
    if (err != 0) fail("cannot connect", err);
}

SmtpReply Session::readReply(char const* waitingFor) {
    SmtpReply reply;
    for (;;) {
        int taken;
        try {
            taken = SmtpTlsProbe::parseReply(_buffer, reply);
        } catch (ParseException const& e) {
            refuse(e.getMessage());
        }
        if (taken > 0) {
            _buffer.Delete(taken, 0);
            return reply;
        }
        if (_buffer.length > MaxReply) refuse(concat("a reply longer than 65536 bytes while waiting for ", waitingFor));
        if (!wait(POLLIN)) fail(concat("timed out waiting for ", waitingFor));
        char block[4096];
        ssize_t const n = ::recv(_socket.fd(), block, sizeof block, 0);
        if (n == 0) fail(concat("the server closed the connection while waiting for ", waitingFor));
        if (n < 0) {
            if (errno == EINTR || errno == EAGAIN) continue;
            if (errno == ECONNRESET) fail(concat("the server reset the connection while waiting for ", waitingFor));
            fail(concat("cannot read ", waitingFor), errno);
        }
        _buffer.append(StringDsc(block, static_cast<int>(n)));
    }
}

void Session::send(StringDsc const& line, char const* what) {
    int sent = 0;
    while (sent < line.length) {
        ssize_t const n =
            ::send(_socket.fd(), line.pointer + sent, static_cast<size_t>(line.length - sent), MSG_NOSIGNAL);
        if (n > 0) {
            sent += static_cast<int>(n);
        } else if (errno == EAGAIN || errno == EINTR) {
            if (!wait(POLLOUT)) fail(concat("timed out sending ", what));
        } else {
            fail(concat("cannot send ", what), errno);
        }
    }
}

// The dialogue up to the server's 220 to STARTTLS; nothing may follow it
// before the handshake, as bytes there would be taken for the TLS session's.
void smtpToStartTls(Session& session, StringDsc const& heloName) {
    SmtpReply const greeting = session.readReply("the greeting");
    if (greeting.code != 220) session.refuse(concat("the greeting is not 220: ", firstLine(greeting)));
    String ehlo("EHLO ");
    ehlo.append(heloName);
    ehlo.append("\r\n");
    session.send(ehlo, "EHLO");
    SmtpReply const features = session.readReply("the reply to EHLO");
    if (features.code / 100 != 2) session.refuse(concat("EHLO refused: ", firstLine(features)));
    if (!SmtpTlsProbe::offersStartTls(features)) session.refuse("the server does not offer STARTTLS");
    session.send("STARTTLS\r\n", "STARTTLS");
    SmtpReply const ready = session.readReply("the reply to STARTTLS");
    if (ready.code != 220) session.refuse(concat("STARTTLS refused: ", firstLine(ready)));
    if (session.hasUnreadBytes()) session.refuse("the server sent more after its reply to STARTTLS");
}

[[noreturn]] void setupFailed() { throw SSLException(concat("error setting up TLS: ", OpenSSL::getErrors())); }

// The TLS library's SSL half, once: its error texts, and like the
// facade's set-up no configuration file of the host.
void initializeSsl() {
    if (OPENSSL_init_ssl(OPENSSL_INIT_NO_LOAD_CONFIG | OPENSSL_INIT_LOAD_SSL_STRINGS, nullptr) != 1) setupFailed();
}

// Hands the usable records to the library; the others go to `unusable`.
// The number of records the library took.
int addRecords(SSL* ssl, std::vector<TlsaRecord> const& records, std::vector<int>& unusable) {
    int usable = 0;
    for (size_t i = 0; i < records.size(); ++i) {
        TlsaRecord const& record = records[i];
        // PKIX-TA and PKIX-EE need a CA that SMTP has no way to agree on.
        int added = 0;
        if (record.getUsage() == TlsaRecord::UsageDaneEe || record.getUsage() == TlsaRecord::UsageDaneTa) {
            added = SSL_dane_tlsa_add(ssl, record.getUsage(), record.getSelector(), record.getMatchingType(),
                                      reinterpret_cast<unsigned char const*>(record.getData().pointer),
                                      static_cast<size_t>(record.getData().length));
        }
        if (added < 0) setupFailed();
        if (added == 0)
            unusable.push_back(static_cast<int>(i));
        else
            ++usable;
    }
    ERR_clear_error();
    return usable;
}

// The reason of the library's last queued error, "sslv3 alert handshake
// failure"; the queue is emptied.
String libraryReason() {
    unsigned long const code = ERR_peek_last_error();
    char const* reason = code != 0 ? ERR_reason_error_string(code) : nullptr;
    String text(reason != nullptr ? reason : "no reason given");
    ERR_clear_error();
    return text;
}

void handshake(Session& session, SSL* ssl) {
    for (;;) {
        errno = 0;
        int const done = SSL_connect(ssl);
        if (done == 1) return;
        int const error = SSL_get_error(ssl, done);
        int const err = errno;
        if (error == SSL_ERROR_WANT_READ || error == SSL_ERROR_WANT_WRITE) {
            ERR_clear_error();
            if (!session.wait(error == SSL_ERROR_WANT_READ ? POLLIN : POLLOUT))
                session.fail("timed out in the TLS handshake");
            continue;
        }
        // The library reports an end of the stream as an error of its own.
        bool const closed = error == SSL_ERROR_SYSCALL
                                ? ERR_peek_error() == 0 && (err == 0 || err == ECONNRESET)
                                : ERR_GET_REASON(ERR_peek_last_error()) == SSL_R_UNEXPECTED_EOF_WHILE_READING;
        if (closed) {
            ERR_clear_error();
            session.fail("the server closed the connection in the TLS handshake");
        }
        if (error == SSL_ERROR_SYSCALL && ERR_peek_error() == 0) session.fail("the TLS handshake failed", err);
        session.refuse(concat("the TLS handshake failed: ", libraryReason()));
    }
}

// The verification's outcome and the served certificate into `result`.
void readOutcome(SSL* ssl, std::vector<TlsaRecord> const& records, int usable, SmtpTlsProbe::Result& result) {
    result.protocol = SSL_get_version(ssl);
    X509* served = SSL_get1_peer_certificate(ssl);
    if (served != nullptr) result.certificate = new X509Certificate(served);
    long const verify = SSL_get_verify_result(ssl);
    uint8_t usage, selector, type;
    unsigned char const* data = nullptr;
    size_t length = 0;
    int const depth = SSL_get0_dane_tlsa(ssl, &usage, &selector, &type, &data, &length);
    if (usable > 0 && verify == X509_V_OK && depth >= 0) {
        result.verified = true;
        result.matchDepth = depth;
        TlsaRecord const matched(usage, selector, type,
                                 StringDsc(reinterpret_cast<char const*>(data), static_cast<int>(length)));
        for (size_t i = 0; i < records.size() && result.matched < 0; ++i)
            if (records[i].equals(matched)) result.matched = static_cast<int>(i);
    } else if (usable == 0) {
        result.failure = "no usable TLSA record";
    } else {
        result.failure = X509_verify_cert_error_string(verify);
    }
}

} // namespace

SmtpTlsProbe::SmtpTlsProbe(IpAddress const& address, int port)
    : _address(address), _port(port), _start(port == 465 ? Start::Immediate : Start::StartTls), _heloName("localhost"),
      _stepMillis(DefaultStepMillis), _totalMillis(DefaultTotalMillis) {}

void SmtpTlsProbe::setDeadlines(int stepMillis, int totalMillis) {
    TVLO_ASSERT(stepMillis > 0 && totalMillis > 0);
    _stepMillis = stepMillis;
    _totalMillis = totalMillis;
}

SmtpTlsProbe::Result SmtpTlsProbe::run() const {
    SigpipeBlock block;
    Session session(*this, _stepMillis, _totalMillis);
    session.connect(_address, _port);
    if (_start == Start::StartTls) smtpToStartTls(session, _heloName);

    initializeSsl();
    ContextOwner context(SSL_CTX_new(TLS_client_method()));
    if (!context || SSL_CTX_dane_enable(context.get()) <= 0) setupFailed();
    SslConnectionOwner ssl(SSL_new(context.get()));
    if (!ssl || SSL_set_fd(ssl.get(), session.fd()) != 1) setupFailed();
    if (SSL_dane_enable(ssl.get(), _serverName.length > 0 ? _serverName.pointer : nullptr) <= 0) setupFailed();
    SSL_dane_set_flags(ssl.get(), DANE_FLAG_NO_DANE_EE_NAMECHECKS);
    Result result;
    int const usable = addRecords(ssl.get(), _records, result.unusable);
    // The handshake goes on whatever the verification finds: the outcome is
    // read from the session afterwards.
    SSL_set_verify(ssl.get(), SSL_VERIFY_NONE, nullptr);
    handshake(session, ssl.get());
    readOutcome(ssl.get(), _records, usable, result);
    // Only the close_notify, without waiting for the server's.
    SSL_shutdown(ssl.get());
    ERR_clear_error();
    return result;
}

String SmtpTlsProbe::describe() const { return _address.describeWithPort(_port); }

int SmtpTlsProbe::parseReply(StringDsc const& input, SmtpReply& reply) {
    reply = SmtpReply();
    int pos = 0;
    for (;;) {
        int const end = input.indexOf("\n", pos);
        if (end < 0) return 0;
        StringDsc line = input.substring(pos, end);
        if (line.length > 0 && line.pointer[line.length - 1] == '\r') line = line.substring(0, line.length - 1);
        bool const wellFormed = line.length >= 3 && line.pointer[0] >= '2' && line.pointer[0] <= '5' &&
                                line.pointer[1] >= '0' && line.pointer[1] <= '9' && line.pointer[2] >= '0' &&
                                line.pointer[2] <= '9' &&
                                (line.length == 3 || line.pointer[3] == ' ' || line.pointer[3] == '-');
        int const code =
            wellFormed ? (line.pointer[0] - '0') * 100 + (line.pointer[1] - '0') * 10 + (line.pointer[2] - '0') : 0;
        if (!wellFormed || (reply.lines.size() > 0 && code != reply.code))
            throw ParseException(concat("malformed reply line ", quoted(line)));
        reply.code = code;
        reply.lines.push_back(line.length > 4 ? String(line.substring(4, line.length)) : String());
        pos = end + 1;
        if (line.length == 3 || line.pointer[3] == ' ') return pos;
    }
}

bool SmtpTlsProbe::offersStartTls(SmtpReply const& ehlo) {
    for (size_t i = 1; i < ehlo.lines.size(); ++i) {
        StringDsc const& line = ehlo.lines[i];
        int const space = line.indexOf(" ");
        StringDsc const keyword = space < 0 ? line : line.substring(0, space);
        if (keyword.equalsIgnoreCase("STARTTLS")) return true;
    }
    return false;
}
