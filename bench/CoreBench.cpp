// Benchmarks of String, MemoryHeap, Ptr and Format beside their standard counterparts.
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include <benchmark/benchmark.h>

#include "lang/Format.h"
#include "lang/MemoryHeap.h"
#include "lang/Object.h"
#include "lang/String.h"

namespace {

char const gPiece[] = "piece";
int const gPieceLength = 5;

// The C library's heap as a long-running program leaves it: 600 blocks of
// 16 bytes to 1 MiB (sizes spread evenly over the powers of two, 57 MB in
// all), a random half of them freed again, the rest alive between the
// holes. Made before an append benchmark times anything, the same for both
// sides, whatever ran before; freed when the benchmark ends. A growing text
// then sits in a hole with a block in use behind it more often than at the
// top of the heap, where it could always grow in place.
class UsedHeap {
public:
    UsedHeap() {
        std::mt19937 random(5);
        std::uniform_real_distribution<double> octaves(4.0, 20.0);
        std::vector<void*> all;
        for (int i = 0; i < 600; ++i)
            all.push_back(malloc(static_cast<std::size_t>(std::exp2(octaves(random)))));
        for (void* block : all) {
            if (random() % 2)
                free(block);
            else
                _alive.push_back(block);
        }
    }
    ~UsedHeap() {
        for (void* block : _alive)
            free(block);
    }
    UsedHeap(UsedHeap const&) = delete;
    UsedHeap& operator=(UsedHeap const&) = delete;

private:
    std::vector<void*> _alive;
};

// Appends `state.range(0)` small pieces to an empty text.
void BM_StringAppend_By_String(benchmark::State& state) {
    int pieces = static_cast<int>(state.range(0));
    UsedHeap const used;
    {
        String check;
        for (int i = 0; i < pieces; ++i)
            check.append(StringDsc(gPiece, gPieceLength));
        if (check.length != pieces * gPieceLength) state.SkipWithError("wrong length");
    }
    for (auto _ : state) {
        String s;
        for (int i = 0; i < pieces; ++i)
            s.append(StringDsc(gPiece, gPieceLength));
        benchmark::DoNotOptimize(s.pointer);
        if (s.length != pieces * gPieceLength) state.SkipWithError("wrong length");
    }
    state.SetBytesProcessed(state.iterations() * pieces * gPieceLength);
}

void BM_StringAppend_By_StdString(benchmark::State& state) {
    int pieces = static_cast<int>(state.range(0));
    UsedHeap const used;
    {
        std::string check;
        for (int i = 0; i < pieces; ++i)
            check.append(gPiece, gPieceLength);
        if (check.size() != static_cast<std::size_t>(pieces * gPieceLength)) state.SkipWithError("wrong length");
    }
    for (auto _ : state) {
        std::string s;
        for (int i = 0; i < pieces; ++i)
            s.append(gPiece, gPieceLength);
        benchmark::DoNotOptimize(s.data());
        if (s.size() != static_cast<std::size_t>(pieces * gPieceLength)) state.SkipWithError("wrong length");
    }
    state.SetBytesProcessed(state.iterations() * pieces * gPieceLength);
}

// Builds a text of `state.range(0)` bytes from 200-byte lines.
void BM_StringAppendLines_By_String(benchmark::State& state) {
    std::size_t const total = static_cast<std::size_t>(state.range(0));
    std::string const withEnd = std::string(199, 'x') + "\n";
    StringDsc const piece(withEnd.data(), 200);
    UsedHeap const used;
    for (auto _ : state) {
        String s;
        while (static_cast<std::size_t>(s.length) < total)
            s.append(piece);
        benchmark::DoNotOptimize(s.pointer);
        if (static_cast<std::size_t>(s.length) < total || s.pointer[s.length - 1] != '\n')
            state.SkipWithError("wrong text");
    }
    state.SetBytesProcessed(state.iterations() * static_cast<int64_t>(total));
}

void BM_StringAppendLines_By_StdString(benchmark::State& state) {
    std::size_t const total = static_cast<std::size_t>(state.range(0));
    std::string const withEnd = std::string(199, 'x') + "\n";
    UsedHeap const used;
    for (auto _ : state) {
        std::string s;
        while (s.size() < total)
            s.append(withEnd.data(), 200);
        benchmark::DoNotOptimize(s.data());
        if (s.size() < total || s.back() != '\n') state.SkipWithError("wrong text");
    }
    state.SetBytesProcessed(state.iterations() * static_cast<int64_t>(total));
}

// Assigns texts of alternating length to one String.
void BM_StringAssign_By_String(benchmark::State& state) {
    std::string a(static_cast<size_t>(state.range(0)), 'a'), b(static_cast<size_t>(state.range(0)) / 2, 'b');
    StringDsc va(a.data(), static_cast<int>(a.size())), vb(b.data(), static_cast<int>(b.size()));
    String s;
    for (auto _ : state) {
        s = va;
        benchmark::DoNotOptimize(s.pointer);
        s = vb;
        benchmark::DoNotOptimize(s.pointer);
    }
    if (static_cast<size_t>(s.length) != b.size()) state.SkipWithError("wrong length");
}

void BM_StringAssign_By_StdString(benchmark::State& state) {
    std::string a(static_cast<size_t>(state.range(0)), 'a'), b(static_cast<size_t>(state.range(0)) / 2, 'b');
    std::string s;
    for (auto _ : state) {
        s.assign(a.data(), a.size());
        benchmark::DoNotOptimize(s.data());
        s.assign(b.data(), b.size());
        benchmark::DoNotOptimize(s.data());
    }
    if (s.size() != b.size()) state.SkipWithError("wrong length");
}

void BM_HeapAllocateFree_By_MemoryHeap(benchmark::State& state) {
    size_t size = static_cast<size_t>(state.range(0));
    for (auto _ : state) {
        void* p = MemoryHeap::allocate(size);
        benchmark::DoNotOptimize(p);
        MemoryHeap::free(p);
    }
    state.SetItemsProcessed(state.iterations());
}

void BM_HeapAllocateFree_By_Malloc(benchmark::State& state) {
    size_t size = static_cast<size_t>(state.range(0));
    for (auto _ : state) {
        void* p = malloc(size);
        benchmark::DoNotOptimize(p);
        free(p);
    }
    state.SetItemsProcessed(state.iterations());
}

void BM_PtrCopyRelease_By_Ptr(benchmark::State& state) {
    Ptr<Object> original(new Object);
    for (auto _ : state) {
        Ptr<Object> copy(original);
        benchmark::DoNotOptimize(copy.get());
    }
    if (original->getRefCount() != 1) state.SkipWithError("count leaked");
    state.SetItemsProcessed(state.iterations());
}

void BM_PtrCopyRelease_By_SharedPtr(benchmark::State& state) {
    auto original = std::make_shared<int>(1);
    for (auto _ : state) {
        std::shared_ptr<int> copy(original);
        benchmark::DoNotOptimize(copy.get());
    }
    if (original.use_count() != 1) state.SkipWithError("count leaked");
    state.SetItemsProcessed(state.iterations());
}

void BM_Format_By_Format(benchmark::State& state) {
    String check;
    Format(check, "id=%d name=%s code=%08X", 4711, "mail", 0xBEEFu);
    if (!check.equals("id=4711 name=mail code=0000BEEF")) state.SkipWithError("wrong text");
    String out;
    for (auto _ : state) {
        out.SetLength(0);
        Format(out, "id=%d name=%s code=%08X", 4711, "mail", 0xBEEFu);
        benchmark::DoNotOptimize(out.pointer);
    }
    state.SetItemsProcessed(state.iterations());
}

void BM_Format_By_Snprintf(benchmark::State& state) {
    char out[64];
    for (auto _ : state) {
        snprintf(out, sizeof out, "id=%d name=%s code=%08X", 4711, "mail", 0xBEEFu);
        benchmark::DoNotOptimize(out);
    }
    state.SetItemsProcessed(state.iterations());
}

} // namespace

