// The main game's flow hooks with recording doubles of two screens and the later screens: what
// the frame hook empties before the modes run, the boot load through the pending-load list, the
// boot hook's resets, the queued texts' records, the screen fades and the integer blend. The late
// hook's layer order is the p0_layers suite's.
#include <gtest/gtest.h>

#include <climits>
#include <cstring>
#include <string>
#include <vector>

#include "game/app/app.h"
#include "game/app/flow.h"
#include "game/foundation/gfx_object.h"
#include "game/program0/screens/frames.h"
#include "game/program0/screens/sprites.h"
#include "game/util/font_table.h"
#include "game/util/picture_slots.h"
#include "game/util/scaled_draw.h"
#include "tests/game/app/app_env.h"

namespace {

[[maybe_unused]] const auto* g_env = ::testing::AddGlobalTestEnvironment(new app_test::HeapEnv);

std::vector<std::string> g_trace;
void note(const std::string& s) { g_trace.push_back(s); }

// The mode machine's boot mode as the game's runs it: the boot step every frame, the boot hook on
// the frame it finishes.
int32_t g_count_at_step = -1;
bool g_overlay_active;
std::vector<int> g_group_results;   // per group: frames to answer "not yet" first
std::vector<FontTextRecord> g_texts;
std::vector<std::string> g_text_strings;
struct Rect {
    int32_t x, y, z, w, h, c[4];
};
std::vector<Rect> g_rects;

}  // namespace

// What the queues held when the modes ran.
int32_t g_rects_at_step = -1, g_sprites_at_step = -1;
uint8_t g_frame_open_at_step;

// Two screens of the mode machine record that they ran.
void mode_music_select_enter() {
    g_count_at_step = scr_text_queue.count;
    g_rects_at_step = mode_queued_rects.count;
    g_sprites_at_step = mode_sprite_queue.count;
    g_frame_open_at_step = mode_frame_records[2].open;
    note("mode 300");
}
bool mode_save_enter() {
    note("mode 10");
    return false;
}
// The screens' state as the boot hook's later steps see it.
int32_t g_alpha_at_chart, g_sprite_colour_at_chart, g_latch_at_save;
void mode_chart_boot_clear() {
    note("mode_chart_boot_clear");
    g_alpha_at_chart = gutil_picture_layer.background[0][3];
    g_sprite_colour_at_chart = mode_sprite_block.records[5].colour[0];
}
void mode_save_prepare_boot() {
    note("mode_save_prepare_boot mode " + std::to_string(mode_word));
    g_latch_at_save = mode_sprite_block.latches[1].requested;
}
FontTable g_font_table;
FontTable* gutil_font_table() { return &g_font_table; }
void gutil_font_draw_text(FontTable* t, const FontTextRecord* r) {
    EXPECT_EQ(t, &g_font_table);
    g_texts.push_back(*r);
    g_text_strings.push_back(r->text);
    note(std::string("text ") + r->text);
}
void gutil_font_flush(FontTable*) { note("flush"); }
bool flow_boot_group_load(int32_t group, LoadTask*) {
    note("group " + std::to_string(group));
    if (g_group_results[group] > 0) {
        g_group_results[group]--;
        return false;
    }
    return true;
}

