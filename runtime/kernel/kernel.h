// Kernel: guest threads, virtual cores, handles, events, waits, fibers and system events.
#pragma once

#include <csetjmp>
#include <cstdint>

#include "runtime/core/cpu.h"
#include "platform/plat.h"

struct Fiber;

// Console result codes of the kernel calls.
enum : uint32_t {
    KERN_OK = 0,
    KERN_BAD_HANDLE = 0xE401,
    KERN_TIMED_OUT = 0xEA01,
    KERN_CANCELLED = 0xEC01,
    KERN_BAD_ENUM = 0xF001,
    KERN_BAD_STATE = 0xFA01,
};

// The pseudo-handle of the calling thread.
constexpr uint32_t KERN_SELF = 0xFFFF8000u;
constexpr int KERN_HANDLES = 4096;

// Handle kinds.
enum { O_FREE = 0, O_THREAD = 1, O_EVENT_R = 2, O_EVENT_W = 3, O_SESSION = 4, O_TMEM = 5 };
enum { KERN_SESSION = O_SESSION, KERN_TMEM = O_TMEM };

// What a thread waits for (kern_thread_state reports it; 100 once the thread has ended).
enum { KERN_WAIT_NONE = 0, KERN_WAIT_LOCK = 1, KERN_WAIT_CONDVAR = 2, KERN_WAIT_ADDRESS = 3, KERN_WAIT_SYNC = 4 };
constexpr uint32_t KERN_THREAD_ENDED = 100;

// Scheduling states (kept while scheduler tracing is on).
enum { S_OFF, S_RUN, S_CORE, S_HOST, S_SLEEP, S_SYNC, S_CV, S_LOCK, S_ADDR, S_N };

// The kick record of the holder that released a core, handed to the thread granted it.
struct DgRel {
    uint64_t kick, host_end, pc, lr;
    int host, pre, prio;
    uint32_t h;
};

// One guest thread. The first two words are read by the dispatcher and host entries without the
// kernel lock; everything else is guarded by it unless noted.
struct RtThread {
    int preempt;      // a higher-priority waiter wants this thread's virtual core
    int host_depth;   // host calls the thread is inside; 0 while it runs translated code
    uint32_t handle;
    uint64_t id;
    Cpu* cpu;         // the thread's own register record
    Cpu* cur;         // the record in use: cpu, or that of the guest fiber running on the thread
    uint64_t entry, arg, stack_top;
    int prio;
    int core;         // ideal virtual core
    uint64_t mask;    // core mask the scheduler uses
    uint64_t gmask;   // core mask as the guest set it
    int started, exited, closed, cancel, is_main;
    PlatCond cv;
    int wkind;
    int woke;
    uint64_t waddr, wkey;
    uint32_t wtag;
    uint32_t wres;
    uint64_t wseq;
    RtThread* next;   // in the wait list
    RtThread* all;    // in the list of all threads
    int cur_core;     // virtual core held, -1 none
    uint64_t cseq;
    RtThread* cnext;  // in the core-wait queue
    uint8_t* tlr;     // thread-local region (tpidrro), 1536 bytes
    uint8_t* tls;     // thread-local block (tpidr), 8 KiB
    jmp_buf exit_jmp;
    PlatFiber* base_fiber;
    Fiber* fiber;     // guest fiber running on the thread, null for the thread itself
    Fiber* leaving;   // the fiber just switched away from
    int exit_pending;
    uint32_t tid;
    int st;
    uint64_t st_since;
    uint64_t st_ns[S_N];
    uint64_t nblk, npre;
    uint64_t pre_since;
    uint64_t cpu_last;
    uint64_t wobj;
    uint32_t waker;
    uint64_t wake_at, grant_at;
    uint64_t lw_ns, lw_n, lw_max;
    uint64_t lg_ns, lg_n, lg_max;
    uint64_t sl_n, sl_req, sl_act;
    uint64_t sp_n, sp_ho, sp_site;
    RtThread* target; // while waiting for a core: the holder asked to yield
    PlatIntr* hthr;
    uint64_t ap_rip, ap_last;
    int ap_pending;
    uint64_t dg_since;
    int dg_cls;
    uint64_t dg_kick, dg_host_end, dg_pc, dg_lr;
    int dg_host_kick;
    uint32_t dg_svc;
    DgRel dg_rel;
    int exit_set;     // exit_jmp holds the thread's exit point
    int wakes_out;    // atomic: wakes of cv taken under G and not yet delivered (kern_unlock)
};

// A kernel event with a writable and a readable end.
struct Event {
    int signaled;
    int refs;
};

// Threads and the main thread.
uint32_t kern_main_thread(Cpu** out);
void kern_run_on_guest_main(void (*fn)(Cpu*));
uint64_t kern_now_ns();
Cpu* kern_cpu();
void kern_main_stack(uint64_t* base, uint64_t* size);
// The guest's view of its memory: mem_query with the main thread's stack shown as a stack and
// cut out of the free block around it.
struct RtMemoryInfo;
int kern_query_memory(uint64_t addr, RtMemoryInfo* out);
uint64_t kern_threads_created();
uint32_t kern_thread_state(uint32_t handle);
// Serves the kernel's supervisor calls; 0 for numbers it does not serve.
int kern_svc(Cpu* cpu, uint32_t number);

// Handles and events for host code.
uint32_t kern_handle_new(int kind, void* obj);
void* kern_handle_get(uint32_t handle, int kind);
void kern_handle_close(uint32_t handle);
uint32_t kern_event_new();
uint32_t kern_event_readable(uint32_t writable);
void kern_event_signal(uint32_t writable);

// Test switches of the condition-variable wait (the kernel self-test sets them).
extern int kern_test_cv_old_order;
extern void (*kern_test_cv_hook)();

// Guest fibers (overrides of the SDK's fiber functions) and system events.
void kern_fiber_initialize(Cpu* c);
void kern_fiber_finalize(Cpu* c);
void kern_fiber_switch(Cpu* c);
void kern_fiber_current(Cpu* c);
void kern_bind_system_event(Cpu* cpu, uint64_t ev, int autoclear);
void kern_signal_system_event(uint64_t ev);
// Tests: the guest addresses of the SDK's CreateSystemEvent and GetWritableHandleOfSystemEvent,
// in place of the loaded SDK's symbols.
void kern_test_system_event_fns(uint64_t create, uint64_t writable);

// Virtual cores.
// Gives up the calling guest thread's core around long host work; 1 when a core was given up.
int kern_core_away();
void kern_core_back(int* away);
void kern_core_stats(int* held_now, int* held_max);
void kern_core_stats_reset();
uint64_t rt_spin_gate(Cpu* cpu, uint64_t site);
// The synchronous preemption point (rt_dispatch and every supervisor call).
extern "C" void kern_checkpoint();
extern "C" uint64_t kern_ap_rip();
extern "C" void kern_ap_yield();
extern "C" void kern_ap_stub();
// Host-call depth tracking switch, and the hook when a thread leaves its outermost host call.
extern int kern_host_track;
void kern_host_left(RtThread* t);

// Diagnostics.
void kern_sched_report(uint64_t frame);
void kern_core_diag_frame(uint64_t frame, uint64_t interval_ns);
int kern_core_diag_on();
void kern_hang_dump();
void kern_pc_sample_start(int ms);
// Logs the guest call chain of cpu (link register, then the frame-pointer chain).
void kern_backtrace(const Cpu* cpu);
