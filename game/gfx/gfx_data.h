// The graphics tables of the game's data record (GameData::gfx): what only the game module
// carries. The embedded set's record holds synthetic values of the same shape.
#pragma once

#include <cstddef>
#include <cstdint>

// A compiled shader stage as the game's data holds it: the 48-byte header, then its sections.
struct GfxStageBlob {
    const uint8_t* data;   // null: no stage
    uint64_t size;
};

// A compiled stage the embedded data builds around one of the translator's shaders (by its
// name): a vertex stage with the matrix block and attributes at locations 0 .., a fragment stage
// with textures in slots 0 ...
constexpr uint32_t kGfxStageImageBytes = 4096;
struct GfxStageImage {
    uint8_t bytes[kGfxStageImageBytes];
    uint64_t size;
    GfxStageBlob blob() const { return {bytes, size}; }
};
GfxStageImage gfx_vertex_stage(uint8_t stage, const char* const* attributes, uint32_t n, const char* shader);
GfxStageImage gfx_fragment_stage(uint8_t stage, const char* const* textures, uint32_t n, const char* shader);

constexpr int kFxFirstStages = 2;
constexpr int kFxLastStages = 96;
constexpr int kSpritePrograms = 14;

struct GfxGameData {
    const char* const* nvn_slot_names;   // kNvnSlotCount procedure names, slot 11 first
    const char* range_name_a;            // the range allocators of pools A and B
    const char* range_name_b;
    const char* shader_range_name;    // the shader-code heap's range allocator
    const char* layout_name;          // the bring-up's layout of two 32-bit floats
    const char* empty_layout_name;    // the name of the layout built without attributes
    const char* target_names[3];      // the three output render targets
    const char* object_name;          // the device's framebuffer and render-target objects
    const char* render_names[3];      // the off-screen colour and depth targets and their framebuffer
    const char* worker_name;          // the device's worker thread
    int32_t frame_rate;               // -1: 60; 0: the global frame-rate setting; else frames a second
    GfxStageBlob program_stages[2];   // the built-in full-screen program: first and last stage
    uint8_t material_state[4][16];    // the render-state words of the built-in materials
    const uint32_t* color_formats;    // render-target format codes to NVN formats
    uint32_t color_format_count;
    const uint32_t* depth_formats;
    uint32_t depth_format_count;
    const uint32_t* vertex_format_sizes;   // bytes of one component, by vertex format number
    uint32_t vertex_format_count;
    // NVN single-component vertex formats of vertex formats 2 to 13 (twelve entries); the formats
    // of 2, 3 and 4 components follow at steps of 12.
    const uint32_t* vertex_format_bases;

    // Shader programs: the name of the stages' matrix block, and the middle stage that three-stage
    // programs put between their first and last stage.
    const char* matrix_block_name;
    GfxStageBlob middle_stage;

    // The effect system's graphics start-up.
    const GfxStageBlob* fx_first_stages;   // kFxFirstStages
    const GfxStageBlob* fx_last_stages;    // kFxLastStages; an entry without data builds no program
    const char* fx_program_name_format;    // takes the program's index (int)
    const char* fx_quad_layout_name;
    const char* fx_particle_layout_name;
    const char* fx_target_names[2];
    const char* fx_pool_name;       // the effect system's worker pool
    const char* shared_pool_name;   // the renderer's shared worker pool
    uint8_t fx_material_state[4][16];
    GfxStageBlob fx_particle_stages[2];   // the effect particle program: first and last stage

    // The 2D drawing programs: program k from first stage k and second stage k.
    const GfxStageBlob* sprite_first_stages;    // kSpritePrograms
    const GfxStageBlob* sprite_second_stages;   // kSpritePrograms
    const char* sprite_layout_names[3];         // the colour, texture and colour-texture layouts
    const char* sprite_program_name_format;     // takes the program's index (int)

    // The recording: the matrix a new renderer context's three matrices start from, and the order
    // each pass tag 1 to 7 gives its draw ranges (kRangeKeep ... kRangeReverse).
    float context_matrix[16];
    uint8_t range_orders[7];

    // The submission: the operation (kOp*, game/render/gfx_draw.h) of each item kind 0 to 17, the
    // alpha-test functions of the render state's alpha codes, and the corner colours of a
    // textured sprite drawn without its own.
    uint8_t item_kinds[18];
    uint32_t alpha_codes[8];
    uint32_t sprite_colours[4];
    // The parameters of a retained textured quad (four 16-byte values).
    uint8_t quad_parameters[4][16];

    // The display update: the off-screen target's name, and the first 8 characters of the
    // binding name it takes in the device material ("re" follows them).
    const char* offscreen_name;
    const char* offscreen_binding;

    // Text: the outlined-text program's parameters (texel size, outline colour, outline width),
    // the world matrix of every glyph page draw, and the name of a palette variant texture (takes
    // the texture's name and the palette index).
    const char* text_param_names[3];
    float text_matrix[16];
    const char* palette_variant_format;
};

extern const GfxGameData gfx_embedded_data;

// The installed record's graphics tables, or the embedded set's when it has none.
const GfxGameData& gfx_data();
