// A least form of Engine B's title screen, which later work builds: its pictures are freed, its
// entry marks the start and moves on to its update, which does nothing.
#include "game/engine_b/engine_b.h"
#include "game/foundation/heaps.h"

#define LEAST __attribute__((weak))

uint8_t engb_resume_pending;

LEAST void engb_title_init(const char*, void* block_a, uint32_t, const char*, void* block_b, uint32_t) {
    if (block_a) gmem_free(block_a);
    if (block_b) gmem_free(block_b);
}
LEAST void engb_title_reset() {}
LEAST void engb_title_enter() {
    engb_started_mark = 1;
    engb_screen = kEngbScreenTitle + 1;
}
LEAST void engb_title_update() {}
uint8_t engb_title_restart_request;
LEAST void engb_title_request_restart(uint8_t value) { engb_title_restart_request = value; }
