// The renderer's effects: keeping each slot's state in step with its record after an update,
// running a mix's effects in their order on its mix buffers, and the effect results of the update
// output. Buffer mix, auxiliary send and return, capture, biquad filter and limiter are processed
// here; delay, reverb and compressor by the effect DSP, the 3D reverb by audio_reverb.cpp.
#include "runtime/audio/audio_effects.h"

#include <cmath>
#include <cstdlib>
#include <cstring>

#include "runtime/audio/audren.h"
#include "runtime/core/memory.h"
#include "runtime/core/rt.h"

namespace {

// The values are compared with the type field of the effect records, so they can't be renumbered.
// Type 0 has no name here: it marks an empty slot, which mix_effects skips.
enum : uint8_t {
    FX_BUFFER_MIX = 1,
    FX_AUX = 2,
    FX_DELAY = 3,
    FX_REVERB = 4,
    FX_REVERB3D = 5,
    FX_BIQUAD = 6,
    FX_LIMITER = 7,
    FX_CAPTURE = 8,
    FX_COMPRESSOR = 9,
};

// Scale from 16-bit sample units back to floats around 1.0: 16384 * kQ15 is 0.5.
constexpr float kQ15 = 1.0f / 32768.0f;
// Largest ring, in samples, that the auxiliary and capture effects accept. With the 128-byte
// header it spans 16777216 * 4 + 128 = 67108992 bytes.
constexpr uint32_t kRingMax = 0x1000000;
// Mixer::reported (beside the mixer's and the sinks' bits): an effect buffer is not guest memory.
constexpr uint32_t kReportGuestBuffer = 0x80;

// Goes through memcpy because the byte offset need not be aligned for T. The caller must keep at +
// sizeof(T) inside the block, as nothing is checked here.
template <class T>
T field(const uint8_t* p, size_t at) {
    T v;
    memcpy(&v, p + at, sizeof v);
    return v;
}

// Delay, reverb and compressor blocks share their first 16 bytes: six inputs, six outputs,
// channel_max and then channels at 6 + 6 + 2 = 14. The biquad block has other data there, so its
// count is taken from its own struct.
uint16_t block_channels(const uint8_t* b) { return field<uint16_t>(b, 14); }

// The header word at byte `at` of a guest effect buffer.
uint32_t word(uint64_t buf, uint32_t at) { return field<uint32_t>((const uint8_t*)buf, at); }
void set_word(uint64_t buf, uint32_t at, uint32_t v) { memcpy((uint8_t*)buf + at, &v, 4); }
// The samples begin right after the 128-byte header. Like word and set_word, this uses the guest
// address directly as a pointer, so it may be called only with an address that reach returned.
int32_t* ring(uint64_t buf) { return (int32_t*)(buf + 128); }

int rev_number(const AudioRenderer* r) { return audren_rev_number(r->revision); }

// Mix buffer i of mix `mix`, which must lie below its buffer count.
float* fx_buffer(AudioRenderer* r, int mix, uint32_t i, const char* what) {
    // The index in a record is local to its mix; the mix's offset turns it into a mixer-wide one,
    // so index 3 of a mix at offset 24 is buffer 27. Without the check an index could land in
    // another mix's buffers.
    if ((int64_t)i >= (int64_t)r->mixes[mix].buffer_count) rt_fatal("%s", what);
    return audio_mix_buffer(r->mixer, r->mixer->offset[mix] + (int)i);
}

// An effect may name the same buffer as input and output; memcpy must not be given overlapping
// regions, so that case is skipped.
void copy_buffer(float* out, const float* in, int frames) {
    if (out != in) memcpy(out, in, (size_t)frames * sizeof *out);
}

// The guest buffer of an auxiliary or capture effect (a 128-byte header and the ring); 0 when it
// is not writable guest memory, which is logged once per mixer.
uint64_t reach(AudioRenderer* r, uint64_t addr, uint32_t capacity) {
    // Widened before the multiplication so that a large capacity can't wrap in 32 bits. A ring of
    // 1024 samples gives 4224 bytes.
    const uint64_t size = (uint64_t)capacity * 4 + 128;
    ipc_guest(addr, size);
    if (!audio_guest_range(addr, size, 1)) {
        Mixer* m = r->mixer;
        if (!(m->reported & kReportGuestBuffer)) {
            m->reported |= kReportGuestBuffer;
            rt_log("audio: effect buffer %#llx+%#llx is not writable guest memory: the effect does nothing",
                   (unsigned long long)addr, (unsigned long long)size);
        }
        // The callers return on 0 before touching a mix buffer, so the mix passes through
        // unchanged.
        return 0;
    }
    mem_thaw(addr, size);
    return addr;
}

// Clearing the pointer lets update_dsp see that a new state must be built, and keeps a later call
// from freeing the old one twice. It is also called for slots that hold no DSP state.
void free_dsp(EffectState* s) {
    audio_effect_free(s->dsp);
    s->dsp = nullptr;
}

void free_reverb(EffectState* s) {
    audio_reverb_free(s->reverb);
    s->reverb = nullptr;
}

void free_delay(EffectState* s) {
    free(s->delay);
    s->delay = nullptr;
}

// ---------------------------------------------------------------------------------------------
// Keeping the state

// Delay, reverb and compressor: the state is dropped when the block's shape changed or its status
// is 0, and built or updated while the record is enabled.
void update_dsp(const AudrenEffectIn& e, EffectState* s, int n) {
    const uint8_t* b = e.specific;
    const uint8_t* old = s->wire;
    // The wire block still holds the previous record here, because audio_mixer_update_effects
    // overwrites it only after this call. Copying it earlier would hide every change of shape.
    const bool channels_changed = block_channels(b) != block_channels(old);
    switch (e.type) {
    case FX_COMPRESSOR:
        // Byte 52 is the status of the compressor block.
        if (b[52] == 0 || channels_changed) free_dsp(s);
        break;
    case FX_REVERB:
        // Byte 64 is the status of the reverb block and bytes 16 to 19 its sample rate. Changes to
        // the other parameters keep the state and reach it through audio_effect_update.
        if (b[64] == 0 || field<int32_t>(b, 16) != field<int32_t>(old, 16) || channels_changed) free_dsp(s);
        break;
    case FX_DELAY:
        // For a delay, bytes 16 and 24 are the maximum delay and the sample rate. The current
        // delay at byte 20 may change without losing the queued sound.
        if (channels_changed || b[52] == 0 || field<uint32_t>(b, 16) != field<uint32_t>(old, 16) ||
            field<uint32_t>(b, 24) != field<uint32_t>(old, 24))
            free_dsp(s);
        break;
    default: break;
    }
    // A disabled record neither builds nor updates. State that survived the checks above stays
    // frozen and carries on when the effect is enabled again.
    if (e.enabled && block_channels(b) != 0) {
        if (s->dsp)
            audio_effect_update(s->dsp, b);
        else
            s->dsp = audio_effect_create(e.type, b, (uint32_t)n);
    }
}

void update_biquad(const AudrenEffectIn& e, EffectState* s, int n) {
    uint8_t channels, status;
    // From revision 15 the coefficients arrive as floats; before that they are Q14 integers, where
    // 16384 means 1.0 and 8192 means 0.5. Both end up as floats in the slot, so the filter itself
    // needs no revision check.
    if (n >= 15) {
        AudrenBiquadEffectV2 q;
        memcpy(&q, e.specific, sizeof q);
        memcpy(s->numerator, q.numerator, sizeof s->numerator);
        memcpy(s->denominator, q.denominator, sizeof s->denominator);
        channels = q.channels;
        status = q.status;
    } else {
        AudrenBiquadEffectV1 q;
        memcpy(&q, e.specific, sizeof q);
        for (int i = 0; i < 3; i++) s->numerator[i] = (float)q.numerator[i] * (1.0f / 16384.0f);
        for (int i = 0; i < 2; i++) s->denominator[i] = (float)q.denominator[i] * (1.0f / 16384.0f);
        channels = q.channels;
        status = q.status;
    }
    s->biquad_channels = channels;
    // Status 0 restarts the filter from silence; below revision 6 status 1 does so too. With other
    // values the history carries over, which lets coefficients change without a break in the
    // signal.
    if (status == 0 || (status == 1 && n < 6)) memset(s->biquad_z, 0, sizeof s->biquad_z);
    // A bad count is tolerated while the effect is disabled, since mix_simple_effect then returns
    // without using it. biquad_z has room for six channels.
    if (e.enabled && (channels == 0 || channels > 6)) rt_fatal("biquad effect channel count");
}

void update_limiter(const AudrenEffectIn& e, EffectState* s) {
    AudrenLimiterParam p;
    memcpy(&p, e.specific, sizeof p);
    // The line is reused only while its dimensions still match, because mix_limiter indexes it by
    // channel and delay_max. A slot that was disabled when it was set up has no line, so enabling
    // it later comes through the rebuild below.
    const bool keep =
        !e.is_new && s->delay && p.status != 0 && p.channels == s->channels && p.delay_max == s->delay_max;
    if (!keep) {
        free_delay(s);
        s->delay_max = p.delay_max;
        s->channels = p.channels;
        memset(s->detector, 0, sizeof s->detector);
        memset(s->position, 0, sizeof s->position);
        memset(s->peak, 0, sizeof s->peak);
        // A gain of 1.0 means no reduction, so a fresh limiter starts transparent and the minimum
        // can only fall from there.
        for (int c = 0; c < 6; c++) s->compression[c] = s->minimum[c] = 1.0f;
        if (e.enabled) {
            // Bounds the allocation: at most 6 * 192000 floats, or 4608000 bytes. The zeroed line
            // makes the first delay_min output samples silent.
            if (p.channels < 1 || p.channels > 6 || p.delay_max < 1 || p.delay_max > 192000)
                rt_fatal("limiter delay dimensions");
            s->delay = (float*)calloc((size_t)p.channels * (size_t)p.delay_max, sizeof(float));
            if (!s->delay) rt_fatal("limiter delay allocation");
        }
    }
    // Resets the reported peak and minimum alone; detector, gain and look-ahead samples go on, so
    // asking for new statistics can't be heard.
    if (p.statistics_reset) {
        memset(s->peak, 0, sizeof s->peak);
        for (float& x : s->minimum) x = 1.0f;
    }
}

// ---------------------------------------------------------------------------------------------
// Processing

void mix_buffer_mix(AudioRenderer* r, const AudrenEffectIn& e, int mix) {
    if (!e.enabled) return;
    AudrenBufferMixParam p;
    memcpy(&p, e.specific, sizeof p);
    // The index and volume arrays of the block have 24 entries.
    if (p.count > 24) rt_fatal("buffer-mix effect count");
    const int f = r->mixer->frame;
    for (uint32_t c = 0; c < p.count; c++) {
        const float* in = fx_buffer(r, mix, p.input[c], "buffer-mix effect index");
        float* out = fx_buffer(r, mix, p.output[c], "buffer-mix effect index");
        const float v = p.volume[c];
        // The scaled sample is rounded up to a whole 16-bit step before it is added. With in 0.5
        // and volume 0.3, 4915.2 becomes 4916, so 4916/32768 is added; -4915.2 becomes -4915. The
        // sum is not clamped.
        for (int k = 0; k < f; k++) out[k] = out[k] + ceilf(v * (32768.0f * in[k])) * kQ15;
    }
}

// Exchanges sound with the guest through two rings: each input is written to the send ring and
// each output is read from the return ring. Every channel has its own run of f samples, channel c
// starting at position + c * f. With two channels, 240 frames and a capacity of 960, the positions
// go 0, 480, 0.
void mix_aux(AudioRenderer* r, const AudrenEffectIn& e, int mix) {
    AudrenAuxParam p;
    memcpy(&p, e.specific, sizeof p);
    if (!p.channels || !p.capacity || !p.send_info || !p.return_info) return;
    if (p.channels > 24 || p.capacity > kRingMax) rt_fatal("auxiliary effect dimensions");
    const uint64_t send = reach(r, p.send_info, p.capacity), ret = reach(r, p.return_info, p.capacity);
    if (!send || !ret) return;
    const uint64_t f = (uint64_t)r->mixer->frame, cap = p.capacity;
    // This side owns the write position of the send ring (byte 68) and the read position of the
    // return ring (byte 64).
    const uint64_t wr = word(send, 68), rd = word(ret, 64);
    int32_t *sring = ring(send), *rring = ring(ret);
    for (uint32_t c = 0; c < p.channels; c++) {
        float* in = fx_buffer(r, mix, p.input[c], "auxiliary effect mix buffer");
        float* out = fx_buffer(r, mix, p.output[c], "auxiliary effect mix buffer");
        if (!e.enabled) {
            copy_buffer(out, in, (int)f);
            continue;
        }
        const uint64_t ws = wr + c * f, rs = rd + c * f;
        for (uint64_t k = 0; k < f; k++) {
            // The input buffer is replaced by its truncated integer value as well, so later
            // effects hear what the ring received. This loop must finish before the output is
            // written, since both may be the same buffer.
            const int32_t v = effect_integer(in[k], false);
            in[k] = (float)v * kQ15;
            if (ws <= cap) sring[(ws + k) % cap] = v;
        }
        // A run may wrap around the end of the ring, but one that starts beyond the capacity is
        // read as silence.
        for (uint64_t k = 0; k < f; k++) out[k] = rs <= cap ? (float)rring[(rs + k) % cap] * kQ15 : 0.0f;
    }
    if (e.enabled) {
        // The positions move once, after all channels, and only if the last channel's run started
        // within the capacity. Moving them inside the loop would shift the later channels.
        const uint64_t last = (uint64_t)(p.channels - 1) * f, all = (uint64_t)p.channels * f;
        if (wr + last <= cap) set_word(send, 68, (uint32_t)((wr + all) % cap));
        if (rd + last <= cap) set_word(ret, 64, (uint32_t)((rd + all) % cap));
    } else {
        // While disabled the positions and the counter are held at zero, so the effect starts at
        // the beginning of the rings when it is enabled.
        for (uint64_t b : {send, ret})
            for (uint32_t at : {64u, 68u, 76u}) set_word(b, at, 0);
    }
}

// One-way counterpart of mix_aux: it writes the inputs to a ring and has no outputs. Infinite
// samples become 0 here, whereas mix_aux saturates them.
void mix_capture(AudioRenderer* r, const AudrenEffectIn& e, int mix) {
    AudrenAuxParam p;
    memcpy(&p, e.specific, sizeof p);
    if (!p.channels || !p.capacity || !p.send_info) return;
    if (p.channels > 24 || p.capacity > kRingMax) rt_fatal("capture effect dimensions");
    const uint64_t buf = reach(r, p.send_info, p.capacity);
    if (!buf) return;
    if (!e.enabled) {
        for (uint32_t at : {64u, 68u, 76u}) set_word(buf, at, 0);
        return;
    }
    const uint64_t f = (uint64_t)r->mixer->frame, cap = p.capacity;
    const uint64_t wr = word(buf, 68);
    const uint32_t total = (uint32_t)(p.channels * f);
    int32_t* rg = ring(buf);
    for (uint32_t c = 0; c < p.channels; c++) {
        float* in = fx_buffer(r, mix, p.input[c], "capture effect input buffer");
        const uint64_t ws = wr + c * f;
        for (uint64_t k = 0; k < f; k++) {
            const int32_t v = effect_integer(in[k], true);
            in[k] = (float)v * kQ15;
            if (ws <= cap) rg[(ws + k) % cap] = v;
        }
    }
    if (wr + (uint64_t)(p.channels - 1) * f <= cap) {
        const uint32_t A = word(buf, 8), B = word(buf, 12), L = word(buf, 72), W = word(buf, 76);
        // Byte 76 counts all samples written and wraps at 32 bits, unlike the ring position at
        // byte 68. When it is a full ring or more ahead of the counter at byte 12, the counter at
        // byte 72 advances by this frame's samples too.
        if (W - B >= p.capacity) set_word(buf, 72, effect_counter_add(A, L, total));
        set_word(buf, 68, (uint32_t)((wr + total) % cap));
        set_word(buf, 76, effect_counter_add(B, W, total));
    }
}

// Channel c's input and output slot j: the block's bytes j and 6 + j.
void dsp_buffers(AudioRenderer* r, const AudrenEffectIn& e, int mix, int channels, bool remap, const char* what,
                 float* in[6], float* out[6]) {
    // Slot order for six channels: channels 2 and 3 use slots 4 and 5, channels 4 and 5 use slots
    // 2 and 3. Smaller layouts are not reordered.
    static const int map[6] = {0, 1, 4, 5, 2, 3};
    for (int c = 0; c < channels; c++) {
        const int j = remap && channels == 6 ? map[c] : c;
        in[c] = fx_buffer(r, mix, e.specific[j], what);
        out[c] = fx_buffer(r, mix, e.specific[6 + j], what);
    }
}

void mix_simple_effect(AudioRenderer* r, const AudrenEffectIn& e, EffectState* s, int mix) {
    const int n = rev_number(r);
    const int channels = e.type == FX_BIQUAD ? s->biquad_channels : block_channels(e.specific);
    if (channels < 1 || channels > 6) {
        if (e.enabled) rt_fatal("audio DSP effect channels");
        return;
    }
    // The slot order depends on effect and revision: the reverb is reordered from revision 11 on,
    // the delay only before it, biquad and compressor not at all.
    const bool remap = (e.type == FX_REVERB && n >= 11) || (e.type == FX_DELAY && n < 11);
    float *in[6], *out[6];
    dsp_buffers(r, e, mix, channels, remap, "audio DSP effect buffer index", in, out);
    const int f = r->mixer->frame;
    // A disabled effect still routes its inputs to its outputs; later effects may read from those
    // buffers.
    if (!e.enabled) {
        for (int c = 0; c < channels; c++) copy_buffer(out[c], in[c], f);
        return;
    }
    if (e.type == FX_BIQUAD) {
        for (int c = 0; c < channels; c++) {
            // The filter works in place, so the input is copied first and its own buffer stays
            // unfiltered.
            copy_buffer(out[c], in[c], f);
            audio_biquad(s->numerator, s->denominator, s->biquad_z[c], out[c], f);
        }
        return;
    }
    // update_dsp builds this state, so audio_mixer_update_effects must have run for the current
    // record before it is mixed.
    if (!s->dsp) rt_fatal("audio DSP effect state missing");
    audio_effect_process(s->dsp, in, out, f);
}

void mix_reverb3d(AudioRenderer* r, const AudrenEffectIn& e, EffectState* s, int mix) {
    const int channels = s->param.channels;
    if (!(channels == 1 || channels == 2 || channels == 4 || channels == 6)) {
        if (e.enabled) rt_fatal("audio reverb channel count");
        return;
    }
    float *in[6], *out[6];
    dsp_buffers(r, e, mix, channels, rev_number(r) >= 11, "audio reverb buffer index", in, out);
    const int f = r->mixer->frame;
    if (!e.enabled) {
        for (int c = 0; c < channels; c++) copy_buffer(out[c], in[c], f);
        return;
    }
    // The reverb is built on the first enabled frame rather than in the update. While the effect
    // is disabled pending stays set, so the newest parameters are taken in once it runs again.
    if (!s->reverb)
        s->reverb = audio_reverb_create(s->param);
    else if (s->pending)
        audio_reverb_update(s->reverb, s->param);
    s->pending = 0;
    audio_reverb_process(s->reverb, in, out, f);
}

void mix_limiter(AudioRenderer* r, const AudrenEffectIn& e, EffectState* s, int mix) {
    AudrenLimiterParam p;
    memcpy(&p, e.specific, sizeof p);
    if (p.channels < 1 || p.channels > 6) {
        if (e.enabled) rt_fatal("limiter channel count");
        return;
    }
    // The ranges are written as negated comparisons so that a NaN coefficient fails as well.
    // delay_min must fit in delay_max because positions run up to delay_min - 1 in a line of
    // delay_max samples.
    if (e.enabled && (!s->delay || p.delay_min <= 0 || !(p.attack >= 0.0f && p.attack <= 1.0f) ||
                      !(p.release >= 0.0f && p.release <= 1.0f) || p.delay_min > s->delay_max))
        rt_fatal("limiter parameters");
    const int f = r->mixer->frame;
    for (int c = 0; c < p.channels; c++) {
        const float* in = fx_buffer(r, mix, p.input[c], "limiter mix buffer");
        float* out = fx_buffer(r, mix, p.output[c], "limiter mix buffer");
        if (!e.enabled) {
            copy_buffer(out, in, f);
            continue;
        }
        float* line = s->delay + (size_t)c * (size_t)s->delay_max;
        float det = s->detector[c], comp = s->compression[c];
        int32_t pos = s->position[c];
        for (int k = 0; k < f; k++) {
            const float x = p.input_gain * ((1.0f + kQ15) * in[k]);
            const float level = fabsf(x);
            // The detector follows the level, quickly by attack when it rises and by release when
            // it falls; the gain then moves the same way towards threshold / detector. With
            // detector 0.2, level 1.0, attack 0.5 and threshold 0.5, the detector becomes 0.6, the
            // target 0.8333 and a gain of 1.0 falls to 0.9167.
            det += (det < level ? p.attack : p.release) * (level - det);
            const float target = det > p.threshold ? p.threshold / det : 1.0f;
            comp += (target < comp ? p.attack : p.release) * (target - comp);
            // The old sample is read before the new one replaces it, so the output is delay_min
            // samples late while the gain already reacts to the current input. Swapping the two
            // lines would remove the look-ahead.
            out[k] = p.output_gain * (comp * line[pos]) * (1.0f - kQ15);
            line[pos] = x;
            pos = (pos + 1) % p.delay_min;
            if (p.statistics_enabled) {
                // A NaN that got into the statistics would make each later comparison false, so it
                // is replaced explicitly.
                if (level > s->peak[c] || std::isnan(s->peak[c])) s->peak[c] = level;
                if (comp < s->minimum[c] || std::isnan(s->minimum[c])) s->minimum[c] = comp;
            }
        }
        s->detector[c] = det;
        s->compression[c] = comp;
        s->position[c] = pos;
    }
}

}   // namespace

