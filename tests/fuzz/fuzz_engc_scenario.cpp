// Engine C's scenario readers: the first byte picks one. 0: a scenario entry file, checked and,
// when accepted, copied into the select's entries, which are then listed, drawn and chosen from;
// 1: a collection table, checked and, when accepted, used in place by every lookup and by the
// collection scene's grid and detail views, every entry obtained; 2: a
// scenario's five files (each after a 32-bit length), loaded by the play scene, which then runs
// its script for a few frames. Blocks are exact-size C heap copies, which the game heaps' free
// ignores, so that any read past them is caught; the target frees them once their keepers are
// emptied.
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "game/engine_c/engine_c.h"
#include "game/engine_c/scenes/chart.h"
#include "game/engine_c/scenes/collection.h"
#include "game/engine_c/scenes/play.h"
#include "game/engine_c/scenes/scenario.h"
#include "game/engine_c/scenes/scene_ops.h"
#include "game/pad/gsys_input.h"
#include "tests/fuzz/engc_fuzz.h"
#include "tests/fuzz/fuzz_util.h"

namespace {

using engc_fuzz::rd32;

std::vector<std::string> g_files(5);
std::vector<std::string> g_names(5);
std::vector<void*> g_blocks;   // what the loads handed out this input; the keepers are emptied first

int32_t file_index(const char* name) {
    for (int k = 0; k < 5; k++)
        if (g_names[k] == name) return k;
    return -1;
}

bool setup() {
    engc_fuzz::setup();
    static EngcLoadOps ops = *engc_load_default_ops();
    ops.file_size = [](const char* name) {
        const int32_t k = file_index(name);
        return k < 0 ? 0 : (int32_t)g_files[k].size();
    };
    ops.file_load = [](const char* name, uint32_t) -> void* {
        const int32_t k = file_index(name);
        if (k < 0) return nullptr;
        g_blocks.push_back(fuzz_copy(g_files[k].data(), g_files[k].size()));
        return g_blocks.back();
    };
    engc_load_ops_set(&ops);
    for (int k = 0; k < 5; k++) {
        char name[256];
        snprintf(name, sizeof name, cscene_play_data().file_formats[k], 2);
        g_names[k] = name;
    }
    cscene_ops_set(&engc_fuzz::kQuietSceneOps);
    cscene_chart_ops_set(&engc_fuzz::kQuietChartOps);
    static const CPlayOps play_quiet = {
        [](int32_t, int32_t, int32_t, int32_t, int32_t, const uint8_t*, int32_t) {},
        [](int32_t, int32_t, int32_t, const char*, int32_t, int32_t, const uint8_t*, int32_t) {},
        [](int32_t, int32_t, int32_t, int32_t, int32_t, const uint8_t*) {},
        [](int32_t, int32_t, int32_t, int32_t, int32_t, const uint8_t*) {},
        [](int32_t, int32_t, int32_t, int32_t) {},
        [](int32_t) {},
    };
    cscene_play_ops_set(&play_quiet);
    engc_handlers_init();
    return true;
}

void entry_file(const uint8_t* data, size_t size) {
    uint8_t* block = fuzz_copy(data, size);
    const bool good = cscene_scenario_file_problem(block, size) == nullptr;
    CScenarioSelect& S = cscene_scenario_select;
    memset(&S, 0, sizeof S);
    cscene_scenario_install_entries(block, size);
    FUZZ_CHECK((S.entry_block != nullptr) == good);
    if (good) {
        for (const CScenarioEntry& e : S.entries) FUZZ_CHECK(e.require_count + e.forbid_count <= 8);
        char title[17];
        for (int32_t id = 0; id < 17; id++) cscene_scenario_copy_title(id, title);
        cscene_scenario_update_available();
        for (int32_t i = 0; i < kScenarioEntries; i++) (void)cscene_scenario_progress(i);
        PadRecord& pad = gsys_pad_records[0];
        for (int f = 0; f < 70; f++) {
            pad.pressed = pad.held = pad.repeat = f >= 62 ? 1u << (f % 8) : 0;
            cscene_scenario_select_step(f != 0);
            if (S.state == 3) S.state = 1;
        }
        pad = {};
    }
    S.entry_block = nullptr;
    memset(&S, 0, sizeof S);
    free(block);
}

void collection_table(const uint8_t* data, size_t size) {
    uint8_t* block = fuzz_copy(data, size);
    const bool good = cscene_collection_table_problem(block, size) == nullptr;
    cscene_collection_install_table(block, size);
    FUZZ_CHECK((cscene_collection.table != nullptr) == good);
    if (good) {
        for (int32_t i = -1; i <= kEngcCollectionEntries; i++) {
            (void)cscene_collection_is_obtained(i);
            (void)cscene_collection_is_viewed(i);
            cscene_collection_select_entry(i);
            if (const CCollectionEntry* e = cscene_collection.entry) {
                FUZZ_CHECK(memchr(e->title, 0, sizeof e->title));
                const uint8_t* t = cscene_collection.text;
                for (int32_t l = 0; l < e->lines; l++) t += strlen((const char*)t) + 1;
            }
        }
        for (int32_t n = 0; n <= kEngcCollectionEntries + 1; n++)
            if (const uint8_t* t = cscene_collection_title_by_number(n)) FUZZ_CHECK(memchr(t, 0, 64));
        // The scene's grid, then each entry's detail text at its top and its end.
        memset(engc_system_record->system_flags, 0xFF, 50);
        CCollectionScene& S = cscene_collection;
        cscene_collection_step(0);
        for (int32_t i = 0; i < kEngcCollectionEntries; i++) {
            if (!cscene_collection_entry(i)) break;
            S.cursor = (int16_t)i;
            cscene_collection_select_entry(i);
            for (int16_t scroll : {(int16_t)0, S.scroll_max}) {
                S.state = 2;
                S.phase = 1;
                S.scroll = scroll;
                cscene_collection_step(1);
            }
        }
        memset(engc_system_record->system_flags, 0, 50);
    }
    cscene_collection.table = nullptr;
    cscene_collection_release();
    free(block);
}

void scenario_files(const uint8_t* data, size_t size) {
    size_t at = 0;
    for (int k = 0; k < 5; k++) {
        uint32_t n = at + 4 <= size ? rd32(data + at) : 0;
        at = at + 4 <= size ? at + 4 : size;
        if (n > size - at) n = (uint32_t)(size - at);
        g_files[k].assign((const char*)data + at, n);
        at += n;
    }
    cscene_reset_common();
    cscene_play_set_scenario(2);
    cscene_play_set_script(20001);
    for (int f = 0; f < 12; f++) cscene_play_step(f != 0);
    cscene_chart_reset();
    cscr_program_set(nullptr, 0);
    engc_text_table_free();
    cscene_anim_set_data(2, nullptr, 0);
    for (void* b : g_blocks) free(b);
    g_blocks.clear();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static const bool ready = setup();
    (void)ready;
    if (size < 1 || size > (1u << 20)) return 0;
    switch (data[0] % 3) {
    case 0: entry_file(data + 1, size - 1); break;
    case 1: collection_table(data + 1, size - 1); break;
    default: scenario_files(data + 1, size - 1); break;
    }
    return 0;
}
