// Tests of CmdlineParser: flag words, command selection, parameter binding
// and usage lines.
#include "util/CmdlineParser.h"

#include <exception>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "TestSupport.h"

namespace {

typedef CmdlineParser::ArgEntry ArgEntry;
typedef CmdlineParser::CmdEntry CmdEntry;

// Row flags as the tables below use them. A row without Named is positional and takes its words in
// table order; a row without Optional is required. SubCmds and AnyNamed belong to command rows.
constexpr int32_t Named = CmdlineParser::CmdFlagNamed;
constexpr int32_t Optional = CmdlineParser::CmdFlagOptional;
constexpr int32_t Hidden = CmdlineParser::CmdFlagHidden;
constexpr int32_t SubCmds = CmdlineParser::CmdFlagSubCmds;
constexpr int32_t AnyNamed = CmdlineParser::CmdFlagAnyNamed;
constexpr int32_t OptionalValue = CmdlineParser::CmdFlagOptionalValue;

// An argument vector whose element 0 is `word0`, followed by `words`.
class Argv {
public:
    // _argv points into _words, so the strings are copied first and must not change afterwards.
    // The object must outlive the call that reads argv(). word0 is not copied; the tests pass
    // literals.
    Argv(char const* word0, std::vector<std::string> const& words) : _words(words) {
        _argv.push_back(word0);
        for (std::string const& w : _words)
            _argv.push_back(w.c_str());
        // Ends the vector with a null pointer, as main's argv does. argc() leaves it out: two
        // words make four entries and an argc of 3.
        _argv.push_back(nullptr);
    }
    int argc() const { return static_cast<int>(_argv.size()) - 1; }
    char const* const* argv() const { return _argv.data(); }

private:
    std::vector<std::string> _words;
    std::vector<char const*> _argv;
};

// Labels a failing case. The brackets keep empty words visible: {"user", ""} becomes [user][].
std::string join(std::vector<std::string> const& words) {
    std::string text;
    for (std::string const& w : words)
        text += "[" + w + "]";
    return text;
}

// "[name=value][name=value]" in list order.
std::string describe(ArgList const& args) {
    std::string text;
    // Follows the list from first() through next(), so the text also checks the order of binding.
    // A switch and a parameter with an empty value look the same, as in [force=].
    for (ArgList::Arg* a = args.first(); a; a = args.next(a))
        text += "[" + str(a->name) + "=" + str(a->value) + "]";
    return text;
}

// Parameters of a made-up command: a required named row whose name begins
// a longer one listed after it, an exact name listed after a longer one, a
// switch, two positional rows and a hidden named one.
ArgEntry const Args[] = {
    {"out", "file", Named},
    {"output-format", "fmt", Named | Optional},
    {"verbosity", "level", Named | Optional},
    {"verb", nullptr, Named | Optional},
    {"force", nullptr, Named | Optional},
    {"source", "src", 0},
    {"target", "dst", Optional},
    {"secret", "key", Named | Optional | Hidden},
    {nullptr, nullptr, 0},
};

// Rows shaped like those of the key tool's certificate command.
ArgEntry const CertArgs[] = {
    {"subject", "/field1=value1/field2=value2.../", Named | Optional},
    {nullptr, nullptr, 0},
};

// A named row whose value may be left out.
ArgEntry const ConnectArgs[] = {
    {"connect", "address", Named | Optional | OptionalValue},
    {nullptr, nullptr, 0},
};

// A check of one name, or of a file of names with --list.
ArgEntry const FileOfNamesArgs[] = {
    {"list", "file", Named | Optional | CmdlineParser::CmdFlagReplacesPositionals},
    {"server", "addr", Named},
    {"name", "name", 0},
    {"zone", "zone", Optional},
    {nullptr, nullptr, 0},
};

// Used with AnyNamed, where named words are taken as typed and not looked up: --Mo stays Mo
// instead of becoming mode, and needs no value. Positional rows still apply, so file remains
// required.
ArgEntry const AnyArgs[] = {
    {"file", "file", 0},
    {"mode", "m", Named | Optional},
    {nullptr, nullptr, 0},
};

} // namespace

