// The movie scene's steps, played through the application's overlay object (the movie player),
// which the frame step draws while it plays.
#include "game/engine_b/movie_scene.h"

#include "game/engine_b/engine_b.h"
#include "game/engine_b/p1_data.h"
#include "game/engine_b/parts/scene_setters.h"
#include "game/pad/gutil_pad.h"
#include "game/util/overlay_request.h"

BMovieScene engb_movie_scene;

namespace {

BMovieScene& M = engb_movie_scene;
BMovieSceneSetup& S = engb_movie_scene_setup;

OverlayObject* overlay() { return gutil_overlay_object(); }
bool playing() { return overlay()->ops->active(overlay()); }

void to(uint8_t state) {
    M.state = state;
    M.step = 0;
}

}  // namespace

const EngbMovieData& engb_movie_data() {
    const EngbMovieData* d = p1_data().movies;
    return d ? *d : engb_movie_embedded;
}

void engb_part_movie_scene_clear() { M = {}; }
void engb_part_movie_scene_init() { S = {}; }
void engb_part_movie_scene_set_return(int32_t screen) { S.return_screen = screen; }
void engb_part_movie_scene_set_movie(int32_t number) { S.param_a = number; }
void engb_part_movie_scene_set_skip(int32_t value) { S.param_b = value; }

void engb_part_movie_scene_enter() {
    to(0);
    engb_screen = 1151;
}

// Only movie 0 is ever played: a number above 0 ends the scene on the next frame.
void engb_part_movie_scene_step() {
    switch (M.state) {
    case 0: {
        if (S.param_a > 0) return to(2);
        bscr_set_draw_colour(0, 0, 0, 0, 0);
        const EngbMovieData& d = engb_movie_data();
        const int32_t n = S.param_a;
        const char* entry = n >= 0 && n < d.count ? d.movies[n] : nullptr;
        OverlayObject* o = overlay();
        o->level = 1.0f;
        o->result_flag = 0;
        o->ops->open(o, entry, 0);
        to(!entry || (o->result_flag & 1) ? 2 : 1);
        break;
    }
    case 1:
        if (!playing()) return to(2);
        if (M.step < 3) {
            M.step++;
        } else if (S.param_b != 0 && gutil_pad_pressed(16) && playing()) {
            // A skip darkens the picture to black before the movie stops: a cut would flash.
            bscr_set_draw_colour(0, 0, 0, 255, kEngbMovieSkipFade);
            to(3);
        }
        break;
    case 3:
        if (!playing()) return to(2);
        if (++M.step < kEngbMovieSkipFade) break;
        overlay()->ops->close(overlay());
        to(2);
        break;
    case 2:
        if (playing()) overlay()->ops->close(overlay());
        bscr_set_draw_colour(0, 0, 0, 255, 0);
        engb_screen = S.return_screen;
        break;
    default: break;
    }
}
