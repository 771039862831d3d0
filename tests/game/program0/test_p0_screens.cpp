// Program 0's collection, scenario select and scene replay screens, and the checked readers of the
// collection, scenario and chart files: each screen entered from its caller through the mode word,
// run frame by frame on the recording doubles (pad script and frames in, mode word, state, draw
// list and sound calls out) and left back to its caller.
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <string>

#include "game/app/sprite_draw.h"
#include "game/foundation/module_exit.h"
#include "game/gfx/gfx_textures.h"
#include "game/program0/chart.h"
#include "game/program0/collection.h"
#include "game/program0/map_data.h"
#include "game/program0/music_room.h"
#include "game/program0/music_select.h"
#include "game/program0/name_entry.h"
#include "game/program0/p0_screens_data.h"
#include "game/program0/play_screen.h"
#include "game/program0/replay.h"
#include "game/program0/scenario.h"
#include "game/program0/sysmenu.h"
#include "game/program0/title.h"
#include "game/program0/screens/frames.h"
#include "game/program0/screens/sprites.h"
#include "game/util/font_table.h"
#include "tests/game/app/app_env.h"
#include "tests/game/program0/p0_screens_env.h"
#include "tools/fixture_data/p0_lists_build.h"

[[maybe_unused]] static const auto* g_env = ::testing::AddGlobalTestEnvironment(new app_test::HeapEnv);

FontTable* gutil_font_table() { return nullptr; }
void gutil_font_draw_text(FontTable*, const FontTextRecord* r) {
    using p0_layers_test::g_drawn;
    g_drawn.push_back({'t', nullptr, (float)r->x, (float)r->y, (float)r->z, 0, 0, 0, 0, 0, 0, r->colour, {}, r->text});
}
void gutil_font_flush(FontTable*) {}

