// RBTree: the intrusive red-black tree, ordered by its caller.
#ifndef TVLO_UTIL_RBTREE_H
#define TVLO_UTIL_RBTREE_H

#include <cstdint>

#include "lang/AssertionError.h"
#include "lang/Exception.h"
#include "lang/String.h"
#include "util/DList.h"

// A red-black tree of Items whose links live in the items, so linking and
// unlinking are O(log n) and never allocate. The tree has no key: the caller
// walks a SearchIterator down with its own comparison and links at the empty
// slot reached. With _deleteItems set (the default) clear() and the destructor
// delete the items. Children and the root's parent are the embedded sentinel,
// never null. Not thread-safe: the owner serialises access.
class RBTree {
public:
    // A cursor on a child slot, reached by descending from the root. Valid
    // until the tree changes; link() uses it up (its fields become null) and it
    // must not be used again.
    class SearchIterator {
    public:
        // The item in the slot under the cursor; the sentinel for an empty slot.
        Item* current() const { return *_ptrInTree; }
        bool atEnd() const { return current() == _nil; }
        // Descend to the left (right) child slot of current(). On an empty slot
        // both throw NoSuchElementException "No such element" and leave the
        // cursor where it was.
        void goLeft() { descend(&current()->_prev); }
        void goRight() { descend(&current()->_next); }

        // The item above the slot; the sentinel at the root slot.
        Item* getParent() const { return _parent; }
        Item** getSlot() const { return _ptrInTree; }

        // The tree's sentinel; the item above the slot; the slot itself.
        Item* _nil;
        Item* _parent;
        Item** _ptrInTree;

    private:
        friend class RBTree;

        SearchIterator(Item* nil, Item* parent, Item** ptrInTree) : _nil(nil), _parent(parent), _ptrInTree(ptrInTree) {}
        void descend(Item** child) {
            if (atEnd()) throw NoSuchElementException("No such element");
            _parent = current();
            _ptrInTree = child;
        }
    };

    RBTree();
    // clear(): deletes the items when _deleteItems is set.
    virtual ~RBTree();
    RBTree(RBTree const&) = delete;
    RBTree& operator=(RBTree const&) = delete;

    // A cursor on the root slot.
    SearchIterator searchIterator() const;
    // Inserts `item` at the empty slot under `it` and rebalances; `it` is used
    // up. An occupied slot fails an assertion and leaves the tree unchanged.
    void link(Item* item, SearchIterator& it);
    // Removes `item`, which must be in this tree, and rebalances; the item is
    // not deleted and its links are stale afterwards.
    void unlink(Item* item);

    // The leftmost (rightmost) item under `x`; the sentinel for the sentinel.
    Item* minimum(Item const* x) const;
    Item* maximum(Item const* x) const;
    // The next (previous) item in order; the sentinel after the last (before
    // the first).
    Item* successor(Item const* x) const;
    Item* predecessor(Item const* x) const;
    // By an in-order walk: O(n), meant for checks.
    bool isItemInTree(Item const* item) const;

    int size() const { return _count; }
    Item* getRoot() const { return _root; }
    Item* getNil() const { return _nil; }
    void setDeleteItems(bool deleteItems) { _deleteItems = deleteItems; }

    // Empties the tree. With _deleteItems set the items are deleted; otherwise
    // they are forgotten and their links left untouched.
    void clear();

    // Picture of the subtree under `x`: "-" for the sentinel, else
    // "(" left "," fn(ctx, x) "," right ")": one item A -> "(-,A,-)".
    String dbgDump(String (*fn)(void*, Item const*), void* ctx, Item const* x) const;

    // Deletes the subtree under `x` post-order without touching _count or
    // _root; fails an assertion unless _deleteItems is set.
    void clearSubtree(Item* x);
    void rotateLeft(Item* x);
    void rotateRight(Item* y);

    // The sentinel, black, stands for every missing child and for the root's
    // parent; _nil is its address, and _root is _nil in an empty tree.
    Item _nilItem;
    bool _deleteItems;
    int32_t _count;
    Item* _nil;
    Item* _root;

private:
    void deleteFixup(Item* x);
    // Hangs `replacement` where `old` hangs: in the child slot of old's parent,
    // or as the root. Neither item's own _parent changes.
    void replaceInParent(Item const* old, Item* replacement);
};

#endif
