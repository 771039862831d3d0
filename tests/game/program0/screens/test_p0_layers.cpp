// Program 0's screen layer on recording doubles of the sprite routines and the text layout, with
// textures of the test's own: the tween tables, the fade and the shake, the sprite table's tweens,
// latches and skip flag, the late hook's layers in their order, boxes, rectangles and frame records,
// the popup, the screen reset, numbers, gauges and marks, the UI resources and the handle keeper,
// code texts, the screens' steps and the refused ids. Expected values are worked out by hand.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <string>
#include <vector>

#include "game/program0/message_page.h"
#include "game/pad/gsys_input.h"
#include "game/pad/gutil_pad.h"
#include "game/util/banks.h"
#include "game/util/mode_frame.h"
#include "tests/game/app/app_env.h"
#include "tests/game/program0/screens/p0_layers_env.h"

using namespace p0_layers_test;

namespace {

[[maybe_unused]] const auto* g_env = ::testing::AddGlobalTestEnvironment(new app_test::HeapEnv);

}  // namespace

FontTable* gutil_font_table() { return nullptr; }
void gutil_font_draw_text(FontTable*, const FontTextRecord* r) {
    g_drawn.push_back({'t', nullptr, (float)r->x, (float)r->y, (float)r->z, 0, 0, 0, 0, 0, 0, r->colour, {}, r->text});
}
void gutil_font_flush(FontTable*) {}

namespace {

const int32_t kFull[16] = {128, 128, 128, 128, 128, 128, 128, 128, 128, 128, 128, 128, 128, 128, 128, 128};
const int32_t kWhite[4] = {128, 128, 128, 128};

class p0_layers : public LayerTest {
  protected:
    void SetUp() override {
        LayerTest::SetUp();
        mscr_set_flag62(0, 0);
        mscr_set_flag63(0, 0);
        mscr_page_set_offset(0, 0);
        gutil_picture_layer.background[0][3] = 0;
        handle_table_reset(handle_table_instance());
        memset(gsys_pad_records, 0, sizeof(PadRecord));
    }
    static SpriteRecord& rec(int32_t id) { return mode_sprite_block.records[mode_sprite_index(id)]; }
    // A sprite of the named texture, shown at full colour.
    static void shown_sprite(int32_t id, const char* file, int32_t image, int32_t x, int32_t y, int32_t z,
                             int32_t group) {
        mode_sprite_set_attr(id, image, 0);
        ASSERT_EQ(rec(id).state, 4) << file;
        mode_sprite_move(id, x, y, z, 0);
        mode_sprite_set_byte6(id, group);
        mode_sprite_set_params(id, kFull, 0);
    }
    static int32_t kept_value(const EngineResource* t) {
        const HandleTable* h = handle_table_instance();
        for (const HandleTableEntry& e : h->entries)
            if (e.handle.obj == t) return (int32_t)e.value;
        return -1;
    }
};

FakeTexture g_big("p0/sprite0001.tex", 1920, 1080), g_small("p0/sprite0002.tex", 100, 100),
    g_pic3("p0/sprite0003.tex", 64, 32), g_pic4("p0/sprite0004.tex", 40, 40), g_alt("p0/sprite2602.tex", 8, 8),
    g_atlas1("atlas1", 1024, 1024), g_atlas1b("atlas1b", 1024, 1024), g_atlas2("atlas2", 1024, 1024),
    g_skin("skin0", 384, 384), g_skin_b("skin0b", 384, 384), g_fill("fill0", 64, 64);

[[maybe_unused]] const bool g_registered = [] {
    for (FakeTexture* t : {&g_big, &g_small, &g_pic3, &g_pic4, &g_alt, &g_atlas1, &g_atlas1b, &g_atlas2, &g_skin,
                           &g_skin_b, &g_fill})
        g_textures[t->t.name] = t;
    return true;
}();

void* block16() { return gmem_alloc(16); }

// What came out of one text record's layer-1 command: its text, position and colour word.
const TextDrawCommand* last_text() {
    return scr_text_queue.count ? &scr_text_queue.commands[scr_text_queue.count - 1] : nullptr;
}

}  // namespace

// ---------------------------------------------------------------------------------------------
// Tween tables

TEST_F(p0_layers, NumberTweensMoveColourAndDraw) {
    NumberTween& r = scr_tween56_table.records[2];
    scr_tween56_move(2, 100, 50, 3000, 10);
    struct Want {
        int step;
        int16_t x, y;
        uint16_t z;
    } wants[] = {{1, 0, 0, 0}, {6, 50, 25, 1500}, {11, 100, 50, 3000}};
    int steps = 0;
    for (const Want& w : wants) {
        while (steps < w.step) scr_tween56_step(&r), steps++;
        EXPECT_EQ(r.pos[0], w.x) << "step " << steps;
        EXPECT_EQ(r.pos[1], w.y);
        EXPECT_EQ(r.z, w.z);
    }
    EXPECT_EQ(r.pos_length, 0) << "the 11th step ends the move";

    // At once: placed, and a running move ends.
    scr_tween56_move(2, 0, 0, 0, 10);
    scr_tween56_step(&r);
    scr_tween56_step(&r);
    scr_tween56_move(2, 7, 8, 9, 0);
    scr_tween56_step(&r);
    EXPECT_EQ(r.pos[0], 7);
    EXPECT_EQ(r.z, 9);
    EXPECT_EQ(r.pos_length, 0);

    // The colour word's bytes are r, g, b, a, lowest first; step 2 of 4 is halfway.
    scr_tween56_set_colour(2, 0x80402010u, 4);
    for (int k = 0; k < 3; k++) scr_tween56_step(&r);
    EXPECT_EQ(std::vector<int>(r.colour, r.colour + 4), (std::vector<int>{8, 16, 32, 64}));

    // Drawn while the width or height is not 0, even at alpha 0: the value's two digits from the
    // first atlas at 15-unit steps, 12 x 18 at 100 percent.
    scr_tween56_set_colour(2, 0, 0);
    scr_tween56_set_word4(2, 42);
    scr_tween56_resize(2, 100, 100, 0);
    scr_tween56_set_word4(3, 5);
    flow_tween56_draw();
    ASSERT_EQ(mode_sprite_queue.count, 2);
    EXPECT_EQ(mode_sprite_queue.requests[0].x, 7);
    EXPECT_EQ(mode_sprite_queue.requests[1].x, 22);
    EXPECT_EQ(mode_sprite_queue.requests[1].w, 12);
    EXPECT_EQ(mode_sprite_queue.requests[1].h, 18);
}

TEST_F(p0_layers, TextTweensCutFadeMoveAndHide) {
    const std::string forty(40, 'a'), thirty_one(31, 'b');
    scr_tween74_set_text(1, forty.c_str(), 1, 2, 3);
    EXPECT_EQ(std::string(scr_tween74_table.records[1].text), std::string(30, 'a'));
    EXPECT_EQ(scr_tween74_table.records[1].text[31], 0);
    scr_tween74_set_text(2, thirty_one.c_str(), 0, 0, -2);
    EXPECT_EQ(std::string(scr_tween74_table.records[2].text), thirty_one);

    // Alpha 0: not drawn, whatever its other bytes.
    scr_tween74_set_colour(2, 0x00808080u, 0);
    flow_tween74_texts_draw();
    EXPECT_EQ(scr_text_queue.count, 0);

    // A fade of 2 frames to alpha 128 and a move, then the offset added when drawn.
    scr_tween74_move(2, 10, 20, 300, 0);
    scr_tween74_set_colour(2, 0x80000000u, 2);
    scr_tween74_move(2, 30, 40, 300, 2);
    TextTween& t = scr_tween74_table.records[2];
    for (int k = 0; k < 2; k++) scr_tween74_step(&t);
    EXPECT_EQ(t.colour[3], 64);
    EXPECT_EQ(t.pos[0], 20);
    EXPECT_EQ(t.pos[1], 30);
    scr_tween74_set_offset(5, -6);
    flow_tween74_texts_draw();
    ASSERT_EQ(scr_text_queue.count, 1);
    const TextDrawCommand* c = last_text();
    EXPECT_EQ(c->x, 25);
    EXPECT_EQ(c->y, 24);
    EXPECT_EQ(c->colour[3], 64);
    EXPECT_EQ(c->control >> 23 & 3, 1u) << "text layer 1";
    EXPECT_EQ(c->control >> 21 & 3, 0u) << "font 0";
    EXPECT_EQ(c->control & 0xFFFF, 80u) << "size step -2";

    // Window 0's flags hold every text record back; they still step.
    for (auto set : {mscr_set_flag62, mscr_set_flag63}) {
        set(0, 1);
        scr_text_queue.count = 0;
        flow_tween74_texts_draw();
        EXPECT_EQ(scr_text_queue.count, 0);
        set(0, 0);
    }
    scr_tween74_step(&t);
    EXPECT_EQ(t.colour[3], 128) << "the third step ends on the target";
}

// ---------------------------------------------------------------------------------------------
// Fade and shake

