// Save data: the working copy, Commit as a transaction, crashes at each durable step (simulated,
// and processes really killed), the start-up recovery, retries of failed commits, writers racing
// commits, and wrong files in the profile.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <linux/capability.h>
#include <sched.h>
#include <signal.h>
#include <stdlib.h>
#include <sys/mount.h>
#include <sys/statvfs.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

#include "runtime/fs/fs_host.h"
#include "runtime/services/ov_system.h"
#include "runtime/core/rt.h"
#include "tests/common/test_util.h"

namespace fs = std::filesystem;

extern const uint64_t rt_title_id;

namespace {

std::string g_root, g_profile;
uint64_t g_uid[2];

int save_child();

// Fills the small disk at folder: a filler file leaving room bytes free; with no room, no block and
// no inode is left either.
bool fill_disk(const fs::path& folder, uint64_t room) {
    struct statvfs v;
    if (statvfs(folder.c_str(), &v) != 0) return false;
    const uint64_t free_bytes = (uint64_t)v.f_bavail * v.f_frsize;
    uint64_t left = room ? (free_bytes > room ? free_bytes - room : 0) : UINT64_MAX;
    const int fd = open((folder / "filler").c_str(), O_WRONLY | O_CREAT | O_EXCL, 0644);
    if (fd < 0) return false;
    static char block[65536];
    while (left) {
        const ssize_t n = write(fd, block, left < sizeof block ? (size_t)left : sizeof block);
        if (n <= 0) break;
        left -= (uint64_t)n;
    }
    close(fd);
    if (room) return true;
    for (int i = 0;; i++) {
        const int f = open((folder / ("inode." + std::to_string(i))).c_str(), O_WRONLY | O_CREAT | O_EXCL, 0644);
        if (f < 0) return errno == ENOSPC;
        close(f);
    }
}

// Stagings of a profile that takes no writes, for a child (QUIL_TEST_SAVE_NO_WRITES): "modes"
// obeys the folders' permission bits even as root (which passes over them without CAP_DAC_OVERRIDE
// and CAP_DAC_READ_SEARCH); "file-limit" makes writes past 64 KiB of a file fail; "full" and
// "full:<room>" give the profile's parent folder a small disk of its own (in the child's own mount
// namespace), holding what the seed folder beside it holds, then filled. A child that cannot have
// such a disk exits with 9.
void stage_no_writes(const char* how) {
    if (!strncmp(how, "full", 4)) {
        const fs::path disk = fs::path(getenv("QUIL_TEST_SAVE_PROFILE")).parent_path();
        const fs::path seed = disk.parent_path() / "seed";
        if (unshare(CLONE_NEWNS) != 0 || mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0 ||
            mount("tmpfs", disk.c_str(), "tmpfs", 0, "size=8m,nr_inodes=512") != 0)
            _exit(9);
        std::error_code e;
        fs::copy(seed, disk, fs::copy_options::recursive, e);
        if (e || !fill_disk(disk, how[4] == ':' ? strtoull(how + 5, nullptr, 10) : 0)) _exit(8);
    } else if (!strcmp(how, "modes")) {
        __user_cap_header_struct h = {_LINUX_CAPABILITY_VERSION_3, 0};
        __user_cap_data_struct d[2] = {};
        if (syscall(SYS_capget, &h, d) != 0) _exit(8);
        for (int c : {CAP_DAC_OVERRIDE, CAP_DAC_READ_SEARCH}) d[c / 32].effective &= ~(1u << (c % 32));
        if (syscall(SYS_capset, &h, d) != 0) _exit(8);
    } else if (!strcmp(how, "file-limit")) {
        signal(SIGXFSZ, SIG_IGN);
        const struct rlimit r = {64 << 10, 64 << 10};
        if (setrlimit(RLIMIT_FSIZE, &r) != 0) _exit(8);
    }
}

// One profile for the whole program: the storage starts once per process. A child started by the
// tests below (QUIL_TEST_SAVE_PROFILE set) takes the profile it is given, plays its part and ends.
class SaveEnv : public ::testing::Environment {
    void SetUp() override {
        if (const char* child = getenv("QUIL_TEST_SAVE_PROFILE")) {
            if (const char* how = getenv("QUIL_TEST_SAVE_NO_WRITES")) stage_no_writes(how);
            g_profile = child;
            rt_config()->profile = g_profile.c_str();
            fs_host_set_profile(g_profile.c_str());
            account_uid(g_uid);
            plat_exit(save_child());   // joins the ended save commit thread, as the program's own exit does
        }
        g_root = make_temp_dir();
        g_profile = g_root + "/profile";
        rt_config()->profile = g_profile.c_str();
        fs_host_set_profile(g_profile.c_str());
        account_uid(g_uid);
    }
    void TearDown() override { remove_tree(g_root); }
};
[[maybe_unused]] const auto* g_env = ::testing::AddGlobalTestEnvironment(new SaveEnv);

using host_calls::call;
using host_calls::P;
using host_calls::rc;

uint32_t mount(const char* name = "save") { return rc(ov_mount_save, P(name), P(g_uid)); }
void unmount(const char* name = "save") { call(ov_unmount, P(name)); }
uint32_t commit() { return rc(ov_commit, P("save")); }
uint32_t commit_wait() {
    uint32_t r = commit();
    fs_save_wait();
    return r;
}

// Writes the whole file through the mount as the game does: create, open, size, one write.
bool write_whole(const std::string& path, const std::string& bytes) {
    uint32_t r = rc(ov_create_file, P(path.c_str()), 0);
    uint64_t h = 0, option = 0;
    if ((r != FS_OK && r != FS_EXISTS) || rc(ov_open_file, P(&h), P(path.c_str()), FS_OPEN_WRITE) != FS_OK) return false;
    bool ok = rc(ov_set_file_size, h, bytes.size()) == FS_OK &&
              rc(ov_write_file, h, 0, P(bytes.data()), bytes.size(), P(&option)) == FS_OK;
    call(ov_close_file, h);
    return ok;
}

void put(const std::string& path, const std::string& bytes) { ASSERT_TRUE(write_whole(path, bytes)) << path; }

// The file's bytes through a mount; "<missing>" when it does not open.
std::string get(const std::string& path) {
    uint64_t h = 0;
    if (rc(ov_open_file, P(&h), P(path.c_str()), FS_OPEN_READ)) return "<missing>";
    int64_t size = 0;
    EXPECT_EQ(rc(ov_file_size, P(&size), h), FS_OK);
    std::string out((size_t)size, '\0');
    uint64_t got = 0;
    EXPECT_EQ(rc(ov_read_file, P(&got), h, 0, P(out.data()), out.size()), FS_OK);
    call(ov_close_file, h);
    return out.substr(0, got);
}

std::string committed(const std::string& name) {
    std::string p = std::string(fs_save_root()) + "/" + name;
    return fs::exists(p) ? read_file(p) : "<missing>";
}

std::string tx(const char* part) { return std::string(fs_tx_root()) + "/" + part; }

bool staging_left() { return fs::exists(tx("new")) || fs::exists(tx("old")) || fs::exists(tx("new.complete")); }

// Every test starts from an empty committed save, mounted as "save".
class save : public ::testing::Test {
protected:
    void SetUp() override {
        call(ov_save_exists_own, P(g_uid));   // runs the storage start-up
        fs_save_restart();
        fs::remove_all(fs_save_root());
        fs::create_directories(fs_save_root());
        fs::remove_all(fs_backup_root());
        fs::create_directories(fs_backup_root());
        ASSERT_EQ(mount(), FS_OK);
    }
    void TearDown() override {
        fs_save_wait();
        fs_save_crash_at(0);
        fs_save_fail_commits(0);
        fs_test_write_pieces(0, nullptr);
        fs_save_restart();
    }
};

TEST_F(save, mounts_and_existence_answer_for_the_local_user_only) {
    uint64_t other[2] = {g_uid[0] ^ 1, g_uid[1]};
    struct Case {
        const char* what;
        uint64_t got, want;
    } cases[] = {
        {"MountSaveData for another user", rc(ov_mount_save, P("s2"), P(other)), FS_TARGET},
        {"MountSaveData without a user", rc(ov_mount_save, P("s2"), 0), FS_TARGET},
        {"MountSaveData of a taken name", mount(), FS_EXISTS},
        {"IsSaveDataExisting of the title", call(ov_save_exists, rt_title_id, P(g_uid)), 1},
        {"IsSaveDataExisting of another title", call(ov_save_exists, rt_title_id + 0x1000, P(g_uid)), 0},
        {"IsSaveDataExisting of another user", call(ov_save_exists_own, P(other)), 0},
        {"EnsureSaveData", rc(ov_ensure_save, P(g_uid)), FS_OK},
        {"EnsureSaveData of another user", rc(ov_ensure_save, P(other)), FS_TARGET},
        {"MountSaveDataReadOnly of another title", rc(ov_mount_save_ro, P("ro"), rt_title_id + 0x1000, P(g_uid)),
         FS_TARGET},
        {"Commit of no mount", rc(ov_commit, P("nomount")), FS_NOT_FOUND},
    };
    for (const Case& c : cases) EXPECT_EQ(c.got, c.want) << c.what;
}

TEST_F(save, changes_reach_the_committed_save_only_through_commit) {
    EXPECT_FALSE(fs_save_busy());
    put("save:/a.sav", "one");
    EXPECT_TRUE(fs_save_busy());   // uncommitted changes
    EXPECT_EQ(get("save:/a.sav"), "one");
    EXPECT_EQ(committed("a.sav"), "<missing>");
    ASSERT_EQ(commit_wait(), FS_OK);
    EXPECT_FALSE(fs_save_busy());
    EXPECT_EQ(committed("a.sav"), "one");

    put("save:/a.sav", "two");
    EXPECT_EQ(get("save:/a.sav"), "two");
    EXPECT_EQ(committed("a.sav"), "one");
    fs_save_restart();   // a process that died with uncommitted changes
    ASSERT_EQ(mount(), FS_OK);
    EXPECT_EQ(get("save:/a.sav"), "one");

    put("save:/a.sav", "three");
    unmount();   // without Commit
    ASSERT_EQ(mount(), FS_OK);
    EXPECT_EQ(get("save:/a.sav"), "one");

    // Temporary storage never counts as a save.
    ASSERT_EQ(rc(ov_mount_temp, P("temp")), FS_OK);
    EXPECT_EQ(rc(ov_create_file, P("temp:/t.bin"), 4), FS_OK);
    EXPECT_FALSE(fs_save_busy());
    EXPECT_EQ(rc(ov_commit, P("temp")), FS_OK);
    unmount("temp");
}

TEST_F(save, an_open_writer_counts_as_a_save_in_progress) {
    ASSERT_EQ(rc(ov_create_file, P("save:/w.sav"), 8), FS_OK);
    ASSERT_EQ(commit_wait(), FS_OK);
    EXPECT_FALSE(fs_save_busy());
    uint64_t h = 0;
    ASSERT_EQ(rc(ov_open_file, P(&h), P("save:/w.sav"), FS_OPEN_WRITE), FS_OK);
    EXPECT_TRUE(fs_save_busy());
    call(ov_close_file, h);
    EXPECT_TRUE(fs_save_busy());
    ASSERT_EQ(commit_wait(), FS_OK);
    EXPECT_FALSE(fs_save_busy());
}

// Each durable step of a commit of two changed files: a process dying there comes back with
// the whole old save (steps 1-3) or the whole new one (4, 5), and no staging left behind.
TEST_F(save, a_crash_at_each_commit_step_recovers_one_whole_version) {
    put("save:/a.sav", "a-old");
    put("save:/b.sav", "b-old");
    ASSERT_EQ(commit_wait(), FS_OK);
    const bool want_new[] = {false, false, false, true, true};
    for (int step = 1; step <= 5; step++) {
        SCOPED_TRACE("crash at step " + std::to_string(step));
        std::string was_a = get("save:/a.sav"), was_b = get("save:/b.sav");
        std::string a = "a-" + std::to_string(step), b = "b-" + std::to_string(step);
        put("save:/a.sav", a);
        put("save:/b.sav", b);
        fs_save_crash_at(step);
        EXPECT_EQ(commit_wait(), FS_OK);   // the game learns nothing of the commit's end
        fs_save_crash_at(0);
        ASSERT_TRUE(fs_save_crashed());
        fs_save_restart();
        EXPECT_FALSE(staging_left());
        ASSERT_EQ(mount(), FS_OK);
        if (want_new[step - 1]) {
            EXPECT_EQ(get("save:/a.sav"), a);
            EXPECT_EQ(get("save:/b.sav"), b);
        } else {
            EXPECT_EQ(get("save:/a.sav"), was_a);
            EXPECT_EQ(get("save:/b.sav"), was_b);
        }
    }
    put("save:/a.sav", "a-last");
    fs_save_crash_at(6);
    ASSERT_EQ(commit_wait(), FS_OK);
    EXPECT_FALSE(fs_save_crashed());   // five steps in all
    EXPECT_EQ(committed("a.sav"), "a-last");
}

// On-disk states a dead commit leaves; the marker tells a complete new tree from a partial one.
TEST_F(save, start_up_recovery_trusts_only_a_marked_new_tree) {
    struct Case {
        const char* what;
        const char* save;   // content of the committed file, null: no committed save
        const char* fresh;  // content in save-tx/new, null: none
        bool marked;        // the completion marker exists
        const char* old;    // content in save-tx/old, null: none
        const char* want;
    } cases[] = {
        {"unfinished copy beside the save", "A", "B", false, nullptr, "A"},
        {"finished copy beside the save", "A", "B", true, nullptr, "A"},
        {"save moved away, copy finished", nullptr, "B", true, "A", "B"},
        {"save moved away, copy partial", nullptr, "B", false, "A", "A"},
        {"only the moved-away save", nullptr, nullptr, false, "A", "A"},
        {"new save in place, old one left", "B", nullptr, false, "A", "B"},
        {"stale marker", "A", nullptr, true, nullptr, "A"},
        {"partial copy and nothing else", nullptr, "B", false, nullptr, "<missing>"},
    };
    unmount();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        fs::remove_all(fs_save_root());
        if (c.save) write_file(std::string(fs_save_root()) + "/f.sav", c.save);
        if (c.fresh) write_file(tx("new") + "/f.sav", c.fresh);
        if (c.old) write_file(tx("old") + "/f.sav", c.old);
        if (c.marked) write_file(tx("new.complete"), "complete\n");
        fs_save_restart();
        EXPECT_FALSE(staging_left());
        EXPECT_TRUE(fs::is_directory(fs_save_root()) || !c.save);
        EXPECT_EQ(committed("f.sav"), c.want);
    }
    fs::create_directories(fs_save_root());
    ASSERT_EQ(mount(), FS_OK);
}

