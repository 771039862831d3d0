// Building ahead: the boot prewarm builds every pipeline of the key file on many threads before
// the guest starts; the stage-library prebuild makes compute pipelines and shader libraries for
// recorded variants at idle priority while the game runs; --prepare-shaders and --warm-shaders
// run the same library building over the prepared-shader list only to fill the driver's cache.
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "runtime/core/cfg.h"
#include "runtime/core/rt.h"
#include "runtime/vk/vk.h"
#include "runtime/vk/vk_pipeline_internal.h"

namespace vk_pipeline_impl {

// Shared by the background prebuild and the warm run. Workers claim entries through the atomic
// next, while the counters are guarded by LB.stat.
Prebuild LB;

namespace {

// A record is a stage byte, a priority byte, two bytes that are not read and a 32-byte shader id.
constexpr uint32_t kPrpSize = 36;
constexpr char kPrpMagic[8] = {'Q', 'V', 'Z', 'S', 'P', 'R', 'P', 0};

// Orders ids by their bytes. The sort in the prewarm and the search in Found::get must both use
// it.
int iid_cmp(const void* a, const void* b) { return memcmp(a, b, 32); }

// Unset and empty both give the default. Text that is not a number gives 0, as atoi does.
int setting_count(const char* name, int def) {
    const char* v = cfg_get(name);
    return v && *v ? atoi(v) : def;
}

int clamp_int(int v, int lo, int hi) { return v < lo ? lo : v > hi ? hi : v; }

// Does nothing unless LB.idle is set, so the warm run keeps its normal priority. Prebuild workers
// raise themselves before taking P.lock: an idle thread that is not scheduled while it holds the
// lock would stall the game's own pipeline lookups.
void prio(int p) {
    if (LB.idle) plat_thread_priority(p);
}

// The state a library is built for: defaults with the shader, the key zero but for LB's state.
void lib_state(const GfxShader* sh, int vertex, VkPipeState* s, GKey* k) {
    // Just one of the two shader pointers is set. The other stays null, in the state and in the
    // key.
    vk_pipe_state_defaults(s);
    if (vertex) s->vs = sh;
    else s->fs = sh;
    memset(k, 0, sizeof *k);
    k->clamp = LB.clamp;
    k->poly_mode = LB.poly;
    k->minus_w = LB.minus_w;
    k->samples = LB.samples;
    k->vs = s->vs;
    k->fs = s->fs;
}

// ms may be null for outcomes that took no compile time, which keeps them out of the averages.
void count(uint64_t* field, int stage, double* ms, double t) {
    plat_mutex_lock(&LB.stat);
    field[stage]++;
    if (ms) ms[stage] += t;
    plat_mutex_unlock(&LB.stat);
}

// One compute pipeline of the prebuild, registered like vk_pipeline_compute does.
void lb_compute(const GfxShader* cs) {
    // Looks up and prepares the layout under P.lock, compiles without it, then takes it again to
    // register. The compile is the slow part and must not block draws.
    uint8_t key[16];
    compute_key(cs, key);
    const uint64_t h = key_hash(key, sizeof key);
    prio(PLAT_PRIO_NORMAL);
    plat_mutex_lock(&P.lock);
    Layout* l = nullptr;
    const int have = pipe_find(h, key, sizeof key) != nullptr;
    if (!have) {
        // Shared by all workers, so it must not be touched outside the lock. The memset clears
        // just the fields before b, the large array, which add_stage fills as needed.
        static Bindings B;   // P.lock held
        memset(&B, 0, offsetof(Bindings, b));
        if (add_stage(&B, cs, 0)) l = layout_get(&B);
    }
    plat_mutex_unlock(&P.lock);
    prio(PLAT_PRIO_IDLE);
    if (have) return count(LB.have, 2, nullptr, 0);
    if (!l) return count(LB.fail, 2, nullptr, 0);
    const double t0 = now_ms();
    VkPipeline p = compute_create(cs, l);
    const double ms = now_ms() - t0;
    if (!p) return count(LB.fail, 2, LB.ms, ms);
    prio(PLAT_PRIO_NORMAL);
    plat_mutex_lock(&P.lock);
    // The game or another worker may have built the same pipeline during the compile, so the key
    // is looked up again.
    int raced = pipe_find(h, key, sizeof key) != nullptr;
    if (!raced) {
        if (pipe_add(key, sizeof key, h, p, l, VK_PIPELINE_BIND_POINT_COMPUTE, 0)) P.stats.compute++;
        else raced = 1;
    }
    if (raced) vkDestroyPipeline(P.device, p, nullptr);
    plat_mutex_unlock(&P.lock);
    prio(PLAT_PRIO_IDLE);
    count(raced ? LB.have : LB.built, 2, raced ? nullptr : LB.ms, ms);
}

void lb_worker(void*) {
    plat_thread_priority(PLAT_PRIO_IDLE);
    for (;;) {
        // fetch_add hands each index to one worker. A stop request is seen between entries, so a
        // compile under way is finished first.
        const int64_t i = LB.next.fetch_add(1);
        if (i >= (int64_t)LB.n || LB.stop.load()) break;
        const GfxWarmEnt& e = LB.e[i];
        prio(PLAT_PRIO_NORMAL);
        const GfxShader* s = gfx_shader_load_input(e.iid, 0);
        prio(PLAT_PRIO_IDLE);
        if (!s) {
            plat_mutex_lock(&LB.stat);
            LB.noshader++;
            plat_mutex_unlock(&LB.stat);
        } else if (gfx_shader_stage(s) == GFX_STAGE_CS) {
            // Compute shaders become whole pipelines; the other stages need pipeline libraries and
            // are passed over without P.gpl. They still count as done.
            lb_compute(s);
        } else if (P.gpl) {
            lb_library(s, gfx_shader_stage(s) == GFX_STAGE_VS, 1);
        }
        plat_mutex_lock(&LB.stat);
        LB.done++;
        plat_mutex_unlock(&LB.stat);
    }
    // fetch_sub returns the old value, so the worker that sees 1 is the last one and writes the
    // report.
    if (LB.running.fetch_sub(1) == 1) lb_report(LB.stop.load() ? "stopped" : "done");
}

// Builds each entry and throws the result away. It does not look at LB.stop, so the run ends when
// the list does.
void lb_warm_worker(void*) {
    for (;;) {
        const int64_t i = LB.next.fetch_add(1);
        if (i >= (int64_t)LB.n) break;
        int owned = 0;
        // A private load may hand ownership to the caller, and such a shader is released at the
        // end of each round to keep memory flat over a long list.
        const GfxShader* s = gfx_shader_load_private(LB.e[i].iid, &owned);
        if (!s) {
            plat_mutex_lock(&LB.stat);
            LB.noshader++;
            plat_mutex_unlock(&LB.stat);
        } else if (gfx_shader_stage(s) == GFX_STAGE_CS) {
            static Bindings B;
            Layout* l = nullptr;
            plat_mutex_lock(&P.lock);
            memset(&B, 0, offsetof(Bindings, b));
            if (add_stage(&B, s, 0)) l = layout_get(&B);
            plat_mutex_unlock(&P.lock);
            const double t0 = now_ms();
            VkPipeline p = l ? compute_create(s, l) : VK_NULL_HANDLE;
            const double ms = now_ms() - t0;
            // Destroying the pipeline at once is intended: what remains is the driver's cache
            // entry, which makes a later build of the same pipeline fast.
            if (p) vkDestroyPipeline(P.device, p, nullptr);
            if (p) count(LB.warmed, 2, LB.warm_ms, ms);
            else count(LB.fail, 2, LB.ms, ms);
        } else if (P.gpl) {
            lb_library(s, gfx_shader_stage(s) == GFX_STAGE_VS, 0);
        }
        if (s && owned) gfx_shader_release_private(s);
        plat_mutex_lock(&LB.stat);
        // The value is copied under the lock, so each multiple of 4000 is seen by one worker and
        // reported once.
        const uint64_t done = ++LB.done;
        plat_mutex_unlock(&LB.stat);
        if (done % 4000 == 0) lb_report("preparation progress");
    }
}

// Warm-up records of the key file in file order, with the shaders the prewarm found.
struct Found {
    // Sorted and free of duplicates; sh[i] is the shader of ids[i]. Neither array is owned here.
    const uint8_t (*ids)[32];
    const GfxShader** sh;
    size_t n;
    // Null means either an id that is not in the list or a shader the prewarm could not provide.
    const GfxShader* get(const uint8_t* iid) const {
        const uint8_t(*hit)[32] = (const uint8_t(*)[32])bsearch(iid, ids, n, 32, iid_cmp);
        return hit ? sh[hit - ids] : nullptr;
    }
};

// Empties the low-priority queue. P.lock is held for queue and bookkeeping and released around
// create_graphics, so many builders can compile at once. Each job is freed by the thread that
// popped it.
void warm_builder(void*) {
    plat_mutex_lock(&P.lock);
    while (Job* j = low_pop()) {
        j->low = 0;
        plat_mutex_unlock(&P.lock);
        VkPipeline built = create_graphics(&j->s, &j->k, j->l, j->fs_off);
        plat_mutex_lock(&P.lock);
        if (built) P.stats.async_built++;
        job_done(j, built);
        free(j);
    }
    plat_mutex_unlock(&P.lock);
}

}  // namespace

// A setting is limited to 1..64. Otherwise it is half the processors, held at 16 from 34
// processors on: 12 give 6, 64 give 16, and a single one gives 0, which is raised to 1.
int prewarm_processes(int cpus) {
    const char* v = cfg_get("QUIL_PREWARM_XLATE");
    int n = v && *v ? clamp_int(atoi(v), 1, 64) : cpus >= 34 ? 16 : cpus / 2;
    return n < 1 ? 1 : n;
}

// Picks the most frequent state from two histograms, so the libraries fit most recorded pipelines.
// The index into pr is clamp + 2 * polygon mode + 8 * minus_w, so 9 means clamp 1, fill, minus_w
// 1. With empty histograms it stays at 8 (no clamp, fill, minus_w 1) and one sample. A tie goes to
// the lower index.
void lb_state(const uint32_t pr[16], const uint32_t fs[4]) {
    int best = 8;
    uint32_t top = 0;
    for (int i = 0; i < 16; i++)
        if (pr[i] > top) top = pr[i], best = i;
    LB.clamp = best & 1;
    LB.poly = (uint8_t)(best >> 1 & 3);
    LB.minus_w = best >> 3 & 1;
    int sb = 0;
    top = 0;
    for (int i = 0; i < 4; i++)
        if (fs[i] > top) top = fs[i], sb = i;
    // The slots of fs stand for 1, 2, 4 and 8 samples, so slot 2 gives 1 << 2 = 4.
    LB.samples = (uint8_t)(1u << sb);
}

// Builds the library of one vertex or fragment shader. With keep it is registered for later
// linking; without, it is destroyed after the compile. As in lb_compute, P.lock is not held while
// the driver works.
void lb_library(const GfxShader* sh, int vertex, int keep) {
    VkPipeState s;
    GKey k;
    lib_state(sh, vertex, &s, &k);
    LibKeys keys{};
    const void* key;
    size_t size;
    if (vertex) {
        PrKey& p = keys.pr;
        p.kind = 1;
        p.vs = sh;
        p.clamp = k.clamp;
        p.poly_mode = k.poly_mode;
        p.minus_w = k.minus_w;
        GfxShaderIo io[32];
        // A vertex shader has to supply every output that its fragment shaders read. The set is
        // either the union known so far or, with vs_outs_all, every location as a four-component
        // float.
        uint32_t want = P.vs_outs_all ? 0xFFFFFFFFu : vs_union_read(sh, io);
        if (P.vs_outs_all)
            for (GfxShaderIo& x : io) x = {GFX_TYPE_FLOAT, 4, 0};
        // Outputs that are wanted but not written. With want 1011 and written 0011 in binary,
        // missing is 1000, and just fin[3] is filled in; the rest of fin stays zero so that equal
        // sets give equal keys.
        p.missing = want & ~gfx_shader_outputs(sh, nullptr);
        for (int l = 0; l < 32; l++)
            if (p.missing >> l & 1) p.fin[l] = io[l];
        key = &p, size = sizeof p;
    } else {
        FsKey& f = keys.fs;
        f.kind = 2;
        f.samples = LB.samples;
        f.fs = sh;
        key = &f, size = sizeof f;
    }
    const int stage = vertex ? 0 : 1;
    const uint64_t h = key_hash(key, size);
    prio(PLAT_PRIO_NORMAL);
    plat_mutex_lock(&P.lock);
    Lib* found = nullptr;
    // The warm run skips this check because it has to compile for the driver's cache either way.
    if (keep && lib_find(key, size, &found)) {
        plat_mutex_unlock(&P.lock);
        prio(PLAT_PRIO_IDLE);
        return count(LB.have, stage, nullptr, 0);
    }
    static Bindings V, F;   // P.lock held
    memset(&V, 0, offsetof(Bindings, b));
    memset(&F, 0, offsetof(Bindings, b));
    VkPipelineLayout half = VK_NULL_HANDLE;
    // One of the two binding sets stays empty. The layout is made for the pair, and half_layout
    // then takes the part for this stage.
    if (add_stage(vertex ? &V : &F, sh, 0))
        if (Layout* l = layout_pair(&V, &F)) half = half_layout(l, stage);
    plat_mutex_unlock(&P.lock);
    prio(PLAT_PRIO_IDLE);
    if (!half) return count(LB.fail, stage, nullptr, 0);
    const double t0 = now_ms();
    VkPipeline p = lib_create(vertex ? 1 : 2, &s, &k, half, key);
    const double ms = now_ms() - t0;
    if (!p) return count(LB.fail, stage, LB.ms, ms);
    if (!keep) {
        vkDestroyPipeline(P.device, p, nullptr);
        return count(LB.warmed, stage, LB.warm_ms, ms);
    }
    prio(PLAT_PRIO_NORMAL);
    plat_mutex_lock(&P.lock);
    int existed = 0;
    // Another thread may have put the same library in during the compile. existed then makes it
    // count as already there, and its time is left out.
    lib_put(h, key, size, p, 1, &existed);
    plat_mutex_unlock(&P.lock);
    prio(PLAT_PRIO_IDLE);
    count(existed ? LB.have : LB.built, stage, existed ? nullptr : LB.ms, ms);
}

void lb_report(const char* how) {
    float used, total, proc = -1;
    plat_mem_info(&used, &total, &proc);
    // A shared lock is enough to read the counters together while workers may still be running.
    plat_mutex_lock_shared(&LB.stat);
    auto avg = [](double ms, uint64_t n) { return n ? ms / (double)n : 0.0; };
    rt_log("vk_pipeline: stage library prebuild %s: %llu of %zu variants in %.0f ms; kept: vertex %llu built (avg %.1f "
           "ms), %llu there; fragment %llu built (avg %.1f ms), %llu there; compute %llu built (avg %.1f ms), %llu "
           "there; driver cache only: vertex %llu (avg %.1f ms), fragment %llu (avg %.1f ms), compute %llu (avg %.1f "
           "ms); %llu failed, %llu not in the shader cache; process working set %.0f MB",
           how, (unsigned long long)LB.done, LB.n, now_ms() - LB.t0, (unsigned long long)LB.built[0],
           avg(LB.ms[0], LB.built[0]), (unsigned long long)LB.have[0], (unsigned long long)LB.built[1],
           avg(LB.ms[1], LB.built[1]), (unsigned long long)LB.have[1], (unsigned long long)LB.built[2],
           avg(LB.ms[2], LB.built[2]), (unsigned long long)LB.have[2], (unsigned long long)LB.warmed[0],
           avg(LB.warm_ms[0], LB.warmed[0]), (unsigned long long)LB.warmed[1], avg(LB.warm_ms[1], LB.warmed[1]),
           (unsigned long long)LB.warmed[2], avg(LB.warm_ms[2], LB.warmed[2]),
           (unsigned long long)(LB.fail[0] + LB.fail[1] + LB.fail[2]), (unsigned long long)LB.noshader, (double)proc);
    plat_mutex_unlock_shared(&LB.stat);
}

// Chooses the entries, fixes the library state and starts the idle-priority workers, then returns
// without waiting for them. LB has to be complete before the first thread is created.
void lb_start(const uint32_t pr[16], const uint32_t fs[4]) {
    if (!A.on || !cfg_bool("QUIL_LIB_PREBUILD")) return;
    GfxWarmEnt* all = nullptr;
    const size_t total = gfx_shader_warm_list(&all);
    LB.keep_n = setting_count("QUIL_LIB_PREBUILD_KEEP", 0);
    // Every compute entry in list order, then the first keep_n variants met in play.
    GfxWarmEnt* list = total ? (GfxWarmEnt*)malloc(total * sizeof(GfxWarmEnt)) : nullptr;
    size_t n = 0, n_cs = 0, n_kept = 0;
    for (size_t i = 0; list && i < total; i++)
        if (all[i].stage == GFX_STAGE_CS) list[n++] = all[i], n_cs++;
    // Takes the other stages in list order, up to keep_n. The default of 0 leaves just the compute
    // entries.
    for (size_t i = 0; list && i < total && (int)n_kept < LB.keep_n; i++)
        if (all[i].stage != GFX_STAGE_CS && all[i].prio == 0) list[n++] = all[i], n_kept++;
    free(all);
    // The switch doubles as a cap: 1 turns the prebuild on without a limit, and 500 stops after
    // 500 entries. Compute entries come first, so a cap cuts the libraries before them.
    const int limit = cfg_int("QUIL_LIB_PREBUILD");
    if (limit >= 2 && n > (size_t)limit) n = (size_t)limit;
    if (!list || !n) {
        free(list);
        return;
    }
    LB.e = list;
    LB.n = n;
    LB.next.store(0);
    LB.stop.store(0);
    lb_state(pr, fs);
    LB.idle = 1;
    int threads = setting_count("QUIL_LIB_PREBUILD_THREADS", plat_cpu_count() / 4);
    threads = clamp_int(threads, 1, 16);
    if ((size_t)threads > n) threads = (int)n;
    LB.t0 = now_ms();
    // Set to the planned number before any thread runs, so a worker that finishes early does not
    // take itself for the last one. Threads that could not be created are subtracted after the
    // loop.
    LB.running.store(threads);
    int started = 0;
    for (int i = 0; i < threads; i++)
        if ((LB.th[started] = plat_thread_new(lb_worker, nullptr, "lib prebuild"))) started++;
    LB.running.fetch_sub(threads - started);
    LB.threads = started;
    rt_log("vk_pipeline: stage library prebuild: %zu compute pipelines and %zu recorded variants' libraries "
           "(QUIL_LIB_PREBUILD_KEEP %d) on %d idle-priority threads; library state clamp %u, polygon mode %u, depth "
           "-w..w %u, samples %u",
           n_cs < n ? n_cs : n, n > n_cs ? n - n_cs : 0, LB.keep_n, started, LB.clamp, LB.poly, LB.minus_w, LB.samples);
}

// Waits for every worker to finish its current entry. Setting threads to 0 lets a second call join
// nothing.
void lb_stop() {
    LB.stop.store(1);
    for (int i = 0; i < LB.threads; i++) plat_thread_join(LB.th[i]);
    LB.threads = 0;
}

// Returns -1 when the data is not such a list, 0 when it has no whole record or memory ran out,
// and otherwise the count. In that last case *out is a malloc'ed array the caller frees.
long prepared_parse(const uint8_t* d, size_t n, GfxWarmEnt** out) {
    *out = nullptr;
    uint32_t hv[2];
    if (n < 16 || memcmp(d, kPrpMagic, 8) != 0) return -1;
    // The header is 8 bytes of magic, then a version and a record size of 4 bytes each. memcpy
    // avoids an unaligned read.
    memcpy(hv, d + 8, 8);
    if (hv[0] != 1 || hv[1] != kPrpSize) return -1;
    // The division drops an incomplete record at the end: 98 bytes leave 82 after the header,
    // which is 2 records of 36.
    const size_t count = (n - 16) / kPrpSize;
    if (!count) return 0;
    GfxWarmEnt* v = (GfxWarmEnt*)malloc(count * sizeof(GfxWarmEnt));
    if (!v) return 0;
    for (size_t i = 0; i < count; i++) {
        const uint8_t* r = d + 16 + i * kPrpSize;
        v[i].stage = r[0];
        v[i].prio = r[1];
        memcpy(v[i].iid, r + 4, 32);
    }
    *out = v;
    return (long)count;
}

void lb_warm_prepared(const char* dir) {
    char path[kPathCap + 32];
    snprintf(path, sizeof path, "%s/shader-prepared.bin", dir);
    size_t size = 0;
    uint8_t* data = (uint8_t*)plat_file_read(path, &size);
    // A file that cannot be read or holds less than one record ends the run without a message.
    if (!data || size < 16 + kPrpSize) {
        free(data);
        return;
    }
    GfxWarmEnt* e = nullptr;
    const long n = prepared_parse(data, size, &e);
    free(data);
    if (n < 0) rt_log("vk_pipeline: %s is not a prepared-shader list; nothing warmed", path);
    if (n <= 0) return;
    LB.e = e;
    LB.n = (size_t)n;
    LB.next.store(0);
    LB.done = 0;
    // Turns prio() off, since the caller is waiting for this work.
    LB.idle = 0;
    LB.t0 = now_ms();
    // No recorded pipelines are consulted, so the empty histograms select the fallback state of
    // lb_state.
    const uint32_t pr[16] = {}, fs[4] = {};
    lb_state(pr, fs);
    const int cpus = plat_cpu_count();
    const int want = cpus < 64 ? cpus : 64;
    PlatThread* th[64];
    int started = 0;
    for (int i = 0; i < want; i++)
        if ((th[started] = plat_thread_new(lb_warm_worker, nullptr, "lib warm"))) started++;
    // With no thread available the work is done on the calling thread.
    if (!started) lb_warm_worker(nullptr);
    for (int i = 0; i < started; i++) plat_thread_join(th[i]);
    lb_report("preparation done");
    printf("prepare-shaders: %zu variants built into the driver cache on %d threads in %.0f ms\n", LB.n, started,
           now_ms() - LB.t0);
    fflush(stdout);
    // The workers have been joined, so nothing reads the list any more. Count and position go back
    // to zero for the next user of LB.
    free(LB.e);
    LB.e = nullptr;
    LB.n = 0;
    LB.next.store(0);
    LB.done = 0;
}

void warm_test_reset() {
    // The workers read LB.e, so they must be joined before the list is freed.
    lb_stop();
    free(LB.e);
    LB.e = nullptr;
    LB.n = 0;
    LB.next.store(0);
    LB.stop.store(0);
    LB.running.store(0);
    plat_mutex_lock(&LB.stat);
    for (int i = 0; i < 3; i++) LB.ms[i] = LB.warm_ms[i] = 0, LB.built[i] = LB.have[i] = LB.fail[i] = LB.warmed[i] = 0;
    LB.noshader = LB.done = LB.cs_draw = 0;
    plat_mutex_unlock(&LB.stat);
}

}  // namespace vk_pipeline_impl

