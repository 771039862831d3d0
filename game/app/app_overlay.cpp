// The application's overlay object: the game's movie player, which the frame step asks every frame
// whether it plays and lets draw over the game. Program 0's clip screen, Engine B's movie scene and
// Engine C's overlay requests open it with a movie's path (bit 0 of the flag: loop) and close it;
// an open that starts no movie leaves bit 0 of the result flag set.
#include "game/app/app.h"
#include "game/movie/movie_player.h"
#include "game/util/overlay_request.h"

namespace {

MoviePlayer* player() { return gsys_movie_player; }

bool playing() {
    MoviePlayer* p = player();
    return p && p->ops->is_playing(p);
}

const OverlayObjectOps kPlayerOps = {
    [](OverlayObject*) { return playing(); },
    [](OverlayObject* self, const void* entry, uint32_t flag) {
        if (MoviePlayer* p = player(); p && entry) p->ops->open(p, (const char*)entry, flag);
        self->result_flag = playing() ? 0 : 1;
    },
    [](OverlayObject*) {
        if (MoviePlayer* p = player()) p->ops->stop(p);
    },
    // The player draws its picture into the frame's context and stops itself after the last one.
    [](OverlayObject* self) {
        if (MoviePlayer* p = player()) {
            p->renderer = self->renderer;
            p->ops->draw(p);
        }
    },
};

OverlayObject g_overlay = {&kPlayerOps, 0, 0.0f, nullptr};

}  // namespace

OverlayObject* app_overlay_object() { return &g_overlay; }
