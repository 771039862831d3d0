// The collection screen's list (the checked file, its queries and the completion count) and the
// screen itself: set-up, the grid with its leave sequence, the picture load and the detail view.
#include "game/program0/collection.h"

#include <cstdio>
#include <cstring>

#include "game/foundation/heaps.h"
#include "game/foundation/module_exit.h"
#include "game/program0/p0_data.h"
#include "game/program0/p0_screens_data.h"
#include "game/program0/program0.h"
#include "game/pad/gutil_pad.h"
#include "game/util/banks.h"
#include "game/util/gutil_data.h"
#include "game/util/picture_slots.h"
#include "game/util/sound_table.h"
#include "platform_modules/plt.h"

// Runs a 20 x 10 grid of entries and a detail view for the chosen one, from a list file that is
// checked once when loaded. mode_collection_update drives it by state: 0 sets up, 1 is the grid, 4
// loads the picture, 2 shows the detail and goes back to 1. Within a state, step sequences the
// fades and the input, and it must be 0 whenever another state begins. The record, strips and text
// pointers point into the list, so they hold only as long as it is loaded.
CollectionState mode_500_state;

namespace {

CollectionState& C() { return mode_500_state; }

// The record is built with the program's globals; its handles go at the module's exit.
[[maybe_unused]] const bool g_state_built = (mode_500_state_init(), true);

int32_t rd32(const uint8_t* p) { return (int32_t)mode_read_u32(p); }
int16_t rd16(const uint8_t* p) { return (int16_t)mode_read_u16le(p); }

// The length of the zero-ended text at p; -1 when it does not end before end, -2 when it is not
// shorter than most.
int32_t text_len(const uint8_t* p, const uint8_t* end, int32_t most) {
    // The end is tested before each read. With most 64, a zero at index 63 gives 63, while 64
    // bytes without one give -2 if end lies further on.
    for (int32_t n = 0; p + n < end; n++) {
        if (n >= most) return -2;
        if (p[n] == 0) return n;
    }
    return -1;
}

// After the 4-byte count come 8-byte rows of flag number and record offset, so entry 2's flag is
// at byte 20. Without a list or outside it the result is -1.
int32_t flag_number(int32_t i) {
    return C().list && i >= 0 && i < C().count ? rd32(C().list + 4 + 8 * i) : -1;
}

const int32_t* shown() { return gutil_data().colours_shown; }
const int32_t* text_colour() { return p0_data().colour_default; }
bool active(int32_t button) { return gutil_pad_button_state_rep(button, 0) != 0; }

// Counts the 30-frame wait; true once it is over.
bool waited() {
    // The caller zeroes counter when it starts a fade. The next 30 calls return false and the 31st
    // returns true, as do later ones until counter is zeroed again.
    if (C().counter <= 29) {
        C().counter++;
        return false;
    }
    return true;
}

}  // namespace

// ---------------------------------------------------------------------------------------------
// The list

const char* mode_collection_list_fault(const uint8_t* data, uint32_t size) {
    // Checks each offset, count and text end that the queries and the detail view rely on, since
    // they read the list without bounds tests.
    if (!data || size < 4) return "shorter than its count";
    const int32_t n = rd32(data);
    if (n < 0 || n > kCollectionEntries) return "entry count outside 0..200";
    if (size < 4 + 8 * (uint32_t)n) return "entry table past the end";
    const uint8_t* end = data + size;
    for (int32_t i = 0; i < n; i++) {
        const int32_t off = rd32(data + 8 + 8 * i);
        // Subtracting from size, once the offset is known to be within it, avoids a sum that could
        // wrap.
        if (off < 0 || (uint32_t)off > size || size - (uint32_t)off < kCollectionRecordHead) return "record past the end";
        const uint8_t* r = data + off;
        const int32_t strips = rd16(r + 4), lines = rd16(r + 6);
        if (strips < 0 || lines < 0) return "negative strip or line count";
        if (text_len(r + 8, r + 72, 64) < 0) return "title without its end";
        const uint8_t* p = r + kCollectionRecordHead;
        if ((size_t)(end - p) < (size_t)strips * kCollectionStrip) return "picture strips past the end";
        p += strips * kCollectionStrip;
        for (int32_t k = 0; k < lines; k++) {
            // At most 255 bytes and a zero, which is what the 256-byte line buffer in draw_detail
            // can hold.
            const int32_t len = text_len(p, end, 256);
            if (len == -1) return "text line past the end";
            if (len < 0) return "text line longer than 255 bytes";
            p += len + 1;
        }
    }
    return nullptr;
}

