// Texel reads and writes from the game, GPU writes into mirrored textures, and their write-back
// (re-swizzled) into guest storage before the CPU reads it. The owned list holds the GPU-written
// mirrored entries sorted by storage address, under its own reader-writer lock so that the
// staleness test of every guest read takes only a shared lock.
#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "platform/plat.h"
#include "runtime/core/rt.h"
#include "runtime/nvn/gfx.h"
#include "runtime/vk/tex_astc.h"
#include "runtime/vk/tex_deswizzle.h"
#include "runtime/vk/vk_astc.h"
#include "runtime/vk/vk_hooks.h"
#include "runtime/vk/vk_rec.h"
#include "runtime/vk/vk_texture_internal.h"

namespace {

// Largest storage size, in bytes, that vk_texture_write_back_small handles.
constexpr uint64_t WB_SMALL = 65536;

// Where both are needed it is taken after the texture lock; the opposite order could deadlock.
PlatMutex owned_lock;
Tex** owned;
size_t nowned, cowned;
// Largest size listed so far. Removal does not lower it, which only makes the search in
// overlapping start earlier than it must.
uint64_t max_owned;
uint64_t gpu_writes;
// A hint that a small entry may be dirty. It can stay 1 after the entry was written back by
// address; the next small pass clears it.
std::atomic<int> small_pending;

std::atomic<uint32_t> lim_read, lim_write, lim_outside, lim_astc_read, lim_packed, lim_astc_write;

// A mip level never shrinks below one texel: width 4 at level 3 shifts to 0 and counts as 1.
uint32_t max1(uint32_t v) { return v ? v : 1; }

// The byte geometry of a copy between a texture and the caller's rows.
struct Region {
    uint32_t level, layer0;
    int nz, is3d, bw, bh, bpb;
    // Bytes per row of blocks, rows of blocks, the caller's row and slice strides, then the start
    // within the level as a byte offset and a block row.
    size_t wb, hb, row, img, x0, y0;
};

// Works in whole blocks. With 4x4 blocks of 16 bytes, a 10x6 region at x offset 8 has wb 3 * 16 =
// 48, hb 2 and x0 32. Returns 0 and leaves g unset for a region it rejects.
int region_of(const tex_t* t, const view_t* view, const NVNcopyRegion* r, uint64_t row, uint64_t slice, Region* g) {
    int bw = 1, bh = 1;
    const uint32_t bpb = nvn_fmt_bpb(t->d.format, &bw, &bh);
    // Offsets must fall on a block boundary, so x offset 6 fails with 4-wide blocks. Sizes may end
    // inside a block, and a depth of 0 counts as one slice.
    if (!bpb || r->width <= 0 || r->height <= 0 || r->depth < 0 || r->xoffset < 0 || r->yoffset < 0 ||
        r->zoffset < 0 || r->xoffset % bw || r->yoffset % bh)
        return 0;
    *g = {};
    g->level = view && (view->bits & VIEW_SET_LEVELS) ? view->base_level : 0;
    g->layer0 = view && (view->bits & VIEW_SET_LAYERS) ? view->min_layer : 0;
    g->nz = r->depth > 1 ? r->depth : 1;
    g->is3d = t->d.target == NVN_TEXTURE_TARGET_3D;
    g->bw = bw;
    g->bh = bh;
    g->bpb = (int)bpb;
    g->wb = (size_t)((r->width + bw - 1) / bw) * bpb;
    g->hb = (size_t)((r->height + bh - 1) / bh);
    // A stride of 0 means tightly packed rows or slices.
    g->row = row ? row : g->wb;
    g->img = slice ? slice : g->hb * g->row;
    g->x0 = (size_t)bpb * r->xoffset / bw;
    g->y0 = (size_t)r->yoffset / bh;
    return 1;
}

// The texture's level and layer (or 3D slice) of slice z of the region.
void box_target(const Region& g, const NVNcopyRegion* r, int z, uint32_t* layer, uint64_t* slice) {
    // For a 3D texture zoffset picks the depth slice. Otherwise it counts layers from the view's
    // first one: min_layer 2, zoffset 1 and z 1 give layer 4.
    if (g.is3d) {
        *layer = 0;
        *slice = (uint64_t)r->zoffset + z;
    } else {
        *layer = g.layer0 + (uint32_t)r->zoffset + (uint32_t)z;
        *slice = 0;
    }
}

// Copies the region between guest storage and the caller's rows; 0 when every slice fit.
int storage_box(const Tex* e, const Region& g, const NVNcopyRegion* r, uint8_t* mem, int to_linear) {
    // Stops at the first slice that fails; slices before it have already been copied.
    for (int z = 0; z < g.nz; z++) {
        uint32_t layer;
        uint64_t s;
        box_target(g, r, z, &layer, &s);
        if (nvn_texels_box(&e->t.d, g.level, layer, g.x0, g.y0, s, g.wb, g.hb, e->t.mem, mem + (size_t)z * g.img,
                           g.row, to_linear) != 0)
            return -1;
    }
    return 0;
}

// Bytes per component of a three-component format, needed to drop the fourth component when an
// expanded image is read back.
int comp_size(int32_t format) {
    if (format >= NVN_FMT_RGB8 && format <= NVN_FMT_RGB8I) return 1;
    if (format >= NVN_FMT_RGB16F && format <= NVN_FMT_RGB16I) return 2;
    return 4;
}

// Reads or writes the region in the image through a staging buffer; 1 when done.
int image_texels(Tex* e, const Region& g, const NVNcopyRegion* r, uint8_t* mem, int write) {
    const int32_t fmt = e->t.d.format;
    const bool astc = e->f.astc_bw != 0;
    // The original blocks cannot be recovered from decoded texels. On the 0, vk_read_texels zeroes
    // the caller's region and write_back gives up.
    if (astc && !write) {
        log_limited(&lim_astc_read, "ReadTexels of ASTC texture %#llx: the image holds decoded RGBA8; zeros returned",
                    (unsigned long long)e->key.addr);
        return 0;
    }
    VkImageAspectFlags aspect = VK_IMAGE_ASPECT_COLOR_BIT;
    if (fmt == NVN_FMT_STENCIL8) {
        aspect = VK_IMAGE_ASPECT_STENCIL_BIT;
    } else if (fmt == NVN_FMT_DEPTH16 || fmt == NVN_FMT_DEPTH32F) {
        aspect = VK_IMAGE_ASPECT_DEPTH_BIT;
    } else if (e->f.depth || e->f.stencil) {
        log_limited(&lim_packed, "texels of packed depth-stencil format %#x are not copied", fmt);
        return 0;
    }
    if (g.level >= e->pub.levels) return 0;
    const uint32_t w = (uint32_t)r->width, h = (uint32_t)r->height;
    // The region must lie inside the level and the image's layers or slices.
    const uint32_t lw = max1(e->pub.width >> g.level), lh = max1(e->pub.height >> g.level);
    // Depth halves with each level of a 3D image, while the layer count is the same at all levels.
    const uint32_t ld = e->pub.type == VK_IMAGE_TYPE_3D ? max1(e->pub.depth >> g.level) : e->pub.layers;
    const uint64_t zfirst = g.is3d ? (uint64_t)r->zoffset : (uint64_t)g.layer0 + r->zoffset;
    // The limit is the level size rounded up to whole blocks: a level 10 texels wide with 4-wide
    // blocks accepts regions ending at 12. The sums are made in 64 bits so that they cannot wrap.
    if ((uint64_t)r->xoffset + w > (uint64_t)(lw + g.bw - 1) / g.bw * g.bw ||
        (uint64_t)r->yoffset + h > (uint64_t)(lh + g.bh - 1) / g.bh * g.bh || zfirst + g.nz > ld)
        return 0;
    const bool gpu_astc = astc && vk_astc_upload_path() != VK_ASTC_CPU;   // staging layout and path agree
    const bool expand = e->f.expand_rgb != 0;
    uint64_t slice_size = (uint64_t)g.hb * g.wb;
    // Staging holds what the image takes, not always what the caller has. A 16x16 region of 8x8
    // ASTC blocks needs 1024 bytes when decoded on the CPU but 64 as raw blocks, and a 6-byte RGB
    // texel grows to 8 bytes.
    if (astc && !gpu_astc) slice_size = (uint64_t)w * h * 4;
    else if (expand) slice_size = (uint64_t)w * h * (g.bpb / 3 * 4);
    VkBuffer buf;
    VmaAllocation alloc;
    uint8_t* map = (uint8_t*)vk_staging(slice_size * g.nz, &buf, &alloc);
    std::vector<uint8_t> tmp;
    if (write) {
        for (int z = 0; z < g.nz; z++) {
            const uint8_t* src = mem + (size_t)z * g.img;
            uint8_t* dst = map + z * slice_size;
            if (astc && !gpu_astc) {
                // The decoder is given blocks without row padding, so the caller's stride is taken
                // out first.
                tmp.resize(g.hb * g.wb);
                for (size_t y = 0; y < g.hb; y++) memcpy(tmp.data() + y * g.wb, src + y * g.row, g.wb);
                const uint64_t t1 = perf_begin();
                astc_decode_ldr_mt(tmp.data(), w, h, e->f.astc_bw, e->f.astc_bh, e->f.astc_srgb, dst);
                perf_end(PERF_ASTC, t1);
            } else if (expand) {
                for (size_t y = 0; y < g.hb; y++)
                    tex_expand_rgb(fmt, (uint32_t)g.bpb, src + y * g.row, w, dst + y * (uint64_t)w * (g.bpb / 3 * 4));
            } else {
                for (size_t y = 0; y < g.hb; y++) memcpy(dst + y * g.wb, src + y * g.row, g.wb);
            }
        }
    }
    std::vector<VkBufferImageCopy> regions((size_t)g.nz);
    std::vector<VkAstcRegion> aregions;
    for (int z = 0; z < g.nz; z++) {
        uint32_t layer;
        uint64_t s;
        box_target(g, r, z, &layer, &s);
        VkBufferImageCopy& c = regions[z];
        // A row length and image height of 0 mean tightly packed to Vulkan, which is how the
        // staging slices are laid out.
        c = {};
        c.bufferOffset = z * slice_size;
        c.imageSubresource = {aspect, g.level, g.is3d ? 0 : layer, 1};
        c.imageOffset = {r->xoffset, r->yoffset, g.is3d ? (int32_t)s : 0};
        c.imageExtent = {w, h, 1};
        if (gpu_astc)
            aregions.push_back({z * slice_size, w, h, 1, g.level, g.is3d ? 0 : layer, c.imageOffset});
    }
    VkCommandBuffer cb = vk_upload_begin();
    if (write) {
        // Host writes to memory that is not coherent reach the GPU only after a flush.
        vmaFlushAllocation(vk_ctx()->vma, alloc, 0, VK_WHOLE_SIZE);
        // The image may have been used by any earlier command, so all of that work must finish
        // before its texels are overwritten.
        tex_barrier(cb, VK_PIPELINE_STAGE_2_ALL_COMMANDS_BIT, VK_ACCESS_2_MEMORY_READ_BIT | VK_ACCESS_2_MEMORY_WRITE_BIT,
                    VK_PIPELINE_STAGE_2_COPY_BIT, VK_ACCESS_2_TRANSFER_WRITE_BIT);
        if (gpu_astc) {
            if (!vk_astc_record(cb, buf, slice_size * g.nz, aregions.data(), (int)aregions.size(), e->f.astc_bw,
                                e->f.astc_bh, e->f.astc_srgb, e->pub.image, aspect, VK_NULL_HANDLE))
                log_limited(&lim_astc_write, "WriteTexels of ASTC texture %#llx not decoded on the GPU: left as it was",
                            (unsigned long long)e->key.addr);
        } else {
            rc_copy_buffer_to_image_general(cb, buf, {e->pub.image, e->pub.aspect}, (uint32_t)regions.size(),
                                            regions.data());
        }
        // Makes the new texels visible to whatever command uses the image next.
        tex_barrier(cb, VK_PIPELINE_STAGE_2_COPY_BIT, VK_ACCESS_2_TRANSFER_WRITE_BIT,
                    VK_PIPELINE_STAGE_2_ALL_COMMANDS_BIT, VK_ACCESS_2_MEMORY_READ_BIT | VK_ACCESS_2_MEMORY_WRITE_BIT);
    } else {
        tex_barrier(cb, VK_PIPELINE_STAGE_2_ALL_COMMANDS_BIT, VK_ACCESS_2_MEMORY_WRITE_BIT, VK_PIPELINE_STAGE_2_COPY_BIT,
                    VK_ACCESS_2_TRANSFER_READ_BIT);
        rc_copy_image_to_buffer_general(cb, {e->pub.image, e->pub.aspect}, buf, (uint32_t)regions.size(),
                                        regions.data());
        // Without a dependency on the host stage, the copied bytes need not be visible to the CPU
        // reads below.
        tex_barrier(cb, VK_PIPELINE_STAGE_2_COPY_BIT, VK_ACCESS_2_TRANSFER_WRITE_BIT, VK_PIPELINE_STAGE_2_HOST_BIT,
                    VK_ACCESS_2_HOST_READ_BIT);
    }
    vk_upload_end();
    // The read path goes on to use the mapped buffer, so the copy must have completed by then.
    vk_upload_flush(1);
    if (!write) {
        // On memory that is not coherent, the CPU could otherwise read old cached bytes.
        vmaInvalidateAllocation(vk_ctx()->vma, alloc, 0, VK_WHOLE_SIZE);
        const int cs = comp_size(fmt);
        for (int z = 0; z < g.nz; z++) {
            const uint8_t* src = map + z * slice_size;
            uint8_t* dst = mem + (size_t)z * g.img;
            for (size_t y = 0; y < g.hb; y++) {
                if (expand) {
                    const uint8_t* s = src + y * (uint64_t)w * 4 * cs;
                    uint8_t* d = dst + y * g.row;
                    // Drops the fourth component of each texel: with 2-byte components the source
                    // steps by 8 bytes and the destination by 6.
                    for (uint32_t x = 0; x < w; x++) memcpy(d + (size_t)x * 3 * cs, s + (size_t)x * 4 * cs, 3 * cs);
                } else {
                    memcpy(dst + y * g.row, src + y * g.wb, g.wb);
                }
            }
        }
    }
    // The release is deferred because recorded commands refer to the buffer.
    vk_defer_buffer(buf, alloc);
    return 1;
}

// Clears only the wb bytes of each row, so padding between the caller's rows keeps its contents.
void zero_region(const Region& g, uint8_t* dst) {
    for (int z = 0; z < g.nz; z++)
        for (size_t y = 0; y < g.hb; y++) memset(dst + (size_t)z * g.img + y * g.row, 0, g.wb);
}

// Asks about the same page range for which vk_texture_gpu_written recorded gpu_gen. The two must
// match, or the generation is compared with other pages.
bool cpu_wrote_since_gpu(const Tex* e) {
    uint64_t lo, n;
    tex_inner_pages(e->key.addr, e->t.L.size, &lo, &n);
    uint32_t now;
    return vk_mem_changed(lo, n, e->gpu_gen, &now) > 0;
}

// Copies each level and layer from the image to a temporary buffer and from there into guest
// storage. The caller holds the texture lock.
void write_back(Tex* e) {
    const bool linear = (e->t.d.flags & (NVN_TEXTURE_FLAGS_LINEAR | NVN_TEXTURE_FLAGS_LINEAR_RENDER_TARGET)) != 0;
    const uint32_t levels = linear ? 1 : e->pub.levels;
    // Slices of a 3D image travel as the depth of one region, so it counts as a single layer here.
    const uint32_t layers = linear || e->pub.type == VK_IMAGE_TYPE_3D ? 1 : e->pub.layers;
    for (uint32_t l = 0; l < levels && layers; l++) {
        const uint32_t w = max1(e->pub.width >> l);
        const uint32_t h = e->pub.type == VK_IMAGE_TYPE_1D ? 1 : max1(e->pub.height >> l);
        const uint32_t d = e->pub.type == VK_IMAGE_TYPE_3D ? max1(e->pub.depth >> l) : 1;
        for (uint32_t a = 0; a < layers; a++) {
            const NVNcopyRegion r = {0, 0, 0, (int32_t)w, (int32_t)h, (int32_t)d};
            view_t v = {};
            // region_of takes the level and layer from a view only when these bits are set;
            // without them each pass would copy level 0, layer 0.
            v.bits = VIEW_SET_LEVELS | VIEW_SET_LAYERS;
            v.base_level = (uint8_t)l;
            v.nlevels = 1;
            v.min_layer = (uint16_t)a;
            v.nlayers = 1;
            Region g;
            if (!region_of(&e->t, &v, &r, 0, 0, &g)) continue;
            uint8_t* tmp = (uint8_t*)malloc(g.img * g.nz);
            if (!tmp) rt_fatal("vk: out of memory for a texture write-back");
            // Storage is touched only after the image was read in full, so a failed read leaves
            // the guest bytes as they were.
            const bool ok = image_texels(e, g, &r, tmp, 0) && storage_box(e, g, &r, tmp, 0) == 0;
            free(tmp);
            // Clearing the mark on failure keeps later CPU reads from repeating the attempt. The
            // entry becomes dirty again with its next GPU write.
            if (!ok) {
                __atomic_store_n(&e->gpu_dirty, 0, __ATOMIC_RELAXED);
                return;
            }
        }
    }
    __atomic_store_n(&e->gpu_dirty, 0, __ATOMIC_RELAXED);
}

// Steps common to both write-backs: drops those the CPU overwrote, writes the rest back oldest
// GPU write first.
void write_back_list(std::vector<Tex*>& v) {
    std::vector<Tex*> keep;
    for (Tex* e : v) {
        // The CPU's bytes are newer than the image here, and a write-back would overwrite them.
        if (cpu_wrote_since_gpu(e)) {
            __atomic_store_n(&e->gpu_dirty, 0, __ATOMIC_RELAXED);
            perf_count(PERF_CNT_WB_SKIP);
        } else {
            keep.push_back(e);
        }
    }
    // Entries may share storage, so the newest must land last: with gpu_seq 9 and 4, entry 4 is
    // written first and entry 9 ends up on top.
    std::stable_sort(keep.begin(), keep.end(), [](const Tex* a, const Tex* b) { return a->gpu_seq < b->gpu_seq; });
    for (Tex* e : keep) {
        write_back(e);
        perf_count(PERF_CNT_WB);
    }
}

// The listed dirty entries overlapping [address, address + size); the caller holds owned_lock.
void overlapping(uint64_t address, uint64_t size, std::vector<Tex*>* out) {
    // An entry that starts below the range can still reach into it, by at most max_owned. For
    // address 0x9000 and max_owned 0x3000 the search starts at 0x6000 and finds an entry at 0x7000
    // of size 0x2800. The test keeps the subtraction from going below 0.
    const uint64_t from = address > max_owned ? address - max_owned : 0;
    size_t lo = 0, hi = nowned;
    // Finds the first entry at or above from, which requires the list to stay sorted by address.
    while (lo < hi) {
        const size_t mid = (lo + hi) / 2;
        if (owned[mid]->key.addr < from) lo = mid + 1;
        else hi = mid;
    }
    for (size_t i = lo; i < nowned && owned[i]->key.addr < address + size; i++) {
        Tex* e = owned[i];
        // Shorter entries picked up by the early start may end before the range. One that ends
        // exactly at address does not overlap.
        if (__atomic_load_n(&e->gpu_dirty, __ATOMIC_RELAXED) && e->key.addr + e->t.L.size > address)
            out->push_back(e);
    }
}

}  // namespace

