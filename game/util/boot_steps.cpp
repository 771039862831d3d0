/*
 * Carries out start-up as a table of small steps that are called repeatedly until they return
 * true. Most steps keep their progress in the task's state, so a step can spread loading or
 * waiting over several calls without blocking. Engine work goes mostly through the g_ops table,
 * which can be swapped for another set of functions. Files come from the loader in
 * current_loader[2], and a missing loader behaves as if it had no files.
 */
#include "game/util/boot_steps.h"

#include "game/app/app.h"
#include "game/app/load_tasks.h"
#include "game/app/program_files.h"
#include "game/packages/pkg_loader.h"
#include "game/util/fx_handles.h"
#include "game/util/handle_ops.h"
#include "game/util/loading_indicator.h"
#include "game/util/sound_table.h"
#include "game/util/sys_setup.h"

// The fixture's font three times.
const BootStepData gutil_boot_data = {
    "effect/boot.fxr",
    {"font/fixture.fnt", "font/fixture.fnt", "font/fixture.fnt"},
};

// A global, so the releases in its destructor run during static destruction at program exit.
BootHandles gutil_boot_handles;

BootHandles::~BootHandles() {
    handle_release(&loading_texture);
    // The arrays are released from the last index down; the loop bounds must follow the array
    // sizes in BootHandles.
    for (int i = 10; i >= 0; i--) handle_stream_release(&streams[i]);
    for (int i = 1; i >= 0; i--) handle_sys_b_release(&data_b[i]);
    for (int i = 1; i >= 0; i--) handle_sys_b_release(&data_a[i]);
    handle_sys_b_release(&data);
    for (int i = 1; i >= 0; i--) handle_sys_a_release(&players_b[i]);
    for (int i = 1; i >= 0; i--) handle_sys_a_release(&players_a[i]);
    handle_sys_a_release(&player);
}

namespace {

// A missing group-2 loader has no files.
uint32_t file_size(PkgLoader* l, const char* name) { return l ? pkg_file_size(l, name) : 0; }
StreamHandle file_read(PkgLoader* l, const char* name) { return l ? pkg_file_read(l, name) : StreamHandle{nullptr}; }

// Entries are positional and must keep the field order of BootStepOps; swapping two functions of
// the same signature would still compile.
const BootStepOps kDefaultOps = {
    pkg_loader_system_start,
    scr_effects_reset,
    scr_effects_create,
    file_size,
    file_read,
    gutil_fx_manager,
    fx_resource_load,
    fx_id_set_add,
    gutil_recreate_object,
    app_font_load,
    gutil_snd_bank_reset,
    gutil_snd_bank_load,
    gutil_snd_bind_program,
    gutil_sys_setup_done,
    gutil_sys_setup_step,
    gutil_snd_group_activate,
    [](int32_t g, int16_t volume) { gutil_snd_bgm_set_volume(g, volume, 0, 0); },
    gutil_snd_chan_b_set_volume,
    gutil_snd_set_bgm_setting,
    gutil_snd_set_se_setting,
    gutil_snd_store_se_setting,
};
// Holds the pointer, not a copy, so a table given to gutil_boot_ops_set must outlive its use.
// Passing null there restores the defaults.
const BootStepOps* g_ops = &kDefaultOps;

// Looked up on each use, so a loader set between two calls of a step is picked up.
PkgLoader* loader() { return current_loader[2]; }

// Steps 0 and 1 count; the third call finishes.
bool wait(LoadTask* t) {
    // The state stays at 2 on finishing, so a further call gives true again; a state above 2 gives
    // false.
    if (t->state >= 2) return t->state == 2;
    t->state += 1;
    return false;
}

}  // namespace

const BootStepOps* gutil_boot_default_ops() { return &kDefaultOps; }
void gutil_boot_ops_set(const BootStepOps* ops) { g_ops = ops ? ops : &kDefaultOps; }

bool gutil_boot_loader_system(LoadTask* t) {
    if (t->state != 0) return false;
    g_ops->loader_system_start();
    g_ops->effects_reset();
    return true;
}

// Loads the effect file in state 0, retries the id registration in state 1 until it succeeds, then
// runs the setup in state 2.
bool gutil_boot_effects(LoadTask* t) {
    EffectManager* m = g_ops->fx_manager();
    switch (t->state) {
    case 0: {
        const char* name = gutil_boot_data.effect_file;
        // An absent or empty file ends the step at once, skipping the registration and
        // effects_setup.
        if ((int32_t)g_ops->file_size(loader(), name) <= 0) return true;
        StreamHandle file = g_ops->file_read(loader(), name);
        g_ops->fx_resource_load(m, 0, &file, 0);
        handle_stream_release(&file);
        t->state += 1;
        return false;
    }
    case 1:
        if (g_ops->fx_id_add(m, 0)) t->state += 1;
        return false;
    case 2:
        g_ops->effects_setup();
        t->state += 1;
        return true;
    default:
        return false;
    }
}

