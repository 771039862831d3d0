// The application: the game's entry and main loop, the application object with its start-up
// sequence, and the per-frame step that runs the current program's hooks. The services the
// start-up and the step call go through one table of operations (AppOps), whose defaults call
// the game's services; tests record the calls through their own table.
#pragma once

#include <cstddef>
#include <cstdint>

#include "game/foundation/app_flags.h"
#include "game/foundation/handles.h"
#include "game/textures/gtex_font.h"

struct OverlayObject;
struct RendererContext;
struct SystemStartupOptions;
struct PackageFsConfig;
struct GfxDeviceConfig;
struct GsysServicesConfig;

// A font slot: the font file's data and the font built from it; the font's renderer is its glyph
// renderer (null while the slot is empty).
struct FontSlot {
    StreamHandle stream;
    GameFont font;
};

struct GameApp {
    RendererContext* renderer;
    uint64_t sample_tick;
    int32_t sample_frames;
    int32_t reserved;
    float frame_rate;
    uint32_t pad;
    FontSlot fonts[4];
    uint8_t start_flag;
    uint8_t setup_flag;
};
static_assert(offsetof(GameApp, fonts) == 32);

// The configuration records of the start-up that have no service of their own yet.
struct AppLoaderConfig {
    uint32_t a, b, c;
    uint32_t pad;
    uint64_t d;
};
struct AppPadConfig {
    int32_t index;
    uint8_t first, second;
};
struct AppResourcesConfig {
    uint32_t buffer_bytes, a, b, items, c;
    uint8_t flag;
};

// Everything the start-up and the frame step call outside this file, in call order.
struct AppOps {
    // Start-up
    void (*system_startup)(const SystemStartupOptions* o);
    void (*fs_startup)(const PackageFsConfig* c);
    void (*loader_startup)(const AppLoaderConfig* c);
    void (*device_init)(const GfxDeviceConfig* c);
    void (*pad_startup)(const AppPadConfig* c);
    void (*service_startup)(const GsysServicesConfig* c);
    void (*resources_startup)(const AppResourcesConfig* c);
    void (*frame_object_create)();
    void (*font_system_startup)();
    void (*context_create)(RendererContext* ctx);
    void (*pad_aux_reset)();
    void (*menu_prepare)();
    // Program switch
    void (*pad_clear_buttons)();
    void (*fonts_release)(GameApp* app);
    void (*fx_reset_id0)();   // the effect manager's id 0, when it holds one
    void (*snd_reset)();
    void (*snd_bank_free)();
    void (*loader_shutdown)();
    void (*archives_switch)(int32_t from, int32_t to);
    // Frame
    void (*frame_update)();
    void (*deferred_release_step)();
    void (*system_frame)();
    void (*pad_device_update)(float dt);
    void (*sound_frame)();
    void (*fx_pre_frame)();
    void (*service_frame)();
    void (*frame_object_step)();
    void (*pad_aux_update)();
    void (*pad_update)(bool flag);
    void (*frame_begin)(RendererContext* ctx);
    int32_t (*display_width)();
    int32_t (*display_height)();
    void (*set_viewport)(RendererContext* ctx, int32_t x, int32_t y, int32_t w, int32_t h);
    void (*render_mode)(RendererContext* ctx, int32_t mode);
    void (*display_begin)(RendererContext* ctx);
    void (*request_clear)(RendererContext* ctx, bool color, bool depth);
    void (*commit_bindings)(RendererContext* ctx);
    void (*output_state)(RendererContext* ctx, uint8_t byte, uint16_t word, uint8_t e, uint8_t f);
    void (*set_view_projection)(RendererContext* ctx, const float* m);
    void (*fx_set_renderer)(RendererContext* ctx);
    bool (*overlay_active)();
    void (*overlay_set_renderer)(RendererContext* ctx);
    void (*overlay_draw)();
    void (*close_pass)(RendererContext* ctx);
    void (*fx_pass_update)(float dt);
    void (*flush_queued_draws)(RendererContext* ctx);
    void (*fx_system_frame)();
    void (*view_state_restore)(RendererContext* ctx);
    void (*frame_submit)(RendererContext* ctx);
    void (*display_present)(RendererContext* ctx);
};
// Tests: replace the table (null restores the defaults).
void app_ops_set(const AppOps* ops);
// The table in use.
const AppOps* app_ops();
const AppOps* app_default_ops();

