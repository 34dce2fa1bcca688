// Tests of the chained hash table: growth, bucket order, removal, lifetime.
#include "util/Map.h"

#include <sys/resource.h>

#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <new>
#include <string>
#include <vector>

#include "TestSupport.h"

namespace {

int gLiveItems = 0;

class IntItem : public Item {
public:
    explicit IntItem(int key) : _key(key) { ++gLiveItems; }
    ~IntItem() override { --gLiveItems; }

    int _key;
};

// Hashes each key to itself, so a test chooses the buckets.
class IntMap : public Map<int, IntItem> {
public:
    int32_t hashCode(int const& key) const override { return key; }
    bool keyEqualsItemsKey(int const& key, IntItem const* item) const override { return key == item->_key; }
    IntItem* newItem(int const& key) const override {
        if (_failing && key == _failingKey) throw std::bad_alloc();
        return new IntItem(key);
    }

    bool _failing = false;
    int _failingKey = 0;
};

std::vector<int> keysInOrder(IntMap const& map) {
    std::vector<int> keys;
    for (IntItem* item = map.successor(nullptr); item; item = map.successor(item))
        keys.push_back(item->_key);
    return keys;
}

void insertAll(IntMap& map, std::vector<int> const& keys) {
    for (int key : keys)
        map.findOrCreate(key);
}

std::string describe(std::vector<int> const& keys) {
    std::string text;
    for (int key : keys)
        text += std::to_string(key) + " ";
    return text;
}

} // namespace

// The table doubles when an insertion brings the count to 4 * buckets + 4, and
// never shrinks.
TEST(MapTest, GrowsAtEightTwelveTwentyThirtySixAndNeverShrinks) {
    struct Case {
        int count;
        int buckets;
    };
    Case const cases[] = {{1, 1},  {7, 1},  {8, 2},   {11, 2},  {12, 4}, {19, 4},
                          {20, 8}, {35, 8}, {36, 16}, {67, 16}, {68, 32}};
    IntMap map;
    int inserted = 0;
    for (Case const& c : cases) {
        SCOPED_TRACE(c.count);
        while (inserted < c.count)
            map.findOrCreate(inserted++);
        EXPECT_EQ(c.count, map.size());
        EXPECT_EQ(c.buckets, map.bucketCount());
    }
    for (int key = 0; key < 40; ++key)
        map.removeItem(map.find(key));
    EXPECT_EQ(28, map.size());
    EXPECT_EQ(32, map.bucketCount());
    map.clear();
    EXPECT_EQ(0, map.size());
    EXPECT_EQ(32, map.bucketCount());
    EXPECT_EQ(nullptr, map.successor(nullptr));
}

// Iteration is insertion order up to 7 items; a growth keeps the relative order
// of the items that share a new bucket, negative hashes included.
TEST(MapTest, IterationOrderFollowsBucketsThenInsertion) {
    struct Case {
        char const* name;
        std::vector<int> inserted;
        std::vector<int> expected;
    };
    Case const cases[] = {
        {"seven in one bucket", {7, 2, 5, 0, 3, 6, 1}, {7, 2, 5, 0, 3, 6, 1}},
        {"eighth doubles", {7, 2, 5, 0, 3, 6, 1, 4}, {2, 0, 6, 4, 7, 5, 3, 1}},
        {"twelfth doubles again", {7, 2, 5, 0, 3, 6, 1, 4, 8, 9, 10, 11}, {0, 4, 8, 5, 1, 9, 2, 6, 10, 7, 3, 11}},
        {"negative hashes", {-1, -2, -3, -4, -5, -6, -7, -8}, {-2, -4, -6, -8, -1, -3, -5, -7}},
        {"extreme hashes", {INT_MIN, INT_MAX, 0, -1, 1, 2, 3, 4}, {INT_MIN, 0, 2, 4, INT_MAX, -1, 1, 3}},
    };
    for (Case const& c : cases) {
        SCOPED_TRACE(c.name);
        IntMap map;
        insertAll(map, c.inserted);
        EXPECT_EQ(describe(c.expected), describe(keysInOrder(map)));
        for (int key : c.inserted)
            EXPECT_NE(nullptr, map.find(key)) << key;
    }
}

