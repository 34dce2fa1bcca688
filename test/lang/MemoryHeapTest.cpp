// Tests of MemoryHeap: headers, size classes, accounting and the global new.
#include "lang/MemoryHeap.h"

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <malloc.h>
#include <memory>
#include <new>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include "TestSupport.h"
#include "lang/AssertionError.h"

namespace {

// The 32-bit word `fromEnd` words in front of a block: 1 is the signature,
// 2 the size.
uint32_t headerWord(void const* block, int fromEnd) {
    char const* p = static_cast<char const*>(block);
    asm volatile("" : "+r"(p)); // hide the block's known bounds from the optimiser
    uint32_t word;
    memcpy(&word, p - 4 * fromEnd, 4);
    return word;
}

struct alignas(64) Wide {
    char bytes[64];
};

} // namespace

TEST(MemoryHeapTest, BlocksAreSignedAndAligned) {
    void* a = MemoryHeap::allocate(0);
    void* b = MemoryHeap::allocate(0);
    EXPECT_NE(a, b);
    EXPECT_EQ(MemoryHeap::Signature, headerWord(a, 1));
    EXPECT_EQ(0u, reinterpret_cast<uintptr_t>(a) % 16);
    MemoryHeap::free(a);
    MemoryHeap::free(b);
    MemoryHeap::free(nullptr);
}

// Every binary's operator new comes from the heap, in every form.
TEST(MemoryHeapTest, GlobalNewIsReplaced) {
    std::unique_ptr<int> one(new int(7));
    EXPECT_EQ(MemoryHeap::Signature, headerWord(one.get(), 1));
    std::unique_ptr<long[]> many(new long[3]);
    EXPECT_EQ(MemoryHeap::Signature, headerWord(many.get(), 1));
    std::unique_ptr<Wide> wide(new Wide);
    EXPECT_EQ(0u, reinterpret_cast<uintptr_t>(wide.get()) % 64);
    EXPECT_EQ(MemoryHeap::Signature, headerWord(wide.get(), 1));
    int* quiet = new (std::nothrow) int(3);
    EXPECT_EQ(MemoryHeap::Signature, headerWord(quiet, 1));
    delete quiet;
}

// A pointer that did not come from the heap fails the signature check and is
// not passed on to free.
TEST(MemoryHeapTest, ForeignBlockIsRefused) {
    char* foreign = static_cast<char*>(malloc(64));
    memset(foreign, 0, 64);
    EXPECT_ASSERT_MSG(MemoryHeap::free(foreign + 32), "`region->signature == 0xABCDDCAB' false",
                      "src/lang/MemoryHeap.cpp");
    EXPECT_ASSERT_MSG(MemoryHeap::reallocate(foreign + 32, 8), "`region->signature == 0xABCDDCAB' false",
                      "src/lang/MemoryHeap.cpp");
    free(foreign);
}

TEST(MemoryHeapTest, SizeClasses) {
    struct Case {
        std::size_t request;
        std::size_t expected;
    } const cases[] = {
        {0, 16},     {16, 16},     {17, 32},     {64, 64},     {100, 128},    {256, 256},     {257, 1024},
        {300, 1024}, {1024, 1024}, {1025, 8192}, {8191, 8192}, {8192, 16384}, {20000, 24576},
    };
    for (Case const& c : cases) {
        SCOPED_TRACE(c.request);
        std::size_t allocSize = 0;
        void* block = MemoryHeap::allocate(c.request, allocSize);
        EXPECT_EQ(c.expected, allocSize);
        memset(block, 1, allocSize);
        MemoryHeap::free(block);
    }
}

TEST(MemoryHeapTest, SizesThatWrapThrowBadAlloc) {
    std::size_t allocSize = 0;
    EXPECT_THROW(MemoryHeap::allocate(SIZE_MAX), std::bad_alloc);
    EXPECT_THROW(MemoryHeap::allocate(SIZE_MAX - MemoryHeap::HeaderSize + 1), std::bad_alloc);
    EXPECT_THROW(MemoryHeap::allocate(SIZE_MAX - 100, allocSize), std::bad_alloc);
    void* block = MemoryHeap::allocate(8);
    EXPECT_THROW(MemoryHeap::reallocate(block, SIZE_MAX), std::bad_alloc);
    EXPECT_EQ(MemoryHeap::Signature, headerWord(block, 1));
    MemoryHeap::free(block);
}

// A block holds at least what was asked for it, an over-aligned one too,
// and all of it is writable.
TEST(MemoryHeapTest, UsableSize) {
    for (std::size_t size : {std::size_t(1), std::size_t(100), std::size_t(5000)}) {
        SCOPED_TRACE(size);
        for (std::size_t alignment : {std::size_t(1), std::size_t(64), std::size_t(4096)}) {
            void* block = MemoryHeap::allocateAligned(size, alignment);
            std::size_t const usable = MemoryHeap::usableSize(block);
            EXPECT_LE(size, usable);
            EXPECT_GT(size + alignment + 64, usable);
            std::memset(block, 0x5A, usable);
            MemoryHeap::free(block);
        }
    }
}

