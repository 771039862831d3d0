// The engine's system layer start-up: allocation callbacks for the platform and the inflate
// library, the copy queue and vsync threads, the object registry, the worker-pool list and the
// main worker pool, the pending-release list, the date-time record, the compressed container's
// allocator and, where the platform loads one, the optional dynamic module.
#pragma once

#include <cstddef>
#include <cstdint>

#include "game/foundation/copy_queue.h"
#include "game/foundation/worker_pool.h"
#include "platform_modules/plt.h"

struct SystemStartupOptions {
    uint8_t flag;
    uint32_t worker_count;   // 0: the default of 3
};

// Calendar values of the user clock at the last frame step.
struct DateTimeRecord {
    int32_t year, month, day, hour, minute, second;
    int32_t unused;
};

constexpr uint32_t kGsysDefaultWorkers = 3;
constexpr uint32_t kGsysPendingReserve = 128;

extern uint8_t gsys_started_flag;
extern float gsys_layer_matrix[16];
extern AppCopyQueue* gsys_copy_queue;
extern AppWorkerPool* gsys_main_pool;
extern AppTaskList* gsys_pending_release;   // objects kept until their poll lets them go
extern DateTimeRecord* gsys_date_time;
extern PltModule gsys_module;
extern uint64_t gsys_module_entries[4];      // all zero unless the module gave all four

void gsys_startup_options_init(SystemStartupOptions* o);
// Once, on the main thread, before any other service of the layer.
void gsys_system_startup(const SystemStartupOptions* options);

void* gsys_platform_alloc(uint64_t size);
void gsys_platform_free(void* p, uint64_t size);
// items x size bytes; null when the product exceeds 32 bits.
void* gsys_inflate_alloc(void* opaque, uint32_t items, uint32_t size);
void gsys_inflate_free(void* opaque, void* p);
