// Engine B's chart view on chart files built here and served by a double of the part files: the
// loader's states, the nodes and extents taken from a file, broken files refused with the view
// kept, the visibility rules, the current node's pulse, the cursor pushing the view, the zoom and
// where nodes land in the sprite list. Expected places are worked out by hand.
#include <gtest/gtest.h>

#include <cstring>
#include <map>
#include <string>
#include <vector>

#include "game/engine_b/banks.h"
#include "game/engine_b/draw.h"
#include "game/engine_b/engine_b.h"
#include "game/engine_b/parts/part_files.h"
#include "game/engine_b/parts/records.h"
#include "game/engine_b/script/script.h"
#include "game/foundation/heaps.h"
#include "game/gfx/gfx_textures.h"
#include "game/pad/gutil_pad.h"
#include "tests/game/app/app_env.h"

namespace {

// googletest takes ownership of the registered environment. The variable exists only so that the
// registration runs during static initialisation, before the tests start.
[[maybe_unused]] const auto* g_env = ::testing::AddGlobalTestEnvironment(new app_test::HeapEnv);

// One node as chart() writes it. The two lists have no fixed size, so they follow the node's 32
// fixed bytes, which hold only their counts.
struct Node {
    int16_t id, x, y, z, w, h;
    int16_t src[4];
    int16_t flag;
    std::vector<uint32_t> first, second;
    int16_t rule;
};

// Low byte first. Taking an int lets negative fields through: -1 becomes FF FF.
void put16(std::string& s, int v) { s += std::string{(char)(v & 0xFF), (char)((v >> 8) & 0xFF)}; }
void put32(std::string& s, uint32_t v) { s += std::string{(char)v, (char)(v >> 8), (char)(v >> 16), (char)(v >> 24)}; }

// A chart file: header, nodes, images {id, size, data at the next multiple of 16}, trailer.
std::string chart(const std::vector<Node>& nodes, int32_t origin, const std::vector<int16_t>& images = {},
                  bool trailer = true) {
    // The header takes 28 bytes: the magic and six 32-bit words, with the node count at offset 4,
    // the image count at 12 and the origin at 20. The broken-file test patches and cuts files at
    // these offsets, so a change of layout here must be carried over there.
    std::string f = "CHRT";
    put32(f, (uint32_t)nodes.size());
    put32(f, 0);
    put32(f, (uint32_t)images.size());
    put32(f, 0);
    put32(f, (uint32_t)origin);
    put32(f, 0);
    for (const Node& n : nodes) {
        // Sixteen 16-bit values, 32 bytes in all. The list lengths come after the flag and before
        // the rule, and two zero values fill the record.
        for (int v : {(int)n.id, (int)n.x, (int)n.y, (int)n.z, (int)n.w, (int)n.h, (int)n.src[0], (int)n.src[1],
                      (int)n.src[2], (int)n.src[3], (int)n.flag, (int)n.first.size(), (int)n.second.size(),
                      (int)n.rule, 0, 0})
            put16(f, v);
        // The lists lie back to back, so the second one starts at the index given by the first
        // one's count.
        for (uint32_t v : n.first) put32(f, v);
        for (uint32_t v : n.second) put32(f, v);
    }
    for (int16_t id : images) {
        put16(f, id);
        put32(f, 5);
        // The padding counts from the start of the file, not from the image record. With two nodes
        // without lists the record starts at 28 + 64 = 92, its id and size end at 98, and the data
        // starts at 112.
        f.resize((f.size() + 15) & ~(size_t)15, '\0');
        f += "IMAGE";
    }
    if (trailer) f += "CEND";
    return f;
}

// The served files by name. A test adds or replaces an entry before it requests the chart.
std::map<std::string, std::string> g_files;

const EngbPartFileOps kFiles = {
    [](const char* name) -> uint32_t {
        // An absent name reports size 0, which is how the missing-file case reaches the loader.
        auto it = g_files.find(name);
        return it == g_files.end() ? 0u : (uint32_t)it->second.size();
    },
    [](const char* name, uint32_t size) -> void* {
        // Each read hands out a fresh heap block that nothing in this fixture frees: it passes to
        // the chart code, and the refused cases check that it is gone.
        void* b = gmem_alloc(size);
        memcpy(b, g_files.at(name).data(), size);
        return b;
    },
    [](RefHandle*, uint32_t, const char*, const void*, uint32_t) {},
};

EngineTexture g_texture{};

// The black layer's rectangles: {x, y, z, w, h, alpha} in output pixels.
std::vector<std::vector<int64_t>> g_rects;
const EngbDrawOps kOps = {
    [](const RefHandle*, uint32_t, int32_t, int32_t, float, float, float, float, float, float, float, float, float) {},
    [](int32_t x, int32_t y, int32_t z, int32_t w, int32_t h, uint32_t colour, int32_t) {
        // Only the top byte of the colour, the alpha, is kept, since that is the part the fade
        // changes.
        g_rects.push_back({x, y, z, w, h, colour >> 24});
    },
    nullptr,
    nullptr,
};

// The view is a global that v merely refers to, so state would leak from one test to the next.
// That is why the chart is reset both before and after each test.
struct engb_parts_chart : ::testing::Test {
    BChartView& v = engb_chart_view;
    void SetUp() override {
        g_files.clear();
        engb_part_display_setup(1);
        engb_part_file_ops_set(&kFiles);
        engb_draw_ops_set(&kOps);
        g_rects.clear();
        memset(engb_game_bank, 0, sizeof *engb_game_bank);
        engb_system_bank_reset();
        memset(&bscr_system.ctx[0].args, 0, sizeof bscr_system.ctx[0].args);
        gsys_pad_records_clear();
        engb_part_chart_reset();
        // The texture is a static object, so its count starts far above what releasing the handle
        // takes away and does not reach zero.
        g_texture.refs = 1000;
        handle_init_from_ptr(&v.texture, (EngineResource*)&g_texture, 1, 0);
        engb_sprite_list_clear();
    }
    void TearDown() override {
        // The reset runs while the file and draw tables are still installed. They are taken out
        // only after the chart and its texture handle are let go.
        engb_part_chart_reset();
        handle_release(&v.texture);
        engb_part_file_ops_set(nullptr);
        engb_draw_ops_set(nullptr);
        engb_sprite_list_clear();
    }
    // Requests chart 3 and steps the loader until it is idle; the number of steps.
    int load(const std::string& file) {
        // The name carries the chart number in two digits, so it has to agree with the 3 requested
        // below.
        g_files["engb/chart03.bin"] = file;
        engb_part_chart_request(3);
        // The limit of 10 stops a loader that never becomes idle from hanging the test. The count
        // says nothing about success: a refused file also takes 3 steps.
        int steps = 0;
        while (!engb_part_chart_is_idle() && steps < 10) engb_part_chart_load_step(), steps++;
        return steps;
    }
    // Replaces the state of pad 0 with these logical buttons. Nothing here advances the pad, so a
    // press stays set for every later input call until the next hold().
    void hold(std::initializer_list<int> buttons, bool press = false) {
        gsys_pad_records_clear();
        for (int b : buttons) {
            gsys_pad_records[0].held |= gutil_pad_data().logical_masks[b];
            if (press) gsys_pad_records[0].pressed |= gutil_pad_data().logical_masks[b];
        }
    }
};

// The base that other nodes are copied from: no flag (-1), no lists, and a right edge at 100 + 160
// = 260, well inside the 640 minimum width.
const Node kPlain = {1, 100, 60, 15010, 160, 96, {0, 0, 160, 96}, -1, {}, {}, 0};

TEST_F(engb_parts_chart, a_requested_file_loads_in_three_steps_into_nodes_and_extents) {
    EXPECT_EQ(v.zoom, 100);
    EXPECT_EQ(v.cursor_x, 320);
    EXPECT_EQ(v.cursor_y, 224);
    EXPECT_EQ(v.file_id, -1);
    EXPECT_TRUE(engb_part_chart_is_idle());
    engb_part_chart_request(0);
    EXPECT_TRUE(engb_part_chart_is_idle()) << "id 0 asks for nothing";

    Node wide = kPlain;
    // The source right and bottom go down to a multiple of 4: 515 becomes 512 and 7 becomes 4. The
    // right edge, 600 + 100 = 700, is the furthest of the three nodes and sets the width.
    wide.id = 2, wide.x = 600, wide.w = 100, wide.src[2] = 515, wide.src[3] = 7, wide.first = {4, 5}, wide.second = {6};
    Node rounded_right_only = kPlain;
    rounded_right_only.id = 3, rounded_right_only.src[2] = 1023, rounded_right_only.src[3] = -5;
    EXPECT_EQ(load(chart({kPlain, wide, rounded_right_only}, 350, {7, 9})), 3);
    EXPECT_EQ(v.file_id, 3);
    EXPECT_EQ(v.file_open, 1);
    EXPECT_EQ(v.nodes[1].id, 2);
    EXPECT_EQ(v.nodes[1].src[2], 512);
    EXPECT_EQ(v.nodes[1].src[3], 4);
    EXPECT_EQ(v.nodes[2].src[2], 1020);
    EXPECT_EQ(v.nodes[2].src[3], -5) << "a bottom of 0 or less is kept";
    EXPECT_EQ(v.nodes[1].first_count, 2);
    // Both lists end up in one array, so index 2, just past the two first values, holds the second
    // list's 6.
    EXPECT_EQ(v.nodes[1].conditions[2], 6u);
    EXPECT_EQ(v.height_extent, 448);
    EXPECT_EQ(v.width_extent, 700);
    EXPECT_EQ(v.image_ids[0], 7);
    EXPECT_EQ(v.image_ids[1], 9);
    EXPECT_EQ(v.scroll_x, 30) << "origin - 320 with the trailer";

    engb_part_chart_reset();
    load(chart({kPlain}, 350, {}, false));
    EXPECT_EQ(v.scroll_x, 0) << "no trailer";
    EXPECT_EQ(v.width_extent, 640) << "at least 640";
}

TEST_F(engb_parts_chart, broken_files_are_refused_and_the_view_keeps_its_nodes) {
    // Layout used by the cases below: nodes at 28 and 60, the image's id at 92, its size at 94,
    // its data from 112 to 117, then the trailer, 121 bytes in all.
    const std::string good = chart({kPlain, kPlain}, 320, {1});
    auto with32 = [&](size_t at, uint32_t value) {
        std::string f = good;
        memcpy(&f[at], &value, 4);
        return f;
    };
    Node many = kPlain;
    many.second.assign(71, 1);
    Node five = kPlain;
    five.first = {1, 2, 3, 4, 5};
    struct Case {
        const char* why;
        std::string file;
    } cases[] = {
        {"shorter than its header", good.substr(0, 27)},
        {"another magic", "XHRT" + good.substr(4)},
        {"1025 nodes", with32(4, 1025)},
        {"a negative node count", with32(4, 0xFFFFFFFFu)},
        {"17 images", with32(12, 17)},
        {"a node cut short", good.substr(0, 28 + 32 + 10)},
        {"71 condition values", chart({many}, 320)},
        {"conditions past the end", chart({five}, 320).substr(0, 28 + 32 + 8)},
        {"an image past the end", good.substr(0, good.size() - 6)},
        {"an image size past the end", with32(28 + 64 + 2, 0x7FFFFFF0u)},
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(k.why);
        engb_part_chart_reset();
        // A recognisable chart goes in first so that there is something to keep. Its origin gives
        // a scroll of 400 - 320 = 80, whereas the patched files carry origin 320, which would give
        // 0.
        load(chart({{9, 1, 2, 3, 4, 5, {0, 0, 4, 5}, -1, {}, {}, 0}}, 400));
        ASSERT_EQ(v.nodes[0].id, 9);
        EXPECT_EQ(load(k.file), 3);
        EXPECT_EQ(v.nodes[0].id, 9) << "the nodes in place stay";
        EXPECT_EQ(v.nodes[0].x, 1);
        EXPECT_EQ(v.scroll_x, 80);
        EXPECT_EQ(v.header[4], 1) << "the header in place stays";
        EXPECT_EQ(v.buffer, nullptr) << "the refused block is freed";
    }
    // The loader is stepped by hand here because load() would put the file back in the map. Node 9
    // is still in place from the last case.
    g_files.clear();
    engb_part_chart_request(3);
    for (int k = 0; k < 3; k++) engb_part_chart_load_step();
    EXPECT_TRUE(engb_part_chart_is_idle()) << "a missing file ends idle too";
    EXPECT_EQ(v.nodes[0].id, 9);
}

TEST_F(engb_parts_chart, nodes_show_by_their_flag_their_first_list_or_their_rule_over_the_second) {
    // Pair flags (101, 0) and (102, 0) set, (103, 0) clear; register 0 of the main script is 7.
    engb_set_pair_flag(101, 0, 1);
    engb_set_pair_flag(102, 0, 1);
    // A condition value is met by its pair flag or by being equal to this register, so 7 counts as
    // met without a flag.
    bscr_system.ctx[0].args[0] = 7;
    engb_set_flag(50, 1);
    // Each case becomes one node of a single file, in the same order, so case i is checked against
    // node i.
    struct Case {
        const char* what;
        int16_t flag;
        std::vector<uint32_t> first, second;
        int16_t rule;
        bool visible;
    } cases[] = {
        {"its flag", 50, {}, {}, 0, true},
        {"nothing", 51, {}, {}, 0, false},
        {"a first value by pair flag", -1, {103, 101}, {}, 0, true},
        {"a first value by register 0", -1, {7}, {}, 0, true},
        {"no first value met, no second list", -1, {103}, {}, 1, false},
        {"rule 0: one second value met", -1, {}, {103, 102}, 0, true},
        {"rule 0: none met", -1, {}, {103, 104}, 0, false},
        {"rule 1: all met", -1, {}, {101, 102, 7}, 1, true},
        {"rule 1: one fails", -1, {}, {101, 103}, 1, false},
        {"rule 1: a clear 0 counts as neither", -1, {}, {0, 101}, 1, true},
        {"rule 1: only a clear 0", -1, {}, {0}, 1, false},
        {"rule 2", -1, {}, {101}, 2, false},
    };
    std::vector<Node> nodes;
    for (const Case& k : cases) {
        Node n = kPlain;
        n.flag = k.flag, n.first = k.first, n.second = k.second, n.rule = k.rule;
        nodes.push_back(n);
    }
    load(chart(nodes, 320));
    // Every node starts visible, so a hidden result must have been written by the update.
    for (auto& n : v.nodes) n.visible = 1;
    engb_part_chart_update_visibility();
    for (size_t i = 0; i < std::size(cases); i++) EXPECT_EQ(v.nodes[i].visible, cases[i].visible) << cases[i].what;
}

TEST_F(engb_parts_chart, the_current_node_pulses_red_on_screen_and_the_zoom_halves_it_around_the_centre) {
    Node current = kPlain;
    current.first = {107};
    Node below = kPlain;
    // This node also belongs to scene 107 but lies too low to be drawn, which separates being
    // current from being on screen.
    below.id = 2, below.y = 513, below.first = {107};
    Node other = kPlain;
    other.id = 3, other.x = 300, other.y = 300, other.h = 100, other.first = {5};
    load(chart({current, below, other}, 320));
    engb_set_flag(1107, 1);   // chart 3's second scene flag: scene 107
    EXPECT_EQ(engb_part_chart_current_scene(), 107);
    for (int i = 0; i < 3; i++) v.nodes[i].visible = 1;
    engb_part_chart_set_mode(1);

    // Frame 1: placed, not yet drawn (no highlight before the first blink).
    engb_part_chart_draw();
    EXPECT_TRUE(g_rects.empty()) << "the black layer at alpha 0";
    EXPECT_EQ(engb_sprite_list.count, 0);
    EXPECT_EQ(v.nodes[0].on_screen, 1);
    EXPECT_EQ(v.nodes[1].on_screen, 0) << "sy 513";
    EXPECT_EQ(v.height_extent, 833) << "the lowest visible node, on screen or not: 513 + 96 + 224";
    std::vector<int32_t> greens;
    // One full cycle: 31 frames from 128 up to 255, both ends included, and 31 back down. The list
    // is cleared each frame so that its count covers one draw only.
    for (int f = 0; f < 62; f++) {
        engb_part_chart_blink();
        engb_sprite_list_clear();
        engb_part_chart_draw();
        ASSERT_EQ(engb_sprite_list.count, 2) << "the current node and the other; not the one below";
        greens.push_back(engb_sprite_list.entries[0].colour[1]);
        EXPECT_EQ(engb_sprite_list.entries[1].colour[1], 254) << "a node that is not current rests at 128";
    }
    const BSpriteCommand& s = engb_sprite_list.entries[0];
    EXPECT_EQ(std::vector<int32_t>({s.x, s.y, s.w, s.h, s.z}), std::vector<int32_t>({76, 37, 121, 59, 15010}));
    // Blue is compared with green, so the two must fall together while red and alpha stay at 255.
    // That is what turns the node red.
    EXPECT_EQ(std::vector<int32_t>({s.colour[0], s.colour[2], s.colour[3], s.colour[12]}),
              std::vector<int32_t>({255, s.colour[1], 255, 255}));
    EXPECT_EQ(std::vector<int>({s.tag, s.variant, s.pass, s.scale_flag}), std::vector<int>({1, 1, 1, 1}));
    // 128 -> 255 over 30 frames, then back: green 510 - 2v.
    EXPECT_EQ(greens[0], 254);
    // The division drops the fraction: 3967 / 30 gives 132, and green is 510 - 264 = 246.
    EXPECT_EQ(greens[1], 246) << "v = (29 x 128 + 255) / 30 = 132";
    EXPECT_EQ(greens[30], 0);
    EXPECT_EQ(greens[31], 0) << "the first step down starts at 255";
    EXPECT_EQ(greens[32], 10) << "v = (29 x 255 + 128) / 30 = 250";
    EXPECT_EQ(greens[61], 254);
    EXPECT_EQ(v.nodes[1].highlight, 128) << "off screen: no pulse";

    // The zoom: a second press while it runs does nothing; 30 frames later nodes are half size.
    hold({11}, true);
    engb_part_chart_input();
    engb_part_chart_draw();
    engb_part_chart_draw();
    // The first draw uses step 0 and leaves 100. The second uses step 1: (29 x 100 + 50) / 30 =
    // 98, which leaves the step counter at 2.
    EXPECT_EQ(v.zoom, 98);
    engb_part_chart_input();
    EXPECT_EQ(v.zoom_step, 2) << "not restarted";
    // With the two draws above this makes 31, covering steps 0 to 30, so the last one lands
    // exactly on 50.
    for (int f = 0; f < 29; f++) engb_part_chart_draw();
    EXPECT_EQ(v.zoom, 50);
    EXPECT_EQ(v.zoom_frames, 0);
    engb_sprite_list_clear();
    engb_part_chart_draw();
    const BSpriteCommand& z = engb_sprite_list.entries[0];
    // The size drops from 121 x 59 to 61 x 30, while the corner moves inwards from (76, 37) to
    // (158, 116).
    EXPECT_EQ(std::vector<int32_t>({z.x, z.y, z.w, z.h}), std::vector<int32_t>({158, 116, 61, 30}));
    hold({11}, true);
    engb_part_chart_input();
    EXPECT_EQ(v.zoom_to, 100) << "and back";

    // Hidden: only the black layer's fade runs.
    engb_part_chart_fade(255, 2);
    engb_part_chart_set_mode(0);
    engb_sprite_list_clear();
    std::vector<int32_t> fade;
    g_rects.clear();
    for (int f = 0; f < 4; f++) engb_part_chart_draw(), fade.push_back(v.fade);
    EXPECT_EQ(fade, (std::vector<int32_t>{0, 127, 255, 255}));
    EXPECT_EQ(engb_sprite_list.count, 0);
    // Four draws give three rectangles, because nothing is drawn at alpha 0.
    ASSERT_EQ(g_rects.size(), 3u);
    // 640 x 448 units by the scale pair 4 and 1080 / 272: 2560 x 1778 pixels.
    EXPECT_EQ(g_rects[0], (std::vector<int64_t>{0, 0, 14000, 2560, 1778, 127}));
}

TEST_F(engb_parts_chart, the_cursor_pushes_the_view_at_the_edges_within_the_content) {
    Node wide = kPlain;
    wide.x = 600, wide.w = 60;   // 660 wide
    load(chart({wide}, 300));
    // 300 - 320 = -20 is also the lowest scroll that a width of 660 allows, so the view starts at
    // its right-hand limit.
    EXPECT_EQ(v.scroll_x, -20);
    v.cursor_x = 18;
    hold({15});
    std::vector<int32_t> scroll;
    for (int f = 0; f < 7; f++) {
        engb_part_chart_input();
        EXPECT_EQ(v.cursor_x, 18);
        scroll.push_back(v.scroll_x);
    }
    // With the cursor held at 18, each call moves the view by 4 until it stops at 0 after five
    // calls.
    EXPECT_EQ(scroll, (std::vector<int32_t>{-16, -12, -8, -4, 0, 0, 0}));
    v.cursor_x = 460;
    hold({13});
    // The cursor stops at 462 instead of 464. Eight calls are more than the five pushes of 4
    // needed to go from 0 to -20, so the limit is really tested.
    for (int f = 0; f < 8; f++) engb_part_chart_input();
    EXPECT_EQ(v.cursor_x, 462);
    EXPECT_EQ(v.scroll_x, -20) << "at least 640 - 660";
    // Down by the truncated vertical factor (3); the content is 448 high, so the view stays.
    v.cursor_y = 250;
    hold({14});
    engb_part_chart_input();
    EXPECT_EQ(v.cursor_y, 253);
    engb_part_chart_input();
    // A full step would give 256, but the cursor stops at 254.
    EXPECT_EQ(v.cursor_y, 254);
    EXPECT_EQ(v.scroll_y, 0);
    hold({12, 15});
    v.cursor_x = 100;
    engb_part_chart_input();
    // Both axes move in the same call: 100 - 4 = 96 and 254 - 3 = 251.
    EXPECT_EQ(std::vector<int32_t>({v.cursor_x, v.cursor_y}), std::vector<int32_t>({96, 251}));
}

}  // namespace
