// Fuzz target: CSV quoting. The input's NUL-separated pieces, encoded as a
// list with white space and '#' quoted, scan back as the same items.
#include <cstdint>
#include <string>
#include <vector>

#include "FuzzSupport.h"
#include "lang/Exception.h"
#include "lang/StringObject.h"
#include "util/CharSet.h"
#include "util/Csv.h"
#include "util/LinkedList.h"
#include "util/StringParser.h"

extern "C" int LLVMFuzzerTestOneInput(uint8_t const* data, size_t size) {
    if (size > 4096) return 0;
    std::vector<std::string> pieces = splitInput(data, size, '\0');
    CharSet const none("");
    CharSet const listSpecial(" \t\r\n#");

    Ptr<LinkedList> items(new LinkedList());
    std::vector<std::string> kept;
    for (std::string const& piece : pieces) {
        StringDsc item(piece.data(), static_cast<int>(piece.size()));
        String plain = Csv::encodeItem(item, none);
        FUZZ_CHECK_STRING(plain);
        bool needsQuotes = piece.find_first_of(",\"") != std::string::npos;
        if (!needsQuotes) {
            FUZZ_CHECK_EQ(piece, str(plain));
        } else {
            FUZZ_CHECK(plain.length >= 2 && plain.pointer[0] == '"' && plain.pointer[plain.length - 1] == '"');
            // One quoted token scans back to the item.
            StringParser parser(plain);
            FUZZ_CHECK_EQ(piece, str(parser.scanToken(CharSet(","))));
            FUZZ_CHECK(!parser.hasMore(1));
        }
        // Empty items do not survive a list scan (a trailing one is a dangling comma).
        if (piece.empty()) continue;
        items->addLast(StringObject::New(item));
        kept.push_back(piece);
    }

    String list = Csv::encodeList(items, listSpecial);
    FUZZ_CHECK_STRING(list);
    StringParser parser(list);
    Ptr<LinkedList> scanned;
    bool ok = allowing<ParseException>(FUZZ_HERE, [&] { scanned = parser.scanList(); });
    if (!ok) fuzzFail("encoded list does not scan", FUZZ_HERE, str(list));
    FUZZ_CHECK(!parser.hasMore(1));
    FUZZ_CHECK(scanned->size() == static_cast<int>(kept.size()));
    for (size_t i = 0; i < kept.size(); ++i) {
        Ptr<StringObject> item(scanned->get(static_cast<int>(i)));
        FUZZ_CHECK_EQ(kept[i], str(*item));
    }
    return 0;
}
