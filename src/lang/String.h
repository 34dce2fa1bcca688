// The string family: the views StringDsc and CString, and the owned String.
#ifndef TVLO_LANG_STRING_H
#define TVLO_LANG_STRING_H

#include <cstddef>
#include <cstdint>
#include <cstring>

class File;
class String;
template <class T> class Ptr;

// The empty text that every String without a buffer, and every default view,
// points at: one address for the whole program.
inline constexpr char gEmptyText[1] = {'\0'};

// A view of `length` bytes at `pointer`. Owns nothing: the bytes must outlive
// the view, and a view into a String is invalid once that String grows or is
// destroyed. No operation allocates. Comparisons that ignore case fold ASCII
// letters only.
class StringDsc {
public:
    char const* pointer;
    int length;

    StringDsc() : pointer(gEmptyText), length(0) {}
    StringDsc(char const* p, int len) : pointer(p), length(len) {}
    // A NUL-terminated text; its length is measured with strlen.
    StringDsc(char const* text) : pointer(text), length(static_cast<int>(strlen(text))) {}
    StringDsc(std::nullptr_t) = delete;
    // A view must not be made from a String that dies at the end of the line.
    StringDsc(String&&) = delete;

    // memcmp order, then the shorter first: "abc" < "abcd".
    int compareTo(StringDsc const& other) const;
    // As compareTo with strncasecmp (which stops at a NUL within the range).
    int compareToIgnoreCase(StringDsc const& other) const;
    bool equals(StringDsc const& other) const { return compareTo(other) == 0; }
    bool equalsIgnoreCase(StringDsc const& other) const { return compareToIgnoreCase(other) == 0; }
    bool equalsIgnoreCase(char const* text) const { return equalsIgnoreCase(StringDsc(text)); }
    // False when the prefix (suffix) is longer than the view.
    bool startsWith(StringDsc const& prefix) const;
    bool startsWithIgnoreCase(StringDsc const& prefix) const;
    bool endsWith(StringDsc const& suffix) const;
    bool endsWithIgnoreCase(StringDsc const& suffix) const;

    // Index of the first occurrence at or after `from`, or -1. An empty needle
    // gives `from` clamped to 0..length: "abc".indexOf("", 5) -> 3.
    int indexOf(StringDsc const& needle, int from = 0) const;
    // First byte at or after `from` equal to `c` in lower or upper case, or -1.
    int indexOfIgnoreCase(char c, int from = 0) const;
    int indexOfIgnoreCase(StringDsc const& needle, int from = 0) const;

    // Valid indexes are 0 to length inclusive; index `length` reaches the byte
    // behind the view (the NUL of a CString). Throws
    // StringIndexOutOfBoundsException otherwise.
    char const& operator[](int index) const;
    // Bytes begin..end-1 of the same text: "abcdef".substring(1, 3) -> "bc".
    // Throws StringIndexOutOfBoundsException unless 0 <= begin <= end <= length.
    StringDsc substring(int begin, int end) const;
    // Without leading and trailing space, tab, CR and LF: " x \r\n" -> "x".
    StringDsc trim() const;
};

bool operator==(StringDsc const& a, StringDsc const& b);
inline bool operator!=(StringDsc const& a, StringDsc const& b) { return !(a == b); }

// A view whose text is followed by a NUL byte, so `pointer` may be handed to
// C functions. Owns nothing.
class CString : public StringDsc {
public:
    CString() = default;
    CString(char const* text) : StringDsc(text) {}
    // The caller vouches that pointer[length] is NUL.
    CString(char const* p, int len) : StringDsc(p, len) {}
    CString(std::nullptr_t) = delete;
    CString(String&&) = delete;
};

// An owned, growable, always NUL-terminated text. Capacities are the memory
// heap's size classes (16, 32, 64, 128, 256, 1024, then multiples of 8192),
// without doubling; the buffer never shrinks. A default String owns no buffer
// and allocates nothing. Not thread-safe: one writer at a time.
class String : public CString {
public:
    // Size in bytes of the owned buffer; 0 when the String owns none (it then
    // views a shared static empty text).
    std::size_t allocSize;

    String() : CString(gEmptyText, 0), allocSize(0) {}
    String(StringDsc const& text);
    String(char const* text);
    String(String const& other);
    String(String&& other) noexcept;
    ~String();

    String& operator=(StringDsc const& text);
    String& operator=(String const& other);
    String& operator=(String&& other) noexcept;
    String& operator=(char const* text) { return *this = StringDsc(text); }

    char* wpointer() { return const_cast<char*>(pointer); }

    // Sets the length and writes the NUL there; the bytes before it are what the
    // buffer holds. Throws IllegalArgumentException "negative string length";
    // asserts newLength < allocSize. Without a buffer nothing happens.
    void SetLength(int newLength);
    // Room for `n` more bytes and the NUL, in the size class of exactly that
    // need. Throws std::bad_alloc when the length would pass INT_MAX.
    void NeedMore(unsigned n);
    // Overwrites the whole buffer with zeros and empties the String, keeping
    // the buffer: for texts such as keys and passwords that must not stay in
    // memory the heap hands out again. See WipeOnExit.
    void wipe();

