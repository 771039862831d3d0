// Conventions of the translated guest functions: one host function per guest function, named by
// its guest address, starting with the profiling test.
#pragma once

#include "cpu.h"
#include "dispatch.h"

#define QUIL_FN_ENTER(addr)                                            \
    do {                                                               \
        if (__builtin_expect(fnprof_on, 0)) fnprof_hit((addr), c->x[30], c->x[0]); \
    } while (0)

// An indirect call: the target goes to pc and the return address to x30.
static inline void guest_call_indirect(Cpu* c, uint64_t target, uint64_t ret) {
    c->pc = target;
    c->x[30] = ret;
    rt_dispatch(c);
}
