// Graphics and compute pipelines: the fixed-function state of a draw that the replay keeps.
#pragma once

#include <cstddef>
#include <cstdint>

#include "runtime/nvn/nvn.h"
#include "runtime/vk/gfx_shader.h"

// The fixed-function state of one draw. Stored byte for byte in the pipeline key file, so its
// layout is fixed; every padding byte is zero.
struct VkPipeState {
    const GfxShader* vs;   // a draw without one has no pipeline
    const GfxShader* fs;   // may be null
    int32_t color_fmt[8];  // NVN format per colour target, 0: none
    int32_t depth_fmt;     // NVN format of the depth/stencil target, 0: none
    uint8_t samples;       // 0 counts as 1
    uint8_t prim;          // NVN draw primitive 0..14
    uint8_t depth_minus_w;
    uint8_t depth_clamp;
    uint8_t raster_discard;
    uint8_t y_flip;
    uint8_t prim_restart;
    uint8_t feedback;      // attachment feedback loop: bit 0 colour, bit 1 depth/stencil
    uint8_t pad0[4];
    blend_st blend[8];
    color_st color;
    chmask_st chmask;
    ms_st ms;
    uint8_t pad1[2];
    poly_st poly;
    ds_st ds;
    uint32_t vattr[16];    // va_st words
    vs_st vstream[16];
};
static_assert(sizeof(VkPipeState) == 352);
static_assert(offsetof(VkPipeState, color_fmt) == 16 && offsetof(VkPipeState, depth_fmt) == 48);
static_assert(offsetof(VkPipeState, samples) == 52 && offsetof(VkPipeState, feedback) == 59);
static_assert(offsetof(VkPipeState, blend) == 64 && offsetof(VkPipeState, color) == 128);
static_assert(offsetof(VkPipeState, chmask) == 132 && offsetof(VkPipeState, ms) == 136);
static_assert(offsetof(VkPipeState, poly) == 148 && offsetof(VkPipeState, ds) == 152);
static_assert(offsetof(VkPipeState, vattr) == 160 && offsetof(VkPipeState, vstream) == 224);

// The state of a draw nothing has set: one sample, triangles, no blending, all channels written,
// fill, depth test off and depth writes on, stencil off.
void vk_pipe_state_defaults(VkPipeState* s);
