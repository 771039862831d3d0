// The main game's boot load steps: thirteen tasks of the pending-load list that start the loader
// system, load the effect resources, the three fonts and the sound banks, finish the system set-up,
// set the sound levels, and show the loading indicator while the rest runs. Each task gets its node,
// advances the node's step counter and answers true when it has finished.
#pragma once

#include <cstdint>

#include "game/foundation/handles.h"

struct EffectManager;
struct GameApp;
struct LoadTask;
struct PkgLoader;

constexpr int kBootFonts = 3;
constexpr int kBootSteps = 13;

// The game's data: the effect resource file and the three font files, read through file group 2.
struct BootStepData {
    const char* effect_file;
    const char* font_files[kBootFonts];
};
extern const BootStepData gutil_boot_data;

// What the tasks call outside themselves and the loading indicator.
struct BootStepOps {
    void (*loader_system_start)();
    void (*effects_reset)();   // the screen toolkit's effect records
    void (*effects_setup)();
    uint32_t (*file_size)(PkgLoader* loader, const char* name);
    StreamHandle (*file_read)(PkgLoader* loader, const char* name);
    EffectManager* (*fx_manager)();
    void (*fx_resource_load)(EffectManager* m, int32_t unused, const StreamHandle* file, int32_t flags);
    bool (*fx_id_add)(EffectManager* m, int32_t id);
    bool (*recreate_tables)();
    void (*font_load)(GameApp* app, const StreamHandle* file, int32_t index);
    void (*bank_reset)();
    bool (*bank_load)();
    void (*bind_program)();
    bool (*setup_done)();
    void (*setup_step)(int32_t unused);
    void (*group_activate)(int32_t group);
    void (*bgm_volume)(int32_t group, int16_t volume);
    void (*chan_b_volume)(int32_t group, int32_t channel, int16_t volume, int32_t time);
    void (*bgm_setting)(int32_t level);
    void (*se_setting)(int32_t level);
    void (*store_se_setting)(int32_t level);
};
const BootStepOps* gutil_boot_default_ops();
void gutil_boot_ops_set(const BootStepOps* ops);   // null: the default table

bool gutil_boot_loader_system(LoadTask* t);
bool gutil_boot_effects(LoadTask* t);
bool gutil_boot_indicator(LoadTask* t);
bool gutil_boot_fonts(LoadTask* t);
bool gutil_boot_wait_a(LoadTask* t);
bool gutil_boot_wait_b(LoadTask* t);
bool gutil_boot_wait_c(LoadTask* t);
bool gutil_boot_wait_d(LoadTask* t);
bool gutil_boot_nothing(LoadTask* t);
bool gutil_boot_sound_bank(LoadTask* t);
bool gutil_boot_system_setup(LoadTask* t);
bool gutil_boot_sound_levels(LoadTask* t);
// Group 0 active, full music and channel volumes, music and effects settings 7; the sound levels
// step without its stored copy of the effects setting.
void gutil_boot_sound_defaults();
bool gutil_boot_indicator_end(LoadTask* t);

// The tasks in the order the boot registers them.
using BootStepFn = bool (*)(LoadTask* t);
extern const BootStepFn gutil_boot_steps[kBootSteps];

// The loader is ready (state 2).
bool gutil_state_is_two(const PkgLoader* loader);
bool gutil_ptr_is_null(const void* const* word);

// The file's handles, empty from start-up to exit; no task uses them.
struct BootHandles {
    SysHandleA player;
    SysHandleA players_a[2], players_b[2];
    SysHandleB data;
    SysHandleB data_a[2], data_b[2];
    StreamHandle streams[11];
    ~BootHandles();
};
extern BootHandles gutil_boot_handles;

// What the tasks call of the screen toolkit; stand-ins until it is built.
void scr_effects_reset();
void scr_effects_create();
