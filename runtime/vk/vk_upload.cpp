// Upload batches: command buffers on the graphics queue with a fence of their own, submitted
// ahead of the next timeline submission, and the host-visible staging buffers that feed them;
// deferred destruction of images, views and buffers until neither their batch nor the timeline
// can use them; VRAM figures, memory statistics and the census log lines; the memory layer's
// shutdown.
#include <atomic>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "platform/plat.h"
#include "runtime/core/memory.h"
#include "runtime/core/rt.h"
#include "runtime/nvn/nvn.h"
#include "runtime/vk/vk.h"
#include "runtime/vk/vk_internal.h"

namespace {

// Collects GPU copy work into one open command buffer at a time and frees Vulkan objects once the
// GPU has finished with them. A caller takes the buffer with vk_upload_begin, fills memory from
// vk_staging, records its copies and calls vk_upload_end; vk_upload_flush later submits everything
// gathered since the last flush. Batches are numbered when opened and pass from open to in flight
// to spare, and then they are used again. Objects handed to the defer functions wait on two
// counters, the last finished batch number and the timeline semaphore's value. One recursive lock
// guards all of this state except a few atomics. The rest reports memory use to the log and tears
// everything down in dependency order.
constexpr uint64_t kStagingBlock = 64ull << 20;
// Requests up to and including 32 MiB, half a block, come from the staging pool; a larger one, say
// 33 MiB, goes to VMA's default pools.
constexpr uint64_t kStagingPoolMax = 32ull << 20;

struct Staging {
    VkBuffer buf;
    VmaAllocation alloc;
};

// The command buffer and fence are kept for the life of the memory layer and go round with the
// batch; seq is new at each opening.
struct Batch {
    VkCommandBuffer cb;
    VkFence fence;
    uint64_t seq;
    VkList<Staging> stg;   // freed when the batch has finished
};

enum { DEAD_IMAGE = 1, DEAD_IMAGE_ALLOC = 2, DEAD_VIEW = 3, DEAD_BUFFER = 4 };

// Destroyed only when done_seq has reached seq and the timeline counter has reached tl. alloc is
// null for the kinds that own no memory.
struct Dead {
    int kind;
    uint64_t handle;
    VmaAllocation alloc;
    uint64_t seq, tl;
};

// Recursive because vk_upload_begin returns with it held, and the same thread then calls
// vk_staging or a defer function, which take it again.
PlatRMutex cmd_lock;
// Meaningful only while open_active is set.
Batch open_b;
bool open_active;
VkCommandPool upload_pool;
// The last number given out. The first batch gets 1, so a done_seq of 0 means that none has
// finished.
uint64_t next_seq;
// Written under cmd_lock, but atomic so that vk_upload_done_seq can read it without the lock.
std::atomic<uint64_t> done_seq;
// inflight is in submission order, so its numbers ascend and the front is the oldest batch.
VkList<Batch> inflight, spare;
VkList<Dead> dead;
// The highest timeline value reported through vk_mem_note_submit.
std::atomic<uint64_t> tl_noted;

VmaPool stg_pool;
// Set before the first attempt to create the pool, so that a failure is not tried again at each
// staging request.
bool stg_tried;

// Traffic per memory class and use.
std::atomic<uint64_t> traffic[6][8];
// The frame the traffic counters were last zeroed at; the averages divide by the frames since
// then.
uint64_t traffic_from = 0;

VkCtx* ctx() {
    VkCtx* c = vk_ctx();
    if (!c) rt_fatal("vk: upload before vk_init");
    return c;
}

// Call only when the batch's fence has signalled, as the GPU may read these buffers until then.
// The emptied list keeps its place in the batch for the next use.
void destroy_staging(VkCtx* c, Batch& b) {
    for (int i = 0; i < b.stg.n; i++) vmaDestroyBuffer(c->vma, b.stg.v[i].buf, b.stg.v[i].alloc);
    b.stg.n = 0;
}

// Under cmd_lock.
void retire(bool wait_all) {
    // Stops at the first unfinished batch, even if a later one is done. That keeps done_seq
    // meaning that this batch and all before it have finished, which the deferred destruction
    // relies on.
    VkCtx* c = ctx();
    while (inflight.n) {
        Batch& b = inflight.v[0];
        if (wait_all)
            vkWaitForFences(c->device, 1, &b.fence, VK_TRUE, UINT64_MAX);
        else if (vkGetFenceStatus(c->device, b.fence) != VK_SUCCESS)
            break;
        destroy_staging(c, b);
        done_seq.store(b.seq);
        // The batch is copied to spare before the front is erased, because b refers to that front
        // element.
        spare.push(b, "upload bookkeeping");
        inflight.erase_front();
    }
}

// Needs cmd_lock held and no batch open, since it overwrites open_b.
void open_batch() {
    VkCtx* c = ctx();
    if (!upload_pool) {
        VkCommandPoolCreateInfo pi = {VK_STRUCTURE_TYPE_COMMAND_POOL_CREATE_INFO, nullptr,
                                      VK_COMMAND_POOL_CREATE_RESET_COMMAND_BUFFER_BIT, c->gfx_family};
        if (vkCreateCommandPool(c->device, &pi, nullptr, &upload_pool) != VK_SUCCESS) rt_fatal("vk: upload command pool");
    }
    // Moves finished batches to spare first, so that their command buffers are reused before new
    // ones are allocated.
    retire(false);
    if (spare.n) {
        open_b = spare.v[--spare.n];
        vkResetCommandBuffer(open_b.cb, 0);
        // The fence is still signalled from its last use, and vkQueueSubmit requires an
        // unsignalled one.
        vkResetFences(c->device, 1, &open_b.fence);
    } else {
        open_b = {};
        VkCommandBufferAllocateInfo ai = {VK_STRUCTURE_TYPE_COMMAND_BUFFER_ALLOCATE_INFO, nullptr, upload_pool,
                                          VK_COMMAND_BUFFER_LEVEL_PRIMARY, 1};
        VkFenceCreateInfo fi = {VK_STRUCTURE_TYPE_FENCE_CREATE_INFO};
        if (vkAllocateCommandBuffers(c->device, &ai, &open_b.cb) != VK_SUCCESS ||
            vkCreateFence(c->device, &fi, nullptr, &open_b.fence) != VK_SUCCESS)
            rt_fatal("vk: upload command buffer");
    }
    VkCommandBufferBeginInfo bi = {VK_STRUCTURE_TYPE_COMMAND_BUFFER_BEGIN_INFO, nullptr,
                                   VK_COMMAND_BUFFER_USAGE_ONE_TIME_SUBMIT_BIT};
    if (vkBeginCommandBuffer(open_b.cb, &bi) != VK_SUCCESS) rt_fatal("vk: upload command buffer");
    // Numbered at opening, not at submission, so that a handle deferred while the batch is still
    // being recorded can already name it.
    open_b.seq = ++next_seq;
    vk_crumb(open_b.cb, VK_CRUMB_UPLOAD, (uint32_t)open_b.seq);
    open_active = true;
}

// Gives 0 without a timeline semaphore or when the query fails, so entries waiting for a later
// value are kept.
uint64_t timeline_value(VkCtx* c) {
    uint64_t v = 0;
    if (c->timeline) vkGetSemaphoreCounterValue(c->device, c->timeline, &v);
    return v;
}

void destroy_dead(VkCtx* c, const Dead& d) {
    switch (d.kind) {
    case DEAD_IMAGE: vkDestroyImage(c->device, (VkImage)d.handle, nullptr); break;
    case DEAD_IMAGE_ALLOC: vmaDestroyImage(c->vma, (VkImage)d.handle, d.alloc); break;
    case DEAD_VIEW: vkDestroyImageView(c->device, (VkImageView)d.handle, nullptr); break;
    case DEAD_BUFFER: vmaDestroyBuffer(c->vma, (VkBuffer)d.handle, d.alloc); break;
    }
}

// Under cmd_lock.
void collect_locked() {
    VkCtx* c = ctx();
    retire(false);
    uint64_t counter = timeline_value(c), ds = done_seq.load();
    // Compacts in place and keeps the order: with A and C ready and B not, B moves to index 0 and
    // k ends at 1.
    int k = 0;
    for (int i = 0; i < dead.n; i++) {
        if (ds >= dead.v[i].seq && counter >= dead.v[i].tl)
            destroy_dead(c, dead.v[i]);
        else
            dead.v[k++] = dead.v[i];
    }
    dead.n = k;
}

void defer(int kind, uint64_t handle, VmaAllocation alloc) {
    if (!handle) return;
    plat_rmutex_lock(&cmd_lock);
    // The entry waits for the newest batch opened, which may already use the handle, and for the
    // newest noted timeline value. With batch 7 open and value 40 noted, it goes once both are
    // reached. Later work is not covered, so the caller must have stopped using the handle in new
    // recordings.
    dead.push({kind, handle, alloc, open_active ? open_b.seq : next_seq, tl_noted.load()}, "upload bookkeeping");
    plat_rmutex_unlock(&cmd_lock);
}

// Under cmd_lock.
void staging_pool_once(VkCtx* c) {
    if (stg_tried) return;
    stg_tried = true;
    // A sample buffer used only to choose the memory type. Its usage and allocation flags must
    // stay equal to those in vk_staging, or the pool's type may not suit the real buffers.
    VkBufferCreateInfo bi = {VK_STRUCTURE_TYPE_BUFFER_CREATE_INFO};
    bi.size = 4096;
    bi.usage = VK_BUFFER_USAGE_TRANSFER_SRC_BIT | VK_BUFFER_USAGE_TRANSFER_DST_BIT;
    VmaAllocationCreateInfo ai = {};
    ai.flags = VMA_ALLOCATION_CREATE_MAPPED_BIT | VMA_ALLOCATION_CREATE_HOST_ACCESS_RANDOM_BIT;
    ai.usage = VMA_MEMORY_USAGE_AUTO_PREFER_HOST;
    uint32_t type = 0;
    VmaPoolCreateInfo pi = {};
    pi.blockSize = kStagingBlock;
    // VMA keeps two blocks even when they are empty, 128 MiB in all, so that routine uploads need
    // not allocate device memory.
    pi.minBlockCount = 2;
    bool ok = vmaFindMemoryTypeIndexForBufferInfo(c->vma, &bi, &ai, &type) == VK_SUCCESS;
    pi.memoryTypeIndex = type;
    ok = ok && vmaCreatePool(c->vma, &pi, &stg_pool) == VK_SUCCESS;
    // A null pool is a working state: vk_staging passes it on, and VMA then uses its default
    // pools.
    if (!ok) stg_pool = nullptr;
    rt_log("vk: staging pool %s (%d blocks of %llu MiB kept)", ok ? "created" : "unavailable: default pool",
           ok ? 2 : 0, (unsigned long long)(kStagingBlock >> 20));
}

double mib(uint64_t b) { return b / 1048576.0; }

// Receives the pool census line by line. A line that starts with a space continues the one before;
// any other is a heading and gets the frame number, read through frame.
void census_line(const char* text, void* frame) {
    if (text[0] == ' ')
        rt_log("mem: %s", text);
    else
        rt_log("mem: census at frame %llu: %s", (unsigned long long)*(uint64_t*)frame, text);
}

// The dirty window since the last dirty line.
uint64_t dwin_frames;

void vram_line(uint64_t frame) {
    VkCtx* c = vk_ctx();
    if (!c) return;
    VmaBudget b[VK_MAX_MEMORY_HEAPS];
    vmaGetHeapBudgets(c->vma, b);
    uint64_t blocks = 0, block_bytes = 0, allocs = 0, alloc_bytes = 0;
    // Adds up device-local heaps only, so staging memory in a host heap does not count as VRAM.
    for (uint32_t h = 0; h < c->mem_props.memoryHeapCount; h++)
        if (c->mem_props.memoryHeaps[h].flags & VK_MEMORY_HEAP_DEVICE_LOCAL_BIT) {
            blocks += b[h].statistics.blockCount;
            block_bytes += b[h].statistics.blockBytes;
            allocs += b[h].statistics.allocationCount;
            alloc_bytes += b[h].statistics.allocationBytes;
        }
    VkTexCensus t;
    vk_texture_census(&t);
    rt_log("mem: vram frame %llu: vma %llu blocks %.0f MiB, %llu allocations %.0f MiB; textures live %llu (own memory "
           "%llu, %.0f MiB), released %llu (own memory %llu, %.0f MiB); mirrors %lld %.0f MiB; releases pending %d",
           (unsigned long long)frame, (unsigned long long)blocks, mib(block_bytes), (unsigned long long)allocs,
           mib(alloc_bytes), (unsigned long long)t.live, (unsigned long long)t.own_live, mib(t.bytes_live),
           (unsigned long long)t.released, (unsigned long long)t.own_released, mib(t.bytes_released), 0ll, 0.0,
           vk_mem_pending_releases());
}

void dirty_lines(uint64_t frame) {
    uint64_t live[3], live_b[3], ever[3], ever_b[3];
    DirtyAcc d;
    vk_mem_dirty_take(&d, live, live_b, ever, ever_b);
    // Index is kind * 6 + class * 2, plus 1 for bytes: fl[9] is 6 + 2 + 1, the bytes flushed for
    // uncached buffers.
    uint64_t fl[12];
    nvn_flush_stats(fl);
    // Never 0, so the divisions below hold even when no frame was counted.
    double f = dwin_frames ? (double)dwin_frames : 1;
    VkLine<8192> o;
    o.add("mem: dirty frame %llu: frames %llu submits_per_frame %.2f; per frame, cached/uncached/other: eager_mib "
          "%.3f/%.3f/%.3f lazy_mib %.3f/%.3f/%.3f first_mib %.3f/%.3f/%.3f",
          (unsigned long long)frame, (unsigned long long)dwin_frames, d.submits / f, mib(d.eager[0]) / f,
          mib(d.eager[1]) / f, mib(d.eager[2]) / f, mib(d.lazy[0]) / f, mib(d.lazy[1]) / f, mib(d.lazy[2]) / f,
          mib(d.first[0]) / f, mib(d.first[1]) / f, mib(d.first[2]) / f);
    // The NVN layer's flush counters: [kind pool/buffer][class][count, bytes].
    o.add(" flush_pool_calls %.1f/%.1f/%.1f flush_pool_mib %.3f/%.3f/%.3f flush_buf_calls %.1f/%.1f/%.1f flush_buf_mib "
          "%.3f/%.3f/%.3f",
          fl[0] / f, fl[2] / f, fl[4] / f, mib(fl[1]) / f, mib(fl[3]) / f, mib(fl[5]) / f, fl[6] / f, fl[8] / f,
          fl[10] / f, mib(fl[7]) / f, mib(fl[9]) / f, mib(fl[11]) / f);
    // The average per submit covers the eager bytes only, over all three classes.
    double subs = d.submits ? (double)d.submits : 1;
    uint64_t eager = d.eager[0] + d.eager[1] + d.eager[2];
    o.add("; per submit: avg_mib %.3f max_mib %.3f; mirror: live_pools %llu/%llu/%llu live_mib %.1f/%.1f/%.1f ever_pools "
          "%llu/%llu/%llu ever_mib %.1f/%.1f/%.1f untracked_mib %.1f; cost: queries_per_frame %.1f scan_ms_per_frame %.3f",
          mib(eager) / subs, mib(d.sub_max), (unsigned long long)live[0], (unsigned long long)live[1],
          (unsigned long long)live[2], mib(live_b[0]), mib(live_b[1]), mib(live_b[2]), (unsigned long long)ever[0],
          (unsigned long long)ever[1], (unsigned long long)ever[2], mib(ever_b[0]), mib(ever_b[1]), mib(ever_b[2]),
          mib(d.untracked), d.queries / f, d.scan_ns / 1e6 / f);
    rt_log("%s", o.buf);
    VkLine<8192> s;
    s.add("mem: dirty frames KiB cached/uncached/other:");
    for (int i = 0; i < d.nsub; i++) s.add(" %llu", (unsigned long long)d.sub_kib[i]);
    rt_log("%s", s.buf);
    dwin_frames = 0;
}

uint64_t ww_last_frame;

void watch_lines(uint64_t frame, bool perf) {
    uint64_t q[6];
    vk_mem_query_stats(q);
    uint64_t frozen, freezes, fault_thaws, other_thaws;
    mem_freeze_stats(&frozen, &freezes, &fault_thaws, &other_thaws);
    uint64_t refused = vk_mem_freeze_refused();
    // The real distance between two reports, which varies: without performance tracing they come
    // at frames 600 and 1800, so f is 600 and then 1200. It falls back to 1 if the frame number
    // has not grown, which also avoids unsigned wrap-around.
    double f = frame > ww_last_frame ? (double)(frame - ww_last_frame) : 1;
    ww_last_frame = frame;
    if (perf)
        rt_log("mem: write-watch frame %llu: per frame, every consumer: %.1f queries over %.1f MiB, %.3f ms (%.1f found "
               "%.0f written pages, %.3f ms); frozen %.0f MiB; since the last line: freezes %llu, thaws by a write %llu, "
               "by a file read or mapping change %llu, refused %llu",
               (unsigned long long)frame, q[0] / f, mib(q[1]) / f, q[4] / 1e6 / f, q[2] / f, q[3] / f, q[5] / 1e6 / f,
               frozen * 2.0, (unsigned long long)freezes, (unsigned long long)fault_thaws,
               (unsigned long long)other_thaws, (unsigned long long)refused);
    if (vk_mem_mode() != VK_MEM_IMPORT) vk_mem_mirror_line(frame, f);
    if (vk_mem_shadow()) {
        uint64_t s[8];
        vk_mem_shadow_stats(s);
        rt_log("mem: shadow at frame %llu: %lld pools %.1f MiB; since the last: %llu pool syncs, %llu queries, %.1f MiB "
               "copied in (%llu untracked), %.1f MiB written back, %.2f ms, %d GPU writes pending",
               (unsigned long long)frame, (long long)s[0], mib(s[1]), (unsigned long long)s[2], (unsigned long long)s[3],
               mib(s[5]), (unsigned long long)s[4], mib(s[6]), s[7] / 1e6, vk_mem_gpu_pending_count());
    }
}

void traffic_lines(uint64_t frame) {
    static const char* const cls_names[] = {"none", "host CPU_NO_ACCESS", "host CPU_UNCACHED", "host CPU_CACHED", "device",
                                            "scratch"};
    double f = frame > traffic_from ? (double)(frame - traffic_from) : 1;
    rt_log("mem: traffic per frame over %llu frames, MiB (bound ranges, not bytes read): class: vertex index uniform "
           "storage indirect copy-src gpu-write cpu-read",
           (unsigned long long)(frame - traffic_from));
    // Starts at 1: class 0 is accepted by vk_mem_count but not printed. The counters are not
    // cleared here, so each report averages since traffic_from.
    for (int c = 1; c < 6; c++) {
        double v[8];
        for (int u = 0; u < 8; u++) v[u] = mib(traffic[c][u].load()) / f;
        rt_log("mem:   %s: %.2f %.2f %.2f %.2f %.3f %.2f %.2f %.3f", cls_names[c], v[0], v[1], v[2], v[3], v[4], v[5], v[6],
               v[7]);
    }
}

}  // namespace

