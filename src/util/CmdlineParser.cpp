// CmdlineParser: command selection, parameter binding and usage lines.
#include "util/CmdlineParser.h"

#include "lang/AssertionError.h"
#include "lang/Exception.h"
#include "util/ArgList.h"
#include "util/LineWriter.h"

namespace {

// The first row at or after `row` that is positional, or null.
CmdlineParser::ArgEntry const* nextPositional(CmdlineParser::ArgEntry const* row) {
    // A null table has no rows, so the walk below, which stops only at a null name, must not start
    // on it.
    if (!row) return nullptr;
    for (; row->name; ++row)
        if (!(row->flags & CmdlineParser::CmdFlagNamed)) return row;
    return nullptr;
}

// `prefix` + `text` + `suffix` as a ParseException.
ParseException parseError(char const* prefix, StringDsc const& text, char const* suffix) {
    String message(prefix);
    message.append(text);
    message.append(suffix);
    return ParseException(message);
}

// Binds one flag word (its text after the dashes is `body`) to its row of
// `table` and appends it to `args`.
void bindFlag(ArgList& args, CmdlineParser::ArgEntry const* table, int32_t cmdFlags, StringDsc const& body) {
    if (body.length == 0) throw ParseException("Empty flag specified");
    int eq = body.indexOf("=");
    bool hasValue = eq >= 0;
    String name(hasValue ? body.substring(0, eq) : body);
    ArgList::Arg* arg = args.append(name, hasValue ? body.substring(eq + 1, body.length) : StringDsc());
    // Any name is taken as typed, with whatever value it has.
    if (cmdFlags & CmdlineParser::CmdFlagAnyNamed) return;

    CmdlineParser::ArgEntry const* candidate = table;
    while (candidate && candidate->name && !candidate->matches(name))
        ++candidate;
    if (!candidate || !candidate->name) throw parseError("Unknown flag \"--", name, "\"");

    for (CmdlineParser::ArgEntry const* row = candidate + 1; row->name; ++row) {
        if (!row->matches(name)) continue;
        if (name.equalsIgnoreCase(candidate->name)) break;
        throw parseError("Ambiguous flag \"--", name, "\", please specify more characters");
    }

    arg->name = candidate->name;
    if (!hasValue && candidate->valueName && !(candidate->flags & CmdlineParser::CmdFlagOptionalValue))
        throw parseError("Value missing for \"--", arg->name, "\"");
    if (hasValue && !candidate->valueName) throw parseError("Flag \"--", arg->name, "\" doesn't take a value");
}

// Appends " --name=value" (brackets when optional) for each visible named row
// of `table`, then " value" for each visible positional row.
void appendUsage(String& line, CmdlineParser::ArgEntry const* table, bool showHidden) {
    if (!table) return;
    for (int pass = 0; pass < 2; pass++) {
        bool named = pass == 0;
        for (CmdlineParser::ArgEntry const* row = table; row->name; ++row) {
            if (((row->flags & CmdlineParser::CmdFlagNamed) != 0) != named) continue;
            if (!showHidden && (row->flags & CmdlineParser::CmdFlagHidden)) continue;
            bool optional = (row->flags & CmdlineParser::CmdFlagOptional) != 0;
            line.append(' ');
            if (optional) line.append('[');
            if (named) {
                line.append("--");
                line.append(row->name);
                if (row->valueName) {
                    bool const valueOptional = (row->flags & CmdlineParser::CmdFlagOptionalValue) != 0;
                    line.append(valueOptional ? "[=" : "=");
                    line.append(row->valueName);
                    if (valueOptional) line.append(']');
                }
            } else {
                line.append(row->valueName ? row->valueName : row->name);
            }
            if (optional) line.append(']');
        }
    }
}

} // namespace

bool CmdlineParser::CmdEntry::matches(CString const& text) const { return CString(name).startsWithIgnoreCase(text); }

