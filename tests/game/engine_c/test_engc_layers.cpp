// Engine C's ten layers with their shared image slots, the six picture planes and the 256 image
// objects: requests, loads and the fallback image, tweens frame by frame and the sorted draw passes,
// recorded at the sprite draw's end with pictures of known sizes from a small file table. Expected
// values are worked out by hand.
#include <algorithm>
#include <cstdio>
#include <functional>
#include <random>

#include "game/foundation/handle_table.h"
#include "tests/game/engine_c/engc_parts_env.h"

namespace {

[[maybe_unused]] const auto* g_env = ::testing::AddGlobalTestEnvironment(new app_test::HeapEnv);

using namespace engc_parts_test;

std::string logged(const std::function<void()>& f) {
    testing::internal::CaptureStderr();
    f();
    return testing::internal::GetCapturedStderr();
}

std::string name(const char* pattern, int n) {
    char b[64];
    snprintf(b, sizeof b, pattern, n);
    return b;
}
std::string layer_file(int id) { return name("engc/layer%04d.tga", id); }
std::string plane_file(int n) { return name("engc/plane%03d.tga", n); }
std::string object_file(int n) { return name("engc/object%04d.tga", n); }
constexpr const char* kFallback = "engc/noimage.tga";

void add_file(const std::string& n, uint16_t w, uint16_t h) {
    files()[n] = n;
    pictures()[n] = {w, h};
}

bool kept(const void* texture) {
    for (const auto& e : handle_table_instance()->entries)
        if (e.handle.obj == texture) return true;
    return false;
}

// Colours on the script scale: 64 is the byte 128, 128 the byte 255.
const int32_t kShown[16] = {64, 64, 64, 128};

class engc_layers : public PartsTest {
  protected:
    void SetUp() override {
        PartsTest::SetUp();
        engc_part_layer_set_init();
        engc_part_layers_reset();
    }
    void TearDown() override {
        engc_part_layer_set_init();
        PartsTest::TearDown();
    }
    static CLayerRecord& L(int i) { return engc_layer_set.layers[i]; }
    static CSpriteSlot& S(int i) { return engc_layer_set.slots[i]; }
    // Requests an image and steps until the layer idles.
    static void show(int i, int id) {
        engc_part_layer_set_image(i, id);
        for (int k = 0; k < 4 && engc_part_layer_is_busy(i); k++) engc_part_layer_step(&L(i));
        engc_part_layer_set_params(i, kShown, 0);
    }
};

}  // namespace

TEST_F(engc_layers, ten_layers_load_tween_and_draw_by_depth) {
    for (int i = 0; i < 10; i++) add_file(layer_file(i + 1), (uint16_t)(40 + 4 * i), 20);
    for (int i = 0; i < 10; i++) engc_part_layer_set_image(i, i + 1);
    for (int i = 0; i < 10; i++) {
        EXPECT_EQ(L(i).state, 2) << i;   // a free slot claimed for a deferred load
        EXPECT_EQ(L(i).slot, i);
        EXPECT_EQ(S(i).image_id, i + 1);
    }
    EXPECT_TRUE(g_reads.empty());
    engc_part_layers_step();
    for (int i = 0; i < 10; i++) EXPECT_EQ(L(i).state, 4);
    engc_part_layers_step();
    std::vector<std::string> want;
    for (int i = 0; i < 10; i++) want.push_back(layer_file(i + 1));
    EXPECT_EQ(g_reads, want);
    for (int i = 0; i < 10; i++) {
        const CLayerRecord& l = L(i);
        EXPECT_FALSE(engc_part_layer_is_busy(i));
        EXPECT_EQ((std::array<int32_t, 3>{l.x, l.y, l.z}), (std::array<int32_t, 3>{0, 0, 20000}));
        EXPECT_EQ((std::array<int32_t, 6>{l.w, l.h, l.src[0], l.src[1], l.src[2], l.src[3]}),
                  (std::array<int32_t, 6>{40 + 4 * i, 20, 0, 0, 40 + 4 * i, 20}));
        EXPECT_EQ(l.colours[3], 0);   // invisible until its colours are set
    }
    engc_part_layers_draw(0);
    EXPECT_TRUE(g_sprites.empty());

    for (int i = 0; i < 10; i++) {
        engc_part_layer_set_params(i, kShown, 0);
        engc_part_layer_move(i, 10 * i, -1, 100 * (10 - i), 0);
    }
    engc_part_layer_set_pass(3, 1);
    engc_part_layers_draw(0);
    std::vector<float> xs, zs;
    for (const Sprite& s : g_sprites) xs.push_back(s.x), zs.push_back(s.z);
    EXPECT_EQ(xs, (std::vector<float>{90, 80, 70, 60, 50, 40, 20, 10, 0}));   // smaller z first
    EXPECT_TRUE(std::is_sorted(zs.begin(), zs.end()));
    EXPECT_EQ(g_sprites[0].colour, 0xFF808080u);
    EXPECT_EQ(g_sprites[0].texture, S(9).texture.obj);
    g_sprites.clear();
    engc_part_layers_draw(1);
    ASSERT_EQ(g_sprites.size(), 1u);
    EXPECT_EQ(g_sprites[0].x, 30.0f);

    // A 4-frame move shows its start, then a quarter of the way each frame, and ends on the target.
    engc_part_layer_move(0, 100, 8, -1, 4);
    std::vector<std::array<int32_t, 2>> path;
    for (int f = 0; f < 6; f++) {
        engc_part_layers_step();
        path.push_back({L(0).x, L(0).y});
    }
    EXPECT_EQ(path, (std::vector<std::array<int32_t, 2>>{{0, 0}, {25, 2}, {50, 4}, {75, 6}, {100, 8}, {100, 8}}));
    EXPECT_EQ(L(0).pos_total, 0);
    EXPECT_EQ(L(0).z, 1000);
}

