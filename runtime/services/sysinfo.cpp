// System information text for the overlay menu's copy button.
#include "runtime/services/sysinfo.h"

#include <cpuid.h>
#include <vulkan/vulkan.h>

#include <cstdarg>
#include <cstdio>
#include <cstring>

#include "runtime/core/cfg.h"
#include "runtime/services/ov_system.h"
#include "platform/plat.h"
#include "runtime/core/rt.h"

// Builds a plain-text report on the host and the active settings in a buffer the caller owns.
// sysinfo_text takes the facts in order, and its lines go through sysinfo_put, which appends at
// out->at and keeps that offset at n - 1 or less, so a full buffer cuts the text and later appends
// do nothing. Settings arrive through the cfg_each_active callback, with the accumulator as its
// context pointer. The log folder lookup stands apart and shares no state with the report.
void sysinfo_put(SysinfoOut* out, const char* fmt, ...) {
    if (out->at + 1 >= out->n) return;
    va_list ap;
    va_start(ap, fmt);
    int len = vsnprintf(out->buf + out->at, out->n - out->at, fmt, ap);
    va_end(ap);
    if (len <= 0) return;
    size_t end = out->at + (size_t)len;
    // vsnprintf returns the length the text would have had, so a cut append must be clamped: with
    // n = 16, at = 10 and len = 20, at becomes 15, the index of the terminator.
    out->at = end < out->n - 1 ? end : out->n - 1;
}

void put_setting(const char* key, const char* value, int from_env, void* ctx) {
    SysinfoOut* out = (SysinfoOut*)ctx;
    if (!from_env) {
        sysinfo_put(out, "  %s = %s\n", key, value);
        return;
    }
    // The name the variable was found under.
    const char* prefix = cfg_env_prefix(key);
    // Printed as a variable assignment, with the prefix it was found under; QUIL_ stands in when
    // no prefix is reported.
    sysinfo_put(out, "  %s%s=%s (environment)\n", prefix ? prefix : "QUIL_", key, value);
}

void sysinfo_trim(const char* brand, char* out, size_t n) {
    if (!n) return;
    while (*brand == ' ') brand++;
    // Measured after the leading spaces are skipped, so a string of spaces alone gives length 0
    // and an empty result.
    size_t len = strlen(brand);
    while (len && brand[len - 1] == ' ') len--;
    if (len >= n) len = n - 1;
    memcpy(out, brand, len);
    out[len] = 0;
}

void sysinfo_cpu_name(char* out, size_t n) {
    if (!n) return;
    out[0] = 0;
    unsigned a, b, c, d;
    // Leaf 0x80000000 reports the highest extended leaf in a. The brand string fills leaves
    // 0x80000002 to 0x80000004, so a lower maximum leaves out empty.
    if (!__get_cpuid(0x80000000u, &a, &b, &c, &d) || a < 0x80000004u) return;
    unsigned regs[12];
    for (unsigned leaf = 0; leaf < 3; leaf++)
        __get_cpuid(0x80000002u + leaf, &regs[leaf * 4], &regs[leaf * 4 + 1], &regs[leaf * 4 + 2], &regs[leaf * 4 + 3]);
    char brand[49];
    memcpy(brand, regs, 48);
    // Three leaves of four 4-byte registers give 48 bytes, which may hold no terminator of their
    // own.
    brand[48] = 0;
    sysinfo_trim(brand, out, n);
}

void sysinfo_put_gpu(SysinfoOut* out, const SysinfoGpu* g) {
    if (!g) {
        sysinfo_put(out, "GPU: no Vulkan device yet\n");
        return;
    }
    sysinfo_put(out, "GPU: %s (vendor 0x%04x, device 0x%04x), %.1f GB device-local memory\n", g->name, g->vendor,
                g->device, (double)g->local_bytes / (1ull << 30));
    // Vulkan packs the API version as major from bit 22, minor from bit 12 and patch in the low 12
    // bits: 0x00403000 prints as 1.3.0. Driver versions are packed differently by each vendor,
    // hence the raw hex.
    sysinfo_put(out, "Driver: %s %s, driver version 0x%08x, Vulkan %u.%u.%u\n", g->driver_name, g->driver_info,
                g->driver_version, (g->api_version >> 22) & 0x7f, (g->api_version >> 12) & 0x3ff,
                g->api_version & 0xfff);
}

