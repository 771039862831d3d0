// Audio renderer: the audren:u service, its renderers and render threads, the update exchange,
// the mixer and the renderer's output to the host audio device.
#pragma once

#include <cstddef>
#include <cstdint>

#include "runtime/services/ipc.h"
#include "platform/plat.h"

// ---------------------------------------------------------------------------------------------
// Wire records (little-endian, as the guest lays them out)

struct AudrenParameter {
    int32_t sample_rate;
    int32_t sample_count;
    int32_t mix_buffer_count;
    int32_t submix_count;
    int32_t voice_count;
    int32_t sink_count;
    int32_t effect_count;
    int32_t performance_frame_count;
    uint8_t voice_drop_enabled;
    uint8_t unknown;
    uint8_t rendering_device;
    uint8_t execution_mode;
    int32_t splitter_count;
    int32_t splitter_destination_count;
    uint32_t external_context_size;
    uint32_t revision;   // "REV" and '0' + n
};
static_assert(sizeof(AudrenParameter) == 52);

struct AudrenHeader {
    uint32_t revision;
    uint32_t behavior;
    uint32_t memory_pools;
    uint32_t voices;
    uint32_t voice_resources;
    uint32_t effects;
    uint32_t mixes;
    uint32_t sinks;
    uint32_t performance;
    uint32_t splitters;
    uint32_t render_info;
    uint32_t reserved[4];
    uint32_t total;
};
static_assert(sizeof(AudrenHeader) == 64);

struct AudrenPoolIn {
    uint64_t address;
    uint64_t size;
    uint32_t state;
    uint32_t pad[3];
};
static_assert(sizeof(AudrenPoolIn) == 32);

struct AudrenPoolOut {
    uint32_t state;
    uint32_t pad[3];
};
static_assert(sizeof(AudrenPoolOut) == 16);

struct AudrenChannelIn {
    uint32_t id;
    float mix[24];
    uint8_t in_use;
    uint8_t pad[11];
};
static_assert(sizeof(AudrenChannelIn) == 112);

// Q14 coefficients.
struct AudrenBiquad {
    uint8_t enable;
    uint8_t pad;
    int16_t numerator[3];
    int16_t denominator[2];
};
static_assert(sizeof(AudrenBiquad) == 12);

struct AudrenBiquadFloat {
    uint8_t enable;
    uint8_t pad[3];
    float numerator[3];
    float denominator[2];
};
static_assert(sizeof(AudrenBiquadFloat) == 24);

struct AudrenWaveBuffer {
    uint64_t address;
    uint64_t size;
    int32_t start;
    int32_t end;
    uint8_t loop;
    uint8_t end_of_stream;
    uint8_t sent;
    uint8_t pad;
    int32_t loop_count;
    uint64_t context_address;
    uint64_t context_size;
    int32_t loop_start;
    int32_t loop_end;
};
static_assert(sizeof(AudrenWaveBuffer) == 56);

enum : uint8_t { FMT_INVALID = 0, FMT_PCM8 = 1, FMT_PCM16 = 2, FMT_PCM24 = 3, FMT_PCM32 = 4, FMT_PCMF32 = 5, FMT_ADPCM = 6 };

struct AudrenVoiceIn {
    uint32_t id;
    uint32_t node_id;
    uint8_t is_new;
    uint8_t in_use;
    uint8_t play_state;
    uint8_t sample_format;
    uint32_t sample_rate;
    int32_t priority;
    int32_t sort_order;
    uint32_t channel_count;
    float pitch;
    float volume;
    AudrenBiquad biquads[2];
    uint32_t wave_buffer_count;
    uint16_t wave_buffer_index;
    uint16_t pad0;
    uint32_t pad1;
    uint64_t extra_address;
    uint64_t extra_size;
    int32_t mix_id;
    uint32_t splitter_id;
    AudrenWaveBuffer wave_buffers[4];
    int32_t channel_ids[6];
    uint8_t clear_voice_drop;
    uint8_t flush_wave_buffer_count;
    uint8_t pad2[2];
    uint8_t flags;
    uint8_t pad3;
    uint8_t src_quality;
    uint8_t pad4[17];
};
static_assert(sizeof(AudrenVoiceIn) == 368);

