// Tests of DkimRecord: the tag list of a DKIM key record.
#include "net/DkimRecord.h"

#include <string>

#include <gtest/gtest.h>

#include "TestSupport.h"

// Records that read, and what is taken from them: defaults, white space,
// unknown tags, a final ';', base64 with padding and folded white space.
TEST(DkimRecordTest, ReadsTags) {
    struct Case {
        char const* text;
        char const* version;
        char const* keyType;
        char const* key; // the decoded p=
        char const* flags;
    };
    // A missing k= reads as "rsa" and a missing v= as an empty version. White space inside p= is
    // dropped before decoding, even between padding signs: "QU JD\r\n RA= =" becomes "QUJDRA==",
    // which is "ABCD". A backslash before ';' does not protect the separator; it stays in the
    // value, so the key type there is "rsa\".
    Case const cases[] = {
        {"k=rsa; p=QUJD", "", "rsa", "ABC", ""},
        {"p=QUJD", "", "rsa", "ABC", ""},
        {"v=DKIM1; k=rsa; p=QUJD", "DKIM1", "rsa", "ABC", ""},
        {"v=DKIM1;k=rsa;p=QUJDRA==;", "DKIM1", "rsa", "ABCD", ""},
        {" v = DKIM1 ;\r\n\tp = QU JD\r\n RA= = ; ", "DKIM1", "rsa", "ABCD", ""},
        {"p=QUJDREU=; n=a note; x_1=anything:goes", "", "rsa", "ABCDE", ""},
        {"t=y:s; p=QUJD", "", "rsa", "ABC", "y:s"},
        {"k=ed25519; p=QUJD", "", "ed25519", "ABC", ""},
        {"v=DKIM1; p=", "DKIM1", "rsa", "", ""},
        {"k=rsa\\; p=QUJD", "", "rsa\\", "ABC", ""},
    };
    for (Case const& c : cases) {
        SCOPED_TRACE(c.text);
        EXPECT_TRUE(DkimRecord::isKeyRecord(c.text));
        DkimRecord record(c.text);
        EXPECT_EQ(c.version, str(record.getVersion()));
        EXPECT_EQ(c.keyType, str(record.getKeyType()));
        EXPECT_EQ(c.key, str(record.getPublicKey()));
        EXPECT_EQ(c.flags, str(record.getFlags()));
        // An empty p= is well formed and marks the key as revoked, unlike a missing p=, which is
        // an error.
        EXPECT_EQ(std::string(c.key).empty(), record.isRevoked());
    }
}

// Flags and lists: t= reports y and s, h= and s= limit what the key is for.
TEST(DkimRecordTest, FlagsAndLists) {
    // Without h= and s= nothing is restricted, while without t= both flags are off.
    DkimRecord plain("p=QUJD");
    EXPECT_FALSE(plain.isTesting());
    EXPECT_FALSE(plain.isStrict());
    EXPECT_TRUE(plain.allowsHash("sha256"));
    EXPECT_TRUE(plain.allowsEmail());

    // Items are split at ':' and trimmed, and the unknown flag "x" is ignored.
    DkimRecord flagged("t=s : y : x; h=sha1 : sha256; s=email; p=QUJD");
    EXPECT_TRUE(flagged.isTesting());
    EXPECT_TRUE(flagged.isStrict());
    EXPECT_TRUE(flagged.allowsHash("sha256"));
    EXPECT_TRUE(flagged.allowsEmail());

    // Items are compared whole: "ys" is one unknown flag, not y and s together.
    DkimRecord limited("t=ys; h=sha1; s=other; p=QUJD");
    EXPECT_FALSE(limited.isTesting());
    EXPECT_FALSE(limited.isStrict());
    EXPECT_FALSE(limited.allowsHash("sha256"));
    EXPECT_FALSE(limited.allowsEmail());
    EXPECT_EQ("sha1", str(limited.getHashes()));
    EXPECT_EQ("other", str(limited.getServices()));
    EXPECT_TRUE(DkimRecord("s=*; p=QUJD").allowsEmail());
}

