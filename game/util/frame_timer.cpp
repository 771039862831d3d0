/*
 * Measures the real time between successive updates in one lazily created instance; readers see
 * the last delta until the next update.
 */
#include "game/util/frame_timer.h"

#include "game/foundation/heaps.h"
#include "game/foundation/random.h"

namespace {
FrameTimer* g_timer;
}

FrameTimer* gutil_frame_timer_instance() {
    // A failed allocation leaves the pointer null, so the next call tries again, and
    // gutil_frame_timer_delta answers 0 meanwhile.
    if (!g_timer) {
        g_timer = (FrameTimer*)gmem_alloc_aligned(8, sizeof(FrameTimer));
        if (g_timer) gutil_frame_timer_init(g_timer);
    }
    return g_timer;
}

float gutil_frame_timer_delta() {
    FrameTimer* t = gutil_frame_timer_instance();
    return t ? t->delta : 0.0f;
}

void gutil_frame_timer_init(FrameTimer* t) {
    t->delta = 0.0f;
    t->last_us = 0;
}

void gutil_frame_timer_update(FrameTimer* t) {
    const uint64_t now = (uint64_t)app_now_us();
    const int64_t elapsed = (int64_t)(now - t->last_us);
    t->last_us = now;
    t->delta = (float)elapsed / 1000000.0f;
}

bool gutil_frame_timer_query(const FrameTimer*) { return false; }
