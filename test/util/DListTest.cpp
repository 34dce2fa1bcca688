// Tests of Item, DList and List<T>.
#include "util/DList.h"

// Included first: the header alone must declare what its interface needs.
static_assert(sizeof(AssertionError) > 0, "DList.h declares what its checks throw");

#include <cstdio>
#include <functional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "TestSupport.h"

namespace {

char const* const SourcePath = "src/util/DList.cpp";

// Records the names of destroyed nodes, in order.
std::vector<char>* gDestroyed = nullptr;

struct Node : Item {
    explicit Node(char nodeName) : name(nodeName) {
        // Garbage links: linking must set them, not rely on them.
        _prev = reinterpret_cast<Item*>(0x10);
        _next = reinterpret_cast<Item*>(0x20);
    }
    ~Node() override {
        if (gDestroyed) gDestroyed->push_back(name);
    }
    char name;
};

// A DList whose fields the tests can read and break.
class ProbeList : public DList {
public:
    Item* head() const { return _head; }
    Item* tail() const { return _tail; }
    int count() const { return _count; }
    void setFields(Item* head, Item* tail, int count) {
        _head = head;
        _tail = tail;
        _count = count;
    }

    // The names from head to tail, after checking the links both ways and
    // the count; "!" followed by what is wrong otherwise.
    std::string order() const {
        std::string names;
        Item const* prev = nullptr;
        for (Item const* x = _head; x; x = x->_next) {
            if (x->_prev != prev) return "!prev link at " + names;
            names += static_cast<Node const*>(x)->name;
            prev = x;
        }
        if (prev != _tail) return "!tail";
        if (static_cast<int>(names.size()) != _count) return "!count";
        return names;
    }

