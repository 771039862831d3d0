// Handles, events, the blocking primitive and the synchronisation calls: waits on handles, the
// lock arbiter, the process-wide condition-variable key and the address arbiter.
#include <cstdlib>

#include "runtime/kernel/kernel_internal.h"

// Implements handles and blocking on top of one mutex, G, which guards the handle table and the
// list of waiting threads. A blocking call notes in its RtThread what it waits for and enters
// block(), which queues the thread and sleeps on that thread's own condition variable until a
// waker sets woke. Wakers pick a thread from the list, unlink it and store its result, while the
// host signal is held in a thread-local batch. That batch is delivered by kern_unlock after G is
// released, so code here leaves G through kern_unlock and not a plain mutex unlock.
Handle g_h[KERN_HANDLES];
// New waiters are pushed at the head, so list order is not arrival order; wseq, taken from g_wseq,
// records arrival.
RtThread* g_wait;
uint64_t g_wseq;
uint64_t g_sync_calls, g_sync_blocks;
// Nonzero makes svc_cv_wait set the key after the lock is released instead of before. The hook
// runs between those two points, with G held.
int kern_test_cv_old_order;
void (*kern_test_cv_hook)();

// The session and transfer-memory owner (the IPC layer), once it exists.
__attribute__((weak)) void ipc_handle_closed(int, void*) {}

