// Engine C's collection scene (scene 6): the grid of the 200 entries with the completion
// percentage and an info panel, and the detail view of an obtained entry with its picture and its
// scrolling text. It leaves for the scene that opened it.
#include <cstring>

#include "game/app/sprite_draw.h"
#include "game/engine_b/engine_b.h"
#include "game/engine_c/engine_c.h"
#include "game/engine_c/p2_data.h"
#include "game/engine_c/scenes/collection.h"
#include "game/engine_c/scenes/key_row.h"
#include "game/engine_c/scenes/scenario.h"
#include "game/engine_c/scenes/scene_ops.h"
#include "game/foundation/heaps.h"
#include "game/pad/gutil_pad.h"
#include "game/util/scaled_draw.h"
#include "game/util/sound_table.h"
#include "platform_modules/plt.h"

namespace {

CCollectionScene& S = cscene_collection;

enum : int32_t { kUp = 12, kRight = 13, kDown = 14, kLeft = 15, kOpen = 16, kLeave = 17, kPageUp = 2, kPageDown = 3,
                 kBack = 6 };

const P2CollectionLook& look() { return p2_data().collection; }
const uint8_t* system_flags() { return engc_system_record ? engc_system_record->system_flags : nullptr; }

// Writing the state word: the state, its phase, counter and spare byte cleared.
void set_state(uint8_t state) {
    S.state = state;
    S.phase = S.counter = S.spare = 0;
}

void wrap_cursor() {
    while (S.cursor < 0) S.cursor = (int16_t)(S.cursor + kEngcCollectionEntries);
    while (S.cursor >= kEngcCollectionEntries) S.cursor = (int16_t)(S.cursor - kEngcCollectionEntries);
}

int32_t record_number(int32_t index) {
    const uint8_t* r = S.table + 4 + 8 * (size_t)index;
    return (int32_t)(r[0] | r[1] << 8 | r[2] << 16 | (uint32_t)r[3] << 24);
}

void picture_name(char* out, size_t n) { plt_snprintf(out, n, look().picture_pattern, (int)record_number(S.cursor)); }

const CSceneOps& ops() { return cscene_ops(); }
void sound(int32_t n) { ops().sound(0, n); }

void background(const RefHandle* tex, int32_t z) {
    ops().sprite(0, 0, z, 480, 272, tex, look().sprite_colour, 0, 0, 0, 480, 272);
}

// The cursor's cell moves 7 units outward: right in an odd column, left in an even one.
int32_t cursor_shift() { return (S.cursor / 20) % 2 ? 7 : -7; }

void cells(bool shift_cursor) {
    for (int32_t i = 0; i < kEngcCollectionEntries; i++) {
        if (!cscene_collection_is_obtained(i)) continue;
        int32_t x, y;
        cscene_collection_cell_pos(i, &x, &y);
        const int32_t shift = shift_cursor && i == S.cursor ? cursor_shift() : 0;
        ops().mark(cscene_collection_is_viewed(i) ? kMarkCellViewed : kMarkCellNew, x + shift + 2, y + 1, 6499, 100,
                   nullptr);
    }
}

void text(int32_t x, int32_t y, const char* t, int32_t code, int32_t step) {
    ops().text(x, y, 4800, t, code, step, look().part_colour, 0);
}

void draw_info() {
    const int32_t n = S.cursor + 1;
    const bool obtained = cscene_collection_is_obtained(S.cursor);
    const int32_t code = obtained ? 0 : 8;
    text(130, 208, look().labels[0], code, -1);
    text(170, 208, look().labels[1], code, -1);
    int32_t x = 200;
    for (int32_t d : {n / 100 % 10, n / 10 % 10, n % 10}) {
        const char* digit = look().digits[d];
        ops().text(x, 210, 4800, digit, code, -2, look().part_colour, 0);
        x += ops().metric(digit, -2, 0);
    }
    if (obtained) {
        const CCollectionEntry* e = cscene_collection_entry(S.cursor);
        char title[256] = {}, name[256] = {};
        if (e) {
            cscene_scenario_copy_title(e->scenario, title);
            cscr_copy_inverted(e->title, name, sizeof name);
        }
        text(265, 210, title, code, -2);
        text(130, 226, name, code, 0);
    } else {
        text(265, 210, look().placeholders[0], code, -2);
        text(130, 226, look().placeholders[1], code, 0);
    }
}

void draw_grid() {
    wrap_cursor();
    background(&S.grid_background, 6499);
    int32_t x, y;
    cscene_collection_cell_pos(S.cursor, &x, &y);
    {
        // The arrow stands beside the cursor's moved cell (6 units square from x + shift + 2,
        // y + 1), 1 unit outside it, pointing at it, its foot on the cell's bottom row: in an
        // even column it ends left of the cell; in an odd one, mirrored, which draws it from 24
        // units right of its x, it starts right of the cell.
        const int32_t cell = x + cursor_shift() + 2;
        const ScaledTraceBox box("collection_cell", (float)cell, (float)(y + 1), 6, 6);
        if ((S.cursor / 20) % 2)
            ops().mark(kMarkArrowMirrored, cell + 7 - 24, y + 7, 6000, 80, look().part_colour);
        else
            ops().mark(kMarkArrow, cell - 1, y + 7, 6000, 80, look().part_colour);
    }
    cells(true);
    const int32_t p = cscene_collection_percent(system_flags(), engc_state_bank);
    ops().number(450, 248, 6000, p, look().part_colour, 90);
    ops().mark(kMarkPercent, 450, 250, 6000, 80, look().part_colour);
    // What it counts, ending clear of its three digits' place.
    if (const char* label = look().percent_label)
        ops().text(450 - 3 * 14 - 4 - ops().metric(label, -1, 0) - kEngcTextPlacementUnits, 251, 6000, label, 0, -1,
                   look().part_colour, 0);
    draw_info();
    // The grid's keys stand along its top (through its fades in and out too), 3 units clear of
    // the screen's edge and 2 clear of the frame of the grid's first row (its line from 20); A
    // opens only a find obtained.
    {
        const char* const* t = look().key_texts;
        SceneKey keys[5];
        int32_t n = 0;
        keys[n++] = {{kKeyUp, kKeyDown}, nullptr};
        keys[n++] = {{kKeyLeft, kKeyRight}, t[0]};
        keys[n++] = {{kKeyL, kKeyR}, t[5]};   // ten places along the column: no page turns
        if (cscene_collection_is_obtained(S.cursor)) keys[n++] = {{kKeyA, kKeyNone}, t[2]};
        keys[n++] = {{kKeyB, kKeyNone}, t[3]};
        cscene_key_row_draw(keys, n, 240 - cscene_key_row_width(keys, n, -4) / 2, 3, 6000, look().part_colour, -4);
    }
}

}  // namespace

