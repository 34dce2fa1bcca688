// Tests of HashMap: key identity and equality, collisions, iterators, clone.
#include "util/HashMap.h"

#include <string>

#include "TestSupport.h"
#include "lang/AssertionError.h"
#include "lang/StringObject.h"

namespace {

// A key of chosen hash, equal to every Key of the same id.
class Key : public Object {
public:
    Key(int id, int32_t hash) : _id(id), _hash(hash) {}

    int32_t hashCode() const override { return _hash; }
    bool equals(Ptr<Object> const& other) const override {
        Key const* key = dynamic_cast<Key const*>(other.get());
        return key && key->_id == _id;
    }

    int _id;
    int32_t _hash;
};

Ptr<Object> key(int id, int32_t hash) { return Ptr<Object>(new Key(id, hash)); }

Ptr<Object> text(char const* value) { return StringObject::New(CString(value)); }

} // namespace

// Keys are found by equals(), not identity; the first key object stays.
TEST(HashMapTest, PutGetRemove) {
    Ptr<HashMap> map = HashMap::New();
    Ptr<Object> firstKey = text("k");
    Ptr<Object> a = text("a");
    Ptr<Object> b = text("b");
    EXPECT_EQ(nullptr, map->put(firstKey, a).get());
    EXPECT_EQ(a, map->put(text("k"), b));
    EXPECT_EQ(1, map->size());
    EXPECT_EQ(b, map->get(text("k")));
    EXPECT_TRUE(map->containsKey(text("k")));
    EXPECT_FALSE(map->containsKey(text("K")));
    EXPECT_EQ(nullptr, map->get(text("missing")).get());
    EXPECT_EQ(firstKey, map->keys()->next());

    EXPECT_EQ(nullptr, map->remove(text("missing")).get());
    EXPECT_EQ(1, map->size());
    EXPECT_EQ(b, map->remove(text("k")));
    EXPECT_EQ(0, map->size());
    EXPECT_FALSE(map->containsKey(firstKey));
}

// A null value is stored like any other; only containsKey tells it from a
// missing key.
TEST(HashMapTest, NullValues) {
    Ptr<HashMap> map = HashMap::New();
    Ptr<Object> k = key(1, 1);
    EXPECT_EQ(nullptr, map->put(k, nullptr).get());
    EXPECT_TRUE(map->containsKey(k));
    EXPECT_EQ(nullptr, map->get(k).get());
    EXPECT_EQ(nullptr, map->put(k, text("v")).get());
    EXPECT_EQ("v", str(*Ptr<StringObject>(map->get(k))));
}

// Keys of equal hash are told apart by equals().
TEST(HashMapTest, CollidingKeys) {
    Ptr<HashMap> map = HashMap::New();
    for (int id = 0; id < 20; ++id)
        map->put(key(id, 42), text("v"));
    EXPECT_EQ(20, map->size());
    EXPECT_NE(nullptr, map->remove(key(7, 42)).get());
    EXPECT_FALSE(map->containsKey(key(7, 42)));
    EXPECT_TRUE(map->containsKey(key(8, 42)));
    EXPECT_FALSE(map->containsKey(key(8, 43)));
    EXPECT_EQ(19, map->size());
}

// A null key fails an assertion instead of being dereferenced.
TEST(HashMapTest, NullKeyFailsAnAssertion) {
    Ptr<HashMap> map = HashMap::New();
    struct Case {
        char const* name;
        void (*call)(Ptr<HashMap> const& map);
    };
    Case const cases[] = {
        {"put", [](Ptr<HashMap> const& m) { m->put(nullptr, nullptr); }},
        {"get", [](Ptr<HashMap> const& m) { m->get(nullptr); }},
        {"containsKey", [](Ptr<HashMap> const& m) { m->containsKey(nullptr); }},
        {"remove", [](Ptr<HashMap> const& m) { m->remove(nullptr); }},
    };
    for (Case const& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_ASSERT_MSG(c.call(map), "`key' false", "src/util/HashMap.cpp");
        EXPECT_EQ(0, map->size());
    }
}

