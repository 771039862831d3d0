// Engine C's scene replay: the stages and their waits, commands replayed at once, the last
// command per slot, and the bodies' duration rule. Commands are assembled in Engine C's dialect
// by number; expected values are worked out by hand from the parts' rules (colours doubled and
// clamped to 255).
#include <cstring>
#include <string>
#include <vector>

#include "game/engine_c/engine_c.h"
#include "game/foundation/heaps.h"
#include "game/util/task_slots.h"
#include "tests/game/engine_c/engc_parts_env.h"
#include "tools/script_asm/script_asm.h"

namespace {

// Registered while globals are initialised, before any test runs; the test framework takes
// ownership of the environment and deletes it, so nothing here frees it.
[[maybe_unused]] const auto* g_env = ::testing::AddGlobalTestEnvironment(new app_test::HeapEnv);

using namespace engc_parts_test;

// Each test fills the slots of cscr_replay by hand, as a recorder would, then steps the replay and
// reads the planes and layers it changed. The base fixture is set up first and torn down last.
class cscr_interp_replay : public PartsTest {
  protected:
    void SetUp() override {
        PartsTest::SetUp();
        // A zeroed bank also clears the shared skip bit, which would otherwise shorten the
        // durations a test hands to a command.
        memset(engc_state_bank, 0, sizeof *engc_state_bank);
        cscr_system_start();
        engc_part_pictures_init();
        engc_part_planes_clear();
        engc_part_layer_set_init();
        engc_part_layers_reset();
        // State 5 is the one that lets the layer loading stage end; a layer at 1 holds it, as the
        // loading test shows. Without this line a replay could wait on layers no test loads.
        for (CLayerRecord& l : engc_layer_set.layers) l.state = 5;
        cscr_replay_clear();
    }
    void TearDown() override {
        // The record goes first because its slots hold bare addresses inside the program image,
        // which the next call frees.
        cscr_replay_clear();
        cscr_program_free();
        PartsTest::TearDown();
    }
    // Assembles entry 1 of lines and returns the address of each command in the program.
    std::vector<const uint8_t*> install(const std::string& lines) {
        std::string image, error;
        EXPECT_TRUE(script_assemble(script_dialect_p2(), "entry 1\n" + lines, &image, &error)) << error;
        void* b = gmem_alloc(image.size());
        memcpy(b, image.data(), image.size());
        cscr_program_set(b, image.size());
        std::vector<const uint8_t*> at;
        const uint8_t* p = cscr_system.program_a;
        // The word at offset 12 of the image is where entry 1 starts, and the second byte of each
        // command is its whole length, so adding it reaches the next one. The closing "end" is a
        // command too: five cmd lines give six addresses.
        for (uint32_t k = cscr_u32(p + 12); k < image.size(); k += p[k + 1]) at.push_back(p + k);
        return at;
    }
    // Replay steps until done (at most limit), counting them.
    int replay(int limit = 1000) {
        // Returns the steps taken. A replay that never ends comes back with the limit itself, so
        // comparing with an exact count also catches a hang.
        int n = 0;
        while (!cscr_replay_done() && n < limit) cscr_replay_step(&cscr_system.contexts[0]), n++;
        return n;
    }
};

}  // namespace

TEST_F(cscr_interp_replay, an_empty_record_is_done_after_36_steps_with_21_in_stage_9) {
    int in9 = 0, n = 0;
    for (; !cscr_replay_done() && n < 100; n++) {
        // The stage is read before the step, so a step counts for the stage it runs in and not for
        // the one it leads to. The other stages share the remaining 36 - 21 = 15 steps.
        in9 += cscr_system.replay_stage == 9;
        cscr_replay_step(nullptr);
    }
    EXPECT_EQ(n, 36);
    EXPECT_EQ(in9, 21);
    cscr_replay_step(nullptr);
    EXPECT_TRUE(cscr_replay_done()) << "done stays done";
}

