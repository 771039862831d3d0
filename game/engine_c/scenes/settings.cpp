// The settings scene's record, entry set-up and state machine: the fades between its two pages,
// the leaving fade that restores the levels in force at entry (or at the last apply), and the
// message after an apply that leads on to the save and load scene's system-file write.
#include "game/engine_c/scenes/settings.h"
#include <algorithm>

#include "game/engine_c/engine_c.h"
#include "game/engine_c/lerp.h"
#include "game/engine_c/parts/parts.h"
#include "game/engine_c/parts/text_units.h"
#include "game/engine_c/scenes/key_row.h"
#include "game/engine_c/scenes/save.h"
#include "game/engine_c/scenes/scene_ops.h"
#include "game/foundation/handles.h"
#include "game/foundation/module_exit.h"
#include "game/pad/gutil_pad.h"
#include "game/services/save_job.h"
#include "game/util/sound_table.h"
#include "game/util/sys_setup.h"
#include "platform_modules/plt.h"

CSettingsScene cscene_settings;

namespace {

CSettingsScene& S = cscene_settings;

// Eight slots shaped as the pad: 6 and 7 on top, 0 and 1 below them, 5, 2, 3 across and 4 last;
// each label stands 14 above its slot, and the six-slot title where slots 6 and 7 stand.
const CSettingsData kBuiltIn = {
    {{40, 60}, {40, 96}, {40, 132}, {40, 170}, {40, 204}},
    {{-80, -40}, {80, -40}, {0, 10}, {110, 10}, {0, 60}, {-110, 10}, {-80, -80}, {80, -80}},
    {{-80, -80}, {80, -80}},
    {{-80, -54}, {80, -54}, {0, -4}, {110, -4}, {0, 46}, {-110, -4}, {-80, -94}, {80, -94}},
    {"Advance"_units, "Back"_units, "Menu"_units, "Skip"_units, "Auto"_units, "Log"_units, "Hide"_units, "Chart"_units,
     "Voice"_units, "Quick"_units, "None"_units},
    // Each slot's label names the input the play scene takes it from: Y, Minus, the stick tilted
    // (A then takes what the tilt shows), L and R; in the six-slot layout L and R open the log.
    {"Y"_units, "Minus"_units, "Tilt up"_units, "Tilt right"_units, "Tilt down"_units, "Tilt left"_units, "L"_units,
     "R"_units},
    {"Y"_units, "Minus"_units, "Tilt up"_units, "Tilt right"_units, "Tilt down"_units, "Tilt left"_units, "L"_units,
     "R"_units},
    "Log"_units,
    {"Six inputs"_units, "Eight inputs"_units},
    {"The settings are kept."_units, "They are stored next."_units},
    {255, 255, 255, 255},
    {255, 224, 96, 255},
    {200, 230, 255, 255},
    {180, 180, 200, 255},
    {"Choose"_units, "Change"_units, "Open"_units, "Keep"_units, "Defaults"_units, "Back"_units, "Layout"_units,
     "Take"_units, "OK"_units},
};
const CSettingsData* g_data = &kBuiltIn;

uint8_t* bank() { return (uint8_t*)engc_system_record; }
uint8_t bank_byte(int i) { return engc_system_record ? bank()[i] : 0; }

void set_state(uint8_t k) {
    S.state = k;
    S.frame = 0;
    S.spare[0] = S.spare[1] = 0;
    S.picker_closing = 0;
}

void fade(int32_t alpha) { cscr_set_draw_colour(0, 0, 0, alpha, 30); }

// The six-input layout fixes slots 6 and 7 (they are not drawn): a cursor left on one moves to
// the slot under it, one the player can change.
void keep_cursor_on_a_changeable_slot() {
    if (S.layout_flag == 1 && (S.slot_cursor == 6 || S.slot_cursor == 7)) S.slot_cursor = (int16_t)(S.slot_cursor - 6);
}

void reload_second_page() {
    for (int i = 0; i < 8; i++) S.slots[i] = bank_byte(kSettingsSlotBytes + i);
    S.layout_flag = (uint8_t)(bank_byte(kSettingsFlagByte) >> 1 & 1);
}

// The levels the leaving fade restores.
void remember_levels() {
    S.music_level = (int16_t)gutil_snd_bgm_setting();
    S.third_level = (int16_t)gutil_return_zero();
    S.effects_level = (int16_t)gutil_snd_se_setting();
}

// States 2 and 5: out to black, the page swapped at frame 30, back in by frame 60.
void page_fade(uint8_t page, uint8_t next, bool reload) {
    if (S.frame == 0) {
        fade(255);
        S.frame++;
    } else if (S.frame == 30) {
        if (reload) reload_second_page();
        S.page = page;
        if (page == 1) keep_cursor_on_a_changeable_slot();
        fade(0);
        S.frame++;
    } else if (S.frame == 60) {
        set_state(next);
    } else {
        S.frame++;
    }
}

// The notice's box grows from its middle as it opens and shrinks back as it closes, over
// kSettingsNoticeFrames, over the page it covers; its lines and key grow and fade in with it, its
// key is taken once it is whole, the page's keys act once it has gone. On its first frame (and its last, closing) it is only its frame's
// corners about its middle, at half alpha: it does not come or go in one frame.

// It is at its full width by kNoticeWiden frames (its lines fill its width).
constexpr int32_t kNoticeWiden = 4;

// Its box at a frame of its growth (whole at kSettingsNoticeFrames).
void notice_box_at(int32_t t, int32_t* b) {
    b[2] = t <= 1 ? 0 : cscene_int_lerp(48, 310, std::min<int32_t>(t, kNoticeWiden), kNoticeWiden);
    b[3] = t <= 1 ? 0 : cscene_int_lerp(48, 70, t, kSettingsNoticeFrames);
    b[0] = 90 + (310 - b[2]) / 2, b[1] = 110 + (70 - b[3]) / 2;
}

void notice_draw() {
    const CSceneOps& o = cscene_ops();
    const bool first = S.notice == 1;
    // The notice covers what lies under it out to its frame's rim.
    int32_t b[4];
    cscene_settings_notice_box(b);
    const int32_t x = b[0], y = b[1], w = b[2], h = b[3];
    const EngcFramedTraceBox box("settings_notice", x, y, w, h);
    const uint8_t* c = g_data->plain;
    const uint8_t half[4] = {c[0], c[1], c[2], (uint8_t)(c[3] / 2)};
    o.panel(0, x, y, 4800, w, h, first ? half : c, 3);
    if (first) return;
    // Its lines and key keep their places about its middle and come as its box holds them, fading
    // in as it grows on (and going back as it shrinks), so that they never meet.
    const int32_t open[4] = {90, 110, 310, 70};
    constexpr int32_t kMiddle = 90 + 310 / 2, kLine = 20;
    const int32_t key_h = engc_part_style_height(kKeyA, -1);
    const SceneKey keys[1] = {{{kKeyA, kKeyB}, g_data->key_texts[kSetKeyOk]}};
    const int32_t key_w = cscene_key_row_width(keys, 1);
    // A row laid from x0 to x1 at ly, lh tall (a line of letters, or a key row whole): where it
    // stands now, and its colour (none while the box does not hold it).
    const auto row = [&](uint8_t* colour, int32_t x0, int32_t x1, int32_t ly, int32_t lh, bool letters = true) {
        return cscene_held_row(colour, g_data->plain, open, b, S.notice, kSettingsNoticeFrames, notice_box_at, x0, x1,
                               ly, lh, letters);
    };
    uint8_t colour[4];
    // Each line centred across the box, laid the 2 units left that the letters are drawn right.
    for (int32_t k = 0; k < 2; k++) {
        const int32_t w = o.metric(g_data->messages[k], 0, 0), lx = kMiddle - w / 2 - kEngcTextPlacementUnits;
        const int32_t at = row(colour, lx, lx + w, 113 + 22 * k, kLine);
        if (colour[3]) o.text(lx, at, 4800, g_data->messages[k], 0, 0, colour, 0);
    }
    // Either key closes the notice: both stand under its lines with their word, centred, clear
    // of its frame.
    // The row's discs reach 4 units past its line's height: laid so that the row whole stands
    // inside the open box, it comes as the box holds it.
    const int32_t at = row(colour, kMiddle - key_w / 2, kMiddle + key_w / 2, 149, key_h + 8, false) + 4;
    if (colour[3])
        cscene_key_row_draw(keys, 1, kMiddle - key_w / 2, at, 4800, colour, -1,
                            S.notice < kSettingsNoticeFrames);   // it waits until whole
}

}  // namespace

