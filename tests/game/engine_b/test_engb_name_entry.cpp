// Engine B's name entry on a scripted pad: typing on the four pages (the highlighted key of the
// previous frame's drawing is the one typed), the cursor limits and wraps, delete and backspace,
// the default-name key, the group page's list, rows and scrolling, and the confirm and cancel
// popups that end it with the name stored in its slot. The suite's name puts it beside the save
// suites: the name slots travel in the saved game bank.
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cstring>
#include <set>
#include <string>
#include <vector>

#include "game/engine_b/banks.h"
#include "game/engine_b/draw.h"
#include "game/engine_b/engine_b.h"
#include "game/engine_b/name_entry.h"
#include "game/engine_b/p1_data.h"
#include "game/engine_b/scenes.h"
#include "game/engine_b/script/script.h"
#include "game/util/task_slots.h"
#include "tests/game/app/app_env.h"

namespace {

[[maybe_unused]] const auto* g_env = ::testing::AddGlobalTestEnvironment(new app_test::HeapEnv);

std::set<int32_t> g_held;
std::vector<int32_t> g_sounds;
const EngbNameInput kInput = {
    [](int32_t b) { return (int32_t)g_held.count(b); },
    [](int32_t id) { g_sounds.push_back(id); },
};

enum : int32_t { kTabLeft = 2, kTabRight = 3, kRight4 = 4, kKey = 5, kBack = 6, kLeft7 = 7, kCancel = 8,
                 kDone = 11, kUp = 12, kRightKey = 13, kDown = 14, kLeftKey = 15 };

// A key's character: the fixture keys are a one-byte character and a filler space.
constexpr uint16_t key(char c) { return (uint16_t)((uint8_t)c | ' ' << 8); }

class engb_save_name_entry : public ::testing::Test {
  protected:
    BNameEntry& E = engb_name_entry;
    void SetUp() override {
        engb_name_entry_input_set(&kInput);
        engb_draw_ops_set(&engb_draw_ops_none);
        g_held.clear();
        g_sounds.clear();
        bscr_popup_close();
        *engb_game_bank = {};
        E = {};
        engb_name_entry_init();
        engb_name_entry_begin(3);
        engb_name_entry_set_return_screen(201);
        engb_screen = 400;
        engb_name_entry_enter();
        for (int i = 0; i < 40 && E.state == 0; i++) frame();
        frame();   // the input state's first frame
        frame();   // the first drawing sets the highlighted key's character
        ASSERT_EQ(E.state, 1);
    }
    void TearDown() override {
        engb_name_entry_input_set(nullptr);
        engb_draw_ops_set(nullptr);
        bscr_popup_close();
    }
    void frame(std::initializer_list<int32_t> buttons = {}) {
        g_held = buttons;
        engb_name_entry_update();
        g_held.clear();
    }
    // A press, then a frame without buttons so the next press is a fresh one.
    void press(std::initializer_list<int32_t> buttons) {
        frame(buttons);
        frame();
    }
    void answer(bool yes) {
        // The page goes faint before the question comes.
        for (int i = 0; i < kEngbNameDim + 8 && !bscr_popup; i++) frame();
        ASSERT_NE(bscr_popup, nullptr);
        auto* d = (BPopupData*)bscr_popup->data;
        d->state = 1, d->result = yes;
        frame();
        frame();
    }
    void finish() {
        for (int i = 0; i < 40 && engb_screen == 401; i++) frame();
    }
    std::string name(int slot = 3) const {
        char n[33] = {};
        engb_get_name(slot, n);
        return n;
    }
    std::vector<uint16_t> cells() const { return std::vector<uint16_t>(E.cells, E.cells + 16); }
};

TEST_F(engb_save_name_entry, keys_typed_on_the_pages_are_stored_when_the_name_is_confirmed) {
    press({kKey});                // A, the first key of page 0
    press({kRightKey});
    press({kKey});                // B
    press({kTabRight});           // page 1 on tab 1
    EXPECT_EQ(E.page_kind, 1);
    EXPECT_EQ(E.key_x, 0);
    press({kKey});                // a
    press({kTabRight});           // tab 2 shows the groups
    EXPECT_EQ(E.page_kind, 3);
    press({kTabRight});           // tab 3 the wide grid
    EXPECT_EQ(E.page_kind, 2);
    press({kDown});
    press({kKey});                // the wide grid's row 1: A
    g_sounds.clear();
    press({kTabRight});
    EXPECT_EQ(E.tab, 3);
    EXPECT_EQ(g_sounds, std::vector<int32_t>{10}) << "the tab change sounds at its limit too";
    press({kDone});
    EXPECT_EQ(E.state, 2);
    answer(false);
    EXPECT_EQ(E.state, 1) << "no: back to typing";
    frame();
    press({kDone});
    answer(true);
    finish();
    EXPECT_EQ(engb_screen, 201);
    EXPECT_EQ(name(), "A B a A ") << "each key's character with its filler, one unit of Engine B's texts";
    EXPECT_EQ(engb_name_entry_was_cancelled(), 0);
}

TEST_F(engb_save_name_entry, confirming_an_empty_name_refuses_and_the_cursor_still_moves) {
    frame({kDone, kRightKey});
    EXPECT_EQ(E.state, 1);
    EXPECT_EQ(g_sounds, (std::vector<int32_t>{5, 10}));
    EXPECT_EQ(E.key_x, 1);
}

TEST_F(engb_save_name_entry, delete_closes_the_gap_backspace_follows_the_name_and_an_empty_name_may_cancel) {
    for (int i = 0; i < 3; i++) {
        press({kKey});
        press({kRightKey});
    }
    EXPECT_EQ(cells()[2], key('C'));
    press({kLeft7});
    press({kLeft7});              // on B
    press({kBack});
    EXPECT_EQ(cells()[0], key('A'));
    EXPECT_EQ(cells()[1], key('C'));
    EXPECT_EQ(cells()[2], 0);
    EXPECT_EQ(E.cursor, 1);
    press({kRight4});             // after the last character: backspace
    press({kBack});
    EXPECT_EQ(cells()[1], 0);
    EXPECT_EQ(E.cursor, 1);
    press({kBack});
    EXPECT_EQ(E.cursor, 0);
    EXPECT_EQ(cells()[0], 0);
    g_sounds.clear();
    press({kBack});
    EXPECT_EQ(g_sounds, (std::vector<int32_t>{4, 5})) << "empty, cancel not allowed";
    EXPECT_EQ(E.state, 1);
    engb_name_entry_allow_cancel(1);
    g_sounds.clear();
    press({kBack});
    EXPECT_EQ(g_sounds, (std::vector<int32_t>{4, 1}));
    EXPECT_EQ(E.state, 3);
}

TEST_F(engb_save_name_entry, a_confirmed_cancel_stores_the_cells_and_says_so) {
    engb_name_entry_allow_cancel(1);
    press({kKey});
    press({kCancel});
    EXPECT_EQ(E.state, 3);
    answer(true);
    finish();
    EXPECT_EQ(engb_screen, 201);
    EXPECT_EQ(name(), "A ");
    EXPECT_EQ(engb_name_entry_was_cancelled(), 1);
}

TEST_F(engb_save_name_entry, the_name_fills_up_to_its_length_and_the_last_cell_is_overwritten) {
    EXPECT_EQ(engb_name_entry_set_max_length(0), 0);
    EXPECT_EQ(E.max_length, 15);
    EXPECT_EQ(engb_name_entry_set_max_length(16), 0);
    EXPECT_EQ(engb_name_entry_set_max_length(4), 1);
    for (int i = 0; i < 4; i++) press({kKey});
    press({kRightKey});
    press({kKey});                // B over the last A
    EXPECT_EQ(cells(), (std::vector<uint16_t>{key('A'), key('A'), key('A'), key('B'), 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0}));
    EXPECT_EQ(E.end_index, 3);
    press({kRight4});
    EXPECT_EQ(E.cursor, 3);

    const std::string long_caption(256, 'c');
    EXPECT_EQ(engb_name_entry_set_caption(long_caption.c_str()), 0);
    EXPECT_STREQ(E.caption, "");
    EXPECT_EQ(engb_name_entry_set_caption("Name?"), 1);
}

TEST_F(engb_save_name_entry, beginning_reads_two_byte_characters_one_cell_each) {
    engb_set_name(5, "\x82\xa0\x82\xa2Z");
    engb_name_entry_begin(5);
    EXPECT_EQ(E.cells[0], 0xa082);
    EXPECT_EQ(E.cells[1], 0xa282);
    EXPECT_EQ(E.cells[2], 'Z');
    EXPECT_EQ(E.cursor, 3);
    // A name of one-byte letters each with its filler (as the game's names and keys are): a cell
    // a letter, the cursor after the third, and confirmed untouched it is stored as it was.
    engb_set_name(3, "A o i ");
    engb_name_entry_begin(3);
    EXPECT_EQ(cells(), (std::vector<uint16_t>{key('A'), key('o'), key('i'), 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0}));
    EXPECT_EQ(E.cursor, 3);
    press({kDone});
    answer(true);
    finish();
    EXPECT_EQ(name(), "A o i ");
}

// What a player reads of a text drawn two bytes a unit: a one-byte character's unit shows the
// character, a full-width letter its letter, anything else '#'.
std::string reads(const char* text) {
    std::string out;
    for (size_t u = 0; text[2 * u]; u++) {
        const uint8_t lead = (uint8_t)text[2 * u], trail = (uint8_t)text[2 * u + 1];
        if (lead >= 0x20 && lead <= 0x7E) out += (char)lead;
        else if (lead == 0x82 && trail >= 0x60 && trail <= 0x79) out += (char)('A' + trail - 0x60);
        else if (lead == 0x82 && trail >= 0x81 && trail <= 0x9A) out += (char)('a' + trail - 0x81);
        else out += '#';
        if (!trail) break;
    }
    return out;
}

// The menu's rename: each name goes through the entry untouched and is stored as it was, and the
// question after them shows both names as they read elsewhere.
TEST_F(engb_save_name_entry, the_rename_question_shows_both_names_as_the_entry_stored_them) {
    const char* const guide = "\x82\x66\x82\x74\x82\x68\x82\x63\x82\x64";   // full-width GUIDE
    struct Case {
        const char* names[2];
        const char* question;
    };
    const Case cases[] = {
        {{"A o i ", guide}, "Aoi and GUIDE?"},
        {{guide, "R i n "}, "GUIDE and Rin?"},
        {{"R i n ", "A o i "}, "Rin and Aoi?"},
        {{"A o i", "R i n"}, "Aoi and Rin?"},   // names ending in a lone byte, without its filler
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.question);
        for (int slot = 0; slot < 2; slot++) {
            engb_set_name(slot, c.names[slot]);
            engb_name_entry_begin((uint16_t)slot);
            engb_name_entry_set_return_screen(1121);
            engb_screen = 400;
            engb_name_entry_enter();
            for (int i = 0; i < 40 && E.state == 0; i++) frame();
            frame();
            frame();
            ASSERT_EQ(E.state, 1);
            press({kDone});
            answer(true);
            for (int i = 0; i < 40 && engb_screen == 401; i++) frame();
            ASSERT_EQ(engb_screen, 1121);
            EXPECT_EQ(name(slot), c.names[slot]);
        }
        bscr_popup_close();
        engb_menu_scene.state = 3, engb_menu_scene.step = 2;
        engb_part_menu_step();
        ASSERT_NE(bscr_popup, nullptr);
        EXPECT_EQ(reads(((BPopupData*)bscr_popup->data)->text_a), c.question);
        bscr_popup_close();
    }
}

