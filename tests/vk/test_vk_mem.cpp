// Guest memory on the GPU, on the validated device with guest memory: pool records and the
// resolution of guest ranges (imported, physical and virtual pools), what the GPU reads and
// writes through an import, page generations and change checks over the write watch, shadow
// storage, upload batches with deferred destruction, staging, VRAM figures, the census lines,
// the headroom thread, and an NVN pool initialised twice.
#include <cstring>
#include <random>
#include <string>
#include <vector>

#include "runtime/core/memory.h"
#include "runtime/core/rt.h"
#include "runtime/nvn/nvn.h"
#include "runtime/nvn/nvn_procs.h"
#include "runtime/vk/vk_internal.h"
#include "tests/common/test_util.h"
#include "tests/common/vk_test_util.h"

namespace {

// Drives the Vulkan memory layer with guest addresses and checks what it answers and what the GPU
// sees. A test takes heap memory or a window address, wraps it in a Pool, registers it with
// vk_pool_init and resolves ranges to a buffer and offset. gpu_read and gpu_fill then move bytes
// through upload batches. The heap cursor is shared by all tests and moves forward only, so each
// take is untouched memory. Tests that need other settings set them first and then replace the
// device.
constexpr uint64_t KiB = 1024, MiB = 1024 * KiB;
// One budget for the whole process. Takes are aligned to 2 MiB, so even small ones use up a 2 MiB
// slot and at most 48 fit.
constexpr uint64_t kHeap = 96 * MiB;
// Base address of the physical and virtual test pools. The tests use it as a number for lookups
// and do not read or write through it on the CPU.
constexpr uint64_t kWindow = 0x8000000000ull;
constexpr uint32_t CACHED = NVN_MEMORY_POOL_FLAGS_CPU_CACHED | NVN_MEMORY_POOL_FLAGS_GPU_CACHED;
constexpr uint32_t PHYS = NVN_MEMORY_POOL_FLAGS_PHYSICAL | NVN_MEMORY_POOL_FLAGS_GPU_CACHED | NVN_MEMORY_POOL_FLAGS_CPU_NO_ACCESS;
// A virtual pool has no storage of its own: its pages resolve after vk_pool_map_virtual has tied
// them to a physical pool.
constexpr uint32_t VIRT = NVN_MEMORY_POOL_FLAGS_VIRTUAL | NVN_MEMORY_POOL_FLAGS_GPU_CACHED | NVN_MEMORY_POOL_FLAGS_CPU_NO_ACCESS;

// The heap's start, kept for the exhaustion check, and the cursor of the next take.
uint64_t g_heap, g_heap_next;

// The variable exists for its initialiser, which registers the heap setup; nothing reads it.
[[maybe_unused]] const auto* g_env = add_guest_env({}, [] {
    mem_set_heap_size(kHeap, &g_heap);
    g_heap_next = g_heap;
});

// Fresh write-watched guest memory from the heap, at a 2 MiB boundary.
uint64_t heap_take(uint64_t size) {
    // Rounds up to the next boundary: a cursor at 0x40000 past one gives the address 2 MiB past
    // it, and an aligned cursor stays. Each take thus starts its own write-watch region.
    uint64_t a = (g_heap_next + 2 * MiB - 1) & ~(2 * MiB - 1);
    g_heap_next = a + size;
    // The cursor has already moved here, so once a take has thrown, later ones throw as well.
    if (g_heap_next > g_heap + kHeap) throw std::runtime_error("test heap exhausted");
    return a;
}

// A memory pool's host state, finalised at the end of its scope.
struct Pool {
    // The layer's record is keyed by the address of this member, so a Pool must stay where it was
    // built while it is registered.
    pool_t p;
    Pool(uint64_t mem, uint64_t size, uint32_t flags) {
        p = {};
        p.magic = MAGIC_POOL;
        p.flags = flags;
        p.mem = p.game_mem = (uint8_t*)mem;
        p.size = size;
    }
    // This also runs for pools whose initialisation was refused and for one a test has already
    // finalised, so finalising has to tolerate a pool without a record.
    ~Pool() { vk_pool_fini(&p); }
    uint64_t at(uint64_t off) const { return (uint64_t)p.mem + off; }
};

// The same seed gives the same bytes on each run, so a failed comparison can be repeated.
std::vector<uint8_t> random_bytes(size_t n, uint32_t seed) {
    std::mt19937 rng(seed);
    std::vector<uint8_t> v(n);
    for (auto& b : v) b = (uint8_t)rng();
    return v;
}

// The GPU's copy of n bytes of buf from off, through an upload batch.
std::vector<uint8_t> gpu_read(VkBuffer buf, uint64_t off, uint64_t n) {
    VkBuffer stg;
    VmaAllocation alloc;
    // Passing &alloc makes the caller the owner of the staging buffer, which is why it is
    // destroyed below. With a null pointer the batch would own it.
    uint8_t* mapped = (uint8_t*)vk_staging(n, &stg, &alloc);
    VkCommandBuffer cb = vk_upload_begin();
    VkBufferCopy c = {off, 0, n};
    vkCmdCopyBuffer(cb, buf, stg, 1, &c);
    // Waiting for the batch does not by itself make transfer writes visible to the host; this
    // barrier does.
    VkMemoryBarrier mb = {VK_STRUCTURE_TYPE_MEMORY_BARRIER, nullptr, VK_ACCESS_TRANSFER_WRITE_BIT, VK_ACCESS_HOST_READ_BIT};
    vkCmdPipelineBarrier(cb, VK_PIPELINE_STAGE_TRANSFER_BIT, VK_PIPELINE_STAGE_HOST_BIT, 0, 1, &mb, 0, nullptr, 0, nullptr);
    vk_upload_end();
    // The argument 1 waits for the GPU. Without the wait, the copy out of mapped below could read
    // bytes from before the transfer.
    vk_upload_flush(1);
    // Needed where the staging memory is not host-coherent; on coherent memory it has no effect.
    vmaInvalidateAllocation(g_vk.vma, alloc, 0, VK_WHOLE_SIZE);
    // The bytes must be copied out first, because mapped points into the allocation destroyed
    // next.
    std::vector<uint8_t> out(mapped, mapped + n);
    vmaDestroyBuffer(g_vk.vma, stg, alloc);
    return out;
}

// The GPU fills n bytes of buf from off with the word value, and waits.
void gpu_fill(VkBuffer buf, uint64_t off, uint64_t n, uint32_t value) {
    VkCommandBuffer cb = vk_upload_begin();
    // Vulkan requires the offset and the size of a fill to be multiples of 4.
    vkCmdFillBuffer(cb, buf, off, n, value);
    // Makes the fill visible to the CPU, since the caller compares the filled bytes through the
    // guest address.
    VkMemoryBarrier mb = {VK_STRUCTURE_TYPE_MEMORY_BARRIER, nullptr, VK_ACCESS_TRANSFER_WRITE_BIT, VK_ACCESS_HOST_READ_BIT};
    vkCmdPipelineBarrier(cb, VK_PIPELINE_STAGE_TRANSFER_BIT, VK_PIPELINE_STAGE_HOST_BIT, 0, 1, &mb, 0, nullptr, 0, nullptr);
    vk_upload_end();
    vk_upload_flush(1);
}

VkMemSpan resolve(uint64_t a, uint64_t n) {
    VkMemSpan s;
    // An EXPECT, because the ASSERT macros cannot be used in a function that returns a value. The
    // caller goes on after a failure.
    EXPECT_EQ(vk_mem_resolve(a, n, &s), 1) << std::hex << a << "+" << n;
    return s;
}

bool resolves(uint64_t a, uint64_t n) {
    VkMemSpan s;
    s.offset = 77;
    int r = vk_mem_resolve(a, n, &s);
    if (!r) {
        // Callers may test the buffer alone, so a failed lookup must not leave an old handle
        // behind.
        EXPECT_EQ(s.buffer, VK_NULL_HANDLE) << "a failed lookup clears its answer";
    }
    return r;
}

using vk_mem_pool = VkValidated;
using vk_mem_import = VkValidated;
using vk_mem_generations = VkValidated;
using vk_mem_upload = VkValidated;
using vk_mem_census_lines = VkValidated;
using vk_mem_headroom = VkValidated;

}  // namespace

