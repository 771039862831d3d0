// The game scene's keys while the story plays: text and choices, the menu and help keys, and the
// eight command slots (four buttons and the stick's four directions, shown as a ring) that run
// the command the settings bind to each.
#include <cstdlib>

#include "game/engine_b/banks.h"
#include "game/engine_b/board.h"
#include "game/engine_b/draw.h"
#include "game/engine_b/engine_b.h"
#include "game/engine_b/key_rows.h"
#include "game/engine_b/parts/scene_setters.h"
#include "game/engine_b/save.h"
#include "game/engine_b/scenes.h"
#include "game/engine_b/script/script.h"
#include "game/pad/gutil_pad.h"
#include "game/util/scaled_draw.h"
#include "game/util/sound_table.h"

namespace {

BGameScene& G = engb_game_scene;
const EngbScenesData& D() { return engb_scenes_data(); }

bool pressed(int32_t n) { return engb_part_game_button(n) != 0; }
bool option(uint32_t bits) { return (engb_game_option_word() & bits) != 0; }
bool keys_on() { return option(kGameOptionKeys); }
bool collection_on() { return (engb_game_option_word() & (kGameOptionKeys | kGameOptionNoCollection)) == kGameOptionKeys; }
bool replaying() { return engb_part_is_set_a() != 0; }

void leave_to(uint8_t state, int32_t mode) {
    G.state = state;
    G.step = 0;
    G.next_mode = mode;
}

// Screen 10 in the given mode, coming back here.
void open_save_screen(void (*mode)()) {
    leave_to(3, 10);
    engb_save_screen_set_return_a(201);
    mode();
}

constexpr int32_t kRingSize = 0;   // the centre frame's size step and the hint frame's style and size
constexpr int32_t kTextHeight = 24;   // a character's height at size 100
// The title and the hint stand this much over their frames' y, so that their capitals (drawn 2
// units under their pen) have their middle on the frames' middle.
constexpr int32_t kRingWordDy = -4;

// As the stick tilts the page's key rows fade out over kRingHalf frames and the ring fades in over
// as many; as it is let go, the other way. (Its hint stands where the rows do.)
constexpr int32_t kRingHalf = 4, kRingEase = 2 * kRingHalf;
int32_t ring_shown = 0;    // frames of kRingEase, into the ring's coming
bool ring_drawn = false;   // the ring's step ran since the key rows were drawn

// A colour record at the ring's light, or at the rows' against it.
struct Light {
    int32_t c[4];
};
Light ring_light(const int32_t* colour, bool rows) {
    const int32_t into = ring_shown - kRingHalf;
    return {{colour[0], colour[1], colour[2],
             colour[3] * (rows ? (into < 0 ? -into : 0) : (into > 0 ? into : 0)) / kRingHalf}};
}

void draw_ring(int32_t direction_slot) {
    if (ring_shown <= kRingHalf) return;
    const int32_t dim = 128 * (ring_shown - kRingHalf) / kRingHalf;
    const int32_t kDim[16] = {0, 0, 0, dim, 0, 0, 0, dim, 0, 0, 0, dim, 0, 0, 0, dim};
    engb_draw_frame_e(0, 0, 29000, 480, 272, kDim, 1);
    const Light panel = ring_light(D().game_panel_colour, false);
    const int32_t* colour = panel.c;
    const int32_t h = kTextHeight;
    static const int32_t kWhite[4] = {255, 255, 255, 255};
    const uint32_t c = engb_colour_word(ring_light(kWhite, false).c), grey = engb_colour_word(ring_light(kEngbGrey, false).c);
    {
        // The ring's middle, between its left and right words, where its title stands centred.
        const ScaledTraceBox middle("ring", 160, 112, 160, 40);
        engb_part_draw_icon(15, 160, 124, 38000, kRingSize, colour);
        const char* title = D().game_ring_title;
        const int32_t tx = 240 - engb_part_text_width(title, 0, 0) / 2 - kEngbTextDrawnRight;
        engb_text_command_queue(tx, 124 + kRingWordDy, 38000, title, 0, 0, 0, &c);
    }
    const int32_t fw = engb_part_icon_width(kRingSize, kRingSize);
    const int32_t hw = engb_part_text_width(D().game_ring_hint, kRingSize, 0);
    const int32_t hx = 240 - (hw + fw + 4) / 2, hy = 264 - h;
    // A, which takes the slot at the tilt, stands grey while that slot's command does nothing.
    const uint8_t chosen = direction_slot >= 2 && direction_slot <= 5 ? engb_settings->keys[direction_slot] : 0xFF;
    const bool takes = chosen <= 10 && engb_part_game_command_acts(chosen);
    engb_part_draw_icon(kRingSize, hx, hy, 38000, kRingSize, takes ? colour : ring_light(kEngbGrey, false).c);
    engb_text_command_queue(hx + fw + 4, hy + kRingWordDy, 38000, D().game_ring_hint, 0, 0, 0, &c);
    for (int32_t slot = 2; slot <= 5; slot++) {
        const uint8_t command = engb_settings->keys[slot];
        const char* label = command <= 10 ? D().game_command_labels[command] : "";
        const int32_t w = engb_part_text_width(label, 0, 0);
        int32_t x = 0, y = 0;
        switch (slot) {
        case 2: x = 240 - w / 2, y = 124 - h - 8; break;
        case 3: x = 324, y = 124 - h / 2 + 12; break;
        case 4: x = 240 - w / 2, y = 156; break;
        default: x = 156 - w, y = 124 - h / 2 + 12; break;
        }
        // A slot whose command does nothing now stands grey, as the key row leaves its button out.
        const bool acts = command <= 10 && engb_part_game_command_acts(command);
        engb_text_command_queue(x, y, 38000, label, slot == direction_slot ? 4 : 0, 0, 0, acts ? &c : &grey);
    }
}

// The slot buttons in the order the key row names them, and their slots.
constexpr int32_t kSlotButtons[4][2] = {{8, 0}, {11, 1}, {2, 6}, {3, 7}};

// The rows as the last frame of play drew them, which a leaving fade takes down with the page.
struct ShownKeys {
    bool drawn, slots_drawn;
    EngbKeyRow slots;
    uint32_t shown;
};
ShownKeys last_keys;

// The keys the page takes while the script waits for the player (not while its text appears),
// as the key steps below read them, in two rows in the lower left corner: the page's own keys,
// then the command slots' buttons with their commands' words and the stick that opens the ring.
void draw_keys() {
    const BScriptContext& c = bscr_system.ctx[0];
    // A script that has ended takes no key: its rows go with its page, or stand with the last
    // page that stays as the scene fades out.
    if (engb_script_is_idle(0) && (c.flags & bflag::kTextOn)) {
        engb_part_game_draw_left_keys();
        return;
    }
    // A popup the script asks takes the page's keys: their rows stay under it, grey as keys that do
    // not act, going faint as it grows.
    if (c.mode == kPopupMode && (last_keys.drawn || last_keys.slots_drawn)) {
        const int32_t* k = engb_key_rows().colour;
        const int32_t colour[4] = {kEngbGrey[0], kEngbGrey[1], kEngbGrey[2], bscr_popup_keys_light(k[3])};
        if (last_keys.drawn)
            engb_part_draw_key_row_tinted(engb_key_rows().story, last_keys.shown, 8, 242, 28300, false, colour);
        if (last_keys.slots_drawn) engb_part_draw_key_row_tinted(last_keys.slots, ~0u, 8, 257, 28300, false, colour);
        return;
    }
    last_keys = {};
    // The ring drawn this frame: the rows stand against its light (none once it has come).
    const bool ring = ring_drawn;
    ring_drawn = false;
    if (!ring) ring_shown = 0;
    if (bscr_context_is_busy(0) || engb_script_is_idle(0)) return;
    const bool skip = (c.flags & bflag::kSkip) != 0, choice = bscr_context_in_state9(0) != 0;
    const int32_t x = gutil_pad_stick_x(), y = gutil_pad_stick_y();
    if (!skip && keys_on() && (abs(x) >= 64 || abs(y) >= 64) && !ring) return;   // the ring names its own
    if (ring_shown >= kRingHalf) return;
    const Light rows_light = ring_light(engb_key_rows().colour, true);
    const int32_t* light = rows_light.c;
    const EngbKeyRows& d = engb_key_rows();
    const EngbKeyRow& row = d.story;   // by place: next, up, down, take, help, menu, stop
    uint32_t shown = 0;
    if (!choice && (c.mode == 3 || c.mode == 7)) shown |= 1u << 0;
    if (choice) shown |= 1u << 1 | 1u << 2;
    if (choice && engb_part_game_choice_takes()) shown |= 1u << 3;
    if (!skip && !option(kGameOptionNoHelp)) shown |= 1u << 4;
    if (!skip && keys_on()) shown |= 1u << 5;
    if (c.flags & (bflag::kSkip | bflag::kAuto)) shown |= 1u << 6;
    engb_part_draw_key_row_tinted(row, shown, 8, 242, 28300, false, light);
    last_keys.drawn = true, last_keys.shown = shown;
    if (skip || !keys_on()) return;
    EngbKeyRow slots = {};
    for (const auto& [button, slot] : kSlotButtons) {
        const uint8_t command = engb_settings->keys[slot];
        if (command > 10 || !engb_part_game_command_acts(command)) continue;
        slots.keys[slots.count++] = {(int8_t)button, d.story_slot_words[command]};
    }
    // The left stick, tilted, opens the ring of the other four slots.
    if (d.story_ring_word) slots.keys[slots.count++] = {10, d.story_ring_word};
    engb_part_draw_key_row_tinted(slots, ~0u, 8, 257, 28300, false, light);
    last_keys.slots_drawn = true, last_keys.slots = slots;
}

}  // namespace

