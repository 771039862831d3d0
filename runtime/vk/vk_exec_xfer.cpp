// Transfers, counters and occlusion queries of the replay: buffer and texture copies, texture and
// buffer clears, event signals and counter reports (written into guest memory when the
// submission's fence completes), conditional rendering, and the occlusion queries behind NVN
// samples-passed counters. Every transfer outside a pass ends the pass and records the global
// barrier first; every image is in the GENERAL layout.
#include <algorithm>
#include <cstdlib>
#include <cstring>

#include "runtime/core/cfg.h"
#include "runtime/core/memory.h"
#include "runtime/core/rt.h"
#include "runtime/kernel/kernel.h"
#include "runtime/vk/vk_exec.h"
#include "runtime/vk/vk_formats.h"
#include "runtime/vk/vk_hooks.h"

namespace {

// Sites that share a key share one latch in warned; buffer copies, fills and unreadable render
// conditions all use W_BUFFER, for instance.
enum { W_FORMAT, W_REGION, W_BUFFER, W_OVERLAP, W_COPY, W_CLEAR, W_QUERY, W_COUNT };
std::atomic<int> warned[W_COUNT];
#define WARN(key, ...) vk_warn_once(&warned[key], __VA_ARGS__)

// Traffic categories of the memory statistics.
enum { USE_COPY_SRC = 5, USE_GPU_WRITE = 6, USE_CPU_READ = 7 };

// The one counter type backed by queries. Reports of other types write a count of 0 with a
// timestamp.
constexpr uint32_t kSamplesPassed = 1;

// One resolved texture region.
struct Sub {
    const VkTexImage* img;
    VkImageAspectFlags aspect;
    // layer0 comes from the view and is added to z for array images; it plays no part for 3D ones.
    uint32_t level, layer0;
    // Bytes per block and the block's size in texels; 1x1 for uncompressed formats.
    int bpb, bw, bh;
    // Texel offsets. z is a depth slice in a 3D image and a layer counted from layer0 otherwise.
    int x, y, z;
    // Extent in texels, with nz counting slices or layers to match z.
    uint32_t w, h, nz;
};

// Heap copy of an event signal, so it outlives the command payload; event_cb frees it.
struct EventWrite {
    uint32_t* val;
    uint32_t mode, value;
};

// Tells cond_word that a counter word is still to be written. samples is 1 if the value comes from
// queries and 0 if it is known to be zero. A fence of 0 marks an unused entry.
struct Pending {
    uint64_t addr, fence;
    int32_t samples, pad;
};
// Ring of the latest 256 reports; a newer one overwrites the oldest. The head counts on without
// being reduced, and its wrap is harmless because 256 divides 2^32.
Pending pending[256];
uint32_t pending_head;

struct WrittenRange {
    uint64_t addr, size;
};

// The queries that ended between two reports or resets, handed to oq_cb as one block. lost says
// that some draws in that stretch went uncounted.
struct OqSegment {
    uint64_t addr;
    int32_t reset, lost;
    uint32_t n;
    // Allocated with room for n entries past the struct, so n may be 0.
    uint32_t q[1];
};

constexpr uint32_t kQueries = 4096;
VkQueryPool oq_pool;
// 0 means not tried yet, 1 ready, -1 unavailable; the last two last until shutdown.
std::atomic<int> oq_state;
VkQueryControlFlags oq_flags;
// Set when a query begins and cleared once oq_cb has read and reset the slot, so a slot is not
// reused while its result is outstanding.
std::atomic<uint8_t> oq_busy[kQueries];
uint32_t oq_next;
// Slot of the query now open in the command buffer, or -1.
int oq_open = -1;
// Slots ended since the last segment, in recording order; oq_segment copies and then empties the
// list but keeps its storage.
uint32_t* oq_seg;
uint32_t oq_nseg;
int oq_capseg;
// lost notes skipped draws for the next segment. counting turns queries on, reported notes a
// report since the last reset, and keep leaves counting on until shutdown.
int oq_lost, oq_counting, oq_reported, oq_keep;
// Running total across segments. It is advanced when fences complete, not while recording.
std::atomic<uint64_t> oq_count;

bool in_window(uint64_t a) { return gfx_in_gpu_window(a); }

void* alloc_or_die(size_t n) {
    void* p = malloc(n);
    if (!p) rt_fatal("vk: out of memory");
    return p;
}

// Performs the signal once the GPU work before it is finished. The word is updated atomically, so
// a guest thread working on it at the same time neither sees half a value nor loses an add.
void event_cb(void* p) {
    EventWrite* e = (EventWrite*)p;
    vk_mem_host_write_lock();
    mem_thaw((uint64_t)e->val, 4);
    if (e->mode == NVN_EVENT_SIGNAL_MODE_ADD)
        __atomic_add_fetch(e->val, e->value, __ATOMIC_SEQ_CST);
    else
        __atomic_store_n(e->val, e->value, __ATOMIC_SEQ_CST);
    vk_mem_host_write_unlock();
    free(e);
}

// The game may read a report while the completion thread writes it (a timestamp asked for before
// its wait): each word is stored whole, the timestamp last.
void write_counter(uint64_t addr, uint64_t counter) {
    // The timestamp is the time of the callback, after the fence, rather than one taken by the
    // GPU.
    NVNcounterData d = {counter, gfx_ns_to_ticks(kern_now_ns())};
    // An address not aligned to 8 bytes cannot take the two atomic 64-bit stores, so the record is
    // written as plain bytes.
    if (addr & 7) {
        vk_mem_host_write(addr, &d, sizeof d);
        return;
    }
    NVNcounterData* p = (NVNcounterData*)addr;
    vk_mem_host_write_lock();
    mem_thaw(addr, sizeof d);
    __atomic_store_n(&p->counter, d.counter, __ATOMIC_RELAXED);
    // The release store means a reader that acquires the new timestamp also sees the new count.
    __atomic_store_n(&p->timestamp, d.timestamp, __ATOMIC_RELEASE);
    vk_mem_host_write_unlock();
}

// Used when no query result exists: the count is 0, but the timestamp is still delivered.
void counter_cb(void* p) {
    uint64_t* a = (uint64_t*)p;
    write_counter(*a, 0);
    free(a);
}

void guest_written_cb(void* p) {
    WrittenRange* r = (WrittenRange*)p;
    vk_gpu_written(r->addr, r->size);
    free(r);
}

// What the GPU wrote into guest memory reaches the CPU when the fence completes.
void gpu_wrote_guest(VkExec* ex, uint64_t addr, uint64_t size) {
    // Runs even for window addresses, which then leave before any pending mark or callback.
    vk_usnap_drop(addr, size);
    if (in_window(addr)) return;
    vk_mem_gpu_pending(addr, size);
    WrittenRange* r = (WrittenRange*)alloc_or_die(sizeof *r);
    *r = {addr, size};
    vk_completion_add(ex->fence, guest_written_cb, r);
}

// ---------------------------------------------------------------------------------------------
// Occlusion queries

int oq_ready() {
    // Creates the pool on first use and afterwards returns the remembered outcome, so a failed
    // attempt is logged once and not repeated.
    int s = oq_state.load(std::memory_order_acquire);
    if (s) return s > 0;
    VkPhysicalDeviceVulkan12Features f12 = {VK_STRUCTURE_TYPE_PHYSICAL_DEVICE_VULKAN_1_2_FEATURES};
    VkPhysicalDeviceFeatures2 f2 = {VK_STRUCTURE_TYPE_PHYSICAL_DEVICE_FEATURES_2, &f12};
    vkGetPhysicalDeviceFeatures2(g_vk.phys, &f2);
    // oq_cb resets slots from the CPU, which is illegal without this feature.
    if (!f12.hostQueryReset) {
        rt_log("vk: no hostQueryReset: samples-passed counters report 0");
        oq_state.store(-1, std::memory_order_release);
        return 0;
    }
    // Without precise queries Vulkan promises only zero or non-zero, which still answers whether
    // anything was visible.
    oq_flags = f2.features.occlusionQueryPrecise ? VK_QUERY_CONTROL_PRECISE_BIT : 0;
    VkQueryPoolCreateInfo qi = {VK_STRUCTURE_TYPE_QUERY_POOL_CREATE_INFO};
    qi.queryType = VK_QUERY_TYPE_OCCLUSION;
    qi.queryCount = kQueries;
    VkResult r = vkCreateQueryPool(g_vk.device, &qi, nullptr, &oq_pool);
    if (r != VK_SUCCESS) {
        oq_pool = VK_NULL_HANDLE;
        rt_log("vk: occlusion query pool creation failed (%d): samples-passed counters report 0", r);
        oq_state.store(-1, std::memory_order_release);
        return 0;
    }
    // Queries of a new pool are undefined until reset, and a query must be reset before it begins.
    vkResetQueryPool(g_vk.device, oq_pool, 0, kQueries);
    // Published last, so a thread that sees 1 also sees the pool and flags.
    oq_state.store(1, std::memory_order_release);
    return 1;
}

void oq_cb(void* p) {
    OqSegment* seg = (OqSegment*)p;
    static std::atomic<int> unavailable_logged;
    // Read once. When set, 0x400000 is added to each reported value but not to the running total.
    static const int visible = [] {
        const char* v = cfg_get("QUIL_OQ_VISIBLE");
        return v && strcmp(v, "1") == 0;
    }();
    uint64_t sum = 0;
    // Reads consecutive slots in one call, at most 64. Slots 10, 11, 12, 40 give a run of three
    // and a run of one; the step from 4095 back to 0 also splits a run.
    for (uint32_t i = 0; i < seg->n;) {
        uint32_t run = 1;
        while (i + run < seg->n && run < 64 && seg->q[i + run] == seg->q[i] + run) run++;
        // Each row holds the sample count and then its availability word.
        uint64_t res[64][2];
        VkResult r = vkGetQueryPoolResults(g_vk.device, oq_pool, seg->q[i], run, sizeof res, res, sizeof res[0],
                                           VK_QUERY_RESULT_64_BIT | VK_QUERY_RESULT_WITH_AVAILABILITY_BIT);
        // Not-ready only means that some rows lack a result, which the loop below handles row by
        // row.
        if (r != VK_SUCCESS && r != VK_NOT_READY) {
            vk_device_fault_report(r);
            rt_fatal("vk: occlusion query results failed (%d)", r);
        }
        // Must come before the busy flags are cleared, because recording may begin a query in a
        // slot as soon as it looks free.
        vkResetQueryPool(g_vk.device, oq_pool, seg->q[i], run);
        for (uint32_t k = 0; k < run; k++) {
            if (res[k][1]) {
                sum += res[k][0];
            } else {
                // One sample stands for a missing result, so that the draws count as visible and
                // are not culled.
                sum += 1;
                if (!unavailable_logged.exchange(1))
                    rt_log("vk: occlusion query slot %u not available after its fence, counted as visible", seg->q[i] + k);
            }
            oq_busy[seg->q[i] + k].store(0, std::memory_order_release);
        }
        i += run;
    }
    // A reset drops the segment's sum and restarts at 0. Otherwise the sum is added: a total of
    // 100 and a segment of 20 report 120.
    uint64_t c = 0;
    if (!seg->reset) {
        c = oq_count.load(std::memory_order_relaxed) + sum;
        // Draws were skipped, so a zero proves nothing; 1 keeps them visible.
        if (!c && seg->lost) c = 1;
    }
    oq_count.store(c, std::memory_order_relaxed);
    // Address 0 marks a reset or a report into the window: the total moves on but no memory is
    // written.
    if (seg->addr) write_counter(seg->addr, c + (visible ? 0x400000 : 0));
    free(seg);
}

// The queries ended since the last segment, read when the submission's fence completes.
void oq_segment(VkExec* ex, uint64_t addr, int reset) {
    // Ends a query still open, so that its slot belongs to this segment and not the next.
    vk_exec_oq_pass_end(ex);
    OqSegment* seg = (OqSegment*)alloc_or_die(sizeof(OqSegment) + sizeof(uint32_t) * oq_nseg);
    seg->addr = addr;
    seg->reset = reset;
    seg->lost = oq_lost;
    seg->n = oq_nseg;
    if (oq_nseg) memcpy(seg->q, oq_seg, sizeof(uint32_t) * oq_nseg);   // no list before the first query
    oq_nseg = 0;
    oq_lost = 0;
    vk_completion_add(ex->fence, oq_cb, seg);
}

// After a report counting stops until the next reset, which saves queries. A second report without
// a reset shows that the game reads a running total, so from then on counting stays on.
void report_rule() {
    if (oq_reported && !oq_keep) {
        oq_keep = 1;
        rt_log("vk: samples passed reported twice without a reset: counting every draw from now on");
    }
    oq_reported = 1;
    if (!oq_keep) oq_counting = 0;
}

void first_report(uint64_t addr) {
    static std::atomic<int> logged;
    if (!logged.exchange(1))
        rt_log("vk: the game reports samples-passed counters (occlusion culling); first report at %#llx",
               (unsigned long long)addr);
}

void report_counter(VkExec* ex, const p_report_counter* p) {
    bool samples = p->type == kSamplesPassed;
    bool ready = samples && oq_ready();
    // No counter is written here, but the segment is still cut so that the total and the reporting
    // rule advance as for an ordinary report.
    if (in_window(p->addr)) {
        if (ready) {
            first_report(0);
            oq_segment(ex, 0, 0);
            report_rule();
        }
        return;
    }
    VkMemSpan s;
    // 16 bytes: an 8-byte count followed by an 8-byte timestamp.
    if (!vk_mem_resolve(p->addr, 16, &s))
        rt_fatal("vk: counter report at %#llx is in no memory pool", (unsigned long long)p->addr);
    vk_mem_count(s.cls, USE_GPU_WRITE, 16);
    if (ready) {
        first_report(p->addr);
        oq_segment(ex, p->addr, 0);
        report_rule();
    } else {
        uint64_t* a = (uint64_t*)alloc_or_die(sizeof *a);
        *a = p->addr;
        vk_completion_add(ex->fence, counter_cb, a);
    }
    pending[pending_head++ % 256] = {p->addr, ex->fence, ready ? 1 : 0, 0};
}

// ---------------------------------------------------------------------------------------------
// Copies and clears

int sub_resolve(const tex_t* t, const view_t* v, int has_v, const NVNcopyRegion* r, Sub* s) {
    // Checks a region and fills s, or returns 0 when the operation must be skipped.
    if (!t) return 0;
    TexVkFormat f;
    // Only textures held in their own format qualify; a decoded or expanded image no longer has
    // the guest's block layout.
    if (!tex_vk_format(t->d.format, &f) || f.vk != f.ideal || f.expand_rgb || f.astc_bw) {
        WARN(W_FORMAT, "copy of format %#x texture (decoded or expanded on upload): skipped", t->d.format);
        return 0;
    }
    const VkTexImage* img = vk_texture_get(t);
    int bw = 1, bh = 1;
    uint32_t bpb = nvn_fmt_bpb(t->d.format, &bw, &bh);
    if (!img || !bpb) {
        WARN(W_FORMAT, "copy of format %#x texture without an image: skipped", t->d.format);
        return 0;
    }
    VkImageAspectFlags aspect;
    // Combined depth-stencil images, and stencil-only ones, are refused, so later code deals with
    // exactly one aspect.
    if (img->aspect & VK_IMAGE_ASPECT_COLOR_BIT)
        aspect = VK_IMAGE_ASPECT_COLOR_BIT;
    else if (img->aspect == VK_IMAGE_ASPECT_DEPTH_BIT)
        aspect = VK_IMAGE_ASPECT_DEPTH_BIT;
    else {
        WARN(W_FORMAT, "copy of depth-stencil format %#x texture: skipped", t->d.format);
        return 0;
    }
    bool view = has_v && v;
    uint32_t level = view && (v->bits & VIEW_SET_LEVELS) ? v->base_level : 0;
    uint32_t layer0 = view && (v->bits & VIEW_SET_LAYERS) ? v->min_layer : 0;
    bool is3d = img->type == VK_IMAGE_TYPE_3D;
    // Mip sizes stop at 1: a 256x64 texture at level 7 is 2x1.
    uint32_t lw = std::max(1u, img->width >> level), lh = std::max(1u, img->height >> level);
    uint32_t ld = std::max(1u, img->depth >> level);
    // A width or height of 0 or less means up to the edge: with a level 128 wide and an offset of
    // 32 it is 96. The 64-bit sums keep large offsets from overflowing.
    int64_t w = r->width > 0 ? r->width : (int64_t)lw - r->xoffset;
    int64_t h = r->height > 0 ? r->height : (int64_t)lh - r->yoffset;
    uint32_t nz = r->depth > 1 ? (uint32_t)r->depth : 1;
    // Slices are checked against the level's depth, layers against the whole array. With 6 layers,
    // layer0 2, z 1 and nz 3, the end is exactly 6 and passes.
    bool ok = level < img->levels && r->xoffset >= 0 && r->yoffset >= 0 && r->zoffset >= 0 && w > 0 && h > 0 &&
              r->xoffset + w <= lw && r->yoffset + h <= lh &&
              (is3d ? (uint64_t)ld >= (uint64_t)r->zoffset + nz : (uint64_t)img->layers >= (uint64_t)layer0 + r->zoffset + nz);
    if (!ok) {
        WARN(W_REGION, "copy region %d,%d,%d %ux%ux%u outside level %u of a %ux%u texture: skipped", r->xoffset,
             r->yoffset, r->zoffset, (uint32_t)std::max<int64_t>(w, 0), (uint32_t)std::max<int64_t>(h, 0), nz, level, lw,
             lh);
        return 0;
    }
    *s = {img, aspect, level, layer0, (int)bpb, bw, bh, r->xoffset, r->yoffset, r->zoffset, (uint32_t)w, (uint32_t)h, nz};
    return 1;
}

bool is3d(const Sub& s) { return s.img->type == VK_IMAGE_TYPE_3D; }

// Vulkan addresses slices by offset and layers by subresource. An array region with layer0 2, z 1
// and nz 3 becomes base layer 3 with count 3 and a z offset of 0; a 3D region keeps z in the
// offset and uses one layer.
VkImageSubresourceLayers layers_of(const Sub& s) {
    return {s.aspect, s.level, is3d(s) ? 0 : s.layer0 + s.z, is3d(s) ? 1 : s.nz};
}

VkOffset3D offset_of(const Sub& s) { return {s.x, s.y, is3d(s) ? s.z : 0}; }
VkExtent3D extent_of(const Sub& s) { return {s.w, s.h, is3d(s) ? s.nz : 1}; }

// Copies piece by piece, because either range may cross from one backing buffer into another.
void copy_b2b(VkExec* ex, const p_copy_b2b* p) {
    uint64_t done = 0;
    while (done < p->size) {
        VkMemSpan s, d;
        if (!vk_mem_resolve(p->src + done, 1, &s) || !vk_mem_resolve(p->dst + done, 1, &d)) {
            WARN(W_BUFFER, "buffer copy %#llx -> %#llx (%llu bytes) leaves backed memory: rest skipped",
                 (unsigned long long)p->src, (unsigned long long)p->dst, (unsigned long long)p->size);
            break;
        }
        // Done before the overlap test, which has to compare the buffers that the copy will really
        // use.
        if (s.pool) vk_mem_pick(&s);
        if (d.pool) vk_mem_pick(&d);
        // With 100 bytes wanted, 64 available at the source and 80 at the destination, the first
        // piece is 64 and the remaining 36 are resolved again.
        uint64_t chunk = std::min({p->size - done, s.avail, d.avail});
        // Vulkan forbids overlapping regions in one buffer copy. The ranges are half-open, so ones
        // that merely touch are allowed.
        if (s.buffer == d.buffer && s.offset < d.offset + chunk && d.offset < s.offset + chunk) {
            WARN(W_OVERLAP, "buffer copy %#llx -> %#llx overlaps within one buffer: skipped", (unsigned long long)p->src,
                 (unsigned long long)p->dst);
            break;
        }
        if (!done) vk_exec_barrier(ex);
        VkBufferCopy c = {s.offset, d.offset, chunk};
        rc_vkCmdCopyBuffer(ex->cb, s.buffer, d.buffer, 1, &c);
        vk_mem_gpu_wrote(&d, chunk);
        ex->recorded++;
        vk_mem_count(s.cls, USE_COPY_SRC, chunk);
        vk_mem_count(d.cls, USE_GPU_WRITE, chunk);
        done += chunk;
    }
    // Counts only what was recorded, so a copy cut short still announces the part it wrote.
    if (done) gpu_wrote_guest(ex, p->dst, done);
}

// Serves both directions. p->src is the buffer address either way, even when the buffer receives
// the data.
void copy_buffer_image(VkExec* ex, const p_copy_b2t* p, int to_image) {
    Sub s;
    if (!sub_resolve(p->tex, &p->view, p->has_view, &p->r, &s)) return;
    // Rounds up to whole blocks: 10 texels in 4-wide blocks are 3 blocks.
    uint64_t bpr = (s.w + s.bw - 1) / s.bw, brows = (s.h + s.bh - 1) / s.bh;
    uint64_t pitch = ex->copy_stride > 0 ? (uint64_t)ex->copy_stride : bpr * s.bpb;
    // Vulkan takes the row length in texels, so a stride that is not a whole number of blocks
    // cannot be expressed.
    if (pitch % s.bpb || pitch < bpr * s.bpb) {
        WARN(W_REGION, "buffer copy row stride %llu does not fit %u blocks of %d bytes: skipped",
             (unsigned long long)pitch, (unsigned)bpr, s.bpb);
        return;
    }
    // Ends with the last row's data, without its padding. With 48-byte rows, a stride of 64, 3
    // rows and 2 layers it is 48 + 64 x 5 = 368, not 384, so a buffer that ends right after the
    // data is accepted.
    uint64_t span = bpr * s.bpb + pitch * (brows * (s.nz - 1) + brows - 1);
    VkMemSpan m;
    // Unlike copy_b2b this is recorded as a single region in a single buffer, so the whole span
    // must be contiguous.
    if (!p->src || !vk_mem_resolve(p->src, span, &m) || m.avail < span) {
        WARN(W_BUFFER, "texture copy buffer %#llx (%llu bytes) is not one backed span: skipped",
             (unsigned long long)p->src, (unsigned long long)span);
        return;
    }
    // A mirrored pool's newest bytes are in its mirror.
    if (m.pool) vk_mem_pick(&m);
    VkBufferImageCopy c = {};
    c.bufferOffset = m.offset;
    // In texels: a stride of 64 with 16-byte blocks 4 wide gives 16.
    c.bufferRowLength = (uint32_t)(s.bw * (pitch / s.bpb));
    c.bufferImageHeight = (uint32_t)(brows * s.bh);
    c.imageSubresource = layers_of(s);
    c.imageOffset = offset_of(s);
    c.imageExtent = extent_of(s);
    vk_mem_count(m.cls, to_image ? USE_COPY_SRC : USE_GPU_WRITE, span);
    vk_exec_barrier(ex);
    if (to_image) {
        rc_copy_buffer_to_image_general(ex->cb, m.buffer, {s.img->image, s.img->aspect}, 1, &c);
        ex->recorded++;
        vk_texture_gpu_written(p->tex);
    } else {
        rc_copy_image_to_buffer_general(ex->cb, {s.img->image, s.img->aspect}, m.buffer, 1, &c);
        ex->recorded++;
        vk_mem_gpu_wrote(&m, span);
        gpu_wrote_guest(ex, p->src, span);
    }
}

// Chooses between a multisample resolve, a plain copy and a blit; the blit handles differing sizes
// or formats.
void copy_t2t(VkExec* ex, const p_copy_t2t* p) {
    Sub a, b;
    if (!sub_resolve(p->src, &p->sv, p->has_sv, &p->sr, &a)) return;
    NVNcopyRegion dr = p->dr;
    // The destination takes its slice count from the source, so both sides cover the same number.
    dr.depth = (int32_t)a.nz;
    if (!sub_resolve(p->dst, &p->dv, p->has_dv, &dr, &b)) return;
    bool same_size = a.w == b.w && a.h == b.h;
    bool same_format = a.img->format == b.img->format;
    bool resolve = a.img->samples > 1 && b.img->samples == 1 && same_format && same_size;
    if (a.img->samples != b.img->samples && !resolve) {
        WARN(W_COPY, "texture copy between %u and %u samples: skipped", a.img->samples, b.img->samples);
        return;
    }
    // A blit cannot cross between colour and depth, and depth blits need identical formats.
    if (a.aspect != b.aspect || (a.aspect != VK_IMAGE_ASPECT_COLOR_BIT && !same_format)) {
        WARN(W_COPY, "texture copy between formats %#x and %#x: skipped", p->src->d.format, p->dst->d.format);
        return;
    }
    vk_exec_barrier(ex);
    const XferImage si = {a.img->image, a.img->aspect}, di = {b.img->image, b.img->aspect};
    if (resolve) {
        VkImageResolve r = {layers_of(a), offset_of(a), layers_of(b), offset_of(b), extent_of(a)};
        rc_resolve_image_general(ex->cb, si, di, 1, &r);
    } else if (same_size && same_format) {
        VkImageCopy c = {layers_of(a), offset_of(a), layers_of(b), offset_of(b), extent_of(a)};
        rc_copy_image_general(ex->cb, si, di, 1, &c);
    } else {
        VkImageBlit bl = {};
        bl.srcSubresource = layers_of(a);
        bl.dstSubresource = layers_of(b);
        VkExtent3D ea = extent_of(a), eb = extent_of(b);
        bl.srcOffsets[0] = offset_of(a);
        // The second corner is exclusive: x 16 with width 32 runs from 16 to 48, and an image that
        // is not 3D spans z 0 to 1.
        bl.srcOffsets[1] = {a.x + (int32_t)ea.width, a.y + (int32_t)ea.height, offset_of(a).z + (int32_t)ea.depth};
        bl.dstOffsets[0] = offset_of(b);
        bl.dstOffsets[1] = {b.x + (int32_t)eb.width, b.y + (int32_t)eb.height, offset_of(b).z + (int32_t)eb.depth};
        // Vulkan allows only nearest filtering for depth blits.
        VkFilter f = a.aspect == VK_IMAGE_ASPECT_COLOR_BIT && (p->flags & 1) ? VK_FILTER_LINEAR : VK_FILTER_NEAREST;
        rc_blit_image_general(ex->cb, si, di, 1, &bl, f);
    }
    ex->recorded++;
    vk_texture_gpu_written(p->dst);
}

bool integer_format(VkFormat f) {
    switch (f) {
    case VK_FORMAT_R8_UINT: case VK_FORMAT_R8_SINT: case VK_FORMAT_R8G8_UINT: case VK_FORMAT_R8G8_SINT:
    case VK_FORMAT_R8G8B8A8_UINT: case VK_FORMAT_R8G8B8A8_SINT: case VK_FORMAT_A2B10G10R10_UINT_PACK32:
    case VK_FORMAT_R16_UINT: case VK_FORMAT_R16_SINT: case VK_FORMAT_R16G16_UINT: case VK_FORMAT_R16G16_SINT:
    case VK_FORMAT_R16G16B16A16_UINT: case VK_FORMAT_R16G16B16A16_SINT: case VK_FORMAT_R32_UINT:
    case VK_FORMAT_R32_SINT: case VK_FORMAT_R32G32_UINT: case VK_FORMAT_R32G32_SINT:
    case VK_FORMAT_R32G32B32A32_UINT: case VK_FORMAT_R32G32B32A32_SINT: return true;
    default: return false;
    }
}

// Vulkan's image clear takes levels and layers but no rectangle or channel mask, so only full
// levels with all four mask bits pass. A subset of layers is fine.
void clear_tex(VkExec* ex, const p_clear_tex* p) {
    Sub s;
    if (!p->tex || !sub_resolve(p->tex, &p->view, p->has_view, &p->r, &s)) return;
    uint32_t lw = std::max(1u, s.img->width >> s.level), lh = std::max(1u, s.img->height >> s.level);
    uint32_t ld = std::max(1u, s.img->depth >> s.level);
    // The clear encodes the value in the image's own format, so a view with another format would
    // expect different bits.
    int change = p->has_view && (p->view.bits & VIEW_SET_FORMAT) && p->view.format != (uint32_t)p->tex->d.format;
    bool whole = s.x == 0 && s.y == 0 && s.w == lw && s.h == lh && (p->mask & 15) == 15 && !change &&
                 (!is3d(s) || (s.z == 0 && s.nz == ld));
    if (!whole) {
        WARN(W_CLEAR, "texture clear of region %d,%d %ux%u mask %#x (level %ux%u, view format change %d): skipped", s.x,
             s.y, s.w, s.h, (unsigned)p->mask, lw, lh, change);
        return;
    }
    VkImageSubresourceLayers l = layers_of(s);
    VkImageSubresourceRange range = {s.aspect, s.level, 1, l.baseArrayLayer, l.layerCount};
    if (s.aspect == VK_IMAGE_ASPECT_COLOR_BIT) {
        // The clear value is a union read according to the image's format; a float read as an
        // integer would store its bit pattern.
        if (integer_format(s.img->format) != (p->is_uint != 0)) {
            WARN(W_CLEAR, "texture clear value kind (uint %d) does not match format %d: skipped", p->is_uint,
                 s.img->format);
            return;
        }
        VkClearColorValue v;
        memcpy(&v, p->c, sizeof v);
        vk_exec_barrier(ex);
        rc_vkCmdClearColorImage(ex->cb, s.img->image, VK_IMAGE_LAYOUT_GENERAL, &v, 1, &range);
    } else {
        VkClearDepthStencilValue v = {};
        memcpy(&v.depth, p->c, sizeof v.depth);
        vk_exec_barrier(ex);
        rc_vkCmdClearDepthStencilImage(ex->cb, s.img->image, VK_IMAGE_LAYOUT_GENERAL, &v, 1, &range);
    }
    ex->recorded++;
    vk_texture_gpu_written(p->tex);
}

// vkCmdFillBuffer works on 4-byte words, so the address, size and each resolved offset must be
// multiples of 4.
void clear_buf(VkExec* ex, const p_clear_buf* p) {
    if (p->addr % 4 || p->size % 4) {
        WARN(W_BUFFER, "buffer fill at %#llx of %llu bytes is not 4-byte aligned: skipped", (unsigned long long)p->addr,
             (unsigned long long)p->size);
        return;
    }
    uint64_t done = 0;
    while (done < p->size) {
        VkMemSpan s;
        if (!vk_mem_resolve(p->addr + done, 1, &s) || s.offset % 4) {
            WARN(W_BUFFER, "buffer fill at %#llx (%llu bytes) leaves backed memory: rest skipped",
                 (unsigned long long)p->addr, (unsigned long long)p->size);
            break;
        }
        // Rounds the span down to whole words, so 4098 available bytes give 4096.
        uint64_t chunk = std::min<uint64_t>(p->size - done, s.avail & ~3ull);
        // Fewer than 4 bytes are left in this span; going on would loop without progress.
        if (!chunk) break;
        if (!done) vk_exec_barrier(ex);
        if (s.pool) vk_mem_pick(&s);
        rc_vkCmdFillBuffer(ex->cb, s.buffer, s.offset, chunk, p->value);
        vk_mem_gpu_wrote(&s, chunk);
        ex->recorded++;
        vk_mem_count(s.cls, USE_GPU_WRITE, chunk);
        done += chunk;
    }
    if (done) gpu_wrote_guest(ex, p->addr, done);
}

// The state of one word a conditional render compares: 0 known, 1 pending samples, 2 unreadable.
int cond_word(uint64_t addr, uint64_t* value) {
    // Searches the reports from newest to oldest, so the latest one to this address decides.
    uint64_t done = vk_sync_fence_done();
    for (uint32_t i = 0; i < 256; i++) {
        // Unsigned wrap makes this work at head 0: 0xFFFFFFFF modulo 256 is entry 255.
        const Pending& e = pending[(pending_head - 1 - i) % 256];
        if (e.addr != addr || !e.fence) continue;
        // The newest matching report has completed, so the value is taken from memory below.
        if (e.fence <= done) break;
        *value = 0;
        // A report without queries will write 0, so its value is known before its fence completes.
        return e.samples ? 1 : 0;
    }
    VkMemSpan s;
    if (in_window(addr) || !vk_mem_resolve(addr, 8, &s)) return 2;
    vk_mem_count(s.cls, USE_CPU_READ, 8);
    memcpy(value, (const void*)addr, 8);
    return 0;
}

// The decision is made on the CPU while recording, not by the GPU.
void render_cond(VkExec* ex, const p_render_cond* p) {
    ex->render_cond = *p;
    ex->has_render_cond = 1;
    uint64_t a = 0, b = 0;
    // Compares the count words of two 16-byte reports lying next to each other.
    int sa = cond_word(p->addr, &a), sb = cond_word(p->addr + 16, &b);
    bool render;
    // When either word cannot be known the draws are kept: an extra draw costs time, a missing one
    // would be visible.
    if (sa == 2 || sb == 2) {
        WARN(W_BUFFER, "conditional render counters at %#llx are not readable: rendering", (unsigned long long)p->addr);
        render = true;
    } else if (sa == 1 || sb == 1) {
        render = true;
    } else {
        // Mode 0 renders on equality and any other mode on difference, so counts of 0 and 0 render
        // only in mode 0.
        render = p->mode == 0 ? a == b : a != b;
    }
    ex->render_disabled = !render;
    if (vk_dump_armed)
        vk_dump_note("render condition at %#llx mode %d: words %llu%s, %llu%s -> %s", (unsigned long long)p->addr, p->mode,
                     (unsigned long long)a, sa == 1 ? " (pending samples)" : "", (unsigned long long)b,
                     sb == 1 ? " (pending samples)" : "", render ? "render" : "SKIP");
}

}  // namespace

