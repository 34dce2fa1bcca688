// LinkedList: the reference-counted, ordered list of Ptr<Object> elements.
#include "util/LinkedList.h"

#include <cstdint>
#include <cstring>
#include <exception>
#include <initializer_list>
#include <memory>
#include <new>
#include <typeinfo>

#include "lang/AssertionError.h"
#include "lang/HugePageArray.h"
#include "lang/TerminationHandler.h"
#include "util/RBTree.h"

// One element of the list; releases the element when deleted.
class LinkedList::ListItem : public Item {
public:
    explicit ListItem(Ptr<Object> value) : _value(static_cast<Ptr<Object>&&>(value)) {}

    Ptr<Object> _value;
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

// The tree one sort() orders the elements in. Its nodes stand for the list's
// items, one node per item, all in one block that the tree only forgets: a
// descent reads one 64-byte node per step instead of an item and its element
// scattered over the heap.
class LinkedList::SortTree : public RBTree {
public:
    // The node of items[_index]. For a sort in byte order, the first sixteen
    // bytes of its text, big-endian and zero-padded, and its length.
    struct alignas(64) Node final : Item {
        uint64_t _high;
        uint64_t _low;
        int32_t _length;
        int32_t _index;
    };
    static_assert(sizeof(Node) == 64, "a node fills one cache line");

    // The nodes of one sort, in one block aligned to a cache line; from 2
    // MiB on in huge pages, so that a descent through a large tree does not
    // also wait for the page tables. Throws std::bad_alloc without memory.
    class NodeBlock {
    public:
        explicit NodeBlock(size_t count)
            : _count(count), _nodes(static_cast<Node*>(HugePageArray::allocate(count * sizeof(Node), alignof(Node)))) {
            if (!_nodes) throw std::bad_alloc();
            for (size_t i = 0; i < count; ++i)
                new (_nodes + i) Node;
        }
        ~NodeBlock() {
            for (size_t i = 0; i < _count; ++i)
                _nodes[i].~Node();
            HugePageArray::free(_nodes, _count * sizeof(Node), alignof(Node));
        }
        NodeBlock(NodeBlock const&) = delete;
        NodeBlock& operator=(NodeBlock const&) = delete;

        Node* nodes() const { return _nodes; }

    private:
        size_t _count;
        Node* _nodes;
    };

    SortTree(Ptr<Comparator const> comparator, ListItem* const* items) : _comparator(comparator), _items(items) {
        setDeleteItems(false);
    }

    // Links `h` after every node that does not sort after it, which keeps
    // equal elements in the order they were inserted.
    void insert(Node* h) {
        Ptr<Object> const& value = _items[h->_index]->_value;
        SearchIterator it = searchIterator();
        while (!it.atEnd()) {
            Node const* x = static_cast<Node*>(it.current());
            prefetchBelow(x);
            int c = _comparator->compare(value, _items[x->_index]->_value);
            if (c < 0)
                it.goLeft();
            else
                it.goRight();
        }
        link(h, it);
    }

    // The same descent for StringObject::Comparator over plain StringObjects,
    // whose nodes hold their prefixes: prefixes that differ, or equal ones of
    // which one covers its whole text, order the texts as compare() would;
    // only texts that agree in their first sixteen bytes and are both longer
    // need the texts themselves.
    void insertByBytes(Node* h) {
        SearchIterator it = searchIterator();
        while (!it.atEnd()) {
            Node const* x = static_cast<Node*>(it.current());
            __builtin_prefetch(x->_prev);
            __builtin_prefetch(x->_next);
            bool before;
            if (h->_high != x->_high)
                before = h->_high < x->_high;
            else if (h->_low != x->_low)
                before = h->_low < x->_low;
            else if (h->_length <= Prefix || x->_length <= Prefix)
                before = h->_length < x->_length;
            else
                before = StringObject::Comparator::compareTexts(textOf(h), textOf(x)) < 0;
            if (before)
                it.goLeft();
            else
                it.goRight();
        }
        link(h, it);
    }

    // Stores the item indices in order in `out`, which has room for size() of
    // them. The walk keeps the path in a stack instead of climbing back
    // through the parents: the order is that of minimum() and successor().
    void collect(int32_t* out) const {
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
            *out++ = static_cast<Node*>(x)->_index;
            x = x->_next;
        }
    }

    static constexpr int32_t Prefix = 16;

