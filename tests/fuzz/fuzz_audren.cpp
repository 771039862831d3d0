// The audio renderer update: a renderer opened with any parameters takes any update input through
// its RequestUpdate command, on guest memory, and then renders a few frames; it either refuses with
// a fatal message or stays inside guest memory. The input ends exactly where committed memory
// ends, so a read past it faults, and the output buffer has a guard behind it that must stay.
//
// Input: the renderer parameters (52 bytes), the number of frames to render (low 2 bits), the
// output buffer's size in 4 KiB pages less one, then the update input. Wave buffers, contexts and
// sinks may point into a 256 KiB sample area at 0x7010000000 (the kernel region's first
// allocation); the kernel region beyond what is committed answers as inaccessible.
#include <cstdint>
#include <cstring>

#include "runtime/audio/audren.h"
#include "runtime/core/memory.h"
#include "tests/fuzz/fuzz_guest.h"
#include "tests/fuzz/fuzz_util.h"

namespace {

constexpr uint64_t kSamples = FUZZ_KERNEL_AREA, kSamplesSize = 0x40000;
constexpr uint64_t kBuffer = 0x100000;   // the input and output areas
constexpr uint64_t kGuard = 0x1000;
constexpr size_t kHead = sizeof(AudrenParameter) + 2;

uint64_t g_out, g_in;
uint8_t g_samples[kSamplesSize];   // what the sample area holds at the start of every input

void request(AudioRenderer* r, uint32_t cmd, uint64_t in, uint64_t in_size, uint64_t out, uint64_t out_size) {
    IpcSession s = {"IAudioRenderer", renderer_handler, r, nullptr, 1};
    IpcRequest rq = {};
    rq.cmd = cmd;
    if (in_size) rq.a[rq.na++] = {in, in_size, 0};
    if (out_size) rq.b[rq.nb++] = {out, out_size, 0};
    IpcResponse rs = {};
    renderer_handler(&s, &rq, &rs);
}

bool guard_intact(uint64_t at) {
    const uint8_t* g = (const uint8_t*)at;
    for (uint64_t i = 0; i < kGuard; i++)
        if (g[i] != 0xa5) return false;
    return true;
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    fuzz_guest_init(kSamplesSize);
    uint32_t x = 1;
    for (uint64_t i = 0; i < kSamplesSize; i++) {
        x = x * 1103515245u + 12345u;
        g_samples[i] = (uint8_t)(x >> 23);
    }
    g_out = mem_kernel_alloc(kBuffer + kGuard, 0x10000);
    g_in = fuzz_guest_tail(kBuffer);
    fuzz_catch_fatal();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size < kHead || size - kHead > kBuffer) return 0;
    AudrenParameter p;
    memcpy(&p, data, sizeof p);
    const int frames = data[sizeof p] & 3;
    const uint64_t out_size = 4096ull * (data[sizeof p + 1] + 1);
    const uint64_t in_size = size - kHead;
    const uint64_t in = g_in + kBuffer - in_size;
    memcpy((void*)in, data + kHead, in_size);
    memcpy((void*)kSamples, g_samples, kSamplesSize);
    memset((void*)(g_out + out_size), 0xa5, kGuard);

    AudioRenderer* r = nullptr;
    if (fuzz_stopped([&] { r = audren_create(&p, 0); })) return 0;
    const int refused = fuzz_stopped([&] { request(r, 4, in, in_size, g_out, out_size); });
    // Checked before any frame: a circular sink may write wherever the guest points it.
    FUZZ_CHECK(guard_intact(g_out + out_size));
    if (!refused) {
        AudrenHeader h;
        memcpy(&h, (const void*)g_out, sizeof h);
        FUZZ_CHECK(h.total == audren_output_size(r, r->revision) && h.total <= out_size);
        fuzz_stopped([&] {
            request(r, 5, 0, 0, 0, 0);
            for (int f = 0; f < frames; f++) audren_frame(r);
        });
    }
    audren_destroy(r);
    return 0;
}
