// Sound players: the object's state operations, its references with the destruction by a job
// that waits for the start job and the stream's load, the gains and fades the game sets, the mix
// volumes with the 3D panning, and the play requests.
#include <cmath>
#include <initializer_list>
#include <cstring>

#include "game/foundation/heaps.h"
#include "game/services/startup.h"
#include "game/services/stream.h"
#include "game/sound/sound.h"
#include "game/util/handle_ops.h"

// Carries a sound player from a play request to its return to the system. A request takes a
// player, attaches the data and settings, then asks for voices and plays; a play that comes before
// the voices are acquired stays behind as a pending flag. Play, stop and gain calls run under the
// sound lock and leave flags such as stop_request and gains_dirty, which the stop step, the gain
// step and the stream thread act on later. When the last reference goes, a polled job waits for
// the start job and the stream's load before it clears the player and gives it back.
uint64_t gsys_tick_frequency = kPltTickFrequency;

namespace {

// The base player has no work for its start job; the 0 makes run_start report the job as finished
// on its first run.
uint32_t start_work(SoundPlayer*) { return 0; }
void release_visit(SoundPlayer*) {}
void ops_dtor(SoundPlayer* p) { gsys_player_dtor(p); }
void ops_post_start(SoundPlayer* p, uint64_t unused) { gsys_player_post_start_job(p, unused); }

void emitter_release(SoundEmitter* e) {
    // An emitter whose count is already 0 is left alone, so the count cannot drop below 0. From a
    // count of 1 the subtraction gives 0 and the emitter is destroyed.
    if (e && __atomic_load_n(&e->refs, __ATOMIC_ACQUIRE) != 0 && __atomic_sub_fetch(&e->refs, 1, __ATOMIC_ACQ_REL) == 0)
        e->ops->destroy(e);
}

// A NaN fails both comparisons and comes back as NaN; 1.5 gives 1 and -0.2 gives 0.
float clamp_gain(float g) { return g < 0 ? 0.0f : g > 1.0f ? 1.0f : g; }

// Set after the gains it hands over.
void hand_over(SoundPlayer* p, float l, float r) {
    p->gain_l_apply = l;
    p->gain_r_apply = r;
    // The release store pairs with the acquire load in gsys_player_gains_apply, which therefore
    // sees both gains once it sees the flag.
    __atomic_store_n(&p->gains_dirty, (uint8_t)1, __ATOMIC_RELEASE);
}

// A play that still waits for its voices counts too, so gains set in that time are handed over and
// not lost.
bool pending_or_live(const SoundPlayer* p) {
    return __atomic_load_n(&p->play_pending, __ATOMIC_ACQUIRE) || gsys_player_live(p);
}

void owned_release(OwnedBlock* b) {
    if (b && __atomic_sub_fetch(&b->refs, 1, __ATOMIC_ACQ_REL) == 0) b->ops->destroy(b);
}

// ---------------------------------------------------------------------------------------------
// Jobs

// The destroy job's callable: the event its stream's completion signals (one owner), and the
// player. The job drops the event on its last run.
struct DestroyCall {
    const AppCallableOps* ops;
    PltEvent* event;
    SoundPlayer* player;
};

// Returns false to be polled again and true when the job is over. A retry starts from the top: the
// start job's pointer is nulled once that job is destroyed so it is not destroyed twice, while
// player_retire is called again on every run. Without a sound system only the event is dropped.
bool destroy_step(DestroyCall* o) {
    SoundSystem* s = gsys_sound_system;
    SoundPlayer* p = o->player;
    if (s) {
        s->ops->player_retire(s, p);
        if (AppFunctionJob* j = p->start_job) {
            // The start job holds a plain pointer to the player, so nothing is torn down before
            // that job has finished.
            if (app_job_status(&j->job) == 0) return false;
            j->job.ops->destroy(&j->job);
            p->start_job = nullptr;
        }
        // The wait has a time limit, and a timeout gives the thread back to the pool until the
        // next run. A null event means no load was under way at the last release.
        if (o->event && !plt_timed_wait(o->event, 100000)) return false;
        // Runs while p->data is still set, because it reads the data's format to decide what to
        // release. It also resets the gains to 1, so they are zeroed only after it.
        p->ops->release_voices(p);
        p->streams_from_file = 0;
        p->status = 0;
        __atomic_store_n(&p->stop_request, kStopNone, __ATOMIC_RELEASE);
        p->state = kPlayerFree;
        // The reference moves to a local and both data fields are cleared first, so the player
        // never points at data that the release may free.
        SysHandleB data = p->data;
        p->data.obj = nullptr;
        p->data_pointer = nullptr;
        handle_sys_b_release(&data);
        p->gain_l_applied = p->gain_r_applied = 0;
        p->fade_current[0] = p->fade_current[1] = 0;
        p->fade_elapsed = p->fade_duration = 0;
        p->gain_l = p->gain_r = 0;
        __atomic_store_n(&p->pause_request, (uint8_t)0, __ATOMIC_RELAXED);
        __atomic_store_n(&p->resume_request, (uint8_t)0, __ATOMIC_RELAXED);
        __atomic_store_n(&p->paused, (uint8_t)0, __ATOMIC_RELEASE);
        p->prepare_pending = 0;
        __atomic_store_n(&p->play_pending, (uint8_t)0, __ATOMIC_RELEASE);
        p->voices_acquired = 0;
        p->gains_dirty = 0;
        p->gain_l_apply = p->gain_r_apply = 0;
        p->is3d = 0;
        SoundEmitter* e = p->emitter;
        p->emitter = nullptr;
        emitter_release(e);
        p->looping = 0;
        p->loops_left = 0;
        // Comes last: once the player is given back, this job no longer touches it.
        s->ops->player_free(s, p);
    }
    if (o->event) pkg_wait_event_drop(o->event);
    o->event = nullptr;
    return true;
}

uint64_t run_destroy(DestroyCall* o, void*) { return destroy_step(o) ? 1 : 0; }
using DestroyKind = AppCallableKind<DestroyCall, run_destroy>;

struct StartCall {
    const AppCallableOps* ops;
    SoundPlayer* player;
};
// Any start_work result other than 0 returns 0 here, which keeps the job polled.
uint64_t run_start(StartCall* o, void*) { return o->player->ops->start_work(o->player) == 0 ? 1 : 0; }
using StartKind = AppCallableKind<StartCall, run_start>;

// ---------------------------------------------------------------------------------------------
// Play requests

bool refused(SoundSystem* s) { return __atomic_load_n(&s->refuse, __ATOMIC_ACQUIRE) != 0; }

// The player of a play request, configured and started.
SoundPlayer* start_request(SoundSystem* s, const SysHandleB* data, uint32_t list, SysHandleA* held, float gain_l,
                           float gain_r, int32_t loops, uint32_t rate, uint32_t start_ms, bool option) {
    SysHandleB copy;
    gutil_handle_b_copy(&copy, data);
    *held = s->ops->player_create(s, &copy, list);
    handle_sys_b_release(&copy);
    SoundPlayer* p = held->obj;
    // Without a player the callers return at once and have nothing to release.
    if (!p) return nullptr;
    // Acquiring voices and playing are left to the caller, so all these settings are in place
    // before either begins.
    SoundLock lock(s);
    p->gain_l = p->gain_l_applied = gain_l;
    p->gain_r = p->gain_r_applied = gain_r;
    // A gain of 1.5 is stored above as 1.5 and handed over as 1. A NaN is handed over as 1,
    // because fmin prefers the operand that is a number; clamp_gain would keep the NaN.
    if (pending_or_live(p)) hand_over(p, gain_l < 0 ? 0.0f : std::fmin(gain_l, 1.0f), gain_r < 0 ? 0.0f : std::fmin(gain_r, 1.0f));
    p->option = option & 1;
    p->loop_count = loops;
    p->sample_rate = rate;
    p->start_offset_ms = start_ms;
    p->start_offset_samples = 0;
    return p;
}

}  // namespace

