// Benchmarks of StringMap put and get beside std::unordered_map.
#include <algorithm>
#include <malloc.h>
#include <random>
#include <string>
#include <unordered_map>
#include <vector>

#include <benchmark/benchmark.h>

#include "lang/Object.h"
#include "lang/String.h"
#include "util/StringMap.h"

namespace {

// The keys in both string types, by `form`: 0 "key0", "key1", ... (which
// fall on few distinct values of the string hash, so chains are long); 1
// texts of 12 random letters and digits; 2 mail addresses of 20 to 40 bytes
// ("k.mueller17@mail.example.org"). Fixed seed.
struct Keys {
    Keys(int count, int form) {
        std::mt19937 generator(42);
        char const alphabet[] = "abcdefghijklmnopqrstuvwxyz0123456789";
        char const* const domains[] = {"example.com", "mail.example.org", "post.tarvello.net", "lists.example.de"};
        auto letters = [&](std::size_t n) {
            std::string text;
            for (std::size_t k = 0; k < n; ++k)
                text += alphabet[generator() % 26];
            return text;
        };
        for (int i = 0; i < count; ++i) {
            std::string key;
            if (form == 1) {
                for (int k = 0; k < 12; ++k)
                    key += alphabet[generator() % (sizeof alphabet - 1)];
            } else if (form == 2) {
                key = letters(1) + "." + letters(4 + generator() % 6) + std::to_string(i) + "@" +
                      domains[generator() % 4];
                while (key.size() < 20)
                    key.insert(2, "x");
                if (key.size() > 40) key.resize(40);
            } else {
                key = "key" + std::to_string(i);
            }
            _std.push_back(key);
        }
        // Views of the same bytes, so both maps read their keys from one place.
        for (std::string const& key : _std)
            _ours.emplace_back(key.data(), static_cast<int>(key.size()));
        // Lookups go in an order unrelated to the order of insertion.
        for (int i = 0; i < count; ++i)
            _lookupOrder.push_back(i);
        std::shuffle(_lookupOrder.begin(), _lookupOrder.end(), generator);
    }

    std::vector<std::string> _std;
    std::vector<StringDsc> _ours;
    std::vector<int> _lookupOrder;
};

// The value every key maps to: the same shared object in both maps.
Ptr<Object> const& theValue() {
    static Ptr<Object> const value(new Object());
    return value;
}

// The system's own mode: flags 0, keys compared ignoring case.
Ptr<StringMap> fillStringMap(Keys const& keys) {
    Ptr<StringMap> map(new StringMap(0));
    for (StringDsc const& key : keys._ours)
        map->put(key, theValue());
    return map;
}

std::unordered_map<std::string, Ptr<Object>> fillUnorderedMap(Keys const& keys) {
    std::unordered_map<std::string, Ptr<Object>> map;
    for (std::string const& key : keys._std)
        map[key] = theValue();
    return map;
}

void BM_MapPut_By_StringMap(benchmark::State& state) {
    Keys const keys(static_cast<int>(state.range(0)), static_cast<int>(state.range(1)));
    if (fillStringMap(keys)->size() != state.range(0)) state.SkipWithError("wrong size");
    for (auto _ : state) {
        Ptr<StringMap> map = fillStringMap(keys);
        benchmark::DoNotOptimize(map.get());
    }
    state.SetItemsProcessed(state.iterations() * state.range(0));
}

void BM_MapPut_By_UnorderedMap(benchmark::State& state) {
    Keys const keys(static_cast<int>(state.range(0)), static_cast<int>(state.range(1)));
    if (static_cast<long>(fillUnorderedMap(keys).size()) != state.range(0)) state.SkipWithError("wrong size");
    for (auto _ : state) {
        auto map = fillUnorderedMap(keys);
        benchmark::DoNotOptimize(map.size());
    }
    state.SetItemsProcessed(state.iterations() * state.range(0));
}

void BM_MapGet_By_StringMap(benchmark::State& state) {
    Keys const keys(static_cast<int>(state.range(0)), static_cast<int>(state.range(1)));
    Ptr<StringMap> const map = fillStringMap(keys);
    for (StringDsc const& key : keys._ours) {
        if (map->get(key) != theValue()) {
            state.SkipWithError("missing key");
            break;
        }
    }
    for (auto _ : state) {
        long found = 0;
        for (int i : keys._lookupOrder)
            found += map->get(keys._ours[static_cast<size_t>(i)]) == theValue();
        benchmark::DoNotOptimize(found);
    }
    state.SetItemsProcessed(state.iterations() * state.range(0));
}

void BM_MapGet_By_UnorderedMap(benchmark::State& state) {
    Keys const keys(static_cast<int>(state.range(0)), static_cast<int>(state.range(1)));
    auto const map = fillUnorderedMap(keys);
    for (std::string const& key : keys._std) {
        auto it = map.find(key);
        if (it == map.end() || it->second != theValue()) {
            state.SkipWithError("missing key");
            break;
        }
    }
    for (auto _ : state) {
        long found = 0;
        for (int i : keys._lookupOrder) {
            auto it = map.find(keys._std[static_cast<size_t>(i)]);
            found += it != map.end() && it->second == theValue();
        }
        benchmark::DoNotOptimize(found);
    }
    state.SetItemsProcessed(state.iterations() * state.range(0));
}

// Bytes the C library hands out, headers of the heap included.
std::size_t bytesInUse() { return mallinfo2().uordblks; }

// The memory one map of the keys holds, per item, as the C library counts it
// (the standard map's nodes come through the same replaced operator new).
void BM_MapMemory_By_StringMap(benchmark::State& state) {
    Keys const keys(static_cast<int>(state.range(0)), static_cast<int>(state.range(1)));
    double perItem = 0;
    for (auto _ : state) {
        std::size_t const before = bytesInUse();
        Ptr<StringMap> map = fillStringMap(keys);
        perItem = static_cast<double>(bytesInUse() - before) / static_cast<double>(keys._ours.size());
        if (map->size() != state.range(0)) state.SkipWithError("wrong size");
    }
    state.counters["bytes_per_item"] = perItem;
}

void BM_MapMemory_By_UnorderedMap(benchmark::State& state) {
    Keys const keys(static_cast<int>(state.range(0)), static_cast<int>(state.range(1)));
    double perItem = 0;
    for (auto _ : state) {
        std::size_t const before = bytesInUse();
        auto map = fillUnorderedMap(keys);
        perItem = static_cast<double>(bytesInUse() - before) / static_cast<double>(keys._std.size());
        if (static_cast<long>(map.size()) != state.range(0)) state.SkipWithError("wrong size");
    }
    state.counters["bytes_per_item"] = perItem;
}

} // namespace

// Arguments: number of keys, key form.
void mapSizes(benchmark::internal::Benchmark* b) {
    b->Args({20, 2})->Args({1000, 0})->Args({1000, 2})->Args({100000, 0})->Args({100000, 1})->Args({100000, 2});
}

BENCHMARK(BM_MapPut_By_StringMap)->Apply(mapSizes);
BENCHMARK(BM_MapPut_By_UnorderedMap)->Apply(mapSizes);
BENCHMARK(BM_MapGet_By_StringMap)->Apply(mapSizes);
BENCHMARK(BM_MapGet_By_UnorderedMap)->Apply(mapSizes);
BENCHMARK(BM_MapMemory_By_StringMap)->Args({100000, 0})->Args({100000, 2})->Iterations(3);
BENCHMARK(BM_MapMemory_By_UnorderedMap)->Args({100000, 0})->Args({100000, 2})->Iterations(3);
