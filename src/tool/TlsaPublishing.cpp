// TlsaPublishing: the zone, value, nsupdate and JSON forms of a TLSA record.
#include "tool/TlsaPublishing.h"

#include <nlohmann/json.hpp>

#include "tool/DkimPublishing.h"
#include "tool/ExitStatus.h"
#include "tool/Json.h"
#include "tool/Names.h"

namespace {

// The owner and record data are ASCII (a checked host name, digits, hex),
// which jsonLine writes unchanged.
String jsonForm(StringDsc const& owner, TlsaRecord const& record) {
    JsonValue object;
    object["name"] = jsonString(owner);
    object["type"] = "TLSA";
    // The three parameters go in as numbers, so they print unquoted, as in "usage":3.
    object["usage"] = record.getUsage();
    object["selector"] = record.getSelector();
    object["matching_type"] = record.getMatchingType();
    object["data"] = jsonString(record.getDataHex());
    // The value repeats the parameters and the data as one text: 3, 1, 1 and ab12 give "3 1 1
    // ab12".
    object["value"] = jsonString(record.toText());
    return jsonLine(object);
}

} // namespace

TlsaFormat parseTlsaFormat(StringDsc const& text) {
    if (text.equalsIgnoreCase("zone")) return TlsaFormat::Zone;
    if (text.equalsIgnoreCase("value")) return TlsaFormat::Value;
    if (text.equalsIgnoreCase("nsupdate")) return TlsaFormat::Nsupdate;
    if (text.equalsIgnoreCase("json")) return TlsaFormat::Json;
    // There is no "strings" form here, unlike in the record command, so that word ends in this
    // error too.
    throw ExitStatusException(concat("Unknown format \"", text, "\": zone, value, nsupdate or json"), ExitUsage);
}

String publishTlsa(TlsaFormat format, CString const& owner, TlsaRecord const& record) {
    String const value = record.toText();
    switch (format) {
    case TlsaFormat::Zone:
        return concat(owner, " IN TLSA ", value, "\n");
    case TlsaFormat::Value:
        return concat(value, "\n");
    case TlsaFormat::Nsupdate:
        // An nsupdate add line has to state a TTL, so the default is used; the zone line above can
        // leave it out.
        return nsupdateCommands(owner, DefaultRecordTtl, "TLSA", value);
    case TlsaFormat::Json:
        // Json leaves the switch for the return below. With no default label, a compiler can warn
        // when a new format is not handled.
        break;
    }
    return jsonForm(owner, record);
}
