// Engine B's screen pictures in the fixture game data: the full-screen widget pictures of the
// title's new-game menu, the extras menu, the save data screen, the music room and the options
// screen with its two dialogs, with the labels of what their screens draw over them, and the three
// looks of the title's new-game menu (the title's own files are engb_title_build.h's). Drawn at
// the output scale of the 480 x 272 virtual screen (4 texels a unit across, 1080 / 272 down).
// Header-only.
#pragma once

#include <array>
#include <cstdio>
#include <string>
#include <vector>

#include "tools/fixture_data/canvas.h"
#include "tools/fixture_data/engb_content.h"
#include "tools/fixture_data/engb_lists_content.h"

namespace fixture_content::engb_screens {

using fixture_draw::Canvas;
using fixture_draw::Face;
using fixture_draw::Rgba;
using engb::tx;
using engb::ty;

constexpr Rgba kInk{255, 255, 255, 255};

using engb_lists::widget_picture_name;
inline std::string layer_name(int image) {
    char b[32];
    snprintf(b, sizeof b, "engb/layer%04d.tex", image);
    return b;
}
// The title's widget picture and new-game menu layers, the extras menu's, the save data screen's
// and the music room's widget pictures.
constexpr int kTitleWidget = 9555, kExtrasWidget = 9558, kSaveWidget = 9559, kMusicWidget = 9700;
constexpr int kTitleLayers[3] = {9000, 9001, 9002};

// Text whose baseline is at virtual y, starting at virtual x (centred on x when centred).
inline void text_at(Canvas& c, const Face& f, double x, double y, const std::string& s, Rgba colour,
                    bool centred = false) {
    const int left = tx(x) - (centred ? f.measure(s) / 2 : 0);
    f.draw(c, left, ty(y), s, colour);
}

// A full-screen picture: a gradient, a band under the title and the title (none for a screen whose
// own pieces name it).
inline Canvas screen(const std::string& font, Rgba top, Rgba bottom, const std::string& title) {
    Canvas c(1920, 1080);
    c.vertical_gradient(top, bottom);
    c.whole("picture");
    if (title.empty()) return c;
    c.box(0, ty(10), 1920, ty(34) - ty(10), {0, 0, 0, 90});
    text_at(c, Face(font, 72), 20, 35, title, kInk);
    return c;
}

// The title's widget picture, the new-game menu's backdrop: the game's name over the screen.
inline Canvas title_widget(const std::string& font, const std::string& bold) {
    Canvas c(1920, 1080);
    c.vertical_gradient({20, 30, 80, 255}, {70, 30, 60, 255});
    for (int k = 0; k < 6; k++) c.disc(300 + 260 * k, 300 + 90 * (k % 3), 120 + 30 * k, {255, 255, 255, 20});
    text_at(c, Face(bold, 180), 240, 110, "Two Scenes", {255, 225, 140, 255}, true);
    text_at(c, Face(font, 56), 240, 140, "a new game", {220, 220, 240, 255}, true);
    c.whole("picture");
    return c;
}

// The extras menu's backdrop (9558): the menu draws its entry icons along the top from (16, 8), the
// overall completion at (440, 28) and the chosen entry's panel, badge and completion (at (288, 218))
// below; the backdrop names the screen at its bottom left and labels the overall completion left of
// its number (drawn to end at its x, three digits from 398), on the digits' baseline (texture 1's
// digits B, their cells drawn from y 28) and in a face whose ascent is their height. The chosen
// entry's completion is named by its badge, which the menu draws with it.
inline Canvas extras_widget(const std::string& font) {
    Canvas c = screen(font, {60, 40, 90, 255}, {15, 10, 30, 255}, "");
    const Face label(font, 52), digits(font, 50, 72);
    const Rgba grey{210, 210, 225, 255};
    // Their baseline in texture 1 (labelled in its cell from row ty(130)) below the top of the
    // rectangle the number reads them from (4 texels a unit down), from the number's y.
    const int baseline = ty(28) + ty(130) + (ty(145) - ty(130) + digits.ascent()) / 2 - 2 - tx(130);
    label.draw(c, tx(390) - label.measure("Overall"), baseline, "Overall", grey);
    text_at(c, Face(font, 64), 16, 262, "Extras", kInk);
    return c;
}

// The new-game menu's three looks, one a layer, each at (45, 214), of which the title shows one:
// its one entry (layer 5, before the extras have been seen), its two entries with the first
// marked (layer 6) or the second (layer 7).
inline Canvas title_layer(const std::string& font, int k) {
    Canvas c(tx(390), ty(50));
    const Face f(font, 48);
    const Rgba gold{255, 225, 140, 255}, grey{150, 150, 160, 255};
    engb::frame(c, {0, 0, 390, 50}, gold, {20, 20, 40, 230}, 6);
    engb::rims(c, 0, 0, c.w, c.h, 6);
    c.whole("fill");
    text_at(c, f, 195, 18, "Start a new game", gold, true);
    if (k == 0) {
        text_at(c, f, 195, 42, "> From the start <", kInk, true);
        return c;
    }
    text_at(c, f, 100, 42, k == 1 ? "> From the start <" : "From the start", k == 1 ? kInk : grey, true);
    text_at(c, f, 290, 42, k == 2 ? "> At the extras <" : "At the extras", k == 2 ? kInk : grey, true);
    return c;
}

// The options screen's main list (9560): its five rows' names from x 44, beside the pointer that
// ends at x 40 (rows at y 75, 96, 129, 171 and 203; each name's capitals on the middle of what
// stands right of it: the level bars drawn at (273, 75) and (273, 96), 17 units tall, "Off" and
// "On", the level's number), the tracks of the two level bars, the two-state option's two places
// (the marker's frame at 270 or 330, y 122, 30 units tall, round them) and the four-level option's
// number at x 344; the screen draws its keys along the foot.
constexpr int kLevelBaseline = 185;
constexpr int kOptionsWidget = 9560, kOffsetWidget = 9557, kButtonsWidget = 9600;
inline Canvas options_widget(const std::string& font) {
    Canvas c = screen(font, {60, 70, 40, 255}, {15, 20, 10, 255}, "Options");
    const Face f(font, 48);
    static const char* const kRows[5] = {"Music", "Sound effects", "Skip read text only", "Auto speed", "Buttons"};
    static const int kRowY[5] = {75, 96, 129, 171, 203};
    // Row 3's name and "Level" on the baseline of the level's number (drawn at y 169, its
    // baseline some 16 units lower).
    for (int r = 0; r < 5; r++) text_at(c, f, 44, kRowY[r] + (r == 3 ? kLevelBaseline - 171 : 13), kRows[r], kInk);
    for (int y : {75, 96}) {
        const engb::Cell track{270, y - 1, 445, y + 18};
        engb::frame(c, track, {200, 200, 200, 255}, {20, 20, 20, 200}, 3);
        engb::rims(c, track.x(), track.y(), track.w(), track.h(), 3);
    }
    text_at(c, f, 282, 142, "Off", kInk, true);
    text_at(c, f, 342, 142, "On", kInk, true);
    text_at(c, f, 290, kLevelBaseline, "Level", {200, 200, 200, 255}, true);
    return c;
}

// The button-value dialog (9600): the screen draws each button's icon and its command in two
// columns from x 222 and 342, y 130 to 202; the picture says what they are, above them.
inline Canvas buttons_widget(const std::string& font) {
    Canvas c = screen(font, {40, 50, 90, 255}, {10, 10, 25, 255}, "Buttons");
    const Face f(font, 40);
    text_at(c, f, 240, 92, "The story's command of each button", {200, 200, 200, 255}, true);
    text_at(c, f, 240, 112, "Press a button to change its command", {200, 200, 200, 255}, true);
    return c;
}

// The display-offset dialog (9557), stretched to 704 x 512 units and moved by the offset: a frame
// where the screen's edges lie when the offset is 0 (the picture then stands at (-32, -32)) and a
// grid to judge the move by.
inline Canvas offset_widget(const std::string& font) {
    Canvas c(1920, 1080);
    c.vertical_gradient({40, 40, 70, 255}, {10, 10, 20, 255});
    c.whole("picture");
    auto px = [](double u) { return (int)(u * 1920 / 704); };
    auto py = [](double u) { return (int)(u * 1080 / 512); };
    for (int u = 0; u <= 704; u += 32) c.box(px(u), 0, 2, 1080, {255, 255, 255, 40});
    for (int u = 0; u <= 512; u += 32) c.box(0, py(u), 1920, 2, {255, 255, 255, 40});
    const int l = px(32), t = py(32), r = px(512), b = py(304);
    for (const auto& [x, y, w, h] : {std::array<int, 4>{l, t, r - l, 6}, {l, b - 6, r - l, 6}, {l, t, 6, b - t},
                                     {r - 6, t, 6, b - t}}) {
        c.box(x, y, w, h, {255, 225, 140, 255});
        c.mark("line", x, y, w, h);
    }
    Face(font, 40).draw(c, l + 20, b - 20, "screen edge", {255, 225, 140, 255});
    return c;
}

// The music room's backdrop (9700): the words of what the room draws over it: the track counter
// (the unlocked count centred on x 408, "/", the 46 from x 436, all drawn at y 18, their baseline
// 16 lower; the "/" as large as the digits and in their colour), the page (its number at x 133,
// "/", the 7 at x 169, at y 220; each "/" midway between the 12-unit digits' cells), the column of the playlist marks left of the list's lines (units
// 6 to 26, the lines' marks at x 9) and the two boxes the room marks at (51, 251) and (132, 251):
// the track under the cursor not in the playlist (a locked track never is), and the fill key's
// next press filling the list (the press after it clears it).
// The room names its keys itself.
inline Canvas music_widget(const std::string& font) {
    Canvas c = screen(font, {70, 40, 40, 255}, {20, 10, 10, 255}, "Music room");
    const Face f(font, 48), digits(font, 72), small(font, 36);
    const Rgba grey{220, 215, 210, 255}, white{255, 255, 255, 255}, blue{180, 200, 255, 255};
    // The counter's and the page's words on their numbers' baseline (a text drawn at y 18 stands on
    // y 34, one at y 220 on y 236); the counter's nearly as tall as its digits, so that its middle
    // stays on the title's beside it.
    const Face counter(font, 64);
    text_at(c, counter, 386 - counter.measure("Tracks") / 4.0, 34, "Tracks", grey);
    text_at(c, digits, 428, 34, "/", white, true);
    text_at(c, f, 128 - f.measure("Page") / 4.0, 236, "Page", grey);
    text_at(c, digits, 157, 236, "/", blue, true);
    // The playlist marks' column, as dark as a locked line's bar over this ground.
    c.box(tx(6), ty(63), tx(20), ty(217) - ty(63), {34, 26, 30, 255});
    text_at(c, small, 16, 59, "List", grey, true);
    // The two boxes round the marks (8 units a side), each with its word after it.
    for (const auto& [x, word] : {std::pair<int, const char*>{51, "Not in list"}, {132, "Next: fill"}}) {
        const int l = tx(x - 2), t = ty(249), w = tx(12), h = ty(261) - ty(249), line = 4;
        c.box(l, t, w, line, grey);
        c.box(l, t + h - line, w, line, grey);
        c.box(l, t, line, h, grey);
        c.box(l + w - line, t, line, h, grey);
        text_at(c, small, x + 13, 259, word, grey);
    }
    return c;
}

template <class File, class Picture>
void add_pictures(std::vector<File>& f, const std::string& font, const std::string& bold, Picture picture) {
    f.push_back(picture(widget_picture_name(kTitleWidget), title_widget(font, bold)));
    for (int k = 0; k < 3; k++) f.push_back(picture(layer_name(kTitleLayers[k]), title_layer(font, k)));
    f.push_back(picture(widget_picture_name(kExtrasWidget), extras_widget(font)));
    // The save data screen's list labels its panel itself.
    f.push_back(picture(widget_picture_name(kSaveWidget), screen(font, {30, 60, 70, 255}, {10, 20, 25, 255}, "")));
    f.push_back(picture(widget_picture_name(kMusicWidget), music_widget(font)));
    f.push_back(picture(widget_picture_name(kOptionsWidget), options_widget(font)));
    f.push_back(picture(widget_picture_name(kButtonsWidget), buttons_widget(font)));
    f.push_back(picture(widget_picture_name(kOffsetWidget), offset_widget(font)));
}

}  // namespace fixture_content::engb_screens
