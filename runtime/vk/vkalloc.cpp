// The GPU memory allocator: one list of blocks per memory type (and per custom pool), each block
// one VkDeviceMemory whose free ranges are kept sorted by offset and merged when freed; dedicated
// allocations have their own VkDeviceMemory. Heap figures are kept in atomics so that budgets can
// be read without taking the lists' locks.
#include "runtime/vk/vkalloc.h"

#include <algorithm>
#include <atomic>
#include <cstring>
#include <new>
#include <vector>

#include "platform/plat.h"
#include "runtime/core/rt.h"

namespace {

// Implements the vma* calls on top of plain Vulkan memory calls. Buffer and image creation ask the
// driver for requirements; allocate then takes the pool's memory type or picks one through
// vka_choose_type, and either carves a range out of a block list or makes dedicated memory, which
// release undoes. Both ways go through device_alloc and device_free, which keep the block counters
// and run the callbacks. Each BlockList has its own lock, misc_lock covers the pool and dedicated
// lists, and where both are held misc_lock is taken first.
constexpr VkDeviceSize kLargeHeap = 1ull << 30;
constexpr VkDeviceSize kDefaultBlock = 256ull << 20;

// Divides instead of masking, so a need not be a power of two; 0 and 1 leave v as it is.
// align_up(300, 256) is 512. A v near the top of the range wraps round, which take checks for.
VkDeviceSize align_up(VkDeviceSize v, VkDeviceSize a) { return a > 1 ? (v + a - 1) / a * a : v; }
VkDeviceSize align_down(VkDeviceSize v, VkDeviceSize a) { return a > 1 ? v / a * a : v; }

struct Range {
    VkDeviceSize off, size;
};

struct BlockList;

// mapped covers the whole memory and stays set until the block is freed, because its allocations
// share it. nalloc counts the live allocations; when it falls to zero, release decides whether the
// block stays.
struct Block {
    VkDeviceMemory mem;
    VkDeviceSize size;
    void* mapped;
    std::vector<Range> free;   // sorted by offset, never adjacent
    uint32_t nalloc;
    BlockList* owner;
};

// max_blocks 0 means no limit. Default lists have custom false and both limits at 0.
struct BlockList {
    PlatMutex lock;
    uint32_t type;
    VkDeviceSize block_size;
    size_t min_blocks, max_blocks;
    bool custom;
    std::vector<Block*> blocks;
};

}  // namespace

struct VmaPool_T {
    BlockList list;
};

// size is what was asked for and feeds the heap counters, while give_back needs reserved, which
// may be larger. offset counts from the start of mem.
struct VmaAllocation_T {
    Block* block;   // null for a dedicated allocation
    VkDeviceMemory mem;
    VkDeviceSize offset, size, reserved;   // reserved: the bytes taken from the block
    uint32_t type;
    void* mapped;
    void* user;
};

struct VmaAllocator_T {
    VkDevice device;
    VkPhysicalDevice phys;
    VkInstance instance;
    uint32_t flags;
    VkPhysicalDeviceMemoryProperties props;
    VkDeviceSize granularity, atom, large_block;
    VmaDeviceMemoryCallbacks cb;
    bool has_cb;
    BlockList defaults[VK_MAX_MEMORY_TYPES];
    PlatMutex misc_lock;   // dedicated and pools
    std::vector<VmaAllocation> dedicated;
    std::vector<VmaPool> pools;
    // Indexed by heap, not by memory type. Relaxed order is enough, since these are plain counts
    // that guard no other data.
    std::atomic<uint64_t> h_blocks[VK_MAX_MEMORY_HEAPS], h_block_bytes[VK_MAX_MEMORY_HEAPS];
    std::atomic<uint64_t> h_allocs[VK_MAX_MEMORY_HEAPS], h_alloc_bytes[VK_MAX_MEMORY_HEAPS];
};

