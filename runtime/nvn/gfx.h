// The graphics back-end table, the run's graphics counters and the hooks of presentation that the
// NVN layer calls. The NVN layer never talks to a GPU itself: everything that needs one goes
// through the active GfxBackend.
#pragma once

#include <cstdint>

#include "runtime/core/cpu.h"
#include "runtime/nvn/gfx_cmd.h"
#include "runtime/present/perf.h"

struct pool_t;
struct nvn_mapping_t;
struct tex_t;
struct samp_par;
struct prog_t;

struct GfxBackend {
    const char* name;
    int (*pool_init)(pool_t* pool);   // nonzero accepts the pool
    void (*pool_fini)(pool_t* pool);
    int (*pool_map_virtual)(pool_t* virtual_pool, int n, const nvn_mapping_t* requests);
    void (*texture_register)(int id, const tex_t* texture, const view_t* view);
    void (*sampler_register)(int id, const samp_par* params);
    void (*texture_release)(const tex_t* texture);
    void (*program_release)(const prog_t* program);
    uint64_t (*submit)(const uint64_t* handles, int n);   // the submission's fence
    int (*fence_wait)(uint64_t value, uint64_t timeout_ns);
    uint64_t (*fence_done)();
    void (*present)(const tex_t* texture, const int* crop, uint64_t at_ns);
    void (*finish)();
    void (*read_texels)(const tex_t* texture, const view_t* view, const NVNcopyRegion* region, uint8_t* dst,
                        uint64_t row_pitch, uint64_t image_pitch);
    void (*write_texels)(const tex_t* texture, const view_t* view, const NVNcopyRegion* region, const uint8_t* src,
                         uint64_t row_pitch, uint64_t image_pitch);
    void (*guest_written)(uint64_t addr, uint64_t size);
    void (*guest_read)(uint64_t addr, uint64_t size);
    void (*cpu_synced)(uint64_t fence);
};

struct GfxStats {
    uint64_t frames;              // frames presented: the current frame number
    uint64_t nvn_calls;           // NVN procedure calls, counted in batches of 1,024 per thread
    uint64_t nvn_distinct;        // NVN procedures called at least once
    uint64_t unimplemented;
    uint64_t validation_errors;
    uint64_t shader_failures;
    uint64_t draws_skipped;
};

// Writers update the fields with atomic additions.
extern GfxStats gfx_counters;
// Draws the game itself dropped (reported through the platform layer), counted atomically.
extern uint64_t gfx_game_draws_dropped;

extern const GfxBackend gfx_null_backend;
// For tests: the null back end's next fence sync stays unfinished for the given number of waits
// on it (each answers as timed out), then finishes.
void gfx_null_hold_next_fence(int waits);
// The Vulkan back end (runtime/vk).
extern const GfxBackend gfx_vulkan_backend;

// The active back end, chosen at the first call: null when the run configuration's gpu is "null".
const GfxBackend* gfx_backend();
// A copy of gfx_counters (fields read one by one, without a lock).
GfxStats gfx_stats();

// The GPU address window of pools without a CPU view: [0x8000000000, 0x9000000000).
constexpr uint64_t GFX_GPU_WINDOW = 0x8000000000ull;
constexpr uint64_t GFX_GPU_WINDOW_END = 0x9000000000ull;
inline bool gfx_in_gpu_window(uint64_t a) { return (a >> 36) == 8; }

// The guest system tick (19.2 MHz) of a host monotonic time.
uint64_t gfx_ns_to_ticks(uint64_t ns);

// Hooks of the Vulkan back end; the defaults describe a back end that replays at submission.
int gfx_replay_async();
uint64_t gfx_replayed_submits();

// Presentation and frame pacing used by the present path (perf.h has the performance counters).
int frame_rate_paced();
int frame_step_realtime();
uint64_t frame_step_cap_ns();
void frame_step_present(uint64_t time_ns, int interval);
// Tests: windows present every frame at once, without pacing (on 1) or paced again (on 0).
void nvn_window_unpaced(int on);
void gfx_vsync_bind(uint64_t event);
// The movie decoder's per-present step.
void movie_tick(Cpu* cpu);
