// A player's voices: acquired once its data is prepared (one ADPCM voice per channel of a memory
// sound, one PCM voice fed by the stream thread for a streamed one), its own effect chain, the
// start, the wave buffers of a memory sound over its regions, and the step the audio update thread
// runs for every active player.
#include <cstring>

#include "game/foundation/heaps.h"
#include "game/services/gsys_data.h"
#include "game/services/stream.h"
#include "game/sound/sound.h"
#include "game/util/handle_ops.h"

namespace {

// Ten seconds in nanoseconds: the longest gsys_player_acquire_voices waits for the data before it
// ends the player.
constexpr uint64_t kPrepareWaitNs = 10000000000ull;
constexpr uint64_t kStreamStack = 0x40000;
const uint8_t kPair[2] = {0, 1};

bool memory_format(uint32_t f) { return f == kSoundMemory || f == kSoundMemoryA; }

// The fields are copied out with memcpy because info is a plain byte pointer and promises no
// alignment for a 32-bit read.
uint32_t info32(const uint8_t* info, size_t at) {
    uint32_t v;
    memcpy(&v, info + at, 4);
    return v;
}

// The regions of a channel: [0, loop start), [loop start, loop end), [loop end, count - 1).
struct Regions {
    // With count 8001, loop_start 1000 and loop_end 5000 the regions are [0, 1000), [1000, 5000)
    // and [5000, 8000). Any of them may be empty, for example the last when loop_end equals count
    // - 1.
    uint32_t count, loop_start, loop_end;
};
Regions regions(const uint8_t* info) { return {info32(info, 72), info32(info, 84), info32(info, 88)}; }

// Only the lower bound is enforced here, so gains above 1 pass through; clamp_gain is the one that
// also caps them.
float no_negative(float g) { return g < 0 ? 0.0f : g; }

float clamp_gain(float g) { return g < 0 ? 0.0f : g > 1.0f ? 1.0f : g; }

// The release store pairs with the acquire load of the same flag, so whoever sees 1 also sees what
// was written before it, such as the stream header bytes.
void flag_set(void* byte) { __atomic_store_n((uint8_t*)byte, (uint8_t)1, __ATOMIC_RELEASE); }

struct FlagCall {
    const AppCallableOps* ops;
    uint8_t* flag;
};
uint64_t run_flag(FlagCall* o, void*) {
    flag_set(o->flag);
    return 0;
}
using FlagKind = AppCallableKind<FlagCall, run_flag>;

struct StreamCall {
    const AppCallableOps* ops;
    SoundPlayer* player;
};
// Body of the stream thread. It holds a bare player pointer, so the player must outlive the
// thread.
uint64_t run_stream(StreamCall* o, void*) {
    gsys_player_stream_run(o->player);
    return 0;
}
using StreamKind = AppCallableKind<StreamCall, run_stream>;

// The returned block starts with one reference, which belongs to the caller. A failed allocation
// still gives a valid OwnedBlock, but with a null block and armed at 0, so users must test block
// as measure does.
OwnedBlock* heap_owned(uint64_t size, uint64_t alignment) {
    OwnedBlock* b = (OwnedBlock*)plt_operator_new(sizeof(OwnedBlock));
    memset((void*)b, 0, sizeof *b);
    b->ops = &owned_block_ops;
    b->refs = 1;
    b->block = gmem_alloc_aligned(alignment, size);
    b->size = size;
    b->armed = b->block != nullptr;
    app_callable_clear(&b->release);
    app_callable_fn_ptr(&b->release, gmem_free_fn);
    return b;
}

}  // namespace

// Checks the two header fields that later size the voice and the decoder: the channel count at
// byte 9 and the rate at bytes 12 to 15. Only mono or stereo at one of the five listed rates
// passes; stereo at 44100 Hz, for instance, is logged and refused.
bool gsys_stream_header_valid(const uint8_t* h) {
    uint32_t rate;
    memcpy(&rate, h + 12, 4);
    const uint8_t c = h[9];
    const bool ok = (c == 1 || c == 2) && (rate == 8000 || rate == 12000 || rate == 16000 || rate == 24000 || rate == 48000);
    if (!ok) plt_log("gsys: a streamed sound is refused: %u channels at %u Hz", c, rate);
    return ok;
}

