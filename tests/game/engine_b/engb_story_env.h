// What Engine B's story runs in a test's process share (tests/game/app/app_run_env.h runs them):
// the programs of the run, whose Engine B hands its drawing to the test's recorders first and
// whose finish notes "left" and ends the run at the next present.
#pragma once

#include "game/app/app.h"
#include "game/app/flow.h"
#include "game/engine_b/draw.h"
#include "game/engine_b/engine_b.h"
#include "game/engine_b/text.h"
#include "game/menu/menu_program.h"
#include "game/program0/program0.h"
#include "runtime/core/cfg.h"
#include "tests/game/app/app_run_env.h"

namespace engb_story {

using SpriteFn = decltype(EngbDrawOps::sprite);

struct Recorders {
    EngbDrawTextFn glyph;
    SpriteFn sprite;
};
inline Recorders& recorders() {
    static Recorders r;
    return r;
}
// Engine B's draws as it made them, for a recorder to hand on.
inline EngbDrawOps& forward() {
    static EngbDrawOps ops;
    return ops;
}

inline void record() {
    static EngbDrawOps recording;
    engb_draw_text_set(recorders().glyph);
    forward() = engb_draw_ops();
    recording = forward();
    recording.sprite = recorders().sprite;
    engb_draw_ops_set(&recording);
}

inline void leave() {
    b_fini();
    app_run::note("left\n");
    rt_config()->seconds = 1e-6;
}

// The programs: the main game, Engine B with the recorders of its text and sprites, the start-up menu.
inline const AppProgram* programs(EngbDrawTextFn glyph, SpriteFn sprite) {
    recorders() = {glyph, sprite};
    static const AppProgram kPrograms[kAppPrograms] = {
        {[](int32_t) { flow_init_hook(); }, flow_frame_hook, flow_late_hook, flow_fini_hook, scr_effects_active},
        {[](int32_t) {
             record();
             b_init();
         },
         b_frame, b_late, leave, b_fx_paused},
        {nullptr, nullptr, nullptr, nullptr, nullptr},
        {gutil_menu_program_init, gutil_menu_program_frame, nullptr, gutil_menu_program_fini, nullptr},
    };
    return kPrograms;
}

}  // namespace engb_story
