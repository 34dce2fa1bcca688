// The string family: views, comparisons, growth and editing of String.
#include "lang/String.h"

#include <cctype>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cwchar>
#include <new>
#include <strings.h>

#include "lang/AssertionError.h"
#include "lang/CharClass.h"
#include "lang/MemoryHeap.h"
#include "lang/TerminationHandler.h"

namespace {

// Views carry a signed length, so each comparison and search rejects a negative one here before it
// is cast to size_t, where it would become a huge count.
void checkLength(int length) {
    if (length < 0) throw StringIndexOutOfBoundsException();
}

// True when [b, b + bLength) lies outside [a, a + aSize).
bool noOverlap(char const* a, std::size_t aSize, char const* b, int bLength) {
    return b + bLength <= a || b >= a + aSize;
}

// With n at 0 the pointers are not touched, so an empty view may hold any pointer.
int caseCompare(char const* a, char const* b, int n) { return n > 0 ? strncasecmp(a, b, static_cast<size_t>(n)) : 0; }

// Length of the UTF-8 sequence that `lead` starts, 0 for a byte that starts none.
int utf8SequenceLength(unsigned char lead) {
    // Continuation bytes 0x80 to 0xBF, and 0xFE and 0xFF, fall through to 0. The 5 and 6 byte
    // forms are measured here but refused by wellFormedUtf8.
    if (lead < 0x80) return 1;
    if (lead >= 0xC0 && lead <= 0xDF) return 2;
    if (lead >= 0xE0 && lead <= 0xEF) return 3;
    if (lead >= 0xF0 && lead <= 0xF7) return 4;
    if (lead >= 0xF8 && lead <= 0xFB) return 5;
    if (lead >= 0xFC && lead <= 0xFD) return 6;
    return 0;
}

// Reads p[0] to p[n - 1], so the caller must first make sure that n bytes are left. `n` is the
// length utf8SequenceLength gave for p[0].
bool wellFormedUtf8(unsigned char const* p, int n) {
    unsigned char lead = p[0];
    if (n == 1) return lead < 0x80;
    // 0xC0 and 0xC1 could only start overlong forms of ASCII, and leads above 0xF4 would encode
    // values beyond U+10FFFF.
    if (n > 4 || lead < 0xC2 || lead > 0xF4) return false;
    for (int i = 1; i < n; ++i) {
        // Only the second byte has a range that depends on the lead: E0 and F0 raise the lower
        // bound to exclude overlong forms, ED lowers the upper one to exclude surrogates, F4 to
        // stay within U+10FFFF. ED A0 80, which would be U+D800, fails because A0 is above 9F.
        unsigned char low = 0x80, high = 0xBF;
        if (i == 1) {
            if (lead == 0xE0)
                low = 0xA0;
            else if (lead == 0xED)
                high = 0x9F;
            else if (lead == 0xF0)
                low = 0x90;
            else if (lead == 0xF4)
                high = 0x8F;
        }
        if (p[i] < low || p[i] > high) return false;
    }
    return true;
}

} // namespace

// ---- StringDsc ----

int StringDsc::compareTo(StringDsc const& other) const {
    checkLength(length);
    checkLength(other.length);
    int n = length < other.length ? length : other.length;
    int c = n > 0 ? memcmp(pointer, other.pointer, static_cast<size_t>(n)) : 0;
    // On a common prefix the shorter text sorts first: "ab" against "abc" gives 2 - 3 = -1. Both
    // lengths are known to be non-negative, so the subtraction cannot overflow.
    return c != 0 ? c : length - other.length;
}

int StringDsc::compareToIgnoreCase(StringDsc const& other) const {
    checkLength(length);
    checkLength(other.length);
    int n = length < other.length ? length : other.length;
    int c = caseCompare(pointer, other.pointer, n);
    return c != 0 ? c : length - other.length;
}

bool StringDsc::startsWith(StringDsc const& prefix) const {
    checkLength(length);
    checkLength(prefix.length);
    if (prefix.length > length) return false;
    // An empty prefix matches without a memcmp call, whose pointers must be valid even for a size
    // of 0.
    return prefix.length == 0 || memcmp(pointer, prefix.pointer, static_cast<size_t>(prefix.length)) == 0;
}

