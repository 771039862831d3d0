// File-system host: path resolution and escapes, mounts, file and directory operations and
// their result codes, reads into guest memory, cache storage, add-on content, and --probe-fs on
// a RomFS fixture.
#include <gtest/gtest.h>

#include <stdlib.h>
#include <sys/mman.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <functional>
#include <map>
#include <string>
#include <vector>

#include "runtime/core/cfg.h"
#include "runtime/fs/fs_host.h"
#include "runtime/core/memory.h"
#include "runtime/core/probe.h"
#include "runtime/core/rt.h"
#include "runtime/core/sha256.h"
#include "tests/common/test_util.h"
#include "runtime/fs/romfs_image.h"

namespace fsys = std::filesystem;

namespace {

// Empty until FsEnv::SetUp fills it, so nothing may build a path from it during static
// initialisation. The fixture and the helpers below read it while tests run, which is after that.
std::string g_root;

// One temporary tree per program, shared with its death-test children: the profile, the RomFS
// folder and the add-on content packs beside it, and an empty mods folder. The storage starts
// once per process.
class FsEnv : public ::testing::Environment {
    // True in the process that made the tree. A death-test child finds the path in its environment
    // and keeps false, so its TearDown does not delete the folder its parent is still using.
    bool owner = false;
    void SetUp() override {
        // A "threadsafe" death test starts the test program again and runs this SetUp a second
        // time. The inherited variable leads the child to its parent's tree instead of a new one.
        if (const char* parent = getenv("QUIL_TEST_FS_ROOT")) {
            g_root = parent;
        } else {
            g_root = make_temp_dir();
            setenv("QUIL_TEST_FS_ROOT", g_root.c_str(), 1);
            owner = true;
        }
        // Static because rt_config() is handed the raw c_str() pointers below; the strings have to
        // outlive this function.
        static std::string profile = g_root + "/profile", romfs = g_root + "/romfs";
        fsys::create_directories(romfs);
        fsys::create_directories(g_root + "/mods");
        rt_config()->profile = profile.c_str();
        rt_config()->romfs = romfs.c_str();
        fs_host_set_profile(profile.c_str());
        // In this style the child runs the whole test body again up to the death statement, so the
        // code before an EXPECT_EXIT has to work a second time on the shared tree.
        GTEST_FLAG_SET(death_test_style, "threadsafe");
        cfg_init();
        cfg_set("QUIL_MODS_DIR", (g_root + "/mods").c_str());
    }
    void TearDown() override {
        if (owner) remove_tree(g_root);
    }
};
// Registration happens during static initialisation, before the tests start. GoogleTest takes
// ownership of the FsEnv object, and the pointer is kept just to have something to initialise.
[[maybe_unused]] const auto* g_env = ::testing::AddGlobalTestEnvironment(new FsEnv);

using host_calls::call;
using host_calls::P;
using host_calls::rc;

// A host mount "t" of kind M_TEMP on a fresh folder.
class fs : public ::testing::Test {
protected:
    // Declared before root on purpose: members are initialised in declaration order and root
    // copies tmp.path.
    TempDir tmp{g_root + "/mount_"};
    const std::string root = tmp.path;
    void SetUp() override { ASSERT_EQ(mount_add("t", M_TEMP, root.c_str()), FS_OK); }
    // Unmounting an unknown name ends the process with code 70, so a test that unmounts "t" itself
    // must mount it again before it returns.
    void TearDown() override { call(ov_unmount, P("t")); }
    // Opens through the override as the game would: the handle comes back through h and the return
    // value is the result code. Tests start h at 0 so that they can tell whether there is a handle
    // to close.
    uint32_t open(uint64_t* h, const char* path, int mode) { return rc(ov_open_file, P(h), P(path), (uint64_t)mode); }
};

TEST_F(fs, guest_paths_stay_inside_the_mount_folder) {
    // The longest host path accepted is 1099 characters. With a root of 30 characters, fits has
    // 1068, and 30 + 1 for the slash + 1068 = 1099. m_over adds one character and must be refused.
    std::string name1100(1100, 'n'), fits(1099 - root.size() - 1, 'f');
    std::string m_long = "t:/" + name1100, m_fits = "t:/" + fits, m_over = "t:/" + fits + "g";
    // The path ends at the NUL, so it counts as "t:/a" and resolves to "a"; the dots behind it are
    // not part of the string.
    static const char nul_path[] = "t:/a\0/../../etc";
    // The form of the path is judged apart from the mount name. "t:a" lacks the slash and is a bad
    // path, while "tt:/x", "T:/x" and ":/x" are well formed but name no mount, so they are not
    // found. "T" failing also shows that mount names are case-sensitive. Dot components are
    // refused outright rather than folded, even where the result would stay inside, as in
    // "t:/./x".
    struct Case {
        const char* path;
        uint32_t want;
        const char* rel;   // host path below the root on success ("" for the root itself)
    } cases[] = {
        {"t:/a/b.bin", FS_OK, "a/b.bin"},
        {"t://a//b/", FS_OK, "a/b"},
        {"t:/", FS_OK, ""},
        {"t:///", FS_OK, ""},
        {"t:/etc/passwd", FS_OK, "etc/passwd"},
        {"t:/caf\xc3\xa9.bin", FS_OK, "caf\xc3\xa9.bin"},
        {nul_path, FS_OK, "a"},
        {m_fits.c_str(), FS_OK, fits.c_str()},
        {m_over.c_str(), FS_BAD_PATH, nullptr},
        {m_long.c_str(), FS_BAD_PATH, nullptr},
        {"t:/../x", FS_BAD_PATH, nullptr},
        {"t:/a/../../x", FS_BAD_PATH, nullptr},
        {"t://../x", FS_BAD_PATH, nullptr},
        {"t:/./x", FS_BAD_PATH, nullptr},
        {"t:/..", FS_BAD_PATH, nullptr},
        {"t:/a\\..\\b", FS_BAD_PATH, nullptr},
        {"t:/a:b", FS_BAD_PATH, nullptr},
        {"t:/a.", FS_BAD_PATH, nullptr},
        {"t:/a ", FS_BAD_PATH, nullptr},
        {"t:/a\x01" "b", FS_BAD_PATH, nullptr},
        {"t:/a*b", FS_BAD_PATH, nullptr},
        {"t:/a|b", FS_BAD_PATH, nullptr},
        {"t:a", FS_BAD_PATH, nullptr},
        {"t:", FS_BAD_PATH, nullptr},
        {"t", FS_BAD_PATH, nullptr},
        {"/etc/passwd", FS_BAD_PATH, nullptr},
        {"", FS_BAD_PATH, nullptr},
        {nullptr, FS_BAD_PATH, nullptr},
        {"tt:/x", FS_NOT_FOUND, nullptr},
        {"T:/x", FS_NOT_FOUND, nullptr},
        {":/x", FS_NOT_FOUND, nullptr},
    };
    for (const Case& c : cases) {
        // Fresh for each case, so a result left by the previous path cannot satisfy the
        // comparison.
        char out[FS_PATH] = "";
        int kind = -1;
        SCOPED_TRACE(c.path ? std::string(c.path).substr(0, 40) : "(null)");
        EXPECT_EQ(host_path_kind(c.path, out, &kind), c.want);
        if (c.want == FS_OK) {
            EXPECT_EQ(out, *c.rel ? root + "/" + c.rel : root);
            EXPECT_EQ(kind, M_TEMP);
        }
    }
    // The same refusals reach the overrides.
    uint64_t h = 0;
    EXPECT_EQ(rc(ov_create_file, P("t:/../escape"), 0), FS_BAD_PATH);
    EXPECT_EQ(open(&h, "t:/../../etc/passwd", FS_OPEN_READ), FS_BAD_PATH);
    EXPECT_EQ(rc(ov_delete_recursive, P("t:/")), FS_BAD_PATH);   // the mount folder itself stays
    // "t:/../escape" would have landed beside the mount folder, so that is where to look for a
    // stray file.
    EXPECT_FALSE(fsys::exists(fsys::path(root).parent_path() / "escape"));
    // Deleting "t:/" as a tree was refused above; the folder must still be there for TearDown and
    // the mount.
    EXPECT_TRUE(fsys::is_directory(root));
}

// The documented path forms, through the overrides the game calls: the RomFS mount "rom" (its
// own rule, every refused path is 0x202) and a host mount "save" (a malformed path is 0x2EE602).
TEST_F(fs, documented_paths_through_the_overrides) {
    // A file name prefix, not a folder: the index becomes "<g_root>/paths-index.bin".
    std::string dir = g_root + "/paths", err, index;
    // "a" is a folder because files lie below it, and "a/b" is a file next to "a/b.bin". That lets
    // the table test a folder, a doubled slash and a trailing slash on nearly the same path.
    std::vector<RomfsBuildFile> files = {{"a/b.bin", "ab"}, {"a/b", "b"}, {"stream/bgm/m58.nop", "nop"}};
    ASSERT_TRUE(romfs_build_write(files, dir + "-index.bin", g_root + "/romfs/romfs.bin", &err, &index)) << err;
    std::string index_sha = romfs_build_sha256(index);
    std::string image_sha = romfs_build_sha256(read_file(g_root + "/romfs/romfs.bin"));
    // Three files with 2 + 1 + 3 = 6 bytes. probe_on_fixture puts the size of romfs.bin in the
    // same field. The hashes are taken from the files just written, so the build has to be
    // described after romfs_build_write.
    RomfsBuild b = {index_sha.c_str(), 3, 6, image_sha.c_str(), ""};
    // Any RomFS state from earlier in this process is dropped before the new build and index are
    // set; the mount below has to see these.
    romfs_test_reset();
    romfs_set_build(&b);
    cfg_set("QUIL_ROMFS_INDEX", (dir + "-index.bin").c_str());
    fs_init();
    ASSERT_EQ(romfs_mount("rom"), ROMFS_OK);
    write_file(root + "/probe.sav", "probe");
    write_file(root + "/dir/inner.bin", "inner");
    // A second name on the folder that "t" already serves, so files written under root are
    // reachable as "save:/...".
    ASSERT_EQ(mount_add("save", M_TEMP, root.c_str()), FS_OK);

    const uint32_t ok = FS_OK, absent = FS_NOT_FOUND, bad = FS_BAD_PATH;
    const int file = FS_ENTRY_FILE, folder = FS_ENTRY_DIRECTORY, none = -1;
    struct Case {
        const char* path;
        // Opening and asking for the type can differ for one path: "rom:/a" is a folder, so
        // OpenFile reports it as not found while GetEntryType succeeds.
        uint32_t open;   // OpenFile for reading
        uint32_t type;   // GetEntryType
        // The value expected in the out parameter. For refused paths it is -1, the value it held
        // before the call.
        int kind;
    } cases[] = {
        {"rom:/a/b.bin", ok, ok, file},
        {"rom://a/b.bin", ok, ok, file},
        {"rom:///a/b.bin", ok, ok, file},
        {"rom:/a", absent, ok, folder},
        {"rom:/a//b", ok, ok, file},
        {"rom:/a///b/", ok, ok, file},
        {"rom:/stream//bgm/m58.nop", ok, ok, file},
        {"rom:/../main", absent, absent, none},
        {"rom://../a", absent, absent, none},
        {"rom:/a/../b", absent, absent, none},
        {"rom:/a/./b", absent, absent, none},
        {"rom:/a//../b", absent, absent, none},
        {"rom:/a//./b", absent, absent, none},
        {"rom:/a\\b", absent, absent, none},
        {"rom:/", absent, absent, none},
        {"rom://", absent, absent, none},
        {"rom:a", absent, absent, none},
        {"ro:/a", absent, absent, none},
        {"romx:/a", absent, absent, none},
        {"rom:/.", absent, absent, none},
        {"rom:/..", absent, absent, none},
        {"ROM:/a", absent, absent, none},
        {"save:/probe.sav", ok, ok, file},
        {"save://probe.sav", ok, ok, file},
        {"save://dir//inner.bin", ok, ok, file},
        {"save:/dir/", absent, ok, folder},
        {"save:/../x", bad, bad, none},
        {"save:/a\\b", bad, bad, none},
        {"save:/a:b", bad, bad, none},
        {"save:/a.", bad, bad, none},
        {"save:probe.sav", bad, bad, none},
        {"nomount:/x", absent, absent, none},
    };
    for (const Case& c : cases) {
        uint64_t h = 0;
        // Set again for each path, so that a refused call is also shown to leave the out value
        // alone.
        int kind = none;
        EXPECT_EQ(open(&h, c.path, FS_OPEN_READ), c.open) << c.path;
        // A refused open leaves h at 0, and closing an invalid handle would end the process.
        if (h) call(ov_close_file, h);
        EXPECT_EQ(rc(ov_entry_type, P(&kind), P(c.path)), c.type) << c.path;
        EXPECT_EQ(kind, c.kind) << c.path;
    }
    call(ov_unmount, P("save"));
    romfs_test_reset();
    // The build was described with pointers into local strings, so it is withdrawn before they go
    // out of scope.
    romfs_set_build(nullptr);
    // cfg_reset is given the key without the "QUIL_" prefix that the cfg_set call above uses.
    const char* const keys[] = {"ROMFS_INDEX"};
    cfg_reset(keys, 1);
    fsys::remove(dir + "-index.bin");
    // This folder is the RomFS folder for the whole process, so the small image must not stay
    // behind for later tests.
    fsys::remove(g_root + "/romfs/romfs.bin");
}

TEST_F(fs, mount_names_are_checked) {
    // The longest mount name is 31 characters; 32 are refused.
    std::string n31(31, 'm'), n32(32, 'm');
    // ':' and '/' are refused because they separate the name from the path. "t" exists already
    // since the fixture mounted it.
    struct Case {
        const char* name;
        uint32_t want;
    } cases[] = {
        {n31.c_str(), FS_OK}, {n32.c_str(), FS_INVALID}, {"", FS_INVALID}, {nullptr, FS_INVALID},
        {"a:b", FS_INVALID},  {"a/b", FS_INVALID},        {"t", FS_EXISTS},
    };
    for (const Case& c : cases) EXPECT_EQ(mount_add(c.name, M_TEMP, root.c_str()), c.want) << (c.name ? c.name : "(null)");
    call(ov_unmount, P(n31.c_str()));
    EXPECT_EQ(mount_add(n31.c_str(), M_TEMP, root.c_str()), FS_OK);   // the slot was freed
    call(ov_unmount, P(n31.c_str()));
    // A wrong unmount is not reported with a result code: the process stops with code 70 and a log
    // line.
    EXPECT_EXIT(call(ov_unmount, P("nosuch")), testing::ExitedWithCode(70), "fs: unmount of unknown mount nosuch");
}

// Result codes of the file operations, in order, on one tree.
TEST_F(fs, file_operations_give_the_console_result_codes) {
    // "u" and "t" share one host folder, so the refused rename from one to the other rests on the
    // mount names and not on where the files lie.
    ASSERT_EQ(mount_add("u", M_TEMP, root.c_str()), FS_OK);
    uint8_t data[65536];
    // i * 7 alone repeats every 256 bytes; adding i / 256 makes the blocks differ. Byte 0 is 0,
    // byte 256 is 1 and byte 32768 is 128, so swapping the two 32 KiB halves would show up in the
    // comparison.
    for (size_t i = 0; i < sizeof data; i++) data[i] = (uint8_t)(i * 7 + i / 256);
    uint8_t back[65536];
    // Handles start at 0 so the cleanup loop can skip any that did not open. no_flush and flush
    // are write options passed by address; some of the refused writes pass 0 in their place.
    uint64_t w = 0, rw = 0, r = 0, r2 = 0, ap = 0, got = 0, no_flush = 0, flush = 1;
    int64_t size = -1;
    int type = -1;
    // Each step builds on the state the earlier ones left: the file grows to 64 KiB through ap, is
    // shrunk to 100 bytes through rw, then renamed and deleted while handles to it are still open.
    // Moving or removing a step changes what the later ones should return.
    struct Step {
        const char* what;
        // A step that also checks a value returns the call's own error if there is one, else 0 for
        // the right value and 1 for a wrong one. In the short read at offset 65526 of a 65536-byte
        // file, 10 of the 100 bytes asked for remain, so got must be 10. The exact read of the
        // same range is refused instead.
        std::function<uint32_t()> run;
        uint32_t want;
    } steps[] = {
        {"create", [&] { return rc(ov_create_file, P("t:/f.bin"), 0); }, FS_OK},
        {"create again", [&] { return rc(ov_create_file, P("t:/f.bin"), 0); }, FS_EXISTS},
        {"create with a negative size", [&] { return rc(ov_create_file, P("t:/g.bin"), (uint64_t)-1); }, FS_INVALID},
        {"create in a missing folder", [&] { return rc(ov_create_file, P("t:/no/g.bin"), 0); }, FS_NOT_FOUND},
        {"open mode 0", [&] { return open(&w, "t:/f.bin", 0); }, FS_INVALID},
        {"open mode 8", [&] { return open(&w, "t:/f.bin", 8); }, FS_INVALID},
        {"open without a handle out", [&] { return rc(ov_open_file, 0, P("t:/f.bin"), 1); }, FS_INVALID},
        {"open a missing file", [&] { return open(&w, "t:/missing.bin", 1); }, FS_NOT_FOUND},
        {"open write-only", [&] { return open(&w, "t:/f.bin", FS_OPEN_WRITE); }, FS_OK},
        {"growing write without append", [&] { return rc(ov_write_file, w, 0, P(data), 16, P(&no_flush)); }, FS_PAST_END},
        {"read on a write-only handle", [&] { return rc(ov_read_file, P(&got), w, 0, P(back), 16); }, FS_MODE},
        {"open for append", [&] { return open(&ap, "t:/f.bin", FS_OPEN_WRITE | FS_OPEN_APPEND); }, FS_OK},
        {"first 32 KiB", [&] { return rc(ov_write_file, ap, 0, P(data), 32768, P(&no_flush)); }, FS_OK},
        {"second 32 KiB, flushed", [&] { return rc(ov_write_file, ap, 32768, P(data + 32768), 32768, P(&flush)); }, FS_OK},
        {"write at a negative offset", [&] { return rc(ov_write_file, ap, (uint64_t)-1, P(data), 1, 0); }, FS_INVALID},
        {"write past the largest offset", [&] { return rc(ov_write_file, ap, INT64_MAX, P(data), 2, 0); }, FS_INVALID},
        {"size of 64 KiB", [&] { uint32_t e = rc(ov_file_size, P(&size), ap); return e ? e : size == 65536 ? 0u : 1u; }, FS_OK},
        {"open read-only", [&] { return open(&r, "t:/f.bin", FS_OPEN_READ); }, FS_OK},
        {"a second reader", [&] { return open(&r2, "t:/f.bin", FS_OPEN_READ); }, FS_OK},
        {"read it all", [&] { uint32_t e = rc(ov_read_exact, r, 0, P(back), sizeof back); return e ? e : memcmp(back, data, sizeof back) ? 1u : 0u; }, FS_OK},
        {"short read at the end", [&] { uint32_t e = rc(ov_read_file, P(&got), r2, 65526, P(back), 100); return e ? e : got == 10 ? 0u : 1u; }, FS_OK},
        {"read past the end", [&] { uint32_t e = rc(ov_read_file, P(&got), r2, 70000, P(back), 100); return e ? e : got == 0 ? 0u : 1u; }, FS_OK},
        {"exact read past the end", [&] { return rc(ov_read_exact, r2, 65526, P(back), 100); }, FS_INVALID},
        {"read at a negative offset", [&] { return rc(ov_read_file, P(&got), r, (uint64_t)-5, P(back), 1); }, FS_INVALID},
        {"read without a count out", [&] { return rc(ov_read_file, 0, r, 0, P(back), 1); }, FS_INVALID},
        {"write on a read-only handle", [&] { return rc(ov_write_file, r, 0, P(data), 1, 0); }, FS_MODE},
        {"SetFileSize on a read-only handle", [&] { return rc(ov_set_file_size, r, 10); }, FS_MODE},
        {"open read-write", [&] { return open(&rw, "t:/f.bin", (int)FS_OPEN_READ | FS_OPEN_WRITE); }, FS_OK},
        {"shrink to 100", [&] { return rc(ov_set_file_size, rw, 100); }, FS_OK},
        {"size of 100", [&] { uint32_t e = rc(ov_file_size, P(&size), r); return e ? e : size == 100 ? 0u : 1u; }, FS_OK},
        {"negative size", [&] { return rc(ov_set_file_size, rw, (uint64_t)-1); }, FS_INVALID},
        {"flush", [&] { return rc(ov_flush_file, rw); }, FS_OK},
        {"size of a bad handle", [&] { return rc(ov_file_size, P(&size), FS_FILE_BASE + 1023); }, FS_INVALID},
        {"read of a directory handle", [&] { return rc(ov_read_file, P(&got), FS_DIR_BASE, 0, P(back), 1); }, FS_INVALID},
        {"mkdir", [&] { return rc(ov_create_directory, P("t:/d")); }, FS_OK},
        {"mkdir again", [&] { return rc(ov_create_directory, P("t:/d")); }, FS_EXISTS},
        {"mkdir in a missing folder", [&] { return rc(ov_create_directory, P("t:/x/y")); }, FS_NOT_FOUND},
        {"open a folder", [&] { return open(&w, "t:/d", FS_OPEN_READ); }, FS_NOT_FOUND},
        {"delete a folder as a file", [&] { return rc(ov_delete_file, P("t:/d")); }, FS_INVALID},
        {"type of a folder", [&] { uint32_t e = rc(ov_entry_type, P(&type), P("t:/d")); return e ? e : type == 0 ? 0u : 1u; }, FS_OK},
        {"type of a file", [&] { uint32_t e = rc(ov_entry_type, P(&type), P("t:/f.bin")); return e ? e : type == 1 ? 0u : 1u; }, FS_OK},
        {"type without an out", [&] { return rc(ov_entry_type, 0, P("t:/f.bin")); }, FS_INVALID},
        {"type of a missing entry", [&] { return rc(ov_entry_type, P(&type), P("t:/nothing")); }, FS_NOT_FOUND},
        {"create d/inner", [&] { return rc(ov_create_file, P("t:/d/inner.bin"), 8); }, FS_OK},
        {"rename onto an existing file", [&] { return rc(ov_rename_file, P("t:/f.bin"), P("t:/d/inner.bin")); }, FS_EXISTS},
        {"rename across mounts", [&] { return rc(ov_rename_file, P("t:/f.bin"), P("u:/moved.bin")); }, FS_BAD_PATH},
        {"rename to a missing mount", [&] { return rc(ov_rename_file, P("t:/f.bin"), P("zz:/moved.bin")); }, FS_NOT_FOUND},
        {"rename", [&] { return rc(ov_rename_file, P("t:/f.bin"), P("t:/moved.bin")); }, FS_OK},
        {"type of the old name", [&] { return rc(ov_entry_type, P(&type), P("t:/f.bin")); }, FS_NOT_FOUND},
        {"rename a folder", [&] { return rc(ov_rename_file, P("t:/d"), P("t:/e")); }, FS_OK},
        {"delete", [&] { return rc(ov_delete_file, P("t:/moved.bin")); }, FS_OK},
        {"delete again", [&] { return rc(ov_delete_file, P("t:/moved.bin")); }, FS_NOT_FOUND},
        {"delete a file as a tree", [&] { return rc(ov_delete_recursive, P("t:/e/inner.bin")); }, FS_NOT_FOUND},
        {"delete the tree", [&] { return rc(ov_delete_recursive, P("t:/e")); }, FS_OK},
        {"delete the tree again", [&] { return rc(ov_delete_recursive, P("t:/e")); }, FS_NOT_FOUND},
        {"delete on a missing mount", [&] { return rc(ov_delete_file, P("zz:/x")); }, FS_NOT_FOUND},
    };
    // The lambdas run here, not when the table is built. EXPECT lets the remaining steps run after
    // a mismatch, so the first one reported is the one to look at.
    for (const Step& s : steps) EXPECT_EQ(s.run(), s.want) << s.what;
    for (uint64_t h : {w, ap, r, r2, rw})
        if (h) call(ov_close_file, h);
    // The file was created with 8 bytes, so an empty result means it is no longer found under the
    // old folder name.
    EXPECT_EQ(read_file(root + "/d/inner.bin"), "");   // moved with its folder
    EXPECT_FALSE(fsys::exists(root + "/e"));
    call(ov_unmount, P("u"));
    // The handle is gone: a second close stops the run.
    EXPECT_EXIT(call(ov_close_file, r), testing::ExitedWithCode(70), "fs: close of invalid file handle");
}

TEST_F(fs, an_unmounted_name_no_longer_resolves) {
    write_file(root + "/f.bin", "x");
    uint64_t h = 0;
    ASSERT_EQ(open(&h, "t:/f.bin", FS_OPEN_READ), FS_OK);
    // Unmounting is allowed while h is open; it ends the lookup of the name, not the open handle.
    call(ov_unmount, P("t"));
    uint64_t h2 = 0;
    EXPECT_EQ(open(&h2, "t:/f.bin", FS_OPEN_READ), FS_NOT_FOUND);
    call(ov_close_file, h);   // handles of an unmounted mount still close
    // TearDown unmounts "t" and would stop the process if the name were missing.
    ASSERT_EQ(mount_add("t", M_TEMP, root.c_str()), FS_OK);
}

TEST_F(fs, directories_are_snapshots_read_in_pieces) {
    fsys::create_directories(root + "/dir");
    write_file(root + "/a.bin", std::string(65536, 'a'));
    write_file(root + "/b.bin", "bb");
    // Three handles on the same folder, one for each filter: 1 lists folders, 2 files and 3 both.
    uint64_t all = 0, files = 0, folders = 0;
    ASSERT_EQ(rc(ov_open_directory, P(&all), P("t:/"), 3), FS_OK);
    ASSERT_EQ(rc(ov_open_directory, P(&files), P("t://"), 2), FS_OK);
    ASSERT_EQ(rc(ov_open_directory, P(&folders), P("t:/"), 1), FS_OK);
    // The two refused opens are passed the live handle. It is used again below, so a failed open
    // must leave it unchanged.
    EXPECT_EQ(rc(ov_open_directory, P(&all), P("t:/"), 4), FS_INVALID);
    EXPECT_EQ(rc(ov_open_directory, P(&all), P("t:/a.bin"), 3), FS_NOT_FOUND);
    // Written after the handles were opened; the count of 3 and the entries read below must not
    // include it.
    write_file(root + "/later.bin", "not in the snapshots");

    int64_t count = -1;
    EXPECT_EQ(rc(ov_directory_count, P(&count), all), FS_OK);
    EXPECT_EQ(count, 3);
    DirectoryEntry e[4];
    std::map<std::string, std::pair<int, int64_t>> seen;
    // Three entries need three rounds; the fourth gets a count of 0 and ends the loop. Reading
    // goes on from where the last call stopped.
    for (int round = 0; round < 4; round++) {   // one entry at a time
        // The filler makes stale bytes visible: padding and the rest of the name read as 0 only if
        // the call cleared them.
        memset(e, 0x55, sizeof e);
        ASSERT_EQ(rc(ov_read_directory, P(&count), P(e), all, 1), FS_OK);
        if (count == 0) break;
        ASSERT_EQ(count, 1);
        seen[e[0].name] = {e[0].type, e[0].size};
        EXPECT_EQ(e[0].pad0[0] | e[0].pad1[0], 0);
        EXPECT_EQ(e[0].name[strlen(e[0].name) + 1], 0);   // zero-filled
    }
    // A map, so the order in which the host lists the folder does not matter. A folder has size 0.
    std::map<std::string, std::pair<int, int64_t>> want = {
        {"dir", {FS_ENTRY_DIRECTORY, 0}}, {"a.bin", {FS_ENTRY_FILE, 65536}}, {"b.bin", {FS_ENTRY_FILE, 2}}};
    EXPECT_EQ(seen, want);
    ASSERT_EQ(rc(ov_read_directory, P(&count), P(e), files, 4), FS_OK);
    EXPECT_EQ(count, 2);
    for (int i = 0; i < count; i++) EXPECT_EQ(e[i].type, FS_ENTRY_FILE);
    ASSERT_EQ(rc(ov_read_directory, P(&count), P(e), folders, 4), FS_OK);
    ASSERT_EQ(count, 1);
    EXPECT_STREQ(e[0].name, "dir");
    // Asking for no entries is a success with count 0, while a negative number is refused in the
    // next call.
    EXPECT_EQ(rc(ov_read_directory, P(&count), P(e), folders, 0), FS_OK);
    EXPECT_EQ(count, 0);
    EXPECT_EQ(rc(ov_read_directory, P(&count), P(e), folders, -1), FS_INVALID);
    EXPECT_EQ(rc(ov_read_directory, P(&count), 0, folders, 1), FS_INVALID);
    for (uint64_t h : {all, files, folders}) call(ov_close_directory, h);
    // Reading through a closed handle gives a result code; closing it a second time stops the
    // process.
    EXPECT_EQ(rc(ov_read_directory, P(&count), P(e), all, 1), FS_INVALID);
    EXPECT_EXIT(call(ov_close_directory, all), testing::ExitedWithCode(70), "fs: close of invalid directory handle");
}

// Reads land in guest memory: a frozen region is thawed by the read itself, a destination that
// cannot be written stops the run with the refusal logged.
TEST_F(fs, reads_go_straight_into_guest_memory) {
    write_file(root + "/f.bin", std::string(8192, 'q'));
    uint64_t h = 0, got = 0, base = 0;
    ASSERT_EQ(open(&h, "t:/f.bin", FS_OPEN_READ), FS_OK);
    mem_init();
    // A heap of 0x400000 bytes (4 MiB), whose start comes back in base.
    ASSERT_EQ(mem_set_heap_size(0x400000, &base), 0u);
    ASSERT_EQ(mem_freeze(base), 1);
    uint64_t frozen, freezes, fault_thaws, other_thaws;
    mem_freeze_stats(&frozen, &freezes, &fault_thaws, &other_thaws);
    // 8192 bytes to base + 4096 lie inside the region that was just frozen, so it has to become
    // writable before the host copies into it.
    EXPECT_EQ(rc(ov_read_file, P(&got), h, 0, base + 4096, 8192), FS_OK);
    EXPECT_EQ(got, 8192u);
    EXPECT_EQ(memcmp((void*)(base + 4096), std::string(8192, 'q').data(), 8192), 0);
    EXPECT_FALSE(mem_frozen(base));
    mem_freeze_stats(&frozen, &freezes, &fault_thaws, &other_thaws);
    EXPECT_EQ(fault_thaws, 0u);   // thawed before the read, not by a fault
    EXPECT_EQ(other_thaws, 1u);
    // Gives the heap back, so later tests do not inherit it.
    EXPECT_EQ(mem_set_heap_size(0, nullptr), 0u);

    // A page range that can be read but not written, standing for a bad destination.
    void* ro = mmap(nullptr, 8192, PROT_READ, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    ASSERT_NE(ro, MAP_FAILED);
    // Such a read gives no result code to the caller: it ends the process with code 70 after
    // logging both messages.
    EXPECT_EXIT(call(ov_read_file, P(&got), h, 0, P(ro), 8192), testing::ExitedWithCode(70),
                "refused: the buffer is not writable.*fs: host save read failure");
    munmap(ro, 8192);
    call(ov_close_file, h);
}

// ---------------------------------------------------------------------------------------------
// Cache storage and add-on content

std::string cache_dir() { return std::string(fs_profile()) + "/cache"; }

TEST_F(fs, cache_storage_lifecycle_and_list) {
    // Index 3 with two sizes of 1 MiB. The calls below pass -1 first as the index and then as a
    // size, and both are refused.
    EXPECT_EQ(rc(ov_create_cache, 3, 1 << 20, 1 << 20), FS_OK);
    EXPECT_EQ(rc(ov_create_cache, 3, 1 << 20, 1 << 20), FS_EXISTS);
    EXPECT_EQ(rc(ov_create_cache, (uint64_t)-1, 0, 0), FS_INVALID);
    EXPECT_EQ(rc(ov_create_cache, 4, (uint64_t)-1, 0), FS_INVALID);
    EXPECT_EQ(rc(ov_mount_cache, P("cache"), 3), FS_OK);
    // Mounting an index that was not created gives FS_TARGET, unlike a missing file, which gives
    // FS_NOT_FOUND.
    EXPECT_EQ(rc(ov_mount_cache, P("cache9"), 9), FS_TARGET);
    EXPECT_EQ(rc(ov_create_file, P("cache:/c.bin"), 4), FS_OK);
    EXPECT_TRUE(fsys::exists(cache_dir() + "/3/c.bin"));
    // Only folders whose whole name is a number of 0 or more are cache storage.
    for (const char* d : {"12", "7abc", "-1", "x"}) fsys::create_directories(cache_dir() + "/" + d);
    // The name is a valid number but this is a file, so it must not be listed. Of the names made
    // here only "12" counts, which with storage 3 gives the list {3, 12}.
    write_file(cache_dir() + "/5", "a file");

    uint64_t list = 0;
    ASSERT_EQ(rc(ov_open_cache_list, P(&list)), FS_OK);
    EXPECT_EQ(rc(ov_open_cache_list, 0), FS_INVALID);
    // The handle is a slot of the list table, not a host address.
    EXPECT_GE(list, FS_CACHE_LIST_BASE);
    EXPECT_LT(list, FS_CACHE_LIST_BASE + FS_CACHE_LISTS);
    std::vector<int> found;
    // Two records though one is asked for, so that a write beyond the first is seen in the second.
    CacheStorageInfo infos[2];
    int count = -1;
    do {
        memset(infos, 0xee, sizeof infos);
        ASSERT_EQ(rc(ov_read_cache_list, P(&count), P(infos), list, 1), FS_OK);
        if (count) {
            found.push_back(infos[0].index);
            EXPECT_EQ(infos[0].reserved[27], 0);
            EXPECT_EQ(infos[1].index, (int32_t)0xeeeeeeee);   // one record asked, one written
        }
    } while (count);
    // The order of a host folder listing is not fixed, so the indices are sorted before the
    // comparison.
    std::sort(found.begin(), found.end());
    EXPECT_EQ(found, (std::vector<int>{3, 12}));
    EXPECT_EQ(rc(ov_read_cache_list, P(&count), P(infos), list, -1), FS_INVALID);
    // Values that are not open lists: a host address, the unused slot next to the open one, the
    // first value past the table, a file handle and 0. Each must be refused with a result code.
    for (uint64_t forged : {P(infos), list + 1, FS_CACHE_LIST_BASE + FS_CACHE_LISTS, FS_FILE_BASE, (uint64_t)0})
        EXPECT_EQ(rc(ov_read_cache_list, P(&count), P(infos), forged, 1), FS_INVALID) << std::hex << forged;
    call(ov_close_cache_list, list);
    EXPECT_EQ(rc(ov_read_cache_list, P(&count), P(infos), list, 1), FS_INVALID);   // closed
    // The list opened above is closed, so the child can fill all 64 slots. It then frees slot 5,
    // expects the next open to return exactly that slot, and the open after it finds the table
    // full and ends with 70. Exit codes 1, 2 and 3 tell which step went wrong.
    EXPECT_EXIT(
        {
            uint64_t h = 0;
            for (int i = 0; i < FS_CACHE_LISTS; i++)
                if (rc(ov_open_cache_list, P(&h))) exit(1);
            call(ov_close_cache_list, FS_CACHE_LIST_BASE + 5);
            if (rc(ov_open_cache_list, P(&h)) || h != FS_CACHE_LIST_BASE + 5) exit(2);   // the freed slot
            rc(ov_open_cache_list, P(&h));
            exit(3);
        },
        testing::ExitedWithCode(70), "fs: cache storage list table full \\(64\\)");

    // The mount name goes first, so no name points at the folder when the storage is deleted.
    call(ov_unmount, P("cache"));
    EXPECT_EQ(rc(ov_delete_cache, 3), FS_OK);
    EXPECT_FALSE(fsys::exists(cache_dir() + "/3"));
    EXPECT_EQ(rc(ov_delete_cache, 3), FS_OK);   // nothing there
}

// A pack is a folder named by its number, under "aoc" beside the profile and the RomFS folder.
std::string aoc_dir(int pack) { return g_root + "/aoc/" + std::to_string(pack); }

TEST_F(fs, add_on_content_packs_are_read_only_folders) {
    // The first checks need a state without packs, and this part of the tree is shared by the
    // whole process.
    fsys::remove_all(g_root + "/aoc");
    EXPECT_EQ(fs_aoc_list(nullptr, 0, 0), 0);
    EXPECT_EQ(fs_aoc_port_pack(), 0);   // no prompt set here
    EXPECT_EQ(rc(ov_mount_aoc, P("aoc"), FS_AOC_PORT, 0, 0), FS_TARGET);

    write_file(aoc_dir(2) + "/data/x.bin", "pack two");
    write_file(aoc_dir(2) + "/data/y.bin", "pack two y");
    fsys::create_directories(aoc_dir(5));
    // 300 has a folder but is neither listed nor mountable: the number itself is out of range.
    fsys::create_directories(aoc_dir(300));
    int packs[4] = {};
    // The arguments are the output, the number of packs to skip and the most to return. Skipping
    // one of {2, 5} leaves pack 5 as the first result; with no output the call just counts.
    EXPECT_EQ(fs_aoc_list(packs, 0, 4), 2);
    EXPECT_EQ(packs[0], 2);
    EXPECT_EQ(packs[1], 5);
    EXPECT_EQ(fs_aoc_list(packs, 1, 4), 1);
    EXPECT_EQ(packs[0], 5);
    EXPECT_EQ(fs_aoc_list(nullptr, 0, 0), 2);
    // 3 has no folder, while 300 has one; both give the same code.
    for (int bad : {0, 3, 256, 300, -1}) EXPECT_EQ(rc(ov_mount_aoc, P("aoc"), (uint64_t)bad, 0, 0), FS_TARGET) << bad;
    uint64_t size = 0;
    EXPECT_EQ(rc(ov_query_aoc_cache, P(&size), 2), FS_OK);
    EXPECT_EQ(size, 4096u);
    EXPECT_EQ(rc(ov_query_aoc_cache, 0, 2), FS_INVALID);

    ASSERT_EQ(rc(ov_mount_aoc, P("aoc"), 2, 0, 0), FS_OK);
    uint64_t h = 0;
    ASSERT_EQ(rc(ov_open_file, P(&h), P("aoc:/data/x.bin"), FS_OPEN_READ), FS_OK);
    char buf[16] = {};
    uint64_t got = 0;
    EXPECT_EQ(rc(ov_read_file, P(&got), h, 0, P(buf), sizeof buf), FS_OK);
    EXPECT_EQ(std::string(buf, got), "pack two");
    call(ov_close_file, h);
    // The calls run while this table is built, in the order written, and the loop below compares
    // the stored codes. They are all meant to fail, so no handle is left to close.
    struct Case {
        const char* what;
        uint32_t got, want;
    } cases[] = {
        {"open for writing", rc(ov_open_file, P(&h), P("aoc:/data/x.bin"), FS_OPEN_WRITE), FS_READ_ONLY},
        {"create", rc(ov_create_file, P("aoc:/new.bin"), 0), FS_READ_ONLY},
        {"delete", rc(ov_delete_file, P("aoc:/data/x.bin")), FS_READ_ONLY},
        {"mkdir", rc(ov_create_directory, P("aoc:/new")), FS_READ_ONLY},
        {"delete a tree", rc(ov_delete_recursive, P("aoc:/data")), FS_READ_ONLY},
        {"rename", rc(ov_rename_file, P("aoc:/data/x.bin"), P("aoc:/z.bin")), FS_READ_ONLY},
        {"a path out of the pack", rc(ov_open_file, P(&h), P("aoc:/../5/x"), FS_OPEN_READ), FS_BAD_PATH},
        {"a missing file", rc(ov_open_file, P(&h), P("aoc:/key.bin"), FS_OPEN_READ), FS_NOT_FOUND},
    };
    for (const Case& c : cases) EXPECT_EQ(c.got, c.want) << c.what;
    // The refusals must also have left the host file as it was, not just returned the right code.
    EXPECT_EQ(read_file(aoc_dir(2) + "/data/x.bin"), "pack two");
    call(ov_unmount, P("aoc"));
    fsys::remove_all(g_root + "/aoc");
}

// ---------------------------------------------------------------------------------------------
// --probe-fs

std::string sha_hex(const std::string& s) {
    uint8_t d[32];
    rt_sha256(s.data(), s.size(), d);
    char h[65];
    sha256_hex(d, h);
    return h;
}

// Builds a RomFS of 30 files (fewer than the 64 samples, one over 8 MiB), points the run at it
// and a temporary folder of its own, and runs the self-test; the exit code says whether it
// passed and left the temporary folder empty.
[[noreturn]] void probe_on_fixture() {
    // EXPECT_EXIT matches its pattern against stderr, while the self-test prints its verdict on
    // stdout, so stdout is joined to stderr first.
    dup2(2, 1);
    mem_init();
    std::string dir = g_root + "/probe", romfs = dir + "/romfs", tmp = dir + "/tmp";
    fsys::create_directories(romfs);
    fsys::create_directories(tmp);
    std::vector<RomfsBuildFile> files;
    // Files 0 to 19 go into "data", 20 to 28 to the top level, and the last one two folders deep.
    for (int i = 0; i < 30; i++) {
        std::string path = i < 20   ? "data/f" + std::to_string(i) + ".bin"
                           : i < 29 ? "top" + std::to_string(i) + ".bin"
                                    : "stream/bgm/big.nop";
        // Small files have 40 + 31 * i bytes, from 40 up to 908 for i = 28. The last has 9 << 20 =
        // 9437184 bytes, above 8 MiB.
        std::string bytes((size_t)(i == 29 ? 9 << 20 : 40 + 31 * i), '\0');
        // Adding i gives each file a different start: its first byte equals its number.
        for (size_t k = 0; k < bytes.size(); k++) bytes[k] = (char)(k * 13 + i);
        files.push_back({path, bytes});
    }
    std::string err, index;
    if (!romfs_build_write(files, dir + "/romfs-index.bin", romfs + "/romfs.bin", &err, &index)) exit(3);
    // Static, so that the pointers placed in b and in rt_config() stay good for as long as the
    // self-test runs.
    static std::string isha = sha_hex(index), sha = sha_hex(read_file(romfs + "/romfs.bin")), romfs_text = romfs;
    static RomfsBuild b;
    b = {isha.c_str(), 30, (uint64_t)fsys::file_size(romfs + "/romfs.bin"), sha.c_str(), ""};
    romfs_set_build(&b);
    cfg_set("QUIL_ROMFS_INDEX", (dir + "/romfs-index.bin").c_str());
    cfg_set("QUIL_MODS_DIR", (g_root + "/mods").c_str());   // mem_init read the settings afresh
    rt_config()->romfs = romfs_text.c_str();
    // Sends the self-test's temporary files to a folder of our own, where anything left over can
    // be seen.
    setenv("TMPDIR", tmp.c_str(), 1);
    int r = probe_fs();
    exit(r == 0 && fsys::is_empty(tmp) ? 0 : 1);
}

// The storage starts once per process, so the self-test runs in a child of its own.
TEST_F(fs, probe_fs_passes_on_a_small_romfs) {
    // With 30 files there are fewer than 64 to sample, so the verdict must count each of them as
    // sampled.
    EXPECT_EXIT(probe_on_fixture(), testing::ExitedWithCode(0), "probe-fs: passed \\(30 files, 30 sampled\\)");
}

// The executable without a RomFS of the user's (a copy with nothing beside it, away from the
// build's fixture game data): the self-test builds its fixture RomFS in the temporary folder,
// passes every area including the crash points of the save commit, and leaves nothing behind.
TEST_F(fs, quil_probe_fs_passes_on_its_fixture_romfs) {
    std::string dir = g_root + "/exe", tmp = dir + "/tmp";
    fsys::create_directories(tmp);
    // Copied alone into an empty folder, so no RomFS lies beside the program.
    fsys::copy_file(QUIL_EXE, dir + "/quil");
    // The profile is kept inside dir too and goes away with it at the end.
    const ProgramRun r = run_program(dir + "/quil", {"--probe-fs", "--profile", dir + "/profile"}, {{"TMPDIR=" + tmp}});
    const int code = r.code;
    const std::string &out = r.out, &err = r.err;
    EXPECT_EQ(code, 0) << out << err;
    // Pieces of the output rather than whole lines where the rest varies: the first one stops
    // before the name of the temporary folder.
    for (const char* line : {"romfs: no RomFS configured or found; probing a fixture RomFS of 152 files in " ,
                             "romfs: 64 of 64 sampled files equal romfs.bin",
                             "romfs: largest file (9.0 MiB): head and tail equal romfs.bin\n",
                             "romfs: 3 of 3 overlay files served from their overlay\n",
                             "recovers to the old save 3 times, the new one 2 times, mixed 0 times; 3 backups\n",
                             "profile deleted: yes\n"})
        EXPECT_NE(out.find(line), std::string::npos) << line << "\n" << out;
    EXPECT_EQ(out.find("FAIL"), std::string::npos) << out;
    const std::string last = "probe-fs: passed (152 files, 64 sampled)\n";
    // The verdict has to be the very last thing printed. The length is tested first, since
    // out.size() - last.size() would wrap around on shorter output.
    EXPECT_TRUE(out.size() >= last.size() && out.compare(out.size() - last.size(), last.size(), last) == 0) << out;
    EXPECT_NE(err.find("RomFS overlay: data/f100.bin from mod probe replaces the one of the port's patches"),
              std::string::npos)
        << err;
    // Has to come before the cleanup below, which removes tmp along with dir.
    EXPECT_TRUE(fsys::is_empty(tmp));
    fsys::remove_all(dir);
}

}  // namespace
