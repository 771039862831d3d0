// Engine C end to end: quil's default run in this process on the null back end, a fresh profile and
// the input script tests/fixtures/input/engc_story.txt, which takes the start-up menu to the third
// game, skips the title's logo and reveal, takes the main menu's first item and the start menu's
// new game, advances the story, takes its choice's second way and saves it through the play scene's
// save action while message 4 waits; after that message the story looks at the chart scene and the
// node chart, which B leaves. After every present the run notes Engine C's scene handler when
// another became current (and, as the node chart is left, what it showed), the message the story
// context last showed, and every message its script put into the event ring; once the story's
// last message is in the ring it notes what layer 0 and main effect slot 0 show and leaves program
// 2 for the start-up menu. The scene ids match tests/fixtures/engc_e2e_scenes.txt, worked out from
// the scenes' flow: the load step (0), the redirect (15), the save scene's start-up check (7), the
// title (1), the play scene (3), the save scene (7), the play scene again (3), the chart scene
// (12), the play scene (3), the node chart (9) and the play scene (3). The messages are the
// story's, in its script's order (tools/fixture_data/scripts/engc_scenario01.txt: 10001 asks the
// choice at message 2; its second way goes on at message 4, then 5). A second run on the same
// profile (tests/fixtures/input/engc_load.txt) loads the slot from the title's main menu, ends the
// resumed message's wait, passes the same two charts and leaves at the last message. A third, on
// tests/fixtures/input/engc_side.txt, takes the title's side menu into the board game and back and
// leaves through the main menu's last item. A fourth (tests/fixtures/input/engc_replay.txt) takes
// the in-game menu's Replay and comes back through the menu to the story.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "game/app/app.h"
#include "game/engine_c/engine_c.h"
#include "game/engine_c/scenes/menu.h"
#include "game/engine_c/scenes/node_chart.h"
#include "runtime/core/run_hooks.h"
#include "tests/common/test_util.h"
#include "tests/game/app/app_run_env.h"
#include "tests/game/engine_c/engc_story_env.h"

