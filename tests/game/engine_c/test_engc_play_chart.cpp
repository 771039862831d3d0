// The chart screen the play scene draws while a script runs over it, and the chart handler draws
// each frame, seen as the sprites, rectangles and glyphs it queues: the view's movements and
// clamp, the objects placed on the picture, the backdrop, the minimap, the labels with their
// choices and marks, the overlays of each step and the ticker, the choice list, the menu item line,
// captions and the text box. The scale pair is 1, so queued positions are design units; the
// expected values are worked out by hand from the page data.
#include "game/engine_c/p2_data.h"
#include "game/engine_c/parts/parts.h"
#include "tests/game/engine_c/chart_env.h"
#include "tests/game/engine_c/engc_parts_env.h"

namespace {

using namespace chart_test;
namespace pt = engc_parts_test;

// The fixture font's capitals stand 7 to 16 units below a glyph's y at 100 % (as the screen shows
// them: a list row's "B" from 199 to 235 pixels for a glyph at 43), their middle 11.6 below.
constexpr double kCapMiddle = 11.6;

[[maybe_unused]] const auto* g_env = ::testing::AddGlobalTestEnvironment(new app_test::HeapEnv);

struct Rect {
    int32_t x, y, z, w, h;
    uint32_t colour;
};
std::vector<Rect> g_rects;

const EngbDrawOps kRecord = {
    pt::kRecord.sprite,
    [](int32_t x, int32_t y, int32_t z, int32_t w, int32_t h, uint32_t colour, int32_t) {
        g_rects.push_back({x, y, z, w, h, colour});
    },
    nullptr,
    nullptr,
};

uint32_t word(const uint8_t* c) { return c[0] | c[1] << 8 | c[2] << 16 | (uint32_t)c[3] << 24; }

// A text table of {id, text} entries (texts stored plain).
Bytes text_table(const std::vector<std::pair<uint16_t, std::string>>& entries) {
    Bytes t(4 + 28 * entries.size(), 0);
    put(t, 0, entries.size(), 4);
    for (size_t e = 0; e < entries.size(); e++) {
        put(t, 4 + 28 * e, entries[e].first, 2);
        put(t, 4 + 28 * e + 4, t.size(), 4);
        for (char c : entries[e].second) t.push_back((uint8_t)c);
        t.push_back(0), t.push_back(0);
        put(t, 4 + 28 * e + 16, t.size() - 1, 4);
        put(t, 4 + 28 * e + 20, t.size() - 1, 4);
    }
    return t;
}

class engc_play_chart : public ChartTest {
protected:
    void SetUp() override {
        ChartTest::SetUp();
        pt::g_sprites.clear();
        pt::g_glyphs.clear();
        g_rects.clear();
        engb_draw_ops_set(&kRecord);
        engc_draw_text_set(pt::record_text);
        saved_[0] = screen_scale_x, saved_[1] = screen_scale_y;
        screen_scale_x = screen_scale_y = 1.0f;
        // Texts of distinct lengths, so that a glyph count tells which one was drawn.
        data_ = p2_embedded_data;
        P2ChartLook& l = data_.chart.look;
        l.free_cursor_heading = "F F ";
        l.help_lines[1] = "1 ", l.help_lines[2] = "2 2 ", l.help_lines[3] = "3 3 3 ", l.help_lines[5] = "5 5 5 5 ";
        l.snapshot_headings[0] = "A ", l.snapshot_headings[1] = "B B ", l.snapshot_headings[2] = "P P P ";
        l.switch_hints[0] = "L ", l.switch_hints[1] = "S S ";
        l.hint_texts[0] = "h ", l.hint_texts[1] = "h ", l.hint_texts[2] = "h ";
        l.rating_texts[0] = "a ", l.rating_texts[1] = "b b ", l.rating_texts[2] = "c c c ";
        l.rating_texts[3] = "d d d d ", l.rating_texts[4] = "e e e e e ";
        l.ticker_tail = "t ";
        game_ = app_test::kData;
        game_.p2 = &data_;
        game_data_install(&game_);
        // Every picture the screen draws from is a picture of its own.
        handle_init_from_ptr(&S.texture_a, pt::picture(480, 272, "backdrop"), 1, 0);
        handle_init_from_ptr(&S.texture_b, pt::picture(256, 128, "marks"), 1, 0);
        engc_part_frame_textures_construct();
        for (int k = 0; k < 6; k++) handle_init_from_ptr(&engc_frame_textures[k], pt::picture(96, 96, "frame"), 1, 0);
        handle_init_from_ptr(&engc_ui.tex[0], pt::picture(256, 256, "ui"), 1, 0);
    }
    void TearDown() override {
        engc_part_frame_textures_release();
        engc_slot_drop(&engc_ui.tex[0]);
        engc_text_table_free();
        engc_part_objects_init();
        ChartTest::TearDown();
        game_data_install(&app_test::kData);
        engb_draw_ops_set(nullptr);
        engc_draw_text_set(nullptr);
        screen_scale_x = saved_[0], screen_scale_y = saved_[1];
    }
    void texts(const std::vector<std::pair<uint16_t, std::string>>& entries) {
        const Bytes t = text_table(entries);
        ASSERT_TRUE(engc_text_table_set_block(0, chart_test::heap_copy(t), t.size()));
        engc_text_table_bind();
    }
    void clear() {
        pt::g_sprites.clear();
        pt::g_glyphs.clear();
        g_rects.clear();
    }
    // The sprites from a picture, at a depth.
    static std::vector<pt::Sprite> from(const RefHandle& t, float z) {
        std::vector<pt::Sprite> out;
        for (const pt::Sprite& s : pt::g_sprites)
            if (s.texture == t.obj && s.z == z) out.push_back(s);
        return out;
    }
    // The framed boxes at a depth as {x, y, w, h}: the top edge cell (source x 32, y 0) gives x, y
    // and w, the left edge cell (source 0, 32) the height.
    static std::vector<std::array<int32_t, 4>> boxes(float z) {
        std::vector<std::array<int32_t, 4>> out;
        std::vector<float> heights;
        for (const pt::Sprite& s : pt::g_sprites) {
            if (s.texture != engc_frame_textures[1].obj && s.texture != engc_frame_textures[0].obj) continue;
            if (s.z != z) continue;
            if (s.u == 32 && s.v == 0) out.push_back({(int32_t)s.x, (int32_t)s.y + 32, (int32_t)s.w, 0});
            if (s.u == 0 && s.v == 32) heights.push_back(s.h);
        }
        for (size_t k = 0; k < out.size() && k < heights.size(); k++) out[k][3] = (int32_t)heights[k];
        return out;
    }
    // The glyphs of a font on a row from x on, counted.
    static int glyphs_from(int32_t x, int32_t y, int32_t font = 0) {
        int n = 0;
        for (const pt::Glyph& g : pt::g_glyphs) n += g.font == font && g.y == y && g.x >= x;
        return n;
    }
    static std::vector<Rect> rects(int32_t z) {
        std::vector<Rect> out;
        for (const Rect& r : g_rects)
            if (r.z == z) out.push_back(r);
        return out;
    }