    std::string prefix(char const* check) const {
        return std::string("`") + check + "' false; this=0x" + hexPointer(this) + ", _head=0x" + hexPointer(_head) +
               ", _tail=0x" + hexPointer(_tail) + ", _count=" + std::to_string(_count);
    }
};

// Links nodes a, b, c... in order into `list`.
void fill(ProbeList& list, std::vector<Node>& nodes) {
    for (Node& n : nodes)
        list.linkAfter(list.tail(), &n);
}

// Both ends of an empty list take a null neighbour and make the item the only one.
TEST(DListTest, LinkIntoEmptyListMakesOnlyItem) {
    struct Case {
        char const* name;
        std::function<void(ProbeList&, Item*)> link;
    } const cases[] = {
        {"linkAfter(null)", [](ProbeList& l, Item* x) { l.linkAfter(nullptr, x); }},
        {"linkAfter(_tail)", [](ProbeList& l, Item* x) { l.linkAfter(l.tail(), x); }},
        {"linkBefore(null)", [](ProbeList& l, Item* x) { l.linkBefore(nullptr, x); }},
        {"linkBefore(_head)", [](ProbeList& l, Item* x) { l.linkBefore(l.head(), x); }},
    };
    for (Case const& c : cases) {
        SCOPED_TRACE(c.name);
        ProbeList list;
        Node a('a');
        c.link(list, &a);
        EXPECT_EQ(&a, list.head());
        EXPECT_EQ(&a, list.tail());
        EXPECT_EQ(nullptr, a._prev);
        EXPECT_EQ(nullptr, a._next);
        EXPECT_EQ("a", list.order());
    }
}

// Linking at both ends and in the middle keeps both directions of the chain.
TEST(DListTest, LinkBeforeAndAfterAnyPosition) {
    ProbeList list;
    Node a('a'), b('b'), c('c'), d('d'), e('e');
    list.linkAfter(list.tail(), &c);
    list.linkBefore(list.head(), &a); // a c
    list.linkAfter(&a, &b);           // a b c
    list.linkAfter(&c, &e);           // a b c e
    list.linkBefore(&e, &d);          // a b c d e
    EXPECT_EQ("abcde", list.order());
    EXPECT_EQ(&a, list.head());
    EXPECT_EQ(&e, list.tail());
}

// A null neighbour in a non-empty list fails and changes nothing.
TEST(DListTest, NullNeighbourInNonEmptyListFails) {
    struct Case {
        char const* name;
        std::function<void(ProbeList&, Item*)> link;
    } const cases[] = {
        {"linkAfter", [](ProbeList& l, Item* x) { l.linkAfter(nullptr, x); }},
        {"linkBefore", [](ProbeList& l, Item* x) { l.linkBefore(nullptr, x); }},
    };
    for (Case const& c : cases) {
        SCOPED_TRACE(c.name);
        ProbeList list;
        std::vector<Node> nodes{Node('a'), Node('b')};
        fill(list, nodes);
        Node x('x');
        EXPECT_ASSERT_MSG(c.link(list, &x), list.prefix("itemInList != 0 || _count == 0") + " itemInList=0x0",
                          SourcePath);
        EXPECT_EQ("ab", list.order());
    }
}

// Unlinking mends the chain around the item and leaves the item's own links.
TEST(DListTest, UnlinkAtEachPosition) {
    struct Case {
        std::string items;
        size_t removed;
        std::string expected;
    } const cases[] = {
        {"abc", 0, "bc"},
        {"abc", 1, "ac"},
        {"abc", 2, "ab"},
        {"a", 0, ""},
    };
    for (Case const& c : cases) {
        SCOPED_TRACE(c.items + " without " + c.items[c.removed]);
        ProbeList list;
        std::vector<Node> nodes;
        for (char n : c.items)
            nodes.emplace_back(n);
        fill(list, nodes);
        Node& gone = nodes[c.removed];
        Item* prev = gone._prev;
        Item* next = gone._next;
        list.unlink(&gone);
        EXPECT_EQ(c.expected, list.order());
        EXPECT_EQ(prev, gone._prev);
        EXPECT_EQ(next, gone._next);
        if (c.expected.empty()) {
            EXPECT_EQ(nullptr, list.head());
            EXPECT_EQ(nullptr, list.tail());
        }
    }
}

// The count guards unlink against an empty list.
TEST(DListTest, UnlinkFromEmptyListFails) {
    ProbeList list;
    Node a('a');
    EXPECT_ASSERT_MSG(list.unlink(&a), list.prefix("_count > 0"), SourcePath);
    EXPECT_EQ("", list.order());
}

// appendFrom moves every item in order and empties the source.
TEST(DListTest, AppendFromMovesAllItems) {
    struct Case {
        std::string target;
        std::string source;
    } const cases[] = {{"", ""}, {"ab", ""}, {"", "cd"}, {"ab", "cde"}};
    for (Case const& c : cases) {
        SCOPED_TRACE("'" + c.target + "' + '" + c.source + "'");
        ProbeList target, source;
        std::vector<Node> t, s;
        for (char n : c.target)
            t.emplace_back(n);
        for (char n : c.source)
            s.emplace_back(n);
        fill(target, t);
        fill(source, s);
        target.appendFrom(source);
        EXPECT_EQ(c.target + c.source, target.order());
        EXPECT_EQ("", source.order());
        EXPECT_EQ(nullptr, source.head());
        EXPECT_EQ(nullptr, source.tail());
    }
}

// appendFrom refuses itself and a target whose fields disagree, changing nothing.
TEST(DListTest, AppendFromChecksBothLists) {
    Node a('a'), b('b');
    ProbeList source;
    source.linkAfter(nullptr, &b);
    struct Case {
        char const* check;
        Item* head;
        Item* tail;
        int count;
        bool self;
    } const cases[] = {
        {"this != &src", nullptr, nullptr, 0, true},
        {"_head", nullptr, &a, 1, false},
        {"!_head", &a, nullptr, 1, false},
        {"!_count", nullptr, nullptr, 1, false},
    };
    for (Case const& c : cases) {
        SCOPED_TRACE(c.check);
        ProbeList target;
        target.setFields(c.head, c.tail, c.count);
        ProbeList& src = c.self ? target : source;
        EXPECT_ASSERT_MSG(target.appendFrom(src), target.prefix(c.check), SourcePath);
        EXPECT_EQ(c.head, target.head());
        EXPECT_EQ(c.tail, target.tail());
        EXPECT_EQ(c.count, target.count());
        EXPECT_EQ("b", source.order());
        target.setFields(nullptr, nullptr, 0);
    }
}

// Membership is reachability from the head.
TEST(DListTest, IsItemInList) {
    ProbeList list;
    std::vector<Node> nodes{Node('a'), Node('b'), Node('c')};
    fill(list, nodes);
    Node outside('x');
    EXPECT_TRUE(list.isItemInList(&nodes[0]));
    EXPECT_TRUE(list.isItemInList(&nodes[2]));
    EXPECT_FALSE(list.isItemInList(&outside));
    EXPECT_FALSE(list.isItemInList(nullptr));
    list.unlink(&nodes[2]);
    EXPECT_FALSE(list.isItemInList(&nodes[2]));
}

// A walk from null visits every item; an empty list ends at once.
TEST(ListTest, WalkFromNull) {
    List<Node> list(false);
    EXPECT_EQ(nullptr, list.first());
    EXPECT_EQ(nullptr, list.next(nullptr));
    Node a('a'), b('b'), c('c');
    list.linkAfter(list.last(), &b);
    list.linkBefore(list.first(), &a);
    list.linkAfter(list.last(), &c);
    EXPECT_EQ(list.first(), list.next(nullptr));
    std::string names;
    for (Node* n = list.next(nullptr); n; n = list.next(n))
        names += n->name;
    EXPECT_EQ("abc", names);
    EXPECT_EQ(&c, list.last());
    EXPECT_EQ(3, list.size());
    EXPECT_TRUE(list.isItemInList(&b));
}

// The destructor deletes each item still linked exactly once, head first.
TEST(ListTest, DestructionDeletesEachItemOnce) {
    std::vector<char> destroyed;
    gDestroyed = &destroyed;
    {
        List<Node> list;
        for (char n : std::string("abcd"))
            list.linkAfter(list.last(), new Node(n));
        Node* b = list.next(list.first());
        list.unlink(b);
        delete b;
        EXPECT_EQ(std::vector<char>{'b'}, destroyed);
    }
    EXPECT_EQ((std::vector<char>{'b', 'a', 'c', 'd'}), destroyed);
    destroyed.clear();
    { List<Node> empty; }
    EXPECT_TRUE(destroyed.empty());
    gDestroyed = nullptr;
}

// A list made not to own its items leaves them alone.
TEST(ListTest, DestructionWithoutOwnershipKeepsItems) {
    std::vector<char> destroyed;
    gDestroyed = &destroyed;
    Node a('a');
    {
        List<Node> list(false);
        list.linkAfter(nullptr, &a);
    }
    EXPECT_TRUE(destroyed.empty());
    gDestroyed = nullptr;
}

// appendFrom on typed lists passes ownership of the items with them.
TEST(ListTest, AppendFromMovesOwnership) {
    std::vector<char> destroyed;
    gDestroyed = &destroyed;
    {
        List<Node> target;
        {
            List<Node> source;
            source.linkAfter(nullptr, new Node('x'));
            source.linkAfter(source.last(), new Node('y'));
            target.appendFrom(source);
            EXPECT_EQ(nullptr, source.first());
        }
        EXPECT_TRUE(destroyed.empty());
        EXPECT_EQ(2, target.size());
    }
    EXPECT_EQ((std::vector<char>{'x', 'y'}), destroyed);
    gDestroyed = nullptr;
}

} // namespace
