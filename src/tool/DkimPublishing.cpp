// DkimPublishing: the zone-file entry, the web-form value and the record to publish.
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

String dnsRecord(StringDsc const& selector, StringDsc const& publicKeyPem) {
    String lines = replaceAll(publicKeyPem, "^-+BEGIN PUBLIC KEY-+\\s*\\n", "");
    lines = replaceAll(lines, "\n-+END PUBLIC KEY-+\\s*\\n$", "");
    lines = replaceAll(lines, "(?m)^", "\t\t\t\"");
    lines = replaceAll(lines, "(?m)$", "\"");
    return concat(selector, "._domainkey\tIN TXT (\"k=rsa\\; p=\"\n", lines, ")\n");
}

String webFormValue(StringDsc const& publicKeyPem) {
    return concat("k=rsa; p=", replaceAll(publicKeyPem, "-+[A-Z ]+-+|\\s", ""));
}

String recordToPublish(StringDsc const& name, StringDsc const& publicKeyPem) {
    return concat("Record name:  ", name, "\nRecord value: ", webFormValue(publicKeyPem), "\n");
}