    P2Data data_{};
    GameData game_{};
    float saved_[2]{};
};

// The object record of a part id with a picture, so that its size can be set.
CObjectRecord* object_with_picture(int32_t part) {
    const int32_t index = engc_part_object_index(part);
    handle_init_from_ptr(&engc_object_images[index].texture, pt::picture(64, 32, "object"), 1, 0);
    return &engc_objects.records[index];
}

}  // namespace

TEST_F(engc_play_chart, objects_are_placed_by_zoom_and_view_and_the_backdrop_stays_fixed) {
    engc_part_objects_init();
    Page p;
    p.w = 640, p.h = 480;
    p.objects = {Obj{300, 1, 100, 80, 9, 64, 32, 1, 0, {}, {}, 1, 0}, Obj{301, 1, 5, 6, 7, 20, 20, 0}};
    load({p});
    CObjectRecord* on_map = object_with_picture(300);
    CObjectRecord* fixed = object_with_picture(301);
    fixed->w = 11, fixed->h = 12;
    // Zoom 50: the view may range over x -80 .. 240 and y -16 .. 224.
    S.v.zoom = 50.0f;
    S.v.view_x = 300.0f, S.v.view_y = -50.0f;
    cscene_screen_draw(0);
    EXPECT_FLOAT_EQ(S.v.scaled_w, 320.0f);
    EXPECT_FLOAT_EQ(S.v.view_min_x, -80.0f);
    EXPECT_FLOAT_EQ(S.v.view_max_x_edge, 720.0f);
    EXPECT_FLOAT_EQ(S.v.view_min_y, -16.0f);
    EXPECT_FLOAT_EQ(S.v.view_max_y_edge, 496.0f);
    EXPECT_FLOAT_EQ(S.v.view_x, 240.0f);
    EXPECT_FLOAT_EQ(S.v.view_y, -16.0f);
    // 320 + 50 x (100 - 320) / 100 - 240 and 240 + 50 x (80 - 240) / 100 + 16; half the size,
    // the width mirrored.
    EXPECT_FLOAT_EQ(on_map->x, -30.0f);
    EXPECT_FLOAT_EQ(on_map->y, 176.0f);
    EXPECT_FLOAT_EQ(on_map->z, 9.0f);
    EXPECT_FLOAT_EQ(on_map->w, -32.0f);
    EXPECT_FLOAT_EQ(on_map->h, 16.0f);
    // Fixed on the screen: placed where the record says, its size untouched.
    EXPECT_FLOAT_EQ(fixed->x, 5.0f);
    EXPECT_FLOAT_EQ(fixed->y, 6.0f);
    EXPECT_FLOAT_EQ(fixed->z, 7.0f);
    EXPECT_FLOAT_EQ(fixed->w, 11.0f);
    const auto backdrop = from(S.texture_a, 20000);
    ASSERT_EQ(backdrop.size(), 1u);
    const pt::Sprite& b = backdrop[0];
    EXPECT_EQ(std::vector<float>({b.x, b.y, b.w, b.h, b.u, b.v, b.uw, b.vh}),
              std::vector<float>({0, 0, 480, 272, 0, 0, 480, 272}));
    EXPECT_EQ(b.colour, word(data_.chart.look.panel_colour));

    // Zoom 0 on a picture narrower than the view: x ranges over -240 .. 160.
    Page narrow;
    narrow.w = 400, narrow.h = 272;
    load({narrow});
    S.v.zoom = 0.0f;
    S.v.view_x = 300.0f;
    cscene_screen_draw(0);
    EXPECT_FLOAT_EQ(S.v.view_min_x, -240.0f);
    EXPECT_FLOAT_EQ(S.v.view_x, 160.0f);
    S.v.view_x = -300.0f;
    cscene_screen_draw(0);
    EXPECT_FLOAT_EQ(S.v.view_x, -240.0f);
}

