// Save data: the profile's storage folders, the working copy behind the save mount, and the
// commit that publishes it as a transaction. The commit builds a complete new tree next to the
// committed one (unchanged files as hard links), marks it complete, then swaps it in with two
// renames; the start-up recovery finishes or rolls back a commit that a dead process left. A
// failed commit keeps a copy of the working copy as it was, which a retry or the next start
// commits: later writes the game made without a Commit are never part of it.
#include <algorithm>
#include <cerrno>
#include <csignal>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "runtime/fs/fs_host.h"
#include "runtime/services/ov_system.h"
#include "runtime/core/rt.h"
#include "runtime/kernel/svc.h"


PlatMutex tx_lock;

namespace {

constexpr uint64_t MIB = 1ull << 20;
constexpr char kDropped[] = ".dropped-";   // prefix of a backup being deleted

char profile[1024];
char save_root[FS_PATH], tx_root[FS_PATH], work_root[FS_PATH], backup_root[FS_PATH];
char new_root[FS_PATH], old_root[FS_PATH], done_mark[FS_PATH], temp_root[FS_PATH];
// Present while changes the game committed wait for a commit that makes them durable. It names the
// kept tree that holds them ("work.kept.1\n" or "work.kept.2\n"); any other text means the working
// copy itself (when no copy could be kept).
char pending_mark[FS_PATH];
const char* const kKeptNames[2] = {"work.kept.1", "work.kept.2"};
char kept_root[2][FS_PATH];
// Guarded by tx_lock: the kept tree the marker names, and the one a retry in this process
// commits (they differ only when the marker could not be written); 1 or 2, 0 for none.
int marked_slot, kept_slot;
int storage_started, storage_ready;
PlatOnce ready_once;

int save_writers;         // save files open for writing, plus one while a commit is scheduled or running
int save_dirty;           // the working copy has changes the committed save lacks
int64_t save_changed_ns;  // time of the last change
int save_mounts;          // open M_SAVE mounts (tx_lock)
int quiet_commits;

// Guarded by pend_lock.
PlatMutex pend_lock;
PlatCond pend_cv;
int commit_pending;   // a commit is scheduled or running
int commit_failed;    // the last commit failed: its changes wait in the kept tree (or the working copy)
int save_active;      // changes of the working copy in progress
int changed_after_fail;   // the working copy changed after the last failed commit of it

// Test hooks; the commit reads them under tx_lock.
int tx_crash_at, tx_step, tx_dead, fail_commits;
char fail_syncs_of[FS_PATH];   // flushes of this folder fail

// QUIL_TEST_SAVE_KILL=n: the process kills itself at its n-th durable commit step (tx_lock).
int kill_at, kill_steps;

struct CopyCount {
    int files, linked;
    uint64_t bytes;
};

[[noreturn]] void no_profile() {
    rt_fatal("fs: profile path (none given); choose a folder with --profile, then start again");
}

// A profile folder whose paths do not fit in limit bytes stops the start.
[[noreturn]] void too_long(const char* fatal_text, const char* folder, size_t limit) {
    rt_fatal("%s (the paths under the profile folder %s are longer than %d bytes); choose a folder with a shorter "
             "path with --profile, then start again",
             fatal_text, folder, (int)limit - 1);
}

void path_fmt(char* out, const char* fatal_text, const char* fmt, ...) __attribute__((format(printf, 3, 4)));
void path_fmt(char* out, const char* fatal_text, const char* fmt, ...) {
    va_list ap;
    va_start(ap, fmt);
    int n = vsnprintf(out, FS_PATH, fmt, ap);
    va_end(ap);
    if (n < 0 || n >= (int)FS_PATH) too_long(fatal_text, profile, FS_PATH);
}

void make_dirs(const char* path) {
    char buf[FS_PATH];
    path_fmt(buf, "fs: profile path", "%s", path);
    for (size_t i = 1; buf[i]; i++)
        if (buf[i] == '/' && buf[i - 1] != ':') {
            buf[i] = 0;
            plat_fs_mkdir(buf);
            buf[i] = '/';
        }
    int e = plat_fs_mkdir(buf);
    const int err = errno;
    if (e != PLAT_FS_OK && !(e == PLAT_FS_EXISTS && plat_dir_exists(buf))) {
        char message[FS_PATH + 40];
        snprintf(message, sizeof message, "fs: cannot create directory %s", buf);
        fs_profile_fatal(message, buf, err, nullptr);
    }
}

// Flushes a folder's entries; 0 or -1.
int sync_dir(const char* dir) {
    if (fail_syncs_of[0] && strcmp(dir, fail_syncs_of) == 0) return -1;
    return plat_fs_sync_dir(dir) == PLAT_FS_OK ? 0 : -1;
}

int sync_parent(const char* path) {
    char dir[FS_PATH];
    snprintf(dir, sizeof dir, "%s", path);
    char* slash = strrchr(dir, '/');
    if (!slash) return -1;
    *slash = 0;
    return sync_dir(slash == dir ? "/" : dir);
}

// A durable folder rename, retried while another process holds the folder; both parent folders
// are flushed afterwards. 0; -1 when nothing moved; -2 when it moved but a flush failed, so the
// move may not survive a crash.
int move_dir(const char* from, const char* to) {
    int e;
    for (int tries = 0;; tries++) {
        e = plat_fs_rename(from, to, 0);
        if (e != PLAT_FS_BUSY || tries == 40) break;
        plat_sleep_ms(50);
    }
    if (e != PLAT_FS_OK) return fs_failure(to);
    const int to_ok = sync_parent(to), from_ok = sync_parent(from);
    return to_ok || from_ok ? -2 : 0;
}

// A marker file written and flushed with its folder; 0 or -1.
int write_flushed(const char* path, const char* text) {
    return plat_file_write_atomic(path, text, strlen(text)) && sync_parent(path) == 0 ? 0 : -1;
}

// Removes a marker file and flushes its folder; 0 or -1.
int remove_flushed(const char* path) {
    if (plat_fs_kind(path) == PLAT_FS_MISSING) return 0;
    if (plat_fs_unlink(path) != PLAT_FS_OK) return -1;
    return sync_parent(path);
}

// The completion marker says that new_root holds a whole, flushed tree.
int write_mark() { return write_flushed(done_mark, "complete\n"); }
int clear_mark() { return remove_flushed(done_mark); }

// A durable step of the commit done; 1 when the commit stops here as if the process died.
int crash_point() {
    if (kill_at && ++kill_steps == kill_at) raise(SIGKILL);
    if (!tx_crash_at) return 0;
    if (++tx_step >= tx_crash_at) tx_dead = 1;
    return tx_dead;
}

int local_user(const uint64_t* user) {
    uint64_t uid[2];
    account_uid(uid);
    return user && user[0] == uid[0] && user[1] == uid[1];
}

// ---------------------------------------------------------------------------------------------
// Tree copy

// Equal sizes and bytes; any read error counts as different.
bool same_content(const char* a, const char* b) {
    int e;
    PlatFile* fa = plat_fs_open(a, 0, &e);
    PlatFile* fb = fa ? plat_fs_open(b, 0, &e) : nullptr;
    PlatFileId ia, ib;
    bool same = false;
    if (fb && plat_file_id(fa, &ia) && plat_file_id(fb, &ib) && ia.size == ib.size) {
        char* buf = (char*)malloc(2 * MIB);
        if (!buf) rt_fatal("fs: compare buffer");
        for (uint64_t off = 0;;) {
            int64_t na = plat_file_pread(fa, buf, MIB, off), nb = plat_file_pread(fb, buf + MIB, MIB, off);
            if (na < 0 || na != nb || memcmp(buf, buf + MIB, (size_t)na) != 0) break;
            if (na == 0) {
                same = true;
                break;
            }
            off += (uint64_t)na;
        }
        free(buf);
    }
    plat_file_close(fa);
    plat_file_close(fb);
    return same;
}

int copy_file(const char* src, const char* dst, int durable, CopyCount* n) {
    int e;
    PlatFile* in = plat_fs_open(src, 0, &e);
    if (!in) return fs_failure(src);
    PlatFile* out = plat_fs_create(dst, &e);
    if (!out) {
        fs_failure(dst);
        plat_file_close(in);
        return -1;
    }
    char* buf = (char*)malloc(MIB);
    if (!buf) rt_fatal("fs: copy buffer");
    int ok = 1;
    for (uint64_t off = 0;;) {
        int64_t r = plat_file_pread(in, buf, MIB, off);
        if (r <= 0) {
            ok = r == 0;
            if (!ok) fs_failure(src);
            break;
        }
        if (plat_file_pwrite(out, buf, (uint32_t)r, off) != r) {
            ok = 0;
            fs_failure(dst);
            break;
        }
        off += (uint64_t)r;
        n->bytes += (uint64_t)r;
    }
    if (ok && durable && !plat_file_fsync(out)) {
        ok = 0;
        fs_failure(dst);
    }
    free(buf);
    plat_file_close(in);
    plat_file_close(out);
    return ok ? 0 : -1;
}

enum CopyMode {
    COPY_PLAIN,
    COPY_FLUSHED,   // every file and folder flushed to disk
    COPY_STEPS,     // flushed, and a crash point after each file
};

// Copies src into the new folder dst. With a base, files equal to the base's file of the same
// name become hard links to it. 0 or -1.
int copy_tree(const char* src, const char* dst, const char* base, CopyMode mode, CopyCount* n) {
    const int durable = mode != COPY_PLAIN;
    if (plat_fs_mkdir(dst) != PLAT_FS_OK) return fs_failure(dst);
    Listing l = {};
    int r = plat_fs_list(src, listing_add, &l) == PLAT_FS_OK ? 0 : fs_failure(src);
    for (int i = 0; i < l.n && r == 0; i++) {
        const Listed& e = l.e[i];
        if (e.kind == PLAT_FS_LINK) continue;
        char* s = path_join(src, e.name);
        char* d = path_join(dst, e.name);
        char* b = base ? path_join(base, e.name) : nullptr;
        int bk = b ? plat_fs_kind(b) : PLAT_FS_MISSING;
        if (e.kind == PLAT_FS_DIR) {
            r = copy_tree(s, d, bk == PLAT_FS_MISSING ? nullptr : b, mode, n);
        } else {
            if (bk == PLAT_FS_FILE && same_content(s, b) && plat_fs_link(b, d) == PLAT_FS_OK)
                n->linked++;
            else
                r = copy_file(s, d, durable, n);
            if (r == 0) {
                n->files++;
                if (mode == COPY_STEPS && crash_point()) r = -1;
            }
        }
        free(s);
        free(d);
        free(b);
    }
    listing_free(&l);
    if (r == 0 && durable && sync_dir(dst)) r = fs_failure(dst);
    return r;
}

// ---------------------------------------------------------------------------------------------
// Backups and recovery

void backup_name(char* out, size_t cap) {
    uint64_t now = plat_unix_time_ns();
    struct tm t = {};
    plat_gmtime((int64_t)(now / 1000000000ull), &t);
    snprintf(out, cap, "%04d%02d%02d-%02d%02d%02d-%03u", t.tm_year + 1900, t.tm_mon + 1, t.tm_mday, t.tm_hour,
             t.tm_min, t.tm_sec, (unsigned)(now / 1000000ull % 1000));
}

// Moves a replaced save (old_root) into save-backup, then keeps the three newest backups (also
// when a process died between the move and the pruning).
void rotate_backup() {
    if (plat_dir_exists(old_root)) {
        char stamp[48], dst[FS_PATH];
        backup_name(stamp, sizeof stamp);
        path_fmt(dst, "fs: save path", "%s/%s", backup_root, stamp);
        for (int k = 1; plat_fs_kind(dst) != PLAT_FS_MISSING; k++)
            path_fmt(dst, "fs: save path", "%s/%s-%d", backup_root, stamp, k);
        if (move_dir(old_root, dst) == -1) {
            rt_log("fs: cannot move the replaced save to save-backup; deleted");
            remove_tree(old_root);
        }
    }
    Listing l = {};
    plat_fs_list(backup_root, listing_add, &l);
    std::vector<const char*> names;   // the backups, all of them: a cut list could drop the newest
    for (int i = 0; i < l.n; i++) {
        const char* s = l.e[i].name;
        if (!strncmp(s, kDropped, sizeof kDropped - 1)) {
            char* p = path_join(backup_root, s);   // left by a process that died while deleting it
            remove_tree(p);
            free(p);
        } else if (l.e[i].kind == PLAT_FS_DIR && s[0] >= '0' && s[0] <= '9') {
            names.push_back(s);
        }
    }
    std::sort(names.begin(), names.end(), [](const char* a, const char* b) { return strcmp(a, b) < 0; });
    for (size_t i = 0; i + 3 < names.size(); i++) {
        // Renamed before it is deleted: a process that dies meanwhile leaves no partial backup.
        char* p = path_join(backup_root, names[i]);
        char dropped[FS_PATH];
        path_fmt(dropped, "fs: save path", "%s/%s%s", backup_root, kDropped, names[i]);
        remove_tree(plat_fs_rename(p, dropped, 0) == PLAT_FS_OK ? dropped : p);
        free(p);
    }
    listing_free(&l);
}

uint32_t commit_body(int retry);

// The slot the marker names: 1 or 2, 0 for the working copy itself.
int read_marked_slot() {
    size_t size = 0;
    char* text = (char*)plat_file_read(pending_mark, &size);
    int slot = 0;
    for (int i = 0; text && i < 2; i++) {
        const size_t len = strlen(kKeptNames[i]);
        if (size == len + 1 && memcmp(text, kKeptNames[i], len) == 0 && text[len] == '\n') slot = i + 1;
    }
    free(text);
    return slot;
}

// At start-up: the changes a failed commit kept, committed now; kept for the next commit (at
// Unmount, the next mount's Commit or the end of the run) when this one fails too.
void retry_kept_commit() {
    __atomic_store_n(&save_dirty, 1, __ATOMIC_RELEASE);
    const uint32_t r = commit_body(1);
    if (r == FS_OK) {
        if (remove_tree(work_root)) rt_log("fs: save working copy not fully deleted");
        rt_log("host save recovery: the kept working copy is committed");
        return;
    }
    plat_mutex_lock(&pend_lock);
    commit_failed = 1;
    plat_mutex_unlock(&pend_lock);
    rt_log("host save recovery: committing the kept working copy failed; it is kept for the next commit");
}

// What stands where the storage needs a folder or a file, for the reason err gave about path:
// the file at path or above it, or the folder at path. false for none.
bool in_the_way(const char* path, int err, char* out, const char** what) {
    const int kind = plat_fs_kind(path);
    if (err == EISDIR && kind == PLAT_FS_DIR) {
        *what = "folder";
        snprintf(out, FS_PATH, "%s", path);
        return true;
    }
    if (err == EEXIST && kind != PLAT_FS_DIR && kind != PLAT_FS_MISSING) {
        *what = "file";
        snprintf(out, FS_PATH, "%s", path);
        return true;
    }
    if (err != ENOTDIR) return false;
    snprintf(out, FS_PATH, "%s", path);
    for (char* slash = strchr(out + 1, '/');; slash = strchr(slash + 1, '/')) {
        if (slash) *slash = 0;
        const int k = plat_fs_kind(out);
        if (k == PLAT_FS_FILE || k == PLAT_FS_LINK) {
            *what = "file";
            return true;
        }
        if (!slash) return false;
        *slash = '/';
    }
}

}  // namespace

