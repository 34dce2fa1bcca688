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
    // Reads `text` as a tag list (RFC 6376 3.2 and 3.6.1): tag=value pairs
    // separated by ';', a ';' after the last one allowed. Folding white space
    // (spaces and tabs, and CR LF only when a space or tab follows) may stand
    // around tag names, '=', ';' and the ':' of the lists h=, s= and t=, and
    // between the words of a value and the characters of p=. Tag names are
    // case-sensitive; unknown tags are read but ignored, their values any
    // printable characters but ';' (a backslash among them). Throws
    // ParseException with the reason, record text in it made printable:
    //   "syntax error in tag \"...\"" (no '=', a bad name), "invalid
    //   character in the value of tag \"x\"", "line break in the value of
    //   tag \"x\" that is not folding white space (CR LF, then a space or
    //   tab)", "tag \"x\" given twice", "\"v=\" is not the first tag",
    //   "unsupported version \"DKIM2\"", "empty value of tag \"k=\"" (also
    //   h=, s=, t=), "invalid value \"rs!a\" of tag \"k=\"" (not a word of
    //   letters, digits and inner '-'), "empty element in the list of tag
    //   \"h=\"", "white space inside an element of the list of tag \"h=\"",
    //   "invalid element \"sha_1\" in the list of tag \"h=\"", "no \"p=\"
    //   tag", "invalid base64 in \"p=\"", and for the zone-file escape that
    //   hasEscapedSeparator finds, "a backslash before \";\" (\"\\;\" is a
    //   zone-file escape: in a web form, write \";\" alone)".
    explicit DkimRecord(StringDsc const& text);

    // Whether `text` presents itself as a DKIM key record: its first tag is
    // v= with a value starting "DKIM", or it has a tag p=. Looks no further,
    // so a record that claims to be one but is malformed still counts:
    // "v=DKIM2" -> true, "v=spf1 -all" -> false.
    static bool isKeyRecord(StringDsc const& text);
    // Whether a value of v=, k=, h=, s=, t= or p= in `text` ends in a
    // backslash right before its ';': the escape a zone file needs and a TXT
    // record never does. Such values hold no backslash otherwise; a backslash
    // in another tag's value is an ordinary character.
    //   "k=rsa\; p=..." -> true; "n=a\; p=..." and "k=rsa \ ;" -> false.
    // The constructor throws for these records, so calling this first only
    // decides which message comes first.
    static bool hasEscapedSeparator(StringDsc const& text);

    // `text` for a message: bytes outside printable ASCII (control bytes,
    // line ends, bytes of 0x7F and above) as \xHH. "a\r\nb" -> "a\x0D\x0Ab".
    static String printable(StringDsc const& text);

    // The value of v=, empty when absent.
    String const& getVersion() const { return _version; }
    // The value of k=, "rsa" when absent.
    String const& getKeyType() const { return _keyType; }
    // The decoded bytes of p=, a DER key (PublicKey::readDer); empty when
    // revoked.
    String const& getPublicKey() const { return _publicKey; }
    // The lists of h=, s= and t=, white space removed ("sha1:sha256");
    // empty when absent.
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
    // Takes the value of a tag the record knows; ignores the others.
    void readKnownTag(StringDsc const& name, StringDsc const& value, int position);
    bool hasFlag(char flag) const;

    String _version;
    String _keyType;
    String _publicKey;
    String _hashes;
    String _services;
    String _flags;
};

#endif