// The entries are matched to SoundPlayerOps by position, so the order here must follow the struct.
// The empty and null entries hold the places of operations this table does not provide.
const SoundPlayerOps gsys_player_ops = {
    ops_dtor,
    gsys_player_delete,
    gsys_player_acquire_voices,
    gsys_player_play,
    gsys_player_stop,
    gsys_player_position,
    gsys_player_peak,
    gsys_player_set_pitch,
    gsys_player_set_gains,
    gsys_player_set_gain,
    gsys_player_params_reset,
    {},
    gsys_player_set_data,
    gsys_player_prepare,
    gsys_player_start,
    release_visit,
    gsys_player_stop_step,
    nullptr,
    gsys_player_release_voices,
    ops_post_start,
    gsys_player_gains_apply,
    start_work,
};

// ---------------------------------------------------------------------------------------------
// The object

void gsys_player_construct(SoundPlayer* p) {
    // Clears the whole object first, which leaves handles, buffers and flags null or 0; the table
    // and the tag must be set after it or they would be wiped.
    memset((void*)p, 0, sizeof *p);
    p->ops = &gsys_player_ops;
    p->tag = -1;
}

// Both the state and the status must fit: a playing state with status 9 is not live, with status 8
// or 10 it is. The fields are read without atomics, and the callers here hold the sound lock.
bool gsys_player_live(const SoundPlayer* p) {
    const uint8_t st = p->state;
    const uint32_t s = p->status;
    return (st == kPlayerTaken || st == kPlayerData || st == kPlayerPrepared || st == kPlayerAcquiring ||
            st == kPlayerPlaying) &&
           ((s >= 4 && s <= 8) || (s >= 10 && s <= 16));
}

