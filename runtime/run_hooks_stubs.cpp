// Weak defaults of what the run hooks and the crash handlers use of later subsystems; a strong
// definition anywhere in the program replaces each of them.
#include "plat.h"
#include "run_hooks.h"

#define WEAK __attribute__((weak))

// Until frame pacing keeps the world clock, it runs in host time from the first presented frame.
WEAK int64_t frame_step_world_us() {
    uint64_t t0 = rt_first_present_ns();
    return t0 ? (int64_t)((plat_now_ns() - t0) / 1000) : -1;
}

WEAK int inits_done = 0;

WEAK int rt_tex_shot_info(const tex_t*, uint32_t*, uint32_t*, uint32_t*) { return 0; }
WEAK int rt_tex_shot_read(const tex_t*, uint8_t*, uint32_t, uint32_t) { return 0; }
WEAK void rt_gfx_counts(RtGfxCounts* out) { *out = {}; }
