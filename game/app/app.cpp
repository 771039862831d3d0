/*
 * Starts the game's services, then steps one frame at a time around whichever of four programs
 * app_game_selector names as running. app_main_entry() makes the heaps if there are none and
 * reaches game_main_loop(), which calls app_init() once and then app_step() repeatedly. A step
 * first carries out a pending program switch; unless the frame is skipped, it then updates
 * services and input, opens the frame, runs the program's hooks around the queued draws, and
 * submits and presents. The order matters, since later calls use the renderer context, selector
 * and timer that earlier ones set.
 */
#include "game/app/app.h"

#include <cstring>
#include <new>

#include "game/engine_b/engine_b.h"
#include "game/foundation/app_thread.h"
#include "game/foundation/game_data.h"
#include "game/foundation/heaps.h"
#include "game/render/gfx_recording.h"
#include "game/textures/glyph_trace.h"
#include "game/util/frame_timer.h"
#include "game/util/sjis_table.h"
#include "game/util/task_slots.h"
#include "game/services/services.h"
#include "game/services/startup.h"
#include "game/packages/pkg_fs.h"
#include "game/gfx/gfx_memory.h"
#include "platform_modules/plt.h"

int32_t app_frame_rate;
uint32_t app_sample_period = 19200000;   // one second of system ticks

namespace {

const AppOps* g_ops = app_default_ops();

// The index is the program number that app_game_selector holds and app_step() compares. The
// lambdas fit init functions without a parameter into the hook type by dropping the previous
// program's number.
const AppProgram kPrograms[kAppPrograms] = {
    {[](int32_t) { flow_init_hook(); }, flow_frame_hook, flow_late_hook, flow_fini_hook, scr_effects_active},
    {[](int32_t) { b_init(); }, b_frame, b_late, b_fini, b_fx_paused},
    {[](int32_t) { c_init_hook(); }, c_frame_hook, c_late_hook, c_fini_hook, c_is_ready},
    {gutil_menu_program_init, gutil_menu_program_frame, nullptr, gutil_menu_program_fini, nullptr},
};
const AppProgram* g_programs = kPrograms;

// The running program's hooks; none outside 0..3.
const AppProgram* program() {
    const int32_t p = app_game_selector.running;
    return p >= 0 && p < kAppPrograms ? &g_programs[p] : nullptr;
}

bool held() {
    const AppProgram* p = program();
    return p && p->held && p->held();
}

// The old program's fini runs while `running` still names it, and `running` changes before the
// second program() call, so that one finds the new program. Going from 3 to 0 runs fini of 3,
// archives_switch(3, 0), then init(3) of 0.
void switch_program(GameApp* app) {
    const AppOps& o = *g_ops;
    if (const AppProgram* p = program(); p && p->fini) p->fini();
    o.pad_clear_buttons();
    o.fonts_release(app);
    o.fx_reset_id0();
    o.snd_reset();
    o.snd_bank_free();
    o.loader_shutdown();
    o.archives_switch(app_game_selector.running, app_game_selector.requested);
    const int32_t old = app_game_selector.running;
    app_game_selector.running = app_game_selector.requested;
    if (const AppProgram* p = program(); p && p->init) p->init(old);
}

void sample(GameApp* app) {
    app->sample_frames += 1;
    const uint64_t now = app_tick_now();
    // With frames 320,000 ticks apart, the 60th only reaches the 19,200,000 period; the 61st
    // passes it and gives 19,520,000 / 61 = 320,000 ticks per frame, so a rate of 60. The count
    // was raised first, so it is at least 1 here.
    if (app->sample_tick + app_sample_period < now) {
        const float elapsed = (float)(now - app->sample_tick);
        app->frame_rate = (float)app_sample_period / (elapsed / (float)app->sample_frames);
        app->sample_tick = now;
        app->sample_frames = 0;
    }
}

}  // namespace

void app_ops_set(const AppOps* ops) { g_ops = ops ? ops : app_default_ops(); }
const AppOps* app_ops() { return g_ops; }
void app_programs_set(const AppProgram* programs) { g_programs = programs ? programs : kPrograms; }

