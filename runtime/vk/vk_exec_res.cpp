// The replay's transient resources, dummy resources and image views: per command buffer, mapped
// memory the CPU fills while recording, descriptor sets and the guest ranges the GPU writes, all
// released or recycled when its fence completes; fixed dummies bound where the game binds nothing
// usable; and a cache of image views keyed by everything that makes a view, destroyed with their
// image.
#include <cstdlib>
#include <cstring>

#include "platform/plat.h"
#include "runtime/core/rt.h"
#include "runtime/vk/vk_draw_internal.h"
#include "runtime/vk/vk_exec.h"

// Shared binding state. It is cleared as raw bytes whenever cb_res starts a new record or
// vk_exec_draw_new_cb runs, so nothing remembered about one command buffer leaks into the next.
BoundState B;
// Filled once by dummies_init behind Z.ready; shutdown resets it to empty so that a later init
// builds everything again.
Dummies Z;

namespace {

// Belongs to its completion callback once cb_res registers it: cb_done frees it, so follow this
// pointer only while cur_fence equals the fence being recorded.
CbRes* cur;
uint64_t cur_fence;
// Descriptor pools already reset by cb_done and ready for new_pool to hand out; beyond 64 they are
// destroyed instead.
VkDescriptorPool spare_pool[64];
int nspare_pool;
// Mapped buffers of exactly kChunk bytes with used set back to 0. scratch relies on that one size
// and does not check it when it takes one.
Chunk spare_chunk[16];
int nspare_chunk;
// Guards both spare lists and their counts, because completion callbacks return entries while
// recording takes them.
PlatMutex spare_lock;

// 4 MiB, or 4194304 bytes. A larger request gets a buffer of its own size, which is not recycled.
constexpr uint64_t kChunk = 4ull << 20;

struct DummyInfo {
    VkImageType type;
    VkImageViewType view;
    uint32_t layers, samples;
    VkImageCreateFlags flags;
};
// Indexed by dummy kind, so the rows must stay in the order of the DV_ values. The cube rows need
// six layers and the cube-compatible flag, without which Vulkan refuses a cube view.
const DummyInfo dinfo[DV_N] = {
    {VK_IMAGE_TYPE_1D, VK_IMAGE_VIEW_TYPE_1D, 1, 1, 0},
    {VK_IMAGE_TYPE_1D, VK_IMAGE_VIEW_TYPE_1D_ARRAY, 1, 1, 0},
    {VK_IMAGE_TYPE_2D, VK_IMAGE_VIEW_TYPE_2D, 1, 1, 0},
    {VK_IMAGE_TYPE_2D, VK_IMAGE_VIEW_TYPE_2D_ARRAY, 1, 1, 0},
    {VK_IMAGE_TYPE_3D, VK_IMAGE_VIEW_TYPE_3D, 1, 1, 0},
    {VK_IMAGE_TYPE_2D, VK_IMAGE_VIEW_TYPE_CUBE, 6, 1, VK_IMAGE_CREATE_CUBE_COMPATIBLE_BIT},
    {VK_IMAGE_TYPE_2D, VK_IMAGE_VIEW_TYPE_CUBE_ARRAY, 6, 1, VK_IMAGE_CREATE_CUBE_COMPATIBLE_BIT},
    {VK_IMAGE_TYPE_2D, VK_IMAGE_VIEW_TYPE_2D, 1, 4, 0},
    {VK_IMAGE_TYPE_2D, VK_IMAGE_VIEW_TYPE_2D_ARRAY, 1, 4, 0},
};

// Storage-image dummy formats by the shader's image format code.
const VkFormat tex_format[40] = {
    VK_FORMAT_R8G8B8A8_UNORM, VK_FORMAT_R8_UNORM, VK_FORMAT_R8_SNORM, VK_FORMAT_R8_UINT, VK_FORMAT_R8_SINT,
    VK_FORMAT_R16_SFLOAT, VK_FORMAT_R16_UNORM, VK_FORMAT_R16_SNORM, VK_FORMAT_R16_UINT, VK_FORMAT_R16_SINT,
    VK_FORMAT_R32_SFLOAT, VK_FORMAT_R32_UINT, VK_FORMAT_R32_SINT, VK_FORMAT_R8G8_UNORM, VK_FORMAT_R8G8_SNORM,
    VK_FORMAT_R8G8_UINT, VK_FORMAT_R8G8_SINT, VK_FORMAT_R16G16_SFLOAT, VK_FORMAT_R16G16_UNORM, VK_FORMAT_R16G16_SNORM,
    VK_FORMAT_R16G16_UINT, VK_FORMAT_R16G16_SINT, VK_FORMAT_R32G32_SFLOAT, VK_FORMAT_R32G32_UINT, VK_FORMAT_R32G32_SINT,
    VK_FORMAT_R8G8B8A8_UNORM, VK_FORMAT_R8G8B8A8_SNORM, VK_FORMAT_R8G8B8A8_UINT, VK_FORMAT_R8G8B8A8_SINT,
    VK_FORMAT_R16G16B16A16_SFLOAT, VK_FORMAT_R16G16B16A16_UNORM, VK_FORMAT_R16G16B16A16_SNORM,
    VK_FORMAT_R16G16B16A16_UINT, VK_FORMAT_R16G16B16A16_SINT, VK_FORMAT_R32G32B32A32_SFLOAT,
    VK_FORMAT_R32G32B32A32_UINT, VK_FORMAT_R32G32B32A32_SINT, VK_FORMAT_A2B10G10R10_UNORM_PACK32,
    VK_FORMAT_A2B10G10R10_UINT_PACK32, VK_FORMAT_B10G11R11_UFLOAT_PACK32,
};

// One lazily built dummy, identified by its kind and Vulkan format; entries stay until shutdown.
struct StorageDummy {
    int used, di;
    VkFormat fmt;
    DummyImage d;
};
// When all 48 slots are taken, storage_dummy falls back to the RGBA8 dummy of the same kind.
StorageDummy SD[48];

// The maps are told only the key's size, so everything that distinguishes two views has to be a
// field here, including the swizzle.
struct ViewKey {
    VkImage image;
    VkFormat format;
    VkImageViewType type;
    uint32_t aspect, level0, levels, layer0, layers, swz;
};
// 8 bytes of image handle, 4 each for format and type, and 6 x 4 for the rest make 40. A change
// that brought in padding would put indeterminate bytes into the key and make equal views miss
// each other.
static_assert(sizeof(ViewKey) == 40);

// Links the views of one image. Each node keeps a full copy of its key because vk_exec_image_gone
// needs it to remove the entry from view_map.
struct ViewNode {
    ViewNode* next;
    ViewKey k;
    VkImageView view;
};

// Maps a ViewKey to the VkImageView handle itself, stored in the pointer value; null therefore
// means not cached.
nvn_hmap view_map = {nullptr, nullptr, sizeof(ViewKey), 0, 0};
// Maps an image to the head of its ViewNode list. It changes together with view_map under the
// texture lock.
nvn_hmap views_by_image = {nullptr, nullptr, sizeof(VkImage), 0, 0};

// Appends by value to an array that realloc may move, so T must be plain data and pointers into
// the array do not survive a push.
template <class T>
void push(T** arr, int* n, int* cap, const T& v) {
    // A zeroed record has count and capacity both 0, so the first push lands here too and needs no
    // separate setup.
    if (*n == *cap) *arr = (T*)grow(*arr, cap, sizeof(T));
    (*arr)[(*n)++] = v;
}

void destroy_chunk(const Chunk& c) {
    if (vk_ctx()) vmaDestroyBuffer(g_vk.vma, c.buf, c.alloc);
}

// Runs once the fence of the record has completed. Copy-backs reach guest memory before the
// written ranges are announced, then pools and buffers are recycled, and the record itself is
// freed last.
void cb_done(void* p) {
    CbRes* r = (CbRes*)p;
    for (int i = 0; i < r->nback; i++) {
        const CopyBack& b = r->back[i];
        // The mapped memory may not be host coherent; without the invalidate the memcpy could read
        // stale cache contents.
        vmaInvalidateAllocation(g_vk.vma, b.alloc, b.off, b.size);
        memcpy((void*)b.addr, b.src, b.size);
    }
    for (int i = 0; i < r->nwritten; i++) vk_gpu_written(r->written[i].addr, r->written[i].size);
    for (int i = 0; i < r->npools; i++) {
        // Resetting returns every set of the pool at once. It happens before the pool enters the
        // spare list, since another thread may take it as soon as the lock is released.
        vkResetDescriptorPool(g_vk.device, r->pools[i], 0);
        plat_mutex_lock(&spare_lock);
        bool kept = nspare_pool < 64;
        if (kept) spare_pool[nspare_pool++] = r->pools[i];
        plat_mutex_unlock(&spare_lock);
        if (!kept) vkDestroyDescriptorPool(g_vk.device, r->pools[i], nullptr);
    }
    for (int i = 0; i < r->nchunks; i++) {
        Chunk c = r->chunks[i];
        plat_mutex_lock(&spare_lock);
        // Only standard chunks go back. A 6 MiB buffer made for one large request is destroyed
        // here, as is a standard one when 16 are already waiting.
        bool kept = c.size == kChunk && nspare_chunk < 16;
        if (kept) {
            // Rewinds the chunk so that scratch starts again at offset 0.
            c.used = 0;
            spare_chunk[nspare_chunk++] = c;
        }
        plat_mutex_unlock(&spare_lock);
        if (!kept) destroy_chunk(c);
    }
    free(r->chunks);
    free(r->pools);
    free(r->written);
    free(r->back);
    free(r);
}

// Prefers a spare pool and creates one only when the list is empty. Creation happens outside the
// lock, and failure is fatal, so callers get a usable pool.
VkDescriptorPool new_pool() {
    plat_mutex_lock(&spare_lock);
    VkDescriptorPool p = nspare_pool ? spare_pool[--nspare_pool] : VK_NULL_HANDLE;
    plat_mutex_unlock(&spare_lock);
    if (p) return p;
    VkDescriptorPoolSize sizes[] = {
        {VK_DESCRIPTOR_TYPE_UNIFORM_BUFFER, 4096},       {VK_DESCRIPTOR_TYPE_STORAGE_BUFFER, 2048},
        {VK_DESCRIPTOR_TYPE_COMBINED_IMAGE_SAMPLER, 4096}, {VK_DESCRIPTOR_TYPE_SAMPLED_IMAGE, 1024},
        {VK_DESCRIPTOR_TYPE_STORAGE_IMAGE, 1024},        {VK_DESCRIPTOR_TYPE_UNIFORM_TEXEL_BUFFER, 256},
        {VK_DESCRIPTOR_TYPE_STORAGE_TEXEL_BUFFER, 256},
    };
    VkDescriptorPoolCreateInfo pi = {VK_STRUCTURE_TYPE_DESCRIPTOR_POOL_CREATE_INFO};
    // No flag for freeing single sets is given, so sets come back only through the whole-pool
    // reset in cb_done.
    pi.maxSets = 256;
    pi.poolSizeCount = sizeof sizes / sizeof sizes[0];
    pi.pPoolSizes = sizes;
    if (vkCreateDescriptorPool(g_vk.device, &pi, nullptr, &p) != VK_SUCCESS) rt_fatal("vk: descriptor pool failed");
    return p;
}

void destroy_dummy(DummyImage& d) {
    // For kinds other than cubes sview is the same handle as view, and destroying it twice would
    // be invalid.
    if (d.sview && d.sview != d.view) vkDestroyImageView(g_vk.device, d.sview, nullptr);
    if (d.view) vkDestroyImageView(g_vk.device, d.view, nullptr);
    if (d.image) vmaDestroyImage(g_vk.vma, d.image, d.alloc);
    d = {};
}

}  // namespace

