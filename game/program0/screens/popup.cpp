// The two-choice popup: a task that opens a box over 25 frames, lets the player choose between two
// labels, and closes it over 25 more.
#include <algorithm>
#include <cstring>

#include "game/foundation/gfx_object.h"
#include "game/program0/p0_data.h"
#include "game/program0/program0.h"
#include "game/program0/screens/fade.h"
#include "game/pad/gutil_pad.h"
#include "game/util/scaled_draw.h"
#include "game/util/sound_table.h"
#include "game/util/task_slots.h"

TaskSlot* mode_popup_slot;

namespace {

constexpr size_t kPopupText = 256;
constexpr int32_t kKeysStep = -3;   // the key row's size step

struct PopupData {
    uint8_t state;      // 0 open width, 1 open height, 2 choosing, 3 close height, 4 close width, 5 done
    uint8_t finished;
    int16_t counter;
    int32_t x, y, z;    // the box's centre and depth
    int16_t width;      // the widest text
    int16_t choice;     // 1 the left label, 0 the right one
    char text1[kPopupText];
    char text2[kPopupText];
};
static_assert(sizeof(PopupData) == 532);

// A reset of the task table frees the popup's task under it: the slot is then forgotten, so that
// it is neither read nor freed again once another task has taken it.
PopupData* data() {
    if (mode_popup_slot && mode_popup_slot->function != (uint64_t)(uintptr_t)mode_popup_task) mode_popup_slot = nullptr;
    return mode_popup_slot ? (PopupData*)mode_popup_slot->data : nullptr;
}

// Cut to the field, whole two-byte characters only.
void copy_text(char* dest, const char* src) {
    size_t n = strlen(src);
    if (n >= kPopupText) n = (kPopupText - 1) & ~(size_t)1;
    memcpy(dest, src, n);
    dest[n] = 0;
}

int32_t width(const char* text) { return text[0] ? mode_text_width(text, 0, 1) : 0; }

// The key row's parts stand a blank apart.
constexpr char kKeysGap[] = "  ";
int32_t keys_width() { return mode_text_parts_width(p0_data().popup_keys, 3, kKeysStep, kKeysGap); }

int32_t spacing() {
    const uint8_t* t = (const uint8_t*)p0_data().popup_spacing_text;
    return mode_char_width_alt((uint16_t)(t[0] | t[1] << 8), 0, 1);
}

// The box's growth in frames: 15 wide, then 10 high; 25 once it stands open.
constexpr int32_t kGrown = 25;

// The top of a line h high drawn at y in the open box, in the box grown by v of its 48 units of
// height: its middle keeps its share of the way from the box's middle row (y + 8 at every height)
// to the box's edge.
int32_t line_at(const PopupData& d, int32_t y, int32_t h, int32_t v) {
    const int32_t row = d.y + 8;
    return v >= 48 ? y : row + (2 * y + h - 2 * row) * (48 + v) / 192 - h / 2;
}

// The frame of the box's growth from which it holds a line h high drawn at y in the open box,
// reaching e units each side of its middle: 8 units in from its sides, within its top and foot.
// Its letters stand on the foot of a cell L high at full size: they reach L below its top.
int32_t holds_from(const PopupData& d, int32_t e, int32_t y, int32_t h) {
    const int32_t foot = std::max(h, spacing());
    for (int32_t t = 0; t < kGrown; t++) {
        const int32_t w = t < 15 ? gutil_lerp_int(0, d.width, t, 15) : d.width;
        const int32_t v = t < 15 ? 0 : gutil_lerp_int(0, 48, t - 15, 10), top = line_at(d, y, h, v);
        if (w / 2 + 16 >= e && top >= d.y + 8 - (48 + v) / 2 && top + foot <= d.y + 8 + (48 + v) / 2) return t;
    }
    return kGrown;
}

// The question, its answers and its key row in the box at a frame t of its growth, grown by v of
// its 48 units of height: each letter of the question fades in from nothing on the frame the box
// first holds it to the growth's last (its lines come from the box's middle as it widens), the key
// row with the labels, which stand off the middle, from the frame the box holds both, not before the
// question's first letters; their lines spread from the box's middle with it.
// Closing, they fade out by the time its height has gone.
void contents(const PopupData& d, int32_t v, int32_t t, bool closing) {
    // The box runs from x - W / 2 - 16 to x + W / 2 + 32: its middle is x + 8. Each line of the
    // question, and the gap between the two labels, stand on that middle.
    const int32_t L = spacing(), mid = d.x + 8, keys_h = L * 7 / 10;
    const auto at = [&](int32_t y, int32_t h) { return line_at(d, y, h, v); };
    const char* yes = p0_data().popup_labels[0];
    const char* no = p0_data().popup_labels[1];
    const int32_t wl = mode_text_width(yes, 0, 1), wr = mode_text_width(no, 0, 1);
    const int32_t y1 = d.text2[0] ? d.y - L / 2 - 24 : d.y - 24, y2 = d.y + L / 2 - 24;
    int32_t colour[4];
    const auto from = [&](int32_t f) {
        f = std::min(f, kGrown - 1);
        memcpy(colour, p0_data().colour_default, sizeof colour);
        colour[3] = colour[3] * std::clamp(t - f, 0, kGrown - f) / (kGrown - f);
        if (closing) colour[3] = colour[3] * std::clamp(t - 20, 0, 5) / 5;
        return colour[3] > 0;
    };
    // A line of the question, letter by letter, each from the frame the box holds it (it reaches
    // that far each side of the middle); the frame its first letter comes.
    const auto line = [&](const char* text, int32_t y) {
        const int32_t n = (int32_t)strlen(text), top = at(y, L);
        const auto letter_at = [&](int32_t i, char* letter) {
            letter[0] = text[i], letter[1] = i + 1 < n ? text[i + 1] : '\0', letter[2] = '\0';
            return width(letter);
        };
        char letter[3];
        int32_t w = 0, first = kGrown;
        for (int32_t i = 0; i < n; i += 2) w += letter_at(i, letter);
        for (int32_t i = 0, x = 0; i < n; i += 2) {
            const int32_t cw = letter_at(i, letter), f = holds_from(d, std::max(w / 2 - x, x + cw - w / 2), y, L);
            first = std::min(first, f);
            if (from(f)) mode_text_draw(mid - w / 2 + x, top, d.z + 1, letter, 0, 0, colour, 0);
            x += cw;
        }
        return first;
    };
    const int32_t f1 = line(d.text1, y1);
    const int32_t f2 = d.text2[0] ? line(d.text2, y2) : 0;
    const int32_t fk = holds_from(d, keys_width() / 2, d.y + 38, keys_h);
    const int32_t fl = std::max({holds_from(d, std::max(wl, wr) + 34, d.y + 16, L + 1), f1, f2, fk});
    // The labels and the caps round the one chosen move as one, the caps a unit under their line.
    if (from(fl)) {
        const int32_t labels = at(d.y + 16, L);
        mode_text_draw(mid - wl - 16, labels, d.z + 1, yes, 0, 0, colour, 0);
        mode_text_draw(mid + 16, labels, d.z + 1, no, 0, 0, colour, 0);
        if (d.choice == 1) mode_draw_atlas_caps(mid - wl - 18, labels + 1, d.z + 2, wl, L, colour);
        else mode_draw_atlas_caps(mid + 14, labels + 1, d.z + 2, wr, L, colour);
    }
    // The keys the popup takes, in small type under its labels, centred in its box: they name what
    // the labels do, so they come and go with them.
    if (from(fl))
        mode_text_draw_parts_gap(mid - keys_width() / 2, at(d.y + 38, keys_h), d.z + 1, p0_data().popup_keys, 3, kKeysStep,
                                 colour, kKeysGap);
}

// The box at a width and height, at a frame t of its growth (its texts coming in with it as it
// opens, and going as it closes).
void box(const PopupData& d, int32_t w, int32_t h, int32_t y, int32_t t, bool closing = false) {
    const ScaledTraceBox in_box("popup", (float)(d.x - w / 2 - 16), (float)y, (float)(w + 48), (float)h);
    contents(d, h - 48, t, closing);
    mode_draw_rect(0, d.x - w / 2 - 16, y, d.z, w + 48, h, p0_data().colour_default, 1);
}

void choose(PopupData& d) {
    if (gutil_pad_button_state_rep(15, 0) || gutil_pad_button_state_rep(13, 0)) {
        d.choice = (int16_t)(1 - d.choice);
        gutil_se_play_10(gutil_snd_active_group());
    }
    if (gutil_pad_button_state_rep(5, 0)) {
        d.state = 3;
        gutil_se_play_01(gutil_snd_active_group());
    } else if (gutil_pad_button_state_rep(6, 0)) {
        d.state = 3;
        d.choice = 0;
        gutil_se_play_04(gutil_snd_active_group());
    }
    box(d, d.width, 96, d.y - 40, kGrown);
}

// One frame of an animation of n frames: the value at the counter, then the counter moves on.
int32_t animate(PopupData& d, int32_t from, int32_t to, int32_t n, uint8_t next) {
    const int32_t v = gutil_lerp_int(from, to, d.counter, n);
    d.counter = (int16_t)(d.counter + 1);
    if (d.counter == n) {
        d.state = next;
        d.counter = 0;
        if (next == 5) d.finished = 1;
    }
    return v;
}

}  // namespace

