// Weak defaults of what the Vulkan memory layer uses of device-local mirrors, built later; their
// strong definitions replace these.
#include "framework/runtime/platform/plat.h"
#include "runtime/core/rt.h"
#include "runtime/nvn/gfx_cmd.h"
#include "runtime/vk/vk.h"

#define WEAK __attribute__((weak))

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
