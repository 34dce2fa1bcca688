// CharClass: the ASCII character classes and hexadecimal digits of the text code.
#ifndef TVLO_LANG_CHARCLASS_H
#define TVLO_LANG_CHARCLASS_H

// The byte tests and digit tables that scanners, formatters and parsers
// share. ASCII only and without the C library's locale tables: a byte above
// 0x7F belongs to no class, whatever the locale or the signedness of char.
// For sets of arbitrary bytes, see CharSet in util.
class CharClass {
public:
    CharClass() = delete;

    // "0123456789ABCDEF" and "0123456789abcdef": digit i of a hex writer.
    static constexpr char HexDigitsUpper[] = "0123456789ABCDEF";
    static constexpr char HexDigitsLower[] = "0123456789abcdef";

    static constexpr bool isDigit(char c) { return c >= '0' && c <= '9'; }
    static constexpr bool isAlpha(char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); }
    // Space, tab, carriage return and line feed.
    static constexpr bool isWhite(char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n'; }
    // The value of a hexadecimal digit of either case, or -1: 'b' -> 11, 'G' -> -1.
    static constexpr int hexValue(char c) {
        return isDigit(c)               ? c - '0'
               : (c >= 'a' && c <= 'f') ? c - 'a' + 10
               : (c >= 'A' && c <= 'F') ? c - 'A' + 10
                                        : -1;
    }
};

#endif
