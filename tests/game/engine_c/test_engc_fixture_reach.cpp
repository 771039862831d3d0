// What Engine C's stories and the board game's reach of the fixture game data: quil's default run
// in this process on the null back end, a fresh profile and an input script, from the start-up
// menu's choice of the third game, as in the end-to-end test; each run in a child of its own, its
// log in a file.
//
// The stories: the fixture story (tests/fixtures/input/engc_story.txt), which saves while message
// 4 waits, the second run that loads that save (engc_load.txt), the side menu's way into the board
// game and back (engc_side.txt), and the tour (engc_tour.txt), which plays the story to its end,
// takes the scenario select's lantern road (scenario 2, whose script tours the command families)
// and then starts that scenario again on its chart. The board game's stories (board_story.txt,
// board_records.txt) run on their own times.
//
// After every present a run notes Engine C's scene when it changed, each command code the
// interpreter hands to its handler for the first time (its counter of runs per code), and the
// first frame each of the tour's effects shows in. A story leaves Engine C for the start-up menu
// once it has ended: the story at its last message, the tour when its chart hands back to the
// scenario select; the board's stories end on their time.
#include <gtest/gtest.h>


#include <set>
#include <string>
#include <tuple>
#include <vector>

#include "game/app/app.h"
#include "game/engine_c/engine_c.h"
#include "game/engine_c/p2_data.h"
#include "game/engine_c/parts/parts.h"
#include "game/engine_c/scenes/chart.h"
#include "game/engine_c/scenes/scenario.h"
#include "game/util/sound_table.h"
#include "runtime/present/present.h"
#include "tests/common/test_util.h"
#include "tests/game/app/app_run_env.h"
#include "tests/game/app/fixture_reach_env.h"
#include "tests/game/engine_c/engc_story_env.h"

namespace {

using app_run::built_for_the_embedded_set;
using app_run::lines_with;
using app_run::note;

constexpr int32_t kScenarioSelect = 2, kPlay = 3, kChart = 12;

int32_t g_scene = -1;
bool g_leaving, g_chart_seen, g_tour;
bool g_code_noted[kCscrCommandCodes];
std::set<std::string> g_seen;

void note_once(const std::string& what) {
    if (g_seen.insert(what).second) note("shows " + what + "\n");
}

void leave() {
    g_leaving = true;
    app_game_selector.requested = 3;
}

// The first line of the message shown, its full-width letters, digits and blanks read as ASCII.
std::string first_line() {
    uint16_t codes[64] = {};
    engc_part_text_copy_codes(codes, 63);
    std::string s;
    for (uint16_t c : codes) {
        const uint8_t lo = c & 0xFF, hi = c >> 8;
        if (!c) break;
        if (lo >= 0x20 && lo <= 0x7E) s += (char)lo;
        else if (lo == 0x81 && hi == 0x40) s += ' ';
        else if (lo == 0x82 && hi >= 0x4F && hi <= 0x58) s += (char)('0' + hi - 0x4F);
        else if (lo == 0x82 && hi >= 0x60 && hi <= 0x79) s += (char)('A' + hi - 0x60);
        else if (lo == 0x82 && hi >= 0x81 && hi <= 0x9A) s += (char)('a' + hi - 0x81);
        else s += '?';
    }
    return s;
}

// The states the tour's commands put the screen, the parts and the sound in.
void note_effects() {
    if (cscr_screen_tint.now[3] > 0) note_once("tint");
    if (engc_screen_overlays.quake_task) note_once("shake");
    if (engc_screen_overlays.fade_a.now[3] > 0) note_once("black shade");
    if (engc_planes.planes[0].image_id == 1) note_once("plane picture");
    if (engc_layer_set.layers[1].image_id == 2) note_once("layer picture");
    if (engc_fx_slots.main_slots[1].effect_id == 100) note_once("effect slot");
    if (gutil_snd_bgm_is_playing(1)) note_once("music");
    // Channel 0 of the scripts' sound group stands playing.
    if (gutil_snd_state.groups[1].effect_states[0] == 2) note_once("channel sound");
    if (cscr_captions[0].text[0] && cscr_captions[0].colour[3]) note_once("caption " + std::string(cscr_captions[0].text));
    // A caption heads its message: none stands whole past it (nor fading out), over a pop-up or
    // the next message.
    for (const CCaptionRecord& c : cscr_captions)
        if (c.text[0] && c.colour[3] == 255 && c.colour_total == 0 && (cscr_system.contexts[0].mode == 33 || first_line().find("CARRIES") != std::string::npos))
            note_once("caption standing past its message: " + std::string(c.text));
    if (engc_get_var(11) == 70) note_once("variable 70");
    // The message that prints the variable, once it stands whole.
    if (const std::string line = first_line(); line.find("CARRIES") != std::string::npos && line.back() == '.')
        note_once("message " + line);
    for (const CToastRecord& t : cscr_toasts)
        if (t.task) note_once("item notice");
    for (int i = 0; i < kCscrContexts; i++) {
        const CScriptContext& c = cscr_system.contexts[i];
        if (!c.mode) continue;
        if (c.mode == 33) note_once("question pop-up");
        if (c.mode == 29) note_once("term notice wait");
        if (i > 0 && c.script_id == 20002) note_once("second context");
    }
}

void present(RendererContext* ctx) {
    app_run::game_ops()->display_present(ctx);
    if (app_game_selector.running != 2 || g_leaving) return;
    if (engc_handlers.current_id != g_scene) {
        g_scene = engc_handlers.current_id;
        note("scene " + std::to_string(g_scene) + " at tick " + std::to_string(frame_step_ticks()) + "\n");
        // What the scenario select's badge of the lantern road reads: its progress variable and
        // its status flag.
        if (g_scene == kScenarioSelect)
            note("lantern road progress " + std::to_string(cscene_scenario_progress(2)) + " played " +
                 std::to_string(engc_test_flag(cscene_scenario_select.entries[2].status_flag)) + "\n");
        // The tour ends when its chart hands back to the scenario select.
        if (g_scene == kScenarioSelect && g_chart_seen) leave();
    }
    fixture_reach::note_new_codes(cscr_command_runs, g_code_noted);
    if (g_scene == kPlay) note_effects();
    if (g_scene == kChart && cscene_chart.d.page) {
        if (!g_chart_seen) note("chart page " + std::to_string(cscene_chart.d.page_id_loaded) + "\n");
        g_chart_seen = true;
    }
    // The story and the load end at the story's last message.
    if (const EngcStateBank* b = engc_state_bank; b && b->checkpoint_script == 10001 && b->checkpoint_message == 5 && !g_tour)
        leave();
}


using fixture_reach::log_of;
using fixture_reach::notes_of;
using fixture_reach::Story;
using fixture_reach::StoryRun;

const Story kStory{"engc_story.txt", 90}, kLoad{"engc_load.txt", 90}, kSide{"engc_side.txt", 90},
    kTour{"engc_tour.txt", 120}, kBoard{"board_story.txt", 60}, kRecords{"board_records.txt", 40};

bool run_side_by_side(std::initializer_list<StoryRun> runs) {
    return fixture_reach::run_side_by_side(runs, [](const TempDir& t, const char* notes, const Story& s) {
        g_tour = s.script == kTour.script;
        app_run::scripted_run(t, notes, present, engc_story::programs(), s.script, s.seconds);
    });
}

}  // namespace