TEST_F(engc_layers, shared_slots_the_fallback_image_and_requests_that_change_nothing) {
    add_file(layer_file(5), 64, 32);
    add_file(kFallback, 16, 16);
    show(0, 5);
    EXPECT_EQ(g_reads, (std::vector<std::string>{layer_file(5)}));
    const void* first = S(0).texture.obj;
    // A second layer on the same image finds its slot (ticket 0: loaded in state 4 once more) and
    // rebuilds the slot's texture; the old one goes to the keeper.
    engc_part_layer_set_image(1, 5);
    EXPECT_EQ(L(1).slot, 0);
    EXPECT_EQ(L(1).state, 2);
    engc_part_layer_step(&L(1));
    engc_part_layer_step(&L(1));
    EXPECT_EQ(L(1).state, 5);
    EXPECT_EQ(g_reads.size(), 2u);
    EXPECT_NE(S(0).texture.obj, first);
    EXPECT_TRUE(kept(first));

    // A missing image: its name is logged and the fallback file is loaded at once into a slot of
    // image 9999, whose texture the layer builds two steps later.
    std::string log = logged([] { engc_part_layer_set_image(2, 77); });
    EXPECT_NE(log.find(layer_file(77) + " is missing"), std::string::npos) << log;
    EXPECT_EQ(L(2).slot, 1);
    EXPECT_EQ(S(1).image_id, 9999);
    EXPECT_EQ(L(2).state, 1);
    EXPECT_TRUE(engc_part_sprite_slot_is_pending(1));
    EXPECT_EQ(g_reads.back(), kFallback);
    engc_part_layer_set_params(2, kShown, 0);
    engc_part_layer_step(&L(2));
    EXPECT_EQ(L(2).state, 3);
    engc_part_layer_step(&L(2));
    EXPECT_EQ(L(2).state, 5);
    EXPECT_FALSE(engc_part_sprite_slot_is_pending(1));
    EXPECT_EQ(tex(S(1).texture)->width, 16);
    EXPECT_EQ(g_made_names.back(), layer_file(9999));
    // A second missing image takes a slot of its own, image 9999 as well.
    logged([] { show(3, 78); });
    EXPECT_EQ(S(2).image_id, 9999);

    // The image a layer shows: nothing happens (no reset); image -1: the layer is reset and idles.
    engc_part_layer_move(0, 12, 34, 56, 0);
    engc_part_layer_set_image(0, 5);
    EXPECT_EQ(L(0).x, 12);
    engc_part_layer_set_image(0, -1);
    EXPECT_EQ(L(0).state, 5);
    EXPECT_EQ(L(0).image_id, -1);
    EXPECT_EQ(L(0).x, 0);
    EXPECT_EQ(L(0).z, 20000);

    // What a script sets between the request and the build does not survive the build.
    engc_part_layer_set_image(5, 5);
    EXPECT_TRUE(engc_part_layer_is_busy(5));
    engc_part_layer_set_params(5, kShown, 0);
    engc_part_layer_move(5, 1, 2, 3, 0);
    engc_part_layer_step(&L(5));
    engc_part_layer_step(&L(5));
    EXPECT_EQ(L(5).z, 20000);
    EXPECT_EQ(L(5).colours[3], 0);
    EXPECT_FALSE(engc_part_layer_is_busy(10));
    EXPECT_FALSE(engc_part_layer_is_busy(-1));

    // The reset frees every slot.
    engc_part_layers_reset();
    for (int s = 0; s < 10; s++) EXPECT_TRUE(engc_part_sprite_slot_is_free(s));
    for (int s = 0; s < 10; s++) EXPECT_EQ(S(s).texture.obj, nullptr);
}

