// Small reference-holding objects that live in fixed-size pools: pooled draw bindings (nodes of
// the small-node pool), mesh stream bindings and graphics memory blocks (each from its own slab
// pool without a cache), and the reference operations around them.
#pragma once

#include <cstddef>
#include <cstdint>

#include "game/gfx/gfx_geometry.h"
#include "game/gfx/gfx_slab.h"

// Objects counted further inside: a u32 count at byte 128, deleted through their class's slot 2 when
// the last reference goes. Null is ignored.
constexpr size_t kObject128Count = 128;
void gtex_object128_add_ref(void* object);
void gtex_object128_release(void* object);

// Drops one reference of the object in the slot (null is ignored); the slot keeps its value.
void gtex_ref_release(void* const* slot);

// The library's vector length error; it does not return.
[[noreturn]] void gtex_vector_length_error();

// Returns a block to whichever allocator owns its address: pool A's or pool B's range allocator,
// else the game heap that holds it; anything else is left.
inline void gtex_free_any(void* p) { gdev_graphics_free(p); }

// ---------------------------------------------------------------------------------------------
// Pooled draw bindings

struct PooledDrawBinding {
    const GfxCountedOps* ops;
    uint32_t refs;
    uint32_t pad;
    ShaderProgram* program;   // one reference each
    ResourceSet* set;
    void* third;          // counted at byte 128
    GfxCounted* fourth;
    uint8_t parameters[4][16];
};
static_assert(sizeof(PooledDrawBinding) == kGtexNodeSize);

extern const GfxCountedOps gtex_pooled_draw_binding_class;
// Drops the fourth, third, set and program references; the deleting form then gives the node back.
void gtex_pooled_draw_binding_destroy(void* binding);
void gtex_pooled_draw_binding_delete(void* binding);
// Gives the binding a resource set for the program (from the calling thread's slab cache) when
// there is a program; the set it held is released.
void gdev_create_buffer(PooledDrawBinding* binding, ShaderProgram* const* program);

// ---------------------------------------------------------------------------------------------
// Mesh stream bindings

// The buffer object the stream arrays describe.
struct StreamSource {
    const GfxCountedOps* ops;
    uint32_t refs;
    uint32_t stream_count;
};

struct MeshBindingEntry {
    uint64_t word;
    GfxCounted* ref;   // one reference
};

struct MeshBindingEntries {
    uint64_t capacity;
    int64_t count;
    MeshBindingEntry* data;   // from the game heaps unless not_owned
    uint8_t not_owned;
};

constexpr int kMeshStreams = 5;

struct MeshStreamBindings {
    const GfxCountedOps* ops;
    uint64_t word;
    GpuRangeAddress* streams[kMeshStreams];   // stream bindings arrays (their count in front); the first stream_count are used
    StreamSource* source;   // one reference each
    GfxCounted* second;
    uint32_t index_a;
    uint32_t index_b;
    uint64_t words[2];
    MeshBindingEntries entries;
};
static_assert(sizeof(MeshStreamBindings) == 128);

extern const GfxCountedOps gtex_mesh_bindings_class;
// Frees the source's streams' arrays (their pool references last first), drops the entries'
// references and frees their storage, then drops the second reference and the source.
void gtex_mesh_bindings_destroy(void* bindings);
// The same, then back to its pool.
void gtex_mesh_bindings_delete(void* bindings);
void gtex_mesh_bindings_set_indices(MeshStreamBindings* b, uint32_t value);
void gtex_mesh_bindings_set_index_b(MeshStreamBindings* b, uint32_t value);
// 416 slots of 128 bytes a chunk.
SlabPool* gtex_mesh_bindings_pool();

// ---------------------------------------------------------------------------------------------
// Graphics memory blocks

enum : uint32_t { kGpuBlockRangeA = 0, kGpuBlockRangeB = 1 };

struct GpuMemoryBlock {
    const GfxCountedOps* ops;
    uint64_t words[2];
    uint64_t address;       // the block in graphics memory
    uint32_t memory_kind;   // kGpuBlockRange*; any other value: owned by neither
    uint32_t pad;
    uint64_t reserved;
};
constexpr uint32_t kGpuBlockSlot = 48;
static_assert(sizeof(GpuMemoryBlock) == kGpuBlockSlot);

extern const GfxCountedOps gtex_gpu_block_class;
// Gives the block back to range allocator A or B by its kind; the deleting form then returns the
// object to its pool.
void gtex_gpu_block_destroy(void* block);
void gtex_gpu_block_delete(void* block);
// 256 slots of 48 bytes a chunk.
SlabPool* gtex_gpu_block_pool();
