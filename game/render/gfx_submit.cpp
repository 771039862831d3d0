// The end of a frame: range orders, the submission on this thread or in chunks on the shared
// worker pool, the recording jobs that replay the state in front of their chunk, and the
// recorder operations that write rectangles into the calling thread's command buffer.
#include <algorithm>
#include <bit>
#include <cmath>

#include "game/foundation/copy_queue.h"
#include "game/foundation/heaps.h"
#include "game/foundation/worker_pool.h"
#include "game/gfx/gfx_data.h"
#include "game/gfx/gfx_effects.h"
#include "game/render/gfx_recording.h"
#include "game/services/startup.h"
#include "game/textures/glyph_trace.h"

// ---------------------------------------------------------------------------------------------
// Range orders

namespace {

float key1(const DrawItem* d) { return d->params.draw.sort_key; }
float key2(const DrawItem* d) { return d->params.draw.sort_key2; }

// A float as an unsigned key in the order draws sort by: -0 as +0, NaN above every number and equal
// to every NaN.
uint32_t order_bits(float f) {
    if (std::isnan(f)) return 0xFFFFFFFFu;
    if (f == 0.0f) f = 0.0f;
    const uint32_t u = std::bit_cast<uint32_t>(f);
    return (u & 0x80000000u) ? ~u : u | 0x80000000u;
}

struct Keyed {
    uint64_t key;   // first key (inverted when descending), then the second key or 0
    uint32_t position;
    DrawItem* item;
};

constexpr uint64_t kRadixMin = 64;   // shorter ranges take the comparison sort

// A stable sort by key, one byte at a time from the lowest, skipping the bytes below lo_byte and
// those every key shares. The result ends in a or in tmp: the one returned.
Keyed* radix_sort(Keyed* a, Keyed* tmp, uint64_t n, int lo_byte) {
    uint32_t count[8][256] = {};
    for (uint64_t i = 0; i < n; i++)
        for (int b = lo_byte; b < 8; b++) count[b][a[i].key >> (8 * b) & 255]++;
    for (int b = lo_byte; b < 8; b++) {
        uint32_t* c = count[b];
        if (c[a[0].key >> (8 * b) & 255] == n) continue;
        uint32_t sum = 0;
        for (uint32_t& v : count[b]) {
            const uint32_t here = v;
            v = sum;
            sum += here;
        }
        for (uint64_t i = 0; i < n; i++) tmp[c[a[i].key >> (8 * b) & 255]++] = a[i];
        std::swap(a, tmp);
    }
    return a;
}

// First key ascending (or descending), then optionally the second ascending, then the position.
// The keys are read once per item into an array that is sorted in their place; the position makes
// the order total, so the result is the one a sort comparing the items themselves gives. A range
// whose items come in position order (the usual case) takes the stable radix sort by key alone.
template <bool Desc, bool Two>
void sort_range(DrawItem** first, DrawItem** last) {
    const uint64_t n = (uint64_t)(last - first);
    if (n < 2) return;
    const bool radix = n >= kRadixMin;
    Keyed* k = (Keyed*)gmem_alloc((radix ? 2 * n : n) * sizeof *k);
    if (!k) plt_fatal("gdev_range_apply: the game heaps have no room to sort %llu items", (unsigned long long)n);
    bool in_position_order = true;
    constexpr uint64_t kAhead = 8;   // the keys of an item a few places ahead are fetched meanwhile
    for (uint64_t i = 0; i < n; i++) {
        if (i + kAhead < n) __builtin_prefetch(first[i + kAhead]);
        const DrawItem* d = first[i];
        const uint32_t k1 = order_bits(key1(d));
        k[i] = {(uint64_t)(Desc ? ~k1 : k1) << 32 | (Two ? order_bits(key2(d)) : 0u), d->position, first[i]};
        if (i && d->position < k[i - 1].position) in_position_order = false;
    }
    const Keyed* sorted = k;
    if (radix && in_position_order) {
        sorted = radix_sort(k, k + n, n, Two ? 0 : 4);
    } else {
        std::sort(k, k + n, [](const Keyed& a, const Keyed& b) {
            return a.key != b.key ? a.key < b.key : a.position < b.position;
        });
    }
    for (uint64_t i = 0; i < n; i++) first[i] = sorted[i].item;
    gmem_free(k);
}

}  // namespace