void fs_profile_fatal(const char* message, const char* path, int err, const char* state) {
    const char* folder = profile[0] ? profile : rt_config()->profile ? rt_config()->profile : "";
    char said[FS_PATH + 200];
    if (state)
        snprintf(said, sizeof said, "; %s", state);
    else if (save_root[0] && plat_file_list(save_root, "", [](const char*, void*) { return 0; }, nullptr))
        snprintf(said, sizeof said, "; the saved game in %s is unchanged", save_root);   // a folder with a save in it
    else
        said[0] = 0;
    char way[FS_PATH], todo[3 * FS_PATH];
    const char* what = nullptr;
    if (in_the_way(path, err, way, &what)) {
        snprintf(todo, sizeof todo, "Move the %s %s out of the way", what, way);
    } else if (plat_dir_exists(folder)) {
        snprintf(todo, sizeof todo, "Make the profile folder %s writable and give its disk free space", folder);
    } else {
        // The nearest folder that exists, where the profile folder is to be made.
        char above[FS_PATH];
        snprintf(above, sizeof above, "%s", folder);
        for (char* slash; !plat_dir_exists(above) && (slash = strrchr(above, '/'));)
            *(slash == above ? slash + 1 : slash) = 0;
        snprintf(todo, sizeof todo,
                 "Make the folder %s writable and give its disk free space, so that the profile folder %s can be made "
                 "there",
                 above, folder);
    }
    rt_fatal("%s (%s: %s)%s. %s, or choose another folder with --profile, then start again", message, path,
             err ? strerror(err) : "no reason given", said, todo);
}

