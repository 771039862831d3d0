// romfs_build FOLDER OUT_DIR: builds OUT_DIR/romfs-index.bin and OUT_DIR/romfs.bin (making OUT_DIR
// when it is missing) from every regular file below FOLDER and prints the build configuration's
// romfs line that describes them (tools/quil_nso.cpp; add " heapdef PATH" when the game has a
// heap-definition document).
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>

#include "runtime/core/sha256.h"
#include "runtime/fs/romfs_image.h"

namespace {

bool file_sha256(const std::string& path, char hex[65]) {
    std::ifstream f(path, std::ios::binary);
    if (!f) return false;
    Sha256 ctx;
    sha256_init(&ctx);
    std::string buf(1 << 20, '\0');
    while (f) {
        f.read(buf.data(), (std::streamsize)buf.size());
        sha256_update(&ctx, buf.data(), (size_t)f.gcount());
    }
    uint8_t d[32];
    sha256_final(&ctx, d);
    sha256_hex(d, hex);
    return f.eof();
}

}  // namespace

int main(int argc, char** argv) {
    if (argc != 3) {
        fprintf(stderr, "usage: %s FOLDER OUT_DIR\n", argv[0]);
        return 2;
    }
    std::string out = argv[2], index = out + "/romfs-index.bin", image = out + "/romfs.bin", err;
    std::error_code ec;
    std::filesystem::create_directories(out, ec);
    if (ec) {
        fprintf(stderr, "romfs_build: cannot make the folder %s: %s\n", out.c_str(), ec.message().c_str());
        return 1;
    }
    uint64_t count = 0, size = 0;
    char index_hex[65], image_hex[65];
    if (!romfs_build_tree(argv[1], index, image, &err, &count, &size)) {
        fprintf(stderr, "romfs_build: %s\n", err.c_str());
        return 1;
    }
    if (!file_sha256(index, index_hex) || !file_sha256(image, image_hex)) {
        fprintf(stderr, "romfs_build: cannot read back %s or %s\n", index.c_str(), image.c_str());
        return 1;
    }
    printf("romfs index_sha256 %s count %llu image_size %llu image_sha256 %s\n", index_hex,
           (unsigned long long)count, (unsigned long long)size, image_hex);
    return 0;
}
