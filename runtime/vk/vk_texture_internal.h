// Between the files of the texture cache: the cache entry, its key and the state the cache,
// uploads, slots and texel access share. Everything here is used under the texture lock unless
// its comment says otherwise.
#pragma once

#include <atomic>
#include <cstdint>

#include "runtime/nvn/gfx_cmd.h"
#include "runtime/nvn/nvn.h"
#include "runtime/vk/vk.h"
#include "runtime/vk/vk_formats.h"
#include "runtime/vk/vk_texture.h"

// The cache key, compared bytewise: the storage address and the description (its depth-stencil
// mode cleared, so that the two modes share an image) with the packaged layout.
struct TexKey {
    uint64_t addr;
    nvn_texdesc d;
    uint8_t has_layout;
    uint8_t layout[8];
    uint8_t pad[7];
};
static_assert(sizeof(TexKey) == 64);

struct Tex {
    VkTexImage pub;   // first, so that a VkTexImage* is its entry
    TexKey key;
    tex_t t;          // the texture as last looked up, its layout computed from its description
    TexVkFormat f;
    VmaAllocation alloc;      // the image's own memory, null when bound to pool memory
    VmaAllocation bound_to;   // the pool allocation it is bound to
    // Uploads
    uint32_t wgen;      // storage write generation at the last check
    uint32_t checked;   // submission epoch of the last slot check
    int uploaded;
    uint32_t n_up;
    int last_ch;
    uint32_t wt_n;      // WriteTexels into the storage since the last upload
    int released;
    Tex* next_at;       // next older entry at the same address
    // GPU writes
    uint8_t gpu_dirty;  // read without the texture lock under owned_lock: atomic accesses
    uint32_t gpu_gen;
    uint64_t gpu_seq, gpu_fence, wr_fence;
    uint8_t listed;
    Tex *rel_prev, *rel_next;
};

constexpr int kTexBuckets = 4096;
constexpr int kMaxReleased = 2048;
constexpr uint32_t kSlotsMax = 1u << 20;

struct TexCache {
    nvn_hmap by_key, by_addr;   // key -> Tex*; address -> newest Tex* there
    Tex *rel_head, *rel_tail;   // released entries, oldest first
    int nreleased;
    int tex_alias;              // QUIL_TEX_ALIAS, -1 until read
    int bv3d;                   // QUIL_BLOCK_VIEWS_3D, -1 until read
    uint64_t n_alias_copied, n_alias_upload, n_alias_uninit;
    // Uploads
    uint64_t n_uploads, n_reuploads;
    uint64_t ru_n, ru_bytes, ru_ns, ru_wt_n, ru_wt_bytes, ru_wt_ns;
    uint64_t n_tex, n_texels, n_diff_tex;   // ASTC check mode
};
extern TexCache g_tc;

// Read without the lock (atomics).
extern std::atomic<uint32_t> slots_gen;
extern std::atomic<uint32_t> agen[kTexBuckets];
extern std::atomic<int> nraw;

// The address bucket of a storage address.
inline uint32_t tex_bucket(uint64_t a) { return (uint32_t)((a * 0x9E3779B97F4A7C15ull) >> 52); }
// An entry at address a was created, released, taken back or destroyed.
void tex_bump(uint64_t a);

void tex_key_of(const tex_t* t, TexKey* k);
// Two keys equal apart from the four swizzle fields.
bool tex_key_same_but_swizzle(const TexKey& a, const TexKey& b);
// The entry of a texture (created when needed); null when it has no image.
Tex* entry_of(const tex_t* t);
// The entry with exactly this key, released or not; null when none.
Tex* tex_find(const TexKey& k);
void destroy_tex(Tex* e);

// Brings a mirrored entry up to date with its storage; uploads its whole storage.
void make_fresh(Tex* e);
void upload(Tex* e);

// The page range whose generations stand for a storage: the whole pages inside it, or the exact
// range when it spans no whole page.
void tex_inner_pages(uint64_t addr, uint64_t size, uint64_t* lo, uint64_t* n);

// Three-component texels widened to four: n texels of 3 x cs bytes from src into dst, the fourth
// component the one of the format.
void tex_expand_rgb(int32_t format, uint32_t bpb, const uint8_t* src, uint64_t n, uint8_t* dst);

// Memory barriers on the upload command buffer, and an image's whole subresource range.
void tex_barrier(VkCommandBuffer cb, VkPipelineStageFlags2 src, VkAccessFlags2 src_access, VkPipelineStageFlags2 dst,
                 VkAccessFlags2 dst_access);
VkImageSubresourceRange tex_range(const Tex* e);

// Between the cache and the owned list of GPU-written entries, and the slot tables.
void owned_remove(Tex* e);
void owned_shutdown();
void slots_shutdown_locked();
void vk_sampler_shutdown_locked();

// NVN format numbers the texture code singles out.
enum : int32_t {
    NVN_FMT_RGB8 = 25, NVN_FMT_RGB8SN = 26, NVN_FMT_RGB8UI = 27, NVN_FMT_RGB8I = 28,
    NVN_FMT_RGB16F = 29, NVN_FMT_RGB16 = 30, NVN_FMT_RGB16SN = 31, NVN_FMT_RGB16UI = 32, NVN_FMT_RGB16I = 33,
    NVN_FMT_RGB32F = 34, NVN_FMT_RGB32UI = 35, NVN_FMT_RGB32I = 36,
    NVN_FMT_STENCIL8 = 49, NVN_FMT_DEPTH16 = 50, NVN_FMT_DEPTH24 = 51, NVN_FMT_DEPTH32F = 52,
    NVN_FMT_DEPTH24_STENCIL8 = 53, NVN_FMT_DEPTH32F_STENCIL8 = 54,
};
