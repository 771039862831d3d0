// The bad inputs of the README's path for one's own game files, each run through the built quil as
// a user runs it: an ExeFS folder whose digest the build does not know (and the lines that
// --config-lines prints for it), one without main.npdm, an exefs folder beside the executable
// that is passed over, the RomFS index beside romfs.bin, relative folders, and RomFS images that
// differ from the build's (a damaged one, one rebuilt with one byte changed, one whose start-up
// menu package is damaged). The stand-in for a copy of the game is the build's own embedded
// module set and fixture game data.
#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <regex>
#include <string>
#include <vector>

#include "runtime/fs/romfs_image.h"
#include "tests/common/romfs_files.h"
#include "tests/common/test_util.h"

namespace fs = std::filesystem;

namespace {

const fs::path kQuilDir = fs::path(QUIL_EXE).parent_path();

bool built_for_the_fixture() { return fs::exists(kQuilDir / "romfs-index.bin"); }

std::string sha_of_file(const fs::path& p) { return romfs_build_sha256(read_file(p)); }

// The embedded module set's ExeFS files, as the build wrote them, copied into dir.
void exefs_copy(const fs::path& dir, bool with_npdm = true) {
    fs::create_directories(dir);
    for (const char* f : {"main", "subsdk0", "sdk", "main.npdm"})
        if (with_npdm || std::string(f) != "main.npdm")
            fs::copy_file(kQuilDir / "tools/embedded/exefs" / f, dir / f, fs::copy_options::overwrite_existing);
}

// quil in a folder of its own (bin/), where no exefs, romfs or index lies beside it.
std::string quil_alone(const TempDir& t) {
    const fs::path bin = fs::path(t.path) / "bin";
    fs::create_directories(bin);
    std::error_code ec;
    fs::create_hard_link(QUIL_EXE, bin / "quil", ec);
    if (ec) fs::copy_file(QUIL_EXE, bin / "quil");
    return (bin / "quil").string();
}

// A run of exe in the folder cwd (the test's own when empty) without drawing.
ProgramRun run_in(const std::string& cwd, const std::string& exe, const std::vector<std::string>& args,
                  std::vector<std::string> env = {}) {
    env.push_back("QUIL_GPU=null");
    const fs::path was = fs::current_path();
    if (!cwd.empty()) fs::current_path(cwd);
    ProgramRun r = run_program(exe, args, RunOptions{env});
    fs::current_path(was);
    return r;
}

// The configuration's lines that begin with head, in their order.
std::string lines_starting(const std::string& text, const std::string& head) {
    std::string out;
    for (const std::string& l : lines(text))
        if (l.rfind(head, 0) == 0) out += l + "\n";
    return out;
}

std::string fixture_index() { return read_file(kQuilDir / "romfs-index.bin"); }
std::string fixture_image() { return read_file(kQuilDir / "romfs/romfs.bin"); }

}  // namespace

// ---------------------------------------------------------------------------------------------
// The ExeFS

// A folder whose files the build does not know stops --probe-loader at the first digest, naming
// --config-lines, which prints the configuration's exefs and module lines for it. The module
// lines are the NSO writer's own count of the set (the build's embedded.cfg).
TEST(own_files, an_unknown_exefs_stops_the_probe_and_config_lines_prints_its_lines) {
    const TempDir t;
    const fs::path exefs = fs::path(t.path) / "exefs";
    exefs_copy(exefs);
    const std::string known = sha_of_file(exefs / "main");
    std::ofstream(exefs / "main", std::ios::app | std::ios::binary) << '\0';   // past its segments: loads the same
    const std::string unknown = sha_of_file(exefs / "main");

    const ProgramRun probe = run_in("", QUIL_EXE, {"--probe-loader", "--exefs", exefs.string()});
    EXPECT_EQ(probe.code, 70) << probe.out << probe.err;
    EXPECT_NE(probe.err.find("loader: " + (exefs / "main").string() + " has SHA-256 " + unknown), std::string::npos)
        << probe.err;
    EXPECT_NE(probe.err.find("--config-lines --exefs " + exefs.string()), std::string::npos) << probe.err;
    EXPECT_NE(probe.err.find("\"Your own game files\" in the README"), std::string::npos) << probe.err;

    const ProgramRun lines_run = run_in("", QUIL_EXE, {"--config-lines", "--exefs", exefs.string()});
    ASSERT_EQ(lines_run.code, 0) << lines_run.out << lines_run.err;
    std::string want = "exefs main " + unknown + "\n";
    for (const char* f : {"subsdk0", "sdk", "main.npdm"})
        want += std::string("exefs ") + f + " " + sha_of_file(exefs / f) + "\n";
    want += lines_starting(read_file(kQuilDir / "tools/embedded/embedded.cfg"), "module ");
    EXPECT_EQ(lines_run.out, "# The ExeFS folder " + exefs.string() + ", as quil --config-lines reads it.\n" + want);
    EXPECT_NE(known, unknown);
}