TEST_F(engc_play_chart, zoom_and_scroll_movements_step_once_per_draw) {
    Page p;
    p.w = 960, p.h = 544;
    load({p});
    S.v.zoom = 10.0f;
    S.v.zoom_from = 10.0f, S.v.zoom_to = 40.0f, S.v.zoom_step = 0, S.v.zoom_total = 3;
    std::vector<float> zooms;
    for (int k = 0; k < 5; k++) cscene_screen_draw(0), zooms.push_back(S.v.zoom);
    EXPECT_EQ(zooms, std::vector<float>({10, 20, 30, 40, 40}));
    EXPECT_EQ(S.v.zoom_total, 0);
    EXPECT_EQ(S.v.zoom_step, 0);

    S.v.zoom = 0.0f;
    S.v.view_x = S.v.view_y = 0.0f;
    S.v.scroll_from_x = 0, S.v.scroll_to_x = 100, S.v.scroll_from_y = 0, S.v.scroll_to_y = 40;
    S.v.scroll_step = 0, S.v.scroll_total = 4;
    std::vector<float> xs, ys;
    for (int k = 0; k < 6; k++) cscene_screen_draw(0), xs.push_back(S.v.view_x), ys.push_back(S.v.view_y);
    EXPECT_EQ(xs, std::vector<float>({0, 25, 50, 75, 100, 100}));
    EXPECT_EQ(ys, std::vector<float>({0, 10, 20, 30, 40, 40}));
    // A total of 0 or below is no movement.
    for (int16_t total : {0, -3}) {
        S.v.view_x = 7.0f;
        S.v.scroll_step = 0, S.v.scroll_total = total;
        cscene_screen_draw(0);
        EXPECT_FLOAT_EQ(S.v.view_x, 7.0f) << total;
    }
    // Without a page nothing moves and the ticker stands.
    S.d.page = nullptr;
    S.v.zoom_total = 3, S.ticker = 5;
    cscene_screen_draw(0);
    EXPECT_EQ(S.v.zoom_step, 0);
    EXPECT_EQ(S.ticker, 5);
}

TEST_F(engc_play_chart, a_script_draw_shows_and_hides_objects_and_draws_no_minimap_or_bars) {
    engc_part_objects_init();
    Page p;
    p.objects = {Obj{300, 1, 0, 0, 0, 10, 10, 1, 1, {5}, {}}};
    load({p});
    const P2ChartData& d = p2_data().chart;
    engc_raise_flag(5);
    cscene_screen_draw(0);
    EXPECT_EQ(S.d.object_shown[0], 0) << "a handler draw leaves the visibility to the handler";
    EXPECT_EQ(rects(10050).size(), 1u) << "the minimap frame";
    EXPECT_EQ(rects(10055).size(), 2u) << "the two bars";
    clear();
    cscene_screen_draw(1);
    EXPECT_EQ(S.d.object_shown[0], 1);
    EXPECT_EQ(memcmp(engc_objects.records[engc_part_object_index(300)].params, d.shown_params, 64), 0);
    EXPECT_TRUE(rects(10050).empty());
    EXPECT_TRUE(rects(10055).empty());
    EXPECT_EQ(from(S.texture_a, 20000).size(), 1u) << "the backdrop is drawn on both";
    engc_lower_flag(5);
    cscene_screen_draw(1);
    EXPECT_EQ(S.d.object_shown[0], 0);
    EXPECT_EQ(memcmp(engc_objects.records[engc_part_object_index(300)].params, d.hidden_params, 64), 0);
}

TEST_F(engc_play_chart, minimap_frame_view_and_markers) {
    Page p;
    p.w = 960, p.h = 544;
    p.objects = {Obj{300, 1, 480, 272, 0, 10, 10, 1, 3}, Obj{301, 1, 96, 54, 0, 10, 10, 1, 0},
                 Obj{302, 1, 0, 0, 0, 10, 10, 1, 2}};
    p.labels = {Label{480, 272}, Label{100, 100, 0, 0, 0, 0, 1, {}, {9}}};
    load({p});
    S.d.object_shown[0] = 1, S.d.object_shown[1] = 1, S.d.object_shown[2] = 2;
    engc_raise_flag(9);
    S.v.zoom = 0.0f;
    S.v.view_x = 240.0f, S.v.view_y = 136.0f;
    cscene_screen_draw(0);
    const P2ChartLook& l = data_.chart.look;
    auto expect_rects = [&](int32_t z, const std::vector<std::array<int32_t, 4>>& want, const uint8_t* colour) {
        const std::vector<Rect> got = rects(z);
        ASSERT_EQ(got.size(), want.size()) << z;
        for (size_t k = 0; k < want.size(); k++) {
            EXPECT_EQ((std::array<int32_t, 4>{got[k].x, got[k].y, got[k].w, got[k].h}), want[k]) << z;
            EXPECT_EQ(got[k].colour, word(colour)) << z;
        }
    };
    expect_rects(10050, {{400, 30, 48, 27}}, l.map_frame_colour);
    // The view: 480 x 272 at 100 % is 24 x 13.5 minimap pixels, its corner (-240, -136) from the
    // centre -12 and -6.75 of them, from the minimap's centre (424, 43).
    expect_rects(10040, {{412, 36, 24, 13}}, l.map_view_colour);
    // Only the selectable object shown with exactly 1: 480 x 48 / 960 and 272 x 27 / 544.
    expect_rects(10049, {{424, 43, 2, 4}}, l.map_object_colour);
    // The visible label 40 left and 12 up: (480 x 48 - 1920) / 960, (272 - 12) x 27 / 544.
    expect_rects(10051, {{422, 42, 2, 1}}, l.map_label_colour);
}

