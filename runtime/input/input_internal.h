// What the input core's files share: the input lock, the input state and the steps of the merged
// poll that live in the gamepad and script files. Everything here runs with the input lock held
// unless it says otherwise.
#pragma once

#include <atomic>
#include <cstdint>

#include "platform/plat.h"
#include "runtime/input/input.h"

// Serialises every input operation: the polls, the gamepad and its SDL calls, the binding table,
// the script and the recording.
extern PlatMutex input_lock;
// The input state (INPUT_*); written under the lock, read anywhere.
extern std::atomic<int> input_state_now;

// Input start-up, once: sets the state, starts SDL's gamepad subsystem, attaches the test pad.
void input_start();
// OR the open pad's console buttons into *b and write both sticks; 0 without a pad.
int pad_read(uint64_t* b, int32_t* sl, int32_t* sr);
// The motion thread forgets the pad whose sensors it set up (the pad went away).
void motion_pad_gone();

// Script playback and recording on the merged buttons and sticks (lx, ly, rx, ry).
void script_step(uint64_t* buttons, int32_t* sticks);
// Tests: forget the script and close the recording (without the lock).
void script_test_reset();
// Tests: the gamepad's capture memory starts afresh.
void pad_test_reset();
