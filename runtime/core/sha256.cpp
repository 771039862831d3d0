// SHA-256 (FIPS 180-4) with a portable block function and one on the SHA extensions.
#include "runtime/core/sha256.h"

#include <cpuid.h>
#include <immintrin.h>

#include <cstring>

namespace {

// Computes SHA-256 digests, streamed or in one call. Input passes through sha256_update, which
// keeps a partial block in the context and hands whole blocks to compress; sha256_final pads
// through the same path and writes the digest. compress picks the portable or the SHA-extension
// block function from g_variant, a process-wide choice made at first need. The extension code is a
// template over its three instructions, so the same data flow can also run with those computed in
// C.
const uint32_t K[64] = {
    0x428a2f98, 0x71374491, 0xb5c0fbcf, 0xe9b5dba5, 0x3956c25b, 0x59f111f1, 0x923f82a4, 0xab1c5ed5,
    0xd807aa98, 0x12835b01, 0x243185be, 0x550c7dc3, 0x72be5d74, 0x80deb1fe, 0x9bdc06a7, 0xc19bf174,
    0xe49b69c1, 0xefbe4786, 0x0fc19dc6, 0x240ca1cc, 0x2de92c6f, 0x4a7484aa, 0x5cb0a9dc, 0x76f988da,
    0x983e5152, 0xa831c66d, 0xb00327c8, 0xbf597fc7, 0xc6e00bf3, 0xd5a79147, 0x06ca6351, 0x14292967,
    0x27b70a85, 0x2e1b2138, 0x4d2c6dfc, 0x53380d13, 0x650a7354, 0x766a0abb, 0x81c2c92e, 0x92722c85,
    0xa2bfe8a1, 0xa81a664b, 0xc24b8b70, 0xc76c51a3, 0xd192e819, 0xd6990624, 0xf40e3585, 0x106aa070,
    0x19a4c116, 0x1e376c08, 0x2748774c, 0x34b0bcb5, 0x391c0cb3, 0x4ed8aa4a, 0x5b9cca4f, 0x682e6ff3,
    0x748f82ee, 0x78a5636f, 0x84c87814, 0x8cc70208, 0x90befffa, 0xa4506ceb, 0xbef9a3f7, 0xc67178f2,
};

const uint32_t H0[8] = {0x6a09e667, 0xbb67ae85, 0x3c6ef372, 0xa54ff53a, 0x510e527f, 0x9b05688c, 0x1f83d9ab, 0x5be0cd19};

// n must stay within 1 to 31: with 0 the left shift would be by 32, which is undefined.
inline uint32_t ror(uint32_t x, int n) { return (x >> n) | (x << (32 - n)); }
inline uint32_t bsig0(uint32_t x) { return ror(x, 2) ^ ror(x, 13) ^ ror(x, 22); }
inline uint32_t bsig1(uint32_t x) { return ror(x, 6) ^ ror(x, 11) ^ ror(x, 25); }
inline uint32_t ssig0(uint32_t x) { return ror(x, 7) ^ ror(x, 18) ^ (x >> 3); }
inline uint32_t ssig1(uint32_t x) { return ror(x, 17) ^ ror(x, 19) ^ (x >> 10); }
// The casts come before the shifts because a byte promotes to int, where a high byte shifted by 24
// would not fit.
inline uint32_t load_be(const uint8_t* p) { return (uint32_t)p[0] << 24 | (uint32_t)p[1] << 16 | (uint32_t)p[2] << 8 | p[3]; }

void blocks_portable(uint32_t h[8], const uint8_t* p, size_t n) {
    for (; n; n--, p += 64) {
        uint32_t w[64];
        for (int t = 0; t < 16; t++) w[t] = load_be(p + 4 * t);
        for (int t = 16; t < 64; t++) w[t] = ssig1(w[t - 2]) + w[t - 7] + ssig0(w[t - 15]) + w[t - 16];
        uint32_t a = h[0], b = h[1], c = h[2], d = h[3], e = h[4], f = h[5], g = h[6], hh = h[7];
        for (int t = 0; t < 64; t++) {
            uint32_t t1 = hh + bsig1(e) + ((e & f) ^ (~e & g)) + K[t] + w[t];
            uint32_t t2 = bsig0(a) + ((a & b) ^ (a & c) ^ (b & c));
            // The order matters: every variable takes its neighbour's old value before that
            // neighbour is overwritten, and e needs d before d becomes c.
            hh = g, g = f, f = e, e = d + t1, d = c, c = b, b = a, a = t1 + t2;
        }
        h[0] += a, h[1] += b, h[2] += c, h[3] += d, h[4] += e, h[5] += f, h[6] += g, h[7] += hh;
    }
}

// The three SHA instructions, as the processor has them.
struct NativeOps {
    // The target attribute lets this compile without enabling the instructions for the whole file,
    // so callers must have tested the processor first.
    __attribute__((target("sha,sse4.1"))) static __m128i rnds2(__m128i cdgh, __m128i abef, __m128i wk) {
        return _mm_sha256rnds2_epu32(cdgh, abef, wk);
    }
    __attribute__((target("sha,sse4.1"))) static __m128i msg1(__m128i a, __m128i b) { return _mm_sha256msg1_epu32(a, b); }
    __attribute__((target("sha,sse4.1"))) static __m128i msg2(__m128i a, __m128i b) { return _mm_sha256msg2_epu32(a, b); }
};

// The same three instructions computed in C, lane for lane.
struct ModelOps {
    static void get(__m128i v, uint32_t o[4]) { _mm_storeu_si128((__m128i*)o, v); }
    static __m128i put(const uint32_t o[4]) { return _mm_loadu_si128((const __m128i*)o); }
    static __m128i rnds2(__m128i cdgh, __m128i abef, __m128i wk) {
        uint32_t x[4], y[4], k[4];
        get(cdgh, x), get(abef, y), get(wk, k);
        // The names run from the high lane down: lane 3 of cdgh is c and lane 0 is h.
        uint32_t a = y[3], b = y[2], e = y[1], f = y[0], c = x[3], d = x[2], g = x[1], h = x[0];
        for (int i = 0; i < 2; i++) {
            uint32_t t1 = h + bsig1(e) + ((e & f) ^ (~e & g)) + k[i];
            uint32_t t2 = bsig0(a) + ((a & b) ^ (a & c) ^ (b & c));
            h = g, g = f, f = e, e = d + t1, d = c, c = b, b = a, a = t1 + t2;
        }
        // Just the new a, b, e and f are returned. After two rounds the old a, b, e and f have
        // become c, d, g and h, so the caller's old abef register already is the new cdgh.
        const uint32_t r[4] = {f, e, b, a};
        return put(r);
    }
    static __m128i msg1(__m128i a, __m128i b) {
        uint32_t x[4], y[4];
        get(a, x), get(b, y);
        const uint32_t r[4] = {x[0] + ssig0(x[1]), x[1] + ssig0(x[2]), x[2] + ssig0(x[3]), x[3] + ssig0(y[0])};
        return put(r);
    }
    static __m128i msg2(__m128i a, __m128i b) {
        uint32_t x[4], y[4];
        get(a, x), get(b, y);
        // Words 16 and 17 come first because words 18 and 19 are built from them.
        uint32_t w16 = x[0] + ssig1(y[2]), w17 = x[1] + ssig1(y[3]);
        const uint32_t r[4] = {w16, w17, x[2] + ssig1(w16), x[3] + ssig1(w17)};
        return put(r);
    }
};

// Four rounds per message group g; m[g % 4] holds the group's words and the groups ahead are
// scheduled in the registers that fall free.
template <class Ops>
__attribute__((target("sha,sse4.1"))) void blocks_ext(uint32_t h[8], const uint8_t* p, size_t n) {
    // Reverses the bytes inside each 32-bit lane, turning the big-endian message words into native
    // ones.
    const __m128i swap = _mm_set_epi64x(0x0c0d0e0f08090a0bull, 0x0405060700010203ull);
    __m128i t = _mm_shuffle_epi32(_mm_loadu_si128((const __m128i*)&h[0]), 0xB1);   // CDAB
    __m128i s1 = _mm_shuffle_epi32(_mm_loadu_si128((const __m128i*)&h[4]), 0x1B);  // EFGH
    __m128i s0 = _mm_alignr_epi8(t, s1, 8);                                         // ABEF
    // Must follow the ABEF step, which still needs EFGH in s1.
    s1 = _mm_blend_epi16(s1, t, 0xF0);                                              // CDGH
    for (; n; n--, p += 64) {
        const __m128i save0 = s0, save1 = s1;
        __m128i m[4];
        // Unrolled whole, so that m[] lives in registers and every branch below is decided when
        // compiled.
#pragma GCC unroll 16
        for (int g = 0; g < 16; g++) {
            if (g < 4) m[g] = _mm_shuffle_epi8(_mm_loadu_si128((const __m128i*)(p + 16 * g)), swap);
            __m128i wk = _mm_add_epi32(m[g % 4], _mm_loadu_si128((const __m128i*)&K[4 * g]));
            // Two rounds turn s1 into the new ABEF while s0 stands as CDGH. The second call below
            // swaps the roles back, so the names hold again at the end of the group.
            s1 = Ops::rnds2(s1, s0, wk);
            if (g >= 3 && g <= 14) {
                __m128i& next = m[(g + 1) % 4];
                // Completes the next group's words. At g = 3, next holds words 0 to 3 already
                // passed through msg1, the alignr supplies words 9 to 12, and msg2 yields words 16
                // to 19.
                next = Ops::msg2(_mm_add_epi32(next, _mm_alignr_epi8(m[g % 4], m[(g + 3) % 4], 4)), m[g % 4]);
            }
            // The shuffle brings the upper two round inputs down to the lanes that rnds2 reads.
            s0 = Ops::rnds2(s0, s1, _mm_shuffle_epi32(wk, 0x0E));
            // Has to come after the msg2 step, which still reads this register's plain words. It
            // ends at g = 12, where group 11 is prepared to become group 15, the last.
            if (g >= 1 && g <= 12) m[(g + 3) % 4] = Ops::msg1(m[(g + 3) % 4], m[g % 4]);
        }
        s0 = _mm_add_epi32(s0, save0);
        s1 = _mm_add_epi32(s1, save1);
    }
    t = _mm_shuffle_epi32(s0, 0x1B);                       // FEBA
    s1 = _mm_shuffle_epi32(s1, 0xB1);                      // DCHG
    _mm_storeu_si128((__m128i*)&h[0], _mm_blend_epi16(t, s1, 0xF0));   // DCBA
    _mm_storeu_si128((__m128i*)&h[4], _mm_alignr_epi8(s1, t, 8));      // HGFE
}

// -1 until decided, then 0 for portable or 1 for the SHA extensions.
int g_variant = -1;

int ext_available() {
    unsigned a, b, c, d;
    if (!__get_cpuid(1, &a, &b, &c, &d) || !(c & bit_SSE4_1)) return 0;
    if (!__get_cpuid_count(7, 0, &a, &b, &c, &d)) return 0;
    return (b & bit_SHA) != 0;
}

// Written once, with the same value by whichever thread decides first.
int variant() {
    int v = __atomic_load_n(&g_variant, __ATOMIC_RELAXED);
    if (v < 0) {
        v = ext_available();
        __atomic_store_n(&g_variant, v, __ATOMIC_RELAXED);
    }
    return v;
}

void compress(uint32_t h[8], const uint8_t* p, size_t n) {
    if (variant())
        blocks_ext<NativeOps>(h, p, n);
    else
        blocks_portable(h, p, n);
}

}  // namespace