// Returns with cmd_lock held, so the same thread must call vk_upload_end. Until then no other
// thread can record into the batch or submit it. The batch stays open afterwards, and later
// callers append to the same command buffer, so they need barriers between dependent copies.
VkCommandBuffer vk_upload_begin() {
    ctx();
    plat_rmutex_lock(&cmd_lock);
    if (!open_active) open_batch();
    return open_b.cb;
}

void vk_upload_end() { plat_rmutex_unlock(&cmd_lock); }

// With a null alloc the buffer belongs to the open batch and is freed when that finishes; call it
// between vk_upload_begin and vk_upload_end and write the data before the latter, or another
// thread may submit too early. Otherwise the caller owns the buffer, has to release it, and must
// itself flush its writes where the memory is not coherent.
void* vk_staging(uint64_t size, VkBuffer* buf, VmaAllocation* alloc) {
    VkCtx* c = ctx();
    // Vulkan does not allow a buffer of size 0.
    if (!size) size = 16;
    plat_rmutex_lock(&cmd_lock);
    staging_pool_once(c);
    VkBufferCreateInfo bi = {VK_STRUCTURE_TYPE_BUFFER_CREATE_INFO};
    bi.size = size;
    bi.usage = VK_BUFFER_USAGE_TRANSFER_SRC_BIT | VK_BUFFER_USAGE_TRANSFER_DST_BIT;
    VmaAllocationCreateInfo ai = {};
    ai.flags = VMA_ALLOCATION_CREATE_MAPPED_BIT | VMA_ALLOCATION_CREATE_HOST_ACCESS_RANDOM_BIT;
    ai.usage = VMA_MEMORY_USAGE_AUTO_PREFER_HOST;
    ai.pool = size <= kStagingPoolMax ? stg_pool : nullptr;
    Staging s;
    VmaAllocationInfo info = {};
    VkResult r = vmaCreateBuffer(c->vma, &bi, &ai, &s.buf, &s.alloc, &info);
    if (r != VK_SUCCESS || !info.pMappedData)
        rt_fatal("vk: staging buffer of %llu bytes failed (%d)", (unsigned long long)size, r);
    *buf = s.buf;
    if (alloc) {
        *alloc = s.alloc;
    } else {
        if (!open_active) rt_fatal("vk: staging buffer for no open upload batch");
        open_b.stg.push(s, "upload bookkeeping");
    }
    plat_rmutex_unlock(&cmd_lock);
    return info.pMappedData;
}