// Overlay B to black over 30 frames and back: 31 colours each way, the clear ends not drawn.
TEST_F(p0_layers, FadeToBlackAndBack) {
    scr_fade_colour_b(0, 0, 0, 128, 30);
    EXPECT_TRUE(scr_fade_b_busy());
    std::vector<int> alphas;
    for (int f = 0; f < 31; f++) {
        g_drawn.clear();
        flow_screen_fades();
        const std::vector<Drawn> r = drawn('r');
        alphas.push_back(r.empty() ? -1 : (int)(r[0].colour >> 24));
        if (!r.empty()) {
            EXPECT_EQ(r[0].z, 29000);
            EXPECT_EQ(r[0].w, 480);
            EXPECT_EQ(r[0].h, 272);
        }
        EXPECT_EQ(scr_fade_b_busy(), f < 30) << "frame " << f;
    }
    // Frame k shows alpha 128 k / 30 on the 0..128 scale, doubled (128 gives 255).
    EXPECT_EQ(alphas[0], -1) << "the transparent start is not drawn";
    EXPECT_EQ(alphas[1], 8);
    EXPECT_EQ(alphas[15], 128);
    EXPECT_EQ(alphas[29], 246);
    EXPECT_EQ(alphas[30], 255);

    scr_fade_colour_b(0, 0, 0, 0, 30);
    alphas.clear();
    for (int f = 0; f < 31; f++) {
        g_drawn.clear();
        flow_screen_fades();
        const std::vector<Drawn> r = drawn('r');
        alphas.push_back(r.empty() ? -1 : (int)(r[0].colour >> 24));
    }
    EXPECT_EQ(alphas[0], 255);
    EXPECT_EQ(alphas[29], 8);
    EXPECT_EQ(alphas[30], -1);
    EXPECT_FALSE(scr_fade_b_busy());

    // A fade started halfway starts from the colour reached: after 5 of 10 frames, 51.
    scr_fade_colour_b(0, 0, 0, 128, 10);
    for (int f = 0; f < 5; f++) flow_screen_fades();
    scr_fade_colour_b(0, 0, 0, 0, 4);
    g_drawn.clear();
    flow_screen_fades();
    ASSERT_EQ(drawn('r').size(), 1u);
    EXPECT_EQ(drawn('r')[0].colour >> 24, 102u);
}

TEST_F(p0_layers, OverlayAFadesHiddenUntilItsModeIsSet) {
    scr_fade_colour_a(128, 0, 0, 128, 2);
    for (int f = 0; f < 3; f++) {
        g_drawn.clear();
        flow_screen_fades();
        EXPECT_TRUE(drawn('r').empty());
    }
    EXPECT_EQ(scr_fades.a.colour[3], 128) << "it kept fading";
    scr_fade_set_mode(1);
    g_drawn.clear();
    flow_screen_fades();
    ASSERT_EQ(drawn('r').size(), 1u);
    EXPECT_EQ(drawn('r')[0].z, 19000);
    EXPECT_EQ(drawn('r')[0].colour, 0xFF0000FFu);
}

// The game's generator: seed x 877 + 57377; each draw is the new seed modulo the range.
std::vector<int32_t> shake_offsets(uint64_t seed, uint32_t range, int n) {
    std::vector<int32_t> out;
    for (int k = 0; k < n; k++) {
        seed = seed * 877u + 57377u;
        const int32_t r = (int32_t)(seed % range);
        out.push_back(k % 2 == 0 ? -r : r);
    }
    return out;
}

TEST_F(p0_layers, ShakeMovesTheMaskedLayersThenStops) {
    // Amplitude 2 gives offsets below 5; mask 2 is the sprite table alone.
    gutil_picture_set_offset(3, 3);
    const std::vector<int32_t> want = shake_offsets(app_mode_frame.seed, 5, 4);
    scr_shake_start(0, 2, 4, 2);
    ASSERT_NE(scr_fades.shake, 0u);
    for (int f = 0; f < 4; f++) {
        gutil_task_run(0, 128);
        if (f < 3) {
            EXPECT_EQ(mode_sprite_block.offsets.global[0], want[f]) << "frame " << f;
            EXPECT_EQ(mode_sprite_block.offsets.global[1], 0);
            EXPECT_EQ(gutil_picture_layer.offset_x, 3) << "the picture slots are not in the mask";
        }
    }
    EXPECT_EQ(scr_fades.shake, 0u);
    EXPECT_EQ(mode_sprite_block.offsets.global[0], 0);
    EXPECT_EQ(gutil_picture_layer.offset_x, 0) << "the end zeroes all five";

    // Vertical, every layer: the same offset in each (amplitude 10: below 13).
    const int32_t v = shake_offsets(app_mode_frame.seed, 13, 1)[0];
    scr_shake_start(1, 10, 2, 31);
    gutil_task_run(0, 128);
    EXPECT_EQ(gutil_picture_layer.offset_y, v);
    EXPECT_EQ(mode_sprite_block.offsets.global[1], v);
    EXPECT_EQ(mscr_page.offset_y, v);
    EXPECT_EQ(scr_effect_table.offset_y, v);
    EXPECT_EQ(scr_tween74_table.offset_y, v);
    EXPECT_EQ(scr_tween74_table.offset_x, 0);

    // Amplitude 0 stops a running shake and zeroes the offsets.
    scr_shake_stop();
    EXPECT_EQ(scr_fades.shake, 0u);
    EXPECT_EQ(scr_tween74_table.offset_y, 0);
    EXPECT_EQ(mscr_page.offset_y, 0);

    // Frames 0: one step, then the end.
    scr_shake_start(1, 10, 0, 16);
    gutil_task_run(0, 128);
    EXPECT_EQ(scr_fades.shake, 0u);
    EXPECT_EQ(scr_tween74_table.offset_y, 0);

    // The fade's reset frees the task and leaves the offsets where they were.
    scr_shake_start(0, 250, 50, 16);
    gutil_task_run(0, 128);
    const int32_t held = scr_tween74_table.offset_x;
    scr_fade_reset();
    gutil_task_run(0, 128);
    EXPECT_EQ(scr_tween74_table.offset_x, held);
    EXPECT_EQ(scr_fades.shake, 0u);

    // Amplitude 253 wraps the range to 0: the offsets stay 0.
    scr_tween74_set_offset(0, 0);
    scr_shake_start(0, 253, 3, 16);
    for (int f = 0; f < 2; f++) {
        gutil_task_run(0, 128);
        EXPECT_EQ(scr_tween74_table.offset_x, 0);
    }
}

// ---------------------------------------------------------------------------------------------
// Sprite table

TEST_F(p0_layers, SpriteImagesSizesAndIds) {
    // 9997 loads image 1 and records 1; a 1920 x 1080 texture is 480 x 272 units, 100 x 100 is 25 x 25.
    mode_sprite_set_attr(5, 9997, 1);
    EXPECT_EQ(g_sprite_files.back(), "p0/sprite0001.tex");
    EXPECT_EQ(rec(5).image, 1);
    EXPECT_EQ(rec(5).state, 4);
    EXPECT_EQ(rec(5).size[0], 480);
    EXPECT_EQ(rec(5).size[1], 272);
    EXPECT_EQ(std::vector<int>(rec(5).src, rec(5).src + 4), (std::vector<int>{0, 0, 480, 272}));
    EXPECT_EQ(std::vector<int>(rec(5).pos, rec(5).pos + 3), (std::vector<int>{0, 0, 15000}));
    EXPECT_EQ(rec(5).draw_flag, 1);
    EXPECT_EQ(rec(5).colour[3], 0) << "a new sprite stays invisible";
    mode_sprite_set_attr(140, 2, 0);
    EXPECT_EQ(rec(140).size[0], 25);
    EXPECT_EQ(rec(140).size[1], 25);
    EXPECT_EQ(mode_sprite_set_size(140, -1, 7, 0), true);
    EXPECT_EQ(rec(140).size[0], 25);
    EXPECT_EQ(rec(140).size[1], 7);

    // Chapter 5 maps images 2500..2502 to files 2601..2603; the record keeps the image's number.
    GameFlagBank bank{};
    ((uint8_t*)&bank)[3218] = 5;
    GameFlagBank* saved = app_banks.game;
    app_banks.game = &bank;
    mode_sprite_set_attr(6, 2501, 0);
    app_banks.game = saved;
    EXPECT_EQ(g_sprite_files.back(), "p0/sprite2602.tex");
    EXPECT_EQ(rec(6).image, 2501);

    // A missing file changes nothing.
    mode_sprite_move(6, 1, 2, 3, 0);
    mode_sprite_set_attr(6, 77, 0);
    EXPECT_EQ(rec(6).image, 2501);
    EXPECT_EQ(rec(6).pos[0], 1);

    // A reload puts the sprite back at (0, 0, 15000), colour 0, group 0; its pan follow stays.
    mode_sprite_set_byte7(6, 1);
    mode_sprite_set_byte6(6, 2);
    mode_sprite_set_params(6, kFull, 0);
    mode_sprite_set_attr(6, 3, 0);
    EXPECT_EQ(rec(6).pos[2], 15000);
    EXPECT_EQ(rec(6).group, 0);
    EXPECT_EQ(rec(6).colour[3], 0);
    EXPECT_EQ(rec(6).follow, 1);
    EXPECT_EQ(kept_value(g_alt.obj()), 3) << "the old texture went to the keeper";

    // The three id ranges map onto the 192 records and back; index 192 maps to id 0.
    for (int32_t id : {0, 63, 132, 195, 300, 363})
        EXPECT_EQ(mode_sprite_id_of_index(mode_sprite_index(id)), id);
    EXPECT_EQ(mode_sprite_index(141), 73);
    EXPECT_EQ(mode_sprite_id_of_index(192), 0);

    // A source rectangle at once needs no texture; a tween does.
    EXPECT_TRUE(mode_sprite_set_rect(7, 1, 2, 3, 4, 0));
    EXPECT_FALSE(mode_sprite_set_rect(7, 1, 2, 3, 4, 5));
    EXPECT_FALSE(mode_sprite_set_size(7, 10, 10, 0));
}