// Gives up the player's handle to itself, its emitter and its data. Each field is nulled before
// its release, so a release that leads back to the player finds nothing to release twice.
void gsys_player_base_destroy(SoundPlayer* p) {
    SysHandleA self = p->self;
    p->self.obj = nullptr;
    handle_sys_a_release(&self);
    SoundEmitter* e = p->emitter;
    p->emitter = nullptr;
    emitter_release(e);
    SysHandleB data = p->data;
    p->data.obj = nullptr;
    handle_sys_b_release(&data);
}

// Drops the effect and stream buffers before the base part, and leaves the object's memory alone.
// gsys_player_delete is the variant that also frees it.
void gsys_player_dtor(SoundPlayer* p) {
    SoundEffectSet& e = p->effects;
    gsys_audio_buffer_assign(&e.delay_buffer, nullptr);
    owned_release(e.read_buffer);
    e.read_buffer = nullptr;
    gsys_audio_buffer_assign(&e.capture_send, nullptr);
    gsys_audio_buffer_assign(&e.capture_return, nullptr);
    gsys_audio_buffer_assign(&p->stream_buffer, nullptr);
    gsys_player_base_destroy(p);
}

void gsys_player_delete(SoundPlayer* p) {
    gsys_player_dtor(p);
    plt_operator_delete(p);
}

void gsys_player_play(SoundPlayer* p) {
    SoundLock lock(gsys_sound_system);
    // A play without data, or while one is pending or live, does nothing, so repeated calls do not
    // restart the sound.
    if (!p->data.obj || __atomic_load_n(&p->play_pending, __ATOMIC_ACQUIRE) || gsys_player_live(p)) return;
    // A zero duration ends any fade under way, and the new play begins at the set gains.
    p->fade_current[0] = p->gain_l;
    p->fade_current[1] = p->gain_r;
    p->fade_elapsed = p->fade_duration = 0;
    // Without voices only the flag is left; it also makes a second play return early and lets a
    // stop cancel this one.
    if (p->voices_acquired)
        p->ops->start(p);
    else
        __atomic_store_n(&p->play_pending, (uint8_t)1, __ATOMIC_RELEASE);
}

void gsys_player_stop(SoundPlayer* p) {
    SoundLock lock(gsys_sound_system);
    // A play that has not started is cancelled here, and the status falls back to the data's load
    // state. This comes before the live check below, which reads that status.
    if (__atomic_load_n(&p->play_pending, __ATOMIC_ACQUIRE)) {
        __atomic_store_n(&p->play_pending, (uint8_t)0, __ATOMIC_RELEASE);
        p->status = p->data.obj ? gsys_load_state(p->data.obj) : 0;
    }
    if (p->prepare_pending) {
        p->prepare_pending = 0;
        p->status = 0;
    }
    p->gain_l = p->gain_r = 0;
    p->gain_l_applied = p->gain_r_applied = 0;
    if (gsys_player_live(p)) hand_over(p, 0, 0);
    uint8_t none = kStopNone;
    // Only kStopNone becomes kStopAsked. If the stream thread has already written kStopDone, that
    // value stays, so the stop step still joins the thread and cleans up.
    __atomic_compare_exchange_n(&p->stop_request, &none, kStopAsked, false, __ATOMIC_ACQ_REL, __ATOMIC_ACQUIRE);
    p->end_phase = kEndStopped;
}