namespace {

constexpr uint32_t kWaiters = 0x40000000u;   // lock-word bit: others wait for the lock
constexpr int kMaxWaitHandles = 64;

uint32_t load32(uint64_t a) { return __atomic_load_n((uint32_t*)a, __ATOMIC_ACQUIRE); }
uint32_t xchg32(uint64_t a, uint32_t v) { return __atomic_exchange_n((uint32_t*)a, v, __ATOMIC_ACQ_REL); }
// On failure *expect receives the current word, and the retry loops below rely on that instead of
// loading again.
bool cas32(uint64_t a, uint32_t* expect, uint32_t v) {
    return __atomic_compare_exchange_n((uint32_t*)a, expect, v, false, __ATOMIC_ACQ_REL, __ATOMIC_ACQUIRE);
}

// Walking by pointer-to-link lets the head be removed like any other entry. A thread that is not
// on the list only gets its next cleared.
void unlink_wait(RtThread* t) {
    for (RtThread** p = &g_wait; *p; p = &(*p)->next)
        if (*p == t) {
            *p = t->next;
            break;
        }
    t->next = nullptr;
}

// The thread is off the wait list already.
void wake_unlinked(RtThread* t, uint32_t result) {
    t->wkind = KERN_WAIT_NONE;
    // block() tests this flag, not the host signal, so it must be set while G is held; the result
    // is read after it.
    t->woke = 1;
    t->wres = result;
    RtThread* s = kern_self();
    t->waker = s ? s->handle : 0;
    if (tracing()) t->wake_at = kern_now_ns();
    kern_crit_wake(t);
    wake_cv(t);
}

// The best waiter of a kind on a word (own priority, then arrival); *count counts them all.
RtThread* best_waiter(int kind, uint64_t addr, bool by_key, int* count = nullptr) {
    // A lower prio number wins and equal ones go by the smaller wseq: prio 44 with wseq 7 beats
    // prio 44 with wseq 9, but prio 43 with wseq 12 beats both. Condition-variable waiters are
    // matched by wkey, because their waddr holds the lock address.
    RtThread* best = nullptr;
    int n = 0;
    for (RtThread* w = g_wait; w; w = w->next) {
        if (w->wkind != kind || (by_key ? w->wkey : w->waddr) != addr) continue;
        n++;
        if (!best || w->prio < best->prio || (w->prio == best->prio && w->wseq < best->wseq)) best = w;
    }
    if (count) *count = n;
    return best;
}

Event* event_of(Handle* e, int kind) { return e && e->kind == kind ? (Event*)e->obj : nullptr; }

// Event calls on a handle: f(entry) gives the result; a handle f refuses (-1) is logged as bad.
template <class F>
void event_call(Cpu* c, uint32_t number, F f) {
    uint32_t h = (uint32_t)c->x[0];
    plat_mutex_lock(&G);
    int r = f(handle_entry(h));
    kern_unlock();
    if (r < 0) {
        rt_log("kernel: event svc %#x: invalid handle %#x", number, h);
        r = KERN_BAD_HANDLE;
    }
    c->x[0] = (uint32_t)r;
}

// SignalEvent on a writable end: the event stays signalled until cleared.
uint32_t signal_event(Event* ev) {
    if (!ev) return KERN_BAD_HANDLE;
    ev->signaled = 1;
    // Events keep no waiter list of their own, so every handle wait is woken and rescans its
    // handles.
    wake_sync_all();
    return KERN_OK;
}

// refs is the number of handles that will name the event; handle_close frees it when the last one
// goes.
Event* event_alloc(int refs) {
    Event* ev = (Event*)calloc(1, sizeof(Event));
    if (!ev) rt_fatal("kernel: event allocation");
    ev->refs = refs;
    return ev;
}

void svc_wait_sync(Cpu* c) {
    RtThread* t = need_self(0x18);
    uint64_t addr = c->x[1];
    uint32_t count = (uint32_t)c->x[2];
    int64_t timeout = (int64_t)c->x[3];
    // The limit bounds the stack array below. A count of 0 is valid even with a null address, and
    // then only cancellation or the timeout ends the wait.
    if (count > kMaxWaitHandles || (!addr && count)) {
        c->x[0] = KERN_BAD_STATE;
        return;
    }
    uint32_t hs[kMaxWaitHandles];
    // Copied once before G is taken, so every rescan looks at the same handles even if the
    // caller's array changes meanwhile.
    for (uint32_t i = 0; i < count; i++) hs[i] = ((const uint32_t*)addr)[i];
    uint64_t start = kern_now_ns();
    uint32_t r, idx = 0;
    plat_mutex_lock(&G);
    g_sync_calls++;
    for (;;) {
        // Tested before the handles, so a pending cancel wins over a signalled handle, and it is
        // used up by this one wait.
        if (t->cancel) {
            t->cancel = 0;
            r = KERN_CANCELLED;
            break;
        }
        bool bad = false;
        int sig = -1;
        // The scan stops at the first signalled handle, so the lowest index is reported. An
        // invalid handle before it fails the call, while one after it is not looked at.
        for (uint32_t i = 0; i < count && sig < 0; i++) {
            if (hs[i] == KERN_SELF) continue;
            Handle* e = handle_entry(hs[i]);
            if (Event* ev = event_of(e, O_EVENT_R)) {
                if (ev->signaled) sig = (int)i;
            } else if (e && e->kind == O_THREAD) {
                if (((RtThread*)e->obj)->exited) sig = (int)i;
            } else {
                bad = true;
            }
        }
        if (bad || sig >= 0) {
            r = bad ? KERN_BAD_HANDLE : KERN_OK;
            idx = sig >= 0 ? (uint32_t)sig : 0;
            break;
        }
        // Each pass waits only for what is left, so wakes for unrelated events do not stretch the
        // timeout: with 10 ms asked and 4 ms gone, the next block gets 6 ms. Zero polls once and a
        // negative value waits without limit.
        int64_t wait = timeout;
        if (timeout > 0) {
            uint64_t gone = kern_now_ns() - start;
            if (gone >= (uint64_t)timeout) {
                r = KERN_TIMED_OUT;
                break;
            }
            wait = timeout - (int64_t)gone;
        }
        t->wobj = count ? (uint64_t)count << 32 | hs[0] : 0;
        g_sync_blocks++;
        // Any other result only means "look again"; the value passed by the waker is dropped and
        // the loop decides.
        if (block(t, KERN_WAIT_SYNC, wait) == KERN_TIMED_OUT) {
            r = KERN_TIMED_OUT;
            break;
        }
    }
    kern_unlock();
    c->x[0] = r;
    c->x[1] = idx;
}

void svc_cv_wait(Cpu* c) {
    RtThread* t = need_self(0x1c);
    uint64_t lock = c->x[0], key = c->x[1];
    int old = kern_test_cv_old_order;
    plat_mutex_lock(&G);
    // Set while the caller still owns the lock, so whoever gets the lock next already sees that
    // the key has a waiter.
    if (!old) xchg32(key, 1);
    t->wkey = key;
    t->waddr = lock;
    t->wtag = (uint32_t)c->x[2];
    // G stays held from here until block() has queued the thread, so a signal cannot run after the
    // lock is released and miss this waiter.
    lock_handoff(lock);
    if (kern_test_cv_hook) kern_test_cv_hook();
    if (old) xchg32(key, 1);
    t->wobj = key;
    uint32_t r = block(t, KERN_WAIT_CONDVAR, (int64_t)c->x[3]);
    kern_unlock();
    c->x[0] = r;
}

uint32_t cv_signal(uint64_t key, int count) {
    int served = 0;
    // A count of zero or less serves every waiter. Each one served either gets the free lock and
    // wakes, or moves to the lock's queue; both take it out of the next search.
    while (count <= 0 || served < count) {
        RtThread* w = best_waiter(KERN_WAIT_CONDVAR, key, true);
        if (!w) break;
        uint32_t v = load32(w->waddr);
        for (;;) {
            if (v == 0) {
                // A failed exchange reloads v, so the next pass chooses again between taking a
                // free lock and marking a held one.
                if (cas32(w->waddr, &v, w->wtag)) {
                    unlink_wait(w);
                    wake_unlinked(w, KERN_OK);
                    break;
                }
            } else if (cas32(w->waddr, &v, v | kWaiters)) {
                // The waiter now waits for the lock; the owner's unlock hands it over.
                acct(w, S_LOCK);
                w->wobj = v & ~kWaiters;
                // The thread stays linked and asleep in block(); only its kind changes, and waddr
                // already names the lock. The fresh wseq places it behind equal-priority threads
                // that were waiting for the lock before.
                w->wkind = KERN_WAIT_LOCK;
                w->wseq = ++g_wseq;
                break;
            }
        }
        served++;
    }
    // The key drops to 0 only when no waiter is left on it.
    if (!best_waiter(KERN_WAIT_CONDVAR, key, true)) __atomic_store_n((uint32_t*)key, 0u, __ATOMIC_RELEASE);
    return KERN_OK;
}

uint32_t address_wait(RtThread* t, uint64_t addr, uint32_t type, int32_t value, int64_t timeout) {
    uint32_t v = load32(addr);
    bool wait;
    switch (type) {
    case 0: wait = (int32_t)v < value; break;
    case 1:
        // The word is decremented only while it is below value: with value 5, a word of 3 becomes
        // 2 and the thread blocks, while a word of 5 gives KERN_BAD_STATE. The decrement stays
        // even if the wait then times out.
        wait = (int32_t)v < value;
        if (wait)
            while (!cas32(addr, &v, v - 1))
                if ((int32_t)v >= value) return KERN_BAD_STATE;
        break;
    default: wait = (int32_t)v == value; break;
    }
    if (!wait) return KERN_BAD_STATE;
    // The test above and the queueing happen under one hold of G, so address_signal cannot fall
    // between them.
    t->waddr = t->wobj = addr;
    return block(t, KERN_WAIT_ADDRESS, timeout);
}

uint32_t address_signal(uint64_t addr, uint32_t type, int32_t value, int32_t count) {
    int n;
    best_waiter(KERN_WAIT_ADDRESS, addr, false, &n);
    uint32_t expect = (uint32_t)value, now = expect;
    if (type == 1) now = expect + 1;
    // With value 7, no waiters store 8, two waiters and count 2 store 6, and three waiters and
    // count 2 leave 7. The exchange runs even when the word stays the same, since it also checks
    // that the word equals value.
    if (type == 2) now = n == 0 ? expect + 1 : (count <= 0 || n <= count) ? expect - 1 : expect;
    if (type != 0 && !cas32(addr, &expect, now)) return KERN_BAD_STATE;
    for (int woken = 0; count <= 0 || woken < count; woken++) {
        RtThread* w = best_waiter(KERN_WAIT_ADDRESS, addr, false);
        if (!w) break;
        wake(w, KERN_OK);
    }
    return KERN_OK;
}

}  // namespace

