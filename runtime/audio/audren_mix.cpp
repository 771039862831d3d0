// The audio mixer: decodes and resamples the playing voices, filters them, routes them into mix
// buffers directly or through splitters, and mixes the submixes down in dependency order.
#include <immintrin.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstring>

#include "runtime/audio/audren.h"
#include "runtime/core/rt.h"

namespace {

// Each frame is built by audio_mixer_render, which clears the mix buffers, assigns each mix its
// first buffer, and then takes the startable voices in batches of up to eight. For a batch,
// plan_voices works out source positions and interpolation weights, voice_render fills
// voice_scratch with one voice at a time, and voice_route adds that into the mix buffers before
// the next voice overwrites it. Submixes are then run deepest first, and the effects of mix 0 and
// the output step come last. The Mixer made by audio_mixer_open holds the buffers, offsets and
// scratch memory that these steps share.
constexpr uint32_t kNoSplitter = 0xFFFFFFFFu;

// A cursor over a voice's wave-buffer queue; the mixer moves copies, never the voice.
struct Walk {
    // Read through for buffer descriptions and format; positions and flags are taken from the
    // copies below.
    const ServerVoice* v;
    uint32_t index;
    // Counted in samples from the current buffer's start, not from the beginning of its data.
    uint64_t offset;
    int32_t loops;
    uint8_t valid[4];
    int32_t ended;
    // The last two decoded ADPCM samples, h1 the newer.
    int16_t h1, h2;
    // Slot that the ADPCM history belongs to; a different slot makes adpcm_next choose its
    // starting point again.
    int32_t abuf;
    // Next ADPCM sample to decode, counted from the beginning of the data, so h1 is sample aat -
    // 1.
    uint64_t aat;
};

int fmt_bytes(uint8_t f) {
    switch (f) {
    case FMT_PCM8: return 1;
    case FMT_PCM16: return 2;
    case FMT_PCM24: return 3;
    case FMT_PCM32:
    case FMT_PCMF32: return 4;
    default: return 0;
    }
}

template <class T>
T get(uint64_t addr) {
    T v;
    memcpy(&v, (const void*)addr, sizeof v);
    return v;
}

// Clears valid flags only in the walk's copy. Each pass clears one of the four flags, so the loop
// ends even when the whole queue is empty.
void walk_skip_empty(Walk* w) {
    while (w->valid[w->index]) {
        const AudrenWaveBuffer& b = w->v->buffers[w->index];
        if (!audio_buffer_empty(b) || audio_loops_forever(b)) return;
        w->valid[w->index] = 0;
        w->index = (w->index + 1) & 3;
        w->offset = 0;
        w->loops = 0;
        if (b.end_of_stream) {
            w->ended = 1;
            return;
        }
    }
}

// Moves one source sample on. Running off the queue takes two steps: the first may leave the index
// on an invalid slot, which sample_at reads as silence, and the next one sets ended.
void walk_step(Walk* w) {
    if (w->ended || !w->valid[w->index]) {
        w->ended = 1;
        return;
    }
    const AudrenWaveBuffer* b = &w->v->buffers[w->index];
    w->offset++;
    const int64_t len = (int64_t)b->end - (int64_t)b->start;
    if ((int64_t)w->offset < len) return;
    // A negative loop_count repeats without limit. A count of 2 plays the buffer three times in
    // all, since loops goes 0, 1, 2 before the test fails.
    if (b->loop && (b->loop_count < 0 || w->loops < b->loop_count)) {
        // Stops at INT32_MAX so that an endless loop can't overflow the counter.
        if (w->loops < INT32_MAX) w->loops++;
        const int64_t ls = (int64_t)b->loop_start - (int64_t)b->start;
        // With start 100, end 300 and loop_start 150 the offset returns to 50. A loop start at or
        // before start, or not before end, restarts at offset 0.
        w->offset = ls > 0 && b->loop_start < b->end ? (uint64_t)ls : 0;
        return;
    }
    // The finished buffer is dropped, and empty ones after it are dropped in the same step, so
    // they add no silent sample. An end-of-stream flag on any dropped buffer ends the walk there.
    for (;;) {
        const bool eos = b->end_of_stream;
        w->valid[w->index] = 0;
        w->offset = 0;
        w->loops = 0;
        w->index = (w->index + 1) & 3;
        if (eos) {
            w->ended = 1;
            return;
        }
        if (!w->valid[w->index]) return;
        b = &w->v->buffers[w->index];
        if (!audio_buffer_empty(*b) || audio_loops_forever(*b)) return;
    }
}

// 4-bit ADPCM, mono: 8-byte frames of a header (scale, coefficient pair) and 14 nibbles.
float adpcm_next(Walk* w, int64_t i) {
    const ServerVoice* v = w->v;
    const uint32_t slot = w->index;
    const AudrenWaveBuffer& b = v->buffers[slot];
    if (v->in.channel_count != 1 || !v->table_ok || !v->data_ok[slot] || !v->context_ok[slot]) return 0.0f;
    // The history can be continued if it belongs to this slot and has not passed i. When aat is i
    // + 1, h1 is already sample i and the loop below does nothing, so repeated reads are cheap. A
    // jump back, as in a loop, fails the test.
    if (!(w->abuf == (int32_t)slot && w->aat <= (uint64_t)i + 1)) {
        w->abuf = (int32_t)slot;
        if (b.context_address && b.context_size >= 6) {
            w->h1 = get<int16_t>(b.context_address + 2);
            w->h2 = get<int16_t>(b.context_address + 4);
            // The history loaded from the context applies exactly at start, so decoding begins
            // there.
            w->aat = (uint64_t)(int64_t)b.start;
        } else {
            // Without a context the history is kept as it is, and decoding begins at the first
            // sample of the frame holding start: 30 becomes 28.
            w->aat = (uint64_t)((int64_t)(b.start / 14) * 14);
        }
    }
    int16_t coef[16];
    memcpy(coef, (const void*)v->in.extra_address, sizeof coef);
    for (int64_t j = (int64_t)w->aat; j <= i; j++) {
        w->aat = (uint64_t)(j + 1);
        if (j < 0) continue;
        const uint64_t frame = (uint64_t)j / 14;
        // The whole 8-byte frame must lie inside the data before any of it is read.
        if (frame * 8 + 8 > b.size) {
            // Every later frame lies past the end too: the history stays as it is.
            w->aat = (uint64_t)i + 1;
            break;
        }
        const uint8_t* f = (const uint8_t*)(b.address + frame * 8);
        // Sample 17 is nibble 3 of frame 1, found in the low half of f[2]; even nibbles use the
        // high half.
        const int nib = (int)((uint64_t)j % 14);
        const uint8_t byte = f[1 + nib / 2];
        int n = nib & 1 ? byte & 15 : byte >> 4;
        // Sign-extends the nibble: 15 becomes -1 and 8 becomes -8.
        if (n >= 8) n -= 16;
        const int s = f[0] & 15, pair = (f[0] >> 4) & 7;
        // Coefficients are in units of 1/2048, so the nibble term is scaled by 2048 to match, and
        // 1024 rounds the shift by 11. With n = 3, s = 4, coefficients 2048 and 0 and h1 = 100,
        // the result is 48 + 100 = 148. The sum is 64-bit because the two history products
        // together can exceed 32 bits.
        int64_t pred = ((int64_t)n * ((int64_t)1 << s) * 2048 + (int64_t)coef[2 * pair] * w->h1 +
                        (int64_t)coef[2 * pair + 1] * w->h2 + 1024) >>
                       11;
        // The clamp must come before the value enters the history, which holds 16-bit samples and
        // feeds the next prediction.
        pred = pred < -32768 ? -32768 : pred > 32767 ? 32767 : pred;
        w->h2 = w->h1;
        w->h1 = (int16_t)pred;
    }
    return (float)w->h1 * (1.0f / 32768.0f);
}

// Reads channel k at the walk's position without moving it, though ADPCM does update the walk's
// history. Anything that can't be read gives silence: an ended walk, a channel out of range, an
// unknown format or data too short.
float sample_at(Walk* w, int k) {
    if (w->ended || !w->valid[w->index]) return 0.0f;
    const ServerVoice* v = w->v;
    const AudrenWaveBuffer& b = v->buffers[w->index];
    const int64_t i = (int64_t)b.start + (int64_t)w->offset;
    if (i < 0) return 0.0f;
    if (v->in.sample_format == FMT_ADPCM) return adpcm_next(w, i);
    const int bytes = fmt_bytes(v->in.sample_format);
    const uint32_t cc = v->in.channel_count;
    if (!bytes || (uint32_t)k >= cc || !v->data_ok[w->index]) return 0.0f;
    // Channels are interleaved: for stereo PCM16, sample 10 of channel 1 is at byte 2 * (10 * 2 +
    // 1) = 42.
    const uint64_t p = (uint64_t)bytes * ((uint64_t)i * cc + (uint64_t)k);
    if (p + (uint64_t)bytes > b.size) return 0.0f;
    const uint64_t a = b.address + p;
    switch (v->in.sample_format) {
    case FMT_PCM8: return (float)get<int8_t>(a) * (1.0f / 128.0f);
    case FMT_PCM16: return (float)get<int16_t>(a) * (1.0f / 32768.0f);
    case FMT_PCM24: {
        const uint8_t* s = (const uint8_t*)a;
        // The three bytes go into the top of the word so that the arithmetic shift back down
        // carries the sign: FF FF FF gives -1.
        int32_t x = (int32_t)((uint32_t)s[0] << 8 | (uint32_t)s[1] << 16 | (uint32_t)s[2] << 24) >> 8;
        return (float)x * (1.0f / 8388608.0f);
    }
    case FMT_PCM32: return (float)((double)get<int32_t>(a) * (1.0 / 2147483648.0));
    default: return get<float>(a);
    }
}

// Adds src times g into buffer b. Buffers outside the mixer's range are ignored, so callers may
// pass offset plus index unchecked.
void accumulate(Mixer* m, int b, const float* src, float g) {
    if (g == 0.0f || b < 0 || b >= m->nbuf) return;
    float* d = m->buf + (size_t)b * m->frame;
    const __m256 gv = _mm256_set1_ps(g);
    int n = 0;
    for (; n + 8 <= m->frame; n += 8)
        _mm256_storeu_ps(d + n, _mm256_fmadd_ps(gv, _mm256_loadu_ps(src + n), _mm256_loadu_ps(d + n)));
    // The remainder uses a fused multiply-add as the vector loop does, so a sample's rounding
    // doesn't depend on which loop handles it.
    for (; n < m->frame; n++) d[n] = std::fma(g, src[n], d[n]);
}

int dest_buffers(const AudioRenderer* r, int mix) {
    int bc = r->mixes[mix].buffer_count;
    // Caps the count at 24 for the gain tables' loops. A negative count passes through and makes
    // those loops run zero times.
    return bc < 24 ? bc : 24;
}

constexpr int kPlanVoices = 8;

// The interpolation weight and the source samples stepped over before each output sample, for up
// to eight voices side by side (each weight is a serial recurrence; several run at once). The
// repeated "frac -= 1" of the sample walk is exact, so it equals t - floor(t).
void plan_voices(Mixer* m, const double* frac0, const double* step) {
    double f[kPlanVoices], s[kPlanVoices];
    int32_t p[kPlanVoices] = {};
    // All eight entries are read whatever the number of voices, so the caller must zero the spare
    // ones.
    for (int j = 0; j < kPlanVoices; j++) f[j] = frac0[j], s[j] = step[j];
    for (int n = 0; n < m->frame; n++) {
#pragma GCC unroll 8
        for (int j = 0; j < kPlanVoices; j++) {
            // Stored before advancing, so sample 0 has the starting weight and position 0. A
            // weight of 0.5 with step 1.25 gives weights 0.5, 0.75, 0.0 at positions 0, 1, 3.
            m->plan_frac[j][n] = f[j];
            m->plan_pos[j][n] = p[j];
            const double t = f[j] + s[j], whole = std::floor(t);
            f[j] = t - whole;
            p[j] += (int32_t)whole;
        }
    }
}

// One interpolated sample: s0 + frac (s1 - s0), the difference in single precision and the rest
// as one fused multiply-add in double.
inline float lerp(double frac, float s0, float s1) { return (float)std::fma(frac, (double)(s1 - s0), (double)s0); }

// Must convert exactly as sample_at does: one voice may take its first samples from here and the
// rest from there, and a difference would be heard at the join.
template <uint8_t F>
float pcm_value(const uint8_t* s) {
    if constexpr (F == FMT_PCM8) return (float)(int8_t)s[0] * (1.0f / 128.0f);
    if constexpr (F == FMT_PCM16) return (float)get<int16_t>((uint64_t)s) * (1.0f / 32768.0f);
    if constexpr (F == FMT_PCM24) {
        int32_t x = (int32_t)((uint32_t)s[0] << 8 | (uint32_t)s[1] << 16 | (uint32_t)s[2] << 24) >> 8;
        return (float)x * (1.0f / 8388608.0f);
    }
    if constexpr (F == FMT_PCM32) return (float)((double)get<int32_t>((uint64_t)s) * (1.0 / 2147483648.0));
    if constexpr (F == FMT_PCMF32) return get<float>((uint64_t)s);
    return 0.0f;
}

// Samples [0, n) of a PCM voice whose source samples (and their successors) all lie in one
// buffer's data; base is the voice's current sample.
template <uint8_t F>
void render_block(Mixer* m, const uint8_t* base, int cc, const double* frac, const int32_t* pos, int n) {
    constexpr int bytes = F == FMT_PCM8 ? 1 : F == FMT_PCM16 ? 2 : F == FMT_PCM24 ? 3 : 4;
    const size_t stride = (size_t)cc * bytes;
    for (int i = 0; i < n; i++) {
        // Positions are relative to base. The frame one stride further is read too, which the
        // caller's limit on n allows for.
        const uint8_t* s = base + (size_t)pos[i] * stride;
        for (int k = 0; k < cc; k++)
            m->voice_scratch[k][i] =
                lerp(frac[i], pcm_value<F>(s + (size_t)k * bytes), pcm_value<F>(s + stride + (size_t)k * bytes));
    }
}

// Samples i and i + 1 of mono PCM16 as one 32-bit word.
inline int32_t pair_at(const int16_t* base, int32_t i) {
    // On a little-endian machine sample i lands in the low half and i + 1 in the high half, which
    // the shifts in render_pcm16_mono rely on.
    int32_t v;
    memcpy(&v, base + i, 4);
    return v;
}

// The same for mono PCM16, eight samples at a time. Where the eight source samples and their
// successors lie within nine samples of the first (a step of at most one), two loads of the
// samples from there and a permutation bring them; otherwise each pair is loaded on its own
// (a gather instruction is slower on some processors). `room` is the last position whose
// successor may be read.
void render_pcm16_mono(float* out, const int16_t* base, const double* frac, const int32_t* pos, int n, int32_t room) {
    const __m256 scale = _mm256_set1_ps(1.0f / 32768.0f);
    int i = 0;
    for (; i + 8 <= n; i += 8) {
        const int32_t* at = pos + i;
        __m256i s0i, s1i;
        // Positions never decrease, so the last minus the first is the full spread. The second
        // load reads up to at[0] + 8, which is the successor of at[0] + 7, hence the test against
        // room.
        if (at[7] - at[0] <= 7 && at[0] + 7 <= room) {
            // Positions 5, 5, 6, 7, 8, 8, 9, 10 become lane numbers 0, 0, 1, 2, 3, 3, 4, 5 for the
            // permutation.
            const __m256i rel = _mm256_sub_epi32(_mm256_loadu_si256((const __m256i*)at), _mm256_set1_epi32(at[0]));
            const __m256i lo = _mm256_cvtepi16_epi32(_mm_loadu_si128((const __m128i*)(base + at[0])));
            const __m256i hi = _mm256_cvtepi16_epi32(_mm_loadu_si128((const __m128i*)(base + at[0] + 1)));
            s0i = _mm256_permutevar8x32_epi32(lo, rel);
            s1i = _mm256_permutevar8x32_epi32(hi, rel);
        } else {
            const __m256i pair = _mm256_setr_epi32(pair_at(base, at[0]), pair_at(base, at[1]), pair_at(base, at[2]),
                                                   pair_at(base, at[3]), pair_at(base, at[4]), pair_at(base, at[5]),
                                                   pair_at(base, at[6]), pair_at(base, at[7]));
            // Shifting left and then arithmetically right sign-extends the low sample; the high
            // one needs only the right shift.
            s0i = _mm256_srai_epi32(_mm256_slli_epi32(pair, 16), 16);
            s1i = _mm256_srai_epi32(pair, 16);
        }
        const __m256 s0 = _mm256_mul_ps(_mm256_cvtepi32_ps(s0i), scale);
        const __m256 s1 = _mm256_mul_ps(_mm256_cvtepi32_ps(s1i), scale);
        const __m256 d = _mm256_sub_ps(s1, s0);
        // The weights are doubles, four to a register, so each group of eight is interpolated in
        // two halves. The precision at each stage follows lerp, which also does the leftover
        // samples.
        const __m256d lo = _mm256_fmadd_pd(_mm256_loadu_pd(frac + i), _mm256_cvtps_pd(_mm256_castps256_ps128(d)),
                                           _mm256_cvtps_pd(_mm256_castps256_ps128(s0)));
        const __m256d hi = _mm256_fmadd_pd(_mm256_loadu_pd(frac + i + 4), _mm256_cvtps_pd(_mm256_extractf128_ps(d, 1)),
                                           _mm256_cvtps_pd(_mm256_extractf128_ps(s0, 1)));
        _mm256_storeu_ps(out + i, _mm256_set_m128(_mm256_cvtpd_ps(hi), _mm256_cvtpd_ps(lo)));
    }
    for (; i < n; i++) {
        const int16_t* s = base + pos[i];
        out[i] = lerp(frac[i], (float)s[0] * (1.0f / 32768.0f), (float)s[1] * (1.0f / 32768.0f));
    }
}

// Renders the leading output samples whose source sample and successor both lie inside the walk's
// current buffer and its data; returns how many.
int render_planned(Mixer* m, const ServerVoice* v, const Walk& w, int plan) {
    const uint8_t f = v->in.sample_format;
    const int bytes = f == FMT_ADPCM ? 0 : fmt_bytes(f);
    if (!bytes || w.ended || !w.valid[w.index] || !v->data_ok[w.index]) return 0;
    const AudrenWaveBuffer& b = v->buffers[w.index];
    const int cc = (int)v->in.channel_count;
    const int64_t first = (int64_t)b.start + (int64_t)w.offset;
    // Complete sample frames in the data; a partial one at the end is not counted.
    const int64_t whole = (int64_t)(b.size / ((uint64_t)bytes * (uint64_t)cc));
    if (first < 0) return 0;
    // The last position, relative to first, whose successor is inside both the buffer's range and
    // its data. With start 0, end 100, offset 10 and 90 frames of data it is min(88, 78) = 78:
    // frame 88 with successor 89.
    int64_t lim = std::min((int64_t)b.end - (int64_t)b.start - (int64_t)w.offset - 2, whole - 2 - first);
    if (lim < 0) return 0;
    if (lim > INT32_MAX) lim = INT32_MAX;
    const int32_t* pos = m->plan_pos[plan];
    const double* frac = m->plan_frac[plan];
    // Positions never decrease, so a binary search counts those up to lim.
    const int n = (int)(std::upper_bound(pos, pos + m->frame, (int32_t)lim) - pos);
    const uint8_t* base = (const uint8_t*)b.address + (uint64_t)first * (uint64_t)cc * (uint64_t)bytes;
    switch (f) {
    case FMT_PCM8: render_block<FMT_PCM8>(m, base, cc, frac, pos, n); break;
    case FMT_PCM16:
        if (cc == 1)
            render_pcm16_mono(m->voice_scratch[0], (const int16_t*)base, frac, pos, n, (int32_t)lim);
        else
            render_block<FMT_PCM16>(m, base, cc, frac, pos, n);
        break;
    case FMT_PCM24: render_block<FMT_PCM24>(m, base, cc, frac, pos, n); break;
    case FMT_PCM32: render_block<FMT_PCM32>(m, base, cc, frac, pos, n); break;
    default: render_block<FMT_PCMF32>(m, base, cc, frac, pos, n); break;
    }
    return n;
}

// Renders one voice into voice_scratch, its source advancing by step per output sample; plan is
// its row of the mixer's plan, or -1 for none.
bool voice_render(AudioRenderer* r, ServerVoice* v, double step, int plan) {
    Mixer* m = r->mixer;
    const int c = (int)v->in.channel_count;
    if (c < 1 || c > 6) {
        // The bit in reported keeps this message to one per mixer rather than one per voice and
        // frame.
        if (!(m->reported & 4)) {
            m->reported |= 4;
            rt_log("audio: %s (%d)", "voice channel count unsupported", c);
        }
        return false;
    }
    // Works on a copy of the queue position. Only the ADPCM and filter state are stored back in
    // the voice here; index, offset, loops, valid flags and fraction are left as they were.
    Walk w = {};
    w.v = v;
    w.index = v->index;
    w.offset = v->offset;
    w.loops = v->loops_done;
    memcpy(w.valid, v->valid, sizeof w.valid);
    w.h1 = v->adpcm.history[0];
    w.h2 = v->adpcm.history[1];
    w.abuf = v->adpcm.buffer;
    w.aat = v->adpcm.at;
    walk_skip_empty(&w);
    double frac = v->fraction;
    int n = plan >= 0 ? render_planned(m, v, w, plan) : 0;
    if (n > 0 && n < m->frame) {
        // The walk and the weight at sample n: the steps before sample n - 1 stay in the buffer.
        const int32_t* pos = m->plan_pos[plan];
        // Jumping is allowed up to sample n - 1, whose source lies inside the buffer. The way from
        // there to sample n may cross a loop point or a buffer end, so it goes through walk_step.
        w.offset += (uint64_t)pos[n - 1];
        for (int32_t s = pos[n - 1]; s < pos[n]; s++) walk_step(&w);
        frac = m->plan_frac[plan][n];
    }
    // Does the whole frame when nothing was planned, otherwise just the rest, such as samples near
    // a buffer end.
    for (; n < m->frame; n++) {
        // The successor is read through a throwaway copy, so a loop or buffer change is followed
        // correctly while w and its ADPCM history stay at the current sample. After the last
        // sample the successor is silence.
        Walk w2 = w;
        walk_step(&w2);
        for (int k = 0; k < c; k++) m->voice_scratch[k][n] = lerp(frac, sample_at(&w, k), sample_at(&w2, k));
        frac += step;
        // A step above 1 can pass several source samples, each needing its own walk_step: weight
        // 0.5 plus step 2.25 moves two samples and leaves 0.75.
        while (frac >= 1.0) {
            frac -= 1.0;
            walk_step(&w);
        }
    }
    v->adpcm.history[0] = w.h1;
    v->adpcm.history[1] = w.h2;
    v->adpcm.buffer = w.abuf;
    v->adpcm.at = w.aat;

    // The two filters run in series, the second on the first's output, with separate state for
    // each filter and channel.
    for (int f = 0; f < 2; f++) {
        if (!v->in.biquads[f].enable) continue;
        float b[3], a[2];
        if (v->use_float_biquads) {
            memcpy(b, v->float_biquads[f].numerator, sizeof b);
            memcpy(a, v->float_biquads[f].denominator, sizeof a);
        } else {
            // Integer coefficients have 14 fractional bits, so 8192 means 0.5.
            for (int i = 0; i < 3; i++) b[i] = (float)v->in.biquads[f].numerator[i] * (1.0f / 16384.0f);
            for (int i = 0; i < 2; i++) a[i] = (float)v->in.biquads[f].denominator[i] * (1.0f / 16384.0f);
        }
        for (int k = 0; k < c; k++) audio_biquad(b, a, v->biquad_state[f][k], m->voice_scratch[k], m->frame);
    }
    return true;
}

void voice_route(AudioRenderer* r, const ServerVoice* v) {
    Mixer* m = r->mixer;
    const int c = (int)v->in.channel_count;
    const float vol = v->in.volume;
    const uint32_t sid = v->in.splitter_id;
    // An id beyond the splitter table falls through to the direct mix route below.
    if (sid != kNoSplitter && sid < (uint32_t)m->nsplit) {
        const SplitInfo& s = m->split[sid];
        for (int k = 0; k < c; k++)
            for (int j = k; j < s.ndest; j += c) {
                SplitDest* d = &m->dest[s.ids[j]];
                if (!d->used || !mix_valid(r, d->dest)) continue;
                // src may point to filter_scratch, which the next filtered destination overwrites,
                // so it must be mixed in before moving on.
                const float* src = splitter_filter(d, m->voice_scratch[k], m->filter_scratch, m->frame);
                for (int t = 0; t < dest_buffers(r, d->dest); t++)
                    accumulate(m, m->offset[d->dest] + t, src, d->vol[t] * vol);
            }
        return;
    }
    const int mix = v->in.mix_id;
    if (!mix_valid(r, mix) || r->mixes[mix].buffer_count <= 0) return;
    const int64_t nchan = (int64_t)r->param.voice_count * 6;
    for (int k = 0; k < c; k++) {
        // Each voice channel has its own row of gains in the renderer's channel table; an id
        // outside the table silences just that channel.
        const int32_t q = v->in.channel_ids[k];
        if (q < 0 || q >= nchan) continue;
        for (int t = 0; t < dest_buffers(r, mix); t++)
            accumulate(m, m->offset[mix] + t, m->voice_scratch[k], r->channels[q].mix[t] * vol);
    }
}

// Counts the dest_mix_id links to the end of the chain: if 3 feeds 2 and 2 feeds 0, mix 3 has
// depth 2 and mix 2 has depth 1. The cap of 64 ends the walk if the links form a cycle.
int mix_depth(const AudioRenderer* r, int mix) {
    int h = 1, x = r->mixes[mix].dest_mix_id;
    while (mix_valid(r, x) && x != 0 && h < 64) {
        h++;
        x = r->mixes[x].dest_mix_id;
    }
    return h;
}

void submix_route(AudioRenderer* r, int mix) {
    Mixer* m = r->mixer;
    const AudrenMixIn& mx = r->mixes[mix];
    const int bc = mx.buffer_count;
    const int src_count = dest_buffers(r, mix);
    const float vol = mx.volume;
    const uint32_t sid = mx.dest_splitter_id;
    if (sid != kNoSplitter && sid < (uint32_t)m->nsplit) {
        const SplitInfo& s = m->split[sid];
        for (int p = 0; p < src_count; p++)
            for (int j = p; j < s.ndest; j += bc) {
                SplitDest* d = &m->dest[s.ids[j]];
                if (!d->used || !mix_valid(r, d->dest)) continue;
                const float* src =
                    splitter_filter(d, audio_mix_buffer(m, m->offset[mix] + p), m->filter_scratch, m->frame);
                for (int t = 0; t < dest_buffers(r, d->dest); t++)
                    accumulate(m, m->offset[d->dest] + t, src, d->vol[t] * vol);
            }
        return;
    }
    const int x = mx.dest_mix_id;
    if (!mix_valid(r, x)) return;
    // Full matrix: each source buffer goes to each destination buffer with its own gain.
    for (int p = 0; p < src_count; p++)
        for (int t = 0; t < dest_buffers(r, x); t++)
            accumulate(m, m->offset[x] + t, audio_mix_buffer(m, m->offset[mix] + p), mx.mix[p][t] * vol);
}

void submixes(AudioRenderer* r) {
    int ids[256], depth[256], n = 0;
    // Mix 0 is left out because it is where the chains end; audio_mixer_render runs its effects
    // afterwards. The limit of 256 matches the local arrays.
    for (int mix = 1; mix <= r->param.submix_count && n < 256; mix++)
        if (r->mixes[mix].in_use) {
            ids[n] = mix;
            depth[n++] = mix_depth(r, mix);
        }
    // Sorts by falling depth, so a submix has received what deeper ones send along the dest_mix_id
    // chain before it is processed.
    for (int a = 0; a < n; a++)
        for (int b = a + 1; b < n; b++)
            if (depth[b] > depth[a]) {
                int t = depth[a];
                depth[a] = depth[b], depth[b] = t;
                t = ids[a];
                ids[a] = ids[b], ids[b] = t;
            }
    for (int i = 0; i < n; i++) {
        // Effects must come before routing, or the destination would get the unprocessed signal.
        mix_effects(r, ids[i]);
        submix_route(r, ids[i]);
    }
}

}   // namespace