void engb_part_game_forget_keys() {
    last_keys = {};
    ring_shown = 0, ring_drawn = false;
}

void engb_part_game_draw_page_keys() { draw_keys(); }

void engb_part_game_draw_left_keys() {
    if (last_keys.drawn) engb_part_draw_key_row(engb_key_rows().story, last_keys.shown, 8, 242, 28300, false);
    if (last_keys.slots_drawn) engb_part_draw_key_row(last_keys.slots, ~0u, 8, 257, 28300, false);
}

bool engb_part_game_choice_takes() {
    const BScriptContext& c = bscr_system.ctx[0];
    if (!bscr_context_in_state9(0) || c.item_index < 0 || c.item_index >= c.item_count || c.item_index >= kChoiceItems)
        return false;
    const BChoiceItem& item = c.items[c.item_index];
    return !item.disabled && engb_get_var(8) >= item.cost;
}

bool engb_part_game_command_acts(uint8_t command) {
    const uint64_t flags = bscr_system.ctx[0].flags;
    switch (command) {
    case 0:
    case 1: return !replaying() && keys_on();
    case 2: return keys_on();
    case 3: return collection_on();
    case 4: return !replaying() && collection_on() && option(kGameOptionPlanned);
    case 5: return !(flags & bflag::kSkip);
    case 6: return !(flags & bflag::kAuto);
    case 7: return bscr_history_count() > 0;
    case 8: return true;
    case 9: return !replaying() && !bscr_context_flag_8000(0);
    case 10: return !bscr_context_in_state9(0);
    default: return false;
    }
}

