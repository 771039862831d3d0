// Program 0's skinned boxes: the box textures (a skin of corners and edges and a fill per box kind
// 0..2), the four frame records the scripts open, move and fade, and the one-frame queued
// rectangles of the screens. The late hook steps and draws them layer by layer as nine-piece boxes.
// The frame records are part of the save image, so their layout is fixed. Main thread only.
#pragma once

#include <cstddef>
#include <cstdint>

#include "game/foundation/handles.h"

constexpr int kBoxKinds = 3, kFrameRecords = 4, kQueuedRectsMax = 32;

// Channels run while their length is above 0; all values are virtual-screen units.
struct FrameRecord {
    uint8_t open;   // drawn only when exactly 1
    uint8_t unused0[3];
    int16_t kind, layer;
    int16_t size[2], size_start[2], size_target[2];   // width, height
    int16_t size_step, size_length;
    int16_t pos[3], pos_start[3], pos_target[3];      // x, y, z
    int16_t pos_step, pos_length;
    uint8_t unused1[2];
    int32_t colour[4], colour_start[4], colour_target[4];   // r, g, b, a on the 0..128 scale
    int16_t colour_step, colour_length;
};
static_assert(sizeof(FrameRecord) == 100 && offsetof(FrameRecord, size) == 8 && offsetof(FrameRecord, pos) == 24);
static_assert(offsetof(FrameRecord, colour) == 48 && offsetof(FrameRecord, colour_length) == 98);

struct QueuedRect {
    int16_t kind, layer, w, h, x, y, z;
    int32_t colour[4];
};

struct QueuedRects {
    QueuedRect rects[kQueuedRectsMax];
    int32_t count;
};

// Three handles a table, by box kind.
struct BoxTextures {
    RefHandle kinds[kBoxKinds];
};

extern FrameRecord mode_frame_records[kFrameRecords];
extern QueuedRects mode_queued_rects;
extern BoxTextures mode_box_skins, mode_box_fills;

// Zeroes the four frame records (the screen reset does; the per-frame clear leaves them).
void mode_frame_records_clear();