namespace {

// The box the task draws at a counter of its state: left, top, width, height.
void box_at(const PopupData& d, int32_t counter, int32_t* b) {
    const int32_t W = d.width;
    int32_t w = W, h = 96, y = d.y - 40;
    if (d.state == 0 || d.state == 4) {
        w = d.state == 0 ? gutil_lerp_int(0, W, counter, 15) : gutil_lerp_int(W, 0, counter, 15);
        h = 48, y = d.y - 16;
    } else if (d.state == 1 || d.state == 3) {
        const int32_t v = d.state == 1 ? gutil_lerp_int(0, 48, counter, 10) : gutil_lerp_int(48, 0, counter, 10);
        h = v + 48, y = d.y - v / 2 - 16;
    }
    b[0] = d.x - w / 2 - 16, b[1] = y, b[2] = w + 48, b[3] = h;
}

}  // namespace

bool mode_popup_box(int32_t* box) {
    const PopupData* d = data();
    if (!d || d->state > 4) return false;
    // Its task runs after the scenes draw: the box it draws at its counter now.
    box_at(*d, d->counter, box);
    return true;
}

int32_t mode_popup_veil() {
    const PopupData* d = data();
    if (!d || d->state > 4) return 0;
    return d->state == 0 ? d->counter : d->state == 4 ? 15 - d->counter : 15;
}