// ---------------------------------------------------------------------------------------------
// Pools and resolution

TEST_F(vk_mem_pool, imported_pool_resolves_inside_and_not_across_its_end) {
    uint64_t S = heap_take(0x40000);
    Pool pool(S, 0x40000, CACHED);
    ASSERT_EQ(vk_pool_init(&pool.p), 1);
    VkMemSpan s = resolve(S + 256, 512);
    ASSERT_NE(s.buffer, VK_NULL_HANDLE);
    EXPECT_EQ(s.offset, 256u) << "the pool starts on a page: no rounding";
    // The bytes from the address to the end of the import: 0x40000 - 0x100 = 0x3ff00.
    EXPECT_EQ(s.avail, 0x40000u - 256);
    EXPECT_EQ(s.cls, VK_MCLS_HOST_CACHED);
    ASSERT_NE(s.pool, nullptr);
    EXPECT_EQ(s.pool->kind, POOL_IMPORT);
    // An import has a pool record and no VMA allocation; for a physical pool it is the other way
    // round.
    EXPECT_EQ(s.alloc, nullptr);
    // 16 bytes from 0x3fff8 end at 0x40008, 8 bytes past the pool. A range has to fit whole; it is
    // not cut short.
    EXPECT_FALSE(resolves(S + 0x3fff8, 16));
    // Again, from the thread's cache: the same answer.
    VkMemSpan again = resolve(S + 256, 512);
    EXPECT_EQ(again.buffer, s.buffer);
    EXPECT_EQ(again.offset, s.offset);
    EXPECT_EQ(again.avail, s.avail);
    EXPECT_EQ(vk_mem_class_of(S + 100), VK_MCLS_HOST_CACHED);
    // The end address is exclusive: the first byte after the pool belongs to no class.
    EXPECT_EQ(vk_mem_class_of(S + 0x40000), VK_MCLS_NONE);
}

TEST_F(vk_mem_pool, memory_class_of_each_kind_of_pool) {
    uint64_t S = heap_take(0x30000);
    Pool unc(S, 0x10000, NVN_MEMORY_POOL_FLAGS_CPU_UNCACHED), noacc(S + 0x10000, 0x10000, NVN_MEMORY_POOL_FLAGS_CPU_NO_ACCESS),
        none(S + 0x20000, 0x10000, 0), phys(kWindow, 0x10000, PHYS);
    // Iterates over pointers, because a copied Pool would have another address and would finalise
    // itself a second time.
    for (Pool* p : {&unc, &noacc, &none, &phys}) ASSERT_EQ(vk_pool_init(&p->p), 1);
    EXPECT_EQ(resolve(S, 4).cls, VK_MCLS_HOST_UNC);
    EXPECT_EQ(resolve(S + 0x10000, 4).cls, VK_MCLS_HOST_NOACC);
    EXPECT_EQ(resolve(S + 0x20000, 4).cls, VK_MCLS_HOST_UNC) << "neither CPU flag reads as uncached";
    EXPECT_EQ(resolve(kWindow, 4).cls, VK_MCLS_DEVICE);
}

TEST_F(vk_mem_pool, unaligned_pool_is_imported_over_whole_pages) {
    uint64_t S = heap_take(0x3000);
    // The pool covers 0x100 to 0x1100 and so touches two 4 KiB pages, which gives the import range
    // 0 to 0x2000 checked below.
    Pool pool(S + 0x100, 0x1000, CACHED);
    ASSERT_EQ(vk_pool_init(&pool.p), 1);
    VkMemSpan s = resolve(S + 0x100, 16);
    ASSERT_NE(s.pool, nullptr);
    EXPECT_EQ(s.pool->import_lo, S);
    EXPECT_EQ(s.pool->import_hi, S + 0x2000);
    EXPECT_EQ(s.offset, 0x100u);
    // avail counts to the end of the import, 0x1f00 bytes, and not to the pool's end at 0x1100.
    EXPECT_EQ(s.avail, 0x2000u - 0x100);
    EXPECT_FALSE(resolves(S + 0x1100, 1)) << "past the pool, inside the imported page";
}

TEST_F(vk_mem_pool, reinitialising_a_pool_replaces_its_record) {
    uint64_t S = heap_take(0x20000);
    Pool pool(S, 0x10000, CACHED);
    VkMemStats before, after;
    vk_mem_stats(&before);
    ASSERT_EQ(vk_pool_init(&pool.p), 1);
    VkBuffer first = resolve(S, 4).buffer;
    // Taken between the two initialisations, so that the second one is what has to move the
    // generation.
    uint64_t gen = vk_mem_gen();
    pool.p.size = 0x20000;
    ASSERT_EQ(vk_pool_init(&pool.p), 1);
    vk_mem_stats(&after);
    // One more than before, not two: the second initialisation under the same key drops the first
    // record.
    EXPECT_EQ(after.imported_pools, before.imported_pools + 1);
    EXPECT_GT(vk_mem_gen(), gen);
    // 0x18000 lies past the old size of 0x10000, so it resolves through the new record or not at
    // all.
    VkMemSpan s = resolve(S + 0x18000, 4);
    EXPECT_NE(s.buffer, VK_NULL_HANDLE) << "the new size counts";
    (void)first;
}

TEST_F(vk_mem_pool, overlapping_pools_resolve_to_the_containing_one_only) {
    uint64_t S = heap_take(0x30000);
    // a covers 0 to 0x20000 and b covers 0x10000 to 0x30000, so they share 0x10000 to 0x20000.
    Pool a(S, 0x20000, CACHED), b(S + 0x10000, 0x20000, NVN_MEMORY_POOL_FLAGS_CPU_UNCACHED);
    ASSERT_EQ(vk_pool_init(&a.p), 1);
    ASSERT_EQ(vk_pool_init(&b.p), 1);
    EXPECT_EQ(resolve(S + 0x18000, 16).pool->key, &b.p) << "the later start wins where both contain";
    EXPECT_EQ(resolve(S + 0x1000, 16).pool->key, &a.p);
    EXPECT_EQ(resolve(S + 0x28000, 16).pool->key, &b.p);
    // The range runs from 0x8000 to 0x28000: it starts before b and ends after a. The two are not
    // joined, although together they cover it.
    EXPECT_FALSE(resolves(S + 0x8000, 0x20000)) << "spans both, inside neither";
}

TEST_F(vk_mem_pool, a_finalised_pool_no_longer_resolves_from_the_cache) {
    uint64_t S = heap_take(0x10000);
    {
        Pool a(S, 0x10000, CACHED);
        ASSERT_EQ(vk_pool_init(&a.p), 1);
        resolve(S + 64, 64);
        // Repeated so that the answer sits in the thread's cache when the pool goes away at the
        // end of this scope.
        resolve(S + 64, 64);
    }
    // The guest memory is still there; what must be gone is the record together with the cached
    // answer.
    EXPECT_FALSE(resolves(S + 64, 64));
}

