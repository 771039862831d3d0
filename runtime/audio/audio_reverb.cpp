// The renderer's two reverberators: the standard reverb on the effect DSP's lines (early taps, a
// pre-delay, four feedback lines with an all-pass each) and the 3D reverb (an input low-pass,
// twenty early taps, four feedback lines with a damping filter and two all-passes each).
#include <cmath>
#include <cstdlib>
#include <cstring>

#include "runtime/audio/audio_effects.h"
#include "runtime/core/rt.h"

namespace {

// Gains, decay values and the pre-delay of the standard reverb arrive as integers with 14 fraction
// bits, so 16384 stands for 1.0 and, for the pre-delay, 1 ms.
constexpr float kQ14 = 1.0f / 16384.0f;

// ---------------------------------------------------------------------------------------------
// Standard reverb tables (milliseconds unless stated)

const float kLineMs[8] = {53.953247f, 79.192566f, 116.23877f, 170.6153f, 7, 9, 13, 17};

// Indexed [late_mode][line]. No entry may exceed the kLineMs value of the same line, because the
// lines are allocated once from kLineMs and later only shortened. The same holds for kDecayTime
// against entries 4 to 7.
const float kFdnTime[4][4] = {
    {53.953247f, 79.192566f, 116.23877f, 130.6153f},
    {53.953247f, 79.192566f, 116.23877f, 170.6153f},
    {5, 10, 5, 10},
    {47.03f, 71, 103, 170},
};
const float kDecayTime[4][4] = {{7, 9, 13, 17}, {7, 9, 13, 17}, {1, 1, 1, 1}, {7, 7, 13, 9}};

// Indexed [early_mode][tap], in milliseconds on top of the pre-delay. Mode 4 is switched off
// through its zero row in kEarlyGain; its taps are still read.
const float kEarlyTime[5][10] = {
    {0, 3.5f, 2.8f, 3.9f, 2.7f, 13.4f, 7.9f, 8.4f, 9.9f, 12},
    {0, 11.8f, 5.5f, 11.2f, 10.4f, 38.1f, 22.2f, 29.6f, 21.2f, 24.8f},
    {0, 41.5f, 20.5f, 41.3f, 0, 29.5f, 33.8f, 45.2f, 46.8f, 0},
    {33.1f, 43.3f, 22.8f, 37.9f, 14.9f, 35.3f, 17.9f, 34.2f, 0, 43.3f},
    {0, 0, 0, 0, 0, 0, 0, 0, 0, 0},
};
const float kEarlyGain[5][10] = {
    {0.7f, 0.68f, 0.7f, 0.68f, 0.7f, 0.68f, 0.7f, 0.68f, 0.68f, 0.68f},
    {0.7f, 0.68f, 0.7f, 0.68f, 0.7f, 0.68f, 0.68f, 0.68f, 0.68f, 0.68f},
    {0.5f, 0.7f, 0.7f, 0.68f, 0.5f, 0.68f, 0.68f, 0.7f, 0.68f, 0},
    {0.93f, 0.92f, 0.87f, 0.86f, 0.94f, 0.81f, 0.8f, 0.77f, 0.76f, 0.65f},
    {0, 0, 0, 0, 0, 0, 0, 0, 0, 0},
};
// Per early mode, the extra milliseconds between the input and the feed of the late lines.
const float kPreTime[5] = {12.5f, 40, 50, 50, 0};

// Early-tap channels for 1, 2, 4 and 6 channels.
const uint8_t kTapMono[10] = {0, 0, 0, 0, 0, 0, 0, 0, 0, 0};
const uint8_t kTapStereo[10] = {0, 0, 1, 1, 0, 1, 0, 0, 1, 1};
// Taps 4 and 5 go to the first two channels here, while the surround table sends both to channel
// 4.
const uint8_t kTapQuad[10] = {0, 0, 1, 1, 0, 1, 2, 2, 3, 3};
const uint8_t kTapSurround[10] = {0, 0, 1, 1, 4, 4, 2, 2, 3, 3};

// Everything other than 1, 2 or 4 gets the surround table, so the count must have passed
// reverb_validate first.
const uint8_t* tap_table(int n) { return n == 1 ? kTapMono : n == 2 ? kTapStereo : n == 4 ? kTapQuad : kTapSurround; }

// Line 8 read at distance t before its position (pos = at - t, count added once when negative).
float line8_at(const DelayLine& l, int64_t pos) {
    // One wrap is enough only while the distance stays within a line length of the position; a
    // position still negative after it is fatal rather than read.
    if (pos < 0) pos += l.count;
    if (pos < 0 || pos > (int64_t)l.max) rt_fatal("audio effect delay tap bounds");
    return l.data[pos];
}

// ---------------------------------------------------------------------------------------------
// 3D reverb tables

const float kFdnMax[4] = {45.704f, 82.782f, 149.94f, 271.58f};
// Line lengths at density 0; kFdnMax holds those at density 100, and audio_reverb_update
// interpolates between the two.
const float kFdnMin[4] = {5, 6, 13, 14};
const float kAp1Max[4] = {17, 13, 9, 7};
const float kAp2Max[4] = {19, 11, 10, 6};
// Fractions of the early span, not milliseconds; audio_reverb_update scales them by the reverb
// delay. The second ten start again from 0, so the list as a whole is not sorted.
const float kEarlyTimes[20] = {0.017136f, 0.059154f, 0.16173f, 0.39019f, 0.42526f,  0.45541f, 0.68974f,
                               0.74591f,  0.83384f,  0.8595f,  0,        0.075024f, 0.16879f, 0.2999f,
                               0.33744f,  0.3719f,   0.59901f, 0.71674f, 0.81786f,  0.85166f};
const float kEarlyGains[20] = {0.67096f, 0.61027f, 1,        0.3568f,  0.68361f, 0.65978f, 0.51939f,
                               0.24712f, 0.45945f, 0.45021f, 0.64196f, 0.54879f, 0.92925f, 0.3827f,
                               0.72867f, 0.69794f, 0.5464f,  0.24563f, 0.45214f, 0.44042f};
const uint8_t k3dStereo[20] = {0, 0, 0, 1, 1, 1, 1, 0, 0, 0, 1, 1, 1, 0, 0, 0, 0, 1, 1, 1};
const uint8_t k3dQuad[20] = {0, 0, 0, 1, 1, 1, 1, 2, 2, 2, 1, 1, 1, 0, 0, 0, 0, 3, 3, 3};
// Every second tap goes to channel 5, and no tap goes to channel 3, which gets only dry signal and
// late reverberation.
const uint8_t k3dSurround[20] = {4, 5, 0, 5, 0, 5, 1, 5, 1, 5, 1, 5, 1, 5, 2, 5, 2, 5, 2, 5};

float radians(float x) { return x * 3.1415927f / 180.0f; }

// The rate is in samples per millisecond, so 48 and 12.5 ms give 600. The result is rounded, not
// truncated.
uint32_t samples(float khz, float ms) { return (uint32_t)(int64_t)rintf(khz * ms); }

// Moves the write position to n cells ahead of the read position and leaves the stored samples
// alone. The modulus is cap + 1, so write can come to rest on cell cap until the next delay_update
// wraps it.
void delay_set(Delay* d, uint32_t n) {
    d->delay = n;
    d->write = (uint32_t)(((uint64_t)d->read + n) % ((uint64_t)d->cap + 1));
}

// Reads d->read through delay_set, so the record must be zeroed beforehand, as the calloc in
// audio_reverb_create does. The extra cell is the one write can land on; zeroed cells make the
// line start silent.
void delay_init(Delay* d, float khz, float ms) {
    d->cap = samples(khz, ms);
    d->data = (float*)calloc((size_t)d->cap + 1, sizeof(float));
    if (!d->data) rt_fatal("reverb delay allocation");
    delay_set(d, d->cap);
}

// Reads t + 1 cells behind the write position: with write 10 and t 3 that is cell 6. For t up to
// cap the index stays within 0..cap, so callers must keep t at or below cap.
float delay_tap(const Delay& d, uint32_t t) {
    int64_t i = (int64_t)d.write - t - 1;
    if (i < 0) i = (int64_t)d.write - t + d.cap;
    return d.data[i];
}

// Stores before it reads, so a delay of 0 would hand v straight back.
float delay_update(Delay* d, float v) {
    d->data[d->write] = v;
    d->write++;
    const float out = d->data[d->read];
    d->read++;
    if (d->read >= d->cap) d->read = 0;
    if (d->write >= d->cap) d->write = 0;
    return out;
}

// The delayed sample is used twice: read directly for w, then returned by delay_update. Both are
// the same sample only because these lines are never 0 samples long.
float allpass(Delay* d, float x, float g) {
    const float w = x - g * d->data[d->read];
    const float out = delay_update(d, w);
    return g * w + out;
}

// The comparisons are written so that a NaN in a compared field fails them. The 0.4 s limit on the
// summed delays matches the 400 ms pre line, and the lowest rate keeps the whole-kHz value at 1 or
// more.
bool validate3d(const Reverb3dParam& p) {
    const uint32_t c = p.channels;
    return (c == 1 || c == 2 || c == 4 || c == 6) && p.sample_rate >= 1000 && p.sample_rate <= 192000 &&
           p.decay_time > 0.0f && p.hf_decay_ratio > 0.0f && p.density >= 0.0f && p.density <= 100.0f &&
           p.reflection_delay >= 0.0f && p.reverb_delay >= 0.0f && p.reflection_delay + p.reverb_delay <= 0.4f;
}

}   // namespace