namespace {

// The scaled rectangles as the sprite routines receive them (display pixels at scale 1, packed
// colour bytes).
const GutilSpriteOps kRectRecorder = {
    [](const RefHandle*, uint32_t, uint32_t, uint32_t, float, float, float, float, float, float, float, float,
       float) {},
    [](int32_t x, int32_t y, int32_t z, int32_t w, int32_t h, uint32_t colour, uint32_t) {
        g_rects.push_back({x, y, z, w, h,
                           {(int32_t)(colour & 255), (int32_t)(colour >> 8 & 255), (int32_t)(colour >> 16 & 255),
                            (int32_t)(colour >> 24)}});
        note("rect " + std::to_string(z));
    },
    nullptr,
    nullptr,
};

class app_flow : public ::testing::Test {
  protected:
    AppOps ops_ = *app_default_ops();
    void SetUp() override {
        gutil_sprite_ops_set(&kRectRecorder);
        screen_scale_x = screen_scale_y = 1.0f;
        g_trace.clear();
        g_texts.clear();
        g_text_strings.clear();
        g_rects.clear();
        g_overlay_active = false;
        g_group_results.assign(kBootGroups, 0);
        flow_boot_load_state = 0;
        memset(&scr_text_queue, 0, sizeof scr_text_queue);
        memset(&scr_fades, 0, sizeof scr_fades);
        memset(&scr_tween74_table, 0, sizeof scr_tween74_table);
        memset(&scr_tween56_table, 0, sizeof scr_tween56_table);
        ops_.overlay_active = [] { return g_overlay_active; };
        app_ops_set(&ops_);
    }
    void TearDown() override {
        app_ops_set(nullptr);
        app_load_tasks_clear();
    }
    static void queue(const char* text, uint32_t control) {
        TextDrawCommand& c = scr_text_queue.commands[scr_text_queue.count++];
        c = {};
        strcpy(c.text, text);
        c.control = control;
    }
};

}  // namespace

// The frame hook empties the queued rectangles, the sprite requests and the texts before the modes
// run; an open frame record stays. The fini hook's release resets the screen layer.
TEST_F(app_flow, InitAndFrameHooks) {
    mode_boot_done = 1;
    mode_word = 10;
    flow_init_hook();
    EXPECT_EQ(mode_boot_done, 0);
    EXPECT_EQ(mode_word, 9000);
    scr_text_queue.count = 5;
    int32_t colour[16];   // four corners of r, g, b, a
    for (int32_t& c : colour) c = 128;
    ASSERT_EQ(mode_rect_queue(0, 1, 2, 3, 4, 5, colour, 1), 0);
    const RefHandle none = {nullptr};
    mode_sprite_draw(&none, colour, 0, 0, 0, 1, 1, 0, 0, 1, 1, 0, 0, 1);
    ASSERT_EQ(mode_sprite_queue.count, 1);
    mode_frame_open(2, 0, 1);
    mode_word = 300;
    flow_frame_hook();
    EXPECT_EQ(g_count_at_step, 0) << "the queue is emptied before the modes run";
    EXPECT_EQ(g_rects_at_step, 0);
    EXPECT_EQ(g_sprites_at_step, 0);
    EXPECT_EQ(g_frame_open_at_step, 1) << "frame records last until they are closed";
    EXPECT_EQ(scr_screen_mode, 1) << "the virtual screen is set up for the program";
    EXPECT_EQ(scr_virtual_width, 480);
    EXPECT_EQ(g_trace, (std::vector<std::string>{"mode 300"}));
    flow_game_flag = 1;
    scr_fades.b.colour[3] = 128;
    flow_fini_hook();
    EXPECT_EQ(flow_game_flag, 0);
    EXPECT_EQ(mode_frame_records[2].open, 0) << "the release resets the screen layer";
    EXPECT_EQ(scr_fades.b.colour[3], 0);
}

