// The GPU memory allocator on the validated device: sub-allocation from blocks, alignment,
// dedicated allocations, custom pools with their kept blocks, mapped memory, binding at an
// offset, budgets and statistics, the block callback, and the memory-type choice on made-up
// property tables.
#include <algorithm>
#include <vector>

#include "tests/common/test_util.h"
#include "tests/common/vk_test_util.h"

namespace {

using vk_mem_alloc = VkValidated;
// The 64-bit type makes products such as 64 * MiB 64-bit as well.
constexpr VkDeviceSize MiB = 1 << 20;

// Counts device memory allocations, meaning blocks and dedicated memory, not the sub-allocations
// made inside them. The callbacks reach it through their user pointer.
struct Calls {
    int allocs = 0, frees = 0;
    VkDeviceSize last_size = 0;
};

void on_alloc(VmaAllocator, uint32_t, VkDeviceMemory, VkDeviceSize size, void* user) {
    Calls* c = (Calls*)user;
    c->allocs++;
    c->last_size = size;
}
void on_free(VmaAllocator, uint32_t, VkDeviceMemory, VkDeviceSize, void* user) { ((Calls*)user)->frees++; }

// An allocator of its own on the test device, so that figures start from zero.
struct OwnAllocator {
    VmaAllocator a = nullptr;
    Calls calls;
    // The callbacks hold the address of this object's own calls, and the destructor destroys the
    // allocator, so an OwnAllocator must not be copied.
    VmaDeviceMemoryCallbacks cb = {on_alloc, on_free, &calls};
    // A block size of 0 leaves the choice to the allocator; tests that count blocks pass a size. A
    // failed creation is only recorded by EXPECT_EQ, so the test goes on with whatever is in a.
    explicit OwnAllocator(VkCtx* vk, VkDeviceSize block = 0) {
        VmaAllocatorCreateInfo ci = {};
        ci.physicalDevice = vk->phys;
        ci.device = vk->device;
        ci.instance = vk->instance;
        ci.preferredLargeHeapBlockSize = block;
        ci.pDeviceMemoryCallbacks = &cb;
        ci.vulkanApiVersion = VK_API_VERSION_1_3;
        EXPECT_EQ(vmaCreateAllocator(&ci, &a), VK_SUCCESS);
    }
    // Runs at the end of the test body, so each test has to free its allocations and pools before
    // that.
    ~OwnAllocator() { vmaDestroyAllocator(a); }
};

// At least 1, because the result is used as a divisor in up() and in remainders.
VkDeviceSize granularity(VkCtx* vk) { return std::max<VkDeviceSize>(vk->props.limits.bufferImageGranularity, 1); }
// Rounds v up to a multiple of a, which need not be a power of two but must not be zero: up(1000,
// 256) is 1255 / 256 * 256 = 1024.
VkDeviceSize up(VkDeviceSize v, VkDeviceSize a) { return (v + a - 1) / a * a; }

// No host access is asked for and no property required, so the type bits of the request and the
// allocator's own preference decide.
VmaAllocationCreateInfo any_type() {
    VmaAllocationCreateInfo ci = {};
    ci.usage = VMA_MEMORY_USAGE_AUTO;
    return ci;
}

VmaTotalStatistics totals(VmaAllocator a) {
    VmaTotalStatistics s;
    vmaCalculateStatistics(a, &s);
    return s;
}

}  // namespace

