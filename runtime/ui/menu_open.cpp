// The overlay menu's open state: asked and changed from several threads, changed only through
// one operation under one lock, so that toggles arriving together serialise and each logs once;
// the performance overlay's mode cycle and the list of graphics cards.
#include <vulkan/vulkan.h>

#include <atomic>
#include <cstdio>
#include <cstring>

#include "platform/plat.h"
#include "runtime/ui/menu.h"
#include "runtime/core/cfg.h"
#include "runtime/core/rt.h"

void input_menu(int open);

namespace {

std::atomic<int> g_open, g_reset, g_failed, g_perf_save;
PlatMutex open_lock;

enum { MAX_GPUS = 8 };
char g_gpu_names[MAX_GPUS][256];
int g_gpu_n = -1;

}  // namespace

void change_open(int want) {
    plat_mutex_lock(&open_lock);
    int now = g_open.load(), next = want < 0 ? !now : want != 0;
    if (next != now) {
        g_open.store(next);
        g_reset.store(1);
        input_menu(next);
        rt_log("menu: %s", next ? "open" : "closed");
    }
    plat_mutex_unlock(&open_lock);
}

int menu_is_open() { return g_open.load(); }

void menu_toggle() {
    if (!g_failed.load()) change_open(-1);
}

int menu_take_reset() { return g_reset.exchange(0); }

int menu_take_perf_save() { return g_perf_save.exchange(0); }

void menu_fail() {
    g_failed.store(1);
    change_open(0);
}

int menu_failed() { return g_failed.load(); }

// The performance overlay's mode cycles off, fps, full; the next frame hook saves the file.
void menu_perf_cycle() {
    const char* v = cfg_value("QUIL_PERF_OVERLAY");
    cfg_set("QUIL_PERF_OVERLAY", strcmp(v, "full") == 0 ? "off" : strcmp(v, "fps") == 0 ? "full" : "fps");
    g_perf_save.store(1);
}

void list_gpus(void* instance) {
    if (g_gpu_n >= 0) return;
    VkPhysicalDevice devs[MAX_GPUS];
    uint32_t n = MAX_GPUS;
    VkResult r = instance ? vkEnumeratePhysicalDevices((VkInstance)instance, &n, devs) : VK_ERROR_INITIALIZATION_FAILED;
    if (r != VK_SUCCESS && r != VK_INCOMPLETE) n = 0;
    for (uint32_t i = 0; i < n; i++) {
        VkPhysicalDeviceProperties p;
        vkGetPhysicalDeviceProperties(devs[i], &p);
        snprintf(g_gpu_names[i], sizeof g_gpu_names[i], "%s", p.deviceName);
    }
    g_gpu_n = (int)n;
}

int menu_gpu_count() { return g_gpu_n; }

const char* menu_gpu_name(int i) { return i >= 0 && i < g_gpu_n ? g_gpu_names[i] : ""; }
