// The command worker: one thread and a queue of 64-bit commands (low word the code, high word the
// argument). Its class's own operations do nothing, so the thread waits for work; the only
// command it receives is the quit command (code -1) that its destructor posts.
#pragma once

#include <cstddef>
#include <cstdint>

#include "game/foundation/app_thread.h"
#include "platform_modules/plt.h"

struct GsysCommandWorker;

struct GsysCommandWorkerOps {
    void (*dtor)(GsysCommandWorker* self);
    void (*destroy)(GsysCommandWorker* self);
    void (*frame_update)(GsysCommandWorker* self);
    bool (*begin_command)(GsysCommandWorker* self, int32_t code);   // true: complete
    bool (*run_command)(GsysCommandWorker* self, int32_t code, uint32_t arg);
    void (*on_terminate)(GsysCommandWorker* self);
    bool (*step_command)(GsysCommandWorker* self, int32_t code, uint32_t arg);   // true: complete
};

struct GsysCommandVector {
    uint64_t* begin;
    uint64_t* end;
    uint64_t* cap;
};

enum : uint32_t { kCommandCreated = 0, kCommandStarted = 1, kCommandWaiting = 2, kCommandRunning = 3 };
constexpr uint64_t kCommandQuit = 0x00000000ffffffffull;
constexpr uint32_t kCommandStepArg = 100;

struct GsysCommandWorker {
    const GsysCommandWorkerOps* ops;
    uint64_t reserved;
    uint32_t state;   // written by the worker, read by the main thread
    GsysCommandVector commands;
    AppThread* thread;
    PltMutex* mutex;
    PltSemaphore* semaphore;   // one count per queued command
    uint32_t capacity;
};

extern const GsysCommandWorkerOps gsys_command_worker_ops;

// The creator's construction: class, zeroed fields, the queue capacity.
void gsys_command_worker_construct(GsysCommandWorker* w, uint32_t capacity);
void gsys_command_worker_start(GsysCommandWorker* w);
bool gsys_command_worker_is_running(const GsysCommandWorker* w);
void gsys_command_worker_loop(GsysCommandWorker* w);
// Slot 0: posts the quit command once, joins the thread, frees the queue objects.
void gsys_command_worker_destroy(GsysCommandWorker* w);
void gsys_command_worker_delete(GsysCommandWorker* w);
