// The Vulkan back end of the NVN layer: memory pools, textures and samplers, submissions on the
// timeline, fences, finish, presents, texel transfers and the guest-memory hooks. Submissions are
// replayed on the submitting thread or, in the asynchronous mode, queued for the "vk replay"
// thread, which runs at most about one present behind the game.
#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "platform/plat.h"
#include "runtime/core/cfg.h"
#include "runtime/core/rt.h"
#include "runtime/kernel/kernel.h"
#include "runtime/nvn/gfx.h"
#include "runtime/nvn/nvn.h"
#include "runtime/vk/vk.h"
#include "runtime/vk/vk_exec.h"
#include "runtime/vk/vk_hooks.h"
#include "runtime/vk/vk_pipeline.h"
#include "runtime/vk/vk_texture.h"

namespace {

// The kind picks the branch in replay_main. A release goes through the same queue as submissions
// and presents, so it runs after everything queued before it.
enum { RI_SUBMIT = 0, RI_PRESENT = 1, RI_RELEASE = 2 };
// A full ring makes replay_enqueue wait for a free slot; no queued item is overwritten.
constexpr int kQueue = 1024;

// One entry of the replay ring, copied by value in and out. h and progs are heap copies that
// replay_main frees. tex is an owned copy for a release, freed after use, but the caller's own
// pointer for a present, which is not freed.
struct ReplayItem {
    int32_t kind, n, has_crop;
    int32_t crop[4];
    // value is the timeline value reserved at queueing, 0 for a release. submit_no is the NVN
    // submission count that program release compares against. at is the target time of a present
    // and queued the time the game queued it, both in nanoseconds.
    uint64_t value, submit_no, at, queued;
    uint64_t* h;
    MCap* mcap;
    UCap* ucap;
    const prog_t** progs;
    // Zero means the submission names no program; a negative count means the set is not known, and
    // item_uses then answers yes for every program.
    int32_t nprogs;
    const tex_t* tex;
};

// Indexed by the VK_DR_ reason, so the order of the strings must follow those values. They appear
// in the replay log and in the notes about long waits.
const char* const kReason[VK_DR_N] = {
    "pool_fini",     "map_virtual",   "texture_release (queued)", "program_release",
    "finish",        "read_texels (writer fence)", "write_texels", "guest_read (writer fence)",
    "frame bound",   "queue full",    "check drain",
};

// ck_diff_unexplained counts differences where the texture's last writer was the same before and
// after the drain; ck_diff_idle counts those where nothing was queued or being replayed at the
// read.
uint64_t ck_reads, ck_diff, ck_diff_unexplained, ck_diff_idle;   // the QUIL_REPLAY_CHECK reads (rl)

// A ring under rl: rq_head is the oldest item, rq_n the number waiting, and the next free slot is
// (rq_head + rq_n) % kQueue. With head 1022 and 3 items the new one lands in slot 1.
ReplayItem rq[kQueue];
int rq_head, rq_n;
PlatMutex rl;
// One condition serves several events: an item queued, an item taken, an item finished. Wakers
// therefore broadcast, and waiters test their own condition again.
PlatCond rcv;
// Set in the same locked step that takes an item off the ring, so under rl an empty ring with
// r_busy at 0 means that no work is left.
int r_busy;
// A copy of the item being replayed, so that vk_be_program_release can still find a submission
// that has left the ring.
ReplayItem r_cur;
// r_submit_done is the submit_no of the last submission replayed. The game side raises
// r_presents_queued and the replay thread r_presents_done; their difference is how far the game is
// ahead.
uint64_t r_submit_done, r_presents_queued, r_presents_done, game_frames;
PlatThread* r_thread;
// These cover the time since the last replay_log, which clears them; the dr_t arrays below keep
// the totals of the run.
uint64_t dr_calls[VK_DR_N], dr_waits[VK_DR_N], dr_ns[VK_DR_N];
uint64_t dr_tcalls[VK_DR_N], dr_twaits[VK_DR_N], dr_tns[VK_DR_N];

// Held from a submission's capture to its queueing, and by pool_fini.
PlatMutex cap_lock;

PlatOnce mode_once;
int async_mode;

// An explicit setting wins. Otherwise replay is asynchronous only when guest memory is copied at
// submit time: without copies, a late replay would read memory the game may have changed since.
void decide_mode(void*) {
    const char* how;
    int v;
    if (cfg_is_set("QUIL_REPLAY_ASYNC")) {
        v = cfg_bool("QUIL_REPLAY_ASYNC");
        how = "";
    } else {
        v = vk_mem_snapshots() ? 1 : 0;
        how = v ? ", auto: submit-time copies" : ", auto: the GPU reads guest memory live";
    }
    async_mode = v;
    rt_log("vk: replay %s (QUIL_REPLAY_ASYNC=%d%s)",
           v ? "on its own thread, at most one frame behind the game" : "on the submitting thread", v, how);
}

// The caller holds rl. This counts requests, whether or not they had to wait; wait_counted adds
// the waits.
void count_call(int reason) {
    dr_calls[reason]++;
    dr_tcalls[reason]++;
}

constexpr uint64_t kLongWaitNoteNs = 5'000'000'000ull;
// The longest single sleep inside a long wait, so the elapsed time is looked at even when nobody
// signals the condition.
constexpr uint64_t kLongWaitSliceNs = 1'000'000'000ull;
// Null means the platform clock; a test can put its own clock here through vk_long_wait_test.
std::atomic<uint64_t (*)()> long_wait_clock{nullptr};
std::atomic<uint64_t> long_wait_slice{0};

uint64_t long_wait_now() {
    uint64_t (*now)() = long_wait_clock.load(std::memory_order_acquire);
    return now ? now() : plat_now_ns();
}

// The threads the test seam holds (vk_test_hold), under hold_lock.
std::atomic<int> held_threads{0};
PlatMutex hold_lock;
PlatCond hold_cv;

// Where the thread `which` stops while the test seam holds it; no other lock is held here.
void hold_point(int which) {
    // Tested without the lock first, so a thread that is not held pays for one atomic load only.
    if (!(held_threads.load(std::memory_order_acquire) & which)) return;
    plat_mutex_lock(&hold_lock);
    while (held_threads.load(std::memory_order_acquire) & which) plat_cond_wait(&hold_cv, &hold_lock);
    plat_mutex_unlock(&hold_lock);
}

// Waits on rcv (rl held) until done() holds, with the core given away, counted for reason.
template <class F>
void wait_counted(int reason, F done) {
    // When the condition already holds, no wait is counted and the core is kept.
    if (done()) return;
    char what[64];
    snprintf(what, sizeof what, "the replay thread (%s)", kReason[reason]);
    VkLongWait lw(what);
    // rl is dropped further down while the core is taken back, and another thread may queue work
    // in that gap. The condition is tested again with rl held, so on return it is true and still
    // protected. Each extra pass counts as another wait.
    while (!done()) {
        int away = kern_core_away();
        uint64_t t0 = perf_begin();
        uint64_t s = plat_now_ns();
        while (!done()) lw.wait(&rcv, &rl);
        uint64_t ns = plat_now_ns() - s;
        dr_waits[reason]++;
        dr_twaits[reason]++;
        dr_ns[reason] += ns;
        dr_tns[reason] += ns;
        // The core is taken back without rl: taking it may wait for another guest thread.
        plat_mutex_unlock(&rl);
        perf_end(PERF_DRAIN, t0);
        kern_core_back(&away);
        plat_mutex_lock(&rl);
    }
}

// The present hand-off: one job waits for the "vk present" thread, which blits it into the
// swapchain, signals its timeline value, paces and flips.
struct PresentJob {
    // The job holds the bare image handle, not the texture, so a texture release has to drain the
    // presents before the image may go.
    VkImage image;
    VkFormat format;
    int32_t w, h, has_crop;
    int32_t crop[4];
    // A value of 0 means none was reserved, as in the synchronous mode, and the check in
    // present_main is skipped.
    uint64_t frame, at, queued, value;
    VkFsrFrame fsr;
};
PlatMutex pl;
PlatCond pcv;
// pending means the job slot is full. Bit 0 of busy means a job was taken but not yet submitted;
// the wait for the flip is not part of it.
int pending, busy;
int present_stop;   // the process is ending: no job is taken or posted any more
PresentJob job;
PlatThread* present_thread;
VkDevice present_exit_dev;   // the device the exit hook was last registered for, under pl
VkDevice flip_exit_dev;      // the same after a flip, on the present thread

void present_stop_at_exit();

// Takes one job per pass and does the blit and submission without pl, so the next job can be
// posted meanwhile. Bit 0 of busy is cleared right after the submission and before pacing, so that
// vk_present_drain does not have to wait for the frame's display time.
void present_main(void*) {
    uint64_t last_flip = 0, last_queued = 0;
    for (;;) {
        plat_mutex_lock(&pl);
        while (!pending && !present_stop) plat_cond_wait(&pcv, &pl);
        // The thread ends only with an empty slot: a job posted before the stop is still
        // submitted, so its timeline value is signalled.
        if (!pending) {
            plat_mutex_unlock(&pl);
            return;
        }
        // The copy is made before pending is cleared, because from then on present_image may
        // overwrite the slot.
        PresentJob j = job;
        pending = 0;
        busy |= 1;
        plat_cond_broadcast(&pcv);
        plat_mutex_unlock(&pl);
        hold_point(VK_HOLD_PRESENT);
        if (flight_on) vk_thumbs_frame(j.frame);
        vk_fsr3_frame_show(&j.fsr);
        vk_present_blit(j.image, VK_IMAGE_LAYOUT_GENERAL, j.format, (uint32_t)j.w, (uint32_t)j.h,
                        j.has_crop ? j.crop : nullptr);
        // The value signalled here must be the one reserved when the present was queued. That
        // works because submit_sync drains the presents before it submits, so no later submission
        // can take this job's turn.
        uint64_t got = vk_sync_submit(nullptr, 0);
        if (j.value && got != j.value)
            rt_fatal("vk: the present of frame %llu signalled %llu, queued as %llu", (unsigned long long)j.frame,
                     (unsigned long long)got, (unsigned long long)j.value);
        uint64_t t0 = plat_now_ns(), now = t0;
        plat_mutex_lock(&pl);
        busy &= ~1;
        plat_cond_broadcast(&pcv);
        // The flip waits for the frame's time, or until the process ends, when it is not made (a
        // frame queued before that is still submitted, which signals its timeline value).
        const bool paced = !vk_fg_active() && j.at && now + 1'500'000 < j.at;
        // Pacing is in two steps. With a target 16 ms away, the condition wait covers about 15 ms
        // and the yield loop below the last one, so a slightly late wake-up does not miss the
        // target. A target less than 1.5 ms away is not waited for at all.
        if (paced)
            while (!present_stop && (now = plat_now_ns()) + 1'000'000 < j.at)
                plat_cond_wait_ns(&pcv, &pl, j.at - now - 1'000'000);
        const int stopping = present_stop;
        plat_mutex_unlock(&pl);
        // Back to the top of the loop, where a job still in the slot is submitted or the thread
        // returns.
        if (stopping) continue;
        if (paced)
            while ((now = plat_now_ns()) < j.at) plat_yield();
        uint64_t waited = now - t0;
        vk_present_flip();
        // The first flip on a device may have had the layers and the driver register exit handlers
        // of their own (for what their present path set up): the hook is registered again after
        // it, so that it runs before those.
        if (VkCtx* c = vk_ctx(); c && c->device != flip_exit_dev) {
            flip_exit_dev = c->device;
            atexit(present_stop_at_exit);
        }
        uint64_t flip = plat_now_ns();
        if (rt_trace.load(std::memory_order_relaxed) & RT_TRACE_PRESENT)
            rt_log("present: frame %llu interval %.3f ms, game %.3f ms, waited %.3f ms, %.3f ms past target",
                   (unsigned long long)j.frame, last_flip ? (flip - last_flip) / 1e6 : 0.0,
                   last_queued ? (j.queued - last_queued) / 1e6 : 0.0, waited / 1e6,
                   j.at && flip > j.at ? (flip - j.at) / 1e6 : 0.0);
        last_flip = flip;
        last_queued = j.queued;
        vk_pipeline_autosave();
    }
}

// At exit the present thread stops before the driver's and the layers' own teardown runs: the
// last frame's flip waits for the frame's time, which the process's end does not. The wait is
// bounded: a thread held up in a present must not keep the process from ending.
void present_stop_at_exit() {
    // The broadcast reaches the thread both when it is idle and when it is pacing a frame. The
    // handler may be registered several times; after a successful join present_thread is null and
    // later runs return at once.
    plat_mutex_lock(&pl);
    PlatThread* t = present_thread;
    present_stop = 1;
    plat_cond_broadcast(&pcv);
    plat_mutex_unlock(&pl);
    // The join is made without pl, since present_main needs that lock to notice the stop. If the
    // two seconds run out, the pointer stays set.
    if (!t || !plat_thread_join_ns(t, 2000000000ull)) return;
    plat_mutex_lock(&pl);
    present_thread = nullptr;
    plat_mutex_unlock(&pl);
}

}  // namespace

