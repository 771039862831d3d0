// The renderer context's records: render states, draw-item storage, matrix records, the frame
// begin with its release job, construction and the teardown of the three class levels.
#include <cmath>

#include "game/foundation/handles.h"
#include "game/foundation/heaps.h"
#include "game/foundation/worker_pool.h"
#include "game/gfx/gfx_data.h"
#include "game/gfx/gfx_effects.h"
#include "game/render/gfx_draw.h"
#include "game/render/gfx_recording.h"
#include "game/services/startup.h"

// Keeps the renderer's state from frame to frame: the recorded draw items, the matrix records
// those items look up, the per-thread recorders and the bound targets, sets and textures.
// rdr_context_create sets up a zeroed context on its embedded list; each gdev_frame_begin then
// empties that list, drops the old bindings and pushes a first matrix record. Draw items own
// counted references, so they are copied and destroyed only through the item functions here. With
// background release on, the old items move into a job and their references are dropped by a
// worker pool. Teardown runs down three class levels, each installing its own operation table
// before it releases its members.
RendererContext* rdr_context_instance;

// ---------------------------------------------------------------------------------------------
// Render states

namespace {

void state_base_dtor(RenderState* s) { s->ops = &gdev_render_state_base_class; }
void state_base_delete(RenderState* s) {
    state_base_dtor(s);
    plt_operator_delete(s);
}

}  // namespace

const RenderStateOps gdev_render_state_base_class = {state_base_dtor, state_base_delete};
const RenderStateOps gdev_render_state_class = {gdev_render_state_destroy, gdev_render_state_delete};

// Sets only part of words a and b: a keeps bits 8 to 15 and b keeps bits 16 to 26, so a caller who
// wants a fully known state must clear those first. From all ones, a becomes 0x0001FF01 and b
// becomes 0x07FF2400.
void gdev_render_state_defaults(RenderState* s) {
    s->a = (s->a & 0x0000FF00u) | 0x00010001u;
    s->b = (s->b & 0x07FF0000u) | 0x2400u;
    s->c = 0xFFFF0007u;
    s->d = 4;
}

// The texture entries are plain data copied by memcpy and hold no references, so resetting the
// count is enough to empty the state.
void gdev_render_state_destroy(RenderState* s) {
    s->ops = &gdev_render_state_base_class;
    s->entry_count = 0;
}

void gdev_render_state_delete(RenderState* s) {
    gdev_render_state_destroy(s);
    plt_operator_delete(s);
}

// Leaves the target's ops alone and copies just the entries in use; entries past entry_count keep
// their old contents. The count is checked first because it sizes the last memcpy.
void gdev_render_state_copy(RenderState* to, const RenderState* from) {
    if (from->entry_count > 16)
        plt_fatal("gdev_render_state_copy: a render state holds %llu texture entries (16 at most)",
                  (unsigned long long)from->entry_count);
    to->a = from->a;
    to->b = from->b;
    to->c = from->c;
    to->d = from->d;
    plt_memcpy(to->d_extra, from->d_extra, sizeof to->d_extra);
    to->entry_count = from->entry_count;
    plt_memcpy(to->entries, from->entries, sizeof(StateEntry) * from->entry_count);
}

// ---------------------------------------------------------------------------------------------
// Items and their storage

void gdev_item_construct(DrawItem* item) {
    plt_memset(item, 0, sizeof *item);
    item->state.ops = &gdev_render_state_class;
}

// The target is overwritten without releasing anything, so it must be raw storage or an item
// already destroyed. After the byte copy both items name the same objects, and the copy takes its
// own reference on each of the four that gdev_item_destroy drops. Other pointers, such as the
// record, are shared without a count.
void gdev_item_copy(DrawItem* to, const DrawItem* from) {
    plt_memcpy(to, from, sizeof *to);
    to->state.ops = &gdev_render_state_class;
    if (to->program) gdev_ref(to->program);
    if (to->params_object) gdev_set_ref(to->params_object);
    if (to->targets) gdev_ref(to->targets);
    if (to->further) gdev_ref(to->further);
}

void gdev_item_destroy(DrawItem* item) {
    gdev_clear(&item->further);
    gdev_clear(&item->targets);
    ResourceSet* params = item->params_object;
    // The field is emptied before the release, so the item no longer names the set if this drops
    // the last reference.
    item->params_object = nullptr;
    if (params) gdev_set_release(params);
    gdev_clear(&item->program);
    gdev_render_state_destroy(&item->state);
}