// Many growths of a large table, with runs of items that share buckets,
// against a model of the rule: each old bucket in ascending order, its items
// head first, appended to the tail of their new bucket. The destructor
// deletes the buckets last to first, each head first.
TEST(MapTest, GrowthsOfALargeTableKeepTheModelsOrder) {
    std::vector<std::vector<int>> model(1);
    auto modelOrder = [&model] {
        std::vector<int> keys;
        for (auto const& bucket : model)
            keys.insert(keys.end(), bucket.begin(), bucket.end());
        return keys;
    };
    std::vector<int> destroyed;
    {
        class RecordingMap : public IntMap {
        public:
            explicit RecordingMap(std::vector<int>* log) : _log(log) {}
            IntItem* newItem(int const& key) const override { return new RecordingItem(key, _log); }

        private:
            class RecordingItem : public IntItem {
            public:
                RecordingItem(int key, std::vector<int>* log) : IntItem(key), _log(log) {}
                ~RecordingItem() override { _log->push_back(_key); }
                std::vector<int>* _log;
            };
            std::vector<int>* _log;
        };
        RecordingMap map(&destroyed);
        unsigned state = 12345;
        for (int i = 0; i < 3000; ++i) {
            state = state * 1103515245u + 12345u;
            // Few distinct low bits, so that buckets hold long runs.
            int const key = static_cast<int>((state >> 8) & 0xFFFF) * 64 - 2000000 + i % 3;
            if (map.find(key)) continue;
            map.findOrCreate(key);
            size_t const mask = model.size() - 1;
            model[static_cast<size_t>(key) & mask].push_back(key);
            int total = 0;
            for (auto const& bucket : model)
                total += static_cast<int>(bucket.size());
            if (total / 4 > static_cast<int>(model.size())) {
                std::vector<std::vector<int>> grown(model.size() * 2);
                for (auto const& bucket : model) {
                    for (int k : bucket)
                        grown[static_cast<size_t>(k) & (grown.size() - 1)].push_back(k);
                }
                model.swap(grown);
                ASSERT_EQ(static_cast<int>(model.size()), map.bucketCount());
                ASSERT_EQ(describe(modelOrder()), describe(keysInOrder(map))) << "after growing to " << model.size();
            }
        }
        EXPECT_GE(map.bucketCount(), 256);
        EXPECT_EQ(describe(modelOrder()), describe(keysInOrder(map)));
    }
    std::vector<int> expected;
    for (size_t i = model.size(); i-- > 0;)
        expected.insert(expected.end(), model[i].begin(), model[i].end());
    EXPECT_EQ(describe(expected), describe(destroyed));
}

// findOrCreate reports whether it added, and finding adds nothing.
TEST(MapTest, FindOrCreateAddsOnlyMissingKeys) {
    IntMap map;
    IntItem* first = map.findOrCreate(5);
    EXPECT_TRUE(map.wasCreated());
    EXPECT_EQ(first, map.findOrCreate(5));
    EXPECT_FALSE(map.wasCreated());
    EXPECT_EQ(1, map.size());
    EXPECT_EQ(nullptr, map.find(6));
}

// An item that cannot be made leaves the table as it was.
TEST(MapTest, FailedItemAllocationLeavesTableUnchanged) {
    IntMap map;
    insertAll(map, {1, 2, 3, 4, 5, 6, 7});
    map._failing = true;
    map._failingKey = 8;
    EXPECT_THROW(map.findOrCreate(8), std::bad_alloc);
    EXPECT_EQ(7, map.size());
    EXPECT_EQ(1, map.bucketCount());
    EXPECT_EQ(nullptr, map.find(8));
    EXPECT_EQ(describe({1, 2, 3, 4, 5, 6, 7}), describe(keysInOrder(map)));
}

// Doubling stops at 2^30 buckets instead of overflowing.
TEST(MapTest, GrownBucketCountStopsAtTheCap) {
    struct Case {
        int32_t from;
        int32_t to;
    };
    Case const cases[] = {{1, 2}, {8, 16}, {1 << 29, 1 << 30}, {1 << 30, 1 << 30}};
    for (Case const& c : cases) {
        SCOPED_TRACE(c.from);
        EXPECT_EQ(c.to, IntMap::grownBucketCount(c.from));
    }
}

