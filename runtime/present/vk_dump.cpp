// The frame dump: its settings, which frame is dumped (a number, or the frame two presents after a
// world time) and which earlier frames are logged; the hooks the replay calls for draws (grouped,
// the first of each group described), passes, dispatches, copies and notes; the watched guest
// buffer's snapshots; and the close of the dump once the dumped frame has been presented.
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include <algorithm>
#include <mutex>
#include <string>

#include "platform/plat.h"
#include "runtime/core/cfg.h"
#include "runtime/core/rt.h"
#include "runtime/nvn/gfx.h"
#include "runtime/nvn/gfx_cmd.h"
#include "runtime/nvn/nvn.h"
#include "runtime/present/present.h"
#include "runtime/present/vk_dump.h"
#include "runtime/vk/gfx_shader.h"
#include "runtime/vk/vk.h"
#include "runtime/vk/vk_rec.h"

// Set as the last step of vk_dump_init, once the output files are open, and cleared only by
// vk_dump_test_reset. It stays 1 after the dump is done; finished is what silences the hooks then.
int vk_dump_armed;
// vk_dump_img.cpp: waits for queued read-backs and forgets the saved textures.
void vk_dump_img_reset();

namespace {

// Limits the passes whose images are saved in the dumped frame. Passes listed in QUIL_DUMP_PASS
// are saved past it, but still count towards it.
constexpr int kPassCap = 400;

// dump_frame holds ~0 while a world time is awaited, so no frame matches. dump_at_us is 0 when no
// time is awaited, and log_from 0 means no earlier frames are logged.
uint64_t dump_frame, dump_at_us, log_from;
// seq numbers passes and dispatches together and is not reset between frames, so with
// QUIL_DUMP_LOG set the numbers in the dumped frame continue from the logged ones.
int finished, seq, skip_runs, pass_lo = -1, pass_hi = -1, copied;
uint64_t last_targets;
uint32_t only_w, only_h;
int nwant_tex;
// With b zero, a is a texture id; otherwise the pair is a width and height.
struct {
    uint32_t a, b;
} want_tex[16];
char dir[400];
FILE *passes_f, *images_f;
// rec_lock covers the pass and draw state, shared's frame flags and passes.txt; img_lock covers
// images.txt, bufs.txt and the previous snapshot. Neither is recursive, and completion callbacks
// take img_lock.
std::mutex rec_lock, img_lock;
VkDumpShared shared;

// "on" for a set, non-empty text not starting with 0.
int on(const char* name) {
    const char* v = cfg_get(name);
    return v && *v && *v != '0';
}

// The counter holds the frames already finished, so the one being replayed is one higher.
uint64_t replayed_frame() { return __atomic_load_n(&gfx_counters.frames, __ATOMIC_RELAXED) + 1; }

// Mixes a whole 64-bit value in one step, unlike the byte-wise loop in shader_hash, so the two
// give different hashes for the same data.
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

// ---------------------------------------------------------------------------------------------
// The watched guest buffer

uint64_t bd_addr, bd_size, bd_off, bd_stride, bd_w, bd_h;
FILE* bufs_f;
// The last snapshot that differed from its predecessor, bd_size bytes long; null until the first
// one arrives. Guarded by img_lock.
uint8_t* bd_prev;

// Travels from buf_snap to buf_done, which destroys the buffer and frees the job.
struct BufJob {
    VkBuffer buf;
    VmaAllocation alloc;
    const uint8_t* map;
    int pass;
};

// Runs once the submission's fence has passed. The invalidate must come before the comparison,
// since the mapped memory may not be host-coherent and the CPU could read stale bytes.
void buf_done(void* arg) {
    BufJob* j = (BufJob*)arg;
    VkCtx* ctx = vk_ctx();
    vmaInvalidateAllocation(ctx->vma, j->alloc, 0, VK_WHOLE_SIZE);
    vk_dump_buf_compare(j->map, j->pass);
    vmaDestroyBuffer(ctx->vma, j->buf, j->alloc);
    free(j);
}

// A snapshot of the watched buffer after a pass, copied in the replay's command buffer.
void buf_snap(VkDumpExec* ex, int pass) {
    VkMemSpan span;
    // A zero bd_size means that no buffer is watched. The range must also lie within one span,
    // because a single copy region reads it.
    if (!bd_size || !vk_ctx() || !vk_mem_resolve(bd_addr, bd_size, &span) || span.avail < bd_size) return;
    // A mirrored pool's mirror holds this submission's GPU writes; its guest memory gets them at the end.
    vk_mem_pick(&span);
    BufJob* j = (BufJob*)calloc(1, sizeof(BufJob));
    if (!j) rt_fatal("vk_dump: out of memory");
    if (!vk_dump_host_buffer(bd_size, &j->buf, &j->alloc, &j->map)) {
        free(j);
        return;
    }
    j->pass = pass;
    // Makes all GPU writes recorded so far available to the copy; without it the snapshot could
    // miss what the pass just wrote. The second barrier does the same between the copy and the
    // host's read.
    rc_memory_barrier(ex->cb, VK_PIPELINE_STAGE_2_ALL_COMMANDS_BIT, VK_ACCESS_2_MEMORY_WRITE_BIT,
                      VK_PIPELINE_STAGE_2_COPY_BIT, VK_ACCESS_2_TRANSFER_READ_BIT);
    const VkBufferCopy r = {span.offset, 0, bd_size};
    rc_vkCmdCopyBuffer(ex->cb, span.buffer, j->buf, 1, &r);
    rc_memory_barrier(ex->cb, VK_PIPELINE_STAGE_2_COPY_BIT, VK_ACCESS_2_TRANSFER_WRITE_BIT, VK_PIPELINE_STAGE_2_HOST_BIT,
                      VK_ACCESS_2_HOST_READ_BIT);
    // Two barriers and one copy were recorded.
    ex->recorded += 3;
    vk_completion_add(ex->fence, buf_done, j);
}

// One column's dword table: a letter per record in order of first appearance, then the legend.
void dword_table(FILE* f, const uint8_t* snap, uint32_t j) {
    // The 52 letters match the size of seen, so each remembered value has its own letter.
    static const char letters[] = "abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ";
    uint32_t seen[52];
    int nseen = 0, more = 0;
    fprintf(f, "  dword %u:\n", j);
    // Rows are cut to 256 records to fit row with its terminator. The offsets below still step by
    // the full bd_w, so a cut row doesn't shift the next one.
    const uint64_t per_row = std::min<uint64_t>(bd_w, 256);
    for (uint64_t l = 0; l < bd_h; l++) {
        char row[257];
        for (uint64_t x = 0; x < per_row; x++) {
            // With bd_off 256, stride 16, 4 records a row and j 2, row 1 record 3 is at 256 + 8 +
            // 16 * (1 * 4 + 3) = 376. A dword that would run past the buffer prints as a blank.
            const uint64_t at = bd_off + 4ull * j + bd_stride * (l * bd_w + x);
            char c = ' ';
            if (at + 4 <= bd_size) {
                uint32_t v;
                memcpy(&v, snap + at, 4);
                int k = 0;
                while (k < nseen && seen[k] != v) k++;
                // A new value takes the next free letter, which also makes k valid for the lookup
                // below. Once 52 values are known, further new ones print as '?' and the legend
                // says so.
                if (k == nseen && nseen < 52) seen[nseen++] = v;
                if (k < nseen) c = letters[k];
                else c = '?', more = 1;
            }
            row[x] = c;
        }
        row[per_row] = 0;
        fprintf(f, "    %2u %s\n", (unsigned)l, row);
    }
    for (int k = 0; k < nseen; k++) fprintf(f, "%s%c=%08x", k % 8 == 0 ? "    " : " ", letters[k], seen[k]);
    fprintf(f, "%s\n", more ? " (more: ?)" : "");
}

// ---------------------------------------------------------------------------------------------
// Draws, dispatches and their bindings

constexpr int kGroups = 48, kShaders = 1024;

// Draws of one pass that share a pipeline and a bindings hash. The text describes the first of
// them; the later ones only raise draws.
struct Ent {
    VkPipeline p;
    uint64_t th;
    int draws;
    std::string text;
};
Ent ents[kGroups];
// These counters cover the pass being recorded and are zeroed by vk_dump_pass_end. pass_draws
// counts all its draws, ents_over those that found no free group.
int nents, ents_over, pass_draws, dump_ubo;
// Caches hashes by shader pointer, so a known shader is neither hashed nor written to disk again.
struct {
    const GfxShader* sh;
    uint64_t hash;
} shader_tab[kShaders];
int nshaders;

// Appends printf-formatted text.
void sp(std::string* s, const char* fmt, ...) __attribute__((format(printf, 2, 3)));
// Formats twice: once to measure, once to write. The first vsnprintf uses up ap, so the second
// needs its own copy.
void sp(std::string* s, const char* fmt, ...) {
    va_list ap, ap2;
    va_start(ap, fmt);
    va_copy(ap2, ap);
    const int n = vsnprintf(nullptr, 0, fmt, ap);
    va_end(ap);
    if (n > 0) {
        const size_t at = s->size();
        // The extra byte is for vsnprintf's terminator and is trimmed afterwards. Appending "12"
        // to "ab" resizes to 5, writes at 2, then cuts back to 4.
        s->resize(at + (size_t)n + 1);
        vsnprintf(&(*s)[at], (size_t)n + 1, fmt, ap2);
        s->resize(at + (size_t)n);
    }
    va_end(ap2);
}

const char* stage_name(int stage) { return stage == GFX_STAGE_VS ? "vs" : stage == GFX_STAGE_FS ? "fs" : "cs"; }

// FNV-1a over the shader's SPIR-V; the words go to sh_<hash>.spv once.
uint64_t shader_hash(const GfxShader* sh) {
    if (!sh) return 0;
    for (int i = 0; i < nshaders; i++)
        if (shader_tab[i].sh == sh) return shader_tab[i].hash;
    uint64_t h = 0xcbf29ce484222325ull;
    const uint8_t* b = (const uint8_t*)sh->spirv;
    for (uint64_t i = 0; i < sh->words * 4; i++) h = (h ^ b[i]) * 0x100000001b3ull;
    char path[480];
    snprintf(path, sizeof path, "%s/sh_%016llx.spv", dir, (unsigned long long)h);
    if (FILE* f = fopen(path, "wb")) {
        fwrite(sh->spirv, 4, sh->words, f);
        fclose(f);
    }
    if (nshaders < kShaders) shader_tab[nshaders++] = {sh, h};
    return h;
}

// The low byte is the dimension and the bits above are flags: 0x503 gives 3 for "2D", 0x100 for
// "Array" and 0x400 for "Shadow", so "2DArrayShadow". Unknown dimensions print as "?".
const char* decl_name(uint32_t type, char* buf, size_t cap) {
    static const char* const base[] = {"?", "1D", "buffer", "2D", "3D", "cube"};
    const uint32_t b = type & 0xFF;
    snprintf(buf, cap, "%s%s%s%s", base[b <= 5 ? b : 0], type & 0x100 ? "Array" : "", type & 0x200 ? "MS" : "",
             type & 0x400 ? "Shadow" : "");
    return buf;
}

// The index is unsigned, so a negative value passed in becomes huge and also gives "?".
const char* pick(const char* const* names, int n, uint32_t i) { return i < (uint32_t)n ? names[i] : "?"; }

void describe_sampler(std::string* s, int id, const samp_par* p) {
    static const char* const minf[] = {"N", "L", "N_mipN", "L_mipN", "N_mipL", "L_mipL"};
    static const char* const wrap[] = {"clamp",       "repeat",        "mirror_clamp",    "mirror_clamp_edge",
                                       "mirror_clamp_border", "clamp_border", "mirrored_repeat", "clamp_edge"};
    // Odd values filter linearly within a level, and the ranges 0-1, 2-3 and 4-5 select no mip
    // filter, nearest and linear. So 3 prints as L_mipN, with vk min L and mip N.
    const uint32_t m = p->minf;
    sp(s, " | samp %d: mag %s min %s (vk min %s mip %s) wrap %s/%s/%s aniso %g lod %g..%g bias %g%s", id,
       p->magf == 1 ? "L" : "N", pick(minf, 6, m), m == 1 || m == 3 || m == 5 ? "L" : "N",
       m <= 1 ? "none" : m <= 3 ? "N" : "L", pick(wrap, 8, p->ws), pick(wrap, 8, p->wt), pick(wrap, 8, p->wr),
       p->aniso, p->lod_min, p->lod_max, p->lod_bias, p->cmp_mode ? " compare" : "");
}

void describe_element(std::string* s, const VkDumpBinding& b, const VkDumpElement& e) {
    static const char* const views[] = {"1D", "2D", "3D", "cube", "1DArray", "2DArray", "cubeArray"};
    // The low 20 bits of a handle are the texture id and the bits above are the sampler id:
    // 0x00300012 is texture 18 with sampler 3.
    const int id = (int)(e.handle & 0xFFFFF);
    if (!e.handle) return sp(s, "no handle (dummy)\n");
    if (!e.img) return sp(s, "tex %d unresolved (dummy)\n", id);
    const VkDumpImage& im = *e.img;
    char fb[24];
    sp(s, "tex %d %s(%d) %ux%ux%u levels %u layers %u image %s", id, vk_dump_fmt_name(im.format, fb, sizeof fb),
       (int)im.format, im.width, im.height, im.depth, im.levels, im.layers, pick(views, 7, (uint32_t)im.view_type));
    // A view's fields count only where its bit is set, so just the real overrides of the image are
    // printed.
    if (e.view && e.view->bits & VIEW_SET_FORMAT) sp(s, " view-nvn-fmt %#x", (unsigned)e.view->format);
    if (e.view && e.view->bits & VIEW_SET_LEVELS) sp(s, " view-levels %u+%u", e.view->base_level, e.view->nlevels);
    if (e.view && e.view->bits & VIEW_SET_LAYERS) sp(s, " view-layers %u+%u", e.view->min_layer, e.view->nlayers);
    if (b.kind == GFX_RES_TEX) {
        if (b.separate) sp(s, " | separate sampler (not replayed: default sampler)");
        else if (e.samp) describe_sampler(s, (int)(e.handle >> 20), e.samp);
        else sp(s, " | samp %d empty (default sampler)", (int)(e.handle >> 20));
    }
    sp(s, " | addr %#llx mirrored %d gpu_owned %d bound %d uploads %u last-check %d written-since %d",
       (unsigned long long)im.addr, im.mirrored, im.gpu_owned, im.bound, im.uploads, im.last_change, im.pages_written);
    sp(s, " | swz image %u%u%u%u slot %u%u%u%u", im.swz[0], im.swz[1], im.swz[2], im.swz[3], e.slot_swz[0],
       e.slot_swz[1], e.slot_swz[2], e.slot_swz[3]);
    if (e.view && e.view->bits & VIEW_SET_SWIZZLE)
        sp(s, " view %u%u%u%u", e.view->swz[0], e.view->swz[1], e.view->swz[2], e.view->swz[3]);
    sp(s, "\n");
}

void describe_ubo(std::string* s, const VkDumpBinding& b) {
    const char* st = stage_name(b.stage);
    sp(s, "    %s ubo c%d addr %#llx size %#llx", st, b.slot, (unsigned long long)b.ubo.addr,
       (unsigned long long)b.ubo.size);
    VkMemSpan span;
    // Resolving one byte is enough to learn whether the address is mapped; span.avail then tells
    // how far reading may go. The values are read straight from guest memory below, so this check
    // must come first.
    if (!b.ubo.addr || !vk_mem_resolve(b.ubo.addr, 1, &span)) return sp(s, " (not mapped)\n");
    const uint64_t avail = b.ubo.size ? std::min<uint64_t>(b.ubo.size, span.avail) : span.avail;
    const float* v = (const float*)(uintptr_t)b.ubo.addr;
    // Prints at most 16 vectors and only whole ones: a size of 40 bytes gives two, since the third
    // would end at 48.
    for (uint64_t i = 0; i < 16 && (i + 1) * 16 <= avail; i++)
        sp(s, "%s[%llu] %g %g %g %g", i % 4 == 0 ? "\n      " : " ", (unsigned long long)i, v[4 * i], v[4 * i + 1],
           v[4 * i + 2], v[4 * i + 3]);
    sp(s, "\n");
}

void describe_bindings(std::string* s, const VkDumpBinding* bindings, int n) {
    char db[32];
    for (int i = 0; i < n; i++) {
        const VkDumpBinding& b = bindings[i];
        const char* st = stage_name(b.stage);
        if (b.kind == GFX_RES_SSBO) {
            sp(s, "    %s ssbo at c%d+%#x%s, bound:", st, b.cbuf_slot, b.handle * 4, b.written ? " written" : "");
            for (int k = 0; k < 16; k++)
                if (b.ssbo && b.ssbo[k].addr)
                    sp(s, " %d=%#llx+%#llx", k, (unsigned long long)b.ssbo[k].addr, (unsigned long long)b.ssbo[k].size);
            sp(s, "\n");
        } else if (b.kind == GFX_RES_UBO) {
            if (dump_ubo && b.slot >= 3 && b.slot <= 20) describe_ubo(s, b);
        } else if (b.texel_buffer) {
            sp(s, "    %s %s slot %d: buffer texture (zero view bound)\n", st, b.kind == GFX_RES_TEX ? "tex" : "img", b.slot);
        } else {
            // A count of zero or less still describes one element, the same rule bindings_hash
            // uses.
            for (int k = 0; k < (b.count > 0 ? b.count : 1); k++) {
                sp(s, "    %s %s slot %d decl %s%s: ", st, b.kind == GFX_RES_TEX ? "tex" : "img", b.slot + k,
                   decl_name(b.type, db, sizeof db), b.kind == GFX_RES_IMG && b.written ? " store" : "");
                describe_element(s, b, b.elems[k]);
                // Textures are offered while a draw is being described, so only the first draw of
                // a group offers its own. vk_dump_flush_luts follows at the end of the pass or
                // dispatch.
                if (b.elems[k].img) vk_dump_offer_texture(b.elems[k].img, (int)(b.elems[k].handle & 0xFFFFF), b.kind == GFX_RES_IMG);
            }
        }
    }
}

// Hashes SSBO addresses, texture and image handles and the depth range, but not uniform buffers.
// Draws that differ only in their constants therefore share a group, and the constants printed are
// those of its first draw.
uint64_t bindings_hash(const VkDumpBinding* bindings, int n, const float* depth_range) {
    uint64_t h = 0xcbf29ce484222325ull;
    for (int i = 0; i < n; i++) {
        const VkDumpBinding& b = bindings[i];
        if (b.kind == GFX_RES_SSBO) {
            h = fnv(h, b.ssbo && b.slot >= 0 && b.slot < 16 ? b.ssbo[b.slot].addr : 0);
        } else if ((b.kind == GFX_RES_TEX || b.kind == GFX_RES_IMG) && b.elems) {
            // Array elements past the last slot, 127 for textures and 31 for images, are left out
            // of the hash.
            const int last = b.kind == GFX_RES_TEX ? 127 : 31;
            for (int k = 0; k < (b.count > 0 ? b.count : 1) && b.slot + k <= last; k++) h = fnv(h, b.elems[k].handle);
        }
    }
    uint64_t dr;
    memcpy(&dr, depth_range, 8);
    return fnv(h, dr);
}

// The first line has no indent because vk_dump_pass_end puts "pipe N (draws M): " in front of it.
// Calling this also writes the SPIR-V files of shaders not met before, through shader_hash.
std::string describe_draw(const VkDumpDraw* d) {
    std::string s;
    sp(&s, "vs %016llx fs %016llx prog %llu prim %d\n", (unsigned long long)shader_hash(d->vs),
       (unsigned long long)shader_hash(d->fs), (unsigned long long)d->prog_serial, d->prim);
    sp(&s,
       "    fixed: depth range %g..%g, vp0 %g,%g %gx%g%s, minus_w %d clamp %d, depth test %d write %d func %d, offset en "
       "%#x factor %g units %g clamp %g\n",
       d->depth_range[0], d->depth_range[1], d->vp0[0], d->vp0[1], d->vp0[2], d->vp0[3], d->has_vp ? "" : " (unset)",
       d->minus_w, d->clamp, d->depth_test, d->depth_write, d->depth_func, d->offset_enable, d->offset_factor,
       d->offset_units, d->offset_clamp);
    sp(&s, "    blend:");
    for (int i = 0; i < 4; i++) {
        const auto& b = d->blend[i];
        sp(&s, " t%d en %d %u/%u op %u a %u/%u op %u", i, b.enable, b.src, b.dst, b.op, b.asrc, b.adst, b.aop);
    }
    sp(&s, "\n    stencil test %d func front %u back %u zpass front %u back %u\n", d->stencil_test, d->stencil_func[0],
       d->stencil_func[1], d->stencil_zpass[0], d->stencil_zpass[1]);
    sp(&s, "    vertex input:");
    for (int i = 0; i < 16; i++)
        if (d->attr[i].format)
            sp(&s, " L%d fmt %#x stream %u off %u stride %u", i, d->attr[i].format, d->attr[i].stream, d->attr[i].offset,
               d->attr[i].stream < 16 ? d->stride[d->attr[i].stream] : 0);
    sp(&s, "\n");
    describe_bindings(&s, d->bindings, d->nbindings);
    return s;
}

// Which passes have their images saved: null, or why not.
const char* pass_refusal(int n, uint64_t sig, bool render_pass) {
    // Holding the count at zero outside the dumped frame keeps logged frames from using up the
    // cap.
    if (!shared.dump_frame_now) copied = 0;
    // The defaults of -1 match nothing, as n starts at 0. A listed pass is always accepted, but
    // listing doesn't exclude the others: with "12-15", pass 3 is still saved under the usual
    // rules.
    const bool listed = n >= pass_lo && n <= pass_hi;
    if (listed || (copied < kPassCap && (!render_pass || !skip_runs || sig != last_targets))) {
        copied++;
        return nullptr;
    }
    return copied >= kPassCap ? "pass cap" : "same targets as the previous pass";
}

}   // namespace

