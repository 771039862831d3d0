// The map renderer: the camera and zoom tweens, the map sprites under the camera, the tiled
// background, the overlay, the mini-map and the points' plates, frames and labels; and the map
// screen's windows: the list box, the menu line and the message window.
#include <cstring>

#include "game/app/texture_registry.h"
#include "game/program0/map_data.h"
#include "game/program0/p0_data.h"
#include "game/program0/program0.h"
#include "game/util/banks.h"
#include "game/util/scaled_draw.h"

namespace {

void use_image(RefHandle made) {
    gutil_handle_copy_assign(&mode_map_image, &made);
    handle_release(&made);
}

// One sprite of mode_map_image.
void quad(const int32_t* colours, int32_t x, int32_t y, int32_t z, int32_t w, int32_t h, int32_t l, int32_t t,
          int32_t r, int32_t b) {
    mode_sprite_draw(&mode_map_image, colours, x, y, z, w, h, l, t, r, b, 0, 0, 1);
}

void hide(int32_t i, int32_t sprite) {
    mode_sprite_set_params(sprite, p0_data().params_default, 0);
    mode_map_sprite_shown[i] = 0;
}

// The size a projected value of -1 is sent as: -1 tells the sprite calls to keep a value.
int32_t sent(int32_t v) { return v == -1 ? 0 : v; }

void place_sprites(const uint8_t* r, int32_t evaluate) {
    const int32_t z = mode_map_state.zoom, s = 100 - z;
    const P0Data& d = p0_data();
    for (int i = 0; i < map_count(r, kMapSprites); i++) {
        const MapSpriteView m = mode_map_sprite_record(r, i);
        if (m.sprite_id() == 302) continue;
        if (evaluate) {
            const bool holds = map_sprite_flags_hold(m);
            if (mode_map_sprite_shown[i] && !holds) {
                hide(i, m.sprite_id());
                continue;
            }
            if (!mode_map_sprite_shown[i] && holds) {
                mode_sprite_set_params(m.sprite_id(), d.params_full, 0);
                mode_map_sprite_shown[i] = 1;
            }
        }
        if (m.placement() == 1) {
            const int32_t x = mode_map_project_x(m.x(), s), y = mode_map_project_y(m.y(), s);
            const int32_t w = s * m.w() / 100, h = s * m.h() / 100;
            if (x > 480 || x + w < 0 || y > 272 || y + h < 0) {
                hide(i, m.sprite_id());
                continue;
            }
            mode_sprite_move(m.sprite_id(), sent(x), sent(y), m.z(), 0);
            mode_sprite_set_size(m.sprite_id(), sent(w), sent(h), 0);
        } else if (m.sprite_id() == 300) {
            mode_sprite_set_params(300, d.params_default, 0);
            mode_map_draw_tiles(m, 10, 10);
        }
    }
}

void draw_minimap(const uint8_t* r) {
    const MapState& m = mode_map_state;
    // A place's menu sets its list box over the mini-map's place; the general menu fades in over it.
    if (m.state == 1 && m.step == 2) return;
    const int32_t light = mode_map_free_light();
    if (light <= 0) return;
    const int32_t s = 100 - m.zoom;
    const int32_t mw = s ? 24000 / s : 0, mh = s ? 13600 / s : 0;
    const int32_t width = map_width(r), height = map_height(r);
    const int32_t vw = width ? mw * 64 / width : 0, vh = height ? mh * 44 / height : 0;
    const int32_t vx = width ? (m.camera_x * 64 + 15360) / width - vw / 2 : 0;
    const int32_t vy = height ? (m.camera_y * 44 + 5984) / height - vh / 2 : 0;
    const int32_t* full = p0_data().colour_minimap;
    const int32_t c[4] = {full[0], full[1], full[2], full[3] * light / 128};
    mode_draw_minimap_frame(394, kMapMiniMapY, 15020, 73, 50, c, 2);
    mode_draw_minimap_view(400 + vx, kMapMiniMapY + 2 + vy, 15029, vw, vh + 2, c, 2);
}

// The rectangle of point i's plate and frame, false when it is off screen or not shown.
struct Plate {
    int32_t x, y, w, h, sx, sy, text_w;
    char text[256];
};

// True when the bands the screen shows this frame leave less than a quarter of a plate that
// reaches under one (9 units: its 3-unit ring and twice as much of its ground, at the closest
// zoom): such a strip would read as a break in the band's frame line, so the plate is not drawn.
bool sliver_by_bands(int32_t evaluate, int32_t top, int32_t bottom) {
    const MapState& m = mode_map_state;
    if (evaluate) return false;   // the play screen's map shows no bands
    const int32_t ring_top = top - 3, ring_bottom = bottom + 3;
    int32_t from = ring_top, to = ring_bottom;
    if (const int32_t band = mode_map_top_band_height(m.state, m.step); band && from < band + kMapBandFrame)
        from = band + kMapBandFrame;
    if (mode_map_bottom_band_shown(m.state, m.step) && to > kMapBottomBandY - kMapBandFrame)
        to = kMapBottomBandY - kMapBandFrame;
    return (from != ring_top || to != ring_bottom) && to - from < 9;
}

// A label's size: its zoom's, but never below the screen's smallest words (its key rows' 90
// percent), which the far zooms' sizes (down to 60 percent) would leave unreadable.
constexpr int32_t kMapLabelMinPct = 90;
int32_t label_pct(int32_t z) {
    const int32_t t = mode_map_label_size(z);
    return t < kMapLabelMinPct ? kMapLabelMinPct : t;
}
// The height of a label's line at its size: a reference character's cell.
int32_t label_line(int32_t z) { return scr_char_cell_width(p0_data().reference_char, label_pct(z), 0); }

bool plate_of(const uint8_t* r, int32_t i, int32_t evaluate, Plate* out) {
    const MapPointView p = mode_map_point_record(r, i);
    if (!p.enabled() || !map_point_flags_hold(p)) return false;
    const int32_t z = mode_map_state.zoom, s = 100 - z, h = s * 40 / 100;
    int32_t sx, sy;
    mode_map_point_screen(p, &sx, &sy);
    out->sx = sx, out->sy = sy, out->h = h, out->y = sy - h / 2;
    out->text[0] = 0;
    if (sy - h / 2 > 272 || sy + h / 2 < 0) return false;
    if (sliver_by_bands(evaluate, out->y, out->y + h)) return false;
    if (const int32_t label = mode_map_state.label_text[i]) {
        scr_text_copy_by_id(label, out->text, sizeof out->text);
        // Measured at the size the label is drawn at; the plate stands centred on the point with
        // the same room on either side of the text, and at least a line and 2 units above and
        // below it high.
        const int32_t w = mode_text_width_percent(out->text, label_pct(z), 0), room = s * 28 / 100;
        out->text_w = w;
        out->x = sx - w / 2 - room;
        out->w = w + 2 * room;
        if (const int32_t line = label_line(z) + 4; out->h < line) out->h = line, out->y = sy - line / 2;
        return out->x - 3 <= 480 && out->x + out->w + 3 >= 0;
    }
    // A place not named yet is a marker: its plate a square as high as a label's, standing on the
    // place, in place of a label's width with nothing in it (which reads as a label gone missing).
    // Its pick box keeps the width of a plate without a label (mode_map_point_hit).
    const int32_t dw = h;
    if (sx - dw / 2 > 480 || sx + dw / 2 < 0) return false;
    out->x = sx - dw / 2, out->w = dw, out->text_w = 0;
    return true;
}

}  // namespace

