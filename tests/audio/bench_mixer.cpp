// The audio renderer's cost per 5 ms frame (240 samples at 48 kHz) with 1, 64 and 1024 voices,
// each playing a looping PCM16 buffer at its own rate into the final mix, with the device output
// off. One iteration renders one frame. The reference is a plain loop that resamples the same
// voices from the same samples (linear interpolation, a running position in double) and adds
// them into a buffer: the bare arithmetic without the renderer's bookkeeping.
#include <benchmark/benchmark.h>

#include <cstring>
#include <vector>

#include "runtime/audio/audren.h"
#include "runtime/services/ipc.h"
#include "runtime/core/memory.h"
#include "platform/plat.h"

namespace {

// BM_mix_frame builds one update with scene(), applies it once, starts the renderer and times
// audren_frame alone. BM_reference_resample_mix repeats the same waveform, rates and gains without
// guest memory or a renderer. The two must be kept in step: a change to rates, volumes or channel
// routing in one makes the comparison meaningless unless the other follows.
constexpr uint32_t kRev11 = 0x3b564552;
constexpr uint32_t kWaveSamples = 48000;

uint64_t guest_copy(const void* data, size_t n) {
    const uint64_t a = mem_kernel_alloc(n, 64);
    memcpy((void*)a, data, n);
    return a;
}

void guest_once() {
    // The static initialiser runs this once per process, however many benchmarks call it. It must
    // come before the first guest allocation and before a renderer is created.
    static bool up = [] {
        plat_setenv("QUIL_AUDIO", "none");
        mem_init();
        return true;
    }();
    (void)up;
}

// One update with `voices` voices in use, every one into mix 0's two buffers.
std::vector<uint8_t> scene(const AudrenParameter& p, uint64_t wave) {
    // Must match the four-per-voice, one-per-effect pool layout: 1024 voices without effects need
    // 4096 records.
    const uint32_t pools = (uint32_t)(p.voice_count * 4 + p.effect_count);
    AudrenHeader h = {};
    h.revision = kRev11;
    h.behavior = 16;
    h.memory_pools = pools * (uint32_t)sizeof(AudrenPoolIn);
    h.voice_resources = 2 * (uint32_t)sizeof(AudrenChannelIn);
    h.voices = (uint32_t)p.voice_count * (uint32_t)sizeof(AudrenVoiceIn);
    h.mixes = (uint32_t)(p.submix_count + 1) * (uint32_t)sizeof(AudrenMixIn);
    h.sinks = (uint32_t)p.sink_count * (uint32_t)sizeof(AudrenSinkIn);
    // Effects and splitters get no section, so this layout holds only while effect_count is 0.
    h.total = (uint32_t)sizeof h + h.behavior + h.memory_pools + h.voice_resources + h.voices + h.mixes + h.sinks;
    std::vector<uint8_t> u(h.total);
    memcpy(u.data(), &h, sizeof h);
    // Skips the behavior and pool sections, which stay zero. From here the cursor moves record by
    // record, so the loops must keep the section order that the sizes above describe.
    uint8_t* at = u.data() + sizeof h + h.behavior + h.memory_pools;
    for (uint32_t k = 0; k < 2; k++, at += sizeof(AudrenChannelIn)) {
        AudrenChannelIn c = {};
        c.id = k;
        c.in_use = 1;
        c.mix[k] = 0.5f;
        memcpy(at, &c, sizeof c);
    }
    for (int i = 0; i < p.voice_count; i++, at += sizeof(AudrenVoiceIn)) {
        AudrenVoiceIn v = {};
        v.id = (uint32_t)i;
        v.splitter_id = 0xffffffffu;
        v.is_new = 1;
        v.in_use = 1;
        v.sample_format = FMT_PCM16;
        // The product is reduced before the addition, so rates run from 32000 to 47999: voice 500
        // gets 32000 + 18500 % 16000 = 34500.
        v.sample_rate = 32000 + 37u * (uint32_t)i % 16000;   // most voices resample
        v.channel_count = 1;
        v.pitch = 1.0f;
        v.volume = 0.5f;
        v.wave_buffer_count = 1;
        // Even voices use channel resource 0 and odd ones resource 1, which splits the load over
        // the two mix buffers.
        v.channel_ids[0] = i % 2;
        for (int k = 1; k < 6; k++) v.channel_ids[k] = -1;
        for (int k = 1; k < 4; k++) v.wave_buffers[k].sent = 1;
        AudrenWaveBuffer& b = v.wave_buffers[0];
        b.address = wave;
        b.size = kWaveSamples * 2;
        b.end = (int32_t)kWaveSamples;
        // Without the loop, a 32000 Hz voice would use 160 samples a frame and run out after 300
        // frames, leaving later iterations with less work.
        b.loop = 1;
        b.loop_count = -1;
        memcpy(at, &v, sizeof v);
    }
    for (int m = 0; m <= p.submix_count; m++, at += sizeof(AudrenMixIn)) {
        AudrenMixIn mx = {};
        mx.mix_id = m;
        mx.dest_mix_id = -1;
        mx.dest_splitter_id = 0xffffffffu;
        mx.in_use = m == 0;
        mx.volume = 1.0f;
        mx.sample_rate = 48000;
        mx.buffer_count = 2;
        memcpy(at, &mx, sizeof mx);
    }
    AudrenSinkIn s = {};
    s.type = SINK_DEVICE;
    s.in_use = 1;
    s.input_count = 2;
    s.inputs[1] = 1;
    memcpy(at, &s, sizeof s);
    return u;
}

void BM_mix_frame(benchmark::State& state) {
    guest_once();
    AudrenParameter p = {};
    p.sample_rate = 48000;
    p.sample_count = 240;
    p.mix_buffer_count = 2;
    p.voice_count = (int32_t)state.range(0);
    p.sink_count = 1;
    p.revision = kRev11;
    std::vector<int16_t> samples(kWaveSamples);
    // A sawtooth from -30000 to 29999, within int16 range. The subtraction wraps in unsigned
    // arithmetic and the cast brings back the sign: sample 100 is 1300 - 30000 = -28700.
    for (uint32_t i = 0; i < kWaveSamples; i++) samples[i] = (int16_t)(i * 613 % 60000 - 30000);
    const uint64_t wave = guest_copy(samples.data(), samples.size() * 2);
    const std::vector<uint8_t> u = scene(p, wave);
    const uint64_t in = guest_copy(u.data(), u.size());
    AudioRenderer* r = audren_create(&p, 0);
    const uint32_t out_size = audren_output_size(r, kRev11);
    const uint64_t out = mem_kernel_alloc(out_size, 64);
    // Sent once, outside the timed loop, so parsing the update is not part of the measured cost.
    request_update(r, in, u.size(), out, out_size, 0);
    IpcSession session = {"IAudioRenderer", renderer_handler, r, nullptr, 1};
    IpcRequest start = {};
    start.cmd = 5;
    IpcResponse rs = {};
    renderer_handler(&session, &start, &rs);
    for (auto _ : state) audren_frame(r);
    state.counters["voices"] = (double)p.voice_count;
    // Destroyed before the frees below, because the voices read the wave data from guest memory on
    // every frame.
    audren_destroy(r);
    mem_kernel_free(out, out_size);
    mem_kernel_free(in, u.size());
    mem_kernel_free(wave, samples.size() * 2);
}

void BM_reference_resample_mix(benchmark::State& state) {
    const int voices = (int)state.range(0);
    std::vector<int16_t> samples(kWaveSamples);
    for (uint32_t i = 0; i < kWaveSamples; i++) samples[i] = (int16_t)(i * 613 % 60000 - 30000);
    std::vector<double> pos(voices), step(voices);
    // Source samples per output sample, from the same rate formula as scene(); voice 0 advances by
    // 2/3.
    for (int i = 0; i < voices; i++) step[i] = (32000 + 37u * (uint32_t)i % 16000) / 48000.0;
    std::vector<float> out(2 * 240);
    for (auto _ : state) {
        for (float& x : out) x = 0;
        for (int i = 0; i < voices; i++) {
            float* d = &out[(size_t)(i % 2) * 240];
            double p = pos[i];
            for (int n = 0; n < 240; n++) {
                // The last sample interpolates towards the first, as the loop does: position
                // 47999.5 blends samples 47999 and 0.
                const uint32_t a = (uint32_t)p, b = a + 1 < kWaveSamples ? a + 1 : 0;
                const double f = p - a;
                const float s = (float)(samples[a] + f * (samples[b] - samples[a])) * (1.0f / 32768.0f);
                // 0.25 is the voice volume 0.5 times the channel gain 0.5 from scene(); the mix
                // volume there is 1.
                d[n] += 0.25f * s;
                p += step[i];
                // One subtraction is enough, since a step is always below 1. It keeps the index a
                // inside the waveform.
                if (p >= kWaveSamples) p -= kWaveSamples;
            }
            pos[i] = p;
        }
        benchmark::DoNotOptimize(out.data());
    }
    state.counters["voices"] = (double)voices;
}

}  // namespace

// The argument is the voice count. Both benchmarks take the same three values so that their
// results pair up.
BENCHMARK(BM_mix_frame)->Arg(1)->Arg(64)->Arg(1024)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_reference_resample_mix)->Arg(1)->Arg(64)->Arg(1024)->Unit(benchmark::kMicrosecond);
