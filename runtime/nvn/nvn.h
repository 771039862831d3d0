// The NVN layer: the host states kept inside the game's NVN objects, the shared helpers of the
// procedure bodies, and the NVN procedures themselves (nvn_procs.h).
//
// Every NVN object keeps its host state inside the guest's own object memory from byte 0, its
// first word a magic; Finalize clears it. The host state fits in the object size of the NVN ABI.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <initializer_list>

#include "runtime/core/cpu.h"
#include "runtime/nvn/gfx.h"
#include "runtime/nvn/gfx_cmd.h"
#include "runtime/nvn/nvn_procs.h"
#include "runtime/nvn/tex_layout.h"

// Object sizes of the NVN ABI.
enum : size_t {
    NVN_SIZE_DEVICE_BUILDER = 64,
    NVN_SIZE_DEVICE = 12288,
    NVN_SIZE_QUEUE_BUILDER = 64,
    NVN_SIZE_QUEUE = 8192,
    NVN_SIZE_MEMORY_POOL_BUILDER = 64,
    NVN_SIZE_MEMORY_POOL = 256,
    NVN_SIZE_BUFFER_BUILDER = 64,
    NVN_SIZE_BUFFER = 48,
    NVN_SIZE_TEXTURE_POOL = 32,
    NVN_SIZE_SAMPLER_POOL = 32,
    NVN_SIZE_TEXTURE_BUILDER = 128,
    NVN_SIZE_TEXTURE = 128,
    NVN_SIZE_TEXTURE_VIEW = 16,
    NVN_SIZE_SAMPLER_BUILDER = 96,
    NVN_SIZE_SAMPLER = 48,
    NVN_SIZE_PROGRAM = 192,
    NVN_SIZE_SYNC = 64,
    NVN_SIZE_EVENT_BUILDER = 32,
    NVN_SIZE_EVENT = 64,
    NVN_SIZE_WINDOW_BUILDER = 64,
    NVN_SIZE_WINDOW = 384,
    NVN_SIZE_COMMAND_BUFFER = 160,
    NVN_SIZE_COLOR_STATE = 4,
    NVN_SIZE_CHANNEL_MASK_STATE = 4,
    NVN_SIZE_BLEND_STATE = 8,
    NVN_SIZE_MULTISAMPLE_STATE = 24,
    NVN_SIZE_POLYGON_STATE = 4,
    NVN_SIZE_DEPTH_STENCIL_STATE = 8,
    NVN_SIZE_VERTEX_ATTRIB_STATE = 4,
    NVN_SIZE_VERTEX_STREAM_STATE = 8,
};

// Magic words: up to four ASCII characters in memory order.
constexpr uint32_t nvn_magic(const char* s) {
    uint32_t v = 0;
    for (int i = 0; i < 4 && s[i]; i++) v |= (uint32_t)(uint8_t)s[i] << (8 * i);
    return v;
}
constexpr uint32_t MAGIC_DEV = nvn_magic("DEV");
constexpr uint32_t MAGIC_QUEUE = nvn_magic("QUEU");
constexpr uint32_t MAGIC_POOL = nvn_magic("POOL");
constexpr uint32_t MAGIC_BUF = nvn_magic("BUF");
constexpr uint32_t MAGIC_SYNC = nvn_magic("SYNC");
constexpr uint32_t MAGIC_EVENT = nvn_magic("EVNT");
constexpr uint32_t MAGIC_CMDB = nvn_magic("CMDB");
constexpr uint32_t MAGIC_TEX = nvn_magic("TEX");
constexpr uint32_t MAGIC_SMP = nvn_magic("SMP");
constexpr uint32_t MAGIC_PROG = nvn_magic("PROG");
constexpr uint32_t MAGIC_WIND = nvn_magic("WIND");
static_assert(MAGIC_POOL == 0x4C4F4F50 && MAGIC_TEX == 0x584554 && MAGIC_SMP == 0x504D53);

// ---------------------------------------------------------------------------------------------
// Device, queue, memory pools, buffers, syncs and events

struct dev_builder_t {
    uint32_t flags;
};

