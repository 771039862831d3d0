// Shared pieces of the upscaler and diagnostics tests: images on the test device with their pixels
// uploaded and read back, one-shot command buffers, and the folder of the stand-in vendor
// libraries the build makes.
#pragma once

#include <cmath>
#include <cstdint>
#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "runtime/core/cfg.h"
#include "runtime/present/present.h"
#include "runtime/vk/vk.h"
#include "runtime/vk/vk_rec.h"
#include "tests/present/present_test_util.h"

// Records f into a fresh command buffer, submits it on the graphics queue and waits for it.
inline bool one_shot(const std::function<void(VkCommandBuffer)>& f) {
    VkCtx* c = vk_ctx();
    VkCommandPoolCreateInfo pi = {VK_STRUCTURE_TYPE_COMMAND_POOL_CREATE_INFO};
    pi.queueFamilyIndex = c->gfx_family;
    VkCommandPool pool;
    if (vkCreateCommandPool(c->device, &pi, nullptr, &pool) != VK_SUCCESS) return false;
    VkCommandBufferAllocateInfo ai = {VK_STRUCTURE_TYPE_COMMAND_BUFFER_ALLOCATE_INFO};
    ai.commandPool = pool;
    ai.level = VK_COMMAND_BUFFER_LEVEL_PRIMARY;
    ai.commandBufferCount = 1;
    VkCommandBuffer cb;
    vkAllocateCommandBuffers(c->device, &ai, &cb);
    VkCommandBufferBeginInfo begin = {VK_STRUCTURE_TYPE_COMMAND_BUFFER_BEGIN_INFO};
    begin.flags = VK_COMMAND_BUFFER_USAGE_ONE_TIME_SUBMIT_BIT;
    vkBeginCommandBuffer(cb, &begin);
    f(cb);
    vkEndCommandBuffer(cb);
    VkSubmitInfo si = {VK_STRUCTURE_TYPE_SUBMIT_INFO};
    si.commandBufferCount = 1;
    si.pCommandBuffers = &cb;
    vk_queue_lock();
    bool ok = vkQueueSubmit(c->gfx_queue, 1, &si, VK_NULL_HANDLE) == VK_SUCCESS && vkQueueWaitIdle(c->gfx_queue) == VK_SUCCESS;
    vk_queue_unlock();
    vkDestroyCommandPool(c->device, pool, nullptr);
    return ok;
}

inline void image_barrier(VkCommandBuffer cb, VkImage image, VkImageLayout from, VkImageLayout to,
                          VkImageAspectFlags aspect = VK_IMAGE_ASPECT_COLOR_BIT) {
    VkImageMemoryBarrier2 b = {VK_STRUCTURE_TYPE_IMAGE_MEMORY_BARRIER_2};
    b.srcStageMask = b.dstStageMask = VK_PIPELINE_STAGE_2_ALL_COMMANDS_BIT;
    b.srcAccessMask = VK_ACCESS_2_MEMORY_WRITE_BIT;
    b.dstAccessMask = VK_ACCESS_2_MEMORY_READ_BIT | VK_ACCESS_2_MEMORY_WRITE_BIT;
    b.oldLayout = from;
    b.newLayout = to;
    b.srcQueueFamilyIndex = b.dstQueueFamilyIndex = VK_QUEUE_FAMILY_IGNORED;
    b.image = image;
    b.subresourceRange = {aspect, 0, VK_REMAINING_MIP_LEVELS, 0, VK_REMAINING_ARRAY_LAYERS};
    VkDependencyInfo dep = {VK_STRUCTURE_TYPE_DEPENDENCY_INFO};
    dep.imageMemoryBarrierCount = 1;
    dep.pImageMemoryBarriers = &b;
    vkCmdPipelineBarrier2(cb, &dep);
}