// The range is tested first, so any id, including a negative one, may be passed.
bool mix_valid(const AudioRenderer* r, int m) { return m >= 0 && m <= r->param.submix_count && r->mixes[m].in_use; }

// Filters s in place, carrying two state values from frame to frame in z. The feedback terms are
// added, so a must hold coefficients already negated from the usual subtracting form. With b = {1,
// 0, 0} and a = {0.5, 0}, an input of 1, 0, 0 gives 1, 0.5, 0.25.
void audio_biquad(const float b[3], const float a[2], float z[2], float* s, int frames) {
    float z1 = z[0], z2 = z[1];
    for (int n = 0; n < frames; n++) {
        const float x = s[n];
        const float y = std::fma(b[0], x, z1);
        z1 = std::fma(b[1], x, std::fma(a[0], y, z2));
        z2 = std::fma(b[2], x, a[1] * y);
        s[n] = y;
    }
    z[0] = z1;
    z[1] = z2;
}

// Returns in itself when both filters are off, so callers must use the returned pointer and not
// out. Otherwise in is copied first and stays intact for the other destinations.
const float* splitter_filter(SplitDest* d, const float* in, float* out, int frames) {
    if (!d->biquads[0].enable && !d->biquads[1].enable) return in;
    memcpy(out, in, (size_t)frames * sizeof *out);
    for (int f = 0; f < 2; f++)
        if (d->biquads[f].enable)
            audio_biquad(d->biquads[f].numerator, d->biquads[f].denominator, d->state[f], out, frames);
    return out;
}

