// The application's fonts: loading a font file into a slot with its glyph renderer, letting the
// slots go at a program switch, and drawing one text with a slot's font at a temporary size.
#include <cstring>
#include <initializer_list>

#include "game/app/app.h"
#include "game/effects/fx.h"
#include "game/foundation/app_flags.h"
#include "game/foundation/handle_table.h"
#include "game/packages/pkg_loader.h"
#include "game/textures/glyph_trace.h"
#include "game/util/handle_ops.h"
#include "platform_modules/plt.h"

PkgLoader* app_loader;

namespace {

FontSlot* slot_of(GameApp* app, int32_t index) { return &app->fonts[(uint32_t)index < 3 ? index + 1 : 0]; }

}  // namespace

void app_font_load(GameApp* app, const StreamHandle* source, int32_t index) {
    if ((uint32_t)index >= 3) return;
    FontSlot& s = app->fonts[index + 1];
    gutil_stream_handle_assign(&s.stream, source);
    StreamHandle copy;
    gutil_stream_handle_copy(&copy, source);
    gtex_font_load(&s.font, &copy);
    handle_stream_release(&copy);
    auto* r = (GlyphRenderer*)plt_operator_new(sizeof(GlyphRenderer));
    if (!r) plt_fatal("app_font_load: no memory for a glyph renderer");
    gtex_glyph_renderer_init(r, &s.font);
    s.font.renderer = r;   // an earlier load's renderer is not freed
    if (index == 0) fx_text_font_set(&s.font);   // the effects' texts draw with the first font
}

void app_fonts_release(GameApp* app) {
    fx_text_font_set(nullptr);
    for (int i : {1, 2, 3, 0}) {
        FontSlot& s = app->fonts[i];
        if (!s.font.renderer) continue;
        StreamHandle copy;
        gutil_stream_handle_copy(&copy, &s.stream);
        if (app_loader) pkg_loader_fs_call(app_loader, &copy);
        handle_stream_release(&copy);
        gutil_stream_handle_set(&s.stream, nullptr);
        plt_operator_delete(s.font.renderer);
        s.font.renderer = nullptr;
        // The first page stays referenced by the handle table (a font without pages has none).
        FontPages& pages = s.font.pages;
        if (pages.count) {
            RefHandle first;
            handle_copy(&first, (const RefHandle*)&pages.items[0]);
            handle_keeper_put(handle_table_instance(), &first, 3);
            handle_release(&first);
        }
        for (uint32_t k = 0; k < pages.count; k++) {
            RefHandle page = {(EngineResource*)pages.items[k]};
            handle_release(&page);
        }
        pages.count = 0;
    }
}

GlyphRenderer* app_font_renderer(GameApp* app, int32_t index) { return slot_of(app, index)->font.renderer; }

void app_font_set_size(GlyphRenderer* r, float size) { r->size_x = r->size_y = size; }

namespace {

// Programs 1 and 2 draw their texts at three quarters of the size asked for, 8 pixels further
// right and down, except those marked with U+32A4, U+32A5 or U+32A6, which are drawn as they are.
void program_placement(const char* text, int32_t* x, int32_t* y, float* size) {
    const int32_t p = app_game_selector.running;
    if (p != 1 && p != 2) return;
    const auto* t = (const uint8_t*)text;
    const bool marked = t[0] == 0xE3 && t[1] == 0x8A && t[2] >= 0xA4 && t[2] <= 0xA6;
    if (marked) return;
    *size *= 0.75f;
    *x += 8;
    *y += 8;
}

}  // namespace

void app_draw_text(int32_t x, int32_t y, int32_t scale_tenths, uint32_t colour, const char* text, int32_t index,
                   float size) {
    const float scale = (float)scale_tenths / 10.0f;
    program_placement(text, &x, &y, &size);
    GlyphRenderer* r = app_font_renderer(app_instance(), index);
    if (!r) return;
    const int32_t saved = (int32_t)r->size_x;
    app_font_set_size(r, size);
    gtex_text_draw(r, colour, text, (float)x, (float)y, scale);
    app_font_set_size(r, (float)saved);
}

bool app_text_baseline(const char* text, int32_t index, float size, float* baseline) {
    int32_t x = 0, y = 0;
    program_placement(text, &x, &y, &size);
    const GlyphRenderer* r = app_font_renderer(app_instance(), index);
    const GameFont* f = r ? r->font : nullptr;
    const uint16_t h = f && f->ops && f->loaded ? f->ops->cell_height(f) : 0;
    if (!h || !text || !*text) return false;
    const uint8_t* p = (const uint8_t*)text;
    uint8_t single = 0;
    uint64_t code = gtex_text_next_code(&p, r->shift_jis != 0, &single);
    if (r->char_map_callback) code = r->char_map_callback(code, &single);
    const GlyphInfo* info = f->ops->glyph_info_for_code(f, code);
    if (!info) return false;
    // A glyph box hangs from the font's ascent; a cell hangs from its top, its top that far above
    // the baseline.
    const int32_t above = f->ops->has_glyph_boxes(f) ? f->ascent : info->top;
    *baseline = (float)y + size / (float)h * (float)(above - f->baseline_shift);
    return true;
}

void app_trace_blank(int32_t x, int32_t y, const char* text, int32_t index, float size) {
    if (!glyph_trace_on()) return;
    program_placement(text, &x, &y, &size);
    GlyphRenderer* r = app_font_renderer(app_instance(), index);
    if (!r) return;
    const int32_t saved = (int32_t)r->size_x;
    app_font_set_size(r, size);
    gtex_text_trace_blank(r, text, (float)x, (float)y);
    app_font_set_size(r, (float)saved);
}
