// The stream thread of a streamed player: reads the sound's blocks in 48 KiB chunks (or copies them
// from the resident body), decodes one block per released wave buffer into four 3840-byte wave
// buffers kept queued on the voice, cuts the buffers at the start sample, the loop and the end,
// loops with a three-block decoder pre-roll, carries out pause, resume and stop, and lets a delay
// ring out at the end.
#include <cstring>

#include "game/foundation/heaps.h"
#include "game/services/stream.h"
#include "game/sound/sound.h"

namespace {

// Runs a streamed sound on its own thread, as a pipeline from file or memory to the voice. Two
// read slots are filled in turn, their bytes pass through a small ring, and one block at a time is
// decoded into a wave buffer the voice has released. A Feed holds the whole state and lives on the
// thread's stack; apart from the slot states, which a read's completion also writes, only this
// thread touches it. The player's atomic flags bring in stop, pause and resume, and kStopDone
// tells the player's stop step that the thread is finished.
constexpr uint32_t kWaveBytes = 3840;
// Fills one wave buffer for stereo 16-bit sound: 960 frames of 4 bytes are 3840 bytes.
constexpr int32_t kSilentFrames = 960;
constexpr uint32_t kChunk = 0xC000;
constexpr uint32_t kRing = 1536;
// The most bytes one block may take; setup refuses a sound whose first block is larger.
constexpr uint32_t kWindow = 768;
constexpr uint64_t kDataStart = kSoundFileHeader + kSoundStreamHeader;
// The decoder carries state from block to block, so after a jump it is fed the blocks before the
// target.
constexpr int kPreRoll = 3;

// A slot goes round in this order. The stream thread makes each step except the one to kSlotRead
// after a file read, which the read's completion makes from its own thread.
enum : int32_t { kSlotFree = 0, kSlotReading = 1, kSlotRead = 2, kSlotUsed = 3 };

struct ReadSlot {
    uint32_t bytes;
    uint32_t consumed;
    int32_t state;   // atomic
    uint8_t* buffer;
};

// The release store publishes the bytes in the buffer to the acquire load in fill_ring.
void read_done(void* slot) { __atomic_store_n(&((ReadSlot*)slot)->state, kSlotRead, __ATOMIC_RELEASE); }

struct ReadDone {
    const AppCallableOps* ops;
    ReadSlot* slot;
};
uint64_t run_read_done(ReadDone* o, void*) {
    read_done(o->slot);
    return 0;
}
using ReadDoneKind = AppCallableKind<ReadDone, run_read_done>;

uint32_t rd32(const uint8_t* p) {
    uint32_t v;
    memcpy(&v, p, 4);
    return v;
}

struct Feed {
    SoundPlayer* p;
    SoundSystem* s;
    SoundData* d;
    StreamObject* stream;
    const uint8_t* resident;   // the body from file offset 24, or null
    uint32_t channels;
    uint64_t end;              // file offset where the data ends
    uint64_t position;         // next file offset to read
    uint32_t loop_start, end_sample;
    int32_t loops;             // 0 once, positive passes left, negative for ever
    uint32_t block, frames;    // bytes and frames of one block
    uint64_t frame_at;         // the first frame the next decode gives
    uint32_t want_from;        // frames before it are cut from the buffers
    ReadSlot slots[2];
    int current;               // the slot bytes come from next
    int next_read;             // the slot the next read goes to
    uint8_t* ring;             // kRing bytes, then the decode window and a block's scratch output
    uint8_t* window;
    uint8_t* scratch;
    uint32_t ring_read, ring_write;
    uint8_t* cache;            // pre-roll blocks and the first kRing bytes of the loop block
    uint32_t loop_block;
    bool data_done;            // no more buffers will be queued
    bool failed_logged;
    uint8_t* wave[4];

    uint32_t ring_bytes() const { return ring_write - ring_read; }