// main.npdm is read by every way in: --probe-loader and --config-lines stop without it, and an
// exefs folder beside the executable without it is passed over with a line that says so.
TEST(own_files, an_exefs_without_main_npdm_is_refused_or_passed_over_with_a_line) {
    const TempDir t;
    const fs::path exefs = fs::path(t.path) / "exefs";
    exefs_copy(exefs, false);
    for (const char* mode : {"--probe-loader", "--config-lines"}) {
        const ProgramRun r = run_in("", QUIL_EXE, {mode, "--exefs", exefs.string()});
        EXPECT_EQ(r.code, 70) << mode << "\n" << r.out << r.err;
        EXPECT_NE(r.err.find("loader: cannot read " + (exefs / "main.npdm").string()), std::string::npos)
            << mode << "\n" << r.err;
    }
    const std::string quil = quil_alone(t);
    exefs_copy(fs::path(quil).parent_path() / "exefs", false);
    const ProgramRun beside = run_in("", quil, {"--probe-loader"});
    EXPECT_NE(beside.err.find("cfg: " + (fs::path(quil).parent_path() / "exefs").string() +
                              " has no main.npdm and is not used"),
              std::string::npos)
        << beside.err;
}

// A relative --exefs is taken from the current folder, a relative QUIL_EXEFS from the
// executable's, as the README says.
TEST(own_files, relative_exefs_folders_follow_the_readme_s_rule) {
    const TempDir t;
    const std::string quil = quil_alone(t), work = t.at("work");
    exefs_copy(fs::path(work) / "mine");
    exefs_copy(fs::path(quil).parent_path() / "set");
    const ProgramRun arg = run_in(work, quil, {"--probe-loader", "--exefs", "mine"});
    EXPECT_EQ(arg.code, 0) << arg.out << arg.err;
    EXPECT_NE(arg.out.find("modules (exefs mine)"), std::string::npos) << arg.out;
    const ProgramRun setting = run_in(work, quil, {"--probe-loader"}, {"QUIL_EXEFS=set"});
    EXPECT_EQ(setting.code, 0) << setting.out << setting.err;
    EXPECT_NE(setting.out.find("modules (exefs " + (fs::path(quil).parent_path() / "set").string() + ")"),
              std::string::npos)
        << setting.out;
    const ProgramRun crossed = run_in(work, quil, {"--probe-loader"}, {"QUIL_EXEFS=mine"});
    EXPECT_EQ(crossed.code, 70) << "QUIL_EXEFS=mine is not taken from the current folder\n" << crossed.out;
}

// ---------------------------------------------------------------------------------------------
// The RomFS

// The index is read beside romfs.bin in the folder given, else beside the executable.
TEST(own_files, the_romfs_index_is_read_beside_romfs_bin) {
    if (!built_for_the_fixture()) GTEST_SKIP() << "built with a game configuration of its own";
    const TempDir t;
    const std::string quil = quil_alone(t), mine = t.at("mine"), bare = t.at("bare"), bad = t.at("bad");
    for (const std::string& d : {mine, bare, bad}) write_file(d + "/romfs.bin", fixture_image());
    write_file(mine + "/romfs-index.bin", fixture_index());
    std::string other = fixture_index();
    other.back() ^= 1;
    write_file(bad + "/romfs-index.bin", other);
    const std::vector<std::string> profile = {"--profile", t.at("profile")};
    auto boot = [&](const std::string& exe, const std::string& romfs) {
        std::vector<std::string> args = {"--boot", "--romfs", romfs};
        args.insert(args.end(), profile.begin(), profile.end());
        return run_in("", exe, args);
    };
    const ProgramRun beside = boot(quil, mine);
    EXPECT_EQ(beside.code, 0) << beside.err;
    EXPECT_NE(beside.err.find("RomFS index " + mine + "/romfs-index.bin: SHA-256 ok"), std::string::npos) << beside.err;
    const ProgramRun fallback = boot(QUIL_EXE, bare);
    EXPECT_EQ(fallback.code, 0) << fallback.err;
    EXPECT_NE(fallback.err.find("RomFS index " + (kQuilDir / "romfs-index.bin").string() + ": SHA-256 ok"),
              std::string::npos)
        << fallback.err;
    const ProgramRun wrong = boot(QUIL_EXE, bad);
    EXPECT_EQ(wrong.code, 70) << wrong.err;
    EXPECT_NE(wrong.err.find("RomFS index " + bad + "/romfs-index.bin has SHA-256"), std::string::npos) << wrong.err;
}

