// Shader variants ahead of play: the answers and programs met in play are recorded to two list
// files beside the pipeline key file; preparation translates recorded or seeded pairs with many
// workers; the warm list names variants for the stage-library prebuild; the boot prewarm loads or
// translates the shaders the pipeline keys name and every other stored input.
#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "runtime/core/rt.h"
#include "runtime/vk/gfx_shader_internal.h"

namespace gfx_shader_impl {

namespace {

// An answer record is 4 bytes of stage, the 32-byte code hash at 4, the 32-byte iid at 36 and the
// packed answers from 68 to 216. A program record is a fixed 2220-byte head (stage, length, c1
// length, hash at 12, control section at 44), then the code, then the c1 block.
constexpr uint32_t kAnsSize = 216, kPrpSize = 36, kPrgHead = 2220;
constexpr uint32_t kMaxCode = 0x4000000;
// Seven characters plus the terminating NUL make the 8 magic bytes that are written and compared.
constexpr char kAnsMagic[] = "QVZSANS", kPrgMagic[] = "QVZSPRG", kPrpMagic[] = "QVZSPRP";

// Open-addressing hash set of 64-bit keys. A zero slot means empty, and cap is zero or a power of
// two, so that masking with cap - 1 wraps the probe.
struct Set64 {
    uint64_t* v;
    uint32_t cap, n;
};

struct Bytes {
    uint8_t* p;
    size_t n, cap;
};

// lock guards the sets, the two pending buffers and pairs_new. The sets hold what is already
// recorded, on disk or pending; the buffers hold only what the next flush will append.
struct Recording {
    PlatMutex lock;
    std::atomic<int> on;
    char ans_path[kPathCap + 32];
    char prg_path[kPathCap + 32];
    Set64 pairs, progs;
    Bytes ans, prg;
    uint64_t pairs_new;
} RC;

// Held across file appends and taken before RC.lock, so ans_note, which needs only RC.lock, does
// not wait for the disk.
PlatMutex rec_io;
std::atomic<uint64_t> last_flush_ms{0};

// The first 8 bytes of a 32-byte hash serve as its set key, so two hashes that share them count as
// one.
uint64_t hash8(const uint8_t* p) {
    uint64_t v;
    memcpy(&v, p, 8);
    return v;
}

uint32_t u32_at(const uint8_t* p) {
    uint32_t v;
    memcpy(&v, p, 4);
    return v;
}

// Returns 1 only when x was newly added; 0 means it was already there or the table could not grow.
// Zero is stored as 1 because zero marks an empty slot.
int set_add(Set64* s, uint64_t x) {
    if (x == 0) x = 1;
    // Growing here keeps the table at most half full, so a probe always meets an empty slot and
    // ends. With cap 4096, the add that finds n at 2048 needs 4098 and doubles the table to 8192.
    if (s->cap < 2 * s->n + 2) {
        uint32_t cap = s->cap ? s->cap * 2 : 4096;
        uint64_t* v = (uint64_t*)calloc(cap, sizeof(uint64_t));
        if (!v) return 0;
        for (uint32_t i = 0; i < s->cap; i++) {
            if (!s->v[i]) continue;
            // Slots depend on the capacity, so each key is placed again under the new mask.
            uint32_t at = (uint32_t)(s->v[i] & (cap - 1));
            while (v[at]) at = (at + 1) & (cap - 1);
            v[at] = s->v[i];
        }
        free(s->v);
        s->v = v;
        s->cap = cap;
    }
    uint32_t at = (uint32_t)(x & (s->cap - 1));
    while (s->v[at]) {
        if (s->v[at] == x) return 0;
        at = (at + 1) & (s->cap - 1);
    }
    s->v[at] = x;
    s->n++;
    return 1;
}

void set_free(Set64* s) {
    free(s->v);
    *s = Set64{};
}

// Appends all n bytes or none: when realloc fails, the old block and its length stay valid and 0
// is returned.
int bytes_put(Bytes* b, const void* data, size_t n) {
    if (b->n + n > b->cap) {
        size_t cap = b->cap ? b->cap : 65536;
        while (cap < b->n + n) cap *= 2;
        uint8_t* p = (uint8_t*)realloc(b->p, cap);
        if (!p) return 0;
        b->p = p;
        b->cap = cap;
    }
    memcpy(b->p + b->n, data, n);
    b->n += n;
    return 1;
}

// The whole list file (header and body) in *buf with the body at *buf + 16; 0 when there is no
// usable file. A file of another format is deleted; one that cannot be read is left alone.
int rec_read(const char* path, const char* magic, uint32_t rec_size, uint8_t** buf, size_t* n) {
    *buf = nullptr;
    *n = 0;
    const int64_t size = plat_file_size(path);
    if (size <= 0) return 0;
    size_t got = 0;
    uint8_t* p = (uint8_t*)plat_file_read(path, &got);
    if (!p) {
        rt_log("gfx_shader: cannot read %s", path);
        return 0;
    }
    // The header is 16 bytes: magic, version 1 and the record size, which is 0 for the program
    // list because its records vary in length. On success the caller owns the buffer, and *n
    // counts the body only.
    if (got >= 16 && memcmp(p, magic, 8) == 0 && u32_at(p + 8) == 1 && u32_at(p + 12) == rec_size) {
        *buf = p;
        *n = got - 16;
        return 1;
    }
    free(p);
    rt_log("gfx_shader: %s has another format or version; it is rewritten", path);
    plat_file_delete(path);
    return 0;
}

// Appends at the current end of the file, so the file must already end on a whole record;
// gfx_shader_record_at cuts torn tails for that reason. An empty or new file gets its header
// first.
int rec_append(const char* path, const char* magic, uint32_t rec_size, const Bytes* b) {
    int err = 0;
    PlatFile* f = plat_fs_open(path, 1, &err);
    if (!f) f = plat_fs_create(path, &err);
    if (!f) return 0;
    PlatFileId id{};
    int ok = plat_file_id(f, &id);
    uint64_t at = id.size;
    if (ok && at == 0) {
        uint8_t head[16];
        memcpy(head, magic, 8);
        const uint32_t v[2] = {1, rec_size};
        memcpy(head + 8, v, 8);
        ok = plat_file_pwrite(f, head, 16, 0) == 16;
        at = 16;
    }
    for (size_t done = 0; ok && done < b->n;) {
        // The chunk length is 32-bit, so a large buffer goes out in pieces of at most 1 GiB; 2.5
        // GiB takes three writes.
        const uint32_t chunk = b->n - done > (1u << 30) ? 1u << 30 : (uint32_t)(b->n - done);
        ok = plat_file_pwrite(f, b->p + done, chunk, at) == chunk;
        done += chunk;
        at += chunk;
    }
    // The sync stands first in the expression so that it also runs after a failed write.
    ok = plat_file_fsync(f) && ok;
    plat_file_close(f);
    return ok;
}

// Drops a torn tail from a list file read at start; logs what happened.
void cut_torn(const char* path, size_t keep) {
    if (plat_file_truncate(path, keep)) rt_log("gfx_shader: %s had a torn tail; cut to %zu bytes", path, keep);
}

// Orders index entries, which are pointers to program records, by the code hash at offset 12.
// prep_worker's bsearch relies on this order.
int prg_cmp(const void* a, const void* b) {
    return memcmp(*(const uint8_t* const*)a + 12, *(const uint8_t* const*)b + 12, 32);
}

int iid_cmp(const void* a, const void* b) { return memcmp(a, b, 32); }

// A code hash against the program record an index entry points to.
int hash_prg_cmp(const void* hash, const void* entry) {
    return memcmp(hash, *(const uint8_t* const*)entry + 12, 32);
}

// The context pairs the pointer array with its fill count. There is no bounds check here;
// prepare_files sizes the array for the largest possible number of records.
void prg_index(const uint8_t* rec, void* ctx) {
    auto* v = (std::pair<const uint8_t**, size_t>*)ctx;
    v->first[v->second++] = rec;
}

// Shared by all prepare workers. The inputs are read-only while they run, results go to separate
// slots of ids, and the counters are atomic, so no lock is needed.
struct Prep {
    const uint8_t** prg;
    size_t nprg;
    const uint8_t* ans;
    size_t nans;
    uint8_t* ids;   // 32 bytes per answer record, or null
    std::atomic<int64_t> next{0}, done{0}, missing{0}, failed{0};
};

void prep_worker(void* arg) {
    Prep* p = (Prep*)arg;
    for (;;) {
        // Each fetch_add claims one record for one worker. The counter runs past nans at the end,
        // once per worker, which is how each of them learns to stop.
        const int64_t i = p->next.fetch_add(1);
        if (i >= (int64_t)p->nans) return;
        const uint8_t* rec = p->ans + (size_t)i * kAnsSize;
        const uint8_t** hit = (const uint8_t**)bsearch(rec + 4, p->prg, p->nprg, sizeof *p->prg, hash_prg_cmp);
        if (!hit) {
            p->missing++;
        } else {
            const uint8_t* prog = *hit;
            const uint32_t length = u32_at(prog + 4), c1_len = u32_at(prog + 8);
            const uint8_t* control = prog + 44;
            GfxShaderAnswers a;
            unpack_answers(rec + 68, &a);
            // The control section must describe the record's own code and c1 block.
            const GfxShader* s = nullptr;
            const uint32_t ctl_len = u32_at(control + kCtlCodeLength), ctl_c1 = u32_at(control + kCtlC1Offset);
            // With length 1000 and c1_len 200, the control section must say code length 1000 and
            // c1 offset 800. A record that disagrees is not translated and counts as failed.
            if (ctl_len == length && ctl_c1 <= length && length - ctl_c1 == c1_len)
                s = gfx_shader_get((int)u32_at(prog), control, prog + kPrgHead, length, prog + kPrgHead + length, &a);
            // Stores the iid of this translation, not the one recorded at offset 36. The slot of a
            // missing or failed record keeps the zeros from calloc, which gfx_shader_prepare_seed
            // skips.
            if (s && p->ids)
                memcpy(p->ids + (size_t)i * 32, s->iid, 32);
            else if (!s)
                p->failed++;
        }
        p->done++;
    }
}

// Translates every answer record that has its program; -1 when the files are unusable.
int64_t prepare_files(const char* ans_path, const char* prg_path, int threads, int procs, const char* what,
                      uint8_t** keep_ans, uint8_t** keep_ids) {
    // Returns the number of answer records, including those that failed or had no program. On
    // success a non-null keep_ans or keep_ids receives a malloc'd buffer that the caller frees; on
    // -1 neither is touched.
    paths();
    const uint64_t t0 = plat_now_ns(), x0 = n_xlated.load();
    uint8_t *abuf, *pbuf;
    size_t an, pn;
    if (!rec_read(ans_path, kAnsMagic, kAnsSize, &abuf, &an)) {
        rt_log("gfx_shader: prepare: no %s (%s)", what, ans_path);
        return -1;
    }
    if (!rec_read(prg_path, kPrgMagic, 0, &pbuf, &pn)) {
        free(abuf);
        rt_log("gfx_shader: prepare: no %s (%s)", what, ans_path);
        return -1;
    }
    if (an % kAnsSize) rt_log("gfx_shader: %s had a torn tail; its last %zu bytes are left out", ans_path, an % kAnsSize);
    Prep p;
    p.ans = abuf + 16;
    p.nans = an / kAnsSize;
    // A program record takes at least kPrgHead bytes, so this quotient bounds the count; the extra
    // entry keeps the size above zero for an empty body.
    p.prg = (const uint8_t**)malloc((pn / kPrgHead + 1) * sizeof(uint8_t*));
    p.ids = keep_ids ? (uint8_t*)calloc(p.nans + 1, 32) : nullptr;
    if (!p.prg || (keep_ids && !p.ids)) {
        free(p.prg);
        free(p.ids);
        free(abuf);
        free(pbuf);
        rt_log("gfx_shader: prepare: out of memory");
        return -1;
    }
    std::pair<const uint8_t**, size_t> idx{p.prg, 0};
    const size_t good = prg_walk(pbuf + 16, pn, prg_index, &idx);
    if (good < pn) rt_log("gfx_shader: %s had a torn tail; its last %zu bytes are left out", prg_path, pn - good);
    p.nprg = idx.second;
    qsort(p.prg, p.nprg, sizeof *p.prg, prg_cmp);

    // The upper bound matches the size of t below.
    threads = threads < 1 ? 1 : threads > 64 ? 64 : threads;
    svc_set_limit(procs);
    PlatThread* t[64];
    int started = 0;
    for (int i = 0; i < threads; i++)
        if ((t[started] = plat_thread_new(prep_worker, &p, "shader prepare"))) started++;
    // If no thread could be started, the calling thread does all the work itself.
    if (!started) prep_worker(&p);
    for (int i = 0; i < started; i++) {
        // The join times out every 5 seconds just to log progress, then waits again. All workers
        // must be joined before p, which lives on this stack, and the buffers go away.
        while (!plat_thread_join_ns(t[i], 5000000000ull))
            rt_log("gfx_shader: prepare: %lld of %zu pairs, %llu translated, %.0f ms", (long long)p.done.load(),
                   p.nans, (unsigned long long)(n_xlated.load() - x0), (double)(plat_now_ns() - t0) / 1e6);
    }
    // The limit given by procs holds only while preparing; play gets its own limit back.
    svc_set_limit(svc_runtime_limit());
    rt_log("gfx_shader: prepare: %zu %s of %zu programs: %llu translated, %lld failed, %lld without a program, the "
           "rest cached; %.0f ms",
           p.nans, what, p.nprg, (unsigned long long)(n_xlated.load() - x0), (long long)p.failed.load(),
           (long long)p.missing.load(), (double)(plat_now_ns() - t0) / 1e6);
    free(p.prg);
    free(pbuf);
    if (keep_ans)
        *keep_ans = abuf;
    else
        free(abuf);
    if (keep_ids)
        *keep_ids = p.ids;
    return (int64_t)p.nans;
}

// Work indices cover named first and then others: with 10 named and 5 others, index 12 is
// others[2]. Only named entries have a slot in out.
struct Warm {
    const uint8_t (*named)[32];
    size_t n_named;
    const GfxShader** out;
    uint8_t (*others)[32];
    size_t n_others;
    std::atomic<int64_t> next{0}, done{0};
    std::atomic<int32_t> missing{0}, other_cached{0};
};

struct InList {
    const uint8_t (*named)[32];   // sorted
    size_t n_named;
    size_t n, cap;
    uint8_t (*v)[32];
};

// Collects iids from file names made of 64 hex digits and ".in", 67 characters in all. Other names
// are passed over, as are iids in the named list, which warm_worker loads anyway.
int in_collect(const char* name, void* ctx) {
    InList* l = (InList*)ctx;
    uint8_t iid[32];
    char digits[65];
    if (strlen(name) != 67 || strcmp(name + 64, ".in") != 0) return 1;
    memcpy(digits, name, 64);
    digits[64] = 0;
    if (!hex32(digits, iid)) return 1;
    if (l->n_named && bsearch(iid, l->named, l->n_named, 32, iid_cmp)) return 1;
    if (l->n == l->cap) {
        size_t cap = l->cap ? l->cap * 2 : 1024;
        auto* v = (uint8_t(*)[32])realloc(l->v, cap * 32);
        if (!v) return 1;
        l->v = v;
        l->cap = cap;
    }
    memcpy(l->v[l->n++], iid, 32);
    return 1;
}

void warm_worker(void* arg) {
    Warm* w = (Warm*)arg;
    const int64_t total = (int64_t)(w->n_named + w->n_others);
    for (;;) {
        const int64_t i = w->next.fetch_add(1);
        if (i >= total) return;
        if (i < (int64_t)w->n_named) {
            // A named shader is loaded even when its translation is cached, because the caller
            // wants the object itself; out[i] stays null when it is not available.
            w->out[i] = gfx_shader_load_input(w->named[i], 1);
            if (!w->out[i]) w->missing++;
        } else {
            const uint8_t* iid = w->others[i - w->n_named];
            uint8_t key[32];
            char spv[kPathCap + 80];
            // For the other inputs it is enough that the translated file exists under the key
            // derived from the iid, so the load is made only when that file is absent.
            key_of_input(iid, key);
            if (cache_file(key, ".spv", spv) && plat_file_exists(spv))
                w->other_cached++;
            else
                gfx_shader_load_input(iid, 1);
        }
        w->done++;
    }
}

}  // namespace

// Visits each whole record in order and returns the number of bytes they cover; a smaller result
// than n marks a torn or malformed tail. visit may be null to measure only.
size_t prg_walk(const uint8_t* body, size_t n, void (*visit)(const uint8_t* rec, void* ctx), void* ctx) {
    size_t at = 0;
    while (n - at >= kPrgHead) {
        const uint32_t length = u32_at(body + at + 4), c1_len = u32_at(body + at + 8);
        // The lengths come from the file, so they are bounded before use, and the sum is made in
        // 64 bits so it cannot wrap. With length 1000 and c1_len 200 a record takes 3420 bytes; in
        // a 4000-byte body the walk then stops, as 580 bytes cannot hold a head.
        if (length > kMaxCode || c1_len > length || (uint64_t)kPrgHead + length + c1_len > n - at) break;
        if (visit) visit(body + at, ctx);
        at += kPrgHead + length + c1_len;
    }
    return at;
}

void ans_note(const Req* r, int stage, const uint8_t* control, const uint8_t* code, const GfxShaderAnswers* answers,
              const GfxShader* s) {
    // The acquire load pairs with the release store in gfx_shader_record_at, so a caller that sees
    // 1 also sees the paths and the loaded sets.
    if (!RC.on.load(std::memory_order_acquire)) return;
    plat_mutex_lock(&RC.lock);
    if (set_add(&RC.pairs, hash8(s->iid))) {
        // One program can be met with many different answers, so its code is stored once per code
        // hash while each new iid gets its own answer record.
        if (set_add(&RC.progs, hash8(r->code_hash))) {
            uint8_t head[44];
            const uint32_t v[3] = {(uint32_t)stage, r->length, r->c1_len};
            memcpy(head, v, 12);
            memcpy(head + 12, r->code_hash, 32);
            // Going back to this length drops a half-added record. Left in place, it would make
            // prg_walk misread everything after it.
            const size_t before = RC.prg.n;
            if (!bytes_put(&RC.prg, head, sizeof head) || !bytes_put(&RC.prg, control, GFX_SHADER_CONTROL_SIZE) ||
                !bytes_put(&RC.prg, code, r->length) || !bytes_put(&RC.prg, r->c1, r->c1_len))
                RC.prg.n = before;
        }
        uint8_t rec[kAnsSize] = {};
        const int32_t st = stage;
        memcpy(rec, &st, 4);
        memcpy(rec + 4, r->code_hash, 32);
        memcpy(rec + 36, s->iid, 32);
        pack_answers(answers, rec + 68);
        if (bytes_put(&RC.ans, rec, sizeof rec)) RC.pairs_new++;
    }
    plat_mutex_unlock(&RC.lock);
}

// Returns recording to its initial state, dropping pending records; the list files on disk are not
// touched. Clearing last_flush_ms keeps an earlier flush from delaying the next one.
void rec_test_reset() {
    plat_mutex_lock(&RC.lock);
    RC.on.store(0);
    set_free(&RC.pairs);
    set_free(&RC.progs);
    free(RC.ans.p);
    free(RC.prg.p);
    RC.ans = RC.prg = Bytes{};
    RC.pairs_new = 0;
    RC.ans_path[0] = RC.prg_path[0] = 0;
    plat_mutex_unlock(&RC.lock);
    last_flush_ms.store(0);
}

}  // namespace gfx_shader_impl

