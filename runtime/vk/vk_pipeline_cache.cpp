// The two files that carry pipeline work from one run to the next: pipeline-cache.bin (the
// device's Vulkan pipeline cache) and pipeline-keys.bin (every pipeline state drawn with, for the
// boot prewarm); noting and appending new states, the "pipe autosave" thread, saving at exit and
// the module's shutdown.
#include <cinttypes>
#include <cstdlib>
#include <cstring>

#include "runtime/core/cfg.h"
#include "runtime/core/rt.h"
#include "runtime/vk/vk.h"
#include "runtime/vk/vk_formats.h"
#include "runtime/vk/vk_pipeline_internal.h"

namespace vk_pipeline_impl {

// K is shared between threads. Its pending array is handed over under P.lock, and K.io is held
// across the file write. A new state passes through the seen table into the pending array, and a
// flush moves that array to disk. Records read at start wait in K.file for the prewarm.
KeyFile K;

namespace {

constexpr char kMagic[8] = {'Q', 'V', 'Z', 'P', 'K', 'E', 'Y', 0};
// The record size is part of the header, so a change to the size of KeyRec makes older files fail
// the header check. A change of meaning at the same size needs a new kVersion.
constexpr uint32_t kVersion = 3, kRecSize = sizeof(KeyRec), kHeader = 16;
constexpr int kLoggedDrops = 8;

// Keeps P.cache alive while a save reads it, and keeps two saves from writing the cache file at
// once. cache_destroy takes it too.
PlatMutex save_lock;
std::atomic<int> autosave_started;
// Autosave bookkeeping, used without a lock because autosave_tick alone works with it outside of
// test_reset.
uint64_t last_flush_ms, last_save_ms, last_count;

void header(uint8_t out[16]) {
    memcpy(out, kMagic, 8);
    memcpy(out + 8, &kVersion, 4);
    memcpy(out + 12, &kRecSize, 4);
}

// Grows by doubling from 64 records. The result of realloc goes to a temporary first, so when
// memory runs out the records already pending stay reachable and 0 is returned.
int pend_put(const KeyRec& r) {
    if (K.pend_n == K.pend_cap) {
        const uint32_t cap = K.pend_cap ? K.pend_cap * 2 : 64;
        KeyRec* p = (KeyRec*)realloc(K.pend, (size_t)cap * sizeof(KeyRec));
        if (!p) return 0;
        K.pend = p;
        K.pend_cap = cap;
    }
    K.pend[K.pend_n++] = r;
    return 1;
}

// Writes in pieces of at most 1 GiB, because the length of each piece is kept in 32 bits: 2.5 GiB
// goes out as 1, 1 and 0.5. A short write counts as a failure, and n of 0 succeeds without
// touching the file.
int write_all(PlatFile* f, const void* data, size_t n, uint64_t at) {
    const uint8_t* p = (const uint8_t*)data;
    while (n) {
        const uint32_t chunk = n > (1u << 30) ? 1u << 30 : (uint32_t)n;
        if (plat_file_pwrite(f, p, chunk, at) != chunk) return 0;
        p += chunk, at += chunk, n -= chunk;
    }
    return 1;
}

// Appends the records to a file with a valid header; 0 on any failure.
int append(const KeyRec* r, uint32_t n) {
    int err = 0;
    PlatFile* f = plat_fs_open(K.path, 1, &err);
    if (!f) return 0;
    PlatFileId id{};
    // The current file size is the write position, so the new records follow the last one on disk.
    int ok = plat_file_id(f, &id) && write_all(f, r, (size_t)n * kRecSize, id.size);
    // The sync stands left of the && so that it runs even after a failed write.
    ok = plat_file_fsync(f) && ok;
    plat_file_close(f);
    return ok;
}

// The whole file anew, replaced in one step: a failure leaves the old one.
int rewrite(const KeyRec* r, uint32_t n) {
    const size_t size = kHeader + (size_t)n * kRecSize;
    uint8_t* buf = (uint8_t*)malloc(size);
    if (!buf) return 0;
    header(buf);
    if (n) memcpy(buf + kHeader, r, (size_t)n * kRecSize);
    const int ok = plat_file_write_atomic(K.path, buf, size);
    free(buf);
    return ok;
}

// Checks a record read from disk against the device before its values reach Vulkan. Returns null
// when all is in range, otherwise the text it wrote into the caller's buffer.
const char* state_check(const VkPipeState& s, const KeyLimits* lim, char* why, size_t cap) {
    const unsigned samples = s.samples ? s.samples : 1;
    // A sample count must be a single bit, which also lets it be tested directly against the
    // Vulkan sample mask. For example 4 & 3 is 0 and passes, while 6 & 5 is 4 and is refused.
    if (samples & (samples - 1) || samples > 64 || !(lim->samples & samples)) {
        snprintf(why, cap, "sample count %u", s.samples);
        return why;
    }
    if (s.prim > 14) {
        snprintf(why, cap, "primitive %u", s.prim);
        return why;
    }
    if (s.feedback > 3) {
        snprintf(why, cap, "feedback bits %#x", s.feedback);
        return why;
    }
    const int n = target_count(&s);
    if ((uint32_t)n > lim->max_color) {
        snprintf(why, cap, "%d colour targets", n);
        return why;
    }
    for (int i = 0; i < 8; i++) {
        const int32_t f = s.color_fmt[i];
        // Targets may have gaps, so an empty slot is skipped and does not end the loop.
        if (!f) continue;
        TexVkFormat tf;
        // A depth or stencil format is refused as a colour target even if it converts. The feature
        // query needs a device and is left out without one.
        if (!tex_vk_format(f, &tf) || tf.depth || tf.stencil ||
            (lim->have_device && !(format_features(tf.vk, 1) & VK_FORMAT_FEATURE_COLOR_ATTACHMENT_BIT))) {
            snprintf(why, cap, "colour target %d format %d", i, (int)f);
            return why;
        }
    }
    if (s.depth_fmt) {
        TexVkFormat tf;
        if (!tex_vk_format(s.depth_fmt, &tf) || !(tf.depth || tf.stencil) ||
            (lim->have_device && !(format_features(tf.vk, 1) & VK_FORMAT_FEATURE_DEPTH_STENCIL_ATTACHMENT_BIT))) {
            snprintf(why, cap, "depth target format %d", (int)s.depth_fmt);
            return why;
        }
    }
    for (int i = 0; i < 16; i++) {
        const uint32_t fmt = bits(s.vattr[i], 0, 8);
        // Format 0 marks an unused attribute, whose offset is then not looked at.
        if (fmt && (fmt > 154 || bits(s.vattr[i], 8, 19) > lim->max_attr_offset)) {
            snprintf(why, cap, "vertex attribute %d (format %u, offset %u)", i, fmt, bits(s.vattr[i], 8, 19));
            return why;
        }
        if (s.vstream[i].stride > lim->max_stride) {
            snprintf(why, cap, "vertex stream %d stride %u", i, s.vstream[i].stride);
            return why;
        }
    }
    return nullptr;
}

uint64_t built_count() {
    VkPipeStats st;
    vk_pipeline_stats(&st);
    return st.graphics + st.compute;
}

// Wakes twice a second and leaves the real intervals to autosave_tick. The loop has no exit. The
// tick returns at once while the module is not ready, so the thread can outlive a shutdown.
void autosave_main(void*) {
    plat_thread_priority(PLAT_PRIO_BELOW_NORMAL);
    for (;;) {
        plat_sleep_ms(500);
        autosave_tick(plat_now_ns() / 1000000);
    }
}

// Takes no lock itself; vk_pipeline_save holds P.lock shared around the call. Each average tests
// its count first to avoid dividing by zero.
void log_gpl_stats() {
    const GplStats& g = P.g;
    rt_log("vk_pipeline: gpl: %llu fast links (%llu by workers; avg %.2f ms, max %.2f ms, %llu failed), %llu draws "
           "lookups found shader libraries missing (left to a worker), %llu optimised pipelines swapped in (%llu queued "
           "low after their fast link), %llu drawing-thread links over 5 ms; %llu waiting draws built their libraries "
           "(avg %.2f ms, max %.2f ms)",
           (unsigned long long)g.links, (unsigned long long)g.wlinks, g.links ? g.link_ms / (double)g.links : 0.0,
           g.link_max, (unsigned long long)g.link_fail, (unsigned long long)g.defer, (unsigned long long)g.swaps,
           (unsigned long long)g.requeued, (unsigned long long)g.slow, (unsigned long long)g.dlinks,
           g.dlinks ? g.dlink_ms / (double)g.dlinks : 0.0, g.dlink_max);
    if (U.queued || U.waits)
        rt_log("vk_pipeline: gpl: library jobs for waiting draws: %llu queued, %llu built by a worker, %llu by the thread "
               "that needed them (no worker free), %llu waits ended at their limit",
               (unsigned long long)U.queued, (unsigned long long)U.by_worker, (unsigned long long)U.stolen,
               (unsigned long long)U.timeouts);
    static const char* const names[4] = {"vertex input", "pre-rasterization", "fragment shader", "fragment output"};
    for (int i = 0; i < 4; i++)
        rt_log("vk_pipeline: gpl: %s libraries %llu (avg %.2f ms, max %.2f ms)", names[i],
               (unsigned long long)g.lib_n[i], g.lib_n[i] ? g.lib_ms[i] / (double)g.lib_n[i] : 0.0, g.lib_max[i]);
    if (LB.n)
        rt_log("vk_pipeline: gpl: prebuilt libraries a draw used: pre-rasterization %llu, fragment shader %llu; compute "
               "pipelines built on the replay thread %llu",
               (unsigned long long)g.pre_used[1], (unsigned long long)g.pre_used[2], (unsigned long long)LB.cs_draw);
}

}  // namespace

// 64-bit FNV-1a over every byte of the record, padding included, so records must be zero-filled
// before they are set. A result of 0 becomes 1, because 0 marks an empty slot in the seen table.
uint64_t rec_hash(const KeyRec* r) {
    const uint8_t* p = (const uint8_t*)r;
    uint64_t h = 0xCBF29CE484222325ull;
    for (size_t i = 0; i < sizeof *r; i++) h = (h ^ p[i]) * 0x100000001B3ull;
    return h ? h : 1;
}

// Open-addressed set of record hashes with linear probing. Returns 1 for a new hash, and 0 for a
// known one or when the table cannot grow. Only hashes are stored, so two records with the same
// hash count as one.
int seen_add(uint64_t h) {
    // Keeps the table at most half full, so a probe finds an empty slot and ends. With 4096 slots,
    // the call that finds 2048 entries doubles it to 8192 first. An unallocated table also passes
    // this test and gets its first 4096.
    if (K.seen_cap < 2 * K.seen_n + 2) {
        const uint32_t cap = K.seen_cap ? K.seen_cap * 2 : 4096;
        uint64_t* v = (uint64_t*)calloc(cap, sizeof(uint64_t));
        if (!v) return 0;
        for (uint32_t i = 0; i < K.seen_cap; i++) {
            if (!K.seen[i]) continue;
            // The capacity is a power of two, so the mask acts as a modulo. Slots depend on it,
            // which is why every hash is placed anew after growing.
            uint32_t at = (uint32_t)(K.seen[i] & (cap - 1));
            while (v[at]) at = (at + 1) & (cap - 1);
            v[at] = K.seen[i];
        }
        free(K.seen);
        K.seen = v;
        K.seen_cap = cap;
    }
    uint32_t at = (uint32_t)(h & (K.seen_cap - 1));
    while (K.seen[at]) {
        if (K.seen[at] == h) return 0;
        at = (at + 1) & (K.seen_cap - 1);
    }
    K.seen[at] = h;
    K.seen_n++;
    return 1;
}

// Returns the number of whole records, or -1 if the header differs. The array belongs to the
// caller and is null when the result is 0 or -1. A file of 16 bytes, two records and 10 stray
// bytes gives 2 with torn set.
long key_file_parse(const uint8_t* data, size_t n, KeyRec** recs, int* torn) {
    *recs = nullptr;
    *torn = 0;
    uint8_t want[16];
    header(want);
    // The length test comes first, so the compare stays inside the data and n - kHeader below
    // cannot wrap.
    if (n < kHeader || memcmp(data, want, kHeader) != 0) return -1;
    const size_t whole = (n - kHeader) / kRecSize;
    *torn = (n - kHeader) % kRecSize != 0;
    if (!whole) return 0;
    *recs = (KeyRec*)malloc(whole * kRecSize);
    if (!*recs) return 0;
    memcpy(*recs, data + kHeader, whole * kRecSize);
    return (long)whole;
}

void key_limits(KeyLimits* out) {
    VkCtx* c = vk_ctx();
    // Without a device a record must fit these fixed limits. 2047 and 2048 are the minimums Vulkan
    // requires for attribute offset and stride. The last 0 turns off the format feature queries.
    if (!c) {
        *out = {VK_SAMPLE_COUNT_1_BIT, 8, 2047, 2048, 0};
        return;
    }
    const VkPhysicalDeviceLimits& l = c->props.limits;
    // Colour and depth targets share one sample count, so both must support it: 0xF & 0x5 leaves
    // 0x5, which is 1 and 4 samples.
    out->samples = l.framebufferColorSampleCounts & l.framebufferDepthSampleCounts;
    out->max_color = l.maxColorAttachments < 8 ? l.maxColorAttachments : 8;
    out->max_attr_offset = l.maxVertexInputAttributeOffset;
    out->max_stride = l.maxVertexInputBindingStride;
    out->have_device = 1;
}

const char* key_rec_check(const KeyRec* r, const KeyLimits* lim) {
    // The returned text lives in this per-thread buffer. It must not be freed, and the next failed
    // check on the same thread overwrites it.
    static thread_local char why[128];
    if (r->has_fs > 1) {
        snprintf(why, sizeof why, "has_fs %u", r->has_fs);
        return why;
    }
    return state_check(r->s, lim, why, sizeof why);
}

// Compares the standard Vulkan cache header: version, vendor and device in words 1 to 3, then the
// 16-byte cache UUID. Word 0, the header length, is not compared.
int cache_header_ok(const uint8_t* d, size_t n, const VkPhysicalDeviceProperties* props) {
    if (n < 32) return 0;
    uint32_t v[4];
    memcpy(v, d, 16);
    return v[1] == VK_PIPELINE_CACHE_HEADER_VERSION_ONE && v[2] == props->vendorID && v[3] == props->deviceID &&
           memcmp(d + 16, props->pipelineCacheUUID, VK_UUID_SIZE) == 0;
}

void cache_path_resolve() {
    P.cache_path[0] = 0;
    const char* v = cfg_get("QUIL_PIPELINE_CACHE");
    // A configured path that is empty or does not fit with its terminator falls through to the
    // program's folder. If that fails too, the path stays empty, and the cache is neither loaded
    // nor saved.
    if (v && *v && strlen(v) < kPathCap) {
        strcpy(P.cache_path, v);
        return;
    }
    char dir[kPathCap];
    const size_t n = cfg_exe_folder(dir, sizeof dir);
    if (n && n + sizeof "pipeline-cache.bin" <= kPathCap) {
        // The name is appended without a separator, so the folder must already end in one.
        memcpy(P.cache_path, dir, n);
        strcpy(P.cache_path + n, "pipeline-cache.bin");
    }
}

void cache_load() {
    VkCtx* c = vk_ctx();
    size_t n = 0;
    uint8_t* data = P.cache_path[0] ? (uint8_t*)plat_file_read(P.cache_path, &n) : nullptr;
    // A file of 32 bytes or less holds no more than the header, so it is treated as absent.
    if (data && n <= 32) {
        free(data);
        data = nullptr;
    }
    if (data && !cache_header_ok(data, n, &c->props)) {
        rt_log("vk_pipeline: %s was written by another device or driver; starting empty", P.cache_path);
        free(data);
        data = nullptr;
    }
    VkPipelineCacheCreateInfo ci = {VK_STRUCTURE_TYPE_PIPELINE_CACHE_CREATE_INFO};
    ci.initialDataSize = data ? n : 0;
    ci.pInitialData = data;
    // If creation with the file's data fails, it is tried again empty. If that fails as well,
    // P.cache is null, which Vulkan accepts when pipelines are created and vk_pipeline_save takes
    // as nothing to save.
    if (vkCreatePipelineCache(P.device, &ci, nullptr, &P.cache) != VK_SUCCESS) {
        ci.initialDataSize = 0;
        ci.pInitialData = nullptr;
        if (vkCreatePipelineCache(P.device, &ci, nullptr, &P.cache) != VK_SUCCESS) P.cache = VK_NULL_HANDLE;
    }
    free(data);
}

void key_file_open() {
    const char* path = P.cache_path;
    const char* sep = strrchr(path, '/');
    // Both separators count and the later one wins: for a/b\c.bin the folder part is the four
    // characters a/b\. With no separator the key file lands in the working directory.
    if (const char* bs = strrchr(path, '\\'); bs && (!sep || bs > sep)) sep = bs;
    const int pl = sep ? (int)(sep - path + 1) : 0;
    if ((size_t)pl + sizeof "pipeline-keys.bin" > kPathCap) return;
    snprintf(K.path, kPathCap, "%.*spipeline-keys.bin", pl, path);
    gfx_shader_record_at(K.path);
    size_t n = 0;
    uint8_t* data = (uint8_t*)plat_file_read(K.path, &n);
    if (!data) {
        // A file that exists but cannot be read is left alone rather than rewritten.
        if (plat_file_size(K.path) > 0) {
            rt_log("vk_pipeline: cannot read %s; it is left as it is and new keys are not kept", K.path);
            K.path[0] = 0;
        }
        return;
    }
    KeyRec* recs = nullptr;
    int torn = 0;
    const long got = key_file_parse(data, n, &recs, &torn);
    free(data);
    // K.header_ok is still 0 here, so the first flush with pending keys takes the rewrite path and
    // replaces the file.
    if (got < 0) {
        rt_log("vk_pipeline: %s has another format or version; it is rewritten", K.path);
        return;
    }
    // Appending after a torn tail would put every later record off its boundary, so such a file
    // counts as having no valid header.
    K.header_ok = !torn;
    if (torn) rt_log("vk_pipeline: %s had a torn tail; its whole records are kept", K.path);
    KeyLimits lim;
    key_limits(&lim);
    size_t kept = 0, dropped = 0;
    for (long i = 0; i < got; i++) {
        // Hashed before the range check, so a dropped record is known as well and an equal state
        // is not noted again.
        seen_add(rec_hash(&recs[i]));
        if (const char* why = key_rec_check(&recs[i], &lim)) {
            if (dropped++ < (size_t)kLoggedDrops)
                rt_log("vk_pipeline: %s: record %ld dropped: %s out of range", K.path, i, why);
            continue;
        }
        // Compacts in place. kept is never above i, so no unread record is overwritten: if record
        // 1 is dropped, record 2 moves to slot 1.
        recs[kept++] = recs[i];
    }
    if (dropped > (size_t)kLoggedDrops) rt_log("vk_pipeline: %s: %zu records dropped in all", K.path, dropped);
    if (!K.header_ok)
        for (size_t i = 0; i < kept; i++) pend_put(recs[i]);
    if (kept) {
        // Ownership of the array passes to K, and keys_unclaimed may free it later.
        K.file = recs;
        K.file_n = kept;
    } else {
        free(recs);
    }
}

// Takes no lock, though it changes the seen table and the pending array. The caller must hold
// P.lock exclusively, since keys_flush swaps that array under it.
void keys_note(const VkPipeState* s) {
    if (!A.on || !K.path[0]) return;
    KeyRec r;
    // Clears the padding as well, because the hash covers every byte.
    memset(&r, 0, sizeof r);
    memcpy(r.vs, gfx_shader_input_id(s->vs), 32);
    if (s->fs) memcpy(r.fs, gfx_shader_input_id(s->fs), 32);
    r.has_fs = s->fs != nullptr;
    r.s = *s;
    // Pointers mean nothing in the next run. The 32-byte ids above stand for the shaders instead.
    r.s.vs = r.s.fs = nullptr;
    // Primitive restart has no field in GKey, so states that differ just there share one record.
    r.s.prim_restart = 0;
    if (seen_add(rec_hash(&r))) pend_put(r);
}

// K.io is taken before P.lock, and that order must be kept. P.lock covers the handover alone, so
// pipeline lookups do not wait for the disk. The array now belongs to this function, which frees
// it whether or not the write succeeds.
void keys_flush() {
    plat_mutex_lock(&K.io);
    plat_mutex_lock(&P.lock);
    KeyRec* recs = K.pend;
    const uint32_t n = K.pend_n;
    K.pend = nullptr;
    K.pend_n = K.pend_cap = 0;
    const int header_ok = K.header_ok;
    plat_mutex_unlock(&P.lock);
    if (n) {
        const int ok = header_ok ? append(recs, n) : rewrite(recs, n);
        if (ok) K.header_ok = 1;
        else rt_log("vk_pipeline: cannot write %s", K.path);
    }
    plat_mutex_unlock(&K.io);
    free(recs);
}

// Frees the loaded records when no prewarm has claimed them through K.warm. A second call finds
// file_n at 0 and returns.
void keys_unclaimed() {
    if (!K.file_n || K.warm) return;
    rt_log("vk_pipeline: prebuild off%s; %zu records not built",
           cfg_bool("QUIL_PIPE_PREBUILD") ? " (no boot prewarm)" : " (QUIL_PIPE_PREBUILD=0)", K.file_n);
    free(K.file);
    K.file = nullptr;
    K.file_n = 0;
}

// now is in milliseconds. Returns 1 when it saved the Vulkan cache, which takes both 20 seconds
// since the last save and a changed build count. Saved at 100000 with 40 built, a count of 45 at
// 110000 waits until 120000.
int autosave_tick(uint64_t now) {
    if (!P.ready.load(std::memory_order_acquire)) return 0;
    plat_mutex_lock_shared(&P.lock);
    const uint32_t pending = K.pend_n;
    plat_mutex_unlock_shared(&P.lock);
    if (pending && now - last_flush_ms >= 2000) {
        keys_flush();
        last_flush_ms = now;
    }
    gfx_shader_record_flush(0);
    // Read before the save, so a pipeline built while saving still differs from last_count and
    // leads to another save.
    const uint64_t count = built_count();
    if (now - last_save_ms < 20000 || count == last_count) return 0;
    vk_pipeline_save();
    last_save_ms = now;
    last_count = count;
    return 1;
}

void cache_destroy() {
    plat_mutex_lock(&save_lock);
    if (P.cache) vkDestroyPipelineCache(P.device, P.cache, nullptr);
    P.cache = VK_NULL_HANDLE;
    plat_mutex_unlock(&save_lock);
}

// Takes no lock, so no other thread may be using this state.
void test_reset() {
    free(K.seen);
    free(K.pend);
    free(K.file);
    K.path[0] = 0;
    K.header_ok = 0;
    K.seen = nullptr;
    K.seen_cap = K.seen_n = 0;
    K.pend = nullptr;
    K.pend_n = K.pend_cap = 0;
    K.file = nullptr;
    K.file_n = 0;
    K.loading = K.warm = 0;
    K.left = K.built = K.failed = K.promoted = 0;
    last_flush_ms = last_save_ms = last_count = 0;
    P.g = GplStats{};
    A.on = 0;
    gpl_test_reset();
    warm_test_reset();
}

}  // namespace vk_pipeline_impl

