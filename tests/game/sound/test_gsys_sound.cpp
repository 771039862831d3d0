// The sound system on the renderer: its set-up (mix graph, effects, pool sizes), the effect setters,
// audio memory, the pool lists, sound data requests and loading, players (state operations, gains
// and fades, the 3D pan table, loop phases of memory sounds, streamed sounds through four wave
// buffers, deferred destruction) and the audio update thread. Expected values are worked out from
// the inputs by hand or come from the sources the fixtures were made of.
#include "tests/game/sound/sound_env.h"

#include <cmath>
#include <set>

#include "game/foundation/heaps.h"
#include "game/foundation/spin_lock.h"

using namespace sound_test;
using engine_test::wait_until;
using gsys_test::Call;
using gsys_test::Recorder;

namespace {

// A mono ADPCM tone of n samples at 48 kHz with a loop [ls, le) when le is not 0.
std::string tone8(uint32_t n, uint32_t ls = 0, uint32_t le = 0) {
    return sb::adpcm_file({sb::tone(n, 440, 0.5, 48000)}, 48000, ls, le);
}

const std::vector<pb::File> kSounds = {
    {"se/short.snd", tone8(4800)},
    {"se/loop.snd", tone8(9600, 2800, 5600)},
    {"se/stereo.snd", sb::adpcm_file({sb::tone(4800, 440, 0.5, 48000), sb::tone(4800, 660, 0.25, 48000)}, 48000)},
    {"se/bad.snd", sb::file_header(8, 1u << 20, 48000, false, 100, 0, 0) + std::string(64, '\0')},
    {"bgm/head.snd", sb::file_header(2, 200000, 48000, false, 0, 0, 0) + std::string(200000, 'h')},
    {"bgm/small.snd", sb::file_header(2, 1000, 48000, false, 0, 0, 0) + std::string(1000, 's')},
    {"bgm/ten.snd", sb::file_header(10, 64, 48000, false, 0, 0, 0) + std::string(64, 't')},
    {"bgm/stream.snd", sb::opus_file(sb::tone(48000, 330, 0.4, 48000), 1, 48000, 0, 0).file},
    {"bgm/stream_loop.snd", sb::opus_file(sb::tone(24000, 330, 0.4, 48000), 1, 24000, 4800, 19200).file},
};

[[maybe_unused]] const auto* g_env = ::testing::AddGlobalTestEnvironment(new SoundEnv(kSounds));

// ---------------------------------------------------------------------------------------------
// Set-up

TEST(gsys_sound_setup, builds_the_mix_graph_and_its_effects) {
    // The pool layer's two workers, then the renderer layer.
    std::vector<Call> want = {
        {"plt_thread_start", "sound pool0"},
        {"plt_thread_start", "sound pool1"},
        {"plt_audio_renderer_open", "rate=48000 samples=240 buffers=66 submixes=10 voices=1024 sinks=1 effects=16"},
        {"plt_audio_pool_add", "size=35614720"},   // 16 MiB + 18834176, rounded up to 4 KiB
        {"plt_audio_pool_request_attach", ""},
        {"plt_audio_final_mix_add", "buffers=6"},
        {"plt_audio_device_sink_add", "inputs=6 device=MainAudioOut"},
    };
    for (int m = 1; m <= 4; m++) {
        const std::string id = std::to_string(m);
        want.push_back({"plt_audio_submix_add", "mix=" + id + " rate=48000 buffers=6"});
        want.push_back({"plt_audio_submix_set_destination", "mix=" + id + " to=0"});
        for (int i = 0; i < 6; i++)
            want.push_back({"plt_audio_submix_set_mix_volume",
                            "mix=" + id + " to=0 gain=1 " + std::to_string(i) + ">" + std::to_string(i)});
    }
    want.push_back({"plt_thread_start", "audio update"});
    // Reverb and delay on sub-mix B (2), then on D (4); the delays' level p0 is 1 on B, 0 on D.
    for (int m : {2, 4}) {
        const std::string mix = "mix=" + std::to_string(m);
        want.push_back({"plt_audio_reverb_add", mix + " size=192000 channels=6"});
        want.push_back({"plt_audio_effect_set_io", "type=5 count=6"});
        want.push_back({"plt_audio_effect_set_enabled", "type=5 on=0"});
        want.push_back({"plt_audio_delay_add", mix + " size=9216000 max_ms=8000 channels=6"});
        want.push_back({"plt_audio_effect_set_io", "type=3 count=6"});
        want.push_back({"plt_audio_delay_set_time", "ns=8000000000"});
        want.push_back({"plt_audio_delay_set_p1", "1"});
        want.push_back({"plt_audio_delay_set_p0", m == 2 ? "1" : "0"});
        want.push_back({"plt_audio_effect_set_enabled", "type=3 on=0"});
    }
    want.push_back({"plt_audio_renderer_start", ""});
    std::vector<std::string> got, wanted;
    for (const Call& c : g_setup_calls)
        if (c.call.rfind("plt_audio_", 0) == 0 || (c.call == "plt_thread_start" && c.detail != "test body"))
            got.push_back(c.call + " " + c.detail);
    for (const Call& c : want) wanted.push_back(c.call + " " + c.detail);
    EXPECT_EQ(got, wanted);
    // The fixed effects' buffers all lie in the shared pool, which holds 16 MiB more.
    SharedAudioPool* shared = sys()->shared_pool;
    EXPECT_EQ(shared->base.requested, 35611392u);
    EXPECT_EQ(shared->base.size, 35614720u);
    for (AudioBuffer* b : sys()->effect_buffers) {
        ASSERT_TRUE(b);
        EXPECT_TRUE(b->shared) << "in the shared pool";
    }
    EXPECT_EQ(sys()->audio_memory_mib, 16u);
    EXPECT_EQ(sys()->player_count, 63u);
    EXPECT_EQ(sys()->data_count, 63u);
    EXPECT_EQ(sys()->keep_count, 128u);
    EXPECT_NE(sys()->update_thread_handle, nullptr);
}

}  // namespace