GameApp* app_instance() {
    // Empty font slots: null streams, fonts not loaded and without glyph renderers.
    static GameApp app;
    // The static initialiser runs on the first call only, so later calls do not construct the
    // fonts again over loaded ones.
    static const bool built = [] {
        for (FontSlot& f : app.fonts) gtex_font_construct(&f.font);
        return true;
    }();
    (void)built;
    return &app;
}

void* app_alloc_zeroed(uint64_t size) {
    void* p = plt_operator_new(size);
    if (p) memset(p, 0, size);
    return p;
}

int32_t app_timing_init(GameApp*) {
    app_frame_rate = 60;
    return 0;
}

int32_t app_init(GameApp* app) {
    const AppOps& o = *g_ops;
    glyph_trace_start();
    // Equal values let program 3 start without a switch in the first step.
    app_game_selector = {3, 3};
    SystemStartupOptions sys;
    gsys_startup_options_init(&sys);
    PackageFsConfig fs = {256, 0, 4, 1, 0, 1};
    AppLoaderConfig loader = {63, 63, 128, 0, 16};
    GfxDeviceConfig dev;
    gdev_config_defaults(&dev);
    GsysServicesConfig service = {0, kGsysDefaultCapacity, kGsysDefaultCapacity};
    AppPadConfig pad = {-1, 1, 1};
    AppResourcesConfig res = {0x40000, 256, 256, 10000, 255, 1};

    o.system_startup(&sys);
    // fs.stream_count and the whole loader record are assigned again just before their start-up
    // calls, so these later values are the ones passed on.
    fs.stream_count = 768;
    o.fs_startup(&fs);
    loader = {16, 1024, 1024, 0, 100};
    o.loader_startup(&loader);
    dev.command_memory_kib = 2048;
    dev.gpu_scratch_mib = 16;
    dev.cpu_scratch_mib = 32;
    dev.pool_a_mib = 512;
    dev.pool_b_mib = 128;
    dev.shader_pool_mib = 32;
    dev.output_width = 1920;
    dev.output_height = 1080;
    o.device_init(&dev);
    pad.second = 1;
    o.pad_startup(&pad);
    o.service_startup(&service);
    o.resources_startup(&res);
    o.frame_object_create();
    o.font_system_startup();
    app->start_flag = 0;
    auto* ctx = (RendererContext*)app_alloc_zeroed(sizeof(RendererContext));
    if (!ctx) plt_fatal("app: no memory for the renderer context");
    o.context_create(ctx);
    app->renderer = ctx;
    app->sample_tick = app_tick_now();
    app->sample_frames = 0;
    app_timing_init(app);
    gutil_frame_timer_init(gutil_frame_timer_instance());
    o.pad_aux_reset();
    gutil_task_clear_all();
    o.menu_prepare();
    if (const AppProgram* p = program(); p && p->init) p->init(0);
    return 0;
}

