// ArgList: the parameters of one command as bound by CmdlineParser.
#ifndef TVLO_UTIL_ARGLIST_H
#define TVLO_UTIL_ARGLIST_H

#include "lang/Ptr.h"
#include "lang/String.h"
#include "lang/StringObject.h"
#include "util/DList.h"

// The arguments of one command line in the order they stood there; the list
// owns them and deletes them with itself. The same name may occur more than
// once. Built by CmdlineParser::parseArgs and lent to the command's handler;
// one thread at a time.
class ArgList {
public:
    // One argument: for a positional parameter its row's name and the word;
    // for a named one the row's full name (or the name as typed where any name
    // is accepted) and the text after the first "=", empty for a switch.
    class Arg : public Item {
    public:
        Arg(StringDsc const& argName, StringDsc const& argValue) : name(argName), value(argValue) {}

        String name;
        String value;
    };

    ArgList() = default;
    // Takes over every argument of `other`, which is left empty.
    ArgList(ArgList&& other) { _args.appendFrom(other._args); }
    ArgList(ArgList const&) = delete;
    ArgList& operator=(ArgList const&) = delete;

    // Appends a new argument holding copies of both texts and returns it; the
    // list keeps it.
    Arg* append(StringDsc const& name, StringDsc const& value);

    // Null when the list is empty.
    Arg* first() const { return _args.first(); }
    // The argument after `arg`, null after the last; first() for null.
    Arg* next(Arg* arg) const { return _args.next(arg); }
    int size() const { return _args.size(); }

    // The first argument whose name equals `name` ignoring case, or null.
    Arg* find(CString const& name) const;
    // A new StringObject with a copy of find(name)'s value, or null when
    // find(name) is null.
    Ptr<StringObject> findValue(CString const& name) const;

private:
    List<Arg> _args;
};

#endif