// A row matches a text its name starts with, ignoring case; a parameter row
// only when it is named.
TEST(CmdlineParserTest, RowsMatchPrefixesIgnoringCase) {
    // cmd and arg hold the expected answers for a command row and a parameter row with the same
    // name and flags. The text may be shorter than the name, even empty, but not longer: newdkx
    // does not match newdk.
    struct Case {
        char const* name;
        int32_t flags;
        char const* text;
        bool cmd;
        bool arg;
    };
    Case const cases[] = {
        {"newdk", 0, "newdk", true, false},       {"newdk", Named, "newdk", true, true},
        {"newdk", Named, "NEWd", true, true},     {"newdk", Named | Hidden, "", true, true},
        {"newdk", Named, "newdkx", false, false}, {"newdk", Named, "ewdk", false, false},
        {"newdk", Optional, "n", true, false},
    };
    for (Case const& c : cases) {
        SCOPED_TRACE(std::string(c.name) + " / " + c.text);
        CmdEntry const cmd = {c.name, nullptr, nullptr, c.flags};
        ArgEntry const arg = {c.name, nullptr, c.flags};
        EXPECT_EQ(c.cmd, cmd.matches(c.text));
        EXPECT_EQ(c.arg, arg.matches(c.text));
    }
}

// A flag word is "--" or "-" followed by anything but the end; its name is
// what follows the dashes. Other words leave the name alone.
TEST(CmdlineParserTest, GetFlagNameStripsDashes) {
    // At most two dashes are removed, so ---x gives -x. A bare -- is still a flag, with an empty
    // name, while a single - is an ordinary word.
    struct Case {
        char const* word;
        bool isFlag;
        char const* name;
    };
    Case const cases[] = {
        {"--help", true, "help"}, {"-help", true, "help"}, {"--", true, ""},    {"-?", true, "?"},
        {"---x", true, "-x"},     {"-=1", true, "=1"},     {"-", false, "old"}, {"help", false, "old"},
        {"", false, "old"},       {"a-b", false, "old"},
    };
    for (Case const& c : cases) {
        SCOPED_TRACE(c.word);
        // Starts with a known text, so a call that returns false can be seen to leave it alone.
        String name("old");
        EXPECT_EQ(c.isFlag, CmdlineParser::getFlagName(name, c.word));
        EXPECT_EQ(c.name, str(name));
    }
}