// Returns the number to compare with vk_upload_done_seq. With no batch open that is the last one
// submitted, and wait then waits for it. Do not call it between vk_upload_begin and vk_upload_end:
// the recursive lock would let it through and end the buffer still being recorded.
uint64_t vk_upload_flush(int wait) {
    VkCtx* c = ctx();
    plat_rmutex_lock(&cmd_lock);
    uint64_t seq = next_seq;
    if (open_active) {
        // Makes the CPU's writes visible to the GPU where the memory is not host-coherent; it has
        // to come before the submit.
        for (int i = 0; i < open_b.stg.n; i++) vmaFlushAllocation(c->vma, open_b.stg.v[i].alloc, 0, VK_WHOLE_SIZE);
        vk_crumb(open_b.cb, VK_CRUMB_UPLOAD_END, (uint32_t)open_b.seq);
        if (vkEndCommandBuffer(open_b.cb) != VK_SUCCESS) rt_fatal("vk: upload command buffer");
        VkSubmitInfo si = {VK_STRUCTURE_TYPE_SUBMIT_INFO};
        si.commandBufferCount = 1;
        si.pCommandBuffers = &open_b.cb;
        // vkQueueSubmit needs the queue to itself. This lock is taken inside cmd_lock, so a thread
        // holding it must not wait for cmd_lock.
        vk_queue_lock();
        VkResult r = vkQueueSubmit(c->gfx_queue, 1, &si, open_b.fence);
        vk_queue_unlock();
        if (r != VK_SUCCESS) {
            vk_device_fault_report(r);
            rt_fatal("vk: upload submit failed (%d)", r);
        }
        inflight.push(open_b, "upload bookkeeping");
        open_b = {};
        open_active = false;
    }
    // Waits oldest first: for seq 9 with 7, 8 and 9 in flight it goes round until 9 is retired.
    // cmd_lock stays held, so other uploads wait too.
    while (wait && inflight.n && done_seq.load() < seq) {
        vkWaitForFences(c->device, 1, &inflight.v[0].fence, VK_TRUE, UINT64_MAX);
        retire(false);
    }
    collect_locked();
    plat_rmutex_unlock(&cmd_lock);
    return seq;
}

