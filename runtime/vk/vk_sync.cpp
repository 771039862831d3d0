// Submissions on the device's timeline: command-buffer slots recycled by timeline value, one
// vkQueueSubmit2 per NVN submission that signals the next value, the "vk completion" thread that
// runs callbacks in registration order once the GPU passed their value, and GPU busy time from
// timestamp query pairs.
#include <atomic>
#include <cstdlib>
#include <cstring>
#include <new>

#include "platform/plat.h"
#include "runtime/core/rt.h"
#include "runtime/kernel/kernel.h"
#include "runtime/nvn/gfx.h"
#include "runtime/vk/vk.h"

namespace {

// Gives each submission the next timeline value and tells the rest of the runtime when the GPU has
// passed it. vk_sync_submit records under sub_lock into a claimed slot, submits it behind an
// optional prologue and then publishes the value in issued. completion_main waits on the timeline,
// runs the callbacks that are due and only then advances done, which vk_sync_fence_wait watches.
// The counters and the callback queue are shared under st_lock. vk_sync_submit, vk_sync_reserve
// and vk_sync_fence_wait start the machinery on first use, and a start after vk_sync_shutdown
// carries on from the old values.
constexpr uint64_t kForever = (1ull << 62) - 1;
// Pair p owns queries 2p and 2p + 1, so the pool holds 2048 queries.
constexpr int kPairs = 1024;
// Longest single wait of the completion thread, after which it looks at stop and issued again.
constexpr uint64_t kSlice = 100000000ull;   // 100 ms

// A slot is free once the timeline has reached its fence; a fence of 0 makes it free at once.
struct CmdSlot {
    VkCommandBuffer cb;
    uint64_t fence;
};

struct Completion {
    uint64_t fence;
    void (*fn)(void*);
    void* arg;
};

struct TsRead {
    uint32_t pair;
};

// Counters and the callback queue, under st_lock.
uint64_t issued, done, reserved;
// The live entries are the qn ones from qhead on, contiguous and without wrap-around.
Completion* queue;
int qcap, qhead, qn;
PlatMutex st_lock;
// cv_work wakes the completion thread, cv_done the threads waiting for a value.
PlatCond cv_work, cv_done;
int stop;
PlatThread* completion_thread;

// Submission state, under sub_lock.
std::atomic<int> started;
PlatMutex start_lock, sub_lock;
VkCommandPool cmd_pool;
CmdSlot* slots;
int nslots;
// Kept as an index because claim_slot may move the array while a part is being recorded.
int cur_slot;
uint64_t cur_fence;
uint64_t submissions;

// Timestamps.
std::atomic<int> ts_state;   // 0 not set up, 1 ready, -1 unavailable
VkQueryPool ts_pool;
std::atomic<uint8_t> ts_busy[kPairs];
std::atomic<uint32_t> ts_next;
// Pair open in the command buffer being recorded, or -1 for none.
int ts_cur = -1;
double ts_period;
uint64_t ts_mask;
std::atomic<uint64_t> ts_last_end, ts_busy_ns, ts_parts, ts_missed;

VkCtx* ctx() { return &g_vk; }

uint64_t timeline_value() {
    uint64_t v = 0;
    vkGetSemaphoreCounterValue(ctx()->device, ctx()->timeline, &v);
    return v;
}

// Takes the first slot the GPU has finished with, or grows the array by one. With slot fences 5
// and 7 and the timeline at 5, slot 0 is reused. The new fence lies above the timeline, so the
// slot stays taken until that value is signalled.
int claim_slot(uint64_t fence) {
    uint64_t counter = timeline_value();
    for (int i = 0; i < nslots; i++)
        if (slots[i].fence <= counter) {
            slots[i].fence = fence;
            return i;
        }
    CmdSlot* grown = (CmdSlot*)realloc(slots, sizeof *slots * (nslots + 1));
    if (!grown) rt_fatal("vk: out of memory (command buffers)");
    slots = grown;
    VkCommandBufferAllocateInfo ai = {VK_STRUCTURE_TYPE_COMMAND_BUFFER_ALLOCATE_INFO, nullptr, cmd_pool,
                                      VK_COMMAND_BUFFER_LEVEL_PRIMARY, 1};
    if (vkAllocateCommandBuffers(ctx()->device, &ai, &slots[nslots].cb) != VK_SUCCESS)
        rt_fatal("vk: command buffer allocation");
    slots[nslots].fence = fence;
    return nslots++;
}

// Beginning a used buffer resets it implicitly, which the pool's RESET_COMMAND_BUFFER flag
// permits.
void begin(VkCommandBuffer cb) {
    VkCommandBufferBeginInfo bi = {VK_STRUCTURE_TYPE_COMMAND_BUFFER_BEGIN_INFO, nullptr,
                                   VK_COMMAND_BUFFER_USAGE_ONE_TIME_SUBMIT_BIT};
    VkResult r = vkBeginCommandBuffer(cb, &bi);
    if (r != VK_SUCCESS) rt_fatal("vk: vkBeginCommandBuffer failed (%d)", r);
}

void end(VkCommandBuffer cb) {
    VkResult r = vkEndCommandBuffer(cb);
    if (r != VK_SUCCESS) rt_fatal("vk: vkEndCommandBuffer failed (%d)", r);
}

// ---------------------------------------------------------------------------------------------
// Timestamps

void ts_setup() {
    // Set first, so that each early return below leaves timestamps unavailable instead of being
    // retried for every command buffer.
    ts_state.store(-1);
    uint32_t n = 0;
    vkGetPhysicalDeviceQueueFamilyProperties(ctx()->phys, &n, nullptr);
    VkQueueFamilyProperties* f = (VkQueueFamilyProperties*)calloc(n ? n : 1, sizeof *f);
    if (!f) return;
    vkGetPhysicalDeviceQueueFamilyProperties(ctx()->phys, &n, f);
    uint32_t bits = f[ctx()->gfx_family].timestampValidBits;
    free(f);
    double period = ctx()->props.limits.timestampPeriod;
    if (!bits || period <= 0) {
        rt_log("vk: no GPU timestamps on this queue (valid bits %u, period %.3f ns): the perf line shows no GPU time",
               bits, period);
        return;
    }
    VkQueryPoolCreateInfo qi = {VK_STRUCTURE_TYPE_QUERY_POOL_CREATE_INFO, nullptr, 0, VK_QUERY_TYPE_TIMESTAMP, 2 * kPairs};
    VkResult r = vkCreateQueryPool(ctx()->device, &qi, nullptr, &ts_pool);
    if (r != VK_SUCCESS) {
        ts_pool = VK_NULL_HANDLE;
        rt_log("vk: timestamp query pool failed (%d): the perf line shows no GPU time", r);
        return;
    }
    ts_period = period;
    // Bits above the valid ones carry no time. 36 valid bits give the mask 0xFFFFFFFFF; 64 is
    // handled apart because a shift by the full width is undefined.
    ts_mask = bits >= 64 ? ~0ull : (1ull << bits) - 1;
    ts_state.store(1);
}

int ts_open(VkCommandBuffer cb) {
    if (!perf_gpu_timing()) return -1;
    if (ts_state.load() == 0) ts_setup();
    if (ts_state.load() != 1) return -1;
    uint32_t pair = ts_next.load() % kPairs;
    // The pair's last result has not been read yet. ts_next stays where it is, so the next call
    // tries the same pair again.
    if (ts_busy[pair].load()) {
        ts_missed.fetch_add(1);
        return -1;
    }
    ts_next.fetch_add(1);
    ts_busy[pair].store(1);
    // Queries must be reset before they are written again, and the reset has to come first in the
    // same command buffer.
    rc_vkCmdResetQueryPool(cb, ts_pool, 2 * pair, 2);
    rc_vkCmdWriteTimestamp(cb, VK_PIPELINE_STAGE_TOP_OF_PIPE_BIT, ts_pool, 2 * pair);
    return (int)pair;
}

// Runs as a completion callback once the pair's fence is reached. It asks for the results without
// waiting, so a pair that is not ready counts as missed.
void ts_read_cb(void* p) {
    TsRead* t = (TsRead*)p;
    uint64_t v[2];
    VkResult r = vkGetQueryPoolResults(ctx()->device, ts_pool, 2 * t->pair, 2, sizeof v, v, sizeof v[0],
                                       VK_QUERY_RESULT_64_BIT);
    uint64_t b = v[0] & ts_mask, e = v[1] & ts_mask;
    if (r != VK_SUCCESS || e < b) {
        ts_missed.fetch_add(1);
    } else {
        // Only time after the latest end seen so far counts, so overlapping parts are not added
        // twice. With last 100, a part from 80 to 150 adds 50 ticks, and one from 80 to 90 adds
        // none.
        uint64_t last = ts_last_end.load(), start = b > last ? b : last;
        if (start < e) {
            uint64_t ns = (uint64_t)((double)(e - start) * ts_period);
            ts_busy_ns.fetch_add(ns);
            perf_gpu_busy(ns);
        }
        // Raises ts_last_end to e but never lowers it: a failed exchange reloads last, and the
        // loop ends once last is at least e.
        while (last < e && !ts_last_end.compare_exchange_weak(last, e)) {
        }
        ts_parts.fetch_add(1);
    }
    // Given back only after the read, since ts_open may then reset the queries.
    ts_busy[t->pair].store(0);
    delete t;
}

// Closes the open pair of the command buffer: the end timestamp and its read-back once fence is
// reached, or the pair given back when nothing was recorded.
void ts_close(VkCommandBuffer cb, bool recorded, uint64_t fence) {
    if (ts_cur < 0) return;
    if (recorded) {
        rc_vkCmdWriteTimestamp(cb, VK_PIPELINE_STAGE_BOTTOM_OF_PIPE_BIT, ts_pool, 2 * (uint32_t)ts_cur + 1);
        TsRead* t = new (std::nothrow) TsRead{(uint32_t)ts_cur};
        if (!t) rt_fatal("vk: out of memory (completion queue)");
        vk_completion_add(fence, ts_read_cb, t);
    } else {
        // A buffer without commands is not submitted, so its queries never run and no read-back
        // may be queued for them.
        ts_busy[ts_cur].store(0);
    }
    ts_cur = -1;
}

// The counters are swapped with 0, so each call reports what has gathered since the one before.
void gpu_stats(PerfGpu* out) {
    out->have_gpu = ts_state.load() == 1;
    out->gpu_ns = ts_busy_ns.exchange(0);
    out->gpu_parts = ts_parts.exchange(0);
    out->gpu_missed = ts_missed.exchange(0);
    int exact = 0;
    out->have_vram = vk_mem_vram(&out->vram_used, &out->vram_budget, &exact);
    out->vram_exact = exact;
}

// ---------------------------------------------------------------------------------------------
// Submission

// The mirror uploads of the submission in a command buffer of their own, or none.
VkCommandBuffer prologue(uint64_t fence) {
    vk_mem_shadow_sync();
    if (!vk_mem_mirror_pending()) return VK_NULL_HANDLE;
    // claim_slot may move the slot array: the index first, then the array.
    const int slot = claim_slot(fence);
    VkCommandBuffer cb = slots[slot].cb;
    begin(cb);
    // The prologue times itself with a pair of its own; the caller's ts_cur is put back
    // afterwards.
    int saved = ts_cur;
    ts_cur = ts_open(cb);
    vk_mem_mirror_prologue(cb, fence);
    ts_close(cb, true, fence);
    ts_cur = saved;
    end(cb);
    return cb;
}

// Submits up to two command buffers, the prologue ahead of the main one. Both may be null: the
// submission is then empty but still signals its value, so waiters are released. The format in
// what must take the value as %llu and then the result as %d.
void submit(VkCommandBuffer pro, VkCommandBuffer main, bool signal, uint64_t value, const char* what) {
    VkCommandBufferSubmitInfo cbs[2] = {};
    uint32_t ncb = 0;
    for (VkCommandBuffer cb : {pro, main})
        if (cb) cbs[ncb++] = {VK_STRUCTURE_TYPE_COMMAND_BUFFER_SUBMIT_INFO, nullptr, cb, 0};
    VkSemaphoreSubmitInfo sig = {VK_STRUCTURE_TYPE_SEMAPHORE_SUBMIT_INFO, nullptr, ctx()->timeline, value,
                                 VK_PIPELINE_STAGE_2_ALL_COMMANDS_BIT, 0};
    VkSubmitInfo2 si = {VK_STRUCTURE_TYPE_SUBMIT_INFO_2};
    si.commandBufferInfoCount = ncb;
    si.pCommandBufferInfos = cbs;
    // A part split off midway signals nothing; the last part of the value does it for all of them.
    si.signalSemaphoreInfoCount = signal ? 1 : 0;
    si.pSignalSemaphoreInfos = &sig;
    vk_queue_lock();
    VkResult r = vkQueueSubmit2(ctx()->gfx_queue, 1, &si, VK_NULL_HANDLE);
    vk_queue_unlock();
    if (r != VK_SUCCESS) {
        vk_device_fault_report(r);
        rt_fatal(what, (unsigned long long)value, r);
    }
}

// Starts recording a part of the value being recorded in a fresh slot.
VkCommandBuffer open_part() {
    cur_slot = claim_slot(cur_fence);
    VkCommandBuffer cb = slots[cur_slot].cb;
    begin(cb);
    vk_crumb(cb, VK_CRUMB_SUBMIT, (uint32_t)cur_fence);
    ts_cur = ts_open(cb);
    rec_begin(cb);
    return cb;
}

void completion_main(void*) {
    plat_mutex_lock(&st_lock);
    while (!stop) {
        // Sleeps only when the GPU owes no value and the callback at the head is not due.
        if (done == issued && (!qn || queue[qhead].fence > done)) {
            plat_cond_wait(&cv_work, &st_lock);
            continue;
        }
        uint64_t reached = done;
        if (done < issued) {
            // Waiting for the very next value lets callbacks run as each submission ends, not only
            // after the newest. The wait is made without st_lock, so submitters are not held up.
            uint64_t want = done + 1, top = issued;
            plat_mutex_unlock(&st_lock);
            VkSemaphoreWaitInfo wi = {VK_STRUCTURE_TYPE_SEMAPHORE_WAIT_INFO, nullptr, 0, 1, &ctx()->timeline, &want};
            VkResult r = vkWaitSemaphores(ctx()->device, &wi, kSlice);
            if (r != VK_SUCCESS && r != VK_TIMEOUT) {
                vk_device_fault_report(r);
                rt_fatal("vk: vkWaitSemaphores failed (%d; device lost?)", r);
            }
            uint64_t counter = timeline_value();
            plat_mutex_lock(&st_lock);
            // The GPU may finish a value before vk_sync_submit has published it in issued. With
            // top 6 and the timeline at 7, reached is 6 and value 7 is left to a later round.
            reached = counter < top ? counter : top;
        }
        // Stops at the first callback not yet due, even if one behind it is, which keeps
        // registration order.
        while (qn && queue[qhead].fence <= reached) {
            // Copied and removed before the lock is dropped, because a vk_completion_add during
            // the callback may move the queue.
            Completion c = queue[qhead];
            qhead++;
            qn--;
            plat_mutex_unlock(&st_lock);
            c.fn(c.arg);
            plat_mutex_lock(&st_lock);
        }
        if (reached > done) {
            plat_mutex_unlock(&st_lock);
            vk_mem_collect();
            plat_mutex_lock(&st_lock);
            // Advanced after the callbacks and vk_mem_collect, so whoever sees a value done can
            // rely on its callbacks having run.
            done = reached;
            plat_cond_broadcast(&cv_done);
        }
    }
    plat_mutex_unlock(&st_lock);
}

void start_locked() {
    if (!vk_init()) rt_fatal("vk: no usable Vulkan device (see the vk: lines above; QUIL_GPU=null runs without a GPU)");
    VkCommandPoolCreateInfo pi = {VK_STRUCTURE_TYPE_COMMAND_POOL_CREATE_INFO, nullptr,
                                  VK_COMMAND_POOL_CREATE_RESET_COMMAND_BUFFER_BIT, ctx()->gfx_family};
    if (vkCreateCommandPool(ctx()->device, &pi, nullptr, &cmd_pool) != VK_SUCCESS)
        rt_fatal("vk: submission command pool");
    if (ts_state.load() == 0 && perf_gpu_timing()) ts_setup();
    perf_gpu_stats = gpu_stats;
    uint64_t counter = timeline_value();
    // Values must never run backwards for holders of old fences. If issued is 40 and the timeline
    // stands at 0, the host signals 40 and the next submission gets 41.
    if (counter < issued) {
        VkSemaphoreSignalInfo si = {VK_STRUCTURE_TYPE_SEMAPHORE_SIGNAL_INFO, nullptr, ctx()->timeline, issued};
        if (vkSignalSemaphore(ctx()->device, &si) != VK_SUCCESS)
            rt_fatal("vk: timeline restart at %llu", (unsigned long long)issued);
        counter = issued;
    }
    plat_mutex_lock(&st_lock);
    done = issued = counter;
    if (reserved < counter) reserved = counter;
    stop = 0;
    plat_mutex_unlock(&st_lock);
    vk_mem_note_submit(counter);
    completion_thread = plat_thread_new(completion_main, nullptr, "vk completion");
    if (!completion_thread) rt_fatal("vk: cannot start the completion thread");
    // Pairs with the acquire loads, so a thread that sees 1 also sees the finished setup. From
    // here on vk_sync_start returns without taking start_lock, which the caller holds.
    started.store(1, std::memory_order_release);
    vk_astc_settle();
}

}  // namespace