// Takes five calls: the tables are recreated on the first, two pass idle, the fourth starts the
// indicator and the fifth reports completion.
bool gutil_boot_indicator(LoadTask* t) {
    switch (t->state) {
    case 0:
        g_ops->recreate_tables();
        break;
    case 1:
    case 2:
        break;
    case 3:
        gutil_loading_indicator_start();
        break;
    case 4:
        return true;
    default:
        return false;
    }
    t->state += 1;
    return false;
}

bool gutil_boot_fonts(LoadTask* t) {
    if (t->state != 0) return false;
    StreamHandle files[kBootFonts];
    for (int k = 0; k < kBootFonts; k++) {
        files[k] = g_ops->file_read(loader(), gutil_boot_data.font_files[k]);
        StreamHandle copy;
        // font_load receives its own handle copy, released right after the call, while the
        // original stays in files until the last font has been handed over.
        gutil_stream_handle_copy(&copy, &files[k]);
        g_ops->font_load(app_instance(), &copy, k);
        handle_stream_release(&copy);
    }
    for (StreamHandle& f : files) {
        gutil_stream_handle_set(&f, nullptr);
        handle_stream_release(&f);
    }
    return true;
}

bool gutil_boot_wait_a(LoadTask* t) { return wait(t); }
bool gutil_boot_wait_b(LoadTask* t) { return wait(t); }
bool gutil_boot_wait_c(LoadTask* t) { return wait(t); }
bool gutil_boot_wait_d(LoadTask* t) { return wait(t); }
bool gutil_boot_nothing(LoadTask*) { return true; }

bool gutil_boot_sound_bank(LoadTask* t) {
    switch (t->state) {
    case 0:
        g_ops->bank_reset();
        t->state += 1;
        return false;
    case 1:
        // A load that is not ready leaves the state at 1, so the next call asks again;
        // bind_program runs only after it has succeeded.
        if (g_ops->bank_load()) t->state += 1;
        return false;
    case 2:
        g_ops->bind_program();
        return true;
    default:
        return false;
    }
}

bool gutil_boot_system_setup(LoadTask*) {
    // Checks before stepping, so a setup that is already complete gets no extra step. Progress
    // lives in the setup code, not in the task.
    if (g_ops->setup_done()) return true;
    g_ops->setup_step(0);
    return false;
}

// Activates group 0, sets its volume and that of channels 0 and 1 to 128, and puts both settings
// at 7. It does not store the effect setting; gutil_boot_sound_levels adds that.
void gutil_boot_sound_defaults() {
    g_ops->group_activate(0);
    g_ops->bgm_volume(0, 128);
    for (int32_t c = 0; c < 2; c++) g_ops->chan_b_volume(0, c, 128, 0);
    g_ops->bgm_setting(7);
    g_ops->se_setting(7);
}

bool gutil_boot_sound_levels(LoadTask*) {
    gutil_boot_sound_defaults();
    g_ops->store_se_setting(7);
    return true;
}

bool gutil_boot_indicator_end(LoadTask* t) {
    // Stops the indicator on the first call and finishes on the second.
    if (t->state == 0) {
        gutil_loading_indicator_stop();
        t->state += 1;
        return false;
    }
    return t->state == 1;
}

// The indicator started by the third entry runs until the last one stops it, and the sound bank is
// loaded before the levels are set. An initializer shorter than kBootSteps would leave null
// entries at the end.
const BootStepFn gutil_boot_steps[kBootSteps] = {
    gutil_boot_loader_system, gutil_boot_effects,      gutil_boot_indicator,    gutil_boot_fonts,
    gutil_boot_wait_a,        gutil_boot_wait_b,       gutil_boot_wait_c,       gutil_boot_wait_d,
    gutil_boot_nothing,       gutil_boot_sound_bank,   gutil_boot_system_setup, gutil_boot_sound_levels,
    gutil_boot_indicator_end,
};

bool gutil_state_is_two(const PkgLoader* l) { return l->state == kLoaderReady; }
// Takes the address of a pointer and tests the pointer stored there, so the address itself must be
// valid.
bool gutil_ptr_is_null(const void* const* word) { return *word == nullptr; }
