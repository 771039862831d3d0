// Program 0's maps: a built map and layout file loaded and opened, the tweens, the stick steps and
// the hit tests as tables worked out by hand, the map screen's pointer, picking, fades and return,
// the map state through the save image, the map commands, and broken map and layout files.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "game/foundation/heaps.h"
#include "game/program0/commands.h"
#include "game/program0/map_data.h"
#include "game/program0/name_entry.h"
#include "game/program0/overlay.h"
#include "game/program0/play_screen.h"
#include "game/program0/program0.h"
#include "game/program0/screens/fade.h"
#include "game/program0/p0_data.h"
#include "game/pad/gutil_pad.h"
#include "game/util/banks.h"
#include "game/util/font_table.h"
#include "game/util/mode_frame.h"
#include "tests/game/app/app_env.h"
#include "tests/game/program0/screens/p0_layers_env.h"
#include "tools/fixture_data/fixture_names.h"
#include "tools/fixture_data/map_build.h"
#include "tools/script_asm/script_asm.h"

[[maybe_unused]] static const auto* g_env = ::testing::AddGlobalTestEnvironment(new app_test::HeapEnv);

namespace {

using namespace p0_layers_test;

// Map 7: 960 x 544, a background, a selectable building at (300, 200) and a plain one, three
// zoom-placed points (the third needs flag 50), a message, the general menu and a place menu of
// three entries (the second offered only while flag 60 is set).
map_build::Map harbour() {
    map_build::Map m{7, 960, 544, 40, 41, {}, {}, {}, {}, {}};
    m.sprites = {{300, 1001, 0, 0, 9000, 64, 64, 0, 0, 64, 64, 0, 0, {}, {}},
                 {303, 1002, 300, 200, 9100, 128, 128, 0, 0, 64, 64, 1, 1, {}, {}},
                 {304, 1003, 620, 320, 9100, 160, 96, 0, 0, 64, 64, 1, 0, {}, {}}};
    m.points = {{360, 180, 1, 10, 1, 1, {}, {}}, {560, 260, 1, 11, 1, 1, {}, {}}, {100, 100, 1, 12, 1, 1, {50}, {}}};
    m.messages = {{1, {"Line one", "Line two"}}};
    m.menus = {{0, {{0, "Harbour"}}}, {1, {{300, "Visit"}, {60, "Trade"}, {301, "Leave"}}}};
    m.lists = {{1, {{0, 1}}}};
    return m;
}

void* heap_copy(const std::string& bytes) {
    void* b = gmem_alloc(bytes.size());
    memcpy(b, bytes.data(), bytes.size());
    return b;
}

std::string layout_file() {
    return map_build::layout({{}, {}, {}, {}, {}, {}, {}}, "END ");
}

void press(std::initializer_list<int> buttons) {
    gsys_pad_records[0].pressed = gsys_pad_records[0].repeat = 0;
    for (int b : buttons) gsys_pad_records[0].pressed |= gutil_pad_data().logical_masks[b];
    gsys_pad_records[0].repeat = gsys_pad_records[0].pressed;
}
void hold(std::initializer_list<int> buttons) {
    gsys_pad_records[0].held = 0;
    for (int b : buttons) gsys_pad_records[0].held |= gutil_pad_data().logical_masks[b];
}

class p0_map : public LayerTest {
  protected:
    GameSettingsBlock settings_{};
    SystemFlagBank system_{};
    GameFlagBank game_{};
    AppBanks saved_banks_ = app_banks;
    P0Data p0_ = p0_embedded_data;
    std::string layout_ = layout_file();

