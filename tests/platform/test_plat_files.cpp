// Files, folders, positional I/O, identity, mappings and process paths of the platform layer.
#include "platform/plat.h"

#include <gtest/gtest.h>

#include "tests/common/temp_dir.h"

#include <atomic>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <dlfcn.h>
#include <fcntl.h>
#include <functional>
#include <map>
#include <set>
#include <string>
#include <sys/mman.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <thread>
#include <time.h>
#include <unistd.h>
#include <vector>

namespace {

// Runs the platform layer's file, mapping and process-path calls against real files and checks
// return codes, contents and leftovers. A test works in its own temporary folder: at builds a path
// inside it, put and get write and read whole files through the layer itself, and names lists the
// folder, which is how tests show that no temporary file stayed behind. Changes to stderr or the
// environment happen in a forked child through in_child, because the tests share one process. The
// working folder is changed in the process itself and set back at the end of that test.
class plat_files : public ::testing::Test {
protected:
    TempDir tmp;
    std::string dir;

    void SetUp() override {
        char real[PATH_MAX];
        ASSERT_NE(realpath(tmp.c_str(), real), nullptr);
        // The kernel reports the working folder with links resolved, so ProcessPaths can compare
        // results with dir only if dir is resolved as well.
        dir = real;
    }
    std::string at(const std::string& name) const { return dir + "/" + name; }
    void put(const std::string& name, const std::string& data) const {
        // A failed ASSERT leaves only this helper, not the calling test; the file name in the
        // message tells which put failed.
        ASSERT_EQ(plat_file_write(at(name).c_str(), data.data(), data.size()), 1) << name;
    }
    std::string get(const std::string& name) const {
        size_t n = 0;
        char* p = (char*)plat_file_read(at(name).c_str(), &n);
        // The marker stands for a null result. An empty file gives it too, since plat_file_read
        // returns null for one, so get cannot tell empty from missing.
        std::string s = p ? std::string(p, n) : std::string("<null>");
        free(p);
        return s;
    }
    std::set<std::string> names() const {
        std::set<std::string> out;
        // The callback is a plain function pointer and cannot capture, so the set travels through
        // the context argument. Returning 1 asks for the next entry.
        plat_fs_list(dir.c_str(), [](const char* n, int, uint64_t, void* c) {
            ((std::set<std::string>*)c)->insert(n);
            return 1;
        }, &out);
        return out;
    }
};

// Runs fn in a forked child and returns what it produced.
std::string in_child(const std::function<std::string()>& fn) {
    int p[2];
    if (pipe(p) != 0) return "<pipe>";
    pid_t pid = fork();
    if (pid == 0) {
        close(p[0]);
        std::string s = fn();
        ssize_t w = write(p[1], s.data(), s.size());
        // _exit skips destructors and exit handlers. A normal return or exit in the child could
        // run cleanup that belongs to the parent, such as removing the temporary folder.
        _exit(w == (ssize_t)s.size() ? 0 : 1);
    }
    // The parent has to drop its own write end first; while any copy of it is open, the read loop
    // below gets no end of file and would wait forever.
    close(p[1]);
    std::string out;
    char buf[4096];
    ssize_t r;
    while ((r = read(p[0], buf, sizeof buf)) > 0) out.append(buf, (size_t)r);
    close(p[0]);
    int status = 0;
    waitpid(pid, &status, 0);
    // Output counts only if the child exited by itself with 0, which it does after writing the
    // full string; a crash or a short write gives the marker instead.
    return WIFEXITED(status) && WEXITSTATUS(status) == 0 ? out : "<child failed>";
}

TEST_F(plat_files, WholeFileReadRefusesEmptyAndTerminatesData) {
    put("empty", "");
    put("five", "hello");
    size_t n = 99;
    EXPECT_EQ(plat_file_read(at("empty").c_str(), &n), nullptr);
    EXPECT_EQ(plat_file_read(at("missing").c_str(), &n), nullptr);
    // A folder is refused like a missing file: null, not an empty buffer.
    EXPECT_EQ(plat_file_read(dir.c_str(), &n), nullptr);
    char* p = (char*)plat_file_read(at("five").c_str(), &n);
    ASSERT_NE(p, nullptr);
    EXPECT_EQ(n, 5u);
    // Compares six bytes although n is 5: the buffer must hold a zero after the data that the size
    // does not count. The explicit length keeps that zero in the expected string.
    EXPECT_EQ(std::string(p, 6), std::string("hello\0", 6));
    free(p);
    EXPECT_EQ(plat_file_size(at("five").c_str()), 5);
    EXPECT_EQ(plat_file_size(at("missing").c_str()), -1);
    EXPECT_EQ(plat_file_exists(at("five").c_str()), 1);
    EXPECT_EQ(plat_file_exists(dir.c_str()), 0);
    EXPECT_EQ(plat_dir_exists(dir.c_str()), 1);
    EXPECT_EQ(plat_fs_kind(at("missing").c_str()), PLAT_FS_MISSING);
}

// A FIFO in a data folder must not hang the reader: opens refuse anything but regular files.
TEST_F(plat_files, SpecialFilesAreRefusedWithoutBlocking) {
    // No process has the FIFO open for writing, so an ordinary blocking open for reading would
    // wait here and the test would not finish.
    ASSERT_EQ(mkfifo(at("fifo").c_str(), 0644), 0);
    size_t n = 0;
    EXPECT_EQ(plat_file_read(at("fifo").c_str(), &n), nullptr);
    EXPECT_EQ(plat_file_open(at("fifo").c_str()), nullptr);
    int err = PLAT_FS_OK;
    EXPECT_EQ(plat_fs_open(at("fifo").c_str(), 0, &err), nullptr);
    EXPECT_EQ(err, PLAT_FS_ERROR);
    // A character device opens at once, so this covers the check of the file type rather than the
    // blocking.
    EXPECT_EQ(plat_file_open("/dev/null"), nullptr);
}

TEST_F(plat_files, AtomicReplaceSwapsContentWithoutLeftovers) {
    put("cfg", "old contents");
    ASSERT_EQ(plat_file_write_atomic(at("cfg").c_str(), "new", 3), 1);
    EXPECT_EQ(get("cfg"), "new");
    ASSERT_EQ(plat_file_write_atomic(at("fresh").c_str(), "x", 1), 1);
    EXPECT_EQ(get("fresh"), "x");
    EXPECT_EQ(names(), (std::set<std::string>{"cfg", "fresh"}));

    // A target that cannot be replaced (a folder) fails and leaves no temporary behind.
    ASSERT_EQ(plat_fs_mkdir(at("sub").c_str()), PLAT_FS_OK);
    EXPECT_EQ(plat_file_write_atomic(at("sub").c_str(), "y", 1), 0);
    EXPECT_EQ(names(), (std::set<std::string>{"cfg", "fresh", "sub"}));

    put("staged", "staged");
    // Replace moves the source: its content ends up under the target's name and the source name is
    // gone.
    ASSERT_EQ(plat_file_replace(at("staged").c_str(), at("cfg").c_str()), 1);
    EXPECT_EQ(get("cfg"), "staged");
    EXPECT_EQ(plat_file_exists(at("staged").c_str()), 0);
}


// The temporary name of an atomic write is predictable: a link planted there must not make the
// write go through it, and a leftover file there must not stop it.
TEST_F(plat_files, AtomicWriteNeverWritesThroughItsTemporaryName) {
    put("victim", "untouched");
    const std::string target = at("cache.bin");
    // Must match the name the layer builds from target, process id and thread id. The thread id is
    // that of this thread, which also makes the write.
    const std::string tmp = target + "." + std::to_string(getpid()) + "." + std::to_string(gettid()) + ".tmp";
    ASSERT_EQ(symlink(at("victim").c_str(), tmp.c_str()), 0);
    ASSERT_EQ(plat_file_write_atomic(target.c_str(), "data", 4), 1);
    EXPECT_EQ(get("victim"), "untouched");
    EXPECT_EQ(get("cache.bin"), "data");

    // By now the planted link is gone, so this put creates a regular file under the temporary name
    // instead of writing into victim.
    put("cache.bin." + std::to_string(getpid()) + "." + std::to_string(gettid()) + ".tmp", "stale leftover");
    ASSERT_EQ(plat_file_write_atomic(target.c_str(), "more", 4), 1);
    EXPECT_EQ(get("cache.bin"), "more");
    // Also guards the name built above: if the layer used another one, the planted link or the
    // leftover would still be listed here.
    EXPECT_EQ(names(), (std::set<std::string>{"victim", "cache.bin"}));
}

// The id of a process that has ended (and been reaped).
pid_t ended_process() {
    pid_t pid = fork();
    if (pid == 0) _exit(0);
    int status;
    // Until it is reaped, an ended child remains as a zombie and its id still counts as existing,
    // so the wait is what makes the id a dead one.
    waitpid(pid, &status, 0);
    return pid;
}

// Temporary files of the atomic replace that their writer left: those of ended processes and of
// this one go, those of a running process and every other name stay.
TEST_F(plat_files, StaleTemporariesOfAnAtomicReplaceAreRemoved) {
    // The parent process serves as the running writer, as it is a live process that is not this
    // one.
    const std::string dead = std::to_string(ended_process()), self = std::to_string(getpid()),
                      live = std::to_string(getppid());
    // The shape is target name, process id, a number and tmp, joined by dots. The second entry
    // carries this process's own id and goes as well, though the process is running.
    const std::vector<std::string> gone = {"f." + dead + ".12.tmp", "f." + self + ".7.tmp"};
    // Near misses for target f: the target itself, a running writer, a process id that is not a
    // number, a missing number, another target (g), a longer ending, an empty number, and a name
    // that merely starts with f (ff).
    const std::vector<std::string> kept = {"f",        "f." + live + ".3.tmp", "f.x.1.tmp",     "f." + dead + ".tmp",
                                           "g." + dead + ".1.tmp", "f." + dead + ".1.tmpx", "f." + dead + "..tmp",
                                           "ff." + dead + ".1.tmp"};
    for (const auto& n : gone) put(n, "t");
    for (const auto& n : kept) put(n, "t");
    // The result is the number of files removed: 2 here, 0 when nothing is left, and 0 for a
    // folder that does not exist.
    EXPECT_EQ(plat_file_clean_temps(at("f").c_str()), 2);
    EXPECT_EQ(names(), std::set<std::string>(kept.begin(), kept.end()));
    EXPECT_EQ(plat_file_clean_temps(at("f").c_str()), 0);
    EXPECT_EQ(plat_file_clean_temps(at("missing/f").c_str()), 0);
}

TEST_F(plat_files, ReadOnlyFileRefusesEveryWriter) {
    put("ro", "keep");
    put("src", "other");
    // Sets a known mode whatever the umask is. Read-only then turns 0640 into 0440, and clearing
    // it gives 0640 again: the owner's write bit returns and the group gains none.
    ASSERT_EQ(chmod(at("ro").c_str(), 0640), 0);
    ASSERT_EQ(plat_file_set_readonly(at("ro").c_str(), 1), 1);
    struct stat st;
    ASSERT_EQ(stat(at("ro").c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 07777, 0440u);

    std::string ro = at("ro");
    // A run returns 0 when the write was refused. Renaming over a file depends on the folder's
    // permissions, not the file's, so write_atomic and replace are not stopped by the mode alone.
    struct Case {
        const char* what;
        std::function<int()> run;
    } cases[] = {
        {"write_atomic", [&] { return plat_file_write_atomic(ro.c_str(), "bad", 3); }},
        {"write", [&] { return plat_file_write(ro.c_str(), "bad", 3); }},
        {"truncate", [&] { return plat_file_truncate(ro.c_str(), 1); }},
        {"replace", [&] { return plat_file_replace(at("src").c_str(), ro.c_str()); }},
        {"append_open", [&] {
             PlatFile* f = plat_append_open(ro.c_str());
             plat_file_close(f);
             return f ? 1 : 0;
         }},
        {"fs_open write", [&] {
             int err = -1;
             PlatFile* f = plat_fs_open(ro.c_str(), 1, &err);
             plat_file_close(f);
             // Only PLAT_FS_BUSY counts as the right refusal. Another code is shifted by 100 so
             // that the failure message shows it and it is not mistaken for a plain 1.
             return f ? 1 : err == PLAT_FS_BUSY ? 0 : 100 + err;
         }},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(c.run(), 0) << c.what;
        EXPECT_EQ(get("ro"), "keep") << c.what;
        // With src still listed, the refused replace has not used up its source, and no temporary
        // file was left by the atomic write.
        EXPECT_EQ(names(), (std::set<std::string>{"ro", "src"})) << c.what;
    }
    int err = -1;
    PlatFile* f = plat_fs_open(ro.c_str(), 0, &err);
    EXPECT_NE(f, nullptr);
    EXPECT_EQ(err, PLAT_FS_OK);
    plat_file_close(f);

    ASSERT_EQ(plat_file_set_readonly(ro.c_str(), 0), 1);
    ASSERT_EQ(stat(ro.c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 07777, 0640u);
    EXPECT_EQ(plat_file_write_atomic(ro.c_str(), "now", 3), 1);
    EXPECT_EQ(get("ro"), "now");

    ASSERT_EQ(plat_file_set_readonly(ro.c_str(), 1), 1);
    // Read-only protects the content, not the name: unlink succeeds without clearing the flag
    // first.
    EXPECT_EQ(plat_fs_unlink(ro.c_str()), PLAT_FS_OK);
    EXPECT_EQ(plat_fs_kind(ro.c_str()), PLAT_FS_MISSING);
}

TEST_F(plat_files, ConcurrentAtomicReplacersNeverCorrupt) {
    // Every version of the file is 16384 copies of one letter, so a short file or a mix of two
    // letters reveals a partly written state.
    const size_t size = 16384;
    const int writers = 4, rounds = 25;
    std::string target = at("shared");
    put("shared", std::string(size, 'a'));
    std::atomic<int> running{writers}, failures{0}, torn{0};
    std::vector<std::thread> threads;
    for (int t = 0; t < writers; t++) {
        // t is captured by value because the loop changes it while the thread runs; the other
        // captures are shared and outlive the threads, which are joined below.
        threads.emplace_back([&, t] {
            std::string data(size, (char)('a' + t));
            for (int i = 0; i < rounds; i++)
                if (plat_file_write_atomic(target.c_str(), data.data(), data.size()) != 1) failures++;
            running--;
        });
    }
    threads.emplace_back([&] {
        // The reader runs until the last writer has counted itself out, so it overlaps with the
        // replacements.
        while (running > 0) {
            size_t n = 0;
            char* p = (char*)plat_file_read(target.c_str(), &n);
            // The order matters: the null and size tests come before p[0] is read. A null result
            // counts as torn too, so the name must be readable at every moment of a replace.
            bool whole = p && n == size && p[0] >= 'a' && p[0] < 'a' + writers &&
                         std::string(p, n) == std::string(size, p[0]);
            if (!whole) torn++;
            free(p);
        }
    });
    for (std::thread& t : threads) t.join();
    EXPECT_EQ(failures, 0);
    EXPECT_EQ(torn, 0);
    std::string last = get("shared");
    ASSERT_EQ(last.size(), size);
    EXPECT_EQ(last, std::string(size, last[0]));
    // After 100 replacements by four threads the folder holds just the target, so their temporary
    // files did not outlast them.
    EXPECT_EQ(names(), (std::set<std::string>{"shared"}));
}

TEST_F(plat_files, ErrorCodes) {
    put("file", "abc");
    put("other", "xyz");
    put("ro", "r");
    ASSERT_EQ(plat_file_set_readonly(at("ro").c_str(), 1), 1);
    ASSERT_EQ(plat_fs_mkdir(at("dir").c_str()), PLAT_FS_OK);
    put("dir/child", "c");
    std::string f = at("file"), d = at("dir");
    // One slash plus 2047 letters makes 2048 characters, one more than the longest path that
    // ProcessPaths expects to be accepted.
    std::string long_path = "/" + std::string(2047, 'a');
    auto open_err = [](const std::string& p, int write) {
        int err = -1;
        // A failed open passes null to plat_file_close, which must accept it.
        plat_file_close(plat_fs_open(p.c_str(), write, &err));
        return err;
    };
    auto list = [](const std::string& p) {
        return plat_fs_list(p.c_str(), [](const char*, int, uint64_t, void*) { return 1; }, nullptr);
    };
    // The cases share the files made above and run in order, so each must fail without side
    // effects. Note the mapping: a path that goes through a file counts as not found, while a
    // folder used as a file is busy.
    struct Case {
        const char* what;
        std::function<int()> run;
        int want;
    } cases[] = {
        {"mkdir existing", [&] { return plat_fs_mkdir(d.c_str()); }, PLAT_FS_EXISTS},
        {"mkdir under missing", [&] { return plat_fs_mkdir(at("no/sub").c_str()); }, PLAT_FS_NOT_FOUND},
        {"rmdir not empty", [&] { return plat_fs_rmdir(d.c_str()); }, PLAT_FS_NOT_EMPTY},
        {"rmdir missing", [&] { return plat_fs_rmdir(at("no").c_str()); }, PLAT_FS_NOT_FOUND},
        {"rmdir file", [&] { return plat_fs_rmdir(f.c_str()); }, PLAT_FS_NOT_FOUND},
        {"unlink missing", [&] { return plat_fs_unlink(at("no").c_str()); }, PLAT_FS_NOT_FOUND},
        {"unlink folder", [&] { return plat_fs_unlink(d.c_str()); }, PLAT_FS_BUSY},
        {"open missing", [&] { return open_err(at("no"), 0); }, PLAT_FS_NOT_FOUND},
        {"open below a file", [&] { return open_err(f + "/x", 0); }, PLAT_FS_NOT_FOUND},
        {"open folder", [&] { return open_err(d, 0); }, PLAT_FS_BUSY},
        {"open read-only for writing", [&] { return open_err(at("ro"), 1); }, PLAT_FS_BUSY},
        {"open bad UTF-8", [&] { return open_err(at("\xC0\xAF"), 0); }, PLAT_FS_ERROR},
        {"open too long", [&] { return open_err(long_path, 0); }, PLAT_FS_ERROR},
        {"create existing", [&] {
             int err = -1;
             plat_file_close(plat_fs_create(f.c_str(), &err));
             return err;
         }, PLAT_FS_EXISTS},
        {"rename onto file", [&] { return plat_fs_rename(at("other").c_str(), f.c_str(), 1); }, PLAT_FS_EXISTS},
        {"rename folder onto file", [&] { return plat_fs_rename(d.c_str(), f.c_str(), 0); }, PLAT_FS_EXISTS},
        {"rename missing", [&] { return plat_fs_rename(at("no").c_str(), at("n2").c_str(), 0); }, PLAT_FS_NOT_FOUND},
        {"link onto existing", [&] { return plat_fs_link(f.c_str(), at("other").c_str()); }, PLAT_FS_EXISTS},
        {"list missing", [&] { return list(at("no")); }, PLAT_FS_NOT_FOUND},
        {"list file", [&] { return list(f); }, PLAT_FS_NOT_FOUND},
        {"set_size read-only handle", [&] {
             // The handle is open for reading only, so the resize is refused and the file keeps
             // its 3 bytes.
             PlatFile* h = plat_file_open(f.c_str());
             int r = plat_file_set_size(h, 1);
             plat_file_close(h);
             return r;
         }, PLAT_FS_BUSY},
    };
    for (const Case& c : cases) EXPECT_EQ(c.run(), c.want) << c.what;
    // Nothing above changed a file.
    EXPECT_EQ(get("file"), "abc");
    EXPECT_EQ(get("other"), "xyz");
    EXPECT_EQ(get("dir/child"), "c");
    EXPECT_EQ(plat_fs_sync_dir(at("no").c_str()), -1);
    // A folder that opens but cannot be flushed (fsync fails with EINVAL there) is not flushed.
    EXPECT_EQ(plat_fs_sync_dir("/proc"), PLAT_FS_ERROR);
}

TEST_F(plat_files, RenameAndLinkMoveFilesAndFolders) {
    put("a", "data");
    EXPECT_EQ(plat_fs_rename(at("a").c_str(), at("b").c_str(), 1), PLAT_FS_OK);
    EXPECT_EQ(get("b"), "data");
    EXPECT_EQ(plat_fs_kind(at("a").c_str()), PLAT_FS_MISSING);
    ASSERT_EQ(plat_fs_mkdir(at("d").c_str()), PLAT_FS_OK);
    EXPECT_EQ(plat_fs_rename(at("d").c_str(), at("e").c_str(), 0), PLAT_FS_OK);
    EXPECT_EQ(plat_fs_kind(at("e").c_str()), PLAT_FS_DIR);
    EXPECT_EQ(plat_fs_link(at("b").c_str(), at("e/c").c_str()), PLAT_FS_OK);
    // Both names lead to the same file, so the count is 2; a missing path gives 0 rather than an
    // error code.
    EXPECT_EQ(plat_fs_links(at("b").c_str()), 2);
    EXPECT_EQ(get("e/c"), "data");
    EXPECT_EQ(plat_fs_links(at("none").c_str()), 0);
    EXPECT_EQ(plat_fs_sync_dir(at("e").c_str()), PLAT_FS_OK);
}

TEST_F(plat_files, PositionalIo) {
    int err = -1;
    PlatFile* f = plat_fs_create(at("big").c_str(), &err);
    ASSERT_NE(f, nullptr);
    EXPECT_EQ(err, PLAT_FS_OK);
    // 5 << 30 is 5368709120. Cut to 32 bits it would become 1073741824, and the size check below
    // would see a file that is too short.
    const uint64_t far = 5ull << 30;   // beyond 32-bit offsets
    EXPECT_EQ(plat_file_pwrite(f, "abcdef", 6, 0), 6);
    EXPECT_EQ(plat_file_pwrite(f, "XYZ", 3, far), 3);
    EXPECT_EQ(plat_file_size(at("big").c_str()), (int64_t)far + 3);
    char buf[16] = {};
    EXPECT_EQ(plat_file_pread(f, buf, 3, far), 3);
    EXPECT_EQ(std::string(buf, 3), "XYZ");
    // The data ends at far + 3, so from far + 1 only 2 of the 10 bytes exist and the short count
    // is returned. At the end or past it the result is 0, not an error.
    EXPECT_EQ(plat_file_pread(f, buf, 10, far + 1), 2);
    EXPECT_EQ(plat_file_pread(f, buf, 10, far + 3), 0);
    EXPECT_EQ(plat_file_pread(f, buf, 10, far << 1), 0);

    EXPECT_EQ(plat_file_set_size(f, 4), PLAT_FS_OK);
    EXPECT_EQ(plat_file_fsync(f), 1);
    // After the cut to 4 bytes the old tail is gone: a read of 10 returns 4.
    EXPECT_EQ(plat_file_pread(f, buf, 10, 0), 4);
    EXPECT_EQ(std::string(buf, 4), "abcd");

    // A destination that nothing makes writable.
    void* page = mmap(nullptr, 4096, PROT_READ, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    ASSERT_NE(page, MAP_FAILED);
    EXPECT_EQ(plat_file_pread(f, page, 4, 0), -2);
    EXPECT_EQ(((const char*)page)[0], 0);
    munmap(page, 4096);
    plat_file_close(f);

    PlatFile* r = plat_file_open(at("big").c_str());
    ASSERT_NE(r, nullptr);
    EXPECT_EQ(plat_file_pwrite(r, "no", 2, 0), -1);
    plat_file_close(r);
    plat_file_close(nullptr);
}

TEST_F(plat_files, UnbufferedReadStopsAtTheEnd) {
    // 8292 bytes are two blocks of 4096 and a tail of 100, so the file does not end on a block
    // boundary.
    std::string data(8192 + 100, 'q');
    // Marks the first byte of the tail, so that a lost or shifted tail shows up in the comparison.
    data[8192] = 'e';
    put("blocks", data);
    PlatFile* f = plat_file_open_unbuffered(at("blocks").c_str());
    ASSERT_NE(f, nullptr);
    // Unbuffered reads can require an aligned buffer, offset and length. 4096 covers that here,
    // and 16384 is a multiple of it, as aligned_alloc expects.
    void* buf = aligned_alloc(4096, 16384);
    EXPECT_EQ(plat_file_pread(f, buf, 16384, 0), (int64_t)data.size());
    EXPECT_EQ(std::string((char*)buf, data.size()), data);
    EXPECT_EQ(plat_file_pread(f, buf, 4096, 4096), 4096);
    free(buf);
    plat_file_close(f);
}

TEST_F(plat_files, MkdirPCreatesEveryLevelOnce) {
    std::string deep = at("a/b/c");
    EXPECT_EQ(plat_file_mkdir_p(deep.c_str()), 1);
    EXPECT_EQ(plat_dir_exists(at("a/b").c_str()), 1);
    EXPECT_EQ(plat_dir_exists(deep.c_str()), 1);
    // 1 means that folders were created. 0 is returned when the path already exists as well as
    // when a file blocks it, so the caller needs plat_dir_exists to tell these apart.
    EXPECT_EQ(plat_file_mkdir_p(deep.c_str()), 0);
    EXPECT_EQ(plat_dir_exists(deep.c_str()), 1);
    EXPECT_EQ(plat_file_mkdir_p(at("x/y/").c_str()), 1);
    EXPECT_EQ(plat_dir_exists(at("x/y").c_str()), 1);
    put("file", "f");
    EXPECT_EQ(plat_file_mkdir_p(at("file/sub").c_str()), 0);
}

TEST_F(plat_files, ListingsReportKindsSizesAndMatches) {
    put("a.ini", "abc");
    put("b.txt", "");
    put("v[1].log", "");
    ASSERT_EQ(plat_fs_mkdir(at("c.ini").c_str()), PLAT_FS_OK);
    // The target is relative and resolves against the folder that holds the link.
    ASSERT_EQ(symlink("a.ini", at("link.ini").c_str()), 0);

    std::map<std::string, std::pair<int, uint64_t>> seen;
    ASSERT_EQ(plat_fs_list(dir.c_str(), [](const char* n, int kind, uint64_t size, void* c) {
        (*(decltype(seen)*)c)[n] = {kind, size};
        return 1;
    }, &seen), PLAT_FS_OK);
    // The link is listed as a link of size 0, neither with the 3 bytes of its target nor the 5
    // characters of its text. Folders also report 0.
    EXPECT_EQ(seen, (decltype(seen){{"a.ini", {PLAT_FS_FILE, 3}}, {"b.txt", {PLAT_FS_FILE, 0}},
                                    {"v[1].log", {PLAT_FS_FILE, 0}}, {"c.ini", {PLAT_FS_DIR, 0}},
                                    {"link.ini", {PLAT_FS_LINK, 0}}}));
    EXPECT_EQ(plat_fs_kind(at("link.ini").c_str()), PLAT_FS_LINK);

    auto collect = [&](const char* suffix, int stop_after, int* result) {
        struct Ctx {
            std::set<std::string> names;
            int left;
        } ctx{{}, stop_after};
        *result = plat_file_list(dir.c_str(), suffix, [](const char* n, void* c) {
            Ctx* x = (Ctx*)c;
            x->names.insert(n);
            // Counts down and stops at zero: with stop_after 1 the first match makes left 0 and
            // ends the listing, while 100 is more than the folder holds.
            return --x->left > 0 ? 1 : 0;
        }, &ctx);
        return ctx.names;
    };
    int r = -1;
    EXPECT_EQ(collect(".ini", 100, &r), (std::set<std::string>{"a.ini", "c.ini", "link.ini"}));
    EXPECT_EQ(r, 1);
    EXPECT_EQ(collect(".ini", 1, &r).size(), 1u);
    // A listing stopped by the callback still returns 1, because a match was found; 0 means no
    // match.
    EXPECT_EQ(r, 1);
    // The suffix is compared literally. Read as a pattern, [1] would stand for the single
    // character 1 and this name would not match.
    EXPECT_EQ(collect("[1].log", 100, &r), (std::set<std::string>{"v[1].log"}));
    EXPECT_TRUE(collect(".none", 100, &r).empty());
    EXPECT_EQ(r, 0);

    int calls = 0;
    EXPECT_EQ(plat_fs_list(dir.c_str(), [](const char*, int, uint64_t, void* c) {
        ++*(int*)c;
        return 0;
    }, &calls), PLAT_FS_OK);
    // Returning 0 from the first call ends the listing, and that is a success, not an error.
    EXPECT_EQ(calls, 1);
    EXPECT_EQ(plat_file_list(at("none").c_str(), "", [](const char*, void*) { return 1; }, nullptr), 0);
}

TEST_F(plat_files, IdentityTellsRewrittenFiles) {
    put("f", "one");
    // Opens the path anew on each call, so the result describes whichever file has that name at
    // the time.
    auto id_of = [&](PlatFileId* id) {
        PlatFile* h = plat_file_open(at("f").c_str());
        int ok = plat_file_id(h, id);
        plat_file_close(h);
        return ok;
    };
    PlatFileId a{}, b{}, c{}, d{};
    ASSERT_EQ(id_of(&a), 1);
    ASSERT_EQ(id_of(&b), 1);
    // Compares the whole struct, so a field that changed between two opens of an untouched file
    // would fail here.
    EXPECT_EQ(memcmp(&a, &b, sizeof a), 0);
    struct stat st;
    ASSERT_EQ(stat(at("f").c_str(), &st), 0);
    EXPECT_EQ(a.volume, (uint64_t)st.st_dev);
    EXPECT_EQ(a.file_id, (uint64_t)st.st_ino);
    EXPECT_EQ(a.size, 3u);
    struct timespec now;
    clock_gettime(CLOCK_REALTIME, &now);
    uint64_t now_ns = (uint64_t)now.tv_sec * 1000000000u + now.tv_nsec;
    // Both values are unsigned, so the smaller is taken from the larger to avoid wrapping. The
    // one-hour window shows that write_time is in nanoseconds since the Unix epoch.
    EXPECT_LT(a.write_time > now_ns ? a.write_time - now_ns : now_ns - a.write_time, 3600ull * 1000000000u);
    if (a.create_time) {
        EXPECT_LE(a.create_time, a.write_time);
    }

    ASSERT_EQ(plat_file_write_atomic(at("f").c_str(), "two", 3), 1);
    ASSERT_EQ(id_of(&c), 1);
    // The replacement is written as a separate file while the old one still exists, so the two
    // cannot share an inode number.
    EXPECT_NE(c.file_id, a.file_id);
    EXPECT_EQ(c.volume, a.volume);
    put("f", "three");
    ASSERT_EQ(id_of(&d), 1);
    EXPECT_EQ(d.size, 5u);
    EXPECT_EQ(plat_file_id(nullptr, &d), 0);
}

TEST_F(plat_files, MapOutlivesTheHandle) {
    put("m", "mapped bytes");
    put("empty", "");
    PlatFile* f = plat_file_open(at("m").c_str());
    ASSERT_NE(f, nullptr);
    const char* p = (const char*)plat_file_map(f);
    plat_file_close(f);
    ASSERT_NE(p, nullptr);
    EXPECT_EQ(std::string(p, 12), "mapped bytes");
    PlatFile* e = plat_file_open(at("empty").c_str());
    // A file of zero length has no bytes to map, so the result is null although the handle is
    // valid.
    EXPECT_EQ(plat_file_map(e), nullptr);
    plat_file_close(e);
}

TEST_F(plat_files, ConcurrentAppendsStayWhole) {
    put("log", "stale contents");
    PlatFile* f = plat_append_open(at("log").c_str());
    ASSERT_NE(f, nullptr);
    const int threads = 4, lines = 200;
    std::vector<std::thread> ts;
    for (int t = 0; t < threads; t++) {
        // All threads write through the same handle, so keeping lines whole is up to
        // plat_append_write; nothing here locks.
        ts.emplace_back([f, t] {
            std::string line(63, (char)('a' + t));
            line += '\n';
            for (int i = 0; i < lines; i++) plat_append_write(f, line.data(), line.size());
        });
    }
    for (std::thread& t : ts) t.join();
    plat_file_close(f);
    std::string all = get("log");
    // 4 threads with 200 lines of 64 bytes make 51200. The old contents would add to that, so
    // opening for append must also have emptied the file.
    ASSERT_EQ(all.size(), (size_t)threads * lines * 64);
    // Lines may come in any order, but each 64-byte slice must be one letter 63 times and a
    // newline; two interleaved writes would break a slice.
    for (size_t i = 0; i < all.size(); i += 64)
        ASSERT_EQ(all.substr(i, 64), std::string(63, all[i]) + "\n") << "at " << i;

    FILE* s = fopen(at("stream").c_str(), "w");
    ASSERT_NE(s, nullptr);
    fputs("buffered", s);
    EXPECT_EQ(plat_file_sync(s), 1);
    // The stream is still open, so this separate read sees the text only if the sync pushed the
    // stream's own buffer out to the file.
    EXPECT_EQ(get("stream"), "buffered");
    fclose(s);
    EXPECT_EQ(plat_file_flush(at("stream").c_str()), 1);
    EXPECT_EQ(plat_file_flush(at("none").c_str()), 0);
}

TEST_F(plat_files, StderrPathOnlyForDiskFiles) {
    std::string file = at("err.txt");
    struct Case {
        const char* what;
        std::function<void()> setup;
        std::string want;
    } cases[] = {
        {"disk file", [&] {
             int fd = open(file.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
             dup2(fd, 2);
             close(fd);
         }, "1 " + file},
        {"pipe", [] {
             int p[2];
             if (pipe(p) == 0) dup2(p[1], 2);
         }, "0"},
        {"device", [] {
             int fd = open("/dev/null", O_WRONLY);
             dup2(fd, 2);
             close(fd);
         }, "0"},
        {"closed", [] { close(2); }, "0"},
    };
    for (const Case& c : cases) {
        // The setup replaces or closes descriptor 2, which would cost the test process its own
        // error output, so it runs in the child. The result code and the path come back as one
        // string.
        std::string got = in_child([&] {
            c.setup();
            char buf[4096];
            int r = plat_stderr_path(buf, sizeof buf);
            return r ? "1 " + std::string(buf) : std::string("0");
        });
        EXPECT_EQ(got, c.want) << c.what;
    }
}

TEST_F(plat_files, ProcessPaths) {
    char buf[4096];
    ASSERT_EQ(plat_exe_path(buf, sizeof buf), 1);
    char real[PATH_MAX];
    ASSERT_NE(realpath("/proc/self/exe", real), nullptr);
    EXPECT_STREQ(buf, real);
    // Four bytes cannot hold the path, and the call must fail rather than return a cut one.
    EXPECT_EQ(plat_exe_path(buf, 4), 0);

    const char* exe_name = strrchr(real, '/') + 1;
    char name[256];
    uint64_t base = 0;
    ASSERT_EQ(plat_module_of((uint64_t)(uintptr_t)&in_child, name, sizeof name, &base), 1);
    EXPECT_STREQ(name, exe_name);
    EXPECT_EQ(base, plat_exe_base());
    // The bytes 7F 45 4C 46 read as a little-endian 32-bit number give this value.
    EXPECT_EQ(*(const uint32_t*)(uintptr_t)base, 0x464C457Fu);   // an ELF header is loaded there
    // RTLD_NOLOAD returns a handle only if the library is already loaded, so the test looks at the
    // copy the process really uses.
    void* libc = dlopen("libc.so.6", RTLD_LAZY | RTLD_NOLOAD);
    ASSERT_NE(libc, nullptr);
    void* libc_fn = dlsym(libc, "fclose");
    ASSERT_NE(libc_fn, nullptr);
    ASSERT_EQ(plat_module_of((uint64_t)(uintptr_t)libc_fn, name, sizeof name, &base), 1);
    EXPECT_EQ(strncmp(name, "libc", 4), 0) << name;
    EXPECT_NE(base, plat_exe_base());
    dlclose(libc);
    // A stack address is valid memory but lies in no loaded module, so the lookup must return 0.
    int on_stack = 0;
    EXPECT_EQ(plat_module_of((uint64_t)(uintptr_t)&on_stack, name, sizeof name, &base), 0);

    // The working folder belongs to the whole process, so it is saved here and restored below for
    // the tests that follow.
    char cwd[PATH_MAX];
    ASSERT_NE(getcwd(cwd, sizeof cwd), nullptr);
    ASSERT_EQ(chdir(dir.c_str()), 0);
    // An empty want means that the path must be refused. 2047 characters are accepted and 2048 are
    // not; the last two inputs are an overlong sequence and an encoded surrogate, both invalid
    // UTF-8.
    struct Case {
        std::string in, want;
    } cases[] = {
        {"a/./b/../c", dir + "/a/c"},
        {".", dir},
        {"/x//y/", "/x/y"},
        {"/../..", "/"},
        {"/" + std::string(2046, 'a'), "/" + std::string(2046, 'a')},
        {"/" + std::string(2047, 'a'), ""},
        {"/x\xC0\xAF", ""},
        {"/x\xED\xA0\x80", ""},
    };
    std::string smile;
    // 1023 characters of two units plus the slash make 2047 units, which fits, and one more letter
    // makes 2048. In bytes the accepted path is 4093 long, so the limit counts UTF-16 units.
    for (int i = 0; i < 1023; i++) smile += "\xF0\x9F\x98\x80";   // two UTF-16 units each
    std::vector<Case> all(std::begin(cases), std::end(cases));
    all.push_back({"/" + smile, "/" + smile});
    all.push_back({"/" + smile + "a", ""});
    std::vector<char> out(16384);
    for (const Case& c : all) {
        int r = plat_full_path(c.in.c_str(), out.data(), out.size());
        EXPECT_EQ(r, c.want.empty() ? 0 : 1) << c.in.substr(0, 40);
        if (r) {
            EXPECT_EQ(std::string(out.data()), c.want);
        }
    }
    // The path has 4 characters and needs a fifth byte for the terminator.
    EXPECT_EQ(plat_full_path("/abc", out.data(), 4), 0);
    ASSERT_EQ(chdir(cwd), 0);

    std::string tmp = in_child([] {
        std::string r;
        char t[512];
        // Trailing slashes are dropped, the root keeps its only one, and an empty value falls back
        // to /tmp.
        const char* values[] = {"/var/tmp//", "/", ""};
        for (const char* v : values) {
            plat_setenv("TMPDIR", v);
            r += plat_temp_dir(t, sizeof t) ? std::string(t) : "<0>";
            r += "|";
        }
        return r;
    });
    EXPECT_EQ(tmp, "/var/tmp|/|/tmp|");
}

}  // namespace
