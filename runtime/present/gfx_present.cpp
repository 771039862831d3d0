// The present path: the window's surface and swapchain, two frame slots of command buffers,
// fences and semaphores, the scaling of the game's picture into the swapchain image (or an
// upscaler's work in its place), the overlay menu on top, captures for probes and test shots,
// the flight recorder's thumbnails, the queue lock, and the window state other threads read.
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include <atomic>

#include "platform/plat.h"
#include "runtime/core/cfg.h"
#include "runtime/core/png.h"
#include "runtime/core/rt.h"
#include "runtime/core/run_hooks.h"
#include "runtime/nvn/gfx.h"
#include "runtime/present/perf.h"
#include "runtime/present/present.h"
#include "runtime/present/present_internal.h"
#include "runtime/services/ov_system.h"
#include "runtime/vk/vk.h"
#include "runtime/vk/vk_rec.h"

namespace {

// Five seconds in nanoseconds. It bounds the wait for a slot's earlier submit, where running out
// drops the frame, and the wait for a capture, where running out drops the captured pixels.
constexpr uint64_t kFenceWaitNs = 5000000000ull;
constexpr uint64_t kAcquireWaitNs = 1000000000ull;
// The size of the per-image arrays and the capacity given to vk_fg_images. VK_INCOMPLETE is
// accepted there, so a swapchain with more images fills 16 entries, and present_image drops a
// frame whose image index lies beyond g_sc_n.
constexpr uint32_t kMaxImages = 16;

// Locks are taken in the order g_start_lock, g_pl, g_ql. present_image calls gfx_window_start
// before it takes g_pl for this reason; calling it with g_pl held could deadlock against a thread
// that is starting the window.
PlatRMutex g_start_lock;
bool g_started;
int g_opened;   // the window was opened (it outlives a release)
PlatRMutex g_pl;   // the present lock
PlatRMutex g_ql;   // the queue lock

VkSurfaceKHR g_surface;
// Owned here, unless frame generation made it: then vk_fg_shutdown or vk_fg_release disposes of
// it, and destroy_swapchain_fn is not called on it.
VkSwapchainKHR g_sc;
uint32_t g_sc_n;
VkImage g_sc_img[kMaxImages];
VkImageView g_sc_view[kMaxImages];
// One per swapchain image, not per frame slot. A slot's fence says nothing about when the present
// has finished waiting on its semaphore, while getting the same image back from an acquire does.
VkSemaphore g_render_done[kMaxImages];
VkFormat g_sc_fmt;
VkExtent2D g_sc_ext;
VkCommandPool g_pool;
VkCommandBuffer g_cb[2];
VkFence g_fence[2];
// The overlay menu's hooks (a test puts its own in their place).
int (*g_menu_frame)(uint64_t, const MenuTarget*, const char**) = menu_overlay_frame;
void (*g_menu_draw)(VkCommandBuffer) = menu_overlay_draw;
// One per frame slot, since the image index is known only after the acquire that signals the
// semaphore.
VkSemaphore g_acquire[2];
// Counts the frames that got as far as a submit; its low bit picks the slot, so frames 0, 1, 2, 3
// use slots 0, 1, 0, 1.
std::atomic<uint32_t> g_frame;
// Set while a submitted image waits to be presented; g_flip_idx means something only while this is
// true.
bool g_flip_on;
uint32_t g_flip_idx;
// A request to rebuild the swapchain at the next present. It may be set without g_pl, and
// create_swapchain clears it only on success, so a failed rebuild is tried again.
std::atomic<uint32_t> g_dirty;
// How the last picture was scaled: 0 copied at equal size, 1 bilinear, 2 drawn by vk_fsr_record, 3
// bilinear because FSR was chosen but the picture is not enlarged. The menu gets it before the
// current frame is scaled, so it sees the previous frame's value.
int g_scaler;
std::atomic<const char*> g_present_got{""};
int g_mode_chosen = -1;   // the present mode chosen last time, -1 before the first

std::atomic<int> g_capture;
VkBuffer g_cap_buf;
VmaAllocation g_cap_alloc;
uint64_t g_cap_size;
uint8_t* g_cap_ptr;
uint8_t g_cap_valid;
uint32_t g_cap_w, g_cap_h;

uint32_t g_th_n;
// The frame number whose finished pixels lie at each ring position, 0 for none. Frame f goes to
// position f % g_th_n, so a reader must compare the tag to know whether a later frame has taken
// the place.
uint64_t* g_th_tag;
// The frame a slot's command buffer is copying into the ring. It moves to g_th_tag after that
// slot's fence has been waited for, as the bytes may be incomplete until then.
uint64_t g_th_pending[2];
// The number the next present's thumbnail gets, 0 for no thumbnail. It is used up by one present.
uint64_t g_th_frame;
VkBuffer g_th_buf;
VmaAllocation g_th_alloc;
uint8_t* g_th_ptr;
VkImage g_th_img;
VmaAllocation g_th_img_alloc;
VkFormat g_th_fmt;
bool g_th_failed;

struct LiveSettings {
    int seen;
    bool started;
    char present[16];
    int fg;
} g_live;

// Window state written by the window thread.
std::atomic<int> g_focused{1};
std::atomic<uint32_t> g_focus_msgs;
// In thousandths of a hertz, so that a rate such as 59.94 Hz fits an atomic integer as 59940.
std::atomic<int32_t> g_rate_mhz;

bool bgra_format(int32_t f) { return f == VK_FORMAT_B8G8R8A8_UNORM || f == VK_FORMAT_B8G8R8A8_SRGB; }

void device_wait_idle(VkDevice device) {
    // The entry point from vk_dlss_proc goes first, as with the swapchain functions below, and the
    // plain Vulkan one serves when there is none. Vulkan wants no other use of the device's queues
    // during this call, so the callers hold the queue lock.
    auto idle = (PFN_vkDeviceWaitIdle)vk_dlss_proc("vkDeviceWaitIdle");
    (idle ? idle : vkDeviceWaitIdle)(device);
}

PFN_vkCreateSwapchainKHR create_swapchain_fn() {
    auto f = (PFN_vkCreateSwapchainKHR)vk_dlss_proc("vkCreateSwapchainKHR");
    return f ? f : vkCreateSwapchainKHR;
}

PFN_vkDestroySwapchainKHR destroy_swapchain_fn() {
    auto f = (PFN_vkDestroySwapchainKHR)vk_dlss_proc("vkDestroySwapchainKHR");
    return f ? f : vkDestroySwapchainKHR;
}

// Caller holds g_pl.
void destroy_capture() {
    if (g_cap_buf) vmaDestroyBuffer(g_vk.vma, g_cap_buf, g_cap_alloc);
    g_cap_buf = VK_NULL_HANDLE;
    g_cap_alloc = nullptr;
    g_cap_ptr = nullptr;
    g_cap_size = 0;
    g_cap_valid = 0;
}

void destroy_thumbs() {
    if (g_th_buf) vmaDestroyBuffer(g_vk.vma, g_th_buf, g_th_alloc);
    if (g_th_img) vmaDestroyImage(g_vk.vma, g_th_img, g_th_img_alloc);
    g_th_buf = VK_NULL_HANDLE;
    g_th_alloc = nullptr;
    g_th_ptr = nullptr;
    g_th_img = VK_NULL_HANDLE;
    g_th_img_alloc = nullptr;
    // The buffer behind the tags is gone, so none may claim a frame. The array itself and g_th_n
    // stay, which lets thumbs_ready build the ring again after a restart.
    if (g_th_tag) memset(g_th_tag, 0, sizeof *g_th_tag * g_th_n);
    g_th_pending[0] = g_th_pending[1] = 0;
}

// The image objects of the current swapchain; caller holds g_pl and the device is idle.
void destroy_image_objects(VkDevice device) {
    for (uint32_t i = 0; i < g_sc_n; i++) {
        if (g_render_done[i]) vkDestroySemaphore(device, g_render_done[i], nullptr);
        if (g_sc_view[i]) vkDestroyImageView(device, g_sc_view[i], nullptr);
        g_render_done[i] = VK_NULL_HANDLE;
        g_sc_view[i] = VK_NULL_HANDLE;
        // The images belong to the swapchain and go with it, so the handle is just forgotten.
        g_sc_img[i] = VK_NULL_HANDLE;
    }
    g_sc_n = 0;
}

// Presents what the last blit submitted; caller holds g_pl.
void flip_locked() {
    if (!g_flip_on) return;
    // Cleared before the present is tried, so one submit is presented at most once, even when the
    // call fails or the swapchain is gone.
    g_flip_on = false;
    if (!g_sc) return;
    VkPresentInfoKHR pi = {VK_STRUCTURE_TYPE_PRESENT_INFO_KHR};
    pi.waitSemaphoreCount = 1;
    pi.pWaitSemaphores = &g_render_done[g_flip_idx];
    pi.swapchainCount = 1;
    pi.pSwapchains = &g_sc;
    pi.pImageIndices = &g_flip_idx;
    vk_queue_lock();
    VkResult r = vk_fg_present(g_vk.gfx_queue, &pi);
    vk_queue_unlock();
    vk_device_fault_report(r);
    // Both results mean the surface has changed. The rebuild waits for the next present_image,
    // because this function also runs inside create_swapchain.
    if (r == VK_SUBOPTIMAL_KHR || r == VK_ERROR_OUT_OF_DATE_KHR) g_dirty.store(1);
}

// 1 when a new swapchain is in place; caller holds g_pl.
int create_swapchain() {
    // An image still waiting belongs to the swapchain about to be replaced, and its semaphore is
    // destroyed below, so it has to be presented first.
    flip_locked();
    VkCtx* c = vk_ctx();
    if (!c || !g_surface) return 0;
    VkSurfaceCapabilitiesKHR caps;
    if (vkGetPhysicalDeviceSurfaceCapabilitiesKHR(c->phys, g_surface, &caps) != VK_SUCCESS) return 0;
    int cw = 0, ch = 0;
    wsys_client_size(&cw, &ch);
    VkExtent2D ext = gfx_swap_extent(&caps, cw, ch);
    // A window without area cannot have a swapchain. The old one stays in place and g_dirty is not
    // cleared, so a later present tries again.
    if (!ext.width || !ext.height) return 0;
    VkSurfaceFormatKHR formats[64];
    uint32_t nf = 64;
    VkResult r = vkGetPhysicalDeviceSurfaceFormatsKHR(c->phys, g_surface, &nf, formats);
    // VK_INCOMPLETE means there are more than 64 formats; the 64 received are enough to choose
    // from.
    if ((r != VK_SUCCESS && r != VK_INCOMPLETE) || !nf) {
        rt_log("gfx: the surface reports no formats (%d)", r);
        return 0;
    }
    const VkSurfaceFormatKHR fmt = formats[gfx_pick_format(formats, nf)];

    // Held until the new image objects are in place, so no other thread that takes this lock can
    // submit between the idle wait and the destruction of the old objects. The failure path below
    // has to unlock too.
    vk_queue_lock();
    device_wait_idle(c->device);
    VkSwapchainKHR old = g_sc;
    if (vk_fg_active() && !vk_fg_wanted()) {
        vk_fg_shutdown(c);
        g_sc = old = VK_NULL_HANDLE;   // frame generation owned it
    }
    VkSwapchainCreateInfoKHR ci = {VK_STRUCTURE_TYPE_SWAPCHAIN_CREATE_INFO_KHR};
    ci.surface = g_surface;
    ci.minImageCount = gfx_image_count(&caps);
    ci.imageFormat = fmt.format;
    ci.imageColorSpace = fmt.colorSpace;
    ci.imageExtent = ext;
    ci.imageArrayLayers = 1;
    // Colour attachment is for the menu, transfer destination for the clear and the blit, transfer
    // source for captures and thumbnails.
    ci.imageUsage = VK_IMAGE_USAGE_COLOR_ATTACHMENT_BIT | VK_IMAGE_USAGE_TRANSFER_SRC_BIT | VK_IMAGE_USAGE_TRANSFER_DST_BIT;
    ci.imageSharingMode = VK_SHARING_MODE_EXCLUSIVE;
    ci.preTransform = caps.currentTransform;
    ci.compositeAlpha = VK_COMPOSITE_ALPHA_OPAQUE_BIT_KHR;
    const char* setting = cfg_value("QUIL_VK_PRESENT");
    VkPresentModeKHR modes[16];
    uint32_t nm = 16;
    r = vkGetPhysicalDeviceSurfacePresentModesKHR(c->phys, g_surface, &nm, modes);
    // With no modes listed, gfx_pick_present_mode answers FIFO, the mode Vulkan requires of every
    // surface.
    if (r != VK_SUCCESS && r != VK_INCOMPLETE) nm = 0;
    ci.presentMode = gfx_pick_present_mode(setting, modes, nm);
    ci.clipped = VK_TRUE;
    ci.oldSwapchain = old;
    g_present_got.store(gfx_present_mode_name(ci.presentMode));
    if ((int)ci.presentMode != g_mode_chosen) {
        g_mode_chosen = (int)ci.presentMode;
        rt_log("gfx: present mode %s (QUIL_VK_PRESENT=%s)", gfx_present_mode_name(ci.presentMode), setting);
    }

    VkSwapchainKHR sc = VK_NULL_HANDLE;
    bool by_fg = false;
    if (vk_fg_wanted()) {
        // A positive result means frame generation made the swapchain. Zero falls through to the
        // plain creation with the old swapchain as oldSwapchain. A negative one also falls
        // through, but the old handle is treated as gone and is neither passed on nor destroyed.
        int fr = vk_fg_swapchain(c, &ci, &sc);
        if (fr > 0) {
            by_fg = true;
        } else if (fr < 0) {
            g_sc = VK_NULL_HANDLE;
            ci.oldSwapchain = VK_NULL_HANDLE;
            old = VK_NULL_HANDLE;
        }
    }
    if (!by_fg) {
        r = create_swapchain_fn()(c->device, &ci, nullptr, &sc);
        if (r != VK_SUCCESS) {
            rt_log("gfx: vkCreateSwapchainKHR failed (%d)", r);
            g_sc = old;
            vk_queue_unlock();
            return 0;
        }
    }
    // This must come before vk_fg_images, since it walks the old g_sc_n and clears g_sc_img, which
    // the new images are about to fill.
    destroy_image_objects(c->device);
    if (!by_fg && old) destroy_swapchain_fn()(c->device, old, nullptr);
    g_sc = sc;
    g_sc_fmt = fmt.format;
    g_sc_ext = ext;
    uint32_t n = kMaxImages;
    r = vk_fg_images(c->device, sc, &n, g_sc_img);
    if (r != VK_SUCCESS && r != VK_INCOMPLETE) n = 0;
    g_sc_n = n;
    rt_log("gfx: swapchain ready, %u images, frame generation %s", n, vk_fg_active() ? "on" : "off");
    for (uint32_t i = 0; i < n; i++) {
        VkSemaphoreCreateInfo si = {VK_STRUCTURE_TYPE_SEMAPHORE_CREATE_INFO};
        if (vkCreateSemaphore(c->device, &si, nullptr, &g_render_done[i]) != VK_SUCCESS) g_render_done[i] = VK_NULL_HANDLE;
        VkImageViewCreateInfo vi = {VK_STRUCTURE_TYPE_IMAGE_VIEW_CREATE_INFO};
        vi.image = g_sc_img[i];
        vi.viewType = VK_IMAGE_VIEW_TYPE_2D;
        vi.format = fmt.format;
        vi.subresourceRange = {VK_IMAGE_ASPECT_COLOR_BIT, 0, 1, 0, 1};
        // A missing view costs just the menu on that image: present_image tests the view before it
        // asks for the menu, and the blit needs none.
        if (vkCreateImageView(c->device, &vi, nullptr, &g_sc_view[i]) != VK_SUCCESS) g_sc_view[i] = VK_NULL_HANDLE;
    }
    // The capture buffer was sized for the old extent, and its pixels are read with g_sc_fmt,
    // which may have changed. capture_ready makes a new one when needed.
    destroy_capture();
    vk_queue_unlock();
    g_dirty.store(0);
    return 1;
}

// Where the swapchain image is, for the next barrier.
struct ImageState {
    VkImageLayout layout;
    VkPipelineStageFlags2 stage;
    VkAccessFlags2 access;
};

void barrier(VkCommandBuffer cb, VkImage image, ImageState* from, VkImageLayout layout, VkPipelineStageFlags2 stage,
             VkAccessFlags2 access) {
    // The remembered state is the source of this barrier and is then replaced by the target. Calls
    // on one image thus chain: the present starts at UNDEFINED, goes to TRANSFER_DST, perhaps
    // COLOR_ATTACHMENT and TRANSFER_SRC, and ends at PRESENT_SRC, with any step free to be left
    // out.
    rc_image_barrier(cb, image, from->stage, from->access, from->layout, stage, access, layout);
    *from = {layout, stage, access};
}

// What a host-visible, mapped transfer-destination buffer of `size` bytes is made with.
void host_buffer_info(uint64_t size, VkBufferCreateInfo* bi, VmaAllocationCreateInfo* ai) {
    *bi = {VK_STRUCTURE_TYPE_BUFFER_CREATE_INFO};
    bi->size = size;
    bi->usage = VK_BUFFER_USAGE_TRANSFER_DST_BIT;
    *ai = {};
    ai->usage = VMA_MEMORY_USAGE_AUTO_PREFER_HOST;
    // Mapped for its whole life, so no map calls are needed. The random-access flag asks VMA for
    // memory the CPU can read well, as these buffers are read back. host_heap_size uses the same
    // description, so it asks about the heap such a buffer would come from.
    ai->flags = VMA_ALLOCATION_CREATE_MAPPED_BIT | VMA_ALLOCATION_CREATE_HOST_ACCESS_RANDOM_BIT;
}

// Such a buffer; 1 when made.
int host_buffer(uint64_t size, VkBuffer* buf, VmaAllocation* alloc, uint8_t** ptr) {
    VkBufferCreateInfo bi;
    VmaAllocationCreateInfo ai;
    host_buffer_info(size, &bi, &ai);
    // The mapped pointer may still be null on success, which is why both callers test it and
    // destroy the buffer then.
    VmaAllocationInfo info = {};
    if (vmaCreateBuffer(g_vk.vma, &bi, &ai, buf, alloc, &info) != VK_SUCCESS) {
        *buf = VK_NULL_HANDLE;
        *alloc = nullptr;
        return 0;
    }
    *ptr = (uint8_t*)info.pMappedData;
    return 1;
}

// The capture buffer for the current extent; 1 when ready.
int capture_ready() {
    uint64_t size = (uint64_t)g_sc_ext.width * g_sc_ext.height * 4;
    // Width times height times 4 bytes, 8294400 for 1920x1080. The buffer is kept from frame to
    // frame while that size holds.
    if (g_cap_buf && g_cap_size == size && g_cap_ptr) return 1;
    destroy_capture();
    if (!host_buffer(size, &g_cap_buf, &g_cap_alloc, &g_cap_ptr)) return 0;
    if (!g_cap_ptr) {
        destroy_capture();
        return 0;
    }
    g_cap_size = size;
    return 1;
}

// The heap a host-visible transfer buffer of `size` bytes would come from, 0 when unknown.
uint64_t host_heap_size(uint64_t size) {
    VkBufferCreateInfo bi;
    VmaAllocationCreateInfo ai;
    host_buffer_info(size, &bi, &ai);
    uint32_t type = 0;
    if (vmaFindMemoryTypeIndexForBufferInfo(g_vk.vma, &bi, &ai, &type) != VK_SUCCESS) return 0;
    return g_vk.mem_props.memoryHeaps[g_vk.mem_props.memoryTypes[type].heapIndex].size;
}

// The thumbnail ring and image; 1 when both are ready for this present.
int thumbs_ready() {
    // g_th_failed stops further tries, so a failed allocation is logged once and not at each
    // present.
    if (!g_th_n || g_th_failed || !g_th_frame) return 0;
    if (!g_th_buf) {
        uint32_t fit = gfx_thumbs_fit(g_th_n, host_heap_size(GFX_THUMB_BYTES), GFX_THUMB_BYTES);
        if (fit < g_th_n) {
            rt_log("gfx: flight thumbnails: %u asked, %u fit in half of the host-visible heap", g_th_n, fit);
            // The ring may shrink here because no tag is set while there is no buffer; later on, a
            // changed modulus would put the stored frames at wrong positions. The tag array keeps
            // its first, larger size.
            g_th_n = fit;
        }
        uint64_t size = (uint64_t)g_th_n * GFX_THUMB_BYTES;
        if (!g_th_n || !host_buffer(size, &g_th_buf, &g_th_alloc, &g_th_ptr) || !g_th_ptr) {
            if (g_th_buf) vmaDestroyBuffer(g_vk.vma, g_th_buf, g_th_alloc);
            g_th_buf = VK_NULL_HANDLE;
            g_th_alloc = nullptr;
            g_th_ptr = nullptr;
            g_th_failed = true;
            rt_log("gfx: flight thumbnails off: no host-visible ring of %llu MB", (unsigned long long)(size >> 20));
            return 0;
        }
    }
    // The thumbnail image has the swapchain's format so that the copied bytes have the same
    // channel order. The old image is idle by now: g_sc_fmt changes only in create_swapchain,
    // after the device was waited for.
    if (g_th_img && g_th_fmt != g_sc_fmt) {
        vmaDestroyImage(g_vk.vma, g_th_img, g_th_img_alloc);
        g_th_img = VK_NULL_HANDLE;
        g_th_img_alloc = nullptr;
    }
    if (!g_th_img) {
        if (!gfx_transfer_image(g_sc_fmt, GFX_THUMB_W, GFX_THUMB_H, &g_th_img, &g_th_img_alloc)) {
            g_th_failed = true;
            rt_log("gfx: flight thumbnails off: no %ux%u image", GFX_THUMB_W, GFX_THUMB_H);
            return 0;
        }
        g_th_fmt = g_sc_fmt;
    }
    return 1;
}

// Live settings: a changed present mode or frame-generation wish rebuilds the swapchain; every
// settings change asks the window to apply its settings again.
void live_settings() {
    int v = cfg_version();
    if (g_live.started && v == g_live.seen) return;
    g_live.seen = v;
    char present[16];
    snprintf(present, sizeof present, "%s", cfg_value("QUIL_VK_PRESENT"));
    int fg = cfg_bool("QUIL_FRAME_GEN") && cfg_bool("QUIL_FSR3");
    // The first look just remembers the values, as the window and swapchain were made moments ago.
    // gfx_window_release_vk clears g_live, so a restart begins here again.
    if (!g_live.started) {
        g_live.started = true;
        memcpy(g_live.present, present, sizeof present);
        g_live.fg = fg;
        return;
    }
    if (strncmp(present, g_live.present, 15) != 0 || fg != g_live.fg) {
        memcpy(g_live.present, present, sizeof present);
        g_live.fg = fg;
        // This frame already holds an acquired image, so the rebuild is left to the next present.
        g_dirty.store(1);
    }
    gfx_window_apply_settings();
}

// The test shot of the menu: the captured pixels as RGB(A) with alpha 255.
void write_shot(const char* path) {
    uint64_t n = (uint64_t)g_cap_w * g_cap_h;
    uint8_t* rgba = (uint8_t*)malloc((size_t)n * 4);
    if (!rgba) return;
    // Works on a copy, because vk_present_captured may still hand out the captured pixels in the
    // swapchain's own channel order.
    memcpy(rgba, g_cap_ptr, (size_t)n * 4);
    bool swap = bgra_format(g_sc_fmt);
    for (uint64_t i = 0; i < n; i++) {
        uint8_t* p = rgba + i * 4;
        if (swap) {
            uint8_t t = p[0];
            p[0] = p[2];
            p[2] = t;
        }
        p[3] = 255;
    }
    rt_write_png(path, rgba, g_cap_w, g_cap_h);
    free(rgba);
    rt_log("gfx: menu test shot %s (%dx%d)", path, (int)g_cap_w, (int)g_cap_h);
}

void present_image(VkImage image, VkImageLayout layout, VkFormat format, uint32_t width, uint32_t height,
                   const int32_t* crop, int defer) {
    // Presents one picture: wait for the slot's fence, acquire an image, record the scaling, menu
    // and copies, submit, and present unless deferred. g_pl is held from here to the out label, so
    // each early exit must go there. Exits before the fence reset drop the frame without using up
    // the slot. width and height are the size of the whole source image, and crop may be null.
    gfx_window_start();
    plat_rmutex_lock(&g_pl);
    // Presents a deferred frame whose flip has not come yet; the submit below would overwrite
    // g_flip_idx and that image would never be given back.
    flip_locked();
    VkCtx* c = vk_ctx();
    if (!c) goto out;
    if (!g_sc || g_dirty.load()) {
        // A failed rebuild is tolerable while an old swapchain exists: the frame goes on with it.
        // While minimized no rebuild is tried and the frame is dropped below.
        if (!wsys_minimized() && !create_swapchain() && !g_sc) goto out;
    }
    if (wsys_minimized() || !g_sc) goto out;
    {
        const uint32_t slot = g_frame.load() & 1;
        // Past this wait the GPU is done with the slot's command buffer and its acquire semaphore,
        // and both can be used again.
        VkResult r = vkWaitForFences(c->device, 1, &g_fence[slot], VK_TRUE, kFenceWaitNs);
        if (r != VK_SUCCESS) {
            vk_device_fault_report(r);
            if (r == VK_TIMEOUT)
                rt_log("gfx: present fence wait timed out");
            else
                rt_log("gfx: present fence wait failed (%d)", r);
            goto out;
        }
        uint32_t idx = 0;
        r = vk_fg_acquire(c->device, g_sc, kAcquireWaitNs, g_acquire[slot], VK_NULL_HANDLE, &idx);
        if (r == VK_ERROR_OUT_OF_DATE_KHR) {
            g_dirty.store(1);
            // An out-of-date acquire gives no image and leaves the semaphore unsignaled, so the
            // same semaphore serves the second try.
            if (!create_swapchain()) goto out;
            r = vk_fg_acquire(c->device, g_sc, kAcquireWaitNs, g_acquire[slot], VK_NULL_HANDLE, &idx);
        }
        vk_device_fault_report(r);
        if (r == VK_SUBOPTIMAL_KHR) {
            // A suboptimal image was really acquired and its semaphore will be signaled, so it has
            // to be used; the rebuild waits for the next present.
            g_dirty.store(1);
        } else if (r != VK_SUCCESS) {
            static std::atomic<int> told;
            if ((r == VK_TIMEOUT || r == VK_NOT_READY) && !told.exchange(1))
                rt_log("gfx: no swapchain image within 1 s; the frame is dropped (logged once)");
            goto out;
        }
        if (idx >= g_sc_n) goto out;
        // Reset only after the last exit that submits nothing. A fence reset earlier would stay
        // unsignaled after such an exit, and the slot's next wait would run its full 5 seconds.
        vkResetFences(c->device, 1, &g_fence[slot]);
        if (uint64_t pending = g_th_pending[slot]) {
            // The fence has passed, so the thumbnail copied by this slot's previous submit is
            // complete and vk_thumbs_read may find it.
            g_th_tag[pending % g_th_n] = pending;
            g_th_pending[slot] = 0;
        }

        int32_t src[4];
        gfx_source_rect(crop, width, height, src);
        live_settings();

        const uint64_t frames = __atomic_load_n(&gfx_counters.frames, __ATOMIC_RELAXED);
        MenuTarget mt = {c->instance, c->phys, c->device, c->gfx_family, c->gfx_queue, g_sc_fmt,
                         g_sc_ext.width, g_sc_ext.height, src[2], src[3], g_scaler};
        const char* shot = nullptr;
        int menu = g_sc_view[idx] ? g_menu_frame(frames, &mt, &shot) : 0;
        // A path set by the menu hook asks for a capture of this one frame, even when g_capture is
        // 0.
        int capture = (g_capture.load() || shot) && capture_ready();
        int thumbs = thumbs_ready();

        VkCommandBuffer cb = g_cb[slot];
        vkResetCommandBuffer(cb, 0);
        VkCommandBufferBeginInfo bi = {VK_STRUCTURE_TYPE_COMMAND_BUFFER_BEGIN_INFO};
        bi.flags = VK_COMMAND_BUFFER_USAGE_ONE_TIME_SUBMIT_BIT;
        vkBeginCommandBuffer(cb, &bi);
        vk_crumb(cb, VK_CRUMB_PRESENT, (uint32_t)frames);
        VkImage sc_img = g_sc_img[idx];
        // UNDEFINED gives up the image's old content, which is fine because the picture and the
        // black clear cover all of it. The transfer stage matches the stage at which the submit
        // waits for the acquire semaphore, so the layout change cannot run before the image is
        // available.
        ImageState st = {VK_IMAGE_LAYOUT_UNDEFINED, VK_PIPELINE_STAGE_2_TRANSFER_BIT, 0};
        barrier(cb, sc_img, &st, VK_IMAGE_LAYOUT_TRANSFER_DST_OPTIMAL, VK_PIPELINE_STAGE_2_TRANSFER_BIT,
                VK_ACCESS_2_TRANSFER_WRITE_BIT);
        int32_t pic[4];
        gfx_fit_rect(src[2], src[3], (int)g_sc_ext.width, (int)g_sc_ext.height, pic);
        // The picture leaves bars, so the whole image is made black first. The barrier after the
        // clear keeps the layout but orders the clear before the picture's write; without it the
        // two could overlap.
        if (pic[0] != 0 || pic[1] != 0 || pic[2] != (int32_t)g_sc_ext.width || pic[3] != (int32_t)g_sc_ext.height) {
            VkClearColorValue black = {{0.0f, 0.0f, 0.0f, 1.0f}};
            VkImageSubresourceRange range = {VK_IMAGE_ASPECT_COLOR_BIT, 0, 1, 0, 1};
            rc_vkCmdClearColorImage(cb, sc_img, VK_IMAGE_LAYOUT_TRANSFER_DST_OPTIMAL, &black, 1, &range);
            barrier(cb, sc_img, &st, VK_IMAGE_LAYOUT_TRANSFER_DST_OPTIMAL, VK_PIPELINE_STAGE_2_TRANSFER_BIT,
                    VK_ACCESS_2_TRANSFER_WRITE_BIT);
        }
        if (vk_fg_active()) {
            VkFsrFrame fr;
            vk_fg_frame(c, cb, vk_fsr3_frame_get(&fr) ? &fr : nullptr, pic);
        }
        const bool general = layout == VK_IMAGE_LAYOUT_GENERAL;
        bool drawn = false;
        if (general) {
            // vk_fsr_record is tried for pictures in the general layout; a false result leaves the
            // drawing to the blit below.
            drawn = vk_fsr_record(cb, slot, image, format, width, height, src, sc_img, pic[0], pic[1], pic[2], pic[3]);
            vk_dlss_fg_tick();
            if (drawn) {
                g_scaler = 2;
                // Which stage wrote the image is not visible from here, so the next barrier waits
                // for all commands and all writes.
                st = {VK_IMAGE_LAYOUT_TRANSFER_DST_OPTIMAL, VK_PIPELINE_STAGE_2_ALL_COMMANDS_BIT,
                      VK_ACCESS_2_MEMORY_WRITE_BIT};
            }
        } else {
            vk_dlss_fg_tick();
        }
        if (!drawn) {
            // FSR only enlarges: a picture made smaller is scaled bilinearly with FSR chosen, and
            // the overlay says why.
            const bool same = pic[2] == src[2] && pic[3] == src[3], smaller = pic[2] <= src[2] && pic[3] <= src[3];
            // With FSR chosen, 1920x1080 shown at 1280x720 gives 3, while 1280x720 shown at
            // 1920x1080 through this blit gives 1. Equal sizes give 0 whatever the setting.
            g_scaler = same ? 0 : smaller && strcmp(cfg_value("QUIL_UPSCALER"), "fsr") == 0 ? 3 : 1;
            VkImageBlit blit = {};
            blit.srcSubresource = {VK_IMAGE_ASPECT_COLOR_BIT, 0, 0, 1};
            blit.srcOffsets[0] = {src[0], src[1], 0};
            // The rectangles hold x, y, width and height, but a blit takes two corners, so the
            // second corner is the sum of both.
            blit.srcOffsets[1] = {src[0] + src[2], src[1] + src[3], 1};
            blit.dstSubresource = {VK_IMAGE_ASPECT_COLOR_BIT, 0, 0, 1};
            blit.dstOffsets[0] = {pic[0], pic[1], 0};
            blit.dstOffsets[1] = {pic[0] + pic[2], pic[1] + pic[3], 1};
            // The game's picture is read in the transfer layout and handed back in the general one.
            if (general)
                rc_image_barrier(cb, image, VK_PIPELINE_STAGE_2_ALL_COMMANDS_BIT, VK_ACCESS_2_MEMORY_WRITE_BIT,
                                 VK_IMAGE_LAYOUT_GENERAL, VK_PIPELINE_STAGE_2_TRANSFER_BIT, VK_ACCESS_2_TRANSFER_READ_BIT,
                                 VK_IMAGE_LAYOUT_TRANSFER_SRC_OPTIMAL);
            rc_vkCmdBlitImage(cb, image, VK_IMAGE_LAYOUT_TRANSFER_SRC_OPTIMAL, sc_img, VK_IMAGE_LAYOUT_TRANSFER_DST_OPTIMAL,
                              1, &blit, VK_FILTER_LINEAR);
            if (general)
                rc_image_barrier(cb, image, VK_PIPELINE_STAGE_2_TRANSFER_BIT, 0, VK_IMAGE_LAYOUT_TRANSFER_SRC_OPTIMAL,
                                 VK_PIPELINE_STAGE_2_ALL_COMMANDS_BIT,
                                 VK_ACCESS_2_MEMORY_READ_BIT | VK_ACCESS_2_MEMORY_WRITE_BIT, VK_IMAGE_LAYOUT_GENERAL);
        }
        if (menu) {
            barrier(cb, sc_img, &st, VK_IMAGE_LAYOUT_COLOR_ATTACHMENT_OPTIMAL, VK_PIPELINE_STAGE_2_COLOR_ATTACHMENT_OUTPUT_BIT,
                    VK_ACCESS_2_COLOR_ATTACHMENT_READ_BIT | VK_ACCESS_2_COLOR_ATTACHMENT_WRITE_BIT);
            VkRenderingAttachmentInfo att = {VK_STRUCTURE_TYPE_RENDERING_ATTACHMENT_INFO};
            att.imageView = g_sc_view[idx];
            att.imageLayout = VK_IMAGE_LAYOUT_COLOR_ATTACHMENT_OPTIMAL;
            // LOAD keeps the picture already in the image; the menu is drawn over it.
            att.loadOp = VK_ATTACHMENT_LOAD_OP_LOAD;
            att.storeOp = VK_ATTACHMENT_STORE_OP_STORE;
            VkRenderingInfo ri = {VK_STRUCTURE_TYPE_RENDERING_INFO};
            ri.renderArea = {{0, 0}, g_sc_ext};
            ri.layerCount = 1;
            ri.colorAttachmentCount = 1;
            ri.pColorAttachments = &att;
            rc_vkCmdBeginRendering(cb, &ri);
            g_menu_draw(cb);
            rc_vkCmdEndRendering(cb);
        }
        if (capture || thumbs) {
            barrier(cb, sc_img, &st, VK_IMAGE_LAYOUT_TRANSFER_SRC_OPTIMAL, VK_PIPELINE_STAGE_2_TRANSFER_BIT,
                    VK_ACCESS_2_TRANSFER_READ_BIT);
        }
        if (capture) {
            VkBufferImageCopy copy = {};
            copy.imageSubresource = {VK_IMAGE_ASPECT_COLOR_BIT, 0, 0, 1};
            copy.imageExtent = {g_sc_ext.width, g_sc_ext.height, 1};
            rc_vkCmdCopyImageToBuffer(cb, sc_img, VK_IMAGE_LAYOUT_TRANSFER_SRC_OPTIMAL, g_cap_buf, 1, &copy);
        }
        if (thumbs) {
            const uint32_t k = (uint32_t)(g_th_frame % g_th_n);
            // The position is about to be overwritten, so its old tag goes now. Until the slot's
            // fence has passed, a reader gets a miss and not a mix of two frames.
            g_th_tag[k] = 0;
            ImageState ts = {VK_IMAGE_LAYOUT_UNDEFINED, VK_PIPELINE_STAGE_2_TRANSFER_BIT, 0};
            barrier(cb, g_th_img, &ts, VK_IMAGE_LAYOUT_TRANSFER_DST_OPTIMAL, VK_PIPELINE_STAGE_2_TRANSFER_BIT,
                    VK_ACCESS_2_TRANSFER_WRITE_BIT);
            VkImageBlit blit = {};
            blit.srcSubresource = {VK_IMAGE_ASPECT_COLOR_BIT, 0, 0, 1};
            // The first corners stay at zero from the initializer. The whole swapchain image is
            // shrunk, so bars and menu appear in the thumbnail too, stretched to its shape if the
            // window has another.
            blit.srcOffsets[1] = {(int32_t)g_sc_ext.width, (int32_t)g_sc_ext.height, 1};
            blit.dstSubresource = {VK_IMAGE_ASPECT_COLOR_BIT, 0, 0, 1};
            blit.dstOffsets[1] = {(int32_t)GFX_THUMB_W, (int32_t)GFX_THUMB_H, 1};
            rc_vkCmdBlitImage(cb, sc_img, VK_IMAGE_LAYOUT_TRANSFER_SRC_OPTIMAL, g_th_img,
                              VK_IMAGE_LAYOUT_TRANSFER_DST_OPTIMAL, 1, &blit, VK_FILTER_LINEAR);
            barrier(cb, g_th_img, &ts, VK_IMAGE_LAYOUT_TRANSFER_SRC_OPTIMAL, VK_PIPELINE_STAGE_2_TRANSFER_BIT,
                    VK_ACCESS_2_TRANSFER_READ_BIT);
            VkBufferImageCopy copy = {};
            copy.bufferOffset = (uint64_t)k * GFX_THUMB_BYTES;
            copy.imageSubresource = {VK_IMAGE_ASPECT_COLOR_BIT, 0, 0, 1};
            copy.imageExtent = {GFX_THUMB_W, GFX_THUMB_H, 1};
            rc_vkCmdCopyImageToBuffer(cb, g_th_img, VK_IMAGE_LAYOUT_TRANSFER_SRC_OPTIMAL, g_th_buf, 1, &copy);
            g_th_pending[slot] = g_th_frame;
            // One number makes one thumbnail; without a new vk_thumbs_frame call the next present
            // records none.
            g_th_frame = 0;
        }
        if (capture || thumbs)
            rc_memory_barrier(cb, VK_PIPELINE_STAGE_2_TRANSFER_BIT, VK_ACCESS_2_TRANSFER_WRITE_BIT,
                              VK_PIPELINE_STAGE_2_HOST_BIT, VK_ACCESS_2_HOST_READ_BIT);
        // No later stage or access is named because the present is ordered by the render-done
        // semaphore and not by this barrier.
        barrier(cb, sc_img, &st, VK_IMAGE_LAYOUT_PRESENT_SRC_KHR, VK_PIPELINE_STAGE_2_NONE, 0);
        vk_crumb(cb, VK_CRUMB_PRESENT_END, (uint32_t)frames);
        vkEndCommandBuffer(cb);

        VkSemaphoreSubmitInfo wait = {VK_STRUCTURE_TYPE_SEMAPHORE_SUBMIT_INFO};
        wait.semaphore = g_acquire[slot];
        // Commands before the transfer stage need not wait for the image; its first barrier,
        // starting at this stage, does.
        wait.stageMask = VK_PIPELINE_STAGE_2_TRANSFER_BIT;
        VkSemaphoreSubmitInfo signal = {VK_STRUCTURE_TYPE_SEMAPHORE_SUBMIT_INFO};
        signal.semaphore = g_render_done[idx];
        signal.stageMask = VK_PIPELINE_STAGE_2_ALL_COMMANDS_BIT;
        VkCommandBufferSubmitInfo cbi = {VK_STRUCTURE_TYPE_COMMAND_BUFFER_SUBMIT_INFO};
        cbi.commandBuffer = cb;
        VkSubmitInfo2 si = {VK_STRUCTURE_TYPE_SUBMIT_INFO_2};
        si.waitSemaphoreInfoCount = 1;
        si.pWaitSemaphoreInfos = &wait;
        si.commandBufferInfoCount = 1;
        si.pCommandBufferInfos = &cbi;
        si.signalSemaphoreInfoCount = 1;
        si.pSignalSemaphoreInfos = &signal;
        vk_queue_lock();
        r = vkQueueSubmit2(c->gfx_queue, 1, &si, g_fence[slot]);
        vk_queue_unlock();
        const bool submitted = r == VK_SUCCESS;
        if (!submitted) {
            vk_device_fault_report(r);
            rt_log("gfx: present submit failed (%d)", r);
        } else {
            g_flip_on = true;
            g_flip_idx = idx;
            // With defer set, the image stays submitted but not shown until vk_present_flip, the
            // next present or a swapchain rebuild calls flip_locked.
            if (!defer) flip_locked();
        }
        g_frame.fetch_add(1);

        if (submitted && capture) {
            // A capture makes this frame synchronous: the fence is the one just submitted, and the
            // pixels are complete only when it signals.
            r = vkWaitForFences(c->device, 1, &g_fence[slot], VK_TRUE, kFenceWaitNs);
            if (r != VK_SUCCESS) {
                vk_device_fault_report(r);
                rt_log("gfx: capture fence wait timed out; the capture is dropped");
            } else {
                // The mapped memory may not be coherent, in which case the CPU could read old
                // cache content without this.
                vmaInvalidateAllocation(g_vk.vma, g_cap_alloc, 0, VK_WHOLE_SIZE);
                g_cap_w = g_sc_ext.width;
                g_cap_h = g_sc_ext.height;
                g_cap_valid = 1;
                if (shot) write_shot(shot);
            }
        }
    }
out:
    plat_rmutex_unlock(&g_pl);
}

}  // namespace