// Binding of words to parameter rows: order, full names for abbreviations,
// values, and the first bad word or first missing row deciding the error.
TEST(CmdlineParserTest, ParseArgsBindsWordsOrThrows) {
    // Exactly one of bound and error is set in each case, and error decides which branch of the
    // loop runs.
    struct Case {
        ArgEntry const* table;
        int32_t cmdFlags;
        std::vector<std::string> words;
        char const* bound; // describe() of the list, or null when it throws
        char const* error;
    };
    // Table order matters for exact names: --out binds to out, listed before output-format, but
    // --verb is ambiguous because verbosity comes before verb. Positional rows do not answer to
    // flags, so --s=k finds secret and not source. Missing rows are looked for once all words are
    // bound, in table order: with no words at all, --out is reported before source. --list lifts
    // the need for the positional name but not for --server.
    Case const cases[] = {
        {Args, 0, {"--out=a", "src"}, "[out=a][source=src]", nullptr},
        {Args, 0, {"src", "--OUT=a"}, "[source=src][out=a]", nullptr},
        {Args, 0, {"-out=a", "src", "dst"}, "[out=a][source=src][target=dst]", nullptr},
        {Args, 0, {"--out=a=b", "s"}, "[out=a=b][source=s]", nullptr},
        {Args, 0, {"--out=", "s"}, "[out=][source=s]", nullptr},
        {Args, 0, {"--out=a", "--out=b", "s"}, "[out=a][out=b][source=s]", nullptr},
        {Args, 0, {"--output=json", "--out=a", "s"}, "[output-format=json][out=a][source=s]", nullptr},
        {Args, 0, {"--verbo=2", "--Fo", "--out=a", "-"}, "[verbosity=2][force=][out=a][source=-]", nullptr},
        {Args, 0, {"--s=k", "--out=a", "s"}, "[secret=k][out=a][source=s]", nullptr},
        {Args, 0, {"--ou=a", "s"}, nullptr, "Ambiguous flag \"--ou\", please specify more characters"},
        {Args, 0, {"--verb", "--out=a", "s"}, nullptr, "Ambiguous flag \"--verb\", please specify more characters"},
        {Args, 0, {"--VER=1"}, nullptr, "Ambiguous flag \"--VER\", please specify more characters"},
        {Args, 0, {"--=x"}, nullptr, "Ambiguous flag \"--\", please specify more characters"},
        {Args, 0, {"--out"}, nullptr, "Value missing for \"--out\""},
        {Args, 0, {"--Forc=yes"}, nullptr, "Flag \"--force\" doesn't take a value"},
        {Args, 0, {"--force="}, nullptr, "Flag \"--force\" doesn't take a value"},
        {Args, 0, {"--source=x"}, nullptr, "Unknown flag \"--source\""},
        {Args, 0, {"-nope=1"}, nullptr, "Unknown flag \"--nope\""},
        {Args, 0, {"--"}, nullptr, "Empty flag specified"},
        {Args, 0, {"--out=a", "s", "t", "u"}, nullptr, "Extraneous parameter \"u\" specified"},
        {Args, 0, {"a", "b", "c", "--nope"}, nullptr, "Extraneous parameter \"c\" specified"},
        {Args, 0, {"--nope", "a", "b", "c"}, nullptr, "Unknown flag \"--nope\""},
        {Args, 0, {"--out=a"}, nullptr, "Required parameter \"source\" missing"},
        {Args, 0, {"s"}, nullptr, "Required parameter \"--out\" missing"},
        {Args, 0, {}, nullptr, "Required parameter \"--out\" missing"},
        {CertArgs, 0, {"--sub=/CN=x"}, "[subject=/CN=x]", nullptr},
        {CertArgs, 0, {"--subject="}, "[subject=]", nullptr},
        {CertArgs, 0, {}, "", nullptr},
        {CertArgs, 0, {"--subject"}, nullptr, "Value missing for \"--subject\""},
        {CertArgs, 0, {"-"}, nullptr, "Extraneous parameter \"-\" specified"},
        {nullptr, 0, {}, "", nullptr},
        {nullptr, 0, {"x"}, nullptr, "Extraneous parameter \"x\" specified"},
        {nullptr, 0, {"--x"}, nullptr, "Unknown flag \"--x\""},
        {ConnectArgs, 0, {"--connect"}, "[connect=]", nullptr},
        {ConnectArgs, 0, {"--con=192.0.2.1:25"}, "[connect=192.0.2.1:25]", nullptr},
        {ConnectArgs, 0, {"--connect="}, "[connect=]", nullptr},
        {FileOfNamesArgs, 0, {"--server=a", "n"}, "[server=a][name=n]", nullptr},
        {FileOfNamesArgs, 0, {"--li=f", "--server=a"}, "[list=f][server=a]", nullptr},
        {FileOfNamesArgs, 0, {"--list=f", "--server=a", "n", "z"}, "[list=f][server=a][name=n][zone=z]", nullptr},
        {FileOfNamesArgs, 0, {"--server=a"}, nullptr, "Required parameter \"name\" missing"},
        {FileOfNamesArgs, 0, {"--list=f"}, nullptr, "Required parameter \"--server\" missing"},
        {FileOfNamesArgs,
         0,
         {"--list=f", "--server=a", "n", "z", "x"},
         nullptr,
         "Extraneous parameter \"x\" specified"},
        {AnyArgs, AnyNamed, {"--Mo", "f"}, "[Mo=][file=f]", nullptr},
        {AnyArgs, AnyNamed, {"--any=1=2", "-x", "f"}, "[any=1=2][x=][file=f]", nullptr},
        {AnyArgs, AnyNamed, {"--"}, nullptr, "Empty flag specified"},
        {AnyArgs, AnyNamed, {"--mode=1"}, nullptr, "Required parameter \"file\" missing"},
        {AnyArgs, AnyNamed, {"f", "g"}, nullptr, "Extraneous parameter \"g\" specified"},
        {nullptr, AnyNamed, {"--x"}, "[x=]", nullptr},
    };
    for (Case const& c : cases) {
        SCOPED_TRACE(join(c.words));
        // Element 0 stands for the command word; binding starts with the word after it.
        Argv argv("cmd", c.words);
        if (c.error) {
            EXPECT_THROW_MSG(CmdlineParser::parseArgs(c.table, c.cmdFlags, argv.argc(), argv.argv()), ParseException,
                             c.error);
        } else {
            // Catching here reports the message and lets the loop go on with the other cases.
            try {
                ArgList args = CmdlineParser::parseArgs(c.table, c.cmdFlags, argv.argc(), argv.argv());
                EXPECT_EQ(c.bound, describe(args));
            } catch (std::exception const& e) {
                ADD_FAILURE() << "threw " << e.what();
            }
        }
    }
}

