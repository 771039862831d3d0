// Package image and memory archive builders: KD_FS_V1 images (64-byte entries with their names,
// sorted by name), JXFULLFS images (48-byte entries sorted by name hash, names in their own
// area) and memory archives of either form. Header-only, for the tests and the fixture data;
// written apart from the game's readers.
#pragma once

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

namespace package_build {

struct File {
    std::string name;            // lower-case path inside the package
    std::string data;            // the stored bytes (a container for a compressed file)
    uint64_t unpacked_size = 0;  // 0: stored plainly
};

inline void put(std::string& s, size_t at, uint64_t v, int bytes) {
    for (int i = 0; i < bytes; i++) s[at + i] = (char)(v >> (8 * i));
}

// The name hash of JXFULLFS images.
inline uint64_t name_hash(const std::string& p) {
    static const uint8_t seed[8] = {0x54, 0xa3, 0x8a, 0x2b, 0x36, 0x70, 0xde, 0xef};
    uint8_t h[8];
    for (int i = 0; i < 8; i++) h[i] = (uint8_t)((p.size() & 0xff) ^ seed[i]);
    for (size_t i = 0; i < p.size(); i++) h[i % 8] ^= (uint8_t)p[i];
    uint64_t v = 0;
    for (int i = 7; i >= 0; i--) v = v << 8 | h[i];
    return v;
}

// A KD_FS_V1 image: 16-byte header, the table at 16 sorted by name as strcmp orders, the bytes.
inline std::string kd_image(std::vector<File> files) {
    std::stable_sort(files.begin(), files.end(), [](const File& a, const File& b) {
        return strcmp(a.name.c_str(), b.name.c_str()) < 0;
    });
    std::string out(16 + 64 * files.size(), '\0');
    memcpy(out.data(), "KD_FS_V1", 8);
    put(out, 8, files.size(), 4);
    for (size_t i = 0; i < files.size(); i++) {
        size_t e = 16 + 64 * i;
        memcpy(out.data() + e, files[i].name.data(), std::min<size_t>(files[i].name.size(), 39));
        put(out, e + 40, files[i].unpacked_size, 8);
        put(out, e + 48, files[i].data.size(), 8);
        put(out, e + 56, out.size(), 8);
        out += files[i].data;
    }
    return out;
}

// A JXFULLFS image: 48-byte header, the table sorted by hash (equal hashes in the given order),
// the names area, the bytes.
inline std::string jx_image(std::vector<File> files) {
    std::stable_sort(files.begin(), files.end(),
                     [](const File& a, const File& b) { return name_hash(a.name) < name_hash(b.name); });
    std::string names;
    std::vector<uint64_t> name_at;
    for (const File& f : files) {
        name_at.push_back(names.size());
        names += f.name + '\0';
    }
    uint64_t table = 48, names_at = table + 48 * files.size(), data_at = names_at + names.size();
    std::string out(data_at, '\0');
    memcpy(out.data(), "JXFULLFS", 8);
    put(out, 8, files.size(), 4);
    put(out, 16, names_at, 8);
    put(out, 24, names.size(), 8);
    put(out, 32, table, 8);
    memcpy(out.data() + names_at, names.data(), names.size());
    for (size_t i = 0; i < files.size(); i++) {
        size_t e = table + 48 * i;
        put(out, e, name_hash(files[i].name), 8);
        put(out, e + 8, name_at[i], 8);
        put(out, e + 16, files[i].unpacked_size, 8);
        put(out, e + 24, files[i].data.size(), 8);
        put(out, e + 32, out.size(), 8);
        out += files[i].data;
    }
    return out;
}

// A memory archive: magic, count, (form B: one u16 per record, padded to 4), 128-byte records in
// the given order {name (116 bytes), size, offset}, the bytes.
inline std::string memory_archive(uint64_t magic, const std::vector<File>& files, bool form_b,
                                  const std::vector<uint16_t>& order = {}) {
    size_t n = files.size();
    std::string out(16, '\0');
    put(out, 0, magic, 8);
    put(out, 8, n, 4);
    if (form_b) {
        for (size_t i = 0; i < n; i++) {
            out.append(2, '\0');
            put(out, out.size() - 2, i < order.size() ? order[i] : (uint16_t)i, 2);
        }
        if (n & 1) out.append(2, '\0');
    }
    size_t records = out.size();
    out.append(128 * n, '\0');
    for (size_t i = 0; i < n; i++) {
        size_t r = records + 128 * i;
        memcpy(out.data() + r, files[i].name.data(), std::min<size_t>(files[i].name.size(), 116));
        put(out, r + 116, files[i].data.size(), 4);
        put(out, r + 120, out.size(), 8);
        out += files[i].data;
    }
    return out;
}

}  // namespace package_build
