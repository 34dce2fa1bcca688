// NewCert: the subject, the key size and the output of newcert.
#include "tool/NewCert.h"

#include <sys/stat.h>
#include <unistd.h>

#include "crypto/X509CertificateGenerator.h"
#include "io/OutputStream.h"
#include "lang/StringObject.h"
#include "net/EmailAddress.h"
#include "tool/Names.h"
#include "tool/Secrets.h"
#include "util/ArgList.h"

namespace {

// When standard output is a regular file, others lose their access to it
// before the key goes there (the group keeps its bits: keys are often shared
// with a group of servers); a file the process may not change stays as it
// is. The file's size, or -1 when standard output is not a regular file.
long long protectRegularStdout() {
    struct stat st;
    if (::fstat(STDOUT_FILENO, &st) != 0 || !S_ISREG(st.st_mode)) return -1;
    if ((st.st_mode & S_IRWXO) != 0) (void)::fchmod(STDOUT_FILENO, st.st_mode & 07770);
    return st.st_size;
}

// The key size of --bits, or the generator's default without it. A bad
// number is the scanner's ParseException.
int certKeyBits(ArgList& args) {
    Ptr<StringObject> bits = args.findValue("bits");
    if (bits == nullptr) return X509CertificateGenerator::DefaultKeyBits;
    return keyBits(*bits, "");
}

} // namespace

bool usableCommonName(StringDsc const& name) { return name.length <= 64 && EmailAddress::isValidDomain(name, true); }

String subjectOfHost(StringDsc const& hostName) {
    StringDsc const name = usableCommonName(hostName) ? hostName : StringDsc("localhost");
    String subject("/CN=");
    for (int i = 0; i < name.length; ++i) {
        char const c = name.pointer[i];
        if (c == '/' || c == '=' || c == '\\') subject.append('\\');
        subject.append(c);
    }
    return subject;
}

void cmdNewCert(void* context, ArgList& args) {
    OutputStream& out = *static_cast<OutputStream*>(context);
    Ptr<StringObject> given = args.findValue("subject");
    String subject = given != nullptr ? String(*given) : subjectOfHost(hostNameOrLocalhost());
    X509CertificateGenerator generator;
    generator.setSubject(subject);
    generator.setKeyBits(certKeyBits(args));
    generator.setProgressOutput(STDERR_FILENO);
    keepSecretsOutOfDumps();
    String text = generator.generateCertificate();
    WipeOnExit wipe(text);
    long long const startSize = protectRegularStdout();
    try {
        out.write(text);
        out.flush();
    } catch (...) {
        // No part of the key stays in a file that could not take all of it;
        // the write's error is the one to report.
        if (startSize >= 0 && ::ftruncate(STDOUT_FILENO, static_cast<off_t>(startSize)) != 0) {
        }
        throw;
    }
}
