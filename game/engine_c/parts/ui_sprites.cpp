// Engine C's interface sprites on the shared interface textures: fixed cells scaled by a size
// percent, the style glyphs with their overlays and size queries, the large numbers, the gauge,
// the two scroll bars, the pulsing banner, the whole-image draw and the collection grid's markers.
#include <cstring>

#include "game/engine_b/engine_b.h"
#include "game/engine_c/p2_data.h"
#include "game/engine_c/parts/parts.h"
#include "game/engine_c/lerp.h"
#include "game/util/scaled_draw.h"

// Draws fixed cells of the shared interface textures, with sizes mostly given as a percent and
// turned into units by one truncating helper. The callers choose position, percent and colour,
// while the cell rectangles are written here or read from the game's data tables. Apart from the
// pulsing banner, whose colour state lives in this object and advances with each draw, the
// functions keep nothing between calls. The pulse has to be initialised before its banner is
// drawn, as that is where its colours come from.
EngcPulse engc_pulse;

namespace {

const uint8_t kWhite[4] = {255, 255, 255, 255};

void sprite(int32_t slot, const uint8_t* colour, int32_t x, int32_t y, int32_t z, int32_t w, int32_t h, float u,
            float v, float uw, float vh) {
    engc_part_sprite(&engc_ui.tex[slot], colour, true, x, y, z, w, h, u, v, uw, vh);
}

void sprite_f(int32_t slot, const uint8_t* colour, float x, float y, float z, float w, float h, float u, float v,
              float uw, float vh) {
    engc_part_sprite_f(&engc_ui.tex[slot], colour, true, x, y, z, w, h, u, v, uw, vh);
}

// Multiplies before dividing and drops the fraction: 35 at 50 percent is 17.
int32_t pc(int32_t k, int32_t p) { return k * p / 100; }
float pcf(float k, int32_t p) { return (float)(k * (float)p) / 100.0f; }

const P2PartsData& data() { return p2_data().parts; }

bool style_ok(int32_t style) { return style >= 0 && style < kP2UiStyles; }

void tile64(float u, float v, int32_t x, int32_t y, int32_t z, int32_t p, const uint8_t* colour) {
    sprite(1, colour, x, y, z, pc(64, p), pc(64, p), u, v, 64, 64);
}

// Draws the track and then the knob at its share of the travel. At 100 percent the travel is 208 -
// 24 - 12 = 172, so value 50 of 100 puts the knob at y + 6 + 86 = y + 92, and the full value at y
// + 178, where it ends 6 above the foot. The unscaled form fixes the widths and the knob's
// sideways offset, while the heights still follow the percent. The maximum must not be 0, as it is
// the divisor.
void scrollbar(bool scaled, int32_t x, int32_t y, int32_t z, int32_t p, int32_t value, int32_t maximum) {
    const uint8_t* bar = data().colour_bar;
    sprite(1, bar, x, y, z, scaled ? pc(24, p) : 24, pc(208, p), 224, 48, 24, 208);
    // The knob starts 6 units into its track and stops as far short of the track's foot.
    const int32_t inset = pc(6, p), travel = pc(208, p) - pc(24, p) - 2 * inset;
    const float offset = (float)travel * (float)value / (float)maximum;
    const int32_t ky = gutil_trunc_int((float)(y + inset) + offset);
    sprite(1, bar, x + (scaled ? pc(5, p) : 5), ky, z - 10, scaled ? pc(16, p) : 16, pc(24, p), 192, 48, 16, 48);
}

}  // namespace

void engc_pulse_init() {
    memcpy(engc_pulse.from, data().pulse_from, sizeof engc_pulse.from);
    memcpy(engc_pulse.to, data().pulse_to, sizeof engc_pulse.to);
    memcpy(engc_pulse.now, engc_pulse.from, sizeof engc_pulse.now);
    engc_pulse.step = 0;
}

// The mode is the caller's and does not change the draw.
void engc_part_draw_panel(int32_t x, int32_t y, int32_t z, const void* descriptor, int32_t) {
    // The pointer is untyped, so the caller must pass a P2PanelSprite. A null one, or one whose
    // texture index is outside the slots, draws nothing.
    const P2PanelSprite* d = (const P2PanelSprite*)descriptor;
    if (!d || d->texture < 0 || d->texture >= (int32_t)(sizeof engc_ui.tex / sizeof engc_ui.tex[0])) return;
    sprite(d->texture, kWhite, x, y, z, d->w, d->h, d->u, d->v, d->uw, d->vh);
}