// The list holds plain pointers, so an entry has to be removed before its memory is released.
// Removing an entry that is not listed only clears its mark.
void owned_remove(Tex* e) {
    plat_mutex_lock(&owned_lock);
    for (size_t i = 0; i < nowned; i++)
        if (owned[i] == e) {
            // Shifts the tail down rather than swapping in the last entry, as the list must stay
            // sorted.
            memmove(owned + i, owned + i + 1, (nowned - i - 1) * sizeof(Tex*));
            nowned--;
            break;
        }
    // Lets the next GPU write list the entry again.
    e->listed = 0;
    plat_mutex_unlock(&owned_lock);
}

void owned_shutdown() {
    plat_mutex_lock(&owned_lock);
    free(owned);
    owned = nullptr;
    nowned = cowned = 0;
    max_owned = 0;
    small_pending = 0;
    plat_mutex_unlock(&owned_lock);
}

// Records that the GPU wrote the texture. From then on the image holds the newest texels and, for
// a mirrored entry, guest storage is stale until a write-back or a newer CPU write.
void vk_texture_gpu_written(const tex_t* t) {
    if (!t || !t->mem) return;
    vk_exec_frame_written(t);
    vk_texture_lock();
    Tex* e = entry_of(t);
    if (e) {
        // Done before gpu_owned is set, because that mark stops vk_texture_by_id_locked from
        // checking storage for newer texels.
        make_fresh(e);
        e->pub.gpu_owned = 1;
        const uint64_t fence = vk_exec_recording_fence();
        // The fence only ever rises, so an earlier and later use are both covered by waiting for
        // it.
        if (fence > e->wr_fence) e->wr_fence = fence;
        if (e->pub.mirrored) {
            __atomic_store_n(&e->gpu_dirty, 1, __ATOMIC_RELAXED);
            uint64_t lo, n;
            tex_inner_pages(e->key.addr, e->t.L.size, &lo, &n);
            uint32_t now = 0;
            // Called only for the current generation; its result is ignored. cpu_wrote_since_gpu
            // later measures CPU writes from this point.
            vk_mem_changed(lo, n, 0, &now);
            e->gpu_gen = now;
            e->gpu_seq = ++gpu_writes;
            e->gpu_fence = fence;
            if (e->t.L.size <= WB_SMALL) small_pending = 1;
            // A listed entry keeps its place after a write-back and only its dirty mark changes,
            // so it is inserted once until owned_remove takes it out.
            if (!e->listed) {
                // Exclusive, since the realloc can move the array and the insertion shifts entries
                // that shared holders may be reading.
                plat_mutex_lock(&owned_lock);
                if (nowned == cowned) {
                    const size_t c = cowned ? cowned * 2 : 256;
                    Tex** grown = (Tex**)realloc(owned, c * sizeof(Tex*));
                    if (!grown) rt_fatal("vk: out of memory for the owned-texture list");
                    owned = grown;
                    cowned = c;
                }
                // The insertion point keeps the address order; an entry with an equal address goes
                // in front of those already there.
                size_t i = 0;
                while (i < nowned && owned[i]->key.addr < e->key.addr) i++;
                memmove(owned + i + 1, owned + i, (nowned - i) * sizeof(Tex*));
                owned[i] = e;
                nowned++;
                // Raised under the same lock as the insertion, so overlapping never meets an entry
                // larger than the limit it searches with.
                if (e->t.L.size > max_owned) max_owned = e->t.L.size;
                e->listed = 1;
                plat_mutex_unlock(&owned_lock);
            }
        }
    }
    vk_texture_unlock();
}