TEST_F(vk_mem_pool, physical_pool_has_zeroed_device_memory_that_images_can_share) {
    Pool phys(kWindow, 0x20000, PHYS);
    ASSERT_EQ(vk_pool_init(&phys.p), 1);
    VkMemSpan s = resolve(kWindow + 0x100, 64);
    EXPECT_EQ(s.offset, 0x100u);
    EXPECT_EQ(s.avail, 0x20000u - 0x100);
    ASSERT_NE(s.alloc, nullptr);
    EXPECT_EQ(s.alloc_offset, 0x100u);
    EXPECT_EQ(s.cls, VK_MCLS_DEVICE);
    EXPECT_EQ(s.pool, nullptr);
    // Read back by the GPU, since the window address has no CPU memory behind it. The copy follows
    // the pool's zero fill, which initialisation recorded into an upload batch.
    std::vector<uint8_t> got = gpu_read(s.buffer, 0, 0x20000);
    EXPECT_EQ(got, std::vector<uint8_t>(0x20000, 0)) << "unwritten physical memory reads as zero";
    // A 256x256 texture fits at the start of the pool's memory.
    VkImageCreateInfo ii = vk_test_image_info(64, 64, VK_IMAGE_USAGE_SAMPLED_BIT | VK_IMAGE_USAGE_TRANSFER_DST_BIT);
    VkImage img;
    ASSERT_EQ(vkCreateImage(vk->device, &ii, nullptr, &img), VK_SUCCESS);
    // Binds the image to the pool's own allocation instead of new memory. The image is destroyed
    // before the pool, whose destructor runs at the end of the test.
    EXPECT_EQ(vmaBindImageMemory2(vk->vma, s.alloc, 0, img, nullptr), VK_SUCCESS);
    vkDestroyImage(vk->device, img, nullptr);
}

TEST_F(vk_mem_pool, virtual_pages_resolve_across_consecutive_physical_offsets_only) {
    // With 64 KiB pages, p has four, q has one and v has four that start out unmapped.
    Pool p(kWindow, 0x40000, PHYS), q(kWindow + 0x40000, 0x10000, PHYS), v(kWindow + 0x100000, 0x40000, VIRT);
    for (Pool* x : {&p, &q, &v}) ASSERT_EQ(vk_pool_init(&x->p), 1);
    VkBuffer pbuf = resolve(kWindow, 4).buffer;
    // Each entry gives the physical pool, the offset in it, the offset in the virtual pool and the
    // size. Virtual pages 0 and 1 land on physical 0x10000 and 0x20000, which are consecutive.
    nvn_mapping_t map[2] = {{(uint64_t)&p.p, 0x10000, 0, 0x10000, 0, 0}, {(uint64_t)&p.p, 0x20000, 0x10000, 0x10000, 0, 0}};
    ASSERT_EQ(vk_pool_map_virtual(&v.p, 2, map), 1);
    VkMemSpan s = resolve(v.at(0x1000), 100 * KiB);
    EXPECT_EQ(s.buffer, pbuf);
    // Virtual 0x1000 is in page 0, which maps physical 0x10000, hence 0x11000 in the buffer of p.
    EXPECT_EQ(s.offset, 0x11000u);
    EXPECT_EQ(s.alloc_offset, 0x11000u);
    // The run covers both mapped pages, 0x20000 bytes, less the 0x1000 before the address.
    EXPECT_EQ(s.avail, 0x20000u - 0x1000);
    // 0x8000 + 0x19000 = 0x21000, which is 0x1000 past the mapped run.
    EXPECT_FALSE(resolves(v.at(0x8000), 100 * KiB)) << "runs past the two mapped pages";
    EXPECT_EQ(s.cls, VK_MCLS_DEVICE);
    EXPECT_FALSE(resolves(v.at(0x20000), 4)) << "page 2 is not mapped";

    // Moves page 1 to physical 0x30000. Following on from page 0 would need 0x20000, so a range
    // over both pages has no single buffer span any more.
    nvn_mapping_t gap = {(uint64_t)&p.p, 0x30000, 0x10000, 0x10000, 0, 0};
    ASSERT_EQ(vk_pool_map_virtual(&v.p, 1, &gap), 1);
    EXPECT_FALSE(resolves(v.at(0x1000), 100 * KiB)) << "page 1 maps another offset";
    // 0x8000 to 0x10000 stays inside page 0, so the break at page 1 does not matter.
    EXPECT_TRUE(resolves(v.at(0x8000), 0x8000));
    nvn_mapping_t other = {(uint64_t)&q.p, 0, 0x10000, 0x10000, 0, 0};
    ASSERT_EQ(vk_pool_map_virtual(&v.p, 1, &other), 1);
    EXPECT_FALSE(resolves(v.at(0x1000), 100 * KiB)) << "page 1 maps another pool";

    // Unmapping, and a finalised physical pool unmaps its pages.
    nvn_mapping_t unmap = {0, 0, 0x10000, 0x10000, 0, 0};
    // A mapping whose pool is 0 takes the page out.
    ASSERT_EQ(vk_pool_map_virtual(&v.p, 1, &unmap), 1);
    EXPECT_FALSE(resolves(v.at(0x10000), 4));
    // Page 0 still maps p at this point, so its lookup fails because p is gone and not because of
    // an unmap request. The destructor finalises p once more later.
    vk_pool_fini(&p.p);
    EXPECT_FALSE(resolves(v.at(0), 4));
}

TEST_F(vk_mem_pool, map_virtual_naming_an_unknown_physical_pool_keeps_earlier_requests) {
    Pool p(kWindow, 0x10000, PHYS), v(kWindow + 0x100000, 0x20000, VIRT);
    ASSERT_EQ(vk_pool_init(&p.p), 1);
    ASSERT_EQ(vk_pool_init(&v.p), 1);
    // Never passed to vk_pool_init, so its address is no known key.
    pool_t stranger = {};
    // Request 0 is valid and request 1 is not. They are applied in order with no rollback, so the
    // call returns 0 and page 0 stays mapped.
    nvn_mapping_t rq[2] = {{(uint64_t)&p.p, 0, 0, 0x10000, 0, 0}, {(uint64_t)&stranger, 0, 0x10000, 0x10000, 0, 0}};
    std::string log;
    int r = -1;
    log = capture_stderr([&] { r = vk_pool_map_virtual(&v.p, 2, rq); });
    EXPECT_EQ(r, 0);
    // The message holds a pointer, so the expected text has to be built at run time.
    char want[160];
    snprintf(want, sizeof want, "vk: MapVirtual request 1 names physical pool %p that has no Vulkan memory", (void*)&stranger);
    EXPECT_NE(log.find(want), std::string::npos) << log;
    EXPECT_NE(log.find("vk: MapVirtual on pool"), std::string::npos) << log;
    EXPECT_TRUE(resolves(v.at(0), 4)) << "the first request stays applied";
    // Not a virtual pool at all.
    EXPECT_EQ(vk_pool_map_virtual(&p.p, 1, rq), 0);
}

TEST_F(vk_mem_pool, gpu_only_pool_without_physical_memory_gets_no_record) {
    uint64_t S = heap_take(0x10000);
    Pool pool(S, 0x10000, NVN_MEMORY_POOL_FLAGS_GPU_NO_ACCESS | NVN_MEMORY_POOL_FLAGS_CPU_CACHED);
    VkMemStats before, after;
    vk_mem_stats(&before);
    // The call reports success although it makes no record: the import count stays the same and
    // the range does not resolve.
    EXPECT_EQ(vk_pool_init(&pool.p), 1);
    vk_mem_stats(&after);
    EXPECT_EQ(after.imported_pools, before.imported_pools);
    EXPECT_FALSE(resolves(S, 4));
}

TEST_F(vk_mem_pool, pool_before_the_device_is_refused) {
    vk_test_shutdown();
    uint64_t S = heap_take(0x10000);
    Pool pool(S, 0x10000, CACHED);
    // Starts at -1 so that the 0 checked below must come from the call.
    int r = -1;
    std::string log = capture_stderr([&] { r = vk_pool_init(&pool.p); });
    EXPECT_EQ(r, 0);
    EXPECT_NE(log.find("vk: MemoryPoolInitialize before vk_init"), std::string::npos) << log;
    // The fixture's pointer belonged to the device that was shut down. It is renewed before the
    // pool's destructor and the fixture's teardown run.
    vk = vk_test_device();
}