namespace {

DrawItem* items_alloc(uint64_t n, const char* caller) {
    DrawItem* p = (DrawItem*)gmem_alloc(n * sizeof(DrawItem));
    if (!p)
        plt_fatal("%s: the game heaps have no room for %llu draw items (%llu bytes)", caller, (unsigned long long)n,
                  (unsigned long long)(n * sizeof(DrawItem)));
    return p;
}

// Moves the items into new storage of capacity n (n >= count).
void items_move(DrawItemArray* a, uint64_t n, const char* caller) {
    DrawItem* fresh = items_alloc(n, caller);
    // Every item is copied before the first old one is destroyed. Each shared object therefore
    // goes up by one reference and then down by one, and never reaches zero during the move.
    for (uint64_t i = 0; i < a->count; i++) gdev_item_copy(&fresh[i], &a->items[i]);
    for (uint64_t i = 0; i < a->count; i++) gdev_item_destroy(&a->items[i]);
    // Borrowed storage is left to its owner; after the move the array owns what it has.
    if (!a->not_owned) gmem_free(a->items);
    a->capacity = n;
    a->items = fresh;
    a->not_owned = 0;
}

}  // namespace

void gdev_item_array_reserve(DrawItemArray* a, uint64_t n) {
    // A request for 0 means 16, so an array with no storage still gets some. Reserving never
    // shrinks: with a capacity of 20, a request for 0 or 18 returns at once.
    const uint64_t target = n ? n : 16;
    if (a->capacity >= target) return;
    items_move(a, target, "gdev_item_array_reserve");
}

// Releases what the items hold but keeps the storage and its capacity for the next recording.
void gdev_item_array_clear(DrawItemArray* a) {
    for (uint64_t i = 0; i < a->count; i++) gdev_item_destroy(&a->items[i]);
    a->count = 0;
}

// Brings the capacity down to the count. With items left, that means a move into an exact
// allocation, so pointers into the array become stale; with none left, owned storage is freed and
// borrowed storage is merely given up.
void gdev_item_array_shrink(DrawItemArray* a) {
    if (a->capacity == a->count) return;
    if (a->count > 0) {
        items_move(a, a->count, "gdev_item_array_shrink");
        return;
    }
    if (!a->not_owned) {
        gmem_free(a->items);
        a->items = nullptr;
    }
    a->capacity = 0;
}

// ---------------------------------------------------------------------------------------------
// Matrix records

void gdev_view_projection(float* out, const float* v, const float* p) {
    // Computes out = v * p for 4x4 matrices stored row by row: out[4i + l] is the sum over k of
    // v[4i + k] * p[4k + l]. Each row is finished in a local before it is written, so out may be v
    // itself, but it must not overlap p, which every row reads in full.
    for (int i = 0; i < 4; i++) {
        float row[4];
        for (int l = 0; l < 4; l++) row[l] = p[l] * v[4 * i];
        // The terms are added in the order k = 1, 2, 3, each with a fused multiply-add that rounds
        // once. Another order or separate multiplications can change the last bits of the result.
        for (int k = 1; k < 4; k++)
            for (int l = 0; l < 4; l++) row[l] = std::fma(p[4 * k + l], v[4 * i + k], row[l]);
        plt_memcpy(out + 4 * i, row, sizeof row);
    }
}

// Ties the current matrices to the list's present item count. Unchanged matrices only move the
// last record's position forward: a record at 0, pushed again at 5 items, now stands at 5. Changed
// ones append a record. Positions thus never decrease within a frame, which the binary search at
// submission depends on.
void gdev_matrix_record_push(RendererContext* ctx) {
    MatrixRecords& m = ctx->matrix_records;
    const uint32_t position = (uint32_t)ctx->list->items.count;
    if (!ctx->matrices_changed) {
        m.records[m.count - 1].position = position;
        return;
    }
    ctx->matrices_changed = 0;
    if (m.count == m.capacity) {
        // Capacity doubles, from 128 to 256 for example, or starts at 16 when there is none.
        // Growing moves the records, so a pointer into the old array must not be kept across a
        // push.
        const uint64_t n = m.capacity ? 2 * m.capacity : 16;
        MatrixRecord* fresh = (MatrixRecord*)gmem_alloc(n * sizeof(MatrixRecord));
        if (!fresh)
            plt_fatal("gdev_matrix_record_push: the game heaps have no room for %llu matrix records",
                      (unsigned long long)n);
        if (m.count) plt_memcpy(fresh, m.records, m.count * sizeof(MatrixRecord));
        if (!m.not_owned) gmem_free(m.records);
        m.records = fresh;
        m.capacity = n;
        m.not_owned = 0;
    }
    MatrixRecord* r = &m.records[m.count++];
    plt_memset(r, 0, sizeof *r);
    r->position = position;
    plt_memcpy(r->view, ctx->view, sizeof r->view);
    plt_memcpy(r->projection, ctx->projection, sizeof r->projection);
    gdev_view_projection(r->view_projection, ctx->view, ctx->projection);
    plt_memcpy(r->extra, ctx->extra, sizeof r->extra);
}