TEST_F(vk_mem_alloc, sub_allocations_share_a_block_aligned_and_apart) {
    // The five requests come to a little over 3 MiB, far below the block size, so a second block
    // would mean that sharing failed.
    OwnAllocator own(vk, 64 * MiB);
    VkDeviceSize g = granularity(vk);
    struct Req {
        VkDeviceSize size, align;
    } reqs[] = {{1000, 256}, {4096, 4096}, {65536, 65536}, {3 * MiB, 16}, {24, 8}};
    std::vector<VmaAllocation> al;
    std::vector<VmaAllocationInfo> info;
    VkDeviceSize bytes = 0;
    for (const Req& r : reqs) {
        // All type bits are set, so the requirements exclude no memory type.
        VkMemoryRequirements mr = {r.size, r.align, ~0u};
        VmaAllocationCreateInfo ci = any_type();
        VmaAllocation a;
        VmaAllocationInfo i;
        ASSERT_EQ(vmaAllocateMemory(own.a, &mr, &ci, &a, &i), VK_SUCCESS);
        // Offsets keep both the requested alignment and the device's buffer-image granularity.
        // Both are powers of two, so a multiple of the larger one is a multiple of the other.
        EXPECT_EQ(i.offset % std::max(r.align, g), 0u) << r.size;
        EXPECT_EQ(i.size, r.size);
        al.push_back(a);
        info.push_back(i);
        // Statistics count the space set aside, rounded up to the granularity, while the info
        // reports the size asked for. With a granularity of 1024 the 24-byte request would add
        // 1024 here.
        bytes += up(r.size, g);
    }
    for (size_t i = 0; i < info.size(); i++) {
        EXPECT_EQ(info[i].deviceMemory, info[0].deviceMemory) << "one block for all";
        // Offsets may come in any order, so each pair is tested both ways: one range has to end
        // before the other begins.
        for (size_t j = i + 1; j < info.size(); j++)
            EXPECT_TRUE(info[i].offset + info[i].size <= info[j].offset || info[j].offset + info[j].size <= info[i].offset)
                << i << " and " << j << " overlap";
    }
    VmaTotalStatistics s = totals(own.a);
    EXPECT_EQ(s.total.statistics.blockCount, 1u);
    EXPECT_EQ(s.total.statistics.blockBytes, 64 * MiB);
    EXPECT_EQ(s.total.statistics.allocationCount, 5u);
    EXPECT_EQ(s.total.statistics.allocationBytes, bytes);
    // Five allocations caused a single device allocation, of the full block size.
    EXPECT_EQ(own.calls.allocs, 1);
    EXPECT_EQ(own.calls.last_size, 64 * MiB);

    // The hole a freed allocation leaves is used again by one that fits it.
    VkDeviceSize hole = info[1].offset;
    vmaFreeMemory(own.a, al[1]);
    VkMemoryRequirements mr = {4096, 4096, ~0u};
    VmaAllocationCreateInfo ci = any_type();
    VmaAllocationInfo again;
    // The new handle replaces the freed one in al[1], so the loop that frees everything below does
    // not free a stale handle.
    ASSERT_EQ(vmaAllocateMemory(own.a, &mr, &ci, &al[1], &again), VK_SUCCESS);
    EXPECT_EQ(again.offset, hole);

    // Freed ranges merge: with everything freed one unused range spans the kept block.
    for (VmaAllocation a : al) vmaFreeMemory(own.a, a);
    s = totals(own.a);
    EXPECT_EQ(s.total.statistics.blockCount, 1u) << "one empty block is kept";
    EXPECT_EQ(s.total.statistics.allocationCount, 0u);
    EXPECT_EQ(s.total.unusedRangeCount, 1u);
    EXPECT_EQ(s.total.unusedRangeSizeMax, 64 * MiB);
    EXPECT_EQ(own.calls.frees, 0);
}

TEST_F(vk_mem_alloc, a_full_block_opens_the_next_and_empty_ones_go) {
    OwnAllocator own(vk, 16 * MiB);
    // Two of these take 12 of the 16 MiB, and a third would need 18. At less than half a block
    // they are still sub-allocated, unlike the 9 MiB request in the next test.
    VkMemoryRequirements mr = {6 * MiB, 256, ~0u};
    VmaAllocationCreateInfo ci = any_type();
    VmaAllocation a[3];
    VmaAllocationInfo i[3];
    for (int k = 0; k < 3; k++) ASSERT_EQ(vmaAllocateMemory(own.a, &mr, &ci, &a[k], &i[k]), VK_SUCCESS);
    EXPECT_EQ(i[0].deviceMemory, i[1].deviceMemory);
    EXPECT_NE(i[2].deviceMemory, i[0].deviceMemory) << "16 MiB hold two of 6 MiB";
    EXPECT_EQ(own.calls.allocs, 2);
    // The order of frees matters. a[2] was alone in the second block, so that block becomes empty
    // first and is kept; once a[0] and a[1] are gone the first block is empty as well, and one of
    // the two is released.
    vmaFreeMemory(own.a, a[2]);
    EXPECT_EQ(totals(own.a).total.statistics.blockCount, 2u) << "the only empty block is kept";
    vmaFreeMemory(own.a, a[0]);
    vmaFreeMemory(own.a, a[1]);
    EXPECT_EQ(totals(own.a).total.statistics.blockCount, 1u) << "a second empty block is freed";
    EXPECT_EQ(own.calls.frees, 1);
}

