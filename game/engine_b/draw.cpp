// Engine B's scaled rectangle, sprite-record and line drawing on its own pair of factors.
#include "game/engine_b/draw.h"

#include <cstring>

#include "game/app/sprite_draw.h"
#include "game/engine_b/p1_data.h"
#include "game/render/gfx_draw.h"
#include "game/util/scaled_draw.h"

// These factors turn layout units into display pixels: 272 units down fill exactly 1080 pixels,
// while a unit across takes 4. They differ slightly (4 against about 3.97), so a picture scaled on
// both changes its proportions a little.
float engb_screen_scale_x = 4.0f;
float engb_screen_scale_y = 1080.0f / 272.0f;

namespace {

const EngbDrawOps kGameOps = {
    [](const RefHandle* t, uint32_t colour, int32_t mode, int32_t slot, float x, float y, float z, float w, float h,
       float left, float top, float width, float height) {
        // A handle that yields null is skipped, so a record without its texture draws nothing.
        if (ncls_ptr_get_b(t)) rdr_sprite_draw(t, colour, (uint32_t)mode, slot, x, y, z, w, h, left, top, width, height);
    },
    [](int32_t x, int32_t y, int32_t z, int32_t w, int32_t h, uint32_t colour, int32_t slot) {
        rdr_sprite_draw_int(x, y, (uint32_t)z, w, h, colour, slot);
    },
    [](int32_t x, int32_t y, int32_t z, int32_t w, int32_t h, const RefHandle* t, int32_t left, int32_t top,
       int32_t width, int32_t height, uint32_t colour, int32_t offset, int32_t extra, int32_t slot, float angle) {
        // The angle comes last in the table's signature but ahead of the source size in the quad
        // call; keep the two orders apart when editing.
        if (ncls_ptr_get_b(t))
            rdr_quad_draw_int(x, y, (uint32_t)z, w, h, t, left, top, angle, width, height, colour, offset, extra, slot);
    },
    [](uint32_t colour, int32_t slot, float xa, float ya, float z, float xb, float yb) {
        gtex_draw_line(colour, gtex_slot_ptr(slot), xa, ya, z, xb, yb);
    },
};
const EngbDrawOps* g_ops = &kGameOps;

// Scales one value and makes it whole, so that draws land on whole pixels: 163 units on the
// vertical factor give 647.2, hence 647.
int32_t px(float v, float f) { return gutil_trunc_int(v * f); }
float pxf(float v, float f) { return (float)gutil_trunc_int(v * f); }

}  // namespace

const EngbDrawOps engb_draw_ops_none = {
    [](const RefHandle*, uint32_t, int32_t, int32_t, float, float, float, float, float, float, float, float,
       float) {},
    [](int32_t, int32_t, int32_t, int32_t, int32_t, uint32_t, int32_t) {},
    [](int32_t, int32_t, int32_t, int32_t, int32_t, const RefHandle*, int32_t, int32_t, int32_t, int32_t, uint32_t,
       int32_t, int32_t, int32_t, float) {},
    [](uint32_t, int32_t, float, float, float, float, float) {},
};

// The table is kept by pointer and must outlive its use. Its entries are called without a test, so
// each must be set, even if it does nothing.
void engb_draw_ops_set(const EngbDrawOps* ops) { g_ops = ops ? ops : &kGameOps; }
const EngbDrawOps& engb_draw_ops() { return *g_ops; }

// The first byte goes lowest and the fourth highest: 255, 128, 0, 255 pack to 0xFF0080FF. The
// fourth is widened to unsigned before its shift, which would reach the sign bit of an int.
uint32_t engb_colour_word(const uint8_t* c) { return c[0] | c[1] << 8 | c[2] << 16 | (uint32_t)c[3] << 24; }
// Each int is cut to its low byte so that it cannot spill into its neighbours: 256 counts as 0 and
// -1 as 255.
uint32_t engb_colour_word(const int32_t* c) {
    return (uint8_t)c[0] | (uint8_t)c[1] << 8 | (uint8_t)c[2] << 16 | (uint32_t)(uint8_t)c[3] << 24;
}

bool engb_is_seam_texture(const RefHandle* texture) {
    const char* name = gutil_sprite_name_ptr(ncls_ptr_get_b(texture));
    const char* seam = p1_data().seam_texture;
    // A null name on either side counts as no match, and names that agree in their first 64
    // characters count as equal.
    return name && seam && strncmp(name, seam, 64) == 0;
}

