// Guest memory pools on the GPU: the device's memory class and the memory mode, pool records
// (imported guest pages, shadow copies, device-local physical pools, virtual page tables), their
// sorted index, and the resolution of guest address ranges to buffer spans with a per-thread cache.
#include <algorithm>
#include <cinttypes>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <new>

#include "platform/plat.h"
#include "runtime/core/cfg.h"
#include "runtime/core/memory.h"
#include "runtime/core/rt.h"
#include "runtime/nvn/nvn.h"
#include "runtime/vk/vk.h"
#include "runtime/vk/vk_internal.h"

namespace {

// Both are zero until vk_mem_class_log sets them. vk_pool_init picks between a shadow copy and an
// import by shadow_on, so a pool initialised earlier would be imported whatever QUIL_SHADOW says.
int mem_mode;
int shadow_on;

// Indexed by VkPhysicalDeviceType, whose values 0 to 4 come in this order.
const char* const type_names[] = {"other", "integrated", "discrete", "virtual", "cpu"};

}  // namespace

// ---------------------------------------------------------------------------------------------
// Memory class and mode

const char* vk_mem_class_for(const VkPhysicalDeviceProperties* p, const VkPhysicalDeviceMemoryProperties* m,
                             const char** reason) {
    if (p->deviceType == VK_PHYSICAL_DEVICE_TYPE_INTEGRATED_GPU) {
        *reason = "integrated gpu";
        return "uma";
    }
    if (p->deviceType != VK_PHYSICAL_DEVICE_TYPE_DISCRETE_GPU) {
        *reason = "not a discrete gpu";
        return "uma";
    }
    // big means some device-local heap has at least 1 GiB, all means no heap lies outside device
    // memory. An 8 GiB device-local heap beside a 16 GiB host heap gives big without all, hence
    // "discrete"; with a 512 MiB device-local heap instead, big stays false and the answer is
    // "uma". With no heaps at all, the test of big returns before all is looked at.
    bool big = false, all = true;
    for (uint32_t h = 0; h < m->memoryHeapCount; h++) {
        bool dl = m->memoryHeaps[h].flags & VK_MEMORY_HEAP_DEVICE_LOCAL_BIT;
        big |= dl && m->memoryHeaps[h].size >= (1ull << 30);
        all &= dl;
    }
    if (!big) {
        *reason = "no device-local heap of 1 GiB or more";
        return "uma";
    }
    if (all) {
        *reason = "every heap is device-local";
        return "uma";
    }
    *reason = "device-local heap separate from host memory";
    return "discrete";
}

// An explicit import, mirror or verify wins over everything known about the device. Null, an empty
// string and "auto" fall through silently; other text is logged and then treated as auto.
int vk_mem_mode_for(const char* value, int uma, int shadow, double system_mib, char* reason, size_t cap) {
    if (value && strcmp(value, "import") == 0) {
        snprintf(reason, cap, "QUIL_MEMORY=import");
        return VK_MEM_IMPORT;
    }
    if (value && strcmp(value, "mirror") == 0) {
        snprintf(reason, cap, "QUIL_MEMORY=mirror");
        return VK_MEM_MIRROR;
    }
    if (value && strcmp(value, "verify") == 0) {
        snprintf(reason, cap, "QUIL_MEMORY=verify");
        return VK_MEM_VERIFY;
    }
    if (value && *value && strcmp(value, "auto") != 0)
        rt_log("mem: QUIL_MEMORY=%s is not import, mirror, verify or auto: auto", value);
    if (!uma) {
        snprintf(reason, cap, "auto, discrete gpu");
        return VK_MEM_MIRROR;
    }
    // Only a uma device without shadow storage gets here on its memory size. With 16384 MiB it
    // mirrors and the reason reads 16.0 GiB; with 8192 MiB it falls through to import, as does a
    // device of any size with shadow storage on.
    if (!shadow && system_mib >= 11000) {
        snprintf(reason, cap, "auto, uma with %.1f GiB of system memory", system_mib / 1024);
        return VK_MEM_MIRROR;
    }
    // The shadow text has no conversion in it, so the size passed after it is ignored; C allows
    // surplus arguments.
    snprintf(reason, cap, shadow ? "auto, uma with shadow storage" : "auto, uma with %.1f GiB of system memory",
             system_mib / 1024);
    return VK_MEM_IMPORT;
}

// Besides logging, this settles shadow_on and mem_mode for the whole layer. The order matters: the
// mode decision takes shadow_on as input, and vk_mem_mirror_mode is handed the finished mode.
void vk_mem_class_log(const VkPhysicalDeviceProperties* p, const VkPhysicalDeviceMemoryProperties* m) {
    const char* reason;
    const char* cls = vk_mem_class_for(p, m, &reason);
    int t = p->deviceType;
    VkLine<2048> l;
    l.add("mem: class %s (%s; device type %d %s, %s)", cls, reason, t, t >= 0 && t < 5 ? type_names[t] : "unknown",
          p->deviceName);
    for (uint32_t h = 0; h < m->memoryHeapCount; h++) {
        VkMemoryHeapFlags f = m->memoryHeaps[h].flags;
        l.add("; heap %u %.0f MiB flags %#x%s%s", h, m->memoryHeaps[h].size / 1048576.0, f,
              f & VK_MEMORY_HEAP_DEVICE_LOCAL_BIT ? " DEVICE_LOCAL" : "",
              f & VK_MEMORY_HEAP_MULTI_INSTANCE_BIT ? " MULTI_INSTANCE" : "");
    }
    rt_log("%s", l.buf);
    VkLine<2048> tl;
    tl.add("mem: types");
    for (uint32_t i = 0; i < m->memoryTypeCount; i++) {
        VkMemoryPropertyFlags f = m->memoryTypes[i].propertyFlags;
        tl.add("; %u heap %u flags %#x%s%s%s%s%s", i, m->memoryTypes[i].heapIndex, f,
               f & VK_MEMORY_PROPERTY_DEVICE_LOCAL_BIT ? " DEVICE_LOCAL" : "",
               f & VK_MEMORY_PROPERTY_HOST_VISIBLE_BIT ? " HOST_VISIBLE" : "",
               f & VK_MEMORY_PROPERTY_HOST_COHERENT_BIT ? " HOST_COHERENT" : "",
               f & VK_MEMORY_PROPERTY_HOST_CACHED_BIT ? " HOST_CACHED" : "",
               f & VK_MEMORY_PROPERTY_LAZILY_ALLOCATED_BIT ? " LAZY" : "");
    }
    rt_log("%s", tl.buf);
    const char* sh = cfg_get("QUIL_SHADOW");
    // Unset, empty and "0" mean off; any other text turns shadow storage on.
    shadow_on = sh && *sh && strcmp(sh, "0") != 0;
    float used = 0, total = 0, proc = 0;
    plat_mem_info(&used, &total, &proc);
    char why[96];
    mem_mode = vk_mem_mode_for(cfg_get("QUIL_MEMORY"), strcmp(cls, "uma") == 0, shadow_on, total, why, sizeof why);
    vk_mem_mirror_mode(mem_mode);
    vk_memtrack_settings();
    if (shadow_on)
        rt_log("mem: shadow storage: CPU-visible pools are host-visible copies of guest memory, not imports%s",
               " (QUIL_SHADOW)");
    // Indexed by mem_mode, so the order has to follow the values of the VK_MEM_ constants.
    static const char* const mode_names[] = {"import", "mirror", "verify"};
    rt_log("mem: mode %s (%s): %s", mode_names[mem_mode], why,
           mem_mode == VK_MEM_IMPORT ? "every CPU-visible pool is imported host memory"
                                     : "pools used as buffers get a device-local mirror");
}