TEST_F(p0_layers, SpriteTweensFollowTheTimedChannelRule) {
    mode_sprite_set_attr(8, 4, 0);
    // A 4-frame move from 0 to 10 writes 0, 2, 5, 7, 10 on five updates, then stops.
    mode_sprite_move(8, 0, 0, 0, 0);
    mode_sprite_move(8, 10, -1, -1, 4);
    std::vector<int> xs;
    for (int f = 0; f < 6; f++) {
        mode_sprite_frame_update();
        xs.push_back(rec(8).pos[0]);
    }
    EXPECT_EQ(xs, (std::vector<int>{0, 2, 5, 7, 10, 10}));
    EXPECT_EQ(rec(8).pos_length, 0);

    // An unset (-1) position tweens from (0, 0, 15000); centring's unset z starts from 0.
    mode_sprite_move(8, -1, -1, -1, 0);
    rec(8).pos[0] = rec(8).pos[1] = rec(8).pos[2] = -1;
    mode_sprite_move(8, 20, 20, 20, 1);
    EXPECT_EQ(std::vector<int>(rec(8).pos_start, rec(8).pos_start + 3), (std::vector<int>{0, 0, 15000}));
    rec(8).pos[0] = rec(8).pos[1] = rec(8).pos[2] = -1;
    mode_sprite_center(8, 100, 2);
    // 40 x 40 texels are 10 x 10 units: centred at (235, 131).
    EXPECT_EQ(std::vector<int>(rec(8).pos_start, rec(8).pos_start + 3), (std::vector<int>{0, 0, 0}));
    EXPECT_EQ(std::vector<int>(rec(8).pos_target, rec(8).pos_target + 3), (std::vector<int>{235, 131, 100}));

    // Setting at once stops that tween; a tween of another kind goes on.
    mode_sprite_set_size(8, 30, 30, 3);
    mode_sprite_move(8, 5, 6, 7, 0);
    EXPECT_EQ(rec(8).pos_length, 0);
    EXPECT_EQ(rec(8).size_length, 3);
    mode_sprite_frame_update();
    mode_sprite_frame_update();
    EXPECT_EQ(rec(8).size[0], 16) << "10 + 20 / 3";

    // The colour tween: all sixteen values on one channel.
    int32_t half[16];
    for (int k = 0; k < 16; k++) half[k] = 8 * k;
    mode_sprite_set_params(8, half, 2);
    mode_sprite_frame_update();
    mode_sprite_frame_update();
    EXPECT_EQ(rec(8).colour[15], 60) << "halfway from 0 to 120";

    // The pan offset tweens too, in every table state.
    mode_sprite_pan(10, -10, 2);
    mode_sprite_table_state = 2;
    for (int f = 0; f < 3; f++) mode_sprite_frame_update();
    EXPECT_EQ(mode_sprite_block.offsets.pan_x, 10);
    EXPECT_EQ(mode_sprite_block.offsets.pan_y, -10);
    mode_sprite_table_state = 0;
}

// While skipping only the four alphas change, all to the first; a new sprite starts at 128.
TEST_F(p0_layers, SkippingChangesOnlyTheAlphas) {
    mode_sprite_set_attr(9, 4, 0);
    int32_t grey[16];
    for (int k = 0; k < 16; k++) grey[k] = 20 + k;
    mode_sprite_set_params(9, grey, 0);
    mode_skip_flag = 1;
    EXPECT_TRUE(mode_is_skipping());
    int32_t bright[16];
    for (int k = 0; k < 16; k++) bright[k] = k % 4 == 3 ? 64 : 200;
    bright[7] = 90;
    mode_sprite_set_params(9, bright, 0);
    for (int k = 0; k < 16; k++) EXPECT_EQ(rec(9).colour[k], k % 4 == 3 ? 64 : 20 + k) << k;
    mode_sprite_set_params(9, grey, 2);
    mode_sprite_frame_update();
    mode_sprite_frame_update();
    EXPECT_EQ(rec(9).colour[0], 20);
    EXPECT_EQ(rec(9).colour[3], (64 + 23) / 2);
    mode_sprite_set_attr(10, 4, 0);
    EXPECT_EQ(rec(10).colour[0], 128);
    EXPECT_EQ(rec(10).colour[3], 128);
    mode_replay_reset();
    EXPECT_FALSE(mode_is_skipping());
}

// A latch's request becomes current when seen and settles two frames later; the restore holds
// the table until every latch has settled.
TEST_F(p0_layers, LatchesSettleAndHoldTheTable) {
    mode_sprite_latch_set(0, 7);
    std::vector<int> states;
    for (int f = 0; f < 4; f++) {
        mode_sprite_latch_step(0);
        states.push_back(mode_sprite_block.latches[0].state);
    }
    EXPECT_EQ(states, (std::vector<int>{1, 1, 3, 3}));
    EXPECT_EQ(mode_sprite_block.latches[0].current, 7);
    EXPECT_FALSE(mode_sprite_latch_pending(0));
    mode_sprite_latch_set(0, 9);
    EXPECT_TRUE(mode_sprite_latch_pending(0));
    mode_sprite_latch_step(0);
    EXPECT_EQ(mode_sprite_block.latches[0].state, 0) << "a change leaves the settled state";

    // Save a table with a shown sprite, restore it: nothing updates or draws until the latches
    // settle and the table is restored.
    shown_sprite(11, "p0/sprite0004.tex", 4, 10, 10, 5, 0);
    mode_sprite_block.latches[1].current = mode_sprite_block.latches[1].requested = 4;
    std::vector<uint8_t> saved(sizeof(SpriteBlock));
    mode_sprite_table_save(saved.data());
    mode_sprite_images_release();
    mode_sprite_block.latches[2].current = mode_sprite_block.latches[2].requested = -1;
    mode_sprite_latches_restore(saved.data());
    EXPECT_EQ(mode_sprite_table_state, 1);
    mode_sprite_move(11, 50, 50, 5, 1);
    int frames = 0;
    while (mode_sprite_table_state == 1 && frames < 10) {
        g_drawn.clear();
        mode_sprite_frame_update();
        mode_sprite_draw_group(0);
        EXPECT_TRUE(g_drawn.empty());
        frames++;
    }
    EXPECT_EQ(mode_sprite_table_state, 2);
    EXPECT_EQ(rec(11).pos[0], 0) << "records do not update while held";
    mode_sprite_table_restore(saved.data());
    EXPECT_EQ(mode_sprite_table_state, 0);
    EXPECT_EQ(rec(11).pos[0], 10);
    g_drawn.clear();
    mode_sprite_draw_group(0);
    ASSERT_EQ(drawn('g').size(), 1u);
    EXPECT_EQ(drawn('g')[0].texture, g_pic4.obj());
}

// ---------------------------------------------------------------------------------------------
// Sprite drawing and the late hook's order

TEST_F(p0_layers, SpritesDrawGroupByGroupInDepthOrder) {
    shown_sprite(20, "", 4, 0, 0, 100, 0);
    shown_sprite(21, "", 3, 0, 0, 50, 0);
    shown_sprite(22, "", 2, 0, 0, 10, 1);
    shown_sprite(300, "", 2, 0, 0, 10, 2);   // index 128
    shown_sprite(23, "", 2, 0, 0, 10, 3);    // group 3: never drawn
    mode_sprite_set_byte6(23, 3);
    const RefHandle q = {g_small.obj()};
    mode_sprite_draw(&q, kFull, 1, 2, 0, 3, 4, 0, 0, 3, 4, 0, 0, 1);
    g_drawn.clear();
    for (int g = 0; g < 3; g++) mode_sprite_draw_group(g);   // the late hook's three passes
    std::vector<std::pair<char, const void*>> order;
    for (const Drawn& d : g_drawn) order.push_back({d.kind, d.texture});
    const std::vector<std::pair<char, const void*>> want = {{'g', g_pic3.obj()}, {'g', g_pic4.obj()},
                                                            {'s', g_small.obj()}, {'g', g_small.obj()}};
    EXPECT_EQ(order, want) << "z 50 before 100, the queued request after both";

    // Window 0's flag 62 draws only records 128..191, flag 63 none, else only 0..127.
    const auto records_drawn = [&] {
        g_drawn.clear();
        for (int g = 0; g < 3; g++) mode_sprite_draw_group(g);
        return drawn('g').size();
    };
    mscr_set_flag62(0, 1);
    EXPECT_EQ(records_drawn(), 1u);
    mscr_set_flag62(0, 0);
    mscr_set_flag63(0, 1);
    EXPECT_EQ(records_drawn(), 0u);
    mscr_set_flag63(0, 0);

    // One alpha is enough, and each corner keeps its colour; all four 0 is not drawn.
    int32_t c[16] = {};
    c[7] = 64;
    c[4] = 128;
    mode_sprite_set_params(20, c, 0);
    mode_sprite_set_params(21, c, 0);
    mode_sprite_set_byte6(21, 1);
    c[7] = 0;
    mode_sprite_set_params(22, c, 0);
    g_drawn.clear();
    mode_sprite_draw_group(0);
    mode_sprite_draw_group(1);
    const std::vector<Drawn> g = drawn('g');
    ASSERT_EQ(g.size(), 2u);
    EXPECT_EQ(g[0].colours[1], 0x800000FFu) << "corner 1: red 128, alpha 64";
    EXPECT_EQ(g[0].colours[0], 0u);

    // The pan moves only followers; the global offset moves all.
    mode_sprite_set_params(20, kFull, 0);
    mode_sprite_set_byte7(20, 1);
    mode_sprite_pan(7, 8, 0);
    mode_set_pair_a(100, 200);
    g_drawn.clear();
    mode_sprite_draw_group(0);
    ASSERT_GE(drawn('g').size(), 1u);
    EXPECT_EQ(drawn('g')[0].x, 107);
    EXPECT_EQ(drawn('g')[0].y, 208);
}