namespace {

uint32_t heap_of(const VmaAllocator_T* a, uint32_t type) { return a->props.memoryTypes[type].heapIndex; }

// Heaps above 1 GiB use the configured size, others an eighth of the heap: 256 MiB gives blocks of
// 32 MiB, and exactly 1 GiB still gives 128 MiB.
VkDeviceSize preferred_block(const VmaAllocator_T* a, uint32_t type) {
    VkDeviceSize heap = a->props.memoryHeaps[heap_of(a, type)].size;
    return heap > kLargeHeap ? a->large_block : align_up(heap / 8, 32);
}

bool coherent(const VmaAllocator_T* a, uint32_t type) {
    return a->props.memoryTypes[type].propertyFlags & VK_MEMORY_PROPERTY_HOST_COHERENT_BIT;
}
bool host_visible(const VmaAllocator_T* a, uint32_t type) {
    return a->props.memoryTypes[type].propertyFlags & VK_MEMORY_PROPERTY_HOST_VISIBLE_BIT;
}

// One VkDeviceMemory of the type; dedicated names the resource of a dedicated allocation.
VkResult device_alloc(VmaAllocator a, uint32_t type, VkDeviceSize size, const VkMemoryDedicatedAllocateInfo* dedicated,
                      VkDeviceMemory* out) {
    VkMemoryAllocateInfo ai = {VK_STRUCTURE_TYPE_MEMORY_ALLOCATE_INFO};
    ai.allocationSize = size;
    ai.memoryTypeIndex = type;
    VkMemoryAllocateFlagsInfo fl = {VK_STRUCTURE_TYPE_MEMORY_ALLOCATE_FLAGS_INFO};
    // tail is the end of the pNext chain so far, so either structure, both or neither can be
    // linked. dedicated has to come last, because it is const and nothing can be chained behind it
    // here.
    const void** tail = &ai.pNext;
    if (a->flags & VMA_ALLOCATOR_CREATE_BUFFER_DEVICE_ADDRESS_BIT) {
        fl.flags = VK_MEMORY_ALLOCATE_DEVICE_ADDRESS_BIT;
        *tail = &fl;
        tail = &fl.pNext;
    }
    if (dedicated) *tail = dedicated;
    VkResult r = vkAllocateMemory(a->device, &ai, nullptr, out);
    if (r != VK_SUCCESS) return r;
    uint32_t h = heap_of(a, type);
    a->h_blocks[h].fetch_add(1, std::memory_order_relaxed);
    a->h_block_bytes[h].fetch_add(size, std::memory_order_relaxed);
    // For a block made by alloc_from_list, this callback runs with the list's lock held.
    if (a->cb.pfnAllocate) a->cb.pfnAllocate(a, type, *out, size, a->cb.pUserData);
    return VK_SUCCESS;
}

// The callback runs first, while the handle is still valid. size must be the one given to
// device_alloc, or the byte count of the heap drifts.
void device_free(VmaAllocator a, uint32_t type, VkDeviceMemory mem, VkDeviceSize size) {
    if (a->cb.pfnFree) a->cb.pfnFree(a, type, mem, size, a->cb.pUserData);
    vkFreeMemory(a->device, mem, nullptr);
    uint32_t h = heap_of(a, type);
    a->h_blocks[h].fetch_sub(1, std::memory_order_relaxed);
    a->h_block_bytes[h].fetch_sub(size, std::memory_order_relaxed);
}

// Callers pass the requested size, without the rounding to granularity, and must pass the same one
// for both signs.
void count_alloc(VmaAllocator a, uint32_t type, VkDeviceSize size, int sign) {
    uint32_t h = heap_of(a, type);
    if (sign > 0) {
        a->h_allocs[h].fetch_add(1, std::memory_order_relaxed);
        a->h_alloc_bytes[h].fetch_add(size, std::memory_order_relaxed);
    } else {
        a->h_allocs[h].fetch_sub(1, std::memory_order_relaxed);
        a->h_alloc_bytes[h].fetch_sub(size, std::memory_order_relaxed);
    }
}

// Vulkan forbids mapping a memory object that is already mapped, so the block is mapped once as a
// whole and allocations get addresses inside that mapping.
VkResult map_block(VmaAllocator a, Block* b) {
    if (b->mapped) return VK_SUCCESS;
    return vkMapMemory(a->device, b->mem, 0, VK_WHOLE_SIZE, 0, &b->mapped);
}

// Leaves the owner's list alone: the caller takes the block out of it or is about to delete the
// list. Allocations still in the block lose their memory.
void free_block(VmaAllocator a, Block* b) {
    if (b->mapped) vkUnmapMemory(a->device, b->mem);
    device_free(a, b->owner->type, b->mem, b->size);
    delete b;
}

// A new empty block of the list; null with *r set on failure. Under the list's lock.
Block* new_block(VmaAllocator a, BlockList* l, VkResult* r) {
    Block* b = new (std::nothrow) Block{};
    if (!b) {
        *r = VK_ERROR_OUT_OF_HOST_MEMORY;
        return nullptr;
    }
    *r = device_alloc(a, l->type, l->block_size, nullptr, &b->mem);
    if (*r != VK_SUCCESS) {
        delete b;
        return nullptr;
    }
    b->size = l->block_size;
    b->owner = l;
    b->free.push_back({0, b->size});
    l->blocks.push_back(b);
    return b;
}

// Takes size bytes at the alignment from the block's free ranges (first fit); 0 when none fits.
bool take(Block* b, VkDeviceSize size, VkDeviceSize align, VkDeviceSize* off) {
    for (size_t i = 0; i < b->free.size(); i++) {
        Range r = b->free[i];
        VkDeviceSize start = align_up(r.off, align);
        // The tests build on each other: first an alignment that wrapped round, then padding
        // larger than the range, then too little room behind the padding. Each subtraction relies
        // on the test before it not to underflow.
        if (start < r.off || start - r.off > r.size || r.size - (start - r.off) < size) continue;
        VkDeviceSize end = start + size, rend = r.off + r.size;
        // Padding in front of the start stays free as a range of its own. Taking 512 bytes at
        // alignment 256 from {100, 1000} starts at 256 and ends at 768, which leaves {100, 156}
        // and {768, 332}.
        if (start > r.off && end < rend) {
            b->free[i].size = start - r.off;
            b->free.insert(b->free.begin() + (ptrdiff_t)i + 1, Range{end, rend - end});
        } else if (start > r.off) {
            b->free[i].size = start - r.off;
        } else if (end < rend) {
            b->free[i] = {end, rend - end};
        } else {
            b->free.erase(b->free.begin() + (ptrdiff_t)i);
        }
        *off = start;
        return true;
    }
    return false;
}

// Gives [off, off + size) back, merging it with its neighbours.
void give_back(Block* b, VkDeviceSize off, VkDeviceSize size) {
    // Finds the first free range at or behind off, so the only possible neighbours are i - 1 and
    // i.
    auto it = std::lower_bound(b->free.begin(), b->free.end(), off, [](const Range& r, VkDeviceSize o) { return r.off < o; });
    size_t i = (size_t)(it - b->free.begin());
    bool merge_prev = i > 0 && b->free[i - 1].off + b->free[i - 1].size == off;
    bool merge_next = i < b->free.size() && off + size == b->free[i].off;
    // Filling the gap between two ranges removes an entry: 512 bytes at 256 between {0, 256} and
    // {768, 256} leave {0, 1024}. Without merging, take would miss room that is split over
    // adjacent ranges.
    if (merge_prev && merge_next) {
        b->free[i - 1].size += size + b->free[i].size;
        b->free.erase(b->free.begin() + (ptrdiff_t)i);
    } else if (merge_prev) {
        b->free[i - 1].size += size;
    } else if (merge_next) {
        b->free[i].off = off;
        b->free[i].size += size;
    } else {
        b->free.insert(b->free.begin() + (ptrdiff_t)i, Range{off, size});
    }
}

VkResult alloc_from_list(VmaAllocator a, BlockList* l, const VkMemoryRequirements* req, bool mapped, VmaAllocation o) {
    // Offsets and reserved sizes both keep to bufferImageGranularity, so a buffer and an image
    // never share one of those pages. With a granularity of 1024, a request of 1000 bytes reserves
    // 1024.
    VkDeviceSize align = std::max<VkDeviceSize>(req->alignment ? req->alignment : 1, a->granularity);
    VkDeviceSize reserved = align_up(req->size ? req->size : 1, a->granularity);
    // Tested before a block is made that could never hold the request.
    if (reserved > l->block_size) return VK_ERROR_OUT_OF_DEVICE_MEMORY;
    // Held through vkAllocateMemory and the mapping too, so two threads can't both grow the list
    // past max_blocks.
    plat_mutex_lock(&l->lock);
    Block* b = nullptr;
    VkDeviceSize off = 0;
    for (Block* c : l->blocks)
        if (take(c, reserved, align, &off)) {
            b = c;
            break;
        }
    VkResult r = VK_SUCCESS;
    if (!b) {
        // A fresh block is free from offset 0, which suits any alignment, and reserved fits by the
        // test above.
        if (l->max_blocks && l->blocks.size() >= l->max_blocks) r = VK_ERROR_OUT_OF_DEVICE_MEMORY;
        else if ((b = new_block(a, l, &r)) && !take(b, reserved, align, &off)) r = VK_ERROR_OUT_OF_DEVICE_MEMORY;
        if (r != VK_SUCCESS) b = nullptr;
    }
    // If mapping fails the range goes back, while a block made just now stays in the list for
    // later requests. Asking for a mapping of memory that the host can't see is no error; the
    // pointer just stays null.
    if (b && mapped && host_visible(a, l->type) && (r = map_block(a, b)) != VK_SUCCESS) {
        give_back(b, off, reserved);
        b = nullptr;
    }
    if (b) {
        b->nalloc++;
        o->block = b;
        o->mem = b->mem;
        o->offset = off;
        o->reserved = reserved;
        // An allocation that asked for no mapping gets null even if the block is already mapped
        // for another one.
        o->mapped = mapped && b->mapped ? (uint8_t*)b->mapped + off : nullptr;
    }
    plat_mutex_unlock(&l->lock);
    return b ? VK_SUCCESS : r;
}

// The size is not rounded to granularity, as nothing else shares this memory. o->block stays null,
// which is how release and flush_or_invalidate recognise a dedicated allocation.
VkResult alloc_dedicated(VmaAllocator a, uint32_t type, const VkMemoryRequirements* req, bool mapped,
                         const VkMemoryDedicatedAllocateInfo* ded, VmaAllocation o) {
    VkResult r = device_alloc(a, type, req->size, ded, &o->mem);
    if (r != VK_SUCCESS) return r;
    if (mapped && host_visible(a, type) && (r = vkMapMemory(a->device, o->mem, 0, VK_WHOLE_SIZE, 0, &o->mapped)) != VK_SUCCESS) {
        device_free(a, type, o->mem, req->size);
        return r;
    }
    o->offset = 0;
    o->reserved = req->size;
    // The list lets vmaCalculateStatistics count these allocations and vmaDestroyAllocator free
    // those still live.
    plat_mutex_lock(&a->misc_lock);
    a->dedicated.push_back(o);
    plat_mutex_unlock(&a->misc_lock);
    return VK_SUCCESS;
}

bool wants_mapping(const VmaAllocationCreateInfo* ci) { return ci->flags & VMA_ALLOCATION_CREATE_MAPPED_BIT; }

// The allocation for requirements; ded names the resource for a dedicated allocation.
VkResult allocate(VmaAllocator a, const VkMemoryRequirements* req, const VmaAllocationCreateInfo* ci, bool force_dedicated,
                  const VkMemoryDedicatedAllocateInfo* ded, VmaAllocation* out) {
    *out = nullptr;
    uint32_t type;
    BlockList* list;
    if (ci->pool) {
        list = &ci->pool->list;
        type = list->type;
        // A pool has one fixed type, so a resource that can't live in it fails here instead of
        // going to a default list.
        if (!(req->memoryTypeBits & (1u << type))) return VK_ERROR_FEATURE_NOT_PRESENT;
    } else {
        uint32_t bits = req->memoryTypeBits & (ci->memoryTypeBits ? ci->memoryTypeBits : ~0u);
        VkResult r = vka_choose_type(&a->props, bits, ci, &type);
        if (r != VK_SUCCESS) return r;
        list = &a->defaults[type];
    }
    VmaAllocation o = new (std::nothrow) VmaAllocation_T{};
    if (!o) return VK_ERROR_OUT_OF_HOST_MEMORY;
    o->type = type;
    o->size = req->size;
    o->user = ci->pUserData;
    // Outside pools, a request above half a block gets its own memory, since two of that size
    // would not fit into one block: with blocks of 256 MiB this starts above 128 MiB.
    bool dedicated = !ci->pool && (force_dedicated || (ci->flags & VMA_ALLOCATION_CREATE_DEDICATED_MEMORY_BIT) ||
                                   req->size > list->block_size / 2);
    VkResult r = dedicated ? alloc_dedicated(a, type, req, wants_mapping(ci), ded, o)
                           : alloc_from_list(a, list, req, wants_mapping(ci), o);
    if (r != VK_SUCCESS) {
        delete o;
        return r;
    }
    count_alloc(a, type, o->size, 1);
    *out = o;
    return VK_SUCCESS;
}

// The counters are adjusted first, because o is deleted on both ways out.
void release(VmaAllocator a, VmaAllocation o) {
    count_alloc(a, o->type, o->size, -1);
    if (!o->block) {
        plat_mutex_lock(&a->misc_lock);
        auto it = std::find(a->dedicated.begin(), a->dedicated.end(), o);
        if (it != a->dedicated.end()) a->dedicated.erase(it);
        plat_mutex_unlock(&a->misc_lock);
        if (o->mapped) vkUnmapMemory(a->device, o->mem);
        device_free(a, o->type, o->mem, o->size);
        delete o;
        return;
    }
    Block* b = o->block;
    // The list is reached through the block, so the caller need not know which pool the allocation
    // came from.
    BlockList* l = b->owner;
    plat_mutex_lock(&l->lock);
    give_back(b, o->offset, o->reserved);
    if (--b->nalloc == 0) {
        // Default lists keep one empty block, custom pools their minimum.
        size_t keep = l->custom ? l->min_blocks : 1, empty = 0;
        // The count includes b, whose nalloc has just reached zero.
        for (Block* c : l->blocks) empty += c->nalloc == 0;
        // In a default list b goes only if another block is empty too; the spare saves a
        // vkAllocateMemory when a lone allocation comes and goes. A custom pool with min_blocks 2
        // frees an emptied block while it has three and keeps it at two.
        if (l->blocks.size() > l->min_blocks && (l->custom ? l->blocks.size() > keep : empty > keep)) {
            l->blocks.erase(std::find(l->blocks.begin(), l->blocks.end(), b));
            free_block(a, b);
        }
    }
    plat_mutex_unlock(&l->lock);
    delete o;
}

void fill_info(const VmaAllocation o, VmaAllocationInfo* out) {
    if (!out) return;
    *out = {o->type, o->mem, o->offset, o->size, o->mapped, o->user};
}

// Allocated bytes are the block size minus its free ranges, so they include the rounding: a
// request of 1000 bytes reserved as 1024 adds 1024 here but 1000 to the heap counters.
void add_block(VmaDetailedStatistics* s, const Block* b) {
    s->statistics.blockCount++;
    s->statistics.blockBytes += b->size;
    s->statistics.allocationCount += b->nalloc;
    VkDeviceSize unused = 0;
    for (const Range& r : b->free) {
        unused += r.size;
        s->unusedRangeCount++;
        s->unusedRangeSizeMax = std::max(s->unusedRangeSizeMax, r.size);
    }
    s->statistics.allocationBytes += b->size - unused;
}

// Everything is summed except the largest unused range, where the maximum is kept.
void add_stats(VmaDetailedStatistics* to, const VmaDetailedStatistics& s) {
    to->statistics.blockCount += s.statistics.blockCount;
    to->statistics.allocationCount += s.statistics.allocationCount;
    to->statistics.blockBytes += s.statistics.blockBytes;
    to->statistics.allocationBytes += s.statistics.allocationBytes;
    to->unusedRangeCount += s.unusedRangeCount;
    to->unusedRangeSizeMax = std::max(to->unusedRangeSizeMax, s.unusedRangeSizeMax);
}

// Adds to what *s already holds, so callers pass it zeroed.
void list_stats(BlockList* l, VmaDetailedStatistics* s) {
    plat_mutex_lock(&l->lock);
    for (const Block* b : l->blocks) add_block(s, b);
    plat_mutex_unlock(&l->lock);
}

// offset counts from the start of the allocation. Coherent memory needs neither call, and a null
// allocation succeeds as well.
VkResult flush_or_invalidate(VmaAllocator a, VmaAllocation o, VkDeviceSize offset, VkDeviceSize size, bool flush) {
    if (!o || coherent(a, o->type)) return VK_SUCCESS;
    // Rounding to atoms may reach past the allocation but must end within the memory object, hence
    // the size of the whole block.
    VkDeviceSize block_size = o->block ? o->block->size : o->size;
    VkMappedMemoryRange mr = {VK_STRUCTURE_TYPE_MAPPED_MEMORY_RANGE};
    mr.memory = o->mem;
    vka_atom_range(o->offset, offset, size, o->size, block_size, a->atom, &mr.offset, &mr.size);
    if (!mr.size) return VK_SUCCESS;
    return flush ? vkFlushMappedMemoryRanges(a->device, 1, &mr) : vkInvalidateMappedMemoryRanges(a->device, 1, &mr);
}

}  // namespace

