// The replay of host command records on Vulkan: the walk of a submission's record streams
// (vk_exec), render passes, targets and barriers (vk_exec_pass), transfers, counters and
// occlusion queries (vk_exec_xfer), per-submission uniform snapshots (vk_usnap) and the replay's
// transient resources, dummy resources and image views (vk_exec_res). The draw side (bindings,
// draws, dispatches and descriptors) records through the same context.
#pragma once

#include <atomic>
#include <cstddef>
#include <cstdint>

#include <vulkan/vulkan.h>

#include "runtime/nvn/gfx_cmd.h"
#include "runtime/nvn/nvn.h"
#include "runtime/vk/vk.h"
#include "runtime/vk/vk_pipeline.h"
#include "runtime/vk/vk_texture.h"

struct MCap;   // a submit-time memory capture (device-local mirrors)
struct UCap;   // a submit-time uniform capture (vk_usnap)
struct VkFsr3Pass;   // the upscaler chain's view of a pass

enum : uint32_t {
    VK_EXEC_DIRTY_VIEWPORT = 1,
    VK_EXEC_DIRTY_SCISSOR = 2,
    VK_EXEC_DIRTY_DEPTH_BIAS = 4,
    VK_EXEC_DIRTY_BLEND_CONST = 8,
    VK_EXEC_DIRTY_STENCIL = 16,
    VK_EXEC_DIRTY_ALL = 31,
};

// One resolved render target.
struct VkExecTarget {
    const tex_t* tex;
    VkImage image;   // null: the slot is empty or was left out
    VkFormat format;
    VkImageViewType view_type;
    VkImageAspectFlags aspect;
    uint32_t level;
    uint32_t base_layer, layers;   // depth slices for a 3D texture
    uint8_t is3d;
    uint8_t blocks;   // an uncompressed view of a block-compressed image
    uint32_t width, height;   // of the level; in blocks for a block view
    uint32_t samples;
    int32_t nvn_format;
    const VkTexImage* img;
};

// A view made for a stand-in target during one submission.
struct ViewEnt {
    VkImage image;
    VkFormat format;
    VkImageViewType type;
    VkImageAspectFlags aspect;
    uint32_t level, base, layers;
    VkImageView view;
};

// The replay context: one instance, kept from one submission to the next.
struct VkExec {
    VkCommandBuffer cb;
    uint64_t fence;
    int32_t recorded;
    int32_t in_pass;
    uint32_t dirty;
    p_set_rt rt;
    int32_t rt_resolved;
    VkExecTarget color[8];
    VkExecTarget depth;
    uint32_t pass_w, pass_h, pass_layers;
    int32_t pass_noatt;
    VkFormat pass_color[8];
    VkFormat pass_depth, pass_stencil;
    uint32_t pass_ncolor;
    uint32_t pass_samples;
    float vp[16][6];
    int32_t has_vp;
    p_scissor scissor;
    int32_t has_scissor;
    float depth_range[2];
    uint32_t st_vmask[2], st_wmask[2], st_ref[2];
    float point_size;
    p_poly_offset poly_offset;
    p_prim_restart prim_restart;
    float blend_color[4];
    int64_t copy_stride;
    const dpool_t* tex_pool;
    const dpool_t* samp_pool;
    VkPipeState pipe;
    const prog_t* prog;
    int32_t prog_stages;
    NVNbufferRange vbuf[16];
    p_bind_buf ubo[6][18];
    p_bind_buf ssbo[6][16];
    uint64_t tex[6][128];
    uint64_t samp[6][128];
    uint64_t img[6][32];
    p_xfb_bind xfb;
    int32_t xfb_active;
    uint64_t xfb_written;
    int32_t render_disabled;
    p_render_cond render_cond;
    int32_t has_render_cond;
    ViewEnt* views;
    int32_t nviews, cap_views;
    int32_t barrier_at;
    VkImage fbl_img[9];
    VkImageAspectFlags fbl_aspect[9];
    int32_t nfbl;
    uint32_t fbl_mask;
    uint32_t fb_dirty;
    const void* fb_fs;
    uint32_t fb_serial, fb_pass, fb_sampled;
    uint32_t tex_serial;
    uint32_t pass_serial;
    VkImage snap_of[8];
    VkImage snap[8];
    int32_t nsnap;
    int32_t fsr3_armed;
};

// Per-frame replay counters; the frame log prints and zeroes them.
struct VkExecFrame {
    uint64_t passes, draws_seen, draws, clears, copies, dispatches, submits;
    uint64_t fb_draws, fb_barriers, fb_restarts, fb_layouts, fb_snaps;
};
extern VkExecFrame vk_exec_frame;