// ---------------------------------------------------------------------------------------------
// Standard reverb

void reverb_validate(const AudrenReverbParam& p) {
    const uint32_t c = p.channels;
    // The rate is in kHz with 14 fraction bits, so the limits are 1 and 192 kHz. The unsigned
    // casts also reject negative modes, and both decay values must be at least 1 because
    // reverb_update divides by them.
    if (!(c == 1 || c == 2 || c == 4 || c == 6) || p.channel_max < p.channels || p.sample_rate < 16384 ||
        p.sample_rate > 3145728 || (uint32_t)p.early_mode > 4 || (uint32_t)p.late_mode > 3 || p.decay < 1 ||
        p.hf_decay < 1 || p.pre_delay < 0)
        rt_fatal("audio standard reverb parameters");
}

void reverb_create(AudioEffectDsp* d, const AudrenReverbParam& p) {
    reverb_validate(p);
    d->channels = p.channels;
    // Whole kHz only: 786432 gives 48, and any fraction is dropped.
    const float khz = (float)(p.sample_rate >> 14);
    for (int i = 0; i < 8; i++) dsp_line_init(&d->line[i], khz, kLineMs[i]);
    dsp_line_init(&d->line[8], khz, d->revision < 3 ? 150.0f : 350.0f);
    dsp_line_init(&d->line[9], khz, 5.0f);
    AudrenReverbParam q = p;
    // With a status above 1 reverb_update would return before it derives any coefficient, so a new
    // reverb is updated with status 0.
    q.status = 0;
    reverb_update(d, q);
}

