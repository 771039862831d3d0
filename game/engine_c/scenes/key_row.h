// A row of keys that a scene draws through its scene operations, so that every key the scene
// takes has its name on the screen beside what it does: per key up to two icon styles (the pad's
// button pictures of Engine C's interface sprites) and a text, laid out from the row's left end.
#pragma once

#include <cstdint>

struct SceneKey {
    int8_t styles[2];   // below 0: none
    const char* text;   // two-byte units; null: none
    // Each icon's own colour, kept in a waiting row (a refused key's, fainter than the waiting
    // keys'); null: the row's.
    const uint8_t* colours[2] = {nullptr, nullptr};
};

// Icon styles of the buttons the scenes name.
enum SceneKeyStyle : int8_t {
    kKeyA = 0,
    kKeyPlus = 1,
    kKeyB = 2,
    kKeyX = 3,
    kKeyR = 4,
    kKeyL = 6,
    kKeyRS = 8,
    kKeyY = 9,
    kKeyMinus = 10,
    kKeyUp = 11,
    kKeyDown = 12,
    kKeyLS = 14,
    kKeyLeft = 15,
    kKeyRight = 16,
    kKeyNone = -1,
};

// The discs of a row whose keys wait (a question stands over it, the screen fades in): grey, as
// keys that do not act.
constexpr uint8_t kKeysWaiting[4] = {128, 128, 128, 255};
// A key that would do nothing while the row waits: fainter than the waiting keys, as a refused key
// stands fainter than those that act.
constexpr uint8_t kKeysRefusedWaiting[4] = {72, 72, 72, 255};

// The row's width in units at a size step (-1 unless given), and its drawing from x at y (the
// icons' top; the texts stand 2 units lower).
int32_t cscene_key_row_width(const SceneKey* keys, int32_t n, int32_t step = -1);
// A row whose keys wait (waiting) draws its discs and its words grey alike.
void cscene_key_row_draw(const SceneKey* keys, int32_t n, int32_t x, int32_t y, int32_t depth,
                         const uint8_t* colour, int32_t step = -1, bool waiting = false);

// Where a key icon of a row at a size step shows its disc: the Y and Minus discs come out a step
// smaller than the others (and start in by a unit each way), so below 100 % they are drawn a step
// larger, at `step`, to match the others' size; the styles of the second interface texture stand
// 4 units lower than their y. `lift` is what to take from y so that the disc's centre stands on
// the centre of a standard disc of the row's step drawn at y, `width` the disc's drawn width
// past x.
struct SceneKeyIcon {
    int32_t lift, width, step;
};
SceneKeyIcon cscene_key_icon(int8_t style, int32_t step);