using namespace vk_pipeline_impl;

// Runs in a fixed order: take the key records, load their shaders, queue the missing pipelines,
// build them and wait, then start the library prebuild with the state seen most often in the
// records.
void vk_pipeline_prewarm() {
    if (!A.on) return;
    if (const RtConfig* c = rt_config(); c && c->gpu && strcmp(c->gpu, "null") == 0) return;
    const uint32_t empty_pr[16] = {}, empty_fs[4] = {};
    if (!cfg_bool("QUIL_PIPE_PREBUILD")) {
        // Even with the pipeline prebuild off the library prebuild can run, with empty histograms
        // for lack of records.
        if (ensure_init()) lb_start(empty_pr, empty_fs);
        return;
    }
    const double t0 = now_ms();
    plat_mutex_lock(&P.lock);
    K.warm = 1;
    plat_mutex_unlock(&P.lock);
    const int ready = ensure_init();
    plat_mutex_lock(&P.lock);
    // Moves the records out of K under the lock. From here on this function owns them and frees
    // them at the end.
    KeyRec* recs = K.file;
    const size_t n = K.file_n;
    K.file = nullptr;
    K.file_n = 0;
    plat_mutex_unlock(&P.lock);
    if (!n) {
        rt_log("vk_pipeline: prewarm: no pipeline keys (%s)", K.path[0] ? K.path : "<none>");
        if (ready) lb_start(empty_pr, empty_fs);
        return;
    }
    // Each record names at most two shaders, so 2 * n ids is the upper bound. If either allocation
    // fails, m stays 0, no id is found, and all records count as dropped.
    uint8_t(*ids)[32] = (uint8_t(*)[32])malloc(2 * n * 32);
    const GfxShader** shaders = (const GfxShader**)calloc(2 * n, sizeof(GfxShader*));
    size_t m = 0;
    if (ids && shaders) {
        for (size_t i = 0; i < n; i++) {
            memcpy(ids[m++], recs[i].vs, 32);
            if (recs[i].has_fs) memcpy(ids[m++], recs[i].fs, 32);
        }
        // Sorting puts equal ids side by side, so the loop below can drop repeats in place: A A B
        // C C becomes A B C. Found::get relies on the order for its binary search.
        qsort(ids, m, 32, iid_cmp);
        size_t u = 0;
        for (size_t i = 0; i < m; i++)
            if (!u || memcmp(ids[u - 1], ids[i], 32)) memcpy(ids[u++], ids[i], 32);
        m = u;
    }
    const int cpus = plat_cpu_count();
    if (m) gfx_shader_prewarm((const uint8_t(*)[32])ids, m, shaders, cpus, prewarm_processes(cpus));
    const double shader_ms = now_ms() - t0;
    const Found found{(const uint8_t(*)[32])ids, shaders, m};

    // Goes over every recorded pair before the first key is queued, so the outputs of a vertex
    // shader already cover all its recorded fragment shaders. The io result itself is not used.
    if (P.indep) {
        uint64_t pairs = 0, reads = 0;
        for (size_t i = 0; i < n; i++) {
            const GfxShader* vs = found.get(recs[i].vs);
            const GfxShader* fs = recs[i].has_fs ? found.get(recs[i].fs) : nullptr;
            if (!vs || !fs) continue;
            GfxShaderIo io[32];
            vs_outs(vs, fs, io);
            pairs++;
            reads += (uint64_t)__builtin_popcount(gfx_shader_inputs(fs, nullptr));
        }
        uint32_t nv = 0;
        uint64_t locs = 0;
        vs_union_stats(&nv, &locs);
        rt_log("vk_pipeline: vertex output unions: %u vertex shaders, %.2f locations each; %llu pairs read %.2f each", nv,
               nv ? (double)locs / nv : 0.0, (unsigned long long)pairs, pairs ? (double)reads / (double)pairs : 0.0);
    }

    uint32_t pr_hist[16] = {}, fs_hist[4] = {};
    uint32_t already = 0, dropped = 0, queued = 0;
    plat_mutex_lock(&P.lock);
    K.loading = 1;
    K.t0 = now_ms();
    for (size_t i = 0; i < n && ready; i++) {
        // A copy of the recorded state, whose shader pointers are filled in from the ids for this
        // run.
        VkPipeState s = recs[i].s;
        s.vs = found.get(recs[i].vs);
        s.fs = recs[i].has_fs ? found.get(recs[i].fs) : nullptr;
        if (!s.vs || (recs[i].has_fs && !s.fs)) {
            dropped++;
            continue;
        }
        GKey k;
        gkey_fill(&s, &k);
        // Same packing as lb_state unpacks: clamp 1, polygon mode 1 and minus_w 1 give 1 + 2 + 8 =
        // 11. Records whose pipeline already exists are counted as well.
        pr_hist[(k.clamp + 2 * k.poly_mode + 8 * k.minus_w) & 15]++;
        fs_hist[k.samples >= 8 ? 3 : k.samples >= 4 ? 2 : k.samples >= 2 ? 1 : 0]++;
        const uint64_t h = key_hash(&k, sizeof k);
        if (pipe_find(h, &k, sizeof k)) {
            already++;
            continue;
        }
        int q = 0;
        // q tells whether the call queued a job; the builders below work off that queue.
        pipe_miss(&s, &k, h, 2, &q);
        queued += (uint32_t)q;
    }
    // Without a device the loop above did not run, so all records are reported as dropped.
    if (!ready) dropped = (uint32_t)n;
    K.loading = 0;
    plat_mutex_unlock(&P.lock);

    const double p0 = now_ms();
    int started = 0;
    if (cpus > 0 && queued) {
        const int want = cpus < 64 ? cpus : 64;
        PlatThread* th[64];
        for (int i = 0; i < want; i++)
            if ((th[started] = plat_thread_new(warm_builder, nullptr, "pipe prewarm"))) started++;
        for (int i = 0; i < started; i++)
            while (!plat_thread_join_ns(th[i], 2000000000ull)) {
                plat_mutex_lock_shared(&P.lock);
                const uint32_t done = K.built + K.failed;
                plat_mutex_unlock_shared(&P.lock);
                rt_log("vk_pipeline: prewarm: %u of %u pipelines, %.0f ms", done, queued, now_ms() - t0);
            }
    }
    // Builds on this thread when no other could be started. With an empty queue it returns at
    // once.
    if (!started) warm_builder(nullptr);
    plat_mutex_lock(&P.lock);
    while (K.left) plat_cond_wait(&done_cv, &P.lock);
    rt_log("vk_pipeline: prewarm: %zu records in %s: %u pipelines built, %u failed, %u already built, %u dropped (shader "
           "neither cached nor stored); shaders %.0f ms, pipelines %.0f ms on %d threads, total %.0f ms",
           n, K.path, K.built, K.failed, already, dropped, shader_ms, now_ms() - p0, started, now_ms() - t0);
    plat_mutex_unlock(&P.lock);
    free(recs);
    free(ids);
    free(shaders);
    // Comes last, so the background workers do not compete with the prewarm for processors.
    if (ready) lb_start(pr_hist, fs_hist);
}

