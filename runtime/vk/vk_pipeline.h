// Graphics and compute pipelines: the fixed-function state of a draw and its pipeline key
// (vk_pipeline_state), the module set-up with its descriptor layouts and update templates
// (vk_pipeline_setup), the pipeline table and its background workers (vk_pipeline), pipeline
// libraries and fast linking (vk_pipeline_gpl), the pipeline cache and key files
// (vk_pipeline_cache), the boot prewarm, the stage-library prebuild, the shader preparation modes
// and the self-test (vk_pipeline_warm), and the SPIR-V changes pipelines need (vk_spirv).
#pragma once

#include <cstddef>
#include <cstdint>

#include <vulkan/vulkan.h>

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
    uint8_t y_flip;        // set by the draw preparation; the pipeline code does not read it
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

// The key of a graphics pipeline: zero-filled, then set; compared byte-wise and hashed whole.
struct GKey {
    const GfxShader* vs;
    const GfxShader* fs;
    uint32_t color[8];   // VkFormat per target below n_color
    uint32_t depth;      // VkFormat of the target when it has a depth aspect
    uint32_t stencil;    // the same when it has a stencil aspect
    uint8_t n_color;
    uint8_t samples;
    uint8_t topo_class;  // 0 points, 1 lines, 2 triangles, 3 patches
    uint8_t minus_w;
    uint8_t clamp;
    uint8_t poly_mode;
    uint8_t a2c;
    uint8_t logic_op;    // NVN op + 1, 0: none
    uint8_t blend_en;
    uint8_t dsb;
    uint8_t fbl;
    uint8_t pad;
    uint32_t wmask;
    uint8_t blend[8][6];
    uint32_t attr_fmt[32];
    uint32_t attr_off[32];
    uint8_t attr_bind[32];
    uint8_t rate[17];    // per binding: 0 unused, 1 per vertex, 2 per instance
    uint8_t indep;
    uint8_t pad2[2];
};
static_assert(sizeof(GKey) == 432);

// One descriptor binding as the replay fills it.
struct VkPipeBinding {
    uint16_t binding;
    uint8_t stage;   // GFX_STAGE_ of the shader it came from
    uint8_t kind;    // GFX_RES_, or 4 for the layout's shared binding 0
    VkDescriptorType type;
    uint16_t count;
    VkShaderStageFlags stages;
    const GfxShaderRes* res;   // null for binding 0
    uint8_t set;
};

// What the replay needs to use a pipeline; lookups hand out a pointer into the pipeline table.
struct VkPipeInfo {
    VkPipeline pipeline;   // null while building or after a failure
    VkPipelineLayout layout;
    VkDescriptorSetLayout set_layout;
    int32_t push;
    VkPipelineBindPoint bind_point;
    uint32_t n_bindings;
    const VkPipeBinding* bindings;   // sorted by set, then binding
    uint32_t vs_inputs;
    VkDescriptorSetLayout set_layout1;
    int32_t push1;
    uint32_t n_sets;
    VkDescriptorUpdateTemplate tpl[2];
};

struct VkPipeStats {
    uint64_t graphics, compute, failures, hits, layouts, push_layouts, async_built, pending_skips;
};

// Texture types of the translator, by NVN texture target (vk_pipeline_tex_type).
enum {
    GFX_TEX_1D = 1,
    GFX_TEX_1D_ARRAY = 2,
    GFX_TEX_BUFFER = 3,
    GFX_TEX_2D = 4,
    GFX_TEX_2D_ARRAY = 5,
    GFX_TEX_2D_MS = 6,
    GFX_TEX_2D_MS_ARRAY = 7,
    GFX_TEX_3D = 8,
    GFX_TEX_CUBE = 9,
    GFX_TEX_CUBE_ARRAY = 10,
};

// State, keys and dynamic state.
void vk_pipe_state_defaults(VkPipeState* s);
VkFormat vk_vertex_format(int nvn_format, int* type);
VkPrimitiveTopology vk_pipeline_topology(int prim);
int vk_pipeline_tex_type(int target);
void vk_pipeline_answers(const VkPipeState* s, GfxShaderAnswers* vs, GfxShaderAnswers* fs);
void vk_pipeline_set_dynamic(VkCommandBuffer cb, const VkPipeState* s);
uint32_t vk_pipeline_target_wmask(const VkPipeState* s, int i);
int vk_pipeline_vertex_input_dynamic();

// Set-up and descriptor entry points.
PFN_vkCmdPushDescriptorSetKHR vk_pipeline_push_fn();
PFN_vkCmdPushDescriptorSetWithTemplateKHR vk_pipeline_push_tpl_fn();
PFN_vkUpdateDescriptorSetWithTemplate vk_pipeline_update_tpl_fn();
int vk_pipeline_set_indep(int on);
void vk_pipeline_stats(VkPipeStats* out);

// Pipelines. info and pending may be null.
void vk_pipeline_async_enable();
int vk_pipeline_async_on();
VkPipeline vk_pipeline_graphics_async(const VkPipeState* s, const VkPipeInfo** info, int* pending, uint32_t wait_ms);
VkPipeline vk_pipeline_graphics(const VkPipeState* s, const VkPipeInfo** info);
VkPipeline vk_pipeline_compute(const GfxShader* cs, const VkPipeInfo** info);

// Files, saving and shutdown.
void vk_pipeline_save();
void vk_pipeline_autosave();
void vk_pipeline_shutdown();

// Prewarm, preparation modes and the self-test.
void vk_pipeline_prewarm();
int vk_pipeline_prepare_shaders();
int vk_pipeline_warm_shaders();
int vk_pipeline_selftest();