// ---------------------------------------------------------------------------------------------
// Handles

uint32_t handle_alloc(int kind, void* obj) {
    // The caller holds G. Slot 0 is never given out, so slot 5 becomes 0x1005 and the lowest
    // handle is 0x1001. The first free slot is taken, so a closed handle's number can soon name
    // another object.
    for (int i = 1; i < KERN_HANDLES; i++)
        if (g_h[i].kind == O_FREE) {
            g_h[i] = {kind, obj};
            return 0x1000u | (uint32_t)i;
        }
    kern_unlock();
    rt_fatal("kernel: handle table full (%d handles)", KERN_HANDLES);
}

Handle* handle_entry(uint32_t h) {
    if (h < 0x1001 || h > 0x1FFF) return nullptr;
    Handle* e = &g_h[h & 0xFFF];
    return e->kind == O_FREE ? nullptr : e;
}

void* handle_obj(uint32_t h, int kind) {
    Handle* e = handle_entry(h);
    return e && e->kind == kind ? e->obj : nullptr;
}

RtThread* thread_of(uint32_t h) { return h == KERN_SELF ? kern_self() : (RtThread*)handle_obj(h, O_THREAD); }

RtThread* thread_arg(uint32_t h) {
    RtThread* t = thread_of(h);
    if (!t) rt_log("kernel: invalid handle %#x (want kind %d)", h, O_THREAD);
    return t;
}