// Indexes 64 and 65 at 480 x 272 are drawn 4096 wide, and 150 lower and 122 high.
TEST_F(p0_layers, FullScreenRecordsTakeTheirFixedAdjustments) {
    shown_sprite(132, "", 1, 0, 0, 1, 0);
    shown_sprite(133, "", 1, 0, 0, 2, 0);
    g_drawn.clear();
    mode_sprite_draw_group(0);
    const std::vector<Drawn> g = drawn('g');
    ASSERT_EQ(g.size(), 2u);
    EXPECT_EQ(g[0].w, 4096);
    EXPECT_EQ(g[0].h, 272);
    EXPECT_EQ(g[1].y, 150);
    EXPECT_EQ(g[1].h, 122);
    EXPECT_EQ(g[1].sy, 150);
}

TEST_F(p0_layers, QueueTakes512RequestsAFrame) {
    const RefHandle other = {g_pic3.obj()}, q = {g_small.obj()};
    for (int i = 0; i < 512; i++) mode_sprite_draw(&other, kFull, i, 0, 0, 1, 1, 0, 0, 1, 1, 0, 2, 0);
    mode_sprite_queue_clear();
    const int32_t before = g_small.t.refs;
    for (int i = 0; i < 513; i++) mode_sprite_draw(&q, kFull, i, 0, 0, 1, 1, 0, 0, 1, 1, 0, 2, 0);
    EXPECT_EQ(mode_sprite_queue.count, 512);
    EXPECT_EQ(mode_sprite_queue.requests[511].x, 511);
    EXPECT_EQ(g_small.t.refs, before + 512) << "each slot holds one reference";
    flow_frame_hook();
    EXPECT_EQ(mode_sprite_queue.count, 0);
    mode_sprite_draw(&q, kFull, 9, 0, 0, 1, 1, 0, 0, 1, 1, 0, 2, 0);
    EXPECT_EQ(mode_sprite_queue.count, 1);
    EXPECT_EQ(g_small.t.refs, before + 512) << "a refilled slot drops its old reference";
    // A request whose first alpha is 0 is not drawn, whatever its other alphas.
    int32_t c[16];
    memcpy(c, kFull, sizeof c);
    c[3] = 0;
    mode_sprite_queue_clear();
    mode_sprite_draw(&q, c, 9, 0, 0, 1, 1, 0, 0, 1, 1, 0, 2, 0);
    g_drawn.clear();
    mode_sprite_draw_group(2);
    EXPECT_TRUE(g_drawn.empty());
}

// One frame through the late hook: sprite group, frame records, texts of each layer in turn, the
// tween records in layer 1 and the fade last.
TEST_F(p0_layers, LateHookDrawsTheLayersInOrder) {
    mode_box_skin_load(0, "skin0", block16(), 16);
    mode_box_fill_load(0, "fill0", block16(), 16);
    mode_ui_atlas_load(1, "atlas1", block16(), 16);
    frame();   // empties the queues
    shown_sprite(30, "", 4, 0, 0, 5, 0);
    shown_sprite(31, "", 3, 0, 0, 5, 1);
    shown_sprite(32, "", 2, 0, 0, 5, 2);
    mode_frame_open(0, 0, 0);
    mode_frame_set_colour(0, kWhite, 0);
    mode_frame_resize(0, 10, 10, 0);
    mode_text_draw_ex(0, 0, 0, "2 ", 0, 0, kWhite, 2, 0, 0);
    mode_text_draw_ex(0, 0, 0, "0 ", 0, 0, kWhite, 0, 0, 0);
    mode_text_draw_ex(0, 0, 0, "1 ", 0, 0, kWhite, 1, 0, 0);
    scr_tween74_set_text(0, "T ", 0, 0, 0);
    scr_tween74_set_colour(0, 0x80808080u, 0);
    scr_tween56_resize(0, 100, 100, 0);
    scr_tween56_set_colour(0, 0x80808080u, 0);
    scr_tween56_set_word4(0, 3);
    scr_fade_colour_b(0, 0, 0, 64, 0);
    g_drawn.clear();
    flow_late_hook();
    std::string order;
    for (const Drawn& d : g_drawn) {
        if (d.kind == 't') order += "t" + d.text.substr(0, 1) + " ";
        else if (d.kind == 'g') order += d.texture == g_pic4.obj() ? "s0 " : d.texture == g_pic3.obj() ? "s1 " : "s2 ";
        else if (d.kind == 's') order += d.texture == g_atlas1.obj() ? "digit " : "box ";
        else order += "fade ";
    }
    EXPECT_EQ(order, "s0 box box box box box box box box box t0 s1 t1 tT s2 digit t2 fade ");
}

// ---------------------------------------------------------------------------------------------
// Boxes, rectangles and frame records

// The nine pieces around the inner area (x, y, w, h), the fill overlapping the border by one.
TEST_F(p0_layers, BoxDrawsNinePieces) {
    mode_box_skin_load(0, "skin0", block16(), 16);
    mode_box_fill_load(0, "fill0", block16(), 16);
    mode_box_draw(0, 100, 50, 500, 40, 20, kWhite);
    const std::vector<Drawn> s = drawn('s');
    ASSERT_EQ(s.size(), 9u);
    struct Piece {
        const FakeTexture* t;
        float x, y, w, h, sx, sy, sw, sh;
    } want[9] = {
        {&g_skin, 68, 18, 32, 32, 0, 0, 32, 32},   {&g_skin, 140, 18, 32, 32, 64, 0, 32, 32},
        {&g_skin, 100, 18, 40, 32, 32, 0, 32, 32}, {&g_skin, 68, 50, 32, 20, 0, 32, 32, 32},
        {&g_skin, 140, 50, 32, 20, 64, 32, 32, 32}, {&g_fill, 99, 49, 42, 22, 0, 0, 40, 20},
        {&g_skin, 68, 70, 32, 32, 0, 64, 32, 32},  {&g_skin, 140, 70, 32, 32, 64, 64, 32, 32},
        {&g_skin, 100, 70, 40, 32, 32, 64, 32, 32},
    };
    for (int i = 0; i < 9; i++) {
        const Piece& w = want[i];
        EXPECT_EQ(s[i].texture, ((FakeTexture*)w.t)->obj()) << "piece " << i;
        EXPECT_EQ(std::vector<float>({s[i].x, s[i].y, s[i].w, s[i].h, s[i].sx, s[i].sy, s[i].sw, s[i].sh}),
                  std::vector<float>({w.x, w.y, w.w, w.h, w.sx, w.sy, w.sw, w.sh}))
            << "piece " << i;
        EXPECT_EQ(s[i].z, 500);
    }
    // Loading a kind again hands the first texture to the keeper; a reference taken before stays.
    RefHandle before = mode_box_skin_get(0);
    mode_box_skin_load(0, "skin0b", block16(), 16);
    EXPECT_EQ(kept_value(g_skin.obj()), 3);
    EXPECT_EQ(before.obj, g_skin.obj());
    RefHandle after = mode_box_skin_get(0);
    EXPECT_EQ(after.obj, g_skin_b.obj());
    handle_release(&before);
    handle_release(&after);
    RefHandle none = mode_box_fill_get(1);
    EXPECT_EQ(none.obj, nullptr);
}

TEST_F(p0_layers, RectanglesLastOneFrameInDepthOrder) {
    mode_box_skin_load(0, "skin0", block16(), 16);
    const int32_t zero_alpha[4] = {128, 128, 128, 0};
    for (int32_t z : {300, 100, 200}) mode_draw_rect(0, z, 0, z, 10, 10, kWhite, 1);
    EXPECT_EQ(mode_rect_queue(0, 7, 0, 50, 10, 10, zero_alpha, 1), 0);
    EXPECT_EQ(mode_rect_queue(0, 8, 0, 60, 10, 10, kWhite, 2), 0);
    g_drawn.clear();
    mode_frame_layer_draw(1);
    const std::vector<Drawn> s = drawn('s');
    ASSERT_EQ(s.size(), 27u) << "three boxes of nine pieces; alpha 0 and layer 2 are not drawn";
    // Each box's first piece is its top-left corner, 32 units left of the box.
    EXPECT_EQ((std::vector<float>{s[0].x, s[9].x, s[18].x}), (std::vector<float>{68, 168, 268}));

    // 32 a frame: the 33rd is refused; the next frame takes them again.
    flow_frame_hook();
    for (int i = 0; i < 32; i++) ASSERT_EQ(mode_rect_queue(0, i, 0, 0, 1, 1, kWhite, 0), 0);
    EXPECT_EQ(mode_rect_queue(0, 99, 0, 0, 1, 1, kWhite, 0), -1);
    EXPECT_EQ(mode_queued_rects.rects[31].x, 31);
    flow_frame_hook();
    EXPECT_EQ(mode_rect_queue(0, 0, 0, 0, 1, 1, kWhite, 0), 0);
}