void cscene_settings_notice_box(int32_t* b) { notice_box_at(S.notice, b); }

namespace {

// The applied settings go into the system file while the page stands: closing the notice leaves
// the page as it was, its cursor where it stood. The write's end is awaited before the scene is
// left.
void store() { cscene_save_store_system("engc settings"); }

// True while the write runs.
bool storing() { return cscene_save_storing_system("engc settings"); }

void leave() {
    if (S.frame == 0) {
        fade(255);
        gutil_snd_bgm_set_volume(0, 0, 0, 30);
        S.frame = 1;
        return;
    }
    if (S.frame < 30) {
        S.frame++;
        return;
    }
    if (storing()) return;
    set_state(0);
    gutil_snd_bgm_stop(0, false);
    gutil_snd_chan_stop(0, 0);
    gutil_snd_set_bgm_setting(S.music_level);
    gutil_stub_int_a(S.third_level);
    gutil_snd_set_se_setting(S.effects_level);
    engc_request_handler(S.target_scene);
}

// Its key is taken once it stands whole, with its word.
void applied_message() {
    if (S.notice == kSettingsNoticeFrames && (gutil_pad_pressed(6) || gutil_pad_pressed(5))) {
        set_state(1);
        store();
    }
}

}  // namespace

const CSettingsData& cscene_settings_data() { return *g_data; }
void cscene_settings_data_set(const CSettingsData* data) { g_data = data ? data : &kBuiltIn; }

