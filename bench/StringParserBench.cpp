// Benchmarks of StringParser::scanUnsigned beside strtoul and std::from_chars over many numbers.
#include <charconv>
#include <cstdint>
#include <cstdlib>
#include <random>
#include <string>

#include <benchmark/benchmark.h>

#include "lang/String.h"
#include "util/StringParser.h"

namespace {

// `count` random 32-bit numbers separated by single spaces; `sum` receives
// their total.
std::string makeNumbers(int count, uint64_t& sum) {
    std::mt19937 random(42);
    std::string text;
    // Reset here because runScan passes in a variable it hasn't initialised.
    sum = 0;
    for (int i = 0; i < count; ++i) {
        uint32_t value = static_cast<uint32_t>(random());
        // The space goes before each number but the first, so the text ends in a digit.
        if (i > 0) text += ' ';
        text += std::to_string(value);
        // 65536 numbers below 2^32 add up to less than 2^48, so the total can't overflow.
        sum += value;
    }
    return text;
}

uint64_t sumByStringParser(std::string const& text) {
    StringParser parser(StringDsc(text.data(), static_cast<int>(text.size())));
    uint64_t sum = 0;
    while (parser.hasMore(1)) {
        sum += parser.scanUnsigned();
        // Also reached after the last number, where no space follows and the text is at its end.
        parser.skipChar(' ');
    }
    return sum;
}

// Relies on the terminating zero of c_str() both to end the loop and to stop strtoul at the last
// number.
uint64_t sumByStrtoul(std::string const& text) {
    char const* p = text.c_str();
    uint64_t sum = 0;
    while (*p != '\0') {
        char* end;
        // strtoul leaves end at the first character after the digits. The loop advances because a
        // digit follows each space.
        sum += std::strtoul(p, &end, 10);
        p = end;
        if (*p == ' ') ++p;
    }
    return sum;
}

// from_chars takes the end of the range and needs no terminator. Unlike strtoul it doesn't skip
// leading blanks, so the step over the space is required here.
uint64_t sumByFromChars(std::string const& text) {
    char const* p = text.data();
    char const* const end = p + text.size();
    uint64_t sum = 0;
    while (p < end) {
        // from_chars leaves value unchanged when it fails, so it needs a start value.
        unsigned long value = 0;
        std::from_chars_result r = std::from_chars(p, end, value);
        sum += value;
        p = r.ptr;
        if (p < end && *p == ' ') ++p;
    }
    return sum;
}

template <uint64_t (*sumNumbers)(std::string const&)> void runScan(benchmark::State& state) {
    int count = static_cast<int>(state.range(0));
    uint64_t expected;
    std::string text = makeNumbers(count, expected);
    // The expected total comes from the generator and not from a parser, so each of the three
    // scanners is checked independently, once and untimed.
    if (sumNumbers(text) != expected) {
        state.SkipWithError("wrong sum of the scanned numbers");
        return;
    }
    for (auto _ : state) {
        uint64_t sum = sumNumbers(text);
        benchmark::DoNotOptimize(sum);
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * static_cast<int64_t>(text.size()));
    state.SetItemsProcessed(static_cast<int64_t>(state.iterations()) * count);
}

void BM_ScanUnsigned_By_StringParser(benchmark::State& state) { runScan<sumByStringParser>(state); }
void BM_ScanUnsigned_By_Strtoul(benchmark::State& state) { runScan<sumByStrtoul>(state); }
void BM_ScanUnsigned_By_FromChars(benchmark::State& state) { runScan<sumByFromChars>(state); }

// Runs with 16, 256, 4096 and 65536 numbers.
BENCHMARK(BM_ScanUnsigned_By_StringParser)->RangeMultiplier(16)->Range(16, 65536);
BENCHMARK(BM_ScanUnsigned_By_Strtoul)->RangeMultiplier(16)->Range(16, 65536);
BENCHMARK(BM_ScanUnsigned_By_FromChars)->RangeMultiplier(16)->Range(16, 65536);

} // namespace