// Runs one transfer command. Effects on guest memory by the CPU are queued on ex->fence instead of
// being applied here.
void vk_exec_op_xfer(VkExec* ex, uint32_t op, const void* payload) {
    switch (op) {
    case OP_SIGNAL_EVENT: {
        const p_signal_event* p = (const p_signal_event*)payload;
        EventWrite* e = (EventWrite*)alloc_or_die(sizeof *e);
        *e = {(uint32_t*)p->val, p->mode, p->value};
        vk_completion_add(ex->fence, event_cb, e);
        break;
    }
    case OP_REPORT_COUNTER: report_counter(ex, (const p_report_counter*)payload); break;
    case OP_RESET_COUNTER:
        // Closes the segment with the reset flag, so earlier queries are still collected and their
        // slots freed, then turns counting on for the draws that follow.
        if (((const p_reset_counter*)payload)->type == kSamplesPassed && oq_ready()) {
            oq_segment(ex, 0, 1);
            oq_counting = 1;
            oq_reported = 0;
        }
        break;
    case OP_COPY_B2B: copy_b2b(ex, (const p_copy_b2b*)payload); break;
    case OP_COPY_B2T: copy_buffer_image(ex, (const p_copy_b2t*)payload, 1); break;
    case OP_COPY_T2B: copy_buffer_image(ex, (const p_copy_b2t*)payload, 0); break;
    case OP_COPY_T2T: copy_t2t(ex, (const p_copy_t2t*)payload); break;
    case OP_CLEAR_TEX: clear_tex(ex, (const p_clear_tex*)payload); break;
    case OP_CLEAR_BUF: clear_buf(ex, (const p_clear_buf*)payload); break;
    case OP_RENDER_ENABLE:
        // Overrides whatever the last render condition decided.
        ex->render_disabled = ((const p_flag*)payload)->value == 0;
        if (vk_dump_armed) vk_dump_note("render enable %d", ((const p_flag*)payload)->value);
        break;
    case OP_RENDER_COND: render_cond(ex, (const p_render_cond*)payload); break;
    default: rt_fatal("vk: op %s is not a transfer", nvn_op_name(op));
    }
}

