// Benchmarks of StringMap put and get beside std::unordered_map.
#include <string>
#include <unordered_map>
#include <vector>

#include <benchmark/benchmark.h>

#include "lang/Object.h"
#include "lang/String.h"
#include "util/StringMap.h"

namespace {

// "key0", "key1", ... in both string types.
struct Keys {
    explicit Keys(int count) {
        for (int i = 0; i < count; ++i) {
            std::string key = "key" + std::to_string(i);
            _std.push_back(key);
            _ours.emplace_back(CString(_std.back().c_str()));
        }
    }

    std::vector<std::string> _std;
    std::vector<String> _ours;
};

// The value every key maps to: the same shared object in both maps.
Ptr<Object> const& theValue() {
    static Ptr<Object> const value(new Object());
    return value;
}

// The system's own mode: flags 0, keys compared ignoring case.
Ptr<StringMap> fillStringMap(Keys const& keys) {
    Ptr<StringMap> map(new StringMap(0));
    for (String const& key : keys._ours) map->put(key, theValue());
    return map;
}

std::unordered_map<std::string, Ptr<Object>> fillUnorderedMap(Keys const& keys) {
    std::unordered_map<std::string, Ptr<Object>> map;
    for (std::string const& key : keys._std) map[key] = theValue();
    return map;
}

void BM_MapPut_By_StringMap(benchmark::State& state) {
    Keys const keys(static_cast<int>(state.range(0)));
    if (fillStringMap(keys)->size() != state.range(0)) state.SkipWithError("wrong size");
    for (auto _ : state) {
        Ptr<StringMap> map = fillStringMap(keys);
        benchmark::DoNotOptimize(map.get());
    }
    state.SetItemsProcessed(state.iterations() * state.range(0));
}

void BM_MapPut_By_UnorderedMap(benchmark::State& state) {
    Keys const keys(static_cast<int>(state.range(0)));
    if (static_cast<long>(fillUnorderedMap(keys).size()) != state.range(0)) state.SkipWithError("wrong size");
    for (auto _ : state) {
        auto map = fillUnorderedMap(keys);
        benchmark::DoNotOptimize(map.size());
    }
    state.SetItemsProcessed(state.iterations() * state.range(0));
}

void BM_MapGet_By_StringMap(benchmark::State& state) {
    Keys const keys(static_cast<int>(state.range(0)));
    Ptr<StringMap> const map = fillStringMap(keys);
    for (String const& key : keys._ours) {
        if (map->get(key) != theValue()) {
            state.SkipWithError("missing key");
            break;
        }
    }
    for (auto _ : state) {
        long found = 0;
        for (String const& key : keys._ours) found += map->get(key) == theValue();
        benchmark::DoNotOptimize(found);
    }
    state.SetItemsProcessed(state.iterations() * state.range(0));
}

void BM_MapGet_By_UnorderedMap(benchmark::State& state) {
    Keys const keys(static_cast<int>(state.range(0)));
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
        for (std::string const& key : keys._std) {
            auto it = map.find(key);
            found += it != map.end() && it->second == theValue();
        }
        benchmark::DoNotOptimize(found);
    }
    state.SetItemsProcessed(state.iterations() * state.range(0));
}

} // namespace

BENCHMARK(BM_MapPut_By_StringMap)->Arg(1000)->Arg(100000);
BENCHMARK(BM_MapPut_By_UnorderedMap)->Arg(1000)->Arg(100000);
BENCHMARK(BM_MapGet_By_StringMap)->Arg(1000)->Arg(100000);
BENCHMARK(BM_MapGet_By_UnorderedMap)->Arg(1000)->Arg(100000);
