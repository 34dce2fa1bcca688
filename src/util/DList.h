// Item, DList and List<T>: the intrusive doubly linked list.
#ifndef TVLO_UTIL_DLIST_H
#define TVLO_UTIL_DLIST_H

#include <cstdint>

#include "lang/AssertionError.h"

// The links of an element of a DList, a List<T> or an RBTree, set by linking
// (the constructor leaves them alone). An item is in at most one list or tree
// and does not record which. A tree uses _prev and _next as its children; an
// item kept only in a hash bucket caches its key's hash in the _parent word.
// Copying an item copies no links, and assigning keeps the target's own.
class Item {
public:
    Item() {}
    Item(Item const&) {}
    Item& operator=(Item const&) { return *this; }
    virtual ~Item() = default;

    bool _red;
    union {
        Item* _parent;
        int32_t _hashCode;
    };
    Item* _prev;
    Item* _next;
};

// A doubly linked chain of Items. It neither allocates nor owns: linking and
// unlinking are O(1), and the owner deletes the items. No operation checks that
// an item handed in as being in the list really is; that is the caller's duty.
// Not thread-safe: the owner serialises access.
class DList {
public:
    DList() : _head(nullptr), _tail(nullptr), _count(0) {}
    DList(DList const&) = delete;
    DList& operator=(DList const&) = delete;

    // Insert `item` before (after) `itemInList`, which may be null only in an
    // empty list; otherwise an AssertionError leaves the list unchanged.
    // linkBefore(_head, x) prepends, linkAfter(_tail, x) appends, also when
    // the list is empty.
    void linkBefore(Item const* itemInList, Item* item);
    void linkAfter(Item const* itemInList, Item* item);
    // Removes `item`, which must be in this list; its own _prev and _next are
    // left as they were. Fails an assertion when the list is empty.
    void unlink(Item* item);
    // Moves every item of `src`, in order, to the end of this list and leaves
    // `src` empty. Appending a list to itself fails an assertion.
    void appendFrom(DList& src);
    // Walks from the head: O(n), meant for checks. False for null.
    bool isItemInList(Item const* item) const;

protected:
    Item* _head;
    Item* _tail;
    int32_t _count;
};

// A typed view of a DList that owns its items: with _deleteItems set (the
// default) the destructor deletes every item still linked, head first, through
// Item's virtual destructor. Not thread-safe.
template <class T> class List : private DList {
public:
    List() : _deleteItems(true) {}
    explicit List(bool deleteItems) : _deleteItems(deleteItems) {}
    virtual ~List();

    // Null when the list is empty.
    T* first() const { return static_cast<T*>(_head); }
    T* last() const { return static_cast<T*>(_tail); }
    // The item after `item`, null after the last; first() for null, so a walk
    // from null visits every item.
    T* next(T* item) const { return item ? static_cast<T*>(static_cast<Item*>(item)->_next) : first(); }
    int size() const { return _count; }

    void linkBefore(T const* itemInList, T* item) { DList::linkBefore(itemInList, item); }
    void linkAfter(T const* itemInList, T* item) { DList::linkAfter(itemInList, item); }
    void unlink(T* item) { DList::unlink(item); }
    void appendFrom(List& src) { DList::appendFrom(src); }
    bool isItemInList(T const* item) const { return DList::isItemInList(item); }
    // Empties the list without touching its items, whose links become stale:
    // for an owner that has linked every item elsewhere.
    void forgetItems() {
        _head = nullptr;
        _tail = nullptr;
        _count = 0;
    }

private:
    bool _deleteItems;
};

template <class T> List<T>::~List() {
    if (_deleteItems) {
        while (_head) {
            Item* taken = _head;
            _head = taken->_next;
            // The next item arrives while this one is destroyed.
            if (_head) __builtin_prefetch(_head);
            delete taken;
        }
    }
    _head = nullptr;
    _tail = nullptr;
    _count = 0;
}

#endif
