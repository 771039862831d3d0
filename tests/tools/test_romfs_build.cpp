// The RomFS builder: its output folder made when missing, a folder it cannot make or write
// named as such, and the image holding the files in path order. The image digest is sha256sum's.
#include <gtest/gtest.h>

#include <string>

#include "tests/common/test_util.h"
#include "runtime/fs/romfs_image.h"

namespace {

std::string romfs_build_exe() {
    const std::string exe = QUIL_EXE;
    return exe.substr(0, exe.rfind('/') + 1) + "tools/romfs_build/romfs_build";
}

TEST(romfs_build, a_missing_output_folder_is_made) {
    TempDir t;
    t.write("files/b/two.txt", std::string("second"));
    t.write("files/a.txt", std::string("first!"));
    const ProgramRun r = run_program(romfs_build_exe(), {t.at("files"), t.at("out/deeper")});
    EXPECT_EQ(r.code, 0) << r.err;
    EXPECT_EQ(read_file(t.at("out/deeper/romfs.bin")), "first!second");
    EXPECT_NE(r.out.find(" count 2 image_size 12 image_sha256 "
                         "32cb5511cd3fa1168114e009d178677a8ffa19dfac0a5c6cc9cb5b2f84e85c1e\n"),
              std::string::npos)
        << r.out;
}

TEST(romfs_build, an_output_folder_it_cannot_make_or_write_is_named) {
    TempDir t;
    t.write("files/a.txt", std::string("first!"));
    t.write("plain", std::string("a file where the folder should be"));
    const ProgramRun r = run_program(romfs_build_exe(), {t.at("files"), t.at("plain/out")});
    EXPECT_EQ(r.code, 1);
    EXPECT_NE(r.err.find("romfs_build: cannot make the folder " + t.at("plain/out") + ": "), std::string::npos)
        << r.err;

    std::string err;
    uint64_t count = 0, size = 0;
    EXPECT_FALSE(romfs_build_tree(t.at("files"), t.at("gone/romfs-index.bin"), t.at("gone/romfs.bin"), &err, &count,
                                  &size));
    EXPECT_EQ(err, "cannot write " + t.at("gone/romfs.bin"));
}

}  // namespace
