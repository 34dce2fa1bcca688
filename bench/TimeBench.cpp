// Benchmarks of NumericTime's text forms and parser beside strftime and strptime.
#include <cstdint>
#include <cstring>
#include <ctime>
#include <random>
#include <string>
#include <vector>

#include <benchmark/benchmark.h>

#include "lang/Exception.h"
#include "lang/String.h"
#include "util/BinaryTime.h"
#include "util/NumericTime.h"

namespace {

// `count` UTC times spread over 1970 to 2100, the same for every run.
std::vector<NumericTime> makeTimes(int count) {
    // The seed is fixed, so figures from separate runs compare. The upper bound 4102444799 is
    // 2099-12-31 23:59:59 UTC, one second before 2100; this keeps years at four digits and within
    // the 1970 to 2100 that parseByStrptime accepts.
    std::mt19937 random(42);
    std::uniform_int_distribution<long long> seconds(0, 4102444799LL);
    std::vector<NumericTime> times;
    times.reserve(static_cast<size_t>(count));
    for (int i = 0; i < count; ++i)
        times.push_back(NumericTime::toUtc(BinaryTime::fromTimet(seconds(random))));
    return times;
}

// NumericTime carries the full year while the C functions count from 1900, so 2024 has to become
// 124 before strftime sees it. The other fields pass through unchanged, the weekday that %a prints
// among them.
struct tm toCTm(NumericTime const& t) {
    struct tm c = t;
    c.tm_year -= 1900;
    return c;
}

// Each side makes one String per time and adds up the lengths.
String formatByNumericTime(NumericTime const& t) { return t.format(); }
String ctimeByNumericTime(NumericTime const& t) { return t.formatCtime(); }

// The layout is a template argument, so each layout yields a separate function with the plain
// signature that runFormat takes as its own template argument.
template <char const* layout> String formatByStrftime(NumericTime const& t) {
    // Room for both layouts: the ISO form takes 19 characters and the ctime form 24, plus the NUL.
    // strftime returns the length without that NUL, which is what StringDsc is given.
    char buffer[64];
    struct tm c = toCTm(t);
    size_t n = strftime(buffer, sizeof buffer, layout, &c);
    return String(StringDsc(buffer, static_cast<int>(n)));
}

char const isoLayout[] = "%Y-%m-%d %H:%M:%S";
// %e pads the day with a space, not a zero, as in "Thu Jan  1 00:00:00 1970".
char const ctimeLayout[] = "%a %b %e %H:%M:%S %Y";

// Times `format` and uses `reference` only to check it. Swapping the two arguments measures the
// other side under the same check.
template <String (*format)(NumericTime const&), String (*reference)(NumericTime const&)>
void runFormat(benchmark::State& state) {
    std::vector<NumericTime> times = makeTimes(static_cast<int>(state.range(0)));
    // Comparing before the timed loop keeps its cost out of the result, and a mismatch ends the
    // benchmark with an error instead of a figure for wrong output.
    for (NumericTime const& t : times) {
        if (!format(t).equals(reference(t))) {
            state.SkipWithError("texts differ from strftime's");
            return;
        }
    }
    int64_t bytes = 0;
    for (auto _ : state) {
        for (NumericTime const& t : times) {
            String text = format(t);
            bytes += text.length;
            // Without this the compiler could drop the building of a String of which only the
            // length is used.
            benchmark::DoNotOptimize(text.pointer);
        }
    }
    state.SetBytesProcessed(bytes);
    // One iteration handles the whole set, so 10 iterations over 4096 times count as 40960 items.
    state.SetItemsProcessed(static_cast<int64_t>(state.iterations()) * state.range(0));
}

// The texts of makeTimes in the YYYY-MM-DD HH:MM:SS form.
std::vector<std::string> makeTexts(int count) {
    std::vector<std::string> texts;
    for (NumericTime const& t : makeTimes(count))
        texts.push_back(std::string(t.format().pointer));
    return texts;
}

// A checksum of the fields; both parsers reject malformed or out-of-range
// text and trailing characters.
long long fieldSum(struct tm const& t) { return t.tm_year + t.tm_mon + t.tm_mday + t.tm_hour + t.tm_min + t.tm_sec; }

// The sum has 1900 taken off to match the years of strptime: 1970-01-01 00:00:00 gives 1970 + 0 +
// 1 - 1900 = 71, and strptime's fields give 70 + 0 + 1 = 71. Sums of accepted texts are positive,
// which leaves -1 free to mean rejection.
long long parseByNumericTime(std::string const& text) {
    try {
        NumericTime t = NumericTime::parse(StringDsc(text.data(), static_cast<int>(text.size())));
        return fieldSum(t) - 1900;
    } catch (ParseException const&) {
        return -1;
    }
}

long long parseByStrptime(std::string const& text) {
    struct tm t;
    // strptime sets just the fields its layout names, so the rest need a defined value first.
    memset(&t, 0, sizeof t);
    char const* end = strptime(text.c_str(), isoLayout, &t);
    // strptime stops where the layout ends and returns that place, so trailing characters show up
    // only by testing for the NUL there. Years 70 to 200 stand for 1970 to 2100.
    if (!end || *end != '\0' || t.tm_year < 70 || t.tm_year > 200) return -1;
    return fieldSum(t);
}

template <long long (*parse)(std::string const&)> void runParse(benchmark::State& state) {
    std::vector<std::string> texts = makeTexts(static_cast<int>(state.range(0)));
    for (std::string const& text : texts) {
        long long sum = parse(text);
        if (sum < 0 || sum != parseByStrptime(text)) {
            state.SkipWithError("fields differ from strptime's");
            return;
        }
    }
    int64_t bytes = 0;
    for (auto _ : state) {
        long long total = 0;
        for (std::string const& text : texts) {
            total += parse(text);
            bytes += static_cast<int64_t>(text.size());
        }
        // The total depends on every parse in the pass, so using it keeps the calls from being
        // optimized away.
        benchmark::DoNotOptimize(total);
    }
    state.SetBytesProcessed(bytes);
    state.SetItemsProcessed(static_cast<int64_t>(state.iterations()) * state.range(0));
}

void BM_TimeFormat_By_NumericTime(benchmark::State& state) {
    runFormat<formatByNumericTime, formatByStrftime<isoLayout>>(state);
}
void BM_TimeFormat_By_Strftime(benchmark::State& state) {
    runFormat<formatByStrftime<isoLayout>, formatByNumericTime>(state);
}
void BM_TimeFormatCtime_By_NumericTime(benchmark::State& state) {
    runFormat<ctimeByNumericTime, formatByStrftime<ctimeLayout>>(state);
}
void BM_TimeFormatCtime_By_Strftime(benchmark::State& state) {
    runFormat<formatByStrftime<ctimeLayout>, ctimeByNumericTime>(state);
}
void BM_TimeParse_By_NumericTime(benchmark::State& state) { runParse<parseByNumericTime>(state); }
void BM_TimeParse_By_Strptime(benchmark::State& state) { runParse<parseByStrptime>(state); }

// The multiplier gives set sizes of 1, 64, 4096 and 262144, the same for all six benchmarks so
// that their rows line up.
BENCHMARK(BM_TimeFormat_By_NumericTime)->RangeMultiplier(64)->Range(1, 262144);
BENCHMARK(BM_TimeFormat_By_Strftime)->RangeMultiplier(64)->Range(1, 262144);
BENCHMARK(BM_TimeFormatCtime_By_NumericTime)->RangeMultiplier(64)->Range(1, 262144);
BENCHMARK(BM_TimeFormatCtime_By_Strftime)->RangeMultiplier(64)->Range(1, 262144);
BENCHMARK(BM_TimeParse_By_NumericTime)->RangeMultiplier(64)->Range(1, 262144);
BENCHMARK(BM_TimeParse_By_Strptime)->RangeMultiplier(64)->Range(1, 262144);

} // namespace
