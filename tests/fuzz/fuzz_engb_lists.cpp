// Engine B's list files: the first byte picks the reader (0: the collection data file), the rest is
// the file. A collection file is handed to the collection screen, which takes it only when its
// check accepts it; a taken file is then used as the screen uses it: with every item unlocked,
// each grid cell built, its information line drawn, its item opened, its rows decoded and drawn at
// several scroll positions with its overlays, and every id looked up by name. The files are
// exact-size C heap copies, which the game heaps' free ignores, so that any read past them is
// caught.
#include <cstdint>
#include <cstdlib>
#include <cstring>

#include "game/engine_b/banks.h"
#include "game/engine_b/collection.h"
#include "game/engine_b/engine_b.h"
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

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static const bool ready = setup();
    (void)ready;
    if (size < 1 || size > (1u << 18)) return 0;
    switch (data[0] % 1) {
    default: collection(data + 1, size - 1); break;
    }
    return 0;
}
