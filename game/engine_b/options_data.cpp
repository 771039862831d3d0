// The options screen's embedded game data: our own keys, defaults, colours, positions and texts.
// Texts are two-byte units: an ASCII character and a filler space.
#include "game/engine_b/key_rows.h"
#include "game/engine_b/options.h"

const EngbOptionsData engb_options_embedded = {
    // The buttons of the story's command slots 0..7 (Y, Minus, the stick's up, right, down and
    // left, taken here on the pad's directions, L, R): each changes its own slot's value.
    {8, 11, 12, 13, 14, 15, 2, 3},
    {0, 1, 2, 3, 4, 5, 6, 7},
    {128, 128, 128, 128, 128, 128, 128, 128, 128, 128, 128, 128, 128, 128, 128, 128},
    {128, 128, 128, 0, 128, 128, 128, 0, 128, 128, 128, 0, 128, 128, 128, 0},
    {220, 220, 220, 255},
    {255, 230, 120, 255},
    {255, 255, 255, 255},
    // The pointer of each row, its triangle (its middle some 10 units under the y it is drawn at)
    // level with the row name's capitals.
    {{40, 74}, {40, 95}, {40, 128}, {40, 171}, {40, 202}},
    {{270, 122}, {330, 122}},
    // The button values' two columns (icons from x 150 and 270, their commands 18 units after),
    // centred under the lines the dialog's picture sets across the screen's middle.
    {{-72, 0}, {-72, 24}, {-72, 48}, {-72, 72}, {48, 0}, {48, 24}, {48, 48}, {48, 72}},
    // The values 0..10 by the commands they run in the story.
    engb_command_words,
    {"0 ", "1 ", "2 ", "3 ", "4 ", "5 ", "6 ", "7 ", "8 ", "9 ", "1 0 ", "1 1 ", "1 2 ", "1 3 ", "1 4 ", "1 5 ",
     "1 6 ", "1 7 ", "1 8 ", "1 9 ", "2 0 ", "2 1 ", "2 2 ", "2 3 ", "2 4 ", "2 5 ", "2 6 ", "2 7 ", "2 8 ",
     "2 9 ", "3 0 ", "3 1 ", "3 2 "},
    "S c r e e n   p o s i t i o n ",
    {"X ", "Y "},
    "- ",
    "+ - ",
    {"M o v e   w i t h   t h e   p a d ", "C e n t r e   w i t h   t h e   r e s e t   k e y "},
    {"O K ", "B a c k ", "R e s e t "},
    // The notice has no way back: either key saves and leaves. Its lines reach across its box.
    {"T h e   g a m e   i s   n o w   s a v e d   w i t h   t h e s e ", "s e t t i n g s ,   a n d   t h e   o p t i o n s   c l o s e . "},
    "S a v e   a n d   q u i t ",
};