TEST_F(save, a_failed_commit_is_made_again_by_fs_save_flush) {
    put("save:/a.sav", "one");
    ASSERT_EQ(commit_wait(), FS_OK);
    put("save:/a.sav", "two");
    fs_save_fail_commits(2);
    ASSERT_EQ(commit_wait(), FS_OK);
    EXPECT_EQ(committed("a.sav"), "one");
    EXPECT_FALSE(staging_left());
    EXPECT_NE(fs_save_flush(), 0);   // failed again: reported, not hidden
    EXPECT_EQ(committed("a.sav"), "one");
    EXPECT_EQ(fs_save_flush(), 0);
    EXPECT_EQ(committed("a.sav"), "two");
    EXPECT_EQ(fs_save_flush(), 0);   // nothing left to do
}

TEST_F(save, a_failed_commit_is_made_again_by_unmount) {
    put("save:/a.sav", "two");
    fs_save_fail_commits(1);
    ASSERT_EQ(commit_wait(), FS_OK);
    EXPECT_EQ(committed("a.sav"), "<missing>");
    unmount();
    EXPECT_EQ(committed("a.sav"), "two");
    ASSERT_EQ(mount(), FS_OK);
    EXPECT_EQ(get("save:/a.sav"), "two");
}

TEST_F(save, unmount_after_a_failed_commit_keeps_the_working_copy) {
    put("save:/a.sav", "one");
    ASSERT_EQ(commit_wait(), FS_OK);
    put("save:/a.sav", "two");
    fs_save_fail_commits(2);   // the commit and the retry at Unmount
    ASSERT_EQ(commit_wait(), FS_OK);
    unmount();
    EXPECT_EQ(committed("a.sav"), "one");
    ASSERT_EQ(mount(), FS_OK);
    EXPECT_EQ(get("save:/a.sav"), "two");   // the kept working copy, not a fresh one
    ASSERT_EQ(commit_wait(), FS_OK);
    EXPECT_EQ(committed("a.sav"), "two");
}

