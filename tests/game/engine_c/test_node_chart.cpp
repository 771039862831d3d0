// Engine C's node-chart screen: broken chart files refused with their log line, the tweens and the
// per-frame view arithmetic, node states from marks, flags, the event ring and the loaded script,
// the moves along links and the grid, zoom and the scale toggle, and the jump back to a node's
// event rewinding context 0. Expected positions are worked out by hand from the cell grid (32
// units a cell) and the screen centre (240, 136).
#include <cmath>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "game/engine_b/draw.h"
#include "game/engine_c/scenes/node_chart.h"
#include "game/util/scaled_draw.h"
#include "game/engine_c/scenes/play.h"
#include "tests/game/engine_c/cscr_script_env.h"
#include "tests/game/engine_c/scene_ops_env.h"
#include "tools/fixture_data/node_chart_build.h"

namespace {

using namespace scene_test;
namespace nc = node_chart_build;

[[maybe_unused]] const auto* g_env = ::testing::AddGlobalTestEnvironment(new app_test::HeapEnv);

CChartScreen& S = cchart_screen;
const char* const kFile = "engc/nchart00.bin";

void put32(nc::Bytes& b, size_t at, uint32_t v) { nc::put(b, at, v, 4); }
uint32_t node_at(const nc::Bytes& b, int i) {
    uint32_t v;
    memcpy(&v, b.data() + nc::kHeader + 4 * i, 4);
    return v;
}

// Slot 0 empty; the others as given, each shown by its own flag 100 + index.
std::vector<nc::Node> chart(std::vector<nc::Node> nodes) {
    nodes.insert(nodes.begin(), nc::Node{});
    for (size_t i = 1; i < nodes.size(); i++) {
        nodes[i].id = (int16_t)i;
        if (!nodes[i].seen_flag) nodes[i].seen_flag = (uint16_t)(100 + i);
    }
    return nodes;
}

class NodeChartTest : public SceneTest {
protected:
    void SetUp() override {
        SceneTest::SetUp();
        registry({{kChartHandler, cchart_screen_run}});
        cchart_screen_reset();
        cchart_open_reset();
    }
    void TearDown() override {
        cchart_screen_reset();
        SceneTest::TearDown();
    }
    // Opens chart 0 from the given file as a scene would and makes the screen current.
    void open(const nc::Bytes& file, int32_t back = 3) {
        g_files[kFile] = file;
        log = capture([&] { cchart_open(0, back); });
        frames(1);   // the switch: the screen's first frame runs in the next one
    }
    static std::string capture(const std::function<void()>& f) {
        testing::internal::CaptureStderr();
        f();
        return testing::internal::GetCapturedStderr();
    }
    CChartNode& node(int i) { return *S.nodes[i]; }
    std::string log;
};

// ---------------------------------------------------------------------------------------------
// The chart file

class node_chart_files : public NodeChartTest {};

TEST_F(node_chart_files, a_good_file_is_attached_with_its_node_table_and_the_opening_extents) {
    const nc::Bytes b = nc::file(chart({{.cell_x = 3}, {.cell_x = 5, .marks_a = {7, 8}}}));
    g_files[kFile] = b;
    cchart_open(0, 3);
    ASSERT_NE(S.file_data, nullptr);
    EXPECT_EQ(S.file_id, 0);
    EXPECT_EQ(S.return_handler_id, 3);
    EXPECT_EQ(engc_handlers.pending_id, kChartHandler);
    for (int i = 0; i < 3; i++) EXPECT_EQ((uint8_t*)S.nodes[i], S.file_data + node_at(b, i)) << i;
    // Three offsets after the header: the nodes at 32, 408 and 784 (the last with its two marks).
    EXPECT_EQ(node_at(b, 0), 32u);
    EXPECT_EQ(node_at(b, 2), 784u);
    EXPECT_EQ(S.extent_x, 1280);
    EXPECT_EQ(S.extent_y, 448);
    EXPECT_EQ(S.view.x, -320.0f);
    EXPECT_EQ(S.cursor.x, 240);
    EXPECT_EQ(S.target_node, -1);
}

TEST_F(node_chart_files, broken_files_are_refused_with_their_log_line_and_the_screen_returns_to_its_opener) {
    const nc::Bytes good = nc::file(chart({{.title = "A "}, {.cell_x = 4}}));   // nodes at 32, 408, 784
    const size_t n1 = node_at(good, 1), n2 = node_at(good, 2);
    struct Case {
        const char* name;
        void (*mend)(nc::Bytes& b, size_t n1, size_t n2);
        const char* why;
    };
    const Case cases[] = {
        {"short", [](nc::Bytes& b, size_t, size_t) { b.resize(12); }, "it is shorter than its header"},
        {"negative count", [](nc::Bytes& b, size_t, size_t) { put32(b, 4, 0xFFFFFFFF); },
         "its node count -1 is negative"},
        {"count past the end", [](nc::Bytes& b, size_t, size_t) { put32(b, 4, 1000); },
         "its 1000 node offsets run past its end"},
        {"offset in the header", [](nc::Bytes& b, size_t, size_t) { put32(b, 24, 20); },
         "node 1 at 20 lies in the header"},
        {"negative offset", [](nc::Bytes& b, size_t, size_t) { put32(b, 24, 0xFFFFFFF0); },
         "node 1 at -16 lies in the header"},
        {"unaligned", [](nc::Bytes& b, size_t n1, size_t) { put32(b, 24, (uint32_t)n1 + 2); },
         "node 1 at 410 is not on a 4-byte boundary"},
        {"node past the end", [](nc::Bytes& b, size_t, size_t n2) { put32(b, 28, (uint32_t)n2 + 8); },
         "node 2 at 792 runs past its end"},
        {"marks past the end", [](nc::Bytes& b, size_t, size_t n2) { nc::put(b, n2 + 334, 1, 2); },
         "the marks of node 2 run past its end"},
        {"sprite", [](nc::Bytes& b, size_t n1, size_t) { nc::put(b, n1 + 2, 7, 2); }, "node 1 names sprite 7"},
        {"title without an end",
         [](nc::Bytes& b, size_t n1, size_t) { memset(b.data() + n1 + 44, 'A', 32); },
         "a text of node 1 does not end inside it"},
        {"footer without an end",
         [](nc::Bytes& b, size_t, size_t n2) { memset(b.data() + n2 + 268, 'B', 64); },
         "a text of node 2 does not end inside it"},
        {"link past the count", [](nc::Bytes& b, size_t, size_t n2) { nc::put(b, n2 + 344, 3, 2); },
         "link 1 of node 2 names node 3, past its node count"},
        {"overlap", [](nc::Bytes& b, size_t n1, size_t) { put32(b, 28, (uint32_t)n1 + 8); },
         "the node at 416 overlaps the one at 408"},
    };
    for (const Case& c : cases) {
        nc::Bytes b = good;
        c.mend(b, n1, n2);
        S.return_handler_id = 0;
        open(b, 4);
        const std::string line = "engc: the node chart engc/nchart00.bin (" + std::to_string(b.size()) +
                                 " bytes) is refused: " + c.why;
        EXPECT_NE(log.find(line), std::string::npos) << c.name << ": " << log;
        EXPECT_EQ(S.file_data, nullptr) << c.name;
        EXPECT_EQ(engc_handlers.current_id, kChartHandler) << c.name;
        g_drawn.clear();
        frames(1);
        EXPECT_EQ(engc_handlers.current_id, 4) << c.name << ": back to the opener at once";
        EXPECT_TRUE(g_drawn.empty()) << c.name;
    }
    // The same file unbroken is taken, and two table entries may name one record.
    nc::Bytes twice = good;
    put32(twice, 28, (uint32_t)n1);
    EXPECT_EQ(cchart_file_problem(good.data(), good.size()), nullptr);
    EXPECT_EQ(cchart_file_problem(twice.data(), twice.size()), nullptr);
    // A missing file is logged too.
    g_files.clear();
    EXPECT_NE(capture([] { cchart_open(0, 3); }).find("engc: the node chart engc/nchart00.bin is missing"),
              std::string::npos);
}

TEST_F(node_chart_files, the_story_opens_the_chart_with_its_script_command_and_the_context_resumes_after_it) {
    g_files[kFile] = nc::file(chart({{.cell_x = 3}}));
    // On a lit screen the command first fades it to black over 30 frames, waiting them out.
    ASSERT_LT(engc_fade.colour[3], 255.0f);
    CScriptContext& c = cscr_script_test::run("node_chart 0 4");
    EXPECT_EQ(engc_fade.target[3], 255.0f);
    EXPECT_EQ(engc_fade.frames_left, 30);
    EXPECT_EQ(c.mode, 2) << "a frame wait";
    EXPECT_NE(engc_handlers.pending_id, kChartHandler) << "the chart opened before the fade";
    for (int k = 1; k <= 30; k++) {
        engc_fade_step(&engc_fade);
        c_script_step(&c);
        if (k < 30) {
            EXPECT_NE(engc_handlers.pending_id, kChartHandler) << "the chart opened at frame " << k << " of the fade";
        }
    }
    EXPECT_EQ(engc_fade.colour[3], 255.0f);
    EXPECT_EQ(engc_handlers.pending_id, kChartHandler);
    EXPECT_EQ(S.return_handler_id, 4);
    EXPECT_NE(S.file_data, nullptr);
    EXPECT_EQ(c.mode, 32) << "the mode of a context back from another scene";
    // On a black screen it opens at once.
    cscr_script_test::run("node_chart 0 9");
    EXPECT_EQ(S.return_handler_id, 3) << "a return scene other than 2, 3 and 4 is the play scene";
}

// ---------------------------------------------------------------------------------------------
// Tweens and the view

class node_chart_view : public NodeChartTest {};

TEST_F(node_chart_view, tweens_run_from_their_start_to_their_end_in_frames_plus_one_advances) {
    // Scale 100 to 50 over 10 frames: 100 - 5 k at advance k.
    cchart_hscale_move(50, 10);
    for (int k = 0; k <= 10; k++) {
        cchart_view_update();
        EXPECT_EQ(S.hscale.value, 100.0f - 5.0f * (float)k) << k;
    }
    EXPECT_EQ(S.hscale.total, 0);
    cchart_hscale_move(80, 0);
    EXPECT_EQ(S.hscale.value, 80.0f);
    EXPECT_EQ(S.hscale.total, 0);
    // A tween longer than 16 bits keeps the low 16 bits: negative, it never advances.
    cchart_hscale_move(100, 40000);
    cchart_view_update();
    EXPECT_EQ(S.hscale.value, 80.0f);
    // The view over one frame: its start, then its end.
    cchart_view_move(-100, 50, 1);
    cchart_view_update();
    EXPECT_EQ(S.view.x, 0.0f);
    cchart_view_update();
    EXPECT_EQ(S.view.x, -100.0f);
    EXPECT_EQ(S.view.y, 50.0f);
    EXPECT_EQ(S.view.total, 0);
}

TEST_F(node_chart_view, the_cursor_tween_follows_the_view_and_the_edges_push_the_view) {
    S.view.x = 0, S.view.y = 0;
    S.cursor.x = 100, S.cursor.y = 100;
    cchart_cursor_move(200, 100, 2);
    S.view.x = 10;   // the view moves while the cursor travels
    cchart_view_update();
    EXPECT_EQ(S.cursor.x, 110);
    cchart_view_update();
    EXPECT_EQ(S.cursor.x, 160);
    cchart_view_update();
    EXPECT_EQ(S.cursor.x, 210);
    // At x 10 the cursor is put back to 16 and the view goes 6 units right; at 470 6 units left; at
    // the top it stops at 46, below the legend's lower row of keys (23 + its 16 + 7).
    struct Case {
        int16_t x, y;
        float vx, vy;
        int16_t cx, cy;
    };
    for (const Case& c : {Case{10, 100, 6, 0, 16, 100}, Case{470, 100, -6, 0, 464, 100}, Case{200, 5, 0, 41, 200, 46},
                          Case{200, 300, 0, -44, 200, 256}}) {
        S.view = {};
        S.cursor = {};
        S.cursor.x = c.x, S.cursor.y = c.y;
        cchart_view_update();
        EXPECT_EQ(S.view.x, c.vx) << c.x << "," << c.y;
        EXPECT_EQ(S.view.y, c.vy) << c.x << "," << c.y;
        EXPECT_EQ(S.cursor.x, c.cx);
        EXPECT_EQ(S.cursor.y, c.cy);
    }
    // The clamps: extents 0 at scale 100 keep the view in [-240, 240] x [-136, 136]; at zoom 50 with
    // extent 1280 the low x bound is -(640 + 240).
    S.cursor.x = 240, S.cursor.y = 136;
    S.view.x = -1000, S.view.y = -1000;
    cchart_view_update();
    EXPECT_EQ(S.view.x, -240.0f);
    EXPECT_EQ(S.view.y, -136.0f);
    S.zoom = 48;
    S.extent_x = 1280;
    S.view.x = -2000;
    cchart_view_update();
    EXPECT_EQ(S.zoom, 49) << "the zoom is kept within 49..100";
    EXPECT_EQ(S.view.x, -(float)(627 + 240)) << "49 x 1280 / 100 = 627";
    S.view.x = 500;
    cchart_view_update();
    EXPECT_EQ(S.view.x, 240.0f);
}

TEST_F(node_chart_view, the_opening_centres_the_current_node_and_the_scale_toggle_and_zoom_keep_the_centre) {
    // Node 2 is current (its third-state flag with its seen flag): after the first frame and one more
    // the view has brought it to the screen centre.
    auto nodes = chart({{.cell_x = 3, .cell_y = 2}, {.cell_x = 20, .cell_y = 6, .state3_flag = 200}});
    engc_raise_flag(101), engc_raise_flag(102), engc_raise_flag(200);
    open(nc::file(nodes));
    frames(2);
    EXPECT_EQ(node(2).state, 3);
    EXPECT_EQ(node(1).state, 1);
    EXPECT_EQ(node(2).screen_x, 240.0f);
    EXPECT_EQ(node(2).screen_y, 136.0f);
    // 20 cells at 32 units: the view is 240 - 640 = -400 across and 136 - 192 = -56 down.
    EXPECT_EQ(S.view.x, -400.0f);
    EXPECT_EQ(S.view.y, -56.0f);
    EXPECT_EQ(S.cursor.x, 240);
    EXPECT_EQ(S.cursor.y, 136);
    EXPECT_EQ(S.mode, kChartFree);
    // The scale toggle: scale 50 and the view at -400 x 50 / 100 + 120 = -80 after 30 frames; the
    // mode comes back on the 31st.
    frames(1, Pad{{4}});
    EXPECT_EQ(S.mode, kChartScaling);
    EXPECT_EQ(g_sounds.back(), 1);
    frames(30);
    EXPECT_EQ(S.mode, kChartScaling);
    frames(1);
    EXPECT_EQ(S.mode, kChartFree);
    EXPECT_EQ(S.hscale.value, 50.0f);
    EXPECT_EQ(S.view.x, -80.0f);
    // Node 2 still at the centre: 640 x 50 / 100 - 80 = 240.
    EXPECT_EQ(node(2).screen_x, 240.0f);
    // Zoom out one step (100 to 80) while the cursor stays: the view is scaled about the centre,
    // m = (100 - 50) x 240 / 100 = 120: ((-80 - 120) x 100 / 100) x 80 / 100 + 120 = -40,
    // and y: -56 x 80 / 100 = -44.8.
    S.cursor.x = 100;   // off every node, so that nothing pulls it
    frames(1, Pad{{2}});
    EXPECT_EQ(S.zoom, 80);
    EXPECT_FLOAT_EQ(S.view.x, -40.0f);
    EXPECT_FLOAT_EQ(S.view.y, -44.8f);
    // Both zoom buttons at once: out (to 64) and back in, the zoom as before.
    frames(1, Pad{{2, 3}});
    EXPECT_EQ(S.zoom, 80);
    // At the least zoom 49 the step out stays and the step in ends at 64.
    S.zoom = 49;
    frames(1, Pad{{2, 3}});
    EXPECT_EQ(S.zoom, 64);
}

TEST_F(node_chart_view, the_legend_scroll_bar_cursor_and_node_panel_are_drawn_where_the_modes_want_them) {
    auto nodes = chart({{.cell_x = 10, .cell_y = 4, .title = "T ", .lines = {"L ", "", ""}}, {.cell_x = 14, .cell_y = 4}});
    engc_raise_flag(101), engc_raise_flag(102);
    open(nc::file(nodes));
    frames(2);
    S.view.x = 240 - 320, S.view.y = 136 - 128;   // node 1 under the cursor
    frames(1);
    frame();
    const CChartData& d = cchart_data();
    EXPECT_EQ(drawn_from("rect 0,0 6505"), std::vector<std::string>{"rect 0,0 6505 480x272"}) << "the background";
    EXPECT_EQ(drawn_from("text 5,5"), std::vector<std::string>{std::string("text 5,5 4800 ") + d.title_free +
                                                               " row 0 step -1"});
    // The legend's two rows of keys, each laid as one row: every word just after its own disc,
    // at the row's one size, and the next key's disc after that word, never a fixed column (the
    // R disc once stood 3 widths of a letter from "Out", "Move" one from the L disc). The jump's
    // entry only over a node whose event the story reached (node 1's is not).
    const auto windows = drawn_from("window"), words = drawn_from("text");
    auto x_of = [](const std::string& call) {
        const size_t comma = call.find(',');
        return std::stoi(call.substr(call.rfind(' ', comma) + 1));
    };
    auto y_of = [](const std::string& call) { return std::stoi(call.substr(call.find(',') + 1)); };
    auto step_of = [](const std::string& call) { return call.substr(call.rfind(' ') + 1); };
    auto find_call = [](const std::vector<std::string>& calls, const std::string& part) {
        for (const std::string& c : calls)
            if (c.find(part) != std::string::npos) return c;
        return std::string();
    };
    const std::string disc_x = find_call(windows, "window 3 "), disc_plus = find_call(windows, "window 1 ");
    const std::string disc_l = find_call(windows, "window 6 "), disc_r = find_call(windows, "window 4 ");
    const std::string arrow = find_call(windows, "window 16 ");
    const std::string half = find_call(words, d.label_scale[0]), list = find_call(words, d.label_third);
    const std::string move = find_call(words, d.label_keys[0]), out = find_call(words, d.label_fourth);
    const std::string in = find_call(words, d.label_fifth);
    // The chart opens at its closest zoom: R, which zooms in, is not named there.
    ASSERT_FALSE(disc_x.empty() || disc_plus.empty() || disc_l.empty() || arrow.empty());
    ASSERT_FALSE(half.empty() || list.empty() || move.empty() || out.empty());
    EXPECT_TRUE(disc_r.empty() && in.empty()) << disc_r << " " << in;
    // A step short of it both zoom keys are named (the rest of the frame as it was).
    std::string disc_l2, disc_r2, arrow2, move2, out2, in2;
    {
        const CChartScreen keep = S;
        S.zoom = 99;
        frame();
        const auto windows2 = drawn_from("window"), words2 = drawn_from("text");
        disc_l2 = find_call(windows2, "window 6 "), disc_r2 = find_call(windows2, "window 4 ");
        arrow2 = find_call(windows2, "window 16 ");
        move2 = find_call(words2, d.label_keys[0]), out2 = find_call(words2, d.label_fourth);
        in2 = find_call(words2, d.label_fifth);
        S = keep;
        frame();
    }
    ASSERT_FALSE(disc_l2.empty() || disc_r2.empty() || arrow2.empty() || move2.empty() || out2.empty() || in2.empty());
    EXPECT_EQ(drawn("window 0"), 0) << "no jump over a node the story has not reached";
    EXPECT_EQ(drawn("window 2 "), 1) << "B, which leaves, named by its disc in the top row";
    EXPECT_EQ(y_of(find_call(windows, "window 2 ")), y_of(disc_x));
    // The top row's words 2 units below their discs' top (these discs, of the first texture, stand
    // at the row's y), discs and words at one size step.
    for (auto [disc, text] : {std::pair{disc_x, half}, {disc_plus, list}}) {
        EXPECT_EQ(y_of(text), y_of(disc) + 2) << text;
        EXPECT_EQ(step_of(text), step_of(disc)) << text;
    }
    for (auto [disc, text] : {std::pair{disc_l2, out2}, {disc_r2, in2}}) {
        EXPECT_EQ(y_of(text), y_of(move2)) << text << ": on the row of Move";
        EXPECT_EQ(step_of(text), step_of(move2)) << text;
        EXPECT_EQ(y_of(disc), y_of(arrow2)) << disc;
    }
    // One gap between keys: from a word's start to the next disc, the word's own width and the gap.
    // "Out" and "In" differ in length, so the gaps from their word's start to the next disc do too;
    // the gap between the end of "Move" and L's disc and the end of "Out" and R's disc are the same.
    const int32_t after_move = x_of(disc_l2) - x_of(move2), after_out = x_of(disc_r2) - x_of(out2);
    EXPECT_LT(after_out, after_move) << "\"Out\" is shorter than \"Move\": R's disc nearer its word";
    EXPECT_GT(after_out, 0);
    // The marker: (-80 - 240) x 100 / (1280 x 100 / 100 + 480) = -18.2, so 10 + 18 across.
    EXPECT_EQ(drawn_from("rect 10,30"), std::vector<std::string>{"rect 10,30 4800 100x1"});
    EXPECT_EQ(drawn_from("rect 28,28"), std::vector<std::string>{"rect 28,28 4800 2x5"});
    // The pointer on the node at the centre points at it from beside its box, 24 units wide:
    // its tip at 240 - 12 - 3 = 225, its middle (3 above its draw point) on the node's, 136.
    EXPECT_EQ(drawn_from("mark"), std::vector<std::string>{"mark 6 225,139 6500 100"});
    // A node with a description: the title box and the description box.
    EXPECT_EQ(drawn_from("panel"), (std::vector<std::string>{"panel 0 10,154 4800 194x20", "panel 0 10,182 4800 400x80"}));
    EXPECT_EQ(drawn("code 10,148 4800 8276"), 1) << "the title's 'T ' at (10, 148)";
    EXPECT_EQ(drawn("code 10,176 4800 8268"), 1) << "the first line's 'L '";
    // Node 2 has only a title: one box, lower.
    S.view.x -= 128;
    frames(2);
    frame();
    EXPECT_EQ(drawn_from("panel"), std::vector<std::string>{"panel 0 10,242 4800 214x20"});
    // Viewing only: no select entry; the others keep their places.
    S.return_handler_id = 2;
    frame();
    EXPECT_EQ(drawn_from("window 0"), std::vector<std::string>{});
    EXPECT_EQ(drawn(disc_x), 1) << "the scale's key keeps its place";
    // In the scale change the legend of the mode it returns to stays (its keys do not go while
    // the chart stands), with the scroll bar and the cursor.
    frame(Pad{{4}});
    frame();
    EXPECT_EQ(S.mode, kChartScaling);
    EXPECT_EQ(drawn_from("text 5,5"), std::vector<std::string>{std::string("text 5,5 4800 ") + d.title_free +
                                                               " row 0 step -1"});
    EXPECT_EQ(drawn(disc_x), 1);
    EXPECT_EQ(drawn("rect 10,30"), 1);
    EXPECT_EQ(drawn("mark 6"), 1);
}

// The link strips as the scaled draw hands them on (at a scale of 1), one line each.
std::vector<std::string> g_strips;
const EngbDrawOps kStrips = {
    [](const RefHandle*, uint32_t, int32_t, int32_t, float, float, float, float, float, float, float, float, float) {},
    [](int32_t, int32_t, int32_t, int32_t, int32_t, uint32_t, int32_t) {},
    [](int32_t x, int32_t y, int32_t z, int32_t w, int32_t h, const RefHandle*, int32_t left, int32_t top,
       int32_t width, int32_t height, uint32_t colour, int32_t offset, int32_t, int32_t, float angle) {
        char line[160];
        snprintf(line, sizeof line, "%d,%d %d %dx%d src %d,%d %dx%d %08x at %d turn %.4f", x, y, z, w, h, left, top,
                 width, height, colour, offset, angle);
        g_strips.push_back(line);
    },
    [](uint32_t, int32_t, float, float, float, float, float) {},
};

TEST_F(node_chart_view, links_run_rightwards_as_strips_stubs_to_hidden_nodes_and_light_up_between_reached_nodes) {
    const float sx = screen_scale_x, sy = screen_scale_y;
    screen_scale_x = screen_scale_y = 1.0f;
    engb_draw_ops_set(&kStrips);
    // 1 (2,3) links to 2 (5,3), to 3 (6,5, hidden, dotted strip), to 4 (1,3, on its left) and to 5 (7,3)
    // under flag 700; 1, 2 and 5 are reached (state 2).
    auto n = chart({{.cell_x = 2, .cell_y = 3, .state2_flag = 200},
                    {.cell_x = 5, .cell_y = 3, .state2_flag = 200},
                    {.cell_x = 6, .cell_y = 5, .seen_flag = 999},
                    {.cell_x = 1, .cell_y = 3},
                    {.cell_x = 7, .cell_y = 3, .state2_flag = 200}});
    n[1].links[0] = {2, 0, 0};
    n[1].links[1] = {3, 0, 1};
    n[1].links[2] = {4, 0, 0};
    n[1].links[3] = {5, 700, 0};
    for (int f : {101, 102, 104, 105, 200}) engc_raise_flag(f);
    open(nc::file(n));
    frames(1);
    S.view.x = 0, S.view.y = 0, S.cursor.x = 400, S.cursor.y = 250;
    S.view.total = S.cursor.total = 0;   // the opening's move onto node 1 stopped
    g_strips.clear();
    frames(1);
    char hidden[80];
    snprintf(hidden, sizeof hidden, "64,88 6501 60x16 src 0,224 67x16 ff808080 at -30 turn %.4f", atanf(0.5f));
    const uint32_t a = engb_colour_word(cchart_data().highlight);
    char lit[80];
    snprintf(lit, sizeof lit, "64,88 6501 96x16 src 10,240 47x16 %08x at -48 turn 0.0000", a);
    EXPECT_EQ(g_strips, (std::vector<std::string>{lit, hidden, "64,88 6501 160x16 src 10,240 47x16 ff808080 at -80 turn 0.0000"}));
    // With flag 700 the last link lights up too; at zoom 50 the strips are 8 thick, the stub 30 long.
    engc_raise_flag(700);
    S.zoom = 50;
    g_strips.clear();
    frames(1);
    // Node 1 now at ((2 x 50 x 32 + 50 x 240) / 100, (3 x 50 x 32 + 50 x 136) / 100 - 4) = (152, 112).
    ASSERT_EQ(g_strips.size(), 3u);
    char lit5[80];
    snprintf(lit5, sizeof lit5, "152,112 6501 80x8 src 10,240 47x16 %08x at -40 turn 0.0000", a);
    EXPECT_EQ(g_strips[2], lit5);
    EXPECT_EQ(g_strips[1].substr(0, 35), "152,112 6501 30x8 src 0,224 67x16 f");
    // Both ends left of -32: nothing.
    S.view.x = -400;
    g_strips.clear();
    frames(1);
    EXPECT_TRUE(g_strips.empty());
    engb_draw_ops_set(nullptr);
    screen_scale_x = sx, screen_scale_y = sy;
}

// ---------------------------------------------------------------------------------------------
// Node states

class node_chart_states : public NodeChartTest {
protected:
    void SetUp() override {
        NodeChartTest::SetUp();
        // Group 0's keys 10, 11, 12 (sub 0): the persistent marks.
        nc::Bytes t(4 + 3 * 8, 0);
        put32(t, 0, 3);
        for (int k = 0; k < 3; k++) put32(t, 4 + 8 * k, 10 + k);
        void* b = gmem_alloc(t.size());
        memcpy(b, t.data(), t.size());
        engc_keyed_table_set(0, b, t.size());
    }
    void TearDown() override {
        engc_keyed_tables_free();
        NodeChartTest::TearDown();
    }
};

TEST_F(node_chart_states, states_come_from_marks_the_ring_the_loaded_script_and_the_flags) {
    struct Case {
        const char* name;
        std::vector<uint32_t> a, b;
        std::vector<uint32_t> marked;   // keys whose mark is set
        bool in_ring;                   // a checkpoint {3, 11, 0} in the ring
        uint32_t loaded;                // context 0's script
        bool seen, s2, s3;              // flags 300, 301, 302
        int32_t back;
        int16_t state;
    };
    const Case cases[] = {
        {"nothing", {10}, {}, {}, false, 0, false, false, false, 3, 0},
        {"a mark", {10}, {}, {10}, false, 0, false, false, false, 3, 1},
        {"unmarked ids count for nothing", {11}, {}, {}, true, 11, false, false, false, 3, 0},
        {"a mark in the ring", {11}, {}, {11}, true, 0, false, false, false, 3, 2},
        {"a mark being played", {11}, {}, {11}, false, 11, false, false, false, 3, 3},
        {"B marks give at most 1", {}, {11}, {11}, true, 11, false, false, false, 3, 1},
        {"the seen flag", {}, {}, {}, false, 0, true, false, false, 3, 1},
        {"the second flag lowers a current node", {11}, {}, {11}, false, 11, true, true, false, 3, 2},
        {"and the third raises it again", {11}, {}, {11}, false, 11, true, true, true, 3, 3},
        {"the two flags need the seen one", {}, {}, {}, false, 0, false, true, true, 3, 0},
        {"viewing only makes shown nodes 2", {11}, {}, {11}, false, 11, false, false, false, 2, 2},
        {"and leaves hidden ones hidden", {10}, {}, {}, false, 0, false, false, false, 2, 0},
    };
    for (const Case& c : cases) {
        memset(engc_state_bank, 0, sizeof *engc_state_bank);
        memset(engc_system_record, 0, sizeof *engc_system_record);
        for (uint32_t k : c.marked) engc_keyed_flag_write(k, 0, 1);
        if (c.in_ring) cscr_event_push(3, 11, 0, 0);
        cscr_event_push(3, 12, 1, 0);   // another checkpoint, newer
        cscr_system.contexts[0].script_id = (int32_t)c.loaded;
        if (c.seen) engc_raise_flag(300);
        if (c.s2) engc_raise_flag(301);
        if (c.s3) engc_raise_flag(302);
        open(nc::file(chart({{.seen_flag = 300, .state3_flag = 302, .state2_flag = 301, .marks_a = c.a,
                              .marks_b = c.b}})),
             c.back);
        S.return_handler_id = c.back;
        cchart_node_states_update();
        EXPECT_EQ(node(1).state, c.state) << c.name;
        EXPECT_EQ(node(0).state, 0) << c.name << ": the empty slot keeps its state";
    }
    cscr_system.contexts[0].script_id = 0;
}

TEST_F(node_chart_states, the_ring_search_runs_from_the_write_index_back_to_the_read_index) {
    EngcStateBank& b = *engc_state_bank;
    auto at = [&](int slot, int16_t kind, int32_t a, int32_t third) {
        b.ring_kind[slot] = kind, b.ring_a[slot] = a, b.ring_b[slot] = third;
    };
    struct Case {
        uint16_t write, read;
        int slot;
        bool found;
    };
    // Write 10, read 5 (five entries): slots 10 down to 5; write 2, read 16380: 2, 1, 0, 16383 .. 16380.
    for (const Case& c : {Case{10, 5, 10, true}, Case{10, 5, 5, true}, Case{10, 5, 4, false}, Case{2, 16380, 16381, true},
                          Case{2, 16380, 16380, true}, Case{2, 16380, 3, false}}) {
        memset(&b, 0, sizeof b);
        b.ring_write = c.write, b.ring_read = c.read;
        at(c.slot, 3, 77, 0);
        EXPECT_EQ(cscr_event_ring_find(0, 77), c.found) << c.write << "/" << c.read << " slot " << c.slot;
        EXPECT_FALSE(cscr_event_ring_find(0, 78));
        at(c.slot, 3, 77, 1);
        EXPECT_FALSE(cscr_event_ring_find(0, 77)) << "a third word other than 0 is passed over";
        at(c.slot, 4, 77, 0);
        EXPECT_FALSE(cscr_event_ring_find(0, 77)) << "only checkpoints";
    }
}

TEST_F(node_chart_states, stick_steps_have_a_dead_zone_of_25_and_a_step_per_20) {
    const std::pair<int16_t, int32_t> cases[] = {{25, 0}, {26, 0}, {45, 1}, {65, 2}, {-26, 0}, {-45, -1}, {-65, -2}};
    for (auto [v, step] : cases) {
        set_pad(Pad{{}, {}, v, (int16_t)-v, v, (int16_t)-v});
        EXPECT_EQ(cchart_stick_step_x(), step) << v;
        EXPECT_EQ(cchart_stick_step_y(), -step) << v;
        EXPECT_EQ(cchart_stick1_step_x(), step) << v;
        EXPECT_EQ(cchart_stick1_step_y(), -step) << v;
    }
}

// ---------------------------------------------------------------------------------------------
// Moves

class node_chart_moves : public NodeChartTest {};

// 1 (2,3) links to 5 (3,3, hidden), 2 (5,3) and 3 (4,5); 4 sits at (5,1) above 2 with no link.
std::vector<nc::Node> move_chart(int current) {
    auto n = chart({{.cell_x = 2, .cell_y = 3},
                    {.cell_x = 5, .cell_y = 3},
                    {.cell_x = 4, .cell_y = 5},
                    {.cell_x = 5, .cell_y = 1},
                    {.cell_x = 3, .cell_y = 3, .seen_flag = 999}});
    n[1].links[0] = {5, 0, 0};
    n[1].links[1] = {3, 0, 0};
    n[1].links[2] = {2, 0, 0};
    n[current].state3_flag = 400;
    return n;
}

TEST_F(node_chart_moves, direction_buttons_move_along_links_and_the_grid_to_the_chosen_node) {
    // The node moved to ends at y, in view with the shown nodes (rows 1, 3 and 5: 32, 96 and 160
    // units down at full zoom) kept between 56 and 240: a node of row 3 at the centre 136 keeps
    // them all; node 4 of row 1 at the centre would push row 5 to 264, so the view stops with
    // row 5 at 240, node 4 at 32 + 80 = 112; node 3 of row 5 at the centre would lift row 1 to 8,
    // so the view stops with row 1 at 56, node 3 at 160 + 24 = 184. Across, the rows span cells
    // 2 to 5 and every node ends at the centre.
    struct Case {
        const char* name;
        int from, button, to, frames;
        float y;
    };
    const Case cases[] = {
        {"right keeps to the row first", 1, 13, 2, 10, 136},
        {"left finds the predecessor in the row", 2, 15, 1, 10, 136},
        {"left to a predecessor in a row above", 3, 15, 1, 10, 136},
        {"up finds the node above without a link", 2, 12, 4, 10, 112},
        {"down by the grid", 4, 14, 2, 10, 136},
        {"down by a link when the column has none", 1, 14, 3, 10, 184},
        {"no link to the right: no move", 3, 13, -1, 0, 0},
        {"a node in row 1 has none above", 4, 12, -1, 0, 0},
    };
    for (const Case& c : cases) {
        for (int i = 1; i <= 4; i++) engc_raise_flag(100 + i);
        engc_raise_flag(400);
        open(nc::file(move_chart(c.from)));
        frames(2);
        ASSERT_EQ(node(c.from).screen_x, 240.0f) << c.name;
        S.mode = kChartNavigate;
        g_sounds.clear();
        frames(1, Pad{{c.button}});
        if (c.to < 0) {
            EXPECT_EQ(S.mode, kChartNavigate) << c.name;
            EXPECT_TRUE(g_sounds.empty()) << c.name;
            continue;
        }
        EXPECT_EQ(S.mode, kChartMoving) << c.name;
        EXPECT_EQ(S.target_node, c.to) << c.name;
        EXPECT_EQ(S.view.total, c.frames) << c.name;
        EXPECT_EQ(S.resume_mode, 2) << c.name;
        EXPECT_EQ(g_sounds, std::vector<int32_t>{10}) << c.name;
        frames(c.frames);
        EXPECT_EQ(S.mode, kChartMoving) << c.name << ": still travelling";
        frames(1);
        EXPECT_EQ(S.mode, kChartNavigate) << c.name;
        EXPECT_EQ(S.resume_mode, 0) << c.name;
        EXPECT_EQ(node(c.to).screen_x, 240.0f) << c.name;
        EXPECT_EQ(node(c.to).screen_y, c.y) << c.name;
        EXPECT_EQ(S.cursor.x, 240) << c.name;
        EXPECT_EQ(S.cursor.y, c.y) << c.name;
        memset(engc_state_bank->flags, 0, sizeof engc_state_bank->flags);
    }
}

TEST_F(node_chart_moves, off_the_row_moves_take_half_the_frames_at_half_scale_and_moves_chain_while_travelling) {
    for (int i = 1; i <= 4; i++) engc_raise_flag(100 + i);
    engc_raise_flag(400);
    open(nc::file(move_chart(1)));
    frames(2);
    S.mode = kChartNavigate;
    cchart_hscale_move(50, 0);
    S.view.x = 240 - 32;   // node 1 at 64 x 50 / 100 = 32 across: back to the centre
    frames(1);
    ASSERT_EQ(node(1).screen_x, 240.0f);
    frames(1, Pad{{14}});
    EXPECT_EQ(S.target_node, 3);
    EXPECT_EQ(S.view.total, 5) << "10 x 50 / 100 frames off the row";
    // A further press while the view travels chains on from the node travelled to: left from 3.
    frames(1, Pad{{15}});
    EXPECT_EQ(S.target_node, 1);
    EXPECT_EQ(S.view.total, 5);
    frames(7);
    EXPECT_EQ(S.mode, kChartNavigate);
    EXPECT_EQ(node(1).screen_x, 240.0f);
}

TEST_F(node_chart_moves, the_free_cursor_goes_to_the_nearest_shown_node_and_keeps_near_the_shown_nodes) {
    for (int i = 1; i <= 4; i++) engc_raise_flag(100 + i);
    open(nc::file(move_chart(1)));
    engc_lower_flag(400);
    frames(2);   // no current node: the view opens on the first shown one, node 1 (64 - 320) brought to 240
    EXPECT_EQ(S.view.x, 176.0f);
    EXPECT_EQ(S.view.y, 40.0f);
    EXPECT_EQ(S.cursor.x, 240);
    // Right held: 6 units a frame, up to two cells (64 units) past the rightmost shown node, node 4
    // at 5 x 32 + 176 = 336 on the screen: the cursor stops at 400, short of the edge, and the
    // view stays.
    for (int f = 0; f < 40; f++) frames(1, Pad{{}, {13}});
    EXPECT_EQ(S.cursor.x, 400);
    EXPECT_EQ(S.view.x, 176.0f);
    // Button 7: the nearest shown node is brought to the centre over 20 frames, then navigation.
    S.cursor.x = 240, S.cursor.y = 136;
    S.view.x = -96 + 10, S.view.y = 0;   // node 4 at (5 x 32 - 86, 32) = (74, 32), node 2 at (74, 96)
    frames(1, Pad{{7}});
    EXPECT_EQ(S.mode, kChartMoving);
    EXPECT_EQ(S.target_node, 2);
    EXPECT_EQ(S.view.total, 20);
    frames(21);
    EXPECT_EQ(S.mode, kChartNavigate);
    EXPECT_EQ(node(2).screen_x, 240.0f);
    // Back to the free cursor, then leave: 30 frames of fade, the opener on the 31st.
    frames(1, Pad{{7}});
    EXPECT_EQ(S.mode, kChartFree);
    frames(1, Pad{{17}});
    EXPECT_EQ(S.mode, kChartLeaving);
    frames(30);
    EXPECT_EQ(engc_handlers.current_id, kChartHandler);
    frames(2);
    EXPECT_EQ(engc_handlers.current_id, 3);
    EXPECT_EQ(S.mode, kChartStart);
}

// ---------------------------------------------------------------------------------------------
// The jump back

class node_chart_jump : public NodeChartTest {
protected:
    // Script 1 read up to a flag raised after its first page; the chart opened on node 1, whose event
    // is script 1's checkpoint, with the cursor on it.
    void SetUp() override {
        NodeChartTest::SetUp();
        cscr_system_start();
        cscene_reset_common();
        cscene_play.state = kPlay;
        cscr_script_test::start("message 16 142 0\n\"A\"\nmessage_end");
        cscr_event_push(3, 1, 0, 0);
        cscr_event_push(4, 1, 0, 0);
        engc_raise_flag(50);
        cscr_event_push(801, 50, 0, 0);
        cscr_system.contexts[0].mode = 32;
        cscr_system.contexts[0].script_id = 9;
        engc_raise_flag(101);
        auto n = chart({{.cell_x = 10, .cell_y = 4, .event_id = 1}, {.cell_x = 14, .cell_y = 4, .event_id = 2}});
        engc_raise_flag(102);
        open(nc::file(n));
        frames(2);
        S.view.x = 240 - 320, S.view.y = 136 - 128;   // node 1 at the centre, under the cursor
        frames(2);
    }
    void TearDown() override {
        engc_part_popup_close();
        NodeChartTest::TearDown();
    }
};

TEST_F(node_chart_jump, a_confirmed_jump_rewinds_context_0_to_the_nodes_event_and_returns_to_the_play_scene) {
    frames(1, Pad{{16}});
    ASSERT_EQ(S.mode, kChartConfirm);
    EXPECT_EQ(S.resume_mode, 1);
    EXPECT_EQ(g_sounds.back(), 1);
    ASSERT_NE(engc_ui.popup_task, nullptr);
    answer_popup(1);
    frames(1);
    EXPECT_EQ(S.mode, kChartLeaving);
    EXPECT_EQ(S.return_handler_id, 3);
    // Context 0 runs script 1 again from its start, the flag raised after the checkpoint is lowered
    // and the ring keeps no entry of it or after it; the play scene will restore.
    const CScriptContext& c = cscr_system.contexts[0];
    EXPECT_EQ(c.script_id, 1);
    EXPECT_EQ(c.mode, 1);
    EXPECT_FALSE(engc_test_flag(50));
    for (const auto& e : cscr_script_test::ring()) EXPECT_EQ(e.kind, 0) << e;
    EXPECT_EQ(cscene_play.state, kPlayRestore);
    frames(31);
    EXPECT_EQ(engc_handlers.current_id, 3);
}

TEST_F(node_chart_jump, a_declined_or_unknown_or_viewing_only_jump_leaves_the_story_alone) {
    frames(1, Pad{{16}});
    ASSERT_EQ(S.mode, kChartConfirm);
    answer_popup(0);
    frames(1);
    EXPECT_EQ(S.mode, kChartFree);
    EXPECT_EQ(cscr_system.contexts[0].mode, 32);
    EXPECT_TRUE(engc_test_flag(50));
    EXPECT_EQ(cscr_event_count(), 3);
    // Node 2's event is not in the ring: sound 5 and nothing else.
    S.view.x -= 128;
    frames(2);
    g_sounds.clear();
    frames(1, Pad{{16}});
    EXPECT_EQ(S.mode, kChartFree);
    EXPECT_EQ(g_sounds, std::vector<int32_t>{5});
    // Viewing only: no popup, no sound.
    S.view.x += 128;
    S.return_handler_id = 2;
    frames(2);
    g_sounds.clear();
    frames(1, Pad{{16}});
    EXPECT_EQ(S.mode, kChartFree);
    EXPECT_TRUE(g_sounds.empty());
}

}  // namespace