    // Copies or reads count bytes at file offset at into dest now.
    bool read_now(uint8_t* dest, uint64_t at, uint32_t count) {
        if (resident) {
            memcpy(dest, resident + (at - kSoundFileHeader), count);
            return true;
        }
        // Waits for the stream before returning, so dest is filled, or the read refused, when the
        // caller goes on.
        const bool ok = pkg_read(stream, dest, (int32_t)at, count, kSubmitWait, nullptr, 0, 0);
        gsys_stream_wait(stream);
        return ok;
    }

    uint32_t decode(const uint8_t* in, uint32_t size, uint8_t* out, uint64_t* consumed) {
        uint32_t made = 0;
        *consumed = 0;
        const uint32_t r = p->decoder->ops->decode(p->decoder, consumed, &made, out, kWaveBytes, in, size);
        // A decoder error counts as 0 frames, so callers test made and not an error code.
        return r == 0 ? made : 0;
    }

    // Decodes the kPreRoll blocks before block b (as many as there are) and drops what they give.
    void prime(uint32_t b, const uint8_t* cached, uint8_t* out) {
        p->decoder->ops->reset(p->decoder);
        // Block 1 has one block before it and block 0 has none, so fewer than three may be fed.
        for (uint32_t i = b < kPreRoll ? b : kPreRoll; i > 0; i--) {
            const uint8_t* src = window;
            if (cached) {
                // The cache starts kPreRoll blocks before the loop block: i = 3 takes offset 0 and
                // i = 1 takes offset 2 * block. It exists only when the loop block is number 3 or
                // later, so all three are there.
                src = cached + (size_t)(kPreRoll - i) * block;
            } else if (!read_now(window, kDataStart + (uint64_t)(b - i) * block, block)) {
                continue;
            }
            memcpy(window, src, block);
            uint64_t used;
            decode(window, block, out, &used);
        }
    }

    // The caller makes sure that n fits the free room. The index wraps: with ring_write at 1500,
    // 100 bytes fill 1500 to 1535 and then 0 to 63.
    void ring_put(const uint8_t* src, uint32_t n) {
        for (uint32_t i = 0; i < n; i++) ring[(ring_write + i) % kRing] = src[i];
        ring_write += n;
    }

    // Moves read bytes into the ring; true once it holds a block (or the last bytes there are).
    bool fill_ring() {
        // Two tries, because a block can lie across both slots: the first takes the rest of one
        // slot, the second goes on in the other.
        for (int tries = 0; tries < 2 && ring_bytes() < block; tries++) {
            ReadSlot& r = slots[current];
            int32_t st = __atomic_load_n(&r.state, __ATOMIC_ACQUIRE);
            if (st == kSlotRead) {
                __atomic_store_n(&r.state, kSlotUsed, __ATOMIC_RELEASE);
                st = kSlotUsed;
            }
            if (st != kSlotUsed) return false;
            const uint32_t room = kRing - ring_bytes(), left = r.bytes - r.consumed;
            const uint32_t n = left < room ? left : room;
            ring_put(r.buffer + r.consumed, n);
            r.consumed += n;
            if (r.consumed == r.bytes) {
                __atomic_store_n(&r.state, kSlotFree, __ATOMIC_RELEASE);
                current ^= 1;
            }
        }
        // At the end of the data a part of a block is accepted, but only when no slot still holds
        // or awaits bytes.
        return ring_bytes() >= block || (position >= end && reads_idle());
    }

    bool reads_idle() const {
        for (const ReadSlot& r : slots)
            if (__atomic_load_n(&r.state, __ATOMIC_ACQUIRE) != kSlotFree) return false;
        return true;
    }