// Waits until no present job waits and the present thread is not between taking one and
// submitting it.
void vk_present_drain() {
    plat_mutex_lock(&pl);
    // present_main moves a job from pending to bit 0 of busy in one locked step, so there is no
    // moment at which a job in progress shows in neither.
    if (pending || (busy & 1)) {
        uint64_t t0 = perf_begin();
        VkLongWait lw("the present thread to submit its frame");
        while (pending || (busy & 1)) lw.wait(&pcv, &pl);
        perf_end(PERF_DRAIN, t0);
    }
    plat_mutex_unlock(&pl);
}

// A snapshot without waiting: the answer can be out of date as soon as pl is released.
int vk_present_pending() {
    plat_mutex_lock(&pl);
    const int held = pending || (busy & 1);
    plat_mutex_unlock(&pl);
    return held;
}

// The clock starts at construction, so one object has to span the whole wait loop; a new one per
// wake-up would never reach the first note.
VkLongWait::VkLongWait(const char* w, uint64_t a) : what(w), arg(a), t0(long_wait_now()), note(kLongWaitNoteNs) {}

// Called with m held. It returns on a signal or after one slice, so the caller must loop on its
// own condition. Notes come at doubling times: 5 s, 10 s, 20 s. If the first look comes only at 23
// s, one line is logged and the next is due at 40 s.
void VkLongWait::wait(PlatCond* c, PlatMutex* m) {
    const uint64_t slice = long_wait_slice.load(std::memory_order_relaxed);
    plat_cond_wait_ns(c, m, slice ? slice : kLongWaitSliceNs);
    const uint64_t waited = long_wait_now() - t0;
    if (waited < note) return;
    // An arg of 0 means there is no number to print.
    if (arg)
        rt_log("vk: still waiting for %s %llu after %llu s", what, (unsigned long long)arg,
               (unsigned long long)(waited / 1000000000ull));
    else
        rt_log("vk: still waiting for %s after %llu s", what, (unsigned long long)(waited / 1000000000ull));
    while (note <= waited) note *= 2;
}