void rdr_sort_items_by_key(DrawItem** first, DrawItem** last) { sort_range<false, false>(first, last); }
void rdr_sort_items_by_key_desc(DrawItem** first, DrawItem** last) { sort_range<true, false>(first, last); }
void rdr_sort_items_by_keys(DrawItem** first, DrawItem** last) { sort_range<false, true>(first, last); }
void rdr_sort_items_by_keys_desc(DrawItem** first, DrawItem** last) { sort_range<true, true>(first, last); }

void gdev_range_apply(uint32_t tag, DrawItem** first, DrawItem** last) {
    const uint32_t t = tag - 1;
    if (t > 6) return;
    switch (gfx_data().range_orders[t]) {
    case kRangeKeysDesc: rdr_sort_items_by_keys_desc(first, last); break;
    case kRangeKey: rdr_sort_items_by_key(first, last); break;
    case kRangeKeyDesc: rdr_sort_items_by_key_desc(first, last); break;
    case kRangeKeys: rdr_sort_items_by_keys(first, last); break;
    case kRangeReverse: {
        if (first == last) break;
        const uint64_t n = (uint64_t)(last - first);
        DrawItem** tmp = (DrawItem**)gmem_alloc(n * sizeof *tmp);
        if (!tmp) plt_fatal("gdev_range_apply: the game heaps have no room to reverse %llu items", (unsigned long long)n);
        for (uint64_t i = 0; i < n; i++) tmp[i] = first[n - 1 - i];
        plt_memcpy(first, tmp, n * sizeof *tmp);
        gmem_free(tmp);
        break;
    }
    default: break;
    }
}

namespace {

constexpr uint64_t kOrdersSpinTicks = 960;   // 50 us of the 19.2 MHz system tick

bool orders_done(const RangeOrders* o) { return __atomic_load_n(&o->done, __ATOMIC_ACQUIRE) == o->count; }

}  // namespace

void gdev_range_orders_init(RangeOrders* o, const ItemRange* ranges, uint32_t count, DrawItem** items) {
    *o = {ranges, count, 1, items, 0, 0, {}};
    plt_event_init(&o->all_done, false, 0);
}

void gdev_range_orders_finish(RangeOrders* o) { plt_event_finalize(&o->all_done); }

void gdev_range_orders_take(RangeOrders* o) {
    for (uint32_t i; (i = __atomic_fetch_add(&o->next, 1u, __ATOMIC_RELAXED)) < o->count;) {
        const ItemRange& r = o->ranges[i];
        gdev_range_apply(r.tag, o->items + r.first, o->items + r.end);
        if (__atomic_add_fetch(&o->done, 1u, __ATOMIC_ACQ_REL) == o->count) plt_event_signal(&o->all_done);
    }
}

void gdev_range_orders_wait(RangeOrders* o) {
    if (app_look([o] { return orders_done(o); }, kOrdersSpinTicks)) return;
    while (!orders_done(o)) plt_event_wait(&o->all_done);
}

// ---------------------------------------------------------------------------------------------
// Recorders

void gdev_recorder_copy(Recorder* to, const Recorder* from) {
    gdev_render_state_copy(&to->state, &from->state);
    gdev_assign(&to->targets, from->targets);
    to->word = from->word;
    to->viewport = from->viewport;
    to->scissor = from->scissor;
}

void gdev_thread_recording_reset(RendererContext* ctx) {
    ThreadDrawState* t = gdev_thread_draw_state();
    const int32_t recorder = t->recorder, worker = t->worker;
    *t = ThreadDrawState{};
    t->recorder = recorder;
    t->worker = worker;
    RenderState& s = gdev_thread_recorder(ctx)->state;
    s.a = s.b = s.c = 0xFFFFFFFFu;
    s.d = 0xFFFF;
    s.d_extra[0] = s.d_extra[1] = 0xFF;
}

void gdev_context_nothing(RendererContext*) {}

namespace {

NvnCommandBuffer* command_buffer(const char* caller) {
    GfxDevice* d = gdev_device;
    GfxCommandBuffer* b = d ? d->ops->current_command_buffer(d) : nullptr;
    if (!b) plt_fatal("%s: the graphics device has no command buffer recording on this thread", caller);
    return &b->cmd;
}

int32_t s16(uint16_t v) { return (int16_t)v; }

}  // namespace

