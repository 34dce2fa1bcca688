// CmdlineParser: table-driven commands and parameters of a command line.
#ifndef TVLO_UTIL_CMDLINEPARSER_H
#define TVLO_UTIL_CMDLINEPARSER_H

#include <cstdint>

#include "lang/Exception.h"
#include "lang/String.h"
#include "util/ArgList.h"
#include "util/LineWriter.h"

// Selects a command from a constant table by its name or an unambiguous
// prefix, binds the words after it to the command's parameter table and calls
// its handler. Tables may nest (command groups); parameters are positional or
// named ("--name=value", "--switch"), required or optional, and may be hidden
// from the help. Static only; every error is a ParseException.
class CmdlineParser {
public:
    CmdlineParser() = delete;

    // On parameter rows: given by name (two dashes or one) rather than by position.
    static constexpr int32_t CmdFlagNamed = 1;
    // On parameter rows: may be absent.
    static constexpr int32_t CmdFlagOptional = 2;
    // On command and parameter rows: left out of the help unless hidden
    // entries are asked for. No effect on parsing.
    static constexpr int32_t CmdFlagHidden = 4;
    // On command rows: `args` is a nested command table; the next word selects
    // the sub-command.
    static constexpr int32_t CmdFlagSubCmds = 8;
    // On command rows: named parameters are taken as typed, without looking
    // them up in the parameter table.
    static constexpr int32_t CmdFlagAnyNamed = 16;
    // On named parameter rows with a `valueName`: the value may be left out,
    // "--name" standing for the empty value; the help shows
    // "--name[=valueName]".
    static constexpr int32_t CmdFlagOptionalValue = 32;
    // On named parameter rows: when the parameter is given, the required
    // positional rows may be left out; it names where their values come
    // from instead, as "checkdk --batch=FILE" names a file of them. Whether
    // both may be given is the handler's business.
    static constexpr int32_t CmdFlagReplacesPositionals = 64;

    // Receives the context given to runCommand and the bound parameters;
    // reports failure by throwing.
    typedef void (*Handler)(void* context, ArgList& args);

    // One row of a command table; a row with a null `name` ends the table.
    struct CmdEntry {
        char const* name;
        // ArgEntry rows, or CmdEntry rows with CmdFlagSubCmds; may be null.
        void const* args;
        // Not used for a row with CmdFlagSubCmds.
        Handler handler;
        int32_t flags;

        // Whether `name` starts with `text` ignoring case: "newdk" matches
        // "NEW" and "", not "newdkx".
        bool matches(CString const& text) const;
    };

    // One row of a parameter table; a row with a null `name` ends the table.
    struct ArgEntry {
        char const* name;
        // Named row: the value's placeholder in the help, null for a switch
        // that takes no value. Positional row: its text in the help.
        char const* valueName;
        int32_t flags;

        // False for a positional row; otherwise whether `name` starts with
        // `text` ignoring case.
        bool matches(CString const& text) const;
    };

    // Recognises a flag word and stores its name without the dashes:
    // "--name" -> "name", "--" -> "", "-n" -> "n"; true. For "-" and words
    // without a leading dash returns false and leaves `name` unchanged.
    static bool getFlagName(String& name, char const* word);

    // The one row of `table` (null: no rows) whose name starts with `word`
    // ignoring case. Throws ParseException "Unknown command" when none does,
    // "Ambiguous command" when more than one does.
    static CmdEntry const* findCommand(CmdEntry const* table, CString const& word);

    // Runs the command that argv[1] selects in `table`, passing `context` to
    // its handler. argv[0] is the word before the command word and `argc`
    // counts it. The bound parameters are destroyed when the handler returns
    // or throws. Throws ParseException "No command specified", "Unknown
    // command" or "Ambiguous command" (also for a group without a
    // sub-command word), or whatever parseArgs or the handler throw.
    static void runCommand(CmdEntry const* table, void* context, int argc, char const* const* argv);

    // Binds argv[1] to argv[argc - 1] to the rows of `table` (null: no
    // parameters), in the order the words stand. `cmdFlags` are the command
    // row's flags. Throws ParseException for the first bad word, or for the
    // first required row left unbound (positional rows not counted when a
    // CmdFlagReplacesPositionals row is bound).
    static ArgList parseArgs(ArgEntry const* table, int32_t cmdFlags, int argc, char const* const* argv);

    // Writes one usage line per command row (one line per sub-command of a
    // group), each starting with `indent`: named parameters first, then the
    // positional ones, optional ones in brackets:
    // "    newcert [--subject=/field1=value1/field2=value2.../]". A null or
    // empty table writes nothing.
    static void formatCmdTable(CmdEntry const* table, LineWriter& writer, bool showHidden, CString const& indent);
};

#endif