// A frame record a script opens once stays, stepping its channels every frame, until it is closed.
TEST_F(p0_layers, FrameRecordPersistsUntilClosed) {
    mode_box_skin_load(1, "skin0", block16(), 16);
    mode_frame_open(3, 1, 2);
    mode_frame_move(3, 100, 40, 700, 0);
    mode_frame_resize(3, 0, 20, 0);
    mode_frame_resize(3, 40, 20, 4);
    mode_frame_set_colour(3, kWhite, 0);
    std::vector<float> widths;
    for (int f = 0; f < 7; f++) {
        g_drawn.clear();
        frame();
        const std::vector<Drawn> s = drawn('s');
        ASSERT_EQ(s.size(), 9u) << "frame " << f;
        widths.push_back(s[2].w);   // the top edge spans the inner width
    }
    EXPECT_EQ(widths, (std::vector<float>{0, 10, 20, 30, 40, 40, 40}));
    EXPECT_EQ(mode_frame_records[3].size_length, 0);
    mode_frame_close(3);
    g_drawn.clear();
    frame();
    EXPECT_TRUE(drawn('s').empty());
    EXPECT_EQ(mode_frame_records[3].size[0], 40) << "closed, not cleared";
    // The screen reset clears the records.
    scr_reset_all();
    EXPECT_EQ(mode_frame_records[3].size[0], 0);
}

TEST_F(p0_layers, FrameRecordsDrawByDepthThenIndex) {
    mode_box_skin_load(0, "skin0", block16(), 16);
    const int32_t z[4] = {50, 20, 50, 10};
    for (int i = 0; i < 4; i++) {
        mode_frame_open(i, 0, 0);
        mode_frame_move(i, 100 * i, 0, z[i], 0);
        mode_frame_set_colour(i, kWhite, 0);
    }
    mode_frame_records[3].open = 2;   // stepped, never drawn
    mode_frame_move(3, 0, 0, 10, 2);
    const int32_t clear[4] = {0, 0, 0, 0};
    mode_frame_set_colour(1, clear, 0);   // alpha 0: not drawn
    g_drawn.clear();
    mode_frame_layer_draw(0);
    const std::vector<Drawn> s = drawn('s');
    ASSERT_EQ(s.size(), 18u);
    EXPECT_EQ(s[0].x, -32) << "record 0 before record 2 at equal depth";
    EXPECT_EQ(s[9].x, 168);
    EXPECT_EQ(mode_frame_records[3].pos_step, 1) << "the unopened record still steps";
}

// ---------------------------------------------------------------------------------------------
// Popup

namespace {

void put16(std::vector<uint8_t>& b, size_t at, uint32_t v) {
    b[at] = (uint8_t)v;
    b[at + 1] = (uint8_t)(v >> 8);
}

// Font 1 with 10-unit cells and no bearings: every character of plain text is 10 units wide.
void register_font1() {
    std::vector<uint8_t> map(2 + 2 * 200, 0xFF), face(4, 0), bearings(2 + 2 * 96, 0);
    put16(map, 0, 200);
    for (int i = 0; i < 95; i++) put16(map, 2 + 2 * i, (uint16_t)i);
    face[0] = 10;
    put16(bearings, 0, 96);
    auto block = [](const std::vector<uint8_t>& b) {
        void* p = gmem_alloc(b.size());
        memcpy(p, b.data(), b.size());
        return p;
    };
    ASSERT_TRUE(scr_font_register(1, block(map), (uint32_t)map.size(), block(face), (uint32_t)face.size(),
                                  block(bearings), (uint32_t)bearings.size()));
}

const P0Data kPopupData = [] {
    P0Data d = p0_embedded_data;
    d.popup_labels[0] = "Y e s ";   // 30 units
    d.popup_labels[1] = "N o ";     // 20
    d.popup_min_text = "M M M M ";  // 40
    d.popup_spacing_text = "W ";    // line spacing 10
    for (const char*& k : d.popup_keys) k = nullptr;   // no key row: the box as its texts make it
    return d;
}();

void press(int32_t button) {
    PadRecord& r = gsys_pad_records[0];
    r.pressed = r.repeat = button < 0 ? 0 : gutil_pad_data().logical_masks[button];
}

struct Box {
    int16_t x, y, w, h;
    bool operator==(const Box& o) const { return x == o.x && y == o.y && w == o.w && h == o.h; }
};
std::ostream& operator<<(std::ostream& o, const Box& b) {
    return o << "(" << b.x << ", " << b.y << ", " << b.w << " x " << b.h << ")";
}

// One frame of the popup's task; the box it queued.
Box popup_frame() {
    flow_frame_hook();
    gutil_task_run(0, 128);
    EXPECT_EQ(mode_queued_rects.count, 1);
    const QueuedRect& r = mode_queued_rects.rects[0];
    EXPECT_EQ(r.layer, 1);
    EXPECT_EQ(r.kind, 0);
    return {r.x, r.y, r.w, r.h};
}

}  // namespace

// Centre (200, 136), W = 60: the box grows 15 frames wide and 10 high, waits for the choice, then
// shrinks over 10 and 15 frames.
TEST_F(p0_layers, PopupOpensChoosesAndCloses) {
    use(&kPopupData);
    register_font1();
    ASSERT_TRUE(mode_popup_open(208, 136, 25000, "A B C D E F ", nullptr));
    EXPECT_FALSE(mode_popup_open(0, 0, 0, "x ", nullptr)) << "one popup at a time";
    std::vector<Box> boxes;
    for (int f = 0; f < 25; f++) boxes.push_back(popup_frame());
    EXPECT_EQ(boxes[0], (Box{184, 120, 48, 48}));
    EXPECT_EQ(mode_queued_rects.rects[0].z, 25000);
    EXPECT_EQ(boxes[7], (Box{170, 120, 76, 48}));
    EXPECT_EQ(boxes[14], (Box{156, 120, 104, 48}));
    EXPECT_EQ(boxes[15], (Box{154, 120, 108, 48}));
    EXPECT_EQ(boxes[24], (Box{154, 99, 108, 91}));

    // The choosing frames: the text one line 24 above the centre (its six 10-unit letters each
    // drawn where the line puts it), the labels, the highlight on the right label. The box (154 to
    // 262) has its middle at 208: the 60-unit text runs 178 to 238, and the labels stand 16 either
    // side of it (the 30-unit "Yes" 162 to 192, "No" from 224).
    for (int f = 0; f < 3; f++) {
        EXPECT_EQ(popup_frame(), (Box{154, 96, 108, 96}));
        EXPECT_EQ(mode_popup_state(), 0);
    }
    ASSERT_EQ(scr_text_queue.count, 8);
    std::vector<int> letters;
    for (int k = 0; k < 6; k++) {
        letters.push_back(scr_text_queue.commands[k].x);
        EXPECT_EQ(scr_text_queue.commands[k].y, 112) << k;
    }
    EXPECT_EQ(letters, std::vector<int>({178, 188, 198, 208, 218, 228}));
    EXPECT_EQ(std::vector<int>({scr_text_queue.commands[6].x, scr_text_queue.commands[7].x}),
              std::vector<int>({162, 224}));
    ASSERT_EQ(mode_sprite_queue.count, 2);
    EXPECT_EQ(std::vector<int>({mode_sprite_queue.requests[0].x, mode_sprite_queue.requests[1].x}),
              std::vector<int>({206, 242}))
        << "the caps around the right label";
    EXPECT_EQ(mode_sprite_queue.requests[0].h, 10);

    // Confirm: 10 frames closing the height, 15 the width; finished on the 25th.
    press(5);
    popup_frame();
    press(-1);
    boxes.clear();
    int finished_at = -1;
    for (int f = 1; f <= 25; f++) {
        boxes.push_back(popup_frame());
        if (finished_at < 0 && mode_popup_state()) finished_at = f;
    }
    EXPECT_EQ(finished_at, 25);
    flow_frame_hook();
    gutil_task_run(0, 128);
    EXPECT_EQ(mode_queued_rects.count, 0) << "finished, it draws nothing";
    EXPECT_EQ(boxes[0], (Box{154, 96, 108, 96}));
    EXPECT_EQ(boxes[24], (Box{182, 120, 52, 48}));
    EXPECT_EQ(mode_popup_result(), 0) << "confirmed without moving the choice";
    mode_popup_close();
    EXPECT_EQ(mode_popup_slot, nullptr);
}

