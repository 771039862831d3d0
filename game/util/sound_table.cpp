/*
 * Plays the music, looped sounds and effects of three sound groups, of which one is active at a
 * time. The group calls record what a group wants in gutil_snd_state and, with few exceptions,
 * reach the players only for the active group; gutil_snd_group_activate later starts the recorded
 * music and loops of another. Below them, the player calls look an id up in a sorted list, take
 * its data from a bank and keep the handles in gutil_snd_players. The banks must be filled first,
 * by calling gutil_snd_bank_load again and again until it returns true. Volumes are scaled by the
 * running program's level settings, which gutil_snd_bind_program selects.
 */
#include "game/util/sound_table.h"

#include <cstdio>
#include <cstring>

#include "game/foundation/app_flags.h"
#include "game/foundation/heaps.h"
#include "game/packages/rand_names.h"
#include "game/sound/sound.h"
#include "game/util/gutil_data.h"
#include "game/util/handle_ops.h"
#include "game/util/mode_frame.h"
#include "game/util/table_file.h"

SoundList* gutil_snd_music_list;
SoundList* gutil_snd_effect_list;
PkgLoader* gutil_snd_music_loader;
PkgLoader* gutil_snd_effect_loader;
SoundBank* gutil_snd_effect_bank;
SoundBank* gutil_snd_music_bank;
// Maps a music id to its bank slot. Effects need no such map, because their list entries name the
// slot themselves.
uint16_t gutil_snd_music_slots[kMusicIds];
BankLoadRequest gutil_snd_bank_request;
// The two -1 values are the loop markers: -1 means that nothing was started on that loop channel.
SoundPlayers gutil_snd_players = {{}, {}, {}, {}, {}, {}, {-1, -1}};
SoundState gutil_snd_state;
void (*gutil_snd_watch)(const char*, int32_t, int32_t, int32_t);
// The two levels point into the running program's settings, so a change made there counts from the
// next scaled volume on. While a pointer is null its volumes scale to 0.
int8_t* gutil_snd_bgm_level;
int8_t* gutil_snd_se_level;
uint8_t* gutil_engine_b_settings;
uint8_t* gutil_engine_c_settings;
int32_t gutil_snd_defaults_flag;

namespace {

SoundPlayers& players() { return gutil_snd_players; }

bool channel_ok(int32_t c) { return c == 0 || c == 1; }

// ---------------------------------------------------------------------------------------------
// Handles

void empty_a(SysHandleA* h) { gutil_handle_a_reset(h, nullptr); }
void empty_b(SysHandleB* h) { gutil_handle_b_reset(h, nullptr); }

// Takes over the reference in fresh: the target is assigned first, then that reference is
// released. A call's result can therefore be passed straight in.
void assign_a(SysHandleA* dst, SysHandleA fresh) {
    gutil_handle_a_assign(dst, &fresh);
    handle_sys_a_release(&fresh);
}

// Only stops the sound; the handle stays filled until the caller empties it.
void stop_player(const SysHandleA& h) {
    if (h.obj) h.obj->ops->stop(h.obj);
}

// The factor is 1/128, so volume 64 gives a gain of 0.5 and 128 gives 1.0.
float gain128(int32_t v) { return (float)v * 0.0078125f; }
// Frames into seconds, whole seconds in integers.
float fade_of(int32_t frames) { return (float)(frames / 60); }

SysHandleA play(const SysHandleB* data, float l, float r, int32_t loop, int32_t start, bool option) {
    SoundSystem* s = gutil_snd_system();
    // Without a sound system or data the answer is an empty handle, and assigning it leaves the
    // player empty as well.
    SysHandleA none = {nullptr};
    if (!s || !data->obj) return none;
    return s->ops->play(s, data, l, r, loop, 0, (uint32_t)start, option, false);
}

// ---------------------------------------------------------------------------------------------
// Banks

SoundBankEntry* bank_entry(SoundBank* bank, uint32_t slot) {
    // The count is -1 while a bank has no slots, so its sign has to be tested before the cast; as
    // an unsigned number it would let every slot through.
    if (!bank || !bank->entries || bank->count < 0 || slot >= (uint32_t)bank->count) return nullptr;
    return &bank->entries[slot];
}

SoundData* slot_data(SoundBank* bank, uint32_t slot) {
    const SoundBankEntry* e = bank_entry(bank, slot);
    return e ? e->data.obj : nullptr;
}

// Asks for at least one byte, so a count of 0 still gives a block. The zeros make every stream and
// data handle start out empty, which the later assignments and releases rely on.
SoundBankEntry* entries_new(uint32_t count) {
    SoundBankEntry* e = (SoundBankEntry*)gmem_alloc_aligned(16, count ? count * sizeof(SoundBankEntry) : 1);
    if (!e) plt_fatal("gutil_snd_bank: the game heaps have no room for %u bank slots", count);
    memset(e, 0, count * sizeof(SoundBankEntry));
    return e;
}

// Gives a bank one slot per list entry, but only when gutil_snd_bank_create could not size it from
// the package. Calling it again on a filled bank does nothing, so the loader's music step may do
// so every time.
void bank_fill(SoundBank* bank, const SoundList* list) {
    if (bank->entries) return;
    bank->count = (int32_t)list->count;
    bank->entries = entries_new(list->count);
}

// The path of a sound's file in the program's archive; false without a name.
bool sound_path(char out[128], const char* const patterns[4], const char* name) {
    const int32_t program = app_game_selector.running;
    if (!name || program < 0 || program > 3) return false;
    // snprintf answers the length the whole path would need, so 128 or more means it was cut short
    // and must not be used.
    const int n = snprintf(out, 128, patterns[program], name);
    return n > 0 && n < 128;
}

// The handles have to be released before the memory that holds them goes. The loader is only
// forgotten here, not closed, and the caller's pointer becomes null.
void bank_delete(SoundBank** slot) {
    SoundBank* bank = *slot;
    for (int32_t i = 0; bank->entries && i < bank->count; i++) {
        handle_stream_release(&bank->entries[i].file);
        handle_sys_b_release(&bank->entries[i].data);
    }
    gmem_free(bank->entries);
    bank->entries = nullptr;
    bank->loader = nullptr;
    gmem_free(bank);
    *slot = nullptr;
}

const char* list_kind(const SoundList* list) { return list == gutil_snd_music_list ? "music" : "effect"; }

// ---------------------------------------------------------------------------------------------
// The table

SoundGroup& group(int32_t g) { return gutil_snd_state.groups[g]; }
bool active(int32_t g) { return g == gutil_snd_state.active; }

// Level 10 leaves a volume as it is and lower levels take tenths, rounded toward zero: level 5
// turns 64 into 32, level 3 turns it into 19.
int32_t scaled(const int8_t* setting, int32_t v) { return setting ? (int32_t)*setting * v / 10 : 0; }
int32_t music_volume(const SoundGroup& s) { return scaled(gutil_snd_bgm_level, s.music_volume); }

// 12 becomes 10, while a negative value keeps the old level.
int8_t clamp_level(int32_t v, int8_t old) { return v > 9 ? 10 : v >= 0 ? (int8_t)v : old; }

void watch(const char* call, int32_t g, int32_t a, int32_t b) {
    if (gutil_snd_watch) gutil_snd_watch(call, g, a, b);
}

void interface_sound(int32_t g, const int16_t ids[5], const char* call) {
    watch(call, g, 0, 0);
    const int32_t sel = app_game_selector.running;
    const int16_t id = sel >= 0 && sel <= 3 ? ids[sel] : ids[4];
    if (id) gutil_snd_se_play(g, id, 64, 64, 0);
}

}  // namespace

