// Tests of StringMap: case rules, order, iterators, clone and key retention.
#include "util/StringMap.h"

#include <string>
#include <vector>

#include "TestSupport.h"
#include "lang/StringObject.h"

namespace {

// Each call makes a new object, so comparing two pointers tells whether the map handed back the
// very object it was given.
Ptr<Object> text(char const* value) { return StringObject::New(CString(value)); }

// A null value and a missing key both come out as "(null)"; tests that must tell them apart use
// containsKey.
std::string textOf(Ptr<Object> const& object) {
    if (!object) return "(null)";
    Ptr<StringObject> string(object);
    return str(*string);
}

// "key=value" pairs in iteration order, joined by spaces.
std::string entries(Ptr<StringMap const> const& map) {
    // next() has to come before getValue(), which returns the value of the key handed out last.
    std::string result;
    Ptr<MapIterator<String>> it = map->keys();
    while (it->hasNext()) {
        if (!result.empty()) result += ' ';
        result += str(it->next());
        result += "=" + textOf(it->getValue());
    }
    return result;
}

// Each value starts as the text of its key, so a later change of value shows up beside the
// unchanged key. Keys that are equal under the map's case rule collapse into one entry.
Ptr<StringMap> mapOf(int flags, std::vector<char const*> const& keys) {
    Ptr<StringMap> map(new StringMap(flags));
    for (char const* key : keys)
        map->put(key, text(key));
    return map;
}

} // namespace

// A later put of an equal key replaces the value and keeps the first key text.
TEST(StringMapTest, CaseRules) {
    struct Case {
        int flags;
        char const* entries;
        char const* valueOfLowerKey;
    };
    // With flags 0 the second put finds "Key" and changes only its value, giving "Key=b". With
    // flags 1 the two spellings are separate entries, and "key" matches neither.
    Case const cases[] = {
        {0, "Key=b", "b"},
        {1, "Key=a KEY=b", "(null)"},
    };
    for (Case const& c : cases) {
        SCOPED_TRACE(c.flags);
        Ptr<StringMap> map(new StringMap(c.flags));
        map->put("Key", text("a"));
        map->put("KEY", text("b"));
        EXPECT_EQ(c.entries, entries(map));
        EXPECT_EQ(c.valueOfLowerKey, textOf(map->get("key")));
        EXPECT_EQ(c.flags == 0, map->containsKey("kEY"));
    }
}

TEST(StringMapTest, PutGetRemove) {
    Ptr<StringMap> map(new StringMap(0));
    Ptr<Object> one = text("1");
    map->put("one", one);
    map->put(StringObject::New("two"), text("2"));
    // A null value still makes an entry: it counts in size() and containsKey() finds it, although
    // get() returns null just as for a missing key.
    map->put("none", Ptr<Object>());
    EXPECT_EQ(3, map->size());
    EXPECT_EQ(one, map->get("ONE"));
    EXPECT_EQ("2", textOf(map->get(StringObject::New("Two"))));
    EXPECT_TRUE(map->containsKey(StringObject::New("TWO")));
    EXPECT_FALSE(map->containsKey(StringObject::New("three")));
    EXPECT_TRUE(map->containsKey("none"));
    EXPECT_EQ(nullptr, map->get("none").get());
    EXPECT_FALSE(map->containsKey("three"));
    EXPECT_EQ(nullptr, map->get("three").get());

    // Removing an absent key returns null and leaves the size alone; removing a present one
    // returns its value.
    EXPECT_EQ(nullptr, map->remove("three").get());
    EXPECT_EQ(3, map->size());
    EXPECT_EQ(one, map->remove("One"));
    EXPECT_EQ("2", textOf(map->remove(StringObject::New("TWO"))));
    EXPECT_EQ(1, map->size());
    EXPECT_EQ("none=(null)", entries(map));

    map->clear();
    EXPECT_EQ(0, map->size());
    EXPECT_EQ("", entries(map));
}

