// Logical-button and stick queries over the pad records, and the per-frame pad step.
#include "game/pad/gutil_pad.h"

#include <cstring>

#include "game/foundation/app_flags.h"
#include "game/foundation/game_data.h"
#include "game/util/frame_timer.h"
#include "platform_modules/plt.h"

StickRepeat gutil_stick_repeat[4];
int32_t gutil_no_controller_frames;

namespace {

// The record's bits are the console's buttons: A 0, B 1, X 2, Y 3, the stick clicks 4 and 5, L 6,
// R 7, ZL 8, ZR 9, Plus 10, Minus 11, the D-pad left, up, right and down 12 to 15, the left stick's
// directions 16 to 19 in the same order.
enum : uint64_t {
    kA = 1ull << 0, kB = 1ull << 1, kX = 1ull << 2, kY = 1ull << 3, kStickL = 1ull << 4, kStickR = 1ull << 5,
    kL = 1ull << 6, kR = 1ull << 7, kZL = 1ull << 8, kZR = 1ull << 9, kPlus = 1ull << 10, kMinus = 1ull << 11,
    kLeft = 1ull << 12, kUp = 1ull << 13, kRight = 1ull << 14, kDown = 1ull << 15,
};

// The logical buttons in the console's convention: 5 confirms (A) and 6 goes back (B), as the
// menus' guides show, and so do 16 and 17 (open, back); 12 to 15 are up, right, down and left on
// the D-pad, one bit each (the queries ask the left stick's bit of the same direction beside it).
// The page keys 2 and 3 are L and R, 1 and 0 ZL and ZR; 4 is X, 7 Plus (the pause box), 8 Y, 9 and
// 10 the stick clicks, 11 Minus. The handheld
// controller and controller 0; the full-controller, handheld and dual styles accepted.
const PadData kDefaults = {
    {kZR, kZL, kL, kR, kX, kA, kB, kPlus, kY, kStickR, kStickL, kMinus, kUp, kRight, kDown, kLeft, kA, kB},
    kGsysHandheldId,
    0,
    {1, 2, 4},
};

constexpr float kFirstRepeat = 0.23333333f;
constexpr float kRepeat = 0.05f;

uint64_t mask_of(int32_t button) {
    if (button < 0 || button >= kLogicalButtons) plt_fatal("pad: logical button %d has no mask", (int)button);
    return gutil_pad_data().logical_masks[button];
}
PadRecord* pad0() { return gutil_pad_record(gutil_pad_system(), 0); }

// A mask of one D-pad bit stands for its direction: the left stick's bit of the same direction is
// asked on its own beside it and the larger answer wins. Any other mask is asked as it is, so a mask
// of several bits keeps its every-bit meaning.
uint64_t stick_twin(uint64_t m) { return m == kLeft || m == kUp || m == kRight || m == kDown ? m << 4 : 0; }
template <class Query>
auto with_stick(uint64_t m, Query q) {
    auto answer = q(m);
    if (const uint64_t twin = stick_twin(m)) {
        const auto other = q(twin);
        if (other > answer) answer = other;
    }
    return answer;
}

int32_t state_rep(const PadRecord* r, uint64_t m) {
    if (gutil_pad_all_pressed(r, m)) return 2;
    return gutil_pad_any_repeat(r, m) ? 1 : 0;
}
int32_t state_held(const PadRecord* r, uint64_t m) {
    if (gutil_pad_all_pressed(r, m)) return 2;
    return gutil_pad_any_held(r, m) ? 1 : 0;
}
bool pressed_or_repeat(const PadRecord* r, uint64_t m) {
    return gutil_pad_all_repeat(r, m) || gutil_pad_any_repeat(r, m) || gutil_pad_all_pressed(r, m);
}

void connect_screen() {
    plt_hid_set_pad_mode(1);
    const PadData& d = gutil_pad_data();
    uint32_t styles = gutil_bits_or(&d.accepted_styles[0], &d.accepted_styles[1]);
    styles = gutil_bits_or(&styles, &d.accepted_styles[2]);
    plt_hid_set_supported_npad_style_set(styles);
    uint8_t record[kPltConnectArgBytes];
    plt_hid_connect_arg_init(record);
    record[5] = 1;
    const uint32_t result = plt_hid_show_connect_screen(record);
    (void)result;
}

}  // namespace

const PadData& gutil_pad_data() {
    const PadData* d = game_data().pad;
    return d ? *d : kDefaults;
}


InputSystem* gutil_pad_system() { return &gsys_input; }
PadRecord* gutil_pad_record(InputSystem*, int32_t pad) { return &gsys_pad_records[pad]; }

bool gutil_pad_all_pressed(const PadRecord* r, uint64_t m) { return (m & ~r->pressed) == 0; }
bool gutil_pad_any_held(const PadRecord* r, uint64_t m) { return (m & r->held) != 0; }
bool gutil_pad_any_repeat(const PadRecord* r, uint64_t m) { return (m & r->repeat) != 0; }
bool gutil_pad_all_repeat(const PadRecord* r, uint64_t m) { return (m & ~r->repeat) == 0; }
int32_t gutil_pad_stick_entry_x(const PadRecord* r, int32_t stick) { return r->sticks[stick].x; }
int32_t gutil_pad_stick_entry_y(const PadRecord* r, int32_t stick) { return r->sticks[stick].y; }