void mode_collection_list_load(void* data, uint32_t size) {
    // Takes over data: it is kept as the list, or freed when refused. The old list goes in either
    // case, so a null call simply unloads.
    if (C().list) gmem_free(C().list);
    C().list = nullptr;
    C().list_size = 0;
    C().count = 0;
    // These point into the list just freed and must not outlive it.
    C().record = C().strips = C().text = nullptr;
    if (!data) return;
    if (const char* why = mode_collection_list_fault((const uint8_t*)data, size)) {
        plt_log("p0: collection list %s refused: %s", p0_screens().collection_file, why);
        gmem_free(data);
        return;
    }
    C().list = (uint8_t*)data;
    C().list_size = size;
    C().count = rd32(C().list);
}

void mode_collection_background_load(const char* name, void* data, uint32_t size) {
    mode_texture_load(&C().background, name, data, size);
}

int32_t mode_collection_cell_index(int32_t column, int32_t row) { return column + 20 * row; }

// Cells are 18 apart, with a gap of 14 after each five columns and 12 before row 5. Column 7, row
// 6 is at x 38 + 126 + 14 = 178 and y 32 + 108 + 12 = 152.
void mode_collection_cell_pos(int32_t column, int32_t row, int32_t* x, int32_t* y) {
    *x = 38 + 18 * column + 14 * (column / 5);
    *y = 32 + 18 * row + (row >= 5 && row <= 9 ? 12 : 0);
}

bool mode_collection_unlocked(int32_t i) {
    // The list's flag number is an offset into two flag ranges: 12 means flag 2012 for unlocked
    // and 2612 for seen.
    const int32_t f = flag_number(i);
    return f >= 0 && app_test_flag(2000 + f);
}
bool mode_collection_seen(int32_t i) {
    const int32_t f = flag_number(i);
    return f >= 0 && app_test_flag(2600 + f);
}
void mode_collection_set_seen(int32_t i, int32_t value) {
    const int32_t f = flag_number(i);
    if (f >= 0) app_set_flag(2600 + f, value);
}

const uint8_t* mode_collection_record(int32_t i) {
    return C().list && i >= 0 && i < C().count ? C().list + rd32(C().list + 8 + 8 * i) : nullptr;
}

void mode_collection_select(int32_t i) {
    const uint8_t* r = mode_collection_record(i);
    C().record = r;
    C().strips = nullptr;
    C().text = nullptr;
    C().max_scroll = 0;
    if (!r) return;
    const int16_t strips = rd16(r + 4), lines = rd16(r + 6);
    if (strips > 0) C().strips = r + kCollectionRecordHead;
    // The text lines follow directly after the strips, so the strip count decides where they
    // begin.
    C().text = r + kCollectionRecordHead + kCollectionStrip * (strips > 0 ? strips : 0);
    // Six lines fit in the view: nine lines allow a scroll of 3, six or fewer allow none.
    C().max_scroll = (int16_t)(lines - 6 > 0 ? lines - 6 : 0);
}

int32_t mode_count_flags_2001(const SystemFlagBank* system_bank, const GameFlagBank* game_bank) {
    int32_t n = 0;
    for (int32_t id = 2001; id <= 2200; id++) n += app_flag_test_in(system_bank, game_bank, id) > 0;
    return n;
}

int32_t mode_count_half_percent(const SystemFlagBank* system_bank, const GameFlagBank* game_bank) {
    const int32_t n = mode_count_flags_2001(system_bank, game_bank), percent = n * 100 / 200;
    // The division cuts, so one flag of 200 would read as 0 percent; it is raised to 1. Three
    // flags also give 1, and all 200 give 100.
    return percent == 0 && n > 0 ? 1 : percent;
}

