// Draw preparation: whether a draw is replayed, the translated shaders of the bound program
// (also for dispatches), the graphics pipeline with the time a draw may wait for it, and the
// binding of pipeline, dynamic state, resources and vertex buffers.
#include <algorithm>
#include <cstdlib>
#include <cstring>

#include "runtime/core/cfg.h"
#include "runtime/core/rt.h"
#include "runtime/kernel/kernel.h"
#include "runtime/nvn/gfx.h"
#include "runtime/vk/vk_draw_internal.h"
#include "runtime/vk/vk_hooks.h"
#include "runtime/vk/vk_internal.h"
#include "runtime/vk/vk_rec.h"

namespace vk_draw_impl {

namespace {

// Where each NVN stage of a program lies, per program serial.
struct StageMap {
    // 0 in an unused entry; find_stage uses the table for non-zero serials only, so an empty entry
    // cannot match.
    uint64_t serial;
    // Index into the program's stage array, or -1 when the program lacks the stage.
    int8_t idx[6];
    uint32_t len[6];
};
// Direct mapped: the top nine bits of the hashed serial choose the entry, and a program that lands
// on a taken one replaces it.
StageMap stagem[512];

// Translated shaders by program serial, stage and answers; way 0 is the most recently used.
struct ShaderEnt {
    uint64_t serial;
    int stage;
    int used;
    // Compared with memcmp and hashed as words, so every byte counts; shader_for starts from a
    // zeroed value for this reason.
    GfxShaderAnswers a;
    const GfxShader* s;
};
ShaderEnt shader_tab[2048][4];

// The shader memo: the last draw's shaders, kept while program, pipeline state and texture types
// cannot have changed. The pipeline memo: the last draw's pipeline for a byte-identical state.
struct MemoKey {
    // The pointer alone is not enough as a key, so the serial is compared beside it.
    const prog_t* prog;
    uint64_t serial;
    // gen changes tell of texture slots registered anew, tex_serial of texture binds. A differing
    // tex_serial is not yet a miss: the handles themselves are then compared.
    uint32_t gen, tex_serial;
    uint64_t tex[2][32], img[2][32];
    VkPipeState pipe;
};
struct ShaderMemo {
    int on = -1;   // -1 not read, 0 off, 1 on, 2 check
    bool valid;
    // Whether the program has a fragment stage at all; this lets a hit tell a vertex-only program
    // from one whose translation failed.
    int has_fs;
    MemoKey k;
    const GfxShader *vs, *fs;
} SM;
struct PipeMemo {
    int on = -1;
    bool valid;
    // Includes the shader pointers and the per-draw fields set in prepare_draw, so equal bytes
    // mean the same pipeline request.
    VkPipeState s;
    const VkPipeInfo* info;
} PM;

// Unset, empty and "1" mean on. An unknown word is logged and also means on, and so does "check"
// for a memo without a check mode; only "0" turns a memo off.
int memo_setting(const char* key, bool check) {
    const char* v = cfg_get(key);
    if (!v || !*v || strcmp(v, "1") == 0) return 1;
    if (check && strcmp(v, "check") == 0) return 2;
    if (strcmp(v, "0") != 0) rt_log("vk_exec: %s=%s is not 0 or 1%s: on", key, v, check ? " or check" : "");
    return strcmp(v, "0") == 0 ? 0 : 1;
}

// Compares the 32 slots of each graphics stage that carry texture types, not the higher texture
// slots, which have no part in the choice of shader.
bool same_handles(const VkExec* ex, const MemoKey& k) {
    for (int st = 0; st < 2; st++)
        if (memcmp(k.tex[st], ex->tex[st], sizeof k.tex[st]) || memcmp(k.img[st], ex->img[st], sizeof k.img[st]))
            return false;
    return true;
}

void memo_key(const VkExec* ex, uint32_t gen, MemoKey* k) {
    k->prog = ex->prog;
    k->serial = ex->prog->serial;
    k->gen = gen;
    k->tex_serial = ex->tex_serial;
    for (int st = 0; st < 2; st++) {
        memcpy(k->tex[st], ex->tex[st], sizeof k->tex[st]);
        memcpy(k->img[st], ex->img[st], sizeof k->img[st]);
    }
    // Taken from the replay's own state, before prepare_draw adds shaders and draw fields to its
    // copy, because the hit test compares against ex->pipe.
    k->pipe = ex->pipe;
}

int skip_mode = -1;
int64_t only_prog = -2;   // -2 not read, -1 every program
// The frame the wait budget belongs to and what is left of it. The start value matches no real
// frame, so the first budgeted draw refills it.
uint64_t wait_frame = ~0ull, wait_left_ns;
int wait_logs;

// Byte offsets in a stage's control block: the code length, the stage number and the first of
// three consecutive work-group sizes.
constexpr uint32_t kCtlCodeLen = 1796, kCtlStage = 1812, kCtlLocal = 1864;

uint32_t ctl_word(const uint8_t* ctl, uint32_t at) {
    uint32_t v;
    memcpy(&v, ctl + at, 4);
    return v;
}

// Entries without data or control are passed over, and the first entry of a stage wins over later
// ones. A program with a vertex entry and then a fragment entry gives idx {0, 1, -1, -1, -1, -1}.
void map_stages(const prog_t* p, int8_t idx[6], uint32_t len[6]) {
    memset(idx, -1, 6);
    memset(len, 0, 6 * sizeof(uint32_t));
    for (uint32_t i = 0; i < p->nstage && i < 6; i++) {
        if (!p->sd[i].data || !p->sd[i].control) continue;
        const uint8_t* ctl = (const uint8_t*)(uintptr_t)p->sd[i].control;
        const uint32_t st = ctl_word(ctl, kCtlStage);
        if (st < 6 && idx[st] < 0) {
            idx[st] = (int8_t)i;
            len[st] = ctl_word(ctl, kCtlCodeLen);
        }
    }
}

// Unset means mode 2, "strict" or "0" mode 0, "fullscreen" or "2" mode 2, and any other text mode
// 1. prepare_draw tests `> 0` for the recent-target rule and `< 2` for the full-screen wait.
int read_skip_mode() {
    const char* v = cfg_get("QUIL_PIPE_SKIP");
    const char* text = v ? v : "fullscreen";
    int m = !strcmp(text, "strict") || !strcmp(text, "0") ? 0 : !strcmp(text, "fullscreen") || !strcmp(text, "2") ? 2 : 1;
    rt_log("vk_exec: draws skipped while their pipeline builds: %s",
           m == 0 ? "only draws into per-frame passes (QUIL_PIPE_SKIP=strict)"
           : m == 1 ? "draws into passes with a target the previous frame rendered"
                    : "those and full-screen draws (QUIL_PIPE_SKIP=fullscreen)");
    return m;
}

// Depends on the order of the values, so callers must feed the same fields in the same sequence.
// It only picks a set; the full key is compared afterwards.
uint64_t mix(uint64_t h, uint64_t v) {
    h ^= v + 0x9e3779b97f4a7c15ull + (h << 6) + (h >> 2);
    return h * 0xff51afd7ed558ccdull;
}

// The texture type a shader must be translated for: 0 for no texture.
int type_of(uint64_t h) {
    // The caller holds the texture lock. A handle keeps the texture id in its low 20 bits and the
    // sampler id above them: 0x500003 is texture 3 with sampler 5.
    if (!h) return 0;
    view_t v;
    uint8_t hv = 0;
    VkTexImage* img = vk_texture_by_id_locked((int)(h & 0xfffff), &v, &hv);
    if (!img) return 0;
    // A target set in the view overrides the image's own type, since the shader samples through
    // the view.
    if (hv && (v.bits & VIEW_SET_TARGET)) return vk_pipeline_tex_type(v.target);
    switch (img->view_type) {
    case VK_IMAGE_VIEW_TYPE_1D: return GFX_TEX_1D;
    case VK_IMAGE_VIEW_TYPE_1D_ARRAY: return GFX_TEX_1D_ARRAY;
    case VK_IMAGE_VIEW_TYPE_2D_ARRAY: return img->samples > 1 ? GFX_TEX_2D_MS_ARRAY : GFX_TEX_2D_ARRAY;
    case VK_IMAGE_VIEW_TYPE_3D: return GFX_TEX_3D;
    case VK_IMAGE_VIEW_TYPE_CUBE: return GFX_TEX_CUBE;
    case VK_IMAGE_VIEW_TYPE_CUBE_ARRAY: return GFX_TEX_CUBE_ARRAY;
    default: return img->samples > 1 ? GFX_TEX_2D_MS : GFX_TEX_2D;
    }
}

// The slots (bits 0-31) whose types a translated stage asked for, per program serial and stage;
// all slots until a translation has told.
struct SlotMask {
    // Serial and stage must both be checked by the reader: the table is direct mapped, so the
    // entry found may belong to another program.
    uint64_t serial;
    int st;
    uint32_t m;
};
SlotMask slotm[4096];

// serial * 8 + stage gives each of the six stages its own number before hashing (serial 10, stage
// 1 is 81). The top 12 bits of the product index the 4096 entries.
SlotMask& slot_mask_of(uint64_t serial, int st) { return slotm[((serial * 8 + (uint64_t)st) * 0x9e3779b97f4a7c15ull) >> 52]; }

// The type of a handle kept in its memo entry, derived again when the handle changed or its slot
// was registered anew. A zero handle has token 1 (always valid, type 0).
uint8_t kept_type(uint64_t h, uint64_t& kh, uint64_t& tok, uint32_t& kgen, uint8_t& type, uint32_t gen, bool& locked) {
    // The cheap tests come first: the same generation proves that nothing was registered since,
    // and only otherwise is the slot's token compared.
    if (kh == h && tok && (kgen == gen || !h || vk_texture_slot_token((int)(h & 0xfffff)) == tok)) {
        kgen = gen;
        // In check mode a valid entry goes on to the lookup below, with tok still set so that the
        // two types get compared.
        if (tex_memo_mode() != 2 && SM.on != 2) return type;
    } else {
        // Clearing the token marks a real miss, so the comparison after the lookup is skipped and
        // the entry is refilled.
        tok = 0;
    }
    // The lock is taken at the first slot that needs it and kept for the rest of the caller's
    // loop; `locked` tells the caller to release it.
    if (!locked) {
        vk_texture_lock();
        locked = true;
    }
    const uint8_t t = (uint8_t)type_of(h);
    type_lookups++;
    // 0xff is no type but the sign of a mismatch in check mode, which shader_for turns into a
    // fatal error.
    if (tok && t != type) return 0xff;
    kh = h;
    tok = h ? vk_texture_slot_token((int)(h & 0xfffff)) : 1;
    kgen = gen;
    type = t;
    return t;
}

// Render-target feedback: what a texture handle samples, per handle.
struct SubRange {
    // Null when the handle has no texture; feedback_scan passes over such a range.
    VkImage image;
    uint32_t l0, l1, a0, a1;   // levels [l0, l1), layers [a0, a1)
    bool operator==(const SubRange&) const = default;
};
struct FeedbackMemo {
    // A token of 0 marks an entry without content, so handle and token are both tested.
    uint64_t h, tok;
    uint32_t gen;
    SubRange r;
};
// Indexed by the top 13 bits of the hashed handle; colliding handles replace each other.
FeedbackMemo FM[8192];

// Copies of render targets made for draws that sample their own target.
struct SnapImage {
    VkImage image;
    VmaAllocation alloc;
    VkFormat format;
    // slot is the colour target index and part of the key: two targets of equal format and size in
    // one draw must not share a copy.
    uint32_t w, h, slot;
};
SnapImage snap_imgs[8];
// Entries of snap_imgs in use. They are filled from the front and released together in
// feedback_shutdown.
int nsn;
bool no_copy_logged;

// The caller holds the texture lock. Without a view override the range is the whole image.
SubRange subrange_lookup(uint64_t h) {
    view_t v;
    uint8_t hv = 0;
    const VkTexImage* img = vk_texture_by_id_locked((int)(h & 0xfffff), &v, &hv);
    if (!img) return {};
    SubRange r = {img->image, 0, img->levels, 0, img->layers};
    // A count of 0 in the view means the rest of the image, as the texture's descriptor takes it.
    if (hv && (v.bits & VIEW_SET_LEVELS)) {
        // Base level 2 with three levels is [2, 5); with a count of 0 on a ten-level image it is
        // [2, 10).
        r.l0 = v.base_level;
        r.l1 = v.nlevels ? r.l0 + v.nlevels : img->levels;
    }
    if (hv && (v.bits & VIEW_SET_LAYERS)) {
        r.a0 = v.min_layer;
        r.a1 = v.nlayers ? r.a0 + v.nlayers : img->layers;
    }
    return r;
}

// The subresources handle h samples; called under the texture lock.
SubRange subrange_of(uint64_t h, uint32_t gen) {
    // With the memo off, each call does a lookup and the table is left untouched.
    if (!tex_memo_mode()) return subrange_lookup(h);
    FeedbackMemo& e = FM[(h * 0x9e3779b97f4a7c15ull) >> 51];
    if (e.h == h && e.tok && (e.gen == gen || vk_texture_slot_token((int)(h & 0xfffff)) == e.tok)) {
        // Moving the entry to the current generation lets the next use pass without the token
        // test.
        e.gen = gen;
        if (tex_memo_mode() == 2 && !(subrange_lookup(h) == e.r))
            rt_fatal("vk_exec: feedback memo of handle %#llx differs from a lookup", (unsigned long long)h);
        return e.r;
    }
    const uint64_t tok = vk_texture_slot_token((int)(h & 0xfffff));
    const SubRange r = subrange_lookup(h);
    // A slot without a token cannot be validated later, so its range is returned but not kept.
    if (tok) e = {h, tok, gen, r};
    return r;
}

// The targets of the pass (bits 0-7 colour, bit 8 depth) that the fragment shader's textures cover.
uint32_t feedback_scan(VkExec* ex, const GfxShader* fs) {
    // The answer depends on the shader, the bound textures and the pass only, so it is kept in ex
    // until one of their serials or the shader changes.
    if (ex->fb_fs == fs && ex->fb_serial == ex->tex_serial && ex->fb_pass == ex->pass_serial) return ex->fb_sampled;
    const GfxShaderRes* res = nullptr;
    const int n = gfx_shader_resources(fs, GFX_RES_TEX, &res);
    uint32_t mask = 0;
    const uint32_t gen = vk_texture_slots_gen();
    // Needs the same image, a level inside the range and overlapping layers; a 3D target ignores
    // layers. A target at level 1, layer 2 is covered by levels [0, 4), layers [0, 6), since 2 < 6
    // and 0 < 3.
    auto covers = [](const VkExecTarget& t, const SubRange& r) {
        return t.image && t.image == r.image && t.level >= r.l0 && t.level < r.l1 &&
               (t.is3d || (t.base_layer < r.a1 && r.a0 < t.base_layer + t.layers));
    };
    // One lock spans the whole scan, as subrange_of needs it for every handle.
    vk_texture_lock();
    for (int i = 0; i < n; i++)
        for (int e = 0; e < (res[i].count ? res[i].count : 1); e++) {
            // Elements of a texture array take consecutive slots, and a count of 0 stands for a
            // single texture.
            const int slot = res[i].slot + e;
            if (slot < 0 || slot > 127 || !ex->tex[1][slot]) continue;
            const SubRange r = subrange_of(ex->tex[1][slot], gen);
            if (!r.image) continue;
            for (uint32_t k = 0; k < ex->pass_ncolor && k < 8; k++)
                if (covers(ex->color[k], r)) mask |= 1u << k;
            if (covers(ex->depth, r)) mask |= 0x100;
        }
    vk_texture_unlock();
    ex->fb_fs = fs;
    ex->fb_serial = ex->tex_serial;
    ex->fb_pass = ex->pass_serial;
    ex->fb_sampled = mask;
    return mask;
}

// A copy image for target slot of the format and size, kept for later draws; null when none can be had.
VkImage snap_image(VkFormat format, uint32_t w, uint32_t h, uint32_t slot) {
    // At most eight copies exist, so a linear search is enough. An image found here is handed out
    // again with its old content; the caller copies over it before the draw.
    for (int i = 0; i < nsn; i++)
        if (snap_imgs[i].format == format && snap_imgs[i].w == w && snap_imgs[i].h == h && snap_imgs[i].slot == slot)
            return snap_imgs[i].image;
    SnapImage s = {VK_NULL_HANDLE, nullptr, format, w, h, slot};
    bool made = false;
    // Entries are never evicted: once eight combinations exist, a new one gets no copy and its
    // draw samples the target itself.
    if (nsn < 8) {
        VkImageCreateInfo ii = {VK_STRUCTURE_TYPE_IMAGE_CREATE_INFO};
        ii.imageType = VK_IMAGE_TYPE_2D;
        ii.format = format;
        ii.extent = {w, h, 1};
        ii.mipLevels = 1;
        ii.arrayLayers = 1;
        ii.samples = VK_SAMPLE_COUNT_1_BIT;
        ii.tiling = VK_IMAGE_TILING_OPTIMAL;
        ii.usage = VK_IMAGE_USAGE_TRANSFER_DST_BIT | VK_IMAGE_USAGE_SAMPLED_BIT;
        VmaAllocationCreateInfo ai = {};
        ai.usage = VMA_MEMORY_USAGE_AUTO_PREFER_DEVICE;
        made = vmaCreateImage(g_vk.vma, &ii, &ai, &s.image, &s.alloc, nullptr) == VK_SUCCESS;
    }
    if (!made) {
        if (!no_copy_logged)
            rt_log("vk: no copy for a target its own draw samples (%ux%u format %d): the draw reads the target", w, h,
                   (int)format);
        no_copy_logged = true;
        return VK_NULL_HANDLE;
    }
    // Moves the new image from undefined to the general layout once. Reused copies are already in
    // that layout, which the general-layout copy in feedback_snapshot relies on.
    rc_image_barrier(vk_upload_begin(), s.image, VK_PIPELINE_STAGE_2_NONE, 0, VK_IMAGE_LAYOUT_UNDEFINED,
                     VK_PIPELINE_STAGE_2_ALL_COMMANDS_BIT, VK_ACCESS_2_MEMORY_READ_BIT | VK_ACCESS_2_MEMORY_WRITE_BIT,
                     VK_IMAGE_LAYOUT_GENERAL);
    vk_upload_end();
    snap_imgs[nsn++] = s;
    rt_log("vk: a draw samples a target it writes: it reads a copy (%ux%u format %d, target %u)", w, h, (int)format,
           slot);
    return s.image;
}

// Copies the covered colour targets the draw writes; those leave the mask and their textures read the copy.
uint32_t feedback_snapshot(VkExec* ex, const VkPipeState* s, uint32_t mask) {
    VkImage copy[8];
    uint32_t which = 0;
    for (uint32_t k = 0; k < ex->pass_ncolor && k < 8; k++) {
        const VkExecTarget& t = ex->color[k];
        copy[k] = VK_NULL_HANDLE;
        // Targets that are not covered, have no image, are 3D or are block targets stay in the
        // mask and go on to the feedback handling in feedback_prepare.
        if (!(mask >> k & 1) || !t.image || !t.img || t.is3d || t.blocks) continue;
        const VkTexImage& img = *t.img;
        // Only a plain 2D colour image with one level, layer and sample can be copied whole by the
        // single region below, and only a target this draw writes needs it.
        if (img.type != VK_IMAGE_TYPE_2D || img.levels != 1 || img.layers != 1 || img.samples != 1 ||
            img.aspect != VK_IMAGE_ASPECT_COLOR_BIT || !vk_pipeline_target_wmask(s, (int)k))
            continue;
        copy[k] = snap_image(img.format, img.width, img.height, k);
        if (copy[k]) which |= 1u << k;
    }
    if (!which) return mask;
    // Vulkan does not allow image copies inside a render pass, so the copies are grouped between
    // this barrier and the pass begin that follows them.
    vk_exec_barrier(ex);
    for (uint32_t k = 0; k < 8; k++) {
        if (!(which >> k & 1)) continue;
        const VkExecTarget& t = ex->color[k];
        VkImageCopy r = {};
        r.srcSubresource = r.dstSubresource = {VK_IMAGE_ASPECT_COLOR_BIT, 0, 0, 1};
        r.extent = {t.img->width, t.img->height, 1};
        rc_copy_image_general(ex->cb, {t.image, VK_IMAGE_ASPECT_COLOR_BIT}, {copy[k], VK_IMAGE_ASPECT_COLOR_BIT}, 1, &r);
        ex->recorded++;
        // snap_of and snap are parallel lists, the target and its copy. They hold for one draw:
        // prepare_draw sets nsnap back to 0 before the next one is examined.
        ex->snap_of[ex->nsnap] = t.image;
        ex->snap[ex->nsnap++] = copy[k];
        vk_exec_frame.fb_snaps++;
    }
    vk_exec_pass_begin(ex);
    // Copied targets no longer count as feedback: mask 0b101 with target 0 copied leaves 0b100.
    return mask & ~which;
}

// The targets the draw samples while they are in feedback-loop use (bits as feedback_scan).
uint32_t feedback_prepare(VkExec* ex, const VkPipeState* s) {
    // Runs before the pipeline is chosen, because the returned bits go into the pipeline state. It
    // may end and begin the pass, so nothing of the draw may have been recorded yet.
    uint32_t mask = feedback_scan(ex, s->fs);
    if (fb_snap < 0) fb_snap = memo_setting("QUIL_FEEDBACK_SNAP", false);
    if (fb_snap && mask) mask = feedback_snapshot(ex, s, mask);
    // Sampling a target matters only when it has writes that no barrier has covered; a target that
    // is sampled but not dirty needs no action here.
    const uint32_t flags = ex->fb_dirty & mask;
    if (flags) vk_exec_frame.fb_draws++;
    // In this mode a new pass separates the writes from the reads. Returning 0 keeps the feedback
    // bits out of the pipeline state and makes prepare_draw skip the barrier.
    if (g_vk.feedback == 1) {
        if (flags) {
            vk_exec_pass_end(ex);
            vk_exec_pass_begin(ex);
            vk_exec_frame.fb_restarts++;
        }
        return 0;
    }
    // A dirty sampled target that the current pass does not hold in feedback-loop use. Its image
    // is marked as learned before the pass is begun again, so the order of the two steps matters.
    if (flags & ~ex->fbl_mask) {
        auto learn = [](const VkExecTarget& t) {
            // Marks only images that carry fb_usage; the others are left as they are and stay out
            // of the learned set.
            if (t.image && t.img && t.img->fb_usage) const_cast<VkTexImage*>(t.img)->fb_learned = 1;
        };
        for (uint32_t k = 0; k < 8; k++)
            if (flags >> k & 1) learn(ex->color[k]);
        if (flags & 0x100) learn(ex->depth);
        vk_exec_pass_end(ex);
        vk_exec_pass_begin(ex);
        vk_exec_frame.fb_restarts++;
    }
    // Only targets that the pass now holds in loop use are reported: fbl_mask 0x101 with mask
    // 0x001 gives 0x001.
    return ex->fbl_mask & mask;
}

// What the frame dump sees of a draw: view records of the replay's state, rebuilt per draw.
struct DumpViews {
    // Room for nine targets and 1024 texture or image elements, matching the element limit in
    // dump_bindings.
    VkDumpImage imgs[9 + 1024];
    int nimg;
    VkDumpTarget targets[9];
    VkDumpElement elems[1024];
    samp_par samps[1024];
    view_t views[1024];
    VkDumpBinding bindings[128];
} DV;

// Returns null for no texture and when the table is full. The records live in DV and are valid
// until the next dump_exec.
const VkDumpImage* dump_image(const VkTexImage* t) {
    if (!t || DV.nimg == (int)(sizeof DV.imgs / sizeof DV.imgs[0])) return nullptr;
    VkDumpImage& d = DV.imgs[DV.nimg++];
    d = {t->image, t->format, t->type == VK_IMAGE_TYPE_3D ? 2 : 1, t->aspect, t->width, t->height, t->depth,
         t->levels, t->layers, t->samples, t->addr, 0, t->view_type, t->mirrored, t->gpu_owned, t->bound, 0, 0, {}};
    vk_texture_debug(t, &d.uploads, &d.last_change, &d.pages_written);
    memcpy(d.swz, t->swz, 4);
    return &d;
}

const VkDumpTarget* dump_target(const VkExecTarget& t, int i) {
    if (!t.tex) return nullptr;
    VkDumpTarget& d = DV.targets[i];
    // Caps the shift below 32, where C++ leaves the result undefined. The size of a level never
    // drops below 1: width 256 is 32 at level 3 and 1 at level 9.
    const uint32_t lv = std::min<uint32_t>(t.level, 31);
    d = {dump_image(t.img), (uint32_t)t.nvn_format, (uint32_t)t.tex->d.target, t.width, t.height, t.level,
         t.base_layer, t.layers, t.blocks, std::max(1u, t.tex->d.width >> lv), std::max(1u, t.tex->d.height >> lv)};
    return &d;
}

VkDumpExec dump_exec(VkExec* ex) {
    // Starts the image table afresh, so dump_exec has to run before dump_bindings, which appends
    // to the same table.
    DV.nimg = 0;
    VkDumpExec de = {ex->cb, ex->fence, 0, ex->pass_w, ex->pass_h, ex->pass_layers, {}, nullptr};
    for (uint32_t i = 0; i < ex->pass_ncolor && i < 8; i++) de.color[i] = dump_target(ex->color[i], (int)i);
    de.depth = dump_target(ex->depth, 8);
    return de;
}

// The pipeline's bindings with what each bound element resolves to; the count through nbind.
const VkDumpBinding* dump_bindings(VkExec* ex, const VkPipeInfo* info, int* nbind) {
    int nb = 0, ne = 0;
    vk_texture_lock();
    for (uint32_t i = 0; i < info->n_bindings && nb < 128; i++) {
        const VkPipeBinding& b = info->bindings[i];
        const GfxShaderRes* r = b.res;
        if (!r) continue;
        // The replay keeps its binding arrays by NVN stage, where compute is 5, so the
        // translator's stage is mapped back first.
        const int st = b.stage == GFX_STAGE_VS ? 0 : b.stage == GFX_STAGE_FS ? 1 : 5;
        VkDumpBinding& o = DV.bindings[nb++];
        // The records are reused from draw to draw; without the reset, elements of an earlier
        // binding would remain.
        o = {};
        o.stage = b.stage;
        o.kind = b.kind;
        o.texel_buffer =
            b.type == VK_DESCRIPTOR_TYPE_UNIFORM_TEXEL_BUFFER || b.type == VK_DESCRIPTOR_TYPE_STORAGE_TEXEL_BUFFER;
        o.slot = r->slot;
        o.cbuf_slot = r->cbuf_slot;
        o.handle = r->handle;
        o.type = r->type;
        o.written = r->flags & 1;
        o.separate = r->separate;
        o.count = b.count ? b.count : 1;
        o.ssbo = ex->ssbo[st];
        // Shader slots 3 to 20 are uniform buffers 0 to 17 of the stage, so slot 5 reads
        // ubo[st][2]. Other slots leave the range empty.
        if (b.kind == GFX_RES_UBO && r->slot >= 3 && r->slot <= 20) o.ubo = ex->ubo[st][r->slot - 3];
        if (b.kind != GFX_RES_TEX && b.kind != GFX_RES_IMG) continue;
        // A binding that would overrun the element table is still listed, but with no elements;
        // smaller ones after it may still fit.
        if (ne + o.count > 1024) {
            o.count = 0;
            continue;
        }
        o.elems = DV.elems + ne;
        for (int e = 0; e < o.count; e++) {
            const int slot = r->slot + e, lim = b.kind == GFX_RES_IMG ? 32 : 128;
            // A slot outside the stage's array (32 images, 128 textures) counts as handle 0 and
            // gives an element with null pointers.
            const uint64_t h = slot < 0 || slot >= lim ? 0 : b.kind == GFX_RES_IMG ? ex->img[st][slot] : ex->tex[st][slot];
            VkDumpElement& x = DV.elems[ne];
            x = {h, nullptr, nullptr, nullptr, {}};
            uint8_t hv = 0;
            if (h) x.img = dump_image(vk_texture_by_id_locked((int)(h & 0xfffff), &DV.views[ne], &hv));
            if (hv) x.view = &DV.views[ne];
            if (h && vk_sampler_params((int)(h >> 20), &DV.samps[ne])) x.samp = &DV.samps[ne];
            if (h) vk_texture_slot_swz((int)(h & 0xfffff), x.slot_swz);
            ne++;
        }
    }
    vk_texture_unlock();
    *nbind = nb;
    return DV.bindings;
}

void dump_draw(VkExec* ex, const VkPipeState& s, int prim, const VkPipeInfo* info) {
    VkDumpExec de = dump_exec(ex);
    VkDumpDraw d = {};
    d.pipeline = info->pipeline;
    d.vs = s.vs;
    d.fs = s.fs;
    d.prog_serial = ex->prog ? ex->prog->serial : 0;
    d.prim = prim;
    memcpy(d.depth_range, ex->depth_range, sizeof d.depth_range);
    d.has_vp = ex->has_vp;
    memcpy(d.vp0, ex->vp[0], sizeof d.vp0);
    // Depth and stencil share one packed word: bit 0 test, bit 1 write, bits 2-5 function, bit 6
    // stencil test, then the stencil fields. 0x7 means test and write on with function 1.
    const uint64_t ds = s.ds.v;
    d.minus_w = s.depth_minus_w;
    d.clamp = s.depth_clamp;
    d.depth_test = (int)(ds & 1);
    d.depth_write = (int)(ds >> 1 & 1);
    d.depth_func = (int)(ds >> 2 & 15);
    d.offset_enable = s.poly.v >> 5 & 7;
    d.offset_factor = ex->poly_offset.factor;
    d.offset_units = ex->poly_offset.units;
    d.offset_clamp = ex->poly_offset.clamp;
    for (int i = 0; i < 4; i++) {
        const uint64_t b = s.blend[i].v;
        d.blend[i] = {(int)(s.color.v >> i & 1), (uint32_t)(b >> 3 & 127), (uint32_t)(b >> 10 & 127),
                      (uint32_t)(b >> 31 & 7), (uint32_t)(b >> 17 & 127), (uint32_t)(b >> 24 & 127),
                      (uint32_t)(b >> 34 & 7)};
    }
    d.stencil_test = (int)(ds >> 6 & 1);
    d.stencil_func[0] = (uint32_t)(ds >> 7 & 15);
    d.stencil_func[1] = (uint32_t)(ds >> 11 & 15);
    d.stencil_zpass[0] = (uint32_t)(ds >> 23 & 15);
    d.stencil_zpass[1] = (uint32_t)(ds >> 35 & 15);
    for (int i = 0; i < 16; i++) {
        // The layout that attr_at in the draw notes also unpacks: format, then offset, with the
        // stream in the top five bits.
        const uint32_t a = s.vattr[i];
        d.attr[i] = {a & 0xff, a >> 27, a >> 8 & 0x7ffff};
        d.stride[i] = s.vstream[i].stride;
    }
    d.bindings = dump_bindings(ex, info, &d.nbindings);
    vk_dump_draw(&de, &d);
    // The dump may record commands of its own; adding them keeps the count for the command buffer
    // complete. The other dump hooks do the same.
    ex->recorded += (int32_t)de.recorded;
}

VkFsr3Tex fsr3_tex(const VkTexImage* t) {
    if (!t) return {};
    return {t->image, t->format, t->samples, t->aspect, t->addr, 0, 0};
}

// A 2D view of level 0, layer 0 of the texture at fragment slot `slot`.
VkImageView fsr3_view(void* ctx, int slot, VkImageAspectFlags aspect) {
    // Called back through VkFsr3Pass with ctx set to the VkExec. The slot indexes the fragment
    // textures without a range check, so the caller must pass a valid one.
    const VkExec* ex = (const VkExec*)ctx;
    const uint64_t h = ex->tex[1][slot];
    const VkTexImage* img = h ? vk_texture_by_id((int)(h & 0xfffff), nullptr, nullptr) : nullptr;
    // No view is given for a multisampled image or one that lacks the wanted aspect; the caller
    // gets a null handle.
    if (!img || img->samples > 1 || !(img->aspect & aspect)) return VK_NULL_HANDLE;
    return vk_exec_target_view(img, img->format, VK_IMAGE_VIEW_TYPE_2D, aspect, 0, 0, 1, 0);
}

}  // namespace

// One row per NVN stage, so graphics and compute lookups do not push out each other's types.
TypeMemo AC[6];
uint64_t type_lookups;

int tex_memo_mode() {
    static int mode = -1;   // -1 not read, 0 off, 1 on, 2 check
    if (mode < 0) mode = memo_setting("QUIL_TEX_MEMO", true);
    return mode;
}

int find_stage(const prog_t* p, int st, const uint8_t** ctl, const uint8_t** code, uint32_t* len) {
    // Returns 0 and leaves the outputs untouched for a missing program, a stage out of range or a
    // stage the program lacks.
    if (!p || st < 0 || st > 5) return 0;
    int8_t tidx[6];
    uint32_t tlen[6];
    const int8_t* idx = tidx;
    const uint32_t* lens = tlen;
    // A serial of 0 cannot identify a program, so such a program is mapped again on each call into
    // the local arrays.
    if (p->serial) {
        StageMap& m = stagem[(p->serial * 0x9e3779b97f4a7c15ull) >> 55];
        if (m.serial != p->serial) {
            map_stages(p, m.idx, m.len);
            m.serial = p->serial;
        }
        idx = m.idx;
        lens = m.len;
    } else {
        map_stages(p, tidx, tlen);
    }
    if (idx[st] < 0) return 0;
    *ctl = (const uint8_t*)(uintptr_t)p->sd[idx[st]].control;
    *code = (const uint8_t*)(uintptr_t)p->sd[idx[st]].data;
    *len = lens[st];
    return 1;
}

const GfxShader* shader_for(VkExec* ex, int st, int* present, int* pending, int await) {
    const uint8_t *ctl, *code;
    uint32_t len;
    *present = 0;
    if (pending) *pending = 0;
    // A null result with *present 0 means the program has no such stage; with *present 1 the
    // translation failed or is still pending.
    if (!find_stage(ex->prog, st, &ctl, &code, &len)) return nullptr;
    *present = 1;
    // Zeroed because all bytes are hashed and compared: leftover bytes would make equal answers
    // look different.
    GfxShaderAnswers a = {}, unused = {};
    // The pipeline state yields the answers of both graphics stages at once; the half for the
    // other stage is thrown away.
    if (st == 0) vk_pipeline_answers(&ex->pipe, &a, &unused);
    else if (st == 1) vk_pipeline_answers(&ex->pipe, &unused, &a);
    else
        for (int i = 0; i < 3; i++) {
            const uint32_t l = ctl_word(ctl, kCtlLocal + 4 * i);
            // Limits each work-group size to what 16 bits hold, from 1 up: 0 becomes 1 and 70000
            // becomes 65535.
            a.local[i] = (uint16_t)(l < 1 ? 1 : l > 0xffff ? 0xffff : l);
        }
    const uint64_t serial = ex->prog->serial;
    uint32_t mask = ~0u;
    if (serial) {
        const SlotMask& e = slot_mask_of(serial, st);
        // Knowing which slots the shader asked for saves lookups and keeps unrelated textures out
        // of the key, so binding them does not lead to another entry.
        if (e.serial == serial && e.st == st) mask = e.m;
    }
    const uint32_t gen = vk_texture_slots_gen();
    const uint64_t lookups = type_lookups;
    bool locked = false;
    TypeMemo& ac = AC[st];
    // Visits the set bits from the lowest up, each step clearing one: mask 0b1001 handles slots 0
    // and 3. Slots not visited keep type 0.
    for (uint32_t m = mask; m; m &= m - 1) {
        const int slot = __builtin_ctz(m);
        const uint8_t tt = kept_type(ex->tex[st][slot], ac.tex[slot], ac.ttok[slot], ac.tgen[slot], ac.tt[slot], gen, locked);
        const uint8_t it = kept_type(ex->img[st][slot], ac.img[slot], ac.itok[slot], ac.igen[slot], ac.it[slot], gen, locked);
        if (tt == 0xff || it == 0xff) {
            vk_texture_unlock();
            rt_fatal("vk_exec: kept texture types of stage %d slot %d differ from a lookup", st, slot);
        }
        a.tex_type[slot] = tt;
        a.img_type[slot] = it;
    }
    if (locked) vk_texture_unlock();
    if (BS.on > 0) BS.ac_miss += type_lookups - lookups;
    ShaderEnt* set = nullptr;
    if (serial) {
        // Serial, stage and all answers choose the set. Programs with serial 0 skip the table,
        // both here and when storing.
        uint64_t h = mix(mix(0, serial), (uint64_t)st);
        const uint64_t* w = (const uint64_t*)&a;
        for (size_t i = 0; i < sizeof a / 8; i++) h = mix(h, w[i]);
        set = shader_tab[h & 2047];
        for (int k = 0; k < 4; k++) {
            if (!set[k].used || set[k].serial != serial || set[k].stage != st || memcmp(&set[k].a, &a, sizeof a)) continue;
            // The entry is copied out first because the move overwrites its place. On a hit in way
            // 2, ways 0 and 1 move to 1 and 2, and the copy goes to way 0.
            const ShaderEnt e = set[k];
            memmove(set + 1, set, sizeof(ShaderEnt) * k);
            set[0] = e;
            return e.s;
        }
    }
    const int gs = st == 0 ? GFX_STAGE_VS : st == 1 ? GFX_STAGE_FS : GFX_STAGE_CS;
    const GfxShader* s;
    // Three ways to translate: await for a draw that must not be lost, async when the caller can
    // take a pending answer, and otherwise a direct call.
    if (await) {
        s = gfx_shader_await(gs, ctl, code, len, &a);
    } else if (pending && vk_pipeline_async_on()) {
        s = gfx_shader_get_async(gs, ctl, code, len, &a, pending);
        // Nothing is stored for a pending shader, so the next draw asks again.
        if (*pending) return nullptr;
    } else {
        s = gfx_shader_get(gs, ctl, code, len, nullptr, &a);
    }
    // Failures are not stored either: later draws ask the translator again, while the warning
    // appears once.
    if (!s) {
        WARN(W_SHADER, "a stage %d shader of program %llu failed to translate: draws with it are skipped", st,
                  (unsigned long long)serial);
        return nullptr;
    }
    if (serial) {
        // Filled after the first translation only; until then all 32 slots go into the key.
        SlotMask& e = slot_mask_of(serial, st);
        if (e.serial != serial || e.st != st) e = {serial, st, gfx_shader_slot_mask(s)};
    }
    if (set) {
        // Drops way 3, the least recently used, and puts the new entry in front.
        memmove(set + 1, set, sizeof(ShaderEnt) * 3);
        set[0] = {serial, st, 1, a, s};
    }
    return s;
}

uint64_t memo_hits[2];
int fb_snap = -1;

void feedback_barrier(VkExec* ex) {
    VkMemoryBarrier2 mb = {VK_STRUCTURE_TYPE_MEMORY_BARRIER_2};
    mb.srcStageMask = VK_PIPELINE_STAGE_2_EARLY_FRAGMENT_TESTS_BIT | VK_PIPELINE_STAGE_2_LATE_FRAGMENT_TESTS_BIT |
                      VK_PIPELINE_STAGE_2_COLOR_ATTACHMENT_OUTPUT_BIT;
    mb.srcAccessMask = VK_ACCESS_2_COLOR_ATTACHMENT_WRITE_BIT | VK_ACCESS_2_DEPTH_STENCIL_ATTACHMENT_WRITE_BIT;
    mb.dstStageMask = VK_PIPELINE_STAGE_2_FRAGMENT_SHADER_BIT;
    mb.dstAccessMask = VK_ACCESS_2_SHADER_SAMPLED_READ_BIT;
    VkDependencyInfo dep = {VK_STRUCTURE_TYPE_DEPENDENCY_INFO};
    // By region: each pixel waits only for the writes to its own part of the target, as Vulkan
    // requires for such a barrier inside a render pass.
    dep.dependencyFlags = VK_DEPENDENCY_BY_REGION_BIT;
    dep.memoryBarrierCount = 1;
    dep.pMemoryBarriers = &mb;
    rc_vkCmdPipelineBarrier2(ex->cb, &dep);
    ex->recorded++;
    // All target writes so far are now covered; feedback_written sets the bits again for the draws
    // that follow.
    ex->fb_dirty = 0;
    vk_exec_frame.fb_barriers++;
}

void feedback_written(VkExec* ex, const VkPipeState* s) {
    if (!g_vk.feedback) return;
    const uint64_t ds = s->ds.v;
    // Depth counts as written when test and write are both on, or when the stencil test is on. ds
    // = 2, write without test, does not mark it, because Vulkan writes no depth with the test off.
    if (ex->depth.image && (((ds & 3) == 3) || (ds >> 6 & 1))) ex->fb_dirty |= 0x100;
    for (uint32_t k = 0; k < ex->pass_ncolor && k < 8; k++)
        if (ex->color[k].image && vk_pipeline_target_wmask(s, (int)k)) ex->fb_dirty |= 1u << k;
}

void feedback_shutdown() {
    for (int i = 0; i < nsn; i++) {
        // Views and other records of the image are told first, then the image is handed to
        // deferred destruction, so commands still in flight can finish.
        vk_exec_image_gone(snap_imgs[i].image);
        vk_defer_image(snap_imgs[i].image, snap_imgs[i].alloc);
    }
    memset(snap_imgs, 0, sizeof snap_imgs);
    nsn = 0;
}

int feedback_copies() { return nsn; }

void memo_reset() {
    // Only the contents are forgotten; the settings stay read. The info pointer is cleared because
    // the pipelines it points to are about to go.
    SM.valid = false;
    PM.valid = false;
    PM.info = nullptr;
}

int prepare_draw(VkExec* ex, int prim, int32_t count, int restart) {
    // The armed state was stored by the previous draw from vk_exec_fsr3_pass; the value 2 closes
    // that draw's pass before this one is examined.
    if (ex->fsr3_armed == 2) vk_exec_pass_end(ex);
    if (ex->render_disabled) {
        if (vk_dump_armed)
            vk_dump_note("draw skipped (render disabled): program %llu prim %d count %d",
                         (unsigned long long)(ex->prog ? ex->prog->serial : 0), prim, (int)count);
        // Returns 0 without drop_draw: the guest asked for no rendering, so this is not a draw the
        // replay failed to record.
        return 0;
    }
    if (vk_dump_armed) {
        if (only_prog == -2) {
            const char* v = cfg_get("QUIL_ONLY_PROG");
            only_prog = v && *v ? (int64_t)strtoll(v, nullptr, 0) : -1;
        }
        // The program filter works only while a dump is active, so it does not change normal
        // frames.
        if (only_prog >= 0 && vk_dump_active() && (!ex->prog || ex->prog->serial != (uint64_t)only_prog)) return 0;
    }
    cb_res(ex);
    dummies_init();
    if (ex->pass_noatt) {
        uint32_t w, h;
        vk_exec_noatt_dims(ex, &w, &h);
        // A pass without attachments has no target to give its size. When the needed area outgrows
        // the open pass, the pass is closed so that a larger one is begun below.
        if (ex->in_pass && (ex->pass_w < w || ex->pass_h < h)) vk_exec_pass_end(ex);
        if (!ex->in_pass) ex->rt_resolved = 0;
    }
    // A pass about to begin may have another size, so viewport and scissor are marked to be
    // recorded again.
    if (!ex->in_pass) ex->dirty |= VK_EXEC_DIRTY_VIEWPORT | VK_EXEC_DIRTY_SCISSOR;
    vk_exec_pass_begin(ex);
    const VkRect2D sc = vk_exec_scissor(ex);
    // An empty scissor drops every pixel, but transform feedback captures vertices before the
    // scissor applies, so such a draw still has to be recorded.
    if ((!sc.extent.width || !sc.extent.height) && !ex->xfb_active) {
        if (vk_dump_armed) vk_dump_note("draw skipped (empty scissor): count %d", (int)count);
        return 0;
    }
    if (!ex->prog) {
        WARN(W_PROGRAM, "a draw without a bound program is skipped");
        return drop_draw();
    }
    if (SM.on < 0) SM.on = memo_setting("QUIL_SHADER_MEMO", true);
    int vs_present = 1, fs_present = 0, vs_pending = 0, fs_pending = 0;
    const GfxShader *vs = nullptr, *fs = nullptr;
    const uint32_t gen = SM.on ? vk_texture_slots_gen() : 0;
    const MemoKey& k = SM.k;
    // Ordered from cheap to costly: pointers and serials first, then the state bytes, and the
    // handle arrays only when textures were bound since.
    bool hit = SM.on && SM.valid && k.prog == ex->prog && k.serial == ex->prog->serial && k.gen == gen &&
               memcmp(&k.pipe, &ex->pipe, sizeof k.pipe) == 0 &&
               (k.tex_serial == ex->tex_serial || same_handles(ex, k));
    if (hit) {
        // The handles proved equal, so the newer serial is taken over and the next draw avoids
        // comparing the arrays.
        SM.k.tex_serial = ex->tex_serial;
        vs = SM.vs;
        fs = SM.fs;
        fs_present = SM.has_fs;
        memo_hits[0]++;
    }
    // Check mode does the full lookup even on a hit and stops the run if the two disagree.
    if (!hit || SM.on == 2) {
        vs = shader_for(ex, 0, &vs_present, &vs_pending, 0);
        fs = shader_for(ex, 1, &fs_present, &fs_pending, 0);
        if (hit && (vs != SM.vs || fs != SM.fs || fs_present != SM.has_fs || vs_pending || fs_pending))
            rt_fatal("vk_exec: shader memo of program %llu differs from the lookup", (unsigned long long)ex->prog->serial);
        if (!hit) {
            SM.valid = false;
            // Only a complete answer is kept. The last condition shuts out a fragment stage that
            // exists but has no shader, while a program without that stage passes.
            if (SM.on && vs && !vs_pending && !fs_pending && fs_present == (fs != nullptr)) {
                memo_key(ex, gen, &SM.k);
                SM.vs = vs;
                SM.fs = fs;
                SM.has_fs = fs_present;
                SM.valid = true;
            }
        }
    }
    if (!vs_present) {
        WARN(W_NO_VS, "a draw with a program that has no vertex stage is skipped");
        return drop_draw();
    }
    if (skip_mode < 0) skip_mode = read_skip_mode();
    // Transform feedback output is read later and not redrawn each frame, so these draws wait for
    // their shaders and pipeline instead of being skipped.
    int one_shot = ex->xfb_active;
    if (vs_pending || fs_pending) {
        // Targets rendered recently are likely to be drawn again next frame, so losing one draw is
        // brief. For other targets the draw waits, as its result might never be made again.
        if (!ex->xfb_active && vk_exec_targets_recent(ex, skip_mode > 0)) {
            if (vk_dump_armed)
                vk_dump_note("draw skipped (shader translating): program %llu", (unsigned long long)ex->prog->serial);
            perf_count(PERF_CNT_SHADER_SKIP);
            return drop_draw();
        }
        perf_count(PERF_CNT_ONESHOT_WAIT);
        // No pending pointer and await set: the call returns with a shader or a failure.
        if (vs_pending) vs = shader_for(ex, 0, &vs_present, nullptr, 1);
        if (fs_pending) fs = shader_for(ex, 1, &fs_present, nullptr, 1);
        one_shot = 1;
    }
    // A null fragment shader is fine when the program has no fragment stage, as in a depth-only
    // draw; it ends the draw only when the stage exists.
    if (!vs || (fs_present && !fs)) return drop_draw();

    // The draw's own fields go into a copy, because ex->pipe is what the shader memo compares on
    // the next draw.
    VkPipeState s = ex->pipe;
    s.vs = vs;
    s.fs = fs;
    s.prim = (uint8_t)prim;
    s.depth_minus_w = (uint8_t)nvn_depth_minus_w();
    s.y_flip = 1;
    s.prim_restart = (uint8_t)restart;
    // Copies made for an earlier draw are not this draw's.
    ex->nsnap = 0;
    // Needs s.fs and the target masks, so it follows the fields above, and it comes before the
    // pipeline lookup because its result is part of the key.
    const uint32_t m_fb = g_vk.feedback && fs && ex->in_pass ? feedback_prepare(ex, &s) : 0;
    // Bit 0 stands for any colour target and bit 1 for depth: m_fb 0x104 gives 3.
    s.feedback = (uint8_t)((m_fb & 0xff ? 1 : 0) | (m_fb & 0x100 ? 2 : 0));

    uint32_t wait_ms = one_shot ? 30000 : 0;
    // At most two triangles whose scissor covers half the pass or more. A 1280x360 scissor in a
    // 1280x720 pass just qualifies: 2 * 460800 = 921600.
    const bool full_screen = count <= 6 && 2ull * sc.extent.width * sc.extent.height >= (uint64_t)ex->pass_w * ex->pass_h;
    const bool budgeted = !one_shot && skip_mode < 2 && full_screen;
    if (budgeted) {
        const uint64_t frame = gfx_stats().frames;
        // All full-screen draws of a frame share 50 ms, so many missing pipelines cannot each hold
        // the frame for that long.
        if (frame != wait_frame) wait_frame = frame, wait_left_ns = 50'000'000;
        // Rounds down to whole milliseconds: 1.5 ms left allows 1 ms, and less than 1 ms allows no
        // wait.
        wait_ms = (uint32_t)(wait_left_ns / 1'000'000);
    }
    const VkPipeInfo* info = nullptr;
    int pending = 0;
    const uint64_t t0 = kern_now_ns();
    if (PM.on < 0) PM.on = memo_setting("QUIL_PIPE_MEMO", false);
    VkPipeline p = VK_NULL_HANDLE;
    // The pipeline table may swap a fast-linked pipeline for the full build at any time.
    const VkPipeline kept = PM.on && PM.valid ? __atomic_load_n(&PM.info->pipeline, __ATOMIC_ACQUIRE) : VK_NULL_HANDLE;
    // The state bytes are compared only when there is a kept pipeline, and they cover the shaders,
    // primitive type and feedback bits.
    if (kept && memcmp(&PM.s, &s, sizeof s) == 0) {
        info = PM.info;
        p = kept;
        memo_hits[1]++;
    } else {
        p = vk_pipeline_graphics_async(&s, &info, &pending, wait_ms);
    }
    const char* why = budgeted && wait_ms ? "full-screen" : one_shot ? "one-shot" : nullptr;
    // The short or zero wait was not enough, and the targets are not ones that get drawn again
    // soon, so the draw waits up to 30 seconds rather than being lost.
    if (pending && !one_shot && !vk_exec_targets_recent(ex, skip_mode > 0)) {
        perf_count(PERF_CNT_ONESHOT_WAIT);
        p = vk_pipeline_graphics_async(&s, &info, &pending, 30000);
        why = "one-shot";
    }
    const uint64_t waited = kern_now_ns() - t0;
    // The time really spent is charged, stopping at 0, since the unsigned subtraction would
    // otherwise wrap to a huge budget.
    if (budgeted) wait_left_ns = waited < wait_left_ns ? wait_left_ns - waited : 0;
    // Short waits are not worth a line, and the limit of 200 keeps a long run from filling the
    // log.
    if (why && waited >= 2'000'000 && wait_logs < 200) {
        wait_logs++;
        char targets[512];
        vk_exec_targets_describe(ex, targets, sizeof targets);
        rt_log("vk_exec: frame %llu: a draw waited %.1f ms for its pipeline (%s%s): %u vertices, pass %ux%u, %s",
               (unsigned long long)gfx_stats().frames + 1, waited / 1e6, why, pending || !p ? ", skipped after all" : "",
               (unsigned)count, ex->pass_w, ex->pass_h, targets);
    }
    // A pending or failed result clears the memo, so the next draw asks the pipeline table again.
    PM.valid = PM.on && p && info && !pending;
    if (PM.valid) {
        PM.s = s;
        PM.info = info;
    }
    if (pending) {
        if (vk_dump_armed)
            vk_dump_note("draw skipped (pipeline building): program %llu", (unsigned long long)ex->prog->serial);
        return drop_draw();
    }
    if (!p || !info) {
        WARN(W_PIPELINE, "a graphics pipeline could not be created: draws with it are skipped");
        return drop_draw();
    }
    bind_pipeline(ex, VK_PIPELINE_BIND_POINT_GRAPHICS, p);
    // Dynamic state is recorded only when the state differs from the one last recorded. st_valid
    // is 0 when there is nothing to compare with.
    if (!B.st_valid || memcmp(&B.st, &s, sizeof s) != 0) {
        vk_pipeline_set_dynamic(ex->cb, &s);
        ex->recorded++;
        B.st = s;
        B.st_valid = 1;
    }
    record_fixed(ex);
    if (bind_stats_on()) repeat_stats(ex, info);
    bind_resources(ex, info);
    // The barrier has to come before this draw's own writes are noted, because it clears fb_dirty;
    // in the other order those writes would be forgotten and a later draw could sample them
    // without a barrier.
    if (m_fb & ex->fb_dirty) feedback_barrier(ex);
    feedback_written(ex, &s);
    bind_vertex_buffers(ex);
    if (vk_dump_armed) dump_draw(ex, s, prim, info);
    vk_exec_oq_draw(ex);
    VkFsr3Pass fp;
    vk_exec_fsr3_pass(ex, &fp);
    vk_fsr3_note_pass(&fp);
    // Kept for the start of the next prepare_draw, which ends the pass when it finds 2.
    ex->fsr3_armed = fp.armed;
    return 1;
}

}  // namespace vk_draw_impl