// An image that is not the build's is refused at start, before the game reads from it, whether its
// bytes were damaged or it was rebuilt with tools/romfs_build from files with one byte changed
// (the index is then the build's own). The build's image is hashed once: the next start finds the
// proof beside the index.
TEST(own_files, a_changed_romfs_image_is_refused_at_start) {
    if (!built_for_the_fixture()) GTEST_SKIP() << "built with a game configuration of its own";
    const TempDir t;
    const std::string index = fixture_index(), image = fixture_image(), want = romfs_build_sha256(image);

    const fs::path tree = t.at("tree");
    for (const RomfsBuildEntry& e : romfs_entries(index)) {
        std::string data = image.substr(e.offset, e.size);
        if (e.path == "pkg/engine_b/data.pkg") data[data.size() / 2] ^= 0x20;
        write_file((tree / e.path).string(), data);
    }
    const ProgramRun rebuilt =
        run_program((kQuilDir / "tools/romfs_build/romfs_build").string(), {tree.string(), t.at("rebuilt")});
    ASSERT_EQ(rebuilt.code, 0) << rebuilt.err;
    ASSERT_EQ(read_file(t.at("rebuilt/romfs-index.bin")), index) << "one changed byte leaves the index as it is";

    std::string damaged = image;
    damaged[damaged.size() / 3] ^= 0x01;
    write_file(t.at("damaged/romfs.bin"), damaged);
    write_file(t.at("damaged/romfs-index.bin"), index);
    write_file(t.at("same/romfs.bin"), image);
    write_file(t.at("same/romfs-index.bin"), index);

    const struct {
        const char* folder;
        int code;
        const char* line;
    } cases[] = {
        {"damaged", 70, "has SHA-256 "},
        {"rebuilt", 70, "has SHA-256 "},
        {"same", 0, "RomFS: image SHA-256 ok"},
        {"same", 0, "RomFS unchanged since its full SHA-256 check"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.folder);
        const std::string dir = t.at(c.folder);
        const ProgramRun r = run_in("", QUIL_EXE, {"--boot", "--romfs", dir, "--profile", t.at("profile")});
        EXPECT_EQ(r.code, c.code) << r.err;
        EXPECT_NE(r.err.find(c.line), std::string::npos) << r.err;
        if (c.code) {
            EXPECT_NE(r.err.find("RomFS image " + dir + "/romfs.bin has SHA-256 " +
                                 romfs_build_sha256(read_file(dir + "/romfs.bin")) + ", this build expects " + want),
                      std::string::npos)
                << r.err;
            EXPECT_EQ(r.err.find("fs mount"), std::string::npos) << "the game mounted the RomFS of a refused image";
            EXPECT_FALSE(fs::exists(dir + "/.romfs-verified-v1"));
        }
    }
}

// A start-up menu whose picture package is damaged (its header) stops the run with a line that says
// so, where the menu would stay black and the run end as passed. The check of the image is left out
// (QUIL_ROMFS_VERIFY=size), as by a user who changed the package by hand.
TEST(own_files, a_start_up_menu_without_its_pictures_stops_the_run) {
    if (!built_for_the_fixture()) GTEST_SKIP() << "built with a game configuration of its own";
    const TempDir t;
    const std::string index = fixture_index();
    std::string image = fixture_image();
    for (const RomfsBuildEntry& e : romfs_entries(index))
        if (e.path == "pkg/menu/image.pkg") memcpy(&image[e.offset], "XXXX", 4);
    write_file(t.at("romfs/romfs.bin"), image);
    write_file(t.at("romfs/romfs-index.bin"), index);
    const ProgramRun r =
        run_in("", QUIL_EXE, {"--seconds", "3", "--romfs", t.at("romfs"), "--profile", t.at("profile")},
               {"QUIL_ROMFS_VERIFY=size"});
    EXPECT_EQ(r.code, 70) << r.err;
    EXPECT_NE(r.err.find("pkg: pkg/menu/image.pkg is no package image"), std::string::npos) << r.err;
    EXPECT_NE(r.err.find("FATAL: menu: "), std::string::npos) << r.err;
    EXPECT_EQ(r.err.find("boot: passed"), std::string::npos) << r.err;
}