void sha256_init(Sha256* s) {
    memcpy(s->h, H0, sizeof H0);
    s->bytes = 0;
    s->used = 0;
}

void sha256_update(Sha256* s, const void* data, size_t n) {
    if (n == 0) return;   // data may be null then
    const uint8_t* p = (const uint8_t*)data;
    s->bytes += n;
    if (s->used) {
        // With 60 bytes pending and 100 arriving, 4 complete the block, 64 are compressed straight
        // from the input and 32 stay in buf.
        size_t take = 64 - s->used < n ? 64 - s->used : n;
        memcpy(s->buf + s->used, p, take);
        s->used += (uint32_t)take;
        p += take;
        n -= take;
        // Returning here keeps the copy at the end from overwriting the pending bytes.
        if (s->used < 64) return;
        compress(s->h, s->buf, 1);
        s->used = 0;
    }
    if (n >= 64) {
        compress(s->h, p, n / 64);
        p += n & ~(size_t)63;
        n &= 63;
    }
    memcpy(s->buf, p, n);
    s->used = (uint32_t)n;
}

void sha256_final(Sha256* s, uint8_t out[32]) {
    // Taken before the padding goes through sha256_update, which adds to the byte count.
    uint64_t bits = s->bytes * 8;
    uint8_t pad[72] = {0x80};
    // Leaves room for the 8 length bytes at the end of a block. With 55 bytes used, npad is 1 and
    // one block suffices; with 56 it is 64, the maximum, which fills pad's 72 bytes and runs into
    // a second block.
    size_t npad = (s->used < 56 ? 56 : 120) - s->used;
    for (int i = 0; i < 8; i++) pad[npad + i] = (uint8_t)(bits >> (56 - 8 * i));
    uint64_t keep = s->bytes;
    sha256_update(s, pad, npad + 8);
    s->bytes = keep;
    for (int i = 0; i < 8; i++) {
        out[4 * i] = (uint8_t)(s->h[i] >> 24);
        out[4 * i + 1] = (uint8_t)(s->h[i] >> 16);
        out[4 * i + 2] = (uint8_t)(s->h[i] >> 8);
        out[4 * i + 3] = (uint8_t)s->h[i];
    }
}

