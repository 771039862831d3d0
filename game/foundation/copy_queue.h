// The copy queue: a thread that performs memory fills, copies and frees posted to it, so a
// producer can hand over a large copy and go on. Also the polled task list (the body of a
// detached job) and two orderings the system services layer sorts its lists with.
#pragma once

#include <cstddef>
#include <cstdint>

#include "game/foundation/app_callable.h"
#include "game/foundation/app_thread.h"
#include "platform_modules/plt.h"

struct AppCopyLink {
    AppCopyLink* prev;
    AppCopyLink* next;
};

enum : uint32_t { kAppCopyFill = 0, kAppCopyCopy = 1, kAppCopyFree = 2 };

struct AppCopyCommand {
    AppCopyLink link;
    uint32_t kind;
    uint32_t size;
    uint64_t dst;          // for a free: the block to free
    uint64_t src;          // for a fill: the value in its low byte
    uint8_t free_src;      // bit 0: free the source after the copy
    uint8_t sync;          // bit 0: counted in the queue's synchronous count
    uint8_t unused[6];
};
static_assert(offsetof(AppCopyCommand, kind) == 16 && offsetof(AppCopyCommand, free_src) == 40 &&
              sizeof(AppCopyCommand) == 48);

struct AppCopyQueue {
    void (*free_fn)(void*);   // stored by the creator
    PltEvent event;           // signalled while commands wait
    uint32_t lock;            // guards the list and both counts
    AppCopyLink list;         // {last, first}; an empty list points at itself
    uint64_t count;
    AppThread* thread;
    uint32_t sync_pending;    // synchronous commands not yet done
    uint8_t wait_for_sync;    // a poster waits until no synchronous command is pending
    uint8_t stop;             // bit 0: the thread leaves; it clears the byte when it does
};
static_assert(offsetof(AppCopyQueue, lock) == 20 && offsetof(AppCopyQueue, list) == 24 &&
              offsetof(AppCopyQueue, thread) == 48 && offsetof(AppCopyQueue, stop) == 61 && sizeof(AppCopyQueue) == 64);

// The fields of a new queue (no thread yet).
void app_copy_queue_init(AppCopyQueue* q);
// Starts the queue's thread.
void app_copy_queue_start(AppCopyQueue* q, const char* name);
// Asks the thread to leave after the commands already posted, joins and frees it.
void app_copy_queue_stop(AppCopyQueue* q);

void app_copy_queue_post(AppCopyQueue* q, void* dst, const void* src, uint32_t size, uint32_t free_src, uint32_t sync);
// Any kind of command.
void app_copy_queue_post_kind(AppCopyQueue* q, uint32_t kind, uint64_t dst, uint64_t src, uint32_t size,
                              uint32_t free_src, uint32_t sync);
void app_copy_queue_main(AppCopyQueue* q);

// A task answers with bit 0 of its third operation whether it wants to be polled again.
struct AppPolledTask;
struct AppPolledTaskOps {
    void* slots[2];
    uint64_t (*poll)(AppPolledTask* self);
};
struct AppPolledTask {
    const AppPolledTaskOps* ops;
};

struct AppTaskArray {
    AppPolledTask** begin;
    AppPolledTask** end;
    AppPolledTask** cap;
};

struct AppTaskList {
    uint32_t lock;
    uint32_t unused;
    AppTaskArray tasks;
};
static_assert(offsetof(AppTaskList, tasks) == 8);

// Polls each task of the batch once, puts the ones that answered yes back at the front of the
// shared list, and frees the batch (a 24-byte object from the ordinary new, its storage from
// the game heaps).
void app_task_list_pass(AppTaskList* shared, AppTaskArray* batch);
// The task-list callable kind {shared, batch}.
void app_callable_task_list(AppCallable* c, AppTaskList* shared, AppTaskArray* batch);

bool app_order_set_first(uint64_t a, uint64_t b);
bool app_order_key16_desc(const void* a, const void* b);
