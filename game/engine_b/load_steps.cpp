// Engine B's thirteen start-up load steps: the shared mounted loaders, the effect resources, two
// fonts, the sound bank and its defaults, the system set-up, and the pulsing loading sprite shown
// from an early step to the last. Each step gets its pending-load node and uses the node's state
// word as its step counter.
#include "game/engine_b/load_steps.h"

#include <cstdlib>

#include "game/app/app.h"
#include "game/app/load_tasks.h"
#include "game/app/program_files.h"
#include "game/engine_b/draw.h"
#include "game/engine_b/engine_b.h"
#include "game/engine_b/p1_data.h"
#include "game/foundation/heaps.h"
#include "game/packages/pkg_loader.h"
#include "game/util/boot_steps.h"
#include "game/util/file_calls.h"
#include "game/util/fx_handles.h"
#include "game/util/handle_ops.h"
#include "game/util/scaled_draw.h"
#include "game/util/sound_table.h"
#include "game/util/sys_setup.h"
#include "game/util/task_slots.h"
#include "platform_modules/plt.h"

// Carries out the start-up as small steps that are called again until they return true; false
// means "not yet". Progress lives in the node's state, so a step that leaves the state alone
// simply retries on its next call. File names and loader parameters come from p1_data, and the
// loader, file, effect and font calls go mostly through g_ops. The loading sprite's texture and
// task are shared between engb_step_prepare, which starts them, and engb_step_finish, which takes
// them down, so the two must run in that order.
RefHandle engb_loading_texture;
TaskSlot* engb_loading_task;
PkgLoader* pkg_fs_loader_1;
PkgLoader* pkg_fs_loader_2;
PkgLoader* pkg_fs_loader_3;

namespace {

// Every file of the start-up is read through the running program's image loader.
PkgLoader* main_loader() { return current_loader[2]; }

// Without a main loader a file counts as empty here and file_read gives a null handle, so callers
// need no check of their own.
uint32_t file_size(const char* name) { return main_loader() ? gutil_file_size(main_loader(), name) : 0; }
StreamHandle file_read(const char* name) {
    return main_loader() ? pkg_file_read(main_loader(), name) : StreamHandle{nullptr};
}

// Filled by position: the entries must keep the order of EngbLoadOps' members.
const EngbLoadOps kDefaultOps = {
    gutil_image_loader_new,
    gutil_image_loader_delete,
    gutil_state_is_two,
    gutil_loader_has_file,
    file_size,
    file_read,
    gutil_fx_manager,
    fx_resource_load,
    fx_id_set_add,
    gutil_fx_slots_init,
    gutil_recreate_object,
    app_font_load,
};
const EngbLoadOps* g_ops = &kDefaultOps;

// States 0 and 1 count; the third call finishes.
bool count_to_three(LoadTask* t) {
    // The state stays at 2 after finishing, so later calls still return true, while a state above
    // 2 never finishes.
    if (t->state >= 2) return t->state == 2;
    t->state += 1;
    return false;
}

// The index is not checked here; engb_step_mount_loaders turns away states above 2 before it asks.
PkgLoader** loader_slot(int i) {
    static PkgLoader** const kSlots[3] = {&pkg_fs_loader_1, &pkg_fs_loader_2, &pkg_fs_loader_3};
    return kSlots[i];
}

float scaled(float v, float f) { return (float)gutil_trunc_int(v * f); }

}  // namespace

const EngbLoadOps* engb_load_default_ops() { return &kDefaultOps; }
// The table is kept by pointer, not copied, so it must outlive its use. g_ops itself is never
// null.
void engb_load_ops_set(const EngbLoadOps* ops) { g_ops = ops ? ops : &kDefaultOps; }

// Handles one loader per state, 0 to 2. A loader that is already ready and holds its file is kept;
// any other is destroyed and made anew. With no failures the step takes three calls, the third
// returning true.
bool engb_step_mount_loaders(LoadTask* t) {
    if (t->state > 2) return false;
    const P1Data& d = p1_data();
    PkgLoader** slot = loader_slot(t->state);
    PkgLoader* l = *slot;
    if (!(l && g_ops->loader_ready(l) && g_ops->loader_has_file(l))) {
        if (l) g_ops->loader_destroy(l);
        *slot = nullptr;
        // The slot was nulled first, so a failed make leaves null there rather than a pointer to
        // the destroyed loader, and the next call tries the same state again.
        l = g_ops->loader_make(d.loader_names[t->state], d.loader_params[t->state]);
        if (!l) return false;
        *slot = l;
        // The new loader stays in its slot, but the state does not advance: if it is still not
        // ready on the next call, it is replaced.
        if (!g_ops->loader_ready(l)) return false;
    }
    return count_to_three(t);
}

