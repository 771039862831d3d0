// Overlay manifests: any manifest.tsv text in the patches folder and in the QUIL_ROMFS_MODS folder
// (the input up to its first NUL byte, and what follows it), over a fixed RomFS and fixed overlay
// files, starts the RomFS or stops it with a fatal message. Overlays that start are served: each
// names a RomFS path, comes from one of the two folders with its file's size, and reads back that
// file's bytes.
#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

#include "runtime/fs/romfs.h"
#include "runtime/core/cfg.h"
#include "runtime/core/entry.h"
#include "runtime/fs/mods.h"
#include "tests/fuzz/fuzz_util.h"
#include "tests/fuzz/romfs_fixture.h"

namespace {

// The files of both overlay folders: replacements of image files, and new ones.
const std::vector<RomfsBuildFile> kOverlays = {
    {"data/a.bin", "patched a"},
    {"data/b.bin", ""},
    {"stream/bgm/m58.nop", "new music"},
    {"added/new.txt", "added file"},
    {"added/deeper/more.bin", "more"},
};

std::string g_dir, g_folder[2];
FuzzRomfs* g_romfs;

void write(const std::string& path, const std::string& bytes) {
    std::string dir = path.substr(0, path.rfind('/'));
    std::error_code ec;
    std::filesystem::create_directories(dir, ec);
    FUZZ_CHECK(romfs_build_write_file(path, bytes));
}

std::string read_all(const std::string& path) {
    uint64_t h = 0;
    FUZZ_CHECK(romfs_open(&h, ("rom:/" + path).c_str(), FS_OPEN_READ) == ROMFS_OK);
    int64_t size = -1;
    FUZZ_CHECK(romfs_size(&size, h) == ROMFS_OK && size >= 0);
    std::string out((size_t)size, '\0');
    uint64_t got = ~0ull;
    FUZZ_CHECK(romfs_read(&got, h, 0, out.data(), out.size()) == ROMFS_OK && got == out.size());
    romfs_close(h);
    return out;
}

void check_started() {
    FUZZ_CHECK(romfs_mount("rom") == ROMFS_OK);
    uint64_t added = 0;
    for (uint64_t k = 0; k < romfs_overlay_count(); k++) {
        const char* host = nullptr;
        uint64_t size = ~0ull;
        int is_added = -1;
        const char* name = romfs_overlay(k, &host, &size, &is_added);
        FUZZ_CHECK(name && host && romfs_is_path(name));
        added += is_added == 1;
        // The host file is the named one in one of the two folders.
        const std::string want_a = g_folder[0] + "/" + name, want_b = g_folder[1] + "/" + name;
        FUZZ_CHECK(host == want_a || host == want_b);
        const RomfsBuildFile* file = nullptr;
        for (const RomfsBuildFile& f : kOverlays)
            if (f.path == name) file = &f;
        FUZZ_CHECK(file && size == file->data.size());
        FUZZ_CHECK(is_added == (romfs_index_find(name) < 0));
        FUZZ_CHECK(read_all(name) == file->data);
    }
    FUZZ_CHECK(romfs_added_count() == added);
    // Image files without an overlay read as before.
    for (const RomfsBuildFile& f : kFuzzRomfsFiles) {
        uint64_t k = 0;
        if (!romfs_overlay_of((uint64_t)romfs_index_find(f.path.c_str()), &k)) FUZZ_CHECK(read_all(f.path) == f.data);
    }
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    rt_log_off();
    g_dir = fuzz_temp_dir("overlay_manifest");
    static FuzzRomfs romfs(g_dir);
    g_romfs = &romfs;
    g_folder[0] = g_dir + "/patches";
    g_folder[1] = g_dir + "/romfs_mods";
    for (const std::string& folder : g_folder)
        for (const RomfsBuildFile& f : kOverlays) write(folder + "/" + f.path, f.data);
    cfg_set("QUIL_ROMFS_PATCHES", g_folder[0].c_str());
    cfg_set("QUIL_ROMFS_MODS", g_folder[1].c_str());
    cfg_set("QUIL_MODS_DIR", (g_dir + "/no-mods").c_str());
    fuzz_catch_fatal();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const char* text = (const char*)data;
    const size_t cut = strnlen(text, size);
    write(g_folder[0] + "/manifest.tsv", std::string(text, cut));
    const std::string second = cut < size ? std::string(text + cut + 1, size - cut - 1) : std::string();
    if (cut < size)
        write(g_folder[1] + "/manifest.tsv", second);
    else
        remove((g_folder[1] + "/manifest.tsv").c_str());
    g_romfs->use();
    if (!fuzz_stopped([] { fs_init(); })) check_started();
    romfs_test_reset();
    mods_test_reset();
    return 0;
}
