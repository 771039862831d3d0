// The button icons of the fixture game data: the icon styles the three programs' prompts draw
// beside their texts, each a disc that carries the name of the pad button it stands for (the
// README's key table names the keys of each button). The styles are shared: 0 A (confirm), 1 Plus,
// 2 B (back), 3 X, 4 R, 6 L, 9 Y, 10 Minus, 11 and 12 up and down on the D-pad; program 0 and
// Engine B go on with left and right and the left stick (15, the stick menu's centre), Engine C
// with the left stick, right stick and then left and right (15, 16) of its log view. The
// remaining styles, which no prompt draws, carry the other buttons. Header-only.
#pragma once

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <string>
#include <vector>

#include "tools/fixture_data/canvas.h"

namespace key_icons {

using fixture_draw::Canvas;
using fixture_draw::Face;
using fixture_draw::Rgba;

inline const char* const kMinus = "\u2212";
inline const char* const kUp = "\u2191";
inline const char* const kDown = "\u2193";
inline const char* const kLeft = "\u2190";
inline const char* const kRight = "\u2192";

// Program 0's frame styles and Engine B's icon styles, 0..15.
inline std::string key_of_style(int style) {
    static const char* const kKeys[16] = {"A",  "+", "B",    "X", "R",   "ZL",  "L",    "ZR",
                                          "RS", "Y", kMinus, kUp, kDown, kLeft, kRight, "LS"};
    return style >= 0 && style < 16 ? kKeys[style] : "";
}
// Engine C's glyph styles, 0..16 (13 is drawn as an effect, never from its cell).
inline std::string engc_key_of_style(int style) {
    static const char* const kKeys[17] = {"A", "+",    "B", "X",   "R",  "ZL", "L",   "ZR",  "RS",
                                          "Y", kMinus, kUp, kDown, "LS", "LS", kLeft, kRight};
    return style >= 0 && style < 17 ? kKeys[style] : "";
}

// The code points of a UTF-8 text.
inline std::vector<uint32_t> code_points(const std::string& s) {
    std::vector<uint32_t> out;
    for (size_t i = 0; i < s.size();) {
        const uint8_t b = (uint8_t)s[i];
        const int n = b < 0x80 ? 1 : b < 0xE0 ? 2 : b < 0xF0 ? 3 : 4;
        uint32_t cp = n == 1 ? b : b & (0xFF >> (n + 1));
        for (int k = 1; k < n && i + k < s.size(); k++) cp = cp << 6 | ((uint8_t)s[i + k] & 0x3F);
        out.push_back(cp);
        i += (size_t)n;
    }
    return out;
}

// The ink box of a text drawn from pen 0 on baseline 0: {left, top, right, bottom}.
struct Ink {
    int l = 0, t = 0, r = 0, b = 0;
};
inline Ink ink_of(const Face& f, const std::string& text) {
    Ink k{1 << 20, 1 << 20, -(1 << 20), -(1 << 20)};
    int pen = 0;
    for (uint32_t cp : code_points(text)) {
        const FT_GlyphSlot g = f.glyph(cp);
        if (g->bitmap.width > 0) {
            k.l = std::min(k.l, pen + g->bitmap_left);
            k.r = std::max(k.r, pen + g->bitmap_left + (int)g->bitmap.width);
            k.t = std::min(k.t, -g->bitmap_top);
            k.b = std::max(k.b, -g->bitmap_top + (int)g->bitmap.rows);
        }
        pen += (int)(g->advance.x >> 6);
    }
    return k;
}

// A UTF-8 text whose ink is centred on (cx, cy).
inline void draw_centred(Canvas& c, const Face& f, double cx, double cy, const std::string& text, Rgba ink) {
    const Ink k = ink_of(f, text);
    int pen = (int)std::lround(cx - (k.l + k.r) / 2.0);
    const int base = (int)std::lround(cy - (k.t + k.b) / 2.0);
    if (fixture_draw::g_text_log) fixture_draw::g_text_log->push_back({c.px.data(), text, pen + k.l, base + k.t, pen + k.r, base + k.b});
    c.words.push_back({text, pen + k.l, base + k.t, pen + k.r, base + k.b});
    for (uint32_t cp : code_points(text)) {
        const FT_GlyphSlot g = f.glyph(cp);
        for (unsigned r = 0; r < g->bitmap.rows; r++)
            for (unsigned x = 0; x < g->bitmap.width; x++)
                c.blend(pen + g->bitmap_left + (int)x, base - g->bitmap_top + (int)r, ink,
                        g->bitmap.buffer[r * g->bitmap.pitch + x] / 255.0);
        pen += (int)(g->advance.x >> 6);
    }
}

// The largest face (in pixels, at most `px`) whose ink of the text fits w x h.
inline int fitting_size(const std::string& font, const std::string& text, int px, int w, int h) {
    for (; px > 6; px--) {
        const Ink k = ink_of(Face(font, px), text);
        if (k.r - k.l <= w && k.b - k.t <= h) break;
    }
    return px;
}

// The light edge of a disc that stands on dark ground: light, and clear of its label's white.
inline constexpr Rgba kLightEdge{190, 195, 185, 255};

// A button icon in the texel box (x, y, w, h): a disc of the given colour (kept clear of white,
// so the label is the only white in it) with the key's name in white over it; its rim dark, or
// light where the icon stands on dark ground.
inline void draw(Canvas& c, const std::string& font, int x, int y, int w, int h, const std::string& key, Rgba disc,
                 bool light_edge = false) {
    const double r = std::min(w, h) / 2.0 - std::max(1, std::min(w, h) / 32);
    c.disc(x + w / 2.0, y + h / 2.0, r, disc);
    c.disc(x + w / 2.0, y + h / 2.0, r, light_edge ? kLightEdge : Rgba{0, 0, 0, 120}, std::max(2.0, r / 8));
    const int room = (int)(r * (key.size() > 1 && code_points(key).size() > 1 ? 1.3 : 1.1));
    const Face f(font, fitting_size(font, key, (int)(r * 1.3), room, (int)(r * 1.1)));
    draw_centred(c, f, x + w / 2.0, y + h / 2.0, key, {255, 255, 255, 255});
    c.mark("icon", x, y, w, h);
}

// The discs' colours by style: a few dark tones, so that neighbours differ.
inline Rgba disc_colour(int style) {
    static const Rgba kTones[4] = {{60, 90, 150, 255}, {130, 60, 70, 255}, {50, 110, 70, 255}, {110, 80, 140, 255}};
    return kTones[style % 4];
}

}  // namespace key_icons
