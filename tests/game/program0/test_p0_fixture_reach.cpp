// What program 0's scripts reach of the fixture game data: quil's default run in this process on
// the null back end, a fresh profile and an input script, from the start-up menu's choice of the
// first game, as in the end-to-end test; each run in a child of its own, its log in a file.
//
// The runs: the story (tests/fixtures/input/p0_story.txt), which saves at its save point, the
// second run that loads that save (p0_load.txt), and the tour of the script commands
// (p0_tour.txt), which takes the story's choice to its third item.
//
// After every present a run notes the mode word when it changed, each command number the
// interpreter hands to its handler for the first time (its counter of runs per number), and the
// first frame each of the tour's effects shows in: the states of the screen's fade, shake, screen
// texts, numbers and effects, the sounds, the popup, the choice window, the flag-list menu, the
// second context, and the play screen's skip with the replay that follows it. Once the story or
// the tour has ended and the scenario select screen is back, the run leaves program 0 for the
// start-up menu.
#include <gtest/gtest.h>

#include <cstring>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "game/app/app.h"
#include "game/app/flow.h"
#include "game/engine_b/engine_b.h"
#include "game/menu/menu_program.h"
#include "game/program0/choice_window.h"
#include "game/program0/message_page.h"
#include "game/program0/p0_data.h"
#include "game/program0/play_screen.h"
#include "game/program0/program0.h"
#include "game/program0/screens/effects.h"
#include "game/program0/screens/fade.h"
#include "game/program0/screens/frames.h"
#include "game/program0/screens/sprites.h"
#include "game/program0/screens/tweens.h"
#include "game/program0/script.h"
#include "game/util/picture_slots.h"
#include "game/util/sound_table.h"
#include "tests/common/test_util.h"
#include "tests/game/app/app_run_env.h"
#include "tests/game/app/fixture_reach_env.h"

