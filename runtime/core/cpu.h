// The guest register record shared by the runtime and all translated code. The byte offsets are
// part of the contract with the translated modules.
#pragma once

#include <cstddef>
#include <cstdint>

struct RtThread;

struct alignas(16) Cpu {
    uint64_t x[32];          // X0..X30; x[30] is the link register; x[31] unused (sp is separate)
    uint64_t sp;
    uint64_t pc;             // target of the dispatched branch
    uint64_t nzcv;           // N Z C V in bits 31..28
    uint64_t tpidr;          // TPIDR_EL0
    uint64_t tpidrro;        // TPIDRRO_EL0
    uint64_t excl_addr;      // open exclusive monitor
    uint64_t excl_val;
    RtThread* thread;        // kernel record of the running thread, or null
    uint64_t fpcr;           // bits 22-23 RMode, 24 FZ, 25 DN
    uint64_t fpsr;
    uint64_t excl_val_hi;
    uint8_t reserved[168];
    unsigned __int128 v[32]; // V0..V31
};

static_assert(offsetof(Cpu, sp) == 256);
static_assert(offsetof(Cpu, pc) == 264);
static_assert(offsetof(Cpu, nzcv) == 272);
static_assert(offsetof(Cpu, tpidr) == 280);
static_assert(offsetof(Cpu, tpidrro) == 288);
static_assert(offsetof(Cpu, excl_addr) == 296);
static_assert(offsetof(Cpu, excl_val) == 304);
static_assert(offsetof(Cpu, thread) == 312);
static_assert(offsetof(Cpu, fpcr) == 320);
static_assert(offsetof(Cpu, fpsr) == 328);
static_assert(offsetof(Cpu, excl_val_hi) == 336);
static_assert(offsetof(Cpu, v) == 512);
static_assert(sizeof(Cpu) == 1024);

typedef void (*GuestFn)(Cpu* c);
