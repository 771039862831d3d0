/*
 * Manages the device layer's graphics memory: it builds NVN pools over blocks, hands out ranges
 * inside them and translates a CPU address to its pool, offset and GPU address. The functions
 * share the globals defined here, which have to be set up first; the address lookups and
 * gdev_graphics_free also work while gdev_memory is still null. Short-lived data is taken from the
 * current scratch region by moving a fill offset, with no individual free. Memory the GPU may
 * still read goes through gdev_deferred_free into the current bank, and the frame maintenance
 * empties it later.
 */
#include "game/gfx/gfx_memory.h"

#include "game/foundation/heaps.h"
#include "game/foundation/spin_lock.h"
#include "game/gfx/gfx_device.h"
#include "platform_modules/plt.h"

GfxDeviceConfig* gdev_config;
GfxMemoryManager* gdev_memory;
uint32_t gdev_memory_word;
FrameScratchRing* gdev_scratch;
ShaderCodeHeap* gdev_shader_memory;
ShaderScratch gdev_shader_scratch;
DeferredFreeQueue* gdev_free_queue;
Mspace* gdev_graphics_mspace;

namespace {

constexpr uint64_t k2MiB = 2ull << 20;
constexpr uint32_t kRangeHeadTag = 0xee;

}  // namespace

// ---------------------------------------------------------------------------------------------
// Configuration

void gdev_config_defaults(GfxDeviceConfig* c) { *c = {1024, 512, 256, 64, 16, 1920, 1080, 16384, 0, 0, 8, 32}; }

// ---------------------------------------------------------------------------------------------
// Memory pool objects

namespace {

void pool_dtor(GfxPoolObject* p) { gdev_memory_pool_destroy(p); }
void pool_delete(GfxPoolObject* p) {
    gdev_memory_pool_destroy(p);
    plt_operator_delete(p);
}

}  // namespace

const GfxPoolObjectOps gdev_pool_object_ops = {pool_dtor, pool_delete};

// Only the class is set here. gdev_pool_object_init has to run before the last release, because
// destruction finalises the NVN pool unconditionally.
GfxPoolObject* gdev_pool_object_new() {
    GfxPoolObject* p = gdev_new<GfxPoolObject>();
    p->ops = &gdev_pool_object_ops;
    return p;
}

void gdev_pool_object_init(GfxPoolObject* p, uint64_t memory, uint64_t size, uint32_t flags) {
    if (!memory) {
        // A request for 3 MiB takes a 4 MiB block, and the pool then covers all 4 MiB because size
        // is replaced below.
        uint64_t own = gdev_round_up(size, k2MiB);
        if (plt_alloc_memory_block(&memory, own) != 0 || !memory)
            plt_fatal("gdev: the memory heap has no block of %llu bytes for a graphics memory pool",
                      (unsigned long long)own);
        // A non-zero owned_size is what marks the block as the object's own. Memory passed in by
        // the caller leaves it 0 and is not handed back on destruction.
        p->owned_size = own;
        p->owned_block = memory;
        size = own;
    }
    PltFrame frame;
    NvnMemoryPoolBuilder* b = frame.make<NvnMemoryPoolBuilder>();
    gdev_nvn(NvnSlot::MemoryPoolBuilderSetDefaults, b);
    gdev_nvn(NvnSlot::MemoryPoolBuilderSetFlags, b, flags);
    gdev_nvn(NvnSlot::MemoryPoolBuilderSetDevice, b, gdev_nvn_device);
    gdev_nvn(NvnSlot::MemoryPoolBuilderSetStorage, b, memory, size);
    gdev_nvn(NvnSlot::MemoryPoolInitialize, &p->pool, b);
    p->storage = memory;
    p->size = size;
}

void gdev_memory_pool_destroy(GfxPoolObject* p) {
    p->ops = &gdev_pool_object_ops;
    // The pool is finalised before its storage goes, since it is built on that memory.
    gdev_nvn(NvnSlot::MemoryPoolFinalize, &p->pool);
    if (p->owned_size) plt_pool_storage_release(p->owned_size, p->owned_block);
    p->owned_size = p->owned_block = 0;
}

// ---------------------------------------------------------------------------------------------
// Range allocators

void gdev_range_init(GfxRangeAllocator* r, uint64_t base, uint64_t size, const char* name) {
    // Zeroing the whole record also supplies the terminator of the name copied below.
    plt_memset(r, 0, sizeof *r);
    r->heap.head.base = base;
    r->heap.head.size = size;
    r->heap.head.tag = kRangeHeadTag;
    // The end is exclusive: base 0x1000 and size 0x100 store {0x1000, 0x1100}, so gdev_range_holds
    // accepts 0x10ff and refuses 0x1100.
    const uint64_t span[2] = {base, base + size};
    plt_memcpy(r->heap.owner_a, span, sizeof span);
    uint64_t n = name ? plt_strlen(name) : 0;
    // Longer names are cut to 127 characters, which keeps the last byte zero.
    if (n >= sizeof r->name) n = sizeof r->name - 1;
    if (n) plt_memcpy(r->name, name, n);
}