namespace {

using app_run::built_for_the_embedded_set;
using app_run::lines_with;
using app_run::note;

bool g_story_ran, g_leaving, g_skipped;
int32_t g_leave_at = 801;   // the mode after the play screen at which a run leaves
int32_t g_last_mode = -1;
bool g_code_noted[kMscrCommandNumbers];
std::set<std::string> g_seen;

void note_once(const std::string& what) {
    if (g_seen.insert(what).second) note("shows " + what + "\n");
}

// The message page as the player reads it while context 0 waits for a click (state 3) or a
// choice (state 9): its letters, and those whose cell (as wide as the font's cell of the letter,
// as high as a full-width one) does not lie inside the message window, frame box 0.
void note_page_at_wait(const ModeScriptContext* c0) {
    const FrameRecord& box = mode_frame_records[0];
    int letters = 0, outside = 0;
    std::string first_outside;
    for (int32_t i = 0; i < mscr_page.glyph_count && i < kPageGlyphs; i++) {
        const ModePageGlyph& g = mscr_page.glyphs[i];
        const uint8_t kind = g.code & 0xFF;
        if (g.code == 0 || g.code == 10 || kind == 2 || kind == 3 || kind == 4) continue;
        letters++;
        const int32_t w = mode_char_width(g.code, g.size, 0), h = mode_char_width(0x6082, g.size, 0);
        if (g.x < box.pos[0] || g.y < box.pos[1] || g.x + w > box.pos[0] + box.size[0] ||
            g.y + h > box.pos[1] + box.size[1]) {
            if (!outside++)
                first_outside = ", the first at (" + std::to_string(g.x) + ", " + std::to_string(g.y) + ") " +
                                std::to_string(w) + " x " + std::to_string(h) + " outside the window (" +
                                std::to_string(box.pos[0]) + ", " + std::to_string(box.pos[1]) + ") " +
                                std::to_string(box.size[0]) + " x " + std::to_string(box.size[1]);
        }
    }
    note("a wait of entry " + std::to_string(c0->entry) + " in state " + std::to_string(c0->state) + ": " +
         std::to_string(letters) + " letters, " + std::to_string(outside) + " outside" + first_outside + "\n");
}

// The states the tour's commands put the screen and the sound in.
void note_effects() {
    const ModeScriptContext* c0 = mscr_context(0);
    static int last_state = -1;
    if (c0->state != last_state) {
        last_state = c0->state;
        if (c0->state == 3 || c0->state == 9) note_page_at_wait(c0);
        // Where the input script's presses have to fall: the ticks at which context 0's waits begin.
        note("context 0 at tick " + std::to_string(frame_step_ticks()) + ": entry " + std::to_string(c0->entry) +
             ", state " + std::to_string(c0->state) + ", play screen state " + std::to_string(mode_play_state.state) +
             "\n");
    }
    if (scr_fades.a.colour[3] > 0 && scr_fades.a.colour[0] > scr_fades.a.colour[2]) note_once("tint");
    if (scr_fades.shake) note_once("shake");
    if (gutil_snd_bgm_is_playing(1)) note_once("music " + std::to_string(gutil_snd_bgm_id(1)));
    // Sound 1 on group 1's first channel while group 1 is the active one: handed to the output.
    const SoundGroup& g1 = gutil_snd_state.groups[1];
    if (gutil_snd_state.active == 1 && g1.effect_states[0] == 2 && g1.effect_ids[0] == 1) note_once("channel sound");
    if (const SoundPlayer* p = gutil_snd_players.effect_players[0].obj; p && gutil_snd_player_active(p))
        note_once("a sound playing");
    const TextTween& text = scr_tween74_table.records[0];
    if (text.colour[3] > 0 && std::string(text.text) == "T H E   T O U R ") note_once("screen text");
    if (text.colour[3] > 0 && text.pos[0] == 40) note_once("screen text moved");
    const NumberTween& number = scr_tween56_table.records[1];
    if (number.colour[3] > 0 && number.size[0] && number.value == 42) note_once("number of variable 10");
    if (gutil_fx_handle_get(&scr_effect_table.records[7].instance)) note_once("effect instances");
    if (scr_effect_table.records[7].on) note_once("screen effect 7");
    // The marked term's effect is a one-shot one: it takes the next instance of the ring.
    static int32_t ring_next = -1;
    if (c0->entry == 4 && ring_next >= 0 && scr_effect_table.ring_next != ring_next) note_once("term effect");
    ring_next = scr_effect_table.ring_next;
    if (c0->state == 33 && mode_popup_slot) note_once("popup");
    if (mode_choice_window.state == 1) note_once("slot form");
    if (mode_choice_window.state == 3) note_once("point pick");
    if (c0->state == 28) note_once("flag-list menu");
    for (int i = 1; i < kMscrContexts; i++)
        if (mscr_context(i)->entry == 5 && mscr_context(i)->state) note_once("second context");
    if (mode_play_state.state == 6) {
        g_skipped = true;
        note_once("skipping");
    }
    // Once the skip is over, the skipped commands' picture, sprite and tune are back.
    if (g_skipped && mode_play_state.state == 0 && gutil_picture_layer.slots[1].id == 3 &&
        mode_sprite_block.records[1].image == 1002 && gutil_snd_bgm_id(1) == 3)
        note_once("replayed scene");
}

void present(RendererContext* ctx) {
    app_run::game_ops()->display_present(ctx);
    if (app_game_selector.running != 0 || g_leaving) return;
    if (mode_word != g_last_mode) {
        note("mode " + std::to_string(mode_word) + "\n");
        g_last_mode = mode_word;
    }
    fixture_reach::note_new_codes(mscr_command_runs, g_code_noted);
    if (mode_word == 201) {
        g_story_ran = true;
        note_effects();
    }
    if (g_story_ran && mode_word == g_leave_at) {
        g_leaving = true;
        app_game_selector.requested = 3;
    }
}

void p0_fini() {
    flow_fini_hook();
    note("left\n");
    rt_config()->seconds = 1e-6;
}

const AppProgram kPrograms[kAppPrograms] = {
    {[](int32_t) { flow_init_hook(); }, flow_frame_hook, flow_late_hook, p0_fini, scr_effects_active},
    {[](int32_t) { b_init(); }, b_frame, b_late, b_fini, b_fx_paused},
    {nullptr, nullptr, nullptr, nullptr, nullptr},
    {gutil_menu_program_init, gutil_menu_program_frame, nullptr, gutil_menu_program_fini, nullptr},
};

using fixture_reach::log_of;
using fixture_reach::notes_of;
using fixture_reach::Story;
using fixture_reach::StoryRun;
// World time, at most 1/15 s a frame: room for each script's last press.
const Story kStory{"p0_story.txt", 200}, kLoad{"p0_load.txt", 120}, kTour{"p0_tour.txt", 200};

bool run_side_by_side(std::initializer_list<StoryRun> runs) {
    return fixture_reach::run_side_by_side(runs, [](const TempDir& t, const char* notes, const Story& s) {
        // The load run leaves once the resumed story has reached its save point again (the save
        // data screen, 10); the others at the scenario select screen.
        g_leave_at = s.script == kLoad.script ? 10 : 801;
        app_run::scripted_run(t, notes, present, kPrograms, s.script, s.seconds);
    });
}

}  // namespace

