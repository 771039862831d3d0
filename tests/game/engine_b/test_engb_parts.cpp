// Engine B's widgets, layer set and sprite list on recording doubles of the picture files and the sprite
// routines: pictures asked for, loaded and made into textures; the shared image cache; tweens
// frame by frame; save and restore; offsets, passes and what reaches the screen. Expected pixel
// places are worked out by hand from the scale pair (4 and 1080 / 272) with truncation.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "game/engine_b/draw.h"
#include "game/engine_b/engine_b.h"
#include "game/engine_b/parts/list_row.h"
#include "game/engine_b/parts/part_files.h"
#include "game/engine_b/parts/message.h"
#include "game/engine_b/parts/records.h"
#include "game/engine_b/script/script.h"
#include "game/engine_b/text.h"
#include "game/foundation/heaps.h"
#include "game/gfx/gfx_textures.h"
#include "game/engine_b/p1_data.h"
#include "tests/game/app/app_env.h"
#include "tests/game/effects/fx_manager_env.h"

namespace {

// googletest takes ownership of the environment object, so nothing here may delete it. The
// variable is never read; its initialiser is what registers the environment during static
// initialisation, before main starts the tests.
[[maybe_unused]] const auto* g_env = ::testing::AddGlobalTestEnvironment(new app_test::HeapEnv);

// Picture files by name: each is a texture of the given pixel size the test owns. The textures
// outlive every test (the handle keeper may still hold them); a test's files are those present.
struct Picture {
    EngineTexture t{};
};
// Handles point straight into the values of this map. A std::map never moves its nodes, so adding
// more pictures leaves those pointers valid; a vector or an unordered container of values by index
// would not be a plain replacement. It is not cleared between tests.
std::map<std::string, Picture> g_textures;
// This set is what makes a picture loadable. A name that an earlier test added stays in
// g_textures, but the size query answers 0 for it until the current test adds it again.
std::set<std::string> g_files;
std::vector<std::string> g_loads, g_made;   // the files loaded and the textures made, in order

// Adding a name again reuses the same texture object and refreshes its size, so handles left from
// an earlier test still point at live memory.
void add_file(const std::string& name, uint16_t w, uint16_t h) {
    g_files.insert(name);
    Picture& p = g_textures[name];
    // The copy stops one byte short of the array. The texture was zero-initialised when the map
    // made it, so the last byte is still the terminator for a name that fills the array.
    strncpy(p.t.name, name.c_str(), sizeof p.t.name - 1);
    p.t.width = w, p.t.height = h;
    // The high count keeps releases by the code under test from reaching zero. The texture lives
    // inside the map and must not be destroyed through a handle.
    p.t.refs = 1000;
    p.t.destroy_now = 1;
}

// The operations run in the order size, load, texture. A size of 0 stands for a missing file, and
// the fixed 16 lets the last step check that the size came through unchanged.
const EngbPartFileOps kFiles = {
    [](const char* name) -> uint32_t { return g_files.count(name) ? 16u : 0u; },
    [](const char* name, uint32_t size) -> void* {
        // A load is recorded at the moment it is asked for, and a texture when it is made, in a
        // separate list. Tests compare the two lists to see in which step each happened, and that
        // a dropped request was loaded but never made into a texture.
        g_loads.push_back(name);
        // The block comes from the engine's own allocator and the double keeps no pointer to it,
        // so freeing it is left to the caller. It is zeroed because its contents are never looked
        // at.
        void* b = gmem_alloc(size);
        memset(b, 0, size);
        return b;
    },
    [](RefHandle* out, uint32_t, const char* name, const void* data, uint32_t size) {
        // These two checks also run when a test calls this operation directly to get a handle.
        // That is why such calls pass kOpaque as a dummy non-null block together with the size 16.
        EXPECT_NE(data, nullptr);
        EXPECT_EQ(size, 16u);
        // The name is recorded even when no texture is known for it; the handle is then
        // initialised from null.
        g_made.push_back(name);
        auto it = g_textures.find(name);
        handle_init_from_ptr(out, it == g_textures.end() ? nullptr : (EngineResource*)&it->second.t, 1, 0);
    },
};

struct Drawn {
    std::string kind;   // "sprite" or "rect"
    std::string texture;
    // Place and size on the screen, then the source's left, top, width and height, as the draw
    // routine received them. A rectangle has no source, so its last four values are 0 and its
    // texture name is empty.
    float x, y, z, w, h, l, t, sw, sh;
    uint32_t colour;
};
std::vector<Drawn> g_drawn;

const EngbDrawOps kOps = {
    [](const RefHandle* t, uint32_t colour, int32_t, int32_t, float x, float y, float z, float w, float h, float l,
       float tp, float sw, float sh) {
        // The texture's name is read through the handle, so a sprite must arrive here with a
        // texture bound. The two integers after the colour are dropped, and no test can check them
        // from this record.
        g_drawn.push_back({"sprite", ((const EngineTexture*)t->obj)->name, x, y, z, w, h, l, tp, sw, sh, colour});
    },
    [](int32_t x, int32_t y, int32_t z, int32_t w, int32_t h, uint32_t colour, int32_t) {
        g_drawn.push_back({"rect", "", (float)x, (float)y, (float)z, (float)w, (float)h, 0, 0, 0, 0, colour});
    },
    nullptr,
    nullptr,
};

// Only the asked kind is returned, but the whole record is emptied. Asking for sprites therefore
// also discards the rectangles drawn so far, and the next call sees only what was drawn after this
// one.
std::vector<Drawn> take(const char* kind = "sprite") {
    std::vector<Drawn> out;
    for (const Drawn& d : g_drawn)
        if (d.kind == kind) out.push_back(d);
    g_drawn.clear();
    return out;
}

// The widget, layer, object and sprite tables are globals shared by all tests, so the fixture
// empties them before each one. Without that, a picture number left in a table could make a later
// request count as a repeat and load nothing.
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
        // Set directly, so that a test which stopped early with the layers switched off does not
        // affect the next one.
        engb_layers_enabled = 1;
        engb_object_table_reset();
        engb_sprite_list_clear();
    }
    // The tables are released while the doubles are still installed, and the doubles come out
    // last. Reversing this would run the releases without the operations the resources were made
    // with.
    void TearDown() override {
        engb_widgets_release();
        engb_layers_release();
        for (int i = 0; i < kEngbObjects; i++) engb_part_object_release(i);
        engb_part_file_ops_set(nullptr);
        engb_draw_ops_set(nullptr);
    }
};

// Script-scale white at full alpha on all four corners.
const int32_t kWhite[16] = {128, 128, 128, 128, 128, 128, 128, 128, 128, 128, 128, 128, 128, 128, 128, 128};
// The same white on the 0 to 255 scale, where values are taken as they are: layers, sprites and
// boxes use it. With kWhite, a layer's alpha tween would end at 128 instead of 255.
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
    // A widget with a load outstanding is not free. It becomes free again two steps later, when
    // the texture exists.
    EXPECT_EQ(engb_part_widget_is_free(2), 0);
    engb_widgets_step();
    EXPECT_EQ(g_loads.back(), "engb/widget0701.tex") << "the pending picture is loaded instead";
    EXPECT_TRUE(g_made.empty());
    engb_widgets_step();
    EXPECT_EQ(g_made, (std::vector<std::string>{"engb/widget0701.tex"}));
    EXPECT_EQ(engb_part_widget_is_free(2), 1);
    // The file block is only needed until the texture is made, and the slot must not keep the
    // pointer afterwards.
    EXPECT_EQ(t.slots[2].data, nullptr);

    // Invisible until it has a colour; then drawn at its texture's size in layout units at depth 3.
    EXPECT_TRUE(take().empty());
    // With 0 frames the colour is set at once, but drawing still happens inside the next step, so
    // a step is needed before anything is recorded.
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
    // Only alpha is cleared. The colour components keep 255, so the widget is hidden without
    // losing its tint.
    EXPECT_EQ(t.widgets[2].colour[0], 255);
    // The widget is made visible and moved first, so that the request for the missing 999 has a
    // picture and a place it could disturb.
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
    // Still the loads of 700 and 701 only: neither the repeat, the missing picture nor the indexes
    // out of range reached the loader.
    EXPECT_EQ(g_loads.size(), 2u);
}

