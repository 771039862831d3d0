/*
 * Computes guest floating-point results where plain host arithmetic may differ: NaN choice,
 * flushing of tiny values, rounding modes, and infinity times zero. compute does the host
 * arithmetic, fix replaces results that are NaN, and slow wraps both with input flushing and the
 * guest's rounding mode. redo repairs a result that was already computed. The vector entries split
 * their operands into lanes and send each through the same functions. Code that changes the
 * rounding mode must restore it before returning, as the mode is state shared by the whole thread.
 */
#include "runtime/core/fp.h"

#include <bit>
#include <cstring>
#include <initializer_list>

#include "runtime/core/rt.h"

namespace {

constexpr uint32_t kRoundBits = 0x6000;     // MXCSR rounding control
constexpr uint32_t kRoundToZero = 0x6000;

template <class T> struct Fmt;
template <> struct Fmt<float> {
    using U = uint32_t;
    static constexpr U sign = 0x80000000u;
    static constexpr U inf = 0x7f800000u;       // also the exponent field
    static constexpr U quiet = 0x00400000u;
    static constexpr U default_nan = 0x7fc00000u;
    static constexpr U min_normal = 0x00800000u;
    static constexpr U halving = 0x01000000u;   // 2^-125: halving it or more is exact
    static constexpr int lanes = 4;
};
template <> struct Fmt<double> {
    using U = uint64_t;
    static constexpr U sign = 0x8000000000000000ull;
    static constexpr U inf = 0x7ff0000000000000ull;
    static constexpr U quiet = 0x0008000000000000ull;
    static constexpr U default_nan = 0x7ff8000000000000ull;
    static constexpr U min_normal = 0x0010000000000000ull;
    static constexpr U halving = 0x0020000000000000ull;   // 2^-1021
    static constexpr int lanes = 2;
};

template <class T> using Bits = typename Fmt<T>::U;
template <class T> Bits<T> bits(T v) { return std::bit_cast<Bits<T>>(v); }
template <class T> T value(Bits<T> u) { return std::bit_cast<T>(u); }
template <class T> Bits<T> mag(T v) { return bits(v) & ~Fmt<T>::sign; }
// With the sign removed, bit patterns order like integers, and a NaN lies above infinity:
// 0x7fc00000 > 0x7f800000.
template <class T> bool is_nan(T v) { return mag(v) > Fmt<T>::inf; }
template <class T> bool is_snan(T v) { return is_nan(v) && !(bits(v) & Fmt<T>::quiet); }
template <class T> bool is_qnan(T v) { return is_nan(v) && (bits(v) & Fmt<T>::quiet); }
template <class T> bool is_inf(T v) { return mag(v) == Fmt<T>::inf; }
template <class T> T signed_zero(T v) { return value<T>(bits(v) & Fmt<T>::sign); }
template <class T> T default_nan() { return value<T>(Fmt<T>::default_nan); }

// A zero exponent field means zero or subnormal; both become a zero of the same sign.
template <class T> T flush(T v) { return (bits(v) & Fmt<T>::inf) == 0 ? signed_zero(v) : v; }

// One operand infinite and the other zero, in either order.
template <class T> bool inf_times_zero(T a, T b) {
    return (is_inf(a) && mag(b) == 0) || (mag(a) == 0 && is_inf(b));
}

bool dn(const Cpu* cpu) { return cpu->fpcr & FPCR_DN; }
bool fz(const Cpu* cpu) { return cpu->fpcr & FPCR_FZ; }
unsigned rmode(const Cpu* cpu) { return (cpu->fpcr & FPCR_RMODE) >> FPCR_RMODE_SHIFT; }

uint32_t csr_get() {
    uint32_t v;
    asm volatile("stmxcsr %0" : "=m"(v)::"memory");
    return v;
}
void csr_set(uint32_t v) { asm volatile("ldmxcsr %0" ::"m"(v) : "memory"); }

void csr_round(uint32_t round_bits) {
    uint32_t cur = csr_get();
    uint32_t want = (cur & ~kRoundBits) | round_bits;
    // The register is written only when the mode really changes.
    if (want != cur) csr_set(want);
}

// The compiler assumes round-to-nearest and may move arithmetic across an MXCSR write; passing the
// values through an empty asm pins them between the writes.
template <class T> T pin(T v) {
    asm volatile("" : "+x"(v));
    return v;
}

// a * b + c with one rounding.
float fused(float a, float b, float c) {
    return _mm_cvtss_f32(_mm_fmadd_ss(_mm_set_ss(a), _mm_set_ss(b), _mm_set_ss(c)));
}
double fused(double a, double b, double c) {
    return _mm_cvtsd_f64(_mm_fmadd_sd(_mm_set_sd(a), _mm_set_sd(b), _mm_set_sd(c)));
}
float root(float a) { return _mm_cvtss_f32(_mm_sqrt_ss(_mm_set_ss(a))); }
double root(double a) { return _mm_cvtsd_f64(_mm_sqrt_sd(_mm_setzero_pd(), _mm_set_sd(a))); }

// Picks the NaN to return: the default one under FPCR_DN, else the first signalling operand made
// quiet, else the first quiet operand. So 0x7fc00001 with 0x7f800002 gives 0x7fc00002. With no NaN
// among the operands the operation itself was invalid, and the default NaN results.
template <class T> T nan_of(const Cpu* cpu, std::initializer_list<T> ops) {
    if (dn(cpu)) return default_nan<T>();
    for (T v : ops)
        if (is_snan(v)) return value<T>(bits(v) | Fmt<T>::quiet);
    for (T v : ops)
        if (is_nan(v)) return v;
    return default_nan<T>();
}

// Computes (3 + a * b) / 2 with one rounding by halving an operand first. For floats a = 2^100 and
// b = 2^28 the product 2^128 would overflow, while the halved 2^127 fits.
template <class T> T rsqrts(T a, T b) {
    if (mag(a) >= Fmt<T>::halving) return fused(a * T(0.5), b, T(1.5));
    if (mag(b) >= Fmt<T>::halving) return fused(a, b * T(0.5), T(1.5));
    // Both below 2^-125: 3 + a*b lies near 3, so halving it afterwards is exact.
    return fused(a, b, T(3)) * T(0.5);
}

// The host result of ops 0 to 10 in the current host rounding mode.
template <class T> T compute(int op, T a, T b, T c) {
    // Operands and result are pinned so that the arithmetic stays between the caller's changes of
    // rounding mode.
    a = pin(a), b = pin(b), c = pin(c);
    T r;
    switch (op) {
    case FPOP_ADD: r = a + b; break;
    case FPOP_SUB: r = a - b; break;
    case FPOP_MUL:
    case FPOP_MULX: r = a * b; break;
    // The sign of the rounded product flips: written -(a * b), a compiler may negate an operand
    // first, which rounds the other way under the directed modes.
    case FPOP_NMUL: r = value<T>(bits(pin(a * b)) ^ Fmt<T>::sign); break;
    case FPOP_DIV: r = a / b; break;
    case FPOP_ABD: r = value<T>(bits(a - b) & ~Fmt<T>::sign); break;
    case FPOP_SQRT: r = root(a); break;
    // The addend comes first in this operation: the result is a + b * c.
    case FPOP_FMA: r = fused(b, c, a); break;
    case FPOP_RECPS: r = fused(a, b, T(2)); break;
    case FPOP_RSQRTS: r = rsqrts(a, b); break;
    default: rt_fatal("fp: unknown operation %d", op);
    }
    return pin(r);
}

bool is_minmax(int op) { return op >= FPOP_MAX && op <= FPOP_MINNM; }

// Operands must already be flushed if the guest asks for it; slow does that. No rounding takes
// place here.
template <class T> T minmax(const Cpu* cpu, int op, T a, T b) {
    const bool nm = op == FPOP_MAXNM || op == FPOP_MINNM;
    const bool max = op == FPOP_MAX || op == FPOP_MAXNM;
    if (is_nan(a) || is_nan(b)) {
        // The NM forms prefer a number to a quiet NaN. A signalling NaN still falls through to
        // nan_of.
        if (nm && is_qnan(a) && !is_nan(b)) return b;
        if (nm && is_qnan(b) && !is_nan(a)) return a;
        return nan_of(cpu, {a, b});
    }
    // Equal operands differ in bits only as +0 and -0. The AND gives +0 for a maximum, the OR
    // gives -0 for a minimum.
    if (a == b) return value<T>(max ? bits(a) & bits(b) : bits(a) | bits(b));
    return max ? (a > b ? a : b) : (a < b ? a : b);
}

// Gives the final value after the host produced a NaN, or an infinity for FPOP_RSQRTS. Without a
// NaN operand, a NaN result means an invalid operation such as infinity times zero.
template <class T> T fix(const Cpu* cpu, int op, T a, T b, T c) {
    // Repeated for callers that come through fix_s and fix_d; flushing twice changes nothing.
    if (fz(cpu)) a = flush(a), b = flush(b), c = flush(c);
    const bool nans = is_nan(a) || is_nan(b);
    switch (op) {
    case FPOP_MULX:
        // Infinity times zero gives 2 with the sign of the product, so -infinity times +0 gives
        // -2.
        if (!nans) return value<T>(bits(T(2)) | ((bits(a) ^ bits(b)) & Fmt<T>::sign));
        break;
    // The sign flip applies to the chosen NaN as well, including the default one.
    case FPOP_NMUL: return value<T>(bits(nan_of(cpu, {a, b})) ^ Fmt<T>::sign);
    case FPOP_ABD: return value<T>(bits(nan_of(cpu, {a, b})) & ~Fmt<T>::sign);
    case FPOP_SQRT: return nan_of(cpu, {a});
    case FPOP_FMA:
        if (!nans && !is_nan(c)) return default_nan<T>();
        // An invalid product outranks a quiet NaN in the addend. A signalling addend is still
        // handled by nan_of.
        if (is_qnan(a) && inf_times_zero(b, c)) return default_nan<T>();
        return nan_of(cpu, {a, b, c});
    case FPOP_RECPS:
        if (!nans) return T(2);
        break;
    case FPOP_RSQRTS:
        // An infinite host result is computed again by rsqrts, whose early halving can keep it
        // finite.
        if (!nans) return inf_times_zero(a, b) ? T(1.5) : rsqrts(a, b);
        break;
    }
    return nan_of(cpu, {a, b});
}

// The complete path for one value: flush inputs, set the guest's rounding mode, compute, repair,
// flush the result, restore the mode.
template <class T> T slow(Cpu* cpu, int op, T a, T b, T c) {
    const bool flushing = fz(cpu);
    if (flushing) a = flush(a), b = flush(b), c = flush(c);
    if (is_minmax(op)) return minmax(cpu, op, a, b);
    const uint32_t saved = simd_rm_enter(cpu);
    T r = compute(op, a, b, c);
    if (is_nan(r) || (op == FPOP_RSQRTS && is_inf(r))) {
        // Must run before the mode is restored, because fix may compute again through rsqrts.
        r = fix(cpu, op, a, b, c);
    } else if (flushing && mag(r) != 0 && mag(r) <= Fmt<T>::min_normal) {
        // Tiny before rounding flushes. A result that rounded to the smallest normal was tiny
        // when truncation leaves it below.
        bool tiny = mag(r) < Fmt<T>::min_normal;
        if (!tiny) {
            // For floats, a result of 0x00800000 that truncates to 0x007fffff was below the normal
            // range before rounding, so it is flushed.
            csr_round(kRoundToZero);
            tiny = (bits(compute(op, a, b, c)) & Fmt<T>::inf) == 0;
        }
        if (tiny) r = signed_zero(r);
    }
    simd_rm_leave(saved);
    return r;
}

// The smallest normal is included because the value alone cannot show whether it was rounded up
// from below.
template <class T> bool needs_redo(int op, T r) {
    return is_nan(r) || mag(r) == Fmt<T>::min_normal || (op == FPOP_RSQRTS && is_inf(r));
}

template <class T> T redo(Cpu* cpu, int op, T a, T b, T c, T r) {
    // Flushing affects inputs as well as the result, so the operation starts over. Without
    // flushing, a result equal to the smallest normal simply stands.
    if (fz(cpu)) return slow(cpu, op, a, b, c);
    if (is_nan(r) || (op == FPOP_RSQRTS && is_inf(r))) return fix(cpu, op, a, b, c);
    return r;
}

template <class T> T fromint(Cpu* cpu, uint64_t v, int width, int is_unsigned) {
    const uint32_t saved = simd_rm_enter(cpu);
    int64_t s;
    bool twice = false;
    if (width == 32) {
        s = is_unsigned ? int64_t(uint32_t(v)) : int64_t(int32_t(v));
    } else if (is_unsigned && int64_t(v) < 0) {
        // Halved with the lost bit kept as a sticky bit, so it rounds as the full value would.
        s = int64_t((v >> 1) | (v & 1));
        twice = true;
    } else {
        s = int64_t(v);
    }
    // Hides the value from the compiler, which could otherwise convert a constant under
    // round-to-nearest.
    asm volatile("" : "+r"(s));
    T r = pin(T(s));
    // Doubling only raises the exponent, so it adds no second rounding.
    if (twice) r = pin(r + r);
    simd_rm_leave(saved);
    return r;
}

template <class V, class T> V vslow(Cpu* cpu, int op, const void* pa, const void* pb, const void* pc) {
    constexpr int n = Fmt<T>::lanes;
    // An operand passed as null reads as zeros in every lane.
    T a[n] = {}, b[n] = {}, c[n] = {}, r[n];
    if (pa) memcpy(a, pa, sizeof a);
    if (pb) memcpy(b, pb, sizeof b);
    if (pc) memcpy(c, pc, sizeof c);
    const bool nearest = rmode(cpu) == 0;
    for (int i = 0; i < n; i++) {
        // The host's min and max instructions follow other rules, so those lanes go the slow way.
        if (!nearest || is_minmax(op)) {
            r[i] = slow(cpu, op, a[i], b[i], c[i]);
        } else {
            // Runs without touching the control register, so it counts on the host already
            // rounding to nearest.
            r[i] = compute(op, a[i], b[i], c[i]);
            if (needs_redo(op, r[i])) r[i] = redo(cpu, op, a[i], b[i], c[i], r[i]);
        }
    }
    V out;
    memcpy(&out, r, sizeof out);
    return out;
}

}  // namespace

