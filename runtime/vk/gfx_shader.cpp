// Shader lookups: a request is named (code hash, use mask, key), served from the table or the
// cache folder, or translated on the calling thread or by the background "xlate" workers. One
// translation per shader at a time; a first, provisionally keyed translation is moved to its
// proper key once the shader's use mask is known.
#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "runtime/core/rt.h"
#include "runtime/core/sha256.h"
#include "runtime/kernel/kernel.h"
#include "runtime/nvn/gfx.h"
#include "runtime/vk/gfx_shader_internal.h"

namespace gfx_shader_impl {

// Resolves a shader request to a translated GfxShader through the memory table, the cache folder
// and finally a translation. req_init hashes the code and decides whether the key is final or
// provisional; translate then lets one thread at a time work on an id, and translate_one files the
// result under its final key. gfx_shader_get does this on the calling thread, while
// gfx_shader_get_async queues a job with a wait entry for the workers and gfx_shader_await sleeps
// until that entry goes away or fails. F.lock guards the translations in flight, X.lock the queue
// and the wait entries.
std::atomic<uint64_t> n_failures{0}, n_xlated{0}, n_async{0};

namespace {

constexpr int kFlights = 64;

// Translations in flight: the key of a final request, the code hash of a provisional one.
struct Flights {
    // Guards id and n. The first n ids are live, in no particular order.
    PlatMutex lock;
    PlatCond done;
    uint8_t id[kFlights][32];
    int n;
} F;

// Owns control and code, which free_job releases; r.c1 points into code and must not be freed on
// its own.
struct XJob {
    XJob* next;
    int stage;
    Req r;
    uint8_t* control;   // own copies
    uint8_t* code;
    GfxShaderAnswers a;
};

// Exists from the moment a job is queued until its translation succeeds. After a failure it stays
// with failed set, which keeps the same key from being queued again until test_reset.
struct XWait {
    XWait* next;
    uint8_t key[32];
    int failed;
};

// One lock guards all of this. tail is null exactly when head is, and waits chains its entries by
// the first byte of the key.
struct Async {
    PlatMutex lock;
    PlatCond work, done;
    XJob *head, *tail;
    XWait* waits[256];
    int started;   // 0 not yet, 1 running, -1 none could start
} X;

uint32_t ctl_u32(const uint8_t* control, uint32_t at) {
    uint32_t v;
    memcpy(&v, control + at, 4);
    return v;
}

int flight_has(const uint8_t id[32]) {
    for (int i = 0; i < F.n; i++)
        if (memcmp(F.id[i], id, 32) == 0) return 1;
    return 0;
}

// Waits while the id is in flight or all 64 slots are taken. A thread that waited for its own id
// goes on to translate_one, whose first lookup can then find what the earlier thread produced.
void flight_enter(const uint8_t id[32]) {
    plat_mutex_lock(&F.lock);
    while (F.n == kFlights || flight_has(id)) plat_cond_wait(&F.done, &F.lock);
    memcpy(F.id[F.n++], id, 32);
    plat_mutex_unlock(&F.lock);
}

void flight_leave(const uint8_t id[32]) {
    plat_mutex_lock(&F.lock);
    for (int i = 0; i < F.n; i++) {
        if (memcmp(F.id[i], id, 32) != 0) continue;
        memcpy(F.id[i], F.id[--F.n], 32);
        break;
    }
    plat_mutex_unlock(&F.lock);
    // Broadcast, because waiters want different things: a free slot, or the end of one particular
    // id. Waking a single thread could pick one that cannot proceed.
    plat_cond_broadcast(&F.done);
}

// The shader by key from the table or, with an identity, from the cache folder; counted as a hit.
GfxShader* lookup(const uint8_t key[32], const uint8_t* iid) {
    GfxShader* s = mem_find(key);
    if (!s && iid && (s = disk_load(key, iid))) s = mem_insert(s);
    if (s) n_hits.fetch_add(1, std::memory_order_relaxed);
    return s;
}

// Saves a translation's inputs in one file; it does nothing if that file exists, and running out
// of memory only skips the save.
void in_store(const uint8_t iid[32], int stage, const GfxShaderAnswers* a, const uint8_t* control, const uint8_t* code,
              uint32_t length, const uint8_t* c1, uint32_t c1_len) {
    char path[kPathCap + 80];
    if (!in_path(iid, path) || plat_file_exists(path)) return;
    char dir[kPathCap + 8];
    snprintf(dir, sizeof dir, "%s/in", cache_dir);
    plat_file_mkdir_p(dir);
    // A 24-byte header, the answers from 24, the control section from 176, the code from 2352 and
    // c1 behind it. With length 1000 and c1_len 200 the file has 3552 bytes and c1 starts at 3352.
    const size_t n = 2352 + (size_t)length + c1_len;
    uint8_t* b = (uint8_t*)calloc(1, n);
    if (!b) return;
    const uint32_t head[6] = {0x49535850u /* "PXSI" */, 1, (uint32_t)stage, length, c1_len, 152};
    memcpy(b, head, sizeof head);
    if (a) memcpy(b + 24, a, sizeof *a);
    // These are bytes 142, 143, 150 and 151 of the answers. Padding has no defined value, so
    // clearing it gives equal inputs equal files.
    b[166] = b[167] = b[174] = b[175] = 0;   // padding inside the answers
    memcpy(b + 176, control, GFX_SHADER_CONTROL_SIZE);
    memcpy(b + 2352, code, length);
    memcpy(b + 2352 + length, c1, c1_len);
    plat_file_write_atomic(path, b, n);
    free(b);
}

GfxShader* translate_one(const Req* r, int stage, const uint8_t* control, const uint8_t* code,
                         const GfxShaderAnswers* answers) {
    uint8_t k2[32], i2[32];
    UseMask m;
    // Looks again now that the id is held, since another thread may have finished the shader
    // during the wait. A provisional request may also find its use mask known by now, and then
    // checks under the proper key.
    if (r->final) {
        if (GfxShader* s = lookup(r->key, r->iid)) return s;
    } else if (use_find(r->code_hash, &m)) {
        build_key(r->code_hash, answers, &m, k2, i2);
        if (GfxShader* s = lookup(k2, i2)) return s;
    }

    // Another process translating the same code at the same time must not move our provisional
    // files away.
    Req own = *r;
    request_file_key(r, own.key);
    GfxShader* s = svc_request(&own, stage, control, code, answers, r->final ? r->iid : nullptr);
    if (!s) return nullptr;

    if (!r->final) {
        // The use mask is only known from the finished translation, so the final key and identity
        // are built here.
        m = use_of(s);
        build_key(r->code_hash, answers, &m, k2, i2);
        char from_spv[kPathCap + 80], from_res[kPathCap + 80], to_spv[kPathCap + 80], to_res[kPathCap + 80];
        cache_file(own.key, ".spv", from_spv);
        cache_file(own.key, ".res.json", from_res);
        cache_file(k2, ".spv", to_spv);
        cache_file(k2, ".res.json", to_res);
        // The mask is stored only once both files have their final names. On failure the leftovers
        // are deleted and the mask goes through use_put alone; the shader in memory is still
        // returned.
        if (plat_file_replace(from_spv, to_spv) && plat_file_replace(from_res, to_res)) {
            use_store(r->code_hash, &m);
        } else {
            plat_file_delete(from_spv);
            plat_file_delete(from_res);
            char k[65];
            key_hex(own.key, k);
            rt_log("gfx_shader: cannot rename %s", k);
            plat_mutex_lock(&cache_lock);
            use_put(r->code_hash, 1, &m);
            plat_mutex_unlock(&cache_lock);
        }
        // Must come before in_store and mem_insert, which file the shader under these values.
        // Later requests know the mask and ask for k2, not the provisional key.
        memcpy(s->key, k2, 32);
        memcpy(s->iid, i2, 32);
    }
    in_store(s->iid, stage, answers, control, code, r->length, r->c1, r->c1_len);
    n_xlated.fetch_add(1, std::memory_order_relaxed);
    return mem_insert(s);
}

GfxShader* translate(const Req* r, int stage, const uint8_t* control, const uint8_t* code,
                     const GfxShaderAnswers* answers) {
    // The bracket spans the wait in flight_enter as well as the translation, since both can block
    // for long.
    int away = kern_core_away();
    // Provisional requests for the same code but different answers share the code hash, so they
    // run one after another and the second can use the mask the first one learned.
    const uint8_t* id = r->final ? r->key : r->code_hash;
    flight_enter(id);
    GfxShader* s = translate_one(r, stage, control, code, answers);
    flight_leave(id);
    kern_core_back(&away);
    return s;
}

// Returns the link to the matching entry or the null link ending the chain, so a caller can unlink
// or append through it. X.lock must be held, at least shared.
XWait** wait_slot(const uint8_t key[32]) {
    XWait** w = &X.waits[key[0]];
    while (*w && memcmp((*w)->key, key, 32) != 0) w = &(*w)->next;
    return w;
}

void free_job(XJob* j) {
    if (!j) return;
    free(j->control);
    free(j->code);
    free(j);
}

// Runs forever, taking jobs from the head. X.lock is released during the translation, so others
// can queue or poll meanwhile.
void xlate_worker(void*) {
    for (;;) {
        plat_mutex_lock(&X.lock);
        while (!X.head) plat_cond_wait(&X.work, &X.lock);
        XJob* j = X.head;
        X.head = j->next;
        if (!X.head) X.tail = nullptr;
        plat_mutex_unlock(&X.lock);

        GfxShader* s = translate(&j->r, j->stage, j->control, j->code, &j->a);

        plat_mutex_lock(&X.lock);
        // The entry is looked up again because the chains may have changed while unlocked, and
        // test_reset may have removed it. The job's key is still the one requested: translate
        // rekeys the shader, not the request.
        XWait** w = wait_slot(j->r.key);
        if (XWait* found = *w) {
            if (s) {
                *w = found->next;
                free(found);
                n_async.fetch_add(1, std::memory_order_relaxed);
            } else {
                found->failed = 1;
            }
        }
        plat_mutex_unlock(&X.lock);
        plat_cond_broadcast(&X.done);
        free_job(j);
    }
}

// Call with X.lock held. One started worker is enough for 1; with -1 no further start is tried,
// and async requests translate on the calling thread.
void start_workers_locked() {
    const int want = svc_runtime_limit();
    int n = 0;
    for (int i = 0; i < want; i++) n += plat_thread_spawn(xlate_worker, nullptr, "xlate", 0);
    X.started = n ? 1 : -1;
    if (n)
        rt_log("gfx_shader: graphics shaders are translated by %d background workers (QUIL_XLATE_PROCS)", n);
    else
        rt_log("gfx_shader: cannot start the translation workers; translating synchronously");
}

}  // namespace

// Final keys are used as they are. Provisional ones are hashed with the process id, so two
// processes use different file names for the same request.
void request_file_key(const Req* r, uint8_t out[32]) {
    if (r->final) {
        memcpy(out, r->key, 32);
        return;
    }
    uint8_t b[36];
    memcpy(b, r->key, 32);
    const uint32_t pid = plat_process_id();
    memcpy(b + 32, &pid, 4);
    rt_sha256(b, sizeof b, out);
}

void fail(const char* key_text, const char* reason) {
    n_failures.fetch_add(1, std::memory_order_relaxed);
    __atomic_add_fetch(&gfx_counters.shader_failures, 1, __ATOMIC_RELAXED);
    rt_log("gfx_shader: translation failed (%s): %s", key_text, reason);
}

int req_init(Req* r, int stage, const uint8_t* control, const uint8_t* code, uint64_t code_size, const uint8_t* c1,
             const GfxShaderAnswers* answers) {
    r->stage_name = stage == GFX_STAGE_VS ? "vs" : stage == GFX_STAGE_FS ? "ps" : stage == GFX_STAGE_CS ? "cs" : nullptr;
    if (!r->stage_name) {
        fail("-", "stage is not translated");
        return 0;
    }
    const uint32_t length = control ? ctl_u32(control, kCtlCodeLength) : 0;
    const uint32_t b = control ? ctl_u32(control, kCtlC1Offset) : 0;
    // A missing control section reads as zeros and is rejected here. b <= length keeps the
    // subtraction below from wrapping: length 4096 with b 4000 gives c1_len 96 and, without a
    // separate c1, c1 at code + 4000.
    if (!control || !code || code_size < length || b > length ||
        (stage == GFX_STAGE_CS ? length == 0 : length <= 48)) {
        fail("-", "bad control section");
        return 0;
    }
    r->length = length;
    r->c1_len = length - b;
    r->c1 = c1 ? c1 : code + b;
    build_code_hash(stage, control, length, code, r->c1_len, r->c1, r->code_hash);
    paths();
    UseMask m;
    // A request is final when the use mask for its code is already known; otherwise the key is
    // built without a mask and is provisional.
    r->final = use_find(r->code_hash, &m);
    build_key(r->code_hash, answers, r->final ? &m : nullptr, r->key, r->iid);
    return 1;
}

// Clears failed entries too, so those shaders can be queued again. Queued jobs and running workers
// are left alone: a worker that finds its entry gone just frees its job.
void test_reset() {
    table_test_reset();
    cache_test_reset();
    xlate_test_reset();
    rec_test_reset();
    plat_mutex_lock(&X.lock);
    for (XWait*& head : X.waits) {
        while (XWait* w = head) {
            head = w->next;
            free(w);
        }
    }
    plat_mutex_unlock(&X.lock);
    n_failures.store(0);
    n_xlated.store(0);
    n_async.store(0);
}

}  // namespace gfx_shader_impl