VkResult vka_choose_type(const VkPhysicalDeviceMemoryProperties* props, uint32_t bits, const VmaAllocationCreateInfo* ci,
                         uint32_t* typeIndex) {
    VkMemoryPropertyFlags required = ci->requiredFlags, preferred = ci->preferredFlags, avoided = 0;
    bool host = ci->flags & (VMA_ALLOCATION_CREATE_HOST_ACCESS_SEQUENTIAL_WRITE_BIT |
                             VMA_ALLOCATION_CREATE_HOST_ACCESS_RANDOM_BIT | VMA_ALLOCATION_CREATE_MAPPED_BIT);
    // With VMA_MEMORY_USAGE_UNKNOWN only requiredFlags and preferredFlags count, and the host
    // access flags add nothing.
    if (ci->usage != VMA_MEMORY_USAGE_UNKNOWN) {
        if (host) required |= VK_MEMORY_PROPERTY_HOST_VISIBLE_BIT;
        // VMA_MEMORY_USAGE_AUTO follows the access flags: with host access it steers away from
        // device-local memory, without it towards it.
        bool device = ci->usage == VMA_MEMORY_USAGE_AUTO_PREFER_DEVICE || (ci->usage == VMA_MEMORY_USAGE_AUTO && !host);
        if (device)
            preferred |= VK_MEMORY_PROPERTY_DEVICE_LOCAL_BIT;
        else
            avoided |= VK_MEMORY_PROPERTY_DEVICE_LOCAL_BIT;
        if (ci->flags & VMA_ALLOCATION_CREATE_HOST_ACCESS_RANDOM_BIT)
            preferred |= VK_MEMORY_PROPERTY_HOST_CACHED_BIT;
        else if (ci->flags & VMA_ALLOCATION_CREATE_HOST_ACCESS_SEQUENTIAL_WRITE_BIT)
            avoided |= VK_MEMORY_PROPERTY_HOST_CACHED_BIT;
        avoided |= VK_MEMORY_PROPERTY_LAZILY_ALLOCATED_BIT;
    }
    // A property that is required or preferred is never held against a type, even if the usage
    // rules above would avoid it.
    avoided &= ~(required | preferred);
    int best = -1, best_cost = 1 << 30;
    for (uint32_t t = 0; t < props->memoryTypeCount && t < 32; t++) {
        if (!(bits & (1u << t))) continue;
        VkMemoryPropertyFlags f = props->memoryTypes[t].propertyFlags;
        if ((f & required) != required) continue;
        // Ordinary resources can't be bound to protected memory, so such a type needs an explicit
        // request.
        if ((f & VK_MEMORY_PROPERTY_PROTECTED_BIT) && !(required & VK_MEMORY_PROPERTY_PROTECTED_BIT)) continue;
        // One point for each preferred property missing and each avoided one present. For a
        // mapped, sequentially written buffer that prefers the device, a device-local host-visible
        // type costs 0, a merely host-visible one 1, and a host-visible cached one 2.
        int cost = __builtin_popcount(preferred & ~f) + __builtin_popcount(avoided & f);
        // Strictly less, so among equal costs the lowest type index wins.
        if (cost < best_cost) {
            best = (int)t;
            best_cost = cost;
        }
    }
    if (best < 0) return VK_ERROR_FEATURE_NOT_PRESENT;
    *typeIndex = (uint32_t)best;
    return VK_SUCCESS;
}