// From revision 15: float filters; every field from wave_buffer_count on sits 24 bytes later.
struct AudrenVoiceInV2 {
    uint8_t prefix[36];
    AudrenBiquadFloat biquads[2];
    uint8_t tail[308];
};
static_assert(sizeof(AudrenVoiceInV2) == 392);

struct AudrenVoiceOut {
    uint64_t played_samples;
    uint32_t wave_buffers_consumed;
    uint32_t voice_drops;
};
static_assert(sizeof(AudrenVoiceOut) == 16);

struct AudrenEffectIn {
    uint8_t type;
    uint8_t is_new;
    uint8_t enabled;
    uint8_t pad0;
    int32_t mix_id;
    uint64_t buffer_address;
    uint64_t buffer_size;
    int32_t order;
    uint32_t pad1;
    uint8_t specific[160];
};
static_assert(sizeof(AudrenEffectIn) == 192);

struct AudrenMixIn {
    float volume;
    uint32_t sample_rate;
    int32_t buffer_count;
    uint8_t in_use;
    uint8_t dirty;
    uint8_t pad0[2];
    int32_t mix_id;
    uint32_t effect_count;
    uint32_t node_id;
    uint32_t pad1[2];
    float mix[24][24];   // [source buffer][destination buffer]
    int32_t dest_mix_id;
    uint32_t dest_splitter_id;
    uint32_t pad2;
};
static_assert(sizeof(AudrenMixIn) == 2352);

enum : uint8_t { SINK_INVALID = 0, SINK_DEVICE = 1, SINK_CIRCULAR = 2 };

struct AudrenSinkIn {
    uint8_t type;
    uint8_t in_use;
    uint8_t pad0[2];
    uint32_t node_id;
    uint64_t pad1[3];
    char name[256];   // device: the name; circular: a CircularSinkParam at its start
    uint32_t input_count;
    int8_t inputs[6];
    uint8_t pad2;
    uint8_t downmix_enabled;
    float downmix[4];
    uint8_t unused[4];
};
static_assert(sizeof(AudrenSinkIn) == 320);

struct CircularSinkParam {
    uint64_t address;
    uint32_t size;
    uint32_t channels;
    uint32_t samples;
    uint32_t last_read;
    uint8_t format;
    uint8_t reserved[3];
    uint8_t input[6];
    uint8_t padding[2];
};
static_assert(sizeof(CircularSinkParam) == 40);

struct AudrenSinkOut {
    uint32_t last_written_offset;
    uint32_t pad0;
    uint64_t pad1[3];
};
static_assert(sizeof(AudrenSinkOut) == 32);

// ---------------------------------------------------------------------------------------------
// Renderer state (host memory)

enum : uint8_t { SV_STOPPED = 0, SV_STARTED = 1, SV_PAUSED = 2, SV_STOPPING = 3 };

struct ServerVoice {
    AudrenVoiceIn in;
    AudrenBiquadFloat float_biquads[2];
    uint8_t use_float_biquads;
    AudrenWaveBuffer buffers[4];
    uint8_t valid[4];
    uint8_t pending[4];
    uint8_t state;
    uint32_t flush;
    uint32_t flush_from;
    uint32_t index;
    uint64_t offset;
    double fraction;
    int32_t loops_done;
    uint64_t played;
    uint32_t consumed;
    uint32_t drops;
    struct {
        int16_t history[2];
        int32_t buffer;
        uint64_t at;
    } adpcm;
    float biquad_state[2][6][2];
    // Guest ranges checked when the records were taken in: slot k's samples, its ADPCM start
    // context, and the voice's ADPCM coefficient table. What failed the check plays silence.
    uint8_t data_ok[4];
    uint8_t context_ok[4];
    uint8_t table_ok;
};

struct SplitInfo {
    int32_t ndest;
    int32_t* ids;
    int32_t cap;   // room in ids; the list grows only when a record needs more
};

struct SplitDest {
    float vol[24];
    int32_t dest;
    uint8_t used;
    AudrenBiquadFloat biquads[2];
    float state[2][2];
};

