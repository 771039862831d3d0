// Program 0's tween records: 16 number records and 16 text records whose position, colour and size
// are set at once or glide over a number of frames. The late hook steps them all before it draws
// and draws them in layer 1; the save image stores both blocks whole, so their layouts are fixed.
// Main thread only.
#pragma once

#include <cstddef>
#include <cstdint>

constexpr int kTweenRecords = 16;

// A channel runs while its length is above 0; a setter with frames <= 0 sets it at once.
struct NumberTween {
    int16_t value;
    int16_t pos[2], pos_start[2], pos_target[2];   // x, y
    uint16_t z, z_start, z_target;
    int16_t pos_step, pos_length;
    uint8_t colour[4], colour_start[4], colour_target[4];   // r, g, b, a on the 0..128 scale
    int16_t colour_step, colour_length;
    uint16_t size[2], size_start[2], size_target[2];   // width and height percents
    int16_t size_step, size_length;
};
static_assert(sizeof(NumberTween) == 56 && offsetof(NumberTween, z) == 14 && offsetof(NumberTween, colour) == 24);
static_assert(offsetof(NumberTween, size) == 40 && offsetof(NumberTween, size_length) == 54);

// In this record a channel's length comes before its step.
struct TextTween {
    char text[32];
    uint8_t colour[4], colour_start[4], colour_target[4];   // drawn while the alpha is not 0
    int16_t colour_length, colour_step;
    int16_t pos[3], pos_start[3], pos_target[3];   // x, y, z
    int16_t pos_length, pos_step;
    uint8_t spare_a, spare_b;
    int8_t size_step;
    uint8_t reserved;
};
static_assert(sizeof(TextTween) == 74 && offsetof(TextTween, colour_length) == 44 && offsetof(TextTween, pos) == 48);
static_assert(offsetof(TextTween, pos_length) == 66 && offsetof(TextTween, size_step) == 72);

struct NumberTweenBlock {
    uint8_t head[4];
    NumberTween records[kTweenRecords];
};
static_assert(sizeof(NumberTweenBlock) == 900 && offsetof(NumberTweenBlock, records) == 4);

struct TextTweenBlock {
    TextTween records[kTweenRecords];
    int32_t offset_x, offset_y;   // added to every text record when drawn (the shake's)
    uint8_t unused[4];
};
static_assert(sizeof(TextTweenBlock) == 1196 && offsetof(TextTweenBlock, offset_x) == 1184);

extern NumberTweenBlock scr_tween56_table;
extern TextTweenBlock scr_tween74_table;
