// Tests of DnsServer: the address[:port] forms, the port left out, and the faults of each part.
#include "net/DnsServer.h"

#include <string>

#include <gtest/gtest.h>

#include "TestSupport.h"
#include "lang/Exception.h"

// Every form, with the default port where none is given, and the text that
// describes the server.
TEST(DnsServerTest, Forms) {
    struct Case {
        char const* text;
        int defaultPort;
        char const* described;
    } const cases[] = {
        {"192.0.2.1", 53, "192.0.2.1 port 53"},
        {"192.0.2.1:5353", 53, "192.0.2.1 port 5353"},
        {"2001:db8::1", 25, "[2001:db8::1] port 25"},
        {"[2001:db8::1]", 25, "[2001:db8::1] port 25"},
        {"[2001:db8::1]:465", 25, "[2001:db8::1] port 465"},
        {"[192.0.2.1]:1", 53, "192.0.2.1 port 1"},
    };
    for (Case const& c : cases) {
        SCOPED_TRACE(c.text);
        EXPECT_EQ(c.described, str(DnsServer::parse(c.text, c.defaultPort).describe()));
    }
}

// A bad port names the port's text; a bad address, or a bracket form with
// anything but ":port" after it, is the address parser's error.
TEST(DnsServerTest, Faults) {
    struct Case {
        char const* text;
        char const* message;
    } const cases[] = {
        {"192.0.2.1:0", "Error in port \"0\": not between 1 and 65535"},
        {"192.0.2.1:65536", "Error in port \"65536\": not between 1 and 65535"},
        {"192.0.2.1:", "Error in port \"\": number missing"},
        {"[::1]:x", "Error in port \"x\": number missing"},
        {"mail.example.com", "Error parsing IP address \"mail.example.com\": number missing"},
    };
    for (Case const& c : cases) {
        SCOPED_TRACE(c.text);
        EXPECT_THROW_MSG(DnsServer::parse(c.text), ParseException, c.message);
    }
    for (char const* text : {"[::1]x", "[::1", "[::1]:"}) {
        SCOPED_TRACE(text);
        EXPECT_THROW(DnsServer::parse(text), ParseException);
    }
}

TEST(DnsServerTest, ParsePort) {
    EXPECT_EQ(25, DnsServer::parsePort("25"));
    EXPECT_EQ(65535, DnsServer::parsePort("65535"));
    EXPECT_THROW_MSG(DnsServer::parsePort("0"), ParseException, "Error in port \"0\": not between 1 and 65535");
    EXPECT_THROW_MSG(DnsServer::parsePort("65536"), ParseException, "Error in port \"65536\": not between 1 and 65535");
    EXPECT_THROW(DnsServer::parsePort("x"), ParseException);
    EXPECT_THROW(DnsServer::parsePort(""), ParseException);
}
