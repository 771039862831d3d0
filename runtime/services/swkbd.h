// Software keyboard: nn::swkbd::ShowKeyboard answered from QUIL_SWKBD_ANSWER or a small
// text-entry window, with the game's length limits and disabled keys applied.
#pragma once

#include <cstddef>
#include <cstdint>

#include "runtime/core/cpu.h"

constexpr uint32_t SWKBD_CANCELED = 671;

// Byte offsets in the game's argument block.
enum : uint32_t {
    KB_TYPE = 0,        // u32; KB_TYPE_NUMPAD: digits only
    KB_OK_TEXT = 4,     // UTF-16 (not used)
    KB_DISABLED = 28,   // u32 disabled-character flags
    KB_HEADER = 36,     // UTF-16, up to 64 units
    KB_SUB = 166,       // UTF-16, up to 128 units
    KB_GUIDE = 424,     // UTF-16, up to 256 units
    KB_MAX_LEN = 940,   // s32, UTF-16 units
    KB_MIN_LEN = 944,   // s32
    KB_PASSWORD = 948,  // u32
    KB_UTF8 = 957,      // byte: result as UTF-8, else UTF-16
    KB_INIT_OFF = 960,  // s32 byte offset of the initial text in the work buffer
    KB_INIT_LEN = 964,  // s32 UTF-16 units
    KB_WORK = 1232,     // u64 guest address of the work buffer
    KB_WORK_SIZE = 1240,
    KB_ARG_BYTES = 1248,
};
constexpr uint32_t KB_TYPE_NUMPAD = 1;

// Disabled-character flags.
enum : uint32_t {
    KB_NO_SPACE = 0x2,
    KB_NO_AT = 0x4,
    KB_NO_PERCENT = 0x8,
    KB_NO_SLASH = 0x10,
    KB_NO_BACKSLASH = 0x20,
    KB_NO_DIGITS = 0x40,
};


struct SwkbdRequest {
    uint16_t prompt[257];    // zero-terminated
    uint16_t initial[501];   // zero-terminated
    int game_initial;        // 1 when the initial text came from the game
    int max_len, min_len;    // UTF-16 units
    int password, numeric;
    uint32_t disabled;
};

// Filters n units of text in place; returns the new length (at most max).
size_t clean(uint16_t* text, size_t n, size_t max, uint32_t disabled, int digits_only);
// 1 when a typed character may be entered.
int swkbd_allowed(uint32_t ch, uint32_t disabled, int digits_only);
// Always zero-terminates when cap > 0; returns the bytes written without the terminator.
size_t swkbd_utf16_to_utf8(const uint16_t* text, size_t n, char* out, size_t cap);
// Writes no terminator; returns the units written.
size_t swkbd_utf8_to_utf16(const char* text, uint16_t* out, size_t cap);

// Shows the text-entry window; 1 with the entered text (at most cap units, count in *n) when
// confirmed, 0 when cancelled.
int text_entry_run(const SwkbdRequest* req, uint16_t* out, size_t cap, size_t* n);

// The override of nn::swkbd::ShowKeyboard(nn::swkbd::String*, nn::swkbd::ShowKeyboardArg const&).
void swkbd_show_keyboard(Cpu* c);
