// Benchmarks of RBTree beside std::multiset and LinkedList::sort beside std::stable_sort.
#include <algorithm>
#include <random>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include <benchmark/benchmark.h>

#include "lang/StringObject.h"
#include "util/Comparator.h"
#include "util/LinkedList.h"
#include "util/RBTree.h"

namespace {

struct BenchKey : Item {
    explicit BenchKey(int k) : key(k) {}
    int key;
};

// 0..n-1 in a fixed shuffled order.
std::vector<int> shuffledKeys(int n) {
    std::vector<int> keys(static_cast<size_t>(n));
    for (int i = 0; i < n; ++i)
        keys[static_cast<size_t>(i)] = i;
    std::shuffle(keys.begin(), keys.end(), std::mt19937(42));
    return keys;
}

// The items of one tree, made before any timing: linking allocates nothing.
std::vector<BenchKey> makeItems(std::vector<int> const& keys) {
    std::vector<BenchKey> items;
    items.reserve(keys.size());
    for (int k : keys)
        items.emplace_back(k);
    return items;
}

// A tree of BenchKeys. By default it forgets its items, which live in a
// vector; with `owning` it deletes them, as a container frees its nodes.
class KeyTree : public RBTree {
public:
    explicit KeyTree(bool owning = false) { setDeleteItems(owning); }

    void insert(BenchKey* item) {
        SearchIterator it = searchIterator();
        while (!it.atEnd()) {
            if (item->key < static_cast<BenchKey*>(it.current())->key)
                it.goLeft();
            else
                it.goRight();
        }
        link(item, it);
    }

    // Descends through the tree's SearchIterator as std::multiset::find does:
    // to the first item not below `key` (the lower bound, all the way down),
    // then tests it.
    BenchKey* find(int key) const {
        SearchIterator it = searchIterator();
        Item* bound = _nil;
        while (!it.atEnd()) {
            Item* x = it.current();
            if (static_cast<BenchKey*>(x)->key < key) {
                it.goRight();
            } else {
                bound = x;
                it.goLeft();
            }
        }
        return bound != _nil && static_cast<BenchKey*>(bound)->key == key ? static_cast<BenchKey*>(bound) : nullptr;
    }