// One line of an entry's text: the two name codes stand for name slots 0 and 1.
void cscene_collection_draw_line(int32_t x, int32_t y, int32_t z, const char* line, int32_t code, int32_t step,
                                 const uint8_t* colour) {
    int32_t offset = 0;
    for (const uint8_t* p = (const uint8_t*)line; p[0]; p += 2) {
        const uint16_t c = (uint16_t)(p[0] | p[1] << 8);
        int32_t w;
        if (c == 0x6C87 || c == 0x6D87) {
            char name[kEngcNameBytes + 2] = {};
            engc_get_name(c == 0x6C87 ? 0 : 1, name);
            engc_part_text_draw(x + offset, y, z, name, code, step, colour, 1);
            w = engc_part_text_metric(name, step, 1);
        } else {
            engc_part_char_draw(x + offset, y, z, c, 0, step, colour, 1);
            w = engc_part_char_width1(c, step, 1);
        }
        offset += w - 2;
        if (!p[1]) break;
    }
}

namespace {

void draw_detail() {
    background(&S.detail_background, 6498);
    // The text's keys stand along the bottom (through its fades too); L and R page a text that
    // scrolls.
    {
        const char* const* t = look().key_texts;
        SceneKey keys[3];
        int32_t n = 0;
        keys[n++] = {{kKeyUp, kKeyDown}, t[4]};
        if (S.scroll_max > 0) keys[n++] = {{kKeyL, kKeyR}, t[1]};
        keys[n++] = {{kKeyB, kKeyNone}, t[3]};
        cscene_key_row_draw(keys, n, 24, 244, 4797, look().part_colour);
    }
    if (S.picture.obj) {
        const int32_t w = gutil_trunc_int((float)ncls_tex_width(S.picture.obj) / screen_scale_x);
        const int32_t h = gutil_trunc_int((float)ncls_tex_height(S.picture.obj) / screen_scale_y);
        ops().sprite((480 - w) / 2, 5, 4797, w, h, &S.picture, look().sprite_colour, 1, 0, 0, (float)w, (float)h);
    }
    if (!S.entry || !S.text) return;
    const int32_t lines = S.entry->lines;
    const uint8_t* p = S.text;
    int32_t drawn = 0;
    for (int32_t i = 0; i < lines && drawn < 9; i++) {
        char line[1024];
        size_t n = 0;
        while (p[n] && n < sizeof line - 1) {
            line[n] = (char)~p[n];
            n++;
        }
        line[n] = 0;
        p += n + 1;
        const int32_t top = 24 * i;
        if (top < S.scroll || top + 24 >= S.scroll + 192) continue;
        const int32_t y = 65 + top - S.scroll;
        uint8_t colour[4];
        memcpy(colour, look().text_colour, 4);
        if (y <= 76)
            colour[3] = (uint8_t)(128 * (y - 65) / 24);
        else if (y >= 222)
            colour[3] = (uint8_t)(128 * (233 - y) / 24);
        cscene_collection_draw_line(30, y, 4800, line, 0, -1, colour);
        drawn++;
    }
    if (lines >= 9) {
        if (S.scroll > 0) ops().mark(kMarkUpper, 240, 62, 4797, 100, look().part_colour);
        if (S.scroll + 192 < 24 * lines) ops().mark(kMarkLower, 240, 260, 4797, 100, look().part_colour);
        engc_part_draw_scrollbar(447, 55, 4797, 100, 4, S.scroll, 24 * lines - 192);
    }
}

// A counted fade: the fade starts at counter 0, the end comes at 30.
bool counted_fade(int32_t alpha) {
    if (S.counter == 0) {
        cscr_set_draw_colour(0, 0, 0, alpha, 30);
        S.counter++;
        return false;
    }
    if (S.counter == 30) return true;
    S.counter++;
    return false;
}

void open_entry() {
    S.scroll = S.scroll_speed = 0;
    memset(S.input_history, 0, sizeof S.input_history);
    cscene_collection_select_entry(S.cursor);
    S.phase = 2;
    cscr_set_draw_colour(0, 0, 0, 255, 30);
    sound(1);
    cscene_collection_set_viewed(S.cursor, 1);
    char name[128];
    picture_name(name, sizeof name);
    if (S.picture_data) gmem_free(S.picture_data);
    // The load is synchronous: the picture is made once the closing fade ends.
    uint64_t size = 0;
    S.picture_data = c_file_load(name, &size);
    S.picture_size = size;
}

void make_picture() {
    char name[128];
    picture_name(name, sizeof name);
    engc_slot_drop(&S.picture);
    if (S.picture_data) {
        RefHandle made{};
        engc_parts_make_texture(&made, 2, name, S.picture_data, S.picture_size);
        S.picture = made;
        gmem_free(S.picture_data);
    } else {
        plt_log("engc: the collection picture %s is missing", name);
    }
    S.picture_data = nullptr;
    set_state(2);
}

void browse() {
    const int16_t before = S.cursor;
    const struct {
        int32_t button, delta;
    } moves[] = {{kLeft, -20}, {kRight, 20}, {kUp, -1}, {kDown, 1}, {kPageUp, -10}, {kPageDown, 10}};
    for (const auto& m : moves)
        if (gutil_pad_pressed_or_repeat(m.button)) S.cursor = (int16_t)(S.cursor + m.delta);
    wrap_cursor();
    if (S.cursor != before) sound(10);
    if (gutil_pad_pressed(kOpen)) {
        if (cscene_collection_is_obtained(S.cursor))
            open_entry();
        else
            sound(5);
    } else if (gutil_pad_pressed(kLeave)) {
        S.exit_scene = S.return_scene;
        set_state(3);
        sound(4);
    }
}

void detail_input() {
    const bool up = gutil_pad_pressed_or_repeat(kUp), down = gutil_pad_pressed_or_repeat(kDown);
    if (up) S.scroll_speed--;
    if (down) S.scroll_speed++;
    bool quiet = !up && !down;
    for (int16_t h : S.input_history) quiet &= h == 0;
    if (quiet && S.scroll_speed) S.scroll_speed = (int16_t)(S.scroll_speed > 0 ? S.scroll_speed - 1 : S.scroll_speed + 1);
    memmove(S.input_history + 1, S.input_history, sizeof S.input_history - sizeof S.input_history[0]);
    S.input_history[0] = (int16_t)(up + down);
    if (S.scroll_speed < -2) S.scroll_speed = -2;
    if (S.scroll_speed > 2) S.scroll_speed = 2;
    int32_t scroll = S.scroll + S.scroll_speed;
    if (gutil_pad_pressed_or_repeat(kPageDown)) scroll += 120;
    if (gutil_pad_pressed_or_repeat(kPageUp)) scroll -= 120;
    if (scroll > S.scroll_max) scroll = S.scroll_max;
    if (scroll < 0) scroll = 0;
    S.scroll = (int16_t)scroll;
    if (gutil_pad_pressed_or_repeat(kBack)) {
        sound(4);
        S.phase = 2;
    }
}

void run_state() {
    switch (S.state) {
    case 0:
        if (S.phase == 0) cscr_set_draw_colour(0, 0, 0, 0, 30);
        if (S.phase == 30) {
            S.state = 1;
            S.phase = 0;
        } else {
            S.phase++;
        }
        break;
    case 1:
        if (S.phase == 0) {
            if (counted_fade(0)) S.phase = 1, S.counter = 0;
        } else if (S.phase == 1) {
            browse();
        } else if (S.phase == 2) {
            if (counted_fade(255)) make_picture();
        }
        break;
    case 2:
        if (S.phase == 0) {
            if (S.counter == 0) {
                cscr_set_draw_colour(0, 0, 0, 0, 30);
                S.phase = 1;
                S.counter = 0;
            } else if (S.counter == 30) {
                S.phase = 1;
                S.counter = 0;
            } else {
                S.counter++;
            }
        } else if (S.phase == 1) {
            detail_input();
        } else if (S.phase == 2) {
            if (counted_fade(255)) set_state(1);
        }
        break;
    case 3:
        background(&S.grid_background, 6499);
        cells(false);
        if (S.phase == 0) {
            cscr_set_draw_colour(0, 0, 0, 255, 30);
            gutil_snd_bgm_set_volume(0, 0, 0, 30);
            S.phase++;
        } else if (S.phase == 30) {
            gutil_snd_bgm_stop(0, false);
            engc_request_handler(S.exit_scene);
        } else {
            S.phase++;
        }
        break;
    default:
        break;
    }
}

}  // namespace

void cscene_collection_step(int32_t step) {
    if (step == 0) {
        set_state(0);
        gutil_snd_group_activate(0);
        if (cscene_collection_count_obtained(system_flags(), engc_state_bank) >= 199) engc_raise_flag(6199);
        gutil_snd_bgm_play(0, 4, 255, 0, -1);
    }
    if (S.state != 2) draw_grid();
    if (S.state == 2) draw_detail();
    run_state();
}
