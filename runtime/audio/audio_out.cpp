// The renderer's output: sinks (the device sink's stereo frame, circular sinks written back into
// guest memory), the ring of ready frames between the render thread and the device callback, the
// output statistics, and the IAudioDevice session.
#include <cmath>
#include <cstdlib>
#include <cstring>

#include "runtime/audio/audio_port.h"
#include "runtime/audio/audren.h"
#include "runtime/core/cfg.h"
#include "runtime/kernel/kernel.h"
#include "runtime/core/memory.h"
#include "runtime/core/rt.h"

namespace {

// Capacity of the ring in stereo frames. The positions wr and rd count frames without wrapping and
// are reduced modulo kRing only to index, so wr - rd is the queue length.
constexpr uint64_t kRing = AUDIO_RING_FRAMES;
constexpr uint32_t kReportNoSink = 0x20, kReportSinkMemory = 0x40;

// Kept as the bits of a float so that it can be read and written atomically as an integer.
uint32_t g_device_volume = 0x3f800000u;   // 1.0f
AudioRenderer* g_mix_owner;                // the renderer whose output mixes the mixed queues in
uint32_t g_change_event;
int32_t g_sinks_logged;
int32_t g_volume_version = -1;
uint32_t g_volume_bits;

// Stands in for an input that names no mix buffer. device_frame reads a whole block from it, so
// the mixer's block must not exceed 1024 frames.
const float kSilence[1024] = {};

// The release store of a ring position publishes the samples written before it, and the acquire
// load on the other thread makes them visible. The relaxed add is for statistics, which order
// nothing.
uint64_t ld(const uint64_t* p) { return __atomic_load_n(p, __ATOMIC_ACQUIRE); }
void st(uint64_t* p, uint64_t v) { __atomic_store_n(p, v, __ATOMIC_RELEASE); }
void add(uint64_t* p, uint64_t v) { __atomic_add_fetch(p, v, __ATOMIC_RELAXED); }

float bits_float(uint32_t b) {
    float f;
    memcpy(&f, &b, 4);
    return f;
}
uint32_t float_bits(float f) {
    uint32_t b;
    memcpy(&b, &f, 4);
    return b;
}

// Caches the setting until the configuration version changes. The value is clamped to 0..100 and
// scaled, so 50 gives 0.5 and 250 gives 1.0. The bits are stored before the version, so a thread
// that sees the new version also sees the new volume.
float host_volume() {
    int v = cfg_version();
    if (__atomic_load_n(&g_volume_version, __ATOMIC_ACQUIRE) != v) {
        double x = cfg_double("QUIL_VOLUME");
        float g = x < 0 ? 0.0f : (float)((x < 100 ? x : 100) / 100.0);
        __atomic_store_n(&g_volume_bits, float_bits(g), __ATOMIC_RELAXED);
        __atomic_store_n(&g_volume_version, v, __ATOMIC_RELEASE);
    }
    return bits_float(__atomic_load_n(&g_volume_bits, __ATOMIC_RELAXED));
}

// The comparison of x with itself catches NaN, which would pass both range tests, and turns it
// into silence.
float clamp1(float x) { return !(x == x) ? 0.0f : x < -1.0f ? -1.0f : x > 1.0f ? 1.0f : x; }

// Mix 0 is the final mix; its volume is applied here, at the sinks. If it isn't in use the gain is
// 1.0.
float final_gain(const AudioRenderer* r) { return r->mixes[0].in_use ? r->mixes[0].volume : 1.0f; }

void sink_clear(Mixer* m, int i) {
    m->sink_address[i] = 0;
    m->sink_size[i] = m->sink_offset[i] = m->sink_old[i] = m->sink_written[i] = 0;
}

void device_frame(AudioRenderer* r, const AudrenSinkIn& s) {
    Mixer* m = r->mixer;
    const float g = host_volume() * audio_device_volume() * final_gain(r);
    const int count = (int)s.input_count;
    const float* in[6];
    // An index outside the mix buffers plays silence on that input, while a circular sink treats
    // it as fatal.
    for (int i = 0; i < count; i++)
        in[i] = s.inputs[i] >= 0 && s.inputs[i] < m->nbuf ? audio_mix_buffer(m, s.inputs[i]) : kSilence;
    static const float kDown[4] = {1.0f, 0.7071f, 0.251f, 0.7071f};
    const float* d = s.downmix_enabled ? s.downmix : kDown;
    for (int n = 0; n < m->frame; n++) {
        float L, R;
        if (count == 1) {
            // One input plays on both sides, two to five inputs use just the first two, and six
            // are folded down to stereo. The caller has checked that the count is 1 to 6.
            L = R = in[0][n];
        } else if (count < 6) {
            L = in[0][n];
            R = in[1][n];
        } else {
            const float c = d[1] * in[2][n];
            // Inputs 2 and 3 go to both sides, inputs 4 and 5 to one side each. With the default
            // weights and all inputs at 1.0, L is 1 + 0.7071 + 0.251 + 0.7071 = 2.6652, which the
            // clamp below brings to 1.0 at unity gain.
            L = std::fma(d[3], in[4][n], std::fma(d[2], in[3][n], std::fma(d[0], in[0][n], c)));
            R = std::fma(d[3], in[5][n], std::fma(d[2], in[3][n], std::fma(d[0], in[1][n], c)));
        }
        m->output_scratch[2 * n] = clamp1(g * L);
        m->output_scratch[2 * n + 1] = clamp1(g * R);
    }
}

void mix_circular_sink(AudioRenderer* r, int i) {
    Mixer* m = r->mixer;
    CircularSinkParam p;
    // A circular sink's parameter block lies where the record has its name field.
    memcpy(&p, r->sinks[i].name, sizeof p);
    if (!p.address || !p.size) return;
    // An even size matters to the write loop: the position moves by 2 and wraps at p.size, so a
    // sample can't be split across the end of the buffer.
    if (p.channels < 1 || p.channels > 6 || p.format != 2 || p.size > 0x10000000u || (p.size & 1))
        rt_fatal("circular audio sink parameters");
    // A buffer that moved or changed its size starts again at offset 0; the old offset could lie
    // outside the new one.
    if (p.address != m->sink_address[i] || p.size != m->sink_size[i]) {
        m->sink_address[i] = p.address;
        m->sink_size[i] = p.size;
        m->sink_offset[i] = m->sink_old[i] = m->sink_written[i] = 0;
    }
    ipc_guest(p.address, p.size);
    if (!audio_guest_range(p.address, p.size, 1)) {
        if (!(m->reported & kReportSinkMemory)) {
            m->reported |= kReportSinkMemory;
            rt_log("audio: circular sink buffer %#llx+%#x is not writable guest memory: nothing written",
                   (unsigned long long)p.address, p.size);
        }
        return;
    }
    mem_thaw(p.address, p.size);
    const float gain = final_gain(r);
    uint8_t* dst = (uint8_t*)p.address;
    const uint32_t start = m->sink_offset[i];
    uint32_t pos = start;
    // Channels are written one after the other, a whole block each, not interleaved. With 240
    // frames and two channels, channel 1 starts 480 bytes after channel 0 and the offset advances
    // by 960.
    for (uint32_t c = 0; c < p.channels; c++) {
        if (p.input[c] >= m->nbuf) rt_fatal("circular audio sink input index");
        const float* src = audio_mix_buffer(m, p.input[c]);
        for (int n = 0; n < m->frame; n++) {
            const float y = gain * src[n] * 32768.0f;
            // Scaled to 16 bits with truncation, so 0.5 becomes 16384. Large values saturate, but
            // infinities and NaN become 0; casting them unchecked would be undefined.
            const int16_t v = !std::isfinite(y) ? 0 : y >= 32767.0f ? 32767 : (int16_t)(y > -32768.0f ? y : -32768.0f);
            memcpy(dst + pos, &v, 2);
            pos = (pos + 2) % p.size;
        }
    }
    // The reported offset trails by one block. For blocks starting at 0, 960 and 1920 it is 0, 0
    // and then 960, the start of the block before the one just written.
    m->sink_written[i] = m->sink_old[i];
    m->sink_old[i] = start;
    m->sink_offset[i] = pos;
}

// Runs only with audio tracing on, before the block is pushed, so the written count in the log
// doesn't include the current block.
void level_note(AudioRenderer* r) {
    Mixer* m = r->mixer;
    bool sound = false;
    for (int i = 0; i < 2 * m->frame; i++) {
        const double x = m->output_scratch[i];
        m->level_sum += x * x;
        if (std::fabs(x) > m->level_peak) m->level_peak = std::fabs(x);
        sound |= x != 0;
    }
    m->level_count += 2 * (uint64_t)m->frame;
    m->level_frames += (uint64_t)m->frame;
    if (sound && !m->first_sound_logged) {
        m->first_sound_logged = 1;
        rt_log("audio: first nonzero output after %llu frames", (unsigned long long)r->elapsed_frames);
    }
    // Frames are counted rather than time, so a line appears for every five seconds of mixed sound
    // however fast the mixing runs. The sums then start over, but the counters shared with the
    // callback keep growing.
    if (m->level_frames >= 5 * (uint64_t)m->rate) {
        rt_log("audio: level rms %.4f peak %.4f over %.1f s; written %llu frames, underruns %llu, overruns %llu, "
               "missing frames %llu, callback frames %llu (nonzero %llu), queued %llu, trimmed %llu",
               std::sqrt(m->level_sum / (double)m->level_count), m->level_peak, (double)m->level_frames / m->rate,
               (unsigned long long)ld(&m->wr), (unsigned long long)ld(&m->underruns),
               (unsigned long long)ld(&m->overruns), (unsigned long long)ld(&m->missing_frames),
               (unsigned long long)ld(&m->callback_frames), (unsigned long long)ld(&m->callback_nonzero),
               (unsigned long long)(ld(&m->wr) - ld(&m->rd)), (unsigned long long)ld(&m->trimmed));
        m->level_sum = m->level_peak = 0;
        m->level_count = m->level_frames = 0;
    }
}

void output_push(Mixer* m) {
    const uint64_t wr = m->wr, frame = (uint64_t)m->frame;
    const bool device = __atomic_load_n(&m->device_ok, __ATOMIC_ACQUIRE);
    // With a device, the callback owns rd, so the producer can't make room and gives up the new
    // block instead. For a ring holding kRing - 100 frames, a block of 240 is dropped whole and
    // counted as one overrun.
    if (device && wr + frame - ld(&m->rd) > kRing) {
        add(&m->overruns, 1);
        return;
    }
    for (uint64_t n = 0; n < frame; n++) {
        const uint64_t f = (wr + n) % kRing;
        m->ring[2 * f] = m->output_scratch[2 * n];
        m->ring[2 * f + 1] = m->output_scratch[2 * n + 1];
    }
    // Must come after the copy: the callback may read the frames as soon as it sees the new wr.
    st(&m->wr, wr + frame);
    // Without a device nothing consumes the ring, so rd follows wr and the queue stays empty.
    if (!device) st(&m->rd, wr + frame);
}

// A bad buffer stops the program here, unlike a bad sink buffer, which is logged and skipped. The
// handler may therefore write to the result directly, within b->size.
uint8_t* device_buffer(const IpcBuffer* b) {
    ipc_guest(b->addr, b->size);
    if (!audio_guest_range(b->addr, b->size, 1)) {
        ipc_backtrace();
        rt_fatal("audio: IAudioDevice buffer %#llx+%#llx is not writable guest memory", (unsigned long long)b->addr,
                 (unsigned long long)b->size);
    }
    mem_thaw(b->addr, b->size);
    return (uint8_t*)b->addr;
}

// Drops the n oldest queued frames; callback only.
uint64_t drop_oldest(Mixer* m, uint64_t rd, uint64_t n) {
    add(&m->trimmed, n);
    st(&m->rd, rd + n);
    return rd + n;
}

// The queue's target at the start of a callback that wants `wanted` frames: the prefill, or the
// callback's own frames when that is more. A queue that has stayed above it by more than a block
// for a quarter of a second of pulls loses the excess it never went below, so that the latency
// comes back to the prefill plus the device's buffer (the render thread's clock and the device's
// differ, and a device that stalled leaves its backlog queued). Callback only.
uint64_t keep_near_target(Mixer* m, uint64_t wr, uint64_t rd, uint64_t target, uint64_t wanted) {
    // With blocks of 240 frames and a prefill of 4 the target is 960, so a queue of up to 1200
    // frames is left alone and ends any measurement under way.
    const uint64_t q = wr - rd;
    if (q <= target + (uint64_t)m->frame) {
        m->above_frames = 0;
        return rd;
    }
    const uint64_t excess = q - target;
    // above_min is the smallest excess since the measurement began, and above_frames being zero
    // marks a new one. Cutting by the minimum rather than the present excess leaves at least the
    // target queued.
    m->above_min = m->above_frames && m->above_min < excess ? m->above_min : excess;
    m->above_frames += wanted;
    // At 48000 Hz a cut needs 12000 requested frames in a row above the limit, so a short burst
    // from the render thread costs no sound.
    if (m->above_frames < (uint64_t)m->rate / 4) return rd;
    m->above_frames = 0;
    // The frames about to play are kept to fade out over the first ones after the cut (5 ms).
    int len = m->rate / 200 < AUDIO_FADE_FRAMES ? m->rate / 200 : AUDIO_FADE_FRAMES;
    len = (uint64_t)len < q ? len : (int)q;
    // The copy has to be made before rd moves; afterwards the producer may overwrite these frames.
    for (int i = 0; i < len; i++) {
        const uint64_t f = (rd + (uint64_t)i) % kRing;
        m->fade_old[2 * i] = m->ring[2 * f];
        m->fade_old[2 * i + 1] = m->ring[2 * f + 1];
    }
    m->fade_len = len;
    m->fade_pos = 0;
    return drop_oldest(m, rd, m->above_min);
}

}  // namespace