void vka_atom_range(VkDeviceSize block_offset, VkDeviceSize offset, VkDeviceSize size, VkDeviceSize alloc_size,
                    VkDeviceSize block_size, VkDeviceSize atom, VkDeviceSize* out_offset, VkDeviceSize* out_size) {
    // Has to come first, so that alloc_size - offset below can't wrap round.
    if (offset >= alloc_size) {
        *out_offset = block_offset;
        *out_size = 0;
        return;
    }
    if (size == VK_WHOLE_SIZE || size > alloc_size - offset) size = alloc_size - offset;
    // The start goes down and the end up to whole atoms: block_offset 1000, offset 100, size 50
    // and atom 64 turn [1100, 1150) into [1088, 1152).
    VkDeviceSize lo = align_down(block_offset + offset, atom), hi = align_up(block_offset + offset + size, atom);
    // Vulkan accepts a size that is no multiple of the atom if the range stops at the end of the
    // memory.
    if (hi > block_size) hi = block_size;
    *out_offset = lo;
    *out_size = hi - lo;
}

VkResult vmaCreateAllocator(const VmaAllocatorCreateInfo* info, VmaAllocator* out) {
    *out = nullptr;
    if (!info || !info->device || !info->physicalDevice) return VK_ERROR_INITIALIZATION_FAILED;
    // The parentheses zero the plain members first, so the counters, the callbacks and the limits
    // of the default lists start at 0.
    VmaAllocator a = new (std::nothrow) VmaAllocator_T();
    if (!a) return VK_ERROR_OUT_OF_HOST_MEMORY;
    a->device = info->device;
    a->phys = info->physicalDevice;
    a->instance = info->instance;
    a->flags = info->flags;
    vkGetPhysicalDeviceMemoryProperties(a->phys, &a->props);
    VkPhysicalDeviceProperties p;
    vkGetPhysicalDeviceProperties(a->phys, &p);
    a->granularity = std::max<VkDeviceSize>(p.limits.bufferImageGranularity, 1);
    a->atom = std::max<VkDeviceSize>(p.limits.nonCoherentAtomSize, 1);
    a->large_block = info->preferredLargeHeapBlockSize ? info->preferredLargeHeapBlockSize : kDefaultBlock;
    if (info->pDeviceMemoryCallbacks) a->cb = *info->pDeviceMemoryCallbacks;
    // No memory is taken yet: a default list gets its first block with the first allocation that
    // needs one.
    for (uint32_t t = 0; t < a->props.memoryTypeCount; t++) {
        BlockList& l = a->defaults[t];
        l.type = t;
        l.block_size = preferred_block(a, t);
    }
    *out = a;
    return VK_SUCCESS;
}

