#include "game/util/task_slots.h"

#include "game/foundation/heaps.h"
#include "platform_modules/plt.h"

TaskSlot gutil_task_slots[kTaskSlotCount];

namespace {

TaskSlot* g_heads[kTaskPriorities];

void clear_heads() {
    for (TaskSlot*& h : g_heads) h = nullptr;
}

void release(TaskSlot* s) {
    if (s->data) {
        gmem_free(s->data);
        s->data = nullptr;
    }
    s->function = 0;
}

}  // namespace

void gutil_task_clear_all() {
    for (TaskSlot& s : gutil_task_slots) {
        s.function = 0;
        s.next = nullptr;
    }
}

TaskSlot* gutil_task_create(int32_t group, int32_t priority, int32_t size, TaskFn fn) {
    // A priority the run lists cannot index would reach past their heads.
    if (priority < 0 || priority >= kTaskPriorities) {
        plt_log("task: priority %d outside 0..%d refused", priority, kTaskPriorities - 1);
        return nullptr;
    }
    for (int i = kTaskSlotCount - 1; i >= 0; i--) {
        TaskSlot* s = &gutil_task_slots[i];
        if (s->function) continue;
        s->function = (uint64_t)(uintptr_t)fn;
        if (size > 0) s->data = gmem_alloc_aligned(16, (uint64_t)size);
        s->paused = 0;
        s->group = (int16_t)group;
        s->priority = (int16_t)priority;
        return s;
    }
    return nullptr;
}

void gutil_task_free(TaskSlot* slot) {
    if (!slot) return;
    const uintptr_t p = (uintptr_t)slot, first = (uintptr_t)gutil_task_slots;
    if (p < first || p >= first + sizeof gutil_task_slots || (p - first) % sizeof(TaskSlot)) {
        plt_log("task: %p is no task slot, not freed", (void*)slot);
        return;
    }
    release(slot);
}

void gutil_task_free_group(int32_t group) {
    for (TaskSlot& s : gutil_task_slots)
        if (s.function && (group < 0 || s.group == group)) release(&s);
    clear_heads();
}

void gutil_task_run(int16_t from, int16_t to) {
    if (from < 0) from = 0;
    if (to > kTaskPriorities) to = kTaskPriorities;
    clear_heads();
    for (TaskSlot& s : gutil_task_slots) {
        s.next = nullptr;
        // A priority written past create's check is not run.
        if (!s.function || s.priority < 0 || s.priority >= kTaskPriorities) continue;
        s.next = g_heads[s.priority];
        g_heads[s.priority] = &s;
    }
    for (int p = from; p < to; p++) {
        for (TaskSlot* s = g_heads[p]; s;) {
            if (s->function && !s->paused) ((TaskFn)(uintptr_t)s->function)(s);
            s = s->next;
        }
    }
}
