// The machine monitor: what the performance overlay shows. Frame figures come from the
// performance statistics at every present; the machine's (processor, memory, GPU) from the
// "perfmon" thread, which samples them every 500 ms while the overlay is in its full mode.
#pragma once

#include <cstdint>

// -1: not available.
struct PerfStats {
    float fps, frame_ms_avg, frame_ms_max;
    float frame_ms[120];   // the last 120 intervals, oldest first, zeros in front
    char cpu_name[64];
    float cpu_total_pct, cpu_game_pct, cpu_temp_c;
    float ram_used_mb, ram_total_mb, ram_game_mb;
    char gpu_name[96];
    float gpu_pct, gpu_temp_c, gpu_power_w, gpu_clock_mhz;
    float vram_used_mb, vram_total_mb;
    float replay_ms, gpu_ms, pipe_wait_ms, xlate_ms, tex_ms;
    float tex_uploads;
};

// From perf_present (declared in perf.h): void perfmon_frame(now_ns, interval_ns, blocked_ns[7],
// replay_ns, tex_uploads).
void perfmon_set_gpu(const char* name, const uint64_t* luid, int pci_bus, float vram_total_mb);
// 0 off, 1 frame figures, 2 frame and machine figures.
void perfmon_mode(int mode);
void perfmon_snapshot(PerfStats* out);
// The snapshot at a given time of the presents' clock (kern_now_ns).
void perfmon_snapshot_at(PerfStats* out, uint64_t now_ns);

// 1 when one name contains the other (neither empty): how a vendor library's device is matched to
// the rendering GPU.
int perfmon_name_match(const char* device, const char* gpu);
// Tests: 1 while a sampling thread exists; a function that sees the blocked times of every frame
// fed (null: none).
int perfmon_sampling();
void perfmon_test_watch(void (*fn)(const uint64_t* blocked_ns));