TEST_F(engc_layers, commands_set_at_once_or_tween) {
    add_file(layer_file(1), 64, 32);
    show(0, 1);
    CLayerRecord& l = L(0);
    const int32_t params[16] = {128, 127, -1, 0};
    engc_part_layer_set_params(0, params, 0);
    EXPECT_EQ((std::array<int32_t, 3>{l.colours[0], l.colours[1], l.colours[2]}), (std::array<int32_t, 3>{255, 254, -2}));

    // All three -1 with frames 0 cancels a running move and keeps the place.
    engc_part_layer_move(0, 90, 90, 90, 10);
    engc_part_layers_step();
    engc_part_layers_step();
    const std::array<int32_t, 3> here = {l.x, l.y, l.z};
    engc_part_layer_move(0, -1, -1, -1, 0);
    EXPECT_EQ(l.pos_total, 0);
    engc_part_layers_step();
    EXPECT_EQ((std::array<int32_t, 3>{l.x, l.y, l.z}), here);
    // A move from a z of -1 starts at 20000.
    l.z = -1;
    engc_part_layer_move(0, 5, -1, -1, 10);
    EXPECT_EQ(l.pos_start[2], 20000);
    EXPECT_EQ(l.pos_target[2], 20000);
    EXPECT_EQ(l.pos_target[0], 5);

    // A 1-frame tween: the start, then the target, then it ends.
    engc_part_layer_move(0, 0, 0, 0, 0);
    engc_part_layer_move(0, 50, -1, -1, 1);
    std::vector<int32_t> xs;
    for (int f = 0; f < 3; f++) engc_part_layers_step(), xs.push_back(l.x);
    EXPECT_EQ(xs, (std::vector<int32_t>{0, 50, 50}));

    // A source tween toward -1 moves that edge to -1.
    engc_part_layer_set_source(0, 10, -1, 40, -1, 2);
    std::vector<std::array<int32_t, 4>> src;
    for (int f = 0; f < 3; f++) engc_part_layers_step(), src.push_back({l.src[0], l.src[1], l.src[2], l.src[3]});
    EXPECT_EQ(src, (std::vector<std::array<int32_t, 4>>{{0, 0, 64, 32}, {5, 0, 52, 15}, {10, -1, 40, -1}}));
    engc_part_layer_set_source(0, 1, -1, 3, 4, 0);   // at once: -1 keeps an edge
    EXPECT_EQ((std::array<int32_t, 4>{l.src[0], l.src[1], l.src[2], l.src[3]}), (std::array<int32_t, 4>{1, -1, 3, 4}));

    // Sizes: -1 takes the picture's; a tween from the current size.
    engc_part_layer_resize(0, 10, 10, 0);
    engc_part_layer_resize(0, -1, -1, 0);
    EXPECT_EQ((std::array<int32_t, 2>{l.w, l.h}), (std::array<int32_t, 2>{64, 32}));
    engc_part_layer_resize(0, 32, 16, 2);
    std::vector<std::array<int32_t, 2>> sizes;
    for (int f = 0; f < 3; f++) engc_part_layers_step(), sizes.push_back({l.w, l.h});
    EXPECT_EQ(sizes, (std::vector<std::array<int32_t, 2>>{{64, 32}, {48, 24}, {32, 16}}));
    engc_part_layer_center_x(0, 700, 0);
    EXPECT_EQ(l.x, 240 - 32);
    EXPECT_EQ(l.z, 700);

    // A layer without a picture: resizing and centring do nothing.
    CLayerRecord& bare = L(4);
    engc_part_layer_resize(4, 5, 5, 0);
    engc_part_layer_center_x(4, 5, 0);
    EXPECT_EQ(bare.w, 0);
    EXPECT_EQ(bare.x, 0);
}

