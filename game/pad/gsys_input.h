// The engine layer's view of the controllers: eight pad records that the rest of the game reads
// every frame, the eight controller slots they are read from, the table of supported controller
// ids, the auto-repeat and handheld configuration and the touch tracker; their start-up and the
// per-frame update.
#pragma once

#include <cstddef>
#include <cstdint>

#include "platform_modules/plt.h"

constexpr int kGsysPads = 8;
constexpr uint32_t kGsysHandheldId = 32;

struct PadStick {
    uint8_t active;
    uint8_t pad;
    int16_t x, y;           // after the circular dead zone
    int16_t raw_x, raw_y;   // before it
};
static_assert(sizeof(PadStick) == 10 && offsetof(PadStick, x) == 2);

struct PadRecord {
    uint64_t held;   // bits 16..23: the stick directions
    uint64_t pressed;
    uint64_t released;
    uint64_t repeat;   // pressed plus auto-repeat pulses
    uint64_t previous;
    uint64_t latched;
    uint8_t index;   // the ControllerSlot read
    uint8_t merge_sticks;
    uint8_t connected;
    uint8_t repeat_hold;
    uint16_t repeat_frames;
    float repeat_time;
    uint8_t repeating;
    uint8_t slot_missing;
    float last_step;
    int32_t stick_threshold;   // 60 at program start
    uint64_t button_map[64];   // all zero: no remapping
    PltMutex* map_lock;
    PadStick sticks[2];   // left, right
};

struct PadVibration {
    float amp_low, freq_low, amp_high, freq_high;
};
static_assert(sizeof(PadVibration) == sizeof(PltVibrationValue));

struct ControllerSlot {
    uint8_t not_connected;
    int32_t pad_index;   // negative: not read
    uint64_t raw_buttons;
    int32_t right_x, left_x, right_y, left_y;   // -127..127, y positive downwards
    uint32_t controller_id;
    int32_t vibration_count;
    uint32_t vibration_handles[2];
    PadVibration vibration[2];
};

struct ControllerEntry {
    uint32_t id;   // the table's key
    int32_t vibration_count;
    const char* name;
    uint32_t styles;
    uint32_t vibration_handles[2];
};

struct InputConfig {
    uint32_t repeat_mode;   // 1: frame-counted, else timed
    float first_delay;
    float interval;
    uint8_t first_delay_frames;
    uint8_t interval_frames;
    uint8_t handheld_id_switch;
    uint8_t handheld_mirroring;
    int32_t active_pad;
    int32_t reported_pad;
};

constexpr uint32_t kTouchEntryBytes = 40;
struct TouchRecord {
    uint8_t entry[kTouchEntryBytes];   // the finger identifier: the int32 at byte 12
    uint64_t first_seen;
    uint64_t last_seen;
};

struct TouchTracker {
    uint8_t enabled;
    uint8_t started;
    int32_t count;
    TouchRecord* begin;
    TouchRecord* end;
    TouchRecord* capacity_end;
};

constexpr int kGsysTableEntries = 8;
struct InputSystem {
    ControllerSlot* slots;
    uint32_t slot_count;
    ControllerEntry table[kGsysTableEntries];   // in id order
    uint32_t* ids;                              // the supported-id list
    uint64_t id_count, id_capacity;
    int32_t handheld_slot;
    uint8_t mirroring;
    InputConfig* config;
    TouchTracker* touch;   // null: touch is off
};

struct InputInitParams {
    int32_t value;   // not read
    uint8_t touch;
    uint8_t handheld;
};

extern PadRecord gsys_pad_records[kGsysPads];
extern InputSystem gsys_input;
extern const PadVibration kPadVibrationNeutral;

void gsys_input_static_init();
// At the module's exit: the pad records' start words cleared, last record first, and the
// controller table emptied.
void gsys_input_static_exit();
void gsys_input_state_destroy(InputSystem* system);
void gsys_pad_records_clear();
// Returns 0; params null switches touch and handheld handling on.
int32_t gsys_input_init(const InputInitParams* params);

void gsys_input_update(float step);
void gsys_pad_update(PadRecord* pad, float step);
// Clears the mask from the held, pressed, released and repeat words.
PadRecord* gsys_pad_consume(PadRecord* pad, uint64_t mask);
void gsys_input_frame_hook();

// The stick rescaling from -127..127 with its inner and outer dead band.
int32_t gsys_stick_rescale(int32_t v);
