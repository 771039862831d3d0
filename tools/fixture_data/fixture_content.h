// The fixture game data set: every file of the RomFS that the default run boots on, in the game's
// own formats, made from pictures drawn by code, text rendered from a system font, synthesised
// sounds, movies encoded by code and tables of our own values. Header-only.
//
// Packages: one KD_FS_V1 image "pkg/<program>_<group>.pkg" for each of the six file groups of the
// three game programs and the first four of the start-up menu (22 images). Large pictures are
// QWPLTEX1 containers with a ZRCMP (zlib) body, small ones 32-bit TGAs; splash pictures are plain
// QWPLTEX1 containers, the loading indicator's picture (beside the games' labels) a DDS.
#pragma once

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <string>
#include <vector>

#include "tools/fixture_data/canvas.h"
#include "tools/fixture_data/fixture_font.h"
#include "tools/fixture_data/effect_build.h"
#include "tools/fixture_data/engb_content.h"
#include "tools/fixture_data/engb_extras_content.h"
#include "tools/fixture_data/engb_lists_content.h"
#include "tools/fixture_data/engb_screens_content.h"
#include "tools/fixture_data/engb_title_build.h"
#include "tools/fixture_data/engc_content.h"
#include "tools/fixture_data/fixture_names.h"
#include "tools/fixture_data/key_icons.h"
#include "tools/fixture_data/map_build.h"
#include "tools/fixture_data/p0_screens_content.h"
#include "tools/pkg_build/package_build.h"
#include "tools/pkg_build/zrcmp_build.h"
#include "runtime/fs/romfs_image.h"
#include "tools/snd_build/sound_build.h"