using namespace gfx_shader_impl;

void gfx_shader_record_at(const char* keys_path) {
    if (!keys_path || !*keys_path || RC.on.load()) return;
    plat_mutex_lock(&RC.lock);
    // Checked again under the lock, since another thread may have started recording after the
    // first check.
    if (RC.on.load()) {
        plat_mutex_unlock(&RC.lock);
        return;
    }
    const char* sep = strrchr(keys_path, '/');
    // Takes whichever separator comes last, so both path styles work. For "cache/keys.bin" pl is 6
    // and the list goes to "cache/shader-answers.bin"; without a separator it goes to the current
    // directory.
    if (const char* bs = strrchr(keys_path, '\\'); bs && (!sep || bs > sep)) sep = bs;
    const int pl = sep ? (int)(sep - keys_path + 1) : 0;
    snprintf(RC.ans_path, sizeof RC.ans_path, "%.*sshader-answers.bin", pl, keys_path);
    snprintf(RC.prg_path, sizeof RC.prg_path, "%.*sshader-programs.bin", pl, keys_path);

    uint8_t* buf;
    size_t n;
    if (rec_read(RC.ans_path, kAnsMagic, kAnsSize, &buf, &n)) {
        const size_t whole = n / kAnsSize;
        // Loading the iids of earlier runs keeps ans_note from recording the same variants again.
        for (size_t i = 0; i < whole; i++) set_add(&RC.pairs, hash8(buf + 16 + i * kAnsSize + 36));
        // A body of 500 bytes holds 2 whole records, so the file is cut to 16 + 432 = 448 bytes.
        // Without the cut, later appends would be out of step with the record size.
        if (n % kAnsSize) cut_torn(RC.ans_path, 16 + whole * kAnsSize);
        free(buf);
    }
    if (rec_read(RC.prg_path, kPrgMagic, 0, &buf, &n)) {
        const size_t good = prg_walk(
            buf + 16, n, [](const uint8_t* rec, void*) { set_add(&RC.progs, hash8(rec + 12)); }, nullptr);
        if (good < n) cut_torn(RC.prg_path, 16 + good);
        free(buf);
    }
    rt_log("gfx_shader: recording answers met in play to %s (%u records, %u programs recorded before)", RC.ans_path,
           RC.pairs.n, RC.progs.n);
    // Set last, once paths and sets are complete, because the other functions test it before using
    // them.
    RC.on.store(1, std::memory_order_release);
    plat_mutex_unlock(&RC.lock);
}