void audio_mixer_open(AudioRenderer* r) {
    const AudrenParameter& P = r->param;
    Mixer* m = (Mixer*)calloc(1, sizeof *m);
    if (!m) rt_fatal("audio mixer allocation");
    m->frame = P.sample_count;
    m->nbuf = P.mix_buffer_count;
    m->rate = P.sample_rate;
    m->buf = (float*)calloc((size_t)m->nbuf * m->frame, sizeof(float));
    m->offset = (int32_t*)calloc((size_t)P.submix_count + 1, sizeof(int32_t));
    m->nsplit = P.splitter_count;
    m->ndest = P.splitter_destination_count;
    // At least one entry is requested, since calloc of zero items may return null and would look
    // like a failed allocation.
    m->split = (SplitInfo*)calloc(m->nsplit > 0 ? (size_t)m->nsplit : 1, sizeof(SplitInfo));
    m->dest = (SplitDest*)calloc(m->ndest > 0 ? (size_t)m->ndest : 1, sizeof(SplitDest));
    if (!m->buf || !m->offset || !m->split || !m->dest) rt_fatal("audio mixer tables");
    // Set before the effect and output setup, which are handed only r.
    r->mixer = m;
    m->effect_order = (int32_t*)calloc(P.effect_count > 0 ? (size_t)P.effect_count : 1, sizeof(int32_t));
    if (!m->effect_order || !audio_mixer_effects_open(r)) rt_fatal("audio effect tables");
    const size_t sc = (size_t)P.sink_count;
    m->sink_address = (uint64_t*)calloc(sc, sizeof(uint64_t));
    m->sink_size = (uint32_t*)calloc(sc, sizeof(uint32_t));
    m->sink_offset = (uint32_t*)calloc(sc, sizeof(uint32_t));
    m->sink_old = (uint32_t*)calloc(sc, sizeof(uint32_t));
    m->sink_written = (uint32_t*)calloc(sc, sizeof(uint32_t));
    if (!m->sink_address || !m->sink_size || !m->sink_offset || !m->sink_old || !m->sink_written)
        rt_fatal("audio sink state allocation");
    output_open(r);
}

