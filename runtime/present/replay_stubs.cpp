// Weak least forms of what the FSR 3 chain and the frame dump use of the replay and the memory
// layer, until they have them: no uniform snapshots (the chain then reads guest memory), no
// recorder thread whose queue would need draining, and no guest memory pool on the GPU.
#include "runtime/present/vk_fsr3.h"
#include "runtime/vk/vk.h"

#define WEAK __attribute__((weak))

WEAK const void* vk_usnap_host(uint64_t, uint64_t) { return nullptr; }
WEAK void rec_drain() {}
WEAK int vk_mem_resolve(uint64_t, uint64_t, VkMemSpan*) { return 0; }
