// The settings scene: its entry copy of the system bank's settings bytes, the fades between its
// pages and out, the main page's rows with their limits, apply, defaults and back, the second
// page's slot moves, layout switch and apply, the value picker, and what each page draws; and the
// menu scene's settings item reaching the scene and coming back.
#include <cmath>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "game/engine_c/scenes/menu.h"
#include "game/engine_c/scenes/settings.h"
#include "game/util/sound_table.h"
#include "tests/game/engine_c/scene_ops_env.h"

namespace {

using namespace scene_test;

[[maybe_unused]] const auto* g_env = ::testing::AddGlobalTestEnvironment(new app_test::HeapEnv);

std::vector<std::string> g_music;

// Positions and texts easy to follow by hand: the rows at (20 + 10r, 50 + 40r), the slots at
// offsets (10s, 5s) from the centre, the labels 12 above them.
const CSettingsData kData = {
    {{20, 50}, {30, 90}, {40, 130}, {50, 170}, {60, 210}},
    {{0, 0}, {10, 5}, {20, 10}, {30, 15}, {40, 20}, {50, 25}, {60, 30}, {70, 35}},
    {{-100, -100}, {100, -100}},
    {{0, -12}, {10, -7}, {20, -2}, {30, 3}, {40, 8}, {50, 13}, {60, 18}, {70, 23}},
    {"c0", "c1", "c2", "c3", "c4", "c5", "c6", "c7", "c8", "c9", "c10"},
    {"s0", "s1", "s2", "s3", "s4", "s5", "", ""},
    {"e0", "e1", "e2", "e3", "e4", "e5", "e6", "e7"},
    "title",
    {"six", "eight"},
    {"first", "second"},
    {255, 255, 255, 255},
    {255, 200, 0, 255},
    {0, 200, 255, 255},
    {128, 128, 128, 255},
    {"k0", "k1", "k2", "k3", "k4", "k5", "k6", "k7", "k8"},
};

class engc_scenes_settings : public SceneTest {
protected:
    void SetUp() override {
        SceneTest::SetUp();
        g_music.clear();
        gutil_snd_watch = [](const char* call, int32_t g, int32_t a, int32_t b) {
            g_music.push_back(std::string(call) + " " + n(g) + " " + n(a) + " " + n(b));
        };
        uint8_t* bank = (uint8_t*)engc_system_record;
        gutil_snd_bgm_level = (int8_t*)bank + 11;
        gutil_snd_se_level = (int8_t*)bank + 13;
        bank[11] = 7;
        bank[13] = 4;
        bank[kSettingsFlagByte] = 0x82;   // bit 1 set, bit 0 clear, bit 7 another setting's
        const uint8_t slots[8] = {1, 2, 3, 4, 5, 6, 7, 8};
        memcpy(bank + kSettingsSlotBytes, slots, 8);
        bank[kSettingsOptionByte] = 2;
        cscene_settings_data_set(&kData);
        S.slot_cursor = S.picker_row = S.picker_value = 0;
        S.pulse = 0;
        S.pulse_falling = 0;
        registry({{5, cscene_settings_step}});
    }
    void TearDown() override {
        cscene_settings_data_set(nullptr);
        gutil_snd_watch = nullptr;
        gutil_snd_bgm_level = gutil_snd_se_level = nullptr;
        SceneTest::TearDown();
    }
    uint8_t bank(int i) const { return ((const uint8_t*)engc_system_record)[i]; }
    // Entered from scene 4 and faded in to the main page.
    void enter() {
        cscene_settings_set_return_scene(4);
        engc_handlers.current = nullptr;
        engc_handlers.started = 0;
        ASSERT_EQ(engc_set_initial_handler(5), 0);
        frames(31);
        ASSERT_EQ(S.state, 1);
        g_sounds.clear();
        g_music.clear();
    }
    // On the second page, faded in.
    void second_page() {
        enter();
        S.row = 4;
        frames(1, Pad{{5}});
        ASSERT_EQ(S.state, 2);
        frames(61);
        ASSERT_EQ(S.state, 3);
        ASSERT_EQ(S.page, 1);
        g_sounds.clear();
    }
    CSettingsScene& S = cscene_settings;
};

TEST_F(engc_scenes_settings, EntryCopiesTheBankAndFadesIn) {
    S.row = 3;
    S.page = 1;
    S.slot_cursor = 6;
    cscene_settings_set_return_scene(4);
    engc_handlers.current = nullptr;
    engc_handlers.started = 0;
    ASSERT_EQ(engc_set_initial_handler(5), 0);
    frames(1);
    EXPECT_EQ(g_music.front(), "bgm_play 0 18 255") << "music 18 at the entry";
    EXPECT_EQ(S.state, 0);
    EXPECT_EQ(S.row, 0);
    EXPECT_EQ(S.page, 0);
    EXPECT_EQ(S.music_level, 7);
    EXPECT_EQ(S.effects_level, 4);
    EXPECT_EQ(S.third_level, 0);
    EXPECT_EQ(S.flag_a, 0);
    EXPECT_EQ(S.layout_flag, 1);
    EXPECT_EQ(std::vector<uint8_t>(S.slots, S.slots + 8), (std::vector<uint8_t>{1, 2, 3, 4, 5, 6, 7, 8}));
    EXPECT_EQ(S.option, 2);
    EXPECT_EQ(S.slot_cursor, 6) << "the slot cursor is kept between visits";
    EXPECT_FLOAT_EQ(engc_fade.target[3], 0.0f) << "the fade in has begun";
    frames(29);
    EXPECT_EQ(S.state, 0);
    frames(1);
    EXPECT_EQ(S.state, 1);
}

TEST_F(engc_scenes_settings, MainPageRows) {
    struct Case {
        int16_t row;
        std::vector<int> pressed;
        int music, effects;       // levels before
        int want_music, want_effects;
        int16_t want_row;
        std::vector<int32_t> sounds;
    };
    const Case cases[] = {
        {0, {13}, 10, 4, 10, 4, 0, {5}},         // music past 10: the limit sound only
        {0, {15}, 0, 4, 0, 4, 0, {5}},           // and below 0
        {0, {15}, 7, 4, 6, 4, 0, {1}},
        {1, {13}, 7, 3, 7, 4, 1, {1}},           // effects up
        {1, {15, 13}, 7, 3, 7, 3, 1, {}},        // left and right at once: nothing
        {1, {12}, 7, 3, 7, 3, 0, {10}},          // up to row 0: the move, the level untouched
        {0, {12}, 7, 4, 7, 4, 4, {10}},          // up from row 0 wraps to row 4
        {4, {14}, 7, 4, 7, 4, 0, {10}},          // down from row 4 wraps to row 0
        {2, {12, 14}, 7, 4, 7, 4, 2, {}},        // up and down at once: no move, no sound
    };
    for (const Case& c : cases) {
        SCOPED_TRACE("row " + n(c.row) + " music " + n(c.music) + " effects " + n(c.effects));
        ((uint8_t*)engc_system_record)[11] = (uint8_t)c.music;
        ((uint8_t*)engc_system_record)[13] = (uint8_t)c.effects;
        enter();
        S.row = c.row;
        frames(1, Pad{c.pressed});
        EXPECT_EQ(gutil_snd_bgm_setting(), c.want_music);
        EXPECT_EQ(gutil_snd_se_setting(), c.want_effects);
        EXPECT_EQ(S.row, c.want_row);
        EXPECT_EQ(g_sounds, c.sounds);
    }
}

TEST_F(engc_scenes_settings, FlagAndOptionRows) {
    enter();
    S.row = 2;
    frames(1, Pad{{13}});
    EXPECT_EQ(S.flag_a, 1);
    frames(1, Pad{{15}});
    EXPECT_EQ(S.flag_a, 0);
    EXPECT_EQ(g_sounds, (std::vector<int32_t>{1, 1}));
    g_sounds.clear();
    S.row = 3;
    frames(1, Pad{{15}});
    EXPECT_EQ(S.option, 1);
    S.option = 4;
    frames(1, Pad{{13}});
    EXPECT_EQ(S.option, 4) << "no step past 4";
    EXPECT_EQ(g_sounds, (std::vector<int32_t>{1})) << "and no limit sound for the option";
    EXPECT_EQ(bank(kSettingsFlagByte), 0x82) << "only the working copy changed";
    EXPECT_EQ(bank(kSettingsOptionByte), 2);
}

TEST_F(engc_scenes_settings, ApplyKeepsTheLevelsAndStoresThemUnderThePage) {
    enter();
    frames(1, Pad{{13}});   // music 7 -> 8
    S.row = 2;
    frames(1, Pad{{13}});   // flag_a on
    S.row = 3;
    frames(1, Pad{{13}});   // option 3
    S.slots[0] = 10;        // a second-page edit that apply on the main page does not store
    g_sounds.clear();
    frame(Pad{{11}});
    EXPECT_EQ(S.state, 7);
    EXPECT_EQ(g_sounds, (std::vector<int32_t>{2}));
    EXPECT_EQ(bank(kSettingsFlagByte), 0x83) << "bit 0 written, the others kept";
    EXPECT_EQ(bank(kSettingsOptionByte), 3);
    EXPECT_EQ(bank(kSettingsSlotBytes), 1) << "the slots only through the second page";
    EXPECT_EQ(S.music_level, 8) << "the applied level is the one restored";
    // The box grows from its middle over 10 frames, from 48 x 48 to 310 x 70, at its full width
    // by its fourth: at its second frame 48 + 262 * 2 / 4 = 179 wide and 48 + 22 * 2 / 10 = 52
    // high, about (245, 145), from y 119 to 171: its second line (135 to 155, by its middle) held
    // and coming, the first (its capitals from 116) and its key not yet, and its key not taken.
    frame();
    EXPECT_EQ(g_drawn[0], "panel 0 155,119 4800 179x52");
    ASSERT_GE(g_drawn.size(), 3u);
    EXPECT_EQ(g_drawn[1], "text 219,135 4800 second row 0 step 0");
    EXPECT_EQ(g_drawn[2], "sprite 0,0 6500 480x272 0 src 0,0 480x272") << "only the page under the box";
    frames(1, Pad{{5}});
    EXPECT_EQ(S.state, 7) << "A is taken once the notice stands whole, with its word";
    frames(6);
    frame();
    EXPECT_EQ(g_drawn[0], "panel 0 90,110 4800 310x70");
    // Each line centred across the box (its middle at 245): "first" 40 units wide, "second"
    // 48, laid 2 units left of their centred place, as the letters are drawn 2 further right.
    EXPECT_EQ(g_drawn[1], "text 223,113 4800 first row 0 step 0");
    EXPECT_EQ(g_drawn[2], "text 219,135 4800 second row 0 step 0");
    // A and B (21 units wide each at step -1, 2 apart) and their word 4 after them (16 units),
    // the row 64 wide, centred under the lines, at 153: with its discs reaching 4 units past its
    // line above and below, from 149 to 178, inside the box's 110 to 180.
    ASSERT_GE(g_drawn.size(), 7u);
    EXPECT_EQ(g_drawn[3], "window 0 213,153 4800 -1");
    EXPECT_EQ(g_drawn[4], "window 2 236,153 4800 -1") << "B closes it as A does";
    EXPECT_EQ(g_drawn[5].rfind("text 261,155 4800 k8", 0), 0u) << g_drawn[5];
    // The main page stands under the notice (behind it: deeper), its row of keys waiting behind
    // it (deeper than the notice's two), the notice's key taking over.
    EXPECT_EQ(g_drawn[6], "sprite 0,0 6500 480x272 0 src 0,0 480x272") << "the page under the notice";
    for (const std::string& w : drawn_from("window ")) {
        if (w == g_drawn[3] || w == g_drawn[4]) continue;
        EXPECT_NE(w.find(" 4810 "), std::string::npos) << w << ": a page key over the notice";
    }
    // Closing the notice (A or B, on any row) leaves the page standing, its cursor where it
    // stood: no fade, no other scene, no music change.
    for (const int32_t key : {5, 6}) {
        S.row = 4;
        frames(1, Pad{{11}});
        ASSERT_EQ(S.state, 7);
        g_music.clear();
        frames(10);
        frames(1, Pad{{key}});
        EXPECT_EQ(S.state, 1) << key;
        EXPECT_EQ(S.row, 4) << key;
        // It shrinks back over the standing page: a frame on, still 310 wide (it narrows over its
        // last four frames) and 48 + 22 * 8 / 10 = 65 high; the main page takes its keys once it
        // has gone.
        frame();
        EXPECT_EQ(g_drawn[0], "panel 0 90,112 4800 310x65") << key;
        frames(40);
        EXPECT_EQ(S.state, 1) << key;
        EXPECT_EQ(S.row, 4) << key << ": the cursor stays on its row";
        EXPECT_TRUE(g_entered.empty()) << key;
        EXPECT_EQ(engc_fade.target[3], 0.0f) << key << ": the page does not fade out";
        EXPECT_TRUE(g_music.empty()) << key << ": " << g_music.front();
        EXPECT_EQ(gutil_snd_bgm_setting(), 8) << "no audible change after an apply";
        frame();
        EXPECT_EQ(drawn_from("panel 0 90,110").size(), 0u) << key << ": the notice is gone";
    }
}

TEST_F(engc_scenes_settings, DefaultsThenBackRestoresTheEntryLevels) {
    enter();
    S.option = 3;
    S.flag_a = 1;
    frames(1, Pad{{4}});
    EXPECT_EQ(gutil_snd_bgm_setting(), 10) << "the levels change at once";
    EXPECT_EQ(gutil_snd_se_setting(), 10);
    EXPECT_EQ(S.flag_a, 0);
    EXPECT_EQ(S.option, 1);
    g_sounds.clear();
    frames(1, Pad{{17}});
    EXPECT_EQ(g_sounds, (std::vector<int32_t>{4}));
    EXPECT_EQ(S.state, 6);
    frames(30);
    EXPECT_EQ(g_music, (std::vector<std::string>{"bgm_volume 0 0 30"}));
    EXPECT_EQ(gutil_snd_bgm_setting(), 10) << "still in force during the fade";
    frames(1);
    EXPECT_EQ(gutil_snd_bgm_setting(), 7) << "restored at frame 30";
    EXPECT_TRUE(g_entered.empty());
    frames(1);
    EXPECT_EQ(g_entered, (std::vector<int32_t>{4}));
    EXPECT_EQ(gutil_snd_bgm_setting(), 7);
    EXPECT_EQ(gutil_snd_se_setting(), 4);
    EXPECT_EQ(g_music.at(1), "bgm_stop 0 0 0");
    EXPECT_EQ(bank(kSettingsFlagByte), 0x82) << "defaults were never stored";
    EXPECT_EQ(bank(kSettingsOptionByte), 2);
}

TEST_F(engc_scenes_settings, BackToAnUnregisteredSceneFadesInAgain) {
    cscene_settings_set_return_scene(9);
    engc_handlers.current = nullptr;
    engc_handlers.started = 0;
    ASSERT_EQ(engc_set_initial_handler(5), 0);
    frames(31);
    frames(1, Pad{{17}});
    frames(31);
    EXPECT_EQ(S.state, 0) << "no switch: the scene stays and fades in";
    EXPECT_TRUE(engc_handlers.current == cscene_settings_step);
    frames(31);
    EXPECT_EQ(S.state, 1);
}

TEST_F(engc_scenes_settings, ToTheSecondPageAndBack) {
    enter();
    S.row = 4;
    frames(1, Pad{{5, 17}});
    EXPECT_EQ(S.state, 6) << "back wins over opening the page";
    enter();
    S.row = 4;
    frames(1, Pad{{5}});
    EXPECT_EQ(S.state, 2);
    frames(30);
    EXPECT_EQ(S.page, 0);
    frame();
    EXPECT_EQ(S.page, 1) << "frame 30 swaps the page";
    EXPECT_FALSE(drawn_from("text 232,136 4850 c1").empty()) << "and the same frame draws it";
    frames(29);
    EXPECT_EQ(S.state, 2);
    frames(1);
    EXPECT_EQ(S.state, 3);
    S.slots[2] = 0;   // an edit discarded by going back
    frames(1, Pad{{17}});
    EXPECT_EQ(S.state, 5);
    frames(31);
    EXPECT_EQ(S.page, 0);
    EXPECT_EQ(S.slots[2], 3) << "reloaded from the bank";
    frames(30);
    EXPECT_EQ(S.state, 1);
}

TEST_F(engc_scenes_settings, SlotMoves) {
    struct Case {
        int16_t from;
        uint8_t six;
        int button;
        int16_t to;
    };
    // up 12, right 13, down 14, left 15
    const Case cases[] = {
        {0, 0, 12, 6}, {0, 0, 13, 1}, {0, 0, 14, 5}, {0, 0, 15, 0}, {1, 0, 12, 7}, {1, 0, 15, 0},
        {1, 0, 14, 3}, {1, 0, 13, 1}, {2, 0, 12, 0}, {2, 0, 13, 3}, {2, 0, 14, 4}, {2, 0, 15, 5},
        {3, 0, 12, 1}, {3, 0, 15, 2}, {3, 0, 14, 4}, {4, 0, 12, 2}, {4, 0, 13, 3}, {4, 0, 15, 5},
        {4, 0, 14, 4}, {5, 0, 12, 0}, {5, 0, 13, 2}, {5, 0, 14, 4}, {6, 0, 13, 7}, {6, 0, 14, 0},
        {6, 0, 12, 6}, {7, 0, 15, 6}, {7, 0, 14, 1}, {0, 1, 12, 0}, {1, 1, 12, 1}, {6, 1, 14, 0},
        {7, 1, 15, 6},
    };
    second_page();
    for (const Case& c : cases) {
        SCOPED_TRACE("slot " + n(c.from) + " layout " + n(c.six) + " button " + n(c.button));
        S.slot_cursor = c.from;
        S.layout_flag = c.six;
        g_sounds.clear();
        frames(1, Pad{{c.button}});
        EXPECT_EQ(S.slot_cursor, c.to);
        EXPECT_EQ(g_sounds, c.to == c.from ? std::vector<int32_t>{} : std::vector<int32_t>{10});
    }
    // Several directions at once: the first of the slot's order wins (slot 2: up, left, right, down).
    S.slot_cursor = 2;
    S.layout_flag = 0;
    frames(1, Pad{{14, 13, 15}});
    EXPECT_EQ(S.slot_cursor, 5);
    // A blocked up in the six-slot layout ends the navigation: right is not tried.
    S.slot_cursor = 0;
    S.layout_flag = 1;
    frames(1, Pad{{12, 13}});
    EXPECT_EQ(S.slot_cursor, 0);
}

TEST_F(engc_scenes_settings, SecondPageLayoutDefaultsAndApply) {
    second_page();
    frames(1, Pad{{7}});
    EXPECT_EQ(S.layout_flag, 0);
    frames(1, Pad{{}, {7}});
    EXPECT_EQ(S.layout_flag, 0) << "held without a repeat: no switch";
    frames(1, Pad{{4}});
    EXPECT_EQ(S.layout_flag, 0);
    EXPECT_EQ(std::vector<uint8_t>(S.slots, S.slots + 8), (std::vector<uint8_t>{0, 1, 8, 3, 4, 9, 6, 7}));
    EXPECT_EQ(bank(kSettingsSlotBytes), 1) << "defaults only in the working copy";
    S.slots[7] = 10;
    g_sounds.clear();
    frames(1, Pad{{11}});
    EXPECT_EQ(S.state, 5);
    EXPECT_EQ(g_sounds, (std::vector<int32_t>{1}));
    const uint8_t* b = (const uint8_t*)engc_system_record;
    EXPECT_EQ(std::vector<uint8_t>(b + kSettingsSlotBytes, b + kSettingsSlotBytes + 8),
              (std::vector<uint8_t>{0, 1, 8, 3, 4, 9, 6, 10}));
    EXPECT_EQ(bank(kSettingsFlagByte), 0x80) << "bit 1 cleared, bit 7 kept";
    EXPECT_EQ(bank(kSettingsOptionByte), 2) << "the option only through the main page";
    frames(61);
    EXPECT_EQ(S.state, 1);
    EXPECT_EQ(S.slots[7], 10) << "the reload keeps what was applied";
}

// The six-input layout fixes slots 6 and 7: whichever way the layout turns, and when the page is
// entered in it, the highlight stands on a slot the player can change, the one under a fixed slot.
TEST_F(engc_scenes_settings, TheHighlightStaysOnASlotThePlayerCanChange) {
    second_page();   // the bank's layout: six inputs
    frames(1, Pad{{7}});
    ASSERT_EQ(S.layout_flag, 0);
    const int16_t in_six[8] = {0, 1, 2, 3, 4, 5, 0, 1};
    for (int16_t from = 0; from < 8; from++) {
        for (const uint8_t to_six : {1, 0}) {
            SCOPED_TRACE("slot " + n(from) + (to_six ? " to six inputs" : " back to eight"));
            if (to_six) {
                S.layout_flag = 0;
                S.slot_cursor = from;
            }
            frames(1, Pad{{7}});
            ASSERT_EQ(S.layout_flag, to_six);
            EXPECT_EQ(S.slot_cursor, in_six[from]);
            g_drawn.clear();
            frame();
            EXPECT_EQ(drawn_from("rect").size(), 1u) << "one slot highlighted";
        }
    }
    // Entered with the cursor left on slot 7 of the eight-input page and the six-input layout kept.
    frames(1, Pad{{17}});
    frames(61);
    ASSERT_EQ(S.state, 1);
    S.slot_cursor = 7;
    S.row = 4;
    frames(1, Pad{{5}});
    frames(30);
    frame();
    ASSERT_EQ(S.page, 1);
    ASSERT_EQ(S.layout_flag, 1);
    EXPECT_EQ(S.slot_cursor, 1);
    EXPECT_EQ(drawn_from("rect").size(), 1u) << "highlighted from the page's first frame";
}

TEST_F(engc_scenes_settings, PickerScrollsWrapsAndChooses) {
    second_page();
    S.slot_cursor = 0;    // holds 1
    S.picker_row = 3;
    frame(Pad{{16}});
    EXPECT_EQ(S.state, 4);
    EXPECT_EQ(S.picker_value, 1);
    // Slot 0 stands at the centre (y 136), in the page's lower half: the picker stands above it,
    // from y 10. It grows to it from its middle (239, 68), not whole on its first frame, and takes
    // no key until it stands.
    const std::vector<std::string> whole = {"panel 0 136,10 4810 206x116"};
    ASSERT_EQ(drawn_from("panel").size(), 1u);
    EXPECT_NE(drawn_from("panel"), whole) << "the picker opens whole in one frame";
    {
        int x = 0, y = 0, w = 0, h = 0;
        ASSERT_EQ(sscanf(drawn_from("panel")[0].c_str(), "panel 0 %d,%d 4810 %dx%d", &x, &y, &w, &h), 4);
        EXPECT_LE(w * h, 206 * 116 / 4) << "its first frame";
        EXPECT_NEAR(x + w / 2.0, 239, 1);
        EXPECT_NEAR(y + h / 2.0, 68, 1);
    }
    // Read once it stands: its five rows drawn whole and its keys taken (its row of keys whole),
    // down held as it grows.
    const auto stand = [&](const Pad& held) {
        for (int k = 0; k < 40 && (drawn_from("text 170").size() < 5 || S.frame < kSettingsPickerFrames); k++) frame(held);
    };
    stand(Pad{{14}});
    EXPECT_EQ(S.picker_value, 1) << "a key taken while it grew";
    // The rows, their pointer and the scroll marks all inside the panel's frame (136..342 x 10..126):
    // the pointer's 28 units end where the rows start, the 32-unit marks right of the rows.
    EXPECT_EQ(drawn_from("text 170"),
              (std::vector<std::string>{"text 170,12 4800 c9 row 0 step 0", "text 170,32 4800 c10 row 0 step 0",
                                        "text 170,52 4800 c0 row 0 step 0", "text 170,72 4800 c1 row 0 step 0",
                                        "text 170,92 4800 c2 row 0 step 0"}));
    ASSERT_EQ(drawn_from("mark").size(), 3u);
    EXPECT_EQ(drawn_from("mark")[0], "mark 3 320,28 4800 100");
    EXPECT_EQ(drawn_from("mark")[1], "mark 4 320,108 4800 100");
    // The row pointer (32 units high at 100 %, ending at its x) on row 3 alone: the rows' lines
    // (24 units from 3 below the text's y in their font) stand 20 units apart, so the row owns
    // the 20 units round its line's middle, 15 below its text's y.
    {
        int x = 0, y = 0, z = 0, p = 0;
        ASSERT_EQ(sscanf(drawn_from("mark")[2].c_str(), "mark 0 %d,%d %d %d", &x, &y, &z, &p), 4);
        const double top = y, bottom = y + 32.0 * p / 100, mid = 72 + 15;
        EXPECT_TRUE(top >= mid - 10 && bottom <= mid + 10 && std::abs((top + bottom) / 2 - mid) <= 2)
            << "the pointer spans y " << top << " to " << bottom << ", its row " << mid - 10 << " to " << mid + 10;
        EXPECT_LE(x, 170) << "the pointer ends before its row's text";
    }
    g_sounds.clear();
    frames(1, Pad{{12}});
    frames(1, Pad{{12}});
    EXPECT_EQ(S.picker_value, 10) << "the choices wrap";
    EXPECT_EQ(S.picker_row, 1);
    frames(1, Pad{{12, 14}});
    EXPECT_EQ(S.picker_value, 10);
    EXPECT_EQ(g_sounds, (std::vector<int32_t>{10, 10, 10})) << "up and down at once still sound";
    S.picker_value = 0;
    S.picker_row = 4;
    frame(Pad{{14}});
    EXPECT_EQ(S.picker_row, 4) << "the cursor stays on the last row and the list scrolls";
    EXPECT_EQ(S.picker_value, 1);
    S.picker_value = 0;
    frame();
    EXPECT_EQ(drawn_from("text 170").front(), "text 170,12 4800 c7 row 0 step 0");
    EXPECT_EQ(drawn_from("text 170").back(), "text 170,92 4800 c0 row 0 step 0");
    S.picker_value = 9;
    g_sounds.clear();
    frames(1, Pad{{16}});
    EXPECT_EQ(S.state, 4) << "the picker shrinks back before the page takes its keys";
    frames(kSettingsPickerFrames);
    EXPECT_EQ(S.state, 3);
    EXPECT_EQ(S.slots[0], 9);
    EXPECT_EQ(g_sounds, (std::vector<int32_t>{1}));
    frames(1, Pad{{16}});
    stand({});
    S.picker_value = 2;
    g_sounds.clear();
    frames(1, Pad{{17}});
    frames(kSettingsPickerFrames);
    EXPECT_EQ(S.state, 3);
    EXPECT_EQ(S.slots[0], 9) << "cancel keeps the slot";
    EXPECT_TRUE(g_sounds.empty());
}

TEST_F(engc_scenes_settings, MainPageDrawing) {
    enter();
    S.row = 2;
    S.flag_a = 1;
    frame();
    // The row of the page's keys comes last: up and down, left and right (the row has a value),
    // Minus, X, B.
    EXPECT_EQ(drawn_from("window ").size(), 7u);
    g_drawn.resize(6);
    EXPECT_EQ(g_drawn, (std::vector<std::string>{
                           "sprite 0,0 6500 480x272 0 src 0,0 480x272",
                           "gauge 197,57 4810 169x16 70",    // row 0 at (20, 50), level 7
                           "gauge 207,99 4810 169x16 40",    // row 1 at (30, 90): 9 below its anchor
                           "brackets 320,130 4810 25x27",    // row 2 at (40, 130), flag on
                           "number 344,170 6500 3 100",      // option 2 shows as 3
                           "mark 0 40,128 6001 100",         // the row cursor
                       }));
    S.flag_a = 0;
    S.row = 0;
    frame();
    EXPECT_EQ(g_drawn[3], "brackets 382,130 4810 25x27");
    EXPECT_EQ(g_drawn[5], "mark 0 20,48 6001 100");
}

TEST_F(engc_scenes_settings, SecondPageDrawingAndPulse) {
    second_page();
    // Eight slots; the cursor on slot 1 ("c2", 16 wide, at offset (10, 5)) with the pulse at 50.
    S.layout_flag = 0;
    S.slot_cursor = 1;
    S.pulse = 50.0f;
    S.pulse_falling = 0;
    frame();
    // The page's texts, the row of its keys (texts "k..." at depth 4800) apart.
    auto page_texts = [] {
        std::vector<std::string> v;
        for (const std::string& t : drawn_from("text"))
            if (t.find(" 4800 k") == std::string::npos) v.push_back(t);
        return v;
    };
    std::vector<std::string> slots = page_texts();
    ASSERT_EQ(slots.size(), 8u + 1 + 8);
    EXPECT_EQ(slots[0], "text 232,136 4850 c1 row 0 step -4");   // 240 + 0 - 8
    EXPECT_EQ(slots[1], "text 242,141 4850 c2 row 0 step -4");
    EXPECT_EQ(slots[8], "text 272,25 4850 eight row 0 step -2");   // 292 - 40 / 2
    EXPECT_EQ(slots[9], "text 232,124 4850 e0 row 0 step -4");
    EXPECT_EQ(slots[16], "text 302,159 4850 e7 row 0 step -4");
    // left 240 + 10 - 9 - 4 + 1 and 2 more, where the text is drawn; top 136 + 5 + 6 - 5 - 2,
    // 18 + 8 wide, 10 + 4 high
    EXPECT_EQ(drawn_from("rect"), (std::vector<std::string>{"rect 240,140 4860 26x14"}));
    EXPECT_FLOAT_EQ(S.pulse, 53.0f);

    // Six slots: slots 6 and 7 go, the title comes twice, no highlight for a cursor on slot 6.
    S.layout_flag = 1;
    S.slot_cursor = 6;
    frame();
    slots = page_texts();
    ASSERT_EQ(slots.size(), 6u + 2 + 1 + 8);
    EXPECT_EQ(slots[6], "text 120,36 4850 title row 0 step -4");   // 240 - 100 - 20
    EXPECT_EQ(slots[7], "text 320,36 4850 title row 0 step -4");
    EXPECT_EQ(slots[8], "text 280,25 4850 six row 0 step -2");
    EXPECT_EQ(slots[9], "text 232,124 4850 s0 row 0 step -4");
    EXPECT_TRUE(drawn_from("rect").empty());

    // The pulse climbs by 3, turns above 120 and below 50.
    S.pulse = 117.0f;
    S.pulse_falling = 0;
    frame();
    EXPECT_EQ(S.pulse_falling, 0);
    frame();
    EXPECT_FLOAT_EQ(S.pulse, 123.0f);
    EXPECT_EQ(S.pulse_falling, 1);
    S.pulse = 51.0f;
    frame();
    EXPECT_FLOAT_EQ(S.pulse, 48.0f);
    EXPECT_EQ(S.pulse_falling, 0);
    // It does not run on the main page.
    frames(1, Pad{{17}});
    frames(61);
    ASSERT_EQ(S.page, 0);
    const float kept = S.pulse;
    frames(5);
    EXPECT_FLOAT_EQ(S.pulse, kept);
}

TEST_F(engc_scenes_settings, TheMenuOpensTheSceneAndItComesBack) {
    registry({{4, cscene_menu_step}, {5, cscene_settings_step}});
    cscene_menu.cursor = 3;
    cscene_menu_set_return_scene(3);
    engc_handlers.current = nullptr;
    engc_handlers.started = 0;
    ASSERT_EQ(engc_set_initial_handler(4), 0);
    frames(31);
    frames(1, Pad{{16}});
    EXPECT_TRUE(until(cscene_settings_step)) << "the menu's settings item leads to scene 5";
    EXPECT_EQ(S.return_scene, 4);
    frames(31);
    EXPECT_EQ(S.state, 1);
    frames(1, Pad{{17}});
    EXPECT_TRUE(until(cscene_menu_step)) << "and back goes to the menu";
}

}  // namespace