TEST(MemoryHeapTest, ReallocateKeepsContent) {
    char* block = static_cast<char*>(MemoryHeap::reallocate(nullptr, 4));
    memcpy(block, "abc", 4);
    block = static_cast<char*>(MemoryHeap::reallocate(block, 100000));
    EXPECT_STREQ("abc", block);
    EXPECT_EQ(MemoryHeap::Signature, headerWord(block, 1));
    MemoryHeap::free(block);
}

// Accounting counts whole allocations, header included; blocks made before it
// was switched on are never counted. Switching it on cannot be undone, so the
// test runs in a child process; a failed check there is the exit status.
TEST(MemoryHeapTest, UsageAccounting) {
    EXPECT_EXIT(
        {
            ChildChecks check;
            check(!MemoryHeap::hasUsageAccounting(), "off at start");
            void* early = MemoryHeap::allocate(100);
            MemoryHeap::enableUsageAccounting();
            check(MemoryHeap::hasUsageAccounting(), "on");
            long long const base = MemoryHeap::getMemoryUsage();
            long long const header = static_cast<long long>(MemoryHeap::HeaderSize);
            void* block = MemoryHeap::allocate(100);
            check(headerWord(block, 2) == 100 + MemoryHeap::HeaderSize, "size in the header");
            check(MemoryHeap::getMemoryUsage() == base + 100 + header, "allocation counted");
            block = MemoryHeap::reallocate(block, 300);
            check(MemoryHeap::getMemoryUsage() == base + 300 + header, "reallocation counted");
            MemoryHeap::free(block);
            check(MemoryHeap::getMemoryUsage() == base, "release counted");
            MemoryHeap::free(early);
            check(MemoryHeap::getMemoryUsage() == base, "early block not counted");
            exit(check.failed());
        },
        testing::ExitedWithCode(0), "");
}

TEST(MemoryHeapTest, ArenaLimitNeedsVersion212) {
    struct Case {
        char const* version;
        bool expected;
    } const cases[] = {
        {"2.12", true}, {"2.36", true},  {"3.0", true}, {"3.1", true}, {"2.11", false},
        {"2.5", false}, {"1.20", false}, {"x", false},  {"2", false},
    };
    for (Case const& c : cases) {
        SCOPED_TRACE(c.version);
        EXPECT_EQ(c.expected, MemoryHeap::versionAllowsArenaLimit(c.version));
    }
#ifndef __SANITIZE_ADDRESS__ // the sanitizer's allocator refuses mallopt
    EXPECT_TRUE(MemoryHeap::limitMemoryPools());
#endif
    EXPECT_GE(MemoryHeap::trimMemory(), 0);
    EXPECT_EQ(0, MemoryHeap::countMemory(1));
}

#ifndef __SANITIZE_ADDRESS__ // the sanitizer reserves far more address space than any limit allows
namespace {

// In a child whose address space is limited: sets a reserve of 16 MiB aside,
// allocates 1 MiB blocks until that fails, and then, in the handler of the
// bad_alloc, allocates 8 MiB. Its exit status: 0 when that worked, 3 when it
// did not, others for a set-up that failed.
int exhaustThenAllocate() {
    mallopt(M_MMAP_THRESHOLD, 64 * 1024); // blocks of a MiB are mappings of their own
    if (!MemoryHeap::reserveForExceptions(16 << 20)) return 2;
    FILE* statm = fopen("/proc/self/statm", "r");
    unsigned long pages = 0;
    if (!statm || fscanf(statm, "%lu", &pages) != 1) return 2;
    fclose(statm);
    struct rlimit limit;
    limit.rlim_cur = limit.rlim_max = pages * static_cast<unsigned long>(sysconf(_SC_PAGESIZE)) + (32 << 20);
    if (setrlimit(RLIMIT_AS, &limit) != 0) return 2;
    void* chain = nullptr;
    try {
        for (int i = 0; i < 100000; ++i) {
            void** block = static_cast<void**>(MemoryHeap::allocate(1 << 20));
            *block = chain;
            chain = block;
        }
    } catch (std::bad_alloc const&) {
        void* again = malloc(8 << 20);
        return again ? 0 : 3;
    }
    return 4;
}

} // namespace

// When the heap is exhausted, the reserve goes back to the C library before
// bad_alloc is thrown: its handler finds room again.
TEST(MemoryHeapTest, ReserveIsGivenBackWhenMemoryRunsOut) {
    pid_t child = fork();
    ASSERT_NE(-1, child);
    if (child == 0) _exit(exhaustThenAllocate());
    int status = 0;
    ASSERT_EQ(child, waitpid(child, &status, 0));
    ASSERT_TRUE(WIFEXITED(status)) << status;
    EXPECT_EQ(0, WEXITSTATUS(status));
}
#endif