namespace {

// ---------------------------------------------------------------------------------------------
// Players on the renderer

bool on_free_list(const SoundPlayer* p) {
    AppSpinGuard g(&sys()->player_lock);
    for (const SoundPlayer* q = sys()->free_players.next; q; q = q->next)
        if (q == p) return true;
    return false;
}

// The appended wave buffers of one voice id as "start..end", the end-of-stream ones marked.
std::vector<std::string> appends(Recorder& r, const std::string& voice) {
    std::vector<std::string> out;
    for (const std::string& d : details(r, "plt_audio_voice_append_wave_buffer")) {
        if (d.rfind("voice=" + voice + " ", 0) != 0) continue;
        std::string range = d.substr(d.find(' ') + 1);
        range = range.substr(0, range.find(' '));
        if (d.find("eos=1") != std::string::npos) range += " eos";
        out.push_back(range);
    }
    return out;
}

std::string voice_id(const SoundPlayer* p, int c = 0) {
    return std::to_string(((const uint32_t*)(uintptr_t)p->voices[c].state)[0]);
}

TEST(gsys_sound_player, a_memory_sound_plays_its_loop_region_three_times_with_two_loops) {
    SysHandleB d = load("se/loop.snd");
    ASSERT_TRUE(d.obj);
    Recorder r;
    SysHandleA h = gsys_sound_play(sys(), &d, 1.0f, 1.0f, 2, 0, 0, false, false);
    ASSERT_TRUE(h.obj);
    SoundPlayer* p = h.obj;
    const std::string v = voice_id(p);
    handle_sys_a_release(&h);
    ASSERT_TRUE(wait_until([&] { return on_free_list(p); }));
    EXPECT_EQ(appends(r, v), (std::vector<std::string>{"0..2800", "2800..5600", "2800..5600", "2800..5600", "5600..9599"}));
    handle_sys_b_release(&d);
}

}  // namespace
