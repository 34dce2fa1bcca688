// Entry of the benchmark binaries: fixed allocator thresholds, then the benchmarks.
#include <cstring>
#include <string>
#include <vector>

#include <malloc.h>

#include <benchmark/benchmark.h>

namespace {

// The C library moves its mmap threshold up whenever a mapped block is freed,
// so how a large block is served would depend on which benchmarks ran
// before. Both thresholds are fixed: the mmap threshold at the ceiling the C
// library lets it climb to (32 MiB), trimming at twice that, as it sets them
// itself once a block of that size was freed. Blocks of up to 32 MiB then
// come from the heap, as in a long-running program that has freed blocks of
// their size, whether a row runs alone or in a full run.
void fixAllocatorThresholds() {
    mallopt(M_MMAP_THRESHOLD, 32 << 20);
    mallopt(M_TRIM_THRESHOLD, 64 << 20);
}

#ifdef TVLO_BENCH_STANDARD_SIDE
// The standard side of every pair; the crypto pair that runs both sides in
// one benchmark is left out.
char const gStandardSides[] = "--benchmark_filter=_By_(Std|Multiset|UnorderedMap|Malloc|SharedPtr|Snprintf|FromChars|"
                              "Strtoul|Fgets|Fwrite|Ifstream|Inet|Strftime|Strptime|EvpPkey)";
#endif

} // namespace

int main(int argc, char** argv) {
    fixAllocatorThresholds();
    std::vector<char*> args(argv, argv + argc);
#ifdef TVLO_BENCH_STANDARD_SIDE
    bool filtered = false;
    for (int i = 1; i < argc; ++i)
        filtered = filtered || std::strncmp(argv[i], "--benchmark_filter=", 19) == 0;
    std::string standardSides(gStandardSides);
    if (!filtered) args.push_back(standardSides.data());
#endif
    int count = static_cast<int>(args.size());
    args.push_back(nullptr);
    benchmark::Initialize(&count, args.data());
    if (benchmark::ReportUnrecognizedArguments(count, args.data())) return 1;
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
