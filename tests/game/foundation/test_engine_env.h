// The engine suites' process: the guest address space, the game heaps on the guest heap, the
// test thread's register record for plt_ calls, and guest threads run through the engine's own
// thread records. Each suite's program includes this once.
#pragma once

#include <gtest/gtest.h>

#include <cstdlib>
#include <functional>

#include "game/foundation/app_job.h"
#include "game/foundation/app_thread.h"
#include "game/foundation/game_data.h"
#include "game/foundation/heaps.h"
#include "game/foundation/thread_exit.h"
#include "game/foundation/worker_pool.h"
#include "runtime/core/hostfn.h"
#include "runtime/kernel/kernel.h"
#include "runtime/loader/loader.h"
#include "runtime/core/memory.h"
#include "platform/plat.h"
#include "platform_modules/plt.h"

namespace engine_test {

constexpr uint64_t MiB = 1ull << 20;
constexpr uint64_t kThreshold = 4096;
inline const GameData kData = {96 * MiB, 16 * MiB, kThreshold, {}, nullptr};

class EngineEnv : public ::testing::Environment {
  public:
    // load_modules: the embedded module set is loaded, for plt_ calls that go through its code.
    explicit EngineEnv(bool load_modules = false) : load_modules_(load_modules) {}
    void SetUp() override {
        GTEST_FLAG_SET(death_test_style, "threadsafe");
        for (const char* k : {"QUIL_FREE_CORES", "QUIL_ASYNC_PREEMPT", "QUIL_CORE_FLOAT", "QUIL_TRACE"}) unsetenv(k);
        setenv("QUIL_APP_POOL", "0x40000000", 1);
        mem_init();
        if (load_modules_) ldr_load(nullptr);
        static Cpu cpu;
        cpu.sp = mem_kernel_alloc(0x10000, 16) + 0x10000;
        plt_test_bind_cpu(&cpu);
        game_data_install(&kData);
        app_heap_startup();
        static AppPoolRegistry registry;
        app_pool_registry_init(&registry);
        app_pool_registry = &registry;
        // The kernel binds system events through these, as it would through the SDK's.
        kern_test_system_event_fns(hostfn_register("test CreateSystemEvent", plt_system_event_create_entry),
                                   hostfn_register("test GetWritableHandle", plt_system_event_writable_entry));
        hostfn_seal();
    }

  private:
    bool load_modules_;
};

inline bool in_heaps(const void* p) { return gmem_owner(p) != nullptr; }

// The environment set up once, for a program without GoogleTest's (a benchmark).
inline void env_once() {
    static bool done = [] {
        static EngineEnv env;
        env.SetUp();
        return true;
    }();
    (void)done;
}

// Polls pred every 100 microseconds for up to a minute.
template <class F>
bool wait_until(F pred) {
    for (int i = 0; i < 600000; i++) {
        if (pred()) return true;
        plat_sleep_ns(100000);
    }
    return pred();
}

// Runs f on an engine thread of its own and waits for its end.
inline void on_guest(std::function<void()> f) {
    AppThread t;
    app_callable_clear(&t.callable);
    app_thread_start_fn(
        &t, [](void* p) { (*(std::function<void()>*)p)(); }, &f, 0x10000, kAppThreadStartNow, "test body");
    app_thread_join(&t);
    app_thread_destroy(&t);
}

// What a logged job's callable saw: its runs, and the worker index of the thread of the last.
// It answers false for its first false_first runs (the poll kinds run again), then true.
struct JobLog {
    int runs = 0;
    int false_first = 0;
    uint32_t worker = ~0u;
};

struct LogCall {
    const AppCallableOps* ops;
    JobLog* log;
};
inline uint64_t run_log(LogCall* o, void*) {
    JobLog* l = o->log;
    bool done = l->runs++ >= l->false_first;
    l->worker = app_thread_locals().worker_index;
    return done;
}
using LogKind = AppCallableKind<LogCall, run_log>;

inline AppFunctionJob* logged_job(AppNodeKind kind, JobLog* log) {
    AppCallable c;
    app_callable_clear(&c);
    LogKind::store(&c, {nullptr, log});
    AppFunctionJob* j = app_function_job_new(kind, &c);
    app_callable_destroy(&c);
    return j;
}

// A job kept by its submitter: destroyed in place, its node back to its pool.
inline void job_free(AppFunctionJob* j) { j->job.ops->destroy(&j->job); }

}  // namespace engine_test

#define ENGINE_TEST_ENV() \
    [[maybe_unused]] const auto* const g_engine_env = ::testing::AddGlobalTestEnvironment(new engine_test::EngineEnv)
