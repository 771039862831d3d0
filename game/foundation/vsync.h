// The engine's vsync thread: once the graphics device is up it wakes at every display vsync,
// counts it, runs a requested flip and applies the copies queued for the vsync boundary.
#pragma once

#include <cstddef>
#include <cstdint>

#include "game/foundation/app_thread.h"
#include "platform_modules/plt.h"

struct AppVsyncCopy {
    uint64_t dst;
    uint64_t src;
    uint32_t size;
    uint32_t unused;
};
static_assert(sizeof(AppVsyncCopy) == 24);

constexpr int kAppVsyncCopies = 8;

// The counters, the flip requests and the ring's counts are shared between threads: every
// access is atomic.
struct AppVsyncState {
    PltEvent device_ready;         // signalled once by the graphics device set-up
    PltSystemEvent vsync_event;    // the display's vsync event
    uint64_t count_a, count_b;     // +1 per vsync
    int32_t flips_pending;
    uint64_t flip_installed;       // 0: no flip routine
    uint8_t copies_paused;         // bit 0: the ring is not applied
    uint8_t stop;                  // bit 0: the thread leaves at its next vsync
    int32_t copy_write, copy_read;
    AppVsyncCopy copies[kAppVsyncCopies];   // entry c % 8 holds record c
};

struct AppPresenter;
struct AppPresenterOps {
    void* slots[4];
    void (*flip)(AppPresenter* self);
};
struct AppPresenter {
    const AppPresenterOps* ops;
};

extern AppVsyncState app_vsync;
extern AppPresenter* app_vsync_presenter;
extern AppThread* app_vsync_thread_record;

// Start-up: counters, flips and the ring zeroed, the device-ready event not signalled.
void app_vsync_init();
// The thread routine (the argument is ignored).
void app_vsync_thread(void* arg);
// Starts the thread (16 KiB stack) into app_vsync_thread_record.
void app_vsync_start(const char* name);
// Asks the thread to leave, wakes it, joins and frees it.
void app_vsync_stop();

// Producer side (one producer at a time): queues a copy for the next vsync; false while 8
// records are outstanding.
bool app_vsync_copy_queue(void* dst, const void* src, uint32_t size);
void app_vsync_flip_request();