// Raises the write fence only. The entry is not marked dirty, so this call alone causes no
// write-back.
void vk_texture_storage_bound_locked(VkTexImage* img) {
    // The handle points at the pub member, so the cast needs pub to be the first member of Tex.
    Tex* e = (Tex*)img;
    const uint64_t fence = vk_exec_recording_fence();
    if (fence > e->wr_fence) e->wr_fence = fence;
}

// Looks the entry up by its exact key without creating one; 0 means that no write is known.
uint64_t vk_texture_last_write(const tex_t* t) {
    if (!t) return 0;
    TexKey k;
    tex_key_of(t, &k);
    vk_texture_lock();
    const Tex* e = tex_find(k);
    const uint64_t r = e ? e->wr_fence : 0;
    vk_texture_unlock();
    return r;
}

// Runs without the texture lock, so it may only use what owned_lock protects and the atomically
// read dirty mark.
int vk_texture_cpu_stale(uint64_t address, uint64_t size) {
    if (!size) return 0;
    std::vector<Tex*> v;
    plat_mutex_lock_shared(&owned_lock);
    if (nowned) overlapping(address, size, &v);
    plat_mutex_unlock_shared(&owned_lock);
    return !v.empty();
}

// Highest fence among the dirty entries in the range, or 0 if there are none. Entries with
// gpu_fence and wr_fence of 7, 9 and 8, 8 give 9.
uint64_t vk_texture_dirty_fence(uint64_t address, uint64_t size) {
    if (!size) return 0;
    std::vector<Tex*> v;
    vk_texture_lock();
    plat_mutex_lock_shared(&owned_lock);
    overlapping(address, size, &v);
    plat_mutex_unlock_shared(&owned_lock);
    uint64_t f = 0;
    for (const Tex* e : v) f = std::max({f, e->gpu_fence, e->wr_fence});
    vk_texture_unlock();
    return f;
}