TEST_F(engb_save_name_entry, the_grid_wraps_rows_and_its_default_key_copies_the_default_name) {
    press({kUp});
    EXPECT_EQ(E.key_y, 8) << "up from row 0";
    press({kDown});
    EXPECT_EQ(E.key_y, 0);
    press({kUp});
    for (int i = 0; i < 12; i++) press({kRightKey});
    EXPECT_EQ(E.key_x, 8) << "the default key covers columns 8 and 9";
    g_sounds.clear();
    press({kKey});
    EXPECT_EQ(g_sounds, std::vector<int32_t>{5}) << "not allowed";
    engb_name_entry_allow_default(1);
    engb_name_entry_set_default_name("\x82\xa0\x82\xa2\x82\xa4");
    press({kKey});
    EXPECT_EQ(E.cells[0], 0xa082);
    EXPECT_EQ(E.cells[2], 0xa482);
    EXPECT_EQ(E.cursor, 3);
}

TEST_F(engb_save_name_entry, the_group_list_opens_groups_and_their_rows_scroll) {
    press({kTabRight});
    press({kTabRight});
    ASSERT_EQ(E.page_kind, 3);
    // Blank cells 36, 38, 48 and 49 open nothing; cell 37 opens group 36, cell 47 group 45.
    EXPECT_EQ(engb_name_group_of_cell(36), -1);
    EXPECT_EQ(engb_name_group_of_cell(38), -1);
    EXPECT_EQ(engb_name_group_of_cell(48), -1);
    EXPECT_EQ(engb_name_group_of_cell(49), -1);
    EXPECT_EQ(engb_name_group_of_cell(37), 36);
    EXPECT_EQ(engb_name_group_of_cell(47), 45);
    // Cell 36: column 6, row 2.
    for (int i = 0; i < 6; i++) press({kRightKey});
    press({kDown});
    press({kDown});
    press({kKey});
    EXPECT_EQ(E.group_mode, 0) << "a blank cell";
    // Cell 47: column 7, row 4 (group 45, 100 characters in 7 rows).
    press({kRightKey});
    press({kDown});
    press({kDown});
    press({kKey});
    ASSERT_EQ(E.group_mode, 1);
    EXPECT_EQ(E.group, 45);
    EXPECT_EQ(E.group_rows, 7);
    for (int i = 0; i < 6; i++) press({kDown});
    EXPECT_EQ(E.first_row, 1) << "past the sixth visible row";
    EXPECT_EQ(E.key_y, 5);
    press({kDown});
    EXPECT_EQ(E.first_row, 1) << "no more than one row beyond";
    press({kBack});
    EXPECT_EQ(E.group_mode, 0) << "back to the list";

    // Group 0: 16 characters in 2 rows; the second row's empty keys type 0x6A87.
    press({kUp});
    press({kUp});
    for (int i = 0; i < 7; i++) press({kLeftKey});
    press({kKey});
    ASSERT_EQ(E.group, 0);
    EXPECT_EQ(E.group_rows, 2);
    press({kDown});
    press({kRightKey});
    press({kKey});
    EXPECT_EQ(E.cells[0], 0x6A87);
}

}  // namespace

