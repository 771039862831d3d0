// Audio renderer: the update exchange, the voices' wave-buffer queues, the mixer on synthetic
// scenes (PCM and ADPCM decoding, resampling, filters, routing through submixes and splitters),
// the sinks and the renderer's output ring, and the audren:u service. Expected sample values are
// worked out by hand from the inputs, not from the code.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <random>
#include <vector>

#include "runtime/audio/audren.h"
#include "tests/audio/audren_scene.h"
#include "runtime/core/cfg.h"
#include "runtime/services/ipc.h"
#include "runtime/kernel/kernel.h"
#include "runtime/core/memory.h"
#include "platform/plat.h"
#include "runtime/core/rt.h"
#include "runtime/kernel/svc.h"
#include "tests/common/test_util.h"

namespace {

// With "none" no device is opened, so nothing but the test takes frames from the output ring.
// Tests of the ring set device_ok themselves and play the device's part by calling sdl_pull.
const auto* const g_env = add_guest_env([] {
    plat_setenv("QUIL_AUDIO", "none");
    plat_setenv("QUIL_TRACE", nullptr);
});

class audren : public RendererTest {
  protected:
    // A voice at half scale (0.5 once mixed) for a second, on a mixer that acts as with an open
    // device: the ring fills until the callback drains it.
    Mixer* half_scale_on_a_device(int prefill) {
        // 48000 samples last 200 frames of 240, longer than the ring tests run, so a zero in the
        // output comes from the ring and not from the end of the voice. 16384 / 32768 is exactly
        // 0.5.
        static const std::vector<int16_t> pcm(48000, 16384);
        Scene sc;
        play(sc, 0, FMT_PCM16, guest(pcm), pcm.size() * 2, 48000);
        update(sc);
        // Has to follow the update: the renderer, and the mixer with it, exists from then on.
        r->mixer->device_ok = 1;
        r->mixer->prefill = prefill;
        return r->mixer;
    }

    // A new renderer with a voice looping pcm for good, on a mixer that acts as with an open
    // device, its prefill 20 ms.
    Mixer* looping_on_a_device(const std::vector<int16_t>& pcm) {
        // Lets a test call this once per case. With the pointer cleared, the update below opens a
        // fresh renderer whose counters start from nothing.
        if (r) audren_destroy(r);
        r = nullptr;
        Scene sc;
        AudrenVoiceIn& v = play(sc, 0, FMT_PCM16, guest(pcm), pcm.size() * 2, (int32_t)pcm.size());
        v.wave_buffers[0].loop = 1;
        // A negative count loops without end, so the voice outlasts however many blocks a test
        // renders.
        v.wave_buffers[0].loop_count = -1;
        update(sc);
        r->mixer->device_ok = 1;
        // Counted in blocks: 4 x 240 = 960 frames, 20 ms at 48000 Hz.
        r->mixer->prefill = 4;
        return r->mixer;
    }
};


// ---------------------------------------------------------------------------------------------
// Update format

TEST_F(audren, update_output_layout_follows_the_revision) {
    // The revision sent, the revision expected in the answer, and the size of an effect record
    // under it. The third case is answered with a different revision from the one it sends.
    struct Case {
        uint32_t rev, answered, effect_bytes;
    } cases[] = {{kRev11, kRev11, 144}, {kRev8, kRev8, 16}, {0x30564552, 0x31564552, 16}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.rev);
        Scene sc;
        sc.rev = c.rev;
        // States 2 and 4 are requests that the answer confirms with the next number, 3 and 5. The
        // 7 comes back unchanged.
        sc.pools[0].state = 2;
        sc.pools[1].state = 4;
        sc.pools[2].state = 7;
        sc.effects[0].enabled = 1;
        open(sc);
        const uint32_t pools = 4 * 4 + 1;
        // The sections in output order, header first. With 17 pools it is 64 + 272 + 64 + 144 + 64
        // + 192 + 16 = 816 bytes, and 688 when the effect record has 16 bytes.
        const uint32_t need = 64 + pools * 16 + 4 * 16 + 1 * c.effect_bytes + 2 * 32 + 192 + 16;
        EXPECT_EQ(audren_output_size(r, c.rev), need);
        // Eight bytes more than needed, so that the byte at index need exists and can show that
        // the buffer is cleared past the last section.
        auto out = update(sc, 8);
        AudrenHeader h = at<AudrenHeader>(out, 0);
        EXPECT_EQ(h.revision, c.answered);
        EXPECT_EQ(h.total, need);
        EXPECT_EQ(h.behavior, 176u);
        EXPECT_EQ(h.memory_pools, pools * 16);
        EXPECT_EQ(h.effects, c.effect_bytes);
        EXPECT_EQ(h.render_info, 16u);
        EXPECT_EQ(at<uint32_t>(out, 64), 3u);        // 2 is answered 3
        EXPECT_EQ(at<uint32_t>(out, 64 + 16), 5u);   // 4 is answered 5
        EXPECT_EQ(at<uint32_t>(out, 64 + 32), 7u);
        EXPECT_EQ(out[64 + pools * 16 + 4 * 16], 3u);   // enabled effect
        EXPECT_EQ(out[need], 0u);                        // the whole buffer is cleared first
        audren_destroy(r);
        r = nullptr;
    }
}

TEST_F(audren, render_info_carries_the_elapsed_frames) {
    Scene sc;
    auto out = update(sc);
    // The last word of the 64-byte header holds the total size. The render info is the final 16
    // bytes, so its frame counter sits at total - 16.
    const uint32_t need = at<uint32_t>(out, 60);
    EXPECT_EQ(at<uint64_t>(out, need - 16), 0u);
    frames(3);   // stopped: nothing is counted
    start();
    frames(5);
    out = update(sc);
    EXPECT_EQ(at<uint64_t>(out, need - 16), 5u);
}

