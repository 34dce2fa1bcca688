// KeyFile: the bounded, non-blocking read of the key file of checkdk and record.
#include "tool/KeyFile.h"

#include "crypto/PrivateKey.h"
#include "io/RegularFileText.h"
#include "lib/IOException.h"
#include "tool/ExitStatus.h"
#include "tool/Names.h"

// Reads a PEM private key within a size limit and reports file and encryption failures as one
// usage error; small helpers build the default path and the non-RSA refusal.
Ptr<PrivateKey> readKeyFile(CString const& path, char const* command) {
    try {
        String pem;
        // Declared after pem, so it is destroyed first, while the text still exists to be wiped.
        WipeOnExit wipe(pem);
        if (!RegularFileText::readWhole(path, MaxKeyFileSize, pem))
            throw IOException(concat(path, " is too large for a key file"));
        try {
            return PrivateKey::readPem(pem, "");
        } catch (EncryptedKeyException const&) {
            // Thrown as IOException so that the outer catch adds the "Error reading key: " prefix
            // and ExitUsage.
            throw IOException(concat(path, " is encrypted: ", command, " needs the unencrypted key newdk writes"));
        }
    } catch (IOException const& e) {
        throw ExitStatusException(concat("Error reading key: ", e.getMessage()), ExitUsage);
    }
}

String defaultKeyPath(StringDsc const& selector, StringDsc const& domain) {
    return concat(selector, ".", domain, ".pem");
}

String notRsaKeyLine(StringDsc const& path, PrivateKey const& key) {
    return concat("The key in ", path, " is an ", key.typeName(), " key: the Tarvello signer takes RSA keys");
}
