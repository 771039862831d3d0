#include "game/gfx/gfx_data.h"

#include <cstring>

#include "game/foundation/game_data.h"
#include "game/gfx/nvn_table.h"
#include "game/gfx/xlate_codes.h"

namespace {

// ---------------------------------------------------------------------------------------------
// Synthetic compiled stages: the 48-byte header, a reflection section (73 slot words, the
// uniform-block records, the vertex attribute table and the string area), a control section and
// code, with the stage's number in its kept bytes and its code. A stage that stands on one of the
// translator's shaders carries that shader's code behind 48 header bytes and a control section
// of the size the graphics layer reads, with the NVN stage, the code's length and where its
// embedded constants start.

constexpr uint32_t kStageHeader = 48, kSlotWords = 73, kEmpty = 0xFFFFFFFFu;
constexpr uint16_t kFormatVersion = 110;
constexpr char kMatrixBlock[] = "quil_matrices";

struct Member {
    const char* name;
    uint32_t offset;
    uint16_t count, unit;   // the record's two factors: the size is their product
};

struct Block {
    const char* name;
    uint32_t binding;
    uint32_t size;
    const Member* members;
    uint32_t member_count;
};

struct StageSpec {
    uint8_t stage;
    const Block* blocks;
    uint32_t block_count;
    const char* const* textures;   // slots 0 ..
    uint32_t texture_count;
    const char* const* attributes;   // locations 0 ..
    uint32_t attribute_count;
    uint32_t reflection_size;   // bytes of the reflection section
    uint32_t control_offset;
    uint32_t code_offset;
    uint32_t code_size;
    uint32_t scratch;
    const XlateCode* code;   // null: synthetic code
    uint32_t nvn_stage;      // with code: 0 vertex, 1 fragment
};

constexpr uint32_t kImageBytes = kGfxStageImageBytes;
constexpr uint32_t kControlBytes = 2176, kCodeHeader = 48;
constexpr uint32_t kControlC1 = 1792, kControlLength = 1796, kControlStage = 1812;

using StageImage = GfxStageImage;

void put32(uint8_t* p, uint32_t v) { memcpy(p, &v, 4); }

// Writes the stage; a spec that does not fit its sections is a mistake in this file.
StageImage stage_image(const StageSpec& s) {
    StageImage img = {};
    uint8_t* b = img.bytes;
    const uint32_t refl = kStageHeader;
    img.size = s.code_offset + s.code_size;
    if (img.size > kImageBytes || refl + s.reflection_size > s.control_offset || s.control_offset >= s.code_offset)
        __builtin_trap();
    memcpy(b, "QUILSTAGE", 9);
    b[15] = s.stage;
    put32(b + 16, refl);
    put32(b + 20, s.control_offset);
    put32(b + 24, s.code_offset);
    put32(b + 28, s.reflection_size);
    put32(b + 36, s.code_size);
    put32(b + 40, s.scratch);
    memcpy(b + 44, &kFormatVersion, 2);

    uint8_t* r = b + refl;
    for (uint32_t i = 0; i < 70; i++) put32(r + 4 * i, kEmpty);
    uint32_t records = kSlotWords * 4, table = records;
    for (uint32_t i = 0; i < s.block_count; i++) table += 20 + 16 * s.blocks[i].member_count;
    const uint32_t area = table + 16 * s.attribute_count;
    uint32_t strings = 0;
    auto text = [&](const char* t) {
        const uint32_t at = strings, n = (uint32_t)strlen(t) + 1;
        if (area + at + n > s.reflection_size) __builtin_trap();
        memcpy(r + area + at, t, n);
        strings += n;
        return at;
    };
    put32(r + 280, area);
    put32(r + 284, s.attribute_count);
    put32(r + 288, table);
    for (uint32_t i = 0; i < s.block_count; i++) {
        const Block& k = s.blocks[i];
        put32(r + 4 * k.binding, records);
        uint8_t* rec = r + records;
        put32(rec + 4, text(k.name));
        put32(rec + 8, k.size);
        put32(rec + 12, k.member_count);
        put32(rec + 16, k.binding);
        for (uint32_t m = 0; m < k.member_count; m++) {
            uint8_t* mr = rec + 20 + 16 * m;
            put32(mr, text(k.members[m].name));
            put32(mr + 4, k.members[m].offset);
            memcpy(mr + 12, &k.members[m].count, 2);
            memcpy(mr + 14, &k.members[m].unit, 2);
        }
        records += 20 + 16 * k.member_count;
    }
    for (uint32_t i = 0; i < s.texture_count; i++) put32(r + 4 * (30 + i), text(s.textures[i]));
    for (uint32_t i = 0; i < s.attribute_count; i++) {
        put32(r + table + 16 * i, text(s.attributes[i]));
        put32(r + table + 16 * i + 4, kEmpty);
    }
    if (s.code) {
        const uint32_t length = kCodeHeader + s.code->size;
        if (s.code_offset - s.control_offset < kControlBytes || s.code_size != length) __builtin_trap();
        put32(b + s.control_offset + kControlC1, length - s.code->c1_size);
        put32(b + s.control_offset + kControlLength, length);
        put32(b + s.control_offset + kControlStage, s.nvn_stage);
        memcpy(b + s.code_offset + kCodeHeader, s.code->code, s.code->size);
        return img;
    }
    for (uint32_t i = s.control_offset; i < s.code_offset; i++) b[i] = (uint8_t)(0x40 + s.stage);
    for (uint32_t i = 0; i < s.code_size; i++) b[s.code_offset + i] = (uint8_t)(i * 7 + s.stage);
    return img;
}

// The ordinary section layout: 1 KiB of reflection, 64 bytes of control, 256 of code.
StageSpec ordinary(uint8_t stage) {
    StageSpec s = {};
    s.stage = stage;
    s.reflection_size = 1024;
    s.control_offset = kStageHeader + 1024;
    s.code_offset = s.control_offset + 64;
    s.code_size = 256;
    return s;
}

// Each matrix: 16 words of 4 bytes (the second factor is the count of words a write of the member
// covers).
const Member kMatrices[4] = {
    {"ProjectionMtx", 0, 4, 16},
    {"ViewMtx", 64, 4, 16},
    {"WorldMtx", 128, 4, 16},
    {"ViewProjectionMtx", 192, 4, 16},
};
const Block kMatrixBlocks[1] = {{kMatrixBlock, 0, 256, kMatrices, 4}};
const Member kTint[1] = {{"Tint", 0, 4, 4}};
const Block kTintBlock[1] = {{"quil_tint", 1, 16, kTint, 1}};

const char* const kPositionOnly[1] = {"Position"};
const char* const kColour[2] = {"Position", "Color"};
const char* const kTextured[2] = {"Position", "TexCoord"};
const char* const kColourTextured[3] = {"Position", "Color", "TexCoord"};
const char* const kOneTexture[1] = {"Texture0"};

// The ordinary layout around one of the translator's shaders: the control section and the code
// grow to what it needs.
StageSpec translated(StageSpec s, const char* shader, uint32_t nvn_stage) {
    s.code = xlate_code(shader);
    if (!s.code) __builtin_trap();
    s.nvn_stage = nvn_stage;
    s.code_offset = s.control_offset + kControlBytes;
    s.code_size = kCodeHeader + s.code->size;
    return s;
}

StageImage vertex_stage(uint8_t stage, const char* const* attributes, uint32_t n, const char* shader = nullptr) {
    StageSpec s = ordinary(stage);
    s.blocks = kMatrixBlocks;
    s.block_count = 1;
    s.attributes = attributes;
    s.attribute_count = n;
    return stage_image(shader ? translated(s, shader, 0) : s);
}

StageImage fragment_stage(uint8_t stage, bool textured, bool tinted, const char* shader = nullptr,
                          const char* const* textures = kOneTexture, uint32_t texture_count = 1) {
    StageSpec s = ordinary(stage);
    if (shader) s = translated(s, shader, 1);
    if (textured) {
        s.textures = textures;
        s.texture_count = texture_count;
    }
    if (tinted) {
        s.blocks = kTintBlock;
        s.block_count = 1;
    }
    return stage_image(s);
}

// The middle stage of three-stage programs: its reflection is 528 bytes at +48, its control section
// at +576, its 1,280 bytes of code at +2,752.
StageImage middle_stage() {
    StageSpec s = {};
    s.stage = 9;
    s.reflection_size = 528;
    s.control_offset = 576;
    s.code_offset = 2752;
    s.code_size = 1280;
    return stage_image(s);
}

// The full-screen program samples the off-screen target under the name the display update binds.
const char* const kScreenTexture[1] = {"OffTexture"};
const StageImage kFullScreenVertex = vertex_stage(0, kPositionOnly, 1),
                 kFullScreenFragment = fragment_stage(1, true, false, nullptr, kScreenTexture);
const StageImage kMiddle = middle_stage();

// The effect programs: two first stages, three last stages cycled through the 96 entries. The
// first two last stages stand on the translator's 2D shaders (effect vertices carry position,
// colour and texture coordinate), so programs 0 (plain) and 1 (textured) draw. The text programs
// (bit 3 of the number) all take the textured one: a font page's texels sample as white with the
// glyph's coverage in alpha.
const StageImage kFxFirst[kFxFirstStages] = {vertex_stage(2, kColourTextured, 3, "v_sprite_ct"),
                                             vertex_stage(3, kColourTextured, 3)};
constexpr int kFxTextBit = 8;
const StageImage kFxLast[3] = {fragment_stage(4, false, false, "f_sprite"), fragment_stage(5, true, false, "f_sprite_tex"),
                               fragment_stage(6, true, true)};

// The effect particle program: one instance per particle record of the particle layout, drawn in
// the record's colour.
const char* const kParticleAttributes[7] = {"Offset", "Colour", "Life", "Motion", "Turn", "Spawn", "Target"};
const StageImage kParticleStages[2] = {vertex_stage(13, kParticleAttributes, 7, "v_particle"),
                                       fragment_stage(14, false, false, "f_sprite")};

// The 2D programs' vertex stages by layout (colour, texture, colour-texture) and their second
// stages (plain, textured), on the translator's 2D shaders.
const StageImage kSpriteVertex[3] = {vertex_stage(7, kColour, 2, "v_sprite_c"),
                                     vertex_stage(8, kTextured, 2, "v_sprite_t"),
                                     vertex_stage(10, kColourTextured, 3, "v_sprite_ct")};
const StageImage kSpriteFragment[2] = {fragment_stage(11, false, false, "f_sprite"),
                                       fragment_stage(12, true, false, "f_sprite_tex")};
// Each program's layout: 0 colour, 1 texture, 2 colour-texture.
const int kSpriteLayouts[kSpritePrograms] = {0, 2, 1, 0, 2, 1, 0, 2, 2, 0, 2, 2, 1, 1};

struct StageTables {
    GfxStageBlob fx_first[kFxFirstStages];
    GfxStageBlob fx_last[kFxLastStages];
    GfxStageBlob sprite_first[kSpritePrograms];
    GfxStageBlob sprite_second[kSpritePrograms];
};

StageTables stage_tables() {
    StageTables t = {};
    for (int i = 0; i < kFxFirstStages; i++) t.fx_first[i] = kFxFirst[i].blob();
    for (int i = 0; i < kFxLastStages; i++) t.fx_last[i] = kFxLast[i & kFxTextBit ? 1 : i % 3].blob();
    for (int k = 0; k < kSpritePrograms; k++) {
        const int layout = kSpriteLayouts[k];
        t.sprite_first[k] = kSpriteVertex[layout].blob();
        t.sprite_second[k] = kSpriteFragment[layout == 0 ? 0 : 1].blob();
    }
    return t;
}

const StageTables kTables = stage_tables();

// Render-target formats: colour codes to RGBA8 (37), the depth codes to a depth-stencil and a
// depth-only format.
const uint32_t kColorFormats[10] = {37, 37, 37, 37, 37, 37, 37, 37, 37, 37};
const uint32_t kDepthFormats[2] = {53, 51};
// Vertex formats: 0 a gap of bytes, 1 bytes, 2 32-bit float, 3 16-bit float, 4 unsigned and 5
// signed normalised 16-bit, 6 unsigned and 7 signed 16-bit integer, 8 unsigned and 9 signed
// 32-bit integer, 10 signed normalised, 11 unsigned integer, 12 unsigned normalised and 13 signed
// integer 8-bit.
const uint32_t kVertexFormatSizes[14] = {1, 1, 4, 2, 2, 2, 2, 2, 4, 4, 1, 1, 1, 1};
const uint32_t kVertexFormatBases[12] = {10, 5, 6, 7, 8, 9, 11, 12, 2, 3, 1, 4};

}  // namespace

