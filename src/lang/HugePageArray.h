// HugePageArray: the aligned blocks of large arrays, advised into huge pages.
#ifndef TVLO_LANG_HUGEPAGEARRAY_H
#define TVLO_LANG_HUGEPAGEARRAY_H

#include <cstddef>

// Storage for arrays that are searched at random (the string tables' lookup
// index, the nodes of a sort): a block of HugeBytes or more is aligned to
// HugeBytes and asked to sit in huge pages, so that a lookup through a large
// array rarely waits for the page tables as well; smaller blocks get the
// alignment asked for. The caller owns the block and frees it with the same
// size and alignment. Thread-safe, as the heap is.
class HugePageArray {
public:
    static constexpr std::size_t HugeBytes = std::size_t{2} << 20;

    HugePageArray() = delete;

    // `bytes` (not zeroed) aligned to `alignment`, a power of two of at most
    // HugeBytes, or to HugeBytes from that size on; null without memory.
    static void* allocate(std::size_t bytes, std::size_t alignment) noexcept;
    // The block of allocate(bytes, alignment); null is ignored.
    static void free(void* block, std::size_t bytes, std::size_t alignment) noexcept;

private:
    // The alignment a block of `bytes` gets.
    static std::size_t alignmentFor(std::size_t bytes, std::size_t alignment) {
        return bytes >= HugeBytes ? HugeBytes : alignment;
    }
};

#endif
