// The graphics memory of the game's device layer: the configuration the bring-up takes, the two
// general NVN memory pools with their range allocators, the per-frame scratch ring, the shader-code
// heap and the queue of frees the GPU may still need. Each is one global, made once at bring-up.
#pragma once

#include <cstddef>
#include <cstdint>

#include "game/foundation/mspace.h"
#include "game/foundation/range.h"
#include "game/gfx/nvn_table.h"
#include "platform_modules/plt.h"

// ---------------------------------------------------------------------------------------------
// Reference-counted objects of the device layer

// The shape every counted object of the device layer shares: its class, whose first two slots
// are the destructor and the deleting destructor, then its u32 count. Releasing the last
// reference calls the deleting destructor.
struct GfxCountedOps {
    void (*dtor)(void* self);
    void (*destroy)(void* self);
};
struct GfxCounted {
    const GfxCountedOps* ops;
    uint32_t refs;
};

// Drops one reference of a count; true when it was the last. A count of 0 is left alone.
bool gdev_count_drop(uint32_t* count);

void gdev_ref(void* object);
// Drops one reference (null is ignored); an object whose count is already 0 is left alone.
void gdev_release(void* object);
// Stores object with a reference of its own into *slot, then releases what the slot held.
void gdev_assign(void** slot, void* object);
template <class T>
void gdev_assign(T** slot, T* object) {
    gdev_assign((void**)slot, (void*)object);
}
// Takes the object out of *slot (leaving null) and releases it.
template <class T>
void gdev_clear(T** slot) {
    T* o = *slot;
    *slot = nullptr;
    gdev_release(o);
}

inline uint64_t gdev_round_up(uint64_t v, uint64_t unit) { return (v + unit - 1) / unit * unit; }

// A zeroed object from the global allocation operator.
template <class T>
T* gdev_new() {
    T* p = (T*)plt_operator_new(sizeof(T));
    plt_memset(p, 0, sizeof(T));
    return p;
}

// ---------------------------------------------------------------------------------------------
// Configuration

struct GfxDeviceConfig {
    uint32_t command_memory_kib;   // command and control memory of each command-buffer object
    uint32_t pool_a_mib;
    uint32_t pool_b_mib;
    uint32_t gpu_scratch_mib;   // one per-frame GPU scratch region
    uint32_t cpu_scratch_mib;   // one per-frame CPU scratch region
    uint32_t output_width;
    uint32_t output_height;
    uint32_t texture_slots;
    uint8_t first_flag;    // not read by the bring-up
    uint8_t second_flag;   // non-zero: the optional platform call of the bring-up
    uint32_t shader_pool_mib;
    uint32_t sync_count;   // sync objects per frame set
};
static_assert(sizeof(GfxDeviceConfig) == 44 && offsetof(GfxDeviceConfig, shader_pool_mib) == 36);

// Writes the built-in defaults into config.
void gdev_config_defaults(GfxDeviceConfig* config);
// The bring-up's heap copy of its configuration (null before it).
extern GfxDeviceConfig* gdev_config;

// ---------------------------------------------------------------------------------------------
// Memory pool objects

struct GfxPoolObject;
struct GfxPoolObjectOps {
    void (*dtor)(GfxPoolObject* self);
    void (*destroy)(GfxPoolObject* self);   // on the last release: destroy and free
};

// A reference-counted wrapper of one NVN memory pool (counted as a GfxCounted).
struct GfxPoolObject {
    const GfxPoolObjectOps* ops;
    uint32_t refs;
    uint32_t pad;
    NvnMemoryPool pool;
    uint64_t storage;   // the memory the pool is built on
    uint64_t size;
    uint64_t owned_size;   // a block the object took itself: handed back when it goes
    uint64_t owned_block;
};
static_assert(offsetof(GfxPoolObject, refs) == 8 && offsetof(GfxPoolObject, pool) == 16);

extern const GfxPoolObjectOps gdev_pool_object_ops;

