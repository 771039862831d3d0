// The board game's faults in real runs. "Records": quil's default run in this process on the null
// back end, a fresh profile and the input script tests/fixtures/input/board_records.txt (the board
// story's way into the board game, then the title menu's second item, every page of the records opened
// and closed, and B). After every present the run notes, by frame, when the records viewer (task
// 1200) is in the task tree, when it has left it, and when the title menu (task 1314) stands open
// again; that ends the run. The seat editor's framed boxes: a timed run of quil with its shot on
// the Vulkan back end, the board story's way in and its title menu's first item, so that the seat
// editor stands when the shot is taken.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "game/app/app.h"
#include "game/app/flow.h"
#include "game/engine_b/engine_b.h"
#include "game/engine_c/engine_c.h"
#include "game/menu/menu_program.h"
#include "game/program0/program0.h"
#include "game/tasks/ncls_task.h"
#include "runtime/core/cfg.h"
#include "tests/common/story_shot.h"
#include "tests/game/app/app_run_env.h"

namespace {

using app_run::built_for_the_embedded_set;
using app_run::lines_with;
using app_run::note;

int32_t g_frame, g_records_from = -1, g_records_left = -1;
bool g_title_back;

// The first task of the type in the tree below t, depth first.
const NclsTask* find(const NclsTask* t, int32_t type) {
    if (t->type_id == type) return t;
    for (int32_t i = 0; i < (int32_t)ncls_task_child_count(t); i++)
        if (const NclsTask* f = find(ncls_task_child_at(t, i), type)) return f;
    return nullptr;
}

void present(RendererContext* ctx) {
    app_run::game_ops()->display_present(ctx);
    g_frame++;
    if (app_game_selector.running != 2 || !ncls_scene_root || !ncls_node_is_running(ncls_scene_root)) return;
    const bool records = find(ncls_scene_root, 1200) != nullptr;
    if (records && g_records_from < 0) {
        g_records_from = g_frame;
        note("records at " + std::to_string(g_frame) + "\n");
    }
    if (!records && g_records_from >= 0 && g_records_left < 0) {
        g_records_left = g_frame;
        note("records left at " + std::to_string(g_frame) + "\n");
    }
    const auto* menu = (const NclsTask1100*)find(ncls_scene_root, 1314);
    if (g_records_left >= 0 && menu && menu->state == kNclsOpen && !g_title_back) {
        g_title_back = true;
        note("title menu at " + std::to_string(g_frame) + "\n");
        rt_config()->seconds = 1e-6;
    }
}

const AppProgram kPrograms[kAppPrograms] = {
    {[](int32_t) { flow_init_hook(); }, flow_frame_hook, flow_late_hook, flow_fini_hook, scr_effects_active},
    {[](int32_t) { b_init(); }, b_frame, b_late, b_fini, b_fx_paused},
    {[](int32_t) { c_init_hook(); }, c_frame_hook, c_late_hook, c_fini_hook, c_is_ready},
    {gutil_menu_program_init, gutil_menu_program_frame, nullptr, gutil_menu_program_fini, nullptr},
};

[[noreturn]] void records_run(const TempDir& t) {
    app_run::scripted_run(t, "notes.txt", present, kPrograms, "board_records.txt", 200);
}

int32_t at(const std::string& notes, const std::string& what) {
    const std::vector<std::string> v = lines_with(notes, what + " at ");
    return v.size() == 1 ? std::stoi(v[0]) : -1;
}

}  // namespace

// Before: the records ended at once and the title task with them; nothing stood in the tree but
// the holder, the screen stayed black and no button did anything for the rest of the run.
TEST(play_faults, board_story_records_then_b_brings_the_board_title_back_within_300_frames) {
    if (!built_for_the_embedded_set()) GTEST_SKIP() << "built for other ExeFS files";
    const TempDir t;
    EXPECT_EXIT(records_run(t), ::testing::ExitedWithCode(0), "");
    const std::string notes = read_file(t.at("notes.txt"));
    const int32_t shown = at(notes, "records"), left = at(notes, "records left"), title = at(notes, "title menu");
    printf("records from frame %d to %d, the title menu open again at %d\n", shown, left, title);
    ASSERT_GE(shown, 0) << "the records opened" << notes;
    ASSERT_GE(left, 0) << "and were left" << notes;
    // The script opens a page at tick 1540 and walks every page until it closes the last and the
    // records at 3580 and 3610, long after the viewer opened (tick 1455 or so): the viewer stayed up
    // through them.
    EXPECT_GE(left - shown, 100) << notes;
    ASSERT_GE(title, 0) << "the title menu came back" << notes;
    EXPECT_LE(title - left, 300) << notes;
}

