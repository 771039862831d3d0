// The frame dump's settings, its text files and the present side: which frame is dumped (a
// number, or the frame two presents after a world time), which earlier frames are logged, and the
// close of the dump once the dumped frame has been presented.
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include <mutex>

#include "framework/runtime/platform/plat.h"
#include "runtime/core/cfg.h"
#include "runtime/core/rt.h"
#include "runtime/nvn/gfx.h"
#include "runtime/nvn/gfx_cmd.h"
#include "runtime/nvn/nvn.h"
#include "runtime/present/present.h"
#include "runtime/present/vk_dump.h"
#include "runtime/vk/vk.h"

int vk_dump_armed;
void vk_dump_img_reset();

namespace {

constexpr int kPassCap = 400;

uint64_t dump_frame, dump_at_us, log_from;
int finished, seq, skip_runs, pass_lo = -1, pass_hi = -1, copied;
uint64_t last_targets;
uint32_t only_w, only_h;
int nwant_tex;
struct {
    uint32_t a, b;
} want_tex[16];
char dir[400];
FILE *passes_f, *images_f;
std::mutex rec_lock, img_lock;
VkDumpShared shared;

// "on" for a set, non-empty text not starting with 0.
int on(const char* name) {
    const char* v = cfg_get(name);
    return v && *v && *v != '0';
}

uint64_t replayed_frame() { return gfx_counters.frames + 1; }

uint64_t fnv(uint64_t h, uint64_t v) { return (h ^ v) * 0x100000001b3ull; }

// "addr %#llx nvn-fmt %#x %ux%ux%u" of a texture, or "null".
const char* tex_text(const tex_t* t, char* buf, size_t cap) {
    if (!t) return "null";
    const uint64_t addr = t->pool ? (uint64_t)(uintptr_t)t->pool->mem + (uint64_t)t->off : 0;
    snprintf(buf, cap, "addr %#llx nvn-fmt %#x %ux%ux%u", (unsigned long long)addr, (unsigned)t->d.format, t->d.width,
             t->d.height, t->d.depth);
    return buf;
}

const char* region_text(const NVNcopyRegion& r, char* buf, size_t cap) {
    snprintf(buf, cap, "(%d,%d,%d %dx%dx%d)", r.xoffset, r.yoffset, r.zoffset, r.width, r.height, r.depth);
    return buf;
}

}   // namespace

void vk_dump_init() {
    const char* v = cfg_get("QUIL_DUMP");
    if (!v || !*v || vk_dump_armed) return;
    if (v[0] == 'w') {
        const double s = atof(v + 1);
        if (!(s > 0)) return;
        dump_at_us = (uint64_t)(s * 1e6);
        dump_frame = ~0ull;
    } else {
        char* end;
        dump_frame = strtoull(v, &end, 10);
        if (!dump_frame) return;
    }
    const char* lg = cfg_get("QUIL_DUMP_LOG");
    log_from = lg ? strtoull(lg, nullptr, 10) : 0;
    skip_runs = on("QUIL_DUMP_SKIP_RUNS");
    pass_lo = pass_hi = -1;
    if (const char* p = cfg_get("QUIL_DUMP_PASS")) {
        int lo, hi;
        const int n = sscanf(p, "%d-%d", &lo, &hi);
        if (n == 1) hi = lo;
        if (n >= 1 && lo >= 0 && hi >= lo) {
            pass_lo = lo;
            pass_hi = hi;
        }
    }
    const char* only = cfg_get("QUIL_DUMP_ONLY");
    if (!only || sscanf(only, "%ux%u", &only_w, &only_h) != 2) only_w = only_h = 0;
    nwant_tex = 0;
    for (const char* t = cfg_get("QUIL_DUMP_TEX"); t && *t && nwant_tex < 16;) {
        char* end;
        const unsigned long a = strtoul(t, &end, 10);
        uint32_t b = 0;
        if (end == t) break;
        if (*end == 'x') b = (uint32_t)strtoul(end + 1, &end, 10);
        want_tex[nwant_tex++] = {(uint32_t)a, b};
        t = *end == ',' ? end + 1 : end + strlen(end);
    }
    const char* d = cfg_get("QUIL_DUMP_DIR");
    snprintf(dir, sizeof dir, "%s", d && *d ? d : "dump");
    char path[480];
    plat_file_mkdir_p(dir);
    snprintf(path, sizeof path, "%s/passes.txt", dir);
    passes_f = fopen(path, "w");
    snprintf(path, sizeof path, "%s/images.txt", dir);
    images_f = fopen(path, "w");
    if (!passes_f || !images_f) {
        // A diagnostic that cannot write leaves the game running.
        rt_log("vk_dump: cannot write to %s; no dump", dir);
        if (passes_f) fclose(passes_f);
        if (images_f) fclose(images_f);
        passes_f = images_f = nullptr;
        return;
    }
    shared.only_w = only_w;
    shared.only_h = only_h;
    shared.dir = dir;
    finished = 0;
    seq = copied = 0;
    last_targets = 0;
    vk_dump_armed = 1;
    rt_log("vk_dump: frame %llu goes to %s", (unsigned long long)dump_frame, dir);
}

