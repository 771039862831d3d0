// The plt_ layer's audio renderer: the renderer opened, started and updated through the sdk's
// audio-renderer client in the embedded set (main's import stubs), and the renderer configuration
// kept in the configuration's work buffer and written whole into the update input each time; the
// hardware Opus decoder on the runtime's nn::codec override.
#include <algorithm>
#include <cmath>
#include <cstdarg>
#include <cstdio>
#include <cstring>

#include "platform_modules/embedded_set.h"
#include "platform_modules/plt.h"
#include "platform_modules/plt_internal.h"
#include "platform_modules/sdk_audio.h"
#include "runtime/audio/audren.h"
#include "runtime/core/hostfn.h"
#include "runtime/core/rt.h"

using plt_internal::Call;
using plt_internal::override_fn;

namespace {

// Goes into the header of each update written by write_input. The revision the caller put in
// PltAudioParams goes only to the client's own calls, through client_param.
constexpr uint32_t kRev11 = 0x3b564552;   // the update format the sdk's client speaks
constexpr uint32_t kNoSplitter = 0xffffffffu;
// Result this layer returns itself when a call is turned down before it reaches the client or the
// codec: bad counts, no scene, or a decoder that is not initialized. It is nonzero, so callers
// that test for 0 see a failure.
constexpr uint32_t kRefused = 0x7e02;
// Most buffers one mix can have. It also sets the width of a voice's gain table and the most
// inputs an auxiliary effect takes.
constexpr int kMaxBuffers = 24;

// Wire states of memory pools.
enum : uint32_t { kWireNew = 1, kWireDetach = 2, kWireDetached = 3, kWireAttach = 4, kWireAttached = 5 };
// Effect types and the renderer's answer for a switched-off effect.
enum : uint8_t { kAux = 2, kDelay = 3, kReverb = 5 };
// Compared with the first byte of an effect's 144-byte entry in the update output.
constexpr uint8_t kEffectOff = 4;
// Parameter-block status: taken in from scratch, or an update of the running effect.
constexpr uint8_t kStatusInit = 0, kStatusUpdated = 2;

// One memory pool slot. The caller's handle is the address of this record, so slots stay where
// they are for the life of the configuration and are reused, not moved.
struct ScenePool {
    // Sent as it stands on each update. Its state field carries the caller's request out and is
    // then overwritten with the renderer's answer.
    AudrenPoolIn rec;
    uint8_t used;
    PltAudioScene* scene;
};

// One voice slot with its queue of wave buffers. The counters run freely and are compared by
// unsigned subtraction, so wrapping does no harm. In order, taken <= released <= appended, and
// appended - taken is at most 4, the number of entries in slots.
struct SceneVoice {
    AudrenVoiceIn rec;
    uint8_t used;
    uint8_t stop_sent;   // the renderer has been told to stop: every queued buffer is given back
    uint32_t base;       // appended count when the renderer's queue last started from its first slot
    // appended counts buffers queued by the caller, released those the renderer is done with,
    // taken those the caller has collected again. seen is the renderer's consumed count at the
    // last update, from which the next step is worked out.
    uint32_t appended, released, taken, seen;
    uint64_t played;
    // Only the pointers are kept, and they are handed back on release, so each record has to stay
    // alive until the caller has collected it.
    const PltWaveBuffer* slots[4];   // the caller's records, by appended count
    // Gain from each source channel to each buffer of the destination mix. It is kept outside rec
    // because it travels in the separate channel records.
    float mix[6][kMaxBuffers];
    PltAudioScene* scene;
};

// One mix slot. Its position in the array is its id on the wire; slot 0 belongs to the final mix
// and the slots from 1 up to sub-mixes.
struct SceneMix {
    AudrenMixIn rec;
    uint8_t used;
    PltAudioScene* scene;
};

struct SceneEffect {
    AudrenEffectIn rec;
    uint8_t used;
    uint8_t off_seen;   // the renderer answered "off" since the effect was last switched off
    // The clamped delay time as the caller gave it. The parameter block has only whole
    // milliseconds, so the exact value is kept here for plt_audio_delay_get_time.
    int64_t delay_ns;
    uint32_t read_at, write_at;   // auxiliary rings: the caller's positions
    PltAudioScene* scene;
};

// One device sink slot. It needs no pointer back to the scene, since no call works on a sink after
// it has been added.
struct SceneSink {
    AudrenSinkIn rec;
    uint8_t used;
};

}  // namespace

// The head of the scene block. The five arrays follow it in the same work buffer, so nothing here
// is allocated or freed separately, and the counts stay fixed once plt_audio_config_init has set
// them.
struct PltAudioScene {
    AudrenParameter p;
    uint32_t npool, nvoice, nmix, neffect, nsink;
    ScenePool* pools;
    SceneVoice* voices;
    SceneMix* mixes;
    SceneEffect* effects;
    SceneSink* sinks;
};

