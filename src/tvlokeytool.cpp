// tvlokeytool: the key tool's entry, its command tables and command handlers.
#include <cerrno>
#include <cstdint>
#include <exception>
#include <iostream>
#include <sys/stat.h>
#include <unistd.h>

#include "crypto/OpenSSL.h"
#include "crypto/PrivateKey.h"
#include "crypto/PublicKey.h"
#include "crypto/X509CertificateGenerator.h"
#include "io/BufferedFile.h"
#include "io/File.h"
#include "io/FileHandle.h"
#include "io/FileInfo.h"
#include "io/OutputStream.h"
#include "io/SystemError.h"
#include "lang/Exception.h"
#include "lang/String.h"
#include "lang/StringObject.h"
#include "lang/TerminationHandler.h"
#include "lib/IOException.h"
#include "net/DkimRecord.h"
#include "net/DnsTxtLookup.h"
#include "net/EmailAddress.h"
#include "net/inet.h"
#include "util/ArgList.h"
#include "util/CmdlineParser.h"
#include "util/LineWriter.h"
#include "util/LinkedList.h"
#include "util/Matcher.h"
#include "util/Pattern.h"
#include "util/StringParser.h"

namespace {

// Writes to the process's standard output, byte for byte. One instance lives
// for the whole run of main. A failed write or flush throws IOException
// "Error writing to standard output" with the errno, so a full disk or a
// closed pipe is reported instead of being taken for success.
class StdoutOutputStream : public OutputStream {
public:
    void write(StringDsc const& text) override {
        errno = 0;
        std::cout.write(text.pointer, text.length);
        check();
    }
    void flush() override {
        errno = 0;
        std::cout.flush();
        check();
    }

private:
    static void check() {
        if (!std::cout)
            throw IOException("Error writing to standard output", errno ? Status(errno) : StatusNoStatusCode);
    }
};

// One regular-expression replacement over the whole text.
String replaceAll(StringDsc const& text, CString const& pattern, CString const& replacement) {
    return Pattern::compile(pattern, 0)->matcher(text)->replaceAll(replacement);
}

String concat(CString const& prefix, StringDsc const& text) {
    String result(prefix);
    result.append(text);
    return result;
}

// The zone-file entry that publishes a public key: the selector's TXT record
// with the key's Base64 lines as quoted strings, one per line.
//   "s1", PEM with body lines QUJD, REVG ->
//   s1._domainkey<TAB>IN TXT ("k=rsa\; p="
//   <TAB><TAB><TAB>"QUJD"
//   <TAB><TAB><TAB>"REVG")
String dnsRecord(StringDsc const& selector, StringDsc const& publicKeyPem) {
    String lines = replaceAll(publicKeyPem, "^-+BEGIN PUBLIC KEY-+\\s*\\n", "");
    lines = replaceAll(lines, "\n-+END PUBLIC KEY-+\\s*\\n$", "");
    lines = replaceAll(lines, "(?m)^", "\t\t\t\"");
    lines = replaceAll(lines, "(?m)$", "\"");
    String record(selector);
    record.append("._domainkey\t");
    record.append("IN TXT (\"k=rsa\\; p=\"\n");
    record.append(lines);
    record.append(")\n");
    return record;
}

// The identity of the regular file at `path`, not following a link. Anything
// else there (a link, a directory, nothing) is an IOException.
FileInfo reservedFileInfo(String const& path) {
    FileInfo info;
    int rc;
    do {
        rc = ::lstat(path.pointer, &info);
    } while (rc != 0 && errno == EINTR);
    if (rc != 0) throwIOError(concat("Error obtaining information on file ", path), errno);
    if (!S_ISREG(info.st_mode)) throw IOException(concat(path, " is no longer the file that was created"));
    return info;
}

// Writes `text` into the file that was created as `reserved`. When the path
// names another file by now (a link or file put in its place), nothing is
// written and IOException is thrown.
void writeReserved(BufferedFile& out, Ptr<File> const& file, FileInfo const& reserved, StringDsc const& text) {
    out.open(file->getPath(), FileModeWrite | FileModeExisting, nullptr);
    if (!out.getFileInfo().isSameFileAs(reserved) || !reservedFileInfo(file->getPath()).isSameFileAs(reserved)) {
        out.close();
        throw IOException(concat(file->getPath(), " is no longer the file that was created"));
    }
    out.write(text);
    out.close();
}

void cmdNewDk(void* context, ArgList& args) {
    OutputStream& out = *static_cast<OutputStream*>(context);
    Ptr<StringObject> selector = args.findValue("selector");
    Ptr<StringObject> domain = args.findValue("domain");
    Ptr<StringObject> bits = args.findValue("bits");

    try {
        EmailAddress::checkValidDomain(*selector);
    } catch (UnqualifiedDomainException const&) {
        // A selector is normally a single label.
    } catch (EmailDomainException const& e) {
        throw CommandException(concat("Invalid selector: ", e.getMessage()));
    }
    try {
        EmailAddress::checkValidDomain(*domain);
    } catch (EmailDomainException const& e) {
        throw CommandException(concat("Invalid domain: ", e.getMessage()));
    }

    // The key comes first: no file is touched when it cannot be made.
    int32_t const bitCount = static_cast<int32_t>(StringParser::string2Unsigned(*bits));
    Ptr<PrivateKey> key;
    try {
        key = PrivateKey::newRsa(bitCount);
    } catch (SSLException const& e) {
        throw CommandException(concat("Error creating key: ", e.getMessage()));
    }

    String base(*selector);
    base.append('.');
    base.append(*domain);
    Ptr<File> pemFile = File::New(concat(base, ".pem"));
    Ptr<File> dnsFile = File::New(concat(base, ".dns"));

    // Reserve both names; an existing file is never opened for writing.
    if (!pemFile->createNewFile(nullptr))
        throw CommandException(concat(concat("Error saving keys: file ", pemFile->getPath()), " already exists"));
    bool dnsCreated = false;
    try {
        dnsCreated = dnsFile->createNewFile(nullptr);
    } catch (...) {
        pemFile->delet();
        throw;
    }
    if (!dnsCreated) {
        pemFile->delet();
        throw CommandException(concat(concat("Error saving keys: file ", dnsFile->getPath()), " already exists"));
    }

    // Any failure from here on removes both new files.
    auto removeBoth = [&] {
        pemFile->delet();
        dnsFile->delet();
    };
    try {
        FileInfo const pemInfo = reservedFileInfo(pemFile->getPath());
        FileInfo const dnsInfo = reservedFileInfo(dnsFile->getPath());
        BufferedFile file;
        writeReserved(file, pemFile, pemInfo, key->writePem(""));
        writeReserved(file, dnsFile, dnsInfo, dnsRecord(*selector, key->getPublicKeyPem()));
    } catch (IOException const& e) {
        removeBoth();
        throw CommandException(concat("Error saving files: ", e.getMessage()));
    } catch (...) {
        removeBoth();
        throw;
    }

    // The report belongs to the run: when it cannot be written, the run has
    // failed and leaves nothing behind either.
    try {
        out.write(concat(concat("Private key saved to      ", pemFile->getPath()), "\n"));
        out.write(concat(concat("DNS (BIND) entry saved to ", dnsFile->getPath()), "\n"));
        out.flush();
    } catch (...) {
        removeBoth();
        throw;
    }
}

// The key size of --bits, or the generator's default without it. A bad
// number is the scanner's ParseException.
int certKeyBits(ArgList& args) {
    Ptr<StringObject> bits = args.findValue("bits");
    if (bits == nullptr) return X509CertificateGenerator::DefaultKeyBits;
    return static_cast<int32_t>(StringParser::string2Unsigned(*bits));
}

void cmdNewCert(void* context, ArgList& args) {
    OutputStream& out = *static_cast<OutputStream*>(context);
    String subject;
    Ptr<StringObject> given = args.findValue("subject");
    if (given != nullptr) {
        subject = *given;
    } else {
        String hostName;
        String domain;
        Ptr<LinkedList> nameServers;
        try {
            getDnsConfig(hostName, domain, nameServers);
        } catch (ParseException const&) {
            hostName = "localhost";
        } catch (IOException const&) {
            hostName = "localhost";
        }
        subject = concat("/CN=", hostName);
    }
    X509CertificateGenerator generator;
    generator.setSubject(subject);
    generator.setKeyBits(certKeyBits(args));
    out.write(generator.generateCertificate());
}

// The selector and domain checks of newdk, with its messages.
void checkSelectorAndDomain(StringDsc const& selector, StringDsc const& domain) {
    try {
        EmailAddress::checkValidDomain(selector);
    } catch (UnqualifiedDomainException const&) {
        // A selector is normally a single label.
    } catch (EmailDomainException const& e) {
        throw CommandException(concat("Invalid selector: ", e.getMessage()));
    }
    try {
        EmailAddress::checkValidDomain(domain);
    } catch (EmailDomainException const& e) {
        throw CommandException(concat("Invalid domain: ", e.getMessage()));
    }
}

// A key file is a few kilobytes; anything this large is not one.
constexpr int MaxKeyFileSize = 64 * 1024;

// The private key in the PEM file at `path`. Throws CommandException "Error
// reading key: " + the reason (a missing file, no key in it).
Ptr<PrivateKey> readKeyFile(String const& path) {
    try {
        BufferedFile file;
        file.open(path, 0, nullptr);
        String pem;
        char block[4096];
        int n;
        while ((n = file.read(block, sizeof block)) > 0) {
            pem.append(StringDsc(block, n));
            if (pem.length > MaxKeyFileSize) throw IOException(concat(path, " is too large for a key file"));
        }
        file.close();
        return PrivateKey::readPem(pem, "");
    } catch (IOException const& e) {
        throw CommandException(concat("Error reading key: ", e.getMessage()));
    }
}

// What a web form takes as the TXT record's value: "k=rsa; p=" and the
// Base64 of the key's SubjectPublicKeyInfo, on one line.
String webFormValue(PrivateKey const& key) {
    return concat("k=rsa; p=", replaceAll(key.getPublicKeyPem(), "-+[A-Z ]+-+|\\s", ""));
}

// The name and value to publish, on standard output.
void printRecordToPublish(OutputStream& out, StringDsc const& name, PrivateKey const& key) {
    out.write(concat(concat("Record name:  ", name), "\n"));
    out.write(concat(concat("Record value: ", webFormValue(key)), "\n"));
}

[[noreturn]] void invalidRecord(StringDsc const& name, StringDsc const& reason) {
    throw CommandException(concat(concat(concat("Invalid DKIM record at ", name), ": "), reason));
}

// The one DKIM key record among `records`, the TXT records at `name`; other
// TXT records may share the name. When there is none, the record to publish
// goes to `out` before the CommandException.
Ptr<StringObject> findKeyRecord(OutputStream& out, StringDsc const& name, bool exists, LinkedList const& records,
                                PrivateKey const& key) {
    Ptr<StringObject> found;
    int count = 0;
    for (int i = 0; i < records.size(); ++i) {
        Ptr<StringObject> candidate(records.get(i));
        if (!DkimRecord::isKeyRecord(*candidate)) continue;
        ++count;
        found = candidate;
    }
    if (count == 0) {
        String reason;
        if (!exists) {
            reason = "no such name";
        } else if (records.size() == 0) {
            reason = "no TXT record";
        } else if (records.size() == 1) {
            reason = "the TXT record there is not a DKIM key record";
        } else {
            reason = "none of the ";
            reason.append(records.size());
            reason.append(" TXT records there is a DKIM key record");
        }
        printRecordToPublish(out, name, key);
        throw CommandException(concat(concat(concat("No DKIM record at ", name), ": "), reason));
    }
    if (count > 1) {
        String message;
        message.append(count);
        message.append(" DKIM records at ");
        message.append(name);
        message.append(": there must be only one");
        throw CommandException(message);
    }
    return found;
}

// The record in `text` when a verifier can check mail signed with an RSA
// key and SHA-256 against it; otherwise CommandException with the reason.
DkimRecord readUsableRecord(StringDsc const& name, StringDsc const& text) {
    if (DkimRecord::hasEscapedSeparator(text))
        invalidRecord(name, "a backslash before \";\" (\"\\;\" is a zone-file escape: in a web form, write \";\" "
                            "alone)");
    DkimRecord record = [&] {
        try {
            return DkimRecord(text);
        } catch (ParseException const& e) {
            invalidRecord(name, e.getMessage());
        }
    }();
    if (record.isRevoked()) throw CommandException(concat(concat("DKIM record ", name), " is revoked (empty \"p=\")"));
    if (!record.getKeyType().equals("rsa"))
        invalidRecord(name,
                      concat(concat("key type \"k=", DkimRecord::printable(record.getKeyType())), "\" is not RSA"));
    if (!record.allowsEmail())
        invalidRecord(name, concat(concat("service type \"s=", DkimRecord::printable(record.getServices())),
                                   "\" excludes e-mail"));
    if (!record.allowsHash("sha256"))
        invalidRecord(name, concat(concat("hash algorithms \"h=", DkimRecord::printable(record.getHashes())),
                                   "\" exclude sha256"));
    return record;
}

// The RSA key of the record's p=; otherwise CommandException.
Ptr<PublicKey> publishedKey(StringDsc const& name, DkimRecord const& record) {
    Ptr<PublicKey> published;
    try {
        published = PublicKey::readDer(record.getPublicKey());
    } catch (SSLException const&) {
        invalidRecord(name, "\"p=\" holds no public key");
    }
    if (!published->isRsa()) invalidRecord(name, "the key in \"p=\" is not an RSA key");
    return published;
}

// Checks the DKIM record published at selector._domainkey.domain against
// the public half of selector.domain.pem. One line on standard output when
// exactly one DKIM record is published and holds that key; otherwise
// CommandException, and when no DKIM record or another key is published,
// the record to publish on standard output first.
void cmdCheckDk(void* context, ArgList& args) {
    OutputStream& out = *static_cast<OutputStream*>(context);
    Ptr<StringObject> selector = args.findValue("selector");
    Ptr<StringObject> domain = args.findValue("domain");
    Ptr<StringObject> server = args.findValue("server");
    checkSelectorAndDomain(*selector, *domain);
    DnsTxtLookup lookup;
    if (server != nullptr) {
        try {
            lookup = DnsTxtLookup::forServer(*server);
        } catch (ParseException const& e) {
            throw CommandException(concat("Invalid server: ", e.getMessage()));
        }
    }

    String pemPath(*selector);
    pemPath.append('.');
    pemPath.append(*domain);
    pemPath.append(".pem");
    Ptr<PrivateKey> key = readKeyFile(pemPath);

    String name(*selector);
    name.append("._domainkey.");
    name.append(*domain);
    Ptr<LinkedList> records;
    bool exists;
    try {
        exists = lookup.lookup(name, records);
    } catch (IOException const& e) {
        throw CommandException(e.getMessage());
    }
    Ptr<StringObject> text = findKeyRecord(out, name, exists, *records, *key);
    DkimRecord const record = readUsableRecord(name, *text);
    if (!publishedKey(name, record)->matches(*key)) {
        printRecordToPublish(out, name, *key);
        throw CommandException(concat(concat(concat("DKIM record ", name), " holds another key than "), pemPath));
    }

    String line("DKIM record ");
    line.append(name);
    line.append(" matches the key in ");
    line.append(pemPath);
    if (record.isTesting()) line.append(", in testing mode (t=y)");
    if (record.isStrict()) line.append(", for the domain itself only (t=s)");
    line.append('\n');
    out.write(line);
}

// --bits is left out of the help, whose newcert line keeps its established
// form; the README and the manual page describe it.
CmdlineParser::ArgEntry const gCertArgs[] = {
    {"subject", "/field1=value1/field2=value2.../", CmdlineParser::CmdFlagNamed | CmdlineParser::CmdFlagOptional},
    {"bits", "N", CmdlineParser::CmdFlagNamed | CmdlineParser::CmdFlagOptional | CmdlineParser::CmdFlagHidden},
    {nullptr, nullptr, 0},
};

CmdlineParser::ArgEntry const gCheckDkArgs[] = {
    {"server", "address[:port]", CmdlineParser::CmdFlagNamed | CmdlineParser::CmdFlagOptional},
    {"selector", "selector", 0},
    {"domain", "domain", 0},
    {nullptr, nullptr, 0},
};

CmdlineParser::ArgEntry const gDkArgs[] = {
    {"selector", "selector", 0},
    {"domain", "domain", 0},
    {"bits", "bits", 0},
    {nullptr, nullptr, 0},
};

CmdlineParser::CmdEntry const gCmdTable[] = {
    {"checkdk", gCheckDkArgs, cmdCheckDk, 0},
    {"newcert", gCertArgs, cmdNewCert, 0},
    {"newdk", gDkArgs, cmdNewDk, 0},
    {nullptr, nullptr, nullptr, 0},
};

void printHelp(OutputStream& out) {
    LineWriterToOutputStream writer(out, "\n");
    writer.writeln("tvlokeytool - key tool of the Tarvello mail server");
    writer.writeln("");
    writer.writeln("Usage: tvlokeytool <command> [parameters]");
    CmdlineParser::formatCmdTable(gCmdTable, writer, false, "    ");
}

} // namespace

// Exit status 0 after the help or a command that succeeded, 1 after an error,
// which is reported as one line on standard error.
int main(int argc, char** argv) {
    TerminationHandler::initialize(new TerminationHandler());
    StdoutOutputStream out;
    PrivateKey::setProgressOutput(STDERR_FILENO);
    try {
        OpenSSL::initialize();
        String flag;
        if (argc > 1 && CmdlineParser::getFlagName(flag, argv[1])) {
            if (!flag.equalsIgnoreCase("help") && !flag.equals("?")) {
                String message("Unknown flag \"");
                message.append(argv[1]);
                message.append('"');
                throw CommandException(message);
            }
            printHelp(out);
        } else {
            if (argc <= 1) throw CommandException("No command specified");
            CmdlineParser::runCommand(gCmdTable, static_cast<OutputStream*>(&out), argc, argv);
        }
        out.flush();
    } catch (std::exception const& e) {
        std::cerr << e.what() << '\n';
        return 1;
    }
    return 0;
}
