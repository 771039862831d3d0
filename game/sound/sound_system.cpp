// The sound system: its construction, the pool layer's fixed records with their free, active and
// retired lists under two spin locks, the renderer layer's set-up of the mix graph with its
// effects, the audio update thread and the release of everything kept.
#include <cstring>
#include <initializer_list>
#include <new>

#include "game/foundation/heaps.h"
#include "game/foundation/spin_lock.h"
#include "game/services/gsys_data.h"
#include "game/services/startup.h"
#include "game/sound/sound.h"

namespace {

// Hands out sound players and data records from arrays sized once at construction, and drives the
// mixing from a background thread. svc_hub_create fills the free lists, builds the mix graph
// through the operation table and only then publishes the system, which is what the update thread
// polls for. Each pass of that thread holds the system mutex while it updates the renderer,
// removes released effect sets and advances the active players. The spin locks guard list links
// and kept slots; the mutex guards the renderer configuration. Teardown has to stop the thread
// before it frees what the thread reads.
constexpr uint64_t MiB = 1ull << 20;

// True for addresses in the half-open range from first to first + count * size, so a count of 0
// accepts nothing. Alignment to an element is not tested: a pointer into the middle of an element
// also passes.
bool in_array(const void* p, const void* first, size_t count, size_t size) {
    const uint8_t* a = (const uint8_t*)first;
    return (const uint8_t*)p >= a && (const uint8_t*)p < a + count * size;
}

// Player lists are intrusive through the last two fields.
void player_unlink(SoundPlayer* p) {
    // Only the neighbours change; p keeps its old links. The caller has to overwrite them by
    // pushing p elsewhere, and must not unlink p twice, as the stale links would then rewrite
    // neighbours that have moved on.
    if (p->prev) p->prev->next = p->next;
    if (p->next) p->next->prev = p->prev;
}

// Inserts right behind the head, so the newest player comes first. The head is a SoundPlayer
// itself, which is why unlinking the first real player needs no special case.
void player_push(SoundPlayer* head, SoundPlayer* p) {
    p->next = head->next;
    p->prev = head;
    if (head->next) head->next->prev = p;
    head->next = p;
}

template <class F>
void each_active(SoundSystem* s, F f) {
    // Visits list 1 before list 0. The caller holds player_lock, since the links are read without
    // any locking here.
    for (int list : {1, 0})
        for (SoundPlayer* p = s->active[list].next; p;) {
            // The successor is read before the call, so f may move p to another list without the
            // walk following it there.
            SoundPlayer* next = p->next;
            f(p);
            p = next;
        }
}

// A pool found empty: the request gets nothing, and the log says so once per pool.
enum : uint32_t { kNoData = 1, kNoPlayer = 2 };
// Each pool needs a bit of its own. The first data shortage finds logged = 0, logs and leaves 1; a
// later player shortage finds 1 & 2 = 0, logs too and leaves 3. The atomic OR returns the old
// value, so of two threads arriving together only one logs. The flag is static and therefore
// shared by all systems.
void exhausted(uint32_t bit, const char* what, uint32_t count) {
    static uint32_t logged;
    if (__atomic_fetch_or(&logged, bit, __ATOMIC_RELAXED) & bit) return;
    plt_log("gsys: all %u %s are in use: a request gets none (logged once)", count, what);
}

// The data heads' references, released by the teardown.
void data_refs_release(SoundData* d) {
    // Each pointer is cleared in the record before its reference is given up, so the record never
    // shows an object that may already be gone.
    SoundData* chained = d->chained;
    d->chained = nullptr;
    gsys_sound_data_release(chained);
    gsys_audio_buffer_assign(&d->sample_block, nullptr);
    StreamObject* st = d->stream;
    d->stream = nullptr;
    if (st) gsys_stream_release(st);
}

// ---------------------------------------------------------------------------------------------
// The operations of the table

SysHandleB op_data_load(SoundSystem* s, const StreamHandle* h, bool whole) { return gsys_sound_data_load(s, h, whole); }
SysHandleB op_data_open(SoundSystem* s, const char* n, uint32_t f) { return gsys_sound_data_open(s, n, f); }
SysHandleB op_from_memory(SoundSystem* s, const uint8_t* i) { return gsys_sound_data_from_memory(s, i); }
SysHandleB op_from_text(SoundSystem* s, const char* t) { return gsys_sound_data_from_text(s, t); }
SysHandleA op_play(SoundSystem* s, const SysHandleB* d, float l, float r, int32_t loops, uint32_t rate, uint32_t ms,
                   bool option, bool effects) {
    return gsys_sound_play(s, d, l, r, loops, rate, ms, option, effects);
}
SysHandleA op_create(SoundSystem* s, const SysHandleB* d, uint32_t list) { return gsys_sound_player_create(s, d, list); }
void op_play_once(SoundSystem* s, const SysHandleB* d, float l, float r, int32_t loops, uint32_t rate, uint32_t ms,
                  bool option) {
    gsys_sound_play_once(s, d, l, r, loops, rate, ms, option);
}

}  // namespace