namespace {

using namespace story_shot;

// The frame textures' rim (tools/fixture_data/engc_content.h, style 0) under the boxes' white.
constexpr Rgb kRim{230, 230, 240};

// A rim of a box runs along the outside of its side, three units thick: the middle unit of it,
// from a to b along the side.
Box top_rim(double y, double a, double b) { return on_shot(a, y - 2, b - a, 1); }
Box side_rim(double x, double a, double b) { return on_shot(x - 2, a, 1, b - a); }

}  // namespace

// Before: each corner of a box drew its two rims on across the whole corner cell, 32 units past
// the box on every side, so the three boxes' edge lines ran on past their corners into each other.
TEST(play_faults, board_seat_editor_boxes_keep_their_edge_lines_inside_their_corners) {
    const TempDir t;
    const std::string shot = t.at("seats.png");
    // The board story up to its side menu's last press, then X and A together every 30 ticks: the
    // board title menu's first item once it stands (near tick 1120 on an idle machine, past 2400
    // on a busy one, whose title waits for its files), and nothing in the seat editor with its
    // one seat, which stays; a main menu that stood too late for the story's A opens its side
    // menu on a pair. The shot is the script's end.
    std::string presses;
    for (const std::string& l : app_run::golden_lines(std::string(QUIL_SOURCE_DIR) + "/tests/fixtures/input/board_story.txt"))
        if (std::stoi(l) <= 910) presses += l + "\n";
    for (int tick = 1100; tick <= 3300; tick += 30) presses += std::to_string(tick) + " X\n" + std::to_string(tick) + " A\n";
    const ProgramRun r = app_run::shot_run(t, presses + "3420 END\n", shot);
    ASSERT_EQ(r.code, 0) << r.out;
    expect_the_script_s_end(r, 3420);
    EXPECT_NE(r.out.find("task: Task2006 started"), std::string::npos) << "the seat editor" << r.out;
    expect_a_whole_shot(r, shot);
    const std::vector<uint8_t> px = shot_pixels(shot);
    ASSERT_FALSE(px.empty());

    // The editor's list box (59, 74) 362 x 108 and its prompt box (74, 206) 332 x 40.
    struct Rect {
        double x, y, w, h;
    };
    for (const Rect& b : {Rect{59, 74, 362, 108}, Rect{74, 206, 332, 40}}) {
        SCOPED_TRACE(std::to_string((int)b.x) + " " + std::to_string((int)b.y));
        const double right = b.x + b.w + 3, bottom = b.y + b.h + 3;
        // Along the sides: the rims (a unit short of each corner's joint).
        for (const Box& rim : {top_rim(b.y, b.x, b.x + b.w), top_rim(bottom, b.x, b.x + b.w),
                               side_rim(b.x, b.y, b.y + b.h), side_rim(right, b.y, b.y + b.h)})
            EXPECT_GE(count_near(px, rim, kRim, 24), rim.w * rim.h * 9 / 10);
        // Past the corners, 6 to 28 units out: no rim. (Above the list box's left side stands the
        // title box, whose own rims end at 61; above the prompt box's sides runs the list box's
        // bottom rim, at 182 to 185.)
        const double up_to = b.y == 74 ? 63 : 187;
        const Box past[] = {
            top_rim(b.y, b.x - 28, b.x - 6),        top_rim(b.y, right + 6, right + 28),
            top_rim(bottom, b.x - 28, b.x - 6),     top_rim(bottom, right + 6, right + 28),
            side_rim(b.x, up_to, b.y - 6),          side_rim(right, up_to, b.y - 6),
            side_rim(b.x, bottom + 6, std::min(bottom + 28, 271.0)), side_rim(right, bottom + 6, std::min(bottom + 28, 271.0)),
        };
        for (const Box& p : past) EXPECT_EQ(count_near(px, p, kRim, 24), 0) << p.x << " " << p.y << " " << p.w << " x " << p.h;
    }
}