// ---------------------------------------------------------------------------------------------
// Decisions

void gfx_fit_rect_mode(int cw, int ch, int dw, int dh, int stretch, int32_t out[4]) {
    // The full target is the answer for stretching and for an empty picture. Otherwise the picture
    // keeps its shape: 1280x720 in 1920x1200 gives width 1920, height 1080 and offset 0, 60, which
    // leaves two bars of 60 lines.
    out[0] = 0, out[1] = 0, out[2] = dw, out[3] = dh;
    if (cw < 1 || ch < 1 || stretch) return;
    int64_t w, h;
    // Compares the two aspect ratios by cross multiplication, with no division and in 64 bits so
    // that the products cannot overflow. A picture narrower than the target takes the full height,
    // any other the full width.
    if ((int64_t)cw * dh < (int64_t)ch * dw) {
        h = dh;
        w = ((int64_t)cw * dh + ch / 2) / ch;
    } else {
        w = dw;
        h = ((int64_t)ch * dw + cw / 2) / cw;
    }
    // Odd sizes go up by one, then are cut to the target. 1280x720 in 1366x768 computes a width of
    // 1365, which becomes 1366 and fills the window, so present_image needs no clear for a
    // one-pixel bar.
    if (w & 1) w++;
    if (h & 1) h++;
    if (w > dw) w = dw;
    if (h > dh) h = dh;
    out[0] = (int32_t)((dw - w) / 2);
    out[1] = (int32_t)((dh - h) / 2);
    out[2] = (int32_t)w;
    out[3] = (int32_t)h;
}