void gdev_apply_viewport(RendererContext* ctx, const Rectangle* rect, uint8_t) {
    NvnCommandBuffer* cmd = command_buffer("gdev_apply_viewport");
    RenderTargetSet* held = gdev_thread_recorder(ctx)->targets;
    if (held) gdev_ref(held);
    gdev_nvn(NvnSlot::CommandBufferSetDepthRange, cmd, ctx->depth_zero_to_one ? 0.0f : -1.0f, 1.0f);
    gdev_nvn(NvnSlot::CommandBufferSetDepthClamp, cmd, 0);
    gdev_nvn(NvnSlot::CommandBufferSetViewport, cmd, s16(rect->left), s16(rect->top), s16(rect->right) - s16(rect->left),
             s16(rect->bottom) - s16(rect->top));
    gdev_release(held);
}

void gdev_apply_scissor(RendererContext* ctx, const Rectangle* rect, uint8_t) {
    NvnCommandBuffer* cmd = command_buffer("gdev_apply_scissor");
    RenderTargetSet* held = gdev_thread_recorder(ctx)->targets;
    if (held) gdev_ref(held);
    gdev_nvn(NvnSlot::CommandBufferSetScissor, cmd, s16(rect->left), s16(rect->top), s16(rect->right) - s16(rect->left),
             s16(rect->bottom) - s16(rect->top));
    gdev_release(held);
}

// ---------------------------------------------------------------------------------------------
// Recording jobs

namespace {

void submit_chain(RendererContext* ctx, DrawItem* item) {
    for (DrawItem* p = item->pre; p; p = p->pre) rdr_draw_submit(ctx, p);
    rdr_draw_submit(ctx, item);
    for (DrawItem* p = item->post; p; p = p->post) rdr_draw_submit(ctx, p);
}

// The items of [first, last) in order, each with its chains. The items are read in the ranges'
// order, not in memory order: the lines of an item a few places ahead are fetched while this one
// is recorded (end: the end of the pointer array).
void submit_run(RendererContext* ctx, DrawItem* const* first, DrawItem* const* last, DrawItem* const* end) {
    constexpr int kAhead = 8;
    for (DrawItem* const* p = first; p != last; p++) {
        if (end - p > kAhead) {
            const char* d = (const char*)p[kAhead];
            for (size_t o = 0; o < sizeof(DrawItem); o += 64) __builtin_prefetch(d + o);
        }
        submit_chain(ctx, *p);
    }
}

// The last item of kind met going back through slot k (its post-chain from the end, the item,
// its pre-chain from the end); null when none.
DrawItem* last_of_kind(DrawItem* slot, uint32_t kind) {
    DrawItem* found = nullptr;
    for (DrawItem* p = slot->pre; p; p = p->pre)
        if (p->kind == kind) found = p;
    if (slot->kind == kind) found = slot;
    for (DrawItem* p = slot->post; p; p = p->post)
        if (p->kind == kind) found = p;
    return found;
}

// The state the items in front of slot b established: the latest bind-targets item, the open
// pass without its clears and the viewport recorded inside it.
void restore_before(RendererContext* ctx, DrawItem* const* P, int32_t b) {
    int32_t s = 0;
    if (P[b]->kind == kItemPassBegin) {
        s = b;
    } else {
        for (int32_t k = b - 1; k >= 1; k--)
            if (P[k]->kind == kItemPassBegin) {
                s = k;
                break;
            }
    }
    for (int32_t k = s; k >= 0; k--)
        if (P[k]->kind == kItemBindTargets) {
            submit_chain(ctx, P[k]);
            break;
        }
    // No pass begins in front of the chunk: nothing else to replay (a draw is never drawn twice).
    if (P[s]->kind != kItemPassBegin) return;
    DrawItem copy;
    gdev_item_copy(&copy, P[s]);
    copy.params.pass.clear_color_flag = copy.params.pass.clear_depth_flag = 0;
    Recorder* r = gdev_thread_recorder(ctx);
    r->viewport = copy.params.pass.viewport;
    r->scissor = copy.params.pass.scissor;
    submit_chain(ctx, &copy);
    if (s != b && copy.params.pass.in_pass_a) {
        for (int32_t k = b - 1; k > s; k--)
            if (DrawItem* v = last_of_kind(P[k], kItemViewportInPass)) {
                rdr_draw_submit(ctx, v);
                break;
            }
    }
    gdev_item_destroy(&copy);
}

uint64_t run_job(RecordingJob* job, void*) {
    gdev_recording_job_run(job);
    return 0;
}
using RecordingJobKind = AppCallableKind<RecordingJob, run_job>;

}  // namespace