// Takes no lock, so no other call on this allocator may be running, and the device must still
// exist. Memory goes back even if allocations are live; these are counted for the log, and their
// handles must not be used afterwards.
void vmaDestroyAllocator(VmaAllocator a) {
    if (!a) return;
    size_t live = 0;
    for (VmaPool p : a->pools) {
        for (Block* b : p->list.blocks) {
            live += b->nalloc;
            free_block(a, b);
        }
        delete p;
    }
    for (uint32_t t = 0; t < a->props.memoryTypeCount; t++)
        for (Block* b : a->defaults[t].blocks) {
            live += b->nalloc;
            free_block(a, b);
        }
    for (VmaAllocation o : a->dedicated) {
        live++;
        if (o->mapped) vkUnmapMemory(a->device, o->mem);
        device_free(a, o->type, o->mem, o->size);
    }
    if (live) rt_log("vkalloc: allocator destroyed with %zu allocations still live", live);
    delete a;
}

const VkPhysicalDeviceMemoryProperties* vmaGetMemoryProperties(VmaAllocator a) { return &a->props; }

// out needs an entry for each memory heap of the device. The counters are read one at a time, so
// the figures of a heap may belong to slightly different moments.
void vmaGetHeapBudgets(VmaAllocator a, VmaBudget* out) {
    VkPhysicalDeviceMemoryBudgetPropertiesEXT bp = {VK_STRUCTURE_TYPE_PHYSICAL_DEVICE_MEMORY_BUDGET_PROPERTIES_EXT};
    bool ext = a->flags & VMA_ALLOCATOR_CREATE_EXT_MEMORY_BUDGET_BIT;
    if (ext) {
        VkPhysicalDeviceMemoryProperties2 mp = {VK_STRUCTURE_TYPE_PHYSICAL_DEVICE_MEMORY_PROPERTIES_2, &bp};
        vkGetPhysicalDeviceMemoryProperties2(a->phys, &mp);
    }
    for (uint32_t h = 0; h < a->props.memoryHeapCount; h++) {
        VmaBudget& b = out[h];
        b.statistics.blockCount = (uint32_t)a->h_blocks[h].load(std::memory_order_relaxed);
        b.statistics.blockBytes = a->h_block_bytes[h].load(std::memory_order_relaxed);
        b.statistics.allocationCount = (uint32_t)a->h_allocs[h].load(std::memory_order_relaxed);
        b.statistics.allocationBytes = a->h_alloc_bytes[h].load(std::memory_order_relaxed);
        // Without the extension, usage covers just the memory this allocator took, and the budget
        // is given as 0 instead of an estimate.
        b.usage = ext ? bp.heapUsage[h] : b.statistics.blockBytes;
        b.budget = ext ? bp.heapBudget[h] : 0;
    }
}

