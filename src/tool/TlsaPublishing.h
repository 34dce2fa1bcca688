// TlsaPublishing: the forms in which tlsa and checktlsa give a TLSA record to publish.
#ifndef TVLO_TOOL_TLSAPUBLISHING_H
#define TVLO_TOOL_TLSAPUBLISHING_H

#include "lang/String.h"
#include "net/TlsaRecord.h"

// The output forms of the tlsa command.
enum class TlsaFormat { Zone, Value, Nsupdate, Json };

// "zone", "value", "nsupdate" or "json", in any case. Throws
// ExitStatusException (ExitUsage) "Unknown format \"x\": zone, value,
// nsupdate or json".
TlsaFormat parseTlsaFormat(StringDsc const& text);

// The record at `owner` in `format`, each line ending in a line feed; for
// owner O = "_25._tcp.mail.example.com." and the record 3 1 1 ab12:
//   zone:     O IN TLSA 3 1 1 ab12
//   value:    3 1 1 ab12
//   nsupdate: update add O 3600 IN TLSA 3 1 1 ab12
//             send
//   json:     {"name":"O","type":"TLSA","usage":3,"selector":1,
//             "matching_type":1,"data":"ab12","value":"3 1 1 ab12"} on one line
// The zone line names the owner absolutely, so it means the same in any
// zone file whatever its $ORIGIN, and carries no TTL, so the zone's $TTL
// applies, as in the DKIM entry.
String publishTlsa(TlsaFormat format, CString const& owner, TlsaRecord const& record);

#endif