int32_t app_step(GameApp* app) {
    const AppOps& o = *g_ops;
    // Switching only here means that a program requested by a hook during a frame takes over at
    // the next step, after the old one has finished its frame.
    if (app_game_selector.running != app_game_selector.requested) switch_program(app);
    sample(app);
    // A skipped frame still switches programs and counts towards the rate, but it leaves before
    // frame_begin(), so no frame stays open.
    if (app_frame_skip_flag()) return 0;

    RendererContext* ctx = app->renderer;
    o.frame_update();
    o.deferred_release_step();
    o.system_frame();
    o.pad_device_update(1.0f / 60.0f);
    o.sound_frame();
    if (!held()) o.fx_pre_frame();
    o.service_frame();
    o.frame_object_step();
    o.pad_aux_update();
    gutil_frame_timer_update(gutil_frame_timer_instance());
    o.pad_update(gutil_frame_timer_query(gutil_frame_timer_instance()));

    o.frame_begin(ctx);
    const int32_t w = o.display_width(), h = o.display_height();
    o.set_viewport(ctx, 0, 0, w, h);
    const int32_t running = app_game_selector.running;
    o.render_mode(ctx, running == 0 || running == 1 ? 1 : 2);
    o.display_begin(ctx);

    ctx->clear_color = 0xFF000000u;
    ctx->clear_depth = 1.0f;
    ctx->clear_stencil = 0;
    o.request_clear(ctx, true, true);
    o.commit_bindings(ctx);
    o.output_state(ctx, 7, app_state_word(7, 0, 0, 0), 0, 0);

    float m[16];
    app_ortho_matrix(m, 0.0f, (float)w, 0.0f, (float)h, -1000.0f, 50000.0f);
    o.set_view_projection(ctx, m);

    o.fx_set_renderer(ctx);
    rdr_context_instance = ctx;
    for (FontSlot& f : app->fonts)
        if (f.font.renderer) f.font.renderer->context = ctx;

    // Program 2 draws over the overlay, so the overlay is drawn first and its pass closed before
    // the frame hook. For the other programs it is drawn after the queued draws, on top of them.
    if (app_game_selector.running == 2) {
        if (o.overlay_active()) {
            o.overlay_set_renderer(ctx);
            o.overlay_draw();
            o.close_pass(ctx);
            o.commit_bindings(ctx);
        }
    } else if (o.overlay_active()) {
        o.overlay_set_renderer(ctx);
    }

    if (const AppProgram* p = program(); p && p->frame) p->frame();
    gutil_task_run(0, 80);
    gutil_task_run(80, 128);

    // held() is asked again because the frame hook may have changed its answer.
    if (!held()) o.fx_pass_update(1.0f / 60.0f);
    o.flush_queued_draws(ctx);
    if (!held()) o.fx_system_frame();
    o.view_state_restore(ctx);

    if (app_game_selector.running != 2 && o.overlay_active()) o.overlay_draw();
    if (const AppProgram* p = program(); p && p->late) p->late();

    o.close_pass(ctx);
    o.frame_submit(ctx);
    if (glyph_trace_on()) glyph_trace_frame_end(w, h);
    o.display_present(ctx);
    return 0;
}

int32_t game_main_loop() {
    app_init(app_instance());
    while (!(app_step(app_instance()) & 1)) {
    }
    return 0;
}

int32_t app_entry() { return game_main_loop(); }

int32_t app_main_entry() {
    // The embedded set's start-up hook only marks its stage: its data record and the heaps are
    // made here.
    static const GameData kEmbedded = {448ull << 20, 32ull << 20, 4096, {}, gutil_sjis_embedded_table};
    // Heaps that already exist are left alone. The record is installed before the heap start-up,
    // and being static it outlives this call.
    if (!gmem_heaps.large) {
        game_data_install(&kEmbedded);
        app_heap_startup();
    }
    return app_entry();
}

void app_matrix_set_column(float m[16], int k, const float v[4]) {
    // Rows are stored one after another, so a column takes every fourth float: k 1 fills m[1],
    // m[5], m[9] and m[13].
    for (int i = 0; i < 4; i++) m[i * 4 + k] = v[i];
}

void app_ortho_matrix(float out[16], float l, float r, float t, float b, float n, float f) {
    const float c0[4] = {2.0f / (r - l), 0.0f, 0.0f, -(r + l) / (r - l)};
    // app_step() passes top 0 and bottom h, so y grows downwards: for h 1080, y 0 maps to 1 and y
    // 1080 to -1. The two bounds of a pair must differ, or the division is by 0.
    const float c1[4] = {0.0f, 2.0f / (t - b), 0.0f, -(t + b) / (t - b)};
    const float c2[4] = {0.0f, 0.0f, 1.0f / (f - n), -n / (f - n)};
    const float c3[4] = {0.0f, 0.0f, 0.0f, 1.0f};
    app_matrix_set_column(out, 0, c0);
    app_matrix_set_column(out, 1, c1);
    app_matrix_set_column(out, 2, c2);
    app_matrix_set_column(out, 3, c3);
}

uint16_t app_state_word(uint32_t a, uint32_t b, uint32_t c, uint32_t d) {
    // Shifts bind before `|`, so (1, 2, 3, 4) packs to 0x4321; a value of 16 is masked to 0.
    return (uint16_t)((a & 15) | (b & 15) << 4 | (c & 15) << 8 | (d & 15) << 12);
}
