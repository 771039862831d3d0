// ASTC 2D LDR block decoding with 8-bit output: the 16-bit interpolation of the endpoints (e * 257,
// or (e << 8) | 0x80 for sRGB) keeps its high byte. HDR endpoint modes decode to the error colour.
#include "runtime/vk/tex_astc.h"

#include <cstring>

namespace {

// Turns 16-byte blocks into RGBA8 texels. A block is read from both ends: mode, partition and
// endpoint data upwards from bit 0, weights downwards from bit 127, so the weights are decoded
// from a bit-reversed copy with the same integer unpacker. Unpacked values pass through lookup
// tables that are built once and then only read, which lets several threads decode at the same
// time. Each texel then blends its partition's two endpoints by a weight interpolated from the
// grid. The image decoder repeats this per block and crops at the right and bottom edges.
struct Bits128 {
    uint64_t lo, hi;
};

// Filled by decode_mode and meaningful only when that returns true. The grid is 2 to 12 weights
// each way and quant is 0 to 11.
struct BlockMode {
    int wx, wy;    // weight grid
    int dual;      // two weight planes
    int quant;     // weight quantisation level
    int wbits;     // bits of weight data
};

// Seeds of the partition hash for one partition index and count.
struct PartSel {
    // Squared hash nibbles shifted right by 4 to 6, so each is at most 225 >> 4 = 14.
    int s[8];
    // Kept unmasked; part_of reduces the sums to six bits.
    uint32_t r[4];
    int count;
};

// Quantisation levels 0 (2 values) to 20 (256 values): {bits per value, 0 plain / 1 trit / 2 quint}.
constexpr uint8_t kQuant[21][2] = {{1, 0}, {0, 1}, {2, 0}, {0, 2}, {1, 1}, {3, 0}, {1, 2},
                                   {2, 1}, {4, 0}, {2, 2}, {3, 1}, {5, 0}, {3, 2}, {4, 1},
                                   {6, 0}, {4, 2}, {5, 1}, {7, 0}, {5, 2}, {6, 1}, {8, 0}};
// Level 4, one bit plus a trit, is the coarsest level accepted for colour values.
constexpr int QUANT_6 = 4;

// Five trits share 8 bits (243 of 256 codes) and three quints share 7 (125 of 128). A partial last
// group is charged by rounding up: 18 values at level 4 take 18 + 148 / 5 = 47 bits.
int ise_bits(int count, int q) {
    int n = kQuant[q][0];
    switch (kQuant[q][1]) {
    case 1: return n * count + (8 * count + 4) / 5;
    case 2: return n * count + (7 * count + 2) / 3;
    default: return n * count;
    }
}

// Up to 32 bits from bit position pos; bits at or past end read as 0.
uint32_t read_bits(const Bits128& b, int pos, int n, int end) {
    uint32_t v = 0;
    for (int i = 0; i < n; i++) {
        int p = pos + i;
        if (p >= end) break;
        // The two halves are handled apart because shifting a 64-bit value by 64 or more is
        // undefined.
        uint64_t w = p < 64 ? b.lo >> p : b.hi >> (p - 64);
        v |= (uint32_t)(w & 1) << i;
    }
    return v;
}

uint32_t field(const Bits128& b, int pos, int n) { return read_bits(b, pos, n, 128); }

// Digit expansions for every packed byte, and unquantised values indexed by level and packed
// value. 32 and 256 are the value counts of the finest weight and colour levels.
struct Tables {
    uint8_t trits[256][5];
    uint8_t quints[128][3];
    uint8_t wunq[12][32];
    uint8_t cunq[21][256];
};

uint32_t bit(uint32_t v, int i) { return (v >> i) & 1; }

// Expands each 8-bit code into five digits of 0 to 2. Some bit patterns are escapes meaning that
// two digits are 2: T = 28 has bits 2 to 4 set, so t3 = t4 = 2 and the rest come from C = 0,
// giving {0, 0, 0, 2, 2}.
void make_trits(Tables* t) {
    for (uint32_t T = 0; T < 256; T++) {
        uint32_t C, t4, t3, t2, t1, t0;
        if (((T >> 2) & 7) == 7) {
            C = (((T >> 5) & 7) << 2) | (T & 3);
            t4 = t3 = 2;
        } else {
            C = T & 31;
            if (((T >> 5) & 3) == 3) {
                t4 = 2;
                t3 = bit(T, 7);
            } else {
                t4 = bit(T, 7);
                t3 = (T >> 5) & 3;
            }
        }
        if ((C & 3) == 3) {
            t2 = 2;
            t1 = bit(C, 4);
            // Masking the low bit with the inverted high bit turns the pattern 11 into 2, so the
            // digit cannot become 3.
            t0 = (bit(C, 3) << 1) | (bit(C, 2) & ~bit(C, 3) & 1);
        } else if (((C >> 2) & 3) == 3) {
            t2 = t1 = 2;
            // C & 3 is at most 2 here, since 3 was taken by the branch above.
            t0 = C & 3;
        } else {
            t2 = bit(C, 4);
            t1 = (C >> 2) & 3;
            t0 = (bit(C, 1) << 1) | (bit(C, 0) & ~bit(C, 1) & 1);
        }
        const uint32_t v[5] = {t0, t1, t2, t3, t4};
        for (int i = 0; i < 5; i++) t->trits[T][i] = (uint8_t)v[i];
    }
}

// The same idea for 7-bit codes and three digits of 0 to 4. Q = 6 has bits 1 and 2 set and bits 5
// and 6 clear, which makes q0 = q1 = 4 and q2 = 0.
void make_quints(Tables* t) {
    for (uint32_t Q = 0; Q < 128; Q++) {
        uint32_t q0, q1, q2;
        if (((Q >> 1) & 3) == 3 && ((Q >> 5) & 3) == 0) {
            q2 = (bit(Q, 0) << 2) | ((bit(Q, 4) & ~bit(Q, 0) & 1) << 1) | (bit(Q, 3) & ~bit(Q, 0) & 1);
            q1 = q0 = 4;
        } else {
            uint32_t C;
            if (((Q >> 1) & 3) == 3) {
                q2 = 4;
                // Bits 5 and 6 are not both clear here, so their inverse is at most 2 and C & 7 at
                // most 5. The test below takes 5 as an escape, which leaves q0 within 0 to 4.
                C = (((Q >> 3) & 3) << 3) | ((~(Q >> 5) & 3) << 1) | bit(Q, 0);
            } else {
                q2 = (Q >> 5) & 3;
                C = Q & 31;
            }
            if ((C & 7) == 5) {
                q1 = 4;
                q0 = (C >> 3) & 3;
            } else {
                q1 = (C >> 3) & 3;
                q0 = C & 7;
            }
        }
        t->quints[Q][0] = (uint8_t)q0;
        t->quints[Q][1] = (uint8_t)q1;
        t->quints[Q][2] = (uint8_t)q2;
    }
}

// Replicates the n low bits of v to fill `to` bits.
uint32_t replicate(uint32_t v, int n, int to) {
    uint32_t r = 0;
    int have = 0;
    while (have < to) {
        r = (r << n) | v;
        have += n;
    }
    // Whole copies may overshoot, so the surplus low bits are dropped. v = 5 with n = 3 and to = 8
    // builds 101101101 and returns 10110110, which is 182.
    return r >> (have - to);
}

// Maps a packed weight to 0 to 64. For levels with a digit, the lowest bit mirrors the scale: at
// level 4, v = 4 gives T = 100 and 25, while v = 5 flips T to 27 and gives 32 + 6 + 1 = 39, which
// is 64 - 25.
uint32_t weight_unquant(int q, uint32_t v) {
    const int n = kQuant[q][0], kind = kQuant[q][1];
    uint32_t w;
    if (kind == 0) {
        w = replicate(v, n, 6);
    } else if (n == 0) {
        // Pure digits land on 0 to 64 directly and must skip the final adjustment, which would
        // turn 64 into 65.
        return kind == 1 ? v * 32 : v * 16;
    } else {
        uint32_t D = v >> n, m = v & ((1u << n) - 1), a = (m & 1) ? 0x7f : 0, b = bit(m, 1), c = bit(m, 2);
        uint32_t B = 0, C;
        if (kind == 1) {
            C = n == 1 ? 50 : n == 2 ? 23 : 11;
            if (n == 2) B = (b << 6) | (b << 2) | b;
            if (n == 3) B = (c << 6) | (b << 5) | (c << 1) | b;
        } else {
            C = n == 1 ? 28 : 13;
            if (n == 2) B = (b << 6) | (b << 1);
        }
        uint32_t T = D * C + B;
        T ^= a;
        w = (a & 0x20) | (T >> 2);
    }
    // The steps above yield 0 to 63. Skipping 33 stretches the top to 64, so that a full weight
    // selects the second endpoint exactly.
    return w > 32 ? w + 1 : w;
}

// Maps a packed colour value to 0 to 255, using the same mirroring on nine bits. At level 4, v = 2
// gives T = 204 and 51; v = 3 flips T to 307 and gives 128 + 76 = 204, which is 255 - 51.
uint32_t color_unquant(int q, uint32_t v) {
    const int n = kQuant[q][0], kind = kQuant[q][1];
    if (kind == 0) return replicate(v, n, 8);
    // The digit sits above the n plain bits, as ise_decode packs it.
    uint32_t D = v >> n, m = v & ((1u << n) - 1), a = (m & 1) ? 0x1ff : 0;
    uint32_t b = bit(m, 1), c = bit(m, 2), d = bit(m, 3), e = bit(m, 4), f = bit(m, 5);
    uint32_t B = 0, C = 0;
    if (kind == 1) {
        switch (n) {
        case 1: C = 204; break;
        case 2: C = 93, B = (b << 8) | (b << 4) | (b << 2) | (b << 1); break;
        case 3: C = 44, B = (c << 8) | (b << 7) | (c << 3) | (b << 2) | (c << 1) | b; break;
        case 4: C = 22, B = (d << 8) | (c << 7) | (b << 6) | (d << 2) | (c << 1) | b; break;
        case 5: C = 11, B = (e << 8) | (d << 7) | (c << 6) | (b << 5) | (e << 1) | d; break;
        case 6: C = 5, B = (f << 8) | (e << 7) | (d << 6) | (c << 5) | (b << 4) | f; break;
        }
    } else {
        switch (n) {
        case 1: C = 113; break;
        case 2: C = 54, B = (b << 8) | (b << 3) | (b << 2); break;
        case 3: C = 26, B = (c << 8) | (b << 7) | (c << 2) | (b << 1) | c; break;
        case 4: C = 13, B = (d << 8) | (c << 7) | (b << 6) | (d << 1) | c; break;
        case 5: C = 6, B = (e << 8) | (d << 7) | (c << 6) | (b << 5) | e; break;
        }
    }
    uint32_t T = D * C + B;
    T ^= a;
    return (a & 0x80) | (T >> 2);
}

// The multiplier comes from a table rather than a conditional: GCC 12's shift check, given a
// conditional left operand, reads copies of q that only one branch initialises.
int quant_values(int q) {
    static constexpr int kBase[3] = {1, 3, 5};
    // Level 4 has a trit and one bit, so 3 << 1 = 6 values.
    return kBase[kQuant[q][1]] << kQuant[q][0];
}

// The language guarantees that a function-local static is initialised once even if several threads
// arrive together, so callers need no lock.
const Tables& tables() {
    static const Tables t = [] {
        Tables x = {};
        make_trits(&x);
        make_quints(&x);
        for (int q = 0; q < 12; q++)
            for (int v = 0; v < quant_values(q); v++) x.wunq[q][v] = (uint8_t)weight_unquant(q, (uint32_t)v);
        // Colour rows below QUANT_6 stay zero; astc_decode_block rejects a block before it would
        // index them.
        for (int q = QUANT_6; q < 21; q++)
            for (int v = 0; v < quant_values(q); v++) x.cunq[q][v] = (uint8_t)color_unquant(q, (uint32_t)v);
        return x;
    }();
    return t;
}

// Unpacks count integers of quantisation level q from bit pos; the sequence ends at pos + its size.
void ise_decode(const Bits128& b, int pos, int count, int q, uint8_t* out) {
    const Tables& t = tables();
    // The last group may be cut short. Its absent bits lie past end and read as 0, which keeps
    // data of the neighbouring fields out of the digit code.
    const int n = kQuant[q][0], kind = kQuant[q][1], end = pos + ise_bits(count, q);
    const uint32_t mask = (1u << n) - 1;
    if (kind == 0) {
        for (int i = 0; i < count; i++) out[i] = (uint8_t)read_bits(b, pos + i * n, n, end);
        return;
    }
    int p = pos;
    if (kind == 1) {
        static constexpr int kT[5] = {2, 2, 1, 2, 1};   // trit-block bits after each value
        for (int i = 0; i < count; i += 5) {
            uint32_t m[5], T = 0;
            for (int j = 0, tb = 0; j < 5; j++) {
                m[j] = read_bits(b, p, n, end) & mask;
                p += n;
                // The digit code is scattered between the plain bits: pieces of 2, 2, 1, 2 and 1
                // bits are joined, low bits first, into the 8-bit table index.
                T |= read_bits(b, p, kT[j], end) << tb;
                p += kT[j];
                tb += kT[j];
            }
            // A group is read in full, but digits past count are not stored, so out needs just
            // count bytes.
            for (int j = 0; j < 5 && i + j < count; j++) out[i + j] = (uint8_t)((t.trits[T][j] << n) | m[j]);
        }
    } else {
        // Quint-code bits after each value, 7 in total.
        static constexpr int kQ[3] = {3, 2, 2};
        for (int i = 0; i < count; i += 3) {
            uint32_t m[3], Q = 0;
            for (int j = 0, qb = 0; j < 3; j++) {
                m[j] = read_bits(b, p, n, end) & mask;
                p += n;
                Q |= read_bits(b, p, kQ[j], end) << qb;
                p += kQ[j];
                qb += kQ[j];
            }
            for (int j = 0; j < 3 && i + j < count; j++) out[i + j] = (uint8_t)((t.quints[Q][j] << n) | m[j]);
        }
    }
}

// Returns false for reserved patterns and for grids beyond the limits tested at the end. Mode 0x53
// has r = 7, a = 2 and b = 0: a 4 x 4 grid at level 5, which is 16 weights of 3 bits or 48 bits.
bool decode_mode(uint32_t mode, BlockMode* bm) {
    int r = (mode >> 4) & 1, h = (mode >> 9) & 1, d = (mode >> 10) & 1, a = (mode >> 5) & 3, x, y;
    if (mode & 3) {
        r |= (mode & 3) << 1;
        int b = (mode >> 7) & 3;
        switch ((mode >> 2) & 3) {
        case 0: x = b + 4, y = a + 2; break;
        case 1: x = b + 8, y = a + 2; break;
        case 2: x = a + 2, y = b + 8; break;
        default:
            // Bit 8 selects which of the two shapes applies, so only bit 7 is left as a size.
            b &= 1;
            if (mode & 0x100)
                x = b + 2, y = a + 2;
            else
                x = a + 2, y = b + 6;
        }
    } else {
        r |= ((mode >> 2) & 3) << 1;
        // Leaves bm unwritten, so a caller must test the result before reading it.
        if (((mode >> 2) & 3) == 0) return false;
        int b = (mode >> 9) & 3;
        switch ((mode >> 7) & 3) {
        case 0: x = 12, y = a + 2; break;
        case 1: x = a + 2, y = 12; break;
        // This shape uses bits 9 and 10 as its height, so they must not also count as the
        // precision and dual-plane flags.
        case 2: x = a + 6, y = b + 6, d = 0, h = 0; break;
        default:
            if (a == 0)
                x = 6, y = 10;
            else if (a == 1)
                x = 10, y = 6;
            else
                return false;
        }
    }
    bm->wx = x;
    bm->wy = y;
    bm->dual = d;
    // r is at least 2 on both paths, which makes the level 0 to 5, or 6 to 11 with h set.
    bm->quant = r - 2 + 6 * h;
    const int count = x * y * (d + 1);
    bm->wbits = ise_bits(count, bm->quant);
    // The limit of 64 weights is also what bounds the weight arrays in astc_decode_block.
    return count <= 64 && bm->wbits >= 24 && bm->wbits <= 96;
}

// Mixes the seed with unsigned arithmetic that relies on wrapping. It has to match the encoder bit
// for bit, or texels would fall into other partitions.
uint32_t hash52(uint32_t p) {
    p ^= p >> 15;
    p *= 0xEEDE0891u;
    p ^= p >> 5;
    p += p << 16;
    p ^= p >> 7;
    p ^= p >> 3;
    p ^= p << 6;
    p ^= p >> 17;
    return p;
}

void part_init(PartSel* ps, int index, int count) {
    // The index has ten bits, so adding 1024 per extra partition keeps the seeds of different
    // counts apart. Index 5 with three partitions gives 2053.
    const int seed = index + (count - 1) * 1024;
    const uint32_t r = hash52((uint32_t)seed);
    int s[8];
    for (int i = 0; i < 8; i++) {
        int v = (int)((r >> (4 * i)) & 15);
        s[i] = v * v;
    }
    // The seed's low two bits and the count decide how strongly the x factors (even entries) and y
    // factors (odd entries) are reduced. Seed 2053 with count 3 gives shifts of 5 and 6.
    int sh1, sh2;
    if (seed & 1) {
        sh1 = (seed & 2) ? 4 : 5;
        sh2 = count == 3 ? 6 : 5;
    } else {
        sh1 = count == 3 ? 6 : 5;
        sh2 = (seed & 2) ? 4 : 5;
    }
    for (int i = 0; i < 8; i++) ps->s[i] = s[i] >> ((i & 1) ? sh2 : sh1);
    ps->r[0] = r >> 14;
    ps->r[1] = r >> 10;
    ps->r[2] = r >> 6;
    ps->r[3] = r >> 2;
    ps->count = count;
}

// Evaluates one linear function of x and y per partition, modulo 64. The largest wins and ties go
// to the lowest index.
int part_of(const PartSel& ps, int x, int y) {
    int a = (int)((ps.s[0] * x + ps.s[1] * y + ps.r[0]) & 0x3f);
    int b = (int)((ps.s[2] * x + ps.s[3] * y + ps.r[1]) & 0x3f);
    int c = (int)((ps.s[4] * x + ps.s[5] * y + ps.r[2]) & 0x3f);
    int d = (int)((ps.s[6] * x + ps.s[7] * y + ps.r[3]) & 0x3f);
    // Unused partitions score 0 and lose ties to earlier ones, so the result stays below count.
    if (ps.count < 4) d = 0;
    if (ps.count < 3) c = 0;
    if (a >= b && a >= c && a >= d) return 0;
    if (b >= c && b >= d) return 1;
    if (c >= d) return 2;
    return 3;
}

int clamp8(int v) { return v < 0 ? 0 : v > 255 ? 255 : v; }

// Moves the offset's top bit into the base, then makes the offset a signed value from -32 to 31.
// The base must be updated first, while that bit is still there. a = 192 and b = 100 become a =
// -32 and b = 178.
void transfer(int* a, int* b) {   // bit_transfer_signed(a, b): a the offset, b the base
    *b = (*b >> 1) | (*a & 0x80);
    *a = (*a >> 1) & 0x3f;
    if (*a & 0x20) *a -= 0x40;
}

void set4(int* e, int r, int g, int b, int a) {
    e[0] = r, e[1] = g, e[2] = b, e[3] = a;
}

// Averages red and green with blue and leaves blue and alpha as they are. Inputs may be out of
// range in the offset modes, which clamp afterwards.
void blue_contract(int* e, int r, int g, int b, int a) { set4(e, (r + b) >> 1, (g + b) >> 1, b, a); }

// Endpoints of one partition; false for the HDR modes.
bool endpoints(int cem, const uint8_t* v8, int* e0, int* e1) {
    // Widened to int because transfer produces negative offsets.
    int v[8];
    for (int i = 0; i < 8; i++) v[i] = v8[i];
    switch (cem) {
    case 0:
        set4(e0, v[0], v[0], v[0], 255);
        set4(e1, v[1], v[1], v[1], 255);
        return true;
    case 1: {
        // The base takes its top two bits from v[1], whose low six bits are the distance to the
        // second endpoint. v = {200, 74} gives 50 | 64 = 114 and 114 + 10 = 124.
        int l0 = (v[0] >> 2) | (v[1] & 0xc0), l1 = l0 + (v[1] & 0x3f);
        if (l1 > 255) l1 = 255;
        set4(e0, l0, l0, l0, 255);
        set4(e1, l1, l1, l1, 255);
        return true;
    }
    case 4:
        set4(e0, v[0], v[0], v[0], v[2]);
        set4(e1, v[1], v[1], v[1], v[3]);
        return true;
    case 5:
        transfer(&v[1], &v[0]);
        transfer(&v[3], &v[2]);
        set4(e0, v[0], v[0], v[0], v[2]);
        set4(e1, v[0] + v[1], v[0] + v[1], v[0] + v[1], v[2] + v[3]);
        // Modes that add offsets leave the switch by break to reach the clamp; the others return
        // directly, being in range already.
        break;
    case 6:
        // The first endpoint is the second scaled by v[3] / 256: 200 with a scale of 128 becomes
        // 100.
        set4(e0, (v[0] * v[3]) >> 8, (v[1] * v[3]) >> 8, (v[2] * v[3]) >> 8, 255);
        set4(e1, v[0], v[1], v[2], 255);
        return true;
    case 8:
    case 12: {
        int a0 = cem == 12 ? v[6] : 255, a1 = cem == 12 ? v[7] : 255;
        // The order of the two sums carries one bit of information. If the second colour is
        // darker, the endpoints are swapped, alpha included, and blue contraction is applied.
        if (v[1] + v[3] + v[5] >= v[0] + v[2] + v[4]) {
            set4(e0, v[0], v[2], v[4], a0);
            set4(e1, v[1], v[3], v[5], a1);
        } else {
            blue_contract(e0, v[1], v[3], v[5], a1);
            blue_contract(e1, v[0], v[2], v[4], a0);
        }
        return true;
    }
    case 9:
    case 13: {
        transfer(&v[1], &v[0]);
        transfer(&v[3], &v[2]);
        transfer(&v[5], &v[4]);
        if (cem == 13)
            transfer(&v[7], &v[6]);
        else
            v[6] = 255, v[7] = 0;
        // With offsets, the sign of their sum plays the role of the comparison above.
        if (v[1] + v[3] + v[5] >= 0) {
            set4(e0, v[0], v[2], v[4], v[6]);
            set4(e1, v[0] + v[1], v[2] + v[3], v[4] + v[5], v[6] + v[7]);
        } else {
            blue_contract(e0, v[0] + v[1], v[2] + v[3], v[4] + v[5], v[6] + v[7]);
            blue_contract(e1, v[0], v[2], v[4], v[6]);
        }
        break;
    }
    case 10:
        set4(e0, (v[0] * v[3]) >> 8, (v[1] * v[3]) >> 8, (v[2] * v[3]) >> 8, v[4]);
        set4(e1, v[0], v[1], v[2], v[5]);
        return true;
    // Modes 2, 3, 7, 11, 14 and 15 end here with e0 and e1 unwritten; the caller must fill them.
    default:
        return false;
    }
    for (int i = 0; i < 4; i++) e0[i] = clamp8(e0[i]), e1[i] = clamp8(e1[i]);
    return true;
}

void fill(uint8_t* out, int n, uint32_t rgba) {
    for (int i = 0; i < n; i++) memcpy(out + 4 * i, &rgba, 4);
}

constexpr uint32_t kMagenta = 0xffff00ffu;   // bytes 255, 0, 255, 255

int error_block(uint8_t* out, int bw, int bh) {
    fill(out, bw * bh, kMagenta);
    return 0;
}

// Handles a block that holds one constant colour instead of weights and endpoints.
int void_extent(const Bits128& b, uint8_t* out, int bw, int bh) {
    if (field(b, 9, 1) || field(b, 10, 2) != 3) return error_block(out, bw, bh);
    uint32_t s0 = field(b, 12, 13), s1 = field(b, 25, 13), t0 = field(b, 38, 13), t1 = field(b, 51, 13);
    // Coordinates of all ones mean that no extent is given, which is valid. Otherwise each lower
    // bound must be strictly below its upper bound.
    bool all = s0 == 0x1fff && s1 == 0x1fff && t0 == 0x1fff && t1 == 0x1fff;
    if (!all && (s0 >= s1 || t0 >= t1)) return error_block(out, bw, bh);
    uint32_t rgba = 0;
    // Channels are 16 bits each in the upper half of the block, and the high byte of each is kept:
    // 0x80ff becomes 0x80.
    for (int c = 0; c < 4; c++) rgba |= ((uint32_t)(b.hi >> (16 * c + 8)) & 0xff) << (8 * c);
    fill(out, bw * bh, rgba);
    return 1;
}

// Moves bit i to bit 127 - i: bits are mirrored within bytes, bytes within each half, and then the
// halves change places.
Bits128 reversed(const Bits128& b) {
    auto rev = [](uint64_t v) {
        v = ((v >> 1) & 0x5555555555555555ull) | ((v & 0x5555555555555555ull) << 1);
        v = ((v >> 2) & 0x3333333333333333ull) | ((v & 0x3333333333333333ull) << 2);
        v = ((v >> 4) & 0x0f0f0f0f0f0f0f0full) | ((v & 0x0f0f0f0f0f0f0f0full) << 4);
        return __builtin_bswap64(v);
    };
    return {rev(b.hi), rev(b.lo)};
}

}  // namespace

