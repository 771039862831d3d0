/*
 * Runs memory commands on a thread of their own and polls task batches. Posters append a command
 * under the spin lock and signal the event; the thread takes commands from the front and does the
 * work with the lock released. The count tells the thread that work is left, while the synchronous
 * count drops after a command's work is done, so a poster can wait on it. The order of use is
 * init, start, post, stop. The task pass shares no state with the queue, only the spin lock type.
 */
#include "game/foundation/copy_queue.h"

#include "game/foundation/heaps.h"
#include "game/foundation/spin_lock.h"

namespace {

constexpr uint64_t kQueueStack = 1024;
// The largest count of 8-byte pointers whose size in bytes still fits 64 bits.
constexpr uint64_t kTaskArrayMax = (1ull << 61) - 1;

// The cast works because link is the command's first member. On an empty list it yields the list
// head itself, so compare with q->list before using the result.
AppCopyCommand* first_command(AppCopyQueue* q) { return (AppCopyCommand*)q->list.next; }

uint64_t count_of(const AppCopyQueue* q) { return __atomic_load_n(&q->count, __ATOMIC_ACQUIRE); }
void set_count(AppCopyQueue* q, uint64_t n) { __atomic_store_n(&q->count, n, __ATOMIC_RELEASE); }
bool stopping(const AppCopyQueue* q) { return __atomic_load_n(&q->stop, __ATOMIC_ACQUIRE) & 1; }

// A separate load and store, not one atomic step, so the caller must hold the lock. A d of -1
// wraps to subtract: 3 becomes 2.
void add_sync(AppCopyQueue* q, int32_t d) {
    __atomic_store_n(&q->sync_pending, __atomic_load_n(&q->sync_pending, __ATOMIC_RELAXED) + (uint32_t)d,
                     __ATOMIC_RELEASE);
}

// Runs every command in the list, in order; the work itself runs outside the lock.
void drain(AppCopyQueue* q) {
    while (count_of(q) != 0) {
        AppCopyCommand c;
        {
            AppSpinGuard g(&q->lock);
            AppCopyCommand* node = first_command(q);
            // The count was read without the lock, so the list is checked again here.
            if (&node->link == &q->list) return;
            node->link.next->prev = node->link.prev;
            node->link.prev->next = node->link.next;
            set_count(q, count_of(q) - 1);
            // The command is copied out and its node freed, so nothing below depends on the list
            // once the lock is released.
            c = *node;
            plt_operator_delete(node);
        }
        void* dst = (void*)(uintptr_t)c.dst;
        void* src = (void*)(uintptr_t)c.src;
        switch (c.kind) {
        case kAppCopyFill: plt_memset(dst, (uint8_t)c.src, c.size); break;
        case kAppCopyCopy:
            plt_memcpy(dst, src, c.size);
            if ((c.free_src & 1) && src) gmem_free(src);
            break;
        case kAppCopyFree:
            if (dst) gmem_free(dst);
            break;
        default: break;
        }
        // Counted down after the work, so a poster that sees 0 knows that the memory has been
        // written.
        if (c.sync & 1) {
            AppSpinGuard g(&q->lock);
            add_sync(q, -1);
        }
    }
}

struct QueueBody {
    const AppCallableOps* ops;
    AppCopyQueue* queue;
};
uint64_t run_queue(QueueBody* o, void*) {
    app_copy_queue_main(o->queue);
    return 0;
}
using QueueKind = AppCallableKind<QueueBody, run_queue>;

struct TaskListBody {
    const AppCallableOps* ops;
    AppTaskList* shared;
    AppTaskArray* batch;
};
uint64_t run_task_list(TaskListBody* o, void*) {
    app_task_list_pass(o->shared, o->batch);
    return 0;
}
using TaskListKind = AppCallableKind<TaskListBody, run_task_list>;

static_assert(sizeof(QueueBody) == 16 && sizeof(TaskListBody) == 24);

// Puts n tasks, in order, in front of the array's own.
void insert_front(AppTaskArray* a, AppPolledTask* const* tasks, uint64_t n) {
    if (n == 0) return;
    uint64_t size = (uint64_t)(a->end - a->begin), cap = (uint64_t)(a->cap - a->begin);
    if (n > kTaskArrayMax - size)
        plt_fatal("app_task_list_pass: the task list cannot hold %llu more tasks", (unsigned long long)n);
    uint64_t need = size + n;
    if (need <= cap) {
        // Moves from the last element down because the ranges overlap: with size 3 and n 2, index
        // 2 goes to 4, 1 to 3, then 0 to 2.
        for (uint64_t i = size; i-- > 0;) a->begin[i + n] = a->begin[i];
        for (uint64_t i = 0; i < n; i++) a->begin[i] = tasks[i];
        a->end = a->begin + need;
        return;
    }
    // Doubles the capacity, or takes the exact need if that is larger: capacity 4 with need 5
    // gives 8, capacity 0 with need 3 gives 3.
    uint64_t grown = cap > kTaskArrayMax / 2 ? kTaskArrayMax : 2 * cap;
    if (grown < need) grown = need;
    AppPolledTask** b = (AppPolledTask**)gmem_alloc(grown * sizeof *b);
    if (!b) plt_fatal("app_task_list_pass: the game heaps have no room for %llu tasks", (unsigned long long)grown);
    for (uint64_t i = 0; i < n; i++) b[i] = tasks[i];
    for (uint64_t i = 0; i < size; i++) b[n + i] = a->begin[i];
    gmem_free(a->begin);
    a->begin = b;
    a->end = b + need;
    a->cap = b + grown;
}

}  // namespace

