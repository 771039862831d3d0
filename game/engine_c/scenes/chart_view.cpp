// The chart view's geometry (page loads, bounds, clamps, the scroll, zoom and cursor glide) and the
// hit tests of labels and objects under a view point. Single precision, one operation at a time.
#include <cstring>

#include "game/engine_c/engine_c.h"
#include "game/engine_c/p2_data.h"
#include "game/engine_c/scenes/chart.h"

namespace {

// Zoom is a reduction in percent: the drawing scale used throughout is 100 - zoom, so a zoom of 30
// draws the picture at 70 percent.
CChartState& S = cscene_chart;

// The halves are whole pixels, so an odd width of 481 gives 240. Both helpers read the page
// without a check, so callers must know that one is loaded.
float half_w() { return (float)(S.d.page->width >> 1); }
float half_h() { return (float)(S.d.page->height >> 1); }

// A picture coordinate at scale s around the picture's half size h.
float scaled(float h, float s, float v) { return h + (s * (v - h)) / 100.0f; }

}  // namespace

// Lets the centre of the 480 by 272 screen travel exactly from one edge of the scaled picture to
// the other. For a width of 1000 at zoom 50, scaled_w is 500, the minimum is 10 and the far edge
// 990, so view_x runs from 10 to 510 and the screen centre from 250 to 750. Without a page the old
// limits stay.
void cscene_chart_bounds_update() {
    if (!S.d.page) return;
    const float w = (float)S.d.page->width, h = (float)S.d.page->height;
    S.v.scaled_w = (w * (100.0f - S.v.zoom)) / 100.0f;
    S.v.view_min_x = ((w - S.v.scaled_w) - 480.0f) / 2.0f;
    S.v.view_max_x_edge = ((w + S.v.scaled_w) + 480.0f) / 2.0f;
    S.v.scaled_h = (h * (100.0f - S.v.zoom)) / 100.0f;
    S.v.view_min_y = ((h - S.v.scaled_h) - 272.0f) / 2.0f;
    S.v.view_max_y_edge = ((h + S.v.scaled_h) + 272.0f) / 2.0f;
}

// The page number and selections change even when the page can't be found; the loaded page and its
// id change only after a successful lookup.
void cscene_chart_load_page(int32_t id) {
    S.v.page_no = (int16_t)id;
    S.v.label_sel = S.v.list_index = S.v.list_row = S.v.object_sel = 0;
    if (!S.d.data) return;
    const CChartPage* p = cscene_chart_find_page(id);
    if (!p) return;
    S.d.page_id_loaded = id;
    S.d.page = p;
    // Objects start as not shown, which also keeps cscene_chart_hit_object from finding them until
    // their entries are set.
    memset(S.d.object_shown, 0, sizeof S.d.object_shown);
    const int32_t* hidden = p2_data().chart.hidden_params;
    // Resets the 128 parts from 300 to 427 before the new page's objects are set up, so nothing of
    // the former page's parameters carries over.
    for (int32_t n = 0; n < 128; n++) engc_part_object_set_params(300 + n, hidden, 0);
    for (int32_t j = 0; j < p->counts[kChartObjects]; j++) {
        const CChartObject* o = cscene_chart_object_at(p, j);
        // Loaded and set up, so that the object is drawn once the handler shows it (a picture
        // only loaded is never drawn).
        engc_part_object_load_image(engc_part_object_index(o->part_id), o->image, 1, false);
        engc_part_object_move(o->part_id, (float)o->x, (float)o->y, (float)o->depth, 0);
        engc_part_object_set_size(o->part_id, (float)o->width, (float)o->height, 0);
        engc_part_object_set_follow(o->part_id, 0);
    }
    // Must follow the change of page and precede the clamps below, which read the limits computed
    // here.
    cscene_chart_bounds_update();
    S.v.cursor_x = 240.0f;
    S.v.cursor_y = 136.0f;
    // The view keeps its former position and is only pulled inside the new limits. The allowed
    // range is as wide as the scaled picture, so the lower and upper clamps can't conflict.
    if (S.v.view_x < S.v.view_min_x) S.v.view_x = S.v.view_min_x;
    if (S.v.view_y < S.v.view_min_y) S.v.view_y = S.v.view_min_y;
    if (S.v.view_max_x_edge < S.v.view_x + 480.0f) S.v.view_x = S.v.view_max_x_edge - 480.0f;
    if (S.v.view_max_y_edge < S.v.view_y + 272.0f) S.v.view_y = S.v.view_max_y_edge - 272.0f;
}

