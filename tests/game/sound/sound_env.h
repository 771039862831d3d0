// The sound suites' process: the engine's environment with the embedded module set loaded (the
// renderer is reached through its audio client), the system layer's start-up (the main worker
// pool), the package file system with a package image of the suite's sound files, and one sound
// system built on a guest thread with the plt_ layer's traced calls of its set-up kept.
#pragma once

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "game/packages/pkg_fs.h"
#include "game/services/frame.h"
#include "game/services/startup.h"
#include "game/sound/sound.h"
#include "game/util/handle_ops.h"
#include "runtime/core/cfg.h"
#include "tests/game/services/gsys_env.h"
#include "tools/pkg_build/package_build.h"
#include "tools/snd_build/sound_build.h"

namespace sound_test {

namespace pb = package_build;
namespace sb = sound_build;

inline std::vector<gsys_test::Call> g_setup_calls;

inline std::vector<RomfsBuildFile> romfs_of(const std::vector<pb::File>& sounds) {
    return {{"pkg/sound.pkg", pb::kd_image(sounds)}};
}

class SoundEnv : public gsys_test::GsysEnv {
  public:
    // device: the renderer's output goes to the host's audio device (else it mixes without one).
    SoundEnv(const std::vector<pb::File>& sounds, bool device = false)
        : GsysEnv(romfs_of(sounds), true), device_(device) {}
    void SetUp() override {
        GsysEnv::SetUp();
        if (!device_) cfg_set("QUIL_AUDIO", "none");
        gsys_system_startup(nullptr);
        PackageFsConfig c = {64, 1, 4, 1, 0, 1};
        pkg_fs_startup(&c);
        pkg_open_image(pkg_file_system, "pkg/sound.pkg");
        gsys_test::Recorder r;
        engine_test::on_guest([] { svc_hub_create(nullptr); });
        g_setup_calls = r.calls();
    }

  private:
    bool device_;
};

inline SoundSystem* sys() { return gsys_sound_system; }

// The sound data of a package file, loaded (whole when asked) and waited for.
inline SysHandleB load(const char* name, bool whole = false) {
    SysHandleB h = sys()->ops->data_open(sys(), name, whole ? 1 : 0);
    if (h.obj) engine_test::wait_until([&] { return __atomic_load_n(&h.obj->loaded, __ATOMIC_ACQUIRE) != 0; });
    return h;
}

// Traced calls of one name, with their details, while the recorder lived.
inline std::vector<std::string> details(gsys_test::Recorder& r, const std::string& call) {
    std::vector<std::string> out;
    for (const gsys_test::Call& c : r.calls())
        if (c.call == call) out.push_back(c.detail);
    return out;
}

}  // namespace sound_test
