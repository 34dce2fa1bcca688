// TlsaRecord: the record of a certificate, the wire and text forms, owner names.
#include "net/TlsaRecord.h"

#include <openssl/evp.h>

// The key digest that a "3 1 1" record carries. crypto and net share a floor.
#include "crypto/X509Certificate.h"
#include "lang/Exception.h"
#include "net/EmailAddress.h"

namespace {

// `bytes` as matching type `type` carries them: as they are, or their
// SHA-256 or SHA-512.
String associationData(StringDsc const& bytes, uint8_t type) {
    if (type == 0) return String(bytes);
    unsigned char digest[EVP_MAX_MD_SIZE];
    unsigned int length = 0;
    // Any type other than 0 and 1 ends up as SHA-512 here, so the caller has to refuse types above
    // 2 first; matchesEndEntity does that through unusableReason.
    EVP_MD const* md = type == 1 ? EVP_sha256() : EVP_sha512();
    if (EVP_Digest(bytes.pointer, static_cast<size_t>(bytes.length), digest, &length, md, nullptr) != 1)
        throw IllegalStateException("the library cannot compute a digest");
    // Only the bytes that EVP_Digest reports are taken from the larger buffer: 32 for SHA-256, 64
    // for SHA-512.
    return String(StringDsc(reinterpret_cast<char const*>(digest), static_cast<int>(length)));
}

String digestLengthReason(char const* name, int expected, int length) {
    String reason("a ");
    reason.append(name);
    reason.append(" digest has ");
    reason.append(expected);
    reason.append(" bytes, not ");
    reason.append(length);
    return reason;
}

} // namespace

TlsaRecord TlsaRecord::forCertificate(X509Certificate const& certificate) {
    return TlsaRecord(UsageDaneEe, SelectorSpki, MatchingSha256, certificate.getPublicKeySha256());
}

TlsaRecord TlsaRecord::fromRdata(StringDsc const& rdata) {
    // Exactly three bytes pass and give a record with empty data, which unusableReason reports
    // later.
    if (rdata.length < 3) {
        String message("TLSA record of ");
        message.append(rdata.length);
        message.append(rdata.length == 1 ? " byte" : " bytes");
        message.append(": shorter than its three fields");
        throw ParseException(message);
    }
    // Read as unsigned, a field byte of 0xFF is 255 and not a negative number.
    auto const* bytes = reinterpret_cast<unsigned char const*>(rdata.pointer);
    return TlsaRecord(bytes[0], bytes[1], bytes[2], rdata.substring(3, rdata.length));
}

String TlsaRecord::getDataHex() const {
    String hex;
    hex.appendHexBytesLc(_data);
    return hex;
}

String TlsaRecord::toText() const {
    String text;
    // uint8_t is a character type, so the casts make the fields print as numbers.
    text.append(static_cast<unsigned>(_usage));
    text.append(' ');
    text.append(static_cast<unsigned>(_selector));
    text.append(' ');
    text.append(static_cast<unsigned>(_matchingType));
    text.append(' ');
    // The dash keeps the text at four words when there is no data.
    if (_data.length == 0)
        text.append('-');
    else
        text.append(getDataHex());
    return text;
}

// Compares the fields as they stand: a "3 1 1" and a "3 1 2" record of the same key are not equal.
bool TlsaRecord::equals(TlsaRecord const& other) const {
    return _usage == other._usage && _selector == other._selector && _matchingType == other._matchingType &&
           _data.equals(other._data);
}

String TlsaRecord::unusableReason() const {
    String reason;
    // The first problem found wins, in the order usage, selector, matching type, data: a "1 9 9"
    // record is reported for its usage alone.
    if (_usage == 0 || _usage == 1) {
        reason.append("usage ");
        reason.append(static_cast<unsigned>(_usage));
        reason.append(_usage == 0 ? " (PKIX-TA)" : " (PKIX-EE)");
        reason.append(" is not used for SMTP");
    } else if (_usage > UsageDaneEe) {
        reason.append("unknown usage ");
        reason.append(static_cast<unsigned>(_usage));
    } else if (_selector > SelectorSpki) {
        reason.append("unknown selector ");
        reason.append(static_cast<unsigned>(_selector));
    } else if (_matchingType > 2) {
        reason.append("unknown matching type ");
        reason.append(static_cast<unsigned>(_matchingType));
    } else if (_matchingType == 1 && _data.length != 32) {
        reason = digestLengthReason("SHA-256", 32, _data.length);
    } else if (_matchingType == 2 && _data.length != 64) {
        reason = digestLengthReason("SHA-512", 64, _data.length);
    } else if (_data.length == 0) {
        // Reached for matching type 0 only, because empty data of type 1 or 2 already failed the
        // length checks above, as in "not 0".
        reason = "no data";
    }
    return reason;
}

bool TlsaRecord::matchesEndEntity(X509Certificate const& certificate) const {
    // Past this line the selector is 0 or 1 and the matching type 0 to 2, which the two-way
    // choices below and in associationData rely on.
    if (_usage != UsageDaneEe || unusableReason().length > 0) return false;
    String const bytes = _selector == SelectorSpki ? certificate.getPublicKeyDer() : certificate.getDer();
    return associationData(bytes, _matchingType).equals(_data);
}

String TlsaRecord::ownerName(int port, StringDsc const& host) {
    if (port < 1 || port > 65535) {
        String message("Invalid port (");
        message.append(port);
        message.append("): not between 1 and 65535");
        throw IllegalArgumentException(message);
    }
    StringDsc name = host;
    // A lone "." is kept, so that the domain check judges it and not an empty name. `host` itself
    // stays whole for the exceptions.
    if (name.length > 1 && name.pointer[name.length - 1] == '.') name = name.substring(0, name.length - 1);
    // Tested before checkValidDomain so that an address literal gets this message of its own.
    if (name.length > 0 && name.pointer[0] == '[') throw EmailDomainException(host, "an address is not a host name");
    EmailAddress::checkValidDomain(name);
    String owner("_");
    owner.append(port);
    // The prefix counts towards the limit below: "_25._tcp." takes 9 bytes and leaves 244 for the
    // host, while port 65535 leaves 241.
    owner.append("._tcp.");
    owner.append(name);
    // A name of 253 bytes without its final dot is the most DNS carries.
    if (owner.length > 253) throw EmailDomainException(host, "too long for the name of its TLSA records");
    owner.append('.');
    return owner;
}