// Doubles the capacity starting from 8, so 0, 8, 16, 32. The new capacity is stored only after
// realloc succeeds, and the old pointer must not be used afterwards.
void* grow(void* p, int* cap, size_t elem) {
    int c = *cap ? *cap * 2 : 8;
    void* np = realloc(p, elem * (size_t)c);
    if (!np) rt_fatal("vk: out of memory");
    *cap = c;
    return np;
}

// Returns the record for the fence being recorded, starting a fresh one when the fence value has
// changed. The other helpers here go through it, so the first resource request of a command buffer
// sets everything up.
CbRes* cb_res(VkExec* ex) {
    if (cur && cur_fence == ex->fence) return cur;
    cur = (CbRes*)calloc(1, sizeof(CbRes));
    if (!cur) rt_fatal("vk: out of memory");
    cur_fence = ex->fence;
    // A new command buffer starts with nothing bound, so bindings remembered from the previous one
    // must not be taken as still in place.
    memset((void*)&B, 0, sizeof B);
    vk_completion_add(ex->fence, cb_done, cur);
    return cur;
}

// Bump allocator over the record's mapped chunks. The returned pointer, buffer and offset name the
// same bytes and stay usable until cb_done recycles the chunk.
void* scratch(VkExec* ex, uint64_t size, VkBuffer* buf, VkDeviceSize* off) {
    CbRes* r = cb_res(ex);
    // Rounds up to 256 bytes, so 300 becomes 512 and 256 stays. Offsets thus remain multiples of
    // 256, the largest buffer offset alignment Vulkan lets a device demand.
    size = (size + 255) & ~255ull;
    Chunk* last = r->nchunks ? &r->chunks[r->nchunks - 1] : nullptr;
    // Only the newest chunk is tried. With 4194048 bytes used, another 256 fits exactly, while 512
    // opens a new chunk and leaves the old tail unused for this command buffer.
    if (!last || last->used + size > last->size) {
        Chunk c = {};
        // Spare chunks are all kChunk long, so a larger request skips the list and creates its own
        // buffer.
        if (size <= kChunk) {
            plat_mutex_lock(&spare_lock);
            if (nspare_chunk) c = spare_chunk[--nspare_chunk];
            plat_mutex_unlock(&spare_lock);
        }
        if (!c.buf) {
            VkBufferCreateInfo bi = {VK_STRUCTURE_TYPE_BUFFER_CREATE_INFO};
            bi.size = size > kChunk ? size : kChunk;
            // One buffer serves every kind of transient data, so callers need not say what they
            // will use the range for.
            bi.usage = VK_BUFFER_USAGE_TRANSFER_SRC_BIT | VK_BUFFER_USAGE_TRANSFER_DST_BIT |
                       VK_BUFFER_USAGE_UNIFORM_BUFFER_BIT | VK_BUFFER_USAGE_STORAGE_BUFFER_BIT |
                       VK_BUFFER_USAGE_INDEX_BUFFER_BIT | VK_BUFFER_USAGE_VERTEX_BUFFER_BIT;
            VmaAllocationCreateInfo ai = {};
            ai.flags = VMA_ALLOCATION_CREATE_MAPPED_BIT | VMA_ALLOCATION_CREATE_HOST_ACCESS_RANDOM_BIT;
            ai.usage = VMA_MEMORY_USAGE_AUTO_PREFER_HOST;
            VmaAllocationInfo info = {};
            VkResult res = vmaCreateBuffer(g_vk.vma, &bi, &ai, &c.buf, &c.alloc, &info);
            if (res != VK_SUCCESS || !info.pMappedData)
                rt_fatal("vk: transient buffer of %llu bytes failed (%d)", (unsigned long long)size, res);
            c.map = (uint8_t*)info.pMappedData;
            c.size = bi.size;
        }
        push(&r->chunks, &r->nchunks, &r->cchunks, c);
        last = &r->chunks[r->nchunks - 1];
    }
    *buf = last->buf;
    *off = last->used;
    void* p = last->map + last->used;
    last->used += size;
    return p;
}

