// CheckDk: the key file, the record choice, the record checks and the report of checkdk.
#include "tool/CheckDk.h"

#include "crypto/PrivateKey.h"
#include "crypto/PublicKey.h"
#include "io/FileHandle.h"
#include "io/OutputStream.h"
#include "lang/Exception.h"
#include "lib/IOException.h"
#include "net/DnsTxtLookup.h"
#include "tool/DkimPublishing.h"
#include "tool/Names.h"
#include "tool/Secrets.h"
#include "util/ArgList.h"
#include "util/LinkedList.h"

namespace {

// A key file is a few kilobytes; anything this large is not one.
constexpr int MaxKeyFileSize = 64 * 1024;

// The private key in the PEM file at `path`. Throws CommandException "Error
// reading key: " + the reason (a missing file, no key in it). The file's
// text is read into one buffer, wiped on every way out.
Ptr<PrivateKey> readKeyFile(String const& path) {
    try {
        FileHandle file;
        file.open(path, 0, nullptr);
        String pem;
        WipeOnExit wipe(pem);
        pem.NeedMore(MaxKeyFileSize + 1);
        int n;
        while ((n = file.read(pem.wpointer() + pem.length, MaxKeyFileSize + 1 - pem.length)) > 0) {
            pem.SetLength(pem.length + n);
            if (pem.length > MaxKeyFileSize) throw IOException(concat(path, " is too large for a key file"));
        }
        file.close();
        return PrivateKey::readPem(pem, "");
    } catch (IOException const& e) {
        throw CommandException(concat("Error reading key: ", e.getMessage()));
    }
}

[[noreturn]] void invalidRecord(StringDsc const& name, StringDsc const& reason) {
    throw CommandException(concat("Invalid DKIM record at ", name, ": ", reason));
}

// Why none of `records` at an existing or missing name is a key record.
String noKeyRecordReason(bool exists, LinkedList const& records) {
    if (!exists) return "no such name";
    if (records.size() == 0) return "no TXT record";
    if (records.size() == 1) return "the TXT record there is not a DKIM key record";
    return concat("none of the ", records.size(), " TXT records there is a DKIM key record");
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

// The TXT records at `name` from the lookup; false when the name does not
// exist. A failed lookup is a CommandException with its message.
bool lookUp(DnsTxtLookup const& lookup, StringDsc const& name, Ptr<LinkedList>& records) {
    try {
        return lookup.lookup(name, records);
    } catch (IOException const& e) {
        throw CommandException(e.getMessage());
    }
}

DnsTxtLookup lookupOf(Ptr<StringObject> const& server) {
    if (server == nullptr) return DnsTxtLookup();
    try {
        return DnsTxtLookup::forServer(*server);
    } catch (ParseException const& e) {
        throw CommandException(concat("Invalid server: ", e.getMessage()));
    }
}

} // namespace

KeyRecordChoice findKeyRecord(StringDsc const& name, bool exists, LinkedList const& records) {
    KeyRecordChoice choice;
    int count = 0;
    for (int i = 0; i < records.size(); ++i) {
        Ptr<StringObject> candidate(records.get(i));
        if (!DkimRecord::isKeyRecord(*candidate)) continue;
        ++count;
        choice.record = candidate;
    }
    if (count == 0) {
        choice.problem = concat("No DKIM record at ", name, ": ", noKeyRecordReason(exists, records));
        choice.showRecordToPublish = true;
    } else if (count > 1) {
        choice.record = nullptr;
        choice.problem = concat(count, " DKIM records at ", name, ": there must be only one");
    }
    return choice;
}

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

String matchReport(StringDsc const& name, StringDsc const& pemPath, DkimRecord const& record) {
    return concat("DKIM record ", name, " matches the key in ", pemPath,
                  record.isTesting() ? ", in testing mode (t=y)" : "",
                  record.isStrict() ? ", for the domain itself only (t=s)" : "", "\n");
}

void cmdCheckDk(void* context, ArgList& args) {
    OutputStream& out = *static_cast<OutputStream*>(context);
    Ptr<StringObject> selector = args.findValue("selector");
    Ptr<StringObject> domain = args.findValue("domain");
    checkNames(*selector, *domain);
    DnsTxtLookup const lookup = lookupOf(args.findValue("server"));

    String const pemPath = concat(*selector, ".", *domain, ".pem");
    keepSecretsOutOfDumps();
    Ptr<PrivateKey> key = readKeyFile(pemPath);

    String const name = concat(*selector, "._domainkey.", *domain);
    Ptr<LinkedList> records;
    bool const exists = lookUp(lookup, name, records);
    KeyRecordChoice const choice = findKeyRecord(name, exists, *records);
    if (choice.record == nullptr) {
        if (choice.showRecordToPublish) out.write(recordToPublish(name, key->getPublicKeyPem()));
        throw CommandException(choice.problem);
    }
    DkimRecord const record = readUsableRecord(name, *choice.record);
    if (!publishedKey(name, record)->matches(*key)) {
        out.write(recordToPublish(name, key->getPublicKeyPem()));
        throw CommandException(concat("DKIM record ", name, " holds another key than ", pemPath));
    }
    out.write(matchReport(name, pemPath, record));
}
