// The default operations of the start-up and the frame step: the game's services where they are
// built, and stand-ins of the ones later work builds (a display of 1920 x 1080 that begins and
// presents nothing, no overlay, no effect manager, no controllers).
#include "game/app/app.h"

#include "game/app/load_tasks.h"
#include "game/gfx/gfx_device.h"
#include "game/gfx/gfx_recording.h"
#include "game/movie/movie_player.h"
#include "game/packages/pkg_fs.h"
#include "game/services/frame.h"
#include "game/services/services.h"
#include "game/services/startup.h"
#include "game/util/sound_table.h"
#include "platform_modules/plt.h"

namespace {

void none() {}
void none_ctx(RendererContext*) {}

const AppOps kDefaultOps = {
    gsys_system_startup,
    [](const PackageFsConfig* c) { pkg_fs_startup(c); },
    [](const AppLoaderConfig*) {},
    gdev_device_init,
    [](const AppPadConfig*) {},
    gsys_services_create,
    [](const AppResourcesConfig*) {},
    gsys_movie_player_create,
    gtex_font_system_startup,
    rdr_context_create,
    none,
    gutil_menu_program_prepare,
    none,
    app_fonts_release,
    none,
    gutil_snd_reset,
    [] { gutil_snd_bank_free(); },
    none,
    [](int32_t, int32_t) {},
    gsys_frame_services,
    none,
    none,
    [](float) {},
    gsys_sound_frame,
    none,
    gsys_services_frame,
    gsys_movie_player_frame,
    none,
    [](bool) {},
    gdev_frame_begin,
    [] { return int32_t{1920}; },
    [] { return int32_t{1080}; },
    [](RendererContext* c, int32_t x, int32_t y, int32_t w, int32_t h) {
        gdev_set_viewport(c, (uint32_t)x, (uint32_t)y, (uint32_t)w, (uint32_t)h);
    },
    [](RendererContext*, int32_t) {},
    none_ctx,
    [](RendererContext* c, bool color, bool depth) { gdev_set_clear_flags(c, color, depth); },
    gdev_commit_bindings,
    [](RendererContext*, uint8_t, uint16_t, uint8_t, uint8_t) {},
    [](RendererContext*, const float*) {},
    none_ctx,
    [] { return false; },
    none_ctx,
    none,
    gdev_end_pass,
    [](float) {},
    none_ctx,
    none,
    none_ctx,
    gdev_frame_submit,
    none_ctx,
};

[[noreturn]] void not_built(int program) {
    plt_fatal("app: program %d is not built in", program);
}

}  // namespace

const AppOps* app_default_ops() { return &kDefaultOps; }

// Programs 0, 1 and 2 are later work: reaching them stops the game.
__attribute__((weak)) void flow_init_hook() { not_built(0); }
__attribute__((weak)) void flow_frame_hook() { not_built(0); }
__attribute__((weak)) void flow_late_hook() { not_built(0); }
__attribute__((weak)) void flow_fini_hook() { not_built(0); }
__attribute__((weak)) bool scr_effects_active() { return false; }
__attribute__((weak)) void b_init_hook() { not_built(1); }
__attribute__((weak)) void b_frame_hook() { not_built(1); }
__attribute__((weak)) void b_late_hook() { not_built(1); }
__attribute__((weak)) void b_fini_hook() { not_built(1); }
__attribute__((weak)) bool b_is_ready() { return false; }
__attribute__((weak)) void c_init_hook() { not_built(2); }
__attribute__((weak)) void c_frame_hook() { not_built(2); }
__attribute__((weak)) void c_late_hook() { not_built(2); }
__attribute__((weak)) void c_fini_hook() { not_built(2); }
__attribute__((weak)) bool c_is_ready() { return false; }
// The start-up menu is the next work's; until then its frames are the step's cleared frame.
__attribute__((weak)) void gutil_menu_program_prepare() {}
__attribute__((weak)) void gutil_menu_program_init(int32_t) {}
__attribute__((weak)) void gutil_menu_program_frame() {}
__attribute__((weak)) void gutil_menu_program_fini() {}
// The fonts are loaded by later work; until then every slot stays empty.
__attribute__((weak)) void app_fonts_release(GameApp*) {}
__attribute__((weak)) void gtex_font_system_startup() {}
__attribute__((weak)) void gutil_load_monitor_step(GutilLoadMonitor*) {}
__attribute__((weak)) void gutil_load_monitor_call(GutilLoadMonitor*) {}
