// Shared checks of the fuzz targets: properties that must hold, and the
// exception types each parser is allowed to throw.
#ifndef TVLO_FUZZ_FUZZSUPPORT_H
#define TVLO_FUZZ_FUZZSUPPORT_H

#include <cstdio>
#include <cstdlib>
#include <exception>
#include <string>
#include <typeinfo>
#include <vector>

#include "lang/String.h"

// Reports a broken property and aborts, which the fuzzer records as a crash
// with the input that caused it.
[[noreturn]] inline void fuzzFail(char const* what, char const* where, std::string const& detail = std::string()) {
    fprintf(stderr, "==fuzz== property failed: %s at %s%s%s\n", what, where, detail.empty() ? "" : ": ",
            detail.c_str());
    abort();
}

#define FUZZ_STR2(x) #x
#define FUZZ_STR(x) FUZZ_STR2(x)
#define FUZZ_CHECK(condition)                                                                                          \
    do {                                                                                                               \
        if (!(condition)) fuzzFail(#condition, __FILE__ ":" FUZZ_STR(__LINE__));                                       \
    } while (0)
#define FUZZ_CHECK_EQ(expected, actual)                                                                                \
    do {                                                                                                               \
        std::string const fuzzExpected_ = (expected);                                                                  \
        std::string const fuzzActual_ = (actual);                                                                      \
        if (fuzzExpected_ != fuzzActual_)                                                                              \
            fuzzFail(#expected " == " #actual, __FILE__ ":" FUZZ_STR(__LINE__),                                        \
                     "\"" + fuzzExpected_ + "\" != \"" + fuzzActual_ + "\"");                                          \
    } while (0)

inline std::string str(StringDsc const& s) { return std::string(s.pointer, static_cast<std::size_t>(s.length)); }

// A String keeps its invariants: a NUL right at its length, inside its buffer.
#define FUZZ_CHECK_STRING(s)                                                                                           \
    do {                                                                                                               \
        String const& fuzzS_ = (s);                                                                                    \
        FUZZ_CHECK(fuzzS_.length >= 0);                                                                                \
        FUZZ_CHECK(fuzzS_.pointer[fuzzS_.length] == '\0');                                                             \
        FUZZ_CHECK(fuzzS_.allocSize == 0 ? fuzzS_.length == 0                                                          \
                                         : static_cast<std::size_t>(fuzzS_.length) < fuzzS_.allocSize);                \
    } while (0)

template <class... Allowed> bool isOneOf(std::exception const& e) {
    return (... || (dynamic_cast<Allowed const*>(&e) != nullptr));
}

// Runs `f`; true when it returned, false when it threw one of `Allowed`. Any
// other exception is a broken property.
template <class... Allowed, class F> bool allowing(char const* where, F&& f) {
    try {
        f();
        return true;
    } catch (std::exception const& e) {
        if (isOneOf<Allowed...>(e)) return false;
        fuzzFail("unexpected exception", where, std::string(typeid(e).name()) + " " + e.what());
    } catch (...) {
        fuzzFail("unexpected exception", where, "not a std::exception");
    }
}

#define FUZZ_HERE __FILE__ ":" FUZZ_STR(__LINE__)

// The input cut at every `separator`; n separators give n + 1 pieces.
inline std::vector<std::string> splitInput(uint8_t const* data, size_t size, char separator) {
    std::vector<std::string> pieces(1);
    for (size_t i = 0; i < size; ++i) {
        char c = static_cast<char>(data[i]);
        if (c == separator)
            pieces.emplace_back();
        else
            pieces.back() += c;
    }
    return pieces;
}

#endif
