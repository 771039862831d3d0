// The ASTC worker pool: one pooled decode at a time, block rows claimed through an atomic counter
// by the caller and every worker, so each row is decoded once into its own output rows.
#include <atomic>

#include "platform/plat.h"
#include "runtime/core/rt.h"
#include "runtime/vk/tex_astc.h"

namespace {

// Shares one large image between the calling thread and a set of detached workers that live on
// between decodes. The caller fills in the job under the lock, raises the generation number and
// wakes the workers, then claims rows itself. It returns after every worker has reported back, so
// the job fields and buffers stay valid while in use. Small images, and calls that find the pool
// busy, are decoded on the calling thread.
struct Pool {
    PlatOnce once;
    PlatMutex busy;   // held by the pooled decode in progress
    PlatMutex lock;
    PlatCond work, done;
    int threads;
    uint64_t gen;
    int active;
    const uint8_t* blocks;
    uint8_t* out;
    uint32_t width, height, bx, by, chunk;
    int bw, bh, srgb;
    std::atomic<int32_t> next;
};

Pool g_pool;

void decode_rows(const Pool& p, uint32_t first, uint32_t count) {
    const uint32_t rows = first * (uint32_t)p.bh;
    // The last strip may hold fewer texel rows than its block rows cover.
    const uint32_t h = p.height - rows < count * (uint32_t)p.bh ? p.height - rows : count * (uint32_t)p.bh;
    astc_decode_ldr(p.blocks + 16ull * first * p.bx, p.width, h, p.bw, p.bh, p.srgb,
                    p.out + 4ull * rows * p.width);
}

void claim_rows(Pool& p) {
    for (;;) {
        // Each thread overshoots the end once; the counter is reset for the next job.
        int32_t first = p.next.fetch_add((int32_t)p.chunk);
        if (first >= (int32_t)p.by) return;
        uint32_t n = p.by - (uint32_t)first < p.chunk ? p.by - (uint32_t)first : p.chunk;
        decode_rows(p, (uint32_t)first, n);
    }
}

void worker(void*) {
    Pool& p = g_pool;
    // A thread that first runs after a job was published still sees a new generation and joins,
    // which it must, as active already counts it.
    uint64_t served = 0;
    plat_mutex_lock(&p.lock);
    for (;;) {
        while (p.gen == served) plat_cond_wait(&p.work, &p.lock);
        served = p.gen;
        plat_mutex_unlock(&p.lock);
        claim_rows(p);
        plat_mutex_lock(&p.lock);
        if (--p.active == 0) plat_cond_broadcast(&p.done);
    }
}

void start(void*) {
    const int c = plat_cpu_count();
    // Three processors are left free, with at most seven workers: 8 give 5, and 3 or fewer give
    // none.
    const int want = c > 3 ? (c - 3 < 7 ? c - 3 : 7) : 0;
    for (int i = 0; i < want; i++) {
        PlatThread* t = plat_thread_new(worker, nullptr, "astc");
        if (!t) break;
        plat_thread_detach(t);
        // Counts only threads that exist, because active is set from it.
        __atomic_store_n(&g_pool.threads, i + 1, __ATOMIC_RELEASE);
    }
    rt_log("tex_astc: %d ASTC decode workers", g_pool.threads);
}

}  // namespace

int astc_pool_workers() { return __atomic_load_n(&g_pool.threads, __ATOMIC_ACQUIRE); }

void astc_decode_ldr_mt(const uint8_t* blocks, uint32_t width, uint32_t height, int bw, int bh, int srgb,
                        uint8_t* out) {
    if (bw < 4 || bw > 12 || bh < 4 || bh > 12) return;
    const uint32_t bx = (width + bw - 1) / bw, by = (height + bh - 1) / bh;
    if (by <= 1 || (uint64_t)bx * by < 1024) return astc_decode_ldr(blocks, width, height, bw, bh, srgb, out);
    Pool& p = g_pool;
    plat_once(&p.once, start, nullptr);
    // A busy pool is not waited for.
    if (!astc_pool_workers() || !plat_mutex_trylock(&p.busy))
        return astc_decode_ldr(blocks, width, height, bw, bh, srgb, out);
    plat_mutex_lock(&p.lock);
    p.blocks = blocks;
    p.out = out;
    p.width = width;
    p.height = height;
    p.bw = bw;
    p.bh = bh;
    p.srgb = srgb;
    p.bx = bx;
    p.by = by;
    // Aims at four chunks per thread, caller included: 5 workers and 100 rows give 24 parts and
    // chunks of 4.
    const uint32_t parts = 4 * (uint32_t)p.threads + 4;
    p.chunk = by < parts ? 1 : by / parts;
    p.next.store(0);
    p.active = p.threads;
    p.gen++;
    plat_cond_broadcast(&p.work);
    plat_mutex_unlock(&p.lock);
    claim_rows(p);
    // Late workers may still be writing rows although none are left to claim.
    plat_mutex_lock(&p.lock);
    while (p.active) plat_cond_wait(&p.done, &p.lock);
    plat_mutex_unlock(&p.lock);
    plat_mutex_unlock(&p.busy);
}