TEST_F(engc_play_chart, labels_show_their_choice_in_a_panel_and_the_snapshot_view_marks_it) {
    texts({{7, "AB"}});
    Page p;
    p.labels = {Label{200, 100, 500, 1, 0, 3, 0}};
    p.menus = {Menu{3, {Item{6, "six", 1, 0}, Item{7, "seven", 2, 1}}}};
    load({p});
    S.v.zoom = 0.0f;
    struct Case {
        const char* what;
        float zoom;
        int32_t choice;
        std::array<int32_t, 4> box;
        int glyphs;   // of the text one nearer, at its raised place
        int32_t text_x, text_y;
    };
    const Case cases[] = {
        // No choice: an empty panel 80 wide (40 at zoom 50), the font's height high.
        {"no choice", 0, 0, {160, 88, 80, 24}, 0, 0, 0},
        {"no choice at zoom 50", 50, 0, {180, 94, 40, 12}, 0, 0, 0},
        // Text 7 is one glyph 24 wide at 100 %: raised 2 above the panel (font 0 draws at y + 27 - 24);
        // the panel 6 wider each side, its frame clear of the glyph. It is laid 2 units left of
        // 188, as the scene texts are drawn 2 units right of where they are laid: drawn at 188..212,
        // it stands on the panel's middle (200).
        {"choice 7", 0, 7, {182, 88, 36, 24}, 1, 186, 86 + 3},
        // At 50 %: 12 wide, raised 14 (24 - 12 + 2), the margin 3; laid at 194 - 2.
        {"choice 7 at zoom 50", 50, 7, {191, 94, 18, 12}, 1, 192, 80 + 15},
        // An id the text table lacks: an empty text, a panel of the margins alone.
        {"missing text", 0, 8, {194, 88, 12, 24}, 0, 0, 0},
    };
    for (const Case& c : cases) {
        clear();
        S.v.zoom = c.zoom;
        S.v.label_choice[0] = c.choice;
        cscene_chart_draw_labels();
        const auto b = boxes(500);
        ASSERT_EQ(b.size(), 1u) << c.what;
        EXPECT_EQ(b[0], c.box) << c.what;
        int n = 0;
        for (const pt::Glyph& g : pt::g_glyphs) n += g.z == 499 && g.x == c.text_x && g.y == c.text_y;
        EXPECT_EQ(n, c.glyphs) << c.what;
        EXPECT_EQ(pt::g_glyphs.size(), (size_t)c.glyphs) << c.what;
        EXPECT_TRUE(from(S.texture_b, 490).empty()) << c.what << ": no mark in the live view";
    }

    // The snapshot view shows slot page_no's choice and its mark by the chart's flag pair
    // {5900, 5901}, read from the chart's own bank there.
    S.v.zoom = 0.0f;
    S.v.label_choice[0] = 0;
    S.v.view_mode = 1;
    S.v.page_no = 2;
    const int32_t seven = 7;
    memcpy(engc_system_record->chart_snapshots[2] + 80, &seven, 4);
    struct Mark {
        const char* what;
        bool a, b;
        std::array<float, 8> sprite;   // x, y, w, h, source x, y, w, h
    };
    const Mark marks[] = {
        // Beside the label's box (182..218), from 222, at the label's height: at 37 % (100 x 24 / 64)
        // item 7's first kind 2 of 85 x 64 is 31 x 23, centred on y 100 + 1.
        {"neither flag", false, false, {222, 90, 31, 23, 0, 0, 85, 64}},
        {"A alone", true, false, {222, 90, 31, 23, 0, 0, 85, 64}},
        {"A and B", true, true, {222, 90, 31, 23, 0, 0, 85, 64}},
        // B alone: the second kind 1, 95 x 74, so 35 x 27.
        {"B alone", false, true, {222, 88, 35, 27, 85, 0, 95, 74}},
    };
    for (const Mark& m : marks) {
        clear();
        cscene_chart_own_flag_set(5900, m.a);
        cscene_chart_own_flag_set(5901, m.b);
        cscene_chart_draw_labels();
        ASSERT_EQ(boxes(500).size(), 1u) << m.what;
        EXPECT_EQ(boxes(500)[0], (std::array<int32_t, 4>{182, 88, 36, 24})) << m.what;
        const auto s = from(S.texture_b, 490);
        ASSERT_EQ(s.size(), 1u) << m.what;
        EXPECT_EQ((std::array<float, 8>{s[0].x, s[0].y, s[0].w, s[0].h, s[0].u, s[0].v, s[0].uw, s[0].vh}), m.sprite)
            << m.what;
        EXPECT_EQ(s[0].colour, word(data_.chart.look.mark_colour)) << m.what;
    }
    // A chart number past the flag pairs reads as neither flag set.
    clear();
    S.v.entry_arg = 99;
    cscene_chart_own_flag_set(5901, 1);
    cscene_chart_draw_labels();
    ASSERT_EQ(from(S.texture_b, 490).size(), 1u);
    EXPECT_EQ(from(S.texture_b, 490)[0].uw, 85.0f);
}

TEST_F(engc_play_chart, marks_come_from_the_sheet_by_kind) {
    const uint8_t c[4] = {1, 2, 3, 255};
    struct Case {
        int32_t kind;
        int32_t size;
        std::array<float, 8> sprite;
    };
    const Case cases[] = {
        {0, 100, {60, 73, 80, 64, 181, 0, 80, 64}},
        {1, 100, {53, 68, 95, 74, 85, 0, 95, 74}},
        {2, 50, {79, 86, 42, 32, 0, 0, 85, 64}},   // 2 down, 42 x 32
        {5, 100, {58, 68, 85, 64, 0, 0, 85, 64}},  // no shift
        {-1, 100, {58, 68, 85, 64, 0, 0, 85, 64}},
    };
    for (const Case& k : cases) {
        clear();
        cscene_chart_mark_draw(k.kind, 100, 100, 50, k.size, c, 3);
        ASSERT_EQ(pt::g_sprites.size(), 1u) << k.kind;
        const pt::Sprite& s = pt::g_sprites[0];
        EXPECT_EQ(s.texture, S.texture_b.obj);
        EXPECT_EQ((std::array<float, 8>{s.x, s.y, s.w, s.h, s.u, s.v, s.uw, s.vh}), k.sprite) << k.kind;
    }
}

