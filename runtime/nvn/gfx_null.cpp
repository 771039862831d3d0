// The back-end choice, the run's graphics counters and the null back end, which needs no GPU: it
// executes the records that touch guest memory on the CPU and stops the program when one of their
// addresses lies in no memory pool.
#include <cstring>

#include "runtime/kernel/kernel.h"
#include "runtime/core/memory.h"
#include "runtime/nvn/nvn.h"
#include "runtime/core/rt.h"
#include "runtime/core/run_hooks.h"

// Runs command streams on the CPU and chooses the back end that the process uses. gfx_backend
// hands out a table of function pointers; through it null_submit checks and executes the records
// of each handle in order, then raises g_fence, so the work is finished when it returns. Fence
// queries compare against that counter, except for a sync held through gfx_null_hold_next_fence,
// which fails a set number of waits first. The statistics are separate atomics, copied out by
// gfx_stats and rt_gfx_counts.
GfxStats gfx_counters;
uint64_t gfx_game_draws_dropped;

namespace {

// Number of submissions completed. The first returns 1, so a wait on 0 passes from the start.
uint64_t g_fence;
// A held fence sync carries kHeldFence, a value no submission reaches, until its waits are spent.
constexpr uint64_t kHeldFence = ~0ull;
// g_hold_next is the request that the next fence sync consumes; g_held_waits is the number of
// failing waits left. There is one such count, so holding another sync overwrites it.
int g_hold_next, g_held_waits;

[[noreturn]] void null_fatal_pool(const char* what, uint64_t a, uint64_t s) {
    rt_fatal("gfx: null back end: %s at %#llx (%llu bytes) is in no memory pool", what, (unsigned long long)a,
             (unsigned long long)s);
}

// A zero size is looked up as one byte, so even an empty operation must name an address inside a
// pool.
void need_pool(const char* what, uint64_t a, uint64_t s) {
    if (!nvn_pool_find(a, s ? s : 1)) null_fatal_pool(what, a, s);
}

// Smallest record of each op the null back end executes.
uint32_t min_size(uint32_t op) {
    // An op whose payload exec_record reads needs its own case: the default accepts a bare header,
    // and the payload read would then run into the next record.
    switch (op) {
    case OP_SIGNAL_EVENT: return rec_size(sizeof(p_signal_event));
    case OP_REPORT_COUNTER: return rec_size(sizeof(p_report_counter));
    case OP_COPY_B2B: return rec_size(sizeof(p_copy_b2b));
    case OP_UPDATE_UB: return rec_size(sizeof(p_update_ub));
    case OP_CLEAR_BUF: return rec_size(sizeof(p_clear_buf));
    case OP_FENCE_SYNC: return rec_size(sizeof(p_fence_sync));
    default: return 8;
    }
}

// Relies on null_submit having checked the record size. Guest addresses serve directly as host
// pointers, and mem_thaw comes before each write to them.
void exec_record(const op_hdr* h) {
    switch (h->op) {
    case OP_SIGNAL_EVENT: {
        const p_signal_event* p = rec_payload<p_signal_event>(h);
        need_pool("event signal", p->val, 4);
        mem_thaw(p->val, 4);
        uint32_t* w = (uint32_t*)p->val;
        // Game threads may read the word meanwhile, so it changes in one atomic step. ADD turns 5
        // into 8 for a value of 3 and wraps at 32 bits.
        if (p->mode == NVN_EVENT_SIGNAL_MODE_ADD)
            __atomic_add_fetch(w, p->value, __ATOMIC_SEQ_CST);
        else
            __atomic_store_n(w, p->value, __ATOMIC_SEQ_CST);
        break;
    }
    case OP_REPORT_COUNTER: {
        const p_report_counter* p = rec_payload<p_report_counter>(h);
        if (gfx_in_gpu_window(p->addr)) break;
        need_pool("counter report", p->addr, 16);
        if (!p->addr) break;
        // Nothing is rendered, so the count is 0 for every counter type, but the timestamp is real
        // and two reports still measure elapsed time.
        NVNcounterData d = {0, gfx_ns_to_ticks(kern_now_ns())};
        mem_thaw(p->addr, sizeof d);
        memcpy((void*)p->addr, &d, sizeof d);
        break;
    }
    case OP_COPY_B2B: {
        const p_copy_b2b* p = rec_payload<p_copy_b2b>(h);
        bool src_cpu = !gfx_in_gpu_window(p->src);
        if (src_cpu) need_pool("buffer copy source", p->src, p->size);
        if (gfx_in_gpu_window(p->dst)) break;
        need_pool("buffer copy target", p->dst, p->size);
        if (src_cpu && p->src && p->dst) {
            mem_thaw(p->dst, p->size);
            // Source and target may overlap, which memcpy does not allow.
            memmove((void*)p->dst, (const void*)p->src, p->size);
        }
        break;
    }
    case OP_UPDATE_UB: {
        const p_update_ub* p = rec_payload<p_update_ub>(h);
        // The subtraction cannot wrap, since null_submit has refused records below 24 bytes. A
        // 48-byte record holds up to 24 data bytes.
        if (p->size > h->size - rec_size(sizeof *p))   // the data must lie inside the record
            rt_fatal("gfx: null back end: uniform update of %llu bytes in a record of %u bytes at %p",
                     (unsigned long long)p->size, h->size, (const void*)h);
        if (gfx_in_gpu_window(p->dst)) break;
        need_pool("uniform update", p->dst, p->size);
        if (p->dst) {
            mem_thaw(p->dst, p->size);
            memcpy((void*)p->dst, p + 1, p->size);
        }
        break;
    }
    case OP_CLEAR_BUF: {
        const p_clear_buf* p = rec_payload<p_clear_buf>(h);
        if (gfx_in_gpu_window(p->addr)) break;
        need_pool("buffer fill", p->addr, p->size);
        if (p->addr && p->size >= 4) {
            mem_thaw(p->addr, p->size);
            // The guest's address need not be word aligned: byte-wise copies of the word.
            uint8_t* w = (uint8_t*)p->addr;
            // Whole words only: a size of 10 writes 8 bytes and leaves the last 2 as they were.
            for (uint64_t i = 0; i < p->size / 4; i++) memcpy(w + 4 * i, &p->value, 4);
        }
        break;
    }
    case OP_FENCE_SYNC: {
        const p_fence_sync* p = rec_payload<p_fence_sync>(h);
        if (sync_t* s = (sync_t*)p->sync) {
            mem_thaw(p->sync, sizeof *s);
            // Taking and clearing the request in one exchange keeps two syncs from both being held
            // by it.
            const int hold = __atomic_exchange_n(&g_hold_next, 0, __ATOMIC_ACQ_REL);
            if (hold) __atomic_store_n(&g_held_waits, hold, __ATOMIC_RELEASE);
            __atomic_store_n(&s->fence, hold ? kHeldFence : 0ull, __ATOMIC_RELAXED);
            // Stored last with release order, so a thread that sees fenced set through an acquire
            // load also sees the fence value and the wait count. An unheld sync gets fence 0,
            // which has already passed.
            __atomic_store_n(&s->fenced, 1u, __ATOMIC_RELEASE);
        }
        break;
    }
    default: break;   // everything else is stepped over; JUMP and CALL are not followed
    }
}

uint64_t null_submit(const uint64_t* handles, int n) {
    for (int i = 0; i < n; i++) {
        const uint8_t* p = (const uint8_t*)handles[i];
        for (;;) {
            const op_hdr* h = (const op_hdr*)p;
            // A size of 0 would keep the loop on the same record forever, and one that is not a
            // multiple of 8 would misalign the next header.
            if (h->size & 7 || h->op >= OP_COUNT_ || h->size < min_size(h->op))
                rt_fatal("gfx: null back end: corrupt command record at %p (op %u size %u)", (const void*)p, h->op,
                         h->size);
            if (h->op == OP_END) break;
            exec_record(h);
            p += h->size;
        }
    }
    // Raised after all streams have run; a call with n of 0 still gets a new value.
    return __atomic_add_fetch(&g_fence, 1, __ATOMIC_ACQ_REL);
}

// Never blocks and ignores the timeout: returns 1 when the value has passed, else 0.
int null_fence_wait(uint64_t value, uint64_t) {
    if (value == kHeldFence) {
        int left = __atomic_load_n(&g_held_waits, __ATOMIC_ACQUIRE);
        // A failed exchange reloads left, so concurrent waiters each spend their own unit. With 2
        // held waits, two calls return 0 and the third returns 1.
        while (left > 0 && !__atomic_compare_exchange_n(&g_held_waits, &left, left - 1, false, __ATOMIC_ACQ_REL,
                                                        __ATOMIC_ACQUIRE)) {
        }
        return left <= 0;
    }
    return value <= __atomic_load_n(&g_fence, __ATOMIC_ACQUIRE);
}
uint64_t null_fence_done() { return __atomic_load_n(&g_fence, __ATOMIC_ACQUIRE); }

void null_present(const tex_t*, const int*, uint64_t) { __atomic_add_fetch(&gfx_counters.frames, 1, __ATOMIC_RELAXED); }

// Clears the bytes a read-back would fill: whole block rows of every slice. The NVN layer checked
// that the destination holds them.
void null_read_texels(const tex_t* t, const view_t* v, const NVNcopyRegion* r, uint8_t* dst, uint64_t row_pitch,
                      uint64_t image_pitch) {
    int32_t fmt = v && (v->bits & VIEW_SET_FORMAT) ? v->format : t->d.format;
    int bh = 1;
    nvn_fmt_bpb(fmt, nullptr, &bh);
    // Rounds up to whole block rows: height 10 with blocks 4 high gives (10 + 3) / 4 = 3.
    uint64_t h = r->height > 0 ? (uint64_t)r->height : 1, rows = (h + bh - 1) / bh;
    int32_t slices = r->depth > 0 ? r->depth : 1;
    for (int32_t z = 0; z < slices; z++) memset(dst + (uint64_t)z * image_pitch, 0, row_pitch * rows);
}

int null_pool_init(pool_t*) { return 1; }
int null_pool_map_virtual(pool_t*, int, const nvn_mapping_t*) { return 1; }
void null_pool_fini(pool_t*) {}
void null_texture_register(int, const tex_t*, const view_t*) {}
void null_sampler_register(int, const samp_par*) {}
void null_texture_release(const tex_t*) {}
void null_program_release(const prog_t*) {}
void null_finish() {}
// The texels are dropped, so a later read-back yields zeros, not what was written.
void null_write_texels(const tex_t*, const view_t*, const NVNcopyRegion*, const uint8_t*, uint64_t, uint64_t) {}
void null_range(uint64_t, uint64_t) {}
void null_cpu_synced(uint64_t) {}

}  // namespace

