// Audio effects on a renderer's mix buffers: the order of a mix's effects, buffer mix, auxiliary
// send and return, capture, biquad filter, limiter, delay, compressor, standard and 3D reverb, the
// effect results of the update output, and the records that stop the program. The effects are
// run on mix buffers the tests fill themselves; expected values are worked out by hand from the
// parameters (tap times, gains, curves), not taken from the code.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include "runtime/audio/audio_effects.h"
#include "runtime/audio/audren.h"
#include "tests/audio/audren_scene.h"
#include "tests/common/test_util.h"

namespace {

const auto* const g_env = add_guest_env([] {
    plat_setenv("QUIL_AUDIO", "none");
    plat_setenv("QUIL_TRACE", nullptr);
});

constexpr uint32_t kRev5 = 0x35564552, kRev6 = 0x36564552, kRev10 = 0x3a564552;
constexpr int32_t kOne = 16384;   // 1.0 in Q14

enum : uint8_t {
    BUFFER_MIX = 1,
    AUX = 2,
    DELAY = 3,
    REVERB = 4,
    REVERB3D = 5,
    BIQUAD = 6,
    LIMITER = 7,
    CAPTURE = 8,
    COMPRESSOR = 9
};

template <class T>
AudrenEffectIn effect(uint8_t type, const T& block, bool enabled = true, int32_t order = 0) {
    static_assert(sizeof(T) <= 160);
    AudrenEffectIn e = {};
    e.type = type;
    e.is_new = 1;
    e.enabled = enabled;
    e.order = order;
    memcpy(e.specific, &block, sizeof block);
    return e;
}

// Mix 0 owns every mix buffer; the effects run on what the test writes into them.
class audio_fx : public RendererTest {
  protected:
    Scene sc;

    explicit audio_fx() : sc(Scene(64, 8, 1, 1, 1, 4)) { sc.mixes[0].buffer_count = 8; }

    void set(int frame, int neffect, uint32_t rev) {
        sc = Scene(frame, 8, 1, 1, 1, neffect);
        sc.mixes[0].buffer_count = 8;
        sc.rev = rev;
    }
    // Sends the records, then marks them as taken for the next update.
    std::vector<uint8_t> send() {
        std::vector<uint8_t> out = update(sc);
        for (auto& e : sc.effects) e.is_new = 0;
        return out;
    }
    float* buf(int b) { return r->mixer->buf + (size_t)b * r->mixer->frame; }
    int frame() const { return r->mixer->frame; }
    void clear() { memset(r->mixer->buf, 0, (size_t)r->mixer->nbuf * r->mixer->frame * sizeof(float)); }
    void impulse(int b, float a = 1.0f) {
        clear();
        buf(b)[0] = a;
    }
    void run() { mix_effects(r, 0); }
    // Effect i's result area in an update output.
    const uint8_t* result(const std::vector<uint8_t>& out, int i) const {
        const AudrenParameter& p = r->param;
        return out.data() + 64 + (size_t)(p.voice_count * 4 + p.effect_count) * 16 + (size_t)p.voice_count * 16 +
               (size_t)i * 144 + 16;
    }
};

// ---------------------------------------------------------------------------------------------
// Ordering and buffer mix

AudrenBufferMixParam buffer_mix(int in, int out, float volume) {
    AudrenBufferMixParam p = {};
    p.count = 1;
    p.input[0] = (uint8_t)in;
    p.output[0] = (uint8_t)out;
    p.volume[0] = volume;
    return p;
}

// y = g x on one channel, in place on slot ch.
AudrenBiquadEffectV2 gain(float g, int ch = 1) {
    AudrenBiquadEffectV2 p = {};
    p.input[0] = p.output[0] = (uint8_t)ch;
    p.numerator[0] = g;
    p.channels = 1;
    p.status = 1;
    return p;
}

TEST_F(audio_fx, effects_of_a_mix_run_by_ascending_order_then_slot) {
    // Slot 0 adds buffer 0 into buffer 1, slot 1 doubles buffer 1: slot 0 first gives 2 (y + x),
    // slot 1 first gives 2 y + x.
    struct Case {
        int32_t order0, order1;
        float want;
    } cases[] = {{0, 0, 0.75f}, {0, 1, 0.75f}, {1, 0, 0.5f}, {7, 7, 0.75f}, {-1, -2, 0.5f}};
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.order0 << " " << c.order1);
        set(16, 3, kRev15);
        sc.effects[0] = effect(BUFFER_MIX, buffer_mix(0, 1, 1.0f), true, c.order0);
        sc.effects[1] = effect(BIQUAD, gain(2.0f), true, c.order1);
        sc.effects[2] = effect(BIQUAD, gain(8.0f), true, -100);
        sc.effects[2].mix_id = 1;   // another mix's effect does not run on mix 0
        send();
        clear();
        for (int k = 0; k < frame(); k++) buf(0)[k] = 0.25f, buf(1)[k] = 0.125f;
        run();
        EXPECT_EQ(buf(1)[0], c.want);
        EXPECT_EQ(buf(1)[frame() - 1], c.want);
        EXPECT_EQ(buf(0)[0], 0.25f);
        audren_destroy(r);
        r = nullptr;
    }
}

TEST_F(audio_fx, buffer_mix_rounds_each_step_up) {
    set(4, 1, kRev11);
    sc.effects[0] = effect(BUFFER_MIX, buffer_mix(0, 1, 0.5f));
    send();
    clear();
    const float in[4] = {kQ15, -kQ15, 3 * kQ15, 0.5f};
    memcpy(buf(0), in, sizeof in);
    run();
    // ceil(0.5), ceil(-0.5), ceil(1.5) and 8192 steps of 2^-15.
    const float want[4] = {kQ15, 0.0f, 2 * kQ15, 0.25f};
    for (int k = 0; k < 4; k++) EXPECT_EQ(buf(1)[k], want[k]) << k;
    // A disabled buffer mix touches nothing.
    sc.effects[0].enabled = 0;
    send();
    run();
    for (int k = 0; k < 4; k++) EXPECT_EQ(buf(1)[k], want[k]) << k;
}

