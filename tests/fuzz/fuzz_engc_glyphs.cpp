// Engine C's glyph tables: the first byte picks the file (0 font 0's bearings, 1 its colour ramps,
// 2 font 1's bearings, 3 its ramps), the second the palette; the rest is the file. A file the
// check accepts is installed, and then characters of every lead byte are measured in both fonts
// and at several sizes, texts are measured and laid out, and glyphs are drawn through the colour
// ramps. The files are exact-size C heap copies, which the game heaps' free ignores, so that any
// read past them is caught.
#include <cstdint>
#include <cstdlib>

#include "game/engine_c/engine_c.h"
#include "game/engine_c/parts/parts.h"
#include "tests/fuzz/fuzz_game.h"
#include "tests/fuzz/fuzz_util.h"

namespace {

bool setup() {
    fuzz_game::setup();
    fuzz_game::game_heaps(1 << 20);   // the text conversion's buffers
    engc_draw_text_set([](int32_t, int32_t, int32_t, uint32_t, const char*, int32_t, float) {});
    return true;
}

void use_tables(uint8_t palette) {
    static const uint16_t kPercents[] = {0, 150, 65535};
    for (uint32_t lead = 0; lead < 256; lead++)
        for (uint32_t trail : {0x00u, 0x3Fu, 0x4Fu, 0x81u, 0xFCu, 0xFFu}) {
            const auto code = (uint16_t)(lead | trail << 8);
            for (uint16_t p : kPercents) {
                int32_t l, r, a;
                engc_part_glyph_measure0(code, &l, &r, &a, p);
                if (engc_part_is_blank(code)) FUZZ_CHECK(l == 0 && r == 0);
                engc_part_glyph_measure1(code, &l, &r, &a, p);
                engc_part_glyph_measure1_digits(code, &l, &r, &a, p);
                (void)engc_part_glyph_left0(code, p);
                (void)engc_part_glyph_right0(code, p);
            }
        }
    // Two-byte units (one-byte characters with a space as their trail); the second text ends
    // inside its last unit.
    static const char kText[] = "A B \x87\x6b\x40\x81\x82\x50\x81\x40\x87\x6e\xe0\x40\xfc\xfc\x98\x9f";
    static const char kOdd[] = "A B C";
    const uint8_t colour[4] = {0x12, 0x9A, 0xFF, 0x80};
    for (const char* text : {kText, kOdd})
        for (int32_t step : {-11, -2, 0, 3}) {
            (void)engc_part_text_width(text, step, 0, 0);
            (void)engc_part_text_metric(text, step, 1);
            engc_part_text_draw_mode4(10, 20, 0, text, palette, step, step & 1, colour);
            engc_part_text_draw(10, 20, 0, text, palette, step, colour, 0);
            engc_part_text_draw_digits(10, 20, 0, text, palette, step, colour, 1);
        }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static const bool ready = setup();
    (void)ready;
    if (size < 2 || size > (1u << 20)) return 0;
    const int kind = data[0] % 4;
    const size_t n = size - 2;
    uint8_t* file = fuzz_copy(data + 2, n);
    void (*const set[4])(void*, uint64_t) = {engc_set_glyph_bearings0, engc_set_glyph_colours0,
                                             engc_set_glyph_bearings1, engc_set_glyph_colours1};
    const bool bearings = kind % 2 == 0;
    const bool good = (bearings ? engc_glyph_bearings_problem(file, n) : engc_glyph_colours_problem(file, n)) == nullptr;
    set[kind](file, n);
    const EngcGlyphTable* t[4] = {&engc_glyph_bearings0, &engc_glyph_colours0, &engc_glyph_bearings1,
                                  &engc_glyph_colours1};
    FUZZ_CHECK((t[kind]->data != nullptr) == good);
    use_tables(data[1]);
    // The tables hold C heap blocks, which the heaps' free ignores: drop them by hand.
    for (const EngcGlyphTable* table : t) const_cast<EngcGlyphTable*>(table)->data = nullptr;
    free(file);
    return 0;
}