void gfx_fit_rect(int cw, int ch, int dw, int dh, int32_t out[4]) {
    const char* fit = cfg_value("QUIL_PICTURE_FIT");
    gfx_fit_rect_mode(cw, ch, dw, dh, fit && strcmp(fit, "stretch") == 0, out);
}

void gfx_source_rect(const int32_t* crop, uint32_t w, uint32_t h, int32_t out[4]) {
    out[0] = 0, out[1] = 0, out[2] = (int32_t)w, out[3] = (int32_t)h;
    // No crop or an empty one means the whole image, already in out. The same holds below for a
    // crop that begins outside the image.
    if (!crop || crop[2] <= 0 || crop[3] <= 0) return;
    int64_t x = crop[0] < 0 ? 0 : crop[0], y = crop[1] < 0 ? 0 : crop[1];
    if (x >= w || y >= h) return;
    int64_t cw = crop[2], ch = crop[3];
    // Cuts what hangs over the edge, since a blit may not read outside its source: x 1200 with
    // width 200 in a 1280 wide image leaves width 80.
    if (x + cw > w) cw = w - x;
    if (y + ch > h) ch = h - y;
    out[0] = (int32_t)x, out[1] = (int32_t)y, out[2] = (int32_t)cw, out[3] = (int32_t)ch;
}

