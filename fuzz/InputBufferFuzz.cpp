// Fuzz target: InputBuffer::getLine and getTextLine over fuzzed input, with
// fuzzed window sizes, line limits and source read sizes. The pieces put
// together give the input back, each is as long as the rules allow, and text
// lines are the input's lines without their endings.
#include <cstdint>
#include <string>
#include <vector>

#include "FuzzSupport.h"
#include "io/InputBuffer.h"
#include "lang/Exception.h"

namespace {

// Hands out the input in reads of the fuzzed sizes, never more than asked.
class Source : public InputBuffer {
public:
    Source(std::string const& data, std::vector<int> const& sizes) : _data(data), _sizes(sizes) {}

    int bufferRead(char* into, int room) override {
        FUZZ_CHECK(room > 0);
        if (_at == _data.size()) return -1;
        int want = _sizes.empty() ? room : _sizes[_next++ % _sizes.size()];
        int n = want < room ? want : room;
        if (static_cast<size_t>(n) > _data.size() - _at) n = static_cast<int>(_data.size() - _at);
        memcpy(into, _data.data() + _at, static_cast<size_t>(n));
        _at += static_cast<size_t>(n);
        return n;
    }

private:
    std::string const& _data;
    std::vector<int> const& _sizes;
    size_t _at = 0;
    size_t _next = 0;
};

} // namespace

extern "C" int LLVMFuzzerTestOneInput(uint8_t const* data, size_t size) {
    if (size < 4 || size > 4096) return 0;
    int window = 1 + data[0] % 64;
    int maxLength = data[1] % 80;
    std::vector<int> sizes;
    for (int i = 0; i < (data[2] & 3); ++i)
        sizes.push_back(1 + data[3] % 17 + i * 5);
    std::string input(reinterpret_cast<char const*>(data + 4), size - 4);

    {
        std::vector<char> memory(static_cast<size_t>(window));
        Source source(input, sizes);
        source.setup(memory.data(), static_cast<unsigned>(window));
        std::string joined;
        for (size_t guard = 0; guard <= input.size() + 2; ++guard) {
            char* line = nullptr;
            int n = source.getLine(line, maxLength);
            if (n == -1) break;
            if (maxLength == 0) {
                FUZZ_CHECK(n == 0);
                break;
            }
            FUZZ_CHECK(n > 0 && n <= maxLength && n <= window);
            FUZZ_CHECK(line >= memory.data() && line + n <= memory.data() + window);
            std::string piece(line, static_cast<size_t>(n));
            // Short of a line feed only at the limit, with a full window, or at the end.
            if (piece.back() != '\n' && n != maxLength && n != window)
                FUZZ_CHECK(joined.size() + piece.size() == input.size());
            FUZZ_CHECK(piece.find('\n') == piece.size() - 1 || piece.find('\n') == std::string::npos);
            joined += piece;
            FUZZ_CHECK(source.getPosition() == static_cast<long long>(joined.size()));
        }
        if (maxLength > 0) FUZZ_CHECK_EQ(input, joined);
    }

    {
        // A window larger than the input: every line comes whole.
        std::vector<char> memory(input.size() + 1);
        Source source(input, sizes);
        source.setup(memory.data(), static_cast<unsigned>(memory.size()));
        std::vector<std::string> expected;
        size_t start = 0;
        while (start < input.size()) {
            size_t end = input.find('\n', start);
            std::string line = input.substr(start, end == std::string::npos ? std::string::npos : end - start);
            if (!line.empty() && line.back() == '\r') line.pop_back();
            expected.push_back(line);
            if (end == std::string::npos) break;
            start = end + 1;
        }
        String line;
        size_t count = 0;
        while (source.getTextLine(line)) {
            FUZZ_CHECK_STRING(line);
            FUZZ_CHECK(count < expected.size());
            FUZZ_CHECK_EQ(expected[count], str(line));
            ++count;
        }
        FUZZ_CHECK(count == expected.size() || (count + 1 == expected.size() && expected.back().empty()));
    }
    return 0;
}