// ---------------------------------------------------------------------------------------------
// Sound lists and banks

void gutil_snd_lists_bind(const TableFile* music, const TableFile* effects) {
    // The list pointers refer to these two static views, and the views refer to the table files'
    // own records. The files must therefore stay in memory while the lists are in use, and binding
    // again replaces both lists.
    static SoundList views[2];
    SoundList** lists[2] = {&gutil_snd_music_list, &gutil_snd_effect_list};
    const TableFile* tables[2] = {music, effects};
    for (int k = 0; k < 2; k++) {
        const TableFile* t = tables[k];
        *lists[k] = nullptr;
        if (!t || !t->data) continue;
        // The records are read in place as SoundListEntry, which needs their alignment; a table
        // that lacks it gives no list.
        if ((uintptr_t)t->records % alignof(SoundListEntry)) {
            const char* what = k ? "effect" : "music";
            plt_log("gutil: the %s table's records are not aligned: no %s list", what, what);
            continue;
        }
        views[k] = {(SoundListEntry*)t->records, t->record_count};
        *lists[k] = &views[k];
    }
}

// A lower-bound search, so the entries must be in ascending order of id; of equal ids the first is
// found. For id 5 in 2, 5, 9 the middle entry is not below 5, so n shrinks to 1; entry 0 is below,
// so lo becomes 1 and the final test matches. Id 0 means no sound and is never looked up.
const SoundListEntry* gutil_snd_list_find(const SoundList* list, uint32_t id) {
    if (id == 0 || !list || !list->entries || list->count == 0) return nullptr;
    uint32_t lo = 0, n = list->count;
    while (n > 0) {
        const uint32_t half = n / 2;
        if (list->entries[lo + half].id < id) {
            lo += half + 1;
            n -= half + 1;
        } else {
            n = half;
        }
    }
    return lo < list->count && list->entries[lo].id == id ? &list->entries[lo] : nullptr;
}

const SoundListEntry* gutil_snd_music_find(uint32_t id) { return gutil_snd_list_find(gutil_snd_music_list, id); }
const SoundListEntry* gutil_snd_se_find(uint32_t id) { return gutil_snd_list_find(gutil_snd_effect_list, id); }

// A slot without data counts as ready, so a sound that could not be loaded keeps nobody waiting.
bool gutil_snd_bank_slot_ready(const SoundBank* bank, uint32_t slot) {
    const SoundData* d = slot_data((SoundBank*)bank, slot);
    return !d || __atomic_load_n(&d->loaded, __ATOMIC_SEQ_CST) != 0;
}

// A loader without an open file gives a bank with count -1 and no slots, which bank_fill sizes
// later from the list. A package with entries fixes the number of slots here.
SoundBank* gutil_snd_bank_create(PkgLoader* loader) {
    if (!loader) return nullptr;
    SoundBank* b = (SoundBank*)gmem_alloc_aligned(16, sizeof(SoundBank));
    if (!b) plt_fatal("gutil_snd_bank_create: the game heaps have no room for a sound bank");
    *b = {loader, nullptr, -1};
    if (loader->file.obj) {
        const int32_t n = (int32_t)pkg_loader_entry_count(loader);
        b->count = n;
        if (n > 0) b->entries = entries_new((uint32_t)n);
    }
    return b;
}

// Creates the banks only once every loader that exists is ready; a missing loader holds nothing up
// and leaves its bank null.
bool gutil_snd_banks_open() {
    PkgLoader* e = gutil_snd_effect_loader;
    PkgLoader* m = gutil_snd_music_loader;
    if ((e && !pkg_loader_poll_ready(e)) || (m && !pkg_loader_poll_ready(m))) return false;
    gutil_snd_effect_bank = gutil_snd_bank_create(gutil_snd_effect_loader);
    gutil_snd_music_bank = gutil_snd_bank_create(gutil_snd_music_loader);
    return true;
}