namespace {

// ---------------------------------------------------------------------------------------------
// Calls of the sdk's client and tracing

// The client function fn (in kSymAudio's order), reached through main's import stub.
uint64_t client_fn(int fn) { return emb::kMainBase + emb::plt((int)emb::MAIN_PLT_AUDIO + fn); }

// Calls the client function under a fresh Call frame that lasts for this one call. n says how many
// of the arguments are passed. It suits calls that need no guest stack block; the others open
// their own Call and reserve from it.
uint64_t client_call(const char* call, int fn, int n, uint64_t a0 = 0, uint64_t a1 = 0, uint64_t a2 = 0,
                     uint64_t a3 = 0, uint64_t a4 = 0) {
    Call k(call);
    return rt_call(k.cpu(), client_fn(fn), n, a0, a1, a2, a3, a4);
}

// Offsets from MAIN_PLT_AUDIO, so they must follow the order of the import stubs. The gap at 6 is
// a function that is not called here.
constexpr int kInitParam = 0, kWorkSize = 1, kOpen = 2, kConfigSize = 3, kInitConfig = 4, kStart = 5, kUpdate = 7;

// The format attribute lets the compiler check each trace's arguments against its format string.
void trace(const char* call, const char* fmt, ...) __attribute__((format(printf, 2, 3)));
// Tests the switch before it formats, so a disabled trace costs little. Longer text is cut to 191
// characters and the terminator.
void trace(const char* call, const char* fmt, ...) {
    if (!plt_internal::trace_on()) return;
    char b[192];
    va_list ap;
    va_start(ap, fmt);
    vsnprintf(b, sizeof b, fmt, ap);
    va_end(ap);
    plt_trace(call, b);
}

// Turns the caller's parameters into the client's record. Everything that sizes a buffer or opens
// the renderer goes through here, so the sizes and the opened renderer come from the same values.
AudrenParameter client_param(const PltAudioParams& p) {
    AudrenParameter a = {};
    a.sample_rate = p.sample_rate;
    a.sample_count = p.sample_count;
    a.mix_buffer_count = p.mix_buffer_count;
    a.submix_count = p.submix_count;
    a.voice_count = p.voice_count;
    a.sink_count = p.sink_count;
    a.effect_count = p.effect_count;
    a.performance_frame_count = p.performance_frames;
    // The four flag bytes are copied as they lie, starting at voice_drop_enabled, so their order
    // in p.flags has to match the client record from that field on.
    memcpy(&a.voice_drop_enabled, p.flags, 4);
    a.splitter_count = p.splitter_count;
    a.splitter_destination_count = p.splitter_destinations;
    a.external_context_size = (uint32_t)p.external_context;
    a.revision = p.revision;
    return a;
}

template <class T>
T* state(uint64_t word) {
    return (T*)(uintptr_t)word;
}

// Rounds up to a multiple of a, which must be a power of two for the mask to work: 100 with 64
// gives 163 & ~63 = 128.
uint64_t align_up(uint64_t v, uint64_t a) { return (v + a - 1) & ~(a - 1); }

// The scene's arrays after the record, in the configuration's work buffer.
uint64_t scene_bytes(const AudrenParameter& a) {
    // Four pools for each voice and one for each effect: 24 voices and 2 effects give 98.
    // plt_audio_config_init repeats this formula, and the two must agree.
    const uint64_t npool = (uint64_t)a.voice_count * 4 + (uint64_t)a.effect_count;
    // The order and the rounding have to match the walk in plt_audio_config_init, which places the
    // arrays by the same steps. A new array needs a term here and a step there, or the last one
    // runs past the buffer.
    return align_up(sizeof(PltAudioScene), 64) + align_up(npool * sizeof(ScenePool), 64) +
           align_up((uint64_t)a.voice_count * sizeof(SceneVoice), 64) +
           align_up(((uint64_t)a.submix_count + 1) * sizeof(SceneMix), 64) +
           align_up((uint64_t)a.effect_count * sizeof(SceneEffect), 64) + (uint64_t)a.sink_count * sizeof(SceneSink);
}

// Bounds the counts before any size is worked out from them. A negative count would become a huge
// number in scene_bytes' unsigned arithmetic. At least one voice, one sink and one mix buffer are
// required; sub-mixes and effects may be absent.
bool counts_ok(const PltAudioParams& p) {
    return p.voice_count >= 1 && p.voice_count <= 1024 && p.submix_count >= 0 && p.submix_count <= 64 &&
           p.effect_count >= 0 && p.effect_count <= 64 && p.sink_count >= 1 && p.sink_count <= 8 &&
           p.mix_buffer_count >= 1 && p.mix_buffer_count <= 512;
}

// m must point into s->mixes; the pointer difference is the id the renderer knows the mix by.
int mix_index(const PltAudioScene* s, const SceneMix* m) { return (int)(m - s->mixes); }

// Sums over the final mix and the sub-mixes, since they share the one budget of mix_buffer_count.
int buffers_in_use(const PltAudioScene* s) {
    int n = 0;
    for (uint32_t i = 0; i < s->nmix; i++)
        if (s->mixes[i].used) n += s->mixes[i].rec.buffer_count;
    return n;
}

// Fills the mix slot at index, which the caller has already found free. On refusal the handle is 0
// and the slot is untouched.
bool mix_take(PltAudioScene* s, uint32_t index, PltAudioMix* out, int32_t rate, int32_t buffers, const char* call) {
    out->state = 0;
    // With a budget of 32, a final mix of 24 buffers leaves 8 for all the sub-mixes; a request for
    // 9 is refused.
    if (buffers < 1 || buffers > kMaxBuffers || buffers_in_use(s) + buffers > s->p.mix_buffer_count) {
        plt_log("%s: %d mix buffers refused (%d of %d in use)", call, buffers, buffers_in_use(s), s->p.mix_buffer_count);
        return false;
    }
    SceneMix* m = &s->mixes[index];
    memset(&m->rec, 0, sizeof m->rec);
    m->rec.volume = 1.0f;
    m->rec.sample_rate = (uint32_t)rate;
    m->rec.buffer_count = buffers;
    m->rec.in_use = 1;
    m->rec.mix_id = (int32_t)index;
    // No destination until plt_audio_submix_set_destination names one. It has to be -1, because 0
    // is the id of the final mix.
    m->rec.dest_mix_id = -1;
    m->rec.dest_splitter_id = kNoSplitter;
    m->used = 1;
    m->scene = s;
    out->state = (uint64_t)(uintptr_t)m;
    return true;
}

// Takes the first free effect slot and fills the part that is common to all effect types. The
// adding call then fills in the parameter block. Returns null with the handle at 0 if the mix
// handle is empty or no slot is free; only the latter is logged.
SceneEffect* effect_take(PltAudioScene* s, PltAudioEffect* out, uint8_t type, const PltAudioMix* mix, void* buffer,
                         uint64_t size, const char* call) {
    out->state = 0;
    SceneMix* m = state<SceneMix>(mix->state);
    if (!m) return nullptr;
    for (uint32_t i = 0; i < s->neffect; i++) {
        SceneEffect* e = &s->effects[i];
        if (e->used) continue;
        // Clears the parameter block, off_seen, the delay time and the ring positions too, so
        // nothing is carried over from an earlier user of the slot.
        memset(e, 0, sizeof *e);
        e->rec.type = type;
        e->rec.is_new = 1;
        e->rec.mix_id = mix_index(s, m);
        e->rec.buffer_address = (uint64_t)(uintptr_t)buffer;
        e->rec.buffer_size = size;
        // The slot number doubles as the processing order, so an effect placed in a lower free
        // slot comes before the ones already in higher slots.
        e->rec.order = (int32_t)i;
        e->used = 1;
        e->scene = s;
        out->state = (uint64_t)(uintptr_t)e;
        return e;
    }
    plt_log("%s: all %u effects are in use", call, s->neffect);
    return nullptr;
}

// Parameter blocks inside the effect record.
struct DelayBlock {
    // Mix buffer numbers. plt_audio_effect_set_io writes these twelve bytes without knowing the
    // type, so they must stay first, as in ReverbBlock.
    uint8_t input[6], output[6];
    uint16_t channel_max, channels;
    uint32_t delay_max_ms, delay_ms, sample_rate;   // Hz x 16384
    // Fixed point with 14 fraction bits: 1.0 is stored as 16384. The values are made by q14.
    uint32_t in_gain, feedback, out_gain, dry_gain, spread, lowpass;   // Q14
    uint8_t status;
    uint8_t pad[3];
};
// The layout is the renderer's, so a change in size must stop the build.
static_assert(sizeof(DelayBlock) == 56);

// The floats stand in the renderer's order, which differs from the order of the caller's twelve
// values; reverb_params translates between them.
struct ReverbBlock {
    uint8_t input[6], output[6];
    uint16_t channel_max, channels;
    uint32_t reserved, sample_rate;
    float room_hf, hf_reference, decay_time, hf_decay_ratio, room_gain, reflections_gain, reverb_gain, diffusion,
        reflection_delay, reverb_delay, density, dry_gain;
    uint8_t status;
    uint8_t pad[3];
};
static_assert(sizeof(ReverbBlock) == 76);

// Unlike the other two blocks it has room for 24 inputs and outputs, and it carries the addresses
// of the two rings shared with the renderer.
struct AuxBlock {
    uint8_t input[24], output[24];
    uint32_t channels, sample_rate, capacity, channel_max;
    uint64_t send_info, send_storage, return_info, return_storage;
    uint32_t sample_size, total_samples, frame_samples, pad;
};
static_assert(sizeof(AuxBlock) == 112);

template <class T>
T* block(SceneEffect* e) {
    // Stops the build if a block outgrows the effect record's parameter area, where writing it
    // would run over whatever follows.
    static_assert(sizeof(T) <= sizeof e->rec.specific);
    return (T*)e->rec.specific;
}

void reverb_params(ReverbBlock* b, const float p[12]);

// The mix's index for traces; -1 for none.
int mix_of(const PltAudioConfig* c, const PltAudioMix* m) {
    // The add calls trace before they check the scene, so both an empty mix handle and a missing
    // scene have to be handled here.
    const SceneMix* x = state<SceneMix>(m->state);
    return x && c->scene ? (int)(x - c->scene->mixes) : -1;
}

uint32_t q14(float v) {
    // Rounds to the nearest step, so 0.5 becomes 8192. Negative values give 0, and so does NaN,
    // because the test below is written as !(x > 0).
    const float x = std::nearbyint(v * 16384.0f);
    return !(x > 0) ? 0 : x > 4294967295.0f ? 0xffffffffu : (uint32_t)x;
}

// Ring of an auxiliary effect: the 128-byte header, then capacity samples.
constexpr uint64_t kAuxHeader = 128, kAuxWriteOffset = 68;

// ---------------------------------------------------------------------------------------------
// The update input and output

void put_rec(uint8_t*& at, const void* rec, size_t n) {
    memcpy(at, rec, n);
    at += n;
}

// Writes the whole scene into the client's input buffer: header, behaviour block, pools, channel
// records, voices, effects, mixes, sinks, performance block. The header's sizes are worked out
// first, and the writing below must produce exactly those bytes in that order, since each section
// is found by the sizes before it.
uint32_t write_input(PltAudioScene* s, uint8_t* in, uint64_t room) {
    AudrenHeader h = {};
    h.revision = kRev11;
    h.behavior = 16;
    h.memory_pools = s->npool * (uint32_t)sizeof(AudrenPoolIn);
    // Only voices in use send channel records, so this section varies in size. The loop that
    // writes them has to pick the same voices as this count.
    uint32_t channels = 0;
    for (uint32_t i = 0; i < s->nvoice; i++)
        if (s->voices[i].used) channels += s->voices[i].rec.channel_count;
    h.voice_resources = channels * (uint32_t)sizeof(AudrenChannelIn);
    h.voices = s->nvoice * (uint32_t)sizeof(AudrenVoiceIn);
    h.effects = s->neffect * (uint32_t)sizeof(AudrenEffectIn);
    h.mixes = s->nmix * (uint32_t)sizeof(AudrenMixIn);
    h.sinks = s->nsink * (uint32_t)sizeof(AudrenSinkIn);
    h.performance = 16;
    h.total = (uint32_t)sizeof h + h.behavior + h.memory_pools + h.voice_resources + h.voices + h.effects + h.mixes +
              h.sinks + h.performance;
    // Checked before the first byte is written, so a buffer that is too small is never overrun.
    if (h.total > room) plt_fatal("plt_audio_renderer_request_update: %u bytes of input, room for %llu", h.total,
                                  (unsigned long long)room);
    uint8_t* at = in;
    put_rec(at, &h, sizeof h);
    memset(at, 0, 16);
    at += 16;
    // A free slot still sends a zeroed record. The answer has one entry for each slot, and
    // read_output matches entries to slots by position alone.
    for (uint32_t i = 0; i < s->npool; i++) {
        AudrenPoolIn p = s->pools[i].used ? s->pools[i].rec : AudrenPoolIn{};
        put_rec(at, &p, sizeof p);
    }
    for (uint32_t i = 0; i < s->nvoice; i++) {
        const SceneVoice& v = s->voices[i];
        if (!v.used) continue;
        for (uint32_t k = 0; k < v.rec.channel_count; k++) {
            AudrenChannelIn c = {};
            // Six ids are set aside for each voice, so channel 1 of voice 3 is 19.
            // plt_audio_voice_acquire puts the same numbers in channel_ids, which is how a voice
            // finds its gains.
            c.id = i * 6 + k;
            memcpy(c.mix, v.mix[k], sizeof c.mix);
            c.in_use = 1;
            put_rec(at, &c, sizeof c);
        }
    }
    for (uint32_t i = 0; i < s->nvoice; i++) {
        AudrenVoiceIn v = s->voices[i].used ? s->voices[i].rec : AudrenVoiceIn{};
        put_rec(at, &v, sizeof v);
    }
    for (uint32_t i = 0; i < s->neffect; i++) {
        AudrenEffectIn e = s->effects[i].used ? s->effects[i].rec : AudrenEffectIn{};
        put_rec(at, &e, sizeof e);
    }
    for (uint32_t i = 0; i < s->nmix; i++) {
        AudrenMixIn m = s->mixes[i].rec;
        // A free mix cannot be sent as plain zeros as the other records are: zero in the
        // destination field would name the final mix. It gets its own id and no destination.
        if (!s->mixes[i].used) {
            m = {};
            m.mix_id = (int32_t)i;
            m.dest_mix_id = -1;
            m.dest_splitter_id = kNoSplitter;
        }
        put_rec(at, &m, sizeof m);
    }
    for (uint32_t i = 0; i < s->nsink; i++) {
        AudrenSinkIn k = s->sinks[i].used ? s->sinks[i].rec : AudrenSinkIn{};
        put_rec(at, &k, sizeof k);
    }
    // The performance block, sent empty, closes the input.
    memset(at, 0, 16);
    return h.total;
}

template <class T>
T get(const uint8_t* p) {
    // Copied out bytewise, so the source needs no alignment.
    T v;
    memcpy(&v, p, sizeof v);
    return v;
}

// Takes the renderer's answer back into the scene. Pool states, consumed buffers and effect states
// change only here, so what the caller sees advances once per successful update.
void read_output(PltAudioScene* s, const uint8_t* out, uint64_t size) {
    // Covers just the sections read below: the header, 16 bytes for each pool and each voice, and
    // 144 for each effect. Anything after them is left unread.
    const uint64_t need = sizeof(AudrenHeader) + (uint64_t)s->npool * 16 + (uint64_t)s->nvoice * 16 +
                          (uint64_t)s->neffect * 144;
    if (size < need) plt_fatal("plt_audio_renderer_request_update: an answer of %llu bytes, %llu expected",
                               (unsigned long long)size, (unsigned long long)need);
    const uint8_t* at = out + sizeof(AudrenHeader);
    for (uint32_t i = 0; i < s->npool; i++, at += 16)
        if (s->pools[i].used) s->pools[i].rec.state = get<uint32_t>(at);
    for (uint32_t i = 0; i < s->nvoice; i++, at += 16) {
        SceneVoice& v = s->voices[i];
        // What was queued has now been delivered. Without this the next update would offer the
        // same wave buffers again as new ones.
        for (auto& b : v.rec.wave_buffers) b.sent = 1;
        if (!v.used) continue;
        v.rec.is_new = 0;
        const AudrenVoiceOut o = get<AudrenVoiceOut>(at);
        v.played = o.played_samples;
        // The renderer reports a running total, so the step is the difference from the last one: a
        // total of 7 after 5 gives back 2 buffers.
        const uint32_t given = o.wave_buffers_consumed - v.seen;
        v.seen = o.wave_buffers_consumed;
        // The step is capped at what is still queued, which keeps released from passing appended.
        const uint32_t queued = v.appended - v.released;
        v.released += given < queued ? given : queued;
        if (v.rec.play_state == kPltVoiceStop) {
            // A stopped voice gives back everything, buffers it had not started included.
            v.released = v.appended;
            // Remembered so that the next start knows the renderer has dropped its queue; see
            // plt_audio_set_voice_play_state.
            v.stop_sent = 1;
        }
    }
    for (uint32_t i = 0; i < s->neffect; i++, at += 144) {
        SceneEffect& e = s->effects[i];
        if (!e.used) continue;
        e.rec.is_new = 0;
        // An "off" answer counts only while the effect is switched off here. It is what lets
        // plt_audio_effect_is_removable say yes.
        if (at[0] == kEffectOff && !e.rec.enabled) e.off_seen = 1;
        // The renderer has taken the block in, so later updates count as changes to a running
        // effect instead of rebuilding it.
        if (e.rec.type == kDelay) block<DelayBlock>(&e)->status = kStatusUpdated;
        if (e.rec.type == kReverb) block<ReverbBlock>(&e)->status = kStatusUpdated;
    }
}

// ---------------------------------------------------------------------------------------------
// ADPCM channel headers (96 bytes, big-endian): sample count, nibble count, sample rate, loop flag,
// format, loop start and end nibbles, current nibble, 16 coefficients, gain, predictor and scale,
// two history samples, the same three at the loop start.

uint32_t be32(const uint8_t* p) { return (uint32_t)p[0] << 24 | (uint32_t)p[1] << 16 | (uint32_t)p[2] << 8 | p[3]; }
uint16_t be16(const uint8_t* p) { return (uint16_t)(p[0] << 8 | p[1]); }

// The sample at a nibble address: two header nibbles start every 16-nibble frame of 14 samples.
bool nibble_sample(uint32_t nibble, uint32_t* sample) {
    // Addresses 0, 1, 16 and 17 fall on frame headers and name no sample. Otherwise address 2 is
    // sample 0, 15 is sample 13 and 18 is sample 14.
    if ((nibble & 15) < 2) return false;
    *sample = (nibble >> 4) * 14 + (nibble & 15) - 2;
    return true;
}

// Clears all 128 bytes of the caller's record, so a refused header leaves no half-filled one. It
// returns false so that callers can return its result directly.
bool channel_refused(uint8_t* info, const char* why) {
    memset(info, 0, 128);
    plt_log("plt_audio_parse_channel_header: a channel header is refused: %s", why);
    return false;
}

// ---------------------------------------------------------------------------------------------
// The hardware Opus decoder

constexpr char kSymWorkSize[] = "_ZN2nn5codec36GetHardwareOpusDecoderWorkBufferSizeEiii";
// The mangled names spell out the parameters the argument arrays have to follow. Here they are the
// decoder, two ints, the work buffer, its size and one more int.
constexpr char kSymInit[] = "_ZN2nn5codec29InitializeHardwareOpusDecoderEPNS0_23HardwareOpusDecoderTypeEiiPvmi";
constexpr char kSymFinalize[] = "_ZN2nn5codec27FinalizeHardwareOpusDecoderEPNS0_23HardwareOpusDecoderTypeE";
constexpr char kSymReset[] = "_ZN2nn5codec24ResetHardwareOpusDecoderEPNS0_23HardwareOpusDecoderTypeE";
// The consumed count is returned through a pointer to an 8-byte integer and the frame count
// through a pointer to an int, which is why decoder_decode reads 8 and 4 bytes back.
constexpr char kSymDecode[] = "_ZN2nn5codec33DecodeOpusInterleavedWithHardwareEPNS0_23HardwareOpusDecoderTypeEPmPiPsmPKvm";

// Loads x[0] to x[n - 1] into the argument registers in order, runs the runtime's function and
// returns register 0. Callers whose function returns a 32-bit result cut it down themselves.
uint64_t codec_call(const char* sym, const char* call, const uint64_t* x, int n) {
    const GuestFn fn = override_fn(sym, call);
    Call k(call);
    for (int i = 0; i < n; i++) k.x(i) = x[i];
    k.host(fn, false);
    return k.x(0);
}

// Finalizes the codec's decoder but keeps the object's storage. A second call does nothing, so
// decoder_initialize and decoder_destroy can both call it without asking first.
void decoder_dtor(PltAudioDecoder* d) {
    if (!d->initialized) return;
    const uint64_t x[1] = {d->key};
    codec_call(kSymFinalize, "plt_audio_decoder_destroy", x, 1);
    d->initialized = 0;
}

// Finalizes and also frees the object, so d must not be used afterwards.
void decoder_destroy(PltAudioDecoder* d) {
    decoder_dtor(d);
    plt_operator_delete(d);
}

uint64_t decoder_work_size(PltAudioDecoder*, int32_t rate, int32_t channels) {
    // The casts sign-extend the ints to the full register width.
    const uint64_t x[3] = {(uint64_t)(int64_t)rate, (uint64_t)(int64_t)channels, 0};
    return codec_call(kSymWorkSize, "plt_audio_decoder_work_size", x, 3);
}

// Any decoder already set up under this key is finalized first, so an object can be initialized
// again with another rate or channel count.
uint32_t decoder_initialize(PltAudioDecoder* d, int32_t rate, int32_t channels, void* work, uint64_t size) {
    decoder_dtor(d);
    const uint64_t x[6] = {d->key, (uint64_t)(int64_t)rate, (uint64_t)(int64_t)channels, (uint64_t)(uintptr_t)work,
                           size, 0};
    const uint32_t r = (uint32_t)codec_call(kSymInit, "plt_audio_decoder_initialize", x, 6);
    // After a failure the object counts as uninitialized: reset and decode then answer kRefused,
    // and the destructor makes no finalize call.
    d->initialized = r == 0;
    return r;
}

uint32_t decoder_reset(PltAudioDecoder* d) {
    if (!d->initialized) return kRefused;
    const uint64_t x[1] = {d->key};
    return (uint32_t)codec_call(kSymReset, "plt_audio_decoder_reset", x, 1);
}

// The counts come back through the guest stack; the caller's blocks are guest memory.
uint32_t decoder_decode(PltAudioDecoder* d, uint64_t* consumed, uint32_t* frames, void* out, uint64_t capacity,
                        const void* in, uint64_t size) {
    *consumed = 0;
    *frames = 0;
    // The two counts were cleared above, so a refused caller reads zero bytes consumed and zero
    // frames.
    if (!d->initialized) return kRefused;
    const GuestFn fn = override_fn(kSymDecode, "plt_audio_decoder_decode");
    Call k("plt_audio_decoder_decode");
    // These blocks belong to k, so the results have to be copied out before it goes out of scope.
    const uint64_t used = k.reserve(8), made = k.reserve(8);
    k.x(0) = d->key;
    k.x(1) = used;
    k.x(2) = made;
    k.x(3) = (uint64_t)(uintptr_t)out;
    k.x(4) = capacity;
    k.x(5) = (uint64_t)(uintptr_t)in;
    k.x(6) = size;
    k.host(fn, false);
    const uint32_t r = (uint32_t)k.x(0);
    // The counts are taken over only on success; after an error they stay 0. A negative frame
    // count is also turned into 0, since the caller's type is unsigned.
    if (r == 0) {
        memcpy(consumed, (const void*)used, 8);
        int32_t n;
        memcpy(&n, (const void*)made, 4);
        *frames = n > 0 ? (uint32_t)n : 0;
    }
    return r;
}

// The entries are matched by position to PltAudioDecoderOps. The nullptr and the empty braces hold
// places for which there is no function here.
const PltAudioDecoderOps kDecoderOps = {decoder_dtor,      decoder_destroy, decoder_work_size, nullptr,
                                        decoder_initialize, decoder_reset,   {},                decoder_decode};

}  // namespace

