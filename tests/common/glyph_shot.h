// Reading a known string off a story shot: each of its glyphs is rasterised on its own from the
// fixture's source font through FreeType (the cell the fixture's font builder puts on its page,
// tools/fixture_data/fixture_font.h), and the shot must show it glyph by glyph: ink of the colour
// the text asks for where the glyph has ink, the background where it has none. A glyph is looked
// for a little to the right of the one before it, at the one size that fits the string's first
// glyph best, so that no program's text layout is repeated here; its ink must start close after
// the ink before it (further by a space), and the whole line must lie inside its area. A filled
// box, a blank cell, another glyph, ink of another colour (text under a window), letters spread
// apart and a line that runs out of its panel all fail.
#pragma once

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

#include "tests/common/story_shot.h"
#include "tools/fixture_data/fixture_font.h"

namespace glyph_shot {

using story_shot::Box;
using story_shot::Rgb;

// How the string stands on the shot: its text (UTF-8: ASCII characters are drawn in half cells,
// U+3000 and the full-width forms U+FF01..U+FF5E in whole cells), the rectangle in which the ink
// of its first glyph begins (its left and top edges: where to look for the line), the rectangle its
// whole line must lie in (its panel's inside, on the screen), the colour behind its glyphs, the
// colour its ink must show (the colour the text asks for, worked out from the fixture's tables,
// over that background), and the range of glyph sizes (a cell's height on the shot, in pixels) to
// look through.
struct Line {
    std::string text;
    Box start, area;
    Rgb background;
    Rgb ink;
    double size_min, size_max;
    bool unit_page = false;   // drawn from Engine C's own page (fixture_font's unit cells)
};

// The gap allowed between one glyph's ink and the next one's, in cell heights, and what a space
// adds to it: the font's own space, half a cell for a one-byte space and a little more than a whole
// cell for a full-width one (Engine C's layouts move them by 12 and 25 units where its glyphs are
// drawn 18 units high).
constexpr double kLetterGap = 0.25, kSpaceGap = 12.0 / 18, kWideSpaceGap = 25.0 / 18;

// The line's characters as code points.
inline std::vector<uint32_t> code_points(const std::string& s) {
    std::vector<uint32_t> out;
    for (size_t i = 0; i < s.size();) {
        const uint8_t b = (uint8_t)s[i];
        const int n = b < 0x80 ? 1 : b < 0xe0 ? 2 : 3;
        uint32_t cp = n == 1 ? b : n == 2 ? b & 0x1f : b & 0x0f;
        for (int k = 1; k < n && i + k < s.size(); k++) cp = cp << 6 | ((uint8_t)s[i + k] & 0x3f);
        out.push_back(cp);
        i += n;
    }
    return out;
}
inline bool is_space(uint32_t cp) { return cp == ' ' || cp == 0x3000; }

struct Shot {
    const std::vector<uint8_t>& px;
    int w, h;
};

// The glyph's cell, coverage 0..1, in texels.
struct Cell {
    int w = 0, h = 0;
    int left = 0, right = -1;  // the columns that hold ink
    int top = 0, bottom = -1;  // and the rows
    float peak = 0;
    double tw = fixture_font::kCellW, th = fixture_font::kCellH;   // the page's whole cell, in texels
    std::vector<float> cover;
    float at(int x, int y) const { return x < 0 || y < 0 || x >= w || y >= h ? 0.0f : cover[(size_t)y * w + x]; }
    // Bilinear, as the page is sampled.
    float sample(double u, double v) const {
        const int x = (int)std::floor(u), y = (int)std::floor(v);
        const float fx = (float)(u - x), fy = (float)(v - y);
        return (at(x, y) * (1 - fx) + at(x + 1, y) * fx) * (1 - fy) +
               (at(x, y + 1) * (1 - fx) + at(x + 1, y + 1) * fx) * fy;
    }
};

// The cell of a character as the font's page holds it: ASCII from the narrowed face in a half cell,
// a full-width form as its ASCII character from the whole face in a whole cell.
// On Engine C's own page (unit), the cell that page's builder makes.
inline Cell cell_of(const fixture_font::Faces& faces, uint32_t cp, bool unit = false) {
    using fixture_draw::utf8_code;
    const uint32_t drawn = cp == 0x3000 ? ' ' : cp >= 0xFF01 && cp <= 0xFF5E ? cp - 0xFEE0 : cp;
    const fixture_draw::FontGlyph g = {utf8_code(cp), drawn};
    const fixture_draw::GlyphCell gc =
        unit ? fixture_font::unit_cell(fixture_font::unit_faces_of(QUIL_FIXTURE_FONT), g)
             : fixture_draw::glyph_cell(faces.face, faces.narrow, g, fixture_font::kCellW, fixture_font::kCellH);
    Cell out;
    if (unit) out.tw = fixture_font::kUnitCellW, out.th = fixture_font::kUnitCellH;
    out.w = gc.w;
    out.h = gc.h;
    for (uint8_t v : gc.cover) out.cover.push_back(v / 255.0f);
    out.left = out.w;
    out.top = out.h;
    for (int y = 0; y < out.h; y++)
        for (int x = 0; x < out.w; x++)
            if (const float v = out.at(x, y); v > 0) {
                out.left = std::min(out.left, x), out.right = std::max(out.right, x);
                out.top = std::min(out.top, y), out.bottom = std::max(out.bottom, y);
                out.peak = std::max(out.peak, v);
            }
    return out;
}

// One glyph placed on the shot: its cell's top-left corner and texels to pixels.
struct Placement {
    double x = 0, y = 0, size = 0;
};

class Reader {
public:
    Reader(const Shot& s, const Line& l) : shot_(s), line_(l), ink_(l.ink) { contrast_ = std::sqrt(dist2(ink_, l.background)); }