TEST_F(engc_layers, drawing_offsets_passes_and_what_is_not_drawn) {
    add_file(layer_file(1), 256, 128);
    scale(4.0f, 1080.0f / 272.0f);
    show(0, 1);
    const CLayerRecord& l = L(0);
    EXPECT_EQ((std::array<int32_t, 2>{l.w, l.h}), (std::array<int32_t, 2>{64, 32}));   // 128 / 3.97 = 32.2
    engc_part_layer_move(0, 10, 20, 300, 0);
    engc_part_layers_draw(0);
    ASSERT_EQ(g_sprites.size(), 1u);
    // The source is inset by one unit: (1, 1, 63, 31) units; heights and y values on the vertical
    // factor.
    const Sprite& s = g_sprites[0];
    EXPECT_EQ((std::array<float, 9>{s.x, s.y, s.z, s.w, s.h, s.u, s.v, s.uw, s.vh}),
              (std::array<float, 9>{40, 79, 300, 256, 127, 4, 3, 252, 123}));

    scale(1.0f, 1.0f);
    const struct {
        const char* what;
        std::function<void()> set;
        int32_t pass;
        std::vector<float> xs;
    } cases[] = {
        {"plain", [] {}, 0, {10}},
        {"base offset", [] { engc_part_layers_set_base_offset(5, 6); }, 0, {15}},
        {"pan without following", [] { engc_part_layers_pan(100, 0, 0); }, 0, {10}},
        {"pan followed", [] { engc_part_layers_pan(100, 0, 0), engc_part_layer_set_follow(0, 1); }, 0, {110}},
        {"draw off", [] { engc_part_layers_set_draw_off(1); }, 0, {}},
        {"hide all", [] { engc_layer_set.hide_all = 1; }, 0, {}},
        {"pass 2", [] { engc_part_layer_set_pass(0, 2); }, 0, {}},
        {"pass 2 in pass 1", [] { engc_part_layer_set_pass(0, 2); }, 1, {}},
        {"alpha 0", [] { engc_part_layer_set_params(0, std::array<int32_t, 16>{64, 64, 64, 0}.data(), 0); }, 0, {}},
        // Only the first colour is drawn: another colour's alpha passes the test, the draw skips it.
        {"alpha of colour 4 only",
         [] {
             std::array<int32_t, 16> p{};
             p[15] = 128;
             engc_part_layer_set_params(0, p.data(), 0);
         },
         0,
         {}},
    };
    for (const auto& c : cases) {
        engc_part_layer_set_params(0, kShown, 0);
        engc_part_layers_set_base_offset(0, 0);
        engc_part_layers_pan(0, 0, 0);
        engc_part_layer_set_follow(0, 0);
        engc_part_layers_set_draw_off(0);
        engc_layer_set.hide_all = 0;
        engc_part_layer_set_pass(0, 0);
        c.set();
        g_sprites.clear();
        engc_part_layers_draw(c.pass);
        std::vector<float> xs;
        for (const Sprite& d : g_sprites) xs.push_back(d.x);
        EXPECT_EQ(xs, c.xs) << c.what;
    }
    engc_part_layers_set_base_offset(0, 0);
    engc_part_layers_pan(0, 0, 0);
    // The pan tween runs in the layers' step.
    engc_part_layers_pan(40, -20, 2);
    std::vector<std::array<int16_t, 2>> pan;
    for (int f = 0; f < 3; f++) engc_part_layers_step(), pan.push_back({engc_layer_set.pan.x, engc_layer_set.pan.y});
    EXPECT_EQ(pan, (std::vector<std::array<int16_t, 2>>{{0, 0}, {20, -10}, {40, -20}}));
}

