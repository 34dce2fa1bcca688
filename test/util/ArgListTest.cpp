// Tests of ArgList: order, lookup ignoring case, values as objects, moving.
#include "util/ArgList.h"

#include <utility>

#include <gtest/gtest.h>

#include "TestSupport.h"

// find and findValue take the first argument of a name in list order,
// ignoring case; an absent name gives null.
TEST(ArgListTest, FindTakesFirstMatchIgnoringCase) {
    ArgList args;
    args.append("subject", "/CN=a");
    args.append("bits", "1024");
    ArgList::Arg* second = args.append("Subject", "/CN=b");
    args.append("empty", "");

    EXPECT_EQ(args.first(), args.find("SUBJECT"));
    EXPECT_NE(second, args.find("subject"));
    EXPECT_EQ(args.next(args.first()), args.find("bits"));
    EXPECT_EQ(nullptr, args.find("sub"));
    EXPECT_EQ(nullptr, args.find(""));

    Ptr<StringObject> value = args.findValue("subject");
    ASSERT_TRUE(value);
    EXPECT_EQ("/CN=a", str(*value));
    ASSERT_TRUE(args.findValue("empty"));
    EXPECT_EQ("", str(*args.findValue("empty")));
    EXPECT_FALSE(args.findValue("missing"));
}

// The value object is a copy: changing the argument afterwards leaves it alone.
TEST(ArgListTest, FindValueCopies) {
    ArgList args;
    ArgList::Arg* arg = args.append("name", "before");
    Ptr<StringObject> value = args.findValue("name");
    arg->value = "after, and longer than before";
    EXPECT_EQ("before", str(*value));
}

// Moving hands over every argument in order and leaves the source empty.
TEST(ArgListTest, MoveTakesAllArguments) {
    ArgList source;
    source.append("a", "1");
    source.append("b", "2");
    ArgList target(std::move(source));
    EXPECT_EQ(nullptr, source.first());
    EXPECT_EQ(0, source.size());
    ASSERT_EQ(2, target.size());
    EXPECT_EQ("a", str(target.first()->name));
    EXPECT_EQ("2", str(target.next(target.first())->value));
    EXPECT_EQ(nullptr, target.next(target.next(target.first())));
}