int vk_mem_mode() { return mem_mode; }
int vk_mem_shadow() { return shadow_on; }

// ---------------------------------------------------------------------------------------------
// Pool records and their index

namespace {

// The page size of virtual pools: mapping offsets and sizes are divided by it, and a page table
// has one entry per 64 KiB.
constexpr uint64_t kPage = 64 << 10;
constexpr int kCache = 512;
constexpr int kLoggedFailures = 8;

PlatMutex pool_lock;   // the index, phys_list and every page table
pidx pool_index;
PoolRec** phys_list;
int nphys, phys_cap;
// Starts at 1 because a generation of 0 marks an empty or uncacheable cache entry, so an untouched
// slot can't match. Each change of the index or of a page table raises it under the exclusive
// lock, which makes the cached entries of all threads stale at once, without visiting them.
std::atomic<uint64_t> pool_gen{1};
std::atomic<int64_t> import_failures;
PFN_vkGetMemoryHostPointerPropertiesEXT host_props_fn;
VkDevice host_props_device;

// lo and hi bound the index entry in guest addresses; base is the guest address of buffer offset 0
// and end that of the buffer's end. They differ for imports because of rounding. With 4 KiB
// alignment, a pool at 0x10001800 of 0x1000 bytes has base 0x10001000 and end 0x10003000, so
// address 0x10001900 gives offset 0x900 with 0x1700 bytes available.
struct ResolveHit {
    uint64_t gen, lo, hi, base, end;
    VkBuffer buf;
    VmaAllocation alloc;
    int cls;
    PoolRec* pool;
};
thread_local ResolveHit t_cache[kCache];

uint64_t round_down(uint64_t v, uint64_t a) { return v / a * a; }
uint64_t round_up(uint64_t v, uint64_t a) { return (v + a - 1) / a * a; }

// No CPU access wins over the cached flag; a pool with neither flag counts as uncached.
int import_class(uint32_t flags) {
    if (flags & NVN_MEMORY_POOL_FLAGS_CPU_NO_ACCESS) return VK_MCLS_HOST_NOACC;
    return flags & NVN_MEMORY_POOL_FLAGS_CPU_CACHED ? VK_MCLS_HOST_CACHED : VK_MCLS_HOST_UNC;
}

// The record of an index entry.
PoolRec* rec_of(const pidx_ent* e) { return e ? (PoolRec*)e->buf : nullptr; }

// Under pool_lock.
const pidx_ent* entry_of_key(const pool_t* key) {
    // The index is ordered by address, so a search by key has to scan it. The result points into
    // the index array and holds only while the lock keeps that array from changing.
    for (int i = 0; i < pool_index.n; i++)
        if (pool_index.e[i].key == key) return &pool_index.e[i];
    return nullptr;
}

// On failure the record may be left with a buffer or an allocation; vk_pool_init then passes it to
// destroy_rec, which frees whatever handle is set. That is why a failed vkCreateBuffer resets buf
// to null.
bool create_physical(VkCtx* c, PoolRec* r) {
    VkBufferCreateInfo bi = {VK_STRUCTURE_TYPE_BUFFER_CREATE_INFO};
    bi.size = r->size;
    bi.usage = vk_pool_usage();
    VkResult res = vkCreateBuffer(c->device, &bi, nullptr, &r->buf);
    if (res != VK_SUCCESS) {
        r->buf = VK_NULL_HANDLE;
        rt_log("vk: physical pool: vkCreateBuffer failed (%d)", res);
        return false;
    }
    VkMemoryRequirements breq;
    vkGetBufferMemoryRequirements(c->device, r->buf, &breq);
    // Texture images are bound into this memory too: the requirements of a typical image join in.
    VkImageCreateInfo ii = {VK_STRUCTURE_TYPE_IMAGE_CREATE_INFO};
    ii.imageType = VK_IMAGE_TYPE_2D;
    ii.format = VK_FORMAT_R8G8B8A8_UNORM;
    ii.extent = {256, 256, 1};
    ii.mipLevels = ii.arrayLayers = 1;
    ii.samples = VK_SAMPLE_COUNT_1_BIT;
    ii.tiling = VK_IMAGE_TILING_OPTIMAL;
    ii.usage = VK_IMAGE_USAGE_TRANSFER_DST_BIT | VK_IMAGE_USAGE_SAMPLED_BIT | VK_IMAGE_USAGE_COLOR_ATTACHMENT_BIT;
    // This asks for the requirements from the create info alone, so no image has to be made and
    // destroyed.
    VkDeviceImageMemoryRequirements iq = {VK_STRUCTURE_TYPE_DEVICE_IMAGE_MEMORY_REQUIREMENTS, nullptr, &ii};
    VkMemoryRequirements2 ireq = {VK_STRUCTURE_TYPE_MEMORY_REQUIREMENTS_2};
    vkGetDeviceImageMemoryRequirements(c->device, &iq, &ireq);
    VkMemoryRequirements req = breq;
    // The strictest of the buffer's alignment, the image's and the 64 KiB page is used, and the
    // size is rounded up to it: 0x18000 bytes at 64 KiB alignment become 0x20000.
    req.alignment = std::max<VkDeviceSize>({breq.alignment, ireq.memoryRequirements.alignment, kPage});
    req.size = round_up(breq.size, req.alignment);
    // Memory types that suit both the buffer and the image are preferred. When they have none in
    // common, the buffer's types alone decide, so that the pool still gets memory.
    uint32_t both = breq.memoryTypeBits & ireq.memoryRequirements.memoryTypeBits;
    req.memoryTypeBits = both ? both : breq.memoryTypeBits;
    VmaAllocationCreateInfo ai = {};
    ai.flags = VMA_ALLOCATION_CREATE_DEDICATED_MEMORY_BIT;
    ai.requiredFlags = VK_MEMORY_PROPERTY_DEVICE_LOCAL_BIT;
    res = vmaAllocateMemory(c->vma, &req, &ai, &r->alloc, nullptr);
    if (res == VK_SUCCESS) res = vmaBindBufferMemory2(c->vma, r->alloc, 0, r->buf, nullptr);
    if (res != VK_SUCCESS) {
        rt_log("vk: physical pool of %#llx bytes: device-local allocation failed (%d)", (unsigned long long)r->size, res);
        return false;
    }
    if (vk_fix_zero()) {
        VkCommandBuffer cb = vk_upload_begin();
        vkCmdFillBuffer(cb, r->buf, 0, VK_WHOLE_SIZE, 0);
        // Makes the fill visible to later commands in any stage; without it a first read could
        // overtake the zeroing.
        VkMemoryBarrier2 mb = {VK_STRUCTURE_TYPE_MEMORY_BARRIER_2};
        mb.srcStageMask = VK_PIPELINE_STAGE_2_TRANSFER_BIT;
        mb.srcAccessMask = VK_ACCESS_2_TRANSFER_WRITE_BIT;
        mb.dstStageMask = VK_PIPELINE_STAGE_2_ALL_COMMANDS_BIT;
        mb.dstAccessMask = VK_ACCESS_2_MEMORY_READ_BIT | VK_ACCESS_2_MEMORY_WRITE_BIT;
        VkDependencyInfo di = {VK_STRUCTURE_TYPE_DEPENDENCY_INFO};
        di.memoryBarrierCount = 1;
        di.pMemoryBarriers = &mb;
        vkCmdPipelineBarrier2(cb, &di);
        vk_upload_end();
        // The batch holds the buffer: finalising the pool must wait for it like for any GPU use.
        r->used.store(1);
    }
    return true;
}

// The copy covers whole 4 KiB pages, so it can include bytes of guest memory just outside the
// pool. Buffer offsets therefore count from import_lo and not from lo, the same as for an import.
bool create_shadow(VkCtx* c, PoolRec* r) {
    r->import_lo = round_down(r->lo, 4096);
    r->import_hi = round_up(r->lo + r->size, 4096);
    VkBufferCreateInfo bi = {VK_STRUCTURE_TYPE_BUFFER_CREATE_INFO};
    bi.size = r->import_hi - r->import_lo;
    bi.usage = vk_pool_usage();
    VmaAllocationCreateInfo ai = {};
    // The buffer stays mapped for its whole life, for reads as well as writes. Coherent memory is
    // required, so access through the mapping needs no explicit flush or invalidate; cached memory
    // is only a preference.
    ai.flags = VMA_ALLOCATION_CREATE_MAPPED_BIT | VMA_ALLOCATION_CREATE_HOST_ACCESS_RANDOM_BIT;
    ai.requiredFlags = VK_MEMORY_PROPERTY_HOST_VISIBLE_BIT | VK_MEMORY_PROPERTY_HOST_COHERENT_BIT;
    ai.preferredFlags = VK_MEMORY_PROPERTY_HOST_CACHED_BIT;
    VmaAllocationInfo info = {};
    VkResult res = vmaCreateBuffer(c->vma, &bi, &ai, &r->buf, &r->salloc, &info);
    if (res != VK_SUCCESS || !info.pMappedData) {
        // A buffer that was made but has no mapping is useless as a shadow and is destroyed at
        // once. Clearing both handles keeps drop_partial and destroy_rec from touching it again.
        if (res == VK_SUCCESS) vmaDestroyBuffer(c->vma, r->buf, r->salloc);
        r->buf = VK_NULL_HANDLE;
        r->salloc = nullptr;
        rt_log("vk: pool %#llx+%#llx: shadow allocation failed (%d)", (unsigned long long)r->lo,
               (unsigned long long)r->size, res);
        return false;
    }
    r->smap = (uint8_t*)info.pMappedData;
    // The generation is taken before the copy. Taken afterwards, it could make a guest write that
    // lands during the memcpy look as if it had already been copied.
    r->sgen = vk_mem_gen_now();
    memcpy(r->smap, (const void*)r->import_lo, r->import_hi - r->import_lo);
    vk_shadow_add(r);
    return true;
}

// Vulkan wants the imported pointer and size to be multiples of the device's alignment, so the
// range grows outwards on both sides. With 4 KiB alignment, a pool at 0x20000800 of 0x1000 bytes
// is imported as 0x20000000 to 0x20002000. A failure may leave buf or mem set; drop_partial gives
// them back.
bool create_import(VkCtx* c, PoolRec* r) {
    uint64_t align = c->min_imported_host_alignment ? c->min_imported_host_alignment : 4096;
    r->import_lo = round_down(r->lo, align);
    r->import_hi = round_up(r->lo + r->size, align);
    uint64_t n = r->import_hi - r->import_lo;
    // A pointer from vkGetDeviceProcAddr belongs to one device, so it is fetched again when the
    // device has changed.
    if (host_props_device != c->device) {
        host_props_fn = (PFN_vkGetMemoryHostPointerPropertiesEXT)vkGetDeviceProcAddr(c->device,
                                                                                       "vkGetMemoryHostPointerPropertiesEXT");
        host_props_device = c->device;
    }
    VkMemoryHostPointerPropertiesEXT hp = {VK_STRUCTURE_TYPE_MEMORY_HOST_POINTER_PROPERTIES_EXT};
    VkResult res = host_props_fn ? host_props_fn(c->device, VK_EXTERNAL_MEMORY_HANDLE_TYPE_HOST_ALLOCATION_BIT_EXT,
                                                 (const void*)r->import_lo, &hp)
                                 : VK_ERROR_EXTENSION_NOT_PRESENT;
    if (res != VK_SUCCESS || !hp.memoryTypeBits) {
        rt_log("vk: pool %#llx+%#llx: host pointer not importable (%d)", (unsigned long long)r->lo,
               (unsigned long long)r->size, res);
        return false;
    }
    VkExternalMemoryBufferCreateInfo ext = {VK_STRUCTURE_TYPE_EXTERNAL_MEMORY_BUFFER_CREATE_INFO, nullptr,
                                            VK_EXTERNAL_MEMORY_HANDLE_TYPE_HOST_ALLOCATION_BIT_EXT};
    VkBufferCreateInfo bi = {VK_STRUCTURE_TYPE_BUFFER_CREATE_INFO, &ext};
    bi.size = n;
    bi.usage = vk_pool_usage();
    res = vkCreateBuffer(c->device, &bi, nullptr, &r->buf);
    if (res != VK_SUCCESS) {
        r->buf = VK_NULL_HANDLE;
        rt_log("vk: pool %#llx: vkCreateBuffer for the import failed (%d)", (unsigned long long)r->lo, res);
        return false;
    }
    VkMemoryRequirements req;
    vkGetBufferMemoryRequirements(c->device, r->buf, &req);
    // The type must suit both the buffer and the host pages. The first pass looks for one that is
    // host-visible and coherent, the second takes any common type, and type stays -1 when there is
    // none.
    uint32_t both = req.memoryTypeBits & hp.memoryTypeBits;
    int type = -1;
    const VkMemoryPropertyFlags hvc = VK_MEMORY_PROPERTY_HOST_VISIBLE_BIT | VK_MEMORY_PROPERTY_HOST_COHERENT_BIT;
    for (uint32_t t = 0; t < c->mem_props.memoryTypeCount && type < 0; t++)
        if ((both & (1u << t)) && (c->mem_props.memoryTypes[t].propertyFlags & hvc) == hvc) type = (int)t;
    for (uint32_t t = 0; t < c->mem_props.memoryTypeCount && type < 0; t++)
        if (both & (1u << t)) type = (int)t;
    // The import can't be larger than the host range behind it, so a buffer that needs more than n
    // bytes is turned down too.
    if (type < 0 || req.size > n) {
        rt_log("vk: pool %#llx: no memory type for the import (buffer %#x, host %#x, size %#llx of %#llx)",
               (unsigned long long)r->lo, req.memoryTypeBits, hp.memoryTypeBits, (unsigned long long)req.size,
               (unsigned long long)n);
        return false;
    }
    VkImportMemoryHostPointerInfoEXT imp = {VK_STRUCTURE_TYPE_IMPORT_MEMORY_HOST_POINTER_INFO_EXT, nullptr,
                                            VK_EXTERNAL_MEMORY_HANDLE_TYPE_HOST_ALLOCATION_BIT_EXT, (void*)r->import_lo};
    VkMemoryAllocateInfo mi = {VK_STRUCTURE_TYPE_MEMORY_ALLOCATE_INFO, &imp, n, (uint32_t)type};
    res = vkAllocateMemory(c->device, &mi, nullptr, &r->mem);
    if (res == VK_SUCCESS) res = vkBindBufferMemory(c->device, r->buf, r->mem, 0);
    if (res != VK_SUCCESS) {
        rt_log("vk: pool %#llx+%#llx: host memory import failed (%d)", (unsigned long long)r->lo,
               (unsigned long long)r->size, res);
        return false;
    }
    return true;
}

// Frees the record and its Vulkan objects.
void destroy_rec(PoolRec* r) {
    VkCtx* c = &g_vk;
    // A shadow buffer came from VMA together with salloc and goes back as a pair; import and
    // physical buffers were created directly, with their memory in mem or alloc. Nothing here
    // waits for the GPU, so the caller must know that the objects are no longer in use.
    if (r->buf) {
        if (r->salloc)
            vmaDestroyBuffer(c->vma, r->buf, r->salloc);
        else
            vkDestroyBuffer(c->device, r->buf, nullptr);
    }
    if (r->mem) vkFreeMemory(c->device, r->mem, nullptr);
    if (r->alloc) vmaFreeMemory(c->vma, r->alloc);
    if (r->mbuf) vmaDestroyBuffer(c->vma, r->mbuf, r->malloc_);
    free(r->pt);
    delete r;
}

// Gives back what a failed import or shadow left half made; the record stays without a buffer.
void drop_partial(PoolRec* r) {
    VkCtx* c = &g_vk;
    // Only the import path can leave a plain buffer or memory behind, since create_shadow cleans
    // up after itself. Resetting the handles matters because the record goes on living in the
    // index and destroy_rec will look at them later.
    if (r->buf && !r->salloc) vkDestroyBuffer(c->device, r->buf, nullptr);
    if (r->mem) vkFreeMemory(c->device, r->mem, nullptr);
    r->buf = VK_NULL_HANDLE;
    r->mem = VK_NULL_HANDLE;
}

void phys_add(PoolRec* r) {
    if (nphys == phys_cap) {
        int cap = phys_cap ? phys_cap * 2 : 16;
        PoolRec** l = (PoolRec**)realloc(phys_list, sizeof *l * cap);
        if (!l) rt_fatal("vk: out of memory for the physical pool list");
        phys_list = l;
        phys_cap = cap;
    }
    phys_list[nphys++] = r;
}

// Under pool_lock: the physical record leaves the list and every virtual page that maps it.
void phys_remove(PoolRec* r) {
    for (int i = 0; i < nphys; i++)
        if (phys_list[i] == r) {
            // The last entry fills the hole; the order of the list carries no meaning, as phys_of
            // scans it by key.
            phys_list[i] = phys_list[--nphys];
            break;
        }
    // Page tables hold bare pointers to physical records. Clearing them here, before destroy_rec
    // deletes the record, turns those pages into unmapped ones that fail to resolve.
    for (int i = 0; i < pool_index.n; i++) {
        PoolRec* v = rec_of(&pool_index.e[i]);
        if (v->kind != POOL_VIRT) continue;
        for (uint64_t k = 0; k < v->npages; k++)
            if (v->pt[k].phys == r) v->pt[k] = {nullptr, 0};
    }
}

PoolRec* phys_of(const pool_t* key) {
    for (int i = 0; i < nphys; i++)
        if (phys_list[i]->key == key) return phys_list[i];
    return nullptr;
}

// Entries that merely touch count as alone: 0x1000 to 0x2000 and 0x2000 to 0x3000 do not overlap.
// A cache hit checks only the bounds of one entry, so caching an overlapped entry would bypass the
// choice pidx_find makes between the candidates.
bool alone(int i) {
    const pidx& x = pool_index;
    return (i == 0 || x.e[i].lo >= x.maxhi[i - 1]) && (i + 1 == x.n || x.e[i + 1].lo >= x.e[i].hi);
}

// The full lookup, under pool_lock shared; hit receives the cache entry, with gen 0 when the
// entry may not be cached (virtual pools, entries overlapping a neighbour).
int resolve_locked(uint64_t a, uint64_t size, VkMemSpan* out, ResolveHit* hit) {
    // An empty range is looked up as one byte, so it resolves to the pool holding its address.
    const pidx_ent* e = pidx_find(&pool_index, a, size ? size : 1);
    PoolRec* r = rec_of(e);
    if (!r) return 0;
    hit->gen = 0;
    if (r->kind == POOL_IMPORT) {
        // A pool whose import or shadow failed stays in the index without a buffer and resolves to
        // nothing. For the others, the bytes available run to import_hi, which can lie past the
        // pool's own end because of rounding.
        if (!r->buf) return 0;
        *out = {r->buf, a - r->import_lo, r->import_hi - a, nullptr, 0, import_class(r->flags), r};
        if (r->smap) shadow_touch(r);
        *hit = {pool_gen.load(), e->lo, e->hi, r->import_lo, r->import_hi, r->buf, nullptr, out->cls, r};
    } else if (r->kind == POOL_PHYS) {
        uint64_t off = a - r->lo;
        *out = {r->buf, off, r->size - off, r->alloc, off, VK_MCLS_DEVICE, nullptr};
        *hit = {pool_gen.load(), e->lo, e->hi, r->lo, r->lo + r->size, r->buf, r->alloc, VK_MCLS_DEVICE, nullptr};
    } else {
        // Walks the page table for as long as the physical memory continues without a break.
        // Suppose pages 1 to 3 map offsets 0x40000, 0x50000 and 0x60000 of one physical pool and a
        // is lo + 0x1A000, with lo on a 64 KiB boundary. Then page is 1, k stops at 4, avail is
        // 0x40000 - 0x1A000 = 0x26000 and off is 0x40000 + 0xA000 = 0x4A000.
        uint64_t page = (a - r->lo) / kPage;
        if (page >= r->npages || !r->pt[page].phys) return 0;
        const VPage first = r->pt[page];
        uint64_t k = page + 1;
        while (k < r->npages && r->pt[k].phys == first.phys && r->pt[k].off == first.off + (k - page) * kPage) k++;
        uint64_t avail = r->lo + k * kPage - a;
        // One span can describe only contiguous physical memory, so a request that runs past the
        // break fails as a whole.
        if (avail < size) return 0;
        uint64_t off = first.off + a % kPage;
        *out = {first.phys->buf, off, avail, first.phys->alloc, off, VK_MCLS_DEVICE, nullptr};
        // The physical record owns the buffer the GPU will use, so it is marked as well; otherwise
        // vk_pool_fini on it would skip the wait for the queue.
        first.phys->used.store(1);
    }
    // Cache hits do not set this flag and need not: their entry was stored after a pass through
    // here, and nothing clears the flag again.
    r->used.store(1);
    if (r->kind == POOL_VIRT || !alone((int)(e - pool_index.e))) hit->gen = 0;
    return 1;
}

// The setting is read once, on the first call. When on, each cache hit is compared with a full
// lookup.
const char* resolve_check() {
    static const char* v = [] {
        const char* s = cfg_get("QUIL_RESOLVE_CHECK");
        return s && *s && strcmp(s, "0") != 0 ? "on" : (const char*)nullptr;
    }();
    return v;
}

bool same_span(const VkMemSpan& a, const VkMemSpan& b) {
    return a.buffer == b.buffer && a.offset == b.offset && a.avail == b.avail && a.alloc == b.alloc &&
           a.alloc_offset == b.alloc_offset && a.cls == b.cls && a.pool == b.pool;
}

}  // namespace