void gsys_player_set_data(SoundPlayer* p, const SysHandleB* h) {
    SoundData* d = h->obj;
    // Null data, or data whose load state is 0, leaves the player as it was.
    if (!d || gsys_load_state(d) == 0) return;
    SoundLock lock(gsys_sound_system);
    p->voices_acquired = 0;
    p->state = kPlayerData;
    gutil_handle_b_assign(&p->data, h);
    p->status = gsys_load_state(d);
    // Preparing needs the loaded header and body. Until they are there the request stays in
    // prepare_pending, which gsys_player_stop can cancel.
    if (__atomic_load_n(&d->loaded, __ATOMIC_ACQUIRE))
        p->ops->prepare(p);
    else
        p->prepare_pending = 1;
}

// Chooses where the sound's bytes come from. The two memory formats play straight from d->memory.
// Any other format is streamed, and when its body was loaded whole, data_pointer makes the stream
// thread copy from memory and not read the file.
void gsys_player_prepare(SoundPlayer* p) {
    SoundData* d = p->data.obj;
    const uint32_t f = d->header.format;
    if (f == kSoundMemoryA || f == kSoundMemory) {
        p->streams_from_file = 0;
        p->prepare_word = 0;
        p->data_pointer = d->memory;
    } else {
        p->streams_from_file = 1;
        if (d->load_whole) p->data_pointer = d->memory;
    }
    p->status = gsys_load_state(d);
    p->state = kPlayerPrepared;
}

// Carries a stop through two phases over repeated calls. In kStopAsked a memory sound's voices are
// stopped here and the request moves to kStopDone; for a stream the step just returns, because the
// stream thread stops its voice and writes kStopDone. In kStopDone the step cleans up, and the
// player becomes kPlayerEnded with no request left.
void gsys_player_stop_step(SoundPlayer* p) {
    SoundSystem* s = gsys_sound_system;
    const uint8_t r = __atomic_load_n(&p->stop_request, __ATOMIC_ACQUIRE);
    const uint32_t st = p->status;
    if (r == kStopAsked) {
        if (st == kStatusMemory) {
            plt_mutex_lock(&s->mutex);
            for (int c = 0; c < p->channel_count && c < 2; c++)
                if (plt_audio_voice_get_play_state(&p->voices[c]) != kPltVoiceStop)
                    plt_audio_set_voice_play_state(&p->voices[c], kPltVoiceStop);
            plt_mutex_unlock(&s->mutex);
            __atomic_store_n(&p->stop_request, kStopDone, __ATOMIC_RELEASE);
        } else if (st != kStatusStream) {
            // Nothing is playing, so there is no voice to wait for and the request ends at once.
            // The comparison keeps a state beyond kPlayerEnded from being moved back.
            __atomic_store_n(&p->stop_request, kStopNone, __ATOMIC_RELEASE);
            if (p->state < kPlayerEnded) p->state = kPlayerEnded;
        }
        return;
    }
    if (r != kStopDone) return;
    // The thread writes kStopDone near its very end, so this join waits only for its last steps.
    if (st == kStatusStream && p->stream_thread) {
        app_thread_join(p->stream_thread);
        app_thread_destroy(p->stream_thread);
        plt_operator_delete(p->stream_thread);
        p->stream_thread = nullptr;
    }
    if (st == kStatusMemory)
        for (auto& ch : p->slots)
            for (WaveBufferSlot& w : ch) w.in_use = 0;
    if (st == kStatusMemory || st == kStatusStream) {
        // Back to the data's load state: the player keeps its data and can be played again without
        // a new gsys_player_set_data.
        p->status = p->data.obj ? gsys_load_state(p->data.obj) : 0;
        __atomic_store_n(&p->paused, (uint8_t)0, __ATOMIC_RELEASE);
        __atomic_store_n(&p->stop_request, kStopNone, __ATOMIC_RELEASE);
        p->state = kPlayerEnded;
        if (__atomic_load_n(&p->play_pending, __ATOMIC_ACQUIRE)) hand_over(p, 0, 0);
        // With no destination, later gain changes leave the voices' mix volumes alone.
        p->destination = nullptr;
        if (st == kStatusStream && p->effects.capture_return) {
            p->effects.peak = p->effects.mean = 0;
            plt_mutex_lock(&s->mutex);
            plt_audio_effect_set_enabled(&p->effects.capture, false);
            plt_audio_effect_set_enabled(&p->effects.delay, false);
            plt_mutex_unlock(&s->mutex);
        }
        return;
    }
    __atomic_store_n(&p->stop_request, kStopNone, __ATOMIC_RELEASE);
    p->state = kPlayerEnded;
}

