// Between the kernel's own files: the global kernel lock, the thread, handle, wait and core
// tables, and the primitives the supervisor calls are built from. Everything here runs with the
// kernel lock G held unless said otherwise.
#pragma once

#include <cstdint>

#include "runtime/kernel/kernel.h"
#include "runtime/core/rt.h"

// A guest fiber on a host fiber of the thread that runs it.
struct Fiber {
    uint64_t addr;           // guest address of the SDK's fiber object: the key
    uint64_t func, arg;
    uint64_t stack, size;
    Cpu* cpu;
    PlatFiber* host;
    int state;               // F_NEW, F_STARTED, F_DONE
    int running;             // atomic: 1 while some thread runs it
};
enum { F_NEW = 0, F_STARTED = 1, F_DONE = 2 };

struct Handle {
    int kind;
    void* obj;
};

extern PlatMutex G;
extern Handle g_h[KERN_HANDLES];
extern RtThread* g_all;
extern RtThread* g_wait;
extern RtThread* g_main;
extern uint64_t g_wseq;
extern uint64_t g_sync_calls, g_sync_blocks;

// Virtual cores.
extern RtThread* g_core_owner[3];
extern RtThread* g_core_wait;
extern int g_held_max;
extern int g_mig_depth;
extern int g_cores_on, g_ap, g_ap_int, g_diag;
extern uint64_t g_gen_lo, g_gen_hi;
extern uint64_t g_ap_sent, g_ap_taken, g_ap_host, g_ap_pc, g_ap_deferred, g_ap_fail, g_ap_spin_ok;
extern uint64_t g_sync36, g_sync36_flag;
extern uint64_t g_pre_req, g_pre_n, g_pre_ns, g_pre_max, g_pre_stale, g_mig_n;
extern DgRel g_dg_rel;

// The calling host thread's guest thread, null on host threads. Read through a call that is
// never folded, so that code resumed on another host thread (a fiber) reads its own.
RtThread* kern_self();
// kern_self, stopping with the host-thread message for calls that need a guest thread.
RtThread* need_self(uint32_t svc);
inline bool tracing() { return (rt_trace & RT_TRACE_SCHED) != 0; }
// Scheduler tracing: adds the time since *since (when set) to a latency sum, count and maximum.
inline void add_latency(uint64_t* since, uint64_t* sum, uint64_t* n, uint64_t* max) {
    if (!tracing() || !*since) return;
    uint64_t d = kern_now_ns() - *since;
    *sum += d;
    ++*n;
    if (d > *max) *max = d;
    *since = 0;
}

// Handles (G held).
uint32_t handle_alloc(int kind, void* obj);
Handle* handle_entry(uint32_t h);                        // a used slot, or null
void* handle_obj(uint32_t h, int kind);                  // the object of a handle of this kind
RtThread* thread_of(uint32_t h);                         // kind 1, or the caller for KERN_SELF
// thread_of, logging "kernel: invalid handle" when it finds none.
RtThread* thread_arg(uint32_t h);
uint32_t handle_close(uint32_t h);

// Thread records.
RtThread* thr_new(int prio, int core, uint64_t mask);
void thr_link(RtThread* t);
void thr_unlink_free(RtThread* t);   // G held: unlinks; frees the memory
[[noreturn]] void thr_finish_jump(RtThread* t);   // the ExitThread jump of a thread running itself

// Wakes of a thread's cv. A wake taken under G is delivered once this host thread lets G go, so
// the woken thread does not find G still held and sleep a second time on it; a wait that lets G
// go delivers the pending wakes first. Every release of G goes through kern_unlock or kern_wait.
void wake_cv(RtThread* t);                        // G held
void kern_unlock();                               // releases G, then delivers
void kern_wait(RtThread* t, uint64_t ns = 0);     // on t's cv (ns 0: no time limit)
void wakes_settle(RtThread* t);                   // G held: no wake of t is still on its way

// Waits (G held).
uint32_t block(RtThread* t, int kind, int64_t ns);
void wake(RtThread* t, uint32_t result);
void wake_sync_all();
void lock_handoff(uint64_t addr);
uint32_t event_signal(uint32_t h);   // SignalEvent on a handle

// Virtual cores (G held, except cores_enabled and core_float).
int cores_enabled();
uint64_t core_float(uint64_t mask);
void core_take(RtThread* t);
void core_put(RtThread* t);
void core_grant(int c);
void core_migrate();
int core_better_waiter(RtThread* t, int c);
int prio_of(RtThread* t);
void core_forget(RtThread* t);       // no waiter names t as its target any more
void svc_sleep_thread(Cpu* c);
void svc_sync_preemption(Cpu* c);
// The guest's preemption-disable count and the kernel's deferred-preemption flag.
inline uint16_t* tlr_pdis(RtThread* t) { return (uint16_t*)(t->tlr + 0x100); }
inline uint16_t* tlr_deferred(RtThread* t) { return (uint16_t*)(t->tlr + 0x102); }

// Synchronisation calls.
int sync_svc(Cpu* c, uint32_t number);

// Diagnostics hooks (kernel_diag.cpp).
void acct(RtThread* t, int st);
void kern_crit_wake(RtThread* t);
void kern_diag_wait_begin(RtThread* t);
void kern_diag_wait_end(RtThread* t);
void kern_diag_sample(RtThread* waiter);
// The world clock the recording's world-time bounds are read from (tests replace it).
extern int64_t (*kern_world_clock)();
