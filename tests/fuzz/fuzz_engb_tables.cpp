// Engine B's pair table, glyph blocks and spacing tables: the first byte picks the file (0 the
// pair table, 1..3 glyph block 0..2, 4 a spacing table), the second the font, the rest is the
// file. A file is installed only when its check accepts it, and then used: pairs looked up, flags
// written and the completion figures counted, or every kind of character measured, a text laid out
// and its glyphs drawn. The files are exact-size C heap copies, which the game heaps' free ignores,
// so that any read past them is caught.
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "game/engine_b/banks.h"
#include "game/engine_b/engine_b.h"
#include "game/engine_b/text.h"
#include "tests/fuzz/fuzz_game.h"
#include "tests/fuzz/fuzz_util.h"

namespace {

bool setup() {
    fuzz_game::setup();
    engb_draw_text_set([](int32_t, int32_t, int32_t, uint32_t, const char*, int32_t, float) {});
    return true;
}

// A glyph block of our own: advance 20, and for font 0's first block a whole palette.
std::vector<uint8_t> base_block(bool palette) {
    std::vector<uint8_t> b(palette ? 8 + 1024 + 4 : 18, 0x30);
    b[0] = 20, b[1] = b[2] = b[3] = 0;
    b[10] = palette ? 16 : 0, b[11] = 0, b[12] = palette ? 32 : 0, b[13] = 0;
    return b;
}

void use_fonts() {
    static const char kText[] = "Ab \x81\x40\x87\x6e\x87\x6a\x88\x9f\x98\x73\xe0\x40\xfc\xfc\x20z";
    for (int font = 0; font < 2; font++) {
        (void)engb_text_width(kText, 150, font);
        for (const uint8_t* p = (const uint8_t*)kText; *p; p++) {
            const auto code = (uint16_t)(p[0] | p[1] << 8);
            (void)engb_char_width(code, 120, font);
            (void)engb_char_trim_left(code, 150, font);
            (void)engb_char_trim_right(code, 80, font);
        }
    }
    const BTextHeader h = {-30, 100, 5, 0xFF8040C0u, engb_control(130, 3, 0, 0, 0)};
    const BTextHeader g = {400, 200, 5, 0xFFFFFFFFu, engb_control(100, 15, 1, 1, 1)};
    engb_text_frame_begin();
    engb_text_queue_push(kText, &h);
    engb_text_queue_push(kText, &g);
    engb_text_flush_layer(0);
    engb_text_flush_layer(1);
    engb_glyph_queue_clear();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static const bool ready = setup();
    (void)ready;
    if (size < 2 || size > (1u << 20)) return 0;
    const int kind = data[0] % 5, font = data[1] & 1;
    const size_t n = size - 2;
    uint8_t* file = fuzz_copy(data + 2, n);

    if (kind == 0) {
        const bool good = engb_pair_table_check(file, (uint32_t)n);
        engb_pair_table_install(file, (uint32_t)n);
        FUZZ_CHECK((engb_pair_table == (BPairTable*)file) == good);
        const int32_t ranges[] = {0, 50, 101, 120, 200, 1 << 30};
        for (int32_t group : {-1, 0, 1, 2, 7, 99, 100, 101, 150, 199, 200, 255, 1000, 1 << 30})
            for (int item = 0; item < 256; item += 37) {
                const int32_t bit = engb_pair_index(group, (uint8_t)item);
                FUZZ_CHECK(bit >= -1 && bit < kEngbPairBits);
                engb_set_pair_flag(group, (uint8_t)item, 1);
                FUZZ_CHECK(engb_test_pair_flag(group, (uint8_t)item) == (bit >= 0));
            }
        for (auto [lo, hi] : {std::pair{101, 199}, std::pair{0, 1 << 30}, std::pair{5, 6}}) {
            const float p = engb_pair_flag_percent(lo, hi);
            FUZZ_CHECK(p >= 0.0f && p <= 100.0f);
        }
        const float p = engb_pair_flag_percent_ranges(engb_system_bank->pair_bits, ranges, 3);
        FUZZ_CHECK(p >= 0.0f && p <= 100.0f);
        engb_system_bank_reset();
        free(file);
        return 0;
    }

    // One file of a font from the input, the others ours.
    std::vector<uint8_t> parts[5] = {{1, 2, 3}, base_block(font == 0), base_block(false), base_block(false),
                                     std::vector<uint8_t>(2 + 2 * 200, 2)};
    parts[4][0] = 200, parts[4][1] = 0;
    EngbBlock files[5];
    for (int k = 0; k < 5; k++) {
        const bool theirs = k == kind;
        files[k] = {theirs ? file : fuzz_copy(parts[k].data(), parts[k].size()),
                    theirs ? (uint32_t)n : (uint32_t)parts[k].size()};
    }
    const bool good = kind == 4 ? engb_spacing_check(file, (uint32_t)n)
                                : engb_glyph_block_check(file, (uint32_t)n, font == 0 && kind == 1);
    engb_font_install(font, files);
    const void* installed = kind == 4 ? (const void*)engb_draw_state.spacing[font]
                                      : (const void*)engb_draw_state.blocks[font][kind - 1].data;
    FUZZ_CHECK((installed == file) == good);
    use_fonts();
    engb_font_release_all();
    for (EngbBlock& f : files) free(f.data);
    return 0;
}