uint32_t simd_rm_enter(const Cpu* cpu) {
    // Indexed by the guest mode: nearest, up, down, toward zero. The host numbers up and down the
    // other way round, so guest mode 1 maps to 0x4000 and mode 2 to 0x2000.
    static constexpr uint32_t kRound[4] = {0x0000, 0x4000, 0x2000, 0x6000};
    const uint32_t cur = csr_get();
    const uint32_t want = (cur & ~kRoundBits) | kRound[rmode(cpu)];
    if (want != cur) csr_set(want);
    // Returns the whole former register; pass it to simd_rm_leave on every way out.
    return cur;
}

// Puts back only the rounding bits, so exception flags raised in between remain set.
void simd_rm_leave(uint32_t saved) { csr_round(saved & kRoundBits); }

float slow_s(Cpu* cpu, int op, float a, float b, float c) { return slow(cpu, op, a, b, c); }
double slow_d(Cpu* cpu, int op, double a, double b, double c) { return slow(cpu, op, a, b, c); }
float redo_s(Cpu* cpu, int op, float a, float b, float c, float r) { return redo(cpu, op, a, b, c, r); }
double redo_d(Cpu* cpu, int op, double a, double b, double c, double r) { return redo(cpu, op, a, b, c, r); }
float fix_s(Cpu* cpu, int op, float a, float b, float c) { return fix(cpu, op, a, b, c); }
double fix_d(Cpu* cpu, int op, double a, double b, double c) { return fix(cpu, op, a, b, c); }
float nan1_s(Cpu* cpu, float a) { return nan_of(cpu, {a}); }
double nan1_d(Cpu* cpu, double a) { return nan_of(cpu, {a}); }
float nan2_s(Cpu* cpu, float a, float b) { return nan_of(cpu, {a, b}); }
double nan2_d(Cpu* cpu, double a, double b) { return nan_of(cpu, {a, b}); }
float nan3_s(Cpu* cpu, float a, float b, float c) { return nan_of(cpu, {a, b, c}); }
double nan3_d(Cpu* cpu, double a, double b, double c) { return nan_of(cpu, {a, b, c}); }
// Uses whatever rounding mode the host has at the moment; the pins keep the work from moving
// across a mode change.
float rsqrts_s(float a, float b) { return pin(rsqrts(pin(a), pin(b))); }
double rsqrts_d(double a, double b) { return pin(rsqrts(pin(a), pin(b))); }
float fromint_slow_s(Cpu* cpu, uint64_t v, int width, int is_unsigned) {
    return fromint<float>(cpu, v, width, is_unsigned);
}
double fromint_slow_d(Cpu* cpu, uint64_t v, int width, int is_unsigned) {
    return fromint<double>(cpu, v, width, is_unsigned);
}
__m128 vslow_s(Cpu* cpu, int op, const void* a, const void* b, const void* c) {
    return vslow<__m128, float>(cpu, op, a, b, c);
}
__m128d vslow_d(Cpu* cpu, int op, const void* a, const void* b, const void* c) {
    return vslow<__m128d, double>(cpu, op, a, b, c);
}

float simd_d2s_slow(Cpu* cpu, double d) {
    // Decided before converting, because the host conversion would carry the NaN's payload over.
    // Other NaNs take the normal route and come out quiet.
    if (is_nan(d) && dn(cpu)) return default_nan<float>();
    // Tiny before rounding: the exact value itself decides.
    if (fz(cpu) && d > -0x1p-126 && d < 0x1p-126)
        return value<float>(uint32_t(bits(d) >> 32) & Fmt<float>::sign);
    const uint32_t saved = simd_rm_enter(cpu);
    float r = pin(float(pin(d)));
    simd_rm_leave(saved);
    return r;
}
