// Engine B's part reset sequence and its seam for tests: a trace that names each step as it
// starts. Main thread only.
#pragma once

#include <cstdint>

struct EngbResetStep {
    const char* name;
    void (*run)();
};

// The byte that engb_part_is_set_a reads: a replay gallery visit, or a replay it started, is under
// way. The reset's last step clears it.
extern uint8_t engb_part_layout_flag;

void engb_part_reset_c();
// Frees the task that Engine B's task record holds and clears the record.
void engb_part_reset_task_record();
// Hands the two textures of the part that owns the layout flag to the handle keeper.
void engb_part_release_textures_c();
void engb_part_reset_trace_set(void (*trace)(const char* step));