// ---------------------------------------------------------------------------------------------
// Voice start-up

void gsys_player_acquire_voices(SoundPlayer* p) {
    // Runs through to kPlayerAcquired, or leaves the player in kPlayerEnded. The local handle is
    // taken before the mutex and released on both ways out, because d is used across stretches
    // where the mutex is open.
    SoundSystem* s = gsys_sound_system;
    SysHandleB held;
    gutil_handle_b_copy(&held, &p->data);
    SoundData* d = held.obj;
    // The player's fields are touched under the mutex, which is let go only while this waits on
    // the update thread or on a read.
    const uint64_t deadline = plt_get_system_tick() + plt_time_to_ticks((int64_t)kPrepareWaitNs);
    plt_mutex_lock(&s->mutex);
    // The state is read again under the mutex on each turn, since another thread has to move it to
    // kPlayerPrepared. A player that ends meanwhile also leaves the loop and is caught by the test
    // below.
    while (d && p->state != kPlayerPrepared && p->state != kPlayerEnded) {
        if (plt_get_system_tick() > deadline) {
            plt_log("gsys: a sound player waited %llu s for its sound data to be prepared and is given up",
                    (unsigned long long)(kPrepareWaitNs / 1000000000ull));
            p->state = kPlayerEnded;
            break;
        }
        plt_mutex_unlock(&s->mutex);
        plt_yield_thread();
        plt_sleep_thread(100000);
        plt_sleep_thread(100000);
        plt_mutex_lock(&s->mutex);
    }
    if (!d || p->state != kPlayerPrepared) {
        // Without data nothing can come: the player ends, and the update thread lets it go.
        if (!d) p->state = kPlayerEnded;
        plt_mutex_unlock(&s->mutex);
        handle_sys_b_release(&held);
        return;
    }
    p->state = kPlayerAcquiring;
    // Any nonzero count loops. A negative one is never counted down, so it repeats until the
    // player is stopped.
    p->looping = p->loop_count != 0;
    p->loops_left = p->loop_count;
    p->channel_count = d->header.stereo ? 2 : 1;
    p->gain_l_applied = no_negative(p->gain_l);
    p->gain_r_applied = no_negative(p->gain_r);
    // A rate already set on the player wins over the sound's own; zero means none was chosen.
    if (p->sample_rate == 0) p->sample_rate = d->header.sample_rate;
    // An offset in milliseconds takes precedence over one in samples: 250 ms at 48000 Hz gives
    // sample 12000.
    p->start_sample = p->start_offset_ms ? p->sample_rate * p->start_offset_ms / 1000 : p->start_offset_samples;
    // An offset beyond the sound falls back to its beginning instead of leaving nothing to play.
    if (p->start_sample > d->header.sample_count) p->start_sample = 0;
    const uint32_t f = d->header.format;
    if (memory_format(f)) {
        // The destination has to be chosen before the effects are created: they route their own
        // submix into it and then put that submix in its place. The voices are attached
        // afterwards, so they feed whichever one is left here.
        p->destination = &s->submix[p->bus ? kSubB : kSubA];
        gsys_player_effects_create(p);
        // Channels the platform refused, or that were never filled in, get no voice.
        for (int c = 0; c < p->channel_count; c++)
            if (!d->channels[c].info || regions(d->channels[c].info).count < 2) p->channel_count = 0;
        // The mutex is opened for this wait, and the wait comes before any voice is acquired, so
        // the voices are set up once the pool holding the samples is attached.
        if (d->sample_block) {
            plt_mutex_unlock(&s->mutex);
            gsys_audio_pool_wait_attached(d->sample_block->pool);
            plt_mutex_lock(&s->mutex);
        }
        // Each channel gets its own single-channel voice, left stopped; gsys_player_start sets
        // them playing.
        for (int c = 0; c < p->channel_count; c++) {
            plt_audio_voice_acquire(&s->config, &p->voices[c], (int32_t)p->sample_rate, 1, kPltAudioAdpcm, 0,
                                    d->channels[c].info, 32);
            plt_audio_voice_set_destination(&s->config, &p->voices[c], p->destination);
            plt_audio_set_voice_play_state(&p->voices[c], kPltVoiceStop);
        }
        gsys_player_mix_apply(p, p->gain_l_applied, p->gain_r_applied);
        p->end_phase = kEndLooping;
    } else if (f == kSoundStreamed) {
        p->stream_header_asked = 1;
        // Cleared before the read is submitted. Clearing it later could wipe out the mark of a
        // read that had already completed.
        __atomic_store_n(&p->stream_header_ready, (uint8_t)0, __ATOMIC_RELEASE);
        p->destination = &s->submix[p->bus ? kSubD : kSubC];
        // Data already in memory begins with the stream header, hence offset 0. From a file, the
        // header lies behind the first kSoundFileHeader bytes and has to be read and waited for.
        if (p->data_pointer) {
            p->stream_header_offset = 0;
            memcpy(p->stream_header, p->data_pointer, kSoundStreamHeader);
            __atomic_store_n(&p->stream_header_ready, (uint8_t)1, __ATOMIC_RELEASE);
        } else if (d->stream) {
            p->stream_header_offset = kSoundFileHeader;
            AppCallable c;
            app_callable_clear(&c);
            // The callback keeps the address of the player's flag, so the player has to stay in
            // place until the read is done.
            FlagKind::store(&c, {nullptr, &p->stream_header_ready});
            pkg_read(d->stream, p->stream_header, (int32_t)kSoundFileHeader, (uint32_t)kSoundStreamHeader,
                     kSubmitFront, &c, 0, 0);
            app_callable_destroy(&c);
            plt_mutex_unlock(&s->mutex);
            gsys_stream_wait(d->stream);
            plt_mutex_lock(&s->mutex);
        }
        // If neither source raised the flag, or the header is refused, the count becomes 0. That
        // skips the voice and the decoder below, and gsys_player_start then ends the player.
        p->channel_count = __atomic_load_n(&p->stream_header_ready, __ATOMIC_ACQUIRE) && gsys_stream_header_valid(p->stream_header)
                               ? p->stream_header[9]
                               : 0;
        gsys_player_effects_create(p);
        if (p->channel_count) {
            // This thread already holds the mutex here, so the lock nests and relies on the mutex
            // being recursive. The same goes for the lock in gsys_player_effects_create.
            plt_mutex_lock(&s->mutex);
            plt_audio_voice_acquire(&s->config, &p->voices[0], (int32_t)p->sample_rate, p->channel_count, kPltAudioPcm16,
                                    0, nullptr, 0);
            plt_audio_voice_set_destination(&s->config, &p->voices[0], p->destination);
            gsys_player_mix_apply(p, p->gain_l_applied, p->gain_r_applied);
            plt_audio_set_voice_play_state(&p->voices[0], kPltVoiceStop);
            plt_mutex_unlock(&s->mutex);
            int32_t rate;
            // The decoder runs at the rate in the stream header, while the voice above was
            // acquired at the player's sample_rate; the two may differ.
            memcpy(&rate, p->stream_header + 12, 4);
            p->decoder = (PltAudioDecoder*)plt_operator_new(sizeof(PltAudioDecoder));
            plt_audio_decoder_construct(p->decoder);
            // The work memory depends on the rate and channel count, so it is asked for first and
            // the same values go to initialize. The player keeps the pointer because the decoder
            // goes on using that memory.
            const uint64_t size = p->decoder->ops->work_size(p->decoder, rate, p->channel_count);
            p->decoder_work = gmem_alloc(size);
            p->decoder_work_size = size;
            p->decoder->ops->initialize(p->decoder, rate, p->channel_count, p->decoder_work, size);
        }
    }
    // Set even when no channel got a voice: gsys_player_update waits for it before calling start,
    // and start is where a player without channels ends.
    p->voices_acquired = 1;
    // The mutex was open during the waits above, so the player may have been ended in between;
    // that state must not be overwritten.
    if (p->state != kPlayerEnded) p->state = kPlayerAcquired;
    plt_mutex_unlock(&s->mutex);
    handle_sys_b_release(&held);
}

