// The effect DSP: the state of the delay, standard reverb and compressor effects, their delay
// lines, and the delay and compressor processing (the standard reverb's is in audio_reverb.cpp).
#include <cmath>
#include <cstdlib>
#include <cstring>

#include "runtime/audio/audio_effects.h"
#include "runtime/core/rt.h"

namespace {

// Turns fixed-point parameters with 14 fraction bits into floats: 16384 becomes 1.0 and 8192
// becomes 0.5.
constexpr float kQ14 = 1.0f / 16384.0f;

// The upper limit of 6 also bounds the per-channel arrays x and t in the processing loops.
bool channel_ok(uint32_t c) { return c == 1 || c == 2 || c == 4 || c == 6; }

// NaN fails both comparisons and is refused.
bool unit(float x) { return x >= 0.0f && x <= 1.0f; }

bool validate_delay(const AudrenDelayParam& p) {
    // The unsigned subtraction checks both ends at once, as a rate below 16384000 wraps to a huge
    // value. With 14 fraction bits this admits 1 kHz up to, but not including, 193 kHz.
    return channel_ok(p.channels) && p.channel_max >= p.channels && p.sample_rate - 16384000u < 3145728000u &&
           p.delay_max <= 20000 && p.delay <= p.delay_max;
}

bool validate_compressor(const AudrenCompressorParam& p) {
    return channel_ok(p.channels) && p.channel_max >= p.channels && std::isfinite(p.threshold) && p.ratio > 0.0f &&
           std::isfinite(p.ratio) && unit(p.input_gain) && unit(p.attack) && unit(p.release) &&
           std::isfinite(p.output_gain);
}

// Copying the bytes avoids any demand on the alignment of param, which must hold at least
// sizeof(T) readable bytes.
template <class T>
T block(const uint8_t* param) {
    T v;
    memcpy(&v, param, sizeof v);
    return v;
}

// Both checks come before the first write, so a stop that is caught leaves the effect as it was.
void compressor_update(AudioEffectDsp* d, const AudrenCompressorParam& p) {
    if (!validate_compressor(p)) rt_fatal("audio compressor parameters");
    if (p.channels != d->channels) rt_fatal("audio compressor requires reset");
    d->p.compressor = p;
    // The new parameters are already stored and used by the next block, but the smoothing rate and
    // output gain derived below keep their old values.
    if (p.status > 1) return;
    d->last_alpha = p.attack;
    // Threshold -20 and ratio 4 give -10 * -0.75 - 3 = 4.5 dB of makeup, a factor of about 1.68
    // when output_gain is 0.
    d->makeup = p.makeup ? (p.threshold * 0.5f) * (1.0f / p.ratio - 1.0f) - 3.0f : 0.0f;
    d->output_gain = powf(10.0f, (p.output_gain + d->makeup) / 20.0f);
}

// A stored sample rate of 0 marks the first call, made by audio_effect_create on zeroed memory;
// later calls must keep the rate and maximum the lines were sized for.
void delay_update(AudioEffectDsp* d, const AudrenDelayParam& p) {
    if (!validate_delay(p)) rt_fatal("audio delay parameters");
    if (p.channels != d->channels ||
        (d->p.delay.sample_rate && (p.sample_rate != d->p.delay.sample_rate || p.delay_max != d->p.delay.delay_max)))
        rt_fatal("audio delay requires reset");
    // The lines keep their length: a new delay time needs the effect created again.
    d->p.delay = p;
}

void delay_process(AudioEffectDsp* d, const float* const* in, float* const* out, int frames) {
    const AudrenDelayParam& p = d->p.delay;
    const int n = (int)d->channels;
    const float fb = (float)p.feedback * kQ14, s = (float)p.spread * kQ14;
    // Spread moves feedback from a channel's own line to its partners, one in stereo and two
    // otherwise. With fb and s at 0.5, stereo gets 0.245 from each side, a sum of 0.98 * fb.
    const float cross = fb * s * 0.98f / (n < 4 ? 1.0f : 2.0f);
    const float lp = (float)p.lowpass * kQ14 * 0.95f;
    const float in_gain = (float)p.in_gain * kQ14, dry = (float)p.dry_gain * kQ14, wet = (float)p.out_gain * kQ14;
    static const int quad[4][2] = {{1, 2}, {0, 3}, {0, 3}, {1, 2}};
    // Each row names the two channels feeding that channel. Row 3 is a filler: channel 3 feeds
    // back only into itself.
    static const int surround[6][2] = {{2, 4}, {2, 5}, {0, 1}, {3, 3}, {0, 5}, {1, 4}};
    for (int k = 0; k < frames; k++) {
        float x[6], t[6];
        // Every line is read before any is updated, so cross feedback uses the same frame for all
        // channels.
        for (int c = 0; c < n; c++) {
            x[c] = 64.0f * in[c][k];
            t[c] = dsp_line_read(&d->line[c]);
        }
        for (int c = 0; c < n; c++) {
            const float own = n == 1 || (n == 6 && c == 3) ? fb : fb * (1.0f - s) * 0.98f;
            float back = t[c] * own;
            if (n == 2) {
                back += cross * t[1 - c];
            } else if (n == 4) {
                back += cross * (t[quad[c][0]] + t[quad[c][1]]);
            } else if (n == 6 && c != 3) {
                back += cross * (t[surround[c][0]] + t[surround[c][1]]);
            }
            // A one-pole low-pass inside the loop, so each repeat loses more treble. The 0.95 in
            // lp keeps some new signal coming in even at full lowpass.
            const float y = lp * d->history[c] + (1.0f - lp) * (x[c] * in_gain + back);
            d->history[c] = y;
            dsp_line_update(&d->line[c], y);
            out[c][k] = (x[c] * dry + t[c] * wet) * (1.0f / 64.0f);
        }
    }
}

void compressor_process(AudioEffectDsp* d, const float* const* in, float* const* out, int frames) {
    const AudrenCompressorParam& p = d->p.compressor;
    const int n = (int)d->channels;
    // The flag stays set in the stored parameters, so statistics restart with each block until an
    // update clears it.
    if (p.reset_statistics) {
        d->stats_min = 1.0f;
        d->stats_mean = 0.0f;
        memset(d->stats_last, 0, sizeof d->stats_last);
    }
    const float T = p.threshold, R = p.ratio;
    for (int k = 0; k < frames; k++) {
        float x[6], pw = 0.0f;
        for (int c = 0; c < n; c++) {
            x[c] = in[c][k];
            pw += x[c] * x[c];
        }
        pw /= (float)n;
        d->input_mean = d->input_mean + (pw - d->input_mean) * p.input_gain;
        // The floor of 1e-10 keeps silence at -100 dB instead of the logarithm of zero.
        const float L = 10.0f * log10f(fmaxf(d->input_mean, 1e-10f));
        float g;
        if (L < T - 1.5f) {
            g = 1.0f;
        } else if (L >= T + 1.5f) {
            g = powf(10.0f, ((L - T) * (1.0f / R - 1.0f)) / 20.0f);
        } else {
            // A soft knee 3 dB wide that meets both neighbours: z = 0 gives gain 1, and z = 3 with
            // ratio 4 gives -1.125 dB, the same as the straight line at T + 1.5.
            const float z = L - T + 1.5f;
            g = powf(10.0f, (z * z * ((1.0f - 1.0f / R) / -6.0f)) / 20.0f);
        }
        // A drop in gain beyond 0.08 selects attack and a rise selects release. Smaller changes
        // keep the last rate and target, so the rate does not flicker; the target moves to g once
        // the smoothed gain is within 0.001 of it.
        const float delta = d->last_target - g;
        float alpha, target;
        if (delta > 0.08f) {
            alpha = p.attack;
            target = g;
        } else if (delta < -0.08f) {
            alpha = p.release;
            target = g;
        } else {
            alpha = d->last_alpha;
            target = fabsf(d->gain_mean - g) < 0.001f ? g : d->last_target;
        }
        d->gain_mean = d->gain_mean + alpha * (g - d->gain_mean);
        d->last_target = target;
        d->last_alpha = alpha;
        const float gain = d->gain_mean * d->output_gain;
        for (int c = 0; c < n; c++) {
            out[c][k] = x[c] * d->gain_mean * d->output_gain;
            d->stats_last[c] = fabsf(x[c]);
        }
        if (gain < d->stats_min || std::isnan(d->stats_min)) d->stats_min = gain;
        // Despite its name, stats_mean holds the highest frame power since the last reset.
        if (pw > d->stats_mean || std::isnan(d->stats_mean)) d->stats_mean = pw;
    }
}

}   // namespace

