// Engine C's start-up loading: the load step that runs as scene handler 0, queues thirteen steps
// on the pending-load list and polls it once per frame behind the pulsing loading banner, then
// runs the post-load set-up; and the whole-file read the set-up uses.
#include <cstdlib>

#include "game/app/app.h"
#include "game/app/load_tasks.h"
#include "game/app/program_files.h"
#include "game/app/texture_registry.h"
#include "game/engine_c/engine_c.h"
#include "game/engine_c/p2_data.h"
#include "game/packages/pkg_loader.h"
#include "game/util/boot_steps.h"
#include "game/util/file_calls.h"
#include "game/util/fx_handles.h"
#include "game/util/handle_ops.h"
#include "game/util/scaled_draw.h"
#include "game/util/sound_table.h"
#include "game/util/task_slots.h"
#include "platform_modules/plt.h"

// 0 while no steps are queued, 1 while the queued steps are being polled.
int32_t engc_load_state;
// Filled in this order by c_step_loaders, one for each of its states 0 to 2.
PkgLoader* engc_loader_a;
PkgLoader* engc_loader_b;
PkgLoader* engc_loader_c;
RefHandle engc_loading_picture;
// Null while no banner runs; its data holds one int32_t, the pulse counter.
TaskSlot* engc_banner_task;

namespace {

// Engine C's files are read through the running program's image loader.
PkgLoader* game_loader() { return current_loader[2]; }

// Without a loader every file measures 0, so c_file_load then asks for no block and returns null.
int32_t file_size(const char* name) { return game_loader() ? (int32_t)gutil_file_size(game_loader(), name) : 0; }

void* file_load(const char* name, uint32_t size) {
    void* block = nullptr;
    if (game_loader()) gutil_file_load(game_loader(), name, &block, (int32_t)size);
    gutil_return_true(game_loader(), 1);
    return block;
}

StreamHandle file_read(const char* name) { return game_loader() ? pkg_file_read(game_loader(), name) : StreamHandle{nullptr}; }

// The entries are matched to the fields of EngcLoadOps by position, so the order here must follow
// that struct. The lambdas fetch the effect manager and the application at each call, not when
// this table is built.
const EngcLoadOps kDefaultOps = {
    pkg_loader_system_start,
    gutil_image_loader_new,
    gutil_image_loader_delete,
    gutil_state_is_two,
    gutil_loader_has_file,
    file_size,
    file_load,
    file_read,
    [](const StreamHandle* file) { fx_resource_load(gutil_fx_manager(), 0, file, 0); },
    [](int32_t id) { return fx_id_set_add(gutil_fx_manager(), id); },
    gutil_recreate_object,
    [](const StreamHandle* file, int32_t index) { app_font_load(app_instance(), file, index); },
    [](int32_t level) { gutil_stub_int_a(level); },
};
const EngcLoadOps* g_ops = &kDefaultOps;

// Gives the address of the global, so that the caller can both read and replace the loader. i must
// be 0 to 2.
PkgLoader** loader_slot(int i) {
    static PkgLoader** const kSlots[3] = {&engc_loader_a, &engc_loader_b, &engc_loader_c};
    return kSlots[i];
}

// Scales, then cuts to a whole number, so that the banner's edges fall on whole pixels.
float trunc_scaled(float v, float f) { return (float)gutil_trunc_int(v * f); }

}  // namespace

const EngcLoadOps* engc_load_default_ops() { return &kDefaultOps; }
// Only the pointer is kept, so the table must outlive its use; null brings back the defaults.
void engc_load_ops_set(const EngcLoadOps* ops) { g_ops = ops ? ops : &kDefaultOps; }
const EngcLoadOps* engc_load_ops() { return g_ops; }

// Called once per frame. The first frame queues the steps and polls nothing; each later one polls
// until the list reports its end, and that same call runs the set-up and raises engc_loaded_byte.
// `started` of 0 starts the loader system before anything is queued.
void c_load_step(int32_t started) {
    if (started == 0) g_ops->loader_system_start();
    if (engc_load_state == 0) {
        app_load_tasks_reset();
        const P2Data& d = p2_data();
        for (int k = 0; k < kP2LoadSteps; k++) app_load_task_add(d.load_steps[k].callback, d.load_steps[k].name);
        engc_load_state = 1;
    } else if (engc_load_state == 1) {
        if (!app_load_tasks_poll()) return;
        app_load_tasks_clear();
        c_post_load();
        plt_log("engc: loaded; scene %d is next", (int)engc_handlers.pending_id);
        engc_loaded_byte = 1;
        // Back to 0, so that a later call queues the whole list again.
        engc_load_state = 0;
    }
}

int32_t c_file_size(const char* name) { return g_ops->file_size(name); }

void* c_file_read(const char* name, int32_t size) {
    return size > 0 ? g_ops->file_load(name, (uint32_t)size) : nullptr;
}

// The size is reported as 0 whenever no block came back, even if the file measured more, so a
// caller can rely on either one.
void* c_file_load(const char* name, uint64_t* size) {
    const int32_t n = c_file_size(name);
    void* block = c_file_read(name, n);
    if (size) *size = block ? (uint64_t)n : 0;
    return block;
}

