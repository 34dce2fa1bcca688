// SmtpTlsProbe: the certificate a mail server serves, checked against TLSA records by the library's DANE verification.
#ifndef TVLO_NET_SMTPTLSPROBE_H
#define TVLO_NET_SMTPTLSPROBE_H

#include <vector>

#include "crypto/X509Certificate.h"
#include "lang/Ptr.h"
#include "lang/String.h"
#include "lib/IOException.h"
#include "net/IpAddress.h"
#include "net/TlsaRecord.h"

// A probe that ended before a TLS session: isUnreachable() when the server
// could not be reached or stopped answering (refused, timed out, closed),
// false when it answered, but not as a mail server offering TLS must (no
// STARTTLS, a refusal, a failed handshake).
class SmtpTlsProbeException : public IOException {
public:
    SmtpTlsProbeException(StringDsc const& message, Status status, bool unreachable)
        : IOException(message, status), _unreachable(unreachable) {}
    bool isUnreachable() const { return _unreachable; }

private:
    bool _unreachable;
};

// One SMTP reply: its code and the text after the code of each of its lines.
struct SmtpReply {
    int code = 0;
    std::vector<String> lines;
};

// Connects to one address and port, reaches TLS (SMTP up to STARTTLS, or at
// once as on port 465), and hands the TLSA records to the TLS library's own
// DANE verification of the handshake: DANE-EE and DANE-TA records, without
// name checks for DANE-EE, as RFC 7672 has it for SMTP. Every wait has a
// deadline: each step (connecting, each reply, each write, the handshake)
// at most the step time, the whole probe at most the total time. A plain
// value used by one thread at a time; run() blocks SIGPIPE in the calling
// thread while it writes.
class SmtpTlsProbe {
public:
    // How the connection reaches TLS.
    enum class Start { StartTls, Immediate };
    struct Result;

    static constexpr int DefaultStepMillis = 5000;
    static constexpr int DefaultTotalMillis = 10000;

    // Immediate TLS for port 465, SMTP with STARTTLS for any other port.
    SmtpTlsProbe(IpAddress const& address, int port);

    void setStart(Start start) { _start = start; }
    // The name sent in the TLS handshake (SNI) and the DANE base domain;
    // empty, the default, sends none.
    void setServerName(StringDsc const& name) { _serverName = name; }
    // The name the EHLO command gives for this host, "localhost" unless set.
    void setHeloName(StringDsc const& name) { _heloName = name; }
    // Both in milliseconds, above 0.
    void setDeadlines(int stepMillis, int totalMillis);
    // One more record for the DANE verification.
    void addRecord(TlsaRecord const& record) { _records.push_back(record); }

    // Connects, reaches TLS and returns what the handshake showed. Throws
    // SmtpTlsProbeException "TLS probe of " + describe() + " failed: " + the reason:
    // "connection refused", "timed out connecting", "timed out waiting for
    // the greeting" (for the reply to EHLO, to STARTTLS; "timed out in the
    // TLS handshake"), "the greeting is not 220: \"554 no\"", "EHLO refused:
    // \"502 ...\"", "the server does not offer STARTTLS", "STARTTLS refused:
    // \"454 ...\"", "the server closed the connection while waiting for the
    // greeting", "the server sent more after its reply to STARTTLS",
    // "malformed reply line \"...\"", "the TLS handshake failed: " + the
    // library's reason; other failed calls with their errno status. A
    // server's text is cut to 200 bytes, control bytes shown as \xNN. The
    // library's own failures are SSLExceptions.
    Result run() const;

    // "192.0.2.1 port 25", "[2001:db8::1] port 465".
    String describe() const;

    // The first complete reply at the start of `input` into `reply`: the
    // number of bytes it takes, or 0 when `input` ends inside it. Lines end in
    // CRLF or LF; "250-a\r\n250 b\r\n" -> code 250, lines "a", "b". Throws
    // ParseException "malformed reply line \"...\"" for a line that does not
    // start with three digits and a space, a dash or its end, or whose code
    // differs from the first line's.
    static int parseReply(StringDsc const& input, SmtpReply& reply);
    // Whether a reply to EHLO lists the STARTTLS extension (any case).
    static bool offersStartTls(SmtpReply const& ehlo);

private:
    IpAddress _address;
    int _port;
    Start _start;
    String _serverName;
    String _heloName;
    int _stepMillis;
    int _totalMillis;
    std::vector<TlsaRecord> _records;
};

// What a completed TLS handshake showed.
struct SmtpTlsProbe::Result {
    // The certificate the server served.
    Ptr<X509Certificate> certificate;
    // The TLS version agreed, "TLSv1.3".
    String protocol;
    // Whether the library's DANE verification passed.
    bool verified = false;
    // The index among the added records of the one that matched, or -1.
    int matched = -1;
    // The certificate depth at which it matched: 0 the server's own.
    int matchDepth = -1;
    // Why verification failed, in the library's words, when it did.
    String failure;
    // The indexes of the records the library cannot use, and of the PKIX
    // ones (usages 0 and 1) that SMTP treats as unusable.
    std::vector<int> unusable;
};

#endif
