// Texture builders, textures, texture views, texture and sampler pools, CPU texel transfers and
// the live texture table (which texture is stored at an address).
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "runtime/core/hostfn.h"
#include "runtime/kernel/kernel.h"
#include "runtime/core/memory.h"
#include "runtime/nvn/nvn.h"
#include "platform/plat.h"
#include "runtime/core/rt.h"
#include "runtime/core/run_hooks.h"

namespace {

// Turns the game's texture calls, whose arguments and results travel in the registers of a Cpu,
// into plain structs and backend calls. Builder setters only record fields; nvnTextureInitialize
// copies them into a texture, computes layout and storage address, uploads packaged data and
// enters a heap copy in the live table. Finalize, or a second initialize, takes that entry out and
// releases the backend's side. The table is shared between threads: changes need live_lock
// exclusively, while nvn_tex_live_at reads under the shared lock. Texel transfers are checked in
// one routine before the backend sees them.
PlatMutex live_lock;
// Keys are the 8-byte storage addresses and values are malloc'd copies that the table owns. A copy
// is freed when a newer texture takes over its address or when its own texture is released.
nvn_hmap live = {nullptr, nullptr, 8, 0, 0};   // storage address -> heap copy of its tex_t
// Counts registrations of empty textures over the whole run, only to stop logging them after the
// first 24.
uint32_t g_empty_slots;

tex_builder_t* tb_of(Cpu* c) { return (tex_builder_t*)c->x[0]; }
tex_t* tex_of(uint64_t a) { return (tex_t*)a; }
view_t* view_of(uint64_t a) { return (view_t*)a; }
// The serial is written late in nvnTextureInitialize, so a texture passes only once its setup has
// got that far. Finalize clears just the magic, which is enough to make this false again.
bool initialized(const tex_t* t) { return t->magic == MAGIC_TEX && t->serial; }

// A null pool, or a pool without memory, gives 0 instead of the bare offset, so callers can read 0
// as "no storage". The offset is not checked against the pool's size here.
uint64_t storage_of(uint64_t pool, int64_t off) {
    const pool_t* p = (const pool_t*)pool;
    return p && p->mem ? (uint64_t)p->mem + (uint64_t)off : 0;
}

// Drops the table entry and then the backend's object. The entry goes only if its serial matches:
// if texture 5 and later texture 6 were initialized at the same address, the entry belongs to 6,
// and releasing 5 must leave it in place.
void tex_release(tex_t* t) {
    if (t->mem) {
        uint64_t key = (uint64_t)t->mem;
        // Lookup and delete share one exclusive hold, so no other thread can swap in a newer copy
        // between the serial check and the delete.
        plat_mutex_lock(&live_lock);
        tex_t* e = (tex_t*)nvn_hm_get(&live, &key);
        if (e && e->serial == t->serial) free(nvn_hm_del(&live, &key));
        plat_mutex_unlock(&live_lock);
    }
    gfx_backend()->texture_release(t);
}

// Byte offset of a view inside its texture. Each part counts only if its flag is set, so stale
// field values do no harm, and a null view means the whole texture. With base level 2 at 0x8000
// and first layer 3, the result is 0x8000 + 3 * layer_size.
uint64_t view_offset(const nvn_texdesc* d, const nvn_texlayout* L, const view_t* v) {
    if (!v) return 0;
    uint64_t off = (v->bits & VIEW_SET_LEVELS) ? nvn_tex_level_offset(d, v->base_level) : 0;
    if (v->bits & VIEW_SET_LAYERS) off += (uint64_t)v->min_layer * L->layer_size;
    return off;
}

// A string under construction; len stays below cap so that the terminator always has room.
struct FrameText {
    char* buf;
    size_t cap, len;
};

// Frame callback that adds one return address. An entry is at most 19 characters (space, 0x, 16
// digits), so starting below 136 it ends below 155 and fits trace_init's 200-byte buffer whole.
int append_ret(uint64_t ret, void* ctx) {
    FrameText* t = (FrameText*)ctx;
    if (t->len >= 136) return 0;
    int k = snprintf(t->buf + t->len, t->cap - t->len, " %#llx", (unsigned long long)ret);
    // snprintf returns the length it wanted, not the length it wrote, so a cut-off entry has to be
    // clamped to the last usable position.
    if (k > 0) t->len = t->len + (size_t)k < t->cap ? t->len + (size_t)k : t->cap - 1;
    return 1;
}

void trace_init(const Cpu* c, const tex_t* t, const tex_builder_t* b) {
    char from[200];
    FrameText ft = {from, sizeof from, 0};
    // x30 is the AArch64 link register, so the direct caller comes first in the list, ahead of the
    // walked frames.
    append_ret(c->x[30], &ft);
    nvn_walk_frames(c, 6, append_ret, &ft);
    rt_log("nvn: Texture %p b=%p s(fmt=%#x tgt=%d fl=%#x %ux%ux%u lv%u) pkg=%d lay=%d %ux%ux%u lv%u fmt=%#x tgt=%d "
           "flags=%#x size=%#llx, from%s",
           (const void*)t, (const void*)b, b->d.format, b->d.target, b->d.flags, b->d.width, b->d.height, b->d.depth,
           b->d.levels, b->pkg_data != 0, b->has_layout, t->d.width, t->d.height, t->d.depth, t->d.levels, t->d.format,
           t->d.target, t->d.flags, (unsigned long long)t->L.size, from);
}

// Dumps the first 32 bytes of an object, which must be at least that large. Going through memcpy
// avoids any alignment or aliasing demands on it.
void log_words(const char* what, const void* obj) {
    uint32_t w[8];
    memcpy(w, obj, sizeof w);
    rt_log("%s %08x %08x %08x %08x %08x %08x %08x %08x", what, w[0], w[1], w[2], w[3], w[4], w[5], w[6], w[7]);
}

bool trace() { return (rt_trace & RT_TRACE_GFX) != 0; }

// The four swizzles of a description to the int32 pointers in x1..x4.
void get_swizzle(const nvn_texdesc& d, Cpu* c) {
    *(int32_t*)c->x[1] = (int32_t)d.swizzle_r;
    *(int32_t*)c->x[2] = (int32_t)d.swizzle_g;
    *(int32_t*)c->x[3] = (int32_t)d.swizzle_b;
    *(int32_t*)c->x[4] = (int32_t)d.swizzle_a;
}

// The bytes a texel transfer touches in the caller's buffer; 0 when they cannot be addressed.
uint64_t transfer_extent(const NVNcopyRegion* r, int bh, uint64_t row, uint64_t image) {
    // Counts rows of blocks, with a partial block taking a full row: height 10 with 4-high blocks
    // gives (10 + 3) / 4 = 3. Heights and depths of 0 are treated as 1.
    uint64_t h = r->height > 0 ? (uint64_t)r->height : 1, rows = (h + (uint64_t)bh - 1) / (uint64_t)bh;
    uint64_t slices = r->depth > 0 ? (uint64_t)r->depth : 1;
    // The last slice counts only its rows, not a full image stride: 2 slices with an image stride
    // of 4096 and 3 rows of 256 touch 4096 + 768 = 4864 bytes. 128-bit arithmetic keeps large
    // strides from overflowing unnoticed.
    unsigned __int128 n = (unsigned __int128)(slices - 1) * image + (unsigned __int128)rows * row;
    // A result beyond 64 bits becomes all ones, which makes the wrap check in texels stop the
    // transfer for any nonzero buffer address.
    return n >> 64 ? ~0ull : (uint64_t)n;
}

// Shared body of the four read and write entry points. It works out the strides, rejects regions
// and buffers that cannot be described, and only then calls the backend.
void texels(Cpu* c, bool write, bool strided) {
    const char* what = write ? "WriteTexels" : "ReadTexels";
    const tex_t* t = tex_of(c->x[0]);
    const view_t* v = view_of(c->x[1]);
    const NVNcopyRegion* r = (const NVNcopyRegion*)c->x[2];
    // The unstrided calls do not pass x4 and x5, so those registers may hold leftovers and must
    // not be read. A stride of 0 stands for tight packing further down.
    uint64_t buf = c->x[3], row = strided ? c->x[4] : 0, image = strided ? c->x[5] : 0;
    // A view that sets a format decides the block size, because the caller's buffer is laid out in
    // that format.
    int32_t fmt = v && (v->bits & VIEW_SET_FORMAT) ? v->format : t->d.format;
    int bw = 1, bh = 1;
    uint32_t bpb = nvn_fmt_bpb(fmt, &bw, &bh);
    if (!bpb) rt_fatal("nvn: %s: unknown format %#x", what, fmt);
    // Has to come before the casts to unsigned below, where a negative size would turn into a huge
    // one.
    if (r->width < 0 || r->height < 0 || r->depth < 0)
        rt_fatal("nvn: %s: region %dx%dx%d", what, r->width, r->height, r->depth);
    // Width rounds up to whole blocks: 10 texels with 4-wide blocks of 16 bytes make 3 blocks, or
    // 48 bytes.
    uint64_t tight_row = ((uint64_t)r->width + bw - 1) / bw * bpb;
    if (row && row < tight_row) rt_fatal("nvn: %s: stride smaller than the region", what);
    // The row stride must be final before the image stride is derived, since a tight image is the
    // number of block rows times the stride actually used, padding included.
    if (!row) row = tight_row;
    uint64_t tight_image = ((uint64_t)r->height + bh - 1) / bh * row;
    if (image && image < tight_image) rt_fatal("nvn: %s: stride smaller than the region", what);
    if (!image) image = tight_image;
    // Only writes are refused here; reads through a view with another format go on to the backend.
    if (write && v && (v->bits & VIEW_SET_FORMAT) && v->format != t->d.format)
        rt_fatal("nvn: WriteTexels: format-reinterpreting view not supported");
    uint64_t extent = transfer_extent(r, bh, row, image);
    if (buf + extent < buf) rt_fatal("nvn: %s: buffer %#llx of %#llx bytes wraps", what, (unsigned long long)buf, (unsigned long long)extent);
    const GfxBackend* be = gfx_backend();
    // The value from kern_core_away has to reach kern_core_back, so do not add an early return
    // between the two.
    int away = kern_core_away();
    if (write) {
        be->write_texels(t, v, r, (const uint8_t*)buf, row, image);
    } else {
        // Only a read stores into the caller's buffer, so only a read thaws the range, and it must
        // do so before the backend writes there.
        mem_thaw(buf, extent);
        be->read_texels(t, v, r, (uint8_t*)buf, row, image);
    }
    kern_core_back(&away);
}

}  // namespace

