/*
 * Builds small RomFS sets in a temporary folder, starts the file service on them and checks what
 * it serves, logs or stops on. Box ties this together: build or raw writes the index and image and
 * records matching constants, a test may then alter files, constants or settings, and start resets
 * the service and runs fs_init. Calling start again stands for the next launch, since files and
 * settings stay. Fatal stops are tested with EXPECT_EXIT, whose child process leaves the parent's
 * service state alone but shares the files on disk.
 */
#include <gtest/gtest.h>
#include <fcntl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <array>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "runtime/core/cfg.h"
#include "runtime/fs/romfs.h"
#include "runtime/fs/mods.h"
#include "runtime/core/rt.h"
#include "tests/common/test_util.h"
#include "runtime/fs/romfs_image.h"

namespace fs = std::filesystem;

namespace {

std::string sha_hex(const std::string& s) {
    return romfs_build_sha256(s);
}

// The ASSERT leaves this function alone, not the calling test; after a failed write the caller
// goes on, with the failure recorded.
void spit(const fs::path& p, const std::string& bytes) {
    fs::create_directories(p.parent_path());
    ASSERT_TRUE(romfs_build_write_file(p.string(), bytes));
}

const char* const kKeys[] = {"ROMFS_INDEX",   "ROMFS_VERIFY", "ROMFS_MMAP",  "ROMFS_PATCHES",   "ROMFS_MODS",
                             "ROMFS_PROOF_DIR", "MODS_DIR",   "MODS_ORDER", "MODS_DISABLED"};

// A RomFS in a temporary folder: the index beside the "romfs" folder that holds the image, and
// the build constants that describe them.
struct Box {
    TempDir tmp;
    fs::path dir = tmp.path, romfs = dir / "romfs";
    // index_sha and image_sha own the text that b points into. After giving one of them a new
    // value, set the pointer in b again.
    std::string romfs_text = romfs.string(), index_sha, image_sha;
    std::string index_setting;   // QUIL_ROMFS_INDEX; the index's full path when empty
    bool defaults = false;       // start with the build's own constants
    RomfsBuild b{};

    Box() {
        fs::create_directories(romfs);
        reset();
    }
    ~Box() {
        // Puts back the state shared by the whole process, including the trace flags that one test
        // switches on.
        reset();
        cfg_reset(kKeys, (int)(sizeof kKeys / sizeof kKeys[0]));
        rt_trace = 0;
    }
    static void reset() {
        // Clears the file service and the mods, then drops the test's constants; with a null
        // pointer the service falls back to those of the build.
        romfs_test_reset();
        mods_test_reset();
        romfs_set_build(nullptr);
    }
    fs::path index() const { return dir / "romfs-index.bin"; }
    fs::path image() const { return romfs / "romfs.bin"; }

