// The process of the system-services and file-layer suites: the engine's environment (guest
// address space, game heaps, the test thread's register record), a temporary profile, a fixture
// RomFS of the files a suite gives, and a recorder of the plt_ layer's traced calls.
#pragma once

#include <gtest/gtest.h>

#include <cstdlib>
#include <mutex>
#include <string>
#include <vector>

#include "runtime/fs/romfs.h"
#include "runtime/core/cfg.h"
#include "runtime/core/rt.h"
#include "runtime/fs/fs_host.h"
#include "runtime/loader/build_config.h"
#include "tests/common/test_util.h"
#include "tests/game/foundation/test_engine_env.h"
#include "runtime/fs/romfs_image.h"

namespace gsys_test {

// One traced call: its name and detail.
struct Call {
    std::string call, detail;
    bool operator==(const Call&) const = default;
};

// Records every traced call while it lives; answer(call) may give a result a call returns
// instead of reaching the runtime (0: the call goes on).
class Recorder {
  public:
    std::function<uint32_t(const std::string& call, const std::string& detail)> answer;

    Recorder() { plt_test_trace(record, this); }
    ~Recorder() { plt_test_trace(nullptr, nullptr); }
    Recorder(const Recorder&) = delete;
    Recorder& operator=(const Recorder&) = delete;

    std::vector<Call> calls() {
        std::lock_guard<std::mutex> g(m_);
        return calls_;
    }
    std::vector<std::string> names() {
        std::vector<std::string> out;
        for (const Call& c : calls()) out.push_back(c.call);
        return out;
    }
    int count(const std::string& call) {
        int n = 0;
        for (const Call& c : calls()) n += c.call == call;
        return n;
    }
    void clear() {
        std::lock_guard<std::mutex> g(m_);
        calls_.clear();
    }

  private:
    static uint32_t record(const char* call, const char* detail, void* self) {
        Recorder* r = (Recorder*)self;
        {
            std::lock_guard<std::mutex> g(r->m_);
            r->calls_.push_back({call, detail});
        }
        return r->answer ? r->answer(call, detail) : 0;
    }
    std::mutex m_;
    std::vector<Call> calls_;
};

inline std::string g_root;

// A profile and a RomFS of files in a temporary root shared by a program's death-test children
// (the root's owner, the parent, is told through *owner); the runtime's settings point there.
inline void install_fixture(const std::vector<RomfsBuildFile>& files, bool* owner) {
    if (const char* parent = getenv("QUIL_TEST_GSYS_ROOT")) {
        g_root = parent;
    } else {
        g_root = make_temp_dir();
        setenv("QUIL_TEST_GSYS_ROOT", g_root.c_str(), 1);
        *owner = true;
    }
    static std::string profile = g_root + "/profile", romfs = g_root + "/romfs", mods = g_root + "/mods";
    std::error_code ec;
    std::filesystem::create_directories(romfs, ec);
    std::filesystem::create_directories(mods, ec);
    rt_config()->profile = profile.c_str();
    rt_config()->romfs = romfs.c_str();
    fs_host_set_profile(profile.c_str());
    cfg_init();
    cfg_set("QUIL_MODS_DIR", mods.c_str());
    std::string err, index;
    if (!romfs_build_write(files, g_root + "/romfs-index.bin", romfs + "/romfs.bin", &err, &index)) FAIL() << err;
    static std::string index_sha = romfs_build_sha256(index);
    static std::string image_sha = romfs_build_sha256(read_file(romfs + "/romfs.bin"));
    static RomfsBuild b;
    b = {index_sha.c_str(), files.size(), (uint64_t)std::filesystem::file_size(romfs + "/romfs.bin"),
         image_sha.c_str(), ""};
    romfs_test_reset();
    romfs_set_build(&b);
    cfg_set("QUIL_ROMFS_INDEX", (g_root + "/romfs-index.bin").c_str());
}

// The engine's environment plus a profile and a RomFS of files (mounted as "rom" by whoever
// mounts it first), shared by a program's death-test children.
class GsysEnv : public engine_test::EngineEnv {
  public:
    explicit GsysEnv(std::vector<RomfsBuildFile> files, bool load_modules = false)
        : engine_test::EngineEnv(load_modules), files_(std::move(files)) {}

    void SetUp() override {
        engine_test::EngineEnv::SetUp();
        install_fixture(files_, &owner_);
    }
    void TearDown() override {
        if (owner_) remove_tree(g_root);
    }

  private:
    std::vector<RomfsBuildFile> files_;
    bool owner_ = false;
};

}  // namespace gsys_test
