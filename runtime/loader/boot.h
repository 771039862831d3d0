// Boot: checks main.npdm, loads and links the modules, lets the host parts that patch or extend
// the game prepare themselves, registers the loader callbacks the SDK's start-up expects and runs
// nn::init::Start on the guest main thread.
#pragma once

#include <cstdint>

#include "runtime/core/cpu.h"

// rt_boot itself is declared in entry.h; it does not return.

// Kernel time (kern_now_ns) at which the guest main thread was started; 0 before.
extern uint64_t rt_guest_start_ns;

// Body of the "prewarm" thread: the pipeline prewarm, then, when QUIL_TEST_PREPARE_SHADERS is
// exactly "1", the recorded-shader preparation.
void prewarm_main();
// Threads and translator processes the recorded-shader preparation gets on a host with the
// given number of processors.
void prewarm_counts(int processors, int* threads, int* processes);

// Reads main.npdm (its digest checked) and stops unless its META header asks for the main thread
// the kernel builds.
void boot_check_npdm(const char* exefs);

// Body run on the guest main thread: calls nn::init::Start; stops the run when it returns.
void guest_main(Cpu* cpu);

// The loader callbacks, called by the SDK's start-up through their window addresses.
void cb_loader_ready(Cpu* cpu);
void cb_module_inits(Cpu* cpu);   // runs the three modules' DT_INIT once and checks them
void cb_module_finis(Cpu* cpu);

// What the boot calls in later subsystems; boot_stubs.cpp holds weak defaults that their strong
// definitions replace.
void vk_pipeline_async_enable();                           // background pipeline builds
void vk_pipeline_prewarm();                                // pipelines of the pipeline key file
void gfx_shader_prepare_recorded(int threads, int procs);  // recorded shader variants
void frame_step_init();                                    // frame pacing
void res_init();                                           // output resolution and render scale