// ---------------------------------------------------------------------------------------------
// The frame begin and its release job

namespace {

// The cast back from the base job relies on the job member standing at the very start of
// ReleaseJob.
ReleaseJob* release_job(AppJob* j) { return (ReleaseJob*)j; }

}  // namespace

const AppJobOps gdev_release_job_ops = {gdev_release_job_destroy, gdev_release_job_delete, gdev_release_job_run};

uint32_t gdev_release_job_run(AppJob* j) {
    gdev_item_array_clear(&release_job(j)->items);
    return kAppJobDestroy;
}

// The clear finds nothing when the job has run, but releases the items of a job destroyed without
// running. It must precede the shrink, which frees the storage only at a count of 0.
void gdev_release_job_destroy(AppJob* j) {
    j->ops = &gdev_release_job_ops;
    gdev_item_array_clear(&release_job(j)->items);
    gdev_item_array_shrink(&release_job(j)->items);
    j->ops = &app_job_base_ops;
    app_job_dtor(j);
}

void gdev_release_job_delete(AppJob* j) {
    gdev_release_job_destroy(j);
    plt_operator_delete(j);
}

// A thread whose recorder number is outside 0 to 3, such as -1, gets recorder 3, so all such
// threads share that one.
Recorder* gdev_thread_recorder(RendererContext* ctx) {
    const int32_t i = gdev_thread_draw_state()->recorder;
    return &ctx->recorders[i < 0 || i > 3 ? 3 : i];
}

// Opens the recording of a new frame. The items of the last one must no longer be in use by a
// submission, since they are released here or handed to a job that may start at once.
void gdev_frame_begin(RendererContext* ctx) {
    CommandList* list = ctx->list;
    if (ctx->background_release) {
        AppWorkerPool* queue = gsys_main_pool;
        if (!queue) plt_fatal("gdev_frame_begin: background release needs the system layer's job queue, which is not started");
        ReleaseJob* job = gdev_new<ReleaseJob>();
        job->job.ops = &gdev_release_job_ops;
        // The job's array is given the list's capacity before the two are swapped. The list then
        // starts the frame empty but as roomy as before, and the job leaves with the old items.
        gdev_item_array_reserve(&job->items, list->items.capacity);
        DrawItemArray t = job->items;
        job->items = list->items;
        list->items = t;
        app_job_submit(queue, &job->job, 0);
    } else {
        gdev_item_array_clear(&list->items);
    }
    // Empties the ranges but keeps their storage for this frame.
    list->ranges.end = list->ranges.begin;
    list->range_start = 0;
    list->pass_item = -1;
    list->in_pass = 0;
    const Recorder* r = gdev_thread_recorder(ctx);
    list->viewport = r->viewport;
    list->scissor = r->scissor;

    BindingStackEntry& b = ctx->bindings;
    for (RenderTarget*& c : b.color) gdev_clear(&c);
    gdev_clear(&b.depth);
    gdev_clear(&b.set);
    b.flag = 0;
    ctx->bindings_changed = 1;

    for (EngineTexture*& t : ctx->textures) {
        if (!t) continue;
        rdr_resource_release((EngineResource*)t);
        t = nullptr;
    }
    ResourceSet* s = ctx->bound_set;
    ctx->bound_set = nullptr;
    if (s) gdev_set_release(s);

    // The flag must be set before the push. With the count at 0, the unchanged path would write to
    // records[count - 1], in front of the array.
    ctx->matrices_changed = 1;
    ctx->matrix_records.count = 0;
    gdev_matrix_record_push(ctx);
}