// ---------------------------------------------------------------------------------------------
// Output of a renderer

int prefill_blocks_for(const char* ms) {
    if (!ms || !*ms) return 4;
    char* end = nullptr;
    const double v = strtod(ms, &end);
    // strtod also accepts hexadecimal and NaN, so x is refused in the text and the lower bound is
    // written as a negated comparison. Trailing characters are refused as well.
    if (end == ms || *end || strpbrk(ms, "xX") || !(v >= 0) || v > 500) {
        rt_log("audio: QUIL_AUDIO_PREFILL_MS=%s is not 0..500 ms: using 20", ms);
        return 4;
    }
    return (int)std::ceil(v / 5.0);
}

// Each failure returns with stream null and device_ok unset, and undoes what was opened so far.
// Rendering goes on regardless, with output_push discarding the frames.
void output_open(AudioRenderer* r) {
    Mixer* m = r->mixer;
    // The prefill and the playing flag are set before the stream is started, since sdl_pull reads
    // both and may run as soon as the device does.
    m->prefill = prefill_blocks_for(cfg_get("QUIL_AUDIO_PREFILL_MS"));
    m->playing = r->state == 0;
    const char* a = cfg_get("QUIL_AUDIO");
    if ((a && strcmp(a, "none") == 0) || cfg_is_set("QUIL_AUDIO_OFF")) {
        rt_log("audio: QUIL_AUDIO=none: mixing without a device");
        return;
    }
    if (!audio_port_init()) {
        rt_log("audio: SDL audio init failed (%s): mixing without sound", audio_port_error());
        return;
    }
    m->stream = audio_port_open(m->rate, 2, AUDIO_PORT_F32, sdl_pull, m);
    if (!m->stream) {
        rt_log("audio: no output device (%s): mixing without sound", audio_port_error());
        audio_port_quit();
        return;
    }
    if (!audio_port_resume(m->stream)) {
        rt_log("audio: starting the output failed (%s): mixing without sound", audio_port_error());
        audio_port_close(m->stream);
        m->stream = nullptr;
        audio_port_quit();
        return;
    }
    __atomic_store_n(&m->device_ok, 1, __ATOMIC_RELEASE);
    rt_log("audio: SDL device '%s' opened, %d Hz stereo float, prefill %d ms", audio_port_name(m->stream), m->rate,
           m->prefill * 5);
}