// ---------------------------------------------------------------------------------------------
// Renderer

void plt_audio_param_init(PltAudioParams* p) {
    Call k("plt_audio_param_init");
    const uint64_t rec = k.reserve(sizeof(AudrenParameter));
    rt_call(k.cpu(), client_fn(kInitParam), 1, rec);
    AudrenParameter a;
    memcpy(&a, (const void*)rec, sizeof a);
    *p = {};
    p->sample_rate = a.sample_rate;
    p->sample_count = a.sample_count;
    p->mix_buffer_count = a.mix_buffer_count;
    p->submix_count = a.submix_count;
    p->voice_count = a.voice_count;
    p->sink_count = a.sink_count;
    p->effect_count = a.effect_count;
    p->performance_frames = a.performance_frame_count;
    p->splitter_count = a.splitter_count;
    p->splitter_destinations = a.splitter_destination_count;
    p->revision = a.revision;
}

// Returns 0 for counts outside the accepted ranges, without calling the client.
uint64_t plt_audio_work_buffer_size(const PltAudioParams* p) {
    if (!counts_ok(*p)) return 0;
    Call k("plt_audio_work_buffer_size");
    const AudrenParameter a = client_param(*p);
    const uint64_t rec = k.reserve(sizeof a);
    memcpy((void*)rec, &a, sizeof a);
    return rt_call(k.cpu(), client_fn(kWorkSize), 1, rec);
}