int32_t mode_map_label_size(int32_t z) {
    if (z >= 48) {
        const int32_t k = z - 48;
        return 130 - z - (k == 0 || k == 2 || k == 6 || k == 8 || k == 16 ? 6 : 4);
    }
    return 130 - z - (z == 46 ? 10 : 8);
}

void mode_map_draw(int32_t evaluate) {
    const uint8_t* r = mode_map_current;
    if (!r) return;
    mode_map_step_camera();
    mode_map_step_zoom();
    MapState& m = mode_map_state;
    mode_map_drawn_zoom = m.zoom;
    place_sprites(r, evaluate);
    mode_map_draw_overlay();
    draw_minimap(r);
    Plate plate;
    mode_map_use_picture_b(1);
    for (int i = 0; i < map_count(r, kMapPoints); i++)
        if (plate_of(r, i, evaluate, &plate)) mode_map_draw_plate(plate.x, plate.y, 12000, plate.w, plate.h);
    mode_map_use_picture_a(1);
    const int32_t z = m.zoom;
    for (int i = 0; i < map_count(r, kMapPoints); i++) {
        if (!plate_of(r, i, evaluate, &plate)) continue;
        mode_map_draw_label_box(plate.x, plate.y, 12000, plate.w, plate.h);
        if (!m.label_text[i]) continue;
        // The line in the middle of its plate, across and down.
        const int32_t w = plate.text_w;
        mode_text_draw_percent(plate.sx - w / 2, plate.y + (plate.h - label_line(z)) / 2, 12010, plate.text, 0,
                               label_pct(z), 0);
    }
}

