#include "game/mode/p0_data.h"

#include <array>

#include "game/foundation/game_data.h"
#include "game/screens/id_map.h"

namespace {

// Sounds 100..299 play on the first channel set, 900..1086 on the second; every other sound is
// not in the map.
constexpr std::array<IdMapEntry, kIdMapEntries> id_map() {
    std::array<IdMapEntry, kIdMapEntries> m{};
    for (int i = 0; i < kIdMapEntries; i++)
        m[i] = i < 200 ? IdMapEntry{(int16_t)(100 + i), 1} : IdMapEntry{(int16_t)(900 + i - 200), 5};
    return m;
}
constexpr std::array<IdMapEntry, kIdMapEntries> kIdMap = id_map();

// 1,000 numbers below 1,000 from a linear congruential sequence.
constexpr std::array<int32_t, kNumberTable> number_table() {
    std::array<int32_t, kNumberTable> t{};
    uint32_t s = 12345;
    for (int32_t& v : t) {
        s = s * 1103515245u + 12345u;
        v = (int32_t)(s >> 16) % 1000;
    }
    return t;
}
constexpr std::array<int32_t, kNumberTable> kNumbers = number_table();

}  // namespace

// The atlases' cells are laid out in tools/fixture_data's drawing of them: styles 0..7 cut from
// the first atlas, 8..15 from the second, 32 units square at 100 percent.
const P0Data p0_embedded_data = {
    {100, 100, 100, 100},
    {128, 128, 128, 128},
    kIdMap.data(),
    kIdMapEntries,
    "p0/texts.tbl",
    {{"p0/font0.map", "p0/font0.face", "p0/font0.brg"},
     {"p0/font1.map", "p0/font1.face", "p0/font1.brg"},
     {"p0/font2.map", "p0/font2.face", "p0/font2.brg"}},
    {"p0/ui_atlas1.tex", "p0/ui_atlas2.tex"},
    {"p0/box_skin0.tex", "p0/box_skin1.tex", "p0/box_skin2.tex"},
    {"p0/box_fill0.tga", "p0/box_fill1.tga", "p0/box_fill2.tga"},
    "p0fx",
    "p0fx%02d",
    {0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 9, 9},
    {2600, 2610, 2620, 2630, 2640, 2650, 2660, 2670, 2680, 2690, 2700},
    {{32, 32, 0, {0, 128, 32, 160}},   {32, 32, 0, {32, 128, 64, 160}},   {32, 32, 0, {64, 128, 96, 160}},
     {32, 32, 0, {96, 128, 128, 160}}, {32, 32, 0, {128, 128, 160, 160}}, {32, 32, 0, {160, 128, 192, 160}},
     {32, 32, 0, {96, 208, 128, 240}}, {32, 32, 0, {128, 208, 160, 240}}, {32, 32, 1, {0, 96, 32, 128}},
     {32, 32, 1, {32, 96, 64, 128}},   {32, 32, 1, {64, 96, 96, 128}},    {32, 32, 1, {96, 96, 128, 128}},
     {32, 32, 1, {128, 96, 160, 128}}, {32, 32, 1, {160, 96, 192, 128}},  {32, 32, 1, {192, 96, 224, 128}},
     {32, 32, 1, {0, 128, 32, 160}}},
    {{0, 64, 12, 82},
     {16, 64, 28, 82},
     {32, 64, 44, 82},
     {48, 64, 60, 82},
     {64, 64, 76, 82},
     {80, 64, 92, 82},
     {96, 64, 108, 82},
     {112, 64, 124, 82},
     {128, 64, 140, 82},
     {144, 64, 156, 82},
     {160, 64, 172, 82}},
    {64, 96},
    {4, 4},
    {{128, 128, 128, 64, 128, 128, 128, 64, 128, 128, 128, 64, 128, 128, 128, 64},
     {128, 120, 80, 64, 128, 120, 80, 64, 128, 120, 80, 64, 128, 120, 80, 64}},
    {128, 128, 128, 64, 128, 128, 128, 64, 128, 128, 128, 64, 128, 128, 128, 64},
    {128, 128, 128, 128, 128, 128, 128, 128, 128, 128, 128, 128, 128, 128, 128, 128},
    {128, 128, 128, 128, 128, 128, 128, 128, 128, 128, 128, 128, 128, 128, 128, 128},
    {"Y e s ", "N o "},
    "N o   t h a n k s ",
    "W ",
    "p0/sprite%04d.tex",
    kNumbers.data(),
    0,
    {128, 128, 128, 128},
    0x80808080u,
};

const P0Data& p0_data() {
    const P0Data* d = game_data().p0;
    return d ? *d : p0_embedded_data;
}
