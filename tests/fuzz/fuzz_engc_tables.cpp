// Engine C's table readers: the first byte picks the file (0 a key table, 1 the text table, 2 a
// script program), the second the key table's group or a label; the rest is the file. A file the
// checks accept is installed and used: every key searched and its flag written, every text copied
// into small buffers, every script started at a label and walked command by command through the
// dispatch. The files are exact-size C heap copies, which the game heaps' free ignores, so that any
// read past them is caught.
#include <cstdint>
#include <cstdlib>
#include <cstring>

#include "game/engine_c/engine_c.h"
#include "game/foundation/game_data.h"
#include "tests/fuzz/engc_fuzz.h"
#include "tests/fuzz/fuzz_util.h"

namespace {

using engc_fuzz::rd32;
using engc_fuzz::setup;

void use_keys(const uint8_t* file, int32_t g) {
    const uint32_t count = rd32(file);
    for (uint32_t k = 0; k < count && k < 256; k++) {
        const uint8_t* e = file + 4 + 8 * (size_t)k;
        const uint32_t key = rd32(e);
        const bool own = key / 10000 == (uint32_t)g;   // keys of other groups are never found
        FUZZ_CHECK((engc_keyed_flag_search(key, e[7]) >= 0) == own);
        engc_keyed_flag_write(key, e[7], 1);
        FUZZ_CHECK(engc_keyed_flag_test(key, e[7]) == own);
        (void)engc_keyed_flag_test(key + 1, e[7]);
    }
    const float p = engc_keyed_flag_percent(0, 0xFFFFFFFFu);
    FUZZ_CHECK(p >= 0.0f && p <= 100.0f);
}

void use_texts(const uint8_t* file) {
    const int32_t count = (int32_t)rd32(file);
    for (int32_t i = 0; i < count && i < 256; i++) {
        const uint16_t id = (uint16_t)(file[4 + 28 * (size_t)i] | file[5 + 28 * (size_t)i] << 8);
        char big[64], small[3];
        for (auto copy : {engc_copy_text_by_id, engc_copy_text_b_by_id, engc_copy_text_c_by_id}) {
            memset(big, 0, sizeof big);
            copy(id, big, sizeof big);
            FUZZ_CHECK(strnlen(big, sizeof big) < sizeof big);
            copy(id, small, sizeof small);
            FUZZ_CHECK(strnlen(small, sizeof small) <= 2);
        }
        (void)engc_text_value_a(id);
        (void)engc_text_value_b(id);
    }
}

void use_program(const uint8_t* file, uint8_t label) {
    const int32_t count = (int32_t)rd32(file + 4);
    for (int32_t k = 0; k < count && k < 64; k++) {
        const int32_t id = (int32_t)rd32(file + 8 + 8 * (size_t)k);
        const int32_t i = k % kCscrContexts;
        cscr_context_start_label(i, id, label);
        CScriptContext& c = cscr_system.contexts[i];
        c.regs[0] = label;
        for (int step = 0; step < 2000 && c.mode != 0; step++) {
            if (!cscr_next_command(&c)) break;
            c_script_dispatch(&c);
        }
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static const bool ready = setup();
    (void)ready;
    if (size < 2 || size > (1u << 20)) return 0;
    const int kind = data[0] % 3;
    const uint8_t arg = data[1];
    const size_t n = size - 2;
    uint8_t* file = fuzz_copy(data + 2, n);

    if (kind == 0) {
        const int32_t g = arg % 17;   // 16 has no table
        const bool good = g < kEngcKeyGroups && engc_key_table_problem(file, n) == nullptr;
        engc_keyed_table_set(g, file, n);
        if (good) use_keys(file, g);
        engc_keyed_tables_free();
    } else if (kind == 1) {
        if (engc_text_table_set_block(0, file, n)) {
            engc_text_table_bind();
            use_texts(file);
        }
        engc_text_table_free();
    } else {
        const bool good = cscr_program_problem(file, n) == nullptr;
        cscr_program_set(file, n);
        FUZZ_CHECK((cscr_system.program_a != nullptr) == good);
        if (good) use_program(file, arg);
        cscr_program_free();
    }
    free(file);
    return 0;
}