TEST(vk_mem_mode, memory_mode_from_the_setting_and_the_machine) {
    struct Case {
        // A null value stands for an unset variable.
        const char* value;
        int uma, shadow;
        // System memory in MiB, which the reason prints in GiB: 16384 / 1024 = 16.0. With uma and
        // no shadow storage, 16 GiB gives mirror and 8 GiB gives import.
        double mib;
        int want;
        const char* reason;
    } cases[] = {
        {nullptr, 0, 0, 4000, VK_MEM_MIRROR, "auto, discrete gpu"},
        {"auto", 1, 0, 16384, VK_MEM_MIRROR, "auto, uma with 16.0 GiB of system memory"},
        {nullptr, 1, 0, 8192, VK_MEM_IMPORT, "auto, uma with 8.0 GiB of system memory"},
        {nullptr, 1, 1, 32768, VK_MEM_IMPORT, "auto, uma with shadow storage"},
        {"import", 0, 0, 32768, VK_MEM_IMPORT, "QUIL_MEMORY=import"},
        {"mirror", 1, 1, 1024, VK_MEM_MIRROR, "QUIL_MEMORY=mirror"},
        {"verify", 1, 0, 1024, VK_MEM_VERIFY, "QUIL_MEMORY=verify"},
        {"fast", 0, 0, 1024, VK_MEM_MIRROR, "auto, discrete gpu"},
    };
    for (const Case& k : cases) {
        char why[96];
        int got = -1;
        // A valid explicit setting wins over the machine: mirror holds with shadow storage on, and
        // import holds on a discrete GPU. Under auto, shadow storage gives import even with 32
        // GiB.
        std::string log = capture_stderr([&] { got = vk_mem_mode_for(k.value, k.uma, k.shadow, k.mib, why, sizeof why); });
        EXPECT_EQ(got, k.want) << (k.value ? k.value : "unset");
        EXPECT_STREQ(why, k.reason);
        // An unknown value counts as auto and is logged, so the reason names auto and not the
        // setting.
        if (k.value && strcmp(k.value, "fast") == 0) {
            EXPECT_NE(log.find("mem: QUIL_MEMORY=fast is not import, mirror, verify or auto: auto"), std::string::npos);
        }
    }
}

TEST(vk_mem_mode, memory_class_of_a_device) {
    // Builds memory properties from pairs of heap size and device-local flag; everything not set
    // stays zero.
    auto mem = [](std::initializer_list<std::pair<uint64_t, bool>> heaps) {
        VkPhysicalDeviceMemoryProperties m = {};
        for (auto& h : heaps)
            m.memoryHeaps[m.memoryHeapCount++] = {h.first, h.second ? (VkMemoryHeapFlags)VK_MEMORY_HEAP_DEVICE_LOCAL_BIT : 0u};
        return m;
    };
    const uint64_t G = 1ull << 30;
    // The first two cases are settled by the device type. The other three are discrete by type and
    // settled by their heaps: one of 512 MiB is under the 1 GiB minimum, and two that are both
    // device-local leave no separate host memory.
    struct Case {
        VkPhysicalDeviceType type;
        VkPhysicalDeviceMemoryProperties m;
        const char* cls;
        const char* reason;
    } cases[] = {
        {VK_PHYSICAL_DEVICE_TYPE_INTEGRATED_GPU, mem({{8 * G, true}}), "uma", "integrated gpu"},
        {VK_PHYSICAL_DEVICE_TYPE_CPU, mem({{2 * G, true}}), "uma", "not a discrete gpu"},
        {VK_PHYSICAL_DEVICE_TYPE_DISCRETE_GPU, mem({{512 << 20, true}, {16 * G, false}}), "uma",
         "no device-local heap of 1 GiB or more"},
        {VK_PHYSICAL_DEVICE_TYPE_DISCRETE_GPU, mem({{8 * G, true}, {256 << 20, true}}), "uma", "every heap is device-local"},
        {VK_PHYSICAL_DEVICE_TYPE_DISCRETE_GPU, mem({{8 * G, true}, {16 * G, false}}), "discrete",
         "device-local heap separate from host memory"},
    };
    for (const Case& k : cases) {
        VkPhysicalDeviceProperties p = {};
        p.deviceType = k.type;
        const char* reason = nullptr;
        EXPECT_STREQ(vk_mem_class_for(&p, &k.m, &reason), k.cls) << k.reason;
        EXPECT_STREQ(reason, k.reason);
    }
}

// ---------------------------------------------------------------------------------------------
// What the GPU sees through an import

TEST_F(vk_mem_import, gpu_reads_and_writes_the_guest_bytes_themselves) {
    uint64_t S = heap_take(0x20000);
    std::vector<uint8_t> bytes = random_bytes(0x20000, 19);
    // Written before the pool exists: an import exposes the same memory, so no upload is needed
    // for the GPU to see it.
    memcpy((void*)S, bytes.data(), bytes.size());
    Pool pool(S, 0x20000, CACHED);
    ASSERT_EQ(vk_pool_init(&pool.p), 1);
    // 0x1234 is not page-aligned, so the read is right only if the offset inside the buffer is.
    VkMemSpan s = resolve(S + 0x1234, 4096);
    std::vector<uint8_t> got = gpu_read(s.buffer, s.offset, 4096);
    EXPECT_EQ(got, std::vector<uint8_t>(bytes.begin() + 0x1234, bytes.begin() + 0x1234 + 4096));

    VkMemSpan w = resolve(S + 0x8000, 256);
    // 256 bytes are the 64 words checked below, read straight from guest memory with no copy back.
    gpu_fill(w.buffer, w.offset, 256, 0xdeadbeef);
    const uint32_t* words = (const uint32_t*)(S + 0x8000);
    for (int i = 0; i < 64; i++) ASSERT_EQ(words[i], 0xdeadbeefu) << i;
    // 0x8100 is the first byte after the fill, where the random bytes must have survived.
    EXPECT_EQ(memcmp((const void*)(S + 0x8100), bytes.data() + 0x8100, 256), 0) << "nothing past the fill";
}

// ---------------------------------------------------------------------------------------------
// Page generations and change checks

TEST_F(vk_mem_generations, host_writes_stamp_their_pages) {
    uint64_t S = heap_take(0x10000);
    // A page that has had no stamp reads as generation 0; this depends on the heap not handing out
    // used memory again.
    EXPECT_EQ(vk_mem_page_gen(S), 0u);
    // Bytes 10 to 5009 touch pages 0 and 1, so both get the same stamp and page 2 at 8192 gets
    // none.
    vk_guest_written(S + 10, 5000);
    uint32_t g = vk_mem_page_gen(S);
    EXPECT_GT(g, 0u);
    EXPECT_EQ(vk_mem_page_gen(S + 4096), g);
    EXPECT_EQ(vk_mem_page_gen(S + 8192), 0u);
    vk_guest_written(S + 8192, 0);
    EXPECT_EQ(vk_mem_page_gen(S + 8192), 0u) << "an empty write stamps nothing";
    uint32_t before = vk_mem_gen_now();
    vk_guest_written(kWindow + 4096, 4096);
    EXPECT_EQ(vk_mem_gen_now(), before) << "GPU-window addresses are not guest memory";
}