uint32_t plt_audio_renderer_open(PltAudioRenderer* r, PltSystemEvent* event, const PltAudioParams* p, void* buffer,
                                 uint64_t size) {
    trace("plt_audio_renderer_open", "rate=%d samples=%d buffers=%d submixes=%d voices=%d sinks=%d effects=%d",
          p->sample_rate, p->sample_count, p->mix_buffer_count, p->submix_count, p->voice_count, p->sink_count,
          p->effect_count);
    *r = {};
    // Bad counts return before the client is called. The renderer handle has already been cleared,
    // and the event is left as the caller had it.
    if (!counts_ok(*p)) return kRefused;
    Call k("plt_audio_renderer_open");
    const AudrenParameter a = client_param(*p);
    // The client writes the handle and the event into stack blocks, and they are copied to the
    // caller's objects after the call.
    const uint64_t rec = k.reserve(sizeof a), handle = k.reserve(8), ev = k.reserve(sizeof *event);
    memcpy((void*)rec, &a, sizeof a);
    const uint32_t res = (uint32_t)rt_call(k.cpu(), client_fn(kOpen), 5,
                                           handle, ev, rec, (uint64_t)(uintptr_t)buffer, size);
    memcpy(event, (const void*)ev, sizeof *event);
    // The handle is taken only on success, so after a failed open the renderer's words stay 0.
    if (res == 0) memcpy(&r->words[0], (const void*)handle, 8);
    return res;
}

// One buffer serves the client's configuration and the scene behind it. If the client asks for
// 1000 bytes, its part is rounded to 1024 and the scene starts at offset 1024. Returns 0 if the
// counts are refused or the client gives no size.
uint64_t plt_audio_config_buffer_size(const PltAudioParams* p) {
    if (!counts_ok(*p)) return 0;
    Call k("plt_audio_config_buffer_size");
    const AudrenParameter a = client_param(*p);
    const uint64_t rec = k.reserve(sizeof a);
    memcpy((void*)rec, &a, sizeof a);
    const uint64_t client = rt_call(k.cpu(), client_fn(kConfigSize), 1, rec);
    return client ? align_up(client, 64) + scene_bytes(a) : 0;
}

void plt_audio_config_init(PltAudioConfig* c, const PltAudioParams* p, void* buffer, uint64_t size) {
    *c = {};
    // Leaves c->scene null. The calls that add to the configuration test for that and refuse, as
    // does the update.
    if (!counts_ok(*p) || !buffer) return;
    const AudrenParameter a = client_param(*p);
    const uint64_t total = plt_audio_config_buffer_size(p), scene_at = total - scene_bytes(a);
    if (size < total) {
        plt_log("plt_audio_config_init: a work buffer of %llu bytes, %llu needed", (unsigned long long)size,
                (unsigned long long)total);
        return;
    }
    {
        // Scoped so that the call frame and its stack blocks are released before the scene is laid
        // out.
        Call k("plt_audio_config_init");
        const uint64_t rec = k.reserve(sizeof a), cfg = k.reserve(sizeof c->client);
        memcpy((void*)rec, &a, sizeof a);
        // The client is told of the first scene_at bytes only, so its data and the scene do not
        // overlap.
        rt_call(k.cpu(), client_fn(kInitConfig), 4, cfg, rec,
                (uint64_t)(uintptr_t)buffer, scene_at);
        memcpy(c->client, (const void*)cfg, sizeof c->client);
    }
    uint8_t* at = (uint8_t*)buffer + scene_at;
    // Zero is the free state of every slot, so clearing the block empties all the arrays.
    memset(at, 0, scene_bytes(a));
    PltAudioScene* s = (PltAudioScene*)at;
    s->p = a;
    s->npool = (uint32_t)(a.voice_count * 4 + a.effect_count);
    s->nvoice = (uint32_t)a.voice_count;
    s->nmix = (uint32_t)a.submix_count + 1;
    s->neffect = (uint32_t)a.effect_count;
    s->nsink = (uint32_t)a.sink_count;
    // From here the arrays are placed one after another in the order scene_bytes adds them up,
    // each start rounded to 64 bytes from the start of the scene.
    at += align_up(sizeof(PltAudioScene), 64);
    s->pools = (ScenePool*)at;
    at += align_up(s->npool * sizeof(ScenePool), 64);
    s->voices = (SceneVoice*)at;
    at += align_up(s->nvoice * sizeof(SceneVoice), 64);
    s->mixes = (SceneMix*)at;
    at += align_up(s->nmix * sizeof(SceneMix), 64);
    s->effects = (SceneEffect*)at;
    at += align_up(s->neffect * sizeof(SceneEffect), 64);
    s->sinks = (SceneSink*)at;
    for (uint32_t i = 0; i < s->nvoice; i++) {
        s->voices[i].rec.id = i;
        s->voices[i].scene = s;
    }
    // Set last, so a scene pointer that is not null means the layout is complete.
    c->scene = s;
}