namespace {

void save_recover() {
    bool s = plat_dir_exists(save_root), n = plat_dir_exists(new_root), o = plat_dir_exists(old_root);
    bool complete = n && plat_file_exists(done_mark);
    const char* nothing = "nothing to recover";
    const char* what = nothing;
    char waits[FS_PATH + 64];
    snprintf(waits, sizeof waits, "the saved game waits in %s for the next start", complete ? new_root : old_root);
    const char* unfinished = "fs: cannot delete an unfinished save commit";
    fs_failure_reset();
    if (s && n) {
        if (remove_tree(new_root)) fs_failure_fatal(unfinished, nullptr);
        what = "rolled back an unfinished commit";
    } else if (s && o) {
        what = "moved the save an interrupted commit replaced to save-backup";
    } else if (complete) {
        if (move_dir(new_root, save_root) == -1)
            fs_failure_fatal("fs: cannot complete an interrupted save commit", waits);
        what = "completed an interrupted commit";
    } else if (n && !o) {
        // A partial tree and no committed save to fall back on.
        if (remove_tree(new_root)) fs_failure_fatal(unfinished, nullptr);
        what = "rolled back an unfinished commit";
    } else if (o) {
        if (n && remove_tree(new_root)) fs_failure_fatal(unfinished, waits);
        if (move_dir(old_root, save_root) == -1)
            fs_failure_fatal("fs: cannot roll back an interrupted save commit", waits);
        what = "rolled back an interrupted commit";
    }
    const int cleared = clear_mark(), err = errno;
    if (plat_fs_kind(done_mark) != PLAT_FS_MISSING)
        fs_profile_fatal(unfinished, done_mark, cleared ? err : 0, nullptr);
    rotate_backup();
    // Left by processes that died while writing a marker.
    const int stale = plat_file_clean_temps(done_mark) + plat_file_clean_temps(pending_mark);
    if (stale) rt_log("host save recovery: removed %d stale temporary files from %s", stale, tx_root);
    const bool pending = plat_file_exists(pending_mark);
    marked_slot = kept_slot = pending ? read_marked_slot() : 0;
    for (int i = 0; i < 2; i++)
        if (i + 1 != kept_slot && plat_fs_kind(kept_root[i]) != PLAT_FS_MISSING && remove_tree(kept_root[i]))
            rt_log("fs: %s not fully deleted", kept_root[i]);
    // A marker naming a tree that is gone outlived the commit that made its changes durable.
    const char* kept = kept_slot ? kept_root[kept_slot - 1] : work_root;
    if (pending && plat_fs_kind(kept) != PLAT_FS_MISSING) {
        // The working copy beside a kept tree holds only what the game wrote after it.
        fs_failure_reset();
        if (kept != work_root && plat_fs_kind(work_root) != PLAT_FS_MISSING && remove_tree(work_root))
            fs_failure_fatal("fs: cannot delete the old save working copy", nullptr);
        rt_log("host save recovery: %s; committing the working copy a failed commit kept", what);
        retry_kept_commit();
        return;
    }
    marked_slot = kept_slot = 0;
    const bool work = plat_fs_kind(work_root) != PLAT_FS_MISSING;
    if (work) {
        fs_failure_reset();
        if (remove_tree(work_root)) fs_failure_fatal("fs: cannot delete the old save working copy", nullptr);
        if (what == nothing) what = "deleted the last run's working copy (changes after its last Commit)";
    }
    remove_flushed(pending_mark);
    rt_log("host save recovery: %s", what);
}

void storage_start(void*) {
    __atomic_store_n(&storage_started, 1, __ATOMIC_RELEASE);
    char kill_step[16];
    if (plat_getenv("QUIL_TEST_SAVE_KILL", kill_step, sizeof kill_step)) kill_at = atoi(kill_step);
    if (kill_at > 0)
        rt_log("fs: QUIL_TEST_SAVE_KILL: the process kills itself at durable commit step %d", kill_at);
    else
        kill_at = 0;
    if (!profile[0]) {
        const char* p = rt_config()->profile;
        if (!p) no_profile();
        if (strlen(p) >= sizeof profile) too_long("fs: profile path", p, sizeof profile);
        strcpy(profile, p);
    }
    make_dirs(profile);
    uint64_t uid[2];
    account_uid(uid);
    char dir[FS_PATH];
    path_fmt(dir, "fs: profile path", "%s/save", profile);
    make_dirs(dir);
    path_fmt(save_root, "fs: save path", "%s/save/%016llx%016llx", profile, (unsigned long long)uid[1],
             (unsigned long long)uid[0]);
    path_fmt(tx_root, "fs: save path", "%s/save-tx", profile);
    path_fmt(work_root, "fs: save path", "%s/work", tx_root);
    path_fmt(backup_root, "fs: save path", "%s/save-backup", profile);
    make_dirs(tx_root);
    make_dirs(backup_root);
    path_fmt(new_root, "fs: save path", "%s/new", tx_root);
    path_fmt(old_root, "fs: save path", "%s/old", tx_root);
    path_fmt(done_mark, "fs: save path", "%s/new.complete", tx_root);
    path_fmt(pending_mark, "fs: save path", "%s/work.pending", tx_root);
    for (int i = 0; i < 2; i++) path_fmt(kept_root[i], "fs: save path", "%s/%s", tx_root, kKeptNames[i]);
    plat_mutex_lock(&tx_lock);
    save_recover();
    plat_mutex_unlock(&tx_lock);
    make_dirs(save_root);
    path_fmt(temp_root, "fs: profile path", "%s/temp", profile);
    remove_tree(temp_root);
    make_dirs(temp_root);
    path_fmt(dir, "fs: profile path", "%s/cache", profile);
    make_dirs(dir);
    __atomic_store_n(&storage_ready, 1, __ATOMIC_RELEASE);
    rt_log("host save storage: %s", save_root);
}

// ---------------------------------------------------------------------------------------------
// The commit

// Steps 1-11 of a commit of the tree src; tx_lock held, the commit scheduled (commit_pending set).
uint32_t commit_steps(const char* src) {
    // Changes that began before the commit was scheduled end before anything is copied.
    plat_mutex_lock(&pend_lock);
    while (save_active) plat_cond_wait(&pend_cv, &pend_lock);
    plat_mutex_unlock(&pend_lock);

    uint64_t t0 = plat_now_ns();
    CopyCount n = {};
    tx_dead = 0;
    tx_step = 0;
    rotate_backup();
    bool had_save = plat_dir_exists(save_root);
    if (clear_mark() || remove_tree(new_root)) {
        rt_log("fs: save commit: cannot clear %s; committed save unchanged", tx_root);
        return FS_INVALID;
    }
    int copy = copy_tree(src, new_root, had_save ? save_root : nullptr, COPY_STEPS, &n);
    if (copy == 0 && fail_commits > 0) {
        fail_commits--;
        copy = -1;
    }
    if (copy) {
        if (tx_dead) return FS_INVALID;
        rt_log("fs: save commit: copying the working copy failed; committed save unchanged");
        remove_tree(new_root);
        return FS_INVALID;
    }
    if (write_mark()) {
        rt_log("fs: save commit: cannot mark the new save complete; committed save unchanged");
        remove_tree(new_root);
        return FS_INVALID;
    }
    if (crash_point()) return FS_INVALID;
    const int away = had_save ? move_dir(save_root, old_root) : 0;
    bool flushed = away != -2;
    if (away == -1) {
        rt_log("fs: save commit: cannot move the committed save; committed save unchanged");
        clear_mark();
        remove_tree(new_root);
        return FS_INVALID;
    }
    if (crash_point()) return FS_INVALID;
    fs_failure_reset();
    const int in = move_dir(new_root, save_root);
    flushed = flushed && in != -2;
    if (in == -1) {
        if (had_save && move_dir(old_root, save_root) == -1)
            fs_failure_fatal("fs: save commit: cannot swap in the new save", "the next start completes it");
        rt_log("fs: save commit: cannot swap in the new save; committed save unchanged");
        clear_mark();
        remove_tree(new_root);
        return FS_INVALID;
    }
    if (crash_point()) return FS_INVALID;
    clear_mark();
    rotate_backup();
    if (!flushed) {
        // In place, but a crash could still bring the old save back: not durable, so the changes
        // stay owed.
        rt_log("fs: save commit: a folder flush failed; the new save is in place but not known to be durable");
        return FS_INVALID;
    }
    __atomic_store_n(&save_dirty, 0, __ATOMIC_RELEASE);
    rt_log("fs commit save: %d files, %d changed (%.1f MiB written), %d unchanged linked, in %.0f ms", n.files,
           n.files - n.linked, (double)n.bytes / MIB, n.linked, (double)(plat_now_ns() - t0) / 1e6);
    return FS_OK;
}

// After a failed commit of the working copy: a flushed copy of it as it is now (files equal to the
// committed save's linked, the rest copied: the working copy's files are written in place), and the
// marker naming that copy, so that retries commit this state and no later write. No change begins
// before the commit has ended, so until the copy is made the marker names the working copy itself.
void keep_failed() {
    const int was = marked_slot, slot = was == 1 ? 2 : 1;   // never the tree the marker may name
    const bool marked = write_flushed(pending_mark, "pending\n") == 0;
    if (!marked)
        rt_log("fs: save commit: cannot write %s; the changes of the failed commit are lost if the process ends "
               "before a commit succeeds",
               pending_mark);
    const char* dst = kept_root[slot - 1];
    const char* base = plat_dir_exists(save_root) ? save_root : nullptr;
    CopyCount n = {};
    const bool copied = !remove_tree(dst) && !copy_tree(work_root, dst, base, COPY_FLUSHED, &n) && !sync_dir(tx_root);
    if (!copied) {
        rt_log("fs: save commit: cannot keep a copy of the working copy; it is kept as it stands, with any later "
               "change");
        remove_tree(dst);
    }
    kept_slot = copied ? slot : 0;   // what retries in this process commit
    if (!marked) return;             // the marker names what it named before
    marked_slot = 0;
    char text[32];
    snprintf(text, sizeof text, "%s\n", kKeptNames[slot - 1]);
    if (copied && write_flushed(pending_mark, text) == 0)
        marked_slot = slot;
    else if (copied)
        rt_log("fs: save commit: cannot write %s; the next start commits the working copy as it stands", pending_mark);
    if (was && was != marked_slot) remove_tree(kept_root[was - 1]);
}

// A commit, of the working copy or (a retry) of the tree a failed commit kept; tx_lock held, the
// commit scheduled. The pending marker follows its outcome: gone after a durable commit, written
// after a failed commit of the working copy.
uint32_t commit_body(int retry) {
    const char* src = retry && kept_slot ? kept_root[kept_slot - 1] : work_root;
    const uint32_t r = commit_steps(src);
    if (tx_dead) return r;   // the simulated crash leaves the disk as it stands
    plat_mutex_lock(&pend_lock);
    const int later = changed_after_fail;
    if (src == work_root) changed_after_fail = 0;
    plat_mutex_unlock(&pend_lock);
    if (r == FS_OK) {
        if (remove_flushed(pending_mark)) rt_log("fs: save commit: cannot delete %s", pending_mark);
        for (const char* k : kept_root)
            if (plat_fs_kind(k) != PLAT_FS_MISSING) remove_tree(k);
        marked_slot = kept_slot = 0;
        // What the game wrote after the failed commit is still to be committed.
        if (src != work_root && later) __atomic_store_n(&save_dirty, 1, __ATOMIC_RELEASE);
    } else if (src == work_root) {
        keep_failed();
    }
    return r;
}

// After a failed retry (tx_lock held): the tree the next start commits the owed changes from, when
// the marker on disk names the tree that the retries commit and it is there; null when it commits
// none of them, or older ones.
const char* next_start_tree() {
    const char* tree = kept_slot ? kept_root[kept_slot - 1] : work_root;
    const bool named = marked_slot == kept_slot && plat_file_exists(pending_mark) && read_marked_slot() == kept_slot;
    return named && plat_fs_kind(tree) == PLAT_FS_DIR ? tree : nullptr;
}

// Takes the commit's place in the queue; pend_lock held and no commit scheduled.
void commit_schedule_locked() {
    commit_pending = 1;
    save_writers_add(1);
}

// Step 12 apart from releasing tx_lock.
void commit_end(uint32_t r) {
    save_writers_add(-1);
    plat_mutex_lock(&pend_lock);
    commit_pending = 0;
    commit_failed = r != FS_OK;
    plat_cond_broadcast(&pend_cv);
    plat_mutex_unlock(&pend_lock);
}

uint32_t commit_run(int retry, bool own_thread = false) {
    plat_mutex_lock(&tx_lock);
    uint32_t r = commit_body(retry);
    plat_mutex_unlock(&tx_lock);
    // The commit thread ends with the commit: whoever waited for it (the end of the process too)
    // learns of its end first.
    if (own_thread) plat_thread_ending();
    commit_end(r);
    return r;
}

void commit_main(void*) { commit_run(0, true); }

}  // namespace

