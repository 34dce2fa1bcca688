// Csv: quoting of single items and of whole lists.
#include "util/Csv.h"

#include "lang/StringObject.h"
#include "util/CharSet.h"
#include "util/LinkedList.h"

String Csv::encodeItem(StringDsc const& item, CharSet const& special) {
    // Built once, on the first call; the language makes that initialisation safe when several
    // threads arrive together.
    static CharSet const csvSpecial(",\"");
    if (!csvSpecial.foundIn(item) && !special.foundIn(item)) return String(item);
    String out;
    out.NeedMore(static_cast<unsigned>(item.length) + 2);
    out.append('"');
    // Start of the text not yet copied. For say "hi" the quote at 4 copies 0 to 4 and the one at 7
    // copies 5 to 7, leaving nothing for the final append.
    int start = 0;
    for (int i = 0; i < item.length; ++i) {
        if (item.pointer[i] != '"') continue;
        // Copy through this quote, then add its twin.
        out.append(StringDsc(item.pointer + start, i + 1 - start));
        out.append('"');
        start = i + 1;
    }
    out.append(StringDsc(item.pointer + start, item.length - start));
    out.append('"');
    return out;
}

String Csv::encodeList(Ptr<LinkedList> list, CharSet const& special) {
    String out;
    // Testing for empty output would not do: an empty first item adds no text, yet ["", "a"] must
    // give ",a".
    bool first = true;
    for (auto it = list->iterator(); it->hasNext();) {
        Ptr<StringObject> item(it->next());
        if (!first) out.append(',');
        first = false;
        out.append(encodeItem(*item, special));
    }
    return out;
}
