// Names: what the commands share: the selector and domain checks, key sizes, the host's name, message building.
#ifndef TVLO_TOOL_NAMES_H
#define TVLO_TOOL_NAMES_H

#include <type_traits>

#include "lang/String.h"

namespace concatPieces {

// A text (a literal, a view, a String or a StringObject) as it is, a number
// in decimal.
template <class Piece> void append(String& to, Piece const& piece) {
    if constexpr (std::is_integral_v<Piece> && !std::is_same_v<Piece, char> && !std::is_same_v<Piece, bool>)
        to.append(static_cast<long long>(piece));
    else
        to.append(StringDsc(piece));
}

} // namespace concatPieces

// The pieces one after another, each text as it is and each number in
// decimal, the way the tool builds its messages:
//   concat("file ", path, " exists");  concat(2, " DKIM records at ", name)
template <class... Pieces> String concat(Pieces const&... pieces) {
    String result;
    (concatPieces::append(result, pieces), ...);
    return result;
}

// The selector and domain checks of newdk and checkdk: CommandException
// "Invalid selector: " or "Invalid domain: " and the domain check's message.
// A selector may be a single label; a domain may not.
void checkNames(StringDsc const& selector, StringDsc const& domain);

// The bit count of `bitsText` as the key generator takes it; a count above
// its range is refused with `prefix` before its message. A bad number is the
// scanner's ParseException.
//   "2048" -> 2048;  "4294967295", "Error creating key: " -> CommandException
//   "Error creating key: 4294967295 bits are more than the largest key size, 2147483647"
int keyBits(StringDsc const& bitsText, char const* prefix);

// The smallest RSA key, in bits, that DKIM verifiers take (RFC 8301).
constexpr int MinVerifiedKeyBits = 1024;

// The warning newdk prints for a key too small for DKIM verifiers, or an
// empty text for one that is large enough:
//   512 -> "Warning: a 512-bit key: verifiers ignore DKIM keys under 1024 bits (RFC 8301)"
//   1024 -> ""
String weakKeyWarning(int bits);

// This host's name as the resolver configuration gives it (getDnsConfig),
// for newcert's subject and checktlsa's EHLO name; "localhost" when that
// configuration cannot be read or parsed.
String hostNameOrLocalhost();

#endif
