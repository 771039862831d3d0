// Least forms of Engine B's parts and screens, which later work builds: the per-frame steps and
// draws do nothing, the screens' entries move the screen word on to their update, the shared
// offsets are stored and files handed over are freed.
#include "game/engine_b/engine_b.h"
#include "game/engine_b/part_reset.h"
#include "game/engine_b/parts/records.h"
#include "game/engine_b/parts/scene_setters.h"
#include "game/util/fx_handles.h"

#define LEAST __attribute__((weak))

// The overlay's per-frame hook.
LEAST void engb_overlay_hook(int32_t) {}

LEAST int32_t engb_part_query_a(int32_t) { return 1; }
LEAST void engb_part_notice_show(int32_t, int32_t, int32_t, int32_t, int32_t, const int32_t*, int32_t, int32_t) {}

// Screen parts.
LEAST int32_t engb_part_is_set_a() { return engb_part_layout_flag; }
// Engine B's task record: nothing held yet.
LEAST void engb_part_reset_task_record() {}
LEAST int32_t engb_part_answer_query() { return 1; }