TEST_F(vk_mem_alloc, large_and_marked_allocations_are_dedicated) {
    OwnAllocator own(vk, 16 * MiB);
    struct Case {
        VkDeviceSize size;
        uint32_t flags;
    } cases[] = {{9 * MiB, 0}, {4096, VMA_ALLOCATION_CREATE_DEDICATED_MEMORY_BIT}};
    // The 9 MiB would fit into a fresh 16 MiB block but get memory of their own for their size;
    // the 4096 bytes get it because of the flag.
    for (const Case& k : cases) {
        VkMemoryRequirements mr = {k.size, 256, ~0u};
        VmaAllocationCreateInfo ci = any_type();
        ci.flags = k.flags;
        VmaAllocation a;
        VmaAllocationInfo i;
        // The counter runs on through both cases, so the check compares against its value before
        // this allocation.
        int before = own.calls.allocs;
        ASSERT_EQ(vmaAllocateMemory(own.a, &mr, &ci, &a, &i), VK_SUCCESS);
        EXPECT_EQ(i.offset, 0u);
        EXPECT_EQ(own.calls.allocs, before + 1);
        EXPECT_EQ(own.calls.last_size, k.size);
        VmaTotalStatistics s = totals(own.a);
        // Dedicated memory appears in the statistics as a block of exactly the requested size.
        // Unlike an empty shared block it is not kept, so the count falls to 0 after the free.
        EXPECT_EQ(s.total.statistics.blockCount, 1u);
        EXPECT_EQ(s.total.statistics.blockBytes, k.size);
        vmaFreeMemory(own.a, a);
        EXPECT_EQ(totals(own.a).total.statistics.blockCount, 0u);
    }
}

TEST_F(vk_mem_alloc, custom_pool_keeps_its_minimum_of_blocks) {
    OwnAllocator own(vk);
    VmaPoolCreateInfo pi = {};
    // Index 0 exists on every device, and the pool needs no particular properties because its
    // memory is never mapped here.
    pi.memoryTypeIndex = 0;
    pi.blockSize = 64 * MiB;
    pi.minBlockCount = 2;
    VmaPool pool;
    ASSERT_EQ(vmaCreatePool(own.a, &pi, &pool), VK_SUCCESS);
    VmaStatistics s;
    // The minimum of two blocks is already allocated when the pool is created, before anything is
    // placed in it.
    vmaGetPoolStatistics(own.a, pool, &s);
    EXPECT_EQ(s.blockCount, 2u);
    EXPECT_EQ(s.blockBytes, 128 * MiB);
    VmaAllocationCreateInfo ci = {};
    ci.pool = pool;
    // A block of 64 MiB holds one of these, as two need 80 MiB. Three allocations therefore fill
    // both initial blocks and open a third.
    VkMemoryRequirements mr = {40 * MiB, 256, ~0u};
    VmaAllocation a[3];
    VmaAllocationInfo i[3];
    for (int k = 0; k < 3; k++) ASSERT_EQ(vmaAllocateMemory(own.a, &mr, &ci, &a[k], &i[k]), VK_SUCCESS);
    EXPECT_NE(i[0].deviceMemory, i[1].deviceMemory);
    vmaGetPoolStatistics(own.a, pool, &s);
    EXPECT_EQ(s.blockCount, 3u);
    EXPECT_EQ(s.allocationCount, 3u);
    // Larger than a block: refused, never dedicated.
    VkMemoryRequirements big = {65 * MiB, 256, ~0u};
    VmaAllocation none;
    EXPECT_EQ(vmaAllocateMemory(own.a, &big, &ci, &none, nullptr), VK_ERROR_OUT_OF_DEVICE_MEMORY);
    for (VmaAllocation x : a) vmaFreeMemory(own.a, x);
    vmaGetPoolStatistics(own.a, pool, &s);
    // Frees give back the third block but stop at the minimum. The two blocks left go with the
    // pool, which has to be destroyed before its allocator.
    EXPECT_EQ(s.blockCount, 2u);
    EXPECT_EQ(s.allocationCount, 0u);
    vmaDestroyPool(own.a, pool);
    EXPECT_EQ(totals(own.a).total.statistics.blockCount, 0u);
}

