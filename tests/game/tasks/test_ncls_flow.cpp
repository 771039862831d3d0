// The task tree's whole flow as Engine C's scene 13 on game heaps large enough for its block: the
// title, the entry stage taken to two seats by a pad script, a match played out on the time-outs
// with its rolls, the title again, whose back button ends the scene and hands over to handler 1.
// Every handled message is logged as (frame, message id, type of the task that took it) and
// compared with tests/fixtures/ncls_flow.txt; QUIL_NCLS_FLOW_WRITE=1 writes that file instead. Every
// picture the flow asks the registry for has a file, and each finds a slot.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <map>
#include <random>
#include <set>
#include <sstream>
#include <string>
#include <tuple>
#include <vector>

#include "game/engine_c/engine_c.h"
#include "game/foundation/game_data.h"
#include "game/foundation/heaps.h"
#include "game/gfx/gfx_textures.h"
#include "game/tasks/ncls_entry.h"
#include "platform_modules/plt.h"
#include "tests/game/tasks/ncls_io_log.h"
#include "tests/game/tasks/ncls_regions.h"
#include "tests/game/tasks/ncls_scene_env.h"

using namespace ncls_test;

namespace {

constexpr uint64_t MiB = 1ull << 20;

const GameData kData = {64 * MiB, 8 * MiB, 1024, {}, nullptr};

[[maybe_unused]] const auto* g_env = ::testing::AddGlobalTestEnvironment(new SceneHeapEnv(&kData));

struct Line {
    int32_t frame, id, type;
};
// The sprites drawn: the name of the texture and the source rectangle.
struct Drawn {
    std::string name;
    float sx, sy, sw, sh;
    bool operator<(const Drawn& o) const {
        return std::tie(name, sx, sy, sw, sh) < std::tie(o.name, o.sx, o.sy, o.sw, o.sh);
    }
};
std::set<Drawn> g_drawn;
std::vector<Line> g_lines;
int32_t g_frame;
std::vector<int32_t> g_match_idents;   // the seats' idents once the match has seated them

std::mt19937 g_gen;
int32_t flow_rand() { return (int32_t)(g_gen() >> 1); }

// The pad script: each step presses its logical button once the focus target (the task the root's
// active query answers) has the step's type and, for a fading panel, has been open `settle` frames.
struct Step {
    int32_t focus_type;
    int32_t button;
    const char* what;
};
const Step kScript[] = {
    {1314, 16, "A on the title menu's first item: the entry stage"},
    {2006, 3, "R adds a second seat"},
    {2006, 16, "A confirms the two seats: the match"},
    {1314, 17, "B on the title menu: the scene ends"},
};
constexpr int32_t kSettle = 20;

std::string show(const std::vector<Line>& lines) {
    std::string s;
    for (const Line& l : lines) s += fmt("%d %d %d\n", l.frame, l.id, l.type);
    return s;
}

TEST(ncls_flow, TitleEntryStageMatchRollsAndBackToHandlerOne) {
    g_gen.seed(79);
    NclsIo io = kLogIo;
    io.sprite = [](int32_t, int32_t, int32_t, int32_t, int32_t, const RefHandle* h, const uint8_t*, bool, int32_t,
                   float sx, float sy, float sw, float sh) {
        for (auto& [name, t] : g_scene_textures)
            if (h && h->obj == (EngineResource*)&t) g_drawn.insert({name, sx, sy, sw, sh});
    };
    io.box = [](int32_t, int32_t, int32_t, int32_t, int32_t, int32_t, const uint8_t*, int32_t) { return 0; };
    io.text = nothing<void, int32_t, int32_t, int32_t, const char*, int32_t, int32_t, int32_t, const uint8_t*>;
    io.icon = io.mark_a = io.mark_b = nothing<void, int32_t, int32_t, int32_t, int32_t, const uint8_t*, int32_t>;
    io.sprite_turned = nothing<void, int32_t, int32_t, int32_t, int32_t, int32_t, const RefHandle*, const uint8_t*,
                               int32_t, int32_t, float, float, float, float, float>;
    io.se_play = nothing<void, int32_t, int32_t>;
    io.chan_idle = [] { return true; };
    io.bgm_ready = [] { return true; };
    io.rand = flow_rand;
    ncls_io_set(&io);
    ncls_trace_set([](const NclsNode*, bool) {});
    ncls_message_trace_set([](const NclsTask* t, const NclsMessage* m) {
        if (m->id != kNclsMsgFinished) g_lines.push_back({g_frame, m->id, t->type_id});
    });
    gutil_texreg_files_set(&kEveryFileATexture);
    engc_handlers_init();
    static int handler1_frames;
    handler1_frames = 0;
    engc_register_handler(1, [](int32_t) { handler1_frames++; });
    engc_register_handler(13, ncls_scene_frame);
    ASSERT_EQ(engc_set_initial_handler(13), 0);

    size_t step = 0;
    int32_t focus_frames = 0;
    const NclsTask* focus = nullptr;
    bool heaps_checked = false;
    int32_t most_taken = 0;   // the registry's taken slots; they are never given back
    std::vector<int32_t> match_frames;
    for (g_frame = 1; g_frame <= 800000 && handler1_frames == 0; g_frame++) {
        g_buttons.clear();
        if (ncls_scene_root && ncls_node_is_running(ncls_scene_root) && step < std::size(kScript)) {
            const NclsTask* a = ncls_task_find_active(ncls_scene_root);
            if (a != focus) {
                focus = a;
                focus_frames = 0;
            }
            const bool fading = a && (a->type_id == 1314 || a->type_id == 2006);
            if (a && a->type_id == kScript[step].focus_type &&
                (!fading || ((const NclsTask1100*)a)->state == kNclsOpen) && ++focus_frames > kSettle) {
                g_buttons.insert(kScript[step].button);
                step++;
                focus_frames = 0;
            }
        }
        if (ncls_slot_table && match_frames.empty()) match_frames.push_back(g_frame);
        if (ncls_slot_table && ncls_slot_table->seat_count > 0 && g_match_idents.empty())
            for (int32_t i = 0; i < ncls_slot_table->seat_count; i++)
                g_match_idents.push_back(ncls_slot_table_get_ident(ncls_slot_table, i, false));
        engc_handlers_frame();
        if (gutil_registry) {
            int32_t taken = 0;
            for (const char* k : gutil_registry->keys) taken += k != gutil_texreg_empty_key;
            most_taken = std::max(most_taken, taken);
        }
        // The root has stopped and the scene gives its block back in its next frame: by then every
        // task, message, entry and picture has gone back, and only the root and its two holders
        // remain in the object heap.
        if (!heaps_checked && ncls_scene_root && !ncls_node_is_running(ncls_scene_root)) {
            heaps_checked = true;
            EXPECT_EQ(block_count(ncls_task_heap), 0u);
            EXPECT_EQ(block_count(*ncls_large_heap), 0u);
            EXPECT_EQ(block_count(*ncls_object_heap), 3u);
            EXPECT_EQ(gutil_registry, nullptr);
        }
    }
    ncls_message_trace_set(nullptr);
    ncls_trace_set(nullptr);
    gutil_texreg_files_set(nullptr);
    ncls_io_set(nullptr);

    EXPECT_EQ(step, std::size(kScript)) << "the script ran to its end";
    EXPECT_TRUE(heaps_checked);
    EXPECT_EQ(handler1_frames, 1) << "handler 1 took over";
    EXPECT_EQ(ncls_scene_root, nullptr);
    EXPECT_EQ(ncls_task_heap.size, 0u);
    ASSERT_FALSE(match_frames.empty()) << "a match ran";
    // The editor's first seat and the one R added, {seat n, ident n}, seated the match.
    EXPECT_EQ(g_match_idents, (std::vector<int32_t>{0, 1}));
    // Worked out from the flow's tasks: the root's 25 preloads; the seat editor's two icon sheets
    // (the query answers 0: the second of the pair, and sheet B); the fade layers' picture; the
    // opening roll's pictures a and c and the result roll's b; the seat pictures of idents 0 and 1
    // (the empty seats' ident is 0) and the counter-loss banner. Each found a slot, and the
    // table was never full, so no request was refused for want of room.
    const NclsData& d = ncls_embedded_data;
    std::set<std::string> asked;
    for (const NclsKeyRecord* k : d.holder_resources) asked.insert(k->name);
    for (const NclsKeyRecord* k : d.group_resources) asked.insert(k->name);
    for (const NclsKeyRecord* k : {ncls_embedded_entry_data.icon_sheets[1], ncls_embedded_entry_data.icon_sheet_b,
                                   d.fade_image, d.roll_pictures[0], d.roll_pictures[1], d.roll_pictures[2],
                                   d.ident_pictures[0], d.ident_pictures[1], d.banner})
        asked.insert(k->name);
    EXPECT_EQ(g_registered, asked);
    EXPECT_LT(most_taken, kTexRegSlots);
    EXPECT_EQ(most_taken, (int32_t)asked.size());
    // The token walks with its own picture; the counter loss shows the banner and the seat's label
    // from the label atlas; each from the source rectangle its draw names.
    EXPECT_TRUE(g_drawn.count({d.token_picture->name, 0, 0, 64, 128}));
    EXPECT_TRUE(g_drawn.count({d.banner->name, 0, 0, 480, 128}));
    EXPECT_TRUE(g_drawn.count({d.label_atlas->name, 430, 385, 72, 25}));
    // The block went back to the game heaps: 40 MiB more than half of them fit again.
    void* big = gmem_alloc_aligned(16, 40 * MiB);
    EXPECT_NE(big, nullptr);
    if (big) gmem_free(big);

    const std::string got = show(g_lines);
    const std::string path = std::string(QUIL_SOURCE_DIR) + "/tests/fixtures/ncls_flow.txt";
    if (getenv("QUIL_NCLS_FLOW_WRITE")) {
        std::ofstream(path) << got;
        GTEST_SKIP() << "wrote " << path;
    }
    std::ifstream in(path);
    ASSERT_TRUE(in.good()) << path;
    std::stringstream want;
    want << in.rdbuf();
    EXPECT_EQ(got, want.str());
}

}  // namespace
