// GPU-side buffer classes whose constructors are the device set-up's, and their teardown: the
// multi-buffer of up to five buffers in graphics memory with their range records, the
// triple-banked buffer, the owner of a reference list, and the owner of an ordered map of engine
// resources.
#pragma once

#include <cstddef>
#include <cstdint>

#include "game/foundation/handles.h"
#include "game/gfx/gfx_memory.h"
#include "game/gfx/gfx_program.h"

struct VertexLayout;

constexpr int kMultiBuffers = 5;

struct GpuMultiBuffer;
// Slot 2 is what the last release calls.
struct GpuMultiBufferOps {
    void (*dtor)(GpuMultiBuffer* self);
    void (*unused)(GpuMultiBuffer* self);
    void (*destroy)(GpuMultiBuffer* self);
};

// Counted at byte 128 (the kind gtex_object128_add_ref handles).
struct GpuMultiBuffer {
    const GpuMultiBufferOps* ops;
    uint64_t blocks[kMultiBuffers];             // each buffer's GPU memory block
    GpuRangeAddress* ranges[kMultiBuffers];     // each buffer's records, their count in the u64 before them
    uint32_t buffer_count;
    int32_t memory_kind;   // 0: the blocks are range allocator A's, 1: B's; others are not given back
    const VertexLayout* layout;
    uint32_t current;    // the buffer the CPU writes next
    uint32_t elements;   // vertices of each buffer
    uint64_t block_size;
    uint64_t pad;
    uint32_t refs;
    uint32_t pad2;
};
static_assert(offsetof(GpuMultiBuffer, refs) == 128);

extern const GpuMultiBufferOps rdr_gpu_multibuffer_class;

// Per buffer below the count: the records' pool references (last first), the record array, then
// the block to its range allocator.
void rdr_gpu_multibuffer_destroy(GpuMultiBuffer* b);
// The same, then the object back to the GPU buffer pool.
void rdr_gpu_multibuffer_delete(GpuMultiBuffer* b);

// A multi-buffer of `buffers` (1 to 5) buffers of `elements` vertices of the layout each, in range
// allocator A, from the GPU buffer pool; *out holds its one reference (what *out held before is
// not released). Buffer 0 is current.
void gdev_create_target(GpuMultiBuffer** out, const VertexLayout* layout, uint32_t elements, uint32_t buffers);
// The CPU address of the current buffer.
inline void* gdev_target_vertices(const GpuMultiBuffer* b) { return (void*)(uintptr_t)b->ranges[b->current]->cpu; }

// A graphics resource with three banks, each a block of the game heaps and a range of the shader
// code heap's allocator (0 for none).
struct BufferBank {
    void* block;
    uint64_t range;
};

struct BankedBuffer3 {
    GraphicsResourceBase base;
    BufferBank banks[3];
};

// Per bank in order: its block to the game heaps, its range to the shader code heap; then the
// resource base.
void rdr_banked_buffer3_destroy(BankedBuffer3* b);
// The same, then the object to the platform's delete.
void rdr_banked_buffer3_delete(BankedBuffer3* b);

// Two static objects of their own classes (a class record and two u32 fields), each set up once.
struct StaticInstance {
    const GfxCountedOps* ops;
    uint32_t fields[2];
};
extern StaticInstance rdr_static_instance_a;
extern StaticInstance rdr_static_instance_b;
void rdr_static_instance_a_init();
void rdr_static_instance_b_init();

template <class T>
struct OwnedVector {
    T* begin;
    T* end;
    T* cap;
};

struct RefListOwner {
    const GfxCountedOps* ops;
    uint32_t refs;
    uint32_t pad;
    OwnedVector<uint8_t> data;   // plain bytes, on the game heaps
    OwnedVector<void*> list;     // counted objects, on the game heaps
    GfxCounted* object;          // the derived part's reference
};

// The derived part's reference, then the plain data, then the list (last first).
void rdr_ref_list_owner_destroy(RefListOwner* o);
void rdr_ref_list_owner_delete(RefListOwner* o);

// An ordered map's node and the map: the leftmost node, the root, the size.
struct ResourceMapNode {
    ResourceMapNode* left;
    ResourceMapNode* right;
    ResourceMapNode* parent;
    uint64_t colour;
    uint64_t key;
    EngineResource* value;   // one reference
};

struct ResourceMapOwner {
    const GfxCountedOps* ops;
    uint32_t refs;
    uint32_t pad;
    GfxCounted* object;
    ResourceMapNode* first;
    ResourceMapNode* root;
    uint64_t size;
};

// The reference, then the map's nodes depth-first (left, right, the value, the node).
void rdr_resource_map_owner_destroy(ResourceMapOwner* o);
void rdr_resource_map_owner_delete(ResourceMapOwner* o);
void rdr_resource_map_destroy_nodes(ResourceMapNode* n);