using namespace gfx_shader_impl;

// Blocks until the shader is there, or returns null on failure. It does not look at the wait
// entries, so an earlier background failure does not stop a new attempt here; if a worker holds
// the same id, translate waits for it.
const GfxShader* gfx_shader_get(int stage, const uint8_t* control, const uint8_t* code, uint64_t code_size,
                                const uint8_t* c1, const GfxShaderAnswers* answers) {
    Req r;
    if (!req_init(&r, stage, control, code, code_size, c1, answers)) return nullptr;
    GfxShader* s = mem_find(r.key);
    if (s) {
        n_hits.fetch_add(1, std::memory_order_relaxed);
    } else {
        if (!cache_dir[0]) {
            fail("-", "no cache directory");
            return nullptr;
        }
        if (r.final && (s = disk_load(r.key, r.iid))) {
            n_hits.fetch_add(1, std::memory_order_relaxed);
            s = mem_insert(s);
        } else if (!(s = translate(&r, stage, control, code, answers))) {
            return nullptr;
        }
    }
    ans_note(&r, stage, control, code, answers, s);
    return s;
}

// Never waits for a queued job. Null with *pending 1 means ask again later; null with *pending 0
// means the request failed. Without workers, or when memory for the job runs out, it translates
// before returning.
const GfxShader* gfx_shader_get_async(int stage, const uint8_t* control, const uint8_t* code, uint64_t code_size,
                                      const GfxShaderAnswers* answers, int* pending) {
    *pending = 0;
    Req r;
    if (!req_init(&r, stage, control, code, code_size, nullptr, answers)) return nullptr;
    if (GfxShader* s = mem_find(r.key)) {
        n_hits.fetch_add(1, std::memory_order_relaxed);
        ans_note(&r, stage, control, code, answers, s);
        return s;
    }
    // Repeated polls for a queued shader end here under the shared lock. A failed entry reports
    // not pending.
    plat_mutex_lock_shared(&X.lock);
    if (XWait* w = *wait_slot(r.key)) {
        *pending = !w->failed;
        plat_mutex_unlock_shared(&X.lock);
        return nullptr;
    }
    plat_mutex_unlock_shared(&X.lock);
    if (!cache_dir[0]) {
        fail("-", "no cache directory");
        return nullptr;
    }
    if (r.final) {
        if (GfxShader* s = disk_load(r.key, r.iid)) {
            n_hits.fetch_add(1, std::memory_order_relaxed);
            s = mem_insert(s);
            ans_note(&r, stage, control, code, answers, s);
            return s;
        }
    }

    // Allocated before taking the exclusive lock to keep it short; whatever is not handed to the
    // queue is freed below.
    XJob* j = (XJob*)calloc(1, sizeof(XJob));
    XWait* nw = (XWait*)calloc(1, sizeof(XWait));
    uint8_t* control_copy = (uint8_t*)malloc(GFX_SHADER_CONTROL_SIZE);
    uint8_t* code_copy = (uint8_t*)malloc(r.length);
    const int have_all = j && nw && control_copy && code_copy;

    plat_mutex_lock(&X.lock);
    if (X.started == 0) start_workers_locked();
    // Checked again, as another thread may have queued the same key since the shared lock was
    // released.
    XWait** slot = wait_slot(r.key);
    XWait* w = *slot;
    if (have_all && !w && X.started == 1) {
        memcpy(control_copy, control, GFX_SHADER_CONTROL_SIZE);
        memcpy(code_copy, code, r.length);
        j->stage = stage;
        j->r = r;
        j->control = control_copy;
        j->code = code_copy;
        // Has to follow the copy of r, whose c1 still points into the caller's code. With length
        // 4096 and c1_len 96 it becomes code_copy + 4000, so the job does not depend on caller
        // memory.
        j->r.c1 = code_copy + r.length - r.c1_len;
        j->a = *answers;
        memcpy(nw->key, r.key, 32);
        *slot = nw;
        if (X.tail)
            X.tail->next = j;
        else
            X.head = j;
        X.tail = j;
        plat_mutex_unlock(&X.lock);
        plat_cond_signal(&X.work);
        *pending = 1;
        return nullptr;
    }
    // Read under the lock, because a worker may free the entry once it is released; after that
    // only w's being null or not is used.
    const int waiting = w && !w->failed;
    plat_mutex_unlock(&X.lock);
    free(j);
    free(nw);
    free(control_copy);
    free(code_copy);
    if (w) {
        *pending = waiting;
        return nullptr;
    }
    GfxShader* s = translate(&r, stage, control, code, answers);
    if (s) ans_note(&r, stage, control, code, answers, s);
    return s;
}