TEST(fixture_reach, p0_stories_open_no_missing_file) {
    if (!built_for_the_embedded_set()) GTEST_SKIP() << "built for other ExeFS files";
    const TempDir story, tour;
    ASSERT_TRUE(run_side_by_side({{&story, kStory}, {&tour, kTour}})) << log_of(story, kStory) << log_of(tour, kTour);
    ASSERT_TRUE(run_side_by_side({{&story, kLoad}})) << log_of(story, kLoad);
    fixture_reach::expect_runs_found_their_files({StoryRun{&story, kStory}, StoryRun{&story, kLoad}, StoryRun{&tour, kTour}});
}

// The tour (with the story before its choice) runs a command of every family of program 0's
// command table (a family is the commands of one group of the table, number / 100), and each
// effect it has shows on the screen or in the sound.
TEST(fixture_reach, p0_stories_run_every_command_family) {
    if (!built_for_the_embedded_set()) GTEST_SKIP() << "built for other ExeFS files";
    const TempDir tour;
    ASSERT_TRUE(run_side_by_side({{&tour, kTour}})) << log_of(tour, kTour);
    const std::string notes = notes_of(tour, kTour);
    const std::map<int, std::set<int>> by_family = fixture_reach::codes_by_family(notes);
    // The table's groups as rows of their family and commands.
    struct Row {
        int32_t group;
        const ModeCommandRecord* commands;
    } rows[kMscrCommandGroups];
    for (int g = 0; g < kMscrCommandGroups; g++)
        rows[g] = {p0_embedded_data.command_groups[g].group, p0_embedded_data.command_groups[g].handlers};
    int listed = 0;
    const std::vector<int> missing = fixture_reach::families_not_run(rows, kMscrCommandGroups, by_family, &listed);
    EXPECT_EQ(listed, 17) << "the command table's families with commands";
    EXPECT_EQ(missing, std::vector<int>{}) << notes;
    // Among them the fade, the shake, the four conditional blocks, the context start and the end
    // of a skip.
    for (int code : {800, 801, 106, 108, 112, 114, 7, 8})
        EXPECT_TRUE(by_family.count(code / 100) && by_family.at(code / 100).count(code)) << "command " << code << "\n" << notes;
    EXPECT_EQ(lines_with(notes, "left").size(), 1u) << "the tour ends and the scenario select screen is back";

    const std::vector<std::string> shown = lines_with(notes, "shows ");
    const std::set<std::string> seen(shown.begin(), shown.end());
    for (const char* what : {"tint", "shake", "music 2", "channel sound", "screen text", "screen text moved",
                             "number of variable 10", "term effect", "popup", "slot form", "point pick",
                             "flag-list menu", "second context", "skipping", "replayed scene"})
        EXPECT_TRUE(seen.count(what)) << what << "\n" << notes;
    // Every message the player is asked to read (a click or a choice wait) shows letters, all of
    // them inside the message window: none left in the choice window's grid after the point pick,
    // and the choice's question with its three items inside the window.
    const std::vector<std::string> waits = lines_with(notes, "a wait of entry ");
    EXPECT_GE(waits.size(), 8u) << notes;
    for (const std::string& w : waits)
        EXPECT_TRUE(w.find(": 0 letters") == std::string::npos && w.find(", 0 outside") != std::string::npos) << w;
    // The screen effect draws once the effect file gives program 0's effects ("p0fx"): without
    // them no record has an instance and the check is skipped.
    if (seen.count("effect instances")) EXPECT_TRUE(seen.count("screen effect 7")) << notes;
    else printf("skipped: the screen effect's check (the effect file has no instances of program 0's effects)\n");
}
