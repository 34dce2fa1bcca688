// Tests of StringSet: the key hash and comparison, set algebra, iteration, CSV.
#include "util/StringSet.h"

#include <random>
#include <string>
#include <vector>

#include "TestSupport.h"
#include "lang/StringObject.h"

namespace {

Ptr<StringSet> setOf(int flags, std::vector<char const*> const& elements) {
    Ptr<StringSet> set(new StringSet(flags));
    for (char const* element : elements)
        set->add(element);
    return set;
}

// The elements in iteration order, joined by spaces.
std::string elements(Ptr<StringSet const> const& set) {
    std::string text;
    Ptr<Iterator<String>> it = set->iterator();
    while (it->hasNext()) {
        if (!text.empty()) text += ' ';
        text += str(it->next());
    }
    return text;
}

} // namespace

TEST(StringSetTest, KeyHash) {
    struct Case {
        StringDsc key;
        int32_t hash;
    };
    Case const cases[] = {
        {"", 0},
        {"a", 97},
        {"abc", 3014},
        {"ABC", 3014},
        {"aBc", 3014},
        {StringDsc("\xE9\x61", 2), -18},
        {StringDsc("\0ab", 3), 583},
        // Sixteen bytes wrap past 32 bits.
        {"aaaaaaaaaaaaaaaa", -2005461520},
    };
    for (Case const& c : cases) {
        SCOPED_TRACE(str(c.key));
        EXPECT_EQ(c.hash, StringSet::keyHash(c.key));
    }
}

// The hash taken several bytes a step equals the byte-by-byte definition for
// every length and every kind of byte (letters of both cases, high bytes).
TEST(StringSetTest, KeyHashEqualsBytewiseDefinition) {
    std::mt19937 random(3);
    char const bytes[] = "aZ@[`{\x80\xff\xe9Mm0\x01";
    for (int length = 0; length <= 41; ++length) {
        for (int round = 0; round < 20; ++round) {
            std::string key;
            for (int i = 0; i < length; ++i)
                key += bytes[random() % (sizeof bytes - 1)];
            uint32_t expected = 0;
            for (char c : key) {
                if (c >= 'A' && c <= 'Z') c = static_cast<char>(c + 32);
                expected = 5 * expected + static_cast<uint32_t>(static_cast<int>(static_cast<signed char>(c)));
            }
            ASSERT_EQ(static_cast<int32_t>(expected),
                      StringSet::keyHash(StringDsc(key.data(), static_cast<int>(key.size()))))
                << "length " << length;
        }
    }
}

// Ignoring case folds ASCII letters only; every other byte, NUL included,
// must match exactly.
TEST(StringSetTest, KeysEqual) {
    struct Case {
        StringDsc a;
        StringDsc b;
        bool exact;
        bool ignoringCase;
    };
    Case const cases[] = {
        {"", "", true, true},
        {"Key", "Key", true, true},
        {"Key", "KEY", false, true},
        {"Key", "Keys", false, false},
        {"[", "{", false, false},
        {"\xC9", "\xE9", false, false},
        {StringDsc("\0ab", 3), StringDsc("\0b]", 3), false, false},
        {StringDsc("a\0B", 3), StringDsc("A\0b", 3), false, true},
    };
    for (Case const& c : cases) {
        SCOPED_TRACE(str(c.a) + " / " + str(c.b));
        EXPECT_EQ(c.exact, StringSet::keysEqual(c.a, c.b, true));
        EXPECT_EQ(c.ignoringCase, StringSet::keysEqual(c.a, c.b, false));
    }
}

// Flags 0 ignores case and keeps the first text; flags 1 compares exactly.
TEST(StringSetTest, CaseRules) {
    Ptr<StringSet> folding(new StringSet(0));
    EXPECT_TRUE(folding->add("A"));
    EXPECT_FALSE(folding->add("a"));
    EXPECT_TRUE(folding->contains("a"));
    EXPECT_EQ(1, folding->size());
    EXPECT_EQ("A", elements(folding));

    Ptr<StringSet> exact(new StringSet(1));
    EXPECT_TRUE(exact->add("A"));
    EXPECT_TRUE(exact->add("a"));
    EXPECT_FALSE(exact->add("a"));
    EXPECT_FALSE(exact->contains("b"));
    EXPECT_EQ(2, exact->size());

    EXPECT_FALSE(exact->remove("B"));
    EXPECT_TRUE(folding->remove("a"));
    EXPECT_EQ(0, folding->size());
    EXPECT_FALSE(folding->contains("A"));
}

