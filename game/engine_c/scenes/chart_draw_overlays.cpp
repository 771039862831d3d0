// What lies over the chart: the snapshot tint, the screen bars, the help line, button hints and
// cursor of the handler's current step, the ticker line of the view switch, and the ticker step.
#include <algorithm>
#include <cstring>

#include "game/engine_b/engine_b.h"
#include "game/engine_c/engine_c.h"
#include "game/engine_c/p2_data.h"
#include "game/engine_c/parts/parts.h"
#include "game/engine_c/scenes/chart.h"
#include "game/engine_c/scenes/key_row.h"

namespace {

CChartState& S = cscene_chart;

const P2ChartLook& look() { return p2_data().chart.look; }
const uint8_t* window_colour() { return p2_data().chart.window_colour; }

bool lit() { return S.v.major_step == 1; }
const uint8_t* key_colour() { return lit() ? window_colour() : kChartKeysUnlit; }

void hint(int32_t element, int32_t x, int32_t text_x, int32_t y, const char* text, const uint8_t* colour) {
    engc_part_draw_window(element, x, y, 10050, -1, colour, 4);
    engc_part_text_draw(text_x, 252, 10050, text, 0, -1, colour, 0);
}

// The three hints of the bottom line; the first fades with the hover. The zoom keys' words stand
// just after their discs, as a row of keys lays them, on the line of the title's disc (y 250).
// At a share of their alpha (a panel's mode fading them out).
void bottom_line(float share = 1.0f) {
    const P2ChartLook& d = look();
    uint8_t hover[4], keys[4];
    memcpy(hover, lit() ? S.d.highlight_colour : kChartKeysUnlit, 3);
    hover[3] = S.d.highlight_colour[3];
    cscene_chart_colour_at(hover, share, hover);
    hint(0, 295, 320, 250, d.hint_texts[0], hover);
    const SceneKey zoom[2] = {{{kKeyL, kKeyNone}, d.hint_texts[1]}, {{kKeyR, kKeyNone}, d.hint_texts[2]}};
    cscene_chart_colour_at(key_colour(), share, keys);
    cscene_key_row_draw(zoom, 2, 10, 250, 10050, keys);
}

const char* help_text(int32_t mode) {
    return mode == 0 ? look().free_cursor_heading : mode >= 1 && mode <= 5 ? look().help_lines[mode] : nullptr;
}

// The mode's help line; as a panel opens or closes, the line of the mode before fades out over the
// first half of its fade, and the mode's own fades in over the second.
void help_line(const char* text) {
    static constexpr uint8_t kWhite[4] = {255, 255, 255, 255};
    const bool panel = S.v.minor_step == 2 || S.v.minor_step == 3 || S.v.minor_step == 5;
    const char* was = S.v.major_step == 1 ? help_text(panel ? cscene_chart_panel_from() : cscene_chart_panel_closed())
                                          : nullptr;
    const float share = cscene_chart_panel_share();
    if (!was || !strcmp(was, text) || share >= 1.0f) {
        engc_part_text_draw_plain(10, -6, 10050, text, 0, -1);
        return;
    }
    uint8_t c[4];
    cscene_chart_colour_at(kWhite, share <= 0.5f ? 1.0f - 2.0f * share : 2.0f * share - 1.0f, c);
    if (c[3]) engc_part_text_draw_mode4(10, -6, 10050, share <= 0.5f ? was : text, 0, -1, 0, c);
}

const char* rating_text() {
    const uint8_t v = engc_system_record->snapshot_vars[2];
    const int k = v >= 100 ? 4 : v >= 96 ? 3 : v >= 86 ? 2 : v >= 1 ? 1 : 0;
    return look().rating_texts[k];
}

// While the cursor glides onto a label or an object it passes behind the page's labels (a unit
// behind the deepest shown), so that on its way it crosses no label's word; it stands in front of
// them.
int32_t gliding_depth(int32_t depth) {
    const CChartPage* p = S.d.page;
    if (S.v.glide_total <= 0 || S.v.major_step != 1 || !p) return depth;
    for (int32_t j = 0; j < p->counts[kChartLabels]; j++) {
        const CChartLabel* l = cscene_chart_label_at(p, j);
        if (l && cscene_chart_flags_allow(cscene_chart_label_flags(l), l->require, l->forbid) && l->depth + 1 > depth)
            depth = l->depth + 1;
    }
    return depth;
}

// The cursor at its point; in the free cursor (and as the chart fades in and out), on a label,
// beside the label's box, pointing at it, so that its word shows whole (the point, which the hit
// test reads, stays where it was moved).
void cursor(int32_t depth) {
    float x = S.v.cursor_x, y = S.v.cursor_y;
    if (S.v.major_step != 1 || S.v.minor_step == 0) {
        const int32_t hit = cscene_chart_hit_label(chart_trunc(x), chart_trunc(y));
        if (hit >= 0) cscene_chart_point_beside_label(hit, S.v.view_x, S.v.view_y, &x, &y);
    }
    engc_part_draw_ui_d(chart_trunc(x), chart_trunc(y), gliding_depth(depth), 100, window_colour(), 3);
}

void snapshot_heading() {
    if (S.v.view_mode != 1) return;
    int32_t a = 0, b = 0;
    cscene_chart_pair_flags(&a, &b);
    engc_part_text_draw_plain(10, 14, 10050, look().snapshot_headings[a == 1 ? 0 : b == 1 ? 1 : 2], 0, -1);
}

// The free cursor's hints beside its keys, at a share of their alpha.
void free_cursor_hints(float share) {
    const P2ChartLook& d = look();
    if (S.v.return_scene != 2) {
        const bool snapshot = S.v.view_mode == 1;
        const int32_t x = snapshot ? 328 : 340;
        // Minus and the view it switches to, its word just after its disc, at the size and on
        // the line of the bar's row of keys.
        const SceneKey view[1] = {{{kKeyMinus, kKeyNone}, d.switch_hints[snapshot ? 1 : 0]}};
        uint8_t c[4];
        cscene_chart_colour_at(key_colour(), share, c);
        cscene_key_row_draw(view, 1, x, 0, 10050, c, -1);
    }
    bottom_line(share);
}

// Back from a panel's mode its hints fade in over the second half of the panel's fade out.
void free_cursor() {
    help_line(look().free_cursor_heading);
    const bool back = S.v.major_step == 1 && cscene_chart_panel_closed() != 255;
    free_cursor_hints(back ? std::max(0.0f, 2.0f * cscene_chart_panel_share() - 1.0f) : 1.0f);
}

// While the chart fades in or out: the free cursor's screen, its keys unlit.
void fading() {
    snapshot_heading();
    free_cursor();
    cursor(10060);
}

// The label browse's hint of A, at a share of its alpha.
void label_hint(float share) {
    uint8_t c[4];
    cscene_chart_colour_at(window_colour(), share, c);
    hint(0, 295, 320, 250, look().hint_texts[0], c);
}

void interactive() {
    const P2ChartLook& d = look();
    snapshot_heading();
    switch (S.v.minor_step) {
    case 0: free_cursor(); break;
    case 1:
        help_line(d.help_lines[1]);
        // A takes the label to its choices only while the page has a flag of its range raised;
        // back from a panel its hint fades in over the second half of the panel's fade out.
        if (cscene_chart_label_take_ok()) {
            const float share = cscene_chart_panel_closed() != 255 ? 2.0f * cscene_chart_panel_share() - 1.0f : 1.0f;
            if (share > 0.0f) label_hint(share);
        }
        break;
    case 2:
    case 3:
    case 5:
        help_line(d.help_lines[S.v.minor_step]);
        // Opened from the free cursor or the label browse, their hints fade out over the first
        // half of the panel's fade in.
        if (cscene_chart_panel_share() < 0.5f) {
            const float share = 1.0f - 2.0f * cscene_chart_panel_share();
            if (cscene_chart_panel_from() == 0) free_cursor_hints(share);
            if (cscene_chart_panel_from() == 1 && cscene_chart_label_take_ok()) label_hint(share);
        }
        break;
    default: break;
    }
    cursor(10060);
}

void view_switch() {
    const P2ChartLook& d = look();
    const int32_t t = S.ticker;
    engc_part_text_draw_plain(490 - t, -6, 10050, d.free_cursor_heading, 0, 0);
    engc_part_text_draw_plain(680 - t, -6, 10050, rating_text(), 0, 0);
    engc_part_text_draw_plain(780 - t, -6, 10050, d.ticker_tail, 0, 0);
    bottom_line();
    cursor(10010);
}

}  // namespace

void cscene_chart_draw_overlays(int32_t from_script) {
    const P2ChartLook& d = look();
    if (S.v.view_mode == 1) {
        const uint8_t tint[4] = {200, 50, 0, 50};
        engb_draw_scaled_sprite_b(0, 0, 14970, 480, 272, tint);
    }
    if (!from_script) {
        engb_draw_scaled_sprite_b(0, 0, 10055, 480, 22, d.bar_colour);
        engb_draw_scaled_sprite_b(0, 250, 10055, 480, 22, d.bar_colour);
    }
    if (S.v.major_step == 1) interactive();
    // A script's draw over another scene shows no keys of the chart's own.
    if (!from_script && (S.v.major_step == 0 || S.v.major_step == 3)) fading();
    if (S.v.major_step == 2) view_switch();
    S.ticker = S.ticker + 1 >= 961 ? 0 : S.ticker + 1;
}