    // Whether the walk in order gives 0..n-1.
    bool holdsRange(int n) const {
        int expected = 0;
        for (Item* x = minimum(_root); x != _nil; x = successor(x)) {
            if (static_cast<BenchKey*>(x)->key != expected++) return false;
        }
        return expected == n && size() == n;
    }
};

bool multisetHoldsRange(std::multiset<int> const& set, int n) {
    int expected = 0;
    for (int k : set) {
        if (k != expected++) return false;
    }
    return expected == n;
}

void BM_TreeInsert_By_RBTree(benchmark::State& state) {
    int const n = static_cast<int>(state.range(0));
    std::vector<BenchKey> items = makeItems(shuffledKeys(n));
    {
        KeyTree check;
        for (BenchKey& item : items)
            check.insert(&item);
        if (!check.holdsRange(n)) state.SkipWithError("tree out of order");
    }
    std::vector<int> const keys = shuffledKeys(n);
    // Each item is allocated, linked, and freed with the tree, as the
    // multiset allocates and frees its nodes.
    for (auto _ : state) {
        KeyTree tree(true);
        for (int k : keys)
            tree.insert(new BenchKey(k));
        benchmark::DoNotOptimize(tree.getRoot());
        if (tree.size() != n) state.SkipWithError("wrong size");
    }
    state.SetItemsProcessed(state.iterations() * n);
}

void BM_TreeInsert_By_Multiset(benchmark::State& state) {
    int const n = static_cast<int>(state.range(0));
    std::vector<int> const keys = shuffledKeys(n);
    {
        std::multiset<int> check(keys.begin(), keys.end());
        if (!multisetHoldsRange(check, n)) state.SkipWithError("multiset out of order");
    }
    for (auto _ : state) {
        std::multiset<int> set;
        for (int k : keys)
            set.insert(k);
        benchmark::DoNotOptimize(&set);
        if (static_cast<int>(set.size()) != n) state.SkipWithError("wrong size");
    }
    state.SetItemsProcessed(state.iterations() * n);
}

void BM_TreeFind_By_RBTree(benchmark::State& state) {
    int const n = static_cast<int>(state.range(0));
    std::vector<int> const keys = shuffledKeys(n);
    std::vector<BenchKey> items = makeItems(keys);
    KeyTree tree;
    for (BenchKey& item : items)
        tree.insert(&item);
    for (int k : keys) {
        BenchKey* found = tree.find(k);
        if (!found || found->key != k) {
            state.SkipWithError("key not found");
            break;
        }
    }
    for (auto _ : state) {
        for (int k : keys)
            benchmark::DoNotOptimize(tree.find(k));
    }
    state.SetItemsProcessed(state.iterations() * n);
}

void BM_TreeFind_By_Multiset(benchmark::State& state) {
    int const n = static_cast<int>(state.range(0));
    std::vector<int> const keys = shuffledKeys(n);
    std::multiset<int> const set(keys.begin(), keys.end());
    for (int k : keys) {
        if (set.find(k) == set.end()) {
            state.SkipWithError("key not found");
            break;
        }
    }
    for (auto _ : state) {
        for (int k : keys)
            benchmark::DoNotOptimize(set.find(k));
    }
    state.SetItemsProcessed(state.iterations() * n);
}

// Removal of known elements in an order unrelated to the insertion: the tree
// unlinks and deletes items, the multiset erases (and frees) through
// iterators kept from insertion. Filling is not timed.
void BM_TreeRemove_By_RBTree(benchmark::State& state) {
    int const n = static_cast<int>(state.range(0));
    std::vector<int> const keys = shuffledKeys(n);
    std::vector<size_t> order(keys.size());
    for (size_t i = 0; i < order.size(); ++i)
        order[i] = i;
    std::shuffle(order.begin(), order.end(), std::mt19937(7));
    std::vector<BenchKey*> items(keys.size());
    {
        KeyTree check(true);
        for (size_t i = 0; i < keys.size(); ++i)
            check.insert(items[i] = new BenchKey(keys[i]));
        for (int i = 0; i < n / 2; ++i) {
            BenchKey* item = items[order[static_cast<size_t>(i)]];
            check.unlink(item);
            delete item;
        }
        if (check.size() != n - n / 2 || !check.isItemInTree(items[order.back()])) state.SkipWithError("unlink failed");
    }
    for (auto _ : state) {
        state.PauseTiming();
        KeyTree tree(true);
        for (size_t i = 0; i < keys.size(); ++i)
            tree.insert(items[i] = new BenchKey(keys[i]));
        state.ResumeTiming();
        for (size_t i : order) {
            tree.unlink(items[i]);
            delete items[i];
        }
        benchmark::DoNotOptimize(tree.getRoot());
        if (tree.size() != 0) state.SkipWithError("items left");
    }
    state.SetItemsProcessed(state.iterations() * n);
}

void BM_TreeRemove_By_Multiset(benchmark::State& state) {
    int const n = static_cast<int>(state.range(0));
    std::vector<int> const keys = shuffledKeys(n);
    std::vector<size_t> order(keys.size());
    for (size_t i = 0; i < order.size(); ++i)
        order[i] = i;
    std::shuffle(order.begin(), order.end(), std::mt19937(7));
    std::vector<std::multiset<int>::iterator> positions(keys.size());
    {
        std::multiset<int> check;
        for (size_t i = 0; i < keys.size(); ++i)
            positions[i] = check.insert(keys[i]);
        for (int i = 0; i < n / 2; ++i)
            check.erase(positions[order[static_cast<size_t>(i)]]);
        if (static_cast<int>(check.size()) != n - n / 2) state.SkipWithError("erase failed");
    }
    for (auto _ : state) {
        state.PauseTiming();
        std::multiset<int> set;
        for (size_t i = 0; i < keys.size(); ++i)
            positions[i] = set.insert(keys[i]);
        state.ResumeTiming();
        for (size_t i : order)
            set.erase(positions[i]);
        benchmark::DoNotOptimize(set.size());
        if (!set.empty()) state.SkipWithError("elements left");
    }
    state.SetItemsProcessed(state.iterations() * n);
}

// Random lower-case words of 4 to 15 letters, fixed seed, many repeated prefixes.
std::vector<std::string> words(int n) {
    std::mt19937 random(11);
    std::vector<std::string> out;
    for (int i = 0; i < n; ++i) {
        std::string w;
        size_t length = 4 + random() % 12;
        for (size_t j = 0; j < length; ++j)
            w += static_cast<char>('a' + random() % 6);
        out.push_back(w);
    }
    return out;
}

Ptr<LinkedList> listOf(std::vector<std::string> const& texts) {
    Ptr<LinkedList> list(new LinkedList());
    for (std::string const& t : texts)
        list->addLast(StringObject::New(t.c_str()));
    return list;
}

void BM_StableSort_By_LinkedList(benchmark::State& state) {
    int const n = static_cast<int>(state.range(0));
    std::vector<std::string> texts = words(n);
    Ptr<LinkedList> const original = listOf(texts);
    Ptr<Comparator const> cmp(new StringObject::Comparator());
    {
        Ptr<LinkedList> check = original->clone();
        check->sort(cmp);
        std::stable_sort(texts.begin(), texts.end());
        Ptr<ListIterator> it = check->iterator();
        for (std::string const& t : texts) {
            Ptr<StringObject> s(it->next());
            if (std::string(s->pointer, static_cast<size_t>(s->length)) != t) {
                state.SkipWithError("sort order differs from std::stable_sort");
                break;
            }
        }
    }
    for (auto _ : state) {
        state.PauseTiming();
        Ptr<LinkedList> list = original->clone();
        state.ResumeTiming();
        list->sort(cmp);
        benchmark::DoNotOptimize(list.get());
        state.PauseTiming();
        list = nullptr;
        state.ResumeTiming();
    }
    state.SetItemsProcessed(state.iterations() * n);
}

void BM_StableSort_By_StdStableSort(benchmark::State& state) {
    int const n = static_cast<int>(state.range(0));
    std::vector<std::string> const original = words(n);
    {
        std::vector<std::string> check = original;
        std::stable_sort(check.begin(), check.end());
        if (!std::is_sorted(check.begin(), check.end())) state.SkipWithError("not sorted");
    }
    for (auto _ : state) {
        state.PauseTiming();
        std::vector<std::string> texts = original;
        state.ResumeTiming();
        std::stable_sort(texts.begin(), texts.end());
        benchmark::DoNotOptimize(texts.data());
        state.PauseTiming();
        texts = std::vector<std::string>();
        state.ResumeTiming();
    }
    state.SetItemsProcessed(state.iterations() * n);
}

// The same sort as a plain red-black tree without this library: the texts
// inserted in order into a std::multiset of views (an equal text goes after
// those in the tree, as in the list's sort), then read out in order. Not a
// pair of its own: the figure the list's tree is measured against.
void BM_StableSort_By_Multiset(benchmark::State& state) {
    int const n = static_cast<int>(state.range(0));
    std::vector<std::string> const texts = words(n);
    auto sortByTree = [&texts]() {
        std::multiset<std::string_view> tree;
        for (std::string const& t : texts)
            tree.insert(t);
        return std::vector<std::string_view>(tree.begin(), tree.end());
    };
    {
        std::vector<std::string> check = texts;
        std::stable_sort(check.begin(), check.end());
        std::vector<std::string_view> const sorted = sortByTree();
        if (!std::equal(check.begin(), check.end(), sorted.begin(), sorted.end())) state.SkipWithError("wrong order");
    }
    for (auto _ : state) {
        std::vector<std::string_view> sorted = sortByTree();
        benchmark::DoNotOptimize(sorted.data());
    }
    state.SetItemsProcessed(state.iterations() * n);
}

} // namespace

BENCHMARK(BM_TreeInsert_By_RBTree)->Arg(100000)->Arg(1000000)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_TreeInsert_By_Multiset)->Arg(100000)->Arg(1000000)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_TreeFind_By_RBTree)->Arg(100000)->Arg(1000000)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_TreeFind_By_Multiset)->Arg(100000)->Arg(1000000)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_TreeRemove_By_RBTree)->Arg(100000)->Arg(1000000)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_TreeRemove_By_Multiset)->Arg(100000)->Arg(1000000)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_StableSort_By_LinkedList)->Arg(1000)->Arg(100000)->Arg(1000000)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_StableSort_By_StdStableSort)->Arg(1000)->Arg(100000)->Arg(1000000)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_StableSort_By_Multiset)->Arg(1000)->Arg(100000)->Arg(1000000)->Unit(benchmark::kMillisecond);
