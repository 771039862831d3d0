// Program 0's script commands as its data record names them: number, name and operand list (the
// letters of tools/script_asm/script_asm.h). The record binds the numbers to their handlers; the
// script tools and the fixture's script sources use the names. Plain data, no code.
#pragma once

#include <cstdint>

struct P0CommandName {
    uint16_t number;
    const char* name;
    const char* operands;
};

inline constexpr P0CommandName kP0CommandNames[] = {
    {2, "end", ""},                // ends the entry
    {3, "message", "hhbb"},        // x, y, line number, options (bit 0: not logged)
    {4, "message_end", ""},
    {100, "wait", "w"},            // frames
    {101, "hold", ""},             // until the page is shown
    {105, "click", "wb"},          // frames (0: until the player confirms), wait-mark kind
    {200, "text", "hh"},           // x, y; -1000 leaves one unchanged
    {204, "page", "bb"},           // 1: wait for the player; end style
    {205, "style", "cc"},          // size step, style
};