struct EffectState;   // the effects' own per-slot state
struct AudioPort;     // a host audio device (audio_port.h)

constexpr int AUDIO_RING_FRAMES = 16384;
constexpr int AUDIO_FADE_FRAMES = 256;   // the longest cross-fade over a trim

struct Mixer {
    float* buf;
    int32_t nbuf;
    int32_t frame;
    int32_t* offset;
    SplitInfo* split;
    int32_t nsplit;
    SplitDest* dest;
    int32_t ndest;
    // Output to the device. wr is written by the render thread, rd by the device callback (or by
    // the push while there is no device); both and the counters are accessed atomically.
    AudioPort* stream;
    int32_t device_ok;
    int32_t rate;
    float ring[2 * AUDIO_RING_FRAMES];
    uint64_t wr, rd, underruns, overruns, missing_frames, callback_frames, callback_nonzero;
    uint64_t trimmed;   // frames dropped from the queue's old end to bring it back to its target
    int32_t playing, ready;
    // The callback's own: waiting for the prefill after an underrun, and how long (in frames
    // pulled) the queue has stayed above its target, with the least excess over that time.
    int32_t refill;
    uint64_t above_frames, above_min;
    // A trim's cross-fade (callback only): the frames the old position would have played next,
    // faded out over the first fade_len frames played from the new one.
    float fade_old[2 * AUDIO_FADE_FRAMES];
    int32_t fade_len, fade_pos;
    uint64_t flush_until;
    uint32_t stop_epoch, callback_epoch;
    // Effects.
    EffectState* effect;
    int32_t* effect_order;
    uint32_t effect_reported;
    // Circular sinks, one entry per sink.
    uint64_t* sink_address;
    uint32_t *sink_size, *sink_offset, *sink_old, *sink_written;
    // Once-only warnings: 4 voice channel count, 0x20 no device sink, 0x40 sink memory, 0x80 an
    // effect's guest buffer.
    uint32_t reported;
    float voice_scratch[6][1024];
    // The resampling plan of up to eight voices: per output sample, the interpolation weight and
    // the source samples stepped over before it. Rows are padded so that they fall in different
    // cache sets.
    double plan_frac[8][1024 + 8];
    int32_t plan_pos[8][1024 + 16];
    float filter_scratch[1024];
    float output_scratch[2048];
    double level_sum, level_peak;
    uint64_t level_count, level_frames;
    int32_t first_sound_logged;
    int32_t prefill;   // 5 ms blocks
};

struct AudioRenderer {
    AudrenParameter param;
    PlatMutex lock;
    PlatThread* thread;
    int32_t running;   // atomic
    uint32_t state;    // 0 started, 1 stopped
    uint32_t revision;
    uint32_t time_limit;
    uint32_t event;    // writable end of the frame event
    int32_t logged;
    uint64_t behavior_flags;
    uint64_t elapsed_frames;
    uint64_t stop_released, empty_played, flushed, logged_released;
    ServerVoice* voices;
    AudrenPoolIn* pools;
    AudrenMixIn* mixes;
    AudrenSinkIn* sinks;
    AudrenEffectIn* effects;
    AudrenChannelIn* channels;
    Mixer* mixer;
};

// ---------------------------------------------------------------------------------------------
// Service and renderer (audren.cpp)

int audren_renderers_live();
// The renderer's session handler and close callback (IAudioRenderer).
void renderer_handler(IpcSession* s, const IpcRequest* rq, IpcResponse* rs);
void renderer_close(void* state);
// Creates a renderer from checked open parameters, with its render thread when thread is set
// (tests step frames themselves); every refusal stops the program.
AudioRenderer* audren_create(const AudrenParameter* p, int thread);
void audren_destroy(AudioRenderer* r);
// One frame as the render thread runs it: under the lock, when started, prepare the voices, mix,
// advance the voices and count the frame.
void audren_frame(AudioRenderer* r);
void voices_prepare(AudioRenderer* r);
void advance_voice(AudioRenderer* r, ServerVoice* v, double frame_s);

