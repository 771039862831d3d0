// The game's sound system on the platform's audio renderer: one SoundSystem (a pool layer of sound
// data records and players under a renderer layer with a fixed mix graph of a final mix, four
// sub-mixes and their reverbs and delays), audio memory in pools the renderer has attached, sound
// data loaded from files or memory, players that queue wave buffers of memory sounds or feed a
// streamed voice from a thread of their own, and the audio update thread that paces the renderer
// and steps every player.
#pragma once

#include <cstddef>
#include <cstdint>

#include "game/foundation/app_callable.h"
#include "game/foundation/app_job.h"
#include "game/foundation/app_thread.h"
#include "game/foundation/handles.h"
#include "game/foundation/range.h"
#include "game/foundation/worker_pool.h"
#include "game/packages/pkg_fs.h"
#include "platform_modules/plt.h"

struct SoundSystem;
struct SoundPlayer;
struct SoundData;
struct AudioMemoryPool;
struct AudioBuffer;

// ---------------------------------------------------------------------------------------------
// Audio memory (pools the renderer reads, and reference-counted parts of them)

struct AudioMemoryPoolOps {
    void (*dtor)(AudioMemoryPool* self);
    void (*destroy)(AudioMemoryPool* self);
    void* (*allocate)(AudioMemoryPool* self, uint64_t size, uint64_t alignment);
    void (*free)(AudioMemoryPool* self, void* address);
    void (*create)(AudioMemoryPool* self, uint64_t size);
};

struct AudioMemoryPool {
    const AudioMemoryPoolOps* ops;
    int32_t refs;
    PltAudioPool record;
    uint8_t* data;          // 4 KiB-aligned
    uint64_t requested;
    uint64_t size;          // requested, rounded up to 4 KiB
    PltMutex mutex;         // recursive: allocation and every platform call on the record
};

// The one pool of the whole run, carved with the range allocator.
struct SharedAudioPool {
    AudioMemoryPool base;
    RangeHeap range;
    char name[128];
};

// A pool made for one buffer that did not fit into the shared one.
struct DedicatedAudioPool {
    AudioMemoryPool base;
    uint8_t* start;
    uint8_t* cursor;
    uint8_t* end;
};

struct AudioBufferOps {
    void (*dtor)(AudioBuffer* self);
    void (*destroy)(AudioBuffer* self);
};

struct AudioBuffer {
    const AudioBufferOps* ops;
    int32_t refs;
    uint8_t* base;      // shared case: the part
    uint8_t* cursor;
    uint8_t* end;
    uint8_t* shared;    // the part's address in the shared pool; null: a dedicated pool
    AudioMemoryPool* pool;
};


SharedAudioPool* gsys_audio_shared_pool_new(const char* name);
void gsys_audio_pool_add_ref(AudioMemoryPool* p);
void gsys_audio_pool_release(AudioMemoryPool* p);
// A buffer of size bytes (4 KiB rounded) holding one reference, from the system's shared pool when
// it has room, else in a dedicated pool registered with the system's renderer.
AudioBuffer* gsys_audio_buffer_new(SoundSystem* s, uint64_t size);
// A piece of the buffer; null past its end.
void* gsys_audio_buffer_alloc(AudioBuffer* b, uint64_t size, uint64_t alignment);
uint8_t* gsys_audio_buffer_address(const AudioBuffer* b);
void gsys_audio_buffer_add_ref(AudioBuffer* b);
void gsys_audio_buffer_release(AudioBuffer* b);
// Replaces *slot by b (which brings its own reference), releasing what the slot held.
void gsys_audio_buffer_assign(AudioBuffer** slot, AudioBuffer* b);
// Blocks until the renderer has attached the pool (0.5 ms polls).
void gsys_audio_pool_wait_attached(AudioMemoryPool* p);
void gsys_audio_pool_retire(SoundSystem* s, AudioMemoryPool* p);
void gsys_audio_pool_reap(SoundSystem* s);

// ---------------------------------------------------------------------------------------------
// Sound data

// The sound file header, 24 bytes at file offset 0.
struct SoundFileHeader {
    uint32_t format;
    uint32_t body_size;
    uint16_t sample_rate;
    uint8_t stereo;
    uint8_t unused11;
    uint32_t sample_count;   // the end when not looping
    uint32_t loop_start;
    uint32_t loop_end;
};
static_assert(sizeof(SoundFileHeader) == 24);

