// The scenario select scene's frame handler: the fade-in, the list of available scenarios with
// the menu, save and load buttons, the start-options box, the leave, and the drawing of the icons,
// the picture, the percentages and the status badge of the entry under the cursor.
#include <cmath>
#include <cstring>

#include "game/engine_c/engine_c.h"
#include "game/engine_c/parts/parts.h"
#include "game/engine_c/scenes/chart.h"
#include "game/engine_c/scenes/key_row.h"
#include "game/engine_c/scenes/play.h"
#include "game/engine_c/scenes/save.h"
#include "game/engine_c/scenes/scenario.h"
#include "game/engine_c/scenes/scene_ops.h"
#include "game/pad/gutil_pad.h"
#include "game/util/overlay_request.h"
#include "game/util/scaled_draw.h"
#include "game/util/sound_table.h"

namespace {

CScenarioSelect& S = cscene_scenario_select;

void set_state(uint8_t s) {
    S.state = s;
    S.counter = 0;
    S.spare[0] = S.spare[1] = 0;
}

bool pressed(int32_t b) { return gutil_pad_pressed(b); }
bool repeat(int32_t b) { return gutil_pad_pressed_or_repeat(b); }
bool listed(int32_t i) { return S.available[i] && S.entries[i].hidden != 1; }

void fade_in_setup() {
    cscr_set_draw_colour(0, 0, 0, 0, 60);
    gutil_snd_bgm_play(0, 14, 255, 0, -1);
    cscene_scenario_update_available();
    S.available[0] = S.available[1] = 0;
    if ((uint16_t)S.cursor > 15) S.cursor = 0;
    if (!listed(S.cursor)) {
        int16_t c = 0;
        while (c < kScenarioEntries && !listed(c)) c++;
        S.cursor = c;
    }
    S.overall_percent = cscene_scenario_overall_percent(engc_system_record ? engc_system_record->keyed_flags : nullptr);
    S.available_count = 0;
    for (int32_t i = 0; i < kScenarioEntries; i++) {
        if (S.available[i]) {
            S.entry_percent[i] = (float)cscene_scenario_entry_percent(i);
            S.available_count++;
        } else {
            S.entry_percent[i] = 0.0f;
        }
    }
}

void leave(int32_t scene) {
    const uint8_t from = S.state;
    S.next_scene = scene;
    set_state(3);
    S.spare[0] = from;   // what the fade out keeps showing
}

// The state whose keys and boxes show: the fade in shows the list, the fade out what it left.
uint8_t shown_state() { return S.state == 0 ? 1 : S.state == 3 ? S.spare[0] : S.state; }

void to_save_scene(int32_t mode) {
    if (engc_state_bank) engc_state_bank->start_word = 2;
    engc_set_word_a(2);
    engc_set_word_b(mode);
    leave(7);
    cscene_ops().sound(0, 2);
}

void choose() {
    const CScenarioEntry& e = S.entries[S.cursor];
    S.selected_scenario = e.id;
    S.selected_script = e.script;
}

void start_play() {
    leave(3);
    cscene_reset_common();
    cscene_play_set_scenario(S.selected_scenario);
    cscene_play_set_script(S.selected_script);
}

// Steps the cursor by d until it stands on an available entry or back where it began.
void step_cursor(int32_t d) {
    const int16_t from = S.cursor;
    do S.cursor = (int16_t)((S.cursor + d + kScenarioEntries) % kScenarioEntries);
    while (!S.available[S.cursor] && S.cursor != from);
    if (S.cursor != from) cscene_ops().sound(0, 30);
}

void list_state() {
    if (S.cursor < 0) S.cursor = 15;
    if (S.cursor > 15) S.cursor = 0;
    if (pressed(4)) {
        leave(4);
        cscene_menu_set_return_scene(2);
        cscene_ops().sound(0, 102);
    } else if (pressed(11)) {
        to_save_scene(1);
    } else if (pressed(8)) {
        to_save_scene(0);
    } else if (S.available_count) {
        if (pressed(7)) {
            S.state = 2;
            cscene_ops().sound(0, 102);
            S.start_option = 0;
        } else if (pressed(16)) {
            engc_reset_modules();
            choose();
            cscene_ops().sound(0, 2);
            start_play();
        } else {
            if (repeat(15)) step_cursor(-1);
            if (repeat(13)) step_cursor(1);
        }
    }
}

void options_state() {
    if (pressed(6)) {
        S.state = 1;
        cscene_ops().sound(0, 108);
    } else if (pressed(16) && S.available_count) {
        cscene_ops().sound(0, 1);
        choose();
        start_play();
        cscene_play_set_start_mode(S.start_option == 0 ? 12 : 11);
    } else if (repeat(12) || repeat(14)) {
        S.start_option = S.start_option != 1 ? 1 : 0;
        cscene_ops().sound(0, 10);
    }
}

// The badge of the entry under the cursor: its place on the icon sheet.
void badge(const CScenarioEntry& e, float* sx, float* sy) {
    *sx = 0;
    if (engc_test_flag(e.status_flag) < 1) {
        *sx = 128, *sy = 120;
        return;
    }
    const int32_t v = engc_get_var(e.progress_var);
    *sy = v >= 100 ? 72 : v >= 96 ? 120 : v >= 86 ? 168 : v >= 1 ? 216 : 72;
    if (v <= 0) *sx = 128;
}

// The start options' box ends at x 290; its frame's line runs 3 units past its edge.
constexpr int32_t kOptionsRight = 290, kFrameLine = 3;

// Opening, the list's keys fade out over kRowFrames (they stand where the options' box comes),
// then the start options fade in over kOptionsFrames (alphas by their shares to the power 1.5, so
// that the first step is faint); closing, the other way round.
constexpr int32_t kRowFrames = 4, kOptionsFrames = 8, kOptionsLevels = kRowFrames + kOptionsFrames;
int32_t g_options_level;
float options_share() { return g_options_level <= kRowFrames ? 0.0f : (float)(g_options_level - kRowFrames) / kOptionsFrames; }

// The colour at a share of its alpha, to the power 1.5.
void faded(const uint8_t* k, float share, uint8_t* out) {
    for (int32_t i = 0; i < 3; i++) out[i] = k[i];
    out[3] = (uint8_t)(k[3] * share * std::sqrt(share) + 0.5f);
}

// The keys the list and the start options take, along the screen's bottom: the cursor's only
// when it has another entry to go to; starting and its options only with an entry to start.
void draw_keys(const CScenarioData& d) {
    const char* const* t = d.key_texts;
    uint8_t k[4];
    if (g_options_level < kRowFrames) {
        SceneKey keys[6];
        int32_t n = 0;
        if (S.available_count > 1) keys[n++] = {{kKeyLeft, kKeyRight}, t[0]};
        if (S.available_count) {
            keys[n++] = {{kKeyA, kKeyNone}, t[1]};
            keys[n++] = {{kKeyPlus, kKeyNone}, t[2]};
        }
        keys[n++] = {{kKeyY, kKeyNone}, t[3]};
        keys[n++] = {{kKeyMinus, kKeyNone}, t[4]};
        keys[n++] = {{kKeyX, kKeyNone}, t[5]};
        // Through the fade in, which takes no key, they wait, grey.
        faded(d.colour, 1.0f - (float)g_options_level / kRowFrames, k);
        cscene_key_row_draw(keys, n, 240 - cscene_key_row_width(keys, n) / 2, 244, 6000, k, -1, S.state == 0);
    }
    if (g_options_level > kRowFrames) {
        // Right of the options' box (100..290) and of its frame's line (3 units past it), at a
        // size that ends it inside the screen, the arrows with the word for moving between the
        // options.
        const SceneKey keys[3] = {{{kKeyUp, kKeyDown}, t[0]}, {{kKeyA, kKeyNone}, t[1]}, {{kKeyB, kKeyNone}, t[6]}};
        faded(d.colour, options_share(), k);
        cscene_key_row_draw(keys, 3, kOptionsRight + kFrameLine + 4, 229, 4800, k, -3);
    }
}

void draw() {
    const CSceneOps& o = cscene_ops();
    const CScenarioData& d = cscene_scenario_data();
    const uint8_t* k = d.colour;
    o.sprite(0, 0, 6500, 480, 272, &S.background, k, 0, 0, 0, 480, 272);
    if (shown_state() == 2 && g_options_level < kOptionsLevels) g_options_level++;
    else if (shown_state() != 2 && g_options_level > 0) g_options_level--;
    draw_keys(d);
    if (!S.available_count) return;
    int32_t v = 0;
    for (int32_t i = 0; i < kScenarioEntries; i++) {
        if (!S.available[i]) continue;
        const int32_t x = 36 * (v % 8), y = v < 8 ? 0 : 25;
        const bool here = i == S.cursor;
        const int32_t depth = here ? 6490 : 6500;
        o.sprite(x, y, depth, 48, 48, &S.icon_sheet, k, 1, here ? 48.0f : 0.0f, 0, 48, 48);
        if (S.entry_percent[i] <= 0.0f) o.sprite(x, y, depth, 40, 24, &S.icon_sheet, k, 1, 96, 0, 40, 24);
        v++;
    }
    const int32_t c = S.cursor >= 0 && S.cursor < kScenarioEntries ? S.cursor : 0;
    o.sprite(112, 90, 6500, 256, 76, &S.pictures[c], k, 1, 0, 0, 256, 76);
    if (S.available_count > 1) {
        o.mark(kMarkIcon, 450, 110, 6500, 70, k);
        o.mark(kMarkIconMirrored, 30, 110, 6500, 70, k);
    }
    o.number(443, 7, 6000, S.overall_percent, d.digits_colour, 100);
    o.mark(kMarkPercent, 443, 7, 6000, 100, d.digits_colour);
    o.number(416, 174, 6000, (int32_t)S.entry_percent[c], d.digits_colour, 100);
    o.mark(kMarkPercent, 416, 174, 6000, 100, d.digits_colour);
    // Each percentage's word, ending clear of its three digits' place (18 units a digit, as the
    // large numbers step), two words' spaces before them, on their baseline: a caption set apart
    // from its figure, which a word's space would join to it as one label in two faces.
    constexpr int32_t kDigits = 3 * 18 + 12;
    const auto label = [&](const char* text, int32_t right, int32_t y) {
        o.text(right - o.metric(text, 0, 0) - kEngcTextPlacementUnits, y, 6000, text, 0, 0, d.digits_colour, 0);
    };
    label(d.percent_labels[0], 443 - kDigits, 13);
    label(d.percent_labels[1], 416 - kDigits, 180);
    float sx, sy;
    badge(S.entries[c], &sx, &sy);
    o.sprite(136, 167, 6000, 128, 40, &S.icon_sheet, k, 1, sx, sy, 128, 40);
    if (g_options_level > kRowFrames) {
        uint8_t f[4];
        faded(k, options_share(), f);
        o.panel(0, 100, 212, 4800, 190, 50, f, 3);
        const ScaledTraceBox box("start_options", 100, 212, 190, 50);
        o.text(130, 217, 4800, d.options[0], 0, 0, f, 1);
        o.text(130, 237, 4800, d.options[1], 0, 0, f, 1);
        // The wedge at half size (16 units high) on its option's 20-unit row, centred on the
        // middle of the option's line (10 units below the text's y): whole, it would reach into
        // the next row.
        o.mark(kMarkIcon, 130, 219 + 20 * S.start_option, 4800, 50, f);
    }
}

}  // namespace

