// Record: the record command, its format and TTL arguments, and the forms of the record.
#include "tool/Record.h"

#include <cstdint>
#include <nlohmann/json.hpp>

#include "crypto/PrivateKey.h"
#include "io/OutputStream.h"
#include "lang/Exception.h"
#include "lang/StringObject.h"
#include "tool/DkimPublishing.h"
#include "tool/ExitStatus.h"
#include "tool/KeyFile.h"
#include "tool/Names.h"
#include "tool/Secrets.h"
#include "util/ArgList.h"
#include "util/StringParser.h"

namespace {

// Turns an existing private key into the text that publishes its public half. The command handler
// checks the names, then the format, then the TTL, and only afterwards loads the key, so a mistake
// on the command line is reported without opening the key file. The public PEM then passes through
// one formatter, which picks the layout and hands the JSON form to its own builder. Errors found
// here in the arguments or the key's type leave through one function that attaches the usage exit
// status.
[[noreturn]] void usageError(CString const& message) { throw ExitStatusException(message, ExitUsage); }

// Whether the form carries a TTL.
bool hasTtl(RecordFormat format) { return format == RecordFormat::Nsupdate || format == RecordFormat::Json; }

// The selector and domain checks of newdk, as errors of the command line.
void checkRecordNames(StringDsc const& selector, StringDsc const& domain) {
    try {
        // checkNames throws CommandException, which carries no exit status, so it is rethrown with
        // the same message and ExitUsage.
        checkNames(selector, domain);
    } catch (CommandException const& e) {
        usageError(e.getMessage());
    }
}

// The key to publish: an RSA key, since the signer takes no other.
Ptr<PrivateKey> readRsaKey(String const& path) {
    Ptr<PrivateKey> key = readKeyFile(path, "record");
    if (!key->isRsa()) usageError(notRsaKeyLine(path, *key));
    return key;
}

} // namespace

RecordFormat parseRecordFormat(StringDsc const& text) {
    if (text.equalsIgnoreCase("zone")) return RecordFormat::Zone;
    if (text.equalsIgnoreCase("value")) return RecordFormat::Value;
    if (text.equalsIgnoreCase("strings")) return RecordFormat::Strings;
    if (text.equalsIgnoreCase("nsupdate")) return RecordFormat::Nsupdate;
    if (text.equalsIgnoreCase("json")) return RecordFormat::Json;
    // usageError does not return, so this path needs no value after it.
    usageError(concat("Unknown format \"", text, "\": zone, value, strings, nsupdate or json"));
}

int parseRecordTtl(StringDsc const& text) {
    uint32_t ttl = 0;
    try {
        ttl = StringParser::string2Unsigned(text);
    } catch (ParseException const& e) {
        usageError(concat("Invalid TTL \"", text, "\": ", e.getMessage()));
    }
    // The upper bound keeps the cast to int below in range: "3000000000" fits in 32 unsigned bits
    // but is refused here.
    if (ttl < 1 || ttl > static_cast<uint32_t>(INT32_MAX))
        usageError(concat("Invalid TTL \"", text, "\": not from 1 to 2147483647"));
    return static_cast<int>(ttl);
}

JsonValue recordJson(StringDsc const& fqdn, int ttl, StringDsc const& value) {
    // Starting from an explicit array makes an empty list print as [] and not as null.
    JsonValue strings = JsonValue::array();
    for (String const& part : txtStrings(value))
        strings.push_back(jsonString(part));
    JsonValue record;
    // The header documents this member order, so a new member or a reordering changes what is
    // promised there.
    record["name"] = jsonString(fqdn);
    record["type"] = "TXT";
    record["ttl"] = ttl;
    record["value"] = jsonString(value);
    record["strings"] = strings;
    return record;
}

String formatRecord(RecordFormat format, StringDsc const& selector, StringDsc const& domain, int ttl,
                    StringDsc const& publicKeyPem) {
    // The zone entry is built from the PEM itself and names only the selector; the other forms
    // share the one-line value below.
    if (format == RecordFormat::Zone) return dnsRecord(selector, publicKeyPem);
    String const value = webFormValue(publicKeyPem);
    String const fqdn = concat(dkimRecordName(selector, domain), ".");
    switch (format) {
    case RecordFormat::Value:
        return concat(value, "\n");
    case RecordFormat::Strings:
        return concat(quotedTxtStrings(value), "\n");
    case RecordFormat::Nsupdate:
        return nsupdateCommands(fqdn, ttl, "TXT", quotedTxtStrings(value));
    // Only Json arrives here, since Zone has already returned.
    default:
        return jsonLine(recordJson(fqdn, ttl, value));
    }
}

void cmdRecord(void* context, ArgList& args) {
    OutputStream& out = *static_cast<OutputStream*>(context);
    Ptr<StringObject> selector = args.findValue("selector");
    Ptr<StringObject> domain = args.findValue("domain");
    checkRecordNames(*selector, *domain);
    Ptr<StringObject> formatText = args.findValue("format");
    RecordFormat const format = formatText != nullptr ? parseRecordFormat(*formatText) : RecordFormat::Zone;
    int ttl = DefaultRecordTtl;
    Ptr<StringObject> ttlText = args.findValue("ttl");
    if (ttlText != nullptr) {
        // A TTL given for a form that cannot show it is refused, not silently dropped; this
        // includes the default zone form.
        if (!hasTtl(format)) usageError("Flag \"--ttl\" needs --format=nsupdate or --format=json");
        ttl = parseRecordTtl(*ttlText);
    }
    Ptr<StringObject> keyPath = args.findValue("key");
    String const path = keyPath != nullptr ? String(*keyPath) : defaultKeyPath(*selector, *domain);
    // Must come before the key is read, so that the process is already non-dumpable when the key
    // enters its memory.
    keepSecretsOutOfDumps();
    Ptr<PrivateKey> key = readRsaKey(path);
    out.write(formatRecord(format, *selector, *domain, ttl, key->getPublicKeyPem()));
}