void vk_mem_collect() {
    if (!vk_ctx()) return;
    plat_rmutex_lock(&cmd_lock);
    collect_locked();
    plat_rmutex_unlock(&cmd_lock);
}

// A null alloc means the image's memory belongs to someone else, such as a memory pool, and only
// the image is destroyed.
void vk_defer_image(VkImage image, VmaAllocation alloc) {
    defer(alloc ? DEAD_IMAGE_ALLOC : DEAD_IMAGE, (uint64_t)image, alloc);
}
void vk_defer_view(VkImageView view) { defer(DEAD_VIEW, (uint64_t)view, nullptr); }
void vk_defer_buffer(VkBuffer buffer, VmaAllocation alloc) { defer(DEAD_BUFFER, (uint64_t)buffer, alloc); }

void vk_mem_note_submit(uint64_t value) {
    uint64_t cur = tl_noted.load();
    // An atomic maximum without the lock. A failed exchange reloads cur, so a thread bringing 11
    // after another stored 12 leaves the loop without lowering it.
    while (cur < value && !tl_noted.compare_exchange_weak(cur, value)) {
    }
}

int vk_mem_pending_releases() {
    plat_rmutex_lock(&cmd_lock);
    int n = dead.n;
    plat_rmutex_unlock(&cmd_lock);
    return n;
}

