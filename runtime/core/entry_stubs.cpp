// Weak default bodies of entry points whose subsystems come later; a strong definition anywhere
// in the program replaces them.
#include "runtime/core/cfg.h"
#include "runtime/core/entry.h"
#include "runtime/core/probe.h"

// Lets the program link and start before its larger subsystems exist, by giving them weak bodies
// that either do nothing or stop with a message.
#define WEAK __attribute__((weak))

// No return value is needed because rt_fatal does not come back.
#define MODE_NOT_BUILT(fn, arg) \
    WEAK int fn() { rt_fatal("%s is not built in this version", arg); }

MODE_NOT_BUILT(rt_selftest, "--selftest")
MODE_NOT_BUILT(probe_loader, "--probe-loader")
MODE_NOT_BUILT(probe_config_lines, "--config-lines")
MODE_NOT_BUILT(probe_cfg, "--probe-cfg")
MODE_NOT_BUILT(probe_kernel, "--probe-kernel")
MODE_NOT_BUILT(probe_ipc, "--probe-ipc")
MODE_NOT_BUILT(probe_fs, "--probe-fs")
MODE_NOT_BUILT(probe_gfx_abi, "--probe-gfx-abi")
MODE_NOT_BUILT(probe_nvn, "--probe-nvn")
MODE_NOT_BUILT(probe_nvn_tex, "--probe-nvn-tex")
MODE_NOT_BUILT(probe_mods, "--probe-mods")

WEAK void mem_init() {
    // Settings must still be loaded, since rt_main reads them right after this call.
    cfg_init();
}

WEAK void watch_arm(const char*) {}

WEAK void crash_handler(PlatCrash*) {}

WEAK int diag_handler(PlatFault*) {
    // Claims no fault, so the search for a handler goes on.
    return PLAT_FAULT_CONTINUE_SEARCH;
}

WEAK void rt_boot() {
    rt_fatal("boot: booting the guest is not built in this version");
}
