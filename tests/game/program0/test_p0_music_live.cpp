// A fault found in play of program 0, on the live path: the music selection on pad 0's record as
// the controller reader leaves it (one record bit per pressed button), on the sound system.
#include "tests/game/sound/sound_env.h"

#include "game/foundation/app_flags.h"
#include "game/pad/gsys_input.h"
#include "game/pad/gutil_pad.h"
#include "game/program0/music_select.h"
#include "game/program0/program0.h"
#include "game/util/mode_frame.h"
#include "game/util/sound_table.h"

using namespace sound_test;
using engine_test::wait_until;

namespace {

const std::vector<pb::File> kFiles = {
    {"sound/se0/se0_0010.snd", sb::adpcm_file({sb::tone(2400, 880, 0.3, 48000)}, 48000)},
};

[[maybe_unused]] const auto* g_env = ::testing::AddGlobalTestEnvironment(new SoundEnv(kFiles));

// Pad 0's record after the reader's update: held and pressed this frame are the record bits.
void record_press(uint64_t bits) {
    PadRecord& r = gsys_pad_records[0];
    r.previous = r.latched;
    r.held = r.latched = bits;
    r.pressed = r.repeat = bits & ~r.previous;
}

// One frame of the screen, then a little time for the sound system's threads.
void frame(uint64_t bits = 0) {
    record_press(bits);
    mode_music_select_update();
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
}

// Down and confirm are single record bits; every bit of the logical button's mask must be pressed,
// so a mask of the D-pad's and the stick's bit never moved the highlight.
TEST(play_faults, p0_music_selection_moves_and_chooses_on_the_live_pad_record) {
    GameSettingsBlock settings = {};
    settings.music_level = settings.effect_level = 10;
    app_settings_block = &settings;
    app_game_selector.running = 0;
    gutil_snd_bind_program();
    gutil_snd_group_activate(0);

    // The list, as the fade-in leaves it.
    mode_word = 301;
    mode_music_steps = {2, 0};
    mode_music_selection = 0;
    memset(gsys_pad_records, 0, sizeof gsys_pad_records);
    frame();
    frame(1ull << 15);   // the D-pad's down
    EXPECT_EQ(mode_music_selection, 1) << "down moves the highlight";
    frame(1ull << 15);
    EXPECT_EQ(mode_music_selection, 1) << "held, it moves once";
    frame();
    frame(1ull << 13);   // the D-pad's up
    EXPECT_EQ(mode_music_selection, 0);
    frame();
    frame(1ull << 15);
    frame();
    frame(1ull << 0);   // A
    EXPECT_EQ(mode_music_steps.substep, 1) << "confirm chooses the tune";
    EXPECT_EQ(gutil_snd_bgm_id(0), 33) << "the second tune is prepared";
    // B on the list leaves.
    mode_music_steps = {2, 0};
    frame();
    frame(1ull << 1);
    EXPECT_EQ(mode_music_steps.step, 3);

    gutil_snd_reset();
    app_settings_block = nullptr;
}

}  // namespace
