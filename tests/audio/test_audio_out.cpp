// Audio output: the 16-bit frame queue with its ring and consumed counter (directly and on SDL's
// dummy driver), the nn::audio audio-output overrides, the IAudioDevice session and the hardware
// Opus decoder overrides on libopus.
#include <gtest/gtest.h>

#include <opus.h>

#include <cmath>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "runtime/audio/audio_port.h"
#include "runtime/audio/audren.h"
#include "runtime/core/hostfn.h"
#include "runtime/services/ipc.h"
#include "runtime/kernel/kernel.h"
#include "runtime/core/memory.h"
#include "platform/plat.h"
#include "tests/common/test_util.h"

namespace {

// The dummy driver gives SDL a device that needs no sound hardware, so the callback path can be
// run on a machine without any. Tests that need another driver or QUIL_AUDIO=none set it inside
// in_child.
const auto* const g_env = add_guest_env([] {
    plat_setenv("SDL_AUDIODRIVER", "dummy");
    plat_setenv("QUIL_AUDIO_STATS", nullptr);
});

// Polls pred about once a millisecond. ms counts sleeps rather than clock time, so a slow machine
// waits longer than the figure says. The call after the loop catches a change made during the last
// sleep, which makes up to ms + 1 calls in all.
template <class F>
bool wait_until(F pred, int ms = 20000) {
    for (int i = 0; i < ms; i++) {
        if (pred()) return true;
        plat_sleep_ms(1);
    }
    return pred();
}

// Consecutive values starting at from. The queue test joins three of them into one run, 1..20,
// 21..40 and 41..60, so a lost, repeated or swapped sample shows up as a wrong number at its
// index.
std::vector<int16_t> ramp(int n, int from) {
    std::vector<int16_t> v(n);
    for (int i = 0; i < n; i++) v[i] = (int16_t)(from + i);
    return v;
}

// ---------------------------------------------------------------------------------------------
// Queue

TEST(audio_out_queue, ring_wraps_counts_and_pads_with_silence) {
    AudioQueue* q = audio_queue_test_new(2, 64);   // 16 stereo frames
    auto a = ramp(20, 1), b = ramp(20, 21), c = ramp(20, 41);
    EXPECT_EQ(audio_queue_put(q, a.data(), 40), 40u);
    int16_t out[40];
    // Takes 32 of the 40 queued bytes. Samples 17..20 stay behind, so the next put starts at byte
    // 40 of the ring: 24 bytes fit before its end and the other 16 go to its front.
    audio_queue_fill(q, (uint8_t*)out, 32);
    for (int i = 0; i < 16; i++) EXPECT_EQ(out[i], i + 1);
    EXPECT_EQ(audio_queue_consumed(q), 32u);
    EXPECT_EQ(audio_queue_queued(q), 8);
    EXPECT_EQ(audio_queue_put(q, b.data(), 40), 40u);   // wraps at the ring's end
    // 8 + 40 = 48 bytes are queued, which leaves 16 of the 64: samples 41..48 go in and the rest
    // of c is refused. The put after it finds the ring full and takes nothing.
    EXPECT_EQ(audio_queue_put(q, c.data(), 40), 16u);   // only the room that is left
    EXPECT_EQ(audio_queue_put(q, c.data(), 6), 0u);
    // Asks for 80 bytes while 64 are queued: samples 17..48 come out in order across the wrap,
    // then 16 bytes of zeros. The consumed count goes from 32 to 96, so the padding is not part of
    // it.
    audio_queue_fill(q, (uint8_t*)out, 80);
    for (int i = 0; i < 32; i++) EXPECT_EQ(out[i], i + 17) << i;
    for (int i = 32; i < 40; i++) EXPECT_EQ(out[i], 0) << "underrun silence at " << i;
    EXPECT_EQ(audio_queue_consumed(q), 96u);
    EXPECT_EQ(audio_queue_queued(q), 0);
    // Six bytes are one stereo frame and a half. Taking the odd two would shift left and right for
    // everything queued after them.
    EXPECT_EQ(audio_queue_put(q, a.data(), 6), 4u);   // whole frames only
    audio_queue_close(q);
}

TEST(audio_out_queue, gain_clamps_and_clear_drops_what_is_queued) {
    AudioQueue* q = audio_queue_test_new(1, 64);
    const int16_t in[4] = {1000, -1000, 30000, -30000};
    audio_queue_put(q, in, sizeof in);
    // Set after the samples were queued and still applied to them, so the gain belongs to the
    // output side. 30000 x 2 = 60000 saturates to 32767 and -60000 to -32768 instead of wrapping
    // round.
    audio_queue_gain(q, 2.0f);
    int16_t out[4];
    audio_queue_fill(q, (uint8_t*)out, sizeof out);
    const int16_t expect[4] = {2000, -2000, 32767, -32768};
    for (int i = 0; i < 4; i++) EXPECT_EQ(out[i], expect[i]);
    audio_queue_put(q, in, sizeof in);
    audio_queue_clear(q);
    EXPECT_EQ(audio_queue_queued(q), 0);
    // Two puts of 8 bytes, one played and one cleared. Dropped bytes count as consumed, so
    // consumed plus queued still equals what was accepted.
    EXPECT_EQ(audio_queue_consumed(q), 16u);
    audio_queue_fill(q, (uint8_t*)out, sizeof out);
    for (int16_t v : out) EXPECT_EQ(v, 0);
    audio_queue_close(q);
}

TEST(audio_out_queue, the_dummy_device_drains_the_queue) {
    ASSERT_TRUE(audio_port_init()) << audio_port_error();
    AudioQueue* q = audio_queue_open(48000, 2);
    ASSERT_TRUE(q) << audio_port_error();
    int pulls = 0;
    // SDL calls back on a thread of its own, hence the atomic add here and the atomic load below.
    // The hook holds a pointer to the local pulls, so the queue has to be closed before this scope
    // ends.
    audio_queue_on_pull(q, [](void* u) { __atomic_add_fetch((int*)u, 1, __ATOMIC_RELAXED); }, &pulls);
    std::vector<int16_t> data(2 * 4800, 5);   // 0.1 s
    // 4800 stereo frames of 4 bytes, 19200 bytes, have to fit in one put: the checks below compare
    // the consumed and queued counts with the whole size.
    EXPECT_EQ(audio_queue_put(q, data.data(), data.size() * 2), data.size() * 2);
    plat_sleep_ms(30);
    EXPECT_EQ(audio_queue_queued(q), (int64_t)(data.size() * 2)) << "a new device starts paused";
    audio_queue_resume(q);
    EXPECT_TRUE(wait_until([&] { return audio_queue_queued(q) == 0; }));
    EXPECT_EQ(audio_queue_consumed(q), data.size() * 2);
    EXPECT_GT(__atomic_load_n(&pulls, __ATOMIC_RELAXED), 0);
    // The device goes on pulling for these 30 ms with an empty queue. If its silence were counted,
    // consumed would pass the amount that was put in.
    plat_sleep_ms(30);
    EXPECT_EQ(audio_queue_consumed(q), data.size() * 2) << "silence after the queue ran dry is not counted";
    audio_queue_close(q);
    audio_port_quit();
}

// A queue that the renderers' output mixes in: nothing while paused; started, its frames added at
// the mix's gain and its own, the hook run after each mix, and no more taken than it holds; mono on
// both sides; another rate stepped over with linear steps between its frames.
TEST(audio_out_mixed, a_mixed_queue_adds_its_frames_to_the_output) {
    AudioQueue* q = audio_queue_open_mixed(48000, 2);
    ASSERT_TRUE(q);
    int pulls = 0;
    audio_queue_on_pull(q, [](void* u) { ++*(int*)u; }, &pulls);
    int16_t in[16];
    // Left rises from 1000 to 8000 and right is its negative, so swapped or merged channels would
    // give wrong signs.
    for (int i = 0; i < 8; i++) in[2 * i] = (int16_t)(1000 * (i + 1)), in[2 * i + 1] = (int16_t)(-1000 * (i + 1));
    audio_queue_put(q, in, sizeof in);
    float out[16];
    // Starts from a non-zero output, so that a mix which overwrites instead of adding is noticed.
    // While the queue is paused, these values must come through untouched.
    std::fill(out, out + 16, 0.25f);
    audio_queue_mix(out, 8, 48000, 0.5f);
    for (float v : out) EXPECT_EQ(v, 0.25f) << "a paused queue is not mixed";
    EXPECT_EQ(audio_queue_consumed(q), 0u);
    audio_queue_resume(q);
    // Both gains apply: here the queue's own is still 1 and the mix's is 0.5. The first left
    // sample becomes 0.25 + 0.5 x 1000 / 32768 = 0.26526.
    audio_queue_mix(out, 4, 48000, 0.5f);
    for (int n = 0; n < 4; n++) {
        EXPECT_FLOAT_EQ(out[2 * n], 0.25f + 0.5f * 1000.0f * (n + 1) / 32768.0f) << n;
        EXPECT_FLOAT_EQ(out[2 * n + 1], 0.25f - 0.5f * 1000.0f * (n + 1) / 32768.0f) << n;
    }
    // Four frames of 4 bytes. The hook count below is 1 and not 2, which shows that the earlier
    // mix, made while paused, did not run the hook.
    EXPECT_EQ(audio_queue_consumed(q), 16u);
    EXPECT_EQ(pulls, 1);
    // Four frames left, eight asked for at twice the queue's own gain: the rest stays as it was.
    audio_queue_gain(q, 2.0f);
    std::fill(out, out + 16, 0.0f);
    audio_queue_mix(out, 8, 48000, 1.0f);
    // Frames 5 to 8 of the input are left, so n = 0 gives 2 x 5000 / 32768. From n = 4 on the
    // queue is empty and adds nothing to the zeros.
    for (int n = 0; n < 8; n++) EXPECT_FLOAT_EQ(out[2 * n], n < 4 ? 2.0f * 1000.0f * (n + 5) / 32768.0f : 0.0f) << n;
    EXPECT_EQ(audio_queue_consumed(q), 32u);
    EXPECT_EQ(audio_queue_queued(q), 0);
    audio_queue_close(q);

    AudioQueue* mono = audio_queue_open_mixed(48000, 1);
    // One mono sample makes one output frame: 16384 / 32768 = 0.5 goes to left and right, then
    // -0.5 to both.
    const int16_t one[2] = {16384, -16384};
    audio_queue_put(mono, one, sizeof one);
    audio_queue_resume(mono);
    std::fill(out, out + 16, 0.0f);
    audio_queue_mix(out, 2, 48000, 1.0f);
    EXPECT_EQ((std::vector<float>(out, out + 4)), (std::vector<float>{0.5f, 0.5f, -0.5f, -0.5f}));
    audio_queue_close(mono);

    // 24000 Hz into a 48000-Hz output: every other output frame halfway between two of the queue's.
    AudioQueue* half = audio_queue_open_mixed(24000, 2);
    // Five frames are queued though the mix steps over four. The last output frame lies at
    // position 3.5, between 9600 and 12800, and needs the fifth to give 11200 = 1600 x 7. That
    // fifth frame stays in the queue.
    int16_t ramp24[10];
    for (int i = 0; i < 5; i++) ramp24[2 * i] = ramp24[2 * i + 1] = (int16_t)(3200 * i);
    audio_queue_put(half, ramp24, sizeof ramp24);
    audio_queue_resume(half);
    std::fill(out, out + 16, 0.0f);
    audio_queue_mix(out, 8, 48000, 1.0f);
    for (int n = 0; n < 8; n++) EXPECT_FLOAT_EQ(out[2 * n], 1600.0f * n / 32768.0f) << n;
    EXPECT_EQ(audio_queue_consumed(half), 4u * 4) << "four of its frames stepped over";
    audio_queue_close(half);
}

// While no renderer mixes, a started queue is drained by the host clock at its rate.
TEST(audio_out_mixed, without_a_mix_the_host_clock_drains_a_started_queue) {
    in_child([] {
        AudioQueue* q = audio_queue_open_mixed(48000, 2);
        std::vector<int16_t> pcm(2 * 48000, 3);   // 1 s
        audio_queue_put(q, pcm.data(), pcm.size() * 2);
        // Time spent paused must not be credited: 150 ms would be 7200 frames if the clock ran
        // from the opening of the queue and not from its start.
        plat_sleep_ms(150);
        audio_queue_tick(q);
        EXPECT_EQ(audio_queue_consumed(q), 0u) << "paused";
        audio_queue_resume(q);
        const uint64_t t0 = plat_now_ns();
        plat_sleep_ms(200);
        audio_queue_tick(q);
        // Bytes to stereo frames. At least 200 ms x 48 frames = 9600 must be gone, and no more
        // than the measured time allows, plus one frame for rounding. The full second of samples
        // outlasts the sleep, so running dry cannot hide an error.
        const uint64_t t1 = plat_now_ns(), taken = audio_queue_consumed(q) / 4;
        EXPECT_GE(taken, 200u * 48);
        EXPECT_LE(taken, (t1 - t0) * 48000 / 1000000000 + 1);
        audio_queue_close(q);
    });
}

// ---------------------------------------------------------------------------------------------
// nn::audio audio output

constexpr char kOpen[] = "_ZN2nn5audio19OpenDefaultAudioOutEPNS0_8AudioOutERKNS0_17AudioOutParameterE";
// These are Itanium C++ mangled names, the keys by which hostfn_override finds a function. One
// changed character, or a length prefix that does not fit (13 for CloseAudioOut), makes the lookup
// miss.
constexpr char kClose[] = "_ZN2nn5audio13CloseAudioOutEPNS0_8AudioOutE";
constexpr char kStart[] = "_ZN2nn5audio13StartAudioOutEPNS0_8AudioOutE";
constexpr char kStop[] = "_ZN2nn5audio12StopAudioOutEPNS0_8AudioOutE";
constexpr char kAppend[] = "_ZN2nn5audio20AppendAudioOutBufferEPNS0_8AudioOutEPNS0_14AudioOutBufferE";
constexpr char kReleased[] = "_ZN2nn5audio25GetReleasedAudioOutBufferEPNS0_8AudioOutE";
constexpr char kContains[] = "_ZN2nn5audio22ContainsAudioOutBufferEPKNS0_8AudioOutEPKNS0_14AudioOutBufferE";
constexpr char kFlush[] = "_ZN2nn5audio20FlushAudioOutBuffersEPNS0_8AudioOutE";
constexpr char kState[] = "_ZN2nn5audio16GetAudioOutStateEPKNS0_8AudioOutE";
constexpr char kChannels[] = "_ZN2nn5audio23GetAudioOutChannelCountEPKNS0_8AudioOutE";
constexpr char kRate[] = "_ZN2nn5audio21GetAudioOutSampleRateEPKNS0_8AudioOutE";
constexpr char kCount[] = "_ZN2nn5audio22GetAudioOutBufferCountEPKNS0_8AudioOutE";
constexpr char kPlayed[] = "_ZN2nn5audio28GetAudioOutPlayedSampleCountEPKNS0_8AudioOutE";
constexpr char kGetVolume[] = "_ZN2nn5audio17GetAudioOutVolumeEPKNS0_8AudioOutE";
// The trailing f is a float argument, which does not travel in the integer registers that ov
// fills. The volume test therefore sets up its own Cpu for this call and for the getter.
constexpr char kSetVolume[] = "_ZN2nn5audio17SetAudioOutVolumeEPNS0_8AudioOutEf";
constexpr char kDeviceName[] = "_ZN2nn5audio24GetActiveAudioDeviceNameEPNS0_15AudioDeviceNameE";
constexpr char kDeviceChannels[] = "_ZN2nn5audio41GetActiveAudioDeviceChannelCountForOutputEv";

// Calls an override as guest code would, with two integer arguments in and one integer result out.
// The Cpu is static, so the other registers keep what earlier calls left in them. An unknown
// symbol is reported as a failure and a0 comes back, as the call is skipped.
uint64_t ov(const char* sym, uint64_t a0 = 0, uint64_t a1 = 0) {
    static Cpu c;
    GuestFn f = hostfn_override(sym);
    EXPECT_TRUE(f) << sym;
    c.x[0] = a0, c.x[1] = a1;
    if (f) f(&c);
    return c.x[0];
}

// A guest AudioOut and its buffers.
struct Out {
    uint64_t obj = mem_kernel_alloc(64, 64);
    std::vector<uint64_t> bufs;