// Builds the player's chain: voices into its own submix, with a capture and a delay effect on it,
// and from there into the destination chosen earlier. Old effects are cleared first, even when
// none are wanted now.
void gsys_player_effects_create(SoundPlayer* p) {
    SoundEffectSet& e = p->effects;
    gsys_player_effects_clear(&e);
    if (!p->effects_wanted) return;
    SoundSystem* s = gsys_sound_system;
    const uint64_t size = plt_audio_aux_buffer_size(&s->renderer_params, 8, 2);
    gsys_audio_buffer_assign(&e.capture_return, gsys_audio_buffer_new(s, size));
    gsys_audio_buffer_assign(&e.capture_send, gsys_audio_buffer_new(s, size));
    e.read_buffer = heap_owned(size, 1024);
    const int32_t rate = s->renderer_params.sample_rate;
    const uint64_t delay = plt_audio_delay_buffer_size(kSoundPlayerDelayNs, rate, 2);
    gsys_audio_buffer_assign(&e.delay_buffer, gsys_audio_buffer_new(s, delay));
    plt_mutex_lock(&s->mutex);
    // If the submix can't be added, p->destination stays as it was and the voices go straight to
    // the shared submix.
    if (plt_audio_submix_add(&s->config, &e.submix, rate, 2)) {
        plt_audio_aux_add(&s->config, &e.capture, &e.submix, gsys_audio_buffer_address(e.capture_send),
                          gsys_audio_buffer_address(e.capture_return), size);
        plt_audio_effect_set_io(&e.capture, kPair, kPair, 2);
        plt_audio_effect_set_enabled(&e.capture, true);
        plt_audio_delay_add(&s->config, &e.delay, gsys_audio_buffer_address(e.delay_buffer), delay, &e.submix,
                            kSoundPlayerDelayNs, 2);
        plt_audio_effect_set_io(&e.delay, kPair, kPair, 2);
        plt_audio_effect_set_enabled(&e.delay, true);
        plt_audio_delay_set_time(&e.delay, kSoundPlayerDelayNs);
        plt_audio_delay_set_p1(&e.delay, 1.0f);
        plt_audio_delay_set_p0(&e.delay, 0.0f);
        plt_audio_submix_set_volume(&e.submix, 1.0f);
        plt_audio_submix_set_destination(&s->config, &e.submix, p->destination);
        // Left goes to left and right to right at full level; no cross mix is set.
        plt_audio_submix_set_mix_volume(&e.submix, p->destination, 1.0f, 0, 0);
        plt_audio_submix_set_mix_volume(&e.submix, p->destination, 1.0f, 1, 1);
        // Done last, because the calls above still need the old destination as the submix's
        // output.
        p->destination = &e.submix;
    }
    plt_mutex_unlock(&s->mutex);
}