// Two different keys of equal hash and length stay apart when case is ignored.
TEST(StringSetTest, KeysWithNulBytesOfEqualHashStayDistinct) {
    Ptr<StringSet> set(new StringSet(0));
    EXPECT_TRUE(set->add(StringDsc("\0ab", 3)));
    EXPECT_TRUE(set->add(StringDsc("\0b]", 3)));
    EXPECT_EQ(2, set->size());
    EXPECT_TRUE(set->contains(StringDsc("\0AB", 3)));
}

// Seven elements iterate in insertion order; the eighth doubles the table and
// puts the even hashes first.
TEST(StringSetTest, IterationOrderAroundTheFirstGrowth) {
    Ptr<StringSet> set = setOf(0, {"h", "a", "g", "b", "c", "f", "e"});
    EXPECT_EQ("h a g b c f e", elements(set));
    set->add("d");
    EXPECT_EQ("h b f d a g c e", elements(set));
}

TEST(StringSetTest, SetAlgebra) {
    struct Case {
        char const* name;
        Ptr<StringSet> mine;
        Ptr<StringSet> other;
        bool containsAnyOf;
        bool containsAll;
        char const* afterAddAll;
        char const* afterRemoveAll;
        char const* afterRetainAll;
    };
    Case const cases[] = {
        {"both empty", setOf(0, {}), setOf(0, {}), false, true, "", "", ""},
        {"empty other", setOf(0, {"a", "b"}), setOf(0, {}), false, true, "a b", "a b", ""},
        {"empty mine", setOf(0, {}), setOf(0, {"a"}), false, false, "a", "", ""},
        {"overlap", setOf(0, {"a", "b", "c"}), setOf(0, {"B", "x"}), true, false, "a b c x", "a c", "b"},
        {"subset", setOf(0, {"a", "b", "c"}), setOf(0, {"C", "a"}), true, true, "a b c", "b", "a c"},
        {"disjoint", setOf(0, {"a"}), setOf(0, {"b"}), false, false, "a b", "a", ""},
        // The other set's rule decides what it contains.
        {"exact mine, folding other", setOf(1, {"a", "A", "b"}), setOf(0, {"a"}), true, true, "a A b", "b", "a A"},
        {"folding mine, exact other", setOf(0, {"a", "b"}), setOf(1, {"A"}), false, true, "a b", "a b", ""},
    };
    for (Case const& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(c.containsAnyOf, c.mine->containsAnyOf(c.other));
        EXPECT_EQ(c.containsAll, c.mine->containsAll(c.other));
        Ptr<StringSet> added = c.mine->clone();
        added->addAll(c.other);
        EXPECT_EQ(c.afterAddAll, elements(added));
        Ptr<StringSet> removed = c.mine->clone();
        removed->removeAll(c.other);
        EXPECT_EQ(c.afterRemoveAll, elements(removed));
        Ptr<StringSet> retained = c.mine->clone();
        retained->retainAll(c.other);
        EXPECT_EQ(c.afterRetainAll, elements(retained));
    }
}

// A set given itself: nothing to add or keep out, everything to remove.
TEST(StringSetTest, SetAlgebraWithItself) {
    Ptr<StringSet> set = setOf(0, {"a", "b", "c"});
    set->addAll(set);
    set->retainAll(set);
    EXPECT_EQ("a b c", elements(set));
    EXPECT_TRUE(set->containsAll(set));
    set->removeAll(set);
    EXPECT_EQ(0, set->size());
}

// Bulk removal over a table of several buckets examines every element.
TEST(StringSetTest, RetainAllAcrossBuckets) {
    Ptr<StringSet> set(new StringSet(0));
    Ptr<StringSet> keep(new StringSet(0));
    for (int i = 0; i < 100; ++i) {
        String element("e");
        element.append(i);
        set->add(element);
        if (i % 7 == 0) keep->add(element);
    }
    set->retainAll(keep);
    EXPECT_EQ(keep->size(), set->size());
    EXPECT_TRUE(set->containsAll(keep));
}

// A clone has the same rule and elements, in the same order, and is separate.
TEST(StringSetTest, Clone) {
    Ptr<StringSet> exact = setOf(1, {"a", "A", "b"});
    Ptr<StringSet> copy = exact->clone();
    EXPECT_EQ("a A b", elements(copy));
    EXPECT_TRUE(copy->add("B"));
    EXPECT_EQ(3, exact->size());

    Ptr<StringSet> folding = setOf(0, {"a"})->clone();
    EXPECT_FALSE(folding->add("A"));
}