void gfx_shader_record_flush(int force) {
    if (!RC.on.load(std::memory_order_acquire)) return;
    const uint64_t now = plat_now_ns() / 1000000;
    // Unforced calls within 2 seconds of the last flush return at once, so this can be called
    // often.
    if (!force && now - last_flush_ms.load() < 2000) return;
    last_flush_ms.store(now);
    plat_mutex_lock(&rec_io);
    plat_mutex_lock(&RC.lock);
    // Takes over the buffers and leaves empty ones behind, so the slow file writes happen without
    // RC.lock and new answers can be noted meanwhile.
    Bytes ans = RC.ans, prg = RC.prg;
    RC.ans = RC.prg = Bytes{};
    const uint32_t recorded = RC.pairs.n;
    const uint64_t made = RC.pairs_new;
    plat_mutex_unlock(&RC.lock);
    // Programs are written before answers, so a stop between the two leaves a program without
    // answers rather than answers whose program is not there.
    if (prg.n && !rec_append(RC.prg_path, kPrgMagic, 0, &prg)) rt_log("gfx_shader: cannot write %s", RC.prg_path);
    if (ans.n) {
        if (!rec_append(RC.ans_path, kAnsMagic, kAnsSize, &ans)) rt_log("gfx_shader: cannot write %s", RC.ans_path);
        rt_log("gfx_shader: answers: %zu new records appended (%llu new this run, %llu recorded)", ans.n / kAnsSize,
               (unsigned long long)made, (unsigned long long)recorded);
    }
    plat_mutex_unlock(&rec_io);
    free(ans.p);
    free(prg.p);
}

