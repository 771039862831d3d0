// The pipeline table: graphics pipelines found by their key or built, on the spot or by the
// "pipe worker" threads while the draw goes on without one (or with a fast-linked one, or after a
// bounded wait); compute pipelines built on the spot; failures remembered, so that a broken
// pipeline is tried once.
#include <cstdlib>
#include <cstring>

#include "runtime/core/cfg.h"
#include "runtime/core/rt.h"
#include "runtime/nvn/gfx.h"
#include "runtime/vk/vk.h"
#include "runtime/vk/vk_pipeline_internal.h"

namespace vk_pipeline_impl {

// The job lists and counters in here are changed with P.lock held. A job sits on one list at a
// time, or on none once a worker has taken it.
Workers A;
// Both are used with P.lock: work_cv wakes sleeping workers, done_cv wakes draws waiting in
// graphics() when a pipeline is published or a job ends.
PlatCond work_cv, done_cv;

namespace {

// Hash buckets chosen by the low 12 bits, so hash 0x12345 lands in bucket 0x345. Graphics and
// compute entries share the chains.
Pipe* pipes[4096];
// Stays -1 until draw_build_mode() reads the setting; graphics() uses that first change to log the
// mode once.
int32_t draw_build = -1;
int slow_logged;

double ms_since(uint64_t t0) { return (double)(plat_now_ns() - t0) / 1e6; }

// Appends, so normal jobs are taken in the order they came. P.lock must be held, and the job must
// be on no list.
void normal_push(Job* j) {
    j->next = nullptr;
    j->prev = A.tail;
    if (A.tail) A.tail->next = j;
    else A.head = j;
    A.tail = j;
    j->queue = Q_NORMAL;
}

// The front is for jobs that were lowered or already have a fast-linked pipeline; plain prebuild
// jobs go to the back and so are built after them.
void low_push(Job* j, int front) {
    if (front) {
        j->prev = nullptr;
        j->next = A.low;
        if (A.low) A.low->prev = j;
        else A.low_tail = j;
        A.low = j;
    } else {
        j->next = nullptr;
        j->prev = A.low_tail;
        if (A.low_tail) A.low_tail->next = j;
        else A.low = j;
        A.low_tail = j;
    }
    j->queue = Q_LOW;
}

// The queue tag chooses which head and tail to repair, so the job must really be on the list it
// names. With Q_NONE the normal list's ends would be touched.
void unlink(Job* j) {
    Job** head = j->queue == Q_LOW ? &A.low : &A.head;
    Job** tail = j->queue == Q_LOW ? &A.low_tail : &A.tail;
    if (j->prev) j->prev->next = j->next;
    else *head = j->next;
    if (j->next) j->next->prev = j->prev;
    else *tail = j->prev;
    j->next = j->prev = nullptr;
    j->queue = Q_NONE;
}

void pipe_worker(void* arg);

// Runs under P.lock when the first job is made. New threads block on that lock, so A.threads and
// the handles are set before a worker looks at them. Returning 0 makes pipe_miss() build on the
// spot.
int start_workers() {
    const int want = worker_count(plat_cpu_count());
    for (int i = A.threads; i < want; i++) {
        A.thread[i] = plat_thread_new(pipe_worker, (void*)(intptr_t)i, "pipe worker");
        // The threads that did start are kept; A.threads counts just those.
        if (!A.thread[i]) break;
        A.threads = i + 1;
    }
    if (A.threads) rt_log("vk_pipeline: %d background graphics pipeline workers", A.threads);
    else rt_log("vk_pipeline: cannot start pipeline workers; building synchronously");
    return A.threads;
}

// The worker's priority for a job.
void worker_prio(int i, int low) {
    // The remembered priority spares a system call per job. job_promote() may also have cleared it
    // from another thread.
    if (A.prio_low[i] == low) return;
    plat_thread_priority(low ? PLAT_PRIO_BELOW_NORMAL : PLAT_PRIO_NORMAL);
    A.prio_low[i] = (uint8_t)low;
}

// The next job for a worker, or null (P.lock held).
Job* take_job(LibJob** lj) {
    *lj = lib_job_pop();
    // Library jobs go ahead of both pipeline queues; the null return then means "look at lj", not
    // "nothing to do".
    if (*lj) return nullptr;
    if (Job* j = A.head) {
        unlink(j);
        return j;
    }
    if (Job* j = A.low) {
        // With three or more workers, one is kept free of low jobs so that urgent work needn't
        // wait for a long build. With 4 threads, a fourth low job stays queued while three run.
        if (A.threads >= 3 && U.on && A.low_running >= A.threads - 1) return nullptr;
        unlink(j);
        // The slot is given back once: by the worker when the job ends or is requeued, or by
        // job_promote() when a draw claims the job first.
        A.low_running++;
        return j;
    }
    return nullptr;
}

// Holds P.lock except while it sleeps or runs create_graphics(). One job may pass through twice:
// first to fast-link, then from the low queue for the optimised build.
void pipe_worker(void* arg) {
    const int i = (int)(intptr_t)arg;
    plat_mutex_lock(&P.lock);
    for (;;) {
        LibJob* lj = nullptr;
        Job* j = take_job(&lj);
        if (lj) {
            worker_prio(i, 0);
            U.by_worker++;
            lib_job_run(lj);
            continue;
        }
        if (!j) {
            U.idle++;
            // The wait releases P.lock while asleep. After waking, the queues are looked at
            // afresh, since another worker may have taken the job.
            plat_cond_wait(&work_cv, &P.lock);
            U.idle--;
            continue;
        }
        // Tells job_promote() which thread to raise if a draw asks for this job while it is being
        // built.
        j->worker = i;
        worker_prio(i, j->low);
        Pipe* p = j->p;
        // A prebuild that no draw has asked for skips the quick link and goes straight to the
        // optimised build, as nobody is waiting for it.
        if (P.gpl && (!j->prebuild || j->demanded) && !p->info.pipeline && !p->fast_tried && p->lay) {
            int fin = 1;
            VkPipeline l = gpl_link(&j->s, &j->k, p->lay, 1, &fin);
            // One attempt is enough, whatever its result: when the job comes back, it goes on to
            // the full build.
            p->fast_tried = 1;
            if (l && !p->info.pipeline) {
                // The draws have a pipeline now; the optimised build follows at low priority.
                p->fast = l;
                __atomic_store_n(&p->info.pipeline, l, __ATOMIC_RELEASE);   // draw preparation's memo reads it unlocked
                P.g.wlinks++;
                plat_cond_broadcast(&done_cv);
                // The slot is returned before the job is requeued, because take_job() will count
                // it again.
                if (j->low) A.low_running--;
                j->low = 1;
                // Without this reset, a later promotion could raise the priority of a thread that
                // has moved on to other work.
                j->worker = -1;
                P.g.requeued++;
                low_push(j, 1);
                continue;
            }
            // A pipeline was published before this one could be, so the spare link is destroyed
            // rather than overwriting a handle that draws may hold.
            if (l) vkDestroyPipeline(P.device, l, nullptr);
        }
        // Creation can be slow, so draws and other workers get the lock meanwhile. The job carries
        // its own copies of the state and key, so the caller's may be gone by now.
        plat_mutex_unlock(&P.lock);
        VkPipeline built = create_graphics(&j->s, &j->k, j->l, j->fs_off);
        plat_mutex_lock(&P.lock);
        // Read again after relocking: a promotion during the build has already cleared the flag
        // and given back the slot, and a second decrement would upset the limit in take_job().
        if (j->low) A.low_running--;
        job_done(j, built);
        if (built) P.stats.async_built++;
        if (built && (!j->prebuild || j->demanded)) perf_count(PERF_CNT_PIPE_ASYNC);
        if (j->prebuild) {
            if (K.left == 0 && !K.loading)
                rt_log("vk_pipeline: prebuild done: %u built, %u failed, %u asked for by a draw first; %.0f ms after the "
                       "device was ready",
                       K.built, K.failed, K.promoted, now_ms() - K.t0);
        }
        // job_done() has cleared the entry's pointer to the job, so nothing in the table refers to
        // it now.
        free(j);
    }
}

}  // namespace

// Two workers up to 11 CPUs, three from 12 to 15, and four from 16 on.
int worker_count(int cpus) { return cpus >= 8 ? (cpus / 4 < 4 ? cpus / 4 : 4) : 2; }

// Just the exact value "0" turns this off; unset or anything else gives 1. The answer is kept for
// later calls.
int draw_build_mode() {
    if (draw_build < 0) {
        const char* v = cfg_get("QUIL_GPL_DRAW_BUILD");
        draw_build = v && strcmp(v, "0") == 0 ? 0 : 1;
    }
    return draw_build;
}

// Shared, so several users can hold it together. cache_sync must not change before the matching
// cache_use_end(), or the lock and unlock would no longer pair up.
void cache_use_begin() {
    if (cache_sync) plat_mutex_lock_shared(&cache_rw);
}

void cache_use_end() {
    if (cache_sync) plat_mutex_unlock_shared(&cache_rw);
}

// The shader's address fills the first 8 bytes, a constant the rest: a compute pipeline is found
// by shader object, not by the shader's contents.
void compute_key(const GfxShader* cs, uint8_t key[16]) {
    const uint64_t one = 1;
    memcpy(key, &cs, 8);
    memcpy(key + 8, &one, 8);
}

// Also finds entries that are still building or have failed. Keys are compared as raw bytes,
// padding included, so equal states must give identical bytes.
Pipe* pipe_find(uint64_t h, const void* key, size_t size) {
    for (Pipe* p = pipes[h & 0xFFF]; p; p = p->next)
        if (p->hash == h && p->key_size == size && memcmp(p->key, key, size) == 0) return p;
    return nullptr;
}

// A null pipeline is allowed: it stands for a remembered failure or a build in progress. On a null
// return nothing was added, and the caller still owns the pipeline.
Pipe* pipe_add(const void* key, size_t size, uint64_t h, VkPipeline pipeline, const Layout* l,
               VkPipelineBindPoint bind_point, uint32_t vs_inputs) {
    Pipe* p = (Pipe*)calloc(1, sizeof(Pipe) + size);
    if (!p) return nullptr;
    // The key lives in the same allocation, right behind the struct, so freeing the entry frees
    // both.
    p->key = (uint8_t*)(p + 1);
    memcpy(p->key, key, size);
    p->key_size = size;
    p->hash = h;
    p->lay = l;
    if (l && l->n) {
        p->bindings = (VkPipeBinding*)malloc(l->n * sizeof(VkPipeBinding));
        if (!p->bindings) {
            free(p);
            return nullptr;
        }
        memcpy(p->bindings, l->pb, l->n * sizeof(VkPipeBinding));
    }
    VkPipeInfo& in = p->info;
    in.pipeline = pipeline;
    in.bind_point = bind_point;
    in.vs_inputs = vs_inputs;
    if (l) {
        in.layout = l->layout;
        in.set_layout = l->set;
        in.push = l->push;
        in.n_bindings = l->n;
        in.bindings = p->bindings;
        in.set_layout1 = l->set1;
        in.push1 = l->push1;
        in.n_sets = l->set1 ? 2 : 1;
        in.tpl[0] = l->tpl[0];
        in.tpl[1] = l->tpl[1];
    }
    // Linked in last, so a failed allocation above leaves the table untouched.
    p->next = pipes[h & 0xFFF];
    pipes[h & 0xFFF] = p;
    return p;
}

// Takes no lock and leaves jobs alone, so no worker may still have a job that points at one of
// these entries.
void pipes_destroy() {
    for (Pipe*& head : pipes) {
        while (head) {
            Pipe* next = head->next;
            if (head->info.pipeline) vkDestroyPipeline(P.device, head->info.pipeline, nullptr);
            // After a fast link both fields hold the same handle, which must be destroyed once.
            // After the swap they differ, and the old one has been kept until now because draws
            // may have used it.
            if (head->fast && head->fast != head->info.pipeline) vkDestroyPipeline(P.device, head->fast, nullptr);
            free(head->bindings);
            free(head);
            head = next;
        }
    }
}

// Moves a job back once its draw has, or is about to get, a quicker pipeline. Null, running and
// already low jobs are left as they are.
void job_lower(Job* j) {
    if (!j || j->queue != Q_NORMAL || j->worker >= 0 || j->low) return;
    unlink(j);
    j->low = 1;
    P.g.requeued++;
    low_push(j, 1);
}

// A draw needs the job: it leaves the low queue, or its worker runs at normal priority.
void job_promote(Job* j) {
    if (!j->low) return;
    j->low = 0;
    // Stays set to the end: it lets the worker try a fast link even for a prebuild, and job_done()
    // counts it in K.promoted.
    j->demanded = 1;
    if (j->queue == Q_LOW) {
        unlink(j);
        normal_push(j);
        plat_cond_signal(&work_cv);
    } else if (j->worker >= 0 && j->worker < A.threads) {
        // The running job stops counting as low here; its worker sees the cleared flag and won't
        // subtract again.
        A.low_running--;
        if (A.prio_low[j->worker]) {
            plat_thread_set_priority(A.thread[j->worker], PLAT_PRIO_NORMAL);
            A.prio_low[j->worker] = 0;
        }
    }
}

void job_push(Job* j, int queue, int front) {
    if (queue == Q_LOW) low_push(j, front);
    else normal_push(j);
}

// Takes the job off the list without handing it to a worker, so low_running is unchanged. It still
// counts in A.inflight until job_done().
Job* low_pop() {
    Job* j = A.low;
    if (j) unlink(j);
    return j;
}

// Needs P.lock, and leaves freeing the job to the caller. If the build failed, the entry keeps its
// fast-linked pipeline, if it has one, and isn't queued again.
void job_done(Job* j, VkPipeline built) {
    Pipe* p = j->p;
    if (built) {
        // The replaced handle stays in p->fast for pipes_destroy().
        if (p->fast) P.g.swaps++;
        __atomic_store_n(&p->info.pipeline, built, __ATOMIC_RELEASE);
        P.stats.graphics++;
        if (!j->prebuild) keys_note(&j->s);
    } else {
        P.stats.failures++;
        rt_log("vk_pipeline: graphics pipeline not built: pipeline creation failed");
    }
    p->building = 0;
    p->job = nullptr;
    if (j->prebuild) {
        if (built) K.built++;
        else K.failed++;
        K.promoted += j->demanded;
        K.left--;
    }
    if (--A.inflight == 0) plat_cond_broadcast(&A.idle);
    // A broadcast, because several draws may be waiting, each for a different pipeline.
    plat_cond_broadcast(&done_cv);
}

// The SPIR-V Binding decorations of a stage against the layout; null when all are there.
static const char* check_bindings(const GfxShader* s, const Layout* l, int set, uint32_t off, int* bad) {
    uint64_t n = 0;
    const uint32_t* w = gfx_shader_spirv(s, &n);
    uint32_t found[256];
    const int m = spirv_bindings(w, n, found, 256);
    for (int i = 0; i < m; i++) {
        // Binding 0 is never shifted. With an offset of 6, the fragment shader's binding 1 is
        // looked for at 7, while 0 stays 0.
        const uint32_t want = found[i] && off ? found[i] + off : found[i];
        int ok = 0;
        for (uint32_t b = 0; b < l->n && !ok; b++)
            ok = (!l->set1 || l->pb[b].set == set) && l->pb[b].binding == want;
        if (!ok) {
            *bad = (int)found[i];
            return "the %s shader uses binding %d, which its reflection and layout lack";
        }
    }
    return nullptr;
}

// Needs P.lock. Mode 0 builds on the spot, 1 queues a normal job, 2 a low prebuild. Failures get
// an entry too; null is returned just when the entry can't be allocated.
Pipe* pipe_miss(const VkPipeState* s, const GKey* k, uint64_t h, int mode, int* queued) {
    *queued = 0;
    // One past the highest vertex binding, at least 1. A resource at binding 4 with count 3 gives
    // 7; fragment bindings then shift by 6, so that 1 becomes 7, the first free number.
    uint32_t span = 1;
    for (int kind = 0; kind < 4; kind++) {
        const GfxShaderRes* r = nullptr;
        const int n = gfx_shader_resources(s->vs, kind, &r);
        for (int i = 0; i < n; i++) {
            const uint32_t end = r[i].binding + (r[i].count ? r[i].count : 1);
            if (end > span) span = end;
        }
    }
    const char* why = nullptr;
    char text[160];
    Layout* l = nullptr;
    uint32_t fs_off = 0;
    VkPipeline pipeline = VK_NULL_HANDLE;
    Job* job = nullptr;
    if (gfx_shader_stage(s->vs) != GFX_STAGE_VS || (s->fs && gfx_shader_stage(s->fs) != GFX_STAGE_FS)) {
        why = "stage mismatch";
    } else if (k->topo_class == 3) {
        why = "patches need tessellation stages, which are not translated";
    } else {
        static Bindings V, F;   // P.lock held
        // Clears the fields ahead of the array b and leaves the array's old contents in place.
        memset(&V, 0, offsetof(Bindings, b));
        memset(&F, 0, offsetof(Bindings, b));
        int ok;
        // Independent stages get a set each and keep their binding numbers; otherwise both share
        // one set, and the fragment stage is moved past the vertex stage.
        if (k->indep) {
            ok = add_stage(&V, s->vs, 0) && (!s->fs || add_stage(&F, s->fs, 0));
            if (ok) l = layout_pair(&V, &F);
        } else {
            ok = add_stage(&V, s->vs, 0) && (!s->fs || add_stage(&V, s->fs, span - 1));
            if (ok) l = layout_get(&V);
            fs_off = span - 1;
        }
        if (!ok) why = "too many bindings";
        else if (!l) why = "descriptor layout creation failed";
        int bad = 0;
        const char* fmt = nullptr;
        if (!why && (fmt = check_bindings(s->vs, l, 0, 0, &bad))) {
            snprintf(text, sizeof text, fmt, "vertex", bad);
            why = text;
        } else if (!why && s->fs && (fmt = check_bindings(s->fs, l, 1, k->indep ? 0 : fs_off, &bad))) {
            snprintf(text, sizeof text, fmt, "fragment", bad);
            why = text;
        }
    }
    if (!why && mode) {
        if (A.threads || start_workers()) {
            job = (Job*)calloc(1, sizeof(Job));
            if (job) {
                job->s = *s;
                job->k = *k;
                job->l = l;
                job->fs_off = fs_off;
                job->low = job->prebuild = mode == 2;
                job->worker = -1;
            }
        }
    }
    // Reached in mode 0, but also when no worker could be started or the job couldn't be
    // allocated. P.lock is held during this build.
    if (!why && !job) {
        pipeline = create_graphics(s, k, l, fs_off);
        if (pipeline) {
            P.stats.graphics++;
            if (mode != 2) keys_note(s);
        } else {
            why = "pipeline creation failed";
        }
    }
    if (why) {
        P.stats.failures++;
        rt_log("vk_pipeline: graphics pipeline not built: %s", why);
    }
    Pipe* p = pipe_add(k, sizeof *k, h, pipeline, l, VK_PIPELINE_BIND_POINT_GRAPHICS,
                       gfx_shader_inputs(s->vs, nullptr));
    // The job isn't on a list or counted yet, so a plain free is enough.
    if (!p) {
        if (pipeline) vkDestroyPipeline(P.device, pipeline, nullptr);
        free(job);
        return nullptr;
    }
    // Queued after the entry exists, since the worker reaches it through job->p.
    if (job) {
        p->building = 1;
        p->job = job;
        job->p = p;
        if (mode == 2) {
            low_push(job, 0);
            K.left++;
        } else {
            normal_push(job);
        }
        A.inflight++;
        plat_cond_signal(&work_cv);
        *queued = 1;
    }
    return p;
}

// Null with *pending set to 1 means a build is under way and a later draw may succeed; null with 0
// means there is nothing to wait for, such as a remembered failure.
VkPipeline graphics(const VkPipeState* s, const VkPipeInfo** info, int mode, int* pending, uint32_t wait_ms) {
    if (info) *info = nullptr;
    if (pending) *pending = 0;
    if (!s->vs || !ensure_init()) return VK_NULL_HANDLE;
    GKey k;
    gkey_fill(s, &k);
    const uint64_t h = key_hash(&k, sizeof k);
    plat_mutex_lock(&P.lock);
    Pipe* p = pipe_find(h, &k, sizeof k);
    // An entry whose job is still running doesn't count as a hit.
    if (p && !p->building) P.stats.hits++;
    if (!p) {
        int queued;
        p = pipe_miss(s, &k, h, mode, &queued);
    }
    const int db = draw_build;
    const int build = draw_build_mode();
    if (db < 0)
        rt_log("vk_pipeline: a draw that waits for its pipeline %s",
               !build  ? "leaves its libraries to its job"
               : U.on ? "has its libraries built in parallel on the workers, ahead of other jobs"
                      : "builds its libraries itself (QUIL_PIPE_WAIT=draw)");
    // The time allowed starts here, so an on-the-spot build in pipe_miss() doesn't use it up.
    const double deadline = now_ms() + wait_ms;
    if (!p) {
        plat_mutex_unlock(&P.lock);
        return VK_NULL_HANDLE;
    }
    // Points into the table entry, whose pipeline field can change later when the optimised build
    // replaces the fast-linked one.
    if (info) *info = &p->info;
    const int waits = wait_ms > 0;
    // A single-set layout or a feedback loop never links: nothing to wait for either.
    if (p->building && P.gpl && !p->info.pipeline && !p->fast_tried && p->lay && p->lay->set1 && !k.fbl) {
        int fin = 1;
        VkPipeline l;
        const uint64_t t0 = perf_begin(), start = plat_now_ns();
        // Three ways to link: wait for the workers to provide the libraries, build them in this
        // thread, or, for a draw that won't wait, try with what there is.
        const int got = waits && build && U.on;
        if (got) {
            // The full build steps back first, leaving the workers free for the libraries this
            // draw is waiting for.
            job_lower(p->job);
            lib_wait(s, &k, p->lay, deadline);
            l = gpl_link(s, &k, p->lay, 0, &fin);
        } else if (waits && build) {
            // Claimed before linking, so a worker that takes the job meanwhile doesn't attempt the
            // same link.
            p->fast_tried = 1;
            l = gpl_link(s, &k, p->lay, 1, &fin);
        } else {
            l = gpl_link(s, &k, p->lay, 0, &fin);
        }
        perf_end(PERF_PIPE, t0);
        if (waits && build) {
            const double ms = ms_since(start);
            P.g.dlinks++;
            P.g.dlink_ms += ms;
            if (ms > P.g.dlink_max) P.g.dlink_max = ms;
            if (ms > 5.0) {
                P.g.slow++;
                if (slow_logged++ < 16)
                    rt_log("vk_pipeline: gpl: a waiting draw %s its libraries in %.1f ms", got ? "got" : "built", ms);
            }
        }
        // If the attempt wasn't final, the flag stays clear and a later draw or the worker can try
        // again.
        if (fin) p->fast_tried = 1;
        if (l) {
            // The job may have ended during the link; its result stands and the late link is
            // dropped.
            if (p->info.pipeline || !p->building) {
                vkDestroyPipeline(P.device, l, nullptr);
            } else {
                p->fast = l;
                __atomic_store_n(&p->info.pipeline, l, __ATOMIC_RELEASE);   // draw preparation's memo reads it unlocked
                job_lower(p->job);
                plat_cond_broadcast(&done_cv);
            }
        }
    }
    if (p->building && !p->info.pipeline) {
        // No quick pipeline came of it, so the job itself becomes urgent, even if this draw won't
        // wait.
        if (p->job) job_promote(p->job);
        if (waits) {
            const uint64_t t0 = perf_begin();
            for (;;) {
                const double left = deadline - now_ms();
                if (!p->building || p->info.pipeline || left <= 0) break;
                // Any finished pipeline wakes this, hence the loop. The extra millisecond avoids
                // waking just short of the deadline: with 3.2 ms left it sleeps up to 4.2.
                plat_cond_wait_ns(&done_cv, &P.lock, (uint64_t)((left + 1) * 1e6));
            }
            perf_end(PERF_PIPE, t0);
            if (!p->building) perf_count(PERF_CNT_PIPE_WAIT);
        }
    }
    VkPipeline r = p->info.pipeline;
    if (!r && p->building) {
        P.stats.pending_skips++;
        perf_count(PERF_CNT_PIPE_SKIP);
        if (pending) *pending = 1;
    }
    plat_mutex_unlock(&P.lock);
    return r;
}

}  // namespace vk_pipeline_impl

