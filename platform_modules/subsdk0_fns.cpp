// Translated functions of the embedded multimedia module subsdk0, with its module table.
#include "translated.h"

// mov x0, #0x50; ret
static void f_7000a00100(Cpu* c) {
    QUIL_FN_ENTER(0x7000a00100);
    c->x[0] = 0x50;
}

// sub x0, x0, x1; ret
static void f_7000a00104(Cpu* c) {
    QUIL_FN_ENTER(0x7000a00104);
    c->x[0] = c->x[0] - c->x[1];
}

// br x1 (a tail call through a register)
static void f_7000a00180(Cpu* c) {
    QUIL_FN_ENTER(0x7000a00180);
    c->pc = c->x[1];
    rt_dispatch(c);
}

extern const uint64_t subsdk0_fn_addrs[] = {0x7000a00100, 0x7000a00104, 0x7000a00180};
extern const GuestFn subsdk0_fn_ptrs[] = {f_7000a00100, f_7000a00104, f_7000a00180};
extern const uint64_t subsdk0_fn_count = sizeof subsdk0_fn_addrs / sizeof subsdk0_fn_addrs[0];