// threads is a bit mask, and 0 lets all go. The store is made under hold_lock so that a thread
// between its test and its sleep cannot miss the broadcast.
void vk_test_hold(int threads) {
    plat_mutex_lock(&hold_lock);
    held_threads.store(threads, std::memory_order_release);
    plat_cond_broadcast(&hold_cv);
    plat_mutex_unlock(&hold_lock);
}

// A null clock and a slice of 0 bring back the defaults.
void vk_long_wait_test(uint64_t (*now_ns)(), uint64_t slice_ns) {
    long_wait_clock.store(now_ns, std::memory_order_release);
    long_wait_slice.store(slice_ns, std::memory_order_relaxed);
}

namespace {

// Waits until the ring is empty and nothing is being replayed. A replayed present may still sit
// with the present thread, so callers that need that too call vk_present_drain afterwards, not
// before. It must not run on the replay thread, which would wait for its own r_busy.
void replay_drain(int reason) {
    if (!vk_replay_async()) return;
    plat_mutex_lock(&rl);
    count_call(reason);
    wait_counted(reason, [] { return rq_n == 0 && !r_busy; });
    plat_mutex_unlock(&rl);
}

// An earlier present may own a smaller timeline value that it has not signalled yet. Submitting
// before it would swap the two values and trip the checks on both sides.
uint64_t submit_sync(const uint64_t* handles, int n) {
    vk_present_drain();
    vk_texture_new_submit();
    return vk_sync_submit(handles, n);
}

// Runs on the replay thread in the asynchronous mode and on the presenting thread otherwise. It
// turns the texture into a PresentJob and returns once the job is in the slot, without waiting for
// the blit or flip.
void present_image(const tex_t* tex, const int32_t* crop, uint64_t at_ns, uint64_t queued, uint64_t frame,
                   uint64_t value) {
    vk_exec_frame_log(tex, frame);
    vk_exec_draw_only_reset();
    vk_mem_census(frame);
    if (vk_dump_armed) vk_dump_present(frame);
    __atomic_store_n(&gfx_counters.validation_errors, (uint64_t)vk_validation_errors_total(), __ATOMIC_RELAXED);
    const VkTexImage* img = tex ? vk_texture_get(tex) : nullptr;
    if (img && (img->aspect & VK_IMAGE_ASPECT_COLOR_BIT)) {
        PresentJob j = {img->image, img->format, (int32_t)img->width, (int32_t)img->height, crop != nullptr, {},
                        frame, at_ns, queued, value, {}};
        vk_fsr3_frame_take(&j.fsr);
        if (crop) memcpy(j.crop, crop, sizeof j.crop);
        vk_upload_flush(0);
        plat_mutex_lock(&pl);
        if (present_stop) {
            // The process is ending: the frame is not shown, its timeline value still signalled.
            plat_mutex_unlock(&pl);
            if (value) vk_sync_submit(nullptr, 0);
            return;
        }
        // Exit handlers run newest first, and a new device may have loaded the driver and layers
        // again (and so registered their handlers again): the hook is registered anew per device.
        if (VkCtx* c = vk_ctx(); c && c->device != present_exit_dev) {
            present_exit_dev = c->device;
            atexit(present_stop_at_exit);
        }
        // The thread is started by the first present that has something to show, under pl, so that
        // only one is made.
        if (!present_thread) {
            present_thread = plat_thread_new(present_main, nullptr, "vk present");
            if (!present_thread) rt_fatal("vk: cannot start the present thread");
        }
        // There is a single slot: at most one job waits while another is being handled, and a
        // faster producer is held here.
        if (pending) {
            VkLongWait lw("the present thread to take the next frame");
            while (pending) lw.wait(&pcv, &pl);
        }
        job = j;
        pending = 1;
        plat_cond_broadcast(&pcv);
        plat_mutex_unlock(&pl);
        // The drain makes sure the frame has been submitted before rdoc_after_present is called
        // for it.
        if (rdoc_active()) {
            vk_present_drain();
            rdoc_after_present(frame);
        }
        return;
    }
    // Only the first eight skipped presents are logged, so a game that does this every frame does
    // not flood the log.
    static std::atomic<int> skipped;
    if (skipped.fetch_add(1) < 8)
        rt_log("vk: present of texture %p (format %#x) skipped: no colour image", (const void*)tex,
               tex ? (unsigned)tex->d.format : 0u);
    // A queued present owns a reserved timeline value; an empty submission signals it.
    if (value) {
        // An earlier job must signal its own, smaller value first, or the empty submission below
        // would get that one.
        vk_present_drain();
        uint64_t got = vk_sync_submit(nullptr, 0);
        if (got != value)
            rt_fatal("vk: skipped present signalled %llu, queued as %llu", (unsigned long long)got,
                     (unsigned long long)value);
    }
}

// Replays the items strictly in queue order and works without rl, so the game can go on queueing.
// It has no way out of the loop.
void replay_main(void*) {
    perf_replay_thread();
    for (;;) {
        plat_mutex_lock(&rl);
        while (rq_n == 0) plat_cond_wait(&rcv, &rl);
        ReplayItem it = rq[rq_head];
        rq_head = (rq_head + 1) % kQueue;
        rq_n--;
        r_busy = 1;
        r_cur = it;
        plat_cond_broadcast(&rcv);
        plat_mutex_unlock(&rl);
        hold_point(VK_HOLD_REPLAY);
        if (it.kind == RI_RELEASE) {
            // The present thread may still be about to blit from this texture's image, so its job
            // is submitted before the release.
            vk_present_drain();
            vk_texture_release(it.tex);
            free((void*)it.tex);
        } else if (it.kind == RI_PRESENT) {
            uint64_t frame = __atomic_add_fetch(&gfx_counters.frames, 1, __ATOMIC_RELAXED);
            present_image(it.tex, it.has_crop ? it.crop : nullptr, it.at, it.queued, frame, it.value);
        } else {
            // With no handles, no captures were taken, and the submission only signals its value.
            if (it.n > 0) vk_exec_captures(it.mcap, it.ucap);
            uint64_t got = submit_sync(it.h, it.n);
            // The game already received it.value as its fence when it submitted, so a different
            // value here would make its fences wrong.
            if (got != it.value)
                rt_fatal("vk: replayed submission signalled %llu, queued as %llu", (unsigned long long)got,
                         (unsigned long long)it.value);
            free(it.h);
        }
        plat_mutex_lock(&rl);
        // Only presents count for the frame bound: a handled release counted there would let the
        // game run one more frame ahead of the replay for every texture it ever released.
        if (it.kind == RI_SUBMIT) r_submit_done = it.submit_no;
        else if (it.kind == RI_PRESENT) r_presents_done++;
        r_busy = 0;
        // Freed under rl, together with clearing r_cur, because vk_be_program_release searches
        // r_cur.progs under the same lock.
        free(it.progs);
        r_cur = {};
        plat_cond_broadcast(&rcv);
        plat_mutex_unlock(&rl);
    }
}

// Takes over the heap pointers in the item and returns its reserved timeline value, before any of
// the work is done. The replay thread is started on first use.
uint64_t replay_enqueue(ReplayItem it) {
    plat_mutex_lock(&rl);
    if (!r_thread) {
        r_thread = plat_thread_new(replay_main, nullptr, "vk replay");
        if (!r_thread) rt_fatal("vk: cannot start the replay thread");
    }
    if (rq_n == kQueue) {
        count_call(VK_DR_FULL);
        // wait_counted may drop rl for a moment but returns with it held and a slot free, so the
        // insertion below is in bounds.
        wait_counted(VK_DR_FULL, [] { return rq_n < kQueue; });
    }
    // Reserved under the same lock as the insertion, so values rise in queue order, the order in
    // which replay_main signals them. A release submits nothing, so a value reserved for it would
    // never be signalled.
    it.value = it.kind == RI_RELEASE ? 0 : vk_sync_reserve();
    rq[(rq_head + rq_n) % kQueue] = it;
    rq_n++;
    plat_cond_broadcast(&rcv);
    plat_mutex_unlock(&rl);
    return it.value;
}

// total selects the run's counters instead of those since the last log. The latter are cleared
// either way.
void replay_log(uint64_t frame, int total) {
    char buf[1024];
    size_t k = 0;
    plat_mutex_lock(&rl);
    for (int i = 0; i < VK_DR_N; i++) {
        uint64_t c = total ? dr_tcalls[i] : dr_calls[i], w = total ? dr_twaits[i] : dr_waits[i];
        uint64_t ns = total ? dr_tns[i] : dr_ns[i];
        // Reasons with no calls and no waits are left out. An entry is started only while at least
        // 97 of the 1024 bytes remain.
        if ((!c && !w) || k >= 928) continue;
        int m = snprintf(buf + k, sizeof buf - k, "%s %s %llu calls, %llu waited %.1f ms", k ? ";" : "", kReason[i],
                         (unsigned long long)c, (unsigned long long)w, ns / 1e6);
        // snprintf returns the length it wanted, not what fitted, so k is held at 1023 and the
        // remaining size cannot wrap around.
        if (m > 0) k = k + (size_t)m < sizeof buf ? k + (size_t)m : sizeof buf - 1;
    }
    memset(dr_calls, 0, sizeof dr_calls);
    memset(dr_waits, 0, sizeof dr_waits);
    memset(dr_ns, 0, sizeof dr_ns);
    plat_mutex_unlock(&rl);
    rt_log("vk: replay queue %s frame %llu:%s", total ? "over the run to" : "at", (unsigned long long)frame,
           k ? buf : " no waits");
    uint64_t ck[4];
    // Called after rl is released, since it takes rl itself.
    vk_replay_check_stats(ck);
    if (total && ck[0])
        rt_log("vk: replay check: %llu ReadTexels read again, %llu differed (%llu with the same writer fence, %llu "
               "with the queue idle)",
               (unsigned long long)ck[0], (unsigned long long)ck[1], (unsigned long long)ck[2],
               (unsigned long long)ck[3]);
}

// The timeline bound: the GPU runs at most QUIL_FLIGHT_MAX values behind the reservations.
void flight_bound() {
    // Read once; unset or empty gives 6, and zero or less turns the bound off.
    static const int max = [] {
        const char* v = cfg_get("QUIL_FLIGHT_MAX");
        return v && *v ? atoi(v) : 6;
    }();
    if (max <= 0) return;
    uint64_t reserved = vk_sync_reserved();
    // With a maximum of 6, 20 reserved and 12 done, 20 is above 18, so the caller waits for value
    // 14. With 15 done it goes straight on. The subtraction cannot wrap, as it is reached only
    // when reserved exceeds the maximum.
    if (reserved > vk_sync_fence_done() + (uint64_t)max) vk_sync_fence_wait(reserved - (uint64_t)max, ~0ull);
}

int vk_be_pool_init(pool_t* pool) {
    vk_sync_start();
    return vk_pool_init(pool);
}

void vk_be_pool_fini(pool_t* pool) {
    vk_sync_start();
    // Taken before the drain, so no submission can be captured and queued between the drain and
    // the end of the pool. vk_be_submit also takes cap_lock before rl; keep that order.
    plat_mutex_lock(&cap_lock);
    replay_drain(VK_DR_POOL_FINI);
    vk_present_drain();
    vk_pool_fini(pool);
    plat_mutex_unlock(&cap_lock);
}

int vk_be_pool_map_virtual(pool_t* pool, int n, const nvn_mapping_t* requests) {
    vk_sync_start();
    // Submissions already queued are replayed before the mappings change under them.
    replay_drain(VK_DR_MAP_VIRTUAL);
    vk_present_drain();
    return vk_pool_map_virtual(pool, n, requests);
}

// Captures the guest state on the submitting thread, then either replays at once or queues the
// item. In both modes the result is the timeline value that serves as the fence.
uint64_t vk_be_submit(const uint64_t* handles, int n) {
    vk_sync_start();
    plat_mutex_lock(&cap_lock);
    MCap* mcap = n > 0 ? vk_mem_capture() : nullptr;
    UCap* ucap = n > 0 ? vk_usnap_capture(handles, n) : nullptr;
    uint64_t value;
    if (!vk_replay_async()) {
        vk_exec_captures(mcap, ucap);
        value = submit_sync(handles, n);
        plat_mutex_unlock(&cap_lock);
    } else {
        ReplayItem it = {};
        it.kind = RI_SUBMIT;
        it.n = n;
        // replay_main stores this number in r_submit_done, which is what vk_be_program_release
        // waits on.
        it.submit_no = nvn_submit_count();
        it.mcap = mcap;
        it.ucap = ucap;
        if (n > 0) {
            // The replay may run after the caller has returned, so it cannot rely on the caller's
            // array.
            it.h = (uint64_t*)malloc(sizeof *it.h * (size_t)n);
            if (!it.h) rt_fatal("vk: out of memory (replay queue)");
            memcpy(it.h, handles, sizeof *it.h * (size_t)n);
        }
        const prog_t* const* list = nullptr;
        // The item keeps its own copy of the list, because ucap is handed to vk_exec_captures
        // while item_uses may still search the item.
        it.nprogs = n > 0 ? vk_usnap_programs(ucap, &list) : 0;
        if (it.nprogs > 0) {
            it.progs = (const prog_t**)malloc(sizeof *it.progs * (size_t)it.nprogs);
            if (!it.progs) rt_fatal("vk: out of memory (replay queue)");
            memcpy(it.progs, list, sizeof *it.progs * (size_t)it.nprogs);
        }
        value = replay_enqueue(it);
        plat_mutex_unlock(&cap_lock);
    }
    // After cap_lock is released, so a wait for the GPU does not hold up other submitting threads
    // or vk_be_pool_fini.
    flight_bound();
    return value;
}

void vk_be_finish() {
    vk_sync_start();
    // The order follows the work: the replay feeds the present thread, and both feed the GPU,
    // which is waited for last.
    replay_drain(VK_DR_FINISH);
    vk_present_drain();
    vk_sync_finish();
}

void vk_be_guest_written(uint64_t addr, uint64_t size) { vk_guest_written(addr, size); }

void vk_be_texture_register(int id, const tex_t* tex, const view_t* view) {
    vk_sync_start();
    vk_texture_register(id, tex, view);
}

void vk_be_sampler_register(int id, const samp_par* par) {
    vk_sync_start();
    vk_sampler_register(id, par);
}

void vk_be_texture_release(const tex_t* tex) {
    vk_sync_start();
    if (!vk_replay_async()) {
        vk_present_drain();
        vk_texture_release(tex);
        return;
    }
    if (!tex || !tex->mem) return;
    // Only the call is counted; the asynchronous release does not wait for the replay, except when
    // the ring is full.
    plat_mutex_lock(&rl);
    count_call(VK_DR_TEX_RELEASE);
    plat_mutex_unlock(&rl);
    tex_t* copy = (tex_t*)malloc(sizeof *copy);
    if (!copy) rt_fatal("vk: out of memory (replay queue)");
    // The item outlives this call, so it gets a copy of the structure. replay_main passes that
    // copy to vk_texture_release and then frees it.
    memcpy(copy, tex, sizeof *copy);
    ReplayItem it = {};
    it.kind = RI_RELEASE;
    it.tex = copy;
    replay_enqueue(it);
}

// 1 when the submission item may use prog.
bool item_uses(const ReplayItem& it, const prog_t* prog) {
    if (it.kind != RI_SUBMIT || it.nprogs == 0) return false;
    if (it.nprogs < 0) return true;
    // A binary search by address, so progs must be in ascending order. Looking for 25 in 10, 20,
    // 30: 20 is too small, 30 too large, the range is empty and the answer is no.
    int lo = 0, hi = it.nprogs;
    while (lo < hi) {
        int mid = (lo + hi) / 2;
        if (it.progs[mid] == prog) return true;
        if ((uintptr_t)it.progs[mid] < (uintptr_t)prog) lo = mid + 1;
        else hi = mid;
    }
    return false;
}

void vk_be_program_release(const prog_t* prog) {
    vk_sync_start();
    // In the synchronous mode every submission was replayed before vk_be_submit returned, so none
    // is left that needs the program.
    if (!vk_replay_async()) return;
    plat_mutex_lock(&rl);
    count_call(VK_DR_PROG_RELEASE);
    // Waits only as far as the newest submission that may use the program. If 7, 8 and 9 are
    // queued and 7 and 8 use it, the wait ends when r_submit_done reaches 8. With no user need
    // stays 0 and there is no wait.
    uint64_t need = 0;
    for (int i = 0; i < rq_n; i++) {
        const ReplayItem& it = rq[(rq_head + i) % kQueue];
        if (item_uses(it, prog) && it.submit_no > need) need = it.submit_no;
    }
    if (r_busy && item_uses(r_cur, prog) && r_cur.submit_no > need) need = r_cur.submit_no;
    wait_counted(VK_DR_PROG_RELEASE, [need] { return r_submit_done >= need; });
    plat_mutex_unlock(&rl);
}

void vk_be_present(const tex_t* tex, const int* crop, uint64_t at_ns) {
    vk_sync_start();
    if (!vk_replay_async()) {
        uint64_t frame = __atomic_add_fetch(&gfx_counters.frames, 1, __ATOMIC_RELAXED);
        perf_present(frame);
        // The value 0 says that nothing was reserved: the present simply signals the next value.
        present_image(tex, crop, at_ns, plat_now_ns(), frame, 0);
        return;
    }
    plat_mutex_lock(&rl);
    count_call(VK_DR_FRAME);
    // The previous present must have been replayed before another is queued. With 5 queued and 4
    // done, the game waits here for the fifth.
    wait_counted(VK_DR_FRAME, [] { return r_presents_done >= r_presents_queued; });
    r_presents_queued++;
    uint64_t frame = ++game_frames;
    plat_mutex_unlock(&rl);
    perf_present(frame);
    // The periodic log shows only the counts since the previous one, and is written with rl
    // released because replay_log takes it.
    if (frame % 1800 == 0) replay_log(frame, 0);
    ReplayItem it = {};
    it.kind = RI_PRESENT;
    it.at = at_ns;
    it.queued = plat_now_ns();
    // The caller's pointer is kept and read at replay; a release queued later comes behind this
    // item.
    it.tex = tex;
    if (crop) {
        it.has_crop = 1;
        memcpy(it.crop, crop, sizeof it.crop);
    }
    replay_enqueue(it);
}

int replay_check_on() {
    static const int on = [] {
        const char* v = cfg_get("QUIL_REPLAY_CHECK");
        const int o = v && *v && strcmp(v, "0") != 0;
        if (o) rt_log("vk: QUIL_REPLAY_CHECK: every ReadTexels is read again after a full replay drain and compared");
        return o;
    }();
    return on;
}

// The check of an asynchronous ReadTexels: the region read again after a full drain, compared with
// the first read, which dst keeps.
void replay_check(const tex_t* tex, const view_t* view, const NVNcopyRegion* region, uint8_t* dst, uint64_t row,
                  uint64_t slice, uint64_t writer, int busy) {
    const uint64_t span = vk_texture_texel_span(tex, view, region, row, slice);
    uint8_t* first = span ? (uint8_t*)malloc(span) : nullptr;
    // The check is left out without a word when the region has no span or there is no memory for
    // the copy.
    if (!first) return;
    memcpy(first, dst, span);
    replay_drain(VK_DR_CHECK);
    const uint64_t after = vk_texture_last_write(tex);
    vk_read_texels(tex, view, region, dst, row, slice);
    size_t at = 0;
    while (at < span && first[at] == dst[at]) at++;
    plat_mutex_lock(&rl);
    ck_reads++;
    const int differs = at < span;
    uint64_t n = 0;
    if (differs) {
        n = ++ck_diff;
        // Same last writer before and after the drain, yet other bytes: no newly recorded write
        // accounts for the difference.
        if (after == writer) ck_diff_unexplained++;
        if (!busy) ck_diff_idle++;
    }
    plat_mutex_unlock(&rl);
    if (differs && n <= 40)
        rt_log("vk: replay check: ReadTexels of %p (format %#x, %dx%dx%d at %d,%d,%d) differs at byte %zu of %zu; "
               "writer fence %llu at the read, %llu after the drain, done %llu; queue %s at the read",
               (void*)tex->mem, (unsigned)tex->d.format, region->width, region->height, region->depth,
               region->xoffset, region->yoffset, region->zoffset, at, (size_t)span, (unsigned long long)writer,
               (unsigned long long)after, (unsigned long long)vk_sync_fence_done(), busy ? "busy" : "idle");
    // The game gets the bytes of the first read, so turning the check on does not change what it
    // sees.
    memcpy(dst, first, span);
    free(first);
}

void vk_be_read_texels(const tex_t* tex, const view_t* view, const NVNcopyRegion* region, uint8_t* dst, uint64_t row,
                       uint64_t slice) {
    vk_sync_start();
    if (vk_replay_async()) {
        // Instead of draining the whole queue, the read waits only for the fence of the texture's
        // last write; later unrelated work may stay queued.
        uint64_t w = vk_texture_last_write(tex);
        plat_mutex_lock(&rl);
        count_call(VK_DR_READ_TEXELS);
        // Noted only for replay_check, which counts differences found with an idle queue
        // separately.
        const int busy = rq_n > 0 || r_busy;
        plat_mutex_unlock(&rl);
        if (w > vk_sync_fence_done()) {
            uint64_t s = plat_now_ns();
            vk_sync_fence_wait(w, ~0ull);
            plat_mutex_lock(&rl);
            dr_waits[VK_DR_READ_TEXELS]++;
            dr_twaits[VK_DR_READ_TEXELS]++;
            dr_ns[VK_DR_READ_TEXELS] += plat_now_ns() - s;
            dr_tns[VK_DR_READ_TEXELS] += plat_now_ns() - s;
            plat_mutex_unlock(&rl);
        }
        vk_read_texels(tex, view, region, dst, row, slice);
        if (replay_check_on()) replay_check(tex, view, region, dst, row, slice, w, busy);
        return;
    }
    vk_read_texels(tex, view, region, dst, row, slice);
}

void vk_be_write_texels(const tex_t* tex, const view_t* view, const NVNcopyRegion* region, const uint8_t* src,
                        uint64_t row, uint64_t slice) {
    vk_sync_start();
    // Work queued earlier must still see the old texels, so all of it is replayed before they are
    // overwritten.
    replay_drain(VK_DR_WRITE_TEXELS);
    vk_present_drain();
    vk_write_texels(tex, view, region, src, row, slice);
}

void vk_be_guest_read(uint64_t addr, uint64_t size) {
    // Most of the cost is avoided here: without stale memory in the range there is no lock, wait
    // or write-back.
    if (!vk_texture_cpu_stale(addr, size)) return;
    if (vk_replay_async()) {
        uint64_t f = vk_texture_dirty_fence(addr, size);
        plat_mutex_lock(&rl);
        count_call(VK_DR_GUEST_READ);
        plat_mutex_unlock(&rl);
        if (f > vk_sync_fence_done()) {
            // The core is given away during the GPU wait so that other guest threads can run, and
            // taken back before the write-back.
            int away = kern_core_away();
            vk_sync_fence_wait(f, ~0ull);
            kern_core_back(&away);
        }
    }
    vk_present_drain();
    vk_texture_write_back(addr, size);
}

void vk_be_cpu_synced(uint64_t fence) {
    // Nothing small is dirty, so there is no need to wait for the present thread.
    if (!vk_texture_small_dirty()) return;
    vk_present_drain();
    vk_texture_write_back_small(fence);
}

}  // namespace

