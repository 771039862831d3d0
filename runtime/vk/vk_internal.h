// Internals of the Vulkan device and memory layer that the tests reach: pure decisions taken
// while the device is created, written as functions of their inputs.
#pragma once

#include <cstdarg>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include <vulkan/vulkan.h>

// Stops the program: "vk: out of memory (what)".
[[noreturn]] void vk_out_of_memory(const char* what);

// One physical device as the choice sees it.
struct VkDevCand {
    const char* name;
    int type;                  // VkPhysicalDeviceType
    uint32_t api;
    const char* missing_ext;   // the first missing required extension, or null
    int has_family;            // a graphics + compute family that can present
};

// The chosen device's index, or -1 (every step logged); index -1 and name null mean unset.
int vk_pick_device(const VkDevCand* cand, int n, int index, const char* name);
// The feedback-loop strategy for the setting's text (null when unset).
int vk_feedback_mode(const char* value, int supported);
// The storage-buffer offset alignment after the setting (null when unset).
uint32_t vk_caps_ssbo_limit(uint32_t device_limit, const char* value);
// The stages pinned to the wanted subgroup size.
VkShaderStageFlags vk_caps_sg_pin(int size_control, int pin_on, uint32_t min_size, uint32_t max_size, uint32_t want,
                                  VkShaderStageFlags required_stages);
// The memory mode for the setting's text; *reason receives its description. uma: the device is
// not a discrete GPU with its own memory; system_mib: physical memory.
int vk_mem_mode_for(const char* value, int uma, int shadow, double system_mib, char* reason, size_t cap);
// The memory class of a device ("uma" or "discrete") with its reason.
const char* vk_mem_class_for(const VkPhysicalDeviceProperties* props, const VkPhysicalDeviceMemoryProperties* mem,
                             const char** reason);

// A log line built piece by piece, cut at its capacity.
template <size_t N>
struct VkLine {
    char buf[N] = {};
    size_t n = 0;
    void add(const char* fmt, ...) __attribute__((format(printf, 2, 3))) {
        if (n >= N - 1) return;
        va_list ap;
        va_start(ap, fmt);
        int r = vsnprintf(buf + n, N - n, fmt, ap);
        va_end(ap);
        if (r > 0) n = n + (size_t)r < N ? n + (size_t)r : N - 1;
    }
};

// A growable array of plain records; growing fails with "vk: out of memory (what)".
template <class T>
struct VkList {
    T* v = nullptr;
    int n = 0, cap = 0;
    void push(const T& x, const char* what) {
        if (n == cap) {
            int c = cap ? cap * 2 : 16;
            T* nv = (T*)realloc(v, sizeof(T) * c);
            if (!nv) vk_out_of_memory(what);
            v = nv;
            cap = c;
        }
        v[n++] = x;
    }
    void erase_front() {
        memmove(v, v + 1, sizeof(T) * (n - 1));
        n--;
    }
    void release() {
        free(v);
        *this = {};
    }
};
