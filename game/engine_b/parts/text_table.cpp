// Engine B's text table: its fixed texts by 16-bit id, three strings and two values an entry, read
// in place from the file block the part manager loads. A file whose entries or strings do not lie
// inside it is refused and the table in place is kept.
#include "game/engine_b/engine_b.h"
#include "game/foundation/heaps.h"
#include "game/program0/screens/text_table.h"
#include "platform_modules/plt.h"

namespace {

uint8_t* g_block;

void copy(int32_t id, int which, char* buffer, size_t capacity) {
    const TextTableEntry* e = text_table_find(g_block, id);
    if (!e || !buffer) return;
    text_table_copy(g_block, which == 0 ? e->string1 : which == 1 ? e->string2 : e->string3, buffer, capacity);
}

}  // namespace

bool engb_part_text_table_set(void* block, uint32_t size) {
    if (!block) return false;
    if (const char* why = scr_text_table_problem((const uint8_t*)block, size)) {
        plt_log("engb: the text table (%u bytes) is refused: %s", size, why);
        gmem_free(block);
        return false;
    }
    engb_part_text_table_free();
    g_block = (uint8_t*)block;
    return true;
}

void engb_part_text_table_free() {
    if (g_block) gmem_free(g_block);
    g_block = nullptr;
}

void engb_part_copy_text_by_id(int32_t id, char* buffer, size_t capacity) { copy(id, 0, buffer, capacity); }
void engb_part_copy_text_b_by_id(int32_t id, char* buffer, size_t capacity) { copy(id, 1, buffer, capacity); }
void engb_part_copy_text_c_by_id(int32_t id, char* buffer, size_t capacity) { copy(id, 2, buffer, capacity); }

int32_t engb_part_text_value_a_by_id(int32_t id) {
    const TextTableEntry* e = text_table_find(g_block, id);
    return e ? e->byte_a : 0;
}

int32_t engb_part_text_value_b_by_id(int32_t id) {
    const TextTableEntry* e = text_table_find(g_block, id);
    return e ? e->byte_b : 0;
}
