// Virtual cores: three cores passed between guest threads by priority, synchronous preemption at
// dispatches and supervisor calls, asynchronous preemption through thread interruption, priority
// inheritance, the guest's preemption-disable protocol, yielding, sleeping and the spin gate.
#include <immintrin.h>

#include <cstring>

#include "runtime/core/cfg.h"
#include "runtime/core/dispatch.h"
#include "runtime/core/hostfn.h"
#include "runtime/kernel/kernel_internal.h"
#include "runtime/kernel/svc.h"

// Guest threads run translated code while they own a slot of g_core_owner: core_take claims a free
// slot or queues the thread on g_core_wait, and core_put empties the slot so that core_grant can
// pass it to the best waiter. A waiter also asks a holder to yield through its preempt word, which
// the holder sees in kern_checkpoint, or sooner when interrupt_holder redirects it to
// kern_ap_stub. Lower numbers are better priorities, and cseq orders waiters of equal priority.
// The owner table and the queue change under G; cur_core, preempt and g_core_waiting are stored
// atomically because they are also read without it.
RtThread* g_core_owner[3];
RtThread* g_core_wait;
int g_held_max;
int g_mig_depth;
// -1 means the settings have not been read, so tests such as g_ap > 0 or g_diag > 0 treat that
// state as off.
int g_cores_on = -1, g_ap = -1, g_ap_int, g_diag = -1;
uint64_t g_gen_lo, g_gen_hi;
int kern_host_track;
uint64_t g_ap_sent, g_ap_taken, g_ap_host, g_ap_pc, g_ap_deferred, g_ap_fail, g_ap_spin_ok;
uint64_t g_sync36, g_sync36_flag;
uint64_t g_pre_req, g_pre_n, g_pre_ns, g_pre_max, g_pre_stale, g_mig_n;
DgRel g_dg_rel;

