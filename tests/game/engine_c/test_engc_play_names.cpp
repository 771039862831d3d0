// The name-entry scene and its parameter block: the setters' bounds, a name slot loaded into
// character codes, the post-load defaults, the editing (picks, deletes, the edit position, the
// pages and their bounds, the category grid and its scrolling lists), presets cut to what a slot
// holds, the questions, and the name written back to its slot.
#include <set>

#include "game/engine_c/scenes/name_entry.h"
#include "tests/game/engine_c/scene_ops_env.h"

namespace {

using namespace scene_test;

[[maybe_unused]] const auto* g_env = ::testing::AddGlobalTestEnvironment(new app_test::HeapEnv);

class engc_play_names : public SceneTest {
protected:
    void SetUp() override {
        SceneTest::SetUp();
        P = {};
        registry({{10, cscene_name_entry_step}});
        cscene_name_entry_post_load();
    }
    void TearDown() override {
        engc_part_popup_close();
        cscene_name_entry_data_set(nullptr);
        SceneTest::TearDown();
    }
    // Slot 2 with the given name, options c and d, the scene current and ready for input.
    void open(const char* name, int32_t max = 15, bool cancel = true, bool preset = true) {
        engc_set_name(2, name);
        cscene_name_entry_set_name(2);
        cscene_name_entry_set_max_len(max);
        cscene_name_entry_set_option_c(cancel);
        cscene_name_entry_set_option_d(preset);
        cscene_name_entry_set_return_scene(3);
        engc_handlers.current = nullptr;
        engc_handlers.started = 0;
        ASSERT_EQ(engc_set_initial_handler(10), 0);
        frames(33);
        ASSERT_EQ(P.sub_state, 2);
    }
    void press(int b, int times = 1) {
        for (int k = 0; k < times; k++) frames(1, Pad{{b}});
    }
    // The grid cursor to (x, y) of the shown page.
    void go(int x, int y) {
        P.grid_x = x, P.grid_y = y;
        frames(1);
    }
    std::vector<uint16_t> codes(int n) { return std::vector<uint16_t>(P.name, P.name + n); }
    std::string slot(int s) {
        char b[kEngcNameBytes + 1] = {};
        engc_get_name(s, b);
        return b;
    }
    NameEntryParams& P = cscene_name_entry;
};

TEST_F(engc_play_names, SettersKeepToTheirBounds) {
    const struct {
        int32_t n;
        int16_t stored;
        int32_t ok;
    } lengths[] = {{0, 15, 0}, {16, 15, 0}, {15, 15, 1}, {1, 1, 1}, {-3, 15, 0}};
    for (const auto& c : lengths) {
        EXPECT_EQ(cscene_name_entry_set_max_len(c.n), c.ok) << c.n;
        EXPECT_EQ(P.max_length, c.stored) << c.n;
    }
    const std::string t255(255, 'T'), t256(256, 'T');
    EXPECT_EQ(cscene_name_entry_set_title(t255.c_str()), 1);
    EXPECT_EQ(std::string(P.title), t255);
    EXPECT_EQ(cscene_name_entry_set_title(t256.c_str()), 0);
    EXPECT_STREQ(P.title, "");
    cscene_name_entry_set_option_c(2);
    EXPECT_EQ(P.allow_cancel, 0) << "only 1 turns an option on";
    cscene_name_entry_set_option_a(1);
    cscene_name_entry_set_option_b(0);
    EXPECT_EQ(P.tab_normal[3], 1);
    EXPECT_EQ(P.tab_normal[2], 0);
    cscene_name_entry_post_load();
    EXPECT_EQ(std::vector<int>(P.tab_normal, P.tab_normal + 4), (std::vector<int>{1, 1, 1, 1}));
    EXPECT_EQ(P.max_length, 15);
    EXPECT_EQ(P.allow_cancel + P.allow_preset, 0);
}

TEST_F(engc_play_names, ASlotIsLoadedAsCharacterCodes) {
    engc_set_name(1, "A\x82\xA0");
    cscene_name_entry_set_name(1);
    EXPECT_EQ(codes(3), (std::vector<uint16_t>{0x0041, 0xA082, 0}));
    EXPECT_EQ(P.cursor, 2);
    engc_set_name(1, "");
    cscene_name_entry_set_name(1);
    EXPECT_EQ(codes(3), (std::vector<uint16_t>{0, 0, 0}));
    EXPECT_EQ(P.cursor, 0);
    // A full slot that ends in a lead byte: the walk stays inside its 32 bytes.
    std::string full(31, 'B');
    full += '\x82';
    memcpy(engc_state_bank->names[1], full.data(), 32);
    cscene_name_entry_set_name(1);
    EXPECT_EQ(P.cursor, 32);
    EXPECT_EQ(P.name[31], 0x82);
}

// Presets are cut at 31 bytes without splitting a two-byte character, so that the picked preset
// goes back to its slot whole.
TEST_F(engc_play_names, PresetsAreCutToWhatASlotHolds) {
    const struct {
        std::string in;
        size_t kept;
    } cases[] = {{std::string(40, 'P'), 31}, {std::string(31, 'P'), 31}, {"SHORT", 5}};
    for (const auto& c : cases) {
        cscene_name_entry_set_preset_name(c.in.c_str());
        EXPECT_EQ(std::string(P.preset_name), c.in.substr(0, c.kept));
    }
    std::string wide;
    for (int k = 0; k < 20; k++) wide += "\x82\xA0";
    cscene_name_entry_set_preset_name(wide.c_str());
    EXPECT_EQ(strlen(P.preset_name), 30u) << "the sixteenth two-byte character would end past byte 31";

    open("");
    go(8, 8);
    press(5);
    EXPECT_EQ(P.cursor, 14) << "15 characters; the edit position stays below the length";
    EXPECT_EQ(P.name[0], 0xA082);
    press(11);
    frames(1);
    answer_popup(1);
    frames(40);
    EXPECT_EQ(slot(2), wide.substr(0, 30)) << "written back whole";
    EXPECT_EQ(P.result, 0);
    EXPECT_EQ(g_entered, std::vector<int32_t>{3});
}

TEST_F(engc_play_names, PicksDeletesAndTheEditPosition) {
    open("", 5);
    go(0, 0);
    press(5, 5);   // A five times
    EXPECT_EQ(P.cursor, 4);
    go(1, 0);
    press(5);
    EXPECT_EQ(codes(6), (std::vector<uint16_t>{'A', 'A', 'A', 'A', 'B', 0})) << "the last position is overwritten";
    press(4);
    EXPECT_EQ(P.cursor, 4) << "never past the length";

    open("ABCD", 15);
    press(7, 3);
    EXPECT_EQ(P.cursor, 1);
    press(6);
    EXPECT_EQ(codes(5), (std::vector<uint16_t>{'A', 'C', 'D', 0, 0}));
    EXPECT_EQ(P.cursor, 1);
    press(4, 5);
    EXPECT_EQ(P.cursor, 3) << "at most the position after the last character";
    press(6);
    EXPECT_EQ(codes(4), (std::vector<uint16_t>{'A', 'C', 0, 0}));
    EXPECT_EQ(P.cursor, 2);
    press(7, 5);
    EXPECT_EQ(P.cursor, 0);

    open("");
    g_sounds.clear();
    press(6);
    EXPECT_EQ(g_sounds, std::vector<int32_t>{4}) << "deleting nothing still sounds";
    press(11);
    EXPECT_EQ(P.state, 2) << "an empty name does not finish";
    open("", 15, false);
    g_sounds.clear();
    press(8);
    EXPECT_EQ(P.state, 2);
    EXPECT_EQ(g_sounds, std::vector<int32_t>{5}) << "no cancel: the refusal";
}

TEST_F(engc_play_names, PagesAndTheirBounds) {
    open("");
    go(8, 8);
    press(13);
    EXPECT_EQ(P.grid_x, 8) << "column 9 of row 8 is not reachable on page 0";
    go(0, 8);
    press(15);
    EXPECT_EQ(P.grid_x, 8);
    press(3, 2);
    EXPECT_EQ(P.shown_page, 2);
    EXPECT_EQ(P.grid_y, 0) << "row 8 is past page 2's last";
    press(3);
    go(3, 7);
    frames(1);
    EXPECT_EQ(P.grid_y, 0) << "the category grid has five rows";
    press(3);
    EXPECT_EQ(P.page, 0) << "pages wrap";
    press(2);
    EXPECT_EQ(P.page, 3);
}

TEST_F(engc_play_names, CategoriesOpenListsThatScroll) {
    static const int32_t kHundred = 100, kThree = 3;
    static uint8_t cells[100 * 3];
    for (int k = 0; k < 100; k++) cells[3 * k] = (uint8_t)('a' + k % 26);
    static NameEntryCategory table[kNameEntryCategories];
    for (auto& c : table) c = {&kThree, cells};
    table[0] = {&kHundred, cells};
    static NameEntryData data = cscene_name_entry_data();
    data.categories = table;
    cscene_name_entry_data_set(&data);
    open("");
    press(2);
    ASSERT_EQ(P.shown_page, 3);
    const struct {
        int x, y, category;   // -1: an empty cell
    } picks[] = {{6, 2, -1}, {8, 2, -1}, {8, 4, -1}, {9, 4, -1}, {7, 2, 36}, {9, 2, 37}, {7, 4, 45}, {4, 0, 4}, {5, 0, 25}};
    for (const auto& p : picks) {
        P.list_mode = 0;
        go(p.x, p.y);
        P.category = 99;
        press(5);
        EXPECT_EQ(P.list_mode, p.category >= 0) << p.x << "," << p.y;
        if (p.category >= 0) {
            EXPECT_EQ(P.category, p.category) << p.x << "," << p.y;
        }
    }
    P.list_mode = 0;
    go(0, 0);
    press(5);
    ASSERT_EQ(P.list_rows, 7);
    press(14, 5);
    EXPECT_EQ(P.list_y, 5);
    g_drawn.clear();
    frames(1);
    EXPECT_EQ(drawn("mark 4 240,220"), 1) << "the lower mark: a row below";
    press(14);
    EXPECT_EQ(P.list_scroll, 1);
    EXPECT_EQ(P.list_y, 5);
    g_drawn.clear();
    frames(1);
    EXPECT_EQ(drawn("mark 4"), 0);
    EXPECT_EQ(drawn("mark 3 240,67"), 1);
    press(12, 6);
    EXPECT_EQ(P.list_scroll, 0);
    EXPECT_EQ(P.list_y, 0);
    // Past the category's end a blank is picked as the ideographic space.
    P.list_x = 12, P.list_y = 0, P.list_scroll = 1;
    press(14, 6);
    EXPECT_EQ(P.list_y, 5);
    frames(1);
    press(5);
    EXPECT_EQ(P.name[0], 0x4081) << "index 6 x 15 + 12 is past 100";
    press(6);
    EXPECT_EQ(P.list_mode, 0) << "6 leaves the list";
    EXPECT_EQ(P.name[0], 0x4081) << "without deleting";
}

// The built-in category grid, every cell of it: a cell that opens a list shows that list's first
// character, the four cells that open none show nothing, each of the 46 lists opens from one cell,
// and the grid's labels read along its rows as the whole alphabet, the digits and the signs.
TEST_F(engc_play_names, EveryCategoryCellShowsTheListItOpens) {
    open("");
    press(2);
    ASSERT_EQ(P.shown_page, 3);
    std::set<int> opened;
    std::string labels;
    for (int y = 0; y < 5; y++)
        for (int x = 0; x < 10; x++) {
            P.list_mode = 0;
            go(x, y);
            const uint16_t label = P.cell_char;
            P.category = 99;
            press(5);
            if (!P.list_mode) {
                EXPECT_EQ(label, 0) << "cell " << x << "," << y << " opens no list but shows a label";
                continue;
            }
            EXPECT_TRUE(opened.insert(P.category).second) << "cell " << x << "," << y << " opens list " << (int)P.category
                                                          << " a second time";
            P.list_x = P.list_y = 0;
            frames(1);
            EXPECT_EQ(label, P.cell_char) << "cell " << x << "," << y << " shows '" << (char)label << "' over list "
                                          << (int)P.category << ", which starts with '" << (char)P.cell_char << "'";
            labels += (char)label;
        }
    EXPECT_EQ(opened.size(), (size_t)kNameEntryCategories);
    EXPECT_EQ(labels, "ABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789.,!?-'&()+") << "the labels as the grid's rows read";
}

TEST_F(engc_play_names, ACancelWritesTheNameBackWithItsResult) {
    open("ABC");
    press(8);
    ASSERT_EQ(P.state, 6);
    frames(1);
    answer_popup(0);
    frames(2);
    EXPECT_EQ(P.state, 2) << "no: back to editing";
    frames(1);
    press(6);
    press(8);
    frames(1);
    answer_popup(1);
    frames(2);
    EXPECT_EQ(P.state, 4);
    frames(32);
    EXPECT_EQ(P.result, 1);
    EXPECT_EQ(slot(2), "AB") << "the edited name is written all the same";
    frames(1);
    EXPECT_EQ(g_entered, std::vector<int32_t>{3});
}

TEST_F(engc_play_names, DrawsTheEditScreenAndItsFrame) {
    open("AB", 4);
    g_drawn.clear();
    frames(1);
    const std::vector<std::string> first = {
        "text 20,-5 4800  row 0 step 0",
        // The one-byte letters centred on a full-width letter's 24 units by their measure (with
        // no bearings loaded, 23 or 24 units): a unit right of their slots' x, 32 and 60.
        "code 33,23 4800 65",
        "code 61,23 4800 66",
        "mark 5 87,23 4790 100",
        "text 88,23 4800 \x81\x51 row 0 step 0",   // the full-width placeholder
        "text 116,23 4800 \x81\x51 row 0 step 0",
    };
    EXPECT_EQ(std::vector<std::string>(g_drawn.begin(), g_drawn.begin() + 6), first);
    const std::vector<std::string> lines = {"line 8,24 468,24 6500",  "line 8,24 8,244 6500",    "line 8,244 468,244 6500",
                                            "line 8,56 468,56 6500",  "line 192,24 192,56 6500", "line 468,24 468,244 6500"};
    EXPECT_EQ(std::vector<std::string>(g_drawn.end() - 6, g_drawn.end()), lines);
    // The grid cursor on cell (0, 0) at 16, its brackets from 4 units inside the cell: the left
    // end's ink (3 to 8 units before its x) 4 units right of the frame's line at 8.
    EXPECT_EQ(drawn("brackets 20,58 4810"), 1) << "the grid cursor on cell (0, 0)";
    EXPECT_EQ(P.cell_char, 'A');
    // The bottom row's words level with their discs: a disc at 248 (17 to 20 units high) has its
    // middle at 258; a word at this size has its letters 12 to 20 units below its y (as the
    // screen shows them), so it stands at 242.
    for (const char* at : {"text 72,242 4800", "text 196,242 4800", "text 316,242 4800", "text 420,242 4800"})
        EXPECT_EQ(drawn(at), 1) << at << ": the bottom row's word level with its disc";
}

}  // namespace