void audio_mixer_close(AudioRenderer* r) {
    Mixer* m = r->mixer;
    // Makes closing harmless when there is no mixer, including a second close, as the pointer is
    // cleared at the end.
    if (!m) return;
    output_close(r);
    // The id lists are separate allocations and must be freed before the table that points to
    // them. Entries without a list are null from calloc, which free accepts.
    for (int i = 0; i < (m->nsplit > 0 ? m->nsplit : 1); i++) free(m->split[i].ids);
    audio_mixer_effects_close(r);
    free(m->sink_address);
    free(m->sink_size);
    free(m->sink_offset);
    free(m->sink_old);
    free(m->sink_written);
    free(m->effect_order);
    free(m->buf);
    free(m->offset);
    free(m->split);
    free(m->dest);
    free(m);
    r->mixer = nullptr;
}

void audio_mixer_render(AudioRenderer* r) {
    Mixer* m = r->mixer;
    // Routing only adds, so whatever remained from the last frame would be mixed in again.
    memset(m->buf, 0, (size_t)m->nbuf * m->frame * sizeof(float));
    // Mixes own consecutive buffers in index order; a negative count owns none.
    int64_t total = 0;
    // Buffer counts of 2, -1 and 3 give offsets 0, 2 and 2. These must be complete before any
    // routing, which finds its buffers through them.
    for (int mix = 0; mix <= r->param.submix_count; mix++) {
        m->offset[mix] = (int32_t)total;
        if (r->mixes[mix].in_use && r->mixes[mix].buffer_count > 0) total += r->mixes[mix].buffer_count;
        if (total > m->nbuf) {
            // Adds up the remaining mixes only so that the message can report the full demand.
            for (int rest = mix + 1; rest <= r->param.submix_count; rest++)
                if (r->mixes[rest].in_use && r->mixes[rest].buffer_count > 0 && total < INT32_MAX)
                    total += r->mixes[rest].buffer_count;
            rt_log("audio: mixes use %d buffers, renderer has %d", (int)(total < INT32_MAX ? total : INT32_MAX),
                   m->nbuf);
            rt_fatal("audio mix buffer layout");
        }
    }
    // Voices in slot order, planned eight at a time.
    int batch[kPlanVoices], nb = 0;
    // One pass beyond the last voice flushes a batch of fewer than eight.
    for (int i = 0; i <= r->param.voice_count; i++) {
        const bool last = i == r->param.voice_count;
        if (!last) {
            ServerVoice* v = &r->voices[i];
            if (!v->in.in_use || v->state != SV_STARTED || !v->in.sample_rate || !v->valid[v->index]) continue;
            batch[nb++] = i;
        }
        if (nb == 0 || (nb < kPlanVoices && !last)) continue;
        double frac[kPlanVoices] = {}, step[kPlanVoices] = {}, each[kPlanVoices];
        bool planned[kPlanVoices] = {};
        for (int j = 0; j < nb; j++) {
            const ServerVoice* v = &r->voices[batch[j]];
            // Source samples per output sample: at pitch 1, a 44100 Hz voice in a 48000 Hz
            // renderer steps by 0.91875.
            each[j] =
                audio_voice_pitch(v, r->param.sample_rate) * (double)v->in.sample_rate / (double)r->param.sample_rate;
            // The planner needs a weight in [0, 1) and a positive step, and the upper bound limits
            // how fast its 32-bit positions grow. Other voices, including those with a NaN step,
            // keep zeros in the plan and are rendered sample by sample.
            planned[j] = v->fraction >= 0.0 && v->fraction < 1.0 && each[j] > 0.0 && each[j] <= 65536.0;
            if (planned[j]) frac[j] = v->fraction, step[j] = each[j];
        }
        plan_voices(m, frac, step);
        for (int j = 0; j < nb; j++) {
            ServerVoice* v = &r->voices[batch[j]];
            if (voice_render(r, v, each[j], planned[j] ? j : -1)) voice_route(r, v);
        }
        nb = 0;
    }
    submixes(r);
    if (r->mixes[0].in_use) mix_effects(r, 0);
    output_frame(r);
}
