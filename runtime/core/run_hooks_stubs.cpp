// Weak default of the world clock the run hooks read; frame pacing's strong definition replaces
// it.
#include "framework/runtime/platform/plat.h"
#include "runtime/core/run_hooks.h"

#define WEAK __attribute__((weak))

// Until frame pacing keeps the world clock, it runs in host time from the first presented frame.
WEAK int64_t frame_step_world_us() {
    uint64_t t0 = rt_first_present_ns();
    return t0 ? (int64_t)((plat_now_ns() - t0) / 1000) : -1;
}
