// Shared pieces of the presentation tests: a setting held in the settings store for one scope,
// and images of known pixels for the present path.
#pragma once

#include <dlfcn.h>

#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "runtime/core/cfg.h"
#include "runtime/present/present.h"
#include "runtime/present/present_internal.h"
#include "runtime/vk/vk.h"
#include "runtime/vk/vk_rec.h"

// A setting stored (as the menu would) for the scope; forgotten at its end. Both change the
// settings version, as live settings expect.
struct StoredSetting {
    std::string name;
    StoredSetting(const char* n, const char* v) : name(n) { cfg_set(n, v); }
    ~StoredSetting() {
        const char* k = name.c_str();
        cfg_reset(&k, 1);
    }
    StoredSetting(const StoredSetting&) = delete;
    StoredSetting& operator=(const StoredSetting&) = delete;
};

// An RGBA8 image of w x h pixels in the transfer-source layout, filled from `rgba`; ok tells
// whether every step worked.
struct TestImage {
    VkImage image = VK_NULL_HANDLE;
    VmaAllocation alloc = nullptr;
    uint32_t w = 0, h = 0;
    bool ok = true;

    TestImage(uint32_t width, uint32_t height, const std::vector<uint8_t>& rgba) : w(width), h(height) {
        VkCtx* c = vk_ctx();
        ok &= gfx_transfer_image(VK_FORMAT_R8G8B8A8_UNORM, w, h, &image, &alloc) != 0;
        VkBufferCreateInfo bi = {};
        bi.sType = VK_STRUCTURE_TYPE_BUFFER_CREATE_INFO;
        bi.size = rgba.size();
        bi.usage = VK_BUFFER_USAGE_TRANSFER_SRC_BIT;
        VmaAllocationCreateInfo bai = {};
        bai.usage = VMA_MEMORY_USAGE_AUTO_PREFER_HOST;
        bai.flags = VMA_ALLOCATION_CREATE_MAPPED_BIT | VMA_ALLOCATION_CREATE_HOST_ACCESS_SEQUENTIAL_WRITE_BIT;
        VkBuffer buf;
        VmaAllocation balloc;
        VmaAllocationInfo info = {};
        ok &= vmaCreateBuffer(c->vma, &bi, &bai, &buf, &balloc, &info) == VK_SUCCESS;
        if (!ok) return;
        memcpy(info.pMappedData, rgba.data(), rgba.size());
        vmaFlushAllocation(c->vma, balloc, 0, VK_WHOLE_SIZE);

        VkCommandPoolCreateInfo pi = {};
        pi.sType = VK_STRUCTURE_TYPE_COMMAND_POOL_CREATE_INFO;
        pi.queueFamilyIndex = c->gfx_family;
        VkCommandPool pool;
        vkCreateCommandPool(c->device, &pi, nullptr, &pool);
        VkCommandBufferAllocateInfo cai = {};
        cai.sType = VK_STRUCTURE_TYPE_COMMAND_BUFFER_ALLOCATE_INFO;
        cai.commandPool = pool;
        cai.level = VK_COMMAND_BUFFER_LEVEL_PRIMARY;
        cai.commandBufferCount = 1;
        VkCommandBuffer cb;
        vkAllocateCommandBuffers(c->device, &cai, &cb);
        VkCommandBufferBeginInfo begin = {};
        begin.sType = VK_STRUCTURE_TYPE_COMMAND_BUFFER_BEGIN_INFO;
        begin.flags = VK_COMMAND_BUFFER_USAGE_ONE_TIME_SUBMIT_BIT;
        vkBeginCommandBuffer(cb, &begin);
        barrier(cb, 0, VK_IMAGE_LAYOUT_UNDEFINED, VK_ACCESS_2_TRANSFER_WRITE_BIT, VK_IMAGE_LAYOUT_TRANSFER_DST_OPTIMAL);
        VkBufferImageCopy copy = {};
        copy.imageSubresource = {VK_IMAGE_ASPECT_COLOR_BIT, 0, 0, 1};
        copy.imageExtent = {w, h, 1};
        vkCmdCopyBufferToImage(cb, buf, image, VK_IMAGE_LAYOUT_TRANSFER_DST_OPTIMAL, 1, &copy);
        barrier(cb, VK_ACCESS_2_TRANSFER_WRITE_BIT, VK_IMAGE_LAYOUT_TRANSFER_DST_OPTIMAL, VK_ACCESS_2_TRANSFER_READ_BIT,
                VK_IMAGE_LAYOUT_TRANSFER_SRC_OPTIMAL);
        vkEndCommandBuffer(cb);
        VkSubmitInfo si = {};
        si.sType = VK_STRUCTURE_TYPE_SUBMIT_INFO;
        si.commandBufferCount = 1;
        si.pCommandBuffers = &cb;
        vk_queue_lock();
        ok &= vkQueueSubmit(c->gfx_queue, 1, &si, VK_NULL_HANDLE) == VK_SUCCESS;
        vkQueueWaitIdle(c->gfx_queue);
        vk_queue_unlock();
        vkDestroyCommandPool(c->device, pool, nullptr);
        vmaDestroyBuffer(c->vma, buf, balloc);
    }
    ~TestImage() {
        VkCtx* c = vk_ctx();
        if (c && image) {
            vk_queue_lock();
            vkQueueWaitIdle(c->gfx_queue);
            vk_queue_unlock();
            vmaDestroyImage(c->vma, image, alloc);
        }
    }
    TestImage(const TestImage&) = delete;
    TestImage& operator=(const TestImage&) = delete;

