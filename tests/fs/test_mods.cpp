/*
 * Lays out mod folders and an ExeFS main in a temporary folder, runs mods_scan and compares the
 * mod table, the log and the served paths with what that layout must give. ModsBox writes the
 * files through put and mod and points process-wide settings at them, so two boxes must not live
 * at once. The tests set their options and files first, then call scan, which returns the captured
 * log, and read the records through named or mods_at. The box's destructor clears the shared
 * settings again for the next test.
 */
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <filesystem>
#include <string>

#include "runtime/core/cfg.h"
#include "runtime/core/patch.h"
#include "runtime/core/memory.h"
#include "runtime/fs/mods.h"
#include "runtime/core/rt.h"
#include "tests/common/test_util.h"

namespace fs = std::filesystem;

namespace {

// ModsBox's destructor resets these with a literal count of 3, so a key added here needs that
// count raised as well.
const char* const kKeys[] = {"MODS_DIR", "MODS_ORDER", "MODS_DISABLED"};

// Gives 16 upper-case hexadecimal digits with leading zeros, the form of the id folders in a mod:
// 0x1000 becomes 0000000000001000. The 17th byte of the buffer holds the terminating zero.
std::string id_text(uint64_t id) {
    char s[17];
    snprintf(s, sizeof s, "%016llX", (unsigned long long)id);
    return s;
}

const std::string kTitle = id_text(rt_title_id);
// The folder name of add-on pack 1, the pack number that the tests pass to mods_aoc_file.
const std::string kPack1 = id_text(rt_title_id + 0x1000 + 1);

// main's build id: 20 bytes of 0xab, then zeros.
const std::string kBuildId = [] {
    std::string s;
    // 20 times two digits and the 24 zeros below make 64 digits, the text of a 32-byte id.
    for (int i = 0; i < 20; i++) s += "ab";
    return s + std::string(24, '0');
}();

std::string hash8(const std::string& s) {
    char h[9];
    snprintf(h, sizeof h, "%08X", mods_fnv1a(s.data(), s.size()));
    return h;
}

// A mods folder and an ExeFS folder with main in a temporary folder.
struct ModsBox {
    // Members are initialised in this order, and dir and mods are built from tmp.path, so tmp has
    // to stay first. Destruction runs the other way round, which makes the folder the last to go.
    TempDir tmp;
    fs::path dir = tmp.path, mods = dir / "mods";
    // These strings own the text behind the raw pointers stored in rt_config, so they must not be
    // changed or moved while the box lives.
    std::string exefs, romfs, status;