TEST(fixture_reach, engc_stories_open_no_missing_file) {
    if (!built_for_the_embedded_set()) GTEST_SKIP() << "built for other ExeFS files";
    const TempDir story, side, tour;
    ASSERT_TRUE(run_side_by_side({{&story, kStory}, {&side, kSide}, {&tour, kTour}}))
        << log_of(story, kStory) << log_of(side, kSide) << log_of(tour, kTour);
    ASSERT_TRUE(run_side_by_side({{&story, kLoad}})) << log_of(story, kLoad);
    fixture_reach::expect_runs_found_their_files({StoryRun{&story, kStory}, StoryRun{&story, kLoad}, StoryRun{&side, kSide}, StoryRun{&tour, kTour}});
}

// The tour (with the story before it) runs a command of every family of Engine C's command table
// (a family is the commands of one row of the command-group table, code / 100), each effect it has
// shows on the screen or in the sound, and the lantern road's start on the chart shows its page.
TEST(fixture_reach, engc_stories_run_every_command_family) {
    if (!built_for_the_embedded_set()) GTEST_SKIP() << "built for other ExeFS files";
    const TempDir tour;
    ASSERT_TRUE(run_side_by_side({{&tour, kTour}})) << log_of(tour, kTour);
    const std::string notes = notes_of(tour, kTour);
    fixture_reach::expect_every_family(notes, p2_embedded_data.command_groups, kCscrCommandGroups, 17);
    EXPECT_EQ(lines_with(notes, "left").size(), 1u) << "the tour ends and leaves Engine C";

    const std::vector<std::string> shown = lines_with(notes, "shows ");
    const std::set<std::string> seen(shown.begin(), shown.end());
    for (const char* what : {"tint", "shake", "black shade", "plane picture", "layer picture", "effect slot", "music",
                             "channel sound", "caption T H E   R O A D ", "item notice", "question pop-up", "term notice wait",
                             "second context", "variable 70", "message MIRA CARRIES 7 LANTERNS."})
        EXPECT_TRUE(seen.count(what)) << what << "\n" << notes;
    EXPECT_EQ(lines_with(notes, "shows caption standing past its message"), std::vector<std::string>{}) << notes;
    // The lantern road read to its end says so: its progress is whole on the scenario select after
    // it (0 before it, on the select the story leads to, which opens once: its first opening
    // writes the system file in place).
    EXPECT_EQ(lines_with(notes, "lantern road progress "),
              (std::vector<std::string>{"0 played 0", "100 played 1", "100 played 1"}))
        << notes;
    // Scenario 2 started on its chart: the chart scene finds the page of the view the tour stored,
    // page 2 of the scenario's chart file.
    EXPECT_EQ(lines_with(notes, "chart page "), std::vector<std::string>{"2"}) << notes;
}

// The board game's stories, from Engine C's side menu: the match and the records viewer open no
// file the set lacks.
TEST(fixture_reach, board_stories_open_no_missing_file) {
    if (!built_for_the_embedded_set()) GTEST_SKIP() << "built for other ExeFS files";
    const TempDir board, records;
    ASSERT_TRUE(run_side_by_side({{&board, kBoard}, {&records, kRecords}}))
        << log_of(board, kBoard) << log_of(records, kRecords);
    // The match's board, and the records viewer (task 1200).
    for (const auto& [t, s, task] : {std::tuple{&board, kBoard, "task: Task1700Board started"},
                                     std::tuple{&records, kRecords, "task: Task1200 started"}}) {
        const std::string log = log_of(*t, s);
        EXPECT_NE(log.find(task), std::string::npos) << s.script << ": " << task;
        EXPECT_EQ(fixture_reach::missing_files(log), std::vector<std::string>{}) << s.script;
    }
}
