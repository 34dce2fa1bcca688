// Tests of Ptr: conversions, checked down-casts and comparisons.
#include "lang/Ptr.h"

#include <type_traits>
#include <utility>

#include <gtest/gtest.h>

#include "lang/Object.h"

namespace {

class Base : public Object {};
class Derived : public Base {};
class Unrelated : public Object {};

} // namespace

// Up-casts are implicit; so is the checked down-cast, but never across classes
// or dropping const.
static_assert(std::is_convertible<Ptr<Derived>, Ptr<Base>>::value, "implicit up-cast");
static_assert(std::is_convertible<Ptr<Derived>, Ptr<Object const>>::value, "implicit up-cast to const");
static_assert(std::is_convertible<Ptr<Base>, Ptr<Derived>>::value, "implicit checked down-cast");
static_assert(!std::is_constructible<Ptr<Derived>, Ptr<Object const>>::value, "no cast dropping const");
static_assert(std::is_constructible<Ptr<Derived const>, Ptr<Object>>::value, "down-cast to const");
static_assert(!std::is_constructible<Ptr<Unrelated>, Ptr<Base>>::value, "no cross-cast");
static_assert(sizeof(Ptr<Object>) == sizeof(void*), "one raw pointer");
// Releasing never throws.
static_assert(noexcept(std::declval<Object const&>().decReference()), "decReference is noexcept");
static_assert(std::is_nothrow_destructible<Ptr<Base>>::value, "~Ptr is noexcept");
static_assert(noexcept(std::declval<Ptr<Base>&>().assign(nullptr)), "assign is noexcept");
static_assert(std::is_nothrow_move_constructible<Ptr<Base>>::value && std::is_nothrow_move_assignable<Ptr<Base>>::value,
              "moves are noexcept");
static_assert(std::is_nothrow_copy_constructible<Ptr<Base>>::value && std::is_nothrow_copy_assignable<Ptr<Base>>::value,
              "copies are noexcept");

TEST(PtrTest, NullForms) {
    Ptr<Object> a, b(0), c(nullptr);
    EXPECT_FALSE(a);
    EXPECT_TRUE(b == nullptr);
    EXPECT_EQ(a, c);
}

TEST(PtrTest, CheckedDownCast) {
    Ptr<Base> base(new Derived);
    Ptr<Derived> derived(base);
    EXPECT_EQ(base.get(), derived.get());
    EXPECT_EQ(2, derived->getRefCount());

    Ptr<Base> plain(new Base);
    EXPECT_THROW(Ptr<Derived> bad(plain), std::bad_cast);
    EXPECT_THROW(Ptr<Derived> bad = plain, std::bad_cast);
    EXPECT_EQ(1, plain->getRefCount());

    Ptr<Derived> fromNull{Ptr<Base>()};
    EXPECT_FALSE(fromNull);
}

TEST(PtrTest, MoveTransfersWithoutCounting) {
    Ptr<Base> a(new Base);
    Ptr<Base> b(std::move(a));
    EXPECT_FALSE(a);
    EXPECT_EQ(1, b->getRefCount());
    Ptr<Base> c;
    c = std::move(b);
    EXPECT_EQ(1, c->getRefCount());
}

// Identity against a raw pointer, on either side.
TEST(PtrTest, PointReturnsItself) {
    Ptr<Base> a;
    EXPECT_EQ(nullptr, a);
    Base* raw = new Base;
    EXPECT_EQ(raw, a.point(raw).get());
    EXPECT_TRUE(a == raw);
    EXPECT_FALSE(a != raw);
    EXPECT_EQ(raw, a);
    EXPECT_NE(nullptr, a);
    Derived* other = new Derived;
    Ptr<Base> keepsOther(other);
    EXPECT_NE(other, a);
    EXPECT_TRUE(0 != a);
}
