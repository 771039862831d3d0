// Weak defaults of the deferred destruction the texture code hands its Vulkan objects to, until
// upload batches and deferred destruction exist: the objects wait in a list, and collecting (or
// the memory layer's shutdown, which also shuts the texture cache down) waits until the device
// is idle and destroys them all.
#include <mutex>
#include <vector>

#include "runtime/vk/vk.h"
#include "runtime/vk/vk_texture.h"

#define WEAK __attribute__((weak))

namespace {

struct Deferred {
    VkBuffer buffer;
    VkImage image;
    VmaAllocation alloc;
};

std::mutex g_lock;
std::vector<Deferred> g_list;

void defer(const Deferred& d) {
    std::lock_guard<std::mutex> l(g_lock);
    g_list.push_back(d);
}

}  // namespace

WEAK void vk_defer_buffer(VkBuffer buffer, VmaAllocation alloc) {
    if (buffer) defer({buffer, nullptr, alloc});
}

WEAK void vk_defer_image(VkImage image, VmaAllocation alloc) {
    if (image) defer({nullptr, image, alloc});
}

WEAK void vk_mem_collect() {
    std::vector<Deferred> list;
    {
        std::lock_guard<std::mutex> l(g_lock);
        list.swap(g_list);
    }
    VkCtx* c = vk_ctx();
    if (!c || list.empty()) return;
    vkDeviceWaitIdle(c->device);
    for (const Deferred& d : list)
        if (d.buffer)
            vmaDestroyBuffer(c->vma, d.buffer, d.alloc);
        else
            vmaDestroyImage(c->vma, d.image, d.alloc);
}

WEAK void vk_mem_shutdown() {
    vk_texture_shutdown();
    vk_mem_collect();
}