struct dev_t_ {
    uint32_t magic;
    uint32_t flags;
    uint32_t origin;       // 0 lower left, 1 upper left
    uint32_t depth_mode;   // 0 near is -W, 1 near is zero
    uint64_t dbg_cb;
    uint64_t dbg_data;
};

struct queue_builder_t {
    uint64_t dev;
    uint32_t flags;
    uint32_t pad;
    uint64_t cmd_sz, comp_sz, ctl_sz, flush;
    uint64_t mem, mem_sz;
};

struct queue_t {
    uint32_t magic;
    uint32_t pad;
    uint64_t dev;
    uint64_t submits;
};

enum : uint32_t {
    NVN_MEMORY_POOL_FLAGS_CPU_NO_ACCESS = 0x1,
    NVN_MEMORY_POOL_FLAGS_CPU_UNCACHED = 0x2,
    NVN_MEMORY_POOL_FLAGS_CPU_CACHED = 0x4,
    NVN_MEMORY_POOL_FLAGS_GPU_NO_ACCESS = 0x8,
    NVN_MEMORY_POOL_FLAGS_GPU_UNCACHED = 0x10,
    NVN_MEMORY_POOL_FLAGS_GPU_CACHED = 0x20,
    NVN_MEMORY_POOL_FLAGS_SHADER_CODE = 0x40,
    NVN_MEMORY_POOL_FLAGS_COMPRESSIBLE = 0x80,
    NVN_MEMORY_POOL_FLAGS_PHYSICAL = 0x100,
    NVN_MEMORY_POOL_FLAGS_VIRTUAL = 0x200,
};

struct pool_builder_t {
    uint64_t dev;
    uint64_t mem;
    uint64_t size;
    uint32_t flags;
    uint32_t pad;
};

// Host state of a memory pool, shared with the back ends.
struct pool_t {
    uint32_t magic;
    uint32_t flags;
    uint8_t* mem;        // the GPU's address: the game's storage, or a GPU-window address
    uint64_t size;
    uint8_t* game_mem;   // the storage the game gave (null for virtual pools)
    uint8_t* host;       // the back end's host view
    uint64_t span;       // GPU-window range reserved for the pool, 0 for none
};

// One virtual-pool mapping request as the game passes it (40 bytes).
struct nvn_mapping_t {
    uint64_t physical_pool;   // null unmaps
    int64_t physical_offset;
    int64_t virtual_offset;
    uint64_t size;
    int32_t storage_class;
    uint32_t padding;
};
static_assert(sizeof(nvn_mapping_t) == 40);

// Sorted address-range index with prefix maxima.
struct pidx_ent {
    uintptr_t lo, hi, base;
    void* buf;
    uint64_t gpu;
    const void* key;
    int res;
};
struct pidx {
    pidx_ent* e;
    uintptr_t* maxhi;
    int n, cap;
};

struct buf_builder_t {
    uint64_t dev;
    uint64_t pool;
    int64_t off;
    uint64_t size;
};

struct buf_t {
    uint32_t magic;
    uint32_t pad;
    pool_t* pool;
    int64_t off;
    uint64_t size;
};

struct sync_t {
    uint32_t magic;
    uint32_t fenced;   // 0 until armed; 1 by a fence, 3 when window acquisition marks it signalled
    uint64_t fence;
};

struct ev_builder_t {
    uint64_t pool;
    int64_t off;
};

struct ev_t {
    uint32_t magic;
    uint32_t pad;
    uint32_t* val;   // the event's value word in CPU-visible pool memory
};

// The NVN counter report (16 bytes).
struct NVNcounterData {
    uint64_t counter;
    uint64_t timestamp;
};

// ---------------------------------------------------------------------------------------------
// Textures, pools of descriptors, samplers, programs and state objects

struct tex_builder_t {
    uint64_t dev;
    nvn_texdesc d;
    uint64_t pool;
    int64_t off;
    uint8_t has_layout;
    uint8_t layout[8];
    uint64_t pkg_data;
};