// Hands out a copy rather than a pointer, because the table's own copy may be freed as soon as the
// lock is dropped. On a miss, out is left untouched.
int nvn_tex_live_at(uint64_t addr, tex_t* out) {
    if (!addr) return 0;
    plat_mutex_lock_shared(&live_lock);
    const tex_t* e = (const tex_t*)nvn_hm_get(&live, &addr);
    if (e) *out = *e;
    plat_mutex_unlock_shared(&live_lock);
    // After the unlock the pointer is only compared with null, never followed.
    return e != nullptr;
}

// Uses the layout stored when the texture was initialized, whereas the builder's version has to
// compute one first.
uint64_t nvn_tex_view_offset(const tex_t* t, const view_t* v) { return view_offset(&t->d, &t->L, v); }

// ---------------------------------------------------------------------------------------------
// Texture and sampler pools

namespace {
// Fills the caller's object from x1 to x3 (memory pool, offset, number of entries) and reports
// success in x0. Nothing is allocated, which is why the two Finalize calls have nothing to give
// back.
void pool_init(Cpu* c, const char* what) {
    dpool_t* p = (dpool_t*)c->x[0];
    *p = {(const pool_t*)c->x[1], (int64_t)c->x[2], (int32_t)c->x[3], 0};
    if (trace()) rt_log("nvn: %s n=%d", what, p->n);
    c->x[0] = 1;
}
}  // namespace

