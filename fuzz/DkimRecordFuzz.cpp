// Fuzz target: the tag list of a DKIM key record. Only ParseException
// escapes; a record that reads presents itself as a key record, holds no line
// end that does not fold and no zone-file escape, yields lists of non-empty
// words, a key no longer than the base64 it came from allows, and reads the
// same with a fold after every ';'; text made printable is.
#include <cstdint>
#include <string>

#include "FuzzSupport.h"
#include "lang/Exception.h"
#include "net/DkimRecord.h"

namespace {

bool isWsp(char c) { return c == ' ' || c == '\t'; }

// Every byte printable ASCII, a space or a tab, or a CR LF followed by a space
// or tab.
bool onlyFoldingLineEnds(std::string const& text) {
    for (size_t i = 0; i < text.size(); ++i) {
        auto const c = static_cast<unsigned char>(text[i]);
        if (c == '\r') {
            if (i + 2 >= text.size() || text[i + 1] != '\n' || !isWsp(text[i + 2])) return false;
            ++i;
        } else if ((c < 0x20 && c != '\t') || c >= 0x7F) {
            return false;
        }
    }
    return true;
}

// A list as the record keeps it: empty, or words joined by single ':'.
void checkList(String const& list) {
    FUZZ_CHECK_STRING(list);
    std::string const s = str(list);
    if (s.empty()) return;
    FUZZ_CHECK(s.front() != ':' && s.back() != ':' && s.find("::") == std::string::npos);
    FUZZ_CHECK(s.find_first_of(" \t\r\n") == std::string::npos);
}

void checkSame(DkimRecord const& a, DkimRecord const& b) {
    FUZZ_CHECK_EQ(str(a.getVersion()), str(b.getVersion()));
    FUZZ_CHECK_EQ(str(a.getKeyType()), str(b.getKeyType()));
    FUZZ_CHECK(str(a.getPublicKey()) == str(b.getPublicKey()));
    FUZZ_CHECK_EQ(str(a.getHashes()), str(b.getHashes()));
    FUZZ_CHECK_EQ(str(a.getServices()), str(b.getServices()));
    FUZZ_CHECK_EQ(str(a.getFlags()), str(b.getFlags()));
}

// `input` with CR LF and a space after every ';'.
std::string foldedAfterSeparators(std::string const& input) {
    std::string folded;
    for (char c : input) {
        folded += c;
        if (c == ';') folded += "\r\n ";
    }
    return folded;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(uint8_t const* data, size_t size) {
    if (size > 4096) return 0;
    std::string input(reinterpret_cast<char const*>(data), size);
    StringDsc text(input.data(), static_cast<int>(input.size()));

    bool const claimed = DkimRecord::isKeyRecord(text);
    bool const escaped = DkimRecord::hasEscapedSeparator(text);
    String shown = DkimRecord::printable(text);
    FUZZ_CHECK_STRING(shown);
    for (int i = 0; i < shown.length; ++i)
        FUZZ_CHECK(shown.pointer[i] >= 0x20 && shown.pointer[i] < 0x7F);
    allowing<ParseException>(FUZZ_HERE, [&] {
        DkimRecord record(text);
        FUZZ_CHECK(claimed);
        FUZZ_CHECK(!escaped);
        FUZZ_CHECK(onlyFoldingLineEnds(input));
        FUZZ_CHECK_STRING(record.getVersion());
        FUZZ_CHECK(record.getVersion().length == 0 || record.getVersion().equals("DKIM1"));
        checkList(record.getKeyType());
        FUZZ_CHECK(record.getKeyType().length > 0 && record.getKeyType().indexOf(":") < 0);
        FUZZ_CHECK_STRING(record.getPublicKey());
        checkList(record.getHashes());
        checkList(record.getServices());
        checkList(record.getFlags());
        FUZZ_CHECK(static_cast<size_t>(record.getPublicKey().length) * 4 <= size * 3);
        FUZZ_CHECK(record.isRevoked() == (record.getPublicKey().length == 0));
        record.allowsHash("sha256");
        record.allowsEmail();
        record.isTesting();
        record.isStrict();

        std::string const folded = foldedAfterSeparators(input);
        checkSame(record, DkimRecord(StringDsc(folded.data(), static_cast<int>(folded.size()))));
    });
    return 0;
}