// ---------------------------------------------------------------------------------------------
// Auxiliary send and return, capture

struct Ring {
    uint64_t addr;
    uint32_t cap;
    uint32_t& word(uint32_t at) { return *(uint32_t*)(addr + at); }
    int32_t& sample(uint32_t i) { return *(int32_t*)(addr + 128 + 4ull * i); }
};

class audio_fx_aux : public audio_fx {
  protected:
    Ring send_ring{}, return_ring{};
    static constexpr uint32_t kCap = 64;
    static constexpr int kFrame = 16;

    Ring ring(uint32_t cap) { return {guest(nullptr, cap * 4ull + 128), cap}; }
    AudrenAuxParam aux(uint32_t channels) {
        AudrenAuxParam p = {};
        p.channels = channels;
        p.capacity = kCap;
        for (uint32_t c = 0; c < channels; c++) p.input[c] = (uint8_t)c, p.output[c] = (uint8_t)(4 + c);
        p.send_info = send_ring.addr;
        p.return_info = return_ring.addr;
        return p;
    }
    void SetUp() override {
        send_ring = ring(kCap);
        return_ring = ring(kCap);
        memset((void*)send_ring.addr, 0, kCap * 4 + 128);
        memset((void*)return_ring.addr, 0, kCap * 4 + 128);
        for (uint32_t i = 0; i < kCap; i++) return_ring.sample(i) = (int32_t)(i * 100) - 3000;
        set(kFrame, 1, kRev11);
    }
};

TEST_F(audio_fx_aux, send_quantises_the_input_and_return_reads_the_ring) {
    sc.effects[0] = effect(AUX, aux(2));
    send();
    clear();
    for (int k = 0; k < kFrame; k++) buf(0)[k] = (float)k * 0.001f, buf(1)[k] = -(float)k * 0.002f;
    buf(0)[0] = 1.5f;
    buf(0)[1] = 1.0f / 65536;    // half a step: truncated to 0
    send_ring.word(68) = 10;     // write offset
    return_ring.word(64) = 40;   // read offset: channel 1's block wraps past the ring's end
    run();
    EXPECT_EQ(send_ring.sample(10), 49152);
    EXPECT_EQ(buf(0)[0], 1.5f);
    EXPECT_EQ(send_ring.sample(11), 0);
    EXPECT_EQ(buf(0)[1], 0.0f);
    for (int k = 2; k < kFrame; k++) {
        const int32_t v0 = (int32_t)((double)((float)k * 0.001f) * 32768.0);
        const int32_t v1 = (int32_t)((double)(-(float)k * 0.002f) * 32768.0);
        EXPECT_EQ(send_ring.sample(10 + k), v0) << k;
        EXPECT_EQ(send_ring.sample(10 + kFrame + k), v1) << k;
        EXPECT_EQ(buf(0)[k], (float)v0 * kQ15) << k;
    }
    for (int k = 0; k < kFrame; k++) {
        EXPECT_EQ(buf(4)[k], (float)((40 + k) * 100 - 3000) * kQ15) << k;
        EXPECT_EQ(buf(5)[k], (float)((int)((56 + k) % kCap) * 100 - 3000) * kQ15) << k;
    }
    EXPECT_EQ(send_ring.word(68), 10u + 2 * kFrame);
    EXPECT_EQ(return_ring.word(64), (40u + 2 * kFrame) % kCap);
}

TEST_F(audio_fx_aux, a_block_starting_past_the_ring_is_neither_sent_nor_returned) {
    struct Case {
        uint32_t wr;
        bool second_sent;
        uint32_t next_wr;
    } cases[] = {{kCap - kFrame, true, kFrame}, {kCap - kFrame + 1, false, kCap - kFrame + 1}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.wr);
        sc.effects[0] = effect(AUX, aux(2));
        send();
        for (uint32_t i = 0; i < kCap; i++) send_ring.sample(i) = 7;
        clear();
        for (int k = 0; k < kFrame; k++) buf(1)[k] = 0.5f;
        send_ring.word(68) = c.wr;
        return_ring.word(64) = c.wr;
        run();
        // Channel 1's block starts at wr + 16: at the ring's length it still counts (and wraps).
        EXPECT_EQ(send_ring.sample((c.wr + kFrame) % kCap), c.second_sent ? 16384 : 7);
        EXPECT_EQ(buf(5)[0], c.second_sent ? (float)((int)((c.wr + kFrame) % kCap) * 100 - 3000) * kQ15 : 0.0f);
        EXPECT_EQ(send_ring.word(68), c.next_wr);
        EXPECT_EQ(return_ring.word(64), c.next_wr);
        audren_destroy(r);
        r = nullptr;
    }
}

