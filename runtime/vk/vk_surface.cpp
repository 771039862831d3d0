// The device's view of the window until the window thread exists: a hidden SDL window whose
// Vulkan surface answers which queue families can present. Without a display (SDL's video cannot
// start or has no Vulkan) the device is created headless: the instance gets only VK_KHR_surface
// (which the swapchain extension needs), and every graphics + compute family counts as
// presentable. The window code's own definitions of these three functions
// replace these.
#include <SDL2/SDL.h>
#include <SDL2/SDL_vulkan.h>

#include "framework/runtime/platform/plat.h"
#include "runtime/core/rt.h"
#include "runtime/vk/vk.h"

#define WEAK __attribute__((weak))

namespace {

PlatMutex lock;
int state;   // 0 not tried, 1 hidden window, -1 headless
SDL_Window* window;
VkSurfaceKHR surface;
VkInstance surface_instance;
const char* names[8];
unsigned nnames;

void headless() {
    names[0] = "VK_KHR_surface";
    nnames = 1;
}

// Under lock.
void ensure_window() {
    if (state) return;
    state = -1;
    if (SDL_InitSubSystem(SDL_INIT_VIDEO) != 0) {
        headless();
        rt_log("vk: no display for a window surface (%s): the device is created headless, every graphics+compute "
               "queue family counts as presentable",
               SDL_GetError());
        return;
    }
    window = SDL_CreateWindow("quil", 0, 0, 64, 64, SDL_WINDOW_VULKAN | SDL_WINDOW_HIDDEN);
    nnames = 8;
    if (!window || !SDL_Vulkan_GetInstanceExtensions(window, &nnames, names)) {
        rt_log("vk: no hidden window for a surface (%s): the device is created headless", SDL_GetError());
        if (window) SDL_DestroyWindow(window);
        window = nullptr;
        headless();
        return;
    }
    state = 1;
}

}  // namespace

WEAK int gfx_window_vk_extensions(const char** out, int max) {
    if (max < 2) return 0;
    plat_mutex_lock(&lock);
    ensure_window();
    int n = 0;
    for (unsigned i = 0; i < nnames && n < max; i++) out[n++] = names[i];
    plat_mutex_unlock(&lock);
    return n;
}

WEAK int gfx_window_vk_presentable(VkInstance instance, VkPhysicalDevice phys, uint32_t family) {
    plat_mutex_lock(&lock);
    ensure_window();
    int ok = state < 0;
    if (state > 0) {
        if (!surface && SDL_Vulkan_CreateSurface(window, instance, &surface)) surface_instance = instance;
        VkBool32 sup = VK_FALSE;
        if (surface && vkGetPhysicalDeviceSurfaceSupportKHR(phys, family, surface, &sup) == VK_SUCCESS) ok = sup;
    }
    plat_mutex_unlock(&lock);
    return ok;
}

WEAK void gfx_window_release_vk() {
    plat_mutex_lock(&lock);
    if (surface) vkDestroySurfaceKHR(surface_instance, surface, nullptr);
    surface = VK_NULL_HANDLE;
    surface_instance = VK_NULL_HANDLE;
    plat_mutex_unlock(&lock);
}
