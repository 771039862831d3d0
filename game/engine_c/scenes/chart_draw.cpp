// The chart screen: the zoom and scroll steps, the view bounds and clamp, the objects placed on the
// picture or on the screen, the backdrop, the minimap, the labels with their choices and marks.
// Single precision, one operation at a time; depths grow backwards.
#include <cstring>

#include "game/engine_b/engine_b.h"
#include "game/engine_c/engine_c.h"
#include "game/engine_c/p2_data.h"
#include "game/engine_c/parts/parts.h"
#include "game/engine_c/scenes/chart.h"
#include "game/engine_c/lerp.h"

namespace {

CChartState& S = cscene_chart;

const P2ChartLook& look() { return p2_data().chart.look; }
float scale() { return 100.0f - S.v.zoom; }
float half_w() { return (float)(S.d.page->width >> 1); }
float half_h() { return (float)(S.d.page->height >> 1); }
// A picture coordinate v at scale s around the picture's half size h.
float scaled(float h, float s, float v) { return h + (s * (v - h)) / 100.0f; }

void zoom_step() {
    if ((int8_t)S.v.zoom_total <= 0) return;
    S.v.zoom = (float)cscene_int_lerp(chart_trunc(S.v.zoom_from), chart_trunc(S.v.zoom_to), (int8_t)S.v.zoom_step,
                                      (int8_t)S.v.zoom_total);
    S.v.zoom_step++;
    if ((int8_t)S.v.zoom_total < (int8_t)S.v.zoom_step) S.v.zoom_step = S.v.zoom_total = 0;
}

void scroll_step() {
    if (S.v.scroll_total <= 0) return;
    S.v.view_x = cscene_float_lerp(S.v.scroll_from_x, S.v.scroll_to_x, S.v.scroll_step, S.v.scroll_total);
    S.v.view_y = cscene_float_lerp(S.v.scroll_from_y, S.v.scroll_to_y, S.v.scroll_step, S.v.scroll_total);
    S.v.scroll_step++;
    if (S.v.scroll_total < S.v.scroll_step) S.v.scroll_step = S.v.scroll_total = 0;
}

void clamp_view() {
    if (S.v.view_min_x > S.v.view_x) S.v.view_x = S.v.view_min_x;
    if (S.v.view_min_y > S.v.view_y) S.v.view_y = S.v.view_min_y;
    if (S.v.view_max_x_edge < S.v.view_x + 480.0f) S.v.view_x = S.v.view_max_x_edge - 480.0f;
    if (S.v.view_max_y_edge < S.v.view_y + 272.0f) S.v.view_y = S.v.view_max_y_edge - 272.0f;
}

void place(const CChartObject* o) {
    if (o->on_map != 1) {
        engc_part_object_move(o->part_id, (float)o->x, (float)o->y, (float)o->depth, 0);
        return;
    }
    const float s = scale(), cx = half_w(), cy = half_h();
    const float x = scaled(cx, s, (float)o->x) - S.v.view_x, y = scaled(cy, s, (float)o->y) - S.v.view_y;
    float w = ((float)o->width * s) / 100.0f, h = ((float)o->height * s) / 100.0f;
    if (o->mirror_x == 1) w = -w;
    if (o->mirror_y == 1) h = -h;
    engc_part_object_move(o->part_id, x, y, (float)o->depth, 0);
    engc_part_object_set_size(o->part_id, w, h, 0);
}

void draw_backdrop() {
    engc_part_sprite(&S.texture_a, look().panel_colour, true, 0, 0, 20000, 480, 272, 0.0f, 0.0f, 480.0f, 272.0f);
}

bool label_visible(const CChartLabel* l) {
    return cscene_chart_flags_allow(cscene_chart_label_flags(l), l->require, l->forbid);
}

// The marks sheet's rows: source x, y, w, h; the last row serves every other kind.
constexpr int32_t kMarks[4][4] = {{181, 0, 80, 64}, {85, 0, 95, 74}, {0, 0, 85, 64}, {0, 0, 85, 64}};

// The stored view's mark of a label's choice: beside its box, 4 units right of it (clear of its
// frame's line), at the label's height, so that it hides none of the label's word.
void draw_mark(const CChartLabel* l, int32_t choice, float right, float y, int32_t percent) {
    const CChartMenu* m = cscene_find_entry_by_key(S.d.page, l->menu);
    if (!m) return;
    int32_t a = 0, b = 0;
    cscene_chart_pair_flags(&a, &b);
    for (int32_t k = 0; k < cscene_chart_menu_count(m); k++) {
        const CChartMenuItem& item = m->items[k];
        if (item.flag != choice) continue;
        const int32_t kind = a != 1 && b == 1 ? item.mark_second : item.mark_first;
        const int32_t size = (percent * 24) / 64;
        const int32_t w = (size * kMarks[(uint32_t)kind < 3 ? kind : 3][2]) / 100;
        cscene_chart_mark_draw(kind, chart_trunc(right) + 4 + w / 2, chart_trunc(y), l->depth - 10, size,
                               look().mark_colour, 3);
        return;
    }
}

// The mini-map's frame, in screen units.
constexpr int32_t kMapX = 400, kMapY = 30, kMapW = 48, kMapH = 27;

// A piece of the mini-map, the part of it inside the frame (nothing when none is).
void map_piece(int32_t x, int32_t y, int32_t depth, int32_t w, int32_t h, const uint8_t* colour) {
    const int32_t x0 = x < kMapX ? kMapX : x, y0 = y < kMapY ? kMapY : y;
    const int32_t x1 = x + w > kMapX + kMapW ? kMapX + kMapW : x + w, y1 = y + h > kMapY + kMapH ? kMapY + kMapH : y + h;
    if (x1 > x0 && y1 > y0) engb_draw_scaled_sprite_b(x0, y0, depth, x1 - x0, y1 - y0, colour);
}

}  // namespace

