// The effect system's two frame passes: the update pass on the shared worker pool and the draw
// pass on the main thread.
#include <algorithm>

#include "game/effects/fx.h"
#include "game/foundation/app_flags.h"
#include "game/foundation/app_job.h"
#include "game/foundation/heaps.h"
#include "game/foundation/thread_exit.h"
#include "game/foundation/worker_pool.h"
#include "game/gfx/gfx_fx_step.h"
#include "game/render/gfx_recording.h"

uint8_t fx_draw_first_clear;
FxDrawCounts fx_draw_counts[kFxCountedPrograms];

FxDrawCounts* fx_draw_counts_current() {
    const int32_t p = app_game_selector.running;
    return &fx_draw_counts[p >= 0 && p < kFxCountedPrograms ? p : kFxCountedPrograms - 1];
}

// Measured with bench_fx (the looping fixture effect, about 15 particles an emitter; a 15-CPU
// machine under load): one thread takes about 2 us an instance or emitter; the same pass on three
// threads costs about 160 us more (wake-ups, two barriers, the joins), and its one-at-a-time
// claims contend for the manager's locks, so that even 256 instances and 256 emitters (512 in
// all, 0.75-1.15 ms) ran no faster on three threads. The floor lies above that: a pass splits only
// where it has several hundred items for each thread.
FxPassSplit fx_pass_split = {1024, 256};

