// The "vk headroom" thread: when other threads make the allocator create device-memory blocks of
// a memory type, this thread creates the next block of that type ahead of need and holds one
// allocation (the anchor) in it, leaving 15 % of the heap's budget and two blocks' room untouched.
#include <atomic>
#include <cstring>

#include "platform/plat.h"
#include "runtime/core/cfg.h"
#include "runtime/core/rt.h"
#include "runtime/vk/vk.h"

namespace {

// Keeps a spare VMA block ready for each memory type in use, so that other threads less often wait
// for device memory. The allocation callback marks a type in H.types and wakes the thread, which
// adds it to its watch set and runs vk_headroom_step over that set. H holds all shared state: the
// counters and type bits are atomic, and H.lock covers the steps and the shutdown of the anchors.
// vk_headroom_callbacks must run before vk_headroom_start, because it decides H.on.
constexpr int kTypes = 64;
constexpr uint64_t kBig = 32ull << 20;
constexpr int kLogged = 32;

struct Headroom {
    int on;
    int stop;
    PlatMutex lock;
    int inited;
    PlatThread* thread;
    PlatEvent ev;
    std::atomic<uint32_t> tid;
    std::atomic<int64_t> types, made, other;
    VmaAllocation anchor[kTypes];
    int logged;
} H;

// VMA calls this on the allocating thread. The headroom thread's own blocks are only counted,
// since marking their type would make it wake itself.
void on_allocate(VmaAllocator, uint32_t type, VkDeviceMemory, VkDeviceSize size, void*) {
    if (type >= kTypes || !H.on) return;
    if (plat_thread_id() == H.tid.load()) {
        H.made.fetch_add(1);
        return;
    }
    if (size >= kBig) H.other.fetch_add(1);
    H.types.fetch_or((int64_t)(1ull << type));
    plat_event_set(&H.ev);
}

const VmaDeviceMemoryCallbacks k_callbacks = {on_allocate, nullptr, nullptr};

void free_anchor(VkCtx* c, int t) {
    if (H.anchor[t] && c) vmaFreeMemory(c->vma, H.anchor[t]);
    H.anchor[t] = nullptr;
}

void headroom_main(void*) {
    plat_thread_priority(PLAT_PRIO_BELOW_NORMAL);
    H.tid.store(plat_thread_id());
    uint64_t watch = 0;
    for (;;) {
        // With nothing to watch the thread sleeps until the first event; afterwards it also looks
        // again every half second, as budget and usage change without a new block.
        if (watch)
            plat_event_wait_ns(&H.ev, 500000000ull);
        else
            plat_event_wait(&H.ev);
        uint64_t taken = (uint64_t)H.types.exchange(0);
        plat_mutex_lock(&H.lock);
        if (!H.stop) {
            watch |= taken;
            vk_headroom_step(watch);
        }
        // Leaves with the lock still held, so the anchors are freed under it before the unlock
        // after the loop.
        if (H.stop) break;
        plat_mutex_unlock(&H.lock);
    }
    for (int t = 0; t < kTypes; t++) free_anchor(vk_ctx(), t);
    plat_mutex_unlock(&H.lock);
}

}  // namespace

// A budget in place of the allocator's for tests (0: the allocator's).
uint64_t vk_headroom_test_budget;

const VmaDeviceMemoryCallbacks* vk_headroom_callbacks() {
    const char* v = cfg_get("QUIL_VRAM_HEADROOM");
    H.on = !v || strcmp(v, "0") != 0;
    return H.on ? &k_callbacks : nullptr;
}

// Has to run on the thread whose id is in H.tid: on_allocate raises H.made only for that thread,
// and that count shows whether a block was created.
void vk_headroom_step(uint64_t watch) {
    VkCtx* c = vk_ctx();
    if (!c) return;
    VmaBudget budgets[VK_MAX_MEMORY_HEAPS];
    vmaGetHeapBudgets(c->vma, budgets);
    for (uint32_t t = 0; t < c->mem_props.memoryTypeCount && t < kTypes; t++) {
        if (!(watch & (1ull << t))) continue;
        uint32_t heap = c->mem_props.memoryTypes[t].heapIndex;
        uint64_t heap_size = c->mem_props.memoryHeaps[heap].size;
        uint64_t block = heap_size > (1ull << 30) ? 256ull << 20 : heap_size / 8;
        uint64_t budget = vk_headroom_test_budget ? vk_headroom_test_budget : budgets[heap].budget;
        // With a budget of 8 GiB and 256 MiB blocks the limit is about 6963 MiB, so usage above
        // about 6451 MiB gives the anchor back.
        if (!budget || budgets[heap].usage + 2 * block > budget / 100 * 85) {
            free_anchor(c, (int)t);
            continue;
        }
        VkMemoryRequirements req = {block / 2, 256, 1u << t};
        VmaAllocationCreateInfo ai = {};
        ai.memoryTypeBits = 1u << t;
        int64_t made = H.made.load();
        VmaAllocation a;
        if (vmaAllocateMemory(c->vma, &req, &ai, &a, nullptr) != VK_SUCCESS) continue;
        // An unchanged count means the request fitted into an existing block, so there is already
        // room and the old anchor stays.
        if (H.made.load() == made) {
            vmaFreeMemory(c->vma, a);
            continue;
        }
        // The old anchor goes only after the new block exists, leaving its space to other
        // allocations.
        free_anchor(c, (int)t);
        H.anchor[t] = a;
        if (H.logged++ < kLogged)
            rt_log("vk: headroom: a %.0f MiB block of memory type %u allocated ahead (%lld so far; %lld allocations of "
                   "32 MiB or more on other threads)",
                   block / 1048576.0, t, (long long)H.made.load(), (long long)H.other.load());
    }
}

void vk_headroom_start() {
    if (!H.on || H.thread) return;
    // The lock and event are set up once and reused when a later device starts the thread again.
    if (!H.inited) {
        plat_mutex_init(&H.lock);
        plat_event_init(&H.ev, 0, 0);
        H.inited = 1;
    }
    H.stop = 0;
    H.types.store(0);
    H.thread = plat_thread_new(headroom_main, nullptr, "vk headroom");
    if (H.thread) {
        rt_log("vk: headroom: the next VMA block of each memory type in use is allocated on a background thread "
               "(QUIL_VRAM_HEADROOM=0 turns it off)");
    } else {
        H.on = 0;
        rt_log("vk: headroom: no thread, new VMA blocks stay on the allocating thread");
    }
}

// Joins the thread, so a later device can start a fresh one.
void vk_headroom_stop() {
    // H.stop is set under the lock, so no later step can take a new anchor, and the event ends a
    // wait that may have no timeout.
    if (!H.thread) return;
    plat_mutex_lock(&H.lock);
    H.stop = 1;
    for (int t = 0; t < kTypes; t++) free_anchor(vk_ctx(), t);
    plat_mutex_unlock(&H.lock);
    plat_event_set(&H.ev);
    plat_thread_join(H.thread);
    H.thread = nullptr;
    H.tid.store(0);
}

void vk_headroom_counts(int64_t* made, int64_t* other) {
    *made = H.made.load();
    *other = H.other.load();
}