void cscene_chart_pair_flags(int32_t* a, int32_t* b) {
    const P2ChartLook& d = look();
    const int32_t n = S.v.entry_arg;
    *a = *b = 0;
    if (!d.flag_pairs || n < 0 || n >= d.flag_pair_count) return;
    *a = cscene_test_flag(d.flag_pairs[n][0]);
    if (*a != 1) *b = cscene_test_flag(d.flag_pairs[n][1]);
}

void cscene_chart_update_shown(int32_t i, const CChartObject* o) {
    if (!o || i < 0 || i >= kChartMaxObjects) return;
    const bool visible = cscene_chart_flags_allow(cscene_chart_object_flags(o), o->require, o->forbid);
    const P2ChartData& d = p2_data().chart;
    if (S.d.object_shown[i] && !visible) {
        engc_part_object_set_params(o->part_id, d.hidden_params, 0);
        S.d.object_shown[i] = 0;
    } else if (!S.d.object_shown[i] && visible) {
        engc_part_object_set_params(o->part_id, d.shown_params, 0);
        S.d.object_shown[i] = 1;
    }
}

void cscene_screen_draw(int32_t from_script) {
    const CChartPage* p = S.d.page;
    if (!p) return;
    zoom_step();
    cscene_chart_bounds_update();
    scroll_step();
    clamp_view();
    for (int32_t i = 0; i < p->counts[kChartObjects]; i++) {
        const CChartObject* o = cscene_chart_object_at(p, i);
        if (!o) continue;
        if (from_script) cscene_chart_update_shown(i, o);
        place(o);
    }
    draw_backdrop();
    if (!from_script) cscene_chart_draw_minimap();
    cscene_chart_draw_labels();
    cscene_chart_draw_overlays(from_script);
}

// ---------------------------------------------------------------------------------------------
// Minimap and labels