    ModsBox() {
        exefs = (dir / "exefs").string();
        romfs = (dir / "romfs").string();
        status = (dir / "exefs.status").string();
        fs::create_directories(mods);
        // The header is 96 bytes: the magic at 0 and the build id from 64. The loop fills bytes 64
        // to 83 and leaves 84 to 95 zero, which gives the same 32 bytes as kBuildId.
        std::string head(96, '\0');
        memcpy(&head[0], "NSO0", 4);
        for (int i = 0; i < 20; i++) head[64 + i] = (char)0xab;
        put("exefs/main", head);
        rt_config()->exefs = exefs.c_str();
        rt_config()->romfs = romfs.c_str();
        mods_test_status_file(status.c_str());
        cfg_set("QUIL_MODS_DIR", mods.c_str());
        mods_test_reset();
    }
    ~ModsBox() {
        // The destructor body runs before the members are destroyed, so the settings let go of the
        // strings while their text still exists.
        mods_test_reset();
        mods_test_status_file(nullptr);
        rt_patch_test_sets(nullptr, 0);
        rt_config()->exefs = nullptr;
        rt_config()->romfs = nullptr;
        cfg_reset(kKeys, 3);
    }
    void put(const std::string& rel, const std::string& data = "probe") const { write_file(dir / rel, data); }
    void mod(const std::string& rel, const std::string& data = "probe") const { put("mods/" + rel, data); }
    // A status line for a mod's patch file (rel inside the mod folder).
    std::string line(const std::string& mod, const std::string& rel, const std::string& data,
                     const std::string& rest) const {
        // The columns are the hash of "mod/path", the hash of the file's content, then rest, which
        // carries the verdict, the replaced patch sets ("-" for none) and a note, parted by tabs.
        // A patch whose content changes no longer matches its line.
        return hash8(mod + "/" + rel) + "\t" + hash8(data) + "\t" + rest + "\n";
    }
    std::string scan() {
        testing::internal::CaptureStderr();
        mods_scan();
        return testing::internal::GetCapturedStderr();
    }
    // Never returns null: an absent name records a failure and yields an empty record, so a caller
    // can read fields at once and the test goes on.
    static const ModInfo* named(const char* name) {
        for (int i = 0; i < mods_count(); i++)
            if (!strcmp(mods_at(i)->name, name)) return mods_at(i);
        ADD_FAILURE() << "no mod " << name;
        static ModInfo none;
        return &none;
    }
};

// On an ExeFS folder, and on the embedded set, whose main gives the build id.
TEST(mods, ProbePasses) {
    ModsBox box;
    for (bool own : {true, false}) {
        SCOPED_TRACE(own ? "ExeFS folder" : "embedded set");
        std::vector<std::string> args = {"--probe-mods"};
        // The option and its folder go in front of --probe-mods; without them the second round has
        // the program use its embedded set.
        if (own) args.insert(args.begin(), {"--exefs", box.exefs});
        const ProgramRun r = run_program(QUIL_EXE, args);
        const int code = r.code;
        const std::string &out = r.out, &err = r.err;
        EXPECT_EQ(code, 0) << out << err;
        // 2 on the scan, 16 on the classification, 7 on the add-on content, 9 on the menu's list.
        EXPECT_EQ(out, "mods: passed (34 checks)\n") << err;
        EXPECT_EQ(err.find("FAIL"), std::string::npos) << err;
    }
}

TEST(mods, StatusFileDecidesEachPatch) {
    ModsBox box;
    // The first 40 digits are the 20 bytes that are not zero. Patch files are named with this
    // short form, while main's id has the full 64 digits.
    const std::string ips = kBuildId.substr(0, 40);
    // An upper-case file name must match main's lower-case id, so Code's first patch is expected
    // to count as one for this main.
    std::string upper = ips;
    for (char& c : upper) c = (char)toupper(c);
    const std::string pch = "@nsobid-" + ips + "\n@enabled\n";
    box.mod("Code/exefs/" + upper + ".ips", "ips-code");
    box.mod("Code/atmosphere/exefs_patches/set/two.pchtxt", pch);
    box.mod("Bad/atmosphere/contents/" + kTitle + "/exefs/" + ips + ".ips", "ips-bad");
    box.mod("Bad/romfs/x.bin");
    box.mod("Other/exefs/" + ips + ".ips", "ips-other");
    box.mod("Later/exefs/" + ips + ".ips", "ips-later");
    box.mod("Later/romfs/x.bin");
    box.mod("Later2/exefs/" + ips + ".ips", "ips-later2");
    box.mod("Later3/exefs/" + ips + ".ips", "ips-later3");
    // Neither of Old's files names main's id: one carries 1234 and the other an empty id. They
    // count as patches for another version without a status line.
    box.mod("Old/exefs/1234.ips", "ips-old");
    box.mod("Old/exefs/no-id.pchtxt", "@nsobid-\n@enabled\n");
    box.put("exefs.status",
            box.line("Code", "exefs/" + upper + ".ips", "ips-code", "code\t-\t") +
                box.line("Code", "atmosphere/exefs_patches/set/two.pchtxt", pch, "code\tfps30,fps60\t") +
                box.line("Bad", "atmosphere/contents/" + kTitle + "/exefs/" + ips + ".ips", "ips-bad",
                         "unsupported\t-\tthe patch moves code\r") +
                box.line("Other", "exefs/" + ips + ".ips", "ips-other", "other\t-\t") +
                box.line("Later3", "exefs/" + ips + ".ips", "ips-later3", "code"));   // no tabs: pending
    cfg_set("QUIL_MODS_DISABLED", "Later2");
    box.scan();
    EXPECT_STREQ(mods_main_build_id(), kBuildId.c_str());

    const ModInfo* code = box.named("Code");
    EXPECT_EQ(code->problem, MOD_OK);
    EXPECT_EQ(code->kind, MOD_EXEFS);
    ASSERT_EQ(code->nsets, 2);
    EXPECT_STREQ(code->overrides, "fps30,fps60");
    const ModInfo* bad = box.named("Bad");
    EXPECT_EQ(bad->problem, MOD_EXEFS_UNSUPPORTED);
    // The status line's note ends in a carriage return, which must not reach the record; the
    // file's name is put in front of the note.
    EXPECT_EQ(std::string(bad->note), ips + ".ips: the patch moves code");
    EXPECT_EQ(box.named("Other")->problem, MOD_EXEFS_OTHER);
    EXPECT_EQ(box.named("Other")->other_version, 1u);
    const ModInfo* old = box.named("Old");
    EXPECT_EQ(old->problem, MOD_EXEFS_OTHER);
    EXPECT_EQ(old->other_version, 2u);
    const ModInfo* later = box.named("Later");
    EXPECT_EQ(later->problem, MOD_EXEFS_LATER);   // even with RomFS files
    EXPECT_EQ(later->pending, 1u);

    // The pending fingerprint folds each file's two hashes, then each mod's key in the mod order.
    auto key_of = [&](const char* mod, const std::string& data) {
        // The fingerprint hashes the 8-digit texts from the status file, not the raw hash values.
        // With x for the path and y for the content it is ((x * prime) ^ y) * prime, where
        // unsigned arithmetic wraps at 32 bits.
        std::string nh = hash8(std::string(mod) + "/exefs/" + ips + ".ips"), ch = hash8(data);
        uint32_t x = mods_fnv1a(nh.data(), 8), y = mods_fnv1a(ch.data(), 8);
        return ((x ^ 0u) * 16777619u ^ y) * 16777619u;
    };
    EXPECT_EQ(later->pending_key, key_of("Later", "ips-later"));
    // Starting at 5 and not 0 shows that mods_exefs_pending folds into the value it is handed. The
    // order counts: Later first, then Later3.
    uint32_t key = 5, want = 5;
    for (uint32_t k : {key_of("Later", "ips-later"), key_of("Later3", "ips-later3")}) want = (k ^ want) * 16777619u;
    EXPECT_EQ(mods_exefs_pending(&key), 2u);   // Later2 is switched off
    EXPECT_EQ(key, want);

    // The boot switches the sets this build has on, and the replaced port sets off.
    char first[16];
    snprintf(first, sizeof first, "mod_%08x", code->sets[0]);
    // The list holds Code's first set but not its second, so one is switched on and the other is
    // reported as not in this build. The positions 0 to 2 are the numbers that rt_patch_enabled
    // takes.
    const char* sets[] = {first, "fps30", "fps60"};
    rt_patch_test_sets(sets, 3);
    // Switches fps30 on beforehand; otherwise the later check that it is off would pass even if
    // nothing had turned it off.
    rt_patch_switch(1, 1);
    testing::internal::CaptureStderr();
    EXPECT_EQ(mods_exefs_switch(), 1);
    std::string log = testing::internal::GetCapturedStderr();
    EXPECT_TRUE(rt_patch_enabled(0));
    EXPECT_FALSE(rt_patch_enabled(1));
    char second[16];
    snprintf(second, sizeof second, "mod_%08x", code->sets[1]);
    EXPECT_NE(log.find(std::string("mods: Code: patch set ") + second + " is not in this build"), std::string::npos);
    EXPECT_NE(log.find("mods: Code replaces the port's patch set fps60; it stays off"), std::string::npos);
    EXPECT_NE(log.find("mods: Code: 2 ExeFS patch files on"), std::string::npos) << log;
}

TEST(mods, NamesListsAndLimits) {
    ModsBox box;
    box.mod("A/romfs/a.bin");
    box.mod("AB/cheats/x.TXT");
    box.mod("Bad|Name/romfs/b.bin");
    // The path ends in a slash and so names no file. The mod is expected to be listed, with the
    // problem MOD_EMPTY.
    box.mod("Empty/romfs/");
    cfg_set("QUIL_MODS_DISABLED", "A");
    cfg_set("QUIL_MODS_ORDER", "AB|Bad|Name");
    box.scan();
    EXPECT_STREQ(mods_dir(), box.mods.c_str());
    // "A" switches off only the mod of exactly that name; "Bad|Name" is two entries of the list.
    EXPECT_FALSE(box.named("A")->enabled);
    EXPECT_TRUE(box.named("AB")->enabled);
    EXPECT_EQ(box.named("AB")->kind, MOD_CHEATS);
    EXPECT_STREQ(mods_at(0)->name, "AB");
    const ModInfo* bad = box.named("Bad|Name");
    EXPECT_EQ(bad->problem, MOD_BAD_NAME);
    EXPECT_EQ(box.named("Empty")->problem, MOD_EMPTY);
    EXPECT_FALSE(mods_changed());
    EXPECT_TRUE(mods_started(0));
    // Mod 0 is AB, which the order setting put first. Switching it off writes both lists anew,
    // while mods_started goes on telling how the run began.
    mods_set_enabled(0, 0);
    EXPECT_TRUE(mods_started(0));   // the state of the run stays
    EXPECT_TRUE(mods_changed());
    const char* order = cfg_get("QUIL_MODS_ORDER");
    const char* off = cfg_get("QUIL_MODS_DISABLED");
    ASSERT_TRUE(order && off);
    // The name with a bar in it cannot be told from two entries, so it is left out of the written
    // lists, and the stray "Bad" of the old order goes too.
    EXPECT_EQ(std::string(order).find("Bad"), std::string::npos);
    EXPECT_EQ(std::string(order).rfind("AB|", 0), 0u);
    EXPECT_EQ(std::string(off).find("Bad"), std::string::npos);
    // Switching AB on again restores the state at the start, so mods_changed compares states and
    // is not a flag that stays set.
    mods_set_enabled(0, 1);
    mods_move(512, -1);   // outside the list: nothing
    EXPECT_FALSE(mods_changed());
}

TEST(mods, AtMost512Folders) {
    ModsBox box;
    // 513 folders are one more than the limit, so exactly one is left out. The plain file beside
    // them must not take a place.
    for (int i = 0; i < 513; i++) fs::create_directories(box.mods / std::to_string(i));
    box.put("mods/file-is-no-mod");
    std::string log = box.scan();
    EXPECT_EQ(mods_count(), 512);
    EXPECT_NE(log.find("mods: more than 512 folders in " + box.mods.string() + "; the rest are left out"),
              std::string::npos);
    EXPECT_NE(log.find("mods: 512 folders in " + box.mods.string()), std::string::npos);
}

TEST(mods, LinksAreNotFollowed) {
    ModsBox box;
    box.put("outside/romfs/x.bin");
    box.put("outside/file.bin");
    box.put("outside/" + kPack1 + "/romfs/data/x.bin");
    box.mod("L1/cheats/c.txt");
    // The target holds a real file, so following this link would give L1 RomFS content and a kind
    // other than MOD_CHEATS.
    fs::create_directory_symlink(box.dir / "outside/romfs", box.mods / "L1/romfs");
    box.mod("L2/contents/" + kPack1 + "/romfs/data/own.bin");
    fs::create_symlink(box.dir / "outside/file.bin", box.mods / ("L2/contents/" + kPack1 + "/romfs/data/evil.bin"));
    fs::create_directory_symlink(box.dir / "outside", box.mods / ("L2/contents/" + kPack1 + "/romfs/sub"));
    // A second folder for the same pack, reached through a link. Following it would raise naoc to
    // 2 and serve data/x.bin.
    fs::create_directory_symlink(box.dir / ("outside/" + kPack1), box.mods / ("L2/" + kPack1));
    fs::create_directory_symlink(box.dir / "outside", box.mods / "L3");
    fs::create_directories(box.mods / "L4/atmosphere");
    // The link's target contains a folder named after pack 1, so L4 would report one pack if its
    // contents folder were followed.
    fs::create_directory_symlink(box.dir / "outside", box.mods / ("L4/atmosphere/contents"));
    box.scan();
    EXPECT_EQ(mods_count(), 3);   // L3 is a link, not a mod folder
    EXPECT_STREQ(box.named("L1")->romfs, "");
    EXPECT_EQ(box.named("L1")->kind, MOD_CHEATS);
    EXPECT_EQ(box.named("L2")->naoc, 1);
    EXPECT_EQ(box.named("L4")->naoc, 0);
    char out[2048];
    int is_dir = -1;
    EXPECT_TRUE(mods_aoc_file(1, "data/own.bin", out, sizeof out, &is_dir));
    EXPECT_FALSE(mods_aoc_file(1, "data/evil.bin", out, sizeof out, &is_dir));
    EXPECT_FALSE(mods_aoc_file(1, "data/sub/file.bin", out, sizeof out, &is_dir));
    EXPECT_FALSE(mods_aoc_file(1, "data/x.bin", out, sizeof out, &is_dir));
}

TEST(mods, AddOnContentAgainstThePacksOwnFiles) {
    ModsBox box;
    // The pack's own file. A's own.bin has the same path and counts as replaced, while new.bin has
    // no counterpart and counts as added.
    box.put("aoc/1/data/own.bin");
    box.put("romfs/romfs.bin");
    box.mod("A/" + kPack1 + "/romfs/data/own.bin");
    box.mod("A/" + kPack1 + "/romfs/data/new.bin");
    // Differs from A's new.bin in case alone, so the two collide; A comes first and wins.
    box.mod("B/" + kPack1 + "/romfs/DATA/NEW.bin");
    std::string log = box.scan();
    const ModInfo* a = box.named("A");
    EXPECT_EQ(a->aoc_replaced, 1u);
    EXPECT_EQ(a->aoc_added, 1u);
    EXPECT_EQ(box.named("B")->overridden, 1u);
    EXPECT_NE(log.find("mods: A: 2 add-on content files (1 replace a pack's own), 0 overridden"), std::string::npos)
        << log;
    EXPECT_NE(log.find("mods: B: 0 add-on content files (0 replace a pack's own), 1 overridden by A"),
              std::string::npos);
    EXPECT_NE(log.find("mods: A: on, aoc 1, ok"), std::string::npos);
    char out[2048], tiny[8];
    int is_dir = -1;
    // Leading slashes are skipped and case is ignored, but the path returned has the spelling
    // found on disk.
    EXPECT_TRUE(mods_aoc_file(1, "//data/NEW.bin", out, sizeof out, &is_dir));
    EXPECT_EQ(is_dir, 0);
    EXPECT_EQ(std::string(out), (box.mods / ("A/" + kPack1 + "/romfs/data/new.bin")).string());
    EXPECT_FALSE(mods_aoc_file(1, "data/new.bin", tiny, sizeof tiny, &is_dir));   // does not fit
    EXPECT_FALSE(mods_aoc_file(1, "", out, sizeof out, &is_dir));
    EXPECT_FALSE(mods_aoc_file(1, "data/new", out, sizeof out, &is_dir));
    // A folder succeeds with is_dir set and an empty path. A partial name such as data/new above
    // is neither file nor folder.
    EXPECT_TRUE(mods_aoc_file(1, "Data", out, sizeof out, &is_dir));
    EXPECT_EQ(is_dir, 1);
    EXPECT_STREQ(out, "");
}

}  // namespace