TEST_F(engc_play_chart, overlays_of_each_step_and_the_ticker) {
    Page p;
    load({p});
    S.v.cursor_x = 100.0f, S.v.cursor_y = 80.0f;
    // Glyph rows (font 0 at y + 27 - size, font 1 at y - 2): the help line at step -1 (21 pixels),
    // the snapshot heading, the switch hint and the hints of the bottom line.
    const int32_t help_y = -6 + 27 - 21, heading_y = 14 + 27 - 21, hint_y = 2 - 2, bottom_y = 252 - 2;
    struct Case {
        const char* what;
        uint8_t major, minor, view_mode;
        int32_t return_scene;
        int help, heading, hint;   // glyphs: help line, snapshot heading, switch hint
        int32_t hint_x;   // the switch hint right of its disc's left edge
        int bottom_hints;
        float cursor_z;   // 0: none
        bool lit;         // the keys' words white, else grey (128): shown, taking nothing yet
    };
    const Case cases[] = {
        {"free cursor", 1, 0, 0, 3, 2, 0, 1, 341, 3, 10060, true},
        {"free cursor, opened from the select", 1, 0, 0, 2, 2, 0, 0, 0, 3, 10060, true},
        // Neither flag of the pair set: the plain heading.
        {"free cursor in the snapshot view", 1, 0, 1, 3, 2, 3, 2, 329, 3, 10060, true},
        // The page holds no label: A takes nothing, so its hint stands nowhere.
        {"label browse", 1, 1, 0, 3, 1, 0, 0, 0, 0, 10060, true},
        {"label choices", 1, 2, 0, 3, 2, 0, 0, 0, 0, 10060, true},
        {"object browse", 1, 3, 0, 3, 3, 0, 0, 0, 0, 10060, true},
        {"timed wait", 1, 4, 0, 3, 0, 0, 0, 0, 0, 10060, true},
        {"general list", 1, 5, 0, 3, 4, 0, 0, 0, 0, 10060, true},
        {"past the steps", 1, 6, 1, 3, 0, 3, 0, 0, 0, 10060, true},
        // Fading in and out: the free cursor's screen comes and goes with the picture.
        {"enter", 0, 1, 0, 3, 2, 0, 1, 341, 3, 10060, false},
        {"enter from the select", 0, 1, 0, 2, 2, 0, 0, 0, 3, 10060, false},
        {"leave", 3, 1, 0, 3, 2, 0, 1, 341, 3, 10060, false},
        {"view switch", 2, 0, 0, 3, 0, 0, 0, 0, 3, 10010, false},
    };
    const auto white = [](uint32_t c) { return c == 0xFFFFFFFFu; };
    const auto grey = [](uint32_t c) {
        int k = 0;
        for (int b = 0; b < 32; b += 8) k += (c >> b & 255) == 128;
        return k == 3;
    };
    for (const Case& c : cases) {
        clear();
        S.v.major_step = c.major, S.v.minor_step = c.minor, S.v.view_mode = c.view_mode;
        S.v.return_scene = c.return_scene;
        S.d.highlight_colour[3] = 255;
        cscene_chart_draw_overlays(0);
        EXPECT_EQ(glyphs_from(10, help_y), c.help) << c.what;
        EXPECT_EQ(glyphs_from(10, heading_y), c.heading) << c.what;
        EXPECT_EQ(glyphs_from(0, hint_y, 1), c.hint) << c.what;
        if (c.hint) {
            EXPECT_EQ(glyphs_from(c.hint_x, hint_y, 1), c.hint) << c.what;
        }
        int bottom = 0;   // each hint here one glyph, wherever its key's disc puts it
        for (const pt::Glyph& g : pt::g_glyphs) bottom += g.font == 1 && g.y == bottom_y && g.text != " ";
        EXPECT_EQ(bottom, c.bottom_hints) << c.what;
        for (const pt::Glyph& g : pt::g_glyphs)
            if (g.font == 1 && (g.y == bottom_y || g.y == hint_y) && g.text != " ") {
                EXPECT_TRUE(c.lit ? white(g.colour) : grey(g.colour)) << c.what << ": a key's word in " << std::hex << g.colour;
            }
        EXPECT_EQ(rects(14970).size(), c.view_mode == 1 ? 1u : 0u) << c.what;
        EXPECT_EQ(rects(10055).size(), 2u) << c.what;
        if (c.cursor_z) {
            const auto cur = from(engc_ui.tex[0], c.cursor_z);
            ASSERT_EQ(cur.size(), 1u) << c.what;
            EXPECT_EQ((std::array<float, 2>{cur[0].x, cur[0].y}), (std::array<float, 2>{68, 48})) << c.what;
        }
    }
    // The label browse names A only while A takes the label to its choices: a label shows and a
    // flag of the page's range is raised.
    {
        Page q;
        q.flag_first = 50, q.flag_last = 51;
        q.labels = {{.x = 100, .y = 100, .menu = 1}};
        load({q});
        struct Take {
            const char* what;
            int raise;   // 0: none
            int hints;
        };
        for (const Take t : {Take{"no flag of 50..51 raised", 0, 0}, Take{"flag 51 raised", 51, 1}}) {
            if (t.raise) engc_raise_flag(t.raise);
            clear();
            S.v.major_step = 1, S.v.minor_step = 1, S.v.view_mode = 0;
            cscene_chart_draw_overlays(0);
            int bottom = 0;
            for (const pt::Glyph& g : pt::g_glyphs) bottom += g.font == 1 && g.y == bottom_y && g.text != " ";
            EXPECT_EQ(bottom, t.hints) << t.what;
        }
        load({p});
    }
    // A script draw in the interactive step: the help line and cursor, no bars.
    clear();
    S.v.major_step = 1, S.v.minor_step = 3, S.v.view_mode = 0;
    cscene_chart_draw_overlays(1);
    EXPECT_EQ(glyphs_from(10, help_y), 3);
    EXPECT_TRUE(rects(10055).empty());
    EXPECT_EQ(from(engc_ui.tex[0], 10060).size(), 1u);

    // The ticker: 0, 1, ..., 960, 0; the view switch's three segments scroll with it, the middle one
    // the rating text of the byte kept with snapshot slot 2.
    S.ticker = 960;
    cscene_chart_draw_overlays(0);
    EXPECT_EQ(S.ticker, 0);
    cscene_chart_draw_overlays(0);
    EXPECT_EQ(S.ticker, 1);
    S.v.major_step = 2;
    for (int32_t t : {0, 960}) {
        clear();
        S.ticker = t;
        cscene_chart_draw_overlays(0);
        // Font 0 at step 0: y - 6 + 27 - 24.
        int at[3] = {};
        for (const pt::Glyph& g : pt::g_glyphs)
            if (g.y == -3) at[0] += g.x == 490 - t, at[1] += g.x == 680 - t, at[2] += g.x == 780 - t;
        EXPECT_EQ((std::array<int, 3>{at[0], at[1], at[2]}), (std::array<int, 3>{1, 1, 1})) << t;
    }
    struct Rating {
        uint8_t byte;
        int glyphs;
    };
    for (const Rating r : {Rating{0, 1}, Rating{1, 2}, Rating{85, 2}, Rating{86, 3}, Rating{95, 3}, Rating{96, 4},
                           Rating{99, 4}, Rating{100, 5}, Rating{255, 5}}) {
        clear();
        engc_system_record->snapshot_vars[2] = r.byte;
        S.ticker = 0;
        cscene_chart_draw_overlays(0);
        int n = 0;
        for (const pt::Glyph& g : pt::g_glyphs) n += g.y == -3 && g.x >= 680 && g.x < 780;
        EXPECT_EQ(n, r.glyphs) << (int)r.byte;
    }
}