namespace {

using app_run::built_for_the_embedded_set;
using app_run::lines_with;
using app_run::note;

int32_t g_scene = -1;
int32_t g_shown;
uint16_t g_read;
bool g_leaving;

// What the story's scene set-up put up (10001 loads image 1 on layer 0 and plays effect 100 of
// group 1000 in main slot 0).
void note_display() {
    const FxSlot& fx = engc_fx_slots.main_slots[0];
    note("layer 0 image " + std::to_string(engc_layer_set.layers[0].image_id) + ", fx 0 " + std::to_string(fx.group) +
         " " + std::to_string(fx.effect_id) + "\n");
}

// The node chart the story opened, as it is left: its file, how many of its nodes it showed and
// each node's state (1 seen, 2 reached, 3 current).
void note_node_chart() {
    int32_t shown = 0;
    std::string states;
    for (int32_t i = 0; i < cchart_node_count(); i++) {
        if (cchart_screen.nodes[i]->id == 0) continue;
        if (cchart_screen.nodes[i]->state >= 1) shown++;
        states += " " + std::to_string(cchart_screen.nodes[i]->state);
    }
    note("node chart " + std::to_string(cchart_screen.file_id) + ", nodes shown " + std::to_string(shown) + ", states" +
         states + "\n");
}

void present(RendererContext* ctx) {
    app_run::game_ops()->display_present(ctx);
    if (app_game_selector.running != 2 || g_leaving) return;
    if (engc_handlers.current_id != g_scene) {
        if (g_scene == kChartHandler) note_node_chart();
        g_scene = engc_handlers.current_id;
        note("scene " + std::to_string(g_scene) + "\n");
    }
    // The message the play scene's story context last showed (a rebuild's messages show nothing).
    if (g_scene == 3 && !cscr_rebuild_active() && cscr_context_last_message(0) != g_shown) {
        g_shown = cscr_context_last_message(0);
        note("shown " + std::to_string(g_shown) + "\n");
    }
    const EngcStateBank* b = engc_state_bank;
    if (!b) return;
    if (b->ring_write < g_read) g_read = 0;   // the ring was emptied
    for (; g_read != b->ring_write; g_read = (uint16_t)((g_read + 1) % 16384)) {
        if (b->ring_kind[g_read] != 3) continue;
        note("message " + std::to_string(b->ring_a[g_read]) + " " + std::to_string(b->ring_b[g_read]) + "\n");
        if (b->ring_a[g_read] == 10001 && b->ring_b[g_read] == 5) {
            note_display();
            g_leaving = true;
            app_game_selector.requested = 3;
        }
    }
}


[[noreturn]] void story_run(const TempDir& t, const char* script, const char* notes = "notes.txt") {
    // 200 s of world time at most: the run ends itself at the story's last message; a busy machine
    // steps fewer ticks in a world second.
    app_run::scripted_run(t, notes, present, engc_story::programs(), script, 200);
}

// The in-game menu's Replay (tests/fixtures/input/engc_replay.txt): every scene change with the
// world time (ms) and the tick it came at, the moment the menu leaves for scene 11, the menu's
// items once it takes input, and the messages; the run leaves Engine C once the story's second
// message is in the ring.
int32_t g_replay_scene = -1;
bool g_replay_picked, g_items_noted;
uint16_t g_replay_read;

std::string when() {
    return " at " + std::to_string(frame_step_world_us() / 1000) + " tick " + std::to_string(frame_step_ticks());
}

void replay_present(RendererContext* ctx) {
    app_run::game_ops()->display_present(ctx);
    if (app_game_selector.running != 2 || g_leaving) return;
    if (engc_handlers.current_id != g_replay_scene) {
        if (g_replay_scene == kChartHandler) note_node_chart();
        g_replay_scene = engc_handlers.current_id;
        g_items_noted = false;
        note("scene " + std::to_string(g_replay_scene) + when() + "\n");
    }
    if (g_replay_scene == 4 && cscene_menu.state == 1 && !g_items_noted) {
        g_items_noted = true;
        std::string items;
        for (int i = 0; i < 11; i++)
            if (cscene_menu.item_enabled[i]) items += " " + std::to_string(i);
        note("menu items" + items + "\n");
    }
    if (!g_replay_picked && g_replay_scene == 4 && cscene_menu.state == 2 && cscene_menu.next_scene == 11) {
        g_replay_picked = true;
        note("picked 11" + when() + "\n");
    }
    const EngcStateBank* b = engc_state_bank;
    if (!b) return;
    if (b->ring_write < g_replay_read) g_replay_read = 0;
    for (; g_replay_read != b->ring_write; g_replay_read = (uint16_t)((g_replay_read + 1) % 16384)) {
        if (b->ring_kind[g_replay_read] != 3) continue;
        const int32_t script = b->ring_a[g_replay_read], message = b->ring_b[g_replay_read];
        note("message " + std::to_string(script) + " " + std::to_string(message) + "\n");
        if (script == 10001 && message == 2) {
            g_leaving = true;
            app_game_selector.requested = 3;
        }
    }
}

// The tick of a note.
int64_t tick(const std::string& line) { return std::stoll(line.substr(line.rfind(" tick ") + 6)); }

}  // namespace

