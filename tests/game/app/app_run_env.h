// What the runs of quil inside a test's process share: the files the build puts beside the quil
// executable, and the boot of the embedded module set with the run's caches, mods folder and
// profile inside its temporary folder, the build's translator and the validation layer on. Draws
// wait for their pipelines (none is skipped while one builds), so that what a run draws does not
// depend on the machine's load.
#pragma once

#include <cstdlib>
#include <string>

#include "runtime/core/cfg.h"
#include "runtime/core/entry.h"
#include "runtime/core/memory.h"
#include "runtime/core/rt.h"
#include "tests/common/test_util.h"

namespace app_run {

inline std::string beside_quil(const char* name) {
    const std::string exe = QUIL_EXE;
    return exe.substr(0, exe.rfind('/') + 1) + name;
}

// Boots on the RomFS image in romfs with its index; gpu null picks the Vulkan back end. A timed run
// of seconds with its shot (or none); ends the process.
[[noreturn]] inline void boot(const TempDir& t, const std::string& index, const std::string& romfs, const char* gpu,
                              double seconds, const char* shot) {
    static std::string dir, profile;
    dir = romfs;
    profile = t.at("profile");
    setenv("QUIL_ROMFS_INDEX", index.c_str(), 1);
    setenv("QUIL_ROMFS_PROOF_DIR", t.at("proof").c_str(), 1);
    setenv("QUIL_MODS_DIR", t.at("no-mods").c_str(), 1);
    setenv("QUIL_PIPELINE_CACHE", t.at("pipeline-cache.bin").c_str(), 1);
    setenv("QUIL_SHADER_CACHE", t.at("shader-cache").c_str(), 1);
    setenv("QUIL_XLATE", beside_quil("quil_xlate").c_str(), 1);
    setenv("QUIL_VK_VALIDATION", "1", 1);
    setenv("QUIL_PIPE_SKIP", "strict", 1);
    RtConfig* c = rt_config();
    c->gpu = gpu;
    c->romfs = dir.c_str();
    c->exefs = nullptr;
    c->profile = profile.c_str();
    c->seconds = seconds;
    c->shot = shot;
    c->boot = 1;
    mem_init();
    rt_boot();
}

}  // namespace app_run
