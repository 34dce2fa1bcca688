// StringKeyHash: the hashes and the key comparison of the string-keyed tables.
#ifndef TVLO_UTIL_STRINGKEYHASH_H
#define TVLO_UTIL_STRINGKEYHASH_H

#include <cstdint>
#include <cstring>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include "lang/String.h"

// The two hashes of a string key with ASCII letters lowered, so that keys
// equal under either case rule hash alike: the table's own, whose values
// decide the buckets and so the iteration order, and the strong one of the
// lookup index. Both take several bytes a step; their values are those of
// the byte-by-byte definitions below on every input. Stateless, inline: a
// lookup pays for them on every call.
class StringKeyHash {
public:
    // h = 5 * h + each byte as a signed char, ASCII letters lowered, wrapping
    // at 32 bits. "abc" -> 3014, "ABC" -> 3014, "" -> 0, bytes E9 61 -> -18.
    static int32_t tableHash(StringDsc const& key);

    // A 64-bit hash of the lowered key: h = seed ^ length, then h = (h ^ w)
    // * K, h ^= h >> 32 for each eight-byte word w (read little-endian) at
    // 0, 8, ... before the last eight bytes, then for those last eight bytes
    // (overlapping the words before); a key of one to seven bytes is one
    // word of its own (shortKey()); then a final mix. Sixteen bytes a step
    // where SSE2 is at hand.
    static uint64_t indexHash(StringDsc const& key);

    // 'A'..'Z' become 'a'..'z' in all eight bytes of `w` at once; every other
    // byte stays.
    static uint64_t lowerAscii(uint64_t w);

    // Whether the `n` bytes at `a` and `b` are the same, without a call for
    // the short keys of the usual case.
    static bool sameBytes(char const* a, char const* b, int n);

private:
    static constexpr uint64_t Seed = 0xC2B2AE3D27D4EB4Full;
    static constexpr uint64_t Multiplier = 0x9E3779B97F4A7C15ull;

    static uint64_t load64(char const* p) {
        uint64_t w;
        memcpy(&w, p, 8);
        return w;
    }
    static uint64_t load32(char const* p) {
        uint32_t w;
        memcpy(&w, p, 4);
        return w;
    }
    static uint64_t mix(uint64_t h, uint64_t w) {
        h = (h ^ w) * Multiplier;
        return h ^ (h >> 32);
    }
    // The word of a key of at most eight bytes: all of them for eight, the
    // first four and the last four (overlapping) for four to seven, the
    // first, middle and last byte for one to three; 0 for none.
    static uint64_t shortKey(char const* p, int n);
    // The polynomial sum of the eight bytes of `w` (the first in its lowest
    // byte, lowered), each taken as a signed char: b0 * 5^7 + ... + b7.
    static uint32_t polynomial8(uint64_t w);
    // The `n` (1 to 3) bytes at `p` in the top bytes of a word, the rest 0.
    static uint64_t tailBytes(char const* p, int n);

#if defined(__SSE2__)
    // `v` with 'A'..'Z' lowered in all sixteen bytes.
    static __m128i fold16(__m128i v) {
        // 'A'..'Z' land on -128..-103 and nothing else does.
        __m128i const shifted = _mm_add_epi8(v, _mm_set1_epi8(0x3F));
        __m128i const upper = _mm_cmplt_epi8(shifted, _mm_set1_epi8(-102));
        return _mm_or_si128(v, _mm_and_si128(upper, _mm_set1_epi8(0x20)));
    }
    // Mixes the two words of the lowered `v` into `h`, the low one first.
    static uint64_t mix16(uint64_t h, __m128i v) {
        v = fold16(v);
        h = mix(h, static_cast<uint64_t>(_mm_cvtsi128_si64(v)));
        return mix(h, static_cast<uint64_t>(_mm_cvtsi128_si64(_mm_unpackhi_epi64(v, v))));
    }
    static bool same16(char const* a, char const* b) {
        __m128i const x = _mm_loadu_si128(reinterpret_cast<__m128i const*>(a));
        __m128i const y = _mm_loadu_si128(reinterpret_cast<__m128i const*>(b));
        return _mm_movemask_epi8(_mm_cmpeq_epi8(x, y)) == 0xFFFF;
    }
#endif
};

inline uint64_t StringKeyHash::lowerAscii(uint64_t w) {
    uint64_t const low7 = w & 0x7F7F7F7F7F7F7F7Full;
    uint64_t const atLeastA = low7 + 0x3F3F3F3F3F3F3F3Full; // high bit from 'A' (0x41) on
    uint64_t const aboveZ = low7 + 0x2525252525252525ull;   // high bit from '[' (0x5B) on
    uint64_t const upper = atLeastA & ~aboveZ & ~w & 0x8080808080808080ull;
    return w | (upper >> 2);
}