namespace {

constexpr int kCores = 3;
constexpr int kKickScan = 64;
constexpr uint64_t kMs = 1000000;
constexpr uint64_t kSpinNs = 250000;
constexpr int kLoggedInterrupts = 40;

PlatOnce g_cores_once, g_float_once, g_spin_once;
int g_float;
int g_core_waiting;   // threads in the core-wait queue, read without G by the spin gate
int g_spin_on = -1;
uint64_t g_spin_handoff_ns;
// The calling thread's current spin: the loop site, the time of its last pass and the time the
// spin began.
thread_local uint64_t sw_head, sw_last, sw_t0;

uint16_t load16(uint16_t* p) { return __atomic_load_n(p, __ATOMIC_RELAXED); }
void store16(uint16_t* p, uint16_t v) { __atomic_store_n(p, v, __ATOMIC_RELAXED); }
// The release store pairs with the acquire load in core_take, which spins on cur_core without G.
void set_core(RtThread* t, int c) { __atomic_store_n(&t->cur_core, c, __ATOMIC_RELEASE); }
void set_preempt(RtThread* t, int v) { __atomic_store_n(&t->preempt, v, __ATOMIC_RELEASE); }
// Bit c of the mask allows core c: mask 5 allows cores 0 and 2.
bool may_run(const RtThread* t, int c) { return t->mask >> c & 1; }

// The range of the host entries of every linked module's translated functions (the lifted code);
// the range is used only when no host code of the dispatch path lies inside it.
void lifted_range() {
    static RtModule mods[16];
    int n = rt_linked_modules(mods, 16);
    // Without functions lo stays above hi, so the lo < hi test below rejects the empty range.
    uint64_t lo = ~0ull, hi = 0;
    for (int m = 0; m < n; m++)
        for (uint64_t i = 0; i < mods[m].count; i++) {
            uint64_t h = (uint64_t)mods[m].fns[i];
            if (h < lo) lo = h;
            if (h > hi) hi = h;
        }
    const uint64_t host[] = {(uint64_t)&rt_call, (uint64_t)&rt_dispatch, (uint64_t)&rt_svc,
                             (uint64_t)&kern_checkpoint, (uint64_t)&kern_ap_stub};
    bool ok = n > 0 && lo < hi;
    // interrupt_holder takes an address in the range for translated code; a host entry inside it
    // would make that test wrong.
    for (uint64_t h : host) ok = ok && !(h >= lo && h <= hi);
    if (ok) {
        g_gen_lo = lo;
        g_gen_hi = hi;
        kern_host_track = 1;
    } else {
        rt_log("kernel: asynchronous preemption off: the lifted code range %#llx-%#llx holds host code",
               (unsigned long long)lo, (unsigned long long)hi);
        g_ap = 0;
    }
}

void read_settings(void*) {
    // The switch is inverted: setting it lets threads run without holding a core.
    g_cores_on = !cfg_bool("QUIL_FREE_CORES");
    const char* d = cfg_get("QUIL_CORE_DIAG");
    g_diag = d && *d && strcmp(d, "0") != 0;
    if (g_diag) {
        kern_host_track = 1;
        rt_log("core-diag: on (QUIL_CORE_DIAG)");
    }
    const char* a = cfg_value("QUIL_ASYNC_PREEMPT");
    g_ap = strcmp(a, "0") != 0;
    // The value 0 clears both flags. The value 2 keeps g_ap, so priority inheritance and the
    // preemption-disable protocol work without interrupts.
    g_ap_int = g_ap && strcmp(a, "2") != 0;
    if (g_ap) lifted_range();
    uint64_t exe = plat_exe_base();
    rt_log("kernel: asynchronous preemption of virtual cores %s, priority inheritance and preemption disable %s; "
           "lifted code exe+%#llx-exe+%#llx",
           g_ap_int ? "on" : "off", g_ap ? "on (QUIL_ASYNC_PREEMPT=0 turns all off)" : "off",
           (unsigned long long)(g_gen_lo ? g_gen_lo - exe : 0), (unsigned long long)(g_gen_hi ? g_gen_hi - exe : 0));
}

int held_now() {
    int n = 0;
    for (RtThread* o : g_core_owner) n += o != nullptr;
    return n;
}

// Writes both sides of the ownership together. The slot must be empty and t must not be in the
// wait queue.
void assign(RtThread* t, int c) {
    set_core(t, c);
    g_core_owner[c] = t;
    int n = held_now();
    if (n > g_held_max) g_held_max = n;
}

// Prefers the ideal core, then the lowest free one the mask allows; -1 when there is none. With
// ideal core 2 taken and mask 7, a free core 0 wins over a free core 1.
int free_core(const RtThread* t) {
    if (t->core >= 0 && t->core < kCores && may_run(t, t->core) && !g_core_owner[t->core]) return t->core;
    for (int c = 0; c < kCores; c++)
        if (may_run(t, c) && !g_core_owner[c]) return c;
    return -1;
}

// Some queued thread that may run on core c has an effective priority better than p (or equal
// to it when `equal` is set).
bool waiter_beats(int p, int c, bool equal) {
    for (RtThread* w = g_core_wait; w; w = w->cnext) {
        if (!may_run(w, c)) continue;
        int e = prio_of(w);
        if (e < p || (equal && e == p)) return true;
    }
    return false;
}

// Asks holders to yield for the most important queued threads, one holder per core.
void kick_holders() {
    RtThread* q[kKickScan];
    int qp[kKickScan];
    int n = 0;
    // Insertion sort, best first: lower priority number, then earlier cseq. Waiters past the first
    // 64 in the list are left out of this round.
    for (RtThread* w = g_core_wait; w && n < kKickScan; w = w->cnext) {
        int p = prio_of(w), i = n++;
        for (; i > 0 && (qp[i - 1] > p || (qp[i - 1] == p && q[i - 1]->cseq > w->cseq)); i--) {
            q[i] = q[i - 1];
            qp[i] = qp[i - 1];
        }
        q[i] = w;
        qp[i] = p;
    }
    int hp[kCores];
    for (int c = 0; c < kCores; c++) hp[c] = g_core_owner[c] ? prio_of(g_core_owner[c]) : 0;
    bool assigned[kCores] = {};
    int nassigned = 0;
    for (int i = 0; i < n && nassigned < kCores; i++) {
        RtThread* w = q[i];
        int best = -1;
        for (int c = 0; c < kCores; c++) {
            RtThread* h = g_core_owner[c];
            // The waiter must be strictly better, so equal priorities do not preempt each other
            // here.
            if (assigned[c] || !h || !may_run(w, c) || qp[i] >= hp[c]) continue;
            // The least important holder is asked; on a tie, one that was asked already is
            // preferred, so that no second thread is disturbed.
            if (best < 0 || hp[c] > hp[best] || (hp[c] == hp[best] && h->preempt && !g_core_owner[best]->preempt))
                best = c;
        }
        if (best < 0) continue;
        RtThread* h = g_core_owner[best];
        w->target = h;
        assigned[best] = true;
        nassigned++;
        // The target is set even when the request already stands, so that this waiter can
        // interrupt the holder too.
        if (h->preempt) continue;
        set_preempt(h, 1);
        uint64_t now = tracing() || g_diag > 0 ? kern_now_ns() : 0;
        if (tracing()) {
            h->pre_since = now;
            g_pre_req++;
        }
        if (g_diag > 0) {
            h->dg_kick = now;
            h->dg_host_kick = __atomic_load_n(&h->host_depth, __ATOMIC_RELAXED) > 0;
        }
    }
}

// The guest disabled preemption: note that the kernel wanted to preempt it.
bool guest_disabled(RtThread* h) {
    if (!load16(tlr_pdis(h))) return false;
    // The mark stays in the thread-local region until svc_sync_preemption clears it.
    store16(tlr_deferred(h), 1);
    g_ap_deferred++;
    return true;
}

// Interrupts the holder the waiter targets and redirects it into a yield when it runs translated
// code and may be preempted.
void interrupt_holder(RtThread* w) {
    RtThread* h = w->target;
    // ap_pending is set while an earlier redirect has not yet reached kern_ap_yield.
    if (!h || h->cur_core < 0 || !h->preempt || !h->hthr || h->ap_pending) return;
    if (__atomic_load_n(&h->host_depth, __ATOMIC_ACQUIRE) > 0) {
        g_ap_host++;
        return;
    }
    if (guest_disabled(h)) return;
    uint64_t now = kern_now_ns();
    // One holder is stopped at most once per millisecond, however many waiters target it.
    if (now - h->ap_last < kMs) return;
    h->ap_last = now;
    uint64_t rip, rsp;
    if (!plat_intr_stop(h->hthr, &rip, &rsp)) {
        g_ap_fail++;
        return;
    }
    // The holder kept running until the stop, so it may have entered a host call or disabled
    // preemption since the checks above; both are tested again now that it stands still.
    bool refuse = true;
    if (rip < g_gen_lo || rip > g_gen_hi)
        g_ap_pc++;
    else if (__atomic_load_n(&h->host_depth, __ATOMIC_ACQUIRE) > 0)
        g_ap_host++;
    else
        refuse = guest_disabled(h);
    if (refuse) {
        plat_intr_resume(h->hthr, 0);
        return;
    }
    // Published to the redirected thread, which reads it outside the lock.
    __atomic_store_n(&h->ap_rip, rip, __ATOMIC_RELEASE);
    h->ap_pending = 1;
    if (!plat_intr_resume(h->hthr, (uint64_t)&kern_ap_stub)) {
        h->ap_pending = 0;
        g_ap_fail++;
        return;
    }
    if (g_ap_sent++ < kLoggedInterrupts) {
        uint64_t exe = plat_exe_base();
        rt_log("kernel: interrupt %#x p%d at exe+%#llx rsp %#llx for %#x p%d", h->handle, h->prio,
               (unsigned long long)(rip - exe), (unsigned long long)rsp, w->handle, w->prio);
    }
}

// Gives the core up and queues again behind the better waiter.
void requeue(RtThread* t) {
    // t is not queued while core_put grants the core, so the best waiter gets it first. core_take
    // may release G and block, so callers must not rely on state read before this.
    core_put(t);
    core_take(t);
}

void note_guest_pc(RtThread* t) {
    if (g_diag > 0) {
        t->dg_pc = t->cur->pc;
        t->dg_lr = t->cur->x[30];
    }
}

void read_spin_settings(void*) {
    const char* h = cfg_get("QUIL_SPIN_HANDOFF_US");
    // Microseconds become nanoseconds: 200 gives 200000, and an unset or empty value gives 50000.
    g_spin_handoff_ns = h && *h ? strtoull(h, nullptr, 10) * 1000 : 50000;
    const char* s = cfg_get("QUIL_SPIN");
    g_spin_on = s && *s ? strcmp(s, "0") != 0 : 1;
}

}  // namespace

