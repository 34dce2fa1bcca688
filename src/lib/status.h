// Status: the library's error code, with its names, messages and FormatStatus.
#ifndef TVLO_LIB_STATUS_H
#define TVLO_LIB_STATUS_H

#include <cerrno>
#include <cstdint>

#include "lang/String.h"

// A C library errno value (1 to 124), 0 for success, or one of the library's
// own codes from 1010000 up. A plain value, passed by value.
class Status {
public:
    constexpr Status(int32_t code = 0) : _code(code) {}
    constexpr int32_t getCode() const { return _code; }
    // The name alone: "ENOENT", "StatusOk", "0x0000007D" for a code without one.
    String toString() const;
    // Either side may be a plain code: ENOENT == e.getStatus().
    friend constexpr bool operator==(Status a, Status b) { return a._code == b._code; }
    friend constexpr bool operator!=(Status a, Status b) { return a._code != b._code; }

private:
    int32_t _code;
};

constexpr int32_t StatusOk = 0;
constexpr int32_t StatusFileDoesNotExist = ENOENT;
constexpr int32_t StatusNoStatusCode = 1010000;
constexpr int32_t StatusLineTooLong = 1010001;
constexpr int32_t StatusBinRecordsSkipped = 1010002;
constexpr int32_t StatusFileAlreadyOpen = 1010003;
constexpr int32_t StatusEndOfFile = 1010004;
constexpr int32_t StatusDnsPacketTooShort = 1010005;
constexpr int32_t StatusDnsPacketMalformed = 1010006;
constexpr int32_t StatusDnsLabelTooLong = 1010007;
constexpr int32_t StatusDnsNameTooManyJumps = 1010008;
constexpr int32_t StatusDnsNameError = 1010009;
constexpr int32_t StatusDnsNoInformation = 1010010;
constexpr int32_t StatusDnsLoopDetected = 1010011;
constexpr int32_t StatusDnsNoNameServers = 1010012;
constexpr int32_t StatusDnsQueryFailed = 1010013;
constexpr int32_t StatusDnsQueryPending = 1010014;
constexpr int32_t StatusAcctUnknownFormat = 1020000;

// Bits of FormatStatus's flags.
constexpr unsigned FormatStatusName = 1;
constexpr unsigned FormatStatusMessage = 2;

// Appends to `out` the name (flag 1), the message (flag 2), or both as
// "name, message": 2 with flags 3 -> "ENOENT, No such file or directory".
// Never fails on an unknown code.
void FormatStatus(String& out, Status const& status, unsigned int flags);

#endif