// Forgets the effects without disabling them in the mixer, so a caller with running effects has to
// disable them first, as gsys_player_release_voices does.
void gsys_player_effects_clear(SoundEffectSet* e) {
    AudioBuffer* ret = e->capture_return;
    e->submix.state = e->capture.state = e->delay.state = 0;
    e->capture_return = nullptr;
    gsys_audio_buffer_release(ret);
    gsys_audio_buffer_assign(&e->capture_send, nullptr);
    gsys_audio_buffer_assign(&e->delay_buffer, nullptr);
    owned_release(e->read_buffer);
    e->read_buffer = nullptr;
    e->peak = e->mean = 0;
    e->end_deadline = 0;
}

void gsys_player_release_voices(SoundPlayer* p) {
    SoundSystem* s = gsys_sound_system;
    // The stream thread uses the voice, the decoder and the buffers released below, so it is
    // joined first. The join blocks until the thread's loop ends, by a stop request or by the end
    // of its data.
    if (p->stream_thread) {
        app_thread_join(p->stream_thread);
        app_thread_destroy(p->stream_thread);
        plt_operator_delete(p->stream_thread);
        p->stream_thread = nullptr;
    }
    const SoundData* d = p->data.obj;
    const uint32_t f = d ? d->header.format : 0;
    if (p->voices_acquired) {
        // Memory sounds use one voice per channel, streamed ones a single voice for all channels.
        // A stereo memory sound releases two voices, a stereo stream one, and a player with no
        // channels none.
        const int n = (f == kSoundMemory || f == kSoundMemoryA) ? p->channel_count : p->channel_count ? 1 : 0;
        plt_mutex_lock(&s->mutex);
        for (int c = 0; c < n && c < 2; c++)
            if (plt_audio_voice_is_valid(&p->voices[c])) plt_audio_voice_release(&s->config, &p->voices[c]);
        plt_mutex_unlock(&s->mutex);
    }
    SoundEffectSet& e = p->effects;
    if (e.capture_return) {
        e.peak = e.mean = 0;
        plt_mutex_lock(&s->mutex);
        plt_audio_effect_set_enabled(&e.capture, false);
        plt_audio_effect_set_enabled(&e.delay, false);
        // These references belong to the set pushed below. gsys_player_effects_clear then drops
        // the player's own, and the buffers stay alive for the pushed set.
        gsys_audio_buffer_add_ref(e.capture_return);
        gsys_audio_buffer_add_ref(e.capture_send);
        if (e.read_buffer) __atomic_add_fetch(&e.read_buffer->refs, 1, __ATOMIC_ACQ_REL);
        gsys_audio_buffer_add_ref(e.delay_buffer);
        gsys_effect_set_push(s, e);
        plt_mutex_unlock(&s->mutex);
    }
    gsys_player_effects_clear(&e);
    p->ops->params_reset(p);
    p->destination = nullptr;
    if (f == kSoundStreamed && p->decoder) {
        // The decoder is reset while its work memory still exists; the memory is freed only after
        // that, and the decoder itself goes last.
        p->decoder->ops->reset(p->decoder);
        gmem_free(p->decoder_work);
        p->decoder->ops->destroy(p->decoder);
        p->decoder = nullptr;
        p->decoder_work = nullptr;
        p->decoder_work_size = 0;
    }
    gsys_audio_buffer_assign(&p->stream_buffer, nullptr);
    p->wrapped = 0;
    p->play_position = 0;
    p->last_played = 0;
}

