/*
 * Checks the floating-point helpers against exact bit patterns under the rounding, flush-to-zero
 * and default-NaN settings of FPCR. A Guest object sets FPCR and the host's MXCSR together for one
 * check and restores MXCSR at the end of its scope. Table rows go through check_s or check_d,
 * which run the slow helper and, for the operations that have a fast path, also a copy of the
 * translated code's decision between host instruction and redo helper. Results are compared as
 * hexadecimal text, so the sign of a zero and the payload of a NaN count. The last cases check
 * that the helpers give MXCSR back unchanged.
 */
#include <gtest/gtest.h>

#include <array>
#include <bit>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <functional>
#include <limits>
#include <random>
#include <string>
#include <vector>

#include "runtime/core/fp.h"

namespace {

// The rounding mode is a two-bit field starting at bit 22: 1 is up, 2 is down, 3 is toward zero,
// and 0 is nearest.
constexpr uint64_t kUp = 1ull << 22, kDown = 2ull << 22, kZero = 3ull << 22;
// The order here is the index used everywhere below: the names and each four-element list of
// expected results follow it, so a reordering has to reach all the tables.
constexpr uint64_t kModes[4] = {0, kUp, kDown, kZero};
constexpr const char* kModeNames[4] = {"nearest", "up", "down", "zero"};
constexpr uint64_t FZ = FPCR_FZ, DN = FPCR_DN;

// Single-precision patterns.
constexpr uint32_t PZ = 0, NZ = 0x80000000, ONE = 0x3f800000, NONE = 0xbf800000, TWO = 0x40000000,
                   NTWO = 0xc0000000, THREE = 0x40400000, SIX = 0x40c00000, ONEHALF = 0x3fc00000,
                   INF = 0x7f800000, NINF = 0xff800000, MAXF = 0x7f7fffff, NMAXF = 0xff7fffff,
                   MINN = 0x00800000, DNAN = 0x7fc00000, Q1 = 0x7fc00001, Q2 = 0x7fc00002,
                   S1 = 0x7f800001, S2 = 0x7f800002, NQ5 = 0xffc00005, NS3 = 0xff800003,
                   E24 = 0x33800000 /* 2^-24 */, NE24 = 0xb3800000;
// Double-precision patterns.
constexpr uint64_t D_ONE = 0x3ff0000000000000, D_NONE = 0xbff0000000000000, D_TWO = 0x4000000000000000,
                   D_INF = 0x7ff0000000000000, D_NINF = 0xfff0000000000000, D_DNAN = 0x7ff8000000000000,
                   D_MAX = 0x7fefffffffffffff, D_ONEHALF = 0x3ff8000000000000, D_MINN = 0x0010000000000000;

// These reinterpret bits and convert no value: f(0x3f800000) is 1.0f, and u(1.0f) is 0x3f800000
// again. The two forms of u differ by argument type, so a float gives 32 bits and a double 64.
float f(uint32_t u) { return std::bit_cast<float>(u); }
double d(uint64_t u) { return std::bit_cast<double>(u); }
uint32_t u(float v) { return std::bit_cast<uint32_t>(v); }
uint64_t u(double v) { return std::bit_cast<uint64_t>(v); }
// Lane 0 is the lowest element, the same order in which the four values lie in memory.
uint32_t lane32(__m128 v, int i) { return std::bit_cast<std::array<uint32_t, 4>>(v)[i]; }
uint64_t lane64(__m128d v, int i) { return std::bit_cast<std::array<uint64_t, 2>>(v)[i]; }

// Text compares exactly and makes a failure readable in hexadecimal. The longest result is 2 + 16
// characters and the terminator, which fits the 24 bytes.
std::string hx(uint64_t v) {
    char s[24];
    snprintf(s, sizeof s, "0x%llx", (unsigned long long)v);
    return s;
}

// Keeps the compiler from folding test arithmetic, which would ignore the host's FTZ and DAZ.
template <class T> T pin(T v) {
    // The empty statement claims to read and change the value in an SSE register, so the compiler
    // has to produce it at run time and can assume nothing about it afterwards.
    asm volatile("" : "+x"(v));
    return v;
}

constexpr uint32_t kCsrDefault = 0x1f80;   // all exceptions masked, round to nearest
// FTZ is 0x8000 and turns tiny results into zeros; DAZ is 0x0040 and reads denormal inputs as
// zeros. FPCR.FZ needs both.
constexpr uint32_t kCsrFlush = 0x8040;     // FTZ and DAZ
constexpr uint32_t kCsrFlags = 0x3f;       // sticky exception flags

// A guest thread as rt_call leaves it: MXCSR rounds to nearest, FTZ and DAZ on exactly when
// FPCR.FZ is set. The test thread's MXCSR comes back afterwards.
struct Guest {
    Cpu cpu{};
    uint32_t saved;
    // The member initialiser reads MXCSR before the body replaces it, so the destructor restores
    // the caller's value. Two objects in one scope unwind in reverse order, which keeps nesting
    // correct.
    explicit Guest(uint64_t fpcr) : saved(_mm_getcsr()) {
        cpu.fpcr = fpcr;
        _mm_setcsr(kCsrDefault | ((fpcr & FZ) ? kCsrFlush : 0));
    }
    ~Guest() { _mm_setcsr(saved); }
};

// The translated code's side of the scalar contract for ops 0 to 10: the slow helper outside
// round-to-nearest, otherwise the host instruction and the redo helper when the result is a NaN,
// has the smallest normal magnitude, or (FRSQRTS) is infinite.
template <class T> T host_op(int op, T a, T b, T c) {
    // All three operands are pinned before the operation, and each result after it, so that the
    // arithmetic really runs under the current MXCSR.
    a = pin(a), b = pin(b), c = pin(c);
    switch (op) {
    case FPOP_ADD: return pin(a + b);
    case FPOP_SUB: return pin(a - b);
    case FPOP_MUL:
    // FMULX is a plain multiplication here. Its one difference, 0 times infinity, gives a NaN on
    // the host, and that sends the result to the redo helper.
    case FPOP_MULX: return pin(a * b);
    // The product is rounded first and negated afterwards, which matters as soon as the rounding
    // is directed.
    case FPOP_NMUL: return pin(-(a * b));
    case FPOP_DIV: return pin(a / b);
    case FPOP_ABD: return pin(std::fabs(a - b));
    case FPOP_SQRT: return pin(std::sqrt(a));
    // Operand a is the addend and b and c are multiplied, so the order differs from the argument
    // order of std::fma.
    case FPOP_FMA: return pin(std::fma(b, c, a));
    // The first operand arrives negated, so adding the product gives the step 2 - n * m: with a =
    // -1.5 and b = 2 the result is -1.
    case FPOP_RECPS: return pin(std::fma(a, b, T(2)));
    // The sum can overflow before it is halved. With the largest float and 1.5, 3 + a * b is
    // infinite although half of it is not, which is why attention also reacts to infinity for this
    // operation.
    default: return pin(std::fma(a, b, T(3)) * T(0.5));
    }
}

template <class T> bool attention(int op, T r) {
    using U = std::conditional_t<sizeof(T) == 4, uint32_t, uint64_t>;
    // With the sign bit removed, one unsigned comparison sorts the cases: anything above the
    // infinity pattern is a NaN, whatever its sign or payload.
    const U m = std::bit_cast<U>(r) & ~(U(1) << (sizeof(T) * 8 - 1));
    const U inf = sizeof(T) == 4 ? U(INF) : U(D_INF);
    const U minn = sizeof(T) == 4 ? U(MINN) : U(D_MINN);
    // The smallest normal is suspect because a value just below it may have been rounded up to it.
    // FPCR.FZ judges tininess before rounding and wants a zero there, while the host judges it
    // after rounding and keeps the value.
    return m > inf || m == minn || (op == FPOP_RSQRTS && m == inf);
}

float contract_s(Cpu* cpu, int op, float a, float b, float c) {
    // Guest keeps the host at round to nearest, so any other mode has to skip the host instruction
    // altogether.
    if (cpu->fpcr & FPCR_RMODE) return slow_s(cpu, op, a, b, c);
    float r = host_op(op, a, b, c);
    // The host's result is passed on together with the operands; a result that needs no attention
    // is returned as it is.
    return attention(op, r) ? redo_s(cpu, op, a, b, c, r) : r;
}

double contract_d(Cpu* cpu, int op, double a, double b, double c) {
    if (cpu->fpcr & FPCR_RMODE) return slow_d(cpu, op, a, b, c);
    double r = host_op(op, a, b, c);
    return attention(op, r) ? redo_d(cpu, op, a, b, c, r) : r;
}

// Checks one single-precision operation through the slow helper and, for ops 0 to 10, through
// the contract.
void check_s(uint64_t fpcr, int op, uint32_t a, uint32_t b, uint32_t c, uint32_t want) {
    // Built first, so that MXCSR is already set for both paths and is restored when the function
    // returns.
    Guest g(fpcr);
    SCOPED_TRACE("op " + std::to_string(op) + " fpcr " + hx(fpcr) + " a " + hx(a) + " b " + hx(b) + " c " + hx(c));
    EXPECT_EQ(hx(u(slow_s(&g.cpu, op, f(a), f(b), f(c)))), hx(want)) << "slow";
    // Minimum and maximum come after FPOP_RSQRTS in the numbering and have no case in host_op, so
    // they are checked through the slow helper alone.
    if (op <= FPOP_RSQRTS) {
        EXPECT_EQ(hx(u(contract_s(&g.cpu, op, f(a), f(b), f(c)))), hx(want)) << "contract";
    }
}

void check_d(uint64_t fpcr, int op, uint64_t a, uint64_t b, uint64_t c, uint64_t want) {
    Guest g(fpcr);
    SCOPED_TRACE("op " + std::to_string(op) + " fpcr " + hx(fpcr) + " a " + hx(a) + " b " + hx(b) + " c " + hx(c));
    EXPECT_EQ(hx(u(slow_d(&g.cpu, op, d(a), d(b), d(c)))), hx(want)) << "slow";
    if (op <= FPOP_RSQRTS) {
        EXPECT_EQ(hx(u(contract_d(&g.cpu, op, d(a), d(b), d(c)))), hx(want)) << "contract";
    }
}

// One row is an operation, its FPCR and three operands; two-operand operations leave c at 0. The
// expected value is a bit pattern, not a number.
struct Case32 {
    int op;
    uint64_t fpcr;
    uint32_t a, b, c, want;
};

TEST(fp_scalar, NanPropagationAndSpecialResults) {
    // Quietening sets bit 22 and leaves the rest: 0x7f800002 becomes 0x7fc00002, and 0xff800003
    // becomes 0xffc00003 with its sign. Under DN every NaN result becomes 0x7fc00000, but FNMUL
    // still flips the sign of that, which gives 0xffc00000.
    const Case32 cases[] = {
        // Signalling NaNs first, then the first NaN operand; quietened; sign and payload kept.
        {FPOP_ADD, 0, Q1, S2, 0, 0x7fc00002},
        {FPOP_ADD, DN, Q1, S2, 0, DNAN},
        {FPOP_ADD, 0, S1, S2, 0, 0x7fc00001},
        {FPOP_ADD, 0, Q1, Q2, 0, Q1},
        {FPOP_ADD, 0, ONE, NQ5, 0, NQ5},
        {FPOP_SUB, 0, NQ5, ONE, 0, NQ5},
        {FPOP_MUL, 0, ONE, NS3, 0, 0xffc00003},
        // Invalid operations give the positive default NaN.
        {FPOP_ADD, 0, INF, NINF, 0, DNAN},
        {FPOP_SUB, 0, INF, INF, 0, DNAN},
        {FPOP_SUB, kDown, INF, INF, 0, DNAN},
        {FPOP_MUL, 0, PZ, NINF, 0, DNAN},
        {FPOP_DIV, 0, PZ, NZ, 0, DNAN},
        {FPOP_DIV, 0, INF, NINF, 0, DNAN},
        {FPOP_DIV, 0, ONE, NZ, 0, NINF},
        {FPOP_SQRT, 0, NONE, 0, 0, DNAN},
        {FPOP_SQRT, 0, NS3, 0, 0, 0xffc00003},
        {FPOP_SQRT, DN, Q1, 0, 0, DNAN},
        {FPOP_SQRT, 0, NZ, 0, 0, NZ},
        // FNMUL negates the NaN it produces, the default NaN included; FABD clears the sign.
        {FPOP_NMUL, 0, Q1, ONE, 0, 0xffc00001},
        {FPOP_NMUL, 0, PZ, INF, 0, 0xffc00000},
        {FPOP_NMUL, DN, Q1, ONE, 0, 0xffc00000},
        {FPOP_ABD, 0, NQ5, ONE, 0, 0x7fc00005},
        {FPOP_ABD, 0, INF, INF, 0, DNAN},
        // Fused multiply-add: NaN order addend, then multiplicands; a quiet NaN addend loses to
        // the invalid inf * 0.
        {FPOP_FMA, 0, Q1, INF, PZ, DNAN},
        {FPOP_FMA, 0, Q1, NZ, NINF, DNAN},
        {FPOP_FMA, 0, Q1, INF, ONE, Q1},
        {FPOP_FMA, 0, S1, INF, PZ, 0x7fc00001},
        {FPOP_FMA, 0, ONE, Q2, S1, 0x7fc00001},
        {FPOP_FMA, 0, Q1, Q2, ONE, Q1},
        {FPOP_FMA, 0, ONE, INF, PZ, DNAN},
        {FPOP_FMA, 0, NINF, INF, ONE, DNAN},
        // FMULX: 0 * inf is 2 with the product's sign.
        {FPOP_MULX, 0, PZ, NINF, 0, NTWO},
        {FPOP_MULX, 0, NZ, NINF, 0, TWO},
        {FPOP_MULX, 0, INF, NZ, 0, NTWO},
        {FPOP_MULX, 0, Q1, PZ, 0, Q1},
        {FPOP_MULX, 0, PZ, S2, 0, 0x7fc00002},
        {FPOP_MULX, 0, TWO, THREE, 0, SIX},
        // FRECPS and FRSQRTS steps (the first operand arrives negated): inf * 0 gives 2 and 1.5.
        {FPOP_RECPS, 0, NINF, PZ, 0, TWO},
        {FPOP_RECPS, 0, PZ, INF, 0, TWO},
        {FPOP_RECPS, 0, NINF, TWO, 0, NINF},
        {FPOP_RECPS, 0, Q1, PZ, 0, Q1},
        {FPOP_RECPS, 0, 0xbfc00000, TWO, 0, NONE},
        {FPOP_RSQRTS, 0, NINF, PZ, 0, ONEHALF},
        {FPOP_RSQRTS, 0, PZ, INF, 0, ONEHALF},
        {FPOP_RSQRTS, 0, NINF, TWO, 0, NINF},
        {FPOP_RSQRTS, 0, S1, ONE, 0, 0x7fc00001},
        {FPOP_RSQRTS, 0, NONE, ONE, 0, ONE},
        {FPOP_RSQRTS, DN, ONE, Q2, 0, DNAN},
    };
    for (const Case32& k : cases) check_s(k.fpcr, k.op, k.a, k.b, k.c, k.want);
}

TEST(fp_scalar, MinMaxZerosAndNans) {
    // The two zeros compare as equal, yet the maximum has to be +0 and the minimum -0 in either
    // operand order. The x86 instructions return the second operand for equal values, so they
    // cannot give this by themselves.
    const Case32 cases[] = {
        {FPOP_MAX, 0, PZ, NZ, 0, PZ},
        {FPOP_MAX, 0, NZ, PZ, 0, PZ},
        {FPOP_MIN, 0, PZ, NZ, 0, NZ},
        {FPOP_MIN, 0, NZ, PZ, 0, NZ},
        {FPOP_MAXNM, 0, NZ, PZ, 0, PZ},
        {FPOP_MINNM, 0, PZ, NZ, 0, NZ},
        {FPOP_MAX, 0, NONE, 0xc0000000, 0, NONE},
        {FPOP_MIN, 0, INF, NINF, 0, NINF},
        // A quiet NaN loses to a number only in the NM forms.
        {FPOP_MAX, 0, Q1, ONE, 0, Q1},
        {FPOP_MIN, 0, ONE, Q1, 0, Q1},
        {FPOP_MAXNM, 0, Q1, ONE, 0, ONE},
        {FPOP_MAXNM, 0, ONE, Q1, 0, ONE},
        {FPOP_MINNM, 0, Q1, NINF, 0, NINF},
        {FPOP_MAXNM, DN, Q1, ONE, 0, ONE},
        {FPOP_MAX, DN, Q1, ONE, 0, DNAN},
        // A signalling NaN wins even in the NM forms, quietened; two quiet NaNs give the first.
        {FPOP_MAXNM, 0, S1, ONE, 0, 0x7fc00001},
        {FPOP_MINNM, 0, ONE, S2, 0, 0x7fc00002},
        {FPOP_MAXNM, 0, Q1, S2, 0, 0x7fc00002},
        {FPOP_MINNM, 0, Q1, Q2, 0, Q1},
        // Denormals compare as they are, or as zeros of their sign under FZ.
        {FPOP_MIN, 0, 0x80000001, PZ, 0, 0x80000001},
        {FPOP_MIN, FZ, 0x80000001, PZ, 0, NZ},
        {FPOP_MAX, 0, 0x00000001, NZ, 0, 0x00000001},
        {FPOP_MAX, FZ, 0x00000001, NZ, 0, PZ},
        {FPOP_MINNM, FZ, Q1, 0x80000001, 0, NZ},
        {FPOP_MAX, kUp, MINN, 0x00000001, 0, MINN},
    };
    for (const Case32& k : cases) check_s(k.fpcr, k.op, k.a, k.b, k.c, k.want);
}

// One operation under each rounding mode: nearest, up, down, toward zero.
struct ModeCase32 {
    int op;
    uint32_t a, b, c;
    // Indexed like kModes: nearest, up, down, zero.
    uint32_t want[4];
};

TEST(fp_scalar, RoundingModesSinglePrecision) {
    // In the first row 1 + 2^-24 lies halfway between 1 and the next float, so nearest goes to the
    // even 1 and only rounding up gives 0x3f800001. An exact zero from operands that cancel is +0,
    // except that rounding down makes it -0.
    const ModeCase32 cases[] = {
        {FPOP_ADD, ONE, E24, 0, {ONE, 0x3f800001, ONE, ONE}},
        {FPOP_ADD, NONE, NE24, 0, {NONE, NONE, 0xbf800001, NONE}},
        {FPOP_SUB, ONE, ONE, 0, {PZ, PZ, NZ, PZ}},
        {FPOP_ADD, NZ, PZ, 0, {PZ, PZ, NZ, PZ}},
        {FPOP_ADD, NZ, NZ, 0, {NZ, NZ, NZ, NZ}},
        // Overflow: infinity or the largest finite value by mode and sign.
        {FPOP_ADD, MAXF, MAXF, 0, {INF, INF, MAXF, MAXF}},
        {FPOP_ADD, NMAXF, NMAXF, 0, {NINF, NMAXF, NINF, NMAXF}},
        {FPOP_MUL, NMAXF, TWO, 0, {NINF, NMAXF, NINF, NMAXF}},
        {FPOP_MULX, MAXF, TWO, 0, {INF, INF, MAXF, MAXF}},
        // (1 + 2^-23)^2 = 1 + 2^-22 + 2^-46; FNMUL rounds the product, then negates.
        {FPOP_MUL, 0x3f800001, 0x3f800001, 0, {0x3f800002, 0x3f800003, 0x3f800002, 0x3f800002}},
        {FPOP_NMUL, 0x3f800001, 0x3f800001, 0, {0xbf800002, 0xbf800003, 0xbf800002, 0xbf800002}},
        {FPOP_DIV, ONE, THREE, 0, {0x3eaaaaab, 0x3eaaaaab, 0x3eaaaaaa, 0x3eaaaaaa}},
        {FPOP_DIV, NONE, THREE, 0, {0xbeaaaaab, 0xbeaaaaaa, 0xbeaaaaab, 0xbeaaaaaa}},
        {FPOP_SQRT, TWO, 0, 0, {0x3fb504f3, 0x3fb504f4, 0x3fb504f3, 0x3fb504f3}},
        // FABD rounds the difference -1 - 2^-24, then takes its magnitude.
        {FPOP_ABD, NONE, E24, 0, {ONE, ONE, 0x3f800001, ONE}},
        {FPOP_ABD, ONE, ONE, 0, {PZ, PZ, PZ, PZ}},
        // One rounding: -1 + (1 + 2^-12)^2 = 2^-11 + 2^-24 exactly (a rounded product gives 2^-11).
        {FPOP_FMA, NONE, 0x3f800800, 0x3f800800, {0x3a000400, 0x3a000400, 0x3a000400, 0x3a000400}},
        {FPOP_FMA, ONE, E24, 0x3f800001, {0x3f800001, 0x3f800001, ONE, ONE}},
        {FPOP_FMA, ONE, NONE, ONE, {PZ, PZ, NZ, PZ}},
        {FPOP_RECPS, NONE, TWO, 0, {PZ, PZ, NZ, PZ}},
        // 2 - (1 + 2^-23) * 2^-24
        {FPOP_RECPS, 0xbf800001, E24, 0, {0x3fffffff, TWO, 0x3fffffff, 0x3fffffff}},
        // (3 -+ 2^-252) / 2: the tiny product still decides the directed roundings.
        {FPOP_RSQRTS, 0x80800000, MINN, 0, {ONEHALF, ONEHALF, 0x3fbfffff, 0x3fbfffff}},
        {FPOP_RSQRTS, MINN, MINN, 0, {ONEHALF, 0x3fc00001, ONEHALF, ONEHALF}},
        // 3 + a * b overflows although (3 + a * b) / 2 does not.
        {FPOP_RSQRTS, MAXF, ONEHALF, 0, {0x7f3fffff, 0x7f400000, 0x7f3fffff, 0x7f3fffff}},
        {FPOP_RSQRTS, ONEHALF, MAXF, 0, {0x7f3fffff, 0x7f400000, 0x7f3fffff, 0x7f3fffff}},
        {FPOP_RSQRTS, NMAXF, TWO, 0, {NMAXF, 0xff7ffffe, NMAXF, 0xff7ffffe}},
    };
    // None of these results is tiny, so FZ must not change them.
    for (uint64_t extra : {uint64_t(0), FZ})
        for (const ModeCase32& k : cases)
            for (int m = 0; m < 4; m++) {
                SCOPED_TRACE(kModeNames[m]);
                // Each row runs eight times, in four modes with and without FZ, against the same
                // expected values.
                check_s(kModes[m] | extra, k.op, k.a, k.b, k.c, k.want[m]);
            }
}

// Tiny results and denormal inputs, without and with FZ.
struct TinyCase32 {
    int op;
    uint32_t a, b, c;
    // The first list is for FZ off and the second for FZ on, each in the order of kModes.
    uint32_t plain[4], flushed[4];
};

TEST(fp_scalar, FlushToZeroDecidesTininessBeforeRounding) {
    // Flushing an input can change the kind of result. In the last row 1 divided by the smallest
    // negative denormal overflows, so the mode chooses between infinity and the largest finite
    // value; with FZ the divisor is -0 and the quotient is -infinity in all four modes.
    const TinyCase32 cases[] = {
        // (1 - 2^-23) * 2^-126 (1 + 2^-23) = 2^-126 (1 - 2^-46): rounds up to the smallest normal
        // in nearest and up, but is tiny.
        {FPOP_MUL, 0x3f7ffffe, 0x00800001, 0,
         {MINN, MINN, 0x007fffff, 0x007fffff}, {PZ, PZ, PZ, PZ}},
        {FPOP_MUL, 0xbf7ffffe, 0x00800001, 0,
         {0x80800000, 0x807fffff, 0x80800000, 0x807fffff}, {NZ, NZ, NZ, NZ}},
        // -2^-126 + (1 - 2^-23) * 2^-125 (1 + 2^-23) = 2^-126 (1 - 2^-45).
        {FPOP_FMA, 0x80800000, 0x3f7ffffe, 0x01000001,
         {MINN, MINN, 0x007fffff, 0x007fffff}, {PZ, PZ, PZ, PZ}},
        // 2^-125 - 2^-126 (1 - 2^-46) = 2^-126 (1 + 2^-46): not tiny.
        {FPOP_FMA, 0x01000000, 0x3f7ffffe, 0x80800001,
         {MINN, 0x00800001, MINN, MINN}, {MINN, 0x00800001, MINN, MINN}},
        // Exactly the smallest normal stays.
        {FPOP_ADD, 0x01000000, 0x80800000, 0, {MINN, MINN, MINN, MINN}, {MINN, MINN, MINN, MINN}},
        // Exact denormal results.
        {FPOP_ADD, 0x00800001, 0x80800000, 0,
         {0x00000001, 0x00000001, 0x00000001, 0x00000001}, {PZ, PZ, PZ, PZ}},
        {FPOP_ADD, 0x80800001, MINN, 0,
         {0x80000001, 0x80000001, 0x80000001, 0x80000001}, {NZ, NZ, NZ, NZ}},
        // Denormal inputs act as zeros of their sign.
        {FPOP_ADD, 0x80000001, NZ, 0,
         {0x80000001, 0x80000001, 0x80000001, 0x80000001}, {NZ, NZ, NZ, NZ}},
        {FPOP_ADD, 0x00000001, NZ, 0,
         {0x00000001, 0x00000001, 0x00000001, 0x00000001}, {PZ, PZ, NZ, PZ}},
        {FPOP_MULX, 0x80000001, INF, 0, {NINF, NINF, NINF, NINF}, {NTWO, NTWO, NTWO, NTWO}},
        {FPOP_MUL, 0x00000001, INF, 0, {INF, INF, INF, INF}, {DNAN, DNAN, DNAN, DNAN}},
        {FPOP_FMA, Q1, 0x00000001, NINF, {Q1, Q1, Q1, Q1}, {DNAN, DNAN, DNAN, DNAN}},
        {FPOP_DIV, ONE, 0x80000001, 0, {NINF, NMAXF, NINF, NMAXF}, {NINF, NINF, NINF, NINF}},
    };
    for (const TinyCase32& k : cases)
        for (int m = 0; m < 4; m++) {
            SCOPED_TRACE(kModeNames[m]);
            check_s(kModes[m], k.op, k.a, k.b, k.c, k.plain[m]);
            check_s(kModes[m] | FZ, k.op, k.a, k.b, k.c, k.flushed[m]);
        }
}

// As in the single-precision tables, but with FPCR bits per row. These hold DN or FZ only, since
// the loop adds the rounding mode.
struct ModeCase64 {
    int op;
    uint64_t fpcr;
    uint64_t a, b, c;
    uint64_t want[4];
};

TEST(fp_scalar, DoublePrecision) {
    // A quiet NaN with payload 1, a signalling NaN with payload 2, and 1 - 2^-52, which multiplied
    // by a number just above the smallest normal gives a product just below it.
    const uint64_t qa = 0x7ff8000000000001, sb = 0x7ff0000000000002, tiny = 0x3feffffffffffffe;
    // The halfway cases move to the wider format: 0x3ca0000000000000 is 2^-53, half the distance
    // from 1 to the next double, so only rounding up leaves 1. Rows with four equal values show
    // that the mode has no influence.
    const ModeCase64 cases[] = {
        {FPOP_ADD, 0, qa, sb, 0, {0x7ff8000000000002, 0x7ff8000000000002, 0x7ff8000000000002, 0x7ff8000000000002}},
        {FPOP_ADD, DN, qa, sb, 0, {D_DNAN, D_DNAN, D_DNAN, D_DNAN}},
        {FPOP_SUB, 0, D_INF, D_INF, 0, {D_DNAN, D_DNAN, D_DNAN, D_DNAN}},
        {FPOP_ADD, 0, D_ONE, 0x3ca0000000000000, 0, {D_ONE, 0x3ff0000000000001, D_ONE, D_ONE}},
        {FPOP_ADD, 0, D_NONE, 0xbca0000000000000, 0, {D_NONE, D_NONE, 0xbff0000000000001, D_NONE}},
        {FPOP_SUB, 0, D_ONE, D_ONE, 0, {0, 0, 0x8000000000000000, 0}},
        {FPOP_MUL, 0, 0xffefffffffffffff, D_TWO, 0, {D_NINF, 0xffefffffffffffff, D_NINF, 0xffefffffffffffff}},
        // (1 + 2^-52)^2 = 1 + 2^-51 + 2^-104: FNMUL rounds the product, then flips its sign.
        {FPOP_NMUL, 0, 0x3ff0000000000001, 0x3ff0000000000001, 0,
         {0xbff0000000000002, 0xbff0000000000003, 0xbff0000000000002, 0xbff0000000000002}},
        {FPOP_SQRT, 0, D_NONE, 0, 0, {D_DNAN, D_DNAN, D_DNAN, D_DNAN}},
        {FPOP_MULX, 0, 0, D_NINF, 0, {0xc000000000000000, 0xc000000000000000, 0xc000000000000000, 0xc000000000000000}},
        {FPOP_FMA, 0, qa, D_INF, 0, {D_DNAN, D_DNAN, D_DNAN, D_DNAN}},
        // -1 + (1 + 2^-27)^2 = 2^-26 + 2^-54 with one rounding.
        {FPOP_FMA, 0, D_NONE, 0x3ff0000002000000, 0x3ff0000002000000,
         {0x3e50000001000000, 0x3e50000001000000, 0x3e50000001000000, 0x3e50000001000000}},
        {FPOP_RECPS, 0, D_NINF, 0, 0, {D_TWO, D_TWO, D_TWO, D_TWO}},
        {FPOP_RSQRTS, 0, 0, D_INF, 0, {D_ONEHALF, D_ONEHALF, D_ONEHALF, D_ONEHALF}},
        {FPOP_RSQRTS, 0, D_MAX, D_ONEHALF, 0, {0x7fe7ffffffffffff, 0x7fe8000000000000, 0x7fe7ffffffffffff, 0x7fe7ffffffffffff}},
        {FPOP_RSQRTS, 0, 0x8010000000000000, D_MINN, 0, {D_ONEHALF, D_ONEHALF, 0x3ff7ffffffffffff, 0x3ff7ffffffffffff}},
        {FPOP_MAX, 0, 0, 0x8000000000000000, 0, {0, 0, 0, 0}},
        {FPOP_MIN, 0, 0, 0x8000000000000000, 0, {0x8000000000000000, 0x8000000000000000, 0x8000000000000000, 0x8000000000000000}},
        {FPOP_MINNM, 0, qa, D_NONE, 0, {D_NONE, D_NONE, D_NONE, D_NONE}},
        // (1 - 2^-52) * 2^-1022 (1 + 2^-52) = 2^-1022 (1 - 2^-104).
        {FPOP_MUL, 0, tiny, 0x0010000000000001, 0, {D_MINN, D_MINN, 0x000fffffffffffff, 0x000fffffffffffff}},
        {FPOP_MUL, FZ, tiny, 0x0010000000000001, 0, {0, 0, 0, 0}},
        {FPOP_ADD, FZ, 0x8000000000000001, 0x8000000000000000, 0, {0x8000000000000000, 0x8000000000000000, 0x8000000000000000, 0x8000000000000000}},
    };
    for (const ModeCase64& k : cases)
        for (int m = 0; m < 4; m++) {
            SCOPED_TRACE(kModeNames[m]);
            check_d(kModes[m] | k.fpcr, k.op, k.a, k.b, k.c, k.want[m]);
        }
}

TEST(fp_scalar, NanHelpersOrderOperands) {
    struct Case { uint32_t a, b, c, want; };
    // A signalling NaN wins from any position over quiet ones, and among two signalling NaNs the
    // earlier operand wins: in the second row that is S2, not the third operand. Without any NaN
    // the answer is the default NaN.
    const Case three[] = {
        {Q1, Q2, 0x7f800003, 0x7fc00003},
        {Q1, S2, 0x7f800003, 0x7fc00002},
        {ONE, Q2, 0x7fc00003, Q2},
        {ONE, TWO, 0x7fc00003, 0x7fc00003},
        {0xffc00001, Q2, ONE, 0xffc00001},
        {ONE, TWO, THREE, DNAN},
    };
    Guest g(0);
    for (const Case& k : three) {
        SCOPED_TRACE(hx(k.a) + " " + hx(k.b) + " " + hx(k.c));
        EXPECT_EQ(hx(u(nan3_s(&g.cpu, f(k.a), f(k.b), f(k.c)))), hx(k.want));
    }
    EXPECT_EQ(hx(u(nan2_s(&g.cpu, f(0xff800001), f(ONE)))), hx(0xffc00001));
    // Two ordinary numbers still give a NaN: the helper supplies the default one when an invalid
    // operation has no NaN operand to pass on.
    EXPECT_EQ(hx(u(nan2_s(&g.cpu, f(ONE), f(TWO)))), hx(DNAN));
    EXPECT_EQ(hx(u(nan1_s(&g.cpu, f(S1)))), hx(Q1));
    EXPECT_EQ(hx(u(nan1_s(&g.cpu, f(NONE)))), hx(DNAN));
    EXPECT_EQ(hx(u(nan3_d(&g.cpu, d(D_ONE), d(0xfff8000000000007), d(0x7ff0000000000001)))), hx(0x7ff8000000000001));
    EXPECT_EQ(hx(u(nan1_d(&g.cpu, d(0xfff0000000000009)))), hx(0xfff8000000000009));
    // Changing FPCR in place is enough here, because DN has no counterpart in the MXCSR value that
    // Guest set.
    g.cpu.fpcr = DN;
    EXPECT_EQ(hx(u(nan3_s(&g.cpu, f(S1), f(Q2), f(ONE)))), hx(DNAN));
    EXPECT_EQ(hx(u(nan1_s(&g.cpu, f(Q1)))), hx(DNAN));
    EXPECT_EQ(hx(u(nan2_d(&g.cpu, d(0xfff8000000000001), d(D_ONE)))), hx(D_DNAN));
}

TEST(fp_scalar, RsqrtsAvoidsIntermediateOverflow) {
    // These helpers take no Cpu, so the object serves only to give MXCSR a known rounding and
    // flush state.
    Guest g(0);
    // Three plus 1.5 times the largest float overflows, but half of it is about 0.75 times the
    // largest float, 0x7f3fffff. The next line swaps the operands, as either one may be the large
    // one.
    EXPECT_EQ(hx(u(rsqrts_s(f(MAXF), f(ONEHALF)))), hx(0x7f3fffff));
    EXPECT_EQ(hx(u(rsqrts_s(f(ONEHALF), f(MAXF)))), hx(0x7f3fffff));
    EXPECT_EQ(hx(u(rsqrts_s(f(MAXF), f(0xbfc00000)))), hx(0xff3fffff));   // (3 - 1.5 max) / 2
    // Here the halved value is about twice the largest float, so infinity is the correct result
    // and must not be avoided.
    EXPECT_EQ(hx(u(rsqrts_s(f(MAXF), f(0x40800000)))), hx(INF));          // (3 + 4 max) / 2
    EXPECT_EQ(hx(u(rsqrts_d(d(D_MAX), d(D_ONEHALF)))), hx(0x7fe7ffffffffffff));
    EXPECT_EQ(hx(u(rsqrts_s(f(NONE), f(ONE)))), hx(ONE));
}

TEST(fp_scalar, UnknownOperationStops) {
    Cpu cpu{};
    // An operation number outside the known set has to end the process with a message instead of
    // returning some value. The call runs in a child, so the test itself goes on.
    EXPECT_DEATH(slow_s(&cpu, 15, 1.0f, 1.0f, 0.0f), "fp: unknown operation 15");
}

template <class V> V load(const void* p) {
    V v;
    memcpy(&v, p, sizeof v);
    return v;
}

struct VecCase32 {
    int op;
    uint64_t fpcr;
    // Operands lie in memory as four lanes, lane 0 first. An empty list for c in a row means four
    // zeros.
    uint32_t a[4], b[4], c[4], want[4];
};

TEST(fp_vector, SingleLanesFollowTheScalarRules) {
    // Rows mix lanes of different kinds, so a correction meant for one lane must not disturb its
    // neighbours. The first has a signalling NaN, infinity minus infinity, a halfway sum and an
    // exact denormal; the same operands under FZ change only the last lane.
    const VecCase32 cases[] = {
        {FPOP_ADD, 0, {Q1, INF, ONE, 0x00800001}, {S2, NINF, E24, 0x80800000}, {}, {0x7fc00002, DNAN, ONE, 0x00000001}},
        {FPOP_ADD, FZ, {Q1, INF, ONE, 0x00800001}, {S2, NINF, E24, 0x80800000}, {}, {0x7fc00002, DNAN, ONE, PZ}},
        {FPOP_ADD, kUp, {Q1, INF, ONE, 0x00800001}, {S2, NINF, E24, 0x80800000}, {}, {0x7fc00002, DNAN, 0x3f800001, 0x00000001}},
        {FPOP_ADD, DN, {Q1, INF, ONE, 0x00800001}, {S2, NINF, E24, 0x80800000}, {}, {DNAN, DNAN, ONE, 0x00000001}},
        {FPOP_MUL, 0, {0x3f7ffffe, 0xbf7ffffe, PZ, TWO}, {0x00800001, 0x00800001, INF, THREE}, {}, {MINN, 0x80800000, DNAN, SIX}},
        {FPOP_MUL, FZ, {0x3f7ffffe, 0xbf7ffffe, PZ, TWO}, {0x00800001, 0x00800001, INF, THREE}, {}, {PZ, NZ, DNAN, SIX}},
        {FPOP_MULX, kZero | FZ, {0x3f7ffffe, 0xbf7ffffe, PZ, TWO}, {0x00800001, 0x00800001, INF, THREE}, {}, {PZ, NZ, TWO, SIX}},
        // Rounded toward +inf, then negated: -(1 + 2^-22 + 2^-23), 1 + 2^-22, -2, the default NaN negated.
        {FPOP_NMUL, kUp, {0x3f800001, 0xbf800001, ONE, PZ}, {0x3f800001, 0x3f800001, TWO, INF}, {},
         {0xbf800003, 0x3f800002, 0xc0000000, 0xffc00000}},
        {FPOP_MAX, 0, {PZ, NZ, Q1, 0x80000001}, {NZ, PZ, ONE, PZ}, {}, {PZ, PZ, Q1, PZ}},
        {FPOP_MAXNM, kDown, {PZ, NZ, Q1, 0x80000001}, {NZ, PZ, ONE, PZ}, {}, {PZ, PZ, ONE, PZ}},
        {FPOP_MIN, 0, {PZ, NZ, Q1, 0x80000001}, {NZ, PZ, ONE, PZ}, {}, {NZ, NZ, Q1, 0x80000001}},
        {FPOP_MIN, FZ, {PZ, NZ, Q1, 0x80000001}, {NZ, PZ, ONE, PZ}, {}, {NZ, NZ, Q1, NZ}},
        {FPOP_MINNM, DN, {PZ, NZ, Q1, 0x80000001}, {NZ, PZ, ONE, PZ}, {}, {NZ, NZ, ONE, 0x80000001}},
        {FPOP_FMA, 0, {Q1, NONE, ONE, ONE}, {INF, 0x3f800800, NONE, E24}, {PZ, 0x3f800800, ONE, 0x3f800001},
         {DNAN, 0x3a000400, PZ, 0x3f800001}},
        {FPOP_FMA, kDown, {Q1, NONE, ONE, ONE}, {INF, 0x3f800800, NONE, E24}, {PZ, 0x3f800800, ONE, 0x3f800001},
         {DNAN, 0x3a000400, NZ, ONE}},
        {FPOP_RSQRTS, 0, {MAXF, NINF, NONE, 0x80800000}, {ONEHALF, PZ, ONE, MINN}, {}, {0x7f3fffff, ONEHALF, ONE, ONEHALF}},
        {FPOP_RSQRTS, kZero, {MAXF, NINF, NONE, 0x80800000}, {ONEHALF, PZ, ONE, MINN}, {}, {0x7f3fffff, ONEHALF, ONE, 0x3fbfffff}},
    };
    for (const VecCase32& k : cases) {
        Guest g(k.fpcr);
        SCOPED_TRACE("op " + std::to_string(k.op) + " fpcr " + hx(k.fpcr));
        __m128 r = vslow_s(&g.cpu, k.op, k.a, k.b, k.c);
        for (int i = 0; i < 4; i++) EXPECT_EQ(hx(lane32(r, i)), hx(k.want[i])) << "lane " << i;
    }
}

TEST(fp_vector, UnaryOperationTakesNoOtherOperands) {
    Guest g(kUp);
    const uint32_t a[4] = {0x40800000, NONE, TWO, NS3};
    // The null pointers make the case strict: a square root that loaded the second or third
    // operand would crash.
    __m128 r = vslow_s(&g.cpu, FPOP_SQRT, a, nullptr, nullptr);
    // Rounding up shows in lane 2 alone, where the root of 2 is 0x3fb504f4 instead of 0x3fb504f3.
    // The root of 4 is exact, -1 gives the default NaN, and the signalling NaN keeps its sign and
    // payload.
    const uint32_t want[4] = {TWO, DNAN, 0x3fb504f4, 0xffc00003};
    for (int i = 0; i < 4; i++) EXPECT_EQ(hx(lane32(r, i)), hx(want[i])) << "lane " << i;
}

TEST(fp_vector, DoubleLanes) {
    // There is no third operand, because none of the operations in this table uses one; the call
    // passes null for it.
    struct Case { int op; uint64_t fpcr; uint64_t a[2], b[2], want[2]; };
    const uint64_t sn = 0x7ff0000000000005;
    const Case cases[] = {
        {FPOP_ADD, 0, {D_ONE, 0x7ff8000000000001}, {0x3ca0000000000000, sn}, {D_ONE, 0x7ff8000000000005}},
        {FPOP_ADD, kUp, {D_ONE, 0x7ff8000000000001}, {0x3ca0000000000000, sn}, {0x3ff0000000000001, 0x7ff8000000000005}},
        {FPOP_SUB, 0, {D_INF, D_NONE}, {D_INF, D_NONE}, {D_DNAN, 0}},
        {FPOP_SUB, kDown, {D_INF, D_NONE}, {D_INF, D_NONE}, {D_DNAN, 0x8000000000000000}},
        {FPOP_MUL, FZ, {0x3feffffffffffffe, D_TWO}, {0x0010000000000001, 0x4008000000000000}, {0, 0x4018000000000000}},
        {FPOP_MUL, 0, {0x3feffffffffffffe, D_TWO}, {0x0010000000000001, 0x4008000000000000}, {D_MINN, 0x4018000000000000}},
        {FPOP_RSQRTS, 0, {D_MAX, D_NINF}, {D_ONEHALF, 0}, {0x7fe7ffffffffffff, D_ONEHALF}},
        {FPOP_MIN, 0, {0, 0x7ff8000000000001}, {0x8000000000000000, D_ONE}, {0x8000000000000000, 0x7ff8000000000001}},
    };
    for (const Case& k : cases) {
        Guest g(k.fpcr);
        SCOPED_TRACE("op " + std::to_string(k.op) + " fpcr " + hx(k.fpcr));
        __m128d r = vslow_d(&g.cpu, k.op, k.a, k.b, nullptr);
        for (int i = 0; i < 2; i++) EXPECT_EQ(hx(lane64(r, i)), hx(k.want[i])) << "lane " << i;
    }
}

// The width is 32 or 64 bits, and the value is always given as 64 bits, so narrow rows can carry
// junk in the upper half.
struct IntCase {
    uint64_t v;
    int width, is_unsigned;
    uint32_t want_s[4];
    uint64_t want_d[4];
};

TEST(fp_convert, IntegersUnderEachRoundingMode) {
    // Near 2^63 neighbouring doubles are 2048 apart, so 2^63 + 1024 is a tie and goes to the even
    // 2^63, while 2^63 + 1025 has to go up. A conversion that halves the value first and drops the
    // low bit would treat both as ties.
    const IntCase cases[] = {
        {0xffffffffffffffff, 64, 1, {0x5f800000, 0x5f800000, 0x5f7fffff, 0x5f7fffff},
         {0x43f0000000000000, 0x43f0000000000000, 0x43efffffffffffff, 0x43efffffffffffff}},
        {0xffffffffffffffff, 64, 0, {NONE, NONE, NONE, NONE}, {D_NONE, D_NONE, D_NONE, D_NONE}},
        {0x7fffffffffffffff, 64, 0, {0x5f000000, 0x5f000000, 0x5effffff, 0x5effffff},
         {0x43e0000000000000, 0x43e0000000000000, 0x43dfffffffffffff, 0x43dfffffffffffff}},
        // 2^63 + 1025 lies above the halfway point, 2^63 + 1024 on it: the low bit must count.
        {0x8000000000000401, 64, 1, {0x5f000000, 0x5f000001, 0x5f000000, 0x5f000000},
         {0x43e0000000000001, 0x43e0000000000001, 0x43e0000000000000, 0x43e0000000000000}},
        {0x8000000000000400, 64, 1, {0x5f000000, 0x5f000001, 0x5f000000, 0x5f000000},
         {0x43e0000000000000, 0x43e0000000000001, 0x43e0000000000000, 0x43e0000000000000}},
        // -(2^63 - 1025)
        {0x8000000000000401, 64, 0, {0xdf000000, 0xdeffffff, 0xdf000000, 0xdeffffff},
         {0xc3dfffffffffffff, 0xc3dffffffffffffe, 0xc3dfffffffffffff, 0xc3dffffffffffffe}},
        {0x0020000000000001, 64, 0, {0x5a000000, 0x5a000001, 0x5a000000, 0x5a000000},
         {0x4340000000000000, 0x4340000000000001, 0x4340000000000000, 0x4340000000000000}},
        // Width 32 reads the low half only: -(2^24 + 3), 2^32 - 1 and -1.
        {0xdeadbeeffefffffd, 32, 0, {0xcb800002, 0xcb800001, 0xcb800002, 0xcb800001},
         {0xc170000030000000, 0xc170000030000000, 0xc170000030000000, 0xc170000030000000}},
        {0x00000000ffffffff, 32, 1, {0x4f800000, 0x4f800000, 0x4f7fffff, 0x4f7fffff},
         {0x41efffffffe00000, 0x41efffffffe00000, 0x41efffffffe00000, 0x41efffffffe00000}},
        {0x12345678ffffffff, 32, 0, {NONE, NONE, NONE, NONE}, {D_NONE, D_NONE, D_NONE, D_NONE}},
        {0, 64, 0, {PZ, PZ, PZ, PZ}, {0, 0, 0, 0}},
    };
    for (const IntCase& k : cases)
        for (int m = 0; m < 4; m++) {
            Guest g(kModes[m]);
            SCOPED_TRACE(hx(k.v) + " width " + std::to_string(k.width) + (k.is_unsigned ? " unsigned " : " signed ") + kModeNames[m]);
            // Both precisions start from the same integer, so a single-precision result is rounded
            // once from the full value.
            EXPECT_EQ(hx(u(fromint_slow_s(&g.cpu, k.v, k.width, k.is_unsigned))), hx(k.want_s[m]));
            EXPECT_EQ(hx(u(fromint_slow_d(&g.cpu, k.v, k.width, k.is_unsigned))), hx(k.want_d[m]));
        }
}

// Rounds a magnitude to `digits` significant bits by integer arithmetic.
template <class T> T int_reference(uint64_t mag, bool neg, int mode) {
    // The digit count includes the implicit leading bit: 24 for float and 53 for double.
    constexpr int digits = std::numeric_limits<T>::digits;
    // Zero leaves early because it has no highest set bit to measure from, and it is +0 in every
    // mode.
    if (mag == 0) return T(0);
    const int top = 63 - std::countl_zero(mag);
    uint64_t q = mag;
    int shift = 0;
    if (top >= digits) {
        shift = top - digits + 1;
        // For 2^24 + 3 as a float the top bit is 24, so the shift is 1 and q is 0x800001. The
        // dropped bit equals the half and q is odd, so nearest raises q to 0x800002, which stands
        // for 2^24 + 4.
        q = mag >> shift;
        const uint64_t rest = mag & ((1ull << shift) - 1), half = 1ull << (shift - 1);
        bool up = false;
        if (mode == 0) up = rest > half || (rest == half && (q & 1));
        // The magnitude is rounded without its sign, so rounding up enlarges only positive values
        // and rounding down only negative ones. Toward zero matches no condition and just cuts.
        if (mode == 1) up = rest && !neg;
        if (mode == 2) up = rest && neg;
        // The carry may give q one more bit, but then it is a power of two and still exact.
        q += up;
    }
    const long double v = std::ldexp((long double)q, shift);
    // By now the value has no more significant bits than T holds, so this conversion is exact and
    // the current MXCSR mode cannot affect it.
    return T(neg ? -v : v);
}

TEST(fp_convert, IntegersMatchAnIntegerReference) {
    // The fixed seed gives the same numbers in each run, so a failure can be repeated.
    std::mt19937_64 rng(12345);
    for (int i = 0; i < 20000; i++) {
        // The random shift spreads the values over all lengths; without it nearly all would be
        // close to 64 bits long. Every third value then gets its top bit set, which makes it
        // negative as a signed 64-bit integer.
        uint64_t v = rng() >> (rng() % 64);
        if (i % 3 == 0) v |= 1ull << 63;
        // Width, sign and mode are taken from separate bits of the counter, so 16 consecutive
        // values cover every combination. For i = 5 that is 32 bits, signed, rounding up.
        const int width = i % 2 ? 32 : 64;
        const int uns = (i / 2) % 2;
        const int mode = (i / 4) % 4;
        bool neg;
        uint64_t mag;
        if (width == 32) {
            const int64_t x = uns ? int64_t(uint32_t(v)) : int64_t(int32_t(v));
            neg = x < 0;
            mag = neg ? 0 - uint64_t(x) : uint64_t(x);
        } else {
            neg = !uns && int64_t(v) < 0;
            // Unsigned subtraction is defined for the most negative value too: 0 - 2^63 is 2^63,
            // where negating the signed number would overflow.
            mag = neg ? 0 - v : v;
        }
        Guest g(kModes[mode]);
        SCOPED_TRACE(hx(v) + " width " + std::to_string(width) + (uns ? " unsigned " : " signed ") + kModeNames[mode]);
        // An assertion, so the run stops at the first mismatch instead of reporting thousands.
        ASSERT_EQ(hx(u(fromint_slow_s(&g.cpu, v, width, uns))), hx(u(int_reference<float>(mag, neg, mode))));
        ASSERT_EQ(hx(u(fromint_slow_d(&g.cpu, v, width, uns))), hx(u(int_reference<double>(mag, neg, mode))));
    }
}

// A double as bits and its single-precision result in each mode, first with FZ off and then with
// FZ on.
struct NarrowCase {
    uint64_t d;
    uint32_t plain[4], flushed[4];
};

TEST(fp_convert, DoubleToSingleUnderFpcr) {
    // A NaN keeps its sign and the top 23 bits of its fraction, and is quietened:
    // 0x7ff4000020000000 gives 0x200001, then 0x600001 with the quiet bit, so 0x7fe00001. Half the
    // smallest denormal, 2^-150, is a tie that nearest sends to zero.
    const NarrowCase cases[] = {
        {0x3ff0000010000000, {ONE, 0x3f800001, ONE, ONE}, {ONE, 0x3f800001, ONE, ONE}},   // 1 + 2^-24
        {0xbff0000010400000, {0xbf800001, NONE, 0xbf800001, NONE}, {0xbf800001, NONE, 0xbf800001, NONE}},
        {0x47f0000000000000, {INF, INF, MAXF, MAXF}, {INF, INF, MAXF, MAXF}},             // 2^128
        {0xc7f0000000000000, {NINF, NMAXF, NINF, NMAXF}, {NINF, NMAXF, NINF, NMAXF}},
        {0x47efffffefffffff, {MAXF, INF, MAXF, MAXF}, {MAXF, INF, MAXF, MAXF}},           // below the halfway point
        {0x7ff4000020000000, {0x7fe00001, 0x7fe00001, 0x7fe00001, 0x7fe00001}, {0x7fe00001, 0x7fe00001, 0x7fe00001, 0x7fe00001}},
        {0xfff8000000000000, {0xffc00000, 0xffc00000, 0xffc00000, 0xffc00000}, {0xffc00000, 0xffc00000, 0xffc00000, 0xffc00000}},
        {0x3810000000000000, {MINN, MINN, MINN, MINN}, {MINN, MINN, MINN, MINN}},         // 2^-126
        {0x380fffffff800000, {MINN, MINN, 0x007fffff, 0x007fffff}, {PZ, PZ, PZ, PZ}},     // 2^-126 (1 - 2^-30)
        {0xb7d0000000000000, {0x80080000, 0x80080000, 0x80080000, 0x80080000}, {NZ, NZ, NZ, NZ}},   // -2^-130
        {0x3690000000000000, {PZ, 0x00000001, PZ, PZ}, {PZ, PZ, PZ, PZ}},                 // 2^-150
        {0xb690000000000000, {NZ, NZ, 0x80000001, NZ}, {NZ, NZ, NZ, NZ}},
        {0x0000000000000001, {PZ, 0x00000001, PZ, PZ}, {PZ, PZ, PZ, PZ}},
    };
    for (const NarrowCase& k : cases)
        for (int m = 0; m < 4; m++) {
            SCOPED_TRACE(hx(k.d) + " " + kModeNames[m]);
            {
                // The inner block ends this object before the one with FZ is made, so each starts
                // from the test thread's own MXCSR.
                Guest g(kModes[m]);
                EXPECT_EQ(hx(u(simd_d2s_slow(&g.cpu, d(k.d)))), hx(k.plain[m]));
            }
            Guest g(kModes[m] | FZ);
            EXPECT_EQ(hx(u(simd_d2s_slow(&g.cpu, d(k.d)))), hx(k.flushed[m])) << "FZ";
        }
    // With DN both the payload of the first NaN and the sign of the second are lost.
    Guest g(kUp | DN);
    EXPECT_EQ(hx(u(simd_d2s_slow(&g.cpu, d(0x7ff4000020000000)))), hx(DNAN));
    EXPECT_EQ(hx(u(simd_d2s_slow(&g.cpu, d(0xfff8000000000000)))), hx(DNAN));
}

TEST(fp_control, RoundingEnterSetsOnlyTheRoundingBits) {
    // MXCSR numbers the directed modes differently from FPCR: 0x2000 is down and 0x4000 is up, so
    // the two are swapped. Copying the field across unchanged would exchange them.
    const uint32_t bits[4] = {0x0000, 0x4000, 0x2000, 0x6000};
    // The second value already rounds down and flushes. Entering has to replace its rounding bits
    // rather than add to them, and keep the flush bits.
    for (uint32_t incoming : {kCsrDefault, kCsrDefault | kCsrFlush | 0x2000}) {
        for (int m = 0; m < 4; m++) {
            Guest g(kModes[m]);
            // Overrides what Guest set, so the case controls the incoming state; Guest still
            // restores the thread's own value.
            _mm_setcsr(incoming);
            const uint32_t saved = simd_rm_enter(&g.cpu);
            EXPECT_EQ(saved, incoming);
            EXPECT_EQ(_mm_getcsr(), (incoming & ~0x6000u) | bits[m]) << kModeNames[m];
            simd_rm_leave(saved);
            EXPECT_EQ(_mm_getcsr(), incoming) << kModeNames[m];
        }
    }
}

// Every helper leaves MXCSR's control bits as it found them, whatever FPCR asks for and whatever
// the incoming rounding and flush bits are.
TEST(fp_control, HelpersLeaveMxcsrUnchanged) {
    std::vector<std::function<void(Cpu*)>> calls;
    // Each pair with the same index reaches a different path: a tiny product, a quiet and a
    // signalling NaN, infinity times zero, a denormal input and an overflow.
    const float sa[] = {f(0x3f7ffffe), f(Q1), f(S2), f(INF), f(0x00000001), f(MAXF)};
    const float sb[] = {f(0x00800001), f(ONE), f(PZ), f(PZ), f(NZ), f(ONEHALF)};
    for (int op = 0; op <= FPOP_MINNM; op++)
        for (int i = 0; i < 6; i++) {
            calls.push_back([=](Cpu* c) { slow_s(c, op, sa[i], sb[i], sb[i]); });
            // The last argument takes the place of a host result and need not be the right one,
            // because these calls are judged only by the state they leave behind.
            calls.push_back([=](Cpu* c) { redo_s(c, op, sa[i], sb[i], sb[i], sa[i]); });
            calls.push_back([=](Cpu* c) { fix_s(c, op, sa[i], sb[i], sb[i]); });
            calls.push_back([=](Cpu* c) { slow_d(c, op, double(sa[i]), double(sb[i]), 1.0); });
            calls.push_back([=](Cpu* c) { redo_d(c, op, double(sa[i]), double(sb[i]), 1.0, double(sa[i])); });
            calls.push_back([=](Cpu* c) { fix_d(c, op, double(sa[i]), double(sb[i]), 1.0); });
        }
    for (int op = 0; op <= FPOP_MINNM; op++) {
        // The lambdas copy what they use, since they run after the loop variables are gone.
        calls.push_back([=](Cpu* c) {
            const uint32_t a[4] = {0x3f7ffffe, Q1, INF, MAXF}, b[4] = {0x00800001, S2, PZ, ONEHALF};
            vslow_s(c, op, a, b, b);
        });
        calls.push_back([=](Cpu* c) {
            const uint64_t a[2] = {0x3feffffffffffffe, D_INF}, b[2] = {0x0010000000000001, 0};
            vslow_d(c, op, a, b, b);
        });
    }
    calls.push_back([](Cpu* c) { nan1_s(c, f(S1)); nan2_s(c, f(Q1), f(S2)); nan3_s(c, f(ONE), f(Q1), f(S2)); });
    calls.push_back([](Cpu* c) { nan1_d(c, 1.0); nan2_d(c, 1.0, 2.0); nan3_d(c, 1.0, 2.0, d(D_DNAN)); });
    calls.push_back([](Cpu*) { rsqrts_s(f(MAXF), f(ONEHALF)); rsqrts_d(d(D_MAX), d(D_ONEHALF)); });
    for (int width : {32, 64})
        for (int uns : {0, 1})
            calls.push_back([=](Cpu* c) {
                fromint_slow_s(c, 0x8000000000000401, width, uns);
                fromint_slow_d(c, 0x8000000000000401, width, uns);
            });
    // One conversion is tiny and the other too large for a single, so both ends of the range are
    // covered.
    calls.push_back([](Cpu* c) { simd_d2s_slow(c, d(0x380fffffff800000)); simd_d2s_slow(c, 1e300); });

    struct Env { uint64_t fpcr; uint32_t csr; };
    // The two halves of a row need not agree. The third asks for rounding down in FPCR while the
    // host rounds up, so a helper that rebuilds MXCSR from FPCR instead of restoring it is caught.
    const Env envs[] = {
        {0, kCsrDefault},
        {kUp | FZ | DN, kCsrDefault | kCsrFlush},
        {kDown, kCsrDefault | 0x4000},
        {kZero | FZ, kCsrDefault | kCsrFlush | 0x2000},
        {FZ, kCsrDefault | 0x6000},
    };
    for (const Env& e : envs) {
        Guest g(e.fpcr);
        for (size_t i = 0; i < calls.size(); i++) {
            // Set again before each call, so that a helper that leaves a wrong value is the one
            // reported and does not affect the next.
            _mm_setcsr(e.csr);
            calls[i](&g.cpu);
            // The sticky exception flags are left out of the comparison, as the arithmetic inside
            // a helper may raise them.
            ASSERT_EQ(hx(_mm_getcsr() & ~kCsrFlags), hx(e.csr)) << "call " << i << " fpcr " << hx(e.fpcr);
        }
        EXPECT_EQ(g.cpu.fpcr, e.fpcr);
        // The guest's status register stays at zero through all the calls: the helpers record no
        // exceptions there.
        EXPECT_EQ(g.cpu.fpsr, 0u);
    }
}

}  // namespace
