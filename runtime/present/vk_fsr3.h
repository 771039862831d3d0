// FSR 3 upscaling of the game's frame (vk_fsr3): while a frame is replayed, the chain of the game's
// temporal resolve, tone map and stretch to the output size is recognised from the passes'
// attachments and bindings; at the resolve an own pass prepares depth and motion for the upscaler
// and the raw scene colour replaces the resolved picture, and at the stretch the tone-mapped
// picture is upscaled (FidelityFX library or DLSS) over the game's stretched one. Each upscaled
// frame publishes a VkFsrFrame for frame generation and the present. Also here: the synthetic
// inputs of the present path's DLSS, and --probe-fsr. The records and hooks the replay calls are
// declared in runtime/vk/vk_hooks.h.
#pragma once

#include <cstdint>

#include <vulkan/vulkan.h>

#include "runtime/nvn/gfx_cmd.h"
#include "runtime/present/present.h"
#include "runtime/vk/vk_hooks.h"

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