int32_t cscene_settings_set_return_scene(int32_t id) { return S.return_scene = id; }

void cscene_settings_construct(CSettingsScene* s) {
    handle_init_null(&s->main_picture);
    handle_init_null(&s->slot_picture);
}

void cscene_settings_destruct(CSettingsScene* s) {
    handle_release(&s->slot_picture);
    handle_release(&s->main_picture);
}

void cscene_settings_init() {
    cscene_settings_construct(&S);
    guest_atexit([](void* s) { cscene_settings_destruct((CSettingsScene*)s); }, &S, nullptr);
}

namespace {
[[maybe_unused]] const bool g_initialised = (cscene_settings_init(), true);
}  // namespace

void cscene_settings_pictures_load(const char* name_a, void* a, uint64_t size_a, const char* name_b, void* b,
                                   uint64_t size_b) {
    engc_slot_load(&S.main_picture, name_a, a, size_a);
    engc_slot_load(&S.slot_picture, name_b, b, size_b);
}

void cscene_settings_pictures_release() {
    engc_slot_drop(&S.main_picture);
    engc_slot_drop(&S.slot_picture);
}

void cscene_settings_load() {
    set_state(0);
    S.notice = 0;
    S.row = 0;
    remember_levels();
    S.flag_a = bank_byte(kSettingsFlagByte) & 1;
    reload_second_page();
    S.option = bank_byte(kSettingsOptionByte);
    S.spare2 = 0;
    S.page = 0;
    cscr_set_draw_colour(0, 0, 0, 255, 0);
    gutil_snd_group_activate(0);
}

void cscene_settings_step(int32_t step) {
    if (step == 0) {
        cscene_settings_load();
        gutil_snd_bgm_play(0, 18, 255, 0, -1);
    }
    switch (S.state) {
    case 0:
        if (S.frame == 0) {
            fade(0);
            S.frame = 1;
        } else if (S.frame < 30) {
            S.frame++;
        } else {
            set_state(1);
        }
        break;
    case 1:
        if (S.notice == 0) cscene_settings_main_input();   // not while the applied notice shrinks
        break;
    case 2: page_fade(1, 3, false); break;
    case 3: cscene_settings_slots_input(); break;
    case 4:
        if (S.picker_closing && S.frame == 0) set_state(3);
        else if (S.picker_closing) S.frame--;
        else if (S.frame < kSettingsPickerFrames) S.frame++;
        else cscene_settings_picker_input();
        break;
    case 5: page_fade(0, 1, true); break;
    case 6: leave(); break;
    case 7: applied_message(); break;
    default: break;
    }
    if (S.state == 7 && S.notice < kSettingsNoticeFrames) S.notice++;
    else if (S.state != 7 && S.notice > 0) S.notice--;
    if (S.notice > 0) notice_draw();
    cscene_settings_draw();
}

// ---------------------------------------------------------------------------------------------
// Input

namespace {

int32_t repeat_of(int32_t b) { return gutil_pad_pressed_or_repeat(b) ? 1 : 0; }
void sound(int32_t n) { cscene_ops().sound(0, n); }

// Rows 0 and 1: a level moved by left and right, refused past 0 and 10.
void level_row(int32_t (*get)(), void (*set)(int32_t), bool third) {
    const int32_t now = get();
    int32_t v = now - repeat_of(15) + repeat_of(13);
    bool limit = false;
    if (v < 0) v = 0, limit = true;
    if (v > 10) v = 10, limit = true;
    if (limit) {
        sound(5);
        return;
    }
    if (v == now) return;
    set(v);
    if (third) gutil_stub_int_a(v);
    sound(1);
}

void write_flag_bit(int bit, uint8_t value) {
    if (!engc_system_record) return;
    uint8_t& b = bank()[kSettingsFlagByte];
    b = (uint8_t)((b & ~(1u << bit)) | (value & 1u) << bit);
}

// The slot each direction leads to (up, right, down, left; -1 none) and the order they are tried.
struct SlotMove {
    int8_t to[4];
    int8_t order[4];   // directions 0 up, 1 right, 2 down, 3 left; -1 ends
};
const SlotMove kSlotMoves[8] = {
    {{6, 1, 5, -1}, {0, 1, 2, -1}}, {{7, -1, 3, 0}, {0, 3, 2, -1}}, {{0, 3, 4, 5}, {0, 3, 1, 2}},
    {{1, -1, 4, 2}, {0, 3, 2, -1}}, {{2, 3, -1, 5}, {0, 3, 1, -1}}, {{0, 2, 4, -1}, {0, 1, 2, -1}},
    {{-1, 7, 0, -1}, {1, 2, -1, -1}}, {{-1, -1, 1, 6}, {3, 2, -1, -1}},
};
constexpr int32_t kDirectionButtons[4] = {12, 13, 14, 15};

void slot_navigation() {
    const SlotMove& m = kSlotMoves[S.slot_cursor & 7];
    for (int8_t d : m.order) {
        if (d < 0) return;
        if (!gutil_pad_pressed_or_repeat(kDirectionButtons[d])) continue;
        if (d == 0 && S.layout_flag == 1 && S.slot_cursor <= 1) return;
        S.slot_cursor = m.to[d];
        sound(10);
        return;
    }
}

}  // namespace