// ---------------------------------------------------------------------------------------------
// Between the files of the file-system host

void storage_init() { plat_once(&ready_once, storage_start, nullptr); }

const char* fs_profile() { return profile; }

void save_writers_add(int delta) { __atomic_add_fetch(&save_writers, delta, __ATOMIC_ACQ_REL); }

void save_wait_commit() {
    plat_mutex_lock(&pend_lock);
    while (commit_pending) plat_cond_wait(&pend_cv, &pend_lock);
    plat_mutex_unlock(&pend_lock);
}

void SaveChange::begin() {
    if (held) return;
    plat_mutex_lock(&pend_lock);
    while (commit_pending) plat_cond_wait(&pend_cv, &pend_lock);
    save_active++;
    if (commit_failed) changed_after_fail = 1;
    __atomic_store_n(&save_changed_ns, (int64_t)plat_now_ns(), __ATOMIC_RELEASE);
    __atomic_store_n(&save_dirty, 1, __ATOMIC_RELEASE);
    plat_mutex_unlock(&pend_lock);
    held = 1;
}

SaveChange::~SaveChange() {
    if (!held) return;
    plat_mutex_lock(&pend_lock);
    if (--save_active == 0) plat_cond_broadcast(&pend_cv);
    plat_mutex_unlock(&pend_lock);
}

