// The chart scene's per-frame handler: the frame's lists of visible labels and selectable objects,
// the objects shown and hidden by their flags, the cursor glide, the title, the step machine (enter,
// interactive, view switch, leave) and, inside the interactive step, the free cursor, the label and
// object browse, the choice lists, the general list and the timed wait.
#include <algorithm>
#include <cstring>

#include "game/engine_c/engine_c.h"
#include "game/engine_c/p2_data.h"
#include "game/engine_c/parts/parts.h"
#include "game/engine_c/scenes/chart.h"
#include "game/engine_c/scenes/key_row.h"
#include "game/engine_c/lerp.h"
#include "game/pad/gutil_pad.h"
#include "game/util/sound_table.h"

namespace {

CChartState& S = cscene_chart;
bool g_leaving_held = false;   // see leaving_held()
// The interactive mode the last frame ran (255: none) and the frames it has run, for its panel's
// fade in.
uint8_t g_panel_mode = 255, g_panel_from = 255, g_closed_from = 255;
int32_t g_panel_frames = kChartPanelFrames;
// The top bar's key row as last drawn, and the one a panel's mode took over from: that fades out
// before the panel's own row fades in.
struct KeyRowDrawn {
    SceneKey keys[8];
    int32_t n = 0, x = 0;
    uint8_t colour[4] = {};
    bool hints = false;   // with the label browse's stepping hints
};
KeyRowDrawn g_row_now, g_row_before;
bool g_row_drawn = false;   // this frame drew the row
bool panel_mode(uint8_t minor) { return minor == 2 || minor == 3 || minor == 5; }
// The panels a frame drew (the choice list with its item line, an object's caption): one that its
// mode no longer draws fades out over kChartPanelFrames, as it faded in.
struct PanelDrawn {
    bool list = false;
    int32_t flags[256] = {};
    int32_t count = 0, index = 0, row = 0;
    const CChartMenu* menu = nullptr;
    int32_t item = 0;
    const CChartCaption* caption = nullptr;
    int8_t reveal = 0;
    bool drawn() const { return list || caption; }
};
PanelDrawn g_panel_now, g_panel_last, g_closing;
int32_t g_close_frames = 0;
float g_share_forced = -1.0f;   // the closing panel's share while it draws

void play(int32_t n) {
    const int32_t g = gutil_snd_active_group();
    switch (n) {
    case 1: gutil_se_play_01(g); break;
    case 4: gutil_se_play_04(g); break;
    case 5: gutil_se_play_05(g); break;
    case 10: gutil_se_play_10(g); break;
    case 30: gutil_se_play_30(g); break;
    default: break;
    }
}

const CChartOps kDefaultOps = {
    cscene_screen_draw, cscene_chart_list_draw, cscene_chart_menu_item_draw, cscene_chart_caption_draw,
    engc_part_draw_window, engc_part_text_draw, play,
};
const CChartOps* g_ops = &kDefaultOps;

// The frame's lists (rebuilt every frame).
struct Frame {
    int32_t labels[kChartMaxLabels];
    int32_t label_count;
    int32_t objects[kChartMaxObjects];
    int32_t object_count;
} F;

const P2ChartData& data() { return p2_data().chart; }
const CChartPage* page() { return S.d.page; }
float half_w() { return (float)(page()->width >> 1); }
float half_h() { return (float)(page()->height >> 1); }
float scale() { return 100.0f - S.v.zoom; }

void set_major(uint8_t m) {
    S.v.major_step = m;
    S.v.minor_step = S.v.list_delay = S.v.spare_step = 0;
    g_leaving_held = false;
}
void clear_steps() {
    S.v.major_step = S.v.minor_step = S.v.list_delay = S.v.spare_step = 0;
    g_leaving_held = false;
}

int32_t stick_step(int32_t v) {
    if (v >= -25 && v <= 25) return 0;
    return v >= 26 ? (v - 25) / 20 : (v + 25) / 20;
}

// The row of the keys a mode takes that its hints and its title do not name, in the top bar: the
// cursor's arrows, Plus on to the next browse mode, the keys of a list or of the object browse.
enum ChartKeyWord { kWordMove, kWordLabels, kWordObjects, kWordList, kWordCursor, kWordChoose, kWordTake, kWordOk };
// The label browse's stepping keys, their words just after their discs, as a row of keys lays
// them, on the title's line (its disc at y 250).
void draw_step_hints(const uint8_t* c) {
    const SceneKey step[2] = {{{kKeyL, kKeyNone}, data().hint_text_1}, {{kKeyR, kKeyNone}, data().hint_text_2}};
    int32_t x = 10;
    for (const SceneKey& k : step) {
        const SceneKeyIcon i = cscene_key_icon(k.styles[0], -1);
        g_ops->window_draw(k.styles[0], x, 250 - i.lift, 4800, i.step, c, 4);
        g_ops->text_draw(x + i.width + 4, 252, 4800, k.text, 0, -1, c, 0);
        x += cscene_key_row_width(&k, 1) + 12;
    }
}
void draw_keys(const SceneKey* keys, int32_t n, const uint8_t* colour = nullptr) {
    constexpr int32_t kStep = -1;   // the size of the bottom line's keys
    // In the free cursor (and its fades) the view switch's hint stands at the right of the bar.
    const int32_t right = (S.v.major_step != 1 || S.v.minor_step == 0) && S.v.return_scene != 2 ? 330 : 470;
    const uint8_t* c = colour ? colour : data().window_colour;
    KeyRowDrawn& r = g_row_now;
    r.n = std::min<int32_t>(n, 8);
    std::copy(keys, keys + r.n, r.keys);
    r.x = right - cscene_key_row_width(keys, n, kStep);
    memcpy(r.colour, c, 4);
    r.hints = false;
    g_row_drawn = true;
    // The row a panel's mode took over from (or a panel's mode left) fades out over the first half
    // of the panel's fade in (or out), and the new row fades in over the second, in its place.
    const float share = cscene_chart_panel_share();
    if (share < 1.0f && g_row_before.n > 0) {
        uint8_t faded[4];
        if (share <= 0.5f) {
            cscene_chart_colour_at(g_row_before.colour, 1.0f - 2.0f * share, faded);
            cscene_key_row_draw(g_row_before.keys, g_row_before.n, g_row_before.x, 0, 10050, faded, kStep);
            if (g_row_before.hints) draw_step_hints(faded);
        } else {
            cscene_chart_colour_at(c, 2.0f * share - 1.0f, faded);
            cscene_key_row_draw(r.keys, r.n, r.x, 0, 10050, faded, kStep);
        }
        return;
    }
    cscene_key_row_draw(r.keys, r.n, r.x, 0, 10050, c, kStep);
}
// The share of the new row while the rows swap (1 when they do not).
float row_swap_in() {
    const float share = cscene_chart_panel_share();
    return share < 1.0f && g_row_before.n > 0 ? std::max(0.0f, 2.0f * share - 1.0f) : 1.0f;
}
const char* word(ChartKeyWord w) { return data().key_texts[w]; }

// A panel's mode left on this frame draws its panel no more at full: it fades out from the last.
bool panel_left() { return S.v.major_step != 1 || S.v.minor_step != g_panel_mode; }
void draw_list(const int32_t* flags, int32_t count, int32_t index, int32_t row) {
    if (panel_left()) return;
    PanelDrawn& p = g_panel_now;
    p.list = true;
    p.count = std::clamp<int32_t>(count, 0, 256);
    std::copy(flags, flags + p.count, p.flags);
    p.index = index, p.row = row;
    g_ops->list_draw(flags, count, index, row);
}
void draw_item(const CChartMenu* menu, int32_t item) {
    if (panel_left()) return;
    g_panel_now.menu = menu, g_panel_now.item = item;
    g_ops->menu_item_draw(menu, item);
}
void draw_caption(const CChartCaption* caption) {
    if (panel_left()) return;
    g_panel_now.caption = caption;
    g_ops->caption_draw(caption);
    g_panel_now.reveal = S.d.reveal_count;
}
// The arrows that leave a browse mode, or move the free cursor, and the two sticks, which move
// it too: the word after the sticks.
SceneKey arrows_up_down() { return {{kKeyUp, kKeyDown}, nullptr}; }
SceneKey arrows_left_right() { return {{kKeyLeft, kKeyRight}, nullptr}; }
SceneKey sticks(ChartKeyWord w) { return {{kKeyLS, kKeyRS}, word(w)}; }

// ---------------------------------------------------------------------------------------------
// Focusing

void scroll_on(float sx, float sy) {
    cscene_chart_scroll_to(cscene_chart_clamp_view_x(chart_trunc(sx - 240.0f)),
                           cscene_chart_clamp_view_y(chart_trunc(sy - 136.0f)), 20);
}

// The view on the label, the cursor beside its box, pointing at it, so that its word shows whole.
void focus_label(int32_t index) {
    const CChartLabel* l = cscene_chart_label_at(page(), index);
    const float x = (float)l->x, y = (float)l->y, s = scale();
    float px = 0, py = 0;
    if (l->on_map) {
        const float wh = half_w(), hh = half_h();
        scroll_on(wh + ((x - wh) * s) / 100.0f, hh + ((y - hh) * s) / 100.0f);
        cscene_chart_point_beside_label(index, S.v.scroll_to_x, S.v.scroll_to_y, &px, &py);
    } else {
        cscene_chart_point_beside_label(index, 0, 0, &px, &py);
    }
    cscene_chart_glide_to(chart_trunc(px), chart_trunc(py), 20);
}

void focus_object(const CChartObject* o) {
    const float wh = half_w(), hh = half_h(), s = scale(), x = (float)o->x, y = (float)o->y;
    scroll_on(wh + (((x - wh) + (float)(o->width / 2)) * s) / 100.0f,
              hh + (((y - hh) + (float)((o->height * 3) / 4)) * s) / 100.0f);
    const float gx = wh + (((x - wh) + (float)data().hotspot_x) * s) / 100.0f - S.v.scroll_to_x;
    const float gy = hh + (((y - hh) + (float)data().hotspot_y) * s) / 100.0f - S.v.scroll_to_y;
    cscene_chart_glide_to(chart_trunc(gx), chart_trunc(gy), 20);
}

// The browse modes' focus: on the map the view and the cursor, otherwise the cursor by the hot spot.
void browse_focus_object(const CChartObject* o) {
    if (o->on_map) {
        focus_object(o);
        return;
    }
    const float s = scale();
    cscene_chart_glide_to(chart_trunc((float)o->x + ((float)data().hotspot_x * s) / 100.0f),
                          chart_trunc((float)o->y + ((float)data().hotspot_y * s) / 100.0f), 20);
}

const CChartObject* listed_object(int32_t p) { return cscene_chart_object_at(page(), F.objects[p]); }

// ---------------------------------------------------------------------------------------------
// Free cursor

// The cursor's arrow is the last 10 x 6 units up-left of its point: its point is held where the
// arrow stays whole, below the top bar (and its row of keys, 22 high), above the bottom bar (from
// 250) and clear of the mini-map (400..448 x 30..57); a push past an edge scrolls the view.
void edge_push(float from_x) {
    constexpr float kTop = 22.0f + 6.0f, kBottom = 250.0f, kMapLeft = 400.0f, kMapRight = 448.0f + 10.0f,
                    kMapBottom = 57.0f + 6.0f;
    if (S.v.cursor_x < 16.0f) S.v.view_x -= 16.0f - S.v.cursor_x, S.v.cursor_x = 16.0f;
    if (S.v.cursor_y < kTop) S.v.view_y -= kTop - S.v.cursor_y, S.v.cursor_y = kTop;
    if (S.v.cursor_x > 464.0f) S.v.view_x += S.v.cursor_x - 464.0f, S.v.cursor_x = 464.0f;
    if (S.v.cursor_y > kBottom) S.v.view_y += S.v.cursor_y - kBottom, S.v.cursor_y = kBottom;
    if (S.v.cursor_x > kMapLeft && S.v.cursor_x < kMapRight && S.v.cursor_y < kMapBottom) {
        if (from_x <= kMapLeft)
            S.v.view_x += S.v.cursor_x - kMapLeft, S.v.cursor_x = kMapLeft;
        else if (from_x >= kMapRight)
            S.v.view_x -= kMapRight - S.v.cursor_x, S.v.cursor_x = kMapRight;
        else
            S.v.view_y -= kMapBottom - S.v.cursor_y, S.v.cursor_y = kMapBottom;
    }
    if (S.v.view_x < S.v.view_min_x) S.v.view_x = S.v.view_min_x;
    if (S.v.view_y < S.v.view_min_y) S.v.view_y = S.v.view_min_y;
    if (S.v.view_max_x_edge < S.v.view_x + 480.0f) S.v.view_x = S.v.view_max_x_edge - 480.0f;
    if (S.v.view_max_y_edge < S.v.view_y + 272.0f) S.v.view_y = S.v.view_max_y_edge - 272.0f;
}

// Keeps the picture point under the view centre there across a zoom change.
void recentre(float z0, float z1) {
    const float wh = half_w(), hh = half_h();
    float cx = S.v.view_x + 240.0f, cy = S.v.view_y + 136.0f;
    cx -= wh, cy -= hh;
    cx = (cx * 100.0f) / (100.0f - z0), cy = (cy * 100.0f) / (100.0f - z0);
    cx = (cx * (100.0f - z1)) / 100.0f, cy = (cy * (100.0f - z1)) / 100.0f;
    cx += wh, cy += hh;
    S.v.view_x = cx - 240.0f, S.v.view_y = cy - 136.0f;
}

void zoom_by(float d) {
    const float old = S.v.zoom;
    S.v.zoom += d;
    if (S.v.zoom < 1.0f) S.v.zoom = 1.0f;
    if (S.v.zoom > 60.0f) S.v.zoom = 60.0f;
    if (S.v.zoom != old) recentre(old, S.v.zoom);
}

int32_t find(const int32_t* list, int32_t n, int32_t v) {
    for (int32_t p = 0; p < n; p++)
        if (list[p] == v) return p;
    return -1;
}

// The arrow or stick that ended a browse mode, still held: it does not go on to move the cursor
// off the item the browse left it beside.
bool leaving_held() {
    if (!g_leaving_held) return false;
    g_leaving_held = gutil_pad_button_state(12) || gutil_pad_button_state(13) || gutil_pad_button_state(14) ||
                     gutil_pad_button_state(15) || cscene_chart_stick_step_x() || cscene_chart_stick_step_y() ||
                     cscene_chart_stick1_step_x() || cscene_chart_stick1_step_y();
    return g_leaving_held;
}

void free_cursor_keys(const uint8_t* colour) {
    const SceneKey keys[4] = {arrows_up_down(), arrows_left_right(), sticks(kWordMove),
                              {{kKeyPlus, kKeyNone}, word(F.label_count > 0    ? kWordLabels
                                                          : F.object_count > 0 ? kWordObjects
                                                                               : kWordList)}};
    draw_keys(keys, 4, colour);
}

void mode_free_cursor() {
    if (gutil_pad_pressed(4) && S.v.exit_variant == 1) {
        g_ops->sound(1);
        set_major(3);
        return;
    }
    if (gutil_pad_pressed(17) && S.v.exit_variant == 0) {
        g_ops->sound(4);
        set_major(3);
        return;
    }
    if (gutil_pad_pressed(11) && !S.v.mode_lock) {
        S.v.view_mode = S.v.view_mode == 1 ? 0 : 1;
        return;
    }
    const float from_x = S.v.cursor_x;
    if (!leaving_held()) {
        S.v.cursor_x -= (float)(5 * gutil_pad_held_own(15, 0));
        S.v.cursor_x += (float)(5 * gutil_pad_held_own(13, 0));
        S.v.cursor_y -= (float)(5 * gutil_pad_held_own(12, 0));
        S.v.cursor_y += (float)(5 * gutil_pad_held_own(14, 0));
        S.v.cursor_x += (float)cscene_chart_stick_step_x();
        S.v.cursor_y += (float)cscene_chart_stick_step_y();
        S.v.cursor_x += (float)cscene_chart_stick1_step_x();
        S.v.cursor_y += (float)cscene_chart_stick1_step_y();
    }
    edge_push(from_x);

    const int32_t cx = chart_trunc(S.v.cursor_x), cy = chart_trunc(S.v.cursor_y);
    int32_t hit = cscene_chart_hit_label(cx, cy);
    if (hit >= 0) {
        const int32_t p = gutil_pad_pressed(16) ? find(F.labels, F.label_count, hit) : -1;
        if (p >= 0) {
            S.v.label_sel = (int16_t)p;
            S.v.minor_step = 2;
            S.v.list_index = S.v.list_row = 0;
            // From where it was drawn, beside the label.
            cscene_chart_point_beside_label(hit, S.v.view_x, S.v.view_y, &S.v.cursor_x, &S.v.cursor_y);
            focus_label(F.labels[p]);
            g_ops->sound(1);
        }
    } else {
        hit = cscene_chart_hit_object(cx, cy);
        const int32_t p = hit >= 0 && gutil_pad_pressed(16) ? find(F.objects, F.object_count, hit) : -1;
        if (p >= 0) {
            S.v.object_sel = (int16_t)p;
            S.v.minor_step = 3;
            S.d.reveal_count = 0;
            if (listed_object(p)->on_map) focus_object(listed_object(p));
            g_ops->sound(1);
        }
    }

    if (gutil_pad_pressed(7)) {
        if (F.label_count > 0) {
            if (S.v.label_sel >= F.label_count) S.v.label_sel = 0;
            S.v.minor_step = 1;
            focus_label(F.labels[S.v.label_sel]);
        } else if (F.object_count > 0) {
            if (S.v.object_sel >= F.object_count) S.v.object_sel = 0;
            S.v.minor_step = 3;
            S.d.reveal_count = 0;
            const CChartObject* o = listed_object(S.v.object_sel);
            if (o->on_map) {
                focus_object(o);
            } else {
                const float s = scale();
                cscene_chart_glide_to(chart_trunc((float)o->x + ((float)(o->width / 2) * s) / 100.0f),
                                      chart_trunc((float)o->y + ((float)data().hotspot_y * s) / 100.0f), 20);
            }
        } else {
            S.v.minor_step = 5;
            S.d.reveal_count = 0;
        }
        g_ops->sound(30);
    } else if (gutil_pad_held(2, 0)) {
        zoom_by(1.0f);
    } else if (gutil_pad_held(3, 0)) {
        zoom_by(-1.0f);
    }

    if (S.v.minor_step == 0) free_cursor_keys(data().window_colour);

    int32_t a = S.d.highlight_colour[3] + (hit >= 0 ? 16 : 0) - 8;
    a = a < 0 ? 0 : a > 255 ? 255 : a;
    // Into a panel's mode the hover's hint keeps its alpha, to fade out with the other hints.
    S.d.highlight_colour[3] = S.v.minor_step == 0 || panel_mode(S.v.minor_step) ? (uint8_t)a : 0;
}

// ---------------------------------------------------------------------------------------------
// Browse modes

// Any movement ends browsing: the running scroll and glide stop where they are.
bool browse_left() {
    if (cscene_chart_stick_step_x() || cscene_chart_stick_step_y() || cscene_chart_stick1_step_x() ||
        cscene_chart_stick1_step_y() || gutil_pad_pressed(12) || gutil_pad_pressed(14) || gutil_pad_button_state(15) ||
        gutil_pad_button_state(13)) {
        cscene_chart_stop_scroll();
        cscene_chart_stop_glide();
        S.v.minor_step = 0;
        g_leaving_held = true;
        return true;
    }
    return false;
}

int16_t wrap(int32_t v, int32_t n) { return (int16_t)(v < 0 ? n - 1 : v >= n ? 0 : v); }

void mode_label_browse() {
    if (browse_left()) return;
    if (F.label_count > 0) {
        const int16_t old = S.v.label_sel;
        int32_t sel = S.v.label_sel;
        if (gutil_pad_pressed(3)) sel++;
        if (gutil_pad_pressed(2)) sel--;
        S.v.label_sel = wrap(sel, F.label_count);
        if (S.v.label_sel != old) focus_label(F.labels[S.v.label_sel]);
        if (gutil_pad_pressed(16)) {
            if (cscene_chart_label_take_ok()) {
                S.v.minor_step = 2;
                S.v.list_index = S.v.list_row = 0;
                g_ops->sound(1);
            } else {
                g_ops->sound(5);
            }
        }
    }
    if (gutil_pad_pressed(7)) {
        if (F.object_count == 0) {
            S.v.minor_step = 5;
            S.d.reveal_count = 0;
        } else {
            if (S.v.object_sel >= F.object_count) S.v.object_sel = 0;
            S.v.minor_step = 3;
            S.d.reveal_count = 0;
            browse_focus_object(listed_object(S.v.object_sel));
        }
        g_ops->sound(30);
    } else if (gutil_pad_pressed(4) && S.v.exit_variant == 1) {
        g_ops->sound(1);
        set_major(3);
        return;
    } else if (gutil_pad_pressed(17)) {
        S.v.minor_step = 0;
    }
    if (S.v.minor_step == 1) {
        // The arrows leave for the cursor, to move it: they say so. With the exit key in the
        // title, B's return to the cursor stands here.
        SceneKey keys[5] = {arrows_up_down(), arrows_left_right(), sticks(kWordMove),
                            {{kKeyPlus, kKeyNone}, word(F.object_count > 0 ? kWordObjects : kWordList)}};
        int32_t n = 4;
        if (S.v.exit_variant == 1) keys[n++] = {{kKeyB, kKeyNone}, word(kWordCursor)};
        draw_keys(keys, n);
    }
    if (F.label_count >= 2) {
        // Back from the choice list they come in with the row.
        uint8_t c[4];
        cscene_chart_colour_at(data().window_colour, row_swap_in(), c);
        if (c[3]) draw_step_hints(c);
        g_row_now.hints = true;
    }
}

void mode_object_browse() {
    if (browse_left()) return;
    if (F.object_count > 0) {
        const int16_t old = S.v.object_sel;
        int32_t sel = S.v.object_sel;
        if (gutil_pad_pressed(2)) sel--;
        if (gutil_pad_pressed(3)) sel++;
        S.v.object_sel = wrap(sel, F.object_count);
        if (S.v.object_sel != old) {
            browse_focus_object(listed_object(S.v.object_sel));
            S.d.reveal_count = 0;
        }
        draw_caption(cscene_chart_find_caption(page(), listed_object(S.v.object_sel)->caption));
    }
    if (gutil_pad_pressed(7)) {
        S.v.minor_step = 5;
        S.d.reveal_count = 0;
        g_ops->sound(30);
    } else if (gutil_pad_pressed(17)) {
        S.v.minor_step = 0;
    }
    if (S.v.minor_step == 3) {
        SceneKey keys[5] = {arrows_up_down(), arrows_left_right(), sticks(kWordMove),
                            {{kKeyPlus, kKeyNone}, word(kWordList)}};
        int32_t n = 4;
        if (F.object_count >= 2) keys[n++] = {{kKeyL, kKeyR}, word(kWordChoose)};
        draw_keys(keys, n);
    }
}

// ---------------------------------------------------------------------------------------------
// Choice lists and the timed wait

struct ChoiceList {
    int32_t items[256];
    int32_t flags[256];
    int32_t count;
};

void build_list(const CChartMenu* m, ChoiceList* l) {
    l->count = 0;
    if (!m) return;
    for (int32_t j = 0; j < cscene_chart_menu_count(m); j++) {
        const uint16_t flag = m->items[j].flag;
        if (flag && !cscene_test_flag(flag)) continue;
        l->items[l->count] = j;
        l->flags[l->count++] = flag;
    }
}

void list_cursor(int32_t count) {
    if (S.v.list_delay) {
        if (S.v.list_delay == 1) S.v.list_delay = 2;
        else if (S.v.list_delay == 2) S.v.list_delay = 0;
        return;
    }
    const int16_t old = S.v.list_index;
    int32_t idx = S.v.list_index, row = S.v.list_row;
    if (gutil_pad_pressed_or_repeat(12)) idx--, row--;
    if (gutil_pad_pressed_or_repeat(14)) idx++, row++;
    if (count > 7) {
        if (idx < 0) idx = count - 1;
        if (row < 0) row = 0;
        if (idx >= count) idx = 0;
        if (row >= 7) row = 6;
        if (gutil_pad_pressed(3)) {
            idx += 7;
            while (idx >= count) idx -= count;
            if (idx < 0) idx = 0;
        }
        if (gutil_pad_pressed(2)) {
            idx -= 7;
            while (idx < 0) idx += count;
            if (idx >= count) idx = count - 1;
        }
    } else {
        idx = idx < 0 ? 0 : idx > count - 1 ? count - 1 : idx;
        row = row < 0 ? 0 : row > count - 1 ? count - 1 : row;
    }
    S.v.list_index = (int16_t)idx;
    S.v.list_row = (int16_t)row;
    if (S.v.list_index != old) {
        g_ops->sound(10);
        S.v.list_delay = 1;
    }
}

// A list's keys: up and down, L and R a page of seven when there are more, and the mode's own.
void draw_list_keys(int32_t count, const SceneKey& own) {
    SceneKey keys[3];
    int32_t n = 0;
    // L and R page the list the arrows move through: one group with them, one word.
    // One entry: nothing to choose among.
    if (count > 7) keys[n++] = {{kKeyUp, kKeyDown}, nullptr}, keys[n++] = {{kKeyL, kKeyR}, word(kWordChoose)};
    else if (count > 1) keys[n++] = {{kKeyUp, kKeyDown}, word(kWordChoose)};
    keys[n++] = own;
    draw_keys(keys, n);
}

bool index_ok(const ChoiceList& l) { return S.v.list_index >= 0 && S.v.list_index < l.count; }

void mode_label_choices() {
    static ChoiceList l;
    const bool selected = S.v.label_sel >= 0 && S.v.label_sel < F.label_count;
    const int32_t label = selected ? F.labels[S.v.label_sel] : -1;
    const CChartMenu* menu = selected ? cscene_find_entry_by_key(page(), cscene_chart_label_at(page(), label)->menu) : nullptr;
    build_list(menu, &l);
    if (l.count == 0) {
        g_ops->sound(5);
        S.v.minor_step = 1;
        S.v.list_delay = 0;
        return;
    }
    list_cursor(l.count);
    if (gutil_pad_pressed(16)) {
        if (S.v.view_mode != 1 && index_ok(l)) cscene_chart_set_choice(label, l.flags[S.v.list_index]);
        S.v.minor_step = 1;
        S.v.list_delay = 0;
        g_ops->sound(1);
        return;
    }
    if (gutil_pad_pressed(17)) {
        S.v.minor_step = 1;
        S.v.list_delay = 0;
    }
    draw_list(l.flags, l.count, S.v.list_index, S.v.list_row);
    if (index_ok(l)) draw_item(menu, l.items[S.v.list_index]);
    // The stored view keeps its choices: there A takes nothing and closes the list (B's word is
    // the title's).
    if (S.v.minor_step == 2) draw_list_keys(l.count, {{kKeyA, kKeyNone}, word(S.v.view_mode == 1 ? kWordOk : kWordTake)});
}

void mode_general_list() {
    static ChoiceList l;
    build_list(cscene_find_entry_by_key(page(), 0), &l);
    if (l.count == 0) {
        g_ops->sound(5);
        S.v.minor_step = 0;
        S.v.list_delay = 0;
        return;
    }
    list_cursor(l.count);
    if (gutil_pad_pressed(7)) {
        S.v.minor_step = 0;
        g_ops->sound(30);
    } else if (gutil_pad_pressed(17)) {
        S.v.minor_step = 0;
        S.v.list_delay = 0;
    }
    draw_list(l.flags, l.count, S.v.list_index, S.v.list_row);
    if (S.v.minor_step == 5) draw_list_keys(l.count, {{kKeyPlus, kKeyNone}, word(kWordCursor)});
}

void mode_timed_wait() {
    edge_push(S.v.cursor_x);
    if (S.v.timer > 0)
        S.v.timer--;
    else
        S.v.minor_step = S.d.wait_return_minor <= 3 ? S.d.wait_return_minor : 0;
}

// ---------------------------------------------------------------------------------------------
// The frame's parts

void build_lists() {
    const CChartPage* p = page();
    F.label_count = F.object_count = 0;
    for (int32_t i = 0; i < p->counts[kChartLabels]; i++) {
        const CChartLabel* l = cscene_chart_label_at(p, i);
        if (cscene_chart_flags_allow(cscene_chart_label_flags(l), l->require, l->forbid)) F.labels[F.label_count++] = i;
    }
    for (int32_t i = 0; i < p->counts[kChartObjects]; i++) cscene_chart_update_shown(i, cscene_chart_object_at(p, i));
    for (int32_t i = 0; i < p->counts[kChartObjects]; i++)
        if (cscene_chart_object_at(p, i)->caption && S.d.object_shown[i]) F.objects[F.object_count++] = i;
}

void glide_step() {
    if (S.v.glide_total < 1) return;
    S.v.cursor_x = (float)cscene_int_lerp(chart_trunc(S.v.glide_from_x), chart_trunc(S.v.glide_to_x), S.v.glide_step,
                                          S.v.glide_total);
    S.v.cursor_y = (float)cscene_int_lerp(chart_trunc(S.v.glide_from_y), chart_trunc(S.v.glide_to_y), S.v.glide_step,
                                          S.v.glide_total);
    S.v.glide_step++;
    if (S.v.glide_total < S.v.glide_step) S.v.glide_step = S.v.glide_total = 0;
}

// The title names the key that leaves: lit while the interactive step takes it, unlit while the
// chart fades in, switches its view or fades out; not in the timed wait.
void draw_title() {
    if (S.v.major_step == 1 && S.v.minor_step == 4) return;
    const bool lit = S.v.major_step == 1;
    const uint8_t* c = lit ? data().window_colour : kChartKeysUnlit;
    const bool exit = (!lit || S.v.minor_step < 2) && S.v.exit_variant == 1;
    g_ops->window_draw(exit ? 3 : 2, 395, 250, 10050, -1, c, 4);
    g_ops->text_draw(420, 252, 10050, exit ? data().title_exit_text : data().title_text, 0, -1, c, 0);
}

void leave() {
    S.v.view_mode = 0;
    S.v.mode_lock = 0;
    S.v.exit_variant = 0;
    S.v.fade_enabled = 1;
    engc_request_handler(S.v.return_scene);
    clear_steps();
}

// The panels the frame before drew and this one does not fade out; one that opens again ends its
// fade out. Only in the interactive step.
void close_panels() {
    PanelDrawn gone = g_panel_last;
    const PanelDrawn& now = g_panel_now;
    if (now.list) gone.list = g_closing.list = false, gone.menu = g_closing.menu = nullptr;
    if (now.caption) gone.caption = g_closing.caption = nullptr;
    if (gone.drawn()) g_closing = gone, g_close_frames = 0;
    if (S.v.major_step != 1 || !g_closing.drawn() || ++g_close_frames >= kChartPanelFrames) {
        g_closing = PanelDrawn{};
        return;
    }
    g_share_forced = 1.0f - (float)g_close_frames / kChartPanelFrames;
    const int8_t reveal = S.d.reveal_count;
    if (g_closing.list) g_ops->list_draw(g_closing.flags, g_closing.count, g_closing.index, g_closing.row);
    if (g_closing.menu) g_ops->menu_item_draw(g_closing.menu, g_closing.item);
    if (g_closing.caption) {
        S.d.reveal_count = g_closing.reveal;
        g_ops->caption_draw(g_closing.caption);
        g_closing.reveal = S.d.reveal_count;
    }
    S.d.reveal_count = reveal;
    g_share_forced = -1.0f;
}

void step_machine() {
    const uint8_t entered = S.v.major_step;
    switch (S.v.major_step) {
    case 0:
        if (S.v.minor_step == 0) {
            if (S.v.fade_enabled) {
                cscr_set_draw_colour(0, 0, 0, 0, 30);
                S.v.timer = 0;
                S.v.minor_step = 1;
            } else {
                cscr_set_draw_colour(0, 0, 0, 0, 0);
                set_major(1);
            }
        } else if (S.v.minor_step == 1) {
            if (S.v.timer < 30)
                S.v.timer++;
            else
                S.v.major_step = 1, S.v.minor_step = 0;
        }
        break;
    case 1:
        switch (S.v.minor_step) {
        case 0: mode_free_cursor(); break;
        case 1: mode_label_browse(); break;
        case 2: mode_label_choices(); break;
        case 3: mode_object_browse(); break;
        case 4: mode_timed_wait(); break;
        case 5: mode_general_list(); break;
        default: break;
        }
        break;
    case 2:
        if (S.v.minor_step == 0) {
            cscr_set_draw_colour(0, 0, 0, 255, 5);
            S.v.timer = 0;
            S.v.minor_step = 1;
        } else if (S.v.minor_step == 1) {
            if (S.v.timer <= 4) {
                S.v.timer++;
            } else {
                cscene_chart_switch_view(S.v.entry_arg);
                S.v.view_mode = S.v.view_mode == 1 ? 0 : 1;
                cscr_set_draw_colour(0, 0, 0, 0, 15);
                S.v.timer = 0;
                S.v.minor_step = 2;
            }
        } else if (S.v.minor_step == 2) {
            if (S.v.timer <= 14)
                S.v.timer++;
            else
                set_major(1);
        }
        break;
    case 3:
        if (S.v.minor_step == 0) {
            if (S.v.fade_enabled) {
                cscr_set_draw_colour(0, 0, 0, 255, 30);
                S.v.timer = 0;
                S.v.minor_step = 1;
            } else {
                leave();
            }
        } else if (S.v.minor_step == 1) {
            if (S.v.timer < 30)
                S.v.timer++;
            else
                leave();
        }
        break;
    default: break;
    }
    // Fading in and out the chart shows the free cursor's keys, unlit: they take nothing yet; lit
    // from the frame the fade in ends, before the free cursor first runs.
    if (S.v.major_step == 0 || S.v.major_step == 3) free_cursor_keys(kChartKeysUnlit);
    else if (S.v.major_step == 1 && entered == 0) free_cursor_keys(data().window_colour);
}

}  // namespace