bool StringDsc::startsWithIgnoreCase(StringDsc const& prefix) const {
    checkLength(length);
    checkLength(prefix.length);
    if (prefix.length > length) return false;
    return caseCompare(pointer, prefix.pointer, prefix.length) == 0;
}

bool StringDsc::endsWith(StringDsc const& suffix) const {
    checkLength(length);
    checkLength(suffix.length);
    if (suffix.length > length) return false;
    return suffix.length == 0 ||
           memcmp(pointer + length - suffix.length, suffix.pointer, static_cast<size_t>(suffix.length)) == 0;
}

bool StringDsc::endsWithIgnoreCase(StringDsc const& suffix) const {
    checkLength(length);
    checkLength(suffix.length);
    if (suffix.length > length) return false;
    return caseCompare(pointer + length - suffix.length, suffix.pointer, suffix.length) == 0;
}

int StringDsc::indexOf(StringDsc const& needle, int from) const {
    checkLength(length);
    checkLength(needle.length);
    if (from < 0) from = 0;
    // An empty needle is found at `from` itself, or at the end when `from` lies beyond it.
    if (needle.length == 0) return from < length ? from : length;
    if (from >= length) return -1;
    char const* end = pointer + length;
    char const* p = pointer + from;
    while (p < end) {
        // memchr jumps to the next place where the needle's first byte occurs, and startsWith then
        // compares the whole needle there. It refuses a tail shorter than the needle, so nothing
        // is read past the end. "aab" in "aaab" fails at 0 and is found at 1.
        p = static_cast<char const*>(memchr(p, needle.pointer[0], static_cast<size_t>(end - p)));
        if (!p) return -1;
        if (StringDsc(p, static_cast<int>(end - p)).startsWith(needle)) return static_cast<int>(p - pointer);
        ++p;
    }
    return -1;
}

int StringDsc::indexOfIgnoreCase(char c, int from) const {
    checkLength(length);
    if (from < 0) from = 0;
    if (from >= length) return -1;
    char lower = static_cast<char>(tolower(static_cast<unsigned char>(c)));
    char upper = static_cast<char>(toupper(static_cast<unsigned char>(c)));
    char const* start = pointer + from;
    size_t rest = static_cast<size_t>(length - from);
    char const* l = static_cast<char const*>(memchr(start, lower, rest));
    // The upper-case search covers only the bytes before the lower-case hit, so whatever it finds
    // is the earlier one. For 'a' in "xAya" the lower hit is at 3, the search of "xAy" finds 1,
    // and 1 is returned.
    size_t upTo = l ? static_cast<size_t>(l - start) : rest;
    char const* u = upTo > 0 ? static_cast<char const*>(memchr(start, upper, upTo)) : nullptr;
    char const* hit = u ? u : l;
    return hit ? static_cast<int>(hit - pointer) : -1;
}

int StringDsc::indexOfIgnoreCase(StringDsc const& needle, int from) const {
    checkLength(length);
    checkLength(needle.length);
    if (from < 0) from = 0;
    if (needle.length == 0) return from < length ? from : length;
    int i = from;
    // The single-character overload returns -1 once `i` reaches the length, which ends the loop
    // after a failed candidate at the last byte.
    while ((i = indexOfIgnoreCase(needle.pointer[0], i)) >= 0) {
        if (StringDsc(pointer + i, length - i).startsWithIgnoreCase(needle)) return i;
        ++i;
    }
    return -1;
}

char const& StringDsc::operator[](int index) const {
    // An index equal to the length is accepted: in a String the terminating NUL stands there.
    if (index < 0 || index > length) throw StringIndexOutOfBoundsException();
    return pointer[index];
}

StringDsc StringDsc::substring(int begin, int end) const {
    // Together the tests give 0 <= begin <= end <= length. The result is a view of the same bytes,
    // not a copy, and is valid only as long as they are.
    if (begin < 0 || begin > end || end > length) throw StringIndexOutOfBoundsException();
    return StringDsc(pointer + begin, end - begin);
}

