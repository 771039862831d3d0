// The clip screen (modes 1150 and 1151): the application's overlay object shows one of the game
// data's contents on sound group 2 while the screen waits, optionally closed early by button 16;
// then the sound group comes back and the caller's mode is stored.
#include "game/program0/overlay.h"

#include "game/program0/p0_screens_data.h"
#include "game/program0/program0.h"
#include "game/pad/gutil_pad.h"
#include "game/util/overlay_request.h"
#include "game/util/sound_table.h"

int32_t mode_overlay_saved_group;
uint8_t mode_overlay_state, mode_overlay_timer;
int32_t mode_overlay_return_mode, mode_overlay_content, mode_overlay_closable;

namespace {

OverlayObject* object() { return gutil_overlay_object(); }
bool active() { return object()->ops->active(object()); }
void close() { object()->ops->close(object()); }

// The name of contents 1, 2 and 10; null for any other.
const char* content_name(int32_t content) {
    const P0ScreensData& d = p0_screens();
    switch (content) {
    case 1: return d.overlay_contents[0];
    case 2: return d.overlay_contents[1];
    case 10: return d.overlay_contents[2];
    default: return nullptr;
    }
}

}  // namespace

void mode_overlay_reset() { mode_overlay_return_mode = mode_overlay_content = mode_overlay_closable = 0; }
void mode_overlay_set_return_mode(int32_t mode) { mode_overlay_return_mode = mode; }
void mode_overlay_set_content(int32_t content) { mode_overlay_content = content; }
void mode_overlay_set_closable(int32_t flag) { mode_overlay_closable = flag; }

void* mode_overlay_set_level(void* o, float value) {
    ((OverlayObject*)o)->level = value;
    return o;
}

void mode_overlay_enter() {
    mode_overlay_state = mode_overlay_timer = 0;
    mode_overlay_saved_group = gutil_snd_active_group();
    gutil_snd_group_stop(2);
    gutil_snd_group_activate(2);
    mode_word = 1151;
}

void mode_overlay_update() {
    switch (mode_overlay_state) {
    case 0:
        if (mode_overlay_timer != 0) return;
        mode_overlay_set_level(object(), 1.0f);
        if (const char* name = content_name(mode_overlay_content)) object()->ops->open(object(), name, 0);
        mode_overlay_state = gutil_get_flag40(object()) ? 2 : 1;
        mode_overlay_timer = 0;
        break;
    case 1:
        if (!active()) {
            mode_overlay_state = 2;
            mode_overlay_timer = 0;
        } else if (mode_overlay_timer < 3) {
            mode_overlay_timer++;
        } else if (mode_overlay_closable && gutil_pad_pressed(16)) {
            close();
        }
        break;
    case 2:
        if (active()) close();
        gutil_snd_group_activate(mode_overlay_saved_group);
        mode_word = mode_overlay_return_mode;
        break;
    default: break;
    }
}