uint32_t plt_audio_renderer_start(PltAudioRenderer r) {
    trace("plt_audio_renderer_start", "%s", "");
    return (uint32_t)client_call("plt_audio_renderer_start", kStart, 1, r.words[0]);
}

// One round with the renderer: the whole scene is written to the client's input buffer, the client
// sends it, and the answer is read back into the scene. Changes made through the other calls reach
// the renderer only here.
uint32_t plt_audio_renderer_request_update(PltAudioRenderer r, PltAudioConfig* c) {
    PltAudioScene* s = c->scene;
    if (!s) return kRefused;
    SdkAudioConfig cf;
    // The client's record holds the addresses and sizes of its input and output buffers; the local
    // copy gives typed access to it.
    memcpy(&cf, c->client, sizeof cf);
    if (!cf.in) return kRefused;
    write_input(s, (uint8_t*)(uintptr_t)cf.in, cf.in_size);
    const uint32_t res = (uint32_t)client_call("plt_audio_renderer_request_update", kUpdate, 2, r.words[0],
                                               (uint64_t)(uintptr_t)c->client);
    // After a failure the answer is not read, so is_new flags, unsent buffers and pool requests
    // stay as they are and go out again with the next update.
    if (res == 0) read_output(s, (const uint8_t*)(uintptr_t)cf.out, cf.out_size);
    return res;
}

// ---------------------------------------------------------------------------------------------
// Memory pools

bool plt_audio_pool_add(PltAudioConfig* c, PltAudioPool* pool, void* address, uint64_t size) {
    trace("plt_audio_pool_add", "size=%llu", (unsigned long long)size);
    pool->state = 0;
    PltAudioScene* s = c->scene;
    // Both the address and the size must be multiples of 4096: a size of 0x2000 passes, 0x1800 is
    // refused.
    if (!s || !address || ((uintptr_t)address & 0xfff) || (size & 0xfff)) return false;
    for (uint32_t i = 0; i < s->npool; i++) {
        ScenePool* p = &s->pools[i];
        if (p->used) continue;
        // A new pool is known but not attached. The caller still has to request that and run an
        // update.
        p->rec = {(uint64_t)(uintptr_t)address, size, kWireNew, {}};
        p->used = 1;
        p->scene = s;
        pool->state = (uint64_t)(uintptr_t)p;
        return true;
    }
    plt_log("plt_audio_pool_add: all %u memory pools are in use", s->npool);
    return false;
}

void plt_audio_pool_request_attach(PltAudioPool* pool) {
    trace("plt_audio_pool_request_attach", "%s", "");
    // Only notes the request. The state becomes attached when a later update's answer says so.
    if (ScenePool* p = state<ScenePool>(pool->state)) p->rec.state = kWireAttach;
}

void plt_audio_pool_request_detach(PltAudioPool* pool) {
    trace("plt_audio_pool_request_detach", "%s", "");
    // Acts only on a pool that is attached or waiting to be; a new or already detached one keeps
    // its state.
    if (ScenePool* p = state<ScenePool>(pool->state))
        if (p->rec.state == kWireAttached || p->rec.state == kWireAttach) p->rec.state = kWireDetach;
}

// A pool being detached still counts as attached, since the renderer may use its memory until it
// answers. One waiting to be attached does not count yet.
bool plt_audio_pool_is_attached(const PltAudioPool* pool) {
    const ScenePool* p = state<ScenePool>(pool->state);
    return p && (p->rec.state == kWireAttached || p->rec.state == kWireDetach);
}

uint32_t plt_audio_pool_get_state(const PltAudioPool* pool) {
    const ScenePool* p = state<ScenePool>(pool->state);
    if (!p) return kPltPoolNew;
    switch (p->rec.state) {
    case kWireAttached: return kPltPoolAttached;
    case kWireDetach: return kPltPoolDetaching;
    case kWireDetached: return kPltPoolDetached;
    // A pool waiting to be attached also reads as new, as does an empty handle.
    default: return kPltPoolNew;
    }
}

void plt_audio_pool_remove(PltAudioConfig*, PltAudioPool* pool) {
    trace("plt_audio_pool_remove", "%s", "");
    if (ScenePool* p = state<ScenePool>(pool->state)) *p = {};
    pool->state = 0;
}

// A copy into pool memory that must lie wholly inside the pool; an empty handle or a range that
// leaves the pool ends in plt_fatal.
void plt_audio_pool_write(PltAudioPool* pool, void* dst, const void* src, uint64_t size) {
    const ScenePool* p = state<ScenePool>(pool->state);
    const uint64_t d = (uint64_t)(uintptr_t)dst;
    // Works with offsets and subtraction, so no sum can overflow. For a pool of 0x2000 bytes and a
    // target 0x1800 into it, 0x800 bytes remain, and a size of 0x900 fails.
    if (!p || d < p->rec.address || d - p->rec.address > p->rec.size || size > p->rec.size - (d - p->rec.address))
        plt_fatal("plt_audio_pool_write: %llu bytes at %#llx lie outside the memory pool",
                  (unsigned long long)size, (unsigned long long)d);
    memcpy(dst, src, size);
}

// ---------------------------------------------------------------------------------------------
// Mixes and the device sink

bool plt_audio_final_mix_add(PltAudioConfig* c, PltAudioMix* mix, int32_t buffers) {
    trace("plt_audio_final_mix_add", "buffers=%d", buffers);
    PltAudioScene* s = c->scene;
    mix->state = 0;
    // There is one final mix, always in slot 0; a second request is refused.
    if (!s || s->mixes[0].used) return false;
    return mix_take(s, 0, mix, s->p.sample_rate, buffers, "plt_audio_final_mix_add");
}

bool plt_audio_device_sink_add(PltAudioConfig* c, PltAudioSink* sink, PltAudioMix* final_mix, const uint8_t* inputs,
                               int32_t count, const char* device) {
    trace("plt_audio_device_sink_add", "inputs=%d device=%s", count, device ? device : "");
    PltAudioScene* s = c->scene;
    sink->state = 0;
    SceneMix* m = state<SceneMix>(final_mix->state);
    if (!s || !m || count < 1 || count > 6) return false;
    // Each input names a buffer of the final mix. As a mix has at most 24 buffers, the numbers
    // also fit the signed bytes they are stored in below.
    for (int i = 0; i < count; i++)
        if (inputs[i] >= (uint32_t)m->rec.buffer_count) return false;
    for (uint32_t i = 0; i < s->nsink; i++) {
        SceneSink* k = &s->sinks[i];
        if (k->used) continue;
        memset(k, 0, sizeof *k);
        k->rec.type = SINK_DEVICE;
        k->rec.in_use = 1;
        // A device name longer than the field is cut, and the result is still terminated.
        snprintf(k->rec.name, sizeof k->rec.name, "%s", device ? device : "");
        k->rec.input_count = (uint32_t)count;
        for (int j = 0; j < count; j++) k->rec.inputs[j] = (int8_t)inputs[j];
        k->used = 1;
        sink->state = (uint64_t)(uintptr_t)k;
        return true;
    }
    return false;
}

bool plt_audio_submix_add(PltAudioConfig* c, PltAudioMix* mix, int32_t sample_rate, int32_t buffers) {
    PltAudioScene* s = c->scene;
    mix->state = 0;
    if (!s) return false;
    // Starts at 1 because slot 0 is kept for the final mix, even while that has not been added.
    for (uint32_t i = 1; i < s->nmix; i++)
        if (!s->mixes[i].used) {
            trace("plt_audio_submix_add", "mix=%u rate=%d buffers=%d", i, sample_rate, buffers);
            return mix_take(s, i, mix, sample_rate, buffers, "plt_audio_submix_add");
        }
    plt_log("plt_audio_submix_add: all %u sub-mixes are in use", s->nmix - 1);
    return false;
}

// Sets where the sub-mix goes and silences it: the old gains were indexed by the former
// destination's buffers, so they are cleared and must be set again. A mix cannot be its own
// destination.
void plt_audio_submix_set_destination(PltAudioConfig*, PltAudioMix* mix, PltAudioMix* destination) {
    SceneMix* m = state<SceneMix>(mix->state);
    const SceneMix* d = state<SceneMix>(destination->state);
    if (!m || !d || m == d) return;
    trace("plt_audio_submix_set_destination", "mix=%d to=%d", mix_index(m->scene, m), mix_index(m->scene, d));
    m->rec.dest_mix_id = mix_index(m->scene, d);
    memset(m->rec.mix, 0, sizeof m->rec.mix);
}

