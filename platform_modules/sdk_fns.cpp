// Translated functions of the embedded system SDK module sdk, with its module table.
#include "translated.h"

// mov x0, #0x5d; ret
static void f_7001200100(Cpu* c) {
    QUIL_FN_ENTER(0x7001200100);
    c->x[0] = 0x5d;
}

// eor x0, x0, x1; ret
static void f_7001200140(Cpu* c) {
    QUIL_FN_ENTER(0x7001200140);
    c->x[0] ^= c->x[1];
}

// mul x0, x0, x0; ret
static void f_7001200144(Cpu* c) {
    QUIL_FN_ENTER(0x7001200144);
    c->x[0] *= c->x[0];
}

extern const uint64_t sdk_fn_addrs[] = {0x7001200100, 0x7001200140, 0x7001200144};
extern const GuestFn sdk_fn_ptrs[] = {f_7001200100, f_7001200140, f_7001200144};
extern const uint64_t sdk_fn_count = sizeof sdk_fn_addrs / sizeof sdk_fn_addrs[0];
