// The movie decoder: host implementations of every movie::Decoder method. VP9 decodes on libvpx,
// H.264 on libavcodec, AAC through the helper program aac_srv; each host decoder has one worker
// thread, and decoded frames reach the game at the pace of the presented frames.
#pragma once

#include <vpx/vpx_decoder.h>

#include <cstddef>
#include <cstdint>

#include "platform/plat.h"

struct Cpu;
struct AVCodecContext;
struct AVFrame;
struct AVPacket;

constexpr int IN_BUFS = 4;
constexpr int IN_CAP = 2097152;
constexpr int OUT_BUFS = 8;
// A sound decoder's output frames: the game moves the decoded sound to its output once a frame, so
// at a few frames a second it needs more than a picture decoder does.
constexpr int SOUND_OUT_BUFS = 32;
// Packets a decoder keeps copies of for its worker; while it keeps fewer, a packet's input buffer
// goes back to the game as the packet is sent, so that feeding does not wait for a present.
constexpr int PENDING_MAX = 32;
constexpr int MAX_MOVIES = 16;
constexpr int VPX_THREADS = 4;
constexpr int AAC_FRAME_BYTES = 32768;      // one AAC output frame
constexpr uint32_t AAC_PCM_MAX = 1048576;   // the helper's largest reply and the PCM buffer's cap
constexpr int HINT_MAX = 1024;              // the remembered SPS/PPS sequence

enum : int { MOVIE_TYPE_AVC = 1, MOVIE_TYPE_VP9 = 3, MOVIE_TYPE_AAC = 4 };
constexpr int MOVIE_FORMAT_NV12 = 3;
constexpr unsigned MOVIE_FLAG_EOS = 4;
enum : int { MOVIE_EV_INPUT = 0, MOVIE_EV_OUTPUT = 1, MOVIE_EV_FORMAT = 2, MOVIE_EV_ERROR = 3 };

// Results returned to the guest.
enum : uint32_t {
    ST_OK = 0,
    ST_ERROR = 0x1000,
    ST_NULL = 0x100B,
    ST_NO_OUTPUT = 0x100E,
    ST_NO_INPUT = 0x1011,
    ST_UNSUPPORTED = 0x2001,
    ST_NOT_CONFIGURED = 0x2002,
};

// The 20 entry points, numbered as MovieGuest::orig is indexed.
enum MovieEntry : int {
    MOVIE_CTOR,
    MOVIE_D2,
    MOVIE_D0,
    MOVIE_CONFIGURE,
    MOVIE_REGISTER_EVENTS,
    MOVIE_GET_OUTPUT_FORMAT,
    MOVIE_START,
    MOVIE_STOP,
    MOVIE_RESET,
    MOVIE_FLUSH,
    MOVIE_ACQUIRE_INPUT,
    MOVIE_GET_INPUT,
    MOVIE_SEND_INPUT,
    MOVIE_ACQUIRE_OUTPUT,
    MOVIE_GET_OUTPUT,
    MOVIE_GET_OUTPUT_SIZE,
    MOVIE_RELEASE_OUTPUT,
    MOVIE_GET_LAST_ERROR,
    MOVIE_GET_OUTPUT_MD,
    MOVIE_GET_OUTPUT_BUFFER_FORMAT,
    MOVIE_ENTRIES
};

// The linkage names of the 20 entry points (the complete-object constructor and destructor for
// 0 and 1), in entry order.
extern const char* const movie_symbols[MOVIE_ENTRIES];

// Guest addresses the decoder calls.
struct MovieGuest {
    uint64_t signal_event;
    uint64_t buf_set_range;
    uint64_t buf_set_data;
    uint64_t buf_base;
    uint64_t buf_capacity;
    uint64_t md_find_int32;
    uint64_t md_find_string;
    uint64_t md_set_int32;
    uint64_t md_set_rect;
    uint64_t md_set_string;
    uint64_t vptr;   // the vtable symbol plus 16: what a decoder object's first word holds
    uint64_t orig[MOVIE_ENTRIES];
};
static_assert(sizeof(MovieGuest) == 31 * 8);

struct MovieStats {
    uint64_t frames;      // output frames produced by the worker
    uint64_t decode_ns;   // time the worker spent on packets with data
    uint64_t max_ns;      // the longest such packet
    uint64_t errors;      // failed packets
    uint64_t dropped;     // frames dropped by pacing
    uint64_t handed;      // entries moved from decoded to ready
};

struct Pending {
    int index;       // input buffer
    uint8_t* data;   // the packet's copy (malloc), null when empty
    int size;
    int64_t time;   // presentation time in microseconds
    unsigned flags;
};

struct Ready {
    int index;        // output frame
    unsigned flags;   // 0 or MOVIE_FLAG_EOS
    int64_t time;
};

// The H.264 parameter sets collected from a stream (Annex B, each behind 00 00 00 01).
struct H264Params {
    uint8_t* seq;
    size_t len, cap;
    int have_sps, have_pps;
};

// The AAC stream parameters a decoder keeps while it reads its packets.
struct AacStream {
    int rate, ch, profile, freq_idx;
    int smc_done;   // a mux configuration has been read
};