StringDsc StringDsc::trim() const {
    int begin = 0, end = length;
    while (begin < end && CharClass::isWhite(pointer[begin]))
        ++begin;
    while (end > begin && CharClass::isWhite(pointer[end - 1]))
        --end;
    return StringDsc(pointer + begin, end - begin);
}

bool operator==(StringDsc const& a, StringDsc const& b) { return a.equals(b); }

// ---- String: construction and assignment ----

String::String(StringDsc const& text) : CString(gEmptyText, 0), allocSize(0) { *this = text; }

String::String(char const* text) : String(StringDsc(text)) {}

String::String(String const& other) : String(static_cast<StringDsc const&>(other)) {}

// Takes over the buffer and leaves `other` as a valid empty string. Its allocSize of 0 marks the
// shared empty text, which must never be written or freed.
String::String(String&& other) noexcept : CString(other.pointer, other.length), allocSize(other.allocSize) {
    other.pointer = gEmptyText;
    other.length = 0;
    other.allocSize = 0;
}

String::~String() {
    if (allocSize > 0) {
        try {
            MemoryHeap::free(wpointer());
        } catch (std::exception const& e) {
            // A destructor must not let an exception escape, so a failed free ends in die().
            die(e);
        }
    }
}

String& String::operator=(StringDsc const& text) {
    if (&text == this) return *this;
    // Assigning an empty text keeps the buffer for later use.
    if (text.length <= 0) {
        SetLength(0);
        return *this;
    }
    // The comparison includes equality because the NUL needs a byte too: 16 characters do not fit
    // an allocSize of 16. A string without a buffer has allocSize 0 and so takes this branch as
    // well. If the allocation throws, the old text is still intact.
    if (static_cast<std::size_t>(text.length) >= allocSize) {
        std::size_t newSize = 0;
        char* buffer = static_cast<char*>(MemoryHeap::allocate(static_cast<std::size_t>(text.length) + 1, newSize));
        memcpy(buffer, text.pointer, static_cast<size_t>(text.length));
        buffer[text.length] = '\0';
        // Freed after the copy: the text may come from the old buffer.
        if (allocSize > 0) MemoryHeap::free(wpointer());
        pointer = buffer;
        allocSize = newSize;
    } else {
        // memmove, because the text may be a view into this very buffer, as in s = s.trim().
        memmove(wpointer(), text.pointer, static_cast<size_t>(text.length));
        wpointer()[text.length] = '\0';
    }
    length = text.length;
    return *this;
}

String& String::operator=(String const& other) { return *this = static_cast<StringDsc const&>(other); }

String& String::operator=(String&& other) noexcept {
    if (this != &other) {
        if (allocSize > 0) MemoryHeap::free(wpointer());
        pointer = other.pointer;
        length = other.length;
        allocSize = other.allocSize;
        other.pointer = gEmptyText;
        other.length = 0;
        other.allocSize = 0;
    }
    return *this;
}

void String::SetLength(int newLength) {
    if (newLength < 0) throw IllegalArgumentException("negative string length");
    // A string without a buffer stays empty whatever length is asked for. This method never grows
    // the buffer; NeedMore has to come first.
    if (allocSize == 0) return;
    // Strictly less, so that the NUL written at newLength still lies inside the buffer.
    TVLO_ASSERT(static_cast<unsigned>(newLength) < allocSize);
    length = newLength;
    wpointer()[newLength] = '\0';
}

void String::wipe() {
    if (allocSize == 0) return;
    // Clears the whole capacity and not just the current length, since a longer earlier text may
    // have left bytes behind the NUL. Unlike a plain memset, explicit_bzero is not optimized away.
    // The buffer is kept, and its zeroed first byte terminates the now empty text.
    explicit_bzero(wpointer(), allocSize);
    length = 0;
}

void String::NeedMore(unsigned n) {
    // Room for the present text, n more bytes and the NUL: length 10 and n 5 need 16. Sizes above
    // INT_MAX are refused because lengths are ints. The buffer may move here, so a pointer
    // obtained earlier must be fetched again.
    std::size_t needed = static_cast<std::size_t>(length) + n + 1;
    if (needed > static_cast<std::size_t>(INT_MAX)) throw std::bad_alloc();
    if (allocSize >= needed) return;
    takeBuffer(needed);
}

