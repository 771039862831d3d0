// What the Vulkan back end and its replay call of presentation and its diagnostics, which
// runtime/present/ defines: the performance counters and tuning switches, the frame dump's hooks
// with the view records the replay fills for them, the FSR 3 chain's pass hooks, and the present
// hand-over of the "vk present" thread. Presentation's own headers take these from here.
#pragma once

#include <cstdint>

#include <vulkan/vulkan.h>

#include "runtime/nvn/gfx_cmd.h"

struct GfxShader;
struct samp_par;

// ---------------------------------------------------------------------------------------------
// Performance statistics (perf)

// Wait buckets: what the render (or replay) thread waited for.
enum : int {
    PERF_PACE = 0,    // frame pacing
    PERF_FENCE = 1,   // GPU fences
    PERF_DRAIN = 2,   // draining the replay or present queue
    PERF_PIPE = 3,    // pipeline builds
    PERF_XLATE = 4,   // shader translation
    PERF_TEX = 5,     // texture upload and de-swizzling
    PERF_ASTC = 6,    // ASTC decoding
    PERF_N = 7,
};

// Counters.
enum : int {
    PERF_CNT_PIPE_ASYNC = 0,
    PERF_CNT_PIPE_SKIP = 1,
    PERF_CNT_TEX_UP = 2,
    PERF_CNT_TEX_REUP = 3,
    PERF_CNT_SHADER_SKIP = 4,
    PERF_CNT_PIPE_WAIT = 5,
    PERF_CNT_ONESHOT_WAIT = 6,
    PERF_CNT_PIPE_BUILT = 7,
    PERF_CNT_TEX_NEW = 8,
    PERF_CNT_TEX_ALIAS = 9,
    PERF_CNT_WB = 10,
    PERF_CNT_WB_SKIP = 11,
    PERF_CNT_N = 12,
};

// What made the thread wait: perf_begin's time, then perf_end with the bucket (counted for the
// presenting and the replaying thread); perf_count adds one to a counter while the statistics are
// on.
uint64_t perf_begin();
void perf_end(int kind, uint64_t t0);
int perf_count(int kind);
// Marks the calling thread as the replaying one.
void perf_replay_thread();
// The close of a presented frame, on the presenting thread.
void perf_present(uint64_t frame);
// A tuning switch QUIL_<name> (def when unset): 0 off, 2 for "ab", 1 for any other value; and
// the side of the A/B switch (QUIL_AB) at this moment of the world clock.
int rt_knob(const char* name, const char* def);
int rt_ab();
// 1 while the flight recorder runs.
extern int flight_on;

// ---------------------------------------------------------------------------------------------
// Frame dump (vk_dump)

// A texture's Vulkan image as the texture cache holds it.
struct VkDumpImage {
    VkImage image;
    VkFormat format;
    int type;                  // 1 2D, 2 3D
    VkImageAspectFlags aspect;
    uint32_t width, height, depth, levels, layers, samples;
    uint64_t addr;             // guest address of its storage
    uint32_t uploads;          // the texture's upload count
    VkImageViewType view_type;
    int mirrored, gpu_owned, bound;
    int last_change, pages_written;   // its last change check, guest pages written since
    uint8_t swz[4];
};

// One render target of a pass.
struct VkDumpTarget {
    const VkDumpImage* img;    // null: the texture has no Vulkan image
    uint32_t nvn_format, nvn_target;
    uint32_t width, height;    // the target's size at its level
    uint32_t level, base_layer, layer_count;
    int blocks;                // a block-compressed texture drawn through a view of its blocks
    uint32_t nvn_w, nvn_h;     // then: the texture's own size at that level
};

// The replay's state for one hook: its command buffer, the submission's timeline value and the
// pass being recorded.
struct VkDumpExec {
    VkCommandBuffer cb;
    uint64_t fence;
    uint32_t recorded;         // out: commands the dump recorded into cb
    uint32_t pass_w, pass_h, pass_layers;
    const VkDumpTarget* color[8];   // null: no target in that slot
    const VkDumpTarget* depth;
};

