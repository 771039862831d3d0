// The whole road of a sound: the game's sound system plays a synthetic tone (an ADPCM memory sound
// and an Opus stream) through audren:u and the mixer to SDL's disk audio driver, and the samples
// written to its file are checked against the tone: its level and its length.
#include "tests/game/sound/sound_env.h"

#include <cmath>
#include <fstream>

#include "platform/plat.h"

using namespace sound_test;
using engine_test::wait_until;

namespace {

constexpr int kRate = 48000;
constexpr uint32_t kTone = 24000;   // half a second
constexpr double kAmp = 0.5;

const std::vector<pb::File> kSounds = {
    {"tone8.snd", sb::adpcm_file({sb::tone(kTone, 440, kAmp, kRate)}, kRate)},
    {"tone9.snd", sb::opus_file(sb::tone(kTone, 440, kAmp, kRate), 1, kTone, 0, 0, 96000).file},
};

std::string g_out;

class OutputEnv : public SoundEnv {
  public:
    OutputEnv() : SoundEnv(kSounds, true) {}
    void SetUp() override {
        g_out = make_temp_dir() + "/out.raw";
        plat_setenv("SDL_AUDIODRIVER", "disk");
        plat_setenv("SDL_DISKAUDIOFILE", g_out.c_str());
        plat_setenv("QUIL_VOLUME", "100");
        plat_setenv("QUIL_AUDIO_PREFILL_MS", "100");
        SoundEnv::SetUp();
    }
};
[[maybe_unused]] const auto* g_env = ::testing::AddGlobalTestEnvironment(new OutputEnv);

std::vector<float> written() {
    std::ifstream f(g_out, std::ios::binary);
    std::vector<char> b((std::istreambuf_iterator<char>(f)), std::istreambuf_iterator<char>());
    std::vector<float> s(b.size() / sizeof(float));
    memcpy(s.data(), b.data(), s.size() * sizeof(float));
    return s;
}

// The frames from the first to the last sample above a tenth of the tone's amplitude, from frame
// `from` on, less the silent gaps in between, and the RMS in each channel of the rest. A gap is a
// run of 48 frames (1 ms) or more below a tenth: the 440 Hz sine is below that for about four
// frames around each zero, while a late delivery to the device plays silence.
struct Heard {
    size_t first = 0, last = 0, gap_frames = 0;
    int gaps = 0;
    double rms_l = 0, rms_r = 0;
    size_t frames() const { return last >= first ? last - first + 1 - gap_frames : 0; }
};

Heard heard(const std::vector<float>& s, size_t from) {
    const auto loud = [&](size_t f) { return std::fabs(s[2 * f]) > kAmp / 10 || std::fabs(s[2 * f + 1]) > kAmp / 10; };
    Heard h;
    bool any = false;
    for (size_t f = from; 2 * f + 1 < s.size(); f++)
        if (loud(f)) {
            if (!any) h.first = f;
            h.last = f;
            any = true;
        }
    if (!any) return {};
    std::vector<bool> in_gap(h.last - h.first + 1, false);
    for (size_t f = h.first; f <= h.last;) {
        size_t end = f;
        while (end <= h.last && !loud(end)) end++;
        if (end - f >= 48) {
            h.gaps++;
            h.gap_frames += end - f;
            for (size_t g = f; g < end; g++) in_gap[g - h.first] = true;
        }
        f = end == f ? f + 1 : end;
    }
    double l = 0, r = 0;
    for (size_t f = h.first; f <= h.last; f++)
        if (!in_gap[f - h.first]) {
            l += (double)s[2 * f] * s[2 * f];
            r += (double)s[2 * f + 1] * s[2 * f + 1];
        }
    h.rms_l = std::sqrt(l / (double)h.frames());
    h.rms_r = std::sqrt(r / (double)h.frames());
    return h;
}

// The tone's level holds however its delivery went. That it reached the device whole and in one
// piece is asked only of a host that left the process its CPUs: on a busy one the device's writer
// falls behind, so that the output plays silence in between or drops frames while its ring is
// full, and a gap or a short tone there makes the test a skipped one.
TEST(gsys_sound_output, the_tone_reaches_the_device_at_its_level_and_length) {
    std::string busy;
    for (const char* name : {"tone8.snd", "tone9.snd"}) {
        SCOPED_TRACE(name);
        SysHandleB d = load(name);
        ASSERT_TRUE(d.obj);
        const size_t before = written().size() / 2;
        const uint64_t wait0 = plat_process_wait_ns();
        SysHandleA h = gsys_sound_play(sys(), &d, 1.0f, 1.0f, 0, 0, 0, false, false);
        SoundPlayer* p = h.obj;
        ASSERT_TRUE(p);
        handle_sys_a_release(&h);
        ASSERT_TRUE(wait_until([&] { return on_free_list(p); }));
        // The device has taken the tail once another quarter second has been written.
        const size_t end = written().size() / 2;
        ASSERT_TRUE(wait_until([&] { return written().size() / 2 > end + kRate / 4; }));
        const Heard got = heard(written(), before);
        // A sine of amplitude A has the RMS A / sqrt(2), in both channels at gain 1.
        EXPECT_NEAR(got.rms_l, kAmp / std::sqrt(2.0), 0.05 * kAmp);
        EXPECT_NEAR(got.rms_r, kAmp / std::sqrt(2.0), 0.05 * kAmp);
        // Half a second, give or take a few update blocks of 240 frames.
        const bool whole = std::fabs((double)got.frames() - (double)kTone) <= 4 * 240.0;
        if (whole && !got.gaps) {
            handle_sys_b_release(&d);
            continue;
        }
        const double waited_ms = (double)(plat_process_wait_ns() - wait0) / 1e6;
        char why[224];
        snprintf(why, sizeof why,
                 "%s: %zu frames heard (want %u +- 960) from %zu to %zu, %d gaps of %zu frames in all, while the "
                 "threads waited %.1f ms for a CPU",
                 name, got.frames(), kTone, got.first, got.last, got.gaps, got.gap_frames, waited_ms);
        if (waited_ms < 20)
            ADD_FAILURE() << why;
        else
            busy += std::string(busy.empty() ? "" : "; ") + why;
        handle_sys_b_release(&d);
    }
    if (!busy.empty() && !HasFailure())
        GTEST_SKIP() << "delivered whole and in one piece: not checked on a busy host (" << busy << ")";
}

}  // namespace