void String::takeBuffer(std::size_t needed) {
    if (allocSize == 0) {
        // Without a buffer the string is the shared empty text, so there is nothing to copy.
        TVLO_ASSERT(!length);
        std::size_t newSize = 0;
        char* buffer = static_cast<char*>(MemoryHeap::allocate(needed, newSize));
        buffer[0] = '\0';
        pointer = buffer;
        allocSize = newSize;
        return;
    }
    std::size_t const newSize = MemoryHeap::sizeClass(needed);
    char* buffer;
    if (newSize > 1024) {
        // The capacity takes the size classes' steps; the block under it
        // grows by doubling, so that a long text is copied a few times in
        // all and not once per step wherever realloc cannot extend the block
        // in place (behind it a block in use, as in a heap that has done
        // other work). A step into room the block has already costs no call.
        if (allocSize > 1024 && MemoryHeap::usableSize(pointer) >= newSize) {
            allocSize = newSize;
            return;
        }
        // With allocSize 2048 and newSize 2560 the block is requested with 4096 bytes, yet
        // allocSize becomes only 2560. Later steps up to the block's usable size then end in the
        // early return above.
        std::size_t const reserve = newSize > 2 * allocSize ? newSize : 2 * allocSize;
        // On failure the old buffer is kept, as the text is.
        buffer = static_cast<char*>(MemoryHeap::reallocate(wpointer(), reserve));
    } else {
        // Small texts move to a new block, and the old one is freed only after the copy, so a
        // failed allocation leaves the string unchanged. The extra byte copied is the NUL.
        buffer = static_cast<char*>(MemoryHeap::allocate(newSize));
        memcpy(buffer, pointer, static_cast<size_t>(length) + 1);
        MemoryHeap::free(wpointer());
    }
    pointer = buffer;
    allocSize = newSize;
}

// ---- String: appending ----

void String::appendRaw(char const* bytes, int count) {
    // NeedMore may free the old buffer, so `bytes` must not point into it. The callers below
    // assert this with noOverlap or pass a local array.
    NeedMore(static_cast<unsigned>(count));
    memcpy(wpointer() + length, bytes, static_cast<size_t>(count));
    length += count;
    wpointer()[length] = '\0';
}

String& String::appendSlow(StringDsc const& s) {
    if (s.length <= 0) return *this;
    // Checks against the whole capacity, not just the text in use, so appending a part of the
    // string to itself fails here.
    TVLO_ASSERT(noOverlap(pointer, allocSize, s.pointer, s.length));
    appendRaw(s.pointer, s.length);
    return *this;
}

// `width` is the longest output without the NUL: 11 for "-2147483648", 20 for
// "-9223372036854775808", 16 for the hex digits of 64 bits. snprintf returns the untruncated
// length, so a width chosen too small for its format can push `length` past the buffer, which the
// assertion tests.
template <class T> String& String::appendPrinted(unsigned width, char const* format, T value) {
    NeedMore(width);
    length += snprintf(wpointer() + length, width + 1, format, value);
    TVLO_ASSERT(length < static_cast<int>(allocSize));
    return *this;
}

String& String::append(int value) { return appendPrinted(11, "%d", value); }
String& String::append(unsigned int value) { return appendPrinted(10, "%u", value); }
String& String::append(long long value) { return appendPrinted(20, "%lld", value); }
String& String::append(unsigned long long value) { return appendPrinted(20, "%llu", value); }
String& String::appendHex(unsigned long long value) { return appendPrinted(16, "%llX", value); }
String& String::appendHexLc(unsigned long long value) { return appendPrinted(16, "%llx", value); }
String& String::appendZeroPaddedHex32(unsigned int value) { return appendPrinted(8, "%08X", value); }
String& String::appendZeroPaddedHex64(unsigned long long value) { return appendPrinted(16, "%016llX", value); }

String& String::appendHexByte(unsigned char b) {
    char pair[2] = {CharClass::HexDigitsUpper[b >> 4], CharClass::HexDigitsUpper[b & 0xF]};
    appendRaw(pair, 2);
    return *this;
}