constexpr uint64_t kSoundFileHeader = 24;
constexpr uint64_t kSoundChannelHeader = 96;
constexpr uint64_t kSoundChannelInfo = 128;
constexpr uint64_t kSoundStreamHeader = 40;
constexpr uint32_t kSoundHeadBytes = 0x24000;   // what a streamed sound keeps of its head
constexpr uint32_t kSoundSampleExtra = 288;     // the channel records' room with alignment
constexpr uint32_t kSoundTextRate = 22000;

// Formats the players know: 3 and 8 decode from memory, 9 is streamed.
enum : uint32_t { kSoundMemoryA = 3, kSoundMemory = 8, kSoundStreamed = 9 };

struct SoundChannel {
    uint8_t* info;      // 128 bytes, 64-aligned: the platform's information block
    uint8_t* header;    // 96 bytes, 4-aligned
    uint8_t* samples;   // 64-aligned
};

struct SoundData {
    int32_t refs;
    StreamObject* stream;
    uint32_t load_state;        // atomic: 1 header asked, 2 streamed head, 3 whole
    SoundFileHeader header;
    uint8_t load_whole;
    uint32_t loaded_size;
    uint8_t* memory;
    AudioBuffer* sample_block;  // format 8
    int64_t channel_size;
    uint8_t reads_expected;
    uint8_t reads_done;         // atomic
    SoundChannel channels[2];
    uint8_t loaded;             // atomic: the body is in memory
    uint8_t buffers_made;       // atomic
    uint8_t calls_pending;      // atomic: header and stream-body calls queued and not yet run out
    SoundData* chained;
    SoundData* next;
    SoundData* prev;
    uint8_t image_body;         // the memory buffer is a caller's image, not the record's
};
static_assert(offsetof(SoundData, refs) == 0);

enum : uint32_t { kLoadAsked = 1, kLoadHead = 2, kLoadWhole = 3 };

// gsys_sound_data_add_ref and gsys_sound_data_release: game/foundation/handles.h.
// The load state, written by the loader's jobs and read on other threads.
inline uint32_t gsys_load_state(const SoundData* d) { return __atomic_load_n(&d->load_state, __ATOMIC_ACQUIRE); }
inline void gsys_load_state_set(SoundData* d, uint32_t v) { __atomic_store_n(&d->load_state, v, __ATOMIC_RELEASE); }
void gsys_sound_data_on_header(SoundData* d);
void gsys_sound_data_on_body(SoundData* d);
void gsys_sound_data_free_block(void* block);
void gsys_sound_data_destroy(SoundData* d);
SysHandleB gsys_sound_data_load(SoundSystem* s, const StreamHandle* stream, bool load_whole);
SysHandleB gsys_sound_data_open(SoundSystem* s, const char* name, uint32_t flags);
SysHandleB gsys_sound_data_from_memory(SoundSystem* s, const uint8_t* image);
SysHandleB gsys_sound_data_from_text(SoundSystem* s, const char* text);
// The checks a sound file's header gets before its sizes are trusted: the body within the
// file's size bytes (UINT64_MAX: not known), and for format 8 channel blocks of at least their
// 96-byte header and one frame.
bool gsys_sound_file_valid(const SoundFileHeader& h, uint64_t file_size, const char* name);
// Format 8: the bytes of sample data of each channel, after its 96-byte header.
int64_t gsys_sound_channel_size(const SoundFileHeader& h);
// A stream header the decoder can take: one or two channels at a rate it knows.
bool gsys_stream_header_valid(const uint8_t* stream_header);
// Where a streamed sound's data ends in its file: after the two headers and the stream header's
// length, cut at the bytes there are (with a log line).
uint64_t gsys_stream_data_end(const uint8_t* stream_header, uint64_t available, const char* name);

// ---------------------------------------------------------------------------------------------
// Players

// A wave buffer as handed to the platform, and the player's in-use byte.
struct WaveBufferSlot {
    PltWaveBuffer wave;
    uint8_t pad48[16];
    uint8_t in_use;
    uint8_t pad65[7];
};
static_assert(sizeof(WaveBufferSlot) == 72 && offsetof(WaveBufferSlot, in_use) == 64);

