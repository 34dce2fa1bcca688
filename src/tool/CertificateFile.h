// CertificateFile: reading the certificate of tlsa and checktlsa from a file or standard input.
#ifndef TVLO_TOOL_CERTIFICATEFILE_H
#define TVLO_TOOL_CERTIFICATEFILE_H

#include "crypto/X509Certificate.h"
#include "lang/Ptr.h"
#include "lang/String.h"

// newcert's output is a few kilobytes; anything this large is not a certificate file.
constexpr int MaxCertificateFileSize = 1024 * 1024;

// The first certificate in the file at `path`, or on standard input when
// `path` is null. The text read, a private key in it included, is wiped
// before this returns. Throws ExitStatusException (ExitUsage) "Error
// reading certificate: " + the reason: the file's IOException, "x is not a
// regular file", "x is too large for a certificate file", or
// X509Certificate::readPem's message.
Ptr<X509Certificate> readCertificateFile(CString const* path);

// How a message names where the certificate came from: the path, or
// "standard input".
String certificateSource(CString const* path);

#endif
