// Counted texture handle assignment, and the texture registry: up to 64 textures, each loaded once
// from a named file and kept for the registry's life. Names are the addresses of constant name
// texts, compared as addresses. The first request for a name loads its file, the next one makes
// the texture. Frame thread only.
#pragma once

#include <cstdint>

#include "game/foundation/handles.h"
#include "game/tasks/ncls_heap.h"

// Both return dst; the old reference is dropped after the new one is taken.
RefHandle* gutil_handle_assign_raw(RefHandle* dst, EngineResource* obj);
RefHandle* gutil_handle_copy_assign(RefHandle* dst, const RefHandle* src);
// Copy-assign; a null source empties the handle.
void gutil_handle_set(RefHandle* dst, const RefHandle* src);
void gutil_handle_swap(uint64_t* a, uint64_t* b);


struct TexRegEntry {
    int32_t load_id;
    int32_t state;   // 1 loading, 0 ready
    const char* name;
    RefHandle texture;
    void* data;      // the file's bytes while loading
    uint8_t keep;
    uint32_t size;   // of the data, for the texture maker's bounds
};

struct TexRegMap;
struct TexRegNode {
    TexRegNode* next;
    TexRegNode* prev;
    const char* name;
    TexRegEntry* entry;
};
static_assert(sizeof(TexRegNode) == 32);
struct TexRegMapOps {
    void (*destroy)(TexRegMap* self);
    void (*destroy_free)(TexRegMap* self);
};
struct TexRegMap {
    const TexRegMapOps* ops;
    NclsHeap* heap;
    uint8_t valid;
    uint32_t count;
    TexRegNode head;   // sentinel
};

// Room for every picture the board game's data names (49) at once, with some to spare: a scene
// keeps each picture it has asked for until it ends.
constexpr int kTexRegSlots = 64;
struct TexRegistry {
    NclsHeap* book_heap;
    NclsHeap* data_heap;
    TexRegMap* map;
    uint8_t ok;
    const char* keys[kTexRegSlots];
    TexRegEntry entries[kTexRegSlots];
};

// The key of a free slot; it never names a texture.
extern const char gutil_texreg_empty_key[];

enum : uint32_t {
    kTexRegReady = 0,
    kTexRegLoading = 1,
    kTexRegFailed = 0x80000000u,
    kTexRegNoRoom = 0x80000001u,
    kTexRegNoFile = 0x80000002u,
    kTexRegUnknown = 0x80000004u,
};

void gutil_texreg_construct(TexRegistry* r, NclsHeap* book_heap, NclsHeap* data_heap);
void gutil_texreg_destruct(TexRegistry* r);
void gutil_texreg_set_flag(TexRegistry* r, const char* name, uint32_t flag);
// Poll: the texture of a requested name made once its load is complete.
uint32_t gutil_lookup_a(TexRegistry* r, const char* name);
// Request: registers and loads a new name, or polls a known one.
uint32_t gutil_lookup_b(TexRegistry* r, const char* name, uint32_t flag);

// The file layer and texture maker the registry uses; tests set their own (null: the game's).
struct TexRegFiles {
    int32_t (*size)(const char* name);
    int32_t (*load)(const char* name, void** block, int32_t size);   // the load id
    bool (*complete)(int32_t load_id);
    void (*texture)(RefHandle* out, const void* data, uint32_t size);
};
void gutil_texreg_files_set(const TexRegFiles* files);