int vk_dump_active() {
    if (!vk_dump_armed) return 0;
    std::lock_guard<std::mutex> g(rec_lock);
    const uint64_t f = replayed_frame();
    shared.dump_frame_now = !finished && f == dump_frame;
    shared.logged_frame_now = !finished && log_from >= 1 && f >= log_from && f < dump_frame;
    return shared.dump_frame_now || shared.logged_frame_now;
}

void vk_dump_present(uint64_t frame) {
    if (!vk_dump_armed) return;
    if (dump_at_us && frame_step_world_us() >= (int64_t)dump_at_us) {
        std::lock_guard<std::mutex> g(rec_lock);
        dump_at_us = 0;
        dump_frame = frame + 2;
        rt_log("vk_dump: world clock reached, dumping frame %llu", (unsigned long long)dump_frame);
    }
    if (frame != dump_frame) return;
    {
        std::lock_guard<std::mutex> g(rec_lock);
        if (finished) return;
        finished = 1;
    }
    if (vk_ctx()) vk_sync_finish();
    {
        std::lock_guard<std::mutex> g(img_lock);
        fclose(images_f);
        images_f = nullptr;
    }
    {
        std::lock_guard<std::mutex> g(rec_lock);
        fclose(passes_f);
        passes_f = nullptr;
    }
    rt_log("vk_dump: frame %llu: %d passes and dispatches, about %llu MB of PNGs in %s", (unsigned long long)frame, seq,
           (unsigned long long)(vk_dump_png_bytes() >> 20), dir);
}

void vk_dump_pass_end(VkDumpExec* ex) {
    if (!vk_dump_active()) return;
    std::lock_guard<std::mutex> g(rec_lock);
    const int n = seq++;
    uint64_t sig = 0xcbf29ce484222325ull;
    for (int i = 0; i < 9; i++) {
        const VkDumpTarget* t = i < 8 ? ex->color[i] : ex->depth;
        sig = fnv(sig, t && t->img ? (uint64_t)t->img->image : 0);
        sig = fnv(sig, t ? (uint64_t)t->level << 32 | t->base_layer : 0);
    }
    if (!shared.dump_frame_now) copied = 0;
    const char* skip = nullptr;
    if ((n >= pass_lo && n <= pass_hi) || (copied < kPassCap && (!skip_runs || sig != last_targets))) copied++;
    else skip = copied >= kPassCap ? "pass cap" : "same targets as the previous pass";
    last_targets = sig;
    char line[256];
    snprintf(line, sizeof line, "pass %04d: render pass, draws %d, area %ux%u layers %u, fence %llu, frame %llu\n", n,
             ex->pass_draws, ex->pass_w, ex->pass_h, ex->pass_layers, (unsigned long long)ex->fence,
             (unsigned long long)replayed_frame());
    vk_dump_passes_write(line);
    for (int i = 0; i < 8; i++)
        if (ex->color[i]) {
            char tag[4] = {'t', (char)('0' + i), 0};
            vk_dump_target_line(ex, ex->color[i], tag, n, skip);
        }
    if (ex->depth) vk_dump_target_line(ex, ex->depth, "td", n, skip);
    vk_dump_flush_luts(ex, n, skip != nullptr);
    if (passes_f) fflush(passes_f);
}

