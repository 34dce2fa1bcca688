// Ptr<T>: the counted smart pointer of every Object.
#ifndef TVLO_LANG_PTR_H
#define TVLO_LANG_PTR_H

#include <type_traits>
#include <typeinfo>

// Holds one counted reference to an Object (or a class derived from it, const
// or not); null is allowed. Copies cost one atomic increment, releases one
// atomic decrement; the last release deletes the object at once on the
// releasing thread. Up-casts are implicit, and so are down-casts, which are
// checked dynamic casts that throw std::bad_cast for an object of another
// class: Ptr<StringObject> s = list->getFirst();
// A Ptr itself is not thread-safe: share the object, not the Ptr variable.
template <class T> class Ptr {
public:
    constexpr Ptr() noexcept : _p(nullptr) {}
    // Also takes the literal 0 and nullptr.
    Ptr(T* p) noexcept : _p(p) {
        if (_p) _p->incReference();
    }
    Ptr(Ptr const& other) noexcept : Ptr(other._p) {}
    Ptr(Ptr&& other) noexcept : _p(other._p) { other._p = nullptr; }

    // Up-cast (also to a const target): implicit.
    template <class U, typename std::enable_if<std::is_convertible<U*, T*>::value, int>::type = 0>
    Ptr(Ptr<U> const& other) noexcept : Ptr(other.get()) {}

    // Down-cast: checked. Null stays null.
    template <class U, typename std::enable_if<!std::is_convertible<U*, T*>::value &&
                                                   std::is_base_of<typename std::remove_cv<U>::type,
                                                                   typename std::remove_cv<T>::type>::value &&
                                                   (std::is_const<T>::value || !std::is_const<U>::value),
                                               int>::type = 0>
    Ptr(Ptr<U> const& other) : _p(nullptr) {
        if (other.get()) {
            T* p = dynamic_cast<T*>(other.get());
            if (!p) throw std::bad_cast();
            assign(p);
        }
    }

    // Never throws, nor do assign, point, assignment and the moves.
    ~Ptr() noexcept {
        if (_p) _p->decReference();
    }

    // Counts `p` before releasing the old object, so assigning a Ptr its own
    // object is harmless.
    void assign(T* p) noexcept {
        if (p) p->incReference();
        T* old = _p;
        _p = p;
        if (old) old->decReference();
    }
    Ptr& point(T* p) noexcept {
        assign(p);
        return *this;
    }

    Ptr& operator=(Ptr const& other) noexcept {
        assign(other._p);
        return *this;
    }
    Ptr& operator=(Ptr&& other) noexcept {
        if (this != &other) {
            T* old = _p;
            _p = other._p;
            other._p = nullptr;
            if (old) old->decReference();
        }
        return *this;
    }
    Ptr& operator=(T* p) noexcept {
        assign(p);
        return *this;
    }

    // Neither checks for null.
    T* operator->() const { return _p; }
    T& operator*() const { return *_p; }
    T* get() const { return _p; }
    explicit operator bool() const { return _p != nullptr; }

    bool operator==(T const* p) const { return _p == p; }
    bool operator!=(T const* p) const { return _p != p; }
    template <class U> bool operator==(Ptr<U> const& other) const { return _p == other.get(); }
    template <class U> bool operator!=(Ptr<U> const& other) const { return _p != other.get(); }
    // The raw pointer (or nullptr) on the left, as in EXPECT_EQ(nullptr, p).
    friend bool operator==(T const* p, Ptr const& q) { return p == q._p; }
    friend bool operator!=(T const* p, Ptr const& q) { return p != q._p; }

private:
    T* _p;
};

#endif