uint32_t gfx_pick_format(const VkSurfaceFormatKHR* f, uint32_t n) {
    // The order of wishes outranks the surface's order: BGRA wins even when RGBA is listed first.
    // UNORM formats store the picture's values without sRGB encoding. With neither listed the
    // first entry is taken, so n must be at least 1, which create_swapchain checks.
    for (VkFormat want : {VK_FORMAT_B8G8R8A8_UNORM, VK_FORMAT_R8G8B8A8_UNORM})
        for (uint32_t i = 0; i < n; i++)
            if (f[i].format == want && f[i].colorSpace == VK_COLOR_SPACE_SRGB_NONLINEAR_KHR) return i;
    return 0;
}

VkPresentModeKHR gfx_pick_present_mode(const char* setting, const VkPresentModeKHR* modes, uint32_t n) {
    VkPresentModeKHR want = !setting                           ? VK_PRESENT_MODE_FIFO_KHR
                            : strcmp(setting, "mailbox") == 0   ? VK_PRESENT_MODE_MAILBOX_KHR
                            : strcmp(setting, "immediate") == 0 ? VK_PRESENT_MODE_IMMEDIATE_KHR
                                                                : VK_PRESENT_MODE_FIFO_KHR;
    for (uint32_t i = 0; i < n; i++)
        if (modes[i] == want) return want;
    // Reached for a mode the surface lacks and for an empty list. FIFO is the one mode Vulkan
    // guarantees.
    return VK_PRESENT_MODE_FIFO_KHR;
}