void vmaCalculateStatistics(VmaAllocator a, VmaTotalStatistics* s) {
    memset(s, 0, sizeof *s);
    // Adds each set of figures at three levels, so a heap shared by several memory types ends up
    // with the sum over them.
    auto add_type = [&](uint32_t t, const VmaDetailedStatistics& d) {
        add_stats(&s->memoryType[t], d);
        add_stats(&s->memoryHeap[heap_of(a, t)], d);
        add_stats(&s->total, d);
    };
    for (uint32_t t = 0; t < a->props.memoryTypeCount; t++) {
        VmaDetailedStatistics d = {};
        list_stats(&a->defaults[t], &d);
        add_type(t, d);
    }
    // Keeps pools and dedicated allocations from going away during the walk. list_stats takes a
    // list's lock inside this one, so code holding a list's lock must not ask for misc_lock.
    plat_mutex_lock(&a->misc_lock);
    for (VmaPool p : a->pools) {
        VmaDetailedStatistics d = {};
        list_stats(&p->list, &d);
        add_type(p->list.type, d);
    }
    for (VmaAllocation o : a->dedicated) {
        VmaDetailedStatistics d = {};
        // A dedicated allocation counts as one block holding one allocation, with no unused range.
        d.statistics = {1, 1, o->size, o->size};
        add_type(o->type, d);
    }
    plat_mutex_unlock(&a->misc_lock);
}

