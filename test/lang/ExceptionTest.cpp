// Tests of the exception tree and its texts.
#include "lang/Exception.h"

#include <cerrno>
#include <new>
#include <type_traits>

#include <gtest/gtest.h>

#include "TestSupport.h"
#include "lang/AssertionError.h"

namespace {

// Checks that an exception gives the same text through what(), toString() and getMessage(), and
// that the class tree keeps the bases its handlers rely on. The static_asserts are settled at
// compile time, so a changed base or a copy constructor that may throw stops the build instead of
// failing a test. The two local subclasses supply an overridden message and a missing one for the
// run-time tests.
class Rewording : public Exception {
public:
    explicit Rewording(StringDsc const& m) : Exception(m) {}
    // The qualified call reaches the stored message; an unqualified one would call this override
    // again without end.
    String getMessage() const override { return String("reworded: ").append(Exception::getMessage()); }
};

class MessageLess : public Error {};

// Its text cannot be built, as when memory has run out.
template <class Base> class Unbuildable : public Base {
public:
    using Base::Base;
    String toString() const override { throw std::bad_alloc(); }
};

} // namespace

TEST(ExceptionTest, WhatEqualsToStringEqualsMessage) {
    ParseException e("number missing");
    EXPECT_STREQ("number missing", e.what());
    EXPECT_EQ("number missing", str(e.toString()));
    EXPECT_EQ("number missing", str(e.getMessage()));
}

// Overriding getMessage changes toString and what as well.
TEST(ExceptionTest, OverriddenMessageReachesWhat) {
    Rewording e("x");
    EXPECT_STREQ("reworded: x", e.what());
    EXPECT_EQ("reworded: x", str(e.toString()));
}

TEST(ExceptionTest, ErrorWithoutMessageIsEmpty) {
    MessageLess e;
    EXPECT_EQ("", str(e.getMessage()));
    // EXPECT_STREQ tells a null pointer from an empty string, so what() has to return a real,
    // empty text here.
    EXPECT_STREQ("", e.what());
}

// A text that cannot be built leaves what() the message as given, not the
// bare "std::exception".
TEST(ExceptionTest, WhatFallsBackToTheGivenMessage) {
    EXPECT_STREQ("Error initializing OpenSSL", Unbuildable<RuntimeException>("Error initializing OpenSSL").what());
    EXPECT_STREQ("std::exception", Unbuildable<MessageLess>().what());
}

// The tree's shape: each class derives from the base its users catch.
static_assert(std::is_base_of<std::exception, Throwable>::value, "Throwable");
static_assert(std::is_base_of<Throwable, Exception>::value && std::is_base_of<Throwable, Error>::value, "roots");
static_assert(std::is_base_of<Error, AssertionError>::value, "AssertionError");
static_assert(std::is_base_of<Exception, RuntimeException>::value, "RuntimeException");
static_assert(std::is_base_of<RuntimeException, IllegalStateException>::value &&
                  std::is_base_of<RuntimeException, IllegalArgumentException>::value &&
                  std::is_base_of<RuntimeException, UnsupportedOperationException>::value &&
                  std::is_base_of<RuntimeException, NoSuchElementException>::value &&
                  std::is_base_of<RuntimeException, IllegalMonitorStateException>::value &&
                  std::is_base_of<RuntimeException, IndexOutOfBoundsException>::value,
              "runtime exceptions");
static_assert(std::is_base_of<IndexOutOfBoundsException, StringIndexOutOfBoundsException>::value, "string index");
static_assert(std::is_base_of<Exception, InterruptedException>::value &&
                  std::is_base_of<Exception, ParseException>::value &&
                  std::is_base_of<Exception, CommandException>::value,
              "checked exceptions");
// A handler for Exception therefore lets a failed check pass through to an outer one.
static_assert(!std::is_base_of<Exception, AssertionError>::value, "an assertion is no Exception");
// Copying an exception, as a throw may, cannot fail.
static_assert(std::is_nothrow_copy_constructible<Throwable>::value, "Throwable copy");
// Subclasses are checked on their own, since a member or copy constructor added there could throw
// even while Throwable's copy cannot.
static_assert(std::is_nothrow_copy_constructible<RuntimeException>::value, "RuntimeException copy");
static_assert(std::is_nothrow_copy_constructible<StringIndexOutOfBoundsException>::value, "subclass copy");
static_assert(std::is_nothrow_copy_constructible<AssertionError>::value, "AssertionError copy");

TEST(ExceptionTest, DefaultMessagesAndBases) {
    EXPECT_STREQ("Index out of bounds", IndexOutOfBoundsException().what());
    EXPECT_STREQ("String index out of bounds", StringIndexOutOfBoundsException().what());
    // what() is virtual through every base.
    StringIndexOutOfBoundsException s;
    // References keep the whole object; a copy into the base type would slice it and leave the
    // virtual call untested.
    IndexOutOfBoundsException const& asIndex = s;
    std::exception const& asStd = s;
    EXPECT_STREQ("String index out of bounds", asIndex.what());
    EXPECT_STREQ("String index out of bounds", asStd.what());
}

TEST(ExceptionTest, CopyCarriesMessageAndFreshBuffer) {
    CommandException original("Unknown command");
    // Fetched before the copy is made, so the original has already handed out its text when it is
    // copied.
    char const* first = original.what();
    CommandException copy(original);
    EXPECT_STREQ("Unknown command", copy.what());
    // Compares the two addresses, not the characters: equal text must lie in separate buffers.
    EXPECT_NE(first, copy.what());
    EXPECT_STREQ("Unknown command", original.what());
}

// The exception header alone lets a caller pass a plain errno value.
TEST(ExceptionTest, WithStatusAppendsStatusName) {
    RuntimeException e = RuntimeException::withStatus("condition variable init failure", EINVAL);
    EXPECT_STREQ("condition variable init failure, status = EINVAL", e.what());
    // This status is printed as a number, in eight hex digits: 125 = 7 * 16 + 13, hence 0000007D.
    EXPECT_STREQ("m, status = 0x0000007D", RuntimeException::withStatus("m", Status(125)).what());
}

TEST(ExceptionTest, ThrownByValueCaughtAsStdException) {
    try {
        // The handler must catch by reference; catching std::exception by value would slice off
        // the message.
        throw IllegalStateException("no current element");
    } catch (std::exception const& e) {
        EXPECT_STREQ("no current element", e.what());
    }
}