const char* gfx_present_mode_name(VkPresentModeKHR mode) {
    return mode == VK_PRESENT_MODE_MAILBOX_KHR ? "mailbox" : mode == VK_PRESENT_MODE_IMMEDIATE_KHR ? "immediate" : "fifo";
}

uint32_t gfx_image_count(const VkSurfaceCapabilitiesKHR* caps) {
    // One image more than the minimum, so that an acquire waits less often. A maxImageCount of 0
    // means no limit: minimum 2 and maximum 0 give 3, minimum 3 and maximum 3 give 3.
    uint32_t n = caps->minImageCount + 1;
    if (caps->maxImageCount && n >= caps->maxImageCount) n = caps->maxImageCount;
    return n > 8 ? 8 : n;
}

VkExtent2D gfx_swap_extent(const VkSurfaceCapabilitiesKHR* caps, int cw, int ch) {
    // Vulkan uses 0xffffffff to say that the swapchain decides the size, and then the window's
    // client size is taken. A size not above zero becomes 0, which create_swapchain refuses.
    if (caps->currentExtent.width != 0xffffffffu) return caps->currentExtent;
    return {cw > 0 ? (uint32_t)cw : 0, ch > 0 ? (uint32_t)ch : 0};
}

uint32_t gfx_thumbs_fit(uint32_t want, uint64_t heap_size, uint64_t bytes) {
    if (!heap_size || !bytes) return want;
    // Half of the heap is left to others. A 256 MiB heap and 230400 bytes each give 582, so 600
    // wanted become 582. An unknown heap size leaves the wish as it is.
    uint64_t fit = heap_size / 2 / bytes;
    return fit < want ? (uint32_t)fit : want;
}