// Up to 4 MiB of 5-byte pieces, and 1 MB of 200-byte lines, in a used heap.
BENCHMARK(BM_StringAppend_By_String)->Arg(16)->Arg(1024)->Arg(65536)->Arg(838861);
BENCHMARK(BM_StringAppend_By_StdString)->Arg(16)->Arg(1024)->Arg(65536)->Arg(838861);
BENCHMARK(BM_StringAppendLines_By_String)->Arg(8192)->Arg(1000000);
BENCHMARK(BM_StringAppendLines_By_StdString)->Arg(8192)->Arg(1000000);
BENCHMARK(BM_StringAssign_By_String)->Arg(16)->Arg(256)->Arg(4096);
BENCHMARK(BM_StringAssign_By_StdString)->Arg(16)->Arg(256)->Arg(4096);
// One thread, and eight at once on the same heap (each its own blocks).
BENCHMARK(BM_HeapAllocateFree_By_MemoryHeap)->Arg(16)->Arg(256)->Arg(4096)->Arg(1 << 20)->Threads(1)->Threads(8);
BENCHMARK(BM_HeapAllocateFree_By_Malloc)->Arg(16)->Arg(256)->Arg(4096)->Arg(1 << 20)->Threads(1)->Threads(8);
BENCHMARK(BM_PtrCopyRelease_By_Ptr);
BENCHMARK(BM_PtrCopyRelease_By_SharedPtr);
BENCHMARK(BM_Format_By_Format);
BENCHMARK(BM_Format_By_Snprintf);
