// The board screen's records and lifecycle: the part manager's set-up and release, entering,
// the per-frame update with its opening, running and closing states, the hint line, and the small
// operations the scripts and the save image drive the board with.
#include <cstring>

#include "game/engine_b/board.h"
#include "game/engine_b/engine_b.h"
#include "game/engine_b/name_entry.h"
#include "game/engine_b/p1_data.h"
#include "game/engine_b/parts/records.h"
#include "game/engine_b/save.h"
#include "game/foundation/heaps.h"
#include "game/pad/gutil_pad.h"
#include "platform_modules/plt.h"

BBoardScreen engb_board_screen;
BBoardMap engb_board_map;
BBoardDerived engb_board_lists;
RefHandle engb_board_tiles, engb_board_overlay;
uint8_t engb_board_behind_script;

namespace {

BBoardScreen& S = engb_board_screen;
BBoardMap& M = engb_board_map;

constexpr int32_t kFadeFrames = 30;

const EngbBoardInput kGameInput = {
    [](int32_t b) { return gutil_pad_button_state(b); },
    [](int32_t b) { return gutil_pad_held_own(b, 0); },
    [](int32_t axis) {
        switch (axis) {
        case 0: return gutil_pad_stick_x();
        case 1: return gutil_pad_stick_y();
        case 2: return gutil_pad_stick1_x();
        default: return gutil_pad_stick1_y();
        }
    },
    engb_ui_sound,
};
const EngbBoardInput* g_input = &kGameInput;
// No button, no stick, no sound.
const EngbBoardInput kQuietInput = {
    [](int32_t) { return 0; },
    [](int32_t) { return false; },
    [](int32_t) { return 0; },
    [](int32_t) {},
};

void state_to(uint8_t state) {
    S.state = state;
    S.sub = S.list_step = S.spare = 0;
}

void opening() {
    if (S.sub == 0) {
        engb_part_set_flag_b(0);
        if (!S.fade) {
            state_to(1);
            return;
        }
        bscr_set_draw_colour(0, 0, 0, 0, kFadeFrames);
        S.timer = 0;
        S.sub = 1;
    } else if (S.timer >= kFadeFrames) {
        state_to(1);
    } else {
        S.timer++;
    }
}

// The script's labels and number displays (a scene's name and number) stand where the board draws
// its own hints: the board hides them while it stands and leaves them as it found them.
int32_t g_labels_hidden_before = 0, g_numbers_hidden_before = 0;
void hide_labels() {
    g_labels_hidden_before = (int32_t)(engb_label_table.flags & 1);
    engb_part_set_flag_d(1);
    g_numbers_hidden_before = engb_part_numbers_set_hidden(1);
}
void leave_to_return_screen() {
    engb_part_set_flag_d(g_labels_hidden_before);
    engb_part_numbers_set_hidden(g_numbers_hidden_before);
    engb_screen = S.return_screen;
}

void finish() {
    engb_part_set_flag_b(1);
    leave_to_return_screen();
}

void closing() {
    if (S.sub == 0) {
        if (!S.fade) return finish();
        bscr_set_draw_colour(0, 0, 0, 255, kFadeFrames);
        S.timer = 0;
        S.sub = 1;
    } else if (S.timer >= kFadeFrames) {
        finish();
    } else {
        S.timer++;
    }
}

void close_check() {
    if (S.sub != 0) return;
    const EngbBoardInput& in = *g_input;
    if (S.close_mode == 0 && in.state(6) == 2) {
        in.sound(4);
    } else if (S.close_mode == 1 && in.state(4) == 2) {
        in.sound(1);
    } else {
        return;
    }
    state_to(2);
}

void draw_cursor(bool slot_view) {
    if (S.zoom_frames > 0) return;
    const BBoardDerived& L = engb_board_lists;
    // The ball, drawn up and left of the cursor's point, would cover the word of the slot the
    // slot view brings the cursor to the middle of: there it stands just left of the slot's box
    // (of its fill, which reaches past the box's edge), clear of it and level with it.
    int32_t x = S.cursor_x, y = S.cursor_y;
    if (slot_view && S.slot_cursor >= 0 && S.slot_cursor < L.slot_count) {
        x -= engb_board_slot_half_width(L.slots[S.slot_cursor]) + kEngbBoxFillMargin + 3;
        y += 12;
    }
    engb_part_draw_marker_d(x, y, 15020, 100, p1_data().board_text_colour);
}

void running() {
    BBoardDerived& L = engb_board_lists;
    close_check();
    // A close without a fade leaves in this frame, where the labels show again: no view, no hints.
    if (S.state == 2 && !S.fade) return;
    switch (S.sub) {
    case 0: engb_board_map_view(L.slots, L.slot_count, L.objects, L.object_count); break;
    case 1: engb_board_slot_browse(L.slots, L.slot_count, L.objects, L.object_count); break;
    case 2: engb_board_slot_choose(&L); break;
    case 3: engb_board_object_browse(L.objects, L.object_count); break;
    case 5: engb_board_list0_browse(); break;
    default: break;
    }
    draw_cursor(S.sub == 1);
}

// The map view's screen, its keys and its cursor, taking no input: the board shows it whole while
// it fades in and out.
void map_view_quiet() {
    BBoardDerived& L = engb_board_lists;
    const EngbBoardInput* own = g_input;
    g_input = &kQuietInput;
    engb_board_map_view(L.slots, L.slot_count, L.objects, L.object_count);
    g_input = own;
    draw_cursor(false);
}

void hint_line() {
    const P1Data& d = p1_data();
    const bool back = S.sub == 0 && S.close_mode == 1;
    engb_board_key_hint(back ? 3 : 2, 432, 246, d.board_labels[back ? 1 : 0], d.board_text_colour);
}

}  // namespace