// ---------------------------------------------------------------------------------------------
// Life cycle

void mode_init_two_handles(CollectionState* record) {
    handle_init_null(&record->picture);
    handle_init_null(&record->background);
}
void mode_release_two_handles(CollectionState* record) {
    handle_release(&record->background);
    handle_release(&record->picture);
}
void mode_500_state_init() {
    mode_init_two_handles(&mode_500_state);
    guest_atexit([](void* record) { mode_release_two_handles((CollectionState*)record); }, &mode_500_state, nullptr);
}

// The list and the picture data freed, the background and then the picture handed to the keeper.
void mode_500_release() {
    // A null load frees the list and clears the pointers into it.
    mode_collection_list_load(nullptr, 0);
    if (C().picture_data) gmem_free(C().picture_data);
    C().picture_data = nullptr;
    mode_texture_give_up(&C().background);
    mode_texture_give_up(&C().picture);
}
void mode_500_boot_reset() {
    // Must come before the wipe, which would lose the pointers to the list and picture data.
    mode_500_release();
    memset((void*)&C(), 0, sizeof C());
}

void mode_set_word_e(int32_t mode) { C().return_mode = mode; }

void mode_500_enter() {
    // State 0 makes the next update run the set-up. The cursor is left alone, so the grid opens on
    // the cell last used.
    C().state = C().step = C().exit_step = C().spare = 0;
    mode_word = 501;
    gutil_snd_group_activate(0);
}

// ---------------------------------------------------------------------------------------------
// The screen

void mode_collection_draw_digit(int32_t* x, int32_t* y, int32_t digit, int32_t style) {
    // Moves x on by the digit's width so that calls can be chained; other values draw nothing and
    // leave x.
    if (digit < 0 || digit > 9) return;
    const char* text = p0_screens().collection_digits[digit];
    mode_text_draw(*x, *y, 28000, text, style, -2, text_colour(), 0);
    *x += mode_text_width_font1(text, -2);
}

void mode_collection_draw_info() {
    const P0ScreensData& d = p0_screens();
    const int32_t i = mode_collection_cell_index(C().cursor_x, C().cursor_y), number = i + 1;
    const bool unlocked = mode_collection_unlocked(i);
    const int32_t style = unlocked ? 0 : 8;
    mode_text_draw(50, 228, 28000, d.collection_labels[0], style, -2, text_colour(), 0);
    mode_text_draw(90, 228, 28000, d.collection_labels[1], style, -2, text_colour(), 0);
    int32_t x = 120, y = 228;
    // The number has three digits with leading zeros: cell 6 is number 7 and reads 007.
    mode_collection_draw_digit(&x, &y, number / 100 % 10, style);
    mode_collection_draw_digit(&x, &y, number / 10 % 10, style);
    mode_collection_draw_digit(&x, &y, number % 10, style);
    if (unlocked) {
        // Can't be null here: an entry counts as unlocked only when flag_number has passed the
        // same list and range tests.
        const uint8_t* r = mode_collection_record(i);
        char buffer[256];
        mode_scenario_name_by_key(mode_read_u16le(r), buffer, sizeof buffer);
        mode_text_draw(185, 228, 28000, buffer, style, -2, text_colour(), 0);
        mode_copy_inverted((const char*)r + 8, buffer, 64);
        mode_text_draw(50, 246, 28000, buffer, style, -2, text_colour(), 0);
    } else {
        mode_text_draw(185, 228, 28000, d.collection_placeholders[0], style, -2, text_colour(), 0);
        mode_text_draw(50, 246, 28000, d.collection_placeholders[1], style, -2, text_colour(), 0);
    }
}

