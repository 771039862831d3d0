// --probe-window: the present path on the real window and device. Frames of known colours go
// through vk_present_image and must reach the swapchain pixel-exact in the fitted rectangle with
// black outside; focus and cursor-capture messages must reach the input layer; presents must stay
// exact after a resize; and the vsync thread must tick at 60 Hz.
#include <cstdio>

#include "platform/plat.h"
#include "runtime/core/cfg.h"
#include "runtime/core/probe.h"
#include "runtime/core/rt.h"
#include "runtime/present/present.h"
#include "runtime/present/present_internal.h"
#include "runtime/vk/vk.h"
#include "runtime/vk/vk_rec.h"

namespace {

// The size of the cleared source image. The swapchain may have another size, so the check works
// out the fitted rectangle anew for each readback.
constexpr uint32_t kW = 640, kH = 360;
constexpr int kFrames = 300;

// What the probe owns on the device. It must start zeroed: source_destroy tests the handles to see
// what was created.
struct Source {
    VkImage image;
    VmaAllocation alloc;
    VkCommandPool pool;
    VkCommandBuffer cb;
    VkFence fence;
};

// Stops at the first failure and returns 0, with what was created so far left in *s. The fence
// starts unsignalled, as the first submit needs it.
int source_create(Source* s) {
    VkCtx* c = vk_ctx();
    if (!gfx_transfer_image(VK_FORMAT_R8G8B8A8_UNORM, kW, kH, &s->image, &s->alloc)) return 0;
    VkCommandPoolCreateInfo pi = {VK_STRUCTURE_TYPE_COMMAND_POOL_CREATE_INFO};
    // Lets present_and_check reset and record the one command buffer again for every frame.
    pi.flags = VK_COMMAND_POOL_CREATE_RESET_COMMAND_BUFFER_BIT;
    pi.queueFamilyIndex = c->gfx_family;
    if (vkCreateCommandPool(c->device, &pi, nullptr, &s->pool) != VK_SUCCESS) return 0;
    VkCommandBufferAllocateInfo cai = {VK_STRUCTURE_TYPE_COMMAND_BUFFER_ALLOCATE_INFO};
    cai.commandPool = s->pool;
    cai.level = VK_COMMAND_BUFFER_LEVEL_PRIMARY;
    cai.commandBufferCount = 1;
    if (vkAllocateCommandBuffers(c->device, &cai, &s->cb) != VK_SUCCESS) return 0;
    VkFenceCreateInfo fi = {VK_STRUCTURE_TYPE_FENCE_CREATE_INFO};
    return vkCreateFence(c->device, &fi, nullptr, &s->fence) == VK_SUCCESS;
}

// The command buffer has no call of its own, since it goes with its pool. Needs the device, so it
// has to run before vk_shutdown.
void source_destroy(Source* s) {
    VkCtx* c = vk_ctx();
    if (!c) return;
    if (s->fence) vkDestroyFence(c->device, s->fence, nullptr);
    if (s->pool) vkDestroyCommandPool(c->device, s->pool, nullptr);
    if (s->image) vmaDestroyImage(c->vma, s->image, s->alloc);
    *s = {};
}

uint8_t channel(float v) { return (uint8_t)(v * 255.0f + 0.5f); }

// Each channel is a whole number of 255ths, which an 8-bit UNORM image holds exactly. The odd
// factors make neighbouring frames differ in all three channels, so a stale frame is noticed.
// Frame 1 is (7, 13, 29); frame 300 wraps to (52, 60, 252).
void frame_colour(int i, float out[4]) {
    out[0] = (float)((7 * i) % 256) / 255.0f;
    out[1] = (float)((13 * i) % 256) / 255.0f;
    out[2] = (float)((29 * i) % 256) / 255.0f;
    out[3] = 1.0f;
}

void image_barrier(VkCommandBuffer cb, VkImage image, VkAccessFlags2 src_access, VkImageLayout from,
                   VkAccessFlags2 dst_access, VkImageLayout to) {
    rc_image_barrier(cb, image, VK_PIPELINE_STAGE_2_TRANSFER_BIT, src_access, from, VK_PIPELINE_STAGE_2_TRANSFER_BIT,
                     dst_access, to);
}

// 0 exact (size stored), 1 submit or wait failed, 2 nothing captured, 3 another format, 4 a pixel differs.
int present_and_check(Source* s, int first, int frame, int* out_w, int* out_h) {
    VkCtx* c = vk_ctx();
    vkResetCommandBuffer(s->cb, 0);
    VkCommandBufferBeginInfo bi = {VK_STRUCTURE_TYPE_COMMAND_BUFFER_BEGIN_INFO};
    bi.flags = VK_COMMAND_BUFFER_USAGE_ONE_TIME_SUBMIT_BIT;
    vkBeginCommandBuffer(s->cb, &bi);
    // On first use the image has no contents and no earlier access to wait for. Later calls find
    // it in the layout the previous one left, so first must be set for the first frame only, not
    // again after a resize.
    image_barrier(s->cb, s->image, first ? 0 : VK_ACCESS_2_TRANSFER_READ_BIT,
                  first ? VK_IMAGE_LAYOUT_UNDEFINED : VK_IMAGE_LAYOUT_TRANSFER_SRC_OPTIMAL, VK_ACCESS_2_TRANSFER_WRITE_BIT,
                  VK_IMAGE_LAYOUT_TRANSFER_DST_OPTIMAL);
    float col[4];
    frame_colour(frame, col);
    VkClearColorValue clear;
    for (int k = 0; k < 4; k++) clear.float32[k] = col[k];
    VkImageSubresourceRange range = {VK_IMAGE_ASPECT_COLOR_BIT, 0, 1, 0, 1};
    rc_vkCmdClearColorImage(s->cb, s->image, VK_IMAGE_LAYOUT_TRANSFER_DST_OPTIMAL, &clear, 1, &range);
    // Makes the clear visible to transfer reads and leaves the image in the layout named to
    // vk_present_image below.
    image_barrier(s->cb, s->image, VK_ACCESS_2_TRANSFER_WRITE_BIT, VK_IMAGE_LAYOUT_TRANSFER_DST_OPTIMAL,
                  VK_ACCESS_2_TRANSFER_READ_BIT, VK_IMAGE_LAYOUT_TRANSFER_SRC_OPTIMAL);
    vkEndCommandBuffer(s->cb);
    VkCommandBufferSubmitInfo cbi = {VK_STRUCTURE_TYPE_COMMAND_BUFFER_SUBMIT_INFO};
    cbi.commandBuffer = s->cb;
    VkSubmitInfo2 si = {VK_STRUCTURE_TYPE_SUBMIT_INFO_2};
    si.commandBufferInfoCount = 1;
    si.pCommandBufferInfos = &cbi;
    // Vulkan wants access to a queue serialised by the caller. The lock covers the submit alone
    // and is not held during the wait.
    vk_queue_lock();
    VkResult r = vkQueueSubmit2(c->gfx_queue, 1, &si, s->fence);
    vk_queue_unlock();
    if (r != VK_SUCCESS) return 1;
    // The clear is complete before the image is presented. After 5 s the wait returns VK_TIMEOUT,
    // which counts as a failure like any other result.
    r = vkWaitForFences(c->device, 1, &s->fence, VK_TRUE, 5000000000ull);
    vkResetFences(c->device, 1, &s->fence);
    if (r != VK_SUCCESS) return 1;
    vk_present_image(s->image, VK_IMAGE_LAYOUT_TRANSFER_SRC_OPTIMAL, VK_FORMAT_R8G8B8A8_UNORM, kW, kH, nullptr);

    const uint8_t* px = nullptr;
    uint32_t w = 0, h = 0;
    int32_t fmt = 0;
    // Has something to return only while capturing is on, which probe_window sees to before the
    // first frame.
    if (!vk_present_captured(&px, &w, &h, &fmt)) {
        printf("probe-window: frame %d was not presented\n", frame);
        return 2;
    }
    // The comparison below takes four bytes per pixel holding the clear's values unchanged, which
    // these two formats give.
    if (fmt != VK_FORMAT_R8G8B8A8_UNORM && fmt != VK_FORMAT_B8G8R8A8_UNORM) {
        printf("probe-window: swapchain format %d is not UNORM RGBA/BGRA\n", fmt);
        return 3;
    }
    uint8_t rgb[3] = {channel(col[0]), channel(col[1]), channel(col[2])};
    if (fmt == VK_FORMAT_B8G8R8A8_UNORM) {
        uint8_t t = rgb[0];
        rgb[0] = rgb[2];
        rgb[2] = t;
    }
    // The expected pixel as a little-endian word, first byte lowest, alpha full. Frame 1 is
    // ff1d0d07 in RGBA and, after the swap above, ff070d1d in BGRA.
    const uint32_t inside = rgb[0] | (uint32_t)rgb[1] << 8 | (uint32_t)rgb[2] << 16 | 0xff000000u;
    int32_t rect[4];
    // The rectangle is x, y, width, height; its right and bottom edges are exclusive in the test
    // below.
    gfx_fit_rect((int)kW, (int)kH, (int)w, (int)h, rect);
    const uint32_t* words = (const uint32_t*)px;
    for (uint32_t y = 0; y < h; y++)
        for (uint32_t x = 0; x < w; x++) {
            bool in = (int)x >= rect[0] && (int)x < rect[0] + rect[2] && (int)y >= rect[1] && (int)y < rect[1] + rect[3];
            // The readback is indexed as tightly packed rows of w pixels, with no padding between
            // them.
            uint32_t want = in ? inside : 0xff000000u, got = words[(uint64_t)y * w + x];
            if (got != want) {
                printf("probe-window: frame %d pixel %ld (%d, %d) is %08x, expected %08x\n", frame,
                       (long)((uint64_t)y * w + x), (int)x, (int)y, got, want);
                return 4;
            }
        }
    *out_w = (int)w;
    *out_h = (int)h;
    return 0;
}

int failed(const char* why) {
    printf("probe-window: FAILED (%s)\n", why);
    return 1;
}

// Incremented by the vsync thread, hence the atomic load. It must have static lifetime: the thread
// keeps the pointer and goes on ticking after the probe returns.
int32_t g_ticks;

int ticks_now() { return __atomic_load_n(&g_ticks, __ATOMIC_ACQUIRE); }

// Polls every millisecond until the counter moves; the value it moved to.
int next_tick() {
    // Returning just after a change puts the caller at a tick's edge. The counter must be bound
    // first, or the loop would not end.
    int t0 = ticks_now(), t;
    while ((t = ticks_now()) == t0) plat_sleep_ms(1);
    return t;
}

}  // namespace