// The iterator of a const set refuses to remove; the other removes and goes on
// with the element that followed.
TEST(StringSetTest, Iterators) {
    Ptr<StringSet> set = setOf(0, {"a", "b", "c"});
    Ptr<StringSet const> constSet = set;
    Ptr<Iterator<String>> fixed = constSet->iterator();
    EXPECT_EQ("a", str(fixed->next()));
    EXPECT_THROW_MSG(fixed->remove(), UnsupportedOperationException, "remove invoked on const iterator");
    EXPECT_EQ(3, set->size());
    EXPECT_EQ("b", str(fixed->next()));

    Ptr<Iterator<String>> it = set->iterator();
    EXPECT_THROW_MSG(it->remove(), IllegalStateException, "next not invoked prior to remove");
    EXPECT_EQ("a", str(it->next()));
    EXPECT_EQ("b", str(it->next()));
    it->remove();
    EXPECT_THROW_MSG(it->remove(), IllegalStateException, "remove invoked twice");
    EXPECT_TRUE(it->hasNext());
    EXPECT_EQ("c", str(it->next()));
    EXPECT_FALSE(it->hasNext());
    EXPECT_THROW_MSG(it->next(), NoSuchElementException, "No such element");
    EXPECT_EQ("a c", elements(set));
}

// A set no Ptr owns is left to its owner: both iterators never delete it.
TEST(StringSetTest, UncountedSetSurvivesItsIterators) {
    StringSet set(0);
    set.add("a");
    set.add("b");
    StringSet const& constSet = set;
    {
        Ptr<Iterator<String>> fixed = constSet.iterator();
        EXPECT_EQ("a", str(fixed->next()));
        Ptr<Iterator<String>> it = set.iterator();
        it->next();
        it->remove();
    }
    EXPECT_EQ(0, set.getRefCount());
    EXPECT_EQ(1, set.size());
    EXPECT_TRUE(set.contains("b"));
}

TEST(StringSetTest, ToListGivesCopiesInIterationOrder) {
    Ptr<StringSet> set = setOf(0, {"x", "Y", "z"});
    Ptr<LinkedList> list = set->toList();
    ASSERT_EQ(3, list->size());
    char const* const expected[] = {"x", "Y", "z"};
    for (int i = 0; i < 3; ++i) {
        Ptr<StringObject> element(list->get(i));
        EXPECT_EQ(expected[i], str(*element));
    }
    set->clear();
    EXPECT_EQ(3, list->size());
}

// After clear the set works as a new one, whether or not it had its lookup
// index: no old element is found, and adds, removes and iteration work,
// also through later growth.
TEST(StringSetTest, ClearLeavesAWorkingSet) {
    for (int count : {5, 100, 3000}) {
        SCOPED_TRACE(count);
        Ptr<StringSet> set(new StringSet(0));
        auto element = [](int i) { return "e" + std::to_string(i); };
        for (int i = 0; i < count; ++i)
            set->add(element(i).c_str());
        set->clear();
        EXPECT_EQ(0, set->size());
        EXPECT_EQ("", elements(set));
        for (int i = 0; i < count; ++i)
            ASSERT_FALSE(set->contains(element(i).c_str())) << element(i);
        int const total = 2 * count;
        for (int i = 0; i < total; ++i)
            ASSERT_TRUE(set->add(element(2 * i).c_str())) << element(2 * i);
        EXPECT_FALSE(set->add("E0"));
        EXPECT_EQ(total, set->size());
        for (int i = 0; i < 2 * total; ++i)
            ASSERT_EQ(i % 2 == 0, set->contains(element(i).c_str())) << element(i);
        EXPECT_TRUE(set->remove("e0"));
        EXPECT_FALSE(set->contains("e0"));
        int seen = 0;
        for (Ptr<Iterator<String>> it = set->iterator(); it->hasNext(); ++seen)
            ASSERT_TRUE(set->contains(it->next()));
        EXPECT_EQ(total - 1, seen);
    }
}

TEST(StringSetTest, SortedCsv) {
    CharSet const none("");
    struct Case {
        char const* name;
        Ptr<StringSet> set;
        char const* separator;
        CharSet const* special;
        char const* csv;
    };
    Case const cases[] = {
        {"empty", setOf(0, {}), ",", &none, ""},
        {"single", setOf(0, {"only"}), ",", &none, "only"},
        {"byte order", setOf(1, {"b", "a", "B"}), ",", &none, "B,a,b"},
        {"prefix first", setOf(0, {"ab", "abc", "a"}), ", ", &none, "a, ab, abc"},
        {"quoted", setOf(0, {"y,z", "x"}), ";", &none, "x;\"y,z\""},
        {"special bytes", setOf(0, {"p q", "r"}), "|", &whiteSpace, "\"p q\"|r"},
        {"many", setOf(0, {"j", "i", "h", "g", "f", "e", "d", "c", "b", "a"}), "", &none, "abcdefghij"},
    };
    for (Case const& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(c.csv, str(c.set->sortedCsv(c.separator, *c.special)));
    }
}