// The save side of Unmount: tx_lock held, the mount freed.
void save_unmounted() {
    if (save_mounts > 0) save_mounts--;
    if (save_mounts > 0) return;
    plat_mutex_lock(&pend_lock);
    int scheduled = commit_pending, retry = !scheduled && commit_failed;
    if (retry) commit_schedule_locked();
    plat_mutex_unlock(&pend_lock);
    if (scheduled) {
        // Another thread's commit waits for tx_lock; it takes the working copy as it stands.
        rt_log("fs: save unmounted while a commit waits; the working copy stays for it");
        return;
    }
    if (retry) {
        rt_log("fs: save unmounted after a failed commit; committing again");
        uint32_t r = commit_body(1);
        commit_end(r);
        if (r) {
            if (const char* tree = next_start_tree())
                rt_log("fs: the save commit failed again; the working copy is kept for the next commit, and %s keeps "
                       "its changes for the next start",
                       tree);
            else
                rt_log("fs: the save commit failed again; the working copy is kept for the next commit, and its "
                       "changes are lost if the game ends before a commit succeeds");
            return;
        }
    }
    if (__atomic_exchange_n(&save_dirty, 0, __ATOMIC_ACQ_REL)) rt_log("fs: save unmounted without Commit; changes discarded");
    if (remove_tree(work_root)) rt_log("fs: save working copy not fully deleted (a file still open?)");
}