TEST(engc_e2e, the_story_saves_and_a_second_run_loads_the_save) {
    if (!built_for_the_embedded_set()) GTEST_SKIP() << "built for other ExeFS files";
    const TempDir t;
    EXPECT_EXIT(story_run(t, "engc_story.txt"), ::testing::ExitedWithCode(0), "engc: Engine C ends");
    const std::string notes = read_file(t.at("notes.txt"));
    const std::vector<std::string> scenes = app_run::golden_lines(std::string(QUIL_SOURCE_DIR) + "/tests/fixtures/engc_e2e_scenes.txt");
    ASSERT_FALSE(scenes.empty());
    EXPECT_EQ(lines_with(notes, "scene "), scenes) << notes;
    // Messages 0 and 2, the second the one that asks the choice, then the south way's 4 and the end, 5.
    const std::vector<std::string> messages = {"10001 0", "10001 2", "10001 4", "10001 5"};
    EXPECT_EQ(lines_with(notes, "message "), messages) << notes;
    // The save, made while message 4 waited, hands back to that message, shown once. (The first
    // message, message 0, reads as a fresh context's last message: the ring's list above holds it.)
    EXPECT_EQ(lines_with(notes, "shown "), (std::vector<std::string>{"2", "4", "5"})) << notes;
    const std::vector<std::string> display = {"image 1, fx 0 1000 100"};
    EXPECT_EQ(lines_with(notes, "layer 0 "), display) << notes;
    // Node chart 0 (tools/fixture_data/engc_content.h) has four nodes, seen by flags 600 to 603,
    // which the script raises before it opens the chart: all four are shown. The story passed the
    // prologue, which is reached, and stands at the river, the way it took, which is current; the
    // hill, the way not taken, and the mill, still to come, are only seen.
    const std::vector<std::string> node_chart = {"0, nodes shown 4, states 2 1 3 1"};
    EXPECT_EQ(lines_with(notes, "node chart "), node_chart) << notes;
    EXPECT_EQ(lines_with(notes, "left").size(), 1u) << "program 2 was left for the start-up menu";

    // The second run, on the same profile, loads the slot from the title's main menu. The title
    // empties the event ring, so the story's messages in it before the play scene is current are
    // the saved game's: the three the first run had shown when it saved.
    EXPECT_EXIT(story_run(t, "engc_load.txt", "load.txt"), ::testing::ExitedWithCode(0), "engc: Engine C ends");
    const std::string load = read_file(t.at("load.txt"));
    const std::vector<std::string> load_scenes =
        app_run::golden_lines(std::string(QUIL_SOURCE_DIR) + "/tests/fixtures/engc_e2e_load_scenes.txt");
    ASSERT_FALSE(load_scenes.empty());
    EXPECT_EQ(lines_with(load, "scene "), load_scenes) << load;
    const size_t in_play = load.find("scene 3\n");
    ASSERT_NE(in_play, std::string::npos) << load;
    const std::vector<std::string> ring = lines_with(load.substr(0, in_play), "message ");
    ASSERT_GE(ring.size(), 3u) << load;
    const std::vector<std::string> saved = {"10001 0", "10001 2", "10001 4"};
    EXPECT_EQ(std::vector<std::string>(ring.begin(), ring.begin() + 3), saved) << load;
    // The loaded story runs its script again without showing or logging anything up to the saved
    // message, which is the first it shows and logs; its choice takes the south way the ring
    // recorded (the first way would pass message 3 and end the script). The player's A then leads
    // through the chart scene and the node chart, which B leaves, to the last one. The replay puts back the layer picture and the effect the load had cleared.
    const std::string played = load.substr(in_play);
    EXPECT_EQ(lines_with(played, "message "), (std::vector<std::string>{"10001 4", "10001 5"})) << load;
    EXPECT_EQ(lines_with(played, "shown "), (std::vector<std::string>{"4", "5"})) << load;
    EXPECT_EQ(lines_with(played, "layer 0 "), display) << load;
    EXPECT_EQ(lines_with(played, "node chart "), node_chart) << load;
    EXPECT_EQ(lines_with(load, "left").size(), 1u) << load;
}

// The side menu's first item into the board game, whose own title gives the screen back to the
// title on B; then the main menu's last item leaves Engine C for the start-up menu.
TEST(engc_e2e, the_side_menu_leads_to_the_board_game_and_back_and_the_exit_to_the_start_up_menu) {
    if (!built_for_the_embedded_set()) GTEST_SKIP() << "built for other ExeFS files";
    const TempDir t;
    EXPECT_EXIT(story_run(t, "engc_side.txt"), ::testing::ExitedWithCode(0), "engc: Engine C ends");
    const std::string notes = read_file(t.at("notes.txt"));
    const std::vector<std::string> scenes =
        app_run::golden_lines(std::string(QUIL_SOURCE_DIR) + "/tests/fixtures/engc_e2e_side_scenes.txt");
    ASSERT_FALSE(scenes.empty());
    EXPECT_EQ(lines_with(notes, "scene "), scenes) << notes;
    EXPECT_TRUE(lines_with(notes, "message ").empty()) << "no story ran";
    EXPECT_EQ(lines_with(notes, "left").size(), 1u) << "program 2 was left for the start-up menu";
}

