// Texts of effect nodes: the character count, the measure and the placement of one glyph, on the
// text table's current string variant in Shift-JIS or with UTF-8 lead bytes.
#include <cstring>

#include "game/effects/fx.h"
#include "game/textures/gtex_font.h"

namespace {

// The text of id in the table's variant, cut at its first zero byte and at kFxTextMaxBytes.
struct Text {
    char bytes[kFxTextMaxBytes + 1];
    uint32_t length;
};

bool find(const FxTextTable* t, int32_t id, Text* out) {
    if (!t || !t->loaded || t->variant < 0 || t->variant > 4) return false;
    for (const FxTextRecord* r = t->records.begin; r != t->records.end; r++) {
        if ((int64_t)r->value != (int64_t)id) continue;
        const FxString& s = r->strings[t->variant];
        const uint32_t n = s.text ? (s.length < kFxTextMaxBytes ? s.length : kFxTextMaxBytes) : 0;
        memset(out->bytes, 0, sizeof out->bytes);
        if (n) memcpy(out->bytes, s.text, n);
        out->length = (uint32_t)strlen(out->bytes);
        return true;
    }
    return false;
}

// The characters of a text one by one; a character cut short by the end of the text ends it.
class Walk {
  public:
    Walk(const Text& t, bool shift_jis) : t_(t), sjis_(shift_jis) {}
    bool next(uint32_t* code) {
        if (at_ >= t_.length) return false;
        const uint8_t lead = (uint8_t)t_.bytes[at_];
        if (sjis_) {
            const bool pair = (lead >= 0x81 && lead <= 0x9f) || (lead >= 0xe0 && lead <= 0xfc);
            if (pair && at_ + 1 < t_.length) {
                *code = (uint32_t)lead << 8 | (uint8_t)t_.bytes[at_ + 1];
                at_ += 2;
            } else {
                *code = lead;
                at_ += 1;
            }
            return true;
        }
        uint32_t n = lead < 0x80 ? 1 : lead < 0xe0 ? 2 : lead < 0xf0 ? 3 : lead < 0xf8 ? 4 : lead < 0xfc ? 5 : lead < 0xfe ? 6 : 1;
        if (n == 1) {
            *code = lead >= 0xfe ? (uint32_t)(int32_t)(int8_t)lead : lead;
            at_ += 1;
            return true;
        }
        if (at_ + n > t_.length) {
            at_ = t_.length;
            return false;
        }
        uint32_t c = 0;
        for (uint32_t k = 0; k < n; k++) c = c << 8 | (uint8_t)t_.bytes[at_ + k];
        *code = c;
        at_ += n;
        return true;
    }

  private:
    const Text& t_;
    bool sjis_;
    uint32_t at_ = 0;
};

bool shift_jis(const FxTextTable* t) { return t->font && t->font->shift_jis; }

const FxGlyphMetrics* metrics_of(const FxFont* f, uint32_t code, int32_t* glyph) {
    *glyph = f->ops->glyph_of(f, code);
    return f->ops->glyph_metrics(f, *glyph);
}

}  // namespace

uint32_t fx_text_char_count(const FxTextTable* table, int32_t id) {
    Text t;
    if (!find(table, id, &t)) return 0;
    Walk w(t, shift_jis(table));
    uint32_t code, n = 0;
    while (w.next(&code)) n += code != 10;
    return n;
}

uint32_t fx_text_measure(const FxTextTable* table, int32_t id, int32_t spacing, uint32_t* width, uint32_t* height) {
    *width = *height = 0;
    Text t;
    if (!find(table, id, &t)) return 0;
    if (!t.length || !table->font) {
        *width = 0u - (uint32_t)spacing;
        *height = (uint32_t)table->line_height;
        return 0;
    }
    Walk w(t, shift_jis(table));
    uint32_t code, n = 0, run = 0;
    int32_t g;
    while (w.next(&code)) {
        if (code == 10) continue;
        const FxGlyphMetrics* m = metrics_of(table->font, code, &g);
        run += (uint32_t)m->advance + (uint32_t)spacing + 1u - (uint32_t)m->bearing;  // wraps as a word
        n++;
    }
    *width = run - (uint32_t)spacing;
    *height = (uint32_t)table->line_height;
    return n;
}

uint32_t fx_text_code(const FxTextTable* table, int32_t id, uint32_t index) {
    Text t;
    if (!find(table, id, &t)) return 0;
    Walk w(t, shift_jis(table));
    uint32_t code = 0;
    for (uint32_t i = 0; w.next(&code); i++)
        if (i == index) return code;
    return 0;
}

uint32_t fx_text_drawn_index(const FxTextTable* table, int32_t id, uint32_t n) {
    Text t;
    if (!find(table, id, &t)) return 0;
    Walk w(t, shift_jis(table));
    uint32_t code = 0, i = 0;
    for (uint32_t drawn = 0; w.next(&code); i++)
        if (code != 10 && drawn++ == n) return i;
    return i;
}