uint64_t gdev_range_span_begin(const GfxRangeAllocator* r) {
    uint64_t v;
    plt_memcpy(&v, r->heap.owner_a, 8);
    return v;
}

uint64_t gdev_range_span_end(const GfxRangeAllocator* r) {
    uint64_t v;
    plt_memcpy(&v, r->heap.owner_a + 8, 8);
    return v;
}

bool gdev_range_holds(const GfxRangeAllocator* r, uint64_t a) {
    return a >= gdev_range_span_begin(r) && a < gdev_range_span_end(r);
}

uint64_t gdev_range_take(GfxRangeAllocator* r, uint64_t size, uint32_t alignment, const char* what) {
    void* p = gmem_range_alloc(&r->heap, size, alignment);
    if (!p)
        plt_fatal("gdev: %s has no %llu bytes at alignment %u for %s (%u allocations of %llu bytes out)", r->name,
                  (unsigned long long)size, alignment, what, r->heap.count, (unsigned long long)r->heap.total);
    return (uint64_t)(uintptr_t)p;
}

// ---------------------------------------------------------------------------------------------
// The memory manager

GfxPoolObject* gdev_pool_of(uint64_t a, uint64_t* offset) {
    GfxMemoryManager* m = gdev_memory;
    *offset = 0;
    if (!m) return nullptr;
    // Subtracting after the lower-bound check avoids forming cpu_a + size_a, which could wrap.
    if (a >= m->cpu_a && a - m->cpu_a < m->size_a) {
        *offset = a - m->cpu_a;
        return m->pool_a;
    }
    if (a >= m->storage_b && a - m->storage_b < m->size_b) {
        *offset = a - m->storage_b;
        return m->pool_b;
    }
    return nullptr;
}

// Keeps the offset and swaps the base: with cpu_a 0x1000 and gpu_a 0x9000, address 0x1040 gives
// 0x9040. The bounds match those of gdev_pool_of, so both agree on which addresses belong to a
// pool.
uint64_t gdev_gpu_address(uint64_t a) {
    GfxMemoryManager* m = gdev_memory;
    if (!m) return 0;
    if (a >= m->cpu_a && a - m->cpu_a < m->size_a) return a - m->cpu_a + m->gpu_a;
    if (a >= m->storage_b && a - m->storage_b < m->size_b) return a - m->storage_b + m->gpu_b;
    return 0;
}

// Takes no lock, so two threads must not append at once.
void gdev_written_range_add(uint64_t address, uint64_t size) {
    GfxWrittenRanges& w = gdev_memory->written;
    // Also true for the empty list, where all three pointers are null. The capacity goes from 0 to
    // 16 and then doubles.
    if (w.end == w.cap) {
        uint64_t n = (uint64_t)(w.end - w.begin), cap = n ? 2 * n : 16;
        GfxWrittenRange* a = (GfxWrittenRange*)gmem_alloc(cap * sizeof *a);
        if (!a) plt_fatal("gdev: the game heaps have no room for %llu CPU-written ranges", (unsigned long long)cap);
        if (n) plt_memcpy(a, w.begin, n * sizeof *a);
        gmem_free(w.begin);
        w.begin = a;
        w.end = a + n;
        w.cap = a + cap;
    }
    *w.end++ = {address, size};
}

void rdr_gpu_address_of(GpuRangeAddress* out, uint64_t address, uint64_t size) {
    // The record must be zeroed or filled by an earlier call, since its old pool pointer is
    // released at the end. Releasing it last keeps the pool alive when old and new are the same.
    GfxPoolObject* old = out->pool;
    uint64_t offset;
    GfxPoolObject* pool = gdev_pool_of(address, &offset);
    out->gpu = pool ? gdev_gpu_address(address) : 0;
    out->size = size;
    out->cpu = address;
    out->offset = offset;
    gdev_ref(pool);
    out->pool = pool;
    gdev_release(old);
}

// ---------------------------------------------------------------------------------------------
// The scratch ring

namespace {

// Reserves n plus a full alignment, so the padding always fits. With base 0x1000, fill 10, n 100
// and alignment 32, the fill becomes 142 and the result is 0x1020, whose 100 bytes end at offset
// 132. A request that does not fit leaves the fill unchanged, so a smaller one can still succeed.
uint64_t scratch_take(uint32_t* fill, uint32_t size, uint64_t base, uint64_t n, uint64_t alignment) {
    uint32_t old = __atomic_load_n(fill, __ATOMIC_RELAXED), next;
    // A failed exchange reloads old with the current fill, and the sum and the limit check are
    // then redone from that value.
    do {
        uint64_t want = (uint64_t)old + n + alignment;
        if (want > size) return 0;
        next = (uint32_t)want;
    } while (!__atomic_compare_exchange_n(fill, &old, next, true, __ATOMIC_ACQ_REL, __ATOMIC_RELAXED));
    return gdev_round_up(base + old, alignment);
}

}  // namespace