void engc_part_draw_ui_b(int32_t x, int32_t y, int32_t z, int32_t, const uint8_t* colour, int32_t p) {
    sprite(1, colour, x, y, z, pc(32, p), pc(24, p), 160, 68, 32, 24);
}

void engc_part_draw_ui_c(int32_t x, int32_t y, int32_t z, int32_t w, int32_t h, const uint8_t* colour, int32_t) {
    // The two end pieces lie outside the given span, one ending at x and the other starting at x +
    // w; the span itself is not drawn.
    sprite(0, colour, x - 16, y, z, 16, h, 192, 32, 16, 32);
    sprite(0, colour, x + w, y, z, 16, h, 224, 32, 16, 32);
}

void engc_part_draw_tile32(int32_t x, int32_t y, int32_t z, const uint8_t* colour) {
    sprite(0, colour, x, y, z, 32, 32, 160, 32, 32, 32);
}

void engc_part_draw_icon(int32_t x, int32_t y, int32_t z, int32_t p, const uint8_t* colour, int32_t) {
    // Here x is the right edge: at 100 percent the icon covers x - 28 to x. In the mirrored form x
    // is the left edge.
    sprite(0, colour, x - pc(28, p), y, z, pc(28, p), pc(32, p), 228, 1, 28, 31);
}

void engc_part_draw_icon_mirrored(int32_t x, int32_t y, int32_t z, int32_t p, const uint8_t* colour, int32_t) {
    // The negative source width reads the cell backwards, from 252 down to 228, which is where the
    // unmirrored icon starts.
    sprite(0, colour, x, y, z, pc(28, p), pc(32, p), 252, 1, -24, 31);
}

void engc_part_draw_ui_d(int32_t x, int32_t y, int32_t z, int32_t p, const uint8_t* colour, int32_t) {
    const int32_t s = pc(32, p);
    // The point given is the lower right corner of the sprite.
    sprite(0, colour, x - s, y - s, z, s, s, 192, 96, 32, 32);
}

void engc_part_draw_ui_d_mirrored(int32_t x, int32_t y, int32_t z, int32_t p, const uint8_t* colour, int32_t) {
    const int32_t s = pc(32, p);
    // The negative width runs leftwards from x + 24, so at 100 percent it covers x - 8 to x + 24.
    // The 24 is not scaled, so the right edge stays put at any percent.
    sprite(0, colour, x + 24, y - s, z, -s, s, 192, 96, 32, 32);
}

void engc_part_draw_mark_a(int32_t x, int32_t y, int32_t z, int32_t p, const uint8_t* colour, int32_t) {
    const int32_t s = pc(32, p);
    // The point given is the centre: at 50 percent the side is 16 and the sprite starts 8 to the
    // left and 8 above.
    sprite(0, colour, x - s / 2, y - s / 2, z, s, s, 193, 65, 30, 30);
}

void engc_part_draw_mark_b(int32_t x, int32_t y, int32_t z, int32_t p, const uint8_t* colour, int32_t) {
    const int32_t s = pc(32, p);
    sprite(0, colour, x - s / 2, y - s / 2, z, s, s, 225, 65, 30, 30);
}

void engc_part_draw_strip_a(int32_t x, int32_t y, int32_t z, int32_t, int32_t p) {
    sprite(2, kWhite, x, y, z, pc(32, p), pc(16, p), 0, 1, 32, 16);
}

void engc_part_draw_strip_b(int32_t x, int32_t y, int32_t z, int32_t, int32_t p) {
    sprite(2, kWhite, x, y, z, pc(32, p), pc(16, p), 0, 16, 32, 16);
}

void engc_part_draw_tile35(int32_t x, int32_t y, int32_t z, int32_t p) {
    sprite(1, data().colour_default, x, y, z, pc(35, p), pc(35, p), 128, 0, 35, 35);
}

void engc_part_draw_banner(int32_t x, int32_t y, int32_t z, int32_t p, int32_t alpha) {
    const uint8_t* c = data().colour_default;
    // The given alpha scales the default colour's own: 200 with 128 gives 25600 / 255 = 100. It is
    // meant as 0 to 255, since the result is cut to a byte.
    const uint8_t colour[4] = {c[0], c[1], c[2], (uint8_t)(c[3] * alpha / 255)};
    sprite(0, colour, x, y, z, pc(160, p), pc(24, p), 0, 232, 160, 24);
}

