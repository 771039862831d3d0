// The pending-load list: one callback per resource group, polled once per frame; each poll runs at
// most the head's callback and moves on when it reports its group loaded. One list for the game,
// owned by a load sequence from its reset to its clear. Main thread only.
#pragma once

#include <cstdint>

struct LoadTask;
typedef bool (*LoadTaskFn)(LoadTask* self);   // true: the group is loaded

struct LoadTask {
    uint64_t callback;   // LoadTaskFn; 0 = none
    uint16_t state;      // the callback's step counter
    uint16_t pad;
    int32_t reserved;
    LoadTask* prev;
    LoadTask* next;
};
static_assert(sizeof(LoadTask) == 32 && __builtin_offsetof(LoadTask, reserved) == 12);

LoadTask* app_load_task_head();
LoadTask* app_load_task_init(LoadTask* t);
// The last node; the list must not be empty.
LoadTask* app_load_task_last();
// Frees the head node (only that one) and empties the head pointer.
void app_load_tasks_reset();
// Appends a task; a null callback adds nothing. The name is not kept.
void app_load_task_add(LoadTaskFn callback, const char* name);
// True when the list is empty or its last task has just completed. Before the head task, a poll
// steps the splash sequence (when there is one) and runs no task while it is busy.
bool app_load_tasks_poll();
void app_load_tasks_clear();
// Removes the first node from the head with this callback; a node with a null callback ahead of
// it ends the search.
bool app_load_task_remove(uint64_t callback);
// An empty hook of the program switch.
void gutil_switch_release_hook();
