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

#include <fcntl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <map>
#include <regex>
#include <set>
#include <string>
#include <vector>

#include "game/app/app.h"
#include "game/app/flow.h"
#include "game/engine_b/engine_b.h"
#include "game/engine_c/engine_c.h"
#include "game/engine_c/p2_data.h"
#include "game/engine_c/parts/parts.h"
#include "game/engine_c/scenes/chart.h"
#include "game/menu/menu_program.h"
#include "game/program0/program0.h"
#include "game/util/sound_table.h"
#include "runtime/core/cfg.h"
#include "runtime/present/present.h"
#include "tests/common/test_util.h"
#include "tests/game/app/app_run_env.h"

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
        // The tour ends when its chart hands back to the scenario select.
        if (g_scene == kScenarioSelect && g_chart_seen) leave();
    }
    for (int code = 0; code < kCscrCommandCodes; code++)
        if (cscr_command_runs[code] && !g_code_noted[code]) {
            g_code_noted[code] = true;
            note("code " + std::to_string(code) + "\n");
        }
    if (g_scene == kPlay) note_effects();
    if (g_scene == kChart && cscene_chart.d.page) {
        if (!g_chart_seen) note("chart page " + std::to_string(cscene_chart.d.page_id_loaded) + "\n");
        g_chart_seen = true;
    }
    // The story and the load end at the story's last message.
    if (const EngcStateBank* b = engc_state_bank; b && b->checkpoint_script == 10001 && b->checkpoint_message == 5 && !g_tour)
        leave();
}

// Leaving program 2 ends the run at the next present.
void c_fini() {
    c_fini_hook();
    note("left\n");
    rt_config()->seconds = 1e-6;
}

const AppProgram kPrograms[kAppPrograms] = {
    {[](int32_t) { flow_init_hook(); }, flow_frame_hook, flow_late_hook, flow_fini_hook, scr_effects_active},
    {[](int32_t) { b_init(); }, b_frame, b_late, b_fini, b_fx_paused},
    {[](int32_t) { c_init_hook(); }, c_frame_hook, c_late_hook, c_fini, c_is_ready},
    {gutil_menu_program_init, gutil_menu_program_frame, nullptr, gutil_menu_program_fini, nullptr},
};

struct Story {
    const char* script;
    double seconds;
    bool tour;
    const char* task;   // a board task the run starts
};
const Story kStory{"engc_story.txt", 90, false, nullptr}, kLoad{"engc_load.txt", 90, false, nullptr},
    kSide{"engc_side.txt", 90, false, nullptr}, kTour{"engc_tour.txt", 120, true, nullptr},
    kBoard{"board_story.txt", 60, false, "Task1700Board"}, kRecords{"board_records.txt", 40, false, "Task1200"};

// Stories run side by side, each in a forked child on the profile of its folder with its notes
// in SCRIPT.notes and its log in SCRIPT.log; true when every one ended well.
struct StoryRun {
    const TempDir* dir;
    Story story;
};
bool run_side_by_side(std::initializer_list<StoryRun> runs) {
    std::vector<pid_t> children;
    for (const auto& [t, s] : runs) {
        fflush(nullptr);
        const pid_t pid = fork();
        if (pid == 0) {
            const int log = open(t->at(std::string(s.script) + ".log").c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
            dup2(log, 1);
            dup2(log, 2);
            g_tour = s.tour;
            app_run::scripted_run(*t, (std::string(s.script) + ".notes").c_str(), present, kPrograms, s.script,
                                  s.seconds);
        }
        children.push_back(pid);
    }
    bool ok = true;
    for (pid_t pid : children) {
        int status = -1;
        ok &= pid > 0 && waitpid(pid, &status, 0) == pid && WIFEXITED(status) && WEXITSTATUS(status) == 0;
    }
    return ok;
}

std::string notes_of(const TempDir& t, const Story& s) { return read_file(t.at(std::string(s.script) + ".notes")); }
std::string log_of(const TempDir& t, const Story& s) { return read_file(t.at(std::string(s.script) + ".log")); }

// The files of the fixture set a run asked for and did not find.
std::vector<std::string> missing_files(const std::string& log) {
    static const std::regex kOpen(R"(fs: open rom:/(\S+) -> 0x202)"), kEngc(R"(engc: .*?(\S+) is missing)");
    std::set<std::string> names;
    for (const std::string& line : lines(log)) {
        std::smatch m;
        if (std::regex_search(line, m, kOpen) || std::regex_search(line, m, kEngc)) names.insert(m[1]);
    }
    // The optional module's registration file: the engine goes on without it.
    names.erase("module/plugin.nrr");
    return {names.begin(), names.end()};
}

}  // namespace