uint64_t gdev_scratch_cpu(uint64_t n, uint64_t alignment) {
    FrameScratchRing* r = gdev_scratch;
    return scratch_take(&r->cpu_fill, r->cpu_size, r->cpu[r->frame], n, alignment);
}

uint64_t gdev_draws_dropped;

void gdev_draw_dropped() {
    __atomic_add_fetch(&gdev_draws_dropped, 1, __ATOMIC_RELAXED);
    plt_note_dropped_draw();
}

uint64_t gdev_scratch_gpu(uint64_t n, uint64_t alignment) {
    FrameScratchRing* r = gdev_scratch;
    return scratch_take(&r->gpu_fill, r->gpu_size, r->gpu[r->frame], n, alignment);
}

// ---------------------------------------------------------------------------------------------
// Resource owners

namespace {

// Counted handles are released from last to first, while plain ones only lose their storage. The
// pointers end up null, so a second call finds nothing to free.
void owner_free_handles(OwnerHandles* h, bool counted) {
    if (counted)
        for (void** p = h->end; p != h->begin;) gdev_release(*--p);
    h->end = h->begin;
    if (h->begin) gmem_free(h->begin);
    h->begin = h->end = h->cap = nullptr;
}

void owner_dtor(ResourceOwner* o) { gdev_owner_destroy(o); }

}  // namespace

const ResourceOwnerOps gdev_owner_ops = {owner_dtor, gdev_owner_delete, gdev_owner_noop};

void gdev_owner_register(ResourceOwner* o, void* const* handle) {
    AppSpinGuard g(&o->lock);
    OwnerHandles& h = o->refs;
    if (h.end == h.cap) {
        // Capacity grows 1, 2, 4 and so on; the n + 1 floor covers the empty list, where doubling
        // gives 0.
        uint64_t n = (uint64_t)(h.end - h.begin), cap = 2 * (uint64_t)(h.cap - h.begin);
        if (cap < n + 1) cap = n + 1;
        // At 2^61 entries of 8 bytes the allocation size would wrap to 0.
        if (cap >= (1ull << 61)) plt_fatal("gdev_owner_register: more than 2^61 references");
        void** a = (void**)gmem_alloc(cap * sizeof(void*));
        if (!a)
            plt_fatal("gdev_owner_register: the game heaps have no room for %llu references", (unsigned long long)cap);
        // Every object gets its new reference before any old one is dropped, so no count reaches
        // zero during the move.
        for (uint64_t i = n; i-- > 0;) {
            a[i] = h.begin[i];
            gdev_ref(a[i]);
        }
        for (uint64_t i = n; i-- > 0;) gdev_release(h.begin[i]);
        gmem_free(h.begin);
        h.begin = a;
        h.end = a + n;
        h.cap = a + cap;
    }
    gdev_ref(*handle);
    *h.end++ = *handle;
}

void gdev_owner_destroy(ResourceOwner* o) {
    o->ops = &gdev_owner_ops;
    owner_free_handles(&o->plain, false);
    owner_free_handles(&o->refs, true);
}

// The owner must come from the global allocation operator, because that is where its memory
// returns.
void gdev_owner_delete(ResourceOwner* o) {
    gdev_owner_destroy(o);
    plt_operator_delete(o);
}

void gdev_owner_noop(ResourceOwner*) {}

// ---------------------------------------------------------------------------------------------
// Deferred frees

void gdev_deferred_free(uint64_t address, uint8_t kind) {
    DeferredFreeQueue* q = gdev_free_queue;
    AppSpinGuard g(&q->lock);
    // Read under the lock that the frame turn also holds, so an entry lands in the bank before or
    // after the turn and never in one being copied out.
    uint16_t bank = q->current;
    if (q->counts[bank] >= kGfxFreeBank)
        plt_fatal("gdev: bank %u of the deferred-free queue is full (%u entries)", bank, kGfxFreeBank);
    q->banks[bank][q->counts[bank]++] = {address, kind};
}

// ---------------------------------------------------------------------------------------------
// The graphics allocator and the graphics-aware free

void* rdr_gfx_alloc_cb(uint64_t size, uint64_t alignment, void* mspace) {
    return gmem_mspace_memalign((Mspace*)mspace, alignment, size);
}

void rdr_gfx_free_cb(void* p, void* mspace) { gmem_mspace_free((Mspace*)mspace, p); }

void* rdr_gfx_realloc_cb(void* p, uint64_t size, void* mspace) { return gmem_mspace_realloc((Mspace*)mspace, p, size); }

// Goes by address alone and frees at once, so it suits memory the GPU has finished with. Without a
// memory manager everything goes to the game heaps.
void gdev_graphics_free(void* address) {
    uint64_t a = (uint64_t)(uintptr_t)address;
    if (GfxMemoryManager* m = gdev_memory) {
        if (gdev_range_holds(&m->range_a, a)) return gmem_range_free(&m->range_a.heap, address);
        if (gdev_range_holds(&m->range_b, a)) return gmem_range_free(&m->range_b.heap, address);
    }
    gmem_free(address);
}
