// nn::codec hardware Opus decoder on libopus: the guest's decoder object is only a key; all state
// lives on the host.
#include <opus.h>

#include <cstdlib>
#include <cstring>

#include "runtime/audio/audren.h"
#include "runtime/core/hostfn.h"
#include "runtime/core/memory.h"
#include "runtime/core/rt.h"

namespace {

constexpr uint32_t kRefused = 130257;   // 0x1FCD1
constexpr uint64_t kWorkSize = 36864;

// One host record per guest address. The list links and guest are guarded by lock; dec, rate and
// channels may be touched only while use is held, since a second initialize replaces them in
// place.
struct Decoder {
    uint64_t guest;
    OpusDecoder* dec;
    int rate;
    int channels;
    PlatMutex use;
    Decoder* next;
};

Decoder* decoders;
// Taken before a decoder's use, never after it: shared to search the list, exclusive to link,
// replace or unlink a record.
PlatMutex lock;
// Shared by all decoders and covered by neither mutex, hence the atomic exchange in ov_decode.
int range_logged;

bool valid_format(int rate, int channels) {
    return (rate == 8000 || rate == 12000 || rate == 16000 || rate == 24000 || rate == 48000) &&
           (channels == 1 || channels == 2);
}

OpusDecoder* opus_new(int rate, int channels) {
    int err = OPUS_OK;
    OpusDecoder* d = opus_decoder_create(rate, channels, &err);
    if (!d || err != OPUS_OK) rt_fatal("nn::codec: opus_decoder_create(%d, %d): %s", rate, channels, opus_strerror(err));
    return d;
}

// Returns the record with use held, so each caller must pair it with release on every path. An
// unknown key stops the program.
Decoder* acquire(uint64_t guest, const char* op) {
    plat_mutex_lock_shared(&lock);
    Decoder* d = decoders;
    while (d && d->guest != guest) d = d->next;
    if (!d) rt_fatal("nn::codec::%s: unknown hardware Opus decoder %#llx", op, (unsigned long long)guest);
    // Locked before the list lock is dropped; otherwise ov_finalize could free the record in
    // between.
    plat_mutex_lock(&d->use);
    plat_mutex_unlock_shared(&lock);
    return d;
}

void release(Decoder* d) { plat_mutex_unlock(&d->use); }

// The casts come before the shifts because a promoted byte of 0x80 or more would overflow int at
// << 24. Bytes 00 00 00 A0 give 160.
uint32_t be32(const uint8_t* p) { return (uint32_t)p[0] << 24 | (uint32_t)p[1] << 16 | (uint32_t)p[2] << 8 | p[3]; }

void ov_work_size(Cpu* c) { c->x[0] = valid_format((int)c->x[0], (int)c->x[1]) ? kWorkSize : 0; }

void ov_initialize(Cpu* c) {
    const uint64_t guest = c->x[0];
    const int rate = (int)c->x[1], channels = (int)c->x[2];
    if (!guest || !valid_format(rate, channels) || c->x[4] < kWorkSize) {
        c->x[0] = kRefused;
        return;
    }
    // Created before any lock is taken, so other decoders are not held up by the allocation.
    OpusDecoder* fresh = opus_new(rate, channels);
    plat_mutex_lock(&lock);
    Decoder* d = decoders;
    while (d && d->guest != guest) d = d->next;
    if (d) {
        plat_mutex_lock(&d->use);
        // Initializing a known address again keeps the record and its mutex and swaps the libopus
        // state. Holding use means no decode is still running on the old state when it is
        // destroyed.
        OpusDecoder* old = d->dec;
        d->dec = fresh;
        d->rate = rate;
        d->channels = channels;
        plat_mutex_unlock(&d->use);
        plat_mutex_unlock(&lock);
        opus_decoder_destroy(old);
    } else {
        d = (Decoder*)calloc(1, sizeof *d);
        if (!d) rt_fatal("nn::codec: decoder allocation");
        plat_mutex_init(&d->use);
        d->guest = guest;
        d->dec = fresh;
        d->rate = rate;
        d->channels = channels;
        d->next = decoders;
        decoders = d;
        plat_mutex_unlock(&lock);
    }
    c->x[0] = 0;
}

void ov_finalize(Cpu* c) {
    const uint64_t guest = c->x[0];
    plat_mutex_lock(&lock);
    // Points at the link itself, so removing the first record and a later one is the same
    // assignment.
    Decoder** p = &decoders;
    while (*p && (*p)->guest != guest) p = &(*p)->next;
    Decoder* d = *p;
    if (!d) rt_fatal("nn::codec::FinalizeHardwareOpusDecoder: unknown decoder %#llx", (unsigned long long)guest);
    // Waits for a running call to end. No new one can queue, as acquire needs the list lock that
    // is held exclusively here.
    plat_mutex_lock(&d->use);
    *p = d->next;
    plat_mutex_unlock(&lock);
    opus_decoder_destroy(d->dec);
    plat_mutex_unlock(&d->use);
    free(d);
}

void ov_sample_rate(Cpu* c) {
    Decoder* d = acquire(c->x[0], "GetHardwareOpusDecoderSampleRate");
    c->x[0] = (uint64_t)d->rate;
    release(d);
}

void ov_channel_count(Cpu* c) {
    Decoder* d = acquire(c->x[0], "GetHardwareOpusDecoderChannelCount");
    c->x[0] = (uint64_t)d->channels;
    release(d);
}

void ov_reset(Cpu* c) {
    Decoder* d = acquire(c->x[0], "ResetHardwareOpusDecoder");
    int r = opus_decoder_ctl(d->dec, OPUS_RESET_STATE);
    release(d);
    c->x[0] = r == OPUS_OK ? 0 : kRefused;
}

void ov_decode(Cpu* c) {
    const uint64_t guest = c->x[0], out_consumed = c->x[1], out_samples = c->x[2], output = c->x[3];
    const uint64_t out_size = c->x[4], input = c->x[5], in_size = c->x[6];
    // Set once the arguments are copied, so every early return reports refusal.
    c->x[0] = kRefused;
    if (in_size < 8 || !out_consumed || !out_samples || !output || !input) return;
    // Every guest range is checked before libopus or the host touches it.
    if (!audio_guest_range(input, in_size, 0) || !audio_guest_range(output, out_size, 1) ||
        !audio_guest_range(out_consumed, 8, 1) || !audio_guest_range(out_samples, 4, 1))
        return;
    const uint8_t* in = (const uint8_t*)input;
    const uint32_t size = be32(in), range = be32(in + 4);
    // in_size is at least 8 here, so the subtraction cannot wrap. With in_size 168, a size of 160
    // passes and 161 is refused. The top-bit test keeps the opus_int32 cast non-negative.
    if ((size & 0x80000000u) || in_size - 8 < size) return;
    Decoder* d = acquire(guest, "DecodeOpusInterleavedWithHardware");
    // Samples per channel, 16 bits each: 3840 bytes in stereo give 960. The limit below keeps the
    // int cast exact.
    const uint64_t capacity = out_size / ((uint64_t)d->channels * 2);
    if (capacity >= (1ull << 31)) {
        release(d);
        return;
    }
    mem_thaw(output, out_size);
    const int n = opus_decode(d->dec, in + 8, (opus_int32)size, (opus_int16*)output, (int)capacity, 0);
    if (n < 0) {
        release(d);
        rt_log("nn::codec: opus_decode: %s", opus_strerror(n));
        return;
    }
    opus_uint32 final_range = 0;
    // Read before release, because another decode on this object would overwrite it.
    opus_decoder_ctl(d->dec, OPUS_GET_FINAL_RANGE(&final_range));
    release(d);
    // The exchange comes last, so only a real mismatch uses up the single log line. A mismatch
    // does not fail the call.
    if (size && range && final_range != range && !__atomic_exchange_n(&range_logged, 1, __ATOMIC_ACQ_REL))
        rt_log("nn::codec: Opus final range %#x != stream %#x (logged once)", (unsigned)final_range, (unsigned)range);
    // Counts the 8-byte header too: a 160-byte packet consumes 168.
    const uint64_t used = (uint64_t)size + 8;
    const int32_t samples = n;
    mem_thaw(out_consumed, 8);
    mem_thaw(out_samples, 4);
    memcpy((void*)out_consumed, &used, 8);
    memcpy((void*)out_samples, &samples, 4);
    c->x[0] = 0;
}

}  // namespace

QUIL_OVERRIDE("_ZN2nn5codec36GetHardwareOpusDecoderWorkBufferSizeEiii", ov_work_size);
QUIL_OVERRIDE("_ZN2nn5codec29InitializeHardwareOpusDecoderEPNS0_23HardwareOpusDecoderTypeEiiPvmi", ov_initialize);
QUIL_OVERRIDE("_ZN2nn5codec27FinalizeHardwareOpusDecoderEPNS0_23HardwareOpusDecoderTypeE", ov_finalize);
QUIL_OVERRIDE("_ZN2nn5codec32GetHardwareOpusDecoderSampleRateEPKNS0_23HardwareOpusDecoderTypeE", ov_sample_rate);
QUIL_OVERRIDE("_ZN2nn5codec34GetHardwareOpusDecoderChannelCountEPKNS0_23HardwareOpusDecoderTypeE", ov_channel_count);
QUIL_OVERRIDE("_ZN2nn5codec24ResetHardwareOpusDecoderEPNS0_23HardwareOpusDecoderTypeE", ov_reset);
QUIL_OVERRIDE("_ZN2nn5codec33DecodeOpusInterleavedWithHardwareEPNS0_23HardwareOpusDecoderTypeEPmPiPsmPKvm", ov_decode);
