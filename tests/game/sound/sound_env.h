// The sound suites' process: the engine's environment with the embedded module set loaded (the
// renderer is reached through its audio client), the system layer's start-up (the main worker
// pool), the package file system with a package image of the suite's sound files, and one sound
// system built on a guest thread with the plt_ layer's traced calls of its set-up kept.
#pragma once

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "game/foundation/spin_lock.h"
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
    // The update thread's stop step joins a streamed player's thread: every player still
    // streaming is stopped and waited for, so that no thread outlives the suite.
    void TearDown() override {
        SoundSystem* s = gsys_sound_system;
        if (!s) return GsysEnv::TearDown();
        const auto streaming = [s](uint32_t i) {
            SoundLock lock(s);
            return s->players[i].stream_thread != nullptr;
        };
        for (uint32_t i = 0; i < s->player_count; i++)
            if (streaming(i)) s->players[i].ops->stop(&s->players[i]);
        engine_test::wait_until([&] {
            for (uint32_t i = 0; i < s->player_count; i++)
                if (streaming(i)) return false;
            return true;
        });
        GsysEnv::TearDown();
    }

  private:
    bool device_;
};

inline SoundSystem* sys() { return gsys_sound_system; }

// A player's field read under the sound system's mutex, as the update thread writes it.
template <class F>
auto locked(F f) {
    SoundLock lock(sys());
    return f();
}
inline uint8_t state_of(const SoundPlayer* p) {
    return locked([&] { return p->state; });
}

// Whether a player is back on the free list (the pool's destroy step put it there).
inline bool on_free_list(const SoundPlayer* p) {
    AppSpinGuard g(&sys()->player_lock);
    for (const SoundPlayer* q = sys()->free_players.next; q; q = q->next)
        if (q == p) return true;
    return false;
}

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