void vk_dump_init() {
    const char* v = cfg_get("QUIL_DUMP");
    if (!v || !*v || vk_dump_armed) return;
    if (v[0] == 'w') {
        // "w12.5" means 12.5 seconds of world time, kept as 12500000 microseconds. The negated
        // test below rejects NaN as well as zero and negative times.
        const double s = atof(v + 1);
        if (!(s > 0)) return;
        // A time beyond the clock's range is never reached.
        dump_at_us = s * 1e6 < 9.2e18 ? (uint64_t)(s * 1e6) : (uint64_t)INT64_MAX;
        // Matches no frame until vk_dump_present sees the time reached and sets the real number.
        // Until then all frames from log_from on count as earlier ones and are logged.
        dump_frame = ~0ull;
    } else {
        char* end;
        dump_frame = strtoull(v, &end, 10);
        // Zero, which is also what text without digits gives, leaves the dump off.
        if (!dump_frame) return;
    }
    const char* lg = cfg_get("QUIL_DUMP_LOG");
    log_from = lg ? strtoull(lg, nullptr, 10) : 0;
    skip_runs = on("QUIL_DUMP_SKIP_RUNS");
    dump_ubo = on("QUIL_DUMP_UBO");
    pass_lo = pass_hi = -1;
    if (const char* p = cfg_get("QUIL_DUMP_PASS")) {
        int lo, hi;
        // "12-15" fills both ends; "12" fills only lo and means that single pass. Anything else
        // leaves the range at -1, which matches nothing.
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
        // "37,1024x512" gives {37, 0}, an id, and {1024, 512}, a size. An entry followed by
        // anything but a comma is kept and ends the list.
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
    bd_addr = bd_size = bd_off = bd_stride = bd_w = bd_h = 0;
    if (const char* b = cfg_get("QUIL_DUMP_BUF")) {
        // The fields are separated by colons in this order, and base 0 accepts hex and decimal.
        // Parsing stops at the first field not followed by a colon, and the rest stay 0.
        uint64_t* fields[] = {&bd_addr, &bd_size, &bd_off, &bd_stride, &bd_w, &bd_h};
        const char* at = b;
        for (uint64_t* f : fields) {
            char* end;
            *f = strtoull(at, &end, 0);
            if (end == at || *end != ':') break;
            at = end + 1;
        }
        // The tables are made of whole dwords, so a stride of 18 becomes 16.
        bd_stride &= ~3ull;
        // Without a row width and count there is no table layout; the changed range and the raw
        // snapshots are still written.
        if (!bd_w || !bd_h) bd_stride = 0;
        if (bd_size) {
            snprintf(path, sizeof path, "%s/bufs.txt", dir);
            // Failing to open bufs.txt turns off only the buffer watch; the rest of the dump goes
            // on.
            if (!(bufs_f = fopen(path, "w"))) bd_size = 0;
        }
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

// Refreshes the frame flags under rec_lock and releases it before returning. Hooks must call this
// before taking the lock themselves, or they would deadlock. With QUIL_DUMP_LOG 118 and dump frame
// 120, frames 118 and 119 are logged and 120 is dumped.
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
        // Clearing the time makes this happen once; otherwise each later present would push the
        // dump frame further ahead.
        dump_at_us = 0;
        dump_frame = frame + 2;
        rt_log("vk_dump: world clock reached, dumping frame %llu", (unsigned long long)dump_frame);
    }
    if (frame != dump_frame) return;
    {
        std::lock_guard<std::mutex> g(rec_lock);
        if (finished) return;
        // Set before the wait below, so hooks that check from now on record nothing more.
        finished = 1;
    }
    // Queued snapshots and read-backs still need the files, so the wait comes before closing them.
    // No lock is held here, because buf_done takes img_lock through vk_dump_buf_compare.
    if (vk_ctx()) vk_sync_finish();
    {
        std::lock_guard<std::mutex> g(img_lock);
        fclose(images_f);
        images_f = nullptr;
        if (bufs_f) fclose(bufs_f);
        bufs_f = nullptr;
    }
    {
        std::lock_guard<std::mutex> g(rec_lock);
        fclose(passes_f);
        passes_f = nullptr;
    }
    rt_log("vk_dump: frame %llu: %d passes and dispatches, about %llu MB of PNGs in %s", (unsigned long long)frame, seq,
           (unsigned long long)(vk_dump_png_bytes() >> 20), dir);
}

void vk_dump_draw(VkDumpExec*, const VkDumpDraw* d) {
    if (!vk_dump_active()) return;
    std::lock_guard<std::mutex> g(rec_lock);
    pass_draws++;
    // Together with the pipeline this is the group key. It is worked out for each draw, while the
    // costly description is made once per group.
    const uint64_t th = bindings_hash(d->bindings, d->nbindings, d->depth_range);
    for (int i = 0; i < nents; i++)
        if (ents[i].p == d->pipeline && ents[i].th == th) {
            ents[i].draws++;
            return;
        }
    if (nents == kGroups) {
        // With the table full, a draw of a new combination is only counted; draws matching
        // existing groups are still added to them.
        ents_over++;
        return;
    }
    ents[nents++] = {d->pipeline, th, 1, describe_draw(d)};
}

void vk_dump_pass_end(VkDumpExec* ex) {
    if (!vk_dump_active()) return;
    std::lock_guard<std::mutex> g(rec_lock);
    const int n = seq++;
    uint64_t sig = 0xcbf29ce484222325ull;
    // Slots 0 to 7 are the colour targets and 8 is the depth target. Absent ones mix in zeros, so
    // the same image in another slot gives another signature.
    for (int i = 0; i < 9; i++) {
        const VkDumpTarget* t = i < 8 ? ex->color[i] : ex->depth;
        sig = fnv(sig, t && t->img ? (uint64_t)t->img->image : 0);
        // Level goes in the upper half and layer in the lower: level 2, layer 3 is 0x200000003.
        sig = fnv(sig, t ? (uint64_t)t->level << 32 | t->base_layer : 0);
    }
    const char* skip = pass_refusal(n, sig, true);
    // Updated even when the pass was refused, so with QUIL_DUMP_SKIP_RUNS only the first pass of a
    // run on the same targets is saved.
    last_targets = sig;
    std::string out;
    sp(&out, "pass %04d: render pass, draws %d, area %ux%u layers %u, fence %llu, frame %llu\n", n, pass_draws,
       ex->pass_w, ex->pass_h, ex->pass_layers, (unsigned long long)ex->fence, (unsigned long long)replayed_frame());
    vk_dump_passes_write(out.c_str());
    for (int i = 0; i < 8; i++)
        if (ex->color[i]) {
            char tag[4] = {'t', (char)('0' + i), 0};
            vk_dump_target_line(ex, ex->color[i], tag, n, skip);
        }
    if (ex->depth) vk_dump_target_line(ex, ex->depth, "td", n, skip);
    out.clear();
    for (int i = 0; i < nents; i++) {
        sp(&out, "  pipe %d (draws %d): %s", i, ents[i].draws, ents[i].text.c_str());
        // Releases the text now; the slot itself stays in the static table for the next pass.
        ents[i].text = std::string();
    }
    if (ents_over) sp(&out, "  ... %d more draws with other pipeline/texture sets\n", ents_over);
    vk_dump_passes_write(out.c_str());
    vk_dump_flush_luts(ex, n, skip != nullptr);
    buf_snap(ex, n);
    if (passes_f) fflush(passes_f);
    pass_draws = nents = ents_over = 0;
}

void vk_dump_dispatch(VkDumpExec* ex, const GfxShader* shader, const VkDumpBinding* bindings, int nbindings,
                      uint64_t prog_serial, const p_dispatch* dispatch) {
    if (!vk_dump_active()) return;
    std::lock_guard<std::mutex> g(rec_lock);
    const int n = seq++;
    const char* refused = pass_refusal(n, 0, false);
    // A dispatch ends a run: the next render pass is saved even if it has the same targets as the
    // one before the dispatch.
    last_targets = 0;
    std::string out;
    sp(&out, "pass %04d: dispatch %dx%dx%d cs %016llx prog %llu caller %#llx, fence %llu\n", n, dispatch->x,
       dispatch->y, dispatch->z, (unsigned long long)shader_hash(shader), (unsigned long long)prog_serial,
       (unsigned long long)dispatch->caller, (unsigned long long)ex->fence);
    describe_bindings(&out, bindings, nbindings);
    vk_dump_passes_write(out.c_str());
    for (int i = 0; i < nbindings && !refused; i++) {
        const VkDumpBinding& b = bindings[i];
        if (b.kind != GFX_RES_IMG || !b.written || b.texel_buffer || b.slot >= 32 || !b.elems || !b.elems[0].img)
            continue;
        const VkDumpImage& im = *b.elems[0].img;
        const view_t* v = b.elems[0].view;
        // Without an explicit view range the shader wrote level 0, layer 0. Only the first level
        // and layer of the view, and the first element of an image array, are saved.
        const uint32_t level = v && v->bits & VIEW_SET_LEVELS ? v->base_level : 0;
        const uint32_t layer = v && v->bits & VIEW_SET_LAYERS ? v->min_layer : 0;
        // Type 2 is a 3D image, which has depth slices but just one layer.
        if (level >= im.levels || layer >= (im.type == 2 ? 1 : im.layers)) continue;
        // Each level halves the size, but never below 1: a width of 5 at level 3 shifts to 0 and
        // is taken as 1.
        const uint32_t w = std::max(1u, im.width >> level), h = std::max(1u, im.height >> level);
        const uint32_t d = im.type == 2 ? std::max(1u, im.depth >> level) : 1;
        char fb[24], name[160], line[400];
        snprintf(name, sizeof name, "pass_%04d_img%d_%ux%u%s_%d_%s", n, b.slot, w, h, d > 1 ? "x3d" : "",
                 (int)im.format, vk_dump_fmt_name(im.format, fb, sizeof fb));
        if (im.type == 2) vk_dump_forget_texture(im.image);
        // A null result means the copy was recorded; otherwise the text is the reason, printed
        // after "skipped:".
        const char* why = im.samples >= 2 ? "multisampled"
                                          : vk_dump_copy_region(ex, im.image, im.format, im.aspect, level, layer, 0,
                                                                {w, h, d}, w, h, d, name);
        snprintf(line, sizeof line, "  writes img slot %d level %u layer %u depth %u -> %s.png%s%s\n", b.slot, level,
                 layer, d, name, why ? " skipped: " : "", why ? why : "");
        vk_dump_passes_write(line);
    }
    vk_dump_flush_luts(ex, n, refused != nullptr);
    buf_snap(ex, n);
    if (passes_f) fflush(passes_f);
}

void vk_dump_copy(VkDumpExec*, uint32_t op, const void* payload) {
    if (!vk_dump_active()) return;
    std::lock_guard<std::mutex> g(rec_lock);
    // vk_dump_present may have closed the file between the check above and taking the lock.
    if (!passes_f) return;
    // The last pass or dispatch recorded, or -1 when the copy precedes them all.
    const int p = seq - 1;
    // All texts are made before fprintf runs, so each needs its own buffer; a texture-to-texture
    // copy uses all four.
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
        // Both directions share this payload, and src is the buffer in both, so only the arrow and
        // the label change.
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

// The caller gets the live struct, whose frame flags change with each vk_dump_active call.
const VkDumpShared* vk_dump_shared() { return &shared; }

void vk_dump_images_line(const char* line) {
    std::lock_guard<std::mutex> g(img_lock);
    if (!images_f) return;
    fputs(line, images_f);
    fflush(images_f);
}

// Takes no lock: the hooks above call it with rec_lock already held, and locking again would
// deadlock.
void vk_dump_passes_write(const char* text) {
    if (passes_f) fputs(text, passes_f);
}

int vk_dump_wanted_texture(int id, uint32_t w, uint32_t h) {
    for (int i = 0; i < nwant_tex; i++)
        if (want_tex[i].b ? want_tex[i].a == w && want_tex[i].b == h : want_tex[i].a == (uint32_t)id) return 1;
    return 0;
}

void vk_dump_test_reset() {
    // Comes before img_lock because it waits for read-backs, whose callbacks may need that lock,
    // and before the files and bd_prev go away, which buf_done's comparison uses.
    vk_dump_img_reset();
    std::lock_guard<std::mutex> g(img_lock);
    if (passes_f) fclose(passes_f);
    if (images_f) fclose(images_f);
    if (bufs_f) fclose(bufs_f);
    passes_f = images_f = bufs_f = nullptr;
    free(bd_prev);
    bd_prev = nullptr;
    vk_dump_armed = 0;
    dump_at_us = log_from = 0;
    seq = nents = ents_over = pass_draws = nshaders = 0;
    shared = {};
}

void vk_dump_buf_compare(const uint8_t* snap, int pass) {
    std::lock_guard<std::mutex> g(img_lock);
    if (!bufs_f) return;
    // The first snapshot has nothing to compare with and is reported as changed in full.
    uint64_t lo = 0, hi = bd_size;
    if (bd_prev) {
        while (lo < bd_size && snap[lo] == bd_prev[lo]) lo++;
        // An unchanged buffer leaves no file and no line. Otherwise hi is trimmed from the end and
        // is exclusive: if only bytes 0x40 and 0x4f differ, the range is 0x40..0x50, equal bytes
        // between them included.
        if (lo == bd_size) return;
        while (hi > lo && snap[hi - 1] == bd_prev[hi - 1]) hi--;
    }
    char path[480];
    snprintf(path, sizeof path, "%s/buf_%04d.bin", dir, pass);
    if (FILE* f = fopen(path, "wb")) {
        if (fwrite(snap, 1, bd_size, f) != bd_size) rt_log("vk_dump: cannot write %s", path);
        fclose(f);
    }
    fprintf(bufs_f, "after pass %04d: bytes %#llx..%#llx changed\n", pass, (unsigned long long)lo, (unsigned long long)hi);
    if (bd_stride >= 4)
        for (uint32_t j = 0; j < bd_stride / 4; j++) dword_table(bufs_f, snap, j);
    // Allocated once and reused, which relies on bd_size staying fixed while the dump is armed.
    if (!bd_prev && !(bd_prev = (uint8_t*)malloc(bd_size))) rt_fatal("vk_dump: out of memory");
    memcpy(bd_prev, snap, bd_size);
    fflush(bufs_f);
}