// ---------------------------------------------------------------------------------------------
// Construction

const RendererContextOps gdev_context_ops = {
    gdev_apply_viewport,  gdev_apply_scissor,          gdev_context_draw,    gdev_draw_stream_bindings,
    gdev_context_nothing, gdev_thread_recording_reset, gdev_context_nothing, gdev_context_destroy,
    gdev_context_delete,
};
// Has the same drawing entries as the full table, but its sixth entry does nothing and its last
// two tear down from the middle level.
const RendererContextOps gdev_context_mid_ops = {
    gdev_apply_viewport,  gdev_apply_scissor,   gdev_context_draw,        gdev_draw_stream_bindings, gdev_context_nothing,
    gdev_context_nothing, gdev_context_nothing, gdev_context_mid_destroy, gdev_context_mid_delete,
};
// Only the destroy entry is filled in, so a context at this level can no longer be drawn with.
const RendererContextOps gdev_context_base_ops = {
    nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, gdev_context_base_destroy, nullptr,
};

void rdr_context_create(RendererContext* ctx) {
    plt_memset(ctx, 0, sizeof *ctx);
    ctx->ops = &gdev_context_base_ops;
    for (Recorder& r : ctx->recorders) r.state.ops = &gdev_render_state_class;
    Recorder* mine = gdev_thread_recorder(ctx);
    const GfxDevice* d = gdev_device;
    // Without a device the rectangle is empty, 0 by 0.
    const Rectangle full = {0, 0, (uint16_t)(d ? d->display_width : 0), (uint16_t)(d ? d->display_height : 0)};
    mine->viewport = mine->scissor = full;
    // Visits the recorders in the order 3, 0, 1, 2, so each of the four gets its defaults once.
    for (int i = 3; i < 7; i++) gdev_render_state_defaults(&ctx->recorders[i % 4].state);
    ctx->state.ops = &gdev_render_state_class;
    gdev_render_state_defaults(&ctx->state);
    ctx->ops = &gdev_context_ops;

    const float* m = gfx_data().context_matrix;
    plt_memcpy(ctx->view, m, sizeof ctx->view);
    plt_memcpy(ctx->projection, m, sizeof ctx->projection);
    plt_memcpy(ctx->extra, m, sizeof ctx->extra);
    ctx->matrices_changed = 1;
    ctx->depth_zero_to_one = 1;

    ctx->embedded.pass_item = -1;
    MatrixRecords& mr = ctx->matrix_records;
    mr.records = (MatrixRecord*)gmem_alloc(128 * sizeof(MatrixRecord));
    if (!mr.records) plt_fatal("rdr_context_create: the game heaps have no room for 128 matrix records");
    mr.capacity = 128;
    gdev_item_array_reserve(&ctx->embedded.items, 1024);
    ctx->list = &ctx->embedded;
    ctx->background_release = 1;
    ctx->worker_count = gsys_started_flag ? 3 : 1;
    gdev_shared_worker_pool_acquire();
}

// Binding the set already bound returns early and leaves the list's rectangles as they are. A null
// set unbinds and also keeps them; otherwise a tag of 2 keeps the list's rectangle and any other
// tag takes the set's.
void rdr_context_set_render_target(RendererContext* ctx, RenderTargetSet* const* target) {
    RenderTargetSet* t = *target;
    BindingStackEntry& b = ctx->bindings;
    if (t == b.set) return;
    ctx->bindings_changed = 1;
    for (RenderTarget*& c : b.color) gdev_clear(&c);
    gdev_clear(&b.depth);
    gdev_assign(&b.set, t);
    if (!t) return;
    if (t->viewport_tag != 2) ctx->list->viewport = t->viewport;
    if (t->scissor_tag != 2) ctx->list->scissor = t->scissor;
}

// The device's operation: the context renders into the device's first framebuffer.
void rdr_device_bind_framebuffer(GfxDevice* device, RendererContext* ctx) {
    rdr_context_set_render_target(ctx, (RenderTargetSet* const*)&device->objects[kGfxFramebuffer0]);
}

// ---------------------------------------------------------------------------------------------
// Teardown

void gdev_binding_entry_destroy(BindingStackEntry* e) {
    gdev_clear(&e->set);
    for (int i = 5; i >= 0; i--) gdev_clear(&e->color[i]);
    gdev_clear(&e->depth);
}