void vk_sync_start() {
    if (started.load(std::memory_order_acquire)) return;
    plat_mutex_lock(&start_lock);
    if (!started.load(std::memory_order_acquire)) start_locked();
    plat_mutex_unlock(&start_lock);
}

// Hands out a value above all issued and reserved ones without submitting anything: with issued 5
// and reserved 7 it gives 8. Submissions still count up from issued, so the value is reached once
// enough of them have followed.
uint64_t vk_sync_reserve() {
    vk_sync_start();
    plat_mutex_lock(&st_lock);
    uint64_t v = (reserved > issued ? reserved : issued) + 1;
    reserved = v;
    plat_mutex_unlock(&st_lock);
    return v;
}

uint64_t vk_sync_submit(const uint64_t* handles, int n) {
    vk_sync_start();
    plat_mutex_lock(&sub_lock);
    vk_mem_dirty_submit();
    uint64_t t0 = perf_begin();
    plat_mutex_lock(&st_lock);
    // Stays valid after the unlock, since submissions raise issued only under sub_lock.
    uint64_t fence = issued + 1;
    plat_mutex_unlock(&st_lock);
    cur_fence = fence;
    open_part();
    int recorded = vk_exec_record(slots[cur_slot].cb, handles, n, fence);
    // Looked up again, because a vk_sync_split during recording moves cur_slot and claim_slot may
    // move the array.
    VkCommandBuffer cb = slots[cur_slot].cb;
    ts_close(cb, recorded, fence);
    if (!rec_end_cb(cb, VK_CRUMB_SUBMIT_END, fence)) {
        vk_crumb(cb, VK_CRUMB_SUBMIT_END, (uint32_t)fence);
        end(cb);
    }
    perf_replay(t0);
    vk_upload_flush(0);
    VkCommandBuffer pro = prologue(fence);
    submit(pro, recorded ? cb : VK_NULL_HANDLE, true, fence, "vk: vkQueueSubmit2 of value %llu failed (%d)");
    // An unsubmitted buffer is free for the next claim at once.
    slots[cur_slot].fence = recorded ? fence : 0;
    vk_mem_note_submit(fence);
    plat_mutex_lock(&st_lock);
    // Published only after the queue submission succeeded, so the completion thread does not wait
    // for a value nobody will signal.
    issued = fence;
    plat_cond_signal(&cv_work);
    plat_mutex_unlock(&st_lock);
    if (++submissions % 4096 == 0) rec_stats_log();
    plat_mutex_unlock(&sub_lock);
    return fence;
}

