// Per-thread state of the engine core and the listeners that run when a thread that used the
// thread caches ends.
#pragma once

#include <cstdint>

struct AppNodeCache {
    void* head;   // singly linked through each free node's first word
    uint64_t count;
};

// Thread-local variables of the engine core, in their fixed order.
struct AppThreadLocals {
    uint32_t worker_index;
    AppNodeCache caches[4];   // indexed by AppNodeKind
    void* last_job;
    uint8_t exiting;               // set by app_thread_exit_hook: caches are bypassed from then on
    uint8_t exit_hook_registered;
    uint8_t caches_in_use;         // the exit hook receives its address
};

AppThreadLocals& app_thread_locals();
// The calling thread's locals on a use of a thread cache: the thread-exit routine is registered
// with the platform on the thread's first use, and the use is marked.
AppThreadLocals& app_thread_caches_use();

struct AppThreadExitListener;

struct AppExitListenerOps {
    void (*dtor)(AppThreadExitListener* self);
    void (*destroy)(AppThreadExitListener* self);
    void (*thread_exit)(AppThreadExitListener* self);   // the call made when a thread ends
    void (*thread_exit_b)(AppThreadExitListener* self);
};

struct AppThreadExitListener {
    const AppExitListenerOps* ops;
    uint32_t slot;
};
static_assert(sizeof(AppThreadExitListener) == 16);

constexpr uint32_t kAppExitListenersMax = 64;
extern AppThreadExitListener* app_exit_listeners[kAppExitListenersMax];
extern uint32_t app_exit_listener_count;
extern const AppExitListenerOps app_exit_listener_base_ops;

// Takes the next slot for the listener and stores it there.
void app_exit_listener_register(AppThreadExitListener* l);
void app_exit_listener_dtor(AppThreadExitListener* l);
// Destroys and frees a listener of the ordinary new.
void app_exit_listener_delete(AppThreadExitListener* l);
// Runs every listener's thread-exit call when *caches_in_use is non-zero, then marks the thread
// as exiting.
void app_thread_exit_hook(void* caches_in_use);
