// NewDk: the key pair and its two files.
#include "tool/NewDk.h"

#include <unistd.h>

#include "crypto/OpenSSL.h"
#include "crypto/PrivateKey.h"
#include "io/FileOwner.h"
#include "io/NewFile.h"
#include "io/OutputStream.h"
#include "io/SignalCleanup.h"
#include "lang/Exception.h"
#include "lang/StringObject.h"
#include "lib/IOException.h"
#include "tool/DkimPublishing.h"
#include "tool/ErrorLines.h"
#include "tool/Names.h"
#include "tool/Secrets.h"
#include "util/ArgList.h"

namespace {

// The two files of newdk, the key first, and what they are made with: null,
// or the owner of --owner and their modes.
struct KeyFiles {
    NewFile pem;
    NewFile dns;
    Ptr<SecurityAttr const> pemAttr;
    Ptr<SecurityAttr const> dnsAttr;
    explicit KeyFiles(String const& base) : pem(concat(base, ".pem")), dns(concat(base, ".dns")) {}
    // In the reverse order of their naming, as the signal handler does.
    void discard() {
        dns.discard();
        pem.discard();
    }
};

[[noreturn]] void throwExists(NewFile const& file) {
    throw CommandException(concat("Error saving keys: file ", file.getPath(), " already exists"));
}

Ptr<PrivateKey> makeKey(StringDsc const& bitsText) {
    int const bits = keyBits(bitsText, "Error creating key: ");
    Ptr<PrivateKey> key;
    try {
        key = PrivateKey::newRsa(bits, STDERR_FILENO);
    } catch (SSLException const& e) {
        throw CommandException(concat("Error creating key: ", e.getMessage()));
    }
    String const warning = weakKeyWarning(bits);
    if (warning.length > 0) writeErrorLine(warning.pointer);
    return key;
}

// Runs `step`; an IOException becomes "Error saving files: " + its message.
template <class Step> void saving(Step step) {
    try {
        step();
    } catch (IOException const& e) {
        throw CommandException(concat("Error saving files: ", e.getMessage()));
    }
}

// Makes, writes and names both files. The existence checks and their texts
// come first, in the order .pem, .dns; a name taken meanwhile reads as one
// that existed before. Creation and naming errors pass unchanged.
void saveFiles(KeyFiles& files, PrivateKey const& key, StringDsc const& selector) {
    if (files.pem.nameTaken()) throwExists(files.pem);
    if (files.dns.nameTaken()) throwExists(files.dns);
    files.pem.create(files.pemAttr);
    files.dns.create(files.dnsAttr);
    saving([&] {
        String pem = key.writePem("");
        WipeOnExit wipe(pem);
        files.pem.write(pem);
        files.dns.write(dnsRecord(selector, key.getPublicKeyPem()));
        files.pem.sync();
        files.dns.sync();
    });
    if (!files.pem.link()) throwExists(files.pem);
    if (!files.dns.link()) throwExists(files.dns);
    saving([&] { NewFile::commitAll({&files.pem, &files.dns}); });
}

// Whether --owner=USER[:GROUP] is given, and then its user and group in
// `owner`. An unknown user or group is the command's error.
bool readOwner(ArgList const& args, FileOwner& owner) {
    Ptr<StringObject> text = args.findValue("owner");
    if (text == nullptr) return false;
    try {
        owner = FileOwner::parse(*text);
    } catch (IllegalArgumentException const& e) {
        throw CommandException(e.getMessage());
    }
    return true;
}

// Gives both files to `owner`: with a group, the key is readable by it
// (0640); the entry stays 0600, since named reads it only from a copy
// installed for it (install -m 644).
void giveFilesTo(KeyFiles& files, FileOwner const& owner) {
    files.pemAttr = new SecurityAttr(owner.uid, owner.gid, owner.hasGroup() ? 0640 : 0600);
    files.dnsAttr = new SecurityAttr(owner.uid, owner.gid, 0600);
}

} // namespace

void cmdNewDk(void* context, ArgList& args) {
    OutputStream& out = *static_cast<OutputStream*>(context);
    Ptr<StringObject> selector = args.findValue("selector");
    Ptr<StringObject> domain = args.findValue("domain");
    checkNames(*selector, *domain);
    FileOwner owner;
    bool const owned = readOwner(args, owner);
    // The key comes first: no file is touched when it cannot be made.
    keepSecretsOutOfDumps();
    Ptr<PrivateKey> key = makeKey(*args.findValue("bits"));

    KeyFiles files(concat(*selector, ".", *domain));
    if (owned) giveFilesTo(files, owner);
    try {
        saveFiles(files, *key, *selector);
        // The report belongs to the run: when it cannot be written, the run
        // has failed and leaves nothing behind either. A signal meanwhile
        // ends the run after the files have become its result.
        // Both lines are made before either is written, so running out of
        // memory cannot leave the first one on standard output alone.
        String const pemLine = concat("Private key saved to      ", files.pem.getPath(), "\n");
        String const dnsLine = concat("DNS (BIND) entry saved to ", files.dns.getPath(), "\n");
        SignalCleanup::Block block;
        out.write(pemLine);
        out.write(dnsLine);
        out.flush();
        files.pem.keep();
        files.dns.keep();
    } catch (...) {
        // A failed removal is reported instead.
        files.discard();
        throw;
    }
}