// A host-visible buffer of n bytes, mapped.
struct HostBuffer {
    VkBuffer buf = VK_NULL_HANDLE;
    VmaAllocation alloc = nullptr;
    uint8_t* map = nullptr;
    explicit HostBuffer(uint64_t n, VkBufferUsageFlags usage = VK_BUFFER_USAGE_TRANSFER_SRC_BIT | VK_BUFFER_USAGE_TRANSFER_DST_BIT) {
        VkBufferCreateInfo bi = {VK_STRUCTURE_TYPE_BUFFER_CREATE_INFO};
        bi.size = n;
        bi.usage = usage;
        VmaAllocationCreateInfo ai = {};
        ai.usage = VMA_MEMORY_USAGE_AUTO_PREFER_HOST;
        ai.flags = VMA_ALLOCATION_CREATE_MAPPED_BIT | VMA_ALLOCATION_CREATE_HOST_ACCESS_RANDOM_BIT;
        VmaAllocationInfo info = {};
        if (vmaCreateBuffer(vk_ctx()->vma, &bi, &ai, &buf, &alloc, &info) == VK_SUCCESS) map = (uint8_t*)info.pMappedData;
    }
    ~HostBuffer() {
        if (buf) vmaDestroyBuffer(vk_ctx()->vma, buf, alloc);
    }
    HostBuffer(const HostBuffer&) = delete;
    HostBuffer& operator=(const HostBuffer&) = delete;
};

// A 2D image (one level) on the test device.
struct GpuImage {
    VkImage image = VK_NULL_HANDLE;
    VmaAllocation alloc = nullptr;
    VkFormat fmt;
    uint32_t w, h, layers;
    VkImageAspectFlags aspect;

    GpuImage(VkFormat f, uint32_t width, uint32_t height, VkImageUsageFlags usage, uint32_t layer_count = 1)
        : fmt(f), w(width), h(height), layers(layer_count) {
        aspect = f == VK_FORMAT_D32_SFLOAT || f == VK_FORMAT_D16_UNORM ? VK_IMAGE_ASPECT_DEPTH_BIT
                 : f == VK_FORMAT_D24_UNORM_S8_UINT || f == VK_FORMAT_D32_SFLOAT_S8_UINT
                     ? VK_IMAGE_ASPECT_DEPTH_BIT | VK_IMAGE_ASPECT_STENCIL_BIT
                     : VK_IMAGE_ASPECT_COLOR_BIT;
        VkImageCreateInfo ii = {VK_STRUCTURE_TYPE_IMAGE_CREATE_INFO};
        ii.imageType = VK_IMAGE_TYPE_2D;
        ii.format = f;
        ii.extent = {w, h, 1};
        ii.mipLevels = 1;
        ii.arrayLayers = layers;
        ii.samples = VK_SAMPLE_COUNT_1_BIT;
        ii.tiling = VK_IMAGE_TILING_OPTIMAL;
        ii.usage = usage | VK_IMAGE_USAGE_TRANSFER_SRC_BIT | VK_IMAGE_USAGE_TRANSFER_DST_BIT;
        VmaAllocationCreateInfo ai = {};
        ai.usage = VMA_MEMORY_USAGE_AUTO_PREFER_DEVICE;
        if (vmaCreateImage(vk_ctx()->vma, &ii, &ai, &image, &alloc, nullptr) != VK_SUCCESS) image = VK_NULL_HANDLE;
    }
    ~GpuImage() {
        if (image) vmaDestroyImage(vk_ctx()->vma, image, alloc);
    }
    GpuImage(const GpuImage&) = delete;
    GpuImage& operator=(const GpuImage&) = delete;