// Opens a query at the first counted draw; later draws fall under the same one until
// vk_exec_oq_pass_end closes it.
void vk_exec_oq_draw(VkExec* ex) {
    if (!oq_counting || oq_open >= 0) return;
    uint32_t slot = oq_next % kQueries;
    // The oldest slot is still awaiting its result. The draw is left uncounted rather than
    // waiting, and oq_lost keeps a zero total from being reported as invisible.
    if (oq_busy[slot].load(std::memory_order_acquire)) {
        WARN(W_QUERY, "occlusion query ring full: draws left uncounted");
        oq_lost = 1;
        return;
    }
    oq_busy[slot].store(1, std::memory_order_relaxed);
    oq_next++;
    rc_vkCmdBeginQuery(ex->cb, oq_pool, slot, oq_flags);
    ex->recorded++;
    oq_open = (int)slot;
}

// Does nothing when no query is open, so it may be called at the end of any pass and again from
// oq_segment.
void vk_exec_oq_pass_end(VkExec* ex) {
    if (oq_open < 0) return;
    rc_vkCmdEndQuery(ex->cb, oq_pool, (uint32_t)oq_open);
    ex->recorded++;
    if ((int)oq_nseg == oq_capseg) oq_seg = (uint32_t*)grow(oq_seg, &oq_capseg, sizeof *oq_seg);
    oq_seg[oq_nseg++] = (uint32_t)oq_open;
    oq_open = -1;
}

// Returns the query state to its starting values. With oq_state back at 0 the next oq_ready
// creates a new pool.
void vk_exec_xfer_shutdown() {
    if (oq_pool && vk_ctx()) vkDestroyQueryPool(g_vk.device, oq_pool, nullptr);
    oq_pool = VK_NULL_HANDLE;
    oq_state.store(0);
    for (auto& b : oq_busy) b.store(0);
    oq_next = 0;
    oq_open = -1;
    free(oq_seg);
    oq_seg = nullptr;
    oq_nseg = 0;
    oq_capseg = 0;
    oq_lost = oq_counting = oq_reported = oq_keep = 0;
    oq_count.store(0);
    // Zero fences mark the entries unused, so cond_word cannot match a report from before the
    // shutdown.
    memset(pending, 0, sizeof pending);
    pending_head = 0;
}
