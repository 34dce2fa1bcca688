// Benchmarks of BufferedFile's line reading and writing beside ifstream, fgets and fwrite.
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <map>
#include <string>
#include <unistd.h>
#include <vector>

#include <benchmark/benchmark.h>

#include "io/BufferedFile.h"
#include "lang/String.h"

namespace {

// The longest line of the text files, line feed excluded.
constexpr int MaxLine = 160;

// Lines of 0 to MaxLine printable bytes, on average about 80, up to `size`
// bytes; the same text on every run.
std::string makeText(long long size) {
    // The seed must not be zero: shifts and exclusive ors turn a zero state into zero again, and
    // every line would come out empty.
    uint64_t state = 0x9E3779B97F4A7C15u;
    auto next = [&state] {
        state ^= state << 13;
        state ^= state >> 7;
        state ^= state << 17;
        return state;
    };
    std::string text;
    // The loop may pass `size` by at most MaxLine bytes: from size - 1 bytes, a longest line of
    // 160 and its line feed end at size + 160. The reserve covers that, so appending never
    // reallocates.
    text.reserve(static_cast<size_t>(size) + MaxLine + 1);
    while (static_cast<long long>(text.size()) < size) {
        int n = static_cast<int>(next() % (MaxLine + 1));
        // The 95 values run from ' ' (32) to '~' (126), so no line feed or NUL can fall inside a
        // line; the counting in readByFgets relies on that.
        for (int i = 0; i < n; i++)
            text += static_cast<char>(' ' + next() % 95);
        text += '\n';
    }
    return text;
}

// What a reader saw: the lines and the bytes in them, line feeds excluded.
struct Tally {
    long long lines = 0;
    long long bytes = 0;
    bool operator==(Tally const& other) const { return lines == other.lines && bytes == other.bytes; }
};

// One text file of each size, written once and removed at exit, with the
// tally a correct reader must reach.
struct TextFile {
    std::string path;
    std::string text;
    Tally tally;
};

// The first request for a size generates the text, counts it and writes the file; later ones, from
// reading and writing benchmarks alike, get the same entry.
class TextFiles {
public:
    ~TextFiles() {
        for (auto& entry : _files)
            unlink(entry.second.path.c_str());
    }

    TextFile const& get(long long size) {
        auto found = _files.find(size);
        if (found != _files.end()) return found->second;
        TextFile& file = _files[size];
        file.text = makeText(size);
        // The process id keeps simultaneous runs apart, the size keeps the entries of one run
        // apart.
        file.path = directory() + "/tvlo-iobench-" + std::to_string(getpid()) + "-" + std::to_string(size) + ".txt";
        // The expected tally comes from the text in memory, so it depends on none of the readers
        // it checks.
        for (char c : file.text) {
            if (c == '\n')
                file.tally.lines++;
            else
                file.tally.bytes++;
        }
        FILE* f = fopen(file.path.c_str(), "wb");
        if (f) {
            fwrite(file.text.data(), 1, file.text.size(), f);
            fclose(f);
        }
        return file;
    }

private:
    // A memory file system where there is one, so that the figures measure
    // the copying and not the disk's write-back.
    static std::string directory() { return access("/dev/shm", W_OK) == 0 ? "/dev/shm" : "/tmp"; }

    // Callers keep references to entries while other sizes may be added; a std::map never moves
    // its elements on insertion.
    std::map<long long, TextFile> _files;
};

TextFiles gTextFiles;

Tally readByBufferedFile(std::string const& path) {
    Tally tally;
    BufferedFile file;
    file.open(CString(path.c_str()), 0, nullptr);
    String line;
    while (file.getTextLine(line)) {
        tally.lines++;
        tally.bytes += line.length;
    }
    file.close();
    return tally;
}

Tally readByGetline(std::string const& path) {
    Tally tally;
    std::ifstream in(path);
    std::string line;
    while (std::getline(in, line)) {
        tally.lines++;
        tally.bytes += static_cast<long long>(line.size());
    }
    return tally;
}

Tally readByFgets(std::string const& path) {
    Tally tally;
    FILE* f = fopen(path.c_str(), "rb");
    if (!f) return tally;
    // Room for the longest line, its line feed and the closing NUL: 160 + 1 + 1 = 162 bytes. In a
    // smaller buffer a long line would arrive in pieces and be counted more than once.
    char line[MaxLine + 2];
    while (fgets(line, sizeof line, f)) {
        size_t n = strlen(line);
        // An empty line arrives as "\n", so n drops from 1 to 0 and the line still counts.
        if (n > 0 && line[n - 1] == '\n') n--;
        tally.lines++;
        tally.bytes += static_cast<long long>(n);
    }
    fclose(f);
    return tally;
}

// The untimed first read compares the tally with the expected one, so a reader that miscounts
// reports an error instead of a speed. Each timed pass includes opening and closing the file.
template <Tally (*readLines)(std::string const&)> void runRead(benchmark::State& state) {
    TextFile const& file = gTextFiles.get(state.range(0));
    if (!(readLines(file.path) == file.tally)) {
        state.SkipWithError("wrong lines read");
        return;
    }
    for (auto _ : state) {
        Tally tally = readLines(file.path);
        benchmark::DoNotOptimize(tally);
    }
    // The rate is based on the whole text, line feeds included, unlike Tally::bytes.
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * static_cast<int64_t>(file.text.size()));
}