// One element of a texture or image binding: the bound handle and what it resolves to.
struct VkDumpElement {
    uint64_t handle;           // 0: none bound (the dummy)
    const VkDumpImage* img;    // null: the texture cache does not hold the id
    const samp_par* samp;      // the sampler (handle >> 20) as registered, or null
    const view_t* view;        // the bound view, or null
    uint8_t slot_swz[4];       // the slot's swizzle
};

// One binding of a pipeline that has a shader resource.
struct VkDumpBinding {
    int stage;                 // GFX_STAGE_VS, GFX_STAGE_FS, else compute
    int kind;                  // GFX_RES_UBO, _SSBO, _TEX, _IMG
    int texel_buffer;          // a uniform or storage texel buffer
    int slot, cbuf_slot;
    uint32_t handle;           // the resource's handle word offset
    uint32_t type;             // low byte 0 ?, 1 1D, 2 buffer, 3 2D, 4 3D, 5 cube; 0x100 array, 0x200 MS, 0x400 shadow
    int written;               // an SSBO the shader writes, an image it stores to
    int separate;              // the texture's sampler comes from a separate handle
    int count;                 // array elements, at least 1
    const p_bind_buf* ssbo;    // SSBO: the stage's 16 bound slots
    p_bind_buf ubo;            // UBO: the bound range
    const VkDumpElement* elems;   // TEX and IMG: count elements
};

// A draw as the replay prepared it.
struct VkDumpDraw {
    VkPipeline pipeline;
    const GfxShader *vs, *fs;
    uint64_t prog_serial;
    int prim;
    float depth_range[2];
    int has_vp;
    float vp0[4];              // x, y, width, height
    int minus_w, clamp, depth_test, depth_write, depth_func;
    uint32_t offset_enable;
    float offset_factor, offset_units, offset_clamp;
    struct {
        int enable;
        uint32_t src, dst, op, asrc, adst, aop;
    } blend[4];
    int stencil_test;
    uint32_t stencil_func[2], stencil_zpass[2];   // front, back
    struct {
        uint32_t format;       // 0: unused
        uint32_t stream, offset;
    } attr[16];
    uint32_t stride[16];
    const VkDumpBinding* bindings;
    int nbindings;
};

// Set-up at the replay's first recording; the present hand-over's call for every presented frame;
// 1 while the frame being replayed is dumped or logged.
void vk_dump_init();
void vk_dump_present(uint64_t frame);
int vk_dump_active();
extern int vk_dump_armed;
// Every draw of an active frame, after its pipeline is chosen: grouped by pipeline and bindings,
// the first of each group described.
void vk_dump_draw(VkDumpExec* ex, const VkDumpDraw* draw);
// A compute dispatch: its line, its bindings and the images it writes.
void vk_dump_dispatch(VkDumpExec* ex, const GfxShader* shader, const VkDumpBinding* bindings, int nbindings,
                      uint64_t prog_serial, const p_dispatch* dispatch);
// The end of a render pass: its line, its targets saved (unless capped or repeating the previous
// pass's targets), its groups of draws and the sampled textures it offered.
void vk_dump_pass_end(VkDumpExec* ex);
// A copy or clear record between passes (OP_COPY_B2B, _B2T, _T2B, _T2T, OP_CLEAR_TEX), with its payload.
void vk_dump_copy(VkDumpExec* ex, uint32_t op, const void* payload);
// "note after pass %d: " and the text, in passes.txt.
void vk_dump_note(const char* fmt, ...) __attribute__((format(printf, 1, 2)));

// ---------------------------------------------------------------------------------------------
// FSR 3 chain (vk_fsr3)

// What one game frame gives the upscalers, frame generation and the present.
struct VkFsrFrame {
    int valid;
    int fresh;
    uint32_t gen;
    VkImage depth, motion, hudless;
    uint32_t rw, rh, ow, oh;
    float jitter[2];
    float near_z, far_z, fov;
    float frame_ms;
};

// Marks of a recognised pass: what vk_fsr3_resolve_pass records at its end.
enum { VK_FSR3_RESOLVE = 1, VK_FSR3_UPSCALE = 2 };