bool cscene_chart_label_take_ok() {
    const CChartPage* p = page();
    if (!p) return false;
    bool shown = false;
    for (int32_t i = 0; i < p->counts[kChartLabels] && !shown; i++) {
        const CChartLabel* l = cscene_chart_label_at(p, i);
        shown = l && cscene_chart_flags_allow(cscene_chart_label_flags(l), l->require, l->forbid);
    }
    for (int32_t id = p->flag_first; id <= p->flag_last && shown; id++)
        if (cscene_test_flag(id)) return true;
    return false;
}

// A press that opens or leaves a panel's mode: the frame goes on with the panel not yet begun, or
// the new mode's pieces not yet begun.
static bool panel_pressed() {
    const uint8_t now = S.v.major_step == 1 ? S.v.minor_step : 255;
    return now != g_panel_mode && (panel_mode(now) || (S.v.major_step == 1 && panel_mode(g_panel_mode)));
}
float cscene_chart_panel_share() {
    if (g_share_forced >= 0.0f) return g_share_forced;
    return panel_pressed() ? 0.0f : (float)g_panel_frames / kChartPanelFrames;
}
int32_t cscene_chart_panel_from() { return panel_pressed() ? g_panel_mode : g_panel_from; }
int32_t cscene_chart_panel_closed() {
    if (panel_pressed()) return panel_mode(S.v.minor_step) ? 255 : g_panel_mode;
    return g_closed_from;
}