// The question comes from the box's middle as it widens: with W = 60 the box holds 2 t + 16 units
// each side of its middle (208) on frame t of its growth, and a letter comes (from nothing) the
// frame after the box first holds it. C and D (198 to 218) are held from frame 0, B and E from
// frame 2, A and F (178, 238) from frame 7.
TEST_F(p0_layers, PopupLettersComeFromTheMiddleAsItWidens) {
    use(&kPopupData);
    register_font1();
    ASSERT_TRUE(mode_popup_open(208, 136, 25000, "A B C D E F ", nullptr));
    const struct {
        int frame;
        std::vector<int> xs;
    } cases[] = {{0, {}}, {1, {198, 208}}, {2, {198, 208}}, {3, {188, 198, 208, 218}}, {7, {188, 198, 208, 218}},
                 {8, {178, 188, 198, 208, 218, 228}}};
    int t = 0;
    for (const auto& k : cases) {
        for (; t <= k.frame; t++) popup_frame();
        std::vector<int> xs;
        for (int i = 0; i < scr_text_queue.count; i++) xs.push_back(scr_text_queue.commands[i].x);
        EXPECT_EQ(xs, k.xs) << "frame " << k.frame;
    }
    mode_popup_close();
}

TEST_F(p0_layers, PopupAnswers) {
    use(&kPopupData);
    register_font1();
    struct Case {
        std::vector<int32_t> presses;   // one a choosing frame
        int32_t answer;
    } cases[] = {{{5}, 0}, {{15, 5}, 1}, {{13, 13, 5}, 0}, {{15, 6}, 0}};
    for (const Case& c : cases) {
        ASSERT_TRUE(mode_popup_open(100, 100, 1, "Q ", "R "));
        for (int f = 0; f < 25; f++) popup_frame();
        for (int32_t b : c.presses) {
            press(b);
            popup_frame();
            press(-1);
        }
        for (int f = 0; f < 25; f++) popup_frame();
        EXPECT_EQ(mode_popup_state(), 1);
        EXPECT_EQ(mode_popup_result(), c.answer) << c.presses.size();
        mode_popup_close();
    }
}

// A text longer than the 255-byte field is cut to whole two-byte characters.
TEST_F(p0_layers, PopupTextsAreCutToTheirFields) {
    const std::string longer(300, 'a');
    ASSERT_TRUE(mode_popup_open(0, 0, 0, longer.c_str(), longer.c_str()));
    const char* data = (const char*)mode_popup_slot->data;
    EXPECT_EQ(strlen(data + 20), 254u);
    EXPECT_EQ(strlen(data + 20 + 256), 254u);
    mode_popup_close();
    // The reset of the task table ends a popup; it is then forgotten, not freed twice.
    ASSERT_TRUE(mode_popup_open(0, 0, 0, "a ", nullptr));
    gutil_task_free_group(-1);
    EXPECT_EQ(mode_popup_state(), 0);
    EXPECT_TRUE(mode_popup_open(0, 0, 0, "b ", nullptr));
    mode_popup_close();
}

// ---------------------------------------------------------------------------------------------
// Screen reset

TEST_F(p0_layers, ScreenResetLeavesEveryLayerEmpty) {
    mode_box_skin_load(0, "skin0", block16(), 16);
    scr_effects_create();
    shown_sprite(1, "", 4, 0, 0, 0, 0);
    shown_sprite(300, "", 3, 0, 0, 0, 0);
    mode_sprite_latch_set(0, 5);
    const RefHandle q = {g_small.obj()};
    mode_sprite_draw(&q, kFull, 0, 0, 0, 1, 1, 0, 0, 1, 1, 0, 0, 1);
    mode_draw_rect(0, 0, 0, 0, 5, 5, kWhite, 0);
    mode_frame_open(0, 0, 0);
    mode_frame_set_colour(0, kWhite, 0);
    gutil_picture_set_offset(4, 4);
    scr_fade_colour_b(0, 0, 0, 128, 10);
    scr_shake_start(0, 5, 100, 31);
    ScreenEffectRequest e{};
    e.kind = 12;
    scr_effect_update(&e);
    scr_tween74_set_text(0, "T ", 0, 0, 0);
    scr_tween74_set_colour(0, 0x80808080u, 0);
    scr_tween56_resize(0, 100, 100, 0);
    mode_skip_flag = 1;
    mode_replay_picture_a = {g_pic3.obj()};
    g_pic3.t.refs++;
    mscr_page.glyph_count = 9;
    mscr_page.page_hidden = 1;
    mode_sprite_latch_step(0);

    scr_reset_all();
    for (const TaskSlot& t : gutil_task_slots) ASSERT_EQ(t.function, 0u) << "no task runs";
    EXPECT_EQ(scr_fades.shake, 0u);
    EXPECT_FALSE(scr_fade_b_busy());
    EXPECT_EQ(scr_fades.b.colour[3], 0);
    EXPECT_EQ(mode_frame_records[0].open, 0);
    EXPECT_EQ(mode_queued_rects.count, 0);
    EXPECT_EQ(scr_effect_table.records[12].on, 0);
    EXPECT_EQ(scr_tween74_table.records[0].colour[3], 0);
    EXPECT_EQ(scr_tween56_table.records[0].size[0], 100) << "the number records are kept";
    scr_tween56_resize(0, 0, 0, 0);
    EXPECT_FALSE(mode_is_skipping());
    EXPECT_EQ(mode_replay_picture_a.obj, nullptr);
    EXPECT_EQ(kept_value(g_pic3.obj()), 3);
    EXPECT_EQ(gutil_picture_layer.offset_x, 0);
    EXPECT_EQ(mscr_page.glyph_count, 0);
    EXPECT_EQ(mscr_page.colour, 0x80808080u);
    EXPECT_EQ(mscr_page.cursor_x, 16);
    EXPECT_EQ(rec(1).state, 0) << "records 0..127 are cleared";
    EXPECT_EQ(rec(300).state, 4) << "records 128..191 keep their fields";
    EXPECT_EQ(mode_sprite_images.entries[mode_sprite_index(300)].obj, nullptr) << "but lose their textures";
    EXPECT_EQ(mode_sprite_block.latches[0].current, 5) << "latch 0 survives";
    EXPECT_EQ(mode_sprite_block.latches[1].current, -1);

    // What the late hook then draws: the queued request of this frame only.
    g_drawn.clear();
    flow_late_hook();
    ASSERT_EQ(g_drawn.size(), 1u);
    EXPECT_EQ(g_drawn[0].texture, g_small.obj());
    mode_sprite_queue_clear();
    g_drawn.clear();
    flow_late_hook();
    EXPECT_TRUE(g_drawn.empty()) << "every layer is empty";
}

// ---------------------------------------------------------------------------------------------
// Numbers, gauges and marks

namespace {

struct Cell {
    const void* texture;
    int32_t x, y, w, h, left, top, right, bottom, group;
    bool operator==(const Cell& o) const {
        return texture == o.texture && x == o.x && y == o.y && w == o.w && h == o.h && left == o.left &&
               top == o.top && right == o.right && bottom == o.bottom && group == o.group;
    }
};
std::ostream& operator<<(std::ostream& o, const Cell& c) {
    return o << "(" << c.x << ", " << c.y << ", " << c.w << " x " << c.h << " from " << c.left << ", " << c.top << ", "
             << c.right << ", " << c.bottom << " group " << c.group << ")";
}

std::vector<Cell> queued() {
    std::vector<Cell> out;
    for (int i = 0; i < mode_sprite_queue.count; i++) {
        const SpriteDrawRequest& r = mode_sprite_queue.requests[i];
        out.push_back({r.texture.obj, r.x, r.y, r.w, r.h, r.left, r.top, r.right, r.bottom, r.group});
    }
    mode_sprite_queue_clear();
    return out;
}

const P0Data kMarksData = [] {
    P0Data d = p0_embedded_data;
    d.pulse_alpha[0] = 124, d.pulse_step[0] = 4;
    d.pulse_alpha[1] = 68, d.pulse_step[1] = -4;
    for (int k = 0; k < 16; k++) d.breathing_from[k] = k % 4 == 3 ? 64 : 100, d.breathing_to[k] = k % 4 == 3 ? 128 : 100;
    return d;
}();

}  // namespace

