// The task slots: the game's fixed table of per-frame jobs. A task is a frame function with a small
// data block; the frame step runs the table twice per frame, priorities 0 to 79 and then 80 to 127.
// Main thread only; task functions may create and free tasks while the table runs.
#pragma once

#include <cstdint>

struct TaskSlot;
typedef void (*TaskFn)(TaskSlot* self);

struct TaskSlot {
    uint64_t function;   // TaskFn; 0 marks a free slot
    void* data;          // from the game heaps, or null
    TaskSlot* next;      // run-list link, meaningful during a run
    int16_t priority;    // 0..127, lower first
    int16_t paused;      // non-zero: skipped by the run, the slot stays taken
    int16_t group;
    int16_t pad;
};
static_assert(sizeof(TaskSlot) == 32);

constexpr int kTaskSlotCount = 1024;
constexpr int kTaskPriorities = 128;

extern TaskSlot gutil_task_slots[kTaskSlotCount];

// function and next of every slot := 0; the other fields are left.
void gutil_task_clear_all();
// Takes the highest-numbered free slot; null when all are taken or the priority lies outside
// 0..127. size > 0: a data block of that many bytes (not cleared), null when the heaps have none.
TaskSlot* gutil_task_create(int32_t group, int32_t priority, int32_t size, TaskFn fn);
// Releases the data block and frees the slot; null and pointers that are no slot are ignored.
void gutil_task_free(TaskSlot* slot);
// Frees every taken slot of the group (every one when group < 0), then empties the run lists.
void gutil_task_free_group(int32_t group);
// Rebuilds the run lists and calls the tasks of priorities from..to-1 (clamped to 0..128).
void gutil_task_run(int16_t from, int16_t to);
