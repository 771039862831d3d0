// Engine C's confirmation popup: a task that opens a framed box in two phases, reads the pad to
// pick one of two choice labels, closes in two phases and then waits for its caller to close it.
// At most one popup is open; its task slot is the interface state's.
#include <algorithm>
#include <cstring>

#include "game/engine_c/engine_c.h"
#include "game/engine_c/p2_data.h"
#include "game/engine_c/lerp.h"
#include "game/engine_c/scenes/key_row.h"
#include "game/pad/gutil_pad.h"
#include "game/util/scaled_draw.h"
#include "game/util/sound_table.h"
#include "game/util/task_slots.h"

namespace {

constexpr size_t kTextField = 256;
// The room left and right of the message texts inside the box's frame.
constexpr int32_t kTextMargin = 6;
// The labels are drawn 2 units right of where they are laid and their measure ends half a blank
// past their last letter: the brackets, laid from the label's start, are 2 units narrower than the
// measure, so that they hold the label's letters evenly.
constexpr int32_t kBracketTrim = 2;

struct CPopupData {
    uint8_t state;   // 0 widen, 1 grow, 2 ask, 3 shrink, 4 narrow, 5 done
    uint8_t finished;
    int16_t step;
    int32_t x, y, z;
    int32_t box_option;
    int16_t width;
    int16_t choice;   // 1 the left label, 0 the right one
    uint8_t keys_above;   // the row of keys over the box, not under it
    char text1[kTextField];
    char text2[kTextField];
};

// The popup's slot, or null: freeing every task (a module reset) ends the popup too, and its
// slot may run another task since.
TaskSlot* live() {
    TaskSlot*& t = engc_ui.popup_task;
    if (t && t->function != (uint64_t)(uintptr_t)engc_part_popup_frame) t = nullptr;
    return t;
}

CPopupData* data() { return (CPopupData*)engc_ui.popup_task->data; }

const P2PartsData& D() { return p2_data().parts; }

int32_t width_of(const char* text) { return engc_part_text_width(text, 0, 1, 1); }

// Into a zeroed field: texts longer than 254 bytes are cut there, so the field's last two-byte
// unit stays zero and ends the text.
void copy_text(char* field, const char* text) {
    if (text) memcpy(field, text, strnlen(text, kTextField - 2));
}

int32_t g_drawn_box[4];   // the box the popup drew last (or draws first): left, top, width, height

void draw_box(const CPopupData* p, int32_t left, int32_t top, int32_t w, int32_t h) {
    g_drawn_box[0] = left, g_drawn_box[1] = top, g_drawn_box[2] = w, g_drawn_box[3] = h;
    engc_part_sprite_draw8(0, left, top, p->z, w, h, D().colour_popup, p->box_option);
}

void text_at(const CPopupData* p, int32_t x, int32_t y, const char* text, const uint8_t* colour) {
    engc_part_text_draw(x, y, p->z - 1, text, 0, 0, colour, 1);
}

// The popup's keys, as it takes them and as its row names them: left and right (logical buttons
// 15 and 13) move between the answers, confirm (5) takes the one chosen, cancel (6) answers no.
enum PopupAction : int8_t { kPopupChoose, kPopupTake, kPopupNo };
struct PopupKey {
    int8_t buttons[2];   // below 0: none
    int8_t styles[2];
    bool repeating;
    PopupAction action;
};
constexpr PopupKey kPopupKeys[3] = {
    {{15, 13}, {kKeyLeft, kKeyRight}, true, kPopupChoose},
    {{5, -1}, {kKeyA, kKeyNone}, false, kPopupTake},
    {{6, -1}, {kKeyB, kKeyNone}, false, kPopupNo},
};
constexpr int32_t kKeyRowStep = -2;

bool taken(const PopupKey& k) {
    for (int8_t b : k.buttons)
        if (b >= 0 && (k.repeating ? gutil_pad_pressed_or_repeat(b) : gutil_pad_pressed(b))) return true;
    return false;
}

// The row of the popup's keys, centred in a band the box keeps for it under its labels (or over
// its texts, where its caller lays what stands below it), kRowGap units clear of them and of the
// box's edge, at the depth of the popup's texts.
constexpr int32_t kRowGap = 4;
void row_keys(SceneKey* keys) {
    for (int i = 0; i < 3; i++)
        keys[i] = {{kPopupKeys[i].styles[0], kPopupKeys[i].styles[1]}, D().popup_key_texts[kPopupKeys[i].action]};
}
int32_t row_height() { return engc_part_style_height(kKeyA, kKeyRowStep); }
int32_t band() { return kRowGap + row_height() + kRowGap; }
// The open box: 70 units round the texts and labels, and the row's band.
int32_t box_top(const CPopupData* p) { return p->y - 35 - (p->keys_above ? band() : 0); }
int32_t box_height() { return 70 + band(); }
// The box at a height of its opening or closing: from 48 units about the popup's centre to the
// open box, its middle moving with it.
int32_t box_top_at(const CPopupData* p, int32_t h) {
    const int32_t full = box_height(), shift = box_top(p) + full / 2 - p->y;
    return p->y - h / 2 + (full > 48 ? shift * (h - 48) / (full - 48) : 0);
}

// Its opening: 15 frames widening 48 units tall about its centre, then 10 growing taller.
constexpr int32_t kWiden = 15, kGrow = 10, kOpen = kWiden + kGrow;

// Its width at step t of its widening (kWiden: open): it widens fast and slows as it comes to its
// width, so that its question's line comes early in its opening.
int32_t width_at(const CPopupData* p, int32_t t) {
    const int32_t left = kWiden - std::clamp(t, 0, kWiden);
    return p->width - (p->width - 48) * left * left / (kWiden * kWiden);
}

void open_box(const CPopupData* p, int32_t* b) {
    b[0] = p->x - p->width / 2, b[1] = box_top(p), b[2] = p->width, b[3] = box_height();
}
// The box at step t of its opening (kOpen: open).
void box_at(const CPopupData* p, int32_t t, int32_t* b) {
    const int32_t w = width_at(p, t);
    const int32_t h = t < kWiden ? 48 : cscene_int_lerp(48, box_height(), t - kWiden, kGrow);
    b[0] = p->x - w / 2, b[1] = box_top_at(p, h), b[2] = w, b[3] = h;
}

// The popup's rows in the box b: its question's first line stands centred in the box's middle as
// it widens and moves to its place as it grows taller; its second line and the labels (and the
// bracket) keep their places about the box's middle. A row shows while the box holds it, clear of
// the question's first line, so that no two meet.
struct Row {
    int32_t x0, x1, y;
    bool shown;
};
void layout(const CPopupData* p, const int32_t* b, Row* rows) {
    int32_t open[4];
    open_box(p, open);
    const int32_t lh = engc_part_char_size(D().popup_line_char, 0, 0);
    const int32_t w1 = width_of(D().popup_labels[1]);
    const int32_t mid = b[1] + (b[3] - lh) / 2;
    const int32_t x0 = p->x - w1 - 8, x1 = p->x + 8 + width_of(D().popup_labels[0]);
    // Whether the box holds a row standing at `at`, laid at `laid` in the open box: it may reach
    // past the box's edge by as much as it does in the open box (a tall font's labels do).
    const auto holds = [&](int32_t l, int32_t r, int32_t at, int32_t laid) {
        const int32_t above = std::max(0, open[1] - (laid + lh / 6));
        const int32_t below = std::max(0, laid + lh - (open[1] + open[3]));
        return l >= b[0] && r <= b[0] + b[2] && at + lh / 6 + above >= b[1] && at + lh - below <= b[1] + b[3];
    };
    // How far two rows lh tall at a and c lie over each other.
    const auto over = [lh](int32_t a, int32_t c) { return std::max(0, std::min(a, c) + lh - std::max(a, c)); };
    const char* lines[2] = {p->text1[0] ? p->text1 : p->text2, p->text1[0] && p->text2[0] ? p->text2 : nullptr};
    const int32_t text_left = p->x - p->width / 2 + kTextMargin;
    const int32_t laid[3] = {p->y - 35, p->y - 35 + lh, p->y + lh / 2};
    const int32_t right[3] = {text_left + width_of(lines[0]), lines[1] ? text_left + width_of(lines[1]) : text_left, x1};
    const int32_t left[3] = {text_left, text_left, x0};
    // The first line's share of the way from the middle to its place.
    const auto toward = [&](int32_t from, int32_t to) {
        return b[3] < open[3] && open[3] > 48 ? from + (to - from) * (b[3] - 48) / (open[3] - 48) : to;
    };
    const int32_t first = toward(mid, cscene_held_y(laid[0], lh, open, b));
    const int32_t x = toward(p->x - (right[0] - text_left) / 2, text_left);
    rows[0] = {x, x + right[0] - text_left, first, lines[0][0] && holds(x, x + right[0] - text_left, first, laid[0])};
    for (int k = 1; k < 3; k++) {
        const int32_t at = cscene_held_y(laid[k], lh, open, b);
        // No nearer the first line than in the open box (a tall font's rows meet there).
        rows[k] = {left[k], right[k], at,
                   (k == 2 || (lines[1] && lines[1][0])) && holds(left[k], right[k], at, laid[k]) &&
                       over(at, first) <= over(laid[k], laid[0])};
    }
}

// The popup's texts, labels, bracket and keys in the box drawn now, at step t of its opening (or
// of its closing, the same steps back): each row comes once the box holds it, fading in as the box
// grows on (and going back as it shrinks).
void contents(const CPopupData* p, const int32_t* now, int32_t t, bool asking = false) {
    Row rows[3];
    layout(p, now, rows);
    int32_t first[3];
    for (int k = 0; k < 3; k++)
        first[k] = cscene_first_held(kOpen, [&](int32_t s) {
            int32_t b[4];
            Row then[3];
            box_at(p, s, b);
            layout(p, b, then);
            return then[k].shown;
        });
    // The answers come after the question they answer, and go before it.
    const char* lines[2] = {p->text1[0] ? p->text1 : p->text2, p->text2};
    for (int k = 0; k < 2; k++)
        if (lines[k][0] && (k == 0 || p->text1[0])) first[2] = std::max(first[2], first[k]);
    uint8_t colours[3][4];
    for (int k = 0; k < 3; k++) {
        if (!rows[k].shown) continue;
        cscene_held_colour(colours[k], D().colour_popup, t, first[k], kOpen);
        rows[k].shown = colours[k][3] > 0;
    }
    for (int k = 0; k < 2; k++)
        if (rows[k].shown) text_at(p, rows[k].x0, rows[k].y, lines[k], colours[k]);
    // The labels and the bracket round the one chosen move as one.
    if (rows[2].shown) {
        const int32_t w1 = width_of(D().popup_labels[1]), y = rows[2].y;
        text_at(p, p->x - w1 - 8, y, D().popup_labels[1], colours[2]);
        text_at(p, p->x + 8, y, D().popup_labels[0], colours[2]);
        const int32_t bx = p->choice ? p->x - w1 - 8 : p->x + 8;
        engc_part_draw_ui_c(bx, y - 1, p->z - 2, width_of(D().popup_labels[p->choice ? 1 : 0]) - kBracketTrim,
                            engc_part_line_size1(0, 0), colours[2], 0);
    }
    // Its keys stand once it asks.
    if (!asking) return;
    const int32_t y = p->keys_above ? box_top(p) + kRowGap : p->y + 35 + kRowGap;
    SceneKey keys[3];
    row_keys(keys);
    const int32_t w = cscene_key_row_width(keys, 3, kKeyRowStep);
    cscene_key_row_draw(keys, 3, p->x - w / 2, y, p->z - 1, D().colour_popup, kKeyRowStep);
}

void ask(CPopupData* p) {
    const int32_t g = gutil_snd_active_group();
    if (taken(kPopupKeys[kPopupChoose])) {
        p->choice = !p->choice;
        gutil_se_play_10(g);
    }
    if (taken(kPopupKeys[kPopupTake])) {
        p->state++;
        gutil_se_play_01(g);
    } else if (taken(kPopupKeys[kPopupNo])) {
        p->state++;
        p->choice = 0;
        gutil_se_play_04(g);
    }
    int32_t b[4];
    open_box(p, b);
    const ScaledTraceBox box("popup", b[0], b[1], b[2], b[3]);
    contents(p, b, kOpen, true);
    draw_box(p, b[0], b[1], b[2], b[3]);
}

// The box growing taller or shorter, at a height, its contents with it (at step t of its opening):
// its top may stand a frame or two as it goes, so that it is named the popup's box.
void growing(const CPopupData* p, int32_t h, int32_t t) {
    const int32_t b[4] = {p->x - p->width / 2, box_top_at(p, h), p->width, h};
    const ScaledTraceBox box("popup", b[0], b[1], b[2], b[3]);
    contents(p, b, t);
    draw_box(p, b[0], b[1], b[2], b[3]);
}

// The box widening or narrowing, at a width, 48 units about the popup's centre, the rows it holds
// with it.
void widening(const CPopupData* p, int32_t w, int32_t t) {
    const int32_t b[4] = {p->x - w / 2, p->y - 24, w, 48};
    const ScaledTraceBox box("popup", b[0], b[1], b[2], b[3], w > 0);
    if (w > 0) contents(p, b, t);
    draw_box(p, b[0], b[1], b[2], b[3]);
}

// One frame of a two-phase motion: its value at the step, then the step on; true at its end.
bool motion(CPopupData* p, int32_t from, int32_t to, int32_t total, int32_t* value) {
    *value = cscene_int_lerp(from, to, p->step, total);
    return ++p->step >= total;
}

}  // namespace