namespace {

// The far edge is where the screen's far side may reach, so the span comes off before comparing:
// with limits 10 and 990 and a span of 480, 600 becomes 510 and 0 becomes 10.
int32_t clamp_view(int32_t v, float lo, float edge, float span) {
    if ((float)v < lo) return chart_trunc(lo);
    const float hi = edge - span;
    if (!((float)v > hi)) return v;   // inside, or unordered
    return chart_trunc(hi);
}

}  // namespace

// Uses the stored limits, so a new zoom counts only once cscene_chart_bounds_update has run.
int32_t cscene_chart_clamp_view_x(int32_t x) { return clamp_view(x, S.v.view_min_x, S.v.view_max_x_edge, 480.0f); }
int32_t cscene_chart_clamp_view_y(int32_t y) { return clamp_view(y, S.v.view_min_y, S.v.view_max_y_edge, 272.0f); }

// With fewer than one frame the view jumps and any running scroll is cancelled. Otherwise only the
// start, target and frame count are recorded, and the view doesn't move here. The target isn't
// clamped.
int32_t cscene_chart_scroll_to(int32_t x, int32_t y, int32_t frames) {
    if (frames < 1) {
        S.v.view_x = (float)x, S.v.view_y = (float)y;
        S.v.scroll_step = S.v.scroll_total = 0;
        return 0;
    }
    S.v.scroll_from_x = S.v.view_x, S.v.scroll_from_y = S.v.view_y;
    S.v.scroll_to_x = (float)x, S.v.scroll_to_y = (float)y;
    S.v.scroll_step = 0;
    S.v.scroll_total = (int16_t)frames;
    return frames;
}

// Follows the same scheme as cscene_chart_scroll_to, with separate counters, so cursor and view
// can move independently.
int32_t cscene_chart_glide_to(int32_t x, int32_t y, int32_t frames) {
    if (frames < 1) {
        S.v.cursor_x = (float)x, S.v.cursor_y = (float)y;
        S.v.glide_step = S.v.glide_total = 0;
        return 0;
    }
    S.v.glide_from_x = S.v.cursor_x, S.v.glide_from_y = S.v.cursor_y;
    S.v.glide_to_x = (float)x, S.v.glide_to_y = (float)y;
    S.v.glide_step = 0;
    S.v.glide_total = (int16_t)frames;
    return frames;
}

int32_t cscene_chart_scroll_to_point(int32_t x, int32_t y, int32_t frames) {
    if (!S.d.page) return cscene_chart_scroll_to(x, y, frames);
    // During a zoom the final scale is used, so that the target is right when the zoom ends. At a
    // width of 1000 and z of 50, x = 800 becomes 500 + 50 * 300 / 100 = 650.
    const float z = (int8_t)S.v.zoom_total > 0 ? S.v.zoom_to : S.v.zoom;
    const float wh = half_w(), hh = half_h();
    const int32_t tx = chart_trunc(wh + ((100.0f - z) * ((float)x - wh)) / 100.0f);
    const int32_t ty = chart_trunc(hh + ((100.0f - z) * ((float)y - hh)) / 100.0f);
    return cscene_chart_scroll_to(tx, ty, frames);
}

int32_t cscene_chart_zoom_to(int32_t z, int32_t frames) {
    // Keeps the scale between 99 and 40 percent. The stored limits aren't refreshed here.
    if (z < 1) z = 1;
    if (z > 60) z = 60;
    if (frames < 1) {
        S.v.zoom = (float)z;
        S.v.zoom_step = S.v.zoom_total = 0;
        return 0;
    }
    S.v.zoom_from = S.v.zoom;
    S.v.zoom_to = (float)z;
    S.v.zoom_step = 0;
    S.v.zoom_total = (uint8_t)frames;
    return frames;
}

// Leaves the view where it is; the start, target and step fields keep their values.
void cscene_chart_stop_scroll() { S.v.scroll_total = 0; }
void cscene_chart_stop_glide() { S.v.glide_total = 0; }

// ---------------------------------------------------------------------------------------------
// Hit tests