// The entries are positional and must stay in the order of the fields of SoundSystemOps. Swapping
// two with the same signature would still compile but call the wrong function.
const SoundSystemOps gsys_sound_system_ops = {
    gsys_audio_renderer_destroy,  gsys_audio_renderer_delete,   gsys_audio_renderer_init,     op_data_load,
    op_data_open,                 op_from_memory,               op_from_text,                 op_play,
    op_create,                    gsys_sound_release_all,       gsys_sound_data_unlink,       gsys_sound_data_free,
    gsys_sound_data_keep,         gsys_player_retire,           gsys_player_free,             op_play_once,
    gsys_player_pause_all,        gsys_player_resume_all,       gsys_player_stop_all,         gsys_players_idle,
    gsys_audio_set_reverb_params, gsys_audio_set_reverb_enabled, gsys_audio_set_delay_params, gsys_audio_set_delay_enabled,
    gsys_audio_pool_retire,       gsys_sound_data_take,         gsys_player_take,
};

// ---------------------------------------------------------------------------------------------
// Construction

void svc_config_defaults(ServiceHubConfig* c) { *c = {63, 63, 128, 0, 16}; }

SoundSystem* svc_hub_create(const ServiceHubConfig* config) {
    ServiceHubConfig c;
    svc_config_defaults(&c);
    // A given config replaces the defaults as a whole; a field left at 0 stays 0 and is not filled
    // in from them.
    if (config) c = *config;
    SoundSystem* s = (SoundSystem*)plt_operator_new(sizeof(SoundSystem));
    memset((void*)s, 0, sizeof *s);
    // Set early because the renderer is initialised through this table further down.
    s->ops = &gsys_sound_system_ops;
    for (SoundPlayer* head : {&s->free_players, &s->active[0], &s->active[1], &s->retired}) gsys_player_construct(head);
    s->player_count = c.unit_count;
    s->data_count = c.record_count;
    s->keep_count = c.slot_count;
    s->players = (SoundPlayer*)gmem_alloc_aligned(16, (uint64_t)c.unit_count * sizeof(SoundPlayer));
    // At least one element is requested even for a count of 0, so a null result here means
    // failure. The player array has no such minimum, hence the check below accepts a null pointer
    // when unit_count is 0.
    s->datas = (SoundData*)gmem_calloc(c.record_count ? c.record_count : 1, sizeof(SoundData));
    s->keep = (SoundData**)gmem_calloc(c.slot_count ? c.slot_count : 1, sizeof(SoundData*));
    if ((c.unit_count && !s->players) || !s->datas || !s->keep)
        plt_fatal("svc_hub_create: the game heaps have no room for %u players, %u sound records and %u slots",
                  c.unit_count, c.record_count, c.slot_count);
    // Free lists in array order.
    SoundPlayer* last_player = &s->free_players;
    // With three players this gives head, 0, 1, 2. The last one is never given a successor here,
    // so the end of the list relies on gsys_player_construct leaving next null.
    for (uint32_t i = 0; i < c.unit_count; i++) {
        SoundPlayer* p = &s->players[i];
        gsys_player_construct(p);
        p->prev = last_player;
        last_player->next = p;
        last_player = p;
    }
    SoundData* last_data = &s->free_head;
    // Free records are linked through next only. Their prev stays null from the calloc, and that
    // null is what marks a record as not in use.
    for (uint32_t i = 0; i < c.record_count; i++) {
        last_data->next = &s->datas[i];
        last_data = &s->datas[i];
    }
    s->params[4] = s->params[5] = 1.0f;
    s->params[6] = 0.5f;
    s->workers = (AppWorkerPool*)plt_operator_new(sizeof(AppWorkerPool));
    memset((void*)s->workers, 0, sizeof *s->workers);
    AppCallable none;
    app_callable_clear(&none);
    app_worker_pool_create(s->workers, 2, gsys_data().sound_worker_pool, &none, &none);
    for (AppThread** t = s->workers->threads.begin; t != s->workers->threads.end; t++)
        plt_thread_set_priority((*t)->thread, 8);
    // Has to come before renderer_init, which locks this mutex.
    plt_mutex_init(&s->mutex, true, 0);
    // An empty ring points at itself; the teardown loop uses that as its end condition.
    s->retired_pools.prev = s->retired_pools.next = &s->retired_pools;
    s->audio_memory_mib = c.limit;
    // The audio memory size must be set by now, because the renderer sizes its shared pool from
    // it.
    s->ops->renderer_init(s);
    // The release store pairs with the acquire load in the update thread. That thread is already
    // running but touches nothing until it sees this pointer, so it finds a fully built system.
    __atomic_store_n(&gsys_sound_system, s, __ATOMIC_RELEASE);
    return s;
}