// Bulk removal asks about every item exactly once, whichever items it deletes.
TEST(MapTest, RemoveItemsIfExaminesEachItemOnce) {
    struct Case {
        char const* name;
        bool (*doomed)(int key);
    };
    Case const cases[] = {
        {"none", [](int) { return false; }},
        {"all", [](int) { return true; }},
        {"multiples of three", [](int key) { return key % 3 == 0; }},
        {"a run at the start", [](int key) { return key < 20; }},
        {"one bucket's worth", [](int key) { return key % 16 == 5; }},
    };
    for (Case const& c : cases) {
        SCOPED_TRACE(c.name);
        IntMap map;
        for (int key = 0; key < 40; ++key)
            map.findOrCreate(key);
        std::vector<int> const before = keysInOrder(map);
        std::vector<int> expected;
        for (int key : before) {
            if (!c.doomed(key)) expected.push_back(key);
        }
        std::vector<int> examined;
        map.removeItemsIf([&](IntItem const* item) {
            examined.push_back(item->_key);
            return c.doomed(item->_key);
        });
        EXPECT_EQ(describe(before), describe(examined));
        EXPECT_EQ(describe(expected), describe(keysInOrder(map)));
        EXPECT_EQ(static_cast<int>(expected.size()), map.size());
    }
}

// Removal, clear and destruction delete every item exactly once.
TEST(MapTest, DeletesItemsOnRemovalClearAndDestruction) {
    gLiveItems = 0;
    {
        IntMap map;
        for (int key = 0; key < 10; ++key)
            map.findOrCreate(key);
        EXPECT_EQ(10, gLiveItems);
        map.removeItem(map.find(3));
        EXPECT_EQ(9, gLiveItems);
        map.clear();
        EXPECT_EQ(0, gLiveItems);
        for (int key = 0; key < 50; ++key)
            map.findOrCreate(key);
        EXPECT_EQ(50, gLiveItems);
    }
    EXPECT_EQ(0, gLiveItems);
    {
        IntMap small;
        small.findOrCreate(1);
    }
    EXPECT_EQ(0, gLiveItems);
}

namespace {

#if defined(__SANITIZE_ADDRESS__)
bool const UnderAddressSanitizer = true;
#else
bool const UnderAddressSanitizer = false;
#endif

long long virtualMemorySize() {
    FILE* status = fopen("/proc/self/status", "r");
    if (!status) return -1;
    char line[256];
    long long kiB = -1;
    while (fgets(line, sizeof line, status)) {
        if (strncmp(line, "VmSize:", 7) == 0) kiB = atoll(line + 7);
    }
    fclose(status);
    return kiB * 1024;
}

// The checks of a growth that fails for want of address space; a failed
// check is reported on standard error and in the result.
int checkSwallowedGrowthFailure() {
    ChildChecks check;
    int32_t const buckets = 1 << 16;
    IntMap map;
    for (int key = 0; key < 4 * buckets + 3; ++key)
        map.findOrCreate(key);
    check(map.bucketCount() == buckets, "bucket count before");

    rlimit saved;
    if (getrlimit(RLIMIT_AS, &saved) != 0) return 2;
    long long const used = virtualMemorySize();
    if (used <= 0) return 2;
    // Room for one more item, not for the 4 MiB of the doubled array.
    rlimit tight = saved;
    tight.rlim_cur = static_cast<rlim_t>(used + (1 << 20));
    if (setrlimit(RLIMIT_AS, &tight) != 0) return 2;
    int const last = 4 * buckets + 3;
    bool threw = false;
    try {
        map.findOrCreate(last);
    } catch (std::bad_alloc const&) {
        threw = true;
    }
    if (setrlimit(RLIMIT_AS, &saved) != 0) return 2;

    check(!threw, "insertion stands");
    check(map.bucketCount() == buckets, "table keeps its buckets");
    check(map.size() == 4 * buckets + 4, "count");
    check(map.find(last) != nullptr, "item found");

    map.findOrCreate(last + 1);
    check(map.bucketCount() == 2 * buckets, "a later insertion grows");
    int found = 0;
    for (int key = 0; key <= last + 1; ++key)
        found += map.find(key) != nullptr;
    check(found == 4 * buckets + 5, "every item found after growth");
    return check.failed();
}

} // namespace

// When the larger bucket array cannot be had, the insertion stands, the table
// keeps its buckets, and a later insertion grows it. Whether the array fits
// depends on the free memory the process already holds, so the checks run in
// a freshly started child.
TEST(MapDeathTest, BucketArrayAllocationFailureIsSwallowed) {
    if (UnderAddressSanitizer)
        GTEST_SKIP() << "the address sanitizer reserves more address space than any limit allows";
    std::string const style = GTEST_FLAG_GET(death_test_style);
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    EXPECT_EXIT(exit(checkSwallowedGrowthFailure()), testing::ExitedWithCode(0), "");
    GTEST_FLAG_SET(death_test_style, style);
}
