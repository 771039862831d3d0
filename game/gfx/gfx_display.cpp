// The off-screen colour and depth targets the game draws into, and the framebuffer that binds
// them, rebuilt for a render size; the display watcher that learns the display's resolution, and
// the display update that hands it to the device, sets the window's present interval and binds
// the off-screen target in the device material.
#include "game/foundation/handles.h"
#include "game/foundation/heaps.h"
#include "game/gfx/gfx_data.h"
#include "game/gfx/gfx_geometry.h"
#include "game/gfx/gfx_textures.h"
#include "game/sound/sound.h"

namespace {

// The device's resize callback: it calls the device's resize operation (slot 4) and ignores its
// captured pointer and its arguments.
struct DeviceResizeCallback {
    const AppCallableOps* ops;
    void* captured;
};
uint64_t resize_run(DeviceResizeCallback*, void*) {
    GfxDevice* d = gdev_device;
    d->ops->resize(d);
    return 0;
}
using ResizeKind = AppCallableKind<DeviceResizeCallback, resize_run>;

// Stores the off-screen target in texture slot index of the material's parameter stage 2 (adding
// a reference, releasing the one before), with its GPU texture handle (0 for none).
void bind_offscreen(GfxDevice* d, EngineResource* target) {
    const GfxGameData& g = gfx_data();
    Material* m = d->material;
    if (!m || !m->program || !m->params) return;
    char* name = (char*)gmem_alloc(11);
    if (!name) plt_fatal("rdr_display_update: the game heaps have no 11 bytes for a binding name");
    plt_memcpy(name, g.offscreen_binding, 8);
    plt_memcpy(name + 8, "re", 3);
    const BindingTable& t = m->program->base.stages[2].textures;
    bool found = false;
    const int64_t at = rdr_binding_table_lower_bound(&t, name, 10, &found);
    gmem_free(name);
    if (!found) return;
    const uint32_t index = (uint32_t)t.entries[at].value;
    ResourceSetStage& s = m->params->stages[2];
    if (index >= s.texture_count) return;
    EngineTexture* texture = (EngineTexture*)target;
    if (texture) gtex_resource_add_ref(target);
    EngineTexture* old = s.textures[index].texture;
    s.textures[index].texture = texture;
    s.textures[index].word = texture ? (uint32_t)texture->gpu_handle : 0;
    if (old) rdr_resource_release((EngineResource*)old);
}

// The target in the device's slot resized, or made with its storage and name.
void target(GfxDevice* d, int slot, bool depth, uint32_t width, uint32_t height, const char* name) {
    RenderTarget* t = (RenderTarget*)d->objects[slot];
    if (t) {
        t->ops->resize(t, width, height);
        return;
    }
    t = gdev_target_new(nullptr);
    d->objects[slot] = t;   // the new target's one reference
    RenderTarget* none = nullptr;
    if (depth)
        t->ops->init_depth(t, 0, width, height, 0, &none);
    else
        t->ops->init_color(t, 0, width, height, 9, nullptr);
    t->ops->set_name(t, name);
}

}  // namespace

void rdr_set_render_size(GfxDevice* d, uint32_t width, uint32_t height) {
    d->output_width = width;
    d->output_height = height;
    const GfxGameData& g = gfx_data();
    target(d, kGfxColorTarget, false, width, height, g.render_names[0]);
    if (EngineResource* r = d->resources[0]) {
        d->resources[0] = nullptr;
        rdr_resource_release(r);
    }
    target(d, kGfxDepthTarget, true, width, height, g.render_names[1]);
    RenderTargetSet* f = gdev_target_set_new(g.render_names[2]);
    gdev_ref(f);
    gdev_assign((void**)&d->objects[kGfxFramebuffer0], f);
    gdev_release(f);
    gdev_assign(&f->color[0], (RenderTarget*)d->objects[kGfxColorTarget]);
    gdev_assign(&f->depth, (RenderTarget*)d->objects[kGfxDepthTarget]);
    f->dirty = 1;
    gdev_first_attachment_size(f, 0);
    gdev_nvn(NvnSlot::WindowSetCrop, &d->window, 0, 0, width, height);
}

void rdr_device_resize_callback_init(GfxDevice* d) { ResizeKind::store(&d->resize_callback, {nullptr, d}); }

void rdr_display_update(GfxDevice* d) {
    const int32_t word = __atomic_load_n(&gdev_frame_rate, __ATOMIC_RELAXED);
    const int32_t rate = word == -1 ? 60 : word == 0 ? (int32_t)gsys_tick_frequency : word;
    if (d->vsync != d->cached_vsync || rate != d->cached_rate) {
        d->cached_vsync = d->vsync;
        d->cached_rate = rate;
        const int32_t interval = d->vsync && rate ? 60 / rate : 0;
        gdev_nvn(NvnSlot::WindowSetPresentInterval, &d->window, interval);
    }
    if (__atomic_load_n(&d->resize_pending, __ATOMIC_ACQUIRE)) {
        if (d->resize_callback.active) {
            uint32_t size[2] = {d->display_width, d->display_height};
            app_callable_invoke(&d->resize_callback, size);
        }
        __atomic_store_n(&d->resize_pending, 0, __ATOMIC_RELAXED);
        plt_event_signal(&d->events[2]);
    }
    if (d->resources[0]) return;
    RenderTarget* colour = (RenderTarget*)d->objects[kGfxColorTarget];
    gdev_ref(colour);
    EngineResource* got = nullptr;
    rdr_pool_node_acquire(&got, gdev_textures, &colour, d->output_width, d->output_height, gfx_data().offscreen_name);
    EngineResource* old = d->resources[0];
    d->resources[0] = got;
    if (old) rdr_resource_release(old);
    gdev_release(colour);
    bind_offscreen(d, got);
}

void rdr_display_watch_thread(GfxDevice* d) {
    // The platform binds the event in guest memory; the thread never ends, nor does the event.
    PltSystemEvent* changed = (PltSystemEvent*)gmem_calloc(1, sizeof(PltSystemEvent));
    if (!changed) plt_fatal("rdr_display_watch_thread: the game heaps have no room for an event");
    plt_display_resolution_change_event_get(changed);
    for (;;) {
        plt_event_clear(&d->events[2]);
        int32_t w = 0, h = 0;
        plt_display_resolution_get(&w, &h);
        d->display_width = (uint32_t)w;
        d->display_height = (uint32_t)h;
        __atomic_store_n(&d->resize_pending, 1, __ATOMIC_RELEASE);
        plt_event_wait(&d->events[2]);
        plt_system_event_wait(changed);
    }
}
