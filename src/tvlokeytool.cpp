// tvlokeytool: the key tool's entry, its command tables and command handlers.
#include <atomic>
#include <cerrno>
#include <csignal>
#include <cstdint>
#include <cstdlib>
#include <exception>
#include <fcntl.h>
#include <iostream>
#include <new>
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
#include "lang/MemoryHeap.h"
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

// The texts one after another: concat("file ", path, " exists").
template <class... Texts> String concat(CString const& first, Texts const&... rest) {
    String result(first);
    (result.append(StringDsc(rest)), ...);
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

// Files this run has made, for the signal handler: it removes each one that
// still names the file recorded beside it. Filled before a file can get its
// name and emptied before the names are freed.
struct MadeFile {
    char const* path;
    dev_t device;
    ino_t inode;
};
MadeFile gMadeFiles[2];
volatile sig_atomic_t gMadeFileCount = 0;

void rememberMadeFile(CString const& path, FileInfo const& info) {
    int const index = gMadeFileCount;
    gMadeFiles[index] = {path.pointer, info.st_dev, info.st_ino};
    std::atomic_signal_fence(std::memory_order_seq_cst);
    gMadeFileCount = index + 1;
}

// A termination signal: removes what the run made, then ends the process by
// the same signal (its action was reset to the default on entry).
extern "C" void removeMadeFilesAndDie(int signal) {
    for (int i = 0; i < gMadeFileCount; ++i) {
        struct stat st;
        if (::lstat(gMadeFiles[i].path, &st) == 0 && st.st_dev == gMadeFiles[i].device &&
            st.st_ino == gMadeFiles[i].inode)
            ::unlink(gMadeFiles[i].path);
    }
    ::raise(signal);
}

// One output file of newdk. It is made unnamed in its directory (or, where
// the file system has no unnamed files, exclusively under its name), written
// and synced through its own descriptor, and named only when complete, so
// that its name never shows a partial file nor one that another user put
// there.
class OutputFile {
public:
    explicit OutputFile(String const& path) : _file(File::New(path)), _path(path), _named(false) {}

    String const& path() const { return _path; }
    // lstat: a name taken by anything, a dangling link included.
    bool nameTaken() const {
        struct stat st;
        return ::lstat(_path.pointer, &st) == 0;
    }
    // False when the file can only be made under its name and that exists.
    bool create() {
        if (!_handle.openUnnamed(_path, nullptr)) {
            if (!_file->createNewFile(_handle, nullptr)) return false;
            _named = true;
        }
        _made = _handle.getFileInfo();
        rememberMadeFile(_path, _made);
        return true;
    }
    void write(StringDsc const& text) {
        BufferedFile out;
        out.swapHandle(_handle);
        try {
            out.write(text);
            out.sync();
        } catch (...) {
            out.discardUnflushedData();
            out.swapHandle(_handle);
            throw;
        }
        out.swapHandle(_handle);
    }
    // False when the name was taken meanwhile.
    bool name() {
        if (!_named) _named = _handle.link(_path);
        return _named;
    }
    // After naming: the name must still refer to this file.
    void finish() {
        if (!_file->refersTo(_made)) throw IOException(concat(_path, " is no longer the file that was created"));
        _handle.close();
    }
    // Removes the name while it refers to this file.
    void remove() const {
        if (_named) _file->deleteIfRefersTo(_made);
    }

private:
    Ptr<File> _file;
    String _path;
    FileHandle _handle;
    FileInfo _made;
    bool _named;
};

// The two files of newdk; forgets them for the signal handler when done.
struct KeyFiles {
    OutputFile pem;
    OutputFile dns;
    explicit KeyFiles(String const& base) : pem(concat(base, ".pem")), dns(concat(base, ".dns")) {}
    ~KeyFiles() { keep(); }
    // The files are the run's result now: a signal no longer removes them.
    void keep() { gMadeFileCount = 0; }
    void removeBoth() const {
        pem.remove();
        dns.remove();
    }
};

[[noreturn]] void throwExists(OutputFile const& file) {
    throw CommandException(concat("Error saving keys: file ", file.path(), " already exists"));
}

// Runs `step`; if it throws, removes both files first.
template <class Step> void removingOnFailure(KeyFiles const& files, Step step) {
    try {
        step();
    } catch (...) {
        files.removeBoth();
        throw;
    }
}

// The selector and domain checks of newdk and checkdk, with their messages.
void checkNames(StringDsc const& selector, StringDsc const& domain) {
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

// The bit count of `bitsText` as the key generator takes it; a count above
// its range is refused with `prefix` before its message.
int keyBits(StringDsc const& bitsText, char const* prefix) {
    uint32_t const bits = StringParser::string2Unsigned(bitsText);
    if (bits > static_cast<uint32_t>(INT32_MAX)) {
        String message(prefix);
        message.append(static_cast<long long>(bits));
        message.append(" bits are more than the largest key size, 2147483647");
        throw CommandException(message);
    }
    return static_cast<int>(bits);
}

Ptr<PrivateKey> makeKey(StringDsc const& bitsText) {
    int const bits = keyBits(bitsText, "Error creating key: ");
    try {
        return PrivateKey::newRsa(bits);
    } catch (SSLException const& e) {
        throw CommandException(concat("Error creating key: ", e.getMessage()));
    }
}

// Makes both files unnamed; the existence checks and their texts come first,
// in the order .pem, .dns.
void createFiles(KeyFiles& files) {
    if (files.pem.nameTaken()) throwExists(files.pem);
    if (files.dns.nameTaken()) throwExists(files.dns);
    if (!files.pem.create()) throwExists(files.pem);
    bool created = false;
    removingOnFailure(files, [&] { created = files.dns.create(); });
    if (!created) {
        files.removeBoth();
        throwExists(files.dns);
    }
}

// Names both files; a name taken meanwhile reads as one that existed before.
void nameFiles(KeyFiles& files) {
    bool named = false;
    removingOnFailure(files, [&] { named = files.pem.name(); });
    if (!named) {
        files.removeBoth();
        throwExists(files.pem);
    }
    removingOnFailure(files, [&] { named = files.dns.name(); });
    if (!named) {
        files.removeBoth();
        throwExists(files.dns);
    }
}

// Runs `step`; if it throws, removes both files, and an IOException becomes
// "Error saving files: " + its message. A failed removal is reported instead.
template <class Step> void savingStep(KeyFiles const& files, Step step) {
    try {
        step();
    } catch (IOException const& e) {
        files.removeBoth();
        throw CommandException(concat("Error saving files: ", e.getMessage()));
    } catch (...) {
        files.removeBoth();
        throw;
    }
}

void cmdNewDk(void* context, ArgList& args) {
    OutputStream& out = *static_cast<OutputStream*>(context);
    Ptr<StringObject> selector = args.findValue("selector");
    Ptr<StringObject> domain = args.findValue("domain");
    checkNames(*selector, *domain);
    // The key comes first: no file is touched when it cannot be made.
    Ptr<PrivateKey> key = makeKey(*args.findValue("bits"));

    String const base = concat(*selector, ".", *domain);
    KeyFiles files(base);
    createFiles(files);
    savingStep(files, [&] {
        String pem = key->writePem("");
        WipeOnExit wipe(pem);
        files.pem.write(pem);
        files.dns.write(dnsRecord(*selector, key->getPublicKeyPem()));
    });
    nameFiles(files);
    savingStep(files, [&] {
        FileHandle::syncDirectory(files.pem.path());
        files.pem.finish();
        files.dns.finish();
    });

    // The report belongs to the run: when it cannot be written, the run has
    // failed and leaves nothing behind either.
    removingOnFailure(files, [&] {
        out.write(concat("Private key saved to      ", files.pem.path(), "\n"));
        out.write(concat("DNS (BIND) entry saved to ", files.dns.path(), "\n"));
        out.flush();
    });
    files.keep();
}

// Whether a resolver-derived host name can stand as the common name: a
// domain name (a bare label too) of at most the 64 bytes the field holds.
bool usableCommonName(StringDsc const& name) {
    if (name.length > 64) return false;
    try {
        EmailAddress::checkValidDomain(name);
    } catch (UnqualifiedDomainException const&) {
    } catch (EmailDomainException const&) {
        return false;
    }
    return true;
}

// "/CN=" and the host's name as one value: the subject syntax's special
// characters are escaped, so no text of the host's configuration can add
// fields. Any problem of that configuration gives "/CN=localhost".
String defaultSubject() {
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
    if (!usableCommonName(hostName)) hostName = "localhost";
    String subject("/CN=");
    for (int i = 0; i < hostName.length; ++i) {
        char const c = hostName.pointer[i];
        if (c == '/' || c == '=' || c == '\\') subject.append('\\');
        subject.append(c);
    }
    return subject;
}

// When standard output is a regular file, others lose their access to it
// before the key goes there (the group keeps its bits: keys are often shared
// with a group of servers). A file the process may not change stays as it is.
void protectRegularStdout() {
    struct stat st;
    if (::fstat(STDOUT_FILENO, &st) != 0 || !S_ISREG(st.st_mode) || (st.st_mode & S_IRWXO) == 0) return;
    (void)::fchmod(STDOUT_FILENO, st.st_mode & 07770);
}

// The key size of --bits, or the generator's default without it. A bad
// number is the scanner's ParseException.
int certKeyBits(ArgList& args) {
    Ptr<StringObject> bits = args.findValue("bits");
    if (bits == nullptr) return X509CertificateGenerator::DefaultKeyBits;
    return keyBits(*bits, "");
}

void cmdNewCert(void* context, ArgList& args) {
    OutputStream& out = *static_cast<OutputStream*>(context);
    Ptr<StringObject> given = args.findValue("subject");
    String subject = given != nullptr ? String(*given) : defaultSubject();
    X509CertificateGenerator generator;
    generator.setSubject(subject);
    generator.setKeyBits(certKeyBits(args));
    String text = generator.generateCertificate();
    WipeOnExit wipe(text);
    protectRegularStdout();
    out.write(text);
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
    out.write(concat("Record name:  ", name, "\n"));
    out.write(concat("Record value: ", webFormValue(key), "\n"));
}

[[noreturn]] void invalidRecord(StringDsc const& name, StringDsc const& reason) {
    throw CommandException(concat("Invalid DKIM record at ", name, ": ", reason));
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
        throw CommandException(concat("No DKIM record at ", name, ": ", reason));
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
    if (record.isRevoked()) throw CommandException(concat("DKIM record ", name, " is revoked (empty \"p=\")"));
    if (!record.getKeyType().equals("rsa"))
        invalidRecord(name, concat("key type \"k=", DkimRecord::printable(record.getKeyType()), "\" is not RSA"));
    if (!record.allowsEmail())
        invalidRecord(name,
                      concat("service type \"s=", DkimRecord::printable(record.getServices()), "\" excludes e-mail"));
    if (!record.allowsHash("sha256"))
        invalidRecord(name,
                      concat("hash algorithms \"h=", DkimRecord::printable(record.getHashes()), "\" exclude sha256"));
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
    checkNames(*selector, *domain);
    DnsTxtLookup lookup;
    if (server != nullptr) {
        try {
            lookup = DnsTxtLookup::forServer(*server);
        } catch (ParseException const& e) {
            throw CommandException(concat("Invalid server: ", e.getMessage()));
        }
    }

    String const pemPath = concat(*selector, ".", *domain, ".pem");
    Ptr<PrivateKey> key = readKeyFile(pemPath);

    String const name = concat(*selector, "._domainkey.", *domain);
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
        throw CommandException(concat("DKIM record ", name, " holds another key than ", pemPath));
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

namespace {

// Descriptors 0 to 2 that are closed at start are held by /dev/null, read
// only, so that no file of the run gets one of them: a closed standard output
// or error still fails every write with EBADF, as it would closed.
void holdStandardDescriptors() {
    for (int fd = 0; fd <= 2; ++fd) {
        if (::fcntl(fd, F_GETFD) != -1 || errno != EBADF) continue;
        int held = ::open("/dev/null", O_RDONLY);
        if (held == -1) {
            std::exit(1);
        }
        if (held != fd) {
            // Lower descriptors are all open, so this is not expected.
            ::dup2(held, fd);
            ::close(held);
        }
    }
}

// A closed pipe and the file-size limit become the EPIPE and EFBIG of the
// write, reported and cleaned up like any failed write; the termination
// signals remove the run's files first. A signal the caller had ignored
// stays ignored.
void installSignalHandlers() {
    struct sigaction ignore = {};
    ignore.sa_handler = SIG_IGN;
    sigemptyset(&ignore.sa_mask);
    for (int sig : {SIGPIPE, SIGXFSZ})
        if (::sigaction(sig, &ignore, nullptr) != 0) throwIOError("Error setting up signals", errno);
    struct sigaction cleanup = {};
    cleanup.sa_handler = removeMadeFilesAndDie;
    cleanup.sa_flags = static_cast<int>(SA_RESETHAND);
    sigfillset(&cleanup.sa_mask);
    for (int sig : {SIGINT, SIGTERM, SIGHUP, SIGQUIT}) {
        struct sigaction old;
        if (::sigaction(sig, nullptr, &old) != 0 ||
            (old.sa_handler != SIG_IGN && ::sigaction(sig, &cleanup, nullptr) != 0))
            throwIOError("Error setting up signals", errno);
    }
}

// Writes all of `text` to standard error, allocating nothing.
void writeError(char const* text, size_t length) {
    while (length > 0) {
        ssize_t n = ::write(STDERR_FILENO, text, length);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) return;
        text += n;
        length -= static_cast<size_t>(n);
    }
}

// The error line: the message with bytes below 0x20 and 0x7F as \xNN (so
// outside text typed into a message cannot break the line or reach the
// terminal as control sequences), then a line feed. Allocates nothing.
void reportError(char const* message) {
    static char const hex[] = "0123456789ABCDEF";
    char line[512];
    size_t used = 0;
    for (char const* p = message;; ++p) {
        if (used + 4 > sizeof line || *p == '\0') {
            writeError(line, used);
            used = 0;
            if (*p == '\0') break;
        }
        unsigned char const c = static_cast<unsigned char>(*p);
        if (c < 0x20 || c == 0x7F) {
            line[used++] = '\\';
            line[used++] = 'x';
            line[used++] = hex[c >> 4];
            line[used++] = hex[c & 15];
        } else {
            line[used++] = static_cast<char>(c);
        }
    }
    writeError("\n", 1);
}

int run(int argc, char** argv) {
    TerminationHandler::initialize(new TerminationHandler());
    installSignalHandlers();
    PrivateKey::setProgressOutput(STDERR_FILENO);
    StdoutOutputStream out;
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
    return 0;
}

} // namespace

// Exit status 0 after the help or a command that succeeded, 1 after an error,
// which is reported as one line on standard error; running out of memory is
// such an error too.
int main(int argc, char** argv) {
    holdStandardDescriptors();
    if (!MemoryHeap::reserveForExceptions(64 * 1024)) {
        reportError("Out of memory");
        return 1;
    }
    try {
        return run(argc, argv);
    } catch (std::bad_alloc const&) {
        reportError("Out of memory");
    } catch (std::exception const& e) {
        reportError(e.what());
    }
    return 1;
}