// A named parameter given twice stays twice in the list; findValue gives the
// first.
TEST(CmdlineParserTest, RepeatedNamedParameterKeepsBoth) {
    // The abbreviation and the full name both end up under the full name subject, so one lookup
    // covers them.
    Argv argv("newcert", {"--s=/CN=a", "--subject=/CN=b"});
    ArgList args = CmdlineParser::parseArgs(CertArgs, 0, argv.argc(), argv.argv());
    EXPECT_EQ("[subject=/CN=a][subject=/CN=b]", describe(args));
    Ptr<StringObject> subject = args.findValue("subject");
    // Stops the test on null, since the next line dereferences the pointer.
    ASSERT_TRUE(subject);
    EXPECT_EQ("/CN=a", str(*subject));
}

namespace {

// What the handlers of the command tables below were called with.
struct Calls {
    // One entry for each handler call, so comparing the whole vector also shows how often a
    // handler ran.
    std::vector<std::string> log;
};

// Shared by the handlers. The context must point to a Calls, because the cast cannot check it. An
// entry is the command's name followed by its bound parameters, such as adduser[name=bob].
void record(void* context, char const* command, ArgList& args) {
    static_cast<Calls*>(context)->log.push_back(command + describe(args));
}

ArgEntry const UserArgs[] = {{"name", "name", 0}, {nullptr, nullptr, 0}};
ArgEntry const GroupArgs[] = {{"group", "group", 0}, {nullptr, nullptr, 0}};
ArgEntry const GrantArgs[] = {{"level", "n", Named}, {nullptr, nullptr, 0}};
ArgEntry const ListArgs[] = {{"all", nullptr, Named | Optional}, {"path", "path", Optional}, {nullptr, nullptr, 0}};

// The handlers capture nothing; what they need reaches them through the context argument. The row
// of nulls ends the table, as in the other tables here.
CmdEntry const RoleCmds[] = {
    {"grant", GrantArgs, [](void* c, ArgList& a) { record(c, "grant", a); }, 0},
    {nullptr, nullptr, nullptr, 0},
};

// adduser and addgroup share the prefix add, and del begins delete, which gives the ambiguous
// cases. A row with SubCmds holds a command table where other rows hold a parameter table, and has
// no handler of its own.
CmdEntry const UserCmds[] = {
    {"adduser", UserArgs, [](void* c, ArgList& a) { record(c, "adduser", a); }, 0},
    {"addgroup", GroupArgs, [](void* c, ArgList& a) { record(c, "addgroup", a); }, 0},
    {"del", UserArgs, [](void* c, ArgList& a) { record(c, "del", a); }, 0},
    {"delete", UserArgs, [](void* c, ArgList& a) { record(c, "delete", a); }, 0},
    {"purge", nullptr, [](void* c, ArgList& a) { record(c, "purge", a); }, Hidden},
    {"role", RoleCmds, nullptr, SubCmds},
    {nullptr, nullptr, nullptr, 0},
};

// Entry point of the lookups. user leads to UserCmds and from there role leads to RoleCmds, so a
// command can take up to three words. fail ignores its context and can run with a null one.
CmdEntry const TopCmds[] = {
    {"user", UserCmds, nullptr, SubCmds},
    {"list", ListArgs, [](void* c, ArgList& a) { record(c, "list", a); }, 0},
    {"run", nullptr, [](void* c, ArgList& a) { record(c, "run", a); }, AnyNamed},
    {"fail", nullptr, [](void*, ArgList&) { throw CommandException("boom"); }, 0},
    {nullptr, nullptr, nullptr, 0},
};

} // namespace

