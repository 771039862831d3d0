// Program 0's mode machine: once a frame the screen that the mode word names, between the frame
// bookkeeping calls. Mode N enters its screen, N + 1 runs it.
#include "game/app/flow.h"
#include "game/program0/program0.h"
#include "game/util/mode_frame.h"

// One word selects the screen, and the step runs that screen's code once a frame. Most enter cases
// fall through to their update, so a screen also runs in the frame it is entered. Screens change
// mode by writing the word, which takes effect at the next switch.
int32_t mode_word;
uint8_t mode_boot_done;

void mode_machine_step() {
    mode_frame_begin(0);
    // Ages the held message page before the screen runs, so a page cleared during this frame's
    // step still has age 0 when a fade claims it.
    mscr_page_frame();
    mode_machine_screen_step();
    mode_frame_end();
}

void mode_machine_screen_step() {
    switch (mode_word) {
    case 10:
        if (mode_save_enter()) mode_save_update();
        break;
    case 11: mode_save_update(); break;
    case 100:
        mode_title_enter();
        // Entering the title can itself switch to the save data mode, and then the title must not
        // update.
        if (mode_word != kModeSaveData) mode_title_update();
        break;
    case 101: mode_title_update(); break;
    case 200: mode_play_enter(); [[fallthrough]];
    case 201: mode_play_update(); break;
    case 300: mode_music_select_enter(); [[fallthrough]];
    case 301: mode_music_select_update(); break;
    case 400: mode_name_entry_enter(); [[fallthrough]];
    case 401: mode_name_entry_update(); break;
    case 500: mode_500_enter(); [[fallthrough]];
    case 501: mode_collection_update(); break;
    case 600: mode_settings_enter(); [[fallthrough]];
    case 601: mode_settings_update(); break;
    case 700: mode_map_enter(); [[fallthrough]];
    case 701: mode_map_update(); break;
    case 800: mode_scenario_enter(); [[fallthrough]];
    case 801: mode_scenario_update(); break;
    // These modes draw nothing and leave the word as it is.
    case 900:
    case 901: break;
    case 1120: mode_sysmenu_enter(); [[fallthrough]];
    case 1121: mode_sysmenu_update(); break;
    case 1150: mode_overlay_enter(); [[fallthrough]];
    case 1151: mode_overlay_update(); break;
    case 1200: mode_replay_enter(); [[fallthrough]];
    case 1201: mode_replay_update(); break;
    case 1250: mode_music_enter(); [[fallthrough]];
    case 1251: mode_music_update(); break;
    case kModeBoot:
        if (mscr_context_idle(0)) {
            if (flow_boot_load_step()) flow_boot_hook();
        } else {
            mscr_step_all();
        }
        break;
    // An unknown word leads to the title, entered on the next step.
    default: mode_word = 100; break;
    }
}
