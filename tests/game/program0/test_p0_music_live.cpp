// A fault found in play of program 0, on the live path: the music selection on pad 0's record as
// the controller reader leaves it (one record bit per pressed button) and on the sound system, with
// the music and effect lists built by the programs' start-up from their table files.
#include "tests/game/sound/sound_env.h"

#include "game/app/program_files.h"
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

// A table file of 64-byte records {id, load slot, second slot, 0, kind} sorted by id, no pool:
// u32 count, u32 map length 0, u32 pool offset (the end), u32 record table offset 16.
std::string table(const std::vector<uint32_t>& ids, uint8_t kind) {
    std::string t(16 + 64 * ids.size(), '\0');
    auto put = [&](size_t at, uint32_t v) { memcpy(&t[at], &v, 4); };
    put(0, (uint32_t)ids.size());
    put(8, (uint32_t)t.size());
    put(12, 16);
    for (size_t k = 0; k < ids.size(); k++) {
        put(16 + 64 * k, ids[k]);
        put(20 + 64 * k, (uint32_t)k);
        put(24 + 64 * k, (uint32_t)k);
        t[16 + 64 * k + 13] = (char)kind;
    }
    return t;
}

// Ten seconds of a stereo tune, loaded whole as the fixture's are.
std::string tune(double hz) {
    const std::vector<int16_t> pcm = sb::tone(480000, hz, 0.3, 48000);
    return sb::adpcm_file({pcm, pcm}, 48000);
}

const std::vector<pb::File> kFiles = {
    {"table/sound_groups.tbl", table({32, 33}, 2)},
    {"table/sound_names.tbl", table({10}, 0)},
    {"sound/bgm0/bgm0_0032.snd", tune(440)},
    {"sound/bgm0/bgm0_0033.snd", tune(330)},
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

TEST(play_faults, p0_music_selection_moves_and_plays_on_the_live_pad_and_sound_system) {
    GameSettingsBlock settings = {};
    settings.music_level = settings.effect_level = 10;
    app_settings_block = &settings;
    app_game_selector.running = 0;
    PkgLoader loader;
    pkg_loader_construct(&loader, kLoaderImage, nullptr, -1);
    current_loader[3] = &loader;
    gutil_snd_music_loader = gutil_snd_effect_loader = &loader;
    // The programs' start-up builds the two lists from their table files.
    ASSERT_TRUE(gutil_recreate_object());
    ASSERT_NE(gutil_snd_music_find(33), nullptr) << "the music list is the table file's records";
    ASSERT_NE(gutil_snd_se_find(10), nullptr);
    gutil_snd_bank_reset();
    ASSERT_TRUE(wait_until([] { return gutil_snd_bank_load(); }));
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
    // The tune starts once its data is ready: well within 400 frames.
    for (int f = 0; f < 400 && mode_music_steps.substep == 1; f++) frame();
    ASSERT_EQ(mode_music_steps.substep, 2) << "the tune's data was ready and it plays";
    EXPECT_TRUE(gutil_snd_aux_ready());
    EXPECT_EQ(gutil_snd_bgm_id(0), 33);
    // It keeps playing under the panel: 100 frames later the screen still shows it.
    for (int f = 0; f < 100; f++) frame();
    EXPECT_EQ(mode_music_steps.substep, 2);
    EXPECT_TRUE(gutil_snd_aux_ready());
    // B stops it; the panel fades out over 12 frames and gives the list back.
    frame(1ull << 1);
    EXPECT_EQ(mode_music_steps.substep, 3);
    frame();
    EXPECT_FALSE(gutil_snd_bgm_is_playing(0));
    for (int f = 0; f < 11; f++) frame();
    EXPECT_EQ(mode_music_steps.substep, 0);

    gutil_snd_reset();
    current_loader[3] = nullptr;
    app_settings_block = nullptr;
}

}  // namespace