// The fence entries go straight to the timeline. A submission still in the replay queue has a
// reserved value that is not signalled yet, so its fence reads as not done without any drain.
extern const GfxBackend gfx_vulkan_backend = {
    .name = "vulkan",
    .pool_init = vk_be_pool_init,
    .pool_fini = vk_be_pool_fini,
    .pool_map_virtual = vk_be_pool_map_virtual,
    .texture_register = vk_be_texture_register,
    .sampler_register = vk_be_sampler_register,
    .texture_release = vk_be_texture_release,
    .program_release = vk_be_program_release,
    .submit = vk_be_submit,
    .fence_wait = vk_sync_fence_wait,
    .fence_done = vk_sync_fence_done,
    .present = vk_be_present,
    .finish = vk_be_finish,
    .read_texels = vk_be_read_texels,
    .write_texels = vk_be_write_texels,
    .guest_written = vk_be_guest_written,
    .guest_read = vk_be_guest_read,
    .cpu_synced = vk_be_cpu_synced,
};

// The mode is settled on the first call and does not change afterwards, so callers can test it
// again at each step and get the same answer.
int vk_replay_async() {
    vk_sync_start();
    plat_once(&mode_once, decide_mode, nullptr);
    return async_mode;
}

// Other back ends have no replay queue, so the answer for them is 0.
int gfx_replay_async() { return gfx_backend() == &gfx_vulkan_backend ? vk_replay_async() : 0; }