void gsys_player_start(SoundPlayer* p) {
    // Any start job is waited for and destroyed before the player's fields are used, so the job
    // can't be working on them while the start goes on.
    if (AppFunctionJob* j = p->start_job) {
        gsys_sound_job_wait(&j->job);
        j->job.ops->destroy(&j->job);
        p->start_job = nullptr;
    }
    p->state = kPlayerPlaying;
    const SoundData* d = p->data.obj;
    const uint32_t f = d ? d->header.format : 0;
    SoundSystem* s = gsys_sound_system;
    if (memory_format(f) && p->channel_count) {
        p->status = kStatusMemory;
        // A stop that has already been asked for wins: the function returns before any voice plays
        // or any buffer is queued.
        if (__atomic_load_n(&p->stop_request, __ATOMIC_ACQUIRE) || p->state == kPlayerEnded) return;
        plt_mutex_lock(&s->mutex);
        for (int c = 0; c < p->channel_count; c++) plt_audio_set_voice_play_state(&p->voices[c], kPltVoicePlay);
        plt_mutex_unlock(&s->mutex);
        const Regions r = regions(d->channels[0].info);
        // The returned position tells which region was queued and so what comes next. With regions
        // split at 1000, 5000 and 8000, a start at 0 returns 1000 and the loop body is queued at
        // once behind the intro.
        const uint32_t e = gsys_player_queue_buffers(p, p->start_sample);
        if (e == r.loop_start) {
            gsys_player_queue_buffers(p, e);
            p->end_phase = kEndLooping;
        } else if (e == r.loop_end) {
            // The start lay inside the loop, so the rest of that pass is queued already. The next
            // full pass uses up one repeat; a negative count stays as it is.
            if (p->loops_left != 0) {
                gsys_player_queue_buffers(p, r.loop_start);
                if (p->loops_left > 0) p->loops_left--;
                p->end_phase = kEndLooping;
            } else {
                // Without repeats the tail follows directly, unless the loop ends on the last
                // sample and there is no tail.
                if (e != r.count - 1) gsys_player_queue_buffers(p, e);
                p->end_phase = kEndTail;
            }
        } else if (e == r.count - 1) {
            p->end_phase = kEndTail;
        }
        return;
    }
    if (f == kSoundStreamed && p->channel_count) {
        // Bit 0 is raised only around the creation of the thread and its stack, then cleared
        // below; the other bits of force_large are left alone.
        __atomic_fetch_or(&gmem_heaps.force_large, (uint8_t)1, __ATOMIC_RELAXED);
        AppThread* t = (AppThread*)plt_operator_new(sizeof(AppThread));
        memset((void*)t, 0, sizeof *t);
        app_callable_clear(&t->callable);
        AppCallable c;
        app_callable_clear(&c);
        StreamKind::store(&c, {nullptr, p});
        app_thread_start(t, &c, kStreamStack, kAppThreadStartNow, gsys_data().sound_stream_thread);
        app_callable_destroy(&c);
        plt_thread_set_priority(t->thread, 8);
        p->stream_thread = t;
        __atomic_fetch_and(&gmem_heaps.force_large, (uint8_t)~1, __ATOMIC_RELAXED);
        p->status = kStatusStream;
        return;
    }
    // Nothing to play (another format, or channels the platform refused): the player ends.
    p->state = kPlayerEnded;
}