// ---------------------------------------------------------------------------------------------
// Pool layer

SoundData* gsys_sound_data_take(SoundSystem* s) {
    AppSpinGuard g(&s->data_lock);
    SoundData* r = s->free_head.next;
    if (!r) {
        exhausted(kNoData, "sound data records", s->data_count);
        return nullptr;
    }
    s->free_head.next = r->next;
    r->next = s->used_head.next;
    if (r->next) r->next->prev = r;
    // A non-null prev marks the record as used; gsys_sound_data_unlink and gsys_sound_data_free
    // both decide by it.
    r->prev = &s->used_head;
    s->used_head.next = r;
    return r;
}

// First half of returning a record: it leaves the used list but is not yet available to
// gsys_sound_data_take. A record already unlinked, or one outside the array, is left alone.
void gsys_sound_data_unlink(SoundSystem* s, SoundData* r) {
    AppSpinGuard g(&s->data_lock);
    if (!r->prev || !in_array(r, s->datas, s->data_count, sizeof *r)) return;
    r->prev->next = r->next;
    if (r->next) r->next->prev = r->prev;
    r->next = r->prev = nullptr;
}

// Second half, to be called after gsys_sound_data_unlink. While prev is still set the record
// counts as used and nothing happens. The result is true in every case, so it does not tell
// whether the record went back.
bool gsys_sound_data_free(SoundSystem* s, SoundData* r) {
    AppSpinGuard g(&s->data_lock);
    if (r->prev || !in_array(r, s->datas, s->data_count, sizeof *r)) return true;
    r->next = s->free_head.next;
    r->prev = nullptr;
    s->free_head.next = r;
    return true;
}

// Puts the data in the first empty slot and takes a reference for it, which gsys_sound_release_all
// or the teardown gives back. With an empty handle, or with all slots occupied, nothing is stored
// and no reference is taken.
void gsys_sound_data_keep(SoundSystem* s, const SysHandleB* h) {
    AppSpinGuard g(&s->keep_lock);
    for (uint32_t i = 0; i < s->keep_count; i++) {
        if (s->keep[i]) continue;
        if (h->obj) {
            gsys_sound_data_add_ref(h->obj);
            s->keep[i] = h->obj;
        }
        return;
    }
}

SoundPlayer* gsys_player_take(SoundSystem* s, uint32_t list) {
    AppSpinGuard g(&s->player_lock);
    SoundPlayer* p = s->free_players.next;
    if (!p) {
        exhausted(kNoPlayer, "sound players", s->player_count);
        return nullptr;
    }
    s->free_players.next = p->next;
    if (p->next) p->next->prev = &s->free_players;
    p->state = kPlayerTaken;
    // Only the lowest bit selects the list: 0 and 2 give list 0, 1 and 3 give list 1.
    player_push(&s->active[list & 1], p);
    return p;
}

void gsys_player_free(SoundSystem* s, SoundPlayer* p) {
    AppSpinGuard g(&s->player_lock);
    // Keeps players that are not part of the pool array out of the free list.
    if (!in_array(p, s->players, s->player_count, sizeof *p)) return;
    // Works from whichever list the player is in, active or retired, because unlinking needs only
    // its neighbours.
    player_unlink(p);
    p->next = s->free_players.next;
    if (p->next) p->next->prev = p;
    p->prev = &s->free_players;
    s->free_players.next = p;
}

// Takes the player out of reach of each_active: from here on it is no longer updated, paused,
// resumed, stopped or counted by gsys_players_idle. It becomes available again only through
// gsys_player_free.
void gsys_player_retire(SoundSystem* s, SoundPlayer* p) {
    AppSpinGuard g(&s->player_lock);
    player_unlink(p);
    player_push(&s->retired, p);
}