uint32_t handle_close(uint32_t h) {
    plat_mutex_lock(&G);
    Handle* e = handle_entry(h);
    if (!e) {
        kern_unlock();
        return KERN_BAD_HANDLE;
    }
    // Copied because the slot is cleared first and the object is dealt with afterwards.
    Handle old = *e;
    *e = {O_FREE, nullptr};
    if (old.kind == O_THREAD) {
        RtThread* t = (RtThread*)old.obj;
        t->closed = 1;
        // A thread still running is only marked closed here and keeps its RtThread.
        if (t->exited) thr_unlink_free(t);
    } else if (old.kind == O_EVENT_R || old.kind == O_EVENT_W) {
        Event* ev = (Event*)old.obj;
        if (--ev->refs == 0) free(ev);
    }
    kern_unlock();
    // Called with G released, so the owner may itself use the handle functions that take G.
    if (old.kind == O_SESSION || old.kind == O_TMEM) ipc_handle_closed(old.kind, old.obj);
    return KERN_OK;
}

uint32_t kern_handle_new(int kind, void* obj) {
    if (kind != O_SESSION && kind != O_TMEM) rt_fatal("kern_handle_new: kind %d", kind);
    plat_mutex_lock(&G);
    uint32_t h = handle_alloc(kind, obj);
    kern_unlock();
    return h;
}

void* kern_handle_get(uint32_t handle, int kind) {
    plat_mutex_lock(&G);
    void* o = kind == O_THREAD ? thread_of(handle) : handle_obj(handle, kind);
    kern_unlock();
    return o;
}

void kern_handle_close(uint32_t handle) {
    if (handle_close(handle) != KERN_OK) rt_fatal("kern_handle_close(%#x): bad handle", handle);
}

uint32_t kern_event_new() {
    Event* ev = event_alloc(1);
    plat_mutex_lock(&G);
    uint32_t h = handle_alloc(O_EVENT_W, ev);
    kern_unlock();
    return h;
}

uint32_t kern_event_readable(uint32_t writable) {
    plat_mutex_lock(&G);
    Event* ev = event_of(handle_entry(writable), O_EVENT_W);
    if (!ev) {
        kern_unlock();
        rt_fatal("kern_event_readable: %#x is not a writable event handle", writable);
    }
    // The readable handle holds its own reference, so either end can be closed first.
    ev->refs++;
    uint32_t h = handle_alloc(O_EVENT_R, ev);
    kern_unlock();
    return h;
}

// Takes no lock itself: the caller holds G and later leaves through kern_unlock, which sends the
// wakes.
uint32_t event_signal(uint32_t h) { return signal_event(event_of(handle_entry(h), O_EVENT_W)); }

void kern_event_signal(uint32_t writable) {
    plat_mutex_lock(&G);
    uint32_t r = event_signal(writable);
    kern_unlock();
    if (r != KERN_OK) rt_fatal("kern_event_signal: %#x is not a writable event handle", writable);
}

// ---------------------------------------------------------------------------------------------
// Blocking and waking

namespace {

constexpr int kWakesHeld = 16;
thread_local RtThread* t_wakes[kWakesHeld];
thread_local int t_nwakes;

// The decrement comes after the signal and is the last touch of the thread, because wakes_settle
// treats a zero wakes_out as meaning that no signal is still on its way.
void deliver(RtThread* const* w, int n) {
    for (int i = 0; i < n; i++) {
        plat_cond_signal(&w[i]->cv);
        __atomic_sub_fetch(&w[i]->wakes_out, 1, __ATOMIC_RELEASE);
    }
}

// G held: delivers this thread's pending wakes now.
void deliver_wakes() {
    deliver(t_wakes, t_nwakes);
    t_nwakes = 0;
}

}  // namespace

void wake_cv(RtThread* t) {
    // A full batch goes out at once, under G, to make room.
    if (t_nwakes == kWakesHeld) deliver_wakes();
    __atomic_add_fetch(&t->wakes_out, 1, __ATOMIC_RELAXED);
    t_wakes[t_nwakes++] = t;
}