// The entry takes its own reference to the stream, so the local one is released straight away.
void gutil_snd_bank_read_slot(SoundBank* bank, uint32_t slot, const char* path) {
    SoundBankEntry* e = bank_entry(bank, slot);
    if (!e) return;
    StreamHandle h = pkg_file_read(bank->loader, path);
    gutil_stream_handle_assign(&e->file, &h);
    handle_stream_release(&h);
}

// Needs the slot's file from gutil_snd_bank_read_slot. The sound system is handed a copy of the
// stream handle, and the entry keeps both its stream and the new data.
void gutil_snd_bank_make_data(SoundBank* bank, uint32_t slot) {
    SoundBankEntry* e = bank_entry(bank, slot);
    SoundSystem* s = gutil_snd_system();
    if (!e || !s) return;
    StreamHandle copy;
    gutil_stream_handle_copy(&copy, &e->file);
    SysHandleB d = s->ops->data_load(s, &copy, false);
    handle_stream_release(&copy);
    gutil_handle_b_assign(&e->data, &d);
    handle_sys_b_release(&d);
}

void gutil_snd_bank_release_slot(SoundBank* bank, uint32_t slot) {
    SoundBankEntry* e = bank_entry(bank, slot);
    // A slot whose file is already gone is skipped, so list entries that share a slot do no harm
    // when each of them releases it.
    if (!e || !e->file.obj) return;
    StreamHandle copy;
    gutil_stream_handle_copy(&copy, &e->file);
    pkg_loader_fs_call(bank->loader, &copy);
    handle_stream_release(&copy);
    gutil_stream_handle_set(&e->file, nullptr);
    empty_b(&e->data);
}

void gutil_snd_bank_register_music(uint32_t index, uint32_t* counter) {
    const SoundListEntry& e = gutil_snd_music_list->entries[index];
    // The id is an index into gutil_snd_music_slots, so it has to be checked before the write
    // below.
    if (e.id >= kMusicIds) {
        plt_log("gutil: music id %u of the music list is beyond %u: left out", e.id, kMusicIds);
        return;
    }
    gutil_snd_music_slots[e.id] = (uint16_t)*counter;
    char path[128];
    if (!sound_path(path, gutil_data().music_path, gutil_snd_name_a((int32_t)e.id))) return;
    // The counter moves on only after a file was read, so music fills its bank without gaps: if
    // only the first and third entries have files, these get slots 0 and 1.
    if (pkg_file_size_of(gutil_snd_music_loader, path) == 0) return;
    gutil_snd_bank_read_slot(gutil_snd_music_bank, *counter, path);
    gutil_snd_bank_make_data(gutil_snd_music_bank, *counter);
    (*counter)++;
}

// True means there is nothing to wait for: the sound has no name for this program, its file is
// missing or empty, or its data is already loaded. False sends the loader into its waiting step.
bool gutil_snd_bank_register_se(uint32_t index, uint32_t) {
    const SoundListEntry& e = gutil_snd_effect_list->entries[index];
    char path[128];
    if (!sound_path(path, gutil_data().effect_path, gutil_snd_name_b((int32_t)e.id))) return true;
    if (pkg_file_size_of(gutil_snd_effect_loader, path) == 0) return true;
    gutil_snd_bank_read_slot(gutil_snd_effect_bank, e.load_slot, path);
    gutil_snd_bank_make_data(gutil_snd_effect_bank, e.load_slot);
    return gutil_snd_bank_slot_ready(gutil_snd_effect_bank, e.load_slot);
}

void gutil_snd_bank_reset() { gutil_snd_bank_request = {}; }

// A state machine that does one small step per call, so loading spreads over many frames. Steps 1
// to 4 open the banks and register the music one entry at a time; steps 5 and 6 take turns
// registering an effect and waiting for it. gutil_snd_bank_reset must come before a new load,
// since the request keeps its step and counters.
bool gutil_snd_bank_load() {
    BankLoadRequest& r = gutil_snd_bank_request;
    const SoundList* music = gutil_snd_music_list;
    const SoundList* effects = gutil_snd_effect_list;
    const uint32_t nmusic = music ? music->count : 0, neffect = effects ? effects->count : 0;
    switch (r.step) {
    case 0: r.step = 1; return false;
    case 1:
        if (gutil_snd_banks_open()) r.step = 2;
        return false;
    case 2:
        r.index = 0;
        r.music_slot = 0;
        r.step = 3;
        return false;
    case 3:
        if (gutil_snd_music_bank && music) {
            // This must come before the first registration, because reading into a bank without
            // slots does nothing.
            bank_fill(gutil_snd_music_bank, music);
            if (r.index < nmusic) gutil_snd_bank_register_music(r.index, &r.music_slot);
        }
        r.index++;
        if (r.index >= nmusic) r.step = 4;
        return false;
    case 4:
        // The index is shared by both lists and starts again for the effects.
        r.index = 0;
        r.music_slot = 0;
        if (gutil_snd_effect_bank && effects) bank_fill(gutil_snd_effect_bank, effects);
        r.step = 5;
        return false;
    case 5: {
        bool ready = true;
        if (r.index < neffect && gutil_snd_effect_bank) ready = gutil_snd_bank_register_se(r.index, r.completed);
        // The index moves on at once, completed only when the effect is done, so completed names
        // the effect being waited for. If effect 1 is not ready, index is 2 and completed 1, and
        // step 6 looks at entry 1.
        r.index++;
        if (ready) {
            r.completed++;
        } else {
            r.step = 6;
            r.waited = 0;
        }
        return r.index >= neffect;
    }
    case 6: {
        const SoundListEntry* e = r.completed < neffect ? &effects->entries[r.completed] : nullptr;
        if (!e || gutil_snd_bank_slot_ready(gutil_snd_effect_bank, e->load_slot)) {
            r.completed++;
            r.step = 5;
        } else if (++r.waited >= kBankWaitFrames) {
            plt_log("gutil: the %s bank waited %u frames for effect %u to load and goes on without it",
                    list_kind(effects), kBankWaitFrames, e->id);
            r.completed++;
            r.step = 5;
        }
        return r.index >= neffect;
    }
    default: return false;
    }
}

