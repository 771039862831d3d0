// The main game's later screens in the fixture set: the collection list (200 entries, a few with
// their pictures), the scenario list of nine scenarios, the scene chart of each chapter, and the
// screens' pictures and atlases, drawn by code with their texts rendered from the fixture fonts.
// The cells match the embedded game data's. Header-only.
#pragma once

#include <string>
#include <vector>

#include "tools/fixture_data/canvas.h"
#include "tools/fixture_data/fixture_names.h"
#include "tools/fixture_data/p0_lists_build.h"

namespace p0_screens_content {

using fixture_draw::Canvas;
using fixture_draw::Face;
using fixture_draw::Rgba;
namespace lb = p0_lists_build;

constexpr Rgba kInk{255, 255, 255, 255};

// Texts of the main game's encoding: each character followed by a space.
inline std::string text(const std::string& ascii) {
    std::string out;
    for (char c : ascii) out += std::string{c, ' '};
    return out;
}

inline Canvas labelled(int w, int h, Rgba top, Rgba bottom, const std::string& font, int px, const std::string& s) {
    Canvas c(w, h);
    c.vertical_gradient(top, bottom);
    if (!s.empty()) Face(font, px).draw_centred(c, s, kInk);
    return c;
}

// Entries 1..200 carry flags 1..200 and belong to scenarios 1..3; every tenth has a picture of
// two strips and a text of eight lines.
inline std::string collection() {
    std::vector<lb::CollectionEntry> e;
    for (int i = 0; i < 200; i++) {
        lb::CollectionEntry x{i + 1, (uint16_t)(1 + i % 3), 0, {}, text("Find " + std::to_string(i + 1)), {}};
        if (i % 10 == 0) {
            x.picture = (int16_t)(1 + i / 10);
            x.strips = {{0, 20, 0, 0, 0}, {0, 120, 1, 0, 76}};
            for (int k = 0; k < 8; k++) x.lines.push_back(text("Line " + std::to_string(k + 1) + " of find " + std::to_string(i + 1)));
        } else {
            x.lines = {text("A find of the harbour."), text("Kept in the album.")};
        }
        e.push_back(x);
    }
    return lb::collection(e);
}
inline int album_pictures() { return 20; }

// Nine scenarios with keys 1..9 over the completion groups 201..209; scenario 1 is open from the
// start, the others once the one before is completed (flags 2301 + key).
inline std::string scenarios() {
    std::vector<lb::ScenarioEntry> e;
    static const char* const kNames[9] = {"Harbour", "Market", "Lighthouse", "Storm", "Calm", "Night", "Road", "Hill", "Home"};
    for (int k = 0; k < 9; k++) {
        lb::ScenarioEntry x{text(kNames[k]), text("Part " + std::to_string(k + 1)), (uint32_t)(1 + k), 201 + k, 201 + k,
                            0, (uint16_t)(2302 + k), (int8_t)k, (uint8_t)(11 + k % 4), (uint8_t)(k + 1), 0, {}, {}};
        if (k > 0) x.required = {(uint16_t)(2301 + k)};
        e.push_back(x);
    }
    return lb::scenarios(e);
}

// Chapter n's chart: a column of n + 2 scene nodes (scene ids 1000 n + k) joined to the one above.
inline std::string chart(int chapter) {
    std::vector<lb::ChartNode> nodes;
    for (int k = 0; k < chapter + 2; k++) {
        lb::ChartNode n{(uint16_t)(100 * chapter + k), (int16_t)(40 + 60 * (k % 3)), (int16_t)(30 + 50 * k), 30000, 48,
                        24, {0, (int16_t)(16 * (k % 8)), 32, (int16_t)(16 * (k % 8) + 12)}, 0, 0, {}, {}};
        n.a = {1000 * chapter + k};
        if (k > 0) n.b = {1000 * chapter + k - 1};
        nodes.push_back(n);
    }
    return lb::chart("CHRT", 240, nodes);
}

inline Canvas collection_background(const std::string& font) {
    Canvas c = labelled(480, 272, {30, 40, 70, 255}, {10, 12, 24, 255}, font, 20, "");
    for (int r = 0; r < 2; r++) c.box(34, 28 + 102 * r + (r ? 12 : 0), 408, 94, {255, 255, 255, 24});
    return c;
}
inline Canvas album(const std::string& font, int n) {
    return labelled(480, 152, {(uint8_t)(40 + 9 * n), 80, 120, 255}, {20, 30, 40, 255}, font, 40,
                    "Album " + std::to_string(n));
}
inline Canvas scenario_picture(const std::string& font, int k) {
    return labelled(320, 64, {(uint8_t)(30 + 25 * k), 60, 110, 255}, {10, 20, 40, 255}, font, 28,
                    "Scenario " + std::to_string(k + 1));
}
// Icons (0, 0)..(96, 48), the new tag at (96, 0, 136, 24), the grade badges in two columns.
inline Canvas scenario_atlas(const std::string& font) {
    Canvas c(256, 256);
    c.box(0, 0, 48, 48, {90, 110, 160, 255});
    c.box(48, 0, 48, 48, {250, 210, 90, 255});
    c.box(96, 0, 40, 24, {230, 80, 80, 255});
    static const char* const kGrades[2][4] = {{"S", "A", "B", "C"}, {"-", "", "?", ""}};
    for (int col = 0; col < 2; col++)
        for (int r = 0; r < 4; r++) {
            Canvas g(128, 40);
            g.vertical_gradient({(uint8_t)(200 - 40 * r), 160, 60, 255}, {60, 40, 20, 255});
            if (*kGrades[col][r]) Face(font, 30).draw_centred(g, kGrades[col][r], kInk);
            for (int y = 0; y < 40; y++)
                for (int x = 0; x < 128; x++) c.blend(128 * col + x, 72 + 48 * r + y, g.at(x, y), 1);
        }
    return c;
}
// The music room's fifteen cells within 128 x 128 texels.
inline Canvas music_atlas() {
    Canvas c(128, 128);
    static const int kCells[15][4] = {{0, 0, 24, 24},   {24, 0, 48, 24},  {48, 0, 72, 24},  {72, 0, 96, 24},
                                      {0, 24, 16, 40},  {16, 24, 32, 40}, {32, 24, 48, 40}, {48, 24, 64, 40},
                                      {0, 40, 32, 72},  {32, 40, 64, 72}, {64, 40, 96, 72}, {96, 40, 127, 72},
                                      {0, 72, 16, 88},  {16, 72, 48, 92}, {48, 72, 80, 92}};
    for (int k = 0; k < 15; k++) {
        const int* q = kCells[k];
        c.box(q[0], q[1], q[2] - q[0], q[3] - q[1], {(uint8_t)(60 + 12 * k), (uint8_t)(200 - 9 * k), 150, 255});
        c.box(q[0] + 1, q[1] + 1, q[2] - q[0] - 2, q[3] - q[1] - 2, {(uint8_t)(30 + 12 * k), 60, 90, 230});
    }
    return c;
}
inline Canvas replay_background(const std::string& font) {
    return labelled(480, 272, {50, 30, 60, 255}, {12, 8, 20, 255}, font, 24, "Scenes");
}
// The replay atlas: cells 0..10 in a row of 48 texels (the scroll track and knob at its end) and
// the two panels below.
inline Canvas replay_atlas() {
    Canvas c(512, 512);
    for (int k = 0; k < 9; k++) c.box(48 * k + 4, 4, 40, 40, {(uint8_t)(80 + 18 * k), 180, 120, 255});
    c.box(432, 0, 32, 400, {60, 60, 80, 255});
    c.box(464, 0, 32, 64, {220, 220, 240, 255});
    c.box(0, 400, 240, 112, {70, 90, 150, 230});
    c.box(240, 400, 240, 112, {40, 50, 80, 230});
    return c;
}
inline Canvas chart_texture() {
    Canvas c(64, 256);
    for (int k = 0; k < 8; k++) c.box(0, 32 * k, 64, 24, {(uint8_t)(90 + 20 * k), 200, 220, 255});
    return c;
}
// The title's menu sheet: nine rows of two 96 x 80 unit cells (4 texels a unit), the item's
// number on a dark cell and on a bright one.
inline Canvas title_sheet(const std::string& font) {
    Canvas c(768, 2880);
    for (int r = 0; r < 9; r++)
        for (int col = 0; col < 2; col++) {
            const uint8_t v = col ? 220 : 60;
            Canvas cell = labelled(384, 320, {v, (uint8_t)(v - 20 * (col ^ 1)), 90, 255}, {20, 20, 40, 255}, font, 96,
                                   std::to_string(r));
            for (int y = 0; y < 320; y++)
                for (int x = 0; x < 384; x++) c.blend(384 * col + x, 320 * r + y, cell.at(x, y), 1);
        }
    return c;
}
// The viewer's tall picture (480 x 400 units) and the badge (52 x 15).
inline Canvas title_viewer(const std::string& font) {
    return labelled(1920, 1600, {40, 70, 110, 255}, {200, 170, 120, 255}, font, 96, "Quillmere");
}
inline Canvas title_badge(const std::string& font) {
    return labelled(208, 60, {240, 200, 80, 255}, {160, 110, 30, 255}, font, 36, "View");
}
// The music selection's panel picture and its six entries' pictures stacked (272 x 64 units each).
inline Canvas tunes_panel(const std::string& font) {
    return labelled(640, 480, {90, 60, 120, 255}, {30, 20, 40, 255}, font, 48, "Now playing");
}
inline Canvas tunes(const std::string& font) {
    Canvas c(1088, 1536);
    for (int k = 0; k < 6; k++) {
        Canvas e = labelled(1088, 256, {(uint8_t)(40 + 30 * k), 90, 140, 255}, {10, 20, 40, 255}, font, 64,
                            "Tune " + std::to_string(k + 1));
        for (int y = 0; y < 256; y++)
            for (int x = 0; x < 1088; x++) c.blend(x, 256 * k + y, e.at(x, y), 1);
    }
    return c;
}
inline Canvas slot_picture(const std::string& font, int n) {
    return labelled(480, 272, {(uint8_t)(n % 7 * 30), 60, 100, 255}, {10, 10, 20, 255}, font, 32, std::to_string(n));
}

}  // namespace p0_screens_content