bool gutil_bits_test(const uint32_t* set, int word, uint32_t mask) { return (set[word] & mask) != 0; }
uint32_t* gutil_bits_or_assign(uint32_t* a, const uint32_t* b) {
    *a |= *b;
    return a;
}
uint32_t gutil_bits_or(const uint32_t* a, const uint32_t* b) {
    uint32_t c = *a;
    gutil_bits_or_assign(&c, b);
    return c;
}
void gutil_words_or(uint32_t* dst, const uint32_t* src, int count) {
    for (int i = 0; i < count; i++) dst[i] |= src[i];
}

bool gutil_pad_none_connected() {
    const PadData& d = gutil_pad_data();
    const uint32_t handheld = plt_hid_get_npad_style_set(&d.handheld_id);
    if (gutil_bits_test(&handheld, 0, 2)) return false;
    const uint32_t full = plt_hid_get_npad_style_set(&d.full_id);
    return !gutil_bits_test(&full, 0, 1) && !gutil_bits_test(&full, 0, 4);
}

int32_t gutil_pad_button_state_rep(int32_t button, int32_t pad) {
    const PadRecord* r = gutil_pad_record(gutil_pad_system(), pad);
    return with_stick(mask_of(button), [r](uint64_t m) { return state_rep(r, m); });
}

int32_t gutil_pad_button_state(int32_t button) {
    if (app_game_selector.running == 1) return gutil_pad_button_state_rep(button, 0);
    const PadRecord* r = pad0();
    return with_stick(mask_of(button), [r](uint64_t m) { return state_held(r, m); });
}

bool gutil_pad_pressed(int32_t button) {
    const PadRecord* r = pad0();
    return with_stick(mask_of(button), [r](uint64_t m) { return gutil_pad_all_pressed(r, m); });
}
bool gutil_pad_pressed_b(int32_t button) { return gutil_pad_pressed(button); }
bool gutil_pad_held(int32_t button, int32_t pad) {
    const PadRecord* r = gutil_pad_record(gutil_pad_system(), pad);
    return with_stick(mask_of(button), [r](uint64_t m) { return gutil_pad_any_held(r, m); });
}

bool gutil_pad_pressed_or_repeat(int32_t button) {
    const PadRecord* r = pad0();
    return with_stick(mask_of(button), [r](uint64_t m) { return pressed_or_repeat(r, m); });
}

int32_t gutil_pad_button_state_rep_own(int32_t button, int32_t pad) {
    return state_rep(gutil_pad_record(gutil_pad_system(), pad), mask_of(button));
}
bool gutil_pad_pressed_own(int32_t button) { return gutil_pad_all_pressed(pad0(), mask_of(button)); }
bool gutil_pad_held_own(int32_t button, int32_t pad) {
    return gutil_pad_any_held(gutil_pad_record(gutil_pad_system(), pad), mask_of(button));
}
bool gutil_pad_pressed_or_repeat_own(int32_t button) { return pressed_or_repeat(pad0(), mask_of(button)); }

int32_t gutil_pad_stick_x() { return gutil_pad_stick_entry_x(pad0(), 0); }
int32_t gutil_pad_stick_y() { return gutil_pad_stick_entry_y(pad0(), 0); }
int32_t gutil_pad_stick1_x() { return gutil_pad_stick_entry_x(pad0(), 1); }
int32_t gutil_pad_stick1_y() { return gutil_pad_stick_entry_y(pad0(), 1); }

bool gutil_pad_any_button() {
    static const int32_t kOrder[16] = {4, 5, 6, 7, 12, 13, 14, 15, 3, 1, 10, 2, 0, 9, 8, 11};
    for (int32_t b : kOrder)
        if (gutil_pad_button_state(b)) return true;
    return false;
}

void gutil_pad_update() {
    if (!gutil_pad_none_connected()) {
        gutil_no_controller_frames = 0;
    } else if (++gutil_no_controller_frames >= 180) {
        connect_screen();
        gutil_no_controller_frames = 0;
    }
    for (StickRepeat& r : gutil_stick_repeat) r.prev = r.value;
    gutil_stick_repeat[0].value = gutil_pad_stick_x();
    gutil_stick_repeat[1].value = gutil_pad_stick_y();
    gutil_stick_repeat[2].value = gutil_pad_stick1_x();
    gutil_stick_repeat[3].value = gutil_pad_stick1_y();
    for (StickRepeat& r : gutil_stick_repeat) {
        r.state = 0;
        if (plt_abs(r.prev) <= 79 && plt_abs(r.value) >= 80) {
            r.state = 1;
            r.timer = 0;
            r.delay = kFirstRepeat;
        }
        if (plt_abs(r.value) <= 79) {
            r.state = 0;
            r.value = 0;
            r.timer = 0;
            r.delay = 0;
        }
        if (r.delay != 0) {
            r.timer += gutil_frame_timer_delta();
            if (!(r.timer < r.delay)) {
                r.state = 2;
                r.delay = kRepeat;
                r.timer = 0;
            }
        }
    }
}
