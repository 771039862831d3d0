// GPU buffers: ranges by memory kind with their dirty bits, and the addressed buffers' records.
#include "game/gfx/gfx_buffers.h"

#include "game/foundation/heaps.h"
#include "game/gfx/gfx_data.h"
#include "game/gfx/gfx_pooled.h"
#include "platform_modules/plt.h"

namespace {

// Sets the count, growing the array by doubling from 16: with capacity 0, n = 20 gives 32 slots.
// The old capacity, count and data are read first, so the buffer must hold valid or zeroed fields
// before its first initialisation.
void ranges_resize(GpuBufferRanges* r, uint64_t n) {
    if (n > r->capacity) {
        uint64_t cap = r->capacity ? r->capacity : 16;
        while (cap < n) cap *= 2;
        uint64_t* data = (uint64_t*)gmem_alloc(cap * sizeof(uint64_t));
        if (!data) plt_fatal("gtex_gpu_buffer_init: the game heaps have no room for %llu ranges", (unsigned long long)cap);
        if (r->count) plt_memcpy(data, r->data, r->count * sizeof(uint64_t));
        // A borrowed array belongs to someone else and is only copied from; the new one is the
        // buffer's own, hence borrowed = 0 below.
        if (!r->borrowed) gmem_free(r->data);
        r->data = data;
        r->capacity = cap;
        r->borrowed = 0;
    }
    // 0 means no range, which gtex_gpu_resource_destroy skips.
    for (uint64_t i = r->count; i < n; i++) r->data[i] = 0;
    r->count = n;
}

// Holds one bit per range in 64-bit words, rounded up: 70 bits need (70 + 63) / 64 = 2 words.
// Growth takes just the words needed, without doubling, and new words start clear.
void dirty_resize(GpuBufferDirty* d, uint64_t bits) {
    const uint64_t words = (bits + 63) / 64;
    if (words > d->word_capacity) {
        uint64_t* w = (uint64_t*)plt_operator_new(words * sizeof(uint64_t));
        plt_memset(w, 0, words * sizeof(uint64_t));
        if (d->words) {
            plt_memcpy(w, d->words, d->word_capacity * sizeof(uint64_t));
            plt_operator_delete(d->words);
        }
        d->words = w;
        d->word_capacity = words;
    }
    // Bits past the new count read clear when the array grows again.
    for (uint64_t i = bits; i < d->bits; i++) d->words[i / 64] &= ~(1ull << (i % 64));
    d->bits = bits;
}

// The range allocator of a memory kind (null for the frame scratch).
GfxRangeAllocator* allocator_of(uint32_t kind) {
    // Tested before gdev_memory, so destroying a scratch buffer does not need the manager.
    if (kind == kGpuBufferScratch) return nullptr;
    GfxMemoryManager* m = gdev_memory;
    if (!m) plt_fatal("gtex_gpu_buffer_init: graphics memory is not brought up");
    return kind == 3 || kind == 4 ? &m->range_b : &m->range_a;
}

// The smallest power of two at or above v (the range allocators place blocks at powers of two).
uint32_t power_of_two(uint32_t v) {
    uint32_t p = 1;
    while (p < v) p <<= 1;
    return p;
}

// Sizes both arrays, then takes one range per copy. A failed range is logged and left at 0 while
// the loop goes on, so callers can end up with some ranges filled and others empty.
void take_ranges(GpuBuffer* b, uint32_t count, uint64_t size, uint32_t alignment, const void* data) {
    ranges_resize(&b->ranges, count);
    dirty_resize(&b->dirty, count);
    // The block size is a multiple of the alignment itself, while the placement is the next power
    // of two: size 100 at alignment 48 takes 144 bytes placed at 64.
    const uint64_t bytes = alignment ? gdev_round_up(size > alignment ? size : alignment, alignment) : 0;
    const uint32_t placed = power_of_two(alignment);
    for (uint32_t i = 0; i < count; i++) {
        uint64_t a;
        if (GfxRangeAllocator* r = allocator_of(b->memory_kind))
            a = (uint64_t)(uintptr_t)gmem_range_alloc(&r->heap, bytes, placed);
        else
            a = gdev_scratch_gpu(size, placed);
        if (!a)
            plt_log("gtex_gpu_buffer_init: range %u of %llu bytes (memory kind %u) found no room; it stays empty", i,
                    (unsigned long long)size, b->memory_kind);
        b->ranges.data[i] = a;
        // Every copy gets the same contents, and only size bytes are written, not the rounded-up
        // block.
        if (a && data) plt_memcpy((void*)(uintptr_t)a, data, size);
    }
}

void base_dtor(GpuBuffer* b) { gtex_gpu_resource_destroy(b); }
void base_delete(GpuBuffer* b) {
    gtex_gpu_resource_destroy(b);
    plt_operator_delete(b);
}
void nothing(GpuBuffer*) {}
const GpuRangeAddress* no_record(GpuBuffer*) { return nullptr; }

}  // namespace

