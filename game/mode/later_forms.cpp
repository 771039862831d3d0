// Least forms of what later work builds on the mode machine and the script system: the screens
// the machine dispatches to, the choice window, the save data screen's answer, the screen-state
// snapshot and the map's drawing. Each is weak; the screen's own file replaces it.
//
// The default run goes: the boot mode, then the save data screen's hand-over to the title screen,
// whose least form steps the scripts (the boot script in context 0) and draws context 0's page;
// once no context runs, the play screen, whose least form starts the story entry of program slot 1
// and then steps the scripts each frame with the pad's buttons handed to context 0. The other
// screens are not built: entering one logs it and goes back to the title screen.
#include "game/menu/menu_program.h"
#include "game/mode/p0_data.h"
#include "game/mode/script.h"
#include "game/pad/gutil_pad.h"
#include "platform_modules/plt.h"

namespace {

bool g_story_running;

void not_built(int32_t mode) {
    plt_log("p0: mode %d's screen is not built in; back to the title screen", (int)mode);
    mode_word = 100;
}

void hand_pad_to_context0() {
    int32_t buttons[16];
    for (int32_t b = 0; b < 16; b++) buttons[b] = gutil_pad_button_state(b);
    mscr_set_buttons(0, buttons);
}

}  // namespace

__attribute__((weak)) bool mode_save_enter() {
    mode_word = 11;
    return true;
}

__attribute__((weak)) void mode_save_update() {
    program_resume_flag[0] = 0;
    mode_word = 100;
}

__attribute__((weak)) void mode_title_enter() { mode_word = program_resume_flag[0] & 1 ? 10 : 101; }

__attribute__((weak)) void mode_title_update() {
    mscr_step_all();
    mscr_draw_context0();
    if (!mscr_any_busy()) mode_word = 200;
}

__attribute__((weak)) void mode_play_enter() {
    mode_word = 201;
    if (!mscr_context_idle(0)) return;
    mode_select_entry_ptr(1);
    mscr_start(0, p0_data().story_entry, 0);
    g_story_running = !mscr_context_idle(0);
    plt_log("p0: the story starts at entry %u%s", (unsigned)p0_data().story_entry,
            g_story_running ? "" : ", which the program lacks");
}

__attribute__((weak)) void mode_play_update() {
    hand_pad_to_context0();
    mscr_step_all();
    mscr_draw_context0();
    if (g_story_running && mscr_context_idle(0)) {
        g_story_running = false;
        plt_log("p0: the story's entry has ended (%d messages in the text log)", (int)mscr_log_count());
    }
}

__attribute__((weak)) void mode_music_select_enter() { not_built(300); }
__attribute__((weak)) void mode_music_select_update() {}
__attribute__((weak)) void mode_name_entry_enter() { not_built(400); }
__attribute__((weak)) void mode_name_entry_update() {}
__attribute__((weak)) void mode_500_enter() { not_built(500); }
__attribute__((weak)) void mode_collection_update() {}
__attribute__((weak)) void mode_settings_enter() { not_built(600); }
__attribute__((weak)) void mode_settings_update() {}
__attribute__((weak)) void mode_map_enter() { not_built(700); }
__attribute__((weak)) void mode_map_update() {}
__attribute__((weak)) void mode_scenario_enter() { not_built(800); }
__attribute__((weak)) void mode_scenario_update() {}
__attribute__((weak)) void mode_sysmenu_enter() { not_built(1120); }
__attribute__((weak)) void mode_sysmenu_update() {}
__attribute__((weak)) void mode_overlay_enter() { not_built(1150); }
__attribute__((weak)) void mode_overlay_update() {}
__attribute__((weak)) void mode_replay_enter() { not_built(1200); }
__attribute__((weak)) void mode_replay_update() {}
__attribute__((weak)) void mode_music_enter() { not_built(1250); }
__attribute__((weak)) void mode_music_update() {}

__attribute__((weak)) int32_t mode_play_set_skip_state(int32_t) { return 0; }
__attribute__((weak)) bool mode_save_succeeded() { return false; }
__attribute__((weak)) void scr_screen_state_snapshot() {}
__attribute__((weak)) void mode_map_draw(int32_t) {}

// The choice window: nothing is laid out, and a window that was opened answers at once.
__attribute__((weak)) void mode_choice_set_origin(int32_t, int32_t) {}
__attribute__((weak)) void mode_choice_put_char(uint8_t, uint8_t, int32_t) {}
__attribute__((weak)) void mode_choice_newline() {}
__attribute__((weak)) void mode_choice_set_input(const int32_t*) {}
__attribute__((weak)) void mode_choice_step() {}
__attribute__((weak)) bool mode_choice_answered() { return true; }
