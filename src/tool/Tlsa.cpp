// Tlsa: the certificate, the owner name and the chosen form of the record.
#include "tool/Tlsa.h"

#include "io/OutputStream.h"
#include "lang/Exception.h"
#include "lang/StringObject.h"
#include "net/DnsServer.h"
#include "net/EmailAddress.h"
#include "net/TlsaRecord.h"
#include "tool/CertificateFile.h"
#include "tool/ExitStatus.h"
#include "tool/Names.h"
#include "tool/TlsaPublishing.h"
#include "util/ArgList.h"

// Builds the owner name for a port and host, then prints the TLSA record of a certificate under
// it. Parse and domain errors become usage errors here, while the record's layout is left to
// publishTlsa. The port goes back through the reference as well as into the name: without a port
// text it is 25.
String tlsaOwner(StringDsc const* portText, StringDsc const& host, int& port) {
    port = 25;
    if (portText != nullptr) {
        try {
            port = DnsServer::parsePort(*portText);
        } catch (ParseException const& e) {
            throw ExitStatusException(e.getMessage(), ExitUsage);
        }
    }
    try {
        return TlsaRecord::ownerName(port, host);
    } catch (EmailDomainException const& e) {
        throw ExitStatusException(concat("Invalid host: ", e.getMessage()), ExitUsage);
    }
}

void cmdTlsa(void* context, ArgList& args) {
    OutputStream& out = *static_cast<OutputStream*>(context);
    Ptr<StringObject> portText = args.findValue("port");
    Ptr<StringObject> format = args.findValue("format");
    Ptr<StringObject> path = args.findValue("cert");
    int port;
    // Owner and format are settled before the certificate is read, so a bad argument fails without
    // waiting for standard input.
    String const owner = tlsaOwner(portText.get(), *args.findValue("host"), port);
    TlsaFormat const chosen = format != nullptr ? parseTlsaFormat(*format) : TlsaFormat::Zone;
    Ptr<X509Certificate> certificate = readCertificateFile(path.get());
    out.write(publishTlsa(chosen, owner, TlsaRecord::forCertificate(*certificate)));
}
