// Engine C's commands of the three main effect slots: prepare, play, trigger, stop, move, colour,
// the two-value parameter, the value, clear, wait, show, hide and the frame. Normally each runs its
// body at once; while a context rebuilds a scene it files itself in its slot's entry of the replay
// record instead, and forgets what the new command makes stale. Every one waits for a shown page
// first. A slot operand outside 0..2 skips its command with a log line.
#include "game/engine_c/engine_c.h"

namespace {

using cscr_bits::rebuilding;
using Effect = CSceneReplay::Effect;

// The words of a slot's entry, in the replay record's order.
enum Word : uint8_t {
    kPrepare, kPlay, kTrigger, kTriggerCount, kMove, kColour, kVec2, kValue, kClear, kWait, kWaitCount, kShow,
    kHide, kFrame, kWords
};
constexpr uint16_t bit(Word w) { return (uint16_t)(1u << w); }
constexpr uint16_t all_but(Word w) { return (uint16_t)(((1u << kWords) - 1) & ~(1u << w)); }

const uint8_t** command_word(Effect& e, Word w) {
    switch (w) {
    case kPrepare: return &e.prepare;
    case kPlay: return &e.play;
    case kTrigger: return &e.trigger;
    case kMove: return &e.move;
    case kColour: return &e.colour;
    case kVec2: return &e.vec2;
    case kValue: return &e.value;
    case kClear: return &e.clear;
    case kWait: return &e.wait;
    case kShow: return &e.show;
    case kHide: return &e.hide;
    case kFrame: return &e.set_frame;
    default: return nullptr;
    }
}

void clear_words(Effect& e, uint16_t words) {
    for (int w = 0; w < kWords; w++) {
        if (!(words >> w & 1)) continue;
        if (w == kTriggerCount) e.trigger_count = 0;
        else if (w == kWaitCount) e.wait_count = 0;
        else *command_word(e, (Word)w) = nullptr;
    }
}

int32_t show_body(CScriptContext*, const uint8_t* p) {
    engc_part_fx_main_set_flag_b(p[8], false);   // flag B hides the effects
    return 0;
}
int32_t hide_body(CScriptContext*, const uint8_t* p) {
    engc_part_fx_main_set_flag_b(p[8], true);
    return 0;
}
int32_t frame_body(CScriptContext*, const uint8_t* p) {
    engc_part_fx_main_set_frame(p[8], cscr_u16(p + 10));
    return 0;
}

// A command: the bytes it takes, where its slot lies, the word it is filed in, the words a new one
// clears and its body.
struct FxCommand {
    uint8_t need, slot_at;
    Word word;
    uint16_t clears;
    int32_t (*body)(CScriptContext*, const uint8_t*);
};

int32_t run(CScriptContext* c, const FxCommand& k) {
    const uint8_t* p = cscr_take_guarded_text(c, k.need);
    if (!p || !cscr_operand_in_range(c, p, "effect slot", p[k.slot_at], kEngcFxMain)) return 0;
    if (!rebuilding(c)) return k.body(c, p);
    Effect& e = cscr_replay.fx[p[k.slot_at]];
    clear_words(e, k.clears);
    *command_word(e, k.word) = p;
    if (k.word == kTrigger) e.trigger_count++;
    if (k.word == kWait) e.wait_count++;
    return 0;
}

constexpr FxCommand kPrepareCmd{11, 10, kPrepare, all_but(kPrepare), cscr_do_fx_prepare};
constexpr FxCommand kPlayCmd{13, 12, kPlay,
                             bit(kTrigger) | bit(kTriggerCount) | bit(kWait) | bit(kWaitCount) | bit(kShow) |
                                 bit(kHide) | bit(kFrame),
                             cscr_do_fx_play};
constexpr FxCommand kTriggerCmd{9, 8, kTrigger, 0, cscr_do_fx_trigger};
constexpr FxCommand kMoveCmd{17, 16, kMove, 0, cscr_do_fx_move};
constexpr FxCommand kColourCmd{15, 14, kColour, 0, cscr_do_fx_colour};
constexpr FxCommand kVec2Cmd{15, 14, kVec2, 0, cscr_do_fx_vec2};
constexpr FxCommand kValueCmd{13, 12, kValue, 0, cscr_do_fx_value};
constexpr FxCommand kClearCmd{10, 8, kClear, 0, cscr_do_fx_clear};
constexpr FxCommand kWaitCmd{9, 8, kWait, 0, cscr_do_fx_wait};
constexpr FxCommand kShowCmd{9, 8, kShow, bit(kHide), show_body};
constexpr FxCommand kHideCmd{9, 8, kHide, bit(kShow), hide_body};
constexpr FxCommand kFrameCmd{12, 8, kFrame,
                              bit(kTrigger) | bit(kTriggerCount) | bit(kWait) | bit(kWaitCount) | bit(kShow) |
                                  bit(kHide),
                              frame_body};

}  // namespace

int32_t cscr_cmd_fx_prepare(CScriptContext* c) { return run(c, kPrepareCmd); }
int32_t cscr_cmd_fx_play(CScriptContext* c) { return run(c, kPlayCmd); }
int32_t cscr_cmd_fx_trigger(CScriptContext* c) { return run(c, kTriggerCmd); }
int32_t cscr_cmd_fx_move(CScriptContext* c) { return run(c, kMoveCmd); }
int32_t cscr_cmd_fx_colour(CScriptContext* c) { return run(c, kColourCmd); }
int32_t cscr_cmd_fx_vec2(CScriptContext* c) { return run(c, kVec2Cmd); }
int32_t cscr_cmd_fx_value(CScriptContext* c) { return run(c, kValueCmd); }
int32_t cscr_cmd_fx_clear(CScriptContext* c) { return run(c, kClearCmd); }
int32_t cscr_cmd_fx_wait(CScriptContext* c) { return run(c, kWaitCmd); }
int32_t cscr_cmd_fx_show(CScriptContext* c) { return run(c, kShowCmd); }
int32_t cscr_cmd_fx_hide(CScriptContext* c) { return run(c, kHideCmd); }
int32_t cscr_cmd_fx_frame(CScriptContext* c) { return run(c, kFrameCmd); }

// A stop forgets the slot's whole entry while rebuilding, and stops the effect in either case.
int32_t cscr_cmd_fx_stop(CScriptContext* c) {
    const uint8_t* p = cscr_take_guarded_text(c, 9);
    if (!p || !cscr_operand_in_range(c, p, "effect slot", p[8], kEngcFxMain)) return 0;
    if (rebuilding(c)) cscr_replay.fx[p[8]] = {};
    engc_part_fx_main_stop(p[8]);
    return 0;
}