void vk_dump_copy(VkDumpExec*, uint32_t op, const void* payload) {
    if (!vk_dump_active()) return;
    std::lock_guard<std::mutex> g(rec_lock);
    if (!passes_f) return;
    const int p = seq - 1;
    char a[96], b[64], c[96], d[64];
    switch (op) {
    case OP_COPY_B2B: {
        const p_copy_b2b* r = (const p_copy_b2b*)payload;
        fprintf(passes_f, "copy after pass %d: buffer %#llx -> buffer %#llx, %llu bytes\n", p,
                (unsigned long long)r->src, (unsigned long long)r->dst, (unsigned long long)r->size);
        break;
    }
    case OP_COPY_B2T:
    case OP_COPY_T2B: {
        const p_copy_b2t* r = (const p_copy_b2t*)payload;
        const bool to_tex = op == OP_COPY_B2T;
        fprintf(passes_f, "copy after pass %d: %s buffer %#llx %s texture %s region %s flags %#x\n", p,
                to_tex ? "buffer->texture" : "texture->buffer", (unsigned long long)r->src, to_tex ? "->" : "<-",
                tex_text(r->tex, a, sizeof a), region_text(r->r, b, sizeof b), (unsigned)r->flags);
        break;
    }
    case OP_COPY_T2T: {
        const p_copy_t2t* r = (const p_copy_t2t*)payload;
        fprintf(passes_f, "copy after pass %d: texture %s %s -> texture %s %s flags %#x\n", p,
                tex_text(r->src, a, sizeof a), region_text(r->sr, b, sizeof b), tex_text(r->dst, c, sizeof c),
                region_text(r->dr, d, sizeof d), (unsigned)r->flags);
        break;
    }
    case OP_CLEAR_TEX: {
        const p_clear_tex* r = (const p_clear_tex*)payload;
        fprintf(passes_f, "clear after pass %d: texture %s region %s mask %#x\n", p, tex_text(r->tex, a, sizeof a),
                region_text(r->r, b, sizeof b), (unsigned)r->mask);
        break;
    }
    default: break;
    }
}

void vk_dump_note(const char* fmt, ...) {
    if (!vk_dump_active()) return;
    std::lock_guard<std::mutex> g(rec_lock);
    if (!passes_f) return;
    fprintf(passes_f, "note after pass %d: ", seq - 1);
    va_list ap;
    va_start(ap, fmt);
    vfprintf(passes_f, fmt, ap);
    va_end(ap);
    fputc('\n', passes_f);
}

const VkDumpShared* vk_dump_shared() { return &shared; }

void vk_dump_images_line(const char* line) {
    std::lock_guard<std::mutex> g(img_lock);
    if (!images_f) return;
    fputs(line, images_f);
    fflush(images_f);
}

void vk_dump_passes_write(const char* text) {
    if (passes_f) fputs(text, passes_f);
}

int vk_dump_wanted_texture(int id, uint32_t w, uint32_t h) {
    for (int i = 0; i < nwant_tex; i++)
        if (want_tex[i].b ? want_tex[i].a == w && want_tex[i].b == h : want_tex[i].a == (uint32_t)id) return 1;
    return 0;
}

void vk_dump_test_reset() {
    vk_dump_img_reset();
    std::lock_guard<std::mutex> g(img_lock);
    if (passes_f) fclose(passes_f);
    if (images_f) fclose(images_f);
    passes_f = images_f = nullptr;
    vk_dump_armed = 0;
    dump_at_us = log_from = 0;
    seq = 0;
    shared = {};
}
