// The Vulkan back end of the NVN layer: memory pools, textures and samplers, submissions on the
// timeline replayed on the submitting thread, fences, finish, presents, texel transfers and the
// guest-memory hooks. Presents are handed to the presenter on the calling thread.
#include "runtime/nvn/gfx.h"
#include "runtime/present/perf.h"
#include "runtime/present/present.h"
#include "runtime/vk/vk.h"
#include "runtime/vk/vk_exec.h"
#include "runtime/vk/vk_texture.h"

namespace {

int vk_be_pool_init(pool_t* pool) {
    vk_sync_start();
    return vk_pool_init(pool);
}

void vk_be_pool_fini(pool_t* pool) {
    vk_sync_start();
    vk_pool_fini(pool);
}

int vk_be_pool_map_virtual(pool_t* pool, int n, const nvn_mapping_t* requests) {
    vk_sync_start();
    return vk_pool_map_virtual(pool, n, requests);
}

uint64_t vk_be_submit(const uint64_t* handles, int n) {
    vk_sync_start();
    vk_texture_new_submit();
    return vk_sync_submit(handles, n);
}

void vk_be_finish() {
    vk_sync_start();
    vk_sync_finish();
}

void vk_be_guest_written(uint64_t addr, uint64_t size) { vk_guest_written(addr, size); }

void vk_be_texture_register(int id, const tex_t* tex, const view_t* view) {
    vk_sync_start();
    vk_texture_register(id, tex, view);
}

void vk_be_sampler_register(int id, const samp_par* par) {
    vk_sync_start();
    vk_sampler_register(id, par);
}

void vk_be_texture_release(const tex_t* tex) {
    vk_sync_start();
    vk_texture_release(tex);
}

void vk_be_program_release(const prog_t*) { vk_sync_start(); }

void vk_be_present(const tex_t* tex, const int* crop, uint64_t) {
    vk_sync_start();
    uint64_t frame = __atomic_add_fetch(&gfx_counters.frames, 1, __ATOMIC_RELAXED);
    perf_present(frame);
    vk_exec_frame_log(tex, frame);
    vk_exec_draw_only_reset();
    vk_mem_census(frame);
    gfx_counters.validation_errors = (uint64_t)vk_validation_errors_total();
    const VkTexImage* img = tex ? vk_texture_get(tex) : nullptr;
    if (!img || !(img->aspect & VK_IMAGE_ASPECT_COLOR_BIT)) return;
    vk_upload_flush(0);
    vk_present_image(img->image, VK_IMAGE_LAYOUT_GENERAL, img->format, img->width, img->height, crop);
}

void vk_be_read_texels(const tex_t* tex, const view_t* view, const NVNcopyRegion* region, uint8_t* dst, uint64_t row,
                       uint64_t slice) {
    vk_sync_start();
    vk_read_texels(tex, view, region, dst, row, slice);
}

void vk_be_write_texels(const tex_t* tex, const view_t* view, const NVNcopyRegion* region, const uint8_t* src,
                        uint64_t row, uint64_t slice) {
    vk_sync_start();
    vk_write_texels(tex, view, region, src, row, slice);
}

void vk_be_guest_read(uint64_t addr, uint64_t size) {
    if (vk_texture_cpu_stale(addr, size)) vk_texture_write_back(addr, size);
}

void vk_be_cpu_synced(uint64_t fence) {
    if (vk_texture_small_dirty()) vk_texture_write_back_small(fence);
}

}  // namespace

extern const GfxBackend gfx_vulkan_backend = {
    .name = "vulkan",
    .pool_init = vk_be_pool_init,
    .pool_fini = vk_be_pool_fini,
    .pool_map_virtual = vk_be_pool_map_virtual,
    .texture_register = vk_be_texture_register,
    .sampler_register = vk_be_sampler_register,
    .texture_release = vk_be_texture_release,
    .program_release = vk_be_program_release,
    .submit = vk_be_submit,
    .fence_wait = vk_sync_fence_wait,
    .fence_done = vk_sync_fence_done,
    .present = vk_be_present,
    .finish = vk_be_finish,
    .read_texels = vk_be_read_texels,
    .write_texels = vk_be_write_texels,
    .guest_written = vk_be_guest_written,
    .guest_read = vk_be_guest_read,
    .cpu_synced = vk_be_cpu_synced,
};