// With the rate in kHz and the time in ms the product is samples: 48 * 2.5 = 120.
uint32_t dsp_sample_count(float rate, float ms) { return (uint32_t)(int64_t)rintf(rate * ms); }

void dsp_line_init(DelayLine* d, float rate, float ms) {
    d->max = d->count = dsp_sample_count(rate, ms);
    d->at = 0;
    // The extra element gives dsp_line_update a slot to write even when the length is 0. Any
    // earlier buffer is not freed here.
    d->data = (float*)calloc((size_t)d->max + 1, sizeof(float));
    if (!d->data) rt_fatal("audio effect delay allocation");
}

// Changes the length within the allocated maximum; old samples stay in the buffer.
void dsp_line_set(DelayLine* d, uint32_t n) {
    d->count = n < d->max ? n : d->max;
    d->at = 0;
}

void dsp_line_update(DelayLine* d, float v) {
    d->data[d->at] = v;
    d->at++;
    // Zero is tested first because count - 1 would wrap. A count of 4 cycles through positions 0,
    // 1 and 2.
    if (d->count == 0 || d->at >= d->count - 1) d->at = 0;
}

// Takes a power of ten, so -1 gives 0.1; anything from -5.3 down is cut to silence.
float gain10(float x) {
    if (x >= 0.0f) return 1.0f;
    if (x <= -5.3f) return 0.0f;
    return powf(10.0f, x);
}

