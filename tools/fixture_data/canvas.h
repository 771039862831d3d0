// Pictures drawn by code for the fixture game data: an RGBA canvas with gradients, discs, boxes and
// text rendered by FreeType from a system font, and the writers of the game's picture and font
// files (32-bit TGA, uncompressed 32-bit DDS, the QWPLTEX1 container, the bitmap font with its
// colour-mapped TGA page). Header-only; written apart from the game's readers.
#pragma once

#include <ft2build.h>
#include FT_FREETYPE_H

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <map>
#include <stdexcept>
#include <string>
#include <tuple>
#include <vector>

namespace fixture_draw {

struct Rgba {
    uint8_t r, g, b, a;
};

inline Rgba mix(Rgba a, Rgba b, double t) {
    t = std::clamp(t, 0.0, 1.0);
    auto m = [t](uint8_t x, uint8_t y) { return (uint8_t)std::lround(x + (y - x) * t); };
    return {m(a.r, b.r), m(a.g, b.g), m(a.b, b.b), m(a.a, b.a)};
}

// What a picture shows a reader, in texels {left, top, right, bottom}: each text drawn on it (the
// box of its pen's run) and each piece of it by its kind: a mark (pointer, pointer_left,
// bracket_left, bracket_right, frame, highlight, cursor, icon, marker: a wait marker, indicator),
// or a piece that marks nothing (line: a frame's line; picture; fill; word: a word's plate).
struct CanvasWord {
    std::string text;
    int l, t, r, b;
};
struct CanvasMark {
    std::string kind;
    int l, t, r, b;
};

struct Canvas {
    int w, h;
    std::vector<Rgba> px;
    std::vector<CanvasWord> words;
    std::vector<CanvasMark> marks;
    bool repeats = false;   // drawn tiled: a quad may read texels past its edge
    // Opaque regions the drawer names where the rows' runs find none (a disc's middle); each is
    // checked opaque when the picture is listed.
    std::vector<CanvasMark> solid_named;
    // Clear regions the drawer names exactly where the blocks of 16 texels find them only in part
    // (beside ink that does not end on a block's edge); each is checked clear when listed.
    std::vector<CanvasMark> clear_named;
    Canvas(int w_, int h_, Rgba fill = {0, 0, 0, 0}) : w(w_), h(h_), px((size_t)w_ * h_, fill) {}

    // Names the cell {x, y, w, h} a piece of the kind.
    void mark(const std::string& kind, int x, int y, int cw, int ch) { marks.push_back({kind, x, y, x + cw, y + ch}); }
    // Names the whole canvas a piece of the kind (a picture, a fill, a word's plate ...).
    void whole(const std::string& kind) { mark(kind, 0, 0, w, h); }
    // What canvas b shows, drawn into this one with its top-left corner at (x, y).
    void shows(const Canvas& b, int x, int y) {
        for (const CanvasWord& k : b.words) words.push_back({k.text, k.l + x, k.t + y, k.r + x, k.b + y});
        for (const CanvasMark& m : b.marks) marks.push_back({m.kind, m.l + x, m.t + y, m.r + x, m.b + y});
    }

    Rgba& at(int x, int y) { return px[(size_t)y * w + x]; }

    // Source-over with coverage c (0..1) of colour s.
    void blend(int x, int y, Rgba s, double c) {
        if (x < 0 || y < 0 || x >= w || y >= h || c <= 0) return;
        Rgba& d = at(x, y);
        const double sa = s.a / 255.0 * std::min(c, 1.0), da = d.a / 255.0;
        const double oa = sa + da * (1 - sa);
        if (oa <= 0) return;
        auto ch = [&](uint8_t sc, uint8_t dc) { return (uint8_t)std::lround((sc * sa + dc * da * (1 - sa)) / oa); };
        d = {ch(s.r, d.r), ch(s.g, d.g), ch(s.b, d.b), (uint8_t)std::lround(oa * 255)};
    }