// The game was told its Commit worked; a commit that failed (a full disk) keeps its changes in the
// working copy, and the next start commits them before anything else.
TEST_F(save, the_next_start_commits_the_working_copy_a_failed_commit_kept) {
    put("save:/a.sav", "one");
    ASSERT_EQ(commit_wait(), FS_OK);
    put("save:/a.sav", "two");
    fs_save_fail_commits(1);
    ASSERT_EQ(commit_wait(), FS_OK);
    EXPECT_EQ(committed("a.sav"), "one");
    EXPECT_TRUE(fs::exists(tx("work.pending")));
    const std::string log = capture_stderr([] { fs_save_restart(); });   // a process that died meanwhile
    EXPECT_NE(log.find("committing the working copy a failed commit kept"), std::string::npos) << log;
    EXPECT_NE(log.find("the kept working copy is committed"), std::string::npos) << log;
    EXPECT_EQ(committed("a.sav"), "two");
    EXPECT_FALSE(fs::exists(tx("work.pending")));
    EXPECT_FALSE(fs::exists(tx("work")));
    ASSERT_EQ(mount(), FS_OK);
    EXPECT_EQ(get("save:/a.sav"), "two");
}

// The commit at start-up fails too: the working copy stays for the next mount, whose Unmount (or a
// Commit, or the end of the run) commits it.
TEST_F(save, a_kept_working_copy_waits_for_the_next_commit_when_the_start_up_commit_fails) {
    put("save:/a.sav", "one");
    ASSERT_EQ(commit_wait(), FS_OK);
    put("save:/a.sav", "two");
    fs_save_fail_commits(2);   // the game's Commit and the one at start-up
    ASSERT_EQ(commit_wait(), FS_OK);
    const std::string log = capture_stderr([] { fs_save_restart(); });
    EXPECT_NE(log.find("committing the kept working copy failed; it is kept for the next commit"), std::string::npos)
        << log;
    EXPECT_EQ(committed("a.sav"), "one");
    EXPECT_TRUE(fs::exists(tx("work.pending")));
    fs_save_restart();   // and once more: still kept, now committed at start-up
    EXPECT_EQ(committed("a.sav"), "two");
    EXPECT_FALSE(fs::exists(tx("work.pending")));

    ASSERT_EQ(mount(), FS_OK);
    put("save:/a.sav", "three");
    fs_save_fail_commits(2);
    ASSERT_EQ(commit_wait(), FS_OK);
    fs_save_restart();
    ASSERT_EQ(mount(), FS_OK);
    EXPECT_EQ(get("save:/a.sav"), "three");   // the kept copy, not one made from the committed save
    EXPECT_EQ(committed("a.sav"), "two");
    unmount();
    EXPECT_EQ(committed("a.sav"), "three");
    EXPECT_FALSE(fs::exists(tx("work.pending")));
    ASSERT_EQ(mount(), FS_OK);
}

