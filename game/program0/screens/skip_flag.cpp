// The skip flag, set while the scene replay screen or a scene replayed from it runs, and that
// screen's two pictures, with its part of the screen reset.
#include "game/program0/program0.h"

uint8_t mode_skip_flag;
RefHandle mode_replay_picture_a, mode_replay_picture_b;

namespace {

struct PicturesExit {
    ~PicturesExit() {
        handle_release(&mode_replay_picture_b);
        handle_release(&mode_replay_picture_a);
    }
} g_exit;

}  // namespace

bool mode_is_skipping() { return mode_skip_flag != 0; }

void mode_replay_release_pictures() {
    mode_texture_give_up(&mode_replay_picture_a);
    mode_texture_give_up(&mode_replay_picture_b);
}

void mode_replay_reset() {
    mode_replay_release_pictures();
    mode_skip_flag = 0;
}
