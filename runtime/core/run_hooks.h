// Per-frame run hooks: the hang and state watches, guest pc sampling, the QUIL_SHOTS series, the
// end of a timed run with its --shot picture, and the boot checkpoints of a --boot run.
#pragma once

#include <cstddef>
#include <cstdint>

#include "runtime/core/cpu.h"

struct tex_t;     // the NVN texture's host record (graphics layer)
struct RtStats;   // run statistics (svc.h)

// Called by the present path once per presented frame with the texture and the frame's number.
void rt_frame_presented(const tex_t* tex, uint64_t n);

// Ends the run at the next presented frame as a timed run ends: its --shot picture, the
// statistics, exit code 0 (an input script's END). 1 once asked.
void rt_run_end_request();
int rt_run_end_requested();
// Tests: no end asked for.
void rt_run_end_test_reset();

// A boot milestone reported by an override: what is "checkpoint" or "nvn"; detail names it.
void rt_boot_event(const char* what, Cpu* cpu, const char* detail);
// Tests: the call sites the boot check expects in place of the build configuration's; null
// restores the configuration's.
struct RtBootBuild;
void rt_boot_expect_set(const RtBootBuild* b);

// Reads the texture back at full size and writes it as a PNG (the --shot picture).
void save_shot(const tex_t* tex, const char* path);

// Logs the boot's passed line with the run statistics.
void stats_line();

// Host time (plat_now_ns) of the first presented frame, 0 before it.
uint64_t rt_first_present_ns();

// NVN formats a shot accepts.
enum : uint32_t {
    NVN_FORMAT_RGBA8 = 37,
    NVN_FORMAT_RGBA8_SRGB = 56,
    NVN_FORMAT_BGRA8 = 154,
    NVN_FORMAT_BGRA8_SRGB = 156,
};

// The run counters the timed end logs (the graphics layer's GfxStats fields, then the draws the
// game dropped itself).
struct RtGfxCounts {
    uint64_t frames, nvn_calls, nvn_distinct, unimplemented, validation_errors, shader_failures, draws_skipped;
    uint64_t game_draws_dropped;
};

// What the hooks use of other subsystems. The defaults call the functions declared below.
struct RtHookOps {
    int64_t (*world_us)();                    // frame_step_world_us
    // Presented texture: its NVN format and size; 0 when unknown.
    int (*tex_info)(const tex_t* tex, uint32_t* format, uint32_t* width, uint32_t* height);
    // Its first level as width x height x 4 bytes, rows of width x 4; 1 on success.
    int (*tex_read)(const tex_t* tex, uint8_t* out, uint32_t width, uint32_t height);
    void (*gfx_counts)(RtGfxCounts* out);
    void (*run_stats)(RtStats* out);          // rt_stats
    void (*end_of_run)();                     // fs_save_flush, vk_pipeline_save, prof_write
    void (*kernel_dump)();                    // kern_hang_dump
    void (*pc_sample_start)(int ms);          // kern_pc_sample_start
};
// Tests: replace the table (null restores the defaults).
void rt_hook_ops_set(const RtHookOps* ops);

// Other subsystems' entries (a weak default of vk_pipeline_save in svc.cpp until the pipeline
// cache exists).
int64_t frame_step_world_us();   // game world clock in microseconds; negative before it starts
int fs_save_flush();             // waits for pending save-data commits
void vk_pipeline_save();         // writes the pipeline cache and new pipeline keys
void prof_write();               // the exit-time performance summary and profiler output
void gfx_stop_signal(int sig);   // SIGINT or SIGTERM: the run ends as the menu's "Quit game" ends it
extern int inits_done;           // set once the module constructors have run
// Graphics layer: describe and read back the presented texture (read_texels of the back end,
// after its finish when it replays asynchronously), and the run's GfxStats.
int rt_tex_shot_info(const tex_t* tex, uint32_t* format, uint32_t* width, uint32_t* height);
int rt_tex_shot_read(const tex_t* tex, uint8_t* out, uint32_t width, uint32_t height);
void rt_gfx_counts(RtGfxCounts* out);