void nvnp_nvnTexturePoolInitialize(Cpu* c) {
    NVN_CALLED();
    pool_init(c, "TexturePool");
}

void nvnp_nvnSamplerPoolInitialize(Cpu* c) {
    NVN_CALLED();
    pool_init(c, "SamplerPool");
}

void nvnp_nvnTexturePoolFinalize(Cpu*) { NVN_CALLED(); }
void nvnp_nvnSamplerPoolFinalize(Cpu*) { NVN_CALLED(); }

namespace {
int log_caller(uint64_t ret, void*) {
    char d[128];
    rt_log("nvn:   <- %s", ldr_describe(ret, d, sizeof d));
    return 1;
}
}  // namespace

void nvnp_nvnTexturePoolRegisterTexture(Cpu* c) {
    NVN_CALLED();
    int id = (int)(int32_t)c->x[1];
    const tex_t* t = tex_of(c->x[2]);
    // The counter moves only for empty textures, as the left side is tested first. The add returns
    // the old value, so 0 to 23 are logged. Relaxed order is enough because nothing else depends
    // on the count.
    if ((!t || !t->d.width) && __atomic_fetch_add(&g_empty_slots, 1, __ATOMIC_RELAXED) < 24) {
        char d[128];
        rt_log("nvn: register empty slot %d tex %p flags %#x from %s", id, (const void*)t, t ? (unsigned)t->d.flags : 0u,
               ldr_describe(c->x[30], d, sizeof d));
        nvn_walk_frames(c, 8, log_caller, nullptr);
    }
    // Empty slots are registered as well; the logging above does not filter them out.
    gfx_backend()->texture_register(id, t, view_of(c->x[3]));
}

// Images go through the same backend call as textures, just without the log of empty slots.
void nvnp_nvnTexturePoolRegisterImage(Cpu* c) {
    NVN_CALLED();
    gfx_backend()->texture_register((int)(int32_t)c->x[1], tex_of(c->x[2]), view_of(c->x[3]));
}

void nvnp_nvnSamplerPoolRegisterSampler(Cpu* c) {
    NVN_CALLED();
    gfx_backend()->sampler_register((int)(int32_t)c->x[1], &((const samp_t*)c->x[2])->p);
}

// ---------------------------------------------------------------------------------------------
// Texture builder

void nvnp_nvnTextureBuilderSetDefaults(Cpu* c) {
    NVN_CALLED();
    tex_builder_t* b = tb_of(c);
    // The device must outlive the reset, so it is saved before the memset and put back after it.
    uint64_t dev = b->dev;
    memset(b, 0, sizeof *b);
    b->dev = dev;
    b->d.target = NVN_TEXTURE_TARGET_2D;
    // Sizes start at 1, not 0, so a caller that sets only a width still describes one row, one
    // slice and one level.
    b->d.width = b->d.height = b->d.depth = b->d.levels = 1;
    // Zero is itself an accepted swizzle value, so the memset alone would select something; the
    // default mapping has to be written out.
    b->d.swizzle_r = 2;
    b->d.swizzle_g = 3;
    b->d.swizzle_b = 4;
    b->d.swizzle_a = 5;
    if (trace()) rt_log("nvn: TB %p defaults", (void*)b);
}