TEST_F(engc_play_chart, choice_lists_fit_their_widest_text_and_scroll_past_seven_rows) {
    // Each unit is 24 pixels wide: ids 1..10 one unit ("A0" .. "A9"), id 20 six (144 wide).
    std::vector<std::pair<uint16_t, std::string>> t;
    for (uint16_t id = 1; id <= 10; id++) t.push_back({id, "A" + std::to_string(id - 1)});
    t.push_back({20, "AAAAAAAAAAAA"});
    texts(t);
    Page p;
    load({p});
    auto row_ys = [] {
        std::vector<int32_t> ys;
        for (const pt::Glyph& g : pt::g_glyphs)
            if (ys.empty() || ys.back() != g.y) ys.push_back(g.y);
        return ys;
    };
    // Three short items: the minimum width 100, right-aligned at 460; each row's capitals centred
    // on its 20-unit row, whose middles are 50, 70, 90 (the box's inside from 40).
    const int32_t three[3] = {1, 2, 3};
    cscene_chart_list_draw(three, 3, 1, 1);
    EXPECT_EQ(boxes(4810), (std::vector<std::array<int32_t, 4>>{{344, 32, 116, 76}}));
    const std::vector<int32_t> ys = row_ys();
    ASSERT_EQ(ys.size(), 3u);
    for (int r = 0; r < 3; r++) EXPECT_NEAR(ys[r] + kCapMiddle, 50 + 20 * r, 1.0) << "row " << r << "'s capitals";
    for (const pt::Glyph& g : pt::g_glyphs) EXPECT_EQ(g.x, 352);
    auto pointer = from(engc_ui.tex[0], 4800);
    ASSERT_EQ(pointer.size(), 1u);
    // The pointer (28 x 32 at 100 %) at 60 %, 16 x 19, ends 3 units short of the line of the
    // panel's frame (the 3 units left of 344) and stands on row 1's middle (60 + 10).
    EXPECT_EQ((std::array<float, 4>{pointer[0].x, pointer[0].y, pointer[0].w, pointer[0].h}),
              (std::array<float, 4>{344 - 3 - 3 - 16, 70 - 9, 16, 19}));

    // A wide text widens the list leftwards.
    clear();
    const int32_t wide[2] = {1, 20};
    cscene_chart_list_draw(wide, 2, 0, 0);
    EXPECT_EQ(boxes(4810), (std::vector<std::array<int32_t, 4>>{{300, 32, 160, 56}}));

    // Ten items, index 1 on row 3: the rows show 8, 9, 0, 1, 2, 3, 4 (ids 9, 10, 1, ...).
    clear();
    int32_t ten[10];
    for (int k = 0; k < 10; k++) ten[k] = k + 1;
    cscene_chart_list_draw(ten, 10, 1, 3);
    EXPECT_EQ(boxes(4810), (std::vector<std::array<int32_t, 4>>{{344, 32, 116, 156}}));
    std::vector<int> shown;
    for (const pt::Glyph& g : pt::g_glyphs) shown.push_back(std::stoi(g.text.substr(1)));
    EXPECT_EQ(shown, (std::vector<int>{8, 9, 0, 1, 2, 3, 4}));
    // Both scroll marks, centred on the panel (mid 402), and the pointer on row 3.
    EXPECT_EQ(from(engc_ui.tex[0], 4800).size(), 3u);

    // Eight items always show seven rows and the marks, even from the top.
    clear();
    cscene_chart_list_draw(ten, 8, 0, 0);
    EXPECT_EQ(row_ys().size(), 7u);
    EXPECT_EQ(from(engc_ui.tex[0], 4800).size(), 3u);

    // A row whose id the table lacks is empty, not the row before it.
    clear();
    const int32_t gap[3] = {1, 55, 2};
    cscene_chart_list_draw(gap, 3, 0, 0);
    EXPECT_EQ(row_ys(), (std::vector<int32_t>{ys[0], ys[2]}));

    clear();
    cscene_chart_list_draw(ten, 0, 0, 0);
    EXPECT_TRUE(pt::g_sprites.empty() && pt::g_glyphs.empty());
}