TEST_F(vk_mem_alloc, mapped_memory_and_binding_at_an_offset) {
    OwnAllocator own(vk, 16 * MiB);
    VmaAllocationCreateInfo ci = {};
    ci.usage = VMA_MEMORY_USAGE_AUTO;
    ci.flags = VMA_ALLOCATION_CREATE_MAPPED_BIT | VMA_ALLOCATION_CREATE_HOST_ACCESS_SEQUENTIAL_WRITE_BIT;
    VkMemoryRequirements mr = {4096, 256, ~0u};
    VmaAllocation a, b;
    VmaAllocationInfo ia, ib;
    ASSERT_EQ(vmaAllocateMemory(own.a, &mr, &ci, &a, &ia), VK_SUCCESS);
    ASSERT_EQ(vmaAllocateMemory(own.a, &mr, &ci, &b, &ib), VK_SUCCESS);
    ASSERT_NE(ia.pMappedData, nullptr);
    ASSERT_EQ(ia.deviceMemory, ib.deviceMemory);
    // Both pointers come from one mapping of the shared block, so they lie as far apart as the
    // offsets. The unsigned difference is cast to a signed type, which also gives the right result
    // when b lies before a.
    EXPECT_EQ((uint8_t*)ib.pMappedData - (uint8_t*)ia.pMappedData, (ptrdiff_t)(ib.offset - ia.offset));
    EXPECT_EQ(vmaFlushAllocation(own.a, a, 0, VK_WHOLE_SIZE), VK_SUCCESS);
    // Offset and size are relative to the allocation and need not fall on atom boundaries; the
    // last test of this file covers the rounding.
    EXPECT_EQ(vmaInvalidateAllocation(own.a, a, 16, 64), VK_SUCCESS);
    vmaFreeMemory(own.a, a);
    vmaFreeMemory(own.a, b);

    // Two images in one allocation: the second bound after the first.
    VkImageCreateInfo ii = vk_test_image_info(64, 64, VK_IMAGE_USAGE_SAMPLED_BIT | VK_IMAGE_USAGE_TRANSFER_DST_BIT);
    VkImage img[2];
    for (VkImage& i : img) ASSERT_EQ(vkCreateImage(vk->device, &ii, nullptr, &i), VK_SUCCESS);
    VkMemoryRequirements ir;
    // One query serves both images, because they are created from the same info and so have the
    // same requirements.
    vkGetImageMemoryRequirements(vk->device, img[0], &ir);
    // The second image needs an aligned offset, so the first one's size is rounded up. With size
    // 20000 and alignment 4096 it would start at 20480, and the allocation would be 40480 bytes.
    VkDeviceSize second = up(ir.size, ir.alignment);
    VkMemoryRequirements both = {second + ir.size, ir.alignment, ir.memoryTypeBits};
    VmaAllocationCreateInfo dci = any_type();
    VmaAllocation m;
    ASSERT_EQ(vmaAllocateMemory(own.a, &both, &dci, &m, nullptr), VK_SUCCESS);
    EXPECT_EQ(vmaBindImageMemory2(own.a, m, 0, img[0], nullptr), VK_SUCCESS);
    EXPECT_EQ(vmaBindImageMemory2(own.a, m, second, img[1], nullptr), VK_SUCCESS);
    // The images go before the memory they are bound to is freed.
    for (VkImage i : img) vkDestroyImage(vk->device, i, nullptr);
    vmaFreeMemory(own.a, m);
}