// A call made before the next fence sync replaces the earlier request, and 0 cancels it.
void gfx_null_hold_next_fence(int waits) { __atomic_store_n(&g_hold_next, waits, __ATOMIC_RELEASE); }

const GfxBackend gfx_null_backend = {
    .name = "null",
    .pool_init = null_pool_init,
    .pool_fini = null_pool_fini,
    .pool_map_virtual = null_pool_map_virtual,
    .texture_register = null_texture_register,
    .sampler_register = null_sampler_register,
    .texture_release = null_texture_release,
    .program_release = null_program_release,
    .submit = null_submit,
    .fence_wait = null_fence_wait,
    .fence_done = null_fence_done,
    .present = null_present,
    .finish = null_finish,
    .read_texels = null_read_texels,
    .write_texels = null_write_texels,
    .guest_written = null_range,
    .guest_read = null_range,
    .cpu_synced = null_cpu_synced,
};

const GfxBackend* gfx_backend() {
    static const GfxBackend* chosen;
    const GfxBackend* b = __atomic_load_n(&chosen, __ATOMIC_ACQUIRE);
    if (!b) {
        const char* gpu = rt_config()->gpu;
        // Only the exact string "null" selects the null back end; an unset or different value
        // selects Vulkan. Racing first callers reach the same answer if the configuration is
        // unchanged, and later changes have no effect.
        b = gpu && strcmp(gpu, "null") == 0 ? &gfx_null_backend : &gfx_vulkan_backend;
        __atomic_store_n(&chosen, b, __ATOMIC_RELEASE);
    }
    return b;
}