void nvnp_nvnTextureBuilderSetDevice(Cpu* c) {
    NVN_CALLED();
    tb_of(c)->dev = c->x[1];
    if (trace()) rt_log("nvn: TB %p device %p", (void*)c->x[0], (void*)c->x[1]);
}

void nvnp_nvnTextureBuilderSetFlags(Cpu* c) {
    NVN_CALLED();
    tb_of(c)->d.flags = (int32_t)c->x[1];
    if (trace()) rt_log("nvn: TB %p flags %#x", (void*)c->x[0], (unsigned)c->x[1]);
}

void nvnp_nvnTextureBuilderSetTarget(Cpu* c) {
    NVN_CALLED();
    tb_of(c)->d.target = (int32_t)c->x[1];
    if (trace()) rt_log("nvn: TB %p target %d", (void*)c->x[0], (int)c->x[1]);
}

void nvnp_nvnTextureBuilderSetWidth(Cpu* c) {
    NVN_CALLED();
    tb_of(c)->d.width = (uint32_t)c->x[1];
}

void nvnp_nvnTextureBuilderSetHeight(Cpu* c) {
    NVN_CALLED();
    tb_of(c)->d.height = (uint32_t)c->x[1];
}

void nvnp_nvnTextureBuilderSetDepth(Cpu* c) {
    NVN_CALLED();
    tb_of(c)->d.depth = (uint32_t)c->x[1];
}

void nvnp_nvnTextureBuilderSetLevels(Cpu* c) {
    NVN_CALLED();
    tb_of(c)->d.levels = (uint32_t)c->x[1];
    if (trace()) rt_log("nvn: TB %p levels %u", (void*)c->x[0], (unsigned)c->x[1]);
}

void nvnp_nvnTextureBuilderSetFormat(Cpu* c) {
    NVN_CALLED();
    tb_of(c)->d.format = (int32_t)c->x[1];
    if (trace())
        rt_log("nvn: TB %p format %#x (readback %#x, at %p)", (void*)c->x[0], (unsigned)c->x[1],
               (unsigned)tb_of(c)->d.format, (void*)&tb_of(c)->d.format);
}

void nvnp_nvnTextureBuilderSetSamples(Cpu* c) {
    NVN_CALLED();
    tb_of(c)->d.samples = (int32_t)c->x[1];
}

void nvnp_nvnTextureBuilderSetStride(Cpu* c) {
    NVN_CALLED();
    tb_of(c)->d.stride = (uint32_t)c->x[1];
}

void nvnp_nvnTextureBuilderSetSize1D(Cpu* c) {
    NVN_CALLED();
    tex_builder_t* b = tb_of(c);
    b->d.width = (uint32_t)c->x[1];
    // Resets the other dimensions so that nothing lingers from an earlier 2D or 3D size on a
    // reused builder.
    b->d.height = b->d.depth = 1;
}

void nvnp_nvnTextureBuilderSetSize2D(Cpu* c) {
    NVN_CALLED();
    tex_builder_t* b = tb_of(c);
    b->d.width = (uint32_t)c->x[1];
    b->d.height = (uint32_t)c->x[2];
    b->d.depth = 1;
    if (trace()) rt_log("nvn: TB %p size2d %ux%u", (void*)b, b->d.width, b->d.height);
}

void nvnp_nvnTextureBuilderSetSize3D(Cpu* c) {
    NVN_CALLED();
    tex_builder_t* b = tb_of(c);
    b->d.width = (uint32_t)c->x[1];
    b->d.height = (uint32_t)c->x[2];
    b->d.depth = (uint32_t)c->x[3];
}

void nvnp_nvnTextureBuilderSetDepthStencilMode(Cpu* c) {
    NVN_CALLED();
    uint32_t m = (uint32_t)c->x[1];
    if (m > 1) rt_fatal("nvn: invalid depth-stencil mode %u", m);
    tb_of(c)->d.dsmode = m;
}

void nvnp_nvnTextureBuilderSetSwizzle(Cpu* c) {
    NVN_CALLED();
    // All four values are checked before the first is stored.
    for (int i = 1; i <= 4; i++)
        if ((uint32_t)c->x[i] > 5) rt_fatal("nvn: invalid texture swizzle %u", (unsigned)c->x[i]);
    nvn_texdesc& d = tb_of(c)->d;
    d.swizzle_r = (uint32_t)c->x[1];
    d.swizzle_g = (uint32_t)c->x[2];
    d.swizzle_b = (uint32_t)c->x[3];
    d.swizzle_a = (uint32_t)c->x[4];
}