TEST_F(vk_mem_alloc, buffers_and_images_through_the_allocator) {
    OwnAllocator own(vk, 16 * MiB);
    VkBufferCreateInfo bi = {VK_STRUCTURE_TYPE_BUFFER_CREATE_INFO};
    bi.size = 65536;
    bi.usage = VK_BUFFER_USAGE_TRANSFER_SRC_BIT | VK_BUFFER_USAGE_STORAGE_BUFFER_BIT;
    VmaAllocationCreateInfo ci = {};
    ci.usage = VMA_MEMORY_USAGE_AUTO_PREFER_HOST;
    ci.flags = VMA_ALLOCATION_CREATE_MAPPED_BIT | VMA_ALLOCATION_CREATE_HOST_ACCESS_RANDOM_BIT;
    VkBuffer buf;
    VmaAllocation a;
    VmaAllocationInfo info;
    ASSERT_EQ(vmaCreateBuffer(own.a, &bi, &ci, &buf, &a, &info), VK_SUCCESS);
    EXPECT_NE(info.pMappedData, nullptr);
    // 99 is no valid type index, so a call that reports success without writing the index is
    // noticed by the comparison.
    uint32_t type = 99;
    ASSERT_EQ(vmaFindMemoryTypeIndexForBufferInfo(own.a, &bi, &ci, &type), VK_SUCCESS);
    // The lookup makes no allocation but has to arrive at the type the real buffer got from the
    // same two infos.
    EXPECT_EQ(type, info.memoryType);
    vmaDestroyBuffer(own.a, buf, a);

    VkImageCreateInfo ii = vk_test_image_info(32, 32, VK_IMAGE_USAGE_SAMPLED_BIT);
    VkImage img;
    VmaAllocationCreateInfo di = {};
    di.usage = VMA_MEMORY_USAGE_AUTO_PREFER_DEVICE;
    ASSERT_EQ(vmaCreateImage(own.a, &ii, &di, &img, &a, nullptr), VK_SUCCESS);
    EXPECT_EQ(totals(own.a).total.statistics.allocationCount, 1u);
    vmaDestroyImage(own.a, img, a);
    EXPECT_EQ(totals(own.a).total.statistics.allocationCount, 0u);
}

TEST_F(vk_mem_alloc, budgets_without_the_budget_extension) {
    // The zeros expected below hold only where the driver reports no budget; with the extension
    // the figures would depend on the device and on other users of its memory.
    if (vk->has_memory_budget) GTEST_SKIP() << "the device has VK_EXT_memory_budget";
    OwnAllocator own(vk, 16 * MiB);
    // One entry per heap, as vmaGetHeapBudgets writes an element for each heap of the device.
    std::vector<VmaBudget> b(vk->mem_props.memoryHeapCount);
    vmaGetHeapBudgets(own.a, b.data());
    for (const VmaBudget& x : b) {
        EXPECT_EQ(x.budget, 0u);
        EXPECT_EQ(x.usage, 0u);
    }
    VkMemoryRequirements mr = {1 * MiB, 256, ~0u};
    VmaAllocationCreateInfo ci = any_type();
    VmaAllocation a;
    VmaAllocationInfo i;
    ASSERT_EQ(vmaAllocateMemory(own.a, &mr, &ci, &a, &i), VK_SUCCESS);
    vmaGetHeapBudgets(own.a, b.data());
    // The budget array is indexed by heap, while the allocation reports its type, so the heap is
    // looked up through the type.
    uint32_t h = vk->mem_props.memoryTypes[i.memoryType].heapIndex;
    // The 1 MiB allocation opened a whole 16 MiB block, and the block is what the heap has lost.
    EXPECT_EQ(b[h].usage, 16 * MiB) << "usage is the blocks' bytes";
    EXPECT_EQ(b[h].budget, 0u);
    EXPECT_EQ(b[h].statistics.blockCount, 1u);
    EXPECT_EQ(b[h].statistics.allocationCount, 1u);
    EXPECT_EQ(b[h].statistics.allocationBytes, 1 * MiB);
    vmaFreeMemory(own.a, a);
}