// Works from the files, so records still waiting in memory take part only after
// gfx_shader_record_flush.
void gfx_shader_prepare_recorded(int threads, int procs) {
    if (!RC.on.load()) {
        rt_log("gfx_shader: prepare: no recorded answers (not recording)");
        return;
    }
    prepare_files(RC.ans_path, RC.prg_path, threads, procs, "recorded pairs", nullptr, nullptr);
}

// Returns 0 when the prepared list was written and 1 otherwise. Failed translations are reported
// but do not change the result.
int gfx_shader_prepare_seed(const char* dir, int threads, int procs) {
    char ans[kPathCap + 32], prg[kPathCap + 32], out[kPathCap + 32];
    snprintf(ans, sizeof ans, "%s/seed-answers.bin", dir);
    snprintf(prg, sizeof prg, "%s/seed-programs.bin", dir);
    snprintf(out, sizeof out, "%s/shader-prepared.bin", dir);
    const uint64_t t0 = plat_now_ns(), f0 = n_failures.load();
    uint8_t *abuf = nullptr, *ids = nullptr;
    const int64_t n = prepare_files(ans, prg, threads, procs, "seed variants", &abuf, &ids);
    if (n < 0) return 1;
    Set64 seen{};
    Bytes recs{};
    size_t by_stage[3] = {0, 0, 0}, by_cat[3] = {0, 0, 0}, variants = 0;
    static const uint8_t zero[32] = {};
    for (int64_t i = 0; i < n; i++) {
        const uint8_t* rec = abuf + 16 + (size_t)i * kAnsSize;
        const uint8_t* id = ids + (size_t)i * 32;
        // Skips records without a translation, and repeats: different seed records may translate
        // to the same iid.
        if (memcmp(id, zero, 32) == 0 || !set_add(&seen, hash8(id))) continue;
        const uint32_t st = u32_at(rec);
        uint8_t p[kPrpSize] = {};
        p[0] = (uint8_t)(st < 6 ? st : 0);
        // The last byte of a seed record is its category. Values above 2 fold into 2 ("other" in
        // the log), which also keeps the index into by_cat in range.
        p[1] = rec[215] > 2 ? 2 : rec[215];
        memcpy(p + 4, id, 32);
        if (!bytes_put(&recs, p, sizeof p)) continue;
        variants++;
        by_cat[p[1]]++;
        if (p[0] == GFX_STAGE_VS) by_stage[0]++;
        if (p[0] == GFX_STAGE_FS) by_stage[1]++;
        if (p[0] == GFX_STAGE_CS) by_stage[2]++;
    }
    Bytes file{};
    uint8_t head[16];
    memcpy(head, kPrpMagic, 8);
    const uint32_t hv[2] = {1, kPrpSize};
    memcpy(head + 8, hv, 8);
    // With no variants the file is still written, holding just its header. It is replaced as a
    // whole, unlike the recorded lists, which grow by appending.
    const int wrote = bytes_put(&file, head, 16) && (!recs.n || bytes_put(&file, recs.p, recs.n)) &&
                      plat_file_write_atomic(out, file.p, file.n);
    char text[kPathCap + 400];
    snprintf(text, sizeof text,
             "gfx_shader: prepared %zu shader variants (vertex %zu, fragment %zu, compute %zu; title %zu, warm-up "
             "%zu, other %zu) from %lld seed records, %llu translations failed, in %.0f ms; %s %s",
             variants, by_stage[0], by_stage[1], by_stage[2], by_cat[0], by_cat[1], by_cat[2], (long long)n,
             (unsigned long long)(n_failures.load() - f0), (double)(plat_now_ns() - t0) / 1e6,
             wrote ? "wrote" : "cannot write", out);
    rt_log("%s", text);
    printf("%s\n", text);
    set_free(&seen);
    free(recs.p);
    free(file.p);
    free(abuf);
    free(ids);
    return wrote ? 0 : 1;
}