// The lines of a text, as views into it, line feeds excluded.
std::vector<StringDsc> splitLines(std::string const& text) {
    std::vector<StringDsc> lines;
    size_t start = 0;
    for (size_t i = 0; i < text.size(); i++) {
        if (text[i] == '\n') {
            // "ab\n\nc\n" gives lengths 2, 0 and 1. Text after the last line feed would be left
            // out, but makeText ends every line with one. The views are valid only as long as
            // `text` is.
            lines.emplace_back(text.data() + start, static_cast<int>(i - start));
            start = i + 1;
        }
    }
    return lines;
}

void writeByBufferedFile(std::string const& path, std::vector<StringDsc> const& lines) {
    BufferedFile file;
    file.open(CString(path.c_str()), FileModeWrite | FileModeExisting | FileModeCreate, nullptr);
    // Every pass writes to the same path, so the previous content has to go before the first line
    // is written.
    file.truncate();
    for (auto const& line : lines)
        file.writeln(line);
    file.close();
}

void writeByFwrite(std::string const& path, std::vector<StringDsc> const& lines) {
    FILE* f = fopen(path.c_str(), "wb");
    if (!f) return;
    for (auto const& line : lines) {
        fwrite(line.pointer, 1, static_cast<size_t>(line.length), f);
        fwrite("\n", 1, 1, f);
    }
    fclose(f);
}

bool sameContent(std::string const& path, std::string const& text) {
    std::ifstream in(path, std::ios::binary);
    // The extra parentheses keep this from being parsed as a function declaration.
    std::string content((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    return content == text;
}

// The untimed first write is compared byte for byte with the source text and leaves the file in
// place, so the timed passes rewrite an existing file. The output is removed here on both ways
// out, since TextFiles unlinks only its own paths.
template <void (*writeLines)(std::string const&, std::vector<StringDsc> const&)>
void runWrite(benchmark::State& state) {
    TextFile const& file = gTextFiles.get(state.range(0));
    std::vector<StringDsc> lines = splitLines(file.text);
    std::string path = file.path + ".out";
    writeLines(path, lines);
    if (!sameContent(path, file.text)) {
        unlink(path.c_str());
        state.SkipWithError("wrong file written");
        return;
    }
    for (auto _ : state)
        writeLines(path, lines);
    unlink(path.c_str());
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * static_cast<int64_t>(file.text.size()));
}

void BM_ReadLines_By_BufferedFile(benchmark::State& state) { runRead<readByBufferedFile>(state); }
void BM_ReadLines_By_IfstreamGetline(benchmark::State& state) { runRead<readByGetline>(state); }
void BM_ReadLines_By_Fgets(benchmark::State& state) { runRead<readByFgets>(state); }
void BM_WriteLines_By_BufferedFile(benchmark::State& state) { runWrite<writeByBufferedFile>(state); }
void BM_WriteLines_By_Fwrite(benchmark::State& state) { runWrite<writeByFwrite>(state); }

constexpr long long KB = 1024;
constexpr long long MB = 1024 * 1024;

} // namespace

// The sizes are bytes and reach the benchmark as state.range(0). Readers and writers use the same
// three, so each text is generated only once per run.
BENCHMARK(BM_ReadLines_By_BufferedFile)->Arg(64 * KB)->Arg(4 * MB)->Arg(100 * MB)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_ReadLines_By_IfstreamGetline)->Arg(64 * KB)->Arg(4 * MB)->Arg(100 * MB)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_ReadLines_By_Fgets)->Arg(64 * KB)->Arg(4 * MB)->Arg(100 * MB)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_WriteLines_By_BufferedFile)->Arg(64 * KB)->Arg(4 * MB)->Arg(100 * MB)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_WriteLines_By_Fwrite)->Arg(64 * KB)->Arg(4 * MB)->Arg(100 * MB)->Unit(benchmark::kMicrosecond);