namespace {

// The device's properties through the Vulkan loader (loaded at run time); 0 when unavailable.
int query_gpu(VkPhysicalDevice phys, VkPhysicalDeviceProperties2* props, VkPhysicalDeviceDriverProperties* driver,
              VkPhysicalDeviceMemoryProperties* mem) {
    static void* lib = plat_lib_open("libvulkan.so.1");
    auto get_props = (PFN_vkGetPhysicalDeviceProperties2)plat_lib_sym(lib, "vkGetPhysicalDeviceProperties2");
    auto get_mem = (PFN_vkGetPhysicalDeviceMemoryProperties)plat_lib_sym(lib, "vkGetPhysicalDeviceMemoryProperties");
    // Tested before the outputs are touched: after a 0 the caller's structures are still
    // uninitialised and must not be read.
    if (!phys || !get_props || !get_mem) return 0;
    *driver = {};
    driver->sType = VK_STRUCTURE_TYPE_PHYSICAL_DEVICE_DRIVER_PROPERTIES;
    *props = {};
    props->sType = VK_STRUCTURE_TYPE_PHYSICAL_DEVICE_PROPERTIES_2;
    // Chaining the driver structure lets the one properties call fill both; the sType fields are
    // set after the zeroing, which would otherwise clear them.
    props->pNext = driver;
    get_props(phys, props);
    get_mem(phys, mem);
    return 1;
}

}  // namespace

size_t sysinfo_text(char* buf, size_t n) {
    if (!buf || !n) return 0;
    buf[0] = 0;
    SysinfoOut out = {buf, n, 0};
    sysinfo_put(&out, "Quillmere Recomp system info\n");
    char text[512];
    sysinfo_put(&out, "OS: %s\n", plat_os_version(text, sizeof text) ? text : "unknown");
    sysinfo_cpu_name(text, sizeof text);
    sysinfo_put(&out, "CPU: %s, %u logical processors\n", text[0] ? text : "unknown", (unsigned)plat_cpu_count());
    float used = 0, total = 0, game = plat_mem_info(&used, &total, nullptr);
    if (total > 0)
        sysinfo_put(&out, "RAM: %.1f GB, %.1f GB in use, the game %.1f GB\n", total / 1024, used / 1024, game / 1024);

    VkPhysicalDeviceProperties2 props;
    VkPhysicalDeviceDriverProperties driver;
    VkPhysicalDeviceMemoryProperties mem;
    VkCtx* ctx = vk_ctx();
    if (ctx && query_gpu((VkPhysicalDevice)vk_ctx_phys(ctx), &props, &driver, &mem)) {
        unsigned long long local = 0;
        for (uint32_t i = 0; i < mem.memoryHeapCount; i++)
            if (mem.memoryHeaps[i].flags & VK_MEMORY_HEAP_DEVICE_LOCAL_BIT) local += mem.memoryHeaps[i].size;
        // The name pointers refer into props and driver, so g must not outlive this block's use of
        // them.
        SysinfoGpu g = {props.properties.deviceName, props.properties.vendorID, props.properties.deviceID, local,
                        driver.driverName, driver.driverInfo, props.properties.driverVersion,
                        props.properties.apiVersion};
        sysinfo_put_gpu(&out, &g);
    } else {
        sysinfo_put_gpu(&out, nullptr);
    }

    sysinfo_put(&out, "Settings with a value:\n");
    size_t before = out.at;
    cfg_each_active(put_setting, &out);
    // An unchanged length means the callback wrote nothing.
    if (out.at == before) sysinfo_put(&out, "  none\n");
    return out.at;
}

int sysinfo_log_folder(char* out, size_t n) {
    if (!out || !n) return 0;
    char path[4096] = "";
    const char* log = rt_log_path();
    if (log && *log)
        snprintf(path, sizeof path, "%s", log);
    else if (!plat_stderr_path(path, sizeof path) && !plat_exe_path(path, sizeof path))
        path[0] = 0;
    char* cut = strrchr(path, '/');
    // The later of the two separators wins, so paths that mix both kinds are cut at the file name.
    if (char* b = strrchr(path, '\\'); b && (!cut || b > cut)) cut = b;
    if (!path[0] || !cut) return 0;
    *cut = 0;
    // A folder that does not fit counts as unknown: the result is 0, though out then holds the cut
    // text.
    return snprintf(out, n, "%s", path) < (int)n;
}