GfxStageImage gfx_vertex_stage(uint8_t stage, const char* const* attributes, uint32_t n, const char* shader) {
    return vertex_stage(stage, attributes, n, shader);
}

GfxStageImage gfx_fragment_stage(uint8_t stage, const char* const* textures, uint32_t n, const char* shader) {
    return fragment_stage(stage, n != 0, false, shader, textures, n);
}

const GfxGameData gfx_embedded_data = {
    .nvn_slot_names = gdev_default_slot_names,
    .range_name_a = "gfx pool A",
    .range_name_b = "gfx pool B",
    .shader_range_name = "gfx shader code",
    .layout_name = "position float2",
    .empty_layout_name = "empty vertex form",
    .target_names = {"output target 0", "output target 1", "output target 2"},
    .object_name = "gfx device object",
    .render_names = {"render colour", "render depth", "render framebuffer"},
    .worker_name = "gfx device worker",
    .frame_rate = -1,
    .program_stages = {kFullScreenVertex.blob(), kFullScreenFragment.blob()},
    .material_state = {{0x0F, 0, 0, 0, 1, 0, 1, 0, 0, 0, 0, 0, 4, 0, 0, 0},
                       {0x07, 0, 0xFF, 0xFF, 0, 0x24, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0},
                       {},
                       {}},
    .color_formats = kColorFormats,
    .color_format_count = sizeof kColorFormats / sizeof kColorFormats[0],
    .depth_formats = kDepthFormats,
    .depth_format_count = sizeof kDepthFormats / sizeof kDepthFormats[0],
    .vertex_format_sizes = kVertexFormatSizes,
    .vertex_format_count = sizeof kVertexFormatSizes / sizeof kVertexFormatSizes[0],
    .vertex_format_bases = kVertexFormatBases,
    .matrix_block_name = kMatrixBlock,
    .middle_stage = kMiddle.blob(),
    .fx_first_stages = kTables.fx_first,
    .fx_last_stages = kTables.fx_last,
    .fx_program_name_format = "fx program %03d",
    .fx_quad_layout_name = "fx quad vertex",
    .fx_particle_layout_name = "fx particle vertex",
    .fx_target_names = {"fx target A", "fx target B"},
    .fx_pool_name = "fx worker",
    .shared_pool_name = "renderer worker",
    .fx_material_state = {{0x0F, 0, 0, 0, 1, 0, 1, 0, 0, 0, 0, 0, 4, 0, 0, 0},
                          {0x07, 0, 0xFF, 0xFF, 0, 0x24, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0},
                          {},
                          {}},
    .fx_particle_stages = {kParticleStages[0].blob(), kParticleStages[1].blob()},
    .sprite_first_stages = kTables.sprite_first,
    .sprite_second_stages = kTables.sprite_second,
    .sprite_layout_names = {"sprite colour", "sprite texture", "sprite colour texture"},
    .sprite_program_name_format = "sprite program %d",
    .context_matrix = {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1},
    // Tag 1 (the game's own passes): near to far by both keys; tag 2 (menus and overlays): far to
    // near; tags 3 to 7 are not used by the frame step.
    .range_orders = {4, 1, 2, 3, 5, 0, 0},
    // quad, draw, compute, scissor into the recorder, apply scissor, the three reports, value
    // command, nothing, viewport into the recorder, apply viewport (in a pass), bind targets,
    // plain command, pass begin, pass end, nothing, nothing
    .item_kinds = {0, 1, 2, 3, 5, 10, 11, 12, 13, 15, 4, 6, 7, 14, 8, 9, 15, 15},
    // never, less, equal, less or equal, greater, not equal, greater or equal, always
    .alpha_codes = {1, 2, 3, 4, 5, 6, 7, 8},
    .sprite_colours = {0xFFFFFFFFu, 0xFFFFFFFFu, 0xFFFFFFFFu, 0xFFFFFFFFu},
    .quad_parameters = {{0x0F, 0, 0, 0, 1, 0, 1, 0, 0, 0, 0, 0, 4, 0, 0, 0},
                        {0x07, 0, 0xFF, 0xFF, 0, 0x24, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0},
                        {},
                        {}},
    .offscreen_name = "offscreen target",
    .offscreen_binding = "OffTextu",
    .text_param_names = {"text_texel_size", "text_outline_colour", "text_outline_width"},
    .text_matrix = {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1},
    .palette_variant_format = "%s palette %d",
};

const GfxGameData& gfx_data() {
    const GfxGameData* g = game_data().gfx;
    return g ? *g : gfx_embedded_data;
}