void cscene_settings_main_input() {
    const int16_t from = S.row;
    S.row = (int16_t)(S.row - repeat_of(12) + repeat_of(14));
    if (S.row < 0) S.row = 4;
    if (S.row > 4) S.row = 0;
    if (S.row != from) sound(10);
    switch (S.row) {
    case 0: level_row(gutil_snd_bgm_setting, gutil_snd_set_bgm_setting, false); break;
    case 1: level_row(gutil_snd_se_setting, gutil_snd_set_se_setting, true); break;
    case 2:
        if (repeat_of(15) || repeat_of(13)) {
            S.flag_a = (uint8_t)(1 - S.flag_a);
            sound(1);
        }
        break;
    case 3: {
        int32_t v = S.option - repeat_of(15) + repeat_of(13);
        if (v < 0) v = 0;
        if (v > 4) v = 4;
        if (v != S.option) sound(1);
        S.option = (uint8_t)v;
        break;
    }
    default:
        if (gutil_pad_pressed(5)) {
            sound(1);
            set_state(2);
        }
        break;
    }
    if (gutil_pad_pressed(11)) {
        remember_levels();
        write_flag_bit(0, S.flag_a);
        if (engc_system_record) bank()[kSettingsOptionByte] = S.option;
        set_state(7);
        sound(2);
    } else if (gutil_pad_pressed(4)) {
        gutil_snd_set_bgm_setting(10);
        gutil_snd_set_se_setting(10);
        gutil_stub_int_a(10);
        S.flag_a = 0;
        S.option = 1;
        sound(1);
    } else if (gutil_pad_pressed(17)) {
        sound(4);
        set_state(6);
        S.target_scene = S.return_scene;
    }
}

void cscene_settings_slots_input() {
    slot_navigation();
    static const uint8_t kDefaults[8] = {0, 1, 8, 3, 4, 9, 6, 7};
    if (gutil_pad_pressed_or_repeat(7)) {
        S.layout_flag = (uint8_t)(1 - S.layout_flag);
        keep_cursor_on_a_changeable_slot();
        sound(1);
    } else if (gutil_pad_pressed(4)) {
        S.layout_flag = 0;
        for (int i = 0; i < 8; i++) S.slots[i] = kDefaults[i];
        sound(1);
    } else if (gutil_pad_pressed(11)) {
        if (engc_system_record)
            for (int i = 0; i < 8; i++) bank()[kSettingsSlotBytes + i] = S.slots[i];
        write_flag_bit(1, S.layout_flag);
        sound(1);
        set_state(5);
    } else if (gutil_pad_pressed(17)) {
        sound(4);
        set_state(5);
    } else if (gutil_pad_pressed(16)) {
        S.picker_value = S.slots[S.slot_cursor & 7];
        sound(1);
        set_state(4);
    }
}

namespace {
// The picker shrinks back as it grew, from the frame before its whole one.
void close_picker() {
    S.picker_closing = 1;
    S.frame--;
}
}  // namespace

void cscene_settings_picker_input() {
    const int32_t u = repeat_of(12), d = repeat_of(14);
    S.picker_row = (int16_t)(S.picker_row - u + d);
    S.picker_value = (int16_t)(S.picker_value - u + d);
    if (S.picker_value > 10) S.picker_value = 0;
    if (S.picker_value < 0) S.picker_value = 10;
    if (S.picker_row > 4) S.picker_row = 4;
    if (S.picker_row < 0) S.picker_row = 0;
    if (u || d) sound(10);
    if (gutil_pad_pressed(16)) {
        S.slots[S.slot_cursor & 7] = (uint8_t)S.picker_value;
        sound(1);
        close_picker();
    } else if (gutil_pad_pressed(17)) {
        close_picker();
    }
}