// A pool has one buffer for every purpose, so it carries each usage a binding might need. The
// extension usages join only when the device has the feature, as they are not valid without it.
VkBufferUsageFlags vk_pool_usage() {
    VkBufferUsageFlags u = VK_BUFFER_USAGE_TRANSFER_SRC_BIT | VK_BUFFER_USAGE_TRANSFER_DST_BIT |
                           VK_BUFFER_USAGE_UNIFORM_TEXEL_BUFFER_BIT | VK_BUFFER_USAGE_STORAGE_TEXEL_BUFFER_BIT |
                           VK_BUFFER_USAGE_UNIFORM_BUFFER_BIT | VK_BUFFER_USAGE_STORAGE_BUFFER_BIT |
                           VK_BUFFER_USAGE_INDEX_BUFFER_BIT | VK_BUFFER_USAGE_VERTEX_BUFFER_BIT |
                           VK_BUFFER_USAGE_INDIRECT_BUFFER_BIT;
    if (g_vk.has_transform_feedback)
        u |= VK_BUFFER_USAGE_TRANSFORM_FEEDBACK_BUFFER_BIT_EXT | VK_BUFFER_USAGE_TRANSFORM_FEEDBACK_COUNTER_BUFFER_BIT_EXT;
    if (g_vk.has_conditional_rendering) u |= VK_BUFFER_USAGE_CONDITIONAL_RENDERING_BIT_EXT;
    return u;
}