// The caller owns the result and releases it with audio_effect_free.
AudioEffectDsp* audio_effect_create(uint32_t type, const uint8_t* param, uint32_t revision) {
    // Refused before anything is allocated: the stop may be caught and the run go on.
    switch (type) {
    case 9:
        if (!validate_compressor(block<AudrenCompressorParam>(param))) rt_fatal("audio compressor parameters");
        break;
    case 3:
        if (!validate_delay(block<AudrenDelayParam>(param))) rt_fatal("audio delay parameters");
        break;
    case 4: reverb_validate(block<AudrenReverbParam>(param)); break;
    default: rt_fatal("audio effect DSP type");
    }
    AudioEffectDsp* d = (AudioEffectDsp*)calloc(1, sizeof *d);
    if (!d) rt_fatal("audio effect allocation");
    d->type = type;
    d->revision = revision;
    // Gains start at unity, so a compressor does not fade in from the zeroed memory.
    d->stats_min = d->gain_mean = d->last_target = 1.0f;
    switch (type) {
    case 9: {
        AudrenCompressorParam p = block<AudrenCompressorParam>(param);
        d->channels = p.channels;
        // Status 0 makes compressor_update go on to compute the derived gains.
        p.status = 0;
        compressor_update(d, p);
        break;
    }
    case 3: {
        AudrenDelayParam p = block<AudrenDelayParam>(param);
        // Integer division yields whole kHz: 786432000 / 16384000 = 48.
        const float khz = (float)(p.sample_rate / 16384000u);
        for (uint32_t c = 0; c < p.channels; c++) {
            DelayLine& l = d->line[c];
            // The buffer is sized for the longest delay, while count below follows the requested
            // one.
            l.max = dsp_sample_count(khz, (float)p.delay_max);
            l.data = (float*)calloc((size_t)l.max + 1, sizeof(float));
            if (!l.data) rt_fatal("audio effect delay allocation");
            const uint32_t len = dsp_sample_count(khz, (float)p.delay);
            l.count = len < l.max ? len : l.max;
            l.at = 0;
        }
        // Must be set before delay_update, which compares it with the parameters.
        d->channels = p.channels;
        p.status = 0;
        delay_update(d, p);
        break;
    }
    case 4: reverb_create(d, block<AudrenReverbParam>(param)); break;
    }
    return d;
}

void audio_effect_update(AudioEffectDsp* d, const uint8_t* param) {
    switch (d->type) {
    case 9: compressor_update(d, block<AudrenCompressorParam>(param)); break;
    case 3: delay_update(d, block<AudrenDelayParam>(param)); break;
    case 4: reverb_update(d, block<AudrenReverbParam>(param)); break;
    default: rt_fatal("audio effect DSP type");
    }
}

void audio_effect_process(AudioEffectDsp* d, const float* const* input, float* const* output, int frames) {
    switch (d->type) {
    case 9: compressor_process(d, input, output, frames); break;
    case 3: delay_process(d, input, output, frames); break;
    case 4: reverb_process(d, input, output, frames); break;
    default: rt_fatal("audio effect DSP type");
    }
}

void audio_effect_statistics(const AudioEffectDsp* d, uint8_t* out, uint32_t size) {
    // In these cases out is left untouched.
    if (!d || size < 32 || d->type != 9) return;
    // The layout is peak power, lowest gain, then the last absolute input of each channel;
    // channels not in use stay 0.
    float s[8] = {d->stats_mean, d->stats_min};
    memcpy(s + 2, d->stats_last, sizeof d->stats_last);
    memcpy(out, s, sizeof s);
}

void audio_effect_free(AudioEffectDsp* d) {
    if (!d) return;
    // Lines never allocated are null from calloc, which free accepts.
    for (DelayLine& l : d->line) free(l.data);
    free(d);
}