// Only posts a request on each active player; the flag is set, and nothing is paused within this
// call.
void gsys_player_pause_all(SoundSystem* s) {
    AppSpinGuard g(&s->player_lock);
    each_active(s, [](SoundPlayer* p) { __atomic_store_n(&p->pause_request, (uint8_t)1, __ATOMIC_RELEASE); });
}

void gsys_player_resume_all(SoundSystem* s) {
    AppSpinGuard g(&s->player_lock);
    each_active(s, [](SoundPlayer* p) { __atomic_store_n(&p->resume_request, (uint8_t)1, __ATOMIC_RELEASE); });
}

void gsys_player_stop_all(SoundSystem* s) {
    AppSpinGuard g(&s->player_lock);
    // The stop operation runs with player_lock held, so it must not take that lock again.
    each_active(s, [](SoundPlayer* p) { p->ops->stop(p); });
}

// Pending requests are tested first, so a player counts as busy even before its state has caught
// up with them. After that, one of the five listed states or a status of 1 or 9 is enough.
bool gsys_player_busy(const SoundPlayer* p) {
    if (p->prepare_pending || __atomic_load_n(&p->play_pending, __ATOMIC_ACQUIRE)) return true;
    const uint8_t st = p->state;
    if (st == kPlayerTaken || st == kPlayerData || st == kPlayerPrepared || st == kPlayerAcquiring ||
        st == kPlayerPlaying)
        return true;
    return p->status == 1 || p->status == 9;
}

// True when both active lists are empty. The walk always covers every active player; after the
// first busy one the remaining ones are just not tested.
bool gsys_players_idle(SoundSystem* s) {
    AppSpinGuard g(&s->player_lock);
    bool idle = true;
    each_active(s, [&](SoundPlayer* p) { idle = idle && !gsys_player_busy(p); });
    return idle;
}

void gsys_sound_pools_destroy(SoundSystem* s) {
    // The workers go first, before the records and players below are freed.
    app_worker_pool_destroy(s->workers);
    plt_operator_delete(s->workers);
    s->workers = nullptr;
    // Counts down safely with an unsigned index: for 3 slots it visits 2, 1, 0, and for 0 slots it
    // does not run. The kept references are given up while the record array they point into still
    // exists.
    for (uint32_t i = s->keep_count; i-- > 0;) {
        SoundData* d = s->keep[i];
        s->keep[i] = nullptr;
        gsys_sound_data_release(d);
    }
    gmem_free(s->keep);
    for (uint32_t i = s->data_count; i-- > 0;) data_refs_release(&s->datas[i]);
    gmem_free(s->datas);
    for (uint32_t i = s->player_count; i-- > 0;) gsys_player_dtor(&s->players[i]);
    gmem_free(s->players);
    // The list heads are full player objects, constructed in svc_hub_create, so they need the
    // destructor as well.
    for (SoundPlayer* head : {&s->retired, &s->active[1], &s->active[0], &s->free_players}) gsys_player_dtor(head);
    data_refs_release(&s->free_head);
    data_refs_release(&s->used_head);
}

// ---------------------------------------------------------------------------------------------
// Renderer layer