    void describe(const std::string& idx, const std::string& img, uint64_t count) {
        // Both digests are stored before b takes their addresses. The order in b is index digest,
        // file count, image size, image digest and heapdef, which stays empty here.
        index_sha = sha_hex(idx);
        image_sha = sha_hex(img);
        b = {index_sha.c_str(), count, img.size(), image_sha.c_str(), ""};
    }
    void build(const std::vector<RomfsBuildFile>& files) {
        std::string err, idx;
        ASSERT_TRUE(romfs_build_write(files, index().string(), image().string(), &err, &idx)) << err;
        // The image is read back from disk, so its size and digest describe what was really
        // written.
        describe(idx, read_file(image()), files.size());
    }
    // Writes raw index and image bytes; the constants match them unless the caller changes b.
    void raw(const std::string& idx, const std::string& img, uint64_t count) {
        spit(index(), idx);
        spit(image(), img);
        describe(idx, img, count);
    }
    void start() {
        // The reset also drops the build constants, so it has to come before romfs_set_build.
        // Other settings are left alone, which lets a test choose them before the start.
        reset();
        romfs_set_build(defaults ? nullptr : &b);
        cfg_set("QUIL_ROMFS_INDEX", index_setting.empty() ? index().c_str() : index_setting.c_str());
        cfg_set("QUIL_MODS_DIR", (dir / "mods").c_str());
        rt_config()->romfs = romfs_text.c_str();
        // Runs the checks of index, image, overlays and mods; a failed one ends the process with
        // code 70.
        fs_init();
    }
};

// cfg_reset takes an array of names, and the address of the parameter serves as an array of one.
void unset(const char* key) { cfg_reset(&key, 1); }

std::string pattern_bytes(size_t n) {
    std::string s(n, '\0');
    // The i / 251 term keeps the bytes from repeating every 256: byte 0 is 0, but byte 256 is 1792
    // + 1, which is 1 after the cast.
    for (size_t i = 0; i < n; i++) s[i] = (char)(i * 7 + i / 251);
    return s;
}

// Not in index order on purpose. Paths sort by byte value and 'D' comes before 'd', so
// Data/Mixed.bin becomes entry 0, followed by a.bin, b.bin and m58.nop.
const std::vector<RomfsBuildFile> kFiles = {
    {"data/a.bin", "AAAA"},
    {"data/b.bin", "BBBBBBBB"},
    {"Data/Mixed.bin", "MMMM"},
    {"stream/bgm/m58.nop", "0123456789"},
};

// A failed open is recorded and the test goes on with whatever handle value is there, 0 unless the
// call changed it.
uint64_t open_ok(const char* path) {
    uint64_t h = 0;
    EXPECT_EQ(romfs_open(&h, path, FS_OPEN_READ), ROMFS_OK) << path;
    return h;
}

std::string read_all(const char* path) {
    uint64_t h = open_ok(path);
    // Starts at -1, so a failed size query gives an empty buffer instead of a huge one.
    int64_t size = -1;
    EXPECT_EQ(romfs_size(&size, h), ROMFS_OK);
    std::string out((size_t)(size > 0 ? size : 0), '\0');
    uint64_t got = 0;
    EXPECT_EQ(romfs_read(&got, h, 0, out.data(), out.size()), ROMFS_OK);
    EXPECT_EQ(got, out.size());
    romfs_close(h);
    return out;
}

// Builds one tab-separated line: path, decimal size, digest of the new content, and the digest of
// the original it replaces, or "-" for a file the RomFS does not have.
std::string manifest_line(const std::string& path, const std::string& data, const std::string& base) {
    return path + "\t" + std::to_string(data.size()) + "\t" + sha_hex(data) + "\t" + base + "\n";
}

// Writes folder/manifest.tsv with the lines and the overlay files (path, data, base digest or "-").
void overlay_folder(const fs::path& folder, const std::vector<std::array<std::string, 3>>& files) {
    // The header comment and the blank line with a carriage return are there to be skipped by the
    // manifest's reader.
    std::string text = "# path\tsize\tsha256\tbase\n\r\n";
    for (const auto& f : files) {
        spit(folder / f[0], f[1]);
        text += manifest_line(f[0], f[1], f[2]);
    }
    spit(folder / "manifest.tsv", text);
}

// ---------------------------------------------------------------------------------------------
// Index and image checks

// An index with one 4-byte field changed.
std::string with32(std::string s, size_t at, uint32_t v) {
    // Copies the value in the host's byte order. The index must hold at least at + 4 bytes; the
    // caller's string is untouched because s is a copy.
    memcpy(&s[at], &v, 4);
    return s;
}

// The text as a regular expression that matches it alone.
std::string literal(const std::string& text) {
    std::string out;
    for (char ch : text) {
        // Without this a dot or bracket in a path or message would act as a regular expression
        // sign, and the match could fail or accept other text.
        if (strchr(".[]{}()\\*+?|^$", ch)) out += '\\';
        out += ch;
    }
    return out;
}

// Every stop of the index names the file, the check and what is wrong, and what to do.
TEST(romfs, IndexChecksStopWithTheirMessage) {
    // The smallest valid index: a 24-byte header, one 24-byte entry and the name "a" with its
    // zero, 50 bytes with the names from byte 48. The cases damage it one field at a time: byte 16
    // holds the offset of the names, byte 40 the name offset of entry 0.
    const std::string one = romfs_build_index({{"a", 0, 1}}), img = "abcdefgh";
    std::string unterminated = romfs_build_index({{"ab", 0, 1}});
    // Overwrites the closing zero of "ab", so the name runs to the end of the area without a
    // terminator.
    unterminated.back() = 'c';
    const std::string again = ": the index is damaged, cut short or another file; build it again with its image from "
                              "the game's files, or name the right one with QUIL_ROMFS_INDEX (see \"Your own game "
                              "files\" in the README)";
    // The image has 8 bytes, so 5 bytes at 4 end at 9 and are refused, and even an empty file may
    // not start at 9. Equal paths fail like descending ones, because the order must be strictly
    // ascending.
    const struct {
        const char* what;
        std::string index;
        uint64_t count;
        std::string message;   // after "FATAL: RomFS index PATH: ", before the advice
    } cases[] = {
        {"23 bytes", one.substr(0, 23), 1, "index size 23 bytes, where an index holds 24 bytes to 128 MiB"},
        {"magic", "QVZRFS2" + one.substr(7), 1, "index format: it does not begin with QVZRFS1"},
        {"count against the build", one, 2,
         "index layout: file count 1 and names from byte 48 in 50 bytes, where this build's index has file "
         "count 2 and its names right after the entries"},
        {"name-area offset", with32(one, 16, 47), 1,
         "index layout: file count 1 and names from byte 47 in 50 bytes, where this build's index has file "
         "count 1 and its names right after the entries"},
        {"nothing after the entries", one.substr(0, 48), 1,
         "index layout: file count 1 and names from byte 48 in 48 bytes, where this build's index has file "
         "count 1 and its names right after the entries"},
        {"range past the image", romfs_build_index({{"a", 4, 5}}), 1,
         "file bounds: entry 0 (5 bytes at 4) reaches past the image's 8 bytes"},
        {"offset past the image", romfs_build_index({{"a", 9, 0}}), 1,
         "file bounds: entry 0 (0 bytes at 9) reaches past the image's 8 bytes"},
        {"name outside the area", with32(one, 40, 2), 1,
         "name bounds: the name of entry 0 (2 bytes at 2) is not inside the 2 bytes of names"},
        {"empty path", romfs_build_index({{"", 0, 1}}), 1,
         "name bounds: the name of entry 0 (1 bytes at 0) is not inside the 1 bytes of names"},
        {"embedded zero", romfs_build_index({{std::string("a\0b", 3), 0, 1}}), 1,
         "sorted paths: the path of entry 0 is not one name ended by its zero byte"},
        {"unterminated", unterminated, 1, "sorted paths: the path of entry 0 is not one name ended by its zero byte"},
        {"duplicate", romfs_build_index({{"a", 0, 1}, {"a", 1, 1}}), 2,
         "sorted paths: the path of entry 1 does not sort after the one before it"},
        {"descending", romfs_build_index({{"b", 0, 1}, {"a", 1, 1}}), 2,
         "sorted paths: the path of entry 1 does not sort after the one before it"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        Box box;
        // raw takes the digest from the damaged bytes themselves, so the stop comes from the
        // layout checks and not from a digest that differs.
        box.raw(c.index, img, c.count);
        EXPECT_EXIT(box.start(), testing::ExitedWithCode(70),
                    literal("FATAL: RomFS index " + box.index().string() + ": " + c.message + again));
    }
    // An index of 128 MiB or more is refused before it is read.
    Box box;
    box.raw(one, img, 1);
    // Grows the file without writing its content; 128 << 20 is the 134217728 of the message, which
    // makes the upper limit exclusive.
    fs::resize_file(box.index(), 128ull << 20);
    EXPECT_EXIT(box.start(), testing::ExitedWithCode(70),
                literal("FATAL: RomFS index " + box.index().string() +
                        ": index size 134217728 bytes, where an index holds 24 bytes to 128 MiB" + again));
}

TEST(romfs, DigestAndImageChecksStopWithTheirMessage) {
    Box box;
    box.raw(romfs_build_index({{"a", 0, 1}}), "abcdefgh", 1);
    box.b.index_sha256 = "00";
    EXPECT_EXIT(box.start(), testing::ExitedWithCode(70),
                "has SHA-256 [0-9a-f]{64}, this build expects 00: the index of another RomFS, or a build for other "
                "files \\(see \"Your own game files\" in the README\\)");
    // Each constant is put right before the next is broken, so that the start gets past the
    // earlier check and reaches the one under test.
    box.b.index_sha256 = box.index_sha.c_str();
    const char* again = "; build it again from its files, or give the folder of the right one \\(see \"Your own "
                        "game files\" in the README\\)";
    // The file has 8 bytes. Expecting 9 makes it too short, which may be a cut copy; expecting 7
    // makes it too long, so the message names another image alone.
    box.b.image_size = 9;
    EXPECT_EXIT(box.start(), testing::ExitedWithCode(70),
                std::string("RomFS image .* has 8 bytes, the index was built for 9: a copy cut short, or another "
                            "image") + again);
    box.b.image_size = 7;
    EXPECT_EXIT(box.start(), testing::ExitedWithCode(70),
                std::string("RomFS image .* has 8 bytes, the index was built for 7: another image") + again);
    fs::remove(box.image());
    EXPECT_EXIT(box.start(), testing::ExitedWithCode(70), "RomFS image .*romfs.bin missing; put romfs.bin");
    // The image is still gone here, yet the message is about the index: the index is looked for
    // first.
    fs::remove(box.index());
    EXPECT_EXIT(box.start(), testing::ExitedWithCode(70),
                "RomFS index .*romfs-index.bin missing: QUIL_ROMFS_INDEX names it, else it lies beside romfs.bin, "
                "else next to quil \\(see \"Your own game files\" in the README\\)");
}

TEST(romfs, IndexOfTheBuildServesLookups) {
    Box box;
    box.build(kFiles);
    box.start();
    ASSERT_EQ(romfs_file_count(), 4u);
    EXPECT_EQ(file_index("Data/Mixed.bin"), 0);
    EXPECT_EQ(file_index("stream/bgm/m58.nop"), 3);
    EXPECT_EQ(file_index("data/mixed.bin"), -1);   // case matters
    EXPECT_EQ(file_index("stream/bgm"), -1);
    uint64_t off = 0, size = 0;
    EXPECT_STREQ(romfs_entry(2, &off, &size), "data/b.bin");
    // Data/Mixed.bin and data/a.bin take 4 bytes each, so data/b.bin starts at 8.
    EXPECT_EQ(off, 8u);
    EXPECT_EQ(size, 8u);
    // Entries run from 0 to 3; the first number past them gives null.
    EXPECT_EQ(romfs_entry(4, nullptr, nullptr), nullptr);
    EXPECT_EQ(romfs_index_dir(), box.dir.string());
    EXPECT_EQ(romfs_image_path(), box.image().string());
}

// The build's own constants describe the fixture game data set it writes next to the executable.
TEST(romfs, DefaultsDescribeTheBuildsFixtureRomfs) {
    const fs::path exe_dir = fs::path(QUIL_EXE).parent_path();
    if (!fs::exists(exe_dir / "romfs-index.bin")) GTEST_SKIP() << "built with a game configuration of its own";
    Box box;
    // Copies the fixture into the box, so the proof file and other files of a start do not land
    // beside the executable.
    spit(box.index(), read_file(exe_dir / "romfs-index.bin"));
    spit(box.image(), read_file(exe_dir / "romfs" / "romfs.bin"));
    box.defaults = true;
    box.start();
    EXPECT_EQ(romfs_file_count(), rt_romfs_build.count);
    EXPECT_GE(file_index("pkg/menu/image.pkg"), 0);
    EXPECT_EQ(file_index("a"), -1);
}

TEST(romfs, IndexNameWithoutFolderUsesTheCurrentFolder) {
    Box box;
    box.build(kFiles);
    overlay_folder(box.dir / "romfs-patches", {{"data/a.bin", "patch-a", sha_hex("AAAA")}});
    fs::path cwd = fs::current_path();
    // The bare index name is resolved against the current folder, so the folder is changed around
    // the start and put back before any check.
    fs::current_path(box.dir);
    box.index_setting = "romfs-index.bin";
    box.start();
    fs::current_path(cwd);
    EXPECT_STREQ(romfs_index_dir(), ".");
    // The patches folder is looked for beside the index, here through the folder ".".
    EXPECT_STREQ(romfs_overlay(0, nullptr, nullptr, nullptr), "data/a.bin");   // ./romfs-patches
}

// ---------------------------------------------------------------------------------------------
// The build configuration's romfs line

std::string build_tool(const char* rel) {
    return (fs::path(QUIL_EXE).parent_path() / rel).string();
}

// romfs_build prints the romfs line of a RomFS; quil_nso turns a configuration text with that
// line into the values the RomFS service starts with unless a test passes its own.
TEST(romfs, ConfigurationTextCarriesTheBuildConstants) {
    Box box;
    // Files of 4 and 2 bytes, which give the count of 2 and the image size of 6 in the printed
    // line.
    spit(box.dir / "tree/data/a.bin", "AAAA");
    spit(box.dir / "tree/b.bin", "BB");
    fs::create_directories(box.dir / "out");
    const std::string tree = (box.dir / "tree").string(), out = (box.dir / "out").string();
    const ProgramRun built = run_program(build_tool("tools/romfs_build/romfs_build"), {tree, out});
    std::string line = built.out;
    ASSERT_EQ(built.code, 0) << built.err;
    const std::string index_sha = sha_hex(read_file(box.dir / "out/romfs-index.bin"));
    const std::string image_sha = sha_hex(read_file(box.dir / "out/romfs.bin"));
    EXPECT_EQ(line, "romfs index_sha256 " + index_sha + " count 2 image_size 6 image_sha256 " + image_sha + "\n");
    // Drops the newline so that more keys can be appended to the same line.
    line.pop_back();

    const std::string exefs = "exefs main " + std::string(64, '0') + "\n", upper = std::string(64, 'A');
    auto config = [&](const std::string& text, std::string* out_cpp, std::string* why) {
        spit(box.dir / "game.cfg", text);
        fs::path cpp = box.dir / "values.cpp";
        // Removes the result of the run before; otherwise a refused text would seem to have
        // written values.
        fs::remove(cpp);
        const ProgramRun r =
            run_program(build_tool("tools/quil_nso"), {"config", (box.dir / "game.cfg").string(), cpp.string()});
        *why = r.err;
        *out_cpp = fs::exists(cpp) ? read_file(cpp) : "";
        return r.code;
    };
    std::string cpp, why;
    ASSERT_EQ(config(exefs + line + " heapdef data/heap.xml\n", &cpp, &why), 0) << why;
    EXPECT_NE(cpp.find("rt_romfs_build = {\"" + index_sha + "\", 2ull, 6ull, \"" + image_sha + "\", \"data/heap.xml\"};"),
              std::string::npos)
        << cpp;
    ASSERT_EQ(config("romfs image_sha256 " + upper + " count 007 image_size 0 index_sha256 " + upper + "\n", &cpp, &why), 0)
        << why;   // keys in any order; digests taken in lower case, numbers in decimal
    EXPECT_NE(cpp.find("{\"" + std::string(64, 'a') + "\", 7ull, 0ull, \"" + std::string(64, 'a') + "\", \"\"}"),
              std::string::npos)
        << cpp;

    const std::string ok = "romfs index_sha256 " + index_sha + " count 2 image_size 6 image_sha256 " + image_sha;
    // A refused text must exit with 1, name its problem and write no output. The large image_size
    // is 20 nines, above 2^64 - 1 = 18446744073709551615. Quotes are refused in names because the
    // values are written between quotes in C++ text.
    const struct {
        std::string text, message;
    } bad[] = {
        {exefs, "game.cfg: no romfs line"},
        {ok + "\n" + ok + "\n", "game.cfg:2: a second romfs line"},
        {"romfs index_sha256 " + index_sha + " count 2 image_size 6\n", "romfs line without image_sha256"},
        {ok + " count 3\n", "romfs key count given twice"},
        {ok + " size 6\n", "unknown romfs key 'size'"},
        {ok + " heapdef\n", "expected: romfs and every key with its value"},
        {"romfs index_sha256 abc count 2 image_size 6 image_sha256 " + image_sha + "\n", "a SHA-256 has 64 hexadecimal"},
        {"romfs index_sha256 " + index_sha + " count 0x2 image_size 6 image_sha256 " + image_sha + "\n",
         "romfs count is a decimal number"},
        {"romfs index_sha256 " + index_sha + " count 2 image_size 99999999999999999999 image_sha256 " + image_sha + "\n",
         "romfs image_size is a decimal number below 2^64"},
        {ok + " heapdef ../heap.xml\n", "romfs heapdef is a RomFS path"},
        {ok + " heapdef a\"b\n", "romfs heapdef is a RomFS path"},
        {"exefs ma\"in " + std::string(64, 'a') + "\n" + ok + "\n", "exefs FILE is a plain file name"},
        {"module sub\\sdk0 relative 1 abs64 0 glob_dat 0 jump_slot 0 sym_import 0 sym_own 0 imports 0 to 0,0,0 weak 0 "
         "init_off 0 init_array 0\n" + ok + "\n",
         "module NAME is a plain name"},
    };
    for (const auto& c : bad) {
        SCOPED_TRACE(c.text);
        EXPECT_EQ(config(c.text, &cpp, &why), 1);
        EXPECT_NE(why.find(c.message), std::string::npos) << why;
        EXPECT_EQ(cpp, "");   // nothing written
    }

    // Without a test's own values the service starts with the configuration's.
    romfs_set_build(nullptr);
    const RomfsBuild* b = romfs_build_constants();
    EXPECT_STREQ(b->index_sha256, rt_romfs_build.index_sha256);
    EXPECT_EQ(b->count, rt_romfs_build.count);
    EXPECT_EQ(b->image_size, rt_romfs_build.image_size);
    EXPECT_STREQ(b->image_sha256, rt_romfs_build.image_sha256);
    EXPECT_STREQ(b->heapdef, rt_romfs_build.heapdef);
}

// ---------------------------------------------------------------------------------------------
// Full verification and the proof file

TEST(romfs, ProofFileSkipsTheNextHashUntilTheImageChanges) {
    Box box;
    box.build(kFiles);
    cfg_set("QUIL_ROMFS_VERIFY", "full");
    // One launch of the program: start resets the service, but the proof file of the launch before
    // is still on disk.
    auto run = [&] {
        testing::internal::CaptureStderr();
        box.start();
        return testing::internal::GetCapturedStderr();
    };
    std::string first = run();
    EXPECT_NE(first.find("RomFS: verifying the SHA-256 of"), std::string::npos) << first;
    EXPECT_NE(first.find("RomFS: image SHA-256 ok"), std::string::npos);
    fs::path proof = box.dir / ".romfs-verified-v1";
    std::string record = read_file(proof);
    ASSERT_EQ(record.size(), 136u);
    // The length of 16 is given because the magic ends in two zero bytes, which a plain string
    // literal would lose.
    EXPECT_EQ(record.substr(0, 16), std::string("QVZRFS-PROOF-2\0\0", 16));
    // 65 bytes: the 64 digits of the image's digest and a zero.
    EXPECT_EQ(record.substr(16, 65), box.image_sha + std::string(1, '\0'));

    std::string second = run();
    EXPECT_NE(second.find("RomFS unchanged since its full SHA-256 check (" + proof.string() + ")"), std::string::npos)
        << second;
    EXPECT_EQ(second.find("verifying"), std::string::npos);

    // A new write time, or a copy (another file number), makes the next start hash again.
    fs::last_write_time(box.image(), fs::last_write_time(box.image()) - std::chrono::hours(1));
    EXPECT_NE(run().find("verifying"), std::string::npos);
    fs::copy_file(box.image(), box.dir / "copy");
    fs::rename(box.dir / "copy", box.image());
    EXPECT_NE(run().find("verifying"), std::string::npos);
    EXPECT_EQ(run().find("verifying"), std::string::npos);

    // With force a valid proof is not used, so two starts in a row both hash.
    cfg_set("QUIL_ROMFS_VERIFY", "force");
    EXPECT_NE(run().find("verifying"), std::string::npos);
    EXPECT_NE(run().find("verifying"), std::string::npos);

    // The proof folder setting moves the record.
    cfg_set("QUIL_ROMFS_VERIFY", "full");
    cfg_set("QUIL_ROMFS_PROOF_DIR", box.romfs.c_str());
    run();
    // The record describes the image and not its own place, so the two files are equal byte for
    // byte.
    EXPECT_EQ(read_file(box.romfs / ".romfs-verified-v1"), read_file(proof));
}

// An image changed in place with its write time put back has a new change time: the proof no
// longer matches, and the hash finds the change.
TEST(romfs, AnImageChangedInPlaceWithItsWriteTimePutBackIsHashedAgain) {
    Box box;
    box.build(kFiles);
    cfg_set("QUIL_ROMFS_VERIFY", "full");
    box.start();
    ASSERT_TRUE(fs::exists(box.dir / ".romfs-verified-v1"));
    struct stat before;
    ASSERT_EQ(stat(box.image().c_str(), &before), 0);
    {
        // Opening for reading and writing without truncation keeps the file's number and size; a
        // rewrite as a new file would be noticed by those instead.
        std::fstream f(box.image(), std::ios::in | std::ios::out | std::ios::binary);
        f.seekp(0);
        // The block closes the file here, so the byte is written out before the old write time is
        // put back below.
        f.put('Z');
    }
    const struct timespec times[2] = {before.st_atim, before.st_mtim};
    ASSERT_EQ(utimensat(AT_FDCWD, box.image().c_str(), times, 0), 0);
    struct stat after;
    ASSERT_EQ(stat(box.image().c_str(), &after), 0);
    // Makes sure that number, size and write time really are unchanged, which leaves the change
    // time as what gives the edit away. utimensat itself moves that time forward.
    ASSERT_EQ(after.st_ino, before.st_ino);
    ASSERT_EQ(after.st_size, before.st_size);
    ASSERT_EQ(after.st_mtim.tv_sec, before.st_mtim.tv_sec);
    ASSERT_EQ(after.st_mtim.tv_nsec, before.st_mtim.tv_nsec);
    EXPECT_EXIT(box.start(), testing::ExitedWithCode(70), "RomFS: verifying the SHA-256 of .*RomFS image .* has SHA-256");
}

// A proof file of the format without the change time (128 bytes, "QVZRFS-PROOF-1") is stale: the
// image is hashed again and the proof written anew in the format with it.
TEST(romfs, AProofOfTheEarlierFormatIsHashedAgainAndReplaced) {
    Box box;
    box.build(kFiles);
    cfg_set("QUIL_ROMFS_VERIFY", "full");
    box.start();
    const fs::path proof = box.dir / ".romfs-verified-v1";
    const std::string now = read_file(proof);
    ASSERT_EQ(now.size(), 136u);
    // The earlier format: the same fields up to the creation time, under its own magic.
    std::string old = std::string("QVZRFS-PROOF-1\0\0", 16) + now.substr(16, 112);
    spit(proof, old);
    testing::internal::CaptureStderr();
    box.start();
    const std::string log = testing::internal::GetCapturedStderr();
    EXPECT_NE(log.find("RomFS: verifying the SHA-256 of"), std::string::npos) << log;
    // The image was not touched, so the new proof has the same fields and equals the first one
    // exactly.
    EXPECT_EQ(read_file(proof), now);
}

TEST(romfs, ImageWithAnotherDigestIsFatal) {
    Box box;
    box.build(kFiles);
    // Well formed but wrong, so the stop comes from the comparison after the hash.
    box.b.image_sha256 = "1111111111111111111111111111111111111111111111111111111111111111";
    cfg_set("QUIL_ROMFS_VERIFY", "full");
    EXPECT_EXIT(box.start(), testing::ExitedWithCode(70),
                "RomFS image .* has SHA-256 [0-9a-f]{64}, this build expects 1{64}: the image is damaged or another "
                "one; build it again from its files, or give the folder of the right one \\(see \"Your own game "
                "files\" in the README\\)");
    // The default is the full check; a value it does not know says so and is the full check too.
    unset("QUIL_ROMFS_VERIFY");
    EXPECT_EXIT(box.start(), testing::ExitedWithCode(70),
                "RomFS image .* has SHA-256 [0-9a-f]{64}, this build expects 1{64}");
    cfg_set("QUIL_ROMFS_VERIFY", "fast");
    EXPECT_EXIT(box.start(), testing::ExitedWithCode(70),
                "RomFS: QUIL_ROMFS_VERIFY=fast is not full, force or size; full.*RomFS image .* has SHA-256");
    // size compares the size alone.
    cfg_set("QUIL_ROMFS_VERIFY", "size");
    box.start();
    // The starts before this one failed in child processes that share this folder, so this also
    // shows that a failed check leaves no proof behind.
    EXPECT_FALSE(fs::exists(box.dir / ".romfs-verified-v1"));
}

// Without a setting the image is hashed at its first start, before any file is served: a damaged
// byte is refused, the build's image hashed once (the proof skips the next hash). Progress below a
// GiB is given in MiB; a proof that cannot be written says that the next start hashes again.
TEST(romfs, TheDefaultStartHashesEachImageOnce) {
    Box box;
    std::vector<RomfsBuildFile> files = kFiles;
    // 3 MiB and the 26 bytes of the small files, which the progress line rounds to 3.0.
    files.push_back({"stream/big.bin", pattern_bytes(3 << 20)});
    box.build(files);
    auto run = [&] {
        testing::internal::CaptureStderr();
        box.start();
        return testing::internal::GetCapturedStderr();
    };
    const std::string first = run();
    EXPECT_NE(first.find("RomFS: verifying the SHA-256 of " + box.image().string()), std::string::npos) << first;
    EXPECT_NE(first.find("RomFS: hashed 3.0 of 3.0 MiB ("), std::string::npos) << first;
    EXPECT_NE(first.find("RomFS: image SHA-256 ok"), std::string::npos) << first;
    const std::string second = run();
    EXPECT_NE(second.find("RomFS unchanged since its full SHA-256 check"), std::string::npos) << second;
    EXPECT_EQ(second.find("verifying"), std::string::npos) << second;

    // The folder does not exist and is not made. The start must still succeed, with a log line in
    // place of the proof.
    cfg_set("QUIL_ROMFS_PROOF_DIR", (box.dir / "no" / "such" / "folder").c_str());
    const std::string unwritten = run();
    EXPECT_NE(unwritten.find("RomFS: the proof " + (box.dir / "no/such/folder/.romfs-verified-v1").string() +
                             " cannot be written: the next start hashes the image again"),
              std::string::npos)
        << unwritten;
    unset("QUIL_ROMFS_PROOF_DIR");

    std::string image = read_file(box.image());
    // Flips one bit in the middle of the image. The size stays right, so the hash has to find it.
    image[image.size() / 2] ^= 0x40;
    spit(box.image(), image);
    EXPECT_EXIT(box.start(), testing::ExitedWithCode(70),
                "RomFS image .*romfs.bin has SHA-256 [0-9a-f]{64}, this build expects " + box.image_sha +
                    ": the image is damaged or another one");
}

// ---------------------------------------------------------------------------------------------
// File service

TEST(romfs, PathNormalisation) {
    // A null out means the path is refused. Repeated and trailing slashes collapse, but "." and
    // ".." are refused and not resolved, as are a backslash, an empty rest and a mount name of
    // other case.
    const struct {
        const char* in;
        const char* out;
    } cases[] = {
        {"rom:/a/b.bin", "a/b.bin"},   {"rom://a/b.bin", "a/b.bin"}, {"rom:///a/b.bin", "a/b.bin"},
        {"rom:/a", "a"},               {"rom:/../main", nullptr},   {"rom://../a", nullptr},
        {"rom:/a/../b", nullptr},      {"rom:/a/./b", nullptr},     {"rom:/a//b", "a/b"},
        {"rom:/a///b/", "a/b"},        {"rom:/a//../b", nullptr},   {"rom:/a//./b", nullptr},
        {"rom:/stream//bgm/m58.nop", "stream/bgm/m58.nop"},         {"rom:/a\\b", nullptr},
        {"rom:/", nullptr},            {"rom://", nullptr},         {"rom:a", nullptr},
        {"ro:/a", nullptr},            {"romx:/a", nullptr},        {"rom:/.", nullptr},
        {"rom:/..", nullptr},          {"ROM:/a", nullptr},
    };
    for (const auto& c : cases) {
        // Filled beforehand so that a success that wrote nothing would show in the comparison.
        char out[64] = "unchanged";
        int ok = romfs_path_relative("rom", c.in, out, sizeof out);
        EXPECT_EQ(ok, c.out != nullptr) << c.in;
        if (ok && c.out) {
            EXPECT_STREQ(out, c.out) << c.in;
        }
    }
    char small[8];
    EXPECT_FALSE(romfs_path_relative("", ":/a", small, sizeof small));
    EXPECT_FALSE(romfs_path_relative("rom", "rom:/a", small, 1));
    // The size counts the ending zero: "a/bcde" needs 7 bytes and fits, "a/bcdef" needs 8 and is
    // refused.
    EXPECT_TRUE(romfs_path_relative("rom", "rom:/a/bcde", small, 7));
    EXPECT_FALSE(romfs_path_relative("rom", "rom:/a/bcdef", small, 7));
}

TEST(romfs, MountNamesAndOpenModes) {
    Box box;
    box.build(kFiles);
    box.start();
    uint64_t h = 0;
    EXPECT_EQ(romfs_open(&h, "rom:/data/a.bin", FS_OPEN_READ), ROMFS_NOT_FOUND);   // nothing mounted yet
    // The last name has 32 characters and is refused for its length, the others for being empty,
    // dots, or holding a separator or colon.
    for (const char* bad : {"", "../x", "a/b", "a:b", "a\\b", ".", "..", "/a", "0123456789abcdef0123456789abcdef"})
        EXPECT_EQ(romfs_mount(bad), ROMFS_INVALID) << bad;
    EXPECT_EQ(romfs_mount(nullptr), ROMFS_INVALID);
    EXPECT_EQ(romfs_mount("rom"), ROMFS_OK);
    // Mounting the same name again is accepted; a second name is fatal while the first is mounted.
    EXPECT_EQ(romfs_mount("rom"), ROMFS_OK);
    EXPECT_EXIT(romfs_mount("data"), testing::ExitedWithCode(70), "second RomFS mount data \\(rom is mounted\\)");
    EXPECT_TRUE(romfs_owns("rom:/x"));
    // The whole name up to the colon has to match, so neither a longer nor a shorter one belongs
    // to the mount.
    EXPECT_FALSE(romfs_owns("romx:/x"));
    EXPECT_FALSE(romfs_owns("ro:/x"));

    EXPECT_EQ(romfs_open(&h, "rom:/data/a.bin", 3), ROMFS_READ_ONLY);
    // The mode is checked before the path: an absent file opened for writing gives
    // ROMFS_READ_ONLY, not ROMFS_NOT_FOUND.
    EXPECT_EQ(romfs_open(&h, "rom:/absent", 2), ROMFS_READ_ONLY);
    EXPECT_EQ(romfs_open(nullptr, "rom:/data/a.bin", FS_OPEN_READ), ROMFS_READ_ONLY);
    EXPECT_EQ(romfs_open(&h, "rom:/../main", FS_OPEN_READ), ROMFS_NOT_FOUND);
    EXPECT_EQ(romfs_open(&h, "rom:/data/a.bin.absent", FS_OPEN_READ), ROMFS_NOT_FOUND);
    for (const char* same : {"rom:/data/a.bin", "rom://data/a.bin", "rom:///data//a.bin"})
        EXPECT_EQ(read_all(same), "AAAA") << same;
}

TEST(romfs, EntryTypes) {
    Box box;
    box.build(kFiles);
    box.start();
    romfs_mount("rom");
    // Folders have no entries of their own; one exists when a file's path continues after it with
    // a slash. That is why data/a and strea are not found although files begin with those letters.
    // The root is not found either.
    const struct {
        const char* path;
        uint32_t result;
        int type;
    } cases[] = {
        {"rom:/data/a.bin", ROMFS_OK, FS_ENTRY_FILE},    {"rom:/data", ROMFS_OK, FS_ENTRY_DIRECTORY},
        {"rom://stream/bgm/", ROMFS_OK, FS_ENTRY_DIRECTORY}, {"rom:/stream", ROMFS_OK, FS_ENTRY_DIRECTORY},
        {"rom:/strea", ROMFS_NOT_FOUND, -1},              {"rom:/data/a", ROMFS_NOT_FOUND, -1},
        {"rom:/", ROMFS_NOT_FOUND, -1},                   {"rom:/DATA/a.bin", ROMFS_NOT_FOUND, -1},
    };
    for (const auto& c : cases) {
        // A failed query must leave the -1 in place.
        int type = -1;
        EXPECT_EQ(romfs_entry_type(&type, c.path), c.result) << c.path;
        EXPECT_EQ(type, c.type) << c.path;
    }
    EXPECT_EQ(romfs_entry_type(nullptr, "rom:/data"), ROMFS_INVALID);
}

// Runs the same reads with QUIL_ROMFS_MMAP set to 0 and to 1; both ways of reading must give equal
// results.
class romfs_reads : public testing::TestWithParam<const char*> {};

TEST_P(romfs_reads, OffsetsLengthsAndTheEndOfTheFile) {
    Box box;
    box.build(kFiles);
    cfg_set("QUIL_ROMFS_MMAP", GetParam());
    box.start();
    romfs_mount("rom");
    uint64_t h = open_ok("rom:/stream/bgm/m58.nop");
    EXPECT_TRUE(romfs_handle(h));
    char buf[16] = {};
    // Not zero, so that the empty read at the end has to write its 0.
    uint64_t got = 99;
    EXPECT_EQ(romfs_read(&got, h, 3, buf, 4), ROMFS_OK);
    EXPECT_EQ(std::string(buf, got), "3456");
    EXPECT_EQ(romfs_read(&got, h, 7, buf, 16), ROMFS_OK);   // more than remains
    EXPECT_EQ(std::string(buf, got), "789");
    EXPECT_EQ(romfs_read(&got, h, 10, buf, 1), ROMFS_OK);   // at the end
    EXPECT_EQ(got, 0u);
    // The file has 10 bytes. Offset 10 is its end and reads nothing with success, while 11 lies
    // past it and is an error.
    EXPECT_EQ(romfs_read(&got, h, 11, buf, 1), ROMFS_INVALID);
    EXPECT_EQ(romfs_read(&got, h, -1, buf, 1), ROMFS_INVALID);
    EXPECT_EQ(romfs_read(nullptr, h, 0, buf, 1), ROMFS_INVALID);
    EXPECT_EQ(romfs_read(&got, h, 0, nullptr, 1), ROMFS_INVALID);
    // A null buffer is accepted when nothing is to be copied.
    EXPECT_EQ(romfs_read(&got, h, 0, nullptr, 0), ROMFS_OK);
    EXPECT_EQ(romfs_read(&got, h + 1, 0, buf, 1), ROMFS_INVALID);   // a free slot
    // Handles carry 0x100000000 above the slot number, so another upper half is refused even where
    // the slot is in use.
    EXPECT_EQ(romfs_read(&got, 0x200000001ull, 0, buf, 1), ROMFS_INVALID);
    int64_t size = 0;
    EXPECT_EQ(romfs_size(&size, h), ROMFS_OK);
    EXPECT_EQ(size, 10);
    EXPECT_EQ(romfs_size(nullptr, h), ROMFS_INVALID);

    // Two handles on one file read independently; a closed slot is taken again.
    uint64_t h2 = open_ok("rom:/data/b.bin");
    EXPECT_NE(h2, h);
    EXPECT_EQ(read_all("rom:/data/b.bin"), "BBBBBBBB");
    romfs_close(h);
    EXPECT_EQ(romfs_size(&size, h), ROMFS_INVALID);
    // The slot comes back with the same value, so an old copy of a closed handle can name a
    // different file later.
    EXPECT_EQ(open_ok("rom:/data/a.bin"), h);
    // 77 is 0x4d, a slot that is not open. Closing it is fatal, where reading from a free slot
    // only returns an error.
    EXPECT_EXIT(romfs_close(0x100000000ull | 77), testing::ExitedWithCode(70),
                "RomFS: close of invalid file handle 0x10000004d");

    rt_trace = RT_TRACE_FS;
    testing::internal::CaptureStderr();
    // Asks for 4 bytes at 6 in a file of 8, so 2 come back and the trace marks the read as SHORT.
    romfs_read(&got, h2, 6, buf, 4);
    std::string trace = testing::internal::GetCapturedStderr();
    EXPECT_NE(trace.find("fs    0.000 rom read 0x6+0x4 of 0x8 SHORT data/b.bin"), std::string::npos) << trace;
}

INSTANTIATE_TEST_SUITE_P(romfs, romfs_reads, testing::Values("0", "1"));

TEST(romfs, ReadLargerThanOnePlatformReadIsWhole) {
    Box box;
    // The file is 4099 bytes longer than 64 MiB, so the read has to go on past the first chunk.
    const uint64_t chunk = 64ull << 20, size = chunk + 4096 + 3;
    const uint64_t marks[] = {0, chunk - 1, chunk, size - 1};   // file offsets around the first chunk
    // Starts the file at byte 5 of the image, so file offsets and image offsets differ. The image
    // is empty for now, and raw records its digest as such.
    box.raw(romfs_build_index({{"big.bin", 5, size}}), "", 1);
    {
        std::fstream f(box.image(), std::ios::binary | std::ios::in | std::ios::out);
        for (uint64_t at : marks) {
            f.seekp((std::streamoff)(5 + at));
            // The marks become 1, 250, 1 and 15. None is zero, so they stand out from the holes
            // between them, and the two at the seam differ, which shows a shift by one byte.
            f.put((char)(at * 7 + 1));
        }
    }
    fs::resize_file(box.image(), size + 5);
    box.b.image_size = size + 5;
    // raw described the empty image, so size and digest are taken again. The pointer is set anew
    // because assigning the string may move its text.
    box.image_sha = sha_hex(read_file(box.image()));
    box.b.image_sha256 = box.image_sha.c_str();
    box.start();
    romfs_mount("rom");
    uint64_t h = open_ok("rom:/big.bin");
    // 100 bytes more than the file, so the count must also stop at the file's end.
    std::vector<char> buf(size + 100);
    uint64_t got = 0;
    ASSERT_EQ(romfs_read(&got, h, 0, buf.data(), buf.size()), ROMFS_OK);
    EXPECT_EQ(got, size);
    for (uint64_t at : marks) EXPECT_EQ(buf[at], (char)(at * 7 + 1)) << at;
    EXPECT_EQ(buf[1], 0);
}

TEST(romfs, ReadIntoAReadOnlyBufferIsFatal) {
    Box box;
    box.build(kFiles);
    box.start();
    romfs_mount("rom");
    uint64_t h = open_ok("rom:/data/b.bin");
    // A page that can be read but not written. The read must name the buffer and stop, not crash
    // or return an error code.
    void* page = mmap(nullptr, 4096, PROT_READ, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    ASSERT_NE(page, MAP_FAILED);
    uint64_t got = 0;
    EXPECT_EXIT(romfs_read(&got, h, 0, page, 8), testing::ExitedWithCode(70),
                "RomFS: read of 8 bytes into 0x[0-9a-f]+ refused: the buffer is not writable.*FATAL: RomFS read "
                "failure at 0x8");
    munmap(page, 4096);
}

TEST(romfs, HandleTableFullIsFatal) {
    Box box;
    box.build(kFiles);
    box.start();
    romfs_mount("rom");
    // ROMFS_HANDLES - 1 opens fill the table. Slot 500 is then freed and must be the one handed
    // out next, and the open after that has to stop. Exit codes 1, 2 and 3 tell which step went
    // wrong: an open failed early, the slot was not reused, or the last open returned.
    EXPECT_EXIT(
        {
            uint64_t h = 0;
            for (int i = 1; i < ROMFS_HANDLES; i++)
                if (romfs_open(&h, "rom:/data/a.bin", FS_OPEN_READ)) exit(1);
            romfs_close(0x100000000ull | 500);
            if (romfs_open(&h, "rom:/data/a.bin", FS_OPEN_READ) || h != (0x100000000ull | 500)) exit(2);
            romfs_open(&h, "rom:/data/a.bin", FS_OPEN_READ);
            exit(3);
        },
        testing::ExitedWithCode(70), "RomFS file handle table full \\(65536\\)");
}

// ---------------------------------------------------------------------------------------------
// Overlays

TEST(romfs, OverlayConflictOrder) {
    Box box;
    box.build(kFiles);
    overlay_folder(box.dir / "romfs-patches",
                   {{"data/a.bin", "patch-a", sha_hex("AAAA")}, {"new/p.bin", "patch-new", "-"},
                    {"data/b.bin", "patch-b", sha_hex("BBBBBBBB")}});
    overlay_folder(box.dir / "user", {{"new/p.bin", "user-new", "-"}});
    cfg_set("QUIL_ROMFS_MODS", (box.dir / "user").c_str());
    fs::path mods = box.dir / "mods";
    spit(mods / "M1/romfs/data/a.bin", "m1-a");
    spit(mods / "M1/romfs/added/q.bin", "m1-q");
    spit(mods / "M2/romfs/data/a.bin", "m2-a");
    // The index spells this path Data/Mixed.bin. The mod's lower-case name must replace that file
    // and not add a second one.
    spit(mods / "M2/romfs/data/mixed.bin", "m2-mixed");
    spit(mods / "M2/romfs/added/q.bin", "m2-q");
    spit(mods / "M3/romfs/data/b.bin", "m3-b");
    spit(box.dir / "outside.bin", "outside");
    // M1 is first in the order, so this file would win over the patch if the link were followed.
    fs::create_symlink(box.dir / "outside.bin", mods / "M1/romfs/data/b.bin");   // links are not followed
    cfg_set("QUIL_MODS_ORDER", "M1|M2");
    cfg_set("QUIL_MODS_DISABLED", "M3");
    testing::internal::CaptureStderr();
    box.start();
    std::string log = testing::internal::GetCapturedStderr();
    romfs_mount("rom");

    EXPECT_EQ(read_all("rom:/data/a.bin"), "m1-a");         // the first mod wins over the later one and the patches
    EXPECT_EQ(read_all("rom:/data/b.bin"), "patch-b");      // a switched-off mod serves nothing
    EXPECT_EQ(read_all("rom:/Data/Mixed.bin"), "m2-mixed"); // case-folded match, served under the index's path
    EXPECT_EQ(read_all("rom:/new/p.bin"), "user-new");      // the QUIL_ROMFS_MODS folder wins over the patches
    EXPECT_EQ(read_all("rom:/added/q.bin"), "m1-q");
    EXPECT_EQ(read_all("rom:/stream/bgm/m58.nop"), "0123456789");
    EXPECT_EQ(file_index("data/mixed.bin"), -1);
    // Added files are numbered after the 4 of the index, in the order of their paths: added/q.bin,
    // then new/p.bin.
    EXPECT_EQ(file_index("added/q.bin"), 4);
    EXPECT_EQ(file_index("new/p.bin"), 5);
    int type = -1;
    EXPECT_EQ(romfs_entry_type(&type, "rom:/new"), ROMFS_OK);
    EXPECT_EQ(type, FS_ENTRY_DIRECTORY);

    ASSERT_EQ(romfs_overlay_count(), 5u);
    const char* host = nullptr;
    uint64_t size = 0;
    int is_added = -1;
    // Overlays are listed by file number, so the replaced Data/Mixed.bin comes first and the added
    // new/p.bin last.
    EXPECT_STREQ(romfs_overlay(0, &host, &size, &is_added), "Data/Mixed.bin");
    EXPECT_EQ(host, (mods / "M2/romfs/data/mixed.bin").string());
    EXPECT_EQ(size, 8u);
    EXPECT_EQ(is_added, 0);
    EXPECT_STREQ(romfs_overlay(4, &host, &size, &is_added), "new/p.bin");
    EXPECT_EQ(is_added, 1);
    EXPECT_EQ(romfs_overlay(5, nullptr, nullptr, nullptr), nullptr);

    const ModInfo* m1 = mods_at(0);
    const ModInfo* m2 = mods_at(1);
    ASSERT_STREQ(m1->name, "M1");
    EXPECT_EQ(m1->replaced, 1u);
    EXPECT_EQ(m1->added, 1u);
    EXPECT_EQ(m1->overridden, 0u);
    EXPECT_EQ(m2->replaced, 1u);
    EXPECT_EQ(m2->added, 0u);
    // M2 loses data/a.bin and added/q.bin to M1 and keeps Data/Mixed.bin, hence 2 overridden and 1
    // replaced.
    EXPECT_EQ(m2->overridden, 2u);
    EXPECT_STREQ(m2->overridden_by, "M1");
    EXPECT_NE(log.find("RomFS overlay: data/a.bin from mod M1 replaces the one of the port's patches"),
              std::string::npos)
        << log;
    EXPECT_NE(log.find("mods: M2: 1 RomFS files served (1 replaced, 0 added), 2 overridden by M1"), std::string::npos);
    EXPECT_NE(log.find("RomFS overlay: 2 files added to the RomFS"), std::string::npos);
    EXPECT_NE(log.find("RomFS ready: 4 files, 5 overlays, 2 added"), std::string::npos);
    // No mod here has new/p.bin, the one file of the user folder, so this line must be absent.
    EXPECT_EQ(log.find("replaces the one of romfs_mods"), std::string::npos);
}

// The log of the overlay collection: each manifest's overlays and summary, a folder without a
// manifest, a mod's file that is no RomFS path, and a mod winning over the QUIL_ROMFS_MODS folder.
TEST(romfs, OverlayLogLines) {
    Box box;
    box.build(kFiles);
    // A patches folder without a manifest is no error; the start logs that there is no overlay and
    // goes on.
    fs::create_directories(box.dir / "no-patches");
    cfg_set("QUIL_ROMFS_PATCHES", (box.dir / "no-patches").c_str());
    overlay_folder(box.dir / "user", {{"data/a.bin", "user-a", sha_hex("AAAA")},
                                      {"new/p.bin", "user-new", "-"},
                                      {"data/b.bin", "user-b", sha_hex("BBBBBBBB")}});
    cfg_set("QUIL_ROMFS_MODS", (box.dir / "user").c_str());
    spit(box.dir / "mods/M/romfs/data/b.bin", "mod-b");
    // A backslash is legal in a host file name but not in a RomFS path, so this one file is left
    // out and the mod's other file still counts.
    spit(box.dir / "mods/M/romfs/data/back\\slash.bin", "not a RomFS path");
    testing::internal::CaptureStderr();
    box.start();
    std::string log = testing::internal::GetCapturedStderr();
    const std::string user = (box.dir / "user").string();
    for (const std::string& line : {
             "RomFS overlay: none (" + (box.dir / "no-patches/manifest.tsv").string() + ")\n",
             std::string("RomFS overlay: data/a.bin (6 bytes) replaces the original\n"),
             std::string("RomFS overlay: new/p.bin (8 bytes) is added\n"),
             "RomFS overlay: " + user + " checked, 3 files, 0.0 MiB hashed in ",
             std::string("mods: M: data/back\\slash.bin is not a RomFS path; left out\n"),
             std::string("RomFS overlay: data/b.bin from mod M replaces the one of romfs_mods\n"),
             std::string("mods: M: 1 RomFS files served (1 replaced, 0 added), 0 overridden\n"),
             std::string("RomFS overlay: 1 files added to the RomFS\n"),
             std::string("RomFS ready: 4 files, 3 overlays, 1 added, "),
         })
        EXPECT_NE(log.find(line), std::string::npos) << line << "\n" << log;
    // Three overlays are below the limit of 16 listed lines, so nothing is said about unlisted
    // ones.
    EXPECT_EQ(log.find("not listed"), std::string::npos);
    romfs_mount("rom");
    EXPECT_EQ(read_all("rom:/data/a.bin"), "user-a");
    EXPECT_EQ(read_all("rom:/data/b.bin"), "mod-b");
}

TEST(romfs, ManifestListsSixteenOverlays) {
    Box box;
    box.build(kFiles);
    std::vector<std::array<std::string, 3>> files;
    // Numbering from 100 keeps the names equally long, so their sorted order is the order of i and
    // the last one is new/f119.
    for (int i = 0; i < 20; i++) files.push_back({"new/f" + std::to_string(100 + i), "x" + std::to_string(i), "-"});
    overlay_folder(box.dir / "patches", files);
    cfg_set("QUIL_ROMFS_PATCHES", (box.dir / "patches").c_str());
    testing::internal::CaptureStderr();
    box.start();
    std::string log = testing::internal::GetCapturedStderr();
    size_t listed = 0;
    // Counts the lines for single files. The closing summary says "files added" and so is not
    // counted.
    for (size_t at = log.find("is added"); at != std::string::npos; at = log.find("is added", at + 1)) listed++;
    EXPECT_EQ(listed, 16u);
    EXPECT_NE(log.find("RomFS overlay: 20 files from " + (box.dir / "patches").string() + " (4 not listed)"),
              std::string::npos)
        << log;
    EXPECT_EQ(romfs_added_count(), 20u);
    EXPECT_STREQ(romfs_added_name(19), "new/f119");
}

TEST(romfs, ManifestProblemsAreFatal) {
    const std::string a = sha_hex("AAAA");
    // The messages are used as regular expressions, so they may hold patterns such as .* in place
    // of the temporary path.
    const struct {
        const char* what;
        std::string line;
        std::string message;
    } cases[] = {
        {"upper-case digest", "data/a.bin\t3\t" + std::string(64, 'A') + "\t" + a + "\n",
         "RomFS: overlay manifest line"},
        {"short digest", "data/a.bin\t3\tabc\t" + a + "\n", "RomFS: overlay manifest line"},
        {"new file the image has", manifest_line("data/a.bin", "new", "-"),
         "adds data/a.bin, which the RomFS already has"},
        {"replacement of a missing file", manifest_line("gone.bin", "new", a), "names gone.bin, which the RomFS lacks"},
        {"another original", manifest_line("data/a.bin", "new", sha_hex("AAAB")),
         "the original of data/a.bin has SHA-256 " + a + ", .* says"},
        {"size", "data/a.bin\t4\t" + sha_hex("new") + "\t" + a + "\n", "data/a.bin has 3 bytes, its manifest says 4"},
        {"content", "data/a.bin\t3\t" + sha_hex("old") + "\t" + a + "\n",
         "data/a.bin has SHA-256 [0-9a-f]+, its manifest says"},
        {"parent folder", manifest_line("../escape.bin", "new", "-"), "RomFS: overlay path"},
        {"absolute path", manifest_line("/etc/hostname", "new", "-"), "RomFS: overlay path"},
        {"through a link", manifest_line("linked/hostname", "new", "-"), "lies behind a link"},
        {"missing file", manifest_line("missing.bin", "new", "-"), "RomFS overlay: .*missing.bin missing"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        Box box;
        box.build(kFiles);
        fs::path folder = box.dir / "romfs-patches";
        // The files exist in all cases except the missing one, so a refused path is refused for
        // its form and not because nothing is there. The new content is 3 bytes long, which the
        // size case contradicts with 4.
        spit(folder / "data/a.bin", "new");
        spit(folder / "../escape.bin", "new");
        spit(box.dir / "outside/hostname", "new");
        // Leads out of the overlay folder to a real file, which must be refused although it could
        // be read.
        fs::create_directory_symlink(box.dir / "outside", folder / "linked");
        spit(folder / "manifest.tsv", c.line);
        EXPECT_EXIT(box.start(), testing::ExitedWithCode(70), c.message.c_str());
    }
}

TEST(romfs, OverlayChangedOnDiskIsFatalAtOpen) {
    Box box;
    box.build(kFiles);
    overlay_folder(box.dir / "romfs-patches", {{"data/a.bin", "patch-a", sha_hex("AAAA")}});
    box.start();
    romfs_mount("rom");
    EXPECT_EQ(read_all("rom:/data/a.bin"), "patch-a");
    // The overlay grows from 7 to 15 bytes after the start check. The next open must notice this
    // and stop, and not serve content that the manifest does not describe.
    spit(box.dir / "romfs-patches/data/a.bin", "patch-a, longer");
    uint64_t h = 0;
    EXPECT_EXIT(romfs_open(&h, "rom:/data/a.bin", FS_OPEN_READ), testing::ExitedWithCode(70),
                "RomFS overlay .*data/a.bin is missing or changed since the start check \\(restart the game\\)");
}

}  // namespace
