// Hand-built font files: the header, the glyph table (its count in the header record), and a page
// header before the page image, by default a 2 x 2 colour-mapped TGA (indices 1 to 4).
#pragma once

#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

namespace font_fixture {

inline void put16(std::string& s, size_t at, uint32_t v) {
    s[at] = (char)v;
    s[at + 1] = (char)(v >> 8);
}
inline void put32(std::string& s, size_t at, uint32_t v) {
    for (int i = 0; i < 4; i++) s[at + i] = (char)(v >> (8 * i));
}

struct Glyph {
    uint64_t code;
    uint32_t cell;
    uint16_t width;
    int16_t left = 0;
    int16_t height = 0;   // a vertical offset for fonts without glyph boxes
    uint8_t align = 0;
};

// TGA images of w x h: 8-bit grey (type 3), and colour-mapped with a ramp of 256 grey 24-bit
// entries; the texel bytes as given (bottom row first).
inline std::string grey_tga(uint16_t w, uint16_t h, const std::string& texels, uint8_t depth = 8) {
    std::string tga(18, '\0');
    tga[2] = 3;
    put16(tga, 12, w);
    put16(tga, 14, h);
    tga[16] = (char)depth;
    return tga + texels;
}
inline std::string indexed_tga(uint16_t w, uint16_t h, const std::string& indices) {
    std::string tga(18, '\0');
    tga[1] = 1;
    tga[2] = 1;
    put16(tga, 5, 256);
    tga[7] = 24;
    put16(tga, 12, w);
    put16(tga, 14, h);
    tga[16] = 8;
    for (int k = 0; k < 256; k++) tga.append(3, (char)k);
    return tga + indices;
}

inline std::string font_file(uint16_t pw, uint16_t ph, uint16_t cw, uint16_t ch, const std::vector<Glyph>& glyphs,
                             int32_t count = -1, uint8_t shift_jis = 0,
                             const std::string& page_image = indexed_tga(2, 2, "\x01\x02\x03\x04")) {
    std::string table(24 * (glyphs.size() + 1), '\0');
    put32(table, 8, count < 0 ? (uint32_t)glyphs.size() : (uint32_t)count);
    for (size_t i = 0; i < glyphs.size(); i++) {
        const size_t at = 24 * (i + 1);
        put32(table, at, glyphs[i].cell);
        put16(table, at + 4, glyphs[i].width + 2);
        table[at + 6] = (char)glyphs[i].align;
        memcpy(&table[at + 8], &glyphs[i].code, 8);
        put16(table, at + 16, (uint16_t)glyphs[i].left);
        put16(table, at + 18, glyphs[i].width);
        put16(table, at + 20, (uint16_t)glyphs[i].height);
    }
    std::string s(16, '\0');
    put16(s, 0, pw);
    put16(s, 2, ph);
    put16(s, 4, cw);
    put16(s, 6, ch);
    put16(s, 8, 1);
    s[10] = (char)shift_jis;
    put32(s, 12, (uint32_t)table.size());
    std::string page(16, '\0');
    put32(page, 8, 0);
    return s + table + page + page_image;
}

}  // namespace font_fixture