bool mode_map_plate_box(int32_t i, int32_t* x, int32_t* y, int32_t* w, int32_t* h) {
    Plate p;
    const uint8_t* r = mode_map_current;
    if (!r || i < 0 || i >= map_count(r, kMapPoints) || !plate_of(r, i, 0, &p)) return false;
    *x = p.x, *y = p.y, *w = p.w, *h = p.h;
    return true;
}

void mode_map_draw_tiles(MapSpriteView background, int32_t cols, int32_t rows) {
    const MapState& m = mode_map_state;
    const uint8_t* r = mode_map_current;
    const int32_t s = 100 - m.zoom;
    const int32_t x0 = -(s * m.camera_x / 100) - s * 480 / 100 - 8, y0 = -(s * m.camera_y / 100) - s * 272 / 100 - 8;
    const int32_t gw = s * map_width(r) / 100 + s * 480 / 100 + 480, gh = s * map_height(r) / 100 + s * 272 / 100 + 272;
    const int32_t tw = cols ? gw / cols : 0, th = rows ? gh / rows : 0;
    use_image(mode_sprite_get_image(background.sprite_id()));
    for (int32_t row = 0; row < rows; row++)
        for (int32_t col = 0; col < cols; col++) {
            const int32_t x = x0 + col * tw, y = y0 + row * th;
            if (x + tw < 0 || y + th < 0 || x > 480 || y > 272) continue;
            quad(p0_data().params_full, x, y, background.z(), tw, th, 0, 0, 64, 64);
        }
}

void mode_map_draw_overlay() {
    use_image(mode_sprite_get_image(352));
    int32_t colours[16];
    for (int32_t& c : colours) c = (int32_t)0xdddddd88u;
    quad(colours, 0, 0, 10005, 240, 272, 0, 0, 176, 199);
    quad(colours, 240, 0, 10005, 240, 272, 176, 0, 352, 199);
}

void mode_map_draw_plate(int32_t x, int32_t y, int32_t z, int32_t w, int32_t h) {
    quad(p0_data().params_full, x, y, z, w, h, 0, 0, 64, 64);
}

void mode_map_draw_label_box(int32_t x, int32_t y, int32_t z, int32_t w, int32_t h) {
    const int32_t* c = p0_data().params_full;
    quad(c, x - 3, y - 3, z, 3, 3, 29, 29, 32, 32);
    quad(c, x, y - 3, z, w, 3, 32, 29, 64, 32);
    quad(c, x + w, y - 3, z, 3, 3, 64, 29, 67, 32);
    quad(c, x - 3, y, z, 3, h, 29, 32, 32, 64);
    quad(c, x + w, y, z, 3, h, 64, 32, 67, 64);
    quad(c, x - 3, y + h, z, 3, 3, 29, 64, 32, 67);
    quad(c, x, y + h, z, w, 3, 32, 64, 64, 67);
    quad(c, x + w, y + h, z, 3, 3, 64, 64, 67, 67);
}

void mode_map_use_picture_a(int32_t k) { use_image(mode_ui_picture_a(k)); }
void mode_map_use_picture_b(int32_t k) { use_image(mode_ui_picture_b(k)); }

// ---------------------------------------------------------------------------------------------
// Windows.

void mode_map_page_hints(const char* const texts[2]) {
    const int32_t* c = mode_map_colours[2];
    const MapWordColour word = mode_map_word_colour(c);
    const ScaledTraceBox keys("map_keys", 10.0f, 247.0f, 220.0f, 24.0f);
    mode_draw_frame(6, 10, 247, 28000, -1, c);
    mode_text_draw(50, 252, 28000, texts[0], 0, -1, word.v, 0);
    mode_draw_frame(4, 140, 247, 28000, -1, c);
    mode_text_draw(180, 252, 28000, texts[1], 0, -1, word.v, 0);
}

