// Weak defaults of what the Vulkan device and memory layer use of subsystems built later: the
// recorder thread, ASTC decoding, the texture cache and device-local mirrors. Their
// strong definitions replace these.
#include "framework/runtime/platform/plat.h"
#include "runtime/core/rt.h"
#include "runtime/nvn/gfx_cmd.h"
#include "runtime/vk/vk.h"

#define WEAK __attribute__((weak))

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

// ASTC decoding and the texture cache: nothing to release.
WEAK void vk_astc_release() {}
WEAK int vk_astc_mode() { return 0; }
WEAK void vk_texture_shutdown() {}
WEAK void vk_texture_range_gone(uint64_t, uint64_t, VmaAllocation) {}
WEAK void vk_texture_census(uint64_t out[6]) {
    for (int i = 0; i < 6; i++) out[i] = 0;
}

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
