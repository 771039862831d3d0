// The sampling profiler's own calls beside the hooks the performance statistics make (perf.h).
#pragma once

#include <cstdio>

// The "module" lines of every loaded object, shared by the profile and the slow-frame files.
void prof_write_modules(FILE* f);
// Tests: stops the sampler and empties every table.
void prof_test_reset();
// Tests: the rounds the sampler has made since it started (it looks for new and ended threads
// in every 64th, the first included), and the samples taken.
uint64_t prof_test_rounds();
uint64_t prof_test_samples();