// Queues one region on every channel, from first to the next region boundary, and returns that
// boundary. Returning first itself means a channel had no free slot, and callers take it as a sign
// to try again in a later step.
uint32_t gsys_player_queue_buffers(SoundPlayer* p, uint32_t first) {
    const SoundData* d = p->data.obj;
    if (!d || !p->channel_count || !d->channels[0].info) return 0;
    const uint32_t last = regions(d->channels[0].info).count - 1;
    // Nothing is left from here on, so the end is reported without using a slot.
    if (first >= last) return last;
    SoundSystem* s = gsys_sound_system;
    uint32_t end = first;
    for (int c = 0; c < p->channel_count; c++) {
        const SoundChannel& ch = d->channels[c];
        const Regions r = regions(ch.info);
        const uint32_t ch_last = r.count - 1;
        // With loop_start 1000, loop_end 5000 and count 8001, first 0 ends at 1000, first 2000 at
        // 5000 and first 5000 at 8000.
        end = first < r.loop_start ? r.loop_start : first < r.loop_end ? r.loop_end : ch_last;
        WaveBufferSlot* slot = nullptr;
        for (WaveBufferSlot& w : p->slots[c])
            if (!w.in_use) {
                slot = &w;
                break;
            }
        if (!slot) return first;
        // The slot stays taken until the voice hands back this very wave buffer: the voice is
        // given its address, and gsys_player_update compares addresses to free it.
        slot->in_use = 1;
        slot->wave = {};
        slot->wave.address = (uint64_t)(uintptr_t)ch.samples;
        slot->wave.size = (uint64_t)d->channel_size;
        slot->wave.start = (int32_t)first;
        slot->wave.end = (int32_t)end;
        slot->wave.context_address = (uint64_t)(uintptr_t)(ch.info + 64);
        slot->wave.context_size = 6;
        plt_mutex_lock(&s->mutex);
        plt_audio_voice_append_wave_buffer(&p->voices[c], &slot->wave);
        plt_mutex_unlock(&s->mutex);
    }
    return end;
}

