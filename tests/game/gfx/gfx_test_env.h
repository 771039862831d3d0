// The graphics suites' process: the guest address space with the embedded module set loaded (the
// game reaches nvnBootstrapLoader through main's call site), the null back end, the game heaps,
// and a log of what the game asks of the NVN layer: the bootstrap and procedure lookups, and the
// memory pools, sampler registrations and texture labels it makes. Lookups of those procedures
// return recording wrappers that then run the NVN layer's own bodies.
#pragma once

#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <functional>
#include <mutex>
#include <string>
#include <vector>

#include "game/foundation/app_thread.h"
#include "game/foundation/range.h"
#include "game/foundation/game_data.h"
#include "game/foundation/heaps.h"
#include "game/foundation/worker_pool.h"
#include "game/gfx/gfx_device.h"
#include "game/gfx/gfx_memory.h"
#include "game/services/frame.h"
#include "runtime/core/hostfn.h"
#include "runtime/core/memory.h"
#include "runtime/core/rt.h"
#include "runtime/kernel/kernel.h"
#include "runtime/loader/loader.h"
#include "runtime/nvn/nvn.h"
#include "platform/plat.h"
#include "platform_modules/plt.h"
#include "tests/common/test_util.h"
#include "tests/game/foundation/test_engine_env.h"

namespace gfx_test {

constexpr uint64_t MiB = 1ull << 20;
inline const GameData kData = {320 * MiB, 32 * MiB, 4096, {}, nullptr};

enum class Ev { Bootstrap, Lookup, Pool, Sampler, Label };

struct Logged {
    Ev kind;
    std::string name;           // the procedure name looked up, or a label
    uint64_t object = 0;        // the device of a lookup, the NVN object of the others
    uint64_t nvn_calls = 0;     // calls of NVN procedures before this one (lookups not counted)
    uint64_t initialized = 0;   // nvnDeviceInitialize calls before this one
    pool_builder_t pool = {};
    uint32_t sampler_id = 0;
    samp_par sampler = {};
};

inline std::mutex g_log_lock;
inline std::vector<Logged> g_log;
inline uint64_t g_wrappers[4];   // lookup, memory pool, sampler, label

inline std::vector<Logged> events() {
    std::lock_guard<std::mutex> g(g_log_lock);
    return g_log;
}

inline void log(Logged e) {
    std::lock_guard<std::mutex> g(g_log_lock);
    g_log.push_back(std::move(e));
}

// Calls of the NVN layer's procedure bodies and of the wrappers so far.
inline uint64_t nvn_calls() {
    uint64_t n = 0;
    const NvnProcRow* rows = nvn_proc_rows();
    for (int i = 0; i < NVN_NPROCS; i++) n += hostfn_slot_calls(nvn_proc_address(rows[i].name));
    for (int i = 1; i < 4; i++) n += hostfn_slot_calls(g_wrappers[i]);
    return n;
}

inline uint64_t initialize_calls() { return hostfn_slot_calls(nvn_proc_address("nvnDeviceInitialize")); }

// What a lookup of name answers: a wrapper for the recorded procedures, else the NVN layer's address.
inline uint64_t expected_address(const char* name) {
    const char* const wrapped[4] = {"nvnDeviceGetProcAddress", "nvnMemoryPoolInitialize",
                                    "nvnSamplerPoolRegisterSampler", "nvnTextureSetDebugLabel"};
    for (int i = 0; i < 4; i++)
        if (name && strcmp(name, wrapped[i]) == 0) return g_wrappers[i];
    return nvn_proc_address(name);
}

inline const char* arg_text(uint64_t a) { return a ? (const char*)a : ""; }

inline void bootstrap(Cpu* c) {
    log({Ev::Bootstrap, arg_text(c->x[0]), 0, nvn_calls(), initialize_calls()});
    c->x[0] = expected_address((const char*)c->x[0]);
}

inline void lookup(Cpu* c) {
    log({Ev::Lookup, arg_text(c->x[1]), c->x[0], nvn_calls(), initialize_calls()});
    c->x[0] = expected_address((const char*)c->x[1]);
}

inline void pool_init(Cpu* c) {
    Logged e{Ev::Pool, "", c->x[0]};
    e.pool = *(const pool_builder_t*)c->x[1];
    nvnp_nvnMemoryPoolInitialize(c);
    log(e);
}

inline void register_sampler(Cpu* c) {
    Logged e{Ev::Sampler, "", c->x[0]};
    e.sampler_id = (uint32_t)c->x[1];
    e.sampler = ((const samp_t*)c->x[2])->p;
    nvnp_nvnSamplerPoolRegisterSampler(c);
    log(e);
}

inline void label(Cpu* c) {
    log({Ev::Label, arg_text(c->x[1]), c->x[0]});
    nvnp_nvnTextureSetDebugLabel(c);
}

// The process set-up; with record off the bootstrap loader is the runtime's own (its boot check
// included). before_seal registers a suite's own host functions.
class Env : public ::testing::Environment {
  public:
    explicit Env(bool record = true, std::function<void()> before_seal = {})
        : record_(record), before_seal_(std::move(before_seal)) {}
    void SetUp() override {
        GTEST_FLAG_SET(death_test_style, "threadsafe");
        for (const char* k : {"QUIL_FREE_CORES", "QUIL_ASYNC_PREEMPT", "QUIL_CORE_FLOAT", "QUIL_TRACE"}) unsetenv(k);
        setenv("QUIL_APP_POOL", "0xC0000000", 1);
        mem_init();
        rt_config()->gpu = "null";
        if (record_) {
            hostfn_add_override("nvnBootstrapLoader", bootstrap);
            g_wrappers[0] = hostfn_register("test nvnDeviceGetProcAddress", lookup);
            g_wrappers[1] = hostfn_register("test nvnMemoryPoolInitialize", pool_init);
            g_wrappers[2] = hostfn_register("test nvnSamplerPoolRegisterSampler", register_sampler);
            g_wrappers[3] = hostfn_register("test nvnTextureSetDebugLabel", label);
        }
        if (before_seal_) before_seal_();
        ldr_load(nullptr);
        static Cpu cpu;
        cpu.sp = mem_kernel_alloc(0x10000, 16) + 0x10000;
        plt_test_bind_cpu(&cpu);
        game_data_install(&kData);
        app_heap_startup();
        static AppPoolRegistry registry;
        app_pool_registry_init(&registry);
        app_pool_registry = &registry;
        hostfn_seal();
    }