// The player's own sub-mix with a capture and a delay effect, and its level meter.
struct SoundEffectSet {
    PltAudioMix submix;
    PltAudioEffect capture;
    PltAudioEffect delay;
    AudioBuffer* capture_return;   // capture buffer 2
    AudioBuffer* capture_send;     // capture buffer 1
    OwnedBlock* read_buffer;       // 1024-aligned, game heaps
    AudioBuffer* delay_buffer;
    float peak;
    float mean;
    uint64_t end_deadline;         // ticks; 0 = not set
};
static_assert(sizeof(SoundEffectSet) == 72);

struct SoundListener {
    float x, y, z;
    float yaw;   // radians
};

struct SoundEmitter;
struct SoundEmitterOps {
    void (*dtor)(SoundEmitter* self);
    void (*destroy)(SoundEmitter* self);
};
struct SoundEmitter {
    const SoundEmitterOps* ops;
    int32_t unused8;
    int32_t refs;
    SoundListener* listener;
    float x, y, z;
    float near_distance, far_distance;
};
static_assert(offsetof(SoundEmitter, refs) == 12);

struct SoundPlayerOps {
    void (*dtor)(SoundPlayer* self);                     // 0
    void (*destroy)(SoundPlayer* self);                  // 1
    void (*acquire_voices)(SoundPlayer* self);           // 2
    void (*play)(SoundPlayer* self);                     // 3
    void (*stop)(SoundPlayer* self);                     // 4
    uint64_t (*position)(SoundPlayer* self);             // 5
    float (*peak)(SoundPlayer* self);                    // 6
    void (*set_pitch)(SoundPlayer* self, float ratio);   // 7
    bool (*set_gains)(SoundPlayer* self, float l, float r);   // 8
    bool (*set_gain)(SoundPlayer* self, float g);             // 9
    void (*params_reset)(SoundPlayer* self);             // 10
    void* unused11[3];
    void (*set_data)(SoundPlayer* self, const SysHandleB* data);   // 14
    void (*prepare)(SoundPlayer* self);                  // 15
    void (*start)(SoundPlayer* self);                    // 16
    void (*release_visit)(SoundPlayer* self);            // 17: empty
    void (*stop_step)(SoundPlayer* self);                // 18
    void* unused19;
    void (*release_voices)(SoundPlayer* self);           // 20
    void (*post_start_job)(SoundPlayer* self, uint64_t unused);   // 21
    void (*gains_apply)(SoundPlayer* self);              // 22
    uint32_t (*start_work)(SoundPlayer* self);           // 23: 0 once the start-up work is done
};
static_assert(offsetof(SoundPlayerOps, set_data) == 14 * 8 && offsetof(SoundPlayerOps, start_work) == 23 * 8);

// Player states.
enum : uint8_t {
    kPlayerFree = 0,
    kPlayerTaken = 1,
    kPlayerData = 2,
    kPlayerPrepared = 3,
    kPlayerAcquiring = 4,
    kPlayerAcquired = 5,
    kPlayerPlaying = 6,
    kPlayerEnded = 7,
};
// Statuses once playing: from memory through wave buffers, or through the stream thread.
enum : uint32_t { kStatusMemory = 13, kStatusStream = 14 };
// Stop requests and memory end phases.
enum : uint8_t { kStopNone = 0, kStopAsked = 1, kStopDone = 2 };
enum : uint8_t { kEndLooping = 0, kEndTail = 1, kEndFinished = 2, kEndStopped = 3 };

struct SoundPlayer {
    const SoundPlayerOps* ops;
    SysHandleB data;
    uint8_t* data_pointer;
    int32_t tag;
    uint32_t prepare_word;
    int32_t refs;
    uint32_t status;
    uint8_t end_phase;
    uint8_t stop_request;      // atomic
    uint8_t streams_from_file;
    float gain_l_applied, gain_r_applied;
    uint32_t bus;
    AppFunctionJob* start_job;
    float fade_current[2];
    float fade_target[2];
    float fade_start[2];
    float fade_elapsed;
    float fade_duration;
    uint64_t fade_tick;
    int32_t loop_count;
    uint32_t sample_rate;
    float gain_l, gain_r;
    uint32_t start_offset_ms;
    uint32_t start_offset_samples;
    uint8_t prepare_pending;
    uint8_t play_pending;      // read atomically by the sound table
    uint8_t option;
    uint8_t effects_wanted;
    uint8_t pause_request, resume_request, paused;   // atomic
    uint8_t looping;
    int32_t loops_left;
    uint32_t start_sample;
    uint8_t voices_acquired;
    uint8_t state;
    uint8_t gains_dirty;
    float gain_l_apply, gain_r_apply;
    uint8_t is3d;
    SoundEmitter* emitter;
    SysHandleA self;
    uint8_t channel_count;
    uint8_t stream_header_ready;   // atomic
    uint8_t stream_header_asked;
    uint64_t stream_header_offset;
    uint8_t stream_header[kSoundStreamHeader];
    AppThread* stream_thread;
    PltAudioMix* destination;
    PltAudioVoice voices[2];
    PltAudioDecoder* decoder;
    void* decoder_work;
    uint64_t decoder_work_size;
    AudioBuffer* stream_buffer;
    WaveBufferSlot slots[2][4];
    SoundEffectSet effects;
    uint64_t play_position;
    int64_t last_played;
    uint8_t wrapped;
    SoundPlayer* next;
    SoundPlayer* prev;
};
static_assert(offsetof(SoundPlayer, refs) == 32 && offsetof(SoundPlayer, data) == 8);

