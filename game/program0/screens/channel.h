// The timed channels of program 0's screen records: a channel of n values {current, start, target}
// with a step and a length in frames. Setting with frames <= 0 writes the current values and stops
// the channel; frames above 0 start it from the current values. Each frame of a running channel
// writes (target x step + start x (length - step)) / length, truncated toward zero, then steps;
// past the length both return to 0, so n frames show n + 1 values and end on the target. Values
// keep the widths of their fields.
#pragma once

#include <cstdint>

#include "game/foundation/gfx_object.h"

template <class T, class L>
void scr_channel_set(T* current, T* start, T* target, const T* values, int n, L* step, L* length, int32_t frames) {
    if (frames <= 0) {
        for (int k = 0; k < n; k++) current[k] = values[k];
        *length = 0;
    } else {
        for (int k = 0; k < n; k++) start[k] = current[k], target[k] = values[k];
        *length = (L)frames;
    }
    *step = 0;
}

template <class T, class L>
void scr_channel_step(T* current, const T* start, const T* target, int n, L* step, L* length) {
    if (*length <= 0) return;
    for (int k = 0; k < n; k++) current[k] = (T)gutil_lerp_int(start[k], target[k], *step, *length);
    *step = (L)(*step + 1);
    if (*step > *length) *step = *length = 0;
}
