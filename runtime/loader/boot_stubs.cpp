// Weak defaults of what the boot calls in later subsystems; a strong definition anywhere in the
// program replaces each of them.
#include "runtime/loader/boot.h"
#include "runtime/core/rt.h"

#define WEAK __attribute__((weak))

WEAK void vk_pipeline_async_enable() {}

WEAK void vk_pipeline_prewarm() {}

// Nothing is recorded until shader translation is built in.
WEAK void gfx_shader_prepare_recorded(int, int) {
    rt_log("gfx_shader: prepare: no recorded answers (not recording)");
}