// Returns 0 when all checks pass and 1 at the first that fails.
int probe_window() {
    // The probe runs with the validation layer unless the setting says otherwise.
    if (!cfg_is_set("QUIL_VK_VALIDATION")) plat_setenv("QUIL_VK_VALIDATION", "1");
    gfx_window_start();
    if (!vk_ctx()) return failed("no Vulkan device");
    vk_present_capture(1);
    Source src = {};
    if (!source_create(&src)) return failed("source image");
    int w = 0, h = 0, exact = 0;
    for (int i = 0; i < kFrames; i++, exact++)
        if (present_and_check(&src, i == 0, i, &w, &h)) return failed("presented pixels differ");
    printf("probe-window: %d presents, readback %dx%d exact\n", exact, w, h);

    // Only the growth is compared, as the window may have had focus messages before. Each probe
    // call returns after the window thread handled its message, so the state can be read at once.
    uint32_t msgs = gfx_window_focus_messages();
    wsys_probe_focus(0);
    int off = gfx_window_focused();
    wsys_probe_focus(1);
    int on = gfx_window_focused();
    uint32_t grown = gfx_window_focus_messages() - msgs;
    if (off != 0 || on != 1 || grown != 2) {
        printf("probe-window: focus off=%d on=%d messages=%u\n", off, on, grown);
        return failed("focus");
    }
    printf("probe-window: focus off/on pushed 2 messages (15)\n");

    wsys_probe_escape();
    int esc = input_cursor_released();
    wsys_probe_click(0);
    int click = input_cursor_released();
    wsys_probe_click(1);
    int client = input_cursor_released();
    wsys_probe_click(2);
    int caption = input_cursor_released();
    wsys_probe_focus(0);
    wsys_probe_focus(1);
    int again = input_cursor_released();
    // Esc goes through the menu's handler too; a menu left open is closed before the next checks.
    if (menu_is_open()) menu_toggle();
    if (esc != 1 || click != 0 || client != 0 || caption != 1 || again != 0) {
        printf("probe-window: released esc=%d click=%d client=%d caption=%d reactivated=%d\n", esc, click, client, caption,
               again);
        return failed("cursor release");
    }
    printf("probe-window: cursor released by Esc and title bar activation, recaptured by a click\n");

    gfx_window_resize(1280, 720);
    int cw = 0, ch = 0;
    // The size really obtained, which need not be 1280x720; the readback is compared with this
    // one.
    wsys_client_size(&cw, &ch);
    for (int i = kFrames; i < kFrames + 10; i++)
        if (present_and_check(&src, 0, i, &w, &h)) return failed("presents after resize");
    if (w != cw || h != ch) {
        printf("probe-window: readback %dx%d, client area %dx%d\n", w, h, cw, ch);
        return failed("swapchain size after resize");
    }
    printf("probe-window: resized to %dx%d, presents still exact\n", w, h);

    vk_present_capture(0);
    gfx_vsync_bind_counter(&g_ticks);
    // Both ends of the measurement lie on a tick's edge, so it spans whole ticks: about 301 in
    // 5.017 s. Arbitrary ends could miscount by one tick, or 0.2 Hz over five seconds.
    int t0 = next_tick();
    uint64_t ns0 = plat_now_ns();
    plat_sleep_ms(5000);
    int t1 = next_tick();
    uint64_t ns1 = plat_now_ns();
    long ticks = (long)(t1 - t0);
    double secs = (ns1 - ns0) / 1e9, rate = ticks / secs;
    printf("probe-window: vsync %ld ticks in %.3f s = %.3f Hz\n", ticks, secs, rate);
    if (rate < 59.7 || rate > 60.3) return failed("vsync rate");

    source_destroy(&src);
    vk_shutdown();
    // Read after the teardown, so that errors reported during it count as well.
    long errors = vk_validation_errors_total();
    char sv[96];
    printf("probe-window: %s\n", vk_sync_validation_text(sv, sizeof sv));
    if (errors) {
        printf("probe-window: FAILED (%ld validation errors)\n", errors);
        return 1;
    }
    printf("probe-window: passed (%d frames, %ld validation errors, vsync %.1f Hz)\n", exact, errors, rate);
    return 0;
}