// Players are stopped before the data they use is released. The slots named by the lists are
// handed back to the package loader first; bank_delete then drops the handles still left in any
// slot.
bool gutil_snd_bank_free() {
    if (gutil_snd_effect_bank) {
        gutil_snd_loop_stop_all();
        for (uint32_t i = 0; gutil_snd_effect_list && i < gutil_snd_effect_list->count; i++)
            gutil_snd_bank_release_slot(gutil_snd_effect_bank, gutil_snd_effect_list->entries[i].second_slot);
        bank_delete(&gutil_snd_effect_bank);
    }
    if (gutil_snd_music_bank) {
        gutil_snd_music_stop();
        for (uint32_t i = 0; gutil_snd_music_list && i < gutil_snd_music_list->count; i++)
            gutil_snd_bank_release_slot(gutil_snd_music_bank, gutil_snd_music_list->entries[i].second_slot);
        bank_delete(&gutil_snd_music_bank);
    }
    return true;
}

bool gutil_snd_load_init_stub() { return true; }

// ---------------------------------------------------------------------------------------------
// Sound players

SoundSystem* gutil_snd_system() { return gsys_sound_system; }

bool gutil_snd_player_state_live(const SoundPlayer* p) {
    // The state is read under the sound system's lock, so it cannot change between the
    // comparisons.
    SoundLock lock(gsys_sound_system);
    const uint8_t s = p->state;
    return s == kPlayerTaken || s == kPlayerData || s == kPlayerPrepared || s == kPlayerAcquiring ||
           s == kPlayerPlaying;
}

bool gutil_snd_player_active(const SoundPlayer* p) {
    SoundLock lock(gsys_sound_system);
    // A play that is still pending counts as active, so a sound asked for a moment ago is not
    // taken for finished.
    return __atomic_load_n(&p->play_pending, __ATOMIC_SEQ_CST) != 0 || gsys_player_live(p);
}

bool gutil_snd_data_stream_ready(const SoundData* d) {
    if (gsys_load_state(d) == kLoadHead) return true;
    // Whole data is usable once nothing more comes from its stream: the body is in memory.
    if (gsys_load_state(d) == kLoadWhole) return !d->stream || __atomic_load_n(&d->loaded, __ATOMIC_ACQUIRE) != 0;
    return false;
}

// Empties the player but keeps the music data, so the same tune can be started again from it.
void gutil_snd_music_stop() {
    SoundPlayers& s = players();
    if (!s.music_player.obj) return;
    stop_player(s.music_player);
    empty_a(&s.music_player);
}

void gutil_snd_music_prepare(uint32_t id) {
    const SoundListEntry* e = gutil_snd_music_find(id);
    if (!e || e->id >= kMusicIds) return;
    SoundData* d = slot_data(gutil_snd_music_bank, gutil_snd_music_slots[e->id]);
    gutil_handle_b_reset(&players().music_data, d);
    // The old music is stopped only when the new tune has data; otherwise it plays on.
    if (players().music_data.obj) gutil_snd_music_stop();
}

// Asking for the tune that is already playing only sets its volume, and loop and start are
// ignored. Other data stops the old player first, and a tune that has ended starts afresh.
void gutil_snd_music_play(uint32_t id, int32_t volume, int32_t loop, int32_t start) {
    const SoundListEntry* e = gutil_snd_music_find(id);
    if (!e || e->id >= kMusicIds) return;
    SoundPlayers& s = players();
    SoundData* d = slot_data(gutil_snd_music_bank, gutil_snd_music_slots[e->id]);
    const float g = gain128(volume);
    if (s.music_data.obj != d) {
        gutil_snd_music_stop();
        gutil_handle_b_reset(&s.music_data, d);
        empty_a(&s.music_player);
    } else if (s.music_player.obj && gutil_snd_player_active(s.music_player.obj)) {
        gsys_sound_set_params(s.music_player.obj, g, g, 0.0f);
        return;
    }
    assign_a(&s.music_player, play(&s.music_data, g, (float)volume / 128.0f, loop, start, true));
}

// Times are in frames but fade in whole seconds: 90 frames give a fade of 1 second, and anything
// below 60 changes the volume at once.
void gutil_snd_music_volume(int32_t volume, int32_t time) {
    SoundPlayer* p = players().music_player.obj;
    if (p) gsys_sound_set_params(p, gain128(volume), (float)volume / 128.0f, fade_of(time));
}

bool gutil_snd_music_data_ready() {
    const SoundData* d = players().music_data.obj;
    // With no music chosen the answer is true, so a caller waiting for the data is not held up.
    return !d || gutil_snd_data_stream_ready(d);
}

bool gutil_snd_music_playing() {
    const SoundPlayer* p = players().music_player.obj;
    return p && gutil_snd_player_active(p);
}

// Weak so that a suite can stand in for the music player's end.
__attribute__((weak)) bool gutil_snd_aux_ready() { return gutil_snd_music_playing(); }

// Weak as the player's end is.
__attribute__((weak)) int64_t gutil_snd_music_frames() {
    const SoundData* d = players().music_data.obj;
    if (!d || gsys_load_state(d) < kLoadHead || d->header.sample_rate == 0) return 0;
    // The length in frames at 60 per second: 441000 samples at 44100 Hz give 600. The count is
    // widened first so that the product cannot overflow 32 bits.
    return (int64_t)d->header.sample_count * 60 / d->header.sample_rate;
}