// Converts to 16-bit units in a 32-bit integer, truncating towards zero and saturating: 0.5 gives
// 16384. The arithmetic is in double because a float can't hold 2147483647 exactly, and an
// out-of-range cast would be undefined.
int32_t effect_integer(float x, bool infinite_is_zero) {
    if (std::isnan(x) || (infinite_is_zero && std::isinf(x))) return 0;
    const double t = std::trunc((double)x * 32768.0);
    if (t > 2147483647.0) return 2147483647;
    if (t < -2147483648.0) return INT32_MIN;
    return (int32_t)t;
}

// Advances a wrapping counter without letting it pass the other side's. With cpu 10, dsp 5 and
// count 8, next is 13; its distance from cpu drops to 3, so cpu - 1 = 9 is returned. With cpu 10,
// dsp 12 and count 4 nothing is passed and the result is 16.
uint32_t effect_counter_add(uint32_t cpu, uint32_t dsp, uint32_t count) {
    const uint32_t next = dsp + count;
    return next - cpu < dsp - cpu ? cpu - 1 : next;
}

int audio_mixer_effects_open(AudioRenderer* r) {
    const int n = r->param.effect_count;
    // At least one element is allocated, because calloc of zero may return null and would look
    // like a failure. Zeroed slots have type 0 and null pointers, which the update relies on.
    r->mixer->effect = (EffectState*)calloc(n > 0 ? (size_t)n : 1, sizeof(EffectState));
    return r->mixer->effect != nullptr;
}

