// Tests of HashSet: elements equal by hashCode and equals occur once.
#include "util/HashSet.h"

#include "TestSupport.h"
#include "lang/StringObject.h"

TEST(HashSetTest, EqualElementsOccurOnce) {
    Ptr<HashSet> set(new HashSet());
    Ptr<Object> first = StringObject::New("10.0.0.1");
    Ptr<Object> second = StringObject::New("10.0.0.1");
    EXPECT_TRUE(set->add(first));
    EXPECT_FALSE(set->add(second));
    EXPECT_TRUE(set->add(StringObject::New("10.0.0.2")));
    EXPECT_EQ(2, set->size());
    EXPECT_TRUE(set->contains(StringObject::New("10.0.0.2")));
    EXPECT_FALSE(set->contains(StringObject::New("10.0.0.3")));
    // The element is both key and value: the later add replaced the value.
    EXPECT_EQ(second, set->toList()->getFirst());

    EXPECT_FALSE(set->remove(StringObject::New("10.0.0.3")));
    EXPECT_TRUE(set->remove(StringObject::New("10.0.0.1")));
    EXPECT_EQ(1, set->size());
    set->clear();
    EXPECT_EQ(0, set->size());
}

// Iteration gives the elements in the map's order and may remove them.
TEST(HashSetTest, Iterator) {
    Ptr<HashSet> set(new HashSet());
    Ptr<Object> elements[] = {StringObject::New("b"), StringObject::New("a"), StringObject::New("c")};
    for (Ptr<Object> const& element : elements)
        set->add(element);
    Ptr<Iterator<Ptr<Object>>> it = set->iterator();
    for (Ptr<Object> const& element : elements)
        EXPECT_EQ(element, it->next());
    EXPECT_FALSE(it->hasNext());
    it->remove();
    EXPECT_EQ(2, set->size());
    EXPECT_FALSE(set->contains(elements[2]));
}