// Revision helpers: the number n of "REV" '0'+n, and "revision n or later".
inline int audren_rev_number(uint32_t rev) { return rev >= 0x30000000u ? (int)(rev >> 24) - 0x30 : 0; }
inline bool audren_rev_at_least(uint32_t rev, int n) { return rev >= (uint32_t)(0x30 + n) << 24; }

// 1 when [addr, addr + size) is mapped guest memory the guest may read (and write, with write).
int audio_guest_range(uint64_t addr, uint64_t size, int write);
// A refused request or record: the IPC backtrace, then a fatal "audren: <reason>".
[[noreturn]] void audren_refuse(const char* reason);
// QUIL_AUDIO_STATS is set (and not "0"); read once.
bool audio_stats_on();
// The device name that IAudioDevice and nn::audio report.
constexpr char AUDIO_DEVICE_NAME[] = "AudioTvOutput";

// A wave buffer without samples.
inline bool audio_buffer_empty(const AudrenWaveBuffer& b) { return !b.address || !b.size || b.start >= b.end; }
inline bool audio_loops_forever(const AudrenWaveBuffer& b) { return b.loop && b.loop_count < 0; }
// The playback speed factor a voice uses (its pitch when above 0, else 1), capped so that a voice
// takes at most 256 source samples per output sample.
double audio_voice_pitch(const ServerVoice* v, int renderer_rate);

// ---------------------------------------------------------------------------------------------
// Update (audren_update.cpp)

void request_update(AudioRenderer* r, uint64_t in, uint64_t in_size, uint64_t out, uint64_t out_size,
                    uint64_t perf_size);
// The bytes of the update output for the renderer's counts at a revision.
uint32_t audren_output_size(const AudioRenderer* r, uint32_t revision);
void audio_mixer_update_routing(AudioRenderer* r, const uint8_t* split, uint32_t split_size, const uint8_t* mix,
                                uint32_t mix_size, int nmix);

// ---------------------------------------------------------------------------------------------
// Mixer (audren_mix.cpp)

void audio_mixer_open(AudioRenderer* r);
void audio_mixer_close(AudioRenderer* r);
void audio_mixer_render(AudioRenderer* r);
// The samples of mix buffer b.
inline float* audio_mix_buffer(const Mixer* m, int b) { return m->buf + (size_t)b * m->frame; }
// The transposed direct-form biquad of the voices, splitters and the biquad effect, in place on s
// with state z = {z1, z2}; the denominator is added as stored.
void audio_biquad(const float b[3], const float a[2], float z[2], float* s, int frames);
// A splitter destination's samples: in itself when no filter is on, else out holding the copy.
const float* splitter_filter(SplitDest* d, const float* in, float* out, int frames);
// Mix m exists: an index in 0..submix_count whose record is in use.
bool mix_valid(const AudioRenderer* r, int m);

// ---------------------------------------------------------------------------------------------
// Output and IAudioDevice (audio_out.cpp)

void output_open(AudioRenderer* r);
void output_close(AudioRenderer* r);
void audio_mixer_set_running(AudioRenderer* r, int running);
// The sink stage, level statistics and device push of one rendered frame.
void output_frame(AudioRenderer* r);
uint32_t audio_mixer_sink_written(AudioRenderer* r, int sink);
// The device callback: fills bytes of interleaved stereo float from the mixer's ring.
void sdl_pull(void* mixer, uint8_t* out, int bytes);
int prefill_blocks_for(const char* ms);
void audio_device_handler(IpcSession* s, const IpcRequest* rq, IpcResponse* rs);
// The process-wide device volume set through IAudioDevice.
float audio_device_volume();

// ---------------------------------------------------------------------------------------------
// Effects (audio_effects.cpp)

// Sets up the mixer's per-effect state (mixer->effect); 0 when it cannot be allocated.
int audio_mixer_effects_open(AudioRenderer* r);
void audio_mixer_effects_close(AudioRenderer* r);
void audio_mixer_update_effects(AudioRenderer* r);
void mix_effects(AudioRenderer* r, int mix);
void audio_mixer_effect_result(AudioRenderer* r, uint32_t index, uint8_t* out, uint32_t size);
