// The menu scene: its items listed by the game bank's switches and the opening scene, the cursor,
// the fades in and out, the hand-over to the scene of the chosen item, the registration of both
// player names through the name-entry scene with its closing question, and the two resets.
#include "game/engine_c/scenes/menu.h"

#include <algorithm>
#include <cstdio>
#include <cstring>

#include "game/engine_c/engine_c.h"
#include "game/engine_c/lerp.h"
#include "game/engine_c/parts/parts.h"
#include "game/engine_c/parts/text_units.h"
#include "game/engine_c/scenes/chart.h"
#include "game/engine_c/scenes/collection.h"
#include "game/engine_c/scenes/key_row.h"
#include "game/engine_c/scenes/name_entry.h"
#include "game/engine_c/scenes/play.h"
#include "game/engine_c/scenes/scene_ops.h"
#include "game/pad/gutil_pad.h"
#include "game/util/overlay_request.h"
#include "game/util/scaled_draw.h"
#include "game/util/sound_table.h"

CMenuScene cscene_menu;

namespace {

CMenuScene& S = cscene_menu;

const CMenuData kBuiltIn = {
    {16, 20, 40, 255},
    {255, 255, 255, 255},
    {"Save"_units, "Load"_units, "Delete"_units, "Settings"_units, "Collection"_units, "Names"_units, "Chart"_units,
     "Replay"_units, "Start over"_units, "To the title"_units, "Back"_units},
    {"Your name?"_units, "Your companion's name?"_units},
    {"\x82\x60\x82\x6d\x82\x6d\x82\x60", "\x82\x6c\x82\x68\x82\x6a\x82\x60"},
    " and "_units,
    "Keep these names?"_units,
    {"Start this story over?"_units, "Go back to the title?"_units},
    "Unsaved progress is lost."_units,
    {"Choose"_units, "Take"_units, "Back"_units},
};
const CMenuData* g_data = &kBuiltIn;

void set_word(uint8_t k) {
    S.state = k;
    S.phase = S.counter = S.spare = 0;
}
void set_half(uint8_t k) {
    S.state = k;
    S.phase = 0;
}
void leave_to(int32_t scene) {
    S.next_scene = scene;
    set_word(2);
}
uint8_t bank_byte(int i) { return engc_state_bank ? ((const uint8_t*)engc_state_bank)[i] : 0; }

void unlist(int item) {
    if (!S.item_enabled[item]) return;
    S.item_enabled[item] = 0;
    S.item_count--;
    if (S.cursor == item) S.cursor = (int16_t)(item + 1);
}

void perform(int item) {
    const CSceneOps& o = cscene_ops();
    switch (item) {
    case 0:
        if (engc_state_bank) engc_state_bank->start_word = (uint16_t)S.return_scene;
        engc_set_word_a(4);
        engc_set_word_b(1);
        o.sound(0, 2);
        leave_to(7);
        break;
    case 1:
    case 2:
        engc_set_word_a(4);
        engc_set_word_b(item == 1 ? 0 : 2);
        o.sound(0, 2);
        leave_to(7);
        break;
    case 3:
        cscene_settings_set_return_scene(4);
        o.sound(0, 2);
        leave_to(5);
        break;
    case 4:
        cscene_collection_set_return_scene(4);
        o.sound(0, 2);
        leave_to(6);
        break;
    case 5:
        o.sound(0, 2);
        set_word(5);
        break;
    case 6:
        cscene_chart_set_return_scene(4);
        o.sound(0, 2);
        leave_to(12);
        break;
    case 7:
        cscene_anim_set_mode(4);
        o.sound(0, 2);
        leave_to(11);
        break;
    case 8:
        o.sound(0, 1);
        set_word(3);
        break;
    case 9:
        o.sound(0, 1);
        set_word(4);
        break;
    default:
        o.sound(0, 4);
        leave_to(S.return_scene);
        break;
    }
}

void menu_input() {
    const int16_t from = S.cursor;
    if (gutil_pad_pressed_or_repeat(12)) {
        do S.cursor = (int16_t)(S.cursor == 0 ? 10 : S.cursor - 1);
        while (!S.item_enabled[S.cursor] && S.cursor != from);
    }
    if (gutil_pad_pressed_or_repeat(14)) {
        const int16_t start = S.cursor;
        do S.cursor = (int16_t)(S.cursor == 10 ? 0 : S.cursor + 1);
        while (!S.item_enabled[S.cursor] && S.cursor != start);
    }
    if (S.cursor != from) cscene_ops().sound(0, 10);
    if (gutil_pad_pressed(16)) perform(S.cursor);
    else if (gutil_pad_pressed(17)) perform(10);
}

void fill_name_entry(int16_t slot) {
    cscene_name_entry_set_name(slot);
    cscene_name_entry_set_title(g_data->titles[slot]);
    cscene_name_entry_set_max_len(5);
    cscene_name_entry_set_preset_name(g_data->presets[slot]);
    cscene_name_entry_set_option_a(1);
    cscene_name_entry_set_option_b(1);
    cscene_name_entry_set_option_c(1);
    cscene_name_entry_set_option_d(1);
    cscene_name_entry_set_return_scene(4);
}

void restore_names(int n) {
    for (int k = 0; k < n; k++) engc_set_name(k, S.name_backup[k]);
}

void registration() {
    switch (S.phase) {
    case 0:
        for (int k = 0; k < 2; k++) {
            memset(S.name_backup[k], 0, sizeof S.name_backup[k]);
            engc_get_name(k, S.name_backup[k]);
        }
        fill_name_entry(0);
        S.phase = 1;
        engc_request_handler(10);
        break;
    case 1:
        if (cscene_name_entry_result()) {
            restore_names(1);
            set_half(7);
            break;
        }
        fill_name_entry(1);
        S.phase = 2;
        engc_request_handler(10);
        break;
    case 2: {
        if (cscene_name_entry_result()) {
            restore_names(2);
            set_half(7);
            break;
        }
        cscr_set_draw_colour(0, 0, 0, 0, 0);
        char a[kEngcNameBytes + 1] = {}, b[kEngcNameBytes + 1] = {}, text[256];
        engc_get_name(0, a);
        engc_get_name(1, b);
        snprintf(text, sizeof text, "%s%s%s", a, g_data->joining, b);
        engc_part_popup_open(240, 136, 5000, text, g_data->name_question, 4);
        S.phase = 3;
        break;
    }
    case 3:
        if (!engc_part_popup_state()) break;
        set_half(7);
        if (engc_part_popup_result() == 0) restore_names(2);
        engc_part_popup_close();
        cscr_set_draw_colour(0, 0, 0, 255, 0);
        cscene_play_set_log_on_return(1);
        break;
    default: break;
    }
}

// The menu's panel: its left edge, top and width.
constexpr int32_t kPanelX = 135, kPanelY = 22, kPanelW = 220;
// Under a question, the steps of its box's opening over which a row's letters fade before the box
// reaches them.
constexpr int32_t kNear = 4;

void reset_question() {
    switch (S.phase) {
    case 0:
        // Over the menu's middle, so that its rim stands as far inside the menu's on either side.
        engc_part_popup_open(kPanelX + kPanelW / 2, 136, 4799, g_data->reset_questions[S.state - 3], g_data->reset_line, 4);
        S.phase = 1;
        break;
    case 1:
        if (!engc_part_popup_state()) break;
        if (engc_part_popup_result() == 1) S.phase = 2;
        else set_half(1);
        engc_part_popup_close();
        break;
    case 2: {
        engc_part_fx_stop_all();
        engc_part_planes_clear();
        gutil_reset_global_record();
        engc_part_layers_reset();
        cscr_system_init();
        const bool first = S.state == 3;
        if (first) gutil_snd_reset();
        S.next_scene = first ? 2 : 1;
        set_word(2);
        S.spare = 1;   // out of the question: the keys stay away through the fade out
        break;
    }
    default: break;
    }
}

// A fade to black or clear over 30 frames, then the state given.
void fade_then(uint8_t alpha, uint8_t next) {
    if (S.phase == 0) {
        cscr_set_draw_colour(0, 0, 0, alpha, 30);
        S.phase = 1;
        S.counter = 0;
    } else if (S.counter <= 29) {
        S.counter++;
    } else {
        set_half(next);
        S.counter = 0;
    }
}

void leaving() {
    if (S.phase == 0) {
        cscr_set_draw_colour(0, 0, 0, 255, 30);
        S.phase++;
        return;
    }
    if (S.phase != 30) {
        S.phase++;
        return;
    }
    set_half(0);
    engc_request_handler(S.next_scene);
    if (S.next_scene == 12) {
        gutil_snd_bgm_play(0, 6, 255, 0, -1);
        cscene_chart_set_switches(1);
    } else if (S.next_scene == 11) {
        cscene_chart_set_switches(0);
        engc_part_fx_set_freeze(0);
        engc_part_fx_set_freeze(0);
        cscr_fade_sub_slots_0_4(0);
        const uint8_t clear[4] = {};
        engc_part_set_tint(clear, 0);
    }
}

void draw() {
    const CSceneOps& o = cscene_ops();
    o.rect(0, 0, 6500, 480, 272, g_data->background);
    // A reset question's popup stands in front of the menu, which shows round it with its cursor
    // on the item that asked; the menu fades out whole into the name registration, and back in.
    if (S.state == 6) return;
    // While the menu takes its keys (and while it fades in and out, as the panel does), they stand
    // above its panel (22 units down, its frame's line from 19), two sizes smaller than the
    // panel's texts so that their discs end 2 units above that line, their tops 3 units clear of
    // the screen's edge. Under a reset question they wait, grey.
    const bool asking = S.state == 3 || S.state == 4;
    if (S.state <= 1 || (S.state == 2 && !S.spare) || asking || S.state == 5 || S.state == 7) {
        const char* const* t = g_data->key_texts;
        const SceneKey keys[3] = {{{kKeyUp, kKeyDown}, t[0]}, {{kKeyA, kKeyNone}, t[1]}, {{kKeyB, kKeyNone}, t[2]}};
        cscene_key_row_draw(keys, 3, 240 - cscene_key_row_width(keys, 3, -4) / 2, 3, 6497, g_data->colour, -4, asking);
    }
    o.panel(0, kPanelX, kPanelY, 6498, kPanelW, 20 * S.item_count + 20, g_data->colour, 1);
    const ScaledTraceBox box("menu_panel", kPanelX, kPanelY, kPanelW, 20 * S.item_count + 20);
    // Under a question, the rows its open box (with the 4 units of its frame's rim) meets go as its
    // growing box comes to them and come back as it leaves them: each fades over the kNear steps
    // before the box's edge reaches its letters (its line would cut them). The rows it does not
    // reach stand as they are.
    int32_t q[4] = {}, full[4] = {};
    const bool asked = S.state >= 3 && S.state <= 4 && engc_part_popup_full_box(full) && full[2] > 0 && full[3] > 0;
    const bool drawn = asked && engc_part_popup_box(q) && q[2] > 0 && q[3] > 0;
    int32_t r = 0;
    for (int i = 0; i < 11; i++) {
        if (!S.item_enabled[i]) continue;
        const int32_t y = 32 + 20 * r;
        // The row from its wedge (ending at 165, 14 units wide) to the label's end.
        const int32_t left = 151, right = 165 + o.metric(g_data->labels[i], 0, 1) + 4;
        const auto meets = [&](const int32_t* b) {
            return y < b[1] + b[3] + 4 && y + 24 > b[1] - 4 && left < b[0] + b[2] + 4 && right > b[0] - 4;
        };
        uint8_t near[4];
        const uint8_t* colour = g_data->colour;
        if (asked && meets(full)) {
            // The step of the box's opening at which it (with the 4 units of its frame's rim)
            // first reaches the row's letters (from 4 to 14 units down): they are gone by then.
            const int32_t reached = cscene_first_held(engc_part_popup_steps(), [&](int32_t s) {
                int32_t b[4];
                return engc_part_popup_box_at(s, b) && left < b[0] + b[2] + 4 && right > b[0] - 4 &&
                       y + 4 < b[1] + b[3] + 4 && y + 14 > b[1] - 4;
            });
            memcpy(near, g_data->colour, sizeof near);
            near[3] = (uint8_t)(near[3] * std::clamp(reached - engc_part_popup_step(), 0, kNear) / kNear);
            // Closing, none comes back while the box it drew last still meets it.
            if (!engc_part_popup_opening() && drawn && meets(q)) near[3] = 0;
            colour = near;
        }
        r++;
        if (colour[3] == 0) continue;
        o.text(165, y, 6497, g_data->labels[i], 0, 0, colour, 1);
        // The wedge at half size (16 units high) on its item's 20-unit row, centred on the
        // middle of the label's line (10 units below its y): whole, it would reach into the next row.
        if (i == S.cursor) o.mark(kMarkIcon, 165, y + 2, 4800, 50, colour);
    }
}

}  // namespace

