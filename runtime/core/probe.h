// Run modes: each handler takes nothing, prints its own report and returns the exit code
// (0 passed, non-zero failed). Modes whose subsystem is not built yet stop with a message
// naming the mode.
#pragma once

// What a probe counts: checks made, failed and skipped. Each failure and skip prints its line on
// standard output.
struct ProbeTally {
    int checks = 0, failures = 0, skipped = 0;
    // Prints the line as given, then a newline; counts a check that failed.
    void fail(const char* fmt, ...) __attribute__((format(printf, 2, 3)));
    // Counts a check; a false one prints "  FAIL: " and the line and counts a failure.
    bool check(bool ok, const char* fmt, ...) __attribute__((format(printf, 3, 4)));
    // Counts n checks that did not run; prints "  SKIP: n checks: " and the reason.
    void skip(int n, const char* fmt, ...) __attribute__((format(printf, 3, 4)));
    // Prints "NAME: passed (C checks)" or "NAME: FAILED (F of C checks)", with ", S skipped" when
    // checks were skipped; returns the exit code (0 passed, 1 failed).
    int summary(const char* name) const;
};

int rt_selftest();
int probe_loader();
int probe_config_lines();   // --config-lines: the configuration text's exefs and module lines
int probe_cfg();
int probe_kernel();
int probe_ipc();
int probe_services();
int probe_fs();
int probe_gfx_abi();
int probe_nvn();
int probe_nvn_tex();
int probe_window();
int probe_shader();
int probe_vkmem();
int probe_vkexec();
int probe_astc();
int probe_vkdevice();
int probe_fsr();
int probe_movie();
int probe_mods();
int vk_pipeline_prepare_shaders();
int vk_pipeline_warm_shaders();
