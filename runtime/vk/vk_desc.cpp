// Descriptors of a draw or dispatch: what each binding of the pipeline's layout receives (guest
// buffer ranges, the driver constant bank, the support buffer, texture and image views with
// their samplers, dummies where nothing usable is bound), the descriptor sets that carry them
// (pushed or allocated, reused when their contents are unchanged) and the skip of the whole
// build for a draw whose inputs are those of the previous one.
#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <unordered_map>
#include <vector>

#include "runtime/core/cfg.h"
#include "runtime/core/rt.h"
#include "runtime/vk/vk_draw_internal.h"
#include "runtime/vk/vk_internal.h"
#include "runtime/vk/vk_rec.h"

namespace vk_draw_impl {

// Turns the replay state of a draw or dispatch into bound descriptors. bind_resources is the
// entry: for graphics it first compares a signature and the listed ranges of VkExec with those of
// the last build, and returns early when nothing changed. Otherwise fill writes one slot per
// descriptor into d, and each set is then pushed, reused or newly allocated from those slots. What
// was built is remembered in RS and DS for the next draw. These buffers are shared by all builds,
// so two builds must not overlap.
uint64_t bind_skips;
BindStats BS;

namespace {

// Copy of a draw's state for the statistics of repeat_stats; the build skip does not use it.
struct Repeat {
    const prog_t* prog;
    VkPipeState pipe;
    uint64_t tex[2][128], img[2][32];
    const VkPipeInfo* info;
    p_bind_buf ubo[2][18], ssbo[2][16];
    float vp[6], point_size;
} rep_last, rep_cur;

void stats_draw(const VkPipeInfo* info) {
    for (uint32_t i = 0; i < info->n_bindings; i++) {
        const VkPipeBinding& b = info->bindings[i];
        // With two sets the set number says which half a binding belongs to. With one set, a
        // binding visible to the vertex stage counts as vertex and the rest as fragment.
        const int st = info->n_sets >= 2 ? b.set : (b.stages & VK_SHADER_STAGE_VERTEX_BIT) ? 0 : 1;
        BS.bind[st & 1]++;
        BS.desc[st & 1] += b.count > 1 ? b.count : 1;
    }
    // Logs once per 20000 draws. The totals are not reset, so the averages run over all draws so
    // far.
    if (++BS.draws % 20000) return;
    const double n = (double)BS.draws;
    rt_log("vk_exec: per draw over %llu draws: vertex %.2f bindings %.2f descriptors, fragment %.2f bindings %.2f "
           "descriptors",
           (unsigned long long)BS.draws, BS.bind[0] / n, BS.desc[0] / n, BS.bind[1] / n, BS.desc[1] / n);
    rt_log("vk_exec: per draw: pushes %.3f skipped %.3f, sets written %.3f reused %.3f, texture types %.3f; same "
           "program and state as the draw before %.3f, also same buffers %.3f; descriptor builds skipped %.3f",
           BS.push / n, BS.push_skip / n, BS.set_new / n, BS.set_reuse / n, BS.ac_miss / n, BS.same_prog / n,
           BS.same_all / n, BS.bind_skip / n);
}

constexpr int kMaxBindings = 128, kMaxDesc = 1024;

// One descriptor of whichever kind. Slots are compared and copied as raw bytes, and the update
// templates are handed d directly.
union Slot {
    VkDescriptorImageInfo img;
    VkDescriptorBufferInfo buf;
    VkBufferView bv;
};
// Image and buffer infos are 24 bytes each on a 64-bit target. At this size consecutive slots also
// form a valid array of either info, which make_writes relies on for arrayed bindings.
static_assert(sizeof(Slot) == 24);

Slot d[kMaxDesc];
// Same index as d, but tightly packed: Vulkan reads pTexelBufferView as an array of 8-byte
// handles, which the 24-byte slots cannot serve.
VkBufferView bv[kMaxDesc];
VkWriteDescriptorSet w[kMaxBindings];

struct Lim {
    uint64_t ubo_max, ubo_align, sbo_max, sbo_align;
} LIM;

// Ring of the last 4096 updates noted under one fence. n counts all of them and is masked on use.
// The data is held by pointer, so it must stay in place for as long as ubo_ptr may search the
// ring.
struct Upd {
    uint64_t fence;
    uint32_t n;
    struct {
        uint64_t lo, hi;
        const uint8_t* data;
    } u[4096];
} UPD;

// Traffic of one build, replayed when the next build is skipped.
struct Count {
    int cls, use;
    uint64_t bytes;
};

// The descriptor sets last written and pushed, and the build-skip signature.
struct Sets {
    size_t n[2], pn[2];
    Slot sig[2][kMaxDesc], psig[2][kMaxDesc];
    VkDescriptorSet bound[2];
} DS;

// What a pipeline's descriptors read of the replay state: byte ranges of VkExec (binding entries
// and handles), whether they use the support buffer and the constant bank, and the uniform-buffer
// words that hold storage-buffer addresses (pointer sources).
struct RsPtr {
    int st;
    const GfxShaderRes* res;
};
struct RsRange {
    uint32_t off, len;
};
// ok is 0 when the pipeline's inputs cannot be tracked fully; bind_resources then builds its
// descriptors on every draw. r holds the merged ranges, bytes their total length.
struct RsList {
    uint32_t n, bytes;
    uint8_t sup, c0, ok, np;
    RsPtr p[4];
    std::vector<RsRange> r;
};
constexpr uint32_t kBodyMax = 73728;
// Keyed by address, and the lists point at the pipeline's resources, so rs_lists_free has to run
// before a VkPipeInfo is freed or its address reused.
std::unordered_map<const VkPipeInfo*, RsList*> rs_lists;
const VkPipeInfo* rs_last;
RsList* rs_last_l;

struct Skip {
    int on = -1;   // 0 off, 1 on, 2 check
    int push_on = -1;
    int hn;
    // The signature needs at most 23 words: 7 fixed, 9 feedback images, 2 for the support buffer,
    // 1 for the base instance and 4 pointers.
    uint64_t h[25];
    const VkPipeInfo* info;   // the pipeline of the last compared build and the bind count then
    uint64_t gen;
    uint8_t body[kBodyMax];   // the listed ranges at the last comparison, one after the other
    // cnt gathers the traffic of the build in progress; pcnt is that of the finished one, replayed
    // on a skip.
    Count cnt[12], pcnt[12];
    int ncnt, pncnt, cnt_over;
    // Set when a build copied guest memory to scratch. Such a copy is stale once the memory
    // changes, so the build must not be reused.
    int volatile_;
    int cmds;
    size_t ckn;
    Slot ck[kMaxDesc];
} RS;

// -1 means not read yet. rs_list_build depends on the value, so bind_resources reads it before
// asking for a list.
int fix_c0 = -1;

void lim_init() {
    // A nonzero ubo_max marks the limits as loaded. They are read once, so an alignment raised by
    // vk_caps_init must be in place before the first build.
    if (LIM.ubo_max) return;
    const VkPhysicalDeviceLimits& l = g_vk.props.limits;
    LIM = {l.maxUniformBufferRange, l.minUniformBufferOffsetAlignment, l.maxStorageBufferRange,
           l.minStorageBufferOffsetAlignment};
}

// Reports the traffic at once and also sums it per class and use. A thirteenth pair does not fit,
// and cnt_over then keeps the next draw from skipping, since the replay would be incomplete.
void count(int cls, int use, uint64_t bytes) {
    vk_mem_count(cls, use, bytes);
    for (int i = 0; i < RS.ncnt; i++)
        if (RS.cnt[i].cls == cls && RS.cnt[i].use == use) {
            RS.cnt[i].bytes += bytes;
            return;
        }
    if (RS.ncnt < 12) RS.cnt[RS.ncnt++] = {cls, use, bytes};
    else RS.cnt_over = 1;
}

// Bound where a slot has nothing usable, so the descriptor is still valid; 64 KiB or the device's
// limit, whichever is less.
VkDescriptorBufferInfo zero_buf(uint64_t max) { return {Z.zbuf, 0, std::min<uint64_t>(max, 65536)}; }

// Gives the stage index used by the arrays of VkExec: 0 vertex, 1 fragment, and 5 for anything
// else.
int nvn_stage_of(int gs) { return gs == GFX_STAGE_VS ? 0 : gs == GFX_STAGE_FS ? 1 : 5; }

uint64_t rd64(const uint8_t* p) {
    uint64_t v;
    memcpy(&v, p, 8);
    return v;
}

// Caches the bank at two levels. Unchanged inputs reuse the buffer outright; changed inputs refill
// the bank, but new scratch memory is taken only if its bytes differ. The cached range lies in
// scratch memory, so c0_valid has to be cleared before that memory is recycled.
VkDescriptorBufferInfo c0_desc(VkExec* ex, int st) {
    const int k = st == 0 ? 0 : st == 1 ? 1 : 2;
    BoundC0In in;
    // The fields a stage does not use stay zero, so for graphics a changed uniform buffer does not
    // count as a changed input. Padding compares equal too.
    memset(&in, 0, sizeof in);
    memcpy(in.ssbo, ex->ssbo[st], sizeof in.ssbo);
    if (st == 5) {
        memcpy(in.ubo, ex->ubo[5], sizeof in.ubo);
        memcpy(in.dim, c0_dim, sizeof in.dim);
    } else {
        in.binst = c0_binst;
    }
    if (!B.c0_valid[k] || memcmp(&B.c0_in[k], &in, sizeof in) != 0) {
        B.c0_in[k] = in;
        uint8_t bank[2048];
        vk_c0_fill(bank, st, in.ssbo, in.ubo, in.dim, in.binst);
        if (!B.c0_valid[k] || memcmp(bank, B.c0[k], sizeof bank) != 0) {
            memcpy(scratch(ex, sizeof bank, &B.c0_buf[k], &B.c0_off[k]), bank, sizeof bank);
            memcpy(B.c0[k], bank, sizeof bank);
        }
        B.c0_valid[k] = 1;
    }
    // Counted on reuse as well, because the draw reads the bank either way.
    count(VK_MCLS_SCRATCH, VK_MUSE_UBO, 2048);
    return {B.c0_buf[k], B.c0_off[k], 2048};
}

// Shared by support_desc and signature, so both see the same inputs. Inside a pass the viewport
// size replaces the pass size, and a point size that is not positive becomes 1.
void support_inputs(const VkExec* ex, float in[3]) {
    in[0] = (float)ex->pass_w;
    in[1] = (float)ex->pass_h;
    if (ex->in_pass && ex->has_vp) in[0] = ex->vp[0][2], in[1] = ex->vp[0][3];
    in[2] = ex->point_size > 0 ? ex->point_size : 1.0f;
}

// Same two-level cache as c0_desc: first the three inputs, then the filled bytes.
VkDescriptorBufferInfo support_desc(VkExec* ex) {
    float in[3];
    support_inputs(ex, in);
    if (!B.sup_valid || memcmp(B.sup_in, in, sizeof in) != 0) {
        uint8_t buf[1408];
        vk_support_fill(buf, in[0], in[1], in[2]);
        if (!B.sup_valid || memcmp(buf, B.support, sizeof buf) != 0) {
            memcpy(scratch(ex, sizeof buf, &B.sup_buf, &B.sup_off), buf, sizeof buf);
            memcpy(B.support, buf, sizeof buf);
        }
        memcpy(B.sup_in, in, sizeof in);
        B.sup_valid = 1;
    }
    return {B.sup_buf, B.sup_off, 1408};
}

// Slot 0 is the driver constant bank, slot 1 the constants stored with the shader code, and slots
// 3 to 20 are guest buffers 0 to 17. Other slots, and ranges that cannot be bound, get the zero
// buffer.
VkDescriptorBufferInfo ubo_desc(VkExec* ex, int st, int slot) {
    VkDescriptorBufferInfo out;
    if (slot == 0) return fix_c0 ? c0_desc(ex, st) : zero_buf(LIM.ubo_max);
    if (slot == 1) {
        const uint8_t *ctl, *code;
        uint32_t len;
        if (find_stage(ex->prog, st, &ctl, &code, &len)) {
            uint32_t off;
            memcpy(&off, ctl + 1792, 4);
            // The constants run from this offset to the end of the code block; the test keeps len
            // - off from wrapping.
            if (off < len && bind_range(ex, (uint64_t)(uintptr_t)code + off, len - off, LIM.ubo_align, LIM.ubo_max,
                                        VK_MUSE_UBO, 0, &out))
                return out;
        }
        return zero_buf(LIM.ubo_max);
    }
    if (slot < 3 || slot > 20) return zero_buf(LIM.ubo_max);
    const p_bind_buf& b = ex->ubo[st][slot - 3];
    if (b.size) {
        const uint64_t n = std::min<uint64_t>(b.size, LIM.ubo_max);
        // vk_usnap_find is asked before guest memory, so when it has a range for this address that
        // one is bound. A binding of unknown size skips the question.
        if (vk_usnap_find(b.addr, n, LIM.ubo_align, &out)) {
            count(VK_MCLS_SCRATCH, VK_MUSE_UBO, n);
            return out;
        }
    }
    if (bind_range(ex, b.addr, b.size, LIM.ubo_align, LIM.ubo_max, VK_MUSE_UBO, 0, &out)) return out;
    return zero_buf(LIM.ubo_max);
}

// The binding entry behind a storage buffer whose address lies in the constant bank: index i of
// the stage's uniform buffers (*ubo set, compute) or storage buffers; -1 for none.
int c0_ssbo_entry(int st, const GfxShaderRes* r, bool* ubo) {
    // The offsets are those of the tables vk_c0_fill writes, 16 bytes per entry, and must change
    // together with them. In the vertex stage handle 0x4c is offset 0x130, so entry (0x130 -
    // 0x110) / 16 = 2. An offset that is not a multiple of 16 does not point at an address and
    // gives -1.
    const uint32_t off = r->handle * 4u, base = st == 0 ? 0x110 : st == 1 ? 0x510 : st == 5 ? 0x310 : 0;
    *ubo = st == 5 && off % 16 == 0 && off >= 0x210 && off < 0x310;
    if (*ubo) return (int)(off - 0x210) / 16;
    if (base && off % 16 == 0 && off >= base && off < base + 0x100) return (int)(off - base) / 16;
    return -1;
}

// Finds the address in one of two ways: through a binding entry when the shader reads it from the
// constant bank, or by reading the pointer out of a guest uniform buffer. The second way gives no
// size, so size stays 0 and bind_range takes as much as memory and the limit allow.
VkDescriptorBufferInfo ssbo_desc(VkExec* ex, int st, const GfxShaderRes* r) {
    const int written = r->flags & 1;
    uint64_t addr = 0, size = 0;
    int use = VK_MUSE_SSBO;
    const uint32_t off = r->handle * 4u;
    bool in_ubo = false;
    const int entry = r->cbuf_slot == 0 ? c0_ssbo_entry(st, r, &in_ubo) : -1;
    if (entry >= 0) {
        const p_bind_buf& b = in_ubo ? ex->ubo[st][entry] : ex->ssbo[st][entry];
        addr = b.addr, size = b.size;
        if (in_ubo) use = VK_MUSE_UBO;
    } else if (r->cbuf_slot >= 3 && r->cbuf_slot <= 20) {
        addr = ubo_ptr(ex, st, r);
    } else {
        WARN(W_SSBO_SLOT, "a storage buffer whose address is at c%d+%#x (stage %d) is not replayed: a zero buffer is bound",
             r->cbuf_slot, off, st);
        return zero_buf(LIM.sbo_max);
    }
    if (!addr) return zero_buf(LIM.sbo_max);
    // Rounds the address down to the alignment the translator was told. With 64, address 0x1234
    // has lead 0x34 and is bound from 0x1200, and a size of 0x100 grows to 0x134 so the end stays
    // put.
    const uint64_t lead = vk_caps.sbuf_align ? addr % vk_caps.sbuf_align : 0;
    const uint64_t start = addr - lead;
    // A size of 0 means unknown and must stay 0; adding the lead would shrink the range to those
    // few bytes.
    if (size) size += lead;
    VkDescriptorBufferInfo out;
    if (!bind_range(ex, start, size, LIM.sbo_align, LIM.sbo_max, use, written, &out)) {
        WARN(W_SSBO_ALIGN, "storage buffer %#llx is not backed or not aligned: a zero buffer is bound",
             (unsigned long long)addr);
        return zero_buf(LIM.sbo_max);
    }
    if (written) note_written(ex, start, out.range);
    return out;
}

// The low byte of type picks the dimension, bit 8 means array and bit 9 multisampled. The result
// must agree with view_type_of, since the dummy replaces a view of that type.
int dummy_kind(uint16_t type) {
    const int t = type & 0xff, arr = type >> 8 & 1;
    if (t == 1) return arr ? DV_1D_ARRAY : DV_1D;
    if (t == 4) return DV_3D;
    if (t == 5) return arr ? DV_CUBE_ARRAY : DV_CUBE;
    if (type >> 9 & 1) return arr ? DV_2D_MS_ARRAY : DV_2D_MS;
    return arr ? DV_2D_ARRAY : DV_2D;
}

// The multisample bit is not looked at: Vulkan has no view type for it, the image's sample count
// decides.
VkImageViewType view_type_of(uint16_t type) {
    const int t = type & 0xff, arr = type >> 8 & 1;
    if (t == 1) return arr ? VK_IMAGE_VIEW_TYPE_1D_ARRAY : VK_IMAGE_VIEW_TYPE_1D;
    if (t == 4) return VK_IMAGE_VIEW_TYPE_3D;
    if (t == 5) return arr ? VK_IMAGE_VIEW_TYPE_CUBE_ARRAY : VK_IMAGE_VIEW_TYPE_CUBE;
    return arr ? VK_IMAGE_VIEW_TYPE_2D_ARRAY : VK_IMAGE_VIEW_TYPE_2D;
}

bool in_feedback(const VkExec* ex, VkImage image) {
    for (int i = 0; i < ex->nfbl; i++)
        if (ex->fbl_img[i] == image) return true;
    return false;
}

// The descriptor of one texture (storage 0) or image (storage 1) handle; the image it views, or null.
VkImage tex_info_full(VkExec* ex, const GfxShaderRes* r, uint64_t h, int storage, VkDescriptorImageInfo* out) {
    // Storage images have no sampler, so they are treated like textures whose sampler is bound
    // separately.
    const int separate = r->separate || storage;
    VkSampler sampler = VK_NULL_HANDLE;
    VkImageView view = VK_NULL_HANDLE;
    VkImageLayout layout = VK_IMAGE_LAYOUT_GENERAL;
    const VkImageViewType vt = view_type_of(r->type);
    const bool ms = r->type >> 9 & 1, shadow = r->type >> 10 & 1;
    view_t v = {};
    uint8_t hv = 0;
    // The low 20 bits of a handle are the texture, the rest the sampler: 0x500123 is texture 0x123
    // with sampler 5. Handle 0 is no texture and ends at the dummy.
    VkTexImage* img = h ? vk_texture_by_id_locked((int)(h & 0xfffff), &v, &hv) : nullptr;
    // A target this draw writes and samples was copied: the texture reads the copy.
    VkTexImage copy;
    for (int i = 0; img && !storage && i < ex->nsnap; i++)
        if (ex->snap_of[i] == img->image) {
            copy = *img;
            copy.image = ex->snap[i];
            img = &copy;
            break;
        }
    const int sid = (int)(h >> 20);
    if (h && !separate) sampler = vk_sampler_by_id_locked(sid);
    // The shader's declaration has to match the image's sample count, and a multisampled storage
    // image is not bound at all. A mismatch leads to the dummy.
    bool fits = img && ms == (img->samples > 1) && !(storage && ms);
    if (fits) {
        switch (vt) {
        case VK_IMAGE_VIEW_TYPE_1D:
        case VK_IMAGE_VIEW_TYPE_1D_ARRAY: fits = img->type == VK_IMAGE_TYPE_1D; break;
        case VK_IMAGE_VIEW_TYPE_3D: fits = img->type == VK_IMAGE_TYPE_3D; break;
        case VK_IMAGE_VIEW_TYPE_CUBE:
        case VK_IMAGE_VIEW_TYPE_CUBE_ARRAY:
            fits = img->type == VK_IMAGE_TYPE_2D &&
                   (img->view_type == VK_IMAGE_VIEW_TYPE_CUBE || img->view_type == VK_IMAGE_VIEW_TYPE_CUBE_ARRAY);
            break;
        default: fits = img->type == VK_IMAGE_TYPE_2D; break;
        }
    }
    // An image without storage usage cannot back a storage view: vk_texture_storage_bound_locked
    // is told of the use, and this draw gets the dummy.
    if (fits && storage && !(img->usage & VK_IMAGE_USAGE_STORAGE_BIT)) {
        vk_texture_storage_bound_locked(img);
        fits = false;
    }
    if (fits) {
        uint32_t l0 = 0, nl = img->levels;
        if (hv && (v.bits & VIEW_SET_LEVELS)) {
            l0 = v.base_level;
            // A count of 0 or one past the end means all remaining levels. With 8 levels and base
            // 2, both 0 and 10 give 6. The min keeps the subtraction from wrapping when the base
            // itself is out of range.
            nl = v.nlevels && l0 + v.nlevels <= img->levels ? v.nlevels : img->levels - std::min(l0, img->levels);
            if (l0 >= img->levels) fits = false;
        }
        if (storage) nl = 1;
        uint32_t a0 = 0, na = img->layers;
        if (vt == VK_IMAGE_VIEW_TYPE_3D) {
            // The depth slices of a 3D image are not layers, so its view has exactly one.
            na = 1;
        } else {
            if (hv && (v.bits & VIEW_SET_LAYERS)) {
                a0 = v.min_layer;
                if (a0 >= img->layers) fits = false;
                const uint32_t rest = a0 < img->layers ? img->layers - a0 : 0;
                // Clamps to the layers that are left, with 0 meaning all of them. For 12 layers
                // from layer 4, a request for 10 gives 8, which a cube array then cuts to 6, a
                // whole cube.
                na = std::min<uint32_t>(v.nlayers ? v.nlayers : rest, rest);
            } else {
                na = img->layers;
            }
            if (vt == VK_IMAGE_VIEW_TYPE_CUBE_ARRAY) na -= na % 6;
            else if (vt == VK_IMAGE_VIEW_TYPE_CUBE) na = 6;
            else if (vt == VK_IMAGE_VIEW_TYPE_1D || vt == VK_IMAGE_VIEW_TYPE_2D) na = 1;
            // Needed for plain cubes, whose count was set to 6 without regard to the base: from
            // layer 8 of 12 the view would end at 14.
            if (!na || a0 + na > img->layers) fits = false;
        }
        if (fits) {
            const VkImageAspectFlags aspect = vk_exec_view_aspect(img, &v, hv);
            // Codes 2 to 5 select the four components in order, so this is the identity, which
            // Vulkan demands of storage views.
            uint8_t swz[4] = {2, 3, 4, 5};
            if (!storage) {
                const uint8_t* src = hv && (v.bits & VIEW_SET_SWIZZLE) ? v.swz : img->swz;
                for (int c = 0; c < 4; c++) {
                    uint8_t x = src[c];
                    if (img->alpha_one && x == 5) x = 1;
                    else if (img->chan[0] && x >= 2 && x <= 5) x = img->chan[x - 2];
                    swz[c] = x;
                }
            }
            VkImageViewType t = vt;
            // Cube faces are addressed as layers of a 2D array for storage access.
            if (storage && (t == VK_IMAGE_VIEW_TYPE_CUBE || t == VK_IMAGE_VIEW_TYPE_CUBE_ARRAY)) t = VK_IMAGE_VIEW_TYPE_2D_ARRAY;
            view = vk_exec_tex_view(img, t, aspect, l0, nl, a0, na, swz);
            if (storage) {
                vk_texture_storage_bound_locked(img);
            } else {
                // An image that is also an attachment of this draw is in the feedback layout, and
                // the descriptor must name the layout the image is really in.
                if (in_feedback(ex, img->image)) layout = VK_IMAGE_LAYOUT_ATTACHMENT_FEEDBACK_LOOP_OPTIMAL_EXT;
                const bool depth = img->aspect & VK_IMAGE_ASPECT_DEPTH_BIT;
                // Vulkan does not guarantee linear filtering for depth formats, so a depth read
                // without comparison uses the point version of the sampler.
                if (!separate && depth && !shadow && aspect != VK_IMAGE_ASPECT_STENCIL_BIT)
                    sampler = vk_sampler_point_by_id_locked(sid);
            }
        }
    }
    if (!view) {
        const int kind = dummy_kind(r->type);
        view = storage ? storage_dummy(kind, r->format) : Z.img[kind].view;
        // The dummies are bound in the general layout, whatever was chosen for the real image.
        layout = VK_IMAGE_LAYOUT_GENERAL;
    }
    // A shader that compares needs a sampler made for comparison, so there are two fallbacks.
    if (!sampler) sampler = shadow ? Z.samp_shadow : Z.samp;
    *out = {separate ? VK_NULL_HANDLE : sampler, view, layout};
    return view && fits ? img->image : VK_NULL_HANDLE;
}

// Per texture handle, the descriptor it gave (QUIL_TEX_MEMO); entries are checked on use.
struct TexDescMemo {
    // h, type and separate identify the request. The other numbers tell whether the answer still
    // holds: tok for this texture slot, gen for the slots together, sgen for samplers, epoch for
    // the last change check.
    uint64_t h, tok;
    uint32_t gen, epoch, sgen;
    uint16_t type;
    uint8_t separate, valid;
    VkImage image;
    VkDescriptorImageInfo out;
};
TexDescMemo TD[8192];

}  // namespace

uint64_t tex_desc_hits;

namespace {

// Compared field by field because the structure ends in padding that memcmp would include.
bool same_info(const VkDescriptorImageInfo& a, const VkDescriptorImageInfo& b) {
    return a.sampler == b.sampler && a.imageView == b.imageView && a.imageLayout == b.imageLayout;
}

// Called under the texture lock.
void tex_info(VkExec* ex, const GfxShaderRes* r, uint64_t h, int storage, VkDescriptorImageInfo* out) {
    // The memo is bypassed for storage images, for null handles, and while the draw has snapshot
    // copies, since the image viewed then depends on the draw and not on the handle alone.
    const int mode = storage || !h || ex->nsnap ? 0 : tex_memo_mode();
    if (!mode) {
        tex_info_full(ex, r, h, storage, out);
        return;
    }
    const int id = (int)(h & 0xfffff);
    const uint32_t gen = vk_texture_slots_gen(), epoch = vk_texture_epoch(), sgen = vk_sampler_gen();
    // Direct mapped: the top 13 bits of the product index the 8192 entries, and a colliding handle
    // overwrites the entry.
    TexDescMemo& e = TD[(h * 0x9e3779b97f4a7c15ull) >> 51];
    // A hit needs the same request and sampler generation. If some slot changed since, the token
    // of this slot decides, and the entry's generation is moved forward so that the next check is
    // cheap again.
    if (e.valid && e.h == h && e.type == r->type && e.separate == r->separate && e.sgen == sgen &&
        (e.gen == gen || (e.tok && vk_texture_slot_token(id) == e.tok))) {
        e.gen = gen;
        tex_desc_hits++;
        if (e.epoch != epoch) {
            vk_texture_by_id_locked(id, nullptr, nullptr);   // the submission's change check and upload
            e.epoch = epoch;
        }
        *out = e.out;
        // Whether the image is an attachment differs between draws, so the layout is worked out
        // afresh on a hit.
        out->imageLayout = e.image && in_feedback(ex, e.image) ? VK_IMAGE_LAYOUT_ATTACHMENT_FEEDBACK_LOOP_OPTIMAL_EXT
                                                               : VK_IMAGE_LAYOUT_GENERAL;
        // Mode 2 repeats the full lookup and stops the program on a difference.
        if (mode == 2) {
            VkDescriptorImageInfo fresh;
            tex_info_full(ex, r, h, storage, &fresh);
            if (!same_info(fresh, *out))
                rt_fatal("vk_exec: texture descriptor memo of handle %#llx type %#x differs from a lookup",
                         (unsigned long long)h, (unsigned)r->type);
        }
        return;
    }
    // Read before the lookup, so if the lookup itself changes the slot, the entry carries the old
    // token and misses later. A token of 0 is not stored.
    const uint64_t tok = vk_texture_slot_token(id);
    const VkImage image = tex_info_full(ex, r, h, storage, out);
    if (tok) e = {h, tok, gen, epoch, sgen, r->type, (uint8_t)r->separate, 1, image, *out};
}

// Fills the slots of every binding; the number of slots used.
size_t fill(VkExec* ex, const VkPipeInfo* info, uint32_t* first) {
    size_t at = 0;
    for (uint32_t i = 0; i < info->n_bindings; i++) {
        const VkPipeBinding& b = info->bindings[i];
        const uint32_t n = b.count ? b.count : 1;
        // Checked before the binding's first slot is written, since d and bv end at kMaxDesc.
        if (at + n > (size_t)kMaxDesc) rt_fatal("vk: %u descriptors exceed the replay's %d", (unsigned)(at + n), kMaxDesc);
        first[i] = (uint32_t)at;
        const int st = nvn_stage_of(b.stage);
        const GfxShaderRes* r = b.res;
        for (uint32_t e = 0; e < n; e++) {
            Slot& s = d[at + e];
            // Slots are compared with memcmp, so bytes that a smaller kind leaves unused must not
            // keep old contents.
            memset(&s, 0, sizeof s);
            if (b.type == VK_DESCRIPTOR_TYPE_UNIFORM_TEXEL_BUFFER || b.type == VK_DESCRIPTOR_TYPE_STORAGE_TEXEL_BUFFER) {
                // Stored twice: in the slot for update templates and in bv for plain writes.
                s.bv = bv[at + e] = Z.zview;
                continue;
            }
            switch (b.kind) {
            case GFX_RES_UBO: s.buf = ubo_desc(ex, st, r->slot + (int)e); break;
            case GFX_RES_SSBO: s.buf = ssbo_desc(ex, st, r); break;
            case GFX_RES_TEX:
            case GFX_RES_IMG: {
                const int slot = r->slot + (int)e, storage = b.kind == GFX_RES_IMG;
                // A slot outside the arrays of VkExec gives handle 0, which ends at the dummy
                // instead of reading past them.
                const uint64_t h = slot < 0 ? 0 : storage ? (slot < 32 ? ex->img[st][slot] : 0) : (slot < 128 ? ex->tex[st][slot] : 0);
                vk_texture_lock();
                tex_info(ex, r, h, storage, &s.img);
                vk_texture_unlock();
                break;
            }
            case 4: s.buf = support_desc(ex); break;
            default: rt_fatal("vk: binding %u has an unknown kind %d", b.binding, b.kind);
            }
        }
        at += n;
    }
    return at;
}

// Fills w from its start for bindings b0 to b1. The writes point into d and bv, so they must be
// used before the next fill. For a push the set is null, which Vulkan ignores.
void make_writes(const VkPipeInfo* info, const uint32_t* first, uint32_t b0, uint32_t b1, VkDescriptorSet set) {
    for (uint32_t i = b0; i < b1; i++) {
        const VkPipeBinding& b = info->bindings[i];
        VkWriteDescriptorSet& x = w[i - b0];
        x = {VK_STRUCTURE_TYPE_WRITE_DESCRIPTOR_SET};
        x.dstSet = set;
        x.dstBinding = b.binding;
        x.descriptorCount = b.count ? b.count : 1;
        x.descriptorType = b.type;
        Slot* s = &d[first[i]];
        if (b.type == VK_DESCRIPTOR_TYPE_UNIFORM_TEXEL_BUFFER || b.type == VK_DESCRIPTOR_TYPE_STORAGE_TEXEL_BUFFER)
            x.pTexelBufferView = &bv[first[i]];
        else if (b.type == VK_DESCRIPTOR_TYPE_UNIFORM_BUFFER || b.type == VK_DESCRIPTOR_TYPE_STORAGE_BUFFER)
            x.pBufferInfo = &s->buf;
        else
            x.pImageInfo = &s->img;
    }
}

// The signature of what a graphics draw's descriptors depend on besides the listed ranges.
int signature(const VkExec* ex, const VkPipeInfo* info, const RsList* l, uint64_t* h) {
    int n = 0;
    uint64_t sp = 0;
    // Folds the snapshot pairs into one word, with the order counting.
    for (int i = 0; i < ex->nsnap && i < 8; i++) sp = sp * 31 + (uint64_t)ex->snap_of[i] * 7 + (uint64_t)ex->snap[i];
    h[n++] = (uint64_t)(uintptr_t)info;
    h[n++] = (uint64_t)(uintptr_t)ex->prog;
    // The serial tells a new program from an old one that had the same address.
    h[n++] = ex->prog ? ex->prog->serial : 0;
    h[n++] = vk_texture_slots_gen() | (uint64_t)vk_texture_epoch() << 32;
    h[n++] = (uint64_t)ex->nfbl | (uint64_t)ex->nsnap << 8 | (uint64_t)vk_sampler_gen() << 32;
    h[n++] = sp;
    // Descriptors hold buffers and offsets resolved from guest addresses, so a change in either
    // generation must force a new build.
    h[n++] = vk_mem_gen() + vk_usnap_gen();
    for (int i = 0; i < ex->nfbl && i < 9; i++) h[n++] = (uint64_t)ex->fbl_img[i];
    if (l->sup) {
        float sup[3];
        support_inputs(ex, sup);
        uint32_t s32[3];
        memcpy(s32, sup, sizeof s32);
        h[n++] = s32[0] | (uint64_t)s32[1] << 32;
        h[n++] = s32[2];
    }
    // The base instance lives outside VkExec, so the range comparison would not notice it.
    if (l->c0) h[n++] = c0_binst;
    // Pointers are read again for each draw, because the contents of a uniform buffer can change
    // without any new binding.
    for (int i = 0; i < l->np; i++) h[n++] = ubo_ptr(ex, l->p[i].st, l->p[i].res);
    return n;
}

// Walks the bindings as fill does and lists the bytes of VkExec that fill would read. The two must
// be kept in step: an input missing here would let a draw keep old descriptors.
RsList* rs_list_build(const VkPipeInfo* info) {
    RsList* l = new RsList{};
    bool ok = true;
    uint32_t ndesc = 0;
    auto add = [&](size_t off, size_t len) { l->r.push_back({(uint32_t)off, (uint32_t)len}); };
    auto ubo_at = [](int st, int i) { return offsetof(VkExec, ubo) + (st * 18 + i) * sizeof(p_bind_buf); };
    auto ssbo_at = [](int st, int i) { return offsetof(VkExec, ssbo) + (st * 16 + i) * sizeof(p_bind_buf); };
    for (uint32_t i = 0; i < info->n_bindings; i++) {
        const VkPipeBinding& b = info->bindings[i];
        const uint32_t n = b.count ? b.count : 1;
        ndesc += n;
        if (b.type == VK_DESCRIPTOR_TYPE_UNIFORM_TEXEL_BUFFER || b.type == VK_DESCRIPTOR_TYPE_STORAGE_TEXEL_BUFFER)
            continue;
        const int st = nvn_stage_of(b.stage);
        const GfxShaderRes* r = b.res;
        switch (b.kind) {
        case GFX_RES_UBO:
            for (uint32_t e = 0; e < n; e++) {
                const int slot = r->slot + (int)e;
                if (slot == 0 && fix_c0) {
                    // The bank contains the whole table of storage buffers, so all 16 entries
                    // count as inputs.
                    add(ssbo_at(st, 0), 16 * sizeof(p_bind_buf));
                    l->c0 = 1;
                } else if (slot >= 3 && slot <= 20) {
                    add(ubo_at(st, slot - 3), sizeof(p_bind_buf));
                }
            }
            break;
        case GFX_RES_SSBO: {
            bool in_ubo = false;
            if (r->cbuf_slot == 0) {
                const int entry = c0_ssbo_entry(st, r, &in_ubo);
                if (entry >= 0) add(in_ubo ? ubo_at(st, entry) : ssbo_at(st, entry), sizeof(p_bind_buf));
            } else if (r->cbuf_slot >= 3 && r->cbuf_slot <= 20) {
                add(ubo_at(st, r->cbuf_slot - 3), sizeof(p_bind_buf));
                // A fifth pointer source has no room in p, which makes the list unusable for
                // skipping.
                if (l->np == 4) ok = false;
                else l->p[l->np++] = {st, r};
            }
            break;
        }
        case GFX_RES_TEX:
        case GFX_RES_IMG: {
            const bool storage = b.kind == GFX_RES_IMG;
            for (uint32_t e = 0; e < n; e++) {
                const int slot = r->slot + (int)e;
                // fill uses handle 0 for these slots whatever the state holds, so there is nothing
                // to compare.
                if (slot < 0 || slot >= (storage ? 32 : 128)) continue;
                add(storage ? offsetof(VkExec, img) + (st * 32 + slot) * 8 : offsetof(VkExec, tex) + (st * 128 + slot) * 8,
                    8);
            }
            break;
        }
        case 4: l->sup = 1; break;
        default: break;
        }
    }
    std::sort(l->r.begin(), l->r.end(), [](const RsRange& a, const RsRange& b) { return a.off < b.off; });
    std::vector<RsRange> merged;
    for (const RsRange& x : l->r) {
        // Ranges that touch or overlap become one, so there are fewer comparisons: (0, 16), (16,
        // 16) and (40, 8) end as (0, 32) and (40, 8). The max keeps a range lying wholly inside
        // the previous one from shortening it.
        if (!merged.empty() && x.off <= merged.back().off + merged.back().len)
            merged.back().len = std::max(merged.back().len, x.off + x.len - merged.back().off);
        else
            merged.push_back(x);
    }
    l->r = std::move(merged);
    l->n = (uint32_t)l->r.size();
    for (const RsRange& x : l->r) l->bytes += x.len;
    l->ok = ok && ndesc <= (uint32_t)kMaxDesc && l->bytes <= kBodyMax;
    return l;
}

RsList* rs_list_of(const VkPipeInfo* info) {
    if (info == rs_last && rs_last_l) return rs_last_l;
    // A reference into the map, so the assignment below stores the new list there.
    RsList*& l = rs_lists[info];
    if (!l) l = rs_list_build(info);
    rs_last = info;
    rs_last_l = l;
    return l;
}

// Compares the listed ranges of the replay state with their copies, refreshing those that differ;
// true when any did.
bool ranges_changed(const VkExec* ex, const RsList* l) {
    const uint8_t* base = (const uint8_t*)ex;
    bool changed = false;
    uint32_t at = 0;
    for (const RsRange& x : l->r) {
        // No early exit: body has to match the current state in full for the next comparison. It
        // belongs to the pipeline compared last; a switch of pipeline is caught by the first word
        // of the signature.
        if (memcmp(RS.body + at, base + x.off, x.len)) {
            memcpy(RS.body + at, base + x.off, x.len);
            changed = true;
        }
        at += x.len;
    }
    return changed;
}

void set_bind(VkExec* ex, const VkPipeInfo* info, uint32_t s, VkDescriptorSet set) {
    rc_vkCmdBindDescriptorSets(ex->cb, info->bind_point, info->layout, s, 1, &set, 0, nullptr);
    ex->recorded++;
    RS.cmds++;
}

}  // namespace

// A new fence empties the ring. Past 4096 updates the oldest is overwritten.
void upd_note(const VkExec* ex, uint64_t lo, uint64_t hi, const uint8_t* data) {
    if (UPD.fence != ex->fence) UPD.fence = ex->fence, UPD.n = 0;
    UPD.u[UPD.n & 0xfff] = {lo, hi, data};
    UPD.n++;
}

// Reads the 8-byte address a shader will find in a uniform buffer, or 0 when it cannot be known.
// Updates noted under the current fence are searched before guest memory.
uint64_t ubo_ptr(const VkExec* ex, int st, const GfxShaderRes* r) {
    if (r->cbuf_slot < 3 || r->cbuf_slot > 20) return 0;
    const p_bind_buf& b = ex->ubo[st][r->cbuf_slot - 3];
    const uint64_t off = r->handle * 4ull;
    // All 8 bytes must lie inside the binding: handle 4 is offset 16 and needs a size of at least
    // 24.
    if (!b.addr || b.size < off + 8) return 0;
    const uint64_t a = b.addr + off;
    if (UPD.fence == ex->fence) {
        const uint32_t n = std::min<uint32_t>(UPD.n, 4096);
        // Newest first, so the latest update wins. One that covers the whole pointer answers; one
        // that covers part of it ends the search, and memory is read instead.
        for (uint32_t k = 1; k <= n; k++) {
            const auto& u = UPD.u[(UPD.n - k) & 0xfff];
            if (u.hi <= a || u.lo >= a + 8) continue;
            if (u.lo <= a && u.hi >= a + 8) return rd64(u.data + (a - u.lo));
            break;
        }
    }
    VkMemSpan s;
    if (!vk_mem_resolve(a, 8, &s) || s.avail < 8 || s.alloc) return 0;
    return rd64((const uint8_t*)(uintptr_t)a);
}

// Resolves a guest range to a buffer and offset; returns 0 with out unset when there is nothing to
// bind. A size of 0 means unknown, and the range is cut to what memory and the limit allow.
int bind_range(VkExec* ex, uint64_t addr, uint64_t size, uint64_t align, uint64_t max, int use, int written,
               VkDescriptorBufferInfo* out) {
    if (!addr) return 0;
    VkMemSpan s;
    if (!vk_mem_resolve(addr, 1, &s)) return 0;
    uint64_t n = size && size < s.avail ? size : s.avail;
    n = std::min(n, max);
    if (!n) return 0;
    if (align && s.offset % align) {
        // Only spans without an allocation are copied from their guest address; others are
        // refused, and the caller binds the zero buffer.
        if (s.alloc) return 0;
        VkBuffer buf;
        VkDeviceSize off;
        void* p = scratch(ex, n, &buf, &off);
        memcpy(p, (const void*)(uintptr_t)addr, n);
        // The shader writes into the copy, so a record is queued on the command buffer's resources
        // with the guest address the bytes belong to. The loop finds the allocation behind the
        // scratch buffer.
        if (written) {
            CbRes* r = cb_res(ex);
            VmaAllocation alloc = nullptr;
            for (int i = 0; i < r->nchunks; i++)
                if (r->chunks[i].buf == buf) alloc = r->chunks[i].alloc;
            CopyBack cbk = {(const uint8_t*)p, alloc, off, addr, n};
            if (r->nback == r->cback) r->back = (CopyBack*)grow(r->back, &r->cback, sizeof(CopyBack));
            r->back[r->nback++] = cbk;
        }
        count(s.cls, VK_MUSE_CPU_READ, n);
        count(VK_MCLS_SCRATCH, use, n);
        RS.volatile_ = 1;
        *out = {buf, off, n};
        return 1;
    }
    if (vk_mirror_on && s.pool) vk_mem_use(&s);
    *out = {s.buffer, s.offset, n};
    if (written) {
        vk_mem_gpu_wrote(&s, n);
        vk_usnap_drop(addr, n);
    }
    count(s.cls, use, n);
    if ((rt_trace & RT_TRACE_PERF) && s.pool) vk_mem_bound_note(s.pool);
    return 1;
}

bool bind_stats_on() {
    if (BS.on < 0) {
        // Read once. Unset, empty and "0" all mean off.
        const char* v = cfg_get("QUIL_BIND_STATS");
        BS.on = v && *v && strcmp(v, "0") != 0;
    }
    return BS.on > 0;
}

void repeat_stats(VkExec* ex, const VkPipeInfo* info) {
    Repeat& c = rep_cur;
    // Clears padding too, since the structures are compared with memcmp.
    memset(&c, 0, sizeof c);
    c.prog = ex->prog;
    c.pipe = ex->pipe;
    for (int st = 0; st < 2; st++) {
        memcpy(c.tex[st], ex->tex[st], sizeof c.tex[st]);
        memcpy(c.img[st], ex->img[st], sizeof c.img[st]);
        memcpy(c.ubo[st], ex->ubo[st], sizeof c.ubo[st]);
        memcpy(c.ssbo[st], ex->ssbo[st], sizeof c.ssbo[st]);
    }
    c.info = info;
    memcpy(c.vp, ex->vp[0], sizeof c.vp);
    c.point_size = ex->point_size;
    const Repeat& l = rep_last;
    // The first level compares program, state and textures. The second, nested inside, adds
    // buffers, viewport and point size, so same_all cannot exceed same_prog.
    if (c.prog == l.prog && !memcmp(&c.pipe, &l.pipe, sizeof c.pipe) && !memcmp(c.tex, l.tex, sizeof c.tex) &&
        !memcmp(c.img, l.img, sizeof c.img)) {
        BS.same_prog++;
        if (c.info == l.info && !memcmp(c.ubo, l.ubo, sizeof c.ubo) && !memcmp(c.ssbo, l.ssbo, sizeof c.ssbo) &&
            !memcmp(c.vp, l.vp, sizeof c.vp) && c.point_size == l.point_size)
            BS.same_all++;
    }
    rep_last = c;
}

void bind_resources(VkExec* ex, const VkPipeInfo* info) {
    ex->recorded++;
    // first and w have one entry per binding up to this limit.
    if (info->n_bindings > (uint32_t)kMaxBindings)
        rt_fatal("vk: %u descriptor bindings exceed the replay's %d", info->n_bindings, kMaxBindings);
    lim_init();
    if (fix_c0 < 0) fix_c0 = cfg_int("QUIL_FIX_C0") != 0;
    if (RS.on < 0) {
        const char* v = cfg_get("QUIL_BIND_SKIP");
        // "check" builds every draw and verifies that skipping would have been right, "0" turns
        // skipping off, and anything else leaves it on.
        RS.on = v && !strcmp(v, "check") ? 2 : v && !strcmp(v, "0") ? 0 : 1;
        if (RS.on != 1) rt_log("vk_exec: descriptor build skip %s", RS.on == 2 ? "check" : "off");
        const char* p = cfg_get("QUIL_PUSH_SKIP");
        RS.push_on = !(p && !strcmp(p, "0"));
    }
    const bool graphics = info->bind_point == VK_PIPELINE_BIND_POINT_GRAPHICS;
    const bool stats = graphics && bind_stats_on();
    if (stats) stats_draw(info);
    bool same = false;
    const RsList* list = graphics && RS.on ? rs_list_of(info) : nullptr;
    if (list && list->ok) {
        uint64_t h[25];
        const int n = signature(ex, info, list, h);
        const bool diff = n != RS.hn || memcmp(h, RS.h, sizeof(uint64_t) * n);
        memcpy(RS.h, h, sizeof(uint64_t) * n);
        RS.hn = n;
        // No bind operation since the last comparison of this same pipeline, so the ranges cannot
        // differ and mode 1 saves comparing them. Check mode compares them anyway and stops if one
        // changed.
        const bool no_bind = RS.gen == bind_gen && RS.info == info;
        if (no_bind && RS.on == 1) {
            same = !diff;
        } else {
            const bool changed = ranges_changed(ex, list);
            if (changed && no_bind)
                rt_fatal("vk_exec: descriptor build skip check: bound slots changed without a bind op");
            same = !changed && !diff;
        }
        RS.gen = bind_gen;
        RS.info = info;
        if (same && RS.on == 1 && B.res_valid) {
            // Calls vk_mem_count directly: count would add to RS.cnt, which is for real builds.
            for (int i = 0; i < RS.pncnt; i++) vk_mem_count(RS.pcnt[i].cls, RS.pcnt[i].use, RS.pcnt[i].bytes);
            bind_skips++;
            if (stats) BS.bind_skip++;
            return;
        }
    } else {
        // A dispatch, or a list that is not usable, leaves no signature, so the next draw cannot
        // match it.
        RS.hn = 0;
        RS.info = nullptr;
    }
    const bool checking = same && RS.on == 2 && B.res_valid;
    RS.ncnt = RS.cnt_over = RS.volatile_ = RS.cmds = 0;
    uint32_t first[kMaxBindings];
    const size_t nslots = fill(ex, info, first);
    // Must come before the copy below replaces the previous slots.
    const bool other_writes = checking && (nslots != RS.ckn || memcmp(d, RS.ck, nslots * sizeof(Slot)) != 0);
    RS.ckn = nslots;
    memcpy(RS.ck, d, nslots * sizeof(Slot));
    // Sets and pushes made with another pipeline layout may no longer be in effect, so both are
    // forgotten.
    if (graphics && info->layout != B.ds_layout) {
        B.ds_layout = info->layout;
        DS.bound[0] = DS.bound[1] = VK_NULL_HANDLE;
        B.ds_pushed[0] = B.ds_pushed[1] = 0;
    }
    // Bindings are ordered by set: set 0 first, then set 1.
    uint32_t split = info->n_bindings;
    if (info->n_sets >= 2)
        for (uint32_t i = 0; i < info->n_bindings; i++)
            if (info->bindings[i].set == 1) {
                split = i;
                break;
            }
    bool pushes_kept = true;
    const int nsets = info->n_sets >= 2 ? 2 : 1;
    for (int s = 0; s < nsets; s++) {
        const uint32_t b0 = s ? split : 0, b1 = s ? info->n_bindings : split;
        const VkDescriptorSetLayout lay = s ? info->set_layout1 : info->set_layout;
        const int push = s ? info->push1 : info->push;
        if (b0 == b1) {
            // Set 1 exists in the layout but has no bindings; an empty set is bound once and stays
            // until the layout changes.
            if (s == 1 && !push && graphics && !DS.bound[1]) {
                DS.bound[1] = alloc_set(ex, lay);
                set_bind(ex, info, 1, DS.bound[1]);
            }
            continue;
        }
        const size_t s0 = first[b0], s1 = b1 < info->n_bindings ? first[b1] : nslots, bytes = (s1 - s0) * sizeof(Slot);
        if (!push) {
            // Only the set written last is compared, so alternating contents allocate each time.
            // Dispatches do not reuse.
            if (graphics && B.ds_last[s] && B.ds_last_layout[s] == lay && DS.n[s] == bytes &&
                !memcmp(DS.sig[s], d + s0, bytes)) {
                // The set written last holds these contents already.
                if (stats) BS.set_reuse++;
            } else {
                const VkDescriptorSet set = alloc_set(ex, lay);
                if (info->tpl[s]) {
                    vk_pipeline_update_tpl_fn()(g_vk.device, set, info->tpl[s], d + s0);
                } else {
                    make_writes(info, first, b0, b1, set);
                    vkUpdateDescriptorSets(g_vk.device, b1 - b0, w, 0, nullptr);
                }
                B.ds_last[s] = set;
                B.ds_last_layout[s] = lay;
                DS.n[s] = bytes;
                memcpy(DS.sig[s], d + s0, bytes);
                RS.cmds++;
                if (stats) BS.set_new++;
            }
            // A set that is already bound needs no command. Binding one replaces what was pushed
            // at this index.
            if (!graphics || DS.bound[s] != B.ds_last[s]) {
                set_bind(ex, info, (uint32_t)s, B.ds_last[s]);
                if (graphics) DS.bound[s] = B.ds_last[s];
                B.ds_pushed[s] = 0;
            }
            continue;
        }
        // Identical contents pushed earlier are still in effect, as no set was bound there and the
        // layout has not changed.
        if (graphics && RS.push_on && B.ds_pushed[s] && DS.pn[s] == bytes && !memcmp(DS.psig[s], d + s0, bytes)) {
            if (stats) BS.push_skip++;
            continue;
        }
        if (stats) BS.push++;
        if (info->tpl[s]) {
            rec_push_tpl(vk_pipeline_push_tpl_fn(), ex->cb, info->tpl[s], info->layout, (uint32_t)s, d + s0, (uint32_t)bytes);
        } else {
            make_writes(info, first, b0, b1, VK_NULL_HANDLE);
            rec_push(vk_pipeline_push_fn(), ex->cb, info->bind_point, info->layout, (uint32_t)s, b1 - b0, w);
        }
        ex->recorded++;
        RS.cmds++;
        if (graphics) {
            DS.bound[s] = VK_NULL_HANDLE;
            B.ds_pushed[s] = RS.push_on;
            if (RS.push_on) {
                DS.pn[s] = bytes;
                memcpy(DS.psig[s], d + s0, bytes);
            } else {
                // With push skipping off each draw has to push again, so the whole build may not
                // be skipped either.
                pushes_kept = false;
            }
        }
    }
    // The inputs matched, so this build should have recorded nothing and given the same slots and
    // counts; anything else means the signature misses an input.
    if (checking) {
        const bool other_counts = RS.ncnt != RS.pncnt || memcmp(RS.cnt, RS.pcnt, sizeof(Count) * RS.ncnt) != 0;
        if (const char* what = skip_check_verdict(RS.cmds, other_writes, other_counts))
            rt_fatal("vk_exec: descriptor build skip check: a draw of program %llu with the inputs of the previous one gets %s",
                     (unsigned long long)(ex->prog ? ex->prog->serial : 0), what);
    }
    // Decides whether the next draw may skip: there must be a signature, a complete census, no
    // scratch copies and pushes that stay in effect.
    B.res_valid = graphics && RS.hn && !RS.cnt_over && !RS.volatile_ && pushes_kept;
    memcpy(RS.pcnt, RS.cnt, sizeof RS.cnt);
    RS.pncnt = RS.ncnt;
}

// Commands are named first, then writes, then counts; null means the skip would have been right.
const char* skip_check_verdict(int cmds, bool other_writes, bool other_counts) {
    return cmds ? "descriptor commands" : other_writes ? "other writes" : other_counts ? "other census counts" : nullptr;
}

void rs_lists_free() {
    for (auto& [info, l] : rs_lists) delete l;
    rs_lists.clear();
    rs_last = nullptr;
    rs_last_l = nullptr;
    // Clearing the signature makes the next draw build, even if a new pipeline gets the old
    // address.
    RS.hn = 0;
    RS.info = nullptr;
}

// Settings return to -1 so the next build reads them again. The lists go as well, because they
// were built for the old value of fix_c0.
void desc_reset() {
    memset((void*)TD, 0, sizeof TD);
    rs_lists_free();
    RS.on = RS.push_on = fix_c0 = -1;
    UPD.fence = 0;
    UPD.n = 0;
}

}  // namespace vk_draw_impl

