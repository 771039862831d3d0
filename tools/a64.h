// Encoders for the few AArch64 instructions our module images hold. Addresses are image offsets
// (or any addresses with the same page alignment); registers are numbers, 31 is sp or zr by use.
#pragma once

#include <cstdint>

namespace a64 {

// Builds single 32-bit AArch64 instruction words as constant expressions, by OR-ing register
// numbers and immediates into a fixed opcode. Nothing is stored or emitted here: the caller places
// each word, and passes the address it will run at to the PC-relative encoders. Registers and
// plain immediates are not masked, so an oversized value would spill into neighbouring fields.
constexpr uint32_t SP = 31, ZR = 31;

// Values go straight into the low four bits of B.cond. HS and LO are the unsigned outcomes of a
// compare, and flipping bit 0 gives the opposite condition.
enum Cond : uint32_t { EQ = 0, NE = 1, HS = 2, LO = 3 };

constexpr uint32_t nop() { return 0xd503201fu; }
constexpr uint32_t ret() { return 0xd65f03c0u; }
constexpr uint32_t br(uint32_t rn) { return 0xd61f0000u | rn << 5; }
constexpr uint32_t blr(uint32_t rn) { return 0xd63f0000u | rn << 5; }
// The distance is counted in words and wraps as unsigned; the mask keeps its two's complement low
// 26 bits. From 0x1000 to 0xff8 is -2 words, field 0x3fffffe. Targets must lie within about 128
// MiB.
constexpr uint32_t b(uint64_t pc, uint64_t to) { return 0x14000000u | ((uint32_t)((to - pc) >> 2) & 0x3ffffffu); }
constexpr uint32_t bl(uint64_t pc, uint64_t to) { return 0x94000000u | ((uint32_t)((to - pc) >> 2) & 0x3ffffffu); }
// Only 19 bits of word distance fit here and in the compare-and-branch forms, so the reach is
// about 1 MiB either way.
constexpr uint32_t b_cond(uint32_t cond, uint64_t pc, uint64_t to) {
    return 0x54000000u | ((uint32_t)((to - pc) >> 2) & 0x7ffffu) << 5 | cond;
}
constexpr uint32_t cbz_x(uint32_t rt, uint64_t pc, uint64_t to) {
    return 0xb4000000u | ((uint32_t)((to - pc) >> 2) & 0x7ffffu) << 5 | rt;
}
constexpr uint32_t cbnz_w(uint32_t rt, uint64_t pc, uint64_t to) {
    return 0x35000000u | ((uint32_t)((to - pc) >> 2) & 0x7ffffu) << 5 | rt;
}

// ADRP rd, page of `to`, placed at pc.
constexpr uint32_t adrp(uint32_t rd, uint64_t pc, uint64_t to) {
    // Each address is cut to its page before subtracting. From 0x1ffc to 0x5010 is 5 - 1 = 4
    // pages, whereas shifting the byte difference would give 3.
    uint64_t imm = ((to >> 12) - (pc >> 12)) & 0x1fffff;
    return 0x90000000u | (uint32_t)(imm & 3) << 29 | (uint32_t)(imm >> 2) << 5 | rd;
}
// Supplies the offset within the page that ADRP leaves out, for a following add or load.
constexpr uint32_t lo12(uint64_t a) { return (uint32_t)(a & 0xfff); }

constexpr uint32_t add_x(uint32_t rd, uint32_t rn, uint32_t imm12) { return 0x91000000u | imm12 << 10 | rn << 5 | rd; }
constexpr uint32_t add_w(uint32_t rd, uint32_t rn, uint32_t imm12) { return 0x11000000u | imm12 << 10 | rn << 5 | rd; }
constexpr uint32_t subs_x(uint32_t rd, uint32_t rn, uint32_t imm12) { return 0xf1000000u | imm12 << 10 | rn << 5 | rd; }
// A SUBS whose result goes to the zero register, leaving only the flags.
constexpr uint32_t cmp_x(uint32_t rn, uint32_t rm) { return 0xeb000000u | rm << 16 | rn << 5 | ZR; }
constexpr uint32_t mov_x(uint32_t rd, uint32_t rm) { return 0xaa0003e0u | rm << 16 | rd; }
// Register 31 means sp in the immediate ADD but zr in the ORR behind mov_x, so copies to or from
// sp need this form.
constexpr uint32_t mov_sp(uint32_t rd, uint32_t rn) { return add_x(rd, rn, 0); }
constexpr uint32_t movz_x(uint32_t rd, uint32_t imm16) { return 0xd2800000u | imm16 << 5 | rd; }
constexpr uint32_t movz_w(uint32_t rd, uint32_t imm16) { return 0x52800000u | imm16 << 5 | rd; }
constexpr uint32_t add_xr(uint32_t rd, uint32_t rn, uint32_t rm) { return 0x8b000000u | rm << 16 | rn << 5 | rd; }
constexpr uint32_t mrs_cntpct(uint32_t rt) { return 0xd53be020u | rt; }
constexpr uint32_t svc(uint32_t imm16) { return 0xd4000001u | imm16 << 5; }
constexpr uint32_t brk(uint32_t imm16) { return 0xd4200000u | imm16 << 5; }

// Loads and stores with an unsigned offset in bytes (a multiple of the access size).
constexpr uint32_t ldr_x(uint32_t rt, uint32_t rn, uint32_t off) { return 0xf9400000u | (off / 8) << 10 | rn << 5 | rt; }
constexpr uint32_t ldr_w(uint32_t rt, uint32_t rn, uint32_t off) { return 0xb9400000u | (off / 4) << 10 | rn << 5 | rt; }
constexpr uint32_t str_w(uint32_t rt, uint32_t rn, uint32_t off) { return 0xb9000000u | (off / 4) << 10 | rn << 5 | rt; }
// Post-indexed: access [rn], then rn += imm.
constexpr uint32_t ldr_x_post(uint32_t rt, uint32_t rn, int32_t imm) {
    // The offset is a signed, unscaled 9-bit byte count, -256 to 255.
    return 0xf8400400u | ((uint32_t)imm & 0x1ff) << 12 | rn << 5 | rt;
}
constexpr uint32_t ldrb_post(uint32_t rt, uint32_t rn, int32_t imm) {
    return 0x38400400u | ((uint32_t)imm & 0x1ff) << 12 | rn << 5 | rt;
}
constexpr uint32_t strb_post(uint32_t rt, uint32_t rn, int32_t imm) {
    return 0x38000400u | ((uint32_t)imm & 0x1ff) << 12 | rn << 5 | rt;
}
// Register pairs: signed offset, pre-index and post-index, in bytes (multiples of 8).
constexpr uint32_t stp_x(uint32_t rt, uint32_t rt2, uint32_t rn, int32_t off) {
    // Dividing while still signed keeps negative offsets right: -32 becomes -4, field 0x7c. The
    // range is -512 to 504.
    return 0xa9000000u | ((uint32_t)(off / 8) & 0x7f) << 15 | rt2 << 10 | rn << 5 | rt;
}
constexpr uint32_t ldp_x(uint32_t rt, uint32_t rt2, uint32_t rn, int32_t off) {
    return 0xa9400000u | ((uint32_t)(off / 8) & 0x7f) << 15 | rt2 << 10 | rn << 5 | rt;
}
constexpr uint32_t stp_x_pre(uint32_t rt, uint32_t rt2, uint32_t rn, int32_t off) {
    return 0xa9800000u | ((uint32_t)(off / 8) & 0x7f) << 15 | rt2 << 10 | rn << 5 | rt;
}
constexpr uint32_t ldp_x_post(uint32_t rt, uint32_t rt2, uint32_t rn, int32_t off) {
    return 0xa8c00000u | ((uint32_t)(off / 8) & 0x7f) << 15 | rt2 << 10 | rn << 5 | rt;
}

// Known words checked at compile time, including a negative pair offset and the sp form of a move.
static_assert(stp_x_pre(29, 30, SP, -32) == 0xa9be7bfdu);
static_assert(ldp_x_post(29, 30, SP, 32) == 0xa8c27bfdu);
static_assert(stp_x(19, 20, SP, 16) == 0xa90153f3u);
static_assert(ldr_x_post(9, 19, 8) == 0xf8408669u);
static_assert(mov_sp(29, SP) == 0x910003fdu);
static_assert(brk(0x3e8) == 0xd4207d00u);

}  // namespace a64