  private:
    bool record_;
    std::function<void()> before_seal_;
};

// Runs f on an engine thread of its own (a guest thread with a guest stack) and waits for it.
using engine_test::on_guest;

inline void bring_up(const GfxDeviceConfig& c) {
    on_guest([&] { gdev_device_init(&c); });
}

// The configuration the application's start-up passes.
inline GfxDeviceConfig app_config() {
    GfxDeviceConfig c;
    gdev_config_defaults(&c);
    c.command_memory_kib = 2048;
    c.pool_b_mib = 128;
    c.gpu_scratch_mib = 16;
    c.cpu_scratch_mib = 32;
    c.shader_pool_mib = 32;
    return c;
}

// The bring-up with the application's configuration, once per process, and the display
// watcher's first pass (the display's resolution in the device), so that no test races it.
inline void brought_up() {
    static std::once_flag once;
    std::call_once(once, [] {
        bring_up(app_config());
        const uint64_t t0 = plat_now_ns();
        while (!__atomic_load_n(&gdev_device->resize_pending, __ATOMIC_ACQUIRE)) {
            if (plat_now_ns() - t0 > 30'000'000'000ull) {
                ADD_FAILURE() << "the display watcher did not report the display's resolution";
                break;
            }
            plat_sleep_ms(1);
        }
    });
}

// An object registry of the suite's own for the textures' deferred releases (on the guest).
inline void install_object_registry() {
    static PltMutex mutex;
    plt_mutex_init(&mutex, true, 0);
    ObjectRegistry* r = gdev_new<ObjectRegistry>();
    r->mutex = &mutex;
    gsys_registry = r;
}

// The NVN layer's host state of a game object.
template <class T>
const T* host(const void* object) {
    return (const T*)object;
}

// Calls an NVN procedure body directly on a register record of its own.
inline uint64_t nvn(GuestFn fn, std::initializer_list<uint64_t> args) {
    Cpu c = {};
    int i = 0;
    for (uint64_t a : args) c.x[i++] = a;
    fn(&c);
    return c.x[0];
}

template <class T>
uint64_t A(const T* p) {
    return (uint64_t)(uintptr_t)p;
}

// A range allocation's size as its allocator recorded it (the node the header word below the
// address points to).
inline uint64_t allocation_size(uint64_t address) {
    const RangeNode* n = *(const RangeNode* const*)(uintptr_t)(address - 8);
    return n->size;
}

inline bool in_pool(const GfxPoolObject* p, uint64_t a, uint64_t n) {
    return a >= p->storage && a + n <= p->storage + p->size;
}

}  // namespace gfx_test

#define GFX_TEST_ENV(...) \
    [[maybe_unused]] const auto* const g_gfx_env = ::testing::AddGlobalTestEnvironment(new gfx_test::Env(__VA_ARGS__))
