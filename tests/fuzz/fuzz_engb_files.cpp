// Engine B's text table and chart file: the first byte picks the reader (0 the text table, 1 the
// chart file), the rest is the file. A text table the check accepts is installed and used: every
// entry's texts copied by id into a large and a small buffer, its values read; a refused file
// leaves nothing installed. A chart file is taken by the chart view, whose visibility, pulse and
// drawing then run over its nodes. The files are exact-size C heap copies, which the game heaps'
// free ignores, so that any read past them is caught.
#include <cstdint>
#include <cstdlib>
#include <cstring>

#include "game/engine_b/engine_b.h"
#include "game/engine_b/parts/records.h"
#include "tests/fuzz/fuzz_game.h"
#include "tests/fuzz/fuzz_util.h"

namespace {

bool setup() {
    fuzz_game::setup();
    engb_part_chart_reset();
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

void text_table(const uint8_t* data, size_t size) {
    uint8_t* file = fuzz_copy(data, size);
    if (engb_part_text_table_set(file, (uint32_t)size)) use_texts(file);
    engb_part_text_table_free();
    free(file);
}

void chart(const uint8_t* data, size_t size) {
    uint8_t* file = fuzz_copy(data, size);
    const bool taken = engb_part_chart_take(file, (uint32_t)size);
    FUZZ_CHECK(taken == (engb_part_chart_problem(data, (uint32_t)size) == nullptr));
    BChartView& v = engb_chart_view;
    FUZZ_CHECK(v.width_extent >= 640 || !taken);
    engb_part_chart_set_mode(1);
    for (int frame = 0; frame < 3; frame++) {
        engb_part_chart_update_visibility();
        engb_part_chart_blink();
        engb_part_chart_draw();
    }
    engb_part_chart_reset();
    free(file);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static const bool ready = setup();
    (void)ready;
    if (size < 1 || size > (1u << 20)) return 0;
    if (data[0] == 0) text_table(data + 1, size - 1);
    else if (data[0] == 1) chart(data + 1, size - 1);
    return 0;
}