// Counters are loaded one by one, so the result may mix slightly different moments.
GfxStats gfx_stats() {
    GfxStats s;
    s.frames = __atomic_load_n(&gfx_counters.frames, __ATOMIC_RELAXED);
    s.nvn_calls = __atomic_load_n(&gfx_counters.nvn_calls, __ATOMIC_RELAXED);
    s.nvn_distinct = __atomic_load_n(&gfx_counters.nvn_distinct, __ATOMIC_RELAXED);
    s.unimplemented = __atomic_load_n(&gfx_counters.unimplemented, __ATOMIC_RELAXED);
    s.validation_errors = __atomic_load_n(&gfx_counters.validation_errors, __ATOMIC_RELAXED);
    s.shader_failures = __atomic_load_n(&gfx_counters.shader_failures, __ATOMIC_RELAXED);
    s.draws_skipped = __atomic_load_n(&gfx_counters.draws_skipped, __ATOMIC_RELAXED);
    return s;
}

// 12/625 gives 19.2 MHz: 1,000,000,000 ns become 19,200,000 ticks, fractions dropped. The 128-bit
// product avoids the overflow that 64 bits would hit after about 48 years of nanoseconds.
uint64_t gfx_ns_to_ticks(uint64_t ns) { return (uint64_t)((unsigned __int128)ns * 12 / 625); }

// The run hooks' view of the counters.
void rt_gfx_counts(RtGfxCounts* out) {
    // The list below fills RtGfxCounts by position, so its order must follow that struct's fields.
    GfxStats s = gfx_stats();
    *out = {s.frames, s.nvn_calls, s.nvn_distinct, s.unimplemented, s.validation_errors, s.shader_failures,
            s.draws_skipped, __atomic_load_n(&gfx_game_draws_dropped, __ATOMIC_RELAXED)};
}