void gdev_recording_job_run(RecordingJob* job) {
    DrawItem* const* P = job->items->begin;
    RecordingChunk chunk = {job->first, job->count};
    if (RangeOrders* o = job->orders) {
        gdev_range_orders_take(o);
        gdev_range_orders_wait(o);
        RecordingChunk table[3];
        gdev_recording_chunks(P, (uint32_t)(job->items->end - P), o->workers, table);
        chunk = table[job->worker];
    }
    ThreadDrawState* t = gdev_thread_draw_state();
    t->recorder = t->worker = (int32_t)job->worker;
    RendererContext* ctx = job->ctx;
    ctx->ops->begin_recording(ctx);
    const int32_t b = (int32_t)chunk.first, n = (int32_t)chunk.count;
    uint64_t draws;
    rdr_draw_count_begin(&draws);
    if (n > 0) {
        if (b > 0) restore_before(job->ctx2, P, b);
        submit_run(job->ctx2, P + b, P + b + n, job->items->end);
    }
    rdr_draw_count_end(job->ctx2);
    ctx->ops->end_recording(ctx);
    t->recorder = t->worker = -1;
}

// ---------------------------------------------------------------------------------------------
// The submission

void gdev_recording_chunks(DrawItem* const* items, uint32_t n_items, uint32_t n, RecordingChunk* out) {
    const uint32_t share = n_items / n, remainder = n_items - share * n;
    for (uint32_t i = 0; i < n; i++) out[i] = {i * share, share};
    out[n - 1].count += remainder;
    for (uint32_t i = 0; i + 1 < n; i++) {
        RecordingChunk& c = out[i];
        while (c.count && (int32_t)items[c.first + c.count - 1]->kind >= 3) {
            c.count--;
            out[i + 1].first--;
            out[i + 1].count++;
        }
    }
}

namespace {

void wait_copy_queue_drained() {
    AppCopyQueue* q = gsys_copy_queue;
    if (!q) return;
    while (__atomic_load_n(&q->sync_pending, __ATOMIC_ACQUIRE) != 0) {
        plt_yield_thread();
        plt_sleep_thread(1000);
    }
    __atomic_store_n(&q->wait_for_sync, 1, __ATOMIC_RELEASE);
}

void flush_written_ranges() {
    GfxMemoryManager* m = gdev_memory;
    if (!m) return;
    for (GfxWrittenRange* r = m->written.begin; r != m->written.end; r++)
        if (r->address >= m->cpu_a && r->address < m->cpu_a + m->size_a)
            gdev_nvn(NvnSlot::MemoryPoolFlushMappedRange, &m->pool_a->pool, r->address - m->cpu_a, r->size);
    m->written.end = m->written.begin;
}

// The jobs and this thread order the ranges together; each job then makes the chunk table from
// the ordered items. A chunk no worker has taken by the time the orders are done is recorded on
// this thread, as its job would be on a worker (the same recorder and command buffer).
void record_parallel(RendererContext* ctx, ItemPointers* P, RangeOrders* orders, AppWorkerPool* pool, uint32_t n) {
    rdr_command_buffers_cycle(gdev_device, kGfxRecordThreads);
    for (int i = 0; i < 3; i++) gdev_recorder_copy(&ctx->recorders[i], &ctx->recorders[3]);
    orders->workers = n;
    AppJob* jobs[3];
    for (uint32_t i = 0; i < n; i++) {
        AppCallable c;
        app_callable_clear(&c);
        RecordingJobKind::store(&c, {nullptr, ctx, P, ctx, i, 0, 0, 0, orders});
        jobs[i] = &app_function_job_new(kNodeCall, &c)->job;
        app_callable_destroy(&c);
        // Pending until the flush: the workers are woken once, with every chunk on the list.
        app_job_submit(pool, jobs[i], kAppSubmitDefer);
    }
    app_job_queue_flush(pool);
    gdev_range_orders_take(orders);
    // The workers take the jobs from the first; this thread takes them back from the last. A job
    // resets and leaves its thread's draw state: this thread gets its own back afterwards, as when
    // the workers record every chunk.
    const ThreadDrawState mine = *gdev_thread_draw_state();
    bool ran_here = false;
    for (uint32_t i = n; i-- > 0 && app_job_take_back(pool, jobs[i]);) {
        app_job_run_here(jobs[i]);
        ran_here = true;
    }
    if (ran_here) *gdev_thread_draw_state() = mine;
    // Joined by their own completion rather than by the pool's idle wait: other jobs may share the
    // pool (the next submission waits for it).
    for (uint32_t i = 0; i < n; i++) app_job_join(jobs[i]);
    for (uint32_t i = 0; i < n; i++) jobs[i]->ops->destroy(jobs[i]);
    gdev_recorder_copy(&ctx->recorders[3], &ctx->recorders[n - 1]);
    rdr_command_buffers_cycle(gdev_device, kGfxRecordAfterThreads);
}

}  // namespace

