// The game module's at-exit registration: what its static initialisers register runs when the
// module ends, the last registered first.
#pragma once

#include <cstdint>

// Registers fn(arg) to run at module exit; dso names the module (unused: there is one).
void guest_atexit(void (*fn)(void*), void* arg, void* dso);
// Runs every registered function once, newest first, and forgets it; one registered while the
// exit runs runs too.
void guest_module_exit();
// Functions waiting for the module's exit.
uint32_t guest_atexit_pending();
