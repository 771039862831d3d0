// Program 0's in-script menus: the choice window's slot form and point pick through assembled
// scripts (text into the grid, slots, points, the context's wait and its answer in the game
// variables), and what the window refuses.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "game/foundation/heaps.h"
#include "game/program0/choice_window.h"
#include "game/program0/commands.h"
#include "game/program0/name_entry.h"
#include "game/program0/p0_data.h"
#include "game/program0/sysmenu.h"
#include "game/pad/gutil_pad.h"
#include "game/util/banks.h"
#include "game/util/font_table.h"
#include "game/util/mode_frame.h"
#include "tests/game/app/app_env.h"
#include "tests/game/program0/screens/p0_layers_env.h"
#include "tools/script_asm/script_asm.h"

[[maybe_unused]] static const auto* g_env = ::testing::AddGlobalTestEnvironment(new app_test::HeapEnv);

namespace {

using namespace p0_layers_test;

class p0_menus : public LayerTest {
  protected:
    GameSettingsBlock settings_{};
    SystemFlagBank system_{};
    GameFlagBank game_{};
    AppBanks saved_banks_ = app_banks;

    void SetUp() override {
        LayerTest::SetUp();
        app_settings_block = &settings_;
        app_banks.system = &system_;
        app_banks.game = &game_;
        mscr_system_boot_reset();
        mode_choice_clear();
    }
    void TearDown() override {
        mscr_system_boot_reset();
        mode_choice_clear();
        app_banks = saved_banks_;
        app_settings_block = nullptr;
        LayerTest::TearDown();
    }
    // One frame of context 0 with these buttons pressed (2: pressed this frame).
    void step(std::initializer_list<int> buttons) {
        int32_t b[16] = {};
        for (int k : buttons) b[k] = 2;
        mscr_set_buttons(0, b);
        mscr_step_all();
    }
};

ModeScriptContext* c0() { return mscr_context(0); }
const ModeChoiceWindow& win() { return mode_choice_window; }

TEST_F(p0_menus, TheSlotFormFillsItsGridPicksAvailableItemsAndAnswers) {
    // Two slots in the text: the first lists items 310, 311, 312 (311 unavailable), the second 320.
    install_script("entry 1\n window_begin\n \"Go \"\n window_slot 3 36 01 37 01 38 01\n \" with \"\n"
            " window_slot 1 40 01\n window_form\n var 1 9 0\n wait 1000\n");
    for (int f : {310, 312, 320}) app_set_flag(f, 1);
    mscr_start(0, 1, 0);
    step({});
    EXPECT_EQ(c0()->state, 23);
    EXPECT_EQ(mscr_output_mode(c0()), 0u) << "text goes back to the message window";
    EXPECT_FALSE(mscr_bit(c0(), kFlagTextOn));
    EXPECT_EQ(win().state, 1);
    EXPECT_EQ(win().slot_count, 2);
    // "Go " then slot 0's marker, " with ", slot 1's marker.
    EXPECT_EQ(win().text[0][0], 'G');
    EXPECT_EQ(win().text[0][3], 0x0001);
    EXPECT_EQ(win().text[0][10], 0x0101);

    EXPECT_EQ(win().phase, 1) << "the window ran its first frame after the open command";
    step({3});  // confirm with a slot empty: nothing
    EXPECT_EQ(win().state, 1);
    step({5});  // open slot 0's list
    EXPECT_EQ(win().phase, 2);
    step({14});
    EXPECT_EQ(win().list_cursor, 1);
    step({14});
    EXPECT_EQ(win().list_cursor, 1) << "two items are available";
    step({5});
    EXPECT_EQ(win().slot_choice[0], 312);
    EXPECT_EQ(win().phase, 1);
    step({13});
    EXPECT_EQ(win().slot_cursor, 1);
    step({13});
    EXPECT_EQ(win().slot_cursor, 1) << "no wrap";
    step({5});
    step({12});
    step({5});
    EXPECT_EQ(win().slot_choice[1], 320);
    // Buttons 3 and 5 together: only the confirmation, which answers in the same frame.
    step({3, 5});
    EXPECT_EQ(win().state, 2);
    EXPECT_EQ(app_get_var(0), 312);
    EXPECT_EQ(app_get_var(1), 320);
    EXPECT_EQ(app_get_var(9), 1) << "the context runs on in the same frame";
    EXPECT_EQ(c0()->state, 2) << "into its timed wait";
}

TEST_F(p0_menus, TheListOfASlotWithNothingAvailableIsEmpty) {
    install_script("entry 1\n window_begin\n window_slot 2 36 01 37 01\n window_form\n wait 1000\n");
    mscr_start(0, 1, 0);
    step({});
    step({});
    step({5});
    g_drawn.clear();
    step({5});
    EXPECT_EQ(win().slot_choice[0], 0) << "nothing to pick";
    EXPECT_EQ(win().phase, 1);
    step({5});
    step({6});
    EXPECT_EQ(win().phase, 1);
}

TEST_F(p0_menus, ThePointPickWrapsAndAnswersAFrameAfterTheChoice) {
    install_script("entry 1\n window_point 100 50 7\n window_point 200 60 8\n window_point 300 70 9\n window_points\n"
            " var 1 9 0\n wait 1000\n");
    mscr_start(0, 1, 0);
    step({});
    EXPECT_EQ(c0()->state, 23);
    EXPECT_EQ(win().state, 3);
    EXPECT_EQ(mscr_output_mode(c0()), 0u) << "the point pick keeps the output mode";
    step({15});    // from point 0 left: point 2
    EXPECT_EQ(win().point_cursor, 2);
    step({13});    // right from point 2: point 0
    EXPECT_EQ(win().point_cursor, 0);
    step({14});
    step({5});
    EXPECT_EQ(app_get_var(0), 8);
    EXPECT_EQ(win().state, 3);
    EXPECT_EQ(app_get_var(9), 0);
    step({});
    EXPECT_EQ(win().state, 2);
    EXPECT_EQ(win().phase, 0);
    EXPECT_EQ(app_get_var(9), 1);
}

TEST_F(p0_menus, TheWindowRefusesCellsSlotsAndPointsPastItsRoom) {
    mode_choice_clear();
    for (int i = 0; i < 70; i++) mode_choice_put_char('a', 0, 0);
    EXPECT_EQ(win().column, 64);
    EXPECT_EQ(win().text[1][0], 0) << "nothing spills into the next row";
    for (int r = 0; r < 5; r++) mode_choice_newline();
    mode_choice_put_char('b', 0, 0);
    mode_choice_put_icon(3);
    EXPECT_EQ(win().row, 5);
    mode_choice_clear();
    static const uint8_t items[] = {1, 0};
    for (int s = 0; s < 5; s++) mode_choice_add_slot(1, items);
    EXPECT_EQ(win().slot_count, 3);
    for (int p = 0; p < 70; p++) mode_choice_add_point((int16_t)p, 0, (int16_t)p);
    EXPECT_EQ(win().point_count, 64);
    EXPECT_EQ(win().points[63].value, 63);
    // A slot command whose count is past its items keeps the items it has.
    install_script("entry 1\n window_begin\n window_slot 40 36 01\n window_form\n wait 1000\n");
    mscr_start(0, 1, 0);
    step({});
    EXPECT_EQ(win().slots[0].count, 1);
    // Two begin commands leave an empty window and the output in the grid.
    install_script("entry 1\n window_begin\n \"ab\"\n window_begin\n wait 1000\n");
    mscr_start(0, 1, 0);
    step({});
    EXPECT_EQ(win().text[0][0], 0);
    EXPECT_EQ(mscr_output_mode(c0()), 1u);
}

// ---------------------------------------------------------------------------------------------
// The system menu and the name entry screen, run frame by frame with the pad.

void press(std::initializer_list<int> buttons) {
    PadRecord& r = gsys_pad_records[0];
    r.pressed = 0;
    for (int b : buttons) r.pressed |= gutil_pad_data().logical_masks[b];
    r.repeat = r.pressed;
}

// The glyphs a test font draws, by their pen x and y.
struct GlyphDrawn {
    int32_t x, y;
    bool blank = false;   // a space's
};
std::vector<GlyphDrawn> g_glyphs;

class p0_menus_screens : public p0_menus {
  protected:
    void SetUp() override {
        p0_menus::SetUp();
        memset(gsys_pad_records, 0, sizeof gsys_pad_records);
        mode_sysmenu_init();
        mode_name_entry_reset();
        mode_menu_word_exchange(0);
    }
    void TearDown() override {
        mode_popup_close();
        memset(gsys_pad_records, 0, sizeof gsys_pad_records);
        p0_menus::TearDown();
    }
    // Frames with these buttons until done() holds; the frames it took (-1 when it never did).
    template <typename F>
    int run(F done, std::initializer_list<int> buttons = {}, int most = 200) {
        for (int f = 0; f < most; f++) {
            if (done()) return f;
            press(buttons);
            frame();
        }
        press({});
        return done() ? most : -1;
    }
    void tap(std::initializer_list<int> buttons) {
        press(buttons);
        frame();
        press({});
    }
    // The name entry of slot 3 opened and standing on its first editing frame.
    void open_name_entry() {
        mode_name_entry_set_name_slot(3);
        mode_name_entry_set_title("Name?");
        mode_name_entry_set_return_mode(201);
        mode_word = 400;
        ASSERT_GE(run([] { return mode_name_entry.state == 2 && mode_name_entry.step == 2; }), 0);
        frame();
    }
    std::string name(int slot) {
        char b[33] = {};
        app_get_name(slot, b);
        return b;
    }
    // A fresh frame of the name entry as it stands, and its cursor's two bracket pieces (the
    // atlas's columns 140 and 148 at depth 28010) on the rows that near() takes.
    template <typename F>
    std::pair<const Drawn*, const Drawn*> chosen_brackets(F near) {
        frame();
        g_drawn.clear();
        g_glyphs.clear();
        frame();
        const Drawn *left = nullptr, *right = nullptr;
        for (const Drawn& d : g_drawn) {
            if (d.kind != 's' || d.z != 28010 || !near(d.y)) continue;
            if (d.sx == 140) left = &d;
            if (d.sx == 148) right = &d;
        }
        return {left, right};
    }

