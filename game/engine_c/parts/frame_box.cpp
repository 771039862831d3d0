// Engine C's framed boxes: a border of 32-unit cells around the content rectangle and a 64-unit
// fill tiled over it, in three styles of two textures each; and the four panels that scripts
// declare frame by frame, with their size, position and colour tweens.
#include <cstring>

#include "game/engine_b/engine_b.h"
#include "game/engine_c/engine_c.h"
#include "game/engine_c/parts/parts.h"
#include "game/engine_c/lerp.h"
#include "game/foundation/heaps.h"

// Draws bordered boxes from six shared textures and animates a fixed set of panel records that use
// them. The panel setters store a new size, position or colour either at once or as a from/to pair
// with a frame count. engc_part_panels_draw then advances the tweens of one layer and draws its
// shown panels from low z to high. Tweens advance only there, so a layer that is not drawn stands
// still, and one drawn twice in a frame moves twice as fast.
RefHandle engc_frame_textures[6];
CPanelRecord engc_panels[kEngcPanels];

namespace {

void cell(const RefHandle* tex, const uint8_t* colour, int32_t x, int32_t y, int32_t z, int32_t w, int32_t h,
          float sx, float sy, float sw, float sh) {
    engc_part_sprite(tex, colour, true, x, y, z, w, h, sx, sy, sw, sh);
}

}  // namespace

void engc_part_frame_textures_construct() {
    for (RefHandle& t : engc_frame_textures) handle_init_null(&t);
}

void engc_part_frame_textures_destroy() {
    for (int k = 5; k >= 0; k--) handle_release(&engc_frame_textures[k]);
}

void engc_part_frame_texture_load(const char* name, int32_t slot, void* block, uint64_t size) {
    if (slot >= 0 && slot < 6) {
        RefHandle& h = engc_frame_textures[slot];
        // The old texture goes before the new one is made, so a null block leaves the slot empty.
        engc_slot_drop(&h);
        RefHandle made;
        engc_parts_make_texture(&made, 2, name, block, size);
        handle_assign(&h, &made);
        handle_release(&made);
    }
    // The block belongs to this function whatever the slot: it is freed once the texture has been
    // made from it, and also when the slot is out of range and nothing was made.
    if (block) gmem_free(block);
}

void engc_part_frame_textures_release() {
    for (RefHandle& t : engc_frame_textures) engc_slot_drop(&t);
}

void engc_part_draw_frame_box(int32_t style, int32_t x, int32_t y, int32_t z, int32_t w, int32_t h,
                              const uint8_t* colour, int32_t) {
    // The upper bound matters for the fill as well, since style + 3 indexes the same array of six.
    if (style < 0 || style > 2 || colour[3] == 0) return;
    // A negative size leaves no content: the border closes around an empty rectangle instead of
    // reaching past its corners.
    w = w < 0 ? 0 : w;
    h = h < 0 ? 0 : h;
    const RefHandle* b = &engc_frame_textures[style];
    const RefHandle* f = &engc_frame_textures[style + 3];
    // The border texture is a 3 by 3 grid of 32-unit cells. Corners keep their size, while the
    // edges stretch one cell along w or h; the middle cell is not drawn, because the fill covers
    // that area.
    cell(b, colour, x - 32, y - 32, z, 32, 32, 0, 0, 32, 32);
    cell(b, colour, x + w, y - 32, z, 32, 32, 64, 0, 32, 32);
    cell(b, colour, x, y - 32, z, w, 32, 32, 0, 32, 32);
    cell(b, colour, x - 32, y, z, 32, h, 0, 32, 32, 32);
    cell(b, colour, x + w, y, z, 32, h, 64, 32, 32, 32);
    cell(b, colour, x - 32, y + h, z, 32, 32, 0, 64, 32, 32);
    cell(b, colour, x + w, y + h, z, 32, 32, 64, 64, 32, 32);
    cell(b, colour, x, y + h, z, w, 32, 32, 64, 32, 32);
    // Whole tiles and what is left over: w = 150 gives cw = 2 and rw = 22, so the last column
    // starts at x + 128 and takes only 22 units of the texture, which cuts the tile instead of
    // squeezing it.
    const int32_t cw = w / 64, ch = h / 64, rw = w - 64 * cw, rh = h - 64 * ch;
    for (int32_t j = 0; j < ch; j++) {
        for (int32_t i = 0; i < cw; i++) cell(f, colour, x + 64 * i, y + 64 * j, z, 64, 64, 0, 0, 64, 64);
        if (rw > 0) cell(f, colour, x + w - rw, y + 64 * j, z, rw, 64, 0, 0, (float)rw, 64);
    }
    if (rh > 0) {
        for (int32_t i = 0; i < cw; i++) cell(f, colour, x + 64 * i, y + h - rh, z, 64, rh, 0, 0, 64, (float)rh);
        if (rw > 0) cell(f, colour, x + w - rw, y + h - rh, z, rw, rh, 0, 0, (float)rw, (float)rh);
    }
}

// ---------------------------------------------------------------------------------------------
// Panels

