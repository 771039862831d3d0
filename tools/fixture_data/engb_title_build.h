// Engine B's title of the fixture data: the page viewer's 1920 x 1600 picture and the 208 x 60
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

inline Canvas page(const std::string& font) {
    Canvas c(1920, 1600);
    c.vertical_gradient({30, 60, 110, 255}, {90, 40, 70, 255});
    for (int y = 100; y < c.h; y += 300) c.box(0, y, c.w, 6, kGold);
    Face(font, 120).draw_centred(c, "Two Scenes: the pages", kInk);
    c.whole("picture");
    return c;
}

inline Canvas element(const std::string& font) {
    Canvas c(208, 60, kNight);
    c.box(0, 0, 208, 3, kGold);
    Face(font, 30).draw_centred(c, "Two Scenes", kInk);
    c.whole("picture");
    return c;
}

// The name band of entry 6 and the name strips of entries 7 and 3: each name centred at its
// highlight icon's middle (icons 64 units wide at layout x 55, 135, 205, 278, 370; the short
// menu's at 61, 156, 257, 346).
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
    Canvas c(1920, 80, {0, 0, 0, 0});
    const Face f(font, 44);
    for (int i = 0; i < (short_menu ? 4 : 5); i++) {
        const int centre = (kIcons[short_menu][i] + 32) * 4, w = f.measure(kNames[i]);
        c.box(centre - w / 2 - 16, 8, w + 32, 64, kNight);
        f.draw(c, centre - w / 2, 56, kNames[i], kInk);
        c.mark("word", centre - w / 2 - 16, 8, w + 32, 64);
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