int32_t engc_part_popup_open(int32_t x, int32_t y, int32_t z, const char* text1, const char* text2, int32_t option) {
    if (live()) return 0;
    engc_ui.popup_task = gutil_task_create(1, 1, (int32_t)sizeof(CPopupData), engc_part_popup_frame);
    if (!engc_ui.popup_task) return 0;
    CPopupData* p = data();
    memset(p, 0, sizeof *p);
    copy_text(p->text1, text1);
    copy_text(p->text2, text2);
    p->x = x;
    p->y = y;
    p->z = z;
    p->box_option = option;
    int32_t w = width_of(p->text1);
    if (const int32_t w2 = width_of(p->text2); w2 > w) w = w2;
    if (const int32_t least = width_of(D().popup_min_text); w < least) w = least;
    p->width = (int16_t)(w + 2 * kTextMargin);
    // The box it draws first, at the start of its widening.
    g_drawn_box[0] = x - 24, g_drawn_box[1] = y - 24, g_drawn_box[2] = 48, g_drawn_box[3] = 48;
    return 1;
}

// A popup that went with its task reads as finished, answered 0.
int32_t engc_part_popup_state() { return live() ? data()->finished : 1; }
bool engc_part_popup_asking() { return live() && data()->state == 2; }
bool engc_part_popup_box(int32_t* box) {
    if (!live()) return false;
    const CPopupData* p = data();
    // The box at the popup's step now, as its next frame draws it (the caller may draw before or
    // after the popup's task runs, so the box drawn last counts too).
    int32_t b[4] = {};
    switch (p->state) {
    case 0:
    case 4: {
        const int32_t v = width_at(p, p->state == 0 ? p->step : kWiden - p->step);
        b[0] = p->x - v / 2, b[1] = p->y - 24, b[2] = v, b[3] = 48;
        break;
    }
    case 1:
    case 3: {
        const int32_t h = p->state == 1 ? cscene_int_lerp(48, box_height(), p->step, 10) : cscene_int_lerp(box_height(), 48, p->step, 10);
        b[0] = p->x - p->width / 2, b[1] = box_top_at(p, h), b[2] = p->width, b[3] = h;
        break;
    }
    case 2: b[0] = p->x - p->width / 2, b[1] = box_top(p), b[2] = p->width, b[3] = box_height(); break;
    default: break;
    }
    const int32_t* d = g_drawn_box;
    // Closing, the box only shrinks: the one drawn before is larger than any it draws now.
    const bool closing = (p->state == 3 || p->state == 4) && b[2] > 0 && b[3] > 0;
    if (closing) {
        memcpy(box, b, sizeof b);
    } else if (b[2] <= 0 || b[3] <= 0) {
        memcpy(box, d, sizeof g_drawn_box);
    } else if (d[2] <= 0 || d[3] <= 0) {
        memcpy(box, b, sizeof b);
    } else {
        const int32_t l = std::min(b[0], d[0]), t = std::min(b[1], d[1]);
        box[0] = l, box[1] = t;
        box[2] = std::max(b[0] + b[2], d[0] + d[2]) - l, box[3] = std::max(b[1] + b[3], d[1] + d[3]) - t;
    }
    return box[2] > 0 && box[3] > 0;
}
int32_t engc_part_popup_step() {
    if (!live()) return 0;
    const CPopupData* p = data();
    switch (p->state) {
    case 0: return p->step;
    case 1: return kWiden + p->step;
    case 2: return kOpen;
    case 3: return kOpen - p->step;
    case 4: return std::max(0, kWiden - 1 - p->step);
    default: return 0;
    }
}
int32_t engc_part_popup_steps() { return kOpen; }
bool engc_part_popup_opening() { return live() && data()->state < 2; }
bool engc_part_popup_box_at(int32_t step, int32_t* box) {
    if (!live()) return false;
    box_at(data(), std::clamp(step, 0, kOpen), box);
    return true;
}
bool engc_part_popup_full_box(int32_t* box) {
    if (!live()) return false;
    const CPopupData* p = data();
    box[0] = p->x - p->width / 2, box[1] = box_top(p), box[2] = p->width, box[3] = box_height();
    return true;
}
int32_t engc_part_popup_result() { return live() ? data()->choice : 0; }
void engc_part_popup_set_result(int32_t v) {
    if (live()) data()->choice = v != 0;
}

