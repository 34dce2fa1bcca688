// KeyFile: the bounded, non-blocking read of checkdk's key file.
#include "tool/KeyFile.h"

#include "crypto/PrivateKey.h"
#include "io/RegularFile.h"
#include "lib/IOException.h"
#include "tool/ExitStatus.h"
#include "tool/Names.h"

Ptr<PrivateKey> readKeyFile(CString const& path) {
    try {
        String pem;
        WipeOnExit wipe(pem);
        if (!readRegularFile(path, MaxKeyFileSize, pem))
            throw IOException(concat(path, " is too large for a key file"));
        try {
            return PrivateKey::readPem(pem, "");
        } catch (EncryptedKeyException const&) {
            throw IOException(concat(path, " is encrypted: checkdk needs the unencrypted key newdk writes"));
        }
    } catch (IOException const& e) {
        throw ExitStatusException(concat("Error reading key: ", e.getMessage()), ExitUsage);
    }
}