const CMenuData& cscene_menu_data() { return *g_data; }
void cscene_menu_data_set(const CMenuData* data) { g_data = data ? data : &kBuiltIn; }

void cscene_menu_set_return_scene(int32_t id) { S.return_scene = id; }

void cscene_menu_reset() {
    if (S.state != 6) set_word(0);
    cscene_chart_set_switches(1);
    cscene_chart_hide_objects();
    engc_part_fx_set_freeze(1);
    cscr_set_draw_colour(0, 0, 0, 255, 0);
    gutil_snd_group_stop(0);
    memset(S.item_enabled, 1, sizeof S.item_enabled);
    S.item_count = 11;
    if (bank_byte(3300) & 0x40) unlist(4);
    if (bank_byte(3300) & 0x80) unlist(5);
    if ((bank_byte(3301) & 0x01) || S.return_scene == 2) unlist(6);
    if ((bank_byte(3301) & 0x02) || S.return_scene == 2) unlist(7);
    if ((bank_byte(3301) & 0x04) || S.return_scene == 2) unlist(8);
    if (S.cursor < 0 || S.cursor > 10) S.cursor = 0;
}

void cscene_menu_step(int32_t step) {
    if (step == 0) cscene_menu_reset();
    switch (S.state) {
    case 0:
        if (S.phase == 0) {
            cscr_set_draw_colour(0, 0, 0, 0, 30);
            cscene_chart_set_switches(1);
        }
        if (S.phase == 30) set_half(1);
        else S.phase++;
        break;
    case 1: menu_input(); break;
    case 2: leaving(); break;
    case 3:
    case 4: reset_question(); break;
    case 5: fade_then(255, 6); break;
    case 6: registration(); break;
    case 7: fade_then(0, 0); break;
    default: set_half(0); break;
    }
    draw();
}
