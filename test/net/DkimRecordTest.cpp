// Tests of DkimRecord: the tag list of a DKIM key record.
#include "net/DkimRecord.h"

#include <string>

#include <gtest/gtest.h>

#include "TestSupport.h"

// Records that read, and what is taken from them: defaults, white space,
// unknown tags, a final ';', base64 with padding and folded white space,
// backslashes in other tags' values, names that only end alike.
TEST(DkimRecordTest, ReadsTags) {
    struct Case {
        char const* text;
        char const* version;
        char const* keyType;
        char const* key; // the decoded p=
        char const* flags;
    };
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
        {"v=DKIM1;\r\n p=QU\r\n\t\r\n JD;\r\n\t", "DKIM1", "rsa", "ABC", ""},
        {"p=QUJD;", "", "rsa", "ABC", ""},
        {"n=a\\; p=QUJD; x=\\", "", "rsa", "ABC", ""},
        {"n=say \"a\\b\" \r\n twice; p=QUJD", "", "rsa", "ABC", ""},
        {"xk=1; k=x-new2; kx=3; p=QUJD", "", "x-new2", "ABC", ""},
        {"x=; y = ; p=QUJD", "", "rsa", "ABC", ""},
        {"t=y; tt=y:s; p=QUJD", "", "rsa", "ABC", "y"},
    };
    for (Case const& c : cases) {
        SCOPED_TRACE(c.text);
        EXPECT_TRUE(DkimRecord::isKeyRecord(c.text));
        DkimRecord record(c.text);
        EXPECT_EQ(c.version, str(record.getVersion()));
        EXPECT_EQ(c.keyType, str(record.getKeyType()));
        EXPECT_EQ(c.key, str(record.getPublicKey()));
        EXPECT_EQ(c.flags, str(record.getFlags()));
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

namespace {

std::string const EscapedSeparator =
    "a backslash before \";\" (\"\\;\" is a zone-file escape: in a web form, write \";\" alone)";

} // namespace

// Each way a record can be malformed, with its message.
TEST(DkimRecordTest, RejectsMalformedRecords) {
    struct Case {
        char const* text;
        std::string message;
    };
    Case const cases[] = {
        {"", "no \"p=\" tag"},
        {" \t", "no \"p=\" tag"},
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
        {"v=DKIM 1; p=QUJD", "unsupported version \"DKIM 1\""},
        {"n=a\x01; p=QUJD", "invalid character in the value of tag \"n\""},
        {"p=QUJ", "invalid base64 in \"p=\""},
        {"p=QU=D", "invalid base64 in \"p=\""},
        {"p=Q===", "invalid base64 in \"p=\""},
        {"p=QU*D", "invalid base64 in \"p=\""},
        {"xk=1; k=rsa; xk=2; p=QUJD", "tag \"xk\" given twice"},
        {"k=; p=QUJD", "empty value of tag \"k=\""},
        {"k=rs a; p=QUJD", "invalid value \"rs a\" of tag \"k=\""},
        {"k=rsa-; p=QUJD", "invalid value \"rsa-\" of tag \"k=\""},
        {"p=QUJD; k=rsa\\", "invalid value \"rsa\\\" of tag \"k=\""},
        {"k=rsa\\; p=QUJD", EscapedSeparator},
        {"v=DKIM1\\; p=QUJD", EscapedSeparator},
        {"p=QUJD\\;", EscapedSeparator},
    };
    for (Case const& c : cases) {
        SCOPED_TRACE(c.text);
        EXPECT_THROW_MSG(DkimRecord record(c.text), ParseException, c.message);
    }
}

// Which TXT records count as DKIM key records, and record text made fit for
// a message.
TEST(DkimRecordTest, RecognisesKeyRecordsAndEscapes) {
    EXPECT_TRUE(DkimRecord::isKeyRecord("v=DKIM1"));
    EXPECT_TRUE(DkimRecord::isKeyRecord("v=DKIM2; k=rsa"));
    EXPECT_TRUE(DkimRecord::isKeyRecord("k=rsa\\; p=QUJD"));
    EXPECT_TRUE(DkimRecord::isKeyRecord("p=not base64"));
    EXPECT_FALSE(DkimRecord::isKeyRecord("v=spf1 -all"));
    EXPECT_FALSE(DkimRecord::isKeyRecord("k=rsa; v=DKIM1"));
    EXPECT_FALSE(DkimRecord::isKeyRecord("google-site-verification=abc"));
    EXPECT_FALSE(DkimRecord::isKeyRecord(""));

    EXPECT_EQ("k=a\\x0D\\x0Ab\\x7F\\xE9\\x00 ~", str(DkimRecord::printable(StringDsc("k=a\r\nb\x7F\xE9\0 ~", 11))));
}

// A line end is white space only as CR LF followed by a space or tab, and
// white space stands only where the grammar has it: a bare LF or CR, or a CR
// LF that does not fold, fails wherever it stands.
TEST(DkimRecordTest, LineBreaksMustFold) {
    std::string const inValue = "line break in the value of tag \"";
    std::string const notFolding = "\" that is not folding white space (CR LF, then a space or tab)";
    struct Case {
        char const* text;
        std::string message;
    };
    Case const cases[] = {
        {"k=rsa\n; p=QUJD", inValue + "k" + notFolding},
        {"k=rsa\r\n; p=QUJD", inValue + "k" + notFolding},
        {"k=\nrsa; p=QUJD", inValue + "k" + notFolding},
        {"n=a\rb; p=QUJD", inValue + "n" + notFolding},
        {"n=a\n b; p=QUJD", inValue + "n" + notFolding},
        {"p=QU\r\nJD", inValue + "p" + notFolding},
        {"p=QUJD\r\n", inValue + "p" + notFolding},
        {"p=QUJD \r", inValue + "p" + notFolding},
        {"v=DKIM\r\n1; p=QUJD", inValue + "v" + notFolding},
        {"k=rsa;\r\np=QUJD", "syntax error in tag \"\\x0D\\x0Ap=QUJD\""},
        {"k=rsa;\np=QUJD", "syntax error in tag \"\\x0Ap=QUJD\""},
        {"k\r\n=rsa; p=QUJD", "syntax error in tag \"k\\x0D\\x0A=rsa\""},
        {"p=QUJD;\r\n", "syntax error in tag \"\\x0D\\x0A\""},
        {"p=QUJD;\n", "syntax error in tag \"\\x0A\""},
        {"k r=rsa; p=QUJD", "syntax error in tag \"k r=rsa\""},
    };
    for (Case const& c : cases) {
        SCOPED_TRACE(c.text);
        EXPECT_THROW_MSG(DkimRecord record(c.text), ParseException, c.message);
    }
    // The same places folded properly.
    DkimRecord folded("k\r\n =\r\n\trsa\r\n ;\r\n p=QU\r\n JD\r\n\t");
    EXPECT_EQ("ABC", str(folded.getPublicKey()));
}

// h=, s= and t= are lists of words separated by ':', white space only around
// the ':'; an empty list, an empty element, white space inside an element
// and an element that is no word each have their message.
TEST(DkimRecordTest, ReadsListsStrictly) {
    struct Good {
        char const* text;
        char const* hashes;
        char const* services;
        char const* flags;
    };
    Good const good[] = {
        {"h=sha1 : sha256; p=QUJD", "sha1:sha256", "", ""},
        {"h=sha256\r\n :\tx-sha3; s= * ; t=y:s:x1; p=QUJD", "sha256:x-sha3", "*", "y:s:x1"},
        {"s=email:x-future; p=QUJD", "", "email:x-future", ""},
    };
    for (Good const& c : good) {
        SCOPED_TRACE(c.text);
        DkimRecord record(c.text);
        EXPECT_EQ(c.hashes, str(record.getHashes()));
        EXPECT_EQ(c.services, str(record.getServices()));
        EXPECT_EQ(c.flags, str(record.getFlags()));
    }
    struct Bad {
        char const* text;
        char const* message;
    };
    Bad const bad[] = {
        {"h=; p=QUJD", "empty value of tag \"h=\""},
        {"s= ; p=QUJD", "empty value of tag \"s=\""},
        {"t=\r\n ; p=QUJD", "empty value of tag \"t=\""},
        {"p=QUJD; t=", "empty value of tag \"t=\""},
        {"h=sha1::sha256; p=QUJD", "empty element in the list of tag \"h=\""},
        {"h=sha256:; p=QUJD", "empty element in the list of tag \"h=\""},
        {"t= : y; p=QUJD", "empty element in the list of tag \"t=\""},
        {"s=email: ; p=QUJD", "empty element in the list of tag \"s=\""},
        {"h=sha 256; p=QUJD", "white space inside an element of the list of tag \"h=\""},
        {"t=y:\ts s; p=QUJD", "white space inside an element of the list of tag \"t=\""},
        {"s=e\r\n mail; p=QUJD", "white space inside an element of the list of tag \"s=\""},
        {"h=sha_1; p=QUJD", "invalid element \"sha_1\" in the list of tag \"h=\""},
        {"h=*; p=QUJD", "invalid element \"*\" in the list of tag \"h=\""},
        {"s=e*; p=QUJD", "invalid element \"e*\" in the list of tag \"s=\""},
        {"t=y-; p=QUJD", "invalid element \"y-\" in the list of tag \"t=\""},
        {"t=1y; p=QUJD", "invalid element \"1y\" in the list of tag \"t=\""},
    };
    for (Bad const& c : bad) {
        SCOPED_TRACE(c.text);
        EXPECT_THROW_MSG(DkimRecord record(c.text), ParseException, c.message);
    }
}

// The zone-file escape is found only where a value of the tags with word or
// base64 values ends in a backslash right before its ';', and the record
// then refuses to read with the same reason.
TEST(DkimRecordTest, FindsTheZoneFileEscape) {
    char const* const escaped[] = {
        "k=rsa\\; p=QUJD", "v=DKIM1\\; k=rsa\\; p=QUJD", "v=DKIM1; h=sha256\\; p=QUJD", " t = y\\;p=QUJD", "s=email\\;",
        "p=QUJD\\; n=x",
    };
    for (char const* text : escaped) {
        SCOPED_TRACE(text);
        EXPECT_TRUE(DkimRecord::hasEscapedSeparator(text));
        EXPECT_THROW_MSG(DkimRecord record(text), ParseException, EscapedSeparator);
    }
    char const* const plain[] = {
        "k=rsa; p=QUJD", "n=a\\; p=QUJD", "xk=rsa\\; p=QUJD", "k=rsa\\ ; p=QUJD",
        "p=QUJD\\",      "k\\; p=QUJD",   "n=a\\b; p=QUJD",
    };
    for (char const* text : plain) {
        SCOPED_TRACE(text);
        EXPECT_FALSE(DkimRecord::hasEscapedSeparator(text));
    }
}