TEST(fixture_reach, engc_stories_open_no_missing_file) {
    if (!built_for_the_embedded_set()) GTEST_SKIP() << "built for other ExeFS files";
    const TempDir story, side, tour;
    ASSERT_TRUE(run_side_by_side({{&story, kStory}, {&side, kSide}, {&tour, kTour}}))
        << log_of(story, kStory) << log_of(side, kSide) << log_of(tour, kTour);
    ASSERT_TRUE(run_side_by_side({{&story, kLoad}})) << log_of(story, kLoad);
    for (const auto& [t, s] : {StoryRun{&story, kStory}, StoryRun{&story, kLoad}, StoryRun{&side, kSide},
                               StoryRun{&tour, kTour}}) {
        const std::string log = log_of(*t, s);
        EXPECT_EQ(lines_with(notes_of(*t, s), "left").size(), 1u) << s.script << ": the run got as far as its end";
        EXPECT_NE(log.find("fs: open rom:/"), std::string::npos) << s.script << ": the log holds the opens";
        EXPECT_EQ(missing_files(log), std::vector<std::string>{}) << s.script;
    }
}

// The tour (with the story before it) runs a command of every family of Engine C's command table
// (a family is the commands of one row of the command-group table, code / 100), each effect it has
// shows on the screen or in the sound, and the lantern road's start on the chart shows its page.
TEST(fixture_reach, engc_stories_run_every_command_family) {
    if (!built_for_the_embedded_set()) GTEST_SKIP() << "built for other ExeFS files";
    const TempDir tour;
    ASSERT_TRUE(run_side_by_side({{&tour, kTour}})) << log_of(tour, kTour);
    const std::string notes = notes_of(tour, kTour);
    std::set<int> families, run;
    for (const std::string& code : lines_with(notes, "code ")) {
        run.insert(std::stoi(code));
        families.insert(std::stoi(code) / 100);
    }
    std::vector<int> missing;
    const CScriptCommandGroup* rows = p2_embedded_data.command_groups;
    int listed = 0;
    for (int row = 0; row < kCscrCommandGroups; row++) {
        if (!rows[row].commands || !rows[row].commands[0].handler) continue;
        listed++;
        if (!families.count((int)rows[row].group)) missing.push_back((int)rows[row].group);
    }
    EXPECT_EQ(listed, 17) << "the command table's families with commands";
    std::map<int, std::string> by_family;
    for (int code : run) by_family[code / 100] += " " + std::to_string(code);
    for (const auto& [family, codes] : by_family) printf("family %d ran:%s\n", family, codes.c_str());
    EXPECT_EQ(missing, std::vector<int>{}) << notes;
    EXPECT_EQ(lines_with(notes, "left").size(), 1u) << "the tour ends and leaves Engine C";

    const std::vector<std::string> shown = lines_with(notes, "shows ");
    const std::set<std::string> seen(shown.begin(), shown.end());
    for (const char* what : {"tint", "shake", "black shade", "plane picture", "layer picture", "effect slot", "music",
                             "channel sound", "caption THE ROAD", "item notice", "question pop-up", "term notice wait",
                             "second context"})
        EXPECT_TRUE(seen.count(what)) << what << "\n" << notes;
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
    for (const auto& [t, s] : {StoryRun{&board, kBoard}, StoryRun{&records, kRecords}}) {
        const std::string log = log_of(*t, s);
        EXPECT_NE(log.find(std::string("task: ") + s.task + " started"), std::string::npos) << s.script;
        EXPECT_EQ(missing_files(log), std::vector<std::string>{}) << s.script;
    }
}