TEST_F(audio_fx_aux, infinite_samples_saturate_when_sent_and_vanish_when_captured) {
    AudrenAuxParam cap = aux(1);
    cap.send_info = return_ring.addr;   // the capture writes into the second ring
    sc = Scene(kFrame, 8, 1, 1, 1, 2);
    sc.mixes[0].buffer_count = 8;
    sc.effects[0] = effect(AUX, aux(1));
    sc.effects[1] = effect(CAPTURE, cap);
    send();
    clear();
    buf(0)[0] = INFINITY;
    buf(0)[1] = -INFINITY;
    buf(0)[2] = NAN;
    buf(0)[3] = 1e6f;
    run();
    EXPECT_EQ(send_ring.sample(0), INT32_MAX);
    EXPECT_EQ(send_ring.sample(1), INT32_MIN);
    EXPECT_EQ(send_ring.sample(2), 0);
    EXPECT_EQ(send_ring.sample(3), INT32_MAX);
    // The capture runs after the send, on the input the send quantised to 65536.0.
    EXPECT_EQ(return_ring.sample(0), INT32_MAX);
    // A capture of its own sees the infinity.
    audren_destroy(r);
    r = nullptr;
    set(kFrame, 1, kRev11);
    return_ring.word(68) = 0;
    sc.effects[0] = effect(CAPTURE, cap);
    send();
    clear();
    buf(0)[0] = INFINITY;
    buf(0)[1] = -2.0f;
    run();
    EXPECT_EQ(return_ring.sample(0), 0);
    EXPECT_EQ(return_ring.sample(1), -65536);
}

TEST_F(audio_fx_aux, a_disabled_send_copies_and_clears_both_headers) {
    sc.effects[0] = effect(AUX, aux(1), false);
    send();
    clear();
    buf(0)[3] = 0.25f;
    for (Ring* g : {&send_ring, &return_ring})
        for (uint32_t at : {64u, 68u, 72u, 76u}) g->word(at) = 9;
    run();
    EXPECT_EQ(buf(4)[3], 0.25f);
    for (Ring* g : {&send_ring, &return_ring}) {
        EXPECT_EQ(g->word(64), 0u);
        EXPECT_EQ(g->word(68), 0u);
        EXPECT_EQ(g->word(72), 9u);
        EXPECT_EQ(g->word(76), 0u);
    }
}

TEST(audio_fx_counters, the_written_count_stops_before_passing_the_guests) {
    struct Case {
        uint32_t cpu, dsp, count, want;
    } cases[] = {
        {0, 10, 5, 15},
        {100, 50, 20, 70},
        {100, 90, 20, 99},           // would pass the guest's count: one short of it
        {5, 0xFFFFFFF0u, 0x10, 0},   // wraps without passing
        {0xFFFFFFF8u, 0xFFFFFFF0u, 0x10, 0xFFFFFFF7u},
    };
    for (const Case& c : cases) EXPECT_EQ(effect_counter_add(c.cpu, c.dsp, c.count), c.want) << c.cpu << " " << c.dsp;
}

TEST_F(audio_fx_aux, capture_writes_the_ring_and_advances_its_counts) {
    struct Case {
        const char* name;
        uint32_t A, B, L, W;   // the words at 8, 12, 72 and 76
        uint32_t want_L, want_W;
    } cases[] = {
        {"unread below the capacity", 0, 0, 5, 10, 5, 42},
        {"unread at the capacity", 3, 0, 5, kCap, 37, kCap + 32},
        {"the written count would pass the guest's", 3, 100, 5, 90, 37, 99},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        AudrenAuxParam p = aux(2);
        p.return_info = 0;   // a capture needs no return buffer
        sc.effects[0] = effect(CAPTURE, p);
        send();
        clear();
        for (int k = 0; k < kFrame; k++) buf(0)[k] = 0.5f, buf(1)[k] = -0.25f;
        send_ring.word(8) = c.A;
        send_ring.word(12) = c.B;
        send_ring.word(72) = c.L;
        send_ring.word(76) = c.W;
        send_ring.word(68) = 40;
        run();
        EXPECT_EQ(send_ring.sample(40), 16384);
        EXPECT_EQ(send_ring.sample(55), 16384);
        EXPECT_EQ(send_ring.sample(56), -8192);   // channel 1 from 56, wrapping at 64
        EXPECT_EQ(send_ring.sample(7), -8192);
        EXPECT_EQ(buf(1)[0], -0.25f);
        EXPECT_EQ(send_ring.word(68), 8u);
        EXPECT_EQ(send_ring.word(72), c.want_L);
        EXPECT_EQ(send_ring.word(76), c.want_W);
        audren_destroy(r);
        r = nullptr;
    }
}

// ---------------------------------------------------------------------------------------------
// Biquad filter

TEST_F(audio_fx, biquad_filters_in_q14_and_in_float) {
    struct Case {
        const char* name;
        uint32_t rev;
        bool v2;
    } cases[] = {{"Q14 below revision 15", kRev11, false}, {"float from revision 15", kRev15, true}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        set(8, 1, c.rev);
        // y = x + 0.5 y[n-1], from slot 2 into slot 3.
        if (c.v2) {
            AudrenBiquadEffectV2 p = gain(1.0f, 2);
            p.output[0] = 3;
            p.denominator[0] = 0.5f;
            sc.effects[0] = effect(BIQUAD, p);
        } else {
            AudrenBiquadEffectV1 p = {};
            p.input[0] = 2;
            p.output[0] = 3;
            p.numerator[0] = kOne;
            p.denominator[0] = kOne / 2;
            p.channels = 1;
            p.status = 1;
            sc.effects[0] = effect(BIQUAD, p);
        }
        send();
        impulse(2);
        run();
        for (int k = 0; k < 8; k++) EXPECT_EQ(buf(3)[k], std::ldexp(1.0f, -k)) << k;
        EXPECT_EQ(buf(2)[0], 1.0f);   // the input stays
        audren_destroy(r);
        r = nullptr;
    }
}