void reverb_update(AudioEffectDsp* d, const AudrenReverbParam& p) {
    reverb_validate(p);
    if (p.channels != d->channels) rt_fatal("audio reverb requires reset");
    d->p.reverb = p;
    // The parameters are already stored, so the reverb, late, output and dry gains that
    // reverb_process reads from them change even on this path. Tap times, filter coefficients and
    // histories stay as they were.
    if (p.status > 1) return;
    const float khz = (float)(p.sample_rate >> 14);
    const float pd = (float)p.pre_delay * kQ14, G = (float)p.early_gain * kQ14;
    const int E = p.early_mode, L = p.late_mode;
    const uint32_t max8 = d->line[8].max;
    for (int e = 0; e < 10; e++) {
        // With a 10 ms pre-delay, mode 0 and 48 kHz, tap 1 is (10 + 3.5) * 48 = 648 samples,
        // stored as 649. The clamp to the line's capacity comes before the 1 is added.
        const uint32_t t = (uint32_t)(int64_t)rintf((pd + kEarlyTime[E][e]) * khz);
        d->early_time[e] = (t < max8 ? t : max8) + 1;
        d->early_gain[e] = G * kEarlyGain[E][e];
    }
    if (d->channels == 2) {
        // The gains were rewritten just above, so repeated updates do not halve them again.
        d->early_gain[4] *= 0.5f;
        d->early_gain[5] *= 0.5f;
    }
    const uint32_t pt = (uint32_t)(int64_t)rintf(khz * (pd + kPreTime[E]));
    d->pre_time = pt < max8 ? pt : max8;
    const float co = cosf(1280.0f / khz * 0.017453292f);
    d->decay_rate = (1.0f - (float)p.coloration * kQ14) * 0.6f;
    const float M = (float)p.hf_decay * kQ14, D = (float)p.decay * kQ14;
    const float q = ((1.0f / M - 1.0f) * 2.0f) / 100.0f;
    for (int i = 0; i < 4; i++) {
        dsp_line_set(&d->line[i], (uint32_t)(int64_t)rintf(khz * kFdnTime[L][i]));
        dsp_line_set(&d->line[4 + i], (uint32_t)(int64_t)rintf(khz * kDecayTime[L][i]));
        // The exponent b / 1000 is -3 times the trip through both lines in seconds, divided by D.
        // For 2880 samples at 48 kHz and D = 1, b is -180 and the exponent -0.18.
        const float b = (float)(d->line[i].count + d->line[4 + i].count) * -3.0f / (khz * D);
        float c = 0.0f;
        // As M nears 1, e nears 1 and the divisor below nears 0, so the filter is left out (c = 0)
        // from 0.995 on.
        if (M < 0.995f) {
            const float e = gain10((b / 10.0f) * q);
            const float S = 2.0f - 2.0f * e * co;
            // c is the feedback of a one-pole low-pass whose power gain at the angle of co is e.
            // The two roots multiply to 1; the minus sign picks the smaller one, which keeps the
            // filter stable.
            c = (S - sqrtf(S * S - 4.0f * (1.0f - e) * (1.0f - e))) / (2.0f * (1.0f - e));
        }
        // The factor 1 - c cancels the filter's own gain at zero frequency. The 0.7071 offsets the
        // feedback mix in reverb_process, where each line takes the sum or difference of two
        // outputs and would otherwise gain a factor of the square root of 2.
        d->direct[i] = (1.0f - c) * gain10(b / 1000.0f) * 0.7071f;
        d->previous[i] = c;
        d->history[i] = 0.0f;
    }
}

