// Least forms of Engine B's parts and screens, which later work builds: the per-frame steps and
// draws do nothing, the screens' entries move the screen word on to their update, the shared
// offsets are stored and files handed over are freed.
#include "game/engine_b/engine_b.h"
#include "game/engine_b/part_reset.h"
#include "game/engine_b/parts/records.h"
#include "game/engine_b/parts/scene_setters.h"
#include "game/foundation/heaps.h"
#include "game/util/fx_handles.h"

#define LEAST __attribute__((weak))

namespace {

void drop(void* block) {
    if (block) gmem_free(block);
}

}  // namespace

// Screens: each entry moves on to its update, which does nothing.
LEAST void engb_overlay_hook(int32_t) {}
LEAST void engb_part_collection_enter() { engb_screen = 501; }
LEAST void engb_part_collection_step() {}
LEAST void engb_part_collection_set_data(void* buffer, uint32_t) { drop(buffer); }
LEAST void engb_part_collection_set_grid_texture(const char*, void* data, uint32_t) { drop(data); }
LEAST void engb_part_collection_set_bar_texture(const char*, void* data, uint32_t) { drop(data); }
LEAST void engb_part_collection_release() {}
LEAST void engb_part_options_init() {}
LEAST void engb_part_options_enter() { engb_screen = 601; }
LEAST void engb_part_options_update() {}
LEAST void engb_part_movie_scene_init() {}
LEAST void engb_part_movie_scene_enter() { engb_screen = 1151; }
// Hands the screen back to the return screen the scripts gave it.
LEAST void engb_part_movie_scene_step() {
    if (engb_movie_scene_setup.return_screen) engb_screen = engb_movie_scene_setup.return_screen;
}

LEAST int32_t engb_part_query_a(int32_t) { return 1; }
LEAST void engb_part_notice_show(int32_t, int32_t, int32_t, int32_t, int32_t, const int32_t*, int32_t, int32_t) {}

// The scroll marks of the list window.
LEAST void engb_part_draw_handle_sprite_b(int32_t, int32_t, int32_t, int32_t, const int32_t*) {}
LEAST void engb_part_draw_handle_sprite_c(int32_t, int32_t, int32_t, int32_t, const int32_t*) {}

// Screen parts.
LEAST int32_t engb_part_is_set_a() { return engb_part_layout_flag; }
// Engine B's task record: nothing held yet.
LEAST void engb_part_reset_task_record() {}
LEAST int32_t engb_part_answer_query() { return 1; }
