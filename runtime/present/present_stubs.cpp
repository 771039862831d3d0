// Weak least forms of what presentation and the performance statistics use of parts built
// later: the back end's exit log and shader counts. Their strong definitions replace these.
#include "runtime/present/perf.h"
#include "runtime/present/present.h"

#define WEAK __attribute__((weak))

// The back end's end-of-run lines and the shader layer's counts.
WEAK void gfx_exit_log() {}
WEAK void gfx_shader_counts(uint64_t* keys, uint64_t* translated) {
    *keys = 0;
    *translated = 0;
}
