// The build's names and numbers: the port's version, and the game it was built for (the embedded
// module set's until a build configuration for the user's copy names another).
#include "runtime/core/build_info.h"

extern const char rt_port_version[] = "0.0.1";
extern const char rt_game_name[] = "Quillmere 1-2-3";
extern const int rt_game_version = 100;