bool CmdlineParser::ArgEntry::matches(CString const& text) const {
    // Positional rows never match, so a flag can neither bind one by its name nor become ambiguous
    // because of one.
    if (!(flags & CmdFlagNamed)) return false;
    return CString(name).startsWithIgnoreCase(text);
}

bool CmdlineParser::getFlagName(String& name, char const* word) {
    // For an empty word the first test already fails, so the second character is read only when
    // there is one.
    if (word[0] != '-' || word[1] == '\0') return false;
    name = word[1] == '-' ? word + 2 : word + 1;
    return true;
}

CmdlineParser::CmdEntry const* CmdlineParser::findCommand(CmdEntry const* table, CString const& word) {
    CmdEntry const* entry = table;
    while (entry && entry->name && !entry->matches(word))
        ++entry;
    if (!entry || !entry->name) throw ParseException("Unknown command");
    for (CmdEntry const* later = entry + 1; later->name; ++later)
        if (later->matches(word)) throw ParseException("Ambiguous command");
    return entry;
}

void CmdlineParser::runCommand(CmdEntry const* table, void* context, int argc, char const* const* argv) {
    if (argc <= 1 || argv[1][0] == '\0') throw ParseException("No command specified");
    CmdEntry const* entry = findCommand(table, argv[1]);
    if (entry->flags & CmdFlagSubCmds) {
        if (argc == 2) throw ParseException("Ambiguous command");
        runCommand(static_cast<CmdEntry const*>(entry->args), context, argc - 1, argv + 1);
        return;
    }
    TVLO_ASSERT(entry->handler != nullptr);
    ArgList args = parseArgs(static_cast<ArgEntry const*>(entry->args), entry->flags, argc - 1, argv + 1);
    entry->handler(context, args);
}

ArgList CmdlineParser::parseArgs(ArgEntry const* table, int32_t cmdFlags, int argc, char const* const* argv) {
    ArgList args;
    ArgEntry const* cursor = nextPositional(table);
    for (int i = 1; i < argc; i++) {
        char const* word = argv[i];
        if (word[0] == '-' && word[1] != '\0') {
            bindFlag(args, table, cmdFlags, CString(word[1] == '-' ? word + 2 : word + 1));
            continue;
        }
        if (!cursor) throw parseError("Extraneous parameter \"", word, "\" specified");
        args.append(cursor->name, word);
        cursor = nextPositional(cursor + 1);
    }
    if (table) {
        bool positionalsReplaced = false;
        for (ArgEntry const* row = table; row->name; ++row)
            if ((row->flags & CmdFlagReplacesPositionals) && args.find(row->name)) positionalsReplaced = true;
        for (ArgEntry const* row = table; row->name; ++row) {
            if ((row->flags & CmdFlagOptional) || args.find(row->name)) continue;
            if (positionalsReplaced && !(row->flags & CmdFlagNamed)) continue;
            String name((row->flags & CmdFlagNamed) ? "--" : "");
            name.append(row->name);
            throw parseError("Required parameter \"", name, "\" missing");
        }
    }
    return args;
}

void CmdlineParser::formatCmdTable(CmdEntry const* table, LineWriter& writer, bool showHidden, CString const& indent) {
    if (!table) return;
    for (CmdEntry const* row = table; row->name; ++row) {
        // Skipping a hidden group here also leaves out its sub-commands, even those not marked
        // hidden.
        if (!showHidden && (row->flags & CmdFlagHidden)) continue;
        String line(indent);
        line.append(row->name);
        if (row->flags & CmdFlagSubCmds) {
            line.append(' ');
            // The line built so far serves as the indent of the nested table, so each sub-command
            // is printed behind its group's name.
            formatCmdTable(static_cast<CmdEntry const*>(row->args), writer, showHidden, line);
            continue;
        }
        appendUsage(line, static_cast<ArgEntry const*>(row->args), showHidden);
        writer.writeln(line);
    }
}