// ---------------------------------------------------------------------------------------------
// Overrides

void ov_mount_save(Cpu* c) {
    const char* name = (const char*)(uintptr_t)c->x[0];
    storage_init();
    if (!local_user((const uint64_t*)(uintptr_t)c->x[1])) {
        c->x[0] = FS_TARGET;
        return;
    }
    plat_mutex_lock(&tx_lock);
    int built = 0;
    if (save_mounts == 0) {
        plat_mutex_lock(&pend_lock);
        // A scheduled commit takes the working copy as it stands; after a failed one the game sees
        // what it committed, the kept tree, without what it wrote later.
        const int pending = commit_pending, failed = commit_failed;
        const char* from = !pending && failed && kept_slot ? kept_root[kept_slot - 1] : save_root;
        int keep = (pending || failed) && from == save_root && plat_dir_exists(work_root);
        if (from != save_root) changed_after_fail = 0;
        plat_mutex_unlock(&pend_lock);
        if (keep) {
            rt_log("host save working copy: kept with the changes of a commit still to be made");
        } else {
            CopyCount n = {};
            fs_failure_reset();
            if (remove_tree(work_root) || copy_tree(from, work_root, nullptr, COPY_PLAIN, &n))
                fs_failure_fatal("fs: cannot make the save working copy", nullptr);
            if (from != save_root) {
                __atomic_store_n(&save_dirty, 1, __ATOMIC_RELEASE);
                rt_log("host save working copy: kept with the changes of a commit still to be made");
            }
            rt_log("host save working copy: %d files, %.1f MiB", n.files, (double)n.bytes / MIB);
            built = 1;
        }
    }
    uint32_t r = mount_add(name, M_SAVE, work_root);
    if (r == FS_OK)
        save_mounts++;
    else if (save_mounts == 0 && built)
        remove_tree(work_root);
    plat_mutex_unlock(&tx_lock);
    c->x[0] = r;
}

