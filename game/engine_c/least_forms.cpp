// What Engine C calls and no part of the system builds: the list menu's companion panel and the
// state word of the system request. Weak, so that their own files replace them. Each keeps to what
// its callers rely on: the panel draws nothing and the request reads as finished.
#include "game/engine_c/engine_c.h"

#define ENGC_WEAK __attribute__((weak))

// The list menu's companion panel.
ENGC_WEAK void cscene_panel_draw(const uint8_t*, int32_t, int32_t) {}

// The system request keeps no state word: a started request reads as finished (5). Tests replace
// it to hold the request start wait.
ENGC_WEAK int32_t gutil_request_state() { return 5; }
