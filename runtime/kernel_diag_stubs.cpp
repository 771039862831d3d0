// Default bodies of the kernel's diagnostics (scheduler tracing, the scheduling-event recording,
// core diagnostics, the hang dump and program-counter sampling): all off until the diagnostics
// are built, when strong definitions replace them.
#include "kernel_internal.h"

#define WEAK __attribute__((weak))

WEAK void acct(RtThread*, int) {}
WEAK void kern_crit_wake(RtThread*) {}
WEAK void kern_diag_wait_begin(RtThread*) {}
WEAK void kern_diag_wait_end(RtThread*) {}
WEAK void kern_diag_sample(RtThread*) {}
WEAK void kern_sched_report(uint64_t) {}
WEAK void kern_core_diag_frame(uint64_t, uint64_t) {}
WEAK int kern_core_diag_on() { return g_diag > 0; }
WEAK void kern_hang_dump() {}
WEAK void kern_pc_sample_start(int) {}
