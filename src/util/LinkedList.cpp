// LinkedList: the reference-counted, ordered list of Ptr<Object> elements.
#include "util/LinkedList.h"

#include <cstdint>
#include <cstring>
#include <exception>
#include <memory>
#include <typeinfo>

#include "lang/AssertionError.h"
#include "lang/TerminationHandler.h"
#include "util/RBTree.h"

// One element of the list; releases the element when deleted.
class LinkedList::ListItem : public Item {
public:
    explicit ListItem(Ptr<Object> value) : _value(static_cast<Ptr<Object>&&>(value)) {}

    Ptr<Object> _value;
    // Used by a sort in byte order only: the first eight bytes of the text,
    // big-endian, zero-padded. The field fills what the heap's size class
    // would leave unused.
    uint64_t _sortPrefix;
};

// The iterator of iterator(): forward only, editing through the list it keeps
// alive.
class LinkedList::SimpleIterator : public ListIterator {
public:
    // Keeps `list` alive when a Ptr holds it; a list no Ptr holds belongs to
    // its owner, who must keep it while iterating.
    explicit SimpleIterator(LinkedList* list)
        : _list(list->getRefCount() > 0 ? list : nullptr), _target(list), _current(nullptr), _nextItem(list->head()) {}

    bool hasNext() const override { return _nextItem != nullptr; }
    Ptr<Object> next() override;
    void remove() override;
    void add(Ptr<Object> v) override;
    void set(Ptr<Object> v) override;

private:
    Ptr<LinkedList> _list;
    LinkedList* _target;
    ListItem* _current;
    ListItem* _nextItem;
};

// The tree one sort() relinks the items through. It only forgets its items:
// they belong to the list.
class LinkedList::SortTree : public RBTree {
public:
    explicit SortTree(Ptr<Comparator const> comparator) : _comparator(comparator) { setDeleteItems(false); }

    // Links `h` after every item that does not sort after it, which keeps
    // equal elements in the order they were inserted.
    void insert(ListItem* h) {
        SearchIterator it = searchIterator();
        while (!it.atEnd()) {
            ListItem const* x = static_cast<ListItem*>(it.current());
            // The descent waits on memory at every step; start fetching both
            // children and their elements while this step compares.
            prefetchElement(x->_prev);
            prefetchElement(x->_next);
            if (x->_prev != _nil) {
                __builtin_prefetch(x->_prev->_prev);
                __builtin_prefetch(x->_prev->_next);
            }
            if (x->_next != _nil) {
                __builtin_prefetch(x->_next->_prev);
                __builtin_prefetch(x->_next->_next);
            }
            int c = _comparator->compare(h->_value, x->_value);
            if (c < 0)
                it.goLeft();
            else
                it.goRight();
        }
        link(h, it);
    }

    // The same descent for StringObject::Comparator over plain StringObjects,
    // whose `_sortPrefix` is set: two prefixes that differ order the texts as
    // compare() would, and only equal ones need the texts themselves.
    void insertByBytes(ListItem* h) {
        uint64_t const prefix = h->_sortPrefix;
        auto const& text = static_cast<StringObject const&>(*h->_value);
        SearchIterator it = searchIterator();
        while (!it.atEnd()) {
            ListItem const* x = static_cast<ListItem*>(it.current());
            __builtin_prefetch(x->_prev);
            __builtin_prefetch(x->_next);
            bool before;
            if (prefix != x->_sortPrefix)
                before = prefix < x->_sortPrefix;
            else
                before = StringObject::Comparator::compareTexts(text, static_cast<StringObject const&>(*x->_value)) < 0;
            if (before)
                it.goLeft();
            else
                it.goRight();
        }
        link(h, it);
    }

    // Asks the processor to fetch the item and, unless it is the sentinel,
    // its element.
    void prefetchElement(Item const* item) const {
        __builtin_prefetch(item);
        if (item != _nil) __builtin_prefetch(static_cast<ListItem const*>(item)->_value.get());
    }

    // Stores the items in order in `out`, which has room for size() of them.
    // The walk keeps the path in a stack instead of climbing back through the
    // parents: the order is that of minimum() and successor().
    void collect(ListItem** out) const {
        // A red-black tree of 2^31 items is at most 62 levels deep.
        Item* path[64];
        int depth = 0;
        Item* x = _root;
        while (x != _nil || depth > 0) {
            while (x != _nil) {
                path[depth++] = x;
                x = x->_prev;
            }
            x = path[--depth];
            *out++ = static_cast<ListItem*>(x);
            x = x->_next;
        }
    }

private:
    Ptr<Comparator const> _comparator;
};

LinkedList::ListItem* LinkedList::head() const { return static_cast<ListItem*>(_head); }

LinkedList::ListItem* LinkedList::tail() const { return static_cast<ListItem*>(_tail); }

LinkedList::~LinkedList() {
    try {
        clear();
    } catch (std::exception const& e) {
        die(e);
    }
}

void LinkedList::addFirst(Ptr<Object> v) { linkBefore(_head, new ListItem(v)); }

void LinkedList::addLast(Ptr<Object> v) { linkAfter(_tail, new ListItem(v)); }

void LinkedList::addAll(Ptr<LinkedList> other) {
    // Counted first, so that the list itself as `other` ends after its own
    // elements instead of meeting the ones appended.
    int n = other->_count;
    ListItem* item = other->head();
    for (int i = 0; i < n; ++i) {
        addLast(item->_value);
        item = static_cast<ListItem*>(item->_next);
    }
}

Ptr<Object> LinkedList::getFirst() const {
    if (!_head) throw NoSuchElementException("No such element");
    return head()->_value;
}