// After clear the map works as a new one, whether or not it had its lookup
// index: no old key is found, and puts, gets, removes and iteration of new
// and returning keys work, also through later growth.
TEST(StringMapTest, ClearLeavesAWorkingMap) {
    for (int count : {5, 100, 3000}) {
        SCOPED_TRACE(count);
        Ptr<StringMap> map(new StringMap(0));
        auto key = [](int i) { return "key" + std::to_string(i); };
        for (int i = 0; i < count; ++i)
            map->put(key(i).c_str(), text("old"));
        map->clear();
        EXPECT_EQ(0, map->size());
        EXPECT_EQ("", entries(map));
        for (int i = 0; i < count; ++i) {
            ASSERT_FALSE(map->containsKey(key(i).c_str())) << key(i);
            ASSERT_EQ(nullptr, map->get(key(i).c_str()).get()) << key(i);
        }
        // Every other old key comes back, among twice as many new ones.
        int const total = 2 * count;
        for (int i = 0; i < total; ++i)
            map->put(key(2 * i).c_str(), text(std::to_string(2 * i).c_str()));
        EXPECT_EQ(total, map->size());
        for (int i = 0; i < 2 * total; ++i)
            ASSERT_EQ(i % 2 == 0 ? std::to_string(i) : "(null)", textOf(map->get(key(i).c_str()))) << key(i);
        EXPECT_EQ("0", textOf(map->remove("KEY0")));
        EXPECT_FALSE(map->containsKey("key0"));
        int seen = 0;
        for (Ptr<MapIterator<String>> it = map->keys(); it->hasNext(); ++seen) {
            std::string const k = str(it->next());
            ASSERT_EQ(k.substr(3), textOf(it->getValue()));
        }
        EXPECT_EQ(total - 1, seen);
    }
}

// A key keeps its own copy of the text it was put with.
TEST(StringMapTest, CopiesKeys) {
    Ptr<StringMap> map(new StringMap(1));
    String key("abc");
    map->put(key, text("v"));
    // This writes into the String's own buffer. A map that shared the buffer would now hold "xbc"
    // and lose "abc".
    key.wpointer()[0] = 'x';
    EXPECT_TRUE(map->containsKey("abc"));
    EXPECT_FALSE(map->containsKey("xbc"));
}

// Fewer than eight keys iterate in insertion order; the eighth doubles the
// table: even hashes first, then odd ones, each in insertion order.
TEST(StringMapTest, IterationOrderAroundTheFirstGrowth) {
    // Seven keys stay below the first growth, so the order is still that of the puts.
    Ptr<StringMap> map = mapOf(0, {"CN", "O", "OU", "C", "ST", "L", "emailAddress"});
    EXPECT_EQ("CN=CN O=O OU=OU C=C ST=ST L=L emailAddress=emailAddress", entries(map));
    // Hashes: CN 605, O 111, OU 672, C 99, ST 691, L 108, emailAddress
    // 1941940794, SN 685.
    map->put("SN", text("SN"));
    // OU, L and emailAddress have even hashes and come first; CN, O, C, ST and the new SN have odd
    // ones. The hashes ignore case: the two-letter values listed equal five times the first
    // lowered letter plus the second, as in 99 * 5 + 110 = 605 for CN.
    EXPECT_EQ("OU=OU L=L emailAddress=emailAddress CN=CN O=O C=C ST=ST SN=SN", entries(map));
    // The key is found under its other spelling, so the value changes in place: no entry is added,
    // none moves, and the text stays "CN".
    map->put("cn", text("again"));
    EXPECT_EQ("OU=OU L=L emailAddress=emailAddress CN=again O=O C=C ST=ST SN=SN", entries(map));
}