// ---------------------------------------------------------------------------------------------
// The walk (vk_exec)

// The captures for the next vk_exec_record on the calling thread.
void vk_exec_captures(MCap* mem, UCap* ubo);
// The fence being recorded when the calling thread is inside vk_exec_record, else 0.
uint64_t vk_exec_recording_fence();
// The replay's own command buffer for an upload in the middle of a walk (pass ended, full
// barrier), or null outside a replay; *reopen tells vk_exec_inline_end to begin the pass again.
VkCommandBuffer vk_exec_inline_begin(int* reopen);
void vk_exec_inline_end(int reopen);
// A transfer buffer destroyed when the submission being replayed completes; null when none.
VkBuffer vk_exec_inline_buffer(uint64_t size);
void vk_exec_draw_only_reset();
void vk_exec_frame_written(const tex_t* tex);
void vk_exec_frame_log(const tex_t* tex, uint64_t frame);
// The replay hooks: draw-side records and transfer records.
void vk_exec_op_draw(VkExec* ex, uint32_t op, const void* payload);
void vk_exec_op_xfer(VkExec* ex, uint32_t op, const void* payload);
// The smallest size a record must have for what its op's handler reads.
uint64_t vk_exec_rec_need(const op_hdr* h);
// The replay context (tests and the draw side).
VkExec* vk_exec_ctx();
// What the upscaler's chain sees of the pass and of the draw just prepared (vk_draw_prep).
void vk_exec_fsr3_pass(VkExec* ex, VkFsr3Pass* p);
// The frame dump's view of a pass end, a copy or clear record and a dispatch (while it is armed).
void vk_exec_dump_pass_end(VkExec* ex);
void vk_exec_dump_copy(VkExec* ex, uint32_t op, const void* payload);
void vk_exec_dump_dispatch(VkExec* ex, const GfxShader* cs, const VkPipeInfo* info, const p_dispatch* p);

// ---------------------------------------------------------------------------------------------
// Passes, targets and barriers (vk_exec_pass)

void vk_exec_resolve_rt(VkExec* ex);
void vk_exec_pass_begin(VkExec* ex);
void vk_exec_pass_end(VkExec* ex);
// Ends the pass, leaves every feedback-loop layout and records the global barrier when something
// was recorded since the last one.
void vk_exec_barrier(VkExec* ex);
void vk_exec_clear_color(VkExec* ex, const p_clear_color* p);
void vk_exec_clear_ds(VkExec* ex, const p_clear_ds* p);
VkRect2D vk_exec_scissor(const VkExec* ex);
void vk_exec_noatt_dims(const VkExec* ex, uint32_t* w, uint32_t* h);
int vk_exec_targets_recent(VkExec* ex, int any);
void vk_exec_targets_describe(VkExec* ex, char* buf, size_t cap);
// A compressed image is being destroyed: its stand-ins go.
void vk_exec_bc_gone(VkImage image);

// ---------------------------------------------------------------------------------------------
// Transfers, counters and occlusion queries (vk_exec_xfer)

void vk_exec_oq_draw(VkExec* ex);
void vk_exec_oq_pass_end(VkExec* ex);
void vk_exec_xfer_shutdown();

// ---------------------------------------------------------------------------------------------
// Uniform snapshots (vk_usnap)

UCap* vk_usnap_capture(const uint64_t* handles, int n);
// The number of distinct programs the capture binds with their sorted list (valid while the
// capture lives), or -1 without a capture or when the list is incomplete.
int vk_usnap_programs(const UCap* cap, const prog_t* const** list);
void vk_usnap_capture_drop(UCap* cap);
void vk_usnap_begin(UCap* cap, uint64_t fence);
void vk_usnap_end(uint64_t fence);
int vk_usnap_find(uint64_t addr, uint64_t n, uint64_t align, VkDescriptorBufferInfo* out);
const void* vk_usnap_host(uint64_t addr, uint64_t n);
void vk_usnap_drop(uint64_t addr, uint64_t n);
uint64_t vk_usnap_gen();
void vk_usnap_shutdown();

// ---------------------------------------------------------------------------------------------
// Transient resources, dummy resources and views (vk_exec_res)

struct Chunk {
    VkBuffer buf;
    VmaAllocation alloc;
    uint8_t* map;
    uint64_t size, used;
};
struct Range {
    uint64_t addr, size;
};
struct CopyBack {
    const uint8_t* src;
    VmaAllocation alloc;
    VkDeviceSize off;
    uint64_t addr, size;
};