VkResult vmaFindMemoryTypeIndex(VmaAllocator a, uint32_t bits, const VmaAllocationCreateInfo* ci, uint32_t* type) {
    return vka_choose_type(&a->props, bits & (ci->memoryTypeBits ? ci->memoryTypeBits : ~0u), ci, type);
}

// The driver works out the requirements from the create info alone, so no buffer has to be made
// for the question.
VkResult vmaFindMemoryTypeIndexForBufferInfo(VmaAllocator a, const VkBufferCreateInfo* bi, const VmaAllocationCreateInfo* ci,
                                             uint32_t* type) {
    VkDeviceBufferMemoryRequirements q = {VK_STRUCTURE_TYPE_DEVICE_BUFFER_MEMORY_REQUIREMENTS, nullptr, bi};
    VkMemoryRequirements2 r = {VK_STRUCTURE_TYPE_MEMORY_REQUIREMENTS_2};
    vkGetDeviceBufferMemoryRequirements(a->device, &q, &r);
    return vmaFindMemoryTypeIndex(a, r.memoryRequirements.memoryTypeBits, ci, type);
}

VkResult vmaCreatePool(VmaAllocator a, const VmaPoolCreateInfo* info, VmaPool* out) {
    *out = nullptr;
    if (info->memoryTypeIndex >= a->props.memoryTypeCount) return VK_ERROR_FEATURE_NOT_PRESENT;
    VmaPool p = new (std::nothrow) VmaPool_T();
    if (!p) return VK_ERROR_OUT_OF_HOST_MEMORY;
    BlockList& l = p->list;
    l.type = info->memoryTypeIndex;
    l.block_size = info->blockSize ? info->blockSize : preferred_block(a, l.type);
    l.min_blocks = info->minBlockCount;
    l.max_blocks = info->maxBlockCount;
    l.custom = true;
    for (size_t i = 0; i < l.min_blocks; i++) {
        VkResult r;
        // No lock is needed, as the pool is not in a->pools yet and the caller has no handle. On
        // failure the blocks made so far are freed together with the pool.
        if (!new_block(a, &l, &r)) {
            for (Block* b : l.blocks) free_block(a, b);
            delete p;
            return r;
        }
    }
    plat_mutex_lock(&a->misc_lock);
    a->pools.push_back(p);
    plat_mutex_unlock(&a->misc_lock);
    *out = p;
    return VK_SUCCESS;
}

// p must be a pool of this allocator. It leaves a->pools before its blocks are freed, so
// vmaCalculateStatistics can't walk them meanwhile.
void vmaDestroyPool(VmaAllocator a, VmaPool p) {
    if (!p) return;
    plat_mutex_lock(&a->misc_lock);
    a->pools.erase(std::find(a->pools.begin(), a->pools.end(), p));
    plat_mutex_unlock(&a->misc_lock);
    size_t live = 0;
    for (Block* b : p->list.blocks) {
        live += b->nalloc;
        free_block(a, b);
    }
    if (live) rt_log("vkalloc: pool destroyed with %zu allocations still live", live);
    delete p;
}

void vmaGetPoolStatistics(VmaAllocator, VmaPool p, VmaStatistics* s) {
    VmaDetailedStatistics d = {};
    list_stats(&p->list, &d);
    *s = d.statistics;
}

// There is no resource here that could demand dedicated memory, but the creation flag or a large
// size still leads to it. Binding is left to the caller.
VkResult vmaAllocateMemory(VmaAllocator a, const VkMemoryRequirements* req, const VmaAllocationCreateInfo* ci,
                           VmaAllocation* out, VmaAllocationInfo* info) {
    VkResult r = allocate(a, req, ci, false, nullptr, out);
    if (r == VK_SUCCESS) fill_info(*out, info);
    return r;
}

void vmaFreeMemory(VmaAllocator a, VmaAllocation o) {
    if (o) release(a, o);
}

void vmaGetAllocationInfo(VmaAllocator, VmaAllocation o, VmaAllocationInfo* out) { fill_info(o, out); }

