// ArgList: appending and looking up bound arguments.
#include "util/ArgList.h"

// Appends bound arguments at the tail of the list and looks names up by walking from the head, so
// of several arguments with one name the earliest is found.
ArgList::Arg* ArgList::append(StringDsc const& name, StringDsc const& value) {
    Arg* arg = new Arg(name, value);
    _args.linkAfter(_args.last(), arg);
    return arg;
}

ArgList::Arg* ArgList::find(CString const& name) const {
    for (Arg* arg = first(); arg; arg = next(arg))
        if (arg->name.equalsIgnoreCase(name)) return arg;
    return nullptr;
}

Ptr<StringObject> ArgList::findValue(CString const& name) const {
    Arg* arg = find(name);
    if (!arg) return Ptr<StringObject>();
    return StringObject::New(arg->value);
}
