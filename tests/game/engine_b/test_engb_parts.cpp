// Engine B's widgets, layer set and sprite list on recording doubles of the picture files and the sprite
// routines: pictures asked for, loaded and made into textures; the shared image cache; tweens
// frame by frame; save and restore; offsets, passes and what reaches the screen. Expected pixel
// places are worked out by hand from the scale pair (4 and 1080 / 272) with truncation.
#include <gtest/gtest.h>

#include <cstring>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "game/engine_b/draw.h"
#include "game/engine_b/engine_b.h"
#include "game/engine_b/parts/part_files.h"
#include "game/engine_b/parts/records.h"
#include "game/foundation/heaps.h"
#include "game/gfx/gfx_textures.h"
#include "tests/game/app/app_env.h"

namespace {

[[maybe_unused]] const auto* g_env = ::testing::AddGlobalTestEnvironment(new app_test::HeapEnv);

// Picture files by name: each is a texture of the given pixel size the test owns. The textures
// outlive every test (the handle keeper may still hold them); a test's files are those present.
struct Picture {
    EngineTexture t{};
};
std::map<std::string, Picture> g_textures;
std::set<std::string> g_files;
std::vector<std::string> g_loads, g_made;   // the files loaded and the textures made, in order

void add_file(const std::string& name, uint16_t w, uint16_t h) {
    g_files.insert(name);
    Picture& p = g_textures[name];
    strncpy(p.t.name, name.c_str(), sizeof p.t.name - 1);
    p.t.width = w, p.t.height = h;
    p.t.refs = 1000;
    p.t.destroy_now = 1;
}

const EngbPartFileOps kFiles = {
    [](const char* name) -> uint32_t { return g_files.count(name) ? 16u : 0u; },
    [](const char* name, uint32_t size) -> void* {
        g_loads.push_back(name);
        void* b = gmem_alloc(size);
        memset(b, 0, size);
        return b;
    },
    [](RefHandle* out, uint32_t, const char* name, const void* data, uint32_t size) {
        EXPECT_NE(data, nullptr);
        EXPECT_EQ(size, 16u);
        g_made.push_back(name);
        auto it = g_textures.find(name);
        handle_init_from_ptr(out, it == g_textures.end() ? nullptr : (EngineResource*)&it->second.t, 1, 0);
    },
};

struct Drawn {
    std::string kind;   // "sprite" or "rect"
    std::string texture;
    float x, y, z, w, h, l, t, sw, sh;
    uint32_t colour;
};
std::vector<Drawn> g_drawn;

const EngbDrawOps kOps = {
    [](const RefHandle* t, uint32_t colour, int32_t, int32_t, float x, float y, float z, float w, float h, float l,
       float tp, float sw, float sh) {
        g_drawn.push_back({"sprite", ((const EngineTexture*)t->obj)->name, x, y, z, w, h, l, tp, sw, sh, colour});
    },
    [](int32_t x, int32_t y, int32_t z, int32_t w, int32_t h, uint32_t colour, int32_t) {
        g_drawn.push_back({"rect", "", (float)x, (float)y, (float)z, (float)w, (float)h, 0, 0, 0, 0, colour});
    },
    nullptr,
    nullptr,
};

std::vector<Drawn> take(const char* kind = "sprite") {
    std::vector<Drawn> out;
    for (const Drawn& d : g_drawn)
        if (d.kind == kind) out.push_back(d);
    g_drawn.clear();
    return out;
}

struct engb_parts : ::testing::Test {
    void SetUp() override {
        g_files.clear();
        g_loads.clear();
        g_made.clear();
        g_drawn.clear();
        engb_part_display_setup(1);
        engb_part_file_ops_set(&kFiles);
        engb_draw_ops_set(&kOps);
        engb_widgets_release();
        engb_layers_release();
        engb_part_layers_reset();
        engb_layers_enabled = 1;
    }
    void TearDown() override {
        engb_widgets_release();
        engb_layers_release();
        engb_part_file_ops_set(nullptr);
        engb_draw_ops_set(nullptr);
    }
};

// Script-scale white at full alpha on all four corners.
const int32_t kWhite[16] = {128, 128, 128, 128, 128, 128, 128, 128, 128, 128, 128, 128, 128, 128, 128, 128};
const int32_t kOpaque[16] = {255, 255, 255, 255, 255, 255, 255, 255, 255, 255, 255, 255, 255, 255, 255, 255};

// ---------------------------------------------------------------------------------------------
// Widgets

TEST_F(engb_parts, a_widget_picture_is_made_a_step_after_it_is_asked_for_and_follows_the_latest_ask) {
    add_file("engb/widget0700.tex", 64, 40);
    add_file("engb/widget0701.tex", 64, 40);
    BWidgetTable& t = engb_widget_table;
    engb_part_widget_set_image(2, 700);
    engb_part_widget_set_image(2, 701);
    EXPECT_EQ(g_loads, (std::vector<std::string>{"engb/widget0700.tex"}));
    EXPECT_EQ(t.widgets[2].pending_image, 701);
    EXPECT_EQ(engb_part_widget_is_free(2), 0);
    engb_widgets_step();
    EXPECT_EQ(g_loads.back(), "engb/widget0701.tex") << "the pending picture is loaded instead";
    EXPECT_TRUE(g_made.empty());
    engb_widgets_step();
    EXPECT_EQ(g_made, (std::vector<std::string>{"engb/widget0701.tex"}));
    EXPECT_EQ(engb_part_widget_is_free(2), 1);
    EXPECT_EQ(t.slots[2].data, nullptr);

    // Invisible until it has a colour; then drawn at its texture's size in layout units at depth 3.
    EXPECT_TRUE(take().empty());
    engb_part_widget_set_colour(2, kWhite, 0);
    engb_widgets_step();
    std::vector<Drawn> d = take();
    ASSERT_EQ(d.size(), 1u);
    EXPECT_EQ(d[0].texture, "engb/widget0701.tex");
    EXPECT_EQ(d[0].z, 3);
    EXPECT_EQ(d[0].w, 64) << "16 units";
    EXPECT_EQ(d[0].h, 39) << "40 / 3.97 = 10 units, 39.7 pixels";
    EXPECT_EQ(d[0].colour, 0xFFFFFFFFu);

    // The same picture again loads nothing but hides the widget; a missing one changes nothing.
    engb_part_widget_set_image(2, 701);
    EXPECT_EQ(g_loads.size(), 2u);
    EXPECT_EQ(t.widgets[2].colour[3], 0);
    EXPECT_EQ(t.widgets[2].colour[0], 255);
    engb_part_widget_set_colour(2, kWhite, 0);
    engb_part_widget_move(2, 7, 0, 0);
    engb_part_widget_set_image(2, 999);
    EXPECT_EQ(t.widgets[2].image, 701);
    EXPECT_EQ(t.widgets[2].x, 7);
    EXPECT_EQ(engb_part_widget_is_free(2), 1);

    // Indexes outside 0..5 do nothing; the free query answers 1 for them.
    for (int32_t i : {-1, 6}) {
        engb_part_widget_set_image(i, 700);
        engb_part_widget_move(i, 1, 1, 0);
        EXPECT_EQ(engb_part_widget_is_free(i), 1);
    }
    EXPECT_EQ(g_loads.size(), 2u);
}

TEST_F(engb_parts, widget_colours_convert_from_the_script_scale_and_tweens_reach_their_target_on_the_last_step) {
    struct {
        int32_t in, out;
    } colours[] = {{0, 0}, {64, 128}, {127, 254}, {128, 255}, {129, 129}, {300, 300}};
    for (const auto& c : colours) {
        int32_t v[16];
        for (int32_t& x : v) x = c.in;
        engb_part_widget_set_colour(1, v, 0);
        EXPECT_EQ(engb_widget_table.widgets[1].colour[5], c.out) << c.in;
    }

    add_file("engb/widget0005.tex", 64, 40);
    engb_part_widget_set_image(5, 5);
    engb_widgets_step();
    engb_part_widget_set_colour(5, kWhite, 0);
    engb_part_widget_move(5, 10, 20, 2);
    engb_part_widget_set_size(5, 32, 20, 1);
    engb_part_widget_set_src(5, 4, 2, 12, 8, 0);
    engb_part_widgets_set_pair(1, 0);
    struct {
        float x, y, w, h;
    } want[] = {{4, 0, 64, 39}, {24, 39, 128, 79}, {44, 79, 128, 79}, {44, 79, 128, 79}};
    for (const auto& w : want) {
        engb_widgets_step();
        std::vector<Drawn> d = take();
        ASSERT_EQ(d.size(), 1u);
        EXPECT_EQ(d[0].x, w.x);
        EXPECT_EQ(d[0].y, w.y);
        EXPECT_EQ(d[0].w, w.w);
        EXPECT_EQ(d[0].h, w.h);
        EXPECT_EQ(d[0].z, 20000) << "widget 5's depth";
        EXPECT_EQ(d[0].l, 16);
        EXPECT_EQ(d[0].t, 7) << "2 units: 7.9 pixels";
        EXPECT_EQ(d[0].sw, 32);
        EXPECT_EQ(d[0].sh, 31 - 7) << "8 units: 31.8 pixels";
    }
    EXPECT_EQ(engb_widget_table.widgets[5].move_total, 0);

    // A colour tween of 2 frames from white to 0 alpha: 255, 127, then nothing drawn.
    int32_t clear[16] = {};
    for (int k = 0; k < 16; k++) clear[k] = k % 4 == 3 ? 0 : 128;
    engb_part_widget_set_colour(5, clear, 2);
    std::vector<uint32_t> alphas;
    for (int f = 0; f < 3; f++) {
        engb_widgets_step();
        std::vector<Drawn> d = take();
        alphas.push_back(d.empty() ? 0 : d[0].colour >> 24);
    }
    EXPECT_EQ(alphas, (std::vector<uint32_t>{255, 127, 0}));
}

TEST_F(engb_parts, widgets_0_to_4_are_saved_and_restored_and_the_backdrop_is_drawn_while_they_are_hidden) {
    BWidgetTable& t = engb_widget_table;
    for (int i = 0; i < 6; i++) engb_part_widget_set_colour(i, kWhite, 0);
    engb_part_widgets_save();
    engb_part_widget_set_colour(0, kWhite, 0);
    engb_part_widgets_save();   // a second save keeps the first one's colours
    EXPECT_EQ(t.widgets[1].colour[0], 0);
    EXPECT_EQ(t.widgets[5].colour[0], 255) << "widget 5 is never saved";
    engb_part_widgets_restore();
    for (int i = 0; i < 5; i++) EXPECT_EQ(t.widgets[i].colour[3], 255) << i;
    engb_part_widgets_restore();
    EXPECT_EQ(t.backup_flag, 0);

    // With the flag cleared a pending picture waits; the backdrop (0, 0, 0, 255) still covers the
    // layout space at depth 1.
    add_file("engb/widget0003.tex", 8, 8);
    engb_part_widget_set_image(0, 3);
    EXPECT_EQ(engb_part_set_flag_b(2), 0);
    engb_widgets_step();
    EXPECT_EQ(engb_part_widget_is_free(0), 0);
    std::vector<Drawn> r = take("rect");
    ASSERT_EQ(r.size(), 1u);
    EXPECT_EQ(r[0].z, 1);
    EXPECT_EQ(r[0].w, 1920);
    EXPECT_EQ(r[0].h, 1080);
    EXPECT_EQ(r[0].colour, 0xFF000000u);
    EXPECT_EQ(engb_part_set_flag_b(1), 1);
    EXPECT_EQ(engb_part_get_flag_b(), 1);
    engb_widgets_step();
    EXPECT_EQ(engb_part_widget_is_free(0), 1);

    // A reset hides every widget; asking for the same number again loads it anew.
    engb_part_widgets_reset();
    EXPECT_EQ(t.widgets[0].image, 0);
    g_loads.clear();
    engb_part_widget_set_image(0, 3);
    EXPECT_EQ(g_loads.size(), 1u);
}

// ---------------------------------------------------------------------------------------------
// Layers

void layer_frame() {
    engb_layers_step();
    engb_layers_draw_pass(0);
    engb_layers_draw_pass(1);
}

TEST_F(engb_parts, layers_showing_one_image_share_its_cache_entry_and_a_full_cache_reuses_an_unshown_one) {
    for (int id = 1; id <= 11; id++) {
        char name[32];
        snprintf(name, sizeof name, "engb/layer%04d.tex", id);
        add_file(name, 400, 200);
    }
    BLayerSet& s = engb_layer_set;
    engb_part_layer_set_image(0, 1);
    engb_part_layer_set_image(1, 1);
    EXPECT_EQ(g_loads, (std::vector<std::string>{"engb/layer0001.tex"}));
    EXPECT_EQ(s.slots[0].entry, s.slots[1].entry);
    EXPECT_TRUE(engb_part_layer_is_pending(0));
    engb_layers_step();   // 1 -> 2
    engb_layers_step();   // 2 -> 3
    EXPECT_NE(s.images[s.slots[0].entry].texture.obj, nullptr);
    EXPECT_FALSE(engb_part_layer_is_pending(0));
    EXPECT_FALSE(engb_part_layer_is_pending(1));

    // Loaded: invisible, pass 0, z 12000, its size in layout units, the source inset by one.
    const BLayerSlot& a = s.slots[0];
    EXPECT_EQ(a.pass, 0);
    EXPECT_EQ(a.z, 12000);
    EXPECT_EQ(a.w, 100);
    EXPECT_EQ(a.h, 50) << "200 / 3.97 = 50.4";
    EXPECT_EQ(a.src[0], 1);
    EXPECT_EQ(a.src[2], 99) << "399 / 4";
    EXPECT_EQ(a.src[3], 50) << "199 / 3.97 = 50.1";
    layer_frame();
    EXPECT_TRUE(take().empty());

    // The same id again leaves the slot as it is.
    engb_part_layer_move(0, 5, 6, 7, 0);
    engb_part_layer_set_image(0, 1);
    EXPECT_EQ(a.x, 5);

    // Ten slots, ten images; slot 0 then asks for an eleventh: the entry of its old image is reused.
    for (int i = 1; i < 10; i++) engb_part_layer_set_image(i, i + 1);
    for (int f = 0; f < 2; f++) engb_layers_step();
    for (int k = 0; k < 10; k++) EXPECT_NE(s.images[k].image, -1) << k;
    const int8_t old_entry = s.slots[0].entry;
    engb_part_layer_set_image(0, 11);
    EXPECT_EQ(s.slots[0].entry, old_entry);
    EXPECT_EQ(s.images[old_entry].image, 11);

    // A missing image: one line, the slot still finishes and draws nothing.
    engb_part_layers_reset();
    g_made.clear();
    engb_part_layer_set_image(3, 77);
    for (int f = 0; f < 2; f++) layer_frame();
    EXPECT_FALSE(engb_part_layer_is_pending(3));
    EXPECT_TRUE(g_made.empty());
    engb_part_layer_set_params(3, kOpaque, 0);
    layer_frame();
    EXPECT_TRUE(take().empty());

    // Indexes outside 0..9 do nothing.
    for (int32_t i : {-1, 10}) {
        engb_part_layer_set_image(i, 1);
        engb_part_layer_move(i, 1, 1, 1, 0);
        EXPECT_FALSE(engb_part_layer_is_pending(i));
    }
}

TEST_F(engb_parts, layers_move_crop_tint_and_fade_and_are_drawn_in_their_pass_at_their_place) {
    add_file("engb/layer0004.tex", 404, 200);
    BLayerSet& s = engb_layer_set;
    BLayerSlot& l = s.slots[4];
    engb_part_layer_set_image(4, 4);
    engb_layers_step();
    engb_layers_step();

    // Tweens: n frames reach the target on the (n + 1)-th step.
    struct {
        const char* what;
        void (*start)();
        const int32_t* value;
        std::vector<int32_t> want;
    } tweens[] = {
        {"move x over 4", [] { engb_part_layer_move(4, 100, -1, -1, 4); }, &l.x, {0, 25, 50, 75, 100, 100}},
        {"size w over 2", [] { engb_part_layer_set_size(4, 51, -1, 2); }, &l.w, {101, 76, 51, 51}},
        {"rect right over 1", [] { engb_part_layer_set_rect(4, 0, 0, 11, 50, 1); }, &l.src[2], {99, 10, 10}},
        {"alpha over 2", [] { engb_part_layer_set_params(4, kOpaque, 2); }, &l.colour[3], {0, 127, 255, 255}},
    };
    for (const auto& t : tweens) {
        t.start();
        std::vector<int32_t> got;
        for (size_t f = 0; f < t.want.size(); f++) engb_layers_step(), got.push_back(*t.value);
        EXPECT_EQ(got, t.want) << t.what;
    }

    // Set at once: -1 keeps a value; the rectangle is stored inset; centring halves the size.
    engb_part_layer_move(4, -1, 30, -1, 0);
    EXPECT_EQ(l.x, 100);
    EXPECT_EQ(l.y, 30);
    engb_part_layer_set_rect(4, 0, 0, 100, 50, 0);
    EXPECT_EQ((std::vector<int32_t>{l.src[0], l.src[1], l.src[2], l.src[3]}), (std::vector<int32_t>{1, 1, 99, 49}));
    engb_part_layer_set_size(4, 101, 50, 0);
    engb_part_layer_center(4, 9000, 0);
    EXPECT_EQ(l.x, 190);
    EXPECT_EQ(l.y, 111);
    EXPECT_EQ(l.z, 9000);
    l.x = l.y = l.z = -1;
    engb_part_layer_move(4, 10, 10, 10, 2);
    EXPECT_EQ(l.from_z, 12000) << "an unset z starts from 12000";
    engb_part_layer_move(4, 10, 10, 10, 0);

    // Drawn at x + offset + shared offset (when it follows), in pass 0 only.
    engb_part_layers_set_pair(2, 1);
    engb_part_layers_move_offset(3, 0, 0);
    engb_part_layer_set_follow(4, 1);
    layer_frame();
    std::vector<Drawn> d = take();
    ASSERT_EQ(d.size(), 1u);
    EXPECT_EQ(d[0].x, 60) << "15 units";
    EXPECT_EQ(d[0].y, 43) << "11 units: 43.7";
    EXPECT_EQ(d[0].z, 10);
    EXPECT_EQ(d[0].w, 404);
    EXPECT_EQ(d[0].h, 198) << "50 units: 198.5";
    EXPECT_EQ(d[0].l, 4);
    EXPECT_EQ(d[0].sw, 396 - 4);
    EXPECT_EQ(d[0].colour, 0xFFFFFFFFu);

    // Pass 1 draws it in the second pass; 2 and 255 never; hidden or disabled: not drawn, yet
    // tweens go on.
    engb_part_layer_set_pass(4, 1);
    engb_layers_draw_pass(0);
    EXPECT_TRUE(take().empty());
    engb_layers_draw_pass(1);
    EXPECT_EQ(take().size(), 1u);
    for (int32_t pass : {2, 255}) {
        engb_part_layer_set_pass(4, pass);
        layer_frame();
        EXPECT_TRUE(take().empty()) << pass;
    }
    engb_part_layer_set_pass(4, 0);
    engb_part_layers_set_hidden(1);
    engb_part_layer_move(4, 20, 10, 10, 1);
    layer_frame();
    layer_frame();
    EXPECT_TRUE(take().empty());
    EXPECT_EQ(l.x, 20);
    engb_part_layers_set_hidden(0);
    EXPECT_EQ(engb_part_set_flag_c(0), 0);
    layer_frame();
    EXPECT_TRUE(take().empty());
    engb_part_set_flag_c(1);
    layer_frame();
    EXPECT_EQ(take().size(), 1u);
}

// ---------------------------------------------------------------------------------------------
// Sprite list

TEST_F(engb_parts, the_sprite_list_draws_each_pass_by_depth_and_drops_its_1025th_sprite_in_a_frame) {
    add_file("engb/s.tex", 8, 8);
    RefHandle t;
    kFiles.texture(&t, 0, "engb/s.tex", kOpaque, 16);
    engb_sprite_list_clear();
    // pass, z, w, h: drawn in passes 0 and 2 by z; zero sizes are kept but never drawn.
    struct {
        uint8_t pass;
        int32_t z, w, h;
    } queued[] = {{0, 30, 5, 5}, {2, 1, 5, 5}, {0, 10, 5, 5}, {0, 20, 0, 5}, {0, 5, 5, 0}, {1, 7, 5, 5}, {0, 20, 5, 5}};
    for (const auto& q : queued) engb_sprite_draw_ex(&t, kOpaque, 1, 2, q.z, q.w, q.h, 0, 0, 4, 4, 9, q.pass, false);
    EXPECT_EQ(engb_sprite_list.count, 7);
    std::vector<std::vector<float>> zs(3);
    for (int p = 0; p < 3; p++) {
        engb_sprite_list_draw(p);
        for (const Drawn& d : take()) zs[p].push_back(d.z);
    }
    EXPECT_EQ(zs[0], (std::vector<float>{10, 20, 30}));
    EXPECT_EQ(zs[1], (std::vector<float>{7}));
    EXPECT_EQ(zs[2], (std::vector<float>{1}));

    // At the layout scale: (1, 2) is (4, 7) in pixels, 5 x 5 is 20 x 19, the source 16 x 15.
    engb_sprite_list_draw(1);
    std::vector<Drawn> d = take();
    ASSERT_EQ(d.size(), 1u);
    EXPECT_EQ((std::vector<float>{d[0].x, d[0].y, d[0].w, d[0].h, d[0].sw, d[0].sh}),
              (std::vector<float>{4, 7, 20, 19, 16, 15}));

    // 1024 a frame: the 1025th is refused and changes nothing; the next frame takes 1024 again.
    for (int i = 7; i < 1024; i++) EXPECT_EQ(engb_sprite_list_add(&t, kOpaque, 0, 0, i, 1, 1, 0, 0, 1, 1, 0, 0, 0, false), 0);
    EXPECT_EQ(engb_sprite_list_add(&t, kOpaque, 0, 0, 5000, 1, 1, 0, 0, 1, 1, 0, 0, 0, false), -1);
    engb_sprite_draw_ex(&t, kOpaque, 0, 0, 5000, 1, 1, 0, 0, 1, 1, 0, 0, false);
    EXPECT_EQ(engb_sprite_list.count, 1024);
    EXPECT_EQ(engb_sprite_list.entries[1023].z, 1023);
    engb_sprite_list_clear();
    for (int i = 0; i < 1024; i++) EXPECT_EQ(engb_sprite_list_add(&t, kOpaque, 0, 0, i, 1, 1, 0, 0, 1, 1, 0, 1, 0, false), 0);
    engb_sprite_list_clear();
    handle_release(&t);
}

}  // namespace