// Weak so that a test of the NVN layer can hold its own count.
__attribute__((weak)) uint64_t gfx_replayed_submits() {
    // Without a queue a submission is replayed within its own call, so the submitted count is also
    // the replayed count.
    if (!gfx_replay_async()) return nvn_submit_count();
    plat_mutex_lock_shared(&rl);
    uint64_t v = r_submit_done;
    plat_mutex_unlock_shared(&rl);
    return v;
}

// Writes the totals of the run at most once, and only if the replay thread was ever started;
// calling it again does nothing.
void gfx_exit_log() {
    plat_mutex_lock(&rl);
    bool started = r_thread != nullptr;
    uint64_t frame = game_frames;
    plat_mutex_unlock(&rl);
    static std::atomic<int> once;
    if (started && !once.exchange(1)) replay_log(frame, 1);
}

// Takes rl, so the caller must not hold it.
void vk_replay_check_stats(uint64_t out[4]) {
    plat_mutex_lock(&rl);
    out[0] = ck_reads;
    out[1] = ck_diff;
    out[2] = ck_diff_unexplained;
    out[3] = ck_diff_idle;
    plat_mutex_unlock(&rl);
}

// These are the totals of the run, which the periodic log does not reset.
void vk_replay_stats(uint64_t calls[VK_DR_N], uint64_t waits[VK_DR_N]) {
    plat_mutex_lock(&rl);
    memcpy(calls, dr_tcalls, sizeof dr_tcalls);
    memcpy(waits, dr_twaits, sizeof dr_twaits);
    plat_mutex_unlock(&rl);
}

// The order matters: the replay is drained first because it can still post presents, then the
// present thread, and only then are the timeline, the memory and the device taken down.
void vk_backend_shutdown() {
    replay_drain(VK_DR_FINISH);
    gfx_exit_log();
    vk_present_drain();
    vk_sync_shutdown();
    vk_mem_shutdown();
    vk_shutdown();
}
