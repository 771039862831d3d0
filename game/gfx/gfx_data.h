// The graphics tables of the game's data record (GameData::gfx): what only the game module
// carries. The embedded set's record holds synthetic values of the same shape.
#pragma once

#include <cstddef>
#include <cstdint>

// A compiled shader stage as the game's data holds it: the 48-byte header, then its sections.
struct GfxStageBlob {
    const uint8_t* data;
    uint64_t size;
};

struct GfxGameData {
    const char* const* nvn_slot_names;   // kNvnSlotCount procedure names, slot 11 first
    const char* range_name_a;            // the range allocators of pools A and B
    const char* range_name_b;
    const char* shader_range_name;    // the shader-code heap's range allocator
    const char* layout_name;          // the bring-up's layout of two 32-bit floats
    const char* empty_layout_name;    // the name of the layout built without attributes
    const char* target_names[3];      // the three output render targets
    const char* object_name;          // the device's framebuffer and render-target objects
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
};

extern const GfxGameData gfx_embedded_data;

// The installed record's graphics tables, or the embedded set's when it has none.
const GfxGameData& gfx_data();