TEST_F(audren, malformed_updates_stop_with_the_reason) {
    // A case spoils one thing in an otherwise valid scene. out_slack changes the size of the
    // output buffer instead, by -1 to make it a byte too short. The messages are regular
    // expressions, hence the escaped brackets.
    struct Case {
        const char* name;
        void (*change)(Scene&);
        int64_t out_slack;
        const char* message;
    } cases[] = {
        {"trailing bytes", [](Scene& s) { s.total_delta = 7; }, 0, "unconsumed update input"},
        {"revision 15 with short voices", [](Scene& s) { s.rev = kRev15, s.voice_size = 368; }, 0, "voice section size"},
        {"output one byte short", [](Scene&) {}, -1, "output needs .* bytes.*update output size"},
        {"voice id", [](Scene& s) { s.voices[1].in_use = 1, s.voices[1].id = 4; }, 0, "voice id out of range"},
        {"wave buffer index", [](Scene& s) { s.voices[0].in_use = 1, s.voices[0].wave_buffer_index = 4; }, 0,
         "wave buffer index"},
        {"channel id", [](Scene& s) {
             AudrenChannelIn c = {};
             c.id = 24, c.in_use = 1;
             s.channels.push_back(c);
         }, 0, "channel resource id"},
        {"mix section size", [](Scene& s) { s.mix_section.assign(40, 0); }, 0, "audio mix section size"},
        {"mix id", [](Scene& s) {
             // A section with one record: 32 bytes of header, holding the magic number and the
             // count, then the record, whose mix id is at byte 16. The id 4 has to be refused
             // before it is used as an index.
             s.mix_section.assign(32 + sizeof(AudrenMixIn), 0);
             uint32_t head[2] = {0xCAFEBABE, 1};
             memcpy(s.mix_section.data(), head, 8);
             int32_t id = 4;
             memcpy(s.mix_section.data() + 32 + 16, &id, 4);
         }, 0, "audio mix id"},
        {"splitter trailer", [](Scene& s) { s.splitters = splitter_section({}, {}, kRev11, 16); }, 0,
         "audio splitter section size"},
        {"splitter id", [](Scene& s) { s.splitters = splitter_section({{2, {0}}}, {}, kRev11); }, 0,
         "audio splitter info \\(SNDI\\)"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        expect_fatal(
            [&] {
                // Scene and update are built inside the callback, so a case starts from an
                // untouched scene and the stop happens where expect_fatal is watching.
                Scene sc;
                c.change(sc);
                update(sc, c.out_slack);
            },
            c.message);
    }
}

TEST_F(audren, accepted_edges_of_the_format) {
    Scene sc;
    sc.render_info = 16;   // ends exactly at total
    // 15 bytes left over after the splitter records are accepted. The case "splitter trailer"
    // above has 16 and is refused, so the two fix the limit from both sides. Splitter 1 feeds
    // destination 3 at volume 0.5.
    sc.splitters = splitter_section({{1, {3}}}, {{3, 0.5f, 0, {}}}, kRev11, 15);
    update(sc);
    EXPECT_EQ(r->mixer->split[1].ndest, 1);
    EXPECT_EQ(r->mixer->dest[3].vol[0], 0.5f);
    // A dirty mix section with no records changes no mix.
    sc.render_info = 0;
    sc.splitters.clear();
    // Just the header, with a record count of 0. Mix 0 must keep its earlier settings; treating an
    // absent record as "not in use" would drop it and its 2 buffers.
    sc.mix_section.assign(32, 0);
    const uint32_t head[2] = {0xCAFEBABE, 0};
    memcpy(sc.mix_section.data(), head, 8);
    update(sc);
    EXPECT_TRUE(r->mixes[0].in_use);
    EXPECT_EQ(r->mixes[0].buffer_count, 2);
}

// ---------------------------------------------------------------------------------------------
// Voices and their wave-buffer queues

TEST_F(audren, a_new_buffer_plays_from_the_next_started_frame) {
    std::vector<int16_t> pcm(2400, 100);
    Scene sc;
    play(sc, 0, FMT_PCM16, guest(pcm), pcm.size() * 2, 2400);
    update(sc);
    // An update only queues the buffer. It becomes valid when a started frame takes it in, so the
    // guest can send buffers to a stopped renderer without the voice moving.
    EXPECT_EQ(voice(0).pending[0], 1);
    EXPECT_EQ(voice(0).valid[0], 0);
    frames(2);   // stopped
    EXPECT_EQ(voice(0).played, 0u);
    start();
    frames(1);
    EXPECT_EQ(voice(0).valid[0], 1);
    EXPECT_EQ(voice(0).played, 240u);
    // Sent again as taken: nothing changes. Sent as new: the slot is replaced and pending again.
    taken(sc);
    update(sc);
    EXPECT_EQ(voice(0).pending[0], 0);
    sc.voices[0].wave_buffers[0].sent = 0;
    update(sc);
    EXPECT_EQ(voice(0).pending[0], 1);
    EXPECT_EQ(voice(0).offset, 240u);   // position is kept until the frame takes it in
    frames(1);
    EXPECT_EQ(voice(0).offset, 240u);   // restarted at 0, then advanced one frame
    // The offset began again with the replaced buffer, but the played count is a running total and
    // goes on: 240 + 240.
    EXPECT_EQ(voice(0).played, 480u);
}

TEST_F(audren, voice_clock_follows_pitch_and_source_rate) {
    // Expected advance per frame is 240 x pitch x rate / 48000, for example 240 x 0.5 x 32000 /
    // 48000 = 80. A pitch of zero, below zero or NaN counts as 1 and must not stop or reverse the
    // voice.
    struct Case {
        float pitch;
        uint32_t rate;
        uint64_t per_frame;
    } cases[] = {{1.0f, 48000, 240}, {0.0f, 48000, 240}, {-3.0f, 48000, 240}, {NAN, 48000, 240},
                 {2.0f, 48000, 480}, {1.0f, 24000, 120}, {0.5f, 32000, 80}};
    std::vector<int16_t> pcm(48000, 1);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.pitch);
        Scene sc;
        play(sc, 0, FMT_PCM16, guest(pcm), pcm.size() * 2, 48000, c.rate).pitch = c.pitch;
        update(sc);
        start();
        frames(3);
        EXPECT_EQ(voice(0).played, 3 * c.per_frame);
        audren_destroy(r);
        r = nullptr;
    }
}

TEST_F(audren, looping_end_of_stream_flush_and_stop) {
    // 240 samples are exactly one frame, so one pass through the buffer ends on a frame boundary
    // and the counters can be checked after whole frames.
    std::vector<int16_t> pcm(240, 7);
    const uint64_t a = guest(pcm);
    {
        SCOPED_TRACE("loop count 1 plays twice, then the buffer is released");
        Scene sc;
        AudrenVoiceIn& v = play(sc, 0, FMT_PCM16, a, 480, 240);
        v.wave_buffers[0].loop = 1;
        // The count gives repeats, not passes: after the first pass the buffer is still held, and
        // the second releases it with 480 samples played.
        v.wave_buffers[0].loop_count = 1;
        update(sc);
        start();
        frames(1);
        EXPECT_EQ(voice(0).consumed, 0u);
        frames(1);
        EXPECT_EQ(voice(0).consumed, 1u);
        EXPECT_EQ(voice(0).played, 480u);
        audren_destroy(r);
        r = nullptr;
    }
    {
        SCOPED_TRACE("loop count -1 plays until flushed");
        Scene sc;
        AudrenVoiceIn& v = play(sc, 0, FMT_PCM16, a, 480, 240);
        v.wave_buffers[0].loop = 1;
        v.wave_buffers[0].loop_count = -1;
        update(sc);
        start();
        frames(6);
        EXPECT_EQ(voice(0).consumed, 0u);
        // Marks the buffer as already sent. Otherwise the next update would queue it as new and
        // undo what the flush is meant to show. A flush is needed here because an endless loop
        // does not release its buffer.
        taken(sc);
        sc.voices[0].flush_wave_buffer_count = 1;
        update(sc);
        frames(1);
        EXPECT_EQ(voice(0).consumed, 1u);
        EXPECT_EQ(r->flushed, 1u);
        audren_destroy(r);
        r = nullptr;
    }
    {
        SCOPED_TRACE("an empty end-of-stream buffer at the head is released and resets played");
        Scene sc;
        AudrenVoiceIn& v = play(sc, 0, FMT_PCM16, a, 480, 240);
        // Queued behind a buffer that ends with this frame. The empty one has nothing to play and
        // must be passed over in the same frame, or it would hold up the queue. Its end-of-stream
        // mark sets the played count back from 240 to 0.
        v.wave_buffers[1] = {a, 480, 0, 0, 0, 1, 0, 0, 0, 0, 0, 0, 0};   // start == end: empty
        update(sc);
        start();
        frames(1);
        EXPECT_EQ(voice(0).consumed, 2u);   // the played buffer, then the empty one
        EXPECT_EQ(voice(0).played, 0u);
        EXPECT_EQ(r->empty_played, 1u);
        audren_destroy(r);
        r = nullptr;
    }
    {
        SCOPED_TRACE("stop hands the buffers back");
        Scene sc;
        // An endless loop cannot finish by itself in these frames, so a released buffer can only
        // come from the stop.
        play(sc, 0, FMT_PCM16, a, 480, 240).wave_buffers[0].loop = 1;
        sc.voices[0].wave_buffers[0].loop_count = -1;
        update(sc);
        start();
        frames(2);
        taken(sc);
        // The stop is requested by the update and carried out by the next frame. The guest then
        // sees the buffer as consumed, so it can reuse the memory, while stop_released counts it
        // apart from buffers that played out.
        sc.voices[0].play_state = 1;
        update(sc);
        frames(1);
        EXPECT_EQ(voice(0).state, SV_STOPPED);
        EXPECT_EQ(voice(0).consumed, 1u);
        EXPECT_EQ(voice(0).played, 0u);
        EXPECT_EQ(r->stop_released, 1u);
    }
}

TEST_F(audren, a_voice_the_guest_stops_sending_is_freed) {
    std::vector<int16_t> pcm(480, 1);
    Scene sc;
    play(sc, 1, FMT_PCM16, guest(pcm), 960, 480);
    update(sc);
    start();
    frames(1);
    EXPECT_EQ(voice(1).played, 240u);
    // The checks follow the update without a frame between them: a voice that is no longer in use
    // gives up its state at once, so a later voice in the same place starts clean.
    sc.voices[1].in_use = 0;
    update(sc);
    EXPECT_EQ(voice(1).in.in_use, 0);
    EXPECT_EQ(voice(1).played, 0u);
    EXPECT_EQ(voice(1).valid[0], 0);
}

// ---------------------------------------------------------------------------------------------
// Mixer

