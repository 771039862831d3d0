// GPU-side buffer classes whose constructors are the device set-up's, and their teardown: the
// multi-buffer of up to five buffers in graphics memory with their range records, the owner of a
// reference list, and the owner of an ordered map of engine resources.
#pragma once

#include <cstddef>
#include <cstdint>

#include "game/foundation/handles.h"
#include "game/gfx/gfx_memory.h"

constexpr int kMultiBuffers = 5;

// Counted at byte 128 (the kind gtex_object128_add_ref handles).
struct GpuMultiBuffer {
    const GfxCountedOps* ops;
    uint64_t blocks[kMultiBuffers];             // each buffer's GPU memory block
    GpuRangeAddress* ranges[kMultiBuffers];     // each buffer's records, their count in the u64 before them
    uint32_t buffer_count;
    int32_t memory_kind;   // 0: the blocks are range allocator A's, 1: B's; others are not given back
    uint8_t pad[32];
    uint32_t refs;
    uint32_t pad2;
};
static_assert(offsetof(GpuMultiBuffer, refs) == 128);

// Per buffer below the count: the records' pool references (last first), the record array, then
// the block to its range allocator.
void rdr_gpu_multibuffer_destroy(GpuMultiBuffer* b);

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