namespace {

using namespace p0_screens_test;
namespace lb = p0_lists_build;

const P0ScreensData& D() { return p0_screens_embedded; }

void* heap_copy(const std::string& s) {
    void* b = gmem_alloc(s.size() + 1);
    memcpy(b, s.data(), s.size());
    return b;
}

// ---------------------------------------------------------------------------------------------
// The readers

lb::CollectionEntry entry(int32_t flag) { return {flag, 0, 0, {}, "Item", {"line"}}; }

std::string collection_of(int n) {
    std::vector<lb::CollectionEntry> e;
    for (int i = 0; i < n; i++) e.push_back(entry(i + 1));
    return lb::collection(e);
}

void put32(std::string& s, size_t at, uint32_t v) { lb::put(s, at, v, 4); }

TEST(p0_screens_lists, BrokenFilesAreRefusedWithTheirLogLine) {
    const std::string good_collection = collection_of(2);
    const size_t rec1 = 4 + 16 + 72 + 5;   // the second record: after the first's head and line
    const std::string good_scenarios = lb::scenarios({{"A", "a", 1, 0, 0, 0, 0, 0, 0, 1, 0, {5, 6}, {7}}});
    const std::string good_chart = lb::chart("CHRT", 0, {{1, 0, 0, 1, 8, 8, {0, 0, 4, 4}, 0, 0, {1, 2}, {3}}});
    struct Case {
        const char* name;
        int kind;   // 0 collection, 1 scenario list, 2 chart
        std::string bytes;
        const char* why;
    };
    std::vector<Case> cases;
    auto col = [&](const char* name, std::function<void(std::string&)> f, const char* why) {
        std::string b = good_collection;
        f(b);
        cases.push_back({name, 0, b, why});
    };
    col("collection: a count past 200", [](std::string& b) { put32(b, 0, 201); }, "entry count outside 0..200");
    col("collection: a negative count", [](std::string& b) { put32(b, 0, 0x80000000u); }, "entry count outside");
    col("collection: the table past the end", [](std::string& b) { b.resize(12); }, "entry table past the end");
    col("collection: a record past the end", [](std::string& b) { put32(b, 16, (uint32_t)b.size() - 10); },
        "record past the end");
    col("collection: a title without its end", [&](std::string& b) { memset(&b[rec1 + 8], 0x41, 64); },
        "title without its end");
    col("collection: strips past the end", [&](std::string& b) { lb::put(b, rec1 + 4, 50, 2); },
        "picture strips past the end");
    col("collection: a line count past the text", [&](std::string& b) { lb::put(b, rec1 + 6, 3, 2); },
        "text line past the end");
    col("collection: a 256-byte line", [&](std::string& b) { b.replace(b.size() - 5, 4, std::string(300, 'x')); },
        "text line longer than 255 bytes");
    auto scen = [&](const char* name, std::function<void(std::string&)> f, const char* why) {
        std::string b = good_scenarios;
        f(b);
        cases.push_back({name, 1, b, why});
    };
    scen("scenarios: sixteen entries", [](std::string& b) { put32(b, 0, 16); }, "entry count outside 0..15");
    scen("scenarios: offsets past the end", [](std::string& b) { put32(b, 0, 15), b.resize(40); },
         "offset table past the end");
    scen("scenarios: an entry past the end", [](std::string& b) { put32(b, 4, (uint32_t)b.size() - 71); },
         "entry past the end");
    scen("scenarios: flag lists past the end", [](std::string& b) { b[8 + 71] = 2; }, "flag lists past the end");
    auto chart = [&](const char* name, std::function<void(std::string&)> f, const char* why) {
        std::string b = good_chart;
        f(b);
        cases.push_back({name, 2, b, why});
    };
    chart("chart: shorter than its header", [](std::string& b) { b.resize(24); }, "shorter than its header");
    chart("chart: 1,025 nodes", [](std::string& b) { put32(b, 4, 1025); }, "node count outside 0..1024");
    chart("chart: a second node past the end", [](std::string& b) { put32(b, 4, 2); }, "node past the end");
    chart("chart: 66 ids", [](std::string& b) { lb::put(b, 28 + 22, 60, 2), lb::put(b, 28 + 24, 6, 2); },
          "node with more than 65 ids");
    chart("chart: ids past the end", [](std::string& b) { b.resize(b.size() - 2); }, "node ids past the end");

    EXPECT_EQ(mode_collection_list_fault((const uint8_t*)good_collection.data(), (uint32_t)good_collection.size()),
              nullptr);
    EXPECT_EQ(mode_scenario_list_parse((const uint8_t*)good_scenarios.data(), (uint32_t)good_scenarios.size(),
                                       nullptr, nullptr),
              nullptr);
    EXPECT_EQ(mode_chart_file_fault((const uint8_t*)good_chart.data(), (uint32_t)good_chart.size()), nullptr);
    for (const Case& c : cases) {
        const std::string out = logged([&] {
            if (c.kind == 0) {
                mode_collection_list_load(heap_copy(c.bytes), (uint32_t)c.bytes.size());
                EXPECT_EQ(mode_500_state.count, 0) << c.name;
                EXPECT_FALSE(mode_collection_unlocked(0)) << c.name;
            } else if (c.kind == 1) {
                mode_scenario_reset();
                mode_scenario_list_load(heap_copy(c.bytes), (uint32_t)c.bytes.size());
                EXPECT_EQ(mode_scenario_state.count, 0) << c.name;
                EXPECT_STREQ(mode_scenario_state.entries[0].name, D().scenario_extra.name) << c.name;
            } else {
                mode_chart_reset();
                boot_files_set([](const char* name, uint32_t* size) -> void* {
                    static std::string bytes;
                    bytes = g_files[name];
                    *size = (uint32_t)bytes.size();
                    return heap_copy(bytes);
                });
                g_files[D().chart_files[2]] = c.bytes;
                mode_chart_request(3);
                for (int k = 0; k < 3; k++) mode_chart_load_step();
                EXPECT_EQ(mode_chart.node_count, 0) << c.name;
                boot_files_set(nullptr);
            }
        });
        const char* what[3] = {"p0: collection list p0/collection.bin refused: ",
                               "p0: scenario list p0/scenarios.bin refused: ", "p0: scene chart p0/chart3.bin refused: "};
        EXPECT_NE(out.find(std::string(what[c.kind]) + c.why), std::string::npos) << c.name << ": " << out;
    }
    mode_collection_list_load(nullptr, 0);
    mode_scenario_reset();
    mode_chart_reset();
    const std::string out = logged([] { mode_chart_request(10); });
    EXPECT_NE(out.find("p0: scene chart of chapter 10 refused: the chapters are 1..9"), std::string::npos) << out;
    EXPECT_EQ(mode_chart.load_state, 0) << "chapter 10 has no file";
}

TEST(p0_screens_lists, NamesAreRestoredWithinTheirFieldsAndLookedUpByKey) {
    mode_scenario_reset();
    const std::string file = lb::scenarios({{std::string(32, 'N'), "sub", 1, 0, 0, 0, 0, 0, 0, 3, 0, {}, {}},
                                            {"Second", "two", 2, 0, 0, 0, 0, 0, 0, 3, 0, {}, {}},
                                            {"Third", "", 3, 0, 0, 0, 0, 0, 0, 4, 0, {}, {}}});
    mode_scenario_list_load(heap_copy(file), (uint32_t)file.size());
    ASSERT_EQ(mode_scenario_state.count, 3);
    char b[64];
    memset(b, 'x', sizeof b);
    mode_scenario_name_by_key(3, b, sizeof b);
    EXPECT_EQ(std::string(b), std::string(32, 'N')) << "a name filling its field ends at the field";
    mode_scenario_subtitle_by_key(3, b, sizeof b);
    EXPECT_STREQ(b, "sub") << "the first entry with the key answers";
    mode_scenario_name_by_key(3, b, 8);
    EXPECT_STREQ(b, "NNNNNNN") << "cut to the buffer";
    memset(b, 'x', sizeof b);
    mode_scenario_name_by_key(0, b, sizeof b);
    EXPECT_EQ(b[0], 0);
    EXPECT_EQ(b[1], 0) << "no file entry has key 0 (the built-in one is not searched)";
    EXPECT_EQ(mode_scenario_percent_by_key(0), 0);
    EXPECT_STREQ(mode_scenario_state.entries[3].name, D().scenario_extra.name) << "the extra entry follows, plain";
    mode_scenario_reset();
}

// The record's two handles are built at static construction and dropped by the module's exit, not
// by the process's: each held texture loses the one reference the record had (2 -> 1, so neither
// is destroyed) and the handles keep their values. Run in a child: the exit runs every other
// file's registration too.
[[noreturn]] void run_the_modules_exit_on_two_held_textures() {
    static EngineTexture picture{}, background{};
    picture.refs = background.refs = 2;
    mode_500_state.picture.obj = (EngineResource*)&picture;
    mode_500_state.background.obj = (EngineResource*)&background;
    guest_module_exit();
    const bool kept = mode_500_state.picture.obj == (EngineResource*)&picture &&
                      mode_500_state.background.obj == (EngineResource*)&background;
    _exit(picture.refs == 1 && background.refs == 1 && kept ? 0 : 1);
}

TEST(p0_screens_lists, TheModulesExitDropsTheRecordsTwoHandles) {
    EXPECT_EXIT(run_the_modules_exit_on_two_held_textures(), ::testing::ExitedWithCode(0), "");
}

// Program 0's other globals that hold textures drop them at the module's exit too, and the
// process's static teardown leaves them (what they point at may be gone by then). Each holds a
// texture whose one reference is the global's; its destruction ends the child with code 3.
void destroyed_at_exit(EngineResource*) { _exit(3); }
const void* const kDyingClass[8] = {nullptr, nullptr, nullptr, nullptr, nullptr, nullptr,
                                    (const void*)destroyed_at_exit, nullptr};

[[noreturn]] void exit_holding_a_texture(RefHandle* holder, bool module_exit) {
    static EngineTexture t{};
    t.ops = kDyingClass;
    t.destroy_now = 1;
    t.refs = 1;
    holder->obj = (EngineResource*)&t;
    if (!module_exit) exit(0);
    guest_module_exit();
    _exit(0);
}

TEST(p0_screens_lists, EveryHeldTextureGoesAtTheModulesExitNotAtTheProcessExit) {
    const struct {
        const char* what;
        RefHandle* holder;
    } cases[] = {
        {"a sprite request", &mode_sprite_queue.requests[5].texture},
        {"a sprite record's image", &mode_sprite_images.entries[130]},
        {"a box skin", &mode_box_skins.kinds[1]},
        {"a box fill", &mode_box_fills.kinds[2]},
        {"an interface atlas", &mode_ui_atlas_b},
        {"an interface picture", &mode_ui_pictures[1][0]},
        {"the title's badge", &title_badge_texture},
        {"the name entry's picture", &mode_name_entry.picture},
        {"the map's image", &mode_map_image},
        {"the chart's texture", &mode_chart.texture},
        {"the music room's picture", &mode_music_state.picture},
        {"the music selection's picture", &mode_music_picture_b},
        {"a scenario picture", &mode_scenario_state.pictures[4]},
        {"the collection's background", &mode_500_state.background},
    };
    for (const auto& c : cases) {
        EXPECT_EXIT(exit_holding_a_texture(c.holder, true), ::testing::ExitedWithCode(3), "") << c.what;
        EXPECT_EXIT(exit_holding_a_texture(c.holder, false), ::testing::ExitedWithCode(0), "") << c.what;
    }
}

// ---------------------------------------------------------------------------------------------
// The collection screen

class p0_screens : public ScreensTest {
  protected:
    void SetUp() override {
        ScreensTest::SetUp();
        picture_file(D().collection_background, 480, 272);
        picture_file("p0/album0007.tex", 480, 304);
        std::vector<lb::CollectionEntry> e;
        for (int i = 0; i < 200; i++) e.push_back(entry(i + 1));
        e[0] = {1, 3, 7, {{0, 20, 5, 0, 0}, {0, 100, 6, 0, 76}}, "First",
                {"l0", "l1", "l2", "l3", "l4", "l5", "l6", "l7", "l8", "l9"}};
        e[21] = {22, 3, -1, {}, "Other", {"a", "b", "c"}};
        g_files[D().collection_file] = lb::collection(e);
        mode_500_boot_reset();
        uint32_t size = 0;
        void* data = read_file(D().collection_file, &size);
        mode_collection_list_load(data, size);
        data = read_file(D().collection_background, &size);
        mode_collection_background_load(D().collection_background, data, size);
        mode_scenario_reset();
        const std::string s = lb::scenarios({{"Harbour", "", 1, 0, 0, 0, 0, 0, 0, 3, 0, {}, {}}});
        mode_scenario_list_load(heap_copy(s), (uint32_t)s.size());
    }
    void TearDown() override {
        mode_500_boot_reset();
        mode_scenario_reset();
        ScreensTest::TearDown();
    }
    static CollectionState& C() { return mode_500_state; }
    // Entered from the play screen, through to the grid's input step.
    void open_grid() {
        mode_set_word_e(201);
        mode_word = 500;
        ASSERT_GE(run([] { return C().state == 1 && C().step == 2; }), 0);
    }
};

TEST_F(p0_screens, CollectionCellsAndCompletionCount) {
    const struct {
        int c, r, x, y;
    } cells[] = {{0, 0, 38, 32}, {4, 4, 110, 104}, {5, 5, 142, 134}, {19, 9, 422, 206}};
    for (const auto& c : cells) {
        int32_t x, y;
        mode_collection_cell_pos(c.c, c.r, &x, &y);
        EXPECT_EQ(x, c.x);
        EXPECT_EQ(y, c.y);
    }
    const struct {
        int set, percent;
    } counts[] = {{0, 0}, {1, 1}, {3, 1}, {4, 2}, {200, 100}};
    for (const auto& c : counts) {
        memset(system_.flags_2000, 0, sizeof system_.flags_2000);
        for (int f = 0; f < c.set; f++) app_set_flag(2001 + f, 1);
        EXPECT_EQ(mode_count_half_percent(&system_, &game_), c.percent) << c.set;
    }
    EXPECT_EQ(mode_collection_record(-1), nullptr);
    EXPECT_EQ(mode_collection_record(200), nullptr);
    mode_collection_select(21);
    EXPECT_EQ(C().strips, nullptr);
    EXPECT_EQ(C().text, mode_collection_record(21) + 72) << "no strips: the text starts at byte 72";
    EXPECT_EQ(C().max_scroll, 0);
}

TEST_F(p0_screens, CollectionGridFadesInWrapsItsCursorAndLeavesBackToItsCaller) {
    app_set_flag(2001, 1);    // entry 0, seen
    app_set_flag(2601, 1);
    app_set_flag(2022, 1);    // entry 21, new
    mode_set_word_e(201);
    mode_word = 500;
    fresh_frame();
    EXPECT_EQ(mode_word, 501);
    EXPECT_EQ(g_sounds, (std::vector<std::string>{"bgm_play 0 18 128"}));
    EXPECT_EQ(mode_menu_word_exchange(1), 1) << "the screen holds the shared word";
    mode_menu_word_exchange(1);
    // Step 0, then the 30-frame wait completes on its 31st call.
    EXPECT_EQ(run([] { return C().step == 2; }), 32);
    fresh_frame();
    const auto bg = sprites_of(texture_of(D().collection_background));
    ASSERT_EQ(bg.size(), 1u);
    EXPECT_EQ(bg[0].w, 480);
    // The two unlocked icons at their cells (+2, +1), and the info line of entry 1.
    std::vector<std::pair<float, float>> icons;
    for (const Drawn& d : g_drawn)
        if (d.kind == 's' && d.z == 25000 && d.w == 16 && d.h == 16) icons.push_back({d.x, d.y});
    EXPECT_EQ(icons, (std::vector<std::pair<float, float>>{{40, 33}, {58, 51}}));
    const auto t = texts();
    EXPECT_NE(std::find(t.begin(), t.end(), "Harbour"), t.end()) << "entry 1 names scenario key 3";
    EXPECT_NE(std::find(t.begin(), t.end(), "First"), t.end());
    // Left from column 0 wraps to 19; left and right together leave it and play nothing.
    fresh_frame({15});
    EXPECT_EQ(C().cursor_x, 19);
    EXPECT_EQ(g_sounds, (std::vector<std::string>{"se30 0"}));
    fresh_frame({15, 13});
    EXPECT_EQ(C().cursor_x, 19);
    EXPECT_TRUE(g_sounds.empty());
    fresh_frame({12});
    EXPECT_EQ(C().cursor_y, 9);
    fresh_frame({14});
    EXPECT_EQ(C().cursor_y, 0);
    // A locked entry refuses; cancel leaves after the fade.
    fresh_frame({5});
    EXPECT_EQ(g_sounds, (std::vector<std::string>{"se05 0"}));
    EXPECT_EQ(C().step, 2);
    fresh_frame({6});
    EXPECT_EQ(g_sounds, (std::vector<std::string>{"se04 0"}));
    fresh_frame();
    EXPECT_EQ(g_sounds, (std::vector<std::string>{"bgm_volume 0 0 30"}));
    EXPECT_EQ(run([] { return mode_word != 501; }), 31);
    EXPECT_EQ(mode_word, 201);
    EXPECT_EQ(mode_menu_word_exchange(0), 0) << "the shared word is given back";
}

TEST_F(p0_screens, CollectionDetailViewLoadsItsPictureAndScrollsItsText) {
    app_set_flag(2001, 1);
    app_set_flag(2022, 1);
    open_grid();
    // Down and right in the frame of the confirm choose the entry under the new position.
    C().cursor_x = 0;
    C().cursor_y = 0;
    tap({14, 5});
    EXPECT_EQ(C().step, 2) << "entry 20 is locked";
    C().cursor_y = 1;
    fresh_frame({13, 5});
    EXPECT_EQ(C().chosen, 21);
    EXPECT_EQ(g_sounds, (std::vector<std::string>{"se30 0", "se01 0"}));
    EXPECT_EQ(C().max_scroll, 0);
    ASSERT_GE(run([] { return C().state == 2 && C().step == 2; }), 0);
    EXPECT_TRUE(mode_collection_seen(21)) << "opening the view marks it seen";
    fresh_frame({14});
    EXPECT_EQ(C().scroll, 0) << "three lines do not scroll";
    EXPECT_TRUE(g_sounds.empty());
    EXPECT_TRUE(sprites_of(nullptr).empty());
    tap({6});
    ASSERT_GE(run([] { return C().state == 1 && C().step == 2; }), 0);
    // Entry 0: ten lines, a picture with two strips.
    C().cursor_x = C().cursor_y = 0;
    tap({5});
    EXPECT_EQ(C().max_scroll, 4);
    ASSERT_GE(run([] { return C().state == 2 && C().step == 2; }), 0);
    fresh_frame();
    const auto strips = sprites_of(texture_of("p0/album0007.tex"));
    ASSERT_EQ(strips.size(), 2u);
    EXPECT_EQ(strips[1].y, 100);
    EXPECT_EQ(strips[1].z, 25006);
    EXPECT_EQ(strips[1].sy, 76);
    auto lines = [] {
        std::vector<std::string> out;
        for (const std::string& s : texts())
            if (s.size() == 2 && s[0] == 'l') out.push_back(s);
        return out;
    };
    EXPECT_EQ(lines(), (std::vector<std::string>{"l0", "l1", "l2", "l3", "l4", "l5"}));
    // At each scroll the bar's knob (over its track, 202 high from y 68) is the six lines' share
    // of the ten along its run (from 2 units below the track's top to 2 above its foot, a unit
    // inside its frame's line: 198 units), as far down it as the page is scrolled down its four
    // steps: at the top and at the foot it stands as far from the track's end, and 4 units in from
    // either side of the 24-unit track (16 wide).
    float above = -1, below = -1;
    for (int step = 0; step <= 4; step++) {
        if (step) tap({14});
        fresh_frame();
        ASSERT_EQ(C().scroll, step);
        float top = 1e9f, foot = -1e9f, track_top = 1e9f, track_foot = -1e9f;
        float knob_x0 = 0, knob_x1 = 0;
        for (const Drawn& d : g_drawn) {
            if (d.kind == 's' && d.z == 28110.0f)
                top = std::min(top, d.y), foot = std::max(foot, d.y + d.h), knob_x0 = d.x, knob_x1 = d.x + d.w;
            if (d.kind == 's' && d.z == 28100.0f && d.x >= 448.0f) track_top = d.y, track_foot = d.y + d.h;
        }
        EXPECT_EQ(knob_x0, 452.0f) << "scroll " << step << ": the knob's left, 4 in from the track's 448";
        EXPECT_EQ(knob_x1, 468.0f) << "scroll " << step << ": the knob's right, 4 in from the track's 472";
        ASSERT_LT(top, foot) << "no knob at scroll " << step;
        ASSERT_LT(track_top, track_foot) << "no track at scroll " << step;
        const float len = foot - top;
        EXPECT_NEAR(len / 198.0f, 0.6f, 1.0f / 198) << "scroll " << step << ": the knob " << len << " units";
        EXPECT_NEAR(top - 70.0f, (198.0f - len) * step / 4.0f, 1.0f) << "scroll " << step;
        if (step == 0) above = top - track_top;
        if (step == 4) below = track_foot - foot;
    }
    EXPECT_EQ(above, below) << "the knob " << above << " units under the track's top at the page's top, " << below
                            << " over its foot at the page's foot";
    EXPECT_EQ(above, 2.0f) << "the knob a unit under the track's frame line at the page's top";
    for (int k = 0; k < 2; k++) tap({14});
    EXPECT_EQ(C().scroll, 4) << "held at the largest scroll";
    fresh_frame();
    EXPECT_EQ(lines(), (std::vector<std::string>{"l4", "l5", "l6", "l7", "l8", "l9"}));
    tap({6});
    ASSERT_GE(run([] { return C().state == 1; }), 0);
    EXPECT_EQ(mode_word, 501);
}

// ---------------------------------------------------------------------------------------------
// The scenario select screen

class p0_screens_scenario : public ScreensTest {
  protected:
    void SetUp() override {
        ScreensTest::SetUp();
        for (int k = 0; k < 9; k++) picture_file(D().scenario_pictures[k], 320, 64);
        picture_file(D().scenario_atlas, 256, 256);
        g_files[D().scenario_file] = lb::scenarios({
            {"One", "", 101, 0, 0, 0, 0, 0, 0, 1, 0, {}, {}},
            {"Two", "", 102, 0, 0, 0, 0, 1, 0, 2, 0, {}, {}},
            {"Gone", "", 103, 0, 0, 0, 0, 2, 0, 9, 0, {}, {3000}},
            {"Hidden", "", 104, 0, 0, 0, 0, 3, 0, 1, 1, {}, {}},
        });
        mode_scenario_reset();
        uint32_t size = 0;
        void* data = read_file(D().scenario_file, &size);
        mode_scenario_list_load(data, size);
        for (int k = 0; k < 9; k++) {
            data = read_file(D().scenario_pictures[k], &size);
            mode_scenario_picture_load(k, D().scenario_pictures[k], data, size);
        }
        data = read_file(D().scenario_atlas, &size);
        mode_scenario_atlas_load(D().scenario_atlas, data, size);
    }
    void TearDown() override {
        mode_scenario_reset();
        memset(&mode_replay_state, 0, sizeof mode_replay_state);
        ScreensTest::TearDown();
    }
    static ScenarioSelectState& S() { return mode_scenario_state; }
    static int8_t cursor() { return ((int8_t*)app_banks.game)[3219]; }
    void open() {
        mode_scenario_set_return_mode(101);
        mode_word = 800;
        ASSERT_GE(run([] { return S().state == 1; }), 0);
    }
};

TEST_F(p0_screens_scenario, ItComputesItsPercentsFadesInAndStartsTheChosenScenario) {
    mode_scenario_set_return_mode(101);
    mode_word = 800;
    fresh_frame();
    EXPECT_EQ(mode_word, 801);
    EXPECT_EQ(S().state, 3);
    EXPECT_TRUE(sprites_of(texture_of(D().scenario_atlas)).empty()) << "state 3 draws nothing";
    // Step 0, one entry a frame (four), the switch: then the fade-in.
    frames(5);
    EXPECT_EQ(S().state, 0);
    fresh_frame();
    fresh_frame();
    EXPECT_EQ(g_sounds, (std::vector<std::string>{"bgm_play 0 18 128"}));
    EXPECT_EQ(run([] { return S().state == 1; }), 61);
    // Visible: One, Two, and Gone (its excluded flag is clear); Hidden never.
    fresh_frame();
    const auto icons = sprites_of(texture_of(D().scenario_atlas));
    int n = 0;
    for (const Drawn& d : icons) n += d.z == 25000 && d.w == 48;
    EXPECT_EQ(n, 3);
    EXPECT_EQ(sprites_of(texture_of(D().scenario_pictures[0])).size(), 1u) << "the chosen picture";
    // A move slides the pictures over 19 frames; no button counts meanwhile.
    fresh_frame({13});
    EXPECT_EQ(cursor(), 1);
    EXPECT_EQ(g_sounds, (std::vector<std::string>{"se30 0"}));
    EXPECT_EQ(S().slide.start_in_x, 672);
    int slide = 0;
    while (S().step == 1 && slide < 40) {
        tap({13});
        slide++;
    }
    EXPECT_EQ(slide, 19);
    EXPECT_EQ(cursor(), 1);
    // The excluded flag set: Gone leaves the row at the next frame.
    app_set_flag(3000, 1);
    tap({13});
    EXPECT_EQ(S().step, 1);
    EXPECT_EQ(S().slide.end_out_x, -352) << "last to first slides as a move forward";
    run([] { return S().step == 0; });
    EXPECT_EQ(cursor(), 0);
    // Start: mode 200 at the scenario's start id, back to 800 afterwards, once the page has faded
    // out whole (the screen reset would take its picture down at once).
    fresh_frame({5});
    EXPECT_EQ(g_sounds, (std::vector<std::string>{"se02 0"})) << "no reset before the fade";
    EXPECT_EQ(S().state, 2);
    EXPECT_EQ(S().exit_mode, 200);
    g_sounds.clear();
    EXPECT_EQ(run([] { return mode_word != 801; }), 32);
    ASSERT_FALSE(g_sounds.empty());
    EXPECT_EQ(g_sounds.front(), "bgm_stop 0 0 0") << "the screen reset stops the sound groups";
    EXPECT_EQ(S().exit_mode, 200);
    EXPECT_EQ(mode_play_state.script_entry, 101);
    EXPECT_EQ(((uint8_t*)app_banks.game)[3218], 1);
    EXPECT_EQ(mode_word, 200);
    EXPECT_EQ(mode_play_state.default_next_mode, 800);
}

TEST_F(p0_screens_scenario, TheNoticeHoldsTheButtonsFor121FramesAndKeyZeroLeadsToTheReplay) {
    app_set_flag(D().replay_entries[0].unlock_flag, 1);
    open();
    EXPECT_EQ(S().extra_enabled, 1);
    EXPECT_EQ(S().notice, 1) << "a scene became unlocked since the last refresh";
    int held = 0;
    while (S().notice && !S().notice_out && held < 200) {
        tap({5});
        held++;
    }
    EXPECT_EQ(held, 122) << "121 frames count, then the press is taken";
    // Taken, the notice fades out: 14 frames drawn at 14/15 down to 1/15 of its light, gone on the 15th.
    // Text at full light is 128, and a letter shows whole at half that: a fading one is drawn at
    // half its share (14/15 of 64 down to 1/15). Its own keys, taking nothing now, fade out over
    // its first 5 frames going (4/5 of 64 down to 0); then the screen's keys come back over its
    // veil no faster than it goes (at most 7 a frame), taking only the light it has lost, whole
    // only once it has gone.
    int going = 0, keys_before = 0;
    while (S().notice && going < 200) {
        fresh_frame({5});
        going++;
        int notice = 0, keys = 0, screen_keys = 0;
        int own_keys = -1;
        for (const Drawn& d : g_drawn) {
            if (d.kind != 't') continue;
            const int a = (int)(d.colour >> 24);
            if (d.z == 29000.0f) notice = std::max(notice, a);
            if (d.z == 29100.0f) {
                if (d.text == D().scenario_notice_keys) own_keys = std::max(own_keys, a);
                else keys = std::max(keys, a);
            }
            if (d.z == 28000.0f && d.text == D().scenario_keys[2]) screen_keys = std::max(screen_keys, a);
        }
        if (!S().notice) {
            EXPECT_EQ(keys + notice, 0) << "the frame the notice ends draws nothing of it over its veil";
            EXPECT_EQ(screen_keys, 128) << "the frame the notice ends: the screen's keys whole, as on the frames after";
            break;
        }
        EXPECT_EQ(notice, 128 * (15 - going) / 30) << "going frame " << going;
        EXPECT_LE(keys - keys_before, 7) << "going frame " << going << ": keys at " << keys;
        EXPECT_LE(keys + notice, 64) << "going frame " << going << ": keys at " << keys << ", the notice at " << notice;
        EXPECT_LT(keys, 128) << "going frame " << going << ": keys whole while the notice shows";
        if (going < 5) {
            EXPECT_EQ(own_keys, 64 * (5 - going) / 5) << "going frame " << going << ": the answered notice's keys";
            EXPECT_EQ(keys, 0) << "going frame " << going << ": the screen's keys under the notice's";
        } else {
            EXPECT_EQ(own_keys, -1) << "going frame " << going << ": the answered notice's keys";
        }
        keys_before = keys;
    }
    EXPECT_EQ(going, 15) << "the notice fades out as it came";
    EXPECT_EQ(S().state, 1) << "the press only closes the notice";
    // The extra scenario is the last visible one; its key 0 leads to mode 1200.
    tap({15});
    run([] { return S().step == 0; });
    EXPECT_EQ(cursor(), 3);
    tap({5});
    EXPECT_EQ(S().exit_mode, 1200);
    EXPECT_EQ(run([] { return mode_word != 801; }), 32);
    EXPECT_EQ(mode_word, 1200);
    // The next enter has nothing new: no notice.
    mode_word = 800;
    frame();
    EXPECT_EQ(S().notice, 0);
}

// The chosen entry's grade badge and share stand only where its range counts read pairs: the
// built-in scenes (groups 900..999) with none of its pairs in the table show neither (a share of
// nothing would read "not finished 0%"), and with one of its pairs read, the badge and 100.
TEST_F(p0_screens_scenario, AnEntryWhoseRangeCountsNoPairShowsNoBadgeAndNoShare) {
    app_set_flag(D().replay_entries[0].unlock_flag, 1);
    const auto chosen_extra = [] {
        mode_scenario_set_return_mode(101);
        mode_word = 800;
        frame();   // the enter
        ASSERT_GE(run([] { return S().state == 1; }), 0);
        while (S().notice) tap({5});
        for (int k = 0; k < 4 && cursor() != 3; k++) {
            tap({15});
            run([] { return S().step == 0; });
        }
        ASSERT_EQ(cursor(), 3) << "the built-in scenes";
        fresh_frame();
    };
    const auto badges = [] {
        int n = 0;
        for (const Drawn& d : sprites_of(texture_of(D().scenario_atlas))) n += d.w == 128 && d.h == 40;
        return n;
    };
    chosen_extra();
    EXPECT_EQ(badges(), 0) << "no pair of groups 900..999: no badge";
    // The share: its digits and its percent sign on the line at y 192, ending at x 336.
    const auto share = [] {
        int n = 0;
        for (const Drawn& d : g_drawn) n += (d.kind == 's' || d.kind == 'g') && (int)d.y == 192 && d.x <= 336;
        return n;
    };
    EXPECT_EQ(share(), 0) << "and no share";
    // One counted pair of group 900, read.
    struct {
        uint32_t count;
        PairFlagEntry entries[1];
    } table = {1, {{900, {0, 0}, 1, 1}}};
    PairFlagTable* const kept = app_banks.pair_table;
    app_banks.pair_table = (PairFlagTable*)&table;
    app_set_pair_flag(900, 1, 1);
    chosen_extra();
    EXPECT_EQ(badges(), 1) << "a pair of the range read: its badge";
    EXPECT_EQ(share(), 4) << "and its share: 1, 0, 0 and the percent sign";
    app_banks.pair_table = kept;
}

TEST_F(p0_screens_scenario, ButtonsFourAndOneLeaveForTheMenuAndTheCollection) {
    open();
    tap({4});
    EXPECT_EQ(S().exit_mode, 1120);
    run([] { return mode_word != 801; });
    EXPECT_EQ(mode_word, 1120);
    EXPECT_EQ(mode_sysmenu.return_mode, 800);
    open();
    tap({1});
    run([] { return mode_word != 801; });
    EXPECT_EQ(mode_word, 500);
    EXPECT_EQ(mode_500_state.return_mode, 800);
    // A launch request starts list entry 0 at once.
    mode_scenario_request_launch();
    mode_word = 800;
    fresh_frame();
    EXPECT_EQ(mode_word, 200);
    EXPECT_EQ(mode_play_state.script_entry, 101);
    EXPECT_TRUE(sprites_of(texture_of(D().scenario_atlas)).empty());
}

// ---------------------------------------------------------------------------------------------
// The scene replay screen

class p0_screens_replay : public ScreensTest {
  protected:
    void SetUp() override {
        ScreensTest::SetUp();
        picture_file(D().replay_files[0], 480, 272);
        picture_file(D().replay_files[1], 512, 512);
        memset(&mode_replay_state, 0, sizeof mode_replay_state);
    }
    void TearDown() override {
        mode_replay_reset();
        memset(&mode_replay_state, 0, sizeof mode_replay_state);
        ScreensTest::TearDown();
    }
    static SceneReplayState& R() { return mode_replay_state; }
    void open() {
        mode_word = 1200;
        ASSERT_GE(run([] { return R().phase == 2; }), 0);
    }
};

TEST_F(p0_screens_replay, ItListsTheEighteenScenesAndPagesThroughThem) {
    app_set_flag(D().replay_entries[0].unlock_flag, 1);
    app_set_flag(D().replay_entries[2].unlock_flag, 1);
    mode_word = 1200;
    frame();
    EXPECT_EQ(mode_word, 1201);
    EXPECT_EQ(mode_skip_flag, 1);
    EXPECT_EQ(run([] { return R().phase == 2; }), 33);
    fresh_frame();
    EXPECT_TRUE(g_sounds.empty()) << "nothing moved";
    const auto bg = sprites_of(texture_of(D().replay_files[0]));
    ASSERT_EQ(bg.size(), 1u);
    EXPECT_EQ(bg[0].w, 1920) << "one pixel a unit at scale 1";
    const auto t = texts();
    EXPECT_EQ(std::count(t.begin(), t.end(), D().replay_locked), 3) << "rows 1, 3 and 4 are locked";
    EXPECT_EQ(std::count(t.begin(), t.end(), D().replay_entries[2].title), 1);
    // Cells 6 and 1 are left out on the first scene.
    auto cell_at = [](float x, float y) {
        for (const Drawn& d : g_drawn)
            if (d.kind == 's' && d.x == x && d.y == y && d.z == 25100) return true;
        return false;
    };
    EXPECT_FALSE(cell_at(1644, 91));
    EXPECT_FALSE(cell_at(480, 831));
    EXPECT_TRUE(cell_at(1644, 843));
    const struct {
        int row, scroll, button, want_row, want_scroll;
        bool sound;
    } moves[] = {
        {0, 3, 15, 0, 0, true},   {0, 0, 15, 0, 0, false}, {0, 9, 13, 4, 13, true},
        {4, 13, 13, 4, 13, false}, {4, 12, 14, 4, 13, true}, {4, 13, 14, 4, 13, false},
        {0, 0, 12, 0, 0, false},   {2, 0, 14, 3, 0, true},
    };
    for (const auto& m : moves) {
        R().cursor_row = (int8_t)m.row;
        R().scroll = (int8_t)m.scroll;
        frame();
        fresh_frame({m.button});
        EXPECT_EQ(R().cursor_row, m.want_row) << m.row << "," << m.scroll << " button " << m.button;
        EXPECT_EQ(R().scroll, m.want_scroll) << m.row << "," << m.scroll << " button " << m.button;
        EXPECT_EQ(!g_sounds.empty(), m.sound) << m.row << "," << m.scroll << " button " << m.button;
    }
    R().cursor_row = 4;
    R().scroll = 13;
    frame();
    fresh_frame();
    EXPECT_FALSE(cell_at(1644, 843)) << "the last scene has no further arrow";
    EXPECT_FALSE(cell_at(1344, 831));
}

TEST_F(p0_screens_replay, AnUnlockedSceneIsReplayedAndCancelGoesBackToTheScenarios) {
    app_set_flag(D().replay_entries[1].unlock_flag, 1);
    open();
    fresh_frame({5});
    EXPECT_EQ(g_sounds, (std::vector<std::string>{"se05 0"})) << "scene 0 is locked";
    tap({14});
    fresh_frame({5});
    EXPECT_EQ(g_sounds, (std::vector<std::string>{"se02 0"}));
    EXPECT_EQ(R().phase, 3);
    EXPECT_EQ(run([] { return mode_word != 1201; }), 33);
    EXPECT_EQ(mode_word, 200);
    EXPECT_EQ(mode_play_state.script_entry, D().replay_entries[1].scene);
    EXPECT_EQ(mode_skip_flag, 1) << "the replay keeps the flag";
    EXPECT_EQ(mode_play_state.default_next_mode, 1200);
    EXPECT_EQ(ncls_ptr_get(&mode_replay_picture_a), nullptr) << "the pictures are let go";
    // Back in the list at the same place; cancel returns to mode 800 and clears the flag.
    open();
    EXPECT_EQ(R().cursor_row, 1);
    tap({6});
    run([] { return mode_word != 1201; });
    EXPECT_EQ(mode_word, 800);
    EXPECT_EQ(mode_skip_flag, 0);
}

}  // namespace
