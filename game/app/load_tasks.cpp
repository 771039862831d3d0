/*
 * Keeps one doubly linked list of heap nodes and works through it from the front. Adding appends
 * at the tail, so tasks run in the order they were added. A poll calls the head's callback, and a
 * true result unlinks and frees that node, so the next poll meets its successor. The list
 * functions share the one head pointer; no tail pointer is kept, so an append walks the whole
 * list.
 */
#include "game/app/load_tasks.h"

#include "game/foundation/app_flags.h"
#include "game/foundation/heaps.h"
#include "game/util/splash.h"

namespace {
LoadTask* g_head;
}

LoadTask* app_load_task_head() { return g_head; }

LoadTask* app_load_task_init(LoadTask* t) {
    t->callback = 0;
    t->state = 0;
    t->pad = 0;
    t->reserved = 0;
    t->prev = nullptr;
    t->next = nullptr;
    return t;
}

LoadTask* app_load_task_last() {
    LoadTask* t = g_head;
    while (t->next) t = t->next;
    return t;
}

void app_load_tasks_reset() {
    if (!g_head) return;
    gmem_free(g_head);
    g_head = nullptr;
}

void app_load_task_add(LoadTaskFn callback, const char*) {
    if (!callback) return;
    auto* t = (LoadTask*)gmem_alloc_aligned(16, sizeof(LoadTask));
    if (!t) return;
    app_load_task_init(t)->callback = (uint64_t)(uintptr_t)callback;
    if (!g_head) {
        g_head = t;
        return;
    }
    LoadTask* tail = app_load_task_last();
    tail->next = t;
    t->prev = tail;
}

bool app_load_tasks_poll() {
    if (app_global_flag_a()) return false;
    if (!g_head) return true;
    if (SplashSequence* s = gutil_splash_sequence) {
        gutil_splash_step(s);
        gutil_splash_idle(s);
        if (gutil_splash_busy(s)) return false;
    }
    LoadTask* head = g_head;
    if (!((LoadTaskFn)(uintptr_t)head->callback)(head)) return false;
    head->state = 0;
    // Read before the removal, which frees the node. With tasks A and B queued, the poll that
    // completes A returns false and the one that completes B returns true.
    const bool more = head->next != nullptr;
    // The search starts at the head, so it stops at this very node even when the same callback was
    // added twice.
    app_load_task_remove(head->callback);
    return !more;
}

void app_load_tasks_clear() {
    while (g_head) {
        // A head with a null callback cannot be found by callback; unlink it directly.
        if (!app_load_task_remove(g_head->callback)) {
            LoadTask* t = g_head;
            g_head = t->next;
            if (g_head) g_head->prev = nullptr;
            gmem_free(t);
        }
    }
}

bool app_load_task_remove(uint64_t callback) {
    LoadTask* t = g_head;
    for (; t; t = t->next) {
        if (!t->callback) return false;
        if (t->callback == callback) break;
    }
    if (!t) return false;
    if (t->next) t->next->prev = t->prev;
    if (t->prev) t->prev->next = t->next;
    if (t == g_head) g_head = t->next;
    gmem_free(t);
    return true;
}

void gutil_switch_release_hook() {}
