// DkimPublishing: the forms of a DKIM key record to publish, and the nsupdate commands TLSA records share.
#ifndef TVLO_TOOL_DKIMPUBLISHING_H
#define TVLO_TOOL_DKIMPUBLISHING_H

#include <vector>

#include "lang/String.h"

// The TTL of the forms that carry one: the DKIM record's without --ttl, and
// the TLSA record's.
constexpr int DefaultRecordTtl = 3600;

// The longest string of a TXT record: its length is one byte.
constexpr int MaxTxtStringLength = 255;

// The name of the DKIM record of `selector` in `domain`, without a final dot:
//   "s1", "a.b" -> s1._domainkey.a.b
String dkimRecordName(StringDsc const& selector, StringDsc const& domain);

// The zone-file entry that publishes a public key: the selector's TXT record
// with the key's Base64 lines as quoted strings, one per line.
//   "s1", PEM with body lines QUJD, REVG ->
//   s1._domainkey<TAB>IN TXT ("k=rsa\; p="
//   <TAB><TAB><TAB>"QUJD"
//   <TAB><TAB><TAB>"REVG")
String dnsRecord(StringDsc const& selector, StringDsc const& publicKeyPem);

// What a web form takes as the TXT record's value: "k=rsa; p=" and the
// Base64 of the key's SubjectPublicKeyInfo, on one line.
//   PEM with body lines QUJD, REVG -> k=rsa; p=QUJDREVG
String webFormValue(StringDsc const& publicKeyPem);

// The name and value to publish, as two lines:
//   "s1._domainkey.a.b", PEM with body QUJD ->
//   Record name:  s1._domainkey.a.b
//   Record value: k=rsa; p=QUJD
String recordToPublish(StringDsc const& name, StringDsc const& publicKeyPem);

// `value` cut into the strings of one TXT record, in order, each of at most
// MaxTxtStringLength bytes and all but the last of exactly that many; a
// resolver joins them into `value` again. An empty value is one empty string.
//   600 bytes -> 255, 255 and 90 bytes;  "" -> ""
std::vector<String> txtStrings(StringDsc const& value);

// The strings of txtStrings(value), each in double quotes with a backslash
// before each '"' and each backslash in it, separated by one space: the form zone files
// and provider APIs take. Other bytes are copied as they are (a record value
// is printable ASCII). No line feed.
//   "k=rsa; p=QUJD" -> "k=rsa; p=QUJD" with the quotes
//   300 bytes -> "<255 bytes>" "<45 bytes>"
String quotedTxtStrings(StringDsc const& value);

// The commands nsupdate reads to add the record of type `type` with the
// data `data` (a TXT record's quotedTxtStrings) at the absolute name `fqdn`
// with `ttl` seconds, then to send the update:
//   "s1._domainkey.a.b.", 3600, "TXT", "\"k=rsa; p=QUJD\"" ->
//   update add s1._domainkey.a.b. 3600 IN TXT "k=rsa; p=QUJD"
//   send
// each line ending in a line feed.
String nsupdateCommands(StringDsc const& fqdn, int ttl, char const* type, StringDsc const& data);

#endif