void mode_map_draw_list(const uint32_t* values, int32_t count, int32_t cursor, int32_t row, bool pointer,
                        int32_t light) {
    if (count <= 0 || light <= 0) return;
    const P0Data& d = p0_data();
    const int32_t* full = d.colour_default;
    const int32_t lit[4] = {full[0], full[1], full[2], full[3] * light / 128};
    // The rows' letters in the neutral colour at the box's light (glyphs at half an alpha below full).
    const uint32_t word = 0x00808080u | (uint32_t)(light >= 128 ? 128 : light / 2) << 24;
    char text[256];
    int32_t maxw = 0;
    for (int32_t i = 0; i < count; i++) {
        text[0] = 0;   // an id the table lacks copies nothing
        scr_text_copy_by_id((int32_t)values[i], text, sizeof text);
        const int32_t w = mode_text_width(text, 0, 0);
        if (w > maxw) maxw = w;
    }
    const int32_t x = 414 - maxw, box_w = maxw + 36, box_h = count < 7 ? 20 * count + 36 : 156;
    // The list: a panel of rows, the pointer beside the row it marks.
    const ScaledTraceBox panel("map_list", (float)x, 29.0f, (float)box_w, (float)box_h);
    mode_draw_rect(0, x, 29, 15030, box_w, box_h, lit, 1);
    if (count >= 7) {
        mode_draw_atlas_icon_a(box_w / 2 + x, 37, 15040, 100, lit);
        mode_draw_atlas_icon_b(box_w / 2 + x, 176, 15040, 100, lit);
        mode_map_page_hints(d.map_list_hints);
    }
    const int32_t rows = count < 7 ? count : 6;
    for (int32_t k = 0; k < rows; k++) {
        int32_t i = k;
        if (count >= 7) {
            i = cursor - row + k;
            if (i < 0) i += count;
            i %= count;
        }
        text[0] = 0;
        scr_text_copy_by_id((int32_t)values[i], text, sizeof text);
        const ScaledTraceBox in_row("map_row", (float)(x + 18), (float)(43 + 20 * k), (float)maxw, 20.0f);
        mode_text_draw_font(x + 18, 43 + 20 * k, 15040, text, 0, 0, 0, &word, 0);
        if (pointer && k == row) mode_draw_line_pointer(x + 18, 43 + 20 * row, 15040, lit);
    }
}

void mode_map_draw_menu_line(const uint8_t* menu, int32_t entry) {
    if (!menu || entry < 0 || entry >= menu[1]) return;
    char text[64];
    mode_copy_inverted((const char*)menu + 4 + kMapMenuEntrySize * entry + 2, text, sizeof text);
    if (!text[0]) return;
    mode_draw_rect(1, 8, 202, 28000, 464, 32, p0_data().colour_window, 1);
    mode_text_draw_plain(16, 203, 28000, text, 0, 0);
}

void mode_map_show_message_list(const uint8_t* list) {
    if (!list || !mode_map_current) return;
    for (int i = 0; i < map_u16(list, 2); i++) {
        const uint16_t flag = map_u16(list, 4 + 4 * i);
        if (flag && app_test_flag(flag)) continue;
        if (const uint8_t* message = mode_map_find_message(mode_map_current, map_u16(list, 4 + 4 * i + 2)))
            mode_map_draw_message(message);
        return;
    }
}

void mode_map_draw_message(const uint8_t* message) {
    const int32_t lines = map_u16(message, 2);
    mode_draw_rect(0, 10, 132, 25200, 460, 20 * lines + 16, p0_data().colour_window, 1);
    if (mode_map_message_lines < lines) mode_map_message_lines++;
    const uint8_t* p = message + 4;
    for (int32_t line = 0; line < lines && line < mode_map_message_lines; line++) {
        char text[256];
        int n = 0;
        while (*p && n < 254) text[n++] = (char)~*p++;
        while (*p) p++;   // the rest of an over-long line is not shown
        p++;
        text[n] = text[n + 1] = 0;
        // From the window's top down, 10 units inside it, so that the letters stand as far from its
        // top as the last line's from its foot (laid from y 208 up, as for three lines, fewer lines
        // would stand below the window's foot).
        mode_text_draw_plain(14, 142 + 20 * line, 28000, text, 0, 0);
    }
}
