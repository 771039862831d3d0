// The movie scene's embedded game data: the fixture's movies by number (the title's opening is 0).
#include "game/engine_b/movie_scene.h"

namespace {

const char* const kMovies[] = {"stream/movie/m04_opening.webm", "stream/movie/m01_intro.webm"};

}  // namespace

const EngbMovieData engb_movie_embedded = {kMovies, 2};