uint64_t vk_upload_done_seq() { return done_seq.load(); }

// Null before the first vk_staging call and when the pool could not be created.
VmaPool vk_staging_pool() {
    plat_rmutex_lock(&cmd_lock);
    VmaPool p = stg_pool;
    plat_rmutex_unlock(&cmd_lock);
    return p;
}

int vk_mem_vram(uint64_t* used, uint64_t* budget, int* exact) {
    *used = *budget = 0;
    *exact = 0;
    VkCtx* c = vk_ctx();
    if (!c) return 0;
    const VkPhysicalDeviceMemoryProperties& m = c->mem_props;
    if (c->has_memory_budget) {
        VkPhysicalDeviceMemoryBudgetPropertiesEXT bp = {VK_STRUCTURE_TYPE_PHYSICAL_DEVICE_MEMORY_BUDGET_PROPERTIES_EXT};
        VkPhysicalDeviceMemoryProperties2 mp = {VK_STRUCTURE_TYPE_PHYSICAL_DEVICE_MEMORY_PROPERTIES_2, &bp};
        vkGetPhysicalDeviceMemoryProperties2(c->phys, &mp);
        for (uint32_t h = 0; h < m.memoryHeapCount && h < 16; h++)
            if (m.memoryHeaps[h].flags & VK_MEMORY_HEAP_DEVICE_LOCAL_BIT) {
                *used += bp.heapUsage[h];
                *budget += bp.heapBudget[h];
            }
        // Takes out vram_held only when the budget stays above 0 and used does not wrap: 5 used of
        // 8 with 2 held gives 3 of 6, while 1 used with 2 held is left as it is.
        if (c->vram_held && c->vram_held < *budget && c->vram_held <= *used) {
            *used -= c->vram_held;
            *budget -= c->vram_held;
        }
        *exact = 1;
    } else {
        // Without the driver's budget figures, use is VMA's own estimate and the budget is the
        // full heap size, hence exact stays 0.
        VmaBudget b[VK_MAX_MEMORY_HEAPS];
        vmaGetHeapBudgets(c->vma, b);
        for (uint32_t h = 0; h < m.memoryHeapCount && h < 16; h++)
            if (m.memoryHeaps[h].flags & VK_MEMORY_HEAP_DEVICE_LOCAL_BIT) {
                *used += b[h].usage;
                *budget += m.memoryHeaps[h].size;
            }
    }
    return *budget != 0;
}