// A new object (count 0) from the global allocation operator.
GfxPoolObject* gdev_pool_object_new();
// Builds the NVN pool over memory (null: a block of its own of size rounded up to 2 MiB from the
// platform's memory heap), with the given flags.
void gdev_pool_object_init(GfxPoolObject* p, uint64_t memory, uint64_t size, uint32_t flags);
// Finalises the pool and hands an owned block back (the destroy operation's first half).
void gdev_memory_pool_destroy(GfxPoolObject* p);

enum : uint32_t {
    kGfxPoolGeneral = 0x22,   // CPU uncached, GPU cached
    kGfxPoolShader = 0x62,    // and shader code
    kGfxPoolTexture = 0xA1,   // no CPU access, GPU cached, compressible
};

// ---------------------------------------------------------------------------------------------
// Range allocators and the memory manager

// A range allocator record as the graphics layer embeds it: the allocator over one range (its
// head the range, tag 0xee), the span [begin, end) kept in the allocator's owner words, and a name.
struct GfxRangeAllocator {
    RangeHeap heap;
    char name[128];
};
static_assert(sizeof(GfxRangeAllocator) == 96 + 128);

void gdev_range_init(GfxRangeAllocator* r, uint64_t base, uint64_t size, const char* name);
uint64_t gdev_range_span_begin(const GfxRangeAllocator* r);
uint64_t gdev_range_span_end(const GfxRangeAllocator* r);
bool gdev_range_holds(const GfxRangeAllocator* r, uint64_t address);
// An allocation that must succeed: stops the program with the allocator's name and what it was for.
uint64_t gdev_range_take(GfxRangeAllocator* r, uint64_t size, uint32_t alignment, const char* what);

// One CPU-written range that the next submission flushes when it lies in pool A.
struct GfxWrittenRange {
    uint64_t address;
    uint64_t size;
};

struct GfxWrittenRanges {
    GfxWrittenRange* begin;
    GfxWrittenRange* end;
    GfxWrittenRange* cap;
};

// Pools A and B and their allocators: A's allocations are CPU addresses in pool A, B's addresses
// in pool B's storage. A CPU address x of a pool has the GPU address x - CPU base + GPU base.
struct GfxMemoryManager {
    uint64_t size_a;
    uint64_t cpu_a;   // nvnMemoryPoolMap of pool A
    uint64_t size_b;
    uint64_t storage_b;
    GfxRangeAllocator range_a;
    GfxRangeAllocator range_b;
    uint64_t gpu_a;   // nvnMemoryPoolGetBufferAddress
    uint64_t gpu_b;
    GfxPoolObject* pool_a;
    GfxPoolObject* pool_b;
    GfxWrittenRanges written;
};

extern GfxMemoryManager* gdev_memory;
// The graphics memory code's one word of module state, 0 from the start (no code here reads it).
extern uint32_t gdev_memory_word;

// The pool whose range holds a CPU address (pool A's CPU range, then pool B's storage) and the
// address's offset in it; null and 0 in neither.
GfxPoolObject* gdev_pool_of(uint64_t address, uint64_t* offset);
// The GPU address of a CPU address in pool A or B; 0 in neither.
uint64_t gdev_gpu_address(uint64_t address);
// Appends a CPU-written range for the next submission's flush.
void gdev_written_range_add(uint64_t address, uint64_t size);

// One range of graphics memory as the renderer binds it: its GPU address (0 outside both pools),
// size, CPU address, offset in its pool and a reference to that pool (null outside both). An array
// of them is a mesh buffer's vertex-stream bindings.
struct GpuRangeAddress {
    uint64_t gpu;
    uint64_t size;
    uint64_t cpu;
    uint64_t offset;
    GfxPoolObject* pool;
};
static_assert(sizeof(GpuRangeAddress) == 40);

// Fills out for [address, address + size), releasing the pool reference out held.
void rdr_gpu_address_of(GpuRangeAddress* out, uint64_t address, uint64_t size);

// ---------------------------------------------------------------------------------------------
// Per-frame scratch ring