// The collected pointers outlive owned_lock, but the texture lock stays held until the copies are
// done, so no new GPU write can be recorded in between.
void vk_texture_write_back(uint64_t address, uint64_t size) {
    if (!size) return;
    std::vector<Tex*> v;
    vk_texture_lock();
    plat_mutex_lock_shared(&owned_lock);
    overlapping(address, size, &v);
    plat_mutex_unlock_shared(&owned_lock);
    write_back_list(v);
    vk_texture_unlock();
}

int vk_texture_small_dirty() { return small_pending.load(std::memory_order_relaxed); }

void vk_texture_write_back_small(uint64_t fence) {
    std::vector<Tex*> v;
    vk_texture_lock();
    // Cleared before the scan, because the scan sets it again for entries that have to wait.
    small_pending = 0;
    plat_mutex_lock_shared(&owned_lock);
    for (size_t i = 0; i < nowned; i++) {
        Tex* e = owned[i];
        if (!__atomic_load_n(&e->gpu_dirty, __ATOMIC_RELAXED) || e->t.L.size > WB_SMALL) continue;
        // With fence 12, an entry written under fence 10 is taken now, while one under 13 stays
        // dirty and sets the flag for a later pass.
        if (e->gpu_fence <= fence) v.push_back(e);
        else small_pending = 1;
    }
    plat_mutex_unlock_shared(&owned_lock);
    write_back_list(v);
    vk_texture_unlock();
}

