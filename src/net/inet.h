// The host's network identity: qualified name, resolver settings, interfaces.
#ifndef TVLO_NET_INET_H
#define TVLO_NET_INET_H

#include "lang/Ptr.h"
#include "lang/String.h"
#include "lib/IOException.h"
#include "net/IpAddress.h"
#include "util/HashSet.h"
#include "util/LinkedList.h"
#include "util/StringSet.h"

// `name` + "." + `defaultDomain` when the name is not empty, has no dot, does
// not begin with "[" and the default is not empty; else the name unchanged:
// ("mail", "a.b") -> "mail.a.b"; ("mail.x", "a.b") -> "mail.x".
String qualifyDomain(CString const& name, StringDsc const& defaultDomain);

// The host's name and its resolver settings: `hostName` the qualified host
// name, `domain` the resolver's domain, `nameServers` a new list of
// IpAddressObjects in file order. Reads gethostname and "/etc/resolv.conf" as
// readDnsConfig() describes. Throws IOException "Error getting host name"
// with the errno status, the file's IOException or FileNotFoundException, or
// the ParseException of a name server that is not an address; outputs
// already filled keep their values then.
void getDnsConfig(String& hostName, String& domain, Ptr<LinkedList>& nameServers);
// The resolver part of getDnsConfig on the file `resolverPath`, `hostName`
// holding the bare host name on entry. The first "domain" or "search" line
// gives `domain` (its first word), every "nameserver" line one address;
// keywords in any case, anything else ignored. Then one trailing dot goes
// from the host name and from the domain, the host name is qualified with
// the domain, and a domain still empty is taken from the host name: host
// "mail.x.y" without domain lines gives the domain "x.y".
void readDnsConfig(CString const& resolverPath, String& hostName, String& domain, Ptr<LinkedList>& nameServers);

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