void gsys_audio_renderer_init(SoundSystem* s) {
    const GsysData& names = gsys_data();
    s->shared_pool = gsys_audio_shared_pool_new(names.sound_pool_name);
    AudioMemoryPool* shared = &s->shared_pool->base;
    // The configured size counts in MiB: a value of 16 gives 16 * 1,048,576 = 16,777,216 bytes,
    // plus the fixed share.
    shared->ops->create(shared, s->audio_memory_mib * MiB + kSoundFixedMemory);
    // Held until the graph is complete and the renderer has started.
    plt_mutex_lock(&s->mutex);
    PltAudioParams& p = s->renderer_params;
    plt_audio_param_init(&p);
    p.sample_rate = kSoundRate;
    p.sample_count = kSoundUpdateSamples;
    p.mix_buffer_count = 66;
    p.submix_count = 10;
    p.voice_count = 1024;
    p.sink_count = 1;
    p.effect_count = 16;
    p.external_context = 0;
    // The buffer sizes depend on the counts set above, so every parameter has to be final before
    // this call and the later one for the config buffer. The same p must also be used for opening
    // the renderer.
    uint64_t size = plt_audio_work_buffer_size(&p);
    s->work_buffer = gmem_alloc_aligned(4096, size);
    plt_audio_renderer_open(&s->renderer, &s->renderer_event, &p, s->work_buffer, size);
    size = plt_audio_config_buffer_size(&p);
    s->config_buffer = gmem_alloc_aligned(4096, size);
    plt_audio_config_init(&s->config, &p, s->config_buffer, size);
    // The pointer is not published yet while the constructor runs; a renderer set up again
    // takes its instance's lock.
    SoundSystem* published = __atomic_load_n(&gsys_sound_system, __ATOMIC_ACQUIRE);
    // If the published system is s itself, the thread locks a mutex it already holds, so the mutex
    // has to stay recursive.
    if (published) plt_mutex_lock(&published->mutex);
    plt_audio_pool_add(&s->config, &shared->record, shared->data, shared->size);
    plt_audio_pool_request_attach(&shared->record);
    if (published) plt_mutex_unlock(&published->mutex);
    plt_audio_final_mix_add(&s->config, &s->final_mix, 6);
    // The identity map 0 to 5. It serves the device sink here and later both the input and the
    // output of each effect, which therefore work on their channels in place.
    for (uint8_t i = 0; i < 6; i++) s->channel_map[i] = i;
    plt_audio_device_sink_add(&s->config, &s->device_sink, &s->final_mix, s->channel_map, 6, names.sound_device_name);
    for (PltAudioMix& m : s->submix) {
        plt_audio_submix_add(&s->config, &m, p.sample_rate, 6);
        plt_audio_submix_set_destination(&s->config, &m, &s->final_mix);
        // Sets only the diagonal, so channel i of a sub-mix feeds channel i of the final mix at
        // full volume, with no volume set between different channels.
        for (int i = 0; i < 6; i++) plt_audio_submix_set_mix_volume(&m, &s->final_mix, 1.0f, i, i);
    }
    s->update_thread = (AppThread*)plt_operator_new(sizeof(AppThread));
    memset((void*)s->update_thread, 0, sizeof *s->update_thread);
    app_thread_start_fn(
        s->update_thread, [](void*) { gsys_audio_update_thread(nullptr); }, nullptr, 0x8000, kAppThreadStartNow,
        names.sound_update_thread);
    plt_thread_set_priority(s->update_thread->thread, 8);
    plt_thread_set_core_mask(s->update_thread->thread, -1, 6);
    s->update_thread_handle = s->update_thread->thread;
    // Reverb and delay on sub-mixes B and D, all switched off.
    struct Fixed {
        int effect, buffer, mix;
        bool reverb;
        float level0;
    } const fixed[4] = {{kReverbB, 1, kSubB, true, 0}, {kDelayB, 0, kSubB, false, 1.0f},
                        {kReverbD, 3, kSubD, true, 0}, {kDelayD, 2, kSubD, false, 0.0f}};
    // The buffer size is computed per effect kind, and the same n goes to both the allocation and
    // the add call, so the effect is never told of more memory than it got. The buffer column
    // picks the slot in effect_buffers that keeps the memory until teardown.
    for (const Fixed& f : fixed) {
        PltAudioEffect* e = &s->effects[f.effect];
        PltAudioMix* m = &s->submix[f.mix];
        const uint64_t n = f.reverb ? plt_audio_reverb_buffer_size(p.sample_rate, 6)
                                    : plt_audio_delay_buffer_size(kSoundFixedDelayNs, p.sample_rate, 6);
        AudioBuffer* b = gsys_audio_buffer_new(s, n);
        gsys_audio_buffer_assign(&s->effect_buffers[f.buffer], b);
        uint8_t* at = gsys_audio_buffer_address(b);
        if (f.reverb) {
            plt_audio_reverb_add(&s->config, e, at, n, m, 6);
            plt_audio_effect_set_io(e, s->channel_map, s->channel_map, 6);
            plt_audio_effect_set_enabled(e, false);
        } else {
            plt_audio_delay_add(&s->config, e, at, n, m, kSoundFixedDelayNs, 6);
            plt_audio_effect_set_io(e, s->channel_map, s->channel_map, 6);
            plt_audio_delay_set_time(e, kSoundFixedDelayNs);
            plt_audio_delay_set_p1(e, 1.0f);
            plt_audio_delay_set_p0(e, f.level0);
            plt_audio_effect_set_enabled(e, false);
        }
    }
    plt_audio_renderer_start(s->renderer);
    plt_mutex_unlock(&s->mutex);
}