namespace {

thread_local std::mt19937 t_random;
thread_local bool t_random_seeded;

constexpr uint64_t kBarrierLookTicks = 960;   // 50 us of the 19.2 MHz system tick

void poll_sleep(uint32_t* fails) {
    if (++*fails % 32 == 0) plt_sleep_thread(100000);
}

// One pass's shared state; the block holds its owners' count and goes with the last owner.
struct UpdateContext {
    uint32_t owners;
    EffectManager* owner1;
    FxInstance* cursor1;
    EffectManager* owner2;
    FxInstance* cursor2;
    EffectManager* emitter_owner;
    FxEmitter* cursor3;
    FxPhaseBarrier barrier1, barrier2;
    PltSemaphore done;
    uint32_t jobs;   // the threads of the pass; the barriers expect that many
};

void context_hold(UpdateContext* c) { __atomic_add_fetch(&c->owners, 1u, __ATOMIC_ACQ_REL); }

void context_drop(UpdateContext* c) {
    if (__atomic_sub_fetch(&c->owners, 1u, __ATOMIC_ACQ_REL)) return;
    plt_sync_member_finalize(&c->done);
    fx_phase_barrier_finalize(&c->barrier2);
    fx_phase_barrier_finalize(&c->barrier1);
    plt_operator_delete(c);
}

// Claims the record at the cursor and moves the cursor to the next older one; null at the end.
template <class T>
T* claim(T** cursor, uint32_t* lock) {
    AppSpinGuard g(lock);
    T* e = *cursor;
    if (e) *cursor = e->prev;
    return e;
}

// Each worker starts a pass with fresh windows and, the first time, its own random generator. The
// calling thread, when it runs a share of the pass itself (here), does the same without a flag.
void thread_prepare(EffectManager* m, bool here) {
    if (here) {
        fx_alloc_frame_scratch_cpu();
        fx_alloc_frame_scratch();
        if (!t_random_seeded) fx_thread_random_seed((uint32_t)plt_get_system_tick());
        return;
    }
    const uint32_t index = app_thread_locals().worker_index;
    uint32_t* flags = m->worker_counters.begin;
    const bool indexed = flags && index < (uint32_t)(m->worker_counters.end - flags);
    if (indexed && flags[index]) return;
    fx_alloc_frame_scratch_cpu();
    fx_alloc_frame_scratch();
    if (!t_random_seeded) fx_thread_random_seed((uint32_t)plt_get_system_tick());
    if (indexed) flags[index] = 1;
}

// The phases of the update; a pass of one thread needs no barrier between them.
void update_job_run(float frame_time, uint32_t mask, UpdateContext* c, EffectManager* m, bool here) {
    thread_prepare(m, here);
    while (FxInstance* i = claim(&c->cursor1, &c->owner1->instance_lock))
        if (!i->hold_nodes) fx_instance_prepare_frame(i, frame_time);
    if (c->jobs > 1) fx_phase_barrier_wait(&c->barrier1);
    if (!m->split_mode)
        while (FxInstance* i = claim(&c->cursor2, &c->owner2->instance_lock)) {
            if (!i->hold_nodes) fx_instance_rebuild_nodes(i);
            if (!i->suspended) fx_instance_update(i, mask);
        }
    if (c->jobs > 1) fx_phase_barrier_wait(&c->barrier2);
    while (FxEmitter* e = claim(&c->cursor3, &c->emitter_owner->emitter_lock)) {
        if (!e->frozen) fx_emitter_evaluate(e, false, frame_time);
        if (!m->split_mode && !e->hidden) fx_emitter_prepare_draw(e, mask, 0);
    }
    plt_semaphore_release(&c->done);
}

// The job's callable: copies add an owner of the context, destruction drops one.
struct UpdateJob {
    const AppCallableOps* ops;
    float frame_time;
    uint32_t group_mask;
    UpdateContext* context;
    EffectManager* manager;
};
static_assert(sizeof(UpdateJob) <= sizeof(AppCallable::buffer));

void update_job_dtor(AppCallableObj* o) { context_drop(((UpdateJob*)o)->context); }
void update_job_delete(AppCallableObj* o) {
    update_job_dtor(o);
    plt_operator_delete(o);
}
void update_job_copy_into(const AppCallableObj* o, void* buffer) {
    plt_memcpy(buffer, o, sizeof(UpdateJob));
    context_hold(((const UpdateJob*)o)->context);
}
AppCallableObj* update_job_clone(const AppCallableObj* o) {
    void* p = plt_operator_new(sizeof(UpdateJob));
    update_job_copy_into(o, p);
    return (AppCallableObj*)p;
}
uint64_t update_job_invoke(AppCallableObj* o, void*) {
    const UpdateJob* j = (const UpdateJob*)o;
    update_job_run(j->frame_time, j->group_mask, j->context, j->manager, false);
    return 0;
}
const AppCallableOps kUpdateJobOps = {update_job_dtor,  update_job_delete, update_job_clone, update_job_copy_into,
                                      update_job_dtor,  update_job_delete, update_job_invoke};

struct Cursors {
    EffectManager* instance_owner;
    FxInstance* instances;
    EffectManager* emitter_owner;
    FxEmitter* emitters;
};

struct DrawPrepJob {
    const AppCallableOps* ops;
    uint32_t group_mask;
    Cursors* cursors;
    PltSemaphore* done;
    EffectManager* manager;
};
void draw_prep(const DrawPrepJob* j, bool here) {
    thread_prepare(j->manager, here);
    Cursors* c = j->cursors;
    while (FxInstance* i = claim(&c->instances, &c->instance_owner->instance_lock))
        if (!i->suspended) fx_instance_update(i, j->group_mask);
    while (FxEmitter* e = claim(&c->emitters, &c->emitter_owner->emitter_lock))
        if (!e->hidden) fx_emitter_prepare_draw(e, j->group_mask, 0);
    plt_semaphore_release(j->done);
}
uint64_t draw_prep_run(DrawPrepJob* j, void*) {
    draw_prep(j, false);
    return 0;
}
using DrawPrepKind = AppCallableKind<DrawPrepJob, draw_prep_run>;

void submit(AppWorkerPool* pool, AppCallable* c) {
    AppFunctionJob* job = app_function_job_new(kNodeDetached, c);
    app_callable_destroy(c);
    app_job_submit(pool, &job->job, kAppSubmitDefer);
}

// The per-worker pass flags, one per worker of the pool, all 0.
void pass_flags_reset(EffectManager* m, uint32_t workers) {
    FxCounters& f = m->worker_counters;
    if ((uint32_t)(f.end - f.begin) < workers) {
        uint32_t* grown = (uint32_t*)gmem_alloc(4ull * workers);
        if (!grown) plt_fatal("fx_update_pass: the game heaps have no room for %u pass flags", workers);
        if (f.begin) gmem_free(f.begin);
        f.begin = grown;
        f.end = f.cap = grown + workers;
    }
    if (f.begin) plt_memset(f.begin, 0, 4ull * (uint64_t)(f.end - f.begin));
}

// The threads a pass runs on, the calling thread among them (here: it runs a share and waits for
// the others; otherwise the workers run every job): one below the floor, else one for every
// per_job instances and emitters, at most as many as run at once.
uint32_t pass_threads(const EffectManager* m, AppWorkerPool* pool, bool here) {
    const FxPassSplit s = fx_pass_split;
    const uint64_t items = (uint64_t)std::max(m->active_count, 0) + (uint64_t)std::max(m->emitter_count, 0);
    uint32_t width = app_pool_fork_width(pool);
    if (!here) width = std::min(width, app_worker_pool_workers(pool));
    if (items < s.floor) return 1;
    return (uint32_t)std::clamp<uint64_t>(items / std::max<uint32_t>(s.per_job, 1), 1, width);
}

uint32_t particles_of(const FxEmitter* e) {
    uint32_t n = 0;
    for (const FxEmitterLayer* l = e->layers.begin; l != e->layers.end; l++) n += (uint32_t)fx_vector_size(&l->particles);
    return n;
}

// A frame that drew any effect counts; the program's counts go to the log at its 1st, 60th,
// 600th and 6000th such frame.
void frame_counted(FxDrawCounts* c, const FxDrawCounts& before) {
    if (c->images == before.images && c->grids == before.grids && c->texts == before.texts && c->layers == before.layers)
        return;
    const uint64_t n = ++c->frames;
    if (n != 1 && n != 60 && n != 600 && n != 6000) return;
    plt_log("fx: program %d drew effects in %llu frames: %llu image quads, %llu grids, %llu texts, %llu particle "
            "layers with %llu particles",
            (int)(c - fx_draw_counts), (unsigned long long)n, (unsigned long long)c->images,
            (unsigned long long)c->grids, (unsigned long long)c->texts, (unsigned long long)c->layers,
            (unsigned long long)c->particles);
}

}  // namespace