// Remembers a range for cb_done to announce. Only an exact repeat of address and size is dropped;
// overlapping ranges are kept separately. The pending mark is renewed on each call, even for a
// repeat.
void note_written(VkExec* ex, uint64_t addr, uint64_t size) {
    CbRes* r = cb_res(ex);
    bool seen = false;
    for (int i = 0; i < r->nwritten && !seen; i++) seen = r->written[i].addr == addr && r->written[i].size == size;
    if (!seen) push(&r->written, &r->nwritten, &r->cwritten, Range{addr, size});
    vk_mem_gpu_pending(addr, size);
}

// Sets are taken from the newest pool of the record and are not freed one by one; they live until
// cb_done resets the pool.
VkDescriptorSet alloc_set(VkExec* ex, VkDescriptorSetLayout layout) {
    CbRes* r = cb_res(ex);
    VkDescriptorSetAllocateInfo ai = {VK_STRUCTURE_TYPE_DESCRIPTOR_SET_ALLOCATE_INFO};
    ai.descriptorSetCount = 1;
    ai.pSetLayouts = &layout;
    VkDescriptorSet set;
    // Starting from this error lets a record without a pool take the same path as one whose pool
    // is full.
    VkResult res = VK_ERROR_OUT_OF_POOL_MEMORY;
    if (r->npools) {
        ai.descriptorPool = r->pools[r->npools - 1];
        res = vkAllocateDescriptorSets(g_vk.device, &ai, &set);
        if (res == VK_SUCCESS) return set;
    }
    // Only exhaustion is worth a second pool; another error would simply repeat there.
    if (res != VK_ERROR_OUT_OF_POOL_MEMORY && res != VK_ERROR_FRAGMENTED_POOL)
        rt_fatal("vk: descriptor set allocation failed (%d)", res);
    push(&r->pools, &r->npools, &r->cpools, new_pool());
    ai.descriptorPool = r->pools[r->npools - 1];
    if (vkAllocateDescriptorSets(g_vk.device, &ai, &set) != VK_SUCCESS) rt_fatal("vk: descriptor set allocation failed twice");
    return set;
}