extern const SoundPlayerOps gsys_player_ops;

// Ticks per second of the system tick, read by the fade step.
extern uint64_t gsys_tick_frequency;

void gsys_player_construct(SoundPlayer* p);
void gsys_player_dtor(SoundPlayer* p);
void gsys_player_delete(SoundPlayer* p);
void gsys_player_base_destroy(SoundPlayer* p);
// gsys_sound_add_ref and gsys_sound_release: game/foundation/handles.h.
void gsys_player_last_release(SoundPlayer* p);
void gsys_player_post_start_job(SoundPlayer* p, uint64_t unused);
bool gsys_player_live(const SoundPlayer* p);   // the voices are live

void gsys_player_play(SoundPlayer* p);
void gsys_player_stop(SoundPlayer* p);
void gsys_player_set_data(SoundPlayer* p, const SysHandleB* data);
void gsys_player_prepare(SoundPlayer* p);
void gsys_player_stop_step(SoundPlayer* p);
void gsys_player_release_voices(SoundPlayer* p);
void gsys_player_effects_clear(SoundEffectSet* e);
void gsys_player_params_reset(SoundPlayer* p);
uint64_t gsys_player_position(SoundPlayer* p);
float gsys_player_peak(SoundPlayer* p);
void gsys_player_set_pitch(SoundPlayer* p, float ratio);
bool gsys_player_set_gains(SoundPlayer* p, float l, float r);
bool gsys_player_set_gain(SoundPlayer* p, float g);
void gsys_sound_set_params(SoundPlayer* p, float l, float r, float fade_seconds);

void gsys_player_acquire_voices(SoundPlayer* p);
void gsys_player_effects_create(SoundPlayer* p);
void gsys_player_start(SoundPlayer* p);
uint32_t gsys_player_queue_buffers(SoundPlayer* p, uint32_t first);
void gsys_player_update(SoundPlayer* p);
void gsys_player_gains_apply(SoundPlayer* p);
// The caller holds the sound system's mutex.
void gsys_player_mix_apply(SoundPlayer* p, float l, float r);
// Six output gains at positions 0, 1, 2, 3, 6 and 7 of out.
void gsys_pan_3d(const SoundEmitter* e, float volume, float out[8]);
// The stream thread's body (the player holds a reference for it).
void gsys_player_stream_run(SoundPlayer* p);

SysHandleA gsys_sound_player_create(SoundSystem* s, const SysHandleB* data, uint32_t list);
SysHandleA gsys_sound_play(SoundSystem* s, const SysHandleB* data, float gain_l, float gain_r, int32_t loops,
                           uint32_t sample_rate, uint32_t start_ms, bool option, bool effects);
void gsys_sound_play_once(SoundSystem* s, const SysHandleB* data, float gain_l, float gain_r, int32_t loops,
                          uint32_t sample_rate, uint32_t start_ms, bool option);

// ---------------------------------------------------------------------------------------------
// The sound system

// The game's reverb record: a level, then the eleven I3DL2 parameters in that model's order with
// its four levels as integers.
struct ReverbParams {
    float level;
    int32_t room;
    int32_t room_hf;
    float decay_time;
    float decay_hf_ratio;
    int32_t reflections;
    float reflections_delay;
    int32_t reverb;
    float reverb_delay;
    float diffusion;
    float density;
    float hf_reference;
};
static_assert(sizeof(ReverbParams) == 48);

