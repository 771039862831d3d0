// Buffers in graphics memory: the base class with one range per copy and a dirty bit per range,
// its ranges taken by memory kind (range allocator B for kinds 3 and 4, the frame's GPU scratch for
// kind 6, range allocator A otherwise), and the addressed buffers whose every range also carries
// its GPU address and a reference to its memory pool.
#pragma once

#include <cstddef>
#include <cstdint>

#include "game/gfx/gfx_memory.h"

struct GpuBuffer;
struct GpuBufferOps {
    void (*dtor)(GpuBuffer* self);
    void (*destroy)(GpuBuffer* self);
    void (*slot2)(GpuBuffer* self);
    void (*slot3)(GpuBuffer* self);
    // The current range's record (GPU address and size first), what a bind reads; null in the base.
    const GpuRangeAddress* (*address_record)(GpuBuffer* self);
    void (*slot5)(GpuBuffer* self);
    // Makes the current range's CPU writes visible to the GPU.
    void (*prepare)(GpuBuffer* self, NvnCommandBuffer* cmd);
};
static_assert(offsetof(GpuBufferOps, address_record) == 4 * 8 && offsetof(GpuBufferOps, prepare) == 6 * 8);

struct GpuBufferRanges {
    uint64_t capacity;
    uint64_t count;
    uint64_t* data;   // CPU addresses of the ranges, on the game heaps
    uint8_t borrowed;
};

struct GpuBufferDirty {
    uint64_t* words;   // from the global allocation operator
    uint64_t bits;
    uint64_t word_capacity;
};

enum : uint32_t {
    kGpuBufferPlain = 1,       // layout after the plain initialisation
    kGpuBufferFormatted = 2,   // after the formatted one
    kGpuBufferScratch = 6,     // memory kind: the frame's GPU scratch, never given back
};

struct GpuBuffer {
    const GpuBufferOps* ops;
    uint32_t refs;
    uint32_t current;   // the range in use
    GpuBufferRanges ranges;
    GpuBufferDirty dirty;
    uint64_t size;   // bytes of each range
    uint32_t layout;
    uint32_t memory_kind;   // set before the initialisation
    uint32_t element;       // element count << 16 | format code; a plain buffer's size << 16
    uint32_t pad;
};

extern const GpuBufferOps gtex_gpu_buffer_class;

// count ranges of size bytes at the alignment (a range allocator block of the smallest multiple of
// the alignment that holds max(size, alignment)), filled from data and marked dirty when data is
// given. A range that finds no room is 0 and gets no data.
void gtex_gpu_buffer_init(GpuBuffer* b, uint32_t count, uint32_t size, uint32_t alignment, const void* data);
// The same for elements of the descriptor's format (low 16 bits) and count (high 16 bits); no
// dirty bits are set.
void gtex_gpu_buffer_init_formatted(GpuBuffer* b, uint32_t count, uint32_t descriptor, uint32_t elements,
                                    uint32_t alignment, const void* data);
// Gives every range back (scratch ranges excepted) and frees the arrays.
void gtex_gpu_resource_destroy(GpuBuffer* b);
void gtex_gpu_buffer_mark_clean(GpuBuffer* b, NvnCommandBuffer* cmd);
bool gtex_gpu_buffer_dirty(const GpuBuffer* b, uint32_t range);
void gtex_gpu_buffer_set_dirty(GpuBuffer* b, uint32_t range);

// ---------------------------------------------------------------------------------------------
// Addressed buffers

struct AddressedGpuBuffer {
    GpuBuffer base;
    GpuRangeAddress* begin;   // one record per range, each holding a pool reference
    GpuRangeAddress* end;
    GpuRangeAddress* cap;
};

extern const GpuBufferOps rdr_addressed_buffer_class;

// The base initialisations with the alignment raised to a multiple of 256 (plain) or 32
// (formatted), then one record per range.
void rdr_buffer_init(AddressedGpuBuffer* b, uint32_t count, uint32_t size, uint32_t alignment, const void* data);
void rdr_buffer_init_formatted(AddressedGpuBuffer* b, uint32_t count, uint32_t descriptor, uint32_t elements,
                               uint32_t alignment, const void* data);
// When the current range is dirty: a range in pool A is flushed; the bit is cleared.
void rdr_buffer_flush_current(GpuBuffer* b, NvnCommandBuffer* cmd);
void rdr_buffer_destroy(GpuBuffer* b);
void rdr_buffer_delete(GpuBuffer* b);
