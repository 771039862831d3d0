// The programs' shared bitmap font of the fixture game data: its glyphs and cell sizes, rendered
// from a system font with FreeType (tools/fixture_data/canvas.h). Header-only.
#pragma once

#include <string>
#include <vector>

#include "tools/fixture_data/canvas.h"

namespace fixture_font {

constexpr int kPixels = 20, kCellW = 24, kCellH = 28, kColumns = 16;

// ASCII, then the full-width forms and the symbols the engines' texts use (the two-byte characters
// of the game data's Shift-JIS table), each full-width form drawn as its ASCII character and a
// symbol the face lacks as a look-alike.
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
    return g;
}

// The face and its narrowed form for the single-byte glyphs.
struct Faces {
    fixture_draw::Face face, narrow;
    explicit Faces(const std::string& path)
        : face(path, kPixels), narrow(path, kPixels, fixture_draw::narrow_em(path, kPixels, kCellW / 2)) {}
};

inline std::string file(const std::string& path) {
    const Faces f(path);
    return fixture_draw::bitmap_font(f.face, f.narrow, glyphs(), kCellW, kCellH, kColumns);
}

}  // namespace fixture_font