void reverb_process(AudioEffectDsp* d, const float* const* in, float* const* out, int frames) {
    const AudrenReverbParam& p = d->p.reverb;
    const int n = (int)d->channels;
    const uint8_t* table = tap_table(n);
    const float reverb_gain = (float)p.reverb_gain * kQ14, late_gain = (float)p.late_gain * kQ14;
    const float out_gain = (float)p.out_gain * kQ14, dry_gain = (float)p.dry_gain * kQ14;
    const float g = d->decay_rate;
    DelayLine& l8 = d->line[8];
    for (int k = 0; k < frames; k++) {
        float acc[6] = {};
        for (int e = 0; e < 10; e++) {
            const float v = line8_at(l8, (int64_t)l8.at - d->early_time[e]) * d->early_gain[e];
            acc[table[e]] += v;
            if (n == 6) acc[5] += v;
        }
        // Channel 5 has collected all ten taps. They are scaled down here, before the late signal
        // is added to the same accumulator.
        if (n == 6) acc[5] *= 0.2f;
        float dry[6], s = 0.0f;
        for (int c = 0; c < n; c++) {
            // The lines hold samples at 64 times their level, and the output stage divides by 64
            // again. All inputs of a frame are read before any output is written, so the reverb
            // can run in place.
            dry[c] = 64.0f * in[c][k];
            s += reverb_gain * dry[c];
        }
        dsp_line_update(&l8, s);
        const uint32_t back = d->pre_time < l8.count - 1 ? d->pre_time : l8.count - 1;
        const float late = late_gain * line8_at(l8, (int64_t)l8.at - back + 1);
        float o[4], y[4];
        for (int i = 0; i < 4; i++) {
            // All four damped outputs must exist before the mix below, and each line is read here
            // before its new sample is stored.
            o[i] = d->direct[i] * dsp_line_read(&d->line[i]) + d->previous[i] * d->history[i];
            d->history[i] = o[i];
        }
        const float u[4] = {late + o[1] + o[2], late - o[0] - o[3], late + o[0] - o[3], late + o[1] - o[2]};
        for (int i = 0; i < 4; i++) {
            const float t = dsp_line_read(&d->line[4 + i]);
            // An all-pass in each feedback path: t is its delayed sample, w goes into the short
            // line and y into the long one. The coloration sets g, from 0.6 at 0 down to 0 at full
            // coloration.
            const float w = u[i] - g * t;
            dsp_line_update(&d->line[4 + i], w);
            y[i] = t + g * w;
            dsp_line_update(&d->line[i], y[i]);
        }
        if (n == 1) {
            acc[0] += y[0] + y[1] + y[2] + y[3];
        } else if (n == 2) {
            acc[0] += y[0] + y[2];
            acc[1] += y[1] + y[3];
        } else {
            for (int i = 0; i < 4; i++) acc[i] += y[i];
            if (n == 6) {
                acc[5] += y[3];
                acc[4] += dsp_line_read(&d->line[9]);
                dsp_line_update(&d->line[9], (y[2] - y[3]) * 0.5f);
            }
        }
        for (int c = 0; c < n; c++) out[c][k] = (out_gain * acc[c] + dry_gain * dry[c]) * (1.0f / 64.0f);
    }
}