    void set_name(int slot, const char* text) {
        char b[32] = {};
        strncpy(b, text, 31);
        app_set_name(slot, b);
    }
    // The popup answered: yes moves to the left label and confirms, no cancels.
    void answer(bool yes) {
        run([] { return mode_popup_slot != nullptr; });
        run([] { return mode_popup_slot == nullptr; }, yes ? std::initializer_list<int>{15, 5} : std::initializer_list<int>{6});
    }
};

TEST_F(p0_menus_screens, TheSystemMenuOffersItsEntriesByTheirTests) {
    const SysMenuEntry* const table = p0_data().sysmenu_entries;
    auto offered = [&] {
        const SysMenuEntry* list[kSysMenuEntries];
        const int32_t n = mode_sysmenu_offer(list);
        std::string out;
        for (int i = 0; i < n; i++) out += (char)('0' + (list[i] - table));
        return out;
    };
    // Table order: load, save, delete, map, album, rename, settings, scenes, title, close.
    const struct {
        const char* name;
        int32_t return_mode, flags;
        uint8_t skipping;
        const char* want;
    } rows[] = {
        {"from the play screen, map allowed", 201, 0x01, 0, "0123456789"},
        {"from the play screen", 201, 0x00, 0, "012456789"},
        {"from mode 800", 800, 0x01, 0, "01245689"},
        {"rename and scenes withheld", 201, 0x31, 0, "01234689"},
        {"while skipping", 201, 0x01, 1, "2456789"},
    };
    for (const auto& c : rows) {
        mode_sysmenu_set_return_mode(c.return_mode);
        app_set_var(34, c.flags);
        mode_skip_flag = c.skipping;
        EXPECT_EQ(offered(), c.want) << c.name;
    }
    mode_skip_flag = 0;
}

TEST_F(p0_menus_screens, TheSystemMenuOpensWrapsItsCursorAndCancels) {
    mode_sysmenu_set_return_mode(201);
    app_set_var(34, 0);
    mode_word = 1120;
    ASSERT_GE(run([] { return mode_sysmenu.state == 1; }), 0);
    EXPECT_EQ(mode_menu_word_exchange(1), 1) << "the menu holds the shared word";
    EXPECT_EQ(mode_sysmenu_cursor(), 0);
    tap({12});
    EXPECT_EQ(mode_sysmenu_cursor(), 8) << "up from the first of nine wraps to the last";
    tap({14});
    EXPECT_EQ(mode_sysmenu_cursor(), 0);
    mode_sysmenu_cursor() = 40;
    frame();
    EXPECT_EQ(mode_sysmenu_cursor(), 8) << "a saved cursor past the list is pulled in";
    tap({6});
    EXPECT_EQ(mode_sysmenu.state, 2);
    for (int f = 0; f < 32; f++) {
        EXPECT_EQ(mode_word, 1121) << f;
        frame();
    }
    EXPECT_EQ(mode_word, 201) << "32 frames after the press";
    EXPECT_EQ(mode_menu_word_exchange(0), 0) << "the shared word is given back";
}

TEST_F(p0_menus_screens, TheRenameRestoresBothNamesWhenTheSecondIsCancelled) {
    set_name(8, "Aoi");
    set_name(9, "Ren");
    mode_sysmenu_set_return_mode(201);
    app_set_var(34, 0);
    mode_word = 1120;
    ASSERT_GE(run([] { return mode_sysmenu.state == 1; }), 0);
    mode_sysmenu_cursor() = 4;   // load, save, delete, album, rename
    tap({5});
    EXPECT_EQ(mode_sysmenu.state, 5);
    ASSERT_GE(run([] { return mode_word == 401; }), 0);
    EXPECT_EQ(mode_name_entry.name_slot, 8);
    EXPECT_EQ(mode_name_entry.max_len, 5);
    // Slot 8: one character added at the end and accepted.
    ASSERT_GE(run([] { return mode_name_entry.state == 2 && mode_name_entry.step == 2; }), 0);
    frame();
    tap({5});
    EXPECT_EQ(mode_name_entry.chars[3], 'A');
    tap({11});
    answer(true);
    ASSERT_GE(run([] { return mode_word == 401 && mode_name_entry.name_slot == 9; }), 0);
    EXPECT_EQ(name(8), "AoiA");
    // Slot 9: edited, then cancelled.
    ASSERT_GE(run([] { return mode_name_entry.state == 2 && mode_name_entry.step == 2; }), 0);
    frame();
    tap({5});
    tap({8});
    answer(true);
    ASSERT_GE(run([] { return mode_sysmenu.state == 6; }), 0);
    EXPECT_EQ(name(8), "Aoi");
    EXPECT_EQ(name(9), "Ren");
    ASSERT_GE(run([] { return mode_sysmenu.state == 1; }), 0);
}

TEST_F(p0_menus_screens, TheNameEntryEditsOverItsPagesAndStoresTheName) {
    set_name(3, "\x82\xa0o");
    mode_name_entry_set_name_slot(3);
    EXPECT_EQ(mode_name_entry.chars[0], 0xa082) << "a lead byte and its second byte are one character";
    EXPECT_EQ(mode_name_entry.chars[1], 'o');
    EXPECT_EQ(mode_name_entry.name_pos, 2);
    mode_name_entry_set_title("Name?");
    mode_name_entry_set_return_mode(201);
    mode_word = 400;
    ASSERT_EQ(run([] { return mode_name_entry.state == 2 && mode_name_entry.step == 2; }), 32);
    frame();   // the first editing frame records the highlighted cell
    // Page 0 starts at 'A', ten cells a row.
    tap({5});
    EXPECT_EQ(mode_name_entry.chars[2], 'A');
    tap({13});
    // A move and a confirm in one frame write the cell highlighted before the move.
    tap({14, 5});
    EXPECT_EQ(mode_name_entry.chars[3], 'B');
    frame();
    tap({5});
    EXPECT_EQ(mode_name_entry.chars[4], 'A' + 11);
    // Page 1 starts at 'a': row 1, column 1.
    tap({3});
    frame();
    tap({5});
    EXPECT_EQ(mode_name_entry.chars[5], 'a' + 11);
    // Page 2 wraps back: button 2 from page 1 twice gives page 3; the cell of row 1, column 1
    // opens category 6, whose seven characters start at '!' + 6, on page 4.
    tap({2});
    tap({2});
    EXPECT_EQ(mode_name_entry.page, 3);
    tap({5});
    EXPECT_EQ(mode_name_entry.page, 4);
    EXPECT_EQ(mode_name_entry.category, 6);
    EXPECT_EQ(mode_name_entry.row, 6);
    EXPECT_EQ(mode_name_entry.first_row, 6);
    EXPECT_EQ(mode_name_entry.last_row, 6);
    frame();
    tap({5});
    EXPECT_EQ(mode_name_entry.chars[6], '!' + 6);
    // Past the category's last character (column 14 of its one row) confirm writes nothing.
    tap({15});
    frame();
    tap({5});
    EXPECT_EQ(mode_name_entry.chars[7], 0);
    EXPECT_EQ(mode_name_entry.name_pos, 7);
    tap({6});
    EXPECT_EQ(mode_name_entry.page, 3);
    EXPECT_EQ(mode_name_entry.col, 1);
    EXPECT_EQ(mode_name_entry.row, 1);
    // Delete at the end removes the last character.
    tap({6});
    EXPECT_EQ(mode_name_entry.name_pos, 6);
    EXPECT_EQ(mode_name_entry.chars[6], 0);
    tap({11});
    answer(true);
    ASSERT_GE(run([] { return mode_word == 201; }), 0);
    EXPECT_EQ(name(3), std::string("\x82\xa0oABLl"));
}

TEST_F(p0_menus_screens, TheNameStopsAtItsLengthAndTheDefaultCellFillsIt) {
    mode_name_entry_set_name_slot(5);
    EXPECT_FALSE(mode_name_entry_set_max_len(16));
    EXPECT_EQ(mode_name_entry.max_len, 15);
    mode_name_entry_set_default_name("Kai");
    mode_name_entry_set_default_allowed(1);
    mode_name_entry_set_return_mode(900);
    mode_word = 400;
    ASSERT_GE(run([] { return mode_name_entry.state == 2 && mode_name_entry.step == 2; }), 0);
    frame();
    for (int i = 0; i < 20; i++) tap({5});
    EXPECT_EQ(mode_name_entry.name_pos, 14);
    EXPECT_EQ(mode_name_entry.chars[14], 'A');
    EXPECT_EQ(mode_name_entry.chars[15], 0) << "nothing past the fifteenth position";
    // Row 8, column 8 of page 0 is the default-name cell; left from column 9 lands on 7.
    tap({12});
    EXPECT_EQ(mode_name_entry.row, 8);
    tap({15});
    EXPECT_EQ(mode_name_entry.col, 9);
    tap({15});
    EXPECT_EQ(mode_name_entry.col, 7);
    tap({13});
    EXPECT_EQ(mode_name_entry.col, 8);
    tap({5});
    EXPECT_EQ(mode_name_entry.chars[0], 'K' | 'a' << 8) << "two bytes a position";
    EXPECT_EQ(mode_name_entry.chars[1], 'i');
    EXPECT_EQ(mode_name_entry.chars[2], 0);
    EXPECT_EQ(mode_name_entry.name_pos, 1);
    // Accepting an empty name is refused; cancelling is not allowed here.
    for (int i = 0; i < 3; i++) tap({6});
    EXPECT_EQ(mode_name_entry.chars[0], 0);
    tap({11});
    tap({8});
    EXPECT_EQ(mode_name_entry.state, 2);
}

// The page tab's brackets (their ink the pieces' inner 6 units, as the atlas holds them) stand
// clear of the L and R keys' icons either side of the tabs, on every tab and on the category page.
TEST_F(p0_menus_screens, TheTabsBracketsStandClearOfTheLAndRIcons) {
    ASSERT_NO_FATAL_FAILURE(open_name_entry());
    for (const int page : {0, 1, 2, 3}) {
        mode_name_entry.page = page, mode_name_entry.row = 0, mode_name_entry.col = 0;
        frame();
        g_drawn.clear();
        frame();
        const Drawn *left = nullptr, *right = nullptr, *l_icon = nullptr, *r_icon = nullptr;
        for (const Drawn& d : g_drawn) {
            if (d.kind != 's' || d.y >= 50) continue;
            if (d.z == 28010 && d.sx == 140) left = &d;
            if (d.z == 28010 && d.sx == 148) right = &d;
            if (d.z == 28000 && d.x >= 240 && d.x < 280 && d.w < 30) l_icon = &d;
            if (d.z == 28000 && d.x >= 430 && d.w < 30) r_icon = &d;
        }
        ASSERT_TRUE(left && right && l_icon && r_icon) << "page " << page << ": the tab's brackets and both icons";
        EXPECT_GE(left->x + 10, l_icon->x + l_icon->w)
            << "page " << page << ": the tab's left bracket from x " << left->x + 10 << " on the L icon (to "
            << l_icon->x + l_icon->w << ")";
        EXPECT_LE(right->x + 6, r_icon->x) << "page " << page << ": the tab's right bracket to x " << right->x + 6
                                           << " on the R icon (from " << r_icon->x << ")";
    }
}

// Fonts 0 and 1 of 20-unit cells: the ASCII letters' ink the cell's left 10 units (bearings 1 and 9),
// as a narrow letter stands in a full-width cell, the full-width W (the cells' sample) the whole
// cell, and the full-width letters of the default-name key and of the tabs its middle 12 (bearings 4
// and 4). The glyphs drawn go to g_glyphs.
void* heap_copy(const std::vector<uint8_t>& b) {
    void* p = gmem_alloc(b.size());
    memcpy(p, b.data(), b.size());
    return p;
}
void register_narrow_letter_font() {
    const auto put16 = [](std::vector<uint8_t>& b, size_t at, uint32_t v) { b[at] = (uint8_t)v, b[at + 1] = (uint8_t)(v >> 8); };
    // The map's index of 0x82 0x76: (0x82 + 127) * 192 + (0x76 - 64) + 95.
    const uint32_t wide = (0x82 + 127) * 192 + (0x76 - 64) + 95, entries = wide + 1;
    std::vector<uint8_t> map(2 + 2 * entries, 0xFF);
    put16(map, 0, entries);
    for (int i = 0; i < 95; i++) put16(map, 2 + 2 * i, (uint32_t)i);
    put16(map, 2 + 2 * wide, 95);
    // The default-name key's and the tabs' letters at the map's own index: the lead byte + 127 cut
    // to a byte.
    const uint16_t key_letters[] = {0x6382, 0x8582, 0x8682, 0x6082, 0x6182, 0x8182, 0x8282, 0x5082, 0x5182, 0x7b81};
    for (int k = 0; k < 10; k++) {
        const uint8_t lead = (uint8_t)(key_letters[k] + 127), trail = (uint8_t)(key_letters[k] >> 8);
        put16(map, 2 + 2 * (lead * 192 + (trail - 64) + 95), 96);
    }
    std::vector<uint8_t> face(16 + 1024, 0);
    face[0] = 20;
    std::vector<uint8_t> brg(2 + 2 * 97, 0);
    put16(brg, 0, 97);
    for (int g = 0; g < 95; g++) brg[2 + 2 * g] = 1, brg[3 + 2 * g] = 9;
    brg[2 + 2 * 96] = 4, brg[3 + 2 * 96] = 4;
    for (int f = 0; f < 2; f++)
        ASSERT_TRUE(scr_font_register(f, heap_copy(map), (uint32_t)map.size(), heap_copy(face), (uint32_t)face.size(),
                                      heap_copy(brg), (uint32_t)brg.size()));
    g_glyphs.clear();
    gutil_text_draw_set([](int32_t x, int32_t y, int32_t, uint32_t, const char* text, int32_t, float) {
        g_glyphs.push_back({x, y, text && (!strcmp(text, " ") || !strcmp(text, "\u3000"))});
    });
}

// The cursor's brackets centred on the letter they mark: its ink's middle within 1 unit of the
// brackets' on the pages of letters and on a category's page.
TEST_F(p0_menus_screens, TheCellsBracketsStandCentredOnItsLetter) {
    ASSERT_NO_FATAL_FAILURE(register_narrow_letter_font());
    ASSERT_NO_FATAL_FAILURE(open_name_entry());
    struct Case {
        const char* what;
        int page, row, col;
    };
    const Case cases[] = {{"page 0, row 0 column 0", 0, 0, 0}, {"page 0, row 2 column 7", 0, 2, 7},
                          {"page 1, row 1 column 1", 1, 1, 1}, {"page 2, row 3 column 9", 2, 3, 9},
                          {"page 3, row 4 column 5", 3, 4, 5}};
    for (const Case& c : cases) {
        mode_name_entry.page = c.page, mode_name_entry.row = c.row, mode_name_entry.col = c.col;
        const auto [left, right] = chosen_brackets([](float y) { return y >= 50; });
        ASSERT_TRUE(left && right) << c.what << ": the cell's brackets";
        const float inner_l = left->x + left->w, inner_r = right->x, middle = (inner_l + inner_r) / 2;
        ASSERT_GT(inner_r - inner_l, 10) << c.what << ": the brackets a full-width cell apart";
        int held = 0;
        for (const GlyphDrawn& g : g_glyphs) {
            if (g.x < left->x || g.x >= inner_r || std::abs(g.y - left->y) > 8) continue;
            held++;
            const float ink = g.x + 1 + 5;   // from the pen's 1 to 11, the glyph's bearings
            EXPECT_NEAR(ink, middle, 1) << c.what << ": the letter's ink middle at x " << ink
                                        << ", the brackets' middle at x " << middle;
        }
        EXPECT_EQ(held, 1) << c.what << ": one letter between the brackets";
    }
    gutil_text_draw_set(nullptr);
    scr_font_table_release();
}

// The default-name key (page 0, row 8 from column 8) and the page tabs, each chosen: the label's
// letters each 12 units of ink (from its pen's bearing to its cell's end less the other, at the
// label's size) with no gap between them, as one word, all of it between its highlight's brackets,
// its middle within 1 unit of theirs.
TEST_F(p0_menus_screens, TheDefaultNameKeyAndTheTabsAreOneWordInsideTheirBrackets) {
    ASSERT_NO_FATAL_FAILURE(register_narrow_letter_font());
    ASSERT_NO_FATAL_FAILURE(open_name_entry());
    mode_name_entry.max_len = 5;   // the name's positions end left of the tabs
    struct Case {
        const char* what;
        int page, row, col, y, percent;
        size_t letters;
    };
    const Case cases[] = {{"the default-name key from column 8", 0, 8, 8, 218, 100, 3},
                          {"the default-name key from column 9", 0, 8, 9, 218, 100, 3},
                          {"tab 0", 0, 0, 0, 32, 90, 2},
                          {"tab 1", 1, 0, 0, 32, 90, 2},
                          {"tab 2", 2, 0, 0, 32, 90, 2},
                          {"tab 3", 3, 0, 0, 32, 90, 2}};
    for (const Case& c : cases) {
        mode_name_entry.page = c.page, mode_name_entry.row = c.row, mode_name_entry.col = c.col;
        const auto [left, right] = chosen_brackets([&c](float y) { return std::abs(y - c.y) <= 8; });
        ASSERT_TRUE(left && right) << c.what << ": the highlight's brackets";
        const float inner_l = left->x + left->w, inner_r = right->x;
        const int32_t bearing = 4 * c.percent / 100, ink = 20 * c.percent / 100 - 2 * bearing;
        std::vector<int32_t> inks;
        for (const GlyphDrawn& g : g_glyphs)
            if (!g.blank && g.x >= 270 && std::abs(g.y - c.y) <= 4 && g.x + bearing >= left->x && g.x < right->x + 8)
                inks.push_back(g.x + bearing);
        ASSERT_EQ(inks.size(), c.letters) << c.what << ": its letters between its brackets";
        std::sort(inks.begin(), inks.end());
        for (size_t k = 1; k < inks.size(); k++)
            EXPECT_EQ(inks[k] - (inks[k - 1] + ink), 0)
                << c.what << ": letter " << k << "'s ink starts " << inks[k] - (inks[k - 1] + ink)
                << " units after the one before";
        EXPECT_GE(inks.front(), inner_l) << c.what << ": the word from x " << inks.front();
        EXPECT_LE(inks.back() + ink, inner_r) << c.what << ": the word to x " << inks.back() + ink;
        EXPECT_NEAR((inks.front() + inks.back() + ink) / 2.0, (inner_l + inner_r) / 2, 1)
            << c.what << ": the word from x " << inks.front() << " to " << inks.back() + ink << ", the brackets from "
            << inner_l << " to " << inner_r;
    }
    gutil_text_draw_set(nullptr);
    scr_font_table_release();
}

// A popup's question stands centred in its box however short it is: a question narrower than the
// box (widened for its key row) has its letters' middle within 1 unit of the box's, as a long one.
TEST_F(p0_menus_screens, APopupsQuestionStandsCentredInItsBox) {
    ASSERT_NO_FATAL_FAILURE(register_narrow_letter_font());
    struct Case {
        const char* question;
        int units;
    };
    const Case cases[] = {{"O k ? ", 3}, {"L e a v e ? ", 6},
                          {"O v e r w r i t e   t h i s   s a v e   n o w ,   r e a l l y ? ", 32}};
    for (const Case& c : cases) {
        ASSERT_TRUE(mode_popup_open(240, 136, 28100, c.question, nullptr));
        for (int f = 0; f < 40; f++) frame();
        g_drawn.clear();
        g_glyphs.clear();
        frame();
        float box_l = 1e9f, box_r = -1e9f;
        for (const Drawn& d : g_drawn)
            if (d.z == 28100) box_l = std::min(box_l, d.x), box_r = std::max(box_r, d.x + d.w);
        ASSERT_LT(box_l, box_r) << c.question << ": the box drawn";
        int32_t top = 1 << 30;
        for (const GlyphDrawn& g : g_glyphs) top = std::min(top, g.y);
        int32_t lo = 1 << 30, hi = -(1 << 30), n = 0;
        for (const GlyphDrawn& g : g_glyphs)
            if (g.y == top) n++, lo = std::min(lo, g.x + 1), hi = std::max(hi, g.x + 11);
        ASSERT_EQ(n, c.units) << c.question << ": the question's letters, the line highest in the box";
        EXPECT_NEAR((lo + hi) / 2.0, (box_l + box_r) / 2, 1)
            << c.question << ": the question from x " << lo << " to " << hi << " in the box from x " << box_l << " to "
            << box_r;
        mode_popup_close();
        frame();
    }
    gutil_text_draw_set(nullptr);
    scr_font_table_release();
}

}  // namespace