int cores_enabled() {
    plat_once(&g_cores_once, read_settings, nullptr);
    return g_cores_on;
}

// Widens exactly mask 2; masks 3 and 6, which also include core 1, come back unchanged.
uint64_t core_float(uint64_t mask) {
    plat_once(&g_float_once, [](void*) {
        g_float = cfg_bool("QUIL_CORE_FLOAT");
        if (g_float) rt_log("kernel: threads pinned to virtual core 1 may run on any application core (QUIL_CORE_FLOAT)");
    }, nullptr);
    return mask == 2 && g_float ? 7 : mask;
}

// Priority inheritance: a thread whose handle stands in a lock word takes the best priority among
// that lock's waiters. A holder at 44 with a waiter at 28 counts as 28. It goes one level deep,
// since a waiter's own prio is used and not what it inherits. Walking g_wait needs G.
int prio_of(RtThread* t) {
    int p = t->prio;
    if (g_ap > 0)
        for (RtThread* w = g_wait; w; w = w->next)
            if (w->wkind == KERN_WAIT_LOCK && w->prio < p &&
                (__atomic_load_n((uint32_t*)w->waddr, __ATOMIC_RELAXED) & ~0x40000000u) == t->handle)
                p = w->prio;
    return p;
}

int core_better_waiter(RtThread* t, int c) { return waiter_beats(prio_of(t), c, false); }

