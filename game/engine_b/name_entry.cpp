// The name entry screen's record, its five states (opening, input, the confirm and cancel popups,
// closing), the input every page shares and the operations the scripts set it up with.
#include "game/engine_b/name_entry.h"

#include <cstring>

#include "game/engine_b/engine_b.h"
#include "game/engine_b/p1_data.h"
#include "game/engine_b/save.h"
#include "game/pad/gutil_pad.h"
#include "game/util/sound_table.h"

BNameEntry engb_name_entry;

namespace {

BNameEntry& E = engb_name_entry;

// The question stands over the grid's second to fourth rows (their letters' cells from 100.4 to
// 158.2), its box with its frame from 100 to 160: its lines run between the rows, through none of
// their letters.
constexpr int32_t kFadeFrames = 30, kPopupX = 240, kPopupY = 130, kPopupZ = 28100;
constexpr uint8_t kPageOfTab[4] = {0, 1, 3, 2};

const EngbNameInput kGameInput = {
    [](int32_t b) { return gutil_pad_button_state(b); },
    engb_ui_sound,
};
const EngbNameInput* g_input = &kGameInput;

void to(uint8_t state) {
    E.state = state;
    E.step = 0;
}

void find_end() {
    E.end_index = (uint8_t)(E.max_length - 1);
    for (int32_t i = 0; i < E.max_length; i++) {
        if (E.cells[i] == 0) {
            E.end_index = (uint8_t)i;
            break;
        }
    }
    if (E.cursor < 0) E.cursor = 0;
    if (E.cursor > E.end_index) E.cursor = E.end_index;
}

void clear_groups() { E.group_mode = E.group = E.group_rows = E.first_row = 0; }

void move_key_cursor() {
    const bool left = engb_name_button(15), right = engb_name_button(13), up = engb_name_button(12),
               down = engb_name_button(14);
    if (left || right || up || down) engb_name_sound(10);
    if (left) E.key_x--;
    if (right) E.key_x++;
    if (up) E.key_y--;
    if (down) E.key_y++;
}

// Button 6: back to the group list, delete the character under the cursor, backspace, or on an
// empty name the cancel popup.
void back_or_delete() {
    if (E.page_kind == 3 && E.group_mode == 1) {
        clear_groups();
        E.key_x = E.key_y = 0;
        return;
    }
    engb_name_sound(4);
    if (E.cells[E.cursor] != 0) {
        E.cells[E.cursor] = 0;
        for (int32_t k = E.cursor + 1; k < E.max_length && E.cells[k] != 0; k++) {
            E.cells[k - 1] = E.cells[k];
            E.cells[k] = 0;
        }
        return;
    }
    if (E.end_index != 0) {
        if (E.cursor > 0) E.cursor--;
        E.cells[E.cursor] = 0;
        return;
    }
    if (E.cancel_allowed) {
        engb_name_sound(1);
        to(3);
    } else {
        engb_name_sound(5);
    }
}

// The input every page shares; true when it has handled the frame.
bool common_input() {
    if (engb_name_button(11)) {
        if (E.cells[0] != 0) {
            engb_name_sound(2);
            to(2);
            return true;
        }
        engb_name_sound(5);
    } else if (engb_name_button(8)) {
        if (E.cancel_allowed) {
            engb_name_sound(1);
            to(3);
            return true;
        }
        engb_name_sound(5);
    } else if (engb_name_button(5)) {
    } else if (engb_name_button(6)) {
        back_or_delete();
        return true;
    } else if (engb_name_button(7)) {
        if (E.cursor > 0) E.cursor--;
    } else if (engb_name_button(4)) {
        if (E.cursor < E.max_length - 1) E.cursor++;
    } else if (engb_name_button(2) || engb_name_button(3)) {
        if (engb_name_button(2)) E.tab = (int8_t)(E.tab > 0 ? E.tab - 1 : 0);
        else E.tab = (int8_t)(E.tab < 3 ? E.tab + 1 : 3);
        const uint8_t kind = kPageOfTab[E.tab];
        engb_name_sound(10);
        if (kind != E.page_kind) {
            E.key_x = E.key_y = 0;
            clear_groups();
        }
        E.page_kind = kind;
        return true;
    }
    move_key_cursor();
    return false;
}

void page_keys(int32_t pass) {
    switch (E.page_kind) {
    case 2: engb_name_entry_wide_keys(pass); return;
    case 3: engb_name_entry_group_keys(pass); return;
    default: engb_name_entry_grid_keys(pass); return;
    }
}

void page_draw() {
    switch (E.page_kind) {
    case 2: engb_name_entry_draw_wide(); return;
    case 3: engb_name_entry_draw_groups(); return;
    default: engb_name_entry_draw_grid(); return;
    }
}

// The screen as it stands: drawn from the opening on, so that the fade brings it in (and the
// frame between the opening and the first input frame is not blank).
void draw_screen() {
    find_end();
    engb_name_entry_draw();
    page_draw();
}

// The name under the question, its keys and page faint behind it.
void draw_waiting() {
    engb_name_entry_draw_summary();
    engb_name_entry_set_faint(E.frames);
    engb_name_entry_draw_keys();
    page_draw();
    engb_name_entry_set_faint(0);
}

void input_step() {
    if (E.step == 0) {
        E.step = 1;
        draw_screen();
        return;
    }
    find_end();
    if (!common_input()) {
        page_keys(0);
        page_keys(1);
    }
    find_end();
    // A question asked: the page goes faint for it from this frame on.
    if (E.state == 2 || E.state == 3) E.frames = 0, draw_waiting();
    if (E.state != 1) return;
    engb_name_entry_draw();
    page_draw();
}

// The page goes faint, and the question grows over it once it stands so this many frames.
constexpr int32_t kFaintStands = 4;

void popup_step(const char* question, bool cancel) {
    if (E.step == 0 && E.frames < kEngbNameDim + kFaintStands) E.frames++;
    draw_waiting();
    switch (E.step) {
    case 0:
        if (E.frames < kEngbNameDim + kFaintStands) return;
        if (bscr_popup_open(kPopupX, kPopupY, kPopupZ, question, nullptr)) E.step = 1;
        return;
    case 1:
        if (!bscr_popup_state()) return;
        E.step = bscr_popup_result() ? 3 : 2;
        bscr_popup_close();
        return;
    case 2: to(1); return;
    default:
        if (cancel) E.cancelled = 1;
        to(4);
        return;
    }
}

// Steps 0 and 1 of the opening and the closing: the fade (in from black, or out to it), then 30
// frames.
bool faded(bool out = false) {
    if (E.step == 0) {
        bscr_set_draw_colour(0, 0, 0, out ? 255 : 0, kFadeFrames);
        E.frames = 0;
        E.step = 1;
        return false;
    }
    if (E.step == 1) {
        if (++E.frames >= kFadeFrames) E.step = 2;
        return false;
    }
    return true;
}

void store_name() {
    char text[2 * 64 + 1];
    int32_t n = 0;
    // Each cell's character as it stands: a two-byte character, or a one-byte character with the
    // filler that makes it one unit of Engine B's texts (as the keys hold them).
    for (int32_t i = 0; i < 64 && E.cells[i] != 0; i++) {
        text[n++] = (char)(E.cells[i] & 0xFF);
        if (E.cells[i] >> 8) text[n++] = (char)(E.cells[i] >> 8);
    }
    text[n] = 0;
    // The name slot takes 32 bytes; a name that long keeps its first 31 and a terminator.
    char slot[kEngbNameBytes] = {};
    memcpy(slot, text, n < kEngbNameBytes - 1 ? n : kEngbNameBytes - 1);
    engb_set_name(E.slot, slot);
}

}  // namespace

