// Boot sequence: main.npdm, the modules, the host parts' preparation beside the pipeline prewarm,
// the loader callbacks, and nn::init::Start on the guest main thread.
#include "runtime/loader/boot.h"

#include <cstdlib>
#include <cstring>

#include "runtime/core/cfg.h"
#include "runtime/fs/cheats.h"
#include "runtime/core/entry.h"
#include "runtime/core/patch.h"
#include "runtime/core/hostfn.h"
#include "runtime/kernel/kernel.h"
#include "runtime/loader/loader.h"
#include "runtime/fs/mods.h"
#include "platform/plat.h"
#include "runtime/core/rt.h"
#include "runtime/core/run_hooks.h"

uint64_t rt_guest_start_ns;
int inits_done = 0;

namespace {

constexpr char kStartSymbol[] = "_ZN2nn4init5StartEmmPFvvES2_S2_";

// The main thread the kernel builds, which main.npdm must ask for.
constexpr int kMainPriority = 44, kMainCore = 0;
constexpr uint32_t kMainStack = 0x100000;

// Init-array entries of this game version, in the order the constructors run.
struct InitArray {
    const char* module;
    uint64_t entries;
};
constexpr InitArray kInitArrays[] = {{"main", 217}, {"subsdk0", 45}, {"sdk", 112}};

// Window addresses of the loader callbacks: loader ready, module inits, module finis.
uint64_t cb_addr[3];

void prewarm_thread(void*) { prewarm_main(); }

}  // namespace

// Only the META header of main.npdm is used: the main thread's priority, core and stack size.
void boot_check_npdm(const char* exefs) {
    size_t n = 0;
    uint8_t* p = (uint8_t*)ldr_read_verified(exefs, "main.npdm", &n);
    if (n < 128 || memcmp(p, "META", 4) != 0) rt_fatal("boot: main.npdm has no META header");
    const int prio = p[0x0e], core = p[0x0f];
    uint32_t stack;
    memcpy(&stack, p + 0x1c, 4);
    free(p);
    if (prio != kMainPriority || core != kMainCore || stack != kMainStack)
        rt_fatal("boot: main.npdm asks for priority %d, core %d, stack %#x; kernel builds 44, 0, 0x100000", prio, core,
                 stack);
}

void prewarm_counts(int processors, int* threads, int* processes) {
    const int n = processors > 0 ? processors : 1;
    *threads = n;
    *processes = n >= 34 ? 16 : n < 2 ? 1 : n / 2;
}

void prewarm_main() {
    vk_pipeline_prewarm();
    const char* v = cfg_get("QUIL_TEST_PREPARE_SHADERS");
    if (!v || strcmp(v, "1") != 0) return;
    int threads, processes;
    prewarm_counts(plat_cpu_count(), &threads, &processes);
    gfx_shader_prepare_recorded(threads, processes);
}

void cb_loader_ready(Cpu*) { rt_log("boot: rtld callback: modules linked"); }

void cb_module_finis(Cpu*) { rt_log("boot: rtld callback: module_finis (nothing to finalize)"); }

void cb_module_inits(Cpu* cpu) {
    if (inits_done) rt_fatal("boot: module constructors requested twice");
    for (const InitArray& want : kInitArrays) {
        const RtLoaded* m = ldr_module_named(want.module);
        if (!m) rt_fatal("boot: module %s is not loaded", want.module);
        if (!m->init) rt_fatal("boot: %s has no DT_INIT", m->name);
        // Without the word there is nothing to prove the constructors ran.
        if (!m->ctor_flag) rt_fatal("boot: %s DT_INIT has no constructor flag the loader could find", m->name);
        const uint64_t entries = m->init_array_size / 8;
        rt_log("boot: ENTER %s DT_INIT (%llu init_array entries)", m->name, (unsigned long long)entries);
        rt_call(cpu, m->init, 0);
        uint32_t state = 0;
        if (!plat_mem_read(m->ctor_flag, &state, sizeof state))
            rt_fatal("boot: %s constructor flag at %#llx is not readable", m->name, (unsigned long long)m->ctor_flag);
        rt_logf("boot: DT_INIT %s state=%u (%llu)\n", m->name, state, (unsigned long long)entries);
        if (state != 2) rt_fatal("boot: %s DT_INIT left its constructor flag at %u, not 2", m->name, state);
        if (entries != want.entries)
            rt_fatal("boot: %s has %llu init_array entries, this game version has %llu", m->name,
                     (unsigned long long)entries, (unsigned long long)want.entries);
    }
    inits_done = 1;
}

void guest_main(Cpu* cpu) {
    const uint32_t handle = kern_main_thread(&cpu);
    const uint64_t start = ldr_symbol(kStartSymbol);
    if (!start) rt_fatal("boot: %s is not exported", kStartSymbol);
    char where[192];
    rt_log("boot: ENTER nn::init::Start at %s, main thread %#x", ldr_describe(start, where, sizeof where), handle);
    rt_call(cpu, start, 5, (uint64_t)handle, (uint64_t)0, cb_addr[0], cb_addr[1], cb_addr[2]);
    rt_fatal("boot: nn::init::Start returned");
}

void rt_boot() {
    const RtConfig* cfg = rt_config();
    boot_check_npdm(cfg->exefs);
    if (!cfg->shot) vk_pipeline_async_enable();
    // The prewarm runs beside the loading; without its thread it runs on this one before the guest.
    PlatThread* prewarm = plat_thread_new(prewarm_thread, nullptr, "prewarm");

    ldr_load(cfg->exefs);
    rt_patches_init();
    mods_exefs_switch();
    frame_step_init();
    res_init();
    cheats_init();

    cb_addr[0] = hostfn_register("<rtld loader_ready>", cb_loader_ready);
    cb_addr[1] = hostfn_register("<rtld module_inits>", cb_module_inits);
    cb_addr[2] = hostfn_register("<rtld module_finis>", cb_module_finis);
    hostfn_seal();

    const uint64_t t0 = plat_now_ns();
    if (prewarm)
        plat_thread_join(prewarm);
    else
        prewarm_main();
    const uint64_t waited = plat_now_ns() - t0;
    rt_log("boot: guest starts %llu ms after process start (%llu ms of it waiting for the prewarm)",
           (unsigned long long)(plat_process_uptime_ns() / 1000000), (unsigned long long)(waited / 1000000));

    rt_guest_start_ns = kern_now_ns();
    kern_run_on_guest_main(guest_main);
    rt_fatal("boot: the guest main thread ended");
}
