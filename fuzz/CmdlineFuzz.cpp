// Fuzz target: command selection and parameter binding over an argument
// vector made of the input's lines.
#include <cstdint>
#include <string>
#include <vector>

#include "FuzzSupport.h"
#include "lang/Exception.h"
#include "util/ArgList.h"
#include "util/CmdlineParser.h"

namespace {

using P = CmdlineParser;

// A row without CmdFlagNamed is positional, and one without CmdFlagOptional is required: here
// selector and domain must be bound, while bits may be left out. The null name ends the table, and
// the loops in checkArgs rely on it.
P::ArgEntry const keyArgs[] = {
    {"selector", "selector", 0},
    {"domain", "domain", 0},
    {"bits", "bits", P::CmdFlagOptional},
    {"subject", "/type=value/", P::CmdFlagNamed | P::CmdFlagOptional},
    {"subtype", "type", P::CmdFlagNamed | P::CmdFlagOptional},
    {"verbose", nullptr, P::CmdFlagNamed | P::CmdFlagOptional},
    {"secret", "text", P::CmdFlagNamed | P::CmdFlagOptional | P::CmdFlagHidden},
    {nullptr, nullptr, 0},
};

P::ArgEntry const requiredNamedArgs[] = {
    {"output", "file", P::CmdFlagNamed},
    {"input", "file", 0},
    {nullptr, nullptr, 0},
};

// What the handler of the selected command must find in its arguments.
struct Expectation {
    // Null when no rows are declared; the test for required rows is then skipped.
    P::ArgEntry const* table;
    // Accepts names outside the table and also lifts the limits on repeated positional names and
    // on values for rows without a value name.
    bool anyNamed;
};

Expectation const keyExpectation = {keyArgs, false};
Expectation const namedExpectation = {requiredNamedArgs, false};
Expectation const anyExpectation = {nullptr, true};
Expectation const noneExpectation = {nullptr, false};
// Used only with parseArgs below; no entry in `commands` combines a table with CmdFlagAnyNamed.
Expectation const keyAnyExpectation = {keyArgs, true};

// Its address serves as the context pointer, so onKey can tell that runCommand handed on the very
// pointer it was given.
int gHandled;

// Every bound argument belongs to a row of the table (or is any name where
// any name is taken), every required row is bound, and each positional row
// is bound at most once.
void checkArgs(Expectation const& e, ArgList& args) {
    for (ArgList::Arg* arg = args.first(); arg; arg = args.next(arg)) {
        FUZZ_CHECK_STRING(arg->name);
        FUZZ_CHECK_STRING(arg->value);
        P::ArgEntry const* row = e.table;
        // Stops at the matching row or at the end row, whose null name then marks the argument as
        // unknown.
        while (row && row->name && !arg->name.equals(row->name))
            ++row;
        if (!row || !row->name) {
            FUZZ_CHECK(e.anyNamed);
            continue;
        }
        if (!(row->flags & P::CmdFlagNamed)) {
            int count = 0;
            // The scan starts from the first argument and so counts `arg` itself; a count of 1
            // means the name is unique.
            for (ArgList::Arg* other = args.first(); other; other = args.next(other))
                if (other->name.equals(row->name)) ++count;
            FUZZ_CHECK(count == 1 || e.anyNamed);
        } else if (!row->valueName && !e.anyNamed) {
            FUZZ_CHECK(arg->value.length == 0);
        }
    }
    // The walk above sees only what was bound, so a missing required row has to be looked for from
    // the table's side.
    if (e.table) {
        for (P::ArgEntry const* row = e.table; row->name; ++row)
            if (!(row->flags & P::CmdFlagOptional)) FUZZ_CHECK(args.find(row->name) != nullptr);
    }
}

void onKey(void* context, ArgList& args) {
    FUZZ_CHECK(context == &gHandled);
    ++gHandled;
    checkArgs(keyExpectation, args);
}
void onNamed(void*, ArgList& args) { checkArgs(namedExpectation, args); }
void onAny(void*, ArgList& args) { checkArgs(anyExpectation, args); }
void onNone(void*, ArgList& args) {
    checkArgs(noneExpectation, args);
    FUZZ_CHECK(args.size() == 0);
}

P::CmdEntry const groupCommands[] = {
    {"list", nullptr, onNone, 0},
    {"lint", requiredNamedArgs, onNamed, 0},
    {nullptr, nullptr, nullptr, 0},
};

// The entry for "group" holds a command table where others hold an argument table, and
// CmdFlagSubCmds marks the difference. It has no handler of its own; those of "list" and "lint"
// apply.
P::CmdEntry const commands[] = {
    {"newcert", nullptr, onNone, 0},
    {"newdk", keyArgs, onKey, 0},
    {"group", groupCommands, nullptr, P::CmdFlagSubCmds},
    {"any", nullptr, onAny, P::CmdFlagAnyNamed},
    {"hidden", requiredNamedArgs, onNamed, P::CmdFlagHidden},
    {nullptr, nullptr, nullptr, 0},
};

} // namespace

extern "C" int LLVMFuzzerTestOneInput(uint8_t const* data, size_t size) {
    std::vector<std::string> words = splitInput(data, size, '\n');
    // Holds pointers into `words`, which must therefore stay unchanged while argv is in use. A NUL
    // inside a line ends that argument early.
    std::vector<char const*> argv;
    argv.push_back("tool");
    for (std::string const& w : words)
        argv.push_back(w.c_str());
    int argc = static_cast<int>(argv.size());

    // Failed checks inside the handlers abort rather than throw, so the allowed ParseException
    // cannot hide them.
    allowing<ParseException>(FUZZ_HERE, [&] { P::runCommand(commands, &gHandled, argc, argv.data()); });

    // The words after the first, bound directly to each table.
    struct {
        P::ArgEntry const* table;
        int32_t flags;
        Expectation const* expectation;
    } const tables[] = {
        {keyArgs, 0, &keyExpectation},
        {requiredNamedArgs, 0, &namedExpectation},
        {nullptr, P::CmdFlagAnyNamed, &anyExpectation},
        {keyArgs, P::CmdFlagAnyNamed, &keyAnyExpectation},
    };
    for (auto const& t : tables) {
        allowing<ParseException>(FUZZ_HERE, [&] {
            ArgList args = P::parseArgs(t.table, t.flags, argc, argv.data());
            checkArgs(*t.expectation, args);
            // A word binds at most one argument, and argc also counts "tool": the input "a\nb"
            // gives argc 3 and so at most 2 arguments.
            FUZZ_CHECK(args.size() <= argc - 1);
        });
    }
    return 0;
}