void output_close(AudioRenderer* r) {
    AudioRenderer* owner = r;
    // Gives up the mixed queues only if this renderer holds them; another owner is left in place.
    // It comes before the early return so that a renderer without a device releases them too.
    __atomic_compare_exchange_n(&g_mix_owner, &owner, nullptr, false, __ATOMIC_ACQ_REL, __ATOMIC_ACQUIRE);
    Mixer* m = r->mixer;
    if (!m || !m->stream) return;
    audio_port_close(m->stream);
    m->stream = nullptr;
    // Cleared after the stream is closed, because from then on output_push moves rd itself.
    __atomic_store_n(&m->device_ok, 0, __ATOMIC_RELEASE);
    audio_port_quit();
}

void audio_mixer_set_running(AudioRenderer* r, int running) {
    Mixer* m = r->mixer;
    if (!m) return;
    if (!running) {
        // The end of the queue is noted before the epoch is raised, so a callback that sees the
        // new epoch also finds the matching flush position. The epoch makes a stop visible even if
        // a start follows before the next callback, where the playing flag alone would look
        // unchanged.
        st(&m->flush_until, ld(&m->wr));
        __atomic_add_fetch(&m->stop_epoch, 1, __ATOMIC_ACQ_REL);
    }
    __atomic_store_n(&m->playing, running ? 1 : 0, __ATOMIC_RELEASE);
}