void core_take(RtThread* t) {
    if (t->cur_core >= 0) return;
    if (!cores_enabled()) {
        acct(t, S_RUN);
        return;
    }
    // G is released before the fatal call, so that it does not run under the lock.
    if (!(t->mask & 7)) {
        kern_unlock();
        rt_fatal("kernel: thread %#x core mask %#llx has no application core", t->handle, (unsigned long long)t->mask);
    }
    int c = free_core(t);
    if (c >= 0) {
        assign(t, c);
        acct(t, S_RUN);
        return;
    }
    acct(t, S_CORE);
    t->cseq = ++g_wseq;
    t->cnext = g_core_wait;
    g_core_wait = t;
    __atomic_store_n(&g_core_waiting, g_core_waiting + 1, __ATOMIC_RELAXED);
    t->target = nullptr;
    if (g_diag > 0) kern_diag_wait_begin(t);
    kick_holders();
    // A core can be free yet barred to t by its mask. Moving a holder there may open a core that t
    // can use.
    for (int i = 0; i < 3 && t->cur_core < 0; i++) core_migrate();
    if (g_ap_int > 0 && t->target && t->cur_core < 0) {
        // Spins up to 250 us without G, which the holder needs in kern_checkpoint to hand its core
        // over; a quick handover spares this thread a sleep.
        kern_unlock();
        uint64_t end = kern_now_ns() + kSpinNs;
        while (__atomic_load_n(&t->cur_core, __ATOMIC_ACQUIRE) < 0 && kern_now_ns() < end) _mm_pause();
        plat_mutex_lock(&G);
        if (t->cur_core >= 0) g_ap_spin_ok++;
    }
    while (t->cur_core < 0) {
        if (g_diag > 0) kern_diag_sample(t);
        if (g_ap_int > 0) {
            interrupt_holder(t);
            if (t->cur_core >= 0) break;
            // The 1 ms timeout brings the waiter back to try the interrupt again: a holder refused
            // now, for example inside a host call, may be interruptible later.
            kern_wait(t, kMs);
        } else if (g_diag > 0) {
            kern_wait(t, 2 * kMs);
        } else {
            kern_wait(t);
        }
    }
    add_latency(&t->grant_at, &t->lg_ns, &t->lg_n, &t->lg_max);
    if (g_diag > 0) kern_diag_wait_end(t);
    t->target = nullptr;
    acct(t, S_RUN);
}

void core_put(RtThread* t) {
    int c = t->cur_core;
    if (c < 0) return;
    if (tracing() && t->pre_since) t->npre++;
    add_latency(&t->pre_since, &g_pre_ns, &g_pre_n, &g_pre_max);
    t->pre_since = 0;
    if (g_diag > 0) {
        // Saved before the fields are cleared; core_grant copies the record to the thread that
        // gets the core.
        g_dg_rel = {t->dg_kick, t->dg_host_end, t->dg_pc, t->dg_lr, t->dg_host_kick, t->preempt, t->prio, t->handle};
        t->dg_kick = t->dg_host_end = 0;
        t->dg_host_kick = 0;
    }
    set_core(t, -1);
    // The request concerned this holding of the core and must not carry over to the thread's next
    // one.
    set_preempt(t, 0);
    g_core_owner[c] = nullptr;
    core_grant(c);
}

