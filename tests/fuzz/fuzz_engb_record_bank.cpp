// Engine B's record bank as saved: the input as the bank's bytes, then the list's display order
// rebuilt, opened at the bank's start position, every position's record and texts looked up, the
// selected entry picked, the cursor moved, one entry deleted with its animation and every other
// shown entry removed; the rows, the side panel and a message drawn with every text read to its end.
#include <cstring>

#include "game/engine_b/banks.h"
#include "game/engine_b/engb_list.h"
#include "tests/fuzz/fuzz_game.h"

size_t g_read;

namespace {

const EngbListDraw kDraw = {
    [](const char* text, int32_t, int32_t) { return (int32_t)strlen(text); },
    [](int32_t, int32_t, int32_t, const char* text, int32_t, int32_t, const int32_t*, int32_t) {
        g_read += strlen(text);
    },
    [](int32_t, int32_t, int32_t, const int32_t*, int32_t) {},
    [](int32_t, int32_t, int32_t, int32_t, int32_t, int32_t, const int32_t*, int32_t) { return 0; },
    [](const uint16_t* cells, int32_t count, int32_t, int32_t, int32_t, int32_t, int32_t) {
        for (int32_t i = 0; i < count && cells[i]; i++) g_read++;
    },
    [](int32_t, int32_t, int32_t, int32_t, int32_t, const int32_t*) {},
    [](int32_t, int32_t, int32_t, const int32_t*, int32_t) {},
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static const bool ready = fuzz_game::setup();   // the game data's texts
    (void)ready;
    engb_list_draw_set(&kDraw);
    static BSlotDirectory bank;
    static BRecordList list;
    memset(&bank, 0, sizeof bank);
    memset(&list, 0, sizeof list);
    memcpy(&bank, data, size < sizeof bank ? size : sizeof bank);
    engb_list_open(&list, &bank, &bank.start_position);
    size_t sum = 0;
    for (int32_t p = 0; p < list.entry_count && p < kEngbSlots; p++) {
        if (!engb_list_entry_used(&list, &bank, p)) continue;
        sum += strnlen(engb_bank_title(&list, &bank, p), 44) + strnlen(engb_bank_text_b(&list, &bank, p), 32) +
               strnlen(engb_bank_text_c(&list, &bank, p), 46);
    }
    for (int32_t k = 0; k < kEngbSlots; k++) list.rows[k].y = kListRowTop + kListRowPitch * (k - list.selected);
    uint8_t status[sizeof(BSettings)] = {};   // the settings record the list reads its figures from
    memcpy(status, data, size < sizeof status ? size : sizeof status);
    engb_list_draw_rows(&list, &bank, status);
    engb_list_message_draw(&list, size > 0 ? data[0] : 0, true);
    BListPick pick;
    engb_list_pick(&list, &bank, &pick);
    static const EngbListInput kInput = {[](int32_t b) { return b == 12 ? 2 : 0; }, [](int32_t) {}};
    engb_list_input_set(&kInput);
    for (int i = 0; i < 7; i++) {
        engb_list_cursor_input(&list);
        while (engb_list_scroll_step(&list)) {
        }
    }
    for (int i = 0; list.count > 0 && i < 80 && !engb_list_delete_step(&list, &bank); i++) {
    }
    engb_delete_step = engb_delete_frames = 0;
    engb_list_rebuild(&list, &bank);
    for (int32_t p = list.entry_count - 1; p >= 0; p--)
        if (p < kEngbSlots && engb_list_entry_used(&list, &bank, p)) engb_bank_remove(&list, &bank, p);
    char number[32];
    engb_text_fullwidth_number(number, (uint32_t)sum, bank.start_position % 10);
    return 0;
}
