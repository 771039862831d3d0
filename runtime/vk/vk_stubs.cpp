// Weak defaults of what the Vulkan device, its memory layer and the texture cache use of subsystems
// built later: the upscalers, the recorder thread, the replay and device-local mirrors. Their strong
// definitions replace these.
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

// Recorder: commands are recorded on the submitting thread.
WEAK void rec_begin(VkCommandBuffer) {}
WEAK int rec_end_cb(VkCommandBuffer, int, uint64_t) { return 0; }
WEAK void rec_stats_log() {}
WEAK void rc_vkCmdResetQueryPool(VkCommandBuffer cb, VkQueryPool pool, uint32_t first, uint32_t count) {
    vkCmdResetQueryPool(cb, pool, first, count);
}
WEAK void rc_vkCmdWriteTimestamp(VkCommandBuffer cb, VkPipelineStageFlagBits stage, VkQueryPool pool, uint32_t query) {
    vkCmdWriteTimestamp(cb, stage, pool, query);
}

// What the texture cache uses of the replay: outside a replay there is no command buffer being
// recorded, no fence, no frame list and no cached view.
WEAK uint64_t vk_exec_recording_fence() { return 0; }
WEAK VkCommandBuffer vk_exec_inline_begin(int* reopen) {
    *reopen = 0;
    return nullptr;
}
WEAK void vk_exec_inline_end(int) {}
WEAK VkBuffer vk_exec_inline_buffer(uint64_t) { return nullptr; }
WEAK void vk_exec_frame_written(const tex_t*) {}
WEAK void vk_exec_image_gone(VkImage) {}

// Device-local mirrors: none yet, so nothing is pending and no record is mirrored.
WEAK int vk_mem_mirror_pending() { return 0; }
WEAK void vk_mem_mirror_prologue(VkCommandBuffer) {}
WEAK void vk_mem_mirror_drop(PoolRec*) {}

// The replay: only empty command records (a BEGIN followed directly by an END) are accepted.
WEAK int vk_exec_record(VkCommandBuffer, const uint64_t* handles, int n, uint64_t) {
    for (int i = 0; i < n; i++) {
        const op_hdr* h = (const op_hdr*)handles[i];
        const op_hdr* next = h && h->op == OP_BEGIN && h->size >= 8 ? (const op_hdr*)((const uint8_t*)h + h->size) : nullptr;
        if (!next || next->op != OP_END) rt_fatal("vk: op replay is not linked");
    }
    return 0;
}