using namespace vk_pipeline_impl;

// QUIL_PIPE_WAIT=draw turns the parallel library jobs off. QUIL_PIPE_SYNC turns background builds
// off when set to anything but "0" or an empty string.
void vk_pipeline_async_enable() {
    const char* wait = cfg_value("QUIL_PIPE_WAIT");
    const char* sync = cfg_get("QUIL_PIPE_SYNC");
    plat_mutex_lock(&P.lock);
    U.on = strcmp(wait, "draw") != 0;
    A.on = !(sync && *sync && strcmp(sync, "0") != 0);
    plat_mutex_unlock(&P.lock);
}

int vk_pipeline_async_on() { return A.on; }

// A.on serves directly as the mode, 0 or 1, so draws never queue prebuild jobs.
VkPipeline vk_pipeline_graphics_async(const VkPipeState* s, const VkPipeInfo** info, int* pending, uint32_t wait_ms) {
    return graphics(s, info, A.on, pending, wait_ms);
}

// Queues nothing itself. If the key already has a job, no second build starts, and the result can
// be null until that job has published something.
VkPipeline vk_pipeline_graphics(const VkPipeState* s, const VkPipeInfo** info) {
    return graphics(s, info, 0, nullptr, 0);
}

// The caller waits for the whole build, with P.lock held throughout, so two callers can't build
// the same shader twice.
VkPipeline vk_pipeline_compute(const GfxShader* cs, const VkPipeInfo** info) {
    if (info) *info = nullptr;
    if (!cs || !ensure_init()) return VK_NULL_HANDLE;
    uint8_t key[16];
    compute_key(cs, key);
    const uint64_t h = key_hash(key, sizeof key);
    plat_mutex_lock(&P.lock);
    Pipe* p = pipe_find(h, key, sizeof key);
    if (p) {
        P.stats.hits++;
    } else {
        const char* why = nullptr;
        VkPipeline pipeline = VK_NULL_HANDLE;
        Layout* l = nullptr;
        static Bindings B;   // P.lock held
        memset(&B, 0, offsetof(Bindings, b));
        // The checks run in order and stop at the first failure, so l is still null unless the
        // last one was reached.
        if (gfx_shader_stage(cs) != GFX_STAGE_CS) why = "not a compute shader";
        else if (!add_stage(&B, cs, 0)) why = "too many bindings";
        else if (!(l = layout_get(&B))) why = "descriptor layout creation failed";
        if (!why) {
            const uint64_t t0 = perf_begin();
            pipeline = compute_create(cs, l);
            perf_end(PERF_PIPE, t0);
            if (!pipeline) why = "pipeline creation failed";
        }
        if (why) {
            P.stats.failures++;
            rt_log("vk_pipeline: compute pipeline not built: %s", why);
        } else {
            P.stats.compute++;
            // LB.stat is taken inside P.lock; taking the two in the opposite order elsewhere could
            // deadlock.
            plat_mutex_lock(&LB.stat);
            LB.cs_draw++;
            plat_mutex_unlock(&LB.stat);
        }
        // Failures are stored as well, with a null pipeline, so the next call finds the entry and
        // returns null without building.
        p = pipe_add(key, sizeof key, h, pipeline, l, VK_PIPELINE_BIND_POINT_COMPUTE, 0);
        if (!p && pipeline) vkDestroyPipeline(P.device, pipeline, nullptr);
    }
    if (info && p) *info = &p->info;
    VkPipeline r = p ? p->info.pipeline : VK_NULL_HANDLE;
    plat_mutex_unlock(&P.lock);
    return r;
}
