// Engine C's command names for the script tools: number, name and operand kinds (see
// tools/script_asm/script_asm.h). A command is [0xFF][length][u16 code][4 header bytes] with
// operands from byte 8.
#pragma once

#include <cstdint>

struct P2CommandName {
    uint16_t number;
    const char* name;
    const char* operands;
};

inline constexpr P2CommandName kP2CommandNames[] = {
    {3, "message", "hhi"},   // x, y, the message number (a label of the label seek)
};
