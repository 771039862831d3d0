// Bitmap font files, glyph lookups, glyph renderers, string decoding and text measurement.
#include "game/textures/gtex_font.h"

#include <cmath>

#include "game/foundation/heaps.h"
#include "game/gfx/gfx_device.h"
#include "game/packages/pkg_fs.h"
#include "game/services/stream.h"
#include "game/textures/gtex_image.h"
#include "game/textures/gtex_texture.h"
#include "platform_modules/plt.h"

namespace {

// Size in bytes of one glyph entry in the file's table. The table's own header takes up one entry
// of the same size, so a table of N glyphs is N + 1 records long.
constexpr uint32_t kGlyphRecord = 24;
const GlyphInfo kNoGlyph = {};

uint16_t le16(const uint8_t* p) { return (uint16_t)(p[0] | p[1] << 8); }
// The top byte is widened before its shift: as a plain int, a value of 0x80 or more would be
// shifted into the sign bit.
uint32_t le32(const uint8_t* p) { return (uint32_t)p[0] | p[1] << 8 | p[2] << 16 | (uint32_t)p[3] << 24; }

// Record 0 of the table is its header, so glyph 0 starts at byte 24 and glyph 2 at byte 72. No
// range is checked here; callers keep the number below glyph_count.
const GlyphInfo* record(const GameFont* f, uint32_t glyph) {
    return (const GlyphInfo*)(f->glyph_table + (uint64_t)(glyph + 1) * kGlyphRecord);
}

// Binary search over [low, high), which relies on the table being sorted by ascending code. With
// three glyphs the first probe is (0 + 3 - 1) / 2 = 1. A code that is not in the table gives 0, so
// it shows as glyph 0 and a caller cannot tell the two apart.
uint32_t font_glyph_index(const GameFont* f, uint64_t code) {
    uint32_t low = 0, high = f->glyph_count > 0 ? (uint32_t)f->glyph_count : 0;
    while (low < high) {
        const uint32_t mid = (low + high - 1) / 2;
        const uint64_t c = record(f, mid)->code;
        if (c == code) return mid;
        if (c < code)
            low = mid + 1;
        else
            high = mid;
    }
    return 0;
}

// A glyph number outside the table (a font with no glyphs) reads as an empty glyph.
const GlyphInfo* font_glyph_info(const GameFont* f, uint32_t glyph) {
    // The number is unsigned and widened to 64 bits before the comparison, so a negative glyph
    // number passed as uint32_t becomes a huge one and is refused too.
    return f->glyph_table && (int64_t)glyph < f->glyph_count ? record(f, glyph) : &kNoGlyph;
}

// Both steps go through the ops table, so a font with other lookups is served by its own. An
// unknown code ends up with the record of glyph 0.
const GlyphInfo* font_glyph_info_for_code(const GameFont* f, uint64_t code) {
    return f->ops->glyph_info(f, f->ops->glyph_index(f, code));
}

// Both helpers stand in for / and %, since columns and rows are 0 when a cell dimension is 0 or
// larger than the page's.
uint32_t div0(uint32_t a, uint32_t b) { return b ? a / b : 0; }
uint32_t mod0(uint32_t a, uint32_t b) { return b ? a % b : a; }

// Cells are numbered left to right, then down, then on to the next page. With 8 columns, 4 rows
// and 16 by 16 cells, cell 37 is in row 4, column 5: x = 80, y wraps to 0, page = 1.
void font_glyph_location(const GameFont* f, int32_t glyph, uint32_t* x, uint32_t* y, uint32_t* page) {
    const uint32_t n = f->ops->glyph_info(f, (uint32_t)glyph)->cell;
    const uint32_t row = div0(n, f->columns);
    *x = mod0(n, f->columns) * f->cell_width_px;
    *y = mod0(row, f->rows) * f->cell_height_px;
    *page = div0(row, f->rows);
}

uint16_t font_cell_height(const GameFont* f) { return f->cell_height_px; }
uint16_t font_cell_width(const GameFont* f) { return f->cell_width_px; }
bool font_has_glyph_boxes(const GameFont*) { return false; }

void font_destroy(GameFont* f) {
    gtex_font_destruct(f);
    plt_operator_delete(f);
}

void pages_append(FontPages* p, EngineTexture* t) {
    // Grows by doubling (1, 2, 4 ...), moving only the pointers; the texture references pass to
    // the new array unchanged.
    if (p->count == p->capacity) {
        const uint32_t cap = p->capacity ? p->capacity * 2 : 1;
        EngineTexture** grown = (EngineTexture**)plt_operator_new(cap * sizeof *grown);
        for (uint32_t i = 0; i < p->count; i++) grown[i] = p->items[i];
        plt_operator_delete(p->items);
        p->items = grown;
        p->capacity = cap;
    }
    // A null texture is stored as well, so a page that failed to load still keeps its index.
    p->items[p->count++] = t;
}

bool refuse(const char* what, uint64_t have, uint64_t need) {
    plt_log("font: the font file holds %llu bytes, %llu needed for its %s; not loaded", (unsigned long long)have,
            (unsigned long long)need, what);
    return false;
}

// The page texture of the page image: in the image's own format when the page header's program
// choice is set, else its decoded pixels as 8-bit texels (format 0x800004).
EngineTexture* page_texture(const uint8_t* image, uint64_t size, uint32_t program_choice) {
    static const char kName[] = "font page";
    RefHandle h = {nullptr};
    // Here the image bytes go to the texture system undecoded, and a failure shows as a null
    // object.
    if (program_choice) {
        gtex_texture_from_memory(&h, gdev_textures, image, size, kName, false);
        return (EngineTexture*)h.obj;
    }
    GtexImage* img = texture_create_from_file(image, size, kName);
    if (!img) {
        plt_log("font: the page image is in no texture format; the page stays empty");
        return nullptr;
    }
    // The page's texels are its decoded pixels as they are (a colour-mapped page's indices): a palette
    // the decode gives is not used, and pixels of another size than 8 bits are refused.
    TextureDesc d = {};
    void* palette = nullptr;
    gtex_image_decode(img, &d.pixels, &palette, false);
    if (d.pixels && img->bits_per_pixel != 8) {
        plt_log("font: the page image decodes to %u-bit texels, not 8-bit ones; the page stays empty",
                img->bits_per_pixel);
        // The decoder may return a pointer into the file image instead of a new buffer. Only a
        // buffer of its own is freed, as the image belongs to the caller; the same test guards the
        // free further down.
        if (d.pixels != image) gmem_free(d.pixels);
        d.pixels = nullptr;
    }
    d.name = kName;
    d.width = img->width;
    d.height = img->height;
    d.format = 0x800004;
    d.pixels_in_file = d.pixels == image;
    if (d.pixels) gtex_texture_create(&h, gdev_textures, &d, 3, false);
    // The decoded pixels are released here only when no texture came of them; once one is made
    // they are left to it.
    if (!h.obj && d.pixels != image) gmem_free(d.pixels);
    gmem_free(palette);
    gtex_image_delete(img);
    return (EngineTexture*)h.obj;
}

}  // namespace