// Records only the pool and the offset. The address is worked out in nvnTextureInitialize, so the
// pool must still be valid at that point.
void nvnp_nvnTextureBuilderSetStorage(Cpu* c) {
    NVN_CALLED();
    tex_builder_t* b = tb_of(c);
    b->pool = c->x[1];
    b->off = (int64_t)c->x[2];
    if (trace()) {
        rt_log("nvn: TB %p storage pool %p off %#llx", (void*)b, (void*)b->pool, (unsigned long long)b->off);
        log_words("nvn:    words", b);
    }
}

void nvnp_nvnTextureBuilderSetPackagedTextureLayout(Cpu* c) {
    NVN_CALLED();
    tex_builder_t* b = tb_of(c);
    const uint8_t* l = (const uint8_t*)c->x[1];
    // A null layout withdraws an earlier one: the flag and the block height are cleared, while the
    // eight old bytes stay behind unused by the flag.
    b->has_layout = l != nullptr;
    if (l) memcpy(b->layout, l, 8);
    // Stored plus one so that 0 can mean "choose automatically": a first byte of 3 is kept as 4
    // and comes out as block height 3 again.
    b->d.pkg_block_h = l ? (uint8_t)(l[0] + 1) : 0;
    if (trace() && l)
        rt_log("nvn: TB %p packaged layout %02x %02x %02x %02x %02x %02x %02x %02x", (void*)b, l[0], l[1], l[2], l[3], l[4],
               l[5], l[6], l[7]);
}

// Keeps just the pointer. The bytes are read in nvnTextureInitialize, so the data has to stay in
// place until then.
void nvnp_nvnTextureBuilderSetPackagedTextureData(Cpu* c) {
    NVN_CALLED();
    tb_of(c)->pkg_data = c->x[1];
    if (trace()) rt_log("nvn: TB %p packaged data %p", (void*)c->x[0], (void*)c->x[1]);
}

// Defines one getter per line. x0 carries both the argument and the result, so the builder pointer
// is taken before x0 is overwritten. Signed fields are cast through int64_t to sign-extend into
// the register, and constant results leave b unused.
#define NVN_TB_GET(name, expr)                \
    void nvnp_nvnTextureBuilder##name(Cpu* c) { \
        NVN_CALLED();                         \
        [[maybe_unused]] const tex_builder_t* b = tb_of(c); \
        c->x[0] = (uint64_t)(expr);           \
    }
NVN_TB_GET(GetPackagedTextureData, b->pkg_data)
NVN_TB_GET(GetDevice, b->dev)
NVN_TB_GET(GetTarget, (int64_t)b->d.target)
NVN_TB_GET(GetWidth, b->d.width)
NVN_TB_GET(GetHeight, b->d.height)
NVN_TB_GET(GetDepth, b->d.depth)
NVN_TB_GET(GetLevels, b->d.levels)
NVN_TB_GET(GetFormat, (int64_t)b->d.format)
NVN_TB_GET(GetSamples, (int64_t)b->d.samples)
NVN_TB_GET(GetStride, b->d.stride)
NVN_TB_GET(GetFlags, (int64_t)b->d.flags)
NVN_TB_GET(GetMemoryPool, b->pool)
NVN_TB_GET(GetMemoryOffset, b->off)
NVN_TB_GET(GetDepthStencilMode, b->d.dsmode)
NVN_TB_GET(GetStorageClass, b->d.target == NVN_TEXTURE_TARGET_BUFFER ? 0 : 1)
NVN_TB_GET(GetZCullStorageSize, 0)
#undef NVN_TB_GET

void nvnp_nvnTextureBuilderGetSwizzle(Cpu* c) {
    NVN_CALLED();
    get_swizzle(tb_of(c)->d, c);
}

void nvnp_nvnTextureBuilderGetStorageSize(Cpu* c) {
    NVN_CALLED();
    nvn_texlayout L;
    nvn_tex_layout(&tb_of(c)->d, &L);
    // An unknown format is only logged; the size from the layout is still returned.
    if (!L.bpb) rt_log("nvn: TextureBuilderGetStorageSize: unknown format %#x", (unsigned)tb_of(c)->d.format);
    c->x[0] = L.size;
}

void nvnp_nvnTextureBuilderGetStorageAlignment(Cpu* c) {
    NVN_CALLED();
    nvn_texlayout L;
    // The layout is computed afresh on each query, since any setter may have changed the
    // description since the last one.
    nvn_tex_layout(&tb_of(c)->d, &L);
    c->x[0] = L.align;
}

void nvnp_nvnTextureBuilderGetViewOffset(Cpu* c) {
    NVN_CALLED();
    const nvn_texdesc* d = &tb_of(c)->d;
    nvn_texlayout L;
    nvn_tex_layout(d, &L);
    c->x[0] = view_offset(d, &L, view_of(c->x[1]));
}

void nvnp_nvnTextureBuilderGetSparseTileLayout(Cpu* c) {
    NVN_CALLED();
    // The output may be null; otherwise its 32 bytes are cleared, so the caller reads zeros
    // instead of old memory.
    if (c->x[1]) memset((void*)c->x[1], 0, 32);
    if (trace()) rt_log("nvn: sparse tile layout: builder %p out %p", (void*)c->x[0], (void*)c->x[1]);
    c->x[0] = 0;
}