// One program's hooks; null entries are absent (program 3 has no late hook and is never held).
struct AppProgram {
    void (*init)(int32_t previous);
    void (*frame)();
    void (*late)();
    void (*fini)();
    bool (*held)();   // true: the effect system's frame calls are skipped
};
constexpr int kAppPrograms = 4;
// Tests: replace the four programs (null restores the game's).
void app_programs_set(const AppProgram* programs);

GameApp* app_instance();
int32_t app_init(GameApp* app);
// The application's overlay object, over the game's movie player (the programs reach it through
// gutil_overlay_object, which a test may point at its own).
OverlayObject* app_overlay_object();
// One frame; returns 0 (bit 0 would end the main loop).
int32_t app_step(GameApp* app);
// Initialises the application once and steps it until a step sets bit 0.
int32_t game_main_loop();
int32_t app_entry();
// nnMain's way in: the game heaps when the start-up hook made none, then the entry.
int32_t app_main_entry();

void* app_alloc_zeroed(uint64_t size);
int32_t app_timing_init(GameApp* app);
extern int32_t app_frame_rate;         // 60 after start-up
extern uint32_t app_sample_period;     // system ticks between frame-rate samples

// The screen-space projection: rows hold the columns' elements (translation in the fourth row),
// depth near..far onto 0..1.
void app_ortho_matrix(float out[16], float left, float right, float top, float bottom, float near, float far);
void app_matrix_set_column(float m[16], int k, const float v[4]);
// The output-state word: a, b, c, d in bits 0-3, 4-7, 8-11, 12-15 (each masked to 4 bits).
uint16_t app_state_word(uint32_t a, uint32_t b, uint32_t c, uint32_t d);

// Hooks of the programs that later work builds; weak stand-ins until then.
void flow_init_hook();
void flow_frame_hook();
void flow_late_hook();
void flow_fini_hook();
bool scr_effects_active();
void c_init_hook();
void c_frame_hook();
void c_late_hook();
void c_fini_hook();
bool c_is_ready();
void gutil_menu_program_prepare();
void gutil_menu_program_init(int32_t previous);
void gutil_menu_program_frame();
void gutil_menu_program_fini();

// Fonts: index 0, 1 and 2 are slots 1, 2 and 3; a load of another index does nothing.
void app_font_load(GameApp* app, const StreamHandle* source, int32_t index);
// Lets go of every loaded slot (1, 2, 3, then 0); each font's first page stays in the handle table.
void app_fonts_release(GameApp* app);
// The glyph renderer of slot index + 1 for index 0..2, of slot 0 for any other.
GlyphRenderer* app_font_renderer(GameApp* app, int32_t index);
void app_font_set_size(GlyphRenderer* r, float size);
// One text at a temporary size; in the two scene engines smaller and moved unless it begins with
// one of three marks.
void app_draw_text(int32_t x, int32_t y, int32_t scale_tenths, uint32_t colour, const char* text, int32_t index,
                   float size);
// How far below the y handed to app_draw_text the text's baseline stands when drawn at that size;
// false while the slot has no font.
bool app_text_baseline(const char* text, int32_t index, float size, float* baseline);
// For the glyph trace: a blank character that a layout steps over without drawing it, placed as
// app_draw_text would place it.
void app_trace_blank(int32_t x, int32_t y, const char* text, int32_t index, float size);
// The game-side loader the fonts' streams are handed back to; null while none is started.
struct PkgLoader;
extern PkgLoader* app_loader;

// What the fonts call of the font layer (game/textures/gtex_font.h).
void gtex_font_load(GameFont* font, const StreamHandle* stream);
void gtex_text_draw(GlyphRenderer* r, uint32_t colour, const char* text, float x, float y, float depth);
