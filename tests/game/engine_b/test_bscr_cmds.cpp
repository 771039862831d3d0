// Engine B's scene restore and its layer and panel commands through assembled scripts: normal play
// applies each command, fast-forward remembers the last command of each kind, and the restore
// replays them at once in its phases. Expected fields are worked out by hand.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "game/engine_b/banks.h"
#include "game/engine_b/draw.h"
#include "game/engine_b/engine_b.h"
#include "game/engine_b/part_reset.h"
#include "game/engine_b/parts/message.h"
#include "game/engine_b/parts/records.h"
#include "game/engine_b/script/script.h"
#include "game/foundation/heaps.h"
#include "game/util/task_slots.h"
#include "tests/game/app/app_env.h"
#include "tests/game/engine_b/bscr_program.h"

namespace {

// GoogleTest takes ownership of the environment, so the bare new needs no delete. The initialiser
// runs before main, which gets the environment registered before any test starts.
[[maybe_unused]] const auto* g_env = ::testing::AddGlobalTestEnvironment(new app_test::HeapEnv);

// The engine's state is global, so a test sees whatever the one before it left behind. SetUp
// therefore puts back what these tests change in common, and a test that needs more, such as the
// shake's task, clears it itself.
struct bscr_cmds : ::testing::Test {
    BScriptContext& c = bscr_system.ctx[0];
    void SetUp() override {
        // The layout tests set this to 1 and do not put it back, so it has to be cleared here.
        engb_part_layout_flag = 0;
        bscr_system_setup();
        bscr_system_clear_tables();
        engb_part_layers_reset();
        engb_part_widgets_reset();
        for (BPanel& p : engb_panel_table.a) p = {};
        engb_band_tween = {};
    }
    // The restore tables hold pointers into the loaded program, so they must not be followed after
    // this. SetUp clears them before the next test.
    void TearDown() override { bscr_programs_release(); }
    void load(const std::string& lines, uint64_t flags = 0) { bscr_test_load(lines, flags); }
    // Runs the lines for one frame; every command of these families goes on in the same frame.
    void run(const std::string& lines, uint64_t flags = 0) {
        // One step has to take the script to its end, which leaves mode 0; a command that holds
        // leaves another mode, as the page hold does with 12. The ASSERT returns only from run, so
        // the calling test carries on after a failure.
        load(lines, flags);
        b_script_step(&c);
        ASSERT_EQ(c.mode, 0) << "ran to its end";
    }
    // The offset of a program byte address.
    int64_t at(const uint8_t* p) const { return p ? p - bscr_system.program : -1; }
    // The last value is the length of the running move, not the frames left: 0 means the layer is
    // already in place.
    static std::vector<int32_t> place(int layer) {
        const BLayerSlot& s = engb_layer_set.slots[layer];
        return {s.x, s.y, s.z, s.move_total};
    }
};

TEST_F(bscr_cmds, with_every_table_empty_the_restore_reaches_phase_8_after_eleven_calls) {
    int calls = 0;
    EXPECT_FALSE(bscr_system_phase_done());
    while (!bscr_system_phase_done() && calls < 50) bscr_scene_restore_step(), calls++;
    // 2 * 3 + 5 = 11. The cap of 50 in the loop turns a restore that never finishes into a failure
    // here instead of a hang.
    EXPECT_EQ(calls, 11) << "two each for phases 0..2, one each for 3..7";
    bscr_scene_restore_step();
    EXPECT_TRUE(bscr_system_phase_done()) << "phase 8 stays";
    // Clearing the tables also rewinds the restore to its first phase and step, so a new restore
    // can run afterwards.
    bscr_system_clear_tables();
    EXPECT_FALSE(bscr_system_phase_done());
    EXPECT_EQ(bscr_system.step, 0);
}

// The first half runs one layer_move under different flags. Normal play starts a 30-frame move,
// skipping cuts it to 1 frame unless the skip is blocked, and both forwarding flags leave the
// layer alone and only remember the command. Layer 10 is past the last slot and is ignored.
TEST_F(bscr_cmds, layer_commands_apply_in_play_and_are_remembered_and_replayed_at_once_in_fast_forward) {
    struct Case {
        const char* script;
        uint64_t flags;
        std::vector<int32_t> place;   // layer 2: x, y, z, frames of its move
    } cases[] = {
        {"layer_move 100 50 12000 30 2", 0, {0, 0, 0, 30}},
        {"layer_move 100 50 12000 0 2", 0, {100, 50, 12000, 0}},
        {"layer_move 100 50 12000 30 2", bflag::kSkip, {0, 0, 0, 1}},
        {"layer_move 100 50 12000 30 2", bflag::kSkip | bflag::kSkipBlocked, {0, 0, 0, 30}},
        {"layer_move 100 50 12000 30 2", bflag::kLoadForward, {0, 0, 0, 0}},
        {"layer_move 100 50 12000 30 2", bflag::kFastForward, {0, 0, 0, 0}},
        {"layer_move 100 50 12000 30 10", 0, {0, 0, 0, 0}},
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(k.script + std::string(" flags ") + std::to_string(k.flags));
        engb_part_layers_reset();
        // Zeroed by hand so that a 0 in a case means the command has not moved the layer. The
        // script is stepped but the layers are not, so a 30-frame move still stands at its start.
        for (BLayerSlot& s : engb_layer_set.slots) s.x = s.y = s.z = 0;
        bscr_system_clear_tables();
        run(k.script, k.flags);
        EXPECT_EQ(place(2), k.place);
        // The table keeps the command's place in the program, not a copy of its values: the only
        // command of these scripts lies at offset 16. With no forwarding the pointer stays null,
        // which at() turns into -1.
        EXPECT_EQ(at(bscr_restore_tables.layer[2].move), bscr_forwarding(&c) ? 8 + 8 : -1);
    }

    // Remembered in fast-forward; the restore puts the last move in place at once.
    engb_part_layers_reset();
    bscr_system_clear_tables();
    run("layer_move 10 20 100 30 4\nlayer_move 100 50 12000 30 4\nlayer_colour 64 128 200 32 40 4\nlayer_pass 4 1",
        bflag::kLoadForward);
    // Read before the restore, to show further down that fast-forward left the pass alone and that
    // the restore is what set it to 1.
    const int32_t pass_before = engb_layer_set.slots[4].pass;
    int calls = 0;
    while (!bscr_system_phase_done() && calls < 50) bscr_scene_restore_step(), calls++;
    EXPECT_EQ(calls, 11);
    const BLayerSlot& s = engb_layer_set.slots[4];
    EXPECT_EQ(place(4), (std::vector<int32_t>{100, 50, 12000, 0}));
    // 64 becomes 128, 32 becomes 64, and 128 would become 256 and is held at 255, while 200 comes
    // through as 200. Entry 15 shows that the last of the four sets of four takes the same colour.
    EXPECT_EQ(std::vector<int32_t>({s.colour[0], s.colour[1], s.colour[2], s.colour[3], s.colour[15]}),
              std::vector<int32_t>({128, 255, 200, 64, 64}));
    EXPECT_EQ(s.colour_total, 0);
    EXPECT_NE(pass_before, 1);
    EXPECT_EQ(s.pass, 1);
    // The first move lies at 16 and takes 14 bytes, so the second starts at 30 and its frame count
    // is at 40. The restore moves at once without writing a 0 there.
    EXPECT_EQ(bscr_system.program[8 + 8 + 14 + 10], 30) << "the program's frame count is unchanged";
}

// The order of the script matters: the image comes last, so it drops the colour, move and
// rectangle remembered before it. The colour is not lost, since it is applied to the layer as it
// is dropped.
TEST_F(bscr_cmds, a_layer_image_in_fast_forward_forgets_the_layers_settings_and_applies_its_colour_at_once) {
    run("layer_colour 128 128 128 128 60 3\nlayer_move 1 2 3 30 3\nlayer_rect 0 0 10 10 0 3\nlayer_image 9000 3",
        bflag::kFastForward);
    const BRestoreLayer& e = bscr_restore_tables.layer[3];
    EXPECT_TRUE(e.image && !e.move && !e.colour && !e.source_rect);
    EXPECT_EQ(engb_layer_set.slots[3].colour[0], 255) << "the remembered colour, without its fade";
    EXPECT_EQ(engb_layer_set.slots[3].colour_total, 0);
    EXPECT_EQ(bscr_u16(e.image + 4), 9000) << "kept without the shifted layout";

    engb_part_layout_flag = 1;
    bscr_system_clear_tables();
    run("layer_image 9000 3", bflag::kFastForward);
    const uint8_t* cmd = bscr_restore_tables.layer[3].image;
    // Here the command's own bytes change, unlike the frame count of a restored move, so anything
    // that reads this command later finds 2470.
    EXPECT_EQ(bscr_u16(cmd + 4), 2470) << "written into the program";
}

// The third case is the plain shift: 300 - 128 = 172 and 200 - 96 = 104. In the first, x follows
// it (200 - 128 = 72) but a y of 32 goes to 25; in the second, y follows it (96 - 96 = 0) but an x
// of 64 goes to 120. The depth is never shifted.
TEST_F(bscr_cmds, the_shifted_layout_moves_centres_and_places_layers_by_rule) {
    engb_part_layout_flag = 1;
    struct Case {
        const char* script;
        std::vector<int32_t> place;
    } cases[] = {
        {"layer_move 200 32 5 0 1", {72, 25, 5, 0}},
        {"layer_move 64 96 5 0 1", {120, 0, 5, 0}},
        {"layer_move 300 200 5 0 1", {172, 104, 5, 0}},
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(k.script);
        run(k.script);
        EXPECT_EQ(place(1), k.place);
    }
}

TEST_F(bscr_cmds, commands_wait_for_the_page_and_bad_indexes_are_skipped) {
    load("layer_move 1 2 3 0 0", bflag::kPageOutput);
    engb_text_window.shown = 0;
    const int32_t pos = c.pos;
    b_script_step(&c);
    EXPECT_EQ(c.mode, 12) << "the page hold";
    // The position stays on the command, so it can still run once the hold ends.
    EXPECT_EQ(c.pos, pos) << "not consumed";

    // The index is the last operand of layer_size and panel_move but the first of layer_pass and
    // panel_mode, so the bad ones are layers 10 and 65535 and panels 2 and 9. The script must
    // still reach its end, so a skipped command has to consume its operands.
    for (const char* script : {"layer_size 10 10 0 10", "layer_pass 65535 1", "panel_move 1 2 3 0 2", "panel_mode 9 1"}) {
        SCOPED_TRACE(script);
        bscr_system_clear_tables();
        run(script, bflag::kFastForward);
        // The whole table is compared byte by byte with an empty one, so an entry written for a
        // wrong layer or panel would show too.
        EXPECT_EQ(memcmp(&bscr_restore_tables, &(const BRestoreTables&)BRestoreTables{}, sizeof(BRestoreTables)), 0)
            << "nothing remembered";
    }
}

TEST_F(bscr_cmds, panel_commands_convert_their_colour_and_a_reset_forgets_the_panel) {
    run("panel_colour 64 128 200 0 0 1\npanel_colour 64 128 200 0 0 1");
    const BPanel& p = engb_panel_table.a[1];
    // Panels cap where layers do not: 200 doubles to 400 and is held at 255, while a layer keeps
    // 200.
    EXPECT_EQ(std::vector<int32_t>(p.colour, p.colour + 4), (std::vector<int32_t>{128, 255, 255, 0}))
        << "the same both times";
    run("panel_move 10 20 30 0 0\npanel_scale 50 50 0 0\npanel_image 7 0\npanel_mode 0 2", bflag::kFastForward);
    // A reference into the live table, so the checks after panel_reset see the entry as that
    // command leaves it.
    const BRestorePanel& e = bscr_restore_tables.panel[0];
    EXPECT_TRUE(e.image && e.mode && !e.move && !e.scale) << "the image forgets what came before it";
    run("panel_reset 0", bflag::kFastForward);
    EXPECT_TRUE(!e.image && !e.mode);
    EXPECT_EQ(engb_panel_table.a[0].effect, -1) << "and the panel is reset at once";

    // The shared layer offset: 20 frames become 1 while skipping.
    run("layer_offset 12 -8 20", bflag::kSkip);
    // A length of 1 rather than 0: the offset still goes through its move, as a skipped layer_move
    // does.
    EXPECT_EQ(engb_layer_set.shared_total, 1);
    EXPECT_EQ(engb_layer_set.shared_to_y, -8);
}

TEST_F(bscr_cmds, widget_commands_are_remembered_in_fast_forward_and_an_image_forgets_the_rest) {
    run("widget_colour 128 0 0 128 0 2\nwidget_move 30 40 0 2");
    const BWidget& w = engb_widget_table.widgets[2];
    EXPECT_EQ(std::vector<int32_t>({w.x, w.y, w.colour[0], w.colour[3], w.colour[12]}),
              std::vector<int32_t>({30, 40, 255, 255, 255})) << "normal play";
    bscr_system_clear_tables();
    run("widget_move 1 2 10 2\nwidget_size 8 8 0 2", bflag::kFastForward);
    const BRestoreWidget& e = bscr_restore_tables.widget[2];
    EXPECT_TRUE(e.move && e.size && !e.image && !e.colour);
    EXPECT_EQ(w.x, 30) << "not moved";
    run("widget_image 5 2", bflag::kFastForward);
    EXPECT_TRUE(e.image && !e.move && !e.size);
    // The colour was 255 from the normal play above, so the 0 comes from the image command itself,
    // which does this without waiting for the restore.
    EXPECT_EQ(w.colour[0], 0) << "the widget's colours set at once";
    EXPECT_EQ(w.colour[3], 0);

    // The wait takes its widget through the operand rule; in fast-forward it does not wait.
    load("wait_widget r2");
    // The operand r2 reads args[2], so the wait must be for widget 4 and not for widget 2.
    c.args[2] = 4;
    b_script_step(&c);
    EXPECT_EQ(c.item_arg, 4);
    load("wait_widget 3", bflag::kFastForward);
    // Cleared so that the 4 of the previous wait cannot be mistaken for a result; a wait that took
    // hold would store 3.
    c.item_arg = 0;
    b_script_step(&c);
    EXPECT_EQ(c.item_arg, 0);

    bscr_system_clear_tables();
    run("widget_move 1 2 0 6\nwidget_move 1 2 0 r3");
    EXPECT_EQ(memcmp(&bscr_restore_tables, &(const BRestoreTables&)BRestoreTables{}, sizeof(BRestoreTables)), 0);
}

TEST_F(bscr_cmds, the_band_tween_overlay_a_and_the_shake) {
    struct Case {
        uint64_t flags;
        int32_t frames;
    } band[] = {{0, 40}, {bflag::kSkip, 0}, {bflag::kLoadForward, 0}};
    // Skipping gives 0 frames here, where a layer's move keeps 1, and fast-forward applies the
    // command instead of only remembering it. The tween is seeded again for each case so that it
    // always starts from 200.
    for (const Case& k : band) {
        engb_band_tween = {0, 200, 200, 0, 0};
        run("band_off 40", k.flags);
        EXPECT_EQ(engb_band_tween.frames, k.frames) << k.flags;
        EXPECT_EQ(engb_band_tween.from, 200);
        EXPECT_EQ(engb_band_tween.to, 0);
    }
    // Only the fourth value is converted, 128 to 255 and below 64 to 128.
    run("overlay_a 10 20 30 128 0");
    EXPECT_EQ(engb_screen_fx.overlay_a.current[3], 255);
    EXPECT_EQ(engb_screen_fx.overlay_a.current[0], 10) << "red, green and blue as they stand";
    run("overlay_a 10 20 30 64 0", bflag::kFastForward);
    EXPECT_EQ(engb_screen_fx.overlay_a.current[3], 128) << "also in fast-forward";

    gutil_task_clear_all();
    // Nulled together with the task slots, so a pointer found after the command can only come from
    // that command.
    engb_screen_fx.shake_task = nullptr;
    run("shake 30 0 5 1");
    ASSERT_NE(engb_screen_fx.shake_task, nullptr);
    const BShake& sh = *(const BShake*)engb_screen_fx.shake_task->data;
    EXPECT_EQ(sh.frames, 30);
    EXPECT_EQ(sh.spread, 8);
    run("shake 30 0 0 1", bflag::kFastForward);
    EXPECT_NE(engb_screen_fx.shake_task, nullptr) << "fast-forward neither stops nor starts";
    run("shake 30 0 0 1");
    EXPECT_EQ(engb_screen_fx.shake_task, nullptr) << "amplitude 0 stops it";
}

// The same scene played through and fast-forwarded then restored ends with the same layers; the
// widget (which steps only once it has a picture) takes its remembered settings at once.
TEST_F(bscr_cmds, a_fast_forwarded_scene_restores_to_where_playing_it_through_ends) {
    // The two moves of layer 1 run in the same frame, so the second replaces the first before it
    // has moved anything, and the fast-forward likewise remembers only the second. Both ways must
    // end at 80, 60, 12600.
    const std::string scene =
        "layer_move 40 30 12500 30 1\nlayer_colour 128 64 32 128 10 1\nlayer_size 200 100 5 1\n"
        "layer_pass 1 0\nlayer_move 80 60 12600 20 1\nwidget_move 12 14 25 3\n"
        "widget_colour4 128 128 128 128 0 0 0 128 64 64 64 64 1 2 3 4 15 3\nwidget_rect 0 0 64 32 5 3";
    // Returns a copy, so the played state outlives the reset of the layers below.
    auto layer = [] {
        const BLayerSlot& l = engb_layer_set.slots[1];
        std::vector<int32_t> v = {l.x, l.y, l.z, l.w, l.h, l.pass};
        v.insert(v.end(), l.colour, l.colour + 16);
        return v;
    };
    run(scene);
    // 40 frames outlast the longest fade or move in the scene, so every layer has settled before
    // it is read.
    for (int f = 0; f < 40; f++)
        for (BLayerSlot& s : engb_layer_set.slots) engb_part_layer_step(&s);
    const std::vector<int32_t> played = layer();
    EXPECT_EQ(std::vector<int32_t>(played.begin(), played.begin() + 3), (std::vector<int32_t>{80, 60, 12600}));

    engb_part_layers_reset();
    engb_part_widgets_reset();
    bscr_system_clear_tables();
    run(scene, bflag::kFastForward);
    int calls = 0;
    while (!bscr_system_phase_done() && calls < 50) bscr_scene_restore_step(), calls++;
    EXPECT_EQ(layer(), played);
    const BWidget& w = engb_widget_table.widgets[3];
    // The 25-frame move is already over: the restore places the widget without starting a move.
    EXPECT_EQ(std::vector<int32_t>({w.x, w.y, w.move_total}), std::vector<int32_t>({12, 14, 0}));
    EXPECT_EQ(std::vector<int32_t>(w.colour, w.colour + 16),
              (std::vector<int32_t>{255, 255, 255, 255, 0, 0, 0, 255, 128, 128, 128, 128, 2, 4, 6, 8}));
    EXPECT_EQ(std::vector<int32_t>(w.src, w.src + 4), (std::vector<int32_t>{0, 0, 64, 32}));
}

}  // namespace
