// Engine B's title screen run frame by frame from the screen machine: the entry and intro, the
// main menu's keys, cursor wrap and idle return, the leave sequence's frame count, the page
// viewer's bounds, the new-game menu, a restart request and a resumed game. Each row is a starting
// state, a pad script and a frame count, and what the screen word, the title's state, the last
// frame's draws and the sounds are then; the counts are worked out by hand from the title's steps.
#include <gtest/gtest.h>

#include <string>

#include "game/engine_b/banks.h"
#include "game/engine_b/p1_data.h"
#include "game/engine_b/save.h"
#include "game/engine_b/scenes.h"
#include "tests/game/engine_b/engb_screens_env.h"

namespace {

using namespace engb_screens_test;

[[maybe_unused]] const auto* g_env = ::testing::AddGlobalTestEnvironment(new app_test::HeapEnv);

struct Row {
    const char* what;
    int32_t screen;
    BTitleState start;
    int32_t page;
    PadScript script;
    int32_t frames;
    int32_t want_screen, want_state, want_draws;   // draws -1: not checked
    std::vector<std::string> want_sounds;
    int32_t want_cursor;                              // -1: not checked
    int32_t saved = 1;                                // a saved game to continue
};

BTitleState at(uint8_t state, uint8_t sub_step = 0, int32_t cursor = 0, int32_t idle = 0, int32_t timer = 0) {
    BTitleState t{};
    t.state = state, t.sub_step = sub_step, t.cursor = cursor, t.idle_frames = idle, t.timer = timer;
    return t;
}

class engb_screens_title : public Bench {};

constexpr int32_t kMenuDraws = 2 + 7;

TEST_F(engb_screens_title, rows) {
    const Row rows[] = {
        {"the entry runs the intro's first frame", 100, at(4), 0, {}, 1, 101, 0, 0, {}, -1},
        {"the intro hands over to the movie scene", 100, at(4), 0, {}, 2, 1150, 1, 0, {}, -1},
        {"back from the movie scene the build-up starts", 101, at(1), 0, {}, 1, 101, 2, 0, {}, -1},
        // The main menu draws the selected entry's icon, the title element and its key row (left,
        // right, A and X with three words), also in the frame it leaves for another state.
        // The build-up's prompt takes a press from its second frame on: one on its first frame would
        // take it down as it came.
        {"a press on the prompt's first frame brings no menu", 101, at(3, 1), 0, {{1, {kConfirm}}}, 123, 101, 3, -1,
         {}, -1},
        {"a press while the prompt stands brings the menu", 101, at(3, 1, 0, 0, 30), 0, {{1, {kConfirm}}}, 123, 101, 4,
         -1, {}, -1},
        // A press in the name's drop (its first 30 frames) ends it through a short fade of the
        // name, and the menu comes on the 122nd frame as after a press once the name stands.
        {"a press in the drop brings the menu as one once the name stands", 101, at(3, 1, 0, 0, 5), 0,
         {{1, {kConfirm}}}, 122, 101, 4, -1, {}, -1},
        {"a frame earlier the name still rises", 101, at(3, 1, 0, 0, 5), 0, {{1, {kConfirm}}}, 121, 101, 3, -1, {}, -1},
        {"a frame earlier after a press once it stands", 101, at(3, 1, 0, 0, 30), 0, {{1, {kConfirm}}}, 121, 101, 3, -1,
         {}, -1},
        {"the menu waits", 101, at(4, 0, 2, 100), 0, {}, 1, 101, 4, kMenuDraws, {}, 2},
        {"left at entry 0 wraps to entry 4", 101, at(4), 0, {{1, {kLeft}}}, 1, 101, 4, kMenuDraws, {"se10"}, 4},
        {"right at entry 4 wraps to entry 0", 101, at(4, 0, 4), 0, {{1, {kRight}}}, 1, 101, 4, kMenuDraws, {"se10"}, 0},
        {"left and right together keep the cursor", 101, at(4, 0, 1), 0, {{1, {kLeft, kRight}}}, 1, 101, 4, kMenuDraws,
         {"se10"}, 1},
        {"a move and a confirm act on the moved cursor", 101, at(4, 0, 2), 0, {{1, {kRight, kConfirm}}}, 1, 101, 5,
         kMenuDraws, {"se10", "se02"}, 3},
        {"the idle return starts at 1800 frames and reads no key", 101, at(4, 0, 0, 1799), 0, {{1, {kConfirm}}}, 1,
         101, 6, kMenuDraws, {}, 0},
        {"the idle return fades for 180 frames back to the intro", 101, at(4, 0, 0, 1799), 0, {}, 183, 101, 0, 2,
         {}, -1},
        {"entry 3 leaves for the music room after 135 frames", 101, at(4, 0, 3), 0, {{1, {kConfirm}}}, 135, 650, 2,
         -1, {"se02"}, -1},
        {"one frame earlier the title still fades", 101, at(4, 0, 3), 0, {{1, {kConfirm}}}, 134, 101, 5, -1,
         {"se02"}, -1},
        {"continue leaves for the load list after 135 frames", 101, at(4, 0, 1), 0, {{1, {kConfirm}}}, 135, 10, 2, -1,
         {"se02"}, -1},
        // With no saved game the load list would close at once: the menu refuses and stays.
        {"continue with no saved game refuses and stays on the menu", 101, at(4, 0, 1), 0, {{1, {kConfirm}}}, 135, 101,
         4, -1, {"se05"}, 1, 0},
        {"the menu key opens the page viewer", 101, at(4), 0, {{1, {kMenu}}}, 1, 101, 8, kMenuDraws, {"se02"}, -1},
        {"the back key leaves the page viewer after its fade out", 101, at(8, 1), 12, {{1, {kCancel}}}, 19, 101, 4, -1,
         {"se04"}, -1},
        // The new-game menu's key row with the second story shut: A and B with their words.
        {"the new-game menu refuses a move while the second story is shut", 101, at(7, 5), 0, {{1, {kLeft}}}, 1,
         101, 7, 4, {"se05"}, 0},
        {"the new-game menu's confirm leaves for the extras", 101, at(7, 5), 0, {{1, {kConfirm}}}, 1, 101, 5, 4,
         {"se02"}, 0},
        {"the new-game menu's back key fades back to the menu", 101, at(7, 5, 0, 0, 0), 0, {{1, {kCancel}}}, 32, 101,
         4, -1, {"se04"}, 0},
    };
    for (const Row& r : rows) {
        SCOPED_TRACE(r.what);
        engb_title = r.start;
        engb_title_page = r.page;
        engb_title_short_menu = 0;
        engb_resume_pending = 0;
        engb_clear_flag(2429);
        engb_any_slot_used = r.saved;
        engb_screen = r.screen;
        const FrameResult got = run(r.script, r.frames);
        EXPECT_EQ(engb_screen, r.want_screen);
        EXPECT_EQ(engb_title.state, r.want_state);
        if (r.want_draws >= 0) { EXPECT_EQ(got.draws, r.want_draws); }
        EXPECT_EQ(got.sounds, r.want_sounds);
        if (r.want_cursor >= 0) { EXPECT_EQ(engb_title.cursor, r.want_cursor); }
    }
}

// Continue with no saved game says so: the menu's frames after the refused confirm queue the
// line "No saved game to continue" for two seconds (120 frames) and no longer; with a saved game
// the title says nothing of it.
TEST_F(engb_screens_title, continue_with_no_saved_game_tells_the_player) {
    const auto said = [] {
        for (int32_t i = 0; i < engb_draw_state.text_count; i++)
            if (std::string(engb_draw_state.texts[i].text).find("N o   s a v e d") == 0) return true;
        return false;
    };
    for (const int32_t saved : {0, 1}) {
        SCOPED_TRACE(saved ? "a saved game" : "no saved game");
        engb_any_slot_used = saved;
        engb_title = at(4, 0, 1, 100);
        engb_screen = 101;
        run({{1, {kConfirm}}}, 2);
        EXPECT_EQ(said(), !saved) << "the frame after the confirm";
        if (saved) continue;
        run({}, 119);
        EXPECT_TRUE(said()) << "two seconds after the confirm";
        run({}, 1);
        EXPECT_FALSE(said()) << "past two seconds";
        EXPECT_EQ(engb_title.state, 4);
        EXPECT_EQ(engb_screen, 101);
    }
    engb_any_slot_used = 0;
}

// A choice that cannot be taken does not look like one that can: with no saved game the selected
// Continue's icon stands at no more than half the light of New game's (each of red, green and
// blue, every corner), with one as bright as it; and the menu reads it so every frame it waits.
TEST_F(engb_screens_title, continue_with_no_saved_game_stands_grey) {
    const auto icon_colour = [](int32_t entry) {
        const EngbRect& r = p1_data().icons[entry];
        for (int32_t i = 0; i < engb_sprite_list.count; i++) {
            const BSpriteCommand& c = engb_sprite_list.entries[i];
            if (c.src[0] == r.left && c.src[1] == r.top && c.src[2] == r.right && c.src[3] == r.bottom)
                return std::vector<int32_t>(c.colour, c.colour + 16);
        }
        return std::vector<int32_t>{};
    };
    engb_any_slot_used = 1;
    engb_title = at(4, 0, 0, 100);
    engb_screen = 101;
    run({}, 1);
    const std::vector<int32_t> lit = icon_colour(0);
    ASSERT_EQ(lit.size(), 16u) << "New game's icon is drawn";
    for (const int32_t saved : {1, 0}) {
        SCOPED_TRACE(saved ? "a saved game" : "no saved game");
        engb_any_slot_used = saved;
        engb_title = at(4, 0, 1, 100);
        engb_screen = 101;
        for (const int32_t frames : {1, 30}) {
            run({}, frames);
            const std::vector<int32_t> got = icon_colour(1);
            ASSERT_EQ(got.size(), 16u) << "Continue's icon is drawn";
            for (int32_t k = 0; k < 16; k++) {
                if (k % 4 == 3) {
                    EXPECT_EQ(got[k], lit[k]) << "corner " << k / 4 << "'s alpha";
                } else if (saved) {
                    EXPECT_EQ(got[k], lit[k]) << "corner " << k / 4 << " colour " << k % 4;
                } else {
                    EXPECT_LE(got[k], lit[k] / 2) << "corner " << k / 4 << " colour " << k % 4 << " (New game's " << lit[k] << ")";
                }
            }
        }
    }
    engb_any_slot_used = 0;
}

// The left stick moves the main menu as the D-pad does: one step for the push, whether the D-pad, the
// stick or both are pushed on that frame, and none while they are only held.
TEST_F(engb_screens_title, the_left_stick_moves_the_menu_one_step_per_push) {
    constexpr uint64_t kDpadRight = 1ull << 14, kStickRight = 1ull << 18;
    for (uint64_t bits : {kDpadRight, kStickRight, kDpadRight | kStickRight}) {
        engb_title = at(4, 0, 1, 100);
        engb_screen = 101;
        PadRecord& r = gsys_pad_records[0];
        r.held = r.pressed = r.repeat = bits;
        b_parts_update();
        EXPECT_EQ(engb_title.cursor, 2) << bits;
        r.pressed = r.repeat = 0;
        for (int f = 0; f < 10; f++) b_parts_update();
        EXPECT_EQ(engb_title.cursor, 2) << bits << ", held";
        EXPECT_EQ(engb_title.state, 4);
        press({});
    }
}

TEST_F(engb_screens_title, menu_entries_set_up_the_screens_they_leave_for) {
    engb_screen = 101;
    engb_title = at(4, 0, 4);
    app_game_selector.requested = 1;
    run({{1, {kConfirm}}}, 1);
    EXPECT_EQ(app_game_selector.requested, 3) << "the last entry asks for the start-up menu at once";
    EXPECT_EQ(engb_title.state, 4);

    engb_title = at(7, 5);
    engb_settings->title_word = 0;
    run({{1, {kConfirm}}}, 1);
    EXPECT_EQ(engb_title.next_screen, 800);
    EXPECT_EQ(engb_settings->title_word & 1, 1u);
    char name[40] = {};
    engb_get_name(0, name);
    EXPECT_STREQ(name, engb_scenes_data().title_names[0]);
}

TEST_F(engb_screens_title, page_viewer_stops_at_both_ends_and_reopens_at_the_top) {
    engb_screen = 101;
    engb_title = at(8, 1);
    engb_title_page = 26;
    run({{1, {kDown}}}, 1);
    EXPECT_EQ(engb_title_page, 26);
    engb_title_page = 0;
    run({{1, {kUp}}}, 1);
    EXPECT_EQ(engb_title_page, 0);
    engb_title_page = 5;
    run({{1, {kDown}}, {2, {kCancel}}}, 2);
    EXPECT_EQ(engb_title.state, 8) << "the pages stand while they fade out";
    run({}, 18);
    EXPECT_EQ(engb_title_page, 0);
    EXPECT_EQ(engb_title.state, 4);
}

// X opens the pages once the menu has faded out: a key pressed during the fade scrolls nothing.
TEST_F(engb_screens_title, the_pages_open_after_the_menu_fades_out) {
    engb_screen = 101;
    engb_title = at(8);
    engb_title_page = 0;
    run({{1, {kDown}}}, 1);
    EXPECT_EQ(engb_title_page, 0);
    run({}, 17);
    EXPECT_EQ(engb_title.sub_step, 1);
    run({{1, {kDown}}}, 1);
    EXPECT_EQ(engb_title_page, 1);
}

TEST_F(engb_screens_title, a_restart_request_skips_the_intro_and_a_resumed_game_skips_the_title) {
    engb_screen = 100;
    engb_title = at(4);
    engb_title_request_restart(1);
    run({}, 1);
    EXPECT_EQ(engb_screen, 101);
    EXPECT_EQ(engb_title.state, 2) << "the first update starts at the build-up";
    EXPECT_EQ(engb_title.restart_request, 0);

    engb_screen = 100;
    engb_resume_pending = 1;
    const FrameResult got = run({}, 1);
    engb_resume_pending = 0;
    EXPECT_EQ(engb_screen, 10) << "the resumed game goes to the save data screen in the same frame";
    EXPECT_EQ(got.draws, 0);
    EXPECT_EQ(engb_title.state, 0);
}

}  // namespace