// Puts the request settings back to their defaults, with gains of 1 and not 0. A pending or live
// player gets the full gain handed over as well.
void gsys_player_params_reset(SoundPlayer* p) {
    SoundLock lock(gsys_sound_system);
    p->loop_count = 0;
    p->sample_rate = 0;
    p->gain_l = p->gain_r = 1.0f;
    p->gain_l_applied = p->gain_r_applied = 1.0f;
    if (pending_or_live(p)) hand_over(p, 1.0f, 1.0f);
    p->option = p->effects_wanted = 0;
    p->start_offset_ms = p->start_offset_samples = 0;
}

uint64_t gsys_player_position(SoundPlayer* p) { return p->play_position; }
float gsys_player_peak(SoundPlayer* p) { return p->effects.peak; }

void gsys_player_set_pitch(SoundPlayer* p, float ratio) {
    SoundLock lock(gsys_sound_system);
    // A voice is changed only while the player is playing; at other times the ratio is dropped,
    // not remembered.
    if (p->state == kPlayerPlaying && plt_audio_voice_is_valid(&p->voices[0]))
        plt_audio_voice_set_pitch(&p->voices[0], ratio);
}

// ---------------------------------------------------------------------------------------------
// References and destruction

int32_t gsys_sound_add_ref(SoundPlayer* p) { return p ? __atomic_add_fetch(&p->refs, 1, __ATOMIC_ACQ_REL) : 0; }

void gsys_sound_release(SoundPlayer* p) {
    if (p && __atomic_sub_fetch(&p->refs, 1, __ATOMIC_ACQ_REL) == 0) gsys_player_last_release(p);
}

// Runs when the count reaches 0. Tearing down may have to wait, so it goes to a job on the main
// pool and the releasing thread goes on at once.
void gsys_player_last_release(SoundPlayer* p) {
    PltEvent* event = nullptr;
    SoundData* d = p->data.obj;
    if (d && d->stream && __atomic_load_n(&d->stream->state, __ATOMIC_ACQUIRE) != 0) {
        StreamObject* st = d->stream;
        // The hold covers the call that asks for the completion event, and is taken back straight
        // after it.
        __atomic_add_fetch(&st->hold, 1, __ATOMIC_ACQ_REL);
        event = gsys_stream_notify(st);
        __atomic_sub_fetch(&st->hold, 1, __ATOMIC_ACQ_REL);
    }
    AppCallable c;
    app_callable_clear(&c);
    DestroyKind::store(&c, {nullptr, event, p});
    AppFunctionJob* j = app_function_job_new(kNodePollDetached, &c);
    app_callable_destroy(&c);
    app_job_submit(gsys_main_pool, &j->job, 0);
}

void gsys_player_post_start_job(SoundPlayer* p, uint64_t) {
    // A player that already has its voices needs no start job, so gsys_sound_player_create clears
    // the flag before it calls this.
    if (p->voices_acquired) return;
    SoundSystem* s = gsys_sound_system;
    AppCallable c;
    app_callable_clear(&c);
    StartKind::store(&c, {nullptr, p});
    AppFunctionJob* j = app_function_job_new(kNodePoll, &c);
    app_callable_destroy(&c);
    // Stored before the submit, so that destroy_step finds the job, waits for it and destroys it.
    // The destroy job is of the detached kind and is kept by no one here.
    p->start_job = j;
    app_job_submit(s->workers, &j->job, 0);
}

// ---------------------------------------------------------------------------------------------
// Gains

bool gsys_player_set_gains(SoundPlayer* p, float l, float r) {
    SoundLock lock(gsys_sound_system);
    // The fields keep the gains as given and only the handed-over copy is clamped: 1.5 stays 1.5
    // here and reaches the mix as 1.
    p->gain_l = p->gain_l_applied = l;
    p->gain_r = p->gain_r_applied = r;
    if (pending_or_live(p)) hand_over(p, clamp_gain(l), clamp_gain(r));
    return true;
}

bool gsys_player_set_gain(SoundPlayer* p, float g) { return gsys_player_set_gains(p, g, g); }