const GameFontOps gtex_font_class = {gtex_font_destruct,       font_destroy,        font_glyph_index, font_glyph_info,
                                     font_glyph_info_for_code, font_glyph_location, font_cell_height, font_cell_width,
                                     font_has_glyph_boxes};

void gtex_font_construct(GameFont* f) {
    plt_memset(f, 0, sizeof *f);
    f->ops = &gtex_font_class;
}

// Clearing the table pointer makes font_glyph_info answer with the empty glyph from then on, and
// the emptied page list keeps a later load from releasing the same textures twice.
void gtex_font_destruct(GameFont* f) {
    gmem_free(f->glyph_table);
    f->glyph_table = nullptr;
    for (uint32_t i = 0; i < f->pages.count; i++) rdr_resource_release((EngineResource*)f->pages.items[i]);
    plt_operator_delete(f->pages.items);
    f->pages = {};
}

// Reads the copy of the page header kept in the font, so it is 0 on a newly constructed font and
// meaningful once a load has copied the header.
uint32_t gtex_font_program_choice(const GameFont* f) { return le32(f->page_header + 8); }

// The file is a header, the glyph table, a page header and then the page image up to the end. All
// size checks come before the old contents are dropped, so a refused file leaves the font as it
// was. The font must have been constructed first, because its old pointers are released here.
void gtex_font_load_memory(GameFont* f, const void* file, uint64_t size) {
    const uint8_t* d = (const uint8_t*)file;
    if (!d || size < kFontHeaderSize) {
        refuse("header", size, kFontHeaderSize);
        return;
    }
    const uint32_t table_size = le32(d + 12);
    // Summed in 64 bits, so a table size near 4 GB cannot wrap round and pass the check below.
    const uint64_t page_header = (uint64_t)kFontHeaderSize + table_size;
    if (page_header + kFontPageHeaderSize > size) {
        refuse("glyph table and page header", size, page_header + kFontPageHeaderSize);
        return;
    }
    if (table_size < kGlyphRecord) {
        plt_log("font: the glyph table of %u bytes is shorter than its %u-byte header; not loaded", table_size,
                kGlyphRecord);
        return;
    }
    const int32_t count = (int32_t)le32(d + kFontHeaderSize + 8);
    // The added 1 is the table's header record: 10 glyphs need 11 * 24 = 264 bytes. Adding it as a
    // long long keeps the largest count from overflowing.
    if (count < 0 || (uint64_t)(count + 1ll) * kGlyphRecord > table_size) {
        plt_log("font: the glyph table of %u bytes cannot hold %d glyphs; not loaded", table_size, count);
        return;
    }
    // A second load replaces what the first one left.
    gtex_font_destruct(f);
    f->page_width = le16(d);
    f->page_height = le16(d + 2);
    f->cell_width_px = le16(d + 4);
    f->cell_height_px = le16(d + 6);
    f->page_count = le16(d + 8);
    f->shift_jis = d[10];
    f->glyph_table_size = table_size;
    f->glyph_table = (uint8_t*)gmem_alloc(table_size);
    if (!f->glyph_table) {
        plt_log("font: the game heaps have no %u bytes for a glyph table; not loaded", table_size);
        return;
    }
    plt_memcpy(f->glyph_table, d + kFontHeaderSize, table_size);
    f->glyph_count = count;
    const uint8_t* image = d + page_header + kFontPageHeaderSize;
    // Must come before the page texture is made, since gtex_font_program_choice reads this copy.
    plt_memcpy(f->page_header, d + page_header, kFontPageHeaderSize);
    pages_append(&f->pages, page_texture(image, size - page_header - kFontPageHeaderSize, gtex_font_program_choice(f)));
    // Whole cells only: a 256-pixel page with 24-pixel cells has 10 columns, and the last 16
    // pixels are unused.
    f->columns = f->cell_width_px ? (uint16_t)(f->page_width / f->cell_width_px) : 0;
    f->rows = f->cell_height_px ? (uint16_t)(f->page_height / f->cell_height_px) : 0;
    f->half_width_units = f->cell_width_px / 2u;
    // Set even when the page texture is null; the glyph metrics can still be used for measuring.
    f->loaded = 1;
}