TEST_F(engb_parts, widget_colours_convert_from_the_script_scale_and_tweens_reach_their_target_on_the_last_step) {
    // Values below 128 are doubled, so 64 gives 128 and 127 gives 254. 128 itself becomes 255, not
    // 256. Larger values pass unchanged, so 129 comes out darker than 128 and 300 is not clamped.
    struct {
        int32_t in, out;
    } colours[] = {{0, 0}, {64, 128}, {127, 254}, {128, 255}, {129, 129}, {300, 300}};
    for (const auto& c : colours) {
        int32_t v[16];
        for (int32_t& x : v) x = c.in;
        engb_part_widget_set_colour(1, v, 0);
        // Element 5 belongs to the second corner, which shows that the conversion goes past the
        // first four values.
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
        // One row for each step. The first step shows the start, so a tween of n frames lands on
        // step n + 1. With the pair offset of 1 in x, the move gives 0 + 1, 5 + 1 and 10 + 1
        // units, which is 4, 24 and 44 pixels. The size tween has 1 frame and lands a step
        // earlier.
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
        // The source height is the difference of two truncated edges: 8 units give 31 and 2 units
        // give 7, so 24. Truncating the height itself, 6 units or 23.8 pixels, would give 23.
        EXPECT_EQ(d[0].sh, 31 - 7) << "8 units: 31.8 pixels";
    }
    // A finished tween clears its length, so later steps leave the place alone.
    EXPECT_EQ(engb_widget_table.widgets[5].move_total, 0);

    // A colour tween of 2 frames from white to 0 alpha: 255, 127, then nothing drawn.
    int32_t clear[16] = {};
    // Each corner holds four values with alpha last, so indexes 3, 7, 11 and 15 become 0 and the
    // others stay white on the script scale.
    for (int k = 0; k < 16; k++) clear[k] = k % 4 == 3 ? 0 : 128;
    engb_part_widget_set_colour(5, clear, 2);
    std::vector<uint32_t> alphas;
    for (int f = 0; f < 3; f++) {
        engb_widgets_step();
        std::vector<Drawn> d = take();
        // Alpha is the top byte of the packed colour. A frame without a sprite counts as 0,
        // because a widget with no alpha is not drawn at all.
        alphas.push_back(d.empty() ? 0 : d[0].colour >> 24);
    }
    EXPECT_EQ(alphas, (std::vector<uint32_t>{255, 127, 0}));
}

// Saving moves the colours of widgets 0 to 4 aside and zeroes them, which hides the widgets;
// restoring puts the colours back.
TEST_F(engb_parts, widgets_0_to_4_are_saved_and_restored_and_the_backdrop_is_drawn_while_they_are_hidden) {
    BWidgetTable& t = engb_widget_table;
    for (int i = 0; i < 6; i++) engb_part_widget_set_colour(i, kWhite, 0);
    engb_part_widgets_save();
    // Widget 0 gets a colour again before the second save. If that save replaced the backup,
    // widgets 1 to 4 would be stored as already zeroed and the restore below would bring back
    // alpha 0.
    engb_part_widget_set_colour(0, kWhite, 0);
    engb_part_widgets_save();   // a second save keeps the first one's colours
    EXPECT_EQ(t.widgets[1].colour[0], 0);
    EXPECT_EQ(t.widgets[5].colour[0], 255) << "widget 5 is never saved";
    engb_part_widgets_restore();
    for (int i = 0; i < 5; i++) EXPECT_EQ(t.widgets[i].colour[3], 255) << i;
    // A restore with nothing saved has to leave the backup flag clear, so that the next save is
    // accepted.
    engb_part_widgets_restore();
    EXPECT_EQ(t.backup_flag, 0);

    // With the flag cleared a pending picture waits; the backdrop (0, 0, 0, 255) still covers the
    // layout space at depth 1.
    add_file("engb/widget0003.tex", 8, 8);
    engb_part_widget_set_image(0, 3);
    // 2 switches the flag off, although it is not zero. The setter answers the value now in force,
    // not the one passed in.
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
    // One step is enough here, because the file was loaded when it was asked for and only the
    // texture was still to be made.
    EXPECT_EQ(engb_part_widget_is_free(0), 1);

    // A reset hides every widget; asking for the same number again loads it anew.
    engb_part_widgets_reset();
    // With the number back at 0, the next request for picture 3 no longer counts as a repeat. If
    // the reset left 3 in place, the request would load nothing and the widget would stay without
    // a picture.
    EXPECT_EQ(t.widgets[0].image, 0);
    g_loads.clear();
    engb_part_widget_set_image(0, 3);
    EXPECT_EQ(g_loads.size(), 1u);
}

// ---------------------------------------------------------------------------------------------
// Layers

void layer_frame() {
    // Stepping advances loads and tweens and draws nothing. Drawing is split into two passes, each
    // asked for separately, so a layer that is recorded once here was drawn in one pass only.
    engb_layers_step();
    engb_layers_draw_pass(0);
    engb_layers_draw_pass(1);
}

// A slot refers to an image through an entry in a cache of ten. Slots asking for the same image
// share one entry and one load, and an entry can be taken over once no slot shows its image.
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
    // Both slots hold the same entry, so the one texture made in it finishes both, which the
    // pending checks below confirm.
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
    // A new image would put the slot back to its starting place; x is still 5, so the repeated
    // request was ignored.
    EXPECT_EQ(a.x, 5);

    // Ten slots, ten images; slot 0 then asks for an eleventh: the entry of its old image is reused.
    for (int i = 1; i < 10; i++) engb_part_layer_set_image(i, i + 1);
    for (int f = 0; f < 2; f++) engb_layers_step();
    for (int k = 0; k < 10; k++) EXPECT_NE(s.images[k].image, -1) << k;
    const int8_t old_entry = s.slots[0].entry;
    engb_part_layer_set_image(0, 11);
    // Slot 0 stops showing image 1 as it asks for image 11, so the entry it held is the only one
    // free to take. Had the slot not let go first, the cache would have had no entry left.
    EXPECT_EQ(s.slots[0].entry, old_entry);
    EXPECT_EQ(s.images[old_entry].image, 11);

    // A missing image: one line, the slot still finishes and draws nothing.
    engb_part_layers_reset();
    g_made.clear();
    engb_part_layer_set_image(3, 77);
    for (int f = 0; f < 2; f++) layer_frame();
    EXPECT_FALSE(engb_part_layer_is_pending(3));
    EXPECT_TRUE(g_made.empty());
    // The layer is made opaque so that drawing nothing is due to the missing texture and not to a
    // zero alpha.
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

// Layers count tweens as widgets do, with the start shown on the first step. They also add an
// inset to source rectangles and place each layer by its own position, an offset for the whole set
// and an optional shared offset.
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
        // The start functions capture nothing, so they convert to plain function pointers. The
        // value pointer leads into the live slot and is read again after every step.
        void (*start)();
        const int32_t* value;
        std::vector<int32_t> want;
    } tweens[] = {
        {"move x over 4", [] { engb_part_layer_move(4, 100, -1, -1, 4); }, &l.x, {0, 25, 50, 75, 100, 100}},
        {"size w over 2", [] { engb_part_layer_set_size(4, 51, -1, 2); }, &l.w, {101, 76, 51, 51}},
        {"rect right over 1", [] { engb_part_layer_set_rect(4, 0, 0, 11, 50, 1); }, &l.src[2], {99, 10, 10}},
        {"alpha over 2", [] { engb_part_layer_set_params(4, kOpaque, 2); }, &l.colour[3], {0, 127, 255, 255}},
    };
    // The rows run one after another on the same layer, and later checks build on what they leave:
    // x at 100, a height of 50 and full alpha. Reordering or removing a row changes the numbers
    // further down.
    for (const auto& t : tweens) {
        t.start();
        std::vector<int32_t> got;
        // The comma operator makes the step run before the value is read, so the first element is
        // the state after one step and not before it.
        for (size_t f = 0; f < t.want.size(); f++) engb_layers_step(), got.push_back(*t.value);
        EXPECT_EQ(got, t.want) << t.what;
    }

    // Set at once: -1 keeps a value; the rectangle is stored inset; centring halves the size.
    engb_part_layer_move(4, -1, 30, -1, 0);
    EXPECT_EQ(l.x, 100);
    EXPECT_EQ(l.y, 30);
    engb_part_layer_set_rect(4, 0, 0, 100, 50, 0);
    // Each side moves in by one: 0, 0, 100, 50 becomes 1, 1, 99, 49.
    EXPECT_EQ((std::vector<int32_t>{l.src[0], l.src[1], l.src[2], l.src[3]}), (std::vector<int32_t>{1, 1, 99, 49}));
    engb_part_layer_set_size(4, 101, 50, 0);
    engb_part_layer_center(4, 9000, 0);
    // The layout space is 480 by 272 units, with its centre at (240, 136). The halves are whole
    // numbers: 240 - 101 / 2 = 240 - 50 = 190 and 136 - 50 / 2 = 111.
    EXPECT_EQ(l.x, 190);
    EXPECT_EQ(l.y, 111);
    EXPECT_EQ(l.z, 9000);
    l.x = l.y = l.z = -1;
    engb_part_layer_move(4, 10, 10, 10, 2);
    EXPECT_EQ(l.from_z, 12000) << "an unset z starts from 12000";
    // A move with 0 frames replaces the tween just armed, so the layer stands at (10, 10, 10) for
    // the drawing checks.
    engb_part_layer_move(4, 10, 10, 10, 0);

    // Drawn at x + offset + shared offset (when it follows), in pass 0 only.
    engb_part_layers_set_pair(2, 1);
    engb_part_layers_move_offset(3, 0, 0);
    engb_part_layer_set_follow(4, 1);
    layer_frame();
    std::vector<Drawn> d = take();
    // In x this is 10 + 2 + 3 = 15 units and in y 10 + 1 = 11. Both passes ran, so a single sprite
    // shows that the layer is drawn in its own pass only.
    ASSERT_EQ(d.size(), 1u);
    EXPECT_EQ(d[0].x, 60) << "15 units";
    EXPECT_EQ(d[0].y, 43) << "11 units: 43.7";
    EXPECT_EQ(d[0].z, 10);
    EXPECT_EQ(d[0].w, 404);
    EXPECT_EQ(d[0].h, 198) << "50 units: 198.5";
    EXPECT_EQ(d[0].l, 4);
    // The inset rectangle runs from 1 to 99 units, so its edges are at 4 and 396 pixels and the
    // width is 392.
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
    // A move of 1 frame needs two steps, the first for the start and the second for the target.
    // Hiding suppresses only the drawing, so x still arrives at 20.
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
    // The handle comes straight from the double and not through a widget or object, so this test
    // has to release it itself.
    kFiles.texture(&t, 0, "engb/s.tex", kOpaque, 16);
    engb_sprite_list_clear();
    // pass, z, w, h: drawn in passes 0 and 2 by z; zero sizes are kept but never drawn.
    struct {
        uint8_t pass;
        int32_t z, w, h;
    } queued[] = {{0, 30, 5, 5}, {2, 1, 5, 5}, {0, 10, 5, 5}, {0, 20, 0, 5}, {0, 5, 5, 0}, {1, 7, 5, 5}, {0, 20, 5, 5}};
    for (const auto& q : queued) engb_sprite_draw_ex(&t, kOpaque, 1, 2, q.z, q.w, q.h, 0, 0, 4, 4, 9, q.pass, false);
    // All seven are counted, including the two with a zero width or height. Such sprites use up
    // room in the frame's limit even though they are never drawn.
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
    // This call has no result to report a full list with. The count and the last entry, checked
    // below, show that the sprite was dropped.
    engb_sprite_draw_ex(&t, kOpaque, 0, 0, 5000, 1, 1, 0, 0, 1, 1, 0, 0, false);
    EXPECT_EQ(engb_sprite_list.count, 1024);
    EXPECT_EQ(engb_sprite_list.entries[1023].z, 1023);
    engb_sprite_list_clear();
    for (int i = 0; i < 1024; i++) EXPECT_EQ(engb_sprite_list_add(&t, kOpaque, 0, 0, i, 1, 1, 0, 0, 1, 1, 0, 1, 0, false), 0);
    // The queued sprites were made with this texture, so the list is emptied before the handle is
    // let go.
    engb_sprite_list_clear();
    handle_release(&t);
}

