// DnsBytes: DNS messages spelt out byte by byte, for crafted answers in tests.
#ifndef TVLO_TEST_NET_DNSBYTES_H
#define TVLO_TEST_NET_DNSBYTES_H

#include <cstdint>
#include <string>
#include <vector>

// Pieces of a message on the wire, joined with +. Names are written out
// label by label, without compression unless a test adds a pointer itself.
namespace dnsbytes {

inline std::string u16(unsigned value) {
    return std::string{static_cast<char>(value >> 8 & 0xFF), static_cast<char>(value & 0xFF)};
}
inline std::string u32(uint32_t value) { return u16(value >> 16) + u16(value & 0xFFFF); }

// "a.b" -> \1 a \1 b \0; "" -> the root.
inline std::string name(std::string const& text) {
    std::string wire;
    size_t start = 0;
    while (start < text.size()) {
        size_t dot = text.find('.', start);
        if (dot == std::string::npos) dot = text.size();
        wire += static_cast<char>(dot - start);
        wire += text.substr(start, dot - start);
        start = dot + 1;
    }
    return wire + '\0';
}

// A compression pointer to `offset`.
inline std::string pointer(unsigned offset) { return u16(0xC000 | offset); }

// Flags: QR and AA set by default, rcode 0.
constexpr unsigned QR = 0x8000;
constexpr unsigned AA = 0x0400;
constexpr unsigned TC = 0x0200;
constexpr unsigned RD = 0x0100;

inline std::string header(unsigned id, unsigned flags, unsigned qd, unsigned an, unsigned ns = 0, unsigned ar = 0) {
    return u16(id) + u16(flags) + u16(qd) + u16(an) + u16(ns) + u16(ar);
}

inline std::string question(std::string const& owner, unsigned type, unsigned dnsClass = 1) {
    return name(owner) + u16(type) + u16(dnsClass);
}

// A record whose owner is given on the wire (name() or a pointer).
inline std::string recordAt(std::string const& ownerWire, unsigned type, std::string const& data, unsigned dnsClass = 1,
                            uint32_t ttl = 60) {
    return ownerWire + u16(type) + u16(dnsClass) + u32(ttl) + u16(static_cast<unsigned>(data.size())) + data;
}
inline std::string record(std::string const& owner, unsigned type, std::string const& data, unsigned dnsClass = 1) {
    return recordAt(name(owner), type, data, dnsClass);
}

// TXT data of the given strings, each under 256 bytes.
inline std::string txt(std::string const& a) { return static_cast<char>(a.size()) + a; }
inline std::string txt(std::string const& a, std::string const& b) { return txt(a) + txt(b); }

// An OPT record with the upper bits of the extended response code.
inline std::string opt(unsigned extendedRcode) {
    return name("") + u16(41) + u16(4096) + u32(static_cast<uint32_t>(extendedRcode) << 24) + u16(0);
}

// A whole TXT answer for `asked` with id 0x1234: `records` follow the
// question in the answer section, `count` of them.
inline std::string txtAnswer(std::string const& asked, unsigned count, std::string const& records,
                             unsigned flags = QR | AA) {
    return header(0x1234, flags, 1, count) + question(asked, 16) + records;
}

// The bytes of a message as the readers take them.
inline unsigned char const* wire(std::string const& message) {
    return reinterpret_cast<unsigned char const*>(message.data());
}
inline int wireLength(std::string const& message) { return static_cast<int>(message.size()); }

} // namespace dnsbytes

#endif