// Submits what is recorded so far without signalling and goes on in a fresh slot. It takes no
// lock, so it must run inside the recording of cur_fence, and the caller must continue with the
// returned buffer. The old slot keeps cur_fence and stays taken until the last part signals it.
VkCommandBuffer vk_sync_split() {
    VkCommandBuffer cb = slots[cur_slot].cb;
    ts_close(cb, true, cur_fence);
    if (!rec_end_cb(cb, 0, cur_fence)) end(cb);
    vk_upload_flush(0);
    VkCommandBuffer pro = prologue(cur_fence);
    submit(pro, cb, false, cur_fence, "vk: vkQueueSubmit2 of a part of value %llu failed (%d)");
    vk_mem_note_submit(cur_fence);
    return open_part();
}

void vk_completion_add(uint64_t fence, void (*fn)(void*), void* arg) {
    plat_mutex_lock(&st_lock);
    if (qhead + qn == qcap) {
        // The end of the array is reached. Space in front is reclaimed by moving the entries down;
        // only a queue that is truly full doubles, from 256 to 512 and so on.
        if (qhead > 0) {
            memmove(queue, queue + qhead, sizeof *queue * qn);
            qhead = 0;
        } else {
            int cap = qcap ? 2 * qn : 256;
            Completion* q = (Completion*)realloc(queue, sizeof *queue * cap);
            if (!q) rt_fatal("vk: out of memory (completion queue)");
            queue = q;
            qcap = cap;
        }
    }
    queue[qhead + qn++] = {fence, fn, arg};
    // Only a callback already due needs a wake-up; for a later fence the thread is waiting on the
    // GPU or will be signalled by the submission.
    if (done >= fence) plat_cond_signal(&cv_work);
    plat_mutex_unlock(&st_lock);
}