// ---------------------------------------------------------------------------------------------
// Objects

void object_passes() {
    for (int p = 0; p < 3; p++) engb_part_objects_draw(p);
}

TEST_F(engb_parts, object_ids_fold_onto_the_table_and_a_fresh_picture_is_invisible_until_coloured) {
    // Ids up to 131 map to themselves. From 132 to 299 the rows follow id - 68, so 132 gives 64
    // and 259 gives 191. From 300 on they follow id - 172, so 300 gives 128. Different ids can
    // thus mean one record: 64 and 132, or 259 and 363.
    struct {
        int32_t id, index;
    } ids[] = {{0, 0}, {131, 131}, {132, 64}, {259, 191}, {260, 192}, {299, 231}, {300, 128}, {363, 191}};
    for (const auto& c : ids) EXPECT_EQ(engb_part_object_index(c.id), c.index) << c.id;

    add_file("engb/object0007.tex", 64, 40);
    add_file("engb/object0008.tex", 32, 32);
    BObjectRecord& o = engb_object_store.objects[64];
    // Unlike widgets and layers, an object loads its file and makes the texture inside this one
    // call, so no step is needed before the checks.
    engb_part_object_set_attr(132, 7, 3);
    EXPECT_EQ(g_made, (std::vector<std::string>{"engb/object0007.tex"}));
    EXPECT_EQ(engb_object_store.images[64].data, nullptr) << "the file block goes once the texture is made";
    EXPECT_EQ(o.state, 4);
    EXPECT_EQ(o.image, 7);
    // 64 x 40 pixels is 16 x 10 units, as 40 / 3.97 = 10.07. The source covers the whole picture;
    // objects do not inset it by one as layers do.
    EXPECT_EQ((std::vector<int32_t>{o.x, o.y, o.z, o.w, o.h}), (std::vector<int32_t>{0, 0, 15000, 16, 10}));
    EXPECT_EQ((std::vector<int32_t>{o.src[0], o.src[1], o.src[2], o.src[3]}), (std::vector<int32_t>{0, 0, 16, 10}));
    EXPECT_EQ(o.pass, 0);
    EXPECT_EQ(o.scale_flag, 1);
    EXPECT_EQ(o.colour[3], 0);
    engb_part_objects_set_bank(0);
    object_passes();
    EXPECT_TRUE(take().empty());

    // A missing picture keeps the old one; ids outside the table change nothing.
    engb_part_object_move(64, 5, 6, 7, 0);
    engb_part_object_set_attr(64, 99, 0);
    EXPECT_EQ(o.image, 7);
    EXPECT_EQ(o.x, 5);
    // 260 folds to 192 and 299 to 231, both past the last record, 191. The index has to be checked
    // after the folding, because the ids alone do not show this.
    for (int32_t id : {-1, 260, 299}) {
        engb_part_object_set_attr(id, 8, 0);
        engb_part_object_set_layer(id, 1);
        EXPECT_EQ(engb_part_object_set_size(id, 1, 1, 0), 0);
    }
    EXPECT_EQ(g_made.size(), 1u);
    // Record 191 is next to the place id 260 folds to. Its pass is still 255, so setting the layer
    // did not spill over into it.
    EXPECT_EQ(engb_object_store.objects[191].pass, 255);

    // Without a texture: size and a rectangle tween are refused, a rectangle set at once is not.
    EXPECT_EQ(engb_part_object_set_size(3, 1, 1, 0), 0);
    EXPECT_EQ(engb_part_object_set_rect(3, 1, 2, 3, 4, 2), 0);
    // A rectangle set at once needs no starting value, so it is stored even without a picture. The
    // result tells the caller whether the request was taken, 1, or refused, 0.
    EXPECT_EQ(engb_part_object_set_rect(3, 1, 2, 3, 4, 0), 1);
    EXPECT_EQ(engb_object_store.objects[3].src[3], 4);

    // A colour tween still running goes on over a new picture's zeroed colours.
    bscr_object_set_params(64, kWhite, 2);
    // The first update shows the tween's start, alpha 0. The picture is then changed in the middle
    // of the tween, and the next update computes from the tween's own start and target: 255 / 2
    // gives 127.
    engb_part_objects_update();
    engb_part_object_set_attr(64, 8, 0);
    EXPECT_EQ(o.colour[3], 0);
    engb_part_objects_update();
    EXPECT_EQ(o.colour[3], 127) << "halfway from the tween's own start";
    EXPECT_EQ(o.w, 8);
}

// Objects follow the same frame count as widgets and layers: the first update shows the start and
// n more reach the target.
TEST_F(engb_parts, object_tweens_reach_their_target_on_the_last_step) {
    add_file("engb/object0001.tex", 400, 200);
    BObjectRecord& o = engb_object_store.objects[5];
    engb_part_object_set_attr(5, 1, 0);
    struct {
        const char* what;
        void (*start)();
        const int32_t* value;
        std::vector<int32_t> want;
    } tweens[] = {
        {"move x over 1", [] { engb_part_object_move(5, 30, -1, -1, 1); }, &o.x, {0, 30, 30}},
        {"move y over 4", [] { engb_part_object_move(5, -1, 40, -1, 4); }, &o.y, {0, 10, 20, 30, 40, 40}},
        {"size w over 2", [] { engb_part_object_set_size(5, 50, -1, 2); }, &o.w, {100, 75, 50, 50}},
        {"rect bottom over 2", [] { engb_part_object_set_rect(5, -1, -1, -1, 10, 2); }, &o.src[3], {50, 30, 10, 10}},
        {"alpha over 2", [] { bscr_object_set_params(5, kWhite, 2); }, &o.colour[15], {0, 127, 255, 255}},
        {"centre over 2, z", [] { engb_part_object_center(5, 100, 2); }, &o.z, {15000, 7550, 100, 100}},
    };
    // The rows share one object, so their order matters: the width tween leaves 50, and the
    // centring in the last row uses that width to arrive at x 215.
    for (const auto& t : tweens) {
        t.start();
        std::vector<int32_t> got;
        for (size_t f = 0; f < t.want.size(); f++) engb_part_objects_update(), got.push_back(*t.value);
        EXPECT_EQ(got, t.want) << t.what;
    }
    EXPECT_EQ(o.x, 215) << "240 - 50 / 2";
    EXPECT_EQ(o.y, 111) << "136 - 50 / 2: the height kept its texture size, 200 / 3.97 = 50";

    // Set at once: -1 keeps x and cancels a running tween; a centre tween from an unset z starts at 0.
    engb_part_object_move(5, 0, 0, 0, 3);
    engb_part_object_move(5, -1, 9, -1, 0);
    // The tween to 0 was armed but no update ran, so x is still 215. The second call keeps that
    // value, and its 0 frames disarm the tween.
    EXPECT_EQ(o.x, 215);
    EXPECT_EQ(o.move_total, 0);
    o.z = -1;
    engb_part_object_center(5, 10, 2);
    EXPECT_EQ(o.from_z, 0);
    o.z = -1;
    engb_part_object_move(5, 1, 1, 1, 2);
    // The two calls treat an unset depth differently: a centre tween starts from 0, a move from
    // the default depth 15000.
    EXPECT_EQ(o.from_z, 15000);

    // The link offset: int16, tweened before the objects.
    bscr_objects_link_offset_move(8, -4, 2);
    std::vector<int32_t> xs;
    for (int f = 0; f < 3; f++) engb_part_objects_update(), xs.push_back(engb_object_store.link_x);
    EXPECT_EQ(xs, (std::vector<int32_t>{0, 4, 8}));
    EXPECT_EQ(engb_object_store.link_y, -4);
}