// Weak, as the text drawing: the application's suites put doubles in their place.
__attribute__((weak)) void gtex_font_load(GameFont* f, const StreamHandle* stream) {
    StreamObject* s = stream ? stream->obj : nullptr;
    if (!s) {
        plt_log("font: no font stream; not loaded");
        return;
    }
    // The stream's data pointer is looked at only after any pending work on it has been waited
    // for.
    gsys_stream_wait(s);
    if (!s->data) {
        AppCallable none;
        app_callable_clear(&none);
        const bool loaded = pkg_stream_load(s, kSubmitWait, &none, 0);
        app_callable_destroy(&none);
        if (!loaded || !s->data) {
            // The precision bounds the print to the name array, whether or not a zero ends it.
            plt_log("font: the font file \"%.*s\" cannot be read; not loaded", (int)sizeof s->name, s->name);
            return;
        }
    }
    gtex_font_load_memory(f, s->data, s->size);
}

void gtex_glyph_renderer_init(GlyphRenderer* r, GameFont* font) {
    r->font = font;
    r->keep_queue = 0;
    r->control_callback = nullptr;
    r->char_map_callback = nullptr;
    float w = 0, h = 0;
    // A font that is not loaded gives a disabled renderer with zero sizes. The font pointer itself
    // must not be null.
    if (font->loaded) {
        w = (float)font->ops->cell_width(font);
        h = (float)font->ops->cell_height(font);
        r->enabled = 1;
        r->shift_jis = font->shift_jis ? 1 : 0;
    } else {
        r->enabled = 0;
        r->shift_jis = 0;
    }
    r->base_size_x = w;
    r->base_size_y = h;
    r->line_height = (int16_t)(int32_t)(h + 1.0f);
    r->size_x = w;
    r->size_y = h;
    const GfxDevice* dev = gdev_device;
    // The wrap limits are the last pixel column and row, for example 1919 on a display 1920 wide,
    // and -1 without a device.
    r->wrap_right = (dev ? (float)(int32_t)dev->display_width : 0.0f) - 1.0f;
    r->wrap_bottom = (dev ? (float)(int32_t)dev->display_height : 0.0f) - 1.0f;
    r->colour = 0xFFFFFFFFu;
    r->pen_x = r->pen_y = r->depth = r->line_start_x = r->line_start_y = r->spacing = 0;
    r->layout_mode = 0;
    r->wrap_left = r->wrap_top = 0;
    r->scale = 1.0f;
    r->wrap_mode = 0;
    r->hidden = 0;
    r->outline_colour = 0;
    r->outline = 0;
    r->outline_width = 0;
    r->join_dashes = 1;
    r->context = nullptr;
    r->draw_layer = 1;
}