// The running effect is stopped first, so playing the same id again restarts it.
void gutil_snd_effect_play(int32_t c, uint32_t id, int32_t volume) {
    if (!channel_ok(c) || !gutil_snd_se_find(id)) return;
    stop_player(players().effect_players[c]);
    gutil_snd_effect_start(id, volume, 0, c, 0);
}

void gutil_snd_effect_start(uint32_t id, int32_t volume, int32_t second, int32_t c, int32_t loop) {
    const SoundListEntry* e = gutil_snd_se_find(id);
    if (e && slot_data(gutil_snd_effect_bank, e->load_slot))
        gutil_snd_effect_start_slot(e->load_slot, volume, volume, second, c, loop);
}

// A channel holds one sound. Different data stops the old player here; with the same data the
// player handle is merely replaced, which is why gutil_snd_effect_play stops it beforehand. An
// empty slot leaves the channel without data and starts nothing.
void gutil_snd_effect_start_slot(uint32_t slot, int32_t volume_l, int32_t volume_r, int32_t, int32_t c, int32_t loop) {
    if (!channel_ok(c)) return;
    SoundPlayers& s = players();
    SoundData* d = slot_data(gutil_snd_effect_bank, slot);
    if (s.effect_data[c].obj != d) stop_player(s.effect_players[c]);
    gutil_handle_b_reset(&s.effect_data[c], d);
    if (s.effect_data[c].obj)
        assign_a(&s.effect_players[c],
                 play(&s.effect_data[c], (float)volume_l / 128.0f, (float)volume_r / 128.0f, loop, 0, false));
}

void gutil_snd_effect_volume(int32_t c, int32_t volume, int32_t time) {
    if (!channel_ok(c)) return;
    if (SoundPlayer* p = players().effect_players[c].obj)
        gsys_sound_set_params(p, gain128(volume), (float)volume / 128.0f, fade_of(time));
}

void gutil_snd_effect_stop(int32_t c) {
    if (!channel_ok(c)) return;
    SoundPlayers& s = players();
    if (s.effect_players[c].obj) {
        stop_player(s.effect_players[c]);
        empty_a(&s.effect_players[c]);
    }
    if (s.effect_data[c].obj) empty_b(&s.effect_data[c]);
}

bool gutil_snd_effect_finished(int32_t c) {
    // A channel that does not exist counts as finished, so waiting for it ends at once.
    if (!channel_ok(c)) return true;
    const SoundPlayer* p = players().effect_players[c].obj;
    return !p || !gutil_snd_player_active(p);
}

// Answers from the running program alone and looks at no player: it is true for program 1 whatever
// the channel does.
bool gutil_snd_effect_busy(int32_t) { return app_game_selector.running == 1; }

void gutil_snd_loop_play(int32_t c, uint32_t id, int32_t volume, int32_t loop) {
    const SoundListEntry* e = gutil_snd_se_find(id);
    if (!channel_ok(c) || !e) return;
    // Sounds of kind 2 and up are started on a scale of 255 instead of 128, so doubling keeps them
    // about as loud: 64 becomes 128, and 128/255 is close to 0.5.
    if (e->kind >= 2) volume *= 2;
    SoundPlayers& s = players();
    if (s.loop_markers[c] != -1) stop_player(s.loop_players[c]);
    // The marker takes the channel number, or -1 when the id is unknown. Volume changes and stops
    // on this channel depend on it.
    s.loop_markers[c] = gutil_snd_se_start(id, volume, 0, c, loop);
}

void gutil_snd_loop_volume(int32_t c, int32_t volume, int32_t time) {
    if (!channel_ok(c)) return;
    SoundPlayers& s = players();
    if (s.loop_markers[c] != -1 && s.loop_players[c].obj)
        gsys_sound_set_params(s.loop_players[c].obj, (float)volume / 128.0f, (float)volume / 128.0f, fade_of(time));
}

// The player is stopped before its data is let go. The marker becomes -1 even if nothing was
// playing, so stopping twice is harmless.
void gutil_snd_loop_stop(int32_t c) {
    if (!channel_ok(c)) return;
    SoundPlayers& s = players();
    if (s.loop_markers[c] != -1) {
        if (s.loop_players[c].obj) {
            stop_player(s.loop_players[c]);
            empty_a(&s.loop_players[c]);
        }
        if (s.loop_data[c].obj) empty_b(&s.loop_data[c]);
    }
    s.loop_markers[c] = -1;
}

// Empties only the players; unlike gutil_snd_loop_stop it leaves the loop data and the markers as
// they are.
void gutil_snd_loop_stop_all() {
    SoundPlayers& s = players();
    for (int c = 0; c < 2; c++)
        if (s.loop_players[c].obj) {
            stop_player(s.loop_players[c]);
            empty_a(&s.loop_players[c]);
        }
}

bool gutil_snd_loop_busy(int32_t) { return app_game_selector.running == 1; }

namespace {

// Once, or on the loop channel, with the gains given.
int32_t start_with(uint32_t slot, float l, float r, bool once, int32_t loop, int32_t channel) {
    SoundData* d = slot_data(gutil_snd_effect_bank, slot);
    SoundSystem* sys = gutil_snd_system();
    if (once) {
        // A borrowed handle: it takes no reference and is not released. The one-shot sound leaves
        // no player behind, so nothing here can stop it or change its volume later.
        SysHandleB h = {d};
        if (d && sys) sys->ops->play_once(sys, &h, l, r, 0, 0, 0, false);
        return channel;
    }
    if (!channel_ok(channel)) return channel;
    SoundPlayers& s = players();
    // An old player with other data must go before the channel's data handle changes below.
    if (s.loop_data[channel].obj != d && s.loop_players[channel].obj) {
        stop_player(s.loop_players[channel]);
        empty_a(&s.loop_players[channel]);
    }
    gutil_handle_b_reset(&s.loop_data[channel], d);
    if (s.loop_data[channel].obj) assign_a(&s.loop_players[channel], play(&s.loop_data[channel], l, r, loop, 0, false));
    return channel;
}

}  // namespace