struct tex_t {
    uint32_t magic;
    nvn_texdesc d;
    uint8_t has_layout;
    uint8_t layout[8];
    nvn_texlayout L;
    uint8_t* mem;   // CPU address of the storage, 0 without CPU storage
    pool_t* pool;
    int64_t off;
    uint64_t serial;   // unique per initialisation; kept by Finalize
};
static_assert(offsetof(tex_t, serial) == 120);

struct dpool_t {
    const pool_t* pool;
    int64_t off;
    int32_t n;
    uint32_t pad;
};

struct samp_par {
    uint8_t minf, magf, ws, wt, wr, cmp_mode, cmp_func, reduction;
    float lod_min, lod_max, lod_bias, aniso;
    float border[4];
    float lod_snap;
};
static_assert(sizeof(samp_par) == 44);

struct samp_builder_t {
    uint64_t dev;
    samp_par p;
};

struct samp_t {
    uint32_t magic;
    samp_par p;
};

struct NVNshaderData {
    uint64_t data;      // GPU address of the stage's code
    uint64_t control;   // the stage's control section
};

struct shader_data_ext {
    uint64_t data, control, reserved;
};

struct prog_t {
    uint32_t magic;
    uint32_t nstage;
    NVNshaderData sd[6];
    uint64_t serial;   // 0 until shaders are set; new at every set
};

// Packed state objects: each is the whole game object.
struct blend_st { uint64_t v; };
struct color_st { uint32_t v; };
struct chmask_st { uint32_t mask; };
struct ms_st { uint8_t enable, samples, a2c, a2c_dither, raster_samples, cov_mod, cov2color_en, cov2color_out, sl_en, sl_grid; };
struct poly_st { uint32_t v; };
struct ds_st { uint64_t v; };
struct va_st { uint32_t v; };
static_assert(sizeof(ms_st) == 10 && sizeof(vs_st) == 8);

// ---------------------------------------------------------------------------------------------
// Window

struct win_builder_t {
    uint64_t dev;
    uint64_t native;
    int32_t ntex;
    int32_t interval;
    int32_t active;
    int32_t pad;
    uint64_t tex[4];
};

struct win_t {
    uint32_t magic;
    uint32_t pad;
    uint64_t native;
    int32_t ntex;
    int32_t interval;
    int32_t next;
    int32_t active;
    int32_t crop[4];
    uint64_t tex[4];
    uint64_t presents;
    uint64_t avail[4];
    uint64_t pace;
    uint64_t ticket[4];
};

// ---------------------------------------------------------------------------------------------
// Command buffers and command blocks

struct cmd_t {
    uint32_t magic;
    uint32_t recording;
    uint8_t* cur;
    uint64_t guest_flags;
    uint8_t* end;
    uint64_t inline_cur, inline_end;   // read by the game's inlined command writers
    uint64_t cb;
    uint64_t cb_data;
    uint64_t dev;
    uint8_t* seg;
    uint64_t ctl;
    uint64_t ctl_size;
    uint64_t game_size;
    uint64_t cmd_base;
    uint64_t cmd_used;
    uint64_t ctl_used;
    uint64_t rec_start;
    uint64_t hw_used;
    uint64_t last_rec;
    uint64_t hw_start;
};
static_assert(offsetof(cmd_t, inline_cur) == 0x20 && offsetof(cmd_t, inline_end) == 0x28);

// The 40-byte header of a command block; the handle is the address right after it.
struct copy_prefix {
    uint64_t magic;   // "CMDCOPY" while live, 0 once released or for a clone
    uint64_t bytes;
    uint64_t made_at;
    uint64_t used_at;
    uint64_t deferred;   // 0 unknown, 1 no deferred bind, 2 at least one
};
static_assert(sizeof(copy_prefix) == 40);

// Byte-keyed open-addressing hash map; a null value marks an empty slot.
struct nvn_hmap {
    uint8_t* keys;
    void** vals;
    uint32_t klen;
    uint32_t cap;
    uint32_t n;
};

// ---------------------------------------------------------------------------------------------
// Every host state fits in the guest object that holds it.