void vk_mem_count(int cls, int use, uint64_t bytes) {
    if (cls < 0 || cls >= 6 || use < 0 || use >= 8) return;
    // Relaxed order is enough, as the counters are independent totals that guard no other data.
    traffic[cls][use].fetch_add(bytes, std::memory_order_relaxed);
}

void vk_mem_stats(VkMemStats* out) {
    vk_pools_count(&out->imported_pools, &out->physical_pools, &out->virtual_pools);
    out->import_failures = (uint64_t)vk_mem_import_failures();
    plat_rmutex_lock(&cmd_lock);
    // Each opened batch takes one number, so this counts the one still open as well.
    out->upload_batches = next_seq;
    plat_rmutex_unlock(&cmd_lock);
}

void vk_mem_census(uint64_t frame) {
    bool perf = rt_trace & RT_TRACE_PERF;
    if (perf && frame % 600 == 0) vram_line(frame);
    if (perf && vk_mem_mode() == VK_MEM_IMPORT) {
        // Counted before the report, which divides by it and then resets it, so a full window is
        // 60 frames.
        dwin_frames++;
        if (frame % 60 == 0) dirty_lines(frame);
    }
    if ((perf && frame % 60 == 0) || (!perf && (frame == 600 || frame == 1800))) watch_lines(frame, perf);
    // Drops the first 1200 frames, so that the traffic printed at frame 1800 averages the last 600
    // only.
    if (frame == 1200) {
        for (auto& row : traffic)
            for (auto& v : row) v.store(0);
        traffic_from = 1200;
    }
    if (frame == 600 || frame == 1800 || (perf && frame % 1800 == 0)) {
        vk_mem_pool_census(census_line, &frame);
        traffic_lines(frame);
    }
}