// Builds a 1x1x1 image of the given kind and format, its views, and the layout change that makes
// it usable. Any failure is fatal, so callers do not check.
void make_dummy(int kind, VkFormat format, VkImage* image, VmaAllocation* alloc, VkImageView* view, VkImageView* sview) {
    const DummyInfo& d = dinfo[kind];
    VkImageCreateInfo ii = {VK_STRUCTURE_TYPE_IMAGE_CREATE_INFO};
    ii.flags = d.flags;
    ii.imageType = d.type;
    ii.format = format;
    ii.extent = {1, 1, 1};
    ii.mipLevels = 1;
    ii.arrayLayers = d.layers;
    ii.samples = (VkSampleCountFlagBits)d.samples;
    ii.tiling = VK_IMAGE_TILING_OPTIMAL;
    // Multisampled storage images are an optional Vulkan feature, so the 4-sample kinds are
    // created for sampling only.
    ii.usage = VK_IMAGE_USAGE_SAMPLED_BIT | (d.samples > 1 ? 0 : VK_IMAGE_USAGE_STORAGE_BIT);
    VmaAllocationCreateInfo ai = {};
    ai.usage = VMA_MEMORY_USAGE_AUTO_PREFER_DEVICE;
    if (vmaCreateImage(g_vk.vma, &ii, &ai, image, alloc, nullptr) != VK_SUCCESS)
        rt_fatal("vk: stand-in image %d failed", kind);
    VkImageViewCreateInfo vi = {VK_STRUCTURE_TYPE_IMAGE_VIEW_CREATE_INFO};
    vi.image = *image;
    vi.viewType = d.view;
    vi.format = format;
    vi.subresourceRange = {VK_IMAGE_ASPECT_COLOR_BIT, 0, 1, 0, d.layers};
    if (vkCreateImageView(g_vk.device, &vi, nullptr, view) != VK_SUCCESS) rt_fatal("vk: stand-in view failed");
    *sview = *view;
    // Cube kinds get a second view of the same six layers as a 2D array, which is what
    // storage_dummy hands out. Other kinds share one handle for both.
    if (kind == DV_CUBE || kind == DV_CUBE_ARRAY) {
        vi.viewType = VK_IMAGE_VIEW_TYPE_2D_ARRAY;
        if (vkCreateImageView(g_vk.device, &vi, nullptr, sview) != VK_SUCCESS) rt_fatal("vk: stand-in view failed");
    }
    VkCommandBuffer cb = vk_upload_begin();
    VkImageMemoryBarrier2 b = {VK_STRUCTURE_TYPE_IMAGE_MEMORY_BARRIER_2};
    b.dstStageMask = VK_PIPELINE_STAGE_2_ALL_COMMANDS_BIT;
    b.dstAccessMask = VK_ACCESS_2_MEMORY_READ_BIT | VK_ACCESS_2_MEMORY_WRITE_BIT;
    b.oldLayout = VK_IMAGE_LAYOUT_UNDEFINED;
    b.newLayout = VK_IMAGE_LAYOUT_GENERAL;
    b.srcQueueFamilyIndex = b.dstQueueFamilyIndex = VK_QUEUE_FAMILY_IGNORED;
    b.image = *image;
    // Covers all layers of the kind, six for cubes, so no face is left in the undefined layout.
    b.subresourceRange = vi.subresourceRange;
    VkDependencyInfo dep = {VK_STRUCTURE_TYPE_DEPENDENCY_INFO};
    dep.imageMemoryBarrierCount = 1;
    dep.pImageMemoryBarriers = &b;
    rc_vkCmdPipelineBarrier2(cb, &dep);
    vk_upload_end();
}