// Queues the shader if need be and sleeps until its job ends. Null means the translation failed,
// or the repeated request came back pending.
const GfxShader* gfx_shader_await(int stage, const uint8_t* control, const uint8_t* code, uint64_t code_size,
                                  const GfxShaderAnswers* answers) {
    int pending = 0;
    const GfxShader* s = gfx_shader_get_async(stage, control, code, code_size, answers, &pending);
    if (!pending) return s;
    Req r;
    if (!req_init(&r, stage, control, code, code_size, nullptr, answers)) return nullptr;
    const uint64_t t0 = perf_begin();
    plat_mutex_lock(&X.lock);
    // The awaited job goes to the front of the queue.
    for (XJob *prev = nullptr, *j = X.head; j; prev = j, j = j->next) {
        if (memcmp(j->r.key, r.key, 32) != 0) continue;
        if (prev) {
            prev->next = j->next;
            if (X.tail == j) X.tail = prev;
            j->next = X.head;
            X.head = j;
        }
        break;
    }
    for (;;) {
        // Looked up afresh after each wakeup, since the entry may have been freed during the sleep
        // and done is signalled for other shaders as well.
        XWait* w = *wait_slot(r.key);
        if (!w) {
            plat_mutex_unlock(&X.lock);
            perf_end(PERF_XLATE, t0);
            // No entry means success. Asking again rebuilds the request, which now knows the use
            // mask and so finds the shader under its final key.
            s = gfx_shader_get_async(stage, control, code, code_size, answers, &pending);
            return pending ? nullptr : s;
        }
        if (w->failed) {
            plat_mutex_unlock(&X.lock);
            perf_end(PERF_XLATE, t0);
            return nullptr;
        }
        plat_cond_wait(&X.done, &X.lock);
    }
}