TEST(engc_layers_sort, keys_come_out_ascending) {
    std::mt19937 rng(7);
    for (int n : {1, 2, 3, 10, 256}) {
        std::vector<EngcSortEntry> e(n);
        std::vector<int> items(n);
        for (int i = 0; i < n; i++) e[i] = {(int32_t)(rng() % 7) - 3, &items[i]};
        std::vector<int32_t> want;
        for (const auto& x : e) want.push_back(x.key);
        std::sort(want.begin(), want.end());
        engc_sort_by_key(e.data(), 0, n - 1);
        std::vector<int32_t> got, refs;
        for (const auto& x : e) got.push_back(x.key), refs.push_back((int32_t)((int*)x.item - items.data()));
        EXPECT_EQ(got, want) << n;
        std::sort(refs.begin(), refs.end());
        for (int i = 0; i < n; i++) EXPECT_EQ(refs[i], i);   // every entry once
    }
}

// ---------------------------------------------------------------------------------------------
// Picture planes

namespace {

class engc_layers_planes : public PartsTest {
  protected:
    void SetUp() override {
        PartsTest::SetUp();
        engc_part_pictures_init();
        add_file(plane_file(1), 128, 64);
        add_file(plane_file(2), 32, 32);
        add_file(plane_file(9999), 8, 8);
        add_file(kFallback, 16, 16);
    }
    void TearDown() override {
        engc_part_pictures_init();
        PartsTest::TearDown();
    }
    static CPlane& P(int i) { return engc_planes.planes[i]; }
    static CPicture& Pic(int i) { return engc_planes.pictures[i]; }
    // One frame; the sprites it drew.
    static std::vector<Sprite> frame() {
        g_sprites.clear();
        engc_part_planes_update();
        return g_sprites;
    }
};

const int32_t kVisible[4] = {64, 64, 64, 128};

}  // namespace

TEST_F(engc_layers_planes, plane_tweens_frame_by_frame) {
    engc_part_picture_load(0, 1);
    EXPECT_EQ(P(0).image_id, 1);
    EXPECT_EQ(P(0).request_id, 1);
    EXPECT_EQ(Pic(0).state, 0);
    EXPECT_STREQ(tex(Pic(0).texture)->name, plane_file(1).c_str());
    EXPECT_EQ(Pic(0).file_data, nullptr);
    EXPECT_TRUE(frame().empty());   // alpha 0 after a load
    engc_part_plane_set_colour(0, kVisible, 0);
    EXPECT_EQ((std::array<int, 4>{P(0).colour[0], P(0).colour[1], P(0).colour[2], P(0).colour[3]}),
              (std::array<int, 4>{128, 128, 128, 255}));
    const int32_t odd[4] = {-5, 300, 0, 128};
    engc_part_plane_set_colour(1, odd, 0);
    EXPECT_EQ((std::array<int, 4>{P(1).colour[0], P(1).colour[1], P(1).colour[2], P(1).colour[3]}),
              (std::array<int, 4>{0, 255, 0, 255}));

    engc_part_plane_move(0, 40, 20, 4);
    std::vector<std::array<float, 3>> at;
    for (int f = 0; f < 6; f++) {
        const std::vector<Sprite> s = frame();
        ASSERT_EQ(s.size(), 1u);
        at.push_back({s[0].x, s[0].y, s[0].z});
    }
    EXPECT_EQ(at, (std::vector<std::array<float, 3>>{
                      {0, 0, 30000}, {10, 5, 30000}, {20, 10, 30000}, {30, 15, 30000}, {40, 20, 30000}, {40, 20, 30000}}));
    const Sprite s = frame()[0];
    EXPECT_EQ((std::array<float, 6>{s.w, s.h, s.u, s.v, s.uw, s.vh}), (std::array<float, 6>{128, 64, 0, 0, 128, 64}));

    // The first size tween starts at the natural size, the second at the previous size.
    engc_part_plane_set_size(0, 64, 32, 2);
    std::vector<float> widths;
    for (int f = 0; f < 3; f++) widths.push_back(frame()[0].w);
    engc_part_plane_set_size(0, 32, 16, 2);
    for (int f = 0; f < 3; f++) widths.push_back(frame()[0].w);
    EXPECT_EQ(widths, (std::vector<float>{128, 96, 64, 64, 48, 32}));

    // Right after a load, the left half over the natural size.
    engc_part_picture_load(1, 1);
    engc_part_plane_set_colour(1, kVisible, 0);
    engc_part_plane_set_rect(1, 0, 0, 64, 64, 0);
    const std::vector<Sprite> two = frame();
    ASSERT_EQ(two.size(), 2u);
    EXPECT_EQ((std::array<float, 4>{two[1].w, two[1].h, two[1].uw, two[1].vh}), (std::array<float, 4>{128, 64, 64, 64}));

    // A colour tween from alpha 0 shows the plane on the frame its alpha first is not 0.
    engc_part_picture_load(1, 2);
    engc_part_plane_set_colour(1, kVisible, 2);
    std::vector<size_t> counts;
    for (int f = 0; f < 3; f++) counts.push_back(frame().size());
    EXPECT_EQ(counts, (std::vector<size_t>{1, 2, 2}));
    EXPECT_EQ(P(1).colour[3], 255);

    engc_part_planes_set_offset(5, 6);
    EXPECT_EQ(frame()[0].x, 45.0f);
    engc_part_planes_set_hidden(1);
    engc_part_plane_move(0, 0, 0, 2);
    EXPECT_TRUE(frame().empty());
    EXPECT_EQ(P(0).move_step, 0);   // no tween while hidden
    engc_part_planes_set_hidden(0);
    engc_part_planes_clear();
    EXPECT_TRUE(frame().empty());
    EXPECT_NE(Pic(0).texture.obj, nullptr);   // the textures stay
    const void* old = Pic(0).texture.obj;
    engc_part_picture_load(0, 2);
    EXPECT_TRUE(kept(old));
}