void fx_text_glyph(const FxTextTable* table, int32_t id, uint32_t index, int32_t cell_width, int32_t line_height,
                   int32_t spacing, FxGlyphQuad* out) {
    Text t;
    if (!find(table, id, &t) || !table->font) return;
    const FxFont* f = table->font;
    const float scale_x = (float)cell_width / (float)f->cell_width;
    float x = 0, y = 0;
    Walk w(t, f->shift_jis);
    uint32_t code;
    int32_t g;
    for (uint32_t i = 0; w.next(&code); i++) {
        if (i < index) {
            if (code == 10) {
                x = 0;
                y = y + (float)line_height;
                continue;
            }
            const FxGlyphMetrics* m = metrics_of(f, code, &g);
            x += (scale_x * (float)(m->advance + 1) - scale_x * (float)m->bearing) + (float)spacing;
            continue;
        }
        g = f->ops->glyph_of(f, code);
        if (g <= 0) return;
        const FxGlyphMetrics* m = f->ops->glyph_metrics(f, g);
        const float scale_y = (float)line_height / (float)f->cell_height;
        uint32_t u = 0, v = 0, page = 0;
        f->ops->glyph_atlas(f, g, &u, &v, &page);
        out->page = page;
        out->tex_left = (float)u;
        out->tex_right = (float)u + (float)(m->advance + 1);
        out->tex_top = (float)v;
        out->left = x - scale_x * (float)m->bearing;
        out->right = scale_x * (float)(m->advance + 1) + out->left;
        out->top = y + scale_y * (float)m->rise;
        return;
    }
}

// ---------------------------------------------------------------------------------------------
// The game's font as the effect texts' glyph source

namespace {

// A glyph cell of the game's font: its ink starts `left` texels into the cell and the quad covers
// width + 1 texels from the cell's edge, as the game's own proportional text draws it. A glyph
// without ink (a space) steps by the font's advance for it, its quad over its empty cell. The
// effects' glyph numbers are the font's glyph indexes + 1: index 0 is a glyph (the space, the
// lowest code of a font), and 0 is no glyph.
struct GameFontSource {
    FxFont base;
    const GameFont* font;
};

const GameFont* source(const FxFont* f) {
    const GameFont* g = ((const GameFontSource*)f)->font;
    return g && g->loaded && g->ops ? g : nullptr;
}

int32_t game_glyph_of(const FxFont* f, uint32_t code) {
    const GameFont* g = source(f);
    if (!g) return 0;
    // The search gives index 0 for a code the font lacks too.
    const uint32_t index = g->ops->glyph_index(g, code);
    const bool found = (int64_t)index < g->glyph_count && g->ops->glyph_info(g, index)->code == code;
    return found ? (int32_t)index + 1 : 0;
}

thread_local FxGlyphMetrics t_metrics;

const FxGlyphMetrics* game_glyph_metrics(const FxFont* f, int32_t glyph) {
    t_metrics = {};
    const GameFont* g = source(f);
    if (!g || glyph <= 0) return &t_metrics;
    const GlyphInfo* info = g->ops->glyph_info(g, (uint32_t)(glyph - 1));
    if (info->width) {
        t_metrics.bearing = info->left;
        t_metrics.advance = info->width;
    } else {
        t_metrics.advance = (uint16_t)(info->advance > 0 ? info->advance - 1 : 0);
    }
    t_metrics.rise = info->height;
    return &t_metrics;
}

void game_glyph_atlas(const FxFont* f, int32_t glyph, uint32_t* u, uint32_t* v, uint32_t* page) {
    *u = *v = *page = 0;
    if (const GameFont* g = source(f); g && glyph > 0) g->ops->glyph_location(g, glyph - 1, u, v, page);
}

EngineResource* game_page_texture(const FxFont* f, uint32_t page) {
    const GameFont* g = source(f);
    return g && page < g->pages.count ? (EngineResource*)g->pages.items[page] : nullptr;
}

const FxFontOps kGameFontOps = {game_glyph_of, game_glyph_metrics, game_glyph_atlas, game_page_texture};
GameFontSource g_text_font = {{&kGameFontOps, 0, 0, 0, 0, 0}, nullptr};

}  // namespace

const FxFont* fx_text_font() { return &g_text_font.base; }

void fx_text_font_set(const GameFont* font) {
    g_text_font.font = font;
    const bool loaded = font && font->loaded;
    g_text_font.base.page_width = loaded ? font->page_width : 0;
    g_text_font.base.page_height = loaded ? font->page_height : 0;
    g_text_font.base.cell_width = loaded ? font->cell_width_px : 0;
    g_text_font.base.cell_height = loaded ? font->cell_height_px : 0;
    g_text_font.base.shift_jis = loaded ? font->shift_jis : 0;
    // The loaded tables take the font's line height.
    EffectManager* m = fx_manager;
    if (!m) return;
    AppSpinGuard g(&m->resource_lock);
    fx_map_each(&m->resources, [](FxMapNode<int32_t, FxResource*>* r) {
        if (r->value)
            fx_map_each(&r->value->text_tables, [](FxMapNode<uint64_t, FxTextTable*>* t) {
                if (t->value->font == &g_text_font.base) t->value->line_height = g_text_font.base.cell_height;
            });
    });
}

void fx_text_texture(RefHandle* out, const FxTextTable* table) {
    out->obj = nullptr;
    const FxFont* f = table ? table->font : nullptr;
    EngineResource* r = f && f->ops->page_texture ? f->ops->page_texture(f, 0) : nullptr;
    if (r) gtex_resource_add_ref(r);
    out->obj = r;
}
