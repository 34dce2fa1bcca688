// DkimRecord: the tag list of a DKIM key record, as published in DNS.
#ifndef TVLO_NET_DKIMRECORD_H
#define TVLO_NET_DKIMRECORD_H

#include "lang/Exception.h"
#include "lang/String.h"

// The tags of one DKIM key record (the TXT record at
// selector._domainkey.domain), read from the strings of that record joined
// without separators. A plain value that copies what it keeps; any number of
// threads may read one.
//   "v=DKIM1; k=rsa; t=y; p=MIGf..." -> key type rsa, testing, the key's bytes
//   "k=rsa; p="                      -> revoked
class DkimRecord {
public:
    // Reads `text` as a tag list: tag=value pairs separated by ';', white
    // space around tags and values ignored, tag names case-sensitive, unknown
    // tags ignored. Throws ParseException with the reason, record text in it
    // made printable:
    //   "syntax error in tag \"...\"" (no '=', a bad name), "invalid
    //   character in the value of tag \"x\"", "tag \"x\" given twice",
    //   "\"v=\" is not the first tag", "unsupported version \"DKIM2\"",
    //   "no \"p=\" tag", "invalid base64 in \"p=\"".
    explicit DkimRecord(StringDsc const& text);

    // Whether `text` presents itself as a DKIM key record: its first tag is
    // v= with a value starting "DKIM", or it has a tag p=. Looks no further,
    // so a record that claims to be one but is malformed still counts:
    // "v=DKIM2" -> true, "v=spf1 -all" -> false.
    static bool isKeyRecord(StringDsc const& text);
    // Whether `text` holds a backslash right before a ';', the escape a zone
    // file needs and a TXT record never does: "k=rsa\; p=..." -> true.
    static bool hasEscapedSeparator(StringDsc const& text);

    // `text` for a message: bytes outside printable ASCII (control bytes,
    // line ends, bytes of 0x7F and above) as \xHH. "a\r\nb" -> "a\x0D\x0Ab".
    static String printable(StringDsc const& text);

    // The value of v=, empty when absent.
    String const& getVersion() const { return _version; }
    // The value of k=, "rsa" when absent.
    String const& getKeyType() const { return _keyType; }
    // The decoded bytes of p=, a SubjectPublicKeyInfo; empty when revoked.
    String const& getPublicKey() const { return _publicKey; }
    // The values of h=, s= and t=, white space removed; empty when absent.
    String const& getHashes() const { return _hashes; }
    String const& getServices() const { return _services; }
    String const& getFlags() const { return _flags; }

    // An empty p=.
    bool isRevoked() const { return _publicKey.length == 0; }
    // h= absent or listing `hash` ("sha256").
    bool allowsHash(StringDsc const& hash) const;
    // s= absent or listing "email" or "*".
    bool allowsEmail() const;
    // The flags of t=: y (the domain is testing DKIM) and s (no subdomains of
    // the signing domain).
    bool isTesting() const { return hasFlag('y'); }
    bool isStrict() const { return hasFlag('s'); }

private:
    bool hasFlag(char flag) const;

    String _version;
    String _keyType;
    String _publicKey;
    String _hashes;
    String _services;
    String _flags;
};

#endif
