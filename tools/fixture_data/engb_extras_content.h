// Engine B's extras menu, music room and replay gallery in the fixture game data: the extras entry
// table (entries named and captioned in two-byte units, stored bit-inverted), the ten entry images,
// the extras and music room sprite sheets and the gallery's two sheets, drawn by code: the
// pictures the menus draw keeping their proportions at four texels a unit both ways, the others at
// four across and 1080 / 272 down; their cells where the embedded data record's rectangles name
// them. Header-only.
#pragma once

#include <cmath>
#include <cstdint>
#include <string>
#include <vector>

#include "tools/fixture_data/canvas.h"
#include "tools/fixture_data/key_icons.h"

namespace fixture_content::engb_extras {

using fixture_draw::Canvas;
using fixture_draw::Face;
using fixture_draw::Rgba;

inline const char* const kTable = "engb/extras.bin";
inline const char* const kSheet = "engb/extras_sheet.tex";
inline const char* const kMusicSheet = "engb/music.tex";
inline const char* const kGallerySheets[2] = {"engb/gallery_a1.tex", "engb/gallery_b.tex"};
// The ten entry images (the table's entries show 0, 1 and 2, the built-in entry 9).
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

// Names and captions hold at most 15 and 7 characters. The first chapter is the story: it starts
// the story's entry 101 and counts the counted groups 101..199, whose items are its scenes' pages.
// Two chapters over the pair table's groups 1 and 3: the first listed once flag 2410 is set, the
// second once one of the collection's unlock flags is set; and one that is never listed.
inline std::vector<Entry> entries() {
    return {
        {"Prologue", "Part 1", 101, 101, 199, 0, 2401, 0, 11, 2, 0, {}, {}},
        {"Harbour", "Part 2", 0, 3, 3, 0, 2402, 1, 12, 3, 0, {2410}, {}},
        {"Lantern", "Part 3", 0, 1, 3, 1, 2403, 2, 13, 4, 0, {}, {}},
        {"Unused", "None", 0, 1, 1, 0, 0, 0, 0, 5, 1, {}, {}},
    };
}
inline std::string table() { return table_of(entries()); }

inline int tx(double units) { return (int)(units * 4); }
inline int ty(int units) { return (int)(units * (1080.0 / 272.0)); }

// The entry images' titles by image index: the table's three chapters and the built-in gallery
// entry (9); the other images are left to chapters the table may add.
inline std::string image_title(int i) {
    static const char* const kTitles[10] = {"Prologue", "Harbour", "Lantern", "Chapter 4", "Chapter 5",
                                            "Chapter 6", "Chapter 7", "Chapter 8", "Chapter 9", "Replays"};
    return i >= 0 && i < 10 ? kTitles[i] : "";
}

// A panel image: 256 x 76 units in its own colour with a light frame, the entry's title and a
// small scene along its foot. The menu draws it keeping its proportions, at 4 texels a unit both
// ways.
inline Canvas image(int i, const std::string& font) {
    Canvas c(tx(256), tx(76));
    c.vertical_gradient({(uint8_t)(40 + 20 * i), 70, (uint8_t)(160 - 10 * i), 255}, {10, 15, 30, 255});
    for (int x = 0; x < c.w; x++) {
        const int top = c.h - 70 + (int)(24 * std::sin(x / 90.0 + i));
        c.box(x, top, 1, c.h - top, {(uint8_t)(30 + 10 * i), 90, 60, 255});
    }
    c.box(0, 0, c.w, 4, {230, 230, 240, 255});
    c.box(0, c.h - 4, c.w, 4, {230, 230, 240, 255});
    c.mark("line", 0, 0, c.w, 4);
    c.mark("line", 0, c.h - 4, c.w, 4);
    const Face f(font, 110);
    const std::string title = image_title(i);
    f.draw(c, (c.w - f.measure(title)) / 2, 150, title, {250, 245, 230, 255});
    c.whole("picture");
    return c;
}

// A cell of a sheet the menus draw keeping its proportions: 4 texels a unit both ways.
inline void cell(Canvas& c, int l, int t, int r, int b, Rgba colour) { c.box(tx(l), tx(t), tx(r - l), tx(b - t), colour); }

// An entry's icon in the 32-unit square from unit (l, t): a framed ground with a page on it, its
// lines of text.
inline void entry_icon(Canvas& c, int l, int t, Rgba ground, Rgba rim, Rgba page, Rgba lines) {
    const int x = tx(l), y = tx(t), s = tx(32);
    c.box(x, y, s, s, rim);
    c.box(x + 6, y + 6, s - 12, s - 12, ground);
    c.box(x + 36, y + 20, 56, 88, page);
    for (int k = 0; k < 4; k++) c.box(x + 44, y + 36 + 16 * k, k == 3 ? 24 : 40, 6, lines);
}

// The extras sheet: the icon (0..40), selected icon (40..80) and lock overlay (80..120) cells of
// the top row, and the six badge rows at 40 + 30 k, 80 units wide. The menu draws the 40-unit
// cells 32 units apart, so each holds its art in its middle 32 units, clear round it: an icon does
// not lie over its neighbour's. An icon is an entry's page on a dim framed ground, unlit; the
// selected one the same page lit, on gold in a brighter gold frame. The overlay of an entry not
// yet begun is a padlock beside the icon's page, inside its frame, clear elsewhere: over the
// selected icon it leaves it lit. A badge, in its grade's colour, names the chosen entry's completion that
// the menu draws under it, and comes and goes with it.
inline Canvas sheet(const std::string& font) {
    Canvas c(tx(120), tx(222));
    entry_icon(c, 4, 4, {38, 44, 66, 255}, {72, 80, 104, 255}, {112, 118, 134, 255}, {56, 62, 84, 255});
    entry_icon(c, 44, 4, {240, 200, 90, 255}, {255, 225, 120, 255}, {255, 252, 240, 255}, {150, 110, 40, 255});
    // The padlock: a shackle ring over a body, 8 units wide, beside the page and inside the
    // icon's frame, dark rimmed.
    const Rgba lock_rim = {20, 20, 28, 255}, lock_body = {200, 205, 215, 255};
    c.disc(tx(108), tx(23), tx(3), lock_rim, tx(1.5));
    c.disc(tx(108), tx(23), tx(2.5), lock_body, tx(0.5));
    cell(c, 104, 24, 112, 32, lock_rim);
    cell(c, 105, 25, 111, 31, lock_body);
    c.box(tx(108) - 3, tx(27), 6, tx(2), lock_rim);
    c.mark("picture", tx(4), tx(4), tx(32), tx(32));
    c.mark("cursor", tx(44), tx(4), tx(32), tx(32));
    c.mark("indicator", tx(104), tx(19), tx(8), tx(13));
    const Face caption(font, 40);
    for (int k = 0; k < 6; k++) {
        cell(c, 0, 40 + 30 * k, 80, 70 + 30 * k, {(uint8_t)(60 + 35 * k), 120, 200, 255});
        caption.draw(c, (tx(80) - caption.measure("This story")) / 2, tx(40 + 30 * k) + (tx(30) + caption.ascent()) / 2 - 2,
                     "This story", {0, 0, 0, 255});
        c.mark("picture", tx(0), tx(40 + 30 * k), tx(80), tx(30));
    }
    return c;
}

// The music room's sheet (drawn keeping its proportions, 4 texels a unit both ways), its cells
// where the embedded rectangles place them: the play and stop indicators (a triangle and a square,
// dim and lit: 0, 1; 2, 3; the room names their keys in its own row), the play modes' names (4..7: once, all,
// repeat, shuffle; 12 units tall), the cursor track's lock, closed and open (8, 9), playing and paused (10, 11),
// the playlist mark (12), the locked line's dark bar (13) and the cursor's light bar (14).
inline Canvas music_sheet(const std::string& font) {
    Canvas c(tx(128), tx(124));
    const Rgba ink{240, 235, 220, 255}, panel{40, 30, 60, 230};
    for (int k = 0; k < 4; k++) {
        const int x = tx(16 * k), w = tx(16);
        const Rgba mark = k % 2 ? Rgba{255, 200, 90, 255} : Rgba{110, 105, 120, 255};
        cell(c, 16 * k, 0, 16 * k + 16, 16, panel);
        if (k < 2) {   // play: a triangle pointing right
            for (int col = 0; col < w / 2; col++) {
                const int half = (w / 2 - col) / 2;
                c.box(x + w / 4 + col, w / 2 - half, 1, 2 * half + 1, mark);
            }
        } else {   // stop: a square
            c.box(x + w / 4, w / 4, w / 2, w / 2, mark);
        }
        c.mark("indicator", x, 0, w, w);
    }
    static const char* const kModes[4] = {"Once", "All", "Repeat", "Shuffle"};
    const Face f(font, 40);
    for (int k = 0; k < 4; k++) {
        const int l = k < 3 ? 40 * k : 0, t = k < 3 ? 16 : 32;
        cell(c, l, t, l + 40, t + 12, panel);
        f.draw(c, tx(l) + (tx(40) - f.measure(kModes[k])) / 2, tx(t) + tx(12) / 2 + 14, kModes[k], ink);
        c.mark("indicator", tx(l), tx(t), tx(40), tx(12));
    }
    for (int k = 0; k < 4; k++) {
        const int l = 24 * k, x = tx(l), y = tx(48), w = tx(24), h = tx(24);
        cell(c, l, 48, l + 24, 72, panel);
        c.mark("indicator", x, y, w, h);
        if (k < 2) {   // a padlock, its shackle open when the track is unlocked
            c.box(x + 24, y + 44, 48, 36, ink);
            c.box(x + 30, y + 14 - (k ? 8 : 0), 8, 30, ink);
            c.box(x + (k ? 30 : 58), y + 14 - (k ? 8 : 0), 8, k ? 8 : 30, ink);
            c.box(x + 30, y + 14 - (k ? 8 : 0), 36, 8, ink);
        } else if (k == 2) {   // playing: a triangle pointing right
            for (int col = 0; col < w / 2; col++) {
                const int half = (w / 2 - col) * (h / 2) / (w / 2) / 2;
                c.box(x + w / 4 + col, y + h / 2 - half, 1, 2 * half + 1, ink);
            }
        } else {   // paused: two bars
            c.box(x + 28, y + 24, 12, h - 48, ink);
            c.box(x + 56, y + 24, 12, h - 48, ink);
        }
    }
    c.disc(tx(68), tx(4), 12, {255, 210, 90, 255});   // the playlist mark
    c.mark("indicator", tx(64), 0, tx(8), tx(8));
    // The locked line's bar, clear in its first 20 of 299 units: drawn over a line it starts where
    // the cursor's bar does, right of the playlist marks' column.
    c.box(tx(8.5), tx(80), tx(127) - tx(8.5), tx(20), {30, 28, 36, 200});
    // The cursor's bar, between two bright lines: a deep amber, on which the room's pale blue reads.
    cell(c, 0, 104, 127, 124, {125, 70, 22, 200});
    c.box(0, tx(104), tx(127), 6, {255, 235, 170, 255});
    c.box(0, tx(124) - 6, tx(127), 6, {255, 235, 170, 255});
    c.mark("highlight", tx(8.5), tx(80), tx(127) - tx(8.5), tx(20));
    c.mark("highlight", 0, tx(104), tx(127), tx(20));
    return c;
}

// The gallery's background (in 1920 x 1080 units, one texel each) and its frames, arrows, marks
// and scroll parts in sheet units.
inline Canvas gallery_background(const std::string& font) {
    Canvas c(1920, 1080);
    c.vertical_gradient({30, 40, 70, 255}, {8, 10, 20, 255});
    // The "/" between the unlocked count, whose digits end at x 447 (of 480 units), and the total,
    // from x 451 (both at y 5).
    const Face f(font, 60);
    f.draw(c, tx(449) - f.measure("/") / 2, ty(5) + 52, "/", {230, 230, 240, 255});
    c.whole("picture");
    return c;
}
inline Canvas gallery_sheet() {
    Canvas c(512, 240);
    c.box(0, 0, 240, 120, {240, 210, 120, 255});
    c.box(4, 4, 232, 112, {30, 30, 60, 255});
    c.box(0, 120, 240, 120, {120, 120, 150, 255});
    c.box(4, 124, 232, 112, {20, 20, 40, 255});
    for (int y : {0, 120}) {   // the two entry frames' rims
        c.mark("line", 0, y, 240, 4);
        c.mark("line", 0, y + 116, 240, 4);
        c.mark("line", 0, y, 4, 120);
        c.mark("line", 236, y, 4, 120);
    }
    c.box(240, 0, 40, 40, {250, 90, 90, 255});
    for (int k = 0; k < 4; k++) c.box(240 + 60 * (k % 2), 40 + 60 * (k / 2), 60, 60, {(uint8_t)(90 + 40 * k), 200, 230, 255});
    c.box(360, 0, 80, 80, {200, 200, 200, 255});
    c.box(440, 0, 40, 240, {60, 60, 80, 255});
    c.box(480, 0, 32, 64, {220, 220, 240, 255});
    c.mark("picture", 0, 0, 240, 240);
    c.mark("indicator", 240, 0, 120, 160);
    c.mark("picture", 360, 0, 80, 80);
    c.mark("indicator", 440, 0, 72, 240);
    return c;
}

}  // namespace fixture_content::engb_extras
