// The graphics side of the effect system, set up once at start-up: the effect manager with its
// instance and secondary pools, the effect programs, the quad and grid index buffers, the two
// optional full-screen targets, the full-screen quad and its material, the worker pools, the
// effect node pool and the particle vertex layout. And the renderer's shared worker pool.
#pragma once

#include <cstddef>
#include <cstdint>

#include "game/foundation/worker_pool.h"
#include "game/gfx/gfx_fx_step.h"
#include "game/gfx/gfx_geometry.h"
#include "game/gfx/gfx_program.h"
#include "game/gfx/gfx_textures.h"

struct EffectSystemConfig {
    int32_t instance_count;   // effect instances, and secondary records
    uint32_t second_count;    // kept in the manager for the effect system
    uint32_t program_mask;    // bits an effect program's index may have; bit 2 also makes target B
    uint8_t target_flag;      // non-zero: make target A
};

// 256, 256, 255, 1.
void fx_system_config_defaults(EffectSystemConfig* config);

// ---------------------------------------------------------------------------------------------
// The effect system's records as the start-up sets them up (their other fields come with the
// effect system).
//
// Lists: an anchor is a whole record of the element type of which only the two links are used;
// the anchor's prev is the tail. An element's next is the following element or the anchor, its
// prev the preceding element or null. Appends go to the tail; walks go from the tail by prev.

struct FxNode {
    FxNode* next;
    FxNode* prev;
    uint8_t data[112];
};

struct FxInstance {
    FxInstance* next;
    FxInstance* prev;
    void* definition;
    uint32_t resource_id;
    uint32_t pad0;
    const void* selected_entry;
    float frame;
    float speed;
    uint8_t enabled;
    uint8_t pad1[7];
    FxNode node_anchor;   // the instance's nodes
    float position[3];
    float scale[2];
    float rotation;
    float factors[4];   // 1.0 each from the start
    uint32_t ref_count;
    int32_t group_mask;
    float world[16];
};

struct FxSecondary {
    FxSecondary* next;
    FxSecondary* prev;
    uint8_t data[48];
};

struct FxCounters {
    uint32_t* begin;
    uint32_t* end;
    uint32_t* cap;
};

struct EffectManager {
    FxInstance* instance_pool;   // the first of the instance array's records
    FxInstance active_anchor;
    FxInstance free_anchor;
    int32_t active_count;
    int32_t active_peak;
    uint32_t instance_lock;
    uint32_t pad0;
    FxSecondary secondary_anchor;   // the free secondary records
    float factors[2];               // 1.0 each
    uint32_t second_count;
    uint32_t pad1;
    RenderTargetSet* set_a;
    RenderTarget* target_a;
    EngineResource* texture_a;   // target A's texture resource
    RenderTargetSet* set_b;
    RenderTarget* target_b;
    EngineResource* texture_b;
    Material* quad_material;
    FxCounters worker_counters;   // one per worker of the shared pool
    AppWorkerPool* shared_pool;
    AppWorkerPool* pool;   // the effect system's own workers
    uint32_t id_lock;      // spin lock of the id map
    uint32_t pad2;
    FxIdMap ids;           // effect id to its resource
};

constexpr int kFxPrograms = 192;
constexpr int kFxNodes = 2048;
constexpr int kFxGridBuffers = 17;

// The quad's six indices (entry 0), then the grid of kind r with n columns at entry 1 + 4r + (n - 1).
struct GridIndexSet {
    uint64_t buffers[kFxGridBuffers];
};

extern EffectManager* fx_manager;
extern ShaderProgram* fx_programs[kFxPrograms];
extern uint32_t fx_quad_layout_index;   // the registry's answer, error values included
extern GridIndexSet fx_index_buffers;
extern FxNode fx_node_anchor;
extern FxNode fx_nodes[kFxNodes];
extern uint32_t* fx_node_lock;
extern const VertexLayout* fx_particle_layout;

template <class T>
void fx_list_append(T* anchor, T* e) {
    e->next = anchor;
    e->prev = anchor->prev;
    if (anchor->prev) anchor->prev->next = e;
    anchor->prev = e;
}

template <class T>
void fx_list_unlink(T* e) {
    if (e->next) e->next->prev = e->prev;
    if (e->prev) e->prev->next = e->next;
    e->next = e->prev = nullptr;
}

// Resets an instance: its nodes back to the node pool (newest first), its fields to their reset
// values.
void fx_instance_clear(FxInstance* instance);

// The 12 x n x (r + 1) indices of the grid of kind r (0 to 3) with n columns (1 to 4): n + 1
// columns of r + 2 edge vertices, then one centre vertex per cell, four triangles per cell.
uint32_t fx_grid_indices(uint16_t* out, uint32_t n, uint32_t r);

// Once, on the main thread, after the device, the keyed state table and the texture pools exist.
// config may be null (the defaults). Returns the particle vertex layout (null when it could not
// be registered).
const VertexLayout* fx_system_startup(const EffectSystemConfig* config);

// ---------------------------------------------------------------------------------------------
// The renderer's shared worker pool

extern AppWorkerPool* gdev_shared_worker_pool;
extern uint32_t gdev_shared_worker_users;

// The pool (made on the first call: 3 workers once the system start-up has run, else 1), with one
// more user.
AppWorkerPool* gdev_shared_worker_pool_acquire();
