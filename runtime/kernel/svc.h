// Supervisor-call entry and the guest's other system instructions: the routing of every SVC
// number, the system counter, undefined and breakpoint instructions, and the run statistics.
#pragma once

#include <cstdint>

#include "runtime/core/cpu.h"

struct RtStats {
    uint64_t svcs;
    uint64_t threads;
    uint64_t host_calls;
};

// Translated code: one SVC (number, guest address of the instruction; 0 from host probes).
void rt_svc(Cpu* cpu, uint32_t number, uint64_t pc);
// The guest system counter at 19.2 MHz.
uint64_t rt_ticks();
[[noreturn]] void rt_udf(Cpu* cpu, uint64_t pc);
[[noreturn]] void rt_brk(Cpu* cpu, uint32_t imm, uint64_t pc);

void rt_stats(RtStats* out);
RtStats rt_stats();

// Stops the run for an SVC nothing serves: the registers, the guest call chain, then the call's name.
[[noreturn]] void svc_fatal(const Cpu* cpu, uint32_t number, uint64_t pc, const char* reason);

// Probes: while set, ExitProcess calls it with the exit code and returns to the guest.
extern void (*svc_test_exit_hook)(int code);

// The title identifier of the supported game.
extern const uint64_t rt_title_id;