// Every page's keys, row by row, read the digits and each alphabet in their order: a page that
// holds '0' to '9' or 'A' to 'Z' holds each once and each after the one before.
TEST(engb_name_entry_pages, each_page_reads_its_digits_and_letters_in_order) {
    struct Page {
        const char* name;
        const char* table;
        int keys;
    };
    const P1Data& d = p1_data();
    const Page pages[] = {{"AB", d.name_keys[0], 90}, {"ab", d.name_keys[1], 90}, {"12", d.name_wide_keys, 80}};
    const char* const runs[] = {"0123456789", "ABCDEFGHIJKLMNOPQRSTUVWXYZ", "abcdefghijklmnopqrstuvwxyz"};
    for (const Page& p : pages) {
        ASSERT_NE(p.table, nullptr) << p.name;
        std::string read;
        for (int i = 0; i < p.keys; i++) read += p.table[3 * i];
        for (const char* run : runs) {
            int last = -1;
            for (const char* c = run; *c; c++) {
                const size_t at = read.find(*c);
                if (at == std::string::npos) continue;
                EXPECT_EQ(read.find(*c, at + 1), std::string::npos) << p.name << " holds '" << *c << "' twice";
                EXPECT_GT((int)at, last) << "tab " << p.name << ": '" << *c << "' stands before '" << c[-1]
                                         << "' in " << read;
                last = (int)at;
            }
        }
    }
}