// Thirteen groups, one callback per frame at most and in the order added; a group that answers
// "not yet" is asked again the next frame; the boot hook runs in the frame the last one finished.
TEST_F(app_flow, BootLoadsTheGroupsOnePerFrameThenBoots) {
    g_group_results[4] = 2;
    flow_init_hook();
    memset(scr_save_data, 0xAB, sizeof scr_save_data);
    memset(&scr_tween74_table, 0xAB, sizeof scr_tween74_table);
    memset(&scr_tween56_table, 0xAB, sizeof scr_tween56_table);
    memset(&scr_fades, 0xAB, sizeof scr_fades);
    scr_fades.shake = 0;
    gutil_picture_layer.background[0][3] = 7;
    mode_sprite_block.records[5].colour[0] = 9;
    mode_frame_records[1].open = 1;
    std::vector<std::string> groups;
    int frames = 0;
    while (!(mode_boot_done & 1) && frames < 40) {
        g_trace.clear();
        flow_frame_hook();
        frames++;
        for (const std::string& s : g_trace)
            if (s.rfind("group ", 0) == 0) groups.push_back(s + " @" + std::to_string(frames));
        if (mode_boot_done & 1) break;
        ASSERT_EQ(mode_word, 9000);
    }
    // Frame 1 adds the tasks; frames 2..16 run groups 0..12, group 4 three times.
    std::vector<std::string> want;
    int frame = 2;
    for (int g = 0; g < kBootGroups; g++)
        for (int k = 0; k < (g == 4 ? 3 : 1); k++)
            want.push_back("group " + std::to_string(g) + " @" + std::to_string(frame++));
    EXPECT_EQ(groups, want);
    EXPECT_EQ(frames, 16);
    EXPECT_EQ(flow_boot_load_state, 0);
    EXPECT_EQ(mode_word, 10);
    const std::vector<std::string> tail(g_trace.end() - 2, g_trace.end());
    EXPECT_EQ(tail, (std::vector<std::string>{"mode_chart_boot_clear", "mode_save_prepare_boot mode 10"}));
    EXPECT_EQ(g_sprite_colour_at_chart, 128) << "the sprite images are released (their colours 128)";
    EXPECT_EQ(g_alpha_at_chart, 128) << "the picture slots are set up again";
    EXPECT_EQ(mode_frame_records[1].open, 0) << "the box reset zeroes the frame records";
    EXPECT_EQ(g_latch_at_save, -1) << "the boot registration's screen reset runs before the save screen's";
    const auto all = [](const void* p, size_t n, uint8_t v) {
        for (size_t i = 0; i < n; i++)
            if (((const uint8_t*)p)[i] != v) return false;
        return true;
    };
    EXPECT_TRUE(all(scr_save_data, sizeof scr_save_data, 0));
    EXPECT_TRUE(all(&scr_tween74_table, 1196, 0));
    EXPECT_TRUE(all(&scr_tween56_table, sizeof scr_tween56_table, 0xAB)) << "the 56-byte tweens are kept";
    EXPECT_TRUE(all(&scr_fades, sizeof scr_fades, 0));
    // Mode 10: the boot step is not asked again.
    g_trace.clear();
    flow_frame_hook();
    EXPECT_EQ(g_trace.back(), "mode 10");
}

TEST_F(app_flow, LateHookDrawsNothingBeforeBoot) {
    mode_boot_done = 0;
    queue("early", 0);
    scr_fades.mode = 1;
    scr_fades.a.colour[3] = 255;
    flow_late_hook();
    EXPECT_TRUE(g_trace.empty());
    EXPECT_TRUE(g_rects.empty());
}

// The record's fields from the command's control word, worked out by hand.
TEST_F(app_flow, TextRecordFromTheControlWord) {
    TextDrawCommand& c = scr_text_queue.commands[0];
    c = {-12, 34, 500, {1, 2, 3, 4}, 0, "hello", {}, {}};
    c.control = 150u | 5u << 16 | 1u << 20 | 2u << 21 | 1u << 23;   // 0x00D50096
    ASSERT_EQ(c.control, 0x00D50096u);
    scr_text_queue.count = 1;
    flow_text_layer_draw(0);
    EXPECT_TRUE(g_texts.empty());
    flow_text_layer_draw(1);
    ASSERT_EQ(g_texts.size(), 1u);
    const FontTextRecord& r = g_texts[0];
    EXPECT_EQ(r.x, -12);
    EXPECT_EQ(r.y, 34);
    EXPECT_EQ(r.z, 500);
    EXPECT_EQ(r.text, c.text);
    EXPECT_EQ(r.size_h, 150);
    EXPECT_EQ(r.size_v, 150);
    EXPECT_EQ(r.font, 2);
    EXPECT_EQ(r.style, 5);
    EXPECT_EQ(r.fixed_pitch, 1);
    EXPECT_EQ(r.colour, 0x04030201u);
}