using namespace vk_pipeline_impl;

void vk_pipeline_save() {
    // Before set-up or after shutdown, the shader record is the one thing still flushed.
    const int ready = P.ready.load(std::memory_order_acquire);
    if (ready) {
        keys_flush();
        if (P.gpl) {
            plat_mutex_lock_shared(&P.lock);
            log_gpl_stats();
            plat_mutex_unlock_shared(&P.lock);
        }
    }
    gfx_shader_record_flush(1);
    if (!ready || !P.cache_path[0]) return;
    plat_mutex_lock(&save_lock);
    // Tested under save_lock, because cache_destroy may have cleared the handle in the meantime.
    if (!P.cache) {
        plat_mutex_unlock(&save_lock);
        return;
    }
    // Held across both queries so that the cache cannot grow between asking for the size and
    // fetching the data. Without it, growth makes the second query return VK_INCOMPLETE, and the
    // old file is kept.
    if (cache_sync) plat_mutex_lock(&cache_rw);
    size_t n = 0;
    uint8_t* data = nullptr;
    VkResult r = vkGetPipelineCacheData(P.device, P.cache, &n, nullptr);
    if (r == VK_SUCCESS && n) {
        data = (uint8_t*)malloc(n);
        r = data ? vkGetPipelineCacheData(P.device, P.cache, &n, data) : VK_ERROR_OUT_OF_HOST_MEMORY;
    }
    // Released before the file write, so disk time does not hold up users of the cache.
    if (cache_sync) plat_mutex_unlock(&cache_rw);
    if (r != VK_SUCCESS || !data || !plat_file_write_atomic(P.cache_path, data, n))
        rt_log("vk_pipeline: cannot write %s", P.cache_path);
    plat_mutex_unlock(&save_lock);
    free(data);
}

