// What the replay tests share: guest memory from a test heap in an imported memory pool, textures
// with storage in it, record streams written by hand, and submissions waited for.
#pragma once

#include <cstring>
#include <mutex>
#include <random>
#include <stdexcept>
#include <vector>

#include "platform/plat.h"
#include "runtime/core/memory.h"
#include "runtime/kernel/kernel.h"
#include "runtime/nvn/gfx_cmd.h"
#include "runtime/nvn/nvn.h"
#include "runtime/nvn/tex_layout.h"
#include "runtime/vk/vk_exec.h"
#include "tests/common/test_util.h"
#include "tests/common/vk_test_util.h"

namespace replay_test {

constexpr uint64_t MiB = 1024 * 1024;
constexpr uint64_t kHeap = 64 * MiB;
constexpr uint32_t kCached = NVN_MEMORY_POOL_FLAGS_CPU_CACHED | NVN_MEMORY_POOL_FLAGS_GPU_CACHED;

inline uint64_t g_heap, g_heap_next;

[[maybe_unused]] inline const auto* g_env = add_guest_env({}, [] {
    mem_set_heap_size(kHeap, &g_heap);
    g_heap_next = g_heap;
});

// Fresh guest memory from the heap, at a 2 MiB boundary.
inline uint64_t heap_take(uint64_t size) {
    uint64_t a = (g_heap_next + 2 * MiB - 1) & ~(2 * MiB - 1);
    g_heap_next = a + size;
    if (g_heap_next > g_heap + kHeap) throw std::runtime_error("test heap exhausted");
    return a;
}

// The guest memory the probe's replay checks work in (9 MiB, taken once).
inline uint64_t probe_heap() {
    static uint64_t at = heap_take(9 * MiB);
    return at;
}

inline std::vector<uint8_t> random_bytes(size_t n, uint32_t seed) {
    std::mt19937 rng(seed);
    std::vector<uint8_t> v(n);
    for (auto& b : v) b = (uint8_t)rng();
    return v;
}

// An imported memory pool over fresh guest memory, finalised at the end of its scope.
struct GuestPool {
    pool_t p = {};
    explicit GuestPool(uint64_t size) {
        uint64_t mem = heap_take(size);
        p.magic = MAGIC_POOL;
        p.flags = kCached;
        p.mem = p.game_mem = (uint8_t*)mem;
        p.size = size;
        memset(p.mem, 0, size);
        if (vk_pool_init(&p) != 1) throw std::runtime_error("vk_pool_init failed");
    }
    ~GuestPool() { vk_pool_fini(&p); }
    uint64_t at(uint64_t off) const { return (uint64_t)p.mem + off; }
    uint8_t* ptr(uint64_t off) const { return p.mem + off; }
};

// A 2D texture with one level whose storage lies in a pool.
struct Tex {
    tex_t t = {};
    Tex(GuestPool& pool, uint64_t off, int32_t format, uint32_t w, uint32_t h) {
        t.magic = MAGIC_TEX;
        t.d.target = NVN_TEXTURE_TARGET_2D;
        t.d.format = format;
        t.d.width = w;
        t.d.height = h;
        t.d.depth = 1;
        t.d.levels = 1;
        nvn_tex_layout(&t.d, &t.L);
        t.mem = pool.ptr(off);
        t.pool = &pool.p;
        t.off = (int64_t)off;
        static uint64_t serial;
        t.serial = ++serial;
    }
};

// One record stream; handle() is valid until the stream changes.
struct Stream {
    std::vector<uint64_t> w;
    Stream() { op(OP_BEGIN); }
    Stream& op(uint32_t code) { return raw(code, nullptr, 0, 8); }
    template <class P>
    Stream& op(uint32_t code, const P& p) {
        return raw(code, &p, sizeof p, 8 + ((sizeof p + 7) & ~size_t(7)));
    }
    // A record of `size` bytes holding `n` payload bytes (the rest zero).
    Stream& raw(uint32_t code, const void* payload, size_t n, uint32_t size) {
        size_t at = w.size();
        w.resize(at + (size + 7) / 8);
        op_hdr h = {code, size};
        memcpy(&w[at], &h, sizeof h);
        if (n) memcpy((uint8_t*)&w[at] + sizeof h, payload, n);
        return *this;
    }
    Stream& end() { return op(OP_END); }
    uint64_t handle() const { return (uint64_t)(uintptr_t)w.data(); }
};

// Submits the streams and waits for the fence; returns the fence.
inline uint64_t run(std::initializer_list<const Stream*> streams) {
    std::vector<uint64_t> h;
    for (const Stream* s : streams) h.push_back(s->handle());
    uint64_t f = vk_sync_submit(h.data(), (int)h.size());
    if (vk_sync_fence_wait(f, 30'000'000'000ull) != 1) throw std::runtime_error("fence not reached");
    return f;
}
inline uint64_t run(const Stream& s) { return run({&s}); }

inline p_signal_event event(uint32_t* word, uint32_t mode, uint32_t value) {
    return {(uint64_t)(uintptr_t)word, mode, value};
}

// The fences whose completion callbacks ran, in the order they ran.
struct Order {
    std::mutex m;
    std::vector<uint64_t> seen;
};
struct OrderTag {
    Order* o;
    uint64_t fence;
};
inline void note_order(void* p) {
    OrderTag* t = (OrderTag*)p;
    std::lock_guard<std::mutex> g(t->o->m);
    t->o->seen.push_back(t->fence);
}
// A callback added for a value the GPU has already reached runs soon after, not before the wait
// for that value returns: wait (up to 10 s) until n callbacks have noted their value.
inline void wait_for_order(Order& o, size_t n) {
    for (int i = 0; i < 1000; i++) {
        {
            std::lock_guard<std::mutex> g(o.m);
            if (o.seen.size() >= n) return;
        }
        plat_sleep_ms(10);
    }
}

inline p_copy_b2t buffer_copy(uint64_t addr, const Tex& tex, NVNcopyRegion r) {
    p_copy_b2t p = {};
    p.src = addr;
    p.tex = &tex.t;
    p.r = r;
    return p;
}

// The replay fixture: the validated device, with no validation error while the test ran (every
// image stays in the GENERAL layout, so the layer's performance warnings about layouts are
// expected and not counted), and the replay's own resources released at the end.
class ReplayTest : public VkValidated {
  protected:
    int errors_before = 0;
    void SetUp() override {
        VkValidated::SetUp();
        errors_before = vk_validation_errors_total();
    }
    void TearDown() override {
        vk_sync_finish();
        EXPECT_EQ(vk_validation_errors_total(), errors_before) << "validation errors during the test (see the log)";
    }
    static void TearDownTestSuite() {
        if (!vk_ctx()) return;
        vk_sync_finish();
        vk_exec_draw_shutdown();
        vk_exec_xfer_shutdown();
    }
};

}  // namespace replay_test