void kern_unlock() {
    // The batch is copied out and emptied before G is released, and the signals follow the unlock
    // so that a woken thread need not run straight into a held G.
    RtThread* w[kWakesHeld];
    const int n = t_nwakes;
    for (int i = 0; i < n; i++) w[i] = t_wakes[i];
    t_nwakes = 0;
    plat_mutex_unlock(&G);
    deliver(w, n);
}

void kern_wait(RtThread* t, uint64_t ns) {
    // The condition wait releases G without kern_unlock, so wakes still held here would otherwise
    // be stuck for as long as this thread sleeps. An ns of 0 means no time limit.
    deliver_wakes();
    if (ns)
        plat_cond_wait_ns(&t->cv, &G, ns);
    else
        plat_cond_wait(&t->cv, &G);
}

// Wakes taken by other threads are delivered without G, so waiting for them here cannot deadlock.
void wakes_settle(RtThread* t) {
    // This thread's own batch may include t, and the loop below would then wait forever for a
    // signal that only this thread can send.
    deliver_wakes();
    while (__atomic_load_n(&t->wakes_out, __ATOMIC_ACQUIRE)) plat_yield();
}

uint32_t block(RtThread* t, int kind, int64_t ns) {
    // Indexed by wait kind, so the order must match the KERN_WAIT_ values.
    static const int kState[] = {S_RUN, S_LOCK, S_CV, S_ADDR, S_SYNC};
    t->waker = 0;
    t->woke = 0;
    t->wseq = ++g_wseq;
    // A zero timeout never joins the list and reports a timeout at once.
    if (ns == 0) {
        t->next = nullptr;
        t->wkind = KERN_WAIT_NONE;
        return KERN_TIMED_OUT;
    }
    core_put(t);
    acct(t, kState[kind]);
    t->nblk++;
    t->wkind = kind;
    t->next = g_wait;
    g_wait = t;
    uint64_t deadline;
    // A deadline too large for 64 bits counts as no deadline; deadline is not read in that case.
    bool forever = ns < 0 || __builtin_add_overflow(kern_now_ns(), (uint64_t)ns, &deadline);
    // Host waits may return without cause, so only woke ends the loop. It is tested before the
    // clock, so a wake that arrives together with the deadline wins.
    while (!t->woke) {
        if (forever) {
            kern_wait(t);
            continue;
        }
        uint64_t now = kern_now_ns();
        if (now >= deadline) {
            unlink_wait(t);
            t->wkind = KERN_WAIT_NONE;
            core_take(t);
            return KERN_TIMED_OUT;
        }
        // Rounded up to whole milliseconds: 1 ns left becomes 1 ms. The result is therefore never
        // 0, which kern_wait would take as no limit. A wait cut by the cap just goes round the
        // loop again.
        uint64_t ms = (deadline - now + 999999) / 1000000;
        if (ms > 0xFFFFFFFFull) ms = 0xFFFFFFFFull;
        kern_wait(t, ms * 1000000);
    }
    add_latency(&t->wake_at, &t->lw_ns, &t->lw_n, &t->lw_max);
    uint32_t r = t->wres;
    core_take(t);
    return r;
}

void wake(RtThread* t, uint32_t result) {
    unlink_wait(t);
    wake_unlinked(t, result);
}

void wake_sync_all() {
    for (RtThread** p = &g_wait; *p;) {
        RtThread* w = *p;
        if (w->wkind != KERN_WAIT_SYNC) {
            p = &w->next;
            continue;
        }
        *p = w->next;
        // p stays where it is, since *p already names the next entry after the removal.
        w->next = nullptr;
        wake_unlinked(w, 0xFFFFFFFFu);
    }
}

void lock_handoff(uint64_t addr) {
    int n;
    RtThread* w = best_waiter(KERN_WAIT_LOCK, addr, false, &n);
    if (!w) {
        xchg32(addr, 0);
        return;
    }
    // The word names the new owner before that thread wakes, so it returns from block() already
    // holding the lock. n includes the chosen thread, so the waiter bit is kept only if others
    // remain: tag 0x1005 with three waiters gives 0x40001005.
    xchg32(addr, w->wtag | (n > 1 ? kWaiters : 0));
    wake(w, KERN_OK);
}

// ---------------------------------------------------------------------------------------------
// Supervisor calls