// Writes the tables whose offsets c0_ssbo_entry decodes. A stage other than 0, 1 and 5 gets zeros.
// ubo and dispatch are read for compute alone, base_instance for graphics alone.
void vk_c0_fill(uint8_t* bank, int stage, const p_bind_buf* ssbo, const p_bind_buf* ubo, const uint32_t* dispatch,
                uint32_t base_instance) {
    memset(bank, 0, 2048);
    const uint32_t base = stage == 0 ? 0x110 : stage == 1 ? 0x510 : stage == 5 ? 0x310 : 0;
    if (!base) return;
    auto table = [&](uint32_t at, const p_bind_buf* b) {
        for (int i = 0; i < 16; i++) {
            // An entry is an 8-byte address and the low 32 bits of the size; the last 4 bytes stay
            // zero.
            const uint32_t size = (uint32_t)b[i].size;
            memcpy(bank + at + 16 * i, &b[i].addr, 8);
            memcpy(bank + at + 16 * i + 8, &size, 4);
        }
    };
    table(base, ssbo);
    if (stage == 5) {
        memcpy(bank + 0x200, dispatch, 12);
        // Sixteen entries of 16 bytes end at 0x310, exactly where the compute table of storage
        // buffers starts.
        table(0x210, ubo);
    } else {
        const float max_point = 2047.0f;
        memcpy(bank + 0x610, &max_point, 4);
        memcpy(bank + 0x644, &base_instance, 4);
    }
}

void vk_support_fill(uint8_t* out, float width, float height, float point_size) {
    memset(out, 0, 1408);
    // A size of 0 gives a scale of 0 instead of a division by zero. For 1280 by 720 the scales are
    // 0.0015625 and about 0.0027778.
    const float v[4] = {width > 0 ? 2 / width : 0, height > 0 ? 2 / height : 0, width, height};
    memcpy(out + 0x90, v, 8);
    memcpy(out + 0xa0, v + 2, 8);
    const float one = 1.0f;
    // The last of the 73 ones lands at 0xc0 + 16 * 72 = 0x540, below the point size at 0x570 and
    // inside the 1408 bytes.
    for (int i = 0; i < 73; i++) memcpy(out + 0xc0 + 16 * i, &one, 4);
    const float ps = point_size > 0 ? point_size : 1.0f;
    memcpy(out + 0x570, &ps, 4);
}
