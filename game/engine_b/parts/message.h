// Engine B's message text buffer: the page of text the scripts print into the message window, one
// cell per character, icon, spacing, newline or ruby mark with its place fixed when it is appended,
// the ruby texts over runs of cells, the pen, the current style and size step, and the text colour
// and tint with their fades. Drawing reveals it cell by cell. Main thread only.
#pragma once

#include <cstdint>

constexpr int kMessageCells = 680, kMessageRubies = 32;

struct BMessageCell {
    int16_t x, y;
    uint16_t code;   // 0 end, 10 newline; low byte 2 spacing, 3 ruby mark, 4 icon; else a character
    uint8_t wait;    // frames before the cell shows
    uint8_t style;
    int8_t step;
};

struct BRubyRecord {
    float speed;         // frames per ruby character
    uint8_t visible;
    uint8_t pitch;       // pixels per ruby character, 0 for none
    int16_t mark;        // index of its ruby mark cell
    uint16_t timer;      // frames since it became visible
    int16_t shown;       // bytes of its text revealed, 2..128
    int16_t x, y;
    int16_t style;
    int16_t base_width;  // pixels its base cells cover
    char text[128];
};

struct BMessageFade {
    uint8_t current[4], from[4], to[4];
    int16_t step, frames;
};

struct BMessageBuffer {
    BMessageCell cells[kMessageCells];
    uint8_t shown;       // every cell revealed
    uint8_t wait_kind;   // how the key-wait marker is placed, 0..3
    int8_t ref_step;     // size step of the current line (rubies are measured at it)
    int16_t left_margin; // x of the text's left edge minus 16
    int16_t aux;
    int32_t cell_count;
    uint8_t style;
    int8_t size_step;
    uint8_t ruby_count;
    BRubyRecord rubies[kMessageRubies];
    int16_t pen_x, pen_y;
    int16_t reserved;
    int16_t top_y;
    BMessageFade colour, tint;
    int32_t offset_x, offset_y;   // the shake offset of the text
};

// The script's text window: the one message buffer.
extern BMessageBuffer engb_text_window;

// Every byte 0, pen x 16; the reset also makes colour and tint opaque white.
void bscr_msg_clear();
void bscr_msg_reset();
// One frame: the fades advance and the buffer is drawn in the colour times the tint.
void bscr_msg_frame(int32_t mode);
void bscr_msg_set_colour(const uint8_t* colour, int32_t frames);
void engb_part_set_tint(const uint8_t* colour, int32_t frames);
void engb_part_msg_wait_kind_1();
void engb_part_msg_wait_kind_2();
void engb_part_msg_wait_kind_3();
void engb_part_msg_aux_set(int32_t value);
void engb_part_msg_copy_line(uint16_t* out, int32_t count);
void engb_part_msg_draw_cells(BMessageBuffer* buffer, BRubyRecord* rubies, int32_t z, int32_t mode,
                              const uint32_t* colour, int32_t offset_x, int32_t offset_y, uint8_t* shown);
void engb_part_msg_draw_ruby(BMessageBuffer* buffer, BRubyRecord* rubies, int32_t z, int32_t mode,
                             const uint32_t* colour);

// The generator behind engb_part_random.
struct BRandom {
    uint64_t phase;
    uint64_t term[3];
    uint64_t state;
};
extern BRandom engb_random;
int32_t engb_part_text_cell_count(const char* s);
int32_t engb_part_nearest_int(float f);