// A texture as the chain sees it: one bound to the draw, or a pass target's texture.
struct VkFsr3Tex {
    VkImage image;                // null: none (no texture, or no record of it)
    VkFormat format;
    uint32_t samples;
    VkImageAspectFlags aspects;   // the aspects its format has
    uint64_t addr;                // guest address of its storage
    uint32_t level, layer;        // of a pass target: its mip level and base layer
};

// What the replay gives the chain of the pass it records: at the end of preparing each draw
// (vk_fsr3_note_pass) and at the end of a marked pass (vk_fsr3_resolve_pass).
struct VkFsr3Pass {
    VkCommandBuffer cb;
    uint32_t w, h;                // pass size
    uint32_t ncolor;              // colour attachments
    VkFormat color_fmt[8];
    VkFormat depth_fmt;           // VK_FORMAT_UNDEFINED: no depth attachment
    VkFsr3Tex color[8];           // the colour targets' textures
    uint32_t fbl_mask;            // bit j: colour attachment j is a feedback-loop attachment
    VkFsr3Tex fs_tex[8];          // textures bound at fragment-stage slots 0 to 7
    // The fragment stage's uniform buffer at binding 1 and the vertex stage's at binding 0 as this
    // point of the submission sees them (vk_fsr3_block), with the bytes readable there; null: none.
    const void* fs_ubo;
    uint64_t fs_ubo_bytes;
    const void* vs_ubo;
    uint64_t vs_ubo_bytes;
    // A 2D view of the texture at fragment slot `slot` with the aspect, from the replay's view cache
    // (level 0, layer 0, one layer); null when none can be made.
    VkImageView (*view)(void* ctx, int slot, VkImageAspectFlags aspect);
    void* ctx;
    int armed;                    // in and out: the pass's mark (0 none)
    uint32_t recorded;            // out: commands the chain counted into the command buffer
};

// The bytes of a bound uniform buffer as this point of the submission sees them: its snapshot,
// else the guest memory itself when a memory pool holds it; null when the binding's address is 0,
// its size (when not 0) is below `need`, or neither holds it.
const void* vk_fsr3_block(const p_bind_buf* b, uint64_t need);
// Per prepared draw, after all bindings are set; may mark the pass.
void vk_fsr3_note_pass(VkFsr3Pass* p);
// Whether a pass of these targets (formats and count) can be one vk_fsr3_note_pass looks at: the
// replay gathers the pass's textures and uniforms only then.
bool vk_fsr3_wants(const VkFsr3Pass* p);
// At the end of a marked pass (render pass ended): clears the mark, records the step into p->cb
// and counts 8 commands; the replay then forgets its bound state.
void vk_fsr3_resolve_pass(VkFsr3Pass* p);
// The present hand-over, on the replaying thread once per presented game frame: the latest record
// into out; later takes of the same frame carry fresh 0.
void vk_fsr3_frame_take(VkFsrFrame* out);
// The present thread, at the start of a present job, with the job's record.
void vk_fsr3_frame_show(const VkFsrFrame* fr);

// ---------------------------------------------------------------------------------------------
// The present hand-over (gfx_present, rdoc, vk_fg)

// Records and submits one frame (image in `layout`, 1 for a frame of the back end) without
// presenting it; crop is {x, y, width, height} or null.
void vk_present_blit(VkImage image, VkImageLayout layout, VkFormat format, uint32_t width, uint32_t height,
                     const int32_t* crop);
// Presents the image the last vk_present_blit submitted; nothing when none waits.
void vk_present_flip();
// The frame number the next flight-recorder thumbnail is taken for.
void vk_thumbs_frame(uint64_t frame);
// 1 when the frame-capture library is loaded; after each present it ends a capture under way and
// starts one for the next frame when that frame is asked for.
int rdoc_active();
void rdoc_after_present(uint64_t frame);
// 1 while frame generation runs.
int vk_fg_active();
// Where a cw x ch picture lands in a dw x dh target: {x, y, width, height}.
void gfx_fit_rect(int cw, int ch, int dw, int dh, int32_t out[4]);
// Capture of every presented swapchain image (probes).
void vk_present_capture(int on);
// 1 and the last capture: pixels as the swapchain stores them, 4 bytes each, rows of width.
uint8_t vk_present_captured(const uint8_t** px, uint32_t* w, uint32_t* h, int32_t* fmt);
