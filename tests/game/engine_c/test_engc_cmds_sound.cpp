// Engine C's sound commands through assembled scripts on sound group 1 (not the active group, so
// the sound table only records what it is asked): playing, the rebuild's filing in the replay
// record and its replay, skips, waits and bad channels. Expected fields are worked out by hand.
#include <cstring>
#include <string>

#include "game/engine_c/engine_c.h"
#include "game/foundation/heaps.h"
#include "game/util/sound_table.h"
#include "tests/game/app/app_env.h"
#include "tests/game/engine_c/cscr_script_env.h"

namespace {

[[maybe_unused]] const auto* g_env = ::testing::AddGlobalTestEnvironment(new app_test::HeapEnv);

// Both bits make the sound commands file themselves instead of playing. The filing test runs under
// bit 37; the tests of stops and bad channels run under bit 36.
constexpr uint64_t kRebuild = 1ull << 36, kRebuildEnd = 1ull << 37;

class cscr_cmds_sound : public ::testing::Test {
  protected:
    void SetUp() override {
        // The bank is shared by the tests, so a skip bit left set by one would silence channels in
        // the next.
        memset(engc_state_bank, 0, sizeof *engc_state_bank);
        cscr_system_start();
        cscr_replay_clear();
        gutil_snd_state = {};
    }
    void TearDown() override {
        // The record's slots point into the program's own bytes, so they are emptied before the
        // program is freed; in the other order they would point at freed memory.
        cscr_replay_clear();
        cscr_program_free();
        gutil_snd_state = {};
    }
    // Leaves context 0 at the first command without running it, so that a test can call a single
    // handler by hand. run() executes the script as well.
    static CScriptContext& start(const std::string& lines, uint64_t flags = 0) {
        return cscr_script_test::start(lines, flags);
    }
    static CScriptContext& run(const std::string& lines, uint64_t flags = 0) {
        return cscr_script_test::run(lines, flags);
    }
    static const uint8_t* command(int n) { return cscr_script_test::command(n); }
    static SoundGroup& g1() { return gutil_snd_state.groups[1]; }
    static CSceneReplay::Sounds& slots() { return cscr_replay.sound; }
};

}  // namespace

TEST_F(cscr_cmds_sound, music_and_channels_play_through_the_sound_table) {
    // chan_play 1 9 80 and chan1_play 4 60 write the same effect slot, so the later id 4 and
    // volume 60 remain. In the same way bgm_volume_now replaces the 64 set before it with 50.
    run("bgm_prepare 7 0 500\nbgm_play 7 100\nbgm_volume 0 64\nchan_play 1 9 80\nchan_b_play 3 70 0 5\n"
        "chan1_play 4 60\nbgm_volume_now 60 50");
    EXPECT_EQ(g1().music_id, 7);
    EXPECT_EQ(g1().music_start, 500);
    EXPECT_EQ(g1().music_state, 2);
    EXPECT_EQ(g1().music_volume, 50) << "set at once whatever the frames";
    EXPECT_EQ(g1().effect_ids[1], 4) << "channel 1's own play came last";
    EXPECT_EQ(g1().effect_volumes[1], 60);
    EXPECT_EQ(g1().loop_ids[0], 3);
    EXPECT_EQ(g1().loop_volumes[0], 70);
    EXPECT_EQ(g1().loop_extras[0], 5);
    EXPECT_EQ(g1().loop_states[0], 2);
    // This second script acts on the sounds the first one left playing: run() replaces the script
    // but keeps gutil_snd_state, which is reset between tests.
    run("bgm_stop\nchan_stop 1\nchan_b_stop");
    EXPECT_EQ(g1().music_state, 0);
    EXPECT_EQ(g1().music_id, 0);
}

TEST_F(cscr_cmds_sound, a_rebuild_files_the_last_command_per_track_and_the_replay_plays_it) {
    // command(n) counts these from 0, so bgm_play is 0, chan_play is 3 and chan_b_volume is 7. The
    // order matters: bgm_prepare comes after the play it must drop, and chan_play after the
    // prepare it must clear.
    start("bgm_play 7 100\nbgm_prepare 8 0 0\nchan_prepare 1 9\nchan_play 1 9 100\nchan_prepare 0 6\n"
          "chan_b_prepare 3\nchan_b_play 3 90 0 2\nchan_b_volume 40 0 0",
          kRebuildEnd);
    c_script_step(&cscr_system.contexts[0]);
    EXPECT_EQ(slots().bgm_prepare, command(1));
    EXPECT_EQ(slots().bgm_play, nullptr) << "a play filed before a later prepare is dropped";
    EXPECT_EQ(slots().chan_prepare[1], nullptr) << "a channel's play clears its prepare";
    EXPECT_EQ(slots().chan_prepare[0], command(4));
    EXPECT_EQ(slots().chan_b_prepare, command(5));
    EXPECT_EQ(slots().chan_b_play, command(6));
    EXPECT_EQ(slots().chan_b_volume, command(7));
    EXPECT_EQ(g1().music_state, 0) << "nothing plays while rebuilding";
    EXPECT_EQ(g1().effect_states[1], 0);
    EXPECT_EQ(g1().loop_states[0], 0);

    slots().bgm_prepare = nullptr;   // the music would wait for its data, which nothing loads here
    for (CLayerRecord& l : engc_layer_set.layers) l.state = 5;   // no layer loads
    cscr_clear_replay_bits();
    // The bound turns a replay that never finishes into a failed assertion instead of a hang.
    for (int n = 0; n < 100 && !cscr_replay_done(); n++) cscr_replay_step(nullptr);
    ASSERT_TRUE(cscr_replay_done());
    EXPECT_EQ(g1().effect_ids[0], 6) << "channel 0 prepared";
    EXPECT_EQ(g1().loop_ids[0], 3);
    EXPECT_EQ(g1().loop_volumes[0], 40) << "the volume command replays after the play";
    EXPECT_EQ(g1().loop_states[0], 2) << "B-channel 0 plays after the replay";
}