inline uint32_t StringKeyHash::polynomial8(uint64_t w) {
    // Each byte plus 128 (its signed value made non-negative), then pairs,
    // quads and the two halves folded in lanes that cannot overflow: b0 * 5
    // + b1 is at most 1530 in 16 bits, a quad at most 39780 in 32.
    w ^= 0x8080808080808080ull;
    w = (w & 0x00FF00FF00FF00FFull) * 5 + (w >> 8 & 0x00FF00FF00FF00FFull);
    w = (w & 0x0000FFFF0000FFFFull) * 25 + (w >> 16 & 0x0000FFFF0000FFFFull);
    auto const biased = static_cast<uint32_t>((w & 0xFFFFFFFFull) * 625 + (w >> 32));
    // Less the 128 added to each byte: 128 * (5^7 + ... + 5 + 1).
    return biased - 128u * 97656u;
}

inline int32_t StringKeyHash::tableHash(StringDsc const& key) {
    uint32_t hash = 0;
    char const* p = key.pointer;
    int n = key.length;
#if __BYTE_ORDER__ == __ORDER_LITTLE_ENDIAN__
    // Eight bytes a step: h * 5^8 plus the eight bytes' own polynomial. The
    // last one to seven bytes are the top bytes of a word whose lower bytes
    // are zero, which add nothing: h * 5^r plus that word's polynomial.
    static constexpr uint32_t powers[8] = {1, 5, 25, 125, 625, 3125, 15625, 78125};
    int const whole = n & ~7;
    for (int i = 0; i < whole; i += 8)
        hash = hash * 390625u + polynomial8(lowerAscii(load64(p + i)));
    int const rest = n - whole;
    if (rest == 0) return static_cast<int32_t>(hash);
    uint64_t tail;
    if (n >= 8)
        tail = load64(p + n - 8) >> (8 * (8 - rest)) << (8 * (8 - rest));
    else if (n >= 4)
        tail = load32(p + n - 4) << 32 | load32(p) << (8 * (8 - n));
    else
        tail = tailBytes(p, n);
    return static_cast<int32_t>(hash * powers[rest] + polynomial8(lowerAscii(tail)));
#else
    for (; n > 0; ++p, --n) {
        char c = *p;
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
        hash = 5 * hash + static_cast<uint32_t>(static_cast<int>(static_cast<signed char>(c)));
    }
    return static_cast<int32_t>(hash);
#endif
}

inline uint64_t StringKeyHash::tailBytes(char const* p, int n) {
    auto const* b = reinterpret_cast<unsigned char const*>(p);
    uint64_t w = 0;
    for (int i = 0; i < n; ++i)
        w |= uint64_t{b[i]} << (8 * (8 - n + i));
    return w;
}

inline uint64_t StringKeyHash::shortKey(char const* p, int n) {
    if (n == 8) return load64(p);
    if (n >= 4) return load32(p) | load32(p + n - 4) << 32;
    if (n == 0) return 0;
    auto const* b = reinterpret_cast<unsigned char const*>(p);
    return uint64_t{b[0]} | uint64_t{b[n / 2]} << 8 | uint64_t{b[n - 1]} << 16;
}

inline uint64_t StringKeyHash::indexHash(StringDsc const& key) {
    char const* p = key.pointer;
    int const n = key.length;
    uint64_t h = Seed ^ static_cast<uint32_t>(n);
    if (n > 8) {
        char const* const last = p + n - 8;
        char const* q = p;
#if defined(__SSE2__)
        // Two words a step while both come before the last eight bytes; the
        // word left over and the last eight bytes make one more pair.
        for (; q + 8 < last; q += 16)
            h = mix16(h, _mm_loadu_si128(reinterpret_cast<__m128i const*>(q)));
        if (q < last) {
            __m128i const pair =
                _mm_castpd_si128(_mm_loadh_pd(_mm_castsi128_pd(_mm_loadl_epi64(reinterpret_cast<__m128i const*>(q))),
                                              reinterpret_cast<double const*>(last)));
            h = mix16(h, pair);
        } else {
            h = mix(h, lowerAscii(load64(last)));
        }
#else
        for (; q < last; q += 8)
            h = mix(h, lowerAscii(load64(q)));
        h = mix(h, lowerAscii(load64(last)));
#endif
    } else if (n > 0) {
        h = mix(h, lowerAscii(shortKey(p, n)));
    }
    h ^= h >> 29;
    h *= 0xBF58476D1CE4E5B9ull;
    return h ^ (h >> 32);
}

inline bool StringKeyHash::sameBytes(char const* a, char const* b, int n) {
#if defined(__SSE2__)
    if (n >= 16) {
        for (int i = 0; i + 16 < n; i += 16) {
            if (!same16(a + i, b + i)) return false;
        }
        return same16(a + n - 16, b + n - 16);
    }
#endif
    if (n >= 8) {
        for (int i = 0; i + 8 < n; i += 8) {
            if (load64(a + i) != load64(b + i)) return false;
        }
        return load64(a + n - 8) == load64(b + n - 8);
    }
    if (n >= 4) return load32(a) == load32(b) && load32(a + n - 4) == load32(b + n - 4);
    for (int i = 0; i < n; ++i) {
        if (a[i] != b[i]) return false;
    }
    return true;
}

#endif