std::mt19937* fx_thread_random() { return t_random_seeded ? &t_random : nullptr; }

void fx_thread_random_seed(uint32_t seed) {
    t_random.seed(seed);
    t_random_seeded = true;
}

void fx_phase_barrier_init(FxPhaseBarrier* b, uint32_t expected) {
    b->expected = expected;
    b->arrivals = 0;
    plt_condvar_init(&b->cv);
    plt_mutex_init(&b->mutex, false, 0);
}

void fx_phase_barrier_finalize(FxPhaseBarrier* b) {
    plt_mutex_finalize(&b->mutex);
    plt_condvar_finalize(&b->cv);
}

void fx_phase_barrier_wait(FxPhaseBarrier* b) {
    const uint32_t n = b->expected;
    uint32_t fails = 0;
    while (__atomic_load_n(&b->arrivals, __ATOMIC_ACQUIRE) > n) poll_sleep(&fails);   // the last use still leaving
    plt_mutex_lock(&b->mutex);
    const uint32_t k = __atomic_add_fetch(&b->arrivals, 1u, __ATOMIC_ACQ_REL);
    plt_mutex_unlock(&b->mutex);
    // The threads of a phase arrive close together: a waiter looks a while before it blocks, and
    // the last to arrive goes on at once.
    if (k == n) {
        plt_mutex_lock(&b->mutex);
        plt_condvar_notify_all(&b->cv);
        plt_mutex_unlock(&b->mutex);
    } else if (!app_look([b, n] { return __atomic_load_n(&b->arrivals, __ATOMIC_ACQUIRE) >= n; }, kBarrierLookTicks)) {
        plt_mutex_lock(&b->mutex);
        while (__atomic_load_n(&b->arrivals, __ATOMIC_ACQUIRE) < n) plt_condvar_wait(&b->cv, &b->mutex);
        plt_mutex_unlock(&b->mutex);
    }
    if (__atomic_add_fetch(&b->arrivals, 1u, __ATOMIC_ACQ_REL) == 2 * n) __atomic_store_n(&b->arrivals, 0u, __ATOMIC_RELEASE);
}