    void start_read() {
        ReadSlot& r = slots[next_read];
        if (position >= end || __atomic_load_n(&r.state, __ATOMIC_ACQUIRE) != kSlotFree) return;
        const uint64_t left = end - position;
        // Size and state are set before the read is submitted, since its completion may run before
        // pkg_read returns.
        r.bytes = (uint32_t)(left < kChunk ? left : kChunk);
        r.consumed = 0;
        __atomic_store_n(&r.state, kSlotReading, __ATOMIC_RELEASE);
        if (resident) {
            memcpy(r.buffer, resident + (position - kSoundFileHeader), r.bytes);
            __atomic_store_n(&r.state, kSlotRead, __ATOMIC_RELEASE);
        } else {
            AppCallable c;
            app_callable_clear(&c);
            ReadDoneKind::store(&c, {nullptr, &r});
            const bool ok = pkg_read(stream, r.buffer, (int32_t)position, r.bytes, kSubmitFront, &c, 0, 0);
            app_callable_destroy(&c);
            if (!ok) {
                plt_log("gsys: a streamed sound's read at %llu fails: it ends there", (unsigned long long)position);
                __atomic_store_n(&r.state, kSlotFree, __ATOMIC_RELEASE);
                // The failed place becomes the end of the data. What was read before it still
                // plays, and then the sound loops or ends as usual.
                end = position;
                return;
            }
        }
        position += r.bytes;
        next_read ^= 1;
    }

    // Starts the data again at the loop block.
    void restart_loop() {
        // A negative count is never lowered and so loops for ever. A count of 2 gives two
        // restarts, three passes in all.
        if (loops > 0) loops--;
        for (ReadSlot& r : slots)
            while (__atomic_load_n(&r.state, __ATOMIC_ACQUIRE) == kSlotReading) plt_sleep_thread(100000);
        for (ReadSlot& r : slots) {
            memset(r.buffer, 0xff, kRing);
            __atomic_store_n(&r.state, kSlotFree, __ATOMIC_RELEASE);
        }
        ring_read = ring_write = 0;
        const uint64_t at = kDataStart + (uint64_t)loop_block * block;
        position = at;
        current = next_read = 0;
        // Slot 0 is filled with the cached start of the loop block and the next file read goes to
        // slot 1, just behind those bytes. Playback can then go on without waiting for the file.
        if (cache) {
            ReadSlot& r = slots[0];
            const uint64_t left = end > at ? end - at : 0;
            r.bytes = (uint32_t)(left < kRing ? left : kRing);
            r.consumed = 0;
            memcpy(r.buffer, cache + (size_t)kPreRoll * block, r.bytes);
            __atomic_store_n(&r.state, kSlotRead, __ATOMIC_RELEASE);
            position = at + r.bytes;
            next_read = 1;
        }
        prime(loop_block, cache, scratch);
        // The loop start may lie inside its block. With 960 frames per block and a loop start of
        // 5000, decoding begins at block 5, frame 4800, and want_from cuts the first 200 frames.
        frame_at = (uint64_t)loop_block * frames;
        want_from = loop_start;
    }

    // Decodes one block into the released wave buffer and queues it again.
    void refill(WaveBufferSlot* slot) {
        uint8_t* out = (uint8_t*)(uintptr_t)slot->wave.address;
        const uint32_t n = ring_bytes() < kWindow ? ring_bytes() : kWindow;
        // The decoder gets its input in one piece, so the bytes are copied out of the wrapping
        // ring; zeros follow when fewer than kWindow remain.
        memset(window, 0, kWindow);
        for (uint32_t i = 0; i < n; i++) window[i] = ring[(ring_read + i) % kRing];
        uint64_t used = 0;
        const uint32_t made = n ? decode(window, n, out, &used) : 0;
        // Without frames or without progress the feed could never move on, so the sound ends here.
        // Running out of input takes the same way but is not logged.
        if (!made || !used || used > n) {
            if (n && !failed_logged) plt_log("gsys: a streamed sound does not decode at frame %llu: it ends there",
                                             (unsigned long long)frame_at);
            failed_logged = true;
            slot->in_use = 0;
            end_data();
            return;
        }
        ring_read += (uint32_t)used;
        // Both counters drop by the same amount, which keeps their difference and the wrapped
        // positions: 1600 and 2500 become 64 and 964.
        if (ring_read >= kRing) {
            ring_read -= kRing;
            ring_write -= kRing;
        }
        const uint64_t first = frame_at, after = frame_at + made;
        frame_at = after;
        // For a stereo block from frame 4800 to 5760, with want_from 5000 and end_sample 5500,
        // from is 200 and to is 700. The size is then 700 * 4 = 2800 bytes, because it also covers
        // the cut frames at the front.
        int32_t from = first < want_from ? (int32_t)(want_from - first) : 0;
        int32_t to = (int32_t)made;
        bool last = false;
        if (after >= end_sample) {
            to = end_sample > first ? (int32_t)(end_sample - first) : 0;
            last = true;
        }
        if (from >= to) {
            // Nothing of this block plays (it lies before the start, or at the end).
            slot->in_use = 0;
            if (last) at_limit();
            return;
        }
        slot->wave.size = (uint64_t)to * channels * 2;
        slot->wave.start = from;
        slot->wave.end = to;
        // Reads loops before at_limit lowers it, so only the final pass marks its buffer as the
        // end of the stream.
        slot->wave.end_of_stream = last && loops == 0;
        plt_mutex_lock(&s->mutex);
        plt_audio_voice_append_wave_buffer(&p->voices[0], &slot->wave);
        plt_mutex_unlock(&s->mutex);
        if (last) at_limit();
    }