TEST_F(p0_layers, NumbersGaugesAndMarksAreSpriteRequests) {
    use(&kMarksData);
    mode_ui_atlas_load(1, "atlas1", block16(), 16);
    mode_ui_atlas_load(2, "atlas2", block16(), 16);
    const void* a = g_atlas1.obj();
    const void* b = g_atlas2.obj();
    const int32_t* minus = kMarksData.digit_cells[10];
    const int32_t* one = kMarksData.digit_cells[1];
    const int32_t* zero = kMarksData.digit_cells[0];
    const int32_t* seven = kMarksData.digit_cells[7];

    // -45 right-aligned at 100: the sign from the first atlas, the digits from the second's strip.
    mode_draw_number(100, 10, 5, 1, kWhite, 100, -45);
    EXPECT_EQ(queued(), (std::vector<Cell>{{a, 46, 10, 16, 24, minus[0], minus[1], minus[2], minus[3], 1},
                                           {b, 64, 10, 16, 24, 64, 48, 80, 72, 1},
                                           {b, 82, 10, 16, 24, 80, 48, 96, 72, 1}}));
    mode_draw_number(100, 10, 5, 0, kWhite, 100, 0);
    EXPECT_EQ(queued(), (std::vector<Cell>{{b, 82, 10, 16, 24, 0, 48, 16, 72, 0}}));
    mode_draw_number(100, 10, 5, 0, kWhite, 50, 3);
    EXPECT_EQ(queued(), (std::vector<Cell>{{b, 91, 10, 8, 12, 48, 48, 64, 72, 0}}));

    // 1000 left-aligned: four 12 x 18 cells 15 apart; 7 right-aligned: one cell at x - 15.
    mode_draw_number_left(10, 0, 0, kWhite, 100, 100, 1000);
    std::vector<Cell> want;
    for (int k = 0; k < 4; k++) {
        const int32_t* c = k == 0 ? one : zero;
        want.push_back({a, 10 + 15 * k, 0, 12, 18, c[0], c[1], c[2], c[3], 2});
    }
    EXPECT_EQ(queued(), want);
    mode_draw_number_right(100, 0, 0, kWhite, 7, 100);
    EXPECT_EQ(queued(), (std::vector<Cell>{{a, 85, 0, 12, 18, seven[0], seven[1], seven[2], seven[3], 2}}));

    // The scroll bar's knob at y + 6 for 0 and at y + height - 27 for the maximum.
    for (int32_t v : {0, 10}) {
        mode_draw_scrollbar(10, 20, 5, 100, 1, v, 10);
        const std::vector<Cell> s = queued();
        ASSERT_EQ(s.size(), 2u);
        EXPECT_EQ(s[0], (Cell{b, 10, 20, 24, 100, 224, 48, 248, 256, 1}));
        EXPECT_EQ(s[1], (Cell{b, 14, v ? 93 : 26, 16, 24, 192, 48, 208, 72, 1}));
    }

    // The scroll bar with its knob's share: the knob spans the track's inside (from two units
    // below its top to two above its foot), its top at the first line, its foot at the last; its
    // length the run's share in view, at least its piece's 24.
    const struct {
        int32_t y, height, maximum, shown, whole;
        int32_t len;   // the knob's length: (height - 4) * shown / whole
    } bars[] = {
        {68, 202, 4, 6, 10, 118},     // 198 * 6 / 10 = 118.8
        {20, 100, 30, 10, 40, 24},    // 96 * 10 / 40
        {20, 100, 30, 5, 40, 24},     // 96 * 5 / 40 = 12, raised to 24
        {5, 239, 0, 246, 246, 235},   // all in view: the whole run
    };
    for (const auto& k : bars)
        for (const bool last : {false, true}) {
            SCOPED_TRACE(std::to_string(k.height) + (last ? " at its last line" : " at its first line"));
            mode_draw_scrollbar_share(10, k.y, 5, k.height, 1, last ? k.maximum : 0, k.maximum, k.shown, k.whole);
            const std::vector<Cell> s = queued();
            ASSERT_EQ(s.size(), 2u);
            EXPECT_EQ(s[0], (Cell{b, 10, k.y, 24, k.height, 224, 48, 248, 256, 1}));
            const int32_t top = last && k.maximum ? k.y + k.height - 2 - k.len : k.y + 2;
            EXPECT_EQ(s[1], (Cell{b, 14, top, 16, k.len, 192, 48, 208, 72, 1}));
        }

    // Pulses: 124 rises to 128 and falls; 68 falls to 64 and rises; each call draws then steps.
    std::vector<int> pa, pb;
    for (int k = 0; k < 4; k++) {
        mode_draw_pulse_mark_a(0, 0, 0, 32, 32);
        mode_draw_pulse_mark_b(0, 0, 0, 32, 32);
        pa.push_back(mode_sprite_queue.requests[0].colour[15]);
        pb.push_back(mode_sprite_queue.requests[1].colour[15]);
        mode_sprite_queue_clear();
    }
    EXPECT_EQ(pa, (std::vector<int>{124, 128, 124, 120}));
    EXPECT_EQ(pb, (std::vector<int>{68, 64, 68, 72}));

    // The breathing bar swings its alphas over 61 calls, the next swing starting where it ended.
    std::vector<int> alphas;
    for (int k = 0; k < 62; k++) {
        g_drawn.clear();
        mode_draw_breathing_bar(50, 60, 7, 100);
        const std::vector<Drawn> s = drawn('s');
        ASSERT_EQ(s.size(), 1u);
        alphas.push_back((int)(s[0].colour >> 24));
        if (k == 0) {
            EXPECT_EQ(std::vector<float>({s[0].x, s[0].y, s[0].w, s[0].h, s[0].sx, s[0].sy, s[0].sw, s[0].sh}),
                      std::vector<float>({42, 52, 192, 32, 0, 96, 192, 32}));
            EXPECT_EQ(s[0].texture, a);
        }
    }
    EXPECT_EQ(alphas[0], 128) << "64 on the 0..128 scale";
    EXPECT_EQ(alphas[30], 192);
    EXPECT_EQ(alphas[60], 255);
    EXPECT_EQ(alphas[61], 255) << "the second swing starts at 128";
}

// ---------------------------------------------------------------------------------------------
// Atlas cells, framed boxes and UI resources

TEST_F(p0_layers, AtlasCellsAndFramedBoxes) {
    mode_ui_atlas_load(1, "atlas1", block16(), 16);
    mode_ui_atlas_load(2, "atlas2", block16(), 16);
    const void* a = g_atlas1.obj();
    const void* b = g_atlas2.obj();
    mode_draw_atlas_icon_a(100, 100, 0, 100, kWhite);
    mode_draw_atlas_icon_a(100, 100, 0, 50, kWhite);
    mode_draw_atlas_icon_c(100, 100, 0, 100, kWhite);
    mode_draw_atlas_bar(100, 100, 0, 100, kWhite);
    mode_draw_atlas_bar_flipped(100, 100, 0, 100, kWhite);
    mode_draw_atlas_caps(100, 50, 0, 0, 20, kWhite);
    mode_draw_atlas_cell64(1, 5, 6, 0, 50, kFull, 0);
    EXPECT_EQ(queued(), (std::vector<Cell>{{a, 84, 84, 32, 32, 192, 64, 224, 96, 2},
                                           {a, 92, 92, 16, 16, 192, 64, 224, 96, 2},
                                           {a, 68, 68, 32, 32, 192, 96, 224, 128, 2},
                                           {a, 72, 96, 28, 32, 228, 0, 252, 32, 2},
                                           {a, 100, 100, 28, 32, 252, 0, 228, 32, 2},
                                           {a, 84, 50, 16, 20, 192, 32, 208, 64, 2},
                                           {a, 100, 50, 16, 20, 224, 32, 240, 64, 2},
                                           {b, 5, 6, 32, 32, 64, 192, 128, 256, 0}}));

    // A framed box at step 0 is its style's base size, at step 1 120 percent; style 8 is cut from
    // the second atlas.
    const P0FrameStyle& s0 = p0_embedded_data.frame_styles[0];
    const P0FrameStyle& s8 = p0_embedded_data.frame_styles[8];
    mode_draw_frame(0, 1, 2, 3, 0, kWhite);
    mode_draw_frame(8, 1, 2, 3, 1, kWhite);
    EXPECT_EQ(queued(), (std::vector<Cell>{{a, 1, 2, s0.width, s0.height, s0.cell[0], s0.cell[1], s0.cell[2], s0.cell[3], 2},
                                           {b, 1, 2, s8.width * 120 / 100, s8.height * 120 / 100, s8.cell[0],
                                            s8.cell[1], s8.cell[2], s8.cell[3], 2}}));
    EXPECT_EQ(mode_scaled_style_size(8, 1), s8.width * 120 / 100);
    // A flat rectangle goes straight to the scaled rectangle.
    mode_draw_scaled_rect(1, 2, 3, 4, 5, kWhite);
    ASSERT_EQ(drawn('r').size(), 1u);
    EXPECT_EQ(drawn('r')[0].colour, 0xFFFFFFFFu);
}

// Let go of, the textures stay alive in the handle table's keeper under value 3.
TEST_F(p0_layers, UiResourcesGoToTheHandleKeeperWithValue3) {
    mode_ui_atlas_load(1, "atlas1", block16(), 16);
    EXPECT_EQ(mode_ui_atlas_a.obj, g_atlas1.obj());
    const int32_t refs = g_atlas1.t.refs;
    mode_ui_atlas_load(1, "atlas1b", block16(), 16);
    EXPECT_EQ(mode_ui_atlas_a.obj, g_atlas1b.obj());
    EXPECT_EQ(kept_value(g_atlas1.obj()), 3);
    EXPECT_EQ(g_atlas1.t.refs, refs) << "the keeper's reference replaces the atlas's";
    mode_ui_atlas_load(2, "atlas2", block16(), 16);
    mode_box_skin_load(2, "skin0", block16(), 16);
    mode_box_fill_load(2, "fill0", block16(), 16);
    register_font1();

    mode_ui_resources_release();
    EXPECT_EQ(mode_ui_atlas_a.obj, nullptr);
    EXPECT_EQ(mode_ui_atlas_b.obj, nullptr);
    for (const FakeTexture* t : {&g_atlas1b, &g_atlas2, &g_skin, &g_fill})
        EXPECT_EQ(kept_value(((FakeTexture*)t)->obj()), 3) << t->t.name;
    EXPECT_EQ(mode_char_width(0x2041, 0, 1), 0) << "the fonts are released";
    // Released again with everything empty: nothing more goes to the keeper.
    const int32_t count = handle_table_instance()->count;
    mode_ui_resources_release();
    EXPECT_EQ(handle_table_instance()->count, count);
    // After the release every cell is a request without a texture.
    mode_draw_atlas_cell24(0, 0, 0, kWhite);
    EXPECT_EQ(queued(), (std::vector<Cell>{{nullptr, 0, 0, 24, 24, 160, 40, 184, 64, 2}}));
    // The replay screen's pictures the same way.
    mode_replay_picture_b = {g_skin_b.obj()};
    g_skin_b.t.refs++;
    mode_replay_reset();
    EXPECT_EQ(kept_value(g_skin_b.obj()), 3);
    EXPECT_EQ(mode_replay_picture_b.obj, nullptr);
}

