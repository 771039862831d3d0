// The performance monitor's timed sections and event counters.
#pragma once

#include <cstdint>

enum { PERF_PACE = 0, PERF_FENCE = 1, PERF_DRAIN = 2, PERF_PIPE = 3, PERF_XLATE = 4, PERF_TEX = 5, PERF_ASTC = 6 };

// The start time of a timed section.
uint64_t perf_begin();
// Adds the time since t0 to category kind on the presenting or the replay thread; nothing on
// other threads or when t0 is 0.
void perf_end(int kind, uint64_t t0);
