// Engine B's collection screen in the fixture game data: the collection data file
// (twelve items, some with pictures and overlays, one long enough to scroll), the item pictures,
// the grid backgrounds and the picture the collection shows in its full-screen widget, drawn
// at the output scale of the 480 x 272 virtual screen. Header-only.
#pragma once

#include <cmath>
#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

#include "tools/fixture_data/canvas.h"

namespace fixture_content::engb_lists {

using fixture_draw::Canvas;
using fixture_draw::Face;
using fixture_draw::Rgba;

inline const char* const kCollectionFile = "engb/collection.bin";
inline const char* const kGridPictures[2] = {"engb/grid_a.tex", "engb/grid_b.tex"};
// The item pictures by picture number - 1, and the widget pictures by image id.
inline std::string item_picture_name(int index) {
    char b[32];
    snprintf(b, sizeof b, "engb/item%04d.tex", index);
    return b;
}
inline std::string widget_picture_name(int image) {
    char b[32];
    snprintf(b, sizeof b, "engb/widget%04d.tex", image);
    return b;
}
constexpr int kCollectionWidget = 9556;

// Engine B's texts: each ASCII character followed by a filler space.
inline std::string units(const std::string& text) {
    std::string s;
    for (char c : text) s += std::string(1, c) + ' ';
    return s;
}
inline std::string inverted(const std::string& text) {
    std::string s;
    for (char c : text) s += (char)~c;
    return s + '\0';
}

struct FixtureItem {
    int32_t id;
    int16_t group, picture;
    std::vector<int16_t> overlays;   // x, y, depth per overlay
    std::string name;
    std::vector<std::string> rows;
};

inline std::vector<FixtureItem> collection_items() {
    std::vector<FixtureItem> v = {
        {1, 1, 1, {0, 8, 0}, "Lamp", {"An old brass lamp.", "It still holds oil.", "Found in the attic."}},
        {2, 1, 0, {}, "Key", {"A small key.", "Its teeth are worn.", "It opens the shed.", "Or the gate?", "Nobody knows.",
                              "Keep it safe."}},
        {3, 2, 2, {0, 0, 0, 0, 170, 1}, "Map", {}},
    };
    for (int r = 0; r < 9; r++) v.back().rows.push_back("Map line " + std::to_string(r + 1));
    for (int32_t id = 4; id <= 12; id++)
        v.push_back({id, 2, 0, {}, "Item " + std::to_string(id), {"Item " + std::to_string(id) + ".", "A keepsake."}});
    return v;
}

inline void put(std::string& s, uint64_t v, int n) {
    for (int i = 0; i < n; i++) s += (char)(v >> (8 * i));
}

// {i32 count; {i32 id, i32 offset}[count]}, then each item's record: i16 group, picture, overlay
// count and row count, the 64-byte inverted name, 20-byte overlays and the inverted rows.
inline std::string collection_file() {
    const std::vector<FixtureItem> items = collection_items();
    std::string head, body;
    put(head, items.size(), 4);
    const size_t base = 4 + 8 * items.size();
    for (const FixtureItem& it : items) {
        put(head, (uint32_t)it.id, 4);
        put(head, base + body.size(), 4);
        const size_t overlays = it.overlays.size() / 3;
        for (int16_t v : {it.group, it.picture, (int16_t)overlays, (int16_t)it.rows.size()}) put(body, (uint16_t)v, 2);
        std::string name = inverted(units(it.name));
        name.resize(64, '\0');
        body += name;
        for (size_t k = 0; k < overlays; k++) {
            std::string o;
            for (int j = 0; j < 3; j++) put(o, (uint16_t)it.overlays[3 * k + j], 2);
            o.resize(20, '\0');
            body += o;
        }
        for (const std::string& row : it.rows) body += inverted(units(row));
    }
    return head + body;
}

// A full-screen picture of 480 x 272 units with a title: 1920 x 1080 for a widget, 1920 x 1088 for
// the grid's background, which is drawn keeping its proportions (4 texels a unit both ways).
inline Canvas screen_picture(const std::string& font, Rgba top, Rgba bottom, const std::string& title, int h = 1080) {
    Canvas c(1920, h);
    c.vertical_gradient(top, bottom);
    Face(font, 64).draw(c, 80, 120, title, {255, 255, 255, 255});
    c.whole("picture");
    return c;
}

// The grid's background: the title and an empty slot where each of the 200 cells stands (40
// columns in four groups of ten, five rows; a cell 10 x 23 units), which an unlocked cell's bar
// covers and a locked cell leaves showing: a dark well inside a lighter rim.
inline Canvas grid_picture(const std::string& font) {
    Canvas c = screen_picture(font, {40, 60, 110, 255}, {10, 15, 40, 255}, "Collection", 1088);
    for (int r = 0; r < 5; r++)
        for (int col = 0; col < 40; col++) {
            const int x = 4 * (25 + 10 * col + 10 * (col / 10)), y = 4 * (43 + 37 * r);
            c.box(x, y, 40, 92, {90, 110, 160, 255});
            c.box(x + 4, y + 4, 32, 84, {14, 18, 40, 255});
            c.mark("picture", x, y, 40, 92);
        }
    return c;
}

// An item picture strip of 480 x 96 units: what the item is, on a dark ground that meets the item
// view's backdrop at the strip's top and bottom, and the item's name at its left. Picture 1 is the
// lamp (item 1), picture 2 the map (item 3).
inline Canvas item_picture(const std::string& font, int index) {
    Canvas c(1920, 384);
    const Rgba ground{22, 26, 52, 255}, lit{56, 60, 104, 255};
    for (int y = 0; y < 384; y++) {   // lighter in the middle, the backdrop's shade at both edges
        const double t = 1 - std::abs(y - 191.5) / 191.5;
        c.box(0, y, 1920, 1, {(uint8_t)(ground.r + (lit.r - ground.r) * t), (uint8_t)(ground.g + (lit.g - ground.g) * t),
                              (uint8_t)(ground.b + (lit.b - ground.b) * t), 255});
    }
    const Rgba brass{214, 168, 72, 255}, dark{120, 84, 30, 255}, paper{226, 206, 160, 255}, ink{110, 70, 40, 255};
    if (index == 0) {   // the lamp: a glow, its flame, the chimney, the brass body, the foot and the handle
        c.disc(1500, 130, 110, {255, 220, 140, 60});
        c.disc(1500, 130, 30, {255, 210, 90, 255});
        c.box(1470, 160, 60, 60, {230, 230, 240, 200});
        c.disc(1500, 250, 80, brass);
        c.box(1430, 300, 140, 40, dark);
        c.disc(1610, 250, 45, dark, 12);
    } else {   // the map: a sheet with a coast, two roads and a cross
        c.box(1300, 60, 420, 270, paper);
        for (int x = 1320; x < 1700; x++) {
            const int y = 200 + (int)(50 * std::sin(x / 40.0));
            c.box(x, y, 1, 6, ink);
        }
        c.box(1360, 100, 300, 5, ink);
        c.box(1480, 80, 5, 220, ink);
        for (int k = -20; k <= 20; k++) c.box(1600 + k, 250 + k, 6, 6, {190, 40, 40, 255}), c.box(1600 + k, 250 - k, 6, 6, {190, 40, 40, 255});
    }
    Face(font, 72).draw(c, 60, 220, index == 0 ? "Lamp" : "Map", {255, 255, 255, 255});
    c.whole("picture");
    return c;
}

template <class File, class Picture>
void add_pictures(std::vector<File>& f, const std::string& font, Picture picture) {
    for (const char* grid : kGridPictures)
        f.push_back(picture(grid, grid_picture(font)));
    for (int k = 0; k < 2; k++) f.push_back(picture(item_picture_name(k), item_picture(font, k)));
    f.push_back(picture(widget_picture_name(kCollectionWidget), screen_picture(font, {30, 40, 80, 255}, {10, 10, 25, 255}, "Collection")));
}

}  // namespace fixture_content::engb_lists
