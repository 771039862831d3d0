// Queues, syncs, events and submission: where recorded work leaves the NVN layer for the back end,
// and the guard that makes one read-lock release of the game wait for the GPU.
#include <cstdlib>

#include "runtime/core/cfg.h"
#include "runtime/core/hostfn.h"
#include "runtime/kernel/kernel.h"
#include "runtime/core/memory.h"
#include "runtime/nvn/nvn.h"
#include "platform/plat.h"
#include "runtime/core/rt.h"

namespace {

// Highest fence handed out by any submission. raise_last_fence moves it up and nvn_fence_last
// reads it, without a lock.
uint64_t last_fence;
// Each submission takes a number from lod_entered, stores its fence in lod_fence at that number
// modulo 64, then writes the number to lod_issued. Number 65 reuses slot 1, so a slot serves only
// recent submissions.
uint64_t lod_entered, lod_issued, lod_fence[64];
// Held over both preparing and submitting in the asynchronous path, so submissions reach the back
// end in the order they were prepared.
PlatMutex submit_lock;
// A negative value means the setting has not been read yet; cached_bool fills it on first use.
int wait_on = -1, guard_on = -1;

// Threads that race on an unread slot each ask cfg_bool and store its answer, so no lock is
// needed.
int cached_bool(int* slot, const char* key) {
    int v = __atomic_load_n(slot, __ATOMIC_ACQUIRE);
    if (v < 0) {
        v = cfg_bool(key);
        __atomic_store_n(slot, v, __ATOMIC_RELEASE);
    }
    return v;
}

void read_submit_wait(void*) {
    if (cached_bool(&wait_on, "QUIL_SUBMIT_WAIT")) rt_log("nvn: QUIL_SUBMIT_WAIT: every submit waits for the GPU to finish it");
}

// plat_once has filled wait_on before it returns, so the plain read below needs no atomic load.
int submit_wait() {
    static PlatOnce once;
    plat_once(&once, read_submit_wait, nullptr);
    return wait_on;
}

// Keeps the maximum. With 7 stored and two threads bringing 9 and 8, the result is 9 in either
// order: a failed exchange reloads cur, and the loop ends once cur is at least f.
void raise_last_fence(uint64_t f) {
    uint64_t cur = __atomic_load_n(&last_fence, __ATOMIC_RELAXED);
    while (cur < f && !__atomic_compare_exchange_n(&last_fence, &cur, f, true, __ATOMIC_ACQ_REL, __ATOMIC_RELAXED)) {
    }
}

// Returns the fence of the submission. The synchronous path passes the caller's handles straight
// on; the asynchronous one lets nvn_submit_prepare_async fill a second array and submits that.
uint64_t hand_over(const uint64_t* handles, int n) {
    const GfxBackend* be = gfx_backend();
    if (!gfx_replay_async()) {
        nvn_submit_prepare(handles, n);
        return be->submit(handles, n);
    }
    // Up to 32 handles stay on the stack and 33 or more go to the heap. Either array is gone when
    // this function returns, so submit must have finished with it by then.
    uint64_t local[32];
    uint64_t* arr = local;
    if (n > 32 && !(arr = (uint64_t*)malloc(sizeof(uint64_t) * (size_t)n)))
        rt_fatal("nvn: out of memory (submit of %d handles)", n);
    plat_mutex_lock(&submit_lock);
    nvn_submit_prepare_async(handles, arr, n);
    uint64_t f = be->submit(arr, n);
    plat_mutex_unlock(&submit_lock);
    if (arr != local) free(arr);
    return f;
}

queue_builder_t* qb_of(Cpu* c) { return (queue_builder_t*)c->x[0]; }
sync_t* sync_of(uint64_t a) { return (sync_t*)a; }
ev_t* ev_of(Cpu* c) { return (ev_t*)c->x[0]; }
ev_builder_t* evb_of(Cpu* c) { return (ev_builder_t*)c->x[0]; }

}  // namespace

