// Csv: quoting of items for comma-separated lists.
#ifndef TVLO_UTIL_CSV_H
#define TVLO_UTIL_CSV_H

#include "lang/Ptr.h"
#include "lang/String.h"
#include "lang/StringObject.h"
#include "util/CharSet.h"
#include "util/LinkedList.h"

// Static operations only, pure functions of their arguments: any thread may
// call them at once.
class Csv {
public:
    Csv() = delete;

    // The item unchanged unless it holds a comma, a double quote or a member
    // of `special`; then in double quotes with each double quote doubled:
    // "a,b" -> "\"a,b\"", "say \"hi\"" -> "\"say \"\"hi\"\"\"". Line ends stay
    // as they are; the empty item stays empty.
    static String encodeItem(StringDsc const& item, CharSet const& special);
    // The encoded items joined by single commas: [a, "b,c", d] ->
    // "a,\"b,c\",d"; an empty list gives "". Every element must be a
    // StringObject, else std::bad_cast.
    static String encodeList(Ptr<LinkedList> list, CharSet const& special);
};

#endif
