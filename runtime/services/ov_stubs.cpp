// Weak defaults of what the system-service overrides use from subsystems built elsewhere: the
// Vulkan context. Their strong definitions replace these.
#include "runtime/services/ov_system.h"

__attribute__((weak)) VkCtx* vk_ctx() { return nullptr; }
__attribute__((weak)) void* vk_ctx_phys(const VkCtx*) { return nullptr; }