void fx_update_pass(EffectManager* m, uint32_t group_mask, uint32_t flags, float frame_time) {
    AppWorkerPool* pool = m->shared_pool;
    const uint32_t n = pool ? app_worker_pool_workers(pool) : 0;
    pass_flags_reset(m, n);
    if (!n) return;
    const bool here = !(flags & kFxPassNoWait);
    const uint32_t threads = pass_threads(m, pool, here);
    UpdateContext* c = (UpdateContext*)plt_operator_new(sizeof(UpdateContext));
    plt_memset(c, 0, sizeof *c);
    c->owners = 1;
    c->owner1 = c->owner2 = c->emitter_owner = m;
    c->jobs = threads;
    {
        AppSpinGuard g(&m->instance_lock);
        c->cursor1 = c->cursor2 = m->active_anchor.prev;
    }
    {
        AppSpinGuard g(&m->emitter_lock);
        c->cursor3 = m->emitter_active_anchor.prev;
    }
    fx_phase_barrier_init(&c->barrier1, threads);
    fx_phase_barrier_init(&c->barrier2, threads);
    plt_semaphore_init(&c->done, 0, (int32_t)threads);
    const uint32_t jobs = here ? threads - 1 : threads;
    for (uint32_t k = 0; k < jobs; k++) {
        AppCallable fn;
        app_callable_clear(&fn);
        const UpdateJob job = {&kUpdateJobOps, frame_time, group_mask, c, m};
        update_job_copy_into((const AppCallableObj*)&job, fn.buffer);
        fn.active = (AppCallableObj*)fn.buffer;
        submit(pool, &fn);
    }
    if (jobs) app_job_queue_flush(pool);
    if (here) {
        update_job_run(frame_time, group_mask, c, m, true);
        for (uint32_t k = 0; k < threads; k++) plt_semaphore_acquire(&c->done);
    }
    context_drop(c);
}

void fx_system_frame(EffectManager* m, uint32_t group_mask) {
    fx_draw_first_clear = 1;
    AppWorkerPool* pool = m->shared_pool;
    if (m->split_mode && pool && app_worker_pool_workers(pool)) {
        const uint32_t n = app_worker_pool_workers(pool);
        pass_flags_reset(m, n);
        const uint32_t threads = pass_threads(m, pool, true);
        Cursors cursors = {m, nullptr, m, nullptr};
        {
            AppSpinGuard g(&m->instance_lock);
            cursors.instances = m->active_anchor.prev;
        }
        {
            AppSpinGuard g(&m->emitter_lock);
            cursors.emitters = m->emitter_active_anchor.prev;
        }
        PltSemaphore done;
        plt_semaphore_init(&done, 0, (int32_t)threads);
        const DrawPrepJob mine = {nullptr, group_mask, &cursors, &done, m};
        for (uint32_t k = 1; k < threads; k++) {
            AppCallable fn;
            app_callable_clear(&fn);
            DrawPrepKind::store(&fn, mine);
            submit(pool, &fn);
        }
        if (threads > 1) app_job_queue_flush(pool);
        draw_prep(&mine, true);
        for (uint32_t k = 0; k < threads; k++) plt_semaphore_acquire(&done);
        plt_sync_member_finalize(&done);
    }

    FxDrawCounts* counts = fx_draw_counts_current();
    const FxDrawCounts before = *counts;
    RendererContext* ctx = m->renderer;
    for (FxInstance* i = m->active_anchor.prev; i; i = i->prev) {
        if (i->suspended || !((uint32_t)i->group_mask & group_mask)) continue;
        i->draw_context = ctx;
        if (ctx) {
            plt_memcpy(ctx->extra, i->world, sizeof i->world);
            ctx->matrices_changed = 1;
        }
        fx_instance_draw(i, &i->draw_items);
        // The entries that sample the scene's depth, after the instance's others.
        if (i->draw_items_b.end != i->draw_items_b.begin) fx_instance_draw(i, &i->draw_items_b);
    }

    uint32_t layers = 0, particles = 0;
    for (FxEmitter* e = m->emitter_active_anchor.prev; e;) {
        FxEmitter* prev = e->prev;
        if (!e->hidden && ((uint32_t)e->group_mask & group_mask))
            fx_emitter_draw(e, ctx, e->keys_set ? e->secondary_key : 0.0f, e->primary_key);
        const uint32_t held = particles_of(e);
        layers += (uint32_t)fx_vector_size(&e->layers);
        particles += held;
        if (!__atomic_load_n(&e->ref_count, __ATOMIC_ACQUIRE) && (!held || !e->enabled)) {
            AppSpinGuard g(&m->emitter_lock);
            m->emitter_count--;
            fx_list_unlink(e);
            fx_emitter_reset(e);
            fx_list_append(&m->emitter_free_anchor, e);
        }
        e = prev;
    }
    frame_counted(counts, before);
    m->layer_count = layers;
    m->particle_count = particles;
    m->layer_peak = std::max(m->layer_peak, layers);
    m->particle_peak = std::max(m->particle_peak, particles);
}

void fx_instance_update(FxInstance* i, uint32_t group_mask) { fx_instance_update_draws(i, group_mask); }
