// Weak defaults of the deferred destruction the texture code hands its Vulkan objects to, until
// upload batches and deferred destruction exist: wait until the device is idle, then destroy.
#include "runtime/vk/vk.h"

#define WEAK __attribute__((weak))

WEAK void vk_defer_buffer(VkBuffer buffer, VmaAllocation alloc) {
    VkCtx* c = vk_ctx();
    if (!c || !buffer) return;
    vkDeviceWaitIdle(c->device);
    vmaDestroyBuffer(c->vma, buffer, alloc);
}

WEAK void vk_defer_image(VkImage image, VmaAllocation alloc) {
    VkCtx* c = vk_ctx();
    if (!c || !image) return;
    vkDeviceWaitIdle(c->device);
    vmaDestroyImage(c->vma, image, alloc);
}