// A failed commit whose retries at Unmount and at the end of the run fail too: the lines say that
// the next start commits its changes when the marker that names their tree is written, and that
// they are lost when it cannot be (a folder stands where it belongs); the next start does as they
// say.
TEST_F(save, the_lines_after_failed_retries_say_whether_the_next_start_commits_the_changes) {
    struct Case {
        const char* what;
        bool marker;   // the marker can be written
        const char* at_unmount;
        const char* at_exit;
        const char* after_restart;   // the committed a.sav
    } cases[] = {
        {"the marker written", true,
         "fs: the save commit failed again; the working copy is kept for the next commit, and KEPT keeps its "
         "changes for the next start",
         "fs: the save commit failed again; its changes are kept in KEPT, and the next start commits them", "two"},
        {"a folder where the marker belongs", false,
         "fs: the save commit failed again; the working copy is kept for the next commit, and its changes are lost "
         "if the game ends before a commit succeeds",
         "fs: the save commit failed again; its changes were not saved", "one"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        put("save:/a.sav", "one");
        ASSERT_EQ(commit_wait(), FS_OK);
        put("save:/a.sav", "two");
        if (!c.marker) fs::create_directories(tx("work.pending") + "/x");
        fs_save_fail_commits(3);   // the game's Commit, the retry at Unmount, the one at the end of the run
        ASSERT_EQ(commit_wait(), FS_OK);
        const std::string unmounted = capture_stderr([] { unmount(); });
        const std::string ended = capture_stderr([] { EXPECT_NE(fs_save_flush(), 0); });
        const std::string kept = tx("work.kept.1");
        auto line = [&](const char* text) {
            std::string l = text;
            if (l.find("KEPT") != std::string::npos) l.replace(l.find("KEPT"), 4, kept);
            return l + "\n";
        };
        EXPECT_NE(unmounted.find(line(c.at_unmount)), std::string::npos) << unmounted;
        EXPECT_NE(ended.find(line(c.at_exit)), std::string::npos) << ended;
        if (!c.marker) fs::remove_all(tx("work.pending"));
        fs_save_restart();   // the next start
        EXPECT_EQ(committed("a.sav"), c.after_restart);
        ASSERT_EQ(mount(), FS_OK);
    }
}

// A retry makes the failed commit again: what the game wrote after it without a Commit stays out
// of the committed save, and stays a change for the game's next Commit.
TEST_F(save, retries_of_a_failed_commit_leave_out_the_writes_after_it) {
    put("save:/a.sav", "one");
    ASSERT_EQ(commit_wait(), FS_OK);
    put("save:/a.sav", "two");
    fs_save_fail_commits(1);
    ASSERT_EQ(commit_wait(), FS_OK);
    put("save:/b.sav", "later");
    EXPECT_EQ(fs_save_flush(), 0);
    EXPECT_EQ(committed("a.sav"), "two");
    EXPECT_EQ(committed("b.sav"), "<missing>");
    EXPECT_EQ(get("save:/b.sav"), "later");
    ASSERT_EQ(commit_wait(), FS_OK);   // not "nothing changed"
    EXPECT_EQ(committed("b.sav"), "later");

    // At Unmount: the later write is discarded as any uncommitted change.
    put("save:/a.sav", "three");
    fs_save_fail_commits(1);
    ASSERT_EQ(commit_wait(), FS_OK);
    put("save:/a.sav", "four");
    std::string log = capture_stderr([] { unmount(); });
    EXPECT_NE(log.find("fs: save unmounted without Commit; changes discarded"), std::string::npos) << log;
    EXPECT_EQ(committed("a.sav"), "three");
    ASSERT_EQ(mount(), FS_OK);
    EXPECT_EQ(get("save:/a.sav"), "three");

    // The retry at Unmount fails too: the next mount shows the failed commit's state.
    put("save:/a.sav", "five");
    fs_save_fail_commits(2);
    ASSERT_EQ(commit_wait(), FS_OK);
    put("save:/a.sav", "six");
    unmount();
    EXPECT_EQ(committed("a.sav"), "three");
    ASSERT_EQ(mount(), FS_OK);
    EXPECT_EQ(get("save:/a.sav"), "five");
    ASSERT_EQ(commit_wait(), FS_OK);
    EXPECT_EQ(committed("a.sav"), "five");
    EXPECT_FALSE(fs::exists(tx("work.pending")));
}

// What the start-up makes of the marker a failed commit left: it commits the kept tree the marker
// names, the working copy itself when the marker names none, and nothing when the named tree is
// gone (the marker outlived a commit that succeeded).
TEST_F(save, start_up_commits_the_tree_the_pending_marker_names) {
    struct Case {
        const char* what;
        std::string marker;
        const char* want;
    } cases[] = {
        {"a kept tree", "work.kept.1\n", "kept"},
        {"no kept tree", "pending\n", "working"},
        {"a name without its line end", "work.kept.1", "working"},
        {"a name and more", "work.kept.1\nx", "working"},
        {"an unknown name", "work.kept.3\n", "working"},
        {"a kept tree that is gone", "work.kept.2\n", "committed"},
    };
    unmount();
    const std::string saved = std::string(fs_save_root()) + "/a.sav";
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        fs::remove(saved);
        write_file(saved, "committed");
        write_file(tx("work") + "/a.sav", "working");
        write_file(tx("work.kept.1") + "/a.sav", "kept");
        write_file(tx("work.pending"), c.marker);
        fs_save_restart();
        EXPECT_EQ(committed("a.sav"), c.want);
        EXPECT_FALSE(fs::exists(tx("work.pending")));
        EXPECT_FALSE(fs::exists(tx("work.kept.1")));
        EXPECT_FALSE(fs::exists(tx("work")));
    }
    ASSERT_EQ(mount(), FS_OK);
}

// A commit whose folder flush fails is not durable: reported as failed, its changes stay owed and
// the next commit makes them again.
TEST_F(save, a_commit_whose_folder_flush_fails_is_made_again) {
    put("save:/a.sav", "one");
    ASSERT_EQ(commit_wait(), FS_OK);
    put("save:/a.sav", "two");
    const std::string saves = fs::path(fs_save_root()).parent_path();
    fs_save_fail_syncs(saves.c_str());
    std::string log = capture_stderr([] { ASSERT_EQ(commit_wait(), FS_OK); });
    EXPECT_NE(log.find("a folder flush failed; the new save is in place but not known to be durable"),
              std::string::npos)
        << log;
    EXPECT_EQ(log.find("fs commit save: "), std::string::npos) << log;
    EXPECT_EQ(committed("a.sav"), "two");   // in place, not known to last
    EXPECT_TRUE(fs::exists(tx("work.pending")));
    EXPECT_NE(fs_save_flush(), 0);
    fs_save_fail_syncs(nullptr);
    log = capture_stderr([] { EXPECT_EQ(fs_save_flush(), 0); });
    EXPECT_NE(log.find("fs commit save: "), std::string::npos) << log;
    EXPECT_FALSE(fs::exists(tx("work.pending")));
    EXPECT_EQ(fs_save_flush(), 0);   // nothing left to do

    // A flush failing while the new tree is copied leaves the committed save as it was.
    put("save:/a.sav", "three");
    fs_save_fail_syncs(tx("new").c_str());
    ASSERT_EQ(commit_wait(), FS_OK);
    EXPECT_EQ(committed("a.sav"), "two");
    EXPECT_FALSE(staging_left());
    fs_save_fail_syncs(nullptr);
    EXPECT_EQ(fs_save_flush(), 0);
    EXPECT_EQ(committed("a.sav"), "three");
}

// Marker files a killed process was writing: the start-up removes them.
TEST_F(save, start_up_removes_the_temporary_files_of_killed_processes) {
    const std::string dead = std::to_string(ended_process_id());
    const std::string root = fs_tx_root();
    const std::vector<std::string> stale = {root + "/new.complete." + dead + ".4.tmp",
                                            root + "/work.pending." + dead + ".9.tmp"};
    for (const std::string& f : stale) write_file(f, "x");
    unmount();
    const std::string log = capture_stderr([] { fs_save_restart(); });
    for (const std::string& f : stale) EXPECT_FALSE(fs::exists(f)) << f;
    EXPECT_NE(log.find("host save recovery: removed 2 stale temporary files from " + root),
              std::string::npos)
        << log;
    ASSERT_EQ(mount(), FS_OK);
}

TEST_F(save, a_shorter_file_is_committed_at_its_new_length) {
    put("save:/a.sav", std::string(8192, 'x'));
    put("save:/b.sav", "unchanged");
    ASSERT_EQ(commit_wait(), FS_OK);
    put("save:/a.sav", std::string(100, 'x'));   // the same bytes, only fewer
    ASSERT_EQ(commit_wait(), FS_OK);
    EXPECT_EQ(committed("a.sav"), std::string(100, 'x'));
    std::string root = fs_save_root();
    EXPECT_EQ(fs::hard_link_count(root + "/a.sav"), 1u);   // copied, not linked to the longer one
    EXPECT_GT(fs::hard_link_count(root + "/b.sav"), 1u);   // unchanged: linked to the backup
}

