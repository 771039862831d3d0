// The build's fixture game data as the game's own loaders see it: the RomFS files the build
// wrote next to quil, the programs' file groups mounted by the package loaders (FixtureEnv, which a
// test program registers as its global environment), a package's files read through the game's
// file calls and a picture decoded by the game's texture reader.
#pragma once

#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "game/app/program_files.h"
#include "game/foundation/heaps.h"
#include "game/gfx/gfx_textures.h"
#include "game/packages/pkg_data.h"
#include "game/packages/pkg_fs.h"
#include "game/packages/pkg_loader.h"
#include "game/textures/gtex_image.h"
#include "game/util/file_calls.h"
#include "game/util/gutil_data.h"
#include "runtime/fs/romfs_image.h"
#include "tests/common/test_util.h"
#include "tests/game/services/gsys_env.h"

namespace fixture_files {

inline const std::string kBuild = std::filesystem::path(QUIL_EXE).parent_path().string();

inline uint64_t le(const std::string& s, size_t at, int n) {
    uint64_t v = 0;
    for (int i = n - 1; i >= 0; i--) v = v << 8 | (uint8_t)s[at + i];
    return v;
}

// The build's RomFS as files, read by the index layout (romfs_image.h).
inline std::vector<RomfsBuildFile> build_files() {
    const std::string index = read_file(kBuild + "/romfs-index.bin"), image = read_file(kBuild + "/romfs/romfs.bin");
    std::vector<RomfsBuildFile> out;
    if (index.size() < 24) return out;
    const uint64_t count = le(index, 8, 8), names = le(index, 16, 8);
    for (uint64_t i = 0; i < count && 24 + 24 * (i + 1) <= index.size(); i++) {
        const size_t e = 24 + 24 * i;
        const uint64_t off = le(index, e, 8), size = le(index, e + 8, 8), name = le(index, e + 16, 4);
        out.push_back({std::string(index.c_str() + names + name), image.substr(off, size)});
    }
    return out;
}

inline std::string image_path(int g, int p) {
    char path[64];
    snprintf(path, sizeof path, pkg_data().image_path_format, file_group_names[g][p]);
    return path;
}

class FixtureEnv : public gsys_test::GsysEnv {
  public:
    FixtureEnv() : GsysEnv(build_files()) {}
    void SetUp() override {
        GsysEnv::SetUp();
        PackageFsConfig c = {64, 1, 4, 1, 0, 1};
        pkg_fs_startup(&c);
        // The programs' file groups as their set-up makes them (without the save data it also
        // resets): the 22 images mounted, then only the start-up menu's searchable.
        for (int g = 0; g < kFileGroups; g++)
            for (int p = 0; p < kFilePrograms; p++)
                if (file_group_names[g][p]) {
                    pkg_loader_construct(&loaders_[g][p], kLoaderImage, file_group_names[g][p], -1);
                    file_group_loaders[g][p] = &loaders_[g][p];
                }
        for (int p = 0; p < 3; p++) gutil_program_files_switch(p, 3);
    }

  private:
    PkgLoader loaders_[kFileGroups][kFilePrograms];
};


// The current loader of group g with program p running (the programs' packages hold files of the
// same names; only the running program's are searched).
struct Package {
    PkgLoader* loader;
    Package(int g, int p) {
        static int32_t running = 3;
        gutil_program_files_switch(running, p);
        running = p;
        loader = current_loader[g];
    }
    // The whole file through the game's file calls; empty when it is missing. The file system's
    // per-frame update runs first, as the game's frame would: it returns released streams to the
    // pool, which holds only 64.
    std::string load(const std::string& path) {
        pkg_fs_frame();
        const uint32_t size = gutil_file_size(loader, path.c_str());
        if (size == 0) return "";
        void* block = nullptr;
        gutil_file_load(loader, path.c_str(), &block, (int32_t)size);
        if (!block) return "";
        std::string out((const char*)block, size);
        gmem_free(block);
        return out;
    }
};

struct Rgba {
    uint8_t r, g, b, a;
};

struct Decoded {
    GtexImage* image = nullptr;
    void* pixels = nullptr;
    bool ok = false;
    explicit Decoded(std::string& file) {
        image = texture_create_from_file(file.data(), file.size(), "fixture");
        void* palette = nullptr;
        if (image) ok = gtex_image_decode(image, &pixels, &palette, false);
    }
    ~Decoded() {
        if (pixels && pixels != image->file_data) gmem_free(pixels);
        if (image) gtex_image_delete(image);
    }
    Rgba at(int x, int y) const {
        const uint8_t* p = (const uint8_t*)pixels + image->data_offset + ((size_t)y * image->width + x) * 4;
        return {p[0], p[1], p[2], p[3]};
    }
};

// A picture of a program's package, decoded by the game's texture reader.
struct PackagePicture {
    std::string name, bytes;
    std::unique_ptr<Decoded> d;
    PackagePicture(int group, int program, const std::string& file) : name(file) {
        bytes = Package(group, program).load(file);
        if (!bytes.empty()) d = std::make_unique<Decoded>(bytes);
    }
    bool ok() const { return d && d->ok; }
    int w() const { return (int)d->image->width; }
    int h() const { return (int)d->image->height; }
};

inline bool same(Rgba a, Rgba b) { return a.r == b.r && a.g == b.g && a.b == b.b && a.a == b.a; }

}  // namespace fixture_files
