// Least forms of what later work builds on the mode machine and the script system: the title
// screen, the screens the machine dispatches to that are not built, the setters the play screen
// calls on them, and the title's saves-exist word. Each is weak; the screen's own file replaces it.
//
// The default run goes: the boot mode, then the save data screen, which reads or makes the system
// file and hands over to the title screen, whose least form steps the scripts (the boot script in
// context 0) and draws context 0's page; once no context runs, it starts the story entry of
// program slot 1 in context 0 and hands over to the play screen, which comes back to it when the
// story ends. Screens that are not built log it
// and go back to the mode that opened them (the title screen when none did).
#include <cstring>

#include "game/foundation/heaps.h"
#include "game/menu/menu_program.h"
#include "game/mode/p0_data.h"
#include "game/mode/play_screen.h"
#include "game/mode/script.h"
#include "platform_modules/plt.h"

namespace {

bool g_story_started;

// Back to the mode in *back (cleared), or to the title screen.
void not_built(int32_t mode, int32_t* back = nullptr) {
    const int32_t to = back && *back ? *back : 100;
    if (back) *back = 0;
    plt_log("p0: mode %d's screen is not built in; back to mode %d", (int)mode, (int)to);
    mode_word = to;
}

}  // namespace

ModeStandIns mode_stand_ins;

// A start from the start-up menu loads the remembered save at once.
__attribute__((weak)) void mode_title_enter() {
    if (!(program_resume_flag[0] & 1)) {
        mode_word = 101;
        return;
    }
    mode_set_word_a(101);
    mode_set_word_c();
    mode_word = 10;
}

// The save data screen's hand-over refreshes the entry flags, which starts the story again.
__attribute__((weak)) void mode_title_story_rearm() { g_story_started = false; }
__attribute__((weak)) void mode_set_word_f(int32_t) {}
// The title's least form has no menu to restart at.
__attribute__((weak)) void mode_set_byte_a(uint8_t) {}
// The title's least form draws no picture: the boot's two texture files go back to the heaps.
__attribute__((weak)) void mode_title_load_textures(const char*, void* data_a, const char*, void* data_b) {
    if (data_a) gmem_free(data_a);
    if (data_b) gmem_free(data_b);
}
__attribute__((weak)) void mode_title_release_textures() {}
// The title's entry list is not built: no entry has a name.
__attribute__((weak)) void mode_save_header_title(int32_t, char* dest) { dest[0] = 0; }

__attribute__((weak)) void mode_title_update() {
    mscr_step_all();
    mscr_draw_context0();
    if (g_story_started || mscr_any_busy()) return;
    g_story_started = true;
    mode_select_entry_ptr(1);
    mode_windows_reset_flags();
    mode_windows_reset_open(p0_data().story_entry);
    plt_log("p0: the story starts at entry %u%s", (unsigned)p0_data().story_entry,
            mscr_context_idle(0) ? ", which the program lacks" : "");
    mode_set_word_d(100);
    mode_word = 200;
}

__attribute__((weak)) void mode_music_select_enter() { not_built(300); }
__attribute__((weak)) void mode_music_select_update() {}
__attribute__((weak)) void mode_overlay_enter() { not_built(1150, &mode_stand_ins.overlay_return); }
__attribute__((weak)) void mode_overlay_update() {}
__attribute__((weak)) void mode_overlay_reset() { mode_stand_ins = {}; }

// What the play screen asks of the screens above.
__attribute__((weak)) void mode_overlay_set_return_mode(int32_t mode) { mode_stand_ins.overlay_return = mode; }
__attribute__((weak)) void mode_overlay_set_content(int32_t content) { mode_stand_ins.overlay_content = content; }
__attribute__((weak)) void mode_overlay_set_closable(int32_t flag) { mode_stand_ins.overlay_closable = flag; }