// Later calls return at once. ready is set last, after every object exists.
void dummies_init() {
    if (Z.ready) return;
    VkBufferCreateInfo bi = {VK_STRUCTURE_TYPE_BUFFER_CREATE_INFO};
    bi.size = 65536;
    bi.usage = VK_BUFFER_USAGE_UNIFORM_TEXEL_BUFFER_BIT | VK_BUFFER_USAGE_STORAGE_TEXEL_BUFFER_BIT |
               VK_BUFFER_USAGE_UNIFORM_BUFFER_BIT | VK_BUFFER_USAGE_STORAGE_BUFFER_BIT | VK_BUFFER_USAGE_INDEX_BUFFER_BIT |
               VK_BUFFER_USAGE_VERTEX_BUFFER_BIT;
    VmaAllocationCreateInfo ai = {};
    ai.flags = VMA_ALLOCATION_CREATE_MAPPED_BIT | VMA_ALLOCATION_CREATE_HOST_ACCESS_RANDOM_BIT;
    ai.usage = VMA_MEMORY_USAGE_AUTO_PREFER_HOST;
    VmaAllocationInfo info = {};
    if (vmaCreateBuffer(g_vk.vma, &bi, &ai, &Z.zbuf, &Z.zalloc, &info) != VK_SUCCESS || !info.pMappedData)
        rt_fatal("vk: zero buffer failed");
    // The memory may not be host coherent, so the zeros are flushed once here; this function does
    // not write the buffer again.
    memset(info.pMappedData, 0, 65536);
    vmaFlushAllocation(g_vk.vma, Z.zalloc, 0, VK_WHOLE_SIZE);
    VkBufferViewCreateInfo vi = {VK_STRUCTURE_TYPE_BUFFER_VIEW_CREATE_INFO};
    vi.buffer = Z.zbuf;
    // At 16 bytes per texel the 65536 bytes give 4096 texels, each reading as four zeros.
    vi.format = VK_FORMAT_R32G32B32A32_SFLOAT;
    vi.range = VK_WHOLE_SIZE;
    if (vkCreateBufferView(g_vk.device, &vi, nullptr, &Z.zview) != VK_SUCCESS) rt_fatal("vk: zero buffer view failed");
    samp_par sp = {};
    sp.lod_max = 1000.0f;
    Z.samp = vk_sampler_for(&sp);
    // Same parameters as the plain sampler except for the two compare fields.
    sp.cmp_mode = 1;
    sp.cmp_func = 8;
    Z.samp_shadow = vk_sampler_for(&sp);
    for (int i = 0; i < DV_N; i++)
        make_dummy(i, VK_FORMAT_R8G8B8A8_UNORM, &Z.img[i].image, &Z.img[i].alloc, &Z.img[i].view, &Z.img[i].sview);
    Z.ready = 1;
}