TEST_F(cscr_interp_replay, settings_replay_at_once_and_only_the_last_command_per_slot) {
    // Plane 2 colour (100, 50, 0, 128) over 60 frames; layer 3 moved twice (the second over 40
    // frames); layer 4's colour over 30 frames from four bytes; plane 1 moved.
    const auto at = install(R"(cmd 9000 64 32 00 80 3c 00 02
cmd 9001 0a 00 14 00 1e 00 28 00 03 00
cmd 9001 05 00 06 00 07 00 28 00 03 00
cmd 9002 10 20 30 40 1e 00 04 00
cmd 9003 f6 ff 0c 00 05 00 01
end
)");
    // Five commands and the "end".
    ASSERT_EQ(at.size(), 6u);
    cscr_replay.planes[2][1] = at[0];
    cscr_replay.layers[3][1] = at[1];
    // The same slot is written twice, so the address of the first move is gone before the replay
    // starts: layer 3 must end at (5, 6, 7), never passing on the (10, 20, 30) of at[1].
    cscr_replay.layers[3][1] = at[2];
    cscr_replay.layers[4][2] = at[3];
    cscr_replay.planes[1][3] = at[4];
    while (cscr_system.replay_stage < 6) cscr_replay_step(nullptr);
    const CPlane& p2 = engc_planes.planes[2];
    // 100, 50, 0, 128 doubled are 200, 100, 0, 256, the last clamped to 255. The total of 0 below
    // means no fade is left running, although the command asked for 60 frames.
    EXPECT_EQ(std::vector<int>(p2.colour, p2.colour + 4), std::vector<int>({200, 100, 0, 255}));
    EXPECT_EQ(p2.fade_total, 0);
    EXPECT_EQ(engc_planes.planes[1].pos_x, -10);
    EXPECT_EQ(engc_planes.planes[1].pos_y, 12);
    EXPECT_EQ(engc_planes.planes[1].move_total, 0);
    cscr_replay_step(nullptr);
    const CLayerRecord& l3 = engc_layer_set.layers[3];
    EXPECT_EQ(std::vector<int>({l3.x, l3.y, l3.z, l3.pos_total}), std::vector<int>({5, 6, 7, 0}));
    const CLayerRecord& l4 = engc_layer_set.layers[4];
    // The four bytes 16, 32, 48, 64 are doubled, and the one colour reaches all four corners.
    for (int corner = 0; corner < 4; corner++)
        EXPECT_EQ(std::vector<int>(l4.colours + 4 * corner, l4.colours + 4 * corner + 4),
                  std::vector<int>({32, 64, 96, 128}))
            << corner;
    EXPECT_EQ(l4.col_total, 0);
    // 21 steps of stage 9 and four more for stages 7, 8, 10 and 11.
    EXPECT_EQ(replay(), 25) << "stages 7 to 11";
    EXPECT_EQ(p2.fade_total, 0);
}

TEST_F(cscr_interp_replay, loads_hold_their_stage_until_pictures_and_layers_are_ready) {
    const auto at = install(R"(cmd 9010 07 00 05
cmd 9011 08 00 06 00
end
)");
    cscr_replay.planes[5][0] = at[0];
    cscr_replay.layers[6][0] = at[1];
    // Set to opaque so that the load's clearing can be seen; the plane would otherwise start at 0
    // and the check prove nothing.
    engc_planes.planes[5].colour[3] = 255;
    testing::internal::CaptureStderr();   // the picture file is missing
    cscr_replay_step(nullptr);
    testing::internal::GetCapturedStderr();
    EXPECT_EQ(engc_planes.planes[5].colour[3], 0) << "a load clears the plane's colour first";
    engc_planes.pictures[5].state = 1;   // the picture still loads
    // Several steps, not one, show that the stage waits on the state and does not merely run late.
    for (int k = 0; k < 5; k++) cscr_replay_step(nullptr);
    EXPECT_EQ(cscr_system.replay_stage, 0);
    engc_planes.pictures[5].state = 0;
    cscr_replay_step(nullptr);
    ASSERT_EQ(cscr_system.replay_stage, 1);
    testing::internal::CaptureStderr();
    cscr_replay_step(nullptr);
    testing::internal::GetCapturedStderr();
    EXPECT_EQ(engc_layer_set.layers[6].image_id, 8);
    engc_layer_set.layers[6].state = 1;   // the layer's image still loads
    for (int k = 0; k < 5; k++) cscr_replay_step(nullptr);
    EXPECT_EQ(cscr_system.replay_stage, 1);
    engc_layer_set.layers[6].state = 5;
    cscr_replay_step(nullptr);
    EXPECT_EQ(cscr_system.replay_stage, 2);
}

TEST_F(cscr_interp_replay, a_recorded_command_outside_the_program_or_too_short_is_passed_over) {
    const auto at = install("cmd 9000 10 10 10 10\nend\n");   // 12 bytes: too short for a plane colour
    // Well formed on purpose: length 16 and number 0x2328, which is 9000, with a full set of
    // operands. Only its address, on the stack and not in the program image, can have it passed
    // over.
    uint8_t outside[16] = {0xFF, 16, 0x28, 0x23, 0, 0, 0, 0, 100, 100, 100, 100, 0, 0, 0, 0};
    cscr_replay.planes[0][1] = at[0];
    cscr_replay.planes[1][1] = outside;
    testing::internal::CaptureStderr();
    // The same 36 steps as an empty record: a command passed over costs no step.
    EXPECT_EQ(replay(), 36);
    testing::internal::GetCapturedStderr();
    EXPECT_EQ(engc_planes.planes[0].colour[0], 0);
    EXPECT_EQ(engc_planes.planes[1].colour[0], 0);
}