static void label_size(int32_t i, float* w, float* h) {
    const float s = 100.0f - S.v.zoom;
    // View mode 1 takes the choice from the snapshot for this page, other modes from the live
    // choices. Zero means nothing is chosen, and a fixed box is used: at zoom 30 it is 56 by 16.8.
    const int32_t ch = S.v.view_mode == 1 ? cscene_chart_snapshot_choice(S.v.page_no, i) : S.v.label_choice[i];
    if (ch) {
        char text[128] = {};
        engc_copy_text_by_id(ch, text, sizeof text);
        // The scale doubles as the font size, so a chosen label's box follows the zoom through the
        // measured text.
        const uint16_t size = (uint16_t)chart_trunc(s);
        *w = (float)engc_part_text_width_raw(text, size, 0, 0);
        *h = (float)engc_part_font_px(0, size, 0);
    } else {
        *w = (s * 80.0f) / 100.0f;
        *h = (s * 24.0f) / 100.0f;
    }
}

float cscene_chart_label_box_width(int32_t i) {
    // Only a chosen label gets the margin, scaled with the zoom and added on both sides.
    const bool chosen = (S.v.view_mode == 1 ? cscene_chart_snapshot_choice(S.v.page_no, i) : S.v.label_choice[i]) != 0;
    float w = 0, h = 0;
    label_size(i, &w, &h);
    return chosen ? w + (2.0f * (100.0f - S.v.zoom) * kChartLabelMargin) / 100.0f : w;
}

// The view position is passed in, so a caller can ask about a view other than the current one. A
// page must be loaded and i must be a valid label index.
void cscene_chart_point_beside_label(int32_t i, float view_x, float view_y, float* x, float* y) {
    const CChartLabel* l = cscene_chart_label_at(S.d.page, i);
    float cx = (float)l->x, cy = (float)l->y;
    // Labels on the map move with scroll and zoom; the others already hold screen coordinates.
    if (l->on_map) {
        const float s = 100.0f - S.v.zoom;
        cx = scaled(half_w(), s, cx) - view_x, cy = scaled(half_h(), s, cy) - view_y;
    }
    *x = cx - (float)chart_trunc(cscene_chart_label_box_width(i) / 2.0f) - kChartFrameLine - kChartPointerGap;
    *y = cy + kChartCursorLift;
}

// Returns the first match in list order, so the lower index wins where boxes overlap, or -1 for
// none.
int32_t cscene_chart_hit_label(int32_t x, int32_t y) {
    const CChartPage* p = S.d.page;
    if (!p) return -1;
    const float s = 100.0f - S.v.zoom, wh = half_w(), hh = half_h(), px = (float)x, py = (float)y;
    for (int32_t i = 0; i < p->counts[kChartLabels]; i++) {
        const CChartLabel* l = cscene_chart_label_at(p, i);
        if (!cscene_chart_flags_allow(cscene_chart_label_flags(l), l->require, l->forbid)) continue;
        float cx = (float)l->x, cy = (float)l->y;
        if (l->on_map) cx = scaled(wh, s, cx) - S.v.view_x, cy = scaled(hh, s, cy) - S.v.view_y;
        float w, h;
        label_size(i, &w, &h);
        // The label's position is its centre, and the box grows by 5 pixels on each side with the
        // edges excluded. A width of 56 centred at 100 accepts x from 68 to 132.
        if (px > cx + (w * -0.5f) - 5.0f && (cx + w * 0.5f) + 5.0f > px && py > cy + (h * -0.5f) - 5.0f &&
            (cy + h * 0.5f) + 5.0f > py)
            return i;
    }
    return -1;
}

int32_t cscene_chart_hit_object(int32_t x, int32_t y) {
    const CChartPage* p = S.d.page;
    if (!p) return -1;
    const float s = 100.0f - S.v.zoom, px = (float)x, py = (float)y;
    for (int32_t i = 0; i < p->counts[kChartObjects]; i++) {
        const CChartObject* o = cscene_chart_object_at(p, i);
        // The shown flags are indexed by the object's place in the page list, not by its part id.
        if (!o->caption || !S.d.object_shown[i]) continue;
        float left = (float)o->x, top = (float)o->y, w = (float)o->width, h = (float)o->height;
        // Objects are placed by their top left corner, and both corner and size scale. With a page
        // width of 1000, zoom 50 and view_x 400, an object at 800 with width 100 has its left at
        // 250 and is 50 wide.
        if (o->on_map == 1) {
            left = scaled(half_w(), s, left) - S.v.view_x;
            top = scaled(half_h(), s, top) - S.v.view_y;
            w = (w * s) / 100.0f;
            h = (h * s) / 100.0f;
        }
        if (px > left && left + w > px && py > top && top + h > py) return i;
    }
    return -1;
}