void gsys_sound_set_params(SoundPlayer* p, float l, float r, float t) {
    // gsys_player_set_gains and gsys_player_stop take the same lock again, so SoundLock must allow
    // nesting on one thread.
    SoundLock lock(gsys_sound_system);
    if (t > 0) {
        // The fade begins at the gain applied last, not at the last one asked for, so a fade that
        // replaces another goes on without a jump.
        p->fade_start[0] = p->fade_current[0] = p->gain_l_applied;
        p->fade_start[1] = p->fade_current[1] = p->gain_r_applied;
        p->fade_target[0] = l;
        p->fade_target[1] = r;
        p->fade_elapsed = 0;
        p->fade_duration = t;
        p->fade_tick = plt_get_system_tick();
        return;
    }
    // Written so that NaN counts as negative. Without a fade time a gain of -1 on either side
    // stops the player; with one, the value is stored as the fade target.
    if (!(l >= 0) || !(r >= 0)) {
        p->ops->stop(p);
        return;
    }
    gsys_player_set_gains(p, l, r);
}

// ---------------------------------------------------------------------------------------------
// Mix volumes and 3D panning

void gsys_player_gains_apply(SoundPlayer* p) {
    if (!__atomic_load_n(&p->gains_dirty, __ATOMIC_ACQUIRE)) return;
    SoundSystem* s = gsys_sound_system;
    if (s->final_mix.state && p->destination && p->destination->state) {
        plt_mutex_lock(&s->mutex);
        gsys_player_mix_apply(p, p->gain_l_apply, p->gain_r_apply);
        plt_mutex_unlock(&s->mutex);
    }
    p->gains_dirty = 0;
}

// Writes the volumes from the sound's voices to the destination mix. The caller holds s->mutex,
// since no lock is taken here.
void gsys_player_mix_apply(SoundPlayer* p, float l, float r) {
    const SoundSystem* s = gsys_sound_system;
    const SoundData* d = p->data.obj;
    if (!d || !p->destination) return;
    const uint32_t f = d->header.format;
    PltAudioMix* dst = p->destination;
    const int32_t L = s->channel_map[0], R = s->channel_map[1];
    PltAudioVoice* v0 = &p->voices[0];
    PltAudioVoice* v1 = &p->voices[1];
    const bool memory = f == kSoundMemory || f == kSoundMemoryA;
    if (!memory && f != kSoundStreamed) return;
    if (p->is3d) {
        float g[8];
        gsys_pan_3d(p->emitter, l, g);
        // Mix channels 0 to 5 take these entries of g, so channel 4 gets g[6] and channel 5 gets
        // g[7]. Entries 4 and 5 are never filled by gsys_pan_3d and must not be read. Only the
        // left gain scales a 3D sound.
        static const int kAt[6] = {0, 1, 2, 3, 6, 7};
        for (int b = 0; b < 6; b++) plt_audio_voice_set_mix_volume(v0, dst, g[kAt[b]], 0, b);
        return;
    }
    // A mono sound sends its one source channel to both sides, each with its own gain.
    if (p->channel_count < 2) {
        plt_audio_voice_set_mix_volume(v0, dst, l, 0, L);
        plt_audio_voice_set_mix_volume(v0, dst, r, 0, R);
    } else if (memory) {
        plt_audio_voice_set_mix_volume(v0, dst, l, 0, L);
        // The zeros are written too, so that no earlier volume leaks a channel to the other side.
        plt_audio_voice_set_mix_volume(v0, dst, 0, 0, R);
        plt_audio_voice_set_mix_volume(v1, dst, 0, 0, L);
        plt_audio_voice_set_mix_volume(v1, dst, r, 0, R);
    } else {
        // A stereo stream has both channels in one voice, so the source channel changes here and
        // not the voice.
        plt_audio_voice_set_mix_volume(v0, dst, l, 0, L);
        plt_audio_voice_set_mix_volume(v0, dst, 0, 0, R);
        plt_audio_voice_set_mix_volume(v0, dst, 0, 1, L);
        plt_audio_voice_set_mix_volume(v0, dst, r, 1, R);
    }
}

namespace {

// The platform's minimum and maximum: a NaN operand gives NaN.
float fmax_nan(float a, float b) { return a != a || b != b ? NAN : a > b ? a : b; }
float fmin_nan(float a, float b) { return a != a || b != b ? NAN : a < b ? a : b; }

}  // namespace