void app_copy_queue_init(AppCopyQueue* q) {
    q->free_fn = gmem_free_fn;
    plt_event_init(&q->event, false, 0);
    plt_event_clear(&q->event);
    q->lock = 0;
    q->list.prev = q->list.next = &q->list;
    set_count(q, 0);
    q->thread = nullptr;
    q->sync_pending = 0;
    q->wait_for_sync = 0;
    q->stop = 0;
}

void app_copy_queue_start(AppCopyQueue* q, const char* name) {
    AppThread* t = (AppThread*)plt_operator_new(sizeof(AppThread));
    app_callable_clear(&t->callable);
    AppCallable body;
    app_callable_clear(&body);
    // The table pointer is left null because store fills it in. The 1024-byte stack request below
    // is raised to 16384 by app_thread_stack_size.
    QueueKind::store(&body, {nullptr, q});
    app_thread_start(t, &body, kQueueStack, kAppThreadStartNow, name);
    app_callable_destroy(&body);
    q->thread = t;
}

void app_copy_queue_stop(AppCopyQueue* q) {
    AppThread* t = q->thread;
    if (!t) return;
    // Stop is set before the signal, so the woken thread finds it. The join must precede the
    // frees, since the thread runs on that stack and callable.
    __atomic_or_fetch(&q->stop, 1, __ATOMIC_ACQ_REL);
    plt_event_signal(&q->event);
    app_thread_join(t);
    app_thread_destroy(t);
    plt_operator_delete(t);
    q->thread = nullptr;
}

void app_copy_queue_post_kind(AppCopyQueue* q, uint32_t kind, uint64_t dst, uint64_t src, uint32_t size,
                              uint32_t free_src, uint32_t sync) {
    {
        AppSpinGuard g(&q->lock);
        if (sync & 1) add_sync(q, 1);
        AppCopyCommand* c = (AppCopyCommand*)plt_operator_new(sizeof(AppCopyCommand));
        *c = {};
        c->kind = kind;
        c->size = size;
        c->dst = dst;
        c->src = src;
        c->free_src = free_src & 1;
        c->sync = sync & 1;
        c->link.prev = q->list.prev;
        c->link.next = &q->list;
        q->list.prev->next = &c->link;
        q->list.prev = &c->link;
        set_count(q, count_of(q) + 1);
    }
    if (count_of(q) != 0 || stopping(q)) plt_event_signal(&q->event);
    // With wait_for_sync set, even a poster of an ordinary command waits here, and for the
    // synchronous commands of every poster, not just its own.
    if (__atomic_load_n(&q->wait_for_sync, __ATOMIC_ACQUIRE))
        while (__atomic_load_n(&q->sync_pending, __ATOMIC_ACQUIRE) != 0) {
            plt_yield_thread();
            plt_sleep_thread(1000);
        }
}

void app_copy_queue_post(AppCopyQueue* q, void* dst, const void* src, uint32_t size, uint32_t free_src, uint32_t sync) {
    app_copy_queue_post_kind(q, kAppCopyCopy, (uint64_t)(uintptr_t)dst, (uint64_t)(uintptr_t)src, size, free_src, sync);
}

void app_copy_queue_main(AppCopyQueue* q) {
    while (!stopping(q)) {
        plt_event_wait(&q->event);
        drain(q);
        plt_event_clear(&q->event);
        // A command posted between the end of drain and the clear would have its signal wiped;
        // checking again after the clear restores it.
        if (count_of(q) != 0 || stopping(q)) plt_event_signal(&q->event);
    }
    // What was posted before the stop request still runs.
    drain(q);
    __atomic_store_n(&q->stop, (uint8_t)0, __ATOMIC_RELEASE);
}

// Polls without the lock and packs the kept tasks in place, preserving order: if B of A, B, C
// answers no, a shared list holding D becomes A, C, D.
void app_task_list_pass(AppTaskList* shared, AppTaskArray* batch) {
    AppPolledTask** kept = batch->begin;
    for (AppPolledTask** t = batch->begin; t != batch->end; t++)
        if ((*t)->ops->poll(*t) & 1) *kept++ = *t;
    batch->end = kept;
    {
        AppSpinGuard g(&shared->lock);
        insert_front(&shared->tasks, batch->begin, (uint64_t)(batch->end - batch->begin));
    }
    gmem_free(batch->begin);
    *batch = {};
    plt_operator_delete(batch);
}

void app_callable_task_list(AppCallable* c, AppTaskList* shared, AppTaskArray* batch) {
    TaskListKind::store(c, {nullptr, shared, batch});
}

// Ascending, with zero last: (3, 5) and (5, 0) are true, (0, 5) and (0, 0) false.
bool app_order_set_first(uint64_t a, uint64_t b) { return a != 0 && (b == 0 || a < b); }

// Orders by the 16-bit value at byte 8, larger first; equal keys give false both ways, as a sort
// needs.
bool app_order_key16_desc(const void* a, const void* b) {
    uint16_t ka, kb;
    plt_memcpy(&ka, (const uint8_t*)a + 8, 2);
    plt_memcpy(&kb, (const uint8_t*)b + 8, 2);
    return ka > kb;
}
