// The task tree's whole flow as Engine C's scene 13 on game heaps large enough for its block: the
// title, the entry stage taken to two seats by a pad script, a match played out on the time-outs
// with its rolls, the title again, whose back button fades it out and ends the scene and hands over to handler 1.
// Every handled message is logged as (frame, message id, type of the task that took it) and
// compared with tests/fixtures/ncls_flow.txt; QUIL_NCLS_FLOW_WRITE=1 writes that file instead. Every
// picture the flow asks the registry for has a file, and each finds a slot. A second run ends its
// match through the Minus dialog and comes back to the title the same way.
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
// A frame's texts and cursor icons, each at its (x, y).
struct Screen {
    std::vector<std::tuple<int32_t, int32_t, std::string>> texts;
    std::vector<std::pair<int32_t, int32_t>> icons;
};
Screen g_screen;
std::map<std::string, int32_t> g_first_drawn;   // every text drawn, and the first frame that drew it
// The board's texts take two bytes a character, the character first.
std::string plain(const char* units) {
    std::string s;
    for (; units[0] && units[1]; units += 2) s += units[0];
    return s;
}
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
bool fades(int32_t type) { return type == 1314 || type == 2006 || type == 1804; }

std::string show(const std::vector<Line>& lines) {
    std::string s;
    for (const Line& l : lines) s += fmt("%d %d %d\n", l.frame, l.id, l.type);
    return s;
}

// What a run of the scene under a pad script saw.
struct Flow {
    size_t steps = 0;          // the script's steps that were pressed
    int handler1_frames = 0;   // frames handler 1 ran after the scene handed over
    bool heaps_checked = false;
    int32_t most_taken = 0;    // the registry's taken slots; they are never given back
    std::vector<int32_t> match_frames;
    std::vector<Line> focus;   // (frame, 0, type) each time the focus target changed
    std::vector<int32_t> step_frames;   // the frame of each press
    std::vector<Screen> before_step;    // what the frame before each press drew
};

