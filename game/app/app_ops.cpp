// The default operations of the start-up and the frame step: the game's services where they are
// built, and stand-ins of the ones later work builds (a display of 1920 x 1080 that begins a frame
// on the device's framebuffer and presents by ending the device's frame, no effect passes).
#include "game/app/app.h"

#include "game/app/flow.h"
#include "game/app/load_tasks.h"
#include "game/app/program_files.h"
#include "game/gfx/gfx_2d.h"
#include "game/gfx/gfx_device.h"
#include "game/gfx/gfx_effects.h"
#include "game/gfx/gfx_geometry.h"
#include "game/movie/movie_player.h"
#include "game/packages/pkg_fs.h"
#include "game/packages/pkg_loader.h"
#include "game/pad/gsys_input.h"
#include "game/pad/gutil_pad.h"
#include "game/render/gfx_draw.h"
#include "game/render/gfx_recording.h"
#include "game/services/frame.h"
#include "game/services/services.h"
#include "game/services/startup.h"
#include "game/sound/sound.h"
#include "game/util/boot_steps.h"
#include "game/util/overlay_request.h"
#include "game/util/sound_table.h"
#include "platform_modules/plt.h"

namespace {

void none() {}
void none_ctx(RendererContext*) {}

// The display's frame begins on the device's framebuffer: its colour target is what the present
// copies to the window.
void display_begin(RendererContext* ctx) {
    if (!gdev_device) return;
    rdr_context_set_render_target(ctx, (RenderTargetSet* const*)&gdev_device->objects[kGfxFramebuffer0]);
}

// Of the shared graphics resources only the 2D drawing's slot objects 0 and 1, each binding the
// device's blend state of its number (0 opaque, the default slot; 1 alpha-blended, the sprite
// routines' state slot).
void slot_bind(KeyedStateObject* self, GfxCommandBuffer* cmd, RendererContext*) {
    if (self->key < 6 && gdev_blend_states[self->key]) rdr_blend_state_bind(gdev_blend_states[self->key], &cmd->cmd);
}

void resources_startup(const AppResourcesConfig* c) {
    static const KeyedStateObjectOps kSlotClass = {gtex_keyed_state_class.dtor, gtex_keyed_state_class.destroy,
                                                   gtex_keyed_state_class.init, slot_bind};
    if (!gdev_device) return;
    for (uint32_t key = 0; key < 2; key++) gtex_keyed_object_get(gdev_device, key)->ops = &kSlotClass;
    const EffectSystemConfig fx = {(int32_t)c->a, c->b, c->c, c->flag};
    fx_system_startup(&fx);
}

// At a program switch: the effect resource of id 0, when one is loaded.
void effects_unload() {
    if (EffectManager* m = fx_manager; m && fx_id_set_add(m, 0)) fx_resource_unload(m, 0);
}

// The context's render state: the byte is the depth function code (7: always), the word the
// stencil function and operations, the two bytes after it the stencil masks.
void output_state(RendererContext* ctx, uint8_t byte, uint16_t word, uint8_t e, uint8_t f) {
    ctx->state.a = (ctx->state.a & ~0xFFu) | byte;
    ctx->state.c = word | (uint32_t)e << 16 | (uint32_t)f << 24;
}

const AppOps kDefaultOps = {
    gsys_system_startup,
    [](const PackageFsConfig* c) { pkg_fs_startup(c); },
    // The loader record is the sound system's: players, sound records, kept slots and its limit.
    [](const AppLoaderConfig* c) {
        const ServiceHubConfig hub = {c->a, c->b, c->c, 0, c->d};
        svc_hub_create(&hub);
    },
    gdev_device_init,
    [](const AppPadConfig* c) {
        const InputInitParams p = {c->index, c->first, c->second};
        gsys_input_static_init();
        gsys_input_init(&p);
    },
    gsys_services_create,
    resources_startup,
    gsys_movie_player_create,
    gtex_2d_setup,
    rdr_context_create,
    none,
    gutil_menu_program_prepare,
    [] { gsys_pad_consume(gutil_pad_record(gutil_pad_system(), 0), 0xFFFFFFFFull); },
    app_fonts_release,
    effects_unload,
    gutil_snd_reset,
    [] { gutil_snd_bank_free(); },
    pkg_loader_system_shutdown,
    gutil_program_files_switch,
    gsys_frame_services,
    gdev_frame_maintenance,
    pkg_fs_frame,
    gsys_input_update,
    gsys_sound_frame,
    fx_resource_frame_step,
    gsys_services_frame,
    gsys_movie_player_frame,
    none,
    [](bool) { gutil_pad_update(); },
    gdev_frame_begin,
    [] { return int32_t{1920}; },
    [] { return int32_t{1080}; },
    [](RendererContext* c, int32_t x, int32_t y, int32_t w, int32_t h) {
        gdev_set_viewport(c, (uint32_t)x, (uint32_t)y, (uint32_t)w, (uint32_t)h);
    },
    [](RendererContext* c, int32_t mode) { c->pass_tag = (uint32_t)mode; },
    display_begin,
    [](RendererContext* c, bool color, bool depth) { gdev_set_clear_flags(c, color, depth); },
    gdev_commit_bindings,
    output_state,
    gdev_set_projection,
    [](RendererContext* c) {
        if (fx_manager) fx_manager->renderer = c;
    },
    // The overlay (the movie player) is shown while it plays: the screens' backdrops and fades stay
    // off its picture.
    [] {
        OverlayObject* o = gutil_overlay_object();
        return o->ops->active(o);
    },
    [](RendererContext* c) { gutil_overlay_object()->renderer = c; },
    [] {
        OverlayObject* o = gutil_overlay_object();
        if (o->ops->draw) o->ops->draw(o);
    },
    gdev_end_pass,
    [](float dt) {
        if (fx_manager) fx_update_pass(fx_manager, ~0u, 0, dt);
    },
    none_ctx,
    [] {
        if (fx_manager) fx_system_frame(fx_manager, ~0u);
    },
    none_ctx,
    gdev_frame_submit,
    [](RendererContext*) { rdr_frame_end(gdev_device); },
};

// A program that is not built asks for the start-up menu again as soon as it is entered: the next
// frame switches back, and the menu shows its selection with that program's item.
void not_built(int32_t program) {
    plt_log("app: program %d is not built in; staying in the start-up menu", (int)program);
    app_game_selector.requested = 3;
}

}  // namespace

const AppOps* app_default_ops() { return &kDefaultOps; }

// Program 2 is later work: entering it goes back to the start-up menu.
__attribute__((weak)) void c_init_hook() { not_built(2); }
__attribute__((weak)) void c_frame_hook() {}
__attribute__((weak)) void c_late_hook() {}
__attribute__((weak)) void c_fini_hook() {}
__attribute__((weak)) bool c_is_ready() { return false; }

// The boot load's thirteen groups are the main game's load steps, in their order (weak: the flow's
// tests stand in for them).
static_assert(kBootGroups == kBootSteps);
__attribute__((weak)) bool flow_boot_group_load(int32_t group, LoadTask* t) {
    return group >= 0 && group < kBootSteps && gutil_boot_steps[group](t);
}
