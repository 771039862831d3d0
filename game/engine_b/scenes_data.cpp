// Our own values for the title's, the game scene's and the menu scene's game data. Texts are
// two-byte units: an ASCII character and a filler space.
#include "game/engine_b/key_rows.h"
#include "game/engine_b/p1_data.h"
#include "game/engine_b/scenes.h"

const EngbScenesData engb_scenes_embedded = {
    // The title's block A hides the new-game menu's backdrop and layers (each layer a look of the
    // whole menu), block B shows them and the title's sprites. Panel colour P shows the title's
    // effect panels; Q hides them (alpha 0) while the new-game menu is up, whose layers they would
    // stand in front of. The blocks are full-scale (255): the layers take them as they are, the
    // widget reads 128 and above as full.
    {255, 255, 255, 0, 255, 255, 255, 0, 255, 255, 255, 0, 255, 255, 255, 0},
    {255, 255, 255, 255, 255, 255, 255, 255, 255, 255, 255, 255, 255, 255, 255, 255},
    {255, 255, 255, 255},
    {160, 160, 200, 0},
    {"A o i ", "R i n "},
    {255, 255, 255, 255},
    {{96, 96, 128, 255}, {255, 255, 255, 255}},
    // The help panel's rows by their icons (up, A, X, down, B) and what those keys do there.
    {"B a c k l o g ", "A u t o ", "J u m p   a h e a d ", "S k i p ", "B a c k "},
    "S h o w ",
    "C h a r t ",
    engb_command_words,
    "C o m m a n d s ",
    "C h o o s e ,   l e t   g o :   C l o s e ",   // the ring stands while the stick is pushed
    {"L o a d ", "D e l e t e ", "O p t i o n s ", "S a v e ", "C o l l e c t i o n ", "R e n a m e ",
     "B o a r d ", "E x t r a s ", "T i t l e ", "B a c k "},
    {1, 4, 3, 2, 5, 6, 7, 8, 9, 10},
    {10, 10, 30, 255},
    {255, 255, 255, 255},
    {"F i r s t   n a m e ", "S e c o n d   n a m e "},
    {"A o i ", "R i n "},
    "  a n d   ",   // " and ", and the closing "?": whole units, so the names after them stay in step
    "? ",
    {"G o   t o   t h e   e x t r a s ? ", "B a c k   t o   t h e   t i t l e ? "},
    "P r e s s   a n y   b u t t o n ",
    "N o   s a v e d   g a m e   t o   c o n t i n u e ",
};

const EngbScenesData& engb_scenes_data() {
    const EngbScenesData* d = p1_data().screens_data;
    return d ? *d : engb_scenes_embedded;
}