int32_t gutil_snd_se_start_k01(uint32_t slot, int32_t volume_l, int32_t volume_r, int32_t, int32_t channel,
                               int32_t loop) {
    // For this kind a loop value of 0 or more plays once, and a negative one such as -1 uses the
    // loop channel.
    return start_with(slot, (float)volume_l / 128.0f, (float)volume_r / 128.0f, loop >= 0, loop, channel);
}

int32_t gutil_snd_se_start_k2(uint32_t slot, int32_t volume, int32_t second, int32_t loop, int32_t channel) {
    // Here only 0 and 1 play once, every other loop value uses the loop channel, and full gain is
    // 255.
    return start_with(slot, (float)volume / 255.0f, (float)second / 255.0f, loop == 0 || loop == 1, loop, channel);
}

int32_t gutil_snd_se_start(uint32_t id, int32_t volume, int32_t second, int32_t channel, int32_t loop) {
    const SoundListEntry* e = gutil_snd_se_find(id);
    if (!e) return -1;
    if (slot_data(gutil_snd_effect_bank, e->load_slot)) {
        if (e->kind < 2) return gutil_snd_se_start_k01(e->load_slot, volume, volume, second, channel, loop);
        return gutil_snd_se_start_k2(e->load_slot, volume, second, loop, channel);
    }
    // The load slot has no data, so it is made for this call alone: after the start the handles in
    // the bank entry and in the loop channel are emptied again.
    gutil_snd_bank_make_data(gutil_snd_effect_bank, e->load_slot);
    gutil_snd_se_start_k2(e->second_slot, volume, second, loop, channel);
    if (SoundBankEntry* b = bank_entry(gutil_snd_effect_bank, e->load_slot)) empty_b(&b->data);
    if (channel_ok(channel) && players().loop_data[channel].obj) empty_b(&players().loop_data[channel]);
    return channel;
}

// ---------------------------------------------------------------------------------------------
// Settings

void gutil_snd_bind_program() {
    // Program 3 has no settings block here, so its levels live in these two bytes. They start at
    // 0, silent, until a setting call raises them.
    static int8_t own_bgm, own_se;
    switch (app_game_selector.running) {
    case 0:
        if (app_settings_block) {
            gutil_snd_bgm_level = (int8_t*)&app_settings_block->music_level;
            gutil_snd_se_level = (int8_t*)&app_settings_block->effect_level;
        }
        break;
    case 1:
        if (gutil_engine_b_settings) {
            gutil_snd_bgm_level = (int8_t*)gutil_engine_b_settings + 794;
            gutil_snd_se_level = (int8_t*)gutil_engine_b_settings + 796;
        }
        break;
    case 2:
        if (gutil_engine_c_settings) {
            gutil_snd_bgm_level = (int8_t*)gutil_engine_c_settings + 11;
            gutil_snd_se_level = (int8_t*)gutil_engine_c_settings + 13;
        }
        break;
    case 3:
        gutil_snd_bgm_level = &own_bgm;
        gutil_snd_se_level = &own_se;
        break;
    default: break;
    }
    // Choosing a program also silences and clears every group, so no sound carries over from the
    // one before.
    gutil_snd_reset();
}

int32_t gutil_snd_bgm_setting() { return gutil_snd_bgm_level ? *gutil_snd_bgm_level : 0; }
int32_t gutil_snd_se_setting() { return gutil_snd_se_level ? *gutil_snd_se_level : 0; }

// The new level reaches the playing music at once, because a time of 1 frame is a fade of 0
// seconds. The group's stored volume stays unscaled, so repeated changes lose nothing.
void gutil_snd_set_bgm_setting(int32_t v) {
    if (gutil_snd_bgm_level) *gutil_snd_bgm_level = clamp_level(v, *gutil_snd_bgm_level);
    gutil_snd_music_volume(music_volume(group(gutil_snd_state.active)), 1);
}

// Only the two loop channels follow the new level at once; an effect already playing keeps its
// volume.
void gutil_snd_set_se_setting(int32_t v) {
    gutil_snd_store_se_setting(v);
    const SoundGroup& s = group(gutil_snd_state.active);
    for (int c = 0; c < 2; c++) gutil_snd_loop_volume(c, scaled(gutil_snd_se_level, s.loop_volumes[c]), 1);
}

void gutil_snd_store_se_setting(int32_t v) {
    if (gutil_snd_se_level) *gutil_snd_se_level = clamp_level(v, *gutil_snd_se_level);
}

// ---------------------------------------------------------------------------------------------
// Groups

void gutil_snd_reset() {
    // The stops depend on which group is active, so the state may be cleared only after them.
    // Clearing it makes group 0 the active one.
    for (int32_t g = 0; g < 3; g++) {
        gutil_snd_bgm_stop(g, false);
        gutil_snd_chan_stop(g, 0);
        gutil_snd_chan_stop(g, 1);
        gutil_snd_group_stop(g);
    }
    gutil_snd_state = {};
}

uint8_t gutil_snd_active_group() { return gutil_snd_state.active; }

