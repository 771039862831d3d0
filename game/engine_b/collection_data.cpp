// The collection screen's embedded game data: our own colours, texts and cell bar offsets. Texts
// are two-byte units: an ASCII character and a filler space.
#include <array>

#include "game/engine_b/collection.h"

namespace {

// Bars of three heights, cycling along each row.
constexpr std::array<uint8_t, kCollectionItems> bar_offsets() {
    std::array<uint8_t, kCollectionItems> a{};
    for (int32_t i = 0; i < kCollectionItems; i++) a[i] = (uint8_t)(i % 3 * 3);
    return a;
}
constexpr std::array<uint8_t, kCollectionItems> kBarOffsets = bar_offsets();

}  // namespace

const EngbCollectionData engb_collection_embedded = [] {
    EngbCollectionData d = {
        {128, 128, 128, 128, 128, 128, 128, 128, 128, 128, 128, 128, 128, 128, 128, 128},
        {96, 96, 96, 128, 96, 96, 96, 128, 96, 96, 96, 128, 96, 96, 96, 128},
        {255, 255, 255, 255, 255, 255, 255, 255, 255, 255, 255, 255, 255, 255, 255, 255},
        {255, 240, 200, 255},
        {250, 250, 250, 255},
        {"", "N o . "},   // "No. 001": the second label stands before the number
        {"0 ", "1 ", "2 ", "3 ", "4 ", "5 ", "6 ", "7 ", "8 ", "9 "},
        "- - - ",
        "? ? ? ",
        {0, 1},
        {},
        "engb/item%04d.tex",
        {40, 136, 50, 167},
    };
    for (int32_t i = 0; i < kCollectionItems; i++) d.bar_offsets[i] = kBarOffsets[i];
    return d;
}();