// Each pass draws the objects of the selected bank by rising depth, then the queued sprites of
// that pass. Indexes 1 to 4 are in bank 0 and 130 and 131 in bank 1.
TEST_F(engb_parts, objects_are_drawn_in_three_passes_by_depth_from_one_bank_then_the_sprite_list) {
    add_file("engb/object0002.tex", 16, 16);   // 4 x 4 units
    add_file("engb/s.tex", 8, 8);
    // index, pass, z, x
    struct {
        int32_t index, pass, z, x;
    } placed[] = {{1, 0, 30, 10}, {2, 0, 10, 20}, {3, 2, 5, 30}, {4, 1, 7, 40}, {130, 0, 1, 50}, {131, 0, 50, 60}};
    for (const auto& p : placed) {
        engb_part_object_set_attr(p.index, 2, 0);
        engb_part_object_move(p.index, p.x, 1, p.z, 0);
        engb_part_object_set_layer(p.index, p.pass);
        bscr_object_set_params(p.index, kWhite, 0);
    }
    RefHandle t;
    kFiles.texture(&t, 0, "engb/s.tex", kOpaque, 16);
    engb_sprite_draw_ex(&t, kOpaque, 100, 0, 0, 1, 1, 0, 0, 1, 1, 0, 0, false);   // z 0: after the objects still
    // The caller's handle is released before any pass is drawn, and the sprite must still come out
    // with its texture. A queued sprite therefore cannot rely on the handle it was given.
    handle_release(&t);

    struct {
        int16_t bank;
        std::vector<std::vector<float>> xs;   // per pass, in pixels
    } banks[] = {{0, {{80, 40, 400}, {160}, {120}}}, {1, {{200, 240, 400}, {}, {}}}};
    // The queued sprite, at x 100 or 400 pixels, ends pass 0 for both banks. It belongs to no
    // bank, and drawing does not remove it. Its depth 0 does not bring it forward among the
    // objects.
    for (const auto& b : banks) {
        engb_part_objects_set_bank(b.bank);
        for (int p = 0; p < 3; p++) {
            engb_part_objects_draw(p);
            std::vector<float> xs;
            for (const Drawn& d : take()) xs.push_back(d.x);
            EXPECT_EQ(xs, b.xs[p]) << "bank " << b.bank << " pass " << p;
        }
    }

    // Place: offset, link offset for linked objects only; size and source at the scale pair.
    engb_sprite_list_clear();
    engb_part_objects_set_bank(0);
    engb_part_objects_set_offset(2, 3);
    bscr_objects_link_offset_move(5, 5, 0);
    engb_part_object_set_link(2, 1);
    engb_part_objects_draw(0);
    std::vector<Drawn> d = take();
    ASSERT_EQ(d.size(), 2u);
    EXPECT_EQ((std::vector<float>{d[0].x, d[0].y, d[0].z, d[0].w, d[0].h, d[0].sw, d[0].sh}),
              (std::vector<float>{108, 35, 10, 16, 15, 16, 15}))
        << "(20 + 2 + 5, 1 + 3 + 5) units; 9 x 3.97 = 35.7; 4 x 3.97 = 15.9";
    // Object 1 is not linked, so only the plain offset applies: 10 + 2 = 12 units, 48 pixels.
    EXPECT_EQ(d[1].x, 48);
    // The offset goes back to 0 so that the edge cases below can be read as plain layout places.
    // The link offset can stay, as object 1 is not linked.
    engb_part_objects_set_offset(0, 0);

    // The culling margin of 32 units on each side.
    struct {
        int32_t x, y, w, h;
        bool drawn;
    } edges[] = {{512, 0, 1, 1, true}, {513, 0, 1, 1, false}, {0, -33, 1, 0, false}, {0, -33, 1, 1, true},
                 {-34, 0, 1, 1, false}, {-34, 0, 2, 1, true}, {0, 305, 1, 1, false}, {0, 304, 1, 1, true}};
    // With the other objects of bank 0 out of every pass, each case below draws one sprite or
    // none.
    for (int i = 1; i < 5; i++) engb_part_object_set_layer(i, 255);
    engb_part_object_set_layer(1, 0);
    // The limits are inclusive. On the far side 480 + 32 = 512 and 272 + 32 = 304 are still drawn,
    // one unit more is not. On the near side the object's far edge counts: x -34 with width 1 ends
    // at -33 and is dropped, with width 2 it ends at -32 and is drawn.
    for (const auto& e : edges) {
        engb_part_object_move(1, e.x, e.y, -1, 0);
        engb_part_object_set_size(1, e.w, e.h, 0);
        engb_part_objects_draw(0);
        EXPECT_EQ(take().size(), e.drawn ? 1u : 0u) << e.x << "," << e.y << " " << e.w << "x" << e.h;
    }
}

TEST_F(engb_parts, an_object_reset_clears_the_first_bank_and_hides_the_second) {
    add_file("engb/object0002.tex", 16, 16);
    for (int32_t id : {0, 127, 300, 363}) {   // indexes 0, 127, 128, 191
        engb_part_object_set_attr(id, 2, 0);
        engb_part_object_move(id, 9, 9, 9, 0);
        // The objects are made opaque, so that an alpha of 0 in the second bank after the reset is
        // the work of the reset.
        bscr_object_set_params(id, kWhite, 0);
    }
    engb_part_objects_set_offset(4, 4);
    bscr_objects_link_offset_move(3, 3, 0);
    engb_part_objects_set_bank(1);
    engb_part_objects_reset();
    const BObjectStore& s = engb_object_store;
    for (int32_t i : {0, 127}) {
        EXPECT_EQ(s.objects[i].state, 0) << i;
        EXPECT_EQ(s.images[i].texture.obj, nullptr) << i;
    }
    // Second-bank objects keep their record, place and texture and lose only their alpha, so
    // giving them a colour is enough to show them again.
    for (int32_t i : {128, 191}) {
        EXPECT_EQ(s.objects[i].state, 4) << i;
        EXPECT_EQ(s.objects[i].x, 9) << i;
        EXPECT_NE(s.images[i].texture.obj, nullptr) << i;
        EXPECT_EQ(s.objects[i].colour[3], 0) << i;
    }
    EXPECT_EQ(s.offset_x, 0);
    // The reset clears the general offset, but the selected bank and the link offset survive it. A
    // caller that wants those back at their start has to set them itself.
    EXPECT_EQ(s.bank, 1);
    EXPECT_EQ(s.link_x, 3);
}

// ---------------------------------------------------------------------------------------------
// Framed boxes

struct Tile {
    std::string texture;
    float x, y, w, h, l, t, sw, sh;
    // Exact float comparison works here because the expected places are whole pixels after
    // truncation. Depth and colour are not part of a tile, so comparing tiles says nothing about
    // them.
    bool operator==(const Tile&) const = default;
};
// googletest finds this operator through the type's namespace and uses it to print tiles in a
// failed comparison, instead of raw bytes.
std::ostream& operator<<(std::ostream& o, const Tile& t) {
    return o << t.texture << " (" << t.x << "," << t.y << ") " << t.w << "x" << t.h << " src (" << t.l << "," << t.t
             << ") " << t.sw << "x" << t.sh;
}
std::vector<Tile> take_tiles() {
    std::vector<Tile> out;
    for (const Drawn& d : take()) out.push_back({d.texture, d.x, d.y, d.w, d.h, d.l, d.t, d.sw, d.sh});
    return out;
}