int astc_decode_block(const uint8_t* block, int bw, int bh, int srgb, uint8_t* out) {
    // Besides limiting the table and buffer sizes, this keeps bw - 1 and bh - 1 from being zero in
    // the divisions below.
    if (bw < 4 || bw > 12 || bh < 4 || bh > 12) return 0;
    const Tables& t = tables();
    Bits128 b;
    memcpy(&b.lo, block, 8);
    memcpy(&b.hi, block + 8, 8);
    const uint32_t mode = field(b, 0, 11);
    // Must come before decode_mode, which rejects this pattern as reserved.
    if ((mode & 0x1ff) == 0x1fc) return void_extent(b, out, bw, bh);
    BlockMode bm;
    if (!decode_mode(mode, &bm) || bm.wx > bw || bm.wy > bh) return error_block(out, bw, bh);
    const int parts = (int)field(b, 11, 2) + 1;
    if (bm.dual && parts == 4) return error_block(out, bw, bh);

    // Colour data fills the bits from cstart up to below. below starts at the lowest weight bit
    // and moves down as further fields are taken from under the weights.
    int below = 128 - bm.wbits, cstart, cem[4];
    if (parts == 1) {
        cem[0] = (int)field(b, 13, 4);
        cstart = 17;
    } else {
        // 11 mode bits, 2 for the partition count, 10 for the partition index and 6 for endpoint
        // modes.
        cstart = 29;
        uint32_t f = field(b, 23, 6);
        // A zero selector means that the partitions share the one mode in the other four bits.
        if ((f & 3) == 0) {
            for (int i = 0; i < parts; i++) cem[i] = (int)(f >> 2);
        } else {
            // The full field is 2 + 3 * parts bits and six are already read, so 2, 5 or 8 more lie
            // directly below the weights.
            const int extra = 3 * parts - 4;
            below -= extra;
            f |= field(b, below, extra) << 6;
            // Each partition adds one class bit to the common base, followed by two low mode bits
            // each. With two partitions, f = 6 has base 1 and class bits 1 and 0, giving modes 8
            // and 4.
            const int base = (int)(f & 3) - 1;
            for (int i = 0; i < parts; i++)
                cem[i] = ((base + (int)((f >> (2 + i)) & 1)) << 2) | (int)((f >> (2 + parts + 2 * i)) & 3);
        }
    }
    // Matches no channel, so a single-plane block never reads the second weight.
    int ccs = -1;
    if (bm.dual) {
        // The channel selector lies under the extra mode bits, so it must be taken after them.
        below -= 2;
        ccs = (int)field(b, below, 2);
    }
    int ncol = 0;
    for (int i = 0; i < parts; i++) ncol += 2 * ((cem[i] >> 2) + 1);
    // This limit also keeps the values within cv.
    if (ncol > 18) return error_block(out, bw, bh);
    // The level is not stored but is the finest one that fits. With 12 values and 51 free bits,
    // level 9 needs 52 and level 8 needs 48, so 8 is used.
    int cq = 20;
    while (cq >= QUANT_6 && ise_bits(ncol, cq) > below - cstart) cq--;
    if (cq < QUANT_6) return error_block(out, bw, bh);

    uint8_t cv[18];
    ise_decode(b, cstart, ncol, cq, cv);
    int e[4][2][4];
    uint32_t e16[4][2][4];
    for (int i = 0, at = 0; i < parts; i++) {
        // Zeroed because endpoints copies eight entries even when the mode uses fewer.
        uint8_t v[8] = {};
        const int n = 2 * ((cem[i] >> 2) + 1);
        for (int k = 0; k < n; k++) v[k] = t.cunq[cq][cv[at + k]];
        at += n;
        // Only this partition turns magenta; the others decode normally and the block still
        // returns 1.
        if (!endpoints(cem[i], v, e[i][0], e[i][1])) {
            set4(e[i][0], 255, 0, 255, 255);
            set4(e[i][1], 255, 0, 255, 255);
        }
        for (int k = 0; k < 2; k++)
            for (int c = 0; c < 4; c++)
                e16[i][k][c] = srgb ? ((uint32_t)e[i][k][c] << 8) | 0x80 : (uint32_t)e[i][k][c] * 257;
    }

    const int nw = bm.wx * bm.wy * (bm.dual + 1);
    uint8_t wq[64];
    ise_decode(reversed(b), 0, nw, bm.quant, wq);
    // Unquantised weights per plane, padded so the infill may read one past a row.
    uint8_t w[2][64 + 16] = {};
    // Dual-plane weights are interleaved: i = 5 is entry 2 of plane 1.
    for (int i = 0; i < nw; i++) w[bm.dual ? i & 1 : 0][bm.dual ? i >> 1 : i] = t.wunq[bm.quant][wq[i]];

    PartSel ps = {};
    // Blocks of fewer than 31 texels double their coordinates before the partition functions, as
    // the encoder does.
    const bool small = bw * bh < 31;
    if (parts > 1) part_init(&ps, (int)field(b, 13, 10), parts);
    // Scales that spread the texel positions over about 0 to 1024, whatever the block size.
    const int ds = (1024 + bw / 2) / (bw - 1), dt = (1024 + bh / 2) / (bh - 1);
    for (int y = 0; y < bh; y++) {
        const int gt = (dt * y * (bm.wy - 1) + 32) >> 6, jt = gt >> 4, ft = gt & 15;
        for (int x = 0; x < bw; x++) {
            // Grid position in sixteenths. For bw = 8, wx = 5 and x = 3, ds is 146 and gs is 27:
            // column 1 plus 11/16.
            const int gs = (ds * x * (bm.wx - 1) + 32) >> 6, js = gs >> 4, fs = gs & 15;
            // Rounding happens once, in w11, and the rest derive from it, so the four factors
            // always sum to 16. fs = 11 and ft = 4 give 3, 1, 8 and 4.
            const int w11 = (fs * ft + 8) >> 4, w10 = ft - w11, w01 = fs - w11, w00 = 16 - fs - ft + w11;
            const int v0 = js + jt * bm.wx;
            int pw[2];
            for (int p = 0; p <= bm.dual; p++) {
                const uint8_t* g = w[p];
                pw[p] = (g[v0] * w00 + g[v0 + 1] * w01 + g[v0 + bm.wx] * w10 + g[v0 + bm.wx + 1] * w11 + 8) >> 4;
            }
            const int part = parts > 1 ? part_of(ps, small ? x << 1 : x, small ? y << 1 : y) : 0;
            uint8_t* o = out + 4 * (y * bw + x);
            for (int c = 0; c < 4; c++) {
                const uint32_t wt = (uint32_t)(c == ccs ? pw[1] : pw[0]);
                // Weights 0 and 64 return the endpoints exactly. Between 0 and 65535, weight 32
                // gives 32768, stored as 128.
                const uint32_t v = (e16[part][0][c] * (64 - wt) + e16[part][1][c] * wt + 32) >> 6;
                o[c] = (uint8_t)(v >> 8);
            }
        }
    }
    return 1;
}

