// The build's names and numbers.
#pragma once

extern const char rt_port_version[];   // "0.0.1"
extern const char rt_game_name[];      // the game's name, or empty
extern const int rt_game_version;      // the game's version as three decimal digits (102 is 1.0.2)