VkResult vmaCreateBuffer(VmaAllocator a, const VkBufferCreateInfo* bi, const VmaAllocationCreateInfo* ci, VkBuffer* buffer,
                         VmaAllocation* allocation, VmaAllocationInfo* info) {
    *buffer = VK_NULL_HANDLE;
    *allocation = nullptr;
    VkResult r = vkCreateBuffer(a->device, bi, nullptr, buffer);
    if (r != VK_SUCCESS) return r;
    VkBufferMemoryRequirementsInfo2 q = {VK_STRUCTURE_TYPE_BUFFER_MEMORY_REQUIREMENTS_INFO_2, nullptr, *buffer};
    VkMemoryDedicatedRequirements dr = {VK_STRUCTURE_TYPE_MEMORY_DEDICATED_REQUIREMENTS};
    // Chaining dr makes the driver report whether the buffer must have memory of its own, which
    // allocate receives as force_dedicated.
    VkMemoryRequirements2 mr = {VK_STRUCTURE_TYPE_MEMORY_REQUIREMENTS_2, &dr};
    vkGetBufferMemoryRequirements2(a->device, &q, &mr);
    VkMemoryDedicatedAllocateInfo ded = {VK_STRUCTURE_TYPE_MEMORY_DEDICATED_ALLOCATE_INFO, nullptr, VK_NULL_HANDLE, *buffer};
    r = allocate(a, &mr.memoryRequirements, ci, dr.requiresDedicatedAllocation, &ded, allocation);
    if (r == VK_SUCCESS) r = vkBindBufferMemory(a->device, *buffer, (*allocation)->mem, (*allocation)->offset);
    if (r != VK_SUCCESS) {
        // Serves both failures: after a failed allocate the handle is null and nothing is freed,
        // after a failed bind the memory goes back.
        vmaFreeMemory(a, *allocation);
        vkDestroyBuffer(a->device, *buffer, nullptr);
        *buffer = VK_NULL_HANDLE;
        *allocation = nullptr;
        return r;
    }
    fill_info(*allocation, info);
    return VK_SUCCESS;
}

// The buffer goes before the memory, so its range can't be handed to another resource while the
// buffer is still bound to it. Either handle may be null.
void vmaDestroyBuffer(VmaAllocator a, VkBuffer buffer, VmaAllocation o) {
    if (buffer) vkDestroyBuffer(a->device, buffer, nullptr);
    vmaFreeMemory(a, o);
}

// Same steps and same unwinding as vmaCreateBuffer: create, query, allocate, bind. On failure both
// output handles are null.
VkResult vmaCreateImage(VmaAllocator a, const VkImageCreateInfo* ii, const VmaAllocationCreateInfo* ci, VkImage* image,
                        VmaAllocation* allocation, VmaAllocationInfo* info) {
    *image = VK_NULL_HANDLE;
    *allocation = nullptr;
    VkResult r = vkCreateImage(a->device, ii, nullptr, image);
    if (r != VK_SUCCESS) return r;
    VkImageMemoryRequirementsInfo2 q = {VK_STRUCTURE_TYPE_IMAGE_MEMORY_REQUIREMENTS_INFO_2, nullptr, *image};
    VkMemoryDedicatedRequirements dr = {VK_STRUCTURE_TYPE_MEMORY_DEDICATED_REQUIREMENTS};
    VkMemoryRequirements2 mr = {VK_STRUCTURE_TYPE_MEMORY_REQUIREMENTS_2, &dr};
    vkGetImageMemoryRequirements2(a->device, &q, &mr);
    // Vulkan allows only one of the two handles to be set, so the buffer stays null here.
    VkMemoryDedicatedAllocateInfo ded = {VK_STRUCTURE_TYPE_MEMORY_DEDICATED_ALLOCATE_INFO, nullptr, *image, VK_NULL_HANDLE};
    r = allocate(a, &mr.memoryRequirements, ci, dr.requiresDedicatedAllocation, &ded, allocation);
    if (r == VK_SUCCESS) r = vkBindImageMemory(a->device, *image, (*allocation)->mem, (*allocation)->offset);
    if (r != VK_SUCCESS) {
        vmaFreeMemory(a, *allocation);
        vkDestroyImage(a->device, *image, nullptr);
        *image = VK_NULL_HANDLE;
        *allocation = nullptr;
        return r;
    }
    fill_info(*allocation, info);
    return VK_SUCCESS;
}

// As with buffers, the resource goes before its memory, and null handles are skipped.
void vmaDestroyImage(VmaAllocator a, VkImage image, VmaAllocation o) {
    if (image) vkDestroyImage(a->device, image, nullptr);
    vmaFreeMemory(a, o);
}

// local counts from the start of the allocation, while Vulkan wants an offset into the whole
// VkDeviceMemory: an allocation at 4096 with local 256 binds at 4352.
VkResult vmaBindBufferMemory2(VmaAllocator a, VmaAllocation o, VkDeviceSize local, VkBuffer buffer, const void* next) {
    VkBindBufferMemoryInfo bi = {VK_STRUCTURE_TYPE_BIND_BUFFER_MEMORY_INFO, next, buffer, o->mem, o->offset + local};
    return vkBindBufferMemory2(a->device, 1, &bi);
}

// next is chained to the bind info, so the structures it leads to must stay valid until the call
// returns.
VkResult vmaBindImageMemory2(VmaAllocator a, VmaAllocation o, VkDeviceSize local, VkImage image, const void* next) {
    VkBindImageMemoryInfo bi = {VK_STRUCTURE_TYPE_BIND_IMAGE_MEMORY_INFO, next, image, o->mem, o->offset + local};
    return vkBindImageMemory2(a->device, 1, &bi);
}

// Needed after host writes to mapped memory that is not coherent, before the device reads them.
VkResult vmaFlushAllocation(VmaAllocator a, VmaAllocation o, VkDeviceSize offset, VkDeviceSize size) {
    return flush_or_invalidate(a, o, offset, size, true);
}

// The opposite direction: call it once the device has finished writing and before the host reads.
VkResult vmaInvalidateAllocation(VmaAllocator a, VmaAllocation o, VkDeviceSize offset, VkDeviceSize size) {
    return flush_or_invalidate(a, o, offset, size, false);
}