#define NVN_FITS(host, nvn) static_assert(sizeof(host) <= (nvn), #host " does not fit")
NVN_FITS(dev_builder_t, NVN_SIZE_DEVICE_BUILDER);
NVN_FITS(dev_t_, NVN_SIZE_DEVICE);
NVN_FITS(queue_builder_t, NVN_SIZE_QUEUE_BUILDER);
NVN_FITS(queue_t, NVN_SIZE_QUEUE);
NVN_FITS(pool_builder_t, NVN_SIZE_MEMORY_POOL_BUILDER);
NVN_FITS(pool_t, NVN_SIZE_MEMORY_POOL);
NVN_FITS(buf_builder_t, NVN_SIZE_BUFFER_BUILDER);
NVN_FITS(buf_t, NVN_SIZE_BUFFER);
NVN_FITS(dpool_t, NVN_SIZE_TEXTURE_POOL);
NVN_FITS(dpool_t, NVN_SIZE_SAMPLER_POOL);
NVN_FITS(tex_builder_t, NVN_SIZE_TEXTURE_BUILDER);
NVN_FITS(tex_t, NVN_SIZE_TEXTURE);
NVN_FITS(view_t, NVN_SIZE_TEXTURE_VIEW);
NVN_FITS(samp_builder_t, NVN_SIZE_SAMPLER_BUILDER);
NVN_FITS(samp_t, NVN_SIZE_SAMPLER);
NVN_FITS(prog_t, NVN_SIZE_PROGRAM);
NVN_FITS(sync_t, NVN_SIZE_SYNC);
NVN_FITS(ev_builder_t, NVN_SIZE_EVENT_BUILDER);
NVN_FITS(ev_t, NVN_SIZE_EVENT);
NVN_FITS(win_builder_t, NVN_SIZE_WINDOW_BUILDER);
NVN_FITS(win_t, NVN_SIZE_WINDOW);
NVN_FITS(cmd_t, NVN_SIZE_COMMAND_BUFFER);
NVN_FITS(color_st, NVN_SIZE_COLOR_STATE);
NVN_FITS(chmask_st, NVN_SIZE_CHANNEL_MASK_STATE);
NVN_FITS(blend_st, NVN_SIZE_BLEND_STATE);
NVN_FITS(ms_st, NVN_SIZE_MULTISAMPLE_STATE);
NVN_FITS(poly_st, NVN_SIZE_POLYGON_STATE);
NVN_FITS(ds_st, NVN_SIZE_DEPTH_STENCIL_STATE);
NVN_FITS(va_st, NVN_SIZE_VERTEX_ATTRIB_STATE);
NVN_FITS(vs_st, NVN_SIZE_VERTEX_STREAM_STATE);
#undef NVN_FITS
// The sizes the NVN layer's records are built to.
static_assert(sizeof(dev_builder_t) == 4 && sizeof(dev_t_) == 32 && sizeof(queue_builder_t) == 64 &&
              sizeof(queue_t) == 24 && sizeof(pool_builder_t) == 32 && sizeof(pool_t) == 48 && sizeof(dpool_t) == 24 &&
              sizeof(tex_builder_t) == 88 && sizeof(tex_t) == 128 && sizeof(samp_builder_t) == 56 &&
              sizeof(samp_t) == 48 && sizeof(prog_t) == 112 && sizeof(sync_t) == 16 && sizeof(ev_builder_t) == 16 &&
              sizeof(ev_t) == 16 && sizeof(win_builder_t) == 64 && sizeof(win_t) == 160 && sizeof(cmd_t) == 160);

// One row of the table of host states and the guest objects they live in (the ABI self-test).
struct NvnFit {
    const char* host;
    const char* nvn;
    size_t size;
    size_t reserved;
};
extern const NvnFit nvn_fits[28];

// ---------------------------------------------------------------------------------------------
// Shared helpers

// First-call and call accounting at the start of every procedure body.
void nvn_called(uint8_t* seen, const char* name);
#define NVN_CALLED()                          \
    do {                                      \
        static uint8_t nvn_seen_;             \
        nvn_called(&nvn_seen_, __func__ + 5); \
    } while (0)

