// RBTree: the intrusive red-black tree, ordered by its caller.
#include "util/RBTree.h"

#include <cstdint>
#include <exception>

#include "lang/AssertionError.h"
#include "lang/TerminationHandler.h"

// Keeps caller-ordered items balanced by recolouring and rotating after each change. An insertion
// starts with searchIterator(), whose cursor the caller moves down to an empty slot; link() writes
// through that slot and repairs red parents upwards. unlink() splices an item out and leaves a
// missing black to deleteFixup(). Both repairs use the rotations, which reach _root through
// replaceInParent(). The sentinel is shared state: it must stay black, and unlink() may store a
// parent in it for deleteFixup() to climb from.
RBTree::RBTree() : _deleteItems(true), _count(0), _nil(&_nilItem), _root(&_nilItem) {
    _nilItem._red = false;
    _nilItem._parent = _nil;
    _nilItem._prev = _nil;
    _nilItem._next = _nil;
}

// An exception derived from std::exception that comes out of clear() goes to die() and does not
// leave the destructor.
RBTree::~RBTree() {
    try {
        clear();
    } catch (std::exception const& e) {
        die(e);
    }
}

// The cursor holds the address of _root itself, so that link() can store the first item of an
// empty tree through it. That needs the const_cast in this const method.
RBTree::SearchIterator RBTree::searchIterator() const { return SearchIterator(_nil, _nil, const_cast<Item**>(&_root)); }

void RBTree::link(Item* item, SearchIterator& it) {
    // The cursor is emptied before the assertion, so it is used up even when the slot turns out to
    // be occupied.
    Item** ptrInTree = it._ptrInTree;
    Item* parent = it._parent;
    it._ptrInTree = nullptr;
    it._parent = nullptr;
    TVLO_ASSERT_INFO(*ptrInTree == _nil, "this=0x%P, _root=0x%P, _nil=0x%P, _count=0x%X, *ptrInTree=0x%08X", this,
                     _root, _nil, _count, static_cast<unsigned>(reinterpret_cast<uintptr_t>(*ptrInTree)));

    // A new item is red, which leaves the number of black items on every path unchanged; only a
    // red parent can then break the rules, and the loop repairs that.
    item->_red = true;
    item->_parent = parent;
    item->_prev = _nil;
    item->_next = _nil;
    *ptrInTree = item;

    // The sentinel is black, so the loop stops below the root.
    while (item->_parent->_red) {
        Item* p = item->_parent;
        Item* g = p->_parent;
        if (p == g->_prev) {
            Item* uncle = g->_next;
            // With a red uncle, recolouring is enough here, but the grandparent is now red and may
            // clash with its own parent, so the loop goes on two levels higher.
            if (uncle->_red) {
                p->_red = false;
                uncle->_red = false;
                g->_red = true;
                item = g;
            } else {
                // An inner grandchild is first rotated to the outside. `item` then names the old
                // parent, now the lower of the two, and p must be read again before the rotation
                // about g.
                if (item == p->_next) {
                    item = p;
                    rotateLeft(item);
                    p = item->_parent;
                }
                p->_red = false;
                g->_red = true;
                rotateRight(g);
            }
        } else {
            Item* uncle = g->_prev;
            if (uncle->_red) {
                p->_red = false;
                uncle->_red = false;
                g->_red = true;
                item = g;
            } else {
                if (item == p->_prev) {
                    item = p;
                    rotateRight(item);
                    p = item->_parent;
                }
                p->_red = false;
                g->_red = true;
                rotateLeft(g);
            }
        }
    }
    // Recolouring may have turned the root red; making it black adds one black item to every path
    // alike.
    _root->_red = false;
    ++_count;
}

void RBTree::unlink(Item* z) {
    // y is the item that leaves its position: z itself, or z's successor,
    // which then takes z's place. The tree knows no contents, so it relinks.
    Item* y = (z->_prev == _nil || z->_next == _nil) ? z : successor(z);
    // y has at most one child, since it either lacks one itself or is the leftmost item of a right
    // subtree. x is that child or the sentinel.
    Item* x = y->_prev != _nil ? y->_prev : y->_next;

    // Also for the sentinel: the fix-up climbs from x.
    x->_parent = y->_parent;
    replaceInParent(y, x);

    // Taken before y receives z's colour below: what matters is the colour that vanished from y's
    // old position.
    bool yWasRed = y->_red;
    if (y != z) {
        y->_parent = z->_parent;
        replaceInParent(z, y);
        y->_prev = z->_prev;
        if (y->_prev != _nil) y->_prev->_parent = y;
        // When y was z's right child, x (perhaps the sentinel) now hangs here
        // and must see y as its parent.
        y->_next = z->_next;
        y->_next->_parent = y;
        y->_red = z->_red;
    }
    if (!yWasRed) deleteFixup(x);
    --_count;
}