void core_grant(int c) {
    RtThread** link = nullptr;
    int bp = 0;
    // Walking by link lets the chosen waiter be taken out of the list without a second search.
    for (RtThread** p = &g_core_wait; *p; p = &(*p)->cnext) {
        RtThread* w = *p;
        if (!may_run(w, c)) continue;
        int e = prio_of(w);
        if (!link || e < bp || (e == bp && w->cseq < (*link)->cseq)) {
            link = p;
            bp = e;
        }
    }
    if (!link) {
        // No waiter may use c, but a holder moved onto it could free a core that suits one.
        core_migrate();
        return;
    }
    RtThread* w = *link;
    *link = w->cnext;
    w->cnext = nullptr;
    __atomic_store_n(&g_core_waiting, g_core_waiting - 1, __ATOMIC_RELAXED);
    // Ownership is set before the wake, so the woken thread finds cur_core set and leaves its loop
    // in core_take.
    assign(w, c);
    if (g_diag > 0) w->dg_rel = g_dg_rel;
    if (tracing()) w->grant_at = kern_now_ns();
    wake_cv(w);
}

void core_migrate() {
    // core_grant calls back here when no waiter fits; the flag stops that recursion.
    if (g_mig_depth) return;
    for (int f = 0; f < kCores; f++) {
        if (g_core_owner[f]) continue;
        for (int c = 0; c < kCores; c++) {
            RtThread* h = g_core_owner[c];
            if (c == f || !h || !may_run(h, f)) continue;
            bool helps = false;
            // Example: core 0 is free, a waiter has mask 2 and the holder of core 1 has mask 3.
            // The holder moves to core 0 and the waiter gets core 1.
            for (RtThread* w = g_core_wait; w && !helps; w = w->cnext) helps = may_run(w, c) && !may_run(w, f);
            if (!helps) continue;
            g_core_owner[f] = h;
            g_core_owner[c] = nullptr;
            set_core(h, f);
            g_mig_n++;
            g_mig_depth = 1;
            core_grant(c);
            g_mig_depth = 0;
            return;
        }
    }
}

// Drops the pointers waiters keep to t as their target, which interrupt_holder would otherwise
// follow.
void core_forget(RtThread* t) {
    for (RtThread* w = g_all; w; w = w->all)
        if (w->target == t) w->target = nullptr;
}

extern "C" void kern_checkpoint() {
    RtThread* t = kern_self();
    // The unlocked test keeps the usual pass cheap. Whether a better waiter still exists is
    // decided again under G.
    if (!t || !__atomic_load_n(&t->preempt, __ATOMIC_ACQUIRE)) return;
    plat_mutex_lock(&G);
    note_guest_pc(t);
    if (t->cur_core >= 0 && core_better_waiter(t, t->cur_core)) {
        if (g_ap <= 0 || !load16(tlr_pdis(t))) {
            requeue(t);
        } else {
            // The guest disabled preemption: the request becomes the deferred mark, and
            // svc_sync_preemption yields later if a better waiter is queued then.
            store16(tlr_deferred(t), 1);
            set_preempt(t, 0);
            g_ap_deferred++;
        }
    } else {
        // The waiter behind the request is gone or no longer better, so the request is withdrawn
        // and the core kept.
        set_preempt(t, 0);
        t->pre_since = 0;
        t->dg_kick = t->dg_host_end = 0;
        t->dg_host_kick = 0;
        g_pre_stale++;
    }
    kern_unlock();
}

extern "C" uint64_t kern_ap_rip() { return __atomic_load_n(&kern_self()->ap_rip, __ATOMIC_ACQUIRE); }

extern "C" void kern_ap_yield() {
    RtThread* t = kern_self();
    plat_mutex_lock(&G);
    // Cleared whether or not the thread yields; while it is set, interrupt_holder skips the
    // thread.
    t->ap_pending = 0;
    if (t->preempt && t->cur_core >= 0 && (g_ap <= 0 || !load16(tlr_pdis(t))) && core_better_waiter(t, t->cur_core)) {
        note_guest_pc(t);
        g_ap_taken++;
        requeue(t);
    }
    kern_unlock();
}