void sha256(const void* data, size_t n, uint8_t out[32]) {
    Sha256 s;
    sha256_init(&s);
    // Whole blocks skip the context's buffer. For 150 bytes, two blocks go directly, bytes is set
    // to 128 and the update adds the last 22, so the length in the padding is right.
    if (n >= 64) compress(s.h, (const uint8_t*)data, n / 64);
    size_t whole = n & ~(size_t)63;
    s.bytes = whole;
    sha256_update(&s, (const uint8_t*)data + whole, n - whole);
    sha256_final(&s, out);
}

void rt_sha256(const void* data, size_t n, uint8_t out[32]) { sha256(data, n, out); }

void sha256_hex(const uint8_t digest[32], char out[65]) {
    static const char hex[] = "0123456789abcdef";
    for (int i = 0; i < 32; i++) {
        out[2 * i] = hex[digest[i] >> 4];
        out[2 * i + 1] = hex[digest[i] & 15];
    }
    out[64] = 0;
}

int sha256_variant() { return variant(); }

int sha256_ext_available() { return ext_available(); }

int sha256_use(int variant) {
    // A request for the extensions falls back to 0 when the processor lacks them.
    __atomic_store_n(&g_variant, variant && ext_available() ? 1 : 0, __ATOMIC_RELAXED);
    return g_variant;
}

void sha256_ext_model(uint32_t h[8], const void* blocks, size_t nblocks) {
    // Just the SHA steps are in C; the byte shuffles and blends around them still need SSE4.1.
    blocks_ext<ModelOps>(h, (const uint8_t*)blocks, nblocks);
}
