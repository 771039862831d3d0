// The movie player's picture on the Vulkan back end with the validation layer: the fixture movie
// (VP9) opened from a RomFS with the player's own program, its first picture drawn as the
// full-screen quad into a presented frame, read back and compared with the colours the fixture's
// first picture has at three places.
#include <cstdlib>

#include "game/foundation/heaps.h"
#include "game/movie/movie_player.h"
#include "runtime/audio/movie.h"
#include "tests/game/movie/movie_env.h"
#include "tests/game/render/vulkan_frame.h"
#include "tests/game/services/gsys_env.h"

GAME_VULKAN_TEST_ENV();

using namespace recording_test;
using namespace frame_test;

namespace {

// The fixture movie in a RomFS mounted as "rom", and an object registry for the textures'
// deferred releases.
struct MovieRomfs : ::testing::Environment {
    bool owner = false;
    void SetUp() override {
        gsys_test::install_fixture({{"movie/short.webm", movie_test::fixture_movie()}}, &owner);
        on_guest([] {
            movie_test::mount_rom();
            gfx_test::install_object_registry();
        });
    }
    void TearDown() override {
        if (owner) remove_tree(gsys_test::g_root);
    }
};
[[maybe_unused]] const auto* const g_romfs = ::testing::AddGlobalTestEnvironment(new MovieRomfs);

// The 128 x 72 picture at twice its size.
constexpr uint32_t kW = 256, kH = 144;

}  // namespace

class movie_player_vulkan : public VkValidatedErrors {};

TEST_F(movie_player_vulkan, the_first_picture_fills_the_frame_in_its_colours) {
    ASSERT_STREQ(gfx_backend()->name, "vulkan");
    gfx_window_resize(kW, kH);
    vk_present_capture(1);
    Context ctx(false);
    const GfxStats before = gfx_stats();
    MoviePlayer* p = nullptr;
    on_guest([&] {
        gtex_keyed_object_get(gdev_device, 7);
        gtex_2d_setup();
        rdr_set_render_size(gdev_device, kW, kH);
        movie_set_pace(0);
        gsys_movie_data_install(nullptr);
        p = (MoviePlayer*)gmem_alloc(sizeof(MoviePlayer));
        gsys_movie_player_construct(p);
        ASSERT_NE(p->program, nullptr) << "the player's own program";
        p->ops->open(p, "rom:/movie/short.webm", 0);
        ASSERT_TRUE(p->ops->is_playing(p));
        // The first picture taken is shown as slot 1.
        for (int spin = 0; spin < 20000 && !p->luma_textures[1]; spin++) {
            movie_tick(kern_cpu());
            p->ops->update(p);
            if (!p->luma_textures[1]) plat_sleep_ms(1);
        }
        ASSERT_NE(p->luma_textures[1], nullptr) << "no picture decoded";

        rdr_context_instance = ctx;
        ctx->background_release = 0;
        begin_frame(ctx, kW, kH, {255, 0, 255});
        p->renderer = ctx;
        p->ops->draw(p);
        end_frame(ctx);
        rdr_context_instance = nullptr;
    });
    vk_present_drain();
    on_guest([&] {
        if (!p) return;
        p->ops->destroy(p);
        movie_set_pace(1);
    });
    expect_clean_frames(before, 1);

    const Captured c = captured();
    vk_present_capture(0);
    ASSERT_EQ(c.w, kW);
    ASSERT_EQ(c.h, kH);
    // Picture 0 of the fixture (tools/movie_fixture/pattern.h) at picture pixel (c, r): Y 220 in
    // the square (columns 0 to 23, rows 24 to 47), else 40 + (c + r) % 120; U = 96 + (c / 2) * 64 /
    // 64, V = 160 - (r / 2) * 64 / 36. Worked out with the studio-range BT.601 equations
    // R = 1.164 (Y - 16) + 1.596 (V - 128), G = 1.164 (Y - 16) - 0.392 (U - 128) - 0.813 (V - 128),
    // B = 1.164 (Y - 16) + 2.017 (U - 128); each is read at twice the picture pixel.
    struct Case {
        const char* what;
        uint32_t c, r;
        Rgb colour;
    } cases[] = {
        // Y 220, U 102, V 128
        {"the bright square", 12, 36, {237.5, 247.6, 185.0}},
        // Y 128, U 136, V 153
        {"the top right", 80, 8, {170.3, 106.9, 146.5}},
        // Y 124, U 106, V 104
        {"the bottom left", 20, 64, {87.4, 153.8, 81.3}},
    };
    // VP9's coding and the texture filtering move these pixels by a step or two of each channel
    // (the first picture is a key frame, far from the square's edges and the gradient's wrap).
    constexpr double kTolerance = 6;
    for (const Case& k : cases) {
        const Rgb got = pixel(c, 2 * k.c, 2 * k.r), want = k.colour;
        EXPECT_TRUE(std::abs(got.r - want.r) <= kTolerance && std::abs(got.g - want.g) <= kTolerance &&
                    std::abs(got.b - want.b) <= kTolerance)
            << k.what << " at picture (" << k.c << ", " << k.r << "): (" << got.r << ", " << got.g << ", " << got.b
            << "), expected (" << want.r << ", " << want.g << ", " << want.b << ")";
    }
}
