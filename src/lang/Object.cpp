// Object: reference counting, weak holders and class names.
#include "lang/Object.h"

#include <atomic>
#include <cstdlib>
#include <cxxabi.h>
#include <new>
#include <typeinfo>

#include "lang/AssertionError.h"
#include "lang/MemoryHeap.h"
#include "lang/Mutex.h"
#include "lang/String.h"
#include "lang/TerminationHandler.h"

Object::~Object() {
    WeakPtrHolder* holder = _weakPtrHolder.load(std::memory_order_acquire);
    if (!holder) return;
    // Detach under the holder's mutex, which getPtr holds while it looks at
    // the object; then drop the object's own reference to the holder.
    try {
        Mutex::Guard guard(*holder->getMutex());
        holder->_object = nullptr;
    } catch (std::exception const& e) {
        die(e);
    }
    holder->decReference();
}

namespace {

// Whether operator new hands out heap blocks; a build that leaves the global
// operator new to the C library (the thread sanitizer's) cannot tell stack
// objects from heap objects by their header.
bool newMakesHeapBlocks() {
#ifdef TVLO_FOREIGN_OPERATOR_NEW
    return false;
#endif
    // Never throws: releases run in destructors and while unwinding, also
    // from a std::bad_alloc. Without memory to probe with, the check is
    // skipped this time.
    static std::atomic<int> known{-1};
    int heap = known.load(std::memory_order_relaxed);
    if (heap >= 0) return heap == 1;
    char* probe = new (std::nothrow) char;
    if (!probe) return false;
    heap = MemoryHeap::isBlock(probe) ? 1 : 0;
    delete probe;
    known.store(heap, std::memory_order_relaxed);
    return heap == 1;
}

} // namespace

void Object::deleteReleased() const noexcept {
    // The most derived object is what new returned and delete frees.
    void const* block = dynamic_cast<void const*>(this);
    if (newMakesHeapBlocks() && !MemoryHeap::isBlock(block)) {
        try {
            String name = getClassName();
            TVLO_ASSERT_INFO(MemoryHeap::isBlock(block), "class=%s", name.pointer);
        } catch (std::exception const& e) {
            die(e);
        }
    }
    delete this;
}

int32_t Object::hashCode() const { return static_cast<int32_t>(reinterpret_cast<uintptr_t>(this) & 0xFFFFFFFFu); }

bool Object::equals(Ptr<Object> const& other) const { return other.get() == this; }

String Object::getClassName() const {
    char const* mangled = typeid(*this).name();
    int status = 0;
    char* demangled = abi::__cxa_demangle(mangled, nullptr, nullptr, &status);
    if (status == 0 && demangled) {
        String name(demangled);
        ::free(demangled);
        return name;
    }
    if (StringDsc(mangled).startsWith("class ")) return String(mangled + 6);
    return String(mangled);
}

Ptr<Object> Object::getWeakPtrHolder() {
    WeakPtrHolder* holder = _weakPtrHolder.load(std::memory_order_acquire);
    if (!holder) {
        WeakPtrHolder* fresh = new WeakPtrHolder(this);
        fresh->incReference(); // the object's own reference
        if (_weakPtrHolder.compare_exchange_strong(holder, fresh, std::memory_order_acq_rel)) {
            holder = fresh;
        } else {
            delete fresh; // another thread installed one first; `holder` is that one
        }
    }
    return Ptr<Object>(holder);
}

Ptr<Object> Object::getPtr(Ptr<Object> holderPtr) {
    if (!holderPtr) return Ptr<Object>();
    Ptr<WeakPtrHolder> holder(holderPtr);
    Ptr<Object> result;
    Mutex::Guard guard(*holder->getMutex());
    Object* object = holder->_object;
    if (object) {
        // Count only an object that is still counted: one whose count already
        // fell to 0 is being deleted, and one never counted is not ours.
        int32_t count = object->_refCount.load(std::memory_order_acquire);
        while (count > 0) {
            if (object->_refCount.compare_exchange_weak(count, count + 1, std::memory_order_acq_rel)) {
                result = Ptr<Object>(object);
                object->decReference(); // the Ptr took its own reference
                break;
            }
        }
    }
    return result;
}