void ov_mount_save_ro(Cpu* c) {
    storage_init();
    if (c->x[1] != rt_title_id || !local_user((const uint64_t*)(uintptr_t)c->x[2])) {
        c->x[0] = FS_TARGET;
        return;
    }
    c->x[0] = mount_add((const char*)(uintptr_t)c->x[0], M_SAVE_RO, save_root);
}

void ov_save_exists(Cpu* c) {
    storage_init();
    c->x[0] = c->x[0] == rt_title_id && local_user((const uint64_t*)(uintptr_t)c->x[1]);
}

void ov_save_exists_own(Cpu* c) {
    storage_init();
    c->x[0] = local_user((const uint64_t*)(uintptr_t)c->x[0]);
}

void ov_ensure_save(Cpu* c) { c->x[0] = local_user((const uint64_t*)(uintptr_t)c->x[0]) ? FS_OK : FS_TARGET; }

void ov_mount_temp(Cpu* c) {
    storage_init();
    c->x[0] = mount_add((const char*)(uintptr_t)c->x[0], M_TEMP, temp_root);
}

void ov_commit(Cpu* c) {
    const char* name = mount_name_ok((const char*)(uintptr_t)c->x[0]);
    int kind = M_FREE;
    plat_mutex_lock_shared(&fs_lock);
    for (const Mount& m : mounts)
        if (name && m.kind != M_FREE && strcmp(m.name, name) == 0) kind = m.kind;
    plat_mutex_unlock_shared(&fs_lock);
    if (kind == M_FREE) {
        c->x[0] = FS_NOT_FOUND;
        return;
    }
    if (kind != M_SAVE) {
        fs_flush_writable();
        c->x[0] = FS_OK;
        return;
    }
    plat_mutex_lock(&pend_lock);
    while (commit_pending) plat_cond_wait(&pend_cv, &pend_lock);
    if (!__atomic_load_n(&save_dirty, __ATOMIC_ACQUIRE)) {
        plat_mutex_unlock(&pend_lock);
        if (__atomic_fetch_add(&quiet_commits, 1, __ATOMIC_RELAXED) == 0)
            rt_log("fs commit save: nothing changed (logged once)");
        c->x[0] = FS_OK;
        return;
    }
    commit_schedule_locked();
    plat_mutex_unlock(&pend_lock);
    if (plat_thread_spawn(commit_main, nullptr, "save commit", 0)) {
        c->x[0] = FS_OK;
        return;
    }
    rt_log("fs: cannot start the save commit thread; committing on the game thread");
    c->x[0] = commit_run(0);
}

