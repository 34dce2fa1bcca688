// Fuzz target: quoted-printable encoding and both decoders. Encoding then
// decoding gives the input back; decoding fuzzed text fails only with
// ParseException, and never in lenient mode.
#include <cstdint>
#include <string>

#include "FuzzSupport.h"
#include "lang/Exception.h"
#include "util/CharSet.h"
#include "util/QuotedPrintable.h"

namespace {

bool isHex(char c) { return (c >= '0' && c <= '9') || (c >= 'A' && c <= 'F'); }

} // namespace

extern "C" int LLVMFuzzerTestOneInput(uint8_t const* data, size_t size) {
    std::string input(reinterpret_cast<char const*>(data), size);
    StringDsc text(input.data(), static_cast<int>(input.size()));

    // Encoding: only the kept bytes and "=XX" escapes, and a round trip.
    String encoded = QuotedPrintable::encode(text);
    FUZZ_CHECK_STRING(encoded);
    std::string e = str(encoded);
    for (size_t i = 0; i < e.size(); ++i) {
        if (e[i] != '=') continue;
        FUZZ_CHECK(i + 2 < e.size() && isHex(e[i + 1]) && isHex(e[i + 2]));
    }
    String decoded = QuotedPrintable::decode(encoded, 0);
    FUZZ_CHECK_STRING(decoded);
    FUZZ_CHECK_EQ(input, str(decoded));
    FUZZ_CHECK_EQ(input, str(QuotedPrintable::decode(encoded, QuotedPrintable::DecodeLenient)));

    // With a set that keeps neither "=" nor "_", the Q form decodes it too.
    CharSet const asIs("abcdefghijklmnopqrstuvwxyz0123456789 .,");
    String qEncoded = QuotedPrintable::encode(text, asIs);
    FUZZ_CHECK_EQ(input, str(QuotedPrintable::qDecode(qEncoded)));
    for (char c : str(qEncoded))
        FUZZ_CHECK(c == '=' || isHex(c) || asIs.contains(c));

    // The fuzzed text as encoded input.
    String strict;
    bool ok = allowing<ParseException>(FUZZ_HERE, [&] { strict = QuotedPrintable::decode(text, 0); });
    String lenient = QuotedPrintable::decode(text, QuotedPrintable::DecodeLenient);
    FUZZ_CHECK_STRING(strict);
    FUZZ_CHECK_STRING(lenient);
    FUZZ_CHECK(lenient.length <= text.length);
    if (ok) FUZZ_CHECK_EQ(str(strict), str(lenient));
    if (input.find('=') == std::string::npos) FUZZ_CHECK_EQ(input, str(lenient));
    String q;
    bool qOk = allowing<ParseException>(FUZZ_HERE, [&] { q = QuotedPrintable::qDecode(text); });
    FUZZ_CHECK(qOk == ok);
    FUZZ_CHECK_STRING(q);
    return 0;
}
