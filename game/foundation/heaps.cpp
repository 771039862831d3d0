/*
 * Splits allocations between two spaces by request size and sends each freed pointer back by its
 * address. Start-up sizes the platform's memory heap, takes a block for each space, creates the
 * spaces and stores their bounds in gmem_heaps, which the allocation calls then consult. A request
 * made before that finds a null space and ends in plt_fatal. The callback-shaped functions forward
 * to the same few core calls.
 */
#include "game/foundation/heaps.h"

#include <cerrno>

#include "game/foundation/game_data.h"
#include "platform_modules/plt.h"

GameHeaps gmem_heaps;
HeapBlockTable gmem_block_table;

namespace {

constexpr uint64_t kHeapReserve = 32ull << 20;
constexpr uint64_t kHeapUnitMask = (2ull << 20) - 1;
constexpr uint64_t kFilePage = 4096;

// The upper bound is excluded, so two adjoining blocks never both claim the address where they
// meet.
bool in(uint64_t a, uint64_t lo, uint64_t hi) { return a >= lo && a < hi; }

bool small_request(uint64_t size) {
    // A request of exactly the threshold still counts as small, unless bit 0 of force_large is
    // set.
    return size <= gmem_heaps.threshold && !(__atomic_load_n(&gmem_heaps.force_large, __ATOMIC_RELAXED) & 1);
}

// The chosen space; a space that was never created stops the program.
Mspace* space(uint64_t size, const char* call) {
    Mspace* m = gmem_space_for(size);
    if (!m)
        plt_fatal("%s: the %s-request space of the game heaps does not exist (request of %llu bytes)", call,
                  small_request(size) ? "small" : "large", (unsigned long long)size);
    return m;
}

}  // namespace

Mspace* gmem_space_for(uint64_t size) { return small_request(size) ? gmem_heaps.small : gmem_heaps.large; }

Mspace* gmem_owner(const void* p) {
    uint64_t a = (uint64_t)(uintptr_t)p;
    const GameHeaps& h = gmem_heaps;
    if (in(a, h.large_lo, h.large_hi)) return h.large;
    if (in(a, h.small_lo, h.small_hi)) return h.small;
    return nullptr;
}

void* gmem_alloc(uint64_t size) { return gmem_mspace_malloc(space(size, "gmem_alloc"), size); }

void* gmem_alloc_aligned(uint64_t alignment, uint64_t size) {
    // Alignments below 32 are raised to 32; larger ones pass through unchanged.
    return gmem_mspace_memalign(space(size, "gmem_alloc_aligned"), alignment < 32 ? 32 : alignment, size);
}

void gmem_free(void* p) {
    if (!p) return;
    // A pointer outside both blocks is ignored, since neither space owns it.
    if (Mspace* m = gmem_owner(p)) gmem_mspace_free(m, p);
}

// The new size picks the space, so a resize can move a block between them: with a threshold of
// 1024, growing 1000 bytes to 4000 goes from small to large.
void* gmem_realloc(void* old, uint64_t size) {
    Mspace* target = space(size, "gmem_realloc");
    Mspace* other = old ? gmem_owner(old) : nullptr;
    if (!other || other == target) return gmem_mspace_realloc(target, old, size);
    void* p = gmem_mspace_realloc(target, nullptr, size);
    // If the new space has no room, old stays allocated and valid and the caller gets null.
    if (p) {
        uint64_t n = gmem_usable_size(old);
        // Growing copies the old block's usable bytes; shrinking copies only size bytes, which
        // keeps the write inside the new block.
        plt_memcpy(p, old, n < size ? n : size);
        gmem_mspace_free(other, old);
    }
    return p;
}

void* gmem_calloc(uint64_t count, uint64_t size) {
    uint64_t total;
    // A wrapped product would yield a block far too small for the caller: 2^33 times 2^33 would
    // come out as 0.
    if (__builtin_mul_overflow(count, size, &total)) {
        *plt_errno_location() = ENOMEM;
        return nullptr;
    }
    void* p = gmem_mspace_malloc(space(total, "gmem_calloc"), total);
    if (p) plt_memset(p, 0, total);
    return p;
}

// Takes size before alignment, the reverse of gmem_alloc_aligned, so the arguments are swapped
// here.
void* gmem_sdk_alloc_aligned(uint64_t size, uint64_t alignment) { return gmem_alloc_aligned(alignment, size); }
void gmem_sdk_free(void* p) { gmem_free(p); }

