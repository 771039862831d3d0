// Engine B's clean slate: one fixed sequence that resets its parts in order. Freeing every task
// first would leave the owners of the script popup, the item pop-ups, the loading mark and the
// shake with pointers into freed (and soon reused) slots, so their pointers are dropped with them.
#include "game/engine_b/draw.h"
#include "game/engine_b/engine_b.h"
#include "game/engine_b/part_reset.h"
#include "game/engine_b/script/script.h"
#include "game/util/sound_table.h"
#include "game/util/task_slots.h"

uint8_t engb_part_layout_flag;

namespace {

void (*g_trace)(const char* step);

void free_all_tasks() {
    bscr_popup = nullptr;
    for (BItemPopupSlot& p : bscr_item_popups) p.task = nullptr;
    engb_loading_task = nullptr;
    engb_screen_fx.shake_task = nullptr;
    gutil_task_free_group(-1);
}

const EngbResetStep kSteps[] = {
    {"tasks", free_all_tasks},
    {"boxes", engb_part_clear_b},
    {"objects", engb_part_objects_reset},
    {"scripts", bscr_system_init},
    {"widgets", engb_part_widgets_reset},
    {"layers", engb_part_layers_reset},
    {"panels", engb_part_panels_reset},
    {"task record", engb_part_reset_task_record},
    {"labels", engb_part_clear_a},
    {"sound", gutil_snd_reset},
    {"part c", engb_part_reset_c},
};

}  // namespace

void engb_part_reset_trace_set(void (*trace)(const char* step)) { g_trace = trace; }

void engb_part_reset_all() {
    for (const EngbResetStep& s : kSteps) {
        if (g_trace) g_trace(s.name);
        s.run();
    }
}

void engb_part_reset_100() {
    engb_screen = kEngbScreenTitle;
    engb_part_reset_all();
}

void engb_part_reset_c() {
    engb_part_release_textures_c();
    engb_part_layout_flag = 0;
}

int32_t engb_part_is_set_a() { return engb_part_layout_flag; }

// Engine B keeps no task record of its own: every task it starts is held by its owner's pointer,
// which the first step drops as it frees the task.
__attribute__((weak)) void engb_part_reset_task_record() {}