// Returns the count and hands *out to the caller to free; 0 with a null *out when not recording,
// when nothing is listed or when memory runs out. The prepared list is looked for beside the
// answers file.
size_t gfx_shader_warm_list(GfxWarmEnt** out) {
    *out = nullptr;
    if (!RC.on.load()) return 0;
    char prp_path[kPathCap + 32];
    const char* sep = strrchr(RC.ans_path, '/');
    if (const char* bs = strrchr(RC.ans_path, '\\'); bs && (!sep || bs > sep)) sep = bs;
    const int pl = sep ? (int)(sep - RC.ans_path + 1) : 0;
    snprintf(prp_path, sizeof prp_path, "%.*sshader-prepared.bin", pl, RC.ans_path);

    uint8_t *abuf = nullptr, *pbuf = nullptr;
    size_t an = 0, pn = 0;
    // Keeps a flush from appending to the answers file while it is being read. A list that cannot
    // be read leaves its buffer null and its size 0, so the other one still counts.
    plat_mutex_lock(&rec_io);
    rec_read(RC.ans_path, kAnsMagic, kAnsSize, &abuf, &an);
    plat_mutex_unlock(&rec_io);
    rec_read(prp_path, kPrpMagic, kPrpSize, &pbuf, &pn);
    if (pn % kPrpSize) rt_log("gfx_shader: %s had a torn tail; its last %zu bytes are left out", prp_path, pn % kPrpSize);
    const size_t na = an / kAnsSize, np = pn / kPrpSize;
    GfxWarmEnt* v = (GfxWarmEnt*)malloc((na + np + 1) * sizeof(GfxWarmEnt));
    size_t n = 0;
    Set64 seen{};
    for (size_t i = 0; v && i < na; i++) {
        const uint8_t* rec = abuf + 16 + i * kAnsSize;
        // Variants met in play go in first and share one set with the prepared ones, so a variant
        // in both lists appears once, with priority 0.
        if (!set_add(&seen, hash8(rec + 36))) continue;
        memcpy(v[n].iid, rec + 36, 32);
        v[n].stage = rec[0];
        v[n].prio = 0;
        n++;
    }
    for (size_t i = 0; v && i < np; i++) {
        const uint8_t* rec = pbuf + 16 + i * kPrpSize;
        if (!set_add(&seen, hash8(rec + 4))) continue;
        memcpy(v[n].iid, rec + 4, 32);
        v[n].stage = rec[0];
        // Categories 0, 1 and 2 become priorities 1, 2 and 3, leaving 0 to variants met in play.
        v[n].prio = (uint8_t)(1 + (rec[1] > 2 ? 2 : rec[1]));
        n++;
    }
    set_free(&seen);
    free(abuf);
    free(pbuf);
    rt_log("gfx_shader: warm list: %zu variants (%zu met in play, %zu prepared)", n, na, np);
    if (!n) {
        free(v);
        return 0;
    }
    *out = v;
    return n;
}