TEST_F(audren, pcm_formats_decode_to_their_scaled_values) {
    // 8-bit samples are signed here: 0x80 is -128 / 128 = -1 and 0x40 is 64 / 128 = 0.5. Read as
    // unsigned with an offset, 0x80 would be silence.
    const uint8_t pcm8[] = {0x80, 0x7f, 0x40};
    const uint8_t pcm24[] = {0x00, 0x00, 0x80, 0xff, 0xff, 0x7f, 0x00, 0x00, 0x40};
    // INT32_MAX / 2^31 is not representable as a float and rounds to 1.0, which is why the
    // expected value is a full 1 and not slightly less. 1 << 29 is a quarter of the range.
    const int32_t pcm32[] = {INT32_MAX, INT32_MIN, 1 << 29};
    // Float samples pass unscaled, and -2.0 is kept as it is: a mix buffer may hold values beyond
    // full scale.
    const float f32[] = {0.25f, -2.0f, 1e-3f};
    struct Case {
        uint8_t fmt;
        const void* data;
        size_t size;
        float expect[3];
    } cases[] = {
        {FMT_PCM8, pcm8, sizeof pcm8, {-1.0f, 127.0f / 128, 0.5f}},
        {FMT_PCM24, pcm24, sizeof pcm24, {-1.0f, 8388607.0f / 8388608, 0.5f}},
        {FMT_PCM32, pcm32, sizeof pcm32, {1.0f, -1.0f, 0.25f}},
        {FMT_PCMF32, f32, sizeof f32, {0.25f, -2.0f, 1e-3f}},
        {FMT_INVALID, f32, sizeof f32, {0, 0, 0}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE((int)c.fmt);
        // Four output samples for three source samples, so the last one shows what follows the end
        // of the data.
        Scene sc(4);
        play(sc, 0, c.fmt, guest(c.data, c.size), c.size, 3);
        update(sc);
        start();
        frames(1);
        for (int i = 0; i < 3; i++) EXPECT_EQ(mixbuf(0)[i], c.expect[i]) << i;
        EXPECT_EQ(mixbuf(0)[3], 0.0f);   // past the end of the stream
        audren_destroy(r);
        r = nullptr;
    }
}

TEST_F(audren, linear_interpolation_between_source_samples) {
    // At pitch 0.5 the odd outputs lie halfway between two samples. Output 7 is halfway from 6000
    // in the first buffer to -4000 in the second, 1000, so the interpolation reads across the
    // buffer end. The last, -2000, is halfway from -4000 to silence.
    const int16_t a[] = {0, 1000, 3000, 6000}, b[] = {-4000, -4000};
    struct Case {
        const char* name;
        float pitch;
        uint32_t rate;
        bool second;
        std::vector<int> expect;   // output samples in 1/32768
    } cases[] = {
        {"same rate", 1.0f, 48000, true, {0, 1000, 3000, 6000, -4000, -4000, 0, 0}},
        {"pitch 0.5", 0.5f, 48000, true, {0, 500, 1000, 2000, 3000, 4500, 6000, 1000, -4000, -4000, -4000, -2000}},
        {"24 kHz source", 1.0f, 24000, false, {0, 500, 1000, 2000, 3000, 4500, 6000, 3000, 0, 0}},
        {"pitch 2", 2.0f, 48000, true, {0, 3000, -4000, 0}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The frame is made as long as the list of expected values, so a single frame holds the
        // whole case.
        Scene sc((int)c.expect.size());
        AudrenVoiceIn& v = play(sc, 0, FMT_PCM16, guest(a, sizeof a), sizeof a, 4, c.rate);
        v.pitch = c.pitch;
        if (c.second) v.wave_buffers[1] = {guest(b, sizeof b), sizeof b, 0, 2, 0, 0, 0, 0, 0, 0, 0, 0, 0};
        update(sc);
        start();
        frames(1);
        for (size_t n = 0; n < c.expect.size(); n++) EXPECT_EQ(mixbuf(0)[n], c.expect[n] * kQ15) << n;
        audren_destroy(r);
        r = nullptr;
    }
}

// A model of a PCM voice, written from the format table and the sample walk over the voice's own
// input records: each output sample interpolates between the walk's sample and the next one.
struct WalkModel {
    // Keeps a pointer to the voice record, which must outlive the model. offset is counted from
    // the start of the current buffer, loops counts the repeats done in it, and ended stays set
    // once the stream is over.
    const AudrenVoiceIn* in;
    uint32_t slot = 0;
    uint64_t offset = 0;
    int32_t loops = 0;
    bool valid[4] = {};
    bool ended = false;

    const AudrenWaveBuffer& buf() const { return in->wave_buffers[slot]; }
    // Having data but no range counts as empty, the same as having no data. A buffer with an
    // endless loop is tested separately, since it is not passed over even when it is empty.
    static bool empty(const AudrenWaveBuffer& b) { return !b.address || !b.size || b.start >= b.end; }
    static bool forever(const AudrenWaveBuffer& b) { return b.loop && b.loop_count < 0; }

    // Value of channel k at the current position. A position outside the data gives 0 without
    // ending the walk, so a buffer whose data is too short plays silence for its remaining length.
    float sample(int k) const {
        if (ended || !valid[slot]) return 0.0f;
        const AudrenWaveBuffer& b = buf();
        const int64_t i = (int64_t)b.start + (int64_t)offset;
        const int bytes = in->sample_format == FMT_PCM8    ? 1
                          : in->sample_format == FMT_PCM16 ? 2
                          : in->sample_format == FMT_PCM24 ? 3
                                                           : 4;
        // Byte position in interleaved data. For stereo 16-bit, sample 10 of channel 1 is at 2 x
        // (10 x 2 + 1) = 42. The test below it requires the whole sample to lie within the size,
        // not just its first byte.
        const uint64_t p = (uint64_t)bytes * ((uint64_t)i * in->channel_count + (uint64_t)k);
        if (i < 0 || p + bytes > b.size) return 0.0f;
        const uint8_t* s = (const uint8_t*)b.address + p;
        switch (in->sample_format) {
        case FMT_PCM8: return (float)(int8_t)s[0] / 128.0f;
        case FMT_PCM16: return (float)(int16_t)(s[0] | s[1] << 8) / 32768.0f;
        // Puts the three bytes at the top of a 32-bit word and shifts back with the sign. 00 00 80
        // becomes 0x80000000, then -8388608, and so -1.0.
        case FMT_PCM24: return (float)((int32_t)((uint32_t)s[0] << 8 | (uint32_t)s[1] << 16 | (uint32_t)s[2] << 24) >> 8) / 8388608.0f;
        case FMT_PCM32: {
            int32_t x;
            memcpy(&x, s, 4);
            // A double holds the 32-bit value and the quotient exactly, so the value is rounded
            // once, in the conversion to float.
            return (float)((double)x / 2147483648.0);
        }
        default: {
            float x;
            memcpy(&x, s, 4);
            return x;
        }
        }
    }
    // Leaves the buffer in the slot; empty buffers after it are passed over.
    void next_slot() {
        for (;;) {
            // Read before the slot moves on, since buf() goes by slot. After an end-of-stream
            // buffer the walk is over, even if another buffer is queued behind it.
            const bool eos = buf().end_of_stream;
            valid[slot] = false;
            offset = 0;
            loops = 0;
            slot = (slot + 1) & 3;
            if (eos) {
                ended = true;
                return;
            }
            // Stops at a buffer with something to play, at an endless one, or at a slot that was
            // not queued, where the next step ends the walk. A slot is marked invalid as it is
            // left, so the loop cannot go round the four more than once.
            if (!valid[slot] || !empty(buf()) || forever(buf())) return;
        }
    }
    void step() {
        if (ended || !valid[slot]) {
            ended = true;
            return;
        }
        const AudrenWaveBuffer& b = buf();
        // The range, not the data size, decides when the buffer is over. The subtraction is
        // signed, so an end below the start also counts as finished.
        if ((int64_t)++offset < (int64_t)b.end - b.start) return;
        // With a loop count of 2 this is taken twice, which gives three passes in total.
        if (b.loop && (b.loop_count < 0 || loops < b.loop_count)) {
            loops++;
            // Repeats start at loop_start if it lies strictly inside the range, otherwise at the
            // start. For a range of 200..700 and a loop start of 300, the offset becomes 100.
            // loop_end plays no part: the looping cases set it to the end of their range.
            offset = b.loop_start > b.start && b.loop_start < b.end ? (uint64_t)(b.loop_start - b.start) : 0;
            return;
        }
        next_slot();
    }
};

// The voice's output, channel by channel, over `samples` output samples from its start: the walk
// begins at the first queued buffer (one not marked sent) and carries its position and fraction
// from one sample to the next.
std::vector<std::vector<float>> model_output(const AudrenVoiceIn& in, int renderer_rate, int samples) {
    WalkModel w{&in};
    for (int k = 0; k < 4; k++) w.valid[k] = !in.wave_buffers[k].sent;
    if (w.valid[0] && WalkModel::empty(w.buf()) && !WalkModel::forever(w.buf())) w.next_slot();
    // Written so that NaN, which is not greater than 0, also falls back to 1.
    const double pitch = in.pitch > 0 ? in.pitch : 1.0;
    const double step = pitch * in.sample_rate / renderer_rate;
    double frac = 0;
    std::vector<std::vector<float>> out(in.channel_count, std::vector<float>(samples));
    for (int n = 0; n < samples; n++) {
        // A copy is moved one sample ahead to find the neighbour to interpolate with. It goes
        // through loops and buffer ends by the same rules, while w itself stays where it is.
        WalkModel w2 = w;
        w2.step();
        for (uint32_t k = 0; k < in.channel_count; k++) {
            const float s0 = w.sample((int)k), s1 = w2.sample((int)k);
            out[k][n] = (float)std::fma(frac, (double)(s1 - s0), (double)s0);
        }
        // Moves by whole source samples and keeps the fraction. At 16 kHz and pitch 3.3 the step
        // is 1.1: one sample most of the time, two whenever the tenths add up to a whole.
        for (frac += step; frac >= 1.0; frac -= 1.0) w.step();
    }
    return out;
}

// The mixer's output over many frames equals the model, for every PCM format and channel count,
// at rates below, at and above the renderer's, across loops, buffer ends and a data size that
// ends inside a buffer.
TEST_F(audren, resampled_pcm_voices_follow_the_sample_walk_over_many_frames) {
    struct Case {
        const char* name;
        uint8_t fmt;
        uint32_t channels, rate;
        float pitch;
        int32_t length, loop_start, loop_end;   // loop_end 0: no loop
        int32_t second;                         // samples of a second, last buffer; 0: none
        int64_t size_cut;                       // bytes missing from the first buffer's data
        int32_t start = 0, end = 0;             // the first buffer's range; end 0: its length
    } cases[] = {
        {"mono 16-bit at 32 kHz", FMT_PCM16, 1, 32000, 1.0f, 900, 0, 0, 500, 0},
        {"mono 16-bit at 44.1 kHz, pitch 0.73, looping", FMT_PCM16, 1, 44100, 0.73f, 700, 100, 700, 0, 0},
        {"mono 16-bit at 96 kHz into a short second buffer", FMT_PCM16, 1, 96000, 1.0f, 1500, 0, 0, 300, 0},
        {"mono 16-bit with its data cut short", FMT_PCM16, 1, 22050, 1.0f, 1200, 0, 0, 0, 600},
        {"stereo 16-bit at 48 kHz, pitch 1.5", FMT_PCM16, 2, 48000, 1.5f, 2000, 0, 0, 0, 0},
        {"stereo 8-bit at 11 kHz", FMT_PCM8, 2, 11025, 1.0f, 400, 0, 0, 200, 0},
        {"six-channel 24-bit at 24 kHz, looping twice", FMT_PCM24, 6, 24000, 1.0f, 300, 50, 300, 0, 0},
        {"mono 32-bit at 47.999 kHz", FMT_PCM32, 1, 47999, 1.0f, 3000, 0, 0, 0, 0},
        {"quad float at 16 kHz, pitch 3.3", FMT_PCMF32, 4, 16000, 3.3f, 2500, 0, 0, 900, 0},
        {"mono 16-bit range inside its data", FMT_PCM16, 1, 40000, 1.0f, 2000, 0, 0, 400, 0, 150, 1000},
        {"stereo 16-bit range inside its data, looping", FMT_PCM16, 2, 30000, 1.0f, 2000, 300, 700, 0, 0, 200, 700},
    };
    // A fixed seed, so a failing case gives the same data on the next run.
    std::mt19937 rng(29);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const int bytes = c.fmt == FMT_PCM8 ? 1 : c.fmt == FMT_PCM16 ? 2 : c.fmt == FMT_PCM24 ? 3 : 4;
        auto data = [&](int32_t samples) {
            std::vector<uint8_t> d((size_t)samples * c.channels * bytes);
            // Any bit pattern is a valid integer sample, so random bytes will do for those
            // formats. As floats they could be NaN or infinite, which no comparison would survive,
            // hence the separate draw between -1 and 1.
            if (c.fmt == FMT_PCMF32) {
                for (size_t i = 0; i < d.size() / 4; i++) {
                    const float x = std::uniform_real_distribution<float>(-1.0f, 1.0f)(rng);
                    memcpy(&d[i * 4], &x, 4);
                }
            } else {
                for (uint8_t& b : d) b = (uint8_t)rng();
            }
            return d;
        };
        Scene sc(240, 16, 4, 3, 2, 1);
        const std::vector<uint8_t> first = data(c.length), second = data(c.second);
        // size_cut shortens the stated size but not the range. In the case that uses it, 600 of
        // 2400 bytes are missing, so the last 300 of 1200 samples lie past the data and must be
        // silent.
        AudrenVoiceIn& v = play(sc, 0, c.fmt, guest(first), first.size() - (size_t)c.size_cut,
                                c.end ? c.end : c.length, c.rate, c.channels);
        v.wave_buffers[0].start = c.start;
        v.pitch = c.pitch;
        if (c.loop_end) {
            v.wave_buffers[0].loop = 1;
            v.wave_buffers[0].loop_count = 2;
            v.wave_buffers[0].loop_start = c.loop_start;
            v.wave_buffers[0].loop_end = c.loop_end;
        }
        if (c.second) v.wave_buffers[1] = {guest(second), second.size(), 0, c.second, 0, 1, 0, 0, 0, 0, 0, 0, 0};
        // One mix buffer for each channel of the widest case, so the channels can be compared one
        // by one without being summed.
        sc.mixes[0].buffer_count = 6;
        update(sc);
        start();
        // 16 x 240 = 3840 output samples. The longest case has 2500 + 900 source samples at a step
        // of 1.1, about 3091 outputs, so the silence after the end is compared too.
        constexpr int kFrames = 16;   // past the end of every case
        std::vector<std::vector<float>> got(c.channels);
        for (int f = 0; f < kFrames; f++) {
            frames(1);
            for (uint32_t k = 0; k < c.channels; k++) got[k].insert(got[k].end(), mixbuf((int)k), mixbuf((int)k) + 240);
        }
        // The model walks on sample by sample; the mixer carries the walk's weight from one frame
        // to the next in one step, which may round the last bit differently. A sample out of
        // step, or a weight that drifts, is far beyond that.
        const auto want = model_output(v, 48000, kFrames * 240);
        // Once the walk is out of step nearly all later samples differ, so the report stops after
        // three of them.
        int bad = 0;
        for (uint32_t k = 0; k < c.channels; k++)
            for (int n = 0; n < kFrames * 240 && bad < 3; n++)
                if (std::fabs(got[k][n] - want[k][n]) >
                    std::numeric_limits<float>::epsilon() * std::max(1.0f, std::fabs(want[k][n]))) {
                    ADD_FAILURE() << "channel " << k << " frame " << n / 240 << " sample " << n % 240 << ": "
                                  << got[k][n] << " want " << want[k][n];
                    bad++;
                }
        audren_destroy(r);
        r = nullptr;
    }
}

TEST_F(audren, adpcm_frames_decode_with_their_coefficient_pairs) {
    // Pair 0 accumulates (h1 + step), pair 1 takes the step alone, pair 2 extends the line
    // (2 h1 - h2).
    const int16_t coef[16] = {2048, 0, 0, 0, 4096, -2048};
    uint8_t img[24] = {0x04, 0x12, 0x3f, 0, 0, 0, 0, 0,   // pair 0, scale 4: +16 +32 +48 -16, then +0
                       0x1b, 0x78, 0, 0, 0, 0, 0, 0x12,   // pair 1, scale 11: 7, -8, 0 x10, 1, 2
                       0x20};                             // pair 2, scale 0: the line goes on
    std::vector<int> expect = {16, 48, 96, 80, 80, 80, 80, 80, 80, 80, 80, 80, 80, 80,
                               14336, -16384, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 2048, 4096};
    // The line starts from the last two samples of the frame before, 2048 and 4096: 2 x 4096 -
    // 2048 = 6144, then 2048 more each time. The fourteenth would be 32768 and is clamped to
    // 32767. It fails if the history is not carried from one ADPCM frame to the next.
    for (int k = 0; k < 14; k++) expect.push_back(std::min(6144 + 2048 * k, 32767));
    Scene sc(42);
    AudrenVoiceIn& v = play(sc, 0, FMT_ADPCM, guest(img, sizeof img), sizeof img, 42);
    v.extra_address = guest(coef, sizeof coef);
    // The decoder needs the table of 16 coefficients, 32 bytes. It reaches the voice through the
    // extra address and not with the sample data.
    v.extra_size = sizeof coef;
    update(sc);
    start();
    frames(1);
    for (int n = 0; n < 42; n++) EXPECT_EQ(mixbuf(0)[n], expect[n] * kQ15) << n;
}

TEST_F(audren, adpcm_start_context_and_silent_cases) {
    const int16_t coef[16] = {0, 0, 0, 0, 4096, -2048};
    const uint8_t first[8] = {0x1b, 0x10};   // 2048, then 0 x13
    const uint8_t line[8] = {0x20};          // 2 h1 - h2, from the context
    // With these two earlier samples pair 2 continues 2 x 1000 - 500 = 1500, then 2000 and 2500.
    // The first buffer ends in zeros, so without the context the line would stay at 0.
    const int16_t ctx[3] = {0, 1000, 500};   // predictor, h1, h2
    {
        SCOPED_TRACE("the second buffer starts from its context");
        Scene sc(17);
        AudrenVoiceIn& v = play(sc, 0, FMT_ADPCM, guest(first, 8), 8, 14);
        v.extra_address = guest(coef, sizeof coef);
        v.extra_size = 32;
        // The first buffer holds 14 samples, one ADPCM frame, so output 14 is the first sample
        // that uses the new context.
        v.wave_buffers[1] = {guest(line, 8), 8, 0, 14, 0, 0, 0, 0, 0, 0, 0, 0, 0};
        v.wave_buffers[1].context_address = guest(ctx, sizeof ctx);
        v.wave_buffers[1].context_size = 6;
        update(sc);
        start();
        frames(1);
        EXPECT_EQ(mixbuf(0)[0], 2048 * kQ15);
        EXPECT_EQ(mixbuf(0)[13], 0.0f);
        EXPECT_EQ(mixbuf(0)[14], 1500 * kQ15);
        EXPECT_EQ(mixbuf(0)[15], 2000 * kQ15);
        EXPECT_EQ(mixbuf(0)[16], 2500 * kQ15);
        audren_destroy(r);
        r = nullptr;
    }
    struct Case {
        const char* name;
        uint32_t channels;
        uint64_t table_size;
        uint64_t data_size;
        int probe;
        float expect;
    } cases[] = {
        {"stereo is silent", 2, 32, 8, 0, 0.0f},
        {"a short table is silent", 1, 16, 8, 0, 0.0f},
        {"a frame past the size keeps the history", 1, 32, 12, 20, 2048 * kQ15},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Scene sc(28);
        // Data for the three cases. With the size cut to 12, the second 8-byte frame is incomplete
        // and must not be decoded. Output 20 then repeats the last good value, 2048, while
        // decoding the frame would give 0 at that place.
        const uint8_t two[16] = {0x1b, 0x11, 0x11, 0x11, 0x11, 0x11, 0x11, 0x11, 0x1b, 0x77};
        AudrenVoiceIn& v = play(sc, 0, FMT_ADPCM, guest(two, 16), c.data_size, 28, 48000, c.channels);
        v.extra_address = guest(coef, sizeof coef);
        v.extra_size = c.table_size;
        update(sc);
        start();
        frames(1);
        // The first sample is heard only with one channel and a full 32-byte table. The other two
        // cases must be silent from the start, not after an error further on.
        EXPECT_EQ(mixbuf(0)[0], c.channels == 1 && c.table_size >= 32 ? 2048 * kQ15 : 0.0f);
        EXPECT_EQ(mixbuf(0)[c.probe], c.expect);
        audren_destroy(r);
        r = nullptr;
    }
}

TEST_F(audren, voice_filters_q14_and_float) {
    const int16_t impulse[] = {16384, 0, 0, 0};
    struct Case {
        const char* name;
        uint32_t rev;
        // The Q14 record and the float record of the same filter. In Q14, 16384 is 1.0 and 8192 is
        // 0.5. A case fills in the one that its revision uses and leaves the other empty.
        AudrenBiquad q;
        AudrenBiquadFloat f;
        float expect[4];
    } cases[] = {
        // y = x + 0.5 y[n-1]
        {"Q14 feedback", kRev11, {1, 0, {16384, 0, 0}, {8192, 0}}, {}, {0.5f, 0.25f, 0.125f, 0.0625f}},
        // y = x + x[n-1]
        {"float feed-forward", kRev15, {1, 0, {}, {}}, {1, {}, {1.0f, 1.0f, 0.0f}, {0.0f, 0.0f}}, {0.5f, 0.5f, 0, 0}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Scene sc(4);
        sc.rev = c.rev;
        AudrenVoiceIn& v = play(sc, 0, FMT_PCM16, guest(impulse, sizeof impulse), sizeof impulse, 4);
        v.biquads[0] = c.q;
        // Float filters travel beside the voice record and not in it, so the scene holds them in a
        // list of their own.
        sc.float_biquads[0] = c.f;
        update(sc);
        start();
        frames(1);
        for (int n = 0; n < 4; n++) EXPECT_EQ(mixbuf(0)[n], c.expect[n]) << n;
        audren_destroy(r);
        r = nullptr;
    }
}

TEST_F(audren, routing_through_submixes_in_dependency_order) {
    // Voice (0.5) -> channel gain 0.5 -> submix 1 buffer 1; submix 1 -> submix 2 (gain 2, volume
    // 0.5); submix 2 -> mix 0 buffer 1 (gain 1); submix 3 -> mix 0 buffer 0 (gain 0.25).
    const int16_t half[] = {16384, 16384, 16384, 16384};
    Scene sc(4, 16);
    AudrenVoiceIn& v = play(sc, 0, FMT_PCM16, guest(half, sizeof half), sizeof half, 4);
    v.mix_id = 1;
    v.volume = 0.5f;
    v.channel_ids[0] = 1;   // channel resource 1 feeds buffer 1 of its mix
    sc.channels[1].mix[1] = 0.5f;
    play(sc, 1, FMT_PCM16, guest(half, sizeof half), sizeof half, 4).mix_id = 3;
    // Arguments are the submix, the mix it feeds, its number of buffers and its volume.
    // Destination 0 is the final mix.
    auto sub = [&](int m, int dest, int bc, float vol) {
        sc.mixes[m].in_use = 1;
        sc.mixes[m].buffer_count = bc;
        sc.mixes[m].volume = vol;
        sc.mixes[m].dest_mix_id = dest;
    };
    sub(1, 2, 2, 0.5f);
    // The first index is a buffer of this mix and the second a buffer of the destination, both
    // counted within their own mix. mixbuf, used below, counts through the whole renderer, so
    // buffer 1 of mix 1 is number 3 there.
    sc.mixes[1].mix[1][0] = 2.0f;   // buffer 1 of mix 1 -> buffer 0 of mix 2
    sub(2, 0, 1, 1.0f);
    sc.mixes[2].mix[0][1] = 1.0f;
    sub(3, 0, 1, 1.0f);
    sc.mixes[3].mix[0][0] = 0.25f;
    update(sc);
    EXPECT_EQ(mix_valid(r, 3), true);
    start();
    frames(1);
    // mix 0 owns buffers 0-1, mix 1 2-3, mix 2 4, mix 3 5.
    EXPECT_EQ(mixbuf(3)[0], 0.125f);                  // 0.5 * 0.5 * 0.5
    EXPECT_EQ(mixbuf(4)[0], 0.125f);                  // 0.125 * 2 * 0.5
    EXPECT_EQ(mixbuf(1)[0], 0.125f);                  // reached only when mix 1 ran before mix 2
    EXPECT_EQ(mixbuf(0)[0], 0.125f);                  // 0.5 * 0.25
    EXPECT_EQ(r->mixer->output_scratch[0], 0.125f);   // device sink: inputs 0 and 1
    EXPECT_EQ(r->mixer->output_scratch[1], 0.125f);
}

TEST_F(audren, routing_through_a_splitter_with_a_filter) {
    const int16_t impulse[] = {16384, 0, 0, 0};
    Scene sc(4);
    sc.rev = kRev15;
    AudrenBiquadFloat avg = {1, {}, {0.5f, 0.5f, 0.0f}, {0.0f, 0.0f}};
    // Splitter 0 has the single destination 2, which goes to mix 0 at volume 0.5 with the
    // averaging filter on the way. The voice names the splitter, and the filter spreads its one
    // non-zero sample over two outputs.
    sc.splitters = splitter_section({{0, {2}}}, {{2, 0.5f, 0, avg}}, kRev15);
    play(sc, 0, FMT_PCM16, guest(impulse, sizeof impulse), sizeof impulse, 4).splitter_id = 0;
    update(sc);
    start();
    frames(1);
    const float expect[4] = {0.125f, 0.125f, 0.0f, 0.0f};   // 0.5 x (0.5, 0.5) x 0.5
    for (int n = 0; n < 4; n++) EXPECT_EQ(mixbuf(0)[n], expect[n]) << n;
}

TEST_F(audren, bad_guest_addresses_play_silence) {
    std::vector<int16_t> pcm(240, 16384);
    // The far end of the kernel region: reserved, never committed by these tests.
    const uint64_t uncommitted = mem_layout()->kernel.base + mem_layout()->kernel.size - 0x10000;
    EXPECT_EQ(audio_guest_range(uncommitted, 480, 0), 0);
    EXPECT_EQ(audio_guest_range(guest(pcm), 480, 1), 1);
    Scene sc;
    play(sc, 0, FMT_PCM16, 0x10000, 480, 240);   // below the guest heap: not mapped
    play(sc, 1, FMT_PCM16, guest(pcm), 480, 240).mix_id = 0;
    play(sc, 2, FMT_PCM16, uncommitted, 480, 240).mix_id = 0;
    // Voices 1 and 2 both feed buffer 1 while voice 0 has buffer 0 to itself. Reading exactly 0.5
    // in buffer 1 shows that the good voice is heard and that the one with uncommitted memory adds
    // nothing.
    sc.voices[1].channel_ids[0] = 1;
    sc.channels[1].mix[1] = 1.0f;
    sc.voices[2].channel_ids[0] = 2;
    sc.channels[2].mix[1] = 1.0f;
    update(sc);
    start();
    frames(1);
    EXPECT_EQ(mixbuf(0)[0], 0.0f);
    EXPECT_EQ(mixbuf(1)[0], 0.5f);
    EXPECT_EQ(voice(0).played, 240u);   // the clock runs on
    EXPECT_EQ(voice(2).played, 240u);
}

TEST_F(audren, mix_layout_and_mixer_limits_stop_the_program) {
    expect_fatal(
        [&] {
            Scene sc(240, 4);
            sc.mixes[1].in_use = 1;
            sc.mixes[1].buffer_count = 3;   // 2 + 3 > 4
            update(sc);
            start();
            frames(1);
        },
        "mixes use 5 buffers, renderer has 4.*audio mix buffer layout");
    expect_fatal(
        [&] {
            // Opening alone must stop the program here. No update or frame is sent.
            Scene sc(4800);
            open(sc);
        },
        "audio mixer frame / buffer count");
}

// ---------------------------------------------------------------------------------------------
// Sinks and the output ring

TEST_F(audren, device_sink_downmix_and_single_input) {
    // Six channels at full scale add up to more than 1 in the built-in downmix, so the result must
    // be held at 1.0. The half-scale input stays in range for the two other cases.
    const float ones[6] = {1, 1, 1, 1, 1, 1}, halves[6] = {0.5f, 0.5f, 0.5f, 0.5f, 0.5f, 0.5f};
    struct Case {
        const char* name;
        const float* in;
        uint32_t inputs;
        bool own_downmix;
        float L, R;
    } cases[] = {
        {"built-in downmix saturates", ones, 6, false, 1.0f, 1.0f},
        {"own downmix", halves, 6, true, 0.375f, 0.375f},
        {"one input on both sides", halves, 1, false, 0.5f, 0.5f},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Scene sc(4, 16);
        std::vector<float> pcm(24);
        // Interleaved floats, four samples of six channels, enough for the frame of four.
        for (int i = 0; i < 24; i++) pcm[i] = c.in[i % 6];
        play(sc, 0, FMT_PCMF32, guest(pcm), pcm.size() * 4, 4, 48000, 6);
        sc.mixes[0].buffer_count = 6;
        sc.sinks[0].input_count = c.inputs;
        for (int k = 0; k < 6; k++) sc.sinks[0].inputs[k] = (int8_t)k;
        sc.sinks[0].downmix_enabled = c.own_downmix;
        // The guest's own coefficients: 0.5 x 0.5 + 0.5 x 0.25 = 0.375 on a side. They count only
        // where downmix_enabled is set; the other cases must ignore them although they are filled
        // in.
        const float d[4] = {0.5f, 0.25f, 0.0f, 0.0f};
        memcpy(sc.sinks[0].downmix, d, sizeof d);
        update(sc);
        start();
        frames(1);
        EXPECT_EQ(r->mixer->output_scratch[0], c.L);
        EXPECT_EQ(r->mixer->output_scratch[1], c.R);
        audren_destroy(r);
        r = nullptr;
    }
}

TEST_F(audren, circular_sink_wraps_and_reports_an_older_offset) {
    // Eight frames of sound, so the voice is still playing in the fifth frame, where the write
    // wraps.
    std::vector<int16_t> pcm(240 * 8, 16384);
    Scene sc;
    play(sc, 0, FMT_PCM16, guest(pcm), pcm.size() * 2, (int32_t)pcm.size());
    const uint64_t ring = guest(nullptr, 4096);
    memset((void*)ring, 0, 4096);
    AudrenSinkIn& s = sc.sinks[1];
    s.type = SINK_CIRCULAR;
    s.in_use = 1;
    CircularSinkParam p = {};
    p.address = ring, p.size = 4096, p.channels = 2, p.format = 2, p.input[0] = 0, p.input[1] = 1;
    // The parameters of a circular sink are laid over the record's name bytes, so they are copied
    // in as raw memory.
    memcpy(s.name, &p, sizeof p);
    update(sc);
    start();
    frames(3);
    taken(sc);
    auto out = update(sc);
    // The sink records start after the header, 17 pools, 4 voices and one 144-byte effect: 64 +
    // 272 + 64 + 144 = 544. Sink 1 follows 32 bytes later.
    const size_t sink_out = 64 + (4 * 4 + 1) * 16 + 4 * 16 + 144;
    EXPECT_EQ(at<uint32_t>(out, sink_out + 32), 960u);   // sink 1: where the first frame's write ended
    EXPECT_EQ(at<uint32_t>(out, sink_out), 0u);          // device sink
    int16_t v0, v1;
    memcpy(&v0, (const void*)ring, 2);
    // A frame is written channel after channel and not interleaved: 240 samples of 2 bytes put
    // channel 1 at byte 480. The two channels together make 960 bytes per frame.
    memcpy(&v1, (const void*)(ring + 480), 2);
    EXPECT_EQ(v0, 16384);   // channel 0 (mix buffer 0) ...
    EXPECT_EQ(v1, 0);       // ... then channel 1 (mix buffer 1, silent)
    frames(2);
    EXPECT_EQ(r->mixer->sink_offset[1], 704u);   // 5 x 960 bytes wrap inside the fifth frame
}

TEST_F(audren, output_ring_prefill_stop_and_underrun) {
    Mixer* m = half_scale_on_a_device(2);
    float chunk[2 * 240];
    // Stands in for the device callback, so the test decides when a pull happens. An output frame
    // is two floats, 8 bytes.
    auto pull = [&](int frames_wanted) { sdl_pull(m, (uint8_t*)chunk, frames_wanted * 8); };
    start();
    frames(1);
    pull(240);
    EXPECT_EQ(chunk[0], 0.0f) << "silence until the prefill (2 frames) is queued";
    EXPECT_EQ(m->rd, 0u);
    frames(1);
    pull(240);
    EXPECT_EQ(chunk[0], 0.5f);
    EXPECT_EQ(m->rd, 240u);
    // A frame rendered before the Stop is never played.
    frames(1);
    // One frame of 240 was left by the pull and another was rendered just now, 480 in all. After
    // the restart they must be skipped: 240 played + 480 skipped + 240 played gives the 960 below.
    command(6);
    start();
    frames(2);
    pull(240);
    EXPECT_EQ(m->rd, 960u) << "the two frames queued at the stop were skipped";
    EXPECT_EQ(chunk[0], 0.5f);
    // Asking for more than is queued: the rest is silence and the prefill starts over.
    pull(240);
    EXPECT_EQ(m->underruns, 0u);
    // The pull before this one took the last queued frames exactly, which is no underrun. This one
    // finds nothing: one underrun, 240 frames missing, and the mixer waits for its prefill again.
    pull(240);
    EXPECT_EQ(m->underruns, 1u);
    EXPECT_EQ(m->missing_frames, 240u);
    EXPECT_EQ(chunk[0], 0.0f);
    EXPECT_EQ(m->ready, 0);
}

// The device pulls 512 frames every 512 frames of time and the renderer adds its 240-frame block
// every 240, from a looping ramp: output frame i holds (i mod 24000) / 32768 on the left. A device
// that starts late, or stalls a while, leaves a queue that must come back to about the prefill
// (20 ms, 960 frames) by dropping the oldest frames once, and then play every frame in order.
TEST_F(audren, the_queue_comes_back_to_its_prefill_after_a_late_start_or_a_stall) {
    constexpr int kRamp = 24000, kPull = 512, kBlock = 240;
    std::vector<int16_t> ramp(kRamp);
    // The values stay below 24000 and fit 16 bits. Each source sample makes one output frame, so a
    // sample's value tells its place in the stream.
    for (int i = 0; i < kRamp; i++) ramp[i] = (int16_t)i;
    struct Case {
        const char* what;
        int blocks_before;   // rendered before the first pull
        int stall_at;        // pulls before the device stalls (-1: never)
        int stall_blocks;    // blocks rendered while it stalls
    } cases[] = {
        {"the device starts 60 blocks late", 60, -1, 0},
        {"the device stalls for 50 blocks after 100 pulls", 4, 100, 50},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Mixer* m = looping_on_a_device(ramp);
        start();
        frames(c.blocks_before);
        std::vector<float> chunk(2 * kPull);
        // Both times are counted in output frames and moved by the loop itself. No real clock is
        // involved, so the result does not depend on the speed of the machine.
        uint64_t t_block = (uint64_t)c.blocks_before * kBlock, t_pull = t_block, jumps = 0;
        int64_t last = -1;
        bool settled_gap = false;
        uint64_t max_queued_late = 0;
        const uint64_t overruns_at_start = m->overruns;
        const int from = (c.stall_at < 0 ? 0 : c.stall_at) + 100;   // pulls after the start or the stall
        for (int pull = 0; pull < 500; pull++) {
            // The blocks are rendered but nothing is pulled, and both times move on by the same
            // amount. After it the steady rhythm goes on as before, with 50 x 240 = 12000 more
            // frames waiting.
            if (pull == c.stall_at) {
                frames(c.stall_blocks);
                t_block += (uint64_t)c.stall_blocks * kBlock;
                t_pull += (uint64_t)c.stall_blocks * kBlock;
            }
            while (t_block + kBlock <= t_pull) {   // the blocks due before this pull
                frames(1);
                t_block += kBlock;
            }
            const uint64_t rd = m->rd, queued = m->wr - m->rd;
            if (pull >= from) max_queued_late = std::max(max_queued_late, queued);
            sdl_pull(m, (uint8_t*)chunk.data(), kPull * 8);
            t_pull += kPull;
            // A normal pull moves the read position by exactly 512. A larger move means queued
            // frames were dropped in that pull.
            if (m->rd - rd != kPull) jumps++;
            for (int f = 0; f < kPull; f++) {
                // Scales the output back to the ramp's integer. The next sample must be one
                // higher, or 0 after 23999, where the loop starts again.
                const int64_t s = std::lround(chunk[2 * f] * 32768.0f);
                if (last >= 0 && s != (last + 1) % kRamp && pull >= from) settled_gap = true;
                last = s;
            }
        }
        // 960 + 240 + 512 = 1712 frames: the prefill, one block that has just come in and the
        // device's own pull size. A queue that kept the late start's 14400 frames would be far
        // above it.
        EXPECT_LE(max_queued_late, 960u + kBlock + kPull) << "frames queued before a pull, from 100 pulls on";
        EXPECT_EQ(jumps, 1u) << "the oldest frames are dropped once";
        EXPECT_FALSE(settled_gap) << "every frame plays, in order, once the queue is back";
        EXPECT_EQ(m->underruns, 0u);
        // Compared with the count at the start, because blocks rendered before the first pull may
        // already have found the ring full.
        EXPECT_EQ(m->overruns, overruns_at_start) << "no block dropped once the device pulls";
    }
}

// A trim of the queue while a steady 750 Hz sine plays (amplitude 0.5, 64 samples a period, one
// output frame per source sample): the cut cross-fades, so no step between two output samples is
// much above the sine's own largest, 2 x 0.5 x sin(pi x 750 / 48000) = 0.049068. Without a fade
// the cut lands at another phase of the wave, a step of up to 1.0.
TEST_F(audren, a_trim_of_the_queue_fades_over_the_cut) {
    constexpr int kPeriod = 64, kPull = 512, kBlock = 240;
    constexpr double kSineStep = 0.049068;
    // 75 whole periods, so the loop joins end to start without a step of its own that could be
    // taken for a bad cut.
    std::vector<int16_t> sine(75 * kPeriod);
    for (size_t i = 0; i < sine.size(); i++)
        sine[i] = (int16_t)std::lround(16384.0 * std::sin(2 * M_PI * (double)i / kPeriod));
    struct Case {
        int stall_blocks;   // rendered while the device stalls, after 20 pulls
    } cases[] = {{15}, {16}, {17}};   // cuts at three phases of the wave
    // One more block of stall is 240 = 3 x 64 + 48 samples, three quarters of a period, so the
    // cases cannot all hide a missing fade by landing on the same phase.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.stall_blocks);
        Mixer* m = looping_on_a_device(sine);
        start();
        frames(4);
        std::vector<float> chunk(2 * kPull), left;
        uint64_t t_block = 4 * kBlock, t_pull = t_block;
        size_t cut = 0;
        for (int pull = 0; pull < 100; pull++) {
            if (pull == 20) {
                frames(c.stall_blocks);
                t_block += (uint64_t)c.stall_blocks * kBlock;
                t_pull += (uint64_t)c.stall_blocks * kBlock;
            }
            while (t_block + kBlock <= t_pull) {
                frames(1);
                t_block += kBlock;
            }
            const uint64_t rd = m->rd;
            sdl_pull(m, (uint8_t*)chunk.data(), kPull * 8);
            t_pull += kPull;
            // Records where the pull that dropped frames begins in the output. It must be done
            // before the chunk is appended, while left.size() still is that position.
            if (m->rd - rd != kPull) cut = left.size();
            for (int f = 0; f < kPull; f++) left.push_back(chunk[2 * f]);
        }
        ASSERT_GT(m->trimmed, 0u) << "the stall's backlog was trimmed";
        ASSERT_GT(cut, 0u);
        double step = 0, step_at_cut = 0;
        for (size_t i = 1; i < left.size(); i++) {
            const double d = std::fabs((double)left[i] - left[i - 1]);
            step = std::max(step, d);
            // The window starts with the pull that made the cut and is 300 samples long. The step
            // at the cut is kept apart from the overall one, so a failure tells whether the fade
            // or something else broke.
            if (i >= cut && i < cut + 300) step_at_cut = std::max(step_at_cut, d);
        }
        // Ten percent above the steepest step of the sine itself, far below the step of up to 1.0
        // that an abrupt cut could make.
        EXPECT_LE(step_at_cut, 1.1 * kSineStep) << "the largest step within 300 frames of the cut";
        EXPECT_LE(step, 1.1 * kSineStep) << "the largest step of the whole output";
        EXPECT_EQ(m->underruns, 0u);
        printf("trim: %llu frames cut after a stall of %d blocks, largest step %.5f\n",
               (unsigned long long)m->trimmed, c.stall_blocks, step);
    }
}

// An underrun plays what is queued, then silence until the prefill is queued again: every silent
// frame after the sound stopped counts as missing, the refill's too.
TEST_F(audren, silence_while_refilling_counts_as_missing) {
    Mixer* m = half_scale_on_a_device(4);
    float chunk[2 * 512];
    start();
    frames(4);   // 960 frames: the prefill
    sdl_pull(m, (uint8_t*)chunk, 512 * 8);
    EXPECT_EQ(m->missing_frames, 0u);
    sdl_pull(m, (uint8_t*)chunk, 512 * 8);   // 448 queued: 64 missing, refilling from here
    EXPECT_EQ(m->underruns, 1u);
    EXPECT_EQ(m->missing_frames, 64u);
    frames(2);   // 480 of the 960 it waits for
    sdl_pull(m, (uint8_t*)chunk, 512 * 8);
    EXPECT_EQ(chunk[0], 0.0f);
    EXPECT_EQ(m->missing_frames, 64u + 512u) << "the refill's silence is missing sound too";
    // An underrun is counted when the sound stops and not again for silent pulls while refilling.
    // The missing frames grow all the same.
    EXPECT_EQ(m->underruns, 1u);
    // 480 + 480 = 960 frames, exactly the prefill, so reaching it is enough to start again.
    frames(2);
    sdl_pull(m, (uint8_t*)chunk, 512 * 8);
    EXPECT_EQ(chunk[0], 0.5f) << "the prefill is back";
    EXPECT_EQ(m->missing_frames, 64u + 512u);
}

TEST_F(audren, host_volume_setting_applies_at_the_next_frame) {
    const int16_t half[] = {16384, 16384};
    // The setting is a percentage held within 0..100: 150 plays the 0.5 unchanged, -5 is silent
    // and 50 gives 0.25.
    struct Case {
        const char* value;
        float L;
    } cases[] = {{"150", 0.5f}, {"-5", 0.0f}, {"50", 0.25f}};
    Scene sc(2);
    // Two equal samples looping without end give a constant level, so a change between frames
    // comes from the setting alone.
    play(sc, 0, FMT_PCM16, guest(half, sizeof half), sizeof half, 2).wave_buffers[0].loop = 1;
    sc.voices[0].wave_buffers[0].loop_count = -1;
    update(sc);
    start();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.value);
        cfg_set("QUIL_VOLUME", c.value);
        frames(1);
        EXPECT_EQ(r->mixer->output_scratch[0], c.L);
    }
    // The setting outlives this test and would scale the samples that later tests compare.
    cfg_set("QUIL_VOLUME", "100");
}

