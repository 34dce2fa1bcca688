// Benchmarks of Matcher::replaceAll beside std::regex_replace: the four
// replacements that reshape a public-key PEM into DNS-record lines.
#include <random>
#include <regex>
#include <string>

#include <benchmark/benchmark.h>

#include "lang/String.h"
#include "util/Matcher.h"
#include "util/Pattern.h"

namespace {

// A PEM block whose Base64 body has `bodyBytes` characters in lines of 64.
std::string makePem(int bodyBytes) {
    static char const alphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
    std::mt19937 random(7);
    std::string pem = "-----BEGIN PUBLIC KEY-----\n";
    for (int i = 0; i < bodyBytes; ++i) {
        pem += alphabet[random() % 64];
        if (i % 64 == 63 || i == bodyBytes - 1) pem += '\n';
    }
    pem += "-----END PUBLIC KEY-----\n";
    return pem;
}

char const* const patterns[] = {"^-+BEGIN PUBLIC KEY-+\\s*\\n", "\n-+END PUBLIC KEY-+\\s*\\n$", "(?m)^", "(?m)$"};
char const* const replacements[] = {"", "", "\t\t\t\"", "\""};

// The same four patterns for std::regex: ECMAScript has no inline (?m), so
// the last two take the multiline flag.
std::regex makeStdRegex(int i) {
    if (i < 2) return std::regex(patterns[i]);
    return std::regex(i == 2 ? "^" : "$", std::regex::ECMAScript | std::regex::multiline);
}

struct ByMatcher {
    Ptr<Pattern> compiled[4];
    void compile() {
        for (int i = 0; i < 4; ++i)
            compiled[i] = Pattern::compile(patterns[i], 0);
    }
    String reshaped(std::string const& pem) const {
        String text(StringDsc(pem.data(), static_cast<int>(pem.size())));
        for (int i = 0; i < 4; ++i)
            text = compiled[i]->matcher(text)->replaceAll(replacements[i]);
        return text;
    }
    std::size_t reshape(std::string const& pem) const { return static_cast<std::size_t>(reshaped(pem).length); }
    std::string result(std::string const& pem) const {
        String text = reshaped(pem);
        return std::string(text.pointer, static_cast<std::size_t>(text.length));
    }
};

struct ByStdRegex {
    std::regex compiled[4];
    void compile() {
        for (int i = 0; i < 4; ++i)
            compiled[i] = makeStdRegex(i);
    }
    std::size_t reshape(std::string const& pem) const { return result(pem).size(); }
    std::string result(std::string const& pem) const {
        std::string text = pem;
        for (int i = 0; i < 4; ++i)
            text = std::regex_replace(text, compiled[i], replacements[i]);
        return text;
    }
};

// The lines the reshaping must give, built without regular expressions.
std::string expectedLines(std::string const& pem) {
    std::string body = pem.substr(pem.find('\n') + 1);
    body = body.substr(0, body.rfind("-----END") - 1);
    std::string lines;
    std::size_t start = 0;
    for (;;) {
        std::size_t end = body.find('\n', start);
        lines += "\t\t\t\"" + body.substr(start, end - start) + "\"";
        if (end == std::string::npos) break;
        lines += '\n';
        start = end + 1;
    }
    return lines;
}

// With `compileEachTime` the patterns are compiled inside the loop, as the key
// command does for every key; otherwise once before timing.
template <class Way, bool compileEachTime> void runReshape(benchmark::State& state) {
    std::string pem = makePem(static_cast<int>(state.range(0)));
    std::string expected = expectedLines(pem);
    Way way;
    way.compile();
    if (way.result(pem) != expected) {
        state.SkipWithError("wrong reshaped lines");
        return;
    }
    for (auto _ : state) {
        if (compileEachTime) way.compile();
        std::size_t length = way.reshape(pem);
        if (length != expected.size()) {
            state.SkipWithError("wrong length of the reshaped lines");
            break;
        }
        benchmark::DoNotOptimize(length);
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * static_cast<int64_t>(pem.size()));
}

void BM_ReshapePem_By_Matcher(benchmark::State& state) { runReshape<ByMatcher, false>(state); }
void BM_ReshapePem_By_StdRegex(benchmark::State& state) { runReshape<ByStdRegex, false>(state); }
void BM_CompileAndReshapePem_By_Matcher(benchmark::State& state) { runReshape<ByMatcher, true>(state); }
void BM_CompileAndReshapePem_By_StdRegex(benchmark::State& state) { runReshape<ByStdRegex, true>(state); }

// 216 Base64 characters is the body of a 1024-bit key, 392 of a 2048-bit one.
BENCHMARK(BM_ReshapePem_By_Matcher)->Arg(216)->Arg(392)->Arg(4096)->Arg(65536)->Arg(1 << 20);
BENCHMARK(BM_ReshapePem_By_StdRegex)->Arg(216)->Arg(392)->Arg(4096)->Arg(65536)->Arg(1 << 20);
BENCHMARK(BM_CompileAndReshapePem_By_Matcher)->Arg(216)->Arg(392);
BENCHMARK(BM_CompileAndReshapePem_By_StdRegex)->Arg(216)->Arg(392);

} // namespace
