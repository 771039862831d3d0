// The boot step table's sound-bank, system set-up and sound-level entries as recording doubles, for
// the engines' load-step suites: each call goes to the suite's note function; bank loads fail and
// set-up steps remain as the suite's counters say.
#pragma once

#include <string>

#include "game/util/boot_steps.h"

namespace boot_sound {

inline void (*note)(const std::string&);
inline int* bank_loads_failing;
inline int* setup_steps;

inline BootStepOps recorder() {
    BootStepOps o = *gutil_boot_default_ops();
    o.bank_reset = [] { note("bank reset"); };
    o.bank_load = [] {
        note("bank load");
        return (*bank_loads_failing)-- <= 0;
    };
    o.bind_program = [] { note("bind"); };
    o.setup_done = [] { return *setup_steps <= 0; };
    o.setup_step = [](int32_t) {
        note("setup step");
        (*setup_steps)--;
    };
    o.group_activate = [](int32_t g) { note("activate " + std::to_string(g)); };
    o.bgm_volume = [](int32_t g, int16_t v) { note("bgm volume " + std::to_string(g) + " " + std::to_string(v)); };
    o.chan_b_volume = [](int32_t g, int32_t c, int16_t v, int32_t) {
        note("chan b " + std::to_string(g) + " " + std::to_string(c) + " " + std::to_string(v));
    };
    o.bgm_setting = [](int32_t v) { note("bgm setting " + std::to_string(v)); };
    o.se_setting = [](int32_t v) { note("se setting " + std::to_string(v)); };
    o.store_se_setting = [](int32_t v) { note("se stored " + std::to_string(v)); };
    return o;
}

}  // namespace boot_sound
