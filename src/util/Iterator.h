// Iterator<T>, ListIterator and MapIterator<T>: the iteration interfaces.
#ifndef TVLO_UTIL_ITERATOR_H
#define TVLO_UTIL_ITERATOR_H

#include "lang/Exception.h"
#include "lang/Object.h"

// Walks a collection forward, one element per next(). Iterators are shared
// objects handled through Ptr; an iterator that keeps its collection alive says
// so. One thread at a time.
template <class T> class Iterator : public Object {
public:
    virtual bool hasNext() const = 0;
    // Throws NoSuchElementException "No such element" after the last element.
    virtual T next() = 0;
    // Removes the element the last next() returned. This default throws
    // UnsupportedOperationException "remove unsupported".
    virtual void remove();
};

template <class T> void Iterator<T>::remove() { throw UnsupportedOperationException("remove unsupported"); }

// An iterator over a list that can also edit the list in place.
class ListIterator : public Iterator<Ptr<Object>> {
public:
    bool hasNext() const override = 0;
    Ptr<Object> next() override = 0;
    void remove() override = 0;
    // Inserts `v` before the element the next next() returns (at the end when
    // there is none); `v` itself is not returned by later next() calls.
    virtual void add(Ptr<Object> v) = 0;
    // Replaces the element the last next() returned.
    virtual void set(Ptr<Object> v) = 0;
};

// An iterator over the keys of a map that also gives the value of the key the
// last next() returned.
template <class T> class MapIterator : public Iterator<T> {
public:
    virtual Ptr<Object> getValue() const = 0;
};

#endif
