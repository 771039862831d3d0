// The picture files of Engine B's parts: sizes and loads through Engine B's file group, textures
// made from the loaded blocks, and texture sizes in layout units. Tests hand in their own table.
#pragma once

#include <cstdint>

#include "game/engine_b/engine_b.h"
#include "game/foundation/handles.h"

struct EngbPartFileOps {
    uint32_t (*size)(const char* name);                // 0: missing or empty
    void* (*load)(const char* name, uint32_t size);    // a block of the game heaps, or null
    void (*texture)(RefHandle* out, uint32_t kind, const char* name, const void* data, uint32_t size);
};
void engb_part_file_ops_set(const EngbPartFileOps* ops);   // null: the default table
const EngbPartFileOps& engb_part_file_ops();

// A texture's size in layout units: its pixel size over Engine B's scale pair, truncated (0 for
// an empty handle).
int32_t engb_part_tex_w(const RefHandle* texture);
int32_t engb_part_tex_h(const RefHandle* texture);

// After an update has taken its values (engb_int_lerp(from, to, step, total)), step moves on;
// step and total go to 0 once step is past total.
template <typename Count>
void engb_part_tween_advance(Count& step, Count& total) {
    step = (Count)(step + 1);
    if (total < step) step = total = 0;
}

// A colour of the scripts' 0..128 scale: below 128 doubled, 128 full, above it kept.
inline int32_t engb_part_script_colour(int32_t v) { return v <= 127 ? 2 * v : v == 128 ? 255 : v; }

// The four tweens of a picture record (layer slot or object), in order: position, size, source
// rectangle, colours; each only while it runs.
template <typename Record>
void engb_part_step_picture_tweens(Record& r) {
    if (r.move_total) {
        r.x = engb_int_lerp(r.from_x, r.to_x, r.move_step, r.move_total);
        r.y = engb_int_lerp(r.from_y, r.to_y, r.move_step, r.move_total);
        r.z = engb_int_lerp(r.from_z, r.to_z, r.move_step, r.move_total);
        engb_part_tween_advance(r.move_step, r.move_total);
    }
    if (r.size_total) {
        r.w = engb_int_lerp(r.from_w, r.to_w, r.size_step, r.size_total);
        r.h = engb_int_lerp(r.from_h, r.to_h, r.size_step, r.size_total);
        engb_part_tween_advance(r.size_step, r.size_total);
    }
    if (r.src_total) {
        for (int k = 0; k < 4; k++) r.src[k] = engb_int_lerp(r.from_src[k], r.to_src[k], r.src_step, r.src_total);
        engb_part_tween_advance(r.src_step, r.src_total);
    }
    if (r.colour_total) {
        for (int k = 0; k < 16; k++)
            r.colour[k] = engb_int_lerp(r.from_colour[k], r.to_colour[k], r.colour_step, r.colour_total);
        engb_part_tween_advance(r.colour_step, r.colour_total);
    }
}
