// Engine B's extras menu, music room and replay gallery in the fixture game data: the extras entry
// table (entries named and captioned in two-byte units, stored bit-inverted), the ten entry images,
// the extras and music room sprite sheets and the gallery's two sheets, drawn by code at four
// texels a unit across and 1080 / 272 down, their cells where the embedded data record's
// rectangles name them. Header-only.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "tools/fixture_data/canvas.h"

namespace fixture_content::engb_extras {

using fixture_draw::Canvas;
using fixture_draw::Rgba;

inline const char* const kTable = "engb/extras.bin";
inline const char* const kSheet = "engb/extras_sheet.tex";
inline const char* const kMusicSheet = "engb/music.tex";
inline const char* const kGallerySheets[2] = {"engb/gallery_a1.tex", "engb/gallery_b.tex"};
// The ten entry images (the table's entries show 0 and 1, the built-in entry 9).
inline const int kImages[10] = {0, 1, 2, 3, 4, 5, 6, 7, 8, 9};
inline std::string image_name(int i) { return "engb/extra" + std::to_string(i) + ".tex"; }

// Each ASCII character with a space as its second byte.
inline std::string wide(const std::string& ascii) {
    std::string s;
    for (char c : ascii) s += c, s += ' ';
    return s;
}

struct Entry {
    std::string name, caption;
    uint32_t program, first, last;
    uint16_t threshold, cleared_flag;
    int8_t image;
    uint8_t completion_var, group, never_listed;
    std::vector<uint16_t> required, excluding;
};

inline void put(std::string& s, size_t at, uint32_t v, int bytes) {
    for (int i = 0; i < bytes; i++) s[at + i] = (char)(v >> (8 * i));
}

inline std::string entry_bytes(const Entry& e) {
    std::string s(72 + 2 * (e.required.size() + e.excluding.size()), '\0');
    const std::string name = wide(e.name), caption = wide(e.caption);
    for (size_t k = 0; k < name.size() && k < 31; k++) s[k] = (char)~name[k];
    for (size_t k = 0; k < caption.size() && k < 15; k++) s[32 + k] = (char)~caption[k];
    put(s, 48, e.program, 4);
    put(s, 52, e.first, 4);
    put(s, 56, e.last, 4);
    put(s, 60, e.threshold, 2);
    put(s, 62, e.cleared_flag, 2);
    s[66] = (char)e.image;
    s[67] = (char)e.completion_var;
    s[68] = (char)e.group;
    s[69] = (char)e.never_listed;
    s[70] = (char)e.required.size();
    s[71] = (char)e.excluding.size();
    size_t at = 72;
    for (uint16_t f : e.required) put(s, at, f, 2), at += 2;
    for (uint16_t f : e.excluding) put(s, at, f, 2), at += 2;
    return s;
}

// The count, the offsets, then the entries one after another.
inline std::string table_of(const std::vector<Entry>& entries) {
    std::string head(4 + 4 * entries.size(), '\0'), body;
    put(head, 0, (uint32_t)entries.size(), 4);
    for (size_t i = 0; i < entries.size(); i++) {
        put(head, 4 + 4 * i, (uint32_t)(head.size() + body.size()), 4);
        body += entry_bytes(entries[i]);
    }
    return head + body;
}

// Names and captions hold at most 15 and 7 characters. The first chapter starts the story's entry 101. Three chapters over the pair table's groups 1 and 3: the first always listed, the second once
// flag 2410 is set, the third once one of the collection's unlock flags is set; and one that is
// never listed.
inline std::vector<Entry> entries() {
    return {
        {"Prologue", "Part 1", 101, 1, 1, 0, 2401, 0, 11, 2, 0, {}, {}},
        {"Harbour", "Part 2", 0, 3, 3, 0, 2402, 1, 12, 3, 0, {2410}, {}},
        {"Lantern", "Part 3", 0, 1, 3, 1, 2403, 1, 13, 4, 0, {}, {}},
        {"Unused", "None", 0, 1, 1, 0, 0, 0, 0, 5, 1, {}, {}},
    };
}
inline std::string table() { return table_of(entries()); }

inline int tx(int units) { return units * 4; }
inline int ty(int units) { return (int)(units * (1080.0 / 272.0)); }

// A panel image: 256 x 76 units in its own colour with a light frame.
inline Canvas image(int i) {
    Canvas c(tx(256), ty(76));
    c.vertical_gradient({(uint8_t)(40 + 20 * i), 70, (uint8_t)(160 - 10 * i), 255}, {10, 15, 30, 255});
    c.box(0, 0, c.w, 4, {230, 230, 240, 255});
    c.box(0, c.h - 4, c.w, 4, {230, 230, 240, 255});
    return c;
}

inline void cell(Canvas& c, int l, int t, int r, int b, Rgba colour) { c.box(tx(l), ty(t), tx(r - l), ty(b - t), colour); }

// The extras sheet: the icon (0..40), selected icon (40..80) and lock overlay (80..120) cells of
// the top row, and the six badge rows at 40 + 30 k, 80 units wide.
inline Canvas sheet() {
    Canvas c(tx(120), ty(222));
    cell(c, 0, 0, 40, 40, {70, 90, 150, 255});
    cell(c, 40, 0, 80, 40, {240, 200, 90, 255});
    cell(c, 84, 4, 116, 36, {20, 20, 20, 180});
    for (int k = 0; k < 6; k++) cell(c, 0, 40 + 30 * k, 80, 70 + 30 * k, {(uint8_t)(60 + 35 * k), 120, 200, 255});
    return c;
}

// The music room's sheet: indicators, play modes, lock and play states, the playlist mark and
// the two bars, as the embedded rectangles place them.
inline Canvas music_sheet() {
    Canvas c(tx(128), ty(124));
    const int kRects[15][4] = {{0, 0, 16, 16},   {16, 0, 32, 16},  {32, 0, 48, 16},  {48, 0, 64, 16},  {0, 16, 40, 32},
                               {40, 16, 80, 32}, {80, 16, 120, 32}, {0, 32, 40, 48},  {0, 48, 24, 72},  {24, 48, 48, 72},
                               {48, 48, 72, 72}, {72, 48, 96, 72}, {64, 0, 72, 8},   {0, 80, 127, 100}, {0, 104, 127, 124}};
    for (int i = 0; i < 15; i++) {
        const Rgba colour{(uint8_t)(40 + 14 * i), (uint8_t)(200 - 9 * i), 160, (uint8_t)(i == 14 ? 120 : 255)};
        cell(c, kRects[i][0], kRects[i][1], kRects[i][2], kRects[i][3], colour);
    }
    return c;
}

// The gallery's background (in 1920 x 1080 units, one texel each) and its frames, arrows, marks
// and scroll parts in sheet units.
inline Canvas gallery_background() {
    Canvas c(1920, 1080);
    c.vertical_gradient({30, 40, 70, 255}, {8, 10, 20, 255});
    return c;
}
inline Canvas gallery_sheet() {
    Canvas c(512, 240);
    c.box(0, 0, 240, 120, {240, 210, 120, 255});
    c.box(4, 4, 232, 112, {30, 30, 60, 255});
    c.box(0, 120, 240, 120, {120, 120, 150, 255});
    c.box(4, 124, 232, 112, {20, 20, 40, 255});
    c.box(240, 0, 40, 40, {250, 90, 90, 255});
    for (int k = 0; k < 4; k++) c.box(240 + 60 * (k % 2), 40 + 60 * (k / 2), 60, 60, {(uint8_t)(90 + 40 * k), 200, 230, 255});
    c.box(360, 0, 80, 80, {200, 200, 200, 255});
    c.box(440, 0, 40, 240, {60, 60, 80, 255});
    c.box(480, 0, 32, 64, {220, 220, 240, 255});
    return c;
}

}  // namespace fixture_content::engb_extras