// Swaps the shared players over to another group. The old group's record is left alone, so its
// music and loops start again when it returns, the music from its beginning. Effects are not
// started again.
void gutil_snd_group_activate(int32_t g) {
    if (active(g)) return;
    const SoundGroup& s = group(g);
    gutil_snd_music_stop();
    if (s.music_state == 1)
        gutil_snd_music_prepare((uint32_t)s.music_id);
    else if (s.music_state == 2)
        gutil_snd_music_play((uint32_t)s.music_id, music_volume(s), -1, 0);
    for (int c = 0; c < 2; c++) {
        // A loop that is only prepared leaves the channel untouched, so what plays there goes on;
        // a stopped one silences it.
        if (s.loop_states[c] == 1) continue;
        if (s.loop_states[c] == 2)
            gutil_snd_loop_play(c, (uint32_t)s.loop_ids[c], scaled(gutil_snd_se_level, s.loop_volumes[c]), -1);
        else
            gutil_snd_loop_stop(c);
    }
    gutil_snd_state.active = (uint8_t)g;
}

// The loop channels are silenced whichever group is given, while music and effects stop only if
// the group is active. The volume goes to 0 before the stop.
void gutil_snd_group_stop(int32_t g) {
    watch("group_stop", g, 0, 0);
    gutil_snd_bgm_stop(g, false);
    for (int c = 0; c < 2; c++) {
        gutil_snd_loop_volume(c, 0, 0);
        gutil_snd_loop_stop(c);
        group(g).loop_states[c] = 0;
        group(g).loop_ids[c] = 0;
    }
    gutil_snd_chan_stop(g, 0);
    gutil_snd_chan_stop(g, 1);
}

void gutil_snd_group_set_byte(int32_t g, uint8_t v) { group(g).tag = v; }

// ---------------------------------------------------------------------------------------------
// Music

void gutil_snd_bgm_prepare(int32_t g, int16_t id, int16_t start) {
    watch("bgm_prepare", g, id, start);
    SoundGroup& s = group(g);
    s.music_id = id;
    s.music_start = start;
    s.music_state = 1;
    // For an inactive group the request is only recorded; gutil_snd_group_activate looks the tune
    // up later.
    if (active(g)) gutil_snd_music_prepare((uint32_t)id);
}

bool gutil_snd_bgm_ready(int32_t g) { return active(g) && gutil_snd_music_data_ready(); }

void gutil_snd_bgm_play(int32_t g, int16_t id, int16_t volume, int32_t, int32_t loop) {
    watch("bgm_play", g, id, volume);
    SoundGroup& s = group(g);
    // Repeating the same request does not restart the tune, so it may be made every frame. Music
    // that is only prepared has state 1 and goes on to start here.
    if (active(g) && id == s.music_id && volume == s.music_volume && s.music_state != 1) return;
    // The prepared start belongs to the prepared tune: after preparing id 5 with start 300,
    // playing 5 begins at 300 but playing 6 begins at 0.
    if (id != s.music_id) s.music_start = 0;
    s.music_id = id;
    s.music_volume = volume;
    s.music_state = 2;
    if (active(g)) gutil_snd_music_play((uint32_t)id, music_volume(s), loop, s.music_start);
}

void gutil_snd_bgm_set_volume(int32_t g, int16_t volume, int32_t, int32_t time) {
    watch("bgm_volume", g, volume, time);
    group(g).music_volume = volume;
    if (active(g)) gutil_snd_music_volume(music_volume(group(g)), time);
}

// With keep the record stays, so gutil_snd_bgm_is_playing still says true although the player has
// stopped, and the tune plays again when the group is next activated.
void gutil_snd_bgm_stop(int32_t g, bool keep) {
    watch("bgm_stop", g, keep, 0);
    if (!keep) {
        group(g).music_state = 0;
        group(g).music_id = 0;
    }
    if (active(g)) gutil_snd_music_stop();
}

int32_t gutil_snd_bgm_id(int32_t g) { return group(g).music_id; }
// Tells what the group asked for, not whether a player is running; an inactive group can answer
// true.
bool gutil_snd_bgm_is_playing(int32_t g) { return group(g).music_state == 2; }

// ---------------------------------------------------------------------------------------------
// Effect channels

void gutil_snd_chan_prepare(int32_t g, int32_t c, int16_t id) {
    if (!channel_ok(c)) return;
    // Only recorded: nothing is looked up or started until gutil_snd_chan_play.
    group(g).effect_ids[c] = id;
    group(g).effect_states[c] = 1;
}

// For an inactive group the effect is recorded but not heard, and activating the group later does
// not make up for it.
void gutil_snd_chan_play(int32_t g, int32_t c, int16_t id, int16_t volume) {
    if (!channel_ok(c)) return;
    SoundGroup& s = group(g);
    s.effect_ids[c] = id;
    s.effect_volumes[c] = volume;
    s.effect_states[c] = 2;
    if (active(g)) gutil_snd_effect_play(c, (uint32_t)id, scaled(gutil_snd_se_level, volume));
}

void gutil_snd_chan_set_volume(int32_t g, int32_t c, int16_t volume, int32_t time) {
    if (!channel_ok(c)) return;
    group(g).effect_volumes[c] = volume;
    if (active(g)) gutil_snd_effect_volume(c, scaled(gutil_snd_se_level, volume), time);
}

void gutil_snd_chan_stop(int32_t g, int32_t c) {
    if (!channel_ok(c)) return;
    group(g).effect_states[c] = 0;
    group(g).effect_ids[c] = 0;
    if (active(g)) gutil_snd_effect_stop(c);
}

// Group 1 gets the real answer even while it is inactive; other inactive groups are never busy.
bool gutil_snd_chan_busy(int32_t g, int32_t c) { return (active(g) || g == 1) && gutil_snd_effect_busy(c); }

bool gutil_snd_chan_finished(int32_t g, int32_t c) {
    if (!active(g) && g != 1) return true;
    // An effect that is prepared but not yet played counts as finished, even if an older one still
    // sounds on the channel.
    if (channel_ok(c) && group(g).effect_states[c] == 1) return true;
    return gutil_snd_effect_finished(c);
}

// ---------------------------------------------------------------------------------------------
// Loop channels

