// Host-visible buffers and submissions, on the upload batch, for the texture probes.
#include "runtime/vk/vk_probe.h"

#include "runtime/core/rt.h"

ProbeBuffer::ProbeBuffer(VkCtx* ctx, uint64_t bytes) : c(ctx), size(bytes) {
    VkBufferCreateInfo bi = {VK_STRUCTURE_TYPE_BUFFER_CREATE_INFO};
    // Vulkan doesn't allow a buffer of size 0, so an empty request gets 16 bytes, while size still
    // says 0.
    bi.size = bytes ? bytes : 16;
    bi.usage = VK_BUFFER_USAGE_TRANSFER_SRC_BIT | VK_BUFFER_USAGE_TRANSFER_DST_BIT | VK_BUFFER_USAGE_STORAGE_BUFFER_BIT;
    VmaAllocationCreateInfo ai = {};
    ai.usage = VMA_MEMORY_USAGE_AUTO_PREFER_HOST;
    ai.flags = VMA_ALLOCATION_CREATE_MAPPED_BIT | VMA_ALLOCATION_CREATE_HOST_ACCESS_RANDOM_BIT;
    VmaAllocationInfo info = {};
    VkResult r = vmaCreateBuffer(c->vma, &bi, &ai, &buf, &alloc, &info);
    if (r != VK_SUCCESS) rt_fatal("vk: probe buffer of %llu bytes failed (%d)", (unsigned long long)bytes, r);
    // The mapping lasts as long as the allocation, so map can be used without mapping calls until
    // the destructor.
    map = (uint8_t*)info.pMappedData;
}

ProbeBuffer::~ProbeBuffer() { vk_defer_buffer(buf, alloc); }

// Host writes need this before the GPU reads them, unless the memory is coherent, where VMA does
// nothing.
void ProbeBuffer::flush() { vmaFlushAllocation(c->vma, alloc, 0, VK_WHOLE_SIZE); }
void ProbeBuffer::invalidate() { vmaInvalidateAllocation(c->vma, alloc, 0, VK_WHOLE_SIZE); }

ProbeSubmit::ProbeSubmit(VkCtx* ctx) : c(ctx) { cb = vk_upload_begin(); }

ProbeSubmit::~ProbeSubmit() {
    // run() ends the batch and clears cb, so the batch isn't ended twice.
    if (cb) vk_upload_end();
}

void ProbeSubmit::run() {
    vk_upload_end();
    cb = nullptr;
    vk_upload_flush(1);
    vk_mem_collect();
}