TEST_F(engc_play_chart, menu_item_line_captions_and_the_text_box) {
    Page p;
    p.menus = {Menu{0, {Item{1, "AB"}, Item{2, ""}}}};
    p.texts = {Text{4, {"AA", "BB", "CC"}}, Text{5, {"D"}}};
    p.captions = {Caption{1, {{30, 5}, {0, 4}}}, Caption{2, {{30, 4}, {31, 5}}}};
    p.labels = {Label{0, 0, 0, 0, 0, 0}};
    load({p});
    const CChartMenu* m = cscene_find_entry_by_key(S.d.page, 0);

    cscene_chart_menu_item_draw(m, 0);
    EXPECT_EQ(boxes(4800), (std::vector<std::array<int32_t, 4>>{{32, 207, 416, 32}}));
    ASSERT_EQ(pt::g_glyphs.size(), 1u);
    EXPECT_EQ(pt::g_glyphs[0].x, 40);
    EXPECT_NEAR(pt::g_glyphs[0].y + kCapMiddle, 207 + 16, 1.0) << "the item's capitals on its window's middle";
    for (int32_t item : {1, 2, -1}) {
        clear();
        cscene_chart_menu_item_draw(m, item);
        EXPECT_TRUE(pt::g_sprites.empty() && pt::g_glyphs.empty()) << item;
    }

    // The menu caption copies the item's text out and draws the same line.
    clear();
    char out[64] = "keep";
    cscene_chart_menu_caption_draw(out, 0, 1);
    EXPECT_STREQ(out, "AB");
    EXPECT_EQ(boxes(4800).size(), 1u);
    clear();
    strcpy(out, "keep");
    cscene_chart_menu_caption_draw(out, 0, 9);
    EXPECT_STREQ(out, "keep");
    EXPECT_TRUE(pt::g_sprites.empty());

    // Captions: the first pair whose flag is 0 or clear picks the text.
    const CChartCaption* c1 = cscene_chart_find_caption(S.d.page, 1);
    const CChartCaption* c2 = cscene_chart_find_caption(S.d.page, 2);
    EXPECT_EQ(cscene_chart_find_caption(S.d.page, 77), c1) << "an unknown key falls back to the first";
    engc_raise_flag(30);
    clear();
    S.d.reveal_count = 0;
    cscene_chart_caption_draw(c1);   // flag 30 set: text 4, three lines, the box 153..229
    EXPECT_EQ(boxes(4800), (std::vector<std::array<int32_t, 4>>{{10, 153, 460, 76}}));
    engc_raise_flag(31);
    clear();
    cscene_chart_caption_draw(c2);
    EXPECT_TRUE(pt::g_sprites.empty()) << "every flag set: nothing";
    engc_lower_flag(31);
    clear();
    S.d.reveal_count = 0;
    cscene_chart_caption_draw(c2);   // text 5, one line at 201: the box 36 high from 193, the line 8 inside its top
    EXPECT_EQ(boxes(4800), (std::vector<std::array<int32_t, 4>>{{10, 193, 460, 36}}));
    ASSERT_EQ(pt::g_glyphs.size(), 1u);
    EXPECT_NEAR(pt::g_glyphs[0].y + kCapMiddle, 193 + 18, 1.0) << "the line's capitals on the box's middle";

    // The box reveals one more line per call; a larger count is cut back.
    const CChartText* three = cscene_chart_find_text(S.d.page, 4);
    S.d.reveal_count = 0;
    std::vector<size_t> lines;
    for (int k = 0; k < 4; k++) {
        clear();
        cscene_chart_text_box_draw(three);
        lines.push_back(pt::g_glyphs.size());
    }
    EXPECT_EQ(lines, (std::vector<size_t>{1, 2, 3, 3}));
    // Lines 22 apart, inside the box of 153..229, their capitals balanced about its middle (191).
    std::vector<int32_t> ys;
    for (const pt::Glyph& g : pt::g_glyphs) ys.push_back(g.y);
    ASSERT_EQ(ys.size(), 3u);
    EXPECT_EQ(ys[1] - ys[0], 22);
    EXPECT_EQ(ys[2] - ys[1], 22);
    EXPECT_NEAR((ys[0] + ys[2]) / 2.0 + kCapMiddle, 191, 1.0) << "the lines' capitals about the box's middle";
    S.d.reveal_count = 5;
    cscene_chart_text_box_draw(three);
    EXPECT_EQ(S.d.reveal_count, 3);
}

