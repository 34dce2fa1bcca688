// MemoryHeap: the signed, size-classed allocator of the whole process.
#ifndef TVLO_LANG_MEMORYHEAP_H
#define TVLO_LANG_MEMORYHEAP_H

#include <cstddef>
#include <cstdint>

// Wraps malloc, realloc and free. Every block is preceded by a 16-byte header
// whose last two 32-bit words, directly in front of the returned address, are
// the size (the whole allocation when usage accounting was on, else 0) and the
// signature 0xABCDDCAB; freeing a block without it fails an assertion and
// frees nothing. Returned addresses are 16-byte aligned. The global operator
// new and delete of every binary come here. Thread-safe; the usage counter is
// atomic. enableUsageAccounting is meant for program start.
class MemoryHeap {
public:
    static constexpr std::size_t HeaderSize = 16;
    static constexpr uint32_t Signature = 0xABCDDCABu;

    MemoryHeap() = delete;

    // Throws std::bad_alloc when memory is exhausted or size + header wraps.
    static void* allocate(std::size_t size);
    // Rounds `size` up to its size class (16, 32, 64, 128, 256, 1024, then the
    // size rounded down to a multiple of 8192 plus 8192), allocates that and
    // stores it in `allocSize`: 300 -> 1024, 1025 -> 8192, 8192 -> 16384.
    static void* allocate(std::size_t size, std::size_t& allocSize);
    // The size class allocate(size, allocSize) would choose; throws
    // std::bad_alloc when rounding would wrap.
    static std::size_t sizeClass(std::size_t size);
    // A null block allocates. On failure throws std::bad_alloc and the old
    // block stays valid and counted as before.
    static void* reallocate(void* block, std::size_t size);
    // Null is ignored.
    static void free(void* block);

    // Blocks allocated earlier stay uncounted. Cannot be turned off.
    static void enableUsageAccounting();
    static bool hasUsageAccounting();
    // Sum of the sizes of the counted blocks alive, headers included.
    static long long getMemoryUsage();

    // malloc_trim(0); its result.
    static int trimMemory();
    // One malloc arena when the C library is 2.12 or newer; whether it was done.
    static bool limitMemoryPools();
    // The same decision for a given version text ("2.36"); false when it does
    // not scan. Exposed for tests.
    static bool versionAllowsArenaLimit(char const* version);

    static void markMemory(short, short) {}
    static void setDefaultMark(short) {}
    static void listMemory(void*, short) {}
    static int countMemory(short) { return 0; }

    // Aligned allocation for the aligned forms of operator new; the block is
    // freed with free(). `alignment` is a power of two.
    static void* allocateAligned(std::size_t size, std::size_t alignment);
};

#endif