// Each way a record can be malformed, with its message.
TEST(DkimRecordTest, RejectsMalformedRecords) {
    struct Case {
        char const* text;
        char const* message;
    };
    // One final ';' is accepted, but an empty tag between two separators is a syntax error.
    // Versions are compared with case. Control bytes from the record appear in messages as \xHH,
    // so the text cannot break a line or drive a terminal. The base64 cases fail for different
    // reasons: "QUJ" is not a multiple of four characters, "QU=D" has padding before data, "Q==="
    // carries only 6 bits, less than a byte, and "QU*D" has a character outside the alphabet.
    Case const cases[] = {
        {"", "no \"p=\" tag"},
        {"k=rsa", "no \"p=\" tag"},
        {"v=DKIM1; k=rsa", "no \"p=\" tag"},
        {"k=rsa; p", "syntax error in tag \"p\""},
        {"k=rsa;; p=QUJD", "syntax error in tag \"\""},
        {"=rsa; p=QUJD", "syntax error in tag \"=rsa\""},
        {"1k=rsa; p=QUJD", "syntax error in tag \"1k=rsa\""},
        {"k-x=rsa; p=QUJD", "syntax error in tag \"k-x=rsa\""},
        {"k=rsa; p=QUJD; p=QUJD", "tag \"p\" given twice"},
        {"n=a; x=1; n=b; p=QUJD", "tag \"n\" given twice"},
        {"k=rsa; v=DKIM1; p=QUJD", "\"v=\" is not the first tag"},
        {"v=DKIM2; p=QUJD", "unsupported version \"DKIM2\""},
        {"v=dkim1; p=QUJD", "unsupported version \"dkim1\""},
        {"n=caf\xC3\xA9; p=QUJD", "invalid character in the value of tag \"n\""},
        {"\x1B[2J=x; p=QUJD", "syntax error in tag \"\\x1B[2J=x\""},
        {"v=DKIM\r\n1; p=QUJD", "unsupported version \"DKIM\\x0D\\x0A1\""},
        {"n=a\x01; p=QUJD", "invalid character in the value of tag \"n\""},
        {"p=QUJ", "invalid base64 in \"p=\""},
        {"p=QU=D", "invalid base64 in \"p=\""},
        {"p=Q===", "invalid base64 in \"p=\""},
        {"p=QU*D", "invalid base64 in \"p=\""},
    };
    for (Case const& c : cases) {
        SCOPED_TRACE(c.text);
        EXPECT_THROW_MSG(DkimRecord record(c.text), ParseException, c.message);
    }
}

// Which TXT records count as DKIM key records, the zone-file escape, and
// record text made fit for a message.
TEST(DkimRecordTest, RecognisesKeyRecordsAndEscapes) {
    // This is a looser test than parsing: a lone "v=DKIM1" has no p= and "DKIM2" is unsupported,
    // so both count here but make the constructor throw. A true result therefore does not promise
    // that the record can be read.
    EXPECT_TRUE(DkimRecord::isKeyRecord("v=DKIM1"));
    EXPECT_TRUE(DkimRecord::isKeyRecord("v=DKIM2; k=rsa"));
    EXPECT_TRUE(DkimRecord::isKeyRecord("k=rsa\\; p=QUJD"));
    EXPECT_TRUE(DkimRecord::isKeyRecord("p=not base64"));
    EXPECT_FALSE(DkimRecord::isKeyRecord("v=spf1 -all"));
    // With no p= present, a v= that is not the first tag does not count.
    EXPECT_FALSE(DkimRecord::isKeyRecord("k=rsa; v=DKIM1"));
    EXPECT_FALSE(DkimRecord::isKeyRecord("google-site-verification=abc"));
    EXPECT_FALSE(DkimRecord::isKeyRecord(""));

    EXPECT_TRUE(DkimRecord::hasEscapedSeparator("k=rsa\\; p=QUJD"));
    EXPECT_FALSE(DkimRecord::hasEscapedSeparator("k=rsa; p=QUJD"));
    // A backslash matters only directly before a ';'.
    EXPECT_FALSE(DkimRecord::hasEscapedSeparator("n=a\\b; p=QUJD"));

    // The length is passed because the literal holds a zero byte, which would otherwise end the
    // text early; 11 counts the bytes up to and including '~'. Space and '~', the two ends of
    // printable ASCII, stay as they are, while 0x7F just above them is escaped.
    EXPECT_EQ("k=a\\x0D\\x0Ab\\x7F\\xE9\\x00 ~", str(DkimRecord::printable(StringDsc("k=a\r\nb\x7F\xE9\0 ~", 11))));
}