TEST_F(save, backups_keep_the_three_newest_saves) {
    // A backup that a dead process was deleting is neither a backup nor kept.
    write_file(std::string(fs_backup_root()) + "/.dropped-20000101-000000-000/a.sav", "half deleted");
    for (int i = 0; i < 5; i++) {
        put("save:/a.sav", "v" + std::to_string(i));
        ASSERT_EQ(commit_wait(), FS_OK);
    }
    std::vector<std::string> names;
    for (const auto& e : fs::directory_iterator(fs_backup_root())) names.push_back(e.path().filename());
    EXPECT_EQ(names.size(), 3u);
    // Processes that died after moving saves to the backups and before pruning them: the next
    // start prunes, keeping the three newest however many older ones there are.
    for (int i = 0; i < 70; i++) {
        char old[32];
        snprintf(old, sizeof old, "/20000101-000000-%03d/a.sav", i);
        write_file(std::string(fs_backup_root()) + old, "older");
    }
    unmount();
    fs_save_restart();
    call(ov_save_exists_own, P(g_uid));
    ASSERT_EQ(mount(), FS_OK);
    std::vector<std::string> after;
    for (const auto& e : fs::directory_iterator(fs_backup_root())) after.push_back(e.path().filename());
    std::sort(names.begin(), names.end());
    std::sort(after.begin(), after.end());
    EXPECT_EQ(after, names);
    put("save:/a.sav", "deleted soon");
    ASSERT_EQ(commit_wait(), FS_OK);
    EXPECT_EQ(rc(ov_delete_file, P("save:/a.sav")), FS_OK);
    ASSERT_EQ(commit_wait(), FS_OK);
    EXPECT_EQ(committed("a.sav"), "<missing>");
}

TEST_F(save, a_write_right_after_commit_waits_for_it) {
    put("save:/a.sav", "committed");
    ASSERT_EQ(commit(), FS_OK);
    put("save:/a.sav", "later");   // blocks until the commit has copied the file
    fs_save_wait();
    EXPECT_EQ(committed("a.sav"), "committed");
    EXPECT_EQ(get("save:/a.sav"), "later");
    ASSERT_EQ(commit(), FS_OK);
    unmount();   // right after Commit: the commit is kept
    EXPECT_EQ(committed("a.sav"), "later");
}

TEST_F(save, the_read_only_mount_sees_the_committed_save) {
    put("save:/a.sav", "committed");
    ASSERT_EQ(commit_wait(), FS_OK);
    put("save:/a.sav", "working");
    ASSERT_EQ(rc(ov_mount_save_ro, P("ro"), rt_title_id, P(g_uid)), FS_OK);
    EXPECT_EQ(get("ro:/a.sav"), "committed");
    uint64_t h = 0;
    EXPECT_EQ(rc(ov_open_file, P(&h), P("ro:/a.sav"), FS_OPEN_WRITE), FS_READ_ONLY);
    EXPECT_EQ(rc(ov_create_file, P("ro:/x"), 0), FS_READ_ONLY);
    EXPECT_EQ(rc(ov_delete_file, P("ro:/a.sav")), FS_READ_ONLY);
    EXPECT_EQ(rc(ov_rename_file, P("save:/a.sav"), P("ro:/y")), FS_BAD_PATH);
    unmount("ro");
}

std::atomic<int> g_gaps;

void slow_gap() {
    g_gaps++;
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
}

// One WriteFile that the host writes in two pieces with a pause between them; a commit asked
// for in that pause must wait for the whole write, never copy the file half-written.
TEST_F(save, commits_never_copy_a_half_written_file) {
    const size_t kHalf = 1 << 20;
    put("save:/x.sav", std::string(2 * kHalf, 'a'));
    ASSERT_EQ(commit_wait(), FS_OK);
    fs_test_write_pieces(kHalf, slow_gap);
    for (char v : {'b', 'c', 'd'}) {
        g_gaps = 0;
        std::thread writer([v] { put("save:/x.sav", std::string(2 * kHalf, v)); });
        while (g_gaps == 0) std::this_thread::yield();   // the first half is written
        EXPECT_EQ(commit_wait(), FS_OK);
        writer.join();
        EXPECT_EQ(committed("x.sav"), std::string(2 * kHalf, v)) << "round " << v;
    }
    fs_test_write_pieces(0, nullptr);
}

// ---------------------------------------------------------------------------------------------
// Processes killed in the middle of a commit

// The save of one generation g: three files whose bytes name their generation, in the top folder
// and in a sub-folder, and one file that every commit rewrites with the same bytes (linked, not
// copied). Generation 0 is the empty save.
const char* const kGenFiles[] = {"a.sav", "b.sav", "dir/c.sav"};
const size_t kGenSizes[] = {4096, 256 << 10, 1000};
const std::string kSameBytes(3000, 'k');

std::string gen_content(int file, int g) {
    std::string unit = std::string(kGenFiles[file]) + ":" + std::to_string(g) + ";", s;
    while (s.size() < kGenSizes[file]) s += unit;
    s.resize(kGenSizes[file]);
    return s;
}

// The one generation a save tree holds, read through read (name -> bytes, "<missing>" when
// absent); -2 for anything but one whole generation.
template <typename Read>
int tree_generation(Read read) {
    int g = -1;
    for (int i = 0; i < 3; i++) {
        std::string bytes = read(std::string(kGenFiles[i]));
        size_t colon = bytes.find(':');
        int gi = bytes == "<missing>" ? 0 : colon == std::string::npos ? -2 : atoi(bytes.c_str() + colon + 1);
        if (gi < 0 || (gi > 0 && bytes != gen_content(i, gi)) || (g >= 0 && gi != g)) return -2;
        g = gi;
    }
    return read(std::string("const.sav")) == (g ? kSameBytes : "<missing>") ? g : -2;
}

int disk_generation(const fs::path& dir) {
    return tree_generation(
        [&](const std::string& name) { return fs::exists(dir / name) ? read_file(dir / name) : "<missing>"; });
}

// Writes generation g through the save mount.
bool write_generation(int g) {
    uint32_t d = rc(ov_create_directory, P("save:/dir"));
    bool ok = (d == FS_OK || d == FS_EXISTS) && write_whole("save:/const.sav", kSameBytes);
    for (int f = 0; f < 3 && ok; f++) ok = write_whole(std::string("save:/") + kGenFiles[f], gen_content(f, g));
    return ok;
}