    // Top to bottom from a to b (rows of one colour, which the containers compress well).
    void vertical_gradient(Rgba a, Rgba b) {
        for (int y = 0; y < h; y++) {
            const Rgba c = mix(a, b, h > 1 ? (double)y / (h - 1) : 0);
            std::fill(px.begin() + (size_t)y * w, px.begin() + (size_t)(y + 1) * w, c);
        }
    }

    void box(int x0, int y0, int bw, int bh, Rgba c) {
        for (int y = std::max(0, y0); y < std::min(h, y0 + bh); y++)
            for (int x = std::max(0, x0); x < std::min(w, x0 + bw); x++) blend(x, y, c, 1);
    }

    // A disc with an anti-aliased edge; ring > 0 draws only a band of that width.
    void disc(double cx, double cy, double r, Rgba c, double ring = 0) {
        for (int y = std::max(0, (int)(cy - r - 1)); y <= std::min(h - 1, (int)(cy + r + 1)); y++)
            for (int x = std::max(0, (int)(cx - r - 1)); x <= std::min(w - 1, (int)(cx + r + 1)); x++) {
                const double d = std::hypot(x + 0.5 - cx, y + 0.5 - cy);
                double cov = std::clamp(r - d + 0.5, 0.0, 1.0);
                if (ring > 0) cov = std::min(cov, std::clamp(d - (r - ring) + 0.5, 0.0, 1.0));
                blend(x, y, c, cov);
            }
    }
};

// The texts drawn on canvases while a test sets the log (null otherwise): the canvas's texels,
// the text and the box of its pen's run {left, top, right, bottom}, so that a test can ask which
// cell carries a text.
struct DrawnText {
    const Rgba* canvas;
    std::string text;
    int l, t, r, b;
};
inline std::vector<DrawnText>* g_text_log = nullptr;

// A FreeType face of one font file at one pixel size.
class Face {
public:
    // px_wide, when given, narrows (or widens) the glyphs to that many pixels an em across.
    Face(const std::string& path, int px, int px_wide = 0) {
        if (FT_Init_FreeType(&lib_)) throw std::runtime_error("FreeType does not start");
        if (FT_New_Face(lib_, path.c_str(), 0, &face_)) throw std::runtime_error("cannot open the font " + path);
        FT_Set_Pixel_Sizes(face_, (FT_UInt)px_wide, (FT_UInt)px);
    }
    ~Face() {
        FT_Done_Face(face_);
        FT_Done_FreeType(lib_);
    }
    Face(const Face&) = delete;
    Face& operator=(const Face&) = delete;

    int ascent() const { return (int)(face_->size->metrics.ascender >> 6); }
    // Below the baseline, in whole pixels (positive).
    int descent() const { return (int)(-face_->size->metrics.descender >> 6); }
    FT_Face ft() const { return face_; }
    int line_height() const { return (int)(face_->size->metrics.height >> 6); }

    // Renders one character; the bitmap stays valid until the next call.
    FT_GlyphSlot glyph(uint32_t code) const {
        if (FT_Load_Char(face_, code, FT_LOAD_RENDER)) throw std::runtime_error("the font has no glyph");
        return face_->glyph;
    }

    int measure(const std::string& text) const {
        int pen = 0;
        for (unsigned char ch : text) pen += (int)(glyph(ch)->advance.x >> 6);
        return pen;
    }

    // Draws text with its baseline at y.
    void draw(Canvas& c, int x, int baseline, const std::string& text, Rgba colour) const {
        const int right = x + measure(text);
        if (g_text_log) g_text_log->push_back({c.px.data(), text, x, baseline - ascent(), right, baseline});
        c.words.push_back({text, x, baseline - ascent(), right, baseline});
        for (unsigned char ch : text) {
            const FT_GlyphSlot g = glyph(ch);
            for (unsigned r = 0; r < g->bitmap.rows; r++)
                for (unsigned k = 0; k < g->bitmap.width; k++)
                    c.blend(x + g->bitmap_left + (int)k, baseline - g->bitmap_top + (int)r, colour,
                            g->bitmap.buffer[r * g->bitmap.pitch + k] / 255.0);
            x += (int)(g->advance.x >> 6);
        }
    }