TEST(audren_output, prefill_setting) {
    // A block is 5 ms, so 20 ms are 4 blocks, and 12 ms round up to 3. Both ends of 0..500 are
    // accepted without a warning. Anything else, including a number with text after it, warns and
    // gives the 4 blocks of the default.
    struct Case {
        const char* value;
        int blocks;
        bool warns;
    } cases[] = {{nullptr, 4, false}, {"12", 3, false}, {"0", 0, false}, {"500", 100, false},
                 {"501", 4, true},    {"-1", 4, true},  {"word", 4, true}, {"5ms", 4, true}, {"nan", 4, true}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.value ? c.value : "unset");
        testing::internal::CaptureStderr();
        EXPECT_EQ(prefill_blocks_for(c.value), c.blocks);
        std::string err = testing::internal::GetCapturedStderr();
        // Compares in both directions: a good value must also stay without the warning.
        EXPECT_EQ(err.find("is not 0..500 ms: using 20") != std::string::npos, c.warns) << err;
    }
}

// ---------------------------------------------------------------------------------------------
// The service

struct Transfer {
    uint64_t addr, size;
    uint32_t handle;
};

// Makes a transfer memory through the kernel call, as a guest would: address and size go in, a
// result of 0 and the handle come back. The caller closes the handle and frees the memory.
Transfer transfer(uint64_t size) {
    Transfer t = {mem_kernel_alloc(size, 4096), size, 0};
    Cpu c = {};
    c.x[1] = t.addr, c.x[2] = size;
    EXPECT_EQ(ipc_svc(&c, 0x15), 1);
    EXPECT_EQ(c.x[0], 0u);
    t.handle = (uint32_t)c.x[1];
    return t;
}