void output_frame(AudioRenderer* r) {
    Mixer* m = r->mixer;
    const int sc = r->param.sink_count;
    if (sc > 0 && !__atomic_exchange_n(&g_sinks_logged, 1, __ATOMIC_ACQ_REL))
        for (int i = 0; i < sc && i < 4; i++)
            rt_log("audio: sink %d type %u in_use %u inputs %u, mix 0 in use %d", i, r->sinks[i].type,
                   r->sinks[i].in_use, r->sinks[i].input_count, r->mixes[0].in_use);
    int device = -1;
    bool circular = false;
    for (int i = 0; i < sc; i++) {
        const AudrenSinkIn& s = r->sinks[i];
        if (s.in_use && s.type == SINK_CIRCULAR) {
            mix_circular_sink(r, i);
            circular = true;
            continue;
        }
        sink_clear(m, i);
        // The first device sink in use wins. Circular sinks are each written, whether or not there
        // is a device sink.
        if (s.in_use && s.type == SINK_DEVICE && device < 0) device = i;
    }
    // The block is pushed even when no sink fills it, so the device gets silence instead of
    // running dry.
    memset(m->output_scratch, 0, 2 * (size_t)m->frame * sizeof(float));
    if (device >= 0 && r->sinks[device].input_count >= 1 && r->sinks[device].input_count <= 6)
        device_frame(r, r->sinks[device]);
    else if (device < 0 && !circular && !(m->reported & kReportNoSink)) {
        m->reported |= kReportNoSink;
        rt_log("audio: %s (%d)", "no device sink in use", sc);
    }
    // The audio outputs that play into the mix (a movie's sound), on the first renderer's output.
    AudioRenderer* none = nullptr;
    // The first renderer to get here claims the queues and keeps them until output_close. With
    // several renderers the same queued sound would otherwise be taken by more than one.
    if (__atomic_load_n(&g_mix_owner, __ATOMIC_ACQUIRE) == r ||
        __atomic_compare_exchange_n(&g_mix_owner, &none, r, false, __ATOMIC_ACQ_REL, __ATOMIC_ACQUIRE)) {
        audio_queue_mix(m->output_scratch, m->frame, m->rate, host_volume() * audio_device_volume());
        // The sum of the renderer's output and the queues can leave the range again, so it is
        // clamped a second time.
        for (int i = 0; i < 2 * m->frame; i++) m->output_scratch[i] = clamp1(m->output_scratch[i]);
    }
    if (rt_trace & RT_TRACE_AUDIO) level_note(r);
    output_push(m);
}