void plt_audio_submix_set_mix_volume(PltAudioMix* mix, PltAudioMix* destination, float gain, int32_t src,
                                     int32_t dst) {
    SceneMix* m = state<SceneMix>(mix->state);
    const SceneMix* d = state<SceneMix>(destination->state);
    // Gains are accepted only for the current destination, so plt_audio_submix_set_destination has
    // to come first. Otherwise the call has no effect.
    if (!m || !d || m->rec.dest_mix_id != mix_index(m->scene, d)) return;
    if (src < 0 || src >= m->rec.buffer_count || dst < 0 || dst >= d->rec.buffer_count) return;
    trace("plt_audio_submix_set_mix_volume", "mix=%d to=%d gain=%g %d>%d", mix_index(m->scene, m),
          mix_index(m->scene, d), gain, src, dst);
    m->rec.mix[src][dst] = gain;
}

void plt_audio_submix_set_volume(PltAudioMix* mix, float gain) {
    if (SceneMix* m = state<SceneMix>(mix->state)) m->rec.volume = gain;
}

void plt_audio_submix_remove(PltAudioConfig*, PltAudioMix* mix) {
    SceneMix* m = state<SceneMix>(mix->state);
    if (!m) return;
    trace("plt_audio_submix_remove", "mix=%d", mix_index(m->scene, m));
    PltAudioScene* s = m->scene;
    const int id = mix_index(s, m);
    // Whatever fed this mix is cut loose before the slot is freed. Otherwise it would feed the
    // next mix that takes the same slot and so the same id.
    for (uint32_t i = 0; i < s->nmix; i++)
        if (s->mixes[i].used && s->mixes[i].rec.dest_mix_id == id) s->mixes[i].rec.dest_mix_id = -1;
    for (uint32_t i = 0; i < s->nvoice; i++)
        if (s->voices[i].used && s->voices[i].rec.mix_id == id) s->voices[i].rec.mix_id = -1;
    m->used = 0;
    memset(&m->rec, 0, sizeof m->rec);
    mix->state = 0;
}

// ---------------------------------------------------------------------------------------------
// Voices

bool plt_audio_voice_acquire(PltAudioConfig* c, PltAudioVoice* v, int32_t sample_rate, int32_t channels,
                             int32_t format, int32_t priority, const void* param, uint64_t param_size) {
    trace("plt_audio_voice_acquire", "rate=%d channels=%d format=%d", sample_rate, channels, format);
    PltAudioScene* s = c->scene;
    v->state = 0;
    if (!s || channels < 1 || channels > 6 || sample_rate <= 0 || (format != kPltAudioPcm16 && format != kPltAudioAdpcm))
        return false;
    // ADPCM voices are mono and need their coefficients: 16 values of two bytes, hence at least 32
    // bytes.
    if (format == kPltAudioAdpcm && (channels != 1 || !param || param_size < 32)) return false;
    for (uint32_t i = 0; i < s->nvoice; i++) {
        SceneVoice* x = &s->voices[i];
        if (x->used) continue;
        // Resets the queue counters and gains along with the record. The voice begins stopped,
        // without a destination and with all gains at 0.
        memset(x, 0, sizeof *x);
        x->scene = s;
        AudrenVoiceIn& r = x->rec;
        r.id = i;
        r.is_new = 1;
        r.in_use = 1;
        r.play_state = kPltVoiceStop;
        r.sample_format = (uint8_t)format;
        r.sample_rate = (uint32_t)sample_rate;
        r.priority = priority;
        r.channel_count = (uint32_t)channels;
        r.pitch = 1.0f;
        r.volume = 1.0f;
        // The address itself is passed on with each update, so the caller's coefficients have to
        // stay in place while the voice exists.
        r.extra_address = (uint64_t)(uintptr_t)param;
        r.extra_size = param ? param_size : 0;
        r.mix_id = -1;
        r.splitter_id = kNoSplitter;
        // Marks the empty buffer slots as already delivered, so the renderer is offered only what
        // is really appended.
        for (auto& b : r.wave_buffers) b.sent = 1;
        // Voice 2 with two channels gets ids 12 and 13, and the other four entries are -1.
        for (int k = 0; k < 6; k++) r.channel_ids[k] = k < channels ? (int32_t)(i * 6 + k) : -1;
        x->used = 1;
        v->state = (uint64_t)(uintptr_t)x;
        return true;
    }
    plt_log("plt_audio_voice_acquire: all %u voices are in use", s->nvoice);
    return false;
}

void plt_audio_voice_release(PltAudioConfig*, PltAudioVoice* v) {
    trace("plt_audio_voice_release", "%s", "");
    if (SceneVoice* x = state<SceneVoice>(v->state)) {
        PltAudioScene* s = x->scene;
        const uint32_t id = x->rec.id;
        // Drops the queue and marks the slot free. Pointers not yet collected are forgotten, so
        // the caller should collect released buffers before this.
        memset(x, 0, sizeof *x);
        x->rec.id = id;
        x->scene = s;
    }
    v->state = 0;
}

bool plt_audio_voice_is_valid(const PltAudioVoice* v) { return v->state != 0; }

void plt_audio_voice_set_destination(PltAudioConfig*, PltAudioVoice* v, PltAudioMix* destination) {
    SceneVoice* x = state<SceneVoice>(v->state);
    const SceneMix* d = state<SceneMix>(destination->state);
    if (!x || !d) return;
    trace("plt_audio_voice_set_destination", "to=%d", mix_index(x->scene, d));
    x->rec.mix_id = mix_index(x->scene, d);
    // As with sub-mixes, a new destination clears the gains, and they have to be set again
    // afterwards.
    memset(x->mix, 0, sizeof x->mix);
}

void plt_audio_voice_set_mix_volume(PltAudioVoice* v, PltAudioMix* destination, float gain, int32_t channel,
                                    int32_t buffer) {
    SceneVoice* x = state<SceneVoice>(v->state);
    const SceneMix* d = state<SceneMix>(destination->state);
    // Ignored unless destination is the mix the voice is currently routed to; channel and buffer
    // are then checked against both ends.
    if (!x || !d || x->rec.mix_id != mix_index(x->scene, d)) return;
    if (channel < 0 || channel >= (int32_t)x->rec.channel_count || buffer < 0 || buffer >= d->rec.buffer_count) return;
    trace("plt_audio_voice_set_mix_volume", "voice=%u gain=%g %d>%d", x->rec.id, gain, channel, buffer);
    x->mix[channel][buffer] = gain;
}

void plt_audio_set_voice_play_state(PltAudioVoice* v, uint32_t play) {
    SceneVoice* x = state<SceneVoice>(v->state);
    if (!x || play > kPltVoicePause) return;
    trace("plt_audio_set_voice_play_state", "voice=%u state=%u", x->rec.id, play);
    // Applies only if an update has gone through while the voice was stopped. A stop taken back
    // before the next update never reached the renderer, and the queue simply goes on.
    if (play != kPltVoiceStop && x->stop_sent) {
        // The renderer's queue starts again from its first slot.
        x->rec.is_new = 1;
        x->stop_sent = 0;
        // After six buffers the next one goes into slot 0, as (6 - 6) & 3 is 0; with the old base
        // of 0 it would go into slot 2.
        x->base = x->appended;
        // Goes with a consumed count that starts over. With the old value kept, say 6, a first
        // report of 1 would wrap to a huge step and give back the whole queue at once.
        x->seen = 0;
    }
    x->rec.play_state = (uint8_t)play;
}

// This is the state last requested by the caller, not one reported by the renderer.
uint32_t plt_audio_voice_get_play_state(const PltAudioVoice* v) {
    const SceneVoice* x = state<SceneVoice>(v->state);
    return x ? (uint32_t)x->rec.play_state : (uint32_t)kPltVoiceStop;
}

void plt_audio_voice_set_pitch(PltAudioVoice* v, float ratio) {
    if (SceneVoice* x = state<SceneVoice>(v->state)) x->rec.pitch = ratio;
}

bool plt_audio_voice_append_wave_buffer(PltAudioVoice* v, const PltWaveBuffer* b) {
    SceneVoice* x = state<SceneVoice>(v->state);
    // Counts against taken, not released: a buffer that is done still occupies its entry in slots
    // until the caller has collected it.
    if (!x || x->appended - x->taken >= 4) return false;
    trace("plt_audio_voice_append_wave_buffer", "voice=%u %d..%d size=%llu eos=%u", x->rec.id, b->start, b->end,
          (unsigned long long)b->size, b->end_of_stream);
    // The renderer's slots count from the last restart, the caller's pointers from the first
    // buffer. With base 6 and appended 7 the record goes into wave_buffers[1] and the pointer into
    // slots[3].
    const uint32_t k = (x->appended - x->base) & 3;
    AudrenWaveBuffer& w = x->rec.wave_buffers[k];
    // Also clears sent, which marks the buffer as new for the next update.
    w = {};
    w.address = b->address;
    w.size = b->size;
    w.start = b->start;
    w.end = b->end;
    w.loop = b->loop;
    w.end_of_stream = b->end_of_stream;
    w.context_address = b->context_address;
    w.context_size = b->context_size;
    x->slots[x->appended & 3] = b;
    x->appended++;
    return true;
}

