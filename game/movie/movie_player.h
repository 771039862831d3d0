// The movie player: full-screen movies (video with an optional stereo sound track) demultiplexed
// and decoded by the platform's multimedia library, fed from a reader and a pump thread, the sound
// sent to the default audio output and the NV12 pictures drawn as a full-screen quad from three
// rotating frame slots.
#pragma once

#include <cstddef>
#include <cstdint>

#include "game/foundation/app_thread.h"
#include "game/foundation/handles.h"
#include "game/gfx/gfx_data.h"
#include "game/gfx/gfx_program.h"
#include "game/render/gfx_recording.h"
#include "platform_modules/plt.h"

// The data the game keeps for the player: the quad's program, its vertex layout's name, the
// texture labels, the thread names and the size of the multimedia library's memory.
struct MovieData {
    const char* layout_name;
    GfxStageBlob vertex, fragment;   // no program when either is missing
    const char* luma_label;
    const char* chroma_label;
    const char* reader_name;
    const char* pump_name;
    uint64_t library_memory;
};

// Null restores the defaults (512 MiB of library memory, the player's own program on the
// translator's movie shaders).
void gsys_movie_data_install(const MovieData* data);
const MovieData& gsys_movie_data();

struct MovieOutputRecord {
    int32_t index;
    int64_t time;     // microseconds
    uint32_t flags;   // kPltMovieEndOfStream
};
static_assert(sizeof(MovieOutputRecord) == 24);

// Growable arrays (storage from the game heaps, doubling).
struct MovieOutputQueue {
    MovieOutputRecord* begin;
    MovieOutputRecord* end;
    MovieOutputRecord* cap;
};
struct MovieIndexArray {
    int32_t* begin;
    int32_t* end;
    int32_t* cap;
};

// Room for one more element at *end: the storage doubles (from 8 elements); an array past its
// largest size stops the program naming what.
void gsys_movie_array_grow(void** begin, void** end, void** cap, size_t element, const char* what);
void gsys_int_vector_push_back(MovieIndexArray* v, int32_t value);

struct EngineDrawable {
    EngineResource* resource;
    GfxCounted* draw_item;
};

struct MoviePlayer;
struct MoviePlayerOps {
    void (*dtor)(MoviePlayer* self);
    void (*destroy)(MoviePlayer* self);
    void (*open)(MoviePlayer* self, const char* path, uint32_t flags);
    void (*end_input)(MoviePlayer* self);
    void (*nop)(MoviePlayer* self);
    void (*update)(MoviePlayer* self);
    bool (*is_playing)(MoviePlayer* self);
    void (*draw)(MoviePlayer* self);
    void (*prepare)(MoviePlayer* self);
    void (*stop)(MoviePlayer* self);
};
static_assert(offsetof(MoviePlayerOps, update) == 5 * 8 && offsetof(MoviePlayerOps, stop) == 9 * 8);

enum : int32_t { kMovieSlots = 3 };