void gsys_audio_set_reverb_params(SoundSystem* s, const ReverbParams* r) {
    s->reverb_params = *r;
    // The order of these twelve values is the layout the parameter call expects; the integer
    // fields are converted to float on the way.
    const float rec[12] = {(float)r->room,      (float)r->room_hf,   r->decay_time,    r->decay_hf_ratio,
                           (float)r->reflections, r->reflections_delay, (float)r->reverb, r->reverb_delay,
                           r->diffusion,          r->density,           r->hf_reference,  r->level};
    plt_mutex_lock(&s->mutex);
    // Both reverbs get the same values, whether or not they are enabled.
    plt_audio_reverb_set_params(&s->effects[kReverbB], rec);
    plt_audio_reverb_set_params(&s->effects[kReverbD], rec);
    plt_mutex_unlock(&s->mutex);
}

void gsys_audio_set_reverb_enabled(SoundSystem* s, bool on) {
    plt_mutex_lock(&s->mutex);
    plt_audio_effect_set_enabled(&s->effects[kReverbB], on);
    plt_audio_effect_set_enabled(&s->effects[kReverbD], on);
    plt_mutex_unlock(&s->mutex);
}

void gsys_audio_set_delay_params(SoundSystem* s, const DelayParams* d) {
    // Milliseconds truncated toward zero; a negative or not-a-number time is 0.
    const float t = d->time_ms;
    // The upper bound keeps the nanosecond product within int64_t: 9.2e12 * 1,000,000 = 9.2e18,
    // just below the limit of about 9.22e18. A time at or above it becomes 0 rather than being
    // clamped. For example, 12.7 gives 12 ms and then 12,000,000 ns.
    const int64_t ms = t > 0 && t < 9.2e12f ? (int64_t)t : 0;
    plt_mutex_lock(&s->mutex);
    for (int i : {kDelayB, kDelayD}) {
        PltAudioEffect* e = &s->effects[i];
        plt_audio_delay_set_time(e, ms * 1000000);
        plt_audio_delay_set_p1(e, d->p1);
        plt_audio_delay_set_p0(e, d->p0);
        plt_audio_delay_set_p2(e, d->p2);
        plt_audio_delay_set_p4(e, d->p4);
    }
    plt_mutex_unlock(&s->mutex);
}

void gsys_audio_set_delay_enabled(SoundSystem* s, bool on) {
    plt_mutex_lock(&s->mutex);
    plt_audio_effect_set_enabled(&s->effects[kDelayB], on);
    plt_audio_effect_set_enabled(&s->effects[kDelayD], on);
    plt_mutex_unlock(&s->mutex);
}

void gsys_audio_renderer_destroy(SoundSystem* s) {
    int32_t run = kUpdateRun;
    // Asks for a stop only if the thread is still marked as running; a flag that already says
    // stopped is left alone, and the wait below ends at once.
    __atomic_compare_exchange_n(&s->stop_flag, &run, kUpdateStopAsked, false, __ATOMIC_ACQ_REL, __ATOMIC_ACQUIRE);
    // Everything after this loop relies on the update thread having finished: the deferred sets
    // are walked and freed without taking the mutex.
    while (__atomic_load_n(&s->stop_flag, __ATOMIC_ACQUIRE) == kUpdateStopAsked) {
        plt_yield_thread();
        plt_sleep_thread(100000);
    }
    gsys_player_stop_all(s);
    for (SoundEffectSet* e = s->deferred.begin; e != s->deferred.end; e++) gsys_effect_set_drop(e);
    gmem_free(s->deferred.begin);
    s->deferred = {};
    // The effect buffers are given back before the shared pool is released further down.
    for (int i = 3; i >= 0; i--) gsys_audio_buffer_assign(&s->effect_buffers[i], nullptr);
    RetiredPool* head = &s->retired_pools;
    while (head->next != head) {
        RetiredPool* n = head->next;
        // Only the forward links are kept up during the loop; prev of the head is repaired once
        // the ring is empty.
        head->next = n->next;
        gsys_audio_pool_release(n->pool);
        plt_operator_delete(n);
    }
    head->prev = head;
    s->retired_count = 0;
    if (s->shared_pool) gsys_audio_pool_release(&s->shared_pool->base);
    s->shared_pool = nullptr;
    plt_mutex_finalize(&s->mutex);
    if (s->renderer_event.live) plt_system_event_destroy(&s->renderer_event);
    gsys_sound_pools_destroy(s);
}