// Hands back finished buffers one at a time, oldest first, and null when there are none left. Each
// call frees one place for plt_audio_voice_append_wave_buffer.
const PltWaveBuffer* plt_audio_voice_get_released_wave_buffer(PltAudioVoice* v) {
    SceneVoice* x = state<SceneVoice>(v->state);
    if (!x || x->taken == x->released) return nullptr;
    return x->slots[x->taken++ & 3];
}

// Buffers the renderer still holds. This can be 0 while appending is still refused, if four
// finished buffers have not been collected.
int32_t plt_audio_voice_wave_buffer_count(const PltAudioVoice* v) {
    const SceneVoice* x = state<SceneVoice>(v->state);
    return x ? (int32_t)(x->appended - x->released) : 0;
}

// The value from the last successful update; it does not advance in between.
uint64_t plt_audio_voice_played_samples(const PltAudioVoice* v) {
    const SceneVoice* x = state<SceneVoice>(v->state);
    return x ? x->played : 0;
}

// Checks a big-endian channel header and turns it into the 128-byte record in host byte order:
// coefficients at 0, starting context at 64, sample count at 72, loop start at 84 and loop end at
// 88. The sample count is checked against the data first: 15 samples need two frames, so 16 bytes.
bool plt_audio_parse_channel_header(void* info, const void* header, uint64_t size, uint64_t data_size) {
    uint8_t* o = (uint8_t*)info;
    const uint8_t* h = (const uint8_t*)header;
    if (size < 96) return channel_refused(o, "shorter than 96 bytes");
    const uint32_t samples = be32(h), loop_flag = be16(h + 12), format = be16(h + 14);
    if (format != 0) return channel_refused(o, "not 4-bit ADPCM");
    if (samples < 2) return channel_refused(o, "fewer than two samples");
    // 8 bytes for every 14 samples.
    if (((uint64_t)samples + 13) / 14 * 8 > data_size) return channel_refused(o, "more samples than its data holds");
    uint32_t loop_start = 0, loop_end = 0;
    if (loop_flag) {
        if (!nibble_sample(be32(h + 16), &loop_start) || !nibble_sample(be32(h + 20), &loop_end))
            return channel_refused(o, "a loop point on a frame header");
        // Makes the end exclusive. An end address of 31 is sample 27, so loop_end becomes 28 and
        // may equal the sample count.
        loop_end++;   // the header names the loop's last sample
        if (loop_start >= loop_end || loop_end > samples) return channel_refused(o, "a loop outside the samples");
    }
    memset(o, 0, 128);
    for (int i = 0; i < 16; i++) {
        const int16_t coef = (int16_t)be16(h + 28 + 2 * i);
        memcpy(o + 2 * i, &coef, 2);
    }
    // The context a buffer starts with: the loop start's for a looping channel, else the first.
    const uint8_t* ctx = h + (loop_flag ? 68 : 62);
    // Three 16-bit values: predictor and scale, then the two history samples.
    for (int i = 0; i < 3; i++) {
        const uint16_t w = be16(ctx + 2 * i);
        memcpy(o + 64 + 2 * i, &w, 2);
    }
    memcpy(o + 72, &samples, 4);
    memcpy(o + 84, &loop_start, 4);
    memcpy(o + 88, &loop_end, 4);
    return true;
}

// ---------------------------------------------------------------------------------------------
// Effects

uint64_t plt_audio_reverb_buffer_size(int32_t sample_rate, int32_t) {
    // The renderer keeps the reverb's lines itself; its work buffer is one second of samples.
    return sample_rate > 0 ? (uint64_t)sample_rate * 4 : 0;
}

bool plt_audio_reverb_add(PltAudioConfig* c, PltAudioEffect* e, void* buffer, uint64_t size, PltAudioMix* mix,
                          int32_t channels) {
    trace("plt_audio_reverb_add", "mix=%d size=%llu channels=%d", mix_of(c, mix), (unsigned long long)size, channels);
    // Only 1, 2, 4 or 6 channels are accepted, and this is tested before a slot is taken.
    if (!c->scene || (channels != 1 && channels != 2 && channels != 4 && channels != 6)) return false;
    SceneEffect* x = effect_take(c->scene, e, kReverb, mix, buffer, size, "plt_audio_reverb_add");
    if (!x) return false;
    ReverbBlock* b = block<ReverbBlock>(x);
    b->channel_max = b->channels = (uint16_t)channels;
    b->sample_rate = (uint32_t)c->scene->p.sample_rate;
    // The I3DL2 generic room until the caller sets its own.
    const float generic[12] = {-1000, -100, 1.49f, 0.83f, -2602, 0.007f, 200, 0.011f, 100, 100, 5000, 1};
    reverb_params(b, generic);
    b->status = kStatusInit;
    return true;
}

void plt_audio_reverb_set_params(PltAudioEffect* e, const float p[12]) {
    SceneEffect* x = state<SceneEffect>(e->state);
    // The type check keeps a handle of another effect from having its block overwritten with
    // reverb values.
    if (!x || x->rec.type != kReverb) return;
    trace("plt_audio_reverb_set_params", "%a %a %a %a %a %a %a %a %a %a %a %a", p[0], p[1], p[2], p[3], p[4], p[5], p[6],
          p[7], p[8], p[9], p[10], p[11]);
    reverb_params(block<ReverbBlock>(x), p);
}

namespace {

// The one place where the caller's order meets the renderer's, used for the default room and the
// caller's values alike. The status is left alone, so new values for a running reverb go out as an
// update.
void reverb_params(ReverbBlock* b, const float p[12]) {
    b->room_gain = p[0];
    b->room_hf = p[1];
    b->decay_time = p[2];
    b->hf_decay_ratio = p[3];
    b->reflections_gain = p[4];
    b->reflection_delay = p[5];
    b->reverb_gain = p[6];
    b->reverb_delay = p[7];
    b->diffusion = p[8];
    b->density = p[9];
    b->hf_reference = p[10];
    b->dry_gain = p[11];
}

}  // namespace

uint64_t plt_audio_delay_buffer_size(int64_t max_ns, int32_t sample_rate, int32_t channels) {
    if (max_ns <= 0 || sample_rate <= 0 || channels <= 0) return 0;
    // The 128-bit product cannot overflow for any 64-bit time. One second at 48000 Hz with two
    // channels gives 48000 * 2 * 4 = 384000 bytes; a part of a sample is dropped before the
    // channels are multiplied in.
    return (uint64_t)((unsigned __int128)max_ns * (uint64_t)sample_rate / 1000000000u) * (uint64_t)channels * 4;
}

bool plt_audio_delay_add(PltAudioConfig* c, PltAudioEffect* e, void* buffer, uint64_t size, PltAudioMix* mix,
                         int64_t max_ns, int32_t channels) {
    trace("plt_audio_delay_add", "mix=%d size=%llu max_ms=%lld channels=%d", mix_of(c, mix), (unsigned long long)size,
          (long long)(max_ns / 1000000), channels);
    // Besides the channel counts, the longest delay must be above 0 and at most 20 seconds.
    if (!c->scene || (channels != 1 && channels != 2 && channels != 4 && channels != 6) || max_ns <= 0 ||
        max_ns > 20000000000ll)
        return false;
    SceneEffect* x = effect_take(c->scene, e, kDelay, mix, buffer, size, "plt_audio_delay_add");
    if (!x) return false;
    DelayBlock* b = block<DelayBlock>(x);
    b->channel_max = b->channels = (uint16_t)channels;
    b->delay_max_ms = (uint32_t)(max_ns / 1000000);
    // 48000 Hz becomes 786432000, which fits; the product stays within 32 bits for rates below
    // 262144 Hz.
    b->sample_rate = (uint32_t)c->scene->p.sample_rate * 16384u;
    // Feedback and the delay time stay at 0 from the cleared slot until they are set.
    b->in_gain = b->out_gain = b->dry_gain = q14(1.0f);
    b->status = kStatusInit;
    return true;
}

void plt_audio_delay_set_time(PltAudioEffect* e, int64_t ns) {
    SceneEffect* x = state<SceneEffect>(e->state);
    if (!x || x->rec.type != kDelay) return;
    DelayBlock* b = block<DelayBlock>(x);
    const int64_t max = (int64_t)b->delay_max_ms * 1000000;
    // Clamped to the whole milliseconds given at creation: with a maximum of 100 ms, a request for
    // 150 ms becomes 100.
    const int64_t t = ns < 0 ? 0 : ns > max ? max : ns;
    trace("plt_audio_delay_set_time", "ns=%lld", (long long)t);
    x->delay_ns = t;
    // 2700000 ns is sent as 2 ms, while plt_audio_delay_get_time still returns 2700000. Changes
    // below a millisecond therefore leave the running delay undisturbed.
    const uint32_t ms = (uint32_t)(t / 1000000);
    // The renderer takes a new delay time in only when it builds the delay afresh.
    if (ms != b->delay_ms) b->status = kStatusInit;
    b->delay_ms = ms;
}

