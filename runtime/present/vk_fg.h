// FSR 3 frame generation (vk_fg). The presenter's calls (vk_fg_wanted, vk_fg_active,
// vk_fg_swapchain, vk_fg_shutdown, the swapchain wrappers, vk_fg_frame, vk_fg_release) are
// declared in runtime/present/present.h.
#pragma once

#include <cstdint>

#include <vulkan/vulkan.h>

struct VkCtx;
struct VkQueueInfoFFXAPI;

// Frames shown per second, generated ones included, sampled at most every 500 ms; -1 when frame
// generation is not running.
float vk_fg_shown_fps(uint64_t now_ns);
// The library's surface format for a swapchain format (0 for formats it does not take).
uint32_t vk_fg_ffx_format(VkFormat format);

// Tests: a lister of the queues handed to the swapchain in place of the device's own (null: the
// device's again).
void vk_fg_test_queue_lister(int (*lister)(VkCtx* c, VkQueueInfoFFXAPI* out, int cap));