    // Writes the bytes (tightly packed, first aspect) and leaves the image in `to`.
    bool upload(const void* data, size_t bytes, VkImageLayout to) {
        HostBuffer staging(bytes);
        if (!staging.map) return false;
        memcpy(staging.map, data, bytes);
        vmaFlushAllocation(vk_ctx()->vma, staging.alloc, 0, VK_WHOLE_SIZE);
        return one_shot([&](VkCommandBuffer cb) {
            image_barrier(cb, image, VK_IMAGE_LAYOUT_UNDEFINED, VK_IMAGE_LAYOUT_TRANSFER_DST_OPTIMAL, aspect);
            VkBufferImageCopy copy = {};
            copy.imageSubresource = {aspect & VK_IMAGE_ASPECT_DEPTH_BIT ? (VkImageAspectFlags)VK_IMAGE_ASPECT_DEPTH_BIT : aspect, 0, 0, layers};
            copy.imageExtent = {w, h, 1};
            vkCmdCopyBufferToImage(cb, staging.buf, image, VK_IMAGE_LAYOUT_TRANSFER_DST_OPTIMAL, 1, &copy);
            image_barrier(cb, image, VK_IMAGE_LAYOUT_TRANSFER_DST_OPTIMAL, to, aspect);
        });
    }
    // Fills every texel with one value of `texel` bytes.
    bool fill(const void* texel, size_t texel_bytes, VkImageLayout to) {
        std::vector<uint8_t> data((size_t)w * h * layers * texel_bytes);
        for (size_t i = 0; i < data.size(); i += texel_bytes) memcpy(&data[i], texel, texel_bytes);
        return upload(data.data(), data.size(), to);
    }
    // The texels (first aspect, layer 0) from an image in layout `from`, which it stays in.
    std::vector<uint8_t> download(size_t texel_bytes, VkImageLayout from);
};

// The texels of level 0, layer 0 of any 2D image (the depth aspect of a depth format) in layout
// `from`, which it stays in; empty on failure.
inline std::vector<uint8_t> download_image(VkImage image, VkImageAspectFlags aspect, uint32_t w, uint32_t h,
                                           size_t texel_bytes, VkImageLayout from) {
    const size_t bytes = (size_t)w * h * texel_bytes;
    HostBuffer staging(bytes);
    std::vector<uint8_t> out;
    if (!staging.map) return out;
    const VkImageAspectFlags one = aspect & VK_IMAGE_ASPECT_DEPTH_BIT ? (VkImageAspectFlags)VK_IMAGE_ASPECT_DEPTH_BIT : aspect;
    bool ok = one_shot([&](VkCommandBuffer cb) {
        image_barrier(cb, image, from, VK_IMAGE_LAYOUT_TRANSFER_SRC_OPTIMAL, aspect);
        VkBufferImageCopy copy = {};
        copy.imageSubresource = {one, 0, 0, 1};
        copy.imageExtent = {w, h, 1};
        vkCmdCopyImageToBuffer(cb, image, VK_IMAGE_LAYOUT_TRANSFER_SRC_OPTIMAL, staging.buf, 1, &copy);
        image_barrier(cb, image, VK_IMAGE_LAYOUT_TRANSFER_SRC_OPTIMAL, from, aspect);
    });
    if (!ok) return out;
    vmaInvalidateAllocation(vk_ctx()->vma, staging.alloc, 0, VK_WHOLE_SIZE);
    out.assign(staging.map, staging.map + bytes);
    return out;
}

inline std::vector<uint8_t> GpuImage::download(size_t texel_bytes, VkImageLayout from) {
    return download_image(image, aspect, w, h, texel_bytes, from);
}

// An IEEE half as a float.
inline float half_value(uint16_t h) {
    const int e = (h >> 10) & 31, m = h & 1023;
    float v = e == 0 ? std::ldexp((float)m, -24) : e == 31 ? (m ? NAN : INFINITY) : std::ldexp((float)(m | 1024), e - 25);
    return h >> 15 ? -v : v;
}

// The folder with the stand-in vendor libraries of one kind, as the build lays them out.
inline std::string fake_dir(const char* kind) { return std::string(QUIL_FAKE_DIR) + "/" + kind; }