void engc_part_popup_close() {
    if (live()) gutil_task_free(engc_ui.popup_task);
    engc_ui.popup_task = nullptr;
}

void engc_part_popup_frame(TaskSlot* task) {
    CPopupData* p = (CPopupData*)task->data;
    int32_t v, t;
    switch (p->state) {
    case 0:
        t = p->step;
        v = width_at(p, t);
        if (++p->step >= kWiden) p->state = 1, p->step = 0;
        widening(p, v, t);
        break;
    case 1:
        t = kWiden + p->step;
        if (motion(p, 48, box_height(), kGrow, &v)) p->state = 2, p->step = 0;
        growing(p, v, t);
        break;
    case 2:
        ask(p);
        break;
    case 3:
        t = kOpen - p->step;
        if (motion(p, box_height(), 48, kGrow, &v)) p->state = 4, p->step = 0;
        growing(p, v, t);
        break;
    case 4:
        // Narrowing back as it widened, gone after its narrowest.
        t = kWiden - 1 - p->step;
        v = width_at(p, kWiden - p->step);
        if (++p->step >= kWiden) p->state = 5, p->finished = 1;
        widening(p, v, t);
        break;
    default:
        break;   // closed up: nothing is drawn until the caller closes it
    }
}

void engc_part_popup_keys_above() {
    if (live()) data()->keys_above = 1;
}