void audio_mixer_effects_close(AudioRenderer* r) {
    Mixer* m = r->mixer;
    if (!m->effect) return;
    for (int i = 0; i < r->param.effect_count; i++) {
        free_reverb(&m->effect[i]);
        free_dsp(&m->effect[i]);
        free_delay(&m->effect[i]);
    }
    free(m->effect);
    m->effect = nullptr;
}

void audio_mixer_update_effects(AudioRenderer* r) {
    const int n = rev_number(r);
    for (int i = 0; i < r->param.effect_count; i++) {
        const AudrenEffectIn& e = r->effects[i];
        EffectState* s = &r->mixer->effect[i];
        // Nothing may carry over from a different effect that used the slot before, even when the
        // new block happens to look the same.
        if (e.is_new || e.type != s->type) {
            free_dsp(s);
            memset(s->biquad_z, 0, sizeof s->biquad_z);
        }
        if (e.type == FX_DELAY || e.type == FX_REVERB || e.type == FX_COMPRESSOR)
            update_dsp(e, s, n);
        else
            free_dsp(s);
        if (e.type == FX_BIQUAD) update_biquad(e, s, n);
        s->type = e.type;
        memcpy(s->wire, e.specific, sizeof s->wire);
        // Only a continuing 3D reverb keeps its state; for all else it is freed.
        if (!(e.type == FX_REVERB3D && !e.is_new)) {
            free_reverb(s);
            s->pending = 1;
        }
        if (e.type == FX_LIMITER)
            update_limiter(e, s);
        else
            free_delay(s);
        if (e.type == FX_REVERB3D) {
            Reverb3dParam p;
            memcpy(&p, e.specific, sizeof p);
            if (s->reverb && p.sample_rate != s->param.sample_rate) free_reverb(s);
            // The first 72 bytes are the parameters without status and padding. A status of 0 or 1
            // forces the update even if they are equal.
            if (memcmp(&p, &s->param, 72) != 0 || p.status < 2) s->pending = 1;
            s->param = p;
        }
    }
}