// ---------------------------------------------------------------------------------------------
// 3D reverb

Reverb3d* audio_reverb_create(const Reverb3dParam& param) {
    if (!validate3d(param)) rt_fatal("invalid reverb3d parameters");
    Reverb3d* r = (Reverb3d*)calloc(1, sizeof *r);
    if (!r) rt_fatal("reverb allocation");
    // Integer division: 44100 Hz counts as 44 samples per millisecond.
    const float khz = (float)(param.sample_rate / 1000);
    for (int i = 0; i < 4; i++) {
        // The feedback lines are allocated at full-density length, so a later density change only
        // moves positions. The all-pass lines keep their full length for good.
        delay_init(&r->fdn[i], khz, kFdnMax[i]);
        delay_init(&r->allpass1[i], khz, kAp1Max[i]);
        delay_init(&r->allpass2[i], khz, kAp2Max[i]);
    }
    delay_init(&r->pre, khz, 400.0f);
    delay_init(&r->center, khz, 5.0f);
    // Must come last: the update needs the capacities and the all-pass delays set above.
    audio_reverb_update(r, param);
    return r;
}

void audio_reverb_update(Reverb3d* r, const Reverb3dParam& p) {
    if (!validate3d(p)) rt_fatal("invalid reverb3d parameters");
    r->p = p;
    // Each update restarts the filters from zero but keeps the samples in the delay lines.
    memset(r->history, 0, sizeof r->history);
    r->pre_previous = 0.0f;
    r->early_gain = gain10(fminf(p.room_gain + p.reflections_gain, 5000.0f) / 2000.0f);
    r->late_gain = gain10(fminf(p.room_gain + p.reverb_gain, 5000.0f) / 2000.0f);
    const float rate = (float)p.sample_rate;
    const float e = gain10(p.room_hf / 2000.0f);
    // At e = 1 the division below would be by zero, so from there up the input filter passes the
    // signal unchanged. Otherwise c is again the smaller root, and the two weights add up to 1.
    if (e < 1.0f) {
        const float S = 2.0f - 2.0f * e * cosf(radians(p.hf_reference * 256.0f / rate));
        const float c = (S - sqrtf(S * S - 4.0f * (1.0f - e) * (1.0f - e))) / (2.0f * (1.0f - e));
        r->pre_gain = c;
        r->pre_target = 1.0f - c;
    } else {
        r->pre_gain = 0.0f;
        r->pre_target = 1.0f;
    }
    const float khz = (float)(p.sample_rate / 1000);
    r->reflection_time = samples(khz, (p.reflection_delay + p.reverb_delay) * 1000.0f);
    r->diffusion = p.diffusion * 0.6f * 0.01f;
    for (int i = 0; i < 4; i++) {
        const uint32_t n = samples(khz, kFdnMin[i] + (p.density / 100.0f) * (kFdnMax[i] - kFdnMin[i]));
        if (n > r->fdn[i].cap) rt_fatal("reverb delay exceeds capacity");
        delay_set(&r->fdn[i], n);
        const float t = (float)(n + r->allpass1[i].delay + r->allpass2[i].delay);
        // Decibels lost in one trip through the line and its two all-passes, for 60 dB over
        // decay_time. With 4800 samples, 48 kHz and 2 s, lo is -3; an hf_decay_ratio of 0.5 makes
        // hi -6.
        const float lo = t * -60.0f / (rate * p.decay_time);
        const float hi = lo / p.hf_decay_ratio;
        const float a = radians(64.0f * p.hf_reference / rate);
        const float v = cosf(a) / sinf(a);
        const float d = gain10((hi - lo) / 40.0f);
        const float f = 0.7071f * gain10((lo + hi) / 40.0f);
        // Coefficients of a first-order shelf. Its gain comes to f / d at zero frequency, the lo
        // loss, and to f * d at the top of the band, the hi loss, each with the 0.7071 that
        // balances the feedback mix.
        r->direct[i] = (1.0f + d * v) * f / (d + v);
        r->current[i] = (1.0f - d * v) * f / (d + v);
        r->output[i] = (v - d) / (d + v);
    }
    const float span = 0.9998f * p.reverb_delay + 0.02f;
    for (int j = 0; j < 20; j++) {
        const uint32_t t = samples(khz, 1000.0f * p.reflection_delay + 1000.0f * kEarlyTimes[j] * span);
        // The tail of the span can pass the end of the line: a reflection delay of 0.4 s with no
        // reverb delay puts the last taps near 417 ms, so they are held at the capacity delay_tap
        // accepts.
        r->early_time[j] = t < r->pre.cap ? t : r->pre.cap;
    }
}

