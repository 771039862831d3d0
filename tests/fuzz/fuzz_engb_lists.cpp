// Engine B's list files: the first byte picks the reader (0: the collection data file, 1: the
// extras entry table), the rest is the file. A collection file is handed to the collection screen, which takes it only when its
// check accepts it; a taken file is then used as the screen uses it: with every item unlocked,
// each grid cell built, its information line drawn, its item opened, its rows decoded and drawn at
// several scroll positions with its overlays, and every id looked up by name. The files are
// exact-size C heap copies, which the game heaps' free ignores, so that any read past them is
// caught. An extras table is taken only when its check accepts it, and then used: its entries
// listed under a few flag sets, their completion figures, the overall completion and the
// look-ups by group.
#include <cstdint>
#include <cstdlib>
#include <cstring>

#include "game/engine_b/banks.h"
#include "game/engine_b/collection.h"
#include "game/engine_b/engine_b.h"
#include "game/engine_b/extras.h"
#include "game/engine_b/parts/records.h"
#include "game/engine_b/text.h"
#include "tests/fuzz/fuzz_game.h"
#include "tests/fuzz/fuzz_util.h"

namespace {

bool setup() {
    fuzz_game::setup();
    fuzz_game::game_heaps(1 << 20);
    engb_draw_text_set([](int32_t, int32_t, int32_t, uint32_t, const char*, int32_t, float) {});
    return true;
}

void frame_begin() {
    engb_sprite_list_clear();
    engb_text_frame_begin();
}

void collection(const uint8_t* data, size_t size) {
    BCollection& C = engb_collection;
    uint8_t* file = fuzz_copy(data, size);
    const bool sound = engb_part_collection_problem(file, (uint32_t)size) == nullptr;
    engb_part_collection_set_data(file, (uint32_t)size);
    FUZZ_CHECK((C.data == file) == sound);
    for (int32_t id = 1; id <= kCollectionItems; id++) {
        engb_part_collection_set_unlocked(id, 1);
        engb_set_flag(id + 2199, id & 1);
    }
    engb_part_collection_build_grid();
    FUZZ_CHECK(C.percent >= 0 && C.percent <= 100);
    for (int32_t i = 0; i < kCollectionItems; i++) {
        frame_begin();
        C.column = (int16_t)(i % kCollectionColumns), C.row = (int16_t)(i / kCollectionColumns);
        engb_part_collection_grid_draw();
        engb_part_collection_open_item(i);
        engb_part_collection_decode_rows();
        for (const char* row : C.rows) FUZZ_CHECK(memchr(row, 0, kCollectionRowBytes) != nullptr);
        for (int16_t scroll : {0, 25, 100, 3175}) {
            C.scroll = scroll < C.scroll_limit ? scroll : C.scroll_limit;
            frame_begin();
            engb_part_collection_view_draw();
        }
        (void)engb_part_collection_item_text(engb_part_collection_entry_id(i));
    }
    for (int32_t id : {-1, 0, 1, 7, 200, 201, 1 << 30}) (void)engb_part_collection_find_item(id);
    engb_part_collection_release();
    engb_system_bank_reset();
    free(file);
}

void extras(const uint8_t* data, size_t n) {
    uint8_t* file = fuzz_copy(data, n);
    const bool good = engb_part_extras_problem(file, (uint32_t)n) == nullptr;
    engb_part_extras_load_table((void*)file, (uint32_t)n);
    const BExtrasMenu& m = engb_extras_menu;
    FUZZ_CHECK((m.table_data == file) == good);
    FUZZ_CHECK(m.entries != nullptr);
    static const int32_t kFlags[][3] = {{0, 0, 0}, {2000, 2001, 2410}, {2400, 2401, 2300}};
    for (const auto& flags : kFlags) {
        memset(engb_system_bank, 0, sizeof *engb_system_bank);
        for (int32_t f : flags)
            if (f) engb_set_flag(f, 1);
        for (uint8_t offered = 0; offered < 2; offered++) {
            engb_extras_menu.extra_offered = offered;
            int32_t list[kExtrasListRoom], count = 0;
            engb_part_extras_build_list(list, &count);
            FUZZ_CHECK(count >= 0 && count <= kExtrasListRoom);
            for (int32_t i = 0; i < count; i++) FUZZ_CHECK(list[i] >= 0 && (uint32_t)list[i] <= m.count);
        }
    }
    for (uint32_t i = 0; i <= m.count; i++) {
        const int32_t p = engb_part_extras_entry_percent((int32_t)i);
        FUZZ_CHECK(p >= 0 && p <= 100);
    }
    const int32_t overall = engb_part_pack_flags(engb_system_bank->pair_bits);
    FUZZ_CHECK(overall >= 0 && overall <= 100);
    char text[40];
    for (int32_t group = 0; group < 256; group += 3) {
        (void)engb_part_group_percent(group);
        engb_part_extras_entry_name(group, text);
        FUZZ_CHECK(strlen(text) < 32);
        engb_part_extras_entry_caption(group, text);
        FUZZ_CHECK(strlen(text) < 16);
    }
    engb_part_extras_release();
    engb_system_bank_reset();
    free(file);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static const bool ready = setup();
    (void)ready;
    if (size < 1 || size > (1u << 18)) return 0;
    switch (data[0] % 2) {
    case 0: collection(data + 1, size - 1); break;
    default: extras(data + 1, size - 1); break;
    }
    return 0;
}