VkImageView storage_dummy(int di, int code) {
    // Codes 0 and 25 are RGBA8 in the table, which the fixed dummies already have. Kinds after the
    // cube array are multisampled and lack storage usage, so they do not get a typed dummy.
    if (code >= 1 && code <= 39 && code != 25 && di <= DV_CUBE_ARRAY) {
        VkFormat fmt = tex_format[code];
        StorageDummy* free_one = nullptr;
        for (StorageDummy& s : SD) {
            // Matching is by format rather than code. The same pass remembers the first free slot
            // in case nothing matches.
            if (s.used && s.di == di && s.fmt == fmt) return s.d.sview;
            if (!s.used && !free_one) free_one = &s;
        }
        if (free_one) {
            make_dummy(di, fmt, &free_one->d.image, &free_one->d.alloc, &free_one->d.view, &free_one->d.sview);
            free_one->used = 1;
            free_one->di = di;
            free_one->fmt = fmt;
            return free_one->d.sview;
        }
    }
    // Reached for RGBA8, codes outside the table, multisampled kinds and a full cache.
    return Z.img[di].sview;
}

namespace {

// The cached view of a key, else the one vi creates (null when that fails).
VkImageView view_get(const ViewKey& k, const VkImageViewCreateInfo& vi) {
    // The lock spans lookup, creation and insertion; otherwise two threads could both miss and
    // create the same view twice.
    vk_texture_lock();
    if (VkImageView v = (VkImageView)nvn_hm_get(&view_map, &k)) {
        vk_texture_unlock();
        return v;
    }
    VkImageView view;
    // A failure leaves both maps untouched, so the next request for this key tries again.
    if (vkCreateImageView(g_vk.device, &vi, nullptr, &view) != VK_SUCCESS) {
        vk_texture_unlock();
        return VK_NULL_HANDLE;
    }
    ViewNode* n = (ViewNode*)malloc(sizeof *n);
    if (!n) rt_fatal("vk: out of memory");
    // The new node goes in front of the image's list. For the first view the lookup gives null,
    // which ends the list.
    n->next = (ViewNode*)nvn_hm_get(&views_by_image, &k.image);
    n->k = k;
    n->view = view;
    nvn_hm_put(&views_by_image, &k.image, n);
    nvn_hm_put(&view_map, &k, (void*)view);
    vk_texture_unlock();
    return view;
}

}  // namespace

