#include "game/gfx/gfx_data.h"

#include <cstring>

#include "game/foundation/game_data.h"
#include "game/gfx/nvn_table.h"

namespace {

constexpr uint32_t kStageHeader = 48;
// The reflection block of a stage that uses nothing: 70 empty slot words, the string area's
// offset, no vertex attributes and the attribute table's offset, then an empty string area.
constexpr uint32_t kReflectionWords = 73, kReflectionSize = kReflectionWords * 4 + 4;
constexpr uint32_t kControlSize = 64, kCodeSize = 256;

struct StageImage {
    uint8_t bytes[kStageHeader + kReflectionSize + kControlSize + kCodeSize];
};

void put32(uint8_t* p, uint32_t v) { memcpy(p, &v, 4); }

// A synthetic compiled stage: header, reflection, control section and code, with the stage's
// number in its kept bytes and its code.
StageImage stage_image(uint8_t stage) {
    StageImage s = {};
    uint8_t* b = s.bytes;
    const uint32_t refl = kStageHeader, control = refl + kReflectionSize, code = control + kControlSize;
    memcpy(b, "QUILSTAGE", 9);
    b[15] = stage;
    put32(b + 16, refl);
    put32(b + 20, control);
    put32(b + 24, code);
    put32(b + 28, kReflectionSize);
    put32(b + 36, kCodeSize);
    put32(b + 40, 0);
    for (uint32_t i = 0; i < 70; i++) put32(b + refl + 4 * i, 0xFFFFFFFFu);
    put32(b + refl + 280, kReflectionWords * 4);
    put32(b + refl + 284, 0);
    put32(b + refl + 288, kReflectionWords * 4);
    for (uint32_t i = 0; i < kControlSize; i++) b[control + i] = (uint8_t)(0x40 + stage);
    for (uint32_t i = 0; i < kCodeSize; i++) b[code + i] = (uint8_t)(i * 7 + stage);
    return s;
}

const StageImage kVertexStage = stage_image(0), kFragmentStage = stage_image(1);

// Render-target formats: colour codes to RGBA8 (37), the depth codes to a depth-stencil and a
// depth-only format.
const uint32_t kColorFormats[10] = {37, 37, 37, 37, 37, 37, 37, 37, 37, 37};
const uint32_t kDepthFormats[2] = {53, 51};
// Bytes of one component by vertex format: a gap, 8-bit, 32-bit float, 16-bit, 32-bit integer.
const uint32_t kVertexFormatSizes[5] = {4, 1, 4, 2, 4};

}  // namespace

const GfxGameData gfx_embedded_data = {
    gdev_default_slot_names,
    "gfx pool A",
    "gfx pool B",
    "gfx shader code",
    "position float2",
    "empty vertex form",
    {"output target 0", "output target 1", "output target 2"},
    "gfx device object",
    "gfx device worker",
    -1,
    {{kVertexStage.bytes, sizeof kVertexStage.bytes}, {kFragmentStage.bytes, sizeof kFragmentStage.bytes}},
    {{0x0F, 0, 0, 0, 1, 0, 1, 0, 0, 0, 0, 0, 4, 0, 0, 0},
     {0x07, 0, 0xFF, 0xFF, 0, 0x24, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0},
     {},
     {}},
    kColorFormats,
    sizeof kColorFormats / sizeof kColorFormats[0],
    kDepthFormats,
    sizeof kDepthFormats / sizeof kDepthFormats[0],
    kVertexFormatSizes,
    sizeof kVertexFormatSizes / sizeof kVertexFormatSizes[0],
};

const GfxGameData& gfx_data() {
    const GfxGameData* g = game_data().gfx;
    return g ? *g : gfx_embedded_data;
}
