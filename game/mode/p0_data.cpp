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

}  // namespace

const P0Data p0_embedded_data = {
    {100, 100, 100, 100},
    {128, 128, 128, 128},
    kIdMap.data(),
    kIdMapEntries,
    "p0/texts.tbl",
    {{"p0/font0.map", "p0/font0.face", "p0/font0.brg"},
     {"p0/font1.map", "p0/font1.face", "p0/font1.brg"},
     {"p0/font2.map", "p0/font2.face", "p0/font2.brg"}},
};

const P0Data& p0_data() {
    const P0Data* d = game_data().p0;
    return d ? *d : p0_embedded_data;
}
