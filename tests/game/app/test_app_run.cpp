// A timed run of the game on the embedded module set: the start-up reaches the start-up menu's
// frames on the Vulkan back end, and the last presented frame is written as a PNG; a menu without
// its pictures stops the run.
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <filesystem>
#include <sstream>
#include <string>

#include "runtime/fs/romfs.h"
#include "platform_modules/embedded_set.h"
#include "runtime/loader/build_config.h"
#include "tests/common/romfs_files.h"
#include "tests/common/test_util.h"
#include "tests/game/app/app_run_env.h"
// png_pixels: the shot decoded with zlib. Its Vulkan helpers fill records {sType, pNext}.
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wmissing-field-initializers"
#include "tests/present/present_test_util.h"
#pragma GCC diagnostic pop

namespace {

// A RomFS of one small file, and with menu_pictures the start-up menu's picture package of the
// build's fixture game data, built into dir/romfs, with the build constants romfs_build printed.
struct FixtureRomfs {
    std::string dir, index_sha, image_sha;
    RomfsBuild build = {};

    bool make(const TempDir& t, bool menu_pictures) {
        mkdir(t.at("files").c_str(), 0700);
        mkdir(t.at("files/data").c_str(), 0700);
        mkdir(t.at("romfs").c_str(), 0700);
        t.write("files/data/fixture.txt", std::string("a small fixture file\n"));
        if (menu_pictures)
            for (const RomfsBuildFile& f : romfs_files(read_file(app_run::beside_quil("romfs-index.bin")),
                                                       read_file(app_run::beside_quil("romfs/romfs.bin"))))
                if (f.path == "pkg/menu/image.pkg") t.write("files/" + f.path, f.data);
        const ProgramRun r = run_program(app_run::beside_quil("tools/romfs_build/romfs_build"), {t.at("files"), t.at("romfs")});
        if (r.code != 0) return false;
        std::istringstream line(r.out);
        std::string word;
        uint64_t count = 0, size = 0;
        while (line >> word) {
            if (word == "index_sha256") line >> index_sha;
            if (word == "image_sha256") line >> image_sha;
            if (word == "count") line >> count;
            if (word == "image_size") line >> size;
        }
        dir = t.at("romfs");
        build = {index_sha.c_str(), count, size, image_sha.c_str(), ""};
        return count == (menu_pictures ? 2u : 1u) && size > 0;
    }
};

FixtureRomfs fixture;

bool fixture_data_built() { return std::filesystem::exists(app_run::beside_quil("romfs-index.bin")); }

// Runs the game for three seconds on the fixture RomFS, passed through the build-configuration
// seam, with the validation layer on; ends the process.
[[noreturn]] void timed_run(const TempDir& t, const std::string& shot) {
    romfs_set_build(&fixture.build);
    app_run::boot(t, fixture.dir + "/romfs-index.bin", fixture.dir, nullptr, 3, shot.c_str());
}

}  // namespace

TEST(app_run, timed_run_presents_the_menu_frames_and_writes_the_shot) {
    if (rt_boot_build.nvn != emb::kMainNvnBootstrapReturn) GTEST_SKIP() << "built for other ExeFS files";
    if (!fixture_data_built()) GTEST_SKIP() << "built with a game configuration of its own";
    const TempDir t;
    ASSERT_TRUE(fixture.make(t, true));
    const std::string shot = t.at("frame.png");
    EXPECT_EXIT(timed_run(t, shot), ::testing::ExitedWithCode(0),
                "RomFS ready: 2 files(.|\n)*"
                "boot: first NVN call nvnBootstrapLoader\\(\"nvnDeviceInitialize\"\\) from main\\+0x[0-9a-f]+\n(.|\n)*"
                "boot: shot .*frame.png \\(1920x1080\\)\n"
                "boot: frames [1-9][0-9]* presented \\(nvn calls [0-9]+, distinct [0-9]+, unimplemented 0, "
                "validation errors 0, shader failures 0, draws skipped 0\\)\n"
                "boot: game draws dropped 0\n"
                "boot: passed");

    // The step clears every frame to black and the menu's title pictures lie over it: the shot is
    // the last presented frame, not an image never drawn (all zero) nor the bare clear.
    uint32_t w = 0, h = 0;
    const std::vector<uint8_t> px = png_pixels(read_file(shot), &w, &h);
    ASSERT_EQ(w, 1920u);
    ASSERT_EQ(h, 1080u);
    ASSERT_EQ(px.size(), (size_t)w * h * 4);
    size_t black = 0;
    for (size_t i = 0; i < px.size(); i += 4) black += px[i] == 0 && px[i + 1] == 0 && px[i + 2] == 0;
    EXPECT_LT(black, px.size() / 4 / 2) << "the title's pictures are not drawn";
}

// Without its pictures the start-up menu would stay black while the run passed: it stops instead.
TEST(app_run, a_start_up_menu_without_its_pictures_stops_the_run) {
    if (rt_boot_build.nvn != emb::kMainNvnBootstrapReturn) GTEST_SKIP() << "built for other ExeFS files";
    const TempDir t;
    ASSERT_TRUE(fixture.make(t, false));
    EXPECT_EXIT(timed_run(t, t.at("frame.png")), ::testing::ExitedWithCode(70),
                "RomFS ready: 1 files(.|\n)*FATAL: menu: not one of the start-up menu's 16 pictures \\(menu00.tex and "
                "on\\) could be loaded from its package");
}