int32_t engb_part_game_state_play() {
    if (bscr_context_is_busy(0)) {
        engb_part_game_keys_run();
    } else if (engb_part_game_keys_wait() == 1 && engb_part_game_keys_text() == 1) {
        engb_part_game_keys_run();
    }
    return 0;
}

int32_t engb_part_game_keys_run() {
    if (engb_script_is_idle(0)) {
        leave_to(3, -1);
        return 0;
    }
    if (pressed(6)) {
        bscr_context_clear_flags_31_35(0);
        return 0;
    }
    if (engb_part_game_button(5) == 2) {
        bscr_context_set_instant(0, 1);
        return 0;
    }
    return 1;
}

int32_t engb_part_game_keys_text() {
    if (bscr_context_in_state9(0)) {
        if (pressed(12)) bscr_choice_prev(0);
        else if (pressed(14)) bscr_choice_next(0);
        else if (engb_part_game_button(5) == 2) bscr_choice_decide(0);
        else return 1;
        return 0;
    }
    if (engb_part_game_button(5) != 2) return 1;
    bscr_context_confirm(0);
    return 0;
}

int32_t engb_part_game_keys_wait() {
    if (bscr_system.ctx[0].flags & bflag::kSkip) return 1;
    const int32_t slot = engb_part_game_command_ring();
    if (slot == -2) return 0;
    if (slot >= 0 && slot <= 7) {
        engb_part_game_command(slot);
        bscr_context_clear_state(0);
        return 0;
    }
    if (pressed(4) && keys_on()) {
        bscr_context_clear_flags_31_35(0);
        leave_to(3, 1120);
        engb_part_menu_set_return(201);
        bscr_context_clear_state(0);
        return 0;
    }
    if (pressed(7) && !option(kGameOptionNoHelp)) {
        G.help_auto = (bscr_system.ctx[0].flags & bflag::kAuto) != 0;
        bscr_context_clear_flags_31_35(0);
        G.state = 1;
        return 0;
    }
    return 1;
}