// The child's part. Its storage start-up has run the recovery of whatever the killed process
// left; it logs "found G" (and "staging 1" when staging folders are left), then commits
// QUIL_TEST_SAVE_COMMITS further generations (-1: until it is killed), logging "start G" before
// each Commit and "done G" once the commit has ended. With QUIL_TEST_SAVE_FAILS=n it plays the
// failed commits below instead.
int save_child() {
    const char *log_path = getenv("QUIL_TEST_SAVE_LOG"), *count = getenv("QUIL_TEST_SAVE_COMMITS");
    int log = log_path ? open(log_path, O_WRONLY | O_CREAT | O_APPEND, 0644) : -1;
    int commits = count ? atoi(count) : 0;
    const char* failing = getenv("QUIL_TEST_SAVE_FAILS");
    const int fails = failing ? atoi(failing) : 0;
    auto note = [&](const std::string& what, int g) {
        std::string line = what + " " + std::to_string(g) + "\n";
        return write(log, line.data(), line.size()) == (ssize_t)line.size();
    };
    if (log < 0 || mount() != FS_OK) return 3;
    int g = tree_generation([](const std::string& name) { return get("save:/" + name); });
    if (!note("found", g) || (staging_left() && !note("staging", 1)) || g < 0) return 4;
    if (fails > 0) {
        // One generation committed, then `fails` generations whose commits fail (the game is told
        // they worked); then the next generation written in part, one file cut off while open for
        // writing, and the process dies without a Commit.
        for (int i = 0; i <= fails; i++) {
            g++;
            if (i > 0) fs_save_fail_commits(1);
            if (!write_generation(g) || !note("start", g) || commit() != FS_OK) return 5;
            if ((fs_save_commit_wait() == FS_OK) != (i == 0) || !note("done", g)) return 6;
        }
        g++;
        const std::string b = gen_content(1, g);
        uint64_t h = 0, option = 0;
        if (!write_whole("save:/a.sav", gen_content(0, g)) ||
            rc(ov_open_file, P(&h), P("save:/b.sav"), FS_OPEN_WRITE) != FS_OK ||
            rc(ov_write_file, h, 0, P(b.data()), b.size() / 2, P(&option)) != FS_OK)
            return 7;
        raise(SIGKILL);
    }
    for (int i = 0; commits < 0 || i < commits; i++) {
        g++;
        if (!write_generation(g) || !note("start", g) || commit() != FS_OK) return 5;
        fs_save_wait();
        if (fs_save_flush() != 0 || !note("done", g)) return 6;
    }
    unmount();
    return 0;
}

struct ChildLog {
    int found = -3, started = 0, done = 0;
    bool staging = false;
};

ChildLog read_log(const std::string& path) {
    ChildLog l;
    std::ifstream f(path);
    std::string what;
    for (int g; f >> what >> g;) {
        if (what == "found") l.found = g;
        if (what == "staging") l.staging = true;
        if (what == "start") l.started = g;
        if (what == "done") l.done = g;
    }
    return l;
}

// A child of this program on profile dir/profile (or the one given), logging into dir/<name>.log.
Program start_child(const std::string& dir, const std::string& name, int commits, int kill_step = 0, int fails = 0,
                    const std::vector<std::string>& more = {}, const std::string& profile = "") {
    std::vector<std::string> env = {"QUIL_TEST_SAVE_PROFILE=" + (profile.empty() ? dir + "/profile" : profile),
                                    "QUIL_TEST_SAVE_LOG=" + dir + "/" + name + ".log",
                                    "QUIL_TEST_SAVE_COMMITS=" + std::to_string(commits)};
    env.insert(env.end(), more.begin(), more.end());
    if (kill_step) env.push_back("QUIL_TEST_SAVE_KILL=" + std::to_string(kill_step));
    if (fails) env.push_back("QUIL_TEST_SAVE_FAILS=" + std::to_string(fails));
    // This very image, even when a build replaces the program's file meanwhile.
    return start_program("/proc/self/exe", {}, dir + "/" + name, {env});
}

// A restart: a child whose start-up runs the recovery and reports the save it finds. The save
// must be one whole generation, the one of the last finished commit or of the one in flight, with
// no staging left and at most three backups, each of them whole too.
void expect_restart_finds(const std::string& dir, const std::string& name, const ChildLog& before, int* found) {
    Program c = start_child(dir, name, 0);
    int status = c.wait();
    ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status << c.err();
    ChildLog l = read_log(dir + "/" + name + ".log");
    *found = l.found;
    EXPECT_FALSE(l.staging);
    EXPECT_TRUE(l.found == before.done || l.found == before.started)
        << "found " << l.found << ", last commit done " << before.done << ", started " << before.started;
    int backups = 0;   // a folder being deleted has a name starting with '.'
    for (const auto& e : fs::directory_iterator(dir + "/profile/save-backup")) {
        if (e.path().filename().string()[0] == '.') continue;
        backups++;
        EXPECT_GE(disk_generation(e.path()), 0) << e.path();
    }
    EXPECT_LE(backups, 3);
}

// The child kills itself at its n-th durable commit step, for n = 1, 2, ... until it runs past
// every step of its two commits (the first over an empty save, the second over generation 1).
TEST_F(save, a_process_killed_at_each_commit_step_restarts_with_one_whole_save) {
    std::string root = g_root + "/killed";
    int kills = 0, olds = 0, news = 0;
    for (int n = 1; n < 100; n++) {
        SCOPED_TRACE("killed at step " + std::to_string(n));
        std::string dir = root + "/" + std::to_string(n);
        fs::create_directories(dir);
        Program c = start_child(dir, "commits", 2, n);
        int status = c.wait();
        ChildLog before = read_log(dir + "/commits.log");
        if (WIFEXITED(status)) {
            EXPECT_EQ(before.done, 2) << status << c.err();   // ran past every step
            break;
        }
        ASSERT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGKILL) << status << c.err();
        kills++;
        ASSERT_EQ(before.started, before.done + 1);   // killed inside a commit
        int found = -3;
        expect_restart_finds(dir, "restart", before, &found);
        (found == before.started ? news : olds)++;
    }
    EXPECT_GE(kills, 8);   // four files and three steps of their own, per commit
    EXPECT_GT(olds, 0);
    EXPECT_GT(news, 0);
    fs::remove_all(root);
}

// A child that commits for ever, killed from outside at moments spread over its commit cycle;
// each next child starts with what the last one left and goes on from there.
TEST_F(save, a_process_killed_at_any_moment_restarts_with_one_whole_save) {
    std::string dir = g_root + "/loop";
    fs::create_directories(dir);
    ChildLog last;   // nothing committed yet: found 0
    for (int round = 0; round < 12; round++) {
        SCOPED_TRACE("round " + std::to_string(round));
        std::string name = "loop" + std::to_string(round);
        Program c = start_child(dir, name, -1);
        ASSERT_GT(c.pid, 0);
        // The first commit of this child ends (generous: a loaded machine may be slow) ...
        bool going = false;
        int status = -1;
        for (int ms = 0; ms < 120000 && !going; ms++) {
            going = read_log(dir + "/" + name + ".log").done > last.done;
            if (!going && waitpid(c.pid, &status, WNOHANG) == c.pid) c.pid = -1;
            if (!going && c.pid < 0) break;
            if (!going) usleep(1000);
        }
        // ... then the child is killed somewhere in its cycle of writes and commits.
        if (c.pid > 0) {
            usleep((useconds_t)(round % 6) * 2500);
            kill(c.pid, SIGKILL);
            status = c.wait();
        }
        ASSERT_TRUE(going) << status << c.err();
        ASSERT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGKILL) << status << c.err();
        ChildLog now = read_log(dir + "/" + name + ".log");
        EXPECT_FALSE(now.staging);
        EXPECT_TRUE(now.found == last.done || now.found == last.started) << "found " << now.found;
        last = now;
    }
    int found = -3;
    expect_restart_finds(dir, "last", last, &found);
    fs::remove_all(dir);
}