TEST_F(engc_play_chart, the_line_draw_puts_the_names_in_and_stops_at_an_even_zero) {
    engc_set_name(0, "NNNN");   // two units: 48 wide
    pt::g_glyphs.clear();
    // "A" unit, name 0, "B" unit.
    const char text[] = {'A', 'a', (char)0x87, 0x6C, 'B', 'b', 0, 0};
    EXPECT_EQ(cscene_chart_text_draw(10, 20, 30, text, 0, 0, nullptr), 6);
    std::vector<int32_t> xs;
    for (const pt::Glyph& g : pt::g_glyphs) xs.push_back(g.x);
    EXPECT_EQ(xs, (std::vector<int32_t>{10, 34, 58, 82}));
    // An odd string ended by two zeros: its last byte is drawn as a character of its own.
    pt::g_glyphs.clear();
    const char odd[] = {'A', 'a', 'C', 0, 0};
    EXPECT_EQ(cscene_chart_text_draw(0, 0, 0, odd, 0, 0, nullptr), 4);
    EXPECT_EQ(pt::g_glyphs.size(), 2u);
}

// Every mode's pointer stands beside its item, pointing at it: its tip a gap left of the item's
// left edge and its wedge's middle on the item's middle. The edges and the ink, from the
// fixture's pictures: a framed box's line lies in the 3 units outside its box; an object's picture
// fills its rectangle; the cursor (a 32-unit cell drawn to end at its point) has its wedge in its
// last rows, 26.5 to 31.75 (middle 29.1), its tip on the cell's right edge; the list's pointer
// fills its cell's height, its tip on the right edge.
TEST_F(engc_play_chart, every_mode_puts_its_pointer_beside_its_item_with_a_gap) {
    texts({{7, "AB"}});
    Page p;
    p.flag_first = 20, p.flag_last = 20;
    p.labels = {{.x = 300, .y = 200, .depth = 500, .menu = 1}};
    p.objects = {{.part = 302, .x = 600, .y = 120, .depth = 600, .w = 64, .h = 32, .caption = 5}};
    p.menus = {{0, {{0, "A"}}}, {1, {{0, "A"}, {20, "A"}}}};
    p.captions = {{5, {{0, 1}}}};
    p.texts = {{1, {"A"}}};
    load({p});
    object_with_picture(302);
    engc_raise_flag(20);
    CChartOps ops = kRecordOps;
    ops.screen_draw = cscene_screen_draw;
    ops.list_draw = cscene_chart_list_draw;
    cscene_chart_ops_set(&ops);
    const auto press = [](int b) { return Pad{.pressed = {b}}; };
    struct Case {
        const char* what;
        int32_t choice;
        std::vector<Pad> keys;   // from the free cursor at the screen's middle
        const char* item;        // "label", "object", "row"
        uint8_t major = 1;       // 0, 3: fading in, out
    };
    const Case cases[] = {
        {"label browse", 0, {press(7)}, "label"},
        {"label browse, its choice shown", 7, {press(7)}, "label"},
        {"free cursor on the label", 0, {}, "label"},
        {"free cursor on the label, its choice shown", 7, {}, "label"},
        {"fading in, the cursor on the label", 0, {}, "label", 0},
        {"fading out, the cursor on the label", 7, {}, "label", 3},
        {"object browse", 0, {press(7), press(7)}, "object"},
        {"label choices", 0, {press(7), press(16)}, "row"},
        {"general list", 0, {press(7), press(7), press(7)}, "row"},
    };
    for (const Case& c : cases) {
        S.v.major_step = 1, S.v.minor_step = 0, S.v.zoom = 0, S.v.fade_enabled = 0;
        S.v.view_x = S.v.view_y = 0, S.v.label_sel = S.v.object_sel = 0;
        S.v.label_choice[0] = c.choice;
        S.v.cursor_x = 240, S.v.cursor_y = 136;
        if (c.keys.empty()) S.v.cursor_x = 300, S.v.cursor_y = 200;   // the label's middle
        std::vector<Pad> script;
        for (const Pad& k : c.keys) script.push_back(k), script.push_back(Pad{});
        run(script, (int)script.size() + 24);   // the scroll and the glide end
        S.v.major_step = c.major, S.v.minor_step = c.major == 1 ? S.v.minor_step : 1, S.v.timer = 0;
        S.v.fade_enabled = 1;
        clear();
        run({}, 1);
        double left = 0, middle = 0;
        if (std::string(c.item) == "label") {
            const auto b = boxes(500);
            ASSERT_EQ(b.size(), 1u) << c.what;
            left = b[0][0] - 3, middle = b[0][1] + b[0][3] / 2.0;
        } else if (std::string(c.item) == "object") {
            left = 600 - S.v.view_x, middle = 120 - S.v.view_y + 16;
        } else {
            const auto b = boxes(4810);
            ASSERT_EQ(b.size(), 1u) << c.what;
            left = b[0][0] - 3, middle = b[0][1] + 8 + 20 * S.v.list_row + 10;
        }
        const bool list = std::string(c.item) == "row";
        std::vector<pt::Sprite> pointers;
        for (const pt::Sprite& s : pt::g_sprites)
            if (s.texture == engc_ui.tex[0].obj && (list ? s.u == 228 && s.v == 1 : s.u == 192 && s.v == 96))
                pointers.push_back(s);
        ASSERT_EQ(pointers.size(), 1u) << c.what;
        const pt::Sprite& s = pointers[0];
        const double tip = s.x + s.w, mid = list ? s.y + s.h / 2.0 : s.y + s.h * 29.1 / 32.0;
        EXPECT_GE(left - tip, 1.0) << c.what << ": the tip " << tip << " against the item's edge " << left;
        EXPECT_LE(left - tip, 8.0) << c.what << ": the tip " << tip << " against the item's edge " << left;
        EXPECT_NEAR(mid, middle, 1.5) << c.what << ": the wedge's middle against the item's";
    }
}