void engb_board_input_set(const EngbBoardInput* input) { g_input = input ? input : &kGameInput; }
const EngbBoardInput& engb_board_input() { return *g_input; }
void engb_board_sound(int32_t id) { g_input->sound(id); }

void engb_board_release() {
    engb_texture_let_go(&engb_board_overlay);
    engb_texture_let_go(&engb_board_tiles);
    if (M.data) gmem_free(M.data);
    M = {};
    S = {};
    engb_board_behind_script = 0;
    // A board let go while it stood leaves no number display hidden.
    engb_part_numbers_set_hidden(0);
    M.label_colour[0] = M.label_colour[1] = M.label_colour[2] = 255;
    S.zoom = 1;
}

void engb_board_set_data(void* block, uint32_t size) {
    if (!block) return;
    if (const char* why = engb_board_problem(block, size)) {
        plt_log("engb: the board data file is refused (%s)\n", why);
        gmem_free(block);
        return;
    }
    if (M.data && M.data != block) gmem_free(M.data);
    M.data = (uint8_t*)block;
    M.table = M.data;
    M.size = size;
    M.header = nullptr;
}

void engb_board_load_tile_texture(const char* name, void* block, uint32_t size) {
    engb_texture_from_file(&engb_board_tiles, 2, name, block, size);
}

void engb_board_load_overlay_texture(const char* name, void* block, uint32_t size) {
    engb_texture_from_file(&engb_board_overlay, 2, name, block, size);
}

void engb_board_enter() {
    state_to(0);
    S.zoom = 1;
    S.cursor_x = 240;
    S.cursor_y = 112;
    engb_board_clamp_scroll();
    engb_board_evaluate();
    hide_labels();
    engb_screen = 701;
}

void engb_board_update() {
    if (!M.header) {
        leave_to_return_screen();
        return;
    }
    if (S.cursor_frames > 0) {
        S.cursor_x = (int16_t)engb_int_lerp(S.cursor_from_x, S.cursor_to_x, S.cursor_step, S.cursor_frames);
        S.cursor_y = (int16_t)engb_int_lerp(S.cursor_from_y, S.cursor_to_y, S.cursor_step, S.cursor_frames);
        if (++S.cursor_step > S.cursor_frames) S.cursor_step = S.cursor_frames = 0;
    }
    // Opening takes no input in the frame it reaches state 1, but that frame shows the running
    // screen whole (its cursor and hints); a close starts closing in the same frame.
    if (S.state == 0) {
        opening();
        if (S.state == 0 && S.sub == 1) map_view_quiet();
        if (S.state == 1) {
            const EngbBoardInput* own = g_input;
            g_input = &kQuietInput;
            running();
            g_input = own;
        }
    } else {
        if (S.state == 1) running();
        if (S.state == 2) {
            const bool fading = S.sub == 1;
            closing();
            if (fading && engb_screen == 701) map_view_quiet();
        }
    }
    engb_board_draw(0);
    // The frame the board leaves in shows the labels again: its hints have gone with it.
    if (engb_screen == 701) hint_line();
}

void engb_board_set_return_screen(int32_t screen) { S.return_screen = screen; }
void engb_board_set_close_mode(int16_t mode) { S.close_mode = mode; }
void engb_board_set_fade(int16_t flag) { S.fade = flag; }

void engb_board_set_choice(int32_t index, int32_t id) {
    if (index >= 0 && index < kBoardSlots) S.choices[index] = id;
}
int32_t engb_board_get_choice(int32_t index) { return index >= 0 && index < kBoardSlots ? S.choices[index] : 0; }

namespace {
int32_t slot_of_key(int32_t key) {
    const int32_t n = engb_board_counts(M.header).slots;
    for (int32_t i = 0; i < n; i++)
        if (engb_board_slot(i)[8] == key) return i;
    return -1;
}
}  // namespace

int32_t engb_board_set_choice_by_key(int32_t key, int32_t id) {
    const int32_t i = slot_of_key(key);
    if (i >= 0) S.choices[i] = id;
    return i;
}
int32_t engb_board_get_choice_by_key(int32_t key) {
    const int32_t i = slot_of_key(key);
    return i >= 0 ? S.choices[i] : 0;
}
void engb_board_clear_choices() { memset(S.choices, 0, sizeof S.choices); }

void engb_board_set_layer_mode(int32_t value) {
    engb_part_layers_set_hidden((int16_t)value);
    engb_part_set_flag_d(value);
}

void engb_board_show_behind(int32_t operand) {
    engb_board_behind_script = operand & 1;
    if (operand)
        engb_board_evaluate();
    else
        engb_board_hide_objects();
}

void engb_board_save(uint8_t* out) { memcpy(out, &S, sizeof S); }

void engb_board_load(const uint8_t* in) {
    memcpy(&S, in, sizeof S);
    // A record from a save file: a state or sub-screen the update has no step for would hold the
    // board open for good, and the fade counter runs 0..30.
    if (S.state > 2) state_to(1);
    if (S.state == 1 && (S.sub > 5 || S.sub == 4)) S.sub = 0;
    if (S.state != 1 && S.sub > 1) S.sub = 0;
    if (S.timer < 0 || S.timer > kFadeFrames) S.timer = kFadeFrames;
    engb_board_open_map(S.map_id);
}
