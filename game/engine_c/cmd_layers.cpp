// Engine C's layer commands: load an image into one of the ten layers, move it, set its colour
// block, its parameters and its two option bytes, and the layer block's shared pair. Normally each
// runs its body at once; while a context rebuilds a scene it files itself in its layer's entry of
// the replay record instead, and a load starts the entry afresh. Every one waits for a shown page
// first. A layer operand outside 0..9 skips its command with a log line.
#include <cstring>

#include "game/engine_c/engine_c.h"

namespace {

using cscr_bits::rebuilding;

// A command: the bytes it takes, where its layer lies and its body; the word it is filed in is its
// place in the table.
struct LayerCommand {
    uint8_t need, layer_at;
    int32_t (*body)(CScriptContext*, const uint8_t*);
};
constexpr LayerCommand kCommands[9] = {
    {12, 10, cscr_do_layer_load},       {18, 16, cscr_do_layer_move},      {16, 14, cscr_do_layer_params},
    {16, 14, cscr_do_layer_vec2},       {20, 18, cscr_do_layer_vec4},      {28, 26, cscr_do_layer_params4},
    {11, 8, cscr_do_layer_set_byte_a},  {14, 12, cscr_do_layer_vec1},      {11, 8, cscr_do_layer_set_byte_b},
};
enum : int { kLoad = 0, kColour = 2 };

// A load while rebuilding: a colour block filed before it is applied at once (no frames), then the
// entry holds the load alone. A filed command whose program has been replaced since is passed over.
void file_load(const uint8_t** entry, const uint8_t* p) {
    const uint8_t* colour = entry[kColour];
    if (colour && (cscr_program_contains(0, colour, 16) || cscr_program_contains(1, colour, 16))) {
        uint8_t copy[16];
        memcpy(copy, colour, sizeof copy);
        copy[12] = copy[13] = 0;
        cscr_do_layer_params(&cscr_system.contexts[0], copy);
    }
    for (int k = 0; k < 9; k++) entry[k] = nullptr;
    entry[kLoad] = p;
}

template <int Word>
int32_t layer(CScriptContext* c) {
    const LayerCommand& k = kCommands[Word];
    const uint8_t* p = cscr_take_guarded_text(c, k.need);
    if (!p) return 0;
    const int32_t l = cscr_u16(p + k.layer_at);
    if (!cscr_operand_in_range(c, p, "layer", l, kEngcLayers)) return 0;
    if (!rebuilding(c)) return k.body(c, p);
    if (Word == kLoad) file_load(cscr_replay.layers[l], p);
    else cscr_replay.layers[l][Word] = p;
    return 0;
}

}  // namespace

int32_t cscr_cmd_layer_load(CScriptContext* c) { return layer<0>(c); }
int32_t cscr_cmd_layer_move(CScriptContext* c) { return layer<1>(c); }
int32_t cscr_cmd_layer_colour(CScriptContext* c) { return layer<2>(c); }
int32_t cscr_cmd_layer_vec2(CScriptContext* c) { return layer<3>(c); }
int32_t cscr_cmd_layer_vec4(CScriptContext* c) { return layer<4>(c); }
int32_t cscr_cmd_layer_params(CScriptContext* c) { return layer<5>(c); }
int32_t cscr_cmd_layer_byte_a(CScriptContext* c) { return layer<6>(c); }
int32_t cscr_cmd_layer_vec1(CScriptContext* c) { return layer<7>(c); }
int32_t cscr_cmd_layer_byte_b(CScriptContext* c) { return layer<8>(c); }

// The shared pair is set also while rebuilding, and is not filed.
int32_t cscr_cmd_layer_pair(CScriptContext* c) {
    if (const uint8_t* p = cscr_take_guarded_text(c, 14))
        engc_part_layers_pan(cscr_i16(p + 8), cscr_i16(p + 10), cscr_bits::skip_frames(c, cscr_u16(p + 12)));
    return 0;
}
