// Kernel: guest threads, virtual cores, handles and waits.
#pragma once

#include <cstdint>

#include "cpu.h"

// The first two words are read by the dispatcher and host entries without the kernel lock.
struct RtThread {
    int preempt;      // a higher-priority waiter wants this thread's virtual core
    int host_depth;   // host calls the thread is inside; 0 while it runs translated code
};

// Gives up the calling guest thread's core around long host work; 1 when a core was given up.
int kern_core_away();
void kern_core_back(int* away);
// Host-call depth tracking switch, and the deferred preemption when a thread leaves host code.
extern int kern_host_track;
void kern_host_left(RtThread* t);