namespace {

// The glyph trace learns the order the quads are drawn in: each item with its chains, as
// submit_chain takes them.
void trace_quad(const DrawItem* d) {
    if (d->kind == kItemQuad) glyph_trace_submitted((const void*)(uintptr_t)d->params.quad.vertices);
}
void trace_chain(const DrawItem* item) {
    for (const DrawItem* p = item->pre; p; p = p->pre) trace_quad(p);
    trace_quad(item);
    for (const DrawItem* p = item->post; p; p = p->post) trace_quad(p);
}

}  // namespace

// Measured with bench_gfx_recording on the null back end (a 15-CPU machine): one thread orders
// and records an item in 55-70 ns; the workers wake 15-35 us after the flush on a quiet machine
// (several hundred on a loaded one), and three threads read the items the calling thread has just
// written no faster than it reads them alone, so that 10,000 items split three ways ran at
// 0.9-1.1 times the one thread's speed and 1,000 would lose. A frame splits from 8,000 items, one
// chunk for every 2,500 of them; the game's frames hold 5 to 60 draws.
RecordingSplit gdev_recording_split = {8000, 2500};

uint32_t gdev_recording_split_chunks(uint64_t n_items, uint32_t workers) {
    const RecordingSplit s = gdev_recording_split;
    if (workers == 0 || n_items < s.floor) return 0;
    // Recorders 0 to 2 serve the chunks.
    const uint64_t k = std::min<uint64_t>({workers, 3, n_items / std::max<uint32_t>(s.per_chunk, 1)});
    return k >= 2 ? (uint32_t)k : 0;
}

void gdev_frame_submit(RendererContext* ctx) {
    gdev_nvn(NvnSlot::DeviceSetDepthMode, gdev_nvn_device, ctx->depth_zero_to_one ? 1 : 0);
    __atomic_store_n(&ctx->draw_counter, 0, __ATOMIC_RELAXED);
    AppWorkerPool* pool = gdev_shared_worker_pool;
    if (pool) app_pool_wait_idle(pool);
    wait_copy_queue_drained();
    flush_written_ranges();

    CommandList* list = ctx->list;
    const uint64_t n_items = list->items.count;
    ItemPointers P = {};
    if (n_items) {
        P.begin = (DrawItem**)gmem_alloc(n_items * sizeof(DrawItem*));
        if (!P.begin)
            plt_fatal("gdev_frame_submit: the game heaps have no room for %llu item pointers", (unsigned long long)n_items);
        for (uint64_t k = 0; k < n_items; k++) P.begin[k] = &list->items.items[k];
        P.end = P.cap = P.begin + n_items;
    }
    for (const ItemRange* r = list->ranges.begin; r != list->ranges.end; r++)
        if (r->first > r->end || r->end > n_items)
            plt_fatal("gdev_frame_submit: range [%u, %u) lies outside the list's %llu items", r->first, r->end,
                      (unsigned long long)n_items);
    RangeOrders orders;
    gdev_range_orders_init(&orders, list->ranges.begin, (uint32_t)(list->ranges.end - list->ranges.begin), P.begin);

    const uint32_t n = ctx->background_release && pool ? gdev_recording_split_chunks(n_items, app_worker_pool_workers(pool)) : 0;
    if (n == 0) {
        gdev_range_orders_take(&orders);
        ctx->ops->begin_recording(ctx);
        submit_run(ctx, P.begin, P.end, P.end);
        ctx->ops->end_recording(ctx);
    } else {
        record_parallel(ctx, &P, &orders, pool, n);
    }
    gdev_range_orders_finish(&orders);
    if (glyph_trace_on())
        for (DrawItem* const* p = P.begin; p != P.end; p++) trace_chain(*p);

    list->ranges.end = list->ranges.begin;
    gdev_render_state_defaults(&ctx->state);
    if (AppCopyQueue* q = gsys_copy_queue) __atomic_store_n(&q->wait_for_sync, 0, __ATOMIC_RELEASE);
    gmem_free(P.begin);
}
