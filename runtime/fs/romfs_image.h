// RomFS image builder: the index "romfs-index.bin" and the image "romfs.bin" that the runtime's
// RomFS service serves. Header-only, so that tests and probes can build images at run time.
//
// Index layout (little-endian): magic "QVZRFS1\0", u64 count, u64 name-area offset
// (24 + 24 * count), count entries {u64 offset, u64 size, u32 name, u32 len}, then the name area
// with every path NUL-terminated. Paths are sorted in byte order and unique; the files' bytes lie
// back to back in the image in that order.
#pragma once

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <system_error>
#include <vector>

#include "runtime/core/sha256.h"

struct RomfsBuildFile {
    std::string path;   // relative RomFS path, '/'-separated
    std::string data;
};

struct RomfsBuildEntry {
    std::string path;
    uint64_t offset;
    uint64_t size;
};

inline void romfs_build_put64(std::string& s, uint64_t v) {
    for (int i = 0; i < 8; i++) s.push_back((char)(v >> (8 * i)));
}

inline void romfs_build_put32(std::string& s, uint32_t v) {
    for (int i = 0; i < 4; i++) s.push_back((char)(v >> (8 * i)));
}

// The index of these entries in the order given (no sorting or checking, so that tests can build
// bad ones). An index without entries gets a one-byte name area: the file must be longer than
// its header.
inline std::string romfs_build_index(const std::vector<RomfsBuildEntry>& entries) {
    std::string out("QVZRFS1\0", 8);
    romfs_build_put64(out, entries.size());
    romfs_build_put64(out, 24 + 24 * (uint64_t)entries.size());
    uint32_t name = 0;
    for (const RomfsBuildEntry& e : entries) {
        romfs_build_put64(out, e.offset);
        romfs_build_put64(out, e.size);
        romfs_build_put32(out, name);
        romfs_build_put32(out, (uint32_t)e.path.size() + 1);
        name += (uint32_t)e.path.size() + 1;
    }
    for (const RomfsBuildEntry& e : entries) out.append(e.path.c_str(), e.path.size() + 1);
    if (entries.empty()) out.push_back('\0');
    return out;
}

// SHA-256 of bytes as 64 lower-case hex digits, the form of the RomFS build constants.
inline std::string romfs_build_sha256(const std::string& bytes) {
    uint8_t d[32];
    sha256(bytes.data(), bytes.size(), d);
    char hex[65];
    sha256_hex(d, hex);
    return hex;
}

// A RomFS path: not empty, no leading '/', no '\' or zero byte, no empty, "." or ".." component.
inline bool romfs_build_path_ok(const std::string& p) {
    if (p.empty() || p.find('\\') != std::string::npos || p.find('\0') != std::string::npos) return false;
    size_t at = 0;
    while (true) {
        size_t end = p.find('/', at);
        std::string part = p.substr(at, end == std::string::npos ? std::string::npos : end - at);
        if (part.empty() || part == "." || part == "..") return false;
        if (end == std::string::npos) return true;
        at = end + 1;
    }
}

// Sorts the files by path, checks that the paths are valid and unique, and lays their bytes out
// back to back. Returns false with a message in *err.
inline bool romfs_build_layout(std::vector<RomfsBuildFile> files, std::vector<RomfsBuildEntry>* entries,
                               std::string* image, std::string* err) {
    std::sort(files.begin(), files.end(),
              [](const RomfsBuildFile& a, const RomfsBuildFile& b) { return a.path < b.path; });
    entries->clear();
    image->clear();
    for (size_t i = 0; i < files.size(); i++) {
        if (!romfs_build_path_ok(files[i].path)) {
            *err = "not a RomFS path: " + files[i].path;
            return false;
        }
        if (i && files[i].path == files[i - 1].path) {
            *err = "duplicate path: " + files[i].path;
            return false;
        }
        entries->push_back({files[i].path, image->size(), files[i].data.size()});
        *image += files[i].data;
    }
    return true;
}

inline bool romfs_build_write_file(const std::string& path, const std::string& bytes) {
    std::ofstream f(path, std::ios::binary | std::ios::trunc);
    f.write(bytes.data(), (std::streamsize)bytes.size());
    return (bool)f.flush();
}

// Builds and writes index_path and image_path; the index bytes go to *index when it is not null.
inline bool romfs_build_write(const std::vector<RomfsBuildFile>& files, const std::string& index_path,
                              const std::string& image_path, std::string* err, std::string* index = nullptr) {
    std::vector<RomfsBuildEntry> entries;
    std::string image;
    if (!romfs_build_layout(files, &entries, &image, err)) return false;
    std::string idx = romfs_build_index(entries);
    if (!romfs_build_write_file(index_path, idx) || !romfs_build_write_file(image_path, image)) {
        *err = "cannot write " + index_path + " or " + image_path;
        return false;
    }
    if (index) *index = idx;
    return true;
}

// Builds the index and image of every regular file below folder (links are not followed),
// streaming the files into the image. *count and *size get the entry count and image size.
inline bool romfs_build_tree(const std::string& folder, const std::string& index_path, const std::string& image_path,
                             std::string* err, uint64_t* count, uint64_t* size) {
    namespace fs = std::filesystem;
    std::error_code ec;
    std::vector<RomfsBuildEntry> entries;
    fs::recursive_directory_iterator it(folder, ec), end;
    for (; !ec && it != end; it.increment(ec)) {
        if (it->is_symlink(ec) || !it->is_regular_file(ec)) continue;
        std::string rel = it->path().lexically_relative(folder).generic_string();
        if (!romfs_build_path_ok(rel)) {
            *err = "not a RomFS path: " + rel;
            return false;
        }
        entries.push_back({rel, 0, (uint64_t)it->file_size(ec)});
    }
    if (ec) {
        *err = "cannot list " + folder + ": " + ec.message();
        return false;
    }
    std::sort(entries.begin(), entries.end(),
              [](const RomfsBuildEntry& a, const RomfsBuildEntry& b) { return a.path < b.path; });
    uint64_t at = 0;
    for (RomfsBuildEntry& e : entries) {
        e.offset = at;
        at += e.size;
    }
    std::ofstream image(image_path, std::ios::binary | std::ios::trunc);
    if (!image) {
        *err = "cannot write " + image_path;
        return false;
    }
    for (const RomfsBuildEntry& e : entries) {
        if (!e.size) continue;   // inserting nothing would mark the stream failed
        std::ifstream f(fs::path(folder) / e.path, std::ios::binary);
        image << f.rdbuf();
        if (!f || (uint64_t)image.tellp() != e.offset + e.size) {
            *err = "cannot copy " + e.path + " (changed while building?)";
            return false;
        }
    }
    if (!image.flush() || !romfs_build_write_file(index_path, romfs_build_index(entries))) {
        *err = "cannot write " + index_path + " or " + image_path;
        return false;
    }
    *count = entries.size();
    *size = at;
    return true;
}