// Gives 0 for a missing mixer or an index out of range, the same as for a sink that has written
// nothing yet.
uint32_t audio_mixer_sink_written(AudioRenderer* r, int sink) {
    return r->mixer && sink >= 0 && sink < r->param.sink_count ? r->mixer->sink_written[sink] : 0;
}

// Device callback: fills the buffer in chunks of at most 1024 stereo frames of 8 bytes. It waits
// until enough is queued, plays until the queue runs dry, then waits again, writing silence for
// whatever it lacks.
void sdl_pull(void* mixer, uint8_t* out, int bytes) {
    Mixer* m = (Mixer*)mixer;
    float* o = (float*)out;
    const uint64_t wanted = (uint64_t)bytes / 8;
    for (bool first = true; bytes >= 8; first = false) {
        const uint64_t frames = (uint64_t)bytes / 8 < 1024 ? (uint64_t)bytes / 8 : 1024;
        add(&m->callback_frames, frames);
        const uint32_t epoch = __atomic_load_n(&m->stop_epoch, __ATOMIC_ACQUIRE);
        if (epoch != m->callback_epoch) {
            const uint64_t until = ld(&m->flush_until), wr = ld(&m->wr);
            // Drops what was queued when the renderer stopped, but keeps frames pushed after that.
            // rd must not move backwards or beyond wr.
            if (until > ld(&m->rd)) st(&m->rd, until < wr ? until : wr);
            m->callback_epoch = epoch;
            m->ready = m->refill = 0;
        }
        uint64_t n = 0;
        if (!__atomic_load_n(&m->playing, __ATOMIC_ACQUIRE)) {
            m->ready = m->refill = 0;
            m->above_frames = 0;
            // While stopped the queue is emptied, so old sound isn't heard at the next start.
            st(&m->rd, ld(&m->wr));
        } else {
            const uint64_t wr = ld(&m->wr);
            uint64_t rd = ld(&m->rd);
            uint64_t target = (uint64_t)m->frame * (uint64_t)m->prefill;
            target = target > wanted ? target : wanted;
            target = target < kRing ? target : kRing;
            if (!m->ready) {
                // Playback starts with the prefill queued, or one chunk if that is larger: a
                // prefill of 960 frames and a chunk of 1024 need 1024. The cap at kRing keeps the
                // condition reachable.
                uint64_t need = (uint64_t)m->frame * (uint64_t)m->prefill;
                need = need > frames ? need : frames;
                need = need < kRing ? need : kRing;
                if (wr - rd >= need) {
                    // Pulling starts late (the device came up late, or the render thread caught
                    // up in a burst): beyond the target and what one callback's wait adds to it
                    // (its frames and a block), only the newest frames up to the target are played.
                    m->ready = 1;
                    m->refill = 0;
                    m->above_frames = 0;
                    m->fade_len = 0;
                    // With a target of 960, 512 frames wanted and blocks of 240 the limit is 1712;
                    // a queue of 2400 then loses its 1440 oldest frames and keeps 960.
                    if (first && wr - rd > target + wanted + (uint64_t)m->frame)
                        rd = drop_oldest(m, rd, wr - rd - target);
                } else if (m->refill) {
                    add(&m->missing_frames, frames);
                }
            } else if (first) {
                // Called once per callback, on the first chunk, because it adds the whole
                // callback's frames to its measurement.
                rd = keep_near_target(m, wr, rd, target, wanted);
            }
            if (m->ready) {
                n = wr - rd < frames ? wr - rd : frames;
                uint64_t nonzero = 0;
                for (uint64_t i = 0; i < n; i++) {
                    const uint64_t f = (rd + i) % kRing;
                    o[2 * i] = m->ring[2 * f];
                    o[2 * i + 1] = m->ring[2 * f + 1];
                    if (m->fade_pos < m->fade_len) {
                        // The weight runs from 1/(len + 1) to len/(len + 1), 1/241 to 240/241 for
                        // 240 frames, so neither end repeats a pure old or new sample. fade_pos
                        // lives in the mixer, which lets a fade continue into the next chunk or
                        // callback.
                        const float w = (float)(m->fade_pos + 1) / (float)(m->fade_len + 1);
                        const float* a = &m->fade_old[2 * m->fade_pos++];
                        o[2 * i] = a[0] + w * (o[2 * i] - a[0]);
                        o[2 * i + 1] = a[1] + w * (o[2 * i + 1] - a[1]);
                    }
                    nonzero += o[2 * i] != 0 || o[2 * i + 1] != 0;
                }
                add(&m->callback_nonzero, nonzero);
                // The frames that were there are played and the rest is silence. Clearing ready
                // makes the next chunk wait for a full prefill instead of stuttering along on an
                // almost empty queue.
                if (n < frames) {
                    add(&m->underruns, 1);
                    add(&m->missing_frames, frames - n);
                    m->ready = 0;
                    m->refill = 1;
                }
                st(&m->rd, rd + n);
            }
        }
        memset(o + 2 * n, 0, (size_t)(frames - n) * 8);
        o += 2 * frames;
        bytes -= (int)(frames * 8);
    }
    // Up to 7 bytes that don't make a whole frame are zeroed too.
    if (bytes > 0) memset(o, 0, (size_t)bytes);
}

