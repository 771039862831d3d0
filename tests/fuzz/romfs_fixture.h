// A small fixed RomFS for the fuzz targets of what is laid over it (overlays, mods): its index and
// image written into a folder, the start-up pointed at them, and build constants that match.
#pragma once

#include <string>
#include <vector>

#include "runtime/fs/romfs.h"
#include "runtime/core/cfg.h"
#include "tests/fuzz/fuzz_util.h"
#include "runtime/fs/romfs_image.h"

inline const std::vector<RomfsBuildFile> kFuzzRomfsFiles = {
    {"Data/Mixed.bin", "MMMM"},
    {"data/a.bin", "AAAA"},
    {"data/b.bin", "BBBBBBBB"},
    {"stream/bgm/m58.nop", "0123456789"},
};

struct FuzzRomfs {
    std::string index_sha, image_sha;
    RomfsBuild build;

    // Writes romfs-index.bin and romfs.bin into dir and points QUIL_ROMFS_INDEX and the run
    // configuration's RomFS folder there.
    explicit FuzzRomfs(const std::string& dir) {
        std::string err, idx, image;
        FUZZ_CHECK(romfs_build_write(kFuzzRomfsFiles, dir + "/romfs-index.bin", dir + "/romfs.bin", &err, &idx));
        for (const RomfsBuildFile& f : kFuzzRomfsFiles) image += f.data;
        index_sha = romfs_build_sha256(idx);
        image_sha = romfs_build_sha256(image);
        build = {index_sha.c_str(), kFuzzRomfsFiles.size(), image.size(), image_sha.c_str(), ""};
        cfg_set("QUIL_ROMFS_INDEX", (dir + "/romfs-index.bin").c_str());
        static std::string folder;
        folder = dir;
        rt_config()->romfs = folder.c_str();
    }
    // Before every start-up: the constants, which a reset forgets.
    void use() const { romfs_set_build(&build); }
};