// The key iterator's states and their exact messages.
TEST(StringMapTest, KeysIteratorStateMachine) {
    Ptr<StringMap> empty(new StringMap(0));
    // On an empty map the iterator never leaves its initial state. The failed next() does not
    // count as a call, so remove() and getValue() still report that next was not invoked.
    Ptr<MapIterator<String>> none = empty->keys();
    EXPECT_FALSE(none->hasNext());
    EXPECT_THROW_MSG(none->next(), NoSuchElementException, "No such element");
    EXPECT_THROW_MSG(none->remove(), IllegalStateException, "next not invoked prior to remove");
    EXPECT_THROW_MSG(none->getValue(), IllegalStateException, "next not invoked prior to getValue");

    Ptr<StringMap> map = mapOf(0, {"a", "b"});
    Ptr<MapIterator<String>> it = map->keys();
    EXPECT_TRUE(it->hasNext());
    EXPECT_EQ("a", str(it->next()));
    EXPECT_EQ("a", textOf(it->getValue()));
    // Removal uses up the current entry but not the iterator: getValue() and remove() throw until
    // another next(), and the walk goes on with "b".
    it->remove();
    EXPECT_EQ(1, map->size());
    EXPECT_THROW_MSG(it->getValue(), IllegalStateException, "getValue invoked after remove");
    EXPECT_THROW_MSG(it->remove(), IllegalStateException, "remove invoked twice");
    EXPECT_TRUE(it->hasNext());
    EXPECT_EQ("b", str(it->next()));
    EXPECT_EQ("b", textOf(it->getValue()));
    EXPECT_FALSE(it->hasNext());
    // hasNext() just returned false, yet "b" is still the current entry and can be removed.
    // Looking ahead does not move the iterator.
    it->remove();
    EXPECT_EQ(0, map->size());
    EXPECT_FALSE(it->hasNext());
    EXPECT_THROW_MSG(it->next(), NoSuchElementException, "No such element");
    // The failed next() leaves the state after the removal as it was, hence this message and not
    // the one for a missing next.
    EXPECT_THROW_MSG(it->remove(), IllegalStateException, "remove invoked twice");
}

// Removing through the iterator, over several buckets, visits every entry
// once and removes exactly the chosen ones.
TEST(StringMapTest, RemovalDuringIteration) {
    // Removal starts with the first entry visited: modulus 1 removes all 50, 2 removes 25 and
    // leaves 25, 5 removes 10 and leaves 40.
    for (int modulus : {1, 2, 5}) {
        SCOPED_TRACE(modulus);
        Ptr<StringMap> map(new StringMap(0));
        for (int i = 0; i < 50; ++i) {
            String key("k");
            key.append(i);
            map->put(key, text("v"));
        }
        int visited = 0;
        int removed = 0;
        Ptr<MapIterator<String>> it = map->keys();
        while (it->hasNext()) {
            it->next();
            // The count is raised after the test, so entries 0, modulus, 2 * modulus and so on are
            // removed.
            if (visited++ % modulus == 0) {
                it->remove();
                ++removed;
            }
        }
        EXPECT_EQ(50, visited);
        EXPECT_EQ(50 - removed, map->size());
    }
}

TEST(StringMapTest, ValuesIterator) {
    Ptr<StringMap> map = mapOf(0, {"x", "y", "z"});
    Ptr<Iterator<Ptr<Object>>> it = map->iterator();
    EXPECT_THROW_MSG(it->remove(), IllegalStateException, "next not invoked prior to remove");
    EXPECT_EQ("x", textOf(it->next()));
    EXPECT_EQ("y", textOf(it->next()));
    // This removes "y", the entry returned last, and "z" is still delivered next.
    it->remove();
    EXPECT_EQ("z", textOf(it->next()));
    EXPECT_FALSE(it->hasNext());
    EXPECT_EQ("x=x z=z", entries(map));
}

// An iterator keeps its map alive.
TEST(StringMapTest, IteratorKeepsMapAlive) {
    // The temporary Ptr to the map is gone at the end of this statement, so from here the iterator
    // alone holds the map.
    Ptr<MapIterator<String>> it = mapOf(0, {"only"})->keys();
    EXPECT_EQ("only", str(it->next()));
    EXPECT_EQ("only", textOf(it->getValue()));
}

