// Benchmarks of StringMap put and get beside std::unordered_map.
#include <algorithm>
#include <random>
#include <string>
#include <unordered_map>
#include <vector>

#include <benchmark/benchmark.h>

#include "lang/Object.h"
#include "lang/String.h"
#include "util/StringMap.h"

namespace {

// The keys in both string types: with `random` 0 "key0", "key1", ...
// (which fall on few distinct values of the string hash, so chains are long);
// with 1, texts of 12 random letters and digits from a fixed seed.
struct Keys {
    Keys(int count, int random) {
        std::mt19937 generator(42);
        char const alphabet[] = "abcdefghijklmnopqrstuvwxyz0123456789";
        for (int i = 0; i < count; ++i) {
            std::string key;
            if (random) {
                for (int k = 0; k < 12; ++k) key += alphabet[generator() % (sizeof alphabet - 1)];
            } else {
                key = "key" + std::to_string(i);
            }
            _std.push_back(key);
        }
        // Views of the same bytes, so both maps read their keys from one place.
        for (std::string const& key : _std) _ours.emplace_back(key.data(), static_cast<int>(key.size()));
        // Lookups go in an order unrelated to the order of insertion.
        for (int i = 0; i < count; ++i) _lookupOrder.push_back(i);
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
    for (StringDsc const& key : keys._ours) map->put(key, theValue());
    return map;
}

std::unordered_map<std::string, Ptr<Object>> fillUnorderedMap(Keys const& keys) {
    std::unordered_map<std::string, Ptr<Object>> map;
    for (std::string const& key : keys._std) map[key] = theValue();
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
        for (int i : keys._lookupOrder) found += map->get(keys._ours[static_cast<size_t>(i)]) == theValue();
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

} // namespace

BENCHMARK(BM_MapPut_By_StringMap)->Args({1000, 0})->Args({100000, 0})->Args({100000, 1});
BENCHMARK(BM_MapPut_By_UnorderedMap)->Args({1000, 0})->Args({100000, 0})->Args({100000, 1});
BENCHMARK(BM_MapGet_By_StringMap)->Args({1000, 0})->Args({100000, 0})->Args({100000, 1});
BENCHMARK(BM_MapGet_By_UnorderedMap)->Args({1000, 0})->Args({100000, 0})->Args({100000, 1});