// Keys and values come out as the objects put in, in iteration order.
TEST(HashMapTest, IteratorsAndLists) {
    Ptr<HashMap> map = HashMap::New();
    Ptr<Object> keys[10];
    Ptr<Object> values[10];
    for (int i = 0; i < 10; ++i) {
        // Hashes 9, 8, ... 0: after the growth at 8 entries the odd hashes
        // follow the even ones.
        keys[i] = key(i, 9 - i);
        values[i] = text("v");
        map->put(keys[i], values[i]);
    }
    int const order[] = {1, 3, 5, 7, 9, 0, 2, 4, 6, 8};
    Ptr<LinkedList> keyList = map->keysToList();
    Ptr<LinkedList> valueList = map->toList();
    Ptr<MapIterator<Ptr<Object>>> it = map->keys();
    Ptr<Iterator<Ptr<Object>>> valuesIt = map->iterator();
    for (int i = 0; i < 10; ++i) {
        SCOPED_TRACE(i);
        EXPECT_EQ(keys[order[i]], keyList->get(i));
        EXPECT_EQ(values[order[i]], valueList->get(i));
        EXPECT_EQ(keys[order[i]], it->next());
        EXPECT_EQ(values[order[i]], it->getValue());
        EXPECT_EQ(values[order[i]], valuesIt->next());
    }
    EXPECT_FALSE(it->hasNext());
    EXPECT_FALSE(valuesIt->hasNext());
}

TEST(HashMapTest, IteratorRemoval) {
    Ptr<HashMap> map = HashMap::New();
    for (int i = 0; i < 30; ++i)
        map->put(key(i, i), text("v"));
    Ptr<MapIterator<Ptr<Object>>> it = map->keys();
    EXPECT_THROW_MSG(it->getValue(), IllegalStateException, "next not invoked prior to getValue");
    while (it->hasNext()) {
        it->next();
        it->remove();
        EXPECT_THROW_MSG(it->getValue(), IllegalStateException, "getValue invoked after remove");
        EXPECT_THROW_MSG(it->remove(), IllegalStateException, "remove invoked twice");
    }
    EXPECT_EQ(0, map->size());
    EXPECT_THROW_MSG(it->next(), NoSuchElementException, "No such element");

    map->put(key(1, 1), text("a"));
    map->put(key(2, 2), text("b"));
    Ptr<Iterator<Ptr<Object>>> values = map->iterator();
    values->next();
    values->remove();
    EXPECT_TRUE(values->hasNext());
    EXPECT_EQ("b", str(*Ptr<StringObject>(values->next())));
    EXPECT_FALSE(map->containsKey(key(1, 1)));
}

// A clone shares the key and value objects but not the table.
// A map no Ptr owns is left to its owner: its iterators never delete it.
TEST(HashMapTest, UncountedMapSurvivesItsIterators) {
    HashMap map;
    Ptr<Object> a = key(1, 1), b = key(2, 2);
    map.put(a, text("x"));
    map.put(b, text("y"));
    {
        Ptr<MapIterator<Ptr<Object>>> keys = map.keys();
        EXPECT_EQ(a, keys->next());
        keys->remove();
        Ptr<Iterator<Ptr<Object>>> values = map.iterator();
        EXPECT_TRUE(values->hasNext());
        values->next();
    }
    EXPECT_EQ(0, map.getRefCount());
    EXPECT_EQ(1, map.size());
    EXPECT_TRUE(map.containsKey(b));
}

TEST(HashMapTest, Clone) {
    Ptr<HashMap> map = HashMap::New();
    Ptr<Object> k = key(1, 1);
    Ptr<Object> v = text("v");
    map->put(k, v);
    map->put(key(2, 2), nullptr);
    Ptr<HashMap> copy = map->clone();
    EXPECT_EQ(2, copy->size());
    EXPECT_EQ(k, copy->keys()->next());
    EXPECT_EQ(v, copy->get(k));
    EXPECT_TRUE(copy->containsKey(key(2, 2)));
    copy->remove(k);
    copy->put(key(3, 3), v);
    EXPECT_EQ(v, map->get(k));
    EXPECT_FALSE(map->containsKey(key(3, 3)));
}