// Reads from whichever side is current: the image if there is no mirror or the GPU wrote last,
// otherwise guest storage, which needs no GPU copy.
void vk_read_texels(const tex_t* t, const view_t* view, const NVNcopyRegion* region, uint8_t* dst, uint64_t row,
                    uint64_t slice) {
    Region g;
    if (!t || !region_of(t, view, region, row, slice, &g)) {
        log_limited(&lim_read, "ReadTexels: invalid region %d,%d,%d %dx%dx%d (format %#x)", region->xoffset,
                    region->yoffset, region->zoffset, region->width, region->height, region->depth,
                    t ? t->d.format : 0);
        return;
    }
    vk_texture_lock();
    Tex* e = t->mem ? entry_of(t) : nullptr;
    bool done = false;
    if (e && (!e->pub.mirrored || e->pub.gpu_owned)) {
        make_fresh(e);
        done = image_texels(e, g, region, dst, 0);
    } else if (e) {
        done = storage_box(e, g, region, dst, 1) == 0;
    }
    // The caller gets zeros rather than whatever dst held before, also when the texture has no
    // entry.
    if (!done) zero_region(g, dst);
    vk_texture_unlock();
}

void vk_write_texels(const tex_t* t, const view_t* view, const NVNcopyRegion* region, const uint8_t* src,
                     uint64_t row, uint64_t slice) {
    Region g;
    // The region's byte geometry comes from the texture's own format, so a view with a different
    // format is refused.
    if (!t || !region_of(t, view, region, row, slice, &g) ||
        (view && (view->bits & VIEW_SET_FORMAT) && view->format != t->d.format)) {
        log_limited(&lim_write, "WriteTexels: invalid region %d,%d,%d %dx%dx%d or view format (format %#x)",
                    region->xoffset, region->yoffset, region->zoffset, region->width, region->height, region->depth,
                    t ? t->d.format : 0);
        return;
    }
    vk_texture_lock();
    Tex* e = t->mem ? entry_of(t) : nullptr;
    if (e && e->pub.mirrored) {
        // The cast is needed for the shared signature; with to_linear 0 the caller's rows are the
        // source.
        if (storage_box(e, g, region, (uint8_t*)src, 0) != 0)
            log_limited(&lim_outside, "WriteTexels: region outside level %u of texture %#llx", g.level,
                        (unsigned long long)e->key.addr);
        vk_guest_written(e->key.addr, e->t.L.size);
        // A GPU-owned image is no longer refreshed from storage, so it must receive the texels
        // directly. Otherwise the storage check brings them in later, and wt_n counts the write.
        if (e->pub.gpu_owned) image_texels(e, g, region, (uint8_t*)src, 1);
        else if (e->uploaded) e->wt_n++;
    } else if (e) {
        // With no mirror the image is the only copy, so guest storage is not involved.
        image_texels(e, g, region, (uint8_t*)src, 1);
    }
    vk_texture_unlock();
}

