// Faults of the board game found in play, one case each: the title menu's second item, "Records",
// opens the records (the paged entry viewer) and leaving them brings the title back with its menu;
// the task tree scene runs as Engine C's scene 13 on game heaps large enough for its block, its
// pad read from a script that presses a button once the focus target has the step's type.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "game/engine_c/engine_c.h"
#include "game/foundation/game_data.h"
#include "game/util/page_view.h"
#include "tests/game/tasks/ncls_io_log.h"
#include "tests/game/tasks/ncls_scene_env.h"

using namespace ncls_test;

namespace {

const GameData kData = {64 * SceneHeapEnv::MiB, 8 * SceneHeapEnv::MiB, 1024, {}, nullptr};
[[maybe_unused]] const auto* g_env = ::testing::AddGlobalTestEnvironment(new SceneHeapEnv(&kData));

// The viewer's frames as "x y w h", this frame.
std::vector<std::string> g_viewer_frames;
const PageViewIo kViewerIo = {
    [](int32_t b) { return g_buttons.count(b) ? 2 : 0; },
    [](int32_t) {},
    [](int32_t, int32_t x, int32_t y, int32_t, int32_t w, int32_t h, const uint8_t*, int32_t) {
        g_viewer_frames.push_back(fmt("%d %d %d %d", x, y, w, h));
        return (int32_t)0;
    },
    [](int32_t, int32_t, int32_t, const char*, int32_t, int32_t) {},
    [](int32_t, int32_t, int32_t, const char*, int32_t, int32_t, int32_t, const uint8_t*) {},
    [](int32_t, int32_t, int32_t, int32_t, const uint8_t*, int32_t) {},
    [](int32_t, int32_t, int32_t, int32_t, const uint8_t*, int32_t) {},
    [](int32_t, int32_t, int32_t, int32_t, const uint8_t*, int32_t) {},
    [](int32_t, int32_t, int32_t, int32_t, int32_t, const RefHandle*, const uint8_t*, bool, int32_t, float, float,
       float, float) {},
    nullptr,
};

int g_handler1_frames;

bool open_menu(const NclsTask* t) { return t->type_id == 1314 && ((const NclsTask1100*)t)->state == kNclsOpen; }

}  // namespace

// Before: "Records" spawned a task 1200 that ended at once, the title task and its sequence
// finished, and the scene's holder ran on with nothing under it: no focus, no picture, for good.
TEST(play_faults, board_records_opens_the_records_and_back_brings_the_title_menu) {
    NclsIo io = kLogIo;
    io.sprite = nothing<void, int32_t, int32_t, int32_t, int32_t, int32_t, const RefHandle*, const uint8_t*, bool,
                        int32_t, float, float, float, float>;
    io.box = [](int32_t, int32_t, int32_t, int32_t, int32_t, int32_t, const uint8_t*, int32_t) { return 0; };
    io.text = nothing<void, int32_t, int32_t, int32_t, const char*, int32_t, int32_t, int32_t, const uint8_t*>;
    io.icon = nothing<void, int32_t, int32_t, int32_t, int32_t, const uint8_t*, int32_t>;
    io.se_play = nothing<void, int32_t, int32_t>;
    ncls_io_set(&io);
    gutil_pageview_io_set(&kViewerIo);
    ncls_trace_set([](const NclsNode*, bool) {});
    gutil_texreg_files_set(&kEveryFileATexture);
    engc_handlers_init();
    g_handler1_frames = 0;
    engc_register_handler(1, [](int32_t) { g_handler1_frames++; });
    engc_register_handler(13, ncls_scene_frame);
    ASSERT_EQ(engc_set_initial_handler(13), 0);

    // The menu's first open frames take no input: each press waits for its focus to settle.
    struct Step {
        int32_t focus_type, button;
        const char* what;
    };
    const Step script[] = {
        {1314, 14, "DOWN on the title menu: Records"},
        {1314, 16, "A takes it"},
        {1200, 14, "DOWN in the records' list: the second page"},
        {1200, 16, "A opens it"},
        {1200, 17, "B goes back to the list"},
        {1200, 17, "B leaves the records"},
        {1314, 17, "B on the title menu: the scene ends"},
    };
    size_t step = 0;
    int32_t settled = 0, records_frames = 0, left_records_at = -1, title_back_at = -1;
    const NclsTask* focus = nullptr;
    std::vector<std::string> list_frames, page_frames;
    for (int32_t frame = 1; frame <= 20000 && g_handler1_frames == 0; frame++) {
        g_buttons.clear();
        g_viewer_frames.clear();
        const NclsTask* a = ncls_scene_root && ncls_node_is_running(ncls_scene_root)
                                ? ncls_task_find_active(ncls_scene_root)
                                : nullptr;
        if (a != focus) focus = a, settled = 0;
        if (a && a->type_id == 1200) records_frames++;
        if (left_records_at >= 0 && title_back_at < 0 && a && open_menu(a)) title_back_at = frame;
        const bool ready = a && (a->type_id != 1314 || open_menu(a));
        if (step < std::size(script) && ready && a->type_id == script[step].focus_type && ++settled > 20) {
            g_buttons.insert(script[step].button);
            if (step == 5) left_records_at = frame;
            step++;
            settled = 0;
        }
        engc_handlers_frame();
        if (a && a->type_id == 1200 && step == 3) list_frames = g_viewer_frames;
        if (a && a->type_id == 1200 && step == 4) page_frames = g_viewer_frames;
    }
    ncls_trace_set(nullptr);
    gutil_texreg_files_set(nullptr);
    gutil_pageview_io_set(nullptr);
    ncls_io_set(nullptr);

    EXPECT_EQ(step, std::size(script)) << "the script stopped at: " << (step < std::size(script) ? script[step].what : "");
    EXPECT_GT(records_frames, 60) << "the records stayed up until the player left them";
    // The list's frame and its prompt frame; an entry's frame and its prompt frame (the viewer's
    // layout: the list at (134, 10) 216 x 252, the entries at (50, 50) 380 x 172).
    EXPECT_EQ(list_frames, (std::vector<std::string>{"134 10 216 252", "360 242 116 20"}));
    EXPECT_EQ(page_frames, (std::vector<std::string>{"50 50 380 172", "374 234 56 20"}));
    ASSERT_GE(title_back_at, 0) << "the title menu came back";
    // The title's second picture fades in over 180 frames and the menu opens over 15 after it.
    EXPECT_LE(title_back_at - left_records_at, 300);
    EXPECT_EQ(g_handler1_frames, 1) << "B on the title menu that came back ended the scene";
    EXPECT_EQ(ncls_scene_root, nullptr);
}