namespace {

// The folder of the cache path, 0 when it has no separator.
int cache_folder(char* out, size_t cap) {
    const char* sep = strrchr(P.cache_path, '/');
    // Takes whichever separator comes later, as a Windows path can mix both: a/b\c.bin gives a/b.
    if (const char* bs = strrchr(P.cache_path, '\\'); bs && (!sep || bs > sep)) sep = bs;
    // The length must be below cap to leave room for the terminating zero.
    if (!sep || (size_t)(sep - P.cache_path) >= cap) return 0;
    snprintf(out, cap, "%.*s", (int)(sep - P.cache_path), P.cache_path);
    return 1;
}

}  // namespace

// Returns 0 on success, 1 when there is no device or cache folder, and otherwise the code of the
// seeding step. The seeding has to succeed before anything is warmed.
int vk_pipeline_prepare_shaders() {
    if (!ensure_init()) {
        fprintf(stderr, "prepare-shaders: no Vulkan device\n");
        return 1;
    }
    char dir[kPathCap];
    if (!cache_folder(dir, sizeof dir)) return 1;
    const int cpus = plat_cpu_count();
    const int r = gfx_shader_prepare_seed(dir, cpus, prewarm_processes(cpus));
    if (r) return r;
    lb_warm_prepared(dir);
    return 0;
}

int vk_pipeline_warm_shaders() {
    if (!ensure_init()) {
        fprintf(stderr, "warm-shaders: no Vulkan device\n");
        return 1;
    }
    char dir[kPathCap], path[kPathCap + 32];
    if (!cache_folder(dir, sizeof dir)) return 1;
    snprintf(path, sizeof path, "%s/shader-prepared.bin", dir);
    // Checked here because lb_warm_prepared ignores an unreadable file, and the command would then
    // report success without having done anything.
    if (!plat_file_exists(path)) {
        fprintf(stderr, "warm-shaders: no %s (quil --prepare-shaders writes it)\n", path);
        return 1;
    }
    lb_warm_prepared(dir);
    return 0;
}