TEST_F(audio_fx, biquad_state_survives_status_1_from_revision_6) {
    for (uint32_t rev : {kRev5, kRev6}) {
        SCOPED_TRACE(rev);
        set(4, 1, rev);
        AudrenBiquadEffectV1 p = {};
        p.input[0] = p.output[0] = 0;
        p.numerator[0] = kOne;
        p.denominator[0] = kOne / 2;
        p.channels = 1;
        p.status = 0;
        sc.effects[0] = effect(BIQUAD, p);
        send();
        impulse(0);
        run();   // 1, 1/2, 1/4, 1/8; the state carries 1/16 on
        p.status = 1;
        memcpy(sc.effects[0].specific, &p, sizeof p);
        send();
        clear();
        run();
        EXPECT_EQ(buf(0)[0], rev == kRev6 ? 1.0f / 16 : 0.0f);
        audren_destroy(r);
        r = nullptr;
    }
}

// ---------------------------------------------------------------------------------------------
// Limiter

AudrenLimiterParam limiter(int delay_min, float threshold, float attack = 1.0f, float release = 1.0f) {
    AudrenLimiterParam p = {};
    p.input[0] = 0;
    p.output[0] = 1;
    p.channels = 1;
    p.attack = attack;
    p.release = release;
    p.threshold = threshold;
    p.input_gain = 1.0f;
    p.output_gain = 1.0f;
    p.delay_min = delay_min;
    p.delay_max = 8;
    p.status = 1;
    p.statistics_enabled = 1;
    return p;
}

TEST_F(audio_fx, limiter_looks_ahead_by_its_minimum_delay) {
    for (int d : {1, 3}) {
        SCOPED_TRACE(d);
        set(8, 1, kRev11);
        sc.effects[0] = effect(LIMITER, limiter(d, 100.0f));
        send();
        clear();
        for (int k = 0; k < 8; k++) buf(0)[k] = 0.01f * (float)(k + 1);
        run();
        for (int k = 0; k < 8; k++) {
            // The gain-scaled input of d samples earlier, through (1 + 2^-15) and (1 - 2^-15).
            const double want = k < d ? 0.0 : 0.01f * (float)(k + 1 - d) * (1 + 1.0 / 32768) * (1 - 1.0 / 32768);
            EXPECT_NEAR(buf(1)[k], want, 1e-8) << k;
        }
        audren_destroy(r);
        r = nullptr;
    }
}

TEST_F(audio_fx, limiter_holds_the_level_at_its_threshold_and_reports_peak_and_gain) {
    set(16, 1, kRev11);
    sc.effects[0] = effect(LIMITER, limiter(1, 0.5f));
    send();
    clear();
    for (int k = 0; k < 16; k++) buf(0)[k] = k < 8 ? 1.0f : 0.25f;
    run();
    const double x = 1.0 + 1.0 / 32768;   // the scaled input level
    for (int k = 1; k < 8; k++) EXPECT_NEAR(buf(1)[k], 0.5 / x * x * (1 - 1.0 / 32768), 1e-6) << k;
    // From sample 8 the level is below the threshold: the gain returns to 1 at once (release 1)
    // while the delayed sample is still the loud one.
    EXPECT_NEAR(buf(1)[8], 1.0 * x * (1 - 1.0 / 32768), 1e-6);
    EXPECT_NEAR(buf(1)[9], 0.25 * x * (1 - 1.0 / 32768), 1e-6);
    const std::vector<uint8_t> out = send();
    float peak[6], minimum[6];
    memcpy(peak, result(out, 0), sizeof peak);
    memcpy(minimum, result(out, 0) + 24, sizeof minimum);
    EXPECT_NEAR(peak[0], x, 1e-6);
    EXPECT_NEAR(minimum[0], 0.5 / x, 1e-6);
    EXPECT_EQ(peak[1], 0.0f);
    EXPECT_EQ(minimum[1], 1.0f);
}

// ---------------------------------------------------------------------------------------------
// Delay

AudrenDelayParam delay_block(uint16_t channels, uint32_t rate, uint32_t delay_ms, float feedback, float spread = 0.0f) {
    AudrenDelayParam p = {};
    for (int c = 0; c < 6; c++) p.input[c] = p.output[c] = (uint8_t)c;
    p.channel_max = 6;
    p.channels = channels;
    p.delay_max = 20;
    p.delay = delay_ms;
    p.sample_rate = rate * 16384;
    p.in_gain = kOne;
    p.feedback = (uint32_t)(feedback * kOne);
    p.out_gain = kOne;
    p.dry_gain = 0;
    p.spread = (uint32_t)(spread * kOne);
    p.status = 1;
    return p;
}

TEST_F(audio_fx, delay_echoes_at_its_tap_and_feeds_back) {
    // 1 ms at 48 kHz: a line of 48 samples gives the echo back 47 samples later.
    set(240, 1, kRev11);
    sc.effects[0] = effect(DELAY, delay_block(1, 48000, 1, 0.5f));
    send();
    impulse(0, 0.5f);
    // In place: slot 0 is input and output.
    run();
    for (int k = 0; k < 240; k++) {
        const float want = k % 47 == 0 && k > 0 ? 0.5f * std::ldexp(1.0f, -(k / 47 - 1)) : 0.0f;
        EXPECT_FLOAT_EQ(buf(0)[k], want) << k;
    }
}

TEST_F(audio_fx, delay_rate_counts_whole_kilohertz) {
    set(240, 1, kRev11);
    AudrenDelayParam p = delay_block(1, 44100, 2, 0.0f);
    p.dry_gain = kOne / 4;
    sc.effects[0] = effect(DELAY, p);
    send();
    impulse(0);
    run();
    EXPECT_FLOAT_EQ(buf(0)[0], 0.25f);                                                // the dry part
    for (int k = 1; k < 240; k++) EXPECT_EQ(buf(0)[k], k == 87 ? 1.0f : 0.0f) << k;   // 44 x 2 - 1
}

