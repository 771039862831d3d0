// Performance statistics: what made the rendering thread wait (perf_begin / perf_end), counts of
// work done (perf_count), the per-present close of a frame (perf_present) with its frame-time
// report, the tuning switches (rt_knob), the A/B switch (rt_ab) and the diagnostics' start-up and
// exit hooks. The buckets, counters and calls the back end makes are declared in runtime/vk/vk_hooks.h.
#pragma once

#include <atomic>
#include <cstdint>

#include "runtime/vk/vk_hooks.h"

void perf_gpu_wait(uint64_t t0);
void perf_replay(uint64_t t0);
int perf_gpu_timing();
void perf_gpu_busy(uint64_t ns);
uint64_t perf_gpu_busy_total();
uint32_t perf_main_thread();
int perf_set_overlay(int mode);
void ft_report(uint64_t now, const char* tag);
int prof_start();
void perf_summary_flush();
void prof_write();

// The threads the profiler names: the presenting, replaying and main game threads.
extern std::atomic<uint32_t> prof_render_tid, prof_replay_tid, prof_main_tid;

// The cumulative counter (for tests and the monitors).
uint64_t perf_counter(int kind);

// What perf_present uses of the flight recorder, the machine monitor, the sampling profiler and
// the back end (weak least forms in present_stubs.cpp until those exist).
void flight_init();
uint64_t flight_frame(uint64_t frame, uint64_t now_ns, uint64_t interval_ns, const uint64_t* blocked_ns,
                      const uint64_t* counts);
void perfmon_frame(uint64_t now_ns, uint64_t interval_ns, const uint64_t* blocked_ns, uint64_t replay_ns,
                   uint64_t tex_uploads);
int prof_sampler_start();
void prof_sampler_write();
void prof_sampler_frame(uint64_t frame, uint64_t now_ns, uint64_t interval_ns);
void gfx_exit_log();
void gfx_shader_counts(uint64_t* keys, uint64_t* translated);