// The transient resources of one command buffer, released when its fence completes.
struct CbRes {
    Chunk* chunks;
    int nchunks, cchunks;
    VkDescriptorPool* pools;
    int npools, cpools;
    Range* written;
    int nwritten, cwritten;
    CopyBack* back;
    int nback, cback;
};

// The draw replay's bound-state cache, cleared whenever a command buffer starts.
struct BoundC0In {
    p_bind_buf ssbo[16];
    p_bind_buf ubo[16];
    uint32_t dim[3];
    uint32_t binst;
};
struct BoundState {
    VkPipeline pipe[2];
    VkPipeState st;
    int st_valid;
    VkBuffer vb[17];
    VkDeviceSize vo[17], vsz[17], vstr[17];
    int vcls[17];
    const PoolRec* vpool[17];
    NVNbufferRange vin[16];
    uint64_t vgen;
    int vb_valid;
    uint8_t support[1408];
    float sup_in[3];
    VkBuffer sup_buf;
    VkDeviceSize sup_off;
    int sup_valid;
    uint8_t c0[3][2048];
    VkBuffer c0_buf[3];
    VkDeviceSize c0_off[3];
    int c0_valid[3];
    BoundC0In c0_in[3];
    VkPipelineLayout ds_layout;
    int ds_bound;
    VkDescriptorSet ds_last[2];
    VkDescriptorSetLayout ds_last_layout[2];
    int ds_pushed[2];
    int res_valid;
};
extern BoundState B;

// The dummy image kinds.
enum { DV_1D, DV_1D_ARRAY, DV_2D, DV_2D_ARRAY, DV_3D, DV_CUBE, DV_CUBE_ARRAY, DV_2D_MS, DV_2D_MS_ARRAY, DV_N };
struct DummyImage {
    VkImage image;
    VmaAllocation alloc;
    VkImageView view, sview;
};
struct Dummies {
    int ready;
    VkBuffer zbuf;
    VmaAllocation zalloc;
    VkBufferView zview;
    VkSampler samp, samp_shadow;
    DummyImage img[DV_N];
};
extern Dummies Z;

CbRes* cb_res(VkExec* ex);
// size bytes (rounded up to 256) of mapped transient memory, and the buffer and offset by which
// commands reach it.
void* scratch(VkExec* ex, uint64_t size, VkBuffer* buf, VkDeviceSize* off);
void note_written(VkExec* ex, uint64_t addr, uint64_t size);
VkDescriptorSet alloc_set(VkExec* ex, VkDescriptorSetLayout layout);
// p reallocated to twice its capacity (8 when empty); fatal when that fails.
void* grow(void* p, int* cap, size_t elem);
void dummies_init();
void make_dummy(int kind, VkFormat format, VkImage* image, VmaAllocation* alloc, VkImageView* view, VkImageView* sview);
VkImageView storage_dummy(int di, int code);
VkImageView vk_exec_target_view(const VkTexImage* img, VkFormat format, VkImageViewType type, uint32_t aspect,
                                uint32_t level, uint32_t base, uint32_t layers, int blocks);
// A sampled or storage view of a texture image with NVN components (0 zero, 1 one, 2 to 5 red
// to alpha); null when it cannot be created.
VkImageView vk_exec_tex_view(const VkTexImage* img, VkImageViewType type, uint32_t aspect, uint32_t level0,
                             uint32_t levels, uint32_t layer0, uint32_t layers, const uint8_t swz[4]);
void vk_exec_image_gone(VkImage image);
VkImageAspectFlags vk_exec_view_aspect(const VkTexImage* img, const view_t* v, int hv);
void vk_exec_draw_new_cb();
void vk_exec_draw_shutdown();
// Views cached for render targets and textures (tests).
int vk_exec_view_count();

// The 2048-byte driver constant bank of NVN stage `stage` (0 vertex, 1 fragment, 5 compute).
void vk_c0_fill(uint8_t* bank, int stage, const p_bind_buf* ssbo, const p_bind_buf* ubo, const uint32_t* dispatch,
                uint32_t base_instance);
// The 1408-byte support buffer for a render size and point size.
void vk_support_fill(uint8_t* out, float width, float height, float point_size);

// Logs "vk: <message> (logged once)" the first time its flag is seen clear.
void vk_warn_once(std::atomic<int>* seen, const char* fmt, ...) __attribute__((format(printf, 2, 3)));