// Paths through x are one black item short. Each round either moves the shortage up to the parent
// or ends it with rotations at the sibling w. A red x ends the loop at once, because blackening it
// makes up the loss.
void RBTree::deleteFixup(Item* x) {
    while (x != _root && !x->_red) {
        Item* p = x->_parent;
        if (x == p->_prev) {
            Item* w = p->_next;
            // A red sibling is rotated above p, which gives x a black sibling, so that the cases
            // below apply.
            if (w->_red) {
                w->_red = false;
                p->_red = true;
                rotateLeft(p);
                w = p->_next;
            }
            // With no red child under w, w turns red: both sides of p are now equally short, and p
            // takes over as x.
            if (!w->_prev->_red && !w->_next->_red) {
                w->_red = true;
                x = p;
            } else {
                // The red child of w is the inner one; this rotation moves it outside, where the
                // final rotation about p needs it.
                if (!w->_next->_red) {
                    w->_prev->_red = false;
                    w->_red = true;
                    rotateRight(w);
                    w = p->_next;
                }
                w->_red = p->_red;
                p->_red = false;
                w->_next->_red = false;
                rotateLeft(p);
                // The shortage is gone; setting x to the root ends the loop.
                x = _root;
            }
        } else {
            Item* w = p->_prev;
            if (w->_red) {
                w->_red = false;
                p->_red = true;
                rotateRight(p);
                w = p->_prev;
            }
            if (!w->_next->_red && !w->_prev->_red) {
                w->_red = true;
                x = p;
            } else {
                if (!w->_prev->_red) {
                    w->_next->_red = false;
                    w->_red = true;
                    rotateLeft(w);
                    w = p->_prev;
                }
                w->_red = p->_red;
                p->_red = false;
                w->_prev->_red = false;
                rotateRight(p);
                x = _root;
            }
        }
    }
    x->_red = false;
}

// Reads only old's _parent and that parent's child slots, so it must run while the parent still
// points at `old`.
void RBTree::replaceInParent(Item const* old, Item* replacement) {
    Item* parent = old->_parent;
    if (parent == _nil)
        _root = replacement;
    else if (old == parent->_prev)
        parent->_prev = replacement;
    else
        parent->_next = replacement;
}

// x's right child y takes x's place, x becomes y's left child and y's former left subtree becomes
// x's right one. The order of the items does not change.
void RBTree::rotateLeft(Item* x) {
    Item* y = x->_next;
    TVLO_ASSERT_INFO(y, "this=0x%P, _root=0x%P, _nil=0x%P, _count=0x%X, , x=0x%P", this, _root, _nil, _count, x);
    x->_next = y->_prev;
    if (y->_prev != _nil) y->_prev->_parent = x;
    y->_parent = x->_parent;
    replaceInParent(x, y);
    y->_prev = x;
    x->_parent = y;
}

void RBTree::rotateRight(Item* y) {
    Item* x = y->_prev;
    TVLO_ASSERT_INFO(x, "this=0x%P, _root=0x%P, _nil=0x%P, _count=0x%X, , y=0x%P", this, _root, _nil, _count, y);
    y->_prev = x->_next;
    if (x->_next != _nil) x->_next->_parent = y;
    x->_parent = y->_parent;
    replaceInParent(y, x);
    x->_next = y;
    y->_parent = x;
}

Item* RBTree::minimum(Item const* x) const {
    if (x != _nil) {
        while (x->_prev != _nil)
            x = x->_prev;
    }
    return const_cast<Item*>(x);
}

Item* RBTree::maximum(Item const* x) const {
    if (x != _nil) {
        while (x->_next != _nil)
            x = x->_next;
    }
    return const_cast<Item*>(x);
}

// Without a right subtree, climbs until it leaves a left subtree; that parent is next. `x` must be
// an item, not the sentinel, whose _parent may still hold what unlink() stored there.
Item* RBTree::successor(Item const* x) const {
    if (x->_next != _nil) return minimum(x->_next);
    Item const* p = x->_parent;
    while (p != _nil && x == p->_next) {
        x = p;
        p = p->_parent;
    }
    return const_cast<Item*>(p);
}

Item* RBTree::predecessor(Item const* x) const {
    if (x->_prev != _nil) return maximum(x->_prev);
    Item const* p = x->_parent;
    while (p != _nil && x == p->_prev) {
        x = p;
        p = p->_parent;
    }
    return const_cast<Item*>(p);
}

// Compares addresses and never reads the links of `item`, so an item with stale links may be asked
// about.
bool RBTree::isItemInTree(Item const* item) const {
    for (Item const* x = minimum(_root); x != _nil; x = successor(x)) {
        if (x == item) return true;
    }
    return false;
}

// _root and _count are reset only after the deletions, so an item's destructor must not use the
// tree.
void RBTree::clear() {
    if (_deleteItems) clearSubtree(_root);
    _count = 0;
    _root = _nil;
}

void RBTree::clearSubtree(Item* x) {
    TVLO_ASSERT_INFO(_deleteItems, "this=0x%P, _root=0x%P, _nil=0x%P, _count=0x%X, _deleteItems=%d", this, _root, _nil,
                     _count, _deleteItems);
    // Both subtrees go before x, whose links are needed to reach them. Recursion is as deep as the
    // tree is high.
    if (x == _nil) return;
    if (x->_prev != _nil) clearSubtree(x->_prev);
    if (x->_next != _nil) clearSubtree(x->_next);
    delete x;
}

// Visits the items in order; a root B with left child A gives "((-,A,-),B,-)".
String RBTree::dbgDump(String (*fn)(void*, Item const*), void* ctx, Item const* x) const {
    String out;
    if (x == _nil) {
        out.append('-');
        return out;
    }
    out.append('(');
    out.append(dbgDump(fn, ctx, x->_prev));
    out.append(',');
    out.append(fn(ctx, x));
    out.append(',');
    out.append(dbgDump(fn, ctx, x->_next));
    out.append(')');
    return out;
}