void* gmem_alloc_cb(uint64_t size) { return gmem_alloc(size); }
void gmem_free_cb(void* p) { gmem_free(p); }
void* gmem_c_malloc(uint64_t size) { return gmem_alloc(size); }
void gmem_c_free(void* p) { gmem_free(p); }
void* gmem_c_realloc(void* p, uint64_t size) { return gmem_realloc(p, size); }
void* gmem_c_aligned_alloc(uint64_t alignment, uint64_t size) { return gmem_alloc_aligned(alignment, size); }
void gmem_c_free_b(void* p) { gmem_free(p); }
void gmem_free_fn(void* p) { gmem_free(p); }

uint64_t app_file_load_whole(void** out, const char* path) {
    uint64_t h = 0;
    if (plt_fs_open_file(&h, path, PLT_FS_READ) != 0) return 0;
    int64_t size = 0;
    if (plt_fs_get_file_size(&size, h) != 0 || size < 0) {
        plt_fs_close_file(h);
        return 0;
    }
    uint64_t n = (uint64_t)size;
    // Rounds up to whole pages: 5000 becomes 8192 and 4096 stays 4096. The function still returns
    // the exact file size, so an empty file gives 0, just as a failure does.
    uint64_t cap = (n + kFilePage - 1) & ~(kFilePage - 1);
    void* buf = gmem_mspace_memalign(space(cap, "app_file_load_whole"), kFilePage, cap);
    *out = buf;
    if (!buf) {
        plt_fs_close_file(h);
        return 0;
    }
    uint64_t got = 0;
    // A short read counts as failure, so a caller never receives a partly filled buffer.
    if (plt_fs_read_file(&got, h, 0, buf, n) != 0 || got != n) {
        gmem_free(buf);
        *out = nullptr;
        plt_fs_close_file(h);
        return 0;
    }
    plt_fs_close_file(h);
    return n;
}

void gmem_block_records_clear() { plt_memset(gmem_block_table.records, 0, sizeof gmem_block_table.records); }

uint64_t app_heap_block_take(const uint64_t* size) {
    if (*size == 0) return 0;
    uint64_t addr = 0;
    uint32_t r = plt_alloc_memory_block(&addr, *size);
    if (r != 0)
        plt_fatal("app_heap_block_take: the memory heap gave no block of %llu bytes (result %#x)",
                  (unsigned long long)*size, r);
    HeapBlockTable& t = gmem_block_table;
    // A block beyond the eighth is still returned to the caller, only without a record.
    if (t.count >= 0 && t.count < 8) t.records[t.count++] = {0, addr, *size};
    return addr;
}

void gmem_heaps_init(uint64_t large_block, uint64_t small_block, uint64_t threshold) {
    const GameData& d = game_data();
    GameHeaps& h = gmem_heaps;
    h.large = gmem_create_mspace((void*)(uintptr_t)large_block, d.heap_large_size);
    h.small = gmem_create_mspace((void*)(uintptr_t)small_block, d.heap_small_size);
    h.threshold = threshold;
    // gmem_owner relies on these bounds, so they must span exactly the sizes the two spaces were
    // created with.
    h.large_lo = large_block;
    h.large_hi = large_block + d.heap_large_size;
    h.small_lo = small_block;
    h.small_hi = small_block + d.heap_small_size;
}

void app_heaps_create() {
    const GameData& d = game_data();
    gmem_block_records_clear();
    uint64_t large = app_heap_block_take(&d.heap_large_size);
    uint64_t small = app_heap_block_take(&d.heap_small_size);
    gmem_heaps_init(large, small, d.heap_threshold);
}

void app_heap_startup() {
    PltMemoryInfo info;
    plt_query_memory_info(&info);
    // Comparing before subtracting stops the unsigned result from wrapping when less than the
    // reserve remains. With 100 MiB in total and 11 used, 57 are spare, and the mask below trims
    // that to 56, a multiple of 2 MiB.
    uint64_t spare = info.total > info.used + kHeapReserve ? info.total - info.used - kHeapReserve : 0;
    // A refusal shows when the blocks are taken.
    plt_set_memory_heap_size(spare & ~kHeapUnitMask);
    app_heaps_create();
    // Registered last, because the callbacks need the spaces to exist already.
    plt_set_allocator_callbacks(gmem_sdk_alloc_aligned, gmem_sdk_free);
}

GmemValue64 gmem_const64_get() {
    GmemValue64 v;
    plt_memcpy(v.bytes, game_data().heap_value64, sizeof v.bytes);
    return v;
}

GmemValue64 gmem_const64_get_b() { return gmem_const64_get(); }