void astc_decode_ldr(const uint8_t* blocks, uint32_t width, uint32_t height, int bw, int bh, int srgb,
                     uint8_t* out) {
    if (bw < 4 || bw > 12 || bh < 4 || bh > 12) return;
    const uint32_t bx = (width + bw - 1) / bw, by = (height + bh - 1) / bh;
    // Holds one full block of the largest size, for blocks whose rows are not contiguous in out or
    // which stick out of the image.
    uint8_t tmp[12 * 12 * 4];
    for (uint32_t j = 0; j < by; j++)
        for (uint32_t i = 0; i < bx; i++) {
            const uint8_t* blk = blocks + 16 * ((uint64_t)j * bx + i);
            const uint32_t rows = height - j * bh < (uint32_t)bh ? height - j * bh : (uint32_t)bh;
            const uint32_t cols = width - i * bw < (uint32_t)bw ? width - i * bw : (uint32_t)bw;
            uint8_t* dst = out + 4 * ((uint64_t)j * bh * width + (uint64_t)i * bw);
            // When the image is exactly one block wide, its rows have the block's own pitch and
            // the copy can be skipped.
            if (bx == 1 && cols == (uint32_t)bw && rows == (uint32_t)bh) {
                astc_decode_block(blk, bw, bh, srgb, dst);
                continue;
            }
            // The result can be ignored, since an error block has already been filled with
            // magenta.
            astc_decode_block(blk, bw, bh, srgb, tmp);
            for (uint32_t r = 0; r < rows; r++) memcpy(dst + 4ull * r * width, tmp + 4 * r * bw, 4 * cols);
        }
}

void astc_fill_tables(uint8_t out[ASTC_TABLE_BYTES]) {
    const Tables& t = tables();
    memset(out, 0, ASTC_TABLE_BYTES);
    // The first 112 bytes hold the 28 offsets, counted from the start of out. The weight tables
    // take 142 bytes and end at 254, so the colour tables can start at 256.
    uint32_t at = 112;
    for (int q = 0; q < 12; q++) {
        memcpy(out + 4 * q, &at, 4);
        memcpy(out + at, t.wunq[q], (size_t)quant_values(q));
        at += (uint32_t)quant_values(q);
    }
    at = 256;
    // Level 20 is left out because its values map to themselves. The 936 bytes written here end
    // exactly at 1192.
    for (int q = QUANT_6; q < 20; q++) {
        memcpy(out + 48 + 4 * (q - QUANT_6), &at, 4);
        memcpy(out + at, t.cunq[q], (size_t)quant_values(q));
        at += (uint32_t)quant_values(q);
    }
}
