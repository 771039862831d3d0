/*
 * Does the system work of one frame and keeps the registry of objects to update. Objects join and
 * leave under the registry's mutex. The array has no lasting order: the update sorts it by
 * priority, a removal sorts it by address for its search, and each must sort again before relying
 * on its own order.
 */
#include "game/services/frame.h"

#include <algorithm>

#include "game/foundation/app_job.h"
#include "game/foundation/copy_queue.h"
#include "game/foundation/spin_lock.h"
#include "game/services/startup.h"

ObjectRegistry* gsys_registry;
SoundSystem* gsys_sound_system;

namespace {

// The registry's update walks a copy; the update runs on the main thread with the mutex held.
RegisteredObject* g_update_copy[kRegistrySlots];

bool less_address(const RegisteredObject* a, const RegisteredObject* b) {
    return app_order_set_first((uint64_t)(uintptr_t)a, (uint64_t)(uintptr_t)b);
}

bool less_priority(const RegisteredObject* a, const RegisteredObject* b) { return app_order_key16_desc(a, b); }

void answer_notification() {
    uint32_t m;
    // At most one message is taken per call; one that is neither of the two below is dropped.
    if (!plt_notify_pop(&m)) return;
    if (m == kGsysNotifyMode)
        plt_notify_action_a();
    else if (m == kGsysNotifyFocus)
        plt_notify_action_b();
}

void update_registry(ObjectRegistry* r) {
    plt_mutex_lock(r->mutex);
    std::sort(r->slots, r->slots + r->count, less_priority);
    int32_t n = (int32_t)r->count;
    // Updates may add or remove objects, which moves the slots, so the walk uses a copy. An object
    // added meanwhile gets its first update in the next pass.
    for (int32_t i = 0; i < n; i++) g_update_copy[i] = r->slots[i];
    for (int32_t i = 0; i < n; i++) g_update_copy[i]->ops->update(g_update_copy[i]);
    plt_mutex_unlock(r->mutex);
}

void hand_over_pending(AppTaskList* list) {
    // Allocated before the lock is taken, so the lock covers only copying the task array out and
    // emptying the list.
    AppTaskArray* batch = (AppTaskArray*)plt_operator_new(sizeof(AppTaskArray));
    {
        AppSpinGuard g(&list->lock);
        *batch = list->tasks;
        list->tasks = {};
    }
    AppCallable c;
    app_callable_clear(&c);
    app_callable_task_list(&c, list, batch);
    AppFunctionJob* job = app_function_job_new(kNodeDetached, &c);
    app_callable_destroy(&c);
    app_job_submit(gsys_main_pool, &job->job, 0);
}

void refresh_date_time(DateTimeRecord* d) {
    int64_t now;
    uint32_t r = plt_clock_now(&now);
    if (r != 0) plt_abort_on_result(r);
    PltCalendar cal;
    uint8_t info[24];
    r = plt_clock_to_calendar(&cal, info, &now);
    // The whole record is assigned, so unused is passed back in to keep its value.
    if (r != 0) plt_abort_on_result(r);
    *d = {cal.year, cal.month, cal.day, cal.hour, cal.minute, cal.second, d->unused};
}

}  // namespace

void gsys_registry_add(ObjectRegistry* r, RegisteredObject* o, const char* caller) {
    plt_mutex_lock(r->mutex);
    if (r->count >= kRegistrySlots) {
        plt_mutex_unlock(r->mutex);
        plt_fatal("%s: the object registry is full (%u objects)", caller, kRegistrySlots);
    }
    r->slots[r->count++] = o;
    plt_mutex_unlock(r->mutex);
}

void gsys_registry_remove(ObjectRegistry* r, RegisteredObject* o) {
    plt_mutex_lock(r->mutex);
    std::sort(r->slots, r->slots + r->count, less_address);
    uint32_t lo = 0, hi = r->count;
    while (lo < hi) {
        // Stays within lo .. hi - 1: 0 and 4 give 1, 0 and 1 give 0. An object that is not
        // registered ends the search with nothing removed.
        uint32_t mid = (lo + hi - 1) / 2;
        if (less_address(o, r->slots[mid]))
            hi = mid;
        else if (less_address(r->slots[mid], o))
            lo = mid + 1;
        else {
            for (uint32_t i = mid; i + 1 < kRegistrySlots; i++) r->slots[i] = r->slots[i + 1];
            // A full registry has no null behind its last object to shift in, so the last slot is
            // cleared here.
            r->slots[kRegistrySlots - 1] = nullptr;
            r->count--;
            break;
        }
    }
    plt_mutex_unlock(r->mutex);
}

void gsys_registered_object_dtor(RegisteredObject* o) { gsys_registry_remove(gsys_registry, o); }

void gsys_frame_services() {
    answer_notification();
    update_registry(gsys_registry);
    hand_over_pending(gsys_pending_release);
    refresh_date_time(gsys_date_time);
}

void gsys_sound_frame() {
    SoundSystem* s = __atomic_load_n(&gsys_sound_system, __ATOMIC_ACQUIRE);
    if (s) s->ops->frame(s);
}
