// Tests of Csv: quoting of items and joining of lists.
#include "util/Csv.h"

// Included first: the header alone must declare what its interface needs.
static_assert(sizeof(CharSet) > 0 && sizeof(LinkedList) > 0 && sizeof(StringObject) > 0,
              "Csv.h declares the set, the list and the elements its interface takes");

#include <initializer_list>
#include <string>
#include <typeinfo>

#include "TestSupport.h"
#include "lang/StringObject.h"
#include "util/CharSet.h"
#include "util/LinkedList.h"

namespace {

// Keeps the order of the items, which the joined text depends on.
Ptr<LinkedList> listOf(std::initializer_list<char const*> items) {
    Ptr<LinkedList> list(new LinkedList());
    for (char const* item : items)
        list->addLast(StringObject::New(CString(item)));
    return list;
}

} // namespace

// An item is quoted if it holds a comma, a quote or a member of the given set, and quotes inside
// it are doubled. A single quote character thus becomes four: two around it and two for itself. A
// line feed alone doesn't cause quoting, and an empty item stays empty.
TEST(CsvTest, EncodeItem) {
    // With the empty set only the built-in triggers are at work; the second set shows that the
    // caller can add to them.
    CharSet none("");
    CharSet space(" ");
    struct {
        char const* item;
        CharSet const* special;
        char const* encoded;
    } const cases[] = {
        {"", &none, ""},
        {"plain", &none, "plain"},
        {"a b", &none, "a b"},
        {"a,b", &none, "\"a,b\""},
        {"\"hi\"", &none, "\"\"\"hi\"\"\""},
        {"say \"hi\", twice", &none, "\"say \"\"hi\"\", twice\""},
        {"\"", &none, "\"\"\"\""},
        {"a b", &space, "\"a b\""},
        {" ", &space, "\" \""},
        {"line\r\nend,", &none, "\"line\r\nend,\""},
        {"line\nend", &none, "line\nend"},
    };
    for (auto const& c : cases) {
        SCOPED_TRACE(c.item);
        EXPECT_EQ(std::string(c.encoded), str(Csv::encodeItem(c.item, *c.special)));
    }
}

TEST(CsvTest, EncodeList) {
    CharSet none("");
    CharSet space(" ");
    EXPECT_EQ("a,\"b,c\",d", str(Csv::encodeList(listOf({"a", "b,c", "d"}), none)));
    EXPECT_EQ("", str(Csv::encodeList(listOf({}), none)));
    EXPECT_EQ("only", str(Csv::encodeList(listOf({"only"}), none)));
    // Empty items keep their place: two of them before "x y" leave two leading commas.
    EXPECT_EQ(",,\"x y\"", str(Csv::encodeList(listOf({"", "", "x y"}), space)));
}

// An element that is not a StringObject fails the checked cast.
TEST(CsvTest, EncodeListRejectsOtherObjects) {
    Ptr<LinkedList> list = listOf({"a"});
    // A LinkedList is an Object, so the list accepts it and the mismatch shows only when encoding
    // reaches it, after the valid "a".
    list->addLast(Ptr<Object>(new LinkedList()));
    EXPECT_THROW(Csv::encodeList(list, CharSet("")), std::bad_cast);
}