void gsys_audio_renderer_delete(SoundSystem* s) {
    gsys_audio_renderer_destroy(s);
    plt_operator_delete(s);
}

// ---------------------------------------------------------------------------------------------
// The update thread

void gsys_effect_set_drop(SoundEffectSet* e) {
    gsys_audio_buffer_assign(&e->delay_buffer, nullptr);
    OwnedBlock* r = e->read_buffer;
    e->read_buffer = nullptr;
    // The thread that brings the count to 0 destroys the block.
    if (r && __atomic_sub_fetch(&r->refs, 1, __ATOMIC_ACQ_REL) == 0) r->ops->destroy(r);
    gsys_audio_buffer_assign(&e->capture_send, nullptr);
    gsys_audio_buffer_assign(&e->capture_return, nullptr);
}

// Appends a bitwise copy and takes no references, so the caller's references pass to the list and
// must not be released by the caller as well. No lock is taken here; the update thread edits the
// same list under the system mutex. The argument must not be an element of this list, since
// growing frees the old storage before e is read.
void gsys_effect_set_push(SoundSystem* s, const SoundEffectSet& e) {
    EffectSetVector& v = s->deferred;
    if (v.end == v.cap) {
        // Capacity runs 8, 16, 32 and so on: with 8 sets stored and no room left, n is 8 and cap
        // becomes 16.
        const size_t n = (size_t)(v.end - v.begin), cap = n ? 2 * n : 8;
        SoundEffectSet* grown = (SoundEffectSet*)gmem_alloc(cap * sizeof(SoundEffectSet));
        if (!grown) plt_fatal("gsys_effect_set_push: the game heaps have no room for %zu effect sets", cap);
        if (n) memcpy((void*)grown, v.begin, n * sizeof(SoundEffectSet));
        gmem_free(v.begin);
        v = {grown, grown + n, grown + cap};
    }
    *v.end++ = e;
}

namespace {

// Collects buffers whose references are to be given up later, outside the mutex. It has no
// destructor, so its user has to release the buffers and free the array. Null pointers are
// skipped.
struct BufferList {
    AudioBuffer** items = nullptr;
    size_t count = 0, cap = 0;
    void push(AudioBuffer* b) {
        if (!b) return;
        if (count == cap) {
            cap = cap ? 2 * cap : 16;
            AudioBuffer** grown = (AudioBuffer**)gmem_alloc(cap * sizeof *grown);
            if (!grown) plt_fatal("gsys_audio_update_thread: the game heaps have no room for %zu buffers", cap);
            if (count) memcpy(grown, items, count * sizeof *items);
            gmem_free(items);
            items = grown;
        }
        items[count++] = b;
    }
};

// Effect sets whose capture and delay the renderer has let go: removed with their sub-mix, their
// audio buffers moved to the pending list (the mutex held).
void remove_released_sets(SoundSystem* s, BufferList* pending) {
    EffectSetVector& v = s->deferred;
    for (SoundEffectSet* e = v.begin; e != v.end;) {
        // Both effects must have been let go; otherwise the whole set stays for a later pass.
        if (!plt_audio_effect_is_removable(&e->capture) || !plt_audio_effect_is_removable(&e->delay)) {
            e++;
            continue;
        }
        // Both effects are taken out before the sub-mix they are attached to.
        plt_audio_effect_remove(&s->config, &e->capture, &e->submix);
        plt_audio_effect_remove(&s->config, &e->delay, &e->submix);
        plt_audio_submix_remove(&s->config, &e->submix);
        pending->push(e->capture_return);
        pending->push(e->capture_send);
        pending->push(e->delay_buffer);
        OwnedBlock* r = e->read_buffer;
        if (r && __atomic_sub_fetch(&r->refs, 1, __ATOMIC_ACQ_REL) == 0) r->ops->destroy(r);
        // Closes the gap and keeps the order. With three sets and e at the second, one set is
        // moved. The pointer e is not advanced, because it now addresses the next set.
        memmove((void*)e, e + 1, (size_t)(v.end - e - 1) * sizeof *e);
        v.end--;
    }
}

}  // namespace

