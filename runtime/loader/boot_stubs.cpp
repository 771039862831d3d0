// Weak defaults of what the boot calls in later subsystems; a strong definition anywhere in the
// program replaces each of them.
#include "runtime/loader/boot.h"

#define WEAK __attribute__((weak))

WEAK void vk_pipeline_async_enable() {}

WEAK void vk_pipeline_prewarm() {}