// The frame's lines stand as far in from the screen's left side as from its right (a 480-unit
// screen drawn 4 pixels a unit: the lines' pixels as far from column 0 as from column 1919), its
// top line across the whole of it.
std::vector<std::array<float, 4>> g_lines;
TEST(engb_name_entry_pages, the_frame_stands_in_the_middle_of_the_screen) {
    EngbDrawOps ops = engb_draw_ops_none;
    ops.line = [](uint32_t, int32_t, float xa, float ya, float, float xb, float yb) { g_lines.push_back({xa, ya, xb, yb}); };
    engb_draw_ops_set(&ops);
    const float scale = engb_screen_scale_x;
    engb_screen_scale_x = engb_screen_scale_y = 4.0f;
    g_lines.clear();
    engb_name_entry_draw_lines();
    engb_draw_ops_set(nullptr);
    engb_screen_scale_x = engb_screen_scale_y = scale;
    ASSERT_FALSE(g_lines.empty());
    float left = 1e9f, right = -1e9f;
    for (const auto& l : g_lines) left = std::min({left, l[0], l[2]}), right = std::max({right, l[0], l[2]});
    // A line's pixel column x covers x to x + 1.
    EXPECT_EQ(left, 1920.0f - (right + 1.0f)) << "the frame's lines stand from pixel " << left << " to " << right;
}
