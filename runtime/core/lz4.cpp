// LZ4 block decoder and greedy compressor.
#include "runtime/core/lz4.h"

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
    uint8_t* op = start;
    if (n == 0) {
        *out = 0;
        return 1;
    }
    for (;;) {
        if (ip >= end) return 0;  // a match is always followed by another sequence
        const uint8_t token = *ip++;
        size_t room = cap - (size_t)(op - start);
        size_t lit = token >> 4;
        if (lit == 15 && !read_length(&ip, end, &lit, room)) return 0;
        if (lit > (size_t)(end - ip) || lit > room) return 0;
        if (lit) memcpy(op, ip, lit);
        op += lit;
        ip += lit;
        if (ip == end) break;  // the last sequence has literals only
        if (end - ip < 2) return 0;
        const size_t off = (size_t)ip[0] | (size_t)ip[1] << 8;
        ip += 2;
        if (off == 0 || off > (size_t)(op - start)) return 0;
        room = cap - (size_t)(op - start);
        size_t len = token & 15;
        if (len == 15 && !read_length(&ip, end, &len, room)) return 0;
        len += kMinMatch;
        if (len > room) return 0;
        const uint8_t* from = op - off;
        if (off >= len) {
            memcpy(op, from, len);
            op += len;
        } else {
            for (size_t i = 0; i < len; i++) *op++ = from[i];  // overlapping: byte by byte
        }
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