// While skipping, a duration of 30 becomes 1, but one of 0 stays 0 and is not raised to 1. Bit 17
// of the context's flags keeps the full duration.
TEST_F(cscr_interp_replay, durations_shrink_while_skipping_unless_the_context_is_unskippable) {
    const struct {
        bool skip, unskippable;
        uint16_t frames, expect;
    } cases[] = {
        {false, false, 30, 30}, {true, false, 30, 1}, {true, true, 30, 30}, {true, false, 0, 0},
    };
    CScriptContext& c = cscr_system.contexts[0];
    for (const auto& k : cases) {
        // The operands follow an 8-byte head: x, y and z as 16-bit values, the frames low byte
        // first at offset 14, then layer 7 at offset 16.
        uint8_t cmd[18] = {0xFF, 18, 0, 0, 0, 0, 0, 0, 1, 0, 2, 0, 3, 0, (uint8_t)k.frames, (uint8_t)(k.frames >> 8), 7, 0};
        engc_state_bank->shared_flags = k.skip ? kCscrSharedSkip : 0;
        c.flags = k.unskippable ? 1ull << 17 : 0;
        // Clears the total the case before left, which could pass for this one's.
        engc_part_layer_reset(7);
        EXPECT_EQ(cscr_do_layer_move(&c, cmd), 0);
        EXPECT_EQ(engc_layer_set.layers[7].pos_total, k.expect) << k.skip << k.unskippable << k.frames;
    }
}

TEST_F(cscr_interp_replay, effect_waits_and_request_starts) {
    CScriptContext& c = cscr_system.contexts[3];
    c.mode = 1;
    const uint8_t wait[9] = {0xFF, 9, 0, 0, 0, 0, 0, 0, 1};
    EXPECT_EQ(cscr_do_fx_wait(&c, wait), 0) << "no effect plays: the slot is finished";
    EXPECT_EQ(c.mode, 1);
    const uint8_t start[16] = {0xFF, 16};
    EXPECT_EQ(cscr_do_request_start(&c, start, 0), 0);
    EXPECT_EQ(c.mode, 1);
    // With a last argument of 0 the context ran on in mode 1; with 3 the call answers 1 and leaves
    // the context in mode 50.
    EXPECT_EQ(cscr_do_request_start(&c, start, 3), 1);
    EXPECT_EQ(c.mode, 50);
    const uint8_t prepare[11] = {0xFF, 11, 0, 0, 0, 0, 0, 0, 4, 0, 1};
    EXPECT_EQ(cscr_do_fx_prepare(&c, prepare), 0);
    engc_state_bank->shared_flags = kCscrSharedSkip;
    EXPECT_EQ(cscr_do_fx_prepare(&c, prepare), 1) << "answers the skip bit";
    EXPECT_EQ(cscr_do_request_prepare(&c, prepare), 1);
}

TEST_F(cscr_interp_replay, the_rebuild_bits) {
    cscr_set_rebuild(3);
    EXPECT_TRUE(cscr_rebuild_active());
    cscr_set_rebuild_end(1);
    EXPECT_TRUE(cscr_rebuild_end_pending());
    // Bits 36 and 37 are the ones to be cleared; bit 0 stands for an unrelated flag that has to
    // survive.
    cscr_system.contexts[9].flags = 3ull << 36 | 1;
    cscr_clear_replay_bits();
    EXPECT_FALSE(cscr_rebuild_active());
    EXPECT_FALSE(cscr_rebuild_end_pending());
    EXPECT_EQ(cscr_system.contexts[9].flags, 1u);
}

TEST_F(cscr_interp_replay, clearing_keeps_the_task_slots_which_free_their_tasks) {
    gutil_task_free_group(-1);
    TaskSlot* t = gutil_task_create(1, 1, 0, [](TaskSlot*) {});
    ASSERT_NE(t, nullptr);
    cscr_replay.task_slots[3].task = t;
    // Any non-null address will do, as these slots are cleared and never replayed.
    cscr_replay.layers[2][1] = cscr_replay.sound.bgm_play = (const uint8_t*)"x";
    cscr_system.replay_stage = 7;
    cscr_replay_clear();
    EXPECT_EQ(cscr_system.replay_stage, 0);
    EXPECT_EQ(cscr_replay.layers[2][1], nullptr);
    EXPECT_EQ(cscr_replay.sound.bgm_play, nullptr);
    EXPECT_EQ(cscr_replay.task_slots[3].task, t);
    cscr_free_task_slots();
    EXPECT_EQ(cscr_replay.task_slots[3].task, nullptr);
    // The slot itself can still be read after its task is freed; a function of 0 marks it as free.
    EXPECT_EQ(t->function, 0u);
}
