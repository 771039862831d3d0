// Engine B's drawing records: the sprite record of one scaled draw, the screen overlays with the
// shake, the confirmation dialog, and the game-side routines every scaled draw ends in.
#pragma once

#include <cstdint>

#include "game/engine_b/engine_b.h"
#include "game/foundation/handles.h"

// One scaled draw: scaled in place, so a record serves for one draw.
struct BSpriteRecord {
    RefHandle texture;
    const int32_t* colours;   // a colour block; the first corner decides whether anything is drawn
    int32_t x, y, z, w, h;
    float src_left, src_top, src_right, src_bottom;
};

struct BColourFade {
    uint8_t current[4], from[4], to[4];
    int32_t frames, step;
};

struct BScreenFx {
    int32_t overlay_a_enabled;
    BColourFade overlay_a;   // depth 19000
    TaskSlot* shake_task;
    BColourFade overlay_b;   // depth 29000
    int32_t border_x, border_y;
    int32_t spread_x, spread_y;
};

// The shake task's data block.
struct BShake {
    int16_t frames, counter;
    uint8_t spread;      // amplitude + 3
    uint8_t direction;   // 0 horizontal
    uint8_t targets;     // bit 0 widgets, 1 objects and layers, 2 text windows, 4 the labels
};

struct BConfirmDialog {
    uint8_t state;       // 0..4; 5 over
    uint8_t finished;
    int16_t counter;
    int32_t cx, cy, z;
    int16_t width;
    int16_t choice;      // 1 the first option, 0 the second
    char text1[256];
    char text2[256];
};

extern BScreenFx engb_screen_fx;

// Where the scaled draws end: a textured quad (display pixels, depth in tenths), a flat rectangle
// of a texture slot, a turned textured quad and a line. Tests record them (null: the game's
// sprite routines and 2D line).
struct EngbDrawOps {
    void (*sprite)(const RefHandle* texture, uint32_t colour, int32_t mode, int32_t slot, float x, float y, float z,
                   float w, float h, float left, float top, float width, float height);
    void (*rect)(int32_t x, int32_t y, int32_t z, int32_t w, int32_t h, uint32_t colour, int32_t slot);
    void (*rotated)(int32_t x, int32_t y, int32_t z, int32_t w, int32_t h, const RefHandle* texture, int32_t left,
                    int32_t top, int32_t width, int32_t height, uint32_t colour, int32_t offset, int32_t extra,
                    int32_t slot, float angle);
    void (*line)(uint32_t colour, int32_t slot, float xa, float ya, float z, float xb, float yb);
};
void engb_draw_ops_set(const EngbDrawOps* ops);
// Draws that go nowhere: for runs without a device.
extern const EngbDrawOps engb_draw_ops_none;
const EngbDrawOps& engb_draw_ops();

// The packed word of four colour bytes or of four ints' low bytes.
uint32_t engb_colour_word(const uint8_t* c);
uint32_t engb_colour_word(const int32_t* c);
// The thick line of both scaled line draws on the factors given.
void engb_thick_line(uint32_t colour, int32_t slot, float sx, float sy, float x0, float y0, float z, float x1,
                     float y1);
// The texture's name is the game data's seam texture.
bool engb_is_seam_texture(const RefHandle* texture);