// Returns 1 once done has reached value, else 0. A completion callback must not wait without limit
// for its own value, since done advances only after it returns.
int vk_sync_fence_wait(uint64_t value, uint64_t timeout_ns) {
    vk_sync_start();
    uint64_t t0 = perf_begin();
    plat_mutex_lock(&st_lock);
    int ok;
    // No submission is known to reach this value, so it fails at once instead of waiting out the
    // timeout. A reserved value is waited for.
    if (issued < value && reserved < value) {
        ok = 0;
    } else if (timeout_ns > kForever) {
        if (done < value) {
            VkLongWait lw("the GPU to reach timeline value", value);
            while (done < value) lw.wait(&cv_done, &st_lock);
        }
        ok = 1;
    } else {
        // The timeout is at most 2^62 - 1 ns here, which leaves room for adding the clock. A
        // timeout of 0 only polls done.
        uint64_t deadline = kern_now_ns() + timeout_ns;
        for (uint64_t now; done < value && (now = kern_now_ns()) < deadline;)
            plat_cond_wait_ns(&cv_done, &st_lock, deadline - now);
        ok = done >= value;
    }
    plat_mutex_unlock(&st_lock);
    perf_end(PERF_FENCE, t0);
    perf_gpu_wait(t0);
    return ok;
}