int32_t mode_popup_keys_alpha(int32_t full, int32_t veil) {
    if (veil <= 0) return full;
    const int32_t top = std::min<int32_t>(full, 64), faint = full / 6;
    return top - (top - faint) * std::min<int32_t>(veil, 15) / 15;
}

bool mode_popup_closing() {
    const PopupData* d = data();
    return d && (d->state == 3 || d->state == 4);
}

void mode_popup_task(TaskSlot* slot) {
    PopupData& d = *(PopupData*)slot->data;
    const int32_t W = d.width;
    // The page under the popup is veiled while it stands, the veil coming and going as its box
    // opens and closes.
    if (d.state <= 4) scr_notice_veil(d.z - 50, 128 * mode_popup_veil() / 15);
    switch (d.state) {
    case 0: {
        const int32_t t = d.counter, w = animate(d, 0, W, 15, 1);
        box(d, w, 48, d.y - 16, t);
        break;
    }
    case 1:
    case 3: {
        const bool closing = d.state == 3;
        const int32_t t = closing ? kGrown - d.counter : 15 + d.counter;
        const int32_t h = closing ? animate(d, 48, 0, 10, 4) : animate(d, 0, 48, 10, 2);
        box(d, W, h + 48, d.y - h / 2 - 16, t, closing);
        break;
    }
    case 2:
        choose(d);
        break;
    case 4: {
        const int32_t t = 15 - d.counter, w = animate(d, W, 0, 15, 5);
        box(d, w, 48, d.y - 16, t, true);
        break;
    }
    default:
        break;
    }
}

bool mode_popup_open(int32_t x, int32_t y, int32_t z, const char* text1, const char* text2) {
    if (data()) return false;
    mode_popup_slot = gutil_task_create(1, 1, sizeof(PopupData), mode_popup_task);
    if (mode_popup_slot && !mode_popup_slot->data) {   // no room for its data
        gutil_task_free(mode_popup_slot);
        mode_popup_slot = nullptr;
    }
    if (!mode_popup_slot) return false;
    PopupData& d = *data();
    memset(&d, 0, sizeof d);
    copy_text(d.text1, text1);
    if (text2) copy_text(d.text2, text2);
    d.x = x - 8;
    d.y = y;
    d.z = z;
    int32_t w = width(p0_data().popup_min_text);
    if (width(d.text1) > w) w = width(d.text1);
    if (width(d.text2) > w) w = width(d.text2);
    // The box (W + 48 wide) holds the key row too, 8 units in from each side.
    if (keys_width() - 32 > w) w = keys_width() - 32;
    d.width = (int16_t)w;
    return true;
}

int32_t mode_popup_state() {
    const PopupData* d = data();
    return d ? d->finished : 0;
}

int32_t mode_popup_result() {
    const PopupData* d = data();
    return d ? d->choice : 0;
}

void mode_popup_close() {
    if (data()) gutil_task_free(mode_popup_slot);
    mode_popup_slot = nullptr;
}