TEST_F(engc_layers_planes, missing_images_load_the_fallback_and_the_texture_comes_a_frame_later) {
    std::string log = logged([] { engc_part_picture_load(2, 50); });
    EXPECT_NE(log.find(plane_file(50) + " is missing"), std::string::npos) << log;
    EXPECT_EQ(Pic(2).state, 1);
    EXPECT_EQ(P(2).image_id, 50);
    EXPECT_EQ(g_reads.back(), kFallback);
    EXPECT_EQ(engc_part_picture_is_idle(2), 0);
    // Another missing image while the data waits: the request becomes image 9999.
    logged([] { engc_part_picture_load(2, 60); });
    EXPECT_EQ(P(2).request_id, 9999);
    EXPECT_EQ(P(2).image_id, 50);
    // The next frame replaces the waiting data with image 9999's file, the one after makes it the
    // texture.
    engc_part_plane_set_colour(2, kVisible, 0);
    EXPECT_TRUE(frame().empty());
    EXPECT_EQ(g_reads.back(), plane_file(9999));
    EXPECT_EQ(P(2).image_id, 9999);
    EXPECT_EQ(Pic(2).state, 1);
    const std::vector<Sprite> s = frame();
    ASSERT_EQ(s.size(), 1u);
    EXPECT_EQ(Pic(2).state, 0);
    EXPECT_STREQ(tex(Pic(2).texture)->name, plane_file(9999).c_str());
    EXPECT_EQ(s[0].w, 8.0f);
    EXPECT_EQ(engc_part_picture_is_idle(2), 1);
    EXPECT_EQ(engc_part_picture_is_idle(6), 1);
    EXPECT_EQ(engc_part_picture_is_idle(-1), 1);

    // While hidden a waiting load is not finished.
    logged([] { engc_part_picture_load(3, 51); });
    engc_part_planes_set_hidden(1);
    frame();
    EXPECT_EQ(Pic(3).state, 1);
    engc_part_planes_set_hidden(0);
    frame();
    EXPECT_EQ(Pic(3).state, 0);
    EXPECT_STREQ(tex(Pic(3).texture)->name, plane_file(51).c_str());
}

// ---------------------------------------------------------------------------------------------
// Objects

namespace {

class engc_layers_objects : public PartsTest {
  protected:
    void SetUp() override {
        PartsTest::SetUp();
        engc_part_objects_init();
    }
    void TearDown() override {
        for (int k = 0; k < kEngcObjects; k++) engc_part_object_image_release(k);
        engc_part_objects_init();
        PartsTest::TearDown();
    }
    static CObjectRecord& R(int index) { return engc_objects.records[index]; }
};

const int32_t kOn[16] = {0, 0, 0, 255};

}  // namespace

