// Object: the reference-counted base of every shared heap object.
#ifndef TVLO_LANG_OBJECT_H
#define TVLO_LANG_OBJECT_H

#include <atomic>
#include <cstdint>
#include <sys/single_threaded.h>

#include "lang/Monitor.h"
#include "lang/Pointee.h"
#include "lang/Ptr.h"

class String;

// A shared object lives while a Ptr holds it. A new object has the count 0;
// the first Ptr raises it to 1 and the last release deletes the object at once
// on the releasing thread. An object no Ptr ever took is destroyed by its
// owner (stack objects, members). Counting is atomic and may happen on any
// thread; nothing else about an object is made thread-safe by it. Objects are
// not copyable.
class Object : public Pointee, public Monitor {
public:
    // Stands for an object without keeping it alive. After the object is
    // deleted the holder stays valid and getPtr() on it gives null.
    class WeakPtrHolder;

    Object() : _refCount(0), _weakPtrHolder(nullptr) {}
    ~Object() override;
    Object(Object const&) = delete;
    Object& operator=(Object const&) = delete;

    // Until the process starts its second thread the count changes without a
    // locked instruction (the C library's single-thread flag never returns to
    // true once cleared, and the clearing happens before the new thread runs).
    void incReference() const noexcept {
        if (__libc_single_threaded)
            _refCount.store(_refCount.load(std::memory_order_relaxed) + 1, std::memory_order_relaxed);
        else
            _refCount.fetch_add(1, std::memory_order_relaxed);
    }
    // Deletes the object, on the calling thread, when the count reaches 0.
    // Never throws: a failure to lock or unlock the weak holder's mutex while
    // detaching ends the process through die().
    void decReference() const noexcept {
        int32_t before;
        if (__libc_single_threaded) {
            before = _refCount.load(std::memory_order_relaxed);
            _refCount.store(before - 1, std::memory_order_relaxed);
        } else {
            before = _refCount.fetch_sub(1, std::memory_order_acq_rel);
        }
        // getPtr revives only an object whose count is above 0, so the thread
        // that brings it to 0 alone deletes; the destructor detaches the holder.
        if (before == 1) deleteReleased();
    }
    int getRefCount() const { return _refCount.load(std::memory_order_relaxed); }

    // By default the low 32 bits of the address.
    virtual int32_t hashCode() const;
    // By default identity.
    virtual bool equals(Ptr<Object> const& other) const;

    // The demangled name of the dynamic class: "Object", "Object::WeakPtrHolder".
    String getClassName() const;

    // The object's weak holder, made on first use. Two threads asking at once
    // receive the same holder.
    Ptr<Object> getWeakPtrHolder();
    // The object a holder stands for, or null when it is gone (or was never
    // counted). Null gives null; anything but a holder throws std::bad_cast.
    static Ptr<Object> getPtr(Ptr<Object> holder);

private:
    // Deletes the object after its last release. An object that new did not
    // make (a stack object or a member that a temporary Ptr took and gave
    // back) is not deleted: the check ends the process through die().
    void deleteReleased() const noexcept;

    mutable std::atomic<int32_t> _refCount;
    std::atomic<WeakPtrHolder*> _weakPtrHolder;
};

class Object::WeakPtrHolder : public Object {
public:
    explicit WeakPtrHolder(Object* object) : _object(object) {}

private:
    friend class Object;
    // Not counted; cleared under this holder's mutex before the object is
    // deleted.
    Object* _object;
};

#endif
