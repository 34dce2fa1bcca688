// HugePageArray: the aligned blocks of large arrays, advised into huge pages.
#include "lang/HugePageArray.h"

#include <new>

#include <sys/mman.h>

void* HugePageArray::allocate(std::size_t bytes, std::size_t alignment) noexcept {
    std::size_t const align = alignmentFor(bytes, alignment);
    if (align <= __STDCPP_DEFAULT_NEW_ALIGNMENT__) return ::operator new(bytes, std::nothrow);
    void* block = ::operator new (bytes, std::align_val_t{align}, std::nothrow);
    // Only advice: without huge pages the block works the same.
    if (block && align == HugeBytes) madvise(block, bytes, MADV_HUGEPAGE);
    return block;
}

void HugePageArray::free(void* block, std::size_t bytes, std::size_t alignment) noexcept {
    if (!block) return;
    std::size_t const align = alignmentFor(bytes, alignment);
    if (align <= __STDCPP_DEFAULT_NEW_ALIGNMENT__)
        ::operator delete(block);
    else
        ::operator delete (block, std::align_val_t{align});
}
