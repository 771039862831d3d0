// ASTC decoding on the GPU: the per-device choice between CPU decoding, the compute decoder,
// native sampling and the checked compute decoder, and the recording of compute decodes.
#pragma once

#include <vulkan/vulkan.h>

#include <cstdint>

#include "runtime/vk/vk.h"

enum { VK_ASTC_CPU = 0, VK_ASTC_GPU = 1, VK_ASTC_NATIVE = 2, VK_ASTC_CHECK = 3 };

// One region to decode: its compressed blocks (row-major, slice after slice) at src in the source
// buffer, its extent, and where it goes in the image.
struct VkAstcRegion {
    VkDeviceSize src;
    uint32_t w, h, slices;
    uint32_t level, layer;
    VkOffset3D offset;
};

// The mode (0 without a device); decided once per device.
int vk_astc_mode();
// Reads the setting, then decides the mode on a thread of its own (the caller does not wait for
// the compute decoder to be built); vk_astc_mode waits for that decision.
void vk_astc_settle();
// 1 when the device samples this ASTC format natively in the NATIVE mode.
int vk_astc_native(VkFormat format);
// 1 when ASTC textures decode on the GPU (GPU and CHECK, and NATIVE with a compute decoder).
int vk_astc_gpu();
// The decoder of one texture upload, asked once per upload: VK_ASTC_GPU or VK_ASTC_CHECK when it
// decodes on the GPU (CHECK: checked against the CPU), else VK_ASTC_CPU. Outside the check mode it
// does not wait for a compute decoder still being built: meanwhile uploads decode on the CPU.
int vk_astc_upload_path();
// Tests: while held, the compute decoder's build waits at its start.
void vk_astc_hold_build(int hold);
// Records the decode of the regions from src into image (layout GENERAL), and with readback a
// copy of the decoded texels there (region after region, rows tight). 1 when recorded (or
// nothing to do), 0 when declined.
int vk_astc_record(VkCommandBuffer cb, VkBuffer src, VkDeviceSize src_size, const VkAstcRegion* regions, int n,
                   int bw, int bh, int srgb, VkImage image, VkImageAspectFlags aspect, VkBuffer readback);
// Regions and texels decoded on the GPU so far.
void vk_astc_stats(uint64_t* dispatches, uint64_t* texels);
void vk_astc_release();

// GPU timing of the decodes (QUIL_ASTC_TIME, or switched on here): totals per footprint of
// decoded texels, dispatch batches and GPU microseconds; 0 for sizes above 12 or no device.
void vk_astc_time_enable(int on);
int vk_astc_time_get(int bw, int bh, uint64_t* texels, uint64_t* calls, double* us);
void vk_astc_time_summary();

// Between the decoder and its timing: a handle for one recording (-1: untimed) and a pair for one
// chunk's dispatches.
int astc_time_call_begin(VkCommandBuffer cb, int bw, int bh, uint64_t texels, uint32_t regions, uint32_t w0,
                         uint32_t h0, uint32_t chunks);
void astc_time_call_end(VkCommandBuffer cb, int handle);
int astc_time_chunk_begin(VkCommandBuffer cb, int handle, uint64_t texels);
void astc_time_chunk_end(VkCommandBuffer cb, int pair);
void astc_time_release(VkCtx* c);
