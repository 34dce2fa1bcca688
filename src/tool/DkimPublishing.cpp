// DkimPublishing: the zone-file entry, the web-form value, the record to publish, its strings and nsupdate commands.
#include "tool/DkimPublishing.h"

#include "tool/Names.h"
#include "util/Matcher.h"
#include "util/Pattern.h"

namespace {

// One regular-expression replacement over the whole text.
String replaceAll(StringDsc const& text, CString const& pattern, CString const& replacement) {
    return Pattern::compile(pattern, 0)->matcher(text)->replaceAll(replacement);
}

} // namespace

String dkimRecordName(StringDsc const& selector, StringDsc const& domain) {
    return concat(selector, "._domainkey.", domain);
}

String dnsRecord(StringDsc const& selector, StringDsc const& publicKeyPem) {
    // The PEM's first and last lines must go before the quoting below, which works on each line
    // that is left.
    String lines = replaceAll(publicKeyPem, "^-+BEGIN PUBLIC KEY-+\\s*\\n", "");
    // The match takes in the line feed before the END line. If that stayed, the text would end in
    // an empty line and the record would get an extra empty string.
    lines = replaceAll(lines, "\n-+END PUBLIC KEY-+\\s*\\n$", "");
    lines = replaceAll(lines, "(?m)^", "\t\t\t\"");
    // With (?m), ^ and $ match at each line, so "QUJD" becomes three tabs and the quoted text.
    lines = replaceAll(lines, "(?m)$", "\"");
    return concat(selector, "._domainkey\tIN TXT (\"k=rsa\\; p=\"\n", lines, ")\n");
}

String webFormValue(StringDsc const& publicKeyPem) {
    // One pass drops the BEGIN and END lines and all white space; Base64 has no "-", so no part of
    // the key is lost.
    return concat("k=rsa; p=", replaceAll(publicKeyPem, "-+[A-Z ]+-+|\\s", ""));
}

String recordToPublish(StringDsc const& name, StringDsc const& publicKeyPem) {
    return concat("Record name:  ", name, "\nRecord value: ", webFormValue(publicKeyPem), "\n");
}

std::vector<String> txtStrings(StringDsc const& value) {
    std::vector<String> strings;
    int start = 0;
    // The body runs once even for an empty value, which gives its one empty string. A value of 510
    // bytes gives two strings and no empty third.
    do {
        int const length = value.length - start < MaxTxtStringLength ? value.length - start : MaxTxtStringLength;
        strings.emplace_back(StringDsc(value.pointer + start, length));
        start += length;
    } while (start < value.length);
    return strings;
}

String quotedTxtStrings(StringDsc const& value) {
    String quoted;
    for (String const& part : txtStrings(value)) {
        // Even an empty part adds its two quotes, so the length is 0 only before the first part.
        if (quoted.length > 0) quoted.append(' ');
        quoted.append('"');
        for (int i = 0; i < part.length; ++i) {
            // Backslashes are added after the cutting, so they do not count towards the 255 bytes.
            if (part.pointer[i] == '"' || part.pointer[i] == '\\') quoted.append('\\');
            quoted.append(part.pointer[i]);
        }
        quoted.append('"');
    }
    return quoted;
}

String nsupdateCommands(StringDsc const& fqdn, int ttl, char const* type, StringDsc const& data) {
    return concat("update add ", fqdn, " ", ttl, " IN ", type, " ", data, "\nsend\n");
}
