/*
 * Shows a pulsing picture from a task until it is stopped. Start reads the file into a temporary
 * block, makes a texture of it and creates a task whose data holds the frame counter; the frame
 * function turns that counter into an opacity; stop gives up texture and task. loading_texture and
 * loading_task are shared by all three.
 */
#include "game/util/loading_indicator.h"

#include <cstdlib>

#include "game/app/program_files.h"
#include "game/app/texture_registry.h"
#include "game/foundation/handle_table.h"
#include "game/foundation/heaps.h"
#include "game/util/file_calls.h"
#include "game/util/gutil_data.h"
#include "game/util/resource.h"
#include "game/util/scaled_draw.h"
#include "game/util/task_slots.h"

RefHandle loading_texture;
TaskSlot* loading_task;

namespace {

// Hands the texture to the handle table's keeper, which keeps its own reference, and empties it.
void let_go_of_texture() {
    if (loading_texture.obj) {
        RefHandle copy;
        handle_copy(&copy, &loading_texture);
        handle_keeper_put(handle_table_instance(), &copy, 3);
        handle_release(&copy);
    }
    gutil_handle_assign_raw(&loading_texture, nullptr);
}

// Cuts to a whole number, so the picture lies on whole units: 232 at a factor of 1.5 gives 348.
float scaled(float v, float f) { return (float)gutil_trunc_int(v * f); }

}  // namespace

void gutil_loading_indicator_start() {
    const char* name = gutil_data().loading_texture_name;
    PkgLoader* loader = current_loader[2];
    // Without a loader, or with a size of zero, nothing is read and loading_texture ends up empty,
    // but the task is still created.
    const uint32_t size = loader ? gutil_file_size(loader, name) : 0;
    void* block = nullptr;
    if (size) gutil_file_load(loader, name, &block, (int32_t)size);
    let_go_of_texture();
    if (block) {
        RefHandle t;
        handle_texture_from_memory(&t, handle_table_instance(), 2, name, block, size, 1);
        gutil_handle_copy_assign(&loading_texture, &t);
        handle_release(&t);
        gmem_free(block);
    }
    // A second start replaces the running task rather than leaving it running unreachable.
    if (loading_task) gutil_task_free(loading_task);
    loading_task = gutil_task_create(1, 1, 4, gutil_loading_indicator_frame);
    if (loading_task && !loading_task->data) {   // no room for its counter: no indicator
        gutil_task_free(loading_task);
        loading_task = nullptr;
    }
    // The frame function reads the counter on its first call, so it must start at a known value.
    if (loading_task) *(int32_t*)loading_task->data = 0;
}

void gutil_loading_indicator_stop() {
    let_go_of_texture();
    gutil_task_free(loading_task);
    loading_task = nullptr;
}

void gutil_loading_indicator_frame(TaskSlot* slot) {
    int32_t& f = *(int32_t*)slot->data;
    // The distance from frame 30 makes the pulse symmetric. Alpha is twice u, held at 255: frame 0
    // gives 255, frame 21 (d = 9, u = 129) still 255, frame 22 (d = 8, u = 123) 246, and frame 30
    // the lowest, 150.
    const int32_t d = std::abs(f - 30);
    const int32_t u = 6 * d + 75;
    const uint32_t alpha = u <= 127 ? (uint32_t)(12 * d + 150) : 255u;
    const float sx = screen_scale_x, sy = screen_scale_y;
    gutil_sprite_ops().sprite(&loading_texture, alpha << 24 | 0xFFFFFFu, 1, 1, scaled(280, sx), scaled(232, sy), 1.0f,
                              scaled(192, sx), scaled(32, sy), scaled(0, sx), scaled(96, sy), scaled(192, sx),
                              scaled(32, sy));
    if (++f >= 60) f = 0;
}
