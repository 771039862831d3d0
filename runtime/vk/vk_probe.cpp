// Host-visible buffers and one-shot submissions for the texture probes.
#include "runtime/vk/vk_probe.h"

#include "runtime/core/rt.h"

ProbeBuffer::ProbeBuffer(VkCtx* ctx, uint64_t bytes) : c(ctx), size(bytes) {
    VkBufferCreateInfo bi = {VK_STRUCTURE_TYPE_BUFFER_CREATE_INFO};
    bi.size = bytes ? bytes : 16;
    bi.usage = VK_BUFFER_USAGE_TRANSFER_SRC_BIT | VK_BUFFER_USAGE_TRANSFER_DST_BIT | VK_BUFFER_USAGE_STORAGE_BUFFER_BIT;
    VmaAllocationCreateInfo ai = {};
    ai.usage = VMA_MEMORY_USAGE_AUTO_PREFER_HOST;
    ai.flags = VMA_ALLOCATION_CREATE_MAPPED_BIT | VMA_ALLOCATION_CREATE_HOST_ACCESS_RANDOM_BIT;
    VmaAllocationInfo info = {};
    VkResult r = vmaCreateBuffer(c->vma, &bi, &ai, &buf, &alloc, &info);
    if (r != VK_SUCCESS) rt_fatal("vk: probe buffer of %llu bytes failed (%d)", (unsigned long long)bytes, r);
    map = (uint8_t*)info.pMappedData;
}

ProbeBuffer::~ProbeBuffer() { vk_defer_buffer(buf, alloc); }

void ProbeBuffer::flush() { vmaFlushAllocation(c->vma, alloc, 0, VK_WHOLE_SIZE); }
void ProbeBuffer::invalidate() { vmaInvalidateAllocation(c->vma, alloc, 0, VK_WHOLE_SIZE); }

ProbeSubmit::ProbeSubmit(VkCtx* ctx) : c(ctx) {
    VkCommandPoolCreateInfo pi = {VK_STRUCTURE_TYPE_COMMAND_POOL_CREATE_INFO};
    pi.queueFamilyIndex = c->gfx_family;
    if (vkCreateCommandPool(c->device, &pi, nullptr, &pool) != VK_SUCCESS) rt_fatal("vk: probe command pool failed");
    VkCommandBufferAllocateInfo ai = {VK_STRUCTURE_TYPE_COMMAND_BUFFER_ALLOCATE_INFO};
    ai.commandPool = pool;
    ai.level = VK_COMMAND_BUFFER_LEVEL_PRIMARY;
    ai.commandBufferCount = 1;
    if (vkAllocateCommandBuffers(c->device, &ai, &cb) != VK_SUCCESS) rt_fatal("vk: probe command buffer failed");
    VkCommandBufferBeginInfo bi = {VK_STRUCTURE_TYPE_COMMAND_BUFFER_BEGIN_INFO};
    bi.flags = VK_COMMAND_BUFFER_USAGE_ONE_TIME_SUBMIT_BIT;
    vkBeginCommandBuffer(cb, &bi);
}

ProbeSubmit::~ProbeSubmit() { vkDestroyCommandPool(c->device, pool, nullptr); }

void ProbeSubmit::run() {
    vkEndCommandBuffer(cb);
    VkFenceCreateInfo fi = {VK_STRUCTURE_TYPE_FENCE_CREATE_INFO};
    VkFence fence;
    vkCreateFence(c->device, &fi, nullptr, &fence);
    VkSubmitInfo si = {VK_STRUCTURE_TYPE_SUBMIT_INFO};
    si.commandBufferCount = 1;
    si.pCommandBuffers = &cb;
    vk_queue_lock();
    VkResult r = vkQueueSubmit(c->gfx_queue, 1, &si, fence);
    vk_queue_unlock();
    if (r == VK_SUCCESS) r = vkWaitForFences(c->device, 1, &fence, VK_TRUE, ~0ull);
    vkDestroyFence(c->device, fence, nullptr);
    if (r != VK_SUCCESS) {
        vk_device_fault_report(r);
        rt_fatal("vk: probe submission failed (%d)", r);
    }
    vk_mem_collect();
}

