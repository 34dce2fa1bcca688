// Record: the command that prints the DKIM record of an existing key, in the forms publishing takes.
#ifndef TVLO_TOOL_RECORD_H
#define TVLO_TOOL_RECORD_H

#include "lang/String.h"
#include "tool/Json.h"

class ArgList;

// record [--format=zone|value|strings|nsupdate|json] [--ttl=N] [--key=FILE]
// selector domain: the record that publishes the key of FILE (default
// selector.domain.pem) on the context's OutputStream. A bad command line or
// key file throws ExitStatusException with ExitUsage.
void cmdRecord(void* context, ArgList& args);

// The forms of the record command.
enum class RecordFormat { Zone, Value, Strings, Nsupdate, Json };

// "zone", "value", "strings", "nsupdate" or "json", in any case. Throws
// ExitStatusException (ExitUsage):
//   "x" -> Unknown format "x": zone, value, strings, nsupdate or json
RecordFormat parseRecordFormat(StringDsc const& text);

// The TTL in `text`, 1 to 2147483647 seconds. Throws ExitStatusException
// (ExitUsage) "Invalid TTL \"<text>\": " and the reason:
//   "300" -> 300;  "0" -> Invalid TTL "0": not from 1 to 2147483647
//   "5m" -> Invalid TTL "5m": trailing characters after value
int parseRecordTtl(StringDsc const& text);

// The record of the key `publicKeyPem` for `selector` and `domain` in
// `format`, each line ending in a line feed:
//   zone:     the .dns entry newdk writes for the key, byte for byte
//   value:    k=rsa; p=<Base64>
//   strings:  "k=rsa; p=<255 bytes>" "<the rest>"
//   nsupdate: update add s1._domainkey.a.b. <ttl> IN TXT <the strings>
//             send
//   json:     recordJson on one line
// `ttl` is used by nsupdate and json only.
String formatRecord(RecordFormat format, StringDsc const& selector, StringDsc const& domain, int ttl,
                    StringDsc const& publicKeyPem);

// The record as a JSON object for scripts and provider APIs, with its
// members in this order:
//   {"name":"s1._domainkey.a.b.","type":"TXT","ttl":3600,
//    "value":"k=rsa; p=QUJD","strings":["k=rsa; p=QUJD"]}
// `fqdn` is the absolute name, its final dot included.
JsonValue recordJson(StringDsc const& fqdn, int ttl, StringDsc const& value);

#endif
