// What the file layer takes from the game module's data: the mount prefix of each path kind, the
// two path formats, the open mode of each access, names, the memory archives' magics, the
// loaders' image-path format, the random generator's first state and the sound-bank name
// tables. The embedded record holds our own synthetic values.
#pragma once

#include <cstddef>
#include <cstdint>

constexpr uint32_t kPkgKinds = 8;     // path kinds with a prefix (kind 4 is used as given)
constexpr uint32_t kPkgAccesses = 8;  // open modes by access 1 to 8
constexpr uint32_t kPkgPrograms = 4;

struct PkgSoundName {
    int32_t id;
    uint32_t unused;
    const char* name;
};

struct PkgSoundTable {
    const PkgSoundName* entries;   // as many as the program's count
};

// Entries per program of the first and the second sound-bank table.
constexpr uint32_t kPkgSoundCounts[kPkgPrograms][2] = {{105, 371}, {46, 523}, {20, 363}, {1, 3}};

struct PkgData {
    const char* kind_prefix[kPkgKinds];
    const char* format_as_given;   // one text argument
    const char* format_prefixed;   // the prefix, then the path
    uint32_t open_modes[kPkgAccesses];
    const char* worker_name_format;   // one unsigned argument: the worker's index
    const char* cache_name;
    uint64_t memory_magic_a;          // the two memory-archive forms, read little-endian
    uint64_t memory_magic_b;
    const char* image_path_format;    // the loaders': one text argument
    const char* loader_worker_name;
    uint64_t random_state;
    PkgSoundTable sound_tables[kPkgPrograms][2];
};

extern const PkgData pkg_embedded_data;

// The installed game data's record, or the embedded one.
const PkgData& pkg_data();
