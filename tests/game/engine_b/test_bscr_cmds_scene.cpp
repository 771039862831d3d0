// Engine B's object, sound, bank and frame box commands and the script overlay through assembled
// scripts: play applies each command, fast-forward remembers the lasting ones, and the restore
// rebuilds what playing the scene through leaves. Expected fields are worked out by hand.
#include <gtest/gtest.h>

#include <cstring>
#include <map>
#include <string>
#include <vector>

#include "game/engine_b/banks.h"
#include "game/engine_b/engine_b.h"
#include "game/engine_b/p1_data.h"
#include "game/engine_b/part_reset.h"
#include "game/engine_b/parts/message.h"
#include "game/engine_b/parts/part_files.h"
#include "game/engine_b/parts/records.h"
#include "game/engine_b/script/script.h"
#include "game/foundation/game_data.h"
#include "game/foundation/handles.h"
#include "game/foundation/heaps.h"
#include "game/gfx/gfx_textures.h"
#include "game/util/sound_table.h"
#include "tests/game/app/app_env.h"
#include "tests/game/engine_b/bscr_program.h"

namespace {

// Runs during static initialisation. GoogleTest takes ownership of the environment object, so
// nothing in the tests may delete it.
[[maybe_unused]] const auto* g_env = ::testing::AddGlobalTestEnvironment(new app_test::HeapEnv);

// Object pictures: every "engb/objectNNNN.tex" is a 64 x 32 texture the test owns.
std::map<std::string, EngineTexture> g_pictures;
// The first callback gives 16 for a name that begins with the 11 characters "engb/object" and 0
// for other names. The second hands out a heap block of the requested size without filling it. The
// third ignores those bytes and builds the handle from the name alone.
const EngbPartFileOps kFiles = {
    [](const char* name) -> uint32_t { return strncmp(name, "engb/object", 11) == 0 ? 16u : 0u; },
    [](const char*, uint32_t size) -> void* { return gmem_alloc(size); },
    [](RefHandle* out, uint32_t, const char* name, const void*, uint32_t) {
        // The map creates the entry at its first use and finds the same one for the same name
        // later. Map nodes keep their address while others are added, so the pointer in a handle
        // stays good as more pictures are loaded.
        EngineTexture& t = g_pictures[name];
        strncpy(t.name, name, sizeof t.name - 1);
        // The map owns the memory, so the count starts at 1000 to keep ordinary releases from
        // bringing it down to zero.
        t.width = 64, t.height = 32, t.refs = 1000, t.destroy_now = 1;
        handle_init_from_ptr(out, (EngineResource*)&t, 1, 0);
    },
};

// The tests step context 0 by hand and read the results straight from the engine's global tables.
// Those globals outlive a test, so SetUp puts them back to a known state before each one.
struct bscr_cmds_scene : ::testing::Test {
    BScriptContext& c = bscr_system.ctx[0];
    // The reference stays good when a test assigns an empty value to gutil_snd_state, since that
    // overwrites the groups in place.
    const SoundGroup& snd = gutil_snd_state.groups[1];
    void SetUp() override {
        engb_part_layout_flag = 0;
        engb_part_display_setup(1);
        engb_part_file_ops_set(&kFiles);
        bscr_system_setup();
        bscr_system_clear_tables();
        engb_object_table_reset();
        engb_part_layers_reset();
        engb_part_widgets_reset();
        engb_part_clear_b();
        gutil_snd_state = {};
        memset(engb_game_bank, 0, sizeof *engb_game_bank);
        memset(engb_system_bank, 0, sizeof *engb_system_bank);
        engb_band_tween = {};
    }
    // The objects are released while the file callbacks are still installed, and only then are the
    // callbacks taken away.
    void TearDown() override {
        bscr_programs_release();
        for (int i = 0; i < kEngbObjects; i++) engb_part_object_release(i);
        engb_part_file_ops_set(nullptr);
        // Some tests install a GameData that lives on their own stack. The shared data has to go
        // back in before the next test, or the engine would keep reading a dead object.
        game_data_install(&app_test::kData);
    }
    // Loads without stepping, so that a test can set registers, the window or the sound state
    // before the first command runs.
    void load(const std::string& lines, uint64_t flags = 0) { bscr_test_load(lines, flags); }
    // Runs the lines for one frame; none of these commands ends the frame.
    void run(const std::string& lines, uint64_t flags = 0) {
        load(lines, flags);
        b_script_step(&c);
        // Mode 0 after one step proves that no command waited or ended the frame. The assertion
        // only leaves this helper; the calling test carries on with its own checks.
        ASSERT_EQ(c.mode, 0) << "ran to its end";
    }
    // The limit of 50 calls turns a restore that does not finish into a failure instead of an
    // endless loop.
    void restore() {
        int calls = 0;
        while (!bscr_system_phase_done() && calls < 50) bscr_scene_restore_step(), calls++;
        ASSERT_TRUE(bscr_system_phase_done());
    }
    // Compares the tables byte by byte with a zeroed copy, so a single remembered command position
    // anywhere makes it false.
    static bool tables_empty() {
        static const BRestoreTables empty{};
        return memcmp(&bscr_restore_tables, &empty, sizeof empty) == 0;
    }
    // Turns a remembered pointer into its offset in the program. A null entry gives -1, which
    // cannot be mistaken for a command, as the first one sits at offset 16.
    int64_t at(const uint8_t* p) const { return p ? p - bscr_system.program : -1; }
    static const BObjectRecord& object(int32_t index) { return engb_object_store.objects[index]; }
    static std::vector<int32_t> move_of(const BObjectRecord& o) {
        return {o.x, o.y, o.z, o.to_x, o.to_y, o.to_z, o.move_total};
    }
};

TEST_F(bscr_cmds_scene, object_commands_in_play) {
    // A move over 20 frames leaves x, y, z at the start and stores the target. Skipping cuts the
    // 20 to 1 unless the skip is blocked. With 0 frames the place is written at once and the
    // target fields stay 0. Layout 1 scales x and y by 0.36 but not z: 200, 150 becomes 72, 54.
    // Operand 300 reaches record 128.
    struct Case {
        const char* script;
        uint64_t flags;
        int32_t set_a;
        int32_t index;                 // the object record that changes
        std::vector<int32_t> move;     // x, y, z, to x, to y, to z, frames
    } cases[] = {
        {"object_move 100 50 12000 20 5", 0, 0, 5, {0, 0, 0, 100, 50, 12000, 20}},
        {"object_move 100 50 12000 20 5", bflag::kSkip, 0, 5, {0, 0, 0, 100, 50, 12000, 1}},
        {"object_move 100 50 12000 20 5", bflag::kSkip | bflag::kSkipBlocked, 0, 5, {0, 0, 0, 100, 50, 12000, 20}},
        {"object_move 100 50 12000 0 5", bflag::kSkip, 0, 5, {100, 50, 12000, 0, 0, 0, 0}},
        {"object_move 200 150 7 0 5", 0, 1, 5, {72, 54, 7, 0, 0, 0, 0}},
        {"object_move 1 2 3 0 300", 0, 0, 128, {1, 2, 3, 0, 0, 0, 0}},
        {"object_move 1 2 3 0 r1", 0, 0, 9, {1, 2, 3, 0, 0, 0, 0}},
        {"object_move 1 2 3 0 0\nobject_centre 0 44 0", 0, 0, 0, {240, 136, 44, 0, 0, 0, 0}},
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(k.script);
        engb_object_table_reset();
        engb_part_layout_flag = k.set_a;
        load(k.script, k.flags);
        // Only the r1 case reads this register: it makes the operand name record 9. It is written
        // between load and step so that the command sees it.
        c.args[1] = 9;
        b_script_step(&c);
        EXPECT_EQ(move_of(object(k.index)), k.move);
        // Commands applied in play leave nothing in the restore tables; only a fast-forward fills
        // them.
        EXPECT_TRUE(tables_empty());
    }

    engb_object_table_reset();
    // The commands with a duration use 0 frames here, so the fields hold their final values after
    // this single step.
    run("object_image 3 5\nobject_colour 64 64 64 128 0 5\nobject_size 20 10 0 5\nobject_rect 1 2 30 40 0 5\n"
        "object_pass 5 2\nobject_follow 5 1\nobject_nop 7 7");
    const BObjectRecord& o = object(5);
    EXPECT_EQ(std::vector<int32_t>({o.state, o.image, o.w, o.h, o.pass, o.link}),
              std::vector<int32_t>({4, 3, 20, 10, 2, 1}));
    // The one colour of the script is stored four times over. Script colours run to 128: 64 is
    // stored as 128 and 128 as 255.
    EXPECT_EQ(std::vector<int32_t>(o.colour, o.colour + 16),
              std::vector<int32_t>({128, 128, 128, 255, 128, 128, 128, 255, 128, 128, 128, 255, 128, 128, 128, 255}));
    EXPECT_EQ(std::vector<int32_t>(o.src, o.src + 4), std::vector<int32_t>({1, 2, 30, 40}));

    // The page hold: with text shown and output on the move waits, unconsumed; text alone does not hold.
    load("object_move 1 2 3 0 6", bflag::kPageOutput | bflag::kTextOn);
    // Set after the load and before the step, so the window counts as not yet shown when the
    // command looks at it.
    engb_text_window.shown = 0;
    b_script_step(&c);
    EXPECT_EQ(c.mode, 12);
    EXPECT_EQ(c.pos, 0);
    EXPECT_EQ(object(6).x, 0);
    run("object_move 1 2 3 0 6", bflag::kPageOutput);
    EXPECT_EQ(object(6).x, 1);

    // Ids 260..299 name no record: skipped, in fast-forward too.
    run("object_move 1 2 3 0 260\nobject_image 3 299", bflag::kFastForward);
    EXPECT_TRUE(tables_empty());
}

TEST_F(bscr_cmds_scene, object_commands_in_fast_forward_fill_the_objects_row_and_the_view_offset_moves) {
    // The first move has a second purpose: the image that follows starts the object afresh, so the
    // row must end up pointing at the later move.
    run("object_move 1 2 3 0 5\nobject_image 3 5\nobject_move 10 20 30 5 5\nobject_colour 1 2 3 4 0 5\n"
        "object_follow 5 1",
        bflag::kLoadForward);
    // The row holds pointers into the loaded program, one place for each kind of command. A kind
    // the script did not use stays null, as the size does here.
    uint8_t* const* row = bscr_restore_tables.object[5];
    // The sums are command lengths from offset 16: a move takes 14 bytes, an image 8 and a colour
    // 12. That puts the image at 30, the second move at 38, the colour at 52 and the follow at 64.
    EXPECT_EQ(at(row[kObjectImage]), 16 + 14);
    EXPECT_EQ(at(row[kObjectMove]), 16 + 14 + 8) << "the move before the image is forgotten";
    EXPECT_EQ(at(row[kObjectColour]), 16 + 14 + 8 + 14);
    EXPECT_EQ(at(row[kObjectFollowView]), 16 + 14 + 8 + 14 + 12);
    EXPECT_EQ(row[kObjectSize], nullptr);
    EXPECT_EQ(object(5).state, 0) << "nothing applied";
    EXPECT_EQ(object(5).x, 0);

    // A command that named its object or widget through a register comes back to the same one,
    // whatever the registers hold at the restore.
    bscr_system_clear_tables();
    load("object_move 1 2 3 0 r1\nwidget_move 4 5 0 r2", bflag::kFastForward);
    c.args[1] = 7, c.args[2] = 4;
    b_script_step(&c);
    // With both registers at 0, a restore that read them again would move object 0 and widget 0.
    // The checks below therefore look at those two as well.
    c.args[1] = c.args[2] = 0;
    restore();
    EXPECT_EQ(std::vector<int32_t>({object(7).x, object(7).y, object(7).z, object(0).x}),
              std::vector<int32_t>({1, 2, 3, 0}));
    const BWidget* w = engb_widget_table.widgets;
    EXPECT_EQ(std::vector<int32_t>({w[4].x, w[4].y, w[0].x}), std::vector<int32_t>({4, 5, 0}));

    // The view offset is applied while fast-forwarding too; over frames it slides there.
    run("view_offset 10 -4 0", bflag::kFastForward);
    EXPECT_EQ(std::vector<int32_t>({engb_object_store.link_x, engb_object_store.link_y}),
              std::vector<int32_t>({10, -4}));
    // The slide starts from the 10, -4 left by the run before. Six updates bring it to step 5: 10
    // + 20 x 5 / 10 = 20 and -4 + 10 x 5 / 10 = 1. Five more reach the target and clear the total.
    run("view_offset 30 6 10");
    engb_part_objects_update();
    EXPECT_EQ(engb_object_store.link_x, 10) << "step 0 of 10";
    for (int f = 0; f < 5; f++) engb_part_objects_update();
    EXPECT_EQ(std::vector<int32_t>({engb_object_store.link_x, engb_object_store.link_y}),
              std::vector<int32_t>({20, 1})) << "step 5 of 10";
    for (int f = 0; f < 5; f++) engb_part_objects_update();
    EXPECT_EQ(std::vector<int32_t>({engb_object_store.link_x, engb_object_store.link_y, engb_object_store.link_total}),
              std::vector<int32_t>({30, 6, 0}));
}

TEST_F(bscr_cmds_scene, sound_commands) {
    // Channel A play adds 1000 to its number, so 5 becomes 1005, while the direct play keeps 601.
    // Channel B turns 300 into 254 but keeps 302. A volume given with a duration is stored as the
    // target at once. A stop clears id and state and leaves the volume, and a channel A fade still
    // stores its volume during fast-forward.
    struct Case {
        const char* script;
        uint64_t flags;
        // music id, state, volume; channel A id, state, volume; channel B id, volume, value
        std::vector<int32_t> sound;
    } cases[] = {
        {"music_play 12 100", 0, {12, 2, 100, 0, 0, 0, 0, 0, 0}},
        {"music_play 12 100\nmusic_level 300 77", 0, {12, 2, 77, 0, 0, 0, 0, 0, 0}},
        {"music_play 12 100\nmusic_volume 30 64", 0, {12, 2, 64, 0, 0, 0, 0, 0, 0}},
        {"music_play 12 100\nmusic_stop", 0, {0, 0, 100, 0, 0, 0, 0, 0, 0}},
        {"music_play 12 100\nmusic_stop", bflag::kFastForward, {0, 0, 0, 0, 0, 0, 0, 0, 0}},
        {"sound_a_play 5 90", 0, {0, 0, 0, 1005, 2, 90, 0, 0, 0}},
        {"sound_a_play 5 90", bflag::kFastForward, {0, 0, 0, 0, 0, 0, 0, 0, 0}},
        {"sound_a_direct 601 90", 0, {0, 0, 0, 601, 2, 90, 0, 0, 0}},
        {"sound_a_play 5 90\nsound_a_volume 30 40", 0, {0, 0, 0, 1005, 2, 40, 0, 0, 0}},
        {"sound_a_play 5 90\nsound_a_fade 40 0 30", bflag::kFastForward, {0, 0, 0, 0, 0, 40, 0, 0, 0}},
        {"sound_a_play 5 90\nsound_a_stop", 0, {0, 0, 0, 0, 0, 90, 0, 0, 0}},
        {"sound_a_play 5 90\nsound_a_stop_now", 0, {0, 0, 0, 0, 0, 90, 0, 0, 0}},
        {"sound_b_play 300 80 0 7", 0, {0, 0, 0, 0, 0, 0, 254, 80, 7}},
        {"sound_b_play 302 80 0 7\nsound_b_volume 50 0 10", 0, {0, 0, 0, 0, 0, 0, 302, 50, 7}},
        {"effect 3 100 0 0", bflag::kFastForward, {0, 0, 0, 0, 0, 0, 0, 0, 0}},
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(k.script + std::string(" flags ") + std::to_string(k.flags));
        // Each case starts from silence; otherwise a volume left by the one before, which a stop
        // does not clear, would show up in the nine numbers.
        gutil_snd_state = {};
        run(k.script, k.flags);
        EXPECT_EQ(std::vector<int32_t>({snd.music_id, snd.music_state, snd.music_volume, snd.effect_ids[0],
                                        snd.effect_states[0], snd.effect_volumes[0], snd.loop_ids[0],
                                        snd.loop_volumes[0], snd.loop_extras[0]}),
                  k.sound);
    }

    // The direct play maps 600 and writes the new id into the program.
    run("sound_a_direct 600 90");
    EXPECT_EQ(snd.effect_ids[0], 579);
    // The first command starts at 16 and its sound number lies 4 bytes into it. The program bytes
    // themselves are changed, so a later pass over this command reads 579.
    EXPECT_EQ(bscr_u16(bscr_system.program + 16 + 4), 579);

    // The page hold keeps the music back until the page is shown.
    gutil_snd_state = {};
    load("music_play 12 100", bflag::kPageOutput | bflag::kTextOn);
    engb_text_window.shown = 0;
    b_script_step(&c);
    EXPECT_EQ(c.mode, 12);
    EXPECT_EQ(snd.music_id, 0);

    // The wait commands: a mode in play; in fast-forward nothing, the last two stopping channel A.
    struct Wait {
        BScriptHandler handler;
        int32_t mode;
    } waits[] = {{bscr_cmd_wait_sound_13, 13}, {bscr_cmd_wait_sound_24, 24}, {bscr_cmd_wait_sound_37, 37},
                 {bscr_cmd_wait_sound_38, 38}, {bscr_cmd_wait_sound_40, 40}, {bscr_cmd_wait_sound_41, 41}};
    for (const Wait& w : waits) {
        SCOPED_TRACE(w.mode);
        // The handlers are called directly, so the loaded command only gives them something to
        // consume. Its 4 bytes are why the position ends at 4 for all six.
        load("wait_sound_13");
        c.item_arg = 5;
        EXPECT_EQ(w.handler(&c), 0);
        EXPECT_EQ(c.mode, w.mode);
        // Only the handler for mode 37 resets the argument; the 5 written above shows that the
        // others leave it alone.
        EXPECT_EQ(c.item_arg, w.mode == 37 ? -1 : 5);
        EXPECT_EQ(c.pos, 4);
        load("wait_sound_13", bflag::kFastForward);
        // Gives channel A a playing sound, so that a stop can be seen as state 0 against the 2 of
        // a sound left running.
        gutil_snd_chan_play(1, 0, 9, 100);
        EXPECT_EQ(w.handler(&c), 0);
        EXPECT_EQ(c.mode, 1);
        EXPECT_EQ(snd.effect_states[0], w.mode >= 40 ? 0 : 2);
    }
}

// The three runs share one set of tables, so a later run shows what its commands remove from what
// earlier ones remembered.
TEST_F(bscr_cmds_scene, sound_commands_in_fast_forward_remember_and_stops_forget) {
    const BRestoreSound& t = bscr_restore_tables.sound;
    run("music_prepare 12 0 500\nmusic_play 12 100\nmusic_volume 0 90\nsound_a_prepare 4\nsound_b_prepare 301\n"
        "sound_b_play 301 70 0 2\nsound_b_volume 60 0 0",
        bflag::kFastForward);
    // The offsets follow from the command lengths: 12 for the music prepare, 7 each for music play
    // and volume, 6 for each channel prepare and 10 for the channel B play.
    EXPECT_EQ(std::vector<int64_t>({at(t.music_prepare), at(t.music_play), at(t.music_volume), at(t.chan_a_prepare),
                                    at(t.chan_b_prepare), at(t.chan_b_play), at(t.chan_b_volume)}),
              std::vector<int64_t>({16, 28, 35, 42, 48, 54, 64}));
    EXPECT_EQ(snd.music_id, 0) << "nothing played";
    run("music_play 13 100", bflag::kFastForward);
    EXPECT_TRUE(t.music_play && !t.music_volume) << "a new play forgets the volume";
    // Starts real music outside the script, since the fast-forwarded plays above left none for
    // music_stop to end.
    gutil_snd_bgm_play(1, 12, 100, 0, -1);
    run("music_stop\nsound_a_play 4 100\nsound_b_stop", bflag::kFastForward);
    // Nothing is left: the stops drop the music and channel B entries, the channel A play is not
    // remembered, and the earlier channel A prepare does not outlast it.
    EXPECT_TRUE(tables_empty());
    EXPECT_EQ(snd.music_state, 0) << "the music stops at once";
    EXPECT_EQ(snd.effect_ids[0], 0) << "nothing played";
}

TEST_F(bscr_cmds_scene, variable_arithmetic_is_clamped_to_16_bits) {
    // The last operand picks the operation: 0 sets, 1 adds, 2 subtracts, 3 multiplies, 4 divides,
    // then and, or, xor. So 300 x 300 = 90000 clamps to 32767 and 100 / -7 truncates to -14. A
    // division by 0 keeps the value but still clamps it, as 40000 shows, and the unknown operation
    // 9 changes nothing.
    struct Case {
        int32_t var, before;
        const char* script;
        int32_t after;
    } cases[] = {
        {5, 30000, "var_op 5000 5 1", 32767},    {5, -30000, "var_op 5000 5 2", -32768},
        {5, 100, "var_op 0 5 4", 100},           {5, 100, "var_op -7 5 4", -14},
        {5, 40000, "var_op 0 5 4", 32767},       {5, 300, "var_op 300 5 3", 32767},
        {5, 12, "var_op 10 5 5", 8},             {5, 12, "var_op 3 5 6", 15},
        {5, 12, "var_op 10 5 7", 6},             {5, 12, "var_op -1 5 5", 12},
        {5, 12, "var_op 99 5 9", 12},            {5, 12, "var_op -9 5 0", -9},
        {7, 0, "var_op 9 r0 0", 9},
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(k.script);
        engb_set_var(k.var, k.before);
        load(k.script);
        c.args[0] = 7;
        b_script_step(&c);
        EXPECT_EQ(engb_get_var(k.var), k.after);
    }
    // Variable 20 is one of the byte counters: the bank keeps 310, the counter 310 modulo 256.
    engb_set_var(20, 10);
    run("var_op 300 20 1");
    EXPECT_EQ(engb_game_bank->vars[20], 310);
    // 10 + 300 = 310 does not fit a byte, and 310 - 256 = 54 remains. Reads of this variable come
    // from the counter, not from the bank.
    EXPECT_EQ(engb_get_var(20), 54);

    // The smallest 32-bit value over -1 stays the smallest, then clamps.
    P1Data d = p1_embedded_data;
    // Operation 0 normally sets the variable. Replacing the first table entry makes it divide,
    // which shows that the operations are looked up in the installed data.
    d.var_ops[0] = kVarDivide;
    GameData gd = app_test::kData;
    gd.p1 = &d;
    game_data_install(&gd);
    engb_game_bank->vars[5] = INT32_MIN;
    run("var_op -1 5 0");
    EXPECT_EQ(engb_get_var(5), -32768);
}

TEST_F(bscr_cmds_scene, flags_compares_names_and_the_table_random) {
    // The first two numbers are counts: two flags to raise, then one to clear. The ids follow as
    // 16-bit words, low byte first: 64 00 is 100 and 34 08 is 2100. Flag 100 is in both lists, so
    // the order of the two passes decides its final value.
    run("flags 2 1 64 00 34 08 64 00");
    EXPECT_EQ(engb_test_flag(100), 0) << "raised, then cleared";
    EXPECT_EQ(engb_test_flag(2100), 1);
    // Flag 100 is bit 4 of byte 12. It remains set in the system bank although the clear has taken
    // it out of the ordinary flags.
    EXPECT_EQ(engb_system_bank->global_flags[100 / 8] >> (100 % 8) & 1, 1) << "a global flag";

    engb_set_var(3, 7), engb_set_var(4, 9);
    struct Compare {
        const char* script;
        // The sign follows the second variable: 7 against 9 gives 1. The name comparison below
        // goes the other way, with a negative result when the first name is the smaller.
        int16_t cmp;
    } compares[] = {{"var_compare 3 4", 1}, {"var_compare 4 3", -1}, {"var_compare 3 3", 0}};
    for (const Compare& k : compares) {
        run(k.script);
        EXPECT_EQ(c.cmp_word, k.cmp) << k.script;
    }

    run("name_set 2 \"AB\"\nname_set 3 \"AC\"\nname_compare 2 3");
    EXPECT_LT(c.cmp_word, 0);
    run("name_compare 3 2");
    EXPECT_GT(c.cmp_word, 0);
    load("name_copy 2 r1\nname_compare 2 4");
    c.args[1] = 4;
    b_script_step(&c);
    EXPECT_EQ(std::string(engb_game_bank->names[4]), "AB");
    EXPECT_EQ(c.cmp_word, 0);
    run("name_set 2 \"\"");
    EXPECT_EQ(engb_game_bank->names[2][0], 0);
    const std::string forty(40, 'x');
    run("name_set 6 \"" + forty + "\"");
    // All 32 bytes of the slot are text with no terminator left, so the string is built with an
    // explicit length.
    EXPECT_EQ(std::string(engb_game_bank->names[6], 32), std::string(32, 'x')) << "the slot filled";
    // A slot outside the table is skipped.
    run("name_set 40 \"Z\"\nname_copy 2 32\nname_compare 2 99");
    EXPECT_EQ(c.cmp_word, 0);

    // One option bit of variable 35, held for a page that shows text.
    engb_game_bank->vars[35] = 0xF0;
    // The lowest bit of the operand decides: 1 raises the bit and 2 clears it. The other bits of
    // the variable, 0xF0 here, stay as they are.
    run("var35_bit3 1");
    EXPECT_EQ(engb_game_bank->vars[35], 0xF8);
    run("var35_bit3 2");
    EXPECT_EQ(engb_game_bank->vars[35], 0xF0);
    // Page output alone holds this command, where object_move waits only when the text flag is set
    // too.
    load("var35_bit3 1", bflag::kPageOutput);
    engb_text_window.shown = 0;
    b_script_step(&c);
    EXPECT_EQ(c.mode, 12);
    EXPECT_EQ(engb_game_bank->vars[35], 0xF0);

    // The table random: index 998 holding 17 with range 6 gives 5 and moves the index to 4.
    static int32_t table[kRandomValues];
    // A value of 1000 + i names the index it was read from, which makes the 1009 below proof of
    // index 9.
    for (int i = 0; i < kRandomValues; i++) table[i] = 1000 + i;
    table[998] = 17;
    table[4] = -7;
    P1Data d = p1_embedded_data;
    d.random_table = table;
    GameData gd = app_test::kData;
    gd.p1 = &d;
    game_data_install(&gd);
    bscr_random_index = 998;
    // 17 modulo 6 is 5, and the index moves on by the range: 998 + 6 wraps round to 4. The next
    // draw reads -7 there, gives -7 modulo 5 = -2 and moves on to 9. A range of 0 must not divide,
    // and it leaves the index where it is.
    run("random 6 9");
    EXPECT_EQ(engb_get_var(9), 5);
    EXPECT_EQ(bscr_random_index, 4);
    run("random 5 9");
    EXPECT_EQ(engb_get_var(9), -2) << "a negative value keeps its sign";
    EXPECT_EQ(bscr_random_index, 9);
    EXPECT_EQ(bscr_random(0), 1009) << "range 0: the raw value";
    EXPECT_EQ(bscr_random_index, 9);
}

TEST_F(bscr_cmds_scene, frame_box_commands) {
    const BBoxRecord* b = engb_box_set.records;
    run("box_show 1 2 1\nbox_move 10 20 0 1\nbox_extent 100 -50 14000 0 1\nbox_colour 255 255 255 255 0 1");
    EXPECT_EQ(std::vector<int32_t>({b[1].state, b[1].image, b[1].pass, b[1].x, b[1].y, b[1].z, b[1].w, b[1].h}),
              std::vector<int32_t>({1, 2, 1, 10, 20, 14000, 100, -50}));
    EXPECT_EQ(std::vector<int32_t>(b[1].colour, b[1].colour + 4), std::vector<int32_t>({255, 255, 255, 255}))
        << "box colours are taken on the full scale";

    // The first move places the box at 10 and the second heads for 40 over 20 frames. Plain
    // skipping shortens it to 1 frame, while either kind of fast-forward sets 40 at once, even
    // together with skip. The depth stays at 14000 because box_move carries none.
    struct Case {
        uint64_t flags;
        int32_t x, frames;
    } moves[] = {{0, 10, 20}, {bflag::kSkip, 10, 1}, {bflag::kFastForward, 40, 0},
                 {bflag::kSkip | bflag::kLoadForward, 40, 0}};
    for (const Case& k : moves) {
        SCOPED_TRACE(k.flags);
        run("box_move 10 20 0 1\nbox_move 40 20 20 1", k.flags);
        EXPECT_EQ(std::vector<int32_t>({b[1].x, b[1].move_total, b[1].z}),
                  std::vector<int32_t>({k.x, k.frames, 14000}));
    }
    // Frame boxes are changed directly during fast-forward, so they leave nothing for the restore
    // to replay.
    EXPECT_TRUE(tables_empty());

    load("box_move 7 8 0 r1\nbox_hide r1");
    c.args[1] = 2;
    b_script_step(&c);
    EXPECT_EQ(std::vector<int32_t>({b[2].x, b[2].y, b[2].state}), std::vector<int32_t>({7, 8, 0}));
    run("box_show 2 0 0");
    EXPECT_EQ(std::vector<int32_t>({b[2].x, b[2].y, b[2].state}), std::vector<int32_t>({7, 8, 1}))
        << "hiding keeps the place";
    run("box_move 1 1 0 4\nbox_show 204 0 0");
    for (const BBoxRecord& r : engb_box_set.records) EXPECT_NE(r.x, 1) << "box 4 is skipped";

    load("box_move 1 1 0 3", bflag::kPageOutput | bflag::kTextOn);
    engb_text_window.shown = 0;
    b_script_step(&c);
    EXPECT_EQ(c.mode, 12);

    // The band's tween toward full, at once while skipping; no page hold.
    struct Band {
        uint64_t flags;
        int32_t frames;
    } bands[] = {{0, 30}, {bflag::kSkip, 0}, {bflag::kFastForward, 0}, {bflag::kPageOutput | bflag::kTextOn, 30}};
    for (const Band& k : bands) {
        // The running tween is at step 1 of 2 on its way from 0 to 100, so the new one has to
        // start from 50, the value now on the screen, to avoid a jump.
        engb_band_tween = {0, 0, 100, 1, 2};
        run("band_on 30", k.flags);
        EXPECT_EQ(std::vector<int32_t>({engb_band_tween.from, engb_band_tween.to, engb_band_tween.frames}),
                  std::vector<int32_t>({50, 255, k.frames}))
            << k.flags;
    }
}

// The overlay's sprites: the indicators of UI texture 1 and the band of UI texture 2. The sprite
// list keeps its entries' textures, so these outlive every test.
EngineTexture g_ui[4];

// Adds static textures for the overlay, so that a test can tell by the texture pointer which part
// of the overlay a sprite belongs to.
struct bscr_cmds_scene_overlay : bscr_cmds_scene {
    EngineTexture* ui = g_ui;
    void SetUp() override {
        bscr_cmds_scene::SetUp();
        for (int i = 0; i < 4; i++) {
            ui[i].refs = 1000;
            engb_ui_textures[i].obj = (EngineResource*)&ui[i];
        }
        bscr_indicator_blink = {};
        bscr_msg_reset();
        engb_sprite_list_clear();
    }
    void TearDown() override {
        // The handles are emptied without a release, because they were set by hand to static
        // objects that the engine must not free.
        for (RefHandle& h : engb_ui_textures) h.obj = nullptr;
        *bscr_skip_request = *bscr_auto_request = *bscr_notice_request = 0;
        bscr_cmds_scene::TearDown();
    }
    struct Drawn {
        std::vector<int32_t> place;   // x, y, z, w, h, pass
        int32_t left, alpha;
    };
    // Draws one overlay frame into an emptied list and keeps the sprites that use the given
    // texture. A call also moves the blink, the tween and the fade on by a frame, so the number of
    // calls matters to the tests.
    std::vector<Drawn> frame(const EngineTexture& t) {
        engb_sprite_list_clear();
        bscr_overlay_draw(false);
        std::vector<Drawn> out;
        for (int32_t i = 0; i < engb_sprite_list.count; i++) {
            const BSpriteCommand& s = engb_sprite_list.entries[i];
            if (s.texture.obj == (EngineResource*)&t)
                out.push_back({{s.x, s.y, s.z, s.w, s.h, s.pass}, s.src[0], s.colour[3]});
        }
        return out;
    }
};

TEST_F(bscr_cmds_scene_overlay, skip_wins_over_auto_and_the_notice_shows_for_one_frame) {
    const std::vector<int32_t> place = {429, 221, 18000, 43, 43, 2};
    EXPECT_TRUE(frame(ui[1]).empty());
    EXPECT_EQ(bscr_indicator_blink.direction, 1) << "reset while nothing shows";
    EXPECT_EQ(bscr_indicator_blink.alpha, 0);

    c.flags = bflag::kSkip | bflag::kAuto;
    std::vector<Drawn> d = frame(ui[1]);
    ASSERT_EQ(d.size(), 1u);
    EXPECT_EQ(d[0].place, place);
    EXPECT_EQ(d[0].left, 0) << "the skip source";
    EXPECT_EQ(d[0].alpha, 32) << "the first frame after the reset";
    std::vector<int32_t> alphas;
    // The first visible frame was drawn above with 32, so entry f is 32 + 2 x (f + 1) while
    // rising: entry 0 is 34 and entry 47 is 128.
    for (int f = 0; f < 50; f++) alphas.push_back(frame(ui[1]).at(0).alpha);
    EXPECT_EQ(alphas[0], 34);
    EXPECT_EQ(alphas[47], 128) << "32 + 2 x 48";
    EXPECT_EQ(alphas[48], 128) << "held at the top for the turn";
    EXPECT_EQ(alphas[49], 126) << "then falling";

    c.flags = bflag::kAuto | bflag::kNotice;
    d = frame(ui[1]);
    ASSERT_EQ(d.size(), 2u);
    EXPECT_EQ(d[0].left, 25) << "the auto source";
    EXPECT_EQ(d[1].left, 50) << "the notice source";
    // The notice lies 10 deeper in z than the indicator at 18000, which keeps the two apart when
    // both are drawn.
    EXPECT_EQ(d[1].place[2], 18010);
    EXPECT_FALSE(c.flags & bflag::kNotice) << "shown once";
    EXPECT_EQ(frame(ui[1]).size(), 1u);

    c.flags = 0;
    *bscr_notice_request = 1;
    EXPECT_EQ(frame(ui[1]).size(), 1u);
    EXPECT_EQ(frame(ui[1]).size(), 1u) << "the request keeps it on";
    *bscr_notice_request = 0;
    *bscr_skip_request = 1;
    EXPECT_EQ(frame(ui[1]).at(0).left, 0);
}

TEST_F(bscr_cmds_scene_overlay, the_band_follows_its_tween_and_the_window_fades) {
    // The frame is drawn before the step counts up, so the first of the four steps shows 0 and the
    // fifth frame is the first with the full 200.
    engb_band_tween = {0, 0, 200, 0, 4};
    std::vector<int32_t> alphas;
    for (int f = 0; f < 6; f++) alphas.push_back(frame(ui[2]).at(0).alpha);
    EXPECT_EQ(alphas, (std::vector<int32_t>{0, 50, 100, 150, 200, 200}));
    EXPECT_EQ(engb_band_tween.step, 4) << "the step stops at the frame count";
    engb_band_tween = {0, 0, 90, 0, 0};
    EXPECT_EQ(frame(ui[2]).at(0).alpha, 90) << "no frames: the target at once";
    EXPECT_EQ(engb_band_tween.step, 0);

    BMessageFade& f = engb_text_window.colour;
    const uint8_t target[4] = {200, 100, 50, 255};
    memset(f.current, 0, 4);
    // The values are current, start and target colour, then step and frame count. The first frame
    // shows the start and the second is half way, where 255 / 2 is cut to 127.
    f = {{0, 0, 0, 0}, {0, 0, 0, 0}, {200, 100, 50, 255}, 0, 2};
    frame(ui[2]);
    frame(ui[2]);
    EXPECT_EQ(std::vector<int>(f.current, f.current + 4), (std::vector<int>{100, 50, 25, 127}));
    EXPECT_EQ(f.frames, 2);
    frame(ui[2]);
    EXPECT_EQ(memcmp(f.current, target, 4), 0);
    EXPECT_EQ(std::vector<int>({f.step, f.frames}), (std::vector<int>{0, 0})) << "done after the step equals 2";
}

// The same scene played through to its choice, and skipped to the choice (fast-forward until the
// choice turns it off) and then restored, ends with the same layers, objects, widgets and music.
TEST_F(bscr_cmds_scene, a_scene_skipped_to_its_choice_restores_what_playing_it_through_leaves) {
    // Object 6 gets a second picture after its move, so the comparison covers what a new picture
    // does to an earlier place. Tweens that are still running when the script goes on, and a sound
    // that is stopped again, are mixed in for the same reason.
    const std::string scene =
        "layer_move 40 30 12500 30 1\nlayer_colour 128 64 32 128 10 1\nlayer_pass 1 0\nlayer_move 80 60 12600 20 1\n"
        "widget_move 12 14 0 3\nwidget_colour 64 32 16 128 0 3\n"
        "object_image 3 5\nobject_move 40 30 100 20 5\nobject_colour 128 64 32 128 10 5\nobject_size 30 20 6 5\n"
        "object_follow 5 1\nobject_image 4 6\nobject_move 9 9 9 0 6\nobject_image 7 6\nobject_pass 6 1\n"
        "music_play 12 100\nmusic_volume 30 90\nsound_b_prepare 301\nsound_b_play 301 70 0 2\n"
        "sound_a_play 3 50\nsound_a_stop\nwait 10\n"
        "choices\nchoice 10 0 0\n\"A\"\nchoice_end\nchoices_end";
    // The order of the values matters below: the first nine are object 5's fields, the tenth
    // starts its colour and the last eight are the sound state.
    auto state = [this] {
        std::vector<int32_t> v;
        for (int i : {5, 6}) {
            const BObjectRecord& o = object(i);
            v.insert(v.end(), {o.state, o.image, o.x, o.y, o.z, o.w, o.h, o.pass, o.link});
            v.insert(v.end(), o.colour, o.colour + 16);
            v.insert(v.end(), o.src, o.src + 4);
        }
        const BLayerSlot& l = engb_layer_set.slots[1];
        v.insert(v.end(), {l.x, l.y, l.z, l.pass});
        v.insert(v.end(), l.colour, l.colour + 16);
        const BWidget& w = engb_widget_table.widgets[3];
        v.insert(v.end(), {w.x, w.y});
        v.insert(v.end(), w.colour, w.colour + 16);
        v.insert(v.end(), {snd.music_id, snd.music_state, snd.music_volume, snd.loop_ids[0], snd.loop_volumes[0],
                           snd.loop_states[0], snd.effect_ids[0], snd.effect_states[0]});
        return v;
    };
    auto frames = [](int n) {
        for (int f = 0; f < n; f++) {
            engb_part_objects_update();
            for (BLayerSlot& s : engb_layer_set.slots) engb_part_layer_step(&s);
        }
    };
    load(scene);
    // The script and the tweens advance together, one step each per frame. Forty frames outlast
    // the longest duration of 30 and the wait of 10, so everything has come to rest at the choice.
    for (int f = 0; f < 40; f++) b_script_step(&c), frames(1);
    EXPECT_EQ(c.item_count, 1) << "played to the choice";
    EXPECT_TRUE(c.mode == 8 || c.mode == 9) << "and waiting there: mode " << (int)c.mode;
    const std::vector<int32_t> played = state();
    EXPECT_EQ(std::vector<int32_t>(played.begin(), played.begin() + 9),
              (std::vector<int32_t>{4, 3, 40, 30, 100, 30, 20, 0, 1}));
    EXPECT_EQ(played[9], 255);
    EXPECT_EQ(std::vector<int32_t>(played.end() - 8, played.end()),
              (std::vector<int32_t>{12, 2, 90, 255, 70, 2, 0, 0}));

    // Clears what the first pass left, so that the second result can only come from the skip and
    // the restore.
    engb_object_table_reset();
    engb_part_layers_reset();
    engb_part_widgets_reset();
    gutil_snd_state = {};
    bscr_system_clear_tables();
    load(scene);
    bscr_fast_forward_set(1);
    int steps = 0;
    while (bscr_fast_forward_get() && steps < 10) b_script_step(&c), steps++;
    EXPECT_EQ(steps, 1) << "the wait ends at once; the choice turns fast-forward off";
    EXPECT_EQ(object(5).state, 0) << "nothing applied yet";
    EXPECT_EQ(snd.music_id, 0);
    restore();
    EXPECT_EQ(state(), played);
}

}  // namespace