void vk_pipeline_autosave() {
    // The ready test comes first, so a call that is too early does not use up the one start.
    if (!P.ready.load(std::memory_order_acquire) || autosave_started.exchange(1)) return;
    if (!plat_thread_spawn(autosave_main, nullptr, "pipe autosave", 0))
        rt_log("vk_pipeline: cannot start the autosave thread; the cache is saved at exit only");
}

// Stops the library prebuild, drops queued work, waits for running work, saves, then destroys. The
// save must come before cache_destroy, which removes what it reads.
void vk_pipeline_shutdown() {
    if (!P.ready.load(std::memory_order_acquire)) return;
    lb_stop();
    plat_mutex_lock(&P.lock);
    K.loading = 0;
    while (Job* j = low_pop()) {
        j->p->building = 0;
        j->p->job = nullptr;
        if (j->prebuild) K.left--;
        // Each dropped job must leave the in-flight count, or the wait below would not end.
        A.inflight--;
        free(j);
    }
    lib_jobs_drop();
    while (A.inflight) plat_cond_wait(&A.idle, &P.lock);
    while (U.running) plat_cond_wait(&done_cv, &P.lock);
    // vk_pipeline_save takes P.lock itself, so it has to be released here first.
    plat_mutex_unlock(&P.lock);
    vk_pipeline_save();
    plat_mutex_lock(&P.lock);
    // The GPU may still be using these pipelines, so the device is idled before anything is
    // destroyed.
    if (VkCtx* c = vk_ctx()) {
        auto idle = (PFN_vkDeviceWaitIdle)vk_dlss_proc("vkDeviceWaitIdle");
        (idle ? idle : vkDeviceWaitIdle)(c->device);
    }
    pipes_destroy();
    libs_destroy();
    layouts_destroy();
    cache_destroy();
    format_features_reset();
    // The module record goes back to its state at start; the workers and the key file stay.
    module_reset();
    plat_mutex_unlock(&P.lock);
}
