// Guest threads for the kernel suites: the job a thread runs, supervisor calls on a Cpu record,
// and the thread entry, which sits in each program's module table as lifted code.
#pragma once

#include <cstdint>
#include <cstring>
#include <functional>

#include "runtime/core/cpu.h"
#include "platform/plat.h"
#include "runtime/kernel/svc.h"

namespace {

// One guest thread's work. Fields shared with the host are read and written with atomics.
struct Job {
    std::function<void(Cpu*, Job&)> body;
    uint32_t handle = 0;   // the thread's own handle, known before it starts
    int in = 0, stop = 0, go = 0, done = 0;
    uint32_t r = 0, idx = 0;
    uint64_t a = 0, b = 0, n = 0, x = 0;
    double d = 0;
};

int ld(const int* p) { return __atomic_load_n(p, __ATOMIC_ACQUIRE); }
void st(int* p, int v) { __atomic_store_n(p, v, __ATOMIC_RELEASE); }

// One supervisor call with x0..x5; the result from w0.
uint32_t sv(Cpu* c, uint32_t n, uint64_t a0 = 0, uint64_t a1 = 0, uint64_t a2 = 0, uint64_t a3 = 0, uint64_t a4 = 0,
            uint64_t a5 = 0) {
    const uint64_t a[] = {a0, a1, a2, a3, a4, a5};
    memcpy(c->x, a, sizeof a);
    rt_svc(c, n, 0);
    return (uint32_t)c->x[0];
}

// The calling host thread's register record for calls made outside guest threads.
Cpu* host_cpu() {
    static thread_local Cpu* c = [] {
        Cpu* p = (Cpu*)plat_aligned_alloc(sizeof(Cpu), 64);
        memset(p, 0, sizeof *p);
        return p;
    }();
    return c;
}

// Polls pred every millisecond for up to a minute.
template <class F>
bool wait_until(F pred) {
    for (int i = 0; i < 60000; i++) {
        if (pred()) return true;
        plat_sleep_ms(1);
    }
    return pred();
}

// Host functions that act as translated code: the lifted-code range the kernel recognises.
#define GUEST __attribute__((section(".text.quil_guest"), noinline))

// Thread entry: runs the job's body, then ExitThread.
GUEST void g_entry(Cpu* c) {
    Job* j = (Job*)c->x[0];
    j->body(c, *j);
    rt_svc(c, 0x0a, 0);
}

}  // namespace