void audio_reverb_process(Reverb3d* r, const float* const* in, float* const* out, int frames) {
    const int n = r->p.channels;
    const uint8_t* table = n == 2 ? k3dStereo : n == 4 ? k3dQuad : k3dSurround;
    const float dry_gain = r->p.dry_gain;
    for (int k = 0; k < frames; k++) {
        float acc[6] = {};
        const float tap = delay_tap(r->pre, r->reflection_time);
        for (int j = 0; j < 20; j++) {
            const float v = delay_tap(r->pre, r->early_time[j]) * kEarlyGains[j];
            // Mono never consults the table, which would be the surround one.
            const int q = n == 1 ? 0 : table[j];
            acc[q] += n == 6 ? 2.0f * v : v;
        }
        float dry[6], s = 0.0f;
        for (int c = 0; c < n; c++) {
            dry[c] = in[c][k];
            s += dry[c];
        }
        r->pre_previous = r->pre_previous * r->pre_gain + s * r->pre_target;
        delay_update(&r->pre, r->pre_previous);
        float o[4], m[4], res[4];
        for (int i = 0; i < 4; i++) {
            const float x = r->fdn[i].data[r->fdn[i].read];
            o[i] = r->direct[i] * x + r->history[i];
            // Uses the output just computed, so it has to follow it; the result is the filter's
            // state for the next frame.
            r->history[i] = r->current[i] * x + r->output[i] * o[i];
        }
        // The four sums and differences keep the lines' energy equal once the 0.7071 in the
        // filters is counted, so only the decay gains make the tail die away.
        m[0] = o[1] + o[2];
        m[1] = -o[0] - o[3];
        m[2] = o[0] - o[3];
        m[3] = o[1] - o[2];
        for (int i = 0; i < 4; i++) {
            const float y = allpass(&r->allpass1[i], r->late_gain * tap + m[i], r->diffusion);
            // The second all-pass takes the opposite sign and nine tenths of the first one's
            // coefficient. Its result is both the late output and the input of the feedback line.
            res[i] = allpass(&r->allpass2[i], y, -0.9f * r->diffusion);
            delay_update(&r->fdn[i], res[i]);
        }
        for (int c = 0; c < n; c++) {
            if (n == 6 && c == 4) {
                const float cv = delay_update(&r->center, (res[2] - res[3]) * 0.5f);
                out[4][k] = out[4][k] + dry[4] * dry_gain + r->early_gain * acc[4] + cv;
            } else {
                out[c][k] = dry[c] * dry_gain + r->early_gain * acc[c] + res[c == 5 ? 3 : c];
            }
        }
        // Mono hears the first two lines; the other two reach it only through the feedback.
        if (n == 1) out[0][k] += res[1];
    }
}

void audio_reverb_free(Reverb3d* r) {
    if (!r) return;
    for (int i = 0; i < 4; i++) {
        free(r->fdn[i].data);
        free(r->allpass1[i].data);
        free(r->allpass2[i].data);
    }
    free(r->pre.data);
    free(r->center.data);
    free(r);
}
