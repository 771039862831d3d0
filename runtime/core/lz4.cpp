// LZ4 block decoder and greedy compressor.
#include "runtime/core/lz4.h"

#include <immintrin.h>

#include <cstring>

namespace {

constexpr size_t kMinMatch = 4;
constexpr size_t kLastLiterals = 5;   // the last bytes of a block are always literals
constexpr size_t kMatchLimit = 12;    // no match starts within this many bytes of the end
constexpr size_t kMaxOffset = 65535;
constexpr int kHashBits = 12;

// Reads a length continued in 255-steps onto *len; 0 when the input ends first or the length
// passes limit (which keeps the sum from overflowing).
int read_length(const uint8_t** ip, const uint8_t* end, size_t* len, size_t limit) {
    uint8_t b;
    do {
        if (*ip >= end) return 0;
        b = *(*ip)++;
        *len += b;
        if (*len > limit) return 0;
    } while (b == 255);
    return 1;
}

// Copies run in whole steps of up to 32 bytes and so may write up to this many bytes past their end,
// and read as far past their source; the decoder uses them only where both buffers have room.
constexpr size_t kWild = 32;
// The short-sequence path reads 16 literal bytes and writes at most 14 literals and an 18-byte match.
constexpr size_t kFastIn = 16, kFastOut = 32;

inline void copy8(uint8_t* d, const uint8_t* s) { memcpy(d, s, 8); }
inline void copy16(uint8_t* d, const uint8_t* s) { memcpy(d, s, 16); }

// n bytes in steps of `step` (16 or 32); a source before d must lie at least step bytes back.
template <size_t step>
inline void wild(uint8_t* d, const uint8_t* s, size_t n) {
    uint8_t* const e = d + n;
    do {
        memcpy(d, s, step);
        d += step;
        s += step;
    } while (d < e);
}

// A match with an offset below 16 repeats its first off bytes: index[off] picks byte i % off for
// each of 32 bytes, and step[off] is the largest multiple of off up to 32, so 32-byte stores of that
// pattern at steps of step[off] continue the repetition.
struct PatternTables {
    alignas(32) uint8_t index[16][32];
    uint8_t step[16];
};
constexpr PatternTables make_pattern_tables() {
    PatternTables t{};
    for (int off = 1; off < 16; off++) {
        for (int i = 0; i < 32; i++) t.index[off][i] = (uint8_t)(i % off);
        t.step[off] = (uint8_t)(32 / off * off);
    }
    return t;
}
constexpr PatternTables kPattern = make_pattern_tables();

// A match of len bytes from off bytes back (from = d - off), with kWild bytes of room past it. The
// steps never read bytes not written yet: 32 at a time from 32 or more back, 16 at a time from 16
// or more back. A shorter offset builds its pattern in a register from the off bytes before d (16
// bytes are read; those past d are not used) and stores it without reading the output again.
inline void copy_match(uint8_t* d, const uint8_t* from, size_t off, size_t len) {
    if (off >= 32) {
        wild<32>(d, from, len);
        return;
    }
    if (off >= 16) {
        wild<16>(d, from, len);
        return;
    }
    const __m128i src = _mm_loadu_si128((const __m128i*)from);
    const __m128i lo = _mm_shuffle_epi8(src, _mm_load_si128((const __m128i*)kPattern.index[off]));
    const __m128i hi = _mm_shuffle_epi8(src, _mm_load_si128((const __m128i*)(kPattern.index[off] + 16)));
    const __m256i v = _mm256_set_m128i(hi, lo);
    const size_t step = kPattern.step[off];
    uint8_t* const e = d + len;
    do {
        _mm256_storeu_si256((__m256i*)d, v);
        d += step;
    } while (d < e);
}

uint8_t* put_length(uint8_t* op, size_t len) {
    for (; len >= 255; len -= 255) *op++ = 255;
    *op++ = (uint8_t)len;
    return op;
}

uint32_t hash4(const uint8_t* p) {
    uint32_t v;
    memcpy(&v, p, 4);
    return (v * 2654435761u) >> (32 - kHashBits);
}

}  // namespace

