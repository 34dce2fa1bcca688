// MemoryHeap: the signed, size-classed allocator of the whole process.
#ifndef TVLO_LANG_MEMORYHEAP_H
#define TVLO_LANG_MEMORYHEAP_H

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <new>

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

    // In front of every block. `size` and `signature` stand directly before
    // the returned address; `sizeHigh` holds the upper half of sizes of 4 GiB
    // and more, `offset` the distance from the underlying allocation to the
    // header (non-zero only for over-aligned blocks).
    struct Region {
        uint32_t offset;
        uint32_t sizeHigh;
        uint32_t size;
        uint32_t signature;
    };

    static_assert(sizeof(Region) == HeaderSize, "header size");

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
    // free, after every byte the block can hold is cleared (its usable size
    // as the C library reports it, not only the size asked for). For blocks
    // of libraries that free secrets without clearing them.
    static void freeWiped(void* block);
    // The bytes a live block of this heap can hold, as the C library reports
    // its usable size: at least what was asked for it.
    static std::size_t usableSize(void const* block);
    // Whether the signature stands in front of `p`, as it does before every
    // block handed out here. Reads the header word only, so `p` must have
    // readable memory before it (any object does); meant for checks.
    static bool isBlock(void const* p) noexcept;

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

    // Sets `size` bytes of the C library's heap aside (replacing an earlier
    // reserve) and gives them back when an allocation here first fails, just
    // before std::bad_alloc is thrown, so that the exception can be made
    // even when memory is exhausted. False when the bytes are not there.
    static bool reserveForExceptions(std::size_t size);

    // Aligned allocation for the aligned forms of operator new; the block is
    // freed with free(). `alignment` is a power of two.
    static void* allocateAligned(std::size_t size, std::size_t alignment);

private:
    // Writes the header at `base` + `offset` and returns the block behind it.
    static void* stamp(void* base, std::size_t offset, std::size_t total);
    // Checks the signature and takes the block out of the accounting.
    static Region* release(void* block);
    [[noreturn]] static void badSignature(Region const* region);
    [[noreturn]] static void badAlloc();
};

// Whether allocations are counted; off at start.
extern bool gHasUsageAccounting;
// Sum of the sizes of the counted blocks alive.
extern std::atomic<long long> gMemoryInUse;

// The common paths are inline: an allocation costs malloc and four stores,
// a release one compare and free.

inline void* MemoryHeap::stamp(void* base, std::size_t offset, std::size_t total) {
    auto* region = reinterpret_cast<Region*>(static_cast<char*>(base) + offset);
    region->offset = static_cast<uint32_t>(offset);
    region->signature = Signature;
    if (gHasUsageAccounting) {
        region->size = static_cast<uint32_t>(total);
        region->sizeHigh = static_cast<uint32_t>(static_cast<uint64_t>(total) >> 32);
        gMemoryInUse.fetch_add(static_cast<long long>(total), std::memory_order_relaxed);
    } else {
        region->size = 0;
        region->sizeHigh = 0;
    }
    return region + 1;
}

inline MemoryHeap::Region* MemoryHeap::release(void* block) {
    Region* region = static_cast<Region*>(block) - 1;
    if (region->signature != Signature) badSignature(region);
    if (gHasUsageAccounting) {
        uint64_t size = (static_cast<uint64_t>(region->sizeHigh) << 32) | region->size;
        gMemoryInUse.fetch_sub(static_cast<long long>(size), std::memory_order_relaxed);
    }
    return region;
}

inline void* MemoryHeap::allocate(std::size_t size) {
    if (size > SIZE_MAX - HeaderSize) badAlloc();
    void* base = malloc(size + HeaderSize);
    if (!base) badAlloc();
    return stamp(base, 0, size + HeaderSize);
}

inline void MemoryHeap::free(void* block) {
    if (!block) return;
    Region* region = release(block);
    ::free(reinterpret_cast<char*>(region) - region->offset);
}

#endif
