// What the input core's files share: the input lock, the input state and the steps of the merged
// poll that live in the gamepad and script files. Everything here runs with the input lock held
// unless it says otherwise.
#pragma once

#include <atomic>
#include <cstdint>
#include <cstring>

#include "platform/plat.h"
#include "runtime/input/input.h"

// Serialises every input operation: the polls, the gamepad and its SDL calls, the binding table,
// the script and the recording.
extern PlatMutex input_lock;
// The input state (INPUT_*); written under the lock, read anywhere.
extern std::atomic<int> input_state_now;

// Presses that came and went between two polls of one reader. A press seen since the reader's
// previous poll counts as held from the first poll that shows it until the count of presented
// frames moves on, or for kTapHoldNs while no frame is presented; so every poll of that frame sees
// it, and a press shorter than a frame still reaches the game.
constexpr uint64_t kTapHoldNs = 250000000;
template <int N>
struct TapHold {
    uint8_t on[N];
    uint64_t frame[N], since[N];

    // fresh[i]: entry i was pressed since the previous call; down[i] is set while it is shown.
    void apply(const uint8_t* fresh, uint8_t* down) {
        const InputClocks* c = input_clocks();
        const uint64_t fr = c->frames(), now = c->now_ns();
        for (int i = 0; i < N; i++) {
            if (on[i] && (frame[i] != fr || now - since[i] > kTapHoldNs)) on[i] = 0;
            if (fresh[i]) {
                on[i] = 1;
                frame[i] = fr;
                since[i] = now;
            }
            if (on[i]) down[i] = 1;
        }
    }
    void clear() { memset(on, 0, sizeof on); }
};

// Input start-up, once: sets the state, starts SDL's gamepad subsystem, attaches the test pad.
void input_start();
// The readers of the pad, each with its own presses between polls: the merged poll and the
// overlay menu's pad read.
enum { PAD_READER_POLL, PAD_READER_MENU, PAD_READERS };
// OR the open pad's console buttons into *b and write both sticks; 0 without a pad.
int pad_read(int reader, uint64_t* b, int32_t* sl, int32_t* sr);
// The motion thread forgets the pad whose sensors it set up (the pad went away).
void motion_pad_gone();

// Script playback and recording on the merged buttons and sticks (lx, ly, rx, ry).
void script_step(uint64_t* buttons, int32_t* sticks);
// Tests: forget the script and close the recording (without the lock).
void script_test_reset();
// Tests: the gamepad's capture memory starts afresh.
void pad_test_reset();