void cscene_chart_colour_at(const uint8_t* colour, float share, uint8_t* out) {
    for (int32_t i = 0; i < 3; i++) out[i] = colour[i];
    out[3] = (uint8_t)((float)colour[3] * share + 0.5f);
}

const CChartOps* cscene_chart_default_ops() { return &kDefaultOps; }
void cscene_chart_ops_set(const CChartOps* ops) { g_ops = ops ? ops : &kDefaultOps; }

int32_t cscene_chart_stick_step_x() { return stick_step(gutil_pad_stick_x()); }
int32_t cscene_chart_stick_step_y() { return stick_step(gutil_pad_stick_y()); }
int32_t cscene_chart_stick1_step_x() { return stick_step(gutil_pad_stick1_x()); }
int32_t cscene_chart_stick1_step_y() { return stick_step(gutil_pad_stick1_y()); }

void cscene_chart_step(int32_t step) {
    if (!page()) {
        // Nothing to show: straight back, the screen that sent here standing meanwhile.
        engc_request_handler(S.v.return_scene);
        cscr_window_draw(1);
        return;
    }
    cscene_chart_bounds_update();
    if (step == 0) cscene_chart_prune_choices();
    const uint8_t mode = S.v.major_step == 1 ? S.v.minor_step : 255;
    g_panel_frames = mode == g_panel_mode && g_panel_frames < kChartPanelFrames ? g_panel_frames + 1
                     : mode == g_panel_mode                                      ? kChartPanelFrames
                                                                                 : 1;
    if (mode != g_panel_mode) {
        g_row_before = panel_mode(mode) || panel_mode(g_panel_mode) ? g_row_now : KeyRowDrawn{};
        g_panel_from = panel_mode(mode) ? g_panel_mode : 255;
        g_closed_from = panel_mode(g_panel_mode) && !panel_mode(mode) ? g_panel_mode : 255;
    }
    g_panel_mode = mode;
    g_row_drawn = false;
    g_panel_last = g_panel_now;
    g_panel_now = PanelDrawn{};
    build_lists();
    glide_step();
    draw_title();
    step_machine();
    close_panels();
    // A press that opens or closes a panel ends its mode's frame before the mode draws its row:
    // the row stands on that frame, to fade out under the new one.
    if (!g_row_drawn && S.v.major_step == 1 && (panel_mode(S.v.minor_step) || panel_mode(mode)) && g_row_now.n > 0)
        cscene_key_row_draw(g_row_now.keys, g_row_now.n, g_row_now.x, 0, 10050, g_row_now.colour, -1);
    g_ops->screen_draw(0);
}
