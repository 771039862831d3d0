// Audio effects: the per-slot effect state of a renderer's mixer, the parameter blocks of the
// effect records, the effect DSP (delay, standard reverb, compressor) and the 3D reverb.
#pragma once

#include <cstddef>
#include <cstdint>

// ---------------------------------------------------------------------------------------------
// Parameter blocks: the 160-byte `specific` field of an effect record (little-endian).

struct AudrenBufferMixParam {
    uint8_t input[24];
    uint8_t output[24];
    float volume[24];
    uint32_t count;
};
static_assert(sizeof(AudrenBufferMixParam) == 148);

// Also the capture effect's block.
struct AudrenAuxParam {
    uint8_t input[24];
    uint8_t output[24];
    uint32_t channels;
    uint32_t sample_rate;
    uint32_t capacity;   // ring size in samples
    uint32_t channel_max;
    uint64_t send_info;   // guest address of the send (capture) buffer
    uint64_t send_storage;
    uint64_t return_info;   // guest address of the return buffer
    uint64_t return_storage;
    uint32_t sample_size;
    uint32_t total_samples;
    uint32_t frame_samples;
    uint32_t pad;
};
static_assert(sizeof(AudrenAuxParam) == 112);

struct AudrenBiquadEffectV1 {   // below revision 15; Q14 coefficients
    uint8_t input[6];
    uint8_t output[6];
    int16_t numerator[3];
    int16_t denominator[2];
    uint8_t channels;
    uint8_t status;
};
static_assert(sizeof(AudrenBiquadEffectV1) == 24);

struct AudrenBiquadEffectV2 {   // revision 15 and later
    uint8_t input[6];
    uint8_t output[6];
    uint32_t padding;
    float numerator[3];
    float denominator[2];
    uint8_t channels;
    uint8_t status;
    uint16_t reserved;
};
static_assert(sizeof(AudrenBiquadEffectV2) == 40);

struct AudrenLimiterParam {
    uint8_t input[6];
    uint8_t output[6];
    uint16_t channel_max;
    uint16_t channels;
    int32_t sample_rate;
    int32_t lookahead_max;
    int32_t attack_time;
    int32_t release_time;
    int32_t lookahead;
    float attack;
    float release;
    float threshold;
    float input_gain;
    float output_gain;
    int32_t delay_min;
    int32_t delay_max;
    uint8_t status;
    uint8_t statistics_enabled;
    uint8_t statistics_reset;
    uint8_t reserved;
};
static_assert(sizeof(AudrenLimiterParam) == 68);

struct AudrenDelayParam {
    uint8_t input[6];
    uint8_t output[6];
    uint16_t channel_max;
    uint16_t channels;
    uint32_t delay_max;                                                // milliseconds
    uint32_t delay;                                                    // milliseconds
    uint32_t sample_rate;                                              // Hz x 16384
    uint32_t in_gain, feedback, out_gain, dry_gain, spread, lowpass;   // Q14
    uint8_t status;
    uint8_t pad[3];
};
static_assert(sizeof(AudrenDelayParam) == 56);

struct AudrenCompressorParam {
    uint8_t input[6];
    uint8_t output[6];
    uint16_t channel_max;
    uint16_t channels;
    int32_t sample_rate;
    float threshold;   // dB
    float ratio;
    int32_t attack_time;
    int32_t release_time;
    float input_gain;   // smoothing coefficient of the power average
    float attack;       // smoothing coefficients of the gain
    float release;
    float output_gain;   // dB
    uint8_t status;
    uint8_t makeup;
    uint8_t statistics;
    uint8_t reset_statistics;
};
static_assert(sizeof(AudrenCompressorParam) == 56);

struct AudrenReverbParam {
    uint8_t input[6];
    uint8_t output[6];
    uint16_t channel_max;
    uint16_t channels;
    int32_t sample_rate;   // kHz x 16384
    int32_t early_mode;    // 0..4
    int32_t early_gain;
    int32_t pre_delay;   // milliseconds x 16384
    int32_t late_mode;   // 0..3
    int32_t late_gain;
    int32_t decay;   // seconds x 16384
    int32_t hf_decay;
    int32_t coloration;
    int32_t reverb_gain;
    int32_t out_gain;
    int32_t dry_gain;   // gains and ratios Q14
    uint8_t status;
    uint8_t pad[3];
};
static_assert(sizeof(AudrenReverbParam) == 68);

struct Reverb3dParam {
    uint8_t input[6];
    uint8_t output[6];
    uint16_t channel_max;
    uint16_t channels;
    uint32_t reserved;
    uint32_t sample_rate;   // Hz
    float room_hf;          // millibels
    float hf_reference;     // Hz
    float decay_time;       // seconds
    float hf_decay_ratio;
    float room_gain;
    float reflections_gain;
    float reverb_gain;   // millibels
    float diffusion;     // percent
    float reflection_delay;
    float reverb_delay;   // seconds
    float density;        // percent
    float dry_gain;       // linear
    uint8_t status;
    uint8_t pad[3];
};
static_assert(sizeof(Reverb3dParam) == 76);
static_assert(offsetof(Reverb3dParam, status) == 72);

