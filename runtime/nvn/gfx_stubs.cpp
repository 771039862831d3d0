// Weak defaults of what the NVN layer uses of the Vulkan back end, its memory layer and the movie
// decoder; their strong definitions replace them.
#include "runtime/nvn/nvn.h"

#define WEAK __attribute__((weak))

// Vulkan memory layer.
WEAK int nvn_reads_snapshot() { return 0; }

// Movie decoder: no movie plays.
WEAK void movie_tick(Cpu*) {}