// Fills g[0] to g[3], g[6] and g[7] from the distance and horizontal angle between emitter and
// listener. The listener must be set, as it is read without a check.
void gsys_pan_3d(const SoundEmitter* e, float v, float g[8]) {
    const SoundListener* l = e->listener;
    const float dx = l->x - e->x, dz = l->z - e->z;
    const float d = std::sqrt(dx * dx + 0.0f + dz * dz);
    float theta = 0;
    if (d > 0) {
        const float k = (dx * 0.0f + dz) / d;
        theta = std::acos(k);
        // acos gives 0 to pi for both sides; the sign of dx tells them apart.
        if (dx <= 0) theta = -theta;
    }
    if (d == 0) {
        // At distance 0 there is no direction, so each channel gets an equal sixth of v.
        for (int i : {0, 1, 2, 3, 6, 7}) g[i] = v / 6;
        return;
    }
    const float span = e->far_distance - e->near_distance;
    // Falls in a line from 1 at the near distance to 0 at the far one. With near 10, far 110 and d
    // 60 it is (100 - 50) / 100 = 0.5; closer than near is held at 1.
    const float a = fmin_nan(fmax_nan((span - (d - e->near_distance)) / span, 0.0f), 1.0f);
    const float phi = theta + l->yaw;
    // Each channel is loudest where phi + alpha is 0 and silent on the far half, where the cosine
    // is negative. For phi 0, a 0.5 and v 1, g[2] is 0.083, g[0] and g[1] are 0.072, and g[6] and
    // g[7] are 0. g[3] has no lobe and follows the distance alone.
    auto lobe = [phi](float alpha) { return fmax_nan(std::cos(phi + alpha), 0.0f); };
    g[0] = a * lobe(5.7595863f) * v / 6;
    g[1] = a * lobe(0.5235988f) * v / 6;
    g[2] = a * lobe(0.0f) * v / 6;
    g[3] = a * v / 6;
    g[6] = a * lobe(4.1887903f) * v / 6;
    g[7] = a * lobe(2.0943952f) * v / 6;
}

// ---------------------------------------------------------------------------------------------
// Play requests

SysHandleA gsys_sound_player_create(SoundSystem* s, const SysHandleB* data, uint32_t list) {
    SysHandleA out = {nullptr};
    if (refused(s)) return out;
    SoundPlayer* p = s->ops->player_take(s, list);
    if (!p) return out;
    SoundLock lock(s);
    // Keeps the count above 0 until both handles are set; otherwise a release on the way could
    // start the destruction.
    gsys_sound_add_ref(p);
    p->voices_acquired = 0;
    p->ops->post_start_job(p, 0);
    SysHandleB copy;
    gutil_handle_b_copy(&copy, data);
    // Data that is refused here still gives the caller a player, one on which a play does nothing.
    p->ops->set_data(p, &copy);
    handle_sys_b_release(&copy);
    gutil_handle_a_reset(&p->self, p);
    gutil_handle_a_reset(&out, p);
    gsys_sound_release(p);
    return out;
}

SysHandleA gsys_sound_play(SoundSystem* s, const SysHandleB* data, float gain_l, float gain_r, int32_t loops,
                           uint32_t rate, uint32_t start_ms, bool option, bool effects) {
    SysHandleA out = {nullptr};
    if (refused(s)) return out;
    SysHandleA held;
    SoundPlayer* p = start_request(s, data, 0, &held, gain_l, gain_r, loops, rate, start_ms, option);
    if (!p) return out;
    {
        // Set before acquire_voices, so the wish for effects is known when the voices are
        // acquired.
        SoundLock lock(s);
        p->effects_wanted = effects & 1;
    }
    p->ops->acquire_voices(p);
    p->ops->play(p);
    gutil_handle_a_copy(&out, &held);
    handle_sys_a_release(&held);
    return out;
}

void gsys_sound_play_once(SoundSystem* s, const SysHandleB* data, float gain_l, float gain_r, int32_t loops,
                          uint32_t rate, uint32_t start_ms, bool option) {
    // A negative count loops for ever, and no handle is returned with which the caller could stop
    // such a sound.
    if (loops < 0 || refused(s)) return;
    SysHandleA held;
    SoundPlayer* p = start_request(s, data, 1, &held, gain_l, gain_r, loops, rate, start_ms, option);
    if (!p) return;
    p->ops->acquire_voices(p);
    p->ops->play(p);
    handle_sys_a_release(&held);
}