struct engb_parts_boxes : engb_parts {
    void SetUp() override {
        // The base comes first, because it clears the file set and installs the doubles. Pictures
        // added before it would be lost.
        engb_parts::SetUp();
        add_file("box/fill", 160, 80);   // 40 x 20 units
        add_file("box/frame", 384, 384);
        engb_part_box_init();
        // Only image pair 0 gets its textures, put straight into the set. Pairs 1 and 2 stay
        // without a fill, which the drawing test uses as its case of an incomplete pair.
        kFiles.texture(&engb_box_set.fill[0], 2, "box/fill", kOpaque, 16);
        kFiles.texture(&engb_box_set.frame[0], 2, "box/frame", kOpaque, 16);
        engb_part_clear_b();
    }
    void TearDown() override {
        // The box set is initialised again before the base takes the file and draw doubles out.
        engb_part_box_init();
        engb_parts::TearDown();
    }
};

const int32_t kBoxColour[4] = {255, 255, 255, 255};

// The frame is 384 pixels square, three by three cells of 128. The cells lie outside the box: for
// 31 x 40 at (100, 50) they start at 100 - 31 = 69 and 50 - 32 = 18 units. A cell is at most 32
// units each way and shrinks with a smaller box, so the corners always meet the edges beside them.
TEST_F(engb_parts_boxes, a_framed_box_lays_its_frame_cells_around_the_stretched_fill) {
    // x and sources by 4, each edge's y by 1080 / 272 (down to the pixel), so that a height is
    // the distance of its edges: a 32-unit cell from y 18 stands 71..198, 127 pixels. A box under
    // 32 units narrows the fill's margins with its squeezed cells: 4 * 31 / 32 = 3 across.
    struct {
        int32_t w, h;
        std::vector<Tile> want;
    } boxes[] = {
        // Its corners are cells of their own, 31 x 32 like the edges beside them: a column of three
        // cells stretched over the side would stand its corners 104 / 3 tall, past the edges.
        {31, 40, {{"box/fill", 388, 190, 148, 175, 0, 0, 160, 80},        // (97, 48) 37 x 44: y 190..365
                  {"box/frame", 276, 71, 124, 127, 0, 0, 128, 128},       // corners: (69, 18) 31 x 32
                  {"box/frame", 524, 71, 124, 127, 256, 0, 128, 128},     // (131, 18)
                  {"box/frame", 276, 357, 124, 127, 0, 256, 128, 128},    // (69, 90): 357..484
                  {"box/frame", 524, 357, 124, 127, 256, 256, 128, 128},  // (131, 90)
                  {"box/frame", 400, 71, 124, 127, 128, 0, 128, 128},     // top edge (100, 18) 31 x 32
                  {"box/frame", 400, 357, 124, 127, 128, 256, 128, 128},  // bottom edge (100, 90): 357..484
                  {"box/frame", 276, 198, 124, 159, 0, 128, 128, 128},    // left (69, 50) 31 x 40: 198..357
                  {"box/frame", 524, 198, 124, 159, 256, 128, 128, 128}}},   // right (131, 50)
        {32, 32, {{"box/fill", 384, 190, 160, 143, 0, 0, 160, 80},        // (96, 48) 40 x 36: 190..333
                  {"box/frame", 272, 71, 128, 127, 0, 0, 128, 128},       // corners: (68, 18)
                  {"box/frame", 528, 71, 128, 127, 256, 0, 128, 128},     // (132, 18)
                  {"box/frame", 272, 325, 128, 127, 0, 256, 128, 128},    // (68, 82): 325..452
                  {"box/frame", 528, 325, 128, 127, 256, 256, 128, 128},  // (132, 82)
                  {"box/frame", 400, 71, 128, 127, 128, 0, 128, 128},     // edges: top
                  {"box/frame", 400, 325, 128, 127, 128, 256, 128, 128},  // bottom
                  {"box/frame", 272, 198, 128, 127, 0, 128, 128, 128},    // left (68, 50)
                  {"box/frame", 528, 198, 128, 127, 256, 128, 128, 128}}},   // right
        {0, 0, {{"box/fill", 400, 198, 0, 0, 0, 0, 160, 80},                // no cells, no margins
                {"box/frame", 400, 198, 0, 0, 0, 0, 128, 128},
                {"box/frame", 400, 198, 0, 0, 256, 0, 128, 128},
                {"box/frame", 400, 198, 0, 0, 0, 256, 128, 128},
                {"box/frame", 400, 198, 0, 0, 256, 256, 128, 128},
                {"box/frame", 400, 198, 0, 0, 128, 0, 128, 128},
                {"box/frame", 400, 198, 0, 0, 128, 256, 128, 128},
                {"box/frame", 400, 198, 0, 0, 0, 128, 128, 128},
                {"box/frame", 400, 198, 0, 0, 256, 128, 128, 128}}},
    };
    for (const auto& b : boxes) {
        // The comparison covers the order too: the fill first, then the four corners, then top,
        // bottom, left and right. A box of 0 x 0 still sends all nine tiles to the draw routine,
        // with zero sizes.
        engb_part_box_draw_one(0, 100, 50, 7, b.w, b.h, kBoxColour);
        EXPECT_EQ(take_tiles(), b.want) << b.w << " x " << b.h;
    }
    // Image indexes outside 0..2, or a pair without its fill, draw nothing.
    for (int32_t image : {-1, 1, 3}) {
        engb_part_box_draw_one(image, 100, 50, 7, 40, 40, kBoxColour);
        EXPECT_TRUE(take().empty()) << image;
    }
}

// Two sources feed a pass: records, which keep their state and tweens from frame to frame, and
// requests, which are queued for one frame. Drawing a pass also steps the tweens of the records in
// that pass.
TEST_F(engb_parts_boxes, box_records_and_requests_are_drawn_in_their_pass_by_depth) {
    const int32_t clear[4] = {255, 255, 255, 0};
    struct {
        int32_t box, pass, x, z;
        const int32_t* colour;
    } records[] = {{0, 0, 10, 5, kBoxColour}, {1, 0, 20, 5, kBoxColour}, {2, 0, 30, 1, clear}, {3, 1, 40, 0, kBoxColour}};
    for (const auto& r : records) {
        bscr_box_show(r.box, 0, r.pass);
        bscr_box_move(r.box, r.x, 50, r.z, 0);
        bscr_box_set_size(r.box, 40, 40, 0);
        bscr_box_set_colour(r.box, r.colour, 0);
    }
    bscr_box_move(3, 48, 50, 0, 2);   // a tween of pass 1 is not stepped by pass 0
    // Box 2 starts with alpha 0 and fades in over 1 frame. The first draw of pass 0 shows the
    // start, so the box is missing there and appears in the second.
    bscr_box_set_colour(2, kBoxColour, 1);
    engb_part_draw_rect(0, 60, 50, 3, 40, 40, kBoxColour, 0);
    engb_part_draw_rect(0, 70, 50, 9, 40, 40, clear, 0);
    engb_part_draw_rect(0, 80, 50, 2, 40, 40, kBoxColour, 0);
    engb_part_draw_rect(0, 90, 50, 0, 40, 40, kBoxColour, 2);

    // A box draws its fill once, so the fills tell which boxes were drawn and in what order. For a
    // box of 40 units the fill starts 4 units left of the box, so a fill at 24 pixels gives 24 / 4
    // + 4 = 10, the box's x.
    auto fills = [] {
        std::vector<float> xs;
        for (const Tile& t : take_tiles())
            if (t.texture == "box/fill") xs.push_back(t.x / 4 + 4);
        return xs;
    };
    engb_part_box_draw(0);
    EXPECT_EQ(fills(), (std::vector<float>{10, 20, 80, 60})) << "records by z then number, then the list by z";
    EXPECT_EQ(engb_box_set.records[2].colour[3], 0) << "stepped: the first step shows the start";
    // Box 3 belongs to pass 1, so its move has to stand still while pass 0 is drawn. Stepping
    // every record in every pass would make tweens run several times too fast.
    EXPECT_EQ(engb_box_set.records[3].move_step, 0);
    engb_part_box_draw(0);
    EXPECT_EQ(fills(), (std::vector<float>{30, 10, 20, 80, 60})) << "box 2 is opaque now and the nearest";
    engb_part_box_draw(1);
    EXPECT_EQ(fills(), (std::vector<float>{40}));
    engb_part_box_draw(1);
    // Halfway from 40 to 48 after the second draw of its own pass; the two draws of pass 0 did not
    // count.
    EXPECT_EQ(fills(), (std::vector<float>{44}));
    bscr_box_hide(3);
    engb_part_box_draw(1);
    EXPECT_TRUE(fills().empty());
    engb_part_box_draw(2);
    EXPECT_EQ(fills(), (std::vector<float>{90}));

    // A frame's requests last that frame (the frame hook's clear); the scripts' boxes stand until
    // they are hidden (the next frame draws them again, box 3 still hidden) or the reset clears them.
    engb_part_box_list_clear();
    for (int p = 0; p < 3; p++) engb_part_box_draw(p);
    // The three passes are collected into one record, so this also shows that nothing is left in
    // passes 1 and 2.
    EXPECT_EQ(fills(), (std::vector<float>{30, 10, 20})) << "the requests are gone, the shown records stay";
    engb_part_clear_b();
    for (int p = 0; p < 3; p++) engb_part_box_draw(p);
    EXPECT_TRUE(take().empty());
}