void engc_part_draw_tile64_a(int32_t x, int32_t y, int32_t z, int32_t p, const uint8_t* colour, int32_t) {
    tile64(0, 128, x, y, z, p, colour);
}
void engc_part_draw_tile64_b(int32_t x, int32_t y, int32_t z, int32_t p, const uint8_t* colour, int32_t) {
    tile64(0, 192, x, y, z, p, colour);
}
void engc_part_draw_tile64_c(int32_t x, int32_t y, int32_t z, int32_t p, const uint8_t* colour, int32_t) {
    tile64(64, 192, x, y, z, p, colour);
}

void engc_part_draw_gauge(int32_t x, int32_t y, int32_t z, int32_t w, int32_t h, int32_t percent,
                          const uint8_t* colour) {
    // The drawn width and the source width are cut by the same percent, so the picture is cropped
    // and not squeezed: a width of 200 at 50 percent draws 100 units from 84 of the 169.
    sprite(0, colour, x, y, z, w * percent / 100, h, 0, 208, (float)(169 * percent / 100), 16);
}

// Ends the number at x like the small one, but takes its images from two textures: the minus sign
// from slot 0 through the digit rectangles, the digits from a row in slot 1 with 16 units each, so
// 7 starts at 112. At 100 percent -305 takes four cells of 18 and starts at x - 72.
void engc_part_number_draw_large(int32_t x, int32_t y, int32_t z, int32_t, const uint8_t* colour, int32_t p,
                                 int32_t value) {
    uint32_t a = value < 0 ? 0u - (uint32_t)value : (uint32_t)value;
    int32_t count = 1;
    for (uint32_t c = a; c > 9; c /= 10) count++;
    if (value < 0) count++;
    const int32_t advance = pc(18, p), cw = pc(16, p), ch = pc(24, p);
    int32_t pen = x - advance * count;
    if (value < 0) {
        const int32_t* r = data().digit_rects[10];
        sprite(0, colour, pen, y, z, cw, ch, (float)r[0], (float)r[1], (float)r[2], (float)r[3]);
        pen += advance;
        count--;
    }
    for (int32_t k = count; k >= 1; k--) {
        uint32_t r = 1;
        for (int32_t i = 1; i < k; i++) r *= 10;
        const uint32_t d = a / r;
        a -= r * d;
        sprite(1, colour, pen, y, z, cw, ch, (float)(16 * d), 68, 16, 24);
        pen += advance;
    }
}

// Draws a style's main cell and, for four of the styles, a second sprite over it. The size step
// becomes a percent first, and an unknown style draws nothing. Styles held in texture slot 1 sit 4
// units lower, their overlays included.
void engc_part_draw_style_glyph(int32_t style, int32_t x, int32_t y, int32_t z, int32_t step, const uint8_t* colour,
                                int32_t) {
    if (!style_ok(style)) return;
    const P2PartsData& d = data();
    int32_t p = engc_part_size_percent(step);
    int32_t w = d.style_size[style][0], h = d.style_size[style][1];
    const bool inset = style == 9 || style == 10;
    // These two styles are drawn smaller: a cell of 32 at 100 percent becomes 30 at 90 percent,
    // which is 27.
    if (inset) w -= 2, h -= 2, p -= 10;
    const int32_t W = pc(w, p), H = pc(h, p);
    const int32_t slot = d.style_texture[style] ? 1 : 0;
    const int32_t dy = slot == 1 ? 4 : 0;
    const int32_t* r = d.style_rect[style];
    // The table holds edges, so the source size is right minus left and bottom minus top.
    float su = (float)r[0], sv = (float)r[1], sw = (float)(r[2] - r[0]), sh = (float)(r[3] - r[1]);
    if (inset) {
        // Trims one unit off each side of the source, matching the 2 taken from the size. The
        // shift below is a whole-number division, so it is 0 until p reaches 100.
        su += 1, sv += 1, sw -= 2, sh -= 2;
        x += p / 100;
        y += p / 100;
    }
    sprite(slot, colour, x, y + dy, z, W, H, su, sv, sw, sh);
    // Overlays are half the drawn size, halved as integers before the conversion: 27 gives 13.
    // Their offsets scale with the percent, so they keep their place on the main cell.
    const float ow = (float)(W / 2), oh = (float)(H / 2);
    switch (style) {
        case 11:
            sprite_f(slot, colour, (float)x + pcf(13, p), (float)(y + dy) - pcf(2, p), (float)z, ow, oh, 120, 128, 24,
                     24);
            break;
        case 12: {
            const int32_t xs = gutil_trunc_int((float)x + pcf(13, p)), ys = gutil_trunc_int((float)y + pcf(22, p));
            sprite_f(slot, colour, (float)xs, (float)(ys + dy), (float)z, ow, oh, 96, 128, 24, 24);
            break;
        }
        case 15: {
            const int32_t ys = gutil_trunc_int((float)y + pcf(9, p));
            sprite_f(slot, colour, (float)x, (float)(ys + dy), (float)z, ow, oh, 96, 152, 24, 24);
            break;
        }
        case 16: {
            // The offset of 8.7 is scaled as a float and the sum is then truncated: at 50 percent
            // it is 4.35, so a y of 100 becomes 104.
            const int32_t xs = x + pc(26, p), ys = gutil_trunc_int((float)y + pcf(8.7f, p));
            sprite_f(slot, colour, (float)xs, (float)(ys + dy), (float)z, ow, oh, 120, 152, 24, 24);
            break;
        }
        default:
            break;
    }
}

