// The movie scene's steps and the overlay object it plays through, which carries the overlay's
// start, stop, playing and drawing to the game's movie player.
#include "game/engine_b/movie_scene.h"

#include "game/engine_b/engine_b.h"
#include "game/engine_b/p1_data.h"
#include "game/engine_b/parts/scene_setters.h"
#include "game/movie/movie_player.h"
#include "game/pad/gutil_pad.h"
#include "game/render/gfx_recording.h"
#include "game/util/overlay_request.h"

BMovieScene engb_movie_scene;

namespace {

BMovieScene& M = engb_movie_scene;
BMovieSceneSetup& S = engb_movie_scene_setup;

MoviePlayer* player() { return gsys_movie_player; }

const OverlayObjectOps kPlayerOps = {
    [](OverlayObject*) {
        MoviePlayer* p = player();
        return p && p->ops->is_playing(p);
    },
    [](OverlayObject* self, const void* entry, uint32_t flag) {
        MoviePlayer* p = player();
        if (p && entry) p->ops->open(p, (const char*)entry, flag);
        self->result_flag = (p && p->ops->is_playing(p)) ? 0 : 1;
    },
    [](OverlayObject*) {
        if (MoviePlayer* p = player()) p->ops->stop(p);
    },
};
OverlayObject g_player_overlay = {&kPlayerOps, 0, 0.0f};
OverlayObject* g_overlay = &g_player_overlay;

bool playing() { return g_overlay->ops->active(g_overlay); }

// The player draws its picture into the frame's context and stops itself after the last one.
void draw_player() {
    MoviePlayer* p = player();
    if (g_overlay != &g_player_overlay || !p) return;
    p->renderer = rdr_context_instance;
    p->ops->draw(p);
}

void to(uint8_t state) {
    M.state = state;
    M.step = 0;
}

}  // namespace

const EngbMovieData& engb_movie_data() {
    const EngbMovieData* d = p1_data().movies;
    return d ? *d : engb_movie_embedded;
}

void engb_movie_overlay_set(OverlayObject* o) { g_overlay = o ? o : &g_player_overlay; }
OverlayObject* engb_movie_overlay() { return g_overlay; }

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
        g_overlay->level = 1.0f;
        g_overlay->result_flag = 0;
        g_overlay->ops->open(g_overlay, entry, 0);
        to(!entry || (g_overlay->result_flag & 1) ? 2 : 1);
        break;
    }
    case 1:
        if (!playing()) return to(2);
        draw_player();
        if (M.step < 3) {
            M.step++;
        } else if (S.param_b != 0 && gutil_pad_pressed(16) && playing()) {
            g_overlay->ops->close(g_overlay);
        }
        break;
    case 2:
        if (playing()) g_overlay->ops->close(g_overlay);
        bscr_set_draw_colour(0, 0, 0, 255, 0);
        engb_screen = S.return_screen;
        break;
    default: break;
    }
}
