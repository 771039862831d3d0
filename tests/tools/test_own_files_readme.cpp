// The README's "Your own game files", followed line by line on a fresh copy of the source tree with
// the project's stand-in for a copy of the game: the embedded module set's ExeFS folder and the
// fixture RomFS extracted into a folder of files. Every command of the section's code block runs
// as it stands there (the stand-in's folder in place of ~/game); the configuration text is the one
// its commands write. The stand-in is not the supported game version, so its --boot stops at the
// first NVN call with the value for the boot line, which is added as the section says before the
// build line runs again. The last run's frame must show the start-up menu that the default build
// shows at the same time. First, scripts/build meets a build folder that cmake made with another
// generator and says what to do. The copy's builds take their objects from the compiler cache, as
// this build's do: the build names paths relative to its own source root, so a copy of the tree
// and its build folders meet the same cache entries.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <regex>
#include <string>
#include <vector>

#include "tests/common/romfs_files.h"
#include "tests/common/story_shot.h"
#include "tests/common/test_util.h"

namespace fs = std::filesystem;

namespace {

const fs::path kQuilDir = fs::path(QUIL_EXE).parent_path();

// The lines of the section's code block (indented by four spaces), in their order.
std::vector<std::string> section_commands(const std::string& readme, const std::string& heading) {
    std::vector<std::string> out;
    const size_t at = readme.find("\n## " + heading + "\n");
    if (at == std::string::npos) return out;
    const size_t end = readme.find("\n## ", at + 1);
    for (const std::string& l : lines(readme.substr(at, end == std::string::npos ? std::string::npos : end - at)))
        if (l.rfind("    ", 0) == 0) out.push_back(l.substr(4));
    return out;
}

std::string replace_all(std::string s, const std::string& from, const std::string& to) {
    for (size_t at = s.find(from); at != std::string::npos; at = s.find(from, at + to.size()))
        s.replace(at, from.size(), to);
    return s;
}

// Pixels of a whose channels all lie within tol of b's.
double share_alike(const std::vector<uint8_t>& a, const std::vector<uint8_t>& b, int tol) {
    size_t same = 0;
    for (size_t i = 0; i + 3 < a.size() && i + 3 < b.size(); i += 4) {
        bool near = true;
        for (int k = 0; k < 3; k++) near &= std::abs(a[i + k] - b[i + k]) <= tol;
        same += near;
    }
    return a.empty() ? 0 : (double)same / (double)(a.size() / 4);
}

double share_dark(const std::vector<uint8_t>& px) {
    size_t dark = 0;
    for (size_t i = 0; i + 3 < px.size(); i += 4) dark += px[i] < 12 && px[i + 1] < 12 && px[i + 2] < 12;
    return px.empty() ? 1 : (double)dark / (double)(px.size() / 4);
}

}  // namespace