namespace fixture_content {

struct Inputs {
    std::string font;      // a TrueType font file
    std::string font_bold;
    std::vector<RomfsBuildFile> movies;   // under stream/movie/
    std::string engb_scripts[2];          // Engine B's assembled script programs
    std::vector<std::string> p0_scripts;  // the main game's two script program images, when given
    std::string engc_script;              // Engine C's assembled main program, when given
    std::string engc_script_b;            // and its second program
    std::string engc_scenario;            // and scenario 2's script block
    std::string engc_story;               // and scenario 1's, the title's new game
};

using fixture_draw::Canvas;
using fixture_draw::Face;
using fixture_draw::Rgba;

constexpr Rgba kWhite{255, 255, 255, 255};

inline std::string packed(const std::string& bytes) {
    return zrcmp_build::container(zrcmp_build::kZlib, zrcmp_build::zlib_payload(bytes, 9), (uint32_t)bytes.size());
}
// A picture of the data set by the name the game loads it under, and what it shows a reader.
struct NamedPicture {
    std::string name;
    fixture_draw::EncodedPicture shows;
};
// The pictures files() lists while it runs (null otherwise).
inline std::vector<NamedPicture>* g_named_pictures = nullptr;
// An effect file's pictures go by their keys ("fx:KEY"; the game names their textures "fx KEY ...").
inline void note_effect_pictures(const std::map<std::string, std::string>& pictures) {
    if (!g_named_pictures || !fixture_draw::g_picture_log) return;
    for (const auto& [key, bytes] : pictures)
        if (const auto e = fixture_draw::g_picture_log->find(bytes); e != fixture_draw::g_picture_log->end())
            g_named_pictures->push_back({"fx:" + key, e->second});
}

// Pictures are loaded whole as stored: the large ones are QWPLTEX1 containers with a compressed
// body, the small ones TGAs.
inline package_build::File picture(const std::string& name, const Canvas& c) {
    if ((size_t)c.w * c.h * 4 > 256 * 1024) return {name, fixture_draw::qwpl(c, packed)};
    return {name, fixture_draw::tga(c)};
}

// Engine B's extras menu, music room and gallery pictures.
inline std::vector<package_build::File> engb_extras_pictures(const std::string& font) {
    namespace ex = engb_extras;
    std::vector<package_build::File> f;
    for (int i : ex::kImages) f.push_back(picture(ex::image_name(i), ex::image(i, font)));
    f.push_back(picture(ex::kSheet, ex::sheet(font)));
    f.push_back(picture(ex::kMusicSheet, ex::music_sheet(font)));
    f.push_back(picture(ex::kGallerySheets[0], ex::gallery_background(font)));
    f.push_back(picture(ex::kGallerySheets[1], ex::gallery_sheet()));
    return f;
}

inline Canvas background(Rgba top, Rgba bottom, uint32_t seed) {
    Canvas c(1920, 1080);
    c.vertical_gradient(top, bottom);
    for (int k = 0; k < 7; k++) {
        const double x = (seed * 7919u + k * 337u) % 1920, y = (seed * 104729u + k * 211u) % 1080;
        c.disc(x, y, 60 + 25 * k, {255, 255, 255, (uint8_t)(24 + 6 * k)}, k % 2 ? 12 : 0);
    }
    c.whole("picture");
    return c;
}

inline Canvas label(const Face& face, int w, int h, const std::string& text, Rgba fill, Rgba ink) {
    Canvas c(w, h);
    c.box(0, 0, w, h, fill);
    face.draw_centred(c, text, ink);
    c.whole("word");
    return c;
}

// The start-up menu's 16 images by role: 0 title background, 1 bottom line, 2 pulsing line, 3 title,
// 4 selection background, 5..8 the right-hand guide (laid right to left 5, 8, a gap, 6, 7: B, "Back",
// A, "Select"), 9..14 the three items (normal, highlighted), 15 the left-hand guide (up and down
// move the highlight).
inline std::vector<Canvas> menu_canvases(const Inputs& in) {
    Face text(in.font, 40), big(in.font_bold, 150), guide(in.font, 34);
    std::vector<Canvas> im;
    im.push_back(background({12, 24, 64, 255}, {70, 20, 90, 255}, 1));
    im.push_back(label(text, 900, 60, "fixture game data: drawn by code", {0, 0, 0, 0}, {200, 200, 220, 255}));
    im.push_back(label(text, 700, 70, "PRESS ANY BUTTON", {0, 0, 0, 0}, kWhite));
    Canvas title(1400, 420);
    title.box(0, 60, 1400, 300, {0, 0, 0, 96});
    big.draw_centred(title, "quil", {255, 220, 120, 255});
    title.whole("picture");
    im.push_back(title);
    im.push_back(background({20, 50, 40, 255}, {10, 20, 30, 255}, 2));
    im.push_back(label(guide, 150, 60, "Select", {0, 0, 0, 0}, kWhite));
    // The discs stand on the dark ground of the selection screen: their rims are light.
    Canvas b7(60, 60), b8(60, 60);
    key_icons::draw(b7, in.font, 0, 0, 60, 60, "B", {220, 80, 80, 255}, true);
    key_icons::draw(b8, in.font, 0, 0, 60, 60, "A", {80, 180, 90, 255}, true);
    im.push_back(label(guide, 130, 60, "Back", {0, 0, 0, 0}, kWhite));
    im.push_back(b7);
    im.push_back(b8);
    // The three games by name, each with a line on what it holds, below the top 70 rows.
    static const char* const kGames[3][2] = {
        {"1  Harbour Night", "a story with a map, a name entry and a tour"},
        {"2  Two Scenes", "a story with saves, a gallery and music"},
        {"3  Hill, River, Mill", "a story, and the board game: X on its title"},
    };
    const Face small(in.font, 32), title_face(in.font_bold, 64);
    for (int k = 0; k < 3; k++) {
        for (int hi = 0; hi < 2; hi++) {
            Canvas c(840, 300);
            // Opaque: the background's rings stop at the panel's edge.
            c.box(0, 0, 840, 300, hi ? Rgba{240, 200, 90, 255} : Rgba{30, 30, 40, 255});
            const Rgba ink = hi ? Rgba{20, 20, 30, 255} : Rgba{170, 170, 180, 255};
            title_face.draw(c, (840 - title_face.measure(kGames[k][0])) / 2, 160, kGames[k][0], ink);
            small.draw(c, (840 - small.measure(kGames[k][1])) / 2, 232, kGames[k][1], ink);
            if (hi) c.box(0, 0, 12, 300, kWhite);
            c.whole(hi ? "highlight" : "picture");
            im.push_back(c);
        }
    }
    // The left-hand guide names the keys that move the highlight, which the right-hand one leaves
    // out.
    Canvas left(420, 60);
    p0_screens_content::draw_hint(left, guide, 10, (60 + guide.ascent() - (guide.line_height() - guide.ascent())) / 2,
                                  "\u2191\u2193: choose", {200, 200, 200, 255});
    im.push_back(left);
    return im;
}
inline std::vector<package_build::File> menu_images(const Inputs& in) {
    const std::vector<Canvas> im = menu_canvases(in);
    std::vector<package_build::File> out;
    for (int i = 0; i < kMenuImages; i++) out.push_back(picture(menu_image_name(i), im[i]));
    return out;
}

// The loading indicator's picture. The indicators draw the 192 x 32 unit band at unit rows
// 96..127 and scale its texel rectangle by the screen's factors as well (4 and 1080 / 272 on a
// 1920 x 1080 screen): the picture is 768 x 512 texels, the band's ring and word in rows 381..508.
inline Canvas loading_picture(const Inputs& in) {
    Canvas c(768, 512);
    c.box(0, 384, 768, 124, {10, 12, 30, 160});
    c.disc(64, 446, 44, kWhite, 12);
    Face(in.font_bold, 80).draw(c, 136, 476, "Loading", kWhite);
    c.mark("indicator", 0, 384, 768, 124);
    return c;
}

// A short sound: a tone of two partials under an exponential fall (effects), or a looping chord
// of 2 seconds; program 0's music selection plays its tunes (32..37) once, each 12 seconds, so that
// a tune stands while its panel is read and B stops it, and so do Engine B's music room's (1, 18).
inline std::string sound(bool effect, int p, int i, uint32_t id = 0) {
    const int rate = 32000;
    const bool selection = !effect && ((p == 0 && id >= 32 && id <= 37) || (p == 1 && (id == 1 || id == 18)));
    const size_t n = effect ? rate / 4 : rate * (selection ? 12 : 2);
    const double base = 220.0 * std::pow(2.0, (p * 3 + i * 5) / 12.0);
    std::vector<int16_t> pcm(n);
    for (size_t k = 0; k < n; k++) {
        const double t = (double)k / rate;
        const double env = effect ? std::exp(-12 * t) : 0.5;
        double v = std::sin(2 * M_PI * base * t) + (effect ? 0.5 * std::sin(4 * M_PI * base * t)
                                                           : 0.7 * std::sin(2 * M_PI * base * 1.25 * t) +
                                                                 0.6 * std::sin(2 * M_PI * base * 1.5 * t));
        pcm[k] = (int16_t)std::lround(9000 * env * v);
    }
    if (effect) return sound_build::adpcm_file({pcm}, rate);
    return sound_build::adpcm_file({pcm, pcm}, rate, 0, (uint32_t)n);
}

// A sound list: 64-byte records sorted by id {id, load slot, second slot, 0, kind}, no pool.
inline std::string sound_table(const std::vector<uint32_t>& ids, bool effect) {
    std::string out(16 + 64 * ids.size(), '\0');
    fixture_draw::put(out, 0, ids.size(), 4);
    fixture_draw::put(out, 4, 0, 4);
    fixture_draw::put(out, 8, out.size(), 4);
    fixture_draw::put(out, 12, 16, 4);
    for (size_t k = 0; k < ids.size(); k++) {
        const size_t r = 16 + 64 * k;
        fixture_draw::put(out, r, ids[k], 4);
        fixture_draw::put(out, r + 4, k, 4);
        fixture_draw::put(out, r + 8, k, 4);
        out[r + 13] = effect ? 0 : 2;
    }
    return out;
}

// The main game's picture n: a screen-sized gradient of its own colour, which tells the pictures
// apart without a word or a mark under the texts and windows the screens lay over them (the story
// shows picture 1 over the whole screen, the tour the next ones over its top left quarter, under
// the message window).
inline Canvas game_picture(int n) {
    Canvas c(480, 272);
    c.vertical_gradient({(uint8_t)(60 * n), 90, (uint8_t)(200 - 50 * n), 255}, {20, 20, 30, 255});
    c.whole("picture");
    return c;
}

// Engine C's title picture, which its title effect shows: the third game's name on a band.
inline Canvas title_picture(const Inputs& in) {
    Canvas c(1024, 256);
    c.box(0, 40, 1024, 176, {10, 14, 40, 200});
    c.box(0, 40, 1024, 6, {240, 200, 90, 255});
    c.box(0, 210, 1024, 6, {240, 200, 90, 255});
    Face(in.font_bold, 96).draw_centred(c, "Hill, River, Mill", {255, 240, 200, 255});
    c.whole("picture");
    return c;
}

// The logo Engine C's intro shows before its title.
inline Canvas logo_picture(const Inputs& in) {
    Canvas c(640, 160);
    c.disc(80, 80, 64, {240, 200, 90, 255}, 10);
    c.disc(80, 80, 30, {240, 200, 90, 255});
    Face(in.font_bold, 72).draw(c, 170, 106, "quil works", kWhite);
    c.whole("picture");
    return c;
}

// A clip that loops over frames.
inline std::string looping_clip(int id, int frames) {
    return "clip " + std::to_string(id) + "\nkey 0 1\nkey " + std::to_string(frames) + " 2\n";
}

// The nodes of the fixture's effects, around (x, y) in display pixels, or around the instance's
// own position when (0, 0). The spark: a picture of 64 x 64 texels drawn twice the size, centred,
// alpha-blended (so that its clear corners show what lies behind), that moves 160 to the right and
// fades to a quarter over its clip's first 30 frames; the sparks: a looping emitter of gold sparks
// at the point, or an empty node; the caption: the text of id text_id under the point (its top
// left 90 below it; a plain node, alpha-blended, 2 texels between letters); the grid: a 2 x 2
// colour grid of 96 x 96 centred 200 to the left. sibling: the node after it (-1: none).
namespace effect_nodes {
inline std::string at(int v) { return std::to_string(v); }
inline std::string spark(int x, int y, int sibling) {
    return "node - -1 " + at(sibling) + "\nnkey 0 spark 0 " + at(x) + " " + at(y) +
           " 2 2\nnrect 0 0 64 64 32 32\nnflags 10\nnease 2\nnblend 1\n"
           "nkey 30 spark 0 " + at(x + 160) + " " + at(y) + " 2 2\nnrect 0 0 64 64 32 32\nnflags 10\nnblend 1\n"
           "ncolour 1 1 1 0.25\n";
}
inline std::string sparks(int x, int y, bool on, int sibling) {
    return "node - -1 " + at(sibling) + "\nnkey 0 " + (on ? "sparks" : "-") + " 0 " + at(x) + " " + at(y) +
           " 1 1 0 0 -1 1\n";
}
inline std::string caption(int x, int y, int text_id, int sibling) {
    return "node - -1 " + at(sibling) + "\nnkey 0 labels 0 " + at(x) + " " + at(y + 90) + " 1 1 0 0\nnrect " +
           at(text_id) + " 2 0 0 0 0\nnblend 1\n";
}
inline std::string grid(int x, int y) {
    return "node - -1 -1\nnkey 0 - 0 " + at(x - 200) + " " + at(y) +
           " 1 1 1 0 -1 0 0\nnrect 0 0 96 96 48 48\nnflags 08\ngrid 2 2\n";
}
}  // namespace effect_nodes

// The effects' showcase of what their nodes draw: the spark, the caption, the sparks (unless
// sparks is false) and the grid, for effects no screen of the fixture shows.
inline std::string showcase(int x, int y, int text_id, bool sparks = true) {
    namespace n = effect_nodes;
    return n::spark(x, y, 1) + n::caption(x, y, text_id, 2) + n::sparks(x, y, sparks, 3) + n::grid(x, y);
}

// The spark and its sparks alone, as a flourish where an effect marks a place on a screen.
inline std::string spark_flourish(int x, int y) {
    return effect_nodes::spark(x, y, 1) + effect_nodes::sparks(x, y, true, -1);
}

// Program 0's screen effects, which its depths put under its windows and their texts: soft lights
// from two pictures, a halo (a warm glow fading to clear at its rim) and a band (a warm strip
// fading to clear above, below and at its ends).
inline Canvas p0_halo() {
    Canvas c(64, 64);
    for (int y = 0; y < 64; y++)
        for (int x = 0; x < 64; x++) {
            const double r = std::hypot(x + 0.5 - 32, y + 0.5 - 32) / 32, a = r < 1 ? (1 - r) * (1 - r) : 0;
            c.at(x, y) = {255, 230, 150, (uint8_t)std::lround(230 * a)};
        }
    c.whole("picture");
    return c;
}
inline Canvas p0_band() {
    Canvas c(256, 32);
    for (int y = 0; y < 32; y++)
        for (int x = 0; x < 256; x++) {
            const double across = 1 - std::abs(y + 0.5 - 16) / 16;
            const double along = std::min(1.0, std::min(x + 0.5, 255.5 - x) / 32);
            c.at(x, y) = {255, 225, 140, (uint8_t)std::lround(255 * across * along)};
        }
    c.whole("picture");
    return c;
}
// A node of picture pic (w x h texels anchored at (ax, ay)) at (x, y), drawn sx x sy times its
// size, alpha-blended and tinted, that dims to `dim` of its alpha half way through `frames` and
// comes back.
inline std::string p0_pulse(const std::string& pic, int w, int h, int ax, int ay, int x, int y, double sx, double sy,
                            double dim, int frames, int sibling) {
    namespace n = effect_nodes;
    char scale[64];
    snprintf(scale, sizeof scale, " %g %g\n", sx, sy);
    const std::string rect = "nrect 0 0 " + n::at(w) + " " + n::at(h) + " " + n::at(ax) + " " + n::at(ay) +
                             "\nnflags 10\nnease 2\nnblend 1\n";
    const std::string key = pic + " 0 " + n::at(x) + " " + n::at(y) + scale + rect;
    char faded[48];
    snprintf(faded, sizeof faded, "ncolour 1 1 1 %g\n", dim);
    return "node - -1 " + n::at(sibling) + "\nnkey 0 " + key + "nkey " + n::at(frames / 2) + " " + key + faded +
           "nkey " + n::at(frames) + " " + key;
}
// A once-off flash of the halo at (x, y), drawn s times its size, that swells by half and fades out
// over a clip that plays once and rests at its 60th frame, where the one-shot's ring lets it go.
inline std::string p0_flash(int x, int y, double s) {
    namespace n = effect_nodes;
    char scale[2][48];
    snprintf(scale[0], sizeof scale[0], " %g %g\n", s, s);
    snprintf(scale[1], sizeof scale[1], " %g %g\n", 1.5 * s, 1.5 * s);
    const std::string at = " 0 " + n::at(x) + " " + n::at(y), rect = "nrect 0 0 64 64 32 32\nnflags 10\nnblend 1\n";
    return "clip 1\nkey 0 0\nkey 60 8\nnode - -1 -1\nnkey 0 halo" + at + scale[0] + rect +
           "nease 2\nnkey 60 halo" + at + scale[1] + rect + "ncolour 1 1 1 0\n";
}
// The title's (kind 12, in display pixels): the lighthouse lamp's halo at (1552, 222), 192
// pixels across, pulsing over two seconds, its beam (a grid from just right of the lamp to the
// screen's right edge, 36 high, its light fading out to the right) and the version in the top left
// corner (text 3).
inline std::string p0_title_effect() {
    return looping_clip(1, 120) +
           p0_pulse("halo", 64, 64, 32, 32, 1552, 222, 3, 3, 0.6, 120, 1) +
           "node - -1 2\nnkey 0 - 0 1574 222 1 1 1 0 -1 0 0\nnrect 0 0 346 36 0 18\nnflags 08\nnblend 1\n"
           "grid 1 1 1 0.9 0.6 0.7 1 0.9 0.6 0\n"
           "node - -1 -1\nnkey 0 labels 0 24 20 1 1 0 0\nnrect 3 2 0 0 0 0\nnblend 1\n";
}
// Each game program's effect file: the effects its code names (the slot bank's default, which
// shows nothing, the splash, program 0's screen effects) and a few of its own, over item sets
// (two of them particle layers) and images drawn here.
// The scale of Engine C's logo text: its font page's cells drawn 84 pixels square.
inline std::string logo_cell_scale() {
    char s[40];
    snprintf(s, sizeof s, "%.4f %.4f", 84.0 / fixture_font::kUnitCellW, 84.0 / fixture_font::kUnitCellH);
    return s;
}

inline std::string effect_file(const Inputs& in, int p) {
    Canvas spark(64, 64), glow(32, 32);
    spark.disc(32, 32, 28, {255, 230, 150, 255});
    spark.disc(32, 32, 12, kWhite);
    // A glow laid over the place it marks: opaque over the square its disc holds.
    spark.whole("highlight");
    spark.solid_named.push_back({"solid", 13, 13, 51, 51});
    glow.disc(16, 16, 15, {120, 180, 255, 160});
    std::map<std::string, std::string> pictures = {
        {"spark", fixture_draw::tga(spark)},
        {"glow", fixture_draw::texel_bytes(glow, "rgba")},
    };
    std::string text =
        "image spark file spark 64 64\n"
        "image glow rgba glow 32 32 packed\n"
        "itemset sparks 2 spark,glow\n"
        "particles 0 0 40 0.8 120 48 16 1 0.85 0.4 1\n"   // gold sparks from a small box, every way
        "particles 1 2 10 1 40 0 0 0.5 0.7 1 1\n"        // a few slow blue ones from the point
        "itemset ring 1 glow\n"
        "particles 0 1 30 0.6 0 80 0 0.5 0.7 1 1\n"      // still blue points on a circle
        "effect fxnone\n"
        "effect splash sparks,spark,labels\n" +
        // The splash's pictures each come with clip 10 + 10 i and fade with 18 + 10 i.
        looping_clip(1, 30) + looping_clip(10, 60) + looping_clip(18, 60) + looping_clip(20, 60) +
        looping_clip(28, 60) + looping_clip(30, 60) + looping_clip(38, 60) + showcase(960, 820, 2) +
        "effect burst sparks,ring\n"
        "clip 1\nkey 0 0\nkey 20 8\n" +    // plays once and rests at 20
        showcase(0, 0, 1) +
        "texts labels 1 2 3\n"
        "text 1 effects|of|program|" + std::to_string(p) + "|fixture\n"
        "text 2 quil fx|splash|" + std::to_string(p) + "|-|-\n" +
        (p == 0 ? "text 3 ver 1.0|-|-|-|-\n" : "") +
        "programset shaders 9 0 1\n";
    // The particle program of row 0 at level 0, for Engine B and C: the program table keeps what
    // it makes for the whole run, and program 0's boot, which loads this file, gives back all it
    // takes when it is left.
    if (p != 0) text += "programset sprites 0 0 1\n";
    if (p == 0) {
        // The screen effects: the name every instance is made with and the numbers the kinds are
        // named by (this file has no particle program): the title's lamp (12); the choice's row,
        // which its request places 16 units below the chosen item's top (3), a band as wide as the
        // message window behind the item, in both the variants its kinds choose (clips 1 and 2);
        // the marked term's, at its mark (1), a small halo; the others a wide halo in the middle of
        // the screen; each pulses on a looping clip. The one-shots (6, placed where a marked term
        // starts, and 2) flash once and end.
        pictures["halo"] = fixture_draw::tga(p0_halo());
        pictures["band"] = fixture_draw::tga(p0_band());
        text += "image halo file halo 64 64\nimage band file band 256 32\n";
        for (int number = -1; number < 16; number++) {
            char name[9];
            snprintf(name, sizeof name, number < 0 ? "p0fx" : "p0fx%02d", number);
            text += std::string("effect ") + name + (number == 3 ? " band\n" : " halo,labels\n");
            if (number == 12)
                text += p0_title_effect();
            else if (number == 3)
                text += looping_clip(1, 60) + looping_clip(2, 60) +
                        p0_pulse("band", 256, 32, 128, 16, 0, -24, 6.875, 2.75, 0.6, 60, -1);
            else if (number == 1)
                text += looping_clip(1, 60) + p0_pulse("halo", 64, 64, 32, 32, 0, 0, 1.5, 1.5, 0.5, 60, -1);
            else if (number == 6)
                text += p0_flash(0, 0, 2);
            else if (number == 2)
                text += p0_flash(960, 540, 4);
            else
                text += looping_clip(1, 60) + p0_pulse("halo", 64, 64, 32, 32, 960, 540, 4, 4, 0.6, 60, -1);
        }
    }
    if (p == 1) {
        text += "effect trail ring,glow\n" + spark_flourish(0, 0) + engb_title::effect_text() +
                engb::effect_entries(spark_flourish(0, 0));
        engb_title::add_effect_pictures(pictures, in.font_bold);
        pictures["bbar"] = fixture_draw::tga(engb::choice_bar());
    }
    if (p == 2) {
        text += "reflist extras spark,ring\neffect scene extras\n";
        // The title's effect (clip 100, looping past the frame its skip jumps to): the game's name
        // over the upper middle of the screen. The logo's (clip 10): a logo that rises to the middle
        // when the title moves its effect slot up by 55 layout units. Each is one picture node, in
        // display pixels, whose key takes the tint and is alpha-blended: the effect programs that
        // sample the picture are the tinting ones, and the pictures' clear texels stay clear. The
        // effects list their pictures, so that an instance holds them.
        pictures["title"] = fixture_draw::tga(title_picture(in));
        pictures["logo"] = fixture_draw::tga(logo_picture(in));
        text += "image title file title 1024 256\nimage logo file logo 640 160\n"
                "effect fx1000 sparks,ring,title\nclip 100\nkey 0 1\nkey 1500 2\n"
                "node - -1 -1\nnkey 0 title 0 960 330 1 1\nnrect 0 0 1024 256 512 128\nnflags 10\nnblend 1\n"
                "effect fx1005 sparks,logo,labels\nclip 10\nkey 0 0\nkey 800 8\n"
                "node - -1 1\nnkey 0 logo 0 960 540 1 1\nnrect 0 0 640 160 320 80\nnflags 10\nnblend 1\n"
                // Under the logo text 2 from (875, 700), its line's ink (about 140 pixels) centred
                // under the ring and the name (their ink from 656 to 1230), and gold sparks around (960, 300). The
                // text's cells (on Engine C's font page, fixture_font::unit_file) are drawn 84
                // pixels square, as the 2D texts draw theirs, with 2 texels between letters,
                // alpha-blended, as a plain node (kind 0: no stencil test).
                "node - -1 2\nnkey 0 labels 0 875 700 " + logo_cell_scale() + " 0 0\nnrect 2 2 0 0 0 0\nnblend 1\n"
                "node - -1 -1\nnkey 0 sparks 0 960 300 1 1 0 0 -1 1\n";
    }
    note_effect_pictures(pictures);
    return effect_build::build(text, pictures).bytes;
}

// The main game's bank table: {u32 count; 8-byte entries {i32 group, 2, u8 counted 1, u8 item}},
// sorted by group and item.
inline std::string p0_bank_table() {
    const size_t n = sizeof kP0Pairs / sizeof kP0Pairs[0];
    std::string out(4 + 8 * n, '\0');
    fixture_draw::put(out, 0, n, 4);
    for (size_t i = 0; i < n; i++) {
        fixture_draw::put(out, 4 + 8 * i, (uint32_t)kP0Pairs[i].entry, 4);
        out[4 + 8 * i + 6] = 1;
        out[4 + 8 * i + 7] = (char)kP0Pairs[i].line;
    }
    return out;
}

// The main game's text table: {i32 count; 28-byte entries {u16 id, 2, i32 term, 8, i32 reading,
// i32 rest, u8 covered characters, u8 0, 2}; the strings}. A term is printed into messages and
// drawn in lists, so it is stored in full-width characters, its two readings (of the covered
// characters and of the rest) in two-byte units.
inline std::string p0_text_table() {
    const size_t n = sizeof kP0Texts / sizeof kP0Texts[0];
    std::string out(4 + 28 * n, '\0');
    fixture_draw::put(out, 0, n, 4);
    for (size_t i = 0; i < n; i++) {
        const size_t e = 4 + 28 * i;
        fixture_draw::put(out, e, kP0Texts[i].id, 2);
        const char* strings[3] = {kP0Texts[i].term, kP0Texts[i].reading, kP0Texts[i].rest};
        const size_t at[3] = {4, 16, 20};
        for (int k = 0; k < 3; k++) {
            fixture_draw::put(out, e + at[k], out.size(), 4);
            out += (k == 0 ? full_width(strings[k]) : p0_text(strings[k])) + '\0';
        }
        out[e + 24] = (char)kP0Texts[i].covered;
    }
    return out;
}

// The main game's UI atlases: every cell the screens cut from them, 4 texels a unit, on a clear
// ground: the frame styles as the button icons the prompts draw (key_icons.h), the scroll marks
// and the album's cursor as arrows, the cursors as a pointer and frames, the digits, the minus
// and the percent sign as text, the option mark's two ends as brackets, the settings gauge and the breathing bar as bands, the
// pulsing marks as discs, the scroll bar's track and knob. The frame styles' and digits' cells are
// those of the embedded game data.
inline Canvas p0_atlas(const Inputs& in, int which) {
    constexpr int S = kP0AtlasTexels / 256;
    Canvas c(kP0AtlasTexels, kP0AtlasTexels);
    auto cell = [&](int l, int t, int r, int b, Rgba colour) {
        if (r < l) std::swap(l, r);
        c.box(S * l, S * t, S * (r - l), S * (b - t), {255, 255, 255, 255});
        c.box(S * l + S, S * t + S, S * (r - l) - 2 * S, S * (b - t) - 2 * S, colour);
    };
    // A text centred in the cell, or at its left edge; px_wide, when given, widens the glyphs.
    auto text = [&](int l, int t, int r, int b, const std::string& s, int px, int px_wide = 0, bool left = false) {
        Canvas g(S * (r - l), S * (b - t));
        const Face face(in.font_bold, px, px_wide);
        if (left)
            face.draw(g, S, (g.h + face.ascent() - (face.line_height() - face.ascent())) / 2, s, kWhite);
        else
            face.draw_centred(g, s, kWhite);
        for (int y = 0; y < g.h; y++)
            for (int x = 0; x < g.w; x++) {
                const Rgba p = g.at(x, y);
                if (p.a) c.blend(S * l + x, S * t + y, p, 1);
            }
        c.shows(g, S * l, S * t);
    };
    // Frame styles 0..7 (first atlas) and 8..15 (second): 32-unit cells, each the icon of its key;
    // style 1's cell 35 units tall, its icon on the last 32 rows.
    static const int kStyles[2][8][2] = {{{0, 128}, {0, 3}, {64, 128}, {96, 128}, {128, 128}, {160, 128}, {96, 160}, {128, 160}},
                                         {{0, 96}, {32, 96}, {64, 96}, {96, 96}, {128, 96}, {160, 96}, {192, 96}, {0, 128}}};
    // A, B and X (styles 0, 2 and 3) are 30-unit discs on the last 30 rows of their cells; L and R
    // (6 and 4) are cut from 36-unit cells of the second atlas, 28-unit discs 2 units over their
    // feet (the first atlas keeps full cells of theirs). The map's bottom row draws those cells 3
    // and 5 units above its words' pen, where its top row draws Y's, a disc filling its cell, 2
    // above: so their middles stand on its letters' middle, their ink 2 units clear of the
    // screen's foot.
    for (int s = 0; s < 8; s++) {
        const int l = kStyles[which][s][0], t = kStyles[which][s][1], style = 8 * which + s;
        const int size = style == 0 || style == 2 || style == 3 ? 30 : 32;
        key_icons::draw(c, in.font_bold, S * (l + (32 - size) / 2), S * (t + 32 - size), S * size, S * size,
                        key_icons::key_of_style(style), key_icons::disc_colour(style), true);
    }
    if (which == 1)
        for (const int style : {6, 4}) {
            const int l = style == 6 ? 64 : 96;
            key_icons::draw(c, in.font_bold, S * (l + 2), S * (128 + 6), S * 28, S * 28, key_icons::key_of_style(style),
                            key_icons::disc_colour(style), true);
        }
    if (which == 0) {
        // Icons a and b, the scroll marks (more lines above, more below), which the screens centre
        // on their point: arrows up and down in their 32-unit cells. Icon c, the album's cursor
        // and the chart's pointer, which the screens draw with its bottom-right corner on the
        // point it marks: an arrow toward that corner, the rest of its cell clear.
        const Rgba arrow_ink{240, 220, 150, 255};
        for (int r = 0; r < S * 20; r++) {
            const int half = S * 12 * r / (S * 20);
            c.box(S * 208 - half, S * 70 + r, 2 * half, 1, arrow_ink);
            c.box(S * 240 - half, S * 90 - 1 - r, 2 * half, 1, arrow_ink);
        }
        // Each mark's cell is its arrow's ink, so that the mark's place is what it shows.
        c.mark("indicator", S * 208 - S * 12, S * 70, 2 * S * 12, S * 20);
        c.mark("indicator", S * 240 - S * 12, S * 70, 2 * S * 12, S * 20);
        // Icon c in the cell's own units (0..32 across and down): its head a triangle from the
        // tip at the corner (32, 32) back 14 along the diagonal and 7 to either side of it, its
        // shaft 4 wide from there to (8, 8).
        for (int y = 0; y < S * 32; y++)
            for (int x = 0; x < S * 32; x++) {
                const double u = (x + 0.5) / S, v = (y + 0.5) / S;
                const double along = (u + v) / std::sqrt(2.0), across = std::abs(u - v) / std::sqrt(2.0);
                const double tip = 64 / std::sqrt(2.0), base = tip - 14, tail = 16 / std::sqrt(2.0);
                const bool head = along >= base && along <= tip && across <= 7 * (tip - along) / 14;
                const bool shaft = along >= tail && along < base && across <= 2;
                if (head || shaft) c.box(S * 192 + x, S * 96 + y, 1, 1, {250, 250, 120, 255});
            }
        c.mark("cursor", S * 192, S * 96, S * 32, S * 32);
        // The bar, the choices' and lists' cursor: a pointer toward the item on its right (the
        // mirrored cut points left) in the cell's units 11 to 18 across and 10 to 22 down (about
        // the height of a line's capitals, on the cell's middle row), the rest clear. The screens put
        // the cell's end at the item's start (the slot form 5 units into its slot: the tip stays
        // 2 units short of the slot) and stretch the cell to 28 units, so that the flag list's and
        // the map list's cursors, whose cells start 10 units left of their lists, stand inside
        // them, nearly 3 units clear of their frames' lines, and the choices' inside the message
        // window, whose items start 24 units into it.
        for (int y = 0; y < S * 12; y++) {
            const int reach = S * 7 * std::min(y, S * 12 - 1 - y) / (S * 6);
            c.box(S * 239, S * 10 + y, reach, 1, {240, 200, 60, 255});
        }
        c.mark("pointer", S * 239, S * 10, S * 7, S * 12);
        // The option mark's ends: a left and a right bracket, the strokes 3 units thick. The
        // screens draw the left one's cell 16 units left of the span they mark and the right
        // one's at its end, and write the word they hold from 2 units into that span: each
        // bracket's ink stands a texel short of 2 units right of its cell's middle, evenly round
        // the word (whose letters' ink starts nearer its pen than it ends short of its advance).
        // The cells are drawn as tall as a line, from a unit under the word's top: the ink from
        // the cell's top down 27 of its 32 units, its middle on the capitals' middle.
        for (const int l : {192, 224}) {
            const bool left = l == 192;
            const int x = S * (l + 6) - 1;
            c.box(left ? x : x + S * 5, S * 32, S * 3, S * 27, kWhite);
            c.box(x, S * 32, S * 8, S * 3, kWhite);
            c.box(x, S * 56, S * 8, S * 3, kWhite);
            c.mark(left ? "bracket_left" : "bracket_right", x, S * 32, S * 8, S * 27);
        }
        // The settings gauge, which the screen squeezes to the level: a band lit along its top.
        for (int y = S * 208; y < S * 224; y++)
            for (int x = 0; x < S * 168; x++)
                c.at(x, y) = fixture_draw::mix({70, 200, 120, 255}, {250, 220, 90, 255}, (double)x / (S * 168));
        c.box(0, S * 208, S * 168, S * 3, {255, 255, 230, 255});
        c.mark("indicator", 0, S * 208, S * 168, S * 16);
        // The 24-unit cursor, the name entry's: a bar along the foot of its cell, under the
        // character the name row draws 2 units above the cell's top, 18 units high.
        c.box(S * 162, S * 59, S * 20, S * 3, {250, 200, 90, 255});
        c.mark("highlight", S * 162, S * 59, S * 20, S * 3);
        // The panels: the full-screen one hides what it lies over, a plain fill (a cell's rim,
        // stretched over the screen, would stand as a thick frame under what is drawn on it).
        c.box(S * 192, S * 192, S * 64, S * 64, {30, 40, 80, 255});
        cell(32, 160, 96, 208, {40, 80, 60, 230});
        cell(192, 128, 256, 192, {70, 40, 60, 230});
        c.mark("fill", S * 192, S * 192, S * 64, S * 64);
        c.mark("fill", S * 32, S * 160, S * 64, S * 48);
        c.mark("fill", S * 192, S * 128, S * 64, S * 64);
        // The breathing bar, the skip indicator: a band with two dark wedges pointing right,
        // 20 units wide and high, 4 apart, about its middle.
        c.box(0, S * 96, S * 192, S * 32, {255, 255, 255, 255});
        for (const int l : {74, 98})
            for (int x = 0; x < S * 20; x++) {
                const int half = S * 10 * (S * 20 - x) / (S * 20);
                c.box(S * l + x, S * 112 - half, 1, 2 * half, {40, 40, 50, 255});
            }
        c.mark("indicator", 0, S * 96, S * 192, S * 32);
        // The pulsing marks a and b, drawn at half size after a page's last letter: a disc in the
        // right of its 32-unit cell on its middle row, so that 6 units stand between the pen and
        // its ink and it stands 8 units high, about a capital of the page's text.
        c.disc(S * 84, S * 16, S * 8, kWhite);
        c.disc(S * 52, S * 16, S * 8, {255, 230, 150, 255});
        c.mark("marker", S * 76, S * 8, S * 16, S * 16);
        c.mark("marker", S * 44, S * 8, S * 16, S * 16);
        // The digits as tall as their 12 x 18-unit cells hold them: the numbers draw each cell
        // four fifths as wide as their pen moves, so a digit whose ink stood short of its cell
        // would stand apart from the next as a number of its own. Each hangs from its cell's top,
        // its ink inside the cell, so that its middle stands where the letters' middle of the
        // text its number goes with does (a music room row draws its number 2 units below its
        // text, 14 units high). Its word is the cell's columns over the rows its ink fills (the
        // face's advance and ascent pass the cell's edges, its ink does not).
        {
            const Face face(in.font_bold, 88, 76);
            constexpr int kRise = 6;
            for (int d = 0; d <= 10; d++) {
                const std::string s = d < 10 ? std::to_string(d) : "-";
                Canvas g(S * 12, S * 18);
                face.draw(g, (g.w - face.measure(s)) / 2, g.h - 1 - kRise, s, kWhite);
                fixture_draw::CanvasWord& word = g.words.back();
                word.l = 0, word.r = g.w, word.t = g.h, word.b = 0;
                for (int y = 0; y < g.h; y++)
                    for (int x = 0; x < g.w; x++)
                        if (g.at(x, y).a >= 128) word.t = std::min(word.t, y), word.b = std::max(word.b, y + 1);
                for (int y = 0; y < g.h; y++)
                    for (int x = 0; x < g.w; x++) {
                        const Rgba p = g.at(x, y);
                        if (p.a) c.blend(S * 16 * d + x, S * 64 + y, p, 1);
                    }
                c.shows(g, S * 16 * d, S * 64);
            }
        }
    } else {
        // The large digits, widened toward their 16-unit cells, which the numbers draw 18 apart.
        for (int d = 0; d < 10; d++) text(16 * d, 48, 16 * d + 16, 72, std::to_string(d), 80, 88);
        cell(0, 72, 16, 88, {230, 100, 100, 255});     // 16-unit cells
        cell(48, 72, 64, 88, {100, 230, 100, 255});
        c.mark("picture", 0, S * 72, S * 16, S * 16);
        c.mark("picture", S * 48, S * 72, S * 16, S * 16);
        text(160, 48, 192, 72, "%", 80, 0, true);      // the percent sign, at the left of its cell after a number
        cell(0, 192, 64, 256, {200, 160, 60, 255});    // 64-unit cells
        cell(64, 192, 128, 256, {60, 160, 200, 255});
        cell(128, 192, 192, 256, {160, 60, 200, 255});
        c.mark("picture", 0, S * 192, S * 192, S * 64);
        // The scroll bar's track and knob. The title's viewer sets the 24-unit track at x 457 of
        // the 480-unit screen: its ink stands in the cell's units 2 to 22, so that it ends inside
        // the screen and holds the knob, drawn 4 to 20 units into the cell, a unit in from the
        // frame's line on either side.
        cell(226, 48, 246, 256, {60, 60, 70, 255});
        // The knob's outline runs down its sides only: the viewer stretches it to its share of the
        // track, where a top and foot line would thicken with it.
        c.box(S * 192, S * 48, S * 16, S * 24, {255, 255, 255, 255});
        c.box(S * 192 + S, S * 48, S * 16 - 2 * S, S * 24, {220, 220, 230, 255});
        c.mark("indicator", S * 226, S * 48, S * 20, S * 208);
        c.mark("indicator", S * 192, S * 48, S * 16, S * 24);
        // The map pointer: a ring round the spot it points at, a yellow band in a dark rim, and a
        // dot at the spot; the rest clear, so that the map, a plate and its label show through
        // and around it.
        c.disc(S * 16, S * 16, S * 14, {40, 40, 20, 255}, S * 4);
        c.disc(S * 16, S * 16, S * 13, {250, 250, 120, 255}, S * 2);
        c.disc(S * 16, S * 16, S * 1.5, {250, 250, 120, 255});
        c.mark("cursor", 0, 0, S * 32, S * 32);
        cell(40, 0, 113, 44, {30, 60, 40, 220});       // the mini-map and its view
        cell(120, 0, 136, 16, {240, 240, 240, 160});
        c.mark("picture", S * 40, 0, S * 73, S * 44);
        c.mark("indicator", S * 120, 0, S * 16, S * 16);
        // The name entry's highlight: the pieces on either side of what it marks, each 8 units
        // (32 texels) that the screen draws 16 units wide: a left bracket at the right of the
        // first, a right bracket at the left of the second, their strokes 3 units thick on the
        // screen and their ends toward the marked rectangle. The screen stretches a piece over
        // 24 units from 2 below a grid row's top, whose rows stand 20 apart: the strokes fill
        // the piece's top 46 of 64 texel rows (17 of those units), so that they end before the
        // next row.
        const Rgba bracket{150, 190, 255, 255};
        constexpr int kInkRows = 46;
        for (const bool left : {true, false}) {
            const int x = S * (left ? 140 : 148), ends = left ? x + 20 : x;
            c.box(left ? x + 20 : x + 6, 0, 6, kInkRows, bracket);
            c.box(ends, 0, 12, 8, bracket);
            c.box(ends, kInkRows - 8, 12, 8, bracket);
            c.mark(left ? "bracket_left" : "bracket_right", ends, 0, 12, kInkRows);
        }
    }
    return c;
}

// The main game's map: a harbour of 960 x 544 over a tiled sea, two buildings (the lighthouse can
// be picked and shows its message), three places with a choice menu, and the general menu, their
// texts in two-byte units. The places' menus open once a term is found (flags 1 to 3) and offer
// each term found as the place's label. The layout file sets the map's size, insets the buildings' pictures and
// moves the third place. Sights sets the lighthouse's middle near y 88 zoomed in, where 96 units
// (67 on the screen) stand between the top band and the message window from y 132.
inline std::string p0_maps() {
    map_build::Map m{1, 900, 500, 1, 3, {}, {}, {}, {}, {}};
    m.sprites = {{300, 1001, 0, 0, 9000, 64, 64, 0, 0, 64, 64, 0, 0, {}, {}},
                 {303, 1002, 300, 200, 9100, 96, 96, 0, 0, 64, 64, 1, 1, {}, {}},
                 {304, 1003, 620, 320, 9100, 160, 96, 0, 0, 64, 64, 1, 0, {}, {}}};
    m.points = {{360, 180, 1, 10, 1, 1, {}, {}}, {520, 355, 1, 11, 1, 1, {}, {}}, {100, 100, 1, 12, 1, 1, {}, {}}};
    m.messages = {{1, {p0_text("The lighthouse keeps its watch."), p0_text("Its lamp turns all night.")}}};
    // The general menu (0) lists the terms found, flags 1 to 3, by their texts (text ids 1 to 3).
    // A place's menu (1) the same terms, each with the line that tells what it names (at most 22
    // characters: an entry holds 46 bytes).
    m.menus = {{0, {{1, p0_text("lantern")}, {2, p0_text("harbour")}, {3, p0_text("archive")}}},
               {1, {{2, p0_text("The boats' port")}, {1, p0_text("The beacon's light")}, {3, p0_text("The old papers")}}}};
    m.lists = {{1, {{0, 1}}}};
    return map_build::blob({m});
}
inline std::string p0_map_layout() {
    return map_build::layout({{{"SIZE", {960, 544}}, {"ELEM", {64, 64, 1002, 0, 0}}, {"ELEM", {64, 64, 1003, 0, 0}},
                               {"ELEM", {700, 300, 1012, 0, 0}}}},
                             "END ");
}
// The map's pictures: the plates' ground, the frame ring cut from units 29..67, the sea tile,
// the buildings and the overlay's wash. The map cuts its pictures in units at four texels a unit
// (the plates and the tiles (0, 0)-(64, 64), the overlay (0, 0)-(352, 199) of a sprite set to
// 360 x 204), so each is made at four texels a unit.
constexpr int kP0MapTexels = 4;
inline Canvas p0_map_picture(int k) {
    constexpr int u = kP0MapTexels;
    if (k == 0) {
        // The ring's four sides, 3 units wide round the 32-unit square from 32 to 64: the
        // frame's line.
        Canvas c(96 * u, 96 * u);
        const Rgba ring{230, 220, 180, 255};
        const int sides[4][4] = {{29, 29, 38, 3}, {29, 64, 38, 3}, {29, 32, 3, 32}, {64, 32, 3, 32}};
        for (const auto& r : sides) {
            c.box(r[0] * u, r[1] * u, r[2] * u, r[3] * u, ring);
            c.mark("line", r[0] * u, r[1] * u, r[2] * u, r[3] * u);
        }
        return c;
    }
    Canvas c(64 * u, 64 * u, {40, 50, 90, 220});
    c.box(4 * u, 4 * u, 56 * u, 56 * u, {70, 90, 150, 220});
    c.whole("fill");
    // The plate's darker rim, 4 units round its face, is its frame's line.
    c.mark("line", 0, 0, 64 * u, 4 * u);
    c.mark("line", 0, 60 * u, 64 * u, 4 * u);
    c.mark("line", 0, 0, 4 * u, 64 * u);
    c.mark("line", 60 * u, 0, 4 * u, 64 * u);
    return c;
}
inline Canvas p0_map_image(int image) {
    constexpr int u = kP0MapTexels;
    switch (image) {
    case 86: {
        Canvas c(360 * u, 204 * u);
        c.vertical_gradient({255, 255, 255, 40}, {255, 255, 255, 0});
        c.whole("picture");
        return c;
    }
    case 1001: {
        Canvas c(64 * u, 64 * u, {30, 90, 160, 255});
        c.box(0, 30 * u, 64 * u, 4 * u, {60, 130, 200, 255});
        c.whole("picture");
        return c;
    }
    case 1002: {
        // The tower stands in the picture's left half: the story sets it at the screen's left
        // edge, under the message window, where the tour's slot form writes its rows from x 30.
        Canvas c(64 * u, 64 * u);
        c.box(16 * u, 8 * u, 16 * u, 52 * u, {240, 240, 230, 255});
        c.box(12 * u, 4 * u, 24 * u, 8 * u, {230, 60, 40, 255});
        c.whole("picture");
        return c;
    }
    default: {
        Canvas c(64 * u, 64 * u);
        c.box(4 * u, 24 * u, 56 * u, 36 * u, {150, 100, 60, 255});
        c.box(0, 16 * u, 64 * u, 8 * u, {120, 40, 40, 255});
        c.whole("picture");
        return c;
    }
    }
}

// A box skin: corners and edges of the 96 x 96-unit grid, which the box draws in 32-unit cells
// outside its inner area: a frame line 3 units thick and an inner edge of 2 units between it and
// the box, next to the cells' inner sides; the rest of every cell is clear, so the frame stands as
// a thin line round the box and what lies behind shows around it (the fill covers the centre).
inline Canvas p0_box_skin(int kind) {
    constexpr int S = kP0SkinTexels / 96;
    const P0BoxColours& k = kP0BoxColours[kind];
    const Rgba border{k.border[0], k.border[1], k.border[2], k.border[3]}, edge{k.edge[0], k.edge[1], k.edge[2], k.edge[3]};
    Canvas c(kP0SkinTexels, kP0SkinTexels);
    const auto square = [&](int from, int to, Rgba colour) {   // [from, to) x [from, to), in units
        for (int y = S * from; y < S * to; y++)
            for (int x = S * from; x < S * to; x++) c.at(x, y) = colour;
    };
    square(27, 69, border);
    square(30, 66, edge);
    square(32, 64, {0, 0, 0, 0});
    // Its four sides, border and edge, are the frame's line.
    c.mark("line", S * 27, S * 27, S * 42, S * 5);
    c.mark("line", S * 27, S * 64, S * 42, S * 5);
    c.mark("line", S * 27, S * 27, S * 5, S * 42);
    c.mark("line", S * 64, S * 27, S * 5, S * 42);
    return c;
}

inline Canvas p0_box_fill(int kind) {
    const uint8_t* f = kP0BoxColours[kind].fill;
    Canvas c(kP0FillTexels, kP0FillTexels, {f[0], f[1], f[2], f[3]});
    c.whole("fill");
    c.repeats = true;   // one colour, which the boxes draw a texel a pixel
    return c;
}

// One of the main game's fonts: the glyph map by the font table's map index (ASCII, then each
// character of the Shift-JIS rows 0x81 and 0x82 that the programs' font draws, the fallback
// circle 0x81 0x9C among them, with glyph numbers of their own), the face data (cell size; font 0
// also the 16 styles' colour ramps) and the bearings of each glyph, from its cell on the programs'
// font page as the main game draws it: the page's whole cell as wide as the face's cell size, the
// pen moving by that size (one unit less for font 2) less both bearings.
inline std::vector<package_build::File> p0_font(const Inputs& in, int font) {
    const int cell = kP0FontCells[font];
    constexpr uint16_t kMapCount = 378;
    std::string map(2 + 2 * kMapCount, '\xff'), rows;
    fixture_draw::put(map, 0, kMapCount, 2);
    for (int i = 0; i < kMapCount; i++)
        if (const fixture_draw::FontGlyph* g = fixture_font::glyph_of(fixture_font::indexed_code(i))) {
            const fixture_font::Bearings b =
                fixture_font::bearings(fixture_font::faces_of(in.font), *g, cell, cell - (font == 2 ? 1 : 0), 100);
            fixture_draw::put(map, 2 + 2 * (size_t)i, rows.size() / 2, 2);
            rows += {(char)(int8_t)b.left, (char)(int8_t)b.right};
        }
    std::string bearings(2, '\0');
    fixture_draw::put(bearings, 0, rows.size() / 2, 2);
    bearings += rows;
    std::string data(font == 0 ? 16 + 16 * 16 * 4 : 16, '\0');
    fixture_draw::put(data, 0, (uint64_t)cell, 4);
    if (font == 0) {
        // Style s, level l: the level's share of full intensity (128) in the style's tint.
        static const double kTints[16][3] = {{1, 1, 1},      {1, 1, 0.4},   {0.5, 1, 1},   {1, 0.45, 0.45},
                                             {0.5, 1, 0.5},  {0.6, 0.6, 0.6}, {1, 0.7, 0.3}, {0.7, 0.6, 1},
                                             {1, 0.6, 0.9},  {0.4, 0.7, 1},  {0.9, 0.9, 0.7}, {0.3, 0.3, 0.3},
                                             {1, 0.85, 0.2}, {0.6, 1, 0.8},  {0.8, 0.5, 0.3}, {0.85, 0.85, 1}};
        for (int st = 0; st < 16; st++)
            for (int l = 0; l < 16; l++)
                for (int k = 0; k < 3; k++)
                    data[16 + 64 * (size_t)st + 4 * (size_t)l + (size_t)k] = (char)std::lround(l * 128.0 / 15.0 * kTints[st][k]);
    }
    return {{kP0FontFiles[font][0], map}, {kP0FontFiles[font][1], data}, {kP0FontFiles[font][2], bearings}};
}

// The programs' shared font (tools/fixture_data/fixture_font.h).
inline std::string fixture_font(const Inputs& in) { return fixture_font::file(in.font); }

inline std::vector<package_build::File> package_files(const Inputs& in, int g, int p) {
    std::vector<package_build::File> f;
    switch (g) {
    case 0:
    case 1: {
        const bool effect = g == 0;
        const std::vector<uint32_t> ids = sound_ids(effect, p);
        for (size_t i = 0; i < ids.size(); i++) f.push_back({sound_path(effect, p, ids[i]), sound(effect, p, (int)i, ids[i])});
        break;
    }
    case 2:
        if (p == kMenuProgram) return menu_images(in);
        f.push_back(picture(kLabelPicture, label(Face(in.font, 28), 320, 48, package_name(g, p), {30, 30, 60, 255}, kWhite)));
        f.push_back({kLoadingPicture, fixture_draw::dds(loading_picture(in))});
        // The splash sequence loads its three pictures through the running program's group 2.
        for (int k = 0; k < 3; k++) {
            static const char* const kWords[] = {"splash", "engine", "quil"};
            Canvas c(480, 272);
            c.vertical_gradient({(uint8_t)(40 + 60 * k), 30, 90, 255}, {10, 10, 20, 255});
            Face(in.font_bold, 44).draw_centred(c, kWords[k], kWhite);
            c.whole("picture");
            f.push_back({kSplashPictures[k], fixture_draw::qwpl(c)});
        }
        if (p < kMenuProgram) f.push_back({kEffectFile, effect_file(in, p)});
        if (p == 1) {
            const Canvas ui[4] = {engb::ui0(in.font), engb::ui1(in.font), engb::ui2(), engb::ui3()};
            for (int i = 0; i < 4; i++) f.push_back(picture(kEngbUiPictures[i], ui[i]));
            for (int i = 0; i < 3; i++) {
                f.push_back(picture(kEngbFillPictures[i], engb::box_fill(i)));
                f.push_back(picture(kEngbFramePictures[i], engb::box_frame(i)));
            }
            for (int i = 0; i < 4; i++) f.push_back(picture(kEngbPartPictures[i], engb::part_picture(i)));
            f.push_back(picture(engb_title::kPictures[0], engb_title::page(in.font_bold)));
            f.push_back(picture(engb_title::kPictures[1], engb_title::element(in.font_bold)));
            f.push_back(picture(kEngbChartPicture, engb::chart_picture()));
            f.push_back(picture(kEngbBoardPictures[0], engb::board_tile()));
            f.push_back(picture(kEngbBoardPictures[1], engb::board_overlay()));
            for (package_build::File& file : engb_extras_pictures(in.font_bold)) f.push_back(std::move(file));
            engb_lists::add_pictures(f, in.font, picture);
            engb_screens::add_pictures(f, in.font, in.font_bold, picture);
        }
        if (p == 2)
            for (package_build::File& file : engc_files(in.font, packed, in.engc_script, in.engc_script_b, in.engc_scenario,
                                                        in.engc_story))
                f.push_back(std::move(file));
        break;
    case 3:
        f.push_back({kMusicTable, sound_table(sound_ids(false, p), false)});
        f.push_back({kEffectTable, sound_table(sound_ids(true, p), true)});
        if (p == 0) {
            f.push_back({kP0TextTable, p0_text_table()});
            f.push_back({kP0BankTable, p0_bank_table()});
            for (int font = 0; font < 3; font++)
                for (package_build::File& file : p0_font(in, font)) f.push_back(std::move(file));
            for (int k = 0; k < 2; k++) f.push_back(picture(kP0AtlasFiles[k], p0_atlas(in, k)));
            for (int k = 0; k < 3; k++) {
                f.push_back(picture(kP0BoxSkinFiles[k], p0_box_skin(k)));
                f.push_back({kP0BoxFillFiles[k], fixture_draw::tga(p0_box_fill(k))});
            }
            for (size_t k = 0; k < in.p0_scripts.size() && k < 2; k++) f.push_back({kP0ScriptFiles[k], in.p0_scripts[k]});
            f.push_back({kP0MapFile, p0_maps()});
            f.push_back({kP0MapLayout, p0_map_layout()});
            for (int k = 0; k < 2; k++) f.push_back(picture(kP0MapPictures[k], p0_map_picture(k)));
            Canvas names(1920, 1080);   // the name entry's page
            names.vertical_gradient({30, 50, 90, 255}, {10, 15, 30, 255});
            names.box(p0_screens_content::ux(10), p0_screens_content::uy(54), p0_screens_content::ux(460),
                      p0_screens_content::uy(184), {255, 255, 255, 30});
            names.whole("picture");   // the screen writes the cursor's keys right of the grid
            f.push_back(picture(kP0NamePicture, names));
            namespace ps = p0_screens_content;
            f.push_back({kP0CollectionFile, ps::collection()});
            f.push_back(picture(kP0CollectionBackground, ps::collection_background(in.font)));
            for (int n = 1; n <= ps::album_pictures(); n++) f.push_back(picture(p0_album_name(n), ps::album(in.font, n)));
            f.push_back({kP0ScenarioFile, ps::scenarios()});
            for (int k = 0; k < 9; k++) f.push_back(picture(p0_scenario_picture(k), ps::scenario_picture(in.font_bold, k)));
            f.push_back(picture(kP0ScenarioAtlas, ps::scenario_atlas(in.font_bold)));
            f.push_back(picture(kP0MusicAtlas, ps::music_atlas(in.font_bold)));
            f.push_back(picture(kP0ReplayPictures[0], ps::replay_background(in.font_bold)));
            f.push_back(picture(kP0ReplayPictures[1], ps::replay_atlas(in.font_bold)));
            f.push_back(picture(kP0ChartTexture, ps::chart_texture()));
            for (int chapter = 1; chapter <= 9; chapter++) f.push_back({p0_chart_file(chapter), ps::chart(chapter)});
            f.push_back(picture(kP0TitleTextures[0], ps::title_viewer(in.font_bold)));
            f.push_back(picture(kP0TitleTextures[1], ps::title_badge(in.font_bold)));
            f.push_back(picture(kP0TunePictures[0], ps::tunes_panel(in.font_bold)));
            f.push_back(picture(kP0TunePictures[1], ps::tunes(in.font_bold)));
        }
        if (p == 1) {
            for (int font = 0; font < 2; font++)
                for (auto& [name, bytes] : engb::font_files(in.font, font)) f.push_back({name, bytes});
            f.push_back({kEngbPairTable, engb::pair_table()});
            f.push_back({kEngbTextTable, engb::text_table()});
            f.push_back({kEngbChartFile, engb::chart_file()});
            f.push_back({kEngbChartFile2, engb::chart_file(2)});
            f.push_back({kEngbBoardFile, engb::board_file()});
            f.push_back({engb_extras::kTable, engb_extras::table()});
            f.push_back({engb_lists::kCollectionFile, engb_lists::collection_file()});
            for (int k = 0; k < 2; k++) f.push_back({kEngbScripts[k], in.engb_scripts[k]});
        }
        break;
    case 4:
        f.push_back(picture(kLabelPicture, label(Face(in.font, 28), 320, 48, package_name(g, p), {30, 30, 60, 255}, kWhite)));
        break;
    default:
        break;
    }
    if (g == 4 && p == 0) {
        for (int n = 1; n <= kGamePictures; n++) f.push_back(picture(game_picture_name(n), game_picture(n)));
        for (int image : kP0MapImages) f.push_back(picture(p0_sprite_name(image), p0_map_image(image)));
        for (int n : kP0SlotPictures) f.push_back(picture(game_picture_name(n), p0_screens_content::screen_picture(in.font_bold, n)));
        for (int n : kP0TitlePictures) f.push_back(picture(game_picture_name(n), p0_screens_content::screen_picture(in.font_bold, n)));
        f.push_back(picture(game_picture_name(kP0TitleSheet), p0_screens_content::title_sheet(in.font_bold)));
    }
    if (g == 5 || (p == kMenuProgram && g == 3)) f.push_back({kFontFile, fixture_font(in)});
    return f;
}

// Every file of the fixture RomFS; with pictures given, the pictures that show words or marks,
// by their names in the packages.
inline std::vector<RomfsBuildFile> files(const Inputs& in, std::vector<NamedPicture>* pictures = nullptr) {
    std::map<std::string, fixture_draw::EncodedPicture> log;
    if (pictures) fixture_draw::g_picture_log = &log, g_named_pictures = pictures;
    std::vector<RomfsBuildFile> out = in.movies;
    for (int p = 0; p < kPrograms; p++)
        for (int g = 0; g < kGroups; g++)
            if (package_exists(g, p)) {
                const std::vector<package_build::File> f = package_files(in, g, p);
                if (pictures)
                    for (const package_build::File& file : f)
                        if (const auto e = log.find(file.data); e != log.end()) pictures->push_back({file.name, e->second});
                out.push_back({"pkg/" + package_name(g, p) + ".pkg", package_build::kd_image(f)});
            }
    fixture_draw::g_picture_log = nullptr;
    g_named_pictures = nullptr;
    return out;
}

}  // namespace fixture_content