int vk_fix_zero() {
    static const int v = cfg_bool("QUIL_FIX_ZERO");
    return v;
}

void vk_pool_flag_names(uint32_t flags, char* out, size_t cap) {
    static const char* const names[] = {"CPU_NO_ACCESS", "CPU_UNCACHED", "CPU_CACHED", "GPU_NO_ACCESS", "GPU_UNCACHED",
                                        "GPU_CACHED", "SHADER_CODE", "COMPRESSIBLE", "PHYSICAL", "VIRTUAL"};
    VkLine<2048> l;
    // The bit number picks the name: flags 0x21 have bits 0 and 5 set and give
    // "CPU_NO_ACCESS|GPU_CACHED". The separator appears once the line holds something.
    for (int b = 0; b < 10; b++)
        if (flags & (1u << b)) l.add("%s%s", l.n ? "|" : "", names[b]);
    snprintf(out, cap, "%s", l.n ? l.buf : "none");
}

// Returns 0 only without a Vulkan context or when a physical pool gets no memory. A pool whose
// import or shadow failed still returns 1 and is indexed without a buffer.
int vk_pool_init(pool_t* p) {
    VkCtx* c = vk_ctx();
    if (!c) {
        rt_log("vk: MemoryPoolInitialize before vk_init");
        return 0;
    }
    // A live pool initialised again gives its old record up first.
    plat_mutex_lock_shared(&pool_lock);
    bool again = entry_of_key(p) != nullptr;
    plat_mutex_unlock_shared(&pool_lock);
    // The shared lock has to be released first, because vk_pool_fini takes the same lock
    // exclusively.
    if (again) vk_pool_fini(p);
    // Such a pool gets no record, so its addresses do not resolve. The test comes after the old
    // record is given up, so that a pool initialised again with these flags leaves nothing behind.
    if ((p->flags & NVN_MEMORY_POOL_FLAGS_GPU_NO_ACCESS) && !(p->flags & NVN_MEMORY_POOL_FLAGS_PHYSICAL)) return 1;
    PoolRec* r = new (std::nothrow) PoolRec();
    if (!r) rt_fatal("vk: out of memory for a pool record");
    r->key = p;
    r->flags = p->flags;
    r->lo = (uint64_t)p->mem;
    r->size = p->size;
    if (p->flags & NVN_MEMORY_POOL_FLAGS_VIRTUAL) {
        r->kind = POOL_VIRT;
        // Only whole pages count: 0x28000 bytes give 2 pages, and the last 0x8000 resolve to
        // nothing. calloc leaves all pages unmapped, and asking for at least one entry makes a
        // null result mean failure.
        r->npages = r->size / kPage;
        r->pt = (VPage*)calloc(r->npages ? r->npages : 1, sizeof *r->pt);
        if (!r->pt) rt_fatal("vk: out of memory for a pool record");
    } else if (p->flags & NVN_MEMORY_POOL_FLAGS_PHYSICAL) {
        r->kind = POOL_PHYS;
        if (!create_physical(c, r)) {
            destroy_rec(r);
            return 0;
        }
    } else {
        r->kind = POOL_IMPORT;
        mem_thaw(r->lo, r->size);
        if (!(shadow_on ? create_shadow(c, r) : create_import(c, r))) {
            drop_partial(r);
            int64_t n = import_failures.fetch_add(1) + 1;
            if (n <= kLoggedFailures)
                rt_log("vk: pool %p (flags %#x, %#llx bytes) has no GPU buffer (%ld so far)", (void*)r->lo, r->flags,
                       (unsigned long long)r->size, (long)n);
        }
    }
    pidx_ent e = {(uintptr_t)r->lo, (uintptr_t)(r->lo + r->size), (uintptr_t)r->lo, r, r->lo, p, 0};
    plat_mutex_lock(&pool_lock);
    // Adding a pool must also void cached entries, since the new range may overlap one that stood
    // alone until now.
    pool_gen.fetch_add(1);
    pidx_remove(&pool_index, p);
    pidx_insert(&pool_index, e);
    if (r->kind == POOL_PHYS) phys_add(r);
    plat_mutex_unlock(&pool_lock);
    vk_mem_mirror_ahead(r);
    return 1;
}

