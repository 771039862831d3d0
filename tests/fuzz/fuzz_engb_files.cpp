// Engine B's text table: the input is the file. A file the check accepts is installed and used:
// every entry's texts copied by id into a large and a small buffer, its values read; a refused
// file leaves nothing installed. The files are exact-size C heap copies, which the game heaps'
// free ignores, so that any read past them is caught.
#include <cstdint>
#include <cstdlib>
#include <cstring>

#include "game/engine_b/engine_b.h"
#include "tests/fuzz/fuzz_game.h"
#include "tests/fuzz/fuzz_util.h"

namespace {

bool setup() {
    fuzz_game::setup();
    return true;
}

uint32_t rd32(const uint8_t* p) { return p[0] | p[1] << 8 | p[2] << 16 | (uint32_t)p[3] << 24; }

void use_texts(const uint8_t* file) {
    const int32_t count = (int32_t)rd32(file);
    for (int32_t i = 0; i < count && i < 256; i++) {
        const uint16_t id = (uint16_t)(file[4 + 28 * (size_t)i] | file[5 + 28 * (size_t)i] << 8);
        char big[128], small[3];
        for (auto copy : {engb_part_copy_text_by_id, engb_part_copy_text_b_by_id, engb_part_copy_text_c_by_id}) {
            memset(big, 0, sizeof big);
            copy(id, big, sizeof big);
            FUZZ_CHECK(strnlen(big, sizeof big) < sizeof big);
            copy(id, small, sizeof small);
            FUZZ_CHECK(strnlen(small, sizeof small) <= 2);
        }
        (void)engb_part_text_value_a_by_id(id);
        (void)engb_part_text_value_b_by_id(id);
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static const bool ready = setup();
    (void)ready;
    if (size > (1u << 20)) return 0;
    uint8_t* file = fuzz_copy(data, size);
    if (engb_part_text_table_set(file, (uint32_t)size)) use_texts(file);
    engb_part_text_table_free();
    free(file);
    return 0;
}
