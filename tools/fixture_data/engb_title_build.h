// Engine B's title of the fixture data: the page viewer's 1920 x 1600 picture (two pages of the
// game's booklet) and the 208 x 60
// title element (display pixels), and effect 500, whose entries the title's two panels show: entry
// 6 the game's name sliding in from above within the first second and standing to frame 1000
// (where a button press jumps), then rising 100 pixels to make room for the menu until frame 1122,
// and standing there, looping from 1122 for 120 frames; entries 7 and 3 the main menu's five (four)
// names under their highlight icons, which come at frame 1122 and loop from there for 120 frames. The title's main menu, which chooses its first entry from its first frame,
// starts 1120 frames after the build-up or 120 after a button (the timer counts from the frame
// after the effect starts, and the menu's first frame draws one later), at the effect's frame 1122
// either way: the names come in the frame the highlight does, neither before nor after it. The widget and layer images the
// title names for its sub-menu (9555, 9000 to 9002) are engb_screens_content.h's. Header-only; the
// fixture builder includes it.
#pragma once

#include <cmath>
#include <cstdlib>
#include <map>
#include <string>
#include <vector>

#include "tools/fixture_data/canvas.h"

namespace fixture_content {
namespace engb_title {

using fixture_draw::Canvas;
using fixture_draw::Face;
using fixture_draw::Rgba;

inline const char* const kPictures[2] = {"engb/title_a.tex", "engb/title_b.tex"};
const Rgba kInk = {245, 240, 225, 255}, kGold = {240, 200, 90, 255}, kNight = {14, 18, 44, 220};

// The page viewer's picture: two pages of the game's booklet on a dark desk, one over the other,
// each a sheet of paper with its heading, its lines and its number at its foot. The viewer shows
// 1080 of its 1600 rows and scrolls the other 520 into view: the first page stands whole at the
// top, the second at the end. The sheets keep left of x 1300, clear of the keys' row at the top
// right that the pages scroll under, and of the scroll bar.
inline Canvas page(const std::string& font) {
    Canvas c(1920, 1600);
    c.vertical_gradient({24, 30, 48, 255}, {40, 30, 44, 255});
    const Rgba paper = {238, 230, 208, 255}, edge = {200, 188, 160, 255}, text = {40, 36, 52, 255};
    struct Sheet {
        int top;
        const char* heading;
        std::vector<const char*> lines;
        const char* foot;
    };
    const Sheet sheets[2] = {
        {80,
         "How to play",
         {"Left and right choose an entry of the title menu.", "A takes the entry its tile points at.",
          "X opens these pages, and up and down scroll them.", "B closes the pages.",
          "In a story, A shows its next page.", "Plus lists the keys of the story.", "In the extras, X opens the game menu."},
         "Page 1 of 2"},
        {850,
         "The title menu",
         {"New game starts a story from its beginning.", "Continue loads a game you have saved.",
          "Options set the sound and the buttons.", "Music plays the tracks you have unlocked.",
          "Exit goes back to the start-up menu."},
         "Page 2 of 2"},
    };
    const Face heading(font, 64), body(font, 36), foot(font, 32);
    for (const Sheet& k : sheets) {
        constexpr int kLeft = 120, kWidth = 1180, kHeight = 710;
        c.box(kLeft - 4, k.top - 4, kWidth + 8, kHeight + 8, edge);
        c.box(kLeft, k.top, kWidth, kHeight, paper);
        heading.draw(c, kLeft + 80, k.top + 110, k.heading, text);
        c.box(kLeft + 80, k.top + 136, kWidth - 160, 4, edge);
        for (size_t i = 0; i < k.lines.size(); i++) body.draw(c, kLeft + 80, k.top + 210 + 66 * (int)i, k.lines[i], text);
        foot.draw(c, kLeft + (kWidth - foot.measure(k.foot)) / 2, k.top + kHeight - 36, k.foot, text);
    }
    c.whole("picture");
    return c;
}

// The title element the menu draws up and right of its last entry: the edition's tag, a plate
// of the name band's colours with its words, which mark no entry of the menu.
inline Canvas element(const std::string& font) {
    Canvas c(208, 60, kGold);
    c.box(3, 3, 202, 54, kNight);
    Face(font, 30).draw_centred(c, "Version 1.0", kInk);
    c.whole("word");
    return c;
}

// The name band of entry 6 and the name strips of entries 7 and 3: each name centred over its
// highlight icon's middle, where the icon's pointer points up at it (icons 64, 58, 65, 80 and 64
// units wide at layout x 55, 135, 205, 278, 370; the short menu's at 61, 156, 257, 346), the
// plates of neighbours apart.
inline Canvas name_band(const std::string& font) {
    Canvas c(1024, 200, kNight);
    c.box(0, 0, 1024, 6, kGold);
    c.box(0, 194, 1024, 6, kGold);
    Face(font, 110).draw_centred(c, "Two Scenes", kInk);
    c.whole("picture");
    return c;
}

inline Canvas menu_names(const std::string& font, bool short_menu) {
    static const char* const kNames[5] = {"New game", "Continue", "Options", "Music", "Exit"};
    static const int kIcons[2][5] = {{55, 135, 205, 278, 370}, {61, 156, 257, 346, -1}};
    static const int kIconWidths[5] = {64, 58, 65, 80, 64};
    Canvas c(1920, 80, {0, 0, 0, 0});
    const Face f(font, 44);
    const int n = short_menu ? 4 : 5;
    for (int i = 0; i < n; i++) {
        // The plate is the name's width and 16 texels either side; the icon's middle in display
        // pixels is its layout middle times 4.
        const int w = f.measure(kNames[i]), middle = (2 * kIcons[short_menu][i] + kIconWidths[i]) * 2;
        const int left = middle - (w + 32) / 2;
        c.box(left, 8, w + 32, 64, kNight);
        f.draw(c, left + 16, 56, kNames[i], kInk);
        c.mark("word", left, 8, w + 32, 64);
    }
    return c;
}

// Effect 500's images and text, for the program's effect file (positions in display pixels; the
// keys take the tint, so that the tinting programs sample the pictures).
inline std::string effect_text() {
    std::string t =
        "image bname file bname 1024 200\nimage bmenu file bmenu 1920 80\nimage bmenu4 file bmenu4 1920 80\n"
        "effect bfx0500 bname,bmenu,bmenu4\n";
    for (int clip : {3, 6, 7})
        t += "clip " + std::to_string(clip) + " " + (clip == 6 ? "0" : clip == 7 ? "1" : "2") +
             " 4\nkey 0 0\nkey 1122 1\nkey 1241 2\n";
    // The name eases in over its first 30 frames and rises from frame 1000 to 1122, so that the
    // title moves in the two seconds after a button, before its menu takes keys; the menu's strip
    // holds below the screen until frame 1122, the first frame of the title's main menu, and
    // stands in its place from then on. All keys are alpha-blended: the band is translucent and the
    // strips are clear between their names.
    const std::string band = " bname 0 960 ";
    const std::string rest = " 1 1\nnrect 0 0 1024 200 512 100\nnflags 10\nnblend 1\n";
    t += "node - -1 -1\n"
         "nkey 0" + band + "-150" + rest + "nease 2\n" +
         "nkey 30" + band + "300" + rest +
         "nkey 1000" + band + "300" + rest + "nease 2\n" +
         "nkey 1122" + band + "200" + rest;
    for (const char* strip : {"bmenu", "bmenu4"})
        t += std::string("node - -1 -1\n") + "nkey 0 " + strip +
             " 0 0 1200 1 1\nnrect 0 0 1920 80 0 0\nnflags 10\nnease 0\nnblend 1\n" + "nkey 1122 " + strip +
             " 0 0 680 1 1\nnrect 0 0 1920 80 0 0\nnflags 10\nnblend 1\n";
    return t;
}

inline void add_effect_pictures(std::map<std::string, std::string>& pictures, const std::string& font) {
    pictures["bname"] = fixture_draw::tga(name_band(font));
    pictures["bmenu"] = fixture_draw::tga(menu_names(font, false));
    pictures["bmenu4"] = fixture_draw::tga(menu_names(font, true));
}

}  // namespace engb_title
}  // namespace fixture_content
