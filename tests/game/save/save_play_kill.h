// A save of one of the three games killed at every instant: the game's save screen writes a slot
// file and then the shared system file with the slot's summary, on the real save job and storage
// over a temporary profile. A child process boots the game (its save screen's start-up read of the
// system file) and saves; it is killed at each durable step of the storage's commits
// (QUIL_TEST_SAVE_KILL) and after each frame from the slot write's start to a few frames past the
// system write's end. A fresh child then boots the game on what was left: for every slot, the
// slot file on disk and the summary the game read must name the same save, and the profile must
// hold the old save with its summary or the new one with its.
//
// A program includes this once, fills a SaveGame with its game's boot, save and the two readings
// (files on disk, summaries the boot took) and installs PlayEnv.
#pragma once

#include <gtest/gtest.h>

#include <signal.h>
#include <sys/wait.h>

#include <chrono>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <map>
#include <string>
#include <thread>
#include <vector>

#include "game/services/gsys_data.h"
#include "game/services/services.h"
#include "platform/plat.h"
#include "runtime/fs/fs_host.h"
#include "tests/game/services/save_env.h"

namespace save_play_kill {

namespace fs = std::filesystem;

// Slot number -> the generation that names it.
using Slots = std::map<int, int>;

struct SaveGame {
    const char* name;
    const char* child_filter;   // a test of the program, so that its environment runs
    void (*boot)();             // the save screen's start-up read, over the profile
    void (*save)(int gen);      // the save screen saves generation gen into a slot
    Slots (*files)();           // the slot files on disk
    Slots (*listed)();          // the summaries the boot took
};
extern const SaveGame kGame;

// The mark a game puts into its slot data: {kMagic, generation}.
constexpr uint32_t kMagic = 0x51D0C0DEu;

inline SaveJob* job() { return gsys_save_job; }

// ---------------------------------------------------------------------------------------------
// The child: each frame of the save screen serves the job; the frame watch kills the child after
// frame QUIL_TEST_PLAY_KILL_FRAME counted from the slot write's start.

inline int g_kill_frame = -1;
inline int g_frames = -1;           // frames since the slot write started; -1 before
inline int g_system_done_at = -1;   // g_frames when the system file's write ended
inline bool g_was_pending;
inline std::string g_pending_file;

inline bool is_system_file(const std::string& name) { return name == gsys_data().shared_save_file; }

inline void frame_watch() {
    gsys_save_service_frame(job());
    const bool pending = job()->state == kSavePending;
    const std::string file = job()->request.file_name;
    if (pending && g_frames < 0 && job()->request.kind == kSaveKindWrite && !is_system_file(file)) g_frames = 0;
    if (g_was_pending && !pending && is_system_file(g_pending_file) && g_frames >= 0 && g_system_done_at < 0)
        g_system_done_at = g_frames;
    g_was_pending = pending;
    if (pending) g_pending_file = file;
    if (g_frames >= 0) {
        if (g_kill_frame >= 0 && g_frames >= g_kill_frame) raise(SIGKILL);
        g_frames++;
    }
    std::this_thread::sleep_for(std::chrono::microseconds(300));
}

inline bool system_written() { return g_system_done_at >= 0; }

// "gen N" at the start of a text, else 0.
inline int gen_of_text(const char* s) {
    int g = 0;
    return sscanf(s, "gen %d", &g) == 1 ? g : 0;
}

// The generation the 8-byte mark {kMagic, N} in a file names; 0 when it has none.
inline int gen_of_marked(const std::string& bytes) {
    for (size_t i = 0; i + 8 <= bytes.size(); i++) {
        uint32_t m, g;
        memcpy(&m, bytes.data() + i, 4);
        if (m != kMagic) continue;
        memcpy(&g, bytes.data() + i + 4, 4);
        return (int)g;
    }
    return 0;
}

// A committed file of the save; empty when there is none.
inline std::string on_disk(const std::string& name) {
    fs_save_wait();
    const std::string p = std::string(fs_save_root()) + "/" + name;
    return fs::exists(p) ? read_file(p) : std::string();
}

inline std::string show(const Slots& m) {
    std::string s;
    for (auto [slot, gen] : m) s += " " + std::to_string(slot) + ":" + std::to_string(gen);
    return s;
}

// QUIL_TEST_PLAY_SAVE = "GEN LOG": boots the game and, with GEN above 0, saves generation GEN; the
// log gets what the boot found on disk and in the summaries ("files ..." and "listed ..."), then
// "frames N" with the frame at which the system file's write ended.
inline int child_main(const char* what) {
    char log_path[1024] = {};
    int gen = 0;
    if (sscanf(what, "%d %1023s", &gen, log_path) != 2) return 2;
    if (const char* k = getenv("QUIL_TEST_PLAY_KILL_FRAME")) g_kill_frame = atoi(k);
    std::ofstream log(log_path);
    kGame.boot();
    log << "files" << show(kGame.files()) << "\nlisted" << show(kGame.listed()) << std::endl;
    if (gen <= 0) return 0;
    kGame.save(gen);
    fs_save_wait();
    log << "frames " << g_system_done_at << std::endl;
    return system_written() ? 0 : 3;
}

inline DateTimeRecord g_clock = {2024, 5, 17, 9, 8, 7, 0};

// The services over the profile of QUIL_TEST_GSYS_ROOT; a child runs its part and ends.
class PlayEnv : public gsys_test::SaveEnv {
  public:
    PlayEnv() : SaveEnv(&g_clock) {}
    void SetUp() override {
        SaveEnv::SetUp();
        // plat_exit, as the game's own end: the threads that ended are joined before the process goes.
        if (const char* what = getenv("QUIL_TEST_PLAY_SAVE")) plat_exit(child_main(what));
    }
};

// ---------------------------------------------------------------------------------------------
// The parent

struct Found {
    std::string files, listed;
    int frames = -1;
};

inline Found read_found(const std::string& path) {
    Found f;
    std::ifstream in(path);
    for (std::string line; std::getline(in, line);) {
        if (line.rfind("files", 0) == 0) f.files = line.substr(5);
        if (line.rfind("listed", 0) == 0) f.listed = line.substr(6);
        if (line.rfind("frames ", 0) == 0) f.frames = atoi(line.c_str() + 7);
    }
    return f;
}

// A child on the profile in dir; its wait status.
inline int run_child(const std::string& dir, const std::string& name, int gen, const std::vector<std::string>& env,
                     Found* found) {
    std::vector<std::string> e = env;
    e.push_back("QUIL_TEST_GSYS_ROOT=" + dir);
    e.push_back("QUIL_TEST_PLAY_SAVE=" + std::to_string(gen) + " " + dir + "/" + name + ".log");
    Program c = start_program("/proc/self/exe", {std::string("--gtest_filter=") + kGame.child_filter}, dir + "/" + name,
                              {e});
    // A child still running at the test's deadline is ended there and fails the test with where it got.
    const ProgramRun r = wait_with_deadline(c);
    if (r.status == -1) ADD_FAILURE() << "the child " << name << " did not end before the test's deadline";
    *found = read_found(dir + "/" + name + ".log");
    return r.status;
}

inline bool ended_well(int status) { return WIFEXITED(status) && WEXITSTATUS(status) == 0; }

// The profile of from copied into a fresh root to.
inline void copy_profile(const std::string& from, const std::string& to) {
    fs::remove_all(to);
    fs::create_directories(to);
    fs::copy(from + "/profile", to + "/profile", fs::copy_options::recursive);
}

inline void kill_sweep() {
    const std::string root = gsys_test::g_root + "/" + kGame.name;
    fs::create_directories(root + "/base");
    Found f;
    // The old save: generation 1, found again by a fresh boot.
    ASSERT_TRUE(ended_well(run_child(root + "/base", "save1", 1, {}, &f)));
    ASSERT_TRUE(ended_well(run_child(root + "/base", "boot1", 0, {}, &f)));
    const std::string old_save = f.files;
    ASSERT_FALSE(old_save.empty()) << "the first save left a slot file";
    ASSERT_EQ(f.listed, old_save);
    // The new save, not killed: generation 2 beside or over it.
    copy_profile(root + "/base", root + "/ref");
    ASSERT_TRUE(ended_well(run_child(root + "/ref", "save2", 2, {}, &f)));
    const int frames = f.frames;
    ASSERT_GT(frames, 0);
    ASSERT_TRUE(ended_well(run_child(root + "/ref", "boot2", 0, {}, &f)));
    const std::string new_save = f.files;
    ASSERT_NE(new_save, old_save);
    ASSERT_EQ(f.listed, new_save);

    int kills = 0, olds = 0, news = 0, mixed = 0;
    const auto killed_at = [&](const std::string& what, const std::string& var) {
        SCOPED_TRACE(what);
        const std::string dir = root + "/kill";
        copy_profile(root + "/base", dir);
        Found k;
        const int st = run_child(dir, "save2", 2, {var}, &k);
        if (WIFEXITED(st)) return false;   // ran past the instant
        EXPECT_TRUE(WIFSIGNALED(st) && WTERMSIG(st) == SIGKILL) << st;
        kills++;
        Found after;
        EXPECT_TRUE(ended_well(run_child(dir, "boot", 0, {}, &after)));
        const bool agree = after.listed == after.files;
        EXPECT_TRUE(agree) << "the summaries the game offers (" << after.listed << ") name the slot files on disk ("
                           << after.files << ")";
        EXPECT_TRUE(after.files == old_save || after.files == new_save)
            << "files" << after.files << "; old" << old_save << ", new" << new_save;
        (!agree ? mixed : after.files == new_save ? news : olds)++;
        return true;
    };
    for (int n = 1; n < 200; n++)
        if (!killed_at("killed at durable commit step " + std::to_string(n), "QUIL_TEST_SAVE_KILL=" + std::to_string(n)))
            break;
    for (int k = 0; k <= frames + 3; k++)
        killed_at("killed after frame " + std::to_string(k) + " of the save", "QUIL_TEST_PLAY_KILL_FRAME=" + std::to_string(k));
    EXPECT_GT(olds, 0) << "some kills came before the new save was durable";
    EXPECT_GT(news, 0) << "and some after";
    // Counted by what ran: the kills, and what the boot after each found.
    printf("%s: %d kills; the boot after them found the old save %d times, the new one %d times, a slot and a "
           "summary that disagree %d times (the system file's write ended %d frames after the slot write began)\n",
           kGame.name, kills, olds, news, mixed, frames);
    fs::remove_all(root);
}

}  // namespace save_play_kill
