// The host's network identity: qualified name, resolver settings, interfaces.
#ifndef TVLO_NET_INET_H
#define TVLO_NET_INET_H

#include "lang/Ptr.h"
#include "lang/String.h"

class HashSet;
class LinkedList;
class StringSet;

// `name` + "." + `defaultDomain` when the name is not empty, has no dot, does
// not begin with "[" and the default is not empty; else the name unchanged:
// ("mail", "a.b") -> "mail.a.b"; ("mail.x", "a.b") -> "mail.x".
String qualifyDomain(CString const& name, StringDsc const& defaultDomain);

// The addresses of the host's interfaces as IpAddressObjects, each once,
// without any-addresses (0.0.0.0, ::) and multicast addresses. Uses
// enumIpAddressesWithIoctl() when TVLO_USE_GETIFADDRS is set to a text that
// does not start with a non-zero number ("0", "no"), else
// enumIpAddressesWithGetifaddrs().
Ptr<HashSet> enumIpAddresses();
// Both families. Throws IOException "Error reading interface addresses
// (getifaddrs)" with the errno status.
Ptr<HashSet> enumIpAddressesWithGetifaddrs();
// What SIOCGIFCONF lists: on Linux the IPv4 addresses only. Throws
// IOException "Error creating socket" or "Error getting IP address list
// (SIOCGIFCONF)" with the errno status; a list that fills even the largest
// buffer counts as failed (ENOMEM) rather than being cut short.
Ptr<HashSet> enumIpAddressesWithIoctl();
// The hardware addresses of the Ethernet interfaces as twelve upper-case hex
// digits ("0025904A1B2C") in a case-insensitive set; all-zero addresses are
// left out. Throws as enumIpAddressesWithGetifaddrs().
Ptr<StringSet> enumMacAddresses();

#endif