// ---------------------------------------------------------------------------------------------
// The update step

namespace {

// Moves the gains along a running fade and marks them dirty for the step that applies them. A
// negative gain means stop rather than a level.
void fade_step(SoundPlayer* p) {
    // A zero duration means no fade. While the player is paused the step is skipped, except for a
    // fade with a negative target, which has to go on so that it can stop the player.
    bool running = p->fade_duration != 0;
    if (running && __atomic_load_n(&p->paused, __ATOMIC_ACQUIRE) && !(p->fade_target[0] < 0) && !(p->fade_target[1] < 0))
        running = false;
    if (running) {
        const uint64_t now = plt_get_system_tick();
        if (p->fade_duration > 0) {
            // Ticks become microseconds and then seconds, the unit of fade_duration. At 19200000
            // ticks per second q is 19200, so 96000 ticks give 5000 us, which adds 0.005 s.
            const uint64_t q = gsys_tick_frequency / 1000;
            const uint64_t us = q ? (now - p->fade_tick) * 1000 / q : 0;
            p->fade_elapsed = p->fade_elapsed + ((float)us / 1000) / 1000;
            if (p->fade_elapsed >= p->fade_duration) {
                p->fade_current[0] = p->fade_target[0];
                p->fade_current[1] = p->fade_target[1];
                p->fade_elapsed = p->fade_duration = 0;
            } else {
                const float inv = 1 / p->fade_duration;
                for (int i = 0; i < 2; i++)
                    p->fade_current[i] =
                        p->fade_start[i] + (p->fade_target[i] - p->fade_start[i]) * p->fade_elapsed * inv;
            }
        }
        p->fade_tick = now;
        // The stop comes as soon as either side drops below zero, not at the end of the fade: from
        // 0.5 to -0.5 over 2 s, that is just after 1 s. The fade is reset so that it doesn't run
        // again.
        if (p->fade_current[0] < 0 || p->fade_current[1] < 0) {
            p->ops->stop(p);
            p->fade_elapsed = p->fade_duration = 0;
            p->fade_current[0] = p->fade_current[1] = 0;
            return;
        }
        p->gain_l = p->gain_l_applied = p->fade_current[0];
        p->gain_r = p->gain_r_applied = p->fade_current[1];
    } else if (p->is3d) {
        // A 3D player refreshes its gains on each step even without a fade.
        p->gain_l = p->gain_l_applied;
        p->gain_r = p->gain_r_applied;
    } else {
        return;
    }
    p->gain_l_apply = clamp_gain(p->gain_l);
    p->gain_r_apply = clamp_gain(p->gain_r);
    // Stored after both gains, with release order, so a reader that acquires the flag finds the
    // pair complete.
    __atomic_store_n(&p->gains_dirty, (uint8_t)1, __ATOMIC_RELEASE);
}

// Peak and mean of what the capture effect sent, as fractions of 65536.
float level_of(uint64_t v) { return (float)(v >> 16) + (float)((double)(v & 0xffff) * (1.0 / 65536.0)); }

// Drains what the capture effect has sent, takes the levels, and writes the same samples back so
// that the sound goes on through the chain. With nothing read, the former peak and mean stay.
void measure(SoundPlayer* p) {
    SoundEffectSet& e = p->effects;
    if (!e.read_buffer || !e.read_buffer->block) return;
    int32_t* buf = (int32_t*)e.read_buffer->block;
    const int32_t room = (int32_t)(e.read_buffer->size / 4);
    int64_t max = INT32_MIN, min = INT32_MAX, sum = 0, total = 0;
    for (;;) {
        const int32_t n = plt_audio_aux_available(&e.capture);
        const int32_t r = plt_audio_aux_read(&e.capture, buf, n < room ? n : room);
        if (r <= 0) break;
        for (int32_t i = 0; i < r; i++) {
            max = buf[i] > max ? buf[i] : max;
            min = buf[i] < min ? buf[i] : min;
            sum += buf[i];
        }
        // Exactly as many samples go back as were read; leaving this out would cut the sound off
        // at the capture effect.
        plt_audio_aux_write(&e.capture, buf, r);
        total += r;
    }
    if (total <= 0) return;
    // Worked in 64 bits, so negating INT32_MIN can't overflow. Samples 1000 and -3000 give a peak
    // of 3000, which level_of turns into about 0.046.
    const int64_t peak = -min > max ? -min : max;
    // The mean is signed, so positive and negative samples cancel and only its size is kept: 1000
    // and -3000 give -1000, stored as the level of 1000.
    const int64_t mean = sum / total;
    e.peak = level_of((uint64_t)peak);
    e.mean = level_of((uint64_t)(mean < 0 ? -mean : mean));
}

bool any_slot_in_use(const SoundPlayer* p) {
    for (const auto& ch : p->slots)
        for (const WaveBufferSlot& w : ch)
            if (w.in_use) return true;
    return false;
}

}  // namespace

