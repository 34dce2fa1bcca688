// Tests of RBTree and RBTree::SearchIterator.
#include "util/RBTree.h"

// Included first: the header alone must declare what its interface needs.
static_assert(sizeof(AssertionError) > 0 && sizeof(NoSuchElementException) > 0,
              "RBTree.h declares what its checks and its cursor throw");

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <memory>
#include <random>
#include <set>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "TestSupport.h"

namespace {

char const* const SourcePath = "src/util/RBTree.cpp";

std::string hexCount(int n) {
    char buffer[16];
    snprintf(buffer, sizeof buffer, "%X", static_cast<unsigned>(n));
    return buffer;
}

int gAlive = 0;

// A tree item ordered by `key`; `seq` tells equal keys apart.
struct Key : Item {
    explicit Key(int keyValue, int seqValue = 0) : key(keyValue), seq(seqValue) { ++gAlive; }
    ~Key() override { --gAlive; }
    int key;
    int seq;
};

// An RBTree with its internals opened for the tests.
class ProbeTree : public RBTree {
public:
    using RBTree::clearSubtree;
    using RBTree::rotateLeft;
    using RBTree::rotateRight;

    // Links `item` after every item whose key is not greater.
    void insert(Key* item) {
        SearchIterator it = searchIterator();
        while (!it.atEnd()) {
            if (item->key < static_cast<Key*>(it.current())->key)
                it.goLeft();
            else
                it.goRight();
        }
        link(item, it);
    }

    std::string prefix(char const* check) const {
        return std::string("`") + check + "' false; this=0x" + hexPointer(this) + ", _root=0x" + hexPointer(_root) +
               ", _nil=0x" + hexPointer(_nil) + ", _count=0x" + hexCount(_count);
    }

