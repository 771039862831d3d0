// Translated functions of the embedded game module main, with its module table.
#include "translated.h"

// add x0, x0, x1; ret
static void f_7000000100(Cpu* c) {
    QUIL_FN_ENTER(0x7000000100);
    c->x[0] = c->x[0] + c->x[1];
}

// blr x2 (an indirect call), then add x0, x0, #1; ret
static void f_7000000110(Cpu* c) {
    QUIL_FN_ENTER(0x7000000110);
    uint64_t lr = c->x[30];
    guest_call_indirect(c, c->x[2], 0x7000000118);
    c->x[0] += 1;
    c->x[30] = lr;
}

// mov x0, #0x70; ret
static void f_7000000120(Cpu* c) {
    QUIL_FN_ENTER(0x7000000120);
    c->x[0] = 0x70;
}

// A function after a gap: lsl x0, x0, #1; ret
static void f_7000000200(Cpu* c) {
    QUIL_FN_ENTER(0x7000000200);
    c->x[0] <<= 1;
}

extern const uint64_t main_fn_addrs[] = {0x7000000100, 0x7000000110, 0x7000000120, 0x7000000200};
extern const GuestFn main_fn_ptrs[] = {f_7000000100, f_7000000110, f_7000000120, f_7000000200};
extern const uint64_t main_fn_count = sizeof main_fn_addrs / sizeof main_fn_addrs[0];