// One step of the player. The order matters: pending prepare and start come first, then a stop
// request, then fade, gains and levels, and only then the buffers, pause and position, which build
// on what the earlier parts set.
void gsys_player_update(SoundPlayer* p) {
    SoundSystem* s = gsys_sound_system;
    SoundData* d = p->data.obj;
    if (p->prepare_pending && !__atomic_load_n(&p->stop_request, __ATOMIC_ACQUIRE) && d &&
        __atomic_load_n(&d->loaded, __ATOMIC_ACQUIRE)) {
        p->ops->prepare(p);
        p->prepare_pending = 0;
    }
    // A play request stays pending until the voices exist, so playing may be asked for before the
    // data is ready.
    if (__atomic_load_n(&p->play_pending, __ATOMIC_ACQUIRE) && p->voices_acquired) {
        p->ops->start(p);
        __atomic_store_n(&p->play_pending, (uint8_t)0, __ATOMIC_RELEASE);
    }
    if (__atomic_load_n(&p->stop_request, __ATOMIC_ACQUIRE)) p->ops->stop_step(p);
    if (!__atomic_load_n(&p->play_pending, __ATOMIC_ACQUIRE) && gsys_player_live(p)) {
        fade_step(p);
        p->ops->gains_apply(p);
        if (p->effects.capture_return && !__atomic_load_n(&p->stop_request, __ATOMIC_ACQUIRE)) measure(p);
    }
    if (p->status == kStatusMemory && d && d->channels[0].info) {
        const Regions r = regions(d->channels[0].info);
        const uint64_t now = plt_get_system_tick();
        switch (p->end_phase) {
        // Each step adds at most one more region. With loop_count 2 and a start before the loop,
        // the start queues the first pass and this adds two more, so the body plays three times
        // before the tail.
        case kEndLooping:
            if (p->loops_left == 0) {
                // The tail waits for a free slot rather than being lost.
                const uint32_t e = gsys_player_queue_buffers(p, r.loop_end);
                // Getting loop_end back normally means no slot was free, and the phase stays for
                // another try. When the loop reaches the last sample there is no tail to queue, so
                // the second test moves on.
                if (e != r.loop_end || r.loop_end >= r.count - 1) p->end_phase = kEndTail;
            } else if (gsys_player_queue_buffers(p, r.loop_start) != r.loop_start && p->loops_left > 0) {
                // A repeat is counted only once it is really queued. Negative counts skip this and
                // loop on.
                p->loops_left--;
            }
            break;
        case kEndTail:
            // The tail phase holds until the voices have given back every buffer.
            if (any_slot_in_use(p)) break;
            if (p->effects.capture_return) {
                // With effects, the player lives on for one delay time after its last buffer so
                // that the delayed sound can be heard out. Zero stands for a deadline that has not
                // been set yet.
                if (p->effects.end_deadline == 0)
                    p->effects.end_deadline = now + plt_time_to_ticks(plt_audio_delay_get_time(&p->effects.delay));
                else if (now >= p->effects.end_deadline)
                    p->end_phase = kEndFinished;
            } else {
                p->end_phase = kEndFinished;
            }
            break;
        case kEndFinished: p->ops->stop(p); break;
        default: break;
        }
        // The exchange takes the request exactly once. Pause is handled before resume, so when
        // both arrive in the same step the voices end up playing.
        if (__atomic_exchange_n(&p->pause_request, (uint8_t)0, __ATOMIC_ACQ_REL)) {
            plt_mutex_lock(&s->mutex);
            for (int c = 0; c < p->channel_count; c++)
                if (plt_audio_voice_get_play_state(&p->voices[c]) != kPltVoicePause)
                    plt_audio_set_voice_play_state(&p->voices[c], kPltVoicePause);
            plt_mutex_unlock(&s->mutex);
            __atomic_store_n(&p->paused, (uint8_t)1, __ATOMIC_RELEASE);
        }
        if (__atomic_exchange_n(&p->resume_request, (uint8_t)0, __ATOMIC_ACQ_REL)) {
            plt_mutex_lock(&s->mutex);
            for (int c = 0; c < p->channel_count; c++)
                if (plt_audio_voice_get_play_state(&p->voices[c]) != kPltVoicePlay)
                    plt_audio_set_voice_play_state(&p->voices[c], kPltVoicePlay);
            plt_mutex_unlock(&s->mutex);
            __atomic_store_n(&p->paused, (uint8_t)0, __ATOMIC_RELEASE);
        }
        plt_mutex_lock(&s->mutex);
        for (int c = 0; c < p->channel_count; c++) {
            // At most one buffer per channel is taken back in a step; its slot can be filled again
            // from the next step on.
            const PltWaveBuffer* a = plt_audio_voice_get_released_wave_buffer(&p->voices[c]);
            for (WaveBufferSlot& w : p->slots[c])
                if (a == &w.wave) w.in_use = 0;
        }
        plt_mutex_unlock(&s->mutex);
    }
    if (plt_audio_voice_is_valid(&p->voices[0])) {
        const int64_t n = (int64_t)plt_audio_voice_played_samples(&p->voices[0]);
        // A falling sample count is taken as the sign that the voice has entered its loop, and
        // wrapped is not reset here.
        if (n < p->last_played) p->wrapped = 1;
        if (!p->wrapped) {
            p->play_position = p->start_sample + (uint64_t)n;
        } else if (p->status == kStatusMemory && d && d->channels[0].info) {
            // After the wrap the count is relative to the loop start: with a loop start of 1000, a
            // count of 500 gives position 1500.
            p->play_position = (uint64_t)((int64_t)(int32_t)regions(d->channels[0].info).loop_start + n);
        } else if (p->status == kStatusStream && d) {
            p->play_position = (uint64_t)((int64_t)d->header.loop_start + n);
        }
        p->last_played = n;
    }
}