const GpuBufferOps gtex_gpu_buffer_class = {base_dtor, base_delete, nothing,    nothing,
                                            no_record, nothing,     gtex_gpu_buffer_mark_clean};

// An index past the bit count reads as clean, so callers that test this first are also kept inside
// the word array.
bool gtex_gpu_buffer_dirty(const GpuBuffer* b, uint32_t i) {
    return i < b->dirty.bits && (b->dirty.words[i / 64] >> (i % 64) & 1);
}

void gtex_gpu_buffer_set_dirty(GpuBuffer* b, uint32_t i) {
    if (i < b->dirty.bits) b->dirty.words[i / 64] |= 1ull << (i % 64);
}

void gtex_gpu_buffer_init(GpuBuffer* b, uint32_t count, uint32_t size, uint32_t alignment, const void* data) {
    take_ranges(b, count, size, alignment, data);
    if (data) {
        for (uint32_t i = 0; i < count / 64; i++) b->dirty.words[i] = ~0ull;
        // The last, partly used word gets only its low bits: count 70 fills word 0 and sets 0x3F
        // in word 1. When count is a multiple of 64 there is no such word, and the index would
        // fall past the array.
        if (count % 64) b->dirty.words[count / 64] |= (1ull << (count % 64)) - 1;
    }
    b->size = size;
    b->element = size << 16;
    b->layout = kGpuBufferPlain;
}

void gtex_gpu_buffer_init_formatted(GpuBuffer* b, uint32_t count, uint32_t descriptor, uint32_t elements,
                                    uint32_t alignment, const void* data) {
    const GfxGameData& g = gfx_data();
    const uint32_t format = descriptor & 0xFFFF;
    if (format >= g.vertex_format_count)
        plt_fatal("gtex_gpu_buffer_init_formatted: format %u is not in the format table (%u entries)", format,
                  g.vertex_format_count);
    // Worked out in 64 bits so that the check below sees an overflow of the 32-bit size. With the
    // embedded table, descriptor 0x00030002 is three 4-byte floats, so 4 elements take 48 bytes.
    const uint64_t size = (uint64_t)g.vertex_format_sizes[format] * (descriptor >> 16) * elements;
    if (size > UINT32_MAX) plt_fatal("gtex_gpu_buffer_init_formatted: %u elements do not fit a range", elements);
    take_ranges(b, count, size, alignment, data);
    b->size = size;
    b->layout = kGpuBufferFormatted;
    b->element = descriptor;
}

void gtex_gpu_resource_destroy(GpuBuffer* b) {
    for (uint64_t i = 0; i < b->ranges.count; i++) {
        const uint64_t a = b->ranges.data[i];
        // allocator_of is asked only for a non-zero address and gives null for scratch, so neither
        // case frees anything. For other kinds gdev_memory must still be up, or this ends in
        // plt_fatal.
        if (GfxRangeAllocator* r = a ? allocator_of(b->memory_kind) : nullptr) gmem_range_free(&r->heap, (void*)(uintptr_t)a);
    }
    b->ranges.count = 0;
    plt_operator_delete(b->dirty.words);
    // Zeroing the bit count along with the pointer makes later dirty tests read clean instead of
    // reaching the freed words.
    b->dirty = {};
    if (!b->ranges.borrowed) gmem_free(b->ranges.data);
    b->ranges.data = nullptr;
    b->ranges.capacity = 0;
}

void gtex_gpu_buffer_mark_clean(GpuBuffer* b, NvnCommandBuffer*) {
    if (gtex_gpu_buffer_dirty(b, b->current)) b->dirty.words[b->current / 64] &= ~(1ull << (b->current % 64));
}

// ---------------------------------------------------------------------------------------------
// Addressed buffers