// Commands and groups are chosen by unambiguous prefix, ignoring case; an
// exact name does not beat a longer one; the handler gets the context and the
// bound parameters, and is not called when anything fails.
TEST(CmdlineParserTest, RunCommandSelectsAndCallsHandler) {
    // Exactly one of call and error is set.
    struct Case {
        std::vector<std::string> words;
        char const* call; // the handler's log entry, or null when it throws
        char const* error;
    };
    // Each word is matched only within the table reached so far: r means run at the top but role
    // below user. No word at all and an empty word both give "No command specified", while a group
    // name with nothing after it gives "Ambiguous command", even for role with its single command.
    // A hidden command such as purge can still be run.
    Case const cases[] = {
        {{"user", "adduser", "bob"}, "adduser[name=bob]", nullptr},
        {{"user", "dele", "bob"}, "delete[name=bob]", nullptr},
        {{"USER", "ADDG", "staff"}, "addgroup[group=staff]", nullptr},
        {{"u", "p"}, "purge", nullptr},
        {{"user", "role", "grant", "--lev=3"}, "grant[level=3]", nullptr},
        {{"us", "r", "g", "--level=3"}, "grant[level=3]", nullptr},
        {{"l", "--all"}, "list[all=]", nullptr},
        {{"list", "p", "--a"}, "list[path=p][all=]", nullptr},
        {{"r", "--Any=x", "-y"}, "run[Any=x][y=]", nullptr},
        {{}, nullptr, "No command specified"},
        {{""}, nullptr, "No command specified"},
        {{"user", ""}, nullptr, "No command specified"},
        {{"userx"}, nullptr, "Unknown command"},
        {{"user", "x"}, nullptr, "Unknown command"},
        {{"user", "role", "grant2"}, nullptr, "Unknown command"},
        {{"user", "a", "bob"}, nullptr, "Ambiguous command"},
        {{"user", "del", "bob"}, nullptr, "Ambiguous command"},
        {{"user", "DEL"}, nullptr, "Ambiguous command"},
        {{"user"}, nullptr, "Ambiguous command"},
        {{"user", "role"}, nullptr, "Ambiguous command"},
        {{"user", "addu", "bob", "extra"}, nullptr, "Extraneous parameter \"extra\" specified"},
        {{"user", "role", "grant"}, nullptr, "Required parameter \"--level\" missing"},
        {{"list", "--all=1"}, nullptr, "Flag \"--all\" doesn't take a value"},
        {{"run", "pos"}, nullptr, "Extraneous parameter \"pos\" specified"},
    };
    for (Case const& c : cases) {
        SCOPED_TRACE(join(c.words));
        Argv argv("prog", c.words);
        // New for each case, so entries of earlier cases cannot hide a missing call.
        Calls calls;
        if (c.error) {
            EXPECT_THROW_MSG(CmdlineParser::runCommand(TopCmds, &calls, argv.argc(), argv.argv()), ParseException,
                             c.error);
            // Parameters are bound before the handler is called. In user addu bob extra the
            // command is found, yet the surplus word stops it before anything is logged.
            EXPECT_TRUE(calls.log.empty());
        } else {
            EXPECT_NO_THROW(CmdlineParser::runCommand(TopCmds, &calls, argv.argc(), argv.argv()));
            // Exactly one entry is expected, so a second call would fail as well.
            EXPECT_EQ(std::vector<std::string>{c.call}, calls.log);
        }
    }
}

// What a handler throws reaches the caller unchanged; a null table holds no
// commands.
TEST(CmdlineParserTest, RunCommandPassesHandlerErrorsOn) {
    Argv fail("prog", {"fail"});
    // The null context is fine here because the fail handler does not touch it. Its
    // CommandException must arrive as such and not turn into the ParseException used for bad
    // input.
    EXPECT_THROW_MSG(CmdlineParser::runCommand(TopCmds, nullptr, fail.argc(), fail.argv()), CommandException, "boom");
    Argv any("prog", {"x"});
    EXPECT_THROW_MSG(CmdlineParser::runCommand(nullptr, nullptr, any.argc(), any.argv()), ParseException,
                     "Unknown command");
}

namespace {

// Keeps the lines written, and the unfinished one.
class RecordingLineWriter : public LineWriter {
public:
    // Text collects in pending until writeln completes the line and moves it to lines. Anything
    // left in pending is a line that was started but not ended.
    void write(StringDsc const& text) override { pending += str(text); }
    void writeln(StringDsc const& text) override {
        lines.push_back(pending + str(text));
        pending.clear();
    }