    // How far the ink the text asks for stands from the background.
    double contrast() const { return contrast_; }

    // The shot's coverage of the ink at a pixel: 0 background, 1 ink.
    double coverage(int x, int y) const {
        if (x < 0 || y < 0 || x >= shot_.w || y >= shot_.h) return 0;
        const uint8_t* p = pixel(x, y);
        const Rgb d = {p[0] - line_.background.r, p[1] - line_.background.g, p[2] - line_.background.b};
        const Rgb k = {ink_.r - line_.background.r, ink_.g - line_.background.g, ink_.b - line_.background.b};
        const double kk = k.r * k.r + k.g * k.g + k.b * k.b;
        if (kk <= 0) return 0;
        return std::clamp((d.r * k.r + d.g * k.g + d.b * k.b) / kk, 0.0, 1.0);
    }

    // The glyph's expected coverage at a shot pixel for a cell placed at (x, y) at a size: the cell
    // spans size / th of a pixel a texel down and, as the layouts draw a cell size_x wide over
    // tw texels (half of both for a one-byte character), size / tw across.
    static double expected(const Cell& c, double x, double y, double size, int px, int py) {
        const double sx = size / c.tw, sy = size / c.th;
        return c.sample((px + 0.5 - x) / sx - 0.5, (py + 0.5 - y) / sy - 0.5);
    }

    // The pixels a glyph is judged on: the columns of its ink, two pixels to either side, over the
    // cell's whole height (the cell's other columns may hold the neighbours' ink).
    struct Span {
        int x0, x1, y0, y1;
    };
    static Span span(const Cell& c, double x, double y, double size) {
        const double sx = size / c.tw, sy = size / c.th;
        return {(int)std::floor(x + c.left * sx) - 2, (int)std::ceil(x + (c.right + 1) * sx) + 2, (int)std::floor(y),
                (int)std::ceil(y + c.h * sy)};
    }

    // The sum of absolute differences over the glyph's span: lower is better.
    double mismatch(const Cell& c, double x, double y, double size) const {
        const Span s = span(c, x, y, size);
        double sum = 0;
        for (int py = s.y0; py < s.y1; py++)
            for (int px = s.x0; px < s.x1; px++) sum += std::abs(expected(c, x, y, size, px, py) - coverage(px, py));
        return sum;
    }