// Three GPU regions in pool B and three CPU regions on the game heaps, one pair per frame in
// flight; fill offsets grow atomically during a frame and go back to 0 when the ring turns.
struct FrameScratchRing {
    uint64_t gpu[3];
    uint64_t cpu[3];
    uint32_t frame;   // 0, 1 or 2
    uint32_t gpu_fill;
    uint32_t cpu_fill;
    uint32_t gpu_size;   // bytes of one region
    uint32_t cpu_size;
};

extern FrameScratchRing* gdev_scratch;

// n bytes at the given alignment from the current frame's CPU or GPU region; 0 when the region
// is full.
uint64_t gdev_scratch_cpu(uint64_t n, uint64_t alignment);
uint64_t gdev_scratch_gpu(uint64_t n, uint64_t alignment);

// Draws dropped for want of frame memory: counted here and in the platform's run figures.
extern uint64_t gdev_draws_dropped;
void gdev_draw_dropped();

// ---------------------------------------------------------------------------------------------
// Resource owners and the shader-code heap

// 8-byte counted handles the owner keeps alive: begin, end, end of capacity.
struct OwnerHandles {
    void** begin;
    void** end;
    void** cap;
};

struct ResourceOwner;
struct ResourceOwnerOps {
    void (*dtor)(ResourceOwner* self);
    void (*destroy)(ResourceOwner* self);
    void (*frame)(ResourceOwner* self);   // the per-frame hook
};

// An object that keeps references to what is placed in it.
struct ResourceOwner {
    const ResourceOwnerOps* ops;
    uint32_t lock;
    uint32_t pad;
    OwnerHandles refs;    // reference-counted objects (count in the word after the class)
    OwnerHandles plain;   // plain elements (storage from the game heaps)
};

extern const ResourceOwnerOps gdev_owner_ops;

// Appends *handle with an added reference.
void gdev_owner_register(ResourceOwner* owner, void* const* handle);
void gdev_owner_destroy(ResourceOwner* owner);
void gdev_owner_delete(ResourceOwner* owner);
void gdev_owner_noop(ResourceOwner* owner);

// The owner of pool C, where shader stages place their code.
struct ShaderCodeHeap {
    ResourceOwner owner;
    uint8_t flag;   // 1
    uint8_t pad[7];
    GfxRangeAllocator range;
    uint8_t range_flag;   // 1
    uint8_t pad2[7];
    GfxPoolObject* pool;
};

extern ShaderCodeHeap* gdev_shader_memory;

// The device-wide shader scratch block (pool A): the need recorded and the block.
struct ShaderScratch {
    uint32_t lock;
    uint32_t size;
    uint64_t block;
};

extern ShaderScratch gdev_shader_scratch;

// ---------------------------------------------------------------------------------------------
// Deferred frees

enum : uint8_t {
    kGfxFreeHeap = 0,     // a block of the game heaps
    kGfxFreeRangeA = 1,   // an allocation of range allocator A
    kGfxFreeRangeB = 2,   // an allocation of range allocator B
};

struct DeferredFree {
    uint64_t address;
    uint8_t kind;
};
static_assert(sizeof(DeferredFree) == 16);

constexpr uint32_t kGfxFreeBank = 4096;

// Frees queued in one frame's bank are carried out when the bank comes round again, three frames
// later. Producers take the spin lock.
struct DeferredFreeQueue {
    uint32_t lock;
    DeferredFree banks[3][kGfxFreeBank];
    uint32_t counts[3];
    uint16_t current;
};

extern DeferredFreeQueue* gdev_free_queue;

// Queues one free in the current bank; a full bank stops the program.
void gdev_deferred_free(uint64_t address, uint8_t kind);

// ---------------------------------------------------------------------------------------------
// The graphics allocator and the graphics-aware free

extern Mspace* gdev_graphics_mspace;

void* rdr_gfx_alloc_cb(uint64_t size, uint64_t alignment, void* mspace);
void rdr_gfx_free_cb(void* p, void* mspace);
void* rdr_gfx_realloc_cb(void* p, uint64_t size, void* mspace);

// Returns an address in pool A's or pool B's allocator span to that allocator, anything else to
// the game heap that holds it.
void gdev_graphics_free(void* address);
