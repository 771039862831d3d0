// Engine C's screen overlays with their fades and border bands, the quake task, the text labels
// and the small operations, recorded at the sprite draw's end and at the glyph draws on the scale
// pair (1, 1). Expected values are worked out by hand.
#include <cstring>

#include "game/engine_c/p2_data.h"
#include "game/util/task_slots.h"
#include "tests/game/engine_c/engc_parts_env.h"

namespace {

// Runs Engine C's screen overlays, quake task, text labels and a few small helpers on global
// state, and checks what they draw. A recording draw operation collects the rectangles in g_rects,
// while label glyphs arrive in g_glyphs, so a test can compare a whole frame with a list made by
// hand. The fixture sets the shared engine state up again before each test, because overlays,
// offsets and tasks outlive a single test. Fades advance as the overlays are drawn, labels in
// their own step call, and the quake when the tasks are run.
[[maybe_unused]] const auto* g_env = ::testing::AddGlobalTestEnvironment(new app_test::HeapEnv);

using namespace engc_parts_test;

struct Rect {
    int32_t x, y, z, w, h;
    uint32_t colour;
    // Comparing raw bytes works because the six fields are four bytes each and leave no padding; a
    // narrower field added here could make equal rectangles differ.
    bool operator==(const Rect& o) const { return memcmp(this, &o, sizeof o) == 0; }
};
std::ostream& operator<<(std::ostream& o, const Rect& r) {
    // Switches the stream back to decimal after the colour, or later numbers in a failure message
    // would come out in hex.
    return o << "(" << r.x << ", " << r.y << ", z " << r.z << ", " << r.w << " x " << r.h << ", " << std::hex
             << r.colour << std::dec << ")";
}
std::vector<Rect> g_rects;

// Keeps the sprite recorder of kRecord and swaps in a rectangle recorder that drops the last
// argument.
const EngbDrawOps kRects = {
    kRecord.sprite,
    [](int32_t x, int32_t y, int32_t z, int32_t w, int32_t h, uint32_t colour, int32_t) {
        g_rects.push_back({x, y, z, w, h, colour});
    },
    nullptr,
    nullptr,
};

constexpr uint32_t kBlack = 0xff000000u;
// The four bands around a screen displaced by (x, y), bands widened by (bx, by).
std::vector<Rect> bands(int32_t x, int32_t y, int32_t bx = 30, int32_t by = 30) {
    // Order matters, since whole vectors are compared: top, left, right, bottom. At rest the top
    // band is (-30, -30), 540 x 30, and the right one starts at x 480, so both lie just outside
    // the 480 x 272 screen.
    return {{x - bx, y - by, 100, 480 + 2 * bx, by, kBlack},
            {x - bx, y, 100, bx, 272, kBlack},
            {x + 480, y, 100, bx, 272, kBlack},
            {x - bx, y + 272, 100, 480 + 2 * bx, by, kBlack}};
}

class engc_fxslots_overlays : public PartsTest {
  protected:
    void SetUp() override {
        PartsTest::SetUp();
        // Installed after the base SetUp, so that nothing done there can replace the rectangle
        // recorder.
        engb_draw_ops_set(&kRects);
        g_rects.clear();
        gutil_task_free_group(-1);
        engc_part_overlays_init();
        engc_part_labels_init();
        engc_part_layer_set_init();
        engc_part_fx_slots_init();
        engc_part_planes_set_offset(0, 0);
    }
    void TearDown() override {
        engc_part_overlays_reset();
        PartsTest::TearDown();
    }
    // Each call draws once and thereby moves running fades on by one step, so a test must call it
    // exactly once per frame it counts. An overlay that shows comes before the four bands, which
    // is why the tests look at f[0] and expect five rectangles.
    static std::vector<Rect> frame() {
        g_rects.clear();
        engc_part_overlays_draw();
        return g_rects;
    }
};

TEST_F(engc_fxslots_overlays, fades_step_and_draw_at_their_depths) {
    EXPECT_EQ(frame(), bands(0, 0)) << "without a quake the bands lie outside the screen";
    engc_part_overlays_set_enable(1);
    cscr_screen_fade_a(0, 0, 0, 255, 30);
    // Colours are packed with red in the low byte: 64 doubles to 0x80, 200 is capped at 0xff, -5
    // becomes 0 and alpha 64 doubles to 0x80, giving 0x8000ff80.
    cscr_set_tint(64, 200, -5, 64, 0);   // B: doubled, 255 from 128, 0 below 0
    std::vector<Rect> f = frame();
    ASSERT_EQ(f.size(), 5u) << "A still transparent on its first step";
    EXPECT_EQ(f[0], (Rect{0, 0, 7000, 480, 272, 0x8000ff80u}));
    f = frame();
    EXPECT_EQ(f[0], (Rect{0, 0, 10001, 480, 272, 0x08000000u})) << "255 / 30 on the second step";
    // Two steps are done and this loop makes 28 more, so the next call is the 31st. Step n shows
    // (n - 1) * 255 / 30: 8 on the second, 255 on the 31st.
    for (int k = 3; k < 31; k++) frame();
    f = frame();
    EXPECT_EQ(f[0].colour, 0xff000000u) << "opaque on the 31st step";
    EXPECT_EQ(engc_screen_overlays.fade_a.total, 0);

    engc_part_overlays_set_enable(0);
    cscr_screen_fade_c(1, 2, 3, 4, 0);
    f = frame();
    ASSERT_EQ(f.size(), 5u) << "only C without enable";
    // Overlay C takes its components undoubled, unlike B: 1, 2, 3, 4 pack to 0x04030201.
    EXPECT_EQ(f[0], (Rect{0, 0, 100, 480, 272, 0x04030201u}));
}

// The script's screen tint (the tint command and the delayed fade) is overlay B: it shows at 7000
// in the frames in which the play scene has the overlays on, and the play scene's leave clears it.
TEST_F(engc_fxslots_overlays, the_script_tint_is_overlay_b_and_shows_while_the_overlays_are_on) {
    cscr_set_tint(0, 0, 0, 100, 0);
    EXPECT_EQ(frame(), bands(0, 0)) << "the overlays are off";
    engc_part_overlays_set_enable(1);
    std::vector<Rect> f = frame();
    ASSERT_EQ(f.size(), 5u);
    EXPECT_EQ(f[0], (Rect{0, 0, 7000, 480, 272, 0xc8000000u})) << "alpha 2 x 100";
    cscr_set_tint(0, 0, 0, 0, 4);   // a fade to clear over 4 frames
    // The first frame still shows the start value, so four frames of fading take five draws: 200
    // falls by 50 each time and reaches 0 on the fifth.
    const uint32_t alphas[] = {200, 150, 100, 50};
    for (uint32_t a : alphas) {
        f = frame();
        ASSERT_EQ(f.size(), 5u) << a;
        EXPECT_EQ(f[0].colour, a << 24) << a;
    }
    EXPECT_EQ(frame(), bands(0, 0)) << "clear on the fifth frame";
    cscr_set_tint(10, 20, 30, 127, 0);
    engc_part_overlay_b_clear();
    EXPECT_EQ(frame(), bands(0, 0)) << "cleared at once";
}

TEST_F(engc_fxslots_overlays, the_quake_alternates_its_sign_and_ends_with_every_offset_at_zero) {
    cscr_quake_start(0, 5, 10, 2 | 8 | 16);   // layers, effect slots, labels; not the planes
    ASSERT_NE(engc_screen_overlays.quake_task, nullptr);
    bool moved = false;
    for (int k = 0; k < 10; k++) {
        SCOPED_TRACE(k);
        gutil_task_run(0, 80);
        const int32_t d = engc_screen_overlays.quake_x;
        // The tenth run has already ended the task and zeroed the offsets; that state is checked
        // after the loop.
        if (k == 9) break;
        EXPECT_LE(d <= 0 ? -d : d, 7) << "within the amplitude + 2";
        EXPECT_TRUE(k % 2 == 0 ? d <= 0 : d >= 0) << d;
        // A displacement of 0 passes both the range and the sign check, so this flag proves that
        // at least one run really shifted something.
        moved |= d != 0;
        EXPECT_EQ(engc_screen_overlays.quake_y, 0);
        EXPECT_EQ(engc_layer_set.base_x, d);
        EXPECT_EQ(engc_fx_slots.offset_x, d);
        EXPECT_EQ(engc_text_labels.offset_x, d);
        EXPECT_EQ(engc_planes.offset_x, 0);
        EXPECT_EQ(engc_screen_overlays.band_x, 0) << "bands widen only with the planes";
        EXPECT_EQ(frame(), bands(d, 0));
    }
    EXPECT_TRUE(moved);
    EXPECT_EQ(engc_screen_overlays.quake_task, nullptr) << "the tenth run ends it";
    EXPECT_EQ(engc_screen_overlays.quake_x, 0);
    EXPECT_EQ(engc_layer_set.base_x, 0);
    EXPECT_EQ(engc_fx_slots.offset_x, 0);

    // Vertically over the planes: their offset and the bands' height follow; amplitude 0 stops it.
    cscr_quake_start(1, 1, 50, 1);
    gutil_task_run(0, 80);
    gutil_task_run(0, 80);
    EXPECT_EQ(engc_screen_overlays.band_y, 4) << "the stored amplitude";
    EXPECT_EQ(engc_planes.offset_y, engc_screen_overlays.quake_y);
    EXPECT_EQ(engc_screen_overlays.quake_x, 0);
    // Only two of the 50 runs have passed, so the stop itself has to clear the task and the
    // offsets.
    engc_part_quake_stop();
    EXPECT_EQ(engc_screen_overlays.quake_task, nullptr);
    EXPECT_EQ(engc_planes.offset_y, 0);
    EXPECT_EQ(engc_screen_overlays.quake_y, 0);
}

TEST_F(engc_fxslots_overlays, labels_move_tween_and_hide_together) {
    cscr_caption_set_text(2, "L a b e l ", 0, 3, 0);
    cscr_caption_set_position(2, 10, 20, 300, 0);
    cscr_caption_set_colour(2, 0xff000000u, 20);   // from alpha 0 to 255 over 20 frames
    const std::string long_text(40, 'x');
    cscr_caption_set_text(5, long_text.c_str(), 0, 0, 0);
    // Text longer than 30 characters is cut to its first 30.
    EXPECT_EQ(std::string(engc_text_labels.labels[5].text), std::string(30, 'x'));

    engc_part_labels_step();
    engc_part_labels_draw();
    EXPECT_TRUE(g_glyphs.empty()) << "alpha 0 is not drawn";
    engc_part_labels_step();
    EXPECT_EQ(engc_text_labels.labels[2].colour[3], 12);   // 255 / 20
    engc_part_labels_draw();
    ASSERT_FALSE(g_glyphs.empty());
    EXPECT_EQ(g_glyphs[0].z, 300);
    // Where the first glyph of a label at (10, 20) lands.
    const int32_t gx = g_glyphs[0].x - 10, gy = g_glyphs[0].y - 20;

    // The offset moves every label when drawn, not where it is kept.
    cscr_caption_set_position(2, 30, 20, 300, 2);
    engc_part_labels_set_offset(100, 5);
    const int16_t xs[] = {10, 20, 30, 30};
    for (int16_t x : xs) {
        g_glyphs.clear();
        engc_part_labels_step();
        EXPECT_EQ(engc_text_labels.labels[2].pos[0], x);
        engc_part_labels_draw();
        ASSERT_FALSE(g_glyphs.empty());
        // The kept position runs 10, 20, 30 without the offset; 100 is added only in what is
        // drawn, and vertically 20 + 5 gives the 25 below.
        EXPECT_EQ(g_glyphs[0].x, gx + x + 100);
        EXPECT_EQ(g_glyphs[0].y, gy + 25);
    }
    engc_part_set_flag_a(1);
    g_glyphs.clear();
    engc_part_labels_draw();
    EXPECT_TRUE(g_glyphs.empty()) << "hidden";
    engc_part_set_flag_a(0);
    engc_part_labels_draw();
    EXPECT_FALSE(g_glyphs.empty());
}

TEST_F(engc_fxslots_overlays, small_operations) {
    uint32_t dst[3] = {1, 2, 4};
    const uint32_t src[3] = {8, 16, 32};
    const struct {
        int32_t n;
        uint32_t first, second;
    } cases[] = {{7, 9, 2}, {0, 9, 2}, {-8, 9, 2}, {8, 9, 18}};
    // The size is in bytes, rounded down to whole words, with at least one word processed even for
    // 0 or -8. dst carries over between cases, which does no harm because OR with the same word
    // changes nothing, but the 8-byte case must stay last: it turns the second word from 2 into 2
    // | 16 = 18.
    for (const auto& c : cases) {
        engc_or_words(dst, src, c.n);
        EXPECT_EQ(dst[0], c.first) << c.n;
        EXPECT_EQ(dst[1], c.second) << c.n;
    }
    EXPECT_EQ(dst[2], 4u);

    cscr_overlay_reset();
    cscr_overlay_set_level(40, 0);
    EXPECT_EQ(engc_part_screen_level(), 40);
    cscr_overlay_set_level(100, 3);
    // Sets the fade one step in, so the level is a third of the way from 40 to 100.
    cscr_overlay.step = 1;
    EXPECT_EQ(engc_part_screen_level(), 60);   // (100 + 2 * 40) / 3
    EXPECT_EQ(cscr_overlay.step, 1) << "the step is kept";

    engc_script_items.lead = 5;
    engc_script_items.records[15][55] = 1;
    engc_part_items_clear();
    EXPECT_EQ(engc_script_items.lead, 0);
    EXPECT_EQ(engc_script_items.records[15][55], 0);
}

}  // namespace