String& String::appendHexBytesLc(StringDsc const& bytes) {
    if (bytes.length <= 0) return *this;
    TVLO_ASSERT(noOverlap(pointer, allocSize, bytes.pointer, bytes.length));
    // Reserves everything at once, so the appendRaw calls in the loop do not have to grow the
    // buffer. Doubling in unsigned cannot wrap for a positive int.
    NeedMore(2u * static_cast<unsigned>(bytes.length));
    for (int i = 0; i < bytes.length; ++i) {
        auto const b = static_cast<unsigned char>(bytes.pointer[i]);
        char pair[2] = {CharClass::HexDigitsLower[b >> 4], CharClass::HexDigitsLower[b & 0xF]};
        appendRaw(pair, 2);
    }
    return *this;
}

// `singular` and `plural` are endings put after `word`: with "file", "" and "s", 1 gives "1 file"
// and 3 gives "3 files". 0 and negative counts take the plural.
String& String::appendPl(long long count, CString const& word, char const* singular, char const* plural) {
    append(count);
    append(' ');
    append(word);
    return append(count == 1 ? singular : plural);
}

String& String::appendPadded(StringDsc const& text, int width, char fill) {
    // A positive width puts the fill before the text, a negative one after it: "ab" with width 5
    // gets three fill characters in front, with -5 three behind. A longer text is not cut. The
    // negation is done in long long because -INT_MIN does not fit an int.
    long long wanted = width < 0 ? -static_cast<long long>(width) : width;
    int padding = text.length < wanted ? static_cast<int>(wanted - text.length) : 0;
    if (width > 0 && padding > 0) Pad(padding, fill, length);
    append(text);
    if (width < 0 && padding > 0) Pad(padding, fill, length);
    return *this;
}

String& String::appendScrubbedUtf8(StringDsc const& s) {
    if (s.length <= 0) return *this;
    auto const* bytes = reinterpret_cast<unsigned char const*>(s.pointer);
    // Pure ASCII needs no scrubbing and is appended in one piece.
    bool ascii = true;
    for (int i = 0; i < s.length && ascii; ++i)
        ascii = bytes[i] < 0x80;
    if (ascii) return append(s);
    TVLO_ASSERT(noOverlap(pointer, allocSize, s.pointer, s.length));
    int i = 0;
    while (i < s.length) {
        int n = utf8SequenceLength(bytes[i]);
        // The remaining length is tested before wellFormedUtf8 reads the sequence, so one cut off
        // at the end is not read past.
        if (n > 0 && n <= s.length - i && wellFormedUtf8(bytes + i, n)) {
            appendRaw(s.pointer + i, n);
            i += n;
        } else {
            append('?');
            ++i;
        }
    }
    return *this;
}

String& String::append(wchar_t const* text) {
    size_t count = wcslen(text);
    if (count == 0) return *this;
    // Six bytes are reserved for each wide character; the limit keeps that product within an int.
    if (count > static_cast<size_t>(INT_MAX) / 6) throw std::bad_alloc();
    NeedMore(static_cast<unsigned>(count * 6));
    size_t n = wcstombs(wpointer() + length, text, count * 6);
    // wcstombs fails on a character the current locale cannot represent, perhaps after writing
    // some bytes. Restoring the NUL at the old length drops them, and the string stays as it was.
    if (n == static_cast<size_t>(-1)) {
        wpointer()[length] = '\0';
        return *this;
    }
    length += static_cast<int>(n);
    // wcstombs writes no NUL when the output fills its limit, so it is set here.
    wpointer()[length] = '\0';
    return *this;
}

// ---- String: editing ----

void String::Insert(StringDsc const& text, int position) {
    if (text.length <= 0) return;
    // The text must lie outside the buffer, since NeedMore may free it and the memmove shifts its
    // contents.
    if (!noOverlap(pointer, allocSize, text.pointer, text.length))
        throw IllegalArgumentException("inserting string into itself");
    if (position < 0) position = 0;
    if (position > length) position = length;
    NeedMore(static_cast<unsigned>(text.length));
    char* p = wpointer();
    // Opens the gap by moving the tail with its NUL: inserting "cd" into "abef" at 2 moves the 3
    // bytes "ef\0" from 2 to 4.
    memmove(p + position + text.length, p + position, static_cast<size_t>(length - position) + 1);
    memcpy(p + position, text.pointer, static_cast<size_t>(text.length));
    length += text.length;
}