int gfx_transfer_image(VkFormat format, uint32_t w, uint32_t h, VkImage* image, VmaAllocation* alloc) {
    VkImageCreateInfo ii = {VK_STRUCTURE_TYPE_IMAGE_CREATE_INFO};
    ii.imageType = VK_IMAGE_TYPE_2D;
    ii.format = format;
    ii.extent = {w, h, 1};
    ii.mipLevels = 1;
    ii.arrayLayers = 1;
    ii.samples = VK_SAMPLE_COUNT_1_BIT;
    ii.tiling = VK_IMAGE_TILING_OPTIMAL;
    ii.usage = VK_IMAGE_USAGE_TRANSFER_SRC_BIT | VK_IMAGE_USAGE_TRANSFER_DST_BIT;
    VmaAllocationCreateInfo ai = {};
    // Meant for GPU-side copies and blits only: the image is not mapped and starts in the
    // undefined layout. The caller owns it and frees it with vmaDestroyImage; on failure both
    // handles are null.
    ai.usage = VMA_MEMORY_USAGE_AUTO_PREFER_DEVICE;
    if (vmaCreateImage(g_vk.vma, &ii, &ai, image, alloc, nullptr) == VK_SUCCESS) return 1;
    *image = VK_NULL_HANDLE;
    *alloc = nullptr;
    return 0;
}