// ---------------------------------------------------------------------------------------------
// Texture

void nvnp_nvnTextureInitialize(Cpu* c) {
    NVN_CALLED();
    tex_t* t = tex_of(c->x[0]);
    const tex_builder_t* b = (const tex_builder_t*)c->x[1];
    // A game may initialize the same object twice without Finalize. The old texture has to be
    // released before the memset, which wipes the address and serial that tex_release needs.
    if (initialized(t)) {
        if (trace())
            rt_log("nvn: texture %p initialized again without Finalize (serial %llu released)", (void*)t,
                   (unsigned long long)t->serial);
        tex_release(t);
    }
    memset(t, 0, sizeof *t);
    t->magic = MAGIC_TEX;
    if (trace()) {
        char what[64];
        snprintf(what, sizeof what, "nvn: init b=%p words", (const void*)b);
        log_words(what, b);
    }
    // Everything is copied by value, so the builder can be changed or reused afterwards without
    // touching this texture.
    t->d = b->d;
    t->pool = (pool_t*)b->pool;
    t->off = b->off;
    t->has_layout = b->has_layout;
    memcpy(t->layout, b->layout, sizeof t->layout);
    // Must come before the packaged copy, which takes its length from the layout's total size.
    nvn_tex_layout(&t->d, &t->L);
    t->mem = (uint8_t*)storage_of(b->pool, b->off);
    if (b->pkg_data) {
        uint64_t mem = (uint64_t)t->mem, n = t->L.size;
        // The copy below is a plain CPU write, so it needs an address that exists and lies outside
        // the GPU window.
        if (!mem || gfx_in_gpu_window(mem)) rt_fatal("nvn: packaged texture data without CPU-visible storage");
        // The copy must stay inside the texture's pool.
        const pool_t* p = t->pool;
        uint64_t off = (uint64_t)t->off;
        // Testing the offset first keeps the subtraction from wrapping. With a pool of 0x10000
        // bytes and offset 0xC000, 0x4000 bytes remain, so 0x5000 bytes are refused. The pool
        // cannot be null here because storage_of returned an address.
        if (t->off < 0 || off > p->size || n > p->size - off)
            rt_fatal("nvn: packaged texture data of %#llx bytes at offset %#llx does not fit pool %p (%#llx bytes)",
                     (unsigned long long)n, (unsigned long long)t->off, (const void*)p, (unsigned long long)p->size);
        // The range is thawed before it is written and reported as written afterwards; the order
        // matters.
        mem_thaw(mem, n);
        memcpy((void*)mem, (const void*)b->pkg_data, n);
        nvn_guest_written(mem, n);
    }
    // Assigned before the table copy is made, because tex_release later compares the two serials.
    t->serial = nvn_new_serial();
    // A texture without storage has no address to be found under, so it never enters the table.
    if (t->mem) {
        tex_t* copy = (tex_t*)malloc(sizeof *copy);
        if (!copy) rt_fatal("nvn: out of memory for the live texture table");
        *copy = *t;
        uint64_t key = (uint64_t)t->mem;
        plat_mutex_lock(&live_lock);
        // The newest texture wins an address. The swap returns the copy that was there, if any,
        // and it is freed at once.
        free(nvn_hm_swap(&live, &key, copy));
        plat_mutex_unlock(&live_lock);
    }
    if (trace()) trace_init(c, t, b);
    c->x[0] = 1;
}

void nvnp_nvnTextureFinalize(Cpu* c) {
    NVN_CALLED();
    tex_t* t = tex_of(c->x[0]);
    // Clearing the magic afterwards makes a second Finalize harmless, as initialized() then fails
    // and nothing is released twice.
    if (initialized(t)) tex_release(t);
    t->magic = 0;
}

// The same pattern as the builder getters: the pointer is read from x0 before the result replaces
// it.
#define NVN_TEX_GET(name, expr)          \
    void nvnp_nvnTexture##name(Cpu* c) { \
        NVN_CALLED();                    \
        [[maybe_unused]] const tex_t* t = tex_of(c->x[0]); \
        c->x[0] = (uint64_t)(expr);      \
    }
NVN_TEX_GET(GetTarget, (int64_t)t->d.target)
NVN_TEX_GET(GetFlags, (int64_t)t->d.flags)
NVN_TEX_GET(GetWidth, t->d.width)
NVN_TEX_GET(GetHeight, t->d.height)
NVN_TEX_GET(GetDepth, t->d.depth)
NVN_TEX_GET(GetLevels, t->d.levels)
NVN_TEX_GET(GetFormat, (int64_t)t->d.format)
NVN_TEX_GET(GetSamples, (int64_t)t->d.samples)
NVN_TEX_GET(GetStride, t->d.stride)
NVN_TEX_GET(GetDepthStencilMode, t->d.dsmode)
NVN_TEX_GET(GetStorageSize, (uint32_t)t->L.size)
NVN_TEX_GET(GetStorageClass, t->d.target == NVN_TEXTURE_TARGET_BUFFER ? 0 : 1)
NVN_TEX_GET(GetRawStorageClass, 1)
NVN_TEX_GET(GetTextureAddress, t->mem)
NVN_TEX_GET(GetMemoryPool, t->pool)
NVN_TEX_GET(GetMemoryOffset, t->off)
NVN_TEX_GET(GetDebugID, t->serial)
NVN_TEX_GET(GetZCullStorageSize, 0)
#undef NVN_TEX_GET

