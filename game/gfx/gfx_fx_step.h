// The effect resources' per-frame step: the calling thread's two scratch windows of the frame,
// then every effect resource of the effect manager's registry ages its objects by a frame and
// drops the instance-cache entries whose instances no longer exist.
#pragma once

#include <cstdint>

// The calling thread's scratch windows: 64 KiB of the frame's GPU stream (the first window) or
// of its CPU stream (the second), at a multiple of 128; no window (start 0) when the stream is full.
void fx_alloc_frame_scratch();
void fx_alloc_frame_scratch_cpu();

// Once per frame, after the engines have advanced it.
void fx_resource_frame_step();
