// Engine B's options screen and movie scene on a scripted pad 0: their states as a table of (pad
// script, frames) to (screen word, state, draws, sounds), entered from the menu scene's screen (the
// options) or a script (the movie) and left back with 30-frame fades; the options' edits, defaults,
// cancel restore and dialogs; the movie's skip rules over an overlay object of our own.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>

#include "game/engine_b/banks.h"
#include "game/engine_b/draw.h"
#include "game/engine_b/engine_b.h"
#include "game/engine_b/movie_scene.h"
#include "game/engine_b/options.h"
#include "game/engine_b/parts/scene_setters.h"
#include "game/movie/movie_player.h"
#include "game/render/gfx_recording.h"
#include "game/util/overlay_request.h"
#include "tests/game/app/app_env.h"
#include "tests/game/engine_b/engb_screens_pad.h"

namespace {

// Movie 0 of the fixture data: the opening clip tools/movie_fixture writes under stream/movie/.
constexpr const char* kMovie0 = "stream/movie/m04_opening.webm";

[[maybe_unused]] const auto* g_env = ::testing::AddGlobalTestEnvironment(new app_test::HeapEnv);

constexpr int32_t kCaller = 1120;

using namespace engb_screens_pad;

// ---------------------------------------------------------------------------------------------
// The options screen

class engb_screens_options : public ScreenTest {
  protected:
    BOptionsScreen& O = engb_options;
    BSettings& S = *engb_settings;
    void SetUp() override {
        ScreenTest::SetUp();
        S = {};
        S.music_volume = S.effects_volume = 10;
        for (int i = 0; i < 8; i++) S.keys[i] = (uint8_t)i;
        gutil_snd_bgm_level = &S.music_volume;
        gutil_snd_se_level = &S.effects_volume;
        engb_part_apply_setting_pair(0, 0);
        engb_part_options_init();
        engb_part_options_set_return(kCaller);
        engb_screen = 600;
    }
    void TearDown() override {
        gutil_snd_bgm_level = gutil_snd_se_level = nullptr;
        ScreenTest::TearDown();
    }
};

// The main list: the pointer, two bars, the toggle marker's two halves and the level number; while
// it takes input its key row too, every key at its place whether it acts or stands grey: up, down,
// left, right, confirm, defaults, quit and back, eight icons and six words (choose, change, open,
// defaults, quit, back).
constexpr int32_t kListDraws = 6, kListKeys = 14;
// The quit notice over it, grown: the box, two lines, the icons of its two keys and the word of
// each; the list's key row stands grey under it, and the toggle's bracket pair (two) has gone.
constexpr int32_t kQuitDraws = kListDraws - 2 + 7 + kListKeys;
// The offset dialog at (0, 0): the title, two readout lines of label, zero sign and number, two
// help lines and three icons with their texts.
constexpr int32_t kOffsetDraws = 1 + 6 + 2 + 6;
// The button dialog: the eight values' labels and their buttons' icons, and the stick's icon before
// each of the four directions the story takes on the stick; while it takes input its key row too
// (the values at their defaults: confirm and back with their words, the defaults key grey with
// its own).
constexpr int32_t kButtonDraws = 8 + 8 + 4, kButtonKeys = 6;

TEST_F(engb_screens_options, states_from_entry_to_the_return_by_pad_script) {
    struct Case {
        const char* what;
        std::vector<PadStep> script;
        int32_t screen, state, sub_state, draws;
        std::vector<std::string> sounds;
    };
    // Frame 1 asks for the picture, frame 2 starts the music and the fade in, frame 33 takes input.
    const std::vector<PadStep> open = {{{}, 33}};
    auto then = [&](const std::vector<PadStep>& more) { return joined(open, more); };
    const std::string music = "bgm_play 1";
    const Case cases[] = {
        {"the first frame", {{{}, 1}}, 601, 0, 0, kListDraws, {}},
        // Its keys fade in and out with it.
        {"opens for 31 frames", {{{}, 32}}, 601, 0, 0, kListDraws + kListKeys, {music}},
        {"then takes input", open, 601, 0, 1, kListDraws + kListKeys, {music}},
        {"up from row 0 wraps", then({{{12}, 1}}), 601, 0, 1, kListDraws + kListKeys, {music, "se10"}},
        {"cancel closes", then({{{6}, 1}, {{}, 31}}), 601, 0, 2, kListDraws + kListKeys, {music, "se04"}},
        {"and leaves to the caller", then({{{6}, 1}, {{}, 32}}), kCaller, 0, 2, kListDraws, {music, "se04"}},
        {"the quit notice", then({{{11}, 1}, {{}, kEngbNoticeEase}}), 601, 0, 3, kQuitDraws, {music, "se01"}},
        {"either button leaves it for the save screen",
         then({{{11}, 1}, {{}, 1}, {{6}, 1}, {{}, 32}}), kEngbScreenSave, 0, 2, kListDraws,
         {music, "se01", "bgm_stop 0", "se01"}},
        {"row 4 opens the button dialog", then({{{12}, 1}, {{}, 1}, {{5}, 1}, {{}, 32}}), 601, 3, 0, kButtonDraws,
         {music, "se10"}},
        {"which takes input after its fade", then({{{12}, 1}, {{}, 1}, {{5}, 1}, {{}, 32}, {{}, 33}}), 601, 3, 1,
         kButtonDraws + kButtonKeys, {music, "se10"}},
        {"and closes back to the list", then({{{12}, 1}, {{}, 1}, {{5}, 1}, {{}, 65}, {{6}, 1}, {{}, 32}}), 601, 0,
         0, kListDraws, {music, "se10", "se04"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        SetUp();
        run(c.script);
        EXPECT_EQ(engb_screen, c.screen);
        EXPECT_EQ(O.state, c.state);
        EXPECT_EQ(O.sub_state, c.sub_state);
        if (engb_screen == 601) {
            EXPECT_EQ(draws(), c.draws);
        }
        EXPECT_EQ(g_sounds, c.sounds);
        TearDown();
    }
}

// The quit notice's keys: either leaves, so each of the two icons has its own word just after it
// (starting at most 8 units past its right edge) that says what it does; no word's letters (from
// the y it is drawn at to 18 under it) touch any icon; all of it inside the notice's box (35,
// 120)-(455, 190) and its lines' field from x 90 to 400, the row as far in from the field's left
// edge (the lines' margin, 10 units) as from its right, within a unit. (The lines' reach across
// the field, which the fixture font's widths give, is test_engb_fixture_places's.)
TEST_F(engb_screens_options, the_quit_notice_names_its_keys_beside_their_icons) {
    run({{{}, 33}, {{11}, 1}, {{}, kEngbNoticeEase}});   // grown, its words in
    ASSERT_EQ(O.sub_state, 3);
    struct Box {
        int32_t l, t, r, b;
    };
    std::vector<Box> icons, words;
    for (int32_t i = 0; i < engb_sprite_list.count; i++) {
        const BSpriteCommand& c = engb_sprite_list.entries[i];
        if (c.z == 29000) icons.push_back({(int32_t)c.x, (int32_t)c.y, (int32_t)(c.x + c.w), (int32_t)(c.y + c.h)});
    }
    for (int32_t i = 0; i < engb_draw_state.text_count; i++) {
        const BTextCommand& t = engb_draw_state.texts[i];
        if (t.z != 29000 || !t.text[0]) continue;
        words.push_back({t.x, t.y, t.x + engb_part_text_width(t.text, 0, 0), t.y + 18});
    }
    ASSERT_EQ(icons.size(), 2u) << "the notice's two keys";
    std::sort(icons.begin(), icons.end(), [](const Box& a, const Box& b) { return a.l < b.l; });
    int on_row = 0, row_end = 0;
    for (const Box& i : icons) {
        SCOPED_TRACE(testing::Message() << "icon at (" << i.l << ", " << i.t << ")-(" << i.r << ", " << i.b << ")");
        EXPECT_TRUE(i.l >= 90 && i.r <= 400 && i.t >= 120 && i.b <= 190) << "outside the notice";
        int named = 0;
        for (const Box& w : words) {
            EXPECT_FALSE(w.l < i.r && i.l < w.r && w.t < i.b && i.t < w.b)
                << "a word at (" << w.l << ", " << w.t << ")-(" << w.r << ", " << w.b << ") touches the icon";
            named += w.l >= i.r && w.l <= i.r + 8 && w.t < i.b && i.t < w.b;
        }
        EXPECT_EQ(named, 1) << "the words just after the icon";
    }
    for (const Box& w : words)
        if (w.t < icons[1].b && icons[1].t < w.b) on_row++, row_end = std::max(row_end, w.r);
    EXPECT_EQ(on_row, 2) << "words on the keys' row";
    EXPECT_EQ(icons[0].l, 100) << "the row's start";
    EXPECT_LE(std::abs((400 - row_end) - (icons[0].l - 90)), 1) << "the row ends at x " << row_end;
    for (const Box& w : words) EXPECT_TRUE(w.l >= 90 && w.r <= 400) << "a word from x " << w.l << " to " << w.r;
    // The row of keys stands apart from the notice's two lines: 4 units under their descenders
    // (18 under the second line's y), its icons and its words' letters (from a unit under their y).
    int32_t lines_foot = 0;
    for (const Box& w : words)
        if (w.t < 160) lines_foot = std::max(lines_foot, w.b);
    ASSERT_GT(lines_foot, 0) << "no line of text";
    for (const Box& i : icons) EXPECT_GE(i.t, lines_foot + 4) << "an icon's top against the lines' foot";
    for (const Box& w : words) {
        if (w.t >= 160) {
            EXPECT_GE(w.t + 1, lines_foot + 4) << "a key's word against the lines' foot";
        }
    }
}

TEST_F(engb_screens_options, edits_take_effect_at_once_and_cancel_puts_back_the_entry_values) {
    S.options = 1u << 1 | 2u << 2;   // flag 1, level 2
    engb_part_apply_setting_pair(3, -2);
    run({{{}, 33}});
    frame({15});
    EXPECT_EQ(S.music_volume, 9);
    frame();
    frame({14});                        // effects
    frame({15});
    frame();
    frame({15});
    EXPECT_EQ(S.effects_volume, 8);
    frame({14});                        // the two-state option
    frame({13});
    EXPECT_EQ(S.options >> 24 & 1, 1u);
    frame({14});                        // the level
    frame({13});
    frame();
    frame({13});
    frame();
    frame({13});
    EXPECT_EQ(S.options >> 2 & 3, 3u) << "the level stops at 3";
    S.options |= 1;                     // changed behind the screen: put back too
    g_sounds.clear();
    frame({6});
    run({{{}, 31}});
    EXPECT_EQ(engb_screen, 601);
    frame();
    EXPECT_EQ(engb_screen, kCaller);
    EXPECT_EQ(S.music_volume, 10);
    EXPECT_EQ(S.effects_volume, 10);
    EXPECT_EQ(S.options, 1u << 1 | 2u << 2);
    int32_t x, y;
    engb_part_read_setting_pair(&x, &y);
    EXPECT_EQ(x, 3);
    EXPECT_EQ(y, -2);
}

TEST_F(engb_screens_options, defaults_reset_volumes_and_options_but_not_keys_or_offset) {
    S.music_volume = 4;
    S.effects_volume = 2;
    S.options = 1u << 24 | 3u << 2 | 1;
    S.keys[0] = 9;
    engb_part_apply_setting_pair(5, 5);
    run({{{}, 33}, {{4}, 1}});
    EXPECT_EQ(S.music_volume, 10);
    EXPECT_EQ(S.effects_volume, 10);
    EXPECT_EQ(S.options, 1u) << "bit 0 is not the screen's to reset";
    EXPECT_EQ(S.keys[0], 9);
    int32_t x, y;
    engb_part_read_setting_pair(&x, &y);
    EXPECT_EQ(x, 5);
}

TEST_F(engb_screens_options, the_button_dialog_cycles_values_and_its_cancel_restores_them) {
    S.keys[1] = 200;
    run({{{}, 33}, {{12}, 1}, {{}, 1}, {{5}, 1}, {{}, 65}});
    ASSERT_EQ(O.state, 3);
    ASSERT_EQ(O.sub_state, 1);
    EXPECT_EQ(O.saved_buttons[1], 1) << "a value above 10 is saved as its default";
    const EngbOptionsData& d = engb_options_data();
    frame({d.button_keys[1]});
    EXPECT_EQ(S.keys[1], (200 + 1) % 11);
    frame();
    frame({d.button_keys[0]});
    EXPECT_EQ(S.keys[0], 1);
    frame();
    frame({6});
    run({{{}, 32}});
    EXPECT_EQ(O.state, 0);
    EXPECT_EQ(S.keys[0], 0);
    EXPECT_EQ(S.keys[1], 1);
}

TEST_F(engb_screens_options, the_offset_dialog_is_held_to_12_and_its_reset_centres) {
    O.return_screen = -1;   // the list's cancel opens the offset dialog
    engb_part_options_set_return(-1);
    engb_part_apply_setting_pair(2, 1);
    run({{{}, 33}, {{6}, 1}, {{}, 32}});
    ASSERT_EQ(O.state, 1);
    run({{{}, 33}});
    ASSERT_EQ(O.sub_state, 1);
    EXPECT_EQ(draws(), kOffsetDraws - 2) << "non-zero values have no sign";
    for (int f = 0; f < 20; f++) frame({13, 14});
    EXPECT_EQ(O.edit_offset_x, 12);
    EXPECT_EQ(O.edit_offset_y, 12);
    frame({4});
    EXPECT_EQ(O.edit_offset_x, 0);
    frame();
    EXPECT_EQ(draws(), kOffsetDraws);
    frame({15});
    frame({5});
    run({{{}, 32}});
    EXPECT_EQ(O.state, 0);
    int32_t x, y;
    engb_part_read_setting_pair(&x, &y);
    EXPECT_EQ(x, -1) << "a confirmed edit is kept";
    EXPECT_EQ(y, 0);
}

TEST(engb_screens_options_bar, the_level_bar_is_169_units_from_168_source_units_at_10) {
    const struct {
        int32_t level, w, right;
    } cases[] = {{10, 169, 168}, {5, 84, 84}, {0, 0, 0}};
    for (const auto& c : cases) {
        engb_sprite_list_clear();
        engb_part_options_draw_bar(273, 75, c.level);
        ASSERT_EQ(engb_sprite_list.count, 1);
        EXPECT_EQ(engb_sprite_list.entries[0].w, c.w);
        EXPECT_EQ(engb_sprite_list.entries[0].src[2], c.right);
        EXPECT_EQ(engb_sprite_list.entries[0].src[1], 208);
    }
    engb_sprite_list_clear();
}

// ---------------------------------------------------------------------------------------------
// The movie scene

struct FakeMovie {
    OverlayObject object;
    int opened, stopped, frames_left;
    bool fail;
    const char* entry;
};
FakeMovie g_movie;
const OverlayObjectOps kFakeOps = {
    [](OverlayObject*) { return g_movie.opened && !g_movie.fail && g_movie.frames_left > 0 && !g_movie.stopped; },
    [](OverlayObject* o, const void* entry, uint32_t) {
        g_movie.opened++;
        g_movie.entry = (const char*)entry;
        if (g_movie.fail) o->result_flag |= 1;
    },
    [](OverlayObject*) { g_movie.stopped++; },
    nullptr,
};

class engb_screens_movie : public ScreenTest {
  protected:
    void SetUp() override {
        ScreenTest::SetUp();
        g_movie = {};
        g_movie.object.ops = &kFakeOps;
        gutil_overlay_object_set(&g_movie.object);
        engb_part_movie_scene_clear();
        engb_part_movie_scene_init();
    }
    void TearDown() override {
        gutil_overlay_object_set(nullptr);
        ScreenTest::TearDown();
    }
    // Each frame counts one frame off the fake movie after the scene's step.
    void movie_frame(const std::vector<int>& buttons = {}) {
        frame(buttons);
        if (g_movie.opened && g_movie.frames_left > 0) g_movie.frames_left--;
    }
};

TEST_F(engb_screens_movie, plays_skips_and_returns_by_pad_script) {
    struct Case {
        const char* what;
        int32_t movie, skip, length;
        bool fail;
        std::vector<std::pair<std::vector<int>, int>> script;
        int32_t screen, state, stops;
    };
    const Case cases[] = {
        {"a movie of ten frames plays to its end", 0, 1, 10, false, {{{}, 11}}, 1151, 2, 0},
        {"and returns on the next frame", 0, 1, 10, false, {{{}, 12}}, 201, 2, 0},
        {"a skip in its first three frames of playback is ignored", 0, 1, 10, false, {{{16}, 4}}, 1151, 1, 0},
        {"the next frame's skip darkens the screen", 0, 1, 40, false, {{{16}, 5}}, 1151, 3, 0},
        {"and stops the movie 20 frames on", 0, 1, 40, false, {{{16}, 5}, {{}, 20}}, 1151, 2, 1},
        {"and it returns after", 0, 1, 40, false, {{{16}, 5}, {{}, 21}}, 201, 2, 1},
        {"a movie that ends as the skip darkens returns", 0, 1, 10, false, {{{16}, 5}, {{}, 7}}, 201, 2, 0},
        {"without leave to skip it plays on", 0, 0, 10, false, {{{16}, 6}}, 1151, 1, 0},
        {"a movie above 0 plays nothing", 1, 1, 10, false, {{{}, 1}}, 1151, 2, 0},
        {"and returns on the next frame", 1, 1, 10, false, {{{}, 2}}, 201, 2, 0},
        {"a failed start returns at once", 0, 1, 10, true, {{{}, 2}}, 201, 2, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        SetUp();
        g_movie.frames_left = c.length;
        g_movie.fail = c.fail;
        engb_part_return_screen_set(201);
        engb_part_param_a_set(c.movie);
        engb_part_param_b_set(c.skip);
        engb_screen = 1150;
        for (const auto& [buttons, frames] : c.script)
            for (int f = 0; f < frames; f++) movie_frame(buttons);
        EXPECT_EQ(engb_screen, c.screen);
        EXPECT_EQ(engb_movie_scene.state, c.state);
        EXPECT_EQ(g_movie.stopped, c.stops);
        EXPECT_EQ(g_movie.opened, c.movie == 0 ? 1 : 0);
        if (c.movie == 0) {
            EXPECT_STREQ(g_movie.entry, kMovie0);
        }
        EXPECT_EQ(draws(), 0);
        TearDown();
    }
}

// A skip never shows a frame of another light: from the press the screen's cover (its draw colour,
// over the movie) only darkens, and the movie stops, and the scene leaves, only under full black.
TEST_F(engb_screens_movie, a_skip_ends_the_movie_through_a_fade_to_black) {
    struct Case {
        const char* what;
        int32_t press_at;   // the frame of the skip
        int32_t length;     // the movie's frames
    };
    const Case cases[] = {
        {"a skip on the first frame it is taken", 4, 200},
        {"a skip late in the movie", 120, 200},
        {"a movie that ends as the skip darkens", 4, 12},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        SetUp();
        g_movie.frames_left = c.length;
        engb_part_return_screen_set(201);
        engb_part_param_a_set(0);
        engb_part_param_b_set(1);
        engb_screen = 1150;
        int32_t cover = 0, lighter = 0, stopped_under = -1, left_under = -1;
        for (int32_t f = 0; f < 300 && engb_screen != 201; f++) {
            const bool was_playing = kFakeOps.active(&g_movie.object);
            movie_frame(f >= c.press_at ? std::vector<int>{16} : std::vector<int>{});
            engb_screen_fx_draw();   // the late hook's step of the screen's cover
            const int32_t now = engb_screen_fx.overlay_b.current[3];
            if (f > c.press_at && now < cover) lighter++;
            cover = now;
            if (was_playing && g_movie.stopped && stopped_under < 0) stopped_under = now;
            if (engb_screen == 201) left_under = now;
        }
        EXPECT_EQ(engb_screen, 201) << "the scene left";
        EXPECT_EQ(lighter, 0) << "frames whose cover is lighter than the one before";
        if (c.length == 200) {
            EXPECT_EQ(stopped_under, 255) << "the cover as the skip stops the movie";
        }
        EXPECT_EQ(left_under, 255) << "the cover as the scene leaves";
        TearDown();
    }
}

// The application's overlay carries the scene to the game's movie player: the movie table's path
// opened, stopped by a skip, and the scene ends once the player stops by itself (the frame step
// draws the player, test_app_overlay).
struct PlayerLog {
    std::string opened;
    int stops;
};
PlayerLog g_player;
MoviePlayerOps player_ops() {
    MoviePlayerOps ops = {};
    ops.open = [](MoviePlayer* p, const char* path, uint32_t) {
        g_player.opened = path;
        p->playing = 1;
    };
    ops.is_playing = [](MoviePlayer* p) { return p->playing != 0; };
    ops.stop = [](MoviePlayer* p) {
        g_player.stops++;
        p->playing = 0;
    };
    return ops;
}

TEST_F(engb_screens_movie, the_default_overlay_plays_through_the_movie_player) {
    gutil_overlay_object_set(nullptr);
    static const MoviePlayerOps kOps = player_ops();
    static MoviePlayer player;
    GameMoviePlayer* saved_player = gsys_movie_player;
    for (const bool skip : {false, true}) {
        SCOPED_TRACE(skip);
        player = {};
        player.ops = &kOps;
        g_player = {};
        gsys_movie_player = (GameMoviePlayer*)&player;
        engb_part_return_screen_set(201);
        engb_part_param_a_set(0);
        engb_part_param_b_set(1);
        engb_screen = 1150;
        int frames = 0;
        for (; frames < 40 && engb_screen != 201; frames++) {
            frame(skip && frames >= 4 ? std::vector<int>{16} : std::vector<int>{});
            if (frames == (skip ? 30 : 7)) player.playing = 0;   // its last picture
        }
        EXPECT_EQ(engb_screen, 201);
        EXPECT_EQ(g_player.opened, kMovie0);
        EXPECT_EQ(g_player.stops, skip ? 1 : 0);
        EXPECT_EQ(frames, skip ? 26 : 10)
            << "the skip's fade and stop, or the player's end, and the return after";
    }
    gsys_movie_player = saved_player;
}

}  // namespace