// A fade of 10 frames from (0, 0, 0, 0) to (200, 100, 50, 250): call k blends with step k; after
// the eleventh the colour is the end colour and the fade stops.
TEST_F(app_flow, FadesBlendThenStop) {
    scr_fades.mode = 1;
    FadeOverlay& a = scr_fades.a;
    a = {{0, 0, 0, 0}, {0, 0, 0, 0}, {200, 100, 50, 250}, 10, 0};
    struct Step {
        int call;
        uint8_t colour[4];
    } steps[] = {
        {1, {0, 0, 0, 0}},         // step 0
        {2, {20, 10, 5, 25}},      // step 1
        {4, {60, 30, 15, 75}},     // step 3
        {11, {200, 100, 50, 250}}, // step 10
    };
    int call = 0;
    for (const Step& s : steps) {
        while (call < s.call) {
            flow_screen_fades();
            call++;
        }
        EXPECT_EQ(memcmp(a.colour, s.colour, 4), 0) << "call " << call << ": " << +a.colour[0] << " " << +a.colour[3];
    }
    EXPECT_EQ(a.length, 0);
    EXPECT_EQ(a.step, 0);
    g_rects.clear();
    flow_screen_fades();
    EXPECT_EQ(memcmp(a.colour, steps[3].colour, 4), 0) << "the colour stays";
    ASSERT_EQ(g_rects.size(), 1u);
    EXPECT_EQ(g_rects[0].z, 19000);
    EXPECT_EQ(g_rects[0].w, 480);
    EXPECT_EQ(g_rects[0].h, 272);
    EXPECT_EQ(g_rects[0].c[0], 255) << "200 on the 0..128 scale";
    EXPECT_EQ(g_rects[0].c[3], 255) << "250 on the 0..128 scale";

    // Fade B at its own depth; neither while the overlay is active; A not while the mode word is 0;
    // neither with alpha 0.
    scr_fades.b.colour[3] = 1;
    struct Case {
        bool overlay;
        int32_t draw;
        uint8_t alpha_a;
        std::vector<int32_t> depths;
    } cases[] = {
        {false, 1, 250, {19000, 29000}},
        {true, 1, 250, {}},
        {false, 0, 250, {29000}},
        {false, 1, 0, {29000}},
    };
    for (const Case& k : cases) {
        g_rects.clear();
        g_overlay_active = k.overlay;
        scr_fades.mode = k.draw;
        a.colour[3] = k.alpha_a;
        flow_screen_fades();
        std::vector<int32_t> depths;
        for (const Rect& r : g_rects) depths.push_back(r.z);
        EXPECT_EQ(depths, k.depths) << k.overlay << " " << k.draw << " " << +k.alpha_a;
    }
}

TEST(app_flow_blend, IntegerBlend) {
    struct Case {
        int32_t a, b, n, t, want;
    } cases[] = {
        {0, 100, 1, 3, 33},   {100, 0, 1, 3, 66},  {5, 9, 0, 0, 0},    {5, 9, 0, 4, 5},
        {5, 9, 4, 4, 9},      {-10, 10, 1, 4, -5}, {0, 7, 1, 2, 3},    {0, -7, 1, 2, -3},   // toward zero
        {INT_MIN, 0, 0, -1, INT_MIN},                                                       // the one overflow
    };
    for (const Case& k : cases)
        EXPECT_EQ(gutil_lerp_int(k.a, k.b, k.n, k.t), k.want) << k.a << " " << k.b << " " << k.n << " " << k.t;
}