// ---------------------------------------------------------------------------------------------
// IAudioDevice

float audio_device_volume() { return bits_float(__atomic_load_n(&g_device_volume, __ATOMIC_RELAXED)); }

void audio_device_handler(IpcSession* s, const IpcRequest* rq, IpcResponse* rs) {
    // The first ordinary buffer is preferred if it has a size, otherwise the first one in the c
    // list is used. A buffer from the c list must also be described in the reply's xout, which is
    // limited to 8 entries here.
    const IpcBuffer* b = rq->nb && rq->b[0].size ? &rq->b[0] : rq->nc ? &rq->c[0] : nullptr;
    const bool in_c = b && b == &rq->c[0];
    switch (rq->cmd) {
    case 0:
    case 6:
    case 14: {
        // The reply is the number of names written: 1, or 0 if the buffer can't hold an entry of
        // 256 bytes.
        uint32_t ok = b && b->size >= 256;
        if (ok) {
            uint8_t* p = device_buffer(b);
            memset(p, 0, b->size);
            memcpy(p, AUDIO_DEVICE_NAME, sizeof AUDIO_DEVICE_NAME);
            if (in_c && rs->nxout < 8) rs->xout[rs->nxout++] = {b->addr, b->size, b->index};
        }
        ipc_out(rs, &ok, 4);
        return;
    }
    case 1:
    case 7: {
        float v;
        memcpy(&v, ipc_arg(rq, 0, 4), 4);
        // A non-finite volume is stored as 0. The range isn't limited here; the output is clamped
        // after the gain is applied.
        __atomic_store_n(&g_device_volume, float_bits(std::isfinite(v) ? v : 0.0f), __ATOMIC_RELAXED);
        return;
    }
    case 2:
    case 8: {
        float v = audio_device_volume();
        ipc_out(rs, &v, 4);
        return;
    }
    case 3:
    case 10:
    case 13:
        if (b && b->size) {
            uint8_t* p = device_buffer(b);
            memset(p, 0, b->size);
            // A shorter buffer than the list commands need is accepted, and the name is cut to its
            // size.
            memcpy(p, AUDIO_DEVICE_NAME, b->size < sizeof AUDIO_DEVICE_NAME ? b->size : sizeof AUDIO_DEVICE_NAME);
            if (in_c && rs->nxout < 8) rs->xout[rs->nxout++] = {b->addr, b->size, b->index};
        }
        return;
    case 4:
    case 11:
    case 12: {
        uint32_t e = __atomic_load_n(&g_change_event, __ATOMIC_ACQUIRE);
        if (!e) {
            uint32_t fresh = kern_event_new(), none = 0;
            // The event is made on first request and shared by all sessions. If two threads race,
            // the loser closes its own handle, and the reload gives both the same event.
            if (!__atomic_compare_exchange_n(&g_change_event, &none, fresh, false, __ATOMIC_ACQ_REL, __ATOMIC_ACQUIRE))
                kern_handle_close(fresh);
            e = __atomic_load_n(&g_change_event, __ATOMIC_ACQUIRE);
        }
        rs->copy[rs->ncopy++] = kern_event_readable(e);
        return;
    }
    case 5: {
        uint32_t two = 2;
        ipc_out(rs, &two, 4);
        return;
    }
    default: ipc_unimplemented(s, rq);
    }
}