TEST(vk_mem_alloc_choice, memory_type_by_usage_flags_and_bits) {
    const VkMemoryPropertyFlags DL = VK_MEMORY_PROPERTY_DEVICE_LOCAL_BIT, HV = VK_MEMORY_PROPERTY_HOST_VISIBLE_BIT,
                                HC = VK_MEMORY_PROPERTY_HOST_COHERENT_BIT, CA = VK_MEMORY_PROPERTY_HOST_CACHED_BIT,
                                LZ = VK_MEMORY_PROPERTY_LAZILY_ALLOCATED_BIT;
    VkPhysicalDeviceMemoryProperties p = {};
    p.memoryTypeCount = 5;
    // The position in this list is the type index that the cases expect. Cached memory is found
    // only at index 2, lazily allocated memory only at 4, and memory both local and host visible
    // only at 3.
    VkMemoryPropertyFlags types[] = {DL, HV | HC, HV | HC | CA, DL | HV | HC, DL | LZ};
    for (uint32_t i = 0; i < 5; i++) p.memoryTypes[i] = {types[i], 0};
    p.memoryHeapCount = 1;
    const uint32_t SEQ = VMA_ALLOCATION_CREATE_HOST_ACCESS_SEQUENTIAL_WRITE_BIT,
                   RND = VMA_ALLOCATION_CREATE_HOST_ACCESS_RANDOM_BIT, MAP = VMA_ALLOCATION_CREATE_MAPPED_BIT;
    struct Case {
        const char* what;
        VmaMemoryUsage usage;
        uint32_t flags, bits;
        VkMemoryPropertyFlags required, preferred;
        // In the case with bits 0x6 types 1 and 2 remain, neither of them device local, and plain
        // host memory wins. With bits 0x3 types 0 and 1 remain, but the required cached flag
        // exists only on type 2, so the choice fails.
        int want;   // -1: none fits
    } cases[] = {
        {"device memory", VMA_MEMORY_USAGE_AUTO, 0, ~0u, 0, 0, 0},
        {"sequential writes: plain host memory", VMA_MEMORY_USAGE_AUTO, SEQ | MAP, ~0u, 0, 0, 1},
        {"random access: cached host memory", VMA_MEMORY_USAGE_AUTO, RND | MAP, ~0u, 0, 0, 2},
        {"host access preferring the device", VMA_MEMORY_USAGE_AUTO_PREFER_DEVICE, SEQ, ~0u, 0, 0, 3},
        {"preferring the host", VMA_MEMORY_USAGE_AUTO_PREFER_HOST, 0, ~0u, 0, 0, 1},
        {"required flags only", VMA_MEMORY_USAGE_UNKNOWN, 0, ~0u, DL | HV, 0, 3},
        {"preferred flags only", VMA_MEMORY_USAGE_UNKNOWN, 0, ~0u, 0, CA, 2},
        {"type bits restrict", VMA_MEMORY_USAGE_AUTO, 0, 0x6, 0, 0, 1},
        {"lazy memory on request", VMA_MEMORY_USAGE_UNKNOWN, 0, ~0u, LZ, 0, 4},
        {"nothing has the flags", VMA_MEMORY_USAGE_AUTO, 0, 0x3, CA, 0, -1},
    };
    for (const Case& k : cases) {
        VmaAllocationCreateInfo ci = {};
        ci.usage = k.usage;
        ci.flags = k.flags;
        ci.requiredFlags = k.required;
        ci.preferredFlags = k.preferred;
        uint32_t got = 99;
        VkResult r = vka_choose_type(&p, k.bits, &ci, &got);
        if (k.want < 0) {
            EXPECT_EQ(r, VK_ERROR_FEATURE_NOT_PRESENT) << k.what;
        } else {
            EXPECT_EQ(r, VK_SUCCESS) << k.what;
            EXPECT_EQ(got, (uint32_t)k.want) << k.what;
        }
    }
}

TEST(vk_mem_alloc_choice, flush_ranges_cover_whole_atoms_inside_the_block) {
    struct Case {
        // block_off is where the allocation starts in its block, and off counts from there. In the
        // first case bytes 266 to 366 are meant; rounded outward to atoms of 64 they become 256 to
        // 384, which is 128 bytes.
        VkDeviceSize block_off, off, size, alloc, block, atom, want_off, want_size;
    } cases[] = {
        {256, 10, 100, 1000, 4096, 64, 256, 128},
        {256, 0, VK_WHOLE_SIZE, 1000, 4096, 64, 256, 1024},
        {4000, 0, VK_WHOLE_SIZE, 96, 4096, 256, 3840, 256},   // clamped at the block's end
        {0, 500, 100, 400, 4096, 64, 0, 0},                   // past the allocation: nothing
        {128, 0, 5000, 64, 4096, 1, 128, 64},                 // longer than the allocation
    };
    for (const Case& k : cases) {
        // Both results start at 1, so the zero size expected for the empty range has to be written
        // by the call.
        VkDeviceSize o = 1, s = 1;
        vka_atom_range(k.block_off, k.off, k.size, k.alloc, k.block, k.atom, &o, &s);
        // For an empty range only the size counts; the offset is left unchecked.
        if (k.want_size) {
            EXPECT_EQ(o, k.want_off) << k.block_off << "+" << k.off;
        }
        EXPECT_EQ(s, k.want_size) << k.block_off << "+" << k.off;
    }
}