TEST_F(engc_layers_objects, ids_map_onto_the_table) {
    const struct {
        int32_t id, index;
    } cases[] = {{0, 0}, {131, 131}, {132, 64}, {299, 231}, {300, 128}, {427, 255}, {-5, -5}, {64, 64}, {196, 128}};
    for (const auto& c : cases) EXPECT_EQ(engc_part_object_index(c.id), c.index) << c.id;
    EXPECT_EQ(engc_part_object_set_params(-1, kOn, 0), 0);
}

TEST_F(engc_layers_objects, records_tween_frame_by_frame) {
    for (const CObjectRecord& r : engc_objects.records) EXPECT_EQ(r.params[7], 255);   // after init
    EXPECT_EQ(engc_part_object_move(5, -1.0f, 2, 3, 0), 1);
    EXPECT_EQ(R(5).x, -1.0f);
    engc_part_object_move(5, 7, 2, 3, 0);
    engc_part_object_move(5, -1.0f, 10, 3, 10);
    for (int f = 0; f < 12; f++) engc_part_objects_step();
    EXPECT_EQ(R(5).x, 7.0f);
    EXPECT_EQ(R(5).y, 10.0f);

    engc_part_object_move(6, 0, 0, 0, 0);
    engc_part_object_move(6, 8, 0, 0, 4);
    std::vector<float> xs;
    for (int f = 0; f < 6; f++) engc_part_objects_step(), xs.push_back(R(6).x);
    EXPECT_EQ(xs, (std::vector<float>{0, 2, 4, 6, 8, 8}));
    EXPECT_EQ(R(6).pos_total, 0);

    const int32_t zero[16] = {}, full[16] = {0, 0, 0, 255};
    engc_part_object_set_params(7, zero, 0);
    engc_part_object_set_params(7, full, 2);
    std::vector<int32_t> alphas;
    for (int f = 0; f < 3; f++) engc_part_objects_step(), alphas.push_back(R(7).params[3]);
    EXPECT_EQ(alphas, (std::vector<int32_t>{0, 127, 255}));

    // Sizes need the picture; -1 takes its size in units.
    EXPECT_EQ(engc_part_object_set_size(8, 10, 10, 0), 0);
    EXPECT_EQ(R(8).w, 0.0f);
    scale(4.0f, 1080.0f / 272.0f);
    add_file(object_file(3), 512, 64);
    engc_part_object_load(8, 3, false);
    EXPECT_EQ(engc_part_object_set_size(8, -1.0f, 5, 0), 1);
    EXPECT_EQ(R(8).w, 128.0f);
    EXPECT_EQ(R(8).h, 5.0f);

    // The set-up from a 640 x 400 picture.
    add_file(object_file(4), 640, 400);
    engc_part_object_load(9, 4, true);
    const CObjectRecord& r = R(9);
    EXPECT_EQ(r.state, 4);
    EXPECT_EQ((std::array<float, 7>{r.w, r.h, r.src[0], r.src[1], r.src[2], r.src[3], r.z}),
              (std::array<float, 7>{160, 100, 0, 0, 160, 100, 15000}));
    EXPECT_EQ(r.uniform, 1);
    EXPECT_EQ(r.params[3], 0);
    EXPECT_EQ(engc_object_images[9].file_data, nullptr);

    // The slot reset keeps the second bank's objects loaded and hides them.
    engc_part_object_load(300 + 72, 4, false);   // index 200
    engc_part_object_set_params(372, kOn, 0);
    engc_part_slots_reset_64();
    EXPECT_EQ(R(200).state, 4);
    EXPECT_NE(engc_object_images[200].texture.obj, nullptr);
    EXPECT_EQ(R(200).params[3], 0);
    EXPECT_EQ(R(9).state, 0);
    EXPECT_EQ(engc_object_images[9].texture.obj, nullptr);
    engc_part_object_image_release(9);   // an empty slot only clears
}

