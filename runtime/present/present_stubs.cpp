// Weak least forms of what presentation and the performance statistics use of parts built
// later: the upscalers and frame generation (not available: the present scales bilinearly and
// swapchain calls go straight to Vulkan), the overlay menu (draws nothing, takes no message), the
// flight recorder, the machine monitor and the sampling profiler (off), and the back end's exit
// log and shader counts. Their strong definitions replace these.
#include "runtime/core/cfg.h"
#include "runtime/core/rt.h"
#include "runtime/present/perf.h"
#include "runtime/present/present.h"
#include "runtime/present/win_msg.h"

#define WEAK __attribute__((weak))

// Upscalers and frame generation.
WEAK int vk_fsr_record(VkCommandBuffer, uint32_t, VkImage, VkFormat, uint32_t, uint32_t, const int32_t*, VkImage,
                       int32_t, int32_t, int32_t, int32_t) {
    return 0;
}
WEAK void vk_fsr_release() {}
WEAK int vk_fsr3_frame_get(VkFsrFrame*) { return 0; }
WEAK void vk_fsr3_release() {}
WEAK int vk_fg_wanted() { return 0; }
WEAK int vk_fg_active() { return 0; }
WEAK int vk_fg_swapchain(VkCtx*, VkSwapchainCreateInfoKHR*, VkSwapchainKHR*) { return 0; }
WEAK void vk_fg_shutdown(VkCtx*) {}
WEAK VkResult vk_fg_images(VkDevice device, VkSwapchainKHR sc, uint32_t* count, VkImage* images) {
    return vkGetSwapchainImagesKHR(device, sc, count, images);
}
WEAK VkResult vk_fg_acquire(VkDevice device, VkSwapchainKHR sc, uint64_t timeout, VkSemaphore sem, VkFence fence,
                            uint32_t* index) {
    return vkAcquireNextImageKHR(device, sc, timeout, sem, fence, index);
}
WEAK VkResult vk_fg_present(VkQueue queue, const VkPresentInfoKHR* info) { return vkQueuePresentKHR(queue, info); }
WEAK int vk_fg_frame(VkCtx*, VkCommandBuffer, const VkFsrFrame*, const int32_t*) { return 0; }
WEAK void vk_fg_release(VkCtx*) {}
WEAK void vk_dlss_fg_tick() {}
WEAK PFN_vkVoidFunction vk_dlss_proc_inst(VkInstance, const char*) { return nullptr; }
WEAK void vk_dlss_release() {}

// Overlay menu.
WEAK int menu_window_msg(void*, const WinMsg*, intptr_t*) { return 0; }
WEAK int menu_overlay_frame(uint64_t, const MenuTarget*, const char** shot) {
    *shot = nullptr;
    return 0;
}
WEAK void menu_overlay_draw(VkCommandBuffer) {}
WEAK void menu_vk_release() {}

// Flight recorder, machine monitor, sampling profiler.
WEAK int flight_on;
WEAK void flight_init() {}
WEAK uint64_t flight_frame(uint64_t, uint64_t, uint64_t, const uint64_t*, const uint64_t*) { return 0; }
WEAK void perfmon_frame(uint64_t, uint64_t, const uint64_t*, uint64_t, uint64_t) {}
WEAK int prof_sampler_start() {
    const char* v = cfg_get("QUIL_PROFILE");
    if (v && *v) rt_log("prof: QUIL_PROFILE: no sampling profiler on this OS");
    return 0;
}
WEAK void prof_sampler_write() {}
WEAK void prof_sampler_frame(uint64_t, uint64_t, uint64_t) {}

// The shader layer's counts.
WEAK void gfx_shader_counts(uint64_t* keys, uint64_t* translated) {
    *keys = 0;
    *translated = 0;
}