// ---------------------------------------------------------------------------------------------
// Text table

struct TextEntry {
    uint16_t id;
    std::string a, b, c;
    uint8_t va, vb;
};
// {i32 count; 28-byte entries {u16 id, 2, i32 A, 8, i32 B, i32 C, u8, u8, 2}; the texts}.
std::vector<uint8_t> text_file(const std::vector<TextEntry>& es) {
    std::vector<uint8_t> t(4 + 28 * es.size());
    // The vector is captured by reference and indexed afresh on each call, because appending a
    // text may move its storage.
    auto put32 = [&](size_t at, uint32_t v) {
        for (int k = 0; k < 4; k++) t[at + k] = (uint8_t)(v >> 8 * k);
    };
    put32(0, (uint32_t)es.size());
    for (size_t i = 0; i < es.size(); i++) {
        const size_t e = 4 + 28 * i;
        t[e] = (uint8_t)es[i].id, t[e + 1] = (uint8_t)(es[i].id >> 8);
        const std::string* texts[3] = {&es[i].a, &es[i].b, &es[i].c};
        const size_t at[3] = {4, 16, 20};
        for (int k = 0; k < 3; k++) {
            // The offset is written before the text is appended, while the size of the vector is
            // still the place where the text will start.
            put32(e + at[k], (uint32_t)t.size());
            t.insert(t.end(), texts[k]->begin(), texts[k]->end());
            t.push_back(0);
        }
        t[e + 24] = es[i].va, t[e + 25] = es[i].vb;
    }
    return t;
}
// The table gets a heap block of its own and this helper does not free it, so the source vector
// can go out of scope while the table is in use.
bool set_texts(const std::vector<uint8_t>& t) {
    void* b = gmem_alloc((uint32_t)t.size());
    memcpy(b, t.data(), t.size());
    return engb_part_text_table_set(b, (uint32_t)t.size());
}
// The buffer is filled with '#' and ended by hand, so a lookup that writes nothing reads as 63 '#'
// and cannot be mistaken for an empty text. The capacity must not exceed the 64 bytes of the
// buffer.
std::string text_a(int32_t id, size_t capacity = 64) {
    char b[64];
    memset(b, '#', sizeof b);
    b[63] = 0;
    engb_part_copy_text_by_id(id, b, capacity);
    return b;
}

TEST_F(engb_parts, texts_are_found_by_their_16_bit_id_and_broken_tables_are_refused) {
    ASSERT_TRUE(set_texts(text_file({{7, "term", "ru", "by", 2, 9}, {7, "second", "", "", 1, 1}, {8, "x", "", "c", 0, 5}})));
    EXPECT_EQ(text_a(7), "term") << "the first of two entries with one id";
    char b[64] = "untouched";
    engb_part_copy_text_b_by_id(8, b, sizeof b);
    EXPECT_STREQ(b, "") << "an empty text copies its terminator";
    engb_part_copy_text_c_by_id(7, b, sizeof b);
    EXPECT_STREQ(b, "by");
    EXPECT_EQ(engb_part_text_value_a_by_id(7), 2);
    EXPECT_EQ(engb_part_text_value_b_by_id(8), 5);
    // 65543 is 65536 + 7. Cutting it to 16 bits would find the entry with id 7, so the whole
    // number has to be compared with the stored id.
    for (int32_t id : {9, -1, 65543}) {
        EXPECT_EQ(text_a(id), std::string(63, '#')) << id;
        EXPECT_EQ(engb_part_text_value_a_by_id(id), 0) << id;
    }
    // A capacity of 3 leaves room for two characters and the terminator.
    EXPECT_EQ(text_a(7, 3), "te") << "cut to the caller's buffer";

    // Broken files: refused with a line, and the table in place answers as before.
    std::vector<uint8_t> good = text_file({{1, "one", "", "", 0, 0}});
    struct {
        const char* what;
        size_t at;
        uint32_t value;
    } broken[] = {{"count past the file", 0, 2}, {"negative count", 0, 0x80000000u},
                  {"text A past the end", 8, 1000}, {"negative text C", 24, 0xFFFFFFFFu}};
    for (const auto& c : broken) {
        // Each case changes one 32-bit field in a fresh copy. Offset 8 is text A of the first
        // entry, 4 + 4, and 24 is its text C, 4 + 20. A count of 2 would need 4 + 56 = 60 bytes,
        // but the file has 38.
        std::vector<uint8_t> t = good;
        for (int k = 0; k < 4; k++) t[c.at + k] = (uint8_t)(c.value >> 8 * k);
        testing::internal::CaptureStderr();
        EXPECT_FALSE(set_texts(t)) << c.what;
        EXPECT_NE(testing::internal::GetCapturedStderr().find("engb: the text table"), std::string::npos) << c.what;
        // The old table must stay in place until the new one has passed every check, or a broken
        // file would also take away the working texts.
        EXPECT_EQ(text_a(7), "term") << c.what;
    }
    std::vector<uint8_t> unended = good;
    unended.pop_back();   // text C loses its terminator
    // Text C was only its terminator, at offset 37. Without that byte the file is 37 bytes long
    // and the text starts exactly at its end.
    EXPECT_FALSE(set_texts(unended));
    EXPECT_FALSE(set_texts({1, 0}));
    // A table with no entries is valid and replaces the old one, unlike the broken files above.
    ASSERT_TRUE(set_texts(text_file({})));
    EXPECT_EQ(text_a(7), std::string(63, '#')) << "count 0 holds no entry";
    engb_part_text_table_free();
    EXPECT_EQ(text_a(1), std::string(63, '#'));
}

// ---------------------------------------------------------------------------------------------
// Number displays and text labels

TEST_F(engb_parts, labels_fade_in_and_move_and_are_queued_as_text_unless_hidden) {
    engb_part_clear_a();
    engb_text_frame_begin();
    BLabelSlot& l = engb_label_table.slots[3];
    strcpy(l.text, "AB");
    l.style = 2, l.size_step = 1;
    const uint8_t to[4] = {10, 20, 30, 200};
    memcpy(l.to_colour, to, 4);
    memcpy(l.from_colour, to, 3);   // only the alpha moves: 0 to 200 over 10 frames
    l.colour_total = 10;
    l.from_x = 0, l.to_x = 40, l.move_total = 4;
    l.y = l.from_y = l.to_y = 5, l.z = l.from_z = l.to_z = 300;
    engb_part_labels_set_offset(2, 1);
    std::vector<int32_t> alphas, xs;
    for (int f = 0; f < 12; f++) {
        engb_part_labels_update();
        engb_part_labels_draw();
        alphas.push_back(l.colour[3]);
        // The queue is empty while alpha is 0, so this list has eleven places for twelve frames.
        // The first place seen is that of the second frame, 10 + 2 = 12.
        if (engb_draw_state.text_count) xs.push_back(engb_draw_state.texts[0].x);
        engb_text_frame_begin();
    }
    EXPECT_EQ(alphas, (std::vector<int32_t>{0, 20, 40, 60, 80, 100, 120, 140, 160, 180, 200, 200}));
    EXPECT_EQ(xs, (std::vector<int32_t>{12, 22, 32, 42, 42, 42, 42, 42, 42, 42, 42}))
        << "alpha 0 is not queued; x tweens 0..40 over 4, plus the offset 2";
    // Both the length and the step go back to 0 at the end, so a later fade starts from its
    // beginning.
    EXPECT_EQ(l.colour_total, 0);
    EXPECT_EQ(l.colour_step, 0);

    engb_part_labels_draw();
    ASSERT_EQ(engb_draw_state.text_count, 1);
    const BTextCommand& c = engb_draw_state.texts[0];
    EXPECT_STREQ(c.text, "AB");
    EXPECT_EQ(c.y, 6);
    EXPECT_EQ(c.z, 300);
    // Packed with alpha on top, then blue, green and red: 200, 30, 20 and 10 are C8, 1E, 14 and
    // 0A.
    EXPECT_EQ(c.colour, 0xC81E140Au);
    EXPECT_EQ(c.control, engb_control(120, 2, 0, 0, 1));
    engb_text_frame_begin();
    // Bits 1 and 2 are set beforehand to see that the setter touches bit 0 alone: 6 becomes 7
    // while the labels are hidden and returns to 6.
    engb_label_table.flags = 6;
    EXPECT_EQ(engb_part_set_flag_d(1), 1);
    engb_part_labels_draw();
    EXPECT_EQ(engb_draw_state.text_count, 0) << "bit 0 hides every label";
    engb_part_set_flag_d(0);
    EXPECT_EQ(engb_label_table.flags, 6u);
    engb_part_clear_a();
    EXPECT_EQ(engb_label_table.slots[3].text[0], 0);
    engb_text_frame_begin();
}