// Runs Engine C's scene 13 on generator `seed` under `script` until handler 1 takes over.
Flow run_flow(const Step* script, size_t script_size, uint32_t seed) {
    g_gen.seed(seed);
    g_lines.clear();
    g_drawn.clear();
    g_match_idents.clear();
    g_registered.clear();
    g_first_drawn.clear();
    g_screen = {};
    NclsIo io = kLogIo;
    io.sprite = [](int32_t, int32_t, int32_t, int32_t, int32_t, const RefHandle* h, const uint8_t*, bool, int32_t,
                   float sx, float sy, float sw, float sh) {
        for (auto& [name, t] : g_scene_textures)
            if (h && h->obj == (EngineResource*)&t) g_drawn.insert({name, sx, sy, sw, sh});
    };
    io.box = [](int32_t, int32_t, int32_t, int32_t, int32_t, int32_t, const uint8_t*, int32_t) { return 0; };
    io.text = [](int32_t x, int32_t y, int32_t, const char* s, int32_t, int32_t, int32_t, const uint8_t*) {
        g_screen.texts.emplace_back(x, y, plain(s));
        g_first_drawn.emplace(plain(s), g_frame);
    };
    io.icon = [](int32_t x, int32_t y, int32_t, int32_t, const uint8_t*, int32_t) { g_screen.icons.emplace_back(x, y); };
    io.mark_a = io.mark_b = nothing<void, int32_t, int32_t, int32_t, int32_t, const uint8_t*, int32_t>;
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
    static int* handler1_frames;
    Flow f;
    handler1_frames = &f.handler1_frames;
    engc_register_handler(1, [](int32_t) { ++*handler1_frames; });
    engc_register_handler(13, ncls_scene_frame);
    EXPECT_EQ(engc_set_initial_handler(13), 0);

    int32_t focus_frames = 0;
    const NclsTask* focus = nullptr;
    for (g_frame = 1; g_frame <= 800000 && f.handler1_frames == 0; g_frame++) {
        g_buttons.clear();
        if (ncls_scene_root && ncls_node_is_running(ncls_scene_root)) {
            const NclsTask* a = ncls_task_find_active(ncls_scene_root);
            if (a != focus) {
                focus = a;
                focus_frames = 0;
                f.focus.push_back({g_frame, 0, a ? a->type_id : 0});
            }
            if (f.steps < script_size && a && a->type_id == script[f.steps].focus_type &&
                (!fades(a->type_id) || ((const NclsTask1100*)a)->state == kNclsOpen) && ++focus_frames > kSettle) {
                g_buttons.insert(script[f.steps].button);
                f.step_frames.push_back(g_frame);
                f.before_step.push_back(g_screen);
                f.steps++;
                focus_frames = 0;
            }
        }
        if (ncls_slot_table && f.match_frames.empty()) f.match_frames.push_back(g_frame);
        if (ncls_slot_table && ncls_slot_table->seat_count > 0 && g_match_idents.empty())
            for (int32_t i = 0; i < ncls_slot_table->seat_count; i++)
                g_match_idents.push_back(ncls_slot_table_get_ident(ncls_slot_table, i, false));
        g_screen = {};
        engc_handlers_frame();
        if (gutil_registry) {
            int32_t taken = 0;
            for (const char* k : gutil_registry->keys) taken += k != gutil_texreg_empty_key;
            f.most_taken = std::max(f.most_taken, taken);
        }
        // The root has stopped and the scene gives its block back in its next frame: by then every
        // task, message, entry and picture has gone back, and only the root and its two holders
        // remain in the object heap.
        if (!f.heaps_checked && ncls_scene_root && !ncls_node_is_running(ncls_scene_root)) {
            f.heaps_checked = true;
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
    return f;
}

TEST(ncls_flow, TitleEntryStageMatchRollsAndBackToHandlerOne) {
    const Flow f = run_flow(kScript, std::size(kScript), 79);
    const size_t step = f.steps;
    const int handler1_frames = f.handler1_frames;
    const bool heaps_checked = f.heaps_checked;
    const int32_t most_taken = f.most_taken;
    const std::vector<int32_t>& match_frames = f.match_frames;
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
    // (the empty seats' ident is 0), the die's flash (asked for as a turn opens) and the counter-loss
    // banner; and the records' prompt sheet, asked for while the title menu stands. Each found a
    // slot, and the table was never full, so no request was refused for want of room.
    const NclsData& d = ncls_embedded_data;
    std::set<std::string> asked;
    for (const NclsKeyRecord* k : d.holder_resources) asked.insert(k->name);
    for (const NclsKeyRecord* k : d.group_resources) asked.insert(k->name);
    for (const NclsKeyRecord* k : {ncls_embedded_entry_data.icon_sheets[1], ncls_embedded_entry_data.icon_sheet_b,
                                   d.fade_image, d.roll_pictures[0], d.roll_pictures[1], d.roll_pictures[2],
                                   d.ident_pictures[0], d.ident_pictures[1], d.die_flash, d.banner})
        asked.insert(k->name);
    asked.insert("help/prompt_b.dds");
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

namespace {

// Minus on the first turn opens the dialog; its second option ends the match, which closes with
// its text box and hands back to the board's title, whose B ends the scene.
const Step kMinusScript[] = {
    {1314, 16, "A on the title menu's first item: the entry stage"},
    {2006, 3, "R adds a second seat"},
    {2006, 16, "A confirms the two seats: the match"},
    {1909, 11, "Minus while the first turn waits for its throw: the dialog"},
    {1804, 14, "down to the second option"},
    {1804, 16, "A on it"},
    {1314, 17, "B on the title menu: the scene ends"},
};
constexpr int32_t kController = 2, kRoot = 1001;

// The text the cursor icon stands at in `s` ("" for none), and every text at the icon's x from the
// top down.
std::pair<std::string, std::vector<std::string>> under_cursor(const Screen& s) {
    for (const auto& [ix, iy] : s.icons)
        for (const auto& [x, y, text] : s.texts)
            if (x == ix && y == iy) {
                std::vector<std::pair<int32_t, std::string>> column;
                for (const auto& [x2, y2, t2] : s.texts)
                    if (x2 == ix) column.emplace_back(y2, t2);
                std::sort(column.begin(), column.end());
                std::vector<std::string> texts;
                for (const auto& [y2, t2] : column) texts.push_back(t2);
                return {text, texts};
            }
    return {};
}

TEST(ncls_flow, MinusEndsTheMatchThroughTheDialogBackToTheTitle) {
    const Flow f = run_flow(kMinusScript, std::size(kMinusScript), 79);
    ASSERT_EQ(f.steps, std::size(kMinusScript)) << "the script ran to its end";
    EXPECT_TRUE(f.heaps_checked);
    EXPECT_EQ(f.handler1_frames, 1) << "handler 1 took over";
    EXPECT_EQ(ncls_scene_root, nullptr);
    EXPECT_EQ(g_match_idents, (std::vector<int32_t>{0, 1})) << "a match of two seats ran";

    auto frames = [](int32_t id, int32_t type) {
        std::vector<int32_t> out;
        for (const Line& l : g_lines)
            if (l.id == id && l.type == type) out.push_back(l.frame);
        return out;
    };
    const int32_t minus = f.step_frames[3], a = f.step_frames[5], b = f.step_frames[6];
    // Minus reached the controller in its own frame, and the dialog opened in the next.
    EXPECT_EQ(frames(1967, kController), std::vector<int32_t>{minus});
    EXPECT_EQ(frames(1807, kController), std::vector<int32_t>{minus + 1});
    // A closed the dialog on the match's end: no records viewer (1201), the end (1806) once the
    // dialog has faded, the title (1934) back at the root after the closing text box.
    EXPECT_EQ(frames(1808, kController), std::vector<int32_t>{a});
    EXPECT_TRUE(frames(1201, kController).empty());
    const std::vector<int32_t> end = frames(1806, kController), title = frames(1934, kRoot);
    ASSERT_EQ(end.size(), 1u);
    ASSERT_EQ(title.size(), 1u);
    EXPECT_GT(end[0], a);
    EXPECT_LT(end[0], a + 60);
    EXPECT_GT(title[0], end[0]);
    // The match never reached its own end: no last turn (1951), and the title came back within
    // 10 s of the dialog (a match on the time-outs runs some 36,000 frames).
    EXPECT_TRUE(frames(1951, kController).empty());
    EXPECT_LT(title[0], a + 600);
    EXPECT_GT(b, title[0]);

    // What the player read: the two options, the cursor on the first when the dialog had opened
    // and on "End the match" when A was pressed; after it, the match's closing text.
    const auto [first, options] = under_cursor(f.before_step[4]);
    EXPECT_EQ(first, "View the records");
    const std::vector<std::string> pair = {"View the records", "End the match"};
    EXPECT_TRUE(std::search(options.begin(), options.end(), pair.begin(), pair.end()) != options.end())
        << "the options one above the other: " << ::testing::PrintToString(options);
    EXPECT_EQ(under_cursor(f.before_step[5]).first, "End the match");
    ASSERT_TRUE(g_first_drawn.count("The match is over."));
    EXPECT_GT(g_first_drawn["The match is over."], end[0]);
    ASSERT_TRUE(g_first_drawn.count("View the records"));
    EXPECT_GT(g_first_drawn["View the records"], minus) << "the options are the dialog's own";

    // The focus after the end: the closing text box first, the board's title last, and the dialog
    // never again. (The turn action below the box has the focus for the frames between the box's
    // end and the controller's.)
    std::vector<int32_t> after;
    for (const Line& l : f.focus)
        if (l.frame > end[0] + 1 && l.type != 0) after.push_back(l.type);
    ASSERT_FALSE(after.empty());
    EXPECT_EQ(after.front(), 1102);
    EXPECT_EQ(after.back(), 1314);
    EXPECT_EQ(std::count(after.begin(), after.end(), 1804), 0);
}

}  // namespace