void mix_effects(AudioRenderer* r, int mix) {
    Mixer* m = r->mixer;
    int count = 0;
    for (int i = 0; i < r->param.effect_count; i++) {
        const AudrenEffectIn& e = r->effects[i];
        if (!e.type || e.mix_id != mix) continue;
        int at = count;
        // Insertion sort by order. The strict comparison leaves equal orders in slot order: orders
        // 3, 1, 1 in slots 0, 1, 2 run as slots 1, 2, 0. The effect_order table is scratch that
        // each mix overwrites.
        while (at > 0 && r->effects[m->effect_order[at - 1]].order > e.order) {
            m->effect_order[at] = m->effect_order[at - 1];
            at--;
        }
        m->effect_order[at] = i;
        count++;
    }
    for (int k = 0; k < count; k++) {
        const int i = m->effect_order[k];
        const AudrenEffectIn& e = r->effects[i];
        EffectState* s = &m->effect[i];
        switch (e.type) {
        case FX_BUFFER_MIX: mix_buffer_mix(r, e, mix); break;
        case FX_AUX: mix_aux(r, e, mix); break;
        case FX_DELAY:
        case FX_REVERB:
        case FX_BIQUAD:
        case FX_COMPRESSOR: mix_simple_effect(r, e, s, mix); break;
        case FX_REVERB3D: mix_reverb3d(r, e, s, mix); break;
        case FX_LIMITER: mix_limiter(r, e, s, mix); break;
        case FX_CAPTURE: mix_capture(r, e, mix); break;
        default:
            // One bit per type keeps the log to a single line each; the limit of 32 keeps the
            // shift defined.
            if (e.type < 32 && e.enabled && !(m->effect_reported & (1u << e.type))) {
                m->effect_reported |= 1u << e.type;
                rt_log("audio: effect type %u not implemented", e.type);
            }
            break;
        }
    }
}

void audio_mixer_effect_result(AudioRenderer* r, uint32_t index, uint8_t* out, uint32_t size) {
    if (index >= (uint32_t)r->param.effect_count) return;
    const EffectState* s = &r->mixer->effect[index];
    // Six peaks and then six minimum gains, 24 bytes each. A smaller output area is left
    // untouched, as it is for types without results.
    if (s->type == FX_LIMITER && size >= 48) {
        memcpy(out, s->peak, sizeof s->peak);
        memcpy(out + 24, s->minimum, sizeof s->minimum);
    } else if (s->type == FX_COMPRESSOR) {
        audio_effect_statistics(s->dsp, out, size);
    }
}