uint64_t nvn_fence_last() { return __atomic_load_n(&last_fence, __ATOMIC_ACQUIRE); }

// ---------------------------------------------------------------------------------------------
// Queue builder and queue

void nvnp_nvnQueueBuilderSetDefaults(Cpu* c) {
    NVN_CALLED();
    queue_builder_t* b = qb_of(c);
    // The device is carried over the reset, so calling SetDevice before SetDefaults works too.
    uint64_t dev = b->dev;
    *b = {};
    b->dev = dev;
    b->cmd_sz = 0x10000;
    b->comp_sz = 0x40000;
    b->ctl_sz = 0x4000;
    b->flush = 0x1000;
}

void nvnp_nvnQueueBuilderSetDevice(Cpu* c) {
    NVN_CALLED();
    qb_of(c)->dev = c->x[1];
}

void nvnp_nvnQueueBuilderSetFlags(Cpu* c) {
    NVN_CALLED();
    qb_of(c)->flags = (uint32_t)c->x[1];
}

void nvnp_nvnQueueBuilderSetCommandMemorySize(Cpu* c) {
    NVN_CALLED();
    qb_of(c)->cmd_sz = c->x[1];
}

void nvnp_nvnQueueBuilderSetComputeMemorySize(Cpu* c) {
    NVN_CALLED();
    qb_of(c)->comp_sz = c->x[1];
}

void nvnp_nvnQueueBuilderSetControlMemorySize(Cpu* c) {
    NVN_CALLED();
    qb_of(c)->ctl_sz = c->x[1];
}

void nvnp_nvnQueueBuilderSetCommandFlushThreshold(Cpu* c) {
    NVN_CALLED();
    qb_of(c)->flush = c->x[1];
}

void nvnp_nvnQueueBuilderGetQueueMemorySize(Cpu* c) {
    NVN_CALLED();
    const queue_builder_t* b = qb_of(c);
    // Rounds the sum up to a whole 4096-byte page. The defaults add up to 0x54000, which is
    // already aligned; one byte more would give 0x55000.
    c->x[0] = (b->cmd_sz + b->comp_sz + b->ctl_sz + 4095) & ~4095ull;
}

void nvnp_nvnQueueBuilderSetQueueMemory(Cpu* c) {
    NVN_CALLED();
    qb_of(c)->mem = c->x[1];
    qb_of(c)->mem_sz = c->x[2];
}

void nvnp_nvnQueueInitialize(Cpu* c) {
    NVN_CALLED();
    // Only the device is taken from the builder; its sizes and memory are not read here.
    queue_t* q = (queue_t*)c->x[0];
    *q = {MAGIC_QUEUE, 0, ((const queue_builder_t*)c->x[1])->dev, 0};
    if (rt_trace & RT_TRACE_GFX) rt_log("nvn: QueueInitialize %p", (void*)q);
    c->x[0] = 1;
}

void nvnp_nvnQueueFinalize(Cpu* c) {
    NVN_CALLED();
    ((queue_t*)c->x[0])->magic = 0;
}

void nvnp_nvnQueueGetError(Cpu* c) {
    NVN_CALLED();
    // The byte behind x[1] is optional, so it is written only when the pointer is set.
    if (c->x[1]) *(uint8_t*)c->x[1] = 0;
    c->x[0] = 0;
}

void nvnp_nvnQueueResetMemoryUsageCounts(Cpu*) { NVN_CALLED(); }

#define NVN_ZERO_ANSWER(name)  \
    void nvnp_##name(Cpu* c) { \
        NVN_CALLED();          \
        c->x[0] = 0;           \
    }
NVN_ZERO_ANSWER(nvnQueueGetTotalCommandMemoryUsed)
NVN_ZERO_ANSWER(nvnQueueGetTotalComputeMemoryUsed)
NVN_ZERO_ANSWER(nvnQueueGetTotalControlMemoryUsed)
#undef NVN_ZERO_ANSWER

void nvnp_nvnQueueFlush(Cpu*) { NVN_CALLED(); }