    // The text must not lie inside this String's own buffer (asserted).
    String& append(StringDsc const& text);
    String& append(char const* text) { return append(StringDsc(text)); }
    String& append(char c);
    String& append(int value);
    String& append(unsigned int value);
    String& append(long long value);
    String& append(unsigned long long value);
    // int64_t and size_t are long on this target: the same text as long long.
    String& append(long value) { return append(static_cast<long long>(value)); }
    String& append(unsigned long value) { return append(static_cast<unsigned long long>(value)); }
    // Upper-case hexadecimal without leading zeros: 255 -> "FF".
    String& appendHex(unsigned long long value);
    String& appendHexLc(unsigned long long value);
    // 255 -> "000000FF".
    String& appendZeroPaddedHex32(unsigned int value);
    String& appendZeroPaddedHex64(unsigned long long value);
    // 10 -> "0A".
    String& appendHexByte(unsigned char b);
    // Each byte of `bytes` as two lower-case hex digits: "\x0a\xff" -> "0aff".
    // The bytes must not lie inside this String's own buffer (asserted).
    String& appendHexBytesLc(StringDsc const& bytes);
    // (2, "file", "", "s") -> "2 files"; the singular ending when count is 1.
    String& appendPl(long long count, CString const& word, char const* singular, char const* plural);
    // ("ab", 5, '.') -> "...ab"; ("ab", -5, '.') -> "ab..."; a longer text is
    // appended unchanged.
    String& appendPadded(StringDsc const& text, int width, char fill);
    // Every byte that does not start a well-formed UTF-8 sequence becomes "?":
    // C0 AF -> "??"; C3 A9 stays.
    String& appendScrubbedUtf8(StringDsc const& text);
    // The wide text converted with wcstombs in the current C locale; a text the
    // locale cannot convert appends nothing.
    String& append(wchar_t const* text);

    // Inserts before `position`, clamped to 0..length. Throws
    // IllegalArgumentException "inserting string into itself" for a text inside
    // the own buffer.
    void Insert(StringDsc const& text, int position);
    // "abcdef".Delete(2, 1) -> "adef"; Delete(10, 2) -> "ab".
    void Delete(int count, int position);
    // "abc".Replace(1, 1, "XYZ") -> "aXYZc". Throws IllegalArgumentException
    // "replacing string into itself" for a text inside the own buffer.
    void Replace(int count, int position, StringDsc const& text);
    // Inserts `count` copies of `fill` before `position`: "ab".Pad(3, '.', 0) -> "...ab".
    void Pad(int count, char fill, int position);

    String toLowerCase() const;
    String toUpperCase() const;
    String ucfirst() const;

    // Sixteen bytes a line: hexadecimal, padding, a space, printable bytes (others
    // as "."), a line feed. "ABC" -> "414243" + 26 spaces + " ABC\n".
    static String dumpMemory(void const* data, int length);
    static String dumpMemory(StringDsc const& text) { return dumpMemory(text.pointer, text.length); }
    // The whole content of `file`, read with the length measured first: a file
    // that shrinks meanwhile gives a shorter text, one that grows is cut at
    // that length. Throws IOException "File too large for
    // String::stringWithContentOfFile" above 2147483647 bytes, and the
    // exceptions of opening and reading. Defined with the file layer
    // (src/io/StringFile.cpp), so strings need nothing of files to build.
    static String stringWithContentOfFile(Ptr<File> file);

private:
    void appendRaw(char const* bytes, int count);
    // Prints `value` straight into the room of `width` bytes that NeedMore
    // reserves, and advances the length.
    template <class T> String& appendPrinted(unsigned width, char const* format, T value);
    String& appendSlow(StringDsc const& text);
    void takeBuffer(std::size_t needed);
};

// Wipes a String when the scope ends, on every path out of it.
class WipeOnExit {
public:
    explicit WipeOnExit(String& text) : _text(text) {}
    ~WipeOnExit() { _text.wipe(); }
    WipeOnExit(WipeOnExit const&) = delete;
    WipeOnExit& operator=(WipeOnExit const&) = delete;

private:
    String& _text;
};

// Appends that fit the buffer are inline; growth and the checks that fail
// take the out-of-line path.
inline String& String::append(StringDsc const& text) {
    std::size_t end = static_cast<std::size_t>(length) + static_cast<std::size_t>(text.length);
    if (text.length > 0 && end < allocSize &&
        (text.pointer + text.length <= pointer || text.pointer >= pointer + allocSize)) {
        char* p = wpointer();
        memcpy(p + length, text.pointer, static_cast<std::size_t>(text.length));
        p[end] = '\0';
        length = static_cast<int>(end);
        return *this;
    }
    return appendSlow(text);
}

inline String& String::append(char c) {
    if (static_cast<std::size_t>(length) + 1 >= allocSize) NeedMore(1);
    char* p = wpointer();
    p[length++] = c;
    p[length] = '\0';
    return *this;
}

// The exceptions that the string operations throw.
#include "lang/Exception.h"

#endif