int64_t plt_audio_delay_get_time(const PltAudioEffect* e) {
    const SceneEffect* x = state<SceneEffect>(e->state);
    return x && x->rec.type == kDelay ? x->delay_ns : 0;
}

// Sets the dry gain. Like the other three gain setters it leaves the status alone, so the running
// delay is changed without being rebuilt.
void plt_audio_delay_set_p0(PltAudioEffect* e, float v) {
    SceneEffect* x = state<SceneEffect>(e->state);
    if (!x || x->rec.type != kDelay) return;
    trace("plt_audio_delay_set_p0", "%g", v);
    block<DelayBlock>(x)->dry_gain = q14(v);
}

void plt_audio_delay_set_p1(PltAudioEffect* e, float v) {
    SceneEffect* x = state<SceneEffect>(e->state);
    if (!x || x->rec.type != kDelay) return;
    trace("plt_audio_delay_set_p1", "%g", v);
    block<DelayBlock>(x)->out_gain = q14(v);
}

void plt_audio_delay_set_p2(PltAudioEffect* e, float v) {
    SceneEffect* x = state<SceneEffect>(e->state);
    if (!x || x->rec.type != kDelay) return;
    trace("plt_audio_delay_set_p2", "%g", v);
    block<DelayBlock>(x)->feedback = q14(v);
}

void plt_audio_delay_set_p4(PltAudioEffect* e, float v) {
    SceneEffect* x = state<SceneEffect>(e->state);
    if (!x || x->rec.type != kDelay) return;
    trace("plt_audio_delay_set_p4", "%g", v);
    block<DelayBlock>(x)->in_gain = q14(v);
}

uint64_t plt_audio_aux_buffer_size(const PltAudioParams* p, int32_t frames, int32_t channels) {
    if (frames <= 0 || channels <= 0 || p->sample_count <= 0) return 0;
    // The size of one ring; plt_audio_aux_add needs two of them. Three frames of 240 samples in
    // two channels take 128 + 3 * 240 * 2 * 4 = 5888 bytes.
    return kAuxHeader + (uint64_t)frames * (uint64_t)p->sample_count * (uint64_t)channels * 4;
}

bool plt_audio_aux_add(PltAudioConfig* c, PltAudioEffect* e, PltAudioMix* mix, void* send, void* ret,
                       uint64_t size) {
    trace("plt_audio_aux_add", "mix=%d size=%llu", mix_of(c, mix), (unsigned long long)size);
    // Each ring must hold more than its header and at most 64 MiB of samples. size applies to both
    // rings.
    if (!c->scene || !send || !ret || size <= kAuxHeader || size - kAuxHeader > 0x4000000) return false;
    SceneEffect* x = effect_take(c->scene, e, kAux, mix, nullptr, 0, "plt_audio_aux_add");
    if (!x) return false;
    // Cleared only once a slot is taken, so a failed add leaves the caller's memory alone. Zeroed
    // headers match the read and write positions, which also start at 0.
    memset(send, 0, size);
    memset(ret, 0, size);
    AuxBlock* b = block<AuxBlock>(x);
    b->sample_rate = (uint32_t)c->scene->p.sample_rate;
    // Counted in 4-byte samples over all channels: 5888 bytes give 1440.
    b->capacity = (uint32_t)((size - kAuxHeader) / 4);
    b->send_info = (uint64_t)(uintptr_t)send;
    b->return_info = (uint64_t)(uintptr_t)ret;
    b->sample_size = 4;
    b->frame_samples = (uint32_t)c->scene->p.sample_count;
    return true;
}

// Samples the renderer has put into the send ring beyond the caller's read position.
int32_t plt_audio_aux_available(PltAudioEffect* e) {
    const SceneEffect* x = state<SceneEffect>(e->state);
    if (!x || x->rec.type != kAux) return 0;
    const AuxBlock* b = (const AuxBlock*)x->rec.specific;
    uint32_t wr;
    memcpy(&wr, (const void*)(uintptr_t)(b->send_info + kAuxWriteOffset), 4);
    // The position comes from shared memory. One outside the ring counts as nothing available;
    // this also covers a capacity of 0 before the division below.
    if (wr >= b->capacity) return 0;
    // Adding the capacity handles the wrap: with 1440 samples, a write position of 40 and a read
    // position of 1400, 80 are available. Equal positions mean an empty ring.
    return (int32_t)((wr + b->capacity - x->read_at) % b->capacity);
}

int32_t plt_audio_aux_read(PltAudioEffect* e, int32_t* out, int32_t count) {
    SceneEffect* x = state<SceneEffect>(e->state);
    if (!x || x->rec.type != kAux || count <= 0) return 0;
    // Never more than is available, so the return value can be below count, down to 0.
    const int32_t n = std::min(count, plt_audio_aux_available(e));
    const AuxBlock* b = (const AuxBlock*)x->rec.specific;
    const int32_t* ring = (const int32_t*)(uintptr_t)(b->send_info + kAuxHeader);
    for (int32_t i = 0; i < n; i++) out[i] = ring[(x->read_at + (uint32_t)i) % b->capacity];
    x->read_at = (x->read_at + (uint32_t)n) % b->capacity;
    return n;
}

int32_t plt_audio_aux_write(PltAudioEffect* e, const int32_t* in, int32_t count) {
    SceneEffect* x = state<SceneEffect>(e->state);
    if (!x || x->rec.type != kAux || count <= 0) return 0;
    const AuxBlock* b = (const AuxBlock*)x->rec.specific;
    // At most one ring's worth is accepted, and the return value says how much. The template
    // argument is needed because the two operands differ in type.
    const int32_t n = std::min<int64_t>(count, b->capacity);
    int32_t* ring = (int32_t*)(uintptr_t)(b->return_info + kAuxHeader);
    for (int32_t i = 0; i < n; i++) ring[(x->write_at + (uint32_t)i) % b->capacity] = in[i];
    x->write_at = (x->write_at + (uint32_t)n) % b->capacity;
    return n;
}

void plt_audio_effect_set_io(PltAudioEffect* e, const uint8_t* inputs, const uint8_t* outputs, int32_t count) {
    SceneEffect* x = state<SceneEffect>(e->state);
    if (!x || count < 0) return;
    trace("plt_audio_effect_set_io", "type=%u count=%d", x->rec.type, count);
    if (x->rec.type == kAux) {
        AuxBlock* b = block<AuxBlock>(x);
        const int32_t n = std::min(count, kMaxBuffers);
        memcpy(b->input, inputs, (size_t)n);
        memcpy(b->output, outputs, (size_t)n);
        // For an auxiliary effect the number of connected buffers is its channel count. Reverb and
        // delay keep the count they were added with.
        b->channels = b->channel_max = (uint32_t)n;
        return;
    }
    // Reverb and delay blocks begin alike: six inputs, six outputs.
    const int32_t n = std::min(count, 6);
    // Entries past six are ignored, and ones not covered by count keep their former values.
    memcpy(x->rec.specific, inputs, (size_t)n);
    memcpy(x->rec.specific + 6, outputs, (size_t)n);
}

void plt_audio_effect_set_enabled(PltAudioEffect* e, bool on) {
    SceneEffect* x = state<SceneEffect>(e->state);
    if (!x) return;
    trace("plt_audio_effect_set_enabled", "type=%u on=%d", x->rec.type, on ? 1 : 0);
    // Only the change from on to off discards the earlier answer. Switching off an effect that is
    // already off keeps it, so the effect stays removable.
    if (!on && x->rec.enabled) x->off_seen = 0;
    x->rec.enabled = on ? 1 : 0;
}

bool plt_audio_effect_is_removable(const PltAudioEffect* e) {
    const SceneEffect* x = state<SceneEffect>(e->state);
    // Removable once the renderer has confirmed it is off, or if no successful update has carried
    // it yet. An empty handle also counts as removable.
    return !x || (!x->rec.enabled && (x->off_seen || x->rec.is_new));
}

void plt_audio_effect_remove(PltAudioConfig*, PltAudioEffect* e, PltAudioMix*) {
    SceneEffect* x = state<SceneEffect>(e->state);
    if (!x) return;
    trace("plt_audio_effect_remove", "type=%u", x->rec.type);
    // Frees the slot without asking plt_audio_effect_is_removable, so the caller should do that
    // first. The next update sends the slot as zeros.
    memset(x, 0, sizeof *x);
    e->state = 0;
}

void plt_audio_decoder_construct(PltAudioDecoder* d) {
    memset(d, 0, sizeof *d);
    d->ops = &kDecoderOps;
    // The object's own address is the key passed to each codec call that works on a decoder, so
    // the object must not be moved or copied while it is initialized.
    d->key = (uint64_t)(uintptr_t)d;
}