int32_t gsys_audio_update_thread(SoundSystem*) {
    SoundSystem* s;
    while (!(s = __atomic_load_n(&gsys_sound_system, __ATOMIC_ACQUIRE))) {
        plt_yield_thread();
        plt_sleep_thread(100000);
    }
    const PltAudioRenderer renderer = s->renderer;
    BufferList pending;
    // Every finished player of one pass is a pooled one.
    SoundPlayer** finished = (SoundPlayer**)gmem_alloc((s->player_count ? s->player_count : 1) * sizeof *finished);
    if (!finished) plt_fatal("gsys_audio_update_thread: the game heaps have no room for the finished-player list");
    while (__atomic_load_n(&s->stop_flag, __ATOMIC_ACQUIRE) == kUpdateRun) {
        plt_yield_thread();
        plt_sleep_thread(2500000);
        plt_mutex_lock(&s->mutex);
        // The mutex stays held across the request and the wait, so the reverb and delay setters
        // can change the configuration only between passes.
        plt_audio_renderer_request_update(renderer, &s->config);
        plt_system_event_wait(&s->renderer_event);
        remove_released_sets(s, &pending);
        size_t nfinished = 0;
        app_spin_lock(&s->player_lock);
        each_active(s, [&](SoundPlayer* p) {
            gsys_player_update(p);
            // Ended players are only noted here. Their handles are released after player_lock is
            // dropped, because gsys_player_retire and gsys_player_free take that same lock.
            if (p->state == kPlayerEnded && nfinished < s->player_count) finished[nfinished++] = p;
        });
        app_spin_unlock(&s->player_lock);
        // Players that only their own handle holds end here.
        for (size_t i = 0; i < nfinished; i++) {
            SoundPlayer* p = finished[i];
            // A count of 1 means the player's own handle is the last reference. With any other
            // holder it is left alone and looked at again in the next pass.
            if (__atomic_load_n(&p->refs, __ATOMIC_ACQUIRE) != 1) continue;
            // The handle is moved to the stack and cleared in the player first, so the release
            // does not work on a handle stored inside the object it may end.
            SysHandleA self = p->self;
            p->self.obj = nullptr;
            handle_sys_a_release(&self);
        }
        plt_mutex_unlock(&s->mutex);
        while (pending.count) gsys_audio_buffer_release(pending.items[--pending.count]);
    }
    gmem_free(finished);
    // Each pass empties the list before the stop flag is tested again, so only the array itself is
    // left to free.
    gmem_free(pending.items);
    // The last access to s. Once the destroyer sees this value it goes on to free the system.
    __atomic_store_n(&s->stop_flag, kUpdateStopped, __ATOMIC_RELEASE);
    return 0;
}

// Returns at once for a job without an event. Otherwise it waits in short turns, and after each
// timeout wakes the pool again if jobs are ready while a worker is idle: with 2 workers, 1 busy
// and 1 job ready, the event is signalled. A job that is ready thus does not stay behind because
// of a missed wake-up.
void gsys_sound_job_wait(AppJob* j) {
    if (!j->event) return;
    while (!plt_timed_wait(j->event, 1000000)) {
        AppWorkerPool* q = j->pool;
        if (q && __atomic_load_n(&q->ready_count, __ATOMIC_ACQUIRE) > 0 &&
            __atomic_load_n(&q->busy_count, __ATOMIC_ACQUIRE) < app_worker_pool_workers(q))
            plt_event_signal(q->work_event);
        plt_sleep_thread(100000);
    }
}

void gsys_sound_release_all(SoundSystem* s) {
    {
        AppSpinGuard g(&s->player_lock);
        each_active(s, [](SoundPlayer* p) { p->ops->release_visit(p); });
    }
    for (uint32_t i = 0; i < s->keep_count; i++) {
        SoundData* d;
        {
            // The slot is emptied under keep_lock but the data is released after it, so the
            // release never runs inside the spin lock.
            AppSpinGuard g(&s->keep_lock);
            d = s->keep[i];
            s->keep[i] = nullptr;
        }
        gsys_sound_data_release(d);
    }
    // The job of the previous call has to be finished and destroyed before its pointer is
    // replaced, so this call can block until that job is done.
    if (AppFunctionJob* j = s->reap_job) {
        gsys_sound_job_wait(&j->job);
        j->job.ops->destroy(&j->job);
        s->reap_job = nullptr;
    }
    AppCallable c;
    app_callable_clear(&c);
    // The job receives s as a plain pointer that holds no reference, so the system has to outlive
    // the job.
    app_callable_fn_arg(&c, [](void* sys) { gsys_audio_pool_reap((SoundSystem*)sys); }, s);
    s->reap_job = app_function_job_new(kNodeCall, &c);
    app_callable_destroy(&c);
    app_job_submit(gsys_main_pool, &s->reap_job->job, 0);
}
