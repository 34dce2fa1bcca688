// Fuzz target: the tag list of a DKIM key record. Only ParseException
// escapes; a record that reads presents itself as a key record, its key is
// no longer than the base64 it came from allows, and text made printable is.
#include <cstdint>
#include <string>

#include "FuzzSupport.h"
#include "lang/Exception.h"
#include "net/DkimRecord.h"

extern "C" int LLVMFuzzerTestOneInput(uint8_t const* data, size_t size) {
    if (size > 4096) return 0;
    std::string input(reinterpret_cast<char const*>(data), size);
    StringDsc text(input.data(), static_cast<int>(input.size()));

    bool const claimed = DkimRecord::isKeyRecord(text);
    DkimRecord::hasEscapedSeparator(text);
    String shown = DkimRecord::printable(text);
    FUZZ_CHECK_STRING(shown);
    for (int i = 0; i < shown.length; ++i)
        FUZZ_CHECK(shown.pointer[i] >= 0x20 && shown.pointer[i] < 0x7F);
    allowing<ParseException>(FUZZ_HERE, [&] {
        DkimRecord record(text);
        FUZZ_CHECK(claimed);
        FUZZ_CHECK_STRING(record.getVersion());
        FUZZ_CHECK_STRING(record.getKeyType());
        FUZZ_CHECK_STRING(record.getPublicKey());
        FUZZ_CHECK_STRING(record.getHashes());
        FUZZ_CHECK_STRING(record.getServices());
        FUZZ_CHECK_STRING(record.getFlags());
        FUZZ_CHECK(static_cast<size_t>(record.getPublicKey().length) * 4 <= size * 3);
        FUZZ_CHECK(record.isRevoked() == (record.getPublicKey().length == 0));
        record.allowsHash("sha256");
        record.allowsEmail();
        record.isTesting();
        record.isStrict();
    });
    return 0;
}
