// The files of a RomFS index and image, read with the index layout tools/romfs_build writes (magic,
// entry count, name-area offset, then {u64 offset, u64 size, u32 name, u32 len} entries), apart from
// the runtime's reader, so that tests can take the fixture game data apart and build it again. A
// text that is no such index gives no entries.
#pragma once

#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "runtime/fs/romfs_image.h"

inline std::vector<RomfsBuildEntry> romfs_entries(const std::string& index) {
    auto u64 = [&](size_t at) {
        uint64_t v;
        memcpy(&v, index.data() + at, 8);
        return v;
    };
    std::vector<RomfsBuildEntry> entries;
    if (index.size() < 24) return entries;
    const uint64_t count = u64(8), names = u64(16);
    if (names != 24 + 24 * count || names >= index.size()) return entries;   // not such an index
    for (uint64_t i = 0; i < count; i++) {
        const size_t e = 24 + 24 * i;
        uint32_t name;
        memcpy(&name, index.data() + e + 16, 4);
        if (name >= index.size() - names) return {};
        entries.push_back({std::string(index.c_str() + names + name), u64(e), u64(e + 8)});
    }
    return entries;
}

inline std::vector<RomfsBuildFile> romfs_files(const std::string& index, const std::string& image) {
    std::vector<RomfsBuildFile> files;
    for (const RomfsBuildEntry& e : romfs_entries(index)) files.push_back({e.path, image.substr(e.offset, e.size)});
    return files;
}