    void present(const int32_t* crop = nullptr) const {
        vk_present_image(image, VK_IMAGE_LAYOUT_TRANSFER_SRC_OPTIMAL, VK_FORMAT_R8G8B8A8_UNORM, w, h, crop);
    }

  private:
    void barrier(VkCommandBuffer cb, VkAccessFlags2 src, VkImageLayout from, VkAccessFlags2 dst, VkImageLayout to) {
        rc_image_barrier(cb, image, VK_PIPELINE_STAGE_2_TRANSFER_BIT, src, from, VK_PIPELINE_STAGE_2_TRANSFER_BIT, dst, to);
    }
};

// A pixel of the pattern images: red x, green y, blue x ^ y, alpha 255.
inline uint32_t pattern_rgba(uint32_t x, uint32_t y) {
    return (x & 255) | (y & 255) << 8 | ((x ^ y) & 255) << 16 | 0xff000000u;
}

inline std::vector<uint8_t> pattern(uint32_t w, uint32_t h) {
    std::vector<uint8_t> px((size_t)w * h * 4);
    for (uint32_t y = 0; y < h; y++)
        for (uint32_t x = 0; x < w; x++) {
            uint32_t v = pattern_rgba(x, y);
            memcpy(&px[((size_t)y * w + x) * 4], &v, 4);
        }
    return px;
}

inline std::vector<uint8_t> uniform(uint32_t w, uint32_t h, uint32_t rgba) {
    std::vector<uint8_t> px((size_t)w * h * 4);
    for (size_t i = 0; i < px.size(); i += 4) memcpy(&px[i], &rgba, 4);
    return px;
}

// An RGBA word as a swapchain of format fmt stores it.
inline uint32_t as_stored(uint32_t rgba, int32_t fmt) {
    if (fmt != VK_FORMAT_B8G8R8A8_UNORM && fmt != VK_FORMAT_B8G8R8A8_SRGB) return rgba;
    return (rgba & 0xff00ff00u) | (rgba & 0xff) << 16 | (rgba >> 16 & 0xff);
}

// The last capture as 32-bit words, with its size and format; empty when there is none.
struct Captured {
    std::vector<uint32_t> px;
    uint32_t w = 0, h = 0;
    int32_t fmt = 0;
    uint32_t at(uint32_t x, uint32_t y) const { return px[(size_t)y * w + x]; }
};

inline Captured captured() {
    Captured c;
    const uint8_t* p = nullptr;
    if (!vk_present_captured(&p, &c.w, &c.h, &c.fmt)) return c;
    c.px.resize((size_t)c.w * c.h);
    memcpy(c.px.data(), p, c.px.size() * 4);
    return c;
}

// The RGBA pixels of an 8-bit RGBA PNG whose rows use filter 0, decoded with zlib (loaded at run
// time as the reference); empty when it is not one.
inline std::vector<uint8_t> png_pixels(const std::string& f, uint32_t* w, uint32_t* h) {
    static auto z_uncompress = (int (*)(unsigned char*, unsigned long*, const unsigned char*, unsigned long))dlsym(
        dlopen("libz.so.1", RTLD_NOW), "uncompress");
    auto be32 = [](const uint8_t* p) { return (uint32_t)p[0] << 24 | p[1] << 16 | p[2] << 8 | p[3]; };
    std::vector<uint8_t> idat;
    *w = *h = 0;
    for (size_t at = 8; at + 12 <= f.size();) {
        const uint8_t* c = (const uint8_t*)f.data() + at;
        uint32_t len = be32(c);
        if (at + 12 + len > f.size()) return {};
        if (!memcmp(c + 4, "IHDR", 4)) *w = be32(c + 8), *h = be32(c + 12);
        if (!memcmp(c + 4, "IDAT", 4)) idat.insert(idat.end(), c + 8, c + 8 + len);
        at += 12 + len;
    }
    std::vector<uint8_t> raw((size_t)*h * (*w * 4 + 1));
    unsigned long n = raw.size();
    if (!z_uncompress || raw.empty() || z_uncompress(raw.data(), &n, idat.data(), idat.size()) != 0 || n != raw.size())
        return {};
    std::vector<uint8_t> px;
    for (uint32_t y = 0; y < *h; y++) {
        const uint8_t* row = raw.data() + (size_t)y * (*w * 4 + 1);
        if (row[0] != 0) return {};
        px.insert(px.end(), row + 1, row + 1 + *w * 4);
    }
    return px;
}