TEST(audren_service, open_signal_and_close) {
    IpcSession mgr = {"audren:u", audren_manager_handler, nullptr, nullptr, 1};
    Scene sc;
    Transfer t = transfer(0x10000);
    // The open request is the parameter block at byte 0 and the size of the transfer memory at
    // byte 56. The other bytes stay zero.
    uint8_t open[72] = {};
    AudrenParameter p = sc.p;
    p.revision = kRev11;
    memcpy(open, &p, sizeof p);
    memcpy(open + 56, &t.size, 8);
    IpcRequest rq = {};
    rq.cmd = 0;
    rq.data = open;
    rq.data_size = sizeof open;
    rq.ncopy = 1;
    rq.copy[0] = t.handle;
    IpcResponse rs = {};
    // The counts are compared with their values from before the open, so objects still alive from
    // other tests do not matter.
    const int live = audren_renderers_live();
    const int sessions = ipc_sessions_live();
    audren_manager_handler(&mgr, &rq, &rs);
    ASSERT_EQ(rs.nmove, 1u);
    EXPECT_EQ(audren_renderers_live(), live + 1);
    IpcSession* ren = (IpcSession*)kern_handle_get(rs.move[0], KERN_SESSION);
    ASSERT_TRUE(ren);
    // Sends a command without data to the renderer's session and reads the first four bytes of the
    // answer.
    auto u32 = [&](uint32_t cmd) {
        IpcRequest q = {};
        q.cmd = cmd;
        IpcResponse a = {};
        renderer_handler(ren, &q, &a);
        uint32_t v;
        memcpy(&v, a.data, 4);
        return v;
    };
    EXPECT_EQ(u32(3), 1u);     // stopped
    EXPECT_EQ(u32(9), 100u);   // no time limit set
    // The frame event is signalled while stopped too.
    IpcRequest q = {};
    q.cmd = 7;
    IpcResponse a = {};
    renderer_handler(ren, &q, &a);
    ASSERT_EQ(a.ncopy, 1u);
    Cpu c = {};
    c.x[0] = a.copy[0];
    // Drops a signal that may already be pending. The loop then succeeds only on one raised after
    // this point.
    rt_svc(&c, 0x17, 0);   // clear
    uint32_t got = 0;
    for (int i = 0; i < 100 && !got; i++) {
        // The call returns its result in the register that carried the handle, so the handle has
        // to be put back for the next try. A result of 0 means the event was signalled and has
        // been cleared.
        c.x[0] = a.copy[0];
        rt_svc(&c, 0x17, 0);
        got = c.x[0] == 0;
        if (!got) plat_sleep_ms(10);
    }
    EXPECT_TRUE(got) << "the event was signalled within a second";
    kern_handle_close(a.copy[0]);
    // Closing the session handle is what destroys the renderer. Both counts must be back at their
    // old values before the transfer memory is given up.
    kern_handle_close(rs.move[0]);
    EXPECT_EQ(audren_renderers_live(), live);
    EXPECT_EQ(ipc_sessions_live(), sessions);
    kern_handle_close(t.handle);
    mem_kernel_free(t.addr, t.size);
}

