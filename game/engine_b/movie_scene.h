// Engine B's movie scene (screens 1150 and 1151): one movie of the game data's table played through
// the application's overlay object (the movie player), skippable when the script allows it after
// its first three frames, then the screen the script chose with the screen colour black.
#pragma once

#include <cstdint>

// The frames of the fade to black that ends a skipped movie.
constexpr int32_t kEngbMovieSkipFade = 20;

struct BMovieScene {
    uint8_t state;   // 0 start, 1 playing, 2 end, 3 a skip's fade to black
    uint8_t step;    // frames of state 1, up to 3; of state 3, up to kEngbMovieSkipFade
};
extern BMovieScene engb_movie_scene;

// The movies by number: what the overlay's start is given (a movie file's path).
struct EngbMovieData {
    const char* const* movies;
    int32_t count;
};
extern const EngbMovieData engb_movie_embedded;
const EngbMovieData& engb_movie_data();

void engb_part_movie_scene_clear();
void engb_part_movie_scene_set_return(int32_t screen);
void engb_part_movie_scene_set_movie(int32_t number);
void engb_part_movie_scene_set_skip(int32_t value);