int32_t engb_part_game_command_ring() {
    const int32_t x = gutil_pad_stick_x(), y = gutil_pad_stick_y(), ax = abs(x), ay = abs(y);
    if (!keys_on()) return -1;
    // The slot buttons act while their row stands (not under the ring).
    if (ring_shown < kRingHalf) {
        if (pressed(8)) return 0;
        if (pressed(11)) return 1;
        if (pressed(3)) return 7;
        if (pressed(2)) return 6;
    }
    if (ax < 64 && ay < 64) {
        // Let go: it fades out, taking nothing, and the page's keys wait for their rows.
        const bool rows = ring_shown < kRingHalf;
        if (ring_shown > 0 && --ring_shown > 0) draw_ring(-1), ring_drawn = true;
        return rows ? -1 : -2;
    }
    const int32_t slot = ay < ax ? (x < 0 ? 5 : 3) : (y < 0 ? 2 : 4);
    if (ring_shown < kRingEase) ring_shown++;
    // A slot is taken only on a frame the ring shows it.
    const int32_t result = pressed(5) && ring_shown > kRingHalf ? slot : -2;
    draw_ring(slot);
    ring_drawn = true;
    return result;
}

void engb_part_game_command(int32_t slot) {
    if (slot < 0 || slot >= 8) return;
    switch (engb_settings->keys[slot]) {
    case 0:
        if (replaying() || !keys_on()) return;
        open_save_screen([] { engb_save_mode_save(201); });
        return;
    case 1:
        if (replaying() || !keys_on()) return;
        open_save_screen(engb_save_mode_load);
        return;
    case 2:
        if (!keys_on()) return;
        open_save_screen([] { engb_save_mode_delete(0); });
        return;
    case 3:
        if (!collection_on()) return;
        bscr_context_clear_flags_31_35(0);
        leave_to(3, 500);
        engb_part_collection_set_return(201);
        bscr_context_clear_state(0);
        return;
    case 4:
        if (replaying() || !collection_on() || !option(kGameOptionPlanned)) return;
        bscr_context_clear_flags_31_35(0);
        leave_to(6, 700);
        engb_part_screen700_set_value(201);
        engb_part_screen700_set_word_a(1);
        engb_part_screen700_set_word_b(1);
        bscr_context_clear_state(0);
        return;
    case 5: bscr_context_request_skip(0); return;
    case 6: bscr_context_set_flag35(0); return;
    case 7:
        if (!bscr_history_open(0)) return;
        G.state = 2;
        bscr_colour_preset_a(0);
        return;
    case 8:
        bscr_context_clear_flags_31_35(0);
        G.state = 5;
        G.step = 0;
        return;
    case 9:
        if (replaying()) return;
        if (bscr_context_flag_8000(0)) {
            gutil_se_play_05(1);
            return;
        }
        bscr_context_clear_flags_31_35(0);
        G.state = 9;
        G.step = 0;
        return;
    case 10:
        if (bscr_context_in_state9(0)) gutil_se_play_05(1);
        else {
            G.state = 11;
            G.step = 0;
        }
        return;
    default: return;
    }
}
