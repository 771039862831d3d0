// Presentation: the game window and its thread (gfx_window), the swapchain and the present path
// (gfx_present), the vsync thread (gfx_vsync), frame pacing and the world clock (frame_rate), the
// output resolution (resolution), the performance statistics (perf), the frame-capture hook
// (rdoc) and the window probe (gfx_window_probe).
#pragma once

#include <cstddef>
#include <cstdint>

#include <vulkan/vulkan.h>

#include "runtime/vk/vk_hooks.h"

struct VkCtx;

// ---------------------------------------------------------------------------------------------
// Present path

// Brings the presenter up once (device, window, surface, command buffers, swapchain) and starts
// the vsync thread; any number of calls from any thread. Stops the program without a device,
// window or surface.
void gfx_window_start();
// vk_present_blit, vk_present_flip, gfx_fit_rect and the capture of presented images
// (vk_present_capture, vk_present_captured): runtime/vk/vk_hooks.h.
// vk_present_blit and vk_present_flip at once; for images not from the back end the layout is
// the transfer-source one.
void vk_present_image(VkImage image, VkImageLayout layout, VkFormat format, uint32_t width, uint32_t height,
                      const int32_t* crop);
// Resizes the window's client area and rebuilds the swapchain for it (probes).
void gfx_window_resize(int cw, int ch);
// Releases every presenter object; the device's shutdown calls it first.
void gfx_window_release_vk();
// The recursive lock around every use of the graphics queue and every device-wide wait.
void vk_queue_lock();
void vk_queue_unlock();

// Flight-recorder thumbnails (320x180 RGBA each) of presented frames.
enum : uint32_t { GFX_THUMB_W = 320, GFX_THUMB_H = 180, GFX_THUMB_BYTES = GFX_THUMB_W * GFX_THUMB_H * 4 };
void vk_thumbs_enable(uint32_t n);
// vk_thumbs_frame: runtime/vk/vk_hooks.h.
// 1 and the thumbnail of frame in rgba (R, G, B, A bytes), when the ring holds it finished.
int vk_thumbs_read(uint64_t frame, uint8_t* rgba);

// What the overlay menu is given every present.
struct MenuTarget {
    VkInstance instance;
    VkPhysicalDevice phys;
    VkDevice device;
    uint32_t queue_family;
    VkQueue queue;
    VkFormat format;           // swapchain format
    uint32_t width, height;    // swapchain extent
    int image_w, image_h;      // the game picture's size after cropping
    int scaler;                // how the previous frame was scaled (0 copy, 1 bilinear, 2 upscaler, 3 bilinear
                               // because it was made smaller, which the chosen upscaler does not do)
};

// Window state kept by the present file.
void gfx_window_mark_dirty();
void gfx_window_focus_changed(int in);
[[noreturn]] void gfx_window_closed();
int gfx_cfg_fullscreen();
void gfx_cfg_window_size(int* w, int* h);
void gfx_window_set_refresh(double hz);
double gfx_window_refresh_hz();
int gfx_window_focused();
uint32_t gfx_window_focus_messages();
const char* gfx_window_present_mode();

// ---------------------------------------------------------------------------------------------
// Game window (the window thread)

int wsys_open();
VkSurfaceKHR wsys_surface(VkInstance instance);
void wsys_client_size(int* w, int* h);
int wsys_minimized();
void wsys_resize(int cw, int ch);
// The game window (SDL_Window*), null before it exists.
void* gfx_window_handle();
int gfx_window_vk_extensions(const char** out, int max);
int gfx_window_vk_presentable(VkInstance instance, VkPhysicalDevice phys, uint32_t family);
void gfx_window_apply_settings();
// Posts a private message (WinMsgKind) to the window's thread; nothing before the window exists.
void gfx_window_post(int kind);
void gfx_window_request_close();
int gfx_window_monitor_size(int* w, int* h);
// Probe entry points: messages sent to the window and handled before they return.
intptr_t wsys_probe_focus(int in);
intptr_t wsys_probe_escape();
int wsys_probe_click(int where);

// ---------------------------------------------------------------------------------------------
// Vsync thread

void gfx_vsync_bind(uint64_t event);
void gfx_vsync_bind_counter(int32_t* counter);
uint64_t gfx_vsync_ticks();
uint64_t gfx_vsync_time_ns(uint64_t tick);
// Starts the thread once (under the present path's start lock).
void gfx_vsync_start();

// ---------------------------------------------------------------------------------------------
// Frame pacing and the world clock

void frame_step_init();
int frame_rate_paced();
int frame_step_realtime();
uint64_t frame_step_cap_ns();
double frame_step_limit_hz();
void frame_step_present(uint64_t target_ns, int interval);
int64_t frame_step_world_us();
uint64_t frame_step_ticks();
void frame_limit_live();

// ---------------------------------------------------------------------------------------------
// Output resolution

void res_init();
void res_sizes(uint32_t out[2], uint32_t scene[2]);
uint64_t res_heap_extra_bytes();
uint32_t res_heap_extra_kib();
int res_heapdef_build(const char* in, size_t size, char** out, size_t* out_size);
void res_heapdef_served();

// ---------------------------------------------------------------------------------------------
// Frame-capture hook

void rdoc_init();
// rdoc_active and rdoc_after_present: runtime/vk/vk_hooks.h.

// ---------------------------------------------------------------------------------------------
// What the present path uses of the upscalers, frame generation, the overlay menu and the input
// layer (weak least forms in present_stubs.cpp until those exist).

int vk_fsr_record(VkCommandBuffer cb, uint32_t slot, VkImage src, VkFormat fmt, uint32_t sw, uint32_t sh,
                  const int32_t crop[4], VkImage dst, int32_t dx, int32_t dy, int32_t dw, int32_t dh);
void vk_fsr_release();
int vk_fsr3_frame_get(VkFsrFrame* out);
void vk_fsr3_release();
int vk_fg_wanted();
// vk_fg_active: runtime/vk/vk_hooks.h.
int vk_fg_swapchain(VkCtx* c, VkSwapchainCreateInfoKHR* ci, VkSwapchainKHR* sc);
void vk_fg_shutdown(VkCtx* c);
VkResult vk_fg_images(VkDevice device, VkSwapchainKHR sc, uint32_t* count, VkImage* images);
VkResult vk_fg_acquire(VkDevice device, VkSwapchainKHR sc, uint64_t timeout, VkSemaphore sem, VkFence fence,
                       uint32_t* index);
VkResult vk_fg_present(VkQueue queue, const VkPresentInfoKHR* info);
int vk_fg_frame(VkCtx* c, VkCommandBuffer cb, const VkFsrFrame* fr, const int32_t rect[4]);
void vk_fg_release(VkCtx* c);
void vk_dlss_fg_tick();
PFN_vkVoidFunction vk_dlss_proc(const char* name);
PFN_vkVoidFunction vk_dlss_proc_inst(VkInstance instance, const char* name);
void vk_dlss_release();
int menu_overlay_frame(uint64_t frames, const MenuTarget* target, const char** shot);
void menu_overlay_draw(VkCommandBuffer cb);
void menu_vk_release();
// Test seam: the present calls these in place of the menu's hooks (null restores them).
void gfx_present_test_menu(int (*frame)(uint64_t, const MenuTarget*, const char**), void (*draw)(VkCommandBuffer));
// Cursor capture of the input layer around the fullscreen toggle.
void input_cursor_suspend(int on);
int input_cursor_released();
// The overlay menu's open state.
int menu_is_open();
void menu_toggle();