// Requests apply in order, so a later one overrides an earlier one on the same pages. The first
// failing request ends the loop, and those before it stay applied. With n of 0 the call only
// checks that the pool is a known virtual one at the same address.
int vk_pool_map_virtual(pool_t* v, int n, const nvn_mapping_t* rq) {
    plat_mutex_lock(&pool_lock);
    const pidx_ent* e = entry_of_key(v);
    PoolRec* r = rec_of(e);
    int ok = r && r->kind == POOL_VIRT && e->lo == (uintptr_t)v->mem;
    if (ok && n > 0) {
        pool_gen.fetch_add(1);
        for (int i = 0; i < n && ok; i++) {
            PoolRec* ph = nullptr;
            // A null physical pool is not an error: it unmaps the pages of the request.
            if (rq[i].physical_pool && !(ph = phys_of((const pool_t*)rq[i].physical_pool))) {
                rt_log("vk: MapVirtual request %d names physical pool %p that has no Vulkan memory", i,
                       (void*)rq[i].physical_pool);
                ok = 0;
                break;
            }
            // A virtual offset of 0x20000 and a size of 0x30000 give pages 2 to 4, and page 3 then
            // maps physical_offset + 0x10000. A negative offset turns into a huge page number and
            // fails the range check.
            uint64_t first = (uint64_t)rq[i].virtual_offset / kPage, count = rq[i].size / kPage;
            if (first + count > r->npages || first + count < first) {
                ok = 0;
                break;
            }
            for (uint64_t k = 0; k < count; k++)
                r->pt[first + k] = ph ? VPage{ph, (uint64_t)rq[i].physical_offset + k * kPage} : VPage{nullptr, 0};
        }
    }
    plat_mutex_unlock(&pool_lock);
    if (!ok) rt_log("vk: MapVirtual on pool %p failed", (void*)v);
    return ok;
}