VkImageView vk_exec_target_view(const VkTexImage* img, VkFormat format, VkImageViewType type, uint32_t aspect,
                                uint32_t level, uint32_t base, uint32_t layers, int blocks) {
    // The last field stands in for a swizzle. Packed swizzles with components 0 to 5 reach at most
    // 0x05050505, so these two values cannot collide with a texture view's key, and they keep
    // block views apart from ordinary ones.
    ViewKey k = {img->image, format, type, aspect, level, 1, base, layers, blocks ? 0xFFFFFFFEu : 0xFFFFFFFFu};
    VkImageViewCreateInfo vi = {VK_STRUCTURE_TYPE_IMAGE_VIEW_CREATE_INFO};
    VkImageViewUsageCreateInfo usage = {VK_STRUCTURE_TYPE_IMAGE_VIEW_USAGE_CREATE_INFO};
    // A view otherwise inherits all usages of its image, some of which the view's own format may
    // not support.
    usage.usage = VK_IMAGE_USAGE_COLOR_ATTACHMENT_BIT;
    if (blocks) vi.pNext = &usage;
    vi.image = img->image;
    vi.viewType = type;
    vi.format = format;
    vi.subresourceRange = {aspect, level, 1, base, layers};
    VkImageView view = view_get(k, vi);
    // Fatal here, whereas vk_exec_tex_view passes the null on to its caller.
    if (!view) rt_fatal("vk: render target view (format %d) could not be created", format);
    return view;
}