    struct Verdict {
        int ink = 0, ink_seen = 0, blank = 0, blank_seen = 0;
        double strength = 0, off_line = 0, off_limit = 0;   // the core's inkiest pixel: its coverage and
        Rgb core{0, 0, 0};                                 // how far its colour lies off the ink's
        bool ok() const {
            return ink >= 4 && ink_seen >= 0.9 * ink && blank > 0 && blank_seen >= 0.9 * blank && strength >= 0.6 &&
                   off_line <= off_limit;
        }
    };

    // Ink: where the glyph's coverage is three quarters of its peak or more (its core), the shot
    // must show 0.35 or more within a pixel of it (the page is filtered and scaled), and the
    // inkiest pixel of the core must be of the ink's colour: 0.6 of the way or more from the
    // background to the ink (a small glyph's filtered core never reaches the whole ink; text under
    // a window falls short everywhere) and at most a quarter of the ink's contrast (and 24) off the
    // line between them (text of another colour). Background: over the glyph's span inside the line's
    // area, where no pixel within two has glyph coverage, the shot must show at most 0.3.
    Verdict judge(const Cell& c, double x, double y, double size) const {
        Verdict v;
        if (c.right < 0) return v;
        const Span s = span(c, x, y, size);
        std::vector<std::pair<double, Rgb>> core;   // coverage and colour
        for (int py = s.y0; py < s.y1; py++)
            for (int px = s.x0; px < s.x1; px++) {
                const double e = expected(c, x, y, size, px, py);
                if (e >= 0.75 * c.peak) {
                    double o = -1;
                    Rgb at{0, 0, 0};
                    for (int dy = -1; dy <= 1; dy++)
                        for (int dx = -1; dx <= 1; dx++)
                            if (const double k = coverage(px + dx, py + dy); k > o) o = k, at = colour(px + dx, py + dy);
                    v.ink++;
                    v.ink_seen += o >= 0.35;
                    core.push_back({o, at});
                    continue;
                }
                bool near = false;
                for (int dy = -2; dy <= 2 && !near; dy++)
                    for (int dx = -2; dx <= 2 && !near; dx++) near = expected(c, x, y, size, px + dx, py + dy) > 0.02;
                // Outside the line's panel the background is another one; ink there is caught by
                // the line's extent.
                if (near || !inside_area(px, py)) continue;
                v.blank++;
                v.blank_seen += coverage(px, py) <= 0.3;
            }
        v.off_limit = std::max(24.0, contrast_ / 4);
        if (!core.empty()) {
            const auto inkiest = std::max_element(core.begin(), core.end(),
                                                  [](const auto& a, const auto& b) { return a.first < b.first; });
            const Rgb& bg = line_.background;
            const double k = inkiest->first;
            v.strength = k;
            v.core = inkiest->second;
            v.off_line = std::sqrt(dist2(v.core, {bg.r + k * (ink_.r - bg.r), bg.g + k * (ink_.g - bg.g),
                                                  bg.b + k * (ink_.b - bg.b)}));
        }
        return v;
    }

    // The best place for the cell with its left edge in [x_lo, x_hi] and its top in [y_lo, y_hi].
    Placement find(const Cell& c, double size, double x_lo, double x_hi, double y_lo, double y_hi, double step) const {
        Placement best;
        double least = 1e300;
        for (double y = y_lo; y <= y_hi; y += step)
            for (double x = x_lo; x <= x_hi; x += step) {
                const double m = mismatch(c, x, y, size);
                if (m < least) least = m, best = {x, y, size};
            }
        return best;
    }

private:
    static double dist2(Rgb a, Rgb b) {
        return (a.r - b.r) * (a.r - b.r) + (a.g - b.g) * (a.g - b.g) + (a.b - b.b) * (a.b - b.b);
    }
    bool inside_area(int x, int y) const {
        const Box& a = line_.area;
        return x >= a.x && y >= a.y && x < a.x + a.w && y < a.y + a.h;
    }
    const uint8_t* pixel(int x, int y) const { return &shot_.px[((size_t)y * shot_.w + x) * 4]; }
    Rgb colour(int x, int y) const {
        if (x < 0 || y < 0 || x >= shot_.w || y >= shot_.h) return line_.background;
        const uint8_t* p = pixel(x, y);
        return {(double)p[0], (double)p[1], (double)p[2]};
    }

