// Tests of StringObject: copies, hash, equality and the empty pool.
#include "lang/StringObject.h"

#include <cstdlib>

#include <gtest/gtest.h>

#include "TestSupport.h"

TEST(StringObjectTest, HoldsACopy) {
    char text[] = "abc";
    Ptr<StringObject> s = StringObject::New(StringDsc(text));
    text[0] = 'x';
    EXPECT_EQ("abc", str(*s));
    EXPECT_EQ('\0', s->pointer[s->length]);
}

TEST(StringObjectTest, Hash) {
    EXPECT_EQ(0, StringObject::New("")->hashCode());
    EXPECT_EQ(97, StringObject::New("a")->hashCode());
    EXPECT_EQ(583, StringObject::New("ab")->hashCode());
    // Bytes from 0x80 count as negative values.
    EXPECT_EQ(-23 * 5 + 'a', StringObject::New("\xE9"
                                               "a")
                                 ->hashCode());
}

TEST(StringObjectTest, Equality) {
    Ptr<StringObject> a = StringObject::New("abc");
    EXPECT_TRUE(a->equals(StringObject::New("abc")));
    EXPECT_FALSE(a->equals(StringObject::New("abd")));
    EXPECT_FALSE(a->equals(StringObject::New("ab")));
    EXPECT_FALSE(a->equals(Ptr<Object>()));
    EXPECT_FALSE(a->equals(Ptr<Object>(new Object)));
    EXPECT_TRUE(a->equals(a));
}

// Until the pool exists every empty text is a new object; afterwards it is
// the shared one. The pool cannot be undone, so the test runs in a child
// process; a failed check there is the exit status.
TEST(StringObjectTest, EmptyPool) {
    EXPECT_EXIT(
        {
            ChildChecks check;
            Ptr<StringObject> before = StringObject::New("");
            check(before != StringObject::New(""), "new object before the pool");
            check(before->length == 0, "empty");
            Ptr<StringObject> const& pooled = StringObject::initializePool();
            check(static_cast<bool>(pooled), "pool made");
            check(pooled != before, "pool is a new object");
            check(pooled == StringObject::New(""), "empty text gives the pool");
            check(pooled == StringObject::New(StringDsc("abc", 0)), "any empty view gives the pool");
            check(&pooled == &StringObject::initializePool(), "initialisation returns the same pointer");
            check(pooled == StringObject::initializePool(), "and the same object");
            check(pooled != StringObject::New("x"), "non-empty texts are new");
            exit(check.failed());
        },
        testing::ExitedWithCode(0), "");
}
