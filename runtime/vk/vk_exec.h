// What the replay publishes of its work: the per-frame replay counters (counting since start-up;
// zeroed every frame while graphics tracing is on, when the replay logs them).
#pragma once

#include <cstdint>

struct VkExecFrame {
    uint64_t passes, draws_seen, draws, clears, copies, dispatches, submits;
    uint64_t fb_draws, fb_barriers, fb_restarts, fb_layouts, fb_snaps;
};

extern VkExecFrame vk_exec_frame;
