// The game's general-purpose allocator: an mspace over one caller block, with boundary-tagged
// chunks, 32 small bins, 32 tree bins, a designated victim and a top chunk. It never grows and
// never gives memory back; corruption found by its checks stops the program.
#pragma once

#include <cstddef>
#include <cstdint>

// A chunk: previous size (valid while the previous chunk is free), head (size | flags), payload.
struct MChunk {
    uint64_t prev_foot;
    uint64_t head;
    MChunk* fd;
    MChunk* bk;
};

// A free chunk of 256 bytes or more, in a tree bin.
struct TChunk {
    uint64_t prev_foot;
    uint64_t head;
    TChunk* fd;
    TChunk* bk;
    TChunk* child[2];
    TChunk* parent;
    uint32_t index;
};
static_assert(sizeof(MChunk) == 32 && offsetof(TChunk, index) == 56);

struct MSegment {
    uint64_t base;
    uint64_t size;
    MSegment* next;
    uint32_t flags;
};
static_assert(sizeof(MSegment) == 32);

// The state record; the mspace handle points at it.
struct Mspace {
    uint32_t smallmap;
    uint32_t treemap;
    uint64_t dvsize;
    uint64_t topsize;
    uint64_t least_addr;
    MChunk* dv;
    MChunk* top;
    uint64_t trim_check;
    uint64_t release_checks;
    uint64_t magic;
    MChunk* smallbins[66];
    TChunk* treebins[32];
    uint64_t footprint;
    uint64_t max_footprint;
    uint64_t footprint_limit;
    uint32_t flags;
    uint64_t in_use;   // total size of the chunks handed out
    uint32_t lock;
    MSegment seg;
    void* extp;
    uint64_t exts;
};
static_assert(offsetof(Mspace, magic) == 64 && offsetof(Mspace, smallbins) == 72 && offsetof(Mspace, treebins) == 600);
static_assert(offsetof(Mspace, footprint) == 856 && offsetof(Mspace, flags) == 880 && offsetof(Mspace, in_use) == 888);
static_assert(offsetof(Mspace, lock) == 896 && offsetof(Mspace, seg) == 904 && sizeof(Mspace) == 952);

// The parameters shared by every mspace, set by the first creation.
struct MParams {
    uint64_t magic;
    uint64_t page_size;
    uint64_t granularity;
    uint64_t mmap_threshold;
    uint64_t trim_threshold;
    uint32_t default_flags;
};
static_assert(sizeof(MParams) == 48);

constexpr uint64_t kMspaceAlign = 32;
constexpr uint64_t kMspaceOverhead = 16;
constexpr uint64_t kMspaceStateChunk = 992;   // the state record's chunk
constexpr uint64_t kMspaceTopFoot = 112;      // kept past the top chunk
constexpr uint64_t kMspaceMinCapacity = kMspaceStateChunk + kMspaceTopFoot;

Mspace* gmem_create_mspace(void* base, uint64_t capacity);
void* gmem_mspace_malloc(Mspace* m, uint64_t bytes);
void gmem_mspace_free(Mspace* m, void* p);
void* gmem_mspace_memalign(Mspace* m, uint64_t alignment, uint64_t bytes);
void* gmem_mspace_realloc(Mspace* m, void* p, uint64_t bytes);
void gmem_mspace_dispose_chunk(Mspace* m, MChunk* p, uint64_t size);
// The bytes handed out, read under the lock: other threads may allocate and free meanwhile.
uint64_t gmem_mspace_in_use(Mspace* m);

// The usable bytes of an allocation, read from its head word: chunk size - 16 while it is in use.
uint64_t gmem_usable_size(const void* p);

const MParams& gmem_mparams();