    // The keys of every item, in order.
    std::vector<int> keys() const {
        std::vector<int> out;
        for (Item* x = minimum(_root); x != _nil; x = successor(x))
            out.push_back(static_cast<Key*>(x)->key);
        return out;
    }
};

// Walks the subtree under `x`: parent links, colour rule, order within
// [low, high]; returns its black height or -1 after recording a failure.
int checkSubtree(ProbeTree const& t, Item const* x, int low, int high, int& items, std::string& fault) {
    Item const* nil = t.getNil();
    if (x == nil) return 1;
    ++items;
    int key = static_cast<Key const*>(x)->key;
    if (key < low || key > high) fault = "order broken at key " + std::to_string(key);
    for (Item const* child : {x->_prev, x->_next}) {
        if (child == nullptr)
            fault = "null child under key " + std::to_string(key);
        else if (child != nil && child->_parent != x)
            fault = "bad parent link under key " + std::to_string(key);
        else if (x->_red && child->_red)
            fault = "red child of red key " + std::to_string(key);
    }
    if (!fault.empty()) return -1;
    int left = checkSubtree(t, x->_prev, low, key, items, fault);
    int right = checkSubtree(t, x->_next, key, high, items, fault);
    if (left < 0 || right < 0) return -1;
    if (left != right) {
        fault = "black heights differ under key " + std::to_string(key);
        return -1;
    }
    return left + (x->_red ? 0 : 1);
}

// The red-black rules, the order, the parent links, the sentinel and the size.
::testing::AssertionResult isValidTree(ProbeTree const& t) {
    Item const* nil = t.getNil();
    Item const* root = t.getRoot();
    if (nil->_red) return ::testing::AssertionFailure() << "sentinel is red";
    if (nil->_prev != nil || nil->_next != nil) return ::testing::AssertionFailure() << "sentinel children changed";
    if (root->_red) return ::testing::AssertionFailure() << "root is red";
    if (root != nil && root->_parent != nil)
        return ::testing::AssertionFailure() << "root's parent is not the sentinel";
    int items = 0;
    std::string fault;
    checkSubtree(t, root, INT32_MIN, INT32_MAX, items, fault);
    if (!fault.empty()) return ::testing::AssertionFailure() << fault;
    if (items != t.size()) return ::testing::AssertionFailure() << items << " items reachable, size() " << t.size();
    return ::testing::AssertionSuccess();
}

String keyText(void*, Item const* x) {
    String s;
    s.append(static_cast<Key const*>(x)->key);
    return s;
}

// An empty tree is the sentinel alone, black, at every end; its fields and
// a fresh cursor's are open to any caller, not only to subclasses.
TEST(RBTreeTest, EmptyTree) {
    RBTree tree;
    Item* nil = tree._nil;
    EXPECT_EQ(&tree._nilItem, nil);
    EXPECT_EQ(nil, tree._root);
    EXPECT_FALSE(tree._nilItem._red);
    EXPECT_EQ(nil, tree._nilItem._prev);
    EXPECT_EQ(nil, tree._nilItem._next);
    EXPECT_TRUE(tree._deleteItems);
    EXPECT_EQ(0, tree._count);
    EXPECT_EQ(0, tree.size());
    EXPECT_EQ(nil, tree.minimum(nil));
    EXPECT_EQ(nil, tree.maximum(nil));
    EXPECT_FALSE(tree.isItemInTree(nil));
    RBTree::SearchIterator it = tree.searchIterator();
    EXPECT_TRUE(it.atEnd());
    EXPECT_EQ(nil, it._nil);
    EXPECT_EQ(nil, it._parent);
    EXPECT_EQ(&tree._root, it._ptrInTree);
}

// dbgDump shows the shape, including the rotations that keep it balanced.
TEST(RBTreeTest, DbgDump) {
    struct Case {
        std::vector<int> keys;
        char const* dump;
    } const cases[] = {
        {{}, "-"},
        {{1}, "(-,1,-)"},
        {{2, 1}, "((-,1,-),2,-)"},
        {{1, 2, 3}, "((-,1,-),2,(-,3,-))"},
        {{3, 1, 2}, "((-,1,-),2,(-,3,-))"},
        {{1, 2, 3, 4}, "((-,1,-),2,(-,3,(-,4,-)))"},
    };
    for (Case const& c : cases) {
        SCOPED_TRACE(c.dump);
        ProbeTree tree;
        for (int k : c.keys)
            tree.insert(new Key(k));
        EXPECT_EQ(std::string(c.dump), str(tree.dbgDump(keyText, nullptr, tree.getRoot())));
        EXPECT_TRUE(isValidTree(tree));
    }
}

// Descending right on equal keys keeps equal items in link order; both walks
// end at the sentinel.
TEST(RBTreeTest, InOrderWalkIsSortedAndStable) {
    int const keys[] = {5, 3, 5, 1, 3, 5, 9, 0, 3, 7};
    ProbeTree tree;
    std::vector<Key*> items;
    int seq = 0;
    for (int k : keys) {
        items.push_back(new Key(k, seq++));
        tree.insert(items.back());
    }
    ASSERT_TRUE(isValidTree(tree));
    std::vector<std::pair<int, int>> walked;
    for (Item* x = tree.minimum(tree.getRoot()); x != tree.getNil(); x = tree.successor(x))
        walked.emplace_back(static_cast<Key*>(x)->key, static_cast<Key*>(x)->seq);
    std::vector<std::pair<int, int>> expected;
    for (Key* k : items)
        expected.emplace_back(k->key, k->seq);
    std::stable_sort(expected.begin(), expected.end(), [](auto const& a, auto const& b) { return a.first < b.first; });
    EXPECT_EQ(expected, walked);

    std::vector<std::pair<int, int>> backwards;
    for (Item* x = tree.maximum(tree.getRoot()); x != tree.getNil(); x = tree.predecessor(x))
        backwards.emplace_back(static_cast<Key*>(x)->key, static_cast<Key*>(x)->seq);
    std::vector<std::pair<int, int>> const reversed(expected.rbegin(), expected.rend());
    EXPECT_EQ(reversed, backwards);

    EXPECT_EQ(tree.getNil(), tree.successor(tree.maximum(tree.getRoot())));
    EXPECT_EQ(tree.getNil(), tree.predecessor(tree.minimum(tree.getRoot())));
}

// link() uses its iterator up; an occupied slot fails with the tree unchanged.
TEST(RBTreeTest, LinkAtOccupiedSlotFails) {
    ProbeTree tree;
    Key a(1);
    RBTree::SearchIterator it = tree.searchIterator();
    tree.link(&a, it);
    EXPECT_EQ(nullptr, it._parent);
    EXPECT_EQ(nullptr, it._ptrInTree);

    Key b(2);
    RBTree::SearchIterator stale = tree.searchIterator();
    std::string const prefix = tree.prefix("*ptrInTree == _nil");
    char occupant[16];
    snprintf(occupant, sizeof occupant, "%08X", static_cast<unsigned>(reinterpret_cast<uintptr_t>(&a)));
    EXPECT_ASSERT_MSG(tree.link(&b, stale), prefix + ", *ptrInTree=0x" + occupant, SourcePath);
    EXPECT_EQ(nullptr, stale.getSlot());
    EXPECT_EQ(1, tree.size());
    EXPECT_EQ(&a, tree.getRoot());
    EXPECT_TRUE(isValidTree(tree));
    tree.setDeleteItems(false);
}

// Descending from an empty slot throws and leaves the cursor in place.
TEST(RBTreeTest, DescendFromEmptySlotFails) {
    ProbeTree tree;
    Key a(1);
    tree.insert(&a);
    tree.setDeleteItems(false);
    RBTree::SearchIterator it = tree.searchIterator();
    it.goLeft();
    EXPECT_EQ(&a, it.getParent());
    EXPECT_EQ(&a._prev, it.getSlot());
    EXPECT_TRUE(it.atEnd());
    EXPECT_THROW_MSG(it.goLeft(), NoSuchElementException, "No such element");
    EXPECT_THROW_MSG(it.goRight(), NoSuchElementException, "No such element");
    EXPECT_EQ(&a, it.getParent());
    EXPECT_EQ(&a._prev, it.getSlot());
}

// clear() deletes only when told to; either way the tree ends empty.
TEST(RBTreeTest, ClearDeletesOrForgets) {
    int const alive = gAlive;
    std::vector<std::unique_ptr<Key>> kept;
    {
        ProbeTree tree;
        tree.setDeleteItems(false);
        for (int k = 0; k < 5; ++k) {
            kept.emplace_back(new Key(k));
            tree.insert(kept.back().get());
        }
        Item* prev = kept[2]->_prev;
        tree.clear();
        EXPECT_EQ(alive + 5, gAlive);
        EXPECT_EQ(0, tree.size());
        EXPECT_EQ(tree.getNil(), tree.getRoot());
        EXPECT_EQ(prev, kept[2]->_prev);
        EXPECT_TRUE(isValidTree(tree));
    }
    EXPECT_EQ(alive + 5, gAlive);
    kept.clear();
    ASSERT_EQ(alive, gAlive);
    {
        ProbeTree tree;
        for (int k = 0; k < 7; ++k)
            tree.insert(new Key(k));
        tree.clear();
        EXPECT_EQ(alive, gAlive);
        EXPECT_EQ(0, tree.size());
        tree.insert(new Key(1));
        EXPECT_TRUE(isValidTree(tree));
    }
    EXPECT_EQ(alive, gAlive);
}

// Deleting a subtree is refused when the tree does not own its items.
TEST(RBTreeTest, ClearSubtreeWithoutDeleteItemsFails) {
    ProbeTree tree;
    Key a(1);
    tree.insert(&a);
    tree.setDeleteItems(false);
    int const alive = gAlive;
    EXPECT_ASSERT_MSG(tree.clearSubtree(tree.getRoot()), tree.prefix("_deleteItems") + ", _deleteItems=0", SourcePath);
    EXPECT_EQ(alive, gAlive);
    EXPECT_EQ(&a, tree.getRoot());
}

// A rotation needs the child it lifts; the rotations and clearSubtree are
// callable on a plain tree.
TEST(RBTreeTest, RotationWithoutChildFails) {
    RBTree plain;
    Item lone;
    lone._prev = nullptr;
    lone._next = nullptr;
    EXPECT_THROW(plain.rotateLeft(&lone), AssertionError);
    EXPECT_THROW(plain.rotateRight(&lone), AssertionError);
    plain.setDeleteItems(false);
    EXPECT_THROW(plain.clearSubtree(plain._nil), AssertionError);

    ProbeTree tree;
    Key x(1);
    x._prev = nullptr;
    x._next = nullptr;
    EXPECT_ASSERT_MSG(tree.rotateLeft(&x), tree.prefix("y") + ", , x=0x" + hexPointer(&x), SourcePath);
    EXPECT_ASSERT_MSG(tree.rotateRight(&x), tree.prefix("x") + ", , y=0x" + hexPointer(&x), SourcePath);
    EXPECT_EQ(tree.getNil(), tree.getRoot());
}

// Random links and unlinks against std::multiset: after every step the tree
// is a valid red-black tree holding exactly the multiset's keys.
TEST(RBTreeTest, RandomLinkUnlinkMatchesMultiset) {
    std::mt19937 random(20240521);
    ProbeTree tree;
    std::multiset<int> reference;
    std::vector<Key*> inTree;
    for (int step = 0; step < 4000; ++step) {
        bool add = inTree.empty() || random() % 100 < 55;
        if (add) {
            Key* k = new Key(static_cast<int>(random() % 200));
            tree.insert(k);
            inTree.push_back(k);
            reference.insert(k->key);
        } else {
            size_t index = random() % inTree.size();
            Key* k = inTree[index];
            inTree[index] = inTree.back();
            inTree.pop_back();
            tree.unlink(k);
            reference.erase(reference.find(k->key));
            EXPECT_FALSE(tree.isItemInTree(k));
            delete k;
        }
        ASSERT_TRUE(isValidTree(tree)) << "after step " << step;
        ASSERT_EQ(std::vector<int>(reference.begin(), reference.end()), tree.keys()) << "after step " << step;
    }
    for (Key* k : inTree)
        EXPECT_TRUE(tree.isItemInTree(k));
    // Emptying in random order ends with an empty, valid tree.
    std::shuffle(inTree.begin(), inTree.end(), random);
    for (Key* k : inTree) {
        tree.unlink(k);
        delete k;
        ASSERT_TRUE(isValidTree(tree));
    }
    EXPECT_EQ(0, tree.size());
    EXPECT_EQ(tree.getNil(), tree.getRoot());
}

} // namespace
