// What the texture probes use of the device: host-visible buffers, and commands recorded on the
// upload batch, submitted and waited for.
#pragma once

#include "runtime/vk/vk.h"

// A host-visible, mapped buffer for transfers and storage.
struct ProbeBuffer {
    VkCtx* c;
    VkBuffer buf = nullptr;
    VmaAllocation alloc = nullptr;
    uint8_t* map = nullptr;
    uint64_t size;
    ProbeBuffer(VkCtx* ctx, uint64_t bytes);
    ~ProbeBuffer();
    void flush();
    void invalidate();
    ProbeBuffer(const ProbeBuffer&) = delete;
    ProbeBuffer& operator=(const ProbeBuffer&) = delete;
};

// The upload batch's command buffer, held from construction; run() submits the batch and waits
// until it finished.
struct ProbeSubmit {
    VkCtx* c;
    VkCommandBuffer cb = nullptr;
    explicit ProbeSubmit(VkCtx* ctx);
    ~ProbeSubmit();
    void run();
    ProbeSubmit(const ProbeSubmit&) = delete;
    ProbeSubmit& operator=(const ProbeSubmit&) = delete;
};


// --probe-astc with the GPU's copy of the level-0 blocks altered when corrupt is set (the probe
// must fail).
int probe_astc_run(int corrupt);
// --probe-vkmem with a wrong reference byte (corrupt 1), a box read taken as differing (corrupt 2)
// or a wrong byte in the reference a texture is read back against (corrupt 3), for the tests of its
// failure lines.
int probe_vkmem_run(int corrupt);

// The replay checks of --probe-vkexec that need no shader, on guest memory from heap (16 MiB:
// the sync check uses heap + 0x1000, the clear check 2 MiB at heap + 0x400000, the transfer check
// 1 MiB at heap + 0x800000). Each returns 0 when it passed, else 1 after its failure line on
// standard output; the out values are what the probe's summary prints.
struct GfxBackend;
int probe_vkexec_sync(const GfxBackend* b, uint64_t heap, uint64_t* first, uint64_t* last);
int probe_vkexec_clear(const GfxBackend* b, uint64_t heap, int* inside);
int probe_vkexec_xfer(const GfxBackend* b, uint64_t heap, int* bytes);
