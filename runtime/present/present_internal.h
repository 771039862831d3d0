// Internals of presentation that the tests reach: the decisions of the present path as
// functions of their inputs, the vsync grid, the frame-time report's arithmetic and seams that
// reset module state.
#pragma once

#include <cstdint>

#include <vulkan/vulkan.h>

#include "runtime/vk/vkalloc.h"

// The fit of a cw x ch picture in a dw x dh target, stretched or keeping its aspect.
void gfx_fit_rect_mode(int cw, int ch, int dw, int dh, int stretch, int32_t out[4]);
// The source rectangle: the crop when its width and height are above 0 (x and y below 0 count as
// 0, the size is cut at the image's edge), else the whole w x h image.
void gfx_source_rect(const int32_t* crop, uint32_t w, uint32_t h, int32_t out[4]);
// The index of the surface format the swapchain takes (n > 0).
uint32_t gfx_pick_format(const VkSurfaceFormatKHR* formats, uint32_t n);
// The present mode for the setting's text among the surface's modes.
VkPresentModeKHR gfx_pick_present_mode(const char* setting, const VkPresentModeKHR* modes, uint32_t n);
// "mailbox", "fifo" or "immediate".
const char* gfx_present_mode_name(VkPresentModeKHR mode);
// How many images the swapchain asks for.
uint32_t gfx_image_count(const VkSurfaceCapabilitiesKHR* caps);
// The swapchain's extent: the surface's, or the client size when the surface leaves it open.
VkExtent2D gfx_swap_extent(const VkSurfaceCapabilitiesKHR* caps, int cw, int ch);
// How many of `want` thumbnails of `bytes` each fit in half of a heap of heap_size bytes.
uint32_t gfx_thumbs_fit(uint32_t want, uint64_t heap_size, uint64_t bytes);

// A 2D image of one level and layer, optimal tiling, usable as transfer source and destination,
// preferring device memory; 1 when made.
int gfx_transfer_image(VkFormat format, uint32_t w, uint32_t h, VkImage* image, VmaAllocation* alloc);

// The present path's start lock (the vsync thread starts under it).
void gfx_start_lock();
void gfx_start_unlock();

// Vsync: the due time of tick n on the grid at *origin; when now is more than 100 ms past it
// the origin moves so that the tick is due now.
uint64_t gfx_vsync_due(uint64_t* origin, uint64_t n, uint64_t now);
// One tick of the thread on a given clock: waits for tick n (wait_until is called only when it
// is still ahead), publishes it and signals what is registered. Returns the tick's due time.
struct GfxVsyncClock {
    uint64_t (*now)(void* ctx);
    void (*wait_until)(void* ctx, uint64_t t);
    void* ctx;
};
uint64_t gfx_vsync_tick(uint64_t n, const GfxVsyncClock* clock);
// Tests: the grid's origin, and what signals a registered event (null: the kernel).
void gfx_vsync_test_origin(uint64_t origin);
void gfx_vsync_test_signal(void (*fn)(uint64_t event));

// Frame pacing: back to the state before the first present.
void frame_rate_test_reset();

// Performance statistics: back to the state at start-up; the frame-time report's 1 % low
// interval from its histogram (frames per 250 µs bucket).
void perf_test_reset();
// perf_present with the present's time given.
void perf_present_at(uint64_t frame, uint64_t now);
uint64_t perf_low_ns(const uint32_t* hist, uint64_t frames);

// Resolution: back to "not decided"; the boot's work on a table at any address.
void res_test_reset();
void res_apply_at(uint64_t table);

// The frame-capture hook: the frames listed in the setting's text (at most max), and the start
// of the hook on an API table that RENDERDOC_GetAPI returned.
int rdoc_parse_frames(const char* text, uint64_t* out, int max);
// The part of the capture tool's in-application API table (version 1.4.1) that is used, in the
// table's order.
struct RdocApi {
    void (*GetAPIVersion)(int* major, int* minor, int* patch);
    int (*SetCaptureOptionU32)(int option, uint32_t value);
    void* unused[9];
    void (*SetCaptureFilePathTemplate)(const char* path);
    const char* (*GetCaptureFilePathTemplate)();
    uint32_t (*GetNumCaptures)();
    uint32_t (*GetCapture)(uint32_t index, char* path, uint32_t* length, uint64_t* timestamp);
    void (*TriggerCapture)();
    uint32_t (*IsTargetControlConnected)();
    uint32_t (*LaunchReplayUI)(uint32_t connect, const char* cmdline);
    void (*SetActiveWindow)(void* device, void* window);
    void (*StartFrameCapture)(void* device, void* window);
    uint32_t (*IsFrameCapturing)();
    uint32_t (*EndFrameCapture)(void* device, void* window);
};
void rdoc_start(RdocApi* api);
void rdoc_test_reset();
