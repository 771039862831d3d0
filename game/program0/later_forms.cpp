// Least forms of what later work builds on the mode machine: the save header's entry name. It is
// weak; the file that builds the entry list of names replaces it.
#include "game/program0/program0.h"

// No entry list of names is built: no entry has a name.
__attribute__((weak)) void mode_save_header_title(int32_t, char* dest) { dest[0] = 0; }
