// What the scenario select, menu, name-entry, settings, music-room and collection scenes draw and
// play through: one table whose default rows are the parts' and the scaled drawing's own calls;
// tests put in a recording one.
#pragma once

#include <cstdint>

#include "game/foundation/handles.h"

// The small interface sprites of the parts, by kind.
enum CSceneMark : int32_t {
    kMarkIcon,            // the pointer icon, ending at x
    kMarkIconMirrored,    // the same, mirrored
    kMarkPercent,         // the percent sign
    kMarkUpper,           // the upper and lower scroll marks
    kMarkLower,
    kMarkSlot,            // the slot mark
    kMarkArrow,           // the arrow, ending at (x, y), and mirrored
    kMarkArrowMirrored,
    kMarkCellNew,         // the collection grid's markers: not yet viewed, viewed
    kMarkCellViewed,
};

// Sounds: 1, 2, 4, 5, 10 and 30 are the fixed interface sounds; 100 + id a numbered effect.
struct CSceneOps {
    void (*sprite)(int32_t x, int32_t y, int32_t depth, int32_t w, int32_t h, const RefHandle* texture,
                   const uint8_t* colour, int32_t flag, float sx, float sy, float sw, float sh);
    void (*rect)(int32_t x, int32_t y, int32_t depth, int32_t w, int32_t h, const uint8_t* colour);
    // A null colour draws in opaque white with the fixed-pitch flag as given.
    void (*text)(int32_t x, int32_t y, int32_t depth, const char* text, int32_t row, int32_t step,
                 const uint8_t* colour, int32_t fixed);
    // One character code in the default text colour.
    void (*code)(int32_t x, int32_t y, int32_t depth, uint16_t code, int32_t row, int32_t step);
    void (*mark)(int32_t kind, int32_t x, int32_t y, int32_t depth, int32_t percent, const uint8_t* colour);
    void (*number)(int32_t x, int32_t y, int32_t depth, int32_t value, const uint8_t* colour, int32_t percent);
    void (*brackets)(int32_t x, int32_t y, int32_t depth, int32_t w, int32_t h, const uint8_t* colour);
    void (*panel)(int32_t style, int32_t x, int32_t y, int32_t depth, int32_t w, int32_t h, const uint8_t* colour,
                  int32_t last);
    void (*window)(int32_t kind, int32_t x, int32_t y, int32_t depth, int32_t step, const uint8_t* colour);
    void (*line)(const uint8_t* colour, int32_t x1, int32_t y1, int32_t depth, int32_t x2, int32_t y2);
    void (*sound)(int32_t group, int32_t n);
    // A horizontal gauge filled to the percent.
    void (*gauge)(int32_t x, int32_t y, int32_t depth, int32_t w, int32_t h, int32_t percent, const uint8_t* colour);
    // The width in pixels of a text at the size step (mode 0 by its glyphs, 1 fixed pitch).
    int32_t (*metric)(const char* text, int32_t step, int32_t mode);
};
const CSceneOps* cscene_default_ops();
const CSceneOps& cscene_ops();
void cscene_ops_set(const CSceneOps* ops);   // null: the default table