// ---------------------------------------------------------------------------------------------
// Code texts, screen steps and small utilities

TEST_F(p0_layers, SpacedAndCodeTexts) {
    const uint32_t colour = 0x80808080u;
    scr_text_draw_spaced(10, 20, 30, "a b c ", 0, 0, &colour);
    ASSERT_EQ(scr_text_queue.count, 1);
    EXPECT_EQ(scr_text_queue.commands[0].control >> 21 & 3, 2u) << "font 2";
    scr_text_queue.count = 0;
    // Spacing 24: one command per character, centred in 24-unit cells; an odd last byte is left out.
    scr_text_draw_spaced(10, 20, 30, "a b c d", 0, 24, &colour);
    ASSERT_EQ(scr_text_queue.count, 3);
    EXPECT_EQ(std::vector<int>({scr_text_queue.commands[0].x, scr_text_queue.commands[1].x,
                                scr_text_queue.commands[2].x}),
              std::vector<int>({22, 46, 70}));
    EXPECT_EQ(scr_text_queue.commands[1].control >> 20 & 1, 1u) << "fixed pitch";

    // Codes from the message page: low bytes 2 and 3 are skipped, 10 ends.
    const uint16_t page[5] = {0x2041, 0x0502, 0x2042, 10, 0x2043};
    for (int i = 0; i < 5; i++) mscr_page.glyphs[i].code = page[i];
    uint16_t codes[23] = {};
    scr_copy_entry_codes(codes, 23);
    EXPECT_EQ(std::vector<uint16_t>(codes, codes + 4), (std::vector<uint16_t>{0x2041, 0x2042, 0, 0}));

    // A code line: an icon advances by its style's scaled width, a low byte 3 moves nothing.
    scr_text_queue.count = 0;
    const uint16_t line[5] = {0x2041, 0x0003, 0x0104, 0x2042, 0};
    scr_code_text_draw(line, 10, 100, 50, 7, 0, true);
    ASSERT_EQ(scr_text_queue.count, 2);
    EXPECT_EQ(scr_text_queue.commands[0].x, 100);
    EXPECT_EQ(scr_text_queue.commands[1].x, 100 + p0_embedded_data.frame_styles[1].width);
    const std::vector<Cell> icon = queued();
    ASSERT_EQ(icon.size(), 1u);
    EXPECT_EQ(icon[0].y, 40) << "icons raised by 10";

    scr_set_message_skip(1);
    EXPECT_EQ(mscr_page.page_hidden, 1);
}

TEST_F(p0_layers, ScreenStepsCountTheirFrames) {
    // A fade out of 3 frames: started on call 1, counted on calls 2 to 4, done on call 5.
    uint8_t step[2] = {4, 0};
    std::vector<bool> done;
    for (int k = 0; k < 5; k++) done.push_back(mode_fade_out_step(step, 3));
    EXPECT_EQ(done, (std::vector<bool>{false, false, false, false, true}));
    EXPECT_EQ(step[0], 5);
    EXPECT_EQ(step[1], 0);
    EXPECT_EQ(scr_fades.b.target[3], 128);
    // The fade in waits one frame first.
    done.clear();
    for (int k = 0; k < 6; k++) done.push_back(mode_fade_in_step(step, 3));
    EXPECT_EQ(done, (std::vector<bool>{false, false, false, false, false, true}));
    EXPECT_EQ(scr_fades.b.target[3], 0);

    // The picture show waits while the slot is loading.
    step[0] = step[1] = 0;
    gutil_picture_layer.entries[2].pending = 1;
    gutil_picture_layer.slots[2].id = 7;
    EXPECT_FALSE(mode_picture_show_step(step, 0, 7, 2));
    for (int k = 0; k < 3; k++) EXPECT_FALSE(mode_picture_show_step(step, 0, 7, 2));
    EXPECT_EQ(step[1], 1);
    gutil_picture_layer.entries[2].pending = 0;
    EXPECT_FALSE(mode_picture_show_step(step, 0, 7, 2));
    EXPECT_EQ(gutil_picture_layer.slots[2].colour[0][3], 128) << "shown at once";
    EXPECT_TRUE(mode_picture_show_step(step, 0, 7, 2)) << "frames 0: done on the first count";

    // Copies inverted: at most size - 2 bytes, then two zeros.
    char out[8];
    memset(out, 'x', sizeof out);
    mode_copy_inverted("\x01\x02\x03\x04\x05\x06\x07\x08\x09\x0a", out, 8);
    EXPECT_EQ(std::vector<uint8_t>(out, out + 8), (std::vector<uint8_t>{0xFE, 0xFD, 0xFC, 0xFB, 0xFA, 0xF9, 0, 0}));
    mode_copy_inverted("", out, 8);
    EXPECT_EQ(out[0], 0);
    EXPECT_EQ(out[1], 0);

    uint8_t d[12] = {1, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0}, s[12];
    memset(s, 0x80, sizeof s);
    mode_or_words(d, s, 10);
    EXPECT_EQ(d[0], 0x81);
    EXPECT_EQ(d[7], 0x80);
    EXPECT_EQ(d[8], 0) << "the last two bytes of a count of 10 are left";

    // The number pick from 998 with 6: the entry there modulo 6, and the position moves by 6.
    mode_table_position = 998;
    EXPECT_EQ(mode_table_random(6), p0_embedded_data.number_table[998] % 6);
    EXPECT_EQ(mode_table_position, 4);
    EXPECT_EQ(mode_table_random(0), p0_embedded_data.number_table[4]);
    EXPECT_EQ(mode_table_position, 4);
}

// ---------------------------------------------------------------------------------------------
// Refused ids

TEST_F(p0_layers, IdsOutOfRangeAreRefusedWithALogLine) {
    mode_box_skin_load(0, "skin0", block16(), 16);
    struct Case {
        const char* what;
        void (*call)();
    } cases[] = {
        {"sprite 64", [] { mode_sprite_move(64, 1, 1, 1, 0); }},
        {"sprite 364", [] { mode_sprite_set_attr(364, 1, 0); }},
        {"sprite -1", [] { mode_sprite_set_params(-1, kFull, 0); }},
        {"number record 16", [] { scr_tween56_move(16, 1, 1, 1, 0); }},
        {"text record -1", [] { scr_tween74_set_text(-1, "a ", 0, 0, 0); }},
        {"box kind 3", [] { mode_box_draw(3, 0, 0, 0, 1, 1, kWhite); }},
        {"frame record 4", [] { mode_frame_move(4, 1, 1, 1, 0); }},
        {"layer 3", [] { mode_rect_queue(0, 0, 0, 0, 1, 1, kWhite, 3); }},
        {"layer 3", [] { mode_frame_open(0, 0, 3); }},
        {"group 3", [] { mode_draw_atlas_panel(0, 0, 0, 1, 1, kFull, 3); }},
        {"frame style 16", [] { mode_draw_frame(16, 0, 0, 0, 0, kWhite); }},
        {"kind 16", [] {
             ScreenEffectRequest q{};
             q.kind = 16;
             scr_effect_update(&q);
         }},
        {"sub 3", [] {
             ScreenEffectRequest q{};
             q.kind = 5;
             q.sub = 3;
             scr_effect_update(&q);
         }},
        {"screen effect -2", [] { scr_effect_set_colour(-2, kWhite, 0); }},
        {"latches are", [] { mode_sprite_latch_set(3, 1); }},
        {"atlas 3", [] { mode_ui_atlas_load(3, "atlas1", block16(), 16); }},
    };
    const std::vector<uint8_t> sprites_before((const uint8_t*)&mode_sprite_block,
                                              (const uint8_t*)&mode_sprite_block + sizeof mode_sprite_block);
    for (const Case& c : cases) {
        testing::internal::CaptureStderr();
        c.call();
        const std::string err = testing::internal::GetCapturedStderr();
        EXPECT_NE(err.find(c.what), std::string::npos) << c.what << ": " << err;
        EXPECT_NE(err.find("refused"), std::string::npos) << err;
    }
    EXPECT_EQ(mode_queued_rects.count, 0);
    EXPECT_EQ(mode_sprite_queue.count, 0);
    EXPECT_EQ(mode_frame_records[0].open, 0);
    EXPECT_EQ(mode_ui_atlas_a.obj, nullptr);
    EXPECT_TRUE(drawn('s').empty());
    EXPECT_EQ(memcmp(sprites_before.data(), &mode_sprite_block, sizeof mode_sprite_block), 0);
    // Past 32 refusals one line says the rest are not logged.
    testing::internal::CaptureStderr();
    for (int k = 0; k < 40; k++) mode_sprite_move(64, 1, 1, 1, 0);
    const std::string err = testing::internal::GetCapturedStderr();
    EXPECT_NE(err.find("further refused calls are not logged"), std::string::npos);
}