// Calls a procedure body as the guest does: integer arguments in x0..x7 (the rest zeroed), float
// arguments in the low 32 bits of v0.. (the first eight vector registers zeroed); returns x0.
uint64_t nvn_call(Cpu* c, GuestFn fn, std::initializer_list<uint64_t> xs = {}, std::initializer_list<float> fs = {});

// Float argument i of a procedure body: the low 32 bits of v[i].
inline float nvn_farg(const Cpu* c, int i) {
    float f;
    memcpy(&f, &c->v[i], sizeof f);
    return f;
}

uint64_t nvn_new_serial();
int nvn_depth_minus_w();
int nvn_origin_upper_left();
// The NVN layer wrote guest memory that the GPU may read.
void nvn_guest_written(uint64_t addr, uint64_t size);

// 1 when [addr, addr + size) is committed guest memory (below 2^39, no wrap); a zero size checks
// one byte.
int nvn_guest_range(uint64_t addr, uint64_t size);

// Procedure table.
void nvn_procs_register();
uint64_t nvn_proc_address(const char* name);

// Memory pools.
const pool_t* nvn_pool_find(uint64_t addr, uint64_t len);
void nvn_flush_stats(uint64_t out[12]);
void nvn_pool_flushed(const pool_t* pool, uint64_t offset, uint64_t size);
void nvn_pool_invalidate(const pool_t* pool, uint64_t offset, uint64_t size);
// Address-range index helpers shared with the Vulkan memory layer.
void pidx_insert(pidx* x, const pidx_ent& e);
int pidx_remove(pidx* x, const void* key);
const pidx_ent* pidx_find(const pidx* x, uintptr_t addr, uintptr_t len);

// Submission.
uint64_t nvn_fence_last();
void nvn_submit_prepare(const uint64_t* handles, int n);
void nvn_submit_prepare_async(const uint64_t* handles, uint64_t* out, int n);
uint64_t nvn_submit_count();
int nvn_handle_live(uint64_t handle);
uint64_t nvn_handle_bytes(uint64_t handle);
uint64_t resolve_deferred(uint8_t* stream, int depth);

// Recording.
const tex_t* tex_pin(uint64_t texture);
int nvn_callers_on();
// Appends one record and returns its payload (zeroed); charge is the command-memory charge.
void* nvn_rec(cmd_t* c, uint32_t op, uint32_t size, uint64_t charge);
// Logs a draw with its guest callers while the draw-callers frame is current.
void nvn_draw_callers(const Cpu* cpu, const char* kind, int prim, int count, uint64_t cmd);

// Hash map.
// The map's key hash (MurmurHash3's fmix64 constants), also the pipeline keys' hash.
uint64_t nvn_hm_hash(const void* key, size_t klen);
int nvn_hm_put(nvn_hmap* m, const void* key, void* value);   // 1 when the key was new
void* nvn_hm_swap(nvn_hmap* m, const void* key, void* value);   // the replaced value or null
void* nvn_hm_get(const nvn_hmap* m, const void* key);
void* nvn_hm_del(nvn_hmap* m, const void* key);   // the removed value or null

// Textures and programs.
int nvn_tex_live_at(uint64_t addr, tex_t* out);
uint64_t nvn_tex_view_offset(const tex_t* texture, const view_t* view);
int prog_set_shaders(prog_t* program, int count, const NVNshaderData* data);
// The Vulkan memory layer's answer whether every buffer read is a submit-time copy.
int nvn_reads_snapshot();

// The guest call chain from x29: calls fn with each saved return address while the frame pointer
// is valid, at most max times; stops when fn returns 0.
void nvn_walk_frames(const Cpu* cpu, int max, int (*fn)(uint64_t ret, void* ctx), void* ctx);

// Bring-up overrides (ov_gfx.cpp).
struct OvNvAllocator {
    uint64_t alloc, free, realloc, user;
};
struct OvNvState {
    OvNvAllocator graphics;
    OvNvAllocator devtools;
    uint64_t memory;
    uint64_t memory_size;
    int initialized;
};
const OvNvState* ov_nv_state();
void ov_nvn_procs_register();