// Builds the three loaders, at most one per poll. A slot that already holds a ready loader with
// its file is kept; a loader that was made but is not ready stays in its slot, and the next poll
// looks at it again. State 3 means all three are done.
bool c_step_loaders(LoadTask* t) {
    if (t->state == 3) return true;
    if (t->state > 3) return false;
    const P2Data& d = p2_data();
    PkgLoader** slot = loader_slot(t->state);
    PkgLoader* l = *slot;
    if (l && g_ops->loader_ready(l) && g_ops->loader_has_file(l)) {
        t->state += 1;
        return false;
    }
    // The slot is emptied before the new loader is made, so that a failed make leaves null there
    // instead of a pointer to the destroyed one. The state stays, and the next poll tries again.
    if (l) g_ops->loader_destroy(l);
    *slot = nullptr;
    l = g_ops->loader_make(d.loader_paths[t->state], d.loader_params[t->state]);
    if (!l) return false;
    *slot = l;
    if (g_ops->loader_ready(l)) t->state += 1;
    return false;
}

bool c_step_effects(LoadTask* t) {
    switch (t->state) {
    case 0: {
        const char* name = p2_data().effect_file;
        // A missing or empty effect file ends the step at once, with no resource loaded and no id
        // added.
        if (g_ops->file_size(name) <= 0) return true;
        StreamHandle file = g_ops->file_read(name);
        g_ops->fx_resource_load(&file);
        // The handle is this function's own and is released as soon as the resource has been
        // loaded from it.
        handle_stream_release(&file);
        t->state += 1;
        return false;
    }
    case 1:
        // Repeats on every poll until the id is accepted.
        if (g_ops->fx_id_add(0)) t->state += 1;
        return false;
    case 2:
        t->state += 1;
        return true;
    default:
        return false;
    }
}

// Takes five polls: the object is recreated on the first, two pass idle, the banner starts on the
// fourth and the fifth reports the end.
bool c_step_loading_picture(LoadTask* t) {
    switch (t->state) {
    case 0:
        g_ops->recreate_object();
        break;
    case 1:
    case 2:
        break;
    case 3:
        c_loading_picture_start();
        break;
    case 4:
        return true;
    default:
        return false;
    }
    t->state += 1;
    return false;
}

// Both fonts load within one poll; k picks the file and is also the index the font is loaded
// under.
bool c_step_fonts(LoadTask* t) {
    if (t->state != 0) return false;
    for (int32_t k = 0; k < 2; k++) {
        StreamHandle file = g_ops->file_read(p2_data().font_files[k]);
        g_ops->font_load(&file, k);
        handle_stream_release(&file);
    }
    return true;
}

// The idle, sound-bank, system set-up and sound-level steps are the main game's boot steps.
bool c_step_wait_a(LoadTask* t) { return gutil_boot_wait_a(t); }
bool c_step_wait_b(LoadTask* t) { return gutil_boot_wait_b(t); }
bool c_step_wait_c(LoadTask* t) { return gutil_boot_wait_c(t); }
bool c_step_wait_d(LoadTask* t) { return gutil_boot_wait_d(t); }
bool c_step_none(LoadTask* t) { return gutil_boot_nothing(t); }
bool c_step_sound_bank(LoadTask* t) { return gutil_boot_sound_bank(t); }
bool c_step_system_setup(LoadTask* t) { return gutil_boot_system_setup(t); }

// Ends in one poll, whatever gutil_boot_sound_levels returns.
bool c_step_sound_defaults(LoadTask* t) {
    gutil_boot_sound_levels(t);
    g_ops->third_level(0);
    return true;
}

// Takes the banner down on the first poll and reports the end on the second.
bool c_step_loading_end(LoadTask* t) {
    if (t->state == 0) {
        c_loading_picture_end();
        t->state += 1;
        return false;
    }
    return t->state == 1;
}

// Without a task slot (or room for its counter) the banner is not shown.
void c_loading_picture_start() {
    uint64_t size = 0;
    const char* name = p2_data().loading_picture;
    void* block = c_file_load(name, &size);
    engc_slot_load(&engc_loading_picture, name, block, size);
    // A banner left from an earlier start is freed first, so that two never run at once.
    if (engc_banner_task) gutil_task_free(engc_banner_task);
    engc_banner_task = gutil_task_create(1, 1, 4, c_loading_banner_task);
    if (engc_banner_task && !engc_banner_task->data) {
        gutil_task_free(engc_banner_task);
        engc_banner_task = nullptr;
    }
    // The task reads its counter before it changes it, so the pulse must begin from a set value.
    if (engc_banner_task) *(int32_t*)engc_banner_task->data = 0;
}

void c_loading_banner_task(TaskSlot* slot) {
    int32_t& c = *(int32_t*)slot->data;
    const float sx = screen_scale_x, sy = screen_scale_y;
    const float w = trunc_scaled(192, sx), h = trunc_scaled(32, sy);
    // Only the top byte moves, by 6 a frame: 75 + 6 * |c - 30| is 255 at c = 0, 75 at c = 30 and
    // 249 at c = 59, after which c returns to 0. The sum never passes 255, so it cannot overflow
    // the word, and the lower three bytes stay ffffff.
    const uint32_t colour = 0x4bffffffu + ((uint32_t)(3 * std::abs(c - 30)) << 25);
    if (engc_loading_picture.obj)
        gutil_sprite_ops().sprite(&engc_loading_picture, colour, 1, 1, trunc_scaled(280, sx), trunc_scaled(232, sy), 0.0f,
                                  w + 1, h + 1, 0.0f, trunc_scaled(96, sy), w, h);
    if (++c >= 60) c = 0;
}

void c_loading_picture_end() {
    engc_slot_drop(&engc_loading_picture);
    gutil_task_free(engc_banner_task);
    // Cleared so that the next start does not free the same task again.
    engc_banner_task = nullptr;
}