namespace {

uint64_t records(const AddressedGpuBuffer* b) { return (uint64_t)(b->end - b->begin); }

// Brings the record count to n, keeping one pool reference per record: surplus records are
// released from the end, and a move to a larger array takes new references before it drops the
// old.
void records_resize(AddressedGpuBuffer* b, uint64_t n) {
    while (records(b) > n) gdev_release((--b->end)->pool);
    if (n > (uint64_t)(b->cap - b->begin)) {
        const uint64_t have = records(b), cap = (uint64_t)(b->cap - b->begin);
        // Doubles, or takes n where that is more: capacity 4 grows to 8 for n = 5 and to 20 for n
        // = 20.
        const uint64_t want = 2 * cap > n ? 2 * cap : n;
        if (want > UINT64_MAX / sizeof(GpuRangeAddress)) gtex_vector_length_error();
        GpuRangeAddress* a = (GpuRangeAddress*)plt_operator_new(want * sizeof(GpuRangeAddress));
        plt_memset(a, 0, want * sizeof(GpuRangeAddress));
        for (uint64_t i = 0; i < have; i++) {
            a[i] = b->begin[i];
            gdev_ref(a[i].pool);
        }
        // The copies already hold their references, so a pool cannot reach zero during the move.
        for (uint64_t i = have; i-- > 0;) gdev_release(b->begin[i].pool);
        plt_operator_delete(b->begin);
        b->begin = a;
        b->end = a + have;
        b->cap = a + want;
    }
    // Slots within the capacity can still hold the bytes of a record already released, so each is
    // cleared as it comes into use.
    for (; records(b) < n; b->end++) *b->end = {};
}

// Needs the base initialisation to have run, since it reads the range addresses and the size set
// there.
void address_ranges(AddressedGpuBuffer* b, uint32_t count) {
    records_resize(b, count);
    for (uint32_t i = 0; i < count; i++) rdr_gpu_address_of(&b->begin[i], b->base.ranges.data[i], b->base.size);
}

// The cast relies on base being the first member of AddressedGpuBuffer. A current index past the
// records gives null.
const GpuRangeAddress* current_record(GpuBuffer* g) {
    AddressedGpuBuffer* b = (AddressedGpuBuffer*)g;
    return g->current < records(b) ? &b->begin[g->current] : nullptr;
}

// Raised to a multiple of unit; 0 counts as 1.
uint32_t raised(uint32_t alignment, uint32_t unit) { return (uint32_t)gdev_round_up(alignment ? alignment : 1, unit); }

}  // namespace

const GpuBufferOps rdr_addressed_buffer_class = {rdr_buffer_destroy, rdr_buffer_delete, nothing, nothing,
                                                 current_record,     nothing,           rdr_buffer_flush_current};

void rdr_buffer_init(AddressedGpuBuffer* b, uint32_t count, uint32_t size, uint32_t alignment, const void* data) {
    // Zero counts as alignment 1, so 0 becomes 256 here and 300 becomes 512.
    gtex_gpu_buffer_init(&b->base, count, size, raised(alignment, 256), data);
    address_ranges(b, count);
}

void rdr_buffer_init_formatted(AddressedGpuBuffer* b, uint32_t count, uint32_t descriptor, uint32_t elements,
                               uint32_t alignment, const void* data) {
    gtex_gpu_buffer_init_formatted(&b->base, count, descriptor, elements, raised(alignment, 32), data);
    address_ranges(b, count);
}

void rdr_buffer_flush_current(GpuBuffer* g, NvnCommandBuffer*) {
    // A set bit also proves that current is below the range count, which keeps the reads of data
    // and words below in bounds.
    if (!gtex_gpu_buffer_dirty(g, g->current)) return;
    const GfxMemoryManager* m = gdev_memory;
    const uint64_t a = g->ranges.data[g->current];
    // The lower bound is tested first because the unsigned subtraction would wrap for an address
    // below the pool. The flush takes an offset into the pool, not an address; a range elsewhere
    // only has its bit cleared.
    if (m && a >= m->cpu_a && a - m->cpu_a < m->size_a)
        gdev_nvn(NvnSlot::MemoryPoolFlushMappedRange, &m->pool_a->pool, a - m->cpu_a, g->size);
    g->dirty.words[g->current / 64] &= ~(1ull << (g->current % 64));
}

// Drops the records' pool references before the base teardown gives the ranges back, and leaves
// the three pointers null so that a second call finds no records.
void rdr_buffer_destroy(GpuBuffer* g) {
    AddressedGpuBuffer* b = (AddressedGpuBuffer*)g;
    while (b->end != b->begin) gdev_release((--b->end)->pool);
    plt_operator_delete(b->begin);
    b->begin = b->end = b->cap = nullptr;
    gtex_gpu_resource_destroy(g);
}

void rdr_buffer_delete(GpuBuffer* g) {
    rdr_buffer_destroy(g);
    plt_operator_delete(g);
}
