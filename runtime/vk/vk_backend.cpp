// The Vulkan back end of the NVN layer, as far as the device and its memory layer carry it:
// memory pools, submissions on the timeline (replayed on the submitting thread), fences, finish
// and host writes of guest memory. Textures, samplers, presentation and texel transfers come
// with the texture cache and the presenter; until then they stop the program.
#include "runtime/core/rt.h"
#include "runtime/nvn/gfx.h"
#include "runtime/vk/vk.h"

namespace {

[[noreturn]] void not_built(const char* what) {
    rt_fatal("gfx: the Vulkan back end's %s is not built in this version", what);
}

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

uint64_t vk_be_submit(const uint64_t* handles, int n) { return vk_sync_submit(handles, n); }

void vk_be_finish() {
    vk_sync_start();
    vk_sync_finish();
}

void vk_be_guest_written(uint64_t addr, uint64_t size) { vk_guest_written(addr, size); }

void vk_be_texture_register(int, const tex_t*, const view_t*) { not_built("texture registration"); }
void vk_be_sampler_register(int, const samp_par*) { not_built("sampler registration"); }
void vk_be_texture_release(const tex_t*) {}
void vk_be_program_release(const prog_t*) {}
void vk_be_present(const tex_t*, const int*, uint64_t) { not_built("presentation"); }
void vk_be_read_texels(const tex_t*, const view_t*, const NVNcopyRegion*, uint8_t*, uint64_t, uint64_t) {
    not_built("texel read-back");
}
void vk_be_write_texels(const tex_t*, const view_t*, const NVNcopyRegion*, const uint8_t*, uint64_t, uint64_t) {
    not_built("texel upload");
}
void vk_be_guest_read(uint64_t, uint64_t) {}
void vk_be_cpu_synced(uint64_t) {}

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
