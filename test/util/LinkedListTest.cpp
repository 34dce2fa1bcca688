// Tests of LinkedList, its iterator and its stable sort.
#include "util/LinkedList.h"

#include <algorithm>
#include <cstdint>
#include <functional>
#include <random>
#include <string>
#include <utility>
#include <vector>

#include <gtest/gtest.h>

#include "TestSupport.h"
#include "lang/StringObject.h"

namespace {

Ptr<Object> s(char const* text) { return StringObject::New(text); }

Ptr<LinkedList> listOf(std::vector<char const*> const& texts) {
    Ptr<LinkedList> list(new LinkedList());
    for (char const* t : texts)
        list->addLast(s(t));
    return list;
}

// The elements joined by commas, "null" for a null element.
std::string joined(Ptr<LinkedList> const& list) {
    std::string out;
    for (Ptr<ListIterator> it = list->iterator(); it->hasNext();) {
        Ptr<Object> v = it->next();
        if (!out.empty()) out += ",";
        out += v ? str(*Ptr<StringObject>(v)) : "null";
    }
    return out;
}

// Orders by the first byte only and counts its calls; throws on call
// `throwAt` (never when 0).
class FirstByteComparator : public Comparator {
public:
    explicit FirstByteComparator(int throwAt = 0) : calls(0), _throwAt(throwAt) {}
    int compare(Ptr<Object> a, Ptr<Object> b) const override {
        if (++calls == _throwAt) throw IllegalStateException("comparator failed");
        return Ptr<StringObject>(a)->pointer[0] - Ptr<StringObject>(b)->pointer[0];
    }
    mutable int calls;

private:
    int _throwAt;
};

// Every accessor of an element fails on an empty list and leaves it empty.
TEST(LinkedListTest, EmptyListAccessFails) {
    Ptr<LinkedList> list(new LinkedList());
    struct Case {
        char const* name;
        std::function<void()> call;
    } const cases[] = {
        {"getFirst", [&] { list->getFirst(); }},
        {"getLast", [&] { list->getLast(); }},
        {"removeFirst", [&] { list->removeFirst(); }},
        {"removeLast", [&] { list->removeLast(); }},
    };
    for (Case const& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_THROW_MSG(c.call(), NoSuchElementException, "No such element");
        EXPECT_EQ(0, list->size());
    }
    EXPECT_THROW_MSG(list->get(0), IndexOutOfBoundsException, "Index out of bounds");
    EXPECT_EQ(0, list->size());
}

// Both ends grow and shrink; the last removal leaves a list that works again.
TEST(LinkedListTest, AddAndRemoveAtBothEnds) {
    Ptr<LinkedList> list(new LinkedList());
    list->addLast(s("b"));
    list->addFirst(s("a"));
    list->addLast(s("c"));
    EXPECT_EQ("a,b,c", joined(list));
    EXPECT_EQ("a", str(*Ptr<StringObject>(list->getFirst())));
    EXPECT_EQ("c", str(*Ptr<StringObject>(list->getLast())));
    EXPECT_EQ("c", str(*Ptr<StringObject>(list->removeLast())));
    EXPECT_EQ("a", str(*Ptr<StringObject>(list->removeFirst())));
    EXPECT_EQ("b", str(*Ptr<StringObject>(list->removeFirst())));
    EXPECT_EQ(0, list->size());
    EXPECT_THROW_MSG(list->getLast(), NoSuchElementException, "No such element");
    list->addFirst(s("x"));
    list->addLast(s("y"));
    EXPECT_EQ("x,y", joined(list));
}

// Positions count from the head; anything outside 0..size-1 is refused.
TEST(LinkedListTest, GetByIndex) {
    Ptr<LinkedList> list = listOf({"a", "b", "c"});
    struct Case {
        int index;
        char const* expected; // null: out of bounds
    } const cases[] = {{0, "a"}, {1, "b"}, {2, "c"}, {3, nullptr}, {-1, nullptr}, {INT32_MIN, nullptr}};
    for (Case const& c : cases) {
        SCOPED_TRACE(c.index);
        if (c.expected)
            EXPECT_EQ(c.expected, str(*Ptr<StringObject>(list->get(c.index))));
        else
            EXPECT_THROW_MSG(list->get(c.index), IndexOutOfBoundsException, "Index out of bounds");
    }
    EXPECT_EQ("a,b,c", joined(list));
}

// Equality is the element's equals(), not identity; remove takes the first match only.
TEST(LinkedListTest, ContainsAndRemoveByEquality) {
    Ptr<LinkedList> list = listOf({"a", "b", "a", "c"});
    EXPECT_TRUE(list->contains(s("a")));
    EXPECT_FALSE(list->contains(s("x")));
    EXPECT_TRUE(list->remove(s("a")));
    EXPECT_EQ("b,a,c", joined(list));
    EXPECT_TRUE(list->remove(s("a")));
    EXPECT_FALSE(list->remove(s("a")));
    EXPECT_EQ("b,c", joined(list));
    EXPECT_TRUE(list->remove(s("c")));
    EXPECT_EQ("b", joined(list));
}

// A null element equals only null, and is stepped over without a crash.
TEST(LinkedListTest, NullElements) {
    Ptr<LinkedList> list(new LinkedList());
    list->addLast(nullptr);
    list->addLast(s("a"));
    EXPECT_TRUE(list->contains(nullptr));
    EXPECT_TRUE(list->contains(s("a")));
    EXPECT_FALSE(list->contains(s("b")));
    EXPECT_TRUE(list->remove(s("a")));
    EXPECT_EQ("null", joined(list));
    EXPECT_TRUE(list->remove(nullptr));
    EXPECT_EQ(0, list->size());
}

// Removing items releases their elements: clear, remove and the list's end.
TEST(LinkedListTest, ItemsReleaseTheirElements) {
    Ptr<Object> e = s("e");
    ASSERT_EQ(1, e->getRefCount());
    Ptr<LinkedList> list(new LinkedList());
    list->addLast(e);
    list->addLast(e);
    list->addLast(e);
    EXPECT_EQ(4, e->getRefCount());
    list->remove(e);
    EXPECT_EQ(3, e->getRefCount());
    list->clear();
    EXPECT_EQ(1, e->getRefCount());
    EXPECT_EQ(0, list->size());
    list->addLast(e);
    list = nullptr;
    EXPECT_EQ(1, e->getRefCount());
}

// clone, addAll and toArray copy references, never the elements or the items.
TEST(LinkedListTest, CopiesShareElementsNotItems) {
    Ptr<LinkedList> list = listOf({"a", "b", "c"});
    Ptr<LinkedList> copy = list->clone();
    EXPECT_EQ("a,b,c", joined(copy));
    for (int i = 0; i < 3; ++i)
        EXPECT_EQ(list->get(i).get(), copy->get(i).get());
    copy->removeFirst();
    list->removeLast();
    EXPECT_EQ("a,b", joined(list));
    EXPECT_EQ("b,c", joined(copy));

    Ptr<LinkedList> target = listOf({"x"});
    target->addAll(copy);
    EXPECT_EQ("x,b,c", joined(target));
    EXPECT_EQ("b,c", joined(copy));
    EXPECT_EQ(copy->get(0).get(), target->get(1).get());
}

// The list added to itself doubles once instead of chasing its new tail.
TEST(LinkedListTest, AddAllOfItself) {
    Ptr<LinkedList> list = listOf({"a", "b"});
    list->addAll(list);
    EXPECT_EQ("a,b,a,b", joined(list));
    Ptr<LinkedList> empty(new LinkedList());
    empty->addAll(empty);
    EXPECT_EQ(0, empty->size());
}

// toArray holds the same references in list order, null included.
TEST(LinkedListTest, ToArray) {
    EXPECT_EQ(0, Ptr<LinkedList>(new LinkedList())->toArray()->length());
    Ptr<LinkedList> list = listOf({"a", "b", "c"});
    list->addLast(nullptr);
    Ptr<Array<Ptr<Object>>> array = list->toArray();
    ASSERT_EQ(4, array->length());
    for (int i = 0; i < 4; ++i)
        EXPECT_EQ(list->get(i).get(), array->get(i).get());
}

// Misused iterator states throw without changing the list.
TEST(LinkedListTest, IteratorStateErrors) {
    struct Case {
        char const* name;
        std::vector<char const*> items;
        std::function<void(ListIterator&)> setUp;
        std::function<void(ListIterator&)> fails;
        char const* message;
    } const cases[] = {
        {"next on empty", {}, [](ListIterator&) {}, [](ListIterator& it) { it.next(); }, "No such element"},
        {"next past end",
         {"a"},
         [](ListIterator& it) { it.next(); },
         [](ListIterator& it) { it.next(); },
         "No such element"},
        {"remove before next",
         {"a"},
         [](ListIterator&) {},
         [](ListIterator& it) { it.remove(); },
         "no current element"},
        {"remove on empty", {}, [](ListIterator&) {}, [](ListIterator& it) { it.remove(); }, "no current element"},
        {"set before next",
         {"a"},
         [](ListIterator&) {},
         [](ListIterator& it) { it.set(s("x")); },
         "no current element"},
        {"remove after remove",
         {"a", "b"},
         [](ListIterator& it) {
             it.next();
             it.remove();
         },
         [](ListIterator& it) { it.remove(); },
         "no current element"},
        {"set after set",
         {"a", "b"},
         [](ListIterator& it) {
             it.next();
             it.set(s("x"));
         },
         [](ListIterator& it) { it.set(s("y")); },
         "no current element"},
        {"remove after set",
         {"a", "b"},
         [](ListIterator& it) {
             it.next();
             it.set(s("x"));
         },
         [](ListIterator& it) { it.remove(); },
         "no current element"},
        {"remove after add",
         {"a", "b"},
         [](ListIterator& it) {
             it.next();
             it.add(s("x"));
         },
         [](ListIterator& it) { it.remove(); },
         "no current element"},
    };
    for (Case const& c : cases) {
        SCOPED_TRACE(c.name);
        Ptr<LinkedList> list = listOf(c.items);
        Ptr<ListIterator> it = list->iterator();
        c.setUp(*it);
        std::string before = joined(list);
        bool hadNext = it->hasNext();
        if (std::string(c.message) == "No such element")
            EXPECT_THROW_MSG(c.fails(*it), NoSuchElementException, c.message);
        else
            EXPECT_THROW_MSG(c.fails(*it), IllegalStateException, c.message);
        EXPECT_EQ(before, joined(list));
        EXPECT_EQ(hadNext, it->hasNext());
    }
    EXPECT_FALSE(Ptr<LinkedList>(new LinkedList())->iterator()->hasNext());
}

// remove and set act on the element last returned; iteration goes on after it.
TEST(LinkedListTest, IteratorRemoveAndSet) {
    Ptr<LinkedList> list = listOf({"a", "b", "c", "d"});
    Ptr<ListIterator> it = list->iterator();
    std::string seen;
    while (it->hasNext()) {
        Ptr<StringObject> v(it->next());
        seen += str(*v);
        if (str(*v) == "b") it->remove();
        if (str(*v) == "d") it->remove();
        if (str(*v) == "c") it->set(s("C"));
    }
    EXPECT_EQ("abcd", seen);
    EXPECT_EQ("a,C", joined(list));
    EXPECT_EQ("C", str(*Ptr<StringObject>(list->getLast())));
}

// add inserts before the next element (at the tail at the end), never returned by next.
TEST(LinkedListTest, IteratorAdd) {
    Ptr<LinkedList> list = listOf({"a", "b"});
    Ptr<ListIterator> it = list->iterator();
    it->add(s("0"));
    EXPECT_EQ("0,a,b", joined(list));
    EXPECT_EQ("a", str(*Ptr<StringObject>(it->next())));
    it->add(s("1"));
    EXPECT_EQ("b", str(*Ptr<StringObject>(it->next())));
    EXPECT_FALSE(it->hasNext());
    it->add(s("2"));
    EXPECT_FALSE(it->hasNext());
    EXPECT_EQ("0,a,1,b,2", joined(list));
    EXPECT_EQ("2", str(*Ptr<StringObject>(list->getLast())));

    Ptr<LinkedList> empty(new LinkedList());
    Ptr<ListIterator> onEmpty = empty->iterator();
    onEmpty->add(s("x"));
    EXPECT_FALSE(onEmpty->hasNext());
    EXPECT_EQ("x", joined(empty));
}

// The iterator holds the list, so dropping every other reference is safe.
TEST(LinkedListTest, IteratorKeepsListAlive) {
    Ptr<LinkedList> list = listOf({"a", "b"});
    Ptr<ListIterator> it = list->iterator();
    list = nullptr;
    EXPECT_EQ("a", str(*Ptr<StringObject>(it->next())));
    EXPECT_EQ("b", str(*Ptr<StringObject>(it->next())));
    EXPECT_FALSE(it->hasNext());
}

// A list no Ptr owns (on the stack, or a member of another object) is left
// to its owner: iterating and editing it through an iterator never deletes it.
TEST(LinkedListTest, UncountedListSurvivesItsIterators) {
    struct Holder {
        LinkedList member;
    };
    LinkedList onStack;
    auto* holder = new Holder();
    for (LinkedList* list : {&onStack, &holder->member}) {
        list->addLast(s("a"));
        list->addLast(s("b"));
        {
            Ptr<ListIterator> it = list->iterator();
            it->next();
            it->remove();
            it->add(s("c"));
        }
        EXPECT_EQ(0, list->getRefCount());
        ASSERT_EQ(2, list->size());
        EXPECT_EQ("c", str(*Ptr<StringObject>(list->getFirst())));
        EXPECT_EQ("b", str(*Ptr<StringObject>(list->getLast())));
    }
    delete holder;
}

// The string comparator sorts by bytes: upper case first, a prefix before its extensions.
TEST(LinkedListTest, SortByteOrder) {
    Ptr<LinkedList> list = listOf({"b", "a", "ab", "B"});
    list->sort(new StringObject::Comparator());
    EXPECT_EQ("B,a,ab,b", joined(list));
    EXPECT_EQ("b", str(*Ptr<StringObject>(list->getLast())));
}

// Fewer than two elements are left alone without a single comparison.
TEST(LinkedListTest, SortOfShortListsCallsNoComparator) {
    for (std::vector<char const*> items : {std::vector<char const*>{}, std::vector<char const*>{"a"}}) {
        SCOPED_TRACE(items.size());
        Ptr<LinkedList> list = listOf(items);
        Ptr<FirstByteComparator> cmp(new FirstByteComparator());
        list->sort(cmp);
        EXPECT_EQ(0, cmp->calls);
        EXPECT_EQ(items.empty() ? "" : "a", joined(list));
    }
}

// Equal elements keep their order, checked against std::stable_sort.
TEST(LinkedListTest, SortIsStable) {
    Ptr<LinkedList> small = listOf({"b1", "a1", "b2", "c1", "a2", "b3", "a3"});
    small->sort(new FirstByteComparator());
    EXPECT_EQ("a1,a2,a3,b1,b2,b3,c1", joined(small));

    std::mt19937 random(7);
    std::vector<std::string> texts;
    Ptr<LinkedList> list(new LinkedList());
    for (int i = 0; i < 500; ++i) {
        texts.push_back(std::string(1, static_cast<char>('a' + random() % 12)) + std::to_string(i));
        list->addLast(StringObject::New(texts.back().c_str()));
    }
    Ptr<FirstByteComparator> cmp(new FirstByteComparator());
    list->sort(cmp);
    std::stable_sort(texts.begin(), texts.end(),
                     [](std::string const& a, std::string const& b) { return a[0] < b[0]; });
    std::string expected;
    for (std::string const& t : texts)
        expected += (expected.empty() ? "" : ",") + t;
    EXPECT_EQ(expected, joined(list));
    EXPECT_EQ(500, list->size());
    EXPECT_GT(cmp->calls, 0);
}

// A string class of its own, still ordered by StringObject::Comparator.
class TaggedString : public StringObject {
public:
    using StringObject::StringObject;
};

// Counts the comparisons it passes on to the byte order.
class CountingStringComparator : public StringObject::Comparator {
public:
    int compare(Ptr<Object> a, Ptr<Object> b) const override {
        ++calls;
        return StringObject::Comparator::compare(a, b);
    }
    mutable int calls = 0;
};

// Byte order over texts that differ late, hold NUL and high bytes, or are
// prefixes of each other, duplicates among them: the list ends in the order
// std::stable_sort gives the same objects with the same comparator, equal
// texts in their old order (by identity). It holds for plain string objects,
// for a list holding another string class, and for a comparator derived from
// the byte order, which is still called.
TEST(LinkedListTest, SortByBytesMatchesStableSort) {
    std::mt19937 random(3);
    char const alphabet[] = {'\0', 'a', 'b', '\xFF'};
    std::vector<std::string> texts;
    for (int i = 0; i < 3000; ++i) {
        std::string text(static_cast<size_t>(random() % 13), 'a');
        for (char& c : text)
            c = alphabet[random() % 4];
        texts.push_back(text);
    }
    // Texts of 13 to 19 bytes that agree in their first 13, NUL bytes
    // among them: equal sixteen-byte prefixes with one, both or neither text
    // longer than the prefix.
    std::string const common("ab\0ab\0ab\0ab\0ab\0a", 16);
    for (int i = 0; i < 400; ++i) {
        std::string text = common.substr(0, 13 + random() % 4);
        for (int tail = static_cast<int>(random() % 4); tail > 0; --tail)
            text += alphabet[random() % 4];
        texts.push_back(text);
    }
    texts.push_back("abababab");
    texts.push_back("abababab");
    texts.push_back("ababababa");
    texts.push_back("abababa");
    for (int variant = 0; variant < 3; ++variant) {
        SCOPED_TRACE(variant);
        std::vector<Ptr<Object>> objects;
        Ptr<LinkedList> list(new LinkedList());
        for (size_t i = 0; i < texts.size(); ++i) {
            StringDsc const text(texts[i].data(), static_cast<int>(texts[i].size()));
            objects.push_back(variant == 1 && i == 100 ? Ptr<Object>(new TaggedString(text))
                                                       : Ptr<Object>(new StringObject(text)));
            list->addLast(objects.back());
        }
        Ptr<CountingStringComparator> counting(new CountingStringComparator());
        Ptr<Comparator const> cmp =
            variant == 2 ? Ptr<Comparator const>(counting) : Ptr<Comparator const>(new StringObject::Comparator());
        std::stable_sort(objects.begin(), objects.end(), [](Ptr<Object> const& a, Ptr<Object> const& b) {
            return StringObject::Comparator().compare(a, b) < 0;
        });
        list->sort(cmp);
        ASSERT_EQ(static_cast<int>(objects.size()), list->size());
        Ptr<ListIterator> it = list->iterator();
        for (size_t i = 0; i < objects.size(); ++i)
            ASSERT_EQ(objects[i], it->next()) << i;
        EXPECT_EQ(variant == 2, counting->calls > 0);
    }
}

// A null element reaches the comparator, which refuses it, also when every
// other element is a plain string.
// A list of two or more elements needs a comparator; the list stays whole.
TEST(LinkedListTest, SortWithoutComparatorFails) {
    Ptr<LinkedList> list = listOf({"b", "a"});
    EXPECT_ASSERT_MSG(list->sort(nullptr), "`cmp' false", "src/util/LinkedList.cpp");
    EXPECT_EQ("b,a", joined(list));
}

TEST(LinkedListTest, SortByBytesWithNullElement) {
    Ptr<LinkedList> list = listOf({"b", "a"});
    list->addLast(nullptr);
    EXPECT_ASSERT_MSG(list->sort(new StringObject::Comparator()), "`object' false", "src/util/Comparator.cpp");
    EXPECT_EQ(3, list->size());
}

// A comparator failing mid-sort loses nothing: the elements already ordered
// come first, then the rest in their old order.
TEST(LinkedListTest, SortWithThrowingComparatorKeepsAllElements) {
    // d is placed; b goes left of d (call 1); c meets d (call 2), then b (call 3 throws).
    Ptr<LinkedList> list = listOf({"d", "b", "c", "a", "e"});
    EXPECT_THROW_MSG(list->sort(new FirstByteComparator(3)), IllegalStateException, "comparator failed");
    EXPECT_EQ("b,d,c,a,e", joined(list));
    EXPECT_EQ(5, list->size());
    EXPECT_EQ("e", str(*Ptr<StringObject>(list->getLast())));
    list->sort(new StringObject::Comparator());
    EXPECT_EQ("a,b,c,d,e", joined(list));

    // Failing on the very first comparison leaves the order as it was.
    Ptr<LinkedList> other = listOf({"z", "y", "x"});
    EXPECT_THROW(other->sort(new FirstByteComparator(1)), IllegalStateException);
    EXPECT_EQ("z,y,x", joined(other));
}

} // namespace