// Displays are queued in the order of their slots, one sprite for each digit or sign. Slots 0 to 4
// hold 0 and take one sprite each, so entry 5 is the minus sign of slot 5, and entries 6 and 7 are
// its digits.
TEST_F(engb_parts, every_number_display_is_drawn_every_frame_as_digit_sprites_of_the_last_pass) {
    // Zeroing the table leaves the other slots with value 0 and scale percentages of 0. They are
    // still counted below, as the sprite list keeps sprites without a size.
    memset(&engb_number_table, 0, sizeof engb_number_table);
    BNumberSlot& n = engb_number_table.slots[5];
    n.value = -12;
    n.w_percent = n.h_percent = 100;
    n.to_x = 100, n.move_total = 2;
    n.to_w_percent = 200, n.from_w_percent = 100, n.size_total = 1;
    engb_sprite_list_clear();
    engb_part_numbers_update();
    engb_part_numbers_draw();
    EXPECT_EQ(engb_sprite_list.count, 15 + 3) << "fifteen zeros, then a sign and two digits";
    for (int i = 0; i < engb_sprite_list.count; i++) EXPECT_EQ(engb_sprite_list.entries[i].pass, 2) << i;
    const BSpriteCommand& sign = engb_sprite_list.entries[5];
    EXPECT_EQ(sign.x, 0);
    EXPECT_EQ(sign.w, 9);
    engb_sprite_list_clear();
    engb_part_numbers_update();
    engb_part_numbers_draw();
    EXPECT_EQ(engb_sprite_list.entries[5].x, 50);
    EXPECT_EQ(engb_sprite_list.entries[5].w, 18) << "the width percent reached 200 on the second step";
    // The distance to the next digit follows the width percent as well; at 200 it is 22 units,
    // more than the sprite's width of 18.
    EXPECT_EQ(engb_sprite_list.entries[6].x, 50 + 22);
    engb_sprite_list_clear();
}

// ---------------------------------------------------------------------------------------------
// Effect panels

struct engb_parts_panels : engb_parts {
    void SetUp() override {
        engb_parts::SetUp();
        // The effect manager has to exist before the panels are initialised, as the initialisation
        // creates their effect instances.
        fx_test::manager();
        engb_panels_release();
        engb_part_panels_init();
    }
    void TearDown() override {
        // The panels let go of their effects before the base fixture takes down the rest.
        engb_panels_release();
        engb_parts::TearDown();
    }
    // Reads the instance from the table each time, so a test sees the one the panel holds at that
    // moment.
    static FxInstance* b(int i) { return engb_panel_table.b[i].fx.obj; }
};

// A panel keeps its values in layout units and percent, and its effect instance receives them
// converted: x times 4, y times 1080 / 272 truncated, depth divided by 10 and percent as a factor.
// The test compares the instance with hand-worked results and the panel record with the raw
// values.
TEST_F(engb_parts_panels, panels_place_colour_and_scale_their_effects_and_tween_them_frame_by_frame) {
    BPanelTable& t = engb_panel_table;
    for (const BPanel& p : t.a) ASSERT_NE(p.fx.obj, nullptr);
    for (const BPanel& p : t.b) ASSERT_NE(p.fx.obj, nullptr);
    for (const FxHandle& h : t.one_shots) ASSERT_NE(h.obj, nullptr);
    EXPECT_EQ(t.a[1].z, (float)p1_data().panel_base_z[1]);
    EXPECT_EQ(t.b[0].effect, -1);
    EXPECT_EQ(t.b[0].scale[2], 1.0f);

    // A move of 3 frames from 0 to 30: placed at 0, 10, 20, 30 units, then still; y carries the
    // table's offset from the update on.
    engb_part_panel_b_set2(1, 6, 2);
    EXPECT_EQ(t.b[1].active, 1);
    engb_part_panel_b_set4(1, 30, 50, 400, 3);
    engb_part_panels_set_pair(0, 10);
    // Positions are in pixels, four for each unit, so 0, 10, 20 and 30 units read as 0, 40, 80 and
    // 120. The fifth step shows that the finished move stays put.
    std::vector<float> xs;
    for (int f = 0; f < 5; f++) engb_panels_step(), xs.push_back(b(1)->position[0]);
    EXPECT_EQ(xs, (std::vector<float>{0, 40, 80, 120, 120}));
    EXPECT_EQ(b(1)->position[1], 238.0f) << "60 units: 238.2";
    EXPECT_EQ(b(1)->position[2], 40.0f) << "depth in tenths";
    // Frames -1 records the target and never moves.
    engb_part_panel_b_set4(1, 90, 50, 400, -1);
    engb_panels_step();
    EXPECT_EQ(t.b[1].x, 30.0f);
    EXPECT_EQ(t.b[1].to_x, 90.0f);

    // Scale: 50 % is 0.5, squeezed for effect 6, left alone for effect 500.
    engb_part_panel_a_set2(0, 500, 0);
    engb_part_panel_a_scale(0, 50, 100, 0);
    EXPECT_EQ(t.a[0].fx.obj->scale[0], 0.5f);
    EXPECT_EQ(t.a[0].fx.obj->scale[1], 1.0f);
    // Changing the effect applies the stored scale again with that effect's factors: 0.5 x 0.75 =
    // 0.375 across, and 1.0 x 0.60714287 down.
    engb_part_panel_a_set2(0, 6, 0);
    EXPECT_EQ(t.a[0].fx.obj->scale[0], 0.375f);
    EXPECT_FLOAT_EQ(t.a[0].fx.obj->scale[1], 0.60714287f);

    // Colour (255, 0, 0, 128) set at once reaches the effect in order; the play path puts the first
    // component in the top byte.
    const int32_t red[4] = {255, 0, 0, 128 + 256};
    engb_part_panel_b_colour(2, red, 0);
    EXPECT_EQ((std::vector<float>(b(2)->colour, b(2)->colour + 4)), (std::vector<float>{1, 0, 0, 128 / 255.0f}));
    engb_part_panel_b_set2(2, 7, 0);
    // On the play path the colour is packed as FF000080 and read back with alpha on top, then red,
    // green and blue. That gives red 0, green 0, blue 128 / 255 and alpha 1, not the order set
    // above.
    EXPECT_EQ((std::vector<float>(b(2)->colour, b(2)->colour + 4)), (std::vector<float>{0, 0, 128 / 255.0f, 1}));

    // Playing the same effect and entry again changes nothing, unless a fade-out is armed.
    b(2)->position[0] = 77;
    engb_part_panel_b_set2(2, 7, 0);
    EXPECT_EQ(b(2)->position[0], 77.0f);
    // With 0 frames the release is armed but no tween runs. The panel is reset only when a tween
    // ends, so it stays active, and playing the same effect again disarms the release.
    engb_part_panel_b_fade_out(2, 0);
    EXPECT_EQ(t.b[2].release_after_fade, 1);
    EXPECT_EQ(t.b[2].active, 1) << "no tween ended: not reset";
    engb_part_panel_b_set2(2, 7, 0);
    EXPECT_EQ(b(2)->position[0], 0.0f);
    EXPECT_EQ(t.b[2].release_after_fade, 0);
    // A fade-out over 1 frame resets the panel when it ends.
    engb_part_panel_b_fade_out(2, 1);
    // The first step shows the start of the fade and the second ends it, which triggers the reset.
    engb_panels_step();
    EXPECT_EQ(t.b[2].active, 1);
    engb_panels_step();
    EXPECT_EQ(t.b[2].active, 0);
    EXPECT_EQ(t.b[2].effect, -1);

    // Indexes outside the tables and modes outside 0..2 are ignored.
    engb_part_panel_b_set_mode(1, 2);
    engb_part_panel_b_set_mode(1, 3);
    EXPECT_EQ(t.b[1].mode, 2);
    for (int32_t i : {-1, 5}) engb_part_panel_b_set4(i, 1, 1, 1, 0);
    engb_part_panel_a_set4(2, 1, 1, 1, 0);
}

TEST_F(engb_parts_panels, one_shots_take_a_ring_of_six_and_a_reset_clears_the_pause_flag) {
    BPanelTable& t = engb_panel_table;
    const int32_t white[4] = {255, 255, 255, 255};
    for (int k = 0; k < 7; k++) engb_part_fx_spawn(6, 0, 10 + k, 20, 100, white, 200, 100, 0, 0);
    // The index names the slot the next effect will take. Seven effects fill slots 0 to 5 and then
    // slot 0 again, so it stands at 1, and the oldest effect has been replaced.
    EXPECT_EQ(t.one_shot_index, 1) << "the seventh reused slot 0";
    FxInstance* first = t.one_shots[0].obj;
    EXPECT_EQ(first->position[0], 64.0f) << "the seventh: 16 units";
    EXPECT_EQ(first->scale[0], 0.75f) << "200 x 0.005, squeezed";
    // Slot 1 still holds the second effect, at 11 units, untouched by the seventh.
    EXPECT_EQ(t.one_shots[1].obj->position[0], 44.0f);
    EXPECT_EQ(first->suspended, 0) << "playing";

    EXPECT_EQ(engb_part_set_flag_a(3), 1);
    EXPECT_TRUE(b_fx_paused());
    engb_part_panel_b_set2(0, 6, 0);
    engb_part_panels_set_pair(4, 4);
    engb_part_panels_reset();
    EXPECT_FALSE(b_fx_paused());
    EXPECT_EQ(t.b[0].active, 0);
    EXPECT_EQ(first->suspended, 1) << "every one-shot stopped";
    // Resetting the panels keeps their offsets, whereas resetting the objects clears theirs.
    EXPECT_EQ(t.offset_x, 4) << "the offsets stay";
}