void gutil_snd_chan_b_prepare(int32_t g, int32_t c, int16_t id) {
    if (!channel_ok(c)) return;
    group(g).loop_ids[c] = id;
    group(g).loop_states[c] = 1;
}

// The extra value is only stored, for the snapshot of group 1; the player does not get it.
void gutil_snd_chan_b_play(int32_t g, int32_t c, int16_t id, int16_t volume, int16_t extra, int32_t loop) {
    if (!channel_ok(c)) return;
    SoundGroup& s = group(g);
    s.loop_ids[c] = id;
    s.loop_volumes[c] = volume;
    s.loop_extras[c] = extra;
    s.loop_states[c] = 2;
    if (active(g)) gutil_snd_loop_play(c, (uint32_t)id, scaled(gutil_snd_se_level, volume), loop);
}

void gutil_snd_chan_b_set_volume(int32_t g, int32_t c, int16_t volume, int32_t time) {
    if (!channel_ok(c)) return;
    group(g).loop_volumes[c] = volume;
    if (active(g)) gutil_snd_loop_volume(c, scaled(gutil_snd_se_level, volume), time);
}

void gutil_snd_chan_b_stop(int32_t g, int32_t c) {
    if (!channel_ok(c)) return;
    group(g).loop_states[c] = 0;
    group(g).loop_ids[c] = 0;
    if (active(g)) gutil_snd_loop_stop(c);
}

bool gutil_snd_chan_b_busy(int32_t g, int32_t c) { return (active(g) || g == 1) && gutil_snd_loop_busy(c); }
int32_t gutil_snd_chan_b_id(int32_t g, int32_t c) { return channel_ok(c) ? group(g).loop_ids[c] : 0; }
bool gutil_snd_chan_b_is_playing(int32_t g, int32_t c) { return channel_ok(c) && group(g).loop_states[c] == 2; }

// ---------------------------------------------------------------------------------------------
// One-shot effects and interface sounds

void gutil_snd_se_play(int32_t g, int16_t id, int16_t volume, int32_t, int32_t) {
    if (id == 0) {
        gutil_snd_se_stop_stub(g, 0);
        return;
    }
    // Loop 1 makes both kinds of sound play once, so channel -1 is never used as an index and no
    // loop channel is disturbed.
    if (active(g)) gutil_snd_se_start((uint32_t)id, scaled(gutil_snd_se_level, volume), 0, -1, 1);
}

void gutil_snd_se_stop_stub(int32_t, int16_t) {}

// Ids by selector 0, 1, 2, 3 and any other; 0: no sound.
namespace {
// One row for each call below: in row "se21" program 2 has 0 and stays silent, while program 3
// plays 105.
const int16_t kInterface[7][5] = {{1, 1, 2, 1, 1},     {2, 2, 3, 2, 2},       {4, 4, 8, 4, 4},    {5, 5, 4, 6, 6},
                                  {10, 10, 1, 10, 5}, {21, 21, 0, 105, 105}, {30, 30, 6, 202, 202}};
}  // namespace

void gutil_se_play_01(int32_t g) { interface_sound(g, kInterface[0], "se01"); }
void gutil_se_play_02(int32_t g) { interface_sound(g, kInterface[1], "se02"); }
void gutil_se_play_04(int32_t g) { interface_sound(g, kInterface[2], "se04"); }
void gutil_se_play_05(int32_t g) { interface_sound(g, kInterface[3], "se05"); }
void gutil_se_play_10(int32_t g) { interface_sound(g, kInterface[4], "se10"); }
void gutil_se_play_21(int32_t g) { interface_sound(g, kInterface[5], "se21"); }
void gutil_se_play_30(int32_t g) { interface_sound(g, kInterface[6], "se30"); }

// ---------------------------------------------------------------------------------------------
// The snapshot of group 1

void gutil_snd_group1_snapshot(GroupSnapshot* out) {
    const SoundGroup& s = group(1);
    *out = {};
    out->music_state = s.music_state;
    out->music_id = s.music_id;
    out->music_volume = s.music_volume;
    // Of the two loop channels only channel 0 is kept.
    out->loop_state = s.loop_states[0];
    out->loop_id = s.loop_ids[0];
    out->loop_volume = s.loop_volumes[0];
    out->loop_extra = s.loop_extras[0];
}

// First half of bringing the snapshot back: the tune's data is chosen and the music left in state
// 1, silent. That state is what lets gutil_snd_group1_restore start the same tune afterwards
// instead of taking it for a repeated request.
void gutil_snd_activate_prepare(const GroupSnapshot* snap) {
    gutil_snd_group_activate(1);
    if (snap->music_state == 2) gutil_snd_bgm_prepare(gutil_snd_state.active, snap->music_id, 0);
}

// Works on whichever group is active, so gutil_snd_activate_prepare has to come first to make that
// group 1. Music or a loop that was not playing gets only its volume back.
void gutil_snd_group1_restore(const GroupSnapshot* snap) {
    const int32_t g = gutil_snd_state.active;
    if (snap->music_state == 2)
        gutil_snd_bgm_play(g, snap->music_id, snap->music_volume, 0, -1);
    else
        gutil_snd_bgm_set_volume(g, snap->music_volume, 0, 0);
    if (snap->loop_state == 2)
        gutil_snd_chan_b_play(g, 0, snap->loop_id, snap->loop_volume, snap->loop_extra, -1);
    else
        gutil_snd_chan_b_set_volume(g, 0, snap->loop_volume, 0);
}

int32_t gutil_stub_int_a(int32_t x) { return x; }
int32_t gutil_stub_int_b(int32_t x) { return x; }
int32_t gutil_return_zero() { return 0; }
void gutil_snd_nop(int32_t, int32_t, int32_t, int32_t, int32_t) {}