// The record leaves the index under the lock first, so no new lookup can find it. Only then, with
// the lock released, does the slow part run: dropping textures, waiting for the GPU and destroying
// the objects.
void vk_pool_fini(pool_t* p) {
    plat_mutex_lock(&pool_lock);
    PoolRec* r = rec_of(entry_of_key(p));
    if (r) {
        pidx_remove(&pool_index, p);
        pool_gen.fetch_add(1);
        if (__atomic_load_n(&r->mstate, __ATOMIC_ACQUIRE) == 1) vk_mem_mirror_drop(r);
        if (r->kind == POOL_PHYS) phys_remove(r);
    }
    plat_mutex_unlock(&pool_lock);
    if (!r) return;
    if (r->smap) vk_shadow_remove(r);
    if (r->kind == POOL_IMPORT) {
        mem_thaw(r->lo, r->size);
        vk_mem_mirror_forget(r);
    }
    vk_texture_range_gone(r->lo, r->size, r->alloc);
    // A pool that was never resolved or filled needs no wait. Pending uploads are submitted first
    // so that the wait covers them. The queue lock is needed because Vulkan forbids using a queue
    // from two threads at once. A virtual pool owns no buffer, so its record can go straight away.
    if (r->used.load() && r->kind != POOL_VIRT) {
        vk_upload_flush(1);
        vk_queue_lock();
        vkQueueWaitIdle(g_vk.gfx_queue);
        vk_queue_unlock();
    }
    vk_mem_collect();
    destroy_rec(r);
}

int vk_mem_resolve(uint64_t a, uint64_t size, VkMemSpan* out) {
    *out = {};
    // A range that wraps past the top of the address space would otherwise pass the bounds checks
    // below.
    if (a + size < a) return 0;
    // The cache is direct-mapped by address bits, and addresses in the same 4 KiB page share a
    // slot. For 0x345678 the shifts give 0x345 and 0x1, their xor is 0x344, and modulo 512 that is
    // slot 0x144.
    ResolveHit& h = t_cache[((a >> 12) ^ (a >> 21)) % kCache];
    // No lock is taken on this path. The entry counts only while its generation is current and the
    // whole range lies inside it.
    if (h.gen == pool_gen.load(std::memory_order_acquire) && a >= h.lo && a + size <= h.hi) {
        *out = {h.buf, a - h.base, h.end - a, h.alloc, h.alloc ? a - h.base : 0, h.cls, h.pool};
        // The slow path touches the shadow on each lookup, so a hit has to do the same.
        if (h.pool && h.pool->smap) shadow_touch(h.pool);
        if (resolve_check()) {
            VkMemSpan full;
            ResolveHit unused;
            plat_mutex_lock_shared(&pool_lock);
            int ok = resolve_locked(a, size, &full, &unused);
            plat_mutex_unlock_shared(&pool_lock);
            if (!ok || !same_span(full, *out))
                rt_fatal("vk: resolve cache of 0x%llx differs from the pool index", (unsigned long long)a);
        }
        return 1;
    }
    ResolveHit hit = {};
    plat_mutex_lock_shared(&pool_lock);
    int ok = resolve_locked(a, size, out, &hit);
    plat_mutex_unlock_shared(&pool_lock);
    if (!ok) {
        *out = {};
        return 0;
    }
    // Overwrites whatever the slot held. Results with generation 0 are not stored, which leaves a
    // useful older entry in place.
    if (hit.gen) h = hit;
    return 1;
}

int vk_mem_class_of(uint64_t a) {
    plat_mutex_lock_shared(&pool_lock);
    PoolRec* r = rec_of(pidx_find(&pool_index, a, 1));
    // A virtual pool reports the device class even where the page at this address is unmapped, as
    // the page table is not consulted. An import without a buffer reports none.
    int cls = !r ? VK_MCLS_NONE : r->kind != POOL_IMPORT ? VK_MCLS_DEVICE : r->buf ? import_class(r->flags) : VK_MCLS_NONE;
    plat_mutex_unlock_shared(&pool_lock);
    return cls;
}

uint64_t vk_mem_gen() { return pool_gen.load(std::memory_order_acquire); }

int64_t vk_mem_import_failures() { return import_failures.load(); }

