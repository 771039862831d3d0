// The RomFS index: any romfs-index.bin, over a fixed image, starts the RomFS or stops it with a
// fatal message. An index that starts gives entries that lie inside the image, are found again by
// their paths, and read back the image's own bytes through the file service.
#include <cstdint>
#include <string>
#include <vector>

#include "runtime/fs/romfs.h"
#include "runtime/core/cfg.h"
#include "runtime/core/entry.h"
#include "runtime/fs/mods.h"
#include "tests/fuzz/fuzz_util.h"
#include "runtime/fs/romfs_image.h"

namespace {

constexpr uint64_t kImageSize = 4096;
constexpr uint64_t kFilesChecked = 64;
constexpr size_t kPathMax = 4000;   // within what the service takes after "rom:/"

std::string g_dir, g_index, g_image;
std::string g_image_sha, g_index_sha;

void check_started() {
    const uint64_t n = romfs_file_count();
    FUZZ_CHECK(romfs_mount("rom") == ROMFS_OK);
    for (uint64_t i = 0; i < n && i < kFilesChecked; i++) {
        uint64_t off = ~0ull, size = ~0ull;
        const char* path = romfs_entry(i, &off, &size);
        FUZZ_CHECK(path && off <= kImageSize && size <= kImageSize - off);
        // Paths are unique, so each is found at its own entry.
        FUZZ_CHECK(romfs_index_find(path) == (int64_t)i);
        // The file service names only plain relative paths (no empty, "." or ".." parts).
        if (!romfs_is_path(path) || strlen(path) > kPathMax) continue;
        const std::string full = std::string("rom:/") + path;
        uint64_t h = 0;
        FUZZ_CHECK(romfs_open(&h, full.c_str(), FS_OPEN_READ) == ROMFS_OK);
        int type = -1;
        FUZZ_CHECK(romfs_entry_type(&type, full.c_str()) == ROMFS_OK && type == FS_ENTRY_FILE);
        int64_t got_size = -1;
        FUZZ_CHECK(romfs_size(&got_size, h) == ROMFS_OK && (uint64_t)got_size == size);
        std::vector<uint8_t> buf(size + 1);
        uint64_t got = ~0ull;
        FUZZ_CHECK(romfs_read(&got, h, 0, buf.data(), size + 1) == ROMFS_OK && got == size);
        FUZZ_CHECK(memcmp(buf.data(), g_image.data() + off, size) == 0);
        romfs_close(h);
    }
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    rt_log_off();
    g_dir = fuzz_temp_dir("romfs");
    g_index = g_dir + "/romfs-index.bin";
    for (uint64_t i = 0; i < kImageSize; i++) g_image.push_back((char)(i * 131 + (i >> 8)));
    FUZZ_CHECK(romfs_build_write_file(g_dir + "/romfs.bin", g_image));
    g_image_sha = romfs_build_sha256(g_image);
    cfg_set("QUIL_ROMFS_INDEX", g_index.c_str());
    cfg_set("QUIL_MODS_DIR", (g_dir + "/no-mods").c_str());
    rt_config()->romfs = g_dir.c_str();
    fuzz_catch_fatal();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::string index((const char*)data, size);
    FUZZ_CHECK(romfs_build_write_file(g_index, index));
    // The build constants agree with the file: its digest, and the count it states.
    g_index_sha = romfs_build_sha256(index);
    uint64_t count = 0;
    if (size >= 16) memcpy(&count, data + 8, 8);
    const RomfsBuild b = {g_index_sha.c_str(), count, kImageSize, g_image_sha.c_str(), ""};
    romfs_set_build(&b);
    if (!fuzz_stopped([] { fs_init(); })) check_started();
    romfs_test_reset();
    mods_test_reset();
    return 0;
}
