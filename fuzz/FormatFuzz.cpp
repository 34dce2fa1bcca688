// Fuzz target: Format over a fuzzed format with fixed arguments. Every
// directive is classified as documented; the first bad one decides the
// exception, the text before it must stay in the output, and formats made
// only of C conversions must give what vsnprintf gives.
#include <cmath>
#include <cstdarg>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <string>

#include "FuzzSupport.h"
#include "lang/AssertionError.h"
#include "lang/Exception.h"
#include "lang/Format.h"

namespace {

enum class Outcome { Ok, Unsupported, Assertion };

struct Analysis {
    Outcome outcome = Outcome::Ok;
    // Where the first bad directive starts.
    size_t badAt = 0;
    // Whether every directive is one that vsnprintf reads the same way.
    bool likeC = true;
    int directives = 0;
    int longestDigits = 0;
    // The format as vsnprintf should see it: length modifiers of floating
    // conversions, which take a double regardless, left out.
    std::string cFormat;
};

bool isDigit(char c) { return c >= '0' && c <= '9'; }

Analysis analyse(std::string const& f) {
    Analysis a;
    a.cFormat = f;
    size_t removed = 0;
    size_t i = 0;
    auto digits = [&] {
        size_t start = i;
        while (i < f.size() && isDigit(f[i]))
            ++i;
        if (static_cast<int>(i - start) > a.longestDigits) a.longestDigits = static_cast<int>(i - start);
        return i > start;
    };
    while (i < f.size()) {
        if (f[i] != '%') {
            ++i;
            continue;
        }
        size_t start = i++;
        ++a.directives;
        auto bad = [&](Outcome o) {
            a.outcome = o;
            a.badAt = start;
        };
        if (i < f.size() && f[i] == '#') {
            bad(Outcome::Assertion);
            return a;
        }
        bool flag = false, width = false, precision = false;
        if (i < f.size() && (f[i] == '-' || f[i] == '+')) {
            flag = true;
            ++i;
        }
        width = digits();
        if (i < f.size() && f[i] == '.') {
            ++i;
            digits();
            precision = true;
        }
        int longs = 0;
        while (i < f.size() && f[i] == 'l' && longs < 2) {
            ++longs;
            ++i;
        }
        if (i == f.size()) {
            bad(Outcome::Unsupported);
            return a;
        }
        char c = f[i++];
        bool numeric = strchr("duoxXeEfgG", c) != nullptr;
        bool floating = strchr("eEfgG", c) != nullptr;
        if (numeric && i - start >= 64) {
            bad(Outcome::Assertion);
            return a;
        }
        if (!strchr("%cduoxXeEfgGPszq", c)) {
            bad(Outcome::Unsupported);
            return a;
        }
        bool plain = !flag && !width && !precision && longs == 0;
        if (c == '%' || c == 'c')
            a.likeC = a.likeC && plain;
        else if (floating) {
            a.cFormat.erase(i - 1 - static_cast<size_t>(longs) - removed, static_cast<size_t>(longs));
            removed += static_cast<size_t>(longs);
        } else if (c == 's')
            // Text is padded as printf pads it; only its precision is ignored.
            a.likeC = a.likeC && !precision && longs == 0;
        else if (!numeric)
            a.likeC = false;
    }
    return a;
}

StringDsc const fixedView("fixed \"view\" =\xE9", 15);
void const* const p = &fixedView;

// Format and, when `reference` is not null, vsnprintf over the same arguments.
void formatBoth(String& out, std::string* reference, char const* cFormat, char const* format, ...) {
    va_list arguments;
    va_start(arguments, format);
    va_list copy;
    va_copy(copy, arguments);
    try {
        Format(out, format, &arguments);
    } catch (...) {
        va_end(copy);
        va_end(arguments);
        throw;
    }
    va_end(arguments);
    if (reference) {
        va_list measure;
        va_copy(measure, copy);
        int n = vsnprintf(nullptr, 0, cFormat, measure);
        va_end(measure);
        FUZZ_CHECK(n >= 0);
        reference->assign(static_cast<size_t>(n) + 1, '\0');
        vsnprintf(&(*reference)[0], reference->size(), cFormat, copy);
        reference->resize(static_cast<size_t>(n));
    }
    va_end(copy);
}

// Four integer-register arguments, eight floating ones, then only pointers on
// the stack: whatever type a directive reads, it reads a harmless value.
void formatFixed(String& out, std::string* reference, char const* format, char const* cFormat = "") {
    formatBoth(out, reference, cFormat, format, p, p, p, p, 0.0, -1.5, 1e300, 3.14159, -0.0, 123456789.0, NAN,
               -INFINITY, p, p, p, p, p, p, p, p, p, p, p, p, p, p, p, p, p, p, p, p, p, p, p, p, p, p, p, p, p, p, p,
               p);
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(uint8_t const* data, size_t size) {
    std::string format(reinterpret_cast<char const*>(data), strnlen(reinterpret_cast<char const*>(data), size));
    Analysis a = analyse(format);
    // Stay within the 32 stack arguments, and keep widths small enough to be quick.
    if (a.directives > 24 || a.longestDigits > 5) return 0;

    String out("pre:");
    std::string reference;
    bool comparable = a.outcome == Outcome::Ok && a.likeC;
    bool returned = allowing<IllegalArgumentException, AssertionError>(
        FUZZ_HERE, [&] { formatFixed(out, comparable ? &reference : nullptr, format.c_str(), a.cFormat.c_str()); });
    FUZZ_CHECK_STRING(out);
    FUZZ_CHECK(out.length >= 4 && memcmp(out.pointer, "pre:", 4) == 0);
    if (returned) {
        FUZZ_CHECK(a.outcome == Outcome::Ok);
        if (comparable) FUZZ_CHECK_EQ(reference, str(out).substr(4));
        return 0;
    }
    // The exception is the one the first bad directive calls for...
    bool assertion = false;
    try {
        formatFixed(out, nullptr, format.c_str());
    } catch (AssertionError const&) {
        assertion = true;
    } catch (IllegalArgumentException const&) {
    }
    FUZZ_CHECK(a.outcome != Outcome::Ok);
    FUZZ_CHECK(assertion == (a.outcome == Outcome::Assertion));
    // ...and what came before it stays in the output.
    String before("pre:");
    formatFixed(before, nullptr, format.substr(0, a.badAt).c_str());
    String again("pre:");
    allowing<IllegalArgumentException, AssertionError>(FUZZ_HERE, [&] { formatFixed(again, nullptr, format.c_str()); });
    FUZZ_CHECK_EQ(str(before), str(again));
    return 0;
}