TEST(own_files_readme, the_section_followed_word_for_word_reaches_the_start_up_menu) {
#if defined(QUIL_SANITIZE_address) || defined(QUIL_SANITIZE_undefined) || defined(QUIL_SANITIZE_thread)
    GTEST_SKIP() << "the README's path builds the plain tree: the plain build's suite follows it";
#endif
    if (!fs::exists(kQuilDir / "romfs-index.bin")) GTEST_SKIP() << "built with a game configuration of its own";
    const std::vector<std::string> commands =
        section_commands(read_file(std::string(QUIL_SOURCE_DIR) + "/README.md"), "Your own game files");
    ASSERT_GE(commands.size(), 8u) << "the section's code block";

    const fs::path work = kQuilDir / "own-files-check", src = work / "src", game = work / "game";
    fs::remove_all(work);
    fs::create_directories(src);
    // A fresh checkout: the tree without its build folders.
    std::string excludes = "--exclude=./build --exclude='./build-*' --exclude=./.git";
    const fs::path rel = fs::relative(kQuilDir, QUIL_SOURCE_DIR);
    if (!rel.empty() && *rel.begin() != "..") excludes += " --exclude='./" + rel.string() + "'";
    const std::string copy = "cd '" + std::string(QUIL_SOURCE_DIR) + "' && tar " + excludes + " -cf - . | tar -xf - -C '" +
                             src.string() + "'";
    const ProgramRun copied = run_program("/bin/bash", {"-c", copy});
    ASSERT_EQ(copied.code, 0) << copied.err;
    ASSERT_FALSE(fs::exists(src / "build"));

    // The stand-in for a copy of the game.
    fs::create_directories(game / "exefs");
    for (const char* f : {"main", "subsdk0", "sdk", "main.npdm"})
        fs::copy_file(kQuilDir / "tools/embedded/exefs" / f, game / "exefs" / f);
    const std::string index = read_file(kQuilDir / "romfs-index.bin"), image = read_file(kQuilDir / "romfs/romfs.bin");
    for (const RomfsBuildFile& f : romfs_files(index, image)) write_file((game / "romfs-files" / f.path).string(), f.data);

    const char* jobs = getenv("QUIL_JOBS");
    const std::vector<std::string> env = {std::string("QUIL_JOBS=") + (jobs && *jobs ? jobs : "4"),
                                          "QUIL_VK_VALIDATION=1", "QUIL_PIPE_SKIP=strict",
                                          "QUIL_PROFILE_DIR=" + (work / "profile").string(),
                                          "QUIL_PIPELINE_CACHE=" + (work / "pipeline-cache.bin").string(),
                                          "QUIL_SHADER_CACHE=" + (work / "shader-cache").string(),
                                          "QUIL_MODS_DIR=" + (work / "no-mods").string()};
    // A build folder that cmake made by hand with another generator is refused with what to do.
    write_file((src / "build/CMakeCache.txt").string(), std::string("CMAKE_GENERATOR:INTERNAL=Unix Makefiles\n"));
    const ProgramRun makefiles = run_program("/bin/bash", {"-c", "cd '" + src.string() + "' && scripts/build quil"},
                                             RunOptions{env, false, true});
    EXPECT_EQ(makefiles.code, 1) << makefiles.out;
    EXPECT_NE(makefiles.out.find("was configured with the generator 'Unix Makefiles'; scripts/build uses Ninja"),
              std::string::npos)
        << makefiles.out;
    EXPECT_NE(makefiles.out.find("remove that folder (rm -rf " + (src / "build").string() + ")"), std::string::npos)
        << makefiles.out;
    fs::remove_all(src / "build");

    int step = 0;
    auto run = [&](const std::string& line) {
        const std::string cmd = replace_all(line, "~/game", game.string());
        const ProgramRun r =
            run_program("/bin/bash", {"-c", "cd '" + src.string() + "' && " + cmd}, RunOptions{env, false, true});
        write_file((work / ("step-" + std::to_string(++step) + ".log")).string(), "$ " + cmd + "\n" + r.out);
        return r;
    };
    std::string build_line, boot_out, run_out, boot_line = "none";
    for (const std::string& line : commands) {
        SCOPED_TRACE(line);
        ProgramRun r = run(line);
        if (line.find("QUIL_GAME_CONFIG=") != std::string::npos) build_line = line;
        if (line.find(" --boot") != std::string::npos && r.code == 70) {
            // The section's boot line: the value the stop names, then the build line again.
            std::smatch v;
            ASSERT_TRUE(std::regex_search(r.out, v, std::regex("`(nvn 0x[0-9a-f]+)` into the boot line"))) << r.out;
            boot_line = "boot " + v[1].str();
            write_file((game / "game.cfg").string(), read_file(game / "game.cfg") + boot_line + "\n");
            ASSERT_FALSE(build_line.empty()) << "the build line comes before --boot";
            const ProgramRun again = run(build_line);
            ASSERT_EQ(again.code, 0) << again.out;
            r = run(line);
        }
        ASSERT_EQ(r.code, 0) << r.out;
        if (line.find("--probe-loader") != std::string::npos) {
            EXPECT_NE(r.out.find("probe-loader: passed"), std::string::npos) << r.out;
        }
        if (line.find("--probe-fs") != std::string::npos) {
            EXPECT_NE(r.out.find("probe-fs: passed (27 files"), std::string::npos) << r.out;
        }
        if (line.find(" --boot") != std::string::npos) boot_out = r.out;
        if (line.find("--seconds") != std::string::npos) run_out = r.out;
    }
    EXPECT_NE(boot_out.find("boot: passed"), std::string::npos) << boot_out;
    const std::string shot = (game / "start.png").string();
    story_shot::expect_a_whole_shot(ProgramRun{0, 0, run_out, ""}, shot);
    EXPECT_FALSE(fs::exists(src / "build-game/romfs-index.bin")) << "the game build has no fixture data of its own";

    // The default build's start-up menu at the same time, drawn from its own embedded set.
    const std::string reference = (work / "reference.png").string();
    const ProgramRun ref = run_program(QUIL_EXE, {"--seconds", "5", "--shot", reference}, RunOptions{env, false, true});
    ASSERT_EQ(ref.code, 0) << ref.out;
    const std::vector<uint8_t> mine = story_shot::shot_pixels(shot), theirs = story_shot::shot_pixels(reference);
    ASSERT_FALSE(mine.empty() || theirs.empty());
    const double alike = share_alike(mine, theirs, 8), dark = share_dark(theirs);
    EXPECT_LT(dark, 0.8) << "the reference frame is mostly black";
    EXPECT_GT(alike, 0.9) << "the frame of the game build differs from the default build's";
    printf("own_files_readme: %zu commands of the section run; boot line added: %s; %.3f of the frame's pixels as the "
           "default build's (which has %.3f of them dark)\n",
           commands.size(), boot_line.c_str(), alike, dark);
    if (!HasFailure()) fs::remove_all(work);
}