void gfx_shader_prewarm(const uint8_t (*iids)[32], size_t n, const GfxShader** out, int threads, int procs) {
    paths();
    const uint64_t t0 = plat_now_ns(), x0 = n_xlated.load(), f0 = n_failures.load();
    // Cleared before the early returns, so the caller never reads an unset entry.
    for (size_t i = 0; i < n; i++) out[i] = nullptr;
    if (!cache_dir[0]) return;
    uint8_t(*sorted)[32] = (uint8_t(*)[32])malloc((n + 1) * 32);
    if (!sorted) return;
    // A copy is sorted for in_collect's lookups; iids keeps its order because out[i] must belong
    // to iids[i].
    memcpy(sorted, iids, n * 32);
    qsort(sorted, n, 32, iid_cmp);
    InList l{(const uint8_t(*)[32])sorted, n, 0, 0, nullptr};
    char in_dir[kPathCap + 8];
    snprintf(in_dir, sizeof in_dir, "%s/in", cache_dir);
    plat_file_list(in_dir, ".in", in_collect, &l);

    Warm w;
    w.named = iids;
    w.n_named = n;
    w.out = out;
    w.others = l.v;
    w.n_others = l.n;
    const size_t items = n + l.n;
    threads = threads < 1 ? 1 : threads > 64 ? 64 : threads;
    // No more threads than shaders: 3 items with 16 threads asked for gives 3. An empty list still
    // gets one, which finds nothing and ends.
    if ((size_t)threads > items) threads = items ? (int)items : 1;
    svc_set_limit(procs);
    PlatThread* t[64];
    int started = 0;
    for (int i = 0; i < threads; i++)
        if ((t[started] = plat_thread_new(warm_worker, &w, "shader prewarm"))) started++;
    if (!started) warm_worker(&w);
    for (int i = 0; i < started; i++) {
        // Wakes every 2 seconds to log progress; w, sorted and l.v must outlive the last worker.
        while (!plat_thread_join_ns(t[i], 2000000000ull))
            rt_log("gfx_shader: prewarm: %lld of %zu shaders, %llu translated, %.0f ms", (long long)w.done.load(), items,
                   (unsigned long long)(n_xlated.load() - x0), (double)(plat_now_ns() - t0) / 1e6);
    }
    svc_set_limit(svc_runtime_limit());
    rt_log("gfx_shader: prewarm: %zu shaders named by pipeline keys (%ld not available), %zu other stored inputs (%ld "
           "cached); %llu translated, %llu failed, with up to %d translators and %d threads, in %.0f ms",
           n, (long)w.missing.load(), l.n, (long)w.other_cached.load(), (unsigned long long)(n_xlated.load() - x0),
           (unsigned long long)(n_failures.load() - f0), procs, started, (double)(plat_now_ns() - t0) / 1e6);
    free(sorted);
    free(l.v);
}
