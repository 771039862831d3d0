// What Engine C's story runs in a test's process share (tests/game/app/app_run_env.h runs them):
// the programs of the run, whose Engine C finish notes "left" and ends the run at the next present.
#pragma once

#include "game/app/app.h"
#include "game/app/flow.h"
#include "game/engine_b/engine_b.h"
#include "game/engine_c/engine_c.h"
#include "game/menu/menu_program.h"
#include "game/program0/program0.h"
#include "runtime/core/cfg.h"
#include "tests/game/app/app_run_env.h"

namespace engc_story {

inline void leave() {
    c_fini_hook();
    app_run::note("left\n");
    rt_config()->seconds = 1e-6;
}

// The programs: the main game, Engine B, Engine C with the finish above, the start-up menu.
inline const AppProgram* programs() {
    static const AppProgram kPrograms[kAppPrograms] = {
        {[](int32_t) { flow_init_hook(); }, flow_frame_hook, flow_late_hook, flow_fini_hook, scr_effects_active},
        {[](int32_t) { b_init(); }, b_frame, b_late, b_fini, b_fx_paused},
        {[](int32_t) { c_init_hook(); }, c_frame_hook, c_late_hook, leave, c_is_ready},
        {gutil_menu_program_init, gutil_menu_program_frame, nullptr, gutil_menu_program_fini, nullptr},
    };
    return kPrograms;
}

}  // namespace engc_story