// Three levels, the delay time in milliseconds and a fourth level.
struct DelayParams {
    float p0, p1, p2;
    float time_ms;
    float p4;
};

struct RetiredPool {
    RetiredPool* prev;
    RetiredPool* next;
    AudioMemoryPool* pool;   // one reference
};

struct EffectSetVector {
    SoundEffectSet* begin;
    SoundEffectSet* end;
    SoundEffectSet* cap;
};

struct SoundSystemOps {
    void (*dtor)(SoundSystem* self);                                                      // 0
    void (*destroy)(SoundSystem* self);                                                   // 1
    void (*renderer_init)(SoundSystem* self);                                             // 2
    SysHandleB (*data_load)(SoundSystem* self, const StreamHandle* stream, bool whole);   // 3
    SysHandleB (*data_open)(SoundSystem* self, const char* name, uint32_t flags);         // 4
    SysHandleB (*data_from_memory)(SoundSystem* self, const uint8_t* image);              // 5
    SysHandleB (*data_from_text)(SoundSystem* self, const char* text);                    // 6
    SysHandleA (*play)(SoundSystem* self, const SysHandleB* data, float l, float r, int32_t loops, uint32_t rate,
                       uint32_t start_ms, bool option, bool effects);                     // 7
    SysHandleA (*player_create)(SoundSystem* self, const SysHandleB* data, uint32_t list);   // 8
    void (*frame)(SoundSystem* self);                                                     // 9
    void (*data_unlink)(SoundSystem* self, SoundData* d);                                 // 10
    bool (*data_free)(SoundSystem* self, SoundData* d);                                   // 11
    void (*data_keep)(SoundSystem* self, const SysHandleB* h);                            // 12
    void (*player_retire)(SoundSystem* self, SoundPlayer* p);                             // 13
    void (*player_free)(SoundSystem* self, SoundPlayer* p);                               // 14
    void (*play_once)(SoundSystem* self, const SysHandleB* data, float l, float r, int32_t loops, uint32_t rate,
                      uint32_t start_ms, bool option);                                    // 15
    void (*pause_all)(SoundSystem* self);                                                 // 16
    void (*resume_all)(SoundSystem* self);                                                // 17
    void (*stop_all)(SoundSystem* self);                                                  // 18
    bool (*players_idle)(SoundSystem* self);                                              // 19
    void (*set_reverb_params)(SoundSystem* self, const ReverbParams* p);                  // 20
    void (*set_reverb_enabled)(SoundSystem* self, bool on);                               // 21
    void (*set_delay_params)(SoundSystem* self, const DelayParams* p);                    // 22
    void (*set_delay_enabled)(SoundSystem* self, bool on);                                // 23
    void (*pool_retire)(SoundSystem* self, AudioMemoryPool* p);                           // 24
    SoundData* (*data_take)(SoundSystem* self);                                           // 25
    SoundPlayer* (*player_take)(SoundSystem* self, uint32_t list);                        // 26
};
static_assert(offsetof(SoundSystemOps, frame) == 9 * 8 && offsetof(SoundSystemOps, player_take) == 26 * 8);

// Sub-mixes A and B take the memory sounds, C and D the streamed ones; B and D carry the effects.
enum { kSubA = 0, kSubB = 1, kSubC = 2, kSubD = 3 };
// The effects in their order: reverb B, delay B, reverb D, delay D; their buffers: delay B,
// reverb B, delay D, reverb D.
enum { kReverbB = 0, kDelayB = 1, kReverbD = 2, kDelayD = 3 };
enum : int32_t { kUpdateRun = 0, kUpdateStopAsked = 1, kUpdateStopped = 2 };

constexpr int32_t kSoundRate = 48000;
constexpr int32_t kSoundUpdateSamples = 240;
constexpr uint64_t kSoundFixedMemory = 18834176;   // the fixed effects' buffers
constexpr int64_t kSoundFixedDelayNs = 8000000000ll;
constexpr int64_t kSoundPlayerDelayNs = 20000000;

