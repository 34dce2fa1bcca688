// Tests of StringKeyIndex: its case-folded hash, and lookups through it in
// the string maps and sets beside a plain model.
#include "util/StringKeyIndex.h"

#include <cctype>
#include <map>
#include <random>
#include <string>

#include "TestSupport.h"
#include "lang/StringObject.h"
#include "util/StringMap.h"
#include "util/StringSet.h"

namespace {

// An item type for the hash alone.
struct KeyItem {
    StringDsc const& key() const { return _key; }
    StringDsc _key;
};

uint64_t indexHash(std::string const& s) {
    return StringKeyIndex<KeyItem>::hash(StringDsc(s.data(), static_cast<int>(s.size())));
}

std::string lowered(std::string s) {
    for (char& c : s)
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    return s;
}

} // namespace

// Keys equal but for the case of their letters hash alike at every length
// (each length takes its own path through the hash); others differ.
TEST(StringKeyIndexTest, HashFoldsCaseAtEveryLength) {
    std::string const mixed = "AbCdEfGhIjKlMnOpQrStUvWxYz@[`{";
    for (std::size_t length = 0; length <= mixed.size(); ++length) {
        SCOPED_TRACE(length);
        std::string const key = mixed.substr(0, length);
        EXPECT_EQ(indexHash(lowered(key)), indexHash(key));
        if (length > 0) {
            std::string other = key;
            other[length - 1] = static_cast<char>(other[length - 1] ^ 0x01);
            EXPECT_NE(indexHash(key), indexHash(other));
            other = key;
            other[0] = static_cast<char>(other[0] ^ 0x40);
            EXPECT_NE(indexHash(key), indexHash(other));
        }
    }
    EXPECT_NE(indexHash("@"), indexHash("`"));
    EXPECT_NE(indexHash(std::string("a\0", 2)), indexHash("a"));
}

// Random puts, gets and removals of keys that share the table's hash in long
// runs, in both case rules, agree with a model; so does a walk of the
// iterator removing every third entry, and clear().
TEST(StringKeyIndexTest, MapLookupsAgreeWithModel) {
    for (int flags : {0, 1}) {
        SCOPED_TRACE(flags);
        Ptr<StringMap> map(new StringMap(flags));
        std::map<std::string, int> model;
        auto modelKey = [flags](std::string const& key) { return flags ? key : lowered(key); };
        std::mt19937 random(7);
        // Besides "keyN", texts of every length up to 12 with NUL, high bytes,
        // letters of both cases and the bytes beside them ('@' and '`').
        std::vector<std::string> pool;
        char const alphabet[] = {'a', 'A', 'z', 'Z', '@', '`', '\0', '\xC1', '\xE1'};
        for (int i = 0; i < 400; ++i) {
            std::string text(static_cast<size_t>(random() % 13), 'a');
            for (char& c : text)
                c = alphabet[random() % sizeof alphabet];
            pool.push_back(text);
        }
        for (int step = 0; step < 40000; ++step) {
            std::string key = random() % 2 ? "key" + std::to_string(random() % 3000) : pool[random() % pool.size()];
            if (!key.empty() && random() % 3 == 0) {
                char& c = key[random() % key.size()];
                if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
            }
            if (!key.empty() && random() % 4 == 0) key[random() % key.size()] = 'K';
            if (random() % 50 == 0) key.clear();
            StringDsc const view(key.data(), static_cast<int>(key.size()));
            auto const action = random() % 10;
            if (action < 5) {
                map->put(view, StringObject::New(std::to_string(step).c_str()));
                model[modelKey(key)] = step;
            } else if (action < 8) {
                Ptr<Object> got = map->get(view);
                auto it = model.find(modelKey(key));
                ASSERT_EQ(it != model.end(), static_cast<bool>(got)) << key;
                if (got) {
                    EXPECT_EQ(std::to_string(it->second), str(*Ptr<StringObject>(got))) << key;
                }
            } else {
                bool const present = model.erase(modelKey(key)) > 0;
                ASSERT_EQ(present, static_cast<bool>(map->remove(view))) << key;
            }
            ASSERT_EQ(static_cast<int>(model.size()), map->size());
        }
        int index = 0;
        for (Ptr<MapIterator<String>> it = map->keys(); it->hasNext(); ++index) {
            String const key = it->next();
            if (index % 3 == 0) {
                it->remove();
                model.erase(modelKey(str(key)));
            }
        }
        for (auto const& entry : model)
            EXPECT_TRUE(map->containsKey(StringDsc(entry.first.data(), static_cast<int>(entry.first.size()))))
                << entry.first;
        EXPECT_EQ(static_cast<int>(model.size()), map->size());
        map->clear();
        EXPECT_FALSE(map->containsKey("key1"));
        map->put("key1", nullptr);
        EXPECT_TRUE(map->containsKey("KEY1") != (flags == 1));
    }
}

// The set finds its elements through the same index, also after the bulk
// removals that walk the table.
TEST(StringKeyIndexTest, SetLookupsAfterBulkRemoval) {
    Ptr<StringSet> set(new StringSet(0));
    Ptr<StringSet> odd(new StringSet(0));
    for (int i = 0; i < 2000; ++i) {
        std::string const key = "Key" + std::to_string(i);
        set->add(key.c_str());
        if (i % 2) odd->add(lowered(key).c_str());
    }
    set->removeAll(odd);
    EXPECT_EQ(1000, set->size());
    for (int i = 0; i < 2000; ++i) {
        std::string const key = "KEY" + std::to_string(i);
        EXPECT_EQ(i % 2 == 0, set->contains(key.c_str())) << key;
        EXPECT_EQ(i % 2 == 1, set->add(key.c_str())) << key;
    }
    EXPECT_EQ(2000, set->size());
}