namespace {

// Frees the storage only. The elements are raw pointers, and what they point to is neither
// released nor destroyed.
template <class T>
void free_vector(T** begin, T** end, T** cap) {
    *end = *begin;
    if (*begin) plt_operator_delete(*begin);
    *begin = *end = *cap = nullptr;
}

void mid_level(RendererContext* ctx) {
    ctx->ops = &gdev_context_mid_ops;
    gdev_clear(&ctx->mid_refs[1]);
    gdev_clear(&ctx->mid_refs[0]);
}

}  // namespace

void gdev_context_base_destroy(RendererContext* ctx) {
    ctx->ops = &gdev_context_base_ops;
    for (int i = 3; i >= 0; i--) {
        gdev_clear(&ctx->recorders[i].targets);
        gdev_render_state_destroy(&ctx->recorders[i].state);
    }
}

void gdev_context_mid_destroy(RendererContext* ctx) {
    mid_level(ctx);
    gdev_context_base_destroy(ctx);
}

void gdev_context_mid_delete(RendererContext* ctx) {
    gdev_context_mid_destroy(ctx);
    plt_operator_delete(ctx);
}

void gdev_context_destroy(RendererContext* ctx) {
    ctx->ops = &gdev_context_ops;
    gdev_item_array_clear(&ctx->embedded.items);

    // The worker pool is shared between contexts, so the one that brings the user count to 0
    // destroys it. The acquire-release order lets that last user see what the others did before
    // they left.
    if (__atomic_sub_fetch(&gdev_shared_worker_users, 1, __ATOMIC_ACQ_REL) == 0 && gdev_shared_worker_pool) {
        AppWorkerPool* p = gdev_shared_worker_pool;
        app_worker_pool_destroy(p);
        plt_operator_delete(p);
        gdev_shared_worker_pool = nullptr;
    }

    free_vector(&ctx->views.begin, &ctx->views.end, &ctx->views.cap);
    free_vector(&ctx->pending.begin, &ctx->pending.end, &ctx->pending.cap);
    free_vector(&ctx->queued.begin, &ctx->queued.end, &ctx->queued.cap);
    free_vector(&ctx->embedded.ranges.begin, &ctx->embedded.ranges.end, &ctx->embedded.ranges.cap);
    // The count must be 0 here, or the shrink would move the items into a new allocation instead
    // of freeing the storage.
    gdev_item_array_clear(&ctx->embedded.items);
    gdev_item_array_shrink(&ctx->embedded.items);
    app_callable_destroy(&ctx->callable);

    for (int i = 31; i >= 0; i--) {
        if (!ctx->textures[i]) continue;
        rdr_resource_release((EngineResource*)ctx->textures[i]);
        ctx->textures[i] = nullptr;
    }
    gdev_clear(&ctx->bound_slot);
    gdev_clear(&ctx->program_2d);
    ResourceSet* s = ctx->bound_set;
    ctx->bound_set = nullptr;
    if (s) gdev_set_release(s);

    BindingStack& st = ctx->binding_stack;
    for (uint64_t i = 0; i < st.count; i++) {
        // Entries lie in blocks of 56 and the first live one may be anywhere. With start 50 and i
        // 10, at is 60, which is entry 4 of block 1. The blocks can be freed only after this loop.
        const uint64_t at = st.start + i;
        gdev_binding_entry_destroy(&st.blocks[at / 56][at % 56]);
    }
    for (uint64_t i = 0; i < st.block_count; i++)
        if (st.blocks[i]) plt_operator_delete(st.blocks[i]);
    if (st.blocks) plt_operator_delete(st.blocks);
    st = {};
    gdev_binding_entry_destroy(&ctx->bindings);

    MatrixRecords& m = ctx->matrix_records;
    m.count = 0;
    if (m.capacity) {
        if (!m.not_owned) {
            gmem_free(m.records);
            m.records = nullptr;
        }
        m.capacity = 0;
    }
    ResourceSet* f = (ResourceSet*)ctx->final_ref;
    ctx->final_ref = nullptr;
    if (f) gdev_set_release(f);
    gdev_render_state_destroy(&ctx->state);

    // The lower two levels come last, since they install their own tables and release members that
    // this level leaves alone.
    mid_level(ctx);
    gdev_context_base_destroy(ctx);
}

void gdev_context_delete(RendererContext* ctx) {
    gdev_context_destroy(ctx);
    plt_operator_delete(ctx);
}