    void at_limit() {
        if (loops != 0)
            restart_loop();
        else
            end_data();
    }

    void end_data() {
        data_done = true;
        // Stops further reads; the main loop then only waits for the buffers already queued.
        end = position;
    }

    WaveBufferSlot* released() {
        plt_mutex_lock(&s->mutex);
        const PltWaveBuffer* b = plt_audio_voice_get_released_wave_buffer(&p->voices[0]);
        plt_mutex_unlock(&s->mutex);
        // The voice hands back the address it was given, which is matched to its slot. A null or
        // foreign address gives null.
        for (WaveBufferSlot& w : p->slots[0])
            if (b == &w.wave) return &w;
        return nullptr;
    }

    void set_play_state(uint32_t st) {
        plt_mutex_lock(&s->mutex);
        plt_audio_set_voice_play_state(&p->voices[0], st);
        plt_mutex_unlock(&s->mutex);
    }
};

bool setup(Feed& f) {
    SoundPlayer* p = f.p;
    f.channels = p->channel_count;
    if (p->data_pointer) {
        f.resident = p->data_pointer;
        f.end = gsys_stream_data_end(p->stream_header, kSoundFileHeader + f.d->loaded_size, "(its body in memory)");
    } else {
        f.end = gsys_stream_data_end(p->stream_header, f.stream->size, f.stream->name);
    }
    // The header can give an empty body, or the cut at the available size can fall before the
    // data; neither has a block to decode.
    if (f.end <= kDataStart) return false;
    const SoundFileHeader& h = f.d->header;
    f.loops = p->loop_count;
    f.loop_start = p->loop_count ? h.loop_start : 0;
    // A looping sound ends each pass at the loop end, the last one included; what lies behind it
    // is heard only without looping.
    f.end_sample = p->loop_count ? h.loop_end : h.sample_count;
    // The first block tells the block size and the frames it decodes to.
    const uint32_t first = (uint32_t)(f.end - kDataStart < kRing ? f.end - kDataStart : kRing);
    if (!f.read_now(f.slots[0].buffer, kDataStart, first)) return false;
    uint64_t used = 0;
    memcpy(f.window, f.slots[0].buffer, first < kWindow ? first : kWindow);
    const uint32_t made = f.decode(f.window, first < kWindow ? first : kWindow, f.scratch, &used);
    const uint32_t max_frames = kWaveBytes / (f.channels * 2);
    // A block must fit the window and its frames one wave buffer: at most 960 frames for stereo,
    // 1920 for mono.
    if (!made || !used || used > kWindow || made > max_frames) {
        plt_log("gsys: a streamed sound's first block does not decode (%llu bytes, %u frames)",
                (unsigned long long)used, made);
        return false;
    }
    // Later positions are block number times this size, so all blocks of a sound must have the
    // same number of bytes and frames.
    f.block = (uint32_t)used;
    f.frames = made;
    if (f.end_sample == 0) f.end_sample = UINT32_MAX;   // no count: to the end of the data
    if (f.loop_start >= f.end_sample) f.loop_start = 0;
    f.loop_block = f.loop_start / f.frames;
    if (f.loops && kDataStart + (uint64_t)f.loop_block * f.block >= f.end) {
        plt_log("gsys: a streamed sound's loop starts past its data: it plays once");
        f.loops = 0;
    }
    // Keeps the pre-roll blocks and the first kRing bytes of the loop block in memory: with
    // 240-byte blocks, 720 + 1536 = 2256 bytes. When this cannot be had, cache stays null and
    // restart_loop reads the stream.
    if (f.loop_start && f.loops) {
        if (f.loop_block >= kPreRoll) {
            const uint64_t at = kDataStart + (uint64_t)(f.loop_block - kPreRoll) * f.block;
            const uint32_t n = kPreRoll * f.block + kRing;
            f.cache = (uint8_t*)gmem_alloc(n);
            if (f.cache) {
                memset(f.cache, 0, n);
                const uint64_t have = f.end > at ? f.end - at : 0;
                if (!f.read_now(f.cache, at, (uint32_t)(have < n ? have : n))) {
                    gmem_free(f.cache);
                    f.cache = nullptr;
                }
            }
        }
    }
    // A start past the end plays from the beginning. A start of 1000 with 960 frames per block
    // primes with block 0, decodes from frame 960 and cuts 40 frames.
    uint32_t start = p->start_sample > f.end_sample ? 0 : p->start_sample;
    const uint32_t start_block = start / f.frames;
    f.prime(start_block, nullptr, f.scratch);
    f.position = kDataStart + (uint64_t)start_block * f.block;
    f.frame_at = (uint64_t)start_block * f.frames;
    f.want_from = start;
    if (f.position > f.end) f.position = f.end;
    return true;
}

}  // namespace