void nvnp_nvnQueueFinish(Cpu*) {
    NVN_CALLED();
    const GfxBackend* be = gfx_backend();
    int away = kern_core_away();
    be->finish();
    kern_core_back(&away);
    // Read the completed fence after finish has returned, so that it covers the work just waited
    // for.
    be->cpu_synced(be->fence_done());
}

void nvnp_nvnQueueSubmitCommands(Cpu* c) {
    NVN_CALLED();
    queue_t* q = (queue_t*)c->x[0];
    // Only the low 32 bits count, as a signed number: 0xffffffff is -1 and stops the program
    // below. Zero handles with a null array is accepted.
    int n = (int)(int32_t)c->x[1];
    const uint64_t* handles = (const uint64_t*)c->x[2];
    if (n < 0 || (n > 0 && !handles))
        rt_fatal("nvn: QueueSubmitCommands with %d handles at %p", n, (const void*)handles);
    if (nvn_callers_on())
        for (int i = 0; i < n; i++)
            rt_log("draw callers: QueueSubmitCommands handle %d/%d %#llx", i, n, (unsigned long long)handles[i]);
    int away = kern_core_away();
    // Take the number before handing the work over, so that the release guard can already see a
    // submission that is still on its way.
    uint64_t s = __atomic_add_fetch(&lod_entered, 1, __ATOMIC_ACQ_REL);
    q->submits++;
    uint64_t f = hand_over(handles, n);
    raise_last_fence(f);
    // The fence goes in before the number is published, so a thread that reads s from lod_issued
    // also sees the fence of s.
    __atomic_store_n(&lod_fence[s % 64], f, __ATOMIC_RELEASE);
    __atomic_exchange_n(&lod_issued, s, __ATOMIC_ACQ_REL);
    if (submit_wait()) {
        const GfxBackend* be = gfx_backend();
        // The wait has a limit and its result is ignored, so a stuck GPU delays the caller but
        // does not hold it for good.
        if (be->fence_done() < f) be->fence_wait(f, 2000000000ull);
    }
    kern_core_back(&away);
}

// Arms the sync with the newest fence of any queue, not just of the one passed in. The fence is
// stored before the fenced flag, whose release pairs with the acquire in SyncWait.
void nvnp_nvnQueueFenceSync(Cpu* c) {
    NVN_CALLED();
    sync_t* s = sync_of(c->x[1]);
    __atomic_store_n(&s->fence, nvn_fence_last(), __ATOMIC_RELAXED);
    __atomic_store_n(&s->fenced, 1u, __ATOMIC_RELEASE);
}

// ---------------------------------------------------------------------------------------------
// Syncs

void nvnp_nvnSyncInitialize(Cpu* c) {
    NVN_CALLED();
    *sync_of(c->x[0]) = {MAGIC_SYNC, 0, 0};
    c->x[0] = 1;
}

void nvnp_nvnSyncFinalize(Cpu* c) {
    NVN_CALLED();
    sync_of(c->x[0])->magic = 0;
}

// Answers 0 if the fence had already been reached, 1 if it was reached during the wait, and 2 if
// it was not. A sync that was never armed gives 2 at once, whatever the timeout.
void nvnp_nvnSyncWait(Cpu* c) {
    NVN_CALLED();
    const sync_t* s = sync_of(c->x[0]);
    uint64_t timeout = c->x[1];
    if (!__atomic_load_n(&s->fenced, __ATOMIC_ACQUIRE)) {
        c->x[0] = 2;
        return;
    }
    const GfxBackend* be = gfx_backend();
    // The replay may arm the sync again meanwhile: the fence is read whole, old or new.
    uint64_t fence = __atomic_load_n(&s->fence, __ATOMIC_RELAXED);
    if (be->fence_done() >= fence) {
        be->cpu_synced(fence);
        c->x[0] = 0;
        return;
    }
    int away = kern_core_away();
    int ok = be->fence_wait(fence, timeout);
    kern_core_back(&away);
    // After a timeout the GPU may still be writing, so the back end is told of a sync only on
    // success.
    if (ok) be->cpu_synced(fence);
    c->x[0] = ok ? 1 : 2;
}

