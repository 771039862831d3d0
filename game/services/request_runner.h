// The platform request runner: one of two blocking platform requests at a time on a thread of its
// own, so that frames go on meanwhile; polled once per frame.
#pragma once

#include <cstddef>
#include <cstdint>

#include "game/foundation/app_thread.h"
#include "platform_modules/plt.h"

struct GsysRequestRunner;

struct GsysRequestRunnerOps {
    void (*dtor)(GsysRequestRunner* self);
    void (*destroy)(GsysRequestRunner* self);
    void (*slot2)(GsysRequestRunner* self);
    void (*slot3)(GsysRequestRunner* self);
    void (*poll_request)(GsysRequestRunner* self);
    void (*slot5)(GsysRequestRunner* self);
};

enum : uint32_t { kRequestIdle = 0, kRequestARunning = 1, kRequestBRunning = 2 };

struct GsysRequestRunner {
    const GsysRequestRunnerOps* ops;
    uint32_t state;   // set to 0 by the request thread when its call returns
    uint8_t args_a[kPltRequestABytes];
    uint8_t args_b[kPltRequestBBytes];
    AppThread* thread;   // of the running or finished request
};

extern const GsysRequestRunnerOps gsys_request_runner_ops;

void gsys_request_runner_construct(GsysRequestRunner* r);
void gsys_request_start_a(GsysRequestRunner* r);
void gsys_request_start_b(GsysRequestRunner* r);
bool gsys_request_busy(const GsysRequestRunner* r);
bool gsys_request_active(const GsysRequestRunner* r);
// Slot 4: joins and frees the thread of a finished request.
void gsys_request_poll(GsysRequestRunner* r);
int32_t gsys_request_module_init();