int lz4_decode(const void* src, size_t n, void* dst, size_t cap, size_t* out) {
    const uint8_t* ip = (const uint8_t*)src;
    const uint8_t* const end = ip + n;
    uint8_t* const start = (uint8_t*)dst;
    uint8_t* const limit = start + cap;
    uint8_t* op = start;
    if (n == 0) {
        *out = 0;
        return 1;
    }
    for (;;) {
        if (ip >= end) return 0;  // a match is always followed by another sequence
        const uint8_t token = *ip++;
        size_t lit = token >> 4, len = token & 15, off;
        if (lit < 15 && (size_t)(end - ip) >= kFastIn && (size_t)(limit - op) >= kFastOut) {
            // The common sequence: a short literal run copied in one step, then (with at least 2
            // input bytes left after it, so never the last sequence) its offset.
            copy16(op, ip);
            op += lit;
            ip += lit;
            off = (size_t)ip[0] | (size_t)ip[1] << 8;
            ip += 2;
            if (len < 15 && off >= 8 && off <= (size_t)(op - start)) {
                // A short match from 8 or more back: 18 bytes in three steps.
                const uint8_t* from = op - off;
                copy8(op, from);
                copy8(op + 8, from + 8);
                memcpy(op + 16, from + 16, 2);
                op += len + kMinMatch;
                continue;
            }
        } else {
            if (lit == 15 && !read_length(&ip, end, &lit, (size_t)(limit - op))) return 0;
            if ((size_t)(end - ip) >= lit + kWild && (size_t)(limit - op) >= lit + kWild) {
                wild<32>(op, ip, lit);
            } else {
                if (lit > (size_t)(end - ip) || lit > (size_t)(limit - op)) return 0;
                if (lit) memcpy(op, ip, lit);   // an empty output may have no buffer
            }
            op += lit;
            ip += lit;
            if (ip == end) break;  // the last sequence has literals only
            if (end - ip < 2) return 0;
            off = (size_t)ip[0] | (size_t)ip[1] << 8;
            ip += 2;
        }
        if (off == 0 || off > (size_t)(op - start)) return 0;
        const size_t room = (size_t)(limit - op);
        if (len == 15 && !read_length(&ip, end, &len, room)) return 0;
        len += kMinMatch;
        if (len > room) return 0;
        const uint8_t* from = op - off;
        if (room >= len + kWild)
            copy_match(op, from, off, len);
        else if (off >= len)
            memcpy(op, from, len);
        else
            for (size_t i = 0; i < len; i++) op[i] = from[i];  // overlapping, near the end: byte by byte
        op += len;
    }
    *out = (size_t)(op - start);
    return 1;
}

size_t lz4_bound(size_t n) { return n + n / 255 + 16; }

size_t lz4_encode(const void* src, size_t n, void* dst, size_t cap) {
    const uint8_t* const in = (const uint8_t*)src;
    uint8_t* const base = (uint8_t*)dst;
    uint8_t* const limit = base + cap;
    uint8_t* op = base;
    uint32_t table[1 << kHashBits];
    for (uint32_t& t : table) t = UINT32_MAX;

    size_t anchor = 0, i = 0;
    // Each sequence: token, literal length, literals, offset, match length. Room is checked for the
    // largest it can take before it is written.
    auto emit = [&](size_t lit_from, size_t lit_len, size_t off, size_t match_len) -> bool {
        size_t need = 1 + lit_len / 255 + 1 + lit_len + (match_len ? 2 + match_len / 255 + 1 : 0);
        if ((size_t)(limit - op) < need) return false;
        uint8_t* token = op++;
        *token = (uint8_t)((lit_len >= 15 ? 15 : lit_len) << 4);
        if (lit_len >= 15) op = put_length(op, lit_len - 15);
        if (lit_len) memcpy(op, in + lit_from, lit_len);
        op += lit_len;
        if (match_len) {
            *op++ = (uint8_t)off;
            *op++ = (uint8_t)(off >> 8);
            size_t m = match_len - kMinMatch;
            *token |= (uint8_t)(m >= 15 ? 15 : m);
            if (m >= 15) op = put_length(op, m - 15);
        }
        return true;
    };

    if (n > kMatchLimit) {
        const size_t match_end = n - kLastLiterals;   // matches end at or before this
        while (i + kMatchLimit <= n) {
            uint32_t h = hash4(in + i);
            uint32_t cand = table[h];
            table[h] = (uint32_t)i;
            if (cand != UINT32_MAX && i - cand <= kMaxOffset && memcmp(in + cand, in + i, 4) == 0) {
                size_t len = kMinMatch;
                while (i + len < match_end && in[cand + len] == in[i + len]) len++;
                if (!emit(anchor, i - anchor, i - cand, len)) return 0;
                i += len;
                anchor = i;
            } else {
                i++;
            }
        }
    }
    if (!emit(anchor, n - anchor, 0, 0)) return 0;
    return (size_t)(op - base);
}