bool engb_step_load_effects(LoadTask* t) {
    EffectManager* m = g_ops->fx_manager();
    switch (t->state) {
    case 0: {
        const char* name = p1_data().effect_file;
        // The signed test takes a size of 0, and one too large for int32_t, as no effect file: the
        // step ends at once and skips its later states.
        if ((int32_t)g_ops->file_size(name) <= 0) return true;
        StreamHandle file = g_ops->file_read(name);
        g_ops->fx_resource_load(m, 0, &file, 0);
        handle_stream_release(&file);
        t->state += 1;
        return false;
    }
    case 1:
        // Repeats on each call until the id is accepted; only then may the slots be set up.
        if (g_ops->fx_id_add(m, 0)) t->state += 1;
        return false;
    case 2:
        g_ops->fx_slots_init();
        t->state += 1;
        return true;
    default:
        return false;
    }
}

// Takes five calls: the first recreates the object, the next two only let time pass, the fourth
// starts the loading sprite and the fifth reports the end.
bool engb_step_prepare(LoadTask* t) {
    switch (t->state) {
    case 0:
        g_ops->recreate_object();
        break;
    case 1:
    case 2:
        break;
    case 3:
        engb_loading_indicator_start();
        break;
    case 4:
        return true;
    default:
        return false;
    }
    t->state += 1;
    return false;
}

bool engb_step_load_fonts(LoadTask*) {
    for (int32_t k = 0; k < 2; k++) {
        StreamHandle file = g_ops->file_read(p1_data().font_files[k]);
        // k picks both the file and the font's index, so the order of font_files decides which
        // font is which.
        g_ops->font_load(app_instance(), &file, k);
        handle_stream_release(&file);
    }
    return true;
}

bool engb_step_wait_a(LoadTask* t) { return count_to_three(t); }
bool engb_step_wait_b(LoadTask* t) { return count_to_three(t); }
bool engb_step_pass(LoadTask*) { return true; }
bool engb_step_wait_c(LoadTask* t) { return count_to_three(t); }
bool engb_step_wait_d(LoadTask* t) { return count_to_three(t); }

// The sound steps are the main game's, but for the levels' end: a flag in place of the stored copy.
bool engb_step_sound_bank(LoadTask* t) { return gutil_boot_sound_bank(t); }
bool engb_step_system_setup(LoadTask* t) { return gutil_boot_system_setup(t); }

bool engb_step_sound_defaults(LoadTask*) {
    gutil_boot_sound_defaults();
    gutil_snd_defaults_flag = 1;
    return true;
}

// The first call takes the sprite down and the second returns true, so the step ends one call
// after the sprite has gone.
bool engb_step_finish(LoadTask* t) {
    if (t->state == 0) {
        engb_loading_indicator_stop();
        t->state += 1;
        return false;
    }
    return t->state == 1;
}

void engb_loading_indicator_start() {
    const char* name = p1_data().loading_sprite_file;
    const uint32_t size = g_ops->file_size(name);
    void* block = nullptr;
    // When the file is missing or empty, the block stays null and is passed on with size 0.
    if ((int32_t)size > 0 && main_loader()) gutil_file_load(main_loader(), name, &block, (int32_t)size);
    engb_texture_from_file(&engb_loading_texture, 2, name, block, size);
    // A second start replaces the running task rather than leaving it unreachable.
    if (engb_loading_task) gutil_task_free(engb_loading_task);
    engb_loading_task = gutil_task_create(1, 1, 4, engb_loading_indicator_draw);
    // The drawing keeps its frame counter in the task's data and reads it unchecked, so a task
    // without data is freed. Loading then goes on without the sprite.
    if (engb_loading_task && !engb_loading_task->data) {
        gutil_task_free(engb_loading_task);
        engb_loading_task = nullptr;
    }
    if (engb_loading_task) *(int32_t*)engb_loading_task->data = 0;
}

void engb_loading_indicator_stop() {
    engb_texture_let_go(&engb_loading_texture);
    gutil_task_free(engb_loading_task);
    // Nulled so that a later start does not free the same task again.
    engb_loading_task = nullptr;
}

void engb_loading_indicator_draw(TaskSlot* slot) {
    int32_t& n = *(int32_t*)slot->data;
    const float sx = engb_screen_scale_x, sy = engb_screen_scale_y;
    const float w = scaled(192, sx), h = scaled(32, sy);
    // A pulse of 60 frames: n = 0 gives 75 + 180 = 255, n = 30 gives 75, and n = 59 gives 249
    // before the counter wraps to 0. The value never passes 255, so it fits the colour's top byte.
    const uint32_t alpha = (uint32_t)(75 + 6 * std::abs(n - 30));
    engb_draw_ops().sprite(&engb_loading_texture, alpha << 24 | 0xFFFFFFu, 1, 1, scaled(280, sx), scaled(232, sy), 0.0f,
                           w + 1, h + 1, 0.0f, scaled(96, sy), w, h);
    if (++n >= 60) n = 0;
}
