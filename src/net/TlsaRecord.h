// TlsaRecord: one DANE TLSA record's fields, its wire and presentation forms, and its owner name.
#ifndef TVLO_NET_TLSARECORD_H
#define TVLO_NET_TLSARECORD_H

#include <cstdint>

#include "lang/String.h"

class X509Certificate;

// The four fields of a TLSA record (RFC 6698): certificate usage, selector,
// matching type and the association data as bytes. A plain value, copied by
// value; any number of threads may read one.
class TlsaRecord {
public:
    // DANE-EE: the record names the server's own certificate or key.
    static constexpr uint8_t UsageDaneEe = 3;
    // DANE-TA: the record names an issuer of the server's certificate.
    static constexpr uint8_t UsageDaneTa = 2;
    // The SubjectPublicKeyInfo; 0 is the whole certificate.
    static constexpr uint8_t SelectorSpki = 1;
    // SHA-256; 0 is the bytes themselves, 2 SHA-512.
    static constexpr uint8_t MatchingSha256 = 1;

    TlsaRecord() : _usage(0), _selector(0), _matchingType(0) {}
    TlsaRecord(uint8_t usage, uint8_t selector, uint8_t matchingType, StringDsc const& data)
        : _usage(usage), _selector(selector), _matchingType(matchingType), _data(data) {}

    // The "3 1 1" record of `certificate`: the SHA-256 of its
    // SubjectPublicKeyInfo, what RFC 7672 recommends for a mail server.
    static TlsaRecord forCertificate(X509Certificate const& certificate);
    // The record in its wire form: three bytes of fields, then the data.
    // Throws ParseException "TLSA record of 2 bytes: shorter than its three
    // fields" for less.
    static TlsaRecord fromRdata(StringDsc const& rdata);

    uint8_t getUsage() const { return _usage; }
    uint8_t getSelector() const { return _selector; }
    uint8_t getMatchingType() const { return _matchingType; }
    // The association data as bytes.
    String const& getData() const { return _data; }
    // The data in lower-case hex: "\x01\xab" -> "01ab".
    String getDataHex() const;
    // The presentation form of the record's data: "3 1 1 0123...ef"; empty
    // data shows as "3 1 1 -".
    String toText() const;
    bool equals(TlsaRecord const& other) const;

    // Why a mail server's peer cannot use this record (RFC 7672), or an
    // empty text when it can: "usage 1 (PKIX-EE) is not used for SMTP",
    // "unknown selector 7", "unknown matching type 3", "a SHA-256 digest has
    // 32 bytes, not 31", "no data".
    String unusableReason() const;
    // Whether this DANE-EE record names `certificate`: its whole DER or its
    // SubjectPublicKeyInfo, as such or as SHA-256 or SHA-512. False for every
    // other usage and for an unusable record.
    bool matchesEndEntity(X509Certificate const& certificate) const;

    // The owner of the records of TCP port `port` at `host`, absolute:
    //   (25, "mail.example.com") -> "_25._tcp.mail.example.com."
    //   (465, "mail.example.com.") -> "_465._tcp.mail.example.com."
    // The host must be a domain name of at least two labels (one final dot
    // allowed); throws EmailDomainException (UnqualifiedDomainException for
    // a single label) with the domain check's message, "an address is not a
    // host name" for "[192.0.2.1]" or "too long for the name of its TLSA
    // records" past 253 bytes, and
    // IllegalArgumentException "Invalid port (0): not between 1 and 65535".
    static String ownerName(int port, StringDsc const& host);

private:
    uint8_t _usage;
    uint8_t _selector;
    uint8_t _matchingType;
    String _data;
};

#endif
