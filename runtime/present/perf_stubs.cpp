// Weak defaults of the performance monitor until presentation is built: no thread presents or
// replays yet, so no section is charged.
#include "runtime/kernel/kernel.h"
#include "runtime/present/perf.h"

#define WEAK __attribute__((weak))

WEAK uint64_t perf_begin() { return kern_now_ns(); }

WEAK void perf_end(int, uint64_t) {}
