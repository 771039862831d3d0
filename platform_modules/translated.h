// Conventions of the translated guest functions: one host function per guest function, named by
// its guest address, starting with the profiling test; and the code shapes the embedded modules
// share (module initialiser, constructor, PLT stub), each written for the instructions that
// tools/embedded_set.cpp places in the images.
#pragma once

#include <cstring>

#include "runtime/core/cpu.h"
#include "runtime/core/dispatch.h"
#include "platform_modules/embedded_set.h"

#define QUIL_FN_ENTER(addr)                                                         \
    do {                                                                            \
        if (__builtin_expect(fnprof_on, 0)) fnprof_hit((addr), c->x[30], c->x[0]); \
    } while (0)

// Guest memory, at the guest's own addresses.
static inline uint64_t ld64(uint64_t a) {
    uint64_t v;
    memcpy(&v, (const void*)a, 8);
    return v;
}
static inline uint32_t ld32(uint64_t a) {
    uint32_t v;
    memcpy(&v, (const void*)a, 4);
    return v;
}
static inline void st64(uint64_t a, uint64_t v) { memcpy((void*)a, &v, 8); }
static inline void st32(uint64_t a, uint32_t v) { memcpy((void*)a, &v, 4); }

// An indirect call: the target goes to pc and the return address to x30.
static inline void guest_call_indirect(Cpu* c, uint64_t target, uint64_t ret) {
    c->pc = target;
    c->x[30] = ret;
    rt_dispatch(c);
}

// A direct call (BL) to another translated function.
static inline void guest_call(Cpu* c, GuestFn fn, uint64_t ret) {
    c->x[30] = ret;
    fn(c);
}

// ADRP x16, slot / LDR x17, [x16, #lo] / ADD x16, x16, #lo / BR x17
static inline void guest_plt(Cpu* c, uint64_t slot) {
    c->x[16] = slot;
    c->x[17] = ld64(slot);
    c->pc = c->x[17];
    rt_dispatch(c);
}

// ADRP x8, word / MOV w9, #1 / STR w9, [x8, #lo] / RET
static inline void guest_set_word(Cpu* c, uint64_t word) {
    c->x[8] = word & ~0xfffull;
    c->x[9] = 1;
    st32(word, 1);
}

// The constructor: ADRP x8, count / LDR w9, [x8, #lo] / ADD w9, w9, #1 / STR w9, [x8, #lo] / RET
static inline void guest_ctor(Cpu* c, uint64_t base) {
    const uint64_t count = base + emb::kCtorCount;
    c->x[8] = count & ~0xfffull;
    c->x[9] = (uint32_t)(ld32(count) + 1);
    st32(count, (uint32_t)c->x[9]);
}

// DT_INIT: with a frame for x29, x30, x19 and x20, runs every init-array entry once
// (constructor flag 0 -> 1 -> 2); a flag already set returns at once.
static inline void guest_module_init(Cpu* c, uint64_t base, uint32_t entries) {
    const uint64_t self = base + emb::kInit, flag = base + emb::kCtorFlag, array = base + emb::kInitArray;
    const uint64_t sp = c->sp - 32;
    st64(sp, c->x[29]);
    st64(sp + 8, c->x[30]);
    st64(sp + 16, c->x[19]);
    st64(sp + 24, c->x[20]);
    c->sp = sp;
    c->x[29] = sp;
    c->x[8] = flag & ~0xfffull;
    c->x[9] = ld32(flag);
    if (c->x[9] == 0) {
        st32(flag, 1);
        c->x[19] = array;
        c->x[20] = array + 8ull * entries;
        while (c->x[19] < c->x[20]) {
            c->x[9] = ld64(c->x[19]);
            c->x[19] += 8;
            guest_call_indirect(c, c->x[9], self + 64);
        }
        c->x[8] = flag & ~0xfffull;
        c->x[9] = 2;
        st32(flag, 2);
    }
    c->x[19] = ld64(sp + 16);
    c->x[20] = ld64(sp + 24);
    c->x[29] = ld64(sp);
    c->x[30] = ld64(sp + 8);
    c->sp = sp + 32;
}

// The shared shapes as translated functions f_<addr> (addr in hexadecimal without 0x).
#define QUIL_MODULE_INIT(addr, base, entries) \
    void f_##addr(Cpu* c) {                  \
        QUIL_FN_ENTER(0x##addr);             \
        guest_module_init(c, base, entries); \
    }                                        \
    static_assert((base) + emb::kInit == 0x##addr)
#define QUIL_MODULE_CTOR(addr, base) \
    void f_##addr(Cpu* c) {          \
        QUIL_FN_ENTER(0x##addr);     \
        guest_ctor(c, base);         \
    }                                \
    static_assert((base) + emb::kCtor == 0x##addr)
#define QUIL_PLT_STUB(addr, base, i)             \
    void f_##addr(Cpu* c) {                      \
        QUIL_FN_ENTER(0x##addr);                 \
        guest_plt(c, (base) + emb::got_plt(i));  \
    }                                            \
    static_assert((base) + emb::plt(i) == 0x##addr)
#define QUIL_SET_WORD(addr, base, off, i)              \
    void f_##addr(Cpu* c) {                            \
        QUIL_FN_ENTER(0x##addr);                       \
        guest_set_word(c, (base) + emb::state(i));     \
    }                                                  \
    static_assert((base) + (off) == 0x##addr)