void engc_part_draw_window(int32_t kind, int32_t x, int32_t y, int32_t z, int32_t step, const uint8_t* colour,
                           int32_t last) {
    engc_part_draw_style_glyph(kind, x, y, z, step, colour, last);
}

// Gives the full scaled width, without the reduction that styles 9 and 10 get when drawn. The text
// layout moves its pen by this for an icon, and an unknown style returns 0, so the pen stays where
// it is.
int32_t engc_part_style_width(int32_t style, int32_t step) {
    return style_ok(style) ? pc(data().style_size[style][0], engc_part_size_percent(step)) : 0;
}

int32_t engc_part_style_height(int32_t style, int32_t step) {
    return style_ok(style) ? pc(data().style_size[style][1], engc_part_size_percent(step)) : 0;
}

void engc_part_draw_scrollbar(int32_t x, int32_t y, int32_t z, int32_t p, int32_t, int32_t value, int32_t maximum) {
    scrollbar(true, x, y, z, p, value, maximum);
}

void engc_part_draw_scrollbar_fixed(int32_t x, int32_t y, int32_t z, int32_t p, int32_t, int32_t value,
                                    int32_t maximum) {
    scrollbar(false, x, y, z, p, value, maximum);
}

namespace {
void collection_cell(int32_t which, int32_t x, int32_t y, int32_t z, int32_t p) {
    // Unlike the style rectangles, these hold a corner and a size, so the last two values serve
    // both as source size and, scaled, as drawn size.
    const int32_t* r = p2_data().collection.cell_rects[which];
    sprite(0, kWhite, x, y, z, pc(r[2], p), pc(r[3], p), (float)r[0], (float)r[1], (float)r[2], (float)r[3]);
}
}  // namespace
void engc_part_draw_cell_a(int32_t x, int32_t y, int32_t z, int32_t, int32_t p) { collection_cell(0, x, y, z, p); }
void engc_part_draw_cell_b(int32_t x, int32_t y, int32_t z, int32_t, int32_t p) { collection_cell(1, x, y, z, p); }

// Blends each channel from one end to the other over steps 0 to 60, so a leg lasts 61 draws, and
// then turns round. The step moves per draw, so drawing the banner twice in a frame would double
// its pace.
void engc_part_draw_pulse_banner(int32_t x, int32_t y, int32_t z, int32_t p) {
    EngcPulse& s = engc_pulse;
    uint8_t c[4];
    for (int k = 0; k < 4; k++) {
        s.now[k] = cscene_int_lerp(s.from[k], s.to[k], s.step, 60);
        c[k] = (uint8_t)s.now[k];
    }
    sprite(0, c, x, y, z, pc(191, p), pc(31, p), 1, 97, 191, 31);
    if (++s.step == 61) {
        for (int k = 0; k < 4; k++) {
            s.from[k] = s.to[k];
            // The end just reached becomes the start, and the new target is 255 if that start is
            // 64 and 64 otherwise. Whatever colours the data begins with, each channel thus
            // settles into swinging between 64 and 255.
            s.to[k] = s.from[k] == 64 ? 255 : 64;
        }
        s.step = 0;
    }
}

void engc_part_draw_full_image(int32_t x, int32_t y, int32_t z, const uint8_t* colour, int32_t) {
    // The size is read from the texture and used for both the source and the drawn area, so the
    // image appears unscaled.
    const int32_t W = engc_part_tex_units_w(&engc_ui.tex[4]), H = engc_part_tex_units_h(&engc_ui.tex[4]);
    sprite(4, colour, x, y, z, W, H, 0, 0, (float)W, (float)H);
}