struct MoviePlayer {
    const MoviePlayerOps* ops;
    EngineDrawable drawable;
    RendererContext* renderer;
    PltMovieExtractor* extractor;
    PltMovieDecoder* audio_decoder;
    PltMovieDecoder* video_decoder;
    PltOsEvent stop_event;
    PltOsWaitHolder stop_holder;
    PltOsMultiWait multi_wait;
    PltOsEvent* audio_decoder_events[4];
    PltOsEvent* video_decoder_events[4];
    PltOsEvent audio_events[4];
    PltOsEvent video_events[4];
    PltOsWaitHolder audio_holders[4];
    PltOsWaitHolder video_holders[4];
    MovieOutputQueue video_output;
    MovieOutputQueue audio_output;
    uint8_t audio_ended;
    uint8_t video_ended;
    uint8_t playing;
    uint8_t input_ended;
    uint8_t has_audio;
    uint8_t has_video;
    int32_t width, height;
    int32_t luma_size;
    uint64_t audio_track, video_track;
    uint64_t thread_stack_size;
    uint8_t reader_stop;
    uint8_t reader_running;
    uint8_t pump_stop;
    uint8_t pump_running;
    MovieIndexArray audio_input;
    MovieIndexArray video_input;
    PltMutex* audio_input_mutex;
    PltMutex* video_input_mutex;
    uint64_t message_capacity;
    uint64_t* message_storage;
    PltOsMessageQueue messages;
    uint8_t* audio_staging;
    uint32_t audio_staging_capacity;
    uint32_t output_sample_rate;
    PltMutex* audio_output_mutex;
    PltAudioOut* audio_out;
    void* audio_out_blocks[3];
    PltAudioOutBuffer audio_out_buffers[3];
    uint64_t out_buffer_capacity;
    uint64_t staging_size;
    uint8_t* video_staging;
    uint8_t* luma_planes[kMovieSlots];
    uint8_t* chroma_planes[kMovieSlots];
    EngineResource* luma_textures[kMovieSlots];
    EngineResource* chroma_textures[kMovieSlots];
    PltMutex* video_output_mutex;
    int32_t audio_decoder_type;
    int32_t video_decoder_type;
    uint8_t loop;
    uint8_t prepared;   // prepare ran since the last stop
    AppThread* reader_thread;
    AppThread* pump_thread;
    PltMemAllocator* allocator;
    void* allocator_block;
    uint32_t layout_entry;   // the quad's vertex layout in the device's registry
    ShaderProgram* program;
    char* path;
    int32_t write_slot;
    int32_t shown_slot;
};

struct GameMoviePlayer : MoviePlayer {};

extern const MoviePlayerOps gsys_movie_player_class;
extern const MoviePlayerOps gsys_game_movie_class;
extern GameMoviePlayer* gsys_movie_player;

constexpr uint64_t kMovieStagingSize = 0x600000;
constexpr uint32_t kMovieAudioStaging = 0x8000;
constexpr uint32_t kMovieMessages = 32;
constexpr uint64_t kMovieDefaultLibraryMemory = 536870912;
constexpr uint32_t kMovieLumaFormat = 0x800005;
constexpr uint32_t kMovieChromaFormat = 0x1000005;
constexpr uint64_t kMovieFeed = 1, kMovieQuit = 0;

void gsys_movie_player_create();
void gsys_movie_player_frame();
void gsys_movie_player_construct(MoviePlayer* p);
void gsys_movie_player_destroy(MoviePlayer* p);
void gsys_movie_prepare(MoviePlayer* p);
void gsys_movie_stop(MoviePlayer* p);
bool gsys_movie_is_playing(MoviePlayer* p);
void gsys_movie_nop(MoviePlayer* p);

void* gsys_movie_mem_allocate(uint64_t size, uint64_t alignment, void* allocator);
void gsys_movie_mem_free(void* p, void* allocator);
void* gsys_movie_mem_reallocate(void* p, uint64_t size, void* allocator);

// Opening (bit 0 of flags: loop at the end of the file).
void gsys_movie_open(MoviePlayer* p, const char* path, uint32_t flags);

// The decoding threads.
void gsys_movie_reader_thread(void* player);
void gsys_movie_pump_thread(void* player);
void gsys_movie_feed_sample(MoviePlayer* p, int32_t index, PltMovieDecoder* decoder);
void gsys_movie_send_end_of_stream(MoviePlayer* p);
void gsys_movie_end_input(MoviePlayer* p);
void gsys_movie_queue_audio_output(MoviePlayer* p, int32_t index, int64_t time, uint32_t flags);
void gsys_movie_queue_video_output(MoviePlayer* p, int32_t index, int64_t time, uint32_t flags);

// Once a frame: the decoded sound the output's buffers have room for to the output, and at most one
// picture into the frame slots; the draw records the quad of the shown slot, and stops the movie
// once both streams have ended.
void gsys_movie_update(MoviePlayer* p);
void gsys_movie_draw(MoviePlayer* p);
