// The host's network identity: qualified name, resolver settings, interfaces.
#ifndef TVLO_NET_INET_H
#define TVLO_NET_INET_H

#include "lang/String.h"

// `name` + "." + `defaultDomain` when the name is not empty, has no dot, does
// not begin with "[" and the default is not empty; else the name unchanged:
// ("mail", "a.b") -> "mail.a.b"; ("mail.x", "a.b") -> "mail.x".
String qualifyDomain(CString const& name, StringDsc const& defaultDomain);

#endif
