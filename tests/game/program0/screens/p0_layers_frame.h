// One frame of program 0's screen layer on the brought-up device, shared by the null back end's and
// the Vulkan back end's suites: three sprites in two groups, a skinned box in layer 1 and overlay B
// at half, drawn by the late hook through the game-side sprite routines with textures made from
// TGA files by the texture system.
#pragma once

#include <map>
#include <string>

#include "game/app/app.h"
#include "game/app/flow.h"
#include "game/foundation/handle_table.h"
#include "game/foundation/heaps.h"
#include "game/program0/program0.h"
#include "game/program0/screens/frames.h"
#include "game/program0/screens/sprites.h"
#include "game/util/resource.h"
#include "tests/game/render/solid_tga.h"

namespace p0_frame_test {

using frame_test::heap_copy;
using frame_test::Rgb;
using frame_test::solid_tga;
constexpr Rgb kGreen{40, 200, 60}, kYellow{230, 210, 40}, kRed{200, 30, 40}, kBlue{30, 60, 220};
constexpr Rgb kClear{32, 64, 128};

inline std::map<std::string, std::string>& files() {
    static std::map<std::string, std::string> f = {
        {"p0/sprite0001.tex", solid_tga(64, 64, kGreen)},
        {"p0/sprite0002.tex", solid_tga(32, 32, kYellow)},
    };
    return f;
}

inline const SpriteFileOps kFiles = {
    [](const char* name) {
        auto it = files().find(name);
        return it == files().end() ? 0 : (int32_t)it->second.size();
    },
    [](const char* name, int32_t) { return heap_copy(files().at(name)); },
    [](RefHandle* out, const char* name, const void* data, uint64_t size) {
        handle_texture_from_memory(out, handle_table_instance(), 3, name, data, size, 1);
    },
};

// The layer's state for the frame: sprite 6 (32 x 32 yellow texels, 8 x 8 units) at the origin at
// depth 50 and sprite 5 (64 x 64 green, 16 x 16 units) at (40, 30) at depth 100, both in group 0;
// sprite 140 (yellow) at (400, 200) in group 1; a box of kind 0 in layer 1 around (200, 100,
// 40 x 20) at depth 500, red skin and blue fill; overlay B at alpha 64 of 128.
inline void build_scene() {
    scr_virtual_screen_set(1);   // program 0's start hook does
    mode_sprite_file_ops_set(&kFiles);
    static const int32_t full[16] = {128, 128, 128, 128, 128, 128, 128, 128, 128, 128, 128, 128, 128, 128, 128, 128};
    const struct {
        int32_t id, image, x, y, z, group;
    } sprites[] = {{5, 1, 40, 30, 100, 0}, {6, 2, 0, 0, 50, 0}, {140, 2, 400, 200, 10, 1}};
    for (const auto& s : sprites) {
        mode_sprite_set_attr(s.id, s.image, 0);
        mode_sprite_move(s.id, s.x, s.y, s.z, 0);
        mode_sprite_set_byte6(s.id, s.group);
        mode_sprite_set_params(s.id, full, 0);
    }
    const std::string skin = solid_tga(384, 384, kRed), fill = solid_tga(64, 64, kBlue);
    mode_box_skin_load(0, "p0 skin", heap_copy(skin), (uint32_t)skin.size());
    mode_box_fill_load(0, "p0 fill", heap_copy(fill), (uint32_t)fill.size());
    mode_draw_rect(0, 200, 100, 500, 40, 20, full, 1);
    scr_fade_colour_b(0, 0, 0, 64, 0);
    mode_boot_done = 1;
}

inline void drop_scene() {
    mode_sprite_images_release();
    mode_box_textures_release();
    mode_frame_list_clear();
    mode_sprite_queue_clear();
    scr_fade_reset();
    mode_sprite_file_ops_set(nullptr);
}

}  // namespace p0_frame_test
