// KeyFile: the private key that checkdk and record read from a PEM file.
#ifndef TVLO_TOOL_KEYFILE_H
#define TVLO_TOOL_KEYFILE_H

#include "lang/Ptr.h"
#include "lang/String.h"

class PrivateKey;

// A key file is a few kilobytes; anything larger is not one.
constexpr int MaxKeyFileSize = 64 * 1024;

// The unencrypted private key in the PEM file at `path`, which must be a
// regular file of at most MaxKeyFileSize bytes (a FIFO or a device is refused
// at once, never waited on), for the command named `command`. Its text is
// wiped on every way out. Throws ExitStatusException (ExitUsage) "Error
// reading key: " + the reason:
//   a FIFO -> "Error reading key: Error opening k.pem: not a regular file"
//   an encrypted key, "record" -> "Error reading key: k.pem is encrypted:
//   record needs the unencrypted key newdk writes"
Ptr<PrivateKey> readKeyFile(CString const& path, char const* command = "checkdk");

// The key file of `selector` and `domain` when none is named:
//   "s1", "a.b" -> s1.a.b.pem
String defaultKeyPath(StringDsc const& selector, StringDsc const& domain);

// The line that refuses the key of the file `path`, which is not an RSA key:
//   an EC key -> "The key in k.pem is an EC key: the Tarvello signer takes RSA keys"
String notRsaKeyLine(StringDsc const& path, PrivateKey const& key);

#endif
