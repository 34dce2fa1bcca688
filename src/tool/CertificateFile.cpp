// CertificateFile: the bounded, wiped read of a certificate text.
#include "tool/CertificateFile.h"

#include <sys/stat.h>

#include "crypto/OpenSSL.h"
#include "io/BufferedFile.h"
#include "lang/Exception.h"
#include "lib/IOException.h"
#include "tool/ExitStatus.h"
#include "tool/Names.h"

namespace {

// Everything `file` holds, up to the limit; `text` is the caller's, so it
// can wipe what was read on every path.
void readAll(BufferedFile& file, String& text, String const& source) {
    char block[4096];
    int n;
    while ((n = file.read(block, sizeof block)) > 0) {
        text.append(StringDsc(block, n));
        if (text.length > MaxCertificateFileSize)
            throw IOException(concat(source, " is too large for a certificate file"));
    }
}

Ptr<X509Certificate> readFrom(CString const* path, String& text) {
    BufferedFile file;
    if (path == nullptr) {
        file.openStd(FileStdIn);
    } else {
        struct stat st;
        // A FIFO or a device would block or never end.
        if (::stat(path->pointer, &st) == 0 && !S_ISREG(st.st_mode))
            throw IOException(concat(*path, " is not a regular file"));
        file.open(*path, 0, nullptr);
    }
    readAll(file, text, certificateSource(path));
    file.close();
    return X509Certificate::readPem(text);
}

} // namespace

String certificateSource(CString const* path) { return path == nullptr ? String("standard input") : String(*path); }

Ptr<X509Certificate> readCertificateFile(CString const* path) {
    String text;
    WipeOnExit wipe(text);
    try {
        return readFrom(path, text);
    } catch (IOException const& e) {
        throw ExitStatusException(concat("Error reading certificate: ", e.getMessage()), ExitUsage);
    } catch (ParseException const& e) {
        throw ExitStatusException(concat("Error reading certificate: ", e.getMessage()), ExitUsage);
    }
}
