// Data of the game module that no document gives: the heap configuration, the value next to the
// heap globals, the Shift-JIS table, the graphics tables and the records of the system services and
// file layers, of the shared game files and of programs 0 and 1. The boot installs the module's own
// record; tests install synthetic ones.
#pragma once

#include <cstdint>

struct GfxGameData;
struct GsysData;   // the system services layer's (game/services/gsys_data.h)
struct PkgData;    // the file layer's (game/packages/pkg_data.h)
struct PadData;    // the controller layer's (game/pad/gutil_pad.h)
struct GutilData;  // the shared game files' (game/util/gutil_data.h)
struct P0Data;     // program 0's (game/program0/p0_data.h)
struct P1Data;     // Engine B's (game/engine_b/p1_data.h)
struct P2Data;     // Engine C's (game/engine_c/p2_data.h)
struct NclsData;   // the task tree's (game/tasks/ncls_task.h)

constexpr int kSjisRows = 50;
constexpr int kSjisColumns = 188;

struct GameData {
    uint64_t heap_large_size;    // bytes of the large-request block
    uint64_t heap_small_size;    // bytes of the small-request block
    uint64_t heap_threshold;     // requests of at most this many bytes go to the small-request space
    uint8_t heap_value64[64];    // returned by gmem_const64_get
    const uint16_t* sjis_table;  // kSjisRows x kSjisColumns code units, 0 = unmapped
    const GfxGameData* gfx = nullptr;   // the graphics tables; null: the embedded set's
    const GsysData* gsys = nullptr;     // null: the layer's embedded defaults
    const PkgData* pkg = nullptr;       // null: the layer's embedded defaults
    const PadData* pad = nullptr;       // null: the layer's embedded defaults
    const GutilData* gutil = nullptr;   // null: the embedded defaults
    const P0Data* p0 = nullptr;         // null: the embedded defaults
    const P1Data* p1 = nullptr;         // null: the embedded defaults
    const P2Data* p2 = nullptr;         // null: the embedded defaults
    const NclsData* ncls = nullptr;     // null: the embedded defaults
};

// The installed record; stops the program when none is installed.
const GameData& game_data();
// Installs d (kept by pointer; null uninstalls).
void game_data_install(const GameData* d);
