// The title screen's two textures (the viewer's tall picture and the badge) and its menu drawing
// from the menu sheet in picture slot 0: a grid of 96 x 80 cells, row r holding item r, column 0
// its normal look and column 1 its highlighted one.
#include <cstring>

#include "game/foundation/module_exit.h"
#include "game/program0/p0_screens_data.h"
#include "game/program0/program0.h"
#include "game/program0/title.h"
#include "game/util/gutil_data.h"
#include "game/util/picture_slots.h"

RefHandle title_viewer_texture, title_badge_texture;

namespace {

// The handles start empty (zero) and go at the module's exit.
void release_textures(void*) {
    handle_release(&title_badge_texture);
    handle_release(&title_viewer_texture);
}
[[maybe_unused]] const bool g_exit = (guest_atexit(release_textures, nullptr, nullptr), true);

constexpr int32_t kCellW = 96, kCellH = 80, kMenuZ = 25000, kMenuY = 175;

// Where item r is drawn: the top row side by side, each sub-menu's two items at their places.
int32_t item_x(int32_t r) {
    static const int32_t kX[9] = {0, 96, 192, 288, 384, 96, 288, 96, 240};
    return kX[r];
}

void cell(const RefHandle* sheet, const int32_t* colours, int32_t r, int32_t column) {
    mode_sprite_draw(sheet, colours, item_x(r), kMenuY, kMenuZ, kCellW, kCellH, kCellW * column, kCellH * r,
                     kCellW * column + kCellW, kCellH * r + kCellH, 0, 2, 1);
}

void badge(const int32_t* colours) {
    const float h = scr_scale_x, v = scr_scale_y;
    const int32_t w = (int32_t)(208.0f / h), ht = (int32_t)(60.0f / v);
    mode_sprite_draw(&title_badge_texture, colours, (int32_t)(1640.0f / h), (int32_t)(608.0f / v), kMenuZ, w, ht, 0, 0,
                     w, ht, 1, 0, 0);
}

void set_alphas(int32_t* colours, uint8_t alpha) {
    for (int k = 0; k < 4; k++) colours[4 * k + 3] = alpha;
}

void load(RefHandle* h, const char* name, void* data, uint32_t size) {
    mode_texture_load_kind(h, 5, name, data, size);
}

}  // namespace

void mode_title_load_textures(const char* name_a, void* data_a, uint32_t size_a, const char* name_b, void* data_b,
                              uint32_t size_b) {
    load(&title_viewer_texture, name_a, data_a, size_a);
    load(&title_badge_texture, name_b, data_b, size_b);
}

void mode_title_release_textures() {
    mode_texture_give_up(&title_viewer_texture);
    mode_texture_give_up(&title_badge_texture);
}

void mode_title_draw_intro(int32_t cursor) {
    RefHandle sheet;
    gutil_picture_slot_image(&sheet, 0);
    int32_t colours[16];
    memcpy(colours, p0_screens().title_colours, sizeof colours);
    const uint8_t* alpha = mode_title_state.alphas;
    if (cursor >= 0 && cursor <= 4) {
        for (int32_t i = 0; i < 5; i++) {
            set_alphas(colours, alpha[i]);
            cell(&sheet, colours, i, 0);
            if (i != cursor) continue;
            set_alphas(colours, alpha[5]);
            cell(&sheet, colours, i, 1);
        }
        set_alphas(colours, alpha[5]);
        badge(colours);
    }
    handle_release(&sheet);
}

void mode_title_draw_menu(int32_t cursor) {
    RefHandle sheet;
    gutil_picture_slot_image(&sheet, 0);
    const int32_t* colours = gutil_data().colours_shown;
    int32_t first = -1, last = -1;
    if (cursor >= 0 && cursor <= 4) first = 0, last = 4;
    else if (cursor == 5 || cursor == 6) first = 5, last = 6;
    else if (cursor == 7 || cursor == 8) first = 7, last = 8;
    for (int32_t r = first; first >= 0 && r <= last; r++) cell(&sheet, colours, r, r == cursor ? 1 : 0);
    if (first == 0) badge(colours);
    handle_release(&sheet);
}