// ---------------------------------------------------------------------------------------------
// Effect DSP: delay (3), standard reverb (4), compressor (9)

// A delay line of the effect DSP: data holds max + 1 samples.
struct DelayLine {
    float* data;
    uint32_t max;     // capacity in samples
    uint32_t count;   // length in use, at most max
    uint32_t at;      // current position
};

struct AudioEffectDsp {
    uint32_t type;
    uint32_t revision;
    uint32_t channels;
    union {
        AudrenDelayParam delay;
        AudrenReverbParam reverb;
        AudrenCompressorParam compressor;
        uint8_t bytes[68];
    } p;
    DelayLine line[10];
    float history[6];
    // Standard reverb.
    float direct[4], previous[4];
    float decay_rate;
    uint32_t early_time[10];
    uint32_t pre_time;
    float early_gain[10];
    // Compressor.
    float input_mean, gain_mean, last_target, last_alpha, output_gain, makeup, stats_min, stats_mean;
    float stats_last[6];
};

// The block is the effect record's `specific` field; the revision number is the renderer's.
AudioEffectDsp* audio_effect_create(uint32_t type, const uint8_t* param, uint32_t revision);
void audio_effect_update(AudioEffectDsp* dsp, const uint8_t* param);
// input and output hold `channels` buffers of frames samples; an output may be its input.
void audio_effect_process(AudioEffectDsp* dsp, const float* const* input, float* const* output, int frames);
void audio_effect_statistics(const AudioEffectDsp* dsp, uint8_t* out, uint32_t size);
void audio_effect_free(AudioEffectDsp* dsp);

// Delay-line operations shared by the delay and the standard reverb.
uint32_t dsp_sample_count(float rate, float ms);
void dsp_line_init(DelayLine* d, float rate, float ms);
void dsp_line_set(DelayLine* d, uint32_t n);
inline float dsp_line_read(const DelayLine* d) { return d->data[d->at]; }
void dsp_line_update(DelayLine* d, float v);

// The standard reverb's parts of the effect DSP (audio_reverb.cpp).
void reverb_validate(const AudrenReverbParam& p);
void reverb_create(AudioEffectDsp* d, const AudrenReverbParam& p);
void reverb_update(AudioEffectDsp* d, const AudrenReverbParam& p);
void reverb_process(AudioEffectDsp* d, const float* const* in, float* const* out, int frames);

// 1 when x >= 0, 0 when x <= -5.3, otherwise 10^x.
float gain10(float x);

// ---------------------------------------------------------------------------------------------
// 3D reverb (5)

struct Delay {
    float* data;   // cap + 1 samples
    uint32_t cap;
    uint32_t delay;
    uint32_t read;
    uint32_t write;
};

struct Reverb3d {
    Reverb3dParam p;
    Delay fdn[4];
    Delay allpass1[4];
    Delay allpass2[4];
    Delay pre;      // input history for the reflections and the late input
    Delay center;   // 6 channels only
    uint32_t early_time[20];
    uint32_t reflection_time;
    float pre_previous;   // last output of the input low-pass
    float pre_gain;       // its feedback coefficient
    float pre_target;     // its input coefficient
    float early_gain, late_gain;
    float diffusion;
    float direct[4], current[4], output[4];   // damping filters of the feedback lines
    float history[4];
};

Reverb3d* audio_reverb_create(const Reverb3dParam& param);
void audio_reverb_update(Reverb3d* reverb, const Reverb3dParam& param);
void audio_reverb_process(Reverb3d* reverb, const float* const* input, float* const* output, int frames);
void audio_reverb_free(Reverb3d* reverb);

// ---------------------------------------------------------------------------------------------
// Per-slot state in the mixer's effect table

struct EffectState {
    // 3D reverb.
    Reverb3d* reverb;
    Reverb3dParam param;   // the last parameters taken in
    int32_t pending;       // param must be taken in before the next frame
    // Limiter.
    float* delay;   // channels x delay_max look-ahead samples
    float detector[6], compression[6], peak[6], minimum[6];
    int32_t position[6];
    int32_t delay_max;
    int32_t channels;
    // Delay, standard reverb, compressor.
    AudioEffectDsp* dsp;
    uint32_t type;          // the type the state was built for
    uint8_t wire[160];      // the `specific` block of the last record taken in
    float biquad_z[6][2];   // biquad filter state per channel
    float numerator[3];
    float denominator[2];
    uint8_t biquad_channels;
};

// Sample conversions of the auxiliary and capture effects.
int32_t effect_integer(float x, bool infinite_is_zero);
uint32_t effect_counter_add(uint32_t cpu, uint32_t dsp, uint32_t count);