// A new term's notice, once its page shows: the text-notice wait spawns effect 6, entry 1, as a
// one-shot at the term's place, depth 20000 (2000 in the effect's tenths), in colour B, its scales
// 100 x 0.005 and 56 x 0.01 squeezed as effect 6's are (x 0.75 and x 0.60714287).
TEST_F(engb_parts_panels, a_new_terms_notice_spawns_its_one_shot_effect_at_the_term) {
    BPanelTable& t = engb_panel_table;
    // The ring starts in the middle, so that the effect is seen to take the current slot and not
    // simply the first.
    t.one_shot_index = 2;
    BScriptContext c{};
    c.mode = 29;
    c.pos_a = 100, c.pos_b = 50;
    engb_text_window.shown = 0;
    // While the page is not shown the wait answers 0 and changes nothing, so it can be called
    // again each frame. Once the page shows, it spawns the effect once, sets mode 1 and answers 1.
    EXPECT_EQ(bscr_mode_text_notice(&c), 0) << "waits for its page";
    EXPECT_EQ(t.one_shot_index, 2);
    engb_text_window.shown = 1;
    EXPECT_EQ(bscr_mode_text_notice(&c), 1);
    EXPECT_EQ(c.mode, 1);
    EXPECT_EQ(t.one_shot_index, 3);
    const FxInstance* e = t.one_shots[2].obj;
    EXPECT_EQ(e->position[0], 400.0f) << "x 4 on 1920 pixels";
    EXPECT_EQ(e->position[1], 198.0f) << "x 1080 / 272: 198.5";
    EXPECT_EQ(e->position[2], 2000.0f);
    EXPECT_FLOAT_EQ(e->scale[0], 0.375f);
    EXPECT_FLOAT_EQ(e->scale[1], 0.34f);
    EXPECT_EQ(e->suspended, 0) << "playing";
    const int32_t* b = p1_data().colour_b;
    // The components arrive in their given order, unlike on the panels' play path, where the
    // packing changes it.
    for (int k = 0; k < 4; k++) EXPECT_FLOAT_EQ(e->colour[k], b[k] / 255.0f) << k;
}

// ---------------------------------------------------------------------------------------------
// List row boxes

struct engb_parts_rows : ::testing::Test {
    // These tests read the boxes that rows request and never draw them, so no file or draw doubles
    // are needed; an empty request list is enough.
    void SetUp() override { engb_box_set.count = 0; }
    // The box requested this frame: {x, y, w, h}, or none.
    std::vector<int32_t> box() {
        const int n = engb_box_set.count;
        // Taking the box empties the list, so a second call without a new draw reports none. Only
        // the count is reset; the entry's contents can still be read afterwards.
        engb_box_set.count = 0;
        if (n == 0) return {};
        EXPECT_EQ(n, 1);
        const BBoxListEntry& e = engb_box_set.list[0];
        EXPECT_EQ(e.z, 25210);
        EXPECT_EQ(e.pass, 1);
        EXPECT_EQ(e.image, 0);
        return {e.x, e.y, e.w, e.h};
    }
};

// A row grows to 300 x 34 by adding a fixed rate on each update, so it moves on the first step,
// unlike the tweens above that show their start first. The centre is 100 + 300 / 2 = 250 and 50 +
// 34 / 2 = 67.
TEST_F(engb_parts_rows, a_row_opens_from_its_centre_over_its_frames_and_closes_back_to_nothing) {
    const int32_t c[4] = {1, 2, 3, 4};
    BListRow r;
    engb_part_list_row_clear(&r);
    engb_part_list_row_init(&r, 100, 50, 15.0);
    EXPECT_EQ(r.centre_x, 250);
    EXPECT_EQ(r.centre_y, 67);
    // Width x height after steps 1..15 (the float rate by repeated addition), worked out by hand.
    const int32_t want[15][2] = {{20, 2},   {40, 4},   {60, 6},   {80, 9},   {100, 11}, {120, 13}, {140, 15}, {160, 18},
                                 {180, 20}, {200, 22}, {220, 24}, {240, 27}, {260, 29}, {280, 31}, {300, 34}};
    for (int k = 0; k < 15; k++) {
        SCOPED_TRACE(k + 1);
        engb_part_row_update(&r);
        EXPECT_EQ(r.w, want[k][0]);
        EXPECT_EQ(r.h, want[k][1]);
        // The row counts as settled on the very step that reaches the full size, and the draw call
        // reports 1 from then on.
        EXPECT_EQ(r.settled, k == 14 ? 1 : 0);
        const int32_t drawn = engb_part_row_draw(&r, c, 10);
        EXPECT_EQ(drawn, k == 14 ? 1 : 0);
        // The last argument of the draw call is a limit the height must exceed: step 4 is 9 high
        // and requests nothing, step 5 is 11 high. Its box is 100 wide and starts at 250 - 50 =
        // 200 and 67 - 5 = 62.
        if (k < 4) EXPECT_TRUE(box().empty()) << "no higher than 10";
        else if (k < 14) EXPECT_EQ(box(), (std::vector<int32_t>{250 - want[k][0] / 2, 67 - want[k][1] / 2, want[k][0], want[k][1]}));
        else EXPECT_EQ(box(), (std::vector<int32_t>{100, 50, 300, 34}));
    }
    engb_part_row_update(&r);
    EXPECT_EQ(r.settled, 1) << "a finished animation stays finished";
    // The list was already emptied by box(), but the entry of the last draw is still in the array
    // and shows that the caller's colour was copied into the request.
    EXPECT_EQ(engb_box_set.list[0].colour[3], 4);

    // Scrolling moves the settled place, not the centre; closing shrinks to the centre of the size.
    engb_part_list_row_scroll(&r, -36);
    EXPECT_EQ(r.y, 14);
    engb_part_row_draw(&r, c, 10);
    EXPECT_EQ(box(), (std::vector<int32_t>{100, 14, 300, 34}));
    // Closing works out the centre again from the scrolled place: 14 + 17 = 31. With the centre
    // from the opening, 67, the row would jump back as it started to shrink.
    engb_part_row_close(&r, 2.0);
    EXPECT_EQ(r.state, 2);
    EXPECT_EQ(r.centre_x, 250);
    EXPECT_EQ(r.centre_y, 31);
    engb_part_row_update(&r);
    EXPECT_EQ(r.w, 150);
    EXPECT_EQ(r.h, 17);
    engb_part_row_draw(&r, c, 10);
    // Half closed, the box is 150 x 17 around (250, 31): 250 - 75 = 175 and 31 - 8 = 23.
    EXPECT_EQ(box(), (std::vector<int32_t>{175, 23, 150, 17}));
    engb_part_row_update(&r);
    EXPECT_EQ(r.w, 0);
    engb_part_row_draw(&r, c, 10);
    EXPECT_TRUE(box().empty());
    // A closed row is settled too, at size 0, so the settled flag alone does not tell an open row
    // from a closed one.
    EXPECT_EQ(r.settled, 1);
}

TEST_F(engb_parts_rows, short_durations_land_at_once_or_never_move) {
    const int32_t c[4] = {255, 255, 255, 255};
    BListRow r;
    engb_part_list_row_init(&r, 0, 0, 1.0);
    EXPECT_TRUE(engb_part_row_step(&r)) << "one frame lands on the target";
    EXPECT_EQ(r.w, 300);
    EXPECT_EQ(r.h, 34);
    engb_part_row_update(&r);
    EXPECT_EQ(engb_part_row_draw(&r, c, 10), 1);
    EXPECT_EQ(box(), (std::vector<int32_t>{0, 0, 300, 34}));
    // Durations below one frame, zero and not-a-number settle the row without ever giving it a
    // size. Callers must ask for at least 1.0 to see it open.
    for (double d : {0.5, 0.0, std::nan("")}) {
        SCOPED_TRACE(d);
        engb_part_list_row_init(&r, 0, 0, d);
        for (int k = 0; k < 3; k++) engb_part_row_update(&r);
        EXPECT_EQ(r.w, 0);
        EXPECT_EQ(r.settled, 1);
        EXPECT_EQ(engb_part_row_draw(&r, c, 10), 0);
        EXPECT_TRUE(box().empty());
    }
    // 17 x 11 is the smallest box drawn.
    r.w = 16, r.h = 21;
    EXPECT_EQ(engb_part_row_draw(&r, c, 10), 0);
    r.w = 17, r.h = 10;
    EXPECT_EQ(engb_part_row_draw(&r, c, 10), 0);
    r.h = 11;
    EXPECT_EQ(engb_part_row_draw(&r, c, 10), 1);
    EXPECT_EQ(box().size(), 4u);
}

}  // namespace