void gfx_start_lock() { plat_rmutex_lock(&g_start_lock); }
void gfx_start_unlock() { plat_rmutex_unlock(&g_start_lock); }

// ---------------------------------------------------------------------------------------------
// Start-up, presents and release

void gfx_window_start() {
    // Each present comes through here, so the work is done once under the lock and later calls
    // just find g_started set. After gfx_window_release_vk it runs again and builds new Vulkan
    // objects for the window that is still open.
    plat_rmutex_lock(&g_start_lock);
    if (!g_started) {
        if (!vk_init()) rt_fatal("gfx: no usable Vulkan device (see the vk: lines above)");
        if (!g_opened) {
            if (!wsys_open()) {
                char d[4096];
                if (!plat_getenv("DISPLAY", d, sizeof d) && !plat_getenv("WAYLAND_DISPLAY", d, sizeof d))
                    rt_fatal("gfx: window creation failed: there is no display (DISPLAY is not set); on a machine "
                             "without one, run quil under xvfb-run -a");
                rt_fatal("gfx: window creation failed (see the gfx: line above)");
            }
            g_opened = 1;
        }
        VkCtx* c = vk_ctx();
        g_surface = wsys_surface(c->instance);
        if (!g_surface) rt_fatal("gfx: no Vulkan surface for the window");
        VkCommandPoolCreateInfo pi = {VK_STRUCTURE_TYPE_COMMAND_POOL_CREATE_INFO};
        // Lets vkResetCommandBuffer reset one slot's buffer while the other slot's may still be
        // running.
        pi.flags = VK_COMMAND_POOL_CREATE_RESET_COMMAND_BUFFER_BIT;
        pi.queueFamilyIndex = c->gfx_family;
        VkResult r = vkCreateCommandPool(c->device, &pi, nullptr, &g_pool);
        VkCommandBufferAllocateInfo ai = {VK_STRUCTURE_TYPE_COMMAND_BUFFER_ALLOCATE_INFO};
        ai.commandPool = g_pool;
        ai.level = VK_COMMAND_BUFFER_LEVEL_PRIMARY;
        ai.commandBufferCount = 2;
        if (r == VK_SUCCESS) r = vkAllocateCommandBuffers(c->device, &ai, g_cb);
        // Made signaled, because present_image waits for a slot's fence before the slot was ever
        // submitted.
        VkFenceCreateInfo fi = {VK_STRUCTURE_TYPE_FENCE_CREATE_INFO, nullptr, VK_FENCE_CREATE_SIGNALED_BIT};
        VkSemaphoreCreateInfo si = {VK_STRUCTURE_TYPE_SEMAPHORE_CREATE_INFO};
        for (int i = 0; i < 2 && r == VK_SUCCESS; i++) {
            r = vkCreateFence(c->device, &fi, nullptr, &g_fence[i]);
            if (r == VK_SUCCESS) r = vkCreateSemaphore(c->device, &si, nullptr, &g_acquire[i]);
        }
        if (r != VK_SUCCESS) rt_fatal("gfx: cannot create the present's command buffers and fences (%d)", r);
        g_frame.store(0);
        // The result of create_swapchain is not needed: a window without area has none yet, and
        // present_image tries again while g_sc is null.
        g_started = true;
        plat_rmutex_lock(&g_pl);
        create_swapchain();
        plat_rmutex_unlock(&g_pl);
        int cw = 0, ch = 0;
        wsys_client_size(&cw, &ch);
        rt_log("gfx: window %dx%d, swapchain %ux%u format %d", cw, ch, g_sc_ext.width, g_sc_ext.height, (int)g_sc_fmt);
    }
    plat_rmutex_unlock(&g_start_lock);
    gfx_vsync_start();
}

void vk_present_blit(VkImage image, VkImageLayout layout, VkFormat format, uint32_t width, uint32_t height,
                     const int32_t* crop) {
    present_image(image, layout, format, width, height, crop, 1);
}

// The second half of vk_present_blit. It does nothing when no image waits, so an extra call does
// no harm.
void vk_present_flip() {
    plat_rmutex_lock(&g_pl);
    flip_locked();
    plat_rmutex_unlock(&g_pl);
}

void vk_present_image(VkImage image, VkImageLayout layout, VkFormat format, uint32_t width, uint32_t height,
                      const int32_t* crop) {
    present_image(image, layout, format, width, height, crop, 0);
}

void gfx_window_resize(int cw, int ch) {
    gfx_window_start();
    wsys_resize(cw, ch);
    // The window system applies the size on its own time; wait (bounded) until the surface has it.
    VkCtx* c = vk_ctx();
    int w = 0, h = 0;
    wsys_client_size(&w, &h);
    // Polls every 2 ms for at most one second. Where the surface leaves the size to the swapchain,
    // gfx_swap_extent returns w and h themselves and the loop ends at its first look. The
    // swapchain is rebuilt afterwards even if the time ran out.
    for (uint64_t t0 = plat_now_ns(); c && g_surface && plat_now_ns() - t0 < 1000000000ull; plat_sleep_ms(2)) {
        VkSurfaceCapabilitiesKHR caps;
        if (vkGetPhysicalDeviceSurfaceCapabilitiesKHR(c->phys, g_surface, &caps) != VK_SUCCESS) break;
        VkExtent2D e = gfx_swap_extent(&caps, w, h);
        if ((int)e.width == w && (int)e.height == h) break;
    }
    plat_rmutex_lock(&g_pl);
    create_swapchain();
    plat_rmutex_unlock(&g_pl);
}

