// Reading a known string off a story shot: each of its glyphs is rasterised on its own from the
// fixture's source font through FreeType (the cell the fixture's font builder puts on its page,
// tools/fixture_data/fixture_font.h), and the shot must show it glyph by glyph: ink where the glyph
// has ink, the background where it has none. A glyph is looked for a little to the right of the
// one before it, at the one size that fits the string's first glyph best, so that no program's
// text layout is repeated here. A filled box, a blank cell and another glyph all fail.
#pragma once

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <string>
#include <vector>

#include "tests/common/story_shot.h"
#include "tools/fixture_data/fixture_font.h"

namespace glyph_shot {

using story_shot::Box;
using story_shot::Rgb;

// How the string stands on the shot: the rectangle its line lies in, the colour behind its glyphs,
// whether its characters are the full-width forms (drawn in whole cells) or one-byte ones (half
// cells), and the range of glyph sizes (a cell's height on the shot, in pixels) to look through.
struct Line {
    std::string text;
    Box area;
    Rgb background;
    bool full_width;
    double size_min, size_max;
};

struct Shot {
    const std::vector<uint8_t>& px;
    int w, h;
};

// The glyph's cell, coverage 0..1, in texels.
struct Cell {
    int w = 0, h = 0;
    int left = 0, right = -1;  // the columns that hold ink
    float peak = 0;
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

inline Cell cell_of(const fixture_font::Faces& faces, char c, bool full_width) {
    using fixture_draw::utf8_code;
    const fixture_draw::FontGlyph g = {
        full_width ? utf8_code(0xFF00 + (uint32_t)(uint8_t)c - 0x20) : (uint64_t)(uint8_t)c, (uint32_t)(uint8_t)c};
    const fixture_draw::GlyphCell gc =
        fixture_draw::glyph_cell(faces.face, faces.narrow, g, fixture_font::kCellW, fixture_font::kCellH);
    Cell out;
    out.w = gc.w;
    out.h = gc.h;
    for (uint8_t v : gc.cover) out.cover.push_back(v / 255.0f);
    out.left = out.w;
    for (int y = 0; y < out.h; y++)
        for (int x = 0; x < out.w; x++)
            if (const float v = out.at(x, y); v > 0) {
                out.left = std::min(out.left, x), out.right = std::max(out.right, x);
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
    Reader(const Shot& s, const Line& l) : shot_(s), line_(l) {
        // The ink: the colour farthest from the background in the line's rectangle.
        double far = 0;
        ink_ = l.background;
        for (int y = l.area.y; y < l.area.y + l.area.h; y++)
            for (int x = l.area.x; x < l.area.x + l.area.w; x++) {
                const uint8_t* p = pixel(x, y);
                const double d = dist2({(double)p[0], (double)p[1], (double)p[2]}, l.background);
                if (d > far) far = d, ink_ = {(double)p[0], (double)p[1], (double)p[2]};
            }
        contrast_ = std::sqrt(far);
    }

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
    // spans size / kCellH of a pixel a texel down and, as the layouts draw a cell size_x wide over
    // kCellW texels (half of both for a one-byte character), size / kCellW across.
    static double expected(const Cell& c, double x, double y, double size, int px, int py) {
        const double sx = size / fixture_font::kCellW, sy = size / fixture_font::kCellH;
        return c.sample((px + 0.5 - x) / sx - 0.5, (py + 0.5 - y) / sy - 0.5);
    }

    // The pixels a glyph is judged on: the columns of its ink, two pixels to either side, over the
    // cell's whole height (the cell's other columns may hold the neighbours' ink).
    struct Span {
        int x0, x1, y0, y1;
    };
    static Span span(const Cell& c, double x, double y, double size) {
        const double sx = size / fixture_font::kCellW, sy = size / fixture_font::kCellH;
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
        bool ok() const { return ink >= 4 && ink_seen >= 0.9 * ink && blank > 0 && blank_seen >= 0.9 * blank; }
    };

    // Ink: where the glyph's coverage is three quarters of its peak or more, the shot must show 0.35
    // or more within a pixel of it (the page is filtered and scaled). Background: over the glyph's
    // span, where no pixel within two has glyph coverage, the shot must show at most 0.3.
    Verdict judge(const Cell& c, double x, double y, double size) const {
        Verdict v;
        if (c.right < 0) return v;
        const Span s = span(c, x, y, size);
        for (int py = s.y0; py < s.y1; py++)
            for (int px = s.x0; px < s.x1; px++) {
                const double e = expected(c, x, y, size, px, py);
                if (e >= 0.75 * c.peak) {
                    double o = 0;
                    for (int dy = -1; dy <= 1; dy++)
                        for (int dx = -1; dx <= 1; dx++) o = std::max(o, coverage(px + dx, py + dy));
                    v.ink++;
                    v.ink_seen += o >= 0.35;
                    continue;
                }
                bool near = false;
                for (int dy = -2; dy <= 2 && !near; dy++)
                    for (int dx = -2; dx <= 2 && !near; dx++) near = expected(c, x, y, size, px + dx, py + dy) > 0.02;
                if (near) continue;
                v.blank++;
                v.blank_seen += coverage(px, py) <= 0.3;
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
    const uint8_t* pixel(int x, int y) const { return &shot_.px[((size_t)y * shot_.w + x) * 4]; }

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

// Reads the line's string glyph by glyph off the shot.
inline Reading reading(const std::vector<uint8_t>& px, int w, int h, const Line& line) {
    Reading out;
    out.glyphs = (int)std::count_if(line.text.begin(), line.text.end(), [](char c) { return c != ' '; });
    const Shot shot = {px, w, h};
    const Reader r(shot, line);
    if (!(r.contrast() > 60)) {
        out.faults.push_back("no ink stands out from the background in the line's rectangle");
        return out;
    }
    const fixture_font::Faces faces(QUIL_FIXTURE_FONT);
    std::vector<Cell> cells;
    for (char c : line.text) cells.push_back(cell_of(faces, c, line.full_width));

    // The size, from the first glyph: coarse over the range and the line's rectangle, then fine.
    const Box& a = line.area;
    const size_t first = line.text.find_first_not_of(' ');
    if (first == std::string::npos) {
        out.faults.push_back("the line has no glyph");
        return out;
    }
    Placement p;
    double least = 1e300;
    for (double size = line.size_min; size <= line.size_max; size += 1.0) {
        const double cw = size / fixture_font::kCellW * cells[first].w;
        const Placement q =
            r.find(cells[first], size, a.x - cw, a.x + a.w / 4.0, a.y - size / 2, a.y + a.h - size / 2, 2);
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

    // Each glyph on the same line, its ink starting where the ink of the one before ends (two pixels
    // of overlap allowed) and at most one and a half cell heights after it, one more for a space.
    const double size = p.size, sx = size / fixture_font::kCellW;
    double ink_end = 0, y = p.y, reach = 0;
    for (size_t i = first; i < line.text.size(); i++) {
        const char ch = line.text[i];
        if (ch == ' ') {
            reach += size;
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
        if (v.ok())
            out.read++;
        else
            out.faults.push_back("glyph " + std::to_string(i) + " '" + ch + "' of \"" + line.text + "\" at (" +
                                 std::to_string(q.x) + ", " + std::to_string(q.y) + "), cell height " +
                                 std::to_string(size) + ": ink " + std::to_string(v.ink_seen) + " of " +
                                 std::to_string(v.ink) + ", background " + std::to_string(v.blank_seen) + " of " +
                                 std::to_string(v.blank));
        ink_end = q.x + (c.right + 1) * sx;
        y = q.y;
        reach = 0;
    }
    return out;
}

// Reads the line's string glyph by glyph and fails for every glyph the shot does not show.
inline void expect_the_line_reads(const std::vector<uint8_t>& px, int w, int h, const Line& line) {
    const Reading g = reading(px, w, h, line);
    for (const std::string& f : g.faults) ADD_FAILURE() << f;
    EXPECT_EQ(g.read, g.glyphs) << "glyphs read of \"" << line.text << "\"";
}

}  // namespace glyph_shot
