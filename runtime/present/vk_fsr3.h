// FSR 3 upscaling of the game's frame (vk_fsr3): while a frame is replayed, the chain of the game's
// temporal resolve, tone map and stretch to the output size is recognised from the passes'
// attachments and bindings; at the resolve an own pass prepares depth and motion for the upscaler
// and the raw scene colour replaces the resolved picture, and at the stretch the tone-mapped
// picture is upscaled (FidelityFX library or DLSS) over the game's stretched one. Each upscaled
// frame publishes a VkFsrFrame for frame generation and the present. Also here: the synthetic
// inputs of the present path's DLSS, and --probe-fsr.
#pragma once

#include <cstdint>

#include <vulkan/vulkan.h>

#include "runtime/nvn/gfx_cmd.h"
#include "runtime/present/present.h"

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
// The DLSS present path's inputs: depth cleared to the far value and motion cleared to zero at
// w x h, and an output image (general layout) at ow x oh. 1 with the images and their views.
int vk_fsr3_synth(VkCtx* c, VkCommandBuffer cb, uint32_t w, uint32_t h, uint32_t ow, uint32_t oh, VkImage* depth,
                  VkImageView* depth_view, VkImage* motion, VkImageView* motion_view, VkImage* out,
                  VkImageView* out_view);
// vk_fsr3_frame_get and vk_fsr3_release: runtime/present/present.h.

// What the chain uses of the replay: the per-submission uniform snapshot that covers a guest range
// (null when none), and the flush of commands queued in the recorder thread.
const void* vk_usnap_host(uint64_t addr, uint64_t size);
void rec_drain();

// Tests: the chain's recognition state, the provider name, and the state back to "not set up".
struct VkFsr3Debug {
    int tried, ok, api, stage, misses, par, have_ctx;
    uint32_t w, h, ow, oh, rw, rh, warned, images_gen;
    float jitter[2], to_pixels[2], near_z, far_z, fov;
    const char* version;
};
void vk_fsr3_debug(VkFsr3Debug* out);