void vk_exec_fsr3_pass(VkExec* ex, VkFsr3Pass* p) {
    using namespace vk_draw_impl;
    *p = {};
    p->cb = ex->cb;
    p->w = ex->pass_w;
    p->h = ex->pass_h;
    p->ncolor = std::min<uint32_t>(ex->pass_ncolor, 8);
    for (uint32_t i = 0; i < p->ncolor; i++) {
        const VkExecTarget& t = ex->color[i];
        // The pass format is set even for a target without an image, so p->color_fmt is complete
        // while p->color may hold empty entries.
        p->color_fmt[i] = ex->pass_color[i];
        if (!t.img) continue;
        p->color[i] = {t.image, t.format, t.samples, t.aspect, t.img->addr, t.level, t.base_layer};
    }
    p->depth_fmt = ex->pass_depth ? ex->pass_depth : ex->pass_stencil;
    p->fbl_mask = ex->fbl_mask;
    p->armed = ex->fsr3_armed;
    // The textures and uniforms cost lookups: only for a pass the upscaler's chain can use.
    if (!p->armed && !vk_fsr3_wants(p)) return;
    for (int k = 0; k < 8; k++) {
        const uint64_t h = ex->tex[1][k];
        if (h) p->fs_tex[k] = fsr3_tex(vk_texture_by_id((int)(h & 0xfffff), nullptr, nullptr));
    }
    // The byte counts follow the pointers: a block that could not be had reports 0 bytes, never a
    // size beside a null pointer.
    p->fs_ubo = vk_fsr3_block(&ex->ubo[1][1], 96);
    p->fs_ubo_bytes = p->fs_ubo ? 96 : 0;
    p->vs_ubo = vk_fsr3_block(&ex->ubo[0][0], 48);
    p->vs_ubo_bytes = p->vs_ubo ? 48 : 0;
    p->view = fsr3_view;
    // The callback reads the textures bound in ex at the time it is called, so it must be used
    // before the bindings change.
    p->ctx = ex;
}