    const Shot& shot_;
    const Line& line_;
    Rgb ink_;
    double contrast_ = 0;
};

// What a reading of the line found: the glyphs that read of those the string has, and a line per
// glyph (or for the whole line) that did not.
struct Reading {
    int read = 0, glyphs = 0;
    std::vector<std::string> faults;
    bool ok() const { return faults.empty() && read == glyphs && glyphs > 0; }
};

inline std::string rgb_text(Rgb c) {
    return "(" + std::to_string((int)std::lround(c.r)) + ", " + std::to_string((int)std::lround(c.g)) + ", " +
           std::to_string((int)std::lround(c.b)) + ")";
}

// Reads the line's string glyph by glyph off the shot.
inline Reading reading(const std::vector<uint8_t>& px, int w, int h, const Line& line) {
    Reading out;
    const std::vector<uint32_t> text = code_points(line.text);
    out.glyphs = (int)std::count_if(text.begin(), text.end(), [](uint32_t c) { return !is_space(c); });
    const Shot shot = {px, w, h};
    const Box& a = line.area;
    if (a.x < 0 || a.y < 0 || a.x + a.w > w || a.y + a.h > h) {
        out.faults.push_back("the line's area lies outside the screen");
        return out;
    }
    if (line.start.w <= 0 || line.start.h <= 0) {
        out.faults.push_back("the line has no rectangle to look for its first glyph in");
        return out;
    }
    const Reader r(shot, line);
    if (!(r.contrast() > 60)) {
        out.faults.push_back("the ink asked for does not stand out from the background");
        return out;
    }
    const fixture_font::Faces& faces = fixture_font::faces_of(QUIL_FIXTURE_FONT);
    std::vector<Cell> cells;
    for (uint32_t c : text) cells.push_back(cell_of(faces, c, line.unit_page));

    // The size, from the first glyph: coarse over the range and its ink's starting rectangle, then
    // fine.
    const auto first_it = std::find_if(text.begin(), text.end(), [](uint32_t c) { return !is_space(c); });
    if (first_it == text.end()) {
        out.faults.push_back("the line has no glyph");
        return out;
    }
    const size_t first = (size_t)(first_it - text.begin());
    Placement p;
    double least = 1e300;
    const Box& b = line.start;
    for (double size = line.size_min; size <= line.size_max; size += 1.0) {
        const double ix = cells[first].left * size / cells[first].tw, iy = cells[first].top * size / cells[first].th;
        const Placement q = r.find(cells[first], size, b.x - ix, b.x + b.w - ix, b.y - iy, b.y + b.h - iy, 2);
        // Per pixel of the cell, so that sizes compare.
        const Reader::Span sp = Reader::span(cells[first], q.x, q.y, q.size);
        const double m = r.mismatch(cells[first], q.x, q.y, q.size) / ((double)(sp.x1 - sp.x0) * (sp.y1 - sp.y0));
        if (m < least) least = m, p = q;
    }
    p = r.find(cells[first], p.size, p.x - 2, p.x + 2, p.y - 2, p.y + 2, 0.5);
    for (double size = p.size - 1; size <= p.size + 1; size += 0.25) {
        const Placement q = r.find(cells[first], size, p.x - 1, p.x + 1, p.y - 1, p.y + 1, 0.5);
        if (r.mismatch(cells[first], q.x, q.y, q.size) < r.mismatch(cells[first], p.x, p.y, p.size)) p = q;
    }

    // Each glyph on the same line, looked for from where the ink of the one before ends (two pixels
    // of overlap allowed) to one and a half cell heights after it, one more for a space; found, its
    // ink must start at most kLetterGap cell heights after that ink (more by a space's allowance).
    const double size = p.size, sx = size / cells[first].tw, sy = size / cells[first].th;
    double ink_end = 0, y = p.y, reach = 0, allowed = 0;
    double line_left = 1e300, line_right = -1e300, line_top = 1e300, line_bottom = -1e300;
    for (size_t i = first; i < text.size(); i++) {
        char cp[16];
        snprintf(cp, sizeof cp, text[i] < 0x80 ? "'%c'" : "U+%04X", (int)text[i]);
        const std::string ch = std::to_string(i) + " " + cp;
        if (is_space(text[i])) {
            reach += size;
            allowed += (text[i] == ' ' ? kSpaceGap : kWideSpaceGap) * size;
            continue;
        }
        const Cell& c = cells[i];
        Placement q = p;
        if (i != first) {
            const double lo = ink_end - 2 - c.left * sx;
            q = r.find(c, size, lo, lo + 2 + 1.5 * size + reach, y - 2, y + 2, 1);
            q = r.find(c, size, std::max(lo, q.x - 1), q.x + 1, q.y - 1, q.y + 1, 0.5);
        }
        const Reader::Verdict v = r.judge(c, q.x, q.y, size);
        const std::string where = "glyph " + ch + " of \"" + line.text + "\" at (" + std::to_string(q.x) + ", " +
                                  std::to_string(q.y) + "), cell height " + std::to_string(size);
        if (v.ok())
            out.read++;
        else
            out.faults.push_back(where + ": ink " + std::to_string(v.ink_seen) + " of " + std::to_string(v.ink) +
                                 ", background " + std::to_string(v.blank_seen) + " of " + std::to_string(v.blank) +
                                 ", its inkiest core pixel " + rgb_text(v.core) + ", " + std::to_string(v.strength) +
                                 " of the way from the background to the ink asked for, " + rgb_text(line.ink) + ", and " +
                                 std::to_string(v.off_line) + " off their line");
        const double start = q.x + c.left * sx, end = q.x + (c.right + 1) * sx;
        if (i != first && start - ink_end > kLetterGap * size + allowed)
            out.faults.push_back(where + ": " + std::to_string(start - ink_end) + " pixels after the ink before it, more than " +
                                 std::to_string(kLetterGap * size + allowed));
        line_left = std::min(line_left, start), line_right = std::max(line_right, end);
        line_top = std::min(line_top, q.y + c.top * sy), line_bottom = std::max(line_bottom, q.y + (c.bottom + 1) * sy);
        ink_end = end;
        y = q.y;
        reach = allowed = 0;
    }
    // The line inside its area: a pixel of the filtering's spill allowed.
    if (line_left < a.x - 1 || line_right > a.x + a.w + 1 || line_top < a.y - 1 || line_bottom > a.y + a.h + 1)
        out.faults.push_back("the ink of \"" + line.text + "\" spans (" + std::to_string(line_left) + ", " +
                             std::to_string(line_top) + ") to (" + std::to_string(line_right) + ", " +
                             std::to_string(line_bottom) + "), out of its area (" + std::to_string(a.x) + ", " +
                             std::to_string(a.y) + ") to (" + std::to_string(a.x + a.w) + ", " +
                             std::to_string(a.y + a.h) + ")");
    return out;
}

// Reads the line's string glyph by glyph and fails for every glyph the shot does not show.
inline void expect_the_line_reads(const std::vector<uint8_t>& px, int w, int h, const Line& line) {
    const Reading g = reading(px, w, h, line);
    for (const std::string& f : g.faults) ADD_FAILURE() << f;
    EXPECT_EQ(g.read, g.glyphs) << "glyphs read of \"" << line.text << "\"";
}

}  // namespace glyph_shot