    std::vector<std::string> lines;
    std::string pending;
};

// Named and positional rows are mixed on purpose, so the usage line has to reorder them. A
// positional row shows its second text, as path does for file, and falls back to its name when
// that is null, as extra does.
ArgEntry const ShowArgs[] = {
    {"file", "path", 0},   {"all", nullptr, Named | Optional}, {"depth", "n", Named | Optional | Hidden},
    {"mode", "m", Named},  {"extra", nullptr, Optional},       {"level", "lvl", Optional | Hidden},
    {nullptr, nullptr, 0},
};

// Holds only the end row, so create prints without parameters, just as a command with a null table
// does.
ArgEntry const NoArgs[] = {{nullptr, nullptr, 0}};

CmdEntry const TableCmds[] = {
    {"create", NoArgs, nullptr, 0},
    {nullptr, nullptr, nullptr, 0},
};

// Mixes a plain command, a hidden one and a nested group, so that the prefix db has to carry on
// into db table create.
CmdEntry const DbCmds[] = {
    {"list", nullptr, nullptr, 0},
    {"drop", nullptr, nullptr, Hidden},
    {"table", TableCmds, nullptr, SubCmds},
    {nullptr, nullptr, nullptr, 0},
};

// reset is not hidden itself; it is left out because the admin row that leads to it is.
CmdEntry const AdminCmds[] = {
    {"reset", nullptr, nullptr, 0},
    {nullptr, nullptr, nullptr, 0},
};

CmdEntry const HelpCmds[] = {
    {"show", ShowArgs, nullptr, 0},       {"db", DbCmds, nullptr, SubCmds},
    {"secret", nullptr, nullptr, Hidden}, {"admin", AdminCmds, nullptr, SubCmds | Hidden},
    {"plain", nullptr, nullptr, 0},       {nullptr, nullptr, nullptr, 0},
};

CmdEntry const EmptyCmds[] = {{nullptr, nullptr, nullptr, 0}};

} // namespace

// One line per command, named parameters before positional ones; groups
// prefix their sub-commands; hidden rows only on request.
TEST(CmdlineParserTest, FormatCmdTableWritesUsageLines) {
    // lines is the complete expected output in table order, so an extra line fails as surely as a
    // missing one.
    struct Case {
        bool showHidden;
        std::vector<std::string> lines;
    };
    // Square brackets mark optional parameters. With showHidden the same tables also give --depth,
    // lvl, drop, secret and admin reset, each in its place in the order. A group gets no line of
    // its own; its name appears only in front of its commands.
    Case const cases[] = {
        {false,
         {
             "  show [--all] --mode=m path [extra]",
             "  db list",
             "  db table create",
             "  plain",
         }},
        {true,
         {
             "  show [--all] [--depth=n] --mode=m path [extra] [lvl]",
             "  db list",
             "  db drop",
             "  db table create",
             "  secret",
             "  admin reset",
             "  plain",
         }},
    };
    for (Case const& c : cases) {
        SCOPED_TRACE(c.showHidden);
        RecordingLineWriter writer;
        // The last argument is the indent put before each line.
        CmdlineParser::formatCmdTable(HelpCmds, writer, c.showHidden, "  ");
        EXPECT_EQ(c.lines, writer.lines);
        // Nothing pending means that the last line was ended too.
        EXPECT_EQ("", writer.pending);
    }
}

// The key tool's own table layout, and tables that hold nothing.
TEST(CmdlineParserTest, FormatCmdTableEdgeTables) {
    // The three rows are positional and required, so they print as bare words in table order.
    ArgEntry const dkArgs[] = {
        {"selector", "selector", 0}, {"domain", "domain", 0}, {"bits", "bits", 0}, {nullptr, nullptr, 0}};
    CmdEntry const tool[] = {
        {"newcert", CertArgs, nullptr, 0},
        {"newdk", dkArgs, nullptr, 0},
        {nullptr, nullptr, nullptr, 0},
    };
    RecordingLineWriter writer;
    CmdlineParser::formatCmdTable(tool, writer, false, "    ");
    std::vector<std::string> const expected = {
        "    newcert [--subject=/field1=value1/field2=value2.../]",
        "    newdk selector domain bits",
    };
    EXPECT_EQ(expected, writer.lines);

    // An optional value gets its own brackets, with the equals sign inside them:
    // [--connect[=address]].
    CmdEntry const connect[] = {{"probe", ConnectArgs, nullptr, 0}, {nullptr, nullptr, nullptr, 0}};
    RecordingLineWriter optionalValue;
    CmdlineParser::formatCmdTable(connect, optionalValue, false, "  ");
    EXPECT_EQ(std::vector<std::string>{"  probe [--connect[=address]]"}, optionalValue.lines);

    // One writer serves both a null table and one with only its end row; neither may write even an
    // empty line. Hidden rows are switched on, so the silence cannot come from filtering.
    RecordingLineWriter none;
    CmdlineParser::formatCmdTable(nullptr, none, true, "  ");
    CmdlineParser::formatCmdTable(EmptyCmds, none, true, "  ");
    EXPECT_TRUE(none.lines.empty());
    EXPECT_EQ("", none.pending);
}