TEST_F(engc_layers_objects, objects_with_their_images_draw_as_one_list_by_y) {
    for (int n = 1; n <= 256; n++) add_file(object_file(n), 64, 32);
    // All 256 records with an image each: ids 0..127 and 300..427.
    for (int k = 0; k < 256; k++) {
        const int32_t id = k < 128 ? k : 172 + k;
        engc_part_object_load(id, k + 1, false);
        engc_part_object_move(id, (float)(k % 7) * 60.0f, (float)((k * 37) % 250), 15000, 0);
        engc_part_object_set_params(id, kOn, 0);
    }
    for (int k = 0; k < 256; k++) EXPECT_EQ(R(k).state, 4) << k;
    EXPECT_EQ(g_made_names.size(), 256u);
    const void* kept_texture = engc_object_images[129].texture.obj;
    const std::string log = logged([] { engc_part_object_load(301, 9999, false); });
    EXPECT_NE(log.find(object_file(9999) + " is missing"), std::string::npos) << log;
    EXPECT_EQ(R(129).state, 3);   // not drawn until it loads
    EXPECT_EQ(engc_object_images[129].texture.obj, kept_texture);

    engc_part_objects_set_bank(1);
    engc_part_objects_draw_layer(0);
    std::vector<float> ys;
    for (const Sprite& s : g_sprites) {
        ys.push_back(s.y);
        EXPECT_EQ(s.z, 15000.0f);
        EXPECT_EQ(s.colour, 0xFFFFFFFFu);
    }
    EXPECT_EQ(ys.size(), 127u);   // indices 128..255 less the one in state 3
    EXPECT_TRUE(std::is_sorted(ys.rbegin(), ys.rend()));   // larger y first
    g_sprites.clear();
    engc_part_objects_draw_layer(1);
    engc_part_objects_draw_layer(2);
    EXPECT_TRUE(g_sprites.empty());
    engc_part_objects_set_bank(0);
    engc_part_objects_draw_layer(0);
    EXPECT_EQ(g_sprites.size(), 128u);
    for (const Sprite& s : g_sprites) EXPECT_NE(s.texture, engc_object_images[200].texture.obj);
}

TEST_F(engc_layers_objects, culling_depth_and_keys) {
    add_file(object_file(1), 100, 40);
    engc_part_object_load(0, 1, false);
    engc_part_object_set_params(0, kOn, 0);
    const struct {
        float x, y, z, w, h;
        bool drawn;
        float depth;
    } cases[] = {
        {-150, 10, 100, 100, 40, false, 0},     // right -50, x < -32
        {-120, 10, 100, 100, 40, true, 29900},  // right -20
        {10, 300, 12000, 100, -40, true, 12000},   // bottom 340 but y 300 is not beyond 304
        {10, 310, 15000, 100, -40, false, 0},
        {10, -40, 15000, 100, 5, false, 0},
        {513, 10, 15000, 100, 5, false, 0},
        {480, 10, 15000, 100, 5, true, 15000},
    };
    for (const auto& c : cases) {
        engc_part_object_move(0, c.x, c.y, c.z, 0);
        engc_part_object_set_size(0, c.w, c.h, 0);
        g_sprites.clear();
        engc_part_objects_draw_layer(0);
        ASSERT_EQ(g_sprites.size(), c.drawn ? 1u : 0u) << c.x << ", " << c.y;
        if (c.drawn) {
            EXPECT_EQ(g_sprites[0].z, c.depth);
        }
    }
    const int32_t hidden[16] = {255, 255, 255, 0, 255, 255, 255, 0, 255, 255, 255, 0, 255, 255, 255, 0};
    engc_part_object_move(0, 10, 10, 0, 0);
    engc_part_object_set_params(0, hidden, 0);
    g_sprites.clear();
    engc_part_objects_draw_layer(0);
    EXPECT_TRUE(g_sprites.empty());

    // y 50 draws before y 10; 10.2 and 10.9 share one key and both draw.
    engc_part_object_set_params(0, kOn, 0);
    engc_part_object_load(1, 1, false);
    engc_part_object_set_params(1, kOn, 0);
    engc_part_object_move(0, 1, 10, 0, 0);
    engc_part_object_move(1, 2, 50, 0, 0);
    g_sprites.clear();
    engc_part_objects_draw_layer(0);
    ASSERT_EQ(g_sprites.size(), 2u);
    EXPECT_EQ(g_sprites[0].x, 2.0f);
    engc_part_object_move(0, 1, 10.2f, 0, 0);
    engc_part_object_move(1, 2, 10.9f, 0, 0);
    g_sprites.clear();
    engc_part_objects_draw_layer(0);
    EXPECT_EQ(g_sprites.size(), 2u);
}