Ptr<Object> LinkedList::getLast() const {
    if (!_tail) throw NoSuchElementException("No such element");
    return tail()->_value;
}

Ptr<Object> LinkedList::removeFirst() {
    if (!_head) throw NoSuchElementException("No such element");
    ListItem* item = head();
    Ptr<Object> value = item->_value;
    unlink(item);
    delete item;
    return value;
}

Ptr<Object> LinkedList::removeLast() {
    if (!_tail) throw NoSuchElementException("No such element");
    ListItem* item = tail();
    Ptr<Object> value = item->_value;
    unlink(item);
    delete item;
    return value;
}

Ptr<Object> LinkedList::get(int index) const {
    if (index < 0 || index >= _count) throw IndexOutOfBoundsException();
    ListItem* item = head();
    while (index-- > 0)
        item = static_cast<ListItem*>(item->_next);
    return item->_value;
}

namespace {

bool elementEquals(Ptr<Object> const& stored, Ptr<Object> const& v) { return stored ? stored->equals(v) : !v; }

} // namespace

bool LinkedList::contains(Ptr<Object> v) const {
    for (Item* x = _head; x; x = x->_next) {
        if (elementEquals(static_cast<ListItem*>(x)->_value, v)) return true;
    }
    return false;
}

bool LinkedList::remove(Ptr<Object> v) {
    for (Item* x = _head; x; x = x->_next) {
        if (elementEquals(static_cast<ListItem*>(x)->_value, v)) {
            unlink(x);
            delete x;
            return true;
        }
    }
    return false;
}

void LinkedList::clear() {
    while (_head) {
        Item* item = _head;
        unlink(item);
        delete item;
    }
}

Ptr<LinkedList> LinkedList::clone() const {
    Ptr<LinkedList> copy(new LinkedList());
    for (Item* x = _head; x; x = x->_next)
        copy->addLast(static_cast<ListItem*>(x)->_value);
    return copy;
}

Ptr<Array<Ptr<Object>>> LinkedList::toArray() const {
    Ptr<Array<Ptr<Object>>> array(new Array<Ptr<Object>>(_count));
    int i = 0;
    for (Item* x = _head; x; x = x->_next)
        array->set(i++, static_cast<ListItem*>(x)->_value);
    return array;
}

Ptr<ListIterator> LinkedList::iterator() { return Ptr<ListIterator>(new SimpleIterator(this)); }

namespace {

// The first eight bytes of `text` as a big-endian number, zero-padded: when
// two of them differ, the lesser belongs to the text that sorts first in byte
// order (a proper prefix pads with zeros, which no byte is below).
uint64_t textPrefix(StringDsc const& text) {
    unsigned char bytes[8] = {};
    memcpy(bytes, text.pointer, text.length < 8 ? static_cast<size_t>(text.length) : 8);
    uint64_t word;
    memcpy(&word, bytes, 8);
#if __BYTE_ORDER__ == __ORDER_LITTLE_ENDIAN__
    word = __builtin_bswap64(word);
#endif
    return word;
}

} // namespace

bool LinkedList::sortsByBytes(Comparator const& cmp) {
    if (typeid(cmp) != typeid(StringObject::Comparator)) return false;
    for (Item* x = _head; x; x = x->_next) {
        Object const* element = static_cast<ListItem*>(x)->_value.get();
        if (!element || typeid(*element) != typeid(StringObject)) return false;
    }
    for (Item* x = _head; x; x = x->_next) {
        auto* item = static_cast<ListItem*>(x);
        item->_sortPrefix = textPrefix(static_cast<StringObject const&>(*item->_value));
    }
    return true;
}

void LinkedList::sort(Ptr<Comparator const> cmp) {
    if (_count < 2) return;
    TVLO_ASSERT(cmp);
    int n = _count;
    std::unique_ptr<ListItem*[]> ordered(new ListItem*[static_cast<size_t>(n)]);
    SortTree tree(cmp);
    // Byte order of plain string objects needs no call: their comparator has
    // no state nor side effect, and its results are reproduced exactly.
    bool const byBytes = sortsByBytes(*cmp);
    while (_head) {
        ListItem* h = head();
        unlink(h);
        if (byBytes) {
            tree.insertByBytes(h);
            continue;
        }
        try {
            tree.insert(h);
        } catch (...) {
            // Nothing is lost: the items sorted so far go back in order in
            // front of `h` and the items never reached.
            linkBefore(_head, h);
            int sorted = tree.size();
            tree.collect(ordered.get());
            tree.clear();
            for (int i = sorted; i-- > 0;)
                linkBefore(_head, ordered[static_cast<size_t>(i)]);
            throw;
        }
    }
    tree.collect(ordered.get());
    tree.clear();
    for (int i = 0; i < n; ++i)
        linkAfter(_tail, ordered[static_cast<size_t>(i)]);
}

Ptr<Object> LinkedList::SimpleIterator::next() {
    if (!_nextItem) throw NoSuchElementException("No such element");
    _current = _nextItem;
    _nextItem = static_cast<ListItem*>(_nextItem->_next);
    return _current->_value;
}

void LinkedList::SimpleIterator::remove() {
    if (!_current) throw IllegalStateException("no current element");
    _target->unlink(_current);
    delete _current;
    _current = nullptr;
}

void LinkedList::SimpleIterator::add(Ptr<Object> v) {
    ListItem* item = new ListItem(v);
    if (_nextItem)
        _target->linkBefore(_nextItem, item);
    else
        _target->linkAfter(_target->_tail, item);
    _current = nullptr;
}

void LinkedList::SimpleIterator::set(Ptr<Object> v) {
    if (!_current) throw IllegalStateException("no current element");
    _current->_value = v;
    _current = nullptr;
}