// The changes of failed commits wait for the next start; a process killed later, in the middle of
// writes it never committed, must not have them committed with those changes.
TEST_F(save, the_next_start_commits_the_failed_commits_not_the_writes_after_them) {
    for (int fails : {1, 2}) {
        SCOPED_TRACE(std::to_string(fails) + " failed commits");
        const std::string dir = g_root + "/failed-" + std::to_string(fails);
        fs::create_directories(dir);
        Program c = start_child(dir, "fails", 0, 0, fails);
        int status = c.wait();
        ASSERT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGKILL) << status << c.err();
        ChildLog before = read_log(dir + "/fails.log");
        ASSERT_EQ(before.done, fails + 1);   // the last commit the game made, failed
        ASSERT_TRUE(fs::exists(dir + "/profile/save-tx/work.pending"));
        int found = -3;
        expect_restart_finds(dir, "restart", before, &found);
        EXPECT_EQ(found, fails + 1);
        std::vector<fs::path> users;   // the child profile's own user
        for (const auto& e : fs::directory_iterator(dir + "/profile/save")) users.push_back(e.path());
        ASSERT_EQ(users.size(), 1u);
        EXPECT_EQ(disk_generation(users[0]), fails + 1);
        EXPECT_TRUE(fs::is_empty(dir + "/profile/save-tx"));   // the restart ended with an Unmount
        fs::remove_all(dir);
    }
}

// Files in the profile where the storage needs folders stop the start-up with the folder named.
TEST_F(save, a_file_where_a_storage_folder_belongs_is_fatal) {
    const char* const cases[] = {"save", "save-tx", "save-backup", "cache"};
    for (const char* name : cases) {
        SCOPED_TRACE(name);
        std::string dir = g_root + "/wrong-" + name;
        write_file(dir + "/profile/" + name, "a file, not a folder");
        Program c = start_child(dir, "start", 0);
        int status = c.wait();
        EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 70) << status;
        // The cache folder comes after the saved game's folder, which then exists but holds no save:
        // no line speaks of a saved game.
        const std::string at = dir + "/profile/" + name;
        const size_t stop = c.err().find("FATAL: fs: cannot create directory " + at + " (" + at + ": File exists)");
        ASSERT_NE(stop, std::string::npos) << c.err();
        const std::string line = c.err().substr(stop, c.err().find('\n', stop) - stop);
        EXPECT_EQ(line.find("saved game"), std::string::npos) << line;
        EXPECT_TRUE(line.ends_with(". Move the file " + at +
                                   " out of the way, or choose another folder with --profile, then start again"))
            << line;
        EXPECT_EQ(read_file(dir + "/profile/" + name), "a file, not a folder");
        fs::remove_all(dir);
    }
}

