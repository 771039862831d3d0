// The graphics side of the effect system, set up once at start-up: the effect manager with its
// instance and emitter pools, the effect programs, the quad and grid index buffers, the two
// optional full-screen targets, the full-screen quad and its material, the worker pools, the
// effect node pool and the particle vertex layout. And the renderer's shared worker pool.
#pragma once

#include <cstddef>
#include <cstdint>

#include "game/effects/fx.h"
#include "game/foundation/worker_pool.h"
#include "game/gfx/gfx_fx_step.h"
#include "game/gfx/gfx_geometry.h"
#include "game/gfx/gfx_program.h"
#include "game/gfx/gfx_textures.h"

struct EffectSystemConfig {
    int32_t instance_count;   // effect instances, and emitters
    uint32_t second_count;    // kept in the manager for the effect system
    uint32_t program_mask;    // bits an effect program's index may have; bit 2 also makes target B
    uint8_t target_flag;      // non-zero: make target A
};

// 256, 256, 255, 1.
void fx_system_config_defaults(EffectSystemConfig* config);

constexpr int kFxPrograms = 192;
constexpr int kFxGridBuffers = 17;

// The quad's six indices (entry 0), then the grid of kind r with n columns at entry 1 + 4r + (n - 1).
struct GridIndexSet {
    uint64_t buffers[kFxGridBuffers];
};

extern ShaderProgram* fx_programs[kFxPrograms];
extern uint32_t fx_quad_layout_index;   // the registry's answer, error values included
extern GridIndexSet fx_index_buffers;
extern const VertexLayout* fx_particle_layout;

// The 12 x n x (r + 1) indices of the grid of kind r (0 to 3) with n columns (1 to 4): n + 1
// columns of r + 2 edge vertices, then one centre vertex per cell, four triangles per cell.
uint32_t fx_grid_indices(uint16_t* out, uint32_t n, uint32_t r);

// out receives a new program with one reference built from a program description of an effect
// file for one variant; the descriptions are not read: every one gets the game data's particle
// program (null when the game data has none).
void gdev_program_create_from_desc(ShaderProgram** out, GfxDevice* device, const uint8_t* description,
                                   uint32_t variant);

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
