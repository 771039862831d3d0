// Weak least forms of what the FSR 3 chain and the frame dump use of the replay, until it has
// them: no uniform snapshots (the chain then reads guest memory), no recorder thread whose
// queue would need draining, and replay counters that stay at zero.
#include "runtime/present/vk_fsr3.h"
#include "runtime/vk/vk_exec.h"

#define WEAK __attribute__((weak))

WEAK const void* vk_usnap_host(uint64_t, uint64_t) { return nullptr; }
WEAK void rec_drain() {}
WEAK VkExecFrame vk_exec_frame;
