// The font loader on arbitrary bytes (its page image through the texture readers), then every
// glyph's lookups and location, and a short text measured and laid out into the glyph queue in
// both layouts, wrapped and not.
#include <cstdlib>
#include <initializer_list>

#include "game/foundation/heaps.h"
#include "game/textures/gtex_font.h"
#include "tests/fuzz/fuzz_game.h"

namespace {

// The game heaps over two C-heap blocks.
bool setup() {
    fuzz_game::setup();
    static GameData data = {};
    data.heap_large_size = 96ull << 20;
    data.heap_small_size = 16ull << 20;
    data.heap_threshold = 4096;
    game_data_install(&data);
    gmem_heaps_init((uint64_t)(uintptr_t)aligned_alloc(4096, data.heap_large_size),
                    (uint64_t)(uintptr_t)aligned_alloc(4096, data.heap_small_size), data.heap_threshold);
    return true;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static const bool ready = setup();
    (void)ready;
    uint8_t* file = fuzz_game::copy(data, size);
    static GameFont font;
    gtex_font_construct(&font);
    gtex_font_load_memory(&font, file, size);
    if (font.loaded) {
        for (int32_t g = 0; g < font.glyph_count && g < 4096; g++) {
            const GlyphInfo* info = font.ops->glyph_info(&font, (uint32_t)g);
            if (font.ops->glyph_index(&font, info->code) >= (uint32_t)font.glyph_count) abort();
            uint32_t x, y, page;
            font.ops->glyph_location(&font, g, &x, &y, &page);
        }
        static GlyphRenderer r;
        gtex_glyph_renderer_init(&r, &font);
        for (uint16_t mode : {0, 1}) {
            r.layout_mode = mode;
            gtex_text_measure(&r, "Ab\xE3\x83\xBC\n\x82\xA0z");
            for (int32_t wrap : {0, 2}) {
                r.wrap_mode = wrap;
                r.wrap_right = 40;
                gtex_text_draw(&r, 0xFFFFFFFFu, "Ab\xE3\x83\xBC\xE3\x83\xBC\n\x82\xA0z\x0b", 0, 0, 0);
            }
        }
    }
    gtex_font_destruct(&font);
    free(file);
    return 0;
}
