// The sound table every program plays its music and effects through: three sound groups of one
// music track, two effect channels and two loop channels, one of them active and heard, scaled by
// the user's music and effects settings of the running program; the sound players that the table
// drives on the sound system; and the sound banks each program loads from its archives, one file
// per frame, and frees at a program switch. Main thread only.
#pragma once

#include <cstddef>
#include <cstdint>

#include "game/foundation/handles.h"
#include "game/packages/pkg_loader.h"

struct SoundSystem;
struct TableFile;

// ---------------------------------------------------------------------------------------------
// Sound lists and banks

// One 64-byte entry of the start-up menu program's music and effect lists, sorted by id.
struct SoundListEntry {
    uint32_t id;
    uint32_t load_slot;     // effects: the bank slot loading fills
    uint32_t second_slot;   // the slot releasing empties; an effect started on demand plays it
    uint8_t unused12;
    uint8_t kind;           // effects: 0 or 1, or 2 and more
    uint8_t rest[50];
};
static_assert(sizeof(SoundListEntry) == 64 && offsetof(SoundListEntry, kind) == 13);

struct SoundList {
    SoundListEntry* entries;
    uint32_t count;
};

struct SoundBankEntry {
    StreamHandle file;
    SysHandleB data;
};

struct SoundBank {
    PkgLoader* loader;
    SoundBankEntry* entries;
    int32_t count;   // -1 when the loader has no archive file
};

struct BankLoadRequest {
    uint32_t step;
    uint32_t index;
    uint32_t music_slot;
    uint32_t completed;
    uint32_t waited;   // frames step 6 has waited on the current effect
};

constexpr uint32_t kMusicIds = 2000;
constexpr uint32_t kBankWaitFrames = 600;   // 10 s at 60 frames

extern SoundList* gutil_snd_music_list;
extern SoundList* gutil_snd_effect_list;
// The running program's sound archives.
extern PkgLoader* gutil_snd_music_loader;
extern PkgLoader* gutil_snd_effect_loader;
extern SoundBank* gutil_snd_effect_bank;
extern SoundBank* gutil_snd_music_bank;
extern uint16_t gutil_snd_music_slots[kMusicIds];
extern BankLoadRequest gutil_snd_bank_request;

// Points the music and effect lists at the records of the two table files the programs' start-up
// builds (null or an unloaded table: no list).
void gutil_snd_lists_bind(const TableFile* music, const TableFile* effects);
const SoundListEntry* gutil_snd_list_find(const SoundList* list, uint32_t id);
const SoundListEntry* gutil_snd_music_find(uint32_t id);
const SoundListEntry* gutil_snd_se_find(uint32_t id);
bool gutil_snd_bank_slot_ready(const SoundBank* bank, uint32_t slot);
SoundBank* gutil_snd_bank_create(PkgLoader* loader);
bool gutil_snd_banks_open();
void gutil_snd_bank_read_slot(SoundBank* bank, uint32_t slot, const char* path);
void gutil_snd_bank_make_data(SoundBank* bank, uint32_t slot);
void gutil_snd_bank_release_slot(SoundBank* bank, uint32_t slot);
void gutil_snd_bank_register_music(uint32_t index, uint32_t* counter);
bool gutil_snd_bank_register_se(uint32_t index, uint32_t completed);
void gutil_snd_bank_reset();
// One step of the loader; true once loading is complete.
bool gutil_snd_bank_load();
bool gutil_snd_bank_free();
bool gutil_snd_load_init_stub();

// ---------------------------------------------------------------------------------------------
// Sound players

struct SoundPlayers {
    SysHandleA music_player;
    SysHandleA effect_players[2];
    SysHandleA loop_players[2];
    SysHandleB music_data;
    SysHandleB effect_data[2];
    SysHandleB loop_data[2];
    int32_t loop_markers[2];   // -1 while nothing is loaded on the loop channel
};

extern SoundPlayers gutil_snd_players;

SoundSystem* gutil_snd_system();
bool gutil_snd_player_active(const SoundPlayer* p);
bool gutil_snd_player_state_live(const SoundPlayer* p);
bool gutil_snd_data_stream_ready(const SoundData* d);

void gutil_snd_music_stop();
void gutil_snd_music_prepare(uint32_t id);
void gutil_snd_music_play(uint32_t id, int32_t volume, int32_t loop, int32_t start);
void gutil_snd_music_volume(int32_t volume, int32_t time);
bool gutil_snd_music_data_ready();
bool gutil_snd_music_playing();
// The music player exists and plays; false once the current track has finished.
bool gutil_snd_aux_ready();
// The music's length in 60 Hz frames from its header, as if played once; 0 when not known.
int64_t gutil_snd_music_frames();

void gutil_snd_effect_play(int32_t c, uint32_t id, int32_t volume);
void gutil_snd_effect_start(uint32_t id, int32_t volume, int32_t second, int32_t c, int32_t loop);
void gutil_snd_effect_start_slot(uint32_t slot, int32_t volume_l, int32_t volume_r, int32_t unused, int32_t c,
                                 int32_t loop);
void gutil_snd_effect_volume(int32_t c, int32_t volume, int32_t time);
void gutil_snd_effect_stop(int32_t c);
bool gutil_snd_effect_finished(int32_t c);
bool gutil_snd_effect_busy(int32_t c);

void gutil_snd_loop_play(int32_t c, uint32_t id, int32_t volume, int32_t loop);
void gutil_snd_loop_volume(int32_t c, int32_t volume, int32_t time);
void gutil_snd_loop_stop(int32_t c);
void gutil_snd_loop_stop_all();
bool gutil_snd_loop_busy(int32_t c);

