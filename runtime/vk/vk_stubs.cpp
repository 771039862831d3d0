// Weak defaults of what the Vulkan device and memory layer use of subsystems built later: the
// upscalers and device-local mirrors. Their strong definitions replace these.
#include "framework/runtime/platform/plat.h"
#include "runtime/core/rt.h"
#include "runtime/nvn/gfx_cmd.h"
#include "runtime/vk/vk.h"

#define WEAK __attribute__((weak))

// Upscalers: not present.
WEAK void vk_dlss_early() {}
WEAK int vk_dlss_instance_ext(const char**, int) { return 0; }
WEAK int vk_dlss_device_ext(const char**, int) { return 0; }
WEAK void vk_dlss_bind(VkDevice, VkInstance, VkPhysicalDevice, uint32_t, uint32_t) {}
WEAK PFN_vkVoidFunction vk_dlss_proc(const char*) { return nullptr; }

// Device-local mirrors: none yet, so nothing is pending and no record is mirrored.
WEAK int vk_mem_mirror_pending() { return 0; }
WEAK void vk_mem_mirror_prologue(VkCommandBuffer) {}
WEAK void vk_mem_mirror_drop(PoolRec*) {}
WEAK MCap* vk_mem_capture() { return nullptr; }
WEAK void vk_mem_capture_drop(MCap*) {}
WEAK void vk_mem_mirror_begin(MCap*) {}
WEAK int vk_mem_mirror_end(VkCommandBuffer, uint64_t) { return 0; }
WEAK void vk_mem_pick(VkMemSpan*) {}
WEAK void vk_mem_gpu_wrote(const VkMemSpan*, uint64_t) {}
WEAK int vk_mem_snapshots() { return 0; }
