// The off-screen colour and depth targets the game draws into, and the framebuffer that binds
// them, rebuilt for a render size.
#include "game/foundation/handles.h"
#include "game/gfx/gfx_data.h"
#include "game/gfx/gfx_draw.h"
#include "game/gfx/gfx_textures.h"

namespace {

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