struct SoundSystem {
    const SoundSystemOps* ops;
    PltThread* update_thread_handle;
    // Pool layer.
    uint32_t data_lock;
    uint32_t player_lock;
    SoundData used_head;
    SoundData free_head;
    SoundPlayer free_players;
    SoundPlayer active[2];
    SoundPlayer retired;
    uint32_t player_count;
    uint32_t data_count;
    uint32_t keep_count;
    SoundPlayer* players;
    SoundData* datas;
    SoundData** keep;
    uint32_t keep_lock;        // keeps keep-alive stores and the table's emptying apart
    AppWorkerPool* workers;
    float params[8];
    uint8_t refuse;            // non-zero: play requests are refused
    // Renderer layer.
    ReverbParams reverb_params;
    PltAudioParams renderer_params;
    void* work_buffer;
    PltAudioRenderer renderer;
    PltSystemEvent renderer_event;
    void* config_buffer;
    PltAudioConfig config;
    uint8_t channel_map[6];
    PltAudioMix final_mix;
    PltAudioSink device_sink;
    PltAudioMix submix[4];
    PltMutex mutex;            // recursive: every call on the configuration, and every update
    uint32_t pool_lock;        // guards retired_pools
    SharedAudioPool* shared_pool;
    RetiredPool retired_pools;   // circular list head
    uint64_t retired_count;
    AudioBuffer* effect_buffers[4];
    uint64_t audio_memory_mib;
    int32_t stop_flag;         // atomic
    EffectSetVector deferred;
    AppFunctionJob* reap_job;
    PltAudioEffect effects[4];
    AppThread* update_thread;
};

// The sound system's recursive mutex for a scope. The game-side player operations hold it, so that
// they never overlap the update thread's pass over the players, which holds it as well.
class SoundLock {
  public:
    explicit SoundLock(SoundSystem* s) : s_(s) { plt_mutex_lock(&s->mutex); }
    ~SoundLock() { plt_mutex_unlock(&s_->mutex); }
    SoundLock(const SoundLock&) = delete;
    SoundLock& operator=(const SoundLock&) = delete;

  private:
    SoundSystem* s_;
};

// The sound system's configuration: player records, data records, keep-alive slots and the
// audio memory beyond the fixed effects' in MiB.
struct ServiceHubConfig {
    uint32_t unit_count;
    uint32_t record_count;
    uint32_t slot_count;
    uint32_t unused12;
    uint64_t limit;
};
static_assert(sizeof(ServiceHubConfig) == 24);

extern SoundSystem* gsys_sound_system;
extern const SoundSystemOps gsys_sound_system_ops;

void svc_config_defaults(ServiceHubConfig* c);
// Builds the sound system (pools, then the renderer layer) and publishes it.
SoundSystem* svc_hub_create(const ServiceHubConfig* c);

SoundData* gsys_sound_data_take(SoundSystem* s);
void gsys_sound_data_unlink(SoundSystem* s, SoundData* d);
bool gsys_sound_data_free(SoundSystem* s, SoundData* d);
void gsys_sound_data_keep(SoundSystem* s, const SysHandleB* h);
SoundPlayer* gsys_player_take(SoundSystem* s, uint32_t list);
void gsys_player_free(SoundSystem* s, SoundPlayer* p);
void gsys_player_retire(SoundSystem* s, SoundPlayer* p);
void gsys_player_pause_all(SoundSystem* s);
void gsys_player_resume_all(SoundSystem* s);
void gsys_player_stop_all(SoundSystem* s);
bool gsys_players_idle(SoundSystem* s);
bool gsys_player_busy(const SoundPlayer* p);
void gsys_sound_pools_destroy(SoundSystem* s);

void gsys_audio_renderer_init(SoundSystem* s);
void gsys_audio_set_reverb_params(SoundSystem* s, const ReverbParams* p);
void gsys_audio_set_reverb_enabled(SoundSystem* s, bool on);
void gsys_audio_set_delay_params(SoundSystem* s, const DelayParams* p);
void gsys_audio_set_delay_enabled(SoundSystem* s, bool on);
void gsys_audio_renderer_destroy(SoundSystem* s);
void gsys_audio_renderer_delete(SoundSystem* s);

int32_t gsys_audio_update_thread(SoundSystem* s);
void gsys_sound_release_all(SoundSystem* s);

// The deferred list's records (the update thread removes them once the renderer lets go).
void gsys_effect_set_push(SoundSystem* s, const SoundEffectSet& e);
void gsys_effect_set_drop(SoundEffectSet* e);

// Waits for a job of the sound system's (1 ms waits; a worker with queued work is woken).
void gsys_sound_job_wait(AppJob* j);