// The order matters: submit and finish all GPU work, destroy the textures, then what they
// deferred, then the pools that memory came from.
void vk_mem_shutdown() {
    VkCtx* c = vk_ctx();
    if (!c) return;
    vk_upload_flush(1);
    vk_queue_lock();
    // vk_dlss_proc may give a replacement for the wait; if it gives null, the ordinary function is
    // called. The queue lock is held because waiting for the device needs exclusive use of its
    // queues.
    auto idle = (PFN_vkDeviceWaitIdle)vk_dlss_proc("vkDeviceWaitIdle");
    (idle ? idle : vkDeviceWaitIdle)(c->device);
    vk_queue_unlock();
    vk_texture_shutdown();
    plat_rmutex_lock(&cmd_lock);
    retire(true);
    // No counters are checked here: the device is idle, so even entries added by
    // vk_texture_shutdown can go at once.
    for (int i = 0; i < dead.n; i++) destroy_dead(c, dead.v[i]);
    dead.n = 0;
    for (int i = 0; i < spare.n; i++) {
        vkDestroyFence(c->device, spare.v[i].fence, nullptr);
        spare.v[i].stg.release();
    }
    spare.release();
    inflight.release();
    dead.release();
    // Destroying the pool also frees every command buffer allocated from it, so only the fences
    // were destroyed one by one.
    if (upload_pool) vkDestroyCommandPool(c->device, upload_pool, nullptr);
    upload_pool = VK_NULL_HANDLE;
    // Must follow the retired batches and the deferred buffers, because VMA requires a pool to be
    // empty when it is destroyed.
    if (stg_pool) vmaDestroyPool(c->vma, stg_pool);
    stg_pool = nullptr;
    // Lets the next vk_staging call create the pool again after a restart.
    stg_tried = false;
    plat_rmutex_unlock(&cmd_lock);
    // Comes after the images are destroyed, since some are bound to the memory of these pools.
    vk_pools_destroy_all();
    vk_memtrack_shutdown();
}
