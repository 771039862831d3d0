// Weak defaults of what the NVN layer uses of the Vulkan back end, its memory layer and the movie
// decoder; their strong definitions replace them.
#include "runtime/nvn/nvn.h"

#define WEAK __attribute__((weak))

// Vulkan back end: every submission is replayed when submit returns.
WEAK int gfx_replay_async() { return 0; }
WEAK uint64_t gfx_replayed_submits() { return nvn_submit_count(); }

// Vulkan memory layer.
WEAK void nvn_pool_flushed(const pool_t*, uint64_t, uint64_t) {}
WEAK int nvn_reads_snapshot() { return 0; }

// Movie decoder: no movie plays.
WEAK void movie_tick(Cpu*) {}