namespace {

CPanelRecord* panel(int32_t i) { return i >= 0 && i < kEngcPanels ? &engc_panels[i] : nullptr; }

template <typename T, int N>
bool step_tween(T (&value)[N], const T (&from)[N], const T (&to)[N], int16_t& step, int16_t& total) {
    // A total of 0 means that no tween runs. The step is used before it is counted, so a total of
    // 4 takes five calls, with steps 0 to 4, and the last one has step equal to total.
    if (total <= 0) return false;
    for (int k = 0; k < N; k++) value[k] = (T)cscene_int_lerp(from[k], to[k], step, total);
    step = (int16_t)(step + 1);
    if (step > total) step = total = 0;
    return true;
}

}  // namespace

void engc_part_panels_init() { memset(engc_panels, 0, sizeof engc_panels); }
void engc_part_clear_a() { memset(engc_panels, 0, sizeof engc_panels); }

void engc_part_panel_show(int32_t i, int32_t style, int32_t layer) {
    if (CPanelRecord* p = panel(i)) {
        // Size, position and colour keep what earlier calls left. After a clear the alpha is 0, so
        // a shown panel stays invisible until it gets a colour.
        p->state = 1;
        p->style = (int16_t)style;
        p->layer = (int16_t)layer;
    }
}

void engc_part_panel_hide(int32_t i) {
    if (CPanelRecord* p = panel(i)) p->state = 0;
}

void engc_part_panel_set_size(int32_t i, int32_t w, int32_t h, int32_t frames) {
    CPanelRecord* p = panel(i);
    if (!p) return;
    // Without frames the value is taken at once, and a running tween is cancelled, as it would
    // overwrite the new value at the next draw.
    if (frames <= 0) {
        p->w = (int16_t)w, p->h = (int16_t)h;
        p->size_step = p->size_total = 0;
        return;
    }
    // The tween starts from the current size, so a new target given in the middle of a tween
    // causes no jump.
    p->size_from[0] = p->w, p->size_from[1] = p->h;
    p->size_to[0] = (int16_t)w, p->size_to[1] = (int16_t)h;
    p->size_step = 0, p->size_total = (int16_t)frames;
}

void engc_part_panel_move(int32_t i, int32_t x, int32_t y, int32_t z, int32_t frames) {
    CPanelRecord* p = panel(i);
    if (!p) return;
    if (frames <= 0) {
        p->x = (int16_t)x, p->y = (int16_t)y, p->z = (int16_t)z;
        p->pos_step = p->pos_total = 0;
        return;
    }
    p->pos_from[0] = p->x, p->pos_from[1] = p->y, p->pos_from[2] = p->z;
    p->pos_to[0] = (int16_t)x, p->pos_to[1] = (int16_t)y, p->pos_to[2] = (int16_t)z;
    p->pos_step = 0, p->pos_total = (int16_t)frames;
}

void engc_part_panel_set_colour(int32_t i, const uint8_t* colour, int32_t frames) {
    CPanelRecord* p = panel(i);
    if (!p) return;
    if (frames <= 0) {
        memcpy(p->colour, colour, 4);
        p->colour_step = p->colour_total = 0;
        return;
    }
    memcpy(p->colour_from, p->colour, 4);
    memcpy(p->colour_to, colour, 4);
    p->colour_step = 0, p->colour_total = (int16_t)frames;
}

void engc_part_panels_draw(int32_t layer) {
    bool pending[kEngcPanels] = {};
    for (int k = 0; k < kEngcPanels; k++) {
        CPanelRecord& p = engc_panels[k];
        if (p.layer != layer) continue;
        // step_tween needs an array, but the position is three separate fields, so it goes through
        // a copy that is written back only when a tween ran.
        int16_t pos[3] = {p.x, p.y, p.z};
        if (step_tween(pos, p.pos_from, p.pos_to, p.pos_step, p.pos_total)) p.x = pos[0], p.y = pos[1], p.z = pos[2];
        int16_t size[2] = {p.w, p.h};
        if (step_tween(size, p.size_from, p.size_to, p.size_step, p.size_total)) p.w = size[0], p.h = size[1];
        step_tween(p.colour, p.colour_from, p.colour_to, p.colour_step, p.colour_total);
        // The tweens above advance for a hidden panel too, so one shown again appears where its
        // tween has got to by then.
        pending[k] = p.state == 1;
    }
    // Picks the lowest z left in each round. The strict comparison keeps equal depths in index
    // order: panels 0, 1 and 2 at z 30, 10 and 10 are drawn as 1, 2, 0.
    for (;;) {
        int best = -1;
        for (int k = 0; k < kEngcPanels; k++)
            if (pending[k] && (best < 0 || engc_panels[k].z < engc_panels[best].z)) best = k;
        if (best < 0) break;
        pending[best] = false;
        const CPanelRecord& p = engc_panels[best];
        if (p.colour[3]) engc_part_draw_frame_box(p.style, p.x, p.y, p.z, p.w, p.h, p.colour, 0);
    }
}
