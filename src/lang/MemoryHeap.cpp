// MemoryHeap: signed blocks over malloc, size classes and usage accounting.
#include "lang/MemoryHeap.h"

#include <atomic>
#include <cstring>
#include <gnu/libc-version.h>
#include <malloc.h>
#include <new>

#include "lang/AssertionError.h"
#include "lang/Exception.h"
#include "lang/String.h"
// Upward: the C library version is read with util's scanner.
#include "util/StringParser.h"

bool gHasUsageAccounting = false;
std::atomic<long long> gMemoryInUse{0};

namespace {

uint64_t countedSize(MemoryHeap::Region const* region) {
    return (static_cast<uint64_t>(region->sizeHigh) << 32) | region->size;
}

std::size_t withHeader(std::size_t size, std::size_t extra = 0) {
    if (size > SIZE_MAX - MemoryHeap::HeaderSize - extra) throw std::bad_alloc();
    return size + MemoryHeap::HeaderSize + extra;
}

} // namespace

void MemoryHeap::badSignature(Region const* region) {
    TVLO_ASSERT(region->signature == 0xABCDDCAB);
    TVLO_UNREACHABLE("called for a bad signature only");
}

namespace {

// Set aside by reserveForExceptions and given back to the C library just
// before a failed allocation throws, so that the exception object itself can
// still be allocated when the heap is exhausted.
std::atomic<void*> gExceptionReserve{nullptr};

} // namespace

bool MemoryHeap::reserveForExceptions(std::size_t size) {
    void* reserve = malloc(size);
    if (!reserve) return false;
    ::free(gExceptionReserve.exchange(reserve));
    return true;
}

void MemoryHeap::badAlloc() {
    ::free(gExceptionReserve.exchange(nullptr));
    throw std::bad_alloc();
}

// The word in front of an object that did not come from here may lie in an
// address sanitizer's red zone; reading it is the point of the check.
__attribute__((no_sanitize_address)) bool MemoryHeap::isBlock(void const* p) noexcept {
    // A plain load: a memcpy here would reach the sanitizer's checked copy.
    return p && (static_cast<Region const*>(p) - 1)->signature == Signature;
}

std::size_t MemoryHeap::sizeClass(std::size_t size) {
    static std::size_t const classes[] = {16, 32, 64, 128, 256, 1024};
    for (std::size_t c : classes)
        if (size <= c) return c;
    std::size_t rounded = size & ~static_cast<std::size_t>(8191);
    if (rounded > SIZE_MAX - 8192) throw std::bad_alloc();
    return rounded + 8192;
}

void* MemoryHeap::allocate(std::size_t size, std::size_t& allocSize) {
    std::size_t rounded = sizeClass(size);
    void* block = allocate(rounded);
    allocSize = rounded;
    return block;
}

void* MemoryHeap::allocateAligned(std::size_t size, std::size_t alignment) {
    if (alignment <= HeaderSize) return allocate(size);
    std::size_t total = withHeader(size, alignment);
    void* base = malloc(total);
    if (!base) badAlloc();
    uintptr_t first = reinterpret_cast<uintptr_t>(base) + HeaderSize;
    uintptr_t aligned = (first + alignment - 1) & ~(static_cast<uintptr_t>(alignment) - 1);
    return stamp(base, aligned - HeaderSize - reinterpret_cast<uintptr_t>(base), total);
}

std::size_t MemoryHeap::usableSize(void const* block) {
    Region const* region = static_cast<Region const*>(block) - 1;
    char const* base = reinterpret_cast<char const*>(region) - region->offset;
    std::size_t const before = static_cast<std::size_t>(static_cast<char const*>(block) - base);
    std::size_t const usable = malloc_usable_size(const_cast<char*>(base));
    return usable > before ? usable - before : 0;
}

void MemoryHeap::freeWiped(void* block) {
    if (!block) return;
    Region* region = release(block);
    explicit_bzero(block, usableSize(block));
    ::free(reinterpret_cast<char*>(region) - region->offset);
}

void* MemoryHeap::reallocate(void* block, std::size_t size) {
    if (!block) return allocate(size);
    std::size_t total = withHeader(size);
    Region* region = release(block);
    // Over-aligned blocks cannot move with realloc; they come from operator
    // new only, which never reallocates.
    TVLO_ASSERT(region->offset == 0);
    uint64_t oldSize = countedSize(region);
    void* base = realloc(region, total);
    if (!base) {
        region->signature = Signature;
        if (gHasUsageAccounting) gMemoryInUse.fetch_add(static_cast<long long>(oldSize), std::memory_order_relaxed);
        badAlloc();
    }
    return stamp(base, 0, total);
}

void MemoryHeap::enableUsageAccounting() { gHasUsageAccounting = true; }

bool MemoryHeap::hasUsageAccounting() { return gHasUsageAccounting; }

long long MemoryHeap::getMemoryUsage() { return gMemoryInUse.load(std::memory_order_relaxed); }

int MemoryHeap::trimMemory() { return malloc_trim(0); }

bool MemoryHeap::versionAllowsArenaLimit(char const* version) {
    try {
        StringParser parser(StringDsc(version), 0);
        unsigned major = parser.scanUnsigned();
        parser.skipChar('.');
        unsigned minor = parser.scanUnsigned();
        return major > 2 || (major == 2 && minor >= 12);
    } catch (ParseException const&) {
        return false;
    }
}

bool MemoryHeap::limitMemoryPools() {
    if (!versionAllowsArenaLimit(gnu_get_libc_version())) return false;
    return mallopt(M_ARENA_MAX, 1) == 1;
}