void String::Delete(int count, int position) {
    if (count <= 0) return;
    if (position < 0) position = 0;
    if (position >= length) return;
    // The sum is formed in long long, so a huge count meaning "to the end" cannot overflow. Such a
    // count just cuts the string at `position`.
    if (static_cast<long long>(position) + count < length) {
        memmove(wpointer() + position, pointer + position + count, static_cast<size_t>(length - position - count));
        length -= count;
    } else {
        length = position;
    }
    // Writing is allowed here: position < length implies a non-empty string, and that has its own
    // buffer.
    wpointer()[length] = '\0';
}

void String::Replace(int count, int position, StringDsc const& text) {
    if (text.length > 0 && !noOverlap(pointer, allocSize, text.pointer, text.length))
        throw IllegalArgumentException("replacing string into itself");
    if (position < 0) position = 0;
    // Unlike Insert, a position past the end is not clamped but leaves the string unchanged.
    if (position > length || count < 0) return;
    if (count > length - position) count = length - position;
    int textLength = text.length > 0 ? text.length : 0;
    // Only the difference is needed, because the new text reuses the room of the replaced bytes.
    if (textLength > count) NeedMore(static_cast<unsigned>(textLength - count));
    if (allocSize == 0) return; // empty text replaced by nothing
    char* p = wpointer();
    // The tail moves only when the sizes differ. Replacing 2 bytes at 1 of "abcdef" by "XYZ" moves
    // "def\0" from 3 to 4 and gives "aXYZdef" with length 7.
    if (textLength != count)
        memmove(p + position + textLength, p + position + count, static_cast<size_t>(length - position - count) + 1);
    if (textLength > 0) memcpy(p + position, text.pointer, static_cast<size_t>(textLength));
    length += textLength - count;
}

void String::Pad(int count, char fill, int position) {
    if (count <= 0) return;
    if (position < 0) position = 0;
    if (position > length) position = length;
    NeedMore(static_cast<unsigned>(count));
    char* p = wpointer();
    // The tail moves with its NUL, so padding at `length` moves just the NUL and appends the fill.
    memmove(p + position + count, p + position, static_cast<size_t>(length - position) + 1);
    memset(p + position, fill, static_cast<size_t>(count));
    length += count;
}

String String::toLowerCase() const {
    // Works on a copy, byte by byte. The cast to unsigned char below is required, as tolower is
    // undefined for negative values other than EOF.
    String result(*this);
    for (int i = 0; i < result.length; ++i)
        result.wpointer()[i] = static_cast<char>(tolower(static_cast<unsigned char>(result.pointer[i])));
    return result;
}

String String::toUpperCase() const {
    String result(*this);
    for (int i = 0; i < result.length; ++i)
        result.wpointer()[i] = static_cast<char>(toupper(static_cast<unsigned char>(result.pointer[i])));
    return result;
}

String String::ucfirst() const {
    String result(*this);
    if (result.length > 0)
        result.wpointer()[0] = static_cast<char>(toupper(static_cast<unsigned char>(result.pointer[0])));
    return result;
}

String String::dumpMemory(void const* data, int length) {
    String out;
    auto const* bytes = static_cast<unsigned char const*>(data);
    for (int start = 0; start < length; start += 16) {
        int n = length - start < 16 ? length - start : 16;
        for (int i = 0; i < n; ++i)
            out.appendHexByte(bytes[start + i]);
        // Fills up a short last row so that its text column lines up with the others: 3 bytes give
        // 6 hex digits and 26 spaces, 32 columns in all. A full row pads by 0, which Pad ignores.
        out.Pad(2 * (16 - n), ' ', out.length);
        out.append(' ');
        for (int i = 0; i < n; ++i)
            out.append(isprint(bytes[start + i]) ? static_cast<char>(bytes[start + i]) : '.');
        out.append('\n');
    }
    return out;
}
