// Data table files: the parse checks every count, offset and pool reference before it copies and
// fixes up, so an accepted image's references all land inside the copy's pool and a refused one
// leaves the table as it was.
#include <cstdint>
#include <cstdlib>
#include <cstring>

#include "game/foundation/heaps.h"
#include "game/util/table_file.h"
#include "tests/fuzz/fuzz_game.h"
#include "tests/fuzz/fuzz_util.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static const bool ready = fuzz_game::game_heaps(16ull << 20);
    (void)ready;
    if (size > (4u << 20)) return 0;
    uint8_t* in = fuzz_game::copy(data, size);
    TableFile t = {};
    if (gutil_table_parse(&t, in, size)) {
        FUZZ_CHECK(t.data && t.records >= t.data);
        FUZZ_CHECK(t.records + (uint64_t)t.record_count * kTableRecordSize <= t.data + size);
        const uint8_t* pool = t.data + fuzz_game::le32(in + 8);
        for (uint32_t p = 0; p < t.map_length; p++) {
            if (!in[16 + p]) continue;
            for (uint32_t r = 0; r < t.record_count; r++) {
                uint64_t v;
                memcpy(&v, t.records + (uint64_t)r * kTableRecordSize + p, 8);
                FUZZ_CHECK(v >= (uint64_t)(uintptr_t)pool && v < (uint64_t)(uintptr_t)(t.data + size));
            }
        }
        gutil_table_free_data(&t);
    } else {
        FUZZ_CHECK(t.data == nullptr);
    }
    free(in);
    return 0;
}
