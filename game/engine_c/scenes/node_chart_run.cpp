// The node-chart screen's scene handler: each frame the view update, the chart (background,
// nodes, links), the cursor's pull onto the node under it, the legend, cursor and node panel, and
// then the mode machine with its direction moves along the links.
#include <algorithm>
#include <cmath>

#include "game/engine_b/engine_b.h"
#include "game/engine_c/engine_c.h"
#include "game/engine_c/p2_data.h"
#include "game/engine_c/scenes/key_row.h"
#include "game/engine_c/scenes/node_chart.h"
#include "game/engine_c/scenes/scene_ops.h"
#include "game/engine_c/lerp.h"
#include "game/pad/gutil_pad.h"

namespace {

CChartScreen& S = cchart_screen;
const CChartData& D() { return cchart_data(); }

// The logical buttons the chart reads, and the icon each shows in the legend.
enum Button : int32_t {
    kZoomOut = 2,
    kZoomIn = 3,
    kScale = 4,
    kNodes = 7,
    kUp = 12,
    kRight = 13,
    kDown = 14,
    kLeft = 15,
    kSelect = 16,
    kBack = 17,
};
int8_t icon_of(int32_t button) {
    switch (button) {
    case kZoomOut: return kKeyL;
    case kZoomIn: return kKeyR;
    case kScale: return kKeyX;
    case kNodes: return kKeyPlus;
    case kUp: return kKeyUp;
    case kRight: return kKeyRight;
    case kDown: return kKeyDown;
    case kLeft: return kKeyLeft;
    case kSelect: return kKeyA;
    case kBack: return kKeyB;
    default: return kKeyNone;
    }
}

// The node under the cursor this frame, and its centre minus the cursor.
struct Hit {
    int32_t node = -1;
    float dx = 0.0f, dy = 0.0f;
};

int32_t held(int32_t b) { return gutil_pad_held_own(b, 0) ? 1 : 0; }
void sound(int32_t n) { cscene_ops().sound(0, n); }

void mode_change(uint8_t m) {
    S.mode = m;
    S.fade_count = S.mode_aux_a = S.mode_aux_b = 0;
}
void mode_change(uint8_t m, int32_t resume) {
    mode_change(m);
    S.resume_mode = resume;
}

// The node a link names, or null (targets were checked against the count when the file came).
CChartNode* node_at(uint32_t index) {
    return index < (uint32_t)cchart_node_count() ? S.nodes[index] : nullptr;
}

void pull_cursor(const Hit& h) {
    S.cursor.x = (int16_t)cchart_trunc_d((double)S.cursor.x + (double)h.dx * 0.6);
    S.cursor.y = (int16_t)cchart_trunc_d((double)S.cursor.y + (double)h.dy * 0.6);
}

// ---------------------------------------------------------------------------------------------
// The chart

void draw_node_box(const CChartNode* n, const uint8_t* colour) {
    const uint16_t* src = D().sources[n->sprite];
    cscene_ops().sprite(cchart_trunc(n->screen_x - n->width_px / 2), cchart_trunc(n->screen_y - n->height_px / 2),
                        6500, cchart_trunc(n->width_px), cchart_trunc(n->height_px), &S.texture, colour, 1,
                        (float)src[0], (float)src[1], (float)src[2], (float)src[3]);
}

Hit node_pass() {
    Hit hit;
    const float cx = (float)S.cursor.x, cy = (float)S.cursor.y;
    for (int32_t i = 0; i < cchart_node_count(); i++) {
        CChartNode* n = S.nodes[i];
        if (n->id == 0) continue;
        uint8_t colour[4] = {64, 64, 64, 255};
        cchart_layout_node(n);
        if (n->state < 1) continue;
        S.extent_x = std::max(S.extent_x, n->cell_x * 32);
        S.extent_y = std::max(S.extent_y, n->cell_y * 32);
        if (n->state > 1) std::copy(D().highlight, D().highlight + 4, colour);
        if (n->state >= 3)
            for (int k = 0; k < 4; k++)
                colour[k] = (uint8_t)cscene_int_lerp(D().highlight[k], D().pulse[k], cchart_pulse.value, 30);
        if (!(n->screen_x > -64.0f && n->screen_x < 544.0f)) continue;
        draw_node_box(n, colour);
        const float hw = n->width_px / 2, hh = n->height_px / 2;
        if (cx > n->screen_x - hw - 5 && n->screen_x + hw + 5 > cx && cy > n->screen_y - hh - 5 &&
            n->screen_y + hh + 5 > cy)
            hit = {i, n->screen_x - cx, n->screen_y - cy};
    }
    return hit;
}

void link_pass() {
    for (int32_t i = 0; i < cchart_node_count(); i++) {
        const CChartNode* n = S.nodes[i];
        if (n->id == 0 || n->state <= 0) continue;
        for (const CChartLink& l : n->links) {
            const uint32_t tid = l.target;
            if (tid == 0) continue;
            const CChartNode* t = node_at(tid);
            if (!t || t->id == 0 || (uint32_t)(uint16_t)t->id != tid) continue;
            if ((n->screen_x < -32 && t->screen_x < -32) || (n->screen_x > 512 && t->screen_x > 512)) continue;
            const float dx = t->screen_x - n->screen_x, dy = t->screen_y - n->screen_y;
            if (dx <= 0) continue;
            float length = cchart_sqrtf(dx * dx + dy * dy);
            const float h = S.hscale.value;
            const float slope = (float)((t->cell_y - n->cell_y) * 32) /
                                ((float)(t->cell_x * 32) * h / 100 - (float)(n->cell_x * 32) * h / 100);
            const float angle = cchart_link_angle(slope);
            uint8_t colour[4] = {128, 128, 128, 255};
            if (n->state > 1 && t->state > 1 && (l.flag == 0 || engc_test_flag(l.flag) || S.return_handler_id == 2))
                std::copy(D().highlight, D().highlight + 4, colour);
            const float u = l.style != 0 ? 224.0f : 240.0f;
            float src[4] = {10, u, 47, 16};
            if (t->state < 1) {
                length = (float)((S.zoom * 60) / 100);
                src[0] = 0, src[2] = 67;
            }
            engb_draw_scaled_sprite_d(cchart_trunc(n->screen_x), cchart_trunc(n->screen_y - (float)((S.zoom * 16) / 200)),
                                      6501, cchart_trunc(length), (S.zoom * 16) / 100, &S.texture, colour,
                                      cchart_trunc(length / -2.0f), 0, src[0], src[1], src[2], src[3], angle);
        }
    }
}

bool steering() {
    return gutil_pad_held(kLeft, 0) || gutil_pad_held(kRight, 0) || gutil_pad_held(kUp, 0) || gutil_pad_held(kDown, 0) ||
           cchart_stick_step_x() != 0 || cchart_stick_step_y() != 0 || cchart_stick1_step_x() != 0 ||
           cchart_stick1_step_y() != 0;
}

// ---------------------------------------------------------------------------------------------
// The overlays

bool direction_open(int32_t origin, int32_t button);

// Whether A can jump back from the node under the cursor: a reached node's event, not viewing only.
bool can_jump(const Hit& hit) {
    return S.return_handler_id != 2 && hit.node >= 0 && cscr_event_ring_find(0, S.nodes[hit.node]->event_id);
}

// Whether the scale toggle moves what the chart shows: shown nodes stand in two columns or more.
bool scale_moves() {
    int32_t column = -1;
    for (int32_t i = 0; i < cchart_node_count(); i++) {
        const CChartNode* n = S.nodes[i];
        if (n->id == 0 || n->state < 1) continue;
        if (column >= 0 && n->cell_x != column) return true;
        column = n->cell_x;
    }
    return false;
}

// The legend's rows end here, 10 units in from the screen's right edge.
constexpr int32_t kLegendRight = 470;

// Waiting under the jump's question, its words read as the question's keys do.
void key_row(const SceneKey* keys, int32_t n, int32_t right, int32_t y, bool waiting) {
    cscene_key_row_draw(keys, n, right - cscene_key_row_width(keys, n, -3), y, 4800,
                        waiting ? p2_data().parts.colour_popup : D().legend, -3, waiting);
}

// The pointer (a wedge 10 units long ending at its draw point, its middle 3 units above it) on a
// node points at it from beside its box, a gap short of it: from its left, or from its right
// where the screen's edge leaves no room on the left.
constexpr int32_t kPointerLength = 10, kPointerGap = 3, kPointerLift = 3;
void pointer_beside(const CChartNode* n) {
    const int32_t y = cchart_trunc(n->screen_y) + kPointerLift;
    const int32_t left = cchart_trunc(n->screen_x - n->width_px / 2) - kPointerGap;
    if (left - kPointerLength >= 0) return cscene_ops().mark(kMarkArrow, left, y, 6500, 100, D().pointer);
    // The mirrored draw puts the tip 8 units left of its x.
    const int32_t right = cchart_trunc(n->screen_x + n->width_px / 2) + kPointerGap;
    cscene_ops().mark(kMarkArrowMirrored, right + 8, y, 6500, 100, D().pointer);
}

void overlays(const Hit& hit) {
    const CSceneOps& ops = cscene_ops();
    // The scale change keeps the legend of the mode it returns to, and the leaving fade that of
    // the mode it left: the key row never goes while the chart stands.
    const bool navigate = S.mode == 2 || ((S.mode == 5 || S.mode == 3 || S.mode == 4 || S.mode == 6) && S.resume_mode == 2);
    // The opening frame is the free cursor's first.
    const bool free_cursor = S.mode == kChartStart || S.mode == 1 ||
                             ((S.mode == 5 || S.mode == 4 || S.mode == 6) && S.resume_mode == 1);
    if (navigate || free_cursor) {
        // While the jump's question is asked the title and the legend stand, their keys grey: they
        // wait for the answer, and the popup names its own. Through the fade out after its yes
        // they give way.
        const bool asked = S.mode == 5;
        if (!(S.mode == 6 && S.mode_aux_a)) {
            ops.text(5, 5, 4800, navigate ? D().title_navigate : D().title_free, 0, -1, D().highlight, 0);
            // Two rows of keys, each laid as one row from the legend's right edge (a key's word just
            // after its disc, one gap between keys), each key's icon that of the button its action
            // reads: B, the jump (only where A takes it), the scale and the node list above; the
            // arrows, L and R (only while the zoom has room their way, 49 .. 100) below.
            struct Entry {
                int row;
                int32_t buttons[2];
                const char* text;
                bool shown;
            };
            const Entry entries[] = {
                // In the Nodes view + goes back to the Chart as B does: one key of the two.
                {0, {kBack, kNodes}, D().label_back[0], navigate},
                {0, {kBack, 0}, D().label_back[1], !navigate},
                {0, {kSelect, 0}, D().label_select, can_jump(hit)},
                {0, {kScale, 0}, D().label_scale[S.hscale.value > 80.0f ? 0 : 1], scale_moves()},
                {0, {kNodes, 0}, D().label_third, !navigate},
                {1, {kZoomOut, 0}, D().label_fourth, S.zoom > 49},
                {1, {kZoomIn, 0}, D().label_fifth, S.zoom < 100},
            };
            for (int row = 0; row < 2; row++) {
                SceneKey keys[8];
                int32_t n = 0;
                // The arrows first on the lower row, two to a key, the last with their word: all four
                // move the free cursor, and so do the two sticks after them, which then carry the
                // word; from node to node only the arrows with a node their way.
                if (row == 1) {
                    int8_t arrows[4];
                    int32_t m = 0;
                    for (int32_t b : {kUp, kDown, kLeft, kRight})
                        if (!navigate || direction_open(S.mode == kChartMoving ? S.target_node : hit.node, b))
                            arrows[m++] = icon_of(b);
                    for (int32_t k = 0; k < m; k += 2)
                        keys[n++] = {{arrows[k], k + 1 < m ? arrows[k + 1] : (int8_t)kKeyNone},
                                     navigate && k + 2 >= m ? D().label_keys[0] : nullptr};
                    if (!navigate) keys[n++] = {{kKeyLS, kKeyRS}, D().label_keys[0]};
                }
                for (const Entry& e : entries)
                    if (e.row == row && e.shown) keys[n++] = {{icon_of(e.buttons[0]), icon_of(e.buttons[1])}, e.text};
                key_row(keys, n, kLegendRight, row == 0 ? 5 : 23, asked);
            }
        }
        const float ratio =
            ((S.view.x - 240) * 100) / ((float)((S.zoom * S.extent_x) / 100) * S.hscale.value / 100 + 480);
        const int32_t pos = cchart_trunc(ratio);
        ops.rect(10, 30, 4800, 100, 1, D().scrollbar);
        ops.rect(10 - pos, 28, 4800, 2, 5, D().marker);
    }
    if (hit.node < 0) {
        ops.mark(kMarkArrow, S.cursor.x, S.cursor.y, 6500, 100, D().pointer);
        return;
    }
    const CChartNode* n = S.nodes[hit.node];
    pointer_beside(n);
    if (n->lines[0][0] == 0) {
        ops.panel(0, 10, 242, 4800, 214, 20, D().highlight, 4);
        cchart_text_draw_names(10, 235, 4800, n->title, 0, -1);
        return;
    }
    ops.panel(0, 10, 154, 4800, 194, 20, D().highlight, 4);
    cchart_text_draw_names(10, 148, 4800, n->title, 0, -1);
    ops.panel(0, 10, 182, 4800, 400, 80, D().highlight, 4);
    for (int32_t i = 0; i < 3; i++) cchart_text_draw_names(10, 176 + 20 * i, 4800, n->lines[i], 0, -1);
    cchart_text_draw_names(10, 236, 4800, n->footer, 0, -1);
}

// ---------------------------------------------------------------------------------------------
// Moves

// The view's move on one axis that brings the picked node p into [lo, hi] and, of those, shows
// the most nodes in that window, nearest the move that sets p at mid: the candidates are that move
// and each move that sets a node on an edge of the window.
float axis_move(const float* at, int32_t count, int32_t p, float lo, float hi, float mid) {
    const float centre = mid - at[p];
    const auto shown = [&](float t) {
        int32_t k = 0;
        for (int32_t i = 0; i < count; i++) k += at[i] + t >= lo && at[i] + t <= hi;
        return k;
    };
    float best = centre;
    int32_t most = shown(centre);
    for (int32_t i = 0; i < count; i++)
        for (const float t : {lo - at[i], hi - at[i]}) {
            if (at[p] + t < lo || at[p] + t > hi) continue;
            const int32_t k = shown(t);
            if (k > most || (k == most && std::abs(t - centre) < std::abs(best - centre))) best = t, most = k;
        }
    return best;
}

// Where node centres stand in view: clear of the screen's edges by a node's half box and a gap,
// and below the title and the legend.
constexpr float kSightLeft = 32, kSightRight = 448, kSightTop = 56, kSightBottom = 240;

// Sends the view (and the cursor with it) to bring node index into view over frames, with as many
// of the shown nodes as fit in view with it.
void travel_to(int32_t index, int32_t frames) {
    static float xs[1024], ys[1024];
    int32_t count = 0, p = 0;
    const Vec2Tween& v = S.view;
    for (int32_t i = 0; i < cchart_node_count() && count < 1024; i++) {
        const CChartNode* n = S.nodes[i];
        if (i != index && (n->id == 0 || n->state <= 0)) continue;
        if (i == index) p = count;
        xs[count] = cchart_layout_x(n) - v.x, ys[count] = cchart_layout_y(n) - v.y;
        count++;
    }
    const float tx = axis_move(xs, count, p, kSightLeft, kSightRight, 240);
    const float ty = axis_move(ys, count, p, kSightTop, kSightBottom, 136);
    cchart_view_move(cchart_trunc(tx), cchart_trunc(ty), frames);
    cchart_cursor_move(cchart_trunc(v.x + xs[p]), cchart_trunc(v.y + ys[p]), frames);
    S.target_node = index;
}

enum Axis { kRow, kColumn };
int32_t cell(const CChartNode* n, Axis a) { return a == kRow ? n->cell_y : n->cell_x; }

// One search over a set of candidates: the candidate must be shown, pass the side test against C,
// and lie strictly between C and the best so far (smaller or larger by `want`).
struct Search {
    Axis along;     // the value chosen by
    int side;       // -1 the other axis at most C's, 0 equal, 1 at least C's, 2 no test
    bool larger;    // choose the largest value below C (else the smallest above C)
};

bool side_ok(const CChartNode* c, const CChartNode* t, Axis along, int side) {
    const Axis other = along == kRow ? kColumn : kRow;
    switch (side) {
    case -1: return cell(t, other) <= cell(c, other);
    case 0: return cell(t, other) == cell(c, other);
    case 1: return cell(t, other) >= cell(c, other);
    default: return true;
    }
}

void consider(const CChartNode* c, int32_t index, const Search& s, int32_t& best, int32_t& found) {
    const CChartNode* t = S.nodes[index];
    if (t->state < 1 || !side_ok(c, t, s.along, s.side)) return;
    const int32_t v = cell(t, s.along), cv = cell(c, s.along);
    if (s.larger ? (best < v && v < cv) : (cv < v && v < best)) {
        best = v;
        found = index;
    }
}

enum Source { kLinks, kPredecessors, kAll };

int32_t search(int32_t origin, Source from, const Search& s, int32_t& best) {
    const CChartNode* c = S.nodes[origin];
    int32_t found = -1;
    if (from == kLinks) {
        for (const CChartLink& l : c->links)
            if (l.target != 0 && node_at(l.target)) consider(c, l.target, s, best, found);
    } else {
        for (int32_t i = 0; i < cchart_node_count(); i++) {
            const CChartNode* p = S.nodes[i];
            if (p->id == 0) continue;
            if (from == kAll) {
                consider(c, i, s, best, found);
                continue;
            }
            for (const CChartLink& l : p->links)
                if (l.target == (uint16_t)c->id) consider(c, i, s, best, found);
        }
    }
    return found;
}

struct Step {
    Source from;
    Search s;
    bool same_line;   // 10 frames; otherwise by the scale
};
struct Direction {
    int32_t button;
    int32_t best;
    Step steps[3];
    int count;
};
// The other axis's side tests: rows for the horizontal moves, columns for the vertical ones.
const Direction kDirections[4] = {
    {kRight, 1024, {{kLinks, {kColumn, 0, false}, true}, {kLinks, {kColumn, 1, false}, false},
                {kLinks, {kColumn, -1, false}, false}}, 3},
    {kLeft, 0, {{kPredecessors, {kColumn, 0, true}, true}, {kPredecessors, {kColumn, 1, true}, false},
             {kPredecessors, {kColumn, -1, true}, false}}, 3},
    {kUp, 0, {{kAll, {kRow, 0, true}, false}, {kLinks, {kRow, 1, true}, false}}, 2},
    {kDown, 1024, {{kAll, {kRow, 0, false}, false}, {kLinks, {kRow, 1, false}, false}}, 2},
};

// The node the direction's button takes the cursor to from the origin node, or -1.
int32_t direction_target(int32_t origin, const Direction& d) {
    if (origin < 0) return -1;
    int32_t best = d.best;
    for (int k = 0; k < d.count; k++)
        if (const int32_t n = search(origin, d.steps[k].from, d.steps[k].s, best); n >= 0) return n;
    return -1;
}

bool direction_open(int32_t origin, int32_t button) {
    for (const Direction& d : kDirections)
        if (d.button == button) return direction_target(origin, d) >= 0;
    return false;
}

// Tests right, left, up and down from the origin node; true when a move was made.
bool direction_moves(int32_t origin, bool& stop) {
    stop = false;
    for (const Direction& d : kDirections) {
        if (!gutil_pad_pressed_or_repeat(d.button)) continue;
        if (origin < 0) {
            stop = true;
            return false;
        }
        int32_t best = d.best;
        for (int k = 0; k < d.count; k++) {
            const int32_t n = search(origin, d.steps[k].from, d.steps[k].s, best);
            if (n < 0) continue;
            sound(10);
            travel_to(n, d.steps[k].same_line ? 10 : cchart_trunc(S.hscale.value * 10 / 100));
            mode_change(kChartMoving, 2);
            stop = true;
            return true;
        }
    }
    return false;
}

// ---------------------------------------------------------------------------------------------
// The modes

void jump_request(const Hit& hit, int32_t resume) {
    if (S.return_handler_id == 2) return;
    const CChartNode* n = S.nodes[hit.node];
    if (cscr_event_ring_find(0, n->event_id)) {
        sound(1);
        engc_part_popup_close();
        engc_part_popup_open(240, 136, 4790, D().popup[0], D().popup[1], 4);
        mode_change(kChartConfirm, resume);
    } else {
        sound(5);
    }
}

void scale_toggle(int32_t resume) {
    sound(1);
    float nx;
    if (S.hscale.value <= 50.0f) {
        cchart_hscale_move(100, 30);
        nx = S.view.x * 100 / 50 - 240;
    } else {
        cchart_hscale_move(50, 30);
        nx = S.view.x * 50 / 100 + 120;
    }
    cchart_view_move(cchart_trunc(nx), cchart_trunc(S.view.y), 30);
    mode_change(kChartScaling, resume);
}

// The zoom's steps: each about a fifth from the next, so that a step shows.
constexpr int32_t kZoomSteps[] = {49, 64, 80, 100};

// Sets the zoom to z1 (49..100), the view rescaled about the screen's centre.
void zoom_set(int32_t z1) {
    const int32_t z0 = S.zoom;
    z1 = std::clamp(z1, 49, 100);
    S.zoom = z1;
    if ((float)z0 == (float)z1) return;
    const float h = S.hscale.value;
    const float m = ((100 - h) * 240) / 100;
    float gx = S.view.x - m, gy = S.view.y;
    gx = (gx * 100) / (float)z0;
    gy = (gy * 100) / (float)z0;
    gx = (gx * (float)z1) / 100;
    gy = (gy * (float)z1) / 100;
    S.view.x = gx + ((100 - h) * 240) / 100;
    S.view.y = gy;
}

// One zoom step out (s < 0) or in: to the next of the steps beyond the zoom.
void zoom_change(int32_t s) {
    int32_t z1 = S.zoom;
    if (s < 0) {
        for (const int32_t z : kZoomSteps)
            if (z < S.zoom) z1 = z;
    } else {
        for (auto it = std::rbegin(kZoomSteps); it != std::rend(kZoomSteps); ++it)
            if (*it > S.zoom) z1 = *it;
    }
    zoom_set(z1);
}

void nearest_node() {
    const float cx = (float)S.cursor.x, cy = (float)S.cursor.y;
    float best = 99999.0f;
    int32_t chosen = -1;
    for (int32_t i = 0; i < cchart_node_count(); i++) {
        const CChartNode* n = S.nodes[i];
        if (n->id == 0 || n->state <= 0) continue;
        const float x = cchart_layout_x(n), y = cchart_layout_y(n);
        const float d = cchart_sqrtf((cx - x) * (cx - x) + (cy - y) * (cy - y));
        if (d < best) {
            best = d;
            chosen = i;
        }
    }
    if (chosen < 0) return;
    sound(10);
    travel_to(chosen, 20);
    mode_change(kChartMoving, 2);
}

// Whether a shown node's centre lies inside the cursor's bounds on the screen.
bool node_in_sight() {
    for (int32_t i = 0; i < cchart_node_count(); i++) {
        const CChartNode* n = S.nodes[i];
        if (n->id == 0 || n->state <= 0) continue;
        const float x = cchart_layout_x(n), y = cchart_layout_y(n);
        if (x >= 16 && x <= 464 && y >= 16 && y <= 256) return true;
    }
    return false;
}

// Keeps the free cursor within the shown nodes' extent, and a node on the screen: on each axis the
// cursor's chart position is held to two cells past the outermost nodes, and a move that would
// leave no node in sight is taken back.
void keep_on_chart(const Point16Tween& c0, const Vec2Tween& v0) {
    float lo_x = 1e9f, hi_x = -1e9f, lo_y = 1e9f, hi_y = -1e9f;
    for (int32_t i = 0; i < cchart_node_count(); i++) {
        const CChartNode* n = S.nodes[i];
        if (n->id == 0 || n->state <= 0) continue;
        const float x = cchart_layout_x(n) - S.view.x, y = cchart_layout_y(n) - S.view.y;
        lo_x = std::min(lo_x, x), hi_x = std::max(hi_x, x);
        lo_y = std::min(lo_y, y), hi_y = std::max(hi_y, y);
    }
    if (lo_x > hi_x) return;
    const float margin = (float)(64 * S.zoom / 100);
    lo_x -= margin, hi_x += margin, lo_y -= margin, hi_y += margin;
    Point16Tween& c = S.cursor;
    Vec2Tween& v = S.view;
    c.x = (int16_t)cchart_trunc(std::clamp((float)c.x - v.x, lo_x, hi_x) + v.x);
    c.y = (int16_t)cchart_trunc(std::clamp((float)c.y - v.y, lo_y, hi_y) + v.y);
    cchart_edge_push();
    if (node_in_sight()) return;
    const int16_t cx = c.x;
    const float vx = v.x;
    c.x = c0.x, v.x = v0.x;
    if (node_in_sight()) return;
    c.x = cx, v.x = vx;
    c.y = c0.y, v.y = v0.y;
    if (node_in_sight()) return;
    c.x = c0.x, v.x = v0.x;
}

void free_cursor(const Hit& hit) {
    if (gutil_pad_pressed(kBack)) {
        sound(4);
        mode_change(kChartLeaving, kChartFree);
        return;
    }
    if (gutil_pad_pressed(kSelect) && hit.node >= 0) return jump_request(hit, 1);
    if (gutil_pad_pressed(kNodes)) return nearest_node();
    if (gutil_pad_pressed(kScale) && scale_moves()) return scale_toggle(1);
    const Point16Tween c0 = S.cursor;
    const Vec2Tween v0 = S.view;
    Point16Tween& c = S.cursor;
    c.x = (int16_t)cchart_trunc((float)c.x - (float)(held(kLeft) * 5) * 1.2f);
    c.x = (int16_t)cchart_trunc((float)c.x + (float)(held(kRight) * 5) * 1.2f);
    c.y = (int16_t)cchart_trunc((float)c.y - (float)(held(kUp) * 5) * 1.2f);
    c.y = (int16_t)cchart_trunc((float)c.y + (float)(held(kDown) * 5) * 1.2f);
    c.x = (int16_t)cchart_trunc((float)c.x + 2 * (float)cchart_stick_step_x());
    c.y = (int16_t)cchart_trunc((float)c.y + 2 * (float)cchart_stick_step_y());
    c.x = (int16_t)cchart_trunc((float)c.x + 2 * (float)cchart_stick1_step_x());
    c.y = (int16_t)cchart_trunc((float)c.y + 2 * (float)cchart_stick1_step_y());
    // The zoom too is held to the nodes' bound; a cursor on a node stays on it.
    const int32_t z0 = S.zoom;
    if (gutil_pad_pressed_or_repeat(kZoomOut)) zoom_change(-1);
    if (gutil_pad_pressed_or_repeat(kZoomIn)) zoom_change(+1);
    if (S.zoom != z0 && hit.node >= 0 && !steering()) {
        const CChartNode* n = S.nodes[hit.node];
        c.x = (int16_t)std::lround(cchart_layout_x(n));
        c.y = (int16_t)std::lround(cchart_layout_y(n));
    }
    cchart_edge_push();
    Vec2Tween& v = S.view;
    if (v.x < (float)(-S.extent_x - 240)) v.x = (float)(-S.extent_x - 240);
    if (v.y < (float)(-S.extent_y - 136)) v.y = (float)(-S.extent_y - 136);
    if (v.x > 240) v.x = 240;
    if (v.y > 136) v.y = 136;
    keep_on_chart(c0, v0);
}

// A zoom step from node to node, held to the free cursor's bound round the nodes; the cursor
// stays on the node it was on, which the step moves about the screen's centre.
void zoom_on_chart(int32_t s, const Hit& hit) {
    const Point16Tween c0 = S.cursor;
    const Vec2Tween v0 = S.view;
    zoom_change(s);
    if (hit.node >= 0) {
        const CChartNode* n = S.nodes[hit.node];
        S.cursor.x = (int16_t)std::lround(cchart_layout_x(n));
        S.cursor.y = (int16_t)std::lround(cchart_layout_y(n));
    }
    keep_on_chart(c0, v0);
}

void navigate(const Hit& hit) {
    if (hit.node >= 0) pull_cursor(hit);
    if (gutil_pad_pressed(kBack) || gutil_pad_pressed(kNodes)) return mode_change(kChartFree);
    if (gutil_pad_pressed(kSelect) && hit.node >= 0) return jump_request(hit, 2);
    if (gutil_pad_pressed_or_repeat(kZoomOut)) return zoom_on_chart(-1, hit);
    if (gutil_pad_pressed_or_repeat(kZoomIn)) return zoom_on_chart(+1, hit);
    if (gutil_pad_pressed(kScale) && scale_moves()) return scale_toggle(2);
    bool stop;
    direction_moves(hit.node, stop);
}

void back_to_resume() {
    mode_change((uint8_t)S.resume_mode);
    S.resume_mode = 0;
}

void confirm(const Hit& hit) {
    if (engc_part_popup_state() == 0) return;
    const int32_t r = engc_part_popup_result();
    engc_part_popup_close();
    // With no node under the cursor there is nothing to jump to: as for a no.
    if (r != 1 || hit.node < 0) return mode_change((uint8_t)S.resume_mode);
    const CChartNode* n = S.nodes[hit.node];
    cscr_context_jump_begin(0);
    if (cscr_context_jump_to_event(0, n->event_id, 0)) cscene_jump_commit();
    else cscr_context_close_27_31(0);
    S.return_handler_id = 3;
    mode_change(kChartLeaving);
    S.mode_aux_a = 1;   // out of the question: its legend stays away through the fade
}

void leaving() {
    if (S.fade_count == 0) {
        cscr_set_draw_colour(0, 0, 0, 255, 30);
        S.fade_count = 1;
    } else if (S.fade_count < 30) {
        S.fade_count++;
    } else {
        mode_change(kChartStart);
        engc_part_set_flag_a(0);
        engc_request_handler(S.return_handler_id);
    }
}

void mode_machine(const Hit& hit) {
    switch (S.mode) {
    case kChartStart:
        // The chart comes up out of black, also after a scene that handed over to it lit.
        cscr_set_draw_colour(0, 0, 0, 255, 0);
        cscr_set_draw_colour(0, 0, 0, 0, 30);
        S.mode = kChartFree;
        break;
    case kChartFree: free_cursor(hit); break;
    case kChartNavigate: navigate(hit); break;
    case kChartMoving: {
        bool stop;
        if (!direction_moves(S.target_node, stop) && !stop && S.view.total < 1) back_to_resume();
        break;
    }
    case kChartScaling:
        if (hit.node >= 0 && S.resume_mode != 1) pull_cursor(hit);
        if (S.view.total < 1) back_to_resume();
        break;
    case kChartConfirm: confirm(hit); break;
    case kChartLeaving: leaving(); break;
    default: break;
    }
}

}  // namespace

void cchart_screen_run(int32_t later_frame) {
    if (!S.file_data) {
        engc_request_handler(S.return_handler_id);
        return;
    }
    if (later_frame == 0) {
        engc_part_set_flag_a(1);
        cchart_node_states_update();
        cchart_open_layout();
        S.mode = kChartStart;
    }
    cchart_view_update();
    cscene_ops().rect(0, 0, 6505, 480, 272, D().background);
    ChartPulse& p = cchart_pulse;
    p.value += p.direction == 0 ? 1 : -1;
    if (p.value > 30) p.value = 30, p.direction = 1;
    if (p.value < 0) p.value = 0, p.direction = 0;
    const Hit hit = node_pass();
    link_pass();
    if (hit.node >= 0 && S.mode != 2 && S.mode != 3 && S.mode != 4 && !steering()) pull_cursor(hit);
    overlays(hit);
    mode_machine(hit);
}