// ---------------------------------------------------------------------------------------------
// Events

void nvnp_nvnEventBuilderSetDefaults(Cpu* c) {
    NVN_CALLED();
    *evb_of(c) = {};
}

void nvnp_nvnEventBuilderSetStorage(Cpu* c) {
    NVN_CALLED();
    *evb_of(c) = {c->x[1], (int64_t)c->x[2]};
}

void nvnp_nvnEventInitialize(Cpu* c) {
    NVN_CALLED();
    const ev_builder_t* b = (const ev_builder_t*)c->x[1];
    const pool_t* p = (const pool_t*)b->pool;
    // GetValue and Signal access the event word directly from the CPU, so a pool without memory,
    // or with memory in the GPU window, is refused with 0.
    if (!p || !p->mem || gfx_in_gpu_window((uint64_t)p->mem)) {
        rt_log("nvn: EventInitialize without CPU-visible storage (pool %p)", (const void*)p);
        c->x[0] = 0;
        return;
    }
    *ev_of(c) = {MAGIC_EVENT, 0, (uint32_t*)(p->mem + b->off)};
    c->x[0] = 1;
}

void nvnp_nvnEventFinalize(Cpu* c) {
    NVN_CALLED();
    ev_of(c)->magic = 0;
}

void nvnp_nvnEventGetValue(Cpu* c) {
    NVN_CALLED();
    c->x[0] = __atomic_load_n(ev_of(c)->val, __ATOMIC_ACQUIRE);
}

void nvnp_nvnEventSignal(Cpu* c) {
    NVN_CALLED();
    uint32_t* w = ev_of(c)->val;
    uint32_t mode = (uint32_t)c->x[1], value = (uint32_t)c->x[2];
    // The thaw has to come before the CPU writes the word.
    mem_thaw((uint64_t)w, 4);
    // Addition wraps at 32 bits, so adding 0xffffffff takes one off. Modes other than ADD store
    // the value.
    if (mode == NVN_EVENT_SIGNAL_MODE_ADD)
        __atomic_add_fetch(w, value, __ATOMIC_SEQ_CST);
    else
        __atomic_store_n(w, value, __ATOMIC_SEQ_CST);
}

// ---------------------------------------------------------------------------------------------
// The release guard: one release in the game waits, bounded, for the newest started submission.

namespace {

constexpr uint64_t kGuardSite = 0x70008c70c8ull;

void obs_release_read(Cpu* c) {
    // Read both registers before the original runs, since it can change them.
    uint64_t obj = c->x[19], lr = c->x[30];
    // The lock is released first, so the wait below does not keep writers out.
    rt_original(c);
    if (lr != kGuardSite || !cached_bool(&guard_on, "QUIL_LOD_GUARD")) return;
    const uint8_t* o = (const uint8_t*)obj;
    uint64_t d = __atomic_load_n(&lod_entered, __ATOMIC_ACQUIRE);
    if (o[0x528] != o[0x529] || !d) return;
    int away = kern_core_away();
    // At most 200 sleeps of one millisecond, until the submission numbered d has been issued.
    for (int i = 0; i < 200 && __atomic_load_n(&lod_issued, __ATOMIC_ACQUIRE) < d; i++) plat_sleep_ms(1);
    uint64_t f = __atomic_load_n(&lod_fence[d % 64], __ATOMIC_ACQUIRE);
    const GfxBackend* be = gfx_backend();
    if (be->fence_done() < f) be->fence_wait(f, 200000000ull);
    kern_core_back(&away);
}

}  // namespace

// The observer runs on every release of a read lock, which is why it compares the return address
// before anything else.
QUIL_OBSERVER("_ZN2nn2os15ReleaseReadLockEPNS0_20ReaderWriterLockTypeE", obs_release_read);
