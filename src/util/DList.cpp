// Item, DList and List<T>: the intrusive doubly linked list.
#include "util/DList.h"

#include "lang/AssertionError.h"

// Only the neighbours' links and, at the front, _head change. With A and C linked, linkBefore(C,
// B) sets B's links to A and C, then A's _next and C's _prev to B.
void DList::linkBefore(Item const* itemInList, Item* item) {
    TVLO_ASSERT_INFO(itemInList != 0 || _count == 0, "this=0x%P, _head=0x%P, _tail=0x%P, _count=%d itemInList=0x%P",
                     this, _head, _tail, _count, itemInList);
    // In an empty list the position is ignored and the item becomes both ends.
    if (!_head) {
        _head = item;
        _tail = item;
        item->_prev = nullptr;
        item->_next = nullptr;
    } else {
        Item* inList = const_cast<Item*>(itemInList);
        item->_next = inList;
        // Must be read before inList's _prev is overwritten below, or the former neighbour would
        // be lost.
        item->_prev = inList->_prev;
        if (inList->_prev)
            inList->_prev->_next = item;
        else
            _head = item;
        inList->_prev = item;
    }
    ++_count;
}

// Mirror image of linkBefore: _tail moves when the position was the last item.
void DList::linkAfter(Item const* itemInList, Item* item) {
    TVLO_ASSERT_INFO(itemInList != 0 || _count == 0, "this=0x%P, _head=0x%P, _tail=0x%P, _count=%d itemInList=0x%P",
                     this, _head, _tail, _count, itemInList);
    if (!_tail) {
        _head = item;
        _tail = item;
        item->_prev = nullptr;
        item->_next = nullptr;
    } else {
        Item* inList = const_cast<Item*>(itemInList);
        item->_prev = inList;
        item->_next = inList->_next;
        if (inList->_next)
            inList->_next->_prev = item;
        else
            _tail = item;
        inList->_next = item;
    }
    ++_count;
}

void DList::unlink(Item* item) {
    TVLO_ASSERT_INFO(_count > 0, "this=0x%P, _head=0x%P, _tail=0x%P, _count=%d", this, _head, _tail, _count);
    // A null _prev marks the first item, a null _next the last, so the ends follow by themselves;
    // removing the sole item leaves both null.
    if (item->_prev)
        item->_prev->_next = item->_next;
    else
        _head = item->_next;
    if (item->_next)
        item->_next->_prev = item->_prev;
    else
        _tail = item->_prev;
    --_count;
}

// Splices the whole chain by joining one tail to one head, so the cost does not depend on either
// length.
void DList::appendFrom(DList& src) {
    TVLO_ASSERT_INFO(this != &src, "this=0x%P, _head=0x%P, _tail=0x%P, _count=%d", this, _head, _tail, _count);
    // Without this return an empty source would overwrite _tail with null.
    if (src._count == 0) return;
    if (_tail) {
        TVLO_ASSERT_INFO(_head, "this=0x%P, _head=0x%P, _tail=0x%P, _count=%d", this, _head, _tail, _count);
        src._head->_prev = _tail;
        _tail->_next = src._head;
    } else {
        TVLO_ASSERT_INFO(!_head, "this=0x%P, _head=0x%P, _tail=0x%P, _count=%d", this, _head, _tail, _count);
        TVLO_ASSERT_INFO(!_count, "this=0x%P, _head=0x%P, _tail=0x%P, _count=%d", this, _head, _tail, _count);
        _head = src._head;
    }
    _tail = src._tail;
    _count += src._count;
    // The source must let go of the items, otherwise two lists would reach the same chain and an
    // owning List would delete items the other still links.
    src._head = nullptr;
    src._tail = nullptr;
    src._count = 0;
}

bool DList::isItemInList(Item const* item) const {
    // Compares addresses, not contents.
    for (Item const* p = _head; p; p = p->_next) {
        if (p == item) return true;
    }
    return false;
}
