// The picture files of Engine B's parts: sizes and loads through Engine B's file group, textures
// made from the loaded blocks, and texture sizes in layout units. Tests hand in their own table.
#pragma once

#include <cstdint>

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
