// The frame timer: the real time between two frame steps, in seconds. One instance, created on
// first use and never freed.
#pragma once

#include <cstdint>

struct FrameTimer {
    float delta;        // seconds between the last two updates
    uint32_t pad;
    uint64_t last_us;   // app_now_us of the last update
};
static_assert(sizeof(FrameTimer) == 16);

FrameTimer* gutil_frame_timer_instance();
float gutil_frame_timer_delta();
void gutil_frame_timer_init(FrameTimer* t);
void gutil_frame_timer_update(FrameTimer* t);
// Always false.
bool gutil_frame_timer_query(const FrameTimer* t);