void nvnp_nvnTextureGetSwizzle(Cpu* c) {
    NVN_CALLED();
    get_swizzle(tex_of(c->x[0])->d, c);
}

void nvnp_nvnTextureGetSparseTileLayout(Cpu* c) {
    NVN_CALLED();
    if (c->x[1]) memset((void*)c->x[1], 0, 32);
    c->x[0] = 0;
}

void nvnp_nvnTextureCompare(Cpu* c) {
    NVN_CALLED();
    const tex_t *a = tex_of(c->x[0]), *b = tex_of(c->x[1]);
    // Compares the description byte for byte along with the storage address. The serial takes no
    // part, so separately initialized textures can be equal.
    c->x[0] = memcmp(&a->d, &b->d, sizeof a->d) == 0 && a->mem == b->mem;
}

void nvnp_nvnTextureGetViewOffset(Cpu* c) {
    NVN_CALLED();
    c->x[0] = nvn_tex_view_offset(tex_of(c->x[0]), view_of(c->x[1]));
}

void nvnp_nvnTextureReadTexels(Cpu* c) {
    NVN_CALLED();
    texels(c, false, false);
}

void nvnp_nvnTextureReadTexelsStrided(Cpu* c) {
    NVN_CALLED();
    texels(c, false, true);
}

void nvnp_nvnTextureWriteTexels(Cpu* c) {
    NVN_CALLED();
    texels(c, true, false);
}

void nvnp_nvnTextureWriteTexelsStrided(Cpu* c) {
    NVN_CALLED();
    texels(c, true, true);
}

void nvnp_nvnTextureFlushTexels(Cpu*) { NVN_CALLED(); }
void nvnp_nvnTextureInvalidateTexels(Cpu*) { NVN_CALLED(); }

// ---------------------------------------------------------------------------------------------
// Texture view

void nvnp_nvnTextureViewSetDefaults(Cpu* c) {
    NVN_CALLED();
    // With all flag bits zero the view overrides nothing and the texture's own values apply.
    memset(view_of(c->x[0]), 0, sizeof(view_t));
}

void nvnp_nvnTextureViewSetLevels(Cpu* c) {
    NVN_CALLED();
    uint32_t base = (uint32_t)c->x[1], n = (uint32_t)c->x[2];
    // Level numbers are stored in single bytes, so anything from 256 up would be cut off silently.
    // The layer and format setters guard their 16-bit fields in the same way.
    if (base >= 256 || n >= 256) rt_fatal("nvn: texture view levels %d/%d", (int)base, (int)n);
    view_t* v = view_of(c->x[0]);
    v->base_level = (uint8_t)base;
    v->nlevels = (uint8_t)n;
    v->bits |= VIEW_SET_LEVELS;
}

void nvnp_nvnTextureViewSetLayers(Cpu* c) {
    NVN_CALLED();
    uint32_t min = (uint32_t)c->x[1], n = (uint32_t)c->x[2];
    if (min > 0xffff || n > 0xffff) rt_fatal("nvn: texture view layers %d/%d", (int)min, (int)n);
    view_t* v = view_of(c->x[0]);
    v->min_layer = (uint16_t)min;
    v->nlayers = (uint16_t)n;
    v->bits |= VIEW_SET_LAYERS;
}

void nvnp_nvnTextureViewSetFormat(Cpu* c) {
    NVN_CALLED();
    uint32_t f = (uint32_t)c->x[1];
    if (f > 0xffff) rt_fatal("nvn: texture view format %d", (int)f);
    view_t* v = view_of(c->x[0]);
    v->format = (uint16_t)f;
    v->bits |= VIEW_SET_FORMAT;
}

void nvnp_nvnTextureViewSetTarget(Cpu* c) {
    NVN_CALLED();
    uint32_t t = (uint32_t)c->x[1];
    if (t >= 256) rt_fatal("nvn: texture view target %d", (int)t);
    view_t* v = view_of(c->x[0]);
    v->target = (uint8_t)t;
    v->bits |= VIEW_SET_TARGET;
}

void nvnp_nvnTextureViewSetSwizzle(Cpu* c) {
    NVN_CALLED();
    view_t* v = view_of(c->x[0]);
    for (int i = 0; i < 4; i++) {
        uint32_t s = (uint32_t)c->x[1 + i];
        if (s > 5) rt_fatal("nvn: invalid texture view swizzle %u", s);
        v->swz[i] = (uint8_t)s;
    }
    v->bits |= VIEW_SET_SWIZZLE;
}

