// Engine B's game scene and menu scene run frame by frame from the screen machine: entered from
// the caller, the story-less scene leaving with its full reset after the 30-frame fade; the menu
// key's way to the menu scene and back; the help panel; the option bit that shuts the keys; the
// command ring; a command slot; and the skip bit that holds the menu key. Each row is a starting
// state, a pad script and a frame count, and the screen word, the scene's state, the last frame's
// draws and the sounds then, worked out by hand from the screens' steps.
#include <gtest/gtest.h>

#include "game/engine_b/banks.h"
#include "game/engine_b/parts/message.h"
#include "game/engine_b/scenes.h"
#include "game/engine_b/script/script.h"
#include "tests/game/engine_b/engb_screens_env.h"

namespace {

using namespace engb_screens_test;

[[maybe_unused]] const auto* g_env = ::testing::AddGlobalTestEnvironment(new app_test::HeapEnv);

struct Row {
    const char* what;
    int32_t screen;
    uint8_t state;
    uint32_t clear_options;   // option bits cleared after the reset
    uint64_t context_flags;   // context 0's flags
    int32_t stick_x, stick_y;
    PadScript script;
    int32_t frames;
    int32_t want_screen, want_state, want_draws;   // draws -1: not checked
    std::vector<std::string> want_sounds;
};

class engb_screens_game : public Bench {};

TEST_F(engb_screens_game, rows) {
    const Row rows[] = {
        // Start (busy ring), play (the ended script leaves), fade 30 frames, full reset to the end mode.
        {"a scene without a story leaves after its fade", 200, 8, 0, 0, 0, 0, {}, 34, 800, 4, -1, {}},
        {"one frame earlier it still fades", 200, 8, 0, 0, 0, 0, {}, 33, 201, 3, -1, {}},
        // 1 key, 2..32 fade, 33 menu; 34..66 the menu opens and fades in; 67 back; 68..99 it fades out.
        {"the menu key opens the menu scene, which comes back", 201, 0, 0, 0, 0, 0, {{1, {kMenu}}, {67, {kCancel}}},
         99, 201, 4, -1, {}},
        // Every playing frame draws the script overlay's message band: its edge and its body; at a key
        // wait the page's key row: here A and the help key with their words (the option bit shuts
        // the menu key and the command slots).
        {"the menu key is shut with the option bit", 201, 0, kGameOptionKeys, 0, 0, 0, {{1, {kMenu}}}, 2, 201, 0, 6,
         {}},
        // The band; the box, the icons of styles 11, 0, 3, 12 and 2 and five texts.
        {"the help key opens the panel", 201, 0, kGameOptionKeys, 0, 0, 0, {{1, {kHelp}}}, 2, 201, 1, 13, {}},
        {"the panel's back key plays again", 201, 1, 0, 0, 0, 0, {{1, {kCancel}}}, 1, 201, 0, -1, {}},
        {"a tilted stick shows the ring and holds the menu key", 201, 0, 0, 0, 0, -100, {{1, {kMenu}}}, 1, 201, 0,
         -1, {}},
        // The band, the skip indicator and the key row of a page in skip mode: A and B with their words.
        {"the skip bit holds the menu key", 201, 0, 0, bflag::kSkip, 0, 0, {{1, {kMenu}}}, 1, 201, 0, 7, {}},
    };
    for (const Row& r : rows) {
        SCOPED_TRACE(r.what);
        engb_part_game_reset();
        engb_part_game_set_end_mode(800);
        engb_game_option_word() &= ~r.clear_options;
        engb_game_scene.state = r.state;
        engb_menu_cursor() = 0;
        BScriptContext& c = bscr_system.ctx[0];
        c.mode = r.state == 8 ? 0 : 3;   // a key wait that no program steps
        c.flags = r.context_flags;
        engb_text_window.shown = 1;   // the page is on screen
        gsys_pad_records[0].sticks[0].x = (int16_t)r.stick_x;
        gsys_pad_records[0].sticks[0].y = (int16_t)r.stick_y;
        engb_screen = r.screen;
        const FrameResult got = run(r.script, r.frames);
        gsys_pad_records[0].sticks[0] = {};
        EXPECT_EQ(engb_screen, r.want_screen);
        EXPECT_EQ(engb_game_scene.state, r.want_state);
        if (r.want_draws >= 0) { EXPECT_EQ(got.draws, r.want_draws); }
        EXPECT_EQ(got.sounds, r.want_sounds);
    }
}

TEST_F(engb_screens_game, a_command_slot_runs_its_bound_command) {
    struct Case {
        int32_t button;
        uint8_t command;
        uint64_t flag;   // the context 0 flag the command sets
        uint8_t state;
    } cases[] = {{8, 5, bflag::kSkip, 0}, {11, 6, bflag::kAuto, 0}, {2, 8, 0, 5}, {3, 10, 0, 11}};
    for (const Case& k : cases) {
        SCOPED_TRACE(k.button);
        engb_part_game_reset();
        engb_game_scene.state = 0;
        const int32_t slot = k.button == 8 ? 0 : k.button == 11 ? 1 : k.button == 2 ? 6 : 7;
        for (uint8_t& key : engb_settings->keys) key = 0xFF;
        engb_settings->keys[slot] = k.command;
        BScriptContext& c = bscr_system.ctx[0];
        c.mode = 3;
        c.flags = bflag::kSkipAllowed;
        engb_text_window.shown = 1;
        engb_screen = 201;
        run({{1, {k.button}}}, 1);
        if (k.flag) { EXPECT_TRUE(c.flags & k.flag); }
        EXPECT_EQ(engb_game_scene.state, k.state);
    }
}

class engb_screens_menu : public Bench {};

TEST_F(engb_screens_menu, opened_from_the_game_scene_it_lists_its_entries_and_leaves_by_them) {
    engb_part_game_reset();
    engb_part_menu_init();
    engb_part_menu_set_return(201);
    int32_t list[10];
    // Keys and the second rename bit as the reset leaves them: entry 7 needs option bit 0x001.
    EXPECT_EQ(engb_part_menu_visible(list), 9);
    engb_game_option_word() |= kGameOptionPlanned | kGameOptionMenuA | kGameOptionMenuB;
    EXPECT_EQ(engb_part_menu_visible(list), 8) << "entry 7 comes in, 6 and 8 go";
    engb_game_option_word() &= ~(kGameOptionPlanned | kGameOptionMenuA | kGameOptionMenuB);

    engb_menu_cursor() = 20;
    engb_screen = 1120;
    // 1 enter; 2 fade in; 3..32 the wait; 33 choosing.
    FrameResult got = run({}, 33);
    EXPECT_EQ(engb_screen, 1121);
    EXPECT_EQ(engb_menu_scene.state, 1);
    EXPECT_EQ(engb_menu_cursor(), 8) << "a saved cursor past the list is pulled to the last entry";
    EXPECT_EQ(got.draws, 19) << "the background, the box, nine entries, the cursor and the key row's seven pieces";

    got = run({{1, {kDown}}}, 1);
    EXPECT_EQ(engb_menu_cursor(), 0) << "down on the last entry wraps to the first";
    EXPECT_EQ(got.sounds, (std::vector<std::string>{"se10"}));
    got = run({{1, {kUp}}}, 1);
    EXPECT_EQ(engb_menu_cursor(), 8);

    // The embedded order puts entry 3 (the options) third: confirm, fade 30 frames, leave.
    engb_menu_cursor() = 2;
    got = run({{1, {kConfirm}}}, 32);
    EXPECT_EQ(engb_screen, 1121);
    got = run({}, 1);
    EXPECT_EQ(engb_screen, 600);
}

// The rename question reads in one face: a name the script or the name entry wrote in full-width
// letters and digits joins the menu's words (letters a unit each, "  a n d   " and "? ") in their
// one-byte form; other full-width characters stay as they are.
TEST(engb_menu_rename_question, reads_in_one_face) {
    const struct {
        const char* what;
        const char* first;
        const char* second;
        const char* want;
    } cases[] = {
        {"two one-byte names", "A o i ", "R i n ", "A o i   a n d   R i n ? "},
        {"a full-width GUIDE", "A o i ", "\x82\x66\x82\x74\x82\x68\x82\x63\x82\x64", "A o i   a n d   G U I D E ? "},
        {"full-width lower case and digits", "\x82\x60\x82\x8f\x82\x50", "R i n ", "A o 1   a n d   R i n ? "},
        {"a full-width hiragana kept", "\x82\xa0", "R i n ", "\x82\xa0  a n d   R i n ? "},
        {"a name ending in a lone byte", "A o i", "R i n ", "A o i   a n d   R i n ? "},
    };
    for (const auto& c : cases) {
        char got[256];
        engb_menu_rename_question(c.first, c.second, got, sizeof got);
        EXPECT_STREQ(got, c.want) << c.what;
    }
}

}  // namespace
