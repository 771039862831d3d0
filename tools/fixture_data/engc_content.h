// Engine C's part of the fixture game data set: the pictures its post-load set-up hands to its
// parts and scenes, its script program, group 1's key table and its text table. Header-only; the
// fixture builder includes it.
#pragma once

#include <string>
#include <vector>

#include "tools/fixture_data/canvas.h"
#include "tools/fixture_data/fixture_names.h"
#include "tools/pkg_build/package_build.h"

namespace fixture_content {

namespace engc {

inline void put(std::string& s, size_t at, uint64_t v, int n) {
    if (s.size() < at + n) s.resize(at + n, '\0');
    fixture_draw::put(s, at, v, n);
}

// A command: 0xFF, its length, its code, four unread bytes, the operands.
inline std::string command(uint16_t code, const std::string& operands = "") {
    std::string c(8, '\0');
    c[0] = '\xff';
    c[1] = (char)(8 + operands.size());
    put(c, 2, code, 2);
    return c + operands;
}

// Script 1: message 1 (the label its start seeks), then its end.
inline std::string script_program() {
    const std::string script = command(3, std::string(4, '\0') + '\x01') + command(2);
    std::string p(16, '\0');
    put(p, 4, 1, 4);
    put(p, 8, 1, 4);
    put(p, 12, p.size(), 4);
    return p + script;
}

inline std::string key_table() {
    const size_t n = sizeof kEngcKeys / sizeof kEngcKeys[0];
    std::string t(4 + 8 * n, '\0');
    put(t, 0, n, 4);
    for (size_t k = 0; k < n; k++) {
        put(t, 4 + 8 * k, kEngcKeys[k].key, 4);
        t[4 + 8 * k + 6] = (char)kEngcKeys[k].kind;
        t[4 + 8 * k + 7] = (char)kEngcKeys[k].sub;
    }
    return t;
}

// {i32 count; 28-byte entries {u16 id, 2, i32 text A, 8, i32 text B, i32 text C, u8 value A (the
// id's low byte), u8 value B (1), 2}; the texts}.
inline std::string text_table() {
    const size_t n = sizeof kEngcTexts / sizeof kEngcTexts[0];
    std::string t(4 + 28 * n, '\0');
    put(t, 0, n, 4);
    for (size_t i = 0; i < n; i++) {
        const size_t e = 4 + 28 * i;
        put(t, e, kEngcTexts[i].id, 2);
        const char* texts[3] = {kEngcTexts[i].a, kEngcTexts[i].b, kEngcTexts[i].c};
        const size_t at[3] = {4, 16, 20};
        for (int k = 0; k < 3; k++) {
            put(t, e + at[k], t.size(), 4);
            t += std::string(texts[k]) + '\0';
        }
        t[e + 24] = (char)kEngcTexts[i].id;
        t[e + 25] = 1;
    }
    return t;
}

// Picture k: a small gradient of its own colour with a light frame.
inline fixture_draw::Canvas picture(size_t k) {
    fixture_draw::Canvas c(64, 32);
    const uint8_t r = (uint8_t)(40 + 8 * k), g = (uint8_t)(200 - 6 * k);
    c.vertical_gradient({r, g, 120, 255}, {20, 20, 40, 255});
    c.box(0, 0, 64, 1, {255, 255, 255, 255});
    c.box(0, 31, 64, 1, {255, 255, 255, 255});
    return c;
}

}  // namespace engc

inline std::vector<package_build::File> engc_files() {
    std::vector<package_build::File> f;
    for (size_t k = 0; k < sizeof kEngcPictures / sizeof kEngcPictures[0]; k++)
        f.push_back({kEngcPictures[k], fixture_draw::tga(engc::picture(k))});
    f.push_back({kEngcScript, engc::script_program()});
    f.push_back({kEngcKeyTable, engc::key_table()});
    f.push_back({kEngcTextTable, engc::text_table()});
    return f;
}

}  // namespace fixture_content