int sync_svc(Cpu* c, uint32_t number) {
    switch (number) {
    case 0x11:
        event_call(c, number, [](Handle* e) -> int {
            Event* ev = event_of(e, O_EVENT_W);
            return ev ? (int)signal_event(ev) : -1;
        });
        return 1;
    case 0x12:
        event_call(c, number, [](Handle* e) -> int {
            Event* ev = event_of(e, O_EVENT_R);
            // Clearing accepts either end of the event, whereas signalling needs the writable one.
            if (!ev) ev = event_of(e, O_EVENT_W);
            if (!ev) return -1;
            ev->signaled = 0;
            return KERN_OK;
        });
        return 1;
    case 0x16: c->x[0] = handle_close((uint32_t)c->x[0]); return 1;
    case 0x17: {
        bool self = (uint32_t)c->x[0] == KERN_SELF && kern_self();
        event_call(c, number, [self](Handle* e) -> int {
            if (Event* ev = event_of(e, O_EVENT_R)) {
                if (!ev->signaled) return KERN_BAD_STATE;
                ev->signaled = 0;
                return KERN_OK;
            }
            // A thread handle is valid but cannot be reset, so it yields KERN_BAD_STATE and is not
            // logged as an invalid handle.
            return self || (e && e->kind == O_THREAD) ? (int)KERN_BAD_STATE : -1;
        });
        return 1;
    }
    case 0x18: svc_wait_sync(c); return 1;
    case 0x19: {
        plat_mutex_lock(&G);
        RtThread* t = thread_arg((uint32_t)c->x[0]);
        if (t) {
            // The flag stays set if the thread is not in a handle wait now, and its next one then
            // returns KERN_CANCELLED.
            t->cancel = 1;
            if (t->wkind == KERN_WAIT_SYNC) wake(t, 0xFFFFFFFFu);
        }
        kern_unlock();
        c->x[0] = t ? KERN_OK : KERN_BAD_HANDLE;
        return 1;
    }
    case 0x1a: {
        RtThread* t = need_self(0x1a);
        uint32_t owner = (uint32_t)c->x[0];
        uint64_t lock = c->x[1];
        uint32_t r = KERN_OK;
        plat_mutex_lock(&G);
        // Sleeps only if the word still shows this owner with the waiter bit set. If the lock
        // changed hands first, the call returns KERN_OK without blocking or granting the lock, and
        // the caller has to look at the word again.
        if (load32(lock) == (owner | kWaiters)) {
            t->waddr = lock;
            t->wtag = (uint32_t)c->x[2];
            t->wobj = owner;
            r = block(t, KERN_WAIT_LOCK, -1);
        }
        kern_unlock();
        c->x[0] = r;
        return 1;
    }
    case 0x1b:
        plat_mutex_lock(&G);
        lock_handoff(c->x[0]);
        kern_unlock();
        c->x[0] = KERN_OK;
        return 1;
    case 0x1c: svc_cv_wait(c); return 1;
    case 0x1d:
        plat_mutex_lock(&G);
        c->x[0] = cv_signal(c->x[0], (int32_t)c->x[1]);
        kern_unlock();
        return 1;
    case 0x34: {
        RtThread* t = need_self(0x34);
        uint32_t type = (uint32_t)c->x[1];
        if (type > 2) {
            c->x[0] = KERN_BAD_ENUM;
            return 1;
        }
        plat_mutex_lock(&G);
        uint32_t r = address_wait(t, c->x[0], type, (int32_t)c->x[2], (int64_t)c->x[3]);
        kern_unlock();
        c->x[0] = r;
        return 1;
    }
    case 0x35: {
        uint32_t type = (uint32_t)c->x[1];
        if (type > 2) {
            c->x[0] = KERN_BAD_ENUM;
            return 1;
        }
        plat_mutex_lock(&G);
        uint32_t r = address_signal(c->x[0], type, (int32_t)c->x[2], (int32_t)c->x[3]);
        kern_unlock();
        c->x[0] = r;
        return 1;
    }
    case 0x45: {
        // One reference for each of the two handles made below.
        Event* ev = event_alloc(2);
        plat_mutex_lock(&G);
        uint32_t w = handle_alloc(O_EVENT_W, ev);
        uint32_t r = handle_alloc(O_EVENT_R, ev);
        kern_unlock();
        c->x[0] = KERN_OK;
        c->x[1] = w;
        c->x[2] = r;
        return 1;
    }
    default: return 0;
    }
}
