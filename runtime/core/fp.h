// AArch64 floating-point results on the host's SSE and FMA units. Translated code computes with
// the host instructions and calls these helpers where the two machines differ: the FPCR rounding
// mode, flush-to-zero (tininess before rounding), NaN propagation and the default NaN, and the
// instructions' own special results. Single precision passes as float, double as double, vectors
// as 128-bit values.
//
// The contract for translated code:
// - Min and max (ops 11-14) always take slow_* or vslow_*: the host's MINSS/MAXSS family answers
//   NaNs and signed zeros differently, and redo_* and fix_* do not handle these ops.
// - Double to single runs on the host's conversion only with FPCR.RMode nearest and FZ and DN
//   both clear (only then is it the AArch64 result); with FZ or DN set, or another rounding mode,
//   it takes simd_d2s_slow.
#pragma once

#include <immintrin.h>

#include <cstdint>

#include "runtime/core/cpu.h"

// FPCR bits the helpers read; they never write fpcr or fpsr.
enum : uint64_t {
    FPCR_RMODE_SHIFT = 22,        // 0 nearest even, 1 toward +inf, 2 toward -inf, 3 toward zero
    FPCR_RMODE = 3ull << 22,
    FPCR_FZ = 1ull << 24,         // denormal inputs and tiny results become signed zeros
    FPCR_DN = 1ull << 25,         // every NaN result is the default NaN
};

// The op argument of every helper kind; a, b, c are the operands in argument order.
enum FpOp : int {
    FPOP_ADD = 0,     // a + b
    FPOP_SUB = 1,     // a - b
    FPOP_MUL = 2,     // a * b
    FPOP_MULX = 3,    // a * b, 0 * inf gives +-2
    FPOP_NMUL = 4,    // -(a * b)
    FPOP_DIV = 5,     // a / b
    FPOP_ABD = 6,     // |a - b|
    FPOP_SQRT = 7,    // sqrt(a)
    FPOP_FMA = 8,     // a + b * c, one rounding
    FPOP_RECPS = 9,   // 2 + a * b, one rounding (the caller negates one operand)
    FPOP_RSQRTS = 10, // (3 + a * b) / 2, one rounding (the caller negates one operand)
    FPOP_MAX = 11,
    FPOP_MIN = 12,
    FPOP_MAXNM = 13,  // a single quiet NaN loses to a number
    FPOP_MINNM = 14,
};

// The exact AArch64 result under the current FPCR.
float slow_s(Cpu* cpu, int op, float a, float b, float c);
double slow_d(Cpu* cpu, int op, double a, double b, double c);

// r is the host result computed in round-to-nearest; returns the AArch64 result.
float redo_s(Cpu* cpu, int op, float a, float b, float c, float r);
double redo_d(Cpu* cpu, int op, double a, double b, double c, double r);

// The AArch64 result of an operation whose host result was a NaN (or infinite, for FPOP_RSQRTS).
float fix_s(Cpu* cpu, int op, float a, float b, float c);
double fix_d(Cpu* cpu, int op, double a, double b, double c);

// NaN results of one-, two- and three-operand operations: signalling NaNs first (quietened), then
// quiet NaNs, in operand order; the default NaN when no operand is a NaN or FPCR.DN is set.
float nan1_s(Cpu* cpu, float a);
double nan1_d(Cpu* cpu, double a);
float nan2_s(Cpu* cpu, float a, float b);
double nan2_d(Cpu* cpu, double a, double b);
float nan3_s(Cpu* cpu, float a, float b, float c);
double nan3_d(Cpu* cpu, double a, double b, double c);

// (3 + a * b) / 2 with one rounding in the host's current rounding mode, without intermediate
// overflow.
float rsqrts_s(float a, float b);
double rsqrts_d(double a, double b);

// The low 32 bits (width 32) or all 64 bits of v, signed or unsigned, converted under FPCR.RMode.
float fromint_slow_s(Cpu* cpu, uint64_t v, int width, int is_unsigned);
double fromint_slow_d(Cpu* cpu, uint64_t v, int width, int is_unsigned);

// The operation on every lane of the 128-bit vectors at a, b and c (4 singles or 2 doubles). b and
// c may be null for operations that do not read them.
__m128 vslow_s(Cpu* cpu, int op, const void* a, const void* b, const void* c);
__m128d vslow_d(Cpu* cpu, int op, const void* a, const void* b, const void* c);

// Double to single under FPCR (rounding mode, flush-to-zero, default NaN).
float simd_d2s_slow(Cpu* cpu, double d);

// Sets the host rounding bits (MXCSR 13-14) from FPCR.RMode, writing MXCSR only when they differ,
// and returns the MXCSR before; simd_rm_leave puts the rounding bits back. FTZ and DAZ are left
// alone.
uint32_t simd_rm_enter(const Cpu* cpu);
void simd_rm_leave(uint32_t saved);