// Replay on the in-game menu opens the story's node chart (scene 11), opened by the menu (its way
// back, 4): it stands, the prologue on it, until the player's B takes it back to the menu, and B
// there takes the player back to the story, whose next message follows the next A. The first
// story has no chart page, so its menu lists no Chart (item 6).
TEST(engc_e2e, replay_on_the_in_game_menu_shows_the_story_s_chart_until_b_and_b_on_the_menu_goes_back_to_the_story) {
    if (!built_for_the_embedded_set()) GTEST_SKIP() << "built for other ExeFS files";
    const TempDir t;
    EXPECT_EXIT(app_run::scripted_run(t, "notes.txt", replay_present, engc_story::programs(), "engc_replay.txt", 200),
                ::testing::ExitedWithCode(0), "engc: scenario 1 loaded");
    const std::string notes = read_file(t.at("notes.txt"));
    std::vector<std::string> scenes;
    for (const std::string& l : lines_with(notes, "scene ")) scenes.push_back(l.substr(0, l.find(" at ")));
    // After the story's scenes (as its e2e run's up to the play scene): the menu, scene 11, the menu
    // again and the play scene.
    ASSERT_GE(scenes.size(), 5u) << notes;
    EXPECT_EQ(std::vector<std::string>(scenes.end() - 4, scenes.end()), (std::vector<std::string>{"4", "11", "4", "3"}))
        << notes;
    // Both times the menu lists Replay (7) and no Chart (6).
    const std::vector<std::string> items = lines_with(notes, "menu items");
    ASSERT_EQ(items.size(), 2u) << notes;
    for (const std::string& i : items) {
        EXPECT_NE((i + " ").find(" 7 "), std::string::npos) << i;
        EXPECT_EQ((i + " ").find(" 6 "), std::string::npos) << i;
    }
    // The chart of scenario 1 as it is left: of its four nodes the prologue, seen and reached from
    // the story's start, alone shown.
    EXPECT_EQ(lines_with(notes, "node chart "), (std::vector<std::string>{"1, nodes shown 1, states 2 0 0 0"})) << notes;
    // From the pick (tick 2270 of the script) the menu's 30-frame fade out; the chart stands (its
    // scale halved and made whole, its jump asked and declined) until the B of tick 2590, whose
    // 30-frame fade takes it back to the menu.
    const std::vector<std::string> picked = lines_with(notes, "picked 11");
    ASSERT_EQ(picked.size(), 1u) << notes;
    const std::vector<std::string> changes = lines_with(notes, "scene ");
    const std::string& chart = changes[changes.size() - 3];
    const std::string& again = changes[changes.size() - 2];
    EXPECT_LE(tick(chart) - tick(picked[0]), 40) << "on the chart, in ticks\n" << notes;
    EXPECT_GE(tick(again) - tick(chart), 2590 - 2270 - 40) << "the chart stands until B\n" << notes;
    EXPECT_LE(tick(again) - tick(picked[0]), 2590 - 2270 + 40) << "back on the menu after B, in ticks\n" << notes;
    // The story's first message, then, after B and A, its second.
    EXPECT_EQ(lines_with(notes, "message "), (std::vector<std::string>{"10001 0", "10001 2"})) << notes;
    const size_t second = notes.find("message 10001 2");
    EXPECT_GT(second, notes.rfind("scene 3 at ")) << "the second message comes after the return to the story\n"
                                                   << notes;
    EXPECT_EQ(lines_with(notes, "left").size(), 1u) << notes;
}