void vk_pools_count(uint64_t* imported, uint64_t* physical, uint64_t* virtual_) {
    *imported = *physical = *virtual_ = 0;
    plat_mutex_lock_shared(&pool_lock);
    for (int i = 0; i < pool_index.n; i++) {
        int k = rec_of(&pool_index.e[i])->kind;
        (k == POOL_IMPORT ? *imported : k == POOL_PHYS ? *physical : *virtual_) += 1;
    }
    plat_mutex_unlock_shared(&pool_lock);
}

void vk_pools_destroy_all() {
    vk_mem_mirror_shutdown();
    plat_mutex_lock(&pool_lock);
    for (int i = 0; i < pool_index.n; i++) {
        // The page tables may point at physical records deleted earlier in this loop; that does no
        // harm, because destroy_rec frees a table without following it.
        PoolRec* r = rec_of(&pool_index.e[i]);
        if (r->smap) vk_shadow_remove(r);
        destroy_rec(r);
    }
    pool_index.n = 0;
    nphys = 0;
    pool_gen.fetch_add(1);
    plat_mutex_unlock(&pool_lock);
}

// The record must still be alive, since its key is read. The comparison with the index entry
// catches a record that is no longer the one registered for that key.
int vk_mem_rec_alone(PoolRec* r) {
    plat_mutex_lock_shared(&pool_lock);
    const pidx_ent* e = entry_of_key(r->key);
    const int ok = e && rec_of(e) == r && alone((int)(e - pool_index.e));
    plat_mutex_unlock_shared(&pool_lock);
    return ok;
}

void vk_mem_capture_query(uint32_t gap, uint64_t* runs, uint64_t* bytes) {
    constexpr uint64_t kRegion = 2ull << 20;
    *runs = *bytes = 0;
    plat_mutex_lock_shared(&pool_lock);
    vk_mem_stamp_begin();
    bool open = false;
    uint64_t first = 0, last = 0;
    // first and last are region numbers of 2 MiB with both ends included, hence the + 1.
    auto query = [&] {
        *runs += (uint64_t)snap_regions((uint32_t)first, (uint32_t)last, 0);
        *bytes += (last - first + 1) * kRegion;
    };
    // The index is sorted by address.
    for (int i = 0; i < pool_index.n; i++) {
        const PoolRec* r = rec_of(&pool_index.e[i]);
        if (r->kind != POOL_IMPORT || !r->buf || r->import_hi <= r->import_lo || r->import_hi > MEM_GUEST_TOP ||
            __atomic_load_n(&r->mstate, __ATOMIC_ACQUIRE) == 2)
            continue;
        // The end is exclusive, so the last byte decides the last region; a pool ending exactly on
        // a 2 MiB boundary does not pull in the next one.
        const uint64_t a = r->import_lo / kRegion, b = (r->import_hi - 1) / kRegion;
        // Joins pools with at most gap unused regions between them. With gap 1, regions 4 to 5 and
        // 7 to 9 merge, as 7 <= 5 + 1 + 1, and count 6 regions or 12 MiB; with gap 0 they make two
        // queries. The maximum is needed because a pool that starts later may end earlier.
        if (open && a <= last + 1 + gap) {
            last = std::max(last, b);
            continue;
        }
        if (open) query();
        open = true;
        first = a;
        last = b;
    }
    if (open) query();
    vk_mem_stamp_end();
    plat_mutex_unlock_shared(&pool_lock);
}

// Weak so that the NVN layer's tests can observe the hook.
__attribute__((weak)) void nvn_pool_flushed(const pool_t* p, uint64_t off, uint64_t size) {
    if (!vk_mirror_on || !size) return;
    plat_mutex_lock_shared(&pool_lock);
    PoolRec* r = rec_of(entry_of_key(p));
    // The shared lock is held across the call, so vk_pool_fini, which needs it exclusively, can't
    // drop the mirror in the middle. The pool-relative offset becomes a guest address here.
    if (r && r->kind == POOL_IMPORT && __atomic_load_n(&r->mstate, __ATOMIC_ACQUIRE) == 1) vk_mem_mirror_flushed(r, r->lo + off, r->lo + off + size);
    plat_mutex_unlock_shared(&pool_lock);
}

void vk_gpu_written(uint64_t a, uint64_t n) {
    // With shadow storage the GPU wrote to the copy, so the bytes go back to guest memory before
    // vk_guest_written is told of them. The lock keeps the record alive during the copy.
    if (vk_mem_shadow() && n) {
        plat_mutex_lock_shared(&pool_lock);
        PoolRec* r = rec_of(pidx_find(&pool_index, a, n));
        vk_shadow_write_back(r && r->smap ? r : nullptr, a, n);
        plat_mutex_unlock_shared(&pool_lock);
    }
    vk_guest_written(a, n);
}

// ---------------------------------------------------------------------------------------------
// Dirty census

namespace {

// The synced_gen of a pool that has been bound but not yet counted as synced.
constexpr uint32_t kFirst = ~0u;
constexpr uint64_t kJoin = 1 << 20;

// Taken after pool_lock wherever both are needed; the reverse order could deadlock.
PlatMutex dirty_lock;
DirtyAcc dacc;
// Starts at 1 and skips 0 when it wraps, so a bound_sub of 0 never matches a submission.
uint32_t dirty_sub = 1;
uint32_t dirty_gen;

// The index into the census arrays of three: 0 CPU-cached, 1 uncached, 2 no CPU access.
int group_of(uint32_t flags) {
    if (flags & NVN_MEMORY_POOL_FLAGS_CPU_NO_ACCESS) return 2;
    return flags & NVN_MEMORY_POOL_FLAGS_CPU_CACHED ? 0 : 1;
}

bool census_on() { return (rt_trace & RT_TRACE_PERF) && mem_mode == VK_MEM_IMPORT; }

}  // namespace

void vk_mem_bound_note(PoolRec* r) {
    if (!census_on() || !r || r->kind != POOL_IMPORT) return;
    plat_mutex_lock(&dirty_lock);
    r->bound_sub = dirty_sub;
    // The first binding adds the pool's full size to the group's total once; afterwards only
    // bound_sub moves on.
    if (!r->bufbound) {
        r->bufbound = 1;
        r->synced_gen = kFirst;
        dacc.first[group_of(r->flags)] += r->size;
    }
    plat_mutex_unlock(&dirty_lock);
}