// Unlike vk_read_texels it reads the image even when storage is current, after bringing the image
// up to date. An invalid region returns 0 with dst untouched; a failed read returns 0 with the
// region zeroed.
int vk_texture_read_image(const tex_t* t, const view_t* view, const NVNcopyRegion* region, uint8_t* dst, uint64_t row,
                          uint64_t slice) {
    Region g;
    if (!t || !region_of(t, view, region, row, slice, &g)) return 0;
    vk_texture_lock();
    Tex* e = t->mem ? entry_of(t) : nullptr;
    int ok = 0;
    if (e) {
        make_fresh(e);
        ok = image_texels(e, g, region, dst, 0);
    }
    if (!ok) zero_region(g, dst);
    vk_texture_unlock();
    return ok;
}

// Bytes from the start of the caller's buffer to the last one a copy touches, without padding
// after the final row. Two slices 4096 apart with 4 rows of stride 256 and 100 bytes each give
// 4096 + 768 + 100 = 4964.
uint64_t vk_texture_texel_span(const tex_t* t, const view_t* view, const NVNcopyRegion* region, uint64_t row,
                               uint64_t slice) {
    Region g;
    if (!t || !region_of(t, view, region, row, slice, &g)) return 0;
    return (uint64_t)(g.nz - 1) * g.img + (g.hb - 1) * g.row + g.wb;
}
