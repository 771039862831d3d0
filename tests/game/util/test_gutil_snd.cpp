// The sound table, its players and the sound banks on the sound system: bank loading one step per
// frame with the music slot map, the volume scaling by the user's settings, groups and their
// activation, the channels, one-shot and loop effects of both gain kinds, interface sounds and the
// group snapshot. Expected values are worked out by hand from the Parts' rules.
#include "tests/game/sound/sound_env.h"

#include "game/foundation/app_flags.h"
#include "game/foundation/spin_lock.h"
#include "game/util/mode_frame.h"
#include "game/util/sound_table.h"

using namespace sound_test;
using engine_test::wait_until;
using gsys_test::Recorder;

namespace {

// n counts samples at 48000 per second, so 2400 lasts 50 ms and 48000 a full second. Effect 40 has
// the long form because a test asks about it while it is still playing.
std::string tone8(uint32_t n) { return sb::adpcm_file({sb::tone(n, 440, 0.5, 48000)}, 48000); }
std::string stream9(uint32_t n) { return sb::opus_file(sb::tone(n, 330, 0.4, 48000), 1, n, 0, 0).file; }

// Program 0's names are bgm0_NNNN and se0_NNNN.
const std::vector<pb::File> kSounds = {
    {"sound/bgm0/bgm0_0001.snd", stream9(48000)},
    {"sound/bgm0/bgm0_0003.snd", stream9(24000)},
    {"sound/se0/se0_0005.snd", tone8(2400)},
    {"sound/se0/se0_0006.snd", tone8(2400)},
    {"sound/se0/se0_0021.snd", tone8(2400)},
    {"sound/se0/se0_0040.snd", tone8(48000)},
};

// Registered during global initialisation, before the tests run; the test framework owns and
// deletes the object. kSounds has to stay above this line, since globals in one source file are
// initialised from top to bottom.
[[maybe_unused]] const auto* g_env = ::testing::AddGlobalTestEnvironment(new SoundEnv(kSounds));

// Fields that are not passed stay zero. Kind 0 goes by the gain rule over 128, kind 2 by the one
// over 255.
SoundListEntry entry(uint32_t id, uint32_t slot, uint32_t second, uint8_t kind = 0) {
    SoundListEntry e = {};
    e.id = id;
    e.load_slot = slot;
    e.second_slot = second;
    e.kind = kind;
    return e;
}

// Id 2's music file is missing, and so is effect 7's.
SoundListEntry g_music[] = {entry(1, 0, 0), entry(2, 0, 1), entry(3, 0, 1)};
// Load slots run from 0 to 4 in list order, so a test can index the effect bank by an entry's
// position: effect 21 is entry 3 and slot 3.
SoundListEntry g_effects[] = {entry(5, 0, 0), entry(6, 1, 1, 2), entry(7, 2, 2), entry(21, 3, 3), entry(40, 4, 4)};
SoundList g_music_list = {g_music, 3};
SoundList g_effect_list = {g_effects, 5};
PkgLoader g_music_loader, g_effect_loader;
GameSettingsBlock g_settings;

SoundPlayers& players() { return gutil_snd_players; }

// The banks of program 0, loaded once for the process; the table bound with music 7 and
// effects 5.
void ready() {
    // The banks are loaded on the first call and kept; later calls return at once. The order
    // matters: loaders, lists and the settings block are in place before the load begins, and the
    // levels are set last because they are written through the record that gutil_snd_bind_program
    // selects.
    static bool done = false;
    if (done) return;
    done = true;
    // Selects program 0, whose file names are the ones kSounds provides.
    app_game_selector.running = 0;
    pkg_loader_construct(&g_music_loader, kLoaderImage, nullptr, -1);
    pkg_loader_construct(&g_effect_loader, kLoaderImage, nullptr, -1);
    gutil_snd_music_loader = &g_music_loader;
    gutil_snd_effect_loader = &g_effect_loader;
    gutil_snd_music_list = &g_music_list;
    gutil_snd_effect_list = &g_effect_list;
    app_settings_block = &g_settings;
    gutil_snd_bank_reset();
    // One step per frame.
    wait_until([] { return gutil_snd_bank_load(); });
    // The end of the load steps is not taken as proof that the data has arrived, so each slot is
    // waited for as well. Slot 2 has no file but still answers ready, which lets the loop finish.
    for (uint32_t slot = 0; slot < 5; slot++)
        wait_until([&] { return gutil_snd_bank_slot_ready(gutil_snd_effect_bank, slot); });
    gutil_snd_bind_program();
    // The expected gains below build on these two levels: music volumes are scaled by 7 / 10 and
    // effect volumes by 5 / 10. A test that changes a level has to put it back, because this
    // function does not set it a second time.
    gutil_snd_set_bgm_setting(7);
    gutil_snd_set_se_setting(5);
}

// The banks outlive a test, the sound state does not. TearDown also selects program 0 again, which
// matters when an ASSERT leaves a test while running is still changed.
class gutil_snd : public ::testing::Test {
  protected:
    void SetUp() override { ready(); }
    void TearDown() override {
        gutil_snd_reset();
        app_game_selector.running = 0;
    }
};

// Waits until a handle's player has ended and the handle is the last reference, then drops it.
void settle(SysHandleA* h) {
    if (!h->obj) return;
    // A stop may not have taken effect on return, so the state is polled until the player has
    // ended. An empty handle has no player to ask and is passed over above.
    h->obj->ops->stop(h->obj);
    wait_until([&] { return state_of(h->obj) == kPlayerEnded; });
}

// An empty handle gives -1, which no expected gain equals, so the comparison fails instead of
// reading through a null pointer.
float gain_l(const SysHandleA& h) { return h.obj ? h.obj->gain_l : -1; }
float gain_r(const SysHandleA& h) { return h.obj ? h.obj->gain_r : -1; }

// ---------------------------------------------------------------------------------------------
// Banks

TEST(gutil_snd_bank, loads_one_file_per_step_and_maps_music_densely) {
    // Run first: the process's banks are loaded here.
    ready();
    // The map is indexed by music id. Id 1 takes slot 0 and moves the counter to 1. Id 2 is mapped
    // to 1 but has no file, so the counter stays there and id 3 takes slot 1 as well.
    EXPECT_EQ(gutil_snd_music_slots[1], 0);
    EXPECT_EQ(gutil_snd_music_slots[2], 1) << "a missing track maps to the next file's slot";
    EXPECT_EQ(gutil_snd_music_slots[3], 1);
    ASSERT_TRUE(gutil_snd_music_bank);
    EXPECT_EQ(gutil_snd_music_bank->count, 3) << "one slot per list entry";
    EXPECT_NE(gutil_snd_music_bank->entries[0].data.obj, nullptr);
    EXPECT_NE(gutil_snd_music_bank->entries[1].data.obj, nullptr);
    // Three slots were made but only two files exist, and music fills its slots without gaps, so
    // the unused one is the last.
    EXPECT_EQ(gutil_snd_music_bank->entries[2].data.obj, nullptr);
    ASSERT_TRUE(gutil_snd_effect_bank);
    // Effects, unlike music, go to the slot named in their list entry. A missing file therefore
    // leaves a hole and does not move effects 21 and 40 down.
    EXPECT_EQ(gutil_snd_effect_bank->entries[2].data.obj, nullptr) << "the missing effect's slot stays empty";
    EXPECT_TRUE(gutil_snd_bank_slot_ready(gutil_snd_effect_bank, 2));
    for (uint32_t s : {0u, 1u, 3u, 4u}) EXPECT_NE(gutil_snd_effect_bank->entries[s].data.obj, nullptr) << s;
}

TEST(gutil_snd_bank, the_steps_and_their_answers) {
    ready();
    // A second pair of banks over the same lists, stepped by hand.
    SoundBank* music = gutil_snd_music_bank;
    // Both loaded banks are held in locals while the second pair is built and freed. They must be
    // put back at the end, since ready() does not load again and the later tests play from them.
    SoundBank* effects = gutil_snd_effect_bank;
    gutil_snd_music_bank = gutil_snd_effect_bank = nullptr;
    gutil_snd_bank_reset();
    std::vector<int> answers, steps;
    // Nine answers are recorded but only seven compared. Up to the change to step 5 the sequence
    // is fixed; from there on it depends on how soon the effect files arrive.
    for (int i = 0; i < 9; i++) {
        answers.push_back(gutil_snd_bank_load());
        steps.push_back((int)gutil_snd_bank_request.step);
    }
    // Open, counters, three music entries, counters, then the effects.
    EXPECT_EQ(std::vector<int>(answers.begin(), answers.begin() + 7), (std::vector<int>(7, 0)));
    EXPECT_EQ(std::vector<int>(steps.begin(), steps.begin() + 7), (std::vector<int>{1, 2, 3, 3, 3, 4, 5}));
    EXPECT_EQ(gutil_snd_bank_request.music_slot, 0u) << "step 4 starts the counter again";
    wait_until([] { return gutil_snd_bank_load(); });
    // The index stops at the length of the effect list, so the missing effect 7 was counted
    // through like the others.
    EXPECT_EQ(gutil_snd_bank_request.index, 5u);
    // Freeing comes only after each slot has answered ready, so that no file is still being loaded
    // into a bank that is about to go.
    for (uint32_t s = 0; s < 5; s++) wait_until([&] { return gutil_snd_bank_slot_ready(gutil_snd_effect_bank, s); });
    gutil_snd_bank_free();
    EXPECT_EQ(gutil_snd_music_bank, nullptr);
    EXPECT_EQ(gutil_snd_effect_bank, nullptr);
    EXPECT_TRUE(gutil_snd_bank_free()) << "with no banks it only answers";
    gutil_snd_music_bank = music;
    gutil_snd_effect_bank = effects;
}

TEST(gutil_snd_bank, an_effect_that_never_loads_is_waited_for_a_bounded_number_of_frames) {
    ready();
    // Effect 21 (list entry 3, slot 3) made to look not loaded, the loader waiting on it.
    SoundData* d = gutil_snd_effect_bank->entries[3].data.obj;
    ASSERT_NE(d, nullptr);
    const BankLoadRequest kept = gutil_snd_bank_request;
    // Only the flag is cleared; the data stays in its slot. Setting the flag again at the end is
    // what lets the interface sound test play effect 21 later.
    __atomic_store_n(&d->loaded, 0, __ATOMIC_SEQ_CST);
    // Step 6 with three entries completed puts the loader in its wait for the fourth entry, effect
    // 21.
    gutil_snd_bank_request = {6, 4, 0, 3, 0};
    // These are the calls before the limit, 599 of them for a limit of 600, and none may move the
    // step or the completed count. The call after the loop reaches the limit: the entry is counted
    // as completed, 3 becoming 4, and step 5 takes up the next one.
    for (uint32_t frame = 1; frame < kBankWaitFrames; frame++) {
        EXPECT_FALSE(gutil_snd_bank_load());
        ASSERT_EQ(gutil_snd_bank_request.step, 6u) << "frame " << frame;
        ASSERT_EQ(gutil_snd_bank_request.completed, 3u) << "frame " << frame;
    }
    EXPECT_FALSE(gutil_snd_bank_load()) << "the list's last effect is still to come";
    EXPECT_EQ(gutil_snd_bank_request.step, 5u) << "it goes on after 600 frames";
    EXPECT_EQ(gutil_snd_bank_request.completed, 4u);
    __atomic_store_n(&d->loaded, 1, __ATOMIC_SEQ_CST);
    gutil_snd_bank_request = kept;
}

TEST(gutil_snd_bank, list_lookup) {
    // The ids ascend when read as unsigned. Read as signed, the last would be -16 and sort before
    // 0, so a lookup comparing signed values could miss it.
    SoundListEntry e[] = {entry(0, 0, 0), entry(4, 1, 1), entry(9, 2, 2), entry(0xfffffff0u, 3, 3)};
    SoundList l = {e, 4};
    // An entry with id 0 does stand in the list, so the null answer comes from the id itself and
    // not from a failed search.
    EXPECT_EQ(gutil_snd_list_find(&l, 0), nullptr) << "id 0 is never found";
    EXPECT_EQ(gutil_snd_list_find(&l, 9), &e[2]);
    EXPECT_EQ(gutil_snd_list_find(&l, 5), nullptr);
    EXPECT_EQ(gutil_snd_list_find(&l, 0xfffffff0u), &e[3]) << "ids compare unsigned";
    // The entries are still there and include id 4; only the count of 0 says that none may be
    // looked at.
    SoundList none = {e, 0};
    EXPECT_EQ(gutil_snd_list_find(&none, 4), nullptr);
}

// ---------------------------------------------------------------------------------------------
// Settings and volumes

TEST_F(gutil_snd, settings_clamp_and_scale) {
    EXPECT_EQ(gutil_snd_bgm_level, (int8_t*)&g_settings.music_level) << "program 0's record";
    EXPECT_EQ(gutil_snd_bgm_setting(), 7);
    EXPECT_EQ(gutil_snd_se_setting(), 5);
    gutil_snd_bgm_play(0, 1, 128, 0, -1);
    // 7 x 128 / 10 = 89 (896 truncated); the gain is 89 / 128.
    EXPECT_EQ(gain_l(players().music_player), 89.0f / 128.0f);
    EXPECT_EQ(gain_r(players().music_player), 89.0f / 128.0f);
    // The setting is held at 10, which gives 10 x 128 / 10 = 128 and so a gain of 128 / 128. The
    // limits are not symmetrical: too high a value is cut to 10, while a negative one leaves the
    // level as it was.
    gutil_snd_set_bgm_setting(15);
    EXPECT_EQ(g_settings.music_level, 10);
    EXPECT_EQ(gain_l(players().music_player), 1.0f) << "re-applied at once (a fade of 1 frame is 0 s)";
    gutil_snd_set_bgm_setting(-1);
    EXPECT_EQ(g_settings.music_level, 10) << "a negative setting is ignored";
    gutil_snd_set_bgm_setting(7);
    // Effects: 5 x 100 / 10 = 50.
    gutil_snd_chan_play(0, 0, 5, 100);
    EXPECT_EQ(gain_l(players().effect_players[0]), 50.0f / 128.0f);
    gutil_snd_store_se_setting(12);
    EXPECT_EQ(g_settings.effect_level, 10);
    gutil_snd_store_se_setting(5);
    settle(&players().effect_players[0]);
    settle(&players().music_player);
}

TEST_F(gutil_snd, music_fades_in_seconds_of_whole_frames) {
    gutil_snd_bgm_play(0, 1, 100, 0, -1);
    SoundPlayer* p = players().music_player.obj;
    ASSERT_TRUE(p);
    gutil_snd_bgm_set_volume(0, 50, 0, 60);
    EXPECT_EQ(p->fade_duration, 1.0f);
    // Frames are divided by 60 as whole numbers, so 119 / 60 is 1. Anything below 60 frames comes
    // out as 0 seconds, an immediate change.
    gutil_snd_bgm_set_volume(0, 50, 0, 119);
    EXPECT_EQ(p->fade_duration, 1.0f) << "119 frames: 1 s";
    EXPECT_EQ(p->fade_target[0], 35.0f / 128.0f) << "7 x 50 / 10";
    settle(&players().music_player);
}

TEST_F(gutil_snd, replaying_music_and_the_kept_stop) {
    gutil_snd_bgm_play(0, 1, 128, 0, -1);
    SoundPlayer* first = players().music_player.obj;
    ASSERT_TRUE(first);
    // Asking for the track that is already playing keeps its player, so the music does not start
    // over. The new volume is 448 / 10, truncated to 44.
    gutil_snd_bgm_play(0, 1, 64, 0, -1);
    EXPECT_EQ(players().music_player.obj, first) << "the playing track only changes its gains";
    EXPECT_EQ(first->gain_l, 44.0f / 128.0f);   // 7 x 64 / 10 = 44
    // Stopped but kept: the same id and volume do nothing, another volume plays again.
    gutil_snd_bgm_stop(0, true);
    // The kept stop empties the player handle but leaves the record in state 2 with its id. That
    // is why the next play with the same id and volume finds nothing to change and stays silent.
    EXPECT_EQ(gutil_snd_state.groups[0].music_state, 2);
    EXPECT_EQ(gutil_snd_bgm_id(0), 1);
    EXPECT_EQ(players().music_player.obj, nullptr);
    gutil_snd_bgm_play(0, 1, 64, 0, -1);
    EXPECT_EQ(players().music_player.obj, nullptr) << "silent";
    gutil_snd_bgm_play(0, 1, 65, 0, -1);
    ASSERT_NE(players().music_player.obj, nullptr);
    // A prepared track with the same id and volume does play.
    gutil_snd_bgm_prepare(0, 3, 250);
    EXPECT_EQ(gutil_snd_state.groups[0].music_start, 250);
    EXPECT_EQ(players().music_player.obj, nullptr) << "preparing another track stops the music";
    // Preparing only starts the work; the play below needs the track's data to be there to get a
    // player at once.
    ASSERT_TRUE(wait_until([] { return gutil_snd_bgm_ready(0); }));
    gutil_snd_bgm_play(0, 3, 65, 0, -1);
    ASSERT_TRUE(players().music_player.obj);
    EXPECT_EQ(players().music_player.obj->start_offset_ms, 250u) << "the same id keeps the start";
    // Without this clearing, track 1 would begin at the 250 ms that were prepared for track 3.
    gutil_snd_bgm_play(0, 1, 65, 0, -1);
    EXPECT_EQ(gutil_snd_state.groups[0].music_start, 0) << "a new id clears it";
    settle(&players().music_player);
}

// ---------------------------------------------------------------------------------------------
// Groups, channels and effects

int acquires(Recorder& r) { return (int)details(r, "plt_audio_voice_acquire").size(); }

TEST_F(gutil_snd, inactive_groups_only_keep_their_record) {
    Recorder r;
    gutil_snd_se_play(1, 5, 128, 0, 0);
    gutil_snd_chan_play(2, 0, 5, 128);
    gutil_snd_se_play(0, 0, 128, 0, 0);
    EXPECT_EQ(acquires(r), 0) << "another group, and id 0, play nothing";
    // The call for group 2 took no voice, yet its channel record is filled in with the id and
    // state 2.
    EXPECT_EQ(gutil_snd_state.groups[2].effect_ids[0], 5);
    EXPECT_EQ(gutil_snd_state.groups[2].effect_states[0], 2);
    gutil_snd_se_play(0, 5, 128, 0, 0);
    EXPECT_EQ(acquires(r), 1);
    // Channel numbers other than 0 and 1 touch nothing.
    const SoundState before = gutil_snd_state;
    // Comparing the whole state catches a write anywhere in it, for example one that lands beside
    // a group's two channels when -1 or 2 is used as an index.
    for (int32_t c : {-1, 2}) {
        gutil_snd_chan_play(0, c, 5, 10);
        gutil_snd_chan_b_play(0, c, 5, 10, 1, -1);
        gutil_snd_chan_stop(0, c);
        gutil_snd_chan_b_set_volume(0, c, 3, 0);
    }
    EXPECT_EQ(memcmp(&before, &gutil_snd_state, sizeof before), 0);
    EXPECT_EQ(acquires(r), 1);
}

TEST_F(gutil_snd, finished_and_busy_answers) {
    EXPECT_TRUE(gutil_snd_effect_finished(0)) << "never created";
    gutil_snd_chan_play(0, 0, 40, 128);   // a one-second effect
    ASSERT_TRUE(players().effect_players[0].obj);
    EXPECT_TRUE(gutil_snd_chan_finished(2, 0)) << "group 2 is not active: no player is asked";
    // Group 1 is not active either, but it is answered from the player it shares with group 0. It
    // therefore reports a sound as unfinished that group 0 started.
    EXPECT_FALSE(gutil_snd_chan_finished(1, 0)) << "group 1 asks the shared player";
    EXPECT_FALSE(gutil_snd_chan_finished(0, 0));
    EXPECT_FALSE(gutil_snd_chan_busy(0, 0));
    app_game_selector.running = 1;
    // Nothing was played on channel 1, and under program 0 the sounding channel 0 was not busy.
    // The answer here follows the selected program and the group, not the player alone.
    EXPECT_TRUE(gutil_snd_chan_busy(0, 1));
    EXPECT_TRUE(gutil_snd_chan_busy(1, 0));
    EXPECT_FALSE(gutil_snd_chan_busy(2, 0));
    app_game_selector.running = 0;
    gutil_snd_chan_stop(0, 0);
    EXPECT_EQ(players().effect_players[0].obj, nullptr);
}

TEST_F(gutil_snd, kind_two_effects_scale_by_255) {
    Recorder r;
    // One shot of kind 2: gain R comes from the table's second value, 0.
    gutil_snd_se_play(0, 6, 102, 0, 0);
    const std::vector<std::string> mix = details(r, "plt_audio_voice_set_mix_volume");
    // One call per output: the first carries the left gain and the second the right.
    ASSERT_EQ(mix.size(), 2u);
    EXPECT_NE(mix[0].find("gain=0.2 0>0"), std::string::npos) << mix[0];   // 5 x 102 / 10 = 51; 51 / 255
    EXPECT_NE(mix[1].find("gain=0 0>1"), std::string::npos) << mix[1];
    // A loop of kind 2 at 100 (setting 10): doubled to 200, gains 200 / 255 and 0.
    gutil_snd_store_se_setting(10);
    gutil_snd_chan_b_play(0, 1, 6, 100, 0, -1);
    SoundPlayer* p = players().loop_players[1].obj;
    ASSERT_TRUE(p);
    EXPECT_EQ(p->gain_l, 200.0f / 255.0f);
    EXPECT_EQ(p->gain_r, 0.0f);
    // A marker of -1 means that the channel has no loop. Playing sets another value and stopping
    // writes -1 back, so a repeated stop has nothing to act on.
    EXPECT_EQ(players().loop_markers[1], 1);
    // A later volume change goes by the ordinary rule even though this loop is of kind 2: 10 x 100
    // / 10 = 100 over 128 on both sides, not 200 over 255 on the left and 0 on the right.
    gutil_snd_chan_b_set_volume(0, 1, 100, 0);
    EXPECT_EQ(p->gain_l, 100.0f / 128.0f);
    EXPECT_EQ(p->gain_r, 100.0f / 128.0f);
    gutil_snd_store_se_setting(5);
    gutil_snd_chan_b_stop(0, 1);
    EXPECT_EQ(players().loop_markers[1], -1);
    EXPECT_EQ(players().loop_players[1].obj, nullptr);
    // A stop on a channel with marker -1 leaves its handles.
    gutil_snd_loop_stop(1);
}

TEST_F(gutil_snd, activation_follows_the_group_record) {
    gutil_snd_chan_b_play(0, 0, 5, 100, 7, -1);
    SoundPlayer* loop0 = players().loop_players[0].obj;
    ASSERT_TRUE(loop0);
    // Group 1: music playing, loop channel 0 only prepared.
    gutil_snd_bgm_play(1, 1, 128, 0, -1);
    gutil_snd_chan_b_prepare(1, 0, 6);
    EXPECT_EQ(players().music_player.obj, nullptr) << "not active yet";
    // Activation plays from the new group's record. Its music is in state 2 and gets a player now;
    // its loop channel is only prepared and is passed over, so the shared loop handle still holds
    // group 0's player.
    gutil_snd_group_activate(1);
    EXPECT_EQ(gutil_snd_active_group(), 1);
    ASSERT_TRUE(players().music_player.obj);
    EXPECT_EQ(players().music_player.obj->loop_count, -1) << "endless";
    EXPECT_EQ(players().loop_players[0].obj, loop0) << "a prepared loop channel leaves the old loop playing";
    gutil_snd_group_activate(0);
    EXPECT_EQ(players().music_player.obj, nullptr) << "group 0 has no music";
    EXPECT_NE(players().loop_players[0].obj, nullptr) << "group 0's loop plays again";
}

TEST_F(gutil_snd, interface_sounds_by_program) {
    Recorder r;
    gutil_se_play_21(0);
    EXPECT_EQ(acquires(r), 1) << "program 0 plays effect 21";
    app_game_selector.running = 2;
    gutil_se_play_21(0);
    // The recorder counts over the whole test, so a total that stays at 1 shows that the second
    // call took no voice.
    EXPECT_EQ(acquires(r), 1) << "program 2 has no sound for it";
    app_game_selector.running = 0;
}

TEST_F(gutil_snd, group_one_snapshot) {
    gutil_snd_bgm_play(1, 3, 90, 0, -1);
    gutil_snd_chan_b_play(1, 0, 6, 80, -5, -1);
    GroupSnapshot snap;
    // Filled with a pattern so that a byte the snapshot leaves unwritten shows up in the
    // comparison.
    memset(&snap, 0x5a, sizeof snap);
    gutil_snd_group1_snapshot(&snap);
    // Values are little-endian: music state 2, id 3 and volume 90, then loop state 2, id 6, volume
    // 80 and the extra 0xfffb, which is -5 in 16 bits. The volumes are those passed in, before the
    // user's settings scale them.
    uint8_t want[24] = {0, 0, 0, 0, 2, 0, 0, 0, 3, 0, 90, 0, 2, 0, 0, 0, 6, 0, 80, 0, 0xfb, 0xff, 0, 0};
    EXPECT_EQ(memcmp(&snap, want, 24), 0);
    gutil_snd_reset();
    // Coming back takes two calls in this order. The first makes group 1 active with its music
    // only prepared; the restore then sets state 2 and starts the players.
    gutil_snd_activate_prepare(&snap);
    EXPECT_EQ(gutil_snd_active_group(), 1);
    EXPECT_EQ(gutil_snd_state.groups[1].music_state, 1) << "prepared";
    gutil_snd_group1_restore(&snap);
    EXPECT_EQ(gutil_snd_state.groups[1].music_state, 2);
    EXPECT_EQ(gutil_snd_state.groups[1].loop_extras[0], -5);
    EXPECT_NE(players().music_player.obj, nullptr);
    EXPECT_NE(players().loop_players[0].obj, nullptr);
}

}  // namespace