VkImageView vk_exec_tex_view(const VkTexImage* img, VkImageViewType type, uint32_t aspect, uint32_t level0,
                             uint32_t levels, uint32_t layer0, uint32_t layers, const uint8_t swz[4]) {
    // Red, green, blue, alpha as {2, 3, 4, 5} pack to 0x05040302.
    const uint32_t packed = swz[0] | swz[1] << 8 | swz[2] << 16 | (uint32_t)swz[3] << 24;
    ViewKey k = {img->image, img->format, type, aspect, level0, levels, layer0, layers, packed};
    VkImageViewCreateInfo vi = {VK_STRUCTURE_TYPE_IMAGE_VIEW_CREATE_INFO};
    VkImageViewUsageCreateInfo usage = {VK_STRUCTURE_TYPE_IMAGE_VIEW_USAGE_CREATE_INFO};
    usage.usage = VK_IMAGE_USAGE_SAMPLED_BIT;
    if (img->block_views) vi.pNext = &usage;
    vi.image = img->image;
    vi.viewType = type;
    vi.format = img->format;
    // NVN components 0 zero, 1 one, 2..5 red to alpha are the Vulkan swizzles minus one.
    VkComponentSwizzle* c[4] = {&vi.components.r, &vi.components.g, &vi.components.b, &vi.components.a};
    // For example 2 becomes 3, Vulkan's red. Anything from 5 up gives alpha, so an out-of-range
    // value still yields a valid enum.
    for (int i = 0; i < 4; i++) *c[i] = swz[i] < 5 ? (VkComponentSwizzle)(swz[i] + 1) : VK_COMPONENT_SWIZZLE_A;
    vi.subresourceRange = {aspect, level0, levels, layer0, layers};
    return view_get(k, vi);
}

// Must run for an image before its handle can be reused: Vulkan may give a new image the same
// value, and a leftover key would then return a view of the old one.
void vk_exec_image_gone(VkImage image) {
    vk_exec_bc_gone(image);
    vk_texture_lock();
    ViewNode* n = (ViewNode*)nvn_hm_del(&views_by_image, &image);
    while (n) {
        ViewNode* next = n->next;
        nvn_hm_del(&view_map, &n->k);
        // Handed over for deferred destruction, not destroyed on the spot.
        vk_defer_view(n->view);
        free(n);
        n = next;
    }
    vk_texture_unlock();
}

int vk_exec_view_count() {
    vk_texture_lock();
    int n = (int)view_map.n;
    vk_texture_unlock();
    return n;
}

// Picks a single aspect, as Vulkan requires for a sampled depth-stencil view. Stencil is chosen
// first only when the view's bits are at least 0x60 and the image has it; otherwise depth wins
// over stencil, and colour is what remains.
VkImageAspectFlags vk_exec_view_aspect(const VkTexImage* img, const view_t* v, int hv) {
    bool depth = img->aspect & VK_IMAGE_ASPECT_DEPTH_BIT, stencil = img->aspect & VK_IMAGE_ASPECT_STENCIL_BIT;
    if (hv && v && v->bits >= 0x60 && stencil) return VK_IMAGE_ASPECT_STENCIL_BIT;
    if (depth) return VK_IMAGE_ASPECT_DEPTH_BIT;
    if (stencil) return VK_IMAGE_ASPECT_STENCIL_BIT;
    return VK_IMAGE_ASPECT_COLOR_BIT;
}

void vk_exec_draw_new_cb() { memset((void*)&B, 0, sizeof B); }

// Device objects are destroyed only while a context exists, but the bookkeeping is cleared either
// way so that a later start begins empty.
void vk_exec_draw_shutdown() {
    if (vk_ctx()) {
        vk_draw_impl::feedback_shutdown();
        if (Z.ready)
            for (DummyImage& d : Z.img) destroy_dummy(d);
        for (StorageDummy& s : SD)
            if (s.used) destroy_dummy(s.d);
        plat_mutex_lock(&spare_lock);
        for (int i = 0; i < nspare_pool; i++) vkDestroyDescriptorPool(g_vk.device, spare_pool[i], nullptr);
        for (int i = 0; i < nspare_chunk; i++) destroy_chunk(spare_chunk[i]);
        nspare_pool = nspare_chunk = 0;
        plat_mutex_unlock(&spare_lock);
    }
    memset(SD, 0, sizeof SD);
    vk_usnap_shutdown();
    if (vk_ctx()) {
        // The view goes before the buffer it refers to.
        if (Z.zview) vkDestroyBufferView(g_vk.device, Z.zview, nullptr);
        if (Z.zbuf) vmaDestroyBuffer(g_vk.vma, Z.zbuf, Z.zalloc);
    }
    Z = {};
    // Not freed here, since the record belongs to the completion callback registered for it.
    cur = nullptr;
    cur_fence = 0;
    vk_draw_impl::memo_reset();
    vk_draw_impl::rs_lists_free();
}