TEST_F(vk_mem_generations, a_cpu_write_is_seen_once) {
    uint64_t S = heap_take(0x10000);
    uint32_t now = 0;
    // The result is ignored: the call uses up earlier writes, so that now becomes a clean starting
    // point.
    vk_mem_changed(S, 0x10000, 0, &now);   // takes what was written before
    uint32_t since = now;
    EXPECT_EQ(vk_mem_changed(S, 0x10000, since, &now), 0);
    since = now;
    ((volatile uint8_t*)S)[0x4321] = 7;
    // The write went to 0x4321, in the page at 0x4000. The query finds it, and now moves past it.
    EXPECT_EQ(vk_mem_changed(S + 0x4000, 0x1000, since, &now), 1);
    // Asks with the newer generation, after which the same write no longer counts as a change.
    EXPECT_EQ(vk_mem_changed(S + 0x4000, 0x1000, now, &now), 0);
    EXPECT_EQ(vk_mem_changed(S + 0x5000, 0x1000, since, &now), 0) << "another page";
    uint32_t kept = 99;
    // An empty range is unchanged by definition and hands the caller's generation back as it was.
    EXPECT_EQ(vk_mem_changed(S, 0, 5, &kept), 0);
    EXPECT_EQ(kept, 5u);
}

TEST_F(vk_mem_generations, ranges_outside_the_write_watch_are_untracked) {
    uint64_t k = mem_kernel_alloc(0x2000, 4096);
    uint32_t now;
    // -1 means the layer cannot tell. A caller must keep it apart from 0, which promises that
    // nothing was written.
    EXPECT_EQ(vk_mem_changed(k, 0x2000, 0, &now), -1);
    EXPECT_EQ(vk_mem_changed_snap(k, 0x2000, 0, 3, &now), -1);
    EXPECT_EQ(vk_mem_changed(kWindow, 0x1000, 0, &now), -1);
    mem_kernel_free(k, 0x2000);
}

TEST_F(vk_mem_generations, frozen_regions_are_answered_without_a_query) {
    // Freezing works on whole 2 MiB regions, hence a take of exactly one.
    uint64_t R = heap_take(2 * MiB);
    ASSERT_EQ(mem_freeze(R), 1);
    uint64_t q[6];
    // Reading the counters starts them afresh, so this first reading is dropped and q[0] below
    // covers the one check in between.
    vk_mem_query_stats(q);
    uint32_t now;
    EXPECT_EQ(vk_mem_changed(R + 0x1000, 0x10000, vk_mem_gen_now(), &now), 0);
    vk_mem_query_stats(q);
    EXPECT_EQ(q[0], 0u) << "no write-watch query for a frozen region";
    uint32_t since = now;
    ((volatile uint8_t*)R)[0x2000] = 1;   // thaws the region
    EXPECT_FALSE(mem_frozen(R));
    // After the thaw the region is back under the write watch, and the write that caused the thaw
    // must be reported too.
    EXPECT_EQ(vk_mem_changed(R, 2 * MiB, since, &now), 1);
}

TEST_F(vk_mem_generations, snapshots_query_each_region_once_per_epoch) {
    uint64_t S = heap_take(4 * MiB);
    uint32_t now, since;
    uint64_t checks, calls, untracked;
    vk_mem_snap_stats(&checks, &calls, &untracked);
    // since is 0, so the result may be 0 or 1 depending on the memory's past; anything but
    // untracked will do. Epoch 11 now has its snapshot.
    ASSERT_GE(vk_mem_changed_snap(S, 4 * MiB, 0, 11, &since), 0);
    vk_mem_snap_stats(&checks, &calls, &untracked);
    EXPECT_EQ(calls, 1u) << "two regions, one run";
    ((volatile uint8_t*)S)[100] = 1;
    // The write came after the snapshot of epoch 11, so within that epoch it stays hidden.
    EXPECT_EQ(vk_mem_changed_snap(S, 4 * MiB, since, 11, &now), 0) << "the epoch's snapshot is kept";
    vk_mem_snap_stats(&checks, &calls, &untracked);
    EXPECT_EQ(calls, 0u);
    // The check itself is counted even though the kept snapshot answered it without a query.
    EXPECT_EQ(checks, 1u);
    EXPECT_EQ(vk_mem_changed_snap(S, 4 * MiB, since, 12, &now), 1) << "a new epoch queries again";
    EXPECT_EQ(vk_mem_changed_snap(S + 2 * MiB, 4096, since, 12, &now), 0) << "the other region was not written";
}

TEST_F(vk_mem_generations, capture_queries_join_pools_across_small_gaps) {
    // Two pools with one unused 2 MiB region between them.
    const uint64_t a = heap_take(2 * MiB);
    // The result is dropped on purpose: this take is the hole. All three takes are whole regions,
    // so they lie side by side.
    heap_take(2 * MiB);
    const uint64_t b = heap_take(2 * MiB);
    Pool pa(a, 2 * MiB, NVN_MEMORY_POOL_FLAGS_CPU_CACHED), pb(b, 2 * MiB, NVN_MEMORY_POOL_FLAGS_CPU_CACHED);
    ASSERT_EQ(vk_pool_init(&pa.p), 1);
    ASSERT_EQ(vk_pool_init(&pb.p), 1);
    struct Case {
        uint32_t gap;
        // The expected runs and bytes. With gap 0 the pools are two runs of 2 MiB; from gap 1 on
        // they are one run of 6 MiB, which includes the unused region.
        uint64_t runs, bytes;
    } cases[] = {{0, 2, 4 * MiB}, {1, 1, 6 * MiB}, {2, 1, 6 * MiB}};
    for (const Case& c : cases) {
        uint64_t runs, bytes;
        vk_mem_capture_query(c.gap, &runs, &bytes);
        EXPECT_EQ(runs, c.runs) << "gap " << c.gap;
        EXPECT_EQ(bytes, c.bytes) << "gap " << c.gap;
    }
}

TEST_F(vk_mem_generations, idle_regions_freeze_after_the_idle_epochs_unless_switched_off) {
    struct Case {
        const char* idle;
        bool freezes;
    } cases[] = {{"2", true}, {"0", false}};
    // Keeps counting across both cases, so each snapshot has a new epoch and really queries.
    uint32_t epoch = 100;
    for (const Case& k : cases) {
        // Set before the device is made again, so that the new device starts with this value. It
        // is restored at the end of each round.
        ScopedEnv idle("QUIL_FREEZE_IDLE", k.idle);
        vk_test_shutdown();
        ASSERT_NE(vk = vk_test_device(), nullptr);
        uint64_t R = heap_take(2 * MiB);
        uint32_t now;
        // Three epochs pass without a write, more than the limit of 2 in the first case.
        for (int e = 0; e < 3; e++) vk_mem_epoch_advance();
        // Brings the region into the layer's view; the freeze pass then decides about it.
        vk_mem_changed_snap(R, 2 * MiB, 0, epoch++, &now);
        vk_mem_freeze_pass();
        EXPECT_EQ(mem_frozen(R) != 0, k.freezes) << "QUIL_FREEZE_IDLE=" << k.idle;
        // Undoes the freeze, so that the memory is left as ordinary watched memory in either case.
        mem_thaw(R, 2 * MiB);
    }
    // Drops the device made under the last setting, so the next test does not inherit it.
    vk_test_shutdown();
}

// ---------------------------------------------------------------------------------------------
// Upload batches, deferred destruction, staging, VRAM and statistics

TEST_F(vk_mem_upload, flush_without_a_batch_only_collects_and_a_waiting_flush_waits) {
    // Closes whatever batch was open, so that seq is a settled starting point. Further flushes
    // return the same number until something is recorded.
    uint64_t seq = vk_upload_flush(0);
    EXPECT_EQ(vk_upload_flush(0), seq) << "no batch was opened";
    VkMemStats st;
    vk_mem_stats(&st);
    EXPECT_EQ(st.upload_batches, seq);
    Pool phys(kWindow, 0x10000, PHYS);   // records a fill into a new batch
    ASSERT_EQ(vk_pool_init(&phys.p), 1);
    uint64_t after = vk_upload_flush(1);
    EXPECT_EQ(after, seq + 1);
    // A flush with 1 returns after its batch is done, so the finished number has reached it.
    EXPECT_GE(vk_upload_done_seq(), after);
}