int32_t gutil_snd_se_start(uint32_t id, int32_t volume, int32_t second, int32_t channel, int32_t loop);
int32_t gutil_snd_se_start_k01(uint32_t slot, int32_t volume_l, int32_t volume_r, int32_t unused, int32_t channel,
                               int32_t loop);
int32_t gutil_snd_se_start_k2(uint32_t slot, int32_t volume, int32_t second, int32_t loop, int32_t channel);

// ---------------------------------------------------------------------------------------------
// The sound table

struct SoundGroup {
    int32_t music_state;          // 0 nothing, 1 prepared, 2 playing
    int32_t effect_states[2];
    uint8_t tag;
    int16_t effect_ids[2];
    int16_t music_id;
    int16_t music_start;          // milliseconds
    int16_t music_volume;         // 128 is full volume
    int16_t effect_volumes[2];
    int32_t loop_states[2];
    int16_t loop_ids[2];
    int16_t loop_volumes[2];
    int16_t loop_extras[2];
};

struct SoundState {
    SoundGroup groups[3];
    uint8_t active;
};

// What the save image keeps of group 1.
struct GroupSnapshot {
    int32_t zero;
    int32_t music_state;
    int16_t music_id;
    int16_t music_volume;
    int32_t loop_state;
    int16_t loop_id;
    int16_t loop_volume;
    int16_t loop_extra;
    uint8_t pad[2];
};
static_assert(sizeof(GroupSnapshot) == 24 && offsetof(GroupSnapshot, loop_state) == 12 &&
              offsetof(GroupSnapshot, loop_extra) == 20);

extern SoundState gutil_snd_state;
// Told of the interface sounds ("se01" ...), the music calls ("bgm_play" id volume, "bgm_prepare"
// id start, "bgm_volume" volume frames, "bgm_stop" keep) and "group_stop"; null: nobody watches.
extern void (*gutil_snd_watch)(const char* call, int32_t group, int32_t a, int32_t b);
// The running program's music and effects settings (0 to 10), in its settings record.
extern int8_t* gutil_snd_bgm_level;
extern int8_t* gutil_snd_se_level;
// The settings records of programs 1 and 2, which their engines own; null until they exist.
extern uint8_t* gutil_engine_b_settings;
extern uint8_t* gutil_engine_c_settings;
// Set to 1 by the programs' start-up loads once the sound defaults are in place.
extern int32_t gutil_snd_defaults_flag;

void gutil_snd_bind_program();
int32_t gutil_snd_bgm_setting();
int32_t gutil_snd_se_setting();
void gutil_snd_set_bgm_setting(int32_t level);
void gutil_snd_set_se_setting(int32_t level);
void gutil_snd_store_se_setting(int32_t level);

void gutil_snd_reset();
uint8_t gutil_snd_active_group();
void gutil_snd_group_activate(int32_t g);
void gutil_snd_group_stop(int32_t g);
void gutil_snd_group_set_byte(int32_t g, uint8_t v);

void gutil_snd_bgm_prepare(int32_t g, int16_t id, int16_t start);
bool gutil_snd_bgm_ready(int32_t g);
void gutil_snd_bgm_play(int32_t g, int16_t id, int16_t volume, int32_t unused, int32_t loop);
void gutil_snd_bgm_set_volume(int32_t g, int16_t volume, int32_t unused, int32_t time);
void gutil_snd_bgm_stop(int32_t g, bool keep);
int32_t gutil_snd_bgm_id(int32_t g);
bool gutil_snd_bgm_is_playing(int32_t g);

void gutil_snd_chan_prepare(int32_t g, int32_t c, int16_t id);
void gutil_snd_chan_play(int32_t g, int32_t c, int16_t id, int16_t volume);
void gutil_snd_chan_set_volume(int32_t g, int32_t c, int16_t volume, int32_t time);
void gutil_snd_chan_stop(int32_t g, int32_t c);
bool gutil_snd_chan_busy(int32_t g, int32_t c);
bool gutil_snd_chan_finished(int32_t g, int32_t c);

void gutil_snd_chan_b_prepare(int32_t g, int32_t c, int16_t id);
void gutil_snd_chan_b_play(int32_t g, int32_t c, int16_t id, int16_t volume, int16_t extra, int32_t loop);
void gutil_snd_chan_b_set_volume(int32_t g, int32_t c, int16_t volume, int32_t time);
void gutil_snd_chan_b_stop(int32_t g, int32_t c);
bool gutil_snd_chan_b_busy(int32_t g, int32_t c);
int32_t gutil_snd_chan_b_id(int32_t g, int32_t c);
bool gutil_snd_chan_b_is_playing(int32_t g, int32_t c);

void gutil_snd_se_play(int32_t g, int16_t id, int16_t volume, int32_t unused_a, int32_t unused_b);
void gutil_snd_se_stop_stub(int32_t g, int16_t id);
void gutil_se_play_01(int32_t g);
void gutil_se_play_02(int32_t g);
void gutil_se_play_04(int32_t g);
void gutil_se_play_05(int32_t g);
void gutil_se_play_10(int32_t g);
void gutil_se_play_21(int32_t g);
void gutil_se_play_30(int32_t g);

void gutil_snd_group1_snapshot(GroupSnapshot* out);
void gutil_snd_activate_prepare(const GroupSnapshot* snap);
void gutil_snd_group1_restore(const GroupSnapshot* snap);

int32_t gutil_stub_int_a(int32_t x);
int32_t gutil_stub_int_b(int32_t x);
int32_t gutil_return_zero();
void gutil_snd_nop(int32_t g, int32_t a, int32_t b, int32_t c, int32_t d);