namespace {
uint64_t read_counter(const uint64_t* c) {
    plat_mutex_lock(&st_lock);
    uint64_t v = *c;
    plat_mutex_unlock(&st_lock);
    return v;
}
}  // namespace

uint64_t vk_sync_fence_done() { return read_counter(&done); }
uint64_t vk_sync_issued() { return read_counter(&issued); }

uint64_t vk_sync_reserved() {
    plat_mutex_lock(&st_lock);
    uint64_t v = reserved > issued ? reserved : issued;
    plat_mutex_unlock(&st_lock);
    return v;
}

void vk_sync_finish() {
    vk_sync_fence_wait(vk_sync_issued(), ~0ull);
    vk_upload_flush(1);
}

void vk_sync_shutdown() {
    plat_mutex_lock(&start_lock);
    if (started.load(std::memory_order_acquire)) {
        // Must come while started is still 1: the wait calls vk_sync_start, which would otherwise
        // try to take start_lock again.
        vk_sync_fence_wait(vk_sync_issued(), ~0ull);
        vk_upload_flush(1);
        plat_mutex_lock(&st_lock);
        stop = 1;
        plat_cond_broadcast(&cv_work);
        plat_mutex_unlock(&st_lock);
        plat_thread_join(completion_thread);
        completion_thread = nullptr;
        plat_mutex_lock(&st_lock);
        // Callbacks still queued are dropped without being run. Only the TsRead arguments are
        // allocated here, so only they are freed.
        for (int i = 0; i < qn; i++)
            if (queue[qhead + i].fn == ts_read_cb) delete (TsRead*)queue[qhead + i].arg;
        qhead = qn = 0;
        plat_mutex_unlock(&st_lock);
        plat_mutex_lock(&sub_lock);
        // Frees the command buffers too, so the slots need no more than their array freed.
        vkDestroyCommandPool(ctx()->device, cmd_pool, nullptr);
        cmd_pool = VK_NULL_HANDLE;
        if (ts_pool) vkDestroyQueryPool(ctx()->device, ts_pool, nullptr);
        ts_pool = VK_NULL_HANDLE;
        perf_gpu_stats = nullptr;
        ts_state.store(0);
        ts_last_end.store(0);
        for (auto& b : ts_busy) b.store(0);
        free(slots);
        slots = nullptr;
        nslots = 0;
        plat_mutex_unlock(&sub_lock);
        started.store(0, std::memory_order_release);
    }
    plat_mutex_unlock(&start_lock);
}