void gfx_window_release_vk() {
    plat_rmutex_lock(&g_pl);
    if (g_vk.device && g_started) {
        VkDevice d = g_vk.device;
        vk_queue_lock();
        // All that follows destroys objects the GPU may be using, so this has to come first.
        device_wait_idle(d);
        vk_queue_unlock();
        // A waiting image is dropped, not presented, as its semaphore and swapchain are about to
        // go.
        g_flip_on = false;
        menu_vk_release();
        vk_fsr_release();
        vk_fsr3_release();
        vk_dlss_release();
        destroy_capture();
        destroy_thumbs();
        for (int i = 0; i < 2; i++) {
            vkDestroySemaphore(d, g_acquire[i], nullptr);
            vkDestroyFence(d, g_fence[i], nullptr);
            g_acquire[i] = VK_NULL_HANDLE;
            g_fence[i] = VK_NULL_HANDLE;
        }
        destroy_image_objects(d);
        vkDestroyCommandPool(d, g_pool, nullptr);
        // Read before vk_fg_release, which may change the answer. It decides who destroys the
        // swapchain, and that has to happen before the surface goes, as Vulkan demands.
        bool fg = vk_fg_active();
        vk_fg_release(&g_vk);
        if (!fg && g_sc) destroy_swapchain_fn()(d, g_sc, nullptr);
        auto destroy = (PFN_vkDestroySurfaceKHR)vk_dlss_proc_inst(g_vk.instance, "vkDestroySurfaceKHR");
        (destroy ? destroy : vkDestroySurfaceKHR)(g_vk.instance, g_surface, nullptr);
        g_sc = VK_NULL_HANDLE;
        g_surface = VK_NULL_HANDLE;
        g_pool = VK_NULL_HANDLE;
        // Freed together with their pool, so the handles are just cleared.
        g_cb[0] = g_cb[1] = VK_NULL_HANDLE;
        g_started = false;
        g_live = {};
    }
    plat_rmutex_unlock(&g_pl);
}

// Vulkan does not let two threads use one queue at the same time, so submits, presents and idle
// waits are made between these two calls. It is the innermost lock: do not take g_pl while holding
// it.
void vk_queue_lock() { plat_rmutex_lock(&g_ql); }
void vk_queue_unlock() { plat_rmutex_unlock(&g_ql); }

// ---------------------------------------------------------------------------------------------
// Thumbnails and captures

void vk_thumbs_enable(uint32_t n) {
    plat_rmutex_lock(&g_pl);
    // The first non-zero size stays; later calls change nothing. The buffer is not made here but
    // by thumbs_ready at a present. When calloc fails, g_th_n stays 0 and thumbnails stay off.
    if (n && !g_th_n) {
        g_th_tag = (uint64_t*)calloc(n, sizeof *g_th_tag);
        if (g_th_tag) g_th_n = n;
    }
    plat_rmutex_unlock(&g_pl);
}

void vk_thumbs_frame(uint64_t frame) {
    plat_rmutex_lock(&g_pl);
    g_th_frame = frame;
    plat_rmutex_unlock(&g_pl);
}

int vk_thumbs_read(uint64_t frame, uint8_t* rgba) {
    plat_rmutex_lock(&g_pl);
    // The tag must match exactly. In a ring of 600, frame 1000 lies at position 400, and once
    // frame 1600 is recorded there, asking for 1000 fails. Frame 0 is refused because a tag of 0
    // means empty.
    bool ok = frame && g_th_n && g_th_ptr && g_th_tag[frame % g_th_n] == frame;
    bool swap = bgra_format(g_th_fmt);
    if (ok) {
        uint64_t at = (frame % g_th_n) * GFX_THUMB_BYTES;
        vmaInvalidateAllocation(g_vk.vma, g_th_alloc, at, GFX_THUMB_BYTES);
        memcpy(rgba, g_th_ptr + at, GFX_THUMB_BYTES);
    }
    plat_rmutex_unlock(&g_pl);
    // Turns BGRA into RGBA in the caller's copy, so the present lock need not be held for it. rgba
    // must have room for GFX_THUMB_BYTES.
    if (ok && swap)
        for (uint32_t i = 0; i < GFX_THUMB_BYTES; i += 4) {
            uint8_t t = rgba[i];
            rgba[i] = rgba[i + 2];
            rgba[i + 2] = t;
        }
    return ok;
}

void vk_present_capture(int on) {
    plat_rmutex_lock(&g_pl);
    g_capture.store(on);
    // Turning captures off also withdraws the last one, so vk_present_captured reports nothing
    // until a new capture is complete.
    if (!on) g_cap_valid = 0;
    plat_rmutex_unlock(&g_pl);
}

uint8_t vk_present_captured(const uint8_t** px, uint32_t* w, uint32_t* h, int32_t* fmt) {
    plat_rmutex_lock(&g_pl);
    // The caller gets a pointer into the mapped buffer, not a copy, and the lock is released on
    // return. A later captured present overwrites the pixels, and a swapchain rebuild frees them.
    // The channels are in the order that fmt names.
    uint8_t valid = g_cap_valid;
    if (valid) {
        *px = g_cap_ptr;
        *w = g_cap_w;
        *h = g_cap_h;
        *fmt = (int32_t)g_sc_fmt;
    }
    plat_rmutex_unlock(&g_pl);
    return valid;
}

// ---------------------------------------------------------------------------------------------
// Window state

void gfx_window_mark_dirty() { g_dirty.exchange(1); }

void gfx_window_focus_changed(int in) {
    g_focused.store(in);
    // The game is told only when oe_set_focus reports a non-zero result, while the counter below
    // rises with each call.
    if (oe_set_focus(in)) oe_push_message(OE_MSG_FOCUS_CHANGED);
    g_focus_msgs.fetch_add(1);
}

namespace {
// How "Quit game" ends the run: the saves finished, the caches written, exit code 0.
[[noreturn]] void quit_run(const char* why) {
    rt_log("%s; exiting", why);
    // The saves, the pipeline data and the profile are written before plat_exit, which does not
    // come back, so anything else that must be kept belongs above it.
    fs_save_flush();
    vk_pipeline_save();
    prof_write();
    plat_exit(0);
}
}  // namespace

void gfx_window_closed() { quit_run("gfx: window closed"); }

void gfx_stop_signal(int sig) {
    rt_log("%s: the game ends as Quit game ends it (a second signal ends it at once)",
           sig == SIGINT ? "SIGINT" : sig == SIGTERM ? "SIGTERM" : "stop signal");
    // With a window, the end goes through a close request to it; without one there is nothing to
    // ask, and the run ends here.
    if (gfx_window_handle())
        gfx_window_request_close();
    else
        quit_run("gfx: no window to close");
}

int gfx_cfg_fullscreen() { return cfg_bool("QUIL_FULLSCREEN"); }

void gfx_cfg_window_size(int* w, int* h) {
    // Three steps: the setting, then the default in the setting's description if the text is not a
    // size, then 1920x1080 if that fails as well.
    if (cfg_window_size_of(cfg_value("QUIL_WINDOW_SIZE"), w, h)) return;
    const CfgMeta* m = cfg_meta("WINDOW_SIZE");
    if (!m || !cfg_window_size_of(m->def, w, h)) *w = 1920, *h = 1080;
}

void gfx_window_set_refresh(double hz) {
    int32_t mhz = (int32_t)(hz * 1000 + 0.5);
    // The exchange returns the previous rate, so an unchanged one is not logged again.
    if (g_rate_mhz.exchange(mhz) != mhz) rt_log("gfx: monitor refresh rate %.3f Hz", hz);
}

// Gives 0 until a rate has been reported; frame_step_cap_ns and frame_step_limit_hz take values
// below 30 as 60.
double gfx_window_refresh_hz() { return g_rate_mhz.load() / 1000.0; }
int gfx_window_focused() { return g_focused.load(); }
uint32_t gfx_window_focus_messages() { return g_focus_msgs.load(); }
const char* gfx_window_present_mode() { return g_present_got.load(); }

void gfx_present_test_menu(int (*frame)(uint64_t, const MenuTarget*, const char**), void (*draw)(VkCommandBuffer)) {
    // A null hook puts the real menu function back, so a test can undo its own change.
    g_menu_frame = frame ? frame : menu_overlay_frame;
    g_menu_draw = draw ? draw : menu_overlay_draw;
}
