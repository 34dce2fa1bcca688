// LinkedList: the reference-counted, ordered list of Ptr<Object> elements.
#ifndef TVLO_UTIL_LINKEDLIST_H
#define TVLO_UTIL_LINKEDLIST_H

#include "lang/Object.h"
#include "util/Array.h"
#include "util/Comparator.h"
#include "util/DList.h"
#include "util/Iterator.h"

// A sequence of element references (null allowed) with access at both ends,
// by position and by equality, in-place editing through iterator(), and a
// stable sort. The list owns its items and deletes each one it removes; the
// elements are shared, and clone(), addAll() and toArray() copy references
// only. Handled through Ptr<LinkedList>. No operation locks: callers sharing a
// list between threads synchronise on it themselves.
class LinkedList : public Object, private DList {
public:
    LinkedList() = default;
    // Deletes every item; an exception meanwhile goes to die().
    ~LinkedList() override;

    int size() const { return _count; }

    void addFirst(Ptr<Object> v);
    void addLast(Ptr<Object> v);
    // addLast of each element of `other` in order; `other` is unchanged. The
    // list itself as `other` doubles its elements.
    void addAll(Ptr<LinkedList> other);

    // These four throw NoSuchElementException "No such element" when the list
    // is empty.
    Ptr<Object> getFirst() const;
    Ptr<Object> getLast() const;
    Ptr<Object> removeFirst();
    Ptr<Object> removeLast();

    // Position 0 is the head. Throws IndexOutOfBoundsException "Index out of
    // bounds" unless 0 <= index < size().
    Ptr<Object> get(int index) const;

    // Equality is the stored element's equals() with `v`; a null stored
    // element equals only a null `v`.
    bool contains(Ptr<Object> v) const;
    // Removes the first element from the head equal to `v`; false when none is.
    bool remove(Ptr<Object> v);
    void clear();

    // A new list with the same element references in the same order.
    Ptr<LinkedList> clone() const;
    // A new array of size() holding the element references in list order.
    Ptr<Array<Ptr<Object>>> toArray() const;
    // Positioned before the head; keeps this list alive when a Ptr holds it
    // (a list on the stack or inside another object must outlive the
    // iterator, as its owner ensures). Changes made to the
    // list other than through the iterator are not detected: removing the
    // item it stands on leaves it dangling.
    Ptr<ListIterator> iterator();

    // Reorders the elements stably by `cmp`, relinking the items through a
    // red-black tree; fewer than two elements do not call `cmp`. When `cmp`
    // throws, the elements already ordered come first, in order, followed by
    // the rest in their old order, and the exception propagates.
    void sort(Ptr<Comparator const> cmp);

private:
    class ListItem;
    class SimpleIterator;
    class SortTree;

    ListItem* head() const;
    ListItem* tail() const;
    // Stores the items in list order in `items`, which has room for size()
    // of them; true when `cmp` is StringObject::Comparator itself and every
    // element a plain StringObject: then the sort compares their bytes
    // without calls.
    bool collectForSort(Comparator const& cmp, ListItem** items) const;
    // Empties the list and links the `n` items again as `items[order[0]]`,
    // `items[order[1]]`, ...; `order` is a permutation of 0..n-1.
    void relink(ListItem* const* items, int32_t const* order, int32_t n);
};

#endif