uint64_t gfx_shader_async_done() { return n_async.load(std::memory_order_relaxed); }

void gfx_shader_counts(uint64_t* keys, uint64_t* translated) {
    *keys = n_keys.load(std::memory_order_relaxed);
    *translated = n_xlated.load(std::memory_order_relaxed);
}

uint64_t gfx_shader_failures() { return n_failures.load(std::memory_order_relaxed); }

// The returned pointer refers to the shader's own words, not a copy; words may be null.
const uint32_t* gfx_shader_spirv(const GfxShader* s, uint64_t* words) {
    if (words) *words = s->words;
    return s->spirv;
}

int gfx_shader_stage(const GfxShader* s) { return s->stage; }

// An unknown kind yields 0 and leaves *res untouched.
int gfx_shader_resources(const GfxShader* s, int kind, const GfxShaderRes** res) {
    if (kind < 0 || kind > 3) return 0;
    if (res) *res = s->res[kind];
    return s->nres[kind];
}

uint32_t gfx_shader_slot_mask(const GfxShader* s) {
    return json_slot_mask(s->reflection, "tex_queried") | json_slot_mask(s->reflection, "img_queried");
}

// Copies the whole array whatever the mask says, so io needs all 32 entries; pass null to get just
// the mask.
uint32_t gfx_shader_inputs(const GfxShader* s, GfxShaderIo io[32]) {
    if (io) memcpy(io, s->in, sizeof s->in);
    return s->in_mask;
}

uint32_t gfx_shader_outputs(const GfxShader* s, GfxShaderIo io[32]) {
    if (io) memcpy(io, s->out, sizeof s->out);
    return s->out_mask;
}

void gfx_shader_local_size(const GfxShader* s, uint32_t local[3]) { memcpy(local, s->local, sizeof s->local); }