void cscene_chart_draw_minimap() {
    const CChartPage* p = S.d.page;
    if (!p) return;
    const P2ChartLook& d = look();
    const float s = scale(), W = (float)p->width, H = (float)p->height, cx = half_w(), cy = half_h();
    float fw = 48000.0f / s;
    fw = (fw * 48.0f) / W;
    float fh = 27200.0f / s;
    fh = (fh * 27.0f) / H;
    const float vx = ((((S.v.view_x - cx) * 100.0f) / s) * 48.0f) / W;
    const float vy = ((((S.v.view_y - cy) * 100.0f) / s) * 27.0f) / H;
    // The view may reach past the page's edges by half a screen: the view rectangle and the
    // markers are cut to the frame, so that nothing of the mini-map stands outside it.
    // A list's panel stands over the mini-map: the map fades out over the first half of the
    // panel's fade in, is gone while it stands, and fades in over the second half of its fade out.
    const auto list = [](int32_t mode) { return mode == 2 || mode == 5; };
    const bool listed = S.v.major_step == 1 && list(S.v.minor_step);
    const bool unlisted = S.v.major_step == 1 && list(cscene_chart_panel_closed());
    const float share = listed     ? 1.0f - 2.0f * cscene_chart_panel_share()
                        : unlisted ? 2.0f * cscene_chart_panel_share() - 1.0f
                                   : 1.0f;
    if (share <= 0.0f) return;
    uint8_t frame_colour[4], view_colour[4], object_colour[4], label_colour[4];
    cscene_chart_colour_at(d.map_frame_colour, share, frame_colour);
    cscene_chart_colour_at(d.map_view_colour, share, view_colour);
    cscene_chart_colour_at(d.map_object_colour, share, object_colour);
    cscene_chart_colour_at(d.map_label_colour, share, label_colour);
    const ScaledTraceBox box("minimap_panel", kMapX, kMapY, kMapW, kMapH);
    engb_draw_scaled_sprite_b(kMapX, kMapY, 10050, kMapW, kMapH, frame_colour);
    map_piece(chart_trunc((vx + 400.0f) + 24.0f), chart_trunc((vy + 30.0f) + 13.0f), 10040, chart_trunc(fw),
              chart_trunc(fh), view_colour);
    const int32_t iw = p->width, ih = p->height;
    for (int32_t i = 0; i < p->counts[kChartObjects]; i++) {
        const CChartObject* o = cscene_chart_object_at(p, i);
        if (!o || !o->caption || S.d.object_shown[i] != 1) continue;
        const int32_t mx = iw ? (o->x * 48) / iw : 0, my = ih ? (o->y * 27) / ih : 0;
        map_piece(chart_trunc((float)mx + 400.0f), chart_trunc((float)my + 30.0f), 10049, 2, 4, object_colour);
    }
    for (int32_t j = 0; j < p->counts[kChartLabels]; j++) {
        const CChartLabel* l = cscene_chart_label_at(p, j);
        if (!l || !label_visible(l)) continue;
        const int32_t mx = iw ? (l->x * 48 - 1920) / iw : 0;
        const float my = (((float)l->y + (-0.5f * 24.0f)) * 27.0f) / H;
        map_piece(chart_trunc(400.0f + (float)mx), chart_trunc(30.0f + my), 10051, 2, 1, label_colour);
    }
}

void cscene_chart_draw_labels() {
    const CChartPage* p = S.d.page;
    if (!p) return;
    const P2ChartLook& d = look();
    const float s = scale(), cx = half_w(), cy = half_h();
    const float E = ((100.0f - S.v.zoom) * 24.0f) / 100.0f;
    const int32_t P = chart_trunc(100.0f - S.v.zoom);
    const int32_t raise = engc_part_font_px(0, 100, 0) - engc_part_font_px(0, (uint16_t)P, 0) + 2;
    for (int32_t j = 0; j < p->counts[kChartLabels]; j++) {
        char text[64] = {};
        const CChartLabel* l = cscene_chart_label_at(p, j);
        if (!l || !label_visible(l)) continue;
        float x = (float)l->x, y = (float)l->y;
        if (l->on_map) x = scaled(cx, s, x) - S.v.view_x, y = scaled(cy, s, y) - S.v.view_y;
        const int32_t c = S.v.view_mode == 1 ? cscene_chart_snapshot_choice(S.v.page_no, j) : S.v.label_choice[j];
        const int32_t top = chart_trunc(y - E / 2.0f);
        // An empty slot's box, or one a margin wider than its word each side, so that its frame
        // stands clear of the letters.
        const float bw = cscene_chart_label_box_width(j);
        const int32_t left = chart_trunc(x - 0.5f * bw), right = left + chart_trunc(bw);
        engc_part_sprite_draw8(l->style + 1, left, top, l->depth, chart_trunc(bw), chart_trunc(E), d.panel_colour, 3);
        if (c == 0) continue;
        engc_copy_text_by_id(c, text, sizeof text);
        // Centred by the advances the word is drawn with, and the units its letters are drawn right
        // of where they are laid taken back.
        const float tw = engc_part_text_width0_exact(text, (uint16_t)P);
        engc_part_text_draw_pct(chart_trunc(x - tw / 2.0f) - kEngcTextPlacementUnits,
                                chart_trunc((y - E / 2.0f) - (float)raise), l->depth - 1, text, 0, (uint16_t)P, 0);
        if (S.v.view_mode == 1) draw_mark(l, c, (float)right, y, P);
    }
}

void cscene_chart_mark_draw(int32_t kind, int32_t x, int32_t y, int32_t depth, int32_t size, const uint8_t* colour,
                            int32_t) {
    const uint32_t row = (uint32_t)kind < 3 ? (uint32_t)kind : 3;
    const int32_t* r = kMarks[row];
    if (row < 3) y += (size * 5) / 100;
    const int32_t w = (size * r[2]) / 100, h = (size * r[3]) / 100;
    engc_part_sprite(&S.texture_b, colour, true, x - w / 2, y - h / 2, depth, w, h, (float)r[0], (float)r[1],
                     (float)r[2], (float)r[3]);
}