// The data length lies at offset 36 of the stream header. The smaller of the end it gives and the
// bytes available is returned, which can be below kDataStart.
uint64_t gsys_stream_data_end(const uint8_t* stream_header, uint64_t available, const char* name) {
    const uint64_t end = kDataStart + rd32(stream_header + 36);
    if (end <= available) return end;
    plt_log("gsys: a streamed sound's data reaches past %s: cut at %llu bytes", name, (unsigned long long)available);
    return available;
}

void gsys_player_stream_run(SoundPlayer* p) {
    // A stop that came before the thread began is answered at once, because the stop step waits
    // for kStopDone before it joins the thread.
    if (__atomic_load_n(&p->stop_request, __ATOMIC_ACQUIRE) != kStopNone) {
        __atomic_store_n(&p->stop_request, kStopDone, __ATOMIC_RELEASE);
        return;
    }
    Feed f = {};
    f.p = p;
    f.s = gsys_sound_system;
    f.d = p->data.obj;
    if (f.d->sample_block) gsys_audio_pool_wait_attached(f.d->sample_block->pool);
    f.set_play_state(kPltVoicePlay);
    gsys_audio_buffer_assign(&p->stream_buffer, gsys_audio_buffer_new(f.s, 4 * kWaveBytes));
    uint8_t* silence = (uint8_t*)gmem_alloc(kWaveBytes);
    if (!silence) plt_fatal("gsys_player_stream_run: the game heaps have no %u bytes", kWaveBytes);
    memset(silence, 0, kWaveBytes);
    AudioMemoryPool* pool = p->stream_buffer->pool;
    // All four buffers start as silence, so the voice has something to play while the header and
    // the first read arrive. Each one is refilled when the voice releases it.
    for (int k = 0; k < 4; k++) {
        f.wave[k] = (uint8_t*)gsys_audio_buffer_alloc(p->stream_buffer, kWaveBytes, 64);
        plt_audio_pool_write(&pool->record, f.wave[k], silence, kWaveBytes);
    }
    gmem_free(silence);
    plt_mutex_lock(&f.s->mutex);
    for (int k = 0; k < 4; k++) {
        WaveBufferSlot& w = p->slots[0][k];
        w.wave = {};
        w.wave.address = (uint64_t)(uintptr_t)f.wave[k];
        w.wave.size = kWaveBytes;
        w.wave.end = kSilentFrames;
        plt_audio_voice_append_wave_buffer(&p->voices[0], &w.wave);
        w.in_use = 1;
    }
    plt_mutex_unlock(&f.s->mutex);
    for (ReadSlot& r : f.slots) {
        r.buffer = (uint8_t*)gmem_alloc(kChunk);
        if (!r.buffer) plt_fatal("gsys_player_stream_run: the game heaps have no %u bytes for a read", kChunk);
    }
    f.ring = (uint8_t*)gmem_alloc(kRing + kWindow + kWaveBytes);
    if (!f.ring) plt_fatal("gsys_player_stream_run: the game heaps have no room for the decode ring");
    memset(f.ring, 0, kRing + kWindow + kWaveBytes);
    f.window = f.ring + kRing;
    f.scratch = f.window + kWindow;
    // setup reads the stream header, so nothing goes on until the flag says that it is there.
    while (!__atomic_load_n(&p->stream_header_ready, __ATOMIC_ACQUIRE)) {
        plt_yield_thread();
        plt_sleep_thread(100000);
    }
    f.stream = f.d->stream;
    if (f.stream) pkg_stream_add_ref(f.stream);
    const bool ready = (f.stream || p->data_pointer) && setup(f);
    // A sound that cannot be set up takes the normal way out: the queued silence plays to its end
    // and the loop stops.
    if (!ready) f.end_data();
    uint64_t deadline = 0;
    while (__atomic_load_n(&p->stop_request, __ATOMIC_ACQUIRE) != kStopAsked) {
        plt_yield_thread();
        plt_sleep_thread(100000);
        // The exchange clears the request as it reads it, so each one is carried out once. With
        // both set in one pass the resume comes second and the voice plays.
        if (__atomic_exchange_n(&p->pause_request, (uint8_t)0, __ATOMIC_ACQ_REL)) {
            f.set_play_state(kPltVoicePause);
            __atomic_store_n(&p->paused, (uint8_t)1, __ATOMIC_RELEASE);
        }
        if (__atomic_exchange_n(&p->resume_request, (uint8_t)0, __ATOMIC_ACQ_REL)) {
            f.set_play_state(kPltVoicePlay);
            __atomic_store_n(&p->paused, (uint8_t)0, __ATOMIC_RELEASE);
        }
        // The data ran out before its end sample: the loop or the end, as at the end sample.
        if (!f.data_done && f.position >= f.end && f.reads_idle() && f.ring_bytes() == 0) f.at_limit();
        if (f.data_done) {
            plt_mutex_lock(&f.s->mutex);
            const int32_t n = plt_audio_voice_wave_buffer_count(&p->voices[0]);
            plt_mutex_unlock(&f.s->mutex);
            // Buffers that are still queued must play out first; a paused voice keeps them, so the
            // thread waits on.
            if (n > 0) continue;
            if (!p->effects.capture_return) break;
            const uint64_t now = plt_get_system_tick();
            // Set once, when the last buffer is gone, with 0 meaning not yet set. The loop then
            // lives on for the delay's time, so that its echoes are heard.
            if (!deadline) deadline = now + plt_time_to_ticks(plt_audio_delay_get_time(&p->effects.delay));
            if (now >= deadline) break;
            continue;
        }
        f.start_read();
        // A released buffer is asked for only when a block is ready, so it can be refilled at
        // once.
        if (!f.fill_ring()) continue;
        if (WaveBufferSlot* w = f.released()) f.refill(w);
    }
    f.set_play_state(kPltVoiceStop);
    // Reads still under way write into the slot buffers, so they must finish before the memory is
    // freed.
    if (f.stream) gsys_stream_wait(f.stream);
    // The decode window and the scratch output are parts of this block and go with it.
    gmem_free(f.ring);
    gmem_free(f.cache);
    for (ReadSlot& r : f.slots) gmem_free(r.buffer);
    for (WaveBufferSlot& w : p->slots[0]) w.in_use = 0;
    // Written when the voice is stopped and the buffers are gone, both after a stop request and
    // after a natural end, so the stop step cleans up the same way for both.
    __atomic_store_n(&p->stop_request, kStopDone, __ATOMIC_RELEASE);
    if (f.stream) gsys_stream_release(f.stream);
}