void engb_name_entry_input_set(const EngbNameInput* input) { g_input = input ? input : &kGameInput; }
int32_t engb_name_button(int32_t button) { return g_input->button(button); }
void engb_name_sound(int32_t id) { g_input->sound(id); }

void engb_ui_sound(int32_t id) {
    const int32_t g = gutil_snd_active_group();
    switch (id) {
    case 1: gutil_se_play_01(g); break;
    case 2: gutil_se_play_02(g); break;
    case 4: gutil_se_play_04(g); break;
    case 5: gutil_se_play_05(g); break;
    case 30: gutil_se_play_30(g); break;
    default: gutil_se_play_10(g); break;
    }
}

void engb_name_entry_init() {
    E.max_length = 15;
    memset(E.tab_enabled, 1, sizeof E.tab_enabled);
    E.cancel_allowed = E.default_allowed = 0;
}

void engb_name_entry_enter() {
    E.state = E.step = E.page_kind = E.frames = 0;
    E.key_x = E.key_y = 0;
    E.tab = 0;
    E.cancelled = 0;
    clear_groups();
    E.end_index = 1;
    bscr_set_draw_colour(0, 0, 0, 255, 0);
    engb_screen = 401;
}

void engb_name_entry_update() {
    engb_set_word_b(0);
    engb_draw_frame_e(0, 0, 27990, 480, 272, p1_data().name_colours[0], 1);
    const P1Data& d = p1_data();
    switch (E.state) {
    case 0:
        if (E.step == 0) {
            engb_part_widgets_save();
            engb_part_set_flag_c(0);
        }
        if (faded()) to(1);
        draw_screen();
        return;
    case 1: input_step(); return;
    case 2: popup_step(d.name_questions[0], false); return;
    case 3: popup_step(d.name_questions[1], true); return;
    case 4:
        // The name fades out to black as it stands under the question (the screen it goes back to
        // comes in from black).
        draw_waiting();
        if (!faded(true)) return;
        store_name();
        engb_part_widgets_restore();
        engb_part_set_flag_c(1);
        engb_screen = E.return_screen;
        return;
    default: return;
    }
}