    // Builds the parameter block by hand: the rate in bytes 0..3, the channel count in bytes 4..5,
    // the rest zero. The block is freed right after the call, so nothing may go on using its
    // address once the output is open.
    explicit Out(int rate = 48000, uint16_t channels = 2) {
        uint8_t param[8] = {};
        memcpy(param, &rate, 4);
        memcpy(param + 4, &channels, 2);
        const uint64_t p = mem_kernel_alloc(8, 8);
        memcpy((void*)p, param, 8);
        EXPECT_EQ(ov(kOpen, obj, p), 0u);
        mem_kernel_free(p, 8);
    }
    // Closes the output before freeing its memory. Buffers may still be queued at this point, and
    // their records and the AudioOut itself have to stay valid until the close returns.
    ~Out() {
        ov(kClose, obj);
        for (uint64_t b : bufs) mem_kernel_free(b, 64);
        mem_kernel_free(obj, 64);
    }
    // An AudioOutBuffer record over bytes of samples.
    uint64_t buffer(const void* data, uint64_t size) {
        // The record carries the sample address at byte 8 and the size in bytes at byte 24. The
        // samples are copied into kernel memory of their own, so the caller's vector may go away.
        // An empty buffer still gets an address, from a one-byte allocation.
        const uint64_t b = mem_kernel_alloc(64, 64), d = mem_kernel_alloc(size ? size : 1, 64);
        if (size) memcpy((void*)d, data, size);
        memcpy((void*)(b + 8), &d, 8);
        memcpy((void*)(b + 24), &size, 8);
        bufs.push_back(b);
        return b;
    }
    // Answers 1 when the buffer was queued and 0 when it was refused.
    uint64_t append(uint64_t buf) { return ov(kAppend, obj, buf); }
    uint64_t q(const char* sym) { return ov(sym, obj); }
};

TEST(audio_out_override, open_answers_48000_hz_and_its_channels) {
    testing::internal::CaptureStderr();
    // Two requests that are not met literally: 44100 Hz runs at 48000, and 0 channels becomes 2.
    // The log lines are written while opening, so the capture has to surround the constructor.
    Out o(44100, 0);
    std::string err = testing::internal::GetCapturedStderr();
    EXPECT_NE(err.find("audout: the game asked for 44100 Hz; the output runs at 48000 Hz"), std::string::npos) << err;
    EXPECT_NE(err.find("on the default device"), std::string::npos) << err;
    EXPECT_EQ(o.q(kRate), 48000u);
    EXPECT_EQ(o.q(kChannels), 2u);
    EXPECT_EQ(o.q(kState), 1u);
    EXPECT_EQ(ov(kDeviceChannels), 2u);
    const uint64_t name = mem_kernel_alloc(256, 64);
    // Filling with 0x55 first makes the check of byte 255 meaningful: it is zero only if the call
    // clears the name's 256 bytes to the end.
    memset((void*)name, 0x55, 256);
    EXPECT_EQ(ov(kDeviceName, name), 0u);
    EXPECT_STREQ((const char*)name, "AudioTvOutput");
    EXPECT_EQ(((const uint8_t*)name)[255], 0);
    mem_kernel_free(name, 256);
    expect_fatal([] { Out bad(48000, 4); }, "audout: 4 channels");
    expect_fatal([] { ov(kState, 0x1234); }, "nn::audio::GetAudioOutState\\(0x1234\\): not an open AudioOut");
    expect_fatal(
        [] {
            // The outputs are kept and not deleted, since a closed one would give its place back.
            // o is open as well, so nine more are sure to pass the limit of 8.
            std::vector<Out*> all;
            for (int i = 0; i < 9; i++) all.push_back(new Out());
        },
        "audout: more than 8 AudioOuts open");
}

TEST(audio_out_override, buffers_are_released_in_order_once_played) {
    Out o;
    std::vector<int16_t> pcm(2400, 100);
    // 1001 bytes hold 250 whole frames and one spare byte, and 3 bytes hold none. The spare bytes
    // are dropped and not joined to the next buffer, so the played count stops at 250.
    const uint64_t b1 = o.buffer(pcm.data(), 1001), b2 = o.buffer(pcm.data(), 3);
    EXPECT_EQ(o.append(b1), 1u);
    EXPECT_EQ(o.append(b2), 1u);
    EXPECT_EQ(o.q(kCount), 2u);
    EXPECT_EQ(ov(kContains, o.obj, b2), 1u);
    EXPECT_EQ(o.q(kReleased), 0u) << "nothing is played while stopped";
    EXPECT_EQ(o.q(kPlayed), 0u);
    o.q(kStart);
    EXPECT_TRUE(wait_until([&] { return o.q(kPlayed) == 250; })) << "1000 of 1001 bytes, 4 bytes a frame";
    EXPECT_EQ(o.q(kReleased), b1);
    EXPECT_EQ(o.q(kReleased), b2) << "a buffer without a whole frame follows the one before it";
    EXPECT_EQ(o.q(kReleased), 0u);
    EXPECT_EQ(ov(kContains, o.obj, b2), 0u);
    // Stopped, the played count stands still.
    const uint64_t big = o.buffer(pcm.data(), pcm.size() * 2);
    o.append(big);
    EXPECT_TRUE(wait_until([&] { return o.q(kPlayed) > 250; }));
    o.q(kStop);
    const uint64_t played = o.q(kPlayed);
    plat_sleep_ms(30);
    EXPECT_EQ(o.q(kPlayed), played);
    EXPECT_EQ(o.q(kState), 1u);
}

TEST(audio_out_override, the_queue_holds_64_and_a_flush_releases_them_all) {
    Out o;
    // One stereo frame per buffer. The output is not started, so no buffer can leave the queue by
    // being played and the 64 places fill up exactly.
    const int16_t pcm[2] = {1, 2};
    std::vector<uint64_t> bufs;
    for (int i = 0; i < 64; i++) {
        bufs.push_back(o.buffer(pcm, sizeof pcm));
        EXPECT_EQ(o.append(bufs.back()), 1u);
    }
    EXPECT_EQ(o.append(o.buffer(pcm, sizeof pcm)), 0u) << "the 65th is refused";
    EXPECT_EQ(o.q(kCount), 64u);
    EXPECT_EQ(o.q(kFlush), 1u);
    // A flush makes the buffers available but hands none over itself: they are still fetched one
    // at a time, in the order of their append. The refused 65th does not turn up among them.
    for (int i = 0; i < 64; i++) EXPECT_EQ(o.q(kReleased), bufs[i]) << i;
    EXPECT_EQ(o.q(kReleased), 0u);
}

TEST(audio_out_override, volume_is_kept_unclamped) {
    Out o;
    static Cpu c;
    c.x[0] = o.obj;
    float v = 3.5f;
    uint32_t b;
    memcpy(&b, &v, 4);
    // The float's bits go into the low 32 bits of the register. 3.5 lies well above full volume,
    // so a clamp to 1 would show when it is read back.
    c.v[0] = b;
    hostfn_override(kSetVolume)(&c);
    c.x[0] = o.obj;
    // Sets the 128 bits to one before the getter runs. If it wrote just the low 32, the upper 96
    // would stay set and the comparison would fail.
    c.v[0] = ~(unsigned __int128)0;
    hostfn_override(kGetVolume)(&c);
    EXPECT_EQ(c.v[0], (unsigned __int128)b) << "the float alone, the rest of the register zero";
}

TEST(audio_out_override, without_a_device_the_host_clock_plays_48000_frames_a_second) {
    in_child([] {
        // Has to come before the output is opened: the choice between a device and the timed path
        // is made, and logged, in the constructor below.
        plat_setenv("SDL_AUDIODRIVER", "no-such-driver");
        testing::internal::CaptureStderr();
        Out o;
        std::string err = testing::internal::GetCapturedStderr();
        EXPECT_NE(err.find("without a device (timed)"), std::string::npos) << err;
        std::vector<int16_t> pcm(2 * 4800, 9);   // 0.1 s of stereo
        o.append(o.buffer(pcm.data(), pcm.size() * 2));
        // Taken before the start, so the time measured up to t1 covers whatever the output can
        // have played. Playing the buffer all at once would give 4800 here against a bound of a
        // few frames.
        const uint64_t t0 = plat_now_ns();
        o.q(kStart);
        const uint64_t early = o.q(kPlayed), t1 = plat_now_ns();
        EXPECT_LE(early, (t1 - t0) * 48000 / 1000000000 + 1);
        EXPECT_TRUE(wait_until([&] { return o.q(kPlayed) == 4800; }));
        // 50 ms more of clock time are worth 2400 frames, yet the count must stay at the 4800 that
        // were appended.
        plat_sleep_ms(50);
        EXPECT_EQ(o.q(kPlayed), 4800u) << "never more than was appended";
        EXPECT_NE(o.q(kReleased), 0u);
        // Appended after the output stood dry, a buffer plays from then on, not at once.
        const uint64_t t2 = plat_now_ns();
        o.append(o.buffer(pcm.data(), pcm.size() * 2));
        const uint64_t later = o.q(kPlayed), t3 = plat_now_ns();
        EXPECT_LE(later, 4800 + (t3 - t2) * 48000 / 1000000000 + 1) << "the 50 ms it stood dry are not played at once";
        EXPECT_TRUE(wait_until([&] { return o.q(kPlayed) == 9600; }));
        EXPECT_NE(o.q(kReleased), 0u);
    });
}

// While a renderer runs, an output plays into its output: the renderer's frames carry the buffer's
// samples (at QUIL_VOLUME and the device volume, both 1 here), and the buffer comes back once a
// frame has taken them.
TEST(audio_out_override, with_a_renderer_running_an_output_plays_into_its_mix) {
    in_child([] {
        plat_setenv("QUIL_AUDIO", "none");
        AudrenParameter p = {};
        p.sample_rate = 48000;
        p.sample_count = 240;
        p.mix_buffer_count = 2;
        p.voice_count = 1;
        p.sink_count = 1;
        AudioRenderer* r = audren_create(&p, 0);
        // Puts the renderer into its started state directly. It must be done before the output is
        // opened, because the output picks its way out (device, timer or this renderer) at that
        // moment.
        r->state = 0;
        testing::internal::CaptureStderr();
        Out o;
        const std::string err = testing::internal::GetCapturedStderr();
        EXPECT_NE(err.find("into the audio renderer's output"), std::string::npos) << err;
        std::vector<int16_t> pcm(2 * 300);
        for (int i = 0; i < 300; i++) pcm[2 * i] = (int16_t)(i * 50), pcm[2 * i + 1] = (int16_t)(-i * 50);
        const uint64_t b = o.buffer(pcm.data(), pcm.size() * 2);
        o.append(b);
        o.q(kStart);
        Mixer* m = r->mixer;
        std::vector<float> heard;
        // Two frames of 240 against a buffer of 300: the first leaves 60 in it, so the buffer is
        // not released yet. The second takes those 60, fills up with silence and lets it go.
        for (int f = 0; f < 2; f++) {
            audren_frame(r);
            const uint64_t wr = __atomic_load_n(&m->wr, __ATOMIC_ACQUIRE);
            // Picks the left samples of the 240 output frames just rendered. The position counts
            // on without wrapping, so it is reduced by the ring's length for the access.
            for (uint64_t k = wr - 240; k < wr; k++) heard.push_back(m->ring[2 * (k % AUDIO_RING_FRAMES)]);
            if (f == 0) {
                EXPECT_EQ(o.q(kReleased), 0u) << "240 of its 300 frames taken";
            }
        }
        for (int i = 0; i < 480; i++) EXPECT_FLOAT_EQ(heard[i], i < 300 ? i * 50 / 32768.0f : 0.0f) << i;
        EXPECT_EQ(o.q(kPlayed), 300u);
        EXPECT_EQ(o.q(kReleased), b);
        // The output o is still open here and closes at the end of the scope, so a close has to
        // work after the renderer it played into is gone.
        audren_destroy(r);
    });
}

// ---------------------------------------------------------------------------------------------
// IAudioDevice
// ---------------------------------------------------------------------------------------------
// IAudioDevice

struct Device {
    // Calls the handler directly with a request made by hand, without going through a guest's IPC
    // message. The counts nb and nc become 1 just when a descriptor is passed. The response is
    // cleared before a call, and the reference returned is overwritten by the next one.
    IpcSession s = {"IAudioDevice", audio_device_handler, nullptr, nullptr, 1};
    IpcResponse rs;
    IpcResponse& call(uint32_t cmd, const IpcBuffer* b = nullptr, const IpcBuffer* c = nullptr, const void* data = nullptr,
                      uint32_t size = 0) {
        IpcRequest rq = {};
        rq.cmd = cmd;
        if (b) rq.b[0] = *b, rq.nb = 1;
        if (c) rq.c[0] = *c, rq.nc = 1;
        rq.data = (const uint8_t*)data;
        rq.data_size = size;
        rs = {};
        audio_device_handler(&s, &rq, &rs);
        return rs;
    }
    uint32_t u32() const {
        uint32_t v;
        memcpy(&v, rs.data, 4);
        return v;
    }
};

TEST(audio_out_device, names_volume_channels_and_events) {
    Device d;
    const uint64_t mem = mem_kernel_alloc(512, 64);
    memset((void*)mem, 0x55, 512);
    // One byte short of a 256-byte name. The answer is a count of 0 names and no write, rather
    // than a truncated name.
    IpcBuffer small = {mem, 255, 0};
    d.call(0, &small);
    EXPECT_EQ(d.u32(), 0u);
    EXPECT_EQ(*(const uint8_t*)mem, 0x55) << "nothing is written into a short buffer";
    // Here the name goes through the other kind of descriptor. The 300 bytes given are filled, the
    // name first and zeros after it, and byte 300 keeps its 0x55.
    IpcBuffer in_c = {mem, 300, 0};
    d.call(0, nullptr, &in_c);
    EXPECT_EQ(d.u32(), 1u);
    EXPECT_STREQ((const char*)mem, "AudioTvOutput");
    EXPECT_EQ(((const uint8_t*)mem)[299], 0);
    EXPECT_EQ(((const uint8_t*)mem)[300], 0x55);
    ASSERT_EQ(d.rs.nxout, 1u);
    EXPECT_EQ(d.rs.xout[0].addr, mem);
    // Command 3, unlike command 0, cuts the name to the buffer: four letters, no terminator, and
    // nothing written past the fourth byte.
    IpcBuffer four = {mem + 400, 4, 0};
    d.call(3, &four);
    EXPECT_EQ(memcmp((const void*)(mem + 400), "Audi", 4), 0);
    EXPECT_EQ(((const uint8_t*)mem)[404], 0x55);
    const float nan = NAN, quarter = 0.25f;
    // NaN fails every ordered comparison, so a plain range clamp can let it through into the mix.
    // It has to end up as volume 0.
    d.call(1, nullptr, nullptr, &nan, 4);
    EXPECT_EQ(audio_device_volume(), 0.0f);
    d.call(7, nullptr, nullptr, &quarter, 4);
    d.call(2);
    float v;
    memcpy(&v, d.rs.data, 4);
    EXPECT_EQ(v, 0.25f);
    // The volume belongs to the process, not to this session. Left at 0.25, it would scale the
    // output of tests that run later.
    const float one = 1.0f;
    d.call(1, nullptr, nullptr, &one, 4);
    d.call(5);
    EXPECT_EQ(d.u32(), 2u);
    d.call(4);
    ASSERT_EQ(d.rs.ncopy, 1u);
    const uint32_t e1 = d.rs.copy[0];
    d.call(11);
    ASSERT_EQ(d.rs.ncopy, 1u);
    // Commands 4 and 11 may hand out handles of their own, but both lead to the same event object.
    // The handles are closed separately.
    EXPECT_EQ(kern_handle_get(e1, O_EVENT_R), kern_handle_get(d.rs.copy[0], O_EVENT_R)) << "one event for the process";
    kern_handle_close(e1);
    kern_handle_close(d.rs.copy[0]);
    mem_kernel_free(mem, 512);
    expect_fatal([] { Device().call(9); }, "ipc: IAudioDevice command 9 is not implemented");
}

// ---------------------------------------------------------------------------------------------
// Hardware Opus decoder

constexpr uint64_t kRefused = 130257;
constexpr char kWorkSize[] = "_ZN2nn5codec36GetHardwareOpusDecoderWorkBufferSizeEiii";
constexpr char kInit[] = "_ZN2nn5codec29InitializeHardwareOpusDecoderEPNS0_23HardwareOpusDecoderTypeEiiPvmi";
constexpr char kFini[] = "_ZN2nn5codec27FinalizeHardwareOpusDecoderEPNS0_23HardwareOpusDecoderTypeE";
constexpr char kOpusRate[] = "_ZN2nn5codec32GetHardwareOpusDecoderSampleRateEPKNS0_23HardwareOpusDecoderTypeE";
constexpr char kOpusChannels[] = "_ZN2nn5codec34GetHardwareOpusDecoderChannelCountEPKNS0_23HardwareOpusDecoderTypeE";
constexpr char kReset[] = "_ZN2nn5codec24ResetHardwareOpusDecoderEPNS0_23HardwareOpusDecoderTypeE";
// The argument order is easy to mix up: decoder, bytes consumed, sample count, output, output
// size, input, input size. The two results come before the output. Decode::run passes them in this
// order.
constexpr char kDecode[] = "_ZN2nn5codec33DecodeOpusInterleavedWithHardwareEPNS0_23HardwareOpusDecoderTypeEPmPiPsmPKvm";

// Puts the arguments into consecutive registers and returns the first one. The Cpu is static, so a
// register that is not listed keeps its value from an earlier call: pass the full list for the
// function.
uint64_t codec(const char* sym, std::initializer_list<uint64_t> args) {
    static Cpu c;
    int i = 0;
    for (uint64_t a : args) c.x[i++] = a;
    hostfn_override(sym)(&c);
    return c.x[0];
}

// The work buffer address is passed as 0 while its size is real, so an initialisation that
// succeeds shows that the size alone decides.
uint64_t init(uint64_t obj, int rate, int channels, uint64_t work = 36864) {
    return codec(kInit, {obj, (uint64_t)rate, (uint64_t)channels, 0, work, 0});
}

// One packet of 20 ms of a stereo tone, with the big-endian header the guest puts before it.
std::vector<uint8_t> packet(uint32_t* range, int frame = 960) {
    int err;
    OpusEncoder* e = opus_encoder_create(48000, 2, OPUS_APPLICATION_AUDIO, &err);
    std::vector<int16_t> pcm(2 * frame);
    for (int i = 0; i < frame; i++) pcm[2 * i] = pcm[2 * i + 1] = (int16_t)(8000 * std::sin(i * 0.05));
    uint8_t data[1500];
    const int n = opus_encode(e, pcm.data(), frame, data, sizeof data);
    // The final range is the encoder's state after this packet and has to be read before the
    // encoder is destroyed. The decoder must arrive at the same value, which is what the second
    // header word is for.
    opus_encoder_ctl(e, OPUS_GET_FINAL_RANGE(range));
    opus_encoder_destroy(e);
    std::vector<uint8_t> p = {(uint8_t)(n >> 24), (uint8_t)(n >> 16), (uint8_t)(n >> 8), (uint8_t)n,
                              (uint8_t)(*range >> 24), (uint8_t)(*range >> 16), (uint8_t)(*range >> 8), (uint8_t)*range};
    p.insert(p.end(), data, data + n);
    return p;
}

struct Decode {
    // The first four are guest addresses, and the decoder writes its two results to consumed and
    // samples. in_size is passed apart from the vector, so that a test can announce fewer bytes
    // than it has copied. The packet must fit the memory at in.
    uint64_t in, out, consumed, samples, out_size;
    uint64_t run(uint64_t obj, const std::vector<uint8_t>& p, uint64_t in_size) {
        memcpy((void*)in, p.data(), p.size());
        return codec(kDecode, {obj, consumed, samples, out, out_size, in, in_size});
    }
};

TEST(audio_out_opus, work_size_and_initialisation) {
    struct Case {
        int rate, channels;
        uint64_t size;
    } cases[] = {{48000, 2, 36864}, {8000, 1, 36864}, {44100, 2, 0}, {48000, 3, 0}};
    for (const Case& c : cases) EXPECT_EQ(codec(kWorkSize, {(uint64_t)c.rate, (uint64_t)c.channels, 0}), c.size);
    const uint64_t obj = mem_kernel_alloc(64, 64);
    // One byte less than the size the query answered. The rate query after these refusals stops
    // the program, so a refused initialisation leaves no decoder behind under obj.
    EXPECT_EQ(init(obj, 48000, 2, 36863), kRefused);
    EXPECT_EQ(init(0, 48000, 2), kRefused);
    expect_fatal([&] { codec(kOpusRate, {obj}); }, "GetHardwareOpusDecoderSampleRate: unknown hardware Opus decoder");
    EXPECT_EQ(init(obj, 48000, 2), 0u);
    EXPECT_EQ(init(obj, 16000, 1), 0u) << "a second initialisation replaces the first";
    EXPECT_EQ(codec(kOpusRate, {obj}), 16000u);
    EXPECT_EQ(codec(kOpusChannels, {obj}), 1u);
    EXPECT_EQ(codec(kReset, {obj}), 0u);
    codec(kFini, {obj});
    // Finalising forgets the object: a query and a second finalisation both stop the program, the
    // same as for an address that was never initialised.
    expect_fatal([&] { codec(kOpusChannels, {obj}); }, "unknown hardware Opus decoder");
    expect_fatal([&] { codec(kFini, {obj}); }, "FinalizeHardwareOpusDecoder: unknown decoder");
    mem_kernel_free(obj, 64);
}

TEST(audio_out_opus, decode_packets_and_refusals) {
    const uint64_t obj = mem_kernel_alloc(64, 64);
    ASSERT_EQ(init(obj, 48000, 2), 0u);
    Decode d = {mem_kernel_alloc(2048, 64), mem_kernel_alloc(8192, 64), mem_kernel_alloc(8, 8), mem_kernel_alloc(8, 8), 8192};
    uint32_t range;
    std::vector<uint8_t> p = packet(&range);
    const uint64_t size = p.size() - 8;

    testing::internal::CaptureStderr();
    EXPECT_EQ(d.run(obj, p, p.size()), 0u);
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "") << "a matching range is not logged";
    EXPECT_EQ(*(const uint64_t*)d.consumed, size + 8);
    EXPECT_EQ(*(const int32_t*)d.samples, 960);
    int peak = 0;
    // 960 samples per channel, interleaved, are 1920 values. Opus is lossy, so the test looks for
    // a peak of the right size and not for the input's 8000.
    for (int i = 0; i < 1920; i++) peak = std::max(peak, std::abs((int)((const int16_t*)d.out)[i]));
    EXPECT_GT(peak, 1000) << "the tone comes back";

