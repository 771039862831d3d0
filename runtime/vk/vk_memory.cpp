// Guest memory pools on the GPU: the device's memory class and the memory mode, pool records
// (imported guest pages, shadow copies, device-local physical pools, virtual page tables), their
// sorted index, and the resolution of guest address ranges to buffer spans with a per-thread cache.
#include <cinttypes>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <new>

#include "framework/runtime/platform/plat.h"
#include "runtime/core/cfg.h"
#include "runtime/core/memory.h"
#include "runtime/core/rt.h"
#include "runtime/nvn/nvn.h"
#include "runtime/vk/vk.h"
#include "runtime/vk/vk_internal.h"

namespace {

int mem_mode;
int shadow_on;

const char* const type_names[] = {"other", "integrated", "discrete", "virtual", "cpu"};

// Appends to a bounded line.
struct Line {
    char buf[2048];
    size_t n = 0;
    void add(const char* fmt, ...) __attribute__((format(printf, 2, 3))) {
        if (n >= sizeof buf) return;
        va_list ap;
        va_start(ap, fmt);
        int r = vsnprintf(buf + n, sizeof buf - n, fmt, ap);
        va_end(ap);
        if (r > 0) n = n + (size_t)r < sizeof buf ? n + (size_t)r : sizeof buf - 1;
    }
};

}  // namespace

// ---------------------------------------------------------------------------------------------
// Memory class and mode

const char* vk_mem_class_for(const VkPhysicalDeviceProperties* p, const VkPhysicalDeviceMemoryProperties* m,
                             const char** reason) {
    if (p->deviceType == VK_PHYSICAL_DEVICE_TYPE_INTEGRATED_GPU) {
        *reason = "integrated gpu";
        return "uma";
    }
    if (p->deviceType != VK_PHYSICAL_DEVICE_TYPE_DISCRETE_GPU) {
        *reason = "not a discrete gpu";
        return "uma";
    }
    bool big = false, all = true;
    for (uint32_t h = 0; h < m->memoryHeapCount; h++) {
        bool dl = m->memoryHeaps[h].flags & VK_MEMORY_HEAP_DEVICE_LOCAL_BIT;
        big |= dl && m->memoryHeaps[h].size >= (1ull << 30);
        all &= dl;
    }
    if (!big) {
        *reason = "no device-local heap of 1 GiB or more";
        return "uma";
    }
    if (all) {
        *reason = "every heap is device-local";
        return "uma";
    }
    *reason = "device-local heap separate from host memory";
    return "discrete";
}

int vk_mem_mode_for(const char* value, int uma, int shadow, double system_mib, char* reason, size_t cap) {
    if (value && strcmp(value, "import") == 0) {
        snprintf(reason, cap, "QUIL_MEMORY=import");
        return VK_MEM_IMPORT;
    }
    if (value && strcmp(value, "mirror") == 0) {
        snprintf(reason, cap, "QUIL_MEMORY=mirror");
        return VK_MEM_MIRROR;
    }
    if (value && strcmp(value, "verify") == 0) {
        snprintf(reason, cap, "QUIL_MEMORY=verify");
        return VK_MEM_VERIFY;
    }
    if (value && *value && strcmp(value, "auto") != 0)
        rt_log("mem: QUIL_MEMORY=%s is not import, mirror, verify or auto: auto", value);
    if (!uma) {
        snprintf(reason, cap, "auto, discrete gpu");
        return VK_MEM_MIRROR;
    }
    if (!shadow && system_mib >= 11000) {
        snprintf(reason, cap, "auto, uma with %.1f GiB of system memory", system_mib / 1024);
        return VK_MEM_MIRROR;
    }
    snprintf(reason, cap, shadow ? "auto, uma with shadow storage" : "auto, uma with %.1f GiB of system memory",
             system_mib / 1024);
    return VK_MEM_IMPORT;
}

void vk_mem_class_log(const VkPhysicalDeviceProperties* p, const VkPhysicalDeviceMemoryProperties* m) {
    const char* reason;
    const char* cls = vk_mem_class_for(p, m, &reason);
    int t = p->deviceType;
    Line l;
    l.add("mem: class %s (%s; device type %d %s, %s)", cls, reason, t, t >= 0 && t < 5 ? type_names[t] : "unknown",
          p->deviceName);
    for (uint32_t h = 0; h < m->memoryHeapCount; h++) {
        VkMemoryHeapFlags f = m->memoryHeaps[h].flags;
        l.add("; heap %u %.0f MiB flags %#x%s%s", h, m->memoryHeaps[h].size / 1048576.0, f,
              f & VK_MEMORY_HEAP_DEVICE_LOCAL_BIT ? " DEVICE_LOCAL" : "",
              f & VK_MEMORY_HEAP_MULTI_INSTANCE_BIT ? " MULTI_INSTANCE" : "");
    }
    rt_log("%s", l.buf);
    Line tl;
    tl.add("mem: types");
    for (uint32_t i = 0; i < m->memoryTypeCount; i++) {
        VkMemoryPropertyFlags f = m->memoryTypes[i].propertyFlags;
        tl.add("; %u heap %u flags %#x%s%s%s%s%s", i, m->memoryTypes[i].heapIndex, f,
               f & VK_MEMORY_PROPERTY_DEVICE_LOCAL_BIT ? " DEVICE_LOCAL" : "",
               f & VK_MEMORY_PROPERTY_HOST_VISIBLE_BIT ? " HOST_VISIBLE" : "",
               f & VK_MEMORY_PROPERTY_HOST_COHERENT_BIT ? " HOST_COHERENT" : "",
               f & VK_MEMORY_PROPERTY_HOST_CACHED_BIT ? " HOST_CACHED" : "",
               f & VK_MEMORY_PROPERTY_LAZILY_ALLOCATED_BIT ? " LAZY" : "");
    }
    rt_log("%s", tl.buf);
    const char* sh = cfg_get("QUIL_SHADOW");
    shadow_on = sh && *sh && strcmp(sh, "0") != 0;
    float used = 0, total = 0, proc = 0;
    plat_mem_info(&used, &total, &proc);
    char why[96];
    mem_mode = vk_mem_mode_for(cfg_get("QUIL_MEMORY"), strcmp(cls, "uma") == 0, shadow_on, total, why, sizeof why);
    if (shadow_on)
        rt_log("mem: shadow storage: CPU-visible pools are host-visible copies of guest memory, not imports%s",
               " (QUIL_SHADOW)");
    static const char* const mode_names[] = {"import", "mirror", "verify"};
    rt_log("mem: mode %s (%s): %s", mode_names[mem_mode], why,
           mem_mode == VK_MEM_IMPORT ? "every CPU-visible pool is imported host memory"
                                     : "pools used as buffers get a device-local mirror");
}

int vk_mem_mode() { return mem_mode; }
int vk_mem_shadow() { return shadow_on; }