namespace {

void draw_grid() {
    mode_sprite_draw(&C().background, shown(), 0, 0, 20100, 480, 272, 0, 0, 480, 272, 1, 0, 0);
    for (int32_t row = 0; row < 10; row++)
        for (int32_t column = 0; column < 20; column++) {
            const int32_t i = column + 20 * row;
            if (!mode_collection_unlocked(i)) continue;
            int32_t px, py;
            mode_collection_cell_pos(column, row, &px, &py);
            if (mode_collection_seen(i)) mode_draw_atlas_cell16_a(px + 2, py + 1, 25000, 0, 100, shown());
            else mode_draw_atlas_cell16_b(px + 2, py + 1, 25000, 0, 100, shown());
        }
    // Counted from the flags 2001..2200 themselves and not from the list, so it doesn't depend on
    // one being loaded.
    const int32_t percent = mode_count_half_percent(app_banks.system, app_banks.game);
    mode_draw_number(440, 8, 25000, 0, text_colour(), 100, percent);
    mode_draw_atlas_cell32x24(438, 10, 25000, 0, text_colour(), 80);
    int32_t px, py;
    mode_collection_cell_pos(C().cursor_x, C().cursor_y, &px, &py);
    // The arrow's tip at the cell's top-left corner, its head clear of the cell (drawn from px + 2,
    // py + 1), which shows whole under it.
    mode_draw_atlas_icon_c(px + 1, py, 25000, 100, text_colour());
    mode_collection_draw_info();
}

void grid_input() {
    const int16_t old_x = C().cursor_x, old_y = C().cursor_y;
    if (active(15)) C().cursor_x--;
    if (active(13)) C().cursor_x++;
    if (active(12)) C().cursor_y--;
    if (active(14)) C().cursor_y++;
    if (C().cursor_x < 0) C().cursor_x = 19;
    if (C().cursor_x >= 20) C().cursor_x = 0;
    if (C().cursor_y < 0) C().cursor_y = 9;
    if (C().cursor_y >= 10) C().cursor_y = 0;
    // Compared after wrapping, so opposite directions pressed together cancel out and make no
    // sound.
    if (C().cursor_x != old_x || C().cursor_y != old_y) gutil_se_play_30(0);
    if (active(5)) {
        const int32_t i = mode_collection_cell_index(C().cursor_x, C().cursor_y);
        if (mode_collection_unlocked(i)) {
            C().scroll = 0;
            // Sets the record, text and scroll limit that the detail view reads; chosen below
            // keeps the index for the picture load and the seen flag.
            mode_collection_select(i);
            C().step = 3;
            scr_fade_colour_b(0, 0, 0, 128, 30);
            C().counter = 0;
            gutil_se_play_01(0);
            C().chosen = i;
        } else {
            gutil_se_play_05(0);
        }
    } else if (active(6)) {
        C().step = 4;
        C().exit_step = 0;
        gutil_se_play_04(0);
    }
}

void grid() {
    // Steps 0 and 1 fade in, 2 takes input, 3 fades out towards the picture load and 4 fades out
    // to leave. The grid is drawn after the switch, so it stays visible through the fades.
    switch (C().step) {
    case 0:
        C().step = 1;
        C().counter = 0;
        scr_fade_colour_b(0, 0, 0, 0, 30);
        break;
    case 1:
        if (waited()) C().step = 2;
        break;
    case 2: grid_input(); break;
    case 3:
        if (waited()) {
            C().state = 4;
            C().step = 0;
            mode_collection_set_seen(C().chosen, 1);
        }
        break;
    case 4:
        if (C().exit_step == 0) {
            C().exit_step = 1;
            C().counter = 0;
            scr_fade_colour_b(0, 0, 0, 128, 30);
            gutil_snd_bgm_set_volume(0, 0, 0, 30);
        } else if (C().exit_step == 1 && waited()) {
            // Reached only after the fade-out. It puts back the menu word that the set-up
            // exchanged, then hands control to the mode set through mode_set_word_e.
            gutil_slot_set_colour(5, gutil_data().colours_hidden, 0);
            mode_menu_word_exchange(C().saved_word);
            mode_word = C().return_mode;
        }
        break;
    default: break;
    }
    draw_grid();
}

void picture_load() {
    const uint8_t* r = mode_collection_record(C().chosen);
    const int32_t n = r ? rd16(r + 2) : 0;
    char name[256];
    snprintf(name, sizeof name, p0_screens().collection_picture_format, (int)n);
    // The work is split over two updates, the file in step 0 and its texture in step 1. An entry
    // without a picture number goes straight to the detail view, with step still 0 as that view
    // needs.
    if (C().step == 0) {
        if (C().picture_data) gmem_free(C().picture_data);
        C().picture_data = nullptr;
        if (n <= 0) {
            C().state = 2;
            return;
        }
        C().picture_data = boot_load_file(name, &C().picture_size);
        C().load_status = C().picture_data != nullptr;
        C().step = 1;
        return;
    }
    // A picture that failed to load leaves the handle empty.
    mode_texture_load(&C().picture, name, C().picture_data, C().picture_size);
    // Cleared without a free because the buffer has been handed to the texture load; a pointer
    // left here would be freed by the next load or by mode_500_release.
    C().picture_data = nullptr;
    C().state = 2;
    C().step = 0;
}

void draw_detail() {
    const int16_t lines = C().record ? rd16(C().record + 6) : 0;
    const uint8_t* p = C().text;
    for (int32_t k = 0, d = 0; p && k < lines; k++) {
        char line[256];
        int32_t n = 0;
        // Bytes are stored inverted but the end mark is a plain zero, so the test looks at the raw
        // byte before it is turned.
        for (; p[n] && n < 255; n++) line[n] = (char)~p[n];
        line[n] = 0;
        p += n + 1;
        if (k >= C().scroll && k < C().scroll + 6) mode_text_draw(35, 75 + 30 * d++, 28000, line, 0, 0, text_colour(), 0);
    }
    const int16_t strips = C().record ? rd16(C().record + 4) : 0;
    for (int32_t j = 0; C().strips && j < strips; j++) {
        const uint8_t* s = C().strips + kCollectionStrip * j;
        const int32_t sx = rd16(s + 10), sy = rd16(s + 12);
        mode_sprite_draw(&C().picture, shown(), rd16(s), rd16(s + 2), 25000 + rd16(s + 4), 480, 76, sx, sy, sx + 480,
                         sy + 76, 1, 1, 1);
    }
    if (lines >= 7) {
        if (C().scroll > 0) mode_draw_atlas_icon_a(211, 70, 28100, 100, text_colour());
        // With nine lines this arrow goes at scroll 3, where the last line is in view.
        if (C().scroll + 6 < lines) mode_draw_atlas_icon_b(211, 260, 28100, 100, text_colour());
        mode_draw_scrollbar_share(448, 68, 28100, 202, 1, C().scroll, lines - 6, 6, lines);
    }
}

void detail() {
    draw_detail();
    switch (C().step) {
    case 0:
        // The fade-in doesn't start until slot 5 is ready, so the view waits in step 0 for as long
        // as that takes.
        if (!gutil_slot_is_ready(5)) break;
        gutil_slot_set_colour(5, shown(), 0);
        C().step = 1;
        C().counter = 0;
        scr_fade_colour_b(0, 0, 0, 0, 30);
        break;
    case 1:
        if (waited()) C().step = 2;
        break;
    case 2: {
        const int16_t old = C().scroll;
        if (active(12)) C().scroll--;
        if (active(14)) C().scroll++;
        if (C().scroll < 0) C().scroll = 0;
        if (C().scroll > C().max_scroll) C().scroll = C().max_scroll;
        // Compared after the limits are applied, so pressing on at the top or foot is silent.
        if (C().scroll != old) gutil_se_play_10(0);
        if (active(6)) {
            gutil_se_play_04(0);
            C().step = 3;
        }
        break;
    }
    case 3:
        C().step = 4;
        C().counter = 0;
        scr_fade_colour_b(0, 0, 0, 128, 30);
        break;
    case 4:
        if (waited()) {
            C().state = 1;
            C().step = 0;
        }
        break;
    default: break;
    }
}

}  // namespace

void mode_collection_update() {
    switch (C().state) {
    case 0:
        gutil_snd_bgm_play(0, 18, 128, 0, -1);
        gutil_slot_setup(5, 5556);
        // Kept for the grid's leave sequence, which exchanges it back.
        C().saved_word = mode_menu_word_exchange(1);
        C().state = 1;
        break;
    case 1: grid(); break;
    case 2: detail(); break;
    case 4: picture_load(); break;
    default: break;
    }
}
