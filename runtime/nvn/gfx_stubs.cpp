// Weak defaults of what the NVN layer uses of the Vulkan back end, its memory layer and the
// presentation; their strong definitions replace them.
#include "runtime/nvn/nvn.h"

#define WEAK __attribute__((weak))

// Vulkan back end: every submission is replayed when submit returns.
WEAK int gfx_replay_async() { return 0; }
WEAK uint64_t gfx_replayed_submits() { return nvn_submit_count(); }

// Vulkan memory layer.
WEAK void nvn_pool_flushed(const pool_t*, uint64_t, uint64_t) {}
WEAK int nvn_reads_snapshot() { return 0; }

// Frame pacing, the vsync thread and the performance monitor: no pacing, no vsync thread.
WEAK int frame_rate_paced() { return 0; }
WEAK int frame_step_realtime() { return 0; }
WEAK uint64_t frame_step_cap_ns() { return 0; }
WEAK void frame_step_present(uint64_t, int) {}
WEAK void gfx_vsync_bind(uint64_t) {}
WEAK uint64_t perf_begin() { return 0; }
WEAK void perf_end(int, uint64_t) {}
WEAK void perf_count(int) {}

// Movie decoder: no movie plays.
WEAK void movie_tick(Cpu*) {}
