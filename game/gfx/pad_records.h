// The controllers' per-frame records: seven of them, pad 0 the active controller. The per-frame
// controller reader fills them; the game's logic reads and consumes their button words.
#pragma once

#include <cstddef>
#include <cstdint>

struct PadStick {
    uint16_t id;
    int16_t x, y;
};

struct PadRecord {
    uint64_t held;       // buttons down now
    uint64_t pressed;    // went down this frame
    uint64_t released;   // went up this frame
    uint64_t repeat;     // pressed plus the auto-repeat pulses of held buttons
    PadStick sticks[2];
};
static_assert(offsetof(PadRecord, repeat) == 24 && sizeof(PadRecord) == 48);

constexpr int kPadRecords = 7;

extern PadRecord* pad_records;   // kPadRecords records

// Clears the mask's bits from the four button words; returns the record.
PadRecord* pad_record_clear_bits(PadRecord* r, uint64_t mask);