// The frame dump's hooks outside draws: the end of a pass, a copy or clear, a dispatch.
void vk_exec_dump_pass_end(VkExec* ex) {
    using namespace vk_draw_impl;
    // Outside a draw only the pass and its targets are described; no bindings are collected here
    // or for a copy.
    VkDumpExec de = dump_exec(ex);
    vk_dump_pass_end(&de);
    ex->recorded += (int32_t)de.recorded;
}

void vk_exec_dump_copy(VkExec* ex, uint32_t op, const void* payload) {
    using namespace vk_draw_impl;
    VkDumpExec de = dump_exec(ex);
    vk_dump_copy(&de, op, payload);
    ex->recorded += (int32_t)de.recorded;
}

void vk_exec_dump_dispatch(VkExec* ex, const GfxShader* cs, const VkPipeInfo* info, const p_dispatch* p) {
    using namespace vk_draw_impl;
    // The targets are described first because this call empties the image table that dump_bindings
    // then extends; swapped, the bindings' images would be overwritten.
    VkDumpExec de = dump_exec(ex);
    int nb = 0;
    const VkDumpBinding* b = dump_bindings(ex, info, &nb);
    vk_dump_dispatch(&de, cs, b, nb, ex->prog ? ex->prog->serial : 0, p);
    ex->recorded += (int32_t)de.recorded;
}
