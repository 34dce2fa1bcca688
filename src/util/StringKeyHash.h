// StringKeyHash: the hashes and the key comparison of the string-keyed tables.
#ifndef TVLO_UTIL_STRINGKEYHASH_H
#define TVLO_UTIL_STRINGKEYHASH_H

#include <cstdint>
#include <cstring>

// SSE2 with 64-bit moves between vector and general registers: x86-64.
#if defined(__SSE2__) && defined(__x86_64__)
#define TVLO_KEYHASH_SSE2 1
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
    // Whether `a` and `b`, of the same length, are equal with ASCII letters
    // matching their other case. Out of line: lookups try sameBytes() first.
    static bool sameIgnoringCase(StringDsc const& a, StringDsc const& b);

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
    // 5^r for r from 0 to 15, wrapping at 32 bits.
    static uint32_t powersOfFive(int r);
    // The 1 to 15 bytes of a key shorter than sixteen at the top of sixteen
    // bytes whose first 16 - n are zero: headWord() the lower eight, tailWord()
    // the upper eight (for n of 8 or more the last eight bytes themselves).
    static uint64_t headWord(char const* p, int n);
    static uint64_t tailWord(char const* p, int n);

#if defined(TVLO_KEYHASH_SSE2)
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
    // The polynomial sum of the sixteen bytes of `v` (lowered), each taken as
    // a signed char: b0 * 5^15 + ... + b15, wrapping at 32 bits.
    static uint32_t polynomial16(__m128i v);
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

#if defined(TVLO_KEYHASH_SSE2)
inline uint32_t StringKeyHash::polynomial16(__m128i v) {
    // The bytes sign-extended to 16 bits; pairs weighted 5^3, 5^2 and 5, 1
    // summed into 32-bit lanes; adjacent lanes added into the four quads
    // (each within 16 bits: at most 128 * 156); packed and weighted 5^4, 1
    // into the polynomials of the two halves.
    __m128i const sign = _mm_cmpgt_epi8(_mm_setzero_si128(), v);
    __m128i const weights = _mm_setr_epi16(125, 25, 5, 1, 125, 25, 5, 1);
    __m128 const low = _mm_castsi128_ps(_mm_madd_epi16(_mm_unpacklo_epi8(v, sign), weights));
    __m128 const high = _mm_castsi128_ps(_mm_madd_epi16(_mm_unpackhi_epi8(v, sign), weights));
    __m128i const quads = _mm_add_epi32(_mm_castps_si128(_mm_shuffle_ps(low, high, _MM_SHUFFLE(2, 0, 2, 0))),
                                        _mm_castps_si128(_mm_shuffle_ps(low, high, _MM_SHUFFLE(3, 1, 3, 1))));
    __m128i const halves = _mm_madd_epi16(_mm_packs_epi32(quads, quads), _mm_setr_epi16(625, 1, 625, 1, 0, 0, 0, 0));
    auto const first = static_cast<uint32_t>(_mm_cvtsi128_si32(halves));
    auto const second = static_cast<uint32_t>(_mm_cvtsi128_si32(_mm_shuffle_epi32(halves, 1)));
    return first * 390625u + second;
}
#endif

inline int32_t StringKeyHash::tableHash(StringDsc const& key) {
    char const* const p = key.pointer;
    int const n = key.length;
#if defined(TVLO_KEYHASH_SSE2)
    // Sixteen bytes a step: h * 5^16 (2264035265 at 32 bits) plus the
    // block's own polynomial. The last one to fifteen bytes end a block whose
    // first bytes are zero, which add nothing: h * 5^r plus that block's
    // polynomial.
    uint32_t hash = 0;
    int const whole = n & ~15;
    for (int i = 0; i < whole; i += 16)
        hash = hash * 2264035265u + polynomial16(fold16(_mm_loadu_si128(reinterpret_cast<__m128i const*>(p + i))));
    int const rest = n - whole;
    if (rest == 0) return static_cast<int32_t>(hash);
    __m128i block;
    if (n >= 16) {
        // The last sixteen bytes, those hashed already masked off.
        static constexpr unsigned char masks[32] = {0,    0,    0,    0,    0,    0,    0,    0,    0,    0,    0,
                                                    0,    0,    0,    0,    0,    0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF,
                                                    0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF};
        block = _mm_and_si128(_mm_loadu_si128(reinterpret_cast<__m128i const*>(p + n - 16)),
                              _mm_loadu_si128(reinterpret_cast<__m128i const*>(masks + rest)));
    } else {
        block = _mm_set_epi64x(static_cast<long long>(tailWord(p, n)), static_cast<long long>(headWord(p, n)));
    }
    return static_cast<int32_t>(hash * powersOfFive(rest) + polynomial16(fold16(block)));
#elif __BYTE_ORDER__ == __ORDER_LITTLE_ENDIAN__
    // Eight bytes a step, and the last one to seven bytes as the top bytes
    // of a word whose lower bytes are zero.
    uint32_t hash = 0;
    int const whole = n & ~7;
    for (int i = 0; i < whole; i += 8)
        hash = hash * 390625u + polynomial8(lowerAscii(load64(p + i)));
    int const rest = n - whole;
    if (rest == 0) return static_cast<int32_t>(hash);
    uint64_t const tail = n >= 8 ? load64(p + n - 8) >> (8 * (8 - rest)) << (8 * (8 - rest)) : tailWord(p, n);
    return static_cast<int32_t>(hash * powersOfFive(rest) + polynomial8(lowerAscii(tail)));
#else
    uint32_t hash = 0;
    for (int i = 0; i < n; ++i) {
        char c = p[i];
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
        hash = 5 * hash + static_cast<uint32_t>(static_cast<int>(static_cast<signed char>(c)));
    }
    return static_cast<int32_t>(hash);
#endif
}

inline uint32_t StringKeyHash::powersOfFive(int r) {
    static constexpr uint32_t powers[16] = {1u,         5u,          25u,         125u,      625u,     3125u,
                                            15625u,     78125u,      390625u,     1953125u,  9765625u, 48828125u,
                                            244140625u, 1220703125u, 1808548329u, 452807053u};
    return powers[r];
}

inline uint64_t StringKeyHash::headWord(char const* p, int n) { return n > 8 ? load64(p) << (8 * (16 - n)) : 0; }

inline uint64_t StringKeyHash::tailWord(char const* p, int n) {
    if (n >= 8) return load64(p + n - 8);
    if (n >= 4) return load32(p + n - 4) << 32 | load32(p) << (8 * (8 - n));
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
#if defined(TVLO_KEYHASH_SSE2)
        // Two words a step while both come before the last eight bytes; the
        // word left over and the last eight bytes make one more pair. Up to
        // 32 bytes (a mail address) without a loop.
        if (n > 32) {
            for (; q + 8 < last; q += 16)
                h = mix16(h, _mm_loadu_si128(reinterpret_cast<__m128i const*>(q)));
        } else if (n > 16) {
            h = mix16(h, _mm_loadu_si128(reinterpret_cast<__m128i const*>(q)));
            q += 16;
        }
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
#if defined(TVLO_KEYHASH_SSE2)
    if (n >= 16) {
        // Up to 32 bytes (a mail address) in two compares without a loop.
        int i = 0;
        for (; i + 32 < n; i += 16) {
            if (!same16(a + i, b + i)) return false;
        }
        // Both compares run: the bitwise and spares the branch between them.
        return static_cast<bool>(static_cast<int>(same16(a + i, b + i)) &
                                 static_cast<int>(same16(a + n - 16, b + n - 16)));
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