    // A wrong range is logged once per process, and the decode still succeeds.
    p[7] ^= 0xff;
    testing::internal::CaptureStderr();
    EXPECT_EQ(d.run(obj, p, p.size()), 0u);
    EXPECT_EQ(d.run(obj, p, p.size()), 0u);
    std::string err = testing::internal::GetCapturedStderr();
    EXPECT_NE(err.find("(logged once)"), std::string::npos) << err;
    // The first and the last occurrence at the same position mean that there is exactly one.
    EXPECT_EQ(err.find("(logged once)"), err.rfind("(logged once)")) << err;

    const std::vector<uint8_t> empty(8, 0);
    d.out_size = 3840;   // a lost packet is concealed for the whole output: 20 ms
    EXPECT_EQ(d.run(obj, empty, 8), 0u) << "a zero-length packet goes to libopus as such";
    EXPECT_EQ(*(const uint64_t*)d.consumed, 8u);
    EXPECT_EQ(*(const int32_t*)d.samples, 960);
    EXPECT_EQ(d.run(obj, p, p.size() - 1), kRefused) << "the header claims more than follows";
    d.out_size = 400;   // 100 stereo samples for a 960-sample frame
    testing::internal::CaptureStderr();
    EXPECT_EQ(d.run(obj, p, p.size()), kRefused);
    err = testing::internal::GetCapturedStderr();
    EXPECT_NE(err.find("nn::codec: opus_decode: "), std::string::npos) << err;
    d.out_size = 8192;
    // A null address for the consumed count is refused, and so is an output address outside guest
    // memory. The decoder must check the places it writes to before it writes.
    EXPECT_EQ(codec(kDecode, {obj, 0, d.samples, d.out, d.out_size, d.in, p.size()}), kRefused);
    EXPECT_EQ(codec(kDecode, {obj, d.consumed, d.samples, 0x10000, d.out_size, d.in, p.size()}), kRefused)
        << "an output outside guest memory";
    codec(kFini, {obj});
    // The free needs the size that was allocated, and the two buffers differ.
    for (uint64_t a : {d.in, d.out}) mem_kernel_free(a, a == d.in ? 2048 : 8192);
    mem_kernel_free(d.consumed, 8);
    mem_kernel_free(d.samples, 8);
    mem_kernel_free(obj, 64);
}

}  // namespace
