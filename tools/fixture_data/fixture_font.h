// The programs' shared bitmap font of the fixture game data: its glyphs and cell sizes, rendered
// from a system font with FreeType (tools/fixture_data/canvas.h). Header-only.
#pragma once

#include <algorithm>
#include <cmath>
#include <cstring>
#include <map>
#include <memory>
#include <string>
#include <stdexcept>
#include <vector>

#include "game/foundation/game_data.h"
#include "game/util/sjis_table.h"
#include "tools/fixture_data/canvas.h"
#include FT_BBOX_H

namespace fixture_font {

constexpr int kPixels = 20, kCellW = 24, kCellH = 28, kColumns = 16;

// The characters of the games' fixed texts that the face lacks, drawn by strokes (stroke_cell): the
// kana and the two kanji of the seat editor's default name. Each stroke a line through points of
// the glyph's ink box (0..1 across, 0..1 down), smoothed; a stroke of two points is straight.
using StrokePoints = std::vector<std::pair<double, double>>;
struct StrokedGlyph {
    uint32_t cp;
    std::vector<StrokePoints> strokes;
};
inline const std::vector<StrokedGlyph>& stroked_glyphs() {
    static const std::vector<StrokedGlyph> all = {
        // "no": down and left from the middle, then round the left, over the top and down the
        // right to a tail at the bottom.
        {0x306E,
         {{{0.52, 0.22}, {0.48, 0.50}, {0.38, 0.76}, {0.24, 0.93}, {0.09, 0.84}, {0.0, 0.58}, {0.09, 0.30},
           {0.34, 0.10}, {0.62, 0.05}, {0.86, 0.17}, {1.0, 0.45}, {0.92, 0.76}, {0.72, 0.93}, {0.54, 1.0}}}},
        // "ketsu": the water radical's two dots and rising tick at the left; at the right a frame's
        // top and right side over a long bar, a middle stroke from the top down through the bar and
        // off to the lower left, and a stroke down to the lower right.
        {0x6C7A,
         {{{0.04, 0.10}, {0.16, 0.20}},
          {{0.0, 0.38}, {0.13, 0.47}},
          {{0.02, 0.96}, {0.20, 0.62}},
          {{0.38, 0.24}, {0.86, 0.24}},
          {{0.86, 0.24}, {0.86, 0.50}},
          {{0.30, 0.50}, {1.0, 0.50}},
          {{0.60, 0.0}, {0.60, 0.50}, {0.52, 0.78}, {0.32, 1.0}},
          {{0.66, 0.64}, {1.0, 1.0}}}},
        // "tei": the roof (a dot, its left post, its top and its right hook), under it a bar, a
        // stem down from the bar's middle with a short stroke right, a stroke down to the left and
        // the sweep along the bottom to the right.
        {0x5B9A,
         {{{0.50, 0.0}, {0.54, 0.10}},
          {{0.06, 0.17}, {0.06, 0.32}},
          {{0.06, 0.17}, {0.94, 0.17}},
          {{0.94, 0.17}, {0.90, 0.32}},
          {{0.22, 0.43}, {0.78, 0.43}},
          {{0.50, 0.43}, {0.50, 0.84}},
          {{0.50, 0.64}, {0.76, 0.64}},
          {{0.30, 0.58}, {0.20, 0.92}},
          {{0.28, 0.80}, {0.56, 0.95}, {1.0, 1.0}}}},
    };
    return all;
}
inline std::vector<uint32_t> stroked() {
    std::vector<uint32_t> cps;
    for (const StrokedGlyph& g : stroked_glyphs()) cps.push_back(g.cp);
    return cps;
}
inline const StrokedGlyph* stroked_glyph(uint32_t cp) {
    for (const StrokedGlyph& g : stroked_glyphs())
        if (g.cp == cp) return &g;
    return nullptr;
}

// ASCII, then the full-width forms and the symbols the engines' texts use (the two-byte characters
// of the game data's Shift-JIS table), each full-width form drawn as its ASCII character and a
// symbol the face lacks as a look-alike; then the characters drawn by strokes.
inline std::vector<fixture_draw::FontGlyph> glyphs() {
    using fixture_draw::utf8_code;
    std::vector<fixture_draw::FontGlyph> g;
    for (uint32_t c = 0x20; c <= 0x7e; c++) g.push_back({c, c});
    g.push_back({utf8_code(0x3000), ' '});
    for (uint32_t c = 0x21; c <= 0x7e; c++) g.push_back({utf8_code(0xFF00 + c - 0x20), c});
    static const uint32_t kLookAlikes[][2] = {{0x3001, ','}, {0x3002, '.'}, {0x30FB, '.'}, {0x30FC, '-'},
                                              {0x3014, '['}, {0x3015, ']'}, {0x300C, '['}, {0x300D, ']'},
                                              {0x3008, '<'}, {0x3009, '>'}};
    for (const auto& [cp, drawn] : kLookAlikes) g.push_back({utf8_code(cp), drawn});
    for (uint32_t cp : {0x2026u, 0x2018u, 0x2019u, 0x201Cu, 0x201Du, 0x00D7u, 0x00F7u, 0x00B1u, 0x2212u, 0x25CFu,
                        0x25CBu, 0x2605u, 0x2606u, 0x2192u, 0x2190u, 0x2191u, 0x2193u})
        g.push_back({utf8_code(cp), cp});
    for (uint32_t cp : stroked()) g.push_back({utf8_code(cp), cp});
    return g;
}

// The face and its narrowed form for the single-byte glyphs.
struct Faces {
    fixture_draw::Face face, narrow;
    explicit Faces(const std::string& path)
        : face(path, kPixels), narrow(path, kPixels, fixture_draw::narrow_em(path, kPixels, kCellW / 2)) {}
};

// The faces of a font file, made once.
inline const Faces& faces_of(const std::string& path) {
    static std::map<std::string, std::unique_ptr<Faces>> made;
    std::unique_ptr<Faces>& f = made[path];
    if (!f) f = std::make_unique<Faces>(path);
    return *f;
}

// The font's code of a character the texts store as one unit: a one-byte character is itself,
// a Shift-JIS pair the UTF-8 bytes of what the game data's table maps it to (0: nothing).
inline uint64_t code_of(uint8_t lead, uint8_t trail) {
    if (lead >= 0x20 && lead <= 0x7e) return lead;
    if (lead < 0x81 || lead > 0x9f || trail < 0x40 || trail == 0x7f || trail > 0xfc) return 0;
    const uint16_t u = gutil_sjis_embedded_table[(lead - 0x81) * kSjisColumns + (trail <= 0x7e ? trail - 0x40 : trail - 0x41)];
    return u ? fixture_draw::utf8_code(u) : 0;
}

// The glyph of the font with this code; null when the font has none.
inline const fixture_draw::FontGlyph* glyph_of(uint64_t code) {
    static const std::vector<fixture_draw::FontGlyph> all = glyphs();
    for (const fixture_draw::FontGlyph& g : all)
        if (g.code == code) return &g;
    return nullptr;
}

// A glyph's left and right bearings in the units of a layout that moves its pen by a cell of
// `cell` units less both bearings and draws the glyph's page cell `drawn` units wide (a one-byte
// glyph in its left half) at the pen less the left bearing: the ink starts half a gap after the
// pen and the next pen follows it by half a gap, kGap texels between neighbours' ink (the units'
// rounding moves each ink by up to half a unit). A glyph without ink (a space) moves the pen by
// half a cell, the width of a one-byte character's cell.
constexpr int kGap = 3;
struct Bearings {
    int left, right;
};
// The first and last columns of a cell that hold ink; last is -1 in a cell without ink.
struct InkColumns {
    int first, last;
};
inline InkColumns ink_columns(const fixture_draw::GlyphCell& c) {
    InkColumns k = {c.w, -1};
    for (int y = 0; y < c.h; y++)
        for (int x = 0; x < c.w; x++)
            if (c.at(x, y)) k.first = std::min(k.first, x), k.last = std::max(k.last, x);
    return k;
}

// A stroked glyph's cell w x h texels: its ink across columns [left, left + width) and rows from the
// face's capital height above the baseline to a tenth of it below, its strokes (smoothed through
// their points) drawn with a round pen of `pen` texels, whose edge touches the box's sides.
inline fixture_draw::GlyphCell stroke_cell(const StrokedGlyph& g, const fixture_draw::Face& face, int w, int h, int left,
                                           int width, int baseline, double pen) {
    fixture_draw::GlyphCell c;
    c.w = w, c.h = h, c.x = left, c.width = width, c.advance = w;
    c.cover.assign((size_t)w * h, 0);
    const double cap = face.glyph('H')->bitmap_top, r = pen / 2;
    const double x0 = left + r, x1 = left + width - r, y0 = baseline - cap + r, y1 = baseline + 0.1 * cap - r;
    // The strokes as fine segments: each span between two points a Catmull-Rom curve, then the
    // whole fitted to the box.
    std::vector<StrokePoints> lines;
    double lo_u = 1e9, hi_u = -1e9, lo_v = 1e9, hi_v = -1e9;
    for (const StrokePoints& p : g.strokes) {
        StrokePoints line;
        for (size_t i = 0; i + 1 < p.size(); i++) {
            const auto& a = p[i ? i - 1 : 0];
            const auto& b = p[i];
            const auto& q = p[i + 1];
            const auto& d = p[i + 2 < p.size() ? i + 2 : i + 1];
            for (int k = 0; k < 12; k++) {
                const double t = k / 12.0, t2 = t * t, t3 = t2 * t;
                const auto at = [&](double pa, double pb, double pq, double pd) {
                    return 0.5 * (2 * pb + (pq - pa) * t + (2 * pa - 5 * pb + 4 * pq - pd) * t2 +
                                  (3 * pb - pa - 3 * pq + pd) * t3);
                };
                line.push_back({at(a.first, b.first, q.first, d.first), at(a.second, b.second, q.second, d.second)});
            }
        }
        line.push_back(p.back());
        for (const auto& [u, v] : line)
            lo_u = std::min(lo_u, u), hi_u = std::max(hi_u, u), lo_v = std::min(lo_v, v), hi_v = std::max(hi_v, v);
        lines.push_back(line);
    }
    for (StrokePoints& line : lines)
        for (auto& [u, v] : line)
            u = x0 + (u - lo_u) / (hi_u - lo_u) * (x1 - x0), v = y0 + (v - lo_v) / (hi_v - lo_v) * (y1 - y0);
    // Coverage: the share of 16 points of a texel within the pen of a segment.
    constexpr int kSub = 4;
    for (int y = 0; y < h; y++)
        for (int x = std::max(left, 0); x < std::min(left + width, w); x++) {
            int in = 0;
            for (int sy = 0; sy < kSub; sy++)
                for (int sx = 0; sx < kSub; sx++) {
                    const double px = x + (sx + 0.5) / kSub, py = y + (sy + 0.5) / kSub;
                    bool hit = false;
                    for (const StrokePoints& line : lines)
                        for (size_t i = 0; !hit && i + 1 < line.size(); i++) {
                            const double ax = line[i].first, ay = line[i].second, bx = line[i + 1].first - ax,
                                         by = line[i + 1].second - ay, l2 = bx * bx + by * by;
                            const double t = l2 > 0 ? std::clamp(((px - ax) * bx + (py - ay) * by) / l2, 0.0, 1.0) : 0;
                            const double dx = px - ax - t * bx, dy = py - ay - t * by;
                            hit = dx * dx + dy * dy <= r * r;
                        }
                    in += hit;
                }
            c.cover[(size_t)y * w + x] = (uint8_t)std::lround(255.0 * in / (kSub * kSub));
        }
    return c;
}

// A one-byte sign's ink in its half cell (the signs of the name entry's keys, which it sets at a
// fixed pitch, each centred in its cursor's brackets about kHalfMiddle): its middle within
// kHalfReach columns of that, moved only as far as needed, and squeezed where it is too wide to
// reach it from the cell's edge. Letters, digits and the marks of running text keep the face's own
// place, where lines of text at a fixed pitch set their gaps by it.
constexpr char kKeySigns[] = "\"#$%&*+/<=>@[\\]^_`{|}~";
constexpr double kHalfMiddle = 4.5, kHalfReach = 0.5;
inline fixture_draw::GlyphCell centred_half(fixture_draw::GlyphCell c) {
    const auto [first, last] = ink_columns(c);
    if (last < 0) return c;
    const double lo = kHalfMiddle - kHalfReach, hi = kHalfMiddle + kHalfReach;
    const int n = last + 1 - first, m = std::min(n, (int)(2 * hi));
    const double middle = first + n / 2.0;
    const int start = middle < lo ? (int)std::ceil(lo - m / 2.0) : middle > hi ? (int)std::floor(hi - m / 2.0) : first;
    if (start == first && m == n) return c;
    std::vector<uint8_t> cover((size_t)c.w * c.h, 0);
    for (int y = 0; y < c.h; y++)
        for (int x = 0; x < m; x++) {
            // New column x covers the old columns from a to b, each by its share.
            const double a = first + (double)x * n / m, b = first + (double)(x + 1) * n / m;
            double sum = 0;
            for (int k = (int)std::floor(a); k < (int)std::ceil(b); k++)
                sum += (std::min(b, k + 1.0) - std::max(a, (double)k)) * c.at(k, y);
            cover[(size_t)y * c.w + start + x] = (uint8_t)std::min(255L, std::lround(sum * m / n));
        }
    c.cover = std::move(cover);
    c.x += start - first, c.width -= n - m;
    return c;
}

// A key sign's ink raised to end by row kKeyBottom of its cell, where the name entry's brackets
// end (a sign hung lower, an underscore, a bar, '@', shows under them), as far as its top allows
// (row 2), then squeezed.
constexpr int kKeyBottom = 23, kKeyTop = 2;
inline fixture_draw::GlyphCell raised_half(fixture_draw::GlyphCell c) {
    int first = c.h, last = -1;
    for (int y = 0; y < c.h; y++)
        for (int x = 0; x < c.w; x++)
            if (c.at(x, y)) first = std::min(first, y), last = std::max(last, y);
    if (last < kKeyBottom) return c;
    // Ending past the row, it starts below kKeyBottom less its height: it moves up by start - first.
    const int n = last + 1 - first, m = std::min(n, kKeyBottom - kKeyTop), start = kKeyBottom - m;
    std::vector<uint8_t> cover((size_t)c.w * c.h, 0);
    for (int y = 0; y < m; y++)
        for (int x = 0; x < c.w; x++) {
            const double a = first + (double)y * n / m, b = first + (double)(y + 1) * n / m;
            double sum = 0;
            for (int k = (int)std::floor(a); k < (int)std::ceil(b); k++)
                sum += (std::min(b, k + 1.0) - std::max(a, (double)k)) * c.at(x, k);
            cover[(size_t)(start + y) * c.w + x] = (uint8_t)std::min(255L, std::lround(sum * m / n));
        }
    c.cover = std::move(cover);
    return c;
}

// A glyph's cell on the shared page (a stroked glyph's about the middle of its cell, a one-byte
// sign's about its half cell's kHalfMiddle, raised into its brackets' rows).
inline fixture_draw::GlyphCell shared_cell(const Faces& f, const fixture_draw::FontGlyph& g) {
    if (const StrokedGlyph* s = stroked_glyph(g.drawn))
        return stroke_cell(*s, f.face, kCellW, kCellH, 3, kCellW - 6, fixture_draw::cell_baseline(f.face, kCellH), 2);
    const fixture_draw::GlyphCell c = fixture_draw::glyph_cell(f.face, f.narrow, g, kCellW, kCellH);
    return fixture_draw::single_byte(g.code) && g.code && std::strchr(kKeySigns, (int)g.code) ? raised_half(centred_half(c)) : c;
}

inline std::string file(const std::string& path) {
    const Faces& f = faces_of(path);
    return fixture_draw::bitmap_font_of(glyphs(), kCellW, kCellH, kColumns, fixture_draw::cell_baseline(f.face, kCellH),
                                        [&](const fixture_draw::FontGlyph& g) { return shared_cell(f, g); });
}

// The first and last columns of a cell whose ink shows: a texel of a coverage of kShows or more (a
// fainter edge, the foot of an 'A' or the bar's end of a 'T', reads as blank beside its neighbour).
constexpr int kShows = 16;
inline InkColumns shown_columns(const fixture_draw::GlyphCell& c) {
    InkColumns k = {c.w, -1};
    for (int y = 0; y < c.h; y++)
        for (int x = 0; x < c.w; x++)
            if (c.at(x, y) >= kShows) k.first = std::min(k.first, x), k.last = std::max(k.last, x);
    return k;
}

// The bearings of a glyph's cell on a page of cells `texels` wide whose neighbours' ink (the
// texels that show) stands `gap` texels apart.
inline Bearings cell_bearings(const fixture_draw::GlyphCell& c, int texels, double gap, double drawn, int cell,
                              int limit) {
    const auto [first, last] = shown_columns(c);
    const double u = drawn / texels;
    const double left = last >= 0 ? (first - gap / 2) * u : 0,
                 right = last >= 0 ? cell - (last + 1 + gap / 2) * u : cell - drawn / 2;
    return {std::clamp((int)std::lround(left), -limit, limit), std::clamp((int)std::lround(right), -limit, limit)};
}
inline Bearings bearings(const Faces& f, const fixture_draw::FontGlyph& g, double drawn, int cell, int limit) {
    return cell_bearings(shared_cell(f, g), kCellW, kGap, drawn, cell, limit);
}

// Engine C's page. Its layout draws a glyph's whole cell 18 units wide at 100 % and moves its pen by
// bearings of whole units, which can hold the ink of the shared page (0.75 units a texel) only to
// half a unit: two neighbours' ink stood 6 to 10 pixels apart on a 1920-wide screen, by the letters.
// So its cells are 36 texels wide, two texels a unit, and each glyph's ink lies on that grid: it
// starts on an even column and spans an even count of them (its outline moved and stretched by
// under a texel to get there), its bearings hold it exactly and any two neighbours' ink stand
// kUnitGap texels apart.
constexpr int kUnitPixels = 30, kUnitCellW = 36, kUnitCellH = 42, kUnitStep = 2, kUnitGap = 4;
// The engine draws a glyph's cell three quarters of its line high (the line a size step's 24 units
// at 100 %), 2 units below the line's top, and lays its brackets, key discs and cursors round the
// line's middle: the cell's middle is 8 units down, at 23 of its 42 texels. The face's capitals
// (22 texels high, hanging from its ascent of 28) stand with their middle there when each glyph
// hangs 6 texels lower than the ascent; its descenders (7 texels) still end inside the cell.
constexpr int kUnitDrop = 6;

struct UnitFaces {
    fixture_draw::Face face, narrow;
    explicit UnitFaces(const std::string& path)
        : face(path, kUnitPixels), narrow(path, kUnitPixels, fixture_draw::narrow_em(path, kUnitPixels, kUnitCellW / 2)) {}
};
inline const UnitFaces& unit_faces_of(const std::string& path) {
    static std::map<std::string, std::unique_ptr<UnitFaces>> made;
    std::unique_ptr<UnitFaces>& f = made[path];
    if (!f) f = std::make_unique<UnitFaces>(path);
    return *f;
}

// A glyph's cell on Engine C's page: a single-byte glyph at the left of its half cell (where the
// effects' texts, which draw a glyph's cell from its left edge to one texel past its ink's width,
// find all of its ink), any other centred in its cell, hanging from the face's ascent; its
// outline's left and right ends moved onto the grid's columns (1/64 of a pixel inside them, so
// that no column past them takes a trace of ink).
inline fixture_draw::GlyphCell unit_cell(const UnitFaces& f, const fixture_draw::FontGlyph& g) {
    const bool half = fixture_draw::single_byte(g.code);
    const fixture_draw::Face& face = half ? f.narrow : f.face;
    if (const StrokedGlyph* s = stroked_glyph(g.drawn)) {
        const int width = kUnitCellW - 4 * kUnitStep;
        return stroke_cell(*s, face, kUnitCellW, kUnitCellH, 2 * kUnitStep, width, face.ascent() + kUnitDrop, 2.6);
    }
    const FT_Face ft = face.ft();
    if (FT_Load_Char(ft, g.drawn, FT_LOAD_DEFAULT)) throw std::runtime_error("the font has no glyph");
    fixture_draw::GlyphCell c;
    c.w = half ? kUnitCellW / 2 : kUnitCellW;
    c.h = kUnitCellH;
    c.cover.assign((size_t)c.w * c.h, 0);
    c.advance = std::min((int)(ft->glyph->advance.x >> 6), c.w);
    FT_Outline* o = &ft->glyph->outline;
    FT_BBox box;
    if (ft->glyph->format != FT_GLYPH_FORMAT_OUTLINE || o->n_points == 0 || FT_Outline_Get_BBox(o, &box) ||
        box.xMax <= box.xMin)
        return c;   // a blank
    const double wide = (box.xMax - box.xMin) / 64.0, natural = half ? 0 : (c.w - wide) / 2;
    const int width = std::clamp(kUnitStep * (int)std::lround(wide / kUnitStep), kUnitStep, c.w);
    const int left = std::clamp(kUnitStep * (int)std::lround(natural / kUnitStep), 0, c.w - width);
    const FT_Pos from = 64 * left + 1, span = 64 * width - 2;
    for (short i = 0; i < o->n_points; i++)
        o->points[i].x = from + (FT_Pos)std::llround((double)(o->points[i].x - box.xMin) * span / (box.xMax - box.xMin));
    if (FT_Render_Glyph(ft->glyph, FT_RENDER_MODE_NORMAL)) throw std::runtime_error("the glyph does not render");
    const FT_Bitmap& b = ft->glyph->bitmap;
    const int top = face.ascent() + kUnitDrop - ft->glyph->bitmap_top;
    for (unsigned r = 0; r < b.rows; r++)
        for (unsigned k = 0; k < b.width; k++) {
            const int x = ft->glyph->bitmap_left + (int)k, y = top + (int)r;
            if (x >= 0 && x < c.w && y >= 0 && y < c.h) c.cover[(size_t)y * c.w + x] = b.buffer[r * b.pitch + k];
        }
    const auto [first, last] = ink_columns(c);
    if (last >= 0) c.x = first, c.width = last + 1 - first;
    return c;
}

inline std::string unit_file(const std::string& path) {
    const UnitFaces& f = unit_faces_of(path);
    return fixture_draw::bitmap_font_of(glyphs(), kUnitCellW, kUnitCellH, kColumns, f.face.ascent() + kUnitDrop,
                                        [&](const fixture_draw::FontGlyph& g) { return unit_cell(f, g); });
}

inline Bearings unit_bearings(const std::string& path, const fixture_draw::FontGlyph& g, double drawn, int cell,
                              int limit) {
    return cell_bearings(unit_cell(unit_faces_of(path), g), kUnitCellW, kUnitGap, drawn, cell, limit);
}

// The glyph index of the programs' bearing tables and glyph maps: the 95 one-byte characters from
// the space, then a row of 192 for each Shift-JIS lead byte from 0x81, trail bytes from 0x40. The
// tables hold the rows of the lead bytes 0x81 and 0x82; Engine C's (whose board shows the seat
// editor's default name) to 0x92, its second kanji's. The font's code at index i (0: none).
constexpr int kIndexed = 95 + 2 * 192, kUnitIndexed = 95 + (0x92 - 0x81 + 1) * 192;
inline uint64_t indexed_code(int i) {
    if (i < 95) return (uint64_t)(32 + i);
    return code_of((uint8_t)(0x81 + (i - 95) / 192), (uint8_t)(0x40 + (i - 95) % 192));
}

// A bearing table's rows by that index, a signed left and right byte each (none for a character
// the font does not draw), from the shared page or from Engine C's.
template <class BearingsOf>
inline std::string indexed_rows(BearingsOf bearings_of, int count) {
    std::string rows(2 * (size_t)count, '\0');
    for (int i = 0; i < count; i++)
        if (const fixture_draw::FontGlyph* g = glyph_of(indexed_code(i))) {
            const Bearings b = bearings_of(*g);
            rows[2 * (size_t)i] = (char)(int8_t)b.left;
            rows[2 * (size_t)i + 1] = (char)(int8_t)b.right;
        }
    return rows;
}
inline std::string indexed_bearings(const std::string& path, double drawn, int cell, int limit) {
    return indexed_rows([&](const fixture_draw::FontGlyph& g) { return bearings(faces_of(path), g, drawn, cell, limit); },
                        kIndexed);
}
inline std::string indexed_unit_bearings(const std::string& path, double drawn, int cell, int limit) {
    return indexed_rows([&](const fixture_draw::FontGlyph& g) { return unit_bearings(path, g, drawn, cell, limit); },
                        kUnitIndexed);
}

}  // namespace fixture_font
