// Pattern: compilation, whole-text tests, prefix matching and quoting.
#include "util/Pattern.h"

#include <new>
#include <pcre.h>

#include "lang/MemoryHeap.h"
#include "lang/TerminationHandler.h"
#include "util/CharSet.h"
#include "util/Matcher.h"

namespace {

// The library calls these from C code: they must not throw. Exhaustion is
// reported as null, which the library turns into its own memory error.
void* pcreAllocate(size_t size) noexcept {
    try {
        return MemoryHeap::allocate(size);
    } catch (...) {
        return nullptr;
    }
}

// A block without the heap's signature is a fault that cannot travel through
// the library: it ends the process.
void pcreFree(void* block) noexcept {
    try {
        MemoryHeap::free(block);
    } catch (std::exception const& e) {
        die(e);
    }
}

// Puts the heap's allocation hooks in place for the whole process; every
// construction does it again, so the library allocates from the heap whatever
// was set in between. A hook already in place is not written, so concurrent
// constructions only read them.
void installHooks() {
    if (pcre_malloc != pcreAllocate) pcre_malloc = pcreAllocate;
    if (pcre_free != pcreFree) pcre_free = pcreFree;
    if (pcre_stack_malloc != pcreAllocate) pcre_stack_malloc = pcreAllocate;
    if (pcre_stack_free != pcreFree) pcre_stack_free = pcreFree;
}

// The library's compile error for a failed allocation.
constexpr int CompileErrorNoMemory = 21;

int flagsToOptions(int flags) {
    int options = 0;
    if (flags & Pattern::IgnoreCase) options |= PCRE_CASELESS;
    if (flags & Pattern::DotAll) options |= PCRE_DOTALL;
    if (flags & Pattern::Multiline) options |= PCRE_MULTILINE;
    if (flags & Pattern::Utf8) options |= PCRE_UTF8;
    return options;
}

char const* const ErrorNames[] = {
    "PCRE_ERROR_NOMATCH",     "PCRE_ERROR_NULL",           "PCRE_ERROR_BADOPTION",
    "PCRE_ERROR_BADMAGIC",    "PCRE_ERROR_UNKNOWN_OPCODE", nullptr,
    "PCRE_ERROR_NOSUBSTRING", "PCRE_ERROR_MATCHLIMIT",     "PCRE_ERROR_CALLOUT",
    "PCRE_ERROR_BADUTF8",     "PCRE_ERROR_BADUTF8_OFFSET", "PCRE_ERROR_PARTIAL",
    "PCRE_ERROR_BADPARTIAL",  "PCRE_ERROR_INTERNAL",       "PCRE_ERROR_BADCOUNT",
    "PCRE_ERROR_DFA_UITEM",   "PCRE_ERROR_DFA_UCOND",      "PCRE_ERROR_DFA_UMLIMIT",
    "PCRE_ERROR_DFA_WSSIZE",  "PCRE_ERROR_DFA_RECURSE",    "PCRE_ERROR_RECURSIONLIMIT",
    "PCRE_ERROR_NULLWSLIMIT", "PCRE_ERROR_BADNEWLINE",     "PCRE_ERROR_BADOFFSET",
    "PCRE_ERROR_SHORTUTF8",   "PCRE_ERROR_RECURSELOOP",    "PCRE_ERROR_JIT_STACKLIMIT",
    "PCRE_ERROR_BADMODE",     "PCRE_ERROR_BADENDIANNESS",  "PCRE_ERROR_DFA_BADRESTART",
};

constexpr int ErrorNameCount = static_cast<int>(sizeof ErrorNames / sizeof ErrorNames[0]);

} // namespace

PatternSyntaxException::PatternSyntaxException(CString const& message, CString const& pattern)
    : IllegalArgumentException(String(message).append(" in \"").append(pattern).append("\"")) {}

Pattern::Pattern(CString const& text, int flags) : _source(text), _compiled(nullptr), _utf8(false) {
    installHooks();
    int errorCode = 0;
    char const* error = nullptr;
    int errorOffset = 0;
    _compiled = pcre_compile2(_source.pointer, flagsToOptions(flags), &errorCode, &error, &errorOffset, nullptr);
    if (!_compiled) {
        if (errorCode == CompileErrorNoMemory) throw std::bad_alloc();
        throw PatternSyntaxException(CString(error ? error : "unknown compile error"), _source);
    }
    unsigned long options = 0;
    if (pcre_fullinfo(_compiled, nullptr, PCRE_INFO_OPTIONS, &options) == 0) _utf8 = (options & PCRE_UTF8) != 0;
}

Pattern::~Pattern() { pcre_free(_compiled); }

Ptr<Pattern> Pattern::compile(CString const& text, int flags) { return Ptr<Pattern>(new Pattern(text, flags)); }

Ptr<Matcher> Pattern::matcher(StringDsc const& subject) const {
    return Ptr<Matcher>(new Matcher(Ptr<Pattern const>(this), subject));
}

void Pattern::matchFailed(int result) {
    if (result == PCRE_ERROR_NOMEMORY) throw std::bad_alloc();
    throw RuntimeException(String("Unable to match pattern: ").append(pcreError(result)));
}

int Pattern::exec(StringDsc const& subject, int start, int options, int* offsets, int count) const {
    return pcre_exec(_compiled, nullptr, subject.pointer, subject.length, start, options, offsets, count);
}

bool Pattern::matches(StringDsc const& text) const {
    int result = exec(text, 0, 0, nullptr, 0);
    if (result >= 0) return true;
    if (result == PCRE_ERROR_NOMATCH || result == PCRE_ERROR_BADUTF8) return false;
    matchFailed(result);
}

bool Pattern::matches(CString const& pattern, CString const& text, int flags) {
    return Pattern(pattern, flags).matches(text);
}

String Pattern::literal(StringDsc const& text) {
    static CharSet const literalChars("abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789");
    String result;
    if (text.length > 0) result.NeedMore(static_cast<unsigned>(text.length) * 2);
    for (int i = 0; i < text.length; ++i) {
        char c = text.pointer[i];
        if (!literalChars.contains(c)) result.append('\\');
        result.append(c);
    }
    return result;
}

int Pattern::longestMatchingPrefix(CString const& text) const {
    // Under UTF-8 a hard partial match reports a character cut at the end of
    // the prefix as PCRE_ERROR_SHORTUTF8: the prefix may still grow into a
    // match. Any other bad UTF-8 (a stray continuation byte) ends the prefix
    // before it: "a\x80" under ^a gives 1, "\xC3\xA9" under ^\xC3\xA9 gives 2.
    int const options = _utf8 ? PCRE_PARTIAL_HARD : PCRE_PARTIAL;
    for (int i = 1; i <= text.length; ++i) {
        int result = exec(StringDsc(text.pointer, i), 0, options, nullptr, 0);
        if (result >= 0 || result == PCRE_ERROR_PARTIAL || result == PCRE_ERROR_SHORTUTF8) continue;
        if (result == PCRE_ERROR_NOMATCH || result == PCRE_ERROR_BADUTF8) return i - 1;
        matchFailed(result);
    }
    return text.length;
}

String Pattern::pcreError(int code) {
    if (code <= -1 && code >= -ErrorNameCount && ErrorNames[-code - 1]) return String(ErrorNames[-code - 1]);
    return String("PCRE error ").append(code);
}