void nvnp_nvnTextureViewSetDepthStencilMode(Cpu* c) {
    NVN_CALLED();
    uint32_t m = (uint32_t)c->x[1];
    if (m > 1) rt_fatal("nvn: invalid texture view depth-stencil mode %u", m);
    view_t* v = view_of(c->x[0]);
    // One byte holds six "is set" flags in its low bits and the mode above them. The mask drops
    // the old mode but keeps the other five flags: 0x03 with mode 1 becomes 0x43 plus the mode's
    // own flag.
    v->bits = (uint8_t)((v->bits & 0x1f) | VIEW_SET_DSMODE | m << 6);
}

void nvnp_nvnTextureViewGetLevels(Cpu* c) {
    NVN_CALLED();
    const view_t* v = view_of(c->x[0]);
    *(int32_t*)c->x[1] = v->base_level;
    *(int32_t*)c->x[2] = v->nlevels;
    // The values are written out even if never set; x0 tells the caller whether they count. The
    // other view getters work the same way.
    c->x[0] = (v->bits & VIEW_SET_LEVELS) != 0;
}

void nvnp_nvnTextureViewGetLayers(Cpu* c) {
    NVN_CALLED();
    const view_t* v = view_of(c->x[0]);
    *(int32_t*)c->x[1] = v->min_layer;
    *(int32_t*)c->x[2] = v->nlayers;
    c->x[0] = (v->bits & VIEW_SET_LAYERS) != 0;
}

void nvnp_nvnTextureViewGetFormat(Cpu* c) {
    NVN_CALLED();
    const view_t* v = view_of(c->x[0]);
    *(int32_t*)c->x[1] = v->format;
    c->x[0] = (v->bits & VIEW_SET_FORMAT) != 0;
}

void nvnp_nvnTextureViewGetTarget(Cpu* c) {
    NVN_CALLED();
    const view_t* v = view_of(c->x[0]);
    *(int32_t*)c->x[1] = v->target;
    c->x[0] = (v->bits & VIEW_SET_TARGET) != 0;
}

void nvnp_nvnTextureViewGetSwizzle(Cpu* c) {
    NVN_CALLED();
    const view_t* v = view_of(c->x[0]);
    for (int i = 0; i < 4; i++) *(int32_t*)c->x[1 + i] = v->swz[i];
    c->x[0] = (v->bits & VIEW_SET_SWIZZLE) != 0;
}

void nvnp_nvnTextureViewGetDepthStencilMode(Cpu* c) {
    NVN_CALLED();
    const view_t* v = view_of(c->x[0]);
    *(int32_t*)c->x[1] = v->bits >> 6;
    c->x[0] = (v->bits & VIEW_SET_DSMODE) != 0;
}

void nvnp_nvnTextureViewCompare(Cpu* c) {
    NVN_CALLED();
    const view_t *a = view_of(c->x[0]), *b = view_of(c->x[1]);
    // Only the six flags must match outright. Each field is then compared only if its flag is set,
    // so two views that never set a format are equal whatever their format fields hold.
    uint8_t set = a->bits & 0x3f;
    bool eq = set == (b->bits & 0x3f);
    if (eq && (set & VIEW_SET_LEVELS)) eq = a->base_level == b->base_level && a->nlevels == b->nlevels;
    if (eq && (set & VIEW_SET_LAYERS)) eq = a->min_layer == b->min_layer && a->nlayers == b->nlayers;
    if (eq && (set & VIEW_SET_FORMAT)) eq = a->format == b->format;
    if (eq && (set & VIEW_SET_TARGET)) eq = a->target == b->target;
    if (eq && (set & VIEW_SET_SWIZZLE)) eq = memcmp(a->swz, b->swz, 4) == 0;
    if (eq && (set & VIEW_SET_DSMODE)) eq = (a->bits >> 6) == (b->bits >> 6);
    c->x[0] = eq;
}

// ---------------------------------------------------------------------------------------------
// The run hooks' view of a presented texture

int rt_tex_shot_info(const tex_t* t, uint32_t* format, uint32_t* width, uint32_t* height) {
    // The magic rejects memory that holds no texture or one already finalized.
    if (!t || t->magic != MAGIC_TEX) return 0;
    *format = (uint32_t)t->d.format;
    *width = t->d.width;
    *height = t->d.height;
    return 1;
}

int rt_tex_shot_read(const tex_t* t, uint8_t* out, uint32_t width, uint32_t height) {
    if (!t || t->magic != MAGIC_TEX) return 0;
    const GfxBackend* be = gfx_backend();
    // With asynchronous replay, work may still be queued, so the backend finishes it first;
    // otherwise the read could miss the latest rendering.
    if (gfx_replay_async()) be->finish();
    NVNcopyRegion r = {0, 0, 0, (int32_t)width, (int32_t)height, 1};
    // Rows are packed at 4 bytes per texel, so out needs width * height * 4 bytes: 1280x720 takes
    // 5120 per row and 3686400 in total.
    be->read_texels(t, nullptr, &r, out, (uint64_t)width * 4, (uint64_t)width * 4 * height);
    return 1;
}