    // Sets the prefix fields of `node` from `text`.
    static void setPrefix(Node& node, StringDsc const& text) {
        unsigned char bytes[Prefix] = {};
        memcpy(bytes, text.pointer, text.length < Prefix ? static_cast<size_t>(text.length) : Prefix);
        memcpy(&node._high, bytes, 8);
        memcpy(&node._low, bytes + 8, 8);
#if __BYTE_ORDER__ == __ORDER_LITTLE_ENDIAN__
        node._high = __builtin_bswap64(node._high);
        node._low = __builtin_bswap64(node._low);
#endif
        node._length = text.length;
    }

private:
    StringObject const& textOf(Node const* node) const {
        return static_cast<StringObject const&>(*_items[node->_index]->_value);
    }

    // The descent waits on memory at every step: start fetching the
    // grandchildren while this step compares (the children were asked for
    // one step earlier).
    void prefetchBelow(Node const* x) const {
        for (Item const* child : {x->_prev, x->_next}) {
            if (child != _nil) {
                __builtin_prefetch(child->_prev);
                __builtin_prefetch(child->_next);
            }
        }
    }

    Ptr<Comparator const> _comparator;
    ListItem* const* _items;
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

bool LinkedList::collectForSort(Comparator const& cmp, ListItem** items) const {
    bool byBytes = typeid(cmp) == typeid(StringObject::Comparator);
    int32_t i = 0;
    for (Item* x = _head; x; x = x->_next, ++i) {
        auto* item = static_cast<ListItem*>(x);
        items[i] = item;
        if (byBytes) {
            Object const* element = item->_value.get();
            byBytes = element && typeid(*element) == typeid(StringObject);
        }
    }
    return byBytes;
}

void LinkedList::sort(Ptr<Comparator const> cmp) {
    if (_count < 2) return;
    TVLO_ASSERT(cmp);
    int32_t const n = _count;
    size_t const count = static_cast<size_t>(n);
    std::unique_ptr<ListItem*[]> items(new ListItem*[count]);
    SortTree::NodeBlock block(count);
    SortTree::Node* const nodes = block.nodes();
    std::unique_ptr<int32_t[]> ordered(new int32_t[count]);
    // Byte order of plain string objects needs no call: their comparator has
    // no state nor side effect, and its results are reproduced exactly. The
    // list is walked once; the prefixes are then read from the array of
    // items, each item, its element and the element's text asked for a few
    // steps ahead.
    bool const byBytes = collectForSort(*cmp, items.get());
    constexpr int32_t Ahead = 8;
    for (int32_t i = 0; i < n; ++i) {
        SortTree::Node& node = nodes[static_cast<size_t>(i)];
        node._index = i;
        if (!byBytes) continue;
        if (i + 3 * Ahead < n) __builtin_prefetch(items[static_cast<size_t>(i + 3 * Ahead)]);
        if (i + 2 * Ahead < n) __builtin_prefetch(items[static_cast<size_t>(i + 2 * Ahead)]->_value.get());
        if (i + Ahead < n)
            __builtin_prefetch(
                static_cast<StringObject const&>(*items[static_cast<size_t>(i + Ahead)]->_value).pointer);
        SortTree::setPrefix(node, static_cast<StringObject const&>(*items[static_cast<size_t>(i)]->_value));
    }
    SortTree tree(cmp, items.get());
    // The items stay linked while the tree orders their nodes, head first;
    // the list is rebuilt from the order found.
    int32_t inserted = 0;
    try {
        for (; inserted < n; ++inserted) {
            SortTree::Node* node = nodes + inserted;
            if (byBytes)
                tree.insertByBytes(node);
            else
                tree.insert(node);
        }
    } catch (...) {
        // Nothing is lost: the items ordered so far come first, in order,
        // then the item being inserted and those never reached.
        tree.collect(ordered.get());
        tree.clear();
        for (int32_t i = inserted; i < n; ++i)
            ordered[static_cast<size_t>(i)] = i;
        relink(items.get(), ordered.get(), n);
        throw;
    }
    tree.collect(ordered.get());
    tree.clear();
    relink(items.get(), ordered.get(), n);
}

void LinkedList::relink(ListItem* const* items, int32_t const* order, int32_t n) {
    _head = nullptr;
    _tail = nullptr;
    _count = 0;
    // Fetching a few items ahead: in sorted order they lie anywhere.
    constexpr int32_t Ahead = 8;
    for (int32_t i = 0; i < n; ++i) {
        if (i + Ahead < n) __builtin_prefetch(items[order[i + Ahead]]);
        linkAfter(_tail, items[order[i]]);
    }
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