TEST_F(audio_fx, delay_keeps_its_echo_time_until_it_is_built_again) {
    set(240, 1, kRev11);
    sc.effects[0] = effect(DELAY, delay_block(1, 48000, 1, 0.0f));
    send();
    AudrenDelayParam p = delay_block(1, 48000, 2, 0.0f);   // 2 ms, status 1: taken in, line kept
    memcpy(sc.effects[0].specific, &p, sizeof p);
    send();
    impulse(0);
    run();
    EXPECT_EQ(buf(0)[47], 1.0f);
    p.status = 0;   // status 0 drops the state: created again with 2 ms
    memcpy(sc.effects[0].specific, &p, sizeof p);
    send();
    impulse(0);
    run();
    EXPECT_EQ(buf(0)[47], 0.0f);
    EXPECT_EQ(buf(0)[95], 1.0f);
}

TEST_F(audio_fx, delay_cross_feeds_between_channels_by_its_spread) {
    struct Case {
        const char* name;
        uint16_t channels;
        float spread;
        int in;                 // slot of the impulse
        float own, cross;       // the second echo in that slot and in the cross-fed slots
        std::vector<int> fed;   // slots that get the cross-fed echo
    } cases[] = {
        {"stereo without spread", 2, 0.0f, 0, 0.5f * 0.98f, 0.0f, {1}},
        {"stereo", 2, 0.5f, 0, 0.5f * 0.5f * 0.98f, 0.5f * 0.5f * 0.98f, {1}},
        {"quad channel 0 feeds 1 and 2", 4, 0.5f, 0, 0.5f * 0.5f * 0.98f, 0.5f * 0.5f * 0.98f / 2, {1, 2}},
        {"mono", 1, 0.5f, 0, 0.5f, 0.0f, {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        set(240, 1, kRev11);
        sc.effects[0] = effect(DELAY, delay_block(c.channels, 48000, 1, 0.5f, c.spread));
        send();
        impulse(c.in);
        run();
        EXPECT_EQ(buf(c.in)[47], 1.0f);
        EXPECT_FLOAT_EQ(buf(c.in)[94], c.own);
        for (int s : c.fed) EXPECT_FLOAT_EQ(buf(s)[94], c.cross) << s;
        for (int s = 0; s < c.channels; s++)
            if (s != c.in && std::find(c.fed.begin(), c.fed.end(), s) == c.fed.end()) {
                EXPECT_EQ(buf(s)[94], 0.0f) << s;
            }
        audren_destroy(r);
        r = nullptr;
    }
}

TEST_F(audio_fx, six_channel_delay_maps_its_slots_below_revision_11) {
    // Slot 3 is channel 5 below revision 11 (slots 0, 1, 4, 5, 2, 3) and channel 3 from 11 on;
    // channel 3 of six feeds back at fb, every other channel at fb (1 - s) 0.98.
    for (uint32_t rev : {kRev10, kRev11}) {
        SCOPED_TRACE(rev);
        set(240, 1, rev);
        sc.effects[0] = effect(DELAY, delay_block(6, 48000, 1, 0.5f, 0.5f));
        send();
        impulse(3);
        run();
        EXPECT_EQ(buf(3)[47], 1.0f);
        EXPECT_FLOAT_EQ(buf(3)[94], rev == kRev11 ? 0.5f : 0.5f * 0.5f * 0.98f);
        audren_destroy(r);
        r = nullptr;
    }
}

// ---------------------------------------------------------------------------------------------
// Compressor

AudrenCompressorParam compressor(float threshold, float ratio, bool makeup = false) {
    AudrenCompressorParam p = {};
    p.input[0] = 0;
    p.output[0] = 1;
    p.channel_max = 1;
    p.channels = 1;
    p.threshold = threshold;
    p.ratio = ratio;
    p.input_gain = 1.0f;   // the power average follows the input at once
    p.attack = 1.0f;
    p.release = 1.0f;
    p.status = 1;
    p.makeup = makeup;
    return p;
}

TEST_F(audio_fx, compressor_gain_follows_its_curve_with_a_3_db_knee) {
    struct Case {
        float level_db;   // of a steady input
        float threshold, ratio;
        double gain_db;   // worked out: 0 below the knee, (1/R - 1)(L - T) above, the quadratic inside
    } cases[] = {
        {-30, -20, 4, 0},
        {-6, -20, 4, -0.75 * 14},
        {-20, -20, 4, -(0.75 / 6) * 1.5 * 1.5},
        {-19, -20, 4, -(0.75 / 6) * 2.5 * 2.5},
        {-10, -20, 2, -0.5 * 10},
        {-6, -20, 1, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.level_db);
        set(32, 1, kRev11);
        sc.effects[0] = effect(COMPRESSOR, compressor(c.threshold, c.ratio));
        send();
        clear();
        const float a = (float)std::pow(10.0, c.level_db / 20.0);
        for (int k = 0; k < 32; k++) buf(0)[k] = a;
        run();
        EXPECT_NEAR(20 * std::log10(buf(1)[31] / a), c.gain_db, 1e-3);
        audren_destroy(r);
        r = nullptr;
    }
}

TEST_F(audio_fx, compressor_makeup_gain_and_statistics) {
    set(16, 1, kRev11);
    AudrenCompressorParam p = compressor(-20, 4, true);   // makeup (-10)(0.25 - 1) - 3 = 4.5 dB
    sc.effects[0] = effect(COMPRESSOR, p);
    send();
    clear();
    for (int k = 0; k < 16; k++) buf(0)[k] = k < 8 ? 0.01f : 0.5f;
    run();
    EXPECT_NEAR(buf(1)[0] / 0.01f, std::pow(10.0, 4.5 / 20), 1e-4);   // below the knee: the makeup alone
    const double L = 20 * std::log10(0.5);
    EXPECT_NEAR(20 * std::log10(buf(1)[15] / 0.5f), -0.75 * (L + 20) + 4.5, 1e-3);
    const std::vector<uint8_t> out = send();
    float stats[8];
    memcpy(stats, result(out, 0), sizeof stats);
    EXPECT_FLOAT_EQ(stats[0], 0.25f);                                             // the largest input power
    EXPECT_NEAR(stats[1], std::pow(10.0, (-0.75 * (L + 20) + 4.5) / 20), 1e-4);   // the smallest gain
    EXPECT_FLOAT_EQ(stats[2], 0.5f);                                              // the last input level
    // Statistics reset at every frame while the flag is set.
    p.reset_statistics = 1;
    memcpy(sc.effects[0].specific, &p, sizeof p);
    send();
    clear();
    for (int k = 0; k < 16; k++) buf(0)[k] = 0.01f;
    run();
    memcpy(stats, result(send(), 0), sizeof stats);
    EXPECT_FLOAT_EQ(stats[0], 0.0001f);
    EXPECT_EQ(stats[1], 1.0f);   // the gain, 10^(4.5/20), is above the reset value
}

// ---------------------------------------------------------------------------------------------
// Standard reverb

AudrenReverbParam reverb_block(uint16_t channels, int early_mode, int late_mode, float decay_s) {
    AudrenReverbParam p = {};
    for (int c = 0; c < 6; c++) p.input[c] = (uint8_t)c, p.output[c] = (uint8_t)c;
    p.channel_max = 6;
    p.channels = channels;
    p.sample_rate = 48 * 16384;
    p.early_mode = early_mode;
    p.early_gain = kOne;
    p.late_mode = late_mode;
    p.late_gain = kOne / 2;
    p.decay = (int32_t)(decay_s * kOne);
    p.hf_decay = kOne;   // no damping
    p.coloration = 0;
    p.reverb_gain = kOne / 4;
    p.out_gain = kOne;
    p.dry_gain = kOne / 8;
    p.status = 1;
    return p;
}

TEST_F(audio_fx, reverb_lines_follow_the_late_mode) {
    set(16, 1, kRev11);
    sc.effects[0] = effect(REVERB, reverb_block(1, 0, 0, 1.0f));
    send();
    const AudioEffectDsp* d = r->mixer->effect[0].dsp;
    ASSERT_NE(d, nullptr);
    const uint32_t fdn[4] = {2590, 3801, 5579, 6270}, ap[4] = {336, 432, 624, 816};
    for (int i = 0; i < 4; i++) {
        EXPECT_EQ(d->line[i].count, fdn[i]) << i;
        EXPECT_EQ(d->line[4 + i].count, ap[i]) << i;
        EXPECT_EQ(d->previous[i], 0.0f) << i;   // hf_decay 1.0: no damping
    }
    EXPECT_EQ(d->line[3].max, 8190u);       // 170.6153 ms
    EXPECT_EQ(d->line[8].max, 48u * 350);   // from revision 3 on
}

// The impulse response of a mono reverb: the dry part at once, the ten early taps at their
// times, and the late part entering through the four all-passes at the pre-delay.
TEST_F(audio_fx, reverb_impulse_gives_early_taps_then_the_late_part) {
    set(1024, 1, kRev11);
    sc.effects[0] = effect(REVERB, reverb_block(1, 0, 1, 1.0f));
    send();
    impulse(0);
    run();
    const float* y = buf(0);
    EXPECT_FLOAT_EQ(y[0], 0.125f);   // dry gain
    // Early mode 0: taps at rint(48 t) + 1 for t = 0, 3.5, 2.8, 3.9, 2.7, 13.4, 7.9, 8.4, 9.9, 12 ms
    // with gains 0.7, 0.68, ...; each arrives as reverb gain x tap gain x early gain x out gain.
    const int at[10] = {1, 169, 135, 188, 131, 644, 380, 404, 476, 577};
    const float g[10] = {0.7f, 0.68f, 0.7f, 0.68f, 0.7f, 0.68f, 0.7f, 0.68f, 0.68f, 0.68f};
    for (int e = 0; e < 10; e++) EXPECT_FLOAT_EQ(y[at[e]], 0.25f * g[e]) << e;
    // Pre-delay 12.5 ms (600 samples): the late part reaches the output at sample 598 through
    // each all-pass at its coefficient 0.6: 4 x 0.6 x late gain 0.5 x reverb gain 0.25.
    EXPECT_FLOAT_EQ(y[598], 4 * 0.6f * 0.5f * 0.25f);
    for (int k = 2; k < 598; k++)
        if (std::find(at, at + 10, k) == at + 10) {
            EXPECT_EQ(y[k], 0.0f) << k;
        }
}

TEST_F(audio_fx, reverb_taps_by_mode_and_channels) {
    {
        SCOPED_TRACE("early mode 4: no early taps, no pre-delay beyond its own");
        set(1024, 1, kRev11);
        AudrenReverbParam p = reverb_block(1, 4, 1, 1.0f);
        p.pre_delay = 2 * kOne;   // 2 ms
        sc.effects[0] = effect(REVERB, p);
        send();
        impulse(0);
        run();
        for (int k = 1; k < 94; k++) EXPECT_EQ(buf(0)[k], 0.0f) << k;
        EXPECT_FLOAT_EQ(buf(0)[94], 4 * 0.6f * 0.5f * 0.25f);   // 96 - 2
        audren_destroy(r);
        r = nullptr;
    }
    {
        SCOPED_TRACE("stereo: taps 4 and 5 at half gain, on their channels");
        set(1024, 1, kRev11);
        sc.effects[0] = effect(REVERB, reverb_block(2, 0, 1, 1.0f));
        send();
        impulse(0);
        run();
        EXPECT_FLOAT_EQ(buf(0)[131], 0.25f * 0.7f * 0.5f);    // tap 4, channel 0
        EXPECT_FLOAT_EQ(buf(1)[644], 0.25f * 0.68f * 0.5f);   // tap 5, channel 1
        EXPECT_FLOAT_EQ(buf(1)[135], 0.25f * 0.7f);           // tap 2, channel 1
        EXPECT_EQ(buf(0)[135], 0.0f);
    }
}

double energy(const std::vector<float>& y, size_t from, size_t to) {
    double e = 0;
    for (size_t k = from; k < to; k++) e += (double)y[k] * y[k];
    return e;
}

// The late part dies away by 60 dB over the decay time: each pass through a feedback line of t
// ms is attenuated by 10^(-3 t / (1000 D)).
TEST_F(audio_fx, reverb_energy_decays_by_60_db_over_the_decay_time) {
    for (float decay : {0.5f, 1.0f}) {
        SCOPED_TRACE(decay);
        set(960, 1, kRev11);
        AudrenReverbParam p = reverb_block(1, 4, 1, decay);
        p.dry_gain = 0;
        p.pre_delay = 2 * kOne;
        sc.effects[0] = effect(REVERB, p);
        send();
        std::vector<float> y;
        for (int f = 0; f < 60; f++) {   // 1.2 s
            if (f == 0)
                impulse(0);
            else
                clear();
            run();
            y.insert(y.end(), buf(0), buf(0) + 960);
        }
        // Windows of 0.2 s from 0.2 s on, after the build-up.
        const double e1 = energy(y, 9600, 19200), e2 = energy(y, 28800, 38400);
        const double db_per_s = 10 * std::log10(e1 / e2) / 0.4;
        EXPECT_NEAR(db_per_s, 60.0 / decay, 0.15 * 60.0 / decay);
        audren_destroy(r);
        r = nullptr;
    }
}

// ---------------------------------------------------------------------------------------------
// 3D reverb

Reverb3dParam reverb3d(uint16_t channels) {
    Reverb3dParam p = {};
    for (int c = 0; c < 6; c++) p.input[c] = (uint8_t)c, p.output[c] = (uint8_t)c;
    p.channel_max = 6;
    p.channels = channels;
    p.sample_rate = 48000;
    p.room_hf = 0;   // unfiltered input
    p.hf_reference = 5000;
    p.decay_time = 1.0f;
    p.hf_decay_ratio = 1.0f;
    p.room_gain = 0;
    p.reflections_gain = -2000;   // early gain 0.1
    p.reverb_gain = -12000;       // no late part
    p.diffusion = 100;
    p.reflection_delay = 0.01f;
    p.reverb_delay = 0.02f;
    p.density = 0;
    p.dry_gain = 0.5f;
    p.status = 1;
    return p;
}

TEST_F(audio_fx, reverb3d_early_reflections_arrive_at_their_times) {
    set(1024, 1, kRev11);
    sc.effects[0] = effect(REVERB3D, reverb3d(1));
    send();
    impulse(0);
    run();
    const float* y = buf(0);
    EXPECT_FLOAT_EQ(y[0], 0.5f);
    // Tap j at 10 ms + 1000 x factor x (0.9998 x 20 ms + 20 ms) ms; read one sample after its
    // distance in the 48 kHz history. Tap 10 (factor 0) at 480, tap 0 at rint(48 x 10.6854) = 513.
    EXPECT_FLOAT_EQ(y[481], 0.1f * 0.64196f);
    EXPECT_FLOAT_EQ(y[514], 0.1f * 0.67096f);
    for (int k = 1; k < 481; k++) EXPECT_EQ(y[k], 0.0f) << k;
    const Reverb3d* rv = r->mixer->effect[0].reverb;
    ASSERT_NE(rv, nullptr);
    const uint32_t fdn_min[4] = {240, 288, 624, 672};   // density 0: 5, 6, 13, 14 ms
    for (int i = 0; i < 4; i++) EXPECT_EQ(rv->fdn[i].delay, fdn_min[i]) << i;
    EXPECT_EQ(rv->pre_gain, 0.0f);
    EXPECT_EQ(rv->pre_target, 1.0f);
    // Density 100 takes the lines' whole capacity; the lines keep their contents.
    Reverb3dParam p = reverb3d(1);
    p.density = 100;
    memcpy(sc.effects[0].specific, &p, sizeof p);
    send();
    clear();
    run();
    rv = r->mixer->effect[0].reverb;
    for (int i = 0; i < 4; i++) EXPECT_EQ(rv->fdn[i].delay, rv->fdn[i].cap) << i;
}

TEST_F(audio_fx, reverb3d_gains_from_millibels) {
    struct Case {
        float room, reflections;
        float want;
    } cases[] = {{0, -2000, 0.1f}, {-1000, 1000, 1.0f}, {500, 0, 1.0f}, {-6000, -4600, 0.0f}, {-6000, -4000, 1e-5f}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.room + c.reflections);
        set(16, 1, kRev11);
        Reverb3dParam p = reverb3d(1);
        p.room_gain = c.room;
        p.reflections_gain = c.reflections;
        sc.effects[0] = effect(REVERB3D, p);
        send();
        clear();
        run();
        EXPECT_FLOAT_EQ(r->mixer->effect[0].reverb->early_gain, c.want);
        audren_destroy(r);
        r = nullptr;
    }
}

TEST_F(audio_fx, reverb3d_six_channels_keep_channel_3_dry_and_add_the_centre) {
    // Six channels use slots 0, 1, 4, 5, 2, 3 from revision 11 on: channel 4 is slot 2 there.
    for (uint32_t rev : {kRev10, kRev11}) {
        SCOPED_TRACE(rev);
        const int centre = rev == kRev11 ? 2 : 4, third = rev == kRev11 ? 5 : 3;
        set(1024, 1, rev);
        sc.effects[0] = effect(REVERB3D, reverb3d(6));
        send();
        clear();
        buf(0)[0] = 1.0f;
        for (int k = 0; k < 1024; k++) buf(centre)[k] = 0.25f;
        run();
        // Channel 4 is added onto what its buffer holds: 0.25 + its dry part 0.25 x 0.5 (the
        // late part is silent, the centre line carries nothing).
        EXPECT_FLOAT_EQ(buf(centre)[100], 0.375f);
        // No early tap goes to channel 3; with six channels each early tap counts twice. Tap 0
        // (513 samples) feeds channel 4 with what the input held at sample 0, 1 + 0.25.
        for (int k = 0; k < 1024; k++) ASSERT_EQ(buf(third)[k], 0.0f) << k;
        EXPECT_FLOAT_EQ(buf(centre)[513], 0.375f);
        EXPECT_FLOAT_EQ(buf(centre)[514], 0.375f + 0.1f * 2 * 1.25f * 0.67096f);
        EXPECT_FLOAT_EQ(buf(centre)[515], 0.375f + 0.1f * 2 * 0.25f * 0.67096f);
        audren_destroy(r);
        r = nullptr;
    }
}

// ---------------------------------------------------------------------------------------------
// Unknown types and bad records

TEST_F(audio_fx, unknown_types_are_reported_once_and_disabled_bad_shapes_skipped) {
    set(16, 4, kRev11);
    AudrenDelayParam bad = delay_block(7, 48000, 1, 0.0f);   // seven channels: a stop only when enabled
    bad.output[0] = 1;
    sc.effects[0] = effect(12, bad);
    sc.effects[1] = effect(12, bad);
    sc.effects[2] = effect(40, bad);
    sc.effects[3] = effect(DELAY, bad, false);
    send();
    impulse(0);
    const std::string err = capture_stderr([&] {
        run();
        run();
    });
    EXPECT_EQ(count_of(err, "audio: effect type 12 not implemented"), 1) << err;
    EXPECT_EQ(err.find("type 40"), std::string::npos) << err;
    EXPECT_EQ(buf(0)[0], 1.0f);
    EXPECT_EQ(buf(1)[0], 0.0f);   // the disabled delay copied nothing
}

TEST_F(audio_fx, malformed_records_stop_with_their_reason) {
    struct Case {
        const char* reason;
        std::function<void(Scene&)> make;
        bool at_update;   // refused when the records are taken in, else in the frame
    };
    const std::vector<Case> cases = {
        {"buffer-mix effect count",
         [](Scene& s) {
             AudrenBufferMixParam p = buffer_mix(0, 1, 1);
             p.count = 25;
             s.effects[0] = effect(BUFFER_MIX, p);
         },
         false},
        {"buffer-mix effect index", [](Scene& s) { s.effects[0] = effect(BUFFER_MIX, buffer_mix(0, 8, 1)); }, false},
        {"biquad effect channel count",
         [](Scene& s) {
             AudrenBiquadEffectV1 p = {};
             p.numerator[0] = kOne;
             p.channels = 7;
             s.effects[0] = effect(BIQUAD, p);
         },
         true},
        {"limiter delay dimensions",
         [](Scene& s) {
             AudrenLimiterParam p = limiter(1, 1);
             p.delay_max = 192001;
             s.effects[0] = effect(LIMITER, p);
         },
         true},
        {"limiter parameters",
         [](Scene& s) {
             AudrenLimiterParam p = limiter(9, 1);   // above the delay's length
             s.effects[0] = effect(LIMITER, p);
         },
         false},
        {"audio delay parameters", [](Scene& s) { s.effects[0] = effect(DELAY, delay_block(3, 48000, 1, 0)); }, true},
        {"audio delay parameters",
         [](Scene& s) {
             AudrenDelayParam p = delay_block(2, 48000, 1, 0);
             p.channel_max = 1;
             s.effects[0] = effect(DELAY, p);
         },
         true},
        {"audio compressor parameters", [](Scene& s) { s.effects[0] = effect(COMPRESSOR, compressor(-20, 0)); }, true},
        {"audio standard reverb parameters", [](Scene& s) { s.effects[0] = effect(REVERB, reverb_block(1, 5, 0, 1)); },
         true},
        {"invalid reverb3d parameters",
         [](Scene& s) {
             Reverb3dParam p = reverb3d(2);
             p.reflection_delay = 0.3f;
             p.reverb_delay = 0.2f;
             s.effects[0] = effect(REVERB3D, p);
         },
         false},
        {"audio reverb channel count", [](Scene& s) { s.effects[0] = effect(REVERB3D, reverb3d(3)); }, false},
        {"auxiliary effect dimensions",
         [](Scene& s) {
             AudrenAuxParam p = {};
             p.channels = 25;
             p.capacity = p.send_info = p.return_info = 1;
             s.effects[0] = effect(AUX, p);
         },
         false},
        {"audio DSP effect buffer index",
         [](Scene& s) {
             AudrenDelayParam p = delay_block(2, 48000, 1, 0);
             p.output[1] = 8;
             s.effects[0] = effect(DELAY, p);
         },
         false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.reason);
        expect_fatal(
            [&] {
                set(16, 1, kRev11);
                c.make(sc);
                send();
                if (!c.at_update) {
                    clear();
                    run();
                }
            },
            (std::string("FATAL: ") + c.reason).c_str());
    }
}

}   // namespace