// Host state of one guest decoder object.
struct Movie {
    uint64_t guest;   // the movie::Decoder object: the key of every lookup
    int format;
    int configured, started;
    int w, h;
    int eos_in;
    int format_sent;
    int last_error;
    int stub, stub_fed;
    unsigned long long fed_in;
    uint64_t events;   // the registered movie::DecoderEvents, 0 when none
    vpx_codec_ctx_t vpx;
    int vpx_live;
    int vpx_broken;   // a picture of another layout than configured ended the stream
    // H.264 on libavcodec.
    AVCodecContext* mf;
    AVFrame* mf_frame;
    AVPacket* mf_pkt;
    int mf_live, mf_is_avc, mf_ready, mf_broken, mf_pre, mf_warned;
    H264Params mf_params;
    int mf_out_w, mf_out_h, mf_fed_first;
    // AAC through the helper.
    int aac_live, aac_ready, aac_broken, mf_is_aac;
    uint8_t* aac_pbuf;
    size_t aac_pbuf_len, aac_pbuf_pos;
    AacStream aac;
    int aac_dump_n;
    uint64_t aac_pcm_total, aac_pcm_nextlog;
    // Buffers and queues.
    uint64_t in[IN_BUFS];   // guest kernel-region addresses, IN_CAP bytes each
    int in_free[IN_BUFS], nin_free;
    // Inputs sent while PENDING_MAX packets were kept: given back one by one as the worker takes one.
    int in_back[IN_BUFS], nin_back;
    Pending pending[PENDING_MAX + IN_BUFS];
    int npending;
    int in_decoding;        // the input buffer the worker is decoding, -1 none
    int nout;               // output frames: OUT_BUFS, SOUND_OUT_BUFS for sound
    uint8_t* out[SOUND_OUT_BUFS];
    int out_bytes[SOUND_OUT_BUFS];
    int out_held[SOUND_OUT_BUFS];
    Ready decoded[SOUND_OUT_BUFS];
    int ndecoded;
    Ready ready[SOUND_OUT_BUFS];
    int nready;
    unsigned owed;
    uint64_t t0;
    int64_t pts0;
    MovieStats st;
    PlatMutex mu;
    PlatCond work, idle;
    PlatThread* thread;
    int busy, quit;
    uint64_t gen;
};

// Guest events collected under the locks and signalled after them.
struct Signals {
    uint64_t ev[64];
    int n;
};

// ---------------------------------------------------------------------------------------------
// Runtime and self-test interface (movie_pace.cpp)

void movie_tick(Cpu* cpu);
int movie_playing();
int movie_stats(uint64_t object, MovieStats* out);
int movie_quiet(uint64_t object);
void movie_set_clock(uint64_t (*clock)());
void movie_set_pace(int on);
void movie_set_guest(const MovieGuest* g);
int movie_note_media_bytes(const void* bytes, size_t n);

// ---------------------------------------------------------------------------------------------
// Between the decoder's files

// The decoder table (ov_movie.cpp).
extern Movie* g_movies[MAX_MOVIES];
extern PlatMutex g_lock;
extern int g_count;
extern MovieGuest g_guest;

void reset_queues(Movie* m);
int frame_bytes(const Movie* m);
void collect(Movie* m, Signals* s);
void fire(Cpu* cpu, const Signals* s);
// Holds the lowest-numbered free output frame; -1 when none is free.
int take_free_frame(Movie* m);
int free_frames(const Movie* m);
// Output frames a pending packet needs before the worker may take it.
int packet_need(const Movie* m, const Pending& p);

// Pacing (movie_pace.cpp): whether the decoder's pictures are paced, the movie clock, and the
// drop of decoded pictures that are hopelessly late: the tick's, and the worker's after each
// picture and when a picture it holds becomes late while it waits for a free output frame, so
// that a decoder whose pictures fall between slow presents keeps up with the clock.
int movie_paced(const Movie* m);
uint64_t movie_now();
void drop_late(Movie* m, uint64_t now);
// Nanoseconds from now until the first decoded picture becomes hopelessly late; 0 when no drop
// can come (fewer than two pictures, the clock not started, the end of the stream among them).
uint64_t drop_wait(const Movie* m, uint64_t now);
int has_codec(const Movie* m);

// The worker and the codecs (movie_worker.cpp).
void worker(void* movie);
void release_codec(Movie* m);
int vpx_open(Movie* m);
int mf_open(Movie* m);
int mf_hint_avc(Movie* m);
void aac_configure(Movie* m, int rate, int channels);

// Readers of stream data, on their own for tests and fuzzing.
// The Annex B SPS/PPS sequence of the first "avcC" box in bytes; its length, 0 when none.
size_t mf_avcc_to_annexb(const uint8_t* bytes, size_t n, uint8_t out[HINT_MAX]);
// Appends the first SPS and PPS found at Annex B start codes of a packet to p.
void mf_collect_seq(H264Params* p, const uint8_t* data, size_t size);
void h264_params_free(H264Params* p);
// The AAC payload of a packet (LOAS and mux configurations taken off); *skip is set when the
// packet carries no payload. Updates the stream parameters from a mux configuration.
const uint8_t* aac_reframe(AacStream* a, const uint8_t* data, size_t size, size_t* out_size, int* skip);
// The 7-byte ADTS header of a payload of n bytes.
void aac_adts_header(const AacStream& a, size_t n, uint8_t out[7]);
// The sampling-frequency index nearest to a rate (a tie goes to the lower index).
int aac_freq_index(int rate);
extern const int aac_freq_table[13];
