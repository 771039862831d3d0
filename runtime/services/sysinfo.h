// System information text: the host's facts and every setting with a value, for the overlay
// menu's copy button; the processor's name; the folder of the log file.
#pragma once

#include <cstddef>

// Writes the text (cut at the capacity, always terminated); returns its length, 0 when n is 0.
size_t sysinfo_text(char* buf, size_t n);
// The processor's brand string without leading and trailing spaces; empty when unknown.
void sysinfo_cpu_name(char* out, size_t n);
// The folder of the log file (else of redirected standard error, else of the executable);
// 1 when known.
int sysinfo_log_folder(char* out, size_t n);

// The text accumulator.
struct SysinfoOut {
    char* buf;
    size_t n;    // capacity in bytes
    size_t at;   // bytes written
};
void sysinfo_put(SysinfoOut* out, const char* fmt, ...) __attribute__((format(printf, 2, 3)));
// The callback for cfg_each_active: one line per setting.
void put_setting(const char* key, const char* value, int from_env, void* out);
// Trims the leading and trailing spaces of a brand string into out.
void sysinfo_trim(const char* brand, char* out, size_t n);

// The GPU lines from the Vulkan device's properties (the graphics layer's types, passed opaque):
// name, vendor and device ids, device-local bytes, driver name and info, versions.
struct SysinfoGpu {
    const char* name;
    unsigned vendor, device;
    unsigned long long local_bytes;
    const char* driver_name;
    const char* driver_info;
    unsigned driver_version, api_version;
};
void sysinfo_put_gpu(SysinfoOut* out, const SysinfoGpu* gpu);