// Compares two ways of keeping pools up to date. Eager counts, for each pool ever bound, what
// changed since the previous submission; lazy counts only pools bound in the submission now
// closing, from their own last sync. A pool bound in submissions 5 and 8 whose same 64 KiB change
// before each of 6, 7 and 8 adds 192 KiB to eager and 64 KiB to lazy.
void vk_mem_dirty_submit() {
    if (!census_on()) return;
    uint64_t t0 = plat_now_ns();
    plat_mutex_lock_shared(&pool_lock);
    plat_mutex_lock(&dirty_lock);
    // prev is the submission being closed; bindings noted from here on belong to the next one.
    uint32_t prev = dirty_sub;
    if (++dirty_sub == 0) dirty_sub = 1;
    uint32_t g = vk_mem_stamp_begin();
    uint64_t sub_bytes = 0;
    // Pools ever bound, in address order; neighbours within 1 MiB are queried together.
    for (int i = 0; i < pool_index.n;) {
        PoolRec* r = rec_of(&pool_index.e[i]);
        if (r->kind != POOL_IMPORT || !r->bufbound || !r->buf) {
            i++;
            continue;
        }
        int j = i + 1;
        uint64_t lo = r->import_lo & ~4095ull, hi = (r->import_hi + 4095) & ~4095ull;
        for (; j < pool_index.n; j++) {
            PoolRec* n = rec_of(&pool_index.e[j]);
            if (n->kind != POOL_IMPORT || !n->bufbound || !n->buf) continue;
            // The index is sorted by address, so the group ends at the first eligible pool that
            // starts more than 1 MiB past hi. Pools that do not qualify are stepped over without
            // ending it.
            if (n->import_lo > hi + kJoin) break;
            if (n->import_hi > hi) hi = (n->import_hi + 4095) & ~4095ull;
        }
        dacc.queries++;
        bool joint_ok = query_stamp(lo, hi, g);
        for (int k = i; k < j; k++) {
            PoolRec* p = rec_of(&pool_index.e[k]);
            if (p->kind != POOL_IMPORT || !p->bufbound || !p->buf) continue;
            p->untracked = 0;
            // When the joint query fails, each pool is asked alone, so that one bad range does not
            // mark the whole group as untracked.
            if (!joint_ok) {
                dacc.queries++;
                p->untracked = !query_stamp(p->import_lo, p->import_hi, g);
            }
            if (p->untracked) {
                dacc.untracked += p->size;
                continue;
            }
            int grp = group_of(p->flags);
            uint64_t eager = vk_mem_newer_bytes(p->import_lo, p->import_hi, dirty_gen);
            dacc.eager[grp] += eager;
            sub_bytes += eager;
            if (p->bound_sub == prev) {
                // kFirst is the largest value, so as a threshold it would leave nothing newer; 0
                // stands in to count from the beginning.
                dacc.lazy[grp] += vk_mem_newer_bytes(p->import_lo, p->import_hi, p->synced_gen == kFirst ? 0 : p->synced_gen);
                p->synced_gen = g;
            }
        }
        i = j;
    }
    // Moves on only after all pools were measured against the previous submission's generation.
    dirty_gen = g;
    vk_mem_stamp_end();
    dacc.submits++;
    if (sub_bytes > dacc.sub_max) dacc.sub_max = sub_bytes;
    // Keeps the first 60 submissions after each vk_mem_dirty_take, in KiB; later ones still enter
    // the totals and the maximum.
    if (dacc.nsub < 60) dacc.sub_kib[dacc.nsub++] = sub_bytes >> 10;
    dacc.scan_ns += plat_now_ns() - t0;
    plat_mutex_unlock(&dirty_lock);
    plat_mutex_unlock_shared(&pool_lock);
}

void vk_mem_dirty_take(DirtyAcc* out, uint64_t live[3], uint64_t live_bytes[3], uint64_t ever[3], uint64_t ever_bytes[3]) {
    for (int g = 0; g < 3; g++) live[g] = live_bytes[g] = ever[g] = ever_bytes[g] = 0;
    plat_mutex_lock_shared(&pool_lock);
    plat_mutex_lock(&dirty_lock);
    *out = dacc;
    // Resets the accumulated figures only. The bufbound marks on the records stay, so "ever"
    // covers the pools' whole lives and not just the time since the last take.
    dacc = {};
    for (int i = 0; i < pool_index.n; i++) {
        PoolRec* r = rec_of(&pool_index.e[i]);
        if (r->kind != POOL_IMPORT || !r->bufbound) continue;
        int g = group_of(r->flags);
        ever[g]++;
        ever_bytes[g] += r->size;
        // Live means bound in the open submission or the one just before it: with dirty_sub at 9,
        // a bound_sub of 8 or 9.
        if (r->bound_sub == dirty_sub || r->bound_sub + 1 == dirty_sub) {
            live[g]++;
            live_bytes[g] += r->size;
        }
    }
    plat_mutex_unlock(&dirty_lock);
    plat_mutex_unlock_shared(&pool_lock);
}

void vk_mem_pool_census(void (*line)(const char* text, void* ctx), void* ctx) {
    struct Group {
        int kind;
        uint32_t flags;
        uint64_t pools, bytes, nobuf;
    };
    Group* groups = nullptr;
    int ng = 0;
    uint64_t n[4] = {}, bytes[4] = {}, nobuf = 0;
    plat_mutex_lock_shared(&pool_lock);
    // There can't be more distinct groups than pools, so one slot per pool is enough. The index is
    // read before any line is emitted, and the callback then runs without the lock.
    if (pool_index.n) groups = (Group*)calloc((size_t)pool_index.n, sizeof *groups);
    for (int i = 0; i < pool_index.n && groups; i++) {
        PoolRec* r = rec_of(&pool_index.e[i]);
        n[r->kind]++;
        bytes[r->kind] += r->size;
        if (r->kind == POOL_IMPORT && !r->buf) nobuf++;
        int g = 0;
        while (g < ng && !(groups[g].kind == r->kind && groups[g].flags == r->flags)) g++;
        if (g == ng) groups[ng++] = {r->kind, r->flags, 0, 0, 0};
        groups[g].pools++;
        groups[g].bytes += r->size;
    }
    plat_mutex_unlock_shared(&pool_lock);
    char text[512];
    snprintf(text, sizeof text,
             "import %llu pools %.1f MiB (%llu without a GPU buffer), physical %llu pools %.1f MiB, virtual %llu pools "
             "%.1f MiB of address space",
             (unsigned long long)n[POOL_IMPORT], bytes[POOL_IMPORT] / 1048576.0, (unsigned long long)nobuf,
             (unsigned long long)n[POOL_PHYS], bytes[POOL_PHYS] / 1048576.0, (unsigned long long)n[POOL_VIRT],
             bytes[POOL_VIRT] / 1048576.0);
    line(text, ctx);
    // Indexed by the record kind, so the order has to match the POOL_ constants; slot 0 is a
    // placeholder.
    static const char* const kinds[] = {"", "import", "physical", "virtual"};
    for (int g = 0; g < ng; g++) {
        char names[160];
        vk_pool_flag_names(groups[g].flags, names, sizeof names);
        snprintf(text, sizeof text, "  %s %#x %s: %llu pools, %.1f MiB", kinds[groups[g].kind], groups[g].flags, names,
                 (unsigned long long)groups[g].pools, groups[g].bytes / 1048576.0);
        line(text, ctx);
    }
    free(groups);
}
