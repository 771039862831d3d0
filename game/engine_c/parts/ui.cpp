// Engine C's interface textures with their loading and release, the general box entry the whole
// game calls, the blinking wait markers, the message box backdrop and the small digit numbers.
#include <cstring>

#include "game/engine_b/engine_b.h"
#include "game/engine_c/engine_c.h"
#include "game/engine_c/p2_data.h"
#include "game/engine_c/parts/parts.h"
#include "game/foundation/heaps.h"
#include "game/util/task_slots.h"

// Holds the interface textures and the blink state that the drawing helpers share. Loading
// replaces a slot's texture and takes over the caller's block, and the sprites then draw from the
// slots by index. Construct has to run first, since it sets the handles to null before a load or
// release handles them.
CUiState engc_ui = {{255, -2}, {}, nullptr};

namespace {

void sprite(int32_t slot, const uint8_t* colour, int32_t x, int32_t y, int32_t z, int32_t w, int32_t h, float u,
            float v, float uw, float vh) {
    engc_part_sprite(&engc_ui.tex[slot], colour, true, x, y, z, w, h, u, v, uw, vh);
}

// Draws with the current alpha, then steps it. From 255 it falls by 2 to 65; the next value, 63,
// is clamped to 64 and the step turned, and the climb turns again at 255. The clamp keeps the next
// step clear of the limit, so the sign flips once per turn. Both markers share this state, so two
// draws in a frame blink twice as fast.
void marker(float u, int32_t x, int32_t y, int32_t z, int32_t w, int32_t h) {
    uint8_t c[4];
    memcpy(c, p2_data().parts.colour_default, 4);
    CBlinkState& b = engc_ui.blink;
    c[3] = (uint8_t)b.alpha;
    sprite(0, c, x, y, z, w, h, u, 0, 32, 32);
    b.alpha = (int16_t)(b.alpha + b.step);
    if (b.alpha <= 64) b.step = (int16_t)-b.step, b.alpha = 64;
    if (b.alpha >= 255) b.step = (int16_t)-b.step, b.alpha = 255;
}

void replace(int32_t slot, const char* name, void* block, uint64_t size) {
    engc_slot_drop(&engc_ui.tex[slot]);
    RefHandle made;
    engc_parts_make_texture(&made, 2, name, block, size);
    handle_assign(&engc_ui.tex[slot], &made);
    handle_release(&made);
}

}  // namespace

int32_t engc_part_sprite_draw8(int32_t style, int32_t x, int32_t y, int32_t z, int32_t w, int32_t h,
                               const uint8_t* colour, int32_t eighth) {
    engc_part_draw_frame_box(style, x, y, z, w, h, colour, eighth);
    return 0;
}

void engc_ui_construct() {
    engc_ui.blink = {255, -2};
    for (RefHandle& t : engc_ui.tex) handle_init_null(&t);
    engc_ui.popup_task = nullptr;
}

void engc_ui_destruct() {
    for (int k = 4; k >= 0; k--) handle_release(&engc_ui.tex[k]);
}

void engc_ui_init() {}

// Only an empty slot 0 is filled, but the block is freed either way, so the caller must not use it
// afterwards.
void engc_ui_tex_load_once(const char* name, void* block, uint64_t size) {
    if (!engc_ui.tex[0].obj) replace(0, name, block, size);
    if (block) gmem_free(block);
}

void engc_ui_tex_load(int32_t slot, const char* name, void* block, uint64_t size) {
    if (slot >= 1 && slot <= 4) replace(slot, name, block, size);
    if (block) gmem_free(block);
}

void engc_ui_release() {
    for (RefHandle& t : engc_ui.tex) engc_slot_drop(&t);
    engc_part_popup_close();
    engc_glyph_tables_free();
}

void engc_part_blink_reset() { engc_ui.blink = {255, -2}; }

void engc_part_wait_marker_a(int32_t x, int32_t y, int32_t z, int32_t w, int32_t h) { marker(64, x, y, z, w, h); }
void engc_part_wait_marker_b(int32_t x, int32_t y, int32_t z, int32_t w, int32_t h) { marker(32, x, y, z, w, h); }

void engc_part_message_box_draw(int32_t, int32_t, int32_t z, int32_t, int32_t, const uint8_t* colour) {
    // The two strips meet at 134 + 29 = 163 and end at 163 + 109 = 272. The lower one stretches a
    // single texture row over its whole height.
    sprite(3, colour, 0, 134, z, 480, 29, 0, 1, 31, 28);
    sprite(3, colour, 0, 163, z, 480, 109, 0, 29, 31, 1);
}

// Draws the number so that it ends at x. At 100 percent the pitch is 15, so -42 takes three cells,
// starts at x - 45 and opens with rectangle 10, the minus sign.
void engc_part_number_draw(int32_t x, int32_t y, int32_t z, int32_t value, const uint8_t* colour, int32_t percent) {
    const int32_t cw = percent * 12 / 100, ch = percent * 18 / 100, pitch = percent * 15 / 100;
    const bool negative = value < 0;
    // Negating as unsigned also gives INT32_MIN its right magnitude, 2147483648.
    const uint32_t v0 = negative ? 0u - (uint32_t)value : (uint32_t)value;
    int32_t count = negative ? 2 : 1;
    for (uint32_t c = v0; c > 9; c /= 10) count++;
    int32_t pen = x - count * pitch;
    const auto& rects = p2_data().parts.digit_rects;
    auto digit = [&](int d) {
        const int32_t* r = rects[d];
        sprite(0, colour, pen, y, z, cw, ch, (float)r[0], (float)r[1], (float)r[2], (float)r[3]);
        pen += pitch;
    };
    if (negative) {
        digit(10);
        count--;
    }
    uint32_t v = v0;
    for (int32_t n = count; n >= 1; n--) {
        // Digits come out from the highest: 407 gives 4 at divisor 100, 0 at 10 and 7 at 1, so
        // inner zeros are kept.
        uint32_t divisor = 1;
        for (int32_t k = 1; k < n; k++) divisor *= 10;
        const uint32_t d = v / divisor;
        v -= d * divisor;
        digit((int)d);
    }
}
