// Engine C's script sprites: the four records the script commands set, each value with its tween.
#include <cstring>

#include "game/engine_c/parts/parts.h"

// Holds a fixed array of sprite records that callers show, hide and change by index. Each setter
// narrows its arguments to the stored type, then passes one property's own from, to, total and
// step fields to a shared helper, so position, params and colour can run tweens of different
// lengths side by side. An index outside the array is ignored.
CScriptSprite engc_script_sprites[kEngcScriptSprites];

namespace {

// The unsigned cast turns a negative index into a huge one, so a single comparison rejects both
// ends.
CScriptSprite* at(int32_t i) { return (uint32_t)i < kEngcScriptSprites ? &engc_script_sprites[i] : nullptr; }

// Sets n values at once for frames of 0 or less, else tweens them from where they are.
template <class T>
void tween(T* now, T* from, T* to, int16_t* total, int16_t* step, const T* v, int n, int32_t frames) {
    *step = 0;
    if (frames <= 0) {
        memcpy(now, v, n * sizeof(T));
        *total = 0;
        return;
    }
    // The start is copied from the present value, so a new target set midway through a tween
    // causes no jump.
    memcpy(from, now, n * sizeof(T));
    memcpy(to, v, n * sizeof(T));
    *total = (int16_t)frames;
}

}  // namespace

void engc_part_sprite_show(int32_t i, int32_t image, int32_t group) {
    if (CScriptSprite* s = at(i)) s->shown = 1, s->image = (uint8_t)image, s->group = (uint8_t)group;
}

void engc_part_sprite_hide(int32_t i) {
    if (CScriptSprite* s = at(i)) s->shown = 0;
}

void engc_part_sprite_move(int32_t i, int32_t x, int32_t y, int32_t frames) {
    CScriptSprite* s = at(i);
    if (!s) return;
    const int16_t v[2] = {(int16_t)x, (int16_t)y};
    tween(s->pos, s->pos_from, s->pos_to, &s->pos_total, &s->pos_step, v, 2, frames);
}

void engc_part_sprite_set_vec3(int32_t i, int32_t a, int32_t b, int32_t c, int32_t frames) {
    CScriptSprite* s = at(i);
    if (!s) return;
    const int16_t v[3] = {(int16_t)a, (int16_t)b, (int16_t)c};
    tween(s->params, s->params_from, s->params_to, &s->params_total, &s->params_step, v, 3, frames);
}

void engc_part_sprite_set_colour(int32_t i, int32_t r, int32_t g, int32_t b, int32_t a, int32_t frames) {
    CScriptSprite* s = at(i);
    if (!s) return;
    const uint8_t v[4] = {(uint8_t)r, (uint8_t)g, (uint8_t)b, (uint8_t)a};
    tween(s->colour, s->colour_from, s->colour_to, &s->colour_total, &s->colour_step, v, 4, frames);
}