TEST(audren_service, open_and_size_refusals) {
    // The defaults for splitters and dests are valid, so a case that leaves them out is refused
    // for its other field. The handle flag tells whether the transfer memory handle is sent at
    // all.
    struct Case {
        const char* name;
        int rate, count, voices;
        uint64_t stated;
        bool handle;
        const char* message;
        int splitters = 2, dests = 4;
    } cases[] = {
        {"no handle", 48000, 240, 4, 0x10000, false, "without a transfer memory handle"},
        {"small transfer memory", 48000, 240, 4, 0x20000, true, "not a transfer memory of the stated size"},
        {"rate", 44100, 240, 4, 0x10000, true, "unsupported output rate"},
        {"sample count", 48000, 4801, 4, 0x10000, true, "audren: sample count"},
        {"voices", 48000, 240, 1025, 0x10000, true, "renderer counts"},
        {"splitters", 48000, 240, 4, 0x10000, true, "renderer counts", 4097, 4},
        {"huge splitters", 48000, 240, 4, 0x10000, true, "renderer counts", 822083586, 4},
        {"splitter destinations", 48000, 240, 4, 0x10000, true, "renderer counts", 2, 16385},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        expect_fatal(
            [&] {
                IpcSession mgr = {"audren:u", audren_manager_handler, nullptr, nullptr, 1};
                Scene sc;
                sc.p.sample_rate = c.rate, sc.p.sample_count = c.count, sc.p.voice_count = c.voices;
                sc.p.splitter_count = c.splitters, sc.p.splitter_destination_count = c.dests;
                // The memory really has 0x10000 bytes. A case that states 0x20000 must be caught
                // by comparing with the handle's own size and not by trusting the request.
                Transfer t = transfer(0x10000);
                uint8_t open[72] = {};
                memcpy(open, &sc.p, sizeof sc.p);
                memcpy(open + 56, &c.stated, 8);
                IpcRequest rq = {};
                // The bool serves as the handle count. With 0, the handle still written to copy[0]
                // must not be looked at.
                rq.data = open, rq.data_size = sizeof open, rq.ncopy = c.handle, rq.copy[0] = t.handle;
                IpcResponse rs = {};
                audren_manager_handler(&mgr, &rq, &rs);
            },
            c.message);
    }
    IpcSession mgr = {"audren:u", audren_manager_handler, nullptr, nullptr, 1};
    AudrenParameter p = Scene().p;
    // Command 1 asks for the size before anything is opened. Both rates answer 0x10000, the size
    // that the open tests use for their transfer memory.
    for (int rate : {32000, 48000}) {
        p.sample_rate = rate;
        IpcRequest rq = {};
        rq.cmd = 1, rq.data = (const uint8_t*)&p, rq.data_size = sizeof p;
        IpcResponse rs = {};
        audren_manager_handler(&mgr, &rq, &rs);
        uint64_t size;
        memcpy(&size, rs.data, 8);
        EXPECT_EQ(size, 0x10000u);
    }
    p.sample_rate = 44100;
    // The size query turns the rate down as well, so a guest with a bad rate is stopped here and
    // not first at the open.
    expect_fatal(
        [&] {
            IpcRequest rq = {};
            rq.cmd = 1, rq.data = (const uint8_t*)&p, rq.data_size = sizeof p;
            IpcResponse rs = {};
            audren_manager_handler(&mgr, &rq, &rs);
        },
        "GetWorkBufferSize: unsupported output rate");
}

}  // namespace