// Reads one character and moves *p past it. The caller must check for the terminating zero first,
// as the first byte is consumed untested. The bytes are packed first byte highest: UTF-8 E3 81 82
// gives 0xE38182, Shift-JIS 82 A0 gives 0x82A0.
uint64_t gtex_text_next_code(const uint8_t** p, bool shift_jis, uint8_t* single_byte) {
    const uint8_t* s = *p;
    const uint8_t b = *s++;
    uint64_t code = b;
    if (shift_jis) {
        const bool lead = (b >= 0x81 && b <= 0x9F) || (b >= 0xE0 && b <= 0xFC);
        *single_byte = lead ? 0 : 1;
        // A lead byte right before the terminator stands alone as the code, so the zero is never
        // stepped over.
        if (lead && *s) code = (uint64_t)b << 8 | *s++;
    } else if (b < 0x80) {
        *single_byte = 1;
    } else {
        *single_byte = 0;
        // The first byte alone decides the length. The longest, 6 bytes, takes 48 bits and fits
        // the code.
        const int n = b <= 0xDF ? 2 : b <= 0xEF ? 3 : b <= 0xF7 ? 4 : b <= 0xFB ? 5 : b <= 0xFD ? 6 : 1;
        // A sequence cut short by the terminating zero ends there.
        for (int i = 1; i < n && *s; i++) code = code << 8 | *s++;
    }
    *p = s;
    return code;
}

float gtex_text_measure(GlyphRenderer* r, const char* text) {
    const uint8_t* p = (const uint8_t*)text;
    float widest = 0, line = 0;
    if (!p || !*p) return 0;
    const GameFont* font = r->font;
    while (*p) {
        uint8_t single = 0;
        uint64_t code = gtex_text_next_code(&p, r->shift_jis != 0, &single);
        // Mapping comes before the line feed test, so a mapped code can start a new line, and the
        // callback may also change whether the character counts as single-byte.
        if (r->char_map_callback) code = r->char_map_callback(code, &single);
        if (code == 10) {
            if (line > widest) widest = line;
            line = 0;
            continue;
        }
        float extra = 0;
        if (r->control_callback) {
            float pen = 0, pen_y = 0, depth = 0, add = 0;
            // The pen values are locals starting at 0, so what the callback leaves in them is an
            // offset. The sizes are the renderer's own: a change applies to the characters after
            // it and remains once measuring is done.
            const int32_t res = r->control_callback(code, &pen, &pen_y, &depth, &r->size_x, &r->size_y, &add, false);
            extra = pen + add;
            if (res > 0) {
                // A positive result is the width the callback used for the code. Otherwise the
                // code is measured as a normal glyph, with the callback's offset still added.
                line += (float)res + r->spacing + extra;
                continue;
            }
        }
        if (r->layout_mode) {
            const GlyphInfo* g = font->ops->glyph_info(font, font->ops->glyph_index(font, code));
            const float w = (float)font->ops->cell_width(font);
            // Proportional widths scale from cell to text size. With a 24-pixel cell, size 12 and
            // a glyph 15 wide, adv is 0.5 * 16 = 8 and the line grows by 9 plus spacing. With
            // glyph boxes the - 1 cancels the + 1 below, leaving the scaled advance.
            const float adv = font->ops->has_glyph_boxes(font) ? r->size_x / w * g->advance - 1.0f
                                                               : r->size_x / w * (g->width + 1.0f);
            line += adv + 1.0f + r->spacing + extra;
        } else {
            // Fixed pitch: a single-byte character takes half a cell, 12 pixels at size 24.
            line += (single ? r->size_x * 0.5f : r->size_x) + r->spacing + extra;
        }
    }
    // The last line has no line feed to close it, so it is compared here.
    return widest > line ? widest : line;
}
