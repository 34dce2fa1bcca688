// The global operator new and delete of every binary, over MemoryHeap.
#include <new>

#include "lang/MemoryHeap.h"

// Size 0 still yields a non-null block, since the 16-byte header is added before malloc is called.
// Exhaustion leaves here as std::bad_alloc.
void* operator new(std::size_t size) { return MemoryHeap::allocate(size); }
void* operator new[](std::size_t size) { return MemoryHeap::allocate(size); }

void* operator new(std::size_t size, std::nothrow_t const&) noexcept {
    // allocate reports failure only by throwing, and an exception leaving a noexcept function
    // would end the process. A failure of malloc has already given back the exception reserve by
    // the time null is returned.
    try {
        return MemoryHeap::allocate(size);
    } catch (...) {
        return nullptr;
    }
}
void* operator new[](std::size_t size, std::nothrow_t const& tag) noexcept { return operator new(size, tag); }

void* operator new(std::size_t size, std::align_val_t alignment) {
    // Alignments up to 16 take the plain path. For 64, with malloc returning 0x1010, the block
    // starts at 0x1040, its header at 0x1030, and offset holds 32.
    return MemoryHeap::allocateAligned(size, static_cast<std::size_t>(alignment));
}
void* operator new[](std::size_t size, std::align_val_t alignment) { return operator new(size, alignment); }
void* operator new(std::size_t size, std::align_val_t alignment, std::nothrow_t const&) noexcept {
    try {
        // A size that wraps once header and alignment are added throws too, and so also becomes
        // null.
        return MemoryHeap::allocateAligned(size, static_cast<std::size_t>(alignment));
    } catch (...) {
        return nullptr;
    }
}
void* operator new[](std::size_t size, std::align_val_t alignment, std::nothrow_t const& tag) noexcept {
    return operator new(size, alignment, tag);
}

// A foreign pointer fails the signature check; delete cannot throw, so the
// AssertionError ends the process through std::terminate.
void operator delete(void* block) noexcept { MemoryHeap::free(block); }
void operator delete[](void* block) noexcept { MemoryHeap::free(block); }
void operator delete(void* block, std::size_t) noexcept { MemoryHeap::free(block); }
void operator delete[](void* block, std::size_t) noexcept { MemoryHeap::free(block); }
// The language calls this form when a constructor throws after a nothrow new.
void operator delete(void* block, std::nothrow_t const&) noexcept { MemoryHeap::free(block); }
void operator delete[](void* block, std::nothrow_t const&) noexcept { MemoryHeap::free(block); }
// The alignment is not needed: free subtracts the header's offset to find malloc's address.
void operator delete(void* block, std::align_val_t) noexcept { MemoryHeap::free(block); }
void operator delete[](void* block, std::align_val_t) noexcept { MemoryHeap::free(block); }
void operator delete(void* block, std::size_t, std::align_val_t) noexcept { MemoryHeap::free(block); }
void operator delete[](void* block, std::size_t, std::align_val_t) noexcept { MemoryHeap::free(block); }
void operator delete(void* block, std::align_val_t, std::nothrow_t const&) noexcept { MemoryHeap::free(block); }
void operator delete[](void* block, std::align_val_t, std::nothrow_t const&) noexcept { MemoryHeap::free(block); }
