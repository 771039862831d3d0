// Motion-sensor fusion: the gamepad's gyroscope integrated into an orientation that is pulled
// slowly toward the gravity the accelerometer sees, with accumulated rotation angles; the last 64
// results are kept as the console's six-axis states, read newest first.
#pragma once

#include <cstddef>
#include <cstdint>

#include "platform/plat.h"

// The console's six-axis state, as the game receives it in its memory.
struct MotionState {
    int64_t delta_ns;     // time since the previous sample
    int64_t sampling;     // sample number, from 1
    float acc[3];         // g
    float gyro[3];        // revolutions per second
    float angle[3];       // revolutions
    float dir[9];         // orientation, three rows of three
    uint32_t attributes;  // 1 for a live sample
    uint32_t reserved;
};
static_assert(sizeof(MotionState) == 96 && offsetof(MotionState, acc) == 16 && offsetof(MotionState, gyro) == 28 &&
              offsetof(MotionState, angle) == 40 && offsetof(MotionState, dir) == 52 &&
              offsetof(MotionState, attributes) == 88);

enum { MOTION_RING = 64 };

struct MotionFusion {
    PlatMutex lock;                  // exclusive for feed and restart, shared for reads
    MotionState ring[MOTION_RING];   // slot = sample number modulo 64
    uint64_t produced;
    uint64_t last_ns;                // time of the last sample, 0 before the first
    double R[3][3];                  // rows r0, r1, r2 (r2 up) in sensor axes
    double angle[3];                 // revolutions about the sensor axes
    int restart;                     // the next sample takes its orientation from gravity
};

// A controller lying at rest: acc (0, 0, -1), identity orientation, everything else 0.
const MotionState& motion_rest();

MotionFusion* motion_new();
void motion_free(MotionFusion* m);
// The process-wide fusion, made at its first use.
MotionFusion* motion_global();
// One sample: acc in g, gyro in rad/s (console axes), now in ns.
void motion_feed(MotionFusion* m, const double* acc, const double* gyro, uint64_t now);
// Up to max recent states, newest first; 0 when none was made or the last is 200 ms old.
int motion_read(MotionFusion* m, MotionState* out, int max, uint64_t now);
void motion_restart(MotionFusion* m);