int kern_core_away() {
    RtThread* t = kern_self();
    if (!t) return 0;
    plat_mutex_lock(&G);
    // A result of 0 makes kern_core_back do nothing, so a thread that held no core does not
    // acquire one.
    if (t->cur_core < 0) {
        kern_unlock();
        return 0;
    }
    core_put(t);
    acct(t, S_HOST);
    if (tracing()) t->wobj = (uint64_t)__builtin_return_address(0) - plat_exe_base();
    kern_unlock();
    return 1;
}

void kern_core_back(int* away) {
    RtThread* t = *away ? kern_self() : nullptr;
    if (t) {
        plat_mutex_lock(&G);
        core_take(t);
        kern_unlock();
    }
    *away = 0;
}

void kern_core_stats(int* held, int* max) {
    plat_mutex_lock(&G);
    *held = held_now();
    *max = g_held_max;
    kern_unlock();
}

void kern_core_stats_reset() {
    plat_mutex_lock(&G);
    g_held_max = held_now();
    kern_unlock();
}

void svc_sleep_thread(Cpu* c) {
    RtThread* t = need_self(0x0b);
    int64_t ns = (int64_t)c->x[0];
    plat_mutex_lock(&G);
    if (ns <= 0) {
        // A sleep of zero or less is a yield, and here equal priority is enough to hand the core
        // over.
        bool hand_over = t->cur_core >= 0 && waiter_beats(prio_of(t), t->cur_core, true);
        if (hand_over) requeue(t);
        kern_unlock();
        if (!hand_over) plat_yield();
        return;
    }
    core_put(t);
    acct(t, S_SLEEP);
    t->wobj = (uint64_t)ns;
    t->nblk++;
    kern_unlock();
    uint64_t t0 = kern_now_ns();
    // Sleeps up to 1 ms spin on the clock: 500000 ns spins, 2000000 ns goes to the host's wait.
    // The virtual core is free in both cases.
    if ((uint64_t)ns > kMs)
        plat_wait_ns((uint64_t)ns);
    else
        while (kern_now_ns() - t0 < (uint64_t)ns) _mm_pause();
    // Measured before core_take, so that waiting for a core does not count as sleep.
    uint64_t took = kern_now_ns() - t0;
    plat_mutex_lock(&G);
    t->sl_n++;
    t->sl_req += (uint64_t)ns;
    t->sl_act += took;
    core_take(t);
    kern_unlock();
}

void svc_sync_preemption(Cpu* c) {
    RtThread* t = need_self(0x36);
    __atomic_add_fetch(&g_sync36, 1, __ATOMIC_RELAXED);
    if (load16(tlr_deferred(t))) __atomic_add_fetch(&g_sync36_flag, 1, __ATOMIC_RELAXED);
    store16(tlr_deferred(t), 0);
    plat_mutex_lock(&G);
    // The deferred mark is merely counted above; whether to yield depends on the queue as it is
    // now.
    if (g_ap > 0 && t->cur_core >= 0 && core_better_waiter(t, t->cur_core)) requeue(t);
    kern_unlock();
    c->x[0] = KERN_OK;
}

uint64_t rt_spin_gate(Cpu*, uint64_t site) {
    _mm_pause();
    RtThread* t = kern_self();
    if (!t) return 0;
    plat_once(&g_spin_once, read_spin_settings, nullptr);
    uint64_t passes = __atomic_add_fetch(&t->sp_n, 1, __ATOMIC_RELAXED);
    __atomic_store_n(&t->sp_site, site, __ATOMIC_RELAXED);
    uint64_t now = kern_now_ns();
    // Another site, or more than 20 us since the last pass, starts a new spin.
    if (site != sw_head || now - sw_last > 20000) {
        sw_head = site;
        sw_t0 = now;
    }
    sw_last = now;
    // A spinner may hold the very core that the thread it waits for needs, so after the handoff
    // time it gives the core up, provided someone is queued.
    if (g_spin_on && __atomic_load_n(&t->cur_core, __ATOMIC_ACQUIRE) >= 0 && now - sw_t0 >= g_spin_handoff_ns &&
        __atomic_load_n(&g_core_waiting, __ATOMIC_RELAXED) > 0) {
        __atomic_add_fetch(&t->sp_ho, 1, __ATOMIC_RELAXED);
        int away = kern_core_away();
        plat_yield();
        kern_core_back(&away);
        // Time spent without the core must not look like a gap. sw_t0 stays, so a spin that goes
        // on may hand over again on its next pass.
        sw_last = kern_now_ns();
    }
    return passes;
}