// Thickens a line by repeating it a pixel further each time: downwards if its ends differ in x, to
// the right if they differ in y. Both counts come from sy, so flat and upright lines are equally
// thick; with sy = 2 each is drawn twice. A slanted line gets both sets, a single point none.
void engb_thick_line(uint32_t colour, int32_t slot, float sx, float sy, float x0, float y0, float z, float x1,
                     float y1) {
    const int32_t n_a = x0 != x1 ? px(1.0f, sy) : 0, n_b = y0 != y1 ? px(1.0f, sy) : 0;
    const float xa = pxf(x0, sx), xb = pxf(x1, sx), ya = pxf(y0, sy), yb = pxf(y1, sy);
    for (int32_t i = 0; i < n_a; i++) engb_line_draw(colour, slot, 0, xa, ya + (float)i, z, xb, yb + (float)i);
    for (int32_t i = 0; i < n_b; i++) engb_line_draw(colour, slot, 0, xa + (float)i, ya, z, xb + (float)i, yb);
}

void engb_fill_rect(int32_t x, int32_t y, int32_t z, int32_t w, int32_t h, const int32_t* colour) {
    const uint32_t word = engb_colour_word(colour);
    // The top byte is the fourth colour value; at 0 there is nothing to draw.
    if (!(word >> 24)) return;
    const float sx = engb_screen_scale_x, sy = engb_screen_scale_y;
    g_ops->rect(px((float)x, sx), px((float)y, sy), z, px((float)w, sx), px((float)h, sy), word, 1);
}

void engb_draw_scaled_sprite_part(BSpriteRecord* r, bool uniform) {
    const uint32_t word = engb_colour_word(r->colours);
    // Returning ahead of the scaling leaves an undrawn record as it came.
    if (!(word >> 24)) return;
    // With uniform set, the height and the vertical source edges take the horizontal factor, so
    // the picture keeps its proportions. The y below stays on the vertical factor, so the piece
    // still starts at its place on the screen.
    const float sx = engb_screen_scale_x, sy = uniform ? engb_screen_scale_x : engb_screen_scale_y;
    r->x = px((float)r->x, sx);
    r->y = px((float)r->y, engb_screen_scale_y);
    r->w = px((float)r->w, sx);
    r->h = px((float)r->h, sy);
    r->src_left = pxf(r->src_left, sx);
    r->src_right = pxf(r->src_right, sx);
    r->src_top = pxf(r->src_top, sy);
    r->src_bottom = pxf(r->src_bottom, sy);
    // A uniform seam piece at y 163 comes out at 647 and is moved down one pixel. The test is on
    // the scaled y, so it depends on the vertical factor.
    if (uniform && r->y == 647 && engb_is_seam_texture(&r->texture)) r->y = 648;
    g_ops->sprite(&r->texture, word, 1, 1, (float)r->x, (float)r->y, (float)r->z, (float)r->w, (float)r->h, r->src_left,
                  r->src_top, r->src_right - r->src_left, r->src_bottom - r->src_top);
}

void engb_draw_box_piece(BSpriteRecord* r) {
    const uint32_t word = engb_colour_word(r->colours);
    if (!(word >> 24)) return;
    // Placed by its edges, each on its own axis's factor, so that the pieces of a box meet edge to
    // edge however the factors differ; its source in texels by the horizontal factor.
    const float sx = engb_screen_scale_x, sy = engb_screen_scale_y;
    const int32_t x0 = px((float)r->x, sx), y0 = px((float)r->y, sy);
    // Neighbours scale the same sum for a shared edge and get the same pixel. A piece at y 10, 5
    // high, ends at px(15) = 59, where the next begins; scaling 10 and 5 apart would give 39 + 19
    // = 58 and leave a gap.
    const int32_t x1 = px((float)(r->x + r->w), sx), y1 = px((float)(r->y + r->h), sy);
    r->src_left = pxf(r->src_left, sx);
    r->src_right = pxf(r->src_right, sx);
    r->src_top = pxf(r->src_top, sx);
    r->src_bottom = pxf(r->src_bottom, sx);
    g_ops->sprite(&r->texture, word, 1, 1, (float)x0, (float)y0, (float)r->z, (float)(x1 - x0), (float)(y1 - y0),
                  r->src_left, r->src_top, r->src_right - r->src_left, r->src_bottom - r->src_top);
}

// Only bit 0 of the flag counts; it selects the uniform scaling.
void engb_draw_sprite_record(BSpriteRecord* r, int32_t flag) { engb_draw_scaled_sprite_part(r, flag & 1); }

void engb_draw_scaled_line_b(uint32_t colour, int32_t slot, float xa, float ya, float z, float xb, float yb) {
    engb_thick_line(colour, slot, engb_screen_scale_x, engb_screen_scale_y, xa, ya, z, xb, yb);
}

// Takes display pixels and scales nothing; the third argument is ignored. The thick line sends its
// copies through here.
void engb_line_draw(uint32_t colour, int32_t slot, int32_t, float xa, float ya, float z, float xb, float yb) {
    g_ops->line(colour, slot, xa, ya, z, xb, yb);
}
