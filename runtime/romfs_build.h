// RomFS build constants: the one RomFS index and image this build serves. The values belong to the
// supported game version and the setup that extracts it; the defaults describe an empty RomFS
// (the index of no files that tools/romfs_build writes, and an empty romfs.bin). Tests and
// fixtures pass their own through romfs_set_build.
#pragma once

#include <cstdint>

struct RomfsBuild {
    const char* index_sha256;   // SHA-256 of the whole index file, 64 lower-case hex digits
    uint64_t count;             // the index's entry count
    uint64_t image_size;        // size of romfs.bin, the bound of every entry's byte range
    const char* image_sha256;   // SHA-256 of the whole image, also stored in the proof file
    const char* heapdef;        // RomFS path of the game's heap-definition document; "" for none
};

inline constexpr RomfsBuild romfs_build_default = {
    "09211f025ba7f4b3e3431489aa1d46e6c54c8bfcd2325f3122e363e0e49aec7d",
    0,
    0,
    "e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855",
    "",
};