void cscene_scenario_select_reset() {
    engc_set_word_c(0);
    gutil_reset_global_record();
    engc_part_planes_clear();
    engc_part_layers_reset();
    engc_part_fx_stop_all();
    cscr_clear_block_a();
    cscr_bits::shared() &= ~0x703u;
    gutil_snd_group_activate(0);
}

void cscene_scenario_select_step(int32_t step) {
    if (step == 0) {
        g_options_level = 0;
        cscene_scenario_select_reset();
        cscr_event_ring_clear();
        cscene_chart_set_switches(0);
        cscene_chart_hide_objects();
        bool fresh = false;
        for (int32_t id : {6402, 6499, 6408, 6409, 6410, 6411, 6412, 6413, 6414, 6415}) {
            fresh = fresh || !engc_test_flag(id);
            engc_raise_flag(id);
        }
        // Flags of the system bank raised for the first time (the title's second start item
        // among them) are kept at once: the system file is written while the list stands, and
        // the write is awaited before the list is left.
        if (fresh) cscene_save_store_system("engc select");
    }
    switch (S.state) {
    case 0:
        if (S.counter == 60) {
            set_state(1);
            break;
        }
        if (S.counter == 0) fade_in_setup();
        S.counter++;
        break;
    case 1: list_state(); break;
    case 2: options_state(); break;
    case 3:
        if (S.counter == 30) {
            if (cscene_save_storing_system("engc select")) break;
            set_state(0);
            engc_request_handler(S.next_scene);
            break;
        }
        if (S.counter == 0) cscr_set_draw_colour(0, 0, 0, 255, 30);
        S.counter++;
        break;
    default: break;
    }
    draw();
}
