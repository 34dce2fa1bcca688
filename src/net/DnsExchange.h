// DnsExchange: one query to one server over UDP, then TCP, within deadlines.
#ifndef TVLO_NET_DNSEXCHANGE_H
#define TVLO_NET_DNSEXCHANGE_H

#include <cstdint>
#include <vector>

#include "lang/String.h"
#include "net/DnsMessage.h"
#include "net/IpAddress.h"

// Asks one server (IPv4 or IPv6, any port) one question and ends with its
// answer or a failure reason. UDP first, on a connect()ed socket so that the
// kernel drops datagrams from other sources; the query is sent again once
// halfway through the try. An answer with another id or question is ignored
// and the wait goes on; an empty or unreadable datagram is "malformed
// answer". FORMERR to a query with EDNS0 is asked once more without it. A
// truncated answer moves the exchange to TCP (non-blocking connect, write
// and read under one deadline for the whole TCP exchange), where an answer
// to another query is a failure. runAll() drives any number of exchanges in
// one poll loop. Not shared: one thread at a time.
class DnsExchange {
public:
    // Time of one UDP try, the query resent halfway.
    static constexpr int UdpTryMillis = 2000;
    // The whole TCP exchange: connect, write and read.
    static constexpr int TcpMillis = 4000;

    DnsExchange(IpAddress const& server, int port, StringDsc const& name, int type, bool recursion);
    ~DnsExchange();
    DnsExchange(DnsExchange const&) = delete;
    DnsExchange& operator=(DnsExchange const&) = delete;

    // Runs every exchange until each has its answer or failure, or until
    // `deadline` (nowMillis() time) when the rest fail "no answer (timed
    // out)". Throws ParseException for a name that cannot be asked ("name too
    // long").
    static void runAll(std::vector<DnsExchange*> const& exchanges, int64_t deadline);
    // Monotonic milliseconds.
    static int64_t nowMillis();

    // Before runAll(): TCP from the start, as `options use-vc` asks.
    void setTcpOnly(bool tcpOnly) { _tcpOnly = tcpOnly; }
    // Before runAll(): other times than UdpTryMillis and TcpMillis.
    void setTimes(int udpTryMillis, int tcpMillis) {
        _udpTryMillis = udpTryMillis;
        _tcpMillis = tcpMillis;
    }

    bool succeeded() const { return _failure.length == 0 && _state == Done; }
    // Valid when succeeded(): the answer, its id and question checked.
    DnsMessage const& message() const { return _message; }
    // "connection refused", "no answer (timed out)", "malformed answer" (also
    // a TCP answer cut short), "connection closed without an answer", "answer
    // to another query", "network error: " + the system's words.
    String const& failure() const { return _failure; }
    // Whether the answer came over TCP.
    bool usedTcp() const { return _tcp; }
    StringDsc name() const { return _name; }

private:
    enum State { Idle, Udp, TcpConnecting, TcpWriting, TcpReading, Done };

    void start(int64_t now);
    // A new id, and the query with it.
    void newQuery();
    // The query as a datagram: one the socket's full buffer refuses is let
    // go as lost, any other error ends the exchange.
    void sendDatagram();
    void startUdp(int64_t now);
    void startTcp(int64_t now);
    int events() const;
    int64_t wakeAt() const;
    void onEvents(int revents, int64_t now, std::vector<unsigned char>& buffer);
    void onTime(int64_t now);
    void readDatagrams(int64_t now, std::vector<unsigned char>& buffer);
    void takeDatagram(unsigned char const* bytes, int length, int64_t now);
    void writeTcp();
    void readTcp();
    void finishTcp();
    void fail(StringDsc const& reason);
    void failErrno(int err);
    void closeSocket();
    int openSocket(int type);

    IpAddress _server;
    int _port;
    String _name;
    int _type;
    bool _recursion;
    int _udpTryMillis = UdpTryMillis;
    int _tcpMillis = TcpMillis;
    // False once a FORMERR to the query with EDNS0 came: asked without it.
    bool _edns = true;
    bool _tcpOnly = false;
    State _state = Idle;
    bool _tcp = false;
    int _fd = -1;
    uint16_t _id = 0;
    String _query;
    int64_t _resendAt = 0;
    int64_t _until = 0;
    bool _resent = false;
    std::vector<unsigned char> _tcpBuffer;
    int _tcpDone = 0;
    DnsMessage _message;
    String _failure;
};

#endif
