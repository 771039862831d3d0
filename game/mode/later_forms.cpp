// Least forms of what later work builds on the mode machine and the script system: the screens
// the machine dispatches to that are not built, and the save header's entry name. Each is weak;
// the screen's own file replaces it. Screens that are not built log it and go back to the title.
#include "game/mode/program0.h"
#include "platform_modules/plt.h"

namespace {

// Back to the title screen.
void not_built(int32_t mode) {
    const int32_t to = 100;
    plt_log("p0: mode %d's screen is not built in; back to mode %d", (int)mode, (int)to);
    mode_word = to;
}

}  // namespace

// No entry list of names is built: no entry has a name.
__attribute__((weak)) void mode_save_header_title(int32_t, char* dest) { dest[0] = 0; }

__attribute__((weak)) void mode_music_select_enter() { not_built(300); }
__attribute__((weak)) void mode_music_select_update() {}
