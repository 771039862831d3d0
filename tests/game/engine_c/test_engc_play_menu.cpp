// The menu scene: which items it lists and where its cursor goes, its window, the scenes its items
// open with the words they set, the fades around them, the two reset questions, and the
// registration of both names through the name-entry scene with its cancels and its question.
#include <algorithm>
#include <cmath>
#include <cstdio>

#include "game/engine_c/scenes/collection.h"
#include "game/engine_c/scenes/menu.h"
#include "game/engine_c/scenes/name_entry.h"
#include "game/engine_c/scenes/play.h"
#include "tests/game/engine_c/scene_ops_env.h"

namespace {

using namespace scene_test;

[[maybe_unused]] const auto* g_env = ::testing::AddGlobalTestEnvironment(new app_test::HeapEnv);

class engc_play_menu : public SceneTest {
protected:
    void SetUp() override {
        SceneTest::SetUp();
        M = {};
        registry({{4, cscene_menu_step}});
    }
    void TearDown() override {
        engc_part_popup_close();
        SceneTest::TearDown();
    }
    // Opened from scene `from`, with the game bank's switch bytes, and faded in.
    void open(int32_t from, uint8_t b3300 = 0, uint8_t b3301 = 0) {
        uint8_t* bank = (uint8_t*)engc_state_bank;
        bank[3300] = b3300;
        bank[3301] = b3301;
        cscene_menu_set_return_scene(from);
        engc_handlers.current = nullptr;
        engc_handlers.started = 0;
        ASSERT_EQ(engc_set_initial_handler(4), 0);
        frames(31);
        ASSERT_EQ(M.state, 1);
    }
    std::vector<int> listed() {
        std::vector<int> v;
        for (int i = 0; i < 11; i++)
            if (M.item_enabled[i]) v.push_back(i);
        return v;
    }
    CMenuScene& M = cscene_menu;
};

TEST_F(engc_play_menu, ItemsListedByTheOpenerAndTheBanksSwitches) {
    open(3);
    EXPECT_EQ(M.item_count, 11);
    open(2);
    EXPECT_EQ(listed(), (std::vector<int>{0, 1, 2, 3, 4, 5, 9, 10})) << "6, 7 and 8 only from play";
    g_drawn.clear();
    frames(1);
    EXPECT_EQ(g_drawn[0], "rect 0,0 6500 480x272");
    EXPECT_EQ(drawn_from("panel")[0], "panel 0 135,22 6498 220x180");
    EXPECT_EQ(drawn_from("text 165,")[0], "text 165,32 6497 S a v e  row 0 step 0");   // the two-byte units
    // The cursor's wedge (32 units high at 100 %, ending at its x) beside item 0 only: the labels'
    // lines (24 units from 2 above the text's y) stand 20 units apart, so the row owns the 20
    // units round its line's middle, 10 below its text's y.
    {
        int x = 0, y = 0, z = 0, p = 0;
        ASSERT_EQ(drawn_from("mark").size(), 1u);
        ASSERT_EQ(sscanf(drawn_from("mark")[0].c_str(), "mark 0 %d,%d %d %d", &x, &y, &z, &p), 4);
        const double top = y, bottom = y + 32.0 * p / 100, mid = 32 + 10;
        EXPECT_TRUE(top >= mid - 10 && bottom <= mid + 10 && std::abs((top + bottom) / 2 - mid) <= 2)
            << "the wedge spans y " << top << " to " << bottom << ", its row " << mid - 10 << " to " << mid + 10;
        EXPECT_LE(x, 165) << "the wedge ends before its label";
    }
    EXPECT_EQ(drawn_from("text 165,").back(), "text 165,172 6497 B a c k  row 0 step 0") << "the eighth row";
    EXPECT_EQ(drawn_from("window ").size(), 4u) << "the keys above the panel: up and down, A, B";
    M.cursor = 4;
    open(3, 0xC0, 0x07);
    EXPECT_EQ(listed(), (std::vector<int>{0, 1, 2, 3, 9, 10}));
    EXPECT_EQ(M.cursor, 9) << "a cursor on an unlisted item moves past all of them";
    g_drawn.clear();
    frames(1);
    EXPECT_EQ(drawn_from("panel")[0], "panel 0 135,22 6498 220x140");
}

TEST_F(engc_play_menu, CursorWrapsAndSkipsUnlistedItems) {
    open(3, 0xC0, 0x07);
    M.cursor = 0;
    const struct {
        std::vector<int> buttons;
        int16_t from, to;
        bool sound;
    } cases[] = {{{12}, 0, 10, true}, {{14}, 3, 9, true}, {{12}, 9, 3, true}, {{14}, 10, 0, true}, {{12, 14}, 3, 3, false}};
    for (const auto& c : cases) {
        M.cursor = c.from;
        g_sounds.clear();
        frames(1, Pad{c.buttons});
        EXPECT_EQ(M.cursor, c.to) << c.from;
        EXPECT_EQ(g_sounds, c.sound ? std::vector<int32_t>{10} : std::vector<int32_t>{}) << c.from;
    }
}

TEST_F(engc_play_menu, ItemsOpenTheirScenesWithTheirWords) {
    const struct {
        int item;
        int32_t next, word_b;
        int32_t sound;
    } cases[] = {{0, 7, 1, 2}, {1, 7, 0, 2}, {2, 7, 2, 2}, {3, 5, -1, 2}, {4, 6, -1, 2},
                 {6, 12, -1, 2}, {7, 11, -1, 2}, {10, 3, -1, 4}};
    for (const auto& c : cases) {
        open(3);
        cscene_word_a = cscene_word_b = -1;
        engc_state_bank->start_word = 0;
        cscene_collection.return_scene = 0;
        g_entered.clear();
        g_sounds.clear();
        M.cursor = (int16_t)c.item;
        frames(1, Pad{{16}});
        EXPECT_EQ(g_sounds, std::vector<int32_t>{c.sound}) << c.item;
        EXPECT_EQ(M.state, 2);
        EXPECT_EQ(M.next_scene, c.next);
        EXPECT_EQ(cscene_word_b, c.word_b) << c.item;
        if (c.word_b >= 0) {
            EXPECT_EQ(cscene_word_a, 4);
        }
        if (c.item == 0) {
            EXPECT_EQ(engc_state_bank->start_word, 3) << "the save resumes in the opener";
        }
        if (c.item == 4) {
            EXPECT_EQ(cscene_collection.return_scene, 4);
        }
        frames(31);
        EXPECT_TRUE(g_entered.empty()) << "30 frames of fade first";
        frames(1);
        EXPECT_EQ(g_entered, std::vector<int32_t>{c.next}) << c.item;
        EXPECT_EQ(M.state, 0);
    }
    // Button 17 is back as well; coming back fades in again.
    open(2);
    g_sounds.clear();
    frames(1, Pad{{17}});
    EXPECT_EQ(M.next_scene, 2);
    EXPECT_EQ(g_sounds, std::vector<int32_t>{4});
    frames(31);
    engc_request_handler(4);
    frames(1);
    EXPECT_EQ(M.state, 0) << "the first frame clears the state word";
}

TEST_F(engc_play_menu, ResetQuestionsResetOnlyOnYes) {
    for (int item : {8, 9}) {
        for (int yes : {0, 1}) {
            open(3);
            M.cursor = (int16_t)item;
            frames(1, Pad{{16}});
            ASSERT_EQ(M.state, item - 5);
            frames(1);
            ASSERT_EQ(M.phase, 1) << "the question is open";
            g_drawn.clear();
            frames(1);
            // The menu stands under its question, its row of keys with it (waiting: the question's
            // take them); its cursor stands on the item that asked (row item of 11, 32 + 20 rows
            // down) where that row shows, and nowhere else.
            const auto drawn = [&](const std::string& d) { return std::count(g_drawn.begin(), g_drawn.end(), d); };
            const auto starts = [&](const std::string& d) {
                return std::count_if(g_drawn.begin(), g_drawn.end(), [&](const std::string& e) { return e.rfind(d, 0) == 0; });
            };
            EXPECT_EQ(drawn("panel 0 135,22 6498 220x240"), 1) << "the menu stands under its question";
            const std::string row = std::to_string(32 + 20 * item);
            EXPECT_EQ(starts("mark 0 165,"), starts("text 165," + row + " ")) << "the cursor with item " << item << "'s row";
            EXPECT_EQ(starts("mark 0 165,"), drawn("mark 0 165," + std::to_string(34 + 20 * item) + " 4800 50"))
                << "the cursor beside item " << item;
            EXPECT_GT(starts("window "), 0) << "the menu's keys stand under its question";
            answer_popup(yes);
            frames(1);
            if (!yes) {
                EXPECT_EQ(M.state, 1) << "back to the menu";
                EXPECT_EQ(engc_ui.popup_task, nullptr);
                continue;
            }
            EXPECT_EQ(M.phase, 2);
            cscr_system.contexts[0].mode = 1;
            frames(1);
            EXPECT_EQ(cscr_system.contexts[0].mode, 0) << "the script system starts again";
            EXPECT_EQ(M.state, 2);
            EXPECT_EQ(M.next_scene, item == 8 ? 2 : 1);
        }
    }
}

// The registration runs the name-entry scene twice; cancelling either, or answering its question
// with no, puts both names back as they were.
class engc_play_menu_names : public engc_play_menu {
protected:
    void SetUp() override {
        engc_play_menu::SetUp();
        registry({{4, cscene_menu_step}, {10, cscene_name_entry_step}});
        cscene_name_entry_post_load();
        engc_set_name(0, "OLD0");
        engc_set_name(1, "OLD1");
    }
    // In the name entry: a character picked, then finished (11) or cancelled (8) and confirmed.
    void name_entry(bool cancel) {
        for (int k = 0; k < 40 && engc_handlers.current_id != 10; k++) frames(1);
        ASSERT_EQ(engc_handlers.current_id, 10);
        frames(32);
        for (int k = 0; k < 4; k++) frames(1, Pad{{7}});   // the edit position back to 0
        frames(1, Pad{{5}});   // pick
        frames(1, Pad{{cancel ? 8 : 11}});
        frames(1);
        answer_popup(1);
        for (int k = 0; k < 40 && engc_handlers.current_id == 10; k++) frames(1);
        ASSERT_EQ(engc_handlers.current_id, 4);
    }
    std::string name(int slot) {
        char b[kEngcNameBytes + 1] = {};
        engc_get_name(slot, b);
        return b;
    }
};

TEST_F(engc_play_menu_names, BothNamesAreEnteredAndKeptOnYes) {
    open(3);
    M.cursor = 5;
    frames(1, Pad{{16}});
    name_entry(false);
    EXPECT_EQ(cscene_name_entry.max_length, 5);
    EXPECT_STREQ(cscene_name_entry.title, cscene_menu_data().titles[0]);
    EXPECT_EQ(name(0), "ALD0") << "the picked A over the first character";
    name_entry(false);
    EXPECT_STREQ(cscene_name_entry.preset_name, cscene_menu_data().presets[1]);
    frames(2);
    ASSERT_EQ(M.phase, 3) << "the question";
    answer_popup(1);
    frames(1);
    EXPECT_EQ(M.state, 7);
    EXPECT_EQ(name(0), "ALD0");
    EXPECT_EQ(name(1), "ALD1");
    EXPECT_EQ(cscene_play.log_on_return, 1);
    frames(32);
    EXPECT_EQ(M.state, 0) << "back to the fade-in";
}

TEST_F(engc_play_menu_names, CancelsAndNoPutTheNamesBack) {
    for (int how = 0; how < 3; how++) {
        engc_set_name(0, "OLD0");
        engc_set_name(1, "OLD1");
        open(3);
        M.cursor = 5;
        frames(1, Pad{{16}});
        name_entry(how == 0);
        if (how > 0) name_entry(how == 1);
        if (how == 2) {
            frames(2);
            ASSERT_EQ(M.phase, 3);
            answer_popup(0);
        }
        frames(2);
        EXPECT_EQ(M.state, 7) << how;
        EXPECT_EQ(name(0), "OLD0") << how;
        EXPECT_EQ(name(1), "OLD1") << how;
        frames(32);
    }
}

}  // namespace