TEST_F(cscr_cmds_sound, stops_clear_their_slots_and_still_stop_while_rebuilding) {
    // The music is set playing by hand because the script's own bgm_play is merely filed during a
    // rebuild; without this a final state of 0 would prove nothing.
    g1().music_state = 2;
    g1().music_id = 5;
    run("bgm_prepare 8 0 0\nbgm_play 8 1\nbgm_stop\nchan_b_prepare 3\nchan_stop_first", kRebuild);
    EXPECT_EQ(slots().bgm_prepare, nullptr);
    EXPECT_EQ(slots().bgm_play, nullptr);
    EXPECT_EQ(slots().chan_b_prepare, nullptr);
    EXPECT_EQ(g1().music_state, 0) << "the stop stops the music as well";
    g1().effect_states[0] = 2;
    // Outside a rebuild a wait for a channel's end enters mode 40, as the table in the next test
    // shows. Here the context stays in mode 1 and the effect's state drops from 2 to 0.
    CScriptContext& c = start("chan_wait_end 0", kRebuild);
    EXPECT_EQ(cscr_cmd_chan_wait_end(&c), 0);
    EXPECT_EQ(c.mode, 1) << "the wait for channel 0's end stops it instead of waiting";
    EXPECT_EQ(g1().effect_states[0], 0);

    // Any non-null pointer would do, since the check is just that chan1_prepare empties this slot.
    slots().last_prepare = command(0);
    run("chan1_prepare", kRebuild);
    EXPECT_EQ(slots().last_prepare, nullptr);
}

TEST_F(cscr_cmds_sound, skips_waits_guards_and_bad_channels) {
    // The skip bit lives in the bank, which run() leaves alone, so it has to be cleared by hand
    // before the waits below.
    engc_state_bank->shared_flags = kCscrSharedSkip;
    run("chan_play 0 4 100\nchan1_play 5 90");
    EXPECT_EQ(g1().effect_states[0], 0) << "a skip plays no A-channel sound";
    EXPECT_EQ(g1().effect_ids[1], 5) << "but channel 1's own play";
    engc_state_bank->shared_flags = 0;

    // Each row gives the mode and wait_target its handler must leave. A channel operand becomes
    // the target, as in chan_wait_ready 1, while the B channel's wait stores 65535, the largest
    // 16-bit value.
    const struct {
        const char* line;
        int32_t (*handler)(CScriptContext*);
        uint8_t mode;
        uint16_t target;
    } waits[] = {
        {"bgm_wait_ready", cscr_cmd_bgm_wait_ready, 13, 0},   {"chan_wait_ready 1", cscr_cmd_chan_wait_ready, 24, 1},
        {"chan_b_wait_ready", cscr_cmd_chan_b_wait_ready, 37, 65535}, {"chan1_wait_ready", cscr_cmd_chan1_wait_ready, 38, 0},
        {"chan_wait_end 1", cscr_cmd_chan_wait_end, 40, 1},   {"chan1_wait_end", cscr_cmd_chan1_wait_end, 41, 0},
    };
    for (const auto& w : waits) {
        CScriptContext& c = start(w.line);
        EXPECT_EQ(w.handler(&c), 0) << w.line;
        EXPECT_EQ(c.mode, w.mode) << w.line;
        EXPECT_EQ(c.wait_target, w.target) << w.line;
    }

    // With both text bits set the play goes to mode 12 and does not advance, so the same command
    // is read again once the page wait is over.
    CScriptContext& c = start("chan_play 0 4 100", kCscrFlagText | kCscrFlagTextOn);
    const int32_t at = c.position;
    EXPECT_EQ(cscr_cmd_chan_play(&c), 0);
    EXPECT_EQ(c.mode, 12);
    EXPECT_EQ(c.position, at) << "the page comes first";

    testing::internal::CaptureStderr();
    // Commands 0 and 1 name channel 2, which is refused. Command 2 can be read correctly only if
    // the refused ones are still stepped over by their full length.
    run("chan_prepare 2 4\nchan_play 2 4 100\nchan_prepare 1 4", kRebuild);
    EXPECT_NE(testing::internal::GetCapturedStderr().find("names channel 2"), std::string::npos);
    EXPECT_EQ(slots().chan_prepare[1], command(2)) << "the bad commands are skipped, the next one files";
}