int32_t engb_name_entry_begin(uint16_t slot) {
    E.slot = slot;
    E.cursor = 0;
    char name[kEngbNameBytes + 1] = {};
    engb_get_name(slot, name);
    memset(E.cells, 0, sizeof E.cells);
    // One cell a unit of the text, two bytes as Engine B lays its texts out: a two-byte
    // character, or a one-byte character and the filler after it; a last lone byte is a cell too.
    for (int32_t i = 0; i < kEngbNameBytes && name[i];) {
        const uint8_t b = (uint8_t)name[i];
        if (i + 1 < kEngbNameBytes && name[i + 1]) {
            E.cells[E.cursor] = (uint16_t)(b | (uint8_t)name[i + 1] << 8);
            i += 2;
        } else {
            E.cells[E.cursor] = b;
            i += 1;
        }
        E.cursor++;
    }
    return 1;
}

int32_t engb_name_entry_set_caption(const char* text) {
    if (strnlen(text, sizeof E.caption) >= sizeof E.caption) {
        E.caption[0] = 0;
        return 0;
    }
    strcpy(E.caption, text);
    return 1;
}

int32_t engb_name_entry_set_max_length(int32_t n) {
    const bool ok = n >= 1 && n <= 15;
    E.max_length = (int16_t)(ok ? n : 15);
    return ok;
}

// A longer default name is cut to the field.
void engb_name_entry_set_default_name(const char* text) {
    strncpy(E.default_name, text, sizeof E.default_name - 1);
    E.default_name[sizeof E.default_name - 1] = 0;
}

void engb_name_entry_set_return_screen(int32_t screen) { E.return_screen = screen; }
void engb_name_entry_enable_tab2(int32_t v) { E.tab_enabled[2] = v == 1; }
void engb_name_entry_enable_tab3(int32_t v) { E.tab_enabled[3] = v == 1; }
void engb_name_entry_allow_cancel(int32_t v) { E.cancel_allowed = v == 1; }
void engb_name_entry_allow_default(int32_t v) { E.default_allowed = v == 1; }
int32_t engb_name_entry_was_cancelled() { return E.cancelled; }

void engb_name_entry_put_char() {
    E.cells[E.cursor] = E.current;
    E.cursor++;
    if (E.cursor > E.max_length - 1) E.cursor = (int16_t)(E.max_length - 1);
}
