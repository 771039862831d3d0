// The sampling profiler's own calls beside the hooks the performance statistics make (perf.h).
#pragma once

#include <cstdio>

// The "module" lines of every loaded object, shared by the profile and the slow-frame files.
void prof_write_modules(FILE* f);
// Tests: stops the sampler and empties every table.
void prof_test_reset();
