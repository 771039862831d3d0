// Our GPU memory allocator against plain vkAllocateMemory on one sequence: 256 allocations of
// mixed sizes (256 B to 1 MiB, drawn once from a fixed seed) made and then freed in a shuffled
// order. Each iteration is the whole sequence; items are allocations. The device runs without
// the validation layer, so that the reference's figure is the driver's own.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <random>
#include <vector>

#include "platform/plat.h"
#include "runtime/vk/vk.h"

namespace {

struct Sequence {
    std::vector<VkDeviceSize> sizes;
    std::vector<int> free_order;
    Sequence() {
        const VkDeviceSize choices[] = {256, 4096, 65536, 1 << 20};
        std::mt19937 rng(7);
        for (int i = 0; i < 256; i++) sizes.push_back(choices[rng() % 4] + 256 * (rng() % 8));
        for (int i = 0; i < 256; i++) free_order.push_back(i);
        std::shuffle(free_order.begin(), free_order.end(), rng);
    }
};

const Sequence& seq() {
    static Sequence s;
    return s;
}

VkCtx* device() {
    static VkCtx* c = [] {
        plat_setenv("QUIL_VK_VALIDATION", "0");
        return vk_init() ? vk_ctx() : nullptr;
    }();
    return c;
}

// The first memory type that is host-visible, as both sides use.
uint32_t memory_type(VkCtx* c) {
    for (uint32_t t = 0; t < c->mem_props.memoryTypeCount; t++)
        if (c->mem_props.memoryTypes[t].propertyFlags & VK_MEMORY_PROPERTY_HOST_VISIBLE_BIT) return t;
    return 0;
}

void BM_vkalloc_mixed(benchmark::State& state) {
    VkCtx* c = device();
    if (!c) return state.SkipWithError("no Vulkan device");
    const Sequence& s = seq();
    uint32_t type = memory_type(c);
    std::vector<VmaAllocation> live(s.sizes.size());
    for (auto _ : state) {
        for (size_t i = 0; i < s.sizes.size(); i++) {
            VkMemoryRequirements r = {s.sizes[i], 256, 1u << type};
            VmaAllocationCreateInfo ci = {};
            if (vmaAllocateMemory(c->vma, &r, &ci, &live[i], nullptr) != VK_SUCCESS)
                return state.SkipWithError("vmaAllocateMemory failed");
        }
        for (int i : s.free_order) vmaFreeMemory(c->vma, live[i]);
    }
    state.SetItemsProcessed((int64_t)state.iterations() * (int64_t)s.sizes.size());
}

void BM_vkAllocateMemory_mixed(benchmark::State& state) {
    VkCtx* c = device();
    if (!c) return state.SkipWithError("no Vulkan device");
    const Sequence& s = seq();
    uint32_t type = memory_type(c);
    std::vector<VkDeviceMemory> live(s.sizes.size());
    for (auto _ : state) {
        for (size_t i = 0; i < s.sizes.size(); i++) {
            VkMemoryAllocateInfo ai = {VK_STRUCTURE_TYPE_MEMORY_ALLOCATE_INFO, nullptr, s.sizes[i], type};
            if (vkAllocateMemory(c->device, &ai, nullptr, &live[i]) != VK_SUCCESS)
                return state.SkipWithError("vkAllocateMemory failed");
        }
        for (int i : s.free_order) vkFreeMemory(c->device, live[i], nullptr);
    }
    state.SetItemsProcessed((int64_t)state.iterations() * (int64_t)s.sizes.size());
}

}  // namespace

BENCHMARK(BM_vkalloc_mixed);
BENCHMARK(BM_vkAllocateMemory_mixed);