// ---------------------------------------------------------------------------------------------
// Host functions

int fs_save_flush() {
    plat_mutex_lock(&pend_lock);
    while (commit_pending) plat_cond_wait(&pend_cv, &pend_lock);
    int retry = commit_failed && __atomic_load_n(&storage_ready, __ATOMIC_ACQUIRE);
    if (retry) commit_schedule_locked();
    plat_mutex_unlock(&pend_lock);
    if (!retry) return 0;
    rt_log("fs: committing the save data of a failed commit again");
    uint32_t r = commit_run(1);
    if (r) {
        plat_mutex_lock(&tx_lock);
        if (const char* tree = next_start_tree())
            rt_log("fs: the save commit failed again; its changes are kept in %s, and the next start commits them",
                   tree);
        else
            rt_log("fs: the save commit failed again; its changes were not saved");
        plat_mutex_unlock(&tx_lock);
    }
    return (int)r;
}

uint32_t fs_save_commit_wait() {
    plat_mutex_lock(&pend_lock);
    while (commit_pending) plat_cond_wait(&pend_cv, &pend_lock);
    int failed = commit_failed;
    plat_mutex_unlock(&pend_lock);
    return failed ? FS_INVALID : FS_OK;
}

int fs_save_busy() {
    if (__atomic_load_n(&save_writers, __ATOMIC_ACQUIRE) > 0) return 1;
    if (!__atomic_load_n(&save_dirty, __ATOMIC_ACQUIRE)) return 0;
    return (int64_t)plat_now_ns() - __atomic_load_n(&save_changed_ns, __ATOMIC_ACQUIRE) < 3000000000ll;
}

void fs_host_set_profile(const char* folder) {
    if (__atomic_load_n(&storage_started, __ATOMIC_ACQUIRE)) rt_fatal("fs_host_set_profile after the first storage use");
    if (!folder) no_profile();
    if (strlen(folder) >= sizeof profile) too_long("fs: profile path", folder, sizeof profile);
    strcpy(profile, folder);
}

// ---------------------------------------------------------------------------------------------
// Self-test and test seams

const char* fs_save_root() { return save_root; }
const char* fs_backup_root() { return backup_root; }
const char* fs_tx_root() { return tx_root; }

void fs_save_wait() { save_wait_commit(); }

void fs_save_crash_at(int n) {
    plat_mutex_lock(&tx_lock);
    tx_crash_at = n;
    plat_mutex_unlock(&tx_lock);
}

int fs_save_crashed() {
    plat_mutex_lock(&tx_lock);
    int dead = tx_dead;
    plat_mutex_unlock(&tx_lock);
    return dead;
}

void fs_save_fail_commits(int n) {
    plat_mutex_lock(&tx_lock);
    fail_commits = n;
    plat_mutex_unlock(&tx_lock);
}

void fs_save_fail_syncs(const char* folder) {
    plat_mutex_lock(&tx_lock);
    snprintf(fail_syncs_of, sizeof fail_syncs_of, "%s", folder ? folder : "");
    plat_mutex_unlock(&tx_lock);
}

void fs_save_restart() {
    save_wait_commit();
    plat_mutex_lock(&tx_lock);
    plat_mutex_lock(&fs_lock);
    for (Mount& m : mounts)
        if (m.kind == M_SAVE) m.kind = M_FREE;
    plat_mutex_unlock(&fs_lock);
    tx_dead = tx_crash_at = 0;
    save_mounts = 0;
    __atomic_store_n(&save_dirty, 0, __ATOMIC_RELEASE);
    plat_mutex_lock(&pend_lock);
    commit_failed = 0;
    changed_after_fail = 0;
    plat_mutex_unlock(&pend_lock);
    save_recover();
    plat_mutex_unlock(&tx_lock);
}
