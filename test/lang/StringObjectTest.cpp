// Tests of StringObject: copies, hash, equality and the empty pool.
#include "lang/StringObject.h"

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
    EXPECT_EQ(-23 * 5 + 'a', StringObject::New("\xE9" "a")->hashCode());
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

TEST(StringObjectTest, EmptyPool) {
    Ptr<StringObject> before = StringObject::New("");
    EXPECT_NE(before, StringObject::New(""));
    Ptr<StringObject> const& pooled = StringObject::initializePool();
    EXPECT_EQ(pooled, StringObject::New(""));
    EXPECT_EQ(pooled, StringObject::initializePool());
    EXPECT_NE(pooled, StringObject::New("x"));
}