    void SetUp() override {
        LayerTest::SetUp();
        app_settings_block = &settings_;
        app_banks.system = &system_;
        app_banks.game = &game_;
        p0_.map_layout_file = "no layout";
        use(&p0_);
        memset(gsys_pad_records, 0, sizeof gsys_pad_records);
        mode_map_boot_reset();
    }
    void TearDown() override {
        mode_map_release();
        memset(gsys_pad_records, 0, sizeof gsys_pad_records);
        app_banks = saved_banks_;
        app_settings_block = nullptr;
        LayerTest::TearDown();
    }
    void load(const std::vector<map_build::Map>& maps) {
        const std::string b = map_build::blob(maps);
        mode_map_register(heap_copy(b), (uint32_t)b.size());
    }
    // The harbour's map opened with the open kind and the fade given, its first frame not yet run.
    void start_harbour(int kind = 0, int fade = 0) {
        load({harbour()});
        ASSERT_TRUE(mode_map_open(7));
        mode_map_set_return_mode(201);
        mode_map_set_open_kind(kind);
        mode_map_set_use_fade(fade);
        mode_word = 700;
    }
    // Frames until the screen stands (what it draws the same two frames running: a menu's fade
    // in or out over), at most 60.
    static void until_it_stands() {
        std::string last;
        for (int n = 0; n < 60; n++) {
            g_drawn.clear();
            frame();
            std::string now;
            for (const Drawn& d : g_drawn) {
                char line[120];
                snprintf(line, sizeof line, "%c %g %g %g %g %g %08x;", d.kind, d.x, d.y, d.z, d.w, d.h, d.colour);
                now += line;
            }
            if (now == last) return;
            last = now;
        }
    }
    // The harbour's map opened at once (no fade), standing on its first frame.
    void open_harbour() {
        ASSERT_NO_FATAL_FAILURE(start_harbour());
        frame();
        ASSERT_EQ(mode_map_state.state, 1);
    }
};

TEST_F(p0_map, ABuiltMapLoadsOpensAndTakesItsLayout) {
    // The layout's first section serves maps 1..3: map 1 gets its size, its building's inset
    // source and its third point's place.
    map_build::Map one = harbour();
    one.id = 1;
    const std::string layout = map_build::layout(
        {{{"SIZE", {1200, 700}}, {"JUNK", {}}, {"ELEM", {80, 40, 1002, 0, 0}}, {"ELEM", {700, 300, 1012, 0, 0}}}}, "END ");
    load({harbour(), one});
    EXPECT_EQ(mode_map_current, nullptr) << "no layout file: nothing is selected";
    ASSERT_TRUE(mode_map_open(7));
    EXPECT_EQ(mode_map_state.camera_x, 960 / 2 - 240);
    EXPECT_EQ(mode_map_state.camera_y, 544 / 2 - 136);
    EXPECT_EQ(mode_map_state.zoom, 66) << "the first opening starts at the farthest view";
    mode_map_state.zoom = 40;
    ASSERT_TRUE(mode_map_open(7));
    EXPECT_EQ(mode_map_state.zoom, 40) << "a second opening keeps the zoom";
    mode_map_reset_first_open();
    mode_map_open(7);
    EXPECT_EQ(mode_map_state.zoom, 66);

    p0_.map_layout_file = "p0/map_layout.bin";
    const std::string blob = map_build::blob({harbour(), one});
    // The layout loader reads through the boot loader; here it is applied as the loader does.
    mode_map_register(heap_copy(blob), (uint32_t)blob.size());
    mode_map_select(1);
    mode_map_apply_layout((const uint8_t*)layout.data(), (uint32_t)layout.size(), 56);
    const uint8_t* r = mode_map_find(1);
    ASSERT_NE(r, nullptr);
    EXPECT_EQ(map_width(r), 1200);
    EXPECT_EQ(map_height(r), 700);
    const MapSpriteView s = mode_map_sprite_record(r, 1);
    EXPECT_EQ(s.left(), 1);
    EXPECT_EQ(s.top(), 1);
    EXPECT_EQ(s.right(), 79);
    EXPECT_EQ(s.bottom(), 39);
    EXPECT_EQ(mode_map_point_record(r, 2).x(), 700);
    EXPECT_EQ(mode_map_point_record(r, 2).y(), 300);
    EXPECT_EQ(mode_map_point_record(r, 0).x(), 360) << "only point 12 is keyed 1012";
    EXPECT_EQ(map_width(mode_map_find(7)), 960) << "map 7 is in no section";

    // Look-ups fall back to the first record of the kind.
    EXPECT_EQ(mode_map_find_menu(r, 9), mode_map_menu_record(r, 0));
    EXPECT_EQ(mode_map_find_menu(r, 1), mode_map_menu_record(r, 1));
    EXPECT_EQ(mode_map_find_message(r, 99), mode_map_message_record(r, 0));
    EXPECT_EQ(mode_map_menu_record(r, 5), mode_map_menu_record(r, 0));
    EXPECT_EQ(mode_map_find(8), nullptr);
    EXPECT_FALSE(mode_map_open(8));
    EXPECT_EQ(mode_map_state.map_id, 8);
}

TEST_F(p0_map, TweensZoomAndStickSteps) {
    load({harbour()});
    ASSERT_TRUE(mode_map_open(7));
    MapState& m = mode_map_state;
    mode_map_camera_to(100, 50, 0);
    EXPECT_EQ(m.camera_x, 100);
    mode_map_camera_to(200, 150, 10);
    // gutil_lerp_int(100, 200, k, 10): 100 + 10 k; the eleventh call reaches the target and stops.
    for (int k = 0; k <= 10; k++) {
        mode_map_draw(0);
        EXPECT_EQ(m.camera_x, 100 + 10 * k) << k;
        EXPECT_EQ(m.camera_y, 50 + 10 * k) << k;
    }
    EXPECT_EQ(m.camera_frames, 0);
    mode_map_draw(0);
    EXPECT_EQ(m.camera_x, 200);

    const struct {
        int to, frames, want;
    } immediate[] = {{70, 0, 66}, {10, 0, 30}, {29, 0, 30}, {45, -3, 45}};
    for (const auto& c : immediate) {
        mode_map_zoom_to(c.to, c.frames);
        EXPECT_EQ(m.zoom, c.want) << c.to;
    }
    // A tween from 30 to 66 over 36 frames: one unit a frame.
    mode_map_zoom_to(30, 0);
    mode_map_zoom_to(66, 36);
    for (int k = 0; k <= 36; k++) {
        mode_map_draw(0);
        EXPECT_EQ(m.zoom, 30 + k) << k;
    }
    EXPECT_EQ(m.zoom_frames, 0);
    // A tween past 66 is clamped each frame.
    mode_map_zoom_to(70, 2);
    for (int k = 0; k < 3; k++) mode_map_draw(0);
    EXPECT_EQ(m.zoom, 66);
    EXPECT_EQ(m.zoom_to, 70);

    const struct {
        int v, step;
    } sticks[] = {{25, 0}, {-25, 0}, {26, 0}, {45, 1}, {-45, -1}, {64, 1}, {65, 2}, {-100, -3}};
    for (const auto& c : sticks) {
        gsys_pad_records[0].sticks[0].x = c.v;
        gsys_pad_records[0].sticks[0].y = -c.v;
        EXPECT_EQ(mode_map_stick_step_x(), c.step) << c.v;
        EXPECT_EQ(mode_map_stick_step_y(), -c.step) << c.v;
    }
}

TEST_F(p0_map, HitTestsFindPointsAndSelectableSprites) {
    load({harbour()});
    ASSERT_TRUE(mode_map_open(7));
    mode_map_state.zoom = 30;   // s = 70
    mode_map_state.camera_x = mode_map_state.camera_y = 0;
    // Point 0 at map (360, 180): screen (324, 166); box height 28, width 84 without a label.
    // Sprite 1 at map (300, 200), 128 x 128: screen (282, 180), 89 x 89.
    const struct {
        int x, y, point, sprite;
    } rows[] = {
        {324, 166, 0, -1}, {282, 166, -1, -1}, {283, 166, 0, -1}, {365, 179, 0, -1}, {366, 166, -1, -1},
        {324, 152, -1, -1}, {324, 153, 0, -1}, {324, 180, -1, -1}, {283, 181, -1, 1}, {370, 268, -1, 1},
        {371, 200, -1, -1}, {282, 200, -1, -1}, {30, 30, -1, -1},
    };
    mode_map_sprite_shown[1] = 1;
    mode_map_sprite_shown[0] = 1;   // the background has no menu: never hit
    for (const auto& c : rows) {
        EXPECT_EQ(mode_map_point_hit(c.x, c.y), c.point) << c.x << "," << c.y;
        EXPECT_EQ(mode_map_sprite_hit(c.x, c.y), c.sprite) << c.x << "," << c.y;
    }
    mode_map_sprite_shown[1] = 0;
    EXPECT_EQ(mode_map_sprite_hit(300, 200), -1) << "a hidden sprite is not hit";
    // Point 2 needs flag 50: (100, 100) is at screen (114, 110).
    EXPECT_EQ(mode_map_point_hit(114, 110), -1);
    app_set_flag(50, 1);
    EXPECT_EQ(mode_map_point_hit(114, 110), 2);
}

TEST_F(p0_map, TheMapScreenMovesPicksFadesAndReturns) {
    ASSERT_NO_FATAL_FAILURE(start_harbour(0, 1));
    frame();
    MapState& m = mode_map_state;
    EXPECT_EQ(mode_word, 701);
    EXPECT_EQ(m.state, 0);
    EXPECT_EQ(m.cursor_x, 240);
    // The fade-in: active 31 frames after it started.
    for (int f = 0; f < 30; f++) frame();
    EXPECT_EQ(m.state, 0);
    frame();
    EXPECT_EQ(m.state, 1);

    // The pointer pushed left past 32 scrolls the camera by the overshoot.
    m.zoom = 30;
    m.camera_x = 400, m.camera_y = 200;
    // A held button and a stick step (-45: one unit) add up before the edge test.
    m.cursor_x = 32;
    hold({15});
    gsys_pad_records[0].sticks[0].x = -45;
    frame();
    hold({});
    gsys_pad_records[0].sticks[0].x = 0;
    EXPECT_EQ(m.cursor_x, 32);
    EXPECT_EQ(m.camera_x, 400 + (32 - 1 - 1 - 32));

    // Picking the place under the pointer opens its menu (step 2) and moves to it.
    app_set_flag(300, 1);
    app_set_flag(301, 1);
    m.camera_x = m.camera_y = 0;
    m.cursor_x = 324, m.cursor_y = 166;
    press({5});
    frame();
    press({});
    EXPECT_EQ(m.step, 2);
    EXPECT_EQ(m.selection, 0);
    EXPECT_EQ(m.camera_to_x, 360 - 240);
    EXPECT_EQ(m.zoom_to, 30);
    // The place menu offers entries 0 and 2 (flags 300 and 301 set, 60 clear); confirming the
    // second labels the place.
    press({14});
    frame();
    press({});
    EXPECT_EQ(m.list_cursor, 1);
    EXPECT_EQ(m.aux_a, 1);
    press({14});
    frame();   // aux_a 1 -> 2: not read
    frame();   // 2 -> 0
    EXPECT_EQ(m.list_cursor, 1);
    press({5});
    frame();
    press({});
    EXPECT_EQ(m.label_text[0], 301);
    EXPECT_EQ(m.step, 1);
    // Back to the free pointer and closing with button 6: the return mode 31 frames after the fade.
    press({6});
    frame();
    EXPECT_EQ(m.step, 0);
    frame();
    press({});
    EXPECT_EQ(m.state, 2);
    for (int f = 0; f < 32; f++) {
        EXPECT_EQ(mode_word, 701) << f;
        frame();
    }
    EXPECT_EQ(mode_word, 201);

    // Without a map the screen leaves at once.
    mode_map_current = nullptr;
    mode_map_set_return_mode(1120);
    mode_word = 700;
    frame();
    EXPECT_EQ(mode_word, 1120);
}

TEST_F(p0_map, ZoomKeysAndTheZoomOutClose) {
    ASSERT_NO_FATAL_FAILURE(start_harbour(1, 0));
    frame();
    MapState& m = mode_map_state;
    EXPECT_EQ(m.state, 1) << "without a fade the screen is active in its first frame";
    m.zoom = 30;
    hold({2});
    for (int f = 0; f < 25; f++) frame();
    EXPECT_EQ(m.zoom, 66);
    hold({});
    press({4});
    frame();
    press({});
    EXPECT_EQ(m.state, 2);
    EXPECT_EQ(m.zoom_to, 30);
    EXPECT_EQ(m.zoom_frames, 36);
    frame();
    EXPECT_EQ(mode_word, 201);
}

// The general menu opens zoomed to 50 at the farthest, and B gives the map back at the zoom it
// had: from every zoom the keys take it to, near, middle and far.
TEST_F(p0_map, TheGeneralMenuGivesTheMapBackAtItsZoom) {
    for (const int zoom : {30, 40, 50, 58, 66}) {
        ASSERT_NO_FATAL_FAILURE(open_harbour());
        MapState& m = mode_map_state;
        m.zoom = (int8_t)zoom;
        frame();
        press({8});
        frame();
        press({});
        for (int f = 0; f < 40; f++) frame();
        EXPECT_EQ(m.step, 5) << "zoom " << zoom << ": Y opens the general menu";
        EXPECT_EQ(m.zoom, std::min(zoom, 50)) << "zoom " << zoom << ": the menu's view";
        press({6});
        frame();
        press({});
        for (int f = 0; f < 40; f++) frame();
        EXPECT_EQ(m.step, 0) << "zoom " << zoom << ": B goes back to the free pointer";
        EXPECT_EQ(m.zoom, zoom) << "zoom " << zoom << ": the map back at its zoom";
        mode_map_release();
        mode_map_boot_reset();
    }
}

// Opening and closing the general menu, the free pointer's tall top band (46 high) goes into the
// menu's low one (18 high): in a frame that draws the low band, no title stands on the tall band's
// row (y 24), and the tall band reaches below the low one by no more than its own fade leaves of
// the 28 units between them.
TEST_F(p0_map, TheTallTopBandGoesIntoTheMenusLowBandWithNothingBelowIt) {
    ASSERT_NO_FATAL_FAILURE(open_harbour());
    frame();
    int crossed = 0;
    for (const int button : {8, 6}) {
        const char* way = button == 8 ? "opening" : "closing";
        press({button});
        for (int f = 0; f < 40; f++) {
            g_drawn.clear();
            scr_text_queue.count = 0;
            frame();
            if (f == 0) press({});
            float low = -1, tall = -1;
            int low_a = 0, tall_a = 0;
            for (const Drawn& d : g_drawn)
                if (d.z == 15010 && d.w >= 460 && d.sw == d.w - 2 && d.y < 10) {
                    if (d.h < 24) low = d.y + d.h, low_a = (int)(d.colour >> 24);
                    else tall = d.y + d.h, tall_a = (int)(d.colour >> 24);
                }
            if (low < 0) continue;
            bool high_title = false;
            for (int i = 0; i < scr_text_queue.count; i++)
                high_title = high_title || (scr_text_queue.commands[i].z == 27996 && scr_text_queue.commands[i].y >= 20);
            EXPECT_FALSE(high_title) << way << " frame " << f << ": a title on the tall band under the low band";
            if (tall < 0) continue;
            crossed++;
            // The low band's light a of the tall band's a + low a: the tall band's share is what is left.
            const float left = (float)tall_a / (float)(tall_a + low_a);
            EXPECT_LE(tall - low, 28.0f * left + 1.0f)
                << way << " frame " << f << ": the tall band at " << tall_a << " reaches " << tall - low
                << " below the low band at " << low_a;
        }
        EXPECT_EQ(mode_map_state.step, button == 8 ? 5 : 0) << way;
    }
    EXPECT_GT(crossed, 0) << "the bands cross";
}

// A list marks the row its cursor stands on (its pointer, the atlas bar drawn with the rows at
// depth 15040) only where A takes that row: a place's menu (three entries, two offered) sets the
// place's label and leaves for Places; the general menu (one entry) takes nothing on A.
TEST_F(p0_map, AListMarksARowOnlyWhereATakesIt) {
    const struct {
        const char* what;
        int step;
        bool takes;   // A takes the row: the list leaves its step
    } cases[] = {{"a place's menu", 2, true}, {"the general menu", 5, false}};
    for (const auto& c : cases) {
        ASSERT_NO_FATAL_FAILURE(open_harbour());
        app_set_flag(300, 1);
        MapState& m = mode_map_state;
        m.step = (uint8_t)c.step;
        m.selection = 1;
        m.list_cursor = m.list_top = 0;
        for (int f = 0; f < 40; f++) frame();
        g_drawn.clear();
        frame();
        int pointers = 0;
        for (const Drawn& d : g_drawn) pointers += d.kind == 's' && d.z == 15040;
        press({5});
        frame();
        press({});
        const bool left = m.step != c.step;
        EXPECT_EQ(left, c.takes) << c.what << ": A " << (left ? "takes" : "does not take") << " its row";
        EXPECT_EQ(pointers > 0, left) << c.what << ": " << pointers << " pointers over its rows, and A "
                                      << (left ? "takes" : "does not take") << " the row";
        mode_map_release();
        mode_map_boot_reset();
    }
}

// Zoomed fully in, on the free pointer and in Places, with the view set so that the second place
// stands low on the screen: its plate reaches under the bottom key row (the keys and words at
// depth 28000 from y 240), and a band drawn between the plates and the row covers every part of
// the row that lies over a plate, so that no key or word stands on a plate's frame or words. The
// same for the title's row, high on the screen, in every step (in a place's menu and the general
// menu the title stands higher, over the list box).
TEST_F(p0_map, TheKeyRowsAndTheTitleStandOnBandsOverThePlates) {
    ASSERT_NO_FATAL_FAILURE(open_harbour());
    MapState& m = mode_map_state;
    struct Box {
        float l, t, r, b;
    };
    const auto box = [](const Drawn& d) { return Box{d.x, d.y, d.x + d.w, d.y + d.h}; };
    // The bottom key row (from y 240) and the title with the top row's keys (above y 50), each with
    // the view set so that the second place's plate (560, 260) stands under it: at about (240, 250),
    // s = 70, y = 0.7 (260 - c - 136) + 136, at about (240, 43), its plate reaching 9 units past the
    // band, and in the menus (whose title stands above y 18) at about (240, 31).
    struct Case {
        const char* row;
        int32_t camera_x, camera_y;
        bool top;
        std::vector<int> steps;
        float area_bottom;   // the top row's area: to the band's foot
    };
    app_set_flag(300, 1);   // the place's menu offers an entry
    // (The bottom row's case sets the place's plate, a marker 28 units wide, under the help box's
    // key at x 260: at x 254, 0.7 (560 - 300 - 240) + 240.)
    const Case cases[] = {{"the bottom key row", 300, -37, false, {0, 1}, 0},
                          {"the title's row", 320, 257, true, {0, 1, 3}, 46},
                          {"the menu's title", 320, 275, true, {2, 5}, 18}};
    for (const Case& c : cases)
        for (const int step : c.steps) {
            m.step = (uint8_t)step;
            m.selection = 1;
            m.zoom = 30;
            mode_map_camera_stop();
            m.camera_x = (int16_t)c.camera_x, m.camera_y = c.camera_y;
            m.cursor_x = 240, m.cursor_y = c.top ? 150 : 100;
            frame();
            until_it_stands();
            g_drawn.clear();
            frame();
            std::vector<Box> plates, row, bands;
            const auto in_row = [&](float y) { return c.top ? y < 50 : y >= 240; };
            for (const Drawn& d : g_drawn) {
                if (d.kind != 's' && d.kind != 'g') continue;
                if (d.z >= 12000 && d.z <= 12010) plates.push_back(box(d));
                else if ((d.z == 28000 || d.z == 27996) && in_row(d.y)) row.push_back(box(d));
                else if (d.z > 12010 && d.z < 15020 && (c.top ? d.y < 50 : d.y >= 200)) bands.push_back(box(d));
            }
            // A plate drawn under the top row stops short of its icons (less of it would be a
            // sliver along the band's frame, not drawn): the row's whole area stands for it.
            if (c.top) row.push_back({6, 0, 474, c.area_bottom});
            int under = 0;
            for (const Box& k : row)
                for (const Box& p : plates) {
                    const Box o = {std::max(k.l, p.l), std::max(k.t, p.t), std::min(k.r, p.r), std::min(k.b, p.b)};
                    if (o.l >= o.r || o.t >= o.b) continue;
                    under++;
                    bool covered = false;
                    for (const Box& b : bands) covered = covered || (b.l <= o.l && b.t <= o.t && b.r >= o.r && b.b >= o.b);
                    EXPECT_TRUE(covered) << c.row << ", step " << step << ": the row's piece at (" << k.l << ", " << k.t
                                         << ")-(" << k.r << ", " << k.b << ") stands on the plate at (" << p.l << ", "
                                         << p.t << ")-(" << p.r << ", " << p.b << ") with no band between them";
                }
            EXPECT_EQ(m.step, step) << c.row << ": the step stays";
            EXPECT_GT(under, 0) << c.row << ", step " << step
                                << ": the view sets no plate under the row (the case shows nothing)";
        }
}

// The two bands as drawn: the box of each band's fill at depth 15010 (the fill stands one unit
// outside its box) with the frame's line, which the box skin draws 5 units outside the box.
namespace {
struct Band {
    float top, bottom, left, right;
};
std::vector<Band> bands_drawn() {
    std::vector<Band> out;
    for (const Drawn& d : g_drawn)
        if (d.z == 15010 && d.w >= 460 && d.h < 60 && d.sw == d.w - 2)
            out.push_back({d.y + 1 - 5, d.y + d.h - 1 + 5, d.x + 1 - 5, d.x + d.w - 1 + 5});
    return out;
}
}  // namespace

// Each band, frame line included, runs across the whole 480-unit screen: a plate passing under it
// at a side shows in no gap there.
TEST_F(p0_map, EachBandRunsAcrossTheWholeWidth) {
    ASSERT_NO_FATAL_FAILURE(open_harbour());
    MapState& m = mode_map_state;
    app_set_flag(300, 1);   // the place's menu offers an entry
    for (const int step : {0, 1, 2, 3}) {
        m.step = (uint8_t)step;
        m.selection = 1;
        frame();
        g_drawn.clear();
        frame();
        const std::vector<Band> bands = bands_drawn();
        EXPECT_FALSE(bands.empty()) << "step " << step << ": a band is drawn";
        for (const Band& b : bands) {
            EXPECT_LE(b.left, 0) << "step " << step << ": the band at y " << b.top << " starts at x " << b.left;
            EXPECT_GE(b.right, 480) << "step " << step << ": the band at y " << b.top << " ends at x " << b.right;
        }
    }
}

// From its first frame on, opened at once, after its fade or by the play screen's script (which
// shows the map and leaves for it in one step), the map shows whole: a frame that draws the map
// (its background, at depth 9000) with no opening fade running draws both bands, the title on the
// top one and the pointer, and no key row of the play screen (whose keys no longer act).
TEST_F(p0_map, EveryFrameThatShowsABandShowsBothAndTheTitle) {
    for (const int opening : {0, 1, 2}) {
        const char* how = opening == 0 ? "opened at once" : opening == 1 ? "opened with its fade" : "left for by the script";
        if (opening < 2) {
            ASSERT_NO_FATAL_FAILURE(start_harbour(0, opening));
        } else {
            load({harbour()});
            std::string img, err;
            ASSERT_TRUE(script_assemble(script_dialect_p0(), "entry 1\n map_open 7\n message 16 24 1 0\n \"Hi\"\n click 0 2\n"
                                                                  " message_end\n map_show 1\n go_map 0\n wait 1000\n",
                                        &img, &err))
                << err;
            mscr_system_boot_reset();
            mscr_set_program_slot(0, heap_copy(img), (uint32_t)img.size());
            mode_select_entry_ptr(0);
            mode_windows_reset_flags();
            mode_windows_reset_open(1);
            mode_word = 200;
        }
        int shown = 0;
        // (The script's map comes after the page's fade out and its own fade in, 30 frames each.)
        for (int f = 0; f < 120; f++) {
            g_drawn.clear();
            scr_text_queue.count = 0;
            // A ends the script's message while it waits for the player.
            const bool wait = mode_word == 201 && (mscr_context(0)->state == 3 || mscr_context(0)->state == 7);
            press(wait && f % 6 == 0 ? std::initializer_list<int>{5} : std::initializer_list<int>{});
            frame();
            bool map = false, pointer = false;
            for (const Drawn& d : g_drawn) map = map || d.z == 9000, pointer = pointer || d.z == 12005;
            if (!map || (mode_word == 701 && mode_map_state.state == 0)) continue;
            shown++;
            const std::vector<Band> bands = bands_drawn();
            bool top = false, bottom = false, title = false, play_keys = false;
            for (const Band& b : bands) (b.top < 100 ? top : bottom) = true;
            for (int i = 0; i < scr_text_queue.count; i++) {
                const TextDrawCommand& t = scr_text_queue.commands[i];
                title = title || (t.z == 27996 && t.y < 46);
                play_keys = play_keys || (t.z == 28000 && t.y >= 240 && t.x < 40);
            }
            EXPECT_TRUE(top && bottom && title && pointer && !play_keys)
                << how << ", frame " << f << ": the top band " << (top ? "" : "not ") << "drawn, the bottom band "
                << (bottom ? "" : "not ") << "drawn, the title " << (title ? "" : "not ") << "drawn, the pointer "
                << (pointer ? "" : "not ") << "drawn, the play screen's key row " << (play_keys ? "" : "not ") << "drawn";
            if (HasFailure()) break;
        }
        EXPECT_GT(shown, 0) << how << ": the map is drawn";
        mscr_system_boot_reset();
        mode_map_release();
        mode_map_boot_reset();
    }
}

// Holding up and then down on the free pointer, zoomed fully in and fully out: the pointer's
// circle (its 32-unit cell) stays below the top band and above the bottom key row's band, frame
// lines included, and the view scrolls instead.
TEST_F(p0_map, ThePointerStaysBetweenTheBandsAndTheViewScrolls) {
    ASSERT_NO_FATAL_FAILURE(open_harbour());
    MapState& m = mode_map_state;
    for (const int zoom : {30, 66})
        for (const int button : {12, 14}) {
            m.zoom = (int8_t)zoom;
            mode_map_camera_stop();
            m.camera_x = 240, m.camera_y = 136;
            m.cursor_x = 240, m.cursor_y = 136;
            const int16_t camera_before = m.camera_y;
            hold({button});
            int frames_read = 0;
            for (int f = 0; f < 300; f++) {
                g_drawn.clear();
                frame();
                const std::vector<Band> bands = bands_drawn();
                ASSERT_EQ(bands.size(), 2u) << "zoom " << zoom << ": the top band and the bottom band";
                const Band top = bands[0].top < bands[1].top ? bands[0] : bands[1];
                const Band bottom = bands[0].top < bands[1].top ? bands[1] : bands[0];
                bool stood_on = false;
                for (const Drawn& d : g_drawn) {
                    if (d.z != 12005 || d.w != 32 || d.h != 32) continue;   // the pointer
                    frames_read++;
                    stood_on = d.y < top.bottom || d.y + d.h > bottom.top;
                    EXPECT_GE(d.y, top.bottom) << "zoom " << zoom << ", button " << button << ", frame " << f
                                               << ": the pointer's circle from y " << d.y << " stands on the top band (to "
                                               << top.bottom << ")";
                    EXPECT_LE(d.y + d.h, bottom.top)
                        << "zoom " << zoom << ", button " << button << ", frame " << f << ": the pointer's circle to y "
                        << d.y + d.h << " stands on the bottom band (from " << bottom.top << ")";
                }
                if (stood_on) break;   // one finding a case
            }
            hold({});
            if (frames_read < 300) continue;
            EXPECT_EQ(frames_read, 300) << "zoom " << zoom << ": the pointer drawn once a frame";
            if (button == 12) EXPECT_LT(m.camera_y, camera_before) << "zoom " << zoom << ": the view scrolls up";
            else EXPECT_GT(m.camera_y, camera_before) << "zoom " << zoom << ": the view scrolls down";
        }
}

// The mini-map stands wholly inside the top band or wholly below it (its frame and the band's
// frame line each unbroken), in every step that shows it, at both ends of the zoom; in a place's
// menu and the general menu, whose list box stands over its place, it is not drawn at all rather
// than half under the list.
TEST_F(p0_map, TheMiniMapStandsClearOfTheTopBandsFrameAndOfTheListBox) {
    ASSERT_NO_FATAL_FAILURE(open_harbour());
    MapState& m = mode_map_state;
    app_set_flag(300, 1);   // the place's menu offers an entry
    for (const int zoom : {30, 66})
        for (const int step : {0, 1, 3, 2, 5}) {
            const bool list = step == 2 || step == 5;
            m.step = (uint8_t)step;
            m.selection = 1;
            m.zoom = (int8_t)zoom;
            mode_map_camera_stop();
            mode_map_cursor_stop();
            m.camera_x = 240, m.camera_y = 136;
            m.cursor_x = 240, m.cursor_y = 136;
            until_it_stands();
            g_drawn.clear();
            frame();
            ASSERT_EQ(m.step, step) << "the step stays";
            float band_top = -1, band_bottom = -1;
            for (const Band& b : bands_drawn())
                if (b.top < 100) band_top = b.top + 5, band_bottom = b.bottom;
            ASSERT_GE(band_bottom, 0) << "step " << step << ": the top band is drawn";
            int read = 0, list_pieces = 0;
            for (const Drawn& d : g_drawn) list_pieces += d.z == 15030;
            for (const Drawn& d : g_drawn) {
                // The mini-map's frame: 73 x 50 at depth 15020.
                if (d.z != 15020 || d.w != 73 || d.h != 50) continue;
                read++;
                const bool inside = d.y >= band_top && d.y + d.h <= band_bottom - 5;
                const bool below = d.y >= band_bottom;
                EXPECT_TRUE(inside || below) << "zoom " << zoom << ", step " << step << ": the mini-map from y " << d.y
                                             << " to " << d.y + d.h << " crosses the top band's frame ("
                                             << band_bottom - 5 << " to " << band_bottom << ")";
            }
            if (list) {
                EXPECT_GT(list_pieces, 0) << "zoom " << zoom << ", step " << step << ": the list box is drawn";
            }
            EXPECT_EQ(read, list ? 0 : 1) << "zoom " << zoom << ", step " << step
                                          << (list ? ": a mini-map under the list box" : ": one mini-map");
        }
}

// As the map opens, and as Places and Sights come, each key's icon and its word fade in
// together: the word's glyphs (which show an alpha a as 2a, and 2a again, to 255) as bright as
// the icon beside it (which shows 2a, 255 at 128) in every frame.
TEST_F(p0_map, EachKeysIconAndWordFadeInTogether) {
    ASSERT_NO_FATAL_FAILURE(start_harbour());
    MapState& m = mode_map_state;
    // The icon's place and its word's: the general menu's, the top row's +, L and R, the help
    // key and the bottom row's B.
    struct Key {
        int icon_x, icon_y, word_x, word_y;
    };
    const Key keys[] = {{320, 2, 360, 4}, {202, 0, 242, 4}, {10, 247, 50, 252},
                        {140, 247, 180, 252}, {260, 249, 300, 252}, {360, 249, 400, 252}};
    const auto shown = [](int a) { return a <= 127 ? 2 * a : 255; };
    int pairs = 0;
    for (const int step : {0, 1, 3}) {
        if (step == 0) {
            frame();
            ASSERT_EQ(m.state, 1);
        } else {
            press({7});
            g_drawn.clear();
            frame();
            press({});
            ASSERT_EQ(m.step, step);
        }
        for (int f = 0; f < 40; f++) {
            g_drawn.clear();
            frame();
            for (const Key& k : keys) {
                const Drawn* icon = nullptr;
                for (const Drawn& d : g_drawn)
                    if (d.z == 28000 && d.x == k.icon_x && d.y == k.icon_y) icon = &d;
                const TextDrawCommand* word = nullptr;
                for (int i = 0; i < scr_text_queue.count; i++)
                    if (scr_text_queue.commands[i].x == k.word_x && scr_text_queue.commands[i].y == k.word_y)
                        word = &scr_text_queue.commands[i];
                if (!icon || !word) continue;
                pairs++;
                const int icon_alpha = (int)(icon->colour >> 24), word_alpha = shown(shown(word->colour[3]));
                EXPECT_LE(std::abs(icon_alpha - word_alpha), 4)
                    << "step " << step << ", frame " << f << ": the icon at (" << k.icon_x << ", " << k.icon_y
                    << ") shows alpha " << icon_alpha << ", its word " << word_alpha;
            }
            if (HasFailure()) return;
        }
    }
    EXPECT_GT(pairs, 100) << "the keys' icons and words read";
}

// Zoomed fully in, the second place (560, 260) set by the view just under the top band or just
// over the bottom band: its plate (28 units high, its ring 3 more on each side) is not drawn
// where less than a quarter of it would show beyond the band's frame line (a light strip along
// the frame), and is drawn where more shows. Its screen y, by hand: s = 70,
// 70 (260 - camera_y - 136) / 100 + 136, the division cut toward 0.
TEST_F(p0_map, APlateIsNotLeftAsASliverAlongABandsFrame) {
    ASSERT_NO_FATAL_FAILURE(open_harbour());
    MapState& m = mode_map_state;
    struct Case {
        int camera_y;
        const char* what;
        bool drawn;
    };
    const Case cases[] = {
        {267, "at y 36, its ring to 53: 2 units below the top band's line (to 51)", false},
        {261, "at y 41, its ring to 58: 7 units below the top band's line", false},
        {255, "at y 45, its ring to 62: 11 units below the top band's line", true},
        {-47, "at y 255, its ring from 238: 3 units above the bottom band's line (from 241)", false},
        {-30, "at y 243, its ring from 226: 15 units above the bottom band's line", true},
    };
    for (const int step : {0, 1, 3})
        for (const Case& c : cases) {
            m.step = (uint8_t)step;
            m.zoom = 30;
            mode_map_camera_stop();
            mode_map_cursor_stop();
            m.camera_x = 320, m.camera_y = (int16_t)c.camera_y;
            m.cursor_x = 240, m.cursor_y = 136;
            frame();
            m.camera_x = 320, m.camera_y = (int16_t)c.camera_y;
            g_drawn.clear();
            frame();
            ASSERT_EQ(m.camera_y, c.camera_y) << "the view stays where the case sets it";
            int pieces = 0;   // the plate and its ring, about x 240 (the first place stands at x 100)
            for (const Drawn& d : g_drawn)
                if (d.z == 12000 && d.x + d.w / 2 > 190 && d.x + d.w / 2 < 290) pieces++;
            if (c.drawn) EXPECT_GT(pieces, 0) << "step " << step << ": the plate " << c.what << " is drawn";
            else EXPECT_EQ(pieces, 0) << "step " << step << ": the plate " << c.what << " leaves a sliver";
        }
}

// A labelled place, at every zoom the map takes: the label's ink (its seven letters from the
// text's x) stands in the middle of its plate, a unit either way, with room on
// both sides; its line (a 20-unit cell at 100 percent) stands in the middle of the plate's
// height too, inside it, and its letters are no smaller than the screen's smallest words (its
// key rows', 90 percent of the menus' letters).
namespace {
// A text table of one entry, id 301, the term "harbour" in full-width characters, and a font of
// 20-unit cells and no bearings: a letter at p percent is p * 20 / 100 units wide and high.
void use_term_and_font() {
    std::string table(4 + 28, '\0');
    const std::string term = fixture_content::full_width("harbour") + '\0', reading(1, '\0');
    const auto put32 = [&](size_t at, uint32_t v) { memcpy(&table[at], &v, 4); };
    put32(0, 1);
    table[4] = (char)(301 & 0xFF), table[5] = (char)(301 >> 8);
    put32(4 + 4, (uint32_t)table.size());
    table += term;
    put32(4 + 16, (uint32_t)table.size()), put32(4 + 20, (uint32_t)table.size());
    table += reading;
    ASSERT_TRUE(scr_text_table_set(heap_copy(table), (uint32_t)table.size()));
    const size_t face_size = 16 + 16 * 16 * 4;
    auto* face = (uint8_t*)gmem_alloc(face_size);
    memset(face, 0, face_size);
    face[0] = 20;
    gutil_font_set_data(&gutil_main_font_table, 0, face);
}
void drop_term_and_font() {
    scr_text_table_release();
    gutil_font_set_data(&gutil_main_font_table, 0, nullptr);   // frees the face
}
}  // namespace

// In Places and in a place's menu, on each of the three places in turn (the other two labelled
// "harbour"): the pointer's 32-unit cell stands clear of every plate and its frame line (the
// chosen one's included) and of every label's letters.
TEST_F(p0_map, InPlacesAndAPlacesMenuThePointerStandsBesideThePlace) {
    ASSERT_NO_FATAL_FAILURE(open_harbour());
    ASSERT_NO_FATAL_FAILURE(use_term_and_font());
    MapState& m = mode_map_state;
    app_set_flag(50, 1);    // the third place is shown
    app_set_flag(300, 1);   // its menu offers an entry
    app_set_flag(40, 1);    // and may be opened
    struct Box {
        double l, t, r, b;
        bool meets(const Box& o) const { return l < o.r && o.l < r && t < o.b && o.t < b; }
    };
    const auto wait = [&](int frames) {
        press({});
        for (int f = 0; f < frames; f++) frame();
    };
    press({7});
    frame();
    ASSERT_EQ(m.step, 1) << "+ opens Places";
    int checked = 0;
    for (int place = 0; place < 3; place++) {
        for (int k = 0; k < 3; k++) m.label_text[k] = k == m.selection ? 0 : 301;
        for (const int step : {1, 2}) {
            if (step == 2) {
                press({5});
                frame();
                ASSERT_EQ(m.step, 2) << "A opens the place's menu";
            }
            wait(34);   // the pointer, camera and zoom tweens end
            g_drawn.clear();
            scr_text_queue.count = 0;
            frame();
            std::vector<Box> pointer, others;
            for (const Drawn& d : g_drawn) {
                if (d.z == 12005) pointer.push_back({d.x, d.y, d.x + d.w, d.y + d.h});
                if (d.z == 12000) others.push_back({d.x, d.y, d.x + d.w, d.y + d.h});
            }
            for (int i = 0; i < scr_text_queue.count; i++) {
                const TextDrawCommand& t = scr_text_queue.commands[i];
                if (t.z != 12010) continue;
                const double size = (t.control & 0xFFFF) * 20 / 100.0;
                others.push_back({(double)t.x, (double)t.y, t.x + 7 * size, t.y + size});
            }
            ASSERT_EQ(pointer.size(), 1u) << "place " << place << ", step " << step << ": the pointer is drawn";
            EXPECT_GE(others.size(), 2 * 9u + 1) << "place " << place << ": the chosen plate, another and their frames, a label";
            for (const Box& o : others)
                EXPECT_FALSE(pointer[0].meets(o))
                    << "place " << place << ", step " << step << ": the pointer at (" << pointer[0].l << ", " << pointer[0].t
                    << ")-(" << pointer[0].r << ", " << pointer[0].b << ") stands on the plate, frame or letters at ("
                    << o.l << ", " << o.t << ")-(" << o.r << ", " << o.b << ")";
            checked++;
        }
        press({6});
        frame();
        ASSERT_EQ(m.step, 1) << "B goes back to Places";
        press({3});
        frame();
    }
    EXPECT_EQ(checked, 6);
    drop_term_and_font();
}

// A place not named yet is no empty label: at the near, middle and far zoom its plate is a square
// marker as high as a label's plate (H = 40 % of 100 - zoom: 28, 20 and 13 units), where a named
// place's plate is wider than high round its label.
TEST_F(p0_map, APlaceNotNamedYetIsAMarkerNotAnEmptyLabel) {
    ASSERT_NO_FATAL_FAILURE(open_harbour());
    ASSERT_NO_FATAL_FAILURE(use_term_and_font());
    MapState& m = mode_map_state;
    app_set_flag(50, 1);   // the third place is shown
    m.label_text[1] = 301;
    struct Case {
        int zoom, h;
    };
    for (const Case c : {Case{30, 28}, Case{48, 20}, Case{66, 13}}) {
        m.zoom = (int8_t)c.zoom;
        mode_map_camera_stop();
        m.camera_x = 240, m.camera_y = 136;   // the map's middle at the screen's
        frame();
        g_drawn.clear();
        scr_text_queue.count = 0;
        frame();
        int named = 0, unnamed = 0;
        for (const Drawn& d : g_drawn) {
            if (d.z != 12000 || d.sw != 64 || d.sh != 64) continue;   // a plate: the whole source square
            bool label = false;
            for (int i = 0; i < scr_text_queue.count; i++) {
                const TextDrawCommand& t = scr_text_queue.commands[i];
                label = label || (t.z == 12010 && t.x >= d.x && t.x < d.x + d.w && t.y >= d.y && t.y < d.y + d.h);
            }
            (label ? named : unnamed)++;
            if (label) {
                EXPECT_GT(d.w, d.h) << "zoom " << c.zoom << ": a named place's plate holds its label";
            } else {
                EXPECT_EQ(d.w, c.h) << "zoom " << c.zoom << ": the plate at (" << d.x << ", " << d.y << ") with no label is "
                                    << d.w << " units wide and " << d.h << " high: an empty label";
                EXPECT_EQ(d.h, c.h) << "zoom " << c.zoom;
            }
        }
        EXPECT_EQ(named, 1) << "zoom " << c.zoom;
        EXPECT_GE(unnamed, 1) << "zoom " << c.zoom;
    }
    drop_term_and_font();
}

TEST_F(p0_map, APlacesLabelStandsInTheMiddleOfItsPlate) {
    ASSERT_NO_FATAL_FAILURE(open_harbour());
    MapState& m = mode_map_state;
    ASSERT_NO_FATAL_FAILURE(use_term_and_font());
    m.label_text[1] = 301;
    char text[256] = {};
    scr_text_copy_by_id(301, text, sizeof text);
    ASSERT_NE(text[0], 0) << "the label's text is in the text table";
    int checked = 0;
    for (int zoom = 30; zoom <= 66; zoom += 4) {
        m.step = 0;
        m.zoom = (int8_t)zoom;
        mode_map_camera_stop();
        m.camera_x = 320, m.camera_y = 124;   // the second place (560, 260) at the screen's middle
        frame();
        g_drawn.clear();
        scr_text_queue.count = 0;
        frame();
        const TextDrawCommand* label = nullptr;
        for (int i = 0; i < scr_text_queue.count; i++)
            if (scr_text_queue.commands[i].z == 12010) label = &scr_text_queue.commands[i];
        ASSERT_NE(label, nullptr) << "zoom " << zoom << ": the label is drawn";
        const Drawn* plate = nullptr;   // the plate: the whole source square, at depth 12000
        for (const Drawn& d : g_drawn)
            if (d.z == 12000 && d.sw == 64 && d.sh == 64 && d.x <= label->x && d.x + d.w >= label->x) plate = &d;
        ASSERT_NE(plate, nullptr) << "zoom " << zoom << ": the label's plate is drawn";
        const int32_t size = (int32_t)(label->control & 0xFFFF);
        const double l = label->x, r = label->x + 7 * (size * 20 / 100);
        const double room_left = l - plate->x, room_right = plate->x + plate->w - r;
        EXPECT_NEAR((l + r) / 2, plate->x + plate->w / 2, 1.0)
            << "zoom " << zoom << ": \"harbour\" at x " << l << "-" << r << " in its plate at x " << plate->x
            << "-" << plate->x + plate->w << " (" << room_left << " units of room on the left, " << room_right
            << " on the right)";
        EXPECT_GT(room_left, 0) << "zoom " << zoom;
        const double top = label->y, bottom = label->y + size * 20 / 100;
        EXPECT_GE(size, 90) << "zoom " << zoom << ": \"harbour\" at " << size << " percent of the menus' letters";
        EXPECT_NEAR((top + bottom) / 2, plate->y + plate->h / 2, 1.0)
            << "zoom " << zoom << ": \"harbour\"'s line at y " << top << "-" << bottom << " in its plate at y "
            << plate->y << "-" << plate->y + plate->h;
        EXPECT_TRUE(top >= plate->y && bottom <= plate->y + plate->h)
            << "zoom " << zoom << ": \"harbour\"'s line at y " << top << "-" << bottom << " leaves its plate at y "
            << plate->y << "-" << plate->y + plate->h;
        checked++;
    }
    EXPECT_EQ(checked, 10);
    drop_term_and_font();
}

TEST_F(p0_map, TheMapStateRoundTripsThroughTheSaveImage) {
    load({harbour()});
    ASSERT_TRUE(mode_map_open(7));
    mode_map_set_label_by_id(11, 345);
    mode_map_state.zoom = 44;
    mode_map_state.return_mode = 1120;
    mode_map_state.list_cursor = 3;
    scr_save_build();
    uint8_t state[320];
    memcpy(state, scr_save_data + 179480, 320);
    EXPECT_EQ(memcmp(state, &mode_map_state, 320), 0);
    mode_map_clear_labels();
    mode_map_state = {};
    mode_map_current = nullptr;
    mode_map_restore(state);
    EXPECT_EQ(mode_map_get_label_by_id(11), 345);
    EXPECT_EQ(mode_map_state.zoom, 44);
    EXPECT_EQ(mode_map_state.return_mode, 1120);
    EXPECT_EQ(mode_map_state.list_cursor, 0) << "reopening clears the list";
    EXPECT_NE(mode_map_current, nullptr);
    // A saved map that no longer exists restores the bytes and opens nothing.
    mode_map_state.map_id = 99;
    memcpy(state, &mode_map_state, 320);
    mode_map_current = nullptr;
    mode_map_restore(state);
    EXPECT_EQ(mode_map_current, nullptr);
    EXPECT_EQ(mode_map_state.map_id, 99);
    EXPECT_EQ(mode_map_get_label(1), 345);
}

TEST_F(p0_map, AnOverLongMessageLineIsCutAndTheNextLineStartsAfterIt) {
    // {u16, u16 line count}, then each line's bytes inverted and ended by a zero.
    std::string message(4, '\0');
    message[2] = 2;
    for (int i = 0; i < 300; i++) message += (char)~'x';
    message += '\0';
    message += (char)~'a';
    message += (char)~'b';
    message += '\0';
    mode_map_message_lines = 2;
    scr_text_queue.count = 0;
    mode_map_draw_message((const uint8_t*)message.data());
    ASSERT_EQ(scr_text_queue.count, 2);
    EXPECT_EQ(scr_text_queue.commands[0].text[0], 'x');
    EXPECT_STREQ(scr_text_queue.commands[1].text, "ab");
}

TEST_F(p0_map, EachMessageLineStandsInsideTheMessageWindow) {
    // The window stands from y 132, 20 units a line and 16 more high; a line's letters take the 20
    // units from the y it is drawn at.
    for (int lines = 1; lines <= 3; lines++) {
        std::string message(4, '\0');
        message[2] = (char)lines;
        for (int l = 0; l < lines; l++) message += std::string(1, (char)~'a') + '\0';
        mode_map_message_lines = lines;
        scr_text_queue.count = 0;
        mode_map_draw_message((const uint8_t*)message.data());
        ASSERT_EQ(scr_text_queue.count, lines);
        const int top = 132, bottom = 132 + 20 * lines + 16;
        for (int l = 0; l < lines; l++) {
            const int y = scr_text_queue.commands[l].y;
            EXPECT_TRUE(y >= top && y + 20 <= bottom)
                << lines << " lines: line " << l << " at y " << y << " to " << y + 20 << ", the window " << top << " to "
                << bottom;
        }
        // A line's letters (the font's at size step 0) stand from about 2 to 13 units below the y it
        // is drawn at, as a 1920 x 1080 shot shows them: as much window above the first line's
        // letters as below the last line's, to 2 units.
        const int above = scr_text_queue.commands[0].y + 2 - top;
        const int below = bottom - (scr_text_queue.commands[lines - 1].y + 13);
        EXPECT_LE(std::abs(above - below), 2)
            << lines << " lines: " << above << " units of the window above the letters, " << below << " below them";
    }
}

// Sights, zoomed in on the selectable building with its message shown: the message window is
// opaque (its every piece at full alpha), so that the plates the view slides under it and their
// frames do not read through it.
TEST_F(p0_map, TheSightsMessageWindowIsOpaque) {
    ASSERT_NO_FATAL_FAILURE(open_harbour());
    MapState& m = mode_map_state;
    for (const int step : {1, 3}) {   // + to Places, + again to Sights
        press({7});
        frame();
        press({});
        frame();
        ASSERT_EQ(m.step, step);
    }
    for (int f = 0; f < 30; f++) frame();
    g_drawn.clear();
    frame();
    int pieces = 0;
    for (const Drawn& d : g_drawn) {
        if (d.z != 25200) continue;
        pieces++;
        EXPECT_EQ(d.colour >> 24, 0xFFu) << "a piece of the message window at (" << d.x << ", " << d.y << ") of alpha "
                                         << (d.colour >> 24);
    }
    EXPECT_GT(pieces, 0) << "the message window is drawn";
}

TEST_F(p0_map, BrokenMapAndLayoutFilesAreRefused) {
    const std::string good = map_build::blob({harbour()});
    auto with = [&](size_t at, std::initializer_list<uint8_t> bytes) {
        std::string b = good;
        size_t i = at;
        for (uint8_t v : bytes) b[i++] = (char)v;
        return b;
    };
    // Map 7's record follows the one-entry directory at 12; its records start at 68 (after the
    // 16-byte head and ten offsets): sprites at 68, points at 152, the message at 196, menus at 218.
    const uint32_t rec = 12;
    map_build::Map many = harbour();
    for (int i = 0; i < 62; i++) many.sprites.push_back(many.sprites[2]);
    std::string unterminated = good;
    unterminated.resize(unterminated.size() - 6);   // the last record, the list, is cut
    // The last entry's text fills its 48 bytes and runs to the end of the file unterminated.
    map_build::Map open_text = harbour();
    open_text.lists.clear();
    open_text.menus[1].entries.back().second = std::string(46, 'x');
    const std::string text_cut = map_build::blob({open_text});
    map_build::Map last_message = harbour();
    last_message.menus.clear(), last_message.lists.clear();
    std::string message_cut = map_build::blob({last_message});
    message_cut.pop_back();   // "Line two" loses its zero byte
    const struct {
        const char* name;
        std::string blob;
        bool whole_file;
    } rows[] = {
        {"directory count past the end", with(0, {0, 1, 0, 0}), true},
        {"negative count", with(0, {0xFF, 0xFF, 0xFF, 0xFF}), true},
        {"record offset past the end", with(8, {0xFF, 0xFF, 0, 0}), false},
        {"65 sprites", map_build::blob({many}), false},
        {"65 points", with(rec + 9, {65}), false},
        {"offset table past the end", with(rec + 10, {250}), false},
        {"a sprite's flags past the end", with(68 + 26, {0xF0}), false},
        {"a list cut short", unterminated, false},
        {"a menu entry's text unterminated", text_cut, false},
        {"a message's text unterminated", message_cut, false},
        {"a menu of 200 entries", with(219, {200}), false},
    };
    for (const auto& c : rows) {
        SCOPED_TRACE(c.name);
        load({harbour()});
        ASSERT_TRUE(mode_map_open(7));
        mode_map_register(heap_copy(c.blob), (uint32_t)c.blob.size());
        EXPECT_EQ(mode_map_data == nullptr, c.whole_file);
        EXPECT_FALSE(mode_map_open(7));
        EXPECT_EQ(mode_map_current, nullptr) << "as if no map were open";
        mode_word = 700;
        mode_map_set_return_mode(201);
        frame();
        EXPECT_EQ(mode_word, 201) << "the map screen leaves at once";
    }
    const std::string lay = layout_file();
    EXPECT_EQ(mode_map_layout_problem((const uint8_t*)lay.data(), (uint32_t)lay.size()), nullptr);
    std::string no_end = map_build::layout({{{"SIZE", {1, 2}}}}, "");
    std::string cut = map_build::layout({{{"ELEM", {1, 2, 3, 4, 5}}}}, "END ");
    cut.resize(56 + 4 + 8);
    std::string far = lay;
    far[4 + 8 * 3] = (char)0xF0;
    for (const std::string& bad : {no_end, cut, far, lay.substr(0, 40)})
        EXPECT_NE(mode_map_layout_problem((const uint8_t*)bad.data(), (uint32_t)bad.size()), nullptr);
}

// ---------------------------------------------------------------------------------------------
// The map commands through assembled scripts.

class p0_map_cmds : public p0_map {
  protected:
    void install(const std::string& src) {
        std::string img, err;
        ASSERT_TRUE(script_assemble(script_dialect_p0(), src, &img, &err)) << err;
        mscr_system_boot_reset();
        mscr_set_program_slot(0, heap_copy(img), (uint32_t)img.size());
        mode_select_entry_ptr(0);
    }
    void TearDown() override {
        mscr_system_boot_reset();
        p0_map::TearDown();
    }
};

TEST_F(p0_map_cmds, MapCommandsOpenMoveZoomAndLabel) {
    load({harbour()});
    install("entry 1\n map_open 7\n map_camera -80 -118 0\n map_zoom 0 20\n map_label_from_var 11 5\n"
            " map_label_to_var 11 6\n map_label_to_var 99 7\n wait 1000\nentry 2\n map_show 1\n wait 1000\n");
    app_set_var(5, 321);
    app_set_var(7, 55);
    mscr_start(0, 1, 0);
    mscr_step_all();
    EXPECT_EQ(mode_map_current_id, 7);
    EXPECT_EQ(mode_map_state.camera_x, 0);
    EXPECT_EQ(mode_map_state.camera_y, 0);
    EXPECT_EQ(mode_map_state.zoom, 30);
    EXPECT_EQ(mode_map_get_label_by_id(11), 321);
    EXPECT_EQ(app_get_var(6), 321);
    EXPECT_EQ(app_get_var(7), 0) << "a point the map lacks reads as no label";
    mscr_start(3, 2, 0);
    mscr_step_all();
    EXPECT_TRUE(mode_window_flag62(0));
    EXPECT_TRUE(mode_window_flag62(3));
}

TEST_F(p0_map_cmds, LeavingForTheMapAndTheSaveScreenHoldsTheContext) {
    load({harbour()});
    install("entry 1\n map_open 7\n go_map 2\n var 1 9 0\n wait 1000\nentry 2\n go_save 1\n var 1 8 0\n wait 1000\n");
    // The map fades the lit page out over 30 frames, then opens to fade in and out itself.
    mode_word = 201;
    mscr_start(0, 1, 0);
    mscr_step_all();
    EXPECT_EQ(mode_word, 201) << "the map waits for the page's fade out";
    EXPECT_EQ(scr_fades.b.target[3], 128);
    EXPECT_EQ(scr_fades.b.length, 30);
    for (int f = 0; f < 40 && mode_word != 700; f++) {
        scr_fade_overlay_step(&scr_fades.b);
        mscr_step_all();
    }
    EXPECT_EQ(mode_word, 700);
    EXPECT_EQ(mode_map_state.return_mode, 201);
    EXPECT_EQ(mode_map_state.open_kind, 2);
    EXPECT_EQ(mode_map_state.use_fade, 1);
    EXPECT_EQ(app_get_var(9), 0) << "the context yielded";
    scr_fade_colour_b(0, 0, 0, 0, 0);
    // The save point fades the lit page out over 30 frames, then takes the save list.
    mscr_start(1, 2, 0);
    mscr_step_all();
    EXPECT_EQ(mode_word, 700) << "the save list waits for the page's fade out";
    EXPECT_EQ(scr_fades.b.target[3], 128);
    EXPECT_EQ(scr_fades.b.length, 30);
    for (int f = 0; f < 40 && mode_word != 10; f++) {
        scr_fade_overlay_step(&scr_fades.b);
        mscr_step_all();
    }
    EXPECT_EQ(scr_fades.b.colour[3], 128);
    EXPECT_EQ(mode_word, 10);
    EXPECT_EQ(mscr_context(1)->state, 32) << "the save point waits for the play screen";
    EXPECT_EQ(app_get_var(8), 0);
}

TEST_F(p0_map_cmds, TheNameEntryAndOverlayCommandsPrepareTheirScreens) {
    char five[32] = "Mio";
    app_set_name(5, five);
    install("entry 1\n name_entry 3 0 0 2 1 1 1 5 \"Who?\"\n var 1 9 0\n wait 1000\n"
            "entry 2\n name_entry 40 0 0 1 1 1 0 0 \"x\"\n var 1 8 0\n wait 1000\n"
            "entry 3\n go_overlay 3 1\n wait 1000\n");
    mscr_set_skip_flag2(1);
    mode_word = 201;
    mscr_start(0, 1, 0);
    mscr_step_all();
    EXPECT_EQ(mode_word, 201) << "while skipping the mode waits for the run's end";
    EXPECT_EQ(mode_play_state.pending_mode, 400);
    EXPECT_EQ(mscr_system.mscr_skip_flag2, 0);
    EXPECT_EQ(mscr_context(0)->state, 25);
    EXPECT_EQ(mode_name_entry.name_slot, 3);
    EXPECT_EQ(mode_name_entry.max_len, 15) << "length 0 means 15";
    EXPECT_EQ(mode_name_entry.option_a, 0) << "only 1 sets an option";
    EXPECT_EQ(mode_name_entry.cancel_allowed, 1);
    EXPECT_STREQ(mode_name_entry.default_name, "Mio");
    EXPECT_STREQ(mode_name_entry.title, "Who?");
    EXPECT_EQ(mode_name_entry.return_mode, 201);
    // Name slot 40 is refused: the command is stepped over.
    mscr_start(1, 2, 0);
    mscr_step_all();
    EXPECT_EQ(app_get_var(8), 1);
    EXPECT_EQ(mode_name_entry.name_slot, 3);
    mscr_start(2, 3, 0);
    mscr_step_all();
    EXPECT_EQ(mode_word, 1150);
    EXPECT_EQ(mscr_context(2)->state, 26);
    EXPECT_EQ(mode_overlay_content, 3);
    EXPECT_EQ(mode_overlay_closable, 1);
    EXPECT_EQ(mode_overlay_return_mode, 201);
}

}  // namespace
// Every change between the play screen's page and the map, and between the map's steps (its
// places, a place's menu and the general menu), shows one of the two screens in each frame: the
// page (its window at depth 14000, or its letters at 15000, with none of the map) or the whole map
// (its background at 9000 with its buildings, the top band with a title, and the bottom band or a
// menu's list box). The script leaves
// for the map as the story does: it hides its window first, and after the map either shows it
// again with a message or goes on to the name entry at once.
TEST_F(p0_map_cmds, EveryFrameOfAScreenChangeShowsThePageOrTheWholeMap) {
    const char* const kThen[] = {" box_colour 128 128 128 128 0 0\n message 16 24 2 0\n \"Back\"\n click 0 2\n message_end\n",
                                 " name_entry 8 0 5 1 1 0 0 0 \"N a m e \"\n"};
    for (const char* then : kThen) {
        load({harbour()});
        app_set_flag(300, 1);   // a place's menu offers an entry
        app_set_flag(40, 1);    // and may be opened
        install(std::string("entry 1\n map_open 7\n box 0 2 1\n box_move 8 12 14000 0 0\n box_size 464 96 0 0\n"
                            " box_colour 128 128 128 128 0 0\n message 16 24 1 0\n \"Hi\"\n click 0 2\n message_end\n"
                            " box_colour 128 128 128 0 0 0\n map_show 1\n go_map 0\n map_show 0\n") +
                then + " wait 1000\n");
        mode_windows_reset_flags();
        mode_windows_reset_open(1);
        mode_word = 200;
        // On the map: Places (+), a place's menu (A), its entry taken (A), the map (B), the general
        // menu (Y), the map (B) and the close (B), each 8 frames after the last.
        const int keys[] = {7, 5, 5, 6, 8, 6, 6};
        int next = 0, on_map = 0, judged = 0;
        bool page_seen = false;
        for (int f = 0; f < 260 && !HasFailure(); f++) {
            g_drawn.clear();
            scr_text_queue.count = 0;
            const int32_t mode = mode_word;
            const bool wait = mode == 201 && (mscr_context(0)->state == 3 || mscr_context(0)->state == 7);
            int key = wait && f % 6 == 0 ? 5 : -1;
            if (mode == 701 && mode_map_state.state == 1 && ++on_map % 8 == 0 && next < 7) key = keys[next++];
            if (key >= 0) press({key});
            else press({});
            frame();
            if (mode != 200 && mode != 201 && mode != 700 && mode != 701) continue;   // another screen's frame
            // A frame that entered another screen and ran it (its odd mode N + 1) is that screen's.
            if (mode_word % 2 == 1 && mode_word != 201 && mode_word != 701) continue;
            bool map = false, top = false, bottom = false, list = false, window = false, letters = false, title = false;
            // The frame's sprite pass draws the map's own sprites (its buildings) in place of the
            // page's only while the map is shown (not while the page fades out for it).
            const bool buildings = mode_window_flag62(0) && !mode_map_page_fading;
            for (const Drawn& d : g_drawn) {
                map = map || d.z == 9000;
                list = list || d.z == 15030;
                window = window || (d.z == 14000 && (d.colour >> 24) != 0);
            }
            for (const Band& b : bands_drawn()) (b.top < 100 ? top : bottom) = true;
            for (int i = 0; i < scr_text_queue.count; i++) {
                letters = letters || scr_text_queue.commands[i].z == 15000;
                title = title || scr_text_queue.commands[i].z == 27996;
            }
            const bool page = (window || letters) && !map && !buildings,
                       whole_map = map && buildings && top && title && (bottom || list);
            page_seen = page_seen || page;
            if (!page_seen) continue;   // the script's first page has not begun
            // On to the name entry the map gives way to the page's backdrop, which fades to black
            // before the entry: those frames are the fade's.
            if (then == kThen[1] && scr_fades.b.target[3] >= 128) continue;
            if (scr_fades.b.colour[3] >= 128) continue;   // black between the page's fade and the map's
            judged++;
            EXPECT_TRUE(page || whole_map)
                << (then == kThen[0] ? "back on the page" : "on to the name entry") << ", frame " << f << " (mode " << mode
                << ", map step " << (int)mode_map_state.step << "): shows neither the page nor the whole map: map "
                << (map ? "" : "not ") << "drawn, top band " << (top ? "" : "not ") << "drawn, title " << (title ? "" : "not ")
                << "drawn, buildings " << (buildings ? "" : "not ") << "drawn, bottom band " << (bottom ? "" : "not ")
                << "drawn, list box " << (list ? "" : "not ") << "drawn, page " << (window || letters ? "" : "not ") << "drawn";
        }
        EXPECT_EQ(next, 7) << "every key of the map was pressed";
        EXPECT_GT(judged, 60) << "frames judged";
        mscr_system_boot_reset();
        mode_map_release();
        mode_map_boot_reset();
    }
}