TEST_F(vk_mem_upload, deferred_image_waits_for_its_batch_and_the_timeline) {
    vk_sync_start();
    VkImageCreateInfo ii = vk_test_image_info(16, 16, VK_IMAGE_USAGE_SAMPLED_BIT);
    VkImage img;
    ASSERT_EQ(vkCreateImage(vk->device, &ii, nullptr, &img), VK_SUCCESS);
    // A submission value noted beyond what the GPU has reached.
    uint64_t ahead = vk_sync_reserved() + 1;
    vk_mem_note_submit(ahead);
    // Other releases may be waiting already, so the checks are relative to this count.
    int base = vk_mem_pending_releases();
    vk_upload_begin();
    // The image now has two conditions to meet: this batch must finish, and the timeline must
    // reach the value noted above. The next steps meet them one at a time.
    vk_defer_image(img, nullptr);
    vk_upload_end();
    vk_mem_collect();
    EXPECT_EQ(vk_mem_pending_releases(), base + 1) << "its batch is still open";
    vk_upload_flush(1);
    EXPECT_EQ(vk_mem_pending_releases(), base + 1) << "the timeline has not reached the noted value";
    // An empty submission is enough to signal the value and meets the second condition.
    EXPECT_EQ(vk_sync_submit(nullptr, 0), ahead);
    // The timeout is in nanoseconds: ten seconds.
    ASSERT_EQ(vk_sync_fence_wait(ahead, 10'000'000'000ull), 1);
    // Reaching the value frees nothing by itself; the collect destroys the image.
    vk_mem_collect();
    EXPECT_EQ(vk_mem_pending_releases(), base);
    vk_defer_view(VK_NULL_HANDLE);
    EXPECT_EQ(vk_mem_pending_releases(), base) << "null handles are ignored";
}

TEST_F(vk_mem_upload, large_staging_requests_bypass_the_staging_pool) {
    VkBuffer b;
    VmaAllocation a;
    ASSERT_NE(vk_staging(1 * MiB, &b, &a), nullptr);
    VmaPool pool = vk_staging_pool();
    ASSERT_NE(pool, nullptr);
    VmaStatistics s;
    vmaGetPoolStatistics(vk->vma, pool, &s);
    EXPECT_EQ(s.blockCount, 2u);
    // Two blocks make 128 MiB, so a block has 64 MiB. The 48 MiB request below would fit in one
    // and still goes elsewhere, so the limit is lower than the block size.
    EXPECT_EQ(s.blockBytes, 128 * MiB);
    EXPECT_EQ(s.allocationCount, 1u);
    VkBuffer big;
    VmaAllocation big_a;
    uint8_t* p = (uint8_t*)vk_staging(48 * MiB, &big, &big_a);
    ASSERT_NE(p, nullptr);
    // Touches the last byte to show that the mapping covers the whole request.
    p[48 * MiB - 1] = 1;
    vmaGetPoolStatistics(vk->vma, pool, &s);
    EXPECT_EQ(s.allocationCount, 1u) << "48 MiB come from the default blocks";
    // Both were returned with their allocations, so the test frees them; otherwise the final count
    // could not be 0.
    vmaDestroyBuffer(vk->vma, b, a);
    vmaDestroyBuffer(vk->vma, big, big_a);
    // A batch's own staging buffer is freed when the batch retires.
    VkBuffer own;
    vk_upload_begin();
    vk_staging(4096, &own, nullptr);
    vk_upload_end();
    vk_upload_flush(1);
    vmaGetPoolStatistics(vk->vma, pool, &s);
    EXPECT_EQ(s.allocationCount, 0u);
}

TEST_F(vk_mem_upload, vram_without_a_budget_is_the_device_local_heaps) {
    if (vk->has_memory_budget) GTEST_SKIP() << "the device has VK_EXT_memory_budget";
    uint64_t heaps = 0;
    for (uint32_t h = 0; h < vk->mem_props.memoryHeapCount; h++)
        if (vk->mem_props.memoryHeaps[h].flags & VK_MEMORY_HEAP_DEVICE_LOCAL_BIT) heaps += vk->mem_props.memoryHeaps[h].size;
    // One entry per heap, because vmaGetHeapBudgets writes as many as the device has.
    std::vector<VmaBudget> b(vk->mem_props.memoryHeapCount);
    vmaGetHeapBudgets(vk->vma, b.data());
    uint64_t usage = 0;
    // Adds up the blocks VMA holds, including their unused parts, since those take up device
    // memory too.
    for (uint32_t h = 0; h < vk->mem_props.memoryHeapCount; h++)
        if (vk->mem_props.memoryHeaps[h].flags & VK_MEMORY_HEAP_DEVICE_LOCAL_BIT) usage += b[h].statistics.blockBytes;
    // Start values that differ from the answers on an ordinary device, so a result that was not
    // written shows up.
    uint64_t used = 1, budget = 1;
    int exact = 7;
    EXPECT_EQ(vk_mem_vram(&used, &budget, &exact), 1);
    EXPECT_EQ(budget, heaps);
    EXPECT_EQ(used, usage);
    // 0 marks the figures as an estimate from heap sizes and VMA's own blocks.
    EXPECT_EQ(exact, 0);
}

// ---------------------------------------------------------------------------------------------
// Census lines

TEST_F(vk_mem_census_lines, census_at_frame_600_lists_pool_groups_and_traffic) {
    uint64_t S = heap_take(0x40000);
    // Two pools of 128 KiB make 0.25 MiB, printed as 0.2, and one of 64 KiB is 0.0625 MiB, printed
    // as 0.1.
    Pool a(S, 0x20000, CACHED), b(S + 0x20000, 0x20000, CACHED), phys(kWindow, 0x10000, PHYS);
    for (Pool* p : {&a, &b, &phys}) ASSERT_EQ(vk_pool_init(&p->p), 1);
    // Traffic is printed as MiB per frame: 600 MiB over 600 frames gives 1.00 in the first column.
    vk_mem_count(VK_MCLS_HOST_CACHED, 0, 600 * MiB);
    // Kind 7 is the last column: 60 MiB over 600 frames gives 0.100.
    vk_mem_count(VK_MCLS_DEVICE, 7, 60 * MiB);
    vk_mem_count(6, 0, 1);   // out of range: ignored
    std::string log = capture_stderr([] { vk_mem_census(600); });
    EXPECT_NE(log.find("mem: census at frame 600: import 2 pools 0.2 MiB (0 without a GPU buffer), physical 1 pools 0.1 MiB, "
                       "virtual 0 pools 0.0 MiB of address space"),
              std::string::npos)
        << log;
    // Pools with the same kind and flags share a line, so a and b appear as one group.
    EXPECT_NE(log.find("mem:   import 0x24 CPU_CACHED|GPU_CACHED: 2 pools, 0.2 MiB"), std::string::npos) << log;
    EXPECT_NE(log.find("mem:   physical 0x121 CPU_NO_ACCESS|GPU_CACHED|PHYSICAL: 1 pools, 0.1 MiB"), std::string::npos) << log;
    EXPECT_NE(log.find("mem:   host CPU_CACHED: 1.00 0.00 0.00 0.00 0.000 0.00 0.00 0.000"), std::string::npos) << log;
    EXPECT_NE(log.find("mem:   device: 0.00 0.00 0.00 0.00 0.000 0.00 0.00 0.100"), std::string::npos) << log;
    // Other threads of the device (the shader cache's loader) may log meanwhile.
    const std::string between = capture_stderr([] { vk_mem_census(601); });
    EXPECT_EQ(count_of(between, "[host] mem: "), 0) << "nothing between census frames\n" << between;
}

TEST(vk_mem_census_names, pool_flags_are_named_in_bit_order) {
    struct Case {
        uint32_t flags;
        const char* want;
    } cases[] = {
        {0, "none"},
        {0x1, "CPU_NO_ACCESS"},
        {0x24, "CPU_CACHED|GPU_CACHED"},
        {0x3ff, "CPU_NO_ACCESS|CPU_UNCACHED|CPU_CACHED|GPU_NO_ACCESS|GPU_UNCACHED|GPU_CACHED|SHADER_CODE|COMPRESSIBLE|"
                "PHYSICAL|VIRTUAL"},
        {0x400, "none"},
    };
    // 0x3ff sets all ten named bits. 0x400 lies just above them and has no name, so it reads the
    // same as no flags.
    for (const Case& k : cases) {
        char buf[256];
        vk_pool_flag_names(k.flags, buf, sizeof buf);
        EXPECT_STREQ(buf, k.want) << std::hex << k.flags;
    }
}

// ---------------------------------------------------------------------------------------------
// Headroom

TEST_F(vk_mem_headroom, switched_off_the_allocator_gets_no_callbacks) {
    EXPECT_NE(vk_headroom_callbacks(), nullptr);
    // The setting is read on each call, so the change counts without a new device.
    ScopedEnv off("QUIL_VRAM_HEADROOM", "0");
    EXPECT_EQ(vk_headroom_callbacks(), nullptr);
}

TEST_F(vk_mem_headroom, without_a_budget_nothing_is_allocated_ahead) {
    if (vk->has_memory_budget) GTEST_SKIP() << "the device has VK_EXT_memory_budget";
    VmaTotalStatistics before, after;
    vmaCalculateStatistics(vk->vma, &before);
    // Runs one step on this thread with every bit of the argument set. The statistics around it
    // must match, because without a budget there is no telling how much may be taken.
    vk_headroom_step(~0ull);
    vmaCalculateStatistics(vk->vma, &after);
    EXPECT_EQ(after.total.statistics.blockCount, before.total.statistics.blockCount);
    EXPECT_EQ(after.total.statistics.allocationCount, before.total.statistics.allocationCount);
}

TEST_F(vk_mem_headroom, a_block_made_elsewhere_gets_the_next_one_made_ahead) {
    // Runs in a child process, so the pretended budget and the headroom thread's allocations do
    // not reach other tests.
    in_child([] {
        VkCtx* vk = vk_test_device();
        ASSERT_NE(vk, nullptr);
        // Stands in for a real budget, without which the step would allocate nothing.
        vk_headroom_test_budget = vk->mem_props.memoryHeaps[0].size;
        // A dedicated block of 32 MiB or more on this thread.
        VkMemoryRequirements big = {40 * MiB, 256, 1u};
        VmaAllocationCreateInfo ci = {};
        // Dedicated memory gets a block of its own, so this allocation adds exactly 40 MiB to the
        // block total and leaves no room for others to share.
        ci.flags = VMA_ALLOCATION_CREATE_DEDICATED_MEMORY_BIT;
        VmaAllocation a;
        // The block size VMA prefers by default: 256 MiB for heaps above 1 GiB and an eighth of
        // the heap otherwise, so a 1 GiB heap gives 128 MiB.
        uint64_t heap = vk->mem_props.memoryHeaps[0].size, block = heap > (1ull << 30) ? 256 * MiB : heap / 8;
        VmaTotalStatistics s;
        std::string log = capture_stderr([&] {
            ASSERT_EQ(vmaAllocateMemory(vk->vma, &big, &ci, &a, nullptr), VK_SUCCESS);
            int64_t made = 0, other = 0;
            // The block is made on another thread, so the test polls for up to 1000 times 10 ms,
            // about ten seconds.
            for (int i = 0; i < 1000; i++) {
                vk_headroom_counts(&made, &other);
                vmaCalculateStatistics(vk->vma, &s);
                // Two allocations are the 40 MiB one and the anchor inside the new block. Waiting
                // for both keeps the sums below from being read half way.
                if (made && s.memoryType[0].statistics.allocationCount == 2) break;
                plat_sleep_ms(10);
            }
            EXPECT_EQ(made, 1);
            EXPECT_EQ(other, 1);
            EXPECT_EQ(s.memoryType[0].statistics.blockBytes, block + 40 * MiB);
            EXPECT_EQ(s.memoryType[0].statistics.allocationBytes, block / 2 + 40 * MiB) << "the anchor holds half a block";
            // Has to happen inside the capture, or the thread could log after stderr is restored.
            vk_headroom_stop();   // waits for the thread's step, its log line included
        });
        char want[200];
        snprintf(want, sizeof want,
                 "vk: headroom: a %.0f MiB block of memory type 0 allocated ahead (1 so far; 1 allocations of 32 MiB or "
                 "more on other threads)",
                 block / 1048576.0);
        EXPECT_NE(log.find(want), std::string::npos) << log;
        vmaFreeMemory(vk->vma, a);
    });
}

TEST_F(vk_mem_headroom, a_second_device_gets_its_own_thread) {
    in_child([] {
        ASSERT_NE(vk_test_device(), nullptr);
        const char* line = "vk: headroom: the next VMA block of each memory type in use is allocated on a background";
        // Stopping and starting stands for a second device: the start must launch a thread again
        // and log its line.
        std::string log = capture_stderr([] {
            vk_headroom_stop();
            vk_headroom_start();
        });
        EXPECT_NE(log.find(line), std::string::npos) << log;
        // The thread is already running, so this start does nothing, which shows as a missing log
        // line.
        log = capture_stderr([] { vk_headroom_start(); });
        EXPECT_EQ(log.find(line), std::string::npos) << "one thread at a time\n" << log;
        vk_headroom_stop();
    });
}

// ---------------------------------------------------------------------------------------------
// The NVN layer on this back end

TEST_F(vk_mem_pool, nvn_pool_initialised_twice_gives_its_old_record_up) {
    rt_config()->gpu = "vulkan";
    ASSERT_STREQ(gfx_backend()->name, "vulkan");
    uint64_t S = heap_take(0x20000);
    // Host arrays serve as the guest's pool and builder objects, and their addresses are passed as
    // the guest pointers.
    alignas(16) uint8_t pool[256] = {}, builder[64] = {};
    Cpu c = {};
    const uint64_t P = (uint64_t)pool, B = (uint64_t)builder;
    // Defaults go in first, so that they cannot overwrite the storage and flags set next.
    nvn_call(&c, nvnp_nvnMemoryPoolBuilderSetDefaults, {B});
    nvn_call(&c, nvnp_nvnMemoryPoolBuilderSetStorage, {B, S, 0x20000});
    nvn_call(&c, nvnp_nvnMemoryPoolBuilderSetFlags, {B, CACHED});
    VkMemStats st0, st1;
    vk_mem_stats(&st0);
    ASSERT_EQ(nvn_call(&c, nvnp_nvnMemoryPoolInitialize, {P, B}), 1u);
    // Initialises the same object again with no finalise in between, as a guest may do. The count
    // below must go up by one and not by two.
    ASSERT_EQ(nvn_call(&c, nvnp_nvnMemoryPoolInitialize, {P, B}), 1u);
    vk_mem_stats(&st1);
    EXPECT_EQ(st1.imported_pools, st0.imported_pools + 1);
    EXPECT_TRUE(resolves(S, 16));
    nvn_call(&c, nvnp_nvnMemoryPoolFinalize, {P});
    vk_mem_stats(&st1);
    // One finalise is enough to get back to the starting count, which would fail if the first
    // record were still held.
    EXPECT_EQ(st1.imported_pools, st0.imported_pools);
    EXPECT_FALSE(resolves(S, 16));
    // Nothing of either initialisation is left for the device's destruction to report.
    vk_test_shutdown();
    vk = vk_test_device();
}

// ---------------------------------------------------------------------------------------------
// Shadow storage

namespace {

// A device made with QUIL_SHADOW=1; the next test gets a device with the settings it had.
class vk_mem_shadow : public VkValidated {
  protected:
    // Held by pointer because the setting has to last from SetUp to TearDown, across both device
    // changes.
    ScopedEnv* shadow = nullptr;
    std::string log;
    void SetUp() override {
        shadow = new ScopedEnv("QUIL_SHADOW", "1");
        vk_test_shutdown();
        // The setting takes effect when a device is made, so the old one is shut down first. The
        // creation log is kept for the first test to check.
        log = capture_stderr([] { vk_test_device(); });
        // Runs last, so that the fixture picks up the device made just above.
        VkValidated::SetUp();
    }
    void TearDown() override {
        // The base teardown goes first, while the device still exists. The setting is restored
        // last, before the next test makes its device.
        VkValidated::TearDown();
        vk_test_shutdown();
        delete shadow;
    }
    // A shadowed pool whose initial guest contents were taken by a first synchronisation.
    PoolRec* synced(Pool& p) {
        EXPECT_EQ(vk_pool_init(&p.p), 1);
        // Resolving marks the pool as touched, and synchronisation copies touched pools only.
        // Without this line the sync would pass the pool over.
        VkMemSpan s = resolve(p.at(0), 4);
        vk_mem_shadow_sync();
        return s.pool;
    }
};

}  // namespace

TEST_F(vk_mem_shadow, pools_are_host_visible_copies_that_the_gpu_reads) {
    EXPECT_NE(log.find("mem: shadow storage: CPU-visible pools are host-visible copies of guest memory, not imports "
                       "(QUIL_SHADOW)"),
              std::string::npos)
        << log;
    uint64_t S = heap_take(0x10000);
    std::vector<uint8_t> a = random_bytes(0x10000, 5);
    memcpy((void*)S, a.data(), a.size());
    Pool pool(S, 0x10000, CACHED);
    ASSERT_EQ(vk_pool_init(&pool.p), 1);
    VkMemSpan s = resolve(S + 0x800, 0x1000);
    ASSERT_NE(s.pool, nullptr);
    ASSERT_NE(s.pool->smap, nullptr);
    EXPECT_EQ(s.pool->mem, VK_NULL_HANDLE) << "no import";
    // No explicit synchronisation has run yet, so the guest's bytes were already copied by the
    // initialisation or the lookup.
    EXPECT_EQ(memcmp(s.pool->smap, a.data(), a.size()), 0);
    EXPECT_EQ(gpu_read(s.buffer, s.offset, 0x1000), std::vector<uint8_t>(a.begin() + 0x800, a.begin() + 0x1800));
}

TEST_F(vk_mem_shadow, synchronisation_copies_the_pages_written_since_into_touched_pools) {
    uint64_t S = heap_take(0x10000);
    Pool pool(S, 0x10000, CACHED);
    PoolRec* r = synced(pool);
    ASSERT_NE(r, nullptr);
    // Flips a byte in the copy alone. If a later sync copied this unwritten page again, the
    // guest's byte would come back and give it away.
    r->smap[0x5000] ^= 0xff;   // a shadow byte the guest did not change since: must stay
    uint8_t marked = r->smap[0x5000];
    std::vector<uint8_t> b = random_bytes(0x1000, 6);
    memcpy((void*)(S + 0x2000), b.data(), b.size());
    vk_mem_shadow_sync();
    // The guest wrote page 2, but nothing has resolved the pool since the last sync, so the copy
    // is still behind.
    EXPECT_NE(memcmp(r->smap + 0x2000, b.data(), b.size()), 0) << "the pool was not touched since: no copy";
    // Touching any address marks the whole pool, so the write at 0x2000 is picked up although this
    // lookup is at 0x100.
    resolve(S + 0x100, 4);
    vk_mem_shadow_sync();
    EXPECT_EQ(memcmp(r->smap + 0x2000, b.data(), b.size()), 0);
    EXPECT_EQ(r->smap[0x5000], marked) << "an unwritten page is not copied again";
}

TEST_F(vk_mem_shadow, a_pending_gpu_write_is_kept_until_written_back) {
    uint64_t S = heap_take(0x10000);
    Pool pool(S, 0x10000, CACHED);
    PoolRec* r = synced(pool);
    ASSERT_NE(r, nullptr);
    std::vector<uint8_t> before(r->smap + 0x3000, r->smap + 0x4000);
    // Announces that the GPU will write page 3, so until the result is written back the copy there
    // is newer than guest memory.
    vk_mem_gpu_pending(S + 0x3000, 0x1000);
    EXPECT_EQ(vk_mem_gpu_pending_count(), 1);
    // Covers 0x2000 to 0x4fff, with the pending page in the middle. The sync must copy the pages
    // on both sides and leave out the one between.
    memset((void*)(S + 0x2000), 0x11, 0x3000);   // pages 2, 3 and 4
    resolve(S, 4);
    vk_mem_shadow_sync();
    EXPECT_EQ(r->smap[0x2000], 0x11);
    EXPECT_EQ(r->smap[0x4fff], 0x11);
    EXPECT_EQ(std::vector<uint8_t>(r->smap + 0x3000, r->smap + 0x4000), before) << "the GPU's range is left alone";
    // Plays the GPU's part by writing straight into the host-visible copy.
    memset(r->smap + 0x3000, 0x5a, 0x1000);   // what the GPU wrote
    // Ends the pending state: the range is copied from the shadow to guest memory, replacing the
    // 0x11 bytes there, and its pages are stamped as written.
    vk_gpu_written(S + 0x3000, 0x1000);
    EXPECT_EQ(vk_mem_gpu_pending_count(), 0);
    const uint8_t* g = (const uint8_t*)(S + 0x3000);
    EXPECT_EQ(std::vector<uint8_t>(g, g + 0x1000), std::vector<uint8_t>(0x1000, 0x5a));
    EXPECT_GT(vk_mem_page_gen(S + 0x3000), 0u);
}

TEST_F(vk_mem_shadow, an_untracked_pool_is_copied_whole_at_every_synchronisation) {
    // Kernel allocations are outside the write watch, so the layer cannot know which pages changed
    // and has to copy all of them.
    uint64_t k = mem_kernel_alloc(0x4000, 4096);
    memset((void*)k, 0, 0x4000);
    {
        Pool pool(k, 0x4000, CACHED);
        PoolRec* r = synced(pool);
        ASSERT_NE(r, nullptr);
        // Round 1 writes 0x1007 and round 2 writes 0x2007. The second round shows that the full
        // copy is repeated and not done just once.
        for (int round = 1; round <= 2; round++) {
            ((volatile uint8_t*)k)[0x1000 * round + 7] = (uint8_t)round;
            resolve(k, 4);
            vk_mem_shadow_sync();
            EXPECT_EQ(r->smap[0x1000 * round + 7], round);
        }
    }
    // Comes after the inner scope, so the pool is finalised before the memory under it is freed.
    mem_kernel_free(k, 0x4000);
}

TEST_F(vk_mem_pool, a_physical_pool_finalised_before_its_zero_fill_ran) {
    {
        Pool phys(kWindow, 0x10000, PHYS);
        // Records the zero fill into the open upload batch, which then refers to the pool's
        // buffer.
        ASSERT_EQ(vk_pool_init(&phys.p), 1);
    }   // finalised while the upload batch with its fill is still open
    // The fill runs now, after the pool is gone, so finalising must have deferred the buffer's
    // destruction until this batch is done.
    vk_upload_flush(1);
    // Releases what was deferred, now that the batch has finished.
    vk_mem_collect();
}