// A clone keeps the case rule, the order and the value objects, and is
// separate from the original.
// A map no Ptr owns is left to its owner: its iterators never delete it.
TEST(StringMapTest, UncountedMapSurvivesItsIterators) {
    // The map lives on the stack and its reference count starts at 0. An iterator that counted
    // itself in and deleted the map when the count fell back to 0 would destroy an object that was
    // not allocated with new.
    StringMap map(0);
    map.put("a", text("1"));
    map.put("b", text("2"));
    {
        // The inner block ends the lives of both iterators before the count and the remaining
        // entry are checked.
        Ptr<MapIterator<String>> keys = map.keys();
        EXPECT_EQ("a", str(keys->next()));
        keys->remove();
        Ptr<Iterator<Ptr<Object>>> values = map.iterator();
        EXPECT_EQ("2", textOf(values->next()));
    }
    EXPECT_EQ(0, map.getRefCount());
    EXPECT_EQ(1, map.size());
    EXPECT_EQ("2", textOf(map.get("b")));
}

TEST(StringMapTest, Clone) {
    Ptr<StringMap> exact = mapOf(1, {"a", "A"});
    Ptr<StringMap> copy = exact->clone();
    EXPECT_EQ(2, copy->size());
    EXPECT_EQ("a=a A=A", entries(copy));
    // Equal pointers show that clone() shares the value objects; only the table is separate, as
    // the removal from the copy then shows.
    EXPECT_EQ(exact->get("a"), copy->get("a"));
    copy->remove("a");
    EXPECT_EQ(2, exact->size());

    // A clone that lost the case rule would hold "a" and "A" as two entries here.
    Ptr<StringMap> folding = mapOf(0, {"a"})->clone();
    folding->put("A", text("new"));
    EXPECT_EQ("a=new", entries(folding));
}

TEST(StringMapTest, Lists) {
    Ptr<StringMap> map = mapOf(0, {"k1", "k2"});
    // The map folds case, so this replaces the value of "k1" and keeps its key text and place.
    // That makes the key list and the value list differ at index 0.
    map->put("K1", text("v1"));
    Ptr<LinkedList> keys = map->keysToList();
    Ptr<LinkedList> values = map->toList();
    ASSERT_EQ(2, keys->size());
    ASSERT_EQ(2, values->size());
    EXPECT_EQ("k1", textOf(keys->get(0)));
    EXPECT_EQ("k2", textOf(keys->get(1)));
    EXPECT_EQ(map->get("k1"), values->get(0));
    EXPECT_EQ("k2", textOf(values->get(1)));
}

// The set's own case rule decides which keys stay.
TEST(StringMapTest, RetainAllKeys) {
    struct Case {
        char const* name;
        int mapFlags;
        int setFlags;
        char const* kept;
    };
    // The map holds "a" and "A" as two keys. A set that folds case finds both through its "A",
    // while an exact set finds only "A". The set's "x" has no match in the map and adds nothing.
    Case const cases[] = {
        {"folding set keeps both cases", 1, 0, "a=a A=A"},
        {"exact set keeps one", 1, 1, "A=A"},
    };
    for (Case const& c : cases) {
        SCOPED_TRACE(c.name);
        Ptr<StringMap> map = mapOf(c.mapFlags, {"a", "A", "b", "c"});
        Ptr<StringSet> set(new StringSet(c.setFlags));
        set->add("A");
        set->add("x");
        map->retainAllKeys(set);
        EXPECT_EQ(c.kept, entries(map));
    }
    // An empty set retains no key, so the map ends up empty.
    Ptr<StringMap> map = mapOf(0, {"a", "b"});
    map->retainAllKeys(Ptr<StringSet>(new StringSet(0)));
    EXPECT_EQ(0, map->size());
}