// A profile that takes no writes (read-only, full: a small disk of its own, or a file-size limit)
// or holds a file where a folder belongs (or a folder where a file belongs): every stop of the
// account and of the profile's folders says what could not be done, the path, the system's reason
// and what to do, and leaves the saved game and a working copy the last run left as they were.
TEST_F(save, every_stop_of_the_profile_names_the_path_the_reason_and_what_to_do) {
    // {P} the profile folder, {D} the folder above it (or above the folders a row puts between), {S}
    // the saved game's folder. {P} lies in a disk folder of its own, on which the full rows mount a
    // small disk.
    const std::string dir = g_root + "/stops", disk = dir + "/disk", profile = disk + "/profile";
    fs::remove_all(dir);
    fs::create_directories(dir);
    {
        Program first = start_child(dir, "first", 1, 0, 0, {}, profile);   // a committed save: generation 1
        const int status = first.wait();
        ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status << first.err();
    }
    const std::string made = dir + "/made";
    fs::rename(profile, made);
    std::string save;
    for (const auto& e : fs::directory_iterator(made + "/save")) save = e.path().filename().string();
    ASSERT_EQ(disk_generation(made + "/save/" + save), 1) << save;
    const std::string uid = "/save/" + save;   // {S} below {P}
    enum Stage { NONE, EMPTY, ACCOUNT, SAVED };
    struct Row {
        const char* name;
        Stage stage;             // what P holds: nothing (no folder), an empty folder, account.uid, a save
        void (*place)(const std::string& p);   // what else P holds, or null
        const char* how;         // QUIL_TEST_SAVE_NO_WRITES, or null
        bool read_only;          // D and every folder below without write permission
        int commits;             // the run's own commits (it writes a generation first)
        const char* want;        // the stop line, {P}, {D} and {S} standing for their paths
        const char* under = "";  // folders between {D} and {P}, which the run is to make
    } rows[] = {
        {"account: a profile folder in a read-only folder", NONE, nullptr, "modes", true, 0,
         "account: cannot create {P} ({P}: Permission denied). Make the folder {D} writable and give its disk free "
         "space, so that the profile folder {P} can be made there"},
        {"account: a profile folder two levels under a read-only folder", NONE, nullptr, "modes", true, 0,
         "account: cannot create {P} ({D}/a: Permission denied). Make the folder {D} writable and give its disk free "
         "space, so that the profile folder {P} can be made there",
         "/a"},
        {"account: a profile folder on a full disk", NONE, nullptr, "full", false, 0,
         "account: cannot create {P} ({P}: No space left on device). Make the folder {D} writable and give its disk "
         "free space, so that the profile folder {P} can be made there"},
        {"account: a file where the profile folder belongs", NONE,
         [](const std::string& p) { write_file(p, "a file"); }, nullptr, false, 0,
         "account: cannot create {P} ({P}: File exists). Move the file {P} out of the way"},
        {"account: the identity in a read-only profile", EMPTY, nullptr, "modes", true, 0,
         "account: persist the local account identity ({P}/account.uid: Permission denied). Make the profile folder "
         "{P} writable and give its disk free space"},
        {"account: the identity on a full disk", EMPTY, nullptr, "full", false, 0,
         "account: persist the local account identity ({P}/account.uid: No space left on device). Make the profile "
         "folder {P} writable and give its disk free space"},
        {"account: a folder where the identity belongs", EMPTY,
         [](const std::string& p) { fs::create_directories(p + "/account.uid/x"); }, nullptr, false, 0,
         "account: persist the local account identity ({P}/account.uid: Is a directory). Move the folder "
         "{P}/account.uid out of the way"},
        {"account: a damaged identity", ACCOUNT,
         [](const std::string& p) { fs::resize_file(p + "/account.uid", 15); }, nullptr, false, 0,
         "account: {P}/account.uid is not a local account identity (16 bytes); put back the account.uid this profile "
         "was made with, or move it away to start with a new local account (the saved games of the old one are then "
         "not shown), then start again"},
        {"fs: the save folder in a read-only profile", ACCOUNT, nullptr, "modes", true, 0,
         "fs: cannot create directory {P}/save ({P}/save: Permission denied). Make the profile folder {P} writable "
         "and give its disk free space"},
        {"fs: the save folder on a full disk", ACCOUNT, nullptr, "full", false, 0,
         "fs: cannot create directory {P}/save ({P}/save: No space left on device). Make the profile folder {P} "
         "writable and give its disk free space"},
        {"fs: a file where the save folder belongs", ACCOUNT,
         [](const std::string& p) { write_file(p + "/save", "x"); }, nullptr, false, 0,
         "fs: cannot create directory {P}/save ({P}/save: File exists). Move the file {P}/save out of the way"},
        {"fs: a file where a folder above the save belongs", ACCOUNT,
         [](const std::string& p) { write_file(p + "/save-tx", "x"); }, nullptr, false, 0,
         "fs: cannot create directory {P}/save-tx ({P}/save-tx: File exists). Move the file {P}/save-tx out of the "
         "way"},
        {"fs: the working copy in a read-only profile", SAVED, nullptr, "modes", true, 0,
         "fs: cannot make the save working copy ({P}/save-tx/work: Permission denied); the saved game in {S} is "
         "unchanged. Make the profile folder {P} writable and give its disk free space"},
        {"fs: the working copy in a read-only profile that holds no save yet", SAVED,
         [](const std::string& p) {
             std::vector<fs::path> files;
             for (const auto& user : fs::directory_iterator(p + "/save"))
                 for (const auto& f : fs::directory_iterator(user.path())) files.push_back(f.path());
             for (const fs::path& f : files) fs::remove_all(f);
         },
         "modes", true, 0,
         "fs: cannot make the save working copy ({P}/save-tx/work: Permission denied). Make the profile folder {P} "
         "writable and give its disk free space"},
        {"fs: the working copy on a full disk", SAVED, nullptr, "full", false, 0,
         "fs: cannot make the save working copy ({P}/save-tx/work: No space left on device); the saved game in {S} is "
         "unchanged. Make the profile folder {P} writable and give its disk free space"},
        {"fs: the working copy past a file-size limit", SAVED, nullptr, "file-limit", false, 0,
         "fs: cannot make the save working copy ({P}/save-tx/work/b.sav: File too large); the saved game in {S} is "
         "unchanged. Make the profile folder {P} writable and give its disk free space"},
        {"fs: the last run's working copy in a read-only profile", SAVED,
         [](const std::string& p) { write_file(p + "/save-tx/work/x.sav", "written after the last Commit"); }, "modes",
         true, 0,
         "fs: cannot delete the old save working copy ({P}/save-tx/work/x.sav: Permission denied); the saved game in "
         "{S} is unchanged. Make the profile folder {P} writable and give its disk free space"},
        {"fs: an unfinished commit in a read-only profile", SAVED,
         [](const std::string& p) { write_file(p + "/save-tx/new/x.sav", "half a commit"); }, "modes", true, 0,
         "fs: cannot delete an unfinished save commit ({P}/save-tx/new/x.sav: Permission denied); the saved game in "
         "{S} is unchanged. Make the profile folder {P} writable and give its disk free space"},
        {"fs: a finished commit to complete in a read-only profile", SAVED,
         [](const std::string& p) {
             for (const auto& e : fs::directory_iterator(p + "/save")) fs::rename(e.path(), p + "/save-tx/new");
             write_file(p + "/save-tx/new.complete", "complete\n");
         },
         "modes", true, 0,
         "fs: cannot complete an interrupted save commit ({S}: Permission denied); the saved game waits in "
         "{P}/save-tx/new for the next start. Make the profile folder {P} writable and give its disk free space"},
        {"fs: a replaced save to roll back in a read-only profile", SAVED,
         [](const std::string& p) {
             for (const auto& e : fs::directory_iterator(p + "/save")) fs::rename(e.path(), p + "/save-tx/old");
         },
         "modes", true, 0,
         "fs: cannot roll back an interrupted save commit ({S}: Permission denied); the saved game waits in "
         "{P}/save-tx/old for the next start. Make the profile folder {P} writable and give its disk free space"},
        {"fs: a disk that fills while the game writes its first save", ACCOUNT, nullptr, "full:65536", false, 1,
         "fs: host save write failure ({P}/save-tx/work/b.sav: No space left on device). Make the profile folder {P} "
         "writable and give its disk free space"},
    };
    std::vector<std::string> skipped;
    for (const Row& r : rows) {
        SCOPED_TRACE(r.name);
        const std::string prof = disk + r.under + "/profile";
        fs::remove_all(disk);
        fs::remove_all(dir + "/seed");
        fs::create_directories(disk);
        if (r.stage == EMPTY) fs::create_directories(prof);
        if (r.stage == ACCOUNT) {
            fs::create_directories(prof);
            fs::copy_file(made + "/account.uid", prof + "/account.uid");
        }
        if (r.stage == SAVED) fs::copy(made, prof, fs::copy_options::recursive);
        if (r.place) r.place(prof);
        const bool full = r.how && !strncmp(r.how, "full", 4);
        if (full) {   // the small disk starts with what the disk folder holds
            fs::rename(disk, dir + "/seed");
            fs::create_directories(disk);
        }
        auto walk = [&](fs::perms p, fs::perm_options o) {
            fs::permissions(disk, p, o);
            for (const auto& e : fs::recursive_directory_iterator(disk)) {
                if (e.is_directory()) fs::permissions(e.path(), p, o);
            }
        };
        const auto writable = fs::perms::owner_write | fs::perms::group_write | fs::perms::others_write;
        if (r.read_only) walk(writable, fs::perm_options::remove);
        std::vector<std::string> env;
        if (r.how) env.push_back(std::string("QUIL_TEST_SAVE_NO_WRITES=") + r.how);
        Program start = start_child(dir, "start", r.commits, 0, 0, env, prof);
        const int status = start.wait();
        const std::string err = start.err();
        if (r.read_only) walk(fs::perms::owner_write, fs::perm_options::add);
        if (full && WIFEXITED(status) && WEXITSTATUS(status) == 9) {
            skipped.push_back(r.name);   // no disk of its own for the run: not judged
            continue;
        }
        EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 70) << status << err;
        std::string want = std::string("FATAL: ") + r.want;
        if (want.find(", then start again") == std::string::npos)
            want += ", or choose another folder with --profile, then start again";
        for (const auto& [from, to] : {std::pair<std::string, std::string>{"{S}", prof + uid}, {"{P}", prof},
                                       {"{D}", disk}}) {
            for (size_t at = want.find(from); at != std::string::npos; at = want.find(from, at + to.size()))
                want.replace(at, from.size(), to);
        }
        EXPECT_NE(err.find(want + "\n"), std::string::npos) << "want: " << want << "\n" << err;
        if (full) continue;   // the small disk went with the run
        if (r.stage == SAVED && r.place == nullptr) {
            EXPECT_EQ(disk_generation(prof + uid), 1);
        }
        for (const char* waits : {"/save-tx/new", "/save-tx/old"}) {   // a saved game waiting for the next start
            if (fs::exists(prof + waits + "/a.sav")) {
                EXPECT_EQ(disk_generation(prof + waits), 1) << waits;
            }
        }
        if (fs::exists(prof + "/save-tx/work/x.sav")) {
            EXPECT_EQ(read_file(prof + "/save-tx/work/x.sav"), "written after the last Commit");
        }
    }
    fs::remove_all(dir);
    if (!skipped.empty()) {
        std::string list;
        for (const std::string& n : skipped) list += "\n  " + n;
        GTEST_SKIP() << skipped.size() << " of " << std::size(rows)
                     << " rows not judged: a small disk of its own needs a private mount (root):" << list;
    }
}

}  // namespace