    // Centred in the canvas both ways.
    void draw_centred(Canvas& c, const std::string& text, Rgba colour) const {
        const int x = (c.w - measure(text)) / 2;
        const int baseline = (c.h + ascent() - (line_height() - ascent())) / 2;
        draw(c, x, baseline, text, colour);
    }

private:
    FT_Library lib_ = nullptr;
    FT_Face face_ = nullptr;
};

// A region of one opaque colour.
struct CanvasFlat {
    int l, t, r, b;
    Rgba colour;
};

// The pictures the writers below encoded, by their bytes, while the builder keeps the log (null
// otherwise): what each shows a reader, for the list of the data set's pictures.
struct EncodedPicture {
    int w, h;
    bool opaque;   // every texel
    std::vector<CanvasWord> words;
    std::vector<CanvasMark> marks;
    std::vector<CanvasMark> solid;   // opaque regions of a picture that is not opaque whole (kind "solid")
    bool repeats = false;
    std::vector<CanvasMark> clear;   // clear regions, where it draws nothing (kind "clear")
    std::vector<CanvasFlat> flat;    // opaque regions of one colour
};

// The opaque regions of at least 16 x 16 texels: runs of opaque texels in a row, taken down the
// rows while the same run goes on (a skin's fill piece, a panel between its rounded corners).
inline std::vector<CanvasMark> solid_regions(const Canvas& c) {
    constexpr int kLeast = 16;
    std::vector<CanvasMark> out;
    std::map<std::pair<int, int>, int> open;   // run -> its first row
    for (int y = 0; y <= c.h; y++) {
        std::map<std::pair<int, int>, int> next;
        for (int x = 0; y < c.h && x < c.w;) {
            if (c.px[(size_t)y * c.w + x].a != 255) {
                x++;
                continue;
            }
            const int from = x;
            while (x < c.w && c.px[(size_t)y * c.w + x].a == 255) x++;
            if (x - from < kLeast) continue;
            const auto run = std::make_pair(from, x);
            const auto was = open.find(run);
            next[run] = was == open.end() ? y : was->second;
        }
        for (const auto& [run, top] : open)
            if (!next.count(run) && y - top >= kLeast) out.push_back({"solid", run.first, top, run.second, y});
        open = std::move(next);
    }
    return out;
}
// The clear regions, where a picture draws nothing: its blocks of 16 x 16 texels (less at its right
// and bottom edges) whose every texel is clear, as rectangles (runs of such blocks in a row of
// blocks, taken down the rows while the same run goes on).
inline std::vector<CanvasMark> clear_regions(const Canvas& c) {
    constexpr int kBlock = 16;
    const int bw = (c.w + kBlock - 1) / kBlock, bh = (c.h + kBlock - 1) / kBlock;
    const auto clear = [&](int bx, int by) {
        for (int y = by * kBlock; y < std::min(c.h, (by + 1) * kBlock); y++)
            for (int x = bx * kBlock; x < std::min(c.w, (bx + 1) * kBlock); x++)
                if (c.px[(size_t)y * c.w + x].a) return false;
        return true;
    };
    std::vector<CanvasMark> out;
    std::map<std::pair<int, int>, int> open;   // run of blocks -> its first row of blocks
    for (int by = 0; by <= bh; by++) {
        std::map<std::pair<int, int>, int> next;
        for (int bx = 0; by < bh && bx < bw;) {
            if (!clear(bx, by)) {
                bx++;
                continue;
            }
            const int from = bx;
            while (bx < bw && clear(bx, by)) bx++;
            const auto run = std::make_pair(from, bx);
            const auto was = open.find(run);
            next[run] = was == open.end() ? by : was->second;
        }
        for (const auto& [run, top] : open)
            if (!next.count(run))
                out.push_back({"clear", run.first * kBlock, top * kBlock, std::min(c.w, run.second * kBlock),
                               std::min(c.h, by * kBlock)});
        open = std::move(next);
    }
    return out;
}
// The clear regions a picture's list names: its blocks' and those its drawer names (each checked
// clear).
inline std::vector<CanvasMark> listed_clear_regions(const Canvas& c) {
    std::vector<CanvasMark> out = clear_regions(c);
    for (const CanvasMark& m : c.clear_named) {
        for (int y = m.t; y < m.b; y++)
            for (int x = m.l; x < m.r; x++)
                if (x < 0 || y < 0 || x >= c.w || y >= c.h || c.px[(size_t)y * c.w + x].a != 0)
                    throw std::runtime_error("a named clear region holds a texel that is not clear");
        out.push_back({"clear", m.l, m.t, m.r, m.b});
    }
    return out;
}

// The regions of one opaque colour, where a piece drawn from them shows no art: blocks of 16 x 16
// texels (less at the right and bottom edges) whose every texel is that colour, as rectangles
// (runs of blocks of one colour in a row of blocks, taken down the rows while the same run of the
// same colour goes on).
inline std::vector<CanvasFlat> flat_regions(const Canvas& c) {
    constexpr int kBlock = 16;
    const int bw = (c.w + kBlock - 1) / kBlock, bh = (c.h + kBlock - 1) / kBlock;
    const auto same = [](Rgba a, Rgba b) { return a.r == b.r && a.g == b.g && a.b == b.b && a.a == b.a; };
    // The block's one colour, with alpha 0 for a block of several or a clear one.
    const auto colour = [&](int bx, int by) {
        const Rgba first = c.px[(size_t)by * kBlock * c.w + bx * kBlock];
        for (int y = by * kBlock; y < std::min(c.h, (by + 1) * kBlock); y++)
            for (int x = bx * kBlock; x < std::min(c.w, (bx + 1) * kBlock); x++)
                if (!same(c.px[(size_t)y * c.w + x], first)) return Rgba{0, 0, 0, 0};
        return first.a == 255 ? first : Rgba{0, 0, 0, 0};
    };
    const auto key = [](Rgba k) { return (uint32_t)k.r << 24 | (uint32_t)k.g << 16 | (uint32_t)k.b << 8 | k.a; };
    std::vector<CanvasFlat> out;
    std::map<std::tuple<int, int, uint32_t>, int> open;   // run of blocks and its colour -> its first row of blocks
    for (int by = 0; by <= bh; by++) {
        std::map<std::tuple<int, int, uint32_t>, int> next;
        for (int bx = 0; by < bh && bx < bw;) {
            const Rgba k = colour(bx, by);
            if (k.a == 0) {
                bx++;
                continue;
            }
            const int from = bx;
            while (bx < bw && same(colour(bx, by), k)) bx++;
            const auto run = std::make_tuple(from, bx, key(k));
            const auto was = open.find(run);
            next[run] = was == open.end() ? by : was->second;
        }
        for (const auto& [run, top] : open)
            if (!next.count(run)) {
                const uint32_t k = std::get<2>(run);
                out.push_back({std::get<0>(run) * kBlock, top * kBlock, std::min(c.w, std::get<1>(run) * kBlock),
                               std::min(c.h, by * kBlock), Rgba{(uint8_t)(k >> 24), (uint8_t)(k >> 16), (uint8_t)(k >> 8), 255}});
            }
        open = std::move(next);
    }
    return out;
}
inline std::map<std::string, EncodedPicture>* g_picture_log = nullptr;
inline std::string noted(std::string bytes, const Canvas& c) {
    if (g_picture_log) {
        const bool opaque = std::all_of(c.px.begin(), c.px.end(), [](const Rgba& p) { return p.a == 255; });
        std::vector<CanvasMark> solid = opaque ? std::vector<CanvasMark>{} : solid_regions(c);
        for (const CanvasMark& m : c.solid_named) {
            for (int y = m.t; y < m.b; y++)
                for (int x = m.l; x < m.r; x++)
                    if (x < 0 || y < 0 || x >= c.w || y >= c.h || c.px[(size_t)y * c.w + x].a != 255)
                        throw std::runtime_error("a named opaque region holds a texel that is not opaque");
            if (!opaque) solid.push_back({"solid", m.l, m.t, m.r, m.b});
        }
        (*g_picture_log)[bytes] = {c.w,
                                   c.h,
                                   opaque,
                                   c.words,
                                   c.marks,
                                   solid,
                                   c.repeats,
                                   opaque ? std::vector<CanvasMark>{} : listed_clear_regions(c),
                                   flat_regions(c)};
    }
    return bytes;
}

inline void put(std::string& s, size_t at, uint64_t v, int bytes) {
    for (int i = 0; i < bytes; i++) s[at + i] = (char)(v >> (8 * i));
}

// The texels' bytes in the order given (e.g. "rgba", "bgra"); rows top first, or bottom first.
inline std::string texel_bytes(const Canvas& c, const char order[4], bool bottom_first = false) {
    std::string out((size_t)c.w * c.h * 4, '\0');
    size_t o = 0;
    for (int r = 0; r < c.h; r++) {
        const int y = bottom_first ? c.h - 1 - r : r;
        for (int x = 0; x < c.w; x++) {
            const Rgba p = c.px[(size_t)y * c.w + x];
            for (int k = 0; k < 4; k++)
                out[o++] = (char)(order[k] == 'r' ? p.r : order[k] == 'g' ? p.g : order[k] == 'b' ? p.b : p.a);
        }
    }
    return out;
}

// An uncompressed 32-bit true-colour TGA: B, G, R, A texels, rows bottom first.
inline std::string tga(const Canvas& c) {
    std::string s(18, '\0');
    s[2] = 2;
    put(s, 12, (uint32_t)c.w, 2);
    put(s, 14, (uint32_t)c.h, 2);
    s[16] = 32;
    s[17] = 0x08;   // 8 alpha bits, bottom-left origin
    s += texel_bytes(c, "bgra", true);
    return noted(s, c);
}

// An 8-bit colour-mapped TGA whose index is its grey: a ramp of 256 grey entries (B, G, R), then the
// indices (given top row first, stored bottom row first). A font page's texels are its indices.
inline std::string tga_grey_indexed(int w, int h, const std::vector<uint8_t>& grey) {
    std::string s(18, '\0');
    s[1] = 1;   // a colour map
    s[2] = 1;   // colour-mapped
    put(s, 5, 256, 2);
    s[7] = 24;
    put(s, 12, (uint32_t)w, 2);
    put(s, 14, (uint32_t)h, 2);
    s[16] = 8;
    for (int k = 0; k < 256; k++) s.append(3, (char)k);
    for (int r = h - 1; r >= 0; r--) s.append((const char*)grey.data() + (size_t)r * w, (size_t)w);
    return s;
}

// A DDS of one level of 32-bit texels, R, G, B, A bytes (masks of A8B8G8R8).
inline std::string dds(const Canvas& c) {
    std::string s(128, '\0');
    memcpy(&s[0], "DDS ", 4);
    put(s, 4, 124, 4);
    put(s, 8, 0x100f, 4);   // caps, height, width, pitch, pixel format
    put(s, 12, (uint32_t)c.h, 4);
    put(s, 16, (uint32_t)c.w, 4);
    put(s, 20, (uint32_t)c.w * 4, 4);   // no mip count: one level of exactly these texels
    put(s, 76, 32, 4);
    put(s, 80, 0x41, 4);   // RGB with alpha
    put(s, 88, 32, 4);
    put(s, 92, 0x000000ff, 4);
    put(s, 96, 0x0000ff00, 4);
    put(s, 100, 0x00ff0000, 4);
    put(s, 104, 0xff000000, 4);
    put(s, 108, 0x1000, 4);
    s += texel_bytes(c, "rgba");
    return noted(s, c);
}

// A version-101 QWPLTEX1 container of 32-bit R, G, B, A texels (format code 0x2000001); pack, when
// given, turns the texels into the compressed body that the header's flag announces.
inline std::string qwpl(const Canvas& c, std::string (*pack)(const std::string&) = nullptr) {
    std::string s(128, '\0');
    memcpy(&s[0], "QWPLTEX1", 8);
    put(s, 16, 101, 4);
    put(s, 20, 0x2000001, 4);
    put(s, 24, (uint32_t)c.w, 2);
    put(s, 28, (uint32_t)c.h, 2);
    s[37] = 1;   // one level
    s[38] = pack ? 1 : 0;
    s[39] = 1;   // one layer
    put(s, 40, (uint32_t)c.w * 4, 2);
    const std::string texels = texel_bytes(c, "rgba");
    put(s, 44, texels.size(), 4);
    s += pack ? pack(texels) : texels;
    return noted(s, c);
}

// A glyph of a bitmap font: its code in the font's table (for a character past ASCII its UTF-8
// bytes read as one number, first byte highest) and the character the face draws for it.
struct FontGlyph {
    uint64_t code;
    uint32_t drawn;
};
inline uint64_t utf8_code(uint32_t cp) {
    if (cp < 0x80) return cp;
    if (cp < 0x800) return (uint64_t)(0xC0 | cp >> 6) << 8 | (0x80 | (cp & 0x3F));
    return (uint64_t)(0xE0 | cp >> 12) << 16 | (uint64_t)(0x80 | (cp >> 6 & 0x3F)) << 8 | (0x80 | (cp & 0x3F));
}

// One glyph in a cell of a cell font, as the game's cell layout shows it: a single-byte character
// takes the cell's left half (drawn with the face narrowed to fit there), any other character the
// whole cell, its ink centred; both stand on the cell's baseline row. Coverage 0..255, rows top
// first; x and width: where the ink lies in the cell.
struct GlyphCell {
    int w = 0, h = 0, x = 0, width = 0, advance = 0;
    std::vector<uint8_t> cover;
    uint8_t at(int cx, int cy) const { return cover[(size_t)cy * w + cx]; }
};
inline bool single_byte(uint64_t code) { return code < 0x80; }

// The narrowed face of the single-byte glyphs: the widest em that fits every printable ASCII
// character's ink into half a cell.
inline int narrow_em(const std::string& path, int px, int half) {
    for (int em = px; em > 4; em--) {
        const Face f(path, px, em);
        int widest = 0;
        for (uint32_t c = 0x21; c <= 0x7e; c++) widest = std::max(widest, (int)f.glyph(c)->bitmap.width);
        if (widest <= half) return em;
    }
    return 4;
}

// The baseline's row in a cell cell_h texels high: the face's line box (ascent over descent) centred
// in the cell, so that a line of capitals and lowercase sits in its middle as the face's own line
// would.
inline int cell_baseline(const Face& face, int cell_h) {
    return (cell_h - face.ascent() - face.descent()) / 2 + face.ascent();
}

inline GlyphCell glyph_cell(const Face& face, const Face& narrow, const FontGlyph& fg, int cell_w, int cell_h) {
    const bool half = single_byte(fg.code);
    const Face& f = half ? narrow : face;
    const FT_GlyphSlot g = f.glyph(fg.drawn);
    GlyphCell c;
    c.w = half ? cell_w / 2 : cell_w;
    c.h = cell_h;
    c.cover.assign((size_t)c.w * c.h, 0);
    c.width = std::min((int)g->bitmap.width, c.w);
    c.x = half ? std::clamp((int)g->bitmap_left, 0, c.w - c.width) : (c.w - c.width) / 2;
    c.advance = std::min((int)(g->advance.x >> 6), c.w);
    const int top = cell_baseline(face, cell_h) - g->bitmap_top;
    for (unsigned r = 0; r < g->bitmap.rows; r++)
        for (int k = 0; k < c.width; k++) {
            const int y = top + (int)r;
            if (y >= 0 && y < c.h) c.cover[(size_t)y * c.w + c.x + k] = g->bitmap.buffer[r * g->bitmap.pitch + k];
        }
    return c;
}

// A bitmap font of the glyphs, each in the cell cell_of makes of it (cell_w x cell_h texels, a
// single-byte glyph's half as wide), standing on the baseline's row: a grid of cells on one page of
// grey indices, the glyph table sorted by code (the reader searches it by halves; its first record
// holds the count), the page header, the page as a colour-mapped TGA.
template <class CellOf>
inline std::string bitmap_font_of(std::vector<FontGlyph> glyphs, int cell_w, int cell_h, int columns, int baseline,
                                  CellOf cell_of) {
    std::sort(glyphs.begin(), glyphs.end(), [](const FontGlyph& a, const FontGlyph& b) { return a.code < b.code; });
    const int count = (int)glyphs.size();
    const int rows = (count + columns - 1) / columns;
    const int pw = cell_w * columns, ph = cell_h * rows;
    std::vector<uint8_t> page((size_t)pw * ph, 0);
    std::string table(24 * (size_t)(count + 1), '\0');
    put(table, 8, (uint32_t)count, 4);
    for (int i = 0; i < count; i++) {
        const GlyphCell c = cell_of(glyphs[i]);
        const int cx = i % columns * cell_w, cy = i / columns * cell_h;
        for (int y = 0; y < c.h; y++)
            for (int x = 0; x < c.w; x++) page[(size_t)(cy + y) * pw + cx + x] = c.at(x, y);
        const size_t at = 24 * (size_t)(i + 1);
        put(table, at, (uint32_t)i, 4);
        put(table, at + 4, (uint32_t)c.advance, 2);
        table[at + 6] = single_byte(glyphs[i].code) ? 1 : 0;   // left in its half, or centred in its cell
        put(table, at + 8, glyphs[i].code, 8);
        put(table, at + 16, (uint32_t)c.x, 2);
        put(table, at + 18, (uint32_t)c.width, 2);
        // +20: no vertical offset (the glyph stands in its cell already); +22: the baseline's row.
        put(table, at + 22, (uint32_t)baseline, 2);
    }
    std::string header(16, '\0');
    put(header, 0, (uint32_t)pw, 2);
    put(header, 2, (uint32_t)ph, 2);
    put(header, 4, (uint32_t)cell_w, 2);
    put(header, 6, (uint32_t)cell_h, 2);
    put(header, 8, 1, 2);
    put(header, 12, table.size(), 4);
    return header + table + std::string(16, '\0') + tga_grey_indexed(pw, ph, page);
}

// A bitmap font of the glyphs in glyph_cell's cells (the single-byte ones from `narrow`).
inline std::string bitmap_font(const Face& face, const Face& narrow, std::vector<FontGlyph> glyphs, int cell_w,
                               int cell_h, int columns) {
    return bitmap_font_of(std::move(glyphs), cell_w, cell_h, columns, cell_baseline(face, cell_h),
                          [&](const FontGlyph& g) { return glyph_cell(face, narrow, g, cell_w, cell_h); });
}

// The characters first..last, each drawn as itself.
inline std::string bitmap_font(const Face& face, const Face& narrow, uint32_t first, uint32_t last, int cell_w,
                               int cell_h, int columns) {
    std::vector<FontGlyph> glyphs;
    for (uint32_t code = first; code <= last; code++) glyphs.push_back({utf8_code(code), code});
    return bitmap_font(face, narrow, glyphs, cell_w, cell_h, columns);
}

}  // namespace fixture_draw
