// Fuzz target: replacement templates of Matcher::interpolate and replaceAll.
// Only the documented exceptions escape; a template without '$' or '\' is
// copied; a template whose every other byte is escaped stands for itself; and replaceAll agrees with
// interpolate match by match.
#include <cstdint>
#include <string>

#include "FuzzSupport.h"
#include "lang/Exception.h"
#include "util/Matcher.h"
#include "util/Pattern.h"

namespace {

Ptr<Pattern> const& groups() {
    static Ptr<Pattern> const pattern = Pattern::compile("(\\w)(\\d+)(x)?|(-)", 0);
    return pattern;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(uint8_t const* data, size_t size) {
    if (size > 4096) return 0;
    std::string input(reinterpret_cast<char const*>(data), size);
    StringDsc replacement(input.data(), static_cast<int>(input.size()));

    Ptr<Matcher> m = groups()->matcher("<k42> -- z7x");
    // Before any search only a template without group references expands.
    allowing<IllegalStateException, ParseException>(FUZZ_HERE, [&] { FUZZ_CHECK_STRING(m->interpolate(replacement)); });
    if (!m->find()) fuzzFail("fixed subject does not match", FUZZ_HERE);

    String expanded;
    bool ok =
        allowing<ParseException, IllegalStateException>(FUZZ_HERE, [&] { expanded = m->interpolate(replacement); });
    FUZZ_CHECK_STRING(expanded);
    if (input.find_first_of("$\\") == std::string::npos) FUZZ_CHECK_EQ(input, str(expanded));
    // With a backslash before every byte that is not a letter or digit, the
    // template stands for itself.
    String escaped;
    for (char c : input) {
        bool alnum = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9');
        if (!alnum) escaped.append('\\');
        escaped.append(c);
    }
    String literal;
    if (!allowing<ParseException, IllegalStateException>(FUZZ_HERE, [&] { literal = m->interpolate(escaped); }))
        fuzzFail("escaped template fails", FUZZ_HERE, str(escaped));
    FUZZ_CHECK_EQ(input, str(literal));

    // replaceAll is the subject with each match replaced by its own expansion.
    Ptr<Matcher> walk = groups()->matcher("<k42> -- z7x");
    std::string expected;
    int copied = 0;
    String subject("<k42> -- z7x");
    bool walkOk = allowing<ParseException, IllegalStateException>(FUZZ_HERE, [&] {
        while (walk->find()) {
            String whole = walk->group(0);
            int at = subject.indexOf(whole, copied);
            FUZZ_CHECK(at >= copied);
            expected += str(subject.substring(copied, at));
            expected += str(walk->interpolate(replacement));
            copied = at + whole.length;
        }
        expected += str(subject.substring(copied, subject.length));
    });
    String replaced;
    bool replaceOk =
        allowing<ParseException, IllegalStateException>(FUZZ_HERE, [&] { replaced = m->replaceAll(replacement); });
    FUZZ_CHECK(walkOk == replaceOk && replaceOk == ok);
    if (replaceOk) FUZZ_CHECK_EQ(expected, str(replaced));
    return 0;
}
